// The check context: error records, scopes, expected types, break and
// return targets, and the type and argument matching with its mends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/check_context.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/tree_builder.h"

namespace check_context_test {

using namespace tavro_test;

namespace {

// Flattens the records to their texts in the order they were reported. Comparing the whole list at
// once catches an extra, missing or reordered message, and warnings appear in it beside errors
// because severity is dropped.
std::vector<std::string> Messages(const CheckContext& ctx) {
  std::vector<std::string> out;
  for (const auto& e : ctx.errors) out.push_back(e.message);
  return out;
}

TEST(CheckContext, ErrorRecords) {
  CheckContext ctx;
  IntNode n;
  n.span = TokenSpan(3, 7);
  ctx.Error(nullptr, "first");
  ctx.Error(&n, "second");
  ctx.Warning(&n, "third");
  // A fatal assertion, because the lines below index the vector and would read past its end if a
  // record were missing.
  ASSERT_EQ(ctx.errors.size(), 3u);
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(0, 0));  // no node: (0, 0), not the empty span
  EXPECT_EQ(ctx.errors[0].severity, 1);
  EXPECT_EQ(ctx.errors[1].span, TokenSpan(3, 7));
  EXPECT_EQ(ctx.errors[2].severity, 0);
  // Three records but a count of 2: the warning has severity 0 and is left out, so a caller can go
  // on compiling when ErrorCount is 0 even though errors is not empty.
  EXPECT_EQ(ctx.ErrorCount(), 2);
}

TEST(CheckContext, ScopesAndSymbols) {
  CheckContext ctx;
  // Declared outside the guards, since the scope tables hold the addresses of these nodes and are
  // still read after the inner scope has closed.
  VarDefNode a, b;
  bpType intType(TypeKind::Int);
  {
    ScopeGuard outer(ctx, true);
    ctx.DefineLocal(&a, "x");
    // A clash is reported and the first definition stays in place, which the lookup of "x" at the
    // end of the outer block confirms by still finding &a.
    ctx.DefineLocal(&b, "x");
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"already defined"}));
    {
      ScopeGuard inner(ctx, false);
      // One guard opens one level on localScopes and scopeFlags together, and its second argument
      // becomes the flag of that level, outermost first.
      EXPECT_EQ(ctx.localScopes.size(), 2u);
      EXPECT_EQ(ctx.scopeFlags, (std::vector<bool>{true, false}));
      ctx.DefineLocal(&b, "x");  // another scope: no clash
      // Returns the stored symbol so the caller can go on using it. A taken name gives null and a
      // message that carries the name, unlike the one from DefineLocal, so the result has to be
      // tested before use.
      LocalSymbol* p = ctx.DeclareParameter(&a, &intType, 2, "p");
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->index, 2);
      EXPECT_EQ(ctx.DeclareParameter(&a, &intType, 3, "p"), nullptr);
      ctx.DeclareLoopVariable(&intType, &b, "p");  // present: silently kept
      ctx.DeclareLoopVariable(&intType, &b, "i");
      // Still 2: neither the refused parameter with index 3 nor the loop variable of the same name
      // has overwritten the first symbol.
      EXPECT_EQ(ctx.symbolScopes.back()->Lookup("p").index, 2);
      EXPECT_EQ(ctx.symbolScopes.back()->Lookup("i").node, &b);
      EXPECT_EQ(ctx.symbolScopes.back()->Lookup("i").index, 0);
    }
    // The inner guard has taken its level with it, so back() is the outer table again, where "x"
    // is &a and not the &b defined one level down.
    EXPECT_EQ(ctx.localScopes.size(), 1u);
    EXPECT_EQ(ctx.localScopes.back()->Lookup("x"), &a);
  }
  EXPECT_TRUE(ctx.localScopes.empty());
  EXPECT_TRUE(ctx.scopeFlags.empty());
  EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"already defined", "p already defined"}));
}

TEST(CheckContext, ExpectedTypes) {
  CheckContext ctx;
  bpType i(TypeKind::Int), f(TypeKind::Float);
  ctx.PushExpectedType(&i);
  {
    // Null is pushed as a real entry that hides the outer int. That is why popping the float below
    // brings back null and not &i.
    ExpectedTypeGuard g(ctx, nullptr);
    EXPECT_EQ(ctx.expectedType, nullptr);
    ctx.PushExpectedType(&f);
    EXPECT_EQ(ctx.expectedType, &f);
    ctx.PopExpectedType();
    EXPECT_EQ(ctx.expectedType, nullptr);
  }
  // The guard's destructor has popped its own null entry. This works only if pushes made inside
  // its lifetime are popped again before it ends, as the float was.
  EXPECT_EQ(ctx.expectedType, &i);
  ctx.PopExpectedType();
  EXPECT_EQ(ctx.expectedType, nullptr);
  ctx.PopExpectedType();  // empty: stays null
  EXPECT_EQ(ctx.expectedType, nullptr);
}

