#pragma once
// Lexing Tavro source into a plain token list, for tools and tests that want
// tokens without the parser runtime's types.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How source bytes become characters: UTF-8 (editor text, source files) or
// one character per byte (the node-graph's type texts).
enum class TavroInputMode { kUtf8, kBytes };

// The end-of-input token's type.
constexpr int kTavroEofType = -1;

struct TavroTokenInfo {
  int type = 0;
  size_t channel = 0;
  std::string text;   // UTF-8
  size_t line = 0;    // 1-based
  size_t column = 0;  // 0-based, in characters
  // First and last character, as the character stream counts them.
  size_t start = 0;
  size_t stop = 0;
};

struct TavroLexError {
  size_t line = 0;
  size_t column = 0;
  std::string message;
};

struct TavroTokenList {
  std::vector<TavroTokenInfo> tokens;  // the end-of-input token last
  std::vector<TavroLexError> errors;
};

// Lexes the whole text with a fresh lexer; text that no rule matches is
// reported in errors and dropped, as the lexer does.
TavroTokenList LexTavro(std::string_view text, TavroInputMode mode = TavroInputMode::kUtf8);

// The token type's symbolic name ("NAME", "T22"), "EOF" for the end, empty
// for a number that is no type.
std::string TavroSymbolicName(int type);

// One line of text for a token list, for test tables: each token but the
// last end-of-input one as its symbolic name, "/1" when it is on the hidden
// channel, and its text quoted, joined by single spaces:
//   NAME 'a' T25 '+' BLOCK_CLOSE/1 '}'
// A quote, a backslash or a control character in the text is escaped.
std::string DumpTavroTokens(const TavroTokenList& list);
