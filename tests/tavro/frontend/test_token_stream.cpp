// The token stream over a collected token list: positions on the default
// channel, looking back as the runtime's common stream does, texts and the
// hidden-token runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "TavroLexer.h"
#include "misc/Interval.h"
#include "tavro/frontend/token_stream.h"
#include "tavro/parser/tavro_char_stream.h"

namespace {

struct Lexed {
  explicit Lexed(const std::string& text) : input(text, TavroInputMode::kUtf8), lexer(&input) {
    lexer.removeErrorListeners();
    CollectTokenList(lexer, tokens);
  }
  TavroCharStream input;
  TavroLexer lexer;
  std::vector<std::unique_ptr<antlr4::Token>> tokens;
};

std::string Texts(const std::vector<antlr4::Token*>& tokens) {
  std::string out;
  for (antlr4::Token* t : tokens) out += (out.empty() ? "" : " ") + t->getText();
  return out;
}

TEST(TokenStream, TheListEndsWithEofAndIndicesArePositions) {
  Lexed l("a /* c */ b");
  ASSERT_EQ(l.tokens.size(), 4u);
  for (size_t i = 0; i < l.tokens.size(); ++i) EXPECT_EQ(l.tokens[i]->getTokenIndex(), i);
  EXPECT_EQ(l.tokens.back()->getType(), antlr4::Token::EOF);
  EXPECT_EQ(l.tokens[1]->getChannel(), 1u);
}

TEST(TokenStream, OnlyCommentsStartsAtEofAndCannotConsume) {
  Lexed l("/* a */ // b\n");
  TTokenStream s(l.tokens, &l.lexer);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.index(), 2u);
  EXPECT_EQ(s.LA(1), antlr4::Token::EOF);
  try {
    s.consume();
    ADD_FAILURE() << "consumed EOF";
  } catch (const antlr4::IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "cannot consume EOF");
  }
  EXPECT_EQ(s.index(), 2u);
}

TEST(TokenStream, MovingAndLooking) {
  Lexed l("/* c */ x /* d */ y");
  TTokenStream s(l.tokens, &l.lexer);
  EXPECT_EQ(s.LT(1)->getText(), "x");
  EXPECT_EQ(s.LT(2)->getText(), "y");
  EXPECT_EQ(s.LT(3)->getType(), antlr4::Token::EOF);
  EXPECT_EQ(s.LT(40)->getType(), antlr4::Token::EOF);
  EXPECT_EQ(s.LT(0), nullptr);
  // Before x stands only a hidden token: nothing, as the common stream
  // answers (not the comment at index 0).
  EXPECT_EQ(s.LB(1), nullptr);
  EXPECT_EQ(s.LT(-1), nullptr);
  EXPECT_EQ(s.LT(-5), nullptr);
  s.consume();
  EXPECT_EQ(s.index(), 3u);
  EXPECT_EQ(s.LT(-1)->getText(), "x");
  EXPECT_EQ(s.LB(2), nullptr);
  s.seek(2);  // onto the hidden comment: on to y
  EXPECT_EQ(s.index(), 3u);
  s.seek(0);
  EXPECT_EQ(s.index(), 1u);
  s.seek(99);
  EXPECT_EQ(s.index(), 4u);
  EXPECT_EQ(s.mark(), 0);
  EXPECT_EQ(s.getTokenSource(), &l.lexer);
  EXPECT_EQ(s.get(1)->getText(), "x");
  EXPECT_THROW(s.get(5), std::out_of_range);
}

TEST(TokenStream, TextsAndTokenLists) {
  Lexed l("a /* c */ b");
  TTokenStream s(l.tokens, &l.lexer);
  EXPECT_EQ(s.getText(antlr4::misc::Interval(static_cast<size_t>(0), static_cast<size_t>(100))), "a/* c */b");
  EXPECT_EQ(s.getText(), "a/* c */b");
  EXPECT_EQ(s.getText(antlr4::misc::Interval(static_cast<size_t>(1), static_cast<size_t>(2))), "/* c */b");
  EXPECT_EQ(s.getText(l.tokens[0].get(), l.tokens[1].get()), "a/* c */");
  EXPECT_EQ(s.getText(nullptr, l.tokens[1].get()), "");
  EXPECT_EQ(Texts(s.Get(0, 10)), "a /* c */ b");
  EXPECT_TRUE(s.GetTokens(3, 1).empty());
  EXPECT_EQ(Texts(s.GetTokens(0, 2, {TavroLexer::NAME})), "a b");
  EXPECT_EQ(s.GetTokens().size(), 4u);
  EXPECT_EQ(Texts(s.GetHiddenTokensToRight(0)), "/* c */");
  // The default-channel token that ends the run counts when its channel is asked for.
  EXPECT_EQ(Texts(s.GetHiddenTokensToRight(0, 0)), "b");
  EXPECT_EQ(Texts(s.GetHiddenTokensToLeft(2)), "/* c */");
  EXPECT_TRUE(s.GetHiddenTokensToLeft(0).empty());
}

TEST(TokenStream, HiddenRunsFromTheStartAreWhole) {
  // The run before x includes the comment at index 0, as the common
  // stream reports it.
  Lexed l("/*1*/ /*2*/ x");
  TTokenStream s(l.tokens, &l.lexer);
  EXPECT_EQ(Texts(s.GetHiddenTokensToLeft(2)), "/*1*/ /*2*/");
  EXPECT_EQ(Texts(s.GetHiddenTokensToLeft(1)), "/*1*/");
}

}  // namespace
