// The declaration pass: classes (bases, interfaces, implicit members, member
// tables, virtual slots) and members (signatures, auto-properties,
// extensions, the field pass), with the mends for base loops and the
// replaced static destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/tree_builder.h"

namespace class_declaration_test {

using namespace tavro_test;

namespace {

// The count is process-wide, so a test that uses it sets it back to 0 first.
int gDeaths = 0;

// A function definition whose death can be observed. It can stand anywhere the class tree holds a
// FunctionDef, and deletion through a FunctionDef pointer still runs the counting destructor,
// because the base destructor is virtual.
class CountedFunction : public FunctionDef {
 public:
  CountedFunction(ClassDef* owner, int32_t kind) : FunctionDef(owner, kind) {}
  ~CountedFunction() override { ++gDeaths; }
};

// gtest builds a new fixture for each test, so errors gathered in ctx by one test don't reach the
// next. A test that needs an empty error list halfway through makes a local CheckContext instead,
// while the classes stay in the shared builtins.
class Declaration : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  CheckContext ctx;

  // Bases are given as names and looked up only when Resolve runs, so a subclass may be added
  // before its base exists. The tests never delete the returned pointer.
  ClassDef* Script(const std::string& name, std::vector<std::string> bases = {}) {
    return builtins.AddScriptClass(Class(name, std::move(bases)));
  }
  // An interface is an ordinary script class with a flag. The flag is what sends a base name to
  // the interfaces list instead of baseClass, so it is set here, before any class that names the
  // interface is resolved.
  ClassDef* Interface(const std::string& name) {
    ClassDef* c = Script(name);
    c->isInterface = 1;
    return c;
  }
  // Copies the texts in the order they were reported. Comparing the whole vector therefore pins
  // the number and order of errors as well as the wording, but not the spans.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& e : ctx.errors) out.push_back(e.message);
    return out;
  }
};

// The base list mixes interfaces and classes. Resolve sorts them by kind, so the interface
// standing first does not become the base class.
TEST_F(Declaration, BasesAndInterfaces) {
  ClassDef* iface = Interface("IFace");
  ClassDef* base = Script("Base");
  ClassDef* c = Script("C", {"IFace", "Base"});
  c->Resolve(ctx);
  EXPECT_EQ(c->baseClass, base);
  EXPECT_EQ(c->interfaces, (std::vector<ClassDef*>{iface}));
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_EQ(base->baseClass, builtins.object);  // resolved through C, rooted at "object"

  // A built-in class without base names gets no base at all, unlike a script class, which falls
  // back to "object".
  auto* builtin = builtins.AddBuiltinClass(new ClassDef());
  builtin->Resolve(ctx);
  EXPECT_EQ(builtin->baseClass, nullptr);
  auto* native = new ClassDef();
  native->name = "NativeThing";
  // For a built-in class this flag alone selects the "pobject" root and makes the type of the
  // class a PObject.
  native->isNativePointer = 1;
  builtins.AddBuiltinClass(native);
  native->Resolve(ctx);
  EXPECT_EQ(native->baseClass, builtins.pobject);
  EXPECT_EQ(ClassTypeOf(native).kind, TypeKind::PObject);
}

// Errors in the base list do not stop the resolution; each class is still left with a usable
// state.
TEST_F(Declaration, BaseMessages) {
  Interface("IFace");
  Script("B1");
  Script("B2");
  // B1 is taken as the base, then B2 is reported as a second one and overwrites it.
  ClassDef* twice = Script("Twice", {"B1", "B2"});
  twice->Resolve(ctx);
  EXPECT_EQ(twice->baseClass->name, "B2");  // the later one wins
  ClassDef* unknown = Script("Unknown", {"Nowhere"});
  ClassDef* repeated = Script("Repeated", {"IFace", "IFace"});
  unknown->Resolve(ctx);
  repeated->Resolve(ctx);
  EXPECT_EQ(repeated->interfaces.size(), 2u);  // appended again after the report
  // The order follows the Resolve calls: Twice, Unknown, Repeated. The single bad name in Unknown
  // accounts for two equal messages.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"class already has a baseclass", "can't resolve Nowhere",
                                                  "can't resolve Nowhere", "class already contains interface IFace"}));
}

// A loop in the base chain would make every walk along baseClass endless, so Resolve has to break
// it and leave each chain ending at "object".
TEST_F(Declaration, BaseLoopsAreCut) {
  // The shortest loop: the class loses its only base and is rooted at "object" like a class
  // without bases.
  ClassDef* self = Script("Self", {"Self"});
  self->Resolve(ctx);
  EXPECT_EQ(self->baseClass, builtins.object);
  ClassDef* a = Script("A", {"B"});
  ClassDef* b = Script("B", {"A"});
  a->fields.push_back(Field("x", &SharedType(TypeKind::Int)));
  // Resolving A resolves B on the way, and B meets A while A is still being resolved. The error
  // and the cut therefore fall on B, and A keeps B as its base. Resolving B afterwards adds no
  // message.
  a->Resolve(ctx);
  b->Resolve(ctx);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"class can't be derived from itself", "class can't be derived from itself"}));
  // The chain is cut where it closed; every walk ends.
  EXPECT_EQ(a->baseClass, b);
  EXPECT_EQ(b->baseClass, builtins.object);
  // The first argument is the base and the second the class asked about: A derives from B, but
  // after the cut B no longer derives from A.
  EXPECT_TRUE(ClassDef::IsSameOrDerived(b, a));
  EXPECT_FALSE(ClassDef::IsSameOrDerived(a, b));
  // A 16-byte header and a 4-byte int make 20, rounded up to the next multiple of 8.
  EXPECT_EQ(a->InstanceSize(true), 24);
  EXPECT_NE(a->FindMember("x"), nullptr);
  // Three classes in a ring: one error, and the ring is open.
  CheckContext ring;
  ClassDef* p = Script("P", {"Q"});
  Script("Q", {"R"});
  Script("R", {"P"});
  p->Resolve(ring);
  ASSERT_EQ(ring.errors.size(), 1u);
  EXPECT_EQ(ring.errors[0].message, "class can't be derived from itself");
  // The walk is bounded, so a ring left closed fails the test instead of hanging it. The limit of
  // 10 is well above the three classes and their root.
  int steps = 0;
  for (ClassDef* c = p; c != nullptr && steps < 10; c = c->baseClass) ++steps;
  EXPECT_LT(steps, 10);
}

