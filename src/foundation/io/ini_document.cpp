/*
 * Loads INI text into a flat list of typed entries and writes the whole list back whenever a value
 * is set. The file constructor and Parse both cut their input into lines for ReadLines, which
 * joins section and name into one key and lets TypeEntry pick the kind from the look of the value.
 * The getters search in list order, so the first fitting entry decides. Setters change or append
 * an entry and then call Save, which sorts the list, writes it under a temporary name and renames
 * it into place.
 */
#include "foundation/io/ini_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>

#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/sys_bridge.h"
#include "foundation/text/format.h"

using sysbridge::FromAscii;

namespace {

// Pairs of backslashes become one, left to right without overlap.
TString CollapseBackslashPairs(const TString& s) {
  TString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // The second backslash of a pair is skipped, so three in a row give two. A single backslash is
    // kept as it is.
    if (s[i] == u'\\' && i + 1 < s.size() && s[i + 1] == u'\\') ++i;
  }
  return out;
}

// The inverse of CollapseBackslashPairs, so that any text reads back as it
// was set. A line break cannot be written inside a value; it becomes a space.
TString EscapeText(const TString& s) {
  TString out;
  out.reserve(s.size() + 4);
  for (char16_t c : s) {
    if (c == u'\\')
      out += u"\\\\";
    else if (c == u'\r' || c == u'\n')
      out += u' ';
    else
      out += c;
  }
  return out;
}

TString WithoutLineBreaks(TString s) {
  for (auto& c : s)
    if (c == u'\r' || c == u'\n') c = u' ';
  return s;
}

// Accepts digits and dots only, and refuses a leading zero that is not followed by a dot: "0.5" is
// a number, while "007" stays text and keeps its zeros.
bool IsNumberText(const TString& v) {
  if (v.empty()) return false;
  for (char16_t c : v)
    if (!(c >= u'0' && c <= u'9') && c != u'.') return false;
  return !(v[0] == u'0' && v.size() > 1 && v[1] != u'.');
}

// Digits, and for a double the first '.' and the digits after it; reading
// stops at the first character that does not fit ("1.2.3" gives 1.2).
std::string NumberPrefix(const TString& v, bool withFraction) {
  std::string s;
  bool dot = false;
  for (char16_t c : v) {
    if (c >= u'0' && c <= u'9')
      s += char(c);
    else if (c == u'.' && withFraction && !dot) {
      dot = true;
      s += '.';
    } else
      break;
  }
  return s;
}

// Tries bool, int, double and string in that order: "0" and "1" become bools, "2" an int, "2.5" a
// double. With keepText only the string case is left.
void TypeEntry(TIniEntry& e, const TString& v, bool keepText) {
  if (!keepText && (v == u"0" || v == u"1")) {
    e.kind = TIniEntry::kBool;
    e.boolValue = v == u"1";
    return;
  }
  if (!keepText && IsNumberText(v)) {
    if (v.find(u'.') == TString::npos) {
      std::string digits = NumberPrefix(v, false);
      long long n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      (void)end;
      // A value too long for long long sets ec, and 2147483648 fails the INT32_MAX test; both fall
      // through to the string case.
      if (ec == std::errc() && n <= INT32_MAX) {
        e.kind = TIniEntry::kInt;
        e.intValue = int32_t(n);
        return;
      }
      // Beyond the integer range: kept as the text it is.
    } else {
      std::string text = NumberPrefix(v, true);
      // The prefix can lack digits on one side of the dot, which is evened out before the
      // conversion: "." becomes "0", "5." becomes "5" and ".5" becomes "0.5".
      if (text == ".") text = "0";
      double d = 0;
      if (text.back() == '.') text.pop_back();
      if (text.front() == '.') text.insert(text.begin(), '0');
      std::from_chars(text.data(), text.data() + text.size(), d);
      e.kind = TIniEntry::kDouble;
      e.doubleValue = d;
      return;
    }
  }
  e.kind = TIniEntry::kString;
  e.text = CollapseBackslashPairs(v);
}

TString ValueText(const TIniEntry& e) {
  switch (e.kind) {
    case TIniEntry::kString:
      return e.text;
    case TIniEntry::kBool:
      return e.boolValue ? u"1" : u"0";
    case TIniEntry::kInt:
      return FromAscii(std::to_string(e.intValue));
    case TIniEntry::kDouble:
      return FormatIniDouble(e.doubleValue);
  }
  return TString();
}

