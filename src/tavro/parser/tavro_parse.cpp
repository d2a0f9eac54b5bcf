#include "tavro/parser/tavro_parse.h"

#include <string>

#include "Exceptions.h"
#include "tree/ParseTreeListener.h"

namespace {

// Counts the rules the parser has entered and not left. An operator or call
// step of a left-recursive rule reports the operand built so far as left and
// its own context as entered, so a chain stays at one level.
class NestingGuard : public antlr4::tree::ParseTreeListener {
 public:
  explicit NestingGuard(size_t limit) : limit(limit) {}

  void enterEveryRule(antlr4::ParserRuleContext*) override {
    if (++depth > limit) throw antlr4::ParseCancellationException("nesting too deep");
  }
  void exitEveryRule(antlr4::ParserRuleContext*) override {
    if (depth > 0) --depth;
  }
  void visitTerminal(antlr4::tree::TerminalNode*) override {}
  void visitErrorNode(antlr4::tree::ErrorNode*) override {}

 private:
  size_t limit;
  size_t depth = 0;
};

antlr4::ParserRuleContext* RunRule(TavroParser& parser, TavroEntryRule rule) {
  switch (rule) {
    case TavroEntryRule::kCompileUnit:
      return parser.compileUnit();
    case TavroEntryRule::kBlock:
      return parser.block();
    case TavroEntryRule::kTypeEof:
      return parser.typeEof();
    case TavroEntryRule::kTypeList:
      return parser.typeList();
  }
  return nullptr;
}

}  // namespace

antlr4::ParserRuleContext* ParseTavroEntry(TavroParser& parser, TavroEntryRule rule, size_t maxNesting) {
  NestingGuard guard(maxNesting);
  parser.addParseListener(&guard);
  antlr4::ParserRuleContext* tree = nullptr;
  try {
    tree = RunRule(parser, rule);
  } catch (const antlr4::ParseCancellationException&) {
    parser.removeParseListener(&guard);
    parser.notifyErrorListeners(parser.getCurrentToken(),
                                "input nested more than " + std::to_string(maxNesting) + " levels deep", nullptr);
    return nullptr;
  }
  parser.removeParseListener(&guard);
  return tree;
}
