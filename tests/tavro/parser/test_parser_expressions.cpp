// Expression trees: grouping and precedence, calls and indexing, function
// literals, constructors, strings and numbers.
#include <gtest/gtest.h>

#include "tavro/parser/support/parse_fixture.h"

namespace parser_expressions_test {

namespace {

// Parses single expressions and compares their compact tree text, or the token at which a wrong
// one breaks off. The expression rule may end before the text does, so success also requires that
// all input was read, and failure may show either as a recorded error or as a leftover token. The
// tables go from operators to calls, function literals, constructors and literals, and a final one
// holds the texts that must be refused.
struct TreeCase {
  const char* source;
  const char* tree;
};

void ExpectTrees(TestRule rule, const TreeCase* begin, const TreeCase* end) {
  for (const TreeCase* c = begin; c != end; ++c) {
    LiveParse parse(c->source, rule);
    EXPECT_EQ(CompactTree(parse.tree), c->tree) << "source: " << c->source;
    EXPECT_TRUE(parse.parserErrors.errors.empty()) << c->source << ": " << ErrorText(parse.parserErrors.errors);
    // The strings in these tables also exercise the lexer, whose errors are kept in a list of
    // their own and would not show in the parser's.
    EXPECT_TRUE(parse.lexerErrors.errors.empty()) << c->source << ": " << ErrorText(parse.lexerErrors.errors);
    // Without this check, a parse that ended after the first operand could pass with the rest of
    // the text unread.
    EXPECT_TRUE(parse.atEnd) << c->source;
  }
}

struct ErrorCase {
  const char* source;
  const char* token;  // where the first error is reported
  size_t line;
  size_t column;
};

// Accepts two outcomes as a failure at the given place, so a row such as 1.foo has only to name
// the dot at column 1, whether the parser reports it or merely stops before it.
void ExpectErrors(TestRule rule, const ErrorCase* begin, const ErrorCase* end) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    LiveParse parse(c->source, rule);
    // An expression that parses but stops short has its error in what follows.
    if (parse.parserErrors.errors.empty() && !parse.atEnd) {
      // The parser has consumed everything up to here, so the next lookahead token is where the
      // expression could not go on.
      const antlr4::Token* next = parse.pipeline.tokens.LT(1);
      EXPECT_EQ(next->getText(), c->token) << c->source;
      EXPECT_EQ(next->getLine(), c->line) << c->source;
      EXPECT_EQ(next->getCharPositionInLine(), c->column) << c->source;
      continue;
    }
    // Once the case above is ruled out, an empty error list can only mean that the whole text
    // parsed, which makes the row wrong.
    ASSERT_FALSE(parse.parserErrors.errors.empty()) << "no error: " << c->source << " -> " << CompactTree(parse.tree);
    const SyntaxErrorRecord& first = parse.parserErrors.errors[0];
    EXPECT_EQ(first.token, c->token) << c->source << ": " << ErrorText(parse.parserErrors.errors);
    EXPECT_EQ(first.line, c->line) << c->source;
    EXPECT_EQ(first.column, c->column) << c->source;
  }
}