TEST(CheckContext, BreakAndContinueTargets) {
  WhileNode loop;
  ForNode forLoop;
  ForeachNode each;
  SwitchNode sw;
  FunctionNode lambda;
  FunctionDef function;
  BreakNode at;
  // The stack runs from the outermost statement to the innermost, and a null target means that the
  // search must fail and report. Between the rows, a FunctionDef above a loop lets the search
  // pass, while a FunctionNode stops it.
  struct Row {
    std::vector<INode*> stack;
    INode* breakTarget;
    INode* continueTarget;
  } rows[] = {
      {{&loop}, &loop, &loop},
      {{&forLoop, &function}, &forLoop, &forLoop},
      {{&each}, &each, &each},
      {{&loop, &sw}, &sw, &loop},  // continue passes the switch
      {{&loop, &lambda}, nullptr, nullptr},
      {{}, nullptr, nullptr},
      {{&sw}, &sw, nullptr},
  };
  for (const Row& r : rows) {
    // A new context for each row keeps the error count below down to this row's two searches.
    CheckContext ctx;
    ctx.statementStack = r.stack;
    EXPECT_EQ(ctx.FindBreakTarget(&at), r.breakTarget);
    EXPECT_EQ(ctx.FindContinueTarget(&at), r.continueTarget);
    // Each failed search adds one record. A lone switch accepts a break but not a continue, giving
    // 0 + 1 = 1; the lambda row and the empty stack fail both ways and give 2.
    size_t failures = (r.breakTarget == nullptr) + (r.continueTarget == nullptr);
    EXPECT_EQ(ctx.errors.size(), failures);
    for (const auto& e : ctx.errors) EXPECT_EQ(e.message, "Can't break anything");
  }
}

TEST(CheckContext, Returns) {
  ReturnNode ret;
  {
    CheckContext ctx;
    FunctionNode lambda;
    WhileNode loop;
    // The loop lies above the lambda on the stack, so the search for the return's owner has to
    // pass over it.
    ctx.statementStack = {&lambda, &loop};
    // The first return settles the lambda's type: it stores int and sets returnTypeKnown. Later
    // returns are matched against that type and don't widen it, so the float is refused with int
    // as the expected type.
    ctx.CheckReturn(&ret, SharedType(TypeKind::Int));
    EXPECT_EQ(lambda.returnTypeKnown, 1);
    EXPECT_EQ(lambda.returnType.kind, TypeKind::Int);
    ctx.CheckReturn(&ret, SharedType(TypeKind::Char));  // fits int
    ctx.CheckReturn(&ret, SharedType(TypeKind::Float));
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"unexpected type float, expected int"}));
  }
  {
    CheckContext ctx;
    FunctionDef f;
    // A FunctionDef marks an open return type by the kind Infer. The first return replaces it with
    // string, after which a void return is a mismatch like any other.
    f.returnType = bpType(TypeKind::Infer);
    ctx.statementStack = {&f};
    ctx.CheckReturn(&ret, SharedType(TypeKind::String));
    EXPECT_EQ(f.returnType.kind, TypeKind::String);
    ctx.CheckReturn(&ret, SharedType(TypeKind::Void));
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"unexpected type void, expected string"}));
  }
  {
    // With an empty statement stack there is no function to own the return, so even a void one is
    // an error.
    CheckContext ctx;
    ctx.CheckReturn(&ret, SharedType(TypeKind::Void));
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"Can't return anything"}));
  }
}

// Classes with bases and interfaces, bound by hand.
class Matching : public ::testing::Test {
 protected:
  // The links are plain pointers to members of this fixture and need no cleanup. Derived lists no
  // interface of its own, so a search for IFace has to climb to Base first, and Other is tied to
  // none of them.
  Matching() {
    iface.name = "IFace";
    iface.isInterface = 1;
    base.name = "Base";
    base.interfaces.push_back(&iface);
    derived.name = "Derived";
    derived.baseClass = &base;
    other.name = "Other";
  }
  ClassDef base, derived, other, iface;
  bpType Of(ClassDef& c) { return ClassTypeOf(&c); }
};

