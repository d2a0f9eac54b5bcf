// Source text of syntax trees: one row per node class, and the edge cases of
// blocks, returns, maps, object creation and floating-point literals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavro/compiler/statement_nodes.h"
#include "tavro/support/tree_builder.h"

namespace source_print_test {

using namespace tavro_test;

namespace {

// Hands the node back after setting it up, so a row can build and return a tree in one expression.
// N must be spelled out at the call, since a lambda cannot be matched against the std::function
// parameter during deduction; it also fixes what auto* means in the generic lambdas below.
template <class N>
N* With(N* node, const std::function<void(N*)>& set) {
  set(node);
  return node;
}

// Puts two end expressions under one RangeNode. The kind picks the printed operator: 0 gives
// "...", 1 gives "..<" and 2 gives "..>". A value outside these, such as 7 in the table below,
// prints no operator, so the ends 1 and 2 come out as "12".
RangeNode* Range(int32_t kind, INode* from, INode* to) {
  return With<RangeNode>(new RangeNode(), [&](RangeNode* r) {
    r->rangeKind = kind;
    r->from = from;
    r->to = to;
  });
}

// Static storage lets the lambdas in the tables use this without capturing it, and keeps the
// address passed to Field valid. Rows that give a definition its type pass a heap copy instead.
const bpType kInt(TypeKind::Int);

// One printing case. make is a factory rather than a finished node, so no tree exists before its
// row is reached. Lambdas returning a derived pointer such as FunctionNode* fit too, because
// std::function converts the result to INode*.
struct Row {
  const char* name;
  std::function<INode*()> make;
  std::string text;
};

void ExpectTexts(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Without the trace a mismatch would point at the shared loop and not tell which row failed.
    SCOPED_TRACE(row.name);
    // The row gives up the tree here, and the whole tree is deleted through INode at the end of
    // the iteration.
    std::unique_ptr<INode> node(row.make());
    EXPECT_EQ(node->ToString(0), row.text);
    EXPECT_EQ(node->ToString(6), row.text);  // the level never shows
  }
}

// Floating-point values print with six significant digits, so 0.1f, which widens to about
// 0.10000000149, still gives 0.1. The exponent form starts at 1e+07 in these rows and below
// 0.0001. Characters are cut to 16 bits and written as UTF-8: 0x10041 keeps 0x0041, which is 'A',
// and 0x20AC becomes the three bytes E2 82 AC.
TEST(SourcePrint, Literals) {
  ExpectTexts({
      {"true", [] { return Bool(true); }, "true"},
      {"false", [] { return Bool(false); }, "false"},
      {"int", [] { return Int(-5); }, "-5"},
      {"int standing for a float", [] { return With<IntNode>(Int(3), [](IntNode* n) { n->isFloat = 1; }); }, "3"},
      {"long", [] { return Long(int64_t(1) << 40); }, "1099511627776"},
      {"float widened", [] { return Float(0.1f); }, "0.1"},
      {"large float", [] { return Float(1e7f); }, "1e+07"},
      {"double rounded to six digits", [] { return Double(123456789.0); }, "1.23457e+08"},
      {"small double", [] { return Double(0.0001); }, "0.0001"},
      {"smaller double", [] { return Double(0.00001); }, "1e-05"},
      {"ascii char", [] { return Char('a'); }, "'a'"},
      {"two-byte char", [] { return Char(0xE9); }, "'\xc3\xa9'"},
      {"char beyond 16 bits keeps its low unit", [] { return Char(0x10041); }, "'A'"},
      {"three-byte char", [] { return Char(0x20AC); }, "'\xe2\x82\xac'"},
      {"string with parts",
       [] { return With<StringNode>(Str("a"), [](StringNode* s) {
              // A string part joins the surrounding text directly, another expression is wrapped
              // in ${}, and a null part adds nothing. The quote inside the second piece is printed
              // as it stands.
              s->parts = {Var("x"), nullptr, Str("b\"")};
            }); },
       "\"a${x}b\"\""},
      {"null", [] { return Null(); }, "null"},
  });
}

TEST(SourcePrint, Expressions) {
  ExpectTexts({
      {"variable", [] { return Var("x"); }, "x"},
      {"capture", [] { return new bpCapture("k", false, 0); }, "k"},
      {"parameter with ref type", [] { return Param("p", ClassT("Q", true)); }, "ref Q p"},
      {"inferred definition", [] { return Define("v", nullptr, Int(1)); }, "var v = 1"},
      {"typed definition", [] { return Define("v", new bpType(ArrayT(kInt))); }, "int[] v"},
      {"type test",
       [] {
         return With<IsNode>(new IsNode(), [](IsNode* n) {
           n->type = new bpType(ClassT("S"));
           n->name = "s";
           n->initializer = Var("o");
         });
       },
       "S s = o"},
      {"conversion",
       [] {
         // The type is left unset, which is why the text starts with "var" where the type test
         // above prints its class name.
         return With<AsNode>(new AsNode(), [](AsNode* n) {
           n->name = "f";
           n->initializer = Int(2);
         });
       },
       "var f = 2"},
      {"assignment", [] { return Assign(Var("a"), Int(1)); }, "a = 1"},
      {"member", [] { return Member(Var("a"), "b"); }, "a.b"},
      {"indexing", [] { return Index(Var("a"), Int(0)); }, "a[0]"},
      {"call skips absent arguments",
       [] {
         // The null entry takes its separator with it: the text is "f(1, 2)", with no doubled
         // comma.
         return Call(Var("f"), {Int(1), nullptr, Int(2)});
       },
       "f(1, 2)"},
      {"new omits the ref prefix", [] { return New(ClassT("P", true), {Int(1)}); }, "new P(1)"},
      {"new with initializers",
       [] { return With<NewNode>(New(ClassT("P")), [](NewNode* n) {
              // The initializer's name and value never reach the text; a non-empty list shows just
              // as "{ ...}".
              n->initializers.push_back({"x", Int(5)});
            }); },
       "new P(){ ...}"},
      {"array",
       [] { return With<ArrayConstructor>(new ArrayConstructor(), [](auto* a) {
              a->elements = {Int(1), Int(2)};
            }); },
       "[1, 2]"},
      {"map with two pairs",
       [] {
         // Keys and values are parallel lists: the key at index i is printed with the value at
         // index i, so both must have the same length.
         return With<MapConstructor>(new MapConstructor(), [](auto* m) {
           m->keys = {Str("a"), Str("b")};
           m->values = {Int(1), Int(2)};
         });
       },
       "[\"a\" : 1, \"b\" : 2]"},
      {"closed range", [] { return Range(0, Int(1), Int(2)); }, "1...2"},
      {"half-open range", [] { return Range(1, Int(1), Int(2)); }, "1..<2"},
      {"downward range", [] { return Range(2, Int(1), Int(2)); }, "1..>2"},
      {"range of another kind", [] { return Range(7, Int(1), Int(2)); }, "12"},
      {"conditional",
       [] {
         return With<TernaryNode>(new TernaryNode(), [](auto* t) {
           t->condition = Var("c");
           t->thenValue = Int(1);
           t->elseValue = Int(2);
         });
       },
       "c ? 1 : 2"},
      {"fallback",
       [] {
         return With<OptNode>(new OptNode(), [](auto* o) {
           o->value = Var("a");
           o->fallback = Null();
         });
       },
       "a ?? null"},
      {"lambda",
       [] {
         // Captures come first in brackets, then the parameters, then the body. The bare lambda
         // row shows that empty capture and parameter lists leave no brackets or parentheses
         // behind.
         FunctionNode* f = Lambda({Param("a", kInt)}, Block({Return(Var("a"))}));
         f->captures.push_back(new bpCapture("k", false, 0));
         return f;
       },
       "[k] (int a) { return a;\n}"},
      {"bare lambda", [] { return Lambda({}, Block({})); }, "{ }"},
  });
}

// A lambda whose body has moved into its closure class still has to print. The class is held by
// its own unique_ptr, so the lambda may just borrow it; it is declared first and therefore
// outlives the lambda.
TEST(SourcePrint, ClosurePrintsTheBodyItLent) {
  std::unique_ptr<ClassDef> closure(Class("closure"));
  closure->functions.push_back(StaticFunction("Call", kInt, {}, Block({Return(Int(42)), Var("unused")})));
  std::unique_ptr<FunctionNode> lambda(Lambda({}, nullptr));
  // With neither a body nor a closure class there is nothing to show, and printing must cope with
  // both being null.
  EXPECT_EQ(lambda->ToString(0), "{ }");
  lambda->closureClass = closure.get();
  // The text now comes from the closure's function, but stops after its first statement and has no
  // ";" or line break. The second statement, unused, must not appear.
  EXPECT_EQ(lambda->ToString(0), "{ return 42}");
}

TEST(SourcePrint, Statements) {
  ExpectTexts({
      {"return without value keeps its blank", [] { return Return(); }, "return "},
      {"return", [] { return Return(Int(1)); }, "return 1"},
      {"break", [] { return new BreakNode(); }, "break"},
      {"continue", [] { return new ContinueNode(); }, "continue"},
      {"block skips absent statements",
       [] {
         // The block adds ";" and a line break after each statement it prints. The null entry gets
         // neither, while the blank of the empty return stays in front of its semicolon.
         return Block({Return(), nullptr, Var("x")});
       },
       "return ;\nx;\n"},
      {"if inside a block", [] { return Block({If(Var("c"), Block({new BreakNode()}))}); },
       "if (c)\n{\nbreak;\n}\n;\n"},
      {"if with else", [] { return If(Var("c"), Block({new BreakNode()}), Block({new ContinueNode()})); },
       "if (c)\n{\nbreak;\n}\nelse\n{\ncontinue;\n}\n"},
      {"while", [] { return While(Var("c"), Block({new BreakNode()})); }, "while (c)\n{\nbreak;\n}\n"},
      {"for",
       [] {
         return With<ForNode>(new ForNode(), [](ForNode* f) {
           f->init = {Define("i", new bpType(kInt), Int(0)), Define("j", nullptr)};
           f->condition = Var("i");
           f->step = Assign(Var("i"), Int(1));
           f->body = Block({new BreakNode()});
         });
       },
       "for (int i = 0var j; i; i = 1)\n{\nbreak;\n\n}\n"},
      {"for without parts", [] { return new ForNode(); }, "for (; ; )\n{\n\n}\n"},
      {"foreach",
       [] {
         return With<ForeachNode>(new ForeachNode(), [](ForeachNode* f) {
           f->variable = "e";
           f->collection = Var("xs");
           f->body = Block({new BreakNode()});
         });
       },
       "for e in xs\n{\nbreak;\n\n}\n"},
      {"switch leaves out the default",
       [] {
         return With<SwitchNode>(new SwitchNode(), [](SwitchNode* s) {
           s->subject = Var("x");
           // caseValues[i] belongs to caseBodies[i]. The null in the first list is passed over,
           // giving "case 1, 2:", and the empty second body leaves nothing after its label. The
           // default body's "continue" is absent from the expected text.
           s->caseValues = {{Int(1), nullptr, Int(2)}, {Int(3)}};
           s->caseBodies = {Block({new BreakNode()}), Block({})};
           s->defaultBody = Block({new ContinueNode()});
         });
       },
       "switch (x)\n{\ncase 1, 2:\nbreak;\ncase 3:\n}"},
  });
}

// Declarations that stand for source text print it, while the extension, property, interface
// function, overload set, temporary and class expression rows expect an empty string.
TEST(SourcePrint, Declarations) {
  ExpectTexts({
      {"class variable", [] { return Field("n", &kInt, Int(2)); }, "int n = 2;\n"},
      {"inferred class variable", [] { return Field("n", nullptr); }, "var n;\n"},
      {"function",
       [] {
         FunctionDef* f =
             StaticFunction("f", kInt, {Param("a", kInt), Param("b", ClassT("Q"))}, Block({Return(Var("a"))}));
         // The flags are printed in a fixed order, virtual, override, static, whatever order they
         // are set in.
         f->isVirtual = 1;
         f->isOverride = 1;
         // The printed return type is the last signature entry, here "ref R", and not the kInt
         // passed to StaticFunction. The parameter texts come from the Param list. Without a
         // signature, as in the next row, the place of the return type stays empty.
         f->signature = FuncT(TypeKind::FuncPtr, {kInt, ClassT("Q"), ClassT("R", true)});
         return f;
       },
       "virtual override static ref R f(int a, Q b)\n{\nreturn a;\n}\n"},
      {"function without a signature", [] { return Method("g", "C", kInt, {}); }, " g(C this)\n{\n}\n"},
      {"class",
       [] {
         ClassDef* c = Class("C", {"A", "B"});
         // Fields are printed ahead of functions, and a blank line closes the class body.
         c->fields.push_back(Field("n", &kInt));
         c->functions.push_back(StaticFunction("f", kInt, {}, Block({})));
         // Needed for "int" to appear in front of f, since the return type is read from the
         // signature.
         c->functions[0]->signature = FuncT(TypeKind::FuncPtr, {kInt});
         return c;
       },
       "class C : A, B\n{\nint n;\nstatic int f()\n{\n}\n\n}\n"},
      {"class without bases", [] { return Class("E"); }, "class E\n{\n\n}\n"},
      {"extension", [] { return new ExtensionDef(); }, ""},
      {"property", [] { return Property("p", kInt); }, ""},
      {"interface function", [] { return new IFunctionDef("f", kInt, {}); }, ""},
      {"overload set", [] { return new OverloadNode(StaticFunction("f", kInt, {})); }, ""},
      {"compiler temporary", [] { return new LocalNode(0, new bpType(kInt)); }, ""},
      {"class expression",
       [] { return With<NewClassNode>(new NewClassNode(), [](auto* n) { n->classDef = Class("Anon"); }); }, ""},
  });
}

}  // namespace

}  // namespace source_print_test
