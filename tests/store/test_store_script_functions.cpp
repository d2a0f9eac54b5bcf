// The functions of the script objects `steam` and `galaxy`, called from Lua
// on objects made as the script API makes them, against the stand-ins.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/game_client_sdk.h"
#include "store/store_script_functions.h"
#include "store/support/standin_loader.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace store_script_functions_test {

namespace {

using Lines = std::vector<std::string>;

// KES_BINARY_DIR expands to a function call, not a literal, so it must become a std::string before
// the rest is appended. The two constants below are therefore computed at program start, before a
// test body runs.
std::string StandInPath(const std::string& file) { return std::string(KES_BINARY_DIR) + "/tests/store/" + file; }
const std::string kSteam = StandInPath("libsteam_api.so");
const std::string kGalaxy = StandInPath("libGalaxy.so");

// Builds an empty table whose metatable carries the functions and is its own __index, so
// `steam.getControllers` misses in the table and is found in the metatable. The three values
// pushed are taken off again by setfield, setmetatable and setglobal, so the Lua stack ends as it
// began.
void MakeObject(lua_State* L, const char* global, const char* metatable, const luaL_Reg* functions) {
  lua_newtable(L);
  luaL_newmetatable(L, metatable);
  luaL_setfuncs(L, functions, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, global);
}

class StoreScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    MakeObject(L, "steam", "Kestralune.TSteam", SteamScriptFunctions());
    MakeObject(L, "galaxy", "Kestralune.TGalaxy", GalaxyScriptFunctions());
  }
  void TearDown() override {
    lua_close(L);
    // The registered pointer is cleared here because `holder` is destroyed with the fixture, after
    // TearDown, and the next test must not find a pointer to it.
    SetRegisteredGameClientSDK(nullptr);
  }
  // A holder over the stand-ins (or over missing files).
  void UseClients(bool present) {
    // Nothing is written into `tree`, so the two paths taken from it name files that do not exist.
    TempTree* none = &tree;
    steamStandIn = SteamStandIn(kSteam);
    galaxyStandIn = GalaxyStandIn(kGalaxy);
    ASSERT_TRUE(steamStandIn && galaxyStandIn);
    TLogCapture quiet;
    holder = present ? std::make_unique<TGameClientSDK>(W(kSteam), W(kGalaxy))
                     : std::make_unique<TGameClientSDK>(none->Wide("libsteam_api.so"), none->Wide("libGalaxy.so"));
    SetRegisteredGameClientSDK(holder.get());
    // Drops whatever was recorded up to here, so a test's expected list begins with its own first
    // call.
    steamStandIn->calls.clear();
    galaxyStandIn->calls.clear();
  }
  // The chunk's results as one text: values joined by ",", types for
  // tables ("{a,b}"), "nil" for nil, and "n=<count>" first.
  std::string Run(const std::string& chunk) {
    const int top = lua_gettop(L);
    // Either step leaves its message on top of the stack when it fails, so one branch turns a
    // syntax error and a runtime error alike into "error: ..." text.
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      std::string error = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, top);
      return error;
    }
    // The growth of the stack is the number of results. It keeps a function that returns nothing
    // ("n=0") apart from one that returns nil ("n=1,nil").
    const int n = lua_gettop(L) - top;
    std::string out = "n=" + std::to_string(n);
    for (int i = top + 1; i <= top + n; ++i) out += "," + Text(i);
    lua_settop(L, top);
    return out;
  }
  std::string Text(int index) {
    switch (lua_type(L, index)) {
      case LUA_TNIL: return "nil";
      case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
      case LUA_TNUMBER:
        // Separates Lua's two number kinds: the integer 16 gives "i16", while the float 0.5 gives
        // "f0.500000", since std::to_string prints six decimals.
        if (lua_isinteger(L, index)) return "i" + std::to_string(lua_tointeger(L, index));
        return "f" + std::to_string(lua_tonumber(L, index));
      case LUA_TSTRING: return std::string("'") + lua_tostring(L, index) + "'";
      case LUA_TTABLE: {
        std::string out = "{";
        const lua_Integer length = luaL_len(L, index);
        for (lua_Integer k = 1; k <= length; ++k) {
          lua_rawgeti(L, index, k);
          // The element is passed by its absolute index, because a nested table pushes more values
          // and a relative index would then mean another one.
          out += (k > 1 ? "," : "") + Text(lua_gettop(L));
          lua_pop(L, 1);
        }
        return out + "}";
      }
      default: return luaL_typename(L, index);
    }
  }

  lua_State* L = nullptr;
  TempTree tree;
  std::unique_ptr<TGameClientSDK> holder;
  TSteamStandIn* steamStandIn = nullptr;
  TGalaxyStandIn* galaxyStandIn = nullptr;
};