TEST_F(Matching, IsSameOrDerived) {
  // The wanted ancestor comes first and the class being tested second. A null ancestor gives false
  // instead of being followed.
  EXPECT_FALSE(ClassDef::IsSameOrDerived(nullptr, &base));
  EXPECT_TRUE(ClassDef::IsSameOrDerived(&base, &base));
  EXPECT_TRUE(ClassDef::IsSameOrDerived(&base, &derived));
  EXPECT_TRUE(ClassDef::IsSameOrDerived(&iface, &derived));  // an interface of a base
  EXPECT_FALSE(ClassDef::IsSameOrDerived(&derived, &base));
  EXPECT_FALSE(ClassDef::IsSameOrDerived(&other, &derived));
}

TEST_F(Matching, TypeMatchTable) {
  bpType object = ClassT("object");
  bpType pobject = ClassT("pobject");
  bpType native(TypeKind::PObject);
  native.name = "Native";
  bpType intMap = MapT(T(TypeKind::Int), T(TypeKind::Int));
  bpType closure = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Void)});
  bpType boxBase = GenericT("Box", {Of(base)});
  bpType boxDerived = GenericT("Box", {Of(derived)});
  bpType boxOther = GenericT("Box", {Of(other)});
  // The three Box types share one class, so the class comparison succeeds and the verdict rests on
  // the type argument: Derived fits Base, Other does not.
  boxBase.classDef = boxDerived.classDef = boxOther.classDef = &base;
  // Messages are listed in the order they arise. A bad type argument is reported before the
  // generic type around it, so Box<Other> gives two. A function type with another number of parts
  // gives one message on the whole type, one with a differing part gives a message on that part
  // alone.
  struct Row {
    bpType expected, actual;
    bool fits;
    std::vector<std::string> messages;
  } rows[] = {
      {T(TypeKind::Int), T(TypeKind::Char), true, {}},
      {T(TypeKind::Char), T(TypeKind::Int), false, {"unexpected type int, expected char"}},
      {T(TypeKind::Int), bpType("x", 0), false, {"unexpected type x, expected int"}},
      {T(TypeKind::Int),
       [] {
         bpType t(TypeKind::Int);
         // The reference mark alone makes an int unfit for a plain int, and it shows up in the
         // message as "ref int".
         t.isRef = 1;
         return t;
       }(),
       false,
       {"unexpected type ref int, expected int"}},
      {Of(base), NullType(), true, {}},
      {ArrayT(T(TypeKind::Int)), NullType(), true, {}},
      {closure, NullType(), true, {}},
      {native, NullType(), true, {}},
      {intMap, NullType(), false, {"unexpected type object, expected Map<int,int>"}},
      {object, ArrayT(T(TypeKind::Int)), true, {}},
      {object, intMap, true, {}},
      {pobject, native, true, {}},
      {object, closure, true, {}},
      {Of(base), Of(derived), true, {}},
      {Of(iface), Of(derived), true, {}},
      {Of(derived), Of(base), false, {"can't convert object Base to expected Derived"}},
      {boxBase, boxDerived, true, {}},
      {boxBase,
       boxOther,
       false,
       {"can't convert object Other to expected Base", "can't convert object Box<Other> to expected Box<Base>"}},
      {closure,
       FuncT(TypeKind::Func, {T(TypeKind::Void)}),
       false,
       {"unexpected type Func<void>, expected Func<int,void>"}},
      {closure,
       FuncT(TypeKind::Func, {T(TypeKind::Float), T(TypeKind::Void)}),
       false,
       {"unexpected type float, expected int"}},
      {EnumT("A"), EnumT("B"), true, {}},  // enums unchanged
      {T(TypeKind::Range), T(TypeKind::Range), true, {}},
  };
  for (Row& r : rows) {
    CheckContext ctx;
    SCOPED_TRACE(r.expected.ToString() + " <- " + r.actual.ToString());
    IntNode at;
    EXPECT_EQ(ctx.CheckTypeMatch(r.expected, r.actual, &at, false), r.fits);
    EXPECT_EQ(Messages(ctx), r.messages);
    // The last argument silences the reports but must not change the verdict. It runs in its own
    // context because the first one may already hold this row's messages.
    CheckContext quiet;
    EXPECT_EQ(quiet.CheckTypeMatch(r.expected, r.actual, &at, true), r.fits);
    EXPECT_TRUE(quiet.errors.empty());
  }
}

