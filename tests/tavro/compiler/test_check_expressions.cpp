// The check of expressions: names and member access, calls and generic
// functions, literals and operators, lambdas and closures. A table of
// method bodies with the messages of their run, then the data the checks
// record, the map rows and trees that lack a part.
#include <functional>

#include "tavro/support/check_fixture.h"

namespace check_expressions_test {

using namespace tavro_test;

namespace {

// Fixture for trees built by hand. A test places nodes in the Run method of a class made by Host,
// hands that class to Run, then compares Messages() and the data the checker left in the nodes.
// The class Other, made in SetUp, supplies the members those trees refer to.
class ExpressionCheck : public CheckTest {
 protected:
  const bpType intType{TypeKind::Int};
  const bpType stringType{TypeKind::String};
  const bpType floatType{TypeKind::Float};
  const bpType voidType{TypeKind::Void};
  // Number for the next generated class name. It keeps the classes apart when a table runs many of
  // them against one context.
  int classes = 0;

  // The base SetUp comes first because the steps after it already use builtins and ctx. Color and
  // Pt follow, since the fields made in Host name both.
  void SetUp() override {
    CheckTest::SetUp();
    builtins.AddEnum("Color", {{"Red", 0}, {"Green", 1}});
    ClassDef* point = builtins.AddValueClass("Pt", 8, {{"x", TypeKind::Int, 0}, {"y", TypeKind::Int, 4}});
    // The single constructor takes two ints, which is why Pt(1, 2) passes in the tests below. It
    // is attached before Resolve, as is Assign, so that both are part of the class when it is
    // resolved.
    point->constructors = new OverloadNode(new FunctionDef("", 1, ClassT("Pt"), {intType, intType}));
    point->functions.push_back(new FunctionDef("Assign", 1, voidType, {ClassT("Pt", true), ClassT("Pt")}));
    point->Resolve(ctx);
    other = Script("Other");
    // The last argument makes "shared" static while "inst" belongs to an object. The row on static
    // rules reads each of them the wrong way round.
    other->fields = {Field("inst", &intType), Field("shared", &intType, nullptr, true)};
    // SProp and IProp differ in isStatic alone, so a differing message for them can come from
    // nothing but that flag.
    FieldDef* sprop = Property("SProp", intType);
    sprop->isAutoProperty = 1;
    sprop->isStatic = 1;
    FieldDef* iprop = Property("IProp", intType);
    iprop->isAutoProperty = 1;
    // RO is built directly rather than through Property, and an assignment to it must give "field
    // is readonly".
    other->properties = {sprop, iprop, new FieldDef("RO", intType, 1, 0, true)};
    // Take has two parameters of different types, so a call can have the right count and still a
    // wrong second argument. The two Over functions differ only in their parameter type, which
    // leaves the choice to the arguments.
    other->functions = {Method("Take", "Other", voidType, {Param("a", intType), Param("b", stringType)}, Block({})),
                        Method("Get", "Other", intType, {}, Block({Return(Int(1))})),
                        Method("Over", "Other", voidType, {Param("a", intType)}, Block({})),
                        Method("Over", "Other", voidType, {Param("a", stringType)}, Block({}))};
    // T occurs in the parameter list, so a call can infer it from its argument: Pick(1) makes T
    // int.
    FunctionDef* pick = Method("Pick", "Other", ClassT("T"), {Param("v", ClassT("T"))}, Block({Return(Var("v"))}));
    pick->templateParams = {"T"};
    // U occurs in neither the parameters nor the result, so no call can infer it. GenericInstances
    // expects object to be taken in its place.
    FunctionDef* make = Method("Make", "Other", intType, {}, Block({Return(Int(0))}));
    make->templateParams = {"U"};
    other->functions.push_back(pick);
    other->functions.push_back(make);
    // Other is checked in a run of its own. The assertion after it is fatal, and googletest skips
    // the test body when SetUp fails fatally, so messages seen later do not stem from Other.
    Run({other});
    ASSERT_EQ(Messages(), std::vector<std::string>{});
  }

  // A class with fields i, s, f, d (double), pt, o (Other), em
  // (Map<Color,int>) and the method Run(float p) with `body`.
  ClassDef* Host(BlockNode* body, const std::string& fixedName = std::string()) {
    // Without a fixed name the classes become Host0, Host1 and so on. A fixed name does not
    // advance the counter and is meant for tests that compare the class name afterwards.
    const std::string name = fixedName.empty() ? "Host" + std::to_string(classes++) : fixedName;
    ClassDef* c = Script(name);
    const bpType pointType = ClassT("Pt"), otherType = ClassT("Other"), doubleType(TypeKind::Double);
    const bpType enumMap = MapT(EnumT("Color"), T(TypeKind::Int));
    c->fields = {Field("i", &intType),   Field("s", &stringType), Field("f", &floatType), Field("d", &doubleType),
                 Field("pt", &pointType), Field("o", &otherType), Field("em", &enumMap)};
    // Nothing is static and void, so a body can call it without an object and also use it as a
    // value that has no type to infer. The name is passed to Method because Run has a receiver of
    // this class.
    c->functions = {StaticFunction("Nothing", voidType, {}, Block({})),
                    Method("Run", name, voidType, {Param("p", floatType)}, body)};
    return c;
  }