// lstat looks at the name itself, so a link whose target is gone still counts; unlink and rename
// in Save act on that same name.
bool LocalExists(const std::string& posix) {
  struct stat st;
  return ::lstat(posix.c_str(), &st) == 0;
}

}  // namespace

TString FormatIniDouble(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  // A whole number needs the ".0" to come back as a double: without it 3.0 would be read as an int
  // and 1.0 as a bool. The letters n and i recognise "nan" and "inf".
  if (s.find_first_of(".ni") == std::string::npos) s += ".0";
  return FromAscii(s);
}

// The name is stored before the file is opened, so a document whose file is missing starts empty
// and can still be saved later.
TIniDocument::TIniDocument(const TString& path, bool keepText) : fileName_(path) {
  TTextFile file;
  if (!file.Open(path)) return;
  std::vector<TString> lines;
  for (int32_t i = 0; i < file.GetLineCount(); ++i) lines.push_back(file.GetLine(i));
  ReadLines(lines, keepText);
}

void TIniDocument::Parse(const char* data, int32_t length, bool keepText) {
  entries_.clear();
  // Without a name Save returns false, so setters on a parsed document change memory only.
  fileName_.clear();
  if (!data || length <= 0) return;
  std::string_view bytes(data, size_t(length));
  if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  TString text = sysbridge::FromUtf8(bytes);
  text.erase(std::remove(text.begin(), text.end(), u'\r'), text.end());
  std::vector<TString> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find(u'\n', start);
    if (lf == TString::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  ReadLines(lines, keepText);
}

// Keys and values are taken as written, spaces included, and repeated keys are all kept. Under
// "[video]" the line "width=800" becomes the key "video/width" with the int 800.
void TIniDocument::ReadLines(const std::vector<TString>& lines, bool keepText) {
  TString section;
  for (const TString& line : lines) {
    if (line.size() < 3) continue;
    if (line.front() == u'[' && line.back() == u']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    size_t eq = line.find(u'=');
    if (eq == TString::npos) continue;
    TString name = line.substr(0, eq);
    TIniEntry e;
    e.key = section.empty() ? name : section + u"/" + name;
    TypeEntry(e, line.substr(eq + 1), keepText);
    entries_.push_back(std::move(e));
  }
}

// The pointer holds only until entries_ grows or is sorted, which a setter can cause.
const TIniEntry* TIniDocument::Find(const TString& key) const {
  for (const TIniEntry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

bool TIniDocument::GetString(const TString& key, TString& out, const char16_t* fallback) const {
  const TIniEntry* e = Find(key);
  if (!e) {
    if (fallback) out = fallback;
    return false;
  }
  // Saving keeps every bit of a double; reading one as text gives the
  // program's own "%f", whose decimals are truncated, not rounded.
  out = e->kind == TIniEntry::kDouble ? FormatWide(u"%f", e->doubleValue) : ValueText(*e);
  return true;
}

// Passes over entries of an unfitting kind to a later duplicate. A bool counts as well, because
// TypeEntry turns "0" and "1" into bools; otherwise an int saved as 1 could not be read back.
bool TIniDocument::GetInt(const TString& key, int32_t& out) const {
  for (const TIniEntry& e : entries_) {
    if (e.key != key) continue;
    if (e.kind == TIniEntry::kInt) {
      out = e.intValue;
      return true;
    }
    if (e.kind == TIniEntry::kBool) {
      out = e.boolValue ? 1 : 0;
      return true;
    }
  }
  return false;
}

bool TIniDocument::GetDouble(const TString& key, double& out) const {
  for (const TIniEntry& e : entries_)
    if (e.key == key && e.kind == TIniEntry::kDouble) {
      out = e.doubleValue;
      return true;
    }
  return false;
}

bool TIniDocument::GetBool(const TString& key, bool& out) const {
  for (const TIniEntry& e : entries_)
    if (e.key == key && e.kind == TIniEntry::kBool) {
      out = e.boolValue;
      return true;
    }
  return false;
}

int32_t TIniDocument::GetKind(const TString& key) const {
  const TIniEntry* e = Find(key);
  return e ? e->kind : 0;
}

// The reference is good until the next append or sort, so the setters finish with it before
// calling Save.
TIniEntry& TIniDocument::FindOrAppend(const TString& key) {
  for (TIniEntry& e : entries_)
    if (e.key == key) return e;
  entries_.emplace_back();
  entries_.back().key = key;
  return entries_.back();
}

void TIniDocument::SetString(const TString& key, const TString& value) {
  TIniEntry& e = FindOrAppend(key);
  e.kind = TIniEntry::kString;
  e.text = value;
  Save();
}

void TIniDocument::SetString(const TString& key, const char16_t* value) {
  SetString(key, value ? TString(value) : TString());
}

void TIniDocument::SetInt(const TString& key, int32_t value) {
  TIniEntry& e = FindOrAppend(key);
  e.kind = TIniEntry::kInt;
  e.intValue = value;
  e.text.clear();
  Save();
}

void TIniDocument::SetDouble(const TString& key, double value) {
  TIniEntry& e = FindOrAppend(key);
  e.kind = TIniEntry::kDouble;
  e.doubleValue = value;
  e.text.clear();
  Save();
}

void TIniDocument::SetBool(const TString& key, bool value) {
  TIniEntry& e = FindOrAppend(key);
  e.kind = TIniEntry::kBool;
  e.boolValue = value;
  e.text.clear();
  Save();
}

bool TIniDocument::Save() {
  if (fileName_.empty()) return false;
  // Keys without a section go first, before any header, so that they read
  // back without one; then everything by key, by UTF-16 unit.
  std::stable_sort(entries_.begin(), entries_.end(), [](const TIniEntry& a, const TIniEntry& b) {
    // Keys of one section share the text up to the slash and so end up side by side, which gives
    // one header per section. The stable sort leaves duplicates in their order, so the first still
    // wins after a reload.
    bool aBare = a.key.find(u'/') == TString::npos;
    bool bBare = b.key.find(u'/') == TString::npos;
    if (aBare != bBare) return aBare;
    return a.key < b.key;
  });

  const TString tmpName = fileName_ + u".tmp";
  const TString bakName = fileName_ + u".bak";
  const std::string target = ResolvePath(fileName_);
  const std::string tmp = ResolvePath(tmpName);
  const std::string bak = ResolvePath(bakName);

  bool ok;
  {
    TTextFile out;
    ok = out.Create(tmpName) && !out.IsRemote();
    TString previous;
    for (size_t i = 0; ok && i < entries_.size(); ++i) {
      const TIniEntry& e = entries_[i];
      if (e.kind < TIniEntry::kString || e.kind > TIniEntry::kDouble) continue;
      // Splits at the first slash: "c" read under "[a/b]" has the key "a/b/c" and is written as
      // "b/c" under "[a]", which gives the same key again.
      size_t slash = e.key.find(u'/');
      TString section = slash == TString::npos ? TString() : TString(e.key.substr(0, slash));
      TString name = slash == TString::npos ? e.key : TString(e.key.substr(slash + 1));
      auto write = [&](const TString& line) {
        TString clean = WithoutLineBreaks(line);
        // WriteLine must report the UTF-8 size plus two more bytes; another count marks an
        // incomplete write and ends the loop.
        int32_t expected = int32_t(sysbridge::ToUtf8(clean).size()) + 2;
        if (out.WriteLine(clean) != expected) ok = false;
      };
      if (section != previous) write(u"[" + section + u"]");
      previous = section;
      TString value = e.kind == TIniEntry::kString ? EscapeText(e.text) : ValueText(e);
      write(name + u"=" + value);
    }
    if (ok) ok = out.Flush();
    out.Close();
  }
  if (!ok) {
    KES_LOG(kLogError, u"couldn't write %s", PosixPath(tmpName));
    ::unlink(tmp.c_str());
    return false;
  }
  // Only a complete new text replaces the file; the old one stays as ".bak".
  if (LocalExists(bak) && ::unlink(bak.c_str()) != 0) KES_LOG(kLogError, u"couldn't unlink %s", PosixPath(bakName));
  if (LocalExists(target) && ::rename(target.c_str(), bak.c_str()) != 0)
    KES_LOG(kLogError, u"couldn't rename %s to %s", PosixPath(fileName_), PosixPath(bakName));
  // rename puts the finished text in place in one step. If it fails, that text stays under the
  // ".tmp" name.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    KES_LOG(kLogError, u"couldn't rename %s to %s", PosixPath(tmpName), PosixPath(fileName_));
    return false;
  }
  return true;
}
