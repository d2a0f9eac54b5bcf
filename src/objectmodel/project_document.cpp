#include "objectmodel/project_document.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/format.h"

namespace {

uint32_t BigEndian32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Whether `text` can stand in a message as it is: valid UTF-8 without control
// characters other than tab and line breaks.
bool IsPlainText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0) return false;
    // A character cut by the context's end is still text.
    for (size_t k = 1; k < n && i + k < text.size(); ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// What bytes that are no text hold, told by their first bytes.
std::string FormOfBytes(const char* data, size_t size) {
  auto starts = [&](const char* magic, size_t n, size_t at = 0) {
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
  };
  if (starts("\x89PNG", 4)) return "a PNG picture";
  if (starts("\xFF\xD8\xFF", 3)) return "a JPEG picture";
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "a WebP picture";
  if (starts("RIFF", 4) && starts("WAVE", 4, 8)) return "a WAVE sound";
  if (starts("OggS", 4)) return "an Ogg stream";
  if (starts("KBIN", 4)) return "a project in the binary form";
  if (size >= 2 && static_cast<unsigned char>(data[0]) == 0x78 &&
      ((static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1])) % 31 == 0)
    return "a zlib stream";
  return "binary data";
}

// zlib cannot expand a stream by more than about 1032 to 1; a header asking
// for more room than that is answered with the room the bytes can fill.
uint32_t InflateBound(uint32_t stored, uint32_t declared) {
  uint64_t bound = uint64_t(stored) * 1032u + 64u;
  return uint32_t(std::min<uint64_t>(declared, bound));
}

TString Where(const TString& file, int64_t offset) {
  return TString(u" (") + ShownPath(file) + u", byte " + TString(WideFromUtf8(std::to_string(offset).c_str())) + u")";
}

}  // namespace

TString TProjectDocument::DescribeFile(const TFile& file) {
  if (!file.GetFileName().empty()) return file.GetFileName();
  return file.GetPath();
}

bool ReadProjectText(TFile& file, const TString& password, TMemoryBuffer& text, std::string* error) {
  TString name = TProjectDocument::DescribeFile(file);
  auto fail = [&](const TString& message, int64_t offset) {
    if (error) *error = Utf8FromWide(message + Where(name, offset));
    return false;
  };
  text.Clear();
  // Only chunks carry compression (and then head scrambling too); an entry
  // stored in another form would reach the parser as its stored bytes.
  const int32_t flags = file.GetFlags();
  const char16_t* form = (flags & kEntryHeaderScrambled) ? u"with a scrambled picture header (flag 8)"
                         : file.IsChunked()              ? nullptr
                         : (flags & kEntryCompressed)    ? u"compressed as a whole (flag 1)"
                         : (flags & kEntryHeadScrambled) ? u"with its first 300 bytes scrambled (flag 4)"
                                                         : nullptr;
  if (form) {
    return fail(TString(u"The project is stored ") + form +
                    u", a form a project is not read from: plain or scrambled (2), or chunked (16) and then also "
                    u"compressed (1) or head-scrambled (4)",
                0);
  }
  if (file.IsChunked()) {
    TMemoryBuffer work;
    for (;;) {
      int64_t at = file.GetPosition();
      uint8_t header[8];
      int32_t got = file.Read(header, 8);
      if (got <= 0) break;
      if (got < 8) return fail(u"Invalid chunk, file is corrupt.", at);
      uint32_t first = BigEndian32(header);
      if (first == kChunkEndMarker) break;
      uint32_t stored = BigEndian32(header + 4);
      if (stored > kMaxStoredChunk) {
        return fail(
            FormatWide(u"Invalid chunk size, compressed chunk size is %d, maximum chunk size is %d. File is corrupt.",
                       int32_t(stored), int32_t(kMaxStoredChunk)),
            at);
      }
      if (!work.Reset(stored ? stored : 1)) return fail(u"Out of memory reading project file.", at);
      int32_t read = stored ? file.Read(work.GetData(), stored) : 0;
      if (read < 0) read = 0;
      if (uint32_t(read) != stored) {
        return fail(
            FormatWide(u"Invalid chunk size, expected chunk size is %d, read chunk size is %d. File is corrupt.",
                       int32_t(stored), read),
            at + 8);
      }
      work.SetLength(int32_t(stored));
      if (file.IsScrambled()) work.ApplyPasswordXor(password);
      uint32_t room = InflateBound(stored, first);
      if (uint64_t(text.GetLength()) + room > kMaxDocumentText) room = kMaxDocumentText - uint32_t(text.GetLength());
      if (stored == 0 || !work.Deompress(int32_t(room))) {
        return fail(u"Failed to uncompress buffer of project file. File is corrupt.", at + 8);
      }
      int32_t before = text.GetLength();
      if (text.AddData(work.GetData(), uint32_t(work.GetLength())) != before + work.GetLength()) {
        return fail(u"Out of memory reading project file.", at);
      }
    }
  } else {
    int64_t limit = file.GetSizeLimit();
    if (limit > int64_t(kMaxDocumentText)) return fail(u"Project file is too large.", 0);
    // Room for the closing zero as well, so that it does not copy the whole text.
    if (limit >= 0 && !text.Reset(uint32_t(limit) + 1)) return fail(u"Out of memory reading project file.", 0);
    file.ReadAll(text, kMaxDocumentText);
    if (file.IsScrambled()) text.ApplyPasswordXor(password);
  }
  text.PushByte(0);
  return true;
}