  // Set anew in SetUp for each test. Instances of generic functions are added to this class, so
  // its function list can grow during a test.
  ClassDef* other = nullptr;
};

// The initializer of a local without type.
BlockNode* Let(INode* value) { return Block({Define("x", nullptr, value)}); }
// The declared type becomes the expected type of the initializer. This decides some cases: an
// empty array literal fails under Let but passes here with int[].
BlockNode* LetTyped(const bpType& type, INode* value) { return Block({Define("x", new bpType(type), value)}); }

// Each row gets its own host class, but all rows share one context. The comparison covers the
// order and number of messages, so an additional follow-up message fails a row too.
TEST_F(ExpressionCheck, Table) {
  using Body = std::function<BlockNode*()>;
  const bpType otherType = ClassT("Other");
  const struct {
    const char* name;
    // A function instead of a finished tree, so the nodes are created when their row runs.
    // Checking writes into nodes, so each run needs fresh ones.
    Body body;
    std::vector<std::string> messages;
  } rows[] = {
      // Names, members and references.
      {"a class is no reference", [] { return Block({Assign(Var("Other"), Null())}); },
       {"class cannot be converted to ref"}},
      {"a global object is no reference", [] { return Block({Assign(Var("game"), Null())}); },
       {"class cannot be converted to ref"}},
      {"an int has no IndexInt", [] { return Let(Index(Var("i"), Int(0))); }, {"type int has no IndexInt function"}},
      {"a member of a value without class", [] { return Let(Member(Call(Var("Nothing"), {}), "x")); },
       {"can't index field"}},
      {"a missing member", [] { return Let(Member(Var("s"), "zz")); }, {"string has no field zz"}},
      {"an overload set outside a call", [] { return Let(Member(Var("o"), "Over")); },
       {"could not decide overloaded function"}},
      {"no overload takes the arguments", [] { return Block({Call(Member(Var("o"), "Over"), {Var("p")})}); },
       {"no overloaded function matches arguments"}},
      {"static rules of variables and properties",
       [] {
         // Four accesses, a field and a property, each through the wrong side. All four messages
         // are expected, so a failed initializer must not stop the check of the statements after
         // it.
         return Block({Define("a", nullptr, Member(Var("o"), "shared")), Define("b", nullptr, Member(Var("Other"), "inst")),
                       Define("c", nullptr, Member(Var("o"), "SProp")), Define("e", nullptr, Member(Var("Other"), "IProp"))});
       },
       {"var is static, cannot be accessed with object", "var cannot be accessed without an object",
        "field is static, cannot be accessed with object", "field cannot be accessed without an object"}},
      {"a read-only property", [] { return Block({Assign(Member(Var("o"), "RO"), Int(1))}); }, {"field is readonly"}},
      {"a method is no reference", [] { return Block({Assign(Member(Var("o"), "Get"), Int(1))}); },
       {"can't ref function/field", "can't change node"}},
      {"an enum constant is no reference", [] { return Block({Assign(Member(Var("Color"), "Red"), Int(1))}); },
       {"can't assign"}},
      // Calls.
      {"a reference class written like a call", [] { return Block({Call(Var("Other"), {})}); },
       {"refcount type must be instantiated with new"}},
      {"a value class written like a call", [] { return Let(Call(Var("Pt"), {Int(1), Int(2)})); }, {}},
      {"calling an int", [] { return Block({Call(Var("i"), {})}); }, {"can't call on left node"}},
      {"too many arguments", [] { return Block({Call(Var("Nothing"), {Int(1)})}); },
       {"parameter count mismatch, expected 0, got 1"}},
      {"an argument of the wrong type", [] { return Block({Call(Member(Var("o"), "Take"), {Int(1), Int(2)})}); },
       {"unexpected type int, expected string"}},
      {"a function value's arguments have no expected types",
       [] {
         // The last type argument is the result, so g takes one float and returns nothing. The
         // literal 1 stays an int here, whereas an assignment to a float field turns an int
         // literal into a float.
         return Block({Define("g", new bpType(FuncT(TypeKind::FuncPtr, {T(TypeKind::Float), T(TypeKind::Void)})), nullptr),
                       Call(Var("g"), {Int(1)})});
       },
       {"unexpected type int, expected float"}},
      {"too many template arguments",
       [] {
         // Pick has one template parameter and gets two explicit arguments. The call's own
         // argument would fit, so the count alone causes the message.
         IndexNode* callee = Member(Var("o"), "Pick");
         callee->typeArguments = {T(TypeKind::Int), T(TypeKind::Int)};
         return Block({Call(callee, {Int(1)})});
       },
       {"wrong number of template arguments"}},
      // Literals and operators.
      {"an empty array without expected type", [] { return Let(ArrayLiteral({})); }, {"can't infer type of empty array"}},
      {"an empty array where one is expected", [] { return LetTyped(ArrayT(T(TypeKind::Int)), ArrayLiteral({})); }, {}},
      {"an empty map without expected type", [] { return Let(MapLiteral({}, {})); }, {"can't infer type of empty map"}},
      {"the first element fixes the element type", [] { return Let(ArrayLiteral({Int(1), Float(2)})); },
       {"unexpected type float, expected int"}},
      {"a map literal's second entry of other types",
       [] { return Let(MapLiteral({Str("a"), Int(2)}, {Int(1), Str("b")})); },
       {"unexpected type int, expected string", "unexpected type string, expected int"}},
      {"new of a type without class",
       [] { return Let(New(FuncT(TypeKind::FuncPtr, {T(TypeKind::Void)}))); }, {"Type can't be nil on new"}},
      {"an int tested against a class", [] { return Let(Is(Var("i"), ClassT("Other"))); },
       {"cannot check unrelated types"}},
      {"a double cast to object", [] { return Let(As(Var("d"), ClassT("object"))); }, {"types cannot be coerced: double as object"}},
      {"an int cast to object and back", [] { return Block({Define("b", nullptr, As(Var("i"), ClassT("object"))),
                                                           Define("c", nullptr, As(Var("b"), T(TypeKind::Int)))}); },
       {}},
      {"the null fallback of an int", [] { return Let(Fallback(Var("i"), Int(0))); },
       {"unexpected type object, expected int"}},
      {"the null fallback of a void value", [] { return Let(Fallback(Call(Var("Nothing"), {}), Null())); },
       {"unexpected type object, expected void", "node has no class"}},
      {"a conditional with a non-bool condition and unequal branches",
       [] { return Let(Ternary(Int(1), Int(2), Str("x"))); },
       {"unexpected type int, expected bool", "unexpected type string, expected int"}},
      {"a range of a string", [] { return Let(Range(Str("a"), Int(2))); }, {"unexpected type string, expected int"}},
      // Lambdas.
      {"an untyped closure parameter without context",
       [] { return Let(Lambda({Param("a", T(TypeKind::Void))}, Block({}))); },
       // Checking goes on: the inner copy cannot declare the parameter, so
       // the forwarding call passes one argument too many.
       {"Can't resolve type of param from context", "Can't resolve type of param",
        "parameter count mismatch, expected 0, got 1"}},
      {"an untyped nested-function parameter",
       [] {
         // A parameter of type void is how these trees write an untyped one. The expected FuncPtr
         // lists just a result, so it offers no type for "a". One message results, not three as in
         // the closure row above, because no forwarding call is made.
         return LetTyped(FuncT(TypeKind::FuncPtr, {T(TypeKind::Void)}), Lambda({Param("a", T(TypeKind::Void))}, Block({})));
       },
       {"Can't resolve type of param"}},
      {"a capture of nothing",
       [] {
         // The capture is added by hand. No local, parameter or member is called "ghost", so the
         // lookup made for the capture must fail even though the lambda body never uses the name.
         FunctionNode* l = Lambda({}, Block({}));
         l->captures.push_back(new bpCapture("ghost", false, 0));
         return Let(l);
       },
       {"Could not resolve ghost for capturing"}},
      {"a local of the enclosing function is not seen inside a lambda",
       [] {
         // k is defined before the lambda and is in scope there, but the lambda lists no capture.
         // The name must stay unresolved inside instead of reaching through to the outer local.
         return Block({Define("k", new bpType(TypeKind::Int), Int(1)),
                       Define("g", nullptr, Lambda({}, Block({Return(Var("k"))})))});
       },
       {"Can't resolve k"}},
      {"a capture is seen inside a lambda",
       [] {
         // The same tree as in the row before, now with k in the capture list. The two rows
         // together show that the capture is what makes the name visible.
         FunctionNode* l = Lambda({}, Block({Return(Var("k"))}));
         l->captures.push_back(new bpCapture("k", false, 0));
         return Block({Define("k", new bpType(TypeKind::Int), Int(1)), Define("g", nullptr, l)});
       },
       {}},
  };
  for (const auto& r : rows) {
    // Adds the row name to failures inside the loop, which otherwise would all point at the same
    // few lines.
    SCOPED_TRACE(r.name);
    // The context outlives the row, so errors of the previous row would otherwise be counted for
    // this one.
    ctx.errors.clear();
    Run({Host(r.body())});
    EXPECT_EQ(Messages(), r.messages);
    // The four stacks must be empty after failing rows as well. A check that pushes an entry and
    // leaves early on an error would hand a stale scope or expected type to whatever is checked
    // next.
    EXPECT_TRUE(ctx.statementStack.empty());
    EXPECT_TRUE(ctx.expectedTypeStack.empty());
    EXPECT_TRUE(ctx.localScopes.empty());
    EXPECT_TRUE(ctx.callArgStack.empty());
  }
}

// The nodes are kept in variables before they go into the tree, because the checker stores its
// findings in them and they are read after the run. All accesses are valid, so no message may
// appear.
TEST_F(ExpressionCheck, NamesAndMembersRecordWhatTheyFound) {
  VarNode* global = Var("game");
  VarNode* classNamed = Var("Other");
  IndexNode* constant = Member(Var("Color"), "Green");
  VarNode* implicitField = Var("i");
  FunctionCallNode* implicitCall = Call(Var("Nothing"), {});
  IndexNode* byClass = Member(Var("Other"), "shared");
  IndexNode* byObject = Member(Var("o"), "inst");
  // The call is valid and is used for its signature, not for a conversion: both arguments already
  // have the parameter types.
  FunctionCallNode* floatArgument = Call(Member(Var("o"), "Take"), {Int(1), Str("x")});
  ClassDef* c = Host(Block({Define("a", nullptr, global), Define("b", nullptr, classNamed), Define("e", nullptr, constant),
                            Define("g", nullptr, implicitField), implicitCall, Define("h", nullptr, byClass),
                            Define("j", nullptr, byObject), floatArgument}),
                     "Names");
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(global->globalValue, 0x6a6eu);
  EXPECT_EQ(global->GetType()->classDef, builtins.game);
  // Naming a class yields the class itself, so the type kind is Type and classRef points at Other.
  // It is not a value of that class.
  EXPECT_EQ(classNamed->classRef, other);
  EXPECT_EQ(classNamed->GetType()->kind, TypeKind::Type);
  // The constant is replaced by an int node with the number given in SetUp, 1 for Green. The
  // access still has the enum type, so it does not turn into a plain int for later type
  // comparisons.
  ASSERT_NE(constant->member, nullptr);
  EXPECT_EQ(constant->member->kind, kIntNode);
  EXPECT_EQ(static_cast<IntNode*>(constant->member)->value, 1);
  EXPECT_EQ(constant->type.kind, TypeKind::Enum);
  // A bare field name stays a VarNode, and the checker hangs the full access "this.i" on it as
  // redirect. Code that reads such a node has to look at redirect first.
  ASSERT_NE(implicitField->redirect, nullptr);
  EXPECT_EQ(static_cast<VarNode*>(implicitField->redirect->object)->name, "this");
  // For a call, the callee itself is replaced and the name as written survives in originalCallee.
  // Nothing is static, so the new callee is reached through the class name "Names" and not through
  // "this".
  ASSERT_NE(implicitCall->originalCallee, nullptr);
  EXPECT_EQ(static_cast<VarNode*>(implicitCall->originalCallee)->name, "Nothing");
  ASSERT_EQ(implicitCall->callee->kind, kIndexNode);
  EXPECT_EQ(static_cast<VarNode*>(static_cast<IndexNode*>(implicitCall->callee)->object)->name, "Names");
  // A static field has no receiver, even though the access has an object node for the class name.
  // For an instance field the receiver is that object node.
  EXPECT_EQ(byClass->GetReceiver(), nullptr);
  EXPECT_EQ(byObject->GetReceiver(), byObject->object);
  // The receiver's class leads the signature, the parameters follow and the result comes last.
  EXPECT_EQ(floatArgument->signature.ToString(), "MemFuncPtr<Other,int,string,void>");
  // The reference index holds the names checked, by position.
  EXPECT_NE(VarNodeIndex().Find(-1), nullptr);
}

TEST_F(ExpressionCheck, ReferencesAndIndexing) {
  // A reference parameter read by value, and assigned to.
  FunctionDef* f = StaticFunction("Bump", voidType, {Param("r", ClassT("x"))}, nullptr);
  // The type given to Param is a placeholder that is replaced here by a reference to int. Bump is
  // static, so r is at index 0 with no receiver before it.
  f->params[0]->type = T(TypeKind::Int);
  f->params[0]->type.isRef = 1;
  VarNode* read = Var("r");
  VarNode* written = Var("r");
  // One parameter is used on both sides, through two separate nodes, since the checker records
  // different facts for a read and for a write.
  f->body = Block({Define("v", nullptr, read), Assign(written, Int(2))});
  // Storing through an int-key indexing records NewindexInt.
  IndexNode* store = Index(Var("s"), Int(0));
  // A load from the same string as the store above. The pair shows that the choice between getter
  // and setter depends on the side of the assignment, not on the object.
  IndexNode* load = Index(Var("s"), Int(1));
  // Assigning a field of a value-class local makes the local a reference.
  VarNode* local = Var("q");
  ClassDef* c = Host(Block({Assign(store, Char('z')), Define("w", nullptr, load),
                            Define("q", new bpType(ClassT("Pt")), Call(Var("Pt"), {Int(1), Int(2)})),
                            Assign(Member(local, "x"), Int(5))}));
  // Bump has to join the class before the run, otherwise its nodes would still be unchecked when
  // the expectations read them.
  c->functions.push_back(f);
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // Reading a reference parameter gives its value, so the type loses the reference and the flag
  // records that a load through it is needed. As an assignment target the node keeps the reference
  // type.
  EXPECT_EQ(read->readsRefValue, 1);
  EXPECT_EQ(read->GetType()->isRef, 0);
  EXPECT_EQ(written->GetType()->isRef, 1);
  ASSERT_NE(store->member, nullptr);
  // Both sides are pointers, so this demands the very function declared in the built-in string
  // class, not merely one of the same name.
  EXPECT_EQ(store->member, builtins.Basic(TypeKind::String)->FindMember("NewindexInt"));
  EXPECT_EQ(load->member, builtins.Basic(TypeKind::String)->FindMember("IndexInt"));
  EXPECT_EQ(load->type.kind, TypeKind::Char);
  // The statement assigns q.x, yet q itself is marked as written and given a reference type,
  // because the field lies inside the value and the store must reach the local, not a copy.
  EXPECT_EQ(local->isWritten, 1);
  EXPECT_EQ(local->GetType()->isRef, 1);
}

TEST_F(ExpressionCheck, LiteralsAndOperators) {
  // Parts and formats are matched by position. The string at 0 stays as it is, the int at 1 is
  // wrapped in a conversion call, and the string at 2 is wrapped because it has the format 02.
  StringNode* text = Interpolated({Var("s"), Var("i"), Var("s")}, {"", "", "02"});
  // The float comes first and fixes the element type, so the int literal after it is accepted as a
  // float. The opposite order, int then float, is an error in the table.
  ArrayConstructor* floats = ArrayLiteral({Float(1), Int(2)});
  AsNode* boxed = As(Var("i"), ClassT("object"));
  // Tests the local b, which is defined from the cast to object one statement earlier. The order
  // of the definitions in the block therefore matters.
  IsNode* unboxing = Is(Var("b"), T(TypeKind::Int));
  IntNode* forFloat = Int(3);
  ClassDef* c = Host(Block({Define("t", nullptr, text), Define("a", nullptr, floats), Define("b", nullptr, boxed),
                            Define("u", nullptr, unboxing), Assign(Var("f"), forFloat)}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_TRUE(text->isLowered);
  // One flag for each part, telling whether it was wrapped in a call.
  EXPECT_EQ(text->wrapped, (std::vector<bool>{false, true, true}));
  ASSERT_EQ(text->parts[2]->kind, kFunctionCallNode);
  auto* formatted = static_cast<FunctionCallNode*>(text->parts[2]);
  ASSERT_EQ(formatted->arguments.size(), 1u);
  // The format reaches the call as a string argument with a percent sign in front, so 02 becomes
  // %02. The int part without such an argument is checked on the next line.
  EXPECT_EQ(static_cast<StringNode*>(formatted->arguments[0])->text, "%02");
  EXPECT_EQ(static_cast<FunctionCallNode*>(text->parts[1])->arguments.size(), 0u);
  EXPECT_EQ(floats->type.ToString(), "float[]");
  // Going from int to object needs a box, and the test of an object against int needs the reverse.
  // Each node records its own direction.
  EXPECT_EQ(boxed->boxes, 1);
  EXPECT_NE(boxed->boxOps, nullptr);
  EXPECT_EQ(unboxing->unboxes, 1);
  // The literal node itself is changed: it stays an IntNode, but isFloat is set and its type is
  // float. No conversion node is put around it.
  EXPECT_EQ(forFloat->isFloat, 1);
  EXPECT_EQ(forFloat->GetType()->kind, TypeKind::Float);
}

// Two calls with the same inferred type and one call whose type parameter cannot be inferred, all
// without explicit template arguments.
TEST_F(ExpressionCheck, GenericInstances) {
  FunctionCallNode* a = Call(Member(Var("o"), "Pick"), {Int(1)});
  FunctionCallNode* b = Call(Member(Var("o"), "Pick"), {Int(2)});
  FunctionCallNode* unused = Call(Member(Var("o"), "Make"), {});
  ClassDef* c = Host(Block({Define("x", nullptr, a), Define("y", nullptr, b), Define("z", nullptr, unused)}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // The name of an instance is built from the type arguments, the receiver, the parameters and the
  // result. Here that is int for T, then Other, int for v and int for the returned value.
  const std::string name = "Pick<int>(Other,int,int)";
  // The instance is found in Other, the class that declares Pick, and not in the host class that
  // makes the call.
  INode* instance = other->members.Lookup(name);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(static_cast<IndexNode*>(a->callee)->member, instance);
  EXPECT_EQ(static_cast<IndexNode*>(b->callee)->member, instance);  // shared by name
  EXPECT_EQ(a->GetType()->kind, TypeKind::Int);
  EXPECT_NE(other->members.Lookup("Make<object>(Other,int)"), nullptr);
  int instances = 0;
  // The generic functions are named plainly Pick and Make, so a "<" marks an instance. Expected
  // are Pick<int> and Make<object>; a count of three would mean that the second Pick call had made
  // its own copy.
  for (const FunctionDef* f : other->functions) instances += f->name.find('<') != std::string::npos ? 1 : 0;
  EXPECT_EQ(instances, 2);
}

TEST_F(ExpressionCheck, ClosuresNestedFunctionsAndBoundMethods) {
  const bpType intToString = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::String)});
  // The parameter has no type, and a.ToString() can be resolved only once "a" has received int
  // from the declared Func<int,string>. The lambda's result type, string, comes from this return.
  FunctionNode* closure = Lambda({Param("a", T(TypeKind::Void))}, Block({Return(Call(Member(Var("a"), "ToString"), {}))}));
  closure->captures.push_back(new bpCapture("this", false, 0));
  FunctionNode* noCaptures = Lambda({}, Block({}));
  // Has a typed parameter and will be assigned to a FuncPtr, which leads to a nested function
  // instead of a closure class.
  FunctionNode* pointer = Lambda({Param("a", T(TypeKind::Int))}, Block({}));
  const bpType takeType = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::String), T(TypeKind::Void)});
  // Method names without a call, on two different objects. The expected type Func turns each of
  // them into a closure over its object.
  IndexNode* bound1 = Member(Var("o1"), "Take");
  IndexNode* bound2 = Member(Var("o2"), "Take");
  ClassDef* c = Host(Block({Define("g", new bpType(intToString), closure),
                            Define("h", new bpType(FuncT(TypeKind::Func, {T(TypeKind::Void)})), noCaptures),
                            Define("k", new bpType(FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Void)})), pointer),
                            Define("o1", new bpType(ClassT("Other"))), Define("o2", new bpType(ClassT("Other"))),
                            Define("b1", new bpType(takeType), bound1),
                            Define("b2", new bpType(takeType), bound2)}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // The closure: an int parameter from the expected type, a class with
  // "Call" and the captured "this" as "_this", and its creation.
  EXPECT_EQ(closure->params[0]->type.kind, TypeKind::Int);
  EXPECT_EQ(closure->signature.ToString(), "Func<int,string>");
  ASSERT_NE(closure->closureClass, nullptr);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // rest of the generated name is deliberately left open.
  EXPECT_EQ(closure->closureClass->name.rfind("ScopeNode", 0), 0u);
  ASSERT_EQ(closure->closureClass->fields.size(), 1u);
  EXPECT_EQ(closure->closureClass->fields[0]->name, "_this");
  ASSERT_EQ(closure->closureClass->functions.size(), 1u);
  FunctionDef* call = closure->closureClass->functions[0];
  EXPECT_EQ(call->name, "Call");
  EXPECT_EQ(call->returnType.kind, TypeKind::String);
  // Call holds none of the user's statements. It consists of one return that forwards to the inner
  // function, which received the lambda's body.
  ASSERT_EQ(call->body->statements.size(), 1u);
  ASSERT_EQ(call->body->statements[0]->kind, kReturnNode);
  EXPECT_EQ(static_cast<ReturnNode*>(call->body->statements[0])->value->kind, kFunctionCallNode);
  ASSERT_NE(closure->inner, nullptr);
  // The parameters of the inner function are the lambda's own, here "a", followed by one for each
  // capture.
  ASSERT_EQ(closure->inner->params.size(), 2u);
  EXPECT_EQ(closure->inner->params[1]->name, "this");  // "this" is a parameter again inside
  EXPECT_EQ(closure->closureClass->lambdas, std::vector<FunctionNode*>{closure->inner});
  ASSERT_NE(closure->creation, nullptr);
  // The one argument is the captured "this", which fills the field _this of the new object.
  EXPECT_EQ(closure->creation->arguments.size(), 1u);
  // After the check the lambda has no body of its own any more, so later code must go through
  // inner.
  EXPECT_EQ(closure->body, nullptr);
  ClassDef* made = closure->closureClass;
  // Without captures still a class, created without arguments; void result.
  ASSERT_NE(noCaptures->closureClass, nullptr);
  // Each written lambda gets its own class. This differs from bound methods, which share one.
  EXPECT_NE(noCaptures->closureClass, made);
  EXPECT_TRUE(noCaptures->creation->arguments.empty());
  EXPECT_EQ(noCaptures->signature.ToString(), "Func<void>");
  // A second check changes nothing.
  ClassDef* first = noCaptures->closureClass;
  NewNode* creation = noCaptures->creation;
  // Calls the check directly, outside a run. If it did not notice the work already done, it would
  // build another class and creation node, and the pointers saved above would no longer match.
  EXPECT_TRUE(noCaptures->Check(ctx));
  EXPECT_EQ(noCaptures->closureClass, first);
  EXPECT_EQ(noCaptures->creation, creation);
  // Where a function pointer is expected: a nested function of the class.
  EXPECT_EQ(pointer->closureClass, nullptr);
  EXPECT_EQ(pointer->signature.ToString(), "FuncPtr<int,void>");
  // The equality also rules out the closures: their inner functions are listed in their own
  // closure classes, not in the host.
  EXPECT_EQ(c->lambdas, std::vector<FunctionNode*>{pointer});
  // Bound methods of one method share one class.
  ASSERT_NE(bound1->closure, nullptr);
  ASSERT_NE(bound2->closure, nullptr);
  ASSERT_NE(bound1->closure->closureClass, nullptr);
  // The name is made from the class and the method with nothing unique added, which lets the
  // second use find the first class. The object does not affect the class because it is a capture.
  EXPECT_EQ(bound1->closure->closureClass->name, "ScopeNodeOther_Take");
  EXPECT_EQ(bound2->closure->closureClass, bound1->closure->closureClass);
  ASSERT_EQ(bound1->closure->params.size(), 2u);
  // Parameters of the generated lambda are numbered from one, and the names used in Take's
  // declaration, a and b, are not taken over.
  EXPECT_EQ(bound1->closure->params[0]->name, "_arg1");
  EXPECT_EQ(bound1->closure->params[1]->name, "_arg2");
  // The receiver has disappeared from the type, compared with MemFuncPtr<Other,int,string,void>
  // for a direct call, since the closure already carries the object.
  EXPECT_EQ(bound1->GetType()->ToString(), "Func<int,string,void>");
  EXPECT_EQ(bound1->closure->captures[0]->refMode, 2);
}