// A script class that declares no constructor or destructor receives them from Resolve, complete
// with owner, parameters and signature.
TEST_F(Declaration, ImplicitMembers) {
  ClassDef* c = Script("Counter");
  // The last argument makes the field static, so the class has static state for the static
  // constructor and destructor checked below.
  c->fields.push_back(Field("total", &SharedType(TypeKind::Int), nullptr, true));
  c->Resolve(ctx);
  ASSERT_NE(c->constructors, nullptr);
  ASSERT_EQ(c->constructors->functions.size(), 1u);
  FunctionDef* ctor = c->constructors->functions[0];
  EXPECT_EQ(ctor->specialKind, kConstructor);
  EXPECT_EQ(ctor->owner, c);
  // A member signature lists the receiver, then the parameters, then the result. A constructor's
  // result is its own class, which is why Counter stands there twice.
  EXPECT_EQ(ctor->signature.ToString(), "MemFuncPtr<Counter,Counter>");
  ASSERT_NE(c->destructor, nullptr);
  EXPECT_EQ(c->destructor->signature.ToString(), "MemFuncPtr<Counter,int,void>");
  // The receiver is entered as a parameter of its own, so "destr_id" is at index 1.
  ASSERT_EQ(c->destructor->params.size(), 2u);
  EXPECT_EQ(c->destructor->params[1]->name, "destr_id");
  ASSERT_NE(c->staticConstructor, nullptr);
  EXPECT_EQ(c->staticConstructor->signature.ToString(), "FuncPtr<void>");
  ASSERT_NE(c->staticDestructor, nullptr);
  // The one slot belongs to the destructor, which sits at index 0 of each script class's virtual
  // table. The first virtual method gets slot 1.
  EXPECT_EQ(c->vtableSlotCount, 1);
  EXPECT_TRUE(ctx.errors.empty());

  // A second resolution does nothing.
  c->Resolve(ctx);
  // Had the second call run the pass again, another default constructor could have been added to
  // the set.
  EXPECT_EQ(c->constructors->functions.size(), 1u);

  // Built-in classes get no implicit members.
  ClassDef* builtin = builtins.AddBuiltinClass(new ClassDef());
  builtin->Resolve(ctx);
  EXPECT_EQ(builtin->constructors, nullptr);
  EXPECT_EQ(builtin->destructor, nullptr);
}

// Resolve puts its own static destructor in place of one that is already there, and the class
// owned the old one, so Resolve must delete it.
TEST_F(Declaration, ReplacedStaticDestructorIsFreed) {
  gDeaths = 0;
  ClassDef* c = Script("Statics");
  c->fields.push_back(Field("n", &SharedType(TypeKind::Int), nullptr, true));
  // Planted before Resolve, as if an earlier step had supplied it. The class takes over the
  // pointer; the test does not delete it.
  c->staticDestructor = new CountedFunction(c, kStaticDestructor);
  c->Resolve(ctx);
  // Read while the class is still alive, so the one death comes from the replacement and not from
  // the teardown of the fixture.
  EXPECT_EQ(gDeaths, 1);
  ASSERT_NE(c->staticDestructor, nullptr);
  EXPECT_EQ(c->staticDestructor->specialKind, kStaticDestructor);
}

// A generated constructor takes the parameters of the base constructor first, then the fields
// marked as constructor parameters, and passes each on to the place it belongs to.
TEST_F(Declaration, DefaultConstructorFromBase) {
  // Both orders: the base resolved before its subclass, and after it.
  for (bool baseFirst : {true, false}) {
    SCOPED_TRACE(baseFirst);
    CheckContext run;
    // Both passes register their classes in the same builtins, so the names differ from pass to
    // pass.
    ClassDef* base = Script(baseFirst ? "Base1" : "Base2");
    auto* baseCtor = new FunctionDef(base, kConstructor);
    baseCtor->params.push_back(Param("a", T(TypeKind::Int)));
    // Set before Resolve, so the base keeps this constructor and its subclass has a parameter "a"
    // to take over.
    base->constructors = new OverloadNode(baseCtor);
    ClassDef* derived = Script(baseFirst ? "D1" : "D2", {base->name});
    VariableDef* s = Field("s", &SharedType(TypeKind::String));
    s->isConstructorParam = 1;
    derived->fields.push_back(s);
    // In the second pass the base is still undeclared here, and resolving the subclass must bring
    // it to the same state. The receiver is the risk: once the base constructor is declared it has
    // a "this" parameter of its own, which must not be copied along with "a".
    if (baseFirst) base->Resolve(run);
    derived->Resolve(run);
    ASSERT_EQ(derived->constructors->functions.size(), 1u);
    FunctionDef* ctor = derived->constructors->functions[0];
    ASSERT_EQ(ctor->params.size(), 3u);
    EXPECT_EQ(ctor->params[0]->name, "this");
    EXPECT_EQ(ctor->params[0]->type.name, derived->name);  // its own class, not the base's
    EXPECT_EQ(ctor->params[1]->name, "a");
    EXPECT_EQ(ctor->params[2]->name, "s");
    // In the first pass this reads MemFuncPtr<D1,int,string,D1>: receiver, the base's int, the
    // field's string, and the class as the result.
    EXPECT_EQ(ctor->signature.ToString(), "MemFuncPtr<" + derived->name + ",int,string," + derived->name + ">");
    // The calls keep the order of construction: the base with "a" first, then the field "s"
    // initialized from the parameter of the same name.
    ASSERT_EQ(ctor->constructorCalls.size(), 2u);
    EXPECT_EQ(ctor->constructorCalls[0].name, base->name);
    ASSERT_EQ(ctor->constructorCalls[0].arguments.size(), 1u);
    EXPECT_EQ(static_cast<VarNode*>(ctor->constructorCalls[0].arguments[0])->name, "a");
    EXPECT_EQ(ctor->constructorCalls[1].name, "s");
    EXPECT_EQ(static_cast<VarNode*>(ctor->constructorCalls[1].arguments[0])->name, "s");
    EXPECT_TRUE(run.errors.empty());
  }
}