TProjectDocument::TProjectDocument() = default;
TProjectDocument::~TProjectDocument() = default;

void TProjectDocument::Release() {
  document_.reset();
  text_.reset();
  breaks_.clear();
  where_.clear();
  loaded_ = false;
}

TProjectDocument::TNode* TProjectDocument::GetFirstNode() const {
  return document_ ? document_->first_node() : nullptr;
}

namespace {

// Byte classes of the nesting scan, one bit per loop: each loop runs until a
// byte of its class, and the terminating 0 is in every class.
enum : uint8_t { kEndsText = 1, kEndsTag = 2, kEndsDouble = 4, kEndsSingle = 8 };

struct TScanClasses {
  uint8_t of[256] = {};
  constexpr TScanClasses() {
    of[0] = kEndsText | kEndsTag | kEndsDouble | kEndsSingle;
    of[uint8_t('<')] = kEndsText;
    of[uint8_t('>')] = kEndsTag;
    of[uint8_t('"')] = kEndsTag | kEndsDouble;
    of[uint8_t('\'')] = kEndsTag | kEndsSingle;
  }
};
constexpr TScanClasses kScan;

// Four bytes a round; a byte is only read once the ones before it were no
// stop, so the scan never reads past the terminator.
inline const char* SkipTo(const char* p, uint8_t cls) {
  for (;; p += 4) {
    if (kScan.of[uint8_t(p[0])] & cls) return p;
    if (kScan.of[uint8_t(p[1])] & cls) return p + 1;
    if (kScan.of[uint8_t(p[2])] & cls) return p + 2;
    if (kScan.of[uint8_t(p[3])] & cls) return p + 3;
  }
}

}  // namespace

