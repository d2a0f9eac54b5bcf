// Which element labels a parse sets and which it leaves null, and the order
// in which accessors hand out repeated elements.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavro/parser/support/parse_fixture.h"
#include "tree/TerminalNode.h"

namespace parser_labels_test {

namespace {

// The first context, in input order, whose class has the label.
antlr4::ParserRuleContext* Find(antlr4::tree::ParseTree* tree, const std::string& label) {
  // The cast gives null for terminal nodes, which carry no label and have no children to search,
  // so the recursion ends at them.
  auto* ctx = dynamic_cast<antlr4::ParserRuleContext*>(tree);
  if (ctx == nullptr) return nullptr;
  // The node is tested before its children, so when contexts of one class nest, the outermost one
  // is returned. For `x = a - b - c;` the EAddSub found is the whole of `a-b-c`, not the `a-b`
  // inside it.
  if (ContextLabel(ctx) == label) return ctx;
  for (antlr4::tree::ParseTree* child : ctx->children) {
    if (auto* found = Find(child, label)) return found;
  }
  return nullptr;
}

// A label's text, "-" when it is null.
std::string T(const antlr4::Token* token) { return token == nullptr ? "-" : token->getText(); }
// The text of a context is that of its tokens joined without the white space between them, hence
// expected strings such as "vari=0", "inty" or "return1;". A context that exists but matched no
// tokens gives "", which keeps an empty block distinct from an absent one, shown as "-".
std::string T(antlr4::ParserRuleContext* ctx) { return ctx == nullptr ? "-" : ctx->getText(); }
// The overload is picked by the static type of the label or accessor: Token for token labels,
// ParserRuleContext for rule labels, and TerminalNode for accessors such as NAME().
std::string T(antlr4::tree::TerminalNode* node) { return node == nullptr ? "-" : node->getText(); }

// A lambda cannot be deduced as a std::function, so each call of ExpectLabels names its Context
// explicitly. The lambda then converts to this type, and its `auto*` parameter becomes Context*.
template <typename Context>
using LabelReader = std::function<std::vector<std::string>(Context*)>;

// One source and the strings the reader must return for it. The entries are matched by position,
// so reordering the calls of T in a reader means reordering the labels of each of its cases.
struct LabelCase {
  const char* source;
  std::vector<std::string> labels;
};

// Parses each source as a compilation unit (or a method body, when it does
// not start a declaration) and reads the labels of the first context of the
// class.
template <typename Context>
void ExpectLabels(const std::string& label, LabelReader<Context> read, const std::vector<LabelCase>& cases) {
  // One reader serves all the cases of a call, so a case that needs other accessors gets an
  // ExpectLabels call of its own.
  for (const LabelCase& c : cases) {
    std::string source = c.source;
    // Searching backwards from position 0 can match only at the start, so each test means "begins
    // with". Only the letters are compared, not a whole word: a statement that starts with a name
    // like `classes` would also count as a declaration and stay unwrapped.
    const bool declaration = source.rfind("class", 0) == 0 || source.rfind("enum", 0) == 0 ||
                             source.rfind("interface", 0) == 0 || source.rfind("extension", 0) == 0;
    // `x++;` becomes `class C { void f() { x++; } }`. The wrapper brings its own ClassDef and
    // Function contexts, which come before anything in the statement; a statement source therefore
    // suits only labels that the wrapper does not produce itself.
    if (!declaration) source = "class C { void f() { " + source + " } }";
    LiveParse parse(source);
    // A failed ASSERT returns from this function only: the remaining cases of the call are
    // skipped, while the test goes on with its next ExpectLabels. Stopping here keeps labels from
    // being read out of a tree that error recovery has shaped.
    ASSERT_TRUE(parse.parserErrors.errors.empty()) << source << ": " << ErrorText(parse.parserErrors.errors);
    // Find compares label strings and the cast checks the C++ class, so null means either that no
    // context has the label or that the label and Context do not belong together. The assertion
    // below reports both.
    auto* ctx = dynamic_cast<Context*>(Find(parse.tree, label));
    ASSERT_NE(ctx, nullptr) << label << " in " << source;
    // The vectors are compared whole, so a reader that returns more or fewer strings than the case
    // lists fails too.
    EXPECT_EQ(read(ctx), c.labels) << source;
  }
}

TEST(ParserLabels, Declarations) {
  using P = TavroParser;
  ExpectLabels<P::ClassDefContext>("ClassDef",
                                   [](auto* c) {
                                     // The type parameters and the bases are lists held in one
                                     // label each, so `B, I` arrives as the single string "B,I".
                                     // Without a list the label is null, not an empty context.
                                     return std::vector<std::string>{T(c->name), T(c->tpl), T(c->bases)};
                                   },
                                   {{"class A { }", {"A", "-", "-"}},
                                    {"class A<T, U> : B, I { }", {"A", "T,U", "B,I"}},
                                    {"class A : B { }", {"A", "-", "B"}}});
  ExpectLabels<P::EnumDefContext>("EnumDef",
                                  [](auto* c) {
                                    return std::vector<std::string>{T(c->name), T(c->values)};
                                  },
                                  {{"enum E { A, B = 1 }", {"E", "A,B=1"}}});
  ExpectLabels<P::EnumValueContext>("EnumValue",
                                    [](auto* c) {
                                      // The accessor returns the token text as written, so 0x2
                                      // stays "0x2" and is not turned into a number.
                                      return std::vector<std::string>{T(c->name), T(c->t_int())};
                                    },
                                    {{"enum E { A = 0x2 }", {"A", "0x2"}}});
  ExpectLabels<P::InterfaceDefContext>("InterfaceDef", [](auto* c) { return std::vector<std::string>{T(c->name)}; },
                                       {{"interface I { }", {"I"}}});
  ExpectLabels<P::ExtensionDefContext>("ExtensionDef", [](auto* c) { return std::vector<std::string>{T(c->name)}; },
                                       {{"extension S { }", {"S"}}});
  ExpectLabels<P::IfunctionContext>("Ifunction",
                                    [](auto* c) {
                                      // The return type is a rule context, so its type arguments
                                      // are part of the text: "List<int>".
                                      return std::vector<std::string>{T(c->ret), T(c->name)};
                                    },
                                    {{"interface I { List<int> f(); }", {"List<int>", "f"}}});
}

TEST(ParserLabels, Members) {
  using P = TavroParser;
  ExpectLabels<P::VariableContext>(
      "Variable",
      [](auto* c) {
        // The ownership word has four labels, chosen by two things: whether it is unowned or weak,
        // and whether an explicit type or `var` follows. So `weak Foo f;` fills the fourth place
        // and `weak var w = a;` the sixth, and the other three stay null.
        return std::vector<std::string>{T(c->isStatic),  T(c->isOutlet),   T(c->typedUnowned),
                                        T(c->typedWeak), T(c->varUnowned), T(c->varWeak)};
      },
      {{"class A { static outlet unowned Foo f; }", {"static", "outlet", "unowned", "-", "-", "-"}},
       {"class A { weak Foo f; }", {"-", "-", "-", "weak", "-", "-"}},
       {"class A { weak var w = a; }", {"-", "-", "-", "-", "-", "weak"}},
       {"class A { unowned var u = a; }", {"-", "-", "-", "-", "unowned", "-"}},
       {"class A { int x; }", {"-", "-", "-", "-", "-", "-"}}});
  ExpectLabels<P::ClassfieldContext>(
      "Classfield",
      [](auto* c) {
        // The labels differ in what they hold. arrow and getExp are the expression after `=>`, not
        // the arrow itself, while setter is the `set` keyword. A bare `get;` therefore leaves no
        // mark here, but a bare `set;` gives "set" with a null setBlock. init is the value after
        // the closing brace, as in `{ get => 1; } = 2;`.
        return std::vector<std::string>{T(c->isVirtual), T(c->isOverride), T(c->isStatic), T(c->arrow), T(c->getExp),
                                        T(c->getBlock),  T(c->setter),     T(c->setBlock), T(c->init)};
      },
      {{"class A { int p => 1; }", {"-", "-", "-", "1", "-", "-", "-", "-", "-"}},
       {"class A { int p { get; set; } }", {"-", "-", "-", "-", "-", "-", "set", "-", "-"}},
       {"class A { virtual int p { get => 1; } = 2; }", {"virtual", "-", "-", "-", "1", "-", "-", "-", "2"}},
       {"class A { static int p { get { return 1; } set { x = v; } } }",
        {"-", "-", "static", "-", "-", "return1;", "set", "x=v;", "-"}},
       {"class A { override int p { get; } }", {"-", "override", "-", "-", "-", "-", "-", "-", "-"}}});
  ExpectLabels<P::FunctionContext>(
      "Function",
      [](auto* c) {
        // The array brackets belong to the return type, so `int[] f()` gives "int[]" and "f".
        return std::vector<std::string>{T(c->isVirtual), T(c->isOverride), T(c->isStatic), T(c->ret), T(c->name)};
      },
      {{"class A { virtual int[] f() { } }", {"virtual", "-", "-", "int[]", "f"}},
       {"class A { void g() { } }", {"-", "-", "-", "void", "g"}}});
  ExpectLabels<P::TplfunctionContext>(
      "Tplfunction",
      [](auto* c) {
        // Here the list after the name is read: `f<T, U>` leaves "f" in name and "T,U" in tpl. The
        // return type T is a label of its own and does not depend on that list.
        return std::vector<std::string>{T(c->isStatic), T(c->ret), T(c->name), T(c->tpl)};
      },
      {{"class A { static T f<T, U>() { } }", {"static", "T", "f", "T,U"}},
       {"class A { T f<T>() { } }", {"-", "T", "f", "T"}}});
  ExpectLabels<P::ConstructorContext>("Constructor",
                                      [](auto* c) {
                                        // One rule covers three forms, and exactly one of the
                                        // first three labels is set in each case: name for
                                        // `A(...)`, dtor for `~A`, isStatic for `static { }`. The
                                        // destructor's name goes to dtor and leaves name null. The
                                        // last entry counts the calls after the colon, two for `:
                                        // B(a), C(1)`.
                                        return std::vector<std::string>{T(c->name), T(c->dtor), T(c->isStatic),
                                                                        std::to_string(c->subconstructor().size())};
                                      },
                                      {{"class A { A(int a) : B(a), C(1) { } }", {"A", "-", "-", "2"}},
                                       {"class A { ~A { } }", {"-", "A", "-", "0"}},
                                       {"class A { static { } }", {"-", "-", "static", "0"}}});
  ExpectLabels<P::SubconstructorContext>("Subconstructor",
                                         [](auto* c) {
                                           // args is the list between the parentheses, which are
                                           // not part of its text.
                                           return std::vector<std::string>{T(c->name), T(c->args)};
                                         },
                                         {{"class A { A() : B(1, x) { } }", {"B", "1,x"}}});
  ExpectLabels<P::ParamContext>("Param",
                                [](auto* c) {
                                  // Only isRef is a label; the type and the name come from
                                  // accessors. Without `ref` the label is null and the other two
                                  // are unaffected.
                                  return std::vector<std::string>{T(c->isRef), T(c->type()), T(c->NAME())};
                                },
                                {{"class A { void f(ref int a) { } }", {"ref", "int", "a"}},
                                 {"class A { void f(List<int> b) { } }", {"-", "List<int>", "b"}}});
}

TEST(ParserLabels, Statements) {
  using P = TavroParser;
  ExpectLabels<P::OuterfunctioncallContext>("Outerfunctioncall",
                                            [](auto* c) {
                                              // The three cases are a plain call, a postfix step
                                              // and an assignment. Only the step sets post and
                                              // only the assignment sets value; for `x += 2;`
                                              // value is the right-hand side alone, without the
                                              // operator.
                                              return std::vector<std::string>{T(c->post), T(c->value)};
                                            },
                                            {{"a.b(1);", {"-", "-"}}, {"x++;", {"++", "-"}}, {"x += 2;", {"-", "2"}}});
  ExpectLabels<P::IfContext>("If",
                             [](auto* c) {
                               // An empty block and a missing one differ: `if a { }` gives "" for
                               // thenBlock, while an absent else gives "-". The `else if` branches
                               // are not in elseBlock but in the elseif list, so two of them and a
                               // final else give "g();" and "2".
                               return std::vector<std::string>{T(c->cond), T(c->thenBlock), T(c->elseBlock),
                                                               std::to_string(c->elseif().size())};
                             },
                             {{"if a { f(); }", {"a", "f();", "-", "0"}},
                              {"if a { } else if b { } else if c { } else { g(); }", {"a", "", "g();", "2"}}});
  ExpectLabels<P::ElseifContext>("Elseif",
                                 [](auto* c) {
                                   // The condition and body are those of the branch itself; the
                                   // leading `if a` belongs to the enclosing If context.
                                   return std::vector<std::string>{T(c->cond), T(c->body)};
                                 },
                                 {{"if a { } else if b { h(); }", {"b", "h();"}}});
  ExpectLabels<P::ForContext>(
      "For",
      [](auto* c) {
        // All three header parts are optional, and `for (;;)` leaves each of them null. The
        // semicolons belong to the For context, so none shows up in "vari=0" or "i<n".
        return std::vector<std::string>{T(c->cond), T(c->variable()), T(c->postOp())};
      },
      {{"for (;;) { }", {"-", "-", "-"}}, {"for (var i = 0; i < n; i++) { }", {"i<n", "vari=0", "i++"}}});
  ExpectLabels<P::PostOpContext>("PostOp",
                                 [](auto* c) {
                                   // The target may be a member access and is kept whole: `a.i--`
                                   // gives "a.i" and "--".
                                   return std::vector<std::string>{T(c->target), T(c->operatorUnaryPostStat())};
                                 },
                                 {{"for (; ; a.i--) { }", {"a.i", "--"}}});
  // caseItem holds the last case; the accessor has them all in order.
  ExpectLabels<P::SwitchContext>("Switch",
                                 [](auto* c) {
                                   std::vector<std::string> out{T(c->subject), T(c->caseItem), T(c->default_case())};
                                   // The values of each case are appended in the order the
                                   // accessor returns them, so "1", "2", "3" in the expected
                                   // labels checks input order.
                                   for (auto* item : c->t_case()) out.push_back(T(item->t_case_values()));
                                   // This compares node addresses, not texts: caseItem must be the
                                   // very context at the end of the list. back() needs at least
                                   // one case, so this reader must not be used on a switch without
                                   // cases.
                                   out.push_back(c->caseItem == c->t_case().back() ? "last" : "not last");
                                   return out;
                                 },
                                 {{"switch v { case 1: a(); case 2: b(); case 3: c(); default: d(); }",
                                   {"v", "case3:c();", "default:d();", "1", "2", "3", "last"}}});
  // The empty switch has its own reader, which leaves out the look at the last case. With no case
  // parsed, caseItem is null.
  ExpectLabels<P::SwitchContext>("Switch",
                                 [](auto* c) {
                                   return std::vector<std::string>{T(c->subject), T(c->caseItem)};
                                 },
                                 {{"switch v { }", {"v", "-"}}});
  ExpectLabels<P::T_case_valueContext>("T_case_value",
                                       [](auto* c) {
                                         // The same two names are read as labels and by index, and
                                         // must agree. Find stops at the first value, so `case
                                         // Color.Red, 1:` reads Color.Red and never looks at the
                                         // 1. A literal value has no names: the labels and the
                                         // indexed accessors give null, and the list is empty.
                                         return std::vector<std::string>{T(c->owner), T(c->member), T(c->NAME(0)),
                                                                         T(c->NAME(1)),
                                                                         std::to_string(c->NAME().size())};
                                       },
                                       {{"switch v { case Color.Red, 1: f(); }", {"Color", "Red", "Color", "Red", "2"}},
                                        {"switch v { case 1: f(); }", {"-", "-", "-", "-", "0"}}});
}

TEST(ParserLabels, Expressions) {
  using P = TavroParser;
  ExpectLabels<P::ENewContext>(
      "ENew",
      [](auto* c) {
        // explist holds the constructor arguments only; the `{ a = 3 }` that follows is not in it.
        // With empty parentheses it is null rather than an empty list.
        return std::vector<std::string>{T(c->newType), T(c->explist())};
      },
      {{"x = new Point(1, 2) { a = 3 };", {"Point", "1,2"}}, {"x = new List<int>();", {"List<int>", "-"}}});
  // A type name followed directly by a body with member declarations yields an ENewClass context,
  // where the parenthesised forms above yield ENew.
  ExpectLabels<P::ENewClassContext>("ENewClass", [](auto* c) { return std::vector<std::string>{T(c->className)}; },
                                    {{"x = new Base { int y; };", {"Base"}}});
  ExpectLabels<P::EUnaryContext>("EUnary",
                                 [](auto* c) {
                                   // The first "-" is the minus sign of the source, not the mark
                                   // for null.
                                   return std::vector<std::string>{T(c->operatorUnary()), T(c->operand)};
                                 },
                                 {{"x = -a;", {"-", "a"}}});
  ExpectLabels<P::EUnaryPostContext>("EUnaryPost",
                                     [](auto* c) {
                                       // `..<` stands after its operand with nothing to its right,
                                       // so there is an operand and an operator but no right side.
                                       return std::vector<std::string>{T(c->operand), T(c->operatorUnaryPost())};
                                     },
                                     {{"f(a..<);", {"a", "..<"}}});
  ExpectLabels<P::EIsContext>(
      "EIs",
      [](auto* c) {
        // The name after the type is optional and null when left out. In `a is List<int> items`
        // the type arguments stay with targetType and do not run into the name.
        return std::vector<std::string>{T(c->left), T(c->targetType), T(c->bindName)};
      },
      {{"x = a is List<int> items;", {"a", "List<int>", "items"}}, {"x = a is T;", {"a", "T", "-"}}});
  ExpectLabels<P::EAsContext>("EAs",
                              [](auto* c) {
                                return std::vector<std::string>{T(c->left), T(c->targetType), T(c->bindName)};
                              },
                              {{"x = a as Foo;", {"a", "Foo", "-"}}, {"x = a as Foo f;", {"a", "Foo", "f"}}});
  ExpectLabels<P::EAddSubContext>("EAddSub",
                                  [](auto* c) {
                                    // The first context found is the outer one, so left "a-b" and
                                    // right "c" show that subtraction groups to the left; grouping
                                    // to the right would give "a" and "b-c". The middle "-" is the
                                    // operator's text.
                                    return std::vector<std::string>{T(c->left), T(c->op), T(c->right)};
                                  },
                                  {{"x = a - b - c;", {"a-b", "-", "c"}}});
  ExpectLabels<P::EMulDivContext>("EMulDiv",
                                  [](auto* c) {
                                    return std::vector<std::string>{T(c->left), T(c->op), T(c->right)};
                                  },
                                  {{"x = a % b;", {"a", "%", "b"}}});
  ExpectLabels<P::EBitShiftContext>("EBitShift",
                                    [](auto* c) {
                                      return std::vector<std::string>{T(c->left), T(c->op), T(c->right)};
                                    },
                                    {{"x = a >> 2;", {"a", ">>", "2"}}});
  ExpectLabels<P::ERangeContext>("ERange",
                                 [](auto* c) {
                                   return std::vector<std::string>{T(c->left), T(c->op), T(c->right)};
                                 },
                                 {{"x = 1 ..> n;", {"1", "..>", "n"}}});
  ExpectLabels<P::ECompContext>("EComp",
                                [](auto* c) {
                                  // The operator is read through the accessor of its own rule
                                  // here, while the other binary cases above use an op label.
                                  return std::vector<std::string>{T(c->left), T(c->operatorComparison()), T(c->right)};
                                },
                                {{"x = a <= b;", {"a", "<=", "b"}}});
  ExpectLabels<P::EOptionalContext>("EOptional",
                                    [](auto* c) {
                                      return std::vector<std::string>{T(c->left), T(c->right)};
                                    },
                                    {{"x = a ?? b;", {"a", "b"}}});
  ExpectLabels<P::ETernaryContext>("ETernary",
                                   [](auto* c) {
                                     return std::vector<std::string>{T(c->cond), T(c->whenTrue), T(c->whenFalse)};
                                   },
                                   {{"x = c ? y : z;", {"c", "y", "z"}}});
  ExpectLabels<P::EOptChainContext>("EOptChain",
                                    [](auto* c) {
                                      // For `a?.b()` the context covers only the `a?.b` part: the
                                      // call's parentheses are in neither text.
                                      return std::vector<std::string>{T(c->functioncallOrIndex()), T(c->member)};
                                    },
                                    {{"a?.b();", {"a", "b"}}});
  ExpectLabels<P::IndexNameOrVarContext>(
      "IndexNameOrVar",
      [](auto* c) {
        // typelist is null for a plain member and holds the arguments without the angle brackets
        // for `c<int>`.
        return std::vector<std::string>{T(c->functioncallOrIndex()), T(c->member), T(c->typelist())};
      },
      {{"a.b();", {"a", "b", "-"}}, {"a.c<int>();", {"a", "c", "int"}}});
  ExpectLabels<P::FcallContext>("Fcall",
                                [](auto* c) {
                                  // A call without arguments has a null explist, so code that
                                  // walks the arguments must test for null before it asks for a
                                  // size.
                                  return std::vector<std::string>{T(c->functioncallOrIndex()), T(c->explist())};
                                },
                                {{"f();", {"f", "-"}}, {"f(1, 2);", {"f", "1,2"}}});
  ExpectLabels<P::FvarContext>("Fvar", [](auto* c) { return std::vector<std::string>{T(c->varName)}; },
                               {{"name();", {"name"}}});
  ExpectLabels<P::CaptureContext>("Capture",
                                  [](auto* c) {
                                    // At most one of the two marks is set, and a plain capture
                                    // sets neither. For `unowned o!` the name is "o", without the
                                    // exclamation mark.
                                    return std::vector<std::string>{T(c->unownedMark), T(c->weakMark), T(c->NAME())};
                                  },
                                  {{"f([weak self] x => x);", {"-", "weak", "self"}},
                                   {"f([unowned o!] x => x);", {"unowned", "-", "o"}},
                                   {"f([k] x => x);", {"-", "-", "k"}}});
  ExpectLabels<P::FieldContext>("Field",
                                [](auto* c) {
                                  // The first colon in `c ? 1 : 2 : x` completes the conditional,
                                  // and the second separates key from value. The key is therefore
                                  // "c?1:2" and not "c?1".
                                  return std::vector<std::string>{T(c->key), T(c->value)};
                                },
                                {{"f([c ? 1 : 2 : x]);", {"c?1:2", "x"}}});
  ExpectLabels<P::FunctiondefContext>(
      "Functiondef",
      [](auto* c) {
        // The two cases are complementary. `x => 1` has a bare name and an expression, so the
        // parameter list and the block are null. `[a] (int y) { g(); }` has a list and a block, so
        // NAME() and exp() are null, and its parameter name is found inside the list.
        return std::vector<std::string>{T(c->capturelist()), T(c->NAME()), T(c->paramlist()), T(c->exp()),
                                        T(c->block())};
      },
      {{"f(x => 1);", {"-", "x", "-", "1", "-"}}, {"f([a] (int y) { g(); });", {"a", "-", "inty", "-", "g();"}}});
}

}  // namespace

}  // namespace parser_labels_test