// A subclass starts from the members of its base and enters its own over them. Functions with
// equal parameter types replace the inherited entry; different ones are joined into an overload
// set.
TEST_F(Declaration, MemberTable) {
  ClassDef* base = Script("Base");
  base->functions.push_back(Method("f", "Base", T(TypeKind::Void), {Param("x", T(TypeKind::Int))}));
  base->functions.push_back(Method("g", "Base", T(TypeKind::Void), {}));
  base->fields.push_back(Field("count", &SharedType(TypeKind::Int)));
  ClassDef* derived = Script("Derived", {"Base"});
  FunctionDef* redefined = Method("f", "Derived", T(TypeKind::Void), {Param("x", T(TypeKind::Int))});
  FunctionDef* overload = Method("g", "Derived", T(TypeKind::Void), {Param("y", T(TypeKind::Float))});
  derived->functions = {redefined, overload};
  // Only the subclass is resolved explicitly. The base must be declared first for its members to
  // be inherited, and Resolve sees to that itself.
  derived->Resolve(ctx);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_EQ(derived->FindMember("f"), redefined);  // replaces the inherited entry
  INode* g = derived->FindMember("g");
  ASSERT_EQ(g->kind, kOverloadNode);
  auto& set = static_cast<OverloadNode*>(g)->functions;
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0], overload);  // the derived method first
  EXPECT_EQ(set[1], base->functions[1]);
  // Inherited entries are the base's own nodes, not copies, so pointers can be compared directly.
  EXPECT_EQ(derived->FindMember("count"), base->fields[0]);
  // Building the subclass's table must leave the base's table as it was; here "f" still leads to
  // the base's method.
  EXPECT_EQ(base->FindMember("f"), base->functions[0]);
}

// Clashes within one class and with an inherited name are reported, but the two cases differ in
// who keeps the name: a field or property replaces the earlier entry, while a function leaves an
// inherited field in place.
TEST_F(Declaration, MemberClashes) {
  ClassDef* c = Script("Clash");
  c->functions.push_back(Method("f", "Clash", T(TypeKind::Int), {Param("x", T(TypeKind::Int))}));
  // The parameter name differs but its type does not. Only types count, so this is the same method
  // with another return type.
  c->functions.push_back(Method("f", "Clash", T(TypeKind::Bool), {Param("y", T(TypeKind::Int))}));
  c->functions.push_back(Method("h", "Clash", T(TypeKind::Void), {}));
  c->functions.push_back(Method("h", "Clash", T(TypeKind::Void), {}));
  c->fields.push_back(Field("v", &SharedType(TypeKind::Int)));
  c->fields.push_back(Field("h", &SharedType(TypeKind::Int)));
  c->properties.push_back(Property("v", T(TypeKind::Int)));
  c->Resolve(ctx);
  // The order shows the sequence of the pass: functions, then fields, then properties. That is why
  // "h" of the fields comes before "v" of the properties.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"f cannot be only different by return type",
                                                  "h already exists with these parameters", "Name h is already taken",
                                                  "Name v is already taken"}));
  EXPECT_EQ(c->FindMember("h"), c->fields[1]);      // the field is entered all the same
  EXPECT_EQ(c->FindMember("v"), c->properties[0]);  // and so is the property

  CheckContext functions;
  ClassDef* d = Script("FieldFirst");
  d->functions.push_back(Method("x", "FieldFirst", T(TypeKind::Void), {}));
  // Added before its base, which works because "FieldFirst2" is only looked up in Resolve below.
  ClassDef* e = Script("FunctionAfterField", {"FieldFirst2"});
  ClassDef* f2 = Script("FieldFirst2");
  f2->fields.push_back(Field("x", &SharedType(TypeKind::Int)));
  e->functions.push_back(Method("x", "FunctionAfterField", T(TypeKind::Void), {}));
  d->Resolve(functions);
  e->Resolve(functions);
  // The one error belongs to the second class. The first, with a single method "x", adds nothing.
  ASSERT_EQ(functions.errors.size(), 1u);
  EXPECT_EQ(functions.errors[0].message, "Name x is already taken");
  EXPECT_EQ(e->FindMember("x"), f2->fields[0]);  // the table is unchanged
}

// One property for each way to get an override wrong: "a" hides a virtual property without the
// override flag, "b" overrides one that is not virtual, and "c" overrides a virtual int with a
// float.
TEST_F(Declaration, PropertyOverrides) {
  ClassDef* base = Script("PBase");
  FieldDef* virt = Property("a", T(TypeKind::Int));
  virt->isVirtual = 1;
  FieldDef* plain = Property("b", T(TypeKind::Int));
  FieldDef* typed = Property("c", T(TypeKind::Int));
  typed->isVirtual = 1;
  base->properties = {virt, plain, typed};
  ClassDef* derived = Script("PDerived", {"PBase"});
  FieldDef* noOverride = Property("a", T(TypeKind::Int));
  FieldDef* notVirtual = Property("b", T(TypeKind::Int));
  notVirtual->isOverride = 1;
  FieldDef* otherType = Property("c", T(TypeKind::Float));
  otherType->isOverride = 1;
  derived->properties = {noOverride, notVirtual, otherType};
  derived->Resolve(ctx);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"Field a must have override specifier", "Can't override field b, is not virtual",
                                      "Can't override field c, different types"}));
}