namespace {

struct TNestingScan {
  int32_t depth = 0;
  int32_t maxDepth = 0;
  const char* tooDeep = nullptr;  // the first start tag that went past the limit
  const char* stoppedAt = nullptr;
};

// Scans from `p`, outside any markup, to the terminator, or up to `stopAt`
// when the scan reaches it outside markup. Stops at the first start tag that
// takes the depth past `limit`. A text cut short inside markup ends the scan:
// the parser reports it.
void ScanNesting(const char* p, int32_t limit, const char* stopAt, TNestingScan& out) {
  auto skipPast = [](const char*& q, const char* end) {
    const char* found = std::strstr(q, end);
    q = found ? found + std::strlen(end) : q + std::strlen(q);
  };
  int32_t depth = out.depth;
  int32_t maxDepth = out.maxDepth;
  for (;;) {
    p = SkipTo(p, kEndsText);
    if (p == stopAt) {
      out.stoppedAt = p;
      break;
    }
    if (!*p) break;
    const char* open = p++;
    if (*p == '/') {
      if (depth > 0) --depth;
      skipPast(p, ">");
    } else if (*p == '?') {
      skipPast(p, "?>");
    } else if (*p == '!') {
      // Tested apart from start tags, which are far more common.
      if (std::strncmp(p, "!--", 3) == 0) {
        skipPast(p, "-->");
      } else if (std::strncmp(p, "![CDATA[", 8) == 0) {
        skipPast(p, "]]>");
      } else {
        skipPast(p, ">");
      }
    } else {
      // A start tag: up to its '>' outside quoted values; "/>" closes it.
      for (;;) {
        p = SkipTo(p, kEndsTag);
        if (*p == '"' || *p == '\'') {
          p = SkipTo(p + 1, *p == '"' ? kEndsDouble : kEndsSingle);
          if (!*p) break;
          ++p;
          continue;
        }
        break;
      }
      if (!*p) break;
      const bool closed = p[-1] == '/';
      ++p;
      if (!closed) {
        if (++depth > maxDepth) maxDepth = depth;
        if (depth > limit) {
          out.tooDeep = open;
          break;
        }
      }
    }
  }
  out.depth = depth;
  out.maxDepth = maxDepth;
}

// Below this a second thread costs more than it saves.
constexpr size_t kSplitScanBytes = size_t(4) << 20;

// The offsets of the line breaks of a text (below kMaxDocumentText, so
// each fits 32 bits).
std::vector<uint32_t> LineBreaks(const char* text, size_t length) {
  std::vector<uint32_t> breaks;
  if (length > UINT32_MAX) return breaks;
  for (const char* p = text; p < text + length; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', size_t(text + length - p)));
    if (!p) break;
    breaks.push_back(uint32_t(p - text));
  }
  return breaks;
}

// "FILE, line L, column C" of an offset, the column in characters.
TString DescribePlace(const char* text, size_t length, const std::vector<uint32_t>& breaks, const TString& where,
                      size_t offset) {
  const auto after = std::upper_bound(breaks.begin(), breaks.end(), offset);
  const size_t lineStart = after == breaks.begin() ? 0 : size_t(*(after - 1)) + 1;
  int64_t column = 1;
  for (size_t i = lineStart; i < offset && i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  const TString place = FormatWide(u"line %d, column %d", int32_t(after - breaks.begin()) + 1,
                                   int32_t(std::min<int64_t>(column, INT32_MAX)));
  return where.empty() ? place : TString(ShownPath(where) + u", " + place);
}

}  // namespace

bool XmlNestingWithin(const char* text, int32_t limit, size_t* where) {
  return XmlNestingWithin(text, std::strlen(text), limit, where);
}

bool XmlNestingWithin(const char* text, size_t length, int32_t limit, size_t* where) {
  auto sequential = [&] {
    TNestingScan whole;
    ScanNesting(text, limit, nullptr, whole);
    if (whole.tooDeep && where) *where = size_t(whole.tooDeep - text);
    return whole.tooDeep == nullptr;
  };
  if (length < kSplitScanBytes || std::thread::hardware_concurrency() < 2) return sequential();
  // Two halves at once: the second is scanned from the first '<' after the
  // middle, as if that began markup at depth 0. That holds when the first
  // half's scan arrives at that very '<' outside markup; its depth there,
  // plus the second half's deepest level, then bounds the depth of the whole
  // (a depth never goes below 0, so starting higher can only add). Anything
  // else, and any bound past the limit, is settled by one scan of the whole.
  const char* handoff = std::strchr(text + length / 2, '<');
  if (!handoff) return sequential();
  TNestingScan second;
  std::thread worker;
  try {
    worker = std::thread([&] { ScanNesting(handoff, std::numeric_limits<int32_t>::max(), nullptr, second); });
  } catch (const std::exception&) {
    return sequential();
  }
  TNestingScan first;
  ScanNesting(text, limit, handoff, first);
  worker.join();
  if (first.tooDeep) {
    if (where) *where = size_t(first.tooDeep - text);
    return false;
  }
  // A first scan that did not stop at the hand-off went through the whole text.
  if (first.stoppedAt != handoff || int64_t(first.depth) + second.maxDepth <= limit) return true;
  return sequential();
}

namespace {

// The element the parser's "unexpected end of data" is about: the parser
// takes any end tag as the end of the element open last, so the element left
// open in the middle of a file only shows at its end. Here end tags are
// matched by name: the first end tag that closes an element further out
// names the element opened inside it and never closed; else the element
// still open at the end. False when every element is closed, or the text ends
// inside markup (the parser's own message says that).
bool FindUnclosedElement(const char* text, size_t length, size_t& at, std::string& name) {
  struct TOpen {
    size_t at;
    std::string_view name;
  };
  std::vector<TOpen> open;
  const char* const end = text + length;
  const auto skipPast = [end](const char* p, std::string_view mark) -> const char* {
    const char* found = std::search(p, end, mark.begin(), mark.end());
    return found == end ? nullptr : found + mark.size();
  };
  const auto nameEnd = [end](const char* p) {
    while (p < end && !std::strchr(" \t\r\n/>", *p)) ++p;
    return p;
  };
  for (const char* p = std::find(text, end, '<'); p < end; p = std::find(p, end, '<')) {
    const char* q = p + 1;
    if (q < end && (*q == '?' || *q == '!')) {
      const std::string_view rest(q, size_t(end - q));
      q = rest.starts_with("!--")        ? skipPast(q, "-->")
          : rest.starts_with("![CDATA[") ? skipPast(q, "]]>")
          : *q == '?'                    ? skipPast(q, "?>")
                                         : skipPast(q, ">");
      if (!q) return false;
      p = q;
      continue;
    }
    if (q < end && *q == '/') {
      const char* n = q + 1;
      const std::string_view closing(n, size_t(nameEnd(n) - n));
      // Innermost first: the open element of that name nearest in.
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i].name != closing) continue;
        if (i + 1 < open.size()) {
          at = open[i + 1].at;
          name = std::string(open[i + 1].name);
          return true;
        }
        open.pop_back();
        break;
      }
      q = skipPast(n, ">");
      if (!q) return false;
      p = q;
      continue;
    }
    // A start tag: to its '>' outside quoted values; "/>" closes it at once.
    const char* n = q;
    const std::string_view opened(n, size_t(nameEnd(n) - n));
    char quote = 0;
    for (q = n + opened.size(); q < end; ++q) {
      if (quote) {
        if (*q == quote) quote = 0;
      } else if (*q == '"' || *q == '\'') {
        quote = *q;
      } else if (*q == '>') {
        break;
      }
    }
    if (q >= end) return false;
    if (q[-1] != '/' && !opened.empty()) open.push_back({size_t(p - text), opened});
    p = q + 1;
  }
  if (open.empty()) return false;
  at = open.back().at;
  name = std::string(open.back().name);
  return true;
}

}  // namespace

