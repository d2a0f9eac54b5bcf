// The tree creator's visits as dump tables: source text in, the syntax tree
// with every field the visits fill out.
#include <gtest/gtest.h>

#include <string>

#include "tavro/frontend/frontend_fixture.h"

namespace {

// Builds trees from short source texts and compares them, written out as compact strings, with the
// expected text. Most tests are tables of Case rows run through the fixture's Expression,
// Statements and Declarations helpers; the others call the build entries and look into the nodes
// themselves. In a dump, "_" stands for a part that is absent. Node pointers taken from a tree are
// valid only until the block is deleted or DeleteCompileResult runs, so that step comes last.
struct Case {
  const char* source;
  const char* dump;
};

class TreeDumps : public FrontendTest {};

TEST_F(TreeDumps, Expressions) {
  // Operators dump as calls on the left operand, so the nesting shows precedence and grouping: a +
  // b * c gives a.Add(b.Mul(c)), and a - b - c gives a.Sub(b).Sub(c). Mind the names: '<' is Le
  // and '<=' is Leq. The digit after range tells "..." (0), "..<" (1) and "..>" (2) apart. ref
  // gives "&" on a member and "&&" on a plain name, and leaves no mark on a call. A weak or
  // unowned capture dumps with "!" even where the source has none, and an untyped lambda parameter
  // has type void.
  const Case cases[] = {
      {"a + b * c", "a.Add(b.Mul(c))"},
      {"a - b - c", "a.Sub(b).Sub(c)"},
      {"a < b", "a.Le(b)"},
      {"a > b", "a.Ge(b)"},
      {"a <= b", "a.Leq(b)"},
      {"a >= b", "a.Geq(b)"},
      {"a == b", "a.Eq(b)"},
      {"a != b", "a.Neq(b)"},
      {"a >> b", "a.Shr(b)"},
      {"a << b", "a.Shl(b)"},
      {"a % b / c", "a.Mod(b).Div(c)"},
      {"a & b | c ^ d", "a.Band(b).Bor(c.Xor(d))"},
      {"a && b || c", "a.And(b).Or(c)"},
      {"a ?? b", "(a ?? b)"},
      {"-x", "x.Neg()"},
      {"-1", "1.Neg()"},
      {"#list", "list.Len()"},
      {"~m", "m.Bnot()"},
      {"!ok", "ok.Not()"},
      {"1...10", "(1 range0 10)"},
      {"0..<n", "(0 range1 n)"},
      {"a..>b", "(a range2 b)"},
      {"...n", "(_ range0 n)"},
      {"n...", "(n range0 _)"},
      {"c ? x : y", "(c ? x : y)"},
      {"x is List<int> items", "(x is List<int> items)"},
      {"x as Foo", "(x as Foo)"},
      {"new Point(1, 2)", "new Point(1, 2)"},
      {"new Point() { x = 1, y = 2 }", "new Point(){x=1}{y=2}"},
      {"ref a.b", "&a.b"},
      {"ref x", "&&x"},
      {"ref f(x)", "f(x)"},
      {"a.b<int>(c)", "a.b<int>(c)"},
      {"a[i]", "a[i]"},
      {"a?.b", "a?.b"},
      {"(a + b).c", "a.Add(b).c"},
      {"x => x * 2", "fn(void x) return x.Mul(2)"},
      {"(int a) => a + 1", "fn(int a) return a.Add(1)"},
      {"{ return 1; }", "fn() {return 1}"},
      {"[weak self, unowned owner, count!] { }", "fn[weak self!, unowned owner!, count!]() {}"},
      {"[count] () => count", "fn[count]() return count"},
      {"[1, 2, 3]", "[1, 2, 3]"},
      {"[]", "[]"},
      {"[\"a\": 1, \"b\": 2]", "[\"a\", \"b\" : 1, 2]"},
      {"[:]", "[ : ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expression(c.source), c.dump) << c.source;
}

TEST_F(TreeDumps, AnonymousClasses) {
  // Both classes stand in one snippet, so they exist at the same time and their names can be
  // compared.
  BlockNode* block = BuildSnippetTree(
      "var a = new Base { int n = 1; int Get() { return n; } static int Make() { return 2; } };"
      "var b = new Base { int m; };",
      ctx);
  ASSERT_NE(block, nullptr) << Messages();
  ASSERT_EQ(block->statements.size(), 2u);
  // Fetches the class behind the i-th variable. The casts are unchecked, so the snippet must hold
  // nothing but variable definitions initialised with new.
  auto classOf = [&](size_t i) {
    auto* def = static_cast<VarDefNode*>(block->statements[i]);
    EXPECT_EQ(def->initializer->kind, kNewClassNode);
    return static_cast<NewClassNode*>(def->initializer)->classDef;
  };
  ClassDef* a = classOf(0);
  ClassDef* b = classOf(1);
  // The names come from the addresses of the ClassDef objects, which differ as long as both are
  // alive.
  EXPECT_NE(a->name, b->name);
  for (ClassDef* c : {a, b}) {
    // Room for "Class", 16 hex digits and the closing zero, 22 characters in all.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Class%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)));
    EXPECT_EQ(c->name, expected);
    EXPECT_EQ(c->baseNames, std::vector<std::string>{"Base"});
  }
  // Variables first; a non-static method's receiver is the class itself.
  EXPECT_EQ(tavro_dump::List(a->fields), "int n = 1");
  ASSERT_EQ(a->functions.size(), 2u);
  // The receiver's type is the generated class name, not Base.
  EXPECT_EQ(tavro_dump::List(a->functions[0]->params), a->name + " this");
  // Make is static and so gets no receiver.
  EXPECT_TRUE(a->functions[1]->params.empty());
  // a and b point into this tree, so it is released after the last check.
  delete block;
}

TEST_F(TreeDumps, Literals) {
  // Integers wrap instead of failing: 4294967295 becomes -1 in 32 bits, and 18446744073709551616L
  // becomes 0L in 64. A digit escape is read as decimal, so '\65' is 65. For U+1F600 the first
  // unit is 0xD800 + (0xF600 >> 10) = 0xD83D, or 55357. A continued line keeps its line end, with
  // CR LF reduced to LF. An interpolated string dumps its leading text first, empty if it opens
  // with a hole, then its parts. The ", 8" of a hole does not show in the dump, while a format
  // after '|' does.
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"42", "42"},
      {"0x1F", "31"},
      {"0XfF", "255"},
      {"42L", "42L"},
      {"18446744073709551615L", "-1L"},
      {"18446744073709551616L", "0L"},
      {"4294967295", "-1"},
      {"4294967296", "0"},
      {"2147483648", "-2147483648"},
      {"1.5", "1.500000f"},
      {"1.5d", "1.500000d"},
      {"2e3", "2000.000000f"},
      {"0x1.8p1", "3.000000f"},
      {"'a'", "c97"},
      {"'\\t'", "c9"},
      {"'\\''", "c39"},
      {"'\\x41'", "c65"},
      {"'\\65'", "c65"},
      {"'\\u{263A}'", "c9786"},
      // The first UTF-16 unit of U+1F600, as the literal character gives.
      {"'\\u{1F600}'", "c55357"},
      {"'\xF0\x9F\x98\x80'", "c55357"},
      {"'\xC3\xA9'", "c233"},
      {"'\\200'", "c0"},
      {"'\\z'", "c122"},
      {"\"abc\"", "\"abc\""},
      {"L\"abc\"", "L\"abc\""},
      {"@L\"abc\"", "L\"abc\""},
      {"\"a\\nb\"", "\"a\nb\""},
      {"\"\\x41\\u{42}\"", "\"AB\""},
      {"\"\\u{0}\"", "\"\""},
      {"\"\\u{1F600}\"", "\"\xF0\x9F\x98\x80\""},
      {"\"line\\\ncontinued\"", "\"line\ncontinued\""},
      {"\"line\\\r\ncontinued\"", "\"line\ncontinued\""},
      {"@\"C:\\dir\\\"\"x\"", "\"C:\\dir\\\"x\""},
      {"\"$$\"", "\"$\""},
      {"@\"$$\"", "\"$\""},
      {"\"n = $n\"", "\"n = \"+{n}"},
      {"\"Hello $name!\"", "\"Hello \"+{name}+{\"!\"}"},
      {"\"${a}${b}\"", "\"\"+{a}+{b}"},
      {"\"${v | 0.00}\"", "\"\"+{v| 0.00}"},
      {"\"${x, 8}\"", "\"\"+{x}"},
      {"\"<${a + 1}>\"", "\"<\"+{a.Add(1)}+{\">\"}"},
      {"/ab+c/i", "new Regex(\"ab+c\", \"i\")"},
      {"/a\\/b/", "new Regex(\"a\\/b\", \"\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expression(c.source), c.dump) << c.source;
  // "\0" is one zero byte.
  BlockNode* block = BuildSnippetTree("return \"\\0\";", ctx);
  ASSERT_NE(block, nullptr);
  // The casts rely on the snippet being a single return of a string without holes.
  auto* text = static_cast<StringNode*>(static_cast<ReturnNode*>(block->statements[0])->value);
  // Built by count, because a std::string made from the literal "\0" would be empty.
  EXPECT_EQ(text->text, std::string(1, '\0'));
  delete block;
}

TEST_F(TreeDumps, Statements) {
  // One declaration with two names gives two let statements, and constructor arguments after a
  // name become a new expression. Plain assignment keeps its own form, while compound assignments
  // and ++ or -- turn into calls such as SubAssign and Inc. In the for dumps the three parts are
  // start, condition and step, with an empty start leaving nothing and the others "_". The body of
  // a case is put in a block of its own. A string label keeps only its literal text: "x${y}z"
  // becomes "xz", and the L prefix is lost.
  const Case cases[] = {
      {"", "{}"},
      {"x; f(y);", "{x; f(y)}"},
      // Not merged across the ';': the checks report the bare f.
      {"f; (y);", "{f; y}"},
      {"a.b; (y).z;", "{a.b; y.z}"},
      {"f(); (y);", "{f(); y}"},
      {"int a, b = 2;", "{let int a; let int b = 2}"},
      {"var x = 1, y = 2;", "{let var x = 1; let var y = 2}"},
      {"int x(1, 2);", "{let int x = new int(1, 2)}"},
      {"weak Foo f;", "{let weak Foo f}"},
      {"unowned var g = h;", "{let unowned var g = h}"},
      {"a = b;", "{(a = b)}"},
      {"a -= b;", "{a.SubAssign(b)}"},
      {"a <<= b; a >>= b; a %= b;", "{a.ShlAssign(b); a.ShrAssign(b); a.ModAssign(b)}"},
      {"a &= b; a |= b; a ^= b;", "{a.BandAssign(b); a.BorAssign(b); a.XorAssign(b)}"},
      {"a += b; a /= b; a *= b;", "{a.AddAssign(b); a.DivAssign(b); a.MulAssign(b)}"},
      {"i++; i--;", "{i.Inc(); i.Dec()}"},
      {"return;", "{return _}"},
      {"while c { g(); }", "{while c {g()}}"},
      {"do { g(); } while c;", "{do c {g()}}"},
      {"while true { break; continue; }", "{while true {break; continue}}"},
      {"if a { }", "{if a {}}"},
      // The chained branch stands in a block of its own.
      {"if a { } else if b { } else if c { } else { x(); }", "{if a {} else {if b {} else {if c {} else {x()}}}}"},
      {"for (;;) { }", "{for (; _; _) {}}"},
      {"for (var i = 0; i < n; i++) { }", "{for (let var i = 0; i.Le(n); i.Inc()) {}}"},
      {"for (int i = 0; i < n; i += 2) { }", "{for (let int i = 0; i.Le(n); i.AddAssign(2)) {}}"},
      {"for (; ; f()) { }", "{for (; _; f()) {}}"},
      {"for x in list { }", "{for x in list {}}"},
      {"switch v { case 1, 2: f(); default: g(); }", "{switch v case 1, 2: {f()} default: {g()}}"},
      {"switch v { case 'a': f(); f(); }", "{switch v case c97: {f(); f()}}"},
      {"switch v { }", "{switch v}"},
      {"switch v { case '\\n', '\xC3\xA9': f(); }", "{switch v case c10, c233: {f()}}"},
      {"switch v { case Color.Red: f(); }", "{switch v case Color.Red: {f()}}"},
      {"switch v { case \"a$$b\", \"x${y}z\", L\"w\": f(); }", "{switch v case \"a$b\", \"xz\", \"w\": {f()}}"},
      {"switch v { case 1.5: f(); case 0x10: g(); }", "{switch v case 1.500000f: {f()} case 16: {g()}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Statements(c.source), c.dump) << c.source;
}

// Colouring builds trees after syntax errors: missing parts are missing
// from the tree, nothing stops the build.
TEST_F(TreeDumps, TreesAfterRecovery) {
  // What is missing depends on the statement: the cut-off while has no body at all ("_"), but the
  // cut-off else-if still gets an empty block.
  const Case cases[] = {
      {"class C { void f() { while c", "while c _"},
      {"class C { void f() { if a { } else if b", "if a {} else {if b {}}"},
      // Recovery drops the stray ";" and takes g() as the value.
      {"class C { void f() { x = ; g(); } }", "(x = g())"},
      {"class C { void f() { return 1 +; } }", "return 1.Add(_)"},
  };
  for (const Case& c : cases) {
    // ctx belongs to the fixture and outlives a row; without this, errors from the row before
    // would satisfy the check below.
    ctx.errors.clear();
    CompileResult result;
    ASSERT_TRUE(BuildColouringTrees(c.source, ctx, result)) << c.source;
    EXPECT_FALSE(ctx.errors.empty()) << c.source;
    ASSERT_EQ(result.classes.size(), 1u) << c.source;
    ASSERT_EQ(result.classes[0]->functions.size(), 1u) << c.source;
    BlockNode* body = result.classes[0]->functions[0]->body;
    EXPECT_EQ(tavro_dump::List(body->statements, "; "), c.dump) << c.source;
    // Only the chained row has the shape that the casts below expect.
    if (std::string(c.source).find("else if") != std::string::npos) {
      auto* branch = static_cast<BranchNode*>(body->statements[0]);
      // The else branch is a block around the next if, so the chained branch is that block's first
      // statement.
      auto* chained = static_cast<BranchNode*>(branch->elseBlock->statements[0]);
      EXPECT_EQ(chained->thenBlock->span, TokenSpan());  // made up: no source
    }
    DeleteCompileResult(result);
  }
}

TEST_F(TreeDumps, TypesAndParameters) {
  // Names are case-sensitive: int is the built-in type, while Int and foo are kept as written.
  const Case cases[] = {
      {"class C { int a; }", "int"},
      {"class C { Foo a; }", "Foo"},
      {"class C { foo a; }", "foo"},
      {"class C { Int a; }", "Int"},
      {"class C { Map<string,Foo[]> a; }", "Map<string,Foo[]>"},
      {"class C { Class<Foo> a; }", "Class<Foo>"},
      {"class C { Class<Foo>[] a; }", "Class<Foo>[]"},
      {"class C { Class a; }", "Class"},
      {"class C { Class<A,B> a; }", "Class<A,B>"},
      {"class C { Foo<int>[][] a; }", "Foo<int>[][]"},
  };
  for (const Case& c : cases) {
    CompileResult result;
    ASSERT_TRUE(BuildProjectTrees(c.source, ctx, result)) << c.source;
    // Points into the tree in result, so it is used before the release below.
    const bpType* t = result.classes[0]->fields[0]->type;
    EXPECT_EQ(t->ToString(), c.dump) << c.source;
    DeleteCompileResult(result);
  }
  // Kinds and names as the table has them.
  CompileResult result;
  ASSERT_TRUE(
      BuildProjectTrees("class C { int a; Foo b; Class<Foo> c; Class<A,B> d; Map<string,Foo[]> e; }", ctx, result));
  const auto& f = result.classes[0]->fields;
  EXPECT_EQ(f[0]->type->kind, TypeKind::Int);
  // A built-in type is told by its kind alone and has an empty name.
  EXPECT_EQ(f[0]->type->name, "");
  EXPECT_EQ(f[1]->type->kind, TypeKind::Class);
  // Class with exactly one argument is a kind of its own: the argument moves into name and args
  // stays empty. With two arguments, as in field d, it is an ordinary class named "Class".
  EXPECT_EQ(f[2]->type->kind, TypeKind::Type);
  EXPECT_EQ(f[2]->type->name, "Foo");
  EXPECT_TRUE(f[2]->type->args.empty());
  EXPECT_EQ(f[3]->type->kind, TypeKind::Class);
  EXPECT_EQ(f[3]->type->name, "Class");
  ASSERT_EQ(f[4]->type->kind, TypeKind::Map);
  ASSERT_EQ(f[4]->type->args.size(), 2u);
  // An array holds its element type as its first argument, so Foo[] is Array with args[0] of kind
  // Class.
  EXPECT_EQ(f[4]->type->args[1].kind, TypeKind::Array);
  EXPECT_EQ(f[4]->type->args[1].args[0].kind, TypeKind::Class);
  DeleteCompileResult(result);

  // Parameters: a ref type, the span of the name token alone.
  ASSERT_TRUE(BuildProjectTrees("class C { void f(ref int x, Foo y) {} void g() {} }", ctx, result));
  FunctionDef* fn = result.classes[0]->functions[0];
  // The source names two parameters; the receiver is put in front of them as the first.
  ASSERT_EQ(fn->params.size(), 3u);
  EXPECT_EQ(tavro_dump::List(fn->params), "C this, ref int x, Foo y");
  // The span leaves out "ref int", so it begins and ends at the token x.
  EXPECT_EQ(fn->params[1]->span.firstToken, fn->params[1]->span.lastToken);
  // The receiver is written nowhere in the source, so its span stays at the default.
  EXPECT_EQ(fn->params[0]->span, TokenSpan());
  EXPECT_EQ(result.classes[0]->functions[1]->params.size(), 1u);  // "this" only
  DeleteCompileResult(result);
}

TEST_F(TreeDumps, TypeAtTokenHoldsEveryNameOfAType) {
  CompileResult result;
  ASSERT_TRUE(BuildProjectTrees("class C { List<int> a; Foo<int>[][] b; }", ctx, result));
  // Tokens: class C { List < int > a ; Foo < int > [] [] b ; } EOF, with
  // the white space skipped.
  std::vector<std::string> entries;
  for (int32_t i = 0; i < 20; ++i)
    if (const bpType* t = TypeAtToken().Find(i)) entries.push_back(std::to_string(i) + ":" + t->ToString());
  // An entry sits at the first token of a type and holds the type in full, array brackets
  // included: Foo<int>[][] is at 9. Arguments have entries of their own, hence int at 5 and 11.
  EXPECT_EQ(entries, (std::vector<std::string>{"3:List<int>", "5:int", "9:Foo<int>[][]", "11:int"}));
  DeleteCompileResult(result);
  // A project compile empties the table first.
  ASSERT_TRUE(BuildProjectTrees("class D { }", ctx, result));
  // D names no types, so a count above zero could only be left over from the compile of C.
  EXPECT_EQ(TypeAtToken().Count(), 0u);
  DeleteCompileResult(result);
}

TEST_F(TreeDumps, TypeAndSignatureTexts) {
  // In the last row the open argument list is dropped and the name before it survives.
  const Case types[] = {
      {"int", "int"},
      {"Map<string,int>", "Map<string,int>"},
      {"Class<Foo>[]", "Class<Foo>[]"},
      {"Foo<", "Foo"},
  };
  for (const Case& c : types) EXPECT_EQ(BuildTypeText(c.source, ctx).ToString(), c.dump) << c.source;
  // A signature comes back as a function-pointer type: the method name in name, the parameter
  // types in args. The leading dot is not part of the name.
  bpType sig = BuildSignatureText(".Move(float)");
  EXPECT_EQ(sig.kind, TypeKind::FuncPtr);
  EXPECT_EQ(sig.name, "Move");
  EXPECT_EQ(tavro_dump::Types(sig.args), "float");
  sig = BuildSignatureText("Move()");
  EXPECT_EQ(sig.name, "Move");
  EXPECT_TRUE(sig.args.empty());
  sig = BuildSignatureText("Select<int,string>(int[])");
  // Type arguments stay in the name as text; only what stands in the parentheses goes to args.
  EXPECT_EQ(sig.name, "Select<int,string>");
  EXPECT_EQ(tavro_dump::Types(sig.args), "int[]");
  // A type text lost to error recovery still yields a record.
  ctx.errors.clear();
  const bpType lost = BuildTypeText("<>", ctx);
  // Recovery stands a conjured name token in for the missing one.
  EXPECT_EQ(lost.ToString(), "<missing NAME>");
  // The damaged text is reported as well as yielding a type, so a caller has to look at the errors
  // and not only at the result.
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_EQ(ctx.errors[0].severity, kCompileWarning);
}

TEST_F(TreeDumps, Declarations) {
  const Case cases[] = {
      {"class C { int x; void f() {} static void g() {} C() {} ~C {} static {} }",
       "class C { fields[int x] functions[fun-1 void f(C this) {}; static fun-1 void g() {}] ctors[fun0 void () {}] "
       "dtor[fun1 void () {}] static[fun2 void () {}] }\n"},
      {"class B<T, U> : A, I { void m() {} }", "class B<T,U> : A, I { functions[fun-1 void m(B<T,U> this) {}] }\n"},
      {"class G { void a() {} T b<T>() {} }",
       "class G { functions[fun-1 T b<T>(G this) {}; fun-1 void a(G this) {}] }\n"},
      {"class K { } interface I { int n(int a); }",
       "interface I { ifunctions[ifun int n(I this, int a)] }\nclass K { }\n"},
      {"enum E { A, B = 0x10, C } enum G { X = 3, Y = 3 }", "enum E { A=0 B=16 C=17 }\nenum G { X=3 Y=3 }\n"},
      {"class P { int P => 3; }", "class P { properties[prop int P readonly get:fun-1 int (P this) {return 3}] }\n"},
      {"class P { int Q { get; set; } = 5; }", "class P { properties[prop int Q auto = 5] }\n"},
      {"class P { int Q { get; } }", "class P { properties[prop int Q auto readonly] }\n"},
      {"class P { int R { get { return 1; } set { } } }",
       "class P { properties[prop int R get:fun-1 int (P this) {return 1} set:fun-1 void (P this, int newValue) {}] "
       "}\n"},
      {"class P { static int S { get => 2; } }",
       "class P { properties[static prop int S readonly get:fun-1 int () {return 2}] }\n"},
      {"class P { int a, b = 2; var s = \"x\"; static outlet weak Foo o; }",
       "class P { fields[int a; int b = 2; var s = \"x\"; static outlet weak Foo o] }\n"},
      {"class C : Base { C(int a) : Base(a, 1) {} }", "class C : Base { ctors[fun0 void (int a) :Base(a, 1) {}] }\n"},
      {"class C { virtual int v() { return 1; } override int w() { return 2; } }",
       "class C { functions[virtual fun-1 int v(C this) {return 1}; override fun-1 int w(C this) {return 2}] }\n"},
      {"extension string { static int Twice(string s) { return 2; } int Bad() { return 1; } }",
       "extension string {static fun-1 int Twice(string s) {return 2}; fun-1 int Bad(string this) {return 1}}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Declarations(c.source), c.dump) << c.source;
}

TEST_F(TreeDumps, FaultsADeclarationCannotHoldAreErrors) {
  // The build still gives a tree next to the error. Of two destructors or static constructors the
  // later one stays, b() here, and an automatic getter wins over the setter block, which is
  // dropped.
  const struct {
    const char* source;
    const char* message;
    const char* dump;
  } cases[] = {
      {"class C { ~C { a(); } ~C { b(); } }", "class C has more than one destructor",
       "class C { dtor[fun1 void () {b()}] }\n"},
      {"class C { static { a(); } static { b(); } }", "class C has more than one static constructor",
       "class C { static[fun2 void () {b()}] }\n"},
      {"class C { int Q { get; set { x = 1; } } }", "property Q has an automatic getter and a setter block",
       "class C { properties[prop int Q auto] }\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Declarations(c.source), c.dump) << c.source;
    // Nothing in this loop clears ctx.errors, so one error per row relies on Declarations starting
    // from an empty list.
    ASSERT_EQ(ctx.errors.size(), 1u) << c.source;
    EXPECT_EQ(ctx.errors[0].message, c.message);
    EXPECT_EQ(ctx.errors[0].severity, kCompileError);
  }
}

// Stored trees of the original tool hold an else-if chain's next branch
// and an arrow getter's return bare; they load wrapped in a block, as the
// tree creator builds them.
TEST_F(TreeDumps, BareElseIfAndArrowBodiesLoadWrapped) {
  const struct {
    const char* name;
    const char* source;
    std::string wrapped;  // the block of one child, then the bare child's kind
  } cases[] = {
      {"else if", "if a { } else if b { x(); }", std::string("\x16\x01\x1a", 3)},
      {"arrow getter", "class P { int A => 3; }", std::string("\x16\x01\x15", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    INode* tree = nullptr;
    CompileResult result;
    BlockNode* block = nullptr;
    // The first letter picks the entry: 'c' for a class, otherwise a snippet. A new snippet row
    // must therefore not begin with 'c'.
    if (c.source[0] == 'c') {
      ASSERT_TRUE(BuildProjectTrees(c.source, ctx, result));
      tree = result.classes[0];
    } else {
      block = BuildSnippetTree(c.source, ctx);
      ASSERT_NE(block, nullptr);
      // tree is only borrowed: the block or the result still owns it and releases it at the end.
      tree = block->statements[0];
    }
    std::string built, error;
    ASSERT_TRUE(WriteNode(tree, built, error)) << error;
    const size_t at = built.find(c.wrapped);
    ASSERT_NE(at, std::string::npos);
    // The pattern must occur once only, or the erase below might cut bytes that belong to another
    // node.
    ASSERT_EQ(built.find(c.wrapped, at + 1), std::string::npos);
    std::string bare = built;
    // Takes out the first two bytes, the block's kind and its child count of one, so the child
    // stands bare where the block was.
    bare.erase(at, 2);
    size_t pos = 0;
    INode* read = nullptr;
    ASSERT_TRUE(ReadNode(bare, pos, read, error)) << error;
    std::string again;
    EXPECT_TRUE(WriteNode(read, again, error)) << error;
    // Equal bytes prove that reading put the block back in the same place and left the rest of the
    // tree unchanged.
    EXPECT_EQ(again, built);
    // The tree that was read is separate from the built one and needs its own delete. In the class
    // row block is null, which delete accepts.
    delete read;
    delete block;
    DeleteCompileResult(result);
  }
}

}  // namespace
