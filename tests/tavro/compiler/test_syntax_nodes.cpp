// Syntax-tree nodes: the factory, ownership on destruction, the node
// constructors, the defaults of the base, result types, return analysis and
// call receivers.
#include <gtest/gtest.h>

#include <set>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/support/tree_builder.h"

namespace syntax_nodes_test {

using namespace tavro_test;

namespace {

// Shared by both counting classes below, so a test has to set it to 0 before it builds or deletes
// anything it wants to measure.
int gDeaths = 0;

// A leaf that counts its destruction, so that double or missing deletes show.
class Counted : public IntNode {
 public:
  // The override compiles only if the base destructor is virtual, which is also what makes a
  // delete through INode* reach this counter.
  ~Counted() override { ++gDeaths; }
};

// The same counter for a class declaration, used where a node may or may not own the class it
// points to.
class CountedClass : public ClassDef {
 public:
  ~CountedClass() override { ++gDeaths; }
};

// Walks the whole range of kind numbers. Each created node must report the number it was made
// from, so a swapped or missing entry in the factory shows up with its kind.
TEST(NodeFactory, EveryKind) {
  // The kinds that start out marked as statements; for the other numbers up to 41 the flag must be
  // 0. A new statement kind has to be added here as well.
  const std::set<int> statements = {14, 16, 18, 21, 22, 23, 24, 25, 26, 29, 30, 31, 34, 35};
  for (int k = 0; k <= 41; ++k) {
    INode* n = CreateNodeByKind(static_cast<uint8_t>(k));
    // Stops the test at once, because the next lines dereference the node.
    ASSERT_NE(n, nullptr) << k;
    EXPECT_EQ(n->kind, k);
    EXPECT_EQ(n->span, TokenSpan(-1, -1));
    EXPECT_EQ(n->isStatement, statements.count(k) ? 1 : 0) << k;
    delete n;
  }
  // 42 is the first number past the last kind and 255 the largest a uint8_t can hold. Unknown
  // kinds yield null, so a caller has to check the result.
  for (int k : {42, 100, 255}) EXPECT_EQ(CreateNodeByKind(static_cast<uint8_t>(k)), nullptr) << k;
}

// Checks which class stands behind a kind number and what values the factory leaves in it. Slots
// start at -1, which keeps "none yet" apart from slot 0.
TEST(NodeFactory, ClassesAndDefaults) {
  // Wraps the raw pointer so that nodes made just for a cast are freed at the end of that
  // statement; those inspected further are kept in locals.
  auto make = [](int k) { return std::unique_ptr<INode>(CreateNodeByKind(static_cast<uint8_t>(k))); };
  EXPECT_NE(dynamic_cast<IndexNode*>(make(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<Int64Node*>(make(41).get()), nullptr);
  EXPECT_NE(dynamic_cast<ExtensionDef*>(make(40).get()), nullptr);
  EXPECT_NE(dynamic_cast<VarNode*>(make(15).get()), nullptr);
  EXPECT_NE(dynamic_cast<TernaryNode*>(make(36).get()), nullptr);
  auto cls = make(8);
  auto* c = dynamic_cast<ClassDef*>(cls.get());
  ASSERT_NE(c, nullptr);
  // The factory gives no source position, and a class without one counts as built in. The
  // constructor test below shows the same rule with explicit spans.
  EXPECT_EQ(c->isBuiltIn, 1);
  EXPECT_EQ(c->members.BucketCount(), 128);
  auto fn = make(4);
  EXPECT_EQ(static_cast<FunctionDef*>(fn.get())->vtableSlot, -1);
  EXPECT_EQ(static_cast<FunctionDef*>(fn.get())->specialKind, -1);
  auto ifn = make(7);
  EXPECT_EQ(static_cast<IFunctionDef*>(ifn.get())->vtableSlot, -1);
  auto prop = make(6);
  auto* p = static_cast<FieldDef*>(prop.get());
  // Set by the factory path; the FieldDef constructor taking two addresses leaves hasThis at 0, as
  // checked further down.
  EXPECT_EQ(p->hasThis, 1);
  EXPECT_EQ(p->vtableSlot, -1);
  EXPECT_EQ(p->setterVtableSlot, -1);
  // Both kinds must derive from VarDefNode and start with an empty definition: null pointers, no
  // name and refMode 0.
  for (int k : {34, 35}) {
    auto t = make(k);
    auto* v = dynamic_cast<VarDefNode*>(t.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, nullptr);
    EXPECT_EQ(v->initializer, nullptr);
    EXPECT_TRUE(v->name.empty());
    EXPECT_EQ(v->refMode, 0);
  }
}

TEST(NodeOwnership, BlockDeletesEveryStatement) {
  gDeaths = 0;
  // Two real statements among two nulls: the count must be 2, and the null entries must not be
  // dereferenced on deletion.
  auto* block = Block({new Counted(), nullptr, new Counted(), nullptr});
  delete block;
  EXPECT_EQ(gDeaths, 2);
}

TEST(NodeOwnership, ReplacedCallSharesItsArguments) {
  gDeaths = 0;
  auto* call = Call(Var("Vec"), {new Counted(), new Counted(), new Counted()});
  auto* creation = New(ClassT("Vec"));
  // Copying the vector copies pointers, so both nodes now list the same three arguments. If each
  // deleted its list, the count would be 6 and memory would be freed twice.
  creation->arguments = call->arguments;  // the creation stands for the whole call
  call->override = creation;
  // Once override is set the call answers with the type of its replacement, and the address
  // comparison proves it is that very object.
  EXPECT_EQ(call->GetType(), &creation->type);
  delete call;
  EXPECT_EQ(gDeaths, 3);  // each argument once
}

// Whether the node owns classDef depends on its type: while that is unset, deleting the node
// deletes the class; once it is set, the class is left alone.
TEST(NodeOwnership, AnonymousClassUntilResolved) {
  gDeaths = 0;
  auto* unresolved = new NewClassNode();
  unresolved->classDef = new CountedClass();
  delete unresolved;
  EXPECT_EQ(gDeaths, 1);

  gDeaths = 0;
  auto* resolved = new NewClassNode();
  auto* cls = new CountedClass();
  resolved->classDef = cls;
  resolved->type = ClassT("Anon");  // resolved: the class belongs to the tables now
  delete resolved;
  EXPECT_EQ(gDeaths, 0);
  // The node has let go of the class, so the test must free it itself. This happens after the
  // count is checked, as it raises gDeaths.
  delete cls;
}

TEST(NodeOwnership, ClassOverloadSetsShareTheFunctions) {
  CheckContext ctx;
  auto* cls = Class("A");
  cls->functions.push_back(Method("f", "A", T(TypeKind::Void), {}));
  cls->functions.push_back(Method("f", "A", T(TypeKind::Void), {Param("x", T(TypeKind::Int))}));
  // Resolve groups the two functions named f into a single overload set. The class then reaches
  // each function twice, through functions and through the set, yet may delete it just once.
  cls->Resolve(ctx);
  ASSERT_EQ(cls->ownedOverloads.size(), 1u);
  // Looking up the name yields the set and not one of the two functions.
  EXPECT_EQ(cls->FindMember("f")->kind, kOverloadNode);
  delete cls;  // under ASan: the functions are freed once
}

TEST(NodeOwnership, RedirectsAndClosuresAreOwned) {
  gDeaths = 0;
  auto* v = Var("x");
  v->redirect = Member(new Counted(), "x");
  delete v;
  auto* index = Member(new Counted(), "m");
  index->closure = Lambda({}, Block({new Counted()}));
  delete index;
  // One death comes from the object under the redirect, one from the member access's own object,
  // and one from the statement inside the closure's body.
  EXPECT_EQ(gDeaths, 3);
}

TEST(NodeBase, Defaults) {
  CheckContext ctx;
  IntNode literal;
  literal.span = TokenSpan(4, 4);
  // The second argument asks for silence: with true the failure shows in the result alone, with
  // false it is also recorded as an error. The quiet call goes first so that the empty error list
  // can be checked.
  EXPECT_FALSE(literal.CheckRef(ctx, true));
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_FALSE(literal.CheckRef(ctx, false));
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_EQ(ctx.errors[0].message, "node is not a reference");
  // The error carries the node's own span, which is why the literal was given a distinctive one
  // above.
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(4, 4));
  BreakNode stop;
  EXPECT_EQ(stop.GetType(), &SharedType(TypeKind::Void));
  EXPECT_TRUE(stop.Check(ctx));
  EXPECT_FALSE(stop.AlwaysReturns());
  EXPECT_EQ(stop.GetReceiver(), nullptr);
  EXPECT_EQ(stop.ToString(0), "break");
  EXPECT_EQ(TokenSpan::FromToken(9), TokenSpan(9, 9));
  ExtensionDef ext;
  // Some nodes cannot be cloned and answer null, so code that copies trees has to allow for it.
  EXPECT_EQ(ext.Clone({}, {}), nullptr);
  LocalNode local(3, new bpType(TypeKind::Int));
  EXPECT_EQ(local.Clone({}, {}), nullptr);
  EXPECT_EQ(local.span, TokenSpan());
}

TEST(NodeConstructors, Declarations) {
  FunctionDef native("f", 0x1234, T(TypeKind::Bool), {T(TypeKind::Int), T(TypeKind::Float), T(TypeKind::String)});
  // The signature lists the parameter types in order and puts the return type last, so bool,
  // passed before the parameters, ends up at the end.
  EXPECT_EQ(native.signature.ToString(), "FuncPtr<int,float,string,bool>");
  EXPECT_EQ(native.native, 0x1234u);
  EXPECT_FALSE(native.isVirtual || native.isOverride || native.isStatic);

  // Giving just a name and a return type makes a virtual member function: the signature kind is
  // MemFuncPtr, and its single entry is the return type.
  FunctionDef member("g", T(TypeKind::Int));
  EXPECT_EQ(member.signature.ToString(), "MemFuncPtr<int>");
  EXPECT_EQ(member.isVirtual, 1);

  ClassDef owner;
  // Both objects are locals, so the function may refer to its owner but must not delete it.
  FunctionDef special(&owner, kDestructor);
  EXPECT_EQ(special.owner, &owner);
  EXPECT_EQ(special.specialKind, 1);
  EXPECT_EQ(special.span, TokenSpan());

  IFunctionDef iface("h", T(TypeKind::String), {T(TypeKind::Int), T(TypeKind::Char)});
  EXPECT_EQ(iface.signature.kind, TypeKind::MemFuncPtr);
  // Unlike FunctionDef, an interface function keeps its return type out of the signature: two
  // parameters give two entries, and string is found in returnType.
  ASSERT_EQ(iface.signature.args.size(), 2u);
  EXPECT_EQ(iface.signature.args[1].kind, TypeKind::Char);
  EXPECT_EQ(iface.returnType.kind, TypeKind::String);
  EXPECT_EQ(iface.vtableSlot, -1);

  FieldDef readOnly("p", T(TypeKind::Int), 0x10, 0, true);
  EXPECT_EQ(readOnly.isReadOnly, 1);
  FieldDef writable("q", T(TypeKind::Int), 0x10, 0x20, false);
  EXPECT_EQ(writable.isReadOnly, 0);
  EXPECT_EQ(writable.hasThis, 0);
  EXPECT_EQ(writable.getter, nullptr);

  // An empty span marks a class as built in, while a real position such as 0 to 3 marks it as
  // declared in source.
  EXPECT_EQ(ClassDef(TokenSpan()).isBuiltIn, 1);
  EXPECT_EQ(ClassDef(TokenSpan(0, 3)).isBuiltIn, 0);
  EXPECT_EQ(ClassDef("Named", 0).name, "Named");

  auto* f = new FunctionDef(TokenSpan(1, 2));
  OverloadNode set(f);
  EXPECT_EQ(set.functions, (std::vector<FunctionDef*>{f}));

  bpType t(TypeKind::Int);
  bpParam param("x", t, TokenSpan(1, 1));
  t.kind = TypeKind::Float;
  EXPECT_EQ(param.type.kind, TypeKind::Int);  // copied

  bpCapture capture("c", true, 2, TokenSpan(3, 3));
  // A capture starts with type void, as its constructor receives no type.
  EXPECT_EQ(capture.type.kind, TypeKind::Void);
  EXPECT_EQ(capture.isCompound, 1);
  EXPECT_EQ(capture.refMode, 2);

  VariableDef var("v", new bpType(TypeKind::Long), 24);
  EXPECT_EQ(var.GetType()->kind, TypeKind::Long);
  EXPECT_EQ(var.offset, 24);
}

TEST(NodeConstructors, Statements) {
  VarDefNode def(new bpType(TypeKind::Int), "x", Int(1), TokenSpan(2, 4), 2);
  EXPECT_EQ(def.isStatement, 1);
  EXPECT_EQ(def.GetType()->kind, TypeKind::Int);
  EXPECT_EQ(def.refMode, 2);
  VarDefNode inferred(nullptr, "y", nullptr, TokenSpan(), 0);
  EXPECT_EQ(inferred.GetType(), nullptr);  // no type until the check makes one

  std::vector<INode*> args = {Int(1), Int(2)};
  // The call takes over the argument vector by move, so args should not be read afterwards.
  FunctionCallNode call(Var("f"), std::move(args), TokenSpan(0, 5));
  EXPECT_EQ(call.arguments.size(), 2u);
  EXPECT_EQ(call.isStatement, 1);
  EXPECT_EQ(call.GetType()->kind, TypeKind::Void);  // no signature arguments

  IndexNode index(Var("a"), Str("b"), TokenSpan(1, 3), true);
  EXPECT_EQ(index.isMember, 1);
  // Type and member are still unset after construction; void here means that nothing has been
  // resolved yet.
  EXPECT_EQ(index.type.kind, TypeKind::Void);
  EXPECT_EQ(index.member, nullptr);

  VarNode name("n", TokenSpan(7, 7), true);
  EXPECT_EQ(name.noImplicitMember, 1);
  StringNode text("t", TokenSpan(8, 8));
  EXPECT_EQ(text.isLowered, 0);
  EXPECT_TRUE(text.parts.empty());
}

TEST(ResultTypes, Literals) {
  IntNode i;
  // Comparing addresses and not just kinds requires literals to return the shared type objects.
  // Those must not be modified through a node, since others point to them too.
  EXPECT_EQ(i.GetType(), &SharedType(TypeKind::Int));
  i.isFloat = 1;  // what the check sets where a float is expected
  EXPECT_EQ(i.GetType(), &SharedType(TypeKind::Float));
  EXPECT_EQ(BoolNode().GetType()->kind, TypeKind::Bool);
  EXPECT_EQ(CharNode().GetType()->kind, TypeKind::Char);
  EXPECT_EQ(FloatNode().GetType()->kind, TypeKind::Float);
  EXPECT_EQ(DoubleNode().GetType()->kind, TypeKind::Double);
  EXPECT_EQ(Int64Node().GetType()->kind, TypeKind::Long);
  EXPECT_EQ(NullNode().GetType(), &NullType());
  StringNode s;
  EXPECT_EQ(s.GetType(), &SharedType(TypeKind::String));
  s.isWide = 1;
  EXPECT_EQ(s.GetType(), &WideStringType());
  // The type test yields bool even though it also declares a variable, whereas the conversion
  // below yields the type it holds.
  EXPECT_EQ(IsNode().GetType()->kind, TypeKind::Bool);
  AsNode as;
  as.type = new bpType("C", 0);
  EXPECT_EQ(as.GetType(), as.type);
}

TEST(ResultTypes, Expressions) {
  auto* call = Call(Var("f"), {});
  // The call's result type is the last entry of its signature, so {int, double} gives double.
  call->signature = FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Double)});
  EXPECT_EQ(call->GetType()->kind, TypeKind::Double);
  OptNode opt;
  opt.value = call;
  opt.fallback = Int(1);
  EXPECT_EQ(opt.GetType()->kind, TypeKind::Double);  // the left operand's
  TernaryNode cond;
  cond.condition = Bool(true);
  cond.thenValue = Str("a");
  cond.elseValue = Null();
  EXPECT_EQ(cond.GetType()->kind, TypeKind::String);
  ReturnNode bare;
  EXPECT_EQ(bare.GetType()->kind, TypeKind::Void);
  ReturnNode withValue(Char(1));
  EXPECT_EQ(withValue.GetType()->kind, TypeKind::Char);

