/*
 * Runs a test's text through the Tavro lexer and parser and turns the results into strings to
 * compare. A LiveParse hangs one collector on the lexer and another on the parser, then parses
 * inside its constructor, so the tree and both error lists are ready when it returns. The tree's
 * contexts belong to the parser inside that object, which therefore has to outlive any use of
 * them.
 */
#include "tavro/parser/support/parse_fixture.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "tree/TerminalNode.h"

void ErrorCollector::syntaxError(antlr4::Recognizer*, antlr4::Token* token, size_t line, size_t column,
                                 const std::string& message, std::exception_ptr) {
  // The runtime's lexer reports its errors with a null token; the recorded text then stays empty
  // and ErrorText prints at ''.
  std::string text;
  if (token != nullptr) text = token->getType() == antlr4::Token::EOF ? "<EOF>" : token->getText();
  errors.push_back({line, column, text, message});
}

LiveParse::LiveParse(std::string_view text, TestRule rule, antlr4::atn::PredictionMode mode, size_t maxNesting)
    : pipeline(text) {
  pipeline.lexer.removeErrorListeners();
  pipeline.lexer.addErrorListener(&lexerErrors);
  pipeline.parser.removeErrorListeners();
  pipeline.parser.addErrorListener(&parserErrors);
  pipeline.parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(mode);
  switch (rule) {
    case TestRule::kCompileUnit:
      tree = ParseTavroEntry(pipeline.parser, TavroEntryRule::kCompileUnit, maxNesting);
      break;
    case TestRule::kBlock:
      tree = ParseTavroEntry(pipeline.parser, TavroEntryRule::kBlock, maxNesting);
      break;
    case TestRule::kTypeEof:
      tree = ParseTavroEntry(pipeline.parser, TavroEntryRule::kTypeEof, maxNesting);
      break;
    case TestRule::kTypeList:
      tree = ParseTavroEntry(pipeline.parser, TavroEntryRule::kTypeList, maxNesting);
      break;
    case TestRule::kExp:
      // Called on the parser directly, so maxNesting has no effect for this rule.
      tree = pipeline.parser.exp();
      break;
  }
  atEnd = pipeline.tokens.LA(1) == antlr4::Token::EOF;
}

std::string TreeString(LiveParse& parse) {
  return parse.tree == nullptr ? "<none>" : parse.tree->toStringTree(&parse.pipeline.parser);
}

std::string ContextLabel(antlr4::tree::ParseTree* tree) {
  int status = 0;
  // The demangler allocates the name and returns null on failure. The label is a copy, so the
  // buffer can be freed either way.
  char* name = abi::__cxa_demangle(typeid(*tree).name(), nullptr, nullptr, &status);
  std::string label = status == 0 ? name : typeid(*tree).name();
  std::free(name);
  const std::string prefix = "TavroParser::";
  const std::string suffix = "Context";
  if (label.rfind(prefix, 0) == 0) label.erase(0, prefix.size());
  // The strict comparison keeps a label that is just "Context" from becoming empty.
  if (label.size() > suffix.size() && label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0) {
    label.erase(label.size() - suffix.size());
  }
  return label;
}

std::string CompactTree(antlr4::tree::ParseTree* tree) {
  if (auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(tree)) {
    return terminal->getSymbol()->getType() == antlr4::Token::EOF ? "<EOF>" : terminal->getText();
  }
  // Chains collapse recursively down to a leaf or to a context with several children; a context
  // without children prints as "(Label)".
  if (tree->children.size() == 1) return CompactTree(tree->children[0]);
  std::string out = "(" + ContextLabel(tree);
  for (antlr4::tree::ParseTree* child : tree->children) out += " " + CompactTree(child);
  return out + ")";
}

std::string ErrorText(const std::vector<SyntaxErrorRecord>& errors) {
  std::string out;
  for (const SyntaxErrorRecord& e : errors) {
    if (!out.empty()) out += " | ";
    out += std::to_string(e.line) + ":" + std::to_string(e.column) + " at '" + e.token + "': " + e.message;
  }
  return out;
}
