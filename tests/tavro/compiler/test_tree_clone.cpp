// Cloning with template substitution, traversal orders, and random trees
// built, cloned and destroyed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tavro/compiler/statement_nodes.h"
#include "tavro/support/tree_builder.h"

namespace tree_clone_test {

using namespace tavro_test;

namespace {

// Defaults for CloneOf. The two lists run in parallel, names[i] being replaced by types[i], so an
// empty pair clones without substituting anything.
const TemplateNames kNoNames;
const TemplateTypes kNoTypes;

// Clone hands back an untyped node that the caller owns. The cast is unchecked and relies on the
// clone being of the same class as its source. A null clone, as ClassDef gives, stays null here.
template <class T>
std::unique_ptr<T> CloneOf(const T& node, const TemplateNames& names = kNoNames,
                           const TemplateTypes& types = kNoTypes) {
  return std::unique_ptr<T>(static_cast<T*>(node.Clone(names, types)));
}

// (parent, node) pairs in visiting order.
std::vector<std::pair<INode*, INode*>> Trace(INode* root) {
  std::vector<std::pair<INode*, INode*>> out;
  // The null passed in is reported as the root's parent, so the first pair is (nullptr, root).
  root->Traverse(nullptr, [&](INode* parent, INode* node) { out.emplace_back(parent, node); });
  return out;
}

// Drops the parents and keeps the order. Results are compared by node address, so a child that is
// skipped, repeated or moved fails the comparison.
std::vector<INode*> Visited(INode* root) {
  std::vector<INode*> out;
  for (auto& p : Trace(root)) out.push_back(p.second);
  return out;
}

TEST(Clone, SubstitutesTemplateParameters) {
  ClassDef intClass;
  bpType intArg(TypeKind::Int);
  // Gives the argument something besides its kind to carry, so the check below can tell a copied
  // record from one rebuilt from the kind alone.
  intArg.classDef = &intClass;
  const TemplateNames names = {"T"};
  const TemplateTypes types = {intArg};

  auto* f = Method("Add", "List", T(TypeKind::Void), {Param("item", ClassT("T")), Param("all", ArrayT(ClassT("T")))},
                   Block({Return(Var("T"))}));
  f->returnType = ClassT("T");
  auto clone = CloneOf(*f, names, types);
  // Two parameters were listed but three are expected. The extra one stands in front, so "item" is
  // at index 1 and "all" at index 2.
  ASSERT_EQ(clone->params.size(), 3u);
  EXPECT_EQ(clone->params[1]->type.kind, TypeKind::Int);
  EXPECT_EQ(clone->params[1]->type.classDef, &intClass);  // the argument's full record
  // Substitution reaches inside the array type: T[] becomes int[]. The classDef belongs to the
  // element's record, so the array's own record has none.
  EXPECT_EQ(clone->params[2]->type.ToString(), "int[]");
  EXPECT_EQ(clone->params[2]->type.classDef, nullptr);
  EXPECT_EQ(clone->returnType.kind, TypeKind::Int);
  auto* ret = static_cast<ReturnNode*>(clone->body->statements[0]);
  EXPECT_EQ(static_cast<VarNode*>(ret->value)->name, "int");  // T becomes the argument's text
  delete f;

  // A name equal to a template parameter is replaced by the argument's full text, here with its
  // "ref " prefix, while the span stays that of the original name.
  VarNode refName("U", TokenSpan(2, 2), false);
  auto refClone = CloneOf(refName, {"U"}, {ClassT("Name", true)});
  EXPECT_EQ(refClone->name, "ref Name");
  EXPECT_EQ(refClone->span, TokenSpan(2, 2));
}

// A clone keeps every field a stored tree carries.
TEST(Clone, KeepsStoredFields) {
  WhileNode* loop = While(Bool(true), Block({}), true);
  EXPECT_EQ(CloneOf(*loop)->isDoWhile, 1);
  delete loop;

  // The only template name given is T, which does not match Other, so this type goes through the
  // substitution unchanged and must keep its ref mark.
  bpParam refParam("p", ClassT("Other", true));
  EXPECT_EQ(CloneOf(refParam, {"T"}, {T(TypeKind::Int)})->type.isRef, 1);

  VarNode written("x", TokenSpan(), false);
  // Only isRef is set. The clone is still expected to have isWritten, so that field follows from
  // isRef and is not simply copied.
  written.isRef = 1;
  auto w = CloneOf(written);
  EXPECT_EQ(w->isRef, 1);
  EXPECT_EQ(w->isWritten, 1);  // as reading a tree makes it

  IndexNode* generic = Member(Var("list"), "Map");
  generic->typeArguments = {ClassT("T"), T(TypeKind::Int)};
  generic->wantsStore = 1;
  // Pointing the node at itself gives a non-null value without a second object. The delete below
  // works only because a node does not own its member.
  generic->member = generic;  // resolved data does not travel
  generic->type = bpType(TypeKind::Int);
  auto g = CloneOf(*generic, {"T"}, {T(TypeKind::String)});
  ASSERT_EQ(g->typeArguments.size(), 2u);
  EXPECT_EQ(g->typeArguments[0].kind, TypeKind::String);
  EXPECT_EQ(g->wantsStore, 1);
  EXPECT_EQ(g->isMember, 1);
  EXPECT_EQ(g->member, nullptr);
  // The Int set above was a resolved type, so the clone starts again at the default, Void. The
  // type arguments were written in the source and are kept, with T replaced.
  EXPECT_EQ(g->type.kind, TypeKind::Void);
  delete generic;

  IntNode asFloat;
  asFloat.value = 7;
  asFloat.isFloat = 1;
  EXPECT_EQ(CloneOf(asFloat)->isFloat, 1);
  EXPECT_EQ(CloneOf(asFloat)->value, 7);

  VariableDef field("f", new bpType(ClassT("T")), 40);
  field.isConstructorParam = 1;
  field.refMode = 2;
  field.isStatic = 1;
  field.staticAddress = 0x99;
  auto fc = CloneOf(field, {"T"}, {T(TypeKind::Long)});
  EXPECT_EQ(fc->type->kind, TypeKind::Long);
  // The type is held by pointer. The clone needs a bpType of its own, since replacing T in a
  // shared one would change the original field too.
  EXPECT_NE(fc->type, field.type);
  EXPECT_EQ(fc->isConstructorParam, 1);
  EXPECT_EQ(fc->refMode, 2);
  EXPECT_EQ(fc->isStatic, 1);
  // Placement is left behind: offset 40 and address 0x99 both come back as 0, although the static
  // mark itself is kept.
  EXPECT_EQ(fc->offset, 0);
  EXPECT_EQ(fc->staticAddress, 0u);

  FunctionNode lambda;
  lambda.returnType = ClassT("T");
  lambda.params.push_back(Param("a", ClassT("T")));
  lambda.captures.push_back(new bpCapture("c", false, 2, TokenSpan(1, 1)));
  lambda.returnTypeKnown = 1;
  auto lc = CloneOf(lambda, {"T"}, {T(TypeKind::Int)});
  EXPECT_EQ(lc->returnType.kind, TypeKind::Int);
  // The return type is substituted, but the mark that it is known is cleared, so the clone's
  // return type has to be settled anew.
  EXPECT_EQ(lc->returnTypeKnown, 0);
  EXPECT_EQ(lc->params[0]->type.kind, TypeKind::Int);
  EXPECT_EQ(lc->captures[0]->refMode, 2);
  EXPECT_EQ(lc->captures[0]->span, TokenSpan(1, 1));

  FunctionDef fn(TokenSpan(3, 9));
  fn.name = "f";
  fn.specialKind = kConstructor;
  fn.isVirtual = fn.isOverride = fn.isStatic = 1;
  fn.templateParams = {"K"};
  fn.vtableSlot = 4;
  // Constructor calls are name and argument pairs inside the function, not child nodes of a kind
  // of their own. The name is copied as it stands, while the arguments are cloned with
  // substitution, turning Var("T") into "int".
  fn.constructorCalls.push_back({"Base", {Var("T"), Int(1)}});
  auto fnc = CloneOf(fn, {"T"}, {T(TypeKind::Int)});
  EXPECT_EQ(fnc->span, TokenSpan(3, 9));
  EXPECT_EQ(fnc->specialKind, kConstructor);
  EXPECT_TRUE(fnc->isVirtual && fnc->isOverride && fnc->isStatic);
  EXPECT_EQ(fnc->templateParams, fn.templateParams);
  // The slot 4 given above is not kept; -1 means that the copy has no slot yet.
  EXPECT_EQ(fnc->vtableSlot, -1);
  ASSERT_EQ(fnc->constructorCalls.size(), 1u);
  EXPECT_EQ(fnc->constructorCalls[0].name, "Base");
  EXPECT_EQ(static_cast<VarNode*>(fnc->constructorCalls[0].arguments[0])->name, "int");
}

TEST(Clone, PropertiesAreCopied) {
  FieldDef prop;
  prop.name = "Count";
  prop.type = ClassT("T");
  prop.isVirtual = prop.isAutoProperty = prop.isReadOnly = prop.isStatic = 1;
  // An accessor is a whole function owned by the property, so the copy needs a separate one. Its
  // return type T shows that the substitution is passed down into it.
  prop.getter = StaticFunction("", ClassT("T"), {}, Block({Return(Var("x"))}));
  prop.vtableSlot = 3;
  auto c = CloneOf(prop, {"T"}, {T(TypeKind::Int)});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "Count");
  EXPECT_EQ(c->type.kind, TypeKind::Int);
  EXPECT_TRUE(c->isVirtual && c->isAutoProperty && c->isReadOnly && c->isStatic);
  ASSERT_NE(c->getter, nullptr);
  EXPECT_NE(c->getter, prop.getter);
  EXPECT_EQ(c->getter->returnType.kind, TypeKind::Int);
  EXPECT_EQ(c->vtableSlot, -1);
}

TEST(Clone, ClassesOfNoCopy) {
  ClassDef cls;
  // A class definition has no clone and answers null. Code that clones a tree holding a class must
  // expect this, as the anonymous class below shows.
  EXPECT_EQ(cls.Clone(kNoNames, kNoTypes), nullptr);
  NewClassNode anonymous;
  anonymous.span = TokenSpan(1, 5);
  anonymous.classDef = new ClassDef();  // unresolved: owned by the node
  auto c = CloneOf(anonymous);
  ASSERT_NE(c, nullptr);
  // Follows from the null clone of a class: the expression is copied with its span, but without
  // the class it refers to.
  EXPECT_EQ(c->classDef, nullptr);
  EXPECT_EQ(c->span, TokenSpan(1, 5));
  OverloadNode set;
  set.span = TokenSpan(4, 4);
  set.functions.push_back(new FunctionDef(TokenSpan(4, 4)));
  auto sc = CloneOf(set);
  // The overload set's own span falls back to the default, while each function in it keeps the
  // span it had.
  EXPECT_EQ(sc->span, TokenSpan());
  ASSERT_EQ(sc->functions.size(), 1u);
  EXPECT_EQ(sc->functions[0]->span, TokenSpan(4, 4));
}

TEST(Clone, SwitchAndStatements) {
  SwitchNode sw;
  sw.subject = Var("s");
  // One inner list per case, matched by index with caseBodies: 1 and 2 lead to the first body, 3
  // to the second.
  sw.caseValues = {{Int(1), Int(2)}, {Int(3)}};
  sw.caseBodies = {Block({}), Block({Return()})};
  auto c = CloneOf(sw);
  EXPECT_EQ(c->defaultBody, nullptr);
  ASSERT_EQ(c->caseValues.size(), 2u);
  EXPECT_EQ(c->caseValues[0].size(), 2u);
  EXPECT_EQ(static_cast<IntNode*>(c->caseValues[1][0])->value, 3);
  ASSERT_EQ(c->caseBodies.size(), 2u);
  // Only the second body holds a return, so this also shows that the bodies kept their order.
  EXPECT_TRUE(c->caseBodies[1]->AlwaysReturns());
  sw.defaultBody = Block({});
  // Cloned a second time, now with a default body, because the first clone could only show that an
  // absent one stays null.
  EXPECT_NE(CloneOf(sw)->defaultBody, nullptr);

  RangeNode range;
  range.rangeKind = 1;
  range.to = Int(9);
  auto rc = CloneOf(range);
  EXPECT_EQ(rc->rangeKind, 1);
  // An open end is a null child, which the clone must keep as null and not try to copy.
  EXPECT_EQ(rc->from, nullptr);
  EXPECT_EQ(static_cast<IntNode*>(rc->to)->value, 9);

  NewNode creation;
  creation.type = ClassT("T");
  creation.arguments = {Int(1)};
  creation.initializers = {{"x", Int(2)}};
  auto nc = CloneOf(creation, {"T"}, {ClassT("Real")});
  EXPECT_EQ(nc->type.name, "Real");
  ASSERT_EQ(nc->initializers.size(), 1u);
  EXPECT_EQ(nc->initializers[0].name, "x");
  // The names are copied, but the values are nodes and need separate copies, or both trees would
  // own the same one.
  EXPECT_NE(nc->initializers[0].value, creation.initializers[0].value);

  AsNode as;
  as.type = new bpType(ClassT("T"));
  as.name = "v";
  as.initializer = Var("o");
  as.boxes = as.unboxes = 1;
  auto ac = CloneOf(as, {"T"}, {ClassT("Real")});
  // The kind shows that the copy is an AsNode again and not just a node with the same fields.
  EXPECT_EQ(ac->kind, kAsNode);
  EXPECT_EQ(ac->type->name, "Real");
  EXPECT_EQ(ac->name, "v");
  // Both boxing marks were set to 1 on the original. They are worked out for one particular tree
  // and start at 0 in a copy.
  EXPECT_EQ(ac->boxes, 0);
  EXPECT_EQ(ac->unboxes, 0);

  StringNode text("a", TokenSpan(1, 1));
  text.parts = {nullptr, Var("x"), Str("b")};
  text.formats = {"", "%d", ""};
  text.wrapped = {true, true, true};
  text.isLowered = 1;
  auto tc = CloneOf(text);
  EXPECT_EQ(tc->parts.size(), 2u);  // only the present parts
  EXPECT_EQ(tc->formats, text.formats);
  // The lowering state is dropped: neither the wrapped marks nor isLowered reaches the copy, which
  // counts as not yet lowered.
  EXPECT_TRUE(tc->wrapped.empty());
  EXPECT_EQ(tc->isLowered, 0);
}

TEST(Traverse, Orders) {
  {
    auto* assign = Assign(Var("target"), Int(1));
    // The order is part of the contract and differs from the way the code reads: the node itself
    // comes first, then the value, then the target.
    EXPECT_EQ(Visited(assign), (std::vector<INode*>{assign, assign->value, assign->target}));
    delete assign;
  }
  {
    TernaryNode t;
    t.condition = Bool(true);
    t.thenValue = Int(1);
    t.elseValue = Int(2);
    // Both branches come before the condition, although the condition is evaluated first.
    EXPECT_EQ(Visited(&t), (std::vector<INode*>{&t, t.thenValue, t.elseValue, t.condition}));
  }
  {
    RangeNode r;
    r.from = Int(1);
    r.to = Int(2);
    // The upper end is visited before the lower one, matching the order in which the two are
    // stored.
    EXPECT_EQ(Visited(&r), (std::vector<INode*>{&r, r.to, r.from}));
  }
  {
    SwitchNode sw;
    sw.subject = Var("s");
    sw.caseValues = {{Int(1)}, {Int(2)}};
    sw.caseBodies = {Block({}), Block({})};
    sw.defaultBody = Block({});
    // All bodies come first, then the values of all cases, then the default body. The subject is
    // set but is not in the list.
    EXPECT_EQ(Visited(&sw), (std::vector<INode*>{&sw, sw.caseBodies[0], sw.caseBodies[1], sw.caseValues[0][0],
                                                 sw.caseValues[1][0], sw.defaultBody}));
  }
  {
    NewNode n;
    n.arguments = {Int(1)};
    n.initializers = {{"a", Int(2)}};
    EXPECT_EQ(Visited(&n), (std::vector<INode*>{&n, n.arguments[0], n.initializers[0].value}));
  }
  {
    FunctionDef f{TokenSpan()};
    f.params = {Param("a", T(TypeKind::Int))};
    f.constructorCalls = {{"Base", {Var("a")}}};
    f.body = Block({});
    // Arguments of base constructor calls are visited between the parameters and the body, so a
    // visitor that gathers names has seen the parameters by then.
    EXPECT_EQ(Visited(&f), (std::vector<INode*>{&f, f.params[0], f.constructorCalls[0].arguments[0], f.body}));
  }
  {
    ClassDef c;
    c.interfaceFunctions = {new IFunctionDef()};
    c.properties = {new FieldDef()};
    c.fields = {new VariableDef("v", nullptr, 0)};
    c.functions = {new FunctionDef(TokenSpan())};
    c.constructors = new OverloadNode();
    c.destructor = new FunctionDef(TokenSpan());
    c.staticConstructor = new FunctionDef(TokenSpan());
    // The static constructor is set above but missing from the expected list: the walk goes to the
    // constructors and the destructor, but not to it.
    EXPECT_EQ(Visited(&c), (std::vector<INode*>{&c, c.interfaceFunctions[0], c.properties[0], c.fields[0],
                                                c.functions[0], c.constructors, c.destructor}));
  }
  {
    ForNode f;
    f.init = {Define("i", new bpType(TypeKind::Int), Int(0))};
    f.condition = Bool(true);
    f.step = Int(1);
    f.body = Block({});
    auto* init = static_cast<VarDefNode*>(f.init[0]);
    // The walk goes deep first: the loop variable's initializer follows its definition at once,
    // before the condition.
    EXPECT_EQ(Visited(&f), (std::vector<INode*>{&f, init, init->initializer, f.condition, f.step, f.body}));
  }
  {
    auto* call = Call(Var("f"), {Int(1), Int(2)});
    auto trace = Trace(call);
    ASSERT_EQ(trace.size(), 4u);
    // The casts make both halves plain INode pointers, so that the pair has the same type as the
    // traced one. Positions 1 to 3 are the callee and the two arguments, with the call as their
    // parent.
    EXPECT_EQ(trace[0], std::make_pair(static_cast<INode*>(nullptr), static_cast<INode*>(call)));
    EXPECT_EQ(trace[1].first, call);
    EXPECT_EQ(trace[3].second, call->arguments[1]);
    delete call;
  }
}

TEST(Traverse, MemberKeysAndSubjects) {
  IndexNode* made = Member(Var("a"), "b");  // the key shares the access's span
  // Equal spans mark the key as made from the member name, and the walk then passes over it. Once
  // the key has a span of its own, (4, 4) below, it is visited like any other child.
  made->span = made->key->span = TokenSpan(2, 4);
  EXPECT_EQ(Visited(made), (std::vector<INode*>{made, made->object}));
  made->key->span = TokenSpan(4, 4);
  EXPECT_EQ(Visited(made), (std::vector<INode*>{made, made->object, made->key}));
  delete made;

  SwitchNode sw;
  sw.subject = Var("s");
  // A visitor never meets the subject, so code that needs it has to take it from the switch node
  // itself.
  for (INode* n : Visited(&sw)) EXPECT_NE(n, sw.subject);
}

TEST(Traverse, LoweredLambda) {
  // The closure class's last function returns a call of the lowered inner lambda.
  ClassDef closure;
  auto* inner = Lambda({}, Block({Int(5)}));
  inner->isLowered = 1;
  auto* callFunction = new FunctionDef(TokenSpan());
  callFunction->body = Block({Return(Call(inner, {}))});
  // The walk finds the inner lambda through the last function of the closure class, so a function
  // added after this one would change the result.
  closure.functions.push_back(callFunction);
  FunctionNode outer;
  outer.body = Block({});
  outer.params = {Param("p", T(TypeKind::Int))};
  outer.captures = {new bpCapture("c", false, 0)};
  // The class lives on the stack here, so a lambda must not delete its closure class.
  outer.closureClass = &closure;
  auto visited = Visited(&outer);
  // Six nodes: the outer lambda, its body, the inner body, the 5 in that body, the parameter and
  // the capture. The closure's function, its return and the call are stepped through without being
  // reported.
  ASSERT_EQ(visited.size(), 6u);
  EXPECT_EQ(visited[1], outer.body);
  EXPECT_EQ(visited[2], inner->body);
  EXPECT_EQ(visited[3], static_cast<BlockNode*>(inner->body)->statements[0]);
  EXPECT_EQ(visited[4], outer.params[0]);
  EXPECT_EQ(visited[5], outer.captures[0]);
  // Without the lowered mark the first statement itself is visited.
  inner->isLowered = 0;
  EXPECT_EQ(Visited(&outer)[2], closure.functions.back()->body->statements[0]);
}

TEST(Traverse, EmptyVisitor) {
  NodeVisitor none;
  IntNode leaf;
  EXPECT_NO_THROW(leaf.Traverse(nullptr, none));  // leaves skip an empty visitor
  VarNode name("x", TokenSpan(), false);
  EXPECT_NO_THROW(name.Traverse(nullptr, none));
  BlockNode block;
  // A block calls the visitor without testing it first, and calling an empty std::function throws.
  EXPECT_THROW(block.Traverse(nullptr, none), std::bad_function_call);
}

// --- Random trees --------------------------------------------------------

class RandomTrees {
 public:
  // A fixed seed repeats the same trees from run to run with one build. Another compiler may build
  // others, because C++ leaves the order in which function arguments are evaluated open.
  explicit RandomTrees(uint32_t seed) : rng_(seed) {}

