// The parser class: its name tables, the ATN the tool built, the predicate
// dispatch, the shared tables, and the generic parts of its contexts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FailedPredicateException.h"
#include "TavroParserBaseVisitor.h"
#include "atn/PrecedencePredicateTransition.h"
#include "tavro/parser/support/parse_fixture.h"
#include "tree/AbstractParseTreeVisitor.h"

namespace parser_tables_test {

namespace {

TEST(ParserTables, RuleNamesInGrammarOrder) {
  // Empty input is enough, because the names are read from the parser without parsing anything.
  TavroParsePipeline p("");
  const std::vector<std::string> expected = {
      "compileUnit",
      "typeList",
      "typeEof",
      "enumDef",
      "enumlist",
      "enumValue",
      "classDef",
      "interfaceDef",
      "extensionDef",
      "ifunction",
      "variable",
      "variableinner_var",
      "variableinner_type",
      "classfield",
      "setvariable",
      "function",
      "tplfunction",
      "constructor",
      "subconstructor",
      "paramlist",
      "namelist",
      "typelist",
      "param",
      "arrs",
      "type",
      "block",
      "stat",
      "assign",
      "postOp",
      "elseif",
      "t_case",
      "default_case",
      "t_case_values",
      "t_case_value",
      "assigntoken",
      "explist",
      "exp",
      "functioncallOrIndex",
      "functiondef",
      "capturelist",
      "capture",
      "tableconstructor",
      "arrayconstructor",
      "entrylist",
      "entry",
      "fieldlist",
      "field",
      "operatorComparison",
      "operatorAddSub",
      "operatorMulDivMod",
      "operatorShift",
      "operatorUnary",
      "operatorUnaryPostStat",
      "operatorUnaryPost",
      "operatorRange",
      "interpolated_regular_string",
      "interpolated_verbatim_string",
      "interpolated_regular_string_part",
      "interpolated_verbatim_string_part",
      "interpolated_string_expression",
      "t_int",
      "t_double",
  };
  // A name's position is the index of its rule, counted from zero: stat is 26, exp 36,
  // functioncallOrIndex 37, and t_double, the last of 62, is 61. A rule inserted in the middle
  // moves every later index, including the bare numbers used in the tests below.
  EXPECT_EQ(p.parser.getRuleNames(), expected);
  EXPECT_EQ(p.parser.getRuleNames()[26], "stat");
  EXPECT_EQ(TavroParser::RuleStat, 26u);
  EXPECT_EQ(TavroParser::RuleExp, 36u);
  EXPECT_EQ(TavroParser::RuleFunctioncallOrIndex, 37u);
  EXPECT_EQ(TavroParser::RuleT_double, 61u);
  EXPECT_EQ(p.parser.getGrammarFileName(), "TavroParser.g4");
}

TEST(ParserTables, VocabularyIsTheLexers) {
  TavroParsePipeline p("");
  const antlr4::dfa::Vocabulary& parser = p.parser.getVocabulary();
  const antlr4::dfa::Vocabulary& lexer = p.lexer.getVocabulary();
  EXPECT_NE(&parser, &lexer);  // each class keeps its own copy
  // The loop below relies on this bound. Token types run from 0 to 114 inclusive, which makes the
  // 115 entries expected of the token names.
  ASSERT_EQ(parser.getMaxTokenType(), 114u);
  for (size_t type = 0; type <= 114; ++type) {
    EXPECT_EQ(parser.getLiteralName(type), lexer.getLiteralName(type)) << type;
    EXPECT_EQ(parser.getSymbolicName(type), lexer.getSymbolicName(type)) << type;
  }
  EXPECT_EQ(p.parser.getTokenNames(), p.lexer.getTokenNames());
  EXPECT_EQ(p.parser.getTokenNames().size(), 115u);
  EXPECT_EQ(TavroParser::OPEN_BRACE_INSIDE, TavroLexer::OPEN_BRACE_INSIDE);
  EXPECT_EQ(TavroParser::DOUBLE_CURLY_CLOSE_INSIDE, 114);
}

TEST(ParserTables, AtnAsTheToolBuiltIt) {
  TavroParsePipeline p("");
  const antlr4::atn::ATN& atn = p.parser.getATN();
  // 927 states and 8378 values before each interpolation's '${' became
  // part of the grammar; decisions did not change.
  EXPECT_EQ(atn.states.size(), 929u);
  EXPECT_EQ(atn.getNumberOfDecisions(), 95u);
  EXPECT_EQ(atn.ruleToStartState.size(), 62u);
  EXPECT_EQ(atn.maxTokenType, 114u);
  auto* simulator = p.parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  ASSERT_EQ(simulator->decisionToDFA.size(), 95u);
  std::vector<size_t> precedenceDecisions;
  for (size_t i = 0; i < simulator->decisionToDFA.size(); ++i) {
    const antlr4::dfa::DFA& dfa = simulator->decisionToDFA[i];
    // The table is indexed by decision number, so each DFA must sit at its own number and start
    // from the state the ATN records for that decision.
    EXPECT_EQ(dfa.decision, i);
    EXPECT_EQ(dfa.atnStartState, atn.decisionToState[i]);
    // A precedence DFA belongs to the loop of a left-recursive rule. There are two of them,
    // matching the two rules, exp and functioncallOrIndex, whose precedence predicates are
    // collected below.
    if (dfa.isPrecedenceDfa()) precedenceDecisions.push_back(i);
  }
  EXPECT_EQ(precedenceDecisions, (std::vector<size_t>{67, 72}));

  // The precedence predicates the tool put into exp and functioncallOrIndex.
  std::multiset<std::pair<size_t, int>> predicates;
  for (antlr4::atn::ATNState* state : atn.states) {
    for (size_t i = 0; i < state->transitions.size(); ++i) {
      // Other kinds of transition fail the cast and are skipped. A multiset keeps duplicates, so a
      // level that occurred twice in one rule would make the comparison fail. Expected are levels
      // 1 to 15 once each in rule 36 and 7 to 10 once each in rule 37, 19 in all.
      if (auto* t = dynamic_cast<const antlr4::atn::PrecedencePredicateTransition*>(state->transitions[i])) {
        predicates.emplace(state->ruleIndex, t->precedence);
      }
    }
  }
  std::multiset<std::pair<size_t, int>> expected;
  for (int level = 1; level <= 15; ++level) expected.emplace(36, level);
  for (int level = 7; level <= 10; ++level) expected.emplace(37, level);
  EXPECT_EQ(predicates, expected);

  // The parser hands out no serialized ATN: the runtime's default throws a
  // C string.
  try {
    p.parser.getSerializedATN();
    ADD_FAILURE() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "there is no serialized ATN");
  }
}

// For each predicate index, the highest precedence at which it still holds
// is the level it tests.
TEST(ParserTables, PrecedencePredicateDispatch) {
  TavroParsePipeline p("x");
  // Returns the highest of the precedences 0 to 17 at which the predicate holds, or -1 if it holds
  // at none. A predicate for level 12 holds while the current precedence is at most 12, so it is
  // true for 0 to 12, false for 13 to 17, and the result is 12.
  auto levelTested = [&](size_t rule, size_t index) {
    int level = -1;
    for (int precedence = 0; precedence <= 17; ++precedence) {
      TavroParser::ExpContext ctx(nullptr, 0);
      // This pushes the precedence that sempred compares with, and makes ctx the parser's current
      // context.
      p.parser.enterRecursionRule(&ctx, 0, rule, precedence);
      if (p.parser.sempred(&ctx, rule, index)) level = precedence;
      // Pops the precedence again and moves the parser off ctx, a local that is destroyed at the
      // end of this pass. The null parent means ctx is not attached to any tree.
      p.parser.unrollRecursionContexts(nullptr);
    }
    return level;
  };
  // Indices 0 to 11 go down from level 12 to 1, and the last three, 12 to 14, carry the higher
  // levels 15 to 13.
  const int expLevels[] = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15, 14, 13};
  for (size_t i = 0; i < std::size(expLevels); ++i) EXPECT_EQ(levelTested(36, i), expLevels[i]) << i;
  // Predicate indices run on across rules: exp uses 0 to 14, so functioncallOrIndex starts at 15.
  // Index 15 tests level 10 and index 18 tests level 7.
  const int callLevels[] = {10, 9, 8, 7};
  for (size_t i = 0; i < std::size(callLevels); ++i) EXPECT_EQ(levelTested(37, 15 + i), callLevels[i]) << i;
  // No test elsewhere: true at every precedence.
  EXPECT_EQ(levelTested(26, 0), 17);
  EXPECT_EQ(levelTested(36, 20), 17);
  // Index 3 belongs to exp; asked for under rule 37 it tests nothing. The 17 is simply the top of
  // the range tried.
  EXPECT_EQ(levelTested(37, 3), 17);
}

