// The check of statements, one table row per case: a method body in a
// class with fields of the common kinds, and the messages the run gives.
// Then the data the checks record (loop variables, targets, assignment
// functions, written flags).
#include <functional>

#include "tavro/support/check_fixture.h"

namespace check_statements_test {

using namespace tavro_test;

namespace {

// Fixture for statement checks. Host wraps a hand-made body in a class with fields of many types,
// Run checks it, and the tests compare the messages or the data recorded in the statement nodes.
class StatementCheck : public CheckTest {
 protected:
  const bpType intType{TypeKind::Int};
  const bpType stringType{TypeKind::String};
  const bpType floatType{TypeKind::Float};
  const bpType rangeType{TypeKind::Range};
  const bpType intArray = ArrayT(T(TypeKind::Int));
  const bpType stringToInt = MapT(T(TypeKind::String), T(TypeKind::Int));
  const bpType colorType = EnumT("Color");
  int classes = 0;

  // The built-in types are prepared before the scripts run. Pt gets its constructor and Assign
  // before Resolve, and Host later refers to both Color and Pt.
  void SetUp() override {
    CheckTest::SetUp();
    builtins.AddEnum("Color", {{"Red", 0}, {"Green", 1}});
    ClassDef* point = builtins.AddValueClass("Pt", 8, {{"x", TypeKind::Int, 0}, {"y", TypeKind::Int, 4}});
    // Only a constructor with two ints exists, so a local of type Pt without an initializer has
    // none that fits; one table row depends on this.
    point->constructors = new OverloadNode(new FunctionDef("", 1, ClassT("Pt"), {intType, intType}));
    point->functions.push_back(new FunctionDef("Assign", 1, T(TypeKind::Void), {ClassT("Pt", true), ClassT("Pt")}));
    point->Resolve(ctx);
    animal = Script("Animal");
    // Dog derives from Animal, so a test of a Dog against Animal has an answer known from the
    // types alone. Both classes go through the same run.
    dog = Script("Dog", {"Animal"});
    Run({animal, dog});
  }

  // A class with fields i, s, f, arr, m, c (Color), pt (Pt), the property
  // Prop, a void function Nothing, and the method Run(int p, ref int r)
  // with `body`.
  ClassDef* Host(BlockNode* body) {
    // A new name for each body, Host0, Host1 and so on, so that the rows of the table do not
    // redefine one class in the shared context.
    const std::string name = "Host" + std::to_string(classes++);
    ClassDef* c = Script(name);
    const bpType pointType = ClassT("Pt");
    c->fields = {Field("i", &intType),      Field("s", &stringType), Field("f", &floatType),
                 Field("arr", &intArray),   Field("m", &stringToInt), Field("c", &colorType),
                 Field("pt", &pointType)};
    FieldDef* prop = Property("Prop", intType);
    prop->isAutoProperty = 1;
    c->properties = {prop};
    // Run must stay the second entry, because the next statement reaches it by its index.
    c->functions = {StaticFunction("Nothing", T(TypeKind::Void), {}, Block({})),
                    Method("Run", name, T(TypeKind::Void), {Param("p", intType), Param("r", T(TypeKind::Int))},
                           body)};
    // The receiver is at index 0 and p at 1, so r is at 2. Marking it as a reference makes r
    // assignable, while an assignment to p is an error.
    c->functions[1]->params[2]->type.isRef = 1;
    return c;
  }
  FunctionDef* RunMethod(ClassDef* c) { return c->functions[1]; }