  INode* Expression(int depth) {
    // At depth 0 or below only the six leaves can be picked, which ends the recursion. Above that,
    // 0 to 15 are possible, and 15 is the one value that falls to the default case.
    int pick = depth <= 0 ? Pick(6) : Pick(16);
    switch (pick) {
      case 0:
        return Int(Pick(100));
      case 1:
        // Uses the template name half the time, so that cloning with T as a parameter has
        // something to replace.
        return Var(Pick(2) ? "T" : "x");
      case 2:
        return Str("s");
      case 3:
        return Null();
      case 4:
        return Double(0.5);
      case 5:
        return Char('c');
      case 6:
        return Member(Expression(depth - 1), "m");
      case 7:
        return Index(Expression(depth - 1), Expression(depth - 1));
      case 8:
        return Call(Expression(depth - 1), {Expression(depth - 1), Expression(depth - 1)});
      case 9: {
        auto* t = new TernaryNode();
        t->condition = Expression(depth - 1);
        t->thenValue = Expression(depth - 1);
        t->elseValue = Expression(depth - 1);
        return t;
      }
      case 10: {
        auto* o = new OptNode();
        o->value = Expression(depth - 1);
        o->fallback = Expression(depth - 1);
        return o;
      }
      case 11: {
        auto* a = new ArrayConstructor();
        // The gap in the middle makes both the walk and the clone deal with an absent element.
        a->elements = {Expression(depth - 1), nullptr, Expression(depth - 1)};
        return a;
      }
      case 12: {
        auto* n = New(ClassT("T"), {Expression(depth - 1)});
        n->initializers = {{"f", Expression(depth - 1)}};
        return n;
      }
      case 13:
        return Lambda({Param("a", ClassT("T"))}, Statement(depth - 1));
      case 14: {
        auto* r = new RangeNode();
        r->from = Pick(2) ? Expression(depth - 1) : nullptr;
        r->to = Expression(depth - 1);
        return r;
      }
      default: {
        auto* m = new MapConstructor();
        m->keys = {Expression(depth - 1)};
        m->values = {Expression(depth - 1)};
        return m;
      }
    }
  }

