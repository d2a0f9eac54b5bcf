// The check of declarations: instance, interface-table and static layout
// (word model, equal to InstanceSize), generic and repeated classes, the
// override and interface rules, constructor initializers, the return rule,
// property defaults, and one run over several faulty classes.
#include <algorithm>
#include <cstring>

#include "tavro/support/check_fixture.h"

namespace check_declarations_test {

using namespace tavro_test;

namespace {

// Field takes a pointer to its type, so the common types are members that live through the whole
// test body and not temporaries.
class DeclarationCheck : public CheckTest {
 protected:
  const bpType intType{TypeKind::Int};
  const bpType doubleType{TypeKind::Double};
  const bpType charType{TypeKind::Char};
  const bpType stringType{TypeKind::String};

  // An interface function with its receiver and the extra parameters.
  IFunctionDef* InterfaceFunction(const std::string& iface, const std::string& name, int32_t slot) {
    auto* f = new IFunctionDef();
    f->name = name;
    f->params.push_back(Param("this", ClassT(iface)));
    // The slot is given by the caller and not counted here. An interface with a destructor slot
    // has to start its functions at 1, as I2 does below.
    f->vtableSlot = slot;
    return f;
  }
};

TEST_F(DeclarationCheck, LayoutOfInstancesAndInterfaceTables) {
  ClassDef* i1 = Interface("I1");
  i1->interfaceFunctions.push_back(InterfaceFunction("I1", "Ping", 0));
  ClassDef* i2 = Interface("I2");
  // The destructor takes slot 0 of this interface, which is why Pong is given slot 1.
  i2->hasDestructorSlot = 1;
  i2->interfaceFunctions.push_back(InterfaceFunction("I2", "Pong", 1));
  // An interface without functions still costs its implementer a place in the instance and an
  // entry in vtableEntries.
  ClassDef* i3 = Interface("I3");

  ClassDef* plain = Script("Plain");
  plain->fields = {Field("a", &intType), Field("b", &intType)};
  ClassDef* mixed = Script("Mixed");
  // Small and large fields alternate to force padding: the double after the char at 16 moves up to
  // 24, the string takes 32 to 64, and the size after the last char is rounded up to 72.
  mixed->fields = {Field("c", &charType), Field("d", &doubleType), Field("t", &stringType), Field("e", &charType)};
  ClassDef* root = Script("RootI", {"I1"});
  root->fields = {Field("a", &intType)};
  root->functions.push_back(Method("Ping", "RootI", T(TypeKind::Void), {}, Block({})));
  ClassDef* mid = Script("MidI", {"RootI", "I2", "I1"});  // I1 again: inherited, keeps its place
  mid->fields = {Field("d", &doubleType)};
  mid->functions.push_back(Method("Pong", "MidI", T(TypeKind::Void), {}, Block({})));
  ClassDef* leaf = Script("LeafI", {"MidI", "I3"});
  leaf->fields = {Field("x", &intType)};
  Run({i1, i2, i3, plain, mixed, root, mid, leaf});
  ASSERT_EQ(Messages(), std::vector<std::string>{});

  // Fields start at 16, and each interface takes 8 bytes. A derived class goes on from the base's
  // size with its new interfaces, then its own fields. MidI starts at RootI's 32, so I2 is at 32,
  // the double at 40 and the size is 48. LeafI puts I3 at 48 and its int at 56, ending at 60,
  // rounded to 64.
  const struct {
    ClassDef* cls;
    std::vector<ClassDef*> interfaces;
    std::vector<int32_t> interfaceOffsets;
    std::vector<int32_t> fieldOffsets;
    int32_t instanceSize;
  } rows[] = {
      {plain, {}, {}, {16, 20}, 24},
      {mixed, {}, {}, {16, 24, 32, 64}, 72},
      {root, {i1}, {16}, {24}, 32},
      {mid, {i1, i2}, {16, 32}, {40}, 48},
      {leaf, {i1, i2, i3}, {16, 32, 48}, {56}, 64},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cls->name);
    EXPECT_EQ(r.cls->interfaces, r.interfaces);
    EXPECT_EQ(r.cls->interfaceOffsets, r.interfaceOffsets);
    std::vector<int32_t> offsets;
    for (const VariableDef* f : r.cls->fields) offsets.push_back(f->offset);
    EXPECT_EQ(offsets, r.fieldOffsets);
    EXPECT_EQ(r.cls->instanceSize, r.instanceSize);
    // The stored size and the computed one must agree, since a difference would mean that two
    // parts of the compiler see different instances.
    EXPECT_EQ(r.cls->instanceSize, r.cls->InstanceSize(true));
    EXPECT_EQ(r.cls->vtableEntries.size(), r.interfaces.size());
  }
  // Interface entries: the implementing functions by slot, a destructor
  // slot first where the interface has one; inherited lists are re-filled
  // with the class's own members.
  ASSERT_EQ(mid->vtableEntries.size(), 2u);
  // MidI has no Ping of its own. The lookup climbs to RootI, and that inherited function fills the
  // slot.
  EXPECT_EQ(mid->vtableEntries[0], (std::vector<FunctionDef*>{static_cast<FunctionDef*>(mid->FindMember("Ping"))}));
  EXPECT_EQ(mid->vtableEntries[1], (std::vector<FunctionDef*>{mid->destructor, mid->functions[0]}));
  EXPECT_EQ(leaf->vtableEntries[1][0], mid->destructor);  // copied from the base
}

TEST_F(DeclarationCheck, StaticsAreZeroedAndAddressed) {
  ClassDef* c = Script("Statics");
  // One instance field among three statics shows that the two layouts are counted apart: "a" adds
  // nothing to the static offsets.
  c->fields = {Field("a", &intType), Field("s1", &intType, nullptr, true), Field("s2", &stringType, nullptr, true),
               Field("s3", &charType, nullptr, true)};
  ClassDef* none = Script("NoStatics");
  none->fields = {Field("a", &intType)};
  Run({c, none});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // Static offsets start at 0, with no header in front. The int ends at 4, the string moves up to
  // 8 and takes 32 bytes, so the char lands at 40.
  EXPECT_EQ(c->fields[1]->offset, 0);
  EXPECT_EQ(c->fields[2]->offset, 8);  // a string at its own alignment
  EXPECT_EQ(c->fields[3]->offset, 40);
  EXPECT_EQ(c->staticSize, 44);
  // The storage is made of whole 8-byte words: 44 bytes need 6 words, or 48 bytes, while
  // staticSize keeps the unrounded 44.
  ASSERT_EQ(c->staticData.size(), 6u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(c->staticData.data());
  for (int32_t i = 0; i < c->staticSize; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // Starts at 1 because fields[0] belongs to the instance. The addresses point straight into
  // staticData, so that vector must not grow or be replaced once they are set.
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_EQ(c->fields[k]->staticAddress, reinterpret_cast<TavroWord>(bytes) + c->fields[k]->offset);
  // The single int ends at 20 and the size is rounded up to 24; the statics take no room in the
  // instance.
  EXPECT_EQ(c->instanceSize, 24);
  EXPECT_EQ(none->staticSize, 0);
  EXPECT_TRUE(none->staticData.empty());
  EXPECT_EQ(none->staticDestructor, nullptr);
}

TEST_F(DeclarationCheck, GenericAndRepeatedClasses) {
  ClassDef* generic = Script("Box");
  generic->templateParams = {"T"};
  // The field keeps the address of this type, so it has to stay alive until Run has finished.
  const bpType t = ClassT("T");
  generic->fields = {Field("value", &t)};
  ClassDef* once = Script("Once");
  once->fields = {Field("a", &intType)};
  Run({generic, once});
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // Marked as checked although no layout was made: the size of a T is not known here, so the size
  // stays 0.
  EXPECT_TRUE(generic->isChecked);
  EXPECT_EQ(generic->instanceSize, 0);  // laid out only in its instances
  EXPECT_TRUE(generic->interfaceOffsets.empty());
  // A value that no layout would give: the field belongs at 16, so a second pass over the layout
  // would overwrite the 99.
  once->fields[0]->offset = 99;
  EXPECT_TRUE(once->Check(ctx));
  EXPECT_EQ(once->fields[0]->offset, 99);  // a second check changes nothing
}

TEST_F(DeclarationCheck, OverrideRules) {
  // The flags of the base's function and of the derived one, against the expected message.
  // Redefining a virtual needs the override flag and not a second virtual, while hiding a plain
  // function is allowed without flags.
  const struct {
    const char* name;
    uint8_t baseVirtual, isVirtual, isOverride;
    std::vector<std::string> messages;
  } rows[] = {
      {"override of a virtual", 1, 0, 1, {}},
      {"virtual twice", 1, 1, 0, {"cannot be virtual, superclass already has a virtual function"}},
      {"flag missing", 1, 0, 0, {"override is missing"}},
      {"plain base, no flag", 0, 0, 0, {}},
      {"plain base, override", 0, 0, 1, {"no function found to override"}},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The context is shared by the whole test, so errors of the row before would otherwise be
    // compared again.
    ctx.errors.clear();
    // The names are numbered so that no row meets a class of an earlier one. The increment comes
    // in the second name, after the first has been built, so both get the same number, such as OB0
    // and OD0.
    const std::string b = "OB" + std::to_string(n), d = "OD" + std::to_string(n++);
    ClassDef* base = Script(b);
    FunctionDef* bf = Method("Go", b, T(TypeKind::Void), {}, Block({}));
    bf->isVirtual = r.baseVirtual;
    base->functions = {Method("Pad", b, T(TypeKind::Void), {}, Block({})), bf};
    // With a virtual Pad listed ahead of it, Go is not the first virtual of its class. The slot
    // comparison below then shows that the slot was taken from the base and not counted from the
    // start.
    base->functions[0]->isVirtual = 1;
    ClassDef* derived = Script(d, {b});
    FunctionDef* df = Method("Go", d, T(TypeKind::Void), {}, Block({}));
    df->isVirtual = r.isVirtual;
    df->isOverride = r.isOverride;
    derived->functions = {df};
    Run({base, derived});
    EXPECT_EQ(Messages(), r.messages);
    // Holds for the first row alone. In the others there is either no virtual to override or no
    // valid override, so no slot is shared.
    if (r.baseVirtual && r.isOverride) {
      EXPECT_EQ(df->vtableSlot, bf->vtableSlot);
    }
  }
  // A function without a base class and with the flag.
  ctx.errors.clear();
  ClassDef* lone = Script("Lone");
  FunctionDef* f = Method("Go", "Lone", T(TypeKind::Void), {}, Block({}));
  f->isOverride = 1;
  lone->functions = {f};
  Run({lone});
  EXPECT_EQ(Messages(), std::vector<std::string>{"no function found to override"});
}

// Only a damaged stored tree marks a static member virtual or override; its
// calls must not dispatch through a receiver a static call does not have.
TEST_F(DeclarationCheck, StaticMemberTakesNoSlot) {
  const struct {
    const char* name;
    bool property;
    uint8_t isVirtual, isOverride;
  } rows[] = {
      {"static virtual function", false, 1, 0},          {"static override function", false, 0, 1},
      {"static virtual override function", false, 1, 1}, {"static virtual property", true, 1, 0},
      {"static override property", true, 0, 1},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ctx.errors.clear();
    const std::string b = "SB" + std::to_string(n), d = "SD" + std::to_string(n++);
    // The base has a virtual member of the name, so an override would take its slot.
    ClassDef* base = Script(b);
    ClassDef* derived = Script(d, {b});
    FunctionDef* plain = Method("Other", d, T(TypeKind::Void), {}, Block({}));
    plain->isVirtual = 1;
    // Points at the vtableSlot of whichever member the row builds, so that functions and
    // properties share the checks after the run.
    int32_t* slot = nullptr;
    if (r.property) {
      FieldDef* bp = Property("Go", intType);
      bp->isVirtual = 1;
      base->properties = {bp};
      FieldDef* p = Property("Go", intType);
      p->isStatic = 1;
      p->isVirtual = r.isVirtual;
      p->isOverride = r.isOverride;
      derived->properties = {p};
      slot = &p->vtableSlot;
    } else {
      FunctionDef* bf = Method("Go", b, T(TypeKind::Void), {}, Block({}));
      bf->isVirtual = 1;
      base->functions = {bf};
      FunctionDef* f = StaticFunction("Go", T(TypeKind::Void), {}, Block({}));
      f->isVirtual = r.isVirtual;
      f->isOverride = r.isOverride;
      derived->functions = {f};
      slot = &f->vtableSlot;
    }
    // Added after the static function, so its slot also shows that refusing a member does not stop
    // the numbering of those behind it.
    derived->functions.push_back(plain);
    Run({base, derived});
    // The base's rules may add their own message about the name; this one comes once.
    const std::vector<std::string> errors = ErrorMessages();
    // Exactly one, also for the row with both flags set, where testing the flags one by one could
    // report it twice.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Go: a static member cannot be virtual or override"), 1)
        << testing::PrintToString(errors);
    // -1 stands for no slot. The base's virtual Go has one, so a static override that was matched
    // by name would show that number here.
    EXPECT_EQ(*slot, -1);
    EXPECT_GE(plain->vtableSlot, 1);  // the class's other virtual members keep theirs
  }
}

TEST_F(DeclarationCheck, InterfaceMustBeImplemented) {
  ClassDef* i = Interface("IRun");
  i->interfaceFunctions = {InterfaceFunction("IRun", "Start", 0), InterfaceFunction("IRun", "Stop", 1)};
  ClassDef* c = Script("Runner", {"IRun"});
  // Stop has the right name but an extra int parameter. An interface function is matched by its
  // signature too, so this one does not implement it.
  c->functions = {Method("Start", "Runner", T(TypeKind::Void), {}, Block({})),
                  Method("Stop", "Runner", T(TypeKind::Void), {Param("hard", intType)}, Block({}))};
  Run({i, c});
  EXPECT_EQ(Messages(), std::vector<std::string>{"needs to override Stop from IRun"});
  ASSERT_EQ(c->vtableEntries.size(), 1u);
  // The table keeps its full length, and the slot without an implementation stays null, so Start
  // does not change its place.
  EXPECT_EQ(c->vtableEntries[0], (std::vector<FunctionDef*>{c->functions[0], nullptr}));
}

TEST_F(DeclarationCheck, ConstructorInitializers) {
  ClassDef* base = Script("CBase");
  ClassDef* c = Script("Ctor", {"CBase"});
  const bpType pointType = ClassT("Pt");
  builtins.AddValueClass("Pt", 8, {{"x", TypeKind::Int, 0}, {"y", TypeKind::Int, 4}});
  ClassDef* pt = TypeTable().Lookup("Pt");
  pt->isBuiltIn = 1;
  // Takes two ints, so the initializer of "p" with 2 and 3 finds a match.
  auto* ptCtor = new FunctionDef("", 1, ClassT("Pt"), {intType, intType});
  pt->constructors = new OverloadNode(ptCtor);
  pt->functions.push_back(new FunctionDef("Assign", 1, T(TypeKind::Void), {ClassT("Pt", true), ClassT("Pt")}));
  // Resolved after the constructor and Assign have been attached by hand, so that their types are
  // bound along with the class.
  pt->Resolve(ctx);
  c->fields = {Field("a", &intType), Field("p", &pointType)};
  auto* ctor = new FunctionDef(c, kConstructor);
  ctor->body = Block({});
  // Five initializers, each taking another path: a field with one value, a field with two, the
  // base class, a call to the class's own constructors, and an unknown name.
  ctor->constructorCalls.push_back({"a", {Int(1)}});
  ctor->constructorCalls.push_back({"p", {Int(2), Int(3)}});
  ctor->constructorCalls.push_back({"CBase", {}});
  // Gives two of the three messages. CBase has already been called as the superconstructor, and
  // this class has no constructor that takes one argument, so the 4 matches nothing.
  ctor->constructorCalls.push_back({"this", {Int(4)}});
  ctor->constructorCalls.push_back({"nothing", {}});
  c->constructors = new OverloadNode(ctor);
  Run({base, c});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"already has a superconstructor", "no overloaded constructor found",
                                                  "can't resolve nothing"}));
  // A field initializer becomes an assignment to the field of "this"; two
  // arguments first become the creation of the field's value.
  ASSERT_EQ(ctor->constructorCalls[0].arguments.size(), 1u);
  ASSERT_EQ(ctor->constructorCalls[0].arguments[0]->kind, kAssignNode);
  auto* p = static_cast<AssignNode*>(ctor->constructorCalls[1].arguments[0]);
  ASSERT_EQ(ctor->constructorCalls[1].arguments.size(), 1u);
  ASSERT_EQ(p->kind, kAssignNode);
  ASSERT_EQ(p->value->kind, kNewNode);
  EXPECT_EQ(static_cast<NewNode*>(p->value)->arguments.size(), 2u);
  EXPECT_EQ(static_cast<NewNode*>(p->value)->type.kind, TypeKind::Struct);
  ASSERT_EQ(p->target->kind, kIndexNode);
  // The target is bound to the field declaration itself, so later stages need not look the name up
  // again.
  EXPECT_EQ(static_cast<IndexNode*>(p->target)->member, c->fields[1]);
  EXPECT_EQ(p->assignFunction, pt->functions[0]);  // a value class is assigned by its Assign member
  ASSERT_NE(ctor->thisNode, nullptr);
  EXPECT_EQ(ctor->thisNode->name, "this");
  EXPECT_EQ(ctor->thisNode->type->classDef, c);
}

