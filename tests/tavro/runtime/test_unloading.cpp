// Unloading: engine-held scripts released, static destructors each under
// its own guard, then every class and table emptied, each definition
// deleted once (LeakSanitizer checks the rest at exit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "tavro/containers/script_memory.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/tavro_runtime_fixture.h"

namespace unloading_test {

namespace {

using namespace tavro_runtime_test;

// Natives are plain functions with no object behind them, so what they observe goes into these
// globals; SetUp resets both before each test.
int gCounted = 0;
std::vector<std::string> gSeen;

TavroWord FailNative() { ScriptFail("boom"); }
TavroWord CountNative() {
  ++gCounted;
  return 0;
}
// The word is the address of a std::string. Its text is copied here because the script may
// overwrite or release that string before the test compares.
TavroWord SeeNative(TavroWord text) {
  gSeen.push_back(*reinterpret_cast<const std::string*>(text));
  return 0;
}

class Unloading : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gCounted = 0;
    gSeen.clear();
  }
  // HandOver must come first: unloading deletes the classes it finds in the tables, and the
  // fixture would otherwise delete the same ones again when it goes.
  void Unload() {
    builtins.HandOver();
    UnloadScripts();
    Unloaded();
  }
  // The local "x" has no use of its own. Its initial value is a call of the Host native, which
  // makes running the destructor visible to the test.
  static ClassDef* WithDestructor(const std::string& name, const char* native) {
    ClassDef* c = Class(name);
    c->destructor = new FunctionDef(c, kDestructor);
    c->destructor->body = Block({Let("x", kInt, Static("Host", native))});
    return c;
  }
  // `held` must be "Bomb" or "Counted", since the field's declared type is picked from those two.
  // The types are static because the field is given their addresses.
  static ClassDef* Holder(const std::string& name, const std::string& held) {
    static const bpType a = ClassType("Bomb"), b = ClassType("Counted");
    ClassDef* c = Class(name);
    c->fields = {Field("held", held == "Bomb" ? &a : &b, New(ClassType(held)), true)};
    c->functions = {StaticFunction("Get", kInt, {}, Block({Return(Int(1))}))};
    return c;
  }
};

TEST_F(Unloading, AFailingStaticDestructorEndsOnlyItselfAndEverythingGoes) {
  AddNative("Fail", reinterpret_cast<TavroWord>(&FailNative), kInt, {});
  AddNative("Count", reinterpret_cast<TavroWord>(&CountNative), kInt, {});
  builtins.AddEnum("Colour", {{"Red", 0}, {"Blue", 1}});
  // A comes before B, so the failing destructor of A's static runs first and B's count shows that
  // unloading went on.
  Load({WithDestructor("Bomb", "Fail"), WithDestructor("Counted", "Count"), Holder("A", "Bomb"),
        Holder("B", "Counted")});
  // Without this check, a load that failed would leave little to unload and the empty-table checks
  // below would prove nothing.
  ASSERT_NE(ScriptClassTable().Lookup("B"), nullptr);
  TLogCapture log(kLogWarning);
  Unload();
  EXPECT_EQ(gCounted, 1);  // B's static destructor ran after A's failed
  EXPECT_EQ(log.Count("fail: boom"), 1) << log.Joined();
  EXPECT_EQ(log.Count("Bomb::.dtor+0x"), 1) << log.Joined();
  EXPECT_EQ(ScriptClassTable().begin(), ScriptClassTable().end());
  EXPECT_EQ(TypeTable().begin(), TypeTable().end());
  EXPECT_EQ(EnumTable().begin(), EnumTable().end());
  EXPECT_EQ(BasicTypeClassTable().Lookup(TypeKind::Int), nullptr);
  EXPECT_EQ(ArrayClass(), nullptr);
  EXPECT_TRUE(loadedScriptClasses.empty());
  EXPECT_TRUE(codeRangeTable.empty());
}

// A static's release runs a destructor that reads and stores the statics of a
// class released before it: it finds them empty, and what it stores is
// released too, each value once (AddressSanitizer and LeakSanitizer watch).
TEST_F(Unloading, StaticsStoredByALaterDestructorAreReleasedOnce) {
  AddNative("See", reinterpret_cast<TavroWord>(&SeeNative), kInt, {kString});
  static const bpType text(TypeKind::String), numbers = ArrayT(T(TypeKind::Int)), writer = ClassType("Writer");
  static const bpType item = ClassType("Item");
  // The text has to live on the heap, so that a missed or doubled release of it shows up.
  const std::string first = "a first name longer than a short string's buffer";
  ClassDef* a = Class("A");
  a->fields = {Field("name", &text, Str(first), true), Field("row", &numbers, ArrayLiteral({Int(1), Int(2)}), true),
               Field("item", &item, New(item), true)};
  ClassDef* w = Class("Writer");
  w->destructor = new FunctionDef(w, kDestructor);
  const auto see = [](const char* local, INode* value) { return Let(local, kInt, Static("Host", "See", {value})); };
  // The destructor reads A.name, stores a new value in all three statics of A, then reads the name
  // again. The two reads give the two entries expected in gSeen.
  w->destructor->body = Block({see("x", Member(Var("A"), "name")),
                               Assign(Member(Var("A"), "name"), Str("stored by a destructor, longer than that again")),
                               Assign(Member(Var("A"), "row"), ArrayLiteral({Int(3), Int(4), Int(5)})),
                               Assign(Member(Var("A"), "item"), New(item)), see("y", Member(Var("A"), "name"))});
  ClassDef* b = Class("B");
  b->fields = {Field("w", &writer, New(writer), true)};
  // Taken before Load, so the last check covers the statics' first values as well as those stored
  // during unloading.
  const size_t before = ScriptMemoryHeld();
  Load({Class("Item"), a, w, b});
  ASSERT_NE(ScriptClassTable().Lookup("B"), nullptr);
  TLogCapture log(kLogWarning);
  Unload();
  EXPECT_EQ(gSeen, (std::vector<std::string>{"", "stored by a destructor, longer than that again"}));
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_EQ(ScriptMemoryHeld(), before);
}

// No script is loaded here: only the built-ins are handed over, and unloading them must not log a
// line.
TEST_F(Unloading, WithNothingHeldNothingIsReleased) {
  TLogCapture log;
  Unload();
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_EQ(AttachedGameBehaviour(), 0u);
}

}  // namespace

}  // namespace unloading_test
