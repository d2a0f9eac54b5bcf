// A program compiled from a stored tree against the start-up declarations
// drives the physics system's world: a script class answers a world query,
// pushes the scene object's body it finds, and the physics steps move the
// object.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include "lua/support/lua_session.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/physics_system.h"
#include "support/log_capture.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace physics_programs_test {

namespace {

using namespace tavro_test;

// The trees take the address of kIntT through Field, so these types sit at namespace scope and
// stay valid for as long as any tree points at them.
const bpType kIntT(TypeKind::Int);
const bpType kBoolT(TypeKind::Bool);

class PhysicsPrograms : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  int32_t savedLevel = 0;
  TEntity entity = kNoEntity;

  // The variable index is cleared here and again in TearDown, so no entry crosses from one test to
  // the next. DeclareBuiltins runs after the runtime is installed and before a test compiles
  // anything, since the scripts name declared natives such as b2AABB.
  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    DeclareBuiltins(session.Db());
  }
  // Undoes SetUp in reverse: the scripts go while the runtime that ran them is still installed,
  // and the log level is put back last of the settings. The entity test covers a test that never
  // called ObjectBody.
  void TearDown() override {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
    if (entity != kNoEntity) GetEntityWorld().DestroyEntity(entity);
    // The world belongs to the physics system and not to the fixture, so bodies have to be removed
    // by hand. DestroyBody unlinks the body it is given, which is why the loop takes the list's
    // head afresh each round until it is null.
    b2World* world = GetPhysicsSystem().GetWorld();
    while (b2Body* body = world->GetBodyList()) world->DestroyBody(body);
  }
  // A scene object's entity with a dynamic box body at (x, y) metres.
  b2Body* ObjectBody(float x, float y) {
    TEntityWorld& world = GetEntityWorld();
    entity = world.CreateEntity();
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x, y);
    // Without gravity, only the script's impulse can change the body's velocity.
    def.gravityScale = 0;
    b2Body* body = GetPhysicsSystem().GetWorld()->CreateBody(&def);
    b2PolygonShape box;
    // SetAsBox takes half extents, so the box is 1 by 1 metre; at density 1 its mass is 1 kg and
    // an impulse of 10 gives it 10 m/s.
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    // The link is made in both directions: the script gets from the body to the entity through
    // EntityID, and the test reads the moved position from the entity's component.
    SetBodyEntity(body, entity);
    world.Emplace<EPhysicsBody>(entity, EPhysicsBody{body, x, y, x, y, 0, 0});
    return body;
  }
};

INode* Vec(float x, float y) { return New(ClassT("vec2"), {Float(x), Float(y)}); }

TEST_F(PhysicsPrograms, AScriptQueryPushesTheObjectsBodyAndTheStepsMoveIt) {
  b2Body* body = ObjectBody(2, 3);
  ClassDef* finder = Class("Finder", {"b2QueryCallback"});
  finder->fields = {Field("found", &kIntT), Field("entity", &kIntT)};
  // The override counts its calls in `found`, stores the entity of the fixture's body and pushes
  // that body along x. Returning true tells Box2D to go on with the query, so a second overlapping
  // fixture would show up in the count.
  FunctionDef* report = Method(
      "ReportFixture", "Finder", kBoolT, {Param("fixture", NativeTypes()[tc::B2Fixture])},
      Block({Assign(Member(Var("this"), "found"), Call(Member(Member(Var("this"), "found"), "Add"), {Int(1)})),
             Define("b", new bpType(NativeTypes()[tc::B2Body]), Member(Var("fixture"), "Body")),
             Assign(Member(Var("this"), "entity"), Member(Var("b"), "EntityID")),
             Call(Member(Var("b"), "ApplyLinearImpulseToCenter"), {Vec(10, 0), Bool(true)}), Return(Bool(true))}));
  finder->functions = {report};
  ClassDef* probe = Class("Probe");
  // Run packs both answers into one int, found * 1000 + entity. The query box from (1, 2) to (3,
  // 4) encloses the body's box, which spans 1.5 to 2.5 by 2.5 to 3.5.
  probe->functions = {StaticFunction(
      "Run", kIntT, {},
      Block({Define("f", new bpType(ClassT("Finder")), New(ClassT("Finder"))),
             Define("box", new bpType(ClassT("b2AABB")), New(ClassT("b2AABB"), {Vec(1, 2), Vec(3, 4)})),
             Call(Member(Member(Var("b2World"), "Instance"), "QueryAABB"), {Var("f"), Var("box")}),
             Return(Call(Member(Call(Member(Member(Var("f"), "found"), "Mul"), {Int(1000)}), "Add"),
                         {Member(Var("f"), "entity")}))}))};
  {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({finder, probe})});
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  // The classes were loaded from their text, so the source trees can go before the call; the
  // lookup below finds the loaded Probe, not this one.
  delete finder;
  delete probe;
  ClassDef* loaded = ScriptClassTable().Lookup("Probe");
  ASSERT_NE(loaded, nullptr);
  // Stays 0 when Run is absent or has no code, which the assertion below turns into a stop before
  // the call.
  TavroWord code = 0;
  for (FunctionDef* f : loaded->functions)
    if (f->name == "Run") code = f->code;
  ASSERT_NE(code, 0u);
  TLogCapture failures(kLogWarning);
  const int32_t result = static_cast<int32_t>(CallScriptFunctionGuarded(code, {}));
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
  // Exactly 1000 above the entity means one report: no report would give 0, and two would add
  // 2000.
  EXPECT_EQ(result, 1000 + static_cast<int32_t>(entity));
  EXPECT_GT(body->GetLinearVelocity().x, 0);
  // The impulse has already set the velocity, but the component's position is read before the
  // step. At 10 m/s a full 0.1 s covers about 1 metre; the check asks for more than a tenth of
  // that, leaving room for how the step divides its time.
  const float before = GetEntityWorld().Get<EPhysicsBody>(entity).x;
  GetPhysicsSystem().Step(0.1f);
  EXPECT_GT(GetEntityWorld().Get<EPhysicsBody>(entity).x, before + 0.1f);
}

}  // namespace

}  // namespace physics_programs_test