// Value classes fit one another only with the same layout.
TEST_F(Matching, StructLayouts) {
  TavroBuiltins builtins;
  // The arguments are the class name, its size in bytes and, per field, a name, kind and byte
  // offset. Here two 4-byte floats at 0 and 4 fill 8 bytes.
  auto vec2 = builtins.AddValueClass("Vec2", 8, {{"x", TypeKind::Float, 0}, {"y", TypeKind::Float, 4}});
  auto point = builtins.AddValueClass("Point", 8, {{"a", TypeKind::Float, 0}, {"b", TypeKind::Float, 4}});
  auto pair = builtins.AddValueClass("Pair", 8, {{"a", TypeKind::Int, 0}, {"b", TypeKind::Int, 4}});
  auto wide = builtins.AddValueClass("Wide", 16, {{"x", TypeKind::Double, 0}, {"y", TypeKind::Double, 8}});
  // Same size, kinds and field names as Vec2, but the offsets are swapped, and that is enough to
  // refuse it. Point, with equal offsets and other field names, fits, so names don't count.
  auto shifted = builtins.AddValueClass("Shifted", 8, {{"x", TypeKind::Float, 4}, {"y", TypeKind::Float, 0}});
  struct Row {
    ClassDef* expected;
    ClassDef* actual;
    bool fits;
  } rows[] = {
      {vec2, vec2, true}, {vec2, point, true}, {vec2, pair, false}, {vec2, wide, false}, {vec2, shifted, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected->name + " <- " + r.actual->name);
    CheckContext ctx;
    IntNode at;
    EXPECT_EQ(ctx.CheckTypeMatch(ClassTypeOf(r.expected), ClassTypeOf(r.actual), &at, false), r.fits);
    std::vector<std::string> expected;
    // Value classes are reported as "struct" where other classes are "object". The same text is
    // expected for the array and map checks below, since the message names the element classes and
    // not the container.
    if (!r.fits) expected.push_back("can't convert struct " + r.actual->name + " to expected " + r.expected->name);
    EXPECT_EQ(Messages(ctx), expected);
    // The same rule holds for elements, keys and values, reported once.
    CheckContext arrays;
    EXPECT_EQ(arrays.CheckTypeMatch(ArrayT(ClassTypeOf(r.expected)), ArrayT(ClassTypeOf(r.actual)), &at, false),
              r.fits);
    EXPECT_EQ(Messages(arrays), expected);
    CheckContext maps;
    // The int keys agree, so the result depends on the value class alone.
    EXPECT_EQ(maps.CheckTypeMatch(MapT(T(TypeKind::Int), ClassTypeOf(r.expected)),
                                  MapT(T(TypeKind::Int), ClassTypeOf(r.actual)), &at, false),
              r.fits);
    EXPECT_EQ(Messages(maps), expected);
  }
}

// Elements of unrelated classes still compile, with a warning and a mark.
TEST_F(Matching, UnrelatedElementClasses) {
  // Every row fits, and the rows differ in whether the node gets marked. A relation in either
  // direction counts, so Derived for Base and Base for Derived both stay unmarked.
  struct Row {
    bpType expected, actual;
    const char* warning;  // null: related, nothing marked
  } rows[] = {
      {ArrayT(Of(base)), ArrayT(Of(derived)), nullptr},
      {ArrayT(Of(derived)), ArrayT(Of(base)), nullptr},  // covariant uses kept
      {ArrayT(Of(base)), ArrayT(Of(other)), "unrelated element class Other for expected Base"},
      {MapT(Of(other), T(TypeKind::Int)), MapT(Of(base), T(TypeKind::Int)),
       "unrelated key class Base for expected Other"},
      {MapT(T(TypeKind::Int), Of(base)), MapT(T(TypeKind::Int), Of(other)),
       "unrelated value class Other for expected Base"},
      {ArrayT(ClassT("Unbound")), ArrayT(ClassT("Unbound")), nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.expected.ToString() + " <- " + r.actual.ToString());
    CheckContext ctx;
    // A new node for each check: the mark is written into the node passed in, and one left from an
    // earlier row would hide a missing mark or fake one.
    IntNode at;
    EXPECT_TRUE(ctx.CheckTypeMatch(r.expected, r.actual, &at, false));
    EXPECT_EQ(at.needsRuntimeCast, r.warning != nullptr ? 1 : 0);
    if (r.warning == nullptr) {
      EXPECT_TRUE(ctx.errors.empty());
    } else {
      ASSERT_EQ(ctx.errors.size(), 1u);
      EXPECT_EQ(ctx.errors[0].message, r.warning);
      EXPECT_EQ(ctx.errors[0].severity, 0);
      // The warning doesn't count as an error, so code that stops on ErrorCount still compiles
      // these rows.
      EXPECT_EQ(ctx.ErrorCount(), 0);
    }
    // Silent matching marks the node all the same, without a warning.
    CheckContext quiet;
    IntNode quietAt;
    EXPECT_TRUE(quiet.CheckTypeMatch(r.expected, r.actual, &quietAt, true));
    EXPECT_EQ(quietAt.needsRuntimeCast, r.warning != nullptr ? 1 : 0);
    EXPECT_TRUE(quiet.errors.empty());
  }
}

