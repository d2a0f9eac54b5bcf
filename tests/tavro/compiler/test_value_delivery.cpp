// Value delivery: ConvertResult into every destination kind, the result
// address pushes, and the static decision of type tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/value_delivery.h"
#include "tavro/support/ir_listing.h"

namespace value_delivery_test {

namespace {

// Made-up host addresses, spaced apart so a listing shows which one was used. The listings print
// them in decimal: kClone is 123145302311168, kStatic 123145302311424 and kCallee 123145302311680,
// so a change here also means a change in the expected strings.
constexpr TavroWord kClone = 0x7000'0000'0100;
constexpr TavroWord kStatic = 0x7000'0000'0200;
constexpr TavroWord kCallee = 0x7000'0000'0300;

// Builds a destination by kind, as the rows below use it: 0 leaves the value anywhere, 1 is a
// local slot, 2 the function result, 3 a field and 4 a static. For a field, slot carries the byte
// offset and baseSlot the local that holds the object, so Dest(3, &intT, 20, 2) becomes a load of
// local 2 plus 20. The type pointer is kept, so the type must outlive the result.
ResultDest Dest(int32_t kind, const bpType* type, int32_t slot = 0, int32_t baseSlot = 0, TavroWord address = 0) {
  ResultDest d;
  d.kind = kind;
  d.type = type;
  d.slot = slot;
  d.baseSlot = baseSlot;
  d.address = address;
  // A reference to a wide type is one address and fits the register, so it does not count as wide.
  // The null test comes first because some rows pass no type.
  d.wide = type != nullptr && type->IsWide() && !type->isRef;
  return d;
}

// Class graph shared by the tests: D derives from B and implements I0 and I1, while O is unrelated
// to them. Types made by Of and Text point into this struct, so it has to live longer than they
// do.
struct Classes {
  ClassDef text, iface0, iface1, base, derived, other;
  FunctionDef* clone = new FunctionDef("Clone", kClone, bpType(TypeKind::String), {bpType(TypeKind::String)});
  Classes() {
    text.name = "string";
    text.members.GetOrInsert("Clone") = clone;
    iface0.name = "I0";
    iface1.name = "I1";
    base.name = "B";
    derived.name = "D";
    derived.baseClass = &base;
    derived.interfaces = {&iface0, &iface1};
    // Runs parallel to interfaces: I0 sits 16 bytes into D and I1 24, the amounts the interface
    // rows expect to see added.
    derived.interfaceOffsets = {16, 24};
    other.name = "O";
  }
  ~Classes() { delete clone; }
  bpType Of(ClassDef& c) const {
    bpType t(c.name, 0);
    t.classDef = &c;
    return t;
  }
  bpType Text(bool ref = false) {
    bpType t(TypeKind::String);
    t.classDef = &text;
    t.isRef = ref ? 1 : 0;
    return t;
  }
};

// Compares the instructions ConvertResult adds for a value in the register. A wide value is held
// there as an address, so storing it in a slot, field or function result calls Clone with two
// pushed arguments, the source and then the destination. With inPlace set the destination is
// already written and at most its address is reloaded. Interface conversions jump over the offset
// when the value is null, so null stays null instead of becoming 24.
TEST(ValueDelivery, ConvertResultGolden) {
  Classes c;
  const bpType intT(TypeKind::Int), boolT(TypeKind::Bool), floatT(TypeKind::Float);
  const bpType text = c.Text(), textRef = c.Text(true);
  const bpType d = c.Of(c.derived), b = c.Of(c.base), i1 = c.Of(c.iface1), i0 = c.Of(c.iface0);
  struct Row {
    const char* name;
    bool wide;
    const bpType* type;
    ResultDest dest;
    bool inPlace;
    int32_t temp;
    const char* expected;
  } rows[] = {
      {"bool is reduced to bit 0", false, &boolT, Dest(0, &boolT), false, -1, "oAnd 1\n"},
      {"int stays in the register", false, &intT, Dest(0, &intT), false, -1, ""},
      {"int into a slot: 4 form", false, &intT, Dest(1, &intT, 3), false, -1, "oSaveLocal4 3\n"},
      {"float into a slot: 4 form", false, &floatT, Dest(1, &floatT, 5), false, -1, "oSaveLocal4 5\n"},
      {"object into a slot: word form", false, &b, Dest(1, &b, 4), false, -1, "oSaveLocal8 4\n"},
      {"no destination type: word form", false, &intT, Dest(1, nullptr, 2), false, -1, "oSaveLocal8 2\n"},
      {"int into a field", false, &intT, Dest(3, &intT, 20, 2), false, -1,
       "oSave 0\noLoadLocal8 2\noAdd 20\noSavePToE4\noRestore\n"},
      // The value stays in the value register, as for a field.
      {"object into a static", false, &b, Dest(4, &b, 0, 0, kStatic), false, -1,
       "oSave 0\noValuePtr 123145302311424\noSavePToE8\noRestore\n"},
      {"int into the function result", false, &intT, Dest(2, &intT), false, -1, ""},
      {"bool into a slot", false, &boolT, Dest(1, &boolT, 6), false, -1, "oAnd 1\noSaveLocal4 6\n"},
      {"string anywhere keeps its address", true, &text, Dest(0, &text), false, -1, ""},
      {"string into a slot is cloned", true, &text, Dest(1, &text, 4), false, -1,
       "oBeginCall 2\noPush\noLoadLocalPtr 4\noPush\noValuePtr 123145302311168\noCallValue 0\n"},
      {"string into a field is cloned", true, &text, Dest(3, &text, 40, 2), false, -1,
       "oBeginCall 2\noPush\noLoadLocal8 2\noAdd 40\noPush\noValuePtr 123145302311168\noCallValue 0\n"},
      {"string into the function result is cloned", true, &text, Dest(2, &text), false, -1,
       "oBeginCall 2\noPush\noLoadResultPtr\noPush\noValuePtr 123145302311168\noCallValue 0\n"},
      {"string to a ref slot stores the address", true, &text, Dest(1, &textRef, 8), false, -1, "oSaveLocal8 8\n"},
      {"in place in a slot reloads the address", true, &text, Dest(1, &text, 4), true, -1, "oLoadLocalPtr 4\n"},
      {"in place in a field reloads the address", true, &text, Dest(3, &text, 40, 2), true, -1,
       "oLoadLocal8 2\noAdd 40\n"},
      {"in place in a temporary reloads it", true, &text, Dest(0, &text), true, 6, "oLoadLocalPtr 6\n"},
      {"in place without temporary", true, &text, Dest(0, &text), true, -1, ""},
      {"in place in the function result", true, &text, Dest(2, &text), true, -1, ""},
      {"to the second interface adds its offset", false, &d, Dest(0, &i1), false, -1,
       "oNewLabel 0\noJmpIfFalse 0\noAdd 24\noLabel 0\n"},
      {"to the first interface adds its offset", false, &d, Dest(1, &i0, 2), false, -1,
       "oNewLabel 0\noJmpIfFalse 0\noAdd 16\noLabel 0\noSaveLocal8 2\n"},
      {"to the base class stays", false, &d, Dest(0, &b), false, -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new generator for each row starts with empty code and label number 0, as the interface
    // rows expect.
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ConvertResult(g, r.wide, *r.type, r.dest, r.inPlace, r.temp);
    EXPECT_EQ(tavro_test::IrListing(g.code), r.expected);
  }
}

// Checks what is pushed between the start of a call and its callee so that a wide result can be
// written straight to its destination. A 4-byte or reference result needs no address. With
// destination kind 0 a temporary slot is made and its number returned through the pointer; the
// string version also registers DestroyString for it, while the sized one, given 0, registers
// nothing.
TEST(ValueDelivery, ResultAddressGolden) {
  Classes c;
  const bpType intT(TypeKind::Int), text = c.Text(), textRef = c.Text(true), range(TypeKind::Range);
  struct Row {
    const char* name;
    std::function<void(Generator&, int32_t*)> push;
    std::string expected;  // between oBeginCall and the callee
    bool makesTemp;
  } rows[] = {
      {"4-byte result: nothing", [&](Generator& g, int32_t* t) { PushResultAddress(g, intT, Dest(1, &intT, 3), t); },
       "", false},
      {"ref result: nothing", [&](Generator& g, int32_t* t) { PushResultAddress(g, textRef, Dest(0, &textRef), t); },
       "", false},
      {"function result", [&](Generator& g, int32_t* t) { PushResultAddress(g, text, Dest(2, &text), t); },
       "oLoadResultPtr\noPush\n", false},
      {"slot", [&](Generator& g, int32_t* t) { PushResultAddress(g, text, Dest(1, &text, 4), t); },
       "oLoadLocalPtr 4\noPush\n", false},
      {"field", [&](Generator& g, int32_t* t) { PushResultAddress(g, range, Dest(3, &range, 24, 2), t); },
       "oLoadLocal8 2\noAdd 24\noPush\n", false},
      {"static", [&](Generator& g, int32_t* t) { PushResultAddress(g, text, Dest(4, &text, 0, 0, kStatic), t); },
       "oValuePtr 123145302311424\noPush\n", false},
      {"anywhere: a new temporary", [&](Generator& g, int32_t* t) { PushResultAddress(g, text, Dest(0, &text), t); },
       "oTempDtor 0 " + std::to_string(reinterpret_cast<TavroWord>(&DestroyString)) + " 1\noLoadLocalPtr 0\noPush\n", true},
      {"sized, not wide: nothing",
       [&](Generator& g, int32_t* t) { PushResultAddressSized(g, false, 8, 0, Dest(0, nullptr), t); }, "", false},
      {"sized anywhere: a new temporary",
       [&](Generator& g, int32_t* t) { PushResultAddressSized(g, true, 8, 0, Dest(0, nullptr), t); },
       "oLoadLocalPtr 0\noPush\n", true},
      {"known temporary", [&](Generator& g, int32_t*) { PushResultAddressKnown(g, true, Dest(0, nullptr), 7); },
       "oLoadLocalPtr 7\noPush\n", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    int32_t temp = -1;
    g.EmitBeginCall();
    r.push(g, &temp);
    g.EmitValuePtr(kCallee);
    g.EmitCallValue(0);
    const std::string pushes = tavro_test::IrListing(g.code);
    // The operand of oBeginCall is the number of pushes that follow, so the slot row expects 1 and
    // the 4-byte row 0. One search is enough because no row pushes twice.
    const int32_t count = r.expected.find("oPush") == std::string::npos ? 0 : 1;
    EXPECT_EQ(pushes, "oBeginCall " + std::to_string(count) + "\n" + r.expected +
                          "oValuePtr 123145302311680\noCallValue 0\n");
    EXPECT_EQ(temp != -1, r.makesTemp);
    if (r.makesTemp) {
      ASSERT_EQ(g.tempSlots.size(), 1u);
      EXPECT_EQ(g.tempSlots[0], temp);
    }
  }
}

// A type test is settled at compile time if the static class already implies the answer: D is a B
// and an I1, so those rows are true. A value of static type B may hold a D at run time, so that
// row stays undecided, as does the unrelated class. A class value is compared exactly instead: the
// class value of D tested against B is decided, and false.
TEST(ValueDelivery, TypeTestDecidedStatically) {
  Classes c;
  const bpType classValue = [&] {
    bpType t(TypeKind::Type);
    t.classDef = &c.derived;
    return t;
  }();
  struct Row {
    const char* name;
    bpType tested;
    ClassDef* target;
    bool decided, result;
  } rows[] = {
      {"same class", c.Of(c.derived), &c.derived, true, true},
      {"derived from the tested class", c.Of(c.derived), &c.base, true, true},
      {"implements the tested interface", c.Of(c.derived), &c.iface1, true, true},
      {"base tested for derived", c.Of(c.base), &c.derived, false, false},
      {"unrelated class", c.Of(c.other), &c.derived, false, false},
      {"class value of the tested class", classValue, &c.derived, true, true},
      {"class value of a derived class", classValue, &c.base, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IsNode node;
    auto* local = new LocalNode(0, new bpType(r.tested));
    node.initializer = local;
    node.type = new bpType(c.Of(*r.target));
    // Starts as the opposite of the expected answer, so a TryEvaluate that returns true without
    // writing it fails the comparison.
    bool result = !r.result;
    EXPECT_EQ(node.TryEvaluate(&result), r.decided);
    if (r.decided) {
      EXPECT_EQ(result, r.result);
    }
  }
}

}  // namespace

}  // namespace value_delivery_test
