// A world query over 1,000 bodies: a script class's ReportFixture reached
// through the query adapter and the interface trampoline, against a C++
// callback over the same world in the same run.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include "foundation/log.h"
#include "lua/support/lua_session.h"
#include "scene/entities/physics_system.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

// Besides sizing the world, this is the count the script's query must return, so all the bodies
// have to stay inside the queried box.
constexpr int kBodies = 1000;

// 1,000 small circles on a 40 x 25 grid, all inside the queried box.
void FillWorld(b2World* world) {
  while (b2Body* b = world->GetBodyList()) world->DestroyBody(b);
  // One shape serves all the bodies because Box2D clones it in CreateFixture.
  b2CircleShape circle;
  circle.m_radius = 0.2f;
  for (int i = 0; i < kBodies; ++i) {
    b2BodyDef def;
    // The index fills rows of 40: body 0 sits at (0, 0), body 41 at (1, 1) and body 999 at (39,
    // 24).
    def.position.Set(float(i % 40), float(i / 40));
    world->CreateBody(&def)->CreateFixture(&circle, 0);
  }
}
// With a radius of 0.2 the circles span -0.2 to 39.2 by -0.2 to 24.2, so these bounds leave a
// margin on each side. The script's Run builds the same box from its own literals, so change both
// together.
b2AABB Everything() {
  b2AABB box;
  box.lowerBound.Set(-1, -1);
  box.upperBound.Set(41, 26);
  return box;
}

class Counter final : public b2QueryCallback {
 public:
  // Returning true keeps the query going; false would end it after the first fixture.
  bool ReportFixture(b2Fixture*) override {
    ++count;
    return true;
  }
  int count = 0;
};

void BM_QueryCppCallbackBaseline(benchmark::State& state) {
  b2World* world = GetPhysicsSystem().GetWorld();
  FillWorld(world);
  const b2AABB box = Everything();
  for (auto _ : state) {
    // A fresh counter per iteration starts from zero, as the script's Run does with its own new
    // Counter.
    Counter c;
    world->QueryAABB(&c, box);
    benchmark::DoNotOptimize(c.count);
  }
  while (b2Body* b = world->GetBodyList()) world->DestroyBody(b);
}
BENCHMARK(BM_QueryCppCallbackBaseline);

// class Counter : b2QueryCallback { int n; bool ReportFixture(b2Fixture f) { n = n + 1; return true; } }
// static int Run(b2AABB box) { Counter c = new Counter(); b2World.Instance.QueryAABB(c, box); return c.n; }
class Program {
 public:
  Program() {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
    InstallTavroRuntime();
    DeclareBuiltins(session_.Db());
    // Static because the field declaration below takes its address, which must stay valid after
    // the constructor returns.
    static const bpType intType(TypeKind::Int);
    const bpType boolType(TypeKind::Bool);
    ClassDef* counter = Class("Counter", {"b2QueryCallback"});
    counter->fields = {Field("n", &intType)};
    counter->functions = {
        Method("ReportFixture", "Counter", boolType, {Param("fixture", NativeTypes()[tc::B2Fixture])},
               Block({Assign(Member(Var("this"), "n"), Call(Member(Member(Var("this"), "n"), "Add"), {Int(1)})),
                      Return(Bool(true))}))};
    ClassDef* probe = Class("Probe");
    // Run takes no arguments and creates both the Counter and the box itself, so each timed call
    // includes those allocations as well as the query.
    probe->functions = {StaticFunction(
        "Run", intType, {},
        Block({Define("c", new bpType(ClassT("Counter")), New(ClassT("Counter"))),
               Define("box", new bpType(ClassT("b2AABB")),
                      New(ClassT("b2AABB"), {New(ClassT("vec2"), {Float(-1), Float(-1)}),
                                             New(ClassT("vec2"), {Float(41), Float(26)})})),
               Call(Member(Member(Var("b2World"), "Instance"), "QueryAABB"), {Var("c"), Var("box")}),
               Return(Member(Var("c"), "n"))}))};
    LoadCompiledScriptTexts({CodeText({counter, probe})});
    delete counter;
    delete probe;
    // The lookup goes to the class table filled by the load, not to the trees deleted above.
    if (ClassDef* c = ScriptClassTable().Lookup("Probe"))
      for (FunctionDef* f : c->functions)
        if (f->name == "Run") run_ = f->code;
  }
  // The body runs before session_ is destroyed, so the Lua session still exists while scripts
  // unload and the runtime is uninstalled.
  ~Program() {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
  }
  TavroWord Run() const { return run_; }

 private:
  luatest::TLuaSession session_;
  // Stays 0 when Probe or its Run was not found, which callers must check before calling.
  TavroWord run_ = 0;
};

void BM_QueryScriptCallback(benchmark::State& state) {
  Program program;
  b2World* world = GetPhysicsSystem().GetWorld();
  FillWorld(world);
  const TavroWord run = program.Run();
  // SkipWithError does not return from the function, so the lines below test run again.
  if (run == 0) state.SkipWithError("the program did not load");
  // One untimed call checks that the script saw all 1,000 fixtures before anything is measured.
  if (run != 0 && static_cast<int32_t>(CallScriptFunction(run, {})) != kBodies)
    state.SkipWithError("the script callback saw another count");
  for (auto _ : state) benchmark::DoNotOptimize(run != 0 ? CallScriptFunction(run, {}) : 0);
  while (b2Body* b = world->GetBodyList()) world->DestroyBody(b);
}
BENCHMARK(BM_QueryScriptCallback);

}  // namespace
