// Statement, member and declaration trees, and where their syntax errors are
// reported.
#include <gtest/gtest.h>

#include <string>

#include "tavro/parser/support/parse_fixture.h"

namespace parser_declarations_test {

namespace {

// Parses short texts from a chosen start rule and compares either the whole tree or the place of
// the first syntax error. Tables of cases feed two helpers, one for text that must parse
// completely and one for text that must fail. Statement errors are checked apart from these
// helpers, because each statement is first wrapped in a method body and its column shifted. The
// last tests look at the runtime's own tree text, at positions in text of several lines and at
// what is left of a tree after an error.
struct TreeCase {
  const char* source;
  const char* tree;
};

// The range is half open, and each case gets a parse of its own, so no state carries over between
// rows. The checks do not abort, so one bad row still lets the later ones run.
void ExpectTrees(TestRule rule, const TreeCase* begin, const TreeCase* end) {
  for (const TreeCase* c = begin; c != end; ++c) {
    LiveParse parse(c->source, rule);
    EXPECT_EQ(CompactTree(parse.tree), c->tree) << "source: " << c->source;
    EXPECT_TRUE(parse.parserErrors.errors.empty()) << c->source << ": " << ErrorText(parse.parserErrors.errors);
    // A start rule such as block may stop early without an error, so a matching tree does not show
    // that the whole text was read.
    EXPECT_TRUE(parse.atEnd) << c->source;
  }
}

struct ErrorCase {
  const char* source;
  const char* token;  // the offending token of the first error
  // Lines count from 1 and columns from 0, so an error on the first character is at 1, 0.
  size_t line;
  size_t column;
};

// Only the first error is compared, since recovery may add further ones that depend on where the
// parser resumes.
void ExpectErrors(TestRule rule, const ErrorCase* begin, const ErrorCase* end) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    LiveParse parse(c->source, rule);
    // A failed assertion leaves this helper at once, so the remaining rows of that table go
    // unchecked, while the calling test carries on with its next table.
    ASSERT_FALSE(parse.parserErrors.errors.empty()) << "no error: " << c->source << " -> " << CompactTree(parse.tree);
    const SyntaxErrorRecord& first = parse.parserErrors.errors[0];
    EXPECT_EQ(first.token, c->token) << c->source << ": " << ErrorText(parse.parserErrors.errors);
    EXPECT_EQ(first.line, c->line) << c->source;
    EXPECT_EQ(first.column, c->column) << c->source;
  }
}

