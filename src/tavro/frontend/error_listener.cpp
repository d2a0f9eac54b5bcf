/*
 * Turns the syntax errors that ANTLR reports into messages in the script author's words. Each
 * error goes through InSourceWords, which swaps grammar token names for plain ones. It is then
 * logged with its source line and a marker under the column, if the log level allows, and added to
 * the error sink with a token index, if there is a sink. The table of line ends is built from the
 * source at the first error and reused for later ones.
 */
#include "tavro/frontend/error_listener.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Token.h"
#include "foundation/log.h"
#include "tavro/compiler/check_context.h"

namespace {

// The tokens that have no single text of their own, as a script author
// would name them; the parser's messages list them by their grammar names.
const std::pair<const char*, const char*> kSourceWords[] = {
    {"NAME", "a name"},
    {"INT", "a number"},
    {"HEX", "a number"},
    {"FLOAT", "a number"},
    {"HEX_FLOAT", "a number"},
    {"REGEX", "a regular expression"},
    {"ONECHAR_STRING", "a character"},
    {"INTERPOLATED_REGULAR_WSTRING_START", "a string"},
    {"INTERPOLATED_VERBATIM_WSTRING_START", "a string"},
    {"INTERPOLATED_REGULAR_STRING_START", "a string"},
    {"INTERPOLATED_VERBATIM_STRING_START", "a string"},
    {"OPEN_BRACE_INSIDE", "'${'"},
    {"SIMPLE_NAME", "'$name'"},
    {"DOUBLE_DOLLAR", "'$$'"},
    {"REGULAR_CHAR_INSIDE", "string text"},
    {"REGULAR_STRING_INSIDE", "string text"},
    {"VERBATIM_INSIDE_STRING", "string text"},
    {"VERBATIM_DOUBLE_QUOTE_INSIDE", "string text"},
    {"DOUBLE_QUOTE_INSIDE", "'\"'"},
    {"CLOSE_BRACE_INSIDE", "'}'"},
    {"DOUBLE_CURLY_CLOSE_INSIDE", "'}}'"},
    {"FORMAT_STRING", "a format"},
    {"<EOF>", "the end of the text"},
};

bool WordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// One item of an expected-token list, outside quotes: its source words.
std::string ItemWords(const std::string& item) {
  // Names must match whole and exactly; ordinary words of the message, such as "expecting", are
  // not in the table and come back unchanged.
  for (const auto& [name, words] : kSourceWords)
    if (item == name) return words;
  return item;
}

}  // namespace

