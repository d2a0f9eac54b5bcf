/*
 * Decodes the whole source in the constructor into code points and a parallel array of byte
 * offsets, then answers by index alone. consume and seek move the one position and LA reads
 * relative to it, while getText and ByteOffset take absolute indices and leave it untouched. Text
 * is encoded again on the way out, so it is UTF-8 in both modes.
 */
#include "tavro/parser/tavro_char_stream.h"

#include <cstdint>

#include "Exceptions.h"
#include "foundation/text/text_convert.h"
#include "misc/Interval.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one to four bytes by the size of c: U+20AC is below 0x10000 and gives E2 82 AC. Nothing
// is checked here; the constructor has already replaced surrogates and values above U+10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

TavroCharStream::TavroCharStream(std::string_view text, TavroInputMode mode) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = begin + text.size();
  const uint8_t* cursor = begin;
  codePoints.reserve(text.size());
  byteOffsets.reserve(text.size() + 1);
  if (mode == TavroInputMode::kBytes) {
    for (; cursor < end; ++cursor) {
      codePoints += static_cast<char32_t>(*cursor);
      byteOffsets.push_back(static_cast<size_t>(cursor - begin));
    }
  } else {
    if (text.size() >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) cursor += 3;
    while (cursor < end) {
      const uint8_t* start = cursor;
      const uint8_t lead = *cursor++;
      char32_t c = lead;
      if (lead >= 0x80) {
        const uint32_t value = DecodeUtf8Char(lead, cursor, end);
        if (value == 0xFFFFFFFFu || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
          // One replacement per byte: the lead alone is taken, and the bytes
          // after it are looked at again, each on its own.
          cursor = start + 1;
          c = kReplacement;
        } else {
          c = static_cast<char32_t>(value);
        }
      }
      codePoints += c;
      byteOffsets.push_back(static_cast<size_t>(start - begin));
    }
  }
  // This closing entry makes byteOffsets one longer than codePoints, so getText can read
  // byteOffsets[to] when the range runs to the end.
  byteOffsets.push_back(text.size());
}

void TavroCharStream::consume() {
  if (position >= codePoints.size()) throw antlr4::IllegalStateException("cannot consume EOF");
  ++position;
}

size_t TavroCharStream::LA(ssize_t i) {
  // At position 5, LA(1) reads index 5 and LA(-1) index 4. The arithmetic is signed so that
  // looking back from position 0 gives -1, and so EOF, instead of wrapping.
  if (i == 0) return 0;
  // LA(1) is the code point at the position, LA(-1) the one before it.
  const ssize_t at = static_cast<ssize_t>(position) + (i > 0 ? i - 1 : i);
  if (at < 0 || at >= static_cast<ssize_t>(codePoints.size())) return antlr4::IntStream::EOF;
  return codePoints[static_cast<size_t>(at)];
}

void TavroCharStream::seek(size_t index) { position = index < codePoints.size() ? index : codePoints.size(); }

std::string TavroCharStream::getSourceName() const { return antlr4::IntStream::UNKNOWN_SOURCE_NAME; }

std::string TavroCharStream::getText(const antlr4::misc::Interval& interval) {
  if (interval.a < 0 || interval.b < interval.a) return {};
  const size_t from = static_cast<size_t>(interval.a);
  if (from >= codePoints.size()) return {};
  // interval.b is inclusive, so 2..4 copies indices 2, 3 and 4; an end past the text is cut to its
  // length.
  const size_t to =
      static_cast<size_t>(interval.b) < codePoints.size() ? static_cast<size_t>(interval.b) + 1 : codePoints.size();
  std::string out;
  // Only a starting size: an invalid byte counts as one here but is written as three for U+FFFD.
  out.reserve(byteOffsets[to] - byteOffsets[from]);
  for (size_t k = from; k < to; ++k) AppendUtf8(out, codePoints[k]);
  return out;
}

std::string TavroCharStream::toString() const {
  std::string out;
  for (char32_t c : codePoints) AppendUtf8(out, c);
  return out;
}

size_t TavroCharStream::ByteOffset(size_t i) const {
  return i < byteOffsets.size() ? byteOffsets[i] : byteOffsets.back();
}