TEST(ParserStatements, Trees) {
  // The compact form drops a node that has just one child and prints the child instead. So a lone
  // statement appears without its Block, while break; continue; shows a Block around both, and an
  // empty body still prints as (Block). A bare operand such as x likewise appears without the
  // rules that wrap it.
  const TreeCase cases[] = {
      {"a.b(1);", "(Outerfunctioncall (Fcall (IndexNameOrVar a . b) ( 1 )) ;)"},
      {"x++;", "(Outerfunctioncall x ++ ;)"},
      {"x += 2;", "(Outerfunctioncall x += 2 ;)"},
      {"a[i] >>= 1;", "(Outerfunctioncall (IndexExp a [ i ]) >>= 1 ;)"},
      {"int x = 1, y;", "(Vardef (Variable int (Variableinner_type x = 1) , y) ;)"},
      {"List<int> l;", "(Vardef (Variable (Type List < int >) l) ;)"},
      {"var v = 2;", "(Vardef (Variable var (Variableinner_var v = 2)) ;)"},
      {"return;", "(Return return ;)"},
      {"return x;", "(Return return x ;)"},
      {"break; continue;", "(Block (Break break ;) (Continue continue ;))"},
      {"if a { } else if b { } else if c { } else { }",
       "(If if a { (Block) } (Elseif else if b { (Block) }) (Elseif else if c { (Block) }) else { (Block) })"},
      {"if (a) { }", "(If if (Fexp ( a )) { (Block) })"},
      {"while x { f(); }", "(While while x { (Outerfunctioncall (Fcall f ( )) ;) })"},
      {"do { } while x;", "(Dowhile do { (Block) } while x ;)"},
      {"for (;;) { }", "(For for ( ; ; ) { (Block) })"},
      {"for (var i = 0; i < n; i++) { }",
       "(For for ( (Variable var (Variableinner_var i = 0)) ; (EComp i < n) ; (PostOp i ++) ) { (Block) })"},
      {"for (int i = 0, j = 0; ; i += 1) { }",
       "(For for ( (Variable int (Variableinner_type i = 0) , (Variableinner_type j = 0)) ; ; (Assign i += 1) ) { "
       "(Block) })"},
      {"for (; ; f()) { }", "(For for ( ; ; (Fcall f ( )) ) { (Block) })"},
      {"for x in list { }", "(Foreach for x in list { (Block) })"},
      {"switch v { }", "(Switch switch v { })"},
      {"switch v { case 1, 2: f(); default: g(); }",
       "(Switch switch v { (T_case case (T_case_values 1 , 2) : (Outerfunctioncall (Fcall f ( )) ;)) "
       "(Default_case default : (Outerfunctioncall (Fcall g ( )) ;)) })"},
      {"switch v { case 1, 0x10, 2.5, \"text\", 'c', Color.Red: f(); }",
       "(Switch switch v { (T_case case (T_case_values 1 , 0x10 , 2.5 , (Interpolated_regular_string \" text \") , "
       "'c' , (T_case_value Color . Red)) : (Outerfunctioncall (Fcall f ( )) ;)) })"},
      {"switch v { case \"a${x}\": f(); }",
       "(Switch switch v { (T_case case (Interpolated_regular_string \" a (Interpolated_regular_string_part ${ x) \") "
       ": (Outerfunctioncall (Fcall f ( )) ;)) })"},
      {"static outlet weak Foo f;", "(Vardef (Variable static outlet weak Foo f) ;)"},
      // Inside an expression '=' compares, so a second '=' is the value's.
      {"a = b = c;", "(Outerfunctioncall a = (EComp b = c) ;)"},
      {"", "(Block)"},
  };
  ExpectTrees(TestRule::kBlock, std::begin(cases), std::end(cases));
}

// Stopping before the brace is what lets an enclosing rule match its own closing brace after the
// block.
TEST(ParserStatements, BlockStopsBeforeWhatCannotStartAStatement) {
  LiveParse parse("f(); } g();", TestRule::kBlock);
  EXPECT_TRUE(parse.parserErrors.errors.empty()) << ErrorText(parse.parserErrors.errors);
  EXPECT_EQ(CompactTree(parse.tree), "(Outerfunctioncall (Fcall f ( )) ;)");
  // The lookahead token is the first one left unread, so the brace has been seen but not consumed.
  EXPECT_EQ(parse.pipeline.tokens.LT(1)->getText(), "}");
  // The compact text hides a block with a single child, so the root's child count is checked on
  // the tree itself.
  EXPECT_TRUE(parse.tree->children.size() == 1);
}

// Each statement stands in a method body, so that what block would leave
// unread is an error; columns count from the statement.
TEST(ParserStatements, SyntaxErrors) {
  // Several rows fix limits of the grammar: an increment stands after its operand and only as a
  // statement, a bare block or semicolon is no statement, and a case needs a body before the next
  // one starts. The default branch must come last, so a case after it is the offending token.
  const ErrorCase cases[] = {
      {"++x;", "++", 1, 0},
      {"f(); -x;", "-", 1, 5},
      {"x = 1; { f(); }", "{", 1, 7},
      {"f(); ;", ";", 1, 5},
      {"if a { } else { } else { }", "else", 1, 18},
      {"for (i = 0; i < n; i++) { }", "=", 1, 7},
      {"for (x in list) { }", "in", 1, 7},
      {"do { } while x }", "}", 1, 15},
      {"switch v { default: }", "}", 1, 20},
      {"switch v { case 1: case 2: f(); }", "case", 1, 19},
      {"switch v { default: f(); case 1: g(); }", "case", 1, 25},
      {"switch v { case -1: f(); }", "-", 1, 16},
      {"switch v { case @\"s\": f(); }", "@\"", 1, 16},
      {"break x;", "x", 1, 6},
      {"y = i++;", "++", 1, 5},
      {"int get;", "get", 1, 4},
      {"try { }", "try", 1, 0},
  };
  // Its length is 21, so the ++ of the first row, at column 0 of the statement, is reported at
  // column 21.
  const std::string prefix = "class C { void f() { ";
  for (const ErrorCase& c : cases) {
    LiveParse parse(prefix + c.source + " } }");
    ASSERT_FALSE(parse.parserErrors.errors.empty()) << "no error: " << c.source;
    const SyntaxErrorRecord& first = parse.parserErrors.errors[0];
    EXPECT_EQ(first.token, c.token) << c.source << ": " << ErrorText(parse.parserErrors.errors);
    EXPECT_EQ(first.line, c.line) << c.source;
    // Adding the prefix length works only while the sources hold no line break, because columns
    // start again on each line.
    EXPECT_EQ(first.column, c.column + prefix.size()) << c.source;
  }
}