// Slots are numbered from the root of the hierarchy down. An override takes over the slot it
// overrides, and a new virtual member gets the next free one, so a slot number means the same
// member in every subclass.
TEST_F(Declaration, VirtualSlots) {
  ClassDef* base = Script("VBase");
  FunctionDef* speak = Method("Speak", "VBase", T(TypeKind::Void), {});
  speak->isVirtual = 1;
  FunctionDef* walk = Method("Walk", "VBase", T(TypeKind::Void), {Param("n", T(TypeKind::Int))});
  walk->isVirtual = 1;
  FieldDef* name = Property("Name", T(TypeKind::String));
  name->isVirtual = 1;
  base->functions = {speak, walk};
  base->properties = {name};
  ClassDef* derived = Script("VDerived", {"VBase"});
  FunctionDef* speak2 = Method("Speak", "VDerived", T(TypeKind::Void), {});
  speak2->isOverride = 1;
  FunctionDef* jump = Method("Jump", "VDerived", T(TypeKind::Void), {});
  jump->isVirtual = 1;
  FieldDef* name2 = Property("Name", T(TypeKind::String));
  name2->isOverride = 1;
  derived->functions = {speak2, jump};
  derived->properties = {name2};
  ClassDef* third = Script("VThird", {"VDerived"});
  FunctionDef* speak3 = Method("Speak", "VThird", T(TypeKind::Void), {});
  speak3->isOverride = 1;
  FieldDef* name3 = Property("Name", T(TypeKind::String));
  name3->isOverride = 1;
  third->functions = {speak3};
  third->properties = {name3};
  // Resolving the last class declares the two above it as well; their slots must be assigned
  // first, since its own numbering continues theirs.
  third->Resolve(ctx);
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_EQ(speak->vtableSlot, 1);
  EXPECT_EQ(walk->vtableSlot, 2);
  EXPECT_EQ(name->vtableSlot, 3);  // a virtual property takes two slots
  EXPECT_EQ(name->setterVtableSlot, 4);
  // Slot 0 for the destructor, one each for Speak and Walk, and two for the property Name: 1 + 1 +
  // 1 + 2.
  EXPECT_EQ(base->vtableSlotCount, 5);
  EXPECT_EQ(speak2->vtableSlot, 1);
  EXPECT_EQ(name2->vtableSlot, 3);  // an override reuses the base slot
  // The base uses slots 0 to 4, so the first new virtual method of the subclass gets 5 and raises
  // the count to 6.
  EXPECT_EQ(jump->vtableSlot, 5);
  EXPECT_EQ(derived->vtableSlotCount, 6);
  EXPECT_EQ(speak3->vtableSlot, 1);  // overrides of overrides
  EXPECT_EQ(name3->vtableSlot, 3);
  // Overrides alone add no slots, so the count equals that of the class above.
  EXPECT_EQ(third->vtableSlotCount, 6);

  std::vector<FunctionDef*> table;
  // Each slot is filled with the most derived implementation as seen from this class: Speak comes
  // from VDerived, Walk is not overridden and still comes from VBase.
  derived->BuildVirtualTable(table);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0], derived->destructor);
  EXPECT_EQ(table[1], speak2);
  EXPECT_EQ(table[2], walk);
  EXPECT_EQ(table[3], name->getter);
  EXPECT_EQ(table[4], nullptr);  // no setter
  EXPECT_EQ(table[5], jump);

  // An override whose parameters differ from the base's is reported.
  CheckContext mismatch;
  ClassDef* bad = Script("VBad", {"VBase"});
  FunctionDef* walk2 = Method("Walk", "VBad", T(TypeKind::Void), {Param("n", T(TypeKind::Float))});
  walk2->isOverride = 1;
  bad->functions = {walk2};
  bad->Resolve(mismatch);
  EXPECT_EQ(walk2->vtableSlot, 2);  // the slot is taken, and the mismatch reported
  ASSERT_EQ(mismatch.errors.size(), 1u);
  // The type of the override is named first and the type the base asks for second.
  EXPECT_EQ(mismatch.errors[0].message, "unexpected type float, expected int");
}

// Two kinds of function that script code does not implement in the class: those an interface only
// announces, and those bound to entries of a native virtual table.
TEST_F(Declaration, InterfaceFunctionsAndNatives) {
  ClassDef* iface = Interface("IRun");
  auto* run = new IFunctionDef();
  run->name = "Run";
  // The void parameter is dropped from the signature, and no receiver is put in front, so float
  // and the bool result are all that remain.
  run->params = {Param("speed", T(TypeKind::Float)), Param("nothing", T(TypeKind::Void))};
  run->returnType = T(TypeKind::Bool);
  iface->interfaceFunctions.push_back(run);
  iface->Resolve(ctx);
  EXPECT_EQ(run->signature.ToString(), "MemFuncPtr<float,bool>");
  EXPECT_EQ(iface->FindMember("Run"), run);

  // The provider returns the address of element 1, so the word before the table, 0x700, is still
  // inside the array; Resolve stores it in records. The array is static, which lets the lambda
  // name it without a capture.
  static TavroWord nativeTable[4] = {0x700, 0x701, 0x702, 0x703};
  auto* native = new ClassDef();
  native->name = "NativeVt";
  native->nativeVtableProvider = [] { return static_cast<const TavroWord*>(nativeTable + 1); };
  // Both start with a native address of 0, and Resolve fills it in from the table.
  native->functions = {new FunctionDef("a", 0, T(TypeKind::Void), {}), new FunctionDef("b", 0, T(TypeKind::Void), {})};
  builtins.AddBuiltinClass(native);
  native->Resolve(ctx);
  EXPECT_EQ(native->records, reinterpret_cast<const void*>(0x700));
  EXPECT_EQ(native->functions[0]->vtableSlot, 1);
  // Functions take slots in order, starting at 1. Slot 1, counted from the address the provider
  // returned, is 0x702, and slot 2 is 0x703; slot 0, holding 0x701, goes to neither function.
  EXPECT_EQ(native->functions[0]->native, 0x702u);
  EXPECT_EQ(native->functions[1]->native, 0x703u);
  // The reserved slot 0 and the two functions.
  EXPECT_EQ(native->vtableSlotCount, 3);
}

// An instance is a 16-byte header, then the fields, each aligned to its type, and the total is
// rounded up to 8 bytes. The argument of InstanceSize chooses whether the 8-byte interface
// pointers are included.
TEST_F(Declaration, InstanceSizes) {
  const bpType intType(TypeKind::Int);
  ClassDef* iface = Interface("ISized");
  ClassDef* root = Script("Root");
  root->fields = {Field("a", &intType), Field("b", &intType), Field("s", &intType, nullptr, true)};
  root->Resolve(ctx);
  // 16 + 4 + 4: the static field "s" takes no room in the instance.
  EXPECT_EQ(root->InstanceSize(false), 24);
  ClassDef* withInterface = Script("RootI", {"ISized"});
  withInterface->fields = {Field("a", &intType), Field("b", &intType), Field("s", &intType, nullptr, true)};
  withInterface->Resolve(ctx);
  EXPECT_EQ(withInterface->InstanceSize(true), 32);
  EXPECT_EQ(withInterface->InstanceSize(false), 24);
  // Each field at its own alignment; the size rounded up to a word.
  ClassDef* mixed = Script("Mixed");
  const bpType d(TypeKind::Double), c(TypeKind::Char), s(TypeKind::String);
  mixed->fields = {Field("c", &c), Field("d", &d), Field("t", &s), Field("e", &c)};
  mixed->Resolve(ctx);
  // The first char sits at 16, and the double moves to the next multiple of 8, so the char costs 8
  // bytes. The double takes 8 and the string 32, and the last char is padded to 8, which gives 72.
  EXPECT_EQ(mixed->InstanceSize(true), 16 + 8 + 8 + 32 + 8);
  // The bases' interface pointers count too, and an interface once.
  ClassDef* derived = Script("DerivedI", {"RootI", "ISized"});
  derived->fields = {Field("x", &intType)};
  derived->Resolve(ctx);
  EXPECT_EQ(derived->interfaces.size(), 1u);
  // RootI brings 32 bytes including its pointer for ISized, and the int is padded to 8. ISized is
  // named again by the subclass but adds no second pointer.
  EXPECT_EQ(derived->InstanceSize(true), 32 + 8);
  ClassDef* iface2 = Interface("IOther");
  (void)iface;
  (void)iface2;
  ClassDef* more = Script("More", {"RootI", "IOther"});
  more->Resolve(ctx);
  // No fields of its own: 32 from RootI and 8 for the pointer to IOther, an interface that RootI
  // does not have.
  EXPECT_EQ(more->InstanceSize(true), 32 + 8);
  EXPECT_TRUE(ctx.errors.empty());
}

