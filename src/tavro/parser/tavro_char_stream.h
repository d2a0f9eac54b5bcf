#pragma once
// The character stream the Tavro lexer reads: the source decoded once into
// code points, each with the byte offset it came from, so that token
// positions (in code points) map back to the UTF-8 text without a second
// decoder.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "CharStream.h"
#include "tavro/parser/tavro_tokens.h"

class TavroCharStream : public antlr4::CharStream {
 public:
  // kUtf8: a leading byte-order mark is skipped, and each byte of an invalid
  // sequence, an encoded surrogate or a value above U+10FFFF becomes one
  // U+FFFD. kBytes: byte b is code point b.
  TavroCharStream(std::string_view text, TavroInputMode mode);

  void consume() override;
  size_t LA(ssize_t i) override;
  ssize_t mark() override { return -1; }
  void release(ssize_t) override {}
  size_t index() override { return position; }
  void seek(size_t index) override;
  size_t size() override { return codePoints.size(); }
  std::string getSourceName() const override;
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string toString() const override;

  // Byte offset in the source text of code point i; the text's length for i
  // at or past the end.
  size_t ByteOffset(size_t i) const;
  const std::u32string& CodePoints() const { return codePoints; }

 private:
  std::u32string codePoints;
  // One entry per code point, then the text's length.
  std::vector<size_t> byteOffsets;
  size_t position = 0;
};
