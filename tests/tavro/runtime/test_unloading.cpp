// Unloading: engine-held scripts released, static destructors each under
// its own guard, then every class and table emptied, each definition
// deleted once (LeakSanitizer checks the rest at exit).
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/tavro_runtime_fixture.h"

namespace unloading_test {

namespace {

using namespace tavro_runtime_test;

int gCounted = 0;

TavroWord FailNative() { ScriptFail("boom"); }
TavroWord CountNative() {
  ++gCounted;
  return 0;
}

class Unloading : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gCounted = 0;
  }
  void Unload() {
    builtins.HandOver();
    UnloadScripts();
    Unloaded();
  }
  static ClassDef* WithDestructor(const std::string& name, const char* native) {
    ClassDef* c = Class(name);
    c->destructor = new FunctionDef(c, kDestructor);
    c->destructor->body = Block({Let("x", kInt, Static("Host", native))});
    return c;
  }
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
  Load({WithDestructor("Bomb", "Fail"), WithDestructor("Counted", "Count"), Holder("A", "Bomb"),
        Holder("B", "Counted")});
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

TEST_F(Unloading, WithNothingHeldNothingIsReleased) {
  TLogCapture log;
  Unload();
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_EQ(AttachedGameBehaviour(), 0u);
}

}  // namespace

}  // namespace unloading_test