TEST(ParserDeclarations, Trees) {
  // Text that is empty or holds only comments yields just the end marker, since the compile unit
  // then has one child and is dropped from the print. Enums and classes may alternate, and the
  // tree keeps them in source order.
  const TreeCase cases[] = {
      {"", "<EOF>"},
      {"/* only */ // comments\n", "<EOF>"},
      {"enum E { A, B = 2, C = 0x10 }",
       "(CompileUnit (EnumDef enum E { (Enumlist A , (EnumValue B = 2) , (EnumValue C = 0x10)) }) <EOF>)"},
      {"class A<T, U> : Base, Iface { }",
       "(CompileUnit (ClassDef class A < (Namelist T , U) > : (Namelist Base , Iface) "
       "{ }) <EOF>)"},
      {"class A { }", "(CompileUnit (ClassDef class A { }) <EOF>)"},
      {"interface I { }", "(CompileUnit (InterfaceDef interface I { }) <EOF>)"},
      {"interface I { int f(int a); }",
       "(CompileUnit (InterfaceDef interface I { (Ifunction int f ( (Param int a) ) ;) }) <EOF>)"},
      {"extension string { static int f() { } T g<T>() { } }",
       "(CompileUnit (ExtensionDef extension string { (Function static int f ( (Paramlist) ) { (Block) }) "
       "(Tplfunction T g < T > ( (Paramlist) ) { (Block) }) }) <EOF>)"},
      {"enum E { A } class B { } enum F { X }",
       "(CompileUnit (EnumDef enum E { A }) (ClassDef class B { }) (EnumDef enum F { X }) <EOF>)"},
  };
  ExpectTrees(TestRule::kCompileUnit, std::begin(cases), std::end(cases));
}