TEST(ParserExpressions, GroupingAndPrecedence) {
  // Some groupings differ from C. Conditionals group to the left, so in a ? b : c ? d : e the
  // first one becomes the condition of the second. Comparison binds tighter than &, so a & b == c
  // compares first, and a single = compares too. A range binds looser than a conditional and
  // looser than addition, and a postfix range applies after a prefix minus.
  const TreeCase cases[] = {
      {"a - b - c", "(EAddSub (EAddSub a - b) - c)"},
      {"a ?? b ?? c", "(EOptional (EOptional a ?? b) ?? c)"},
      {"a + b * c", "(EAddSub a + (EMulDiv b * c))"},
      {"a * b % c / d", "(EMulDiv (EMulDiv (EMulDiv a * b) % c) / d)"},
      {"a ? b : c ? d : e", "(ETernary (ETernary a ? b : c) ? d : e)"},
      {"a ? b ? c : d : e", "(ETernary a ? (ETernary b ? c : d) : e)"},
      {"a ... b + c", "(ERange a ... (EAddSub b + c))"},
      {"x ? 1 : 2 ... 3", "(ERange (ETernary x ? 1 : 2) ... 3)"},
      {"a & b == c", "(EBitAnd a & (EComp b == c))"},
      {"a << 1 < b", "(EComp (EBitShift a << 1) < b)"},
      {"a < b < c", "(EComp (EComp a < b) < c)"},
      {"a | b ^ c & d", "(EBitOr a | (EBitXor b ^ (EBitAnd c & d)))"},
      {"a || b && c", "(EOr a || (EAnd b && c))"},
      {"-a...", "(EUnaryPost (EUnary - a) ...)"},
      {"!x is T", "(EIs (EUnary ! x) is T)"},
      {"-x as T", "(EAs (EUnary - x) as T)"},
      {"-a.b[i]", "(EUnary - (IndexExp (IndexNameOrVar a . b) [ i ]))"},
      {"-a * b", "(EMulDiv (EUnary - a) * b)"},
      {"a...-b", "(ERange a ... (EUnary - b))"},
      {"a ..< b", "(ERange a ..< b)"},
      {"..<a", "(EUnary ..< a)"},
      {"x is List<int> items", "(EIs x is (Type List < int >) items)"},
      {"x as Foo", "(EAs x as Foo)"},
      {"x is T && y", "(EAnd (EIs x is T) && y)"},
      {"a >> b", "(EBitShift a (OperatorShift > >) b)"},
      {"a > > b", "(EBitShift a (OperatorShift > >) b)"},
      {"a > b", "(EComp a > b)"},
      {"a = b", "(EComp a = b)"},
      {"a != b", "(EComp a != b)"},
      {"#list + ~m", "(EAddSub (EUnary # list) + (EUnary ~ m))"},
      {"(a + b) * c", "(EMulDiv (Fexp ( (EAddSub a + b) )) * c)"},
      {"null ?? false", "(EOptional null ?? false)"},
      {"ref f(x)", "(ERefFuncCall ref (Fcall f ( x )))"},
      {"ref x", "(ERefFuncCall ref x)"},
      // No unary '+': the range is the postfix one.
      {"a... + 1", "(EAddSub (EUnaryPost a ...) + 1)"},
  };
  // The right shift is put together from two > tokens by the parser, which is why a >> b and a > >
  // b must give the same tree.
  ExpectTrees(TestRule::kExp, std::begin(cases), std::end(cases));
}

TEST(ParserExpressions, CallsMembersAndIndexing) {
  // Type arguments are read only after a member name. So list.convert<int>(f) is a call, while
  // convert<int>(f) becomes two comparisons, with (f) as the last operand. Even after a member,
  // a.b < c stays a comparison unless a closing bracket and a call follow. Calls, members and
  // indexes group to the left, the outermost node being the last one applied.
  const TreeCase cases[] = {
      {"a.b(c)[d].e", "(IndexNameOrVar (IndexExp (Fcall (IndexNameOrVar a . b) ( c )) [ d ]) . e)"},
      {"a?.b.c()", "(Fcall (IndexNameOrVar (EOptChain a ?. b) . c) ( ))"},
      {"f(x)(y)", "(Fcall (Fcall f ( x )) ( y ))"},
      {"f()", "(Fcall f ( ))"},
      {"f(a, b + 1)", "(Fcall f ( (Explist a , (EAddSub b + 1)) ))"},
      {"'c'.code", "(IndexNameOrVar 'c' . code)"},
      {"\"s\".length", "(IndexNameOrVar (Interpolated_regular_string \" s \") . length)"},
      {"/ab/.test(s)", "(Fcall (IndexNameOrVar /ab/ . test) ( s ))"},
      {"(1).foo", "(IndexNameOrVar (Fexp ( 1 )) . foo)"},
      {"list.convert<int>(f)", "(Fcall (IndexNameOrVar list . convert < int >) ( f ))"},
      {"a.b < c", "(EComp (IndexNameOrVar a . b) < c)"},
      {"a.b < c > (d)", "(Fcall (IndexNameOrVar a . b < c >) ( d ))"},
      {"convert<int>(f)", "(EComp (EComp convert < int) > (Fexp ( f )))"},
      {"m.find<List<int>, string>()",
       "(Fcall (IndexNameOrVar m . find < (Typelist (Type List < int >) , string) >) ( ))"},
  };
  ExpectTrees(TestRule::kExp, std::begin(cases), std::end(cases));
}