  BlockNode* BlockOf(int depth) {
    std::vector<INode*> statements;
    // Gives 0, 1 or 2 statements, so empty blocks occur too. A depth of 0 is fine, because
    // Statement treats negative depths like 0.
    int n = Pick(3);
    for (int i = 0; i < n; ++i) statements.push_back(Statement(depth - 1));
    return Block(std::move(statements));
  }

  INode* Statement(int depth) {
    // The end of the recursion for statements: a return with a literal or with no value at all.
    if (depth <= 0) return Return(Pick(2) ? Int(1) : nullptr);
    switch (Pick(8)) {
      case 0:
        return BlockOf(depth);
      case 1:
        return If(Expression(depth - 1), BlockOf(depth - 1), Pick(2) ? BlockOf(depth - 1) : nullptr);
      case 2:
        return While(Expression(depth - 1), BlockOf(depth - 1), Pick(2) != 0);
      case 3:
        return Assign(Expression(depth - 1), Expression(depth - 1));
      case 4:
        return Define("v", Pick(2) ? new bpType(ClassT("T")) : nullptr, Expression(depth - 1));
      case 5: {
        auto* sw = new SwitchNode();
        sw->subject = Expression(depth - 1);
        // Values and bodies go by case, so one list of values needs exactly one body.
        sw->caseValues = {{Expression(depth - 1)}};
        sw->caseBodies = {BlockOf(depth - 1)};
        if (Pick(2)) sw->defaultBody = BlockOf(depth - 1);
        return sw;
      }
      case 6: {
        auto* f = new ForeachNode();
        f->variable = "e";
        f->collection = Expression(depth - 1);
        f->body = BlockOf(depth - 1);
        return f;
      }
      default:
        // The depth is not lowered here, yet the recursion still ends, since Expression lowers it
        // for its own children.
        return Expression(depth);
    }
  }

