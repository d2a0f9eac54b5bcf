#include "gui/text_lines.h"

int32_t Utf8SequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

int32_t Utf8PrefixLength(const std::string& text, int32_t start, int32_t maxBytes) {
  const int32_t size = int32_t(text.size());
  if (start < 0 || start >= size || maxBytes <= 0) return 0;
  const int32_t limit = size - start < maxBytes ? size - start : maxBytes;
  if (limit == size - start) return limit;
  // Back off continuation bytes to the lead of the character that the limit
  // cuts; keep it only if its whole sequence fits.
  int32_t end = limit;
  while (end > 0 && (uint8_t(text[start + end]) & 0xC0) == 0x80) --end;
  return end;
}

std::vector<TextLineRange> SplitTextLines(const std::string& text, bool wrap, float available,
                                          const RangeWidth& width) {
  std::vector<TextLineRange> lines;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t size = int32_t(text.size());
  int32_t pos = 0;
  while (pos < size && int32_t(lines.size()) < kMaxTextLines) {
    const int32_t start = pos;
    int32_t lastBlank = -1;
    int32_t end = size;
    float sum = 0;
    int32_t i = start;
    while (i < size) {
      // The first character always stays, so every line makes progress.
      if (wrap && i > start && sum > available) {
        end = lastBlank > start ? lastBlank + 1 : i;
        break;
      }
      const uint8_t c = bytes[i];
      if (c == '\n') {
        end = i + 1;
        break;
      }
      if (c == ' ' || c == '\t') lastBlank = i;
      // A text cut inside a sequence must not step past its end.
      int32_t length = Utf8SequenceLength(c);
      if (length > size - i) length = size - i;
      if (wrap) sum += float(width(bytes + i, bytes + i + length));
      i += length;
    }
    lines.push_back({start, end - start});
    pos = end;
  }
  if (!text.empty() && text.back() == '\n' && pos >= size) lines.push_back({size - 1, 0});
  return lines;
}