TEST(ParserExpressions, FunctionLiterals) {
  // A parameter stands either as one bare name or in parentheses with its type, so (a) => a is
  // refused further down. An arrow body reaches as far as it can: x => y => x + y nests the second
  // function in the first, with the sum inside it. A brace at the start of an expression opens a
  // function body, even an empty one.
  const TreeCase cases[] = {
      {"x => x + 1", "(Functiondef x => (EAddSub x + 1))"},
      {"() => 0", "(Functiondef ( (Paramlist) ) => 0)"},
      {"(int a, ref int b) => a + b",
       "(Functiondef ( (Paramlist (Param int a) , (Param ref int b)) ) => (EAddSub a + b))"},
      {"{ return 1; }", "(Functiondef { (Return return 1 ;) })"},
      {"(int a) { return a; }", "(Functiondef ( (Param int a) ) { (Return return a ;) })"},
      {"[weak self] (int a) => a", "(Functiondef [ (Capture weak self) ] ( (Param int a) ) => a)"},
      {"[unowned owner!, count] { return count; }",
       "(Functiondef [ (Capturelist (Capture unowned owner !) , count) ] { (Return return count ;) })"},
      {"x => y => x + y", "(Functiondef x => (Functiondef y => (EAddSub x + y)))"},
      {"[k] x => x", "(Functiondef [ k ] x => x)"},
      {"[k] { return k; }", "(Functiondef [ k ] { (Return return k ;) })"},
      {"{ }", "(Functiondef { (Block) })"},
  };
  ExpectTrees(TestRule::kExp, std::begin(cases), std::end(cases));
}

TEST(ParserExpressions, ConstructorsTablesAndArrays) {
  // The parentheses after the type decide what a brace means: with them it holds assignments to
  // members, without them the members of a new class. In [c ? 1 : 2 : x] the first colon belongs
  // to the conditional and the second parts key from value. Lists keep a trailing comma in the
  // tree, and the empty array is the single token [].
  const TreeCase cases[] = {
      {"new Point(1, 2) { x = 3, y = 4 }",
       "(ENew new Point ( (Explist 1 , 2) ) { (Setvariable x = 3) , (Setvariable y = 4) })"},
      {"new List<int>()", "(ENew new (Type List < int >) ( ))"},
      {"new int[](3)", "(ENew new (Type int []) ( 3 ))"},
      {"new Base { int x; void f() { } }",
       "(ENewClass new Base { (Variable int x) ; (Function void f ( (Paramlist) ) { (Block) }) })"},
      {"[]", "[]"},
      {"[:]", "(Tableconstructor [ : ])"},
      {"[1, 2,]", "(Arrayconstructor [ (Entrylist 1 , 2 ,) ])"},
      {"[\"a\": 1, \"b\": 2,]",
       "(Tableconstructor [ (Fieldlist (Field (Interpolated_regular_string \" a \") : 1) , "
       "(Field (Interpolated_regular_string \" b \") : 2) ,) ])"},
      {"[k: v]", "(Tableconstructor [ (Field k : v) ])"},
      {"[k]", "(Arrayconstructor [ k ])"},
      {"[c ? 1 : 2 : x]", "(Tableconstructor [ (Field (ETernary c ? 1 : 2) : x) ])"},
      {"[[1], []]", "(Arrayconstructor [ (Entrylist (Arrayconstructor [ 1 ]) , []) ])"},
  };
  ExpectTrees(TestRule::kExp, std::begin(cases), std::end(cases));
}