// Prediction that picks an operator the precedence does not admit meets the
// generated predicate check.
class ForcedSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  // The new simulator takes the DFA table and context cache that the real one uses. Those are
  // shared between parsers, not owned by a simulator, so they remain valid after setInterpreter
  // deletes the real one.
  ForcedSimulator(TavroParser& parser, antlr4::atn::ParserATNSimulator& real)
      : ParserATNSimulator(&parser, parser.getATN(), real.decisionToDFA, real.getSharedContextCache()) {}
  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision, antlr4::ParserRuleContext* outer) override {
    // Two answers are forced, one for the loop decision 67 and one for the choice of operator in
    // decision 66. After that, and for all other decisions, the normal prediction runs, so the
    // operand `a` is parsed as usual.
    if (forced < 2 && (decision == 67 || decision == 66)) {
      ++forced;
      return 1;  // take the loop, then EMulDiv
    }
    return ParserATNSimulator::adaptivePredict(input, decision, outer);
  }
  int forced = 0;
};

TEST(ParserTables, FailedPredicateNamesItsLevel) {
  TavroParsePipeline p("a * b");
  ErrorCollector errors;
  p.parser.removeErrorListeners();
  p.parser.addErrorListener(&errors);
  auto* real = p.parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  p.parser.setInterpreter(new ForcedSimulator(p.parser, *real));  // deletes the one it had
  // Starting at precedence 13 puts the level 12 of `*` out of reach. Normal prediction would leave
  // the loop after `a`; the forced one enters it, and the check in the rule fails because 12 is
  // below 13.
  TavroParser::ExpContext* ctx = p.parser.exp(13);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].message, "rule exp failed predicate: precpred(_ctx, 12)?");
  // The context for the operator is created before its predicate is tested, so the failed rule
  // returns an EMulDiv context with the exception stored on it.
  EXPECT_EQ(ContextLabel(ctx), "EMulDiv");
  ASSERT_TRUE(ctx->exception);
  try {
    // The stored exception is an exception_ptr, so it has to be rethrown for its type and
    // predicate text to be seen. An exception of another type would escape the handler and fail
    // the test.
    std::rethrow_exception(ctx->exception);
  } catch (antlr4::FailedPredicateException& e) {
    EXPECT_EQ(e.getPredicate(), "precpred(_ctx, 12)");
  }
}

