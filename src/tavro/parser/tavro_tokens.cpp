/*
 * Runs the ANTLR lexer over a text, copies its tokens into plain structs and renders such a list
 * as one line. LexTavro pulls tokens until end of input while a listener puts lexer errors into
 * the same result. DumpTavroTokens gets its names from TavroSymbolicName, which builds its table
 * once from a lexer over empty input.
 */
#include "tavro/parser/tavro_tokens.h"

#include <cstdio>

#include "TavroLexer.h"
#include "tavro/parser/tavro_char_stream.h"

namespace {

// Writes into the caller's vector by reference, so it must not outlive that list.
class CollectErrors : public antlr4::BaseErrorListener {
 public:
  explicit CollectErrors(std::vector<TavroLexError>& out) : out(out) {}
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t column, const std::string& message,
                   std::exception_ptr) override {
    out.push_back({line, column, message});
  }

 private:
  std::vector<TavroLexError>& out;
};

void AppendQuoted(std::string& out, const std::string& text) {
  out += '\'';
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the control test
    // below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '\'';
}

}  // namespace

TavroTokenList LexTavro(std::string_view text, TavroInputMode mode) {
  TavroTokenList list;
  TavroCharStream stream(text, mode);
  TavroLexer lexer(&stream);
  CollectErrors errors(list.errors);
  // Removes the runtime's default console listener, so errors reach only the list.
  lexer.removeErrorListeners();
  lexer.addErrorListener(&errors);
  for (;;) {
    std::unique_ptr<antlr4::Token> token = lexer.nextToken();
    TavroTokenInfo info;
    info.type = static_cast<int>(token->getType());
    info.channel = token->getChannel();
    info.text = token->getText();
    info.line = token->getLine();
    info.column = token->getCharPositionInLine();
    info.start = token->getStartIndex();
    info.stop = token->getStopIndex();
    list.tokens.push_back(std::move(info));
    // Tested after the push, so the list ends with the end token; info has been moved from by now.
    if (token->getType() == antlr4::Token::EOF) break;
  }
  return list;
}

std::string TavroSymbolicName(int type) {
  if (type == kTavroEofType) return "EOF";
  if (type <= 0 || type > TavroLexer::DOUBLE_CURLY_CLOSE_INSIDE) return {};
  // Indexed directly by type, so entry 0 is kept as a filler.
  static const std::vector<std::string> names = [] {
    TavroCharStream none({}, TavroInputMode::kBytes);
    TavroLexer lexer(&none);
    std::vector<std::string> all;
    for (size_t t = 0; t <= TavroLexer::DOUBLE_CURLY_CLOSE_INSIDE; ++t)
      all.push_back(lexer.getVocabulary().getSymbolicName(t));
    return all;
  }();
  return names[static_cast<size_t>(type)];
}

std::string DumpTavroTokens(const TavroTokenList& list) {
  std::string out;
  for (const TavroTokenInfo& token : list.tokens) {
    if (token.type == kTavroEofType) break;
    if (!out.empty()) out += ' ';
    out += TavroSymbolicName(token.type);
    if (token.channel != 0) {
      out += '/';
      out += std::to_string(token.channel);
    }
    out += ' ';
    AppendQuoted(out, token.text);
  }
  return out;
}
