#pragma once
// Parsing Tavro text in tests: the tree as the runtime prints it, a compact
// form with alternative labels, and every syntax error with its position.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/parser/tavro_parse.h"

struct SyntaxErrorRecord {
  size_t line = 0;
  size_t column = 0;
  std::string token;  // the offending token's text, "<EOF>" at the end
  std::string message;
};

// Collects the syntax errors a recogniser reports.
class ErrorCollector : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token* token, size_t line, size_t column, const std::string& message,
                   std::exception_ptr) override;
  std::vector<SyntaxErrorRecord> errors;
};

// Which rule a test parses with: an entry rule, or the expression rule alone.
enum class TestRule { kCompileUnit, kBlock, kTypeEof, kTypeList, kExp };

// A parse that stays alive so its contexts can be inspected.
class LiveParse {
 public:
  explicit LiveParse(std::string_view text, TestRule rule = TestRule::kCompileUnit,
                     antlr4::atn::PredictionMode mode = antlr4::atn::PredictionMode::SLL,
                     size_t maxNesting = kTavroDefaultMaxNesting);

  TavroParsePipeline pipeline;
  ErrorCollector lexerErrors;
  ErrorCollector parserErrors;
  antlr4::ParserRuleContext* tree = nullptr;
  // Whether the rule stopped at the end of the input (the expression rule
  // and block do not require it).
  bool atEnd = false;
};

// The tree as antlr4's toStringTree prints it.
std::string TreeString(LiveParse& parse);

// One line per tree for grouping tables: a rule context as "(Label child ...)"
// with the alternative's label where it has one (EAddSub, Fcall, If) and the
// rule's name otherwise; a context with a single child prints as that child,
// so names and literals stand as their text: "a - b - c" gives
// "(EAddSub (EAddSub a - b) - c)".
std::string CompactTree(antlr4::tree::ParseTree* tree);

// The label of a context's class: "EAddSub", "ClassDef".
std::string ContextLabel(antlr4::tree::ParseTree* tree);

// "line:column at 'token': message" per error, joined by " | ".
std::string ErrorText(const std::vector<SyntaxErrorRecord>& errors);