const char* const kSteamCalls[] = {
    "steam.getCurrentGameLanguage()",
    "steam.getControllers()",
    "steam.getControllerForGamepadIndex(0)",
    "steam.getGamepadIndexForController('1')",
    "steam.activateActionSet('1', '2')",
    "steam.getActionSetHandle('menu')",
    "steam.getAnalogActionHandle('move')",
    "steam.getDigitalActionHandle('jump')",
    "steam.getCurrentActionSet('1')",
    "steam.getAnalogActionOrigins('1', '2', '3')",
    "steam.getDigitalActionOrigins('1', '2', '3')",
    "steam.getGlyphForActionOrigin(5)",
    "steam.getStringForActionOrigin(5)",
    "steam.getAnalogActionData('1', '3')",
    "steam.getDigitalActionData('1', '3')",
    "steam.getMotionData('1')",
    "steam.showBindingPanel('1')",
    "galaxy.getCurrentGameLanguage()",
};

TEST_F(StoreScripts, WithoutClientsEveryFunctionGivesNothing) {
  for (bool registered : {false, true}) {
    // The first pass runs with no holder registered at all, the second with a holder whose library
    // files are missing. The order matters, as a registration stays until TearDown.
    if (registered) UseClients(false);
    for (const char* call : kSteamCalls) {
      EXPECT_EQ(Run(std::string("return ") + call), "n=0") << call << " registered " << registered;
    }
  }
}

TEST_F(StoreScripts, AnInterfaceTheClientLacksGivesNothing) {
  // Steam without its apps interface still has the controller; Galaxy
  // without apps answers no language.
  steamStandIn = SteamStandIn(kSteam);
  galaxyStandIn = GalaxyStandIn(kGalaxy);
  steamStandIn->nullInterface = "STEAMAPPS_INTERFACE_VERSION008";
  galaxyStandIn->nullInterface = "Apps";
  TLogCapture quiet;
  // The holder is made here and not through UseClients, so that the refused interfaces are already
  // set when it is built.
  holder = std::make_unique<TGameClientSDK>(W(kSteam), W(kGalaxy));
  SetRegisteredGameClientSDK(holder.get());
  EXPECT_EQ(Run("return steam.getCurrentGameLanguage()"), "n=0");
  EXPECT_EQ(Run("return galaxy.getCurrentGameLanguage()"), "n=0");
  EXPECT_EQ(Run("return steam.getControllers()"), "n=1,{}");
}

TEST_F(StoreScripts, ControllersAreHandleStringsAndAnEmptyTableWhenNoneIsConnected) {
  UseClients(true);
  EXPECT_EQ(Run("return steam.getControllers()"), "n=1,{}");
  // The last two handles do not fit a signed 64-bit integer (2^63 is 9223372036854775808), so they
  // come out right only if the handle is printed as unsigned.
  steamStandIn->controllers = {1, 18446744073709551615ull, 9223372036854775808ull};
  EXPECT_EQ(Run("return steam.getControllers()"), "n=1,{'1','18446744073709551615','9223372036854775808'}");
  // Twenty connected controllers come back as sixteen, the most the function returns.
  steamStandIn->controllers.assign(20, 4);
  EXPECT_EQ(Run("return #steam.getControllers()"), "n=1,i16");
}

TEST_F(StoreScripts, HandleArgumentsParseDecimalTextOnly) {
  UseClients(true);
  struct Case {
    const char* argument;
    const char* received;
  };
  // Text that is not purely digits is no Lua error: handle 0 goes to the client instead. The
  // wrapping case is 2^64 + 5, which leaves 5, and the integer -1 has all 64 bits set, which is
  // 18446744073709551615 unsigned.
  const std::vector<Case> cases = {
      {"'5'", "5"},
      {"'+5'", "0"},
      {"' 5'", "0"},
      {"'5a'", "0"},
      {"'-5'", "0"},
      {"''", "0"},
      {"'007'", "7"},
      {"'18446744073709551615'", "18446744073709551615"},
      // Beyond 64 bits the value wraps.
      {"'18446744073709551621'", "5"},
      // A number that is not an integer is read as its text.
      {"5.0", "0"},
      // An integer is taken by its 64 bits.
      {"5", "5"},
      {"-1", "18446744073709551615"},
  };
  for (const Case& c : cases) {
    steamStandIn->calls.clear();
    EXPECT_EQ(Run(std::string("return steam.getGamepadIndexForController(") + c.argument + ")"), "n=1,i2")
        << c.argument;
    EXPECT_EQ(steamStandIn->calls, (Lines{std::string("GetGamepadIndexForController(") + c.received + ")"}))
        << c.argument;
  }
  // A table, a missing argument, text that is no number and a number with a fraction do raise a
  // Lua error, which Run returns as text.
  EXPECT_NE(Run("return steam.getGamepadIndexForController({})").find("bad argument #1"), std::string::npos);
  EXPECT_NE(Run("return steam.getGamepadIndexForController()").find("bad argument #1"), std::string::npos);
  EXPECT_NE(Run("return steam.getControllerForGamepadIndex('x')").find("bad argument #1"), std::string::npos);
  EXPECT_NE(Run("return steam.getGlyphForActionOrigin(1.5)").find("bad argument #1"), std::string::npos);
}

