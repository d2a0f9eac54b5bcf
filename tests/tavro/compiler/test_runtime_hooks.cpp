// The hooks into the run time: forwarding once installed, one log line and
// nothing else while missing; and the builders of array and map classes.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "tavro/compiler/generic_class_hooks.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

namespace runtime_hooks_test {

using namespace tavro_test;

namespace {

TEST(RuntimeHooks, MissingRunTimeLogsOnceAndChangesNothing) {
  TLogCapture log;
  uint32_t fake[4] = {0, 0, 7, 0};  // would be an object's reference word if counted
  TavroWord object = reinterpret_cast<TavroWord>(fake);
  StructIncref(object);
  StructDeref(object);
  StructIncrefWeak(object);
  StructDerefWeak(object);
  EXPECT_EQ(fake[2], 7u);
  EXPECT_EQ(log.Count("Tavro run time not installed"), 1);
}

TEST(RuntimeHooks, InstalledHooksReceiveEveryCall) {
  {
    TestRuntime runtime;
    TestVtable vtable(TestRuntime::CountingDestructor);
    TavroWord a = runtime.NewObject(32, vtable);
    StructIncref(a);
    StructIncrefWeak(a);
    EXPECT_EQ(TestRuntime::RefWord(a), 0x10002u);
    StructDeref(a);
    StructDeref(a);  // the last strong reference: destroyed, kept for the weak one
    EXPECT_EQ(TestRuntime::DestructorRuns(), 1);
    EXPECT_EQ(TestRuntime::LiveObjects(), 1);
    StructDerefWeak(a);
    EXPECT_EQ(TestRuntime::LiveObjects(), 0);
    StructDeref(0);  // null is ignored
    // An interface pointer finds its complete object through its record.
    TestVtable second(TestRuntime::CountingDestructor, 16);
    TavroWord b = runtime.NewObject(32, vtable);
    reinterpret_cast<const TavroWord**>(b)[2] = second.table();
    StructIncref(b + 16);
    EXPECT_EQ(TestRuntime::RefWord(b), 2u);
    StructDeref(b + 16);
    StructDeref(b);
    EXPECT_EQ(TestRuntime::LiveObjects(), 0);
  }
  EXPECT_EQ(InstalledTavroRuntimeHooks().structDeref, nullptr);  // removed again
}

ClassDef* gBuilt = nullptr;

void BuildArray(const bpType& element, CheckContext&) {
  const std::string name = element.ToString(true) + "[]";
  if (TypeTable().Lookup(name) == nullptr) TypeTable().GetOrInsert(name) = gBuilt;
}

void BuildMap(const bpType& key, const bpType& value, CheckContext&, INode*) {
  const std::string name = bpType(TypeKind::Map, key, value).ToString(true);
  TypeTable().GetOrInsert(name) = gBuilt;
}

TEST(GenericClassBuilders, ResolutionFindsWhatTheBuildersRegister) {
  TavroBuiltins builtins;
  CheckContext ctx;
  auto* arrayClass = new ClassDef();
  arrayClass->name = "built";
  builtins.Keep(arrayClass);
  gBuilt = arrayClass;
  GenericClassBuilders builders;
  builders.instantiateArrayClass = BuildArray;
  builders.instantiateMapClass = BuildMap;
  InstallGenericClassBuilders(builders);
  bpType a = ArrayT(T(TypeKind::Int), true);
  EXPECT_TRUE(a.Resolve(ctx, nullptr));
  EXPECT_EQ(a.classDef, arrayClass);
  EXPECT_EQ(TypeTable().Lookup("int[]"), arrayClass);  // the element printed without "ref "
  bpType m = MapT(T(TypeKind::String), ClassT("object", true));
  EXPECT_TRUE(m.Resolve(ctx, nullptr));
  EXPECT_EQ(m.classDef, arrayClass);
  EXPECT_EQ(TypeTable().Lookup("Map<string,ref object>"), arrayClass);
  EXPECT_TRUE(ctx.errors.empty());
  InstallGenericClassBuilders(DefaultGenericClassBuilders());
}

}  // namespace

}  // namespace runtime_hooks_test
