// The lexer's character stream: decoding, byte offsets, and the stream
// operations the runtime's lexer relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exceptions.h"
#include "misc/Interval.h"
#include "tavro/parser/tavro_char_stream.h"
#include "tavro/parser/tavro_tokens.h"

namespace char_stream_test {

namespace {

struct DecodeCase {
  const char* name;
  // A std::string, because the NUL row has to carry its length; a plain C string would end at the
  // NUL.
  std::string bytes;
  std::u32string codePoints;
  std::vector<size_t> offsets;  // one per code point
};

TEST(TavroCharStream, DecodesUtf8ReplacingEachBadByte) {
  // A malformed sequence gives one U+FFFD per byte, not one for the whole, so the offsets still
  // step by one: x F0 9F 98 decodes to x and three replacements at 0, 1, 2 and 3. A leading mark
  // yields no code point but still counts in the offsets, so the x after it sits at 3.
  const DecodeCase cases[] = {
      {"ascii", "ab", U"ab", {0, 1}},
      {"two-byte", "a\xC3\xA9z", U"a\u00E9z", {0, 1, 3}},
      {"three and four bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600", {0, 3}},
      {"byte-order mark", "\xEF\xBB\xBFx", U"x", {3}},
      {"mark not at the start", "x\xEF\xBB\xBF", U"x\uFEFF", {0, 1}},
      {"only a mark", "\xEF\xBB\xBF", U"", {}},
      {"bad lead", "a\xFF", U"a\uFFFD", {0, 1}},
      {"lone continuation", "\x80x", U"\uFFFDx", {0, 1}},
      {"overlong", "\xC0\x80", U"\uFFFD\uFFFD", {0, 1}},
      {"overlong three bytes", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD", {0, 1, 2}},
      {"broken by ascii",
       "\xE2\x82"
       "A",
       U"\uFFFD\uFFFDA",
       {0, 1, 2}},
      {"cut at the end", "x\xF0\x9F\x98", U"x\uFFFD\uFFFD\uFFFD", {0, 1, 2, 3}},
      {"encoded surrogate", "\xED\xA0\x80z", U"\uFFFD\uFFFD\uFFFDz", {0, 1, 2, 3}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", {0, 1, 2, 3}},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", {0}},
      {"replacement character itself", "\xEF\xBF\xBD", U"\uFFFD", {0}},
      {"NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3), {0, 1, 2}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TavroCharStream stream(c.bytes, TavroInputMode::kUtf8);
    EXPECT_EQ(stream.CodePoints(), c.codePoints);
    // Stops on a wrong length, as the loop below indexes both sequences.
    ASSERT_EQ(stream.size(), c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(stream.ByteOffset(i), c.offsets[i]) << i;
    // One past the last code point maps to the byte length: for a C3 A9 z the offsets are 0, 1, 3
    // and then 4. Larger indexes clamp to the same value.
    EXPECT_EQ(stream.ByteOffset(stream.size()), c.bytes.size());
    EXPECT_EQ(stream.ByteOffset(stream.size() + 5), c.bytes.size());
  }
}

TEST(TavroCharStream, ByteModeTakesEveryByteAsItIs) {
  // The literal is split because a hex escape takes all the hex digits that follow it: \x80a would
  // be read as one escape.
  const std::string bytes =
      "\xEF\xBB\xBF\xE9\x80"
      "a";
  TavroCharStream stream(bytes, TavroInputMode::kBytes);
  EXPECT_EQ(stream.CodePoints(), (std::u32string{0xEF, 0xBB, 0xBF, 0xE9, 0x80, U'a'}));
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(stream.ByteOffset(i), i);
  // Text comes back as UTF-8 of those code points.
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(size_t{3}, size_t{3})), "\xC3\xA9");
}

TEST(TavroCharStream, TextOfIntervals) {
  TavroCharStream stream(
      "a\xC3\xA9\xE2\x82\xAC"
      "b",
      TavroInputMode::kUtf8);
  using antlr4::misc::Interval;
  EXPECT_EQ(stream.getText(Interval(size_t{0}, size_t{3})),
            "a\xC3\xA9\xE2\x82\xAC"
            "b");
  EXPECT_EQ(stream.getText(Interval(size_t{1}, size_t{2})), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(stream.getText(Interval(size_t{2}, size_t{99})),
            "\xE2\x82\xAC"
            "b");  // clamped to the end
  // The start equals the size, four code points, so there is nothing left to return.
  EXPECT_EQ(stream.getText(Interval(size_t{4}, size_t{4})), "");
  EXPECT_EQ(stream.getText(Interval(ssize_t{2}, ssize_t{1})), "");
  // A negative start gives no text; it is not moved up to 0.
  EXPECT_EQ(stream.getText(Interval(ssize_t{-1}, ssize_t{2})), "");
  EXPECT_EQ(stream.toString(),
            "a\xC3\xA9\xE2\x82\xAC"
            "b");
  // Bad bytes read back as U+FFFD, never as the bytes.
  TavroCharStream bad("\xED\xA0\x80", TavroInputMode::kUtf8);
  EXPECT_EQ(bad.toString(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TavroCharStream, LookAheadConsumeAndSeek) {
  TavroCharStream stream("a\xC3\xA9z", TavroInputMode::kUtf8);
  EXPECT_EQ(stream.index(), 0u);
  EXPECT_EQ(stream.LA(1), U'a');
  EXPECT_EQ(stream.LA(2), 0xE9u);
  EXPECT_EQ(stream.LA(3), U'z');
  EXPECT_EQ(stream.LA(4), antlr4::IntStream::EOF);
  // Nothing lies before index 0, so looking back gives EOF just as looking past the end does.
  EXPECT_EQ(stream.LA(-1), antlr4::IntStream::EOF);
  EXPECT_EQ(stream.LA(0), 0u);
  stream.consume();
  EXPECT_EQ(stream.index(), 1u);
  EXPECT_EQ(stream.LA(-1), U'a');
  EXPECT_EQ(stream.LA(1), 0xE9u);
  stream.seek(3);
  EXPECT_EQ(stream.LA(1), antlr4::IntStream::EOF);
  EXPECT_EQ(stream.LA(-1), U'z');
  // Consuming at the end breaks the runtime's stream contract, and the failed call must leave the
  // index where it was.
  EXPECT_THROW(stream.consume(), antlr4::IllegalStateException);
  EXPECT_EQ(stream.index(), 3u);
  // A seek beyond the end stops at the size, 3.
  stream.seek(100);
  EXPECT_EQ(stream.index(), 3u);
  stream.seek(0);
  EXPECT_EQ(stream.LA(1), U'a');
  EXPECT_EQ(stream.mark(), -1);
  stream.release(-1);
  EXPECT_EQ(stream.getSourceName(), antlr4::IntStream::UNKNOWN_SOURCE_NAME);
}

// Bad input neither throws out of the lexer nor cuts the text short.
TEST(TavroCharStream, LexerGoesOnPastBadBytes) {
  // Columns count code points: a, the space and the two bad bytes sit at 0 to 3, so the second bad
  // byte is reported at 3. The bytes give an error apiece, not one for the pair.
  const TavroTokenList plain = LexTavro("a \xFF\xFE b");
  EXPECT_EQ(DumpTavroTokens(plain), "NAME 'a' NAME 'b'");
  ASSERT_EQ(plain.errors.size(), 2u);
  EXPECT_EQ(plain.errors[0].message, "token recognition error at: '\xEF\xBF\xBD'");
  EXPECT_EQ(plain.errors[1].column, 3u);

  // Inside a string the replacement character is ordinary text, so bad bytes cause no error there.
  const TavroTokenList inString = LexTavro("\"\xED\xA0\x80x\" y");
  EXPECT_EQ(DumpTavroTokens(inString),
            "INTERPOLATED_REGULAR_STRING_START '\"' REGULAR_STRING_INSIDE '\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx' "
            "DOUBLE_QUOTE_INSIDE '\"' NAME 'y'");
  EXPECT_TRUE(inString.errors.empty());

  const TavroTokenList cut = LexTavro("x\xE2\x82");
  EXPECT_EQ(DumpTavroTokens(cut), "NAME 'x'");
  EXPECT_EQ(cut.errors.size(), 2u);

  const TavroTokenList marked = LexTavro(
      "\xEF\xBB\xBF"
      "if");
  EXPECT_EQ(DumpTavroTokens(marked), "T47 'if'");
  // The decoder has dropped the mark before the lexer sees the text, so it takes up no column.
  EXPECT_EQ(marked.tokens[0].column, 0u);
  EXPECT_TRUE(marked.errors.empty());
}

TEST(TavroCharStream, ByteModeLexesEachByteAsACharacter) {
  // A byte becomes the code point of the same value and is written back as UTF-8: E9 as C3 A9, C3
  // as C3 83, A9 as C2 A9. The closing quote is tokens[2] and starts at 4, after the opening quote
  // and three bytes.
  const TavroTokenList bytes = LexTavro("\"\xE9\xC3\xA9\"", TavroInputMode::kBytes);
  EXPECT_EQ(DumpTavroTokens(bytes),
            "INTERPOLATED_REGULAR_STRING_START '\"' REGULAR_STRING_INSIDE '\xC3\xA9\xC3\x83\xC2\xA9' "
            "DOUBLE_QUOTE_INSIDE '\"'");
  EXPECT_EQ(bytes.tokens[2].start, 4u);
  // A byte-order mark is three characters here, none of which a rule takes.
  const TavroTokenList marked = LexTavro(
      "\xEF\xBB\xBF"
      "if",
      TavroInputMode::kBytes);
  EXPECT_EQ(DumpTavroTokens(marked), "T47 'if'");
  EXPECT_EQ(marked.errors.size(), 3u);
}

}  // namespace

}  // namespace char_stream_test