TEST(ParserTables, ParsersShareTheirTables) {
  TavroParsePipeline first("class A { int x; int f() { return a + b; } }");
  TavroParsePipeline second("class B { }");
  auto* a = first.parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  auto* b = second.parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  // Each parser has its own simulator, but the addresses compared below must be equal: the ATN,
  // the DFAs, the context cache and the rule names exist once for all parsers.
  EXPECT_NE(a, b);
  EXPECT_EQ(&first.parser.getATN(), &second.parser.getATN());
  EXPECT_EQ(&a->decisionToDFA, &b->decisionToDFA);
  EXPECT_EQ(&a->getSharedContextCache(), &b->getSharedContextCache());
  EXPECT_EQ(&first.parser.getRuleNames(), &second.parser.getRuleNames());
  // What one parse learns, the other finds.
  first.parser.removeErrorListeners();
  ASSERT_NE(ParseTavroEntry(first.parser, TavroEntryRule::kCompileUnit), nullptr);
  size_t states = 0;
  // The states are counted through the second parser's simulator, although that parser has not
  // parsed anything.
  for (const antlr4::dfa::DFA& dfa : b->decisionToDFA) states += dfa.states.size();
  EXPECT_GT(states, 0u);
}

TEST(ParserTables, RuleIndicesOfContexts) {
  LiveParse parse("class A { int f() { if a { } switch v { case 1, Color.Red: x = 1; } } }");
  ASSERT_TRUE(parse.parserErrors.errors.empty()) << ErrorText(parse.parserErrors.errors);
  auto* cls = dynamic_cast<TavroParser::CompileUnitContext*>(parse.tree)->classDef(0);
  auto* body = cls->function(0)->block();
  // The context's class is that of the alternative, If, but its index is that of the rule, stat.
  // The index alone therefore does not tell the kinds of statement apart; the label or a cast
  // does.
  EXPECT_EQ(body->stat(0)->getRuleIndex(), 26u);
  EXPECT_EQ(ContextLabel(body->stat(0)), "If");
  auto* sw = dynamic_cast<TavroParser::SwitchContext*>(body->stat(1));
  ASSERT_NE(sw, nullptr);
  // Indexed accessors count from zero, so 1 selects `Color.Red`, the second value of the case.
  auto* value = sw->t_case(0)->t_case_values()->t_case_value(1);
  EXPECT_EQ(value->getRuleIndex(), 33u);
  auto* assignment = dynamic_cast<TavroParser::OuterfunctioncallContext*>(sw->t_case(0)->stat(0));
  ASSERT_NE(assignment, nullptr);
  EXPECT_EQ(assignment->assigntoken()->getRuleIndex(), 34u);
  EXPECT_EQ(assignment->value->getRuleIndex(), 36u);
  EXPECT_EQ(assignment->functioncallOrIndex()->getRuleIndex(), 37u);
  EXPECT_EQ(ContextLabel(assignment->functioncallOrIndex()), "Fvar");
}