// Members that an extension adds to "Array" must be found on each array class, although a class
// such as "int[]" does not name Array as its base.
TEST_F(Declaration, FindMemberOnArrays) {
  auto* ext = new ExtensionDef();
  ext->name = "Array";
  FunctionDef* shuffle = StaticFunction("Shuffle", T(TypeKind::Void), {});
  ext->functions.push_back(shuffle);
  builtins.Keep(ext)->Declare(ctx);
  auto* intArray = new ClassDef();
  // The class is given nothing but a name and is never resolved, so the lookup of "Shuffle" has
  // only the name to go by.
  intArray->name = "int[]";
  builtins.AddBuiltinClass(intArray);
  EXPECT_EQ(intArray->FindMember("Shuffle"), shuffle);
  EXPECT_EQ(builtins.array->FindMember("Shuffle"), shuffle);
  EXPECT_EQ(builtins.array->FindMember("Missing"), nullptr);
  ClassDef shortName;
  // Brackets without an element type in front are not an array name, so the lookup finds nothing.
  shortName.name = "[]";
  EXPECT_EQ(shortName.FindMember("Shuffle"), nullptr);
}

// FindConstructor takes the arguments without the receiver and returns the first constructor that
// accepts them, or null.
TEST_F(Declaration, ConstructorChoice) {
  ClassDef* c = Script("Vec");
  auto* exact = new FunctionDef(c, kConstructor);
  exact->params = {Param("x", T(TypeKind::Int)), Param("y", T(TypeKind::Float))};
  auto* later = new FunctionDef(c, kConstructor);
  later->params = {Param("x", T(TypeKind::Int)), Param("y", T(TypeKind::Float))};
  c->constructors = new OverloadNode(later);
  // Add puts a function in front of those already in the set. Both constructors have the same
  // parameter types, so position alone decides which one is found.
  c->constructors->Add(exact);  // exact first
  c->Resolve(ctx);
  std::vector<INode*> literals = {Int(1), Int(2)};
  EXPECT_EQ(c->constructors->FindConstructor(literals), exact);  // an int literal for a float parameter
  VarNode floatVar("f", TokenSpan(), false);
  floatVar.type = bpType(TypeKind::Float);
  // The leniency is for int literals given to float parameters. A float variable is not accepted
  // for the int parameter "x".
  std::vector<INode*> wrong = {&floatVar, literals[1]};
  EXPECT_EQ(c->constructors->FindConstructor(wrong), nullptr);
  std::vector<INode*> one = {literals[0]};
  EXPECT_EQ(c->constructors->FindConstructor(one), nullptr);
  // Only the two literals are on the heap. The variable in the second list lives on the stack and
  // must not be deleted.
  DeleteNodes(literals);
}

// Unlike FindConstructor, FindByArguments expects the receiver as the first argument, ahead of the
// ones written in the call.
TEST_F(Declaration, OverloadChoice) {
  ClassDef* base = Script("OBase");
  ClassDef* sub = Script("OSub", {"OBase"});
  // Links the subclass to its base; the match of an OSub instance against an OBase parameter below
  // depends on that link.
  sub->Resolve(ctx);
  ClassDef* host = Script("Host");
  FunctionDef* takesBase = Method("Use", "Host", T(TypeKind::Void), {Param("b", ClassT("OBase"))});
  FunctionDef* takesInt = Method("Use", "Host", T(TypeKind::Void), {Param("i", T(TypeKind::Int))});
  // The last type of a Func is its result, so this one takes two ints and the other "Map" takes
  // one.
  FunctionDef* generic2 =
      Method("Map", "Host", T(TypeKind::Void),
             {Param("f", FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Int), T(TypeKind::Void)}))});
  generic2->templateParams = {"T"};
  FunctionDef* generic1 = Method("Map", "Host", T(TypeKind::Void),
                                 {Param("f", FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Void)}))});
  generic1->templateParams = {"T"};
  host->functions = {takesBase, takesInt, generic2, generic1};
  host->Resolve(ctx);
  VarNode receiver("h", TokenSpan(), false);
  receiver.type = ClassTypeOf(host);
  VarNode instance("s", TokenSpan(), false);
  instance.type = ClassTypeOf(sub);
  auto* set = static_cast<OverloadNode*>(host->FindMember("Use"));
  // A name with a single function is entered as the function itself, so the kind is checked before
  // the result of the cast is used.
  ASSERT_EQ(set->kind, kOverloadNode);
  EXPECT_EQ(set->FindByArguments({&receiver, &instance}), takesBase);  // a subclass instance for the base
  IntNode number;
  EXPECT_EQ(set->FindByArguments({&receiver, &number}), takesInt);
  EXPECT_EQ(set->FindByArguments({&number, &number}), nullptr);  // the receiver must be an object
  EXPECT_EQ(set->FindBySignature(takesInt->signature), takesInt);
  EXPECT_EQ(set->FindOverride(takesBase->signature), takesBase);

  auto* maps = static_cast<OverloadNode*>(host->FindMember("Map"));
  ASSERT_EQ(maps->kind, kOverloadNode);
  // The lambdas differ only in their number of parameters, and that is enough to choose between
  // the two generic methods.
  FunctionNode* two = Lambda({Param("a", T(TypeKind::Int)), Param("b", T(TypeKind::Int))}, nullptr);
  EXPECT_EQ(maps->FindByArguments({&receiver, two}), generic2);
  FunctionNode* one = Lambda({Param("a", T(TypeKind::Int))}, nullptr);
  EXPECT_EQ(maps->FindByArguments({&receiver, one}), generic1);
  delete one;
  delete two;
  (void)base;
}

