// The script modules as start-up opens them: lfs as a global, PCRE2 through
// require "rex_pcre", utf8, and the graphics opener with its hook.
#include <gtest/gtest.h>

#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// Opens the script modules in a fresh Lua state and checks what scripts find there, running short
// Lua snippets and comparing their results as text. SetUp puts the hooks back to their defaults
// before OpenScriptModules, so a test that changes a hook has to open the modules again to see the
// effect. TearDown restores the defaults because the hooks outlive the fixture.
class ScriptModules : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptModuleHooks() = TScriptModuleHooks();
    OpenScriptModules(session.L());
  }
  void TearDown() override { ScriptModuleHooks() = TScriptModuleHooks(); }
  luatest::TLuaSession session{luatest::TSessionData::kEmptyGame};
};

TEST_F(ScriptModules, LfsListsAFolder) {
  TempTree tree;
  tree.WriteFile("a.txt", "x");
  tree.WriteFile("b.txt", "y");
  // Dropping names that start with a dot removes the . and .. entries, and the sort is needed
  // because a directory is listed in no guaranteed order.
  const std::string code = "local names = {} for n in lfs.dir('" + tree.Root() +
                           "') do if n:sub(1,1) ~= '.' then names[#names+1] = n end end "
                           "table.sort(names) return table.concat(names, ',')";
  EXPECT_EQ(session.Eval(code), "a.txt,b.txt");
  EXPECT_EQ(session.Expr("lfs.attributes('" + tree.Root() + "/a.txt', 'size')"), "1");
}

TEST_F(ScriptModules, RexPcreMatchesThroughRequire) {
  // Escaped twice: the C++ literal hands Lua '(\\d+)', which Lua's own string syntax turns into
  // the pattern (\d+).
  EXPECT_EQ(session.Eval("local rex = require 'rex_pcre' return rex.match('key 42 door', '(\\\\d+)')"), "42");
  EXPECT_EQ(session.Eval("local rex = require 'rex_pcre' return select('#', rex.find('abc', 'x'))"), "1");
  // Not bound to a global.
  EXPECT_EQ(session.Expr("rex_pcre"), "nil");
}

TEST_F(ScriptModules, Utf8IsLuasOwn) { EXPECT_EQ(session.Expr("utf8.len('h\\u{e9}')"), "2"); }

int OpenTestGraphics(lua_State* L) {
  lua_pushinteger(L, 1);
  lua_setglobal(L, "graphicsOpened");
  lua_newtable(L);
  return 1;
}

TEST_F(ScriptModules, GraphicsOpenerHook) {
  lua_State* L = session.L();
  // Taken before the modules are opened three times, so a single leftover value from any of them
  // would show in the last check.
  const int top = lua_gettop(L);
  {
    TLogCapture log;
    ScriptModuleHooks().openGraphics = nullptr;
    OpenScriptModules(L);
    EXPECT_TRUE(log.Has("Script module graphics is left out: its opener is not built."));
  }
  // By default the graphics module itself opens.
  ScriptModuleHooks() = TScriptModuleHooks();
  OpenScriptModules(L);
  EXPECT_EQ(session.Expr("type(graphics.drawBox)"), "function");
  ScriptModuleHooks().openGraphics = &OpenTestGraphics;
  OpenScriptModules(L);
  EXPECT_EQ(session.Expr("graphicsOpened"), "1");
  // What the openers return is dropped.
  EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