TEST_F(ExpressionCheck, MapsWithTheChecker) {
  // Keys and values are two lists joined by position, so "a" belongs to 1 and "b" to 2. The first
  // pair is enough to fix the type as Map<string,int>.
  MapConstructor* literal = MapLiteral({Str("a"), Str("b")}, {Int(1), Int(2)});
  IndexNode* byEnum = Index(Var("em"), Member(Var("Color"), "Red"));
  IndexNode* storeByEnum = Index(Var("em"), Member(Var("Color"), "Green"));
  // The body reads e.Value, which resolves only if the loop variable is the map's enumerator and
  // not a key or a bare value.
  ForeachNode* walk = Foreach("e", Var("em"), Block({Define("v", nullptr, Member(Var("e"), "Value"))}));
  ClassDef* c = Host(Block({Define("m", nullptr, literal), Define("v", nullptr, byEnum), Assign(storeByEnum, Int(3)), walk}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(literal->type.ToString(), "Map<string,int>");
  // The literal was not given a declared type, so the checker has to supply the class for the
  // inferred map type as well as its name.
  ASSERT_NE(literal->type.classDef, nullptr);
  // Enum keys index as ints: the map class's "IndexInt" is found.
  ASSERT_NE(byEnum->member, nullptr);
  EXPECT_EQ(static_cast<FunctionDef*>(byEnum->member)->name, "IndexInt");
  EXPECT_EQ(byEnum->type.kind, TypeKind::Int);
  // A store is answered by the reference check, which records the setter.
  EXPECT_EQ(static_cast<FunctionDef*>(storeByEnum->member)->name, "NewindexInt");
  EXPECT_EQ(walk->elementType.ToString(), "DictEnumerator<Color,int>");
}

// Here nodes have null or missing children. The check must get through them without a crash; many
// rows expect no message at all, so silence is the pinned behaviour and not an oversight of the
// table.
TEST_F(ExpressionCheck, TreesThatLackAPart) {
  using Body = std::function<BlockNode*()>;
  const struct {
    const char* name;
    Body body;
    std::vector<std::string> messages;
  } rows[] = {
      {"a call without callee", [] { return Let(new FunctionCallNode(nullptr, {Int(1)}, TokenSpan())); }, {}},
      {"a member access without key", [] { return Let(new IndexNode(Var("s"), nullptr, TokenSpan(), true)); }, {}},
      {"a member access whose key is no name", [] { return Let(new IndexNode(Var("s"), Int(1), TokenSpan(), true)); },
       {}},
      {"a call whose callee type has no result",
       [] { return Block({Define("g", new bpType(FuncT(TypeKind::FuncPtr, {}))), Call(Var("g"), {})}); },
       {"can't call on left node"}},
      {"a call with an absent argument", [] { return Block({Call(Var("Nothing"), {nullptr})}); }, {}},
      {"a Func without type arguments expected by a lambda",
       [] { return LetTyped(FuncT(TypeKind::Func, {}), Lambda({}, Block({}))); },
       {"unexpected type Func<void>, expected Func<>"}},
      {"a foreach without collection", [] { return Block({Foreach("x", nullptr, Block({}))}); }, {}},
      {"a type test without type",
       [] {
         // Is takes the type by value and so always creates one. The row therefore builds a
         // complete node and removes the type afterwards, deleting it first because clearing the
         // pointer alone would leak it.
         IsNode* n = Is(Var("i"), T(TypeKind::Int));
         delete n->type;
         n->type = nullptr;
         return Let(n);
       },
       {}},
      {"a cast without operand", [] { return Let(As(nullptr, T(TypeKind::Int))); }, {}},
      {"a conditional without else", [] { return Let(Ternary(Bool(true), Int(1), nullptr)); }, {}},
      {"an array literal with an absent element", [] { return Let(ArrayLiteral({Int(1), nullptr})); },
       {"unexpected type void, expected int"}},
      {"a map literal with fewer values than keys", [] { return Let(MapLiteral({Str("a"), Str("b")}, {Int(1)})); },
       {}},
      {"a switch case without values", [] { return Block({Switch(Var("i"), {{{}, Block({})}})}); }, {}},
      {"an assignment without value", [] { return Block({new AssignNode(nullptr, Var("i"))}); }, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ctx.errors.clear();
    Run({Host(r.body())});
    EXPECT_EQ(Messages(), r.messages);
    // A missing part tends to cause an early return, and that is where a pushed scope or expected
    // type could be left behind.
    EXPECT_TRUE(ctx.localScopes.empty());
    EXPECT_TRUE(ctx.expectedTypeStack.empty());
  }
}

TEST_F(ExpressionCheck, NamePrecedenceAndScopes) {
  // A class of the run shadows a global object of the same name.
  ctx.instances.GetOrInsert("Other") = other;
  // Registers a global object under the name of the class. The number 7 serves as a marker: if the
  // global won the lookup, it would show up in globalValue, which is expected to be 0.
  GlobalObjectTable().GetOrInsert("Other") = {nullptr, 7};
  VarNode* shadowed = Var("Other");
  // A parameter wins over a local of the same name in its scope.
  VarNode* param = Var("p");
  // The local p is an int and the parameter p a float, so the type recorded for the later read
  // tells which of them was found.
  ClassDef* c = Host(Block({Define("a", nullptr, shadowed), Define("p", new bpType(TypeKind::Int), Int(1)),
                            Define("b", nullptr, param)}));
  // A static function sees the static members of its class, not the others.
  VarNode* staticSeen = Var("Nothing");
  // Lone has no receiver. Its call of the static Nothing must pass, while the instance field i has
  // no object to be read from.
  FunctionDef* lone = StaticFunction("Lone", voidType, {},
                                     Block({Call(staticSeen, {}), Define("z", nullptr, Var("i"))}));
  c->functions.push_back(lone);
  Run({c});
  // The exact list also shows that defining a local with a parameter's name gives no "already
  // defined".
  EXPECT_EQ(Messages(), std::vector<std::string>{"Can't resolve i"});
  EXPECT_EQ(shadowed->classRef, other);
  EXPECT_EQ(shadowed->globalValue, 0u);
  EXPECT_EQ(param->GetType()->kind, TypeKind::Float);
  EXPECT_EQ(param->symbolIndex, 1);  // after the receiver
  // No VarDefNode is linked, which confirms that the name was bound to the parameter and not to
  // the local.
  EXPECT_EQ(param->declaration, nullptr);
}

// Drives the node directly without a class or a run. The arguments it chooses by are taken from
// the top of callArgStack, which the test fills by hand.
TEST_F(ExpressionCheck, OverloadNodeChoice) {
  const bpType viaFloat = FuncT(TypeKind::FuncPtr, {T(TypeKind::Float), T(TypeKind::Void)});
  const bpType viaInt = FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Void)});
  auto* takesFloat = new FunctionDef("F", 1, voidType, {floatType});
  auto* takesInt = new FunctionDef("F", 1, voidType, {intType});
  OverloadNode set;
  // The float version is listed first. An int literal is acceptable to it, so it is chosen
  // although the second function would match exactly; the order of the list matters.
  set.functions = {takesFloat, takesInt};
  IntNode literal;
  VarNode variable("v", TokenSpan(), true);
  // The variable is not looked up in any scope here, so its type has to be set by hand.
  variable.type = intType;
  std::vector<INode*> withLiteral = {&literal}, withVariable = {&variable};
  EXPECT_FALSE(set.Check(ctx));  // outside a call
  // The stack holds the address of the vector, so the vectors must live until the entry is
  // replaced or popped.
  ctx.callArgStack.push_back(&withLiteral);
  EXPECT_TRUE(set.Check(ctx));
  EXPECT_EQ(set.chosen, takesFloat);  // an int literal for a float parameter
  ctx.callArgStack.back() = &withVariable;
  EXPECT_TRUE(set.Check(ctx));
  // Unlike a literal, an int variable is not accepted for a float parameter, so the choice moves
  // on to the exact match.
  EXPECT_EQ(set.chosen, takesInt);
  EXPECT_EQ(set.type.ToString(), viaInt.ToString());
  std::vector<INode*> none;
  // With an empty argument list neither one-parameter function fits. That is a different failure
  // from having no call at all, and has its own message.
  ctx.callArgStack.back() = &none;
  EXPECT_FALSE(set.Check(ctx));
  // Removes the pointer to a local vector before the vector goes away, and leaves the context as
  // it was found.
  ctx.callArgStack.pop_back();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"could not decide overloaded function",
                                                  "no overloaded function matches arguments"}));
  (void)viaFloat;
}