  IndexNode* index = Member(Var("a"), "b");
  index->type = bpType(TypeKind::Long);
  EXPECT_EQ(index->GetType()->kind, TypeKind::Long);
  // A closure takes precedence over the stored type: the access reported long just before and now
  // returns the closure's signature.
  index->closure = Lambda({}, nullptr);
  index->closure->signature = FuncT(TypeKind::Func, {T(TypeKind::Void)});
  EXPECT_EQ(index->GetType(), &index->closure->signature);
  // Also frees the closure, which belongs to the access.
  delete index;

  FieldDef prop("p", T(TypeKind::Float), 0, 0, true);
  EXPECT_EQ(prop.GetType()->kind, TypeKind::Float);
  FunctionDef fn("g", T(TypeKind::Int));
  EXPECT_EQ(fn.GetType(), &fn.signature);
}

// Follows the order in which a name finds its type: the redirect first, then its own type if that
// is not void, then that of its declaration, and otherwise the shared void type.
TEST(ResultTypes, Names) {
  VarDefNode def(new bpType(TypeKind::Float), "x", nullptr, TokenSpan(), 0);
  VarNode unresolved("x", TokenSpan(), false);
  EXPECT_EQ(unresolved.GetType(), &SharedType(TypeKind::Void));
  VarNode toDeclaration("x", TokenSpan(), false);
  toDeclaration.declaration = &def;
  EXPECT_EQ(toDeclaration.GetType(), def.type);  // its own type still void
  // As soon as the name has a type of its own, the declaration's float no longer counts.
  toDeclaration.type = bpType(TypeKind::Int);
  EXPECT_EQ(toDeclaration.GetType(), &toDeclaration.type);
  VarNode typed("y", TokenSpan(), false);
  typed.type = bpType(TypeKind::Char);
  EXPECT_EQ(typed.GetType(), &typed.type);

  ClassDef cls;
  cls.name = "Player";
  VarNode className("Player", TokenSpan(), false);
  className.classRef = &cls;
  // A name that denotes a class has kind Type and carries the class in name and classDef, which
  // separates "Class<Player>" from a value of type Player.
  className.type = bpType(TypeKind::Type);
  className.type.name = "Player";
  className.type.classDef = &cls;
  EXPECT_EQ(className.GetType()->ToString(), "Class<Player>");
  EXPECT_EQ(className.GetType()->classDef, &cls);

  VarNode redirected("z", TokenSpan(), false);
  redirected.type = bpType(TypeKind::Char);
  // The name itself says char and the redirect says bool; bool must win.
  redirected.redirect = Member(Var("this"), "z");
  redirected.redirect->type = bpType(TypeKind::Bool);
  EXPECT_EQ(redirected.GetType()->kind, TypeKind::Bool);
}