TEST(ParserDeclarations, Members) {
  // What follows the name decides the kind of member: a comma, an initializer or a semicolon makes
  // a Variable, an accessor block or an arrow makes a Classfield, and a parameter list with a body
  // makes a Function. The destructor and the static block share the Constructor label and take no
  // parentheses.
  const TreeCase cases[] = {
      {"class A { static outlet int x; }",
       "(CompileUnit (ClassDef class A { (Variable static outlet int x) ; }) <EOF>)"},
      {"class A { weak var w = a, v = b; }",
       "(CompileUnit (ClassDef class A { (Variable weak var (Variableinner_var w = a) , (Variableinner_var v = b)) ; "
       "}) "
       "<EOF>)"},
      {"class A { int a, b = 1, c(2); }",
       "(CompileUnit (ClassDef class A { (Variable int a , (Variableinner_type b = 1) , (Variableinner_type c ( 2 ))) "
       "; }) <EOF>)"},
      {"class A { int p { get; set; } }",
       "(CompileUnit (ClassDef class A { (Classfield int p { get ; set ; }) }) <EOF>)"},
      {"class A { int p { get => 1; } = 2; }",
       "(CompileUnit (ClassDef class A { (Classfield int p { get => 1 ; } = 2 ;) }) <EOF>)"},
      {"class A { int p => 1; }", "(CompileUnit (ClassDef class A { (Classfield int p => 1 ;) }) <EOF>)"},
      {"class A { virtual int p { get { return 1; } set { } } }",
       "(CompileUnit (ClassDef class A { (Classfield virtual int p { get { (Return return 1 ;) } set { (Block) } }) }) "
       "<EOF>)"},
      {"class A { override void f(ref int a, List<int>[] b) { } }",
       "(CompileUnit (ClassDef class A { (Function override void f ( (Paramlist (Param ref int a) , (Param (Type List "
       "< "
       "int > []) b)) ) { (Block) }) }) <EOF>)"},
      // One bare name in the parentheses: a field with a constructor argument.
      {"class A { Foo f(x); }",
       "(CompileUnit (ClassDef class A { (Variable Foo (Variableinner_type f ( x ))) ; }) <EOF>)"},
      {"class A { static T g<T>(T a) { } }",
       "(CompileUnit (ClassDef class A { (Tplfunction static T g < T > ( (Param T a) ) { (Block) }) }) <EOF>)"},
      {"class B { B(int a) : A(a), C(1, 2) { } }",
       "(CompileUnit (ClassDef class B { (Constructor B ( (Param int a) ) : (Subconstructor A ( a )) , "
       "(Subconstructor C ( (Explist 1 , 2) )) { (Block) }) }) <EOF>)"},
      {"class B { ~B { } }", "(CompileUnit (ClassDef class B { (Constructor ~ B { (Block) }) }) <EOF>)"},
      {"class B { static { } }", "(CompileUnit (ClassDef class B { (Constructor static { (Block) }) }) <EOF>)"},
  };
  ExpectTrees(TestRule::kCompileUnit, std::begin(cases), std::end(cases));
}

TEST(ParserDeclarations, TypesAndSignatures) {
  // Two closing angle brackets arrive as separate tokens, so in Map<string, List<int>> the inner
  // list and the outer map each take their own one.
  const TreeCase types[] = {
      {"int", "(TypeEof int <EOF>)"},
      {"int[][]", "(TypeEof (Type int [] []) <EOF>)"},
      {"Map<string, List<int>>", "(TypeEof (Type Map < string , (Type List < int >) >) <EOF>)"},
      {"List<int>[]", "(TypeEof (Type List < int > []) <EOF>)"},
  };
  ExpectTrees(TestRule::kTypeEof, std::begin(types), std::end(types));
  // A signature lists parameter types without names. The dot in front of ctor is a token of its
  // own and is accepted only at the start, as the error rows for this rule show.
  const TreeCase signatures[] = {
      {".ctor(int, string)", "(TypeList . ctor ( int , string ) <EOF>)"},
      {"convert<int, T>(List<T>)", "(TypeList convert < (Typelist int , T) > ( (Type List < T >) ) <EOF>)"},
      {"f()", "(TypeList f ( ) <EOF>)"},
  };
  ExpectTrees(TestRule::kTypeList, std::begin(signatures), std::end(signatures));
}