// The parser's message with every grammar token name outside quotes given
// in the source's words, and each expected set without repeats.
std::string InSourceWords(const std::string& msg) {
  // Scans once from left to right, and each branch consumes its whole piece. For example,
  // "expecting {NAME, INT, HEX}" becomes "expecting {a name, a number}".
  std::string out;
  size_t i = 0;
  while (i < msg.size()) {
    const char c = msg[i];
    // Must be tested before the general quote branch, which would copy the quoted end marker as it
    // stands.
    if (c == '\'' && msg.compare(i, 7, "'<EOF>'") == 0) {
      out += ItemWords("<EOF>");
      i += 7;
      continue;
    }
    if (c == '\'') {
      // A quoted token text stays as it is.
      const size_t end = msg.find('\'', i + 1);
      // Without a closing quote, the rest of the message is copied unchanged.
      const size_t stop = end == std::string::npos ? msg.size() : end + 1;
      out.append(msg, i, stop - i);
      i = stop;
      continue;
    }
    if (c == '{') {
      // The items of an expected set, split outside quotes ('}' and ','
      // are token texts too).
      std::vector<std::string> items;
      std::string item;
      bool quoted = false, closed = false;
      size_t j = i + 1;
      for (; j < msg.size(); ++j) {
        const char d = msg[j];
        if (d == '\'') quoted = !quoted;
        if (!quoted && d == '}') {
          closed = true;
          break;
        }
        // A separator is a comma followed by a space; the extra step of j skips that space so the
        // next item starts clean.
        if (!quoted && d == ',' && j + 1 < msg.size() && msg[j + 1] == ' ') {
          items.push_back(item);
          item.clear();
          ++j;
          continue;
        }
        item += d;
      }
      // A set without its closing brace is dropped here: the brace is then copied as a plain
      // character and the scan goes on right after it.
      if (closed) {
        items.push_back(item);
        std::vector<std::string> words;
        for (const std::string& one : items) {
          std::string word = ItemWords(one);
          // Compares the translated words, since different tokens such as INT and HEX share one
          // wording. The first occurrence keeps its place.
          if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        }
        out += "{";
        for (size_t k = 0; k < words.size(); ++k) out += (k > 0 ? ", " : "") + words[k];
        out += "}";
        i = j + 1;
        continue;
      }
    }
    if (c == '<' && msg.compare(i, 5, "<EOF>") == 0) {
      out += ItemWords("<EOF>");
      i += 5;
      continue;
    }
    if (WordChar(c) && (i == 0 || !WordChar(msg[i - 1]))) {
      // Takes the longest run of word characters, so HEX_FLOAT is looked up as one name and not as
      // HEX.
      size_t end = i;
      while (end < msg.size() && WordChar(msg[end])) ++end;
      out += ItemWords(msg.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The sink is not owned and may be null, and nextTokenIndex may be empty; syntaxError tests both
// before use.
ErrorListener::ErrorListener(std::string text, CheckContext* sink, std::function<int32_t()> nextTokenIndex)
    : errorSink(sink), source(std::move(text)), nextIndex(std::move(nextTokenIndex)) {}

void ErrorListener::syntaxError(antlr4::Recognizer*, antlr4::Token* offendingSymbol, size_t line,
                                size_t charPositionInLine, const std::string& parserMsg, std::exception_ptr) {
  const std::string msg = InSourceWords(parserMsg);
  if (lineEnds.empty()) {
    // The text counts up to its first NUL byte.
    const size_t length = std::strlen(source.c_str());
    lineEnds.push_back(-1);
    for (size_t i = 0; i < length; ++i)
      if (source[i] == '\n') lineEnds.push_back(static_cast<int64_t>(i));
    lineEnds.push_back(static_cast<int64_t>(length));
  }
  // Set before the log and sink checks, so an error is noted even when neither of them takes it.
  hasError = true;
  if (line >= 1 && line < lineEnds.size() && LogLevel >= kLogInfo) {
    const int64_t begin = lineEnds[line - 1] + 1;
    const int64_t room = lineEnds[line] - lineEnds[line - 1] - 1;
    std::string text;
    if (begin >= 0 && static_cast<size_t>(begin) <= source.size() && room > 0)
      text = source.substr(static_cast<size_t>(begin), static_cast<size_t>(room));
    size_t column = charPositionInLine;
    // Counts each tab before the error as four columns, one already in the position plus three
    // more.
    for (size_t i = 0; i < charPositionInLine && i < text.size(); ++i)
      if (text[i] == '\t') column += 3;
    // One '#', none when the column is just past the line's end.
    const uint32_t left = static_cast<uint32_t>(lineEnds[line] - lineEnds[line - 1]) - static_cast<uint32_t>(column);
    const std::string caret = std::string(column, ' ') + std::string(left < 1 ? left : 1, '#');
    KES_LOG(kLogInfo, "line %d: %s:\n%s\n%s", static_cast<int32_t>(line), msg.c_str(), text.c_str(), caret.c_str());
  }
  if (errorSink != nullptr) {
    // The offending token's index is preferred. Lexer errors come without a token, so the callback
    // supplies the index; -1 remains when there is no callback either.
    int32_t index = -1;
    if (offendingSymbol != nullptr)
      index = static_cast<int32_t>(offendingSymbol->getTokenIndex());
    else if (nextIndex)
      index = nextIndex();
    errorSink->errors.push_back(CompileError{msg, kCompileWarning, TokenSpan(index, index)});
  }
}