// ResolveConstructor first looks for a matching constructor, then turns each named initializer
// into an assignment to the field of that name.
TEST_F(Declaration, ResolveConstructorAndInitializers) {
  ClassDef* none = builtins.AddBuiltinClass(new ClassDef());
  IntNode at;
  std::vector<NamedInitializer> noInit;
  // A built-in class gets no implicit constructor, so there is no set to search. That is a
  // different message from a set without a match.
  none->ResolveConstructor(ctx, {}, noInit, &at);
  ClassDef* c = Script("Init");
  c->fields.push_back(Field("x", &SharedType(TypeKind::Int)));
  c->functions.push_back(Method("m", "Init", T(TypeKind::Void), {}));
  c->Resolve(ctx);
  IntNode one;
  // The class has just its implicit constructor without parameters, so a single argument matches
  // nothing.
  c->ResolveConstructor(ctx, {&one}, noInit, &at);
  // Only "x" is a field. The method "m" is found but cannot be assigned, and "nothing" is not
  // found; both give the same message.
  std::vector<NamedInitializer> inits = {{"x", Int(1)}, {"m", Int(2)}, {"nothing", Int(3)}};
  // A recognizable position, to show that the new assignment takes over the span of the value it
  // wraps.
  inits[0].value->span = TokenSpan(6, 6);
  c->ResolveConstructor(ctx, {}, inits, &at);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"no constructor found", "no overloaded constructor found",
                                                  "can't resolve name", "can't resolve name"}));
  // Emptied so that the count at the end covers the second resolution alone.
  ctx.errors.clear();
  ASSERT_EQ(inits[0].value->kind, kAssignNode);
  auto* assign = static_cast<AssignNode*>(inits[0].value);
  EXPECT_EQ(assign->span, TokenSpan(6, 6));
  EXPECT_EQ(assign->value->kind, kIntNode);
  ASSERT_EQ(assign->target->kind, kIndexNode);
  auto* target = static_cast<IndexNode*>(assign->target);
  EXPECT_EQ(target->object->kind, kLocalNode);
  EXPECT_EQ(target->object->GetType()->classDef, c);
  // A second resolution leaves the assignment alone.
  c->ResolveConstructor(ctx, {}, inits, &at);
  // The list is changed in place, so a second call sees the assignment and must not wrap it in
  // another one.
  EXPECT_EQ(inits[0].value, assign);
  EXPECT_EQ(assign->value->kind, kIntNode);
  EXPECT_EQ(ctx.errors.size(), 2u);  // the two names that are no fields, again
  // The first element now holds the assignment instead of the literal it was created with; the
  // other two still hold their literals.
  for (auto& i : inits) delete i.value;
}

// Using a template with arguments makes a class of its own: members are copied with the arguments
// put in for K and V, and the copy is then declared like any script class. The template stays
// undeclared.
TEST_F(Declaration, GenericInstances) {
  ClassDef* pair = Script("Pair");
  pair->templateParams = {"K", "V"};
  pair->baseNames = {"object"};
  const bpType k = ClassT("K"), v = ClassT("V");
  pair->fields.push_back(Field("key", &k));
  pair->fields.push_back(Field("value", &v));
  pair->functions.push_back(Method("Get", "Pair", ClassT("V"), {}));
  FieldDef* item = Property("Item", ClassT("V"));
  item->isAutoProperty = 1;
  pair->properties.push_back(item);
  pair->fields.push_back(Field("counter", &SharedType(TypeKind::Int), nullptr, true));
  pair->Resolve(ctx);  // a template is not declared itself
  EXPECT_EQ(pair->constructors, nullptr);
  // Entered under its bare name, which is how the type Pair<int,string> finds the template.
  ctx.instances.GetOrInsert("Pair") = pair;

  bpType t = GenericT("Pair", {T(TypeKind::Int), T(TypeKind::String)});
  ASSERT_TRUE(t.Resolve(ctx, nullptr));
  ClassDef* inst = t.classDef;
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->name, "Pair<int,string>");
  EXPECT_EQ(ctx.instances.Lookup("Pair<int,string>"), inst);
  EXPECT_EQ(inst->isBuiltIn, 0);
  // The fields "key", "value" and "counter", and the backing field made for the auto-property
  // "Item", which comes last.
  ASSERT_EQ(inst->fields.size(), 4u);
  EXPECT_EQ(inst->fields[0]->type->kind, TypeKind::Int);
  EXPECT_EQ(inst->fields[1]->type->kind, TypeKind::String);
  EXPECT_NE(inst->fields[0], pair->fields[0]);
  EXPECT_EQ(inst->FindMember("Get")->kind, kFunctionDef);
  EXPECT_EQ(static_cast<FunctionDef*>(inst->FindMember("Get"))->returnType.kind, TypeKind::String);
  EXPECT_EQ(inst->baseClass, builtins.object);
  // Properties travel into the instance too, and get their backing field there.
  INode* instItem = inst->FindMember("Item");
  ASSERT_NE(instItem, nullptr);
  ASSERT_EQ(instItem->kind, kFieldDef);
  EXPECT_NE(instItem, item);
  EXPECT_EQ(static_cast<FieldDef*>(instItem)->type.kind, TypeKind::String);
  EXPECT_NE(static_cast<FieldDef*>(instItem)->getter, nullptr);
  EXPECT_EQ(inst->fields.back()->isSynthesized, 1);
  EXPECT_TRUE(inst->isResolved && inst->fieldsResolved);
  EXPECT_NE(inst->staticConstructor, nullptr);  // the instance declares its own
  EXPECT_EQ(pair->staticConstructor, nullptr);

  bpType again = GenericT("Pair", {T(TypeKind::Int), T(TypeKind::String)});
  ASSERT_TRUE(again.Resolve(ctx, nullptr));
  // The second use finds the instance by its full name, so equal arguments give the same class and
  // pointer comparison of types holds.
  EXPECT_EQ(again.classDef, inst);
  bpType wrongCount = GenericT("Pair", {T(TypeKind::Int)});
  // One argument for two template parameters. This is the only error, so everything before it was
  // resolved without a message.
  EXPECT_FALSE(wrongCount.Resolve(ctx, nullptr));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"template arguments count mismatch"}));
}

