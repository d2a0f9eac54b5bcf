// Bytes as a particle description: read through ReadParticleDescription,
// updated 60 times by 1/60 s, drawn into the recording device, then written
// and read back, which must give a system again, whose text then reads back
// to itself. Nothing may crash or leak; a refused text gives no system.
// Descriptions run in the Lua state as the game's do; here that state has
// no libraries that reach files or processes, an instruction budget and a
// memory ceiling, so that what the fuzzer writes cannot harm the machine
// or run away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

// A device that keeps no record of its calls, under a manager, made once.
class TQuietDevice : public TRecordingDevice {
 public:
  void SetVertexAttribute(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void SetBlendFunc(TBlendFactor, TBlendFactor, TBlendFactor, TBlendFactor) override {}
  void DrawIndexedTriangles(int32_t, int32_t) override {}
};

constexpr int kHookStep = 1000;
constexpr int64_t kInstructionBudget = 10000000;
constexpr int64_t kMemoryCeiling = int64_t(64) << 20;

struct TGuard {
  lua_Alloc allocate = nullptr;
  void* state = nullptr;
  int64_t grown = 0;  // net bytes since the guard was installed
  int64_t steps = 0;
} guard;

void* GuardedAllocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
  if (!ptr) oldSize = 0;  // then it is the kind of object, not a size
  const int64_t change = int64_t(newSize) - int64_t(oldSize);
  if (newSize > oldSize && guard.grown + change > kMemoryCeiling) return nullptr;
  void* result = guard.allocate(ud, ptr, oldSize, newSize);
  if (result || newSize == 0) guard.grown += change;
  return result;
}

void CountSteps(lua_State* L, lua_Debug*) {
  guard.steps += kHookStep;
  if (guard.steps > kInstructionBudget) luaL_error(L, "the description runs too long");
}

bool SetUp() {
  LogLevel = -1;
  InitLuaState(nullptr, TString(), TString());
  lua_State* L = GetLuaState();
  if (!L) return false;
  RegisterParticleBindings(L);
  if (luaL_dostring(L, "os, io, debug, package, require, dofile, loadfile, load, collectgarbage = nil") != LUA_OK)
    return false;
  guard.allocate = lua_getallocf(L, &guard.state);
  lua_setallocf(L, GuardedAllocate, guard.state);
  lua_sethook(L, CountSteps, LUA_MASKCOUNT, kHookStep);
  GraphicsDevice = new TQuietDevice();
  static TGraphicsManager manager(false, false, 1024, 0, 1024, false, false, false, 320, 240);
  GraphicsManager = &manager;
  TPoint render{320, 240};
  TRect viewport;
  return manager.Init(TPoint(320, 240), render, viewport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  guard.steps = 0;
  std::unique_ptr<ParticleSystem> system = ReadParticleDescription(text);
  if (!system) return 0;
  const float origin[2] = {0, 0};
  for (int i = 0; i < 60; ++i) system->Update(false, origin, 1.0f / 60, true);
  system->Draw(TMatrix3(), 1);
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  // The writer's text reads back; from the first read-back on the text is
  // a fixed point (a NaN of the input is written as 0, once).
  std::string written;
  system->WriteText(written);
  std::string texts[2];
  for (std::string& text : texts) {
    guard.steps = 0;
    std::unique_ptr<ParticleSystem> again = ReadParticleDescription(written);
    if (!again) {
      std::fprintf(stderr, "the writer's text does not read back:\n%s\n", written.c_str());
      std::abort();
    }
    again->WriteText(text);
    written = text;
  }
  if (texts[0] != texts[1]) {
    std::fprintf(stderr, "the text changed on reading back:\n%s\n%s\n", texts[0].c_str(), texts[1].c_str());
    std::abort();
  }
  return 0;
}
