// shaderSetOptions and shaderUniform (the command and the graphics
// function) with tables and values built from the input bytes: pass tables
// with known and unknown keys, numbers at the edges, non-table passes,
// configuration ids around the list's end, number lists of every length,
// texture paths and framebuffers. Nothing may crash or leave the stack
// changed, and what the renderer reads stays in its ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "lua/commands/command_registration.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_game_services.h"
#include "../../tests/lua/support/recording_script_services.h"
#include "objectmodel/project_reader.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "render/script_render_state.h"
#include "schema/game_database.h"

namespace fuzz_shader_commands {

// Cursor over the fuzz bytes. Once they run out, Byte gives 0 without moving, so the builders
// below need no length checks and tables begun after that stay empty.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
};

const char* const kPassKeys[] = {"shader", "downsize", "source", "target", "comp_src",
                                 "comp_dst", "clear",   "bogus",  "renderbuffers"};
const char* const kGlobalKeys[] = {"renderbuffers", "transition", "other"};
const char* const kNames[] = {"_i_", "_i_n", "_t_img", "_t_", "x", "_i__t_img", "", "kespath:"};
const char* const kPaths[] = {"kespath:pics/a.png", "kespath:", "pics/b.png", "", "kespath:kespath:x"};
// 2147483648 and -2147483649 lie one past either end of int32, the fractions do not convert
// exactly to an integer, and the last three are the infinities and NaN.
const double kNumbers[] = {0.0, -0.0, 1.0, 2.9, -3.7, 8.0, 9.0, 12.0, 65536.0, 2147483648.0, -2147483649.0,
                           1e300, -1e300, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};

void PushNumber(lua_State* L, TInput& in) { lua_pushnumber(L, kNumbers[in.Byte() % std::size(kNumbers)]); }

// Leaves exactly one new table on the stack. Keys may be drawn twice, and then the later value
// replaces the earlier one.
void PushPass(lua_State* L, TInput& in) {
  lua_createtable(L, 0, 0);
  const int entries = in.Byte() % 8;
  for (int i = 0; i < entries; ++i) {
    lua_pushstring(L, kPassKeys[in.Byte() % std::size(kPassKeys)]);
    if (in.Byte() % 5 == 0) {
      lua_pushstring(L, "text");
    } else {
      PushNumber(L, in);
    }
    lua_rawset(L, -3);
  }
}

// One byte chooses both the kind of entry and its place, so passes can land on indices 1 to 6 with
// gaps between them: 9 gives case 1 and index 1 + 3 = 4.
void PushOptions(lua_State* L, TInput& in) {
  lua_createtable(L, 0, 0);
  const int entries = in.Byte() % 8;
  for (int i = 0; i < entries; ++i) {
    const uint8_t kind = in.Byte();
    switch (kind % 4) {
      case 0:
      case 1:
        lua_pushinteger(L, 1 + kind % 6);
        PushPass(L, in);
        break;
      case 2:
        // kind is even here, so only indices 1, 3 and 5 come up: 10 gives 1 + 4 = 5.
        lua_pushinteger(L, 1 + kind % 6);
        PushNumber(L, in);  // a pass that is no table
        break;
      default:
        lua_pushstring(L, kGlobalKeys[kind / 4 % std::size(kGlobalKeys)]);
        PushNumber(L, in);
        break;
    }
    lua_rawset(L, -3);
  }
}

void PushUniformValue(lua_State* L, TInput& in) {
  const uint8_t kind = in.Byte();
  switch (kind % 7) {
    case 0:
      PushNumber(L, in);
      break;
    case 1:
    case 2: {
      const int count = in.Byte() % 18;
      lua_createtable(L, count, 0);
      for (int i = 1; i <= count; ++i) {
        PushNumber(L, in);
        lua_rawseti(L, -2, i);
      }
      break;
    }
    case 3:
      lua_pushstring(L, kPaths[in.Byte() % std::size(kPaths)]);
      break;
    case 4:
      lua_getglobal(L, "fuzzFramebuffer");
      break;
    case 5:
      lua_createtable(L, 0, 2);
      PushNumber(L, in);
      lua_setfield(L, -2, "x");
      PushNumber(L, in);
      lua_setfield(L, -2, "y");
      break;
    default:
      // Only remainder 6 arrives here, and bit 3 sets the truth value: 6 pushes false, 13 pushes
      // true.
      lua_pushboolean(L, kind & 8);
      break;
  }
}

