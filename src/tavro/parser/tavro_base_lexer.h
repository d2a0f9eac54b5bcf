#pragma once
// The hand-written base of the generated TavroLexer: the record of the last
// default-channel token that decides where a slash may open a regular
// expression, and the per-brace-scope strict flags.
#include <cstdint>
#include <deque>

#include "Lexer.h"

class TavroBaseLexer : public antlr4::Lexer {
 public:
  explicit TavroBaseLexer(antlr4::CharStream* input);
  ~TavroBaseLexer() override;

  std::unique_ptr<antlr4::Token> nextToken() override;

  // Whether a slash here may start a regular-expression literal: not after
  // a token that ends an operand.
  bool CanStartRegex() const;

  void PushBraceScope();
  void PopBraceScope();
  // Marks the current scope strict when the token being matched is a
  // "use strict" string.
  void CheckUseStrict();
  bool IsStrict() const { return strictCurrent; }
  bool StrictDefault() const { return strictDefault; }
  void SetStrictDefault(bool strict);

  bool TokenSeen() const { return tokenSeen; }
  uint32_t LastDefaultType() const { return lastDefaultType; }

 private:
  std::deque<bool> strictScopes;
  bool tokenSeen = false;
  uint32_t lastDefaultType = 0;
  bool strictDefault = false;
  bool strictCurrent = false;
};
