// The graphics global over untrusted bytes on the recording device: the
// memory loaders get raw data (with a real PNG header in front now and
// then, so that sizes and chunks past it are reached), nine-patches get
// rects from the input, and script buffers get uploads, layouts and index
// ranges from it. Nothing may crash, leak or draw outside a bound buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "lua/modules/graphics_module.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "schema/game_database.h"

namespace {

// p never passes end; an exhausted input reads as zeros and empty strings, so a step already begun
// can finish.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  // One byte is the signed value and another the scale: a multiple of 4 there means times 1000.
  // Results lie in -128 to 127 or reach from -128000 to 127000, so both plausible and far too
  // large sizes come up.
  int32_t Small() { return static_cast<int32_t>(static_cast<int8_t>(Byte())) * (Byte() % 4 == 0 ? 1000 : 1); }
  std::string Bytes(size_t count) {
    const size_t n = std::min(count, static_cast<size_t>(end - p));
    std::string out(reinterpret_cast<const char*>(p), n);
    p += n;
    return out;
  }
};

lua_State* g_L = nullptr;
TRecordingDevice* g_device = nullptr;
TKestraluneGame* g_game = nullptr;

// Calls graphics.<name> with the values already pushed; errors are fine.
void Call(const char* name, int args) {
  lua_getglobal(g_L, "graphics");
  lua_getfield(g_L, -1, name);
  lua_remove(g_L, -2);
  // The function was fetched after its arguments and has to lie below them for lua_pcall. With
  // three arguments the index is -4, which turns a b c f into f a b c. A failed call leaves one
  // message, popped here, so either way just the arguments are gone.
  lua_insert(g_L, -args - 1);
  if (lua_pcall(g_L, args, 0, 0) != LUA_OK) lua_pop(g_L, 1);
}

void PushRect(TInput& in) {
  lua_createtable(g_L, 0, 4);
  const char* const keys[] = {"x", "y", "width", "height"};
  for (const char* key : keys) {
    lua_pushinteger(g_L, in.Small());
    lua_setfield(g_L, -2, key);
  }
}

// The PNG signature, then the length 13 (the \r) and the name of the header chunk. It is an array
// because of the zeros inside: sizeof less the terminator gives all 16 bytes, where a C string
// would stop at the first zero.
const char kPngHead[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogLevel(-1);
  auto* device = new TRecordingDevice();
  device->maxTextureSize = 256;
  GraphicsDevice = device;
  g_device = device;
  GraphicsManager = new TGraphicsManager(false, false, 1024, 0, 1024, false, false, false, 320, 240);
  TPoint render{320, 240};
  TRect viewport;
  GraphicsManager->Init({320, 240}, render, viewport);
  g_game = new TKestraluneGame();
  InitLuaState(g_game, TString(u"/tmp/app"), TString(u"/tmp/res"));
  g_L = GetLuaState();
  // The module is opened by a direct call that keeps no result; Call later finds it through the
  // global named graphics.
  lua_pushcfunction(g_L, OpenGraphicsModule);
  lua_call(g_L, 0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // For a driver that does not call the initialiser itself; g_L keeps the set-up from running
  // twice.
  if (!g_L) LLVMFuzzerInitialize(nullptr, nullptr);
  TInput in{data, data + size};
  const int top = lua_gettop(g_L);
  const char* const loaders[] = {"loadMemoryPNG", "loadMemoryJPG", "loadMemoryWEBP"};
  for (int step = 0; step < 12 && in.p < in.end; ++step) {
    switch (in.Byte() % 6) {
      case 0: {
        std::string bytes = in.Byte() % 2 ? std::string(kPngHead, sizeof(kPngHead) - 1) : std::string();
        bytes += in.Bytes(in.Byte() * 4u);
        lua_pushlstring(g_L, bytes.data(), bytes.size());
        Call(loaders[in.Byte() % 3], 1);
        break;
      }
      case 1: {
        // A Sprite to stretch, loaded or empty.
        lua_getglobal(g_L, "graphics");
        lua_getfield(g_L, -1, "loadMemoryPNG");
        const std::string bytes = in.Bytes(in.Byte());
        lua_pushlstring(g_L, bytes.data(), bytes.size());
        if (lua_pcall(g_L, 1, 1, 0) != LUA_OK) {
          lua_settop(g_L, top);
          break;
        }
        // Dropping the graphics table leaves the loaded value as first argument, and the two rects
        // follow it.
        lua_remove(g_L, -2);
        PushRect(in);
        PushRect(in);
        Call("drawSpriteWithNineRect", 3);
        break;
      }
      case 2: {
        lua_pushboolean(g_L, in.Byte() & 1);
        lua_pushinteger(g_L, in.Small());
        const bool index = in.Byte() & 1;
        lua_getglobal(g_L, "graphics");
        lua_getfield(g_L, -1, index ? "createIndexBuffer" : "createBuffer");
        lua_remove(g_L, -2);
        // The boolean and the integer were pushed first, so the function moves below both.
        lua_insert(g_L, -3);
        if (lua_pcall(g_L, 2, 1, 0) != LUA_OK) {
          lua_settop(g_L, top);
          break;
        }
        const int count = in.Byte() % 24;
        lua_createtable(g_L, count, 0);
        for (int i = 0; i < count; ++i) {
          lua_pushinteger(g_L, in.Small());
          lua_rawseti(g_L, -2, i + 1);
        }
        lua_getfield(g_L, -2, "update");
        // Both copies use -3 because the first push shifts the stack by one: the first takes the
        // buffer, the second the table of values, which makes the call update(buffer, values).
        lua_pushvalue(g_L, -3);
        lua_pushvalue(g_L, -3);
        if (lua_pcall(g_L, 2, 0, 0) != LUA_OK) lua_pop(g_L, 1);
        lua_pop(g_L, 1);
        lua_getfield(g_L, -1, "bind");
        // The call uses up the last stack reference to the buffer, so a later collection step can
        // meet a buffer that was bound and is no longer held by the stack.
        lua_insert(g_L, -2);
        if (lua_pcall(g_L, 1, 0, 0) != LUA_OK) lua_pop(g_L, 1);
        break;
      }
      case 3:
        for (int i = 0; i < 4; ++i) lua_pushinteger(g_L, in.Small());
        lua_pushinteger(g_L, in.Byte() % 2 ? 4 : 1);
        Call("setupOffsets", 5);
        break;
      case 4:
        lua_pushinteger(g_L, in.Small());
        lua_pushinteger(g_L, in.Small());
        Call("drawIndexed", 2);
        break;
      default:
        // Collecting between steps runs finalisers while later steps may still draw.
        lua_gc(g_L, LUA_GCCOLLECT, 0);
        break;
    }
    // Levels the stack whatever the step left, so leftovers never become arguments of the next
    // one.
    lua_settop(g_L, top);
  }
  lua_gc(g_L, LUA_GCCOLLECT, 0);
  // The device outlives the input, and its record of calls would otherwise grow with each one.
  g_device->calls.clear();
  return 0;
}