// Does its work once per process. The recording device is in place before the game loads, and the
// commands and services before the Lua chunk that calls them.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  SetLogLevel(-1);
  GraphicsDevice = new TRecordingDevice();
  auto* game = new TKestraluneGame();
  const char* dir = std::getenv("KES_FUZZ_FIXTURE");
  const std::string path = std::string(dir ? dir : "tests/data") + "/game_fixture.xml";
  game->Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
  RegisterScriptCommands(game, TString(), TString(), TString());
  static luatest::TRecordingScriptServices services;
  InstallScriptGameServices(&services);
  lua_State* L = GetLuaState();
  const char* code =
      "shaderCompile('textured.bin') shaderCompile('vs', 'ps') fuzzFramebuffer = graphics.createFramebuffer(4, 4)";
  // Later inputs count on the shaders and the global framebuffer made by this chunk, so a failure
  // ends the run.
  if (luaL_dostring(L, code) != LUA_OK) std::abort();
  // Live for the whole run, like the player's.
  static auto* shaders = new std::vector<TShader*>(scriptShaders);
  (void)shaders;
}

// Runs after every command, so an abort comes right behind the command that broke a range. Both
// ends of the blend range are allowed.
void Check() {
  if (passTargetsInUse < 0 || passTargetsInUse > 8) std::abort();
  for (const auto& passes : renderPassLists)
    for (const TRenderPass& pass : passes)
      if (pass.comp_src < BlendZero || pass.comp_src > BlendSrcAlphaSat || pass.comp_dst < BlendZero ||
          pass.comp_dst > BlendSrcAlphaSat)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  lua_State* L = GetLuaState();
  TInput in{data, data + size};
  const int top = lua_gettop(L);
  // Passes left by the previous input are dropped, so that Check judges only what this one sets.
  renderPassLists.clear();
  while (in.p < in.end) {
    const uint8_t op = in.Byte();
    if (op % 3 == 0) {
      lua_getglobal(L, "shaderSetOptions");
      PushOptions(L, in);
      int args = 1;
      if (op & 8) {
        lua_pushinteger(L, static_cast<int>(in.Byte() % 6) - 2);
        args = 2;
      }
      // A Lua error is an accepted outcome; it leaves just its message, which is popped.
      if (lua_pcall(L, args, LUA_MULTRET, 0) != LUA_OK) lua_pop(L, 1);
    } else {
      if (op % 3 == 1) {
        lua_getglobal(L, "shaderUniform");
      } else {
        lua_getglobal(L, "graphics");
        lua_getfield(L, -1, "shaderUniform");
        // Takes the graphics table out from under the function, which lua_pcall expects directly
        // below its arguments.
        lua_remove(L, -2);
      }
      lua_pushinteger(L, static_cast<int>(in.Byte() % 5) - 1);
      lua_pushstring(L, kNames[in.Byte() % std::size(kNames)]);
      PushUniformValue(L, in);
      if (lua_pcall(L, 3, LUA_MULTRET, 0) != LUA_OK) lua_pop(L, 1);
    }
    // LUA_MULTRET keeps however many results came back, so the stack is cut to its starting height
    // before the next command.
    lua_settop(L, top);
    Check();
  }
  if (lua_gettop(L) != top) std::abort();
  // The recorder outlives the input, so its list would otherwise grow through the whole run.
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  return 0;
}

}  // namespace fuzz_shader_commands