TEST_F(DeclarationCheck, MustReturnOnEveryPath) {
  // The rule looks at the form of the body and not at the values: a while (true) whose body
  // returns still fails, because a loop as last statement is taken as one that may be left.
  const struct {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The tree is built
    // when its row runs and goes straight into that row's method.
    BlockNode* (*body)();
    std::vector<std::string> messages;
  } rows[] = {
      {"return", [] { return Block({Return(Int(1))}); }, {}},
      {"if/else returning on both sides",
       [] { return Block({If(Bool(true), Block({Return(Int(1))}), Block({Return(Int(2))}))}); },
       {}},
      {"if without else", [] { return Block({If(Bool(true), Block({Return(Int(1))}))}); }, {"must return something"}},
      {"ends in a while", [] { return Block({While(Bool(true), Block({Return(Int(1))}))}); },
       {"must return something"}},
      {"empty", [] { return Block({}); }, {"must return something"}},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ctx.errors.clear();
    const std::string name = "Ret" + std::to_string(n++);
    ClassDef* c = Script(name);
    c->functions = {Method("F", name, intType, {}, r.body())};
    Run({c});
    EXPECT_EQ(Messages(), r.messages);
  }
}

TEST_F(DeclarationCheck, PropertyDefaultsAndFieldChecks) {
  ClassDef* c = Script("Props");
  FieldDef* manual = Property("Manual", intType);
  // A getter written by hand makes this a property without storage of its own, so the default
  // value set below has nothing to initialize and is refused.
  manual->getter = Method("get_Manual", "Props", intType, {}, Block({Return(Int(1))}));
  manual->defaultValue = Int(5);
  FieldDef* missing = Property("NoGetter", intType);
  c->properties = {manual, missing};
  Run({c});
  EXPECT_EQ(Messages(), std::vector<std::string>{"non auto-property cannot have a default value"});
  // The refused default does not end the check of the property: its getter's body has been checked
  // all the same.
  EXPECT_TRUE(manual->getter->isChecked);
  // Run left no message for this property, but checking it directly returns false, so the caller
  // has to look at the result and not just at the error list.
  EXPECT_FALSE(missing->Check(ctx));  // a property without getter
  EXPECT_EQ(manual->hasThis, 1);
}

TEST_F(DeclarationCheck, OneRunReportsEveryClassInOrder) {
  ClassDef* a = Script("FaultA");
  a->functions = {Method("F", "FaultA", intType, {}, Block({}))};
  ClassDef* b = Script("FaultB");
  // An unresolved name inside a return from a void function. Just the name is reported, with no
  // second message about returning a value.
  b->functions = {Method("G", "FaultB", T(TypeKind::Void), {}, Block({Return(Var("nowhere"))}))};
  ClassDef* good = Script("Fine");
  good->functions = {Method("H", "Fine", intType, {}, Block({Return(Int(3))}))};
  ClassDef* c = Script("FaultC");
  FunctionDef* o = Method("I", "FaultC", T(TypeKind::Void), {}, Block({}));
  o->isOverride = 1;
  c->functions = {o};
  // The faultless class sits between faulty ones. The messages follow the order of this list, and
  // a fault in one class does not keep the next from being checked.
  Run({a, b, good, c});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"must return something", "Can't resolve nowhere",
                                                  "no function found to override"}));
}

}  // namespace

}  // namespace check_declarations_test