TEST_F(StoreScripts, ParseUInt64) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  // The value wraps modulo 2^64: 18446744073709551616 is 2^64 and gives 0, and
  // 36893488147419103237 is 2 * 2^64 + 5 and gives 5. A result of 0 therefore does not tell bad
  // text from a real zero.
  const std::vector<Case> cases = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"+5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"5a", 0},
      {"0x10", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},
      {"36893488147419103237", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUInt64(c.text), c.value) << c.text;
}

TEST_F(StoreScripts, AHandleRoundTripsThroughTheIntegerOfGetControllerForGamepadIndex) {
  UseClients(true);
  // The second handle is 2^63 + 5 and the third 2^64 - 1. Both are negative as Lua integers (the
  // third is -1), so they survive only if the same 64 bits are taken back as unsigned.
  for (uint64_t handle : {42ull, 9223372036854775813ull, 18446744073709551615ull}) {
    steamStandIn->handle = handle;
    steamStandIn->calls.clear();
    const std::string back = std::to_string(handle);
    EXPECT_EQ(Run("local c = steam.getControllerForGamepadIndex(3)\n"
                  "assert(math.type(c) == 'integer')\n"
                  "steam.activateActionSet(c, steam.getActionSetHandle('menu'))\n"
                  "return steam.getGamepadIndexForController(c), steam.getCurrentActionSet(c)"),
              "n=2,i2,'" + back + "'")
        << handle;
    EXPECT_EQ(steamStandIn->calls,
              (Lines{"GetControllerForGamepadIndex(3)", "GetActionSetHandle(menu)",
                     "ActivateActionSet(" + back + "," + back + ")", "GetGamepadIndexForController(" + back + ")",
                     "GetCurrentActionSet(" + back + ")"}))
        << handle;
  }
}

TEST_F(StoreScripts, TheControllerFunctionsPassTheirArgumentsAndConvertTheAnswers) {
  UseClients(true);
  steamStandIn->handle = 18446744073709551615ull;
  struct Case {
    const char* chunk;
    const char* results;
    const char* call;
  };
  const std::vector<Case> cases = {
      {"return steam.getCurrentGameLanguage()", "n=1,'german'", "GetCurrentGameLanguage"},
      {"return steam.getActionSetHandle('menu')", "n=1,'18446744073709551615'", "GetActionSetHandle(menu)"},
      {"return steam.getAnalogActionHandle('move')", "n=1,'18446744073709551615'", "GetAnalogActionHandle(move)"},
      {"return steam.getDigitalActionHandle('jump')", "n=1,'18446744073709551615'", "GetDigitalActionHandle(jump)"},
      {"return steam.getAnalogActionOrigins('1', '2', '3')", "n=1,{}", "GetAnalogActionOrigins(1,2,3)"},
      {"return steam.getGlyphForActionOrigin(5)", "n=1,'glyphs/button_a.png'", "GetGlyphForActionOrigin(5)"},
      {"return steam.getStringForActionOrigin(-2)", "n=1,'A Button'", "GetStringForActionOrigin(-2)"},
      {"return steam.getAnalogActionData('1', '3')", "n=4,f0.500000,f-0.250000,true,i3", "GetAnalogActionData(1,3)"},
      {"return steam.getDigitalActionData('1', '3')", "n=2,true,false", "GetDigitalActionData(1,3)"},
      // Acceleration, then rotational velocity; not the orientation.
      {"return steam.getMotionData('8')", "n=6,f1.000000,f2.000000,f3.000000,f4.000000,f5.000000,f6.000000",
       "GetMotionData(8)"},
      {"return steam.showBindingPanel('8')", "n=1,true", "ShowBindingPanel(8)"},
      {"return galaxy.getCurrentGameLanguage()", "n=1,'french'", nullptr},
  };
  for (const Case& c : cases) {
    steamStandIn->calls.clear();
    EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
    EXPECT_EQ(steamStandIn->calls, c.call ? Lines{c.call} : Lines{}) << c.chunk;
  }
  // Only UseClients clears Galaxy's record, so this covers the whole table: one language query,
  // made through one GetApps.
  EXPECT_EQ(galaxyStandIn->calls, (Lines{"GetApps", "GetCurrentGameLanguage(0)"}));
  // Ten origins are on offer and eight come back, the most the function returns.
  steamStandIn->origins = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(Run("return steam.getDigitalActionOrigins('1', '2', '3')"), "n=1,{i1,i2,i3,i4,i5,i6,i7,i8}");
}

}  // namespace

}  // namespace store_script_functions_test
