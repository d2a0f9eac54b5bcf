#pragma once
// TTokenStream: the parser's view of a token list that the caller collected
// once (every token of one lexer run, hidden ones included, EOF last, each
// token's index its position). It shows the parser the default channel and
// never fetches from the lexer, so the same tokens serve the parse, the
// error positions and the editor's token walks.
#include <memory>
#include <string>
#include <vector>

#include "Token.h"
#include "TokenSource.h"
#include "TokenStream.h"

// Appends every token of one run of `lexer` up to and with EOF (the
// runtime's getAllTokens leaves EOF out), each token's index set to its
// position. The list grows as the lexer goes, so a lexer error can name the
// index of the token that follows it.
void CollectTokenList(antlr4::TokenSource& lexer, std::vector<std::unique_ptr<antlr4::Token>>& tokens);

class TTokenStream : public antlr4::TokenStream {
 public:
  TTokenStream(const std::vector<std::unique_ptr<antlr4::Token>>& tokenList, antlr4::TokenSource* tokenSource);

  void consume() override;
  size_t LA(ssize_t i) override;
  ssize_t mark() override { return 0; }
  void release(ssize_t) override {}
  size_t index() override { return p; }
  void seek(size_t index) override { p = NextTokenOnChannel(index, 0); }
  size_t size() override { return tokens.size(); }
  std::string getSourceName() const override { return std::string(); }

  antlr4::Token* LT(ssize_t k) override;
  antlr4::Token* get(size_t index) const override;
  antlr4::TokenSource* getTokenSource() const override { return source; }
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string getText() override;
  std::string getText(antlr4::RuleContext* ctx) override;
  std::string getText(antlr4::Token* start, antlr4::Token* stop) override;

  void reset() { seek(0); }
  void fill() {}
  std::vector<antlr4::Token*> Get(size_t start, size_t stop) const;
  antlr4::Token* LB(size_t k) const;
  std::vector<antlr4::Token*> GetTokens(size_t start, size_t stop, const std::vector<size_t>& types = {}) const;
  std::vector<antlr4::Token*> GetTokens() const;
  // channel -1: every channel but the default one.
  std::vector<antlr4::Token*> GetHiddenTokensToRight(size_t index, ssize_t channel = -1) const;
  std::vector<antlr4::Token*> GetHiddenTokensToLeft(size_t index, ssize_t channel = -1) const;

 private:
  size_t NextTokenOnChannel(size_t i, size_t channel) const;
  // -1 when no earlier token is on the channel.
  ssize_t PreviousTokenOnChannel(ssize_t i, size_t channel) const;
  std::vector<antlr4::Token*> FilterForChannel(size_t from, size_t to, ssize_t channel) const;
  bool IsEof(size_t i) const { return tokens[i]->getType() == antlr4::Token::EOF; }

  antlr4::TokenSource* source;
  const std::vector<std::unique_ptr<antlr4::Token>>& tokens;
  size_t p = 0;
};