bool TProjectDocument::ParseHeld(std::unique_ptr<TMemoryBuffer> held, const TString& where, std::string* error,
                                 bool clipboard, const std::function<bool(TMemoryBuffer&)>& readAgain) {
  TMemoryBuffer& text = *held;
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  char* start = reinterpret_cast<char*>(text.GetData());
  const size_t length = text.GetLength() > 0 ? size_t(text.GetLength()) - 1 : 0;  // before the added 0
  // The parse writes terminators into the text (over line breaks too), so
  // places are counted from where the breaks were before it.
  std::vector<uint32_t> breaks = clipboard ? std::vector<uint32_t>() : LineBreaks(start, length);
  int64_t failedAt = -1;
  // The message of a parse that failed with `what` at `at`.
  auto describe = [&](const char* what, const char* at) {
    const int64_t offset = at && at >= start ? at - start : 0;
    failedAt = offset;
    if (clipboard) {
      return FormatWide(u"Failed to read buffer from clipboard. Error: %s Position: %d", WideFromUtf8(what).c_str(),
                        int32_t(offset));
    }
    // The context starts up to four bytes before the error, never before the
    // text, and is cut so a long document does not flood the log. Bytes that
    // are no text are named by their form instead.
    const char* from = start + std::max<int64_t>(offset - 4, 0);
    std::string context(from, strnlen(from, 64));
    if (!IsPlainText(context)) context = "(" + FormOfBytes(start, length) + ", not XML text)";
    // One line in the log: a break in the context is shown as a blank.
    std::replace_if(
        context.begin(), context.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return FormatWide(u"Failed to read buffer of project file. File is corrupt. Error: %s Position: %d %s",
                      WideFromUtf8(what).c_str(), int32_t(offset), WideFromUtf8(context.c_str()).c_str());
  };
  TString message;
  size_t tooDeep = 0;
  try {
    if (!XmlNestingWithin(start, length, kMaxParseDepth, &tooDeep)) {
      message = describe("elements nested too deeply", start + tooDeep);
    } else {
      document->parse<rapidxml::parse_default>(start);
    }
  } catch (const rapidxml::parse_error& e) {
    message = describe(e.what(), e.where<char>());
    // The parse wrote into the text; the element left open is found in the
    // text as it was, named by where it opened instead of the file's end
    // (bytes that are no text keep the message that names their form).
    TMemoryBuffer again;
    size_t opened = 0;
    std::string name;
    if (e.where<char>() >= start + length && !clipboard && readAgain && readAgain(again) &&
        size_t(again.GetLength()) == length + 1 &&
        FindUnclosedElement(reinterpret_cast<const char*>(again.GetData()), length, opened, name) &&
        IsPlainText(name)) {
      failedAt = int64_t(opened);
      message = FormatWide(
          u"Failed to read buffer of project file. File is corrupt. Error: the element %s is not closed; the file "
          u"ends inside it",
          WideFromUtf8(name.c_str()).c_str());
    }
  } catch (const std::exception& e) {
    message = TString(u"Failed to read buffer of project file. Error: ") + WideFromUtf8(e.what());
  }
  if (message.empty() && !document->first_node() && !clipboard) {
    message = u"Failed to read buffer of project file. File is empty.";
  }
  if (!message.empty()) {
    if (failedAt >= 0 && !clipboard) {
      message += TString(u" (") + DescribePlace(start, length, breaks, where, size_t(failedAt)) + u")";
    } else if (!where.empty()) {
      message += TString(u" (") + ShownPath(where) + u")";
    }
    KES_LOG(kLogError, u"%s", message);
    if (error) *error = Utf8FromWide(message);
    return false;
  }
  // Only a good parse replaces what was held.
  document_ = std::move(document);
  text_ = std::move(held);
  breaks_ = std::move(breaks);
  where_ = where;
  loaded_ = true;
  return true;
}

bool TProjectDocument::Load(TFile& file, const TString& password, std::string* error) {
  auto text = std::make_unique<TMemoryBuffer>();
  std::string message;
  const int64_t from = file.GetPosition();
  if (!ReadProjectText(file, password, *text, &message)) {
    KES_LOG(kLogError, u"%s", message);
    if (error) *error = message;
    return false;
  }
  const auto readAgain = [&](TMemoryBuffer& again) {
    return file.Seek(from, SEEK_SET) && ReadProjectText(file, password, again, nullptr);
  };
  return ParseHeld(std::move(text), DescribeFile(file), error, false, readAgain);
}

bool TProjectDocument::LoadText(const char* utf8, size_t length, std::string* error, bool clipboard) {
  auto text = std::make_unique<TMemoryBuffer>();
  if (length) text->AddData(utf8, uint32_t(length));
  text->PushByte(0);
  const auto readAgain = [&](TMemoryBuffer& again) {
    if (length) again.AddData(utf8, uint32_t(length));
    again.PushByte(0);
    return true;
  };
  return ParseHeld(std::move(text), TString(), error, clipboard, readAgain);
}

TString TProjectDocument::PlaceOf(const char* at) const {
  if (!text_ || !at) return TString();
  const char* start = reinterpret_cast<const char*>(text_->GetData());
  const size_t length = text_->GetLength() > 0 ? size_t(text_->GetLength()) - 1 : 0;
  if (at < start || at > start + length) return TString();
  return DescribePlace(start, length, breaks_, where_, size_t(at - start));
}

TProjectDocument& GetSharedProjectDocument() {
  static TProjectDocument document;
  return document;
}