TEST(CheckContext, CallArguments) {
  // The last entry of a function type is its result, so these three entries describe two
  // parameters, int and float, returning void.
  bpType twoParams = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Float), T(TypeKind::Void)});
  IntNode call;
  {
    CheckContext ctx;
    std::vector<INode*> args = {Int(1), Float(2), Int(3)};
    // The first two arguments would fit. The number of arguments alone is what fails, and it is
    // reported once for the whole call.
    EXPECT_FALSE(ctx.CheckCallArguments(twoParams, args, &call, false));
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"parameter count mismatch, expected 2, got 3"}));
    // The check does not take over the argument nodes, so each block frees the ones it made.
    DeleteNodes(args);
  }
  {
    CheckContext ctx;
    std::vector<INode*> args = {Char(1), Float(2)};
    EXPECT_TRUE(ctx.CheckCallArguments(twoParams, args, &call, false));
    EXPECT_TRUE(ctx.errors.empty());
    DeleteNodes(args);
  }
  {
    CheckContext ctx;
    std::vector<INode*> args = {Float(1), Float(2)};
    // A distinct span tells the argument apart from the call node, which is also passed in and
    // keeps its default span.
    args[0]->span = TokenSpan(5, 5);
    EXPECT_FALSE(ctx.CheckCallArguments(twoParams, args, &call, false));
    ASSERT_EQ(ctx.errors.size(), 1u);
    EXPECT_EQ(ctx.errors[0].message, "unexpected type float, expected int");
    EXPECT_EQ(ctx.errors[0].span, TokenSpan(5, 5));  // at the argument
    EXPECT_FALSE(ctx.CheckCallArguments(twoParams, args, &call, true));
    // Still 1 in the same context: the silent repeat fails again but adds no record.
    EXPECT_EQ(ctx.errors.size(), 1u);
    DeleteNodes(args);
  }
  {
    CheckContext ctx;
    std::vector<INode*> none;
    EXPECT_FALSE(ctx.CheckCallArguments(T(TypeKind::Int), none, &call, false));
    // The parameter count is the number of entries minus one for the result. An empty function
    // type therefore gives 0 - 1 = -1, and the call is refused even with no arguments.
    EXPECT_FALSE(ctx.CheckCallArguments(T(TypeKind::Func), none, &call, false));  // no result type
    EXPECT_EQ(Messages(ctx), (std::vector<std::string>{"tried call on non-function type",
                                                       "parameter count mismatch, expected -1, got 0"}));
  }
}

}  // namespace

namespace {

TEST(CheckContext, TraceLines) {
  // The log level is global to the process, so it is saved here and put back at the end to keep
  // later tests from running at level 2.
  const int32_t saved = LogLevel;
  {
    TLogCapture log;
    SetLogLevel(3);
    LogCompileLine(3, "generated %s: %d bytes", "Player.Walk", 42);
    SetLogLevel(2);
    // The same call as before at a lower log level: a level 3 line is dropped when the level is 2.
    LogCompileLine(3, "generated %s: %d bytes", "Player.Run", 7);
    EXPECT_EQ(log.Count("generated Player.Walk: 42 bytes"), 1);
    EXPECT_EQ(log.Count("Player.Run"), 0);  // level 3 lines only at log level 3
  }
  SetLogLevel(saved);
  // The two bytes after x form one UTF-8 character and must come through the formatter unchanged.
  // The space after the escape also ends it, as a following hex digit would be read as part of it.
  EXPECT_EQ(FormatCompileMessage("%s at %d", "x\xc3\xa9", -3), "x\xc3\xa9 at -3");
}

}  // namespace

}  // namespace check_context_test
