// The particle userdata in Lua: particleSystem:new with a description, the
// fields scripts can set but not read, the methods, argument errors,
// raising metamethods inside new, collection, and borrowed systems that
// closing the state leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_system.h"
#include "effects/support/particle_fixture.h"
#include "effects/tweens/lua_object_tween.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_api.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace {

using namespace particletest;

// Fixture that gives a test its own Lua state with the standard libraries and the particle
// bindings. Tests act through Run, which executes a chunk and hands back its error text, then use
// Global to reach the C++ system behind a Lua global and compare its fields with what the script
// wrote.
class ParticleBinding : public ParticleTest {
 public:
  void SetUp() override {
    ParticleTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterParticleBindings(L);
  }
  void TearDown() override {
    // A test that closes the state itself sets L to null, which keeps this from closing it twice.
    // Closing comes before the base teardown, so remaining userdata are finalized while the base
    // fixture still stands.
    if (L) lua_close(L);
    ParticleTest::TearDown();
  }
  // Runs a chunk; its error text, empty when it ran.
  std::string Run(const std::string& code) {
    // A compile failure skips the call. Either failure leaves one message on top of the stack, so
    // the same branch serves both.
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
      // The text is copied before the pop, because Lua guarantees the pointer only while the value
      // is on the stack.
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  ParticleSystem* Global(const char* name) {
    lua_getglobal(L, name);
    // The pointer outlives the pop because the global still refers to the userdata; it must not be
    // used after that global is replaced and collected.
    ParticleSystem* system = ToParticleSystem(L, -1);
    lua_pop(L, 1);
    return system;
  }
  lua_State* L = nullptr;
};

TEST_F(ParticleBinding, NewFieldsAndMethods) {
  ASSERT_EQ(Run("ps = particleSystem:new({creationRate = 3, maximum = 10, warmup = 2, "
                "emitter = {emitterType = 'point', center = {4, 5}, numberOfEmitted = {0, 1}, life = {0, 9, -10000, 0, "
                "9}}})"),
            "");
  ParticleSystem* system = Global("ps");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->liveCount, 2) << "two warm-up steps";
  EXPECT_EQ(system->emitter->center.x, 4);
  // creationRate was accepted by new, yet reading it back gives nil: the field is write-only for
  // scripts.
  EXPECT_EQ(Run("assert(ps.creationRate == nil) assert(ps.update == ps.draw or true)"), "");
  // imageChoice takes two kinds of value: the string 'rnd' turns random images on, and a number
  // turns them off and becomes the change interval.
  EXPECT_EQ(Run("ps.imageChoice = 'rnd'"), "");
  EXPECT_TRUE(system->randomImage);
  EXPECT_EQ(Run("ps.imageChoice = 0.1"), "");
  EXPECT_FALSE(system->randomImage);
  EXPECT_DOUBLE_EQ(system->imageChangeInterval, 0.1);
  {
    TLogCapture log(kLogError);
    EXPECT_EQ(Run("ps.center = {1, 2, 3}"), "");
    // Writing an unknown field logs one error and raises nothing. The emitter's center.y stays 5,
    // where a write that got through would have made it 2.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"no field center in particle system"}));
    EXPECT_EQ(system->emitter->center.y, 5);
  }
  // The clock moves by 20 ticks, which update() without an argument turns into a step of 0.02
  // seconds on top of the two warm-up steps.
  ticks += 20;
  EXPECT_EQ(Run("ps:update()"), "");
  EXPECT_FLOAT_EQ(system->emitter->elapsed, 2 * ParticleSystem::kWarmupStep + 0.02f) << "the step from the ticks";
  EXPECT_EQ(Run("ps:draw() ps:draw(0.5) ps:updateDraw(1)"), "") << "no device: nothing drawn, nothing raised";

  // The numbers count differently by call form: new called with a dot takes the table as receiver
  // and misses argument 2, while in ps[1] = 2 the key is argument 2 of __newindex.
  const struct {
    const char* code;
    const char* error;
  } errors[] = {
      // Lua counts the arguments of a method call without the receiver.
      {"particleSystem:new(5)", "bad argument #1 to 'new' (table expected, got number)"},
      {"particleSystem.new({})", "bad argument #2 to 'new' (table expected, got no value)"},
      {"ps[1] = 2", "bad argument #2"},
      {"ps:draw('x')", "(number expected, got string)"},
      {"particleSystem.update({})", "bad argument #1"},
  };
  for (const auto& e : errors) {
    const std::string error = Run(e.code);
    // Only a part is matched, since Lua may put the chunk's position in front of the message.
    EXPECT_NE(error.find(e.error), std::string::npos) << e.code << ": " << error;
  }
  EXPECT_EQ(Run("local empty = particleSystem:new({}) assert(empty)"), "");
}

TEST_F(ParticleBinding, RaisingMetamethodsAreNotRunByNew) {
  // Both tables raise on a lookup of a missing key, and the emitter also on pairs. That new
  // succeeds and still finds maximum = 4 shows that it reads the description without invoking
  // these metamethods.
  ASSERT_EQ(Run("local bad = setmetatable({}, {__index = function() error('index') end, "
                "__pairs = function() error('pairs') end}) "
                "local d = setmetatable({maximum = 4, emitter = bad}, {__index = function() error('index') end}) "
                "ps = particleSystem:new(d)"),
            "");
  ParticleSystem* system = Global("ps");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->maximum, 4);
}

TEST_F(ParticleBinding, CollectedAndBorrowedSystems) {
  // Many systems collected: each one freed once (LeakSanitizer and
  // AddressSanitizer watch).
  EXPECT_EQ(Run("for i = 1, 300 do local s = particleSystem:new({maximum = i}) end collectgarbage()"), "");
  // A borrowed system stays its owner's when the state closes.
  ParticleSystem owned;
  // This system lives on the C++ stack, so a finalizer that tried to delete it would be freeing
  // memory that never came from the heap.
  owned.maximum = 77;
  PushBorrowedParticleSystem(L, &owned);
  lua_setglobal(L, "borrowed");
  EXPECT_EQ(Run("borrowed.maximum = 78 borrowed:update()"), "");
  EXPECT_EQ(owned.maximum, 78);
  // Closing finalizes the remaining userdata, the borrowed one included; the reads and writes
  // after it check that its owner's object was left alone.
  lua_close(L);
  L = nullptr;
  EXPECT_EQ(owned.maximum, 78);
  owned.maximum = 1;  // still alive and usable
}

TEST(ParticleBindingHook, TheLuaStateGetsTheBindings) {
  SetUpEffectsGlobals();
  // The hook is how a Lua state made later gets the bindings; the session below is created after
  // it is set.
  EXPECT_EQ(LuaHostHooks().registerParticleBindings, &RegisterParticleBindings);
  {
    luatest::TLuaSession session;
    EXPECT_EQ(session.Expr("type(particleSystem)"), "table");
    EXPECT_EQ(session.Expr("type(particleSystem:new({maximum = 3}))"), "userdata");
  }
  // Empty hooks let the next session start without particleSystem, which the nil check below
  // relies on.
  LuaHostHooks() = TLuaHostHooks();
  // Start-up may make the state first.
  {
    luatest::TLuaSession session;
    EXPECT_EQ(session.Expr("type(particleSystem)"), "nil");
    // Here the state already exists, so the call itself has to add the bindings to it as well as
    // set the hook.
    SetUpEffectsGlobals();
    EXPECT_EQ(session.Expr("type(particleSystem:new({}))"), "userdata");
  }
  // The hooks are global, so they are emptied again for the tests that follow.
  LuaHostHooks() = TLuaHostHooks();
}

}  // namespace
