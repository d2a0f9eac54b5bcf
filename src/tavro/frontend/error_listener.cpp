#include "tavro/frontend/error_listener.h"

#include <cstring>

#include "Token.h"
#include "foundation/log.h"
#include "tavro/compiler/check_context.h"

ErrorListener::ErrorListener(std::string text, CheckContext* sink, std::function<int32_t()> nextTokenIndex)
    : errorSink(sink), source(std::move(text)), nextIndex(std::move(nextTokenIndex)) {}

void ErrorListener::syntaxError(antlr4::Recognizer*, antlr4::Token* offendingSymbol, size_t line,
                                size_t charPositionInLine, const std::string& msg, std::exception_ptr) {
  if (lineEnds.empty()) {
    // The text counts up to its first NUL byte.
    const size_t length = std::strlen(source.c_str());
    lineEnds.push_back(-1);
    for (size_t i = 0; i < length; ++i)
      if (source[i] == '\n') lineEnds.push_back(static_cast<int64_t>(i));
    lineEnds.push_back(static_cast<int64_t>(length));
  }
  hasError = true;
  if (line >= 1 && line < lineEnds.size() && LogLevel >= kLogInfo) {
    const int64_t begin = lineEnds[line - 1] + 1;
    const int64_t room = lineEnds[line] - lineEnds[line - 1] - 1;
    std::string text;
    if (begin >= 0 && static_cast<size_t>(begin) <= source.size() && room > 0)
      text = source.substr(static_cast<size_t>(begin), static_cast<size_t>(room));
    size_t column = charPositionInLine;
    for (size_t i = 0; i < charPositionInLine && i < text.size(); ++i)
      if (text[i] == '\t') column += 3;
    // One '#', none when the column is just past the line's end.
    const uint32_t left = static_cast<uint32_t>(lineEnds[line] - lineEnds[line - 1]) - static_cast<uint32_t>(column);
    const std::string caret = std::string(column, ' ') + std::string(left < 1 ? left : 1, '#');
    KES_LOG(kLogInfo, "line %d: %s:\n%s\n%s", static_cast<int32_t>(line), msg.c_str(), text.c_str(), caret.c_str());
  }
  if (errorSink != nullptr) {
    int32_t index = -1;
    if (offendingSymbol != nullptr)
      index = static_cast<int32_t>(offendingSymbol->getTokenIndex());
    else if (nextIndex)
      index = nextIndex();
    errorSink->errors.push_back(CompileError{msg, kCompileWarning, TokenSpan(index, index)});
  }
}
