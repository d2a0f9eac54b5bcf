#pragma once
// ErrorListener: turns the lexer's and the parser's syntax errors into
// records of severity 0 in a check context, and logs each with its line and
// a caret under the column at level 2.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BaseErrorListener.h"

class CheckContext;

// A syntax message of the parser with its grammar token names (NAME,
// OPEN_BRACE_INSIDE, <EOF>) in the words of the source ("a name", "'${'",
// "the end of the text"); quoted token texts stay.
std::string InSourceWords(const std::string& msg);

class ErrorListener : public antlr4::BaseErrorListener {
 public:
  // `nextTokenIndex` gives the index the lexer's next token will get: a
  // lexer error has no token of its own and is recorded there.
  ErrorListener(std::string text, CheckContext* sink, std::function<int32_t()> nextTokenIndex = nullptr);

  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offendingSymbol, size_t line,
                   size_t charPositionInLine, const std::string& msg, std::exception_ptr e) override;

  CheckContext* errorSink;
  bool hasError = false;
  std::string source;
  // -1, the offset of every '\n', the text's length; built at the first error.
  std::vector<int64_t> lineEnds;

 private:
  std::function<int32_t()> nextIndex;
};
