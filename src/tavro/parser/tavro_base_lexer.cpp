/*
 * Carries state from token to token that a slash or a brace needs to be read correctly. nextToken
 * records the type of each default-channel token after it is matched, so a CanStartRegex call made
 * during a match sees the token before it. The strict flags form a stack that brace pushes and
 * pops move, with strictCurrent as the answer in force.
 */
#include "tavro/parser/tavro_base_lexer.h"

#include <string>

#include "TavroLexer.h"

TavroBaseLexer::TavroBaseLexer(antlr4::CharStream* input) : antlr4::Lexer(input) {}

TavroBaseLexer::~TavroBaseLexer() = default;

std::unique_ptr<antlr4::Token> TavroBaseLexer::nextToken() {
  std::unique_ptr<antlr4::Token> token = antlr4::Lexer::nextToken();
  // Tokens on other channels leave the record alone, so what lies hidden between an operand and a
  // slash does not change how the slash reads.
  if (token->getChannel() == antlr4::Token::DEFAULT_CHANNEL) {
    tokenSeen = true;
    lastDefaultType = static_cast<uint32_t>(token->getType());
  }
  return token;
}

bool TavroBaseLexer::CanStartRegex() const {
  if (!tokenSeen) return true;
  switch (lastDefaultType) {
    case TavroLexer::T24:  // '--'
    case TavroLexer::T26:  // '++'
    case TavroLexer::T52:  // null
    case TavroLexer::T53:  // false
    case TavroLexer::T54:  // true
    // ']' ends an operand like ')': "a[0] / 2 / 3" divides.
    case TavroLexer::T39:
    case TavroLexer::EXP_CLOSE:
    case TavroLexer::BLOCK_CLOSE:
    case TavroLexer::NAME:
    case TavroLexer::INT:
    case TavroLexer::HEX:
    case TavroLexer::FLOAT:
    case TavroLexer::HEX_FLOAT:
    case TavroLexer::CLOSE_BRACE_INSIDE:
      return false;
    default:
      return true;
  }
}

void TavroBaseLexer::PushBraceScope() {
  // A scope opened inside a strict one is strict whatever the default says.
  strictCurrent = (!strictScopes.empty() && strictScopes.back()) ? true : strictDefault;
  strictScopes.push_back(strictCurrent);
}

void TavroBaseLexer::PopBraceScope() {
  // A closing brace without an opening one falls back to the default, since back() on an empty
  // deque is undefined.
  if (strictScopes.empty()) {
    strictCurrent = strictDefault;
    return;
  }
  strictCurrent = strictScopes.back();
  strictScopes.pop_back();
}

void TavroBaseLexer::CheckUseStrict() {
  if (!tokenSeen && lastDefaultType != TavroLexer::EXP_OPEN) return;
  const std::string text = getText();
  if (text != "\"use strict\"" && text != "'use strict'") return;
  if (!strictScopes.empty()) strictScopes.pop_back();
  strictCurrent = true;
  strictScopes.push_back(true);
}

void TavroBaseLexer::SetStrictDefault(bool strict) {
  strictDefault = strict;
  strictCurrent = strict;
}