// The analysis looks at structure and not at values. One returning statement anywhere in a block
// is enough, an if needs both branches, and a loop does not count even when its condition is the
// literal true. The row with Bool(false) still returns because both of its branches do.
TEST(ReturnAnalysis, Table) {
  struct Row {
    const char* what;
    INode* statement;
    bool returns;
  } rows[] = {
      {"return", Return(), true},
      {"empty block", Block({}), false},
      {"return in the middle", Block({Int(1), Return(), Int(2)}), true},
      {"null entries passed over", Block({nullptr, Return()}), true},
      {"loop containing a return last", Block({Int(1), While(Bool(true), Block({Return()}))}), false},
      {"if without else", If(Bool(true), Block({Return()})), false},
      {"if with both returning", If(Bool(true), Block({Return()}), Block({Return(Int(1))})), true},
      {"if with one returning", If(Bool(true), Block({Return()}), Block({Int(1)})), false},
      {"nested block", Block({Block({Return()})}), true},
      {"block ending in a full if", Block({Int(1), If(Bool(false), Block({Return()}), Block({Return()}))}), true},
      {"expression", Int(3), false},
  };
  for (const Row& r : rows) {
    // A failed EXPECT lets the loop go on, so the statement is still deleted and the remaining
    // rows are checked.
    EXPECT_EQ(r.statement->AlwaysReturns(), r.returns) << r.what;
    delete r.statement;
  }
}

TEST(Receivers, MemberAccess) {
  IndexNode* throughVariable = Member(Var("player"), "walk");
  // The variable's type decides the outcome, so the test sets by hand what resolving would
  // otherwise supply.
  static_cast<VarNode*>(throughVariable->object)->type = ClassT("Player");
  EXPECT_EQ(throughVariable->GetReceiver(), throughVariable->object);
  IndexNode* throughClass = Member(Var("Player"), "count");
  auto* v = static_cast<VarNode*>(throughClass->object);
  // Kind Type means the name stands for the class itself. There is no instance to pass, so the
  // receiver is null.
  v->type = bpType(TypeKind::Type);
  v->type.name = "Player";
  EXPECT_EQ(throughClass->GetReceiver(), nullptr);
  IndexNode* indexing = Index(Var("list"), Int(0));
  // Indexing passes the indexed object as receiver, even though the type of list was never set
  // here.
  EXPECT_EQ(indexing->GetReceiver(), indexing->object);
  VarNode plain("x", TokenSpan(), false);
  EXPECT_EQ(plain.GetReceiver(), nullptr);
  delete throughVariable;
  delete throughClass;
  delete indexing;
}

}  // namespace

}  // namespace syntax_nodes_test