  ClassDef* animal = nullptr;
  ClassDef* dog = nullptr;
};

// A call of Add on one literal with another. Both operands are constants, but the node is still a
// call, and the switch check rejects it as a calculated value.
INode* Concat(const char* a, const char* b) { return Call(Member(Str(a), "Add"), {Str(b)}); }

// One body for each row, checked in its own class. Messages are compared as a whole list, so their
// order counts: in the row with the open if-test, both blocks report before the condition does.
TEST_F(StatementCheck, Table) {
  using Body = std::function<BlockNode*()>;
  const struct {
    const char* name;
    Body body;
    std::vector<std::string> messages;
  } rows[] = {
      {"an expression that is not a statement", [] { return Block({Var("i")}); }, {"statement is not executable"}},
      {"if on a fixed is-test checks only the then-block",
       [] {
         // The unknown name "nowhere" stands in the else-block, which can never run for a Dog.
         // That no message appears is the proof that this block is skipped.
         return Block({Define("d", new bpType(ClassT("Dog"))),
                       If(Is(Var("d"), ClassT("Animal")), Block({}), Block({Return(Var("nowhere"))}))});
       },
       {}},
      {"if on an open test checks both blocks and the condition",
       [] { return Block({If(Var("i"), Block({Return(Var("nowhere"))}), Block({Return(Var("gone"))}))}); },
       {"Can't resolve nowhere", "Can't resolve gone", "unexpected type int, expected bool"}},
      {"while accepts an int condition", [] { return Block({While(Int(1), Block({}))}); }, {}},
      {"for compares its condition with bool", [] { return Block({For({}, Int(1), nullptr, Block({}))}); },
       {"unexpected type int, expected bool"}},
      {"for: the init variable is seen by condition, step and body",
       [] {
         // k is used in the condition, the step and the body. The bare k in the body is reported
         // as not executable and not as unresolved, which shows that it was found there.
         return Block({For({Define("k", new bpType(TypeKind::Int), Int(0))},
                           Call(Member(Var("k"), "Le"), {Int(3)}), Assign(Var("k"), Int(1)), Block({Var("k")}))});
       },
       {"statement is not executable"}},
      {"foreach over an int, a class without members",
       [] {
         // Two different failures: an int cannot be enumerated at all, whereas the host is a class
         // that was searched for Len and IndexInt without success.
         return Block({Foreach("x", Var("i"), Block({})), Foreach("y", Var("this"), Block({}))});
       },
       {"can't enumerate", "can't enumerate: no Len or no IndexInt member"}},
      {"a foreach variable is not seen after the loop",
       [] { return Block({Foreach("x", Var("arr"), Block({})), Return(Var("x"))}); }, {"Can't resolve x"}},
      {"switch on a string with a literal, an int with a char",
       [] {
         // A char is accepted as a case value for an int subject, and may stand beside an int in
         // the same case.
         return Block({Switch(Var("s"), {{{Str("a")}, Block({})}}), Switch(Var("i"), {{{Char('a'), Int(2)}, Block({})}})});
       },
       {}},
      {"switch on an enum with a constant",
       [] { return Block({Switch(Var("c"), {{{Member(Var("Color"), "Green")}, Block({Break()})}})}); }, {}},
      {"computed case values",
       [] {
         // Each value has the type of its subject, string, int and Color, but is a call, a
         // parameter and a field. The message is thus about being calculated and not about the
         // type.
         return Block({Switch(Var("s"), {{{Concat("a", "b")}, Block({})}}), Switch(Var("i"), {{{Var("p")}, Block({})}}),
                       Switch(Var("c"), {{{Var("c")}, Block({})}})});
       },
       {"switch value must not be calculated", "switch value must not be calculated",
        "switch value must not be calculated"}},
      {"switch subjects and values that are missing or of the wrong type",
       [] {
         // The float subject accounts for the first three messages, the absent value for the
         // fourth and the string for the last two. A value of the wrong type is reported twice,
         // once for its type and once as calculated.
         return Block({Switch(Var("f"), {{{Int(1)}, Block({})}}), Switch(Var("i"), {{{nullptr}, Block({})}}),
                       Switch(Var("i"), {{{Str("x")}, Block({})}})});
       },
       {"can't switch on type float", "unexpected type int, expected float", "switch value must not be calculated",
        "case requires a value", "unexpected type string, expected int", "switch value must not be calculated"}},
      {"a switch without subject", [] { return Block({Switch(nullptr, {})}); }, {"requires a value"}},
      {"break and continue outside loops",
       [] { return Block({Break(), Switch(Var("i"), {{{Int(1)}, Block({Continue()})}})}); },
       {"Can't break anything", "Can't break anything"}},
      {"a returned value in a void method", [] { return Block({Return(Int(1))}); },
       {"unexpected type int, expected void"}},
      {"var initialised with a void call",
       [] { return Block({Define("v", nullptr, Call(Var("Nothing"), {}))}); }, {"type can't be infered"}},
      {"a second definition in one scope", [] { return Block({Define("a", new bpType(TypeKind::Int)),
                                                             Define("a", new bpType(TypeKind::Int))}); },
       {"already defined"}},
      {"a value-class local without constructor for no arguments",
       [] { return Block({Define("q", new bpType(ClassT("Pt")))}); }, {"no overloaded constructor found"}},
      {"assigning to a parameter that is not a reference", [] { return Block({Assign(Var("p"), Int(1))}); },
       {"arg cannot be converted to ref"}},
      {"assigning through a reference parameter", [] { return Block({Assign(Var("r"), Int(1))}); }, {}},
      {"assigning to a literal", [] { return Block({Assign(Int(1), Int(2))}); }, {"node is not a reference"}},
      {"assigning a wrong type", [] { return Block({Assign(Var("i"), Str("x"))}); },
       {"unexpected type string, expected int"}},
      {"a range variable has no assign operator",
       [] { return Block({Define("g", new bpType(TypeKind::Range)), Assign(Var("g"), Range(Int(1), Int(2)))}); },
       {"left has no assign operator"}},
      {"assigning to fields, a property, a value-class field",
       [] {
         // Covers the kinds of target that may be assigned: a bare field, a property, a field
         // inside a value-class field, and a field through "this". The last one also gives an int
         // literal to a float.
         return Block({Assign(Var("s"), Str("t")), Assign(Var("Prop"), Int(2)), Assign(Member(Var("pt"), "x"), Int(3)),
                       Assign(Member(Var("this"), "f"), Int(4))});
       },
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops the errors of the previous row, since the context is shared by the whole table.
    ctx.errors.clear();
    Run({Host(r.body())});
    EXPECT_EQ(Messages(), r.messages);
    // Holds for rows with errors too. A loop or switch left on the statement stack would let a
    // stray break in a later row find a target and pass silently.
    EXPECT_TRUE(ctx.statementStack.empty());
    EXPECT_TRUE(ctx.expectedTypeStack.empty());
    EXPECT_TRUE(ctx.localScopes.empty());
    EXPECT_TRUE(ctx.callArgStack.empty());
  }
}

// A null initializer still leads to a type of kind Class. The test excludes one message by name
// and does not demand an empty list.
TEST_F(StatementCheck, NullInitialiserHasAType) {
  VarDefNode* o = Define("o", nullptr, Null());
  Run({Host(Block({o}))});
  ASSERT_NE(o->type, nullptr);
  EXPECT_EQ(o->type->kind, TypeKind::Class);
  for (const std::string& m : Messages()) EXPECT_NE(m, "type can't be infered");
}

TEST_F(StatementCheck, ForeachElementTypes) {
  const bpType text{TypeKind::String};
  ForeachNode* overArray = Foreach("x", Var("arr"), Block({}));
  ForeachNode* overRange = Foreach("y", Range(Int(0), Int(3)), Block({}));
  // The body assigns e.Key to a declared string, so the run stays without messages only if the
  // enumerator's key has the map's key type.
  ForeachNode* overMap = Foreach("e", Var("m"), Block({Define("k", new bpType(text), Member(Var("e"), "Key"))}));
  ForeachNode* overString = Foreach("ch", Var("s"), Block({}));
  ClassDef* c = Host(Block({overArray, overRange, overMap, overString}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(overArray->elementType.kind, TypeKind::Int);
  // An array is walked by length and index, so these two functions are recorded and the enumerator
  // stays null. The map below is recorded the other way, with an enumerator and a MoveNext
  // function.
  EXPECT_NE(overArray->lenFunction, nullptr);
  EXPECT_NE(overArray->indexFunction, nullptr);
  EXPECT_EQ(overArray->enumeratorFunction, nullptr);
  EXPECT_EQ(overRange->elementType.kind, TypeKind::Int);
  // A map is walked by its enumerator: the variable is the enumerator.
  EXPECT_EQ(overMap->elementType.ToString(), "DictEnumerator<string,int>");
  EXPECT_NE(overMap->enumeratorFunction, nullptr);
  EXPECT_NE(overMap->moveNextFunction, nullptr);
  EXPECT_EQ(overString->elementType.kind, TypeKind::Char);
}

// One valid body holds all the statements, and the nodes are kept in variables so that the
// recorded results can be read after the run.
TEST_F(StatementCheck, RecordedData) {
  WhileNode* loop = While(Bool(true), Block({Break(), Continue()}));
  // The break stands in a switch outside any loop, so its target must be the switch itself.
  SwitchNode* sw = Switch(Var("i"), {{{Int(1)}, Block({Break()})}});
  AssignNode* toString = Assign(Var("s"), Str("x"));
  AssignNode* toInt = Assign(Var("i"), Int(2));
  IndexNode* propertyTarget = Member(Var("this"), "Prop");
  IndexNode* fieldTarget = Member(Var("this"), "i");
  AssignNode* toProperty = Assign(propertyTarget, Int(3));
  AssignNode* toField = Assign(fieldTarget, Int(4));
  // The declared float[] is passed down as the expected type, so both int literals become floats.
  // Without it, the first element would have made this an int[].
  VarDefNode* floats = Define("fs", new bpType(ArrayT(T(TypeKind::Float))), ArrayLiteral({Int(1), Int(2)}));
  VarDefNode* inferred = Define("n", nullptr, Var("p"));
  ClassDef* c = Host(Block({loop, sw, toString, toInt, toProperty, toField, floats, inferred}));
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  auto* body = static_cast<BlockNode*>(loop->body);
  // Break and continue store a pointer to the statement they belong to, here the while node around
  // them.
  EXPECT_EQ(static_cast<BreakNode*>(body->statements[0])->target, loop);
  EXPECT_EQ(static_cast<ContinueNode*>(body->statements[1])->target, loop);
  EXPECT_EQ(static_cast<BreakNode*>(sw->caseBodies[0]->statements[0])->target, sw);
  ASSERT_NE(sw->subjectType, nullptr);
  EXPECT_EQ(sw->subjectType->kind, TypeKind::Int);
  // A string is stored by calling the Assign function of its class. An int needs no such function,
  // so the pointer stays null and means a plain store.
  EXPECT_EQ(toString->assignFunction, builtins.Basic(TypeKind::String)->FindMember("Assign"));
  EXPECT_NE(toString->assignFunction, nullptr);
  EXPECT_EQ(toInt->assignFunction, nullptr);
  EXPECT_EQ(propertyTarget->isWritten, 0);  // a property is stored through its setter
  EXPECT_EQ(fieldTarget->isWritten, 1);
  EXPECT_EQ(floats->type->ToString(), "float[]");
  auto* literal = static_cast<ArrayConstructor*>(floats->initializer);
  EXPECT_EQ(literal->type.ToString(), "float[]");
  // The elements remain IntNodes and are only flagged as floats, which is why the cast to IntNode
  // is still right.
  EXPECT_EQ(static_cast<IntNode*>(literal->elements[0])->isFloat, 1);
  EXPECT_EQ(inferred->type->kind, TypeKind::Int);
}

}  // namespace

}  // namespace check_statements_test
