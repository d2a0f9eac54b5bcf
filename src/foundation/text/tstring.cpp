/*
 * Implements the UTF-16 string's editing, comparing, splitting, joining and number reading, along
 * with free functions for raw and UTF-8 text. The public forms are mostly thin: replacing goes
 * through ReplaceFrom, splitting through SplitInto, and the comparing methods through the
 * null-safe pointer functions. Numbers are converted to narrow text first so that the C library
 * can parse them, then held to 32 bits where an integer is wanted.
 */
#include "foundation/text/tstring.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/text/text_convert.h"

namespace {

inline char16_t FoldAscii(char16_t u) { return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 32) : u; }

inline bool IsTrimUnit(char16_t u) { return u == u' ' || u == u'\n' || u == u'\t' || u == u'\r'; }

// A 32-bit long saturates where a 64-bit one would wrap when cut to 32 bits.
int32_t SaturateToInt32(long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int ReplaceFrom(TString& text, const TString& find, const TString& with, size_t p, bool all) {
  // An empty find would match at every position, so it replaces nothing.
  if (find.empty()) return 0;
  int count = 0;
  // p is compared with the size first because the unsigned subtraction would wrap for a start
  // beyond the end.
  while (p <= text.size() && text.size() - p >= find.size()) {
    const size_t at = text.find(find, p);
    if (at == TString::npos) break;
    text.replace(at, find.size(), with);
    // Going on behind the inserted text keeps the loop finite when with contains find: "a" to "aa"
    // in "aba" gives "aabaa" and a count of 2.
    p = at + with.size();
    ++count;
    if (!all) break;
  }
  return count;
}

template <typename Str, typename Unit>
void SplitInto(std::vector<Str>& out, const Unit* text, size_t len, Unit separator) {
  size_t start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == separator) {
      out.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  // Only a non-empty rest is added, so "a,,b," cut at ',' gives "a", "" and "b".
  if (start < len) out.emplace_back(text + start, len - start);
}

// The text must not be null and must end in a 0 unit; callers test for null first.
size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

void TString::Append(const char16_t* text) {
  if (text != nullptr) append(text, WideLength(text));
}

void TString::Append(char16_t unit) { push_back(unit); }

void TString::Prepend(const TString& text) { insert(0, text); }

void TString::MakeLower() {
  for (char16_t& u : *this) u = FoldAscii(u);
}

void TString::Trim() {
  size_t i = 0;
  while (i < size() && IsTrimUnit((*this)[i])) ++i;
  if (i == size()) {
    clear();
    return;
  }
  // The text holds at least one unit to keep at this point, so the backward scan stops there and
  // needs no lower bound.
  size_t j = size() - 1;
  while (IsTrimUnit((*this)[j])) --j;
  if (i == 0 && j == size() - 1) return;
  *this = TString(substr(i, j - i + 1));
}

int TString::Replace(const TString& find, const TString& with, bool all) {
  return ReplaceFrom(*this, find, with, 0, all);
}

int ReplaceAllFrom(TString& text, const TString& find, const TString& with, uint32_t start) {
  return ReplaceFrom(text, find, with, start, true);
}

TString TString::ReplaceAllCopy(const TString& find, const TString& with, uint32_t start) const {
  // Works on a copy, so the original stays as it was; units before start are kept unsearched.
  TString copy(*this);
  ReplaceFrom(copy, find, with, start, true);
  return copy;
}

int CompareWideStrings(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (;; ++a, ++b) {
    // The end of a shorter text is a 0 unit, which is below any other, so "ab" sorts before "abc".
    if (*a != *b) return *a < *b ? -1 : 1;
    // Both units are equal here, so testing one of them finds the end of both.
    if (*a == 0) return 0;
  }
}

int CompareWideStringsNoCase(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (;; ++a, ++b) {
    // Folding to lower case also decides the order against other units: '_' (0x5F) sorts before
    // "A", which is compared as 'a' (0x61), while CompareWideStrings puts "A" first.
    const char16_t x = FoldAscii(*a), y = FoldAscii(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int TString::Cmp(const TString& other) const { return CompareWideStrings(c_str(), other.c_str()); }

int TString::CmpNoCase(const TString& other) const { return CompareWideStringsNoCase(c_str(), other.c_str()); }

int TString::Find(const TString& sub) const {
  const size_t at = find(sub);
  return at == npos ? -1 : static_cast<int>(at);
}

bool TString::EndsWith(const TString& suffix) const {
  const size_t at = find(suffix);
  return at != npos && at + suffix.size() == size();
}

TString TString::AfterFirst(char c) const {
  // Going through signed char gives the same unit whether or not the platform's char is signed.
  // Bytes from 0x80 up become 0xFF80 to 0xFFFF, so c should be ASCII.
  const size_t at = find(static_cast<char16_t>(static_cast<signed char>(c)));
  return at == npos ? TString() : TString(substr(at + 1));
}

TString TString::BeforeFirst(char c) const {
  const size_t at = find(static_cast<char16_t>(static_cast<signed char>(c)));
  // Without the separator the whole text counts as being before it, while AfterFirst gives an
  // empty text.
  return at == npos ? *this : TString(substr(0, at));
}

std::vector<TString> TString::Split(char16_t separator) const {
  std::vector<TString> out;
  SplitInto(out, data(), size(), separator);
  return out;
}

void SplitWideText(std::vector<TString>& out, const char16_t* text, char16_t separator) {
  // Since out is emptied before text is read, text must not point into one of its strings.
  out.clear();
  if (text != nullptr) SplitInto(out, text, WideLength(text), separator);
}

void SplitUtf8ToWide(std::vector<TString>& out, const char* utf8, char separator) {
  out.clear();
  if (utf8 == nullptr) return;
  std::vector<std::string> pieces;
  // Cutting the bytes before converting them is sound for an ASCII separator, which never occurs
  // inside a multi-byte UTF-8 character.
  SplitInto(pieces, utf8, std::strlen(utf8), separator);
  out.reserve(pieces.size());
  for (const std::string& p : pieces) out.push_back(WideFromUtf8(p.c_str()));
}

void SplitUtf8Narrow(std::vector<std::string>& out, const char* text, char separator) {
  out.clear();
  if (text != nullptr) SplitInto(out, text, std::strlen(text), separator);
}

bool TString::ToLong(int32_t& out, int base) const {
  const std::string utf8 = ToStdString();
  errno = 0;
  // No end pointer is asked for, so whatever follows the digits is ignored: "12px" in base 10
  // gives 12.
  out = SaturateToInt32(std::strtol(utf8.c_str(), nullptr, base));
  return true;
}

bool TString::ToDouble(double& out) const {
  const std::string utf8 = ToStdString();
  out = std::strtod(utf8.c_str(), nullptr);
  return true;
}

TString ConcatWideStrings(const TString& a, const TString& b) {
  TString r;
  r.reserve(a.size() + b.size());
  r.append(a).append(b);
  return r;
}

TString PrependWideLiteral(const char16_t* literal, const TString& text) {
  TString r;
  r.Append(literal);
  r.append(text);
  return r;
}

TString AppendWideLiteral(const TString& text, const char16_t* literal) {
  TString r(text);
  r.Append(literal);
  return r;
}

TString AppendWideChar(const TString& text, char16_t unit) {
  TString r(text);
  r.push_back(unit);
  return r;
}

TString PrependWideChar(char16_t unit, const TString& text) {
  TString r;
  r.reserve(text.size() + 1);
  r.push_back(unit);
  r.append(text);
  return r;
}

bool WildcardMatch(const TString& text, const TString& pattern) {
  const char16_t* t = text.c_str();
  const char16_t* p = pattern.c_str();
  while (*t != 0) {
    if (*p == 0) break;
    if (*p == u'*') {
      // Steps over the '*' and the unit just matched. While they differ, p stays on the '*' and
      // only the text moves on. A '*' at the end of the pattern has the closing 0 as p[1], which
      // no text unit equals here, so it takes the rest.
      if (*t == p[1]) p += 2;
    } else {
      if (*p != *t) return false;
      ++p;
    }
    ++t;
  }
  // True when text and pattern ended together or the pattern stands at a '*', so "ab*" matches
  // "ab". A pattern used up early leaves *t non-zero and fails.
  return *p == *t || *p == u'*';
}

bool ReadIntField(int32_t& out, const std::string& text, uint32_t& pos) {
  if (pos >= text.size()) return false;
  const size_t end = text.find(';', pos);
  // A field without its ';' is not read; out and pos stay unchanged on every failure.
  if (end == std::string::npos) return false;
  const std::string field = text.substr(pos, end - pos);
  out = SaturateToInt32(std::strtol(field.c_str(), nullptr, 10));
  // With "12;7;" and pos 0 the calls give 12 and pos 3, then 7 and pos 5, then false.
  pos = static_cast<uint32_t>(end + 1);
  return true;
}
