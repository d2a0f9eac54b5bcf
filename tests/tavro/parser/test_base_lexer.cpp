// The base lexer: where a slash may open a regular expression, and the
// strict flags of brace scopes.
#include <gtest/gtest.h>

#include <string>

#include "TavroLexer.h"
#include "tavro/parser/tavro_char_stream.h"

namespace base_lexer_test {

namespace {

// What the lexer says of a slash after the last token of the text (the
// end-of-input token is not asked about).
bool CanStartRegexAfter(const std::string& text) {
  TavroCharStream input(text, TavroInputMode::kUtf8);
  TavroLexer lexer(&input);
  lexer.removeErrorListeners();
  bool answer = lexer.CanStartRegex();
  while (lexer.nextToken()->getType() != antlr4::Token::EOF) answer = lexer.CanStartRegex();
  return answer;
}

TEST(TavroBaseLexer, SlashOpensARegexOnlyWhereNoOperandEnded) {
  // The 13 types after which a slash divides, and ']'.
  const char* operandEnds[] = {"x--",  "x++", "null", "false", "true",  "f()", "{}",
                               "name", "10",  "0x1F", "1.5",   "0x1p3", "a[0]"};
  for (const char* text : operandEnds) EXPECT_FALSE(CanStartRegexAfter(text)) << text;
  const char* others[] = {
      "",   "(", "=", ",", "[", "+", "!", "return", "/a/", "'c'", "\"s\"", "x ?", "a ..< ", "case", "/* only hidden */",
      "#!x"};
  for (const char* text : others) EXPECT_TRUE(CanStartRegexAfter(text)) << text;
  // Hidden tokens after an operand leave the answer alone.
  EXPECT_FALSE(CanStartRegexAfter("a /* c */ // d\n"));
}

TEST(TavroBaseLexer, NextTokenRecordsOnlyDefaultChannelTokens) {
  TavroCharStream input("/* c */ a /* d */", TavroInputMode::kUtf8);
  TavroLexer lexer(&input);
  EXPECT_EQ(lexer.nextToken()->getType(), TavroLexer::COMMENT);
  EXPECT_FALSE(lexer.TokenSeen());
  EXPECT_EQ(lexer.LastDefaultType(), 0u);
  EXPECT_EQ(lexer.nextToken()->getType(), TavroLexer::NAME);
  EXPECT_TRUE(lexer.TokenSeen());
  EXPECT_EQ(lexer.LastDefaultType(), static_cast<uint32_t>(TavroLexer::NAME));
  EXPECT_EQ(lexer.nextToken()->getType(), TavroLexer::COMMENT);
  EXPECT_EQ(lexer.LastDefaultType(), static_cast<uint32_t>(TavroLexer::NAME));
}

TEST(TavroBaseLexer, BraceScopesInheritStrictness) {
  TavroCharStream input("", TavroInputMode::kUtf8);
  TavroLexer lexer(&input);
  EXPECT_FALSE(lexer.IsStrict());
  EXPECT_FALSE(lexer.StrictDefault());
  lexer.PopBraceScope();  // nothing open: back to the default
  EXPECT_FALSE(lexer.IsStrict());
  lexer.PushBraceScope();
  EXPECT_FALSE(lexer.IsStrict());
  lexer.SetStrictDefault(true);
  EXPECT_TRUE(lexer.IsStrict());
  EXPECT_TRUE(lexer.StrictDefault());
  // The open scope is not strict, so a new one takes the default.
  lexer.PushBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
  lexer.SetStrictDefault(false);
  // Inside a strict scope a new one is strict whatever the default.
  lexer.PushBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
  // Popping restores the flag of the scope popped.
  lexer.PopBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
  lexer.PopBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
  lexer.PopBraceScope();
  EXPECT_FALSE(lexer.IsStrict());
  lexer.PopBraceScope();
  EXPECT_FALSE(lexer.IsStrict());
}

TEST(TavroBaseLexer, UseStrictMarksTheCurrentScope) {
  TavroCharStream input("x", TavroInputMode::kUtf8);
  TavroLexer lexer(&input);
  // Before any token the text is not looked at.
  lexer.setText("\"use strict\"");
  lexer.CheckUseStrict();
  EXPECT_FALSE(lexer.IsStrict());

  lexer.nextToken();
  const char* notStrict[] = {"\"use  strict\"", "use strict", "\"use strict'", "\"Use strict\""};
  for (const char* text : notStrict) {
    lexer.setText(text);
    lexer.CheckUseStrict();
    EXPECT_FALSE(lexer.IsStrict()) << text;
  }
  lexer.setText("'use strict'");
  lexer.CheckUseStrict();
  EXPECT_TRUE(lexer.IsStrict());
  // It replaced the top scope: one pop empties the stack.
  lexer.PopBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
  lexer.PopBraceScope();
  EXPECT_FALSE(lexer.IsStrict());

  lexer.PushBraceScope();
  lexer.setText("\"use strict\"");
  lexer.CheckUseStrict();
  EXPECT_TRUE(lexer.IsStrict());
  lexer.PushBraceScope();
  EXPECT_TRUE(lexer.IsStrict());
}

}  // namespace

}  // namespace base_lexer_test