TEST(ParserExpressions, StringsAndNumbers) {
  // Within an interpolation the last | starts the format, so a|b|c is a | b with format c. Format
  // text is kept raw: in v | 0.00 the space before the number belongs to it, and a doubled }} is
  // text, not the end. A short $a stops at the dot, leaving .b as plain text. The closing brace of
  // an interpolation does not appear in the tree.
  const TreeCase cases[] = {
      {"\"a $b c\"", "(Interpolated_regular_string \" a  $b  c \")"},
      {"\"$a.b\"", "(Interpolated_regular_string \" $a .b \")"},
      {"\"$$\"", "(Interpolated_regular_string \" $$ \")"},
      {"\"\\n\"", "(Interpolated_regular_string \" \\n \")"},
      {"L\"w\"", "(Interpolated_regular_string L\" w \")"},
      {"\"${a}${b}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ a) "
       "(Interpolated_regular_string_part ${ b) \")"},
      // Each interpolation is a part of its own.
      {"\"${a}${-b}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ a) "
       "(Interpolated_regular_string_part ${ (EUnary - b)) \")"},
      {"\"${f}${(x)}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ f) "
       "(Interpolated_regular_string_part ${ (Fexp ( x ))) \")"},
      {"\"${x, 8}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ "
       "(Interpolated_string_expression x , 8)) \")"},
      {"\"${v | 0.00}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ "
       "(Interpolated_string_expression v |  0.00)) \")"},
      {"\"${a|b|c}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ "
       "(Interpolated_string_expression (EBitOr a | b) | c)) \")"},
      {"\"${x|}}}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ "
       "(Interpolated_string_expression x | }})) \")"},
      {"@\"say \"\"hi\"\"\"", "(Interpolated_verbatim_string @\" say  \"\" hi \"\" \")"},
      {"@\"${a}${b}\"",
       "(Interpolated_verbatim_string @\" (Interpolated_verbatim_string_part ${ a) "
       "(Interpolated_verbatim_string_part ${ b) \")"},
      {"\"${@\"${y}\"}\"",
       "(Interpolated_regular_string \" (Interpolated_regular_string_part ${ "
       "(Interpolated_verbatim_string @\" (Interpolated_verbatim_string_part ${ y) \")) \")"},
      {"\"\"", "(Interpolated_regular_string \" \")"},
      {"0x1F", "0x1F"},
      {"42", "42"},
      {"1.5", "1.5"},
      {"2e10", "2e10"},
      {"0x1.8p3", "0x1.8p3"},
  };
  ExpectTrees(TestRule::kExp, std::begin(cases), std::end(cases));

  // The compact form prints a number as its bare text, so only the label of the context tells an
  // integer from a real.
  LiveParse number("0x1F", TestRule::kExp);
  EXPECT_EQ(ContextLabel(number.tree), "EInt");
  // The 0x prefix alone does not make an integer: a fraction or exponent turns the literal into a
  // double.
  LiveParse real("0x1.8p3", TestRule::kExp);
  EXPECT_EQ(ContextLabel(real.tree), "EDouble");
}

TEST(ParserExpressions, SyntaxErrorsAtTheirToken) {
  // Columns count every character of the source, quotes included. In the row with an empty format
  // the quote is 0, the ${ starts at 1, x is 3, the bar 4 and the brace 5, so the error lands on
  // the closing quote at 6. The empty interpolation is likewise reported at the quote and not at
  // the brace. The pair -- is one token, so it is not read as two minus signs.
  const ErrorCase cases[] = {
      {"+x", "+", 1, 0},
      {"--x", "--", 1, 0},
      {"a?.[0]", "[", 1, 3},
      {"a?.(x)", "(", 1, 3},
      {"1.foo", ".", 1, 1},
      {"(a, b) => a + b", ",", 1, 2},
      {"(a) => a", "=>", 1, 4},
      {"new Base { }", "}", 1, 11},
      {"[ ]", "]", 1, 2},
      {"[,]", ",", 1, 1},
      {"[1,,2]", ",", 1, 3},
      // A '|' that starts a format needs format text.
      {"\"${x|}\"", "\"", 1, 6},
      // An interpolation needs an expression.
      {"\"${}\"", "\"", 1, 4},
  };
  ExpectErrors(TestRule::kExp, std::begin(cases), std::end(cases));
}

}  // namespace

}  // namespace parser_expressions_test