// Each instance needs a deeper one for its field, so the nesting is cut at a fixed depth. The cut
// must not fail the instances above it or repeat its message at every level on the way back.
TEST_F(Declaration, SelfNestingTemplateStops) {
  // class A<T> { A<A<T>> next; } would instantiate without end.
  ClassDef* a = Script("Nest");
  a->templateParams = {"T"};
  bpType nested = GenericT("Nest", {GenericT("Nest", {ClassT("T")})});
  a->fields.push_back(Field("next", &nested));
  ctx.instances.GetOrInsert("Nest") = a;
  bpType t = GenericT("Nest", {T(TypeKind::Int)});
  EXPECT_TRUE(t.Resolve(ctx, nullptr));
  // The deepest instance cannot bind its field: one message names the
  // template and the depth, and everything above it stands.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Nest<T> expands without end, 16 levels deep"}));
  // The depth has to return to zero, or the next template would start partway to the limit and be
  // refused too early.
  EXPECT_EQ(ctx.instantiationDepth, 0);
  // The template itself and one instance for each level.
  EXPECT_EQ(ctx.instances.Count(), 1 + kMaxInstantiationDepth);
  // Checking them later adds nothing, and a second use of the template is
  // not reported again.
  ctx.BeginChecking();
  bpType other = GenericT("Nest", {T(TypeKind::String)});
  EXPECT_TRUE(other.Resolve(ctx, nullptr));
  EXPECT_EQ(ctx.ErrorCount(), 1);
  EXPECT_EQ(ctx.instantiationDepth, 0);
}

// A capture looks its name up through the enclosing scopes and records what it found: the type,
// and either the index of a parameter or the node of a local variable.
TEST_F(Declaration, Captures) {
  CheckContext run;
  FunctionNode lambda;
  lambda.span = TokenSpan(8, 9);
  bpType paramType(TypeKind::Float);
  VarDefNode local(new bpType(TypeKind::Char), "l", nullptr, TokenSpan(), 0);
  ScopeGuard function(run, true);
  // The index 3 is arbitrary and must turn up again in the capture's symbolIndex.
  run.DeclareParameter(&lambda, &paramType, 3, "p");
  run.DefineLocal(&local, "l");
  ScopeGuard barrier(run, true);  // barriers do not stop a capture
  bpCapture p("p", false, 0), l("l", false, 0), missing("m", false, 0);
  EXPECT_TRUE(p.Resolve(run, &lambda, 0));
  EXPECT_EQ(p.type.kind, TypeKind::Float);
  EXPECT_EQ(p.symbolIndex, 3);
  EXPECT_TRUE(l.Resolve(run, &lambda, 1));
  EXPECT_EQ(l.capturedNode, &local);
  EXPECT_EQ(l.type.kind, TypeKind::Char);
  // The last argument of Resolve is the capture's own position in the lambda and is stored as
  // given.
  EXPECT_EQ(l.captureIndex, 1);
  EXPECT_FALSE(missing.Resolve(run, &lambda, 2));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].message, "Could not resolve m for capturing");
  // The error is placed at the span of the lambda passed in.
  EXPECT_EQ(run.errors[0].span, TokenSpan(8, 9));
}

// --- Members -------------------------------------------------------------

TEST_F(Declaration, Extensions) {
  // The extension mixes one acceptable function with three that are refused: one with a receiver,
  // one that is virtual despite being static, and one with the same parameter types as the first.
  // Each refusal leaves the others unaffected.
  auto* ints = new ExtensionDef();
  ints->name = "int";
  FunctionDef* twice = StaticFunction("Twice", T(TypeKind::Int), {Param("x", T(TypeKind::Int))});
  FunctionDef* notStatic = Method("Bad", "int", T(TypeKind::Void), {});
  FunctionDef* virt = StaticFunction("Virt", T(TypeKind::Void), {});
  virt->isVirtual = 1;
  FunctionDef* clash = StaticFunction("Twice", T(TypeKind::Int), {Param("y", T(TypeKind::Int))});
  ints->functions = {twice, notStatic, virt, clash};
  // Declares the functions as members of the class that the extension names, here the built-in
  // int.
  builtins.Keep(ints)->Declare(ctx);
  ClassDef* intClass = builtins.Basic(TypeKind::Int);
  EXPECT_EQ(intClass->FindMember("Twice"), twice);
  // A static function has no receiver, so the signature is a FuncPtr with the parameter and the
  // result.
  EXPECT_EQ(twice->signature.ToString(), "FuncPtr<int,int>");
  EXPECT_EQ(intClass->FindMember("Bad"), nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"extension must be static only", "extension must be static only",
                                                  "Twice already exists with these parameters"}));
  auto* unknown = new ExtensionDef();
  unknown->name = "Nowhere";
  unknown->span = TokenSpan(3, 3);
  unknown->functions = {StaticFunction("F", T(TypeKind::Void), {})};
  CheckContext other;
  builtins.Keep(unknown)->Declare(other);
  ASSERT_EQ(other.errors.size(), 1u);
  EXPECT_EQ(other.errors[0].message, "can't resolve Nowhere");
  // Placed at the extension, not at the start of the text.
  EXPECT_EQ(other.errors[0].span, TokenSpan(3, 3));
}