TEST(ParserDeclarations, SyntaxErrors) {
  // These rows fix the order and the shape of declarations: static comes before outlet, get before
  // set, and base classes are plain names without type arguments. An enum takes no trailing comma,
  // so in enum E { A, } the closing brace at column 12 is the error. A method missing its body is
  // reported at the semicolon, column 17 for int f(); inside class A.
  const ErrorCase cases[] = {
      {"enum E { }", "}", 1, 9},
      {"enum E { A, }", "}", 1, 12},
      {"enum E { A = -1 }", "-", 1, 13},
      {"class A : B<int> { }", "<", 1, 11},
      {"class A : B <T> { }", "<", 1, 12},
      {"interface I : J { }", ":", 1, 12},
      {"extension E { int x; }", ";", 1, 19},
      {"class A { } x = 1;", "x", 1, 12},
      {"class A { outlet static int x; }", "static", 1, 17},
      {"class A { var v; }", ";", 1, 15},
      // Read as a method, which lacks its body.
      {"class A { int f(); }", ";", 1, 17},
      {"class A { int p { set; get; } }", "set", 1, 18},
      {"class A { virtual static int f() { } }", "static", 1, 18},
      {"class A { int f(int a); }", ";", 1, 22},
      {"class A { virtual T g<T>() { } }", "<", 1, 21},
      {"class B { B() : A() { } }", ")", 1, 18},
      {"class B { ~B() { } }", "(", 1, 12},
      {"interface I { int f() { } }", "{", 1, 22},
      {"class A { int get; }", "get", 1, 14},
  };
  ExpectErrors(TestRule::kCompileUnit, std::begin(cases), std::end(cases));

  // The pair [] is one token, so a space between the brackets leaves a lone [ that no type
  // accepts. For List<int the error is at column 4, the opening bracket, and not at the end where
  // the closing one is missing.
  const ErrorCase types[] = {
      {"int x", "x", 1, 4},
      {"int[ ]", "[", 1, 3},
      // Without type arguments that fit, the type ends before '<'.
      {"List<>", "<", 1, 4},
      {"a.b", ".", 1, 1},
      {"List<int", "<", 1, 4},
  };
  ExpectErrors(TestRule::kTypeEof, std::begin(types), std::end(types));

  const ErrorCase signatures[] = {
      {"f(int,)", ")", 1, 6},
      {"a.b(int)", ".", 1, 1},
  };
  ExpectErrors(TestRule::kTypeList, std::begin(signatures), std::end(signatures));
}

// The runtime's own form of a few trees: rule names, not alternative labels.
TEST(ParserDeclarations, RuntimeTreeStrings) {
  // Unlike the compact form, this one keeps each rule with a single child, so the operand a
  // appears as an exp around a functioncallOrIndex. The multiplication is nested in the right
  // operand of the addition, which shows the precedence.
  LiveParse unit("class A { int f() { return a + b * c; } }");
  EXPECT_EQ(TreeString(unit),
            "(compileUnit (classDef class A { (function (type int) f ( paramlist ) { (block (stat return (exp (exp "
            "(functioncallOrIndex a)) (operatorAddSub +) (exp (exp (functioncallOrIndex b)) (operatorMulDivMod *) (exp "
            "(functioncallOrIndex c)))) ;)) }) }) <EOF>)");
  LiveParse empty("");
  EXPECT_EQ(TreeString(empty), "(compileUnit <EOF>)");
  LiveParse block("", TestRule::kBlock);
  // A rule without children prints as its bare name, with no parentheses around it.
  EXPECT_EQ(TreeString(block), "block");
  LiveParse type("Map<K, V[]>", TestRule::kTypeEof);
  EXPECT_EQ(TreeString(type), "(typeEof (type Map < (type K) , (type V (arrs [])) >) <EOF>)");
}

TEST(ParserDeclarations, ErrorsCarryLineAndColumn) {
  // The ++ follows four spaces and a tab on the third line, so the column must start again from 0
  // after each line break.
  LiveParse parse("class A {\n  int f() {\n    \t++x;\n  }\n}");
  ASSERT_FALSE(parse.parserErrors.errors.empty());
  EXPECT_EQ(parse.parserErrors.errors[0].token, "++");
  EXPECT_EQ(parse.parserErrors.errors[0].line, 3u);
  EXPECT_EQ(parse.parserErrors.errors[0].column, 5u);  // characters: the tab counts one
}

// Declarations before a bad one keep their contexts.
TEST(ParserDeclarations, RecoveryKeepsWhatWasParsed) {
  // An ordinary syntax error still returns a tree, so callers have to look at the error list and
  // not at the tree pointer to learn whether the text was valid.
  LiveParse parse("class A { } x = 1; class B { }");
  ASSERT_FALSE(parse.parserErrors.errors.empty());
  // The tree is held through a general context pointer, and the cast also proves that the root is
  // the compile unit.
  auto* unit = dynamic_cast<TavroParser::CompileUnitContext*>(parse.tree);
  ASSERT_NE(unit, nullptr);
  // Asks for at least one class, because whether the class after the error is recovered too is
  // left open. The check must come before the first class is fetched below.
  ASSERT_GE(unit->classDef().size(), 1u);
  EXPECT_EQ(unit->classDef(0)->name->getText(), "A");
}

}  // namespace

}  // namespace parser_declarations_test