// A visitor of the runtime's own kind, not the Tavro one.
class CountingVisitor : public antlr4::tree::AbstractParseTreeVisitor {
 public:
  // Only leaves are recorded, so the list shows the order in which the tree is walked: left to
  // right, as in the input.
  antlrcpp::Any visitTerminal(antlr4::tree::TerminalNode* node) override {
    texts.push_back(node->getText());
    return nullptr;
  }
  std::vector<std::string> texts;
};

TEST(ParserTables, ForeignVisitorVisitsTheChildren) {
  LiveParse parse("a + f(1)", TestRule::kExp);
  ASSERT_EQ(ContextLabel(parse.tree), "EAddSub");
  CountingVisitor visitor;
  // This visitor has no operations for the grammar's classes, so accept falls back to visiting the
  // children at every level down to the tokens.
  parse.tree->accept(&visitor);
  EXPECT_EQ(visitor.texts, (std::vector<std::string>{"a", "+", "f", "(", "1", ")"}));
}

// A Tavro visitor reaches the operation of the alternative's class.
class LabelVisitor : public TavroParserBaseVisitor {
 public:
  // Neither operation goes on to the children, so the result names the node on which accept was
  // called. Both return std::string, the exact type the tests ask for with as.
  antlrcpp::Any visitEAddSub(TavroParser::EAddSubContext*) override { return std::string("EAddSub"); }
  antlrcpp::Any visitFvar(TavroParser::FvarContext*) override { return std::string("Fvar"); }
};

TEST(ParserTables, TavroVisitorReachesTheAlternative) {
  LiveParse parse("a + b", TestRule::kExp);
  LabelVisitor visitor;
  EXPECT_EQ(parse.tree->accept(&visitor).as<std::string>(), "EAddSub");
  auto* sum = dynamic_cast<TavroParser::EAddSubContext*>(parse.tree);
  // The operand `a` is an EFuncCall wrapped around an Fvar. The visitor does not descend from the
  // sum, so the inner context is reached by hand and visited separately.
  auto* operand = dynamic_cast<TavroParser::EFuncCallContext*>(sum->left);
  ASSERT_NE(operand, nullptr);
  EXPECT_EQ(operand->functioncallOrIndex()->accept(&visitor).as<std::string>(), "Fvar");
}

TEST(ParserTables, FailedRuleKeepsItsBaseContext) {
  // No expression starts with `;`, so the rule fails before an alternative is chosen. The context
  // is not replaced by one of an alternative's class and keeps the label of the rule, "Exp".
  LiveParse parse(";", TestRule::kExp);
  ASSERT_EQ(parse.parserErrors.errors.size(), 1u);
  EXPECT_EQ(parse.parserErrors.errors[0].token, ";");
  ASSERT_NE(parse.tree, nullptr);
  EXPECT_EQ(ContextLabel(parse.tree), "Exp");
  EXPECT_TRUE(parse.tree->exception);
  // Visiting it visits its children, whatever the visitor.
  LabelVisitor visitor;
  // LabelVisitor has nothing for the base context, so its children are visited and the result is
  // the empty default.
  EXPECT_TRUE(parse.tree->accept(&visitor).isNull());

  // Only the presence of an error is required here, not its number or text.
  LiveParse statement("a b c d;", TestRule::kBlock);
  ASSERT_FALSE(statement.parserErrors.errors.empty());
}

}  // namespace

}  // namespace parser_tables_test