// An auto-property becomes a hidden field, a getter and, unless it is read-only, a setter. The
// fields are appended in the order of the properties.
TEST_F(Declaration, AutoProperties) {
  ClassDef* c = Script("Props");
  FieldDef* count = Property("Count", T(TypeKind::Int));
  count->isAutoProperty = 1;
  count->defaultValue = Int(5);
  FieldDef* readOnly = Property("Id", T(TypeKind::String));
  readOnly->isAutoProperty = readOnly->isReadOnly = 1;
  FieldDef* shared = Property("Total", T(TypeKind::Int));
  shared->isAutoProperty = shared->isStatic = 1;
  c->properties = {count, readOnly, shared};
  c->Resolve(ctx);
  EXPECT_TRUE(ctx.errors.empty());
  ASSERT_EQ(c->fields.size(), 3u);
  VariableDef* backing = c->fields[0];
  // A search from the end limited to position 0 is a test for the prefix. What follows the prefix
  // is left open, but it must differ from property to property.
  EXPECT_EQ(backing->name.rfind("_backing_Count_", 0), 0u);
  EXPECT_EQ(backing->isSynthesized, 1);
  // The default value moves to the backing field and the property lets go of it, so the node has a
  // single holder.
  EXPECT_EQ(count->defaultValue, nullptr);
  ASSERT_NE(backing->initializer, nullptr);
  EXPECT_EQ(static_cast<IntNode*>(backing->initializer)->value, 5);
  EXPECT_NE(c->fields[0]->name, c->fields[1]->name);
  ASSERT_NE(count->getter, nullptr);
  ASSERT_NE(count->setter, nullptr);
  EXPECT_EQ(count->getter->signature.ToString(), "MemFuncPtr<Props,int>");
  EXPECT_EQ(count->setter->signature.ToString(), "MemFuncPtr<Props,int,void>");
  EXPECT_EQ(count->setter->params[1]->name, "newValue");
  // The body is a single return of this[backing field], with the field's name as the string key.
  auto* ret = static_cast<ReturnNode*>(count->getter->body->statements[0]);
  auto* access = static_cast<IndexNode*>(ret->value);
  EXPECT_EQ(static_cast<VarNode*>(access->object)->name, "this");
  EXPECT_EQ(static_cast<StringNode*>(access->key)->text, backing->name);
  EXPECT_NE(readOnly->getter, nullptr);
  EXPECT_EQ(readOnly->setter, nullptr);
  // A static property's accessors take no receiver and reach the field through the class.
  EXPECT_EQ(shared->getter->signature.ToString(), "FuncPtr<int>");
  EXPECT_EQ(shared->setter->signature.ToString(), "FuncPtr<int,void>");
  EXPECT_EQ(c->fields[2]->isStatic, 1);
  auto* staticRet = static_cast<ReturnNode*>(shared->getter->body->statements[0]);
  EXPECT_EQ(static_cast<VarNode*>(static_cast<IndexNode*>(staticRet->value)->object)->name, "Props");
  // The backing field of "Total" is static, so the class has static state although it declared no
  // field itself.
  ASSERT_NE(c->staticConstructor, nullptr);
}

// The field pass runs after the declaration and gives each field without a type the type of its
// initializer.
TEST_F(Declaration, FieldInference) {
  ClassDef* c = Script("Infer");
  c->fields.push_back(Field("n", nullptr, Int(3)));
  // The initializer is checked: a call of a static function without result.
  c->functions.push_back(StaticFunction("f", T(TypeKind::Void), {}, Block({})));
  c->fields.push_back(Field("v", nullptr, Call(Var("f"), {})));
  // Neither a type nor a value, so there is nothing to infer from.
  c->fields.push_back(Field("e", nullptr));
  const bpType declared(TypeKind::Float);
  // A declared type is kept, and an int literal is accepted for a float field without a message.
  c->fields.push_back(Field("typed", &declared, Int(1)));
  c->Resolve(ctx);
  // Separate from Resolve because an initializer may call members of the class, such as "f" here,
  // and these must already be declared.
  c->ResolveFields(ctx);
  ASSERT_NE(c->fields[0]->type, nullptr);
  EXPECT_EQ(c->fields[0]->type->kind, TypeKind::Int);
  EXPECT_EQ(c->fields[0]->type->classDef, builtins.Basic(TypeKind::Int));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"type can't be inferred", "var needs a value"}));
  // Whatever the pass pushes while checking an initializer must be popped again, also for the
  // fields that failed.
  EXPECT_TRUE(ctx.expectedTypeStack.empty());
  EXPECT_TRUE(ctx.classStack.empty());
  c->ResolveFields(ctx);  // once only
  EXPECT_EQ(ctx.errors.size(), 2u);
}

// Each kind of function has its own rule for the receiver: constructors and methods get one, a
// native member already has it as the first listed type, and a static function has none.
TEST_F(Declaration, FunctionSignatures) {
  ClassDef* c = Script("Sig");
  auto* ctor = new FunctionDef(c, kConstructor);
  ctor->params = {Param("x", T(TypeKind::Int))};
  c->constructors = new OverloadNode(ctor);
  FunctionDef* generic = Method("G", "Sig", ClassT("T"), {Param("t", ClassT("T"))});
  generic->templateParams = {"T"};
  // The class is given as the first parameter type. Marked as a native member, the function uses
  // it as the receiver instead of adding another.
  FunctionDef* member = new FunctionDef("N", 0x55, T(TypeKind::Int), {ClassT("Sig"), T(TypeKind::Float)});
  member->specialKind = kNativeMember;
  FunctionDef* plain = StaticFunction("S", T(TypeKind::Bool), {Param("a", T(TypeKind::Char))});
  c->functions = {generic, member, plain};
  c->Resolve(ctx);
  EXPECT_EQ(ctor->signature.ToString(), "MemFuncPtr<Sig,int,Sig>");
  EXPECT_EQ(ctor->returnType.ToString(), "Sig");
  ctor->Declare(ctx);  // declared again: the first signature stays
  EXPECT_EQ(ctor->signature.ToString(), "MemFuncPtr<Sig,int,Sig>");
  // The receiver and "x". A second declaration that added the receiver again would make it three.
  EXPECT_EQ(ctor->params.size(), 2u);
  EXPECT_EQ(generic->signature.ToString(), "MemFuncPtr<Sig,T,T>");
  // The template parameter stays a bare name in the signature; it has no class until the method is
  // used with a real type.
  EXPECT_EQ(generic->signature.args[1].classDef, nullptr);  // not resolved
  EXPECT_EQ(member->signature.ToString(), "MemFuncPtr<Sig,float,int>");
  EXPECT_EQ(member->signature.args[0].classDef, c);
  EXPECT_EQ(plain->signature.ToString(), "FuncPtr<char,bool>");
  EXPECT_EQ(Messages(), (std::vector<std::string>{}));
  // Without an owner there is no class for the receiver, so Declare leaves the signature empty.
  FunctionDef orphan(nullptr, kDestructor);
  orphan.Declare(ctx);
  EXPECT_TRUE(orphan.signature.args.empty());
}

}  // namespace

}  // namespace class_declaration_test