TEST_F(ExpressionCheck, GenericFunctionTypesAnUntypedLambdaFromTheReceiver) {
  // static void Each<T>(T[] items, Func<T,void> f) as an extension of arrays.
  auto* ext = new ExtensionDef();
  // The extension is attached by this name, which is what lets the member access xs.Each find a
  // function that the int array itself does not declare.
  ext->name = "Array";
  FunctionDef* each = StaticFunction("Each", voidType,
                                     {Param("items", ArrayT(ClassT("T"))),
                                      Param("f", FuncT(TypeKind::Func, {ClassT("T"), T(TypeKind::Void)}))},
                                     Block({}));
  each->templateParams = {"T"};
  ext->functions.push_back(each);
  // Declared before the run, so the function is already known when the host's body is checked.
  builtins.Keep(ext)->Declare(ctx);
  FunctionNode* lambda = Lambda({Param("e", T(TypeKind::Void))}, Block({}));
  // One argument is written for two parameters, because xs takes the place of items. From int[]
  // against T[] follows T = int, and only then does the type of f give the lambda's parameter its
  // type.
  FunctionCallNode* call = Call(Member(Var("xs"), "Each"), {lambda});
  ClassDef* c = Host(Block({Define("xs", new bpType(ArrayT(T(TypeKind::Int))), ArrayLiteral({Int(1)})), call}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(lambda->params[0]->type.kind, TypeKind::Int);
  ASSERT_EQ(call->callee->kind, kIndexNode);
  auto* member = static_cast<IndexNode*>(call->callee)->member;
  ASSERT_NE(member, nullptr);
  // There is no receiver class in this name, since Each is static. The array appears as an
  // ordinary first parameter, and T is replaced inside the array and Func types as well.
  EXPECT_EQ(static_cast<FunctionDef*>(member)->name, "Each<int>(int[],Func<int,void>,void)");
}

}  // namespace

}  // namespace check_expressions_test
