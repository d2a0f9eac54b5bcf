#pragma once
// Line breaking of label and tooltip texts: "\n" ends a line; with wrapping a
// line also ends at its last space or tab once the text passes the width.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TextLineRange {
  int32_t start = 0;
  int32_t length = 0;
  bool operator==(const TextLineRange&) const = default;
};

constexpr int32_t kMaxTextLines = 101;

// Width in pixels of the bytes [begin, end).
using RangeWidth = std::function<int32_t(const uint8_t* begin, const uint8_t* end)>;

// Each range holds its ending byte. A text ending in "\n" gets a closing empty
// line; text past the line limit is dropped.
std::vector<TextLineRange> SplitTextLines(const std::string& text, bool wrap, float available,
                                          const RangeWidth& width);

// Bytes of the UTF-8 sequence that starts with this lead byte (1 for a
// stray continuation byte).
int32_t Utf8SequenceLength(uint8_t lead);

// Length of the longest prefix of [text + start, text + start + maxBytes)
// that ends on a character boundary, so a row drawn "at most N bytes" never
// hands the font half a sequence. Clamped to the text.
int32_t Utf8PrefixLength(const std::string& text, int32_t start, int32_t maxBytes);
