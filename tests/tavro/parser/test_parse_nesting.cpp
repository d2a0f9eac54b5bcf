// The nesting guard of the parser's entries: deep text of every kind stops
// with one syntax error instead of overflowing the stack, and the deepest
// text it lets through parses within the stack under AddressSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "tavro/parser/support/parse_fixture.h"

namespace parse_nesting_test {

namespace {

// Builds source text nested to a chosen depth and checks where the parser gives up. A table pairs
// each nesting construct with the rule to start from and a function that makes the text for a
// level count, and one helper parses that text afresh and answers whether the result was clean. A
// bisection over this helper finds the deepest accepted level per construct. Further tests cover
// extreme depth, long flat chains and limits passed by the caller.
struct Shape {
  const char* name;
  TestRule rule;
  // A plain function pointer, so the lambdas in the table must stay without captures.
  std::string (*make)(int levels);
};

std::string Repeat(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

std::string InMethod(const std::string& statement) { return "class A { void f() { " + statement + " } }"; }

// Each repeat has to nest one level deeper, not just lengthen the text: two conditionals give a ?
// a ? 1 : 2 : 2, growing in the middle operand. The space in the repeated minus matters, since --
// would be read as a single token.
const Shape kShapes[] = {
    {"parentheses", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("(", n) + "1" + Repeat(")", n) + ";"); }},
    {"arrays", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("[", n) + "1" + Repeat("]", n) + ";"); }},
    {"tables", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("[k: ", n) + "1" + Repeat("]", n) + ";"); }},
    {"calls", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("f(", n) + "1" + Repeat(")", n) + ";"); }},
    {"blocks", TestRule::kCompileUnit, [](int n) { return InMethod(Repeat("if a { ", n) + Repeat("} ", n)); }},
    {"interpolations", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("\"${", n) + "1" + Repeat("}\"", n) + ";"); }},
    {"prefix operators", TestRule::kCompileUnit, [](int n) { return InMethod("return " + Repeat("- ", n) + "1;"); }},
    {"function literals", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("x => ", n) + "1;"); }},
    {"conditionals", TestRule::kCompileUnit,
     [](int n) { return InMethod("return " + Repeat("a ? ", n) + "1" + Repeat(" : 2", n) + ";"); }},
    {"type arguments", TestRule::kTypeEof, [](int n) { return Repeat("L<", n) + "int" + Repeat("> ", n); }},
    {"type arguments in a signature", TestRule::kTypeList,
     [](int n) { return "f(" + Repeat("L<", n) + "int" + Repeat("> ", n) + ")"; }},
    {"generic member calls", TestRule::kCompileUnit,
     [](int n) { return InMethod("return a.b<" + Repeat("L<", n) + "int" + Repeat(">", n) + ">(x);"); }},
};

// A tree alone proves little, because recovery can return one after an error, so both error lists
// must be empty too.
bool ParsesClean(const Shape& shape, int levels, antlr4::atn::PredictionMode mode) {
  LiveParse parse(shape.make(levels), shape.rule, mode);
  return parse.tree != nullptr && parse.parserErrors.errors.empty() && parse.lexerErrors.errors.empty();
}

TEST(ParseNesting, EveryKindStopsJustBeyondTheSetting) {
  using antlr4::atn::PredictionMode;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // The deepest nesting that parses, found by bisection.
    int good = 1;
    // One level more than the limit, enough to fail even for a shape that nests a single rule per
    // level.
    int bad = static_cast<int>(kTavroDefaultMaxNesting) + 1;
    ASSERT_TRUE(ParsesClean(shape, good, PredictionMode::SLL));
    ASSERT_FALSE(ParsesClean(shape, bad, PredictionMode::SLL));
    // good stays a depth that parses and bad one that fails, so the loop ends with the two
    // adjacent. From 1 and 1001 the first middle is 501, and about ten parses settle a shape.
    while (bad - good > 1) {
      const int mid = (good + bad) / 2;
      (ParsesClean(shape, mid, PredictionMode::SLL) ? good : bad) = mid;
    }
    // Each level nests one to five rules.
    EXPECT_GE(good, static_cast<int>(kTavroDefaultMaxNesting) / 5 - 10);

    // Just below: clean in every prediction mode, within the stack.
    for (PredictionMode mode : {PredictionMode::SLL, PredictionMode::LL, PredictionMode::LL_EXACT_AMBIG_DETECTION}) {
      EXPECT_TRUE(ParsesClean(shape, good, mode)) << static_cast<int>(mode);
    }
    // Just beyond: one error and no tree.
    LiveParse beyond(shape.make(good + 1), shape.rule);
    EXPECT_EQ(beyond.tree, nullptr);
    ASSERT_EQ(beyond.parserErrors.errors.size(), 1u);
    EXPECT_EQ(beyond.parserErrors.errors[0].message, "input nested more than 1000 levels deep");
    // A stopped parse must leave no listener registered on the parser.
    EXPECT_TRUE(beyond.pipeline.parser.getParseListeners().empty());
  }
}

TEST(ParseNesting, FarTooDeepStopsCleanly) {
  LiveParse parse(InMethod("return " + Repeat("(", 30000) + "1" + Repeat(")", 30000) + ";"));
  EXPECT_EQ(parse.tree, nullptr);
  ASSERT_EQ(parse.parserErrors.errors.size(), 1u);
  const SyntaxErrorRecord& error = parse.parserErrors.errors[0];
  EXPECT_EQ(error.token, "(");
  EXPECT_EQ(error.line, 1u);
  // The method prefix takes 21 characters and the return with its space 7, so the first
  // parenthesis is at column 28. A larger column shows that the parser had gone deeper before it
  // stopped.
  EXPECT_GT(error.column, 28u);
}

// Chains are loops: a long one counts as one level.
TEST(ParseNesting, ChainsDoNotCount) {
  std::string sum = "return a";
  std::string call = "x";
  for (int i = 0; i < 20000; ++i) {
    sum += " + a";
    call += ".f(1)";
  }
  for (const std::string& statement : {sum + ";", call + ";"}) {
    // With 20000 links, a limit of 40 would be exceeded at once if each link counted.
    LiveParse parse(InMethod(statement), TestRule::kCompileUnit, antlr4::atn::PredictionMode::SLL, 40);
    EXPECT_NE(parse.tree, nullptr);
    EXPECT_TRUE(parse.parserErrors.errors.empty()) << ErrorText(parse.parserErrors.errors);
  }
}

TEST(ParseNesting, TheSettingIsTheCallers) {
  const std::string text = InMethod("return ((((1))));");
  LiveParse roomy(text, TestRule::kCompileUnit, antlr4::atn::PredictionMode::SLL, 30);
  EXPECT_NE(roomy.tree, nullptr);
  EXPECT_TRUE(roomy.parserErrors.errors.empty());
  // The limit counts rules, not parentheses: four pairs inside a class, method and statement fit
  // under 30 but exceed 12.
  LiveParse tight(text, TestRule::kCompileUnit, antlr4::atn::PredictionMode::SLL, 12);
  EXPECT_EQ(tight.tree, nullptr);
  ASSERT_EQ(tight.parserErrors.errors.size(), 1u);
  EXPECT_EQ(tight.parserErrors.errors[0].message, "input nested more than 12 levels deep");
}

}  // namespace

}  // namespace parse_nesting_test