 private:
  // Gives 0 to n - 1, so n must be above zero. The remainder is taken unsigned, which keeps it
  // from being negative.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::mt19937 rng_;
};

// A description of a tree by its traversal: each node's kind and its parent's position.
std::vector<std::pair<int, int>> Shape(INode* root, std::set<INode*>* nodes = nullptr) {
  std::vector<std::pair<int, int>> out;
  std::vector<INode*> order;
  root->Traverse(nullptr, [&](INode* parent, INode* node) {
    // Stays -1 for the root and for a parent that was not itself visited. Positions stand in for
    // addresses, so two separate trees can compare equal: a block holding one return gives its
    // kind with -1, then the return's kind with 0.
    int parentAt = -1;
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == parent) parentAt = static_cast<int>(i);
    order.push_back(node);
    out.emplace_back(node->kind, parentAt);
    if (nodes != nullptr) nodes->insert(node);
  });
  return out;
}

TEST(RandomTrees, BuildCloneDestroy) {
  RandomTrees make(20261215);
  for (int i = 0; i < 1000; ++i) {
    INode* tree = make.Statement(5);
    std::set<INode*> original;
    auto shape = Shape(tree, &original);
    // Replacing T changes names and types but no node kinds, so the shape must stay the same.
    INode* clone = tree->Clone({"T"}, {T(TypeKind::Int)});
    ASSERT_NE(clone, nullptr);
    std::set<INode*> copied;
    auto cloneShape = Shape(clone, &copied);
    EXPECT_EQ(cloneShape, shape) << "tree " << i;
    // A node found in both trees would be deleted twice below.
    for (INode* n : copied) EXPECT_EQ(original.count(n), 0u) << "tree " << i << " shares a node";
    delete tree;
    // The clone lives on its own after its original is gone.
    INode* second = clone->Clone({}, {});
    EXPECT_EQ(Shape(second), cloneShape);
    delete clone;
    delete second;
  }
}

}  // namespace

}  // namespace tree_clone_test
