// LuaSocket's Lua modules through package.preload: what require gives, the
// names they are compiled under, and a text that is missing or broken.
#include <gtest/gtest.h>

#include <string>

#include "lua/host/preloaded_modules.h"
#include "lua/support/lua_session.h"
#include "support/temp_tree.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// Points the module folder elsewhere for one test.
struct TModuleDirGuard {
  std::string saved = GetLuaModuleDir();
  ~TModuleDirGuard() { SetLuaModuleDir(saved.c_str()); }
};

TEST(PreloadedModules, RequireGivesLuaSocketsTables) {
  TLuaSession session(TSessionData::kEmptyGame);
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"type(require('socket'))", "table"},
      {"require('socket')._VERSION:match('^LuaSocket') ~= nil", "true"},
      {"type(require('socket').tcp)", "function"},
      {"rawequal(require('socket'), require('socket'))", "true"},
      {"type(require('socket.http').request)", "function"},
      {"type(require('socket.url').parse)", "function"},
      {"require('socket.url').parse('http://a.b:81/c?d').port", "81"},
      {"type(require('socket.headers').canonic)", "table"},
      {"type(require('socket.ftp').get)", "function"},
      {"type(require('socket.smtp').send)", "function"},
      {"type(require('socket.tp').connect)", "function"},
      {"type(require('ltn12').pump.all)", "function"},
      {"(function() local t = {} local sink = require('ltn12').sink.table(t) "
       "require('ltn12').pump.all(require('ltn12').source.string('abc'), sink) return table.concat(t) end)()",
       "abc"},
      {"require('mime').b64('hello')", "aGVsbG8="},
      {"require('mobdebug')", "true"},
      {"package.loaded.mobdebug", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(session.Expr(c.expression), c.expected) << c.expression;
}

TEST(PreloadedModules, EveryModuleHasItsLoaderAndChunkName) {
  TLuaSession session(TSessionData::kEmptyGame);
  size_t count = 0;
  const TPreloadedModule* modules = PreloadedModules(count);
  ASSERT_EQ(count, 10u);
  // The source of a Lua function the module defines: one of its own, else
  // one of its sub-tables' (ltn12 keeps its functions there).
  session.Eval(
      "local function own(t) for _, v in pairs(t) do if type(v) == 'function' and "
      "debug.getinfo(v, 'S').what == 'Lua' then return debug.getinfo(v, 'S').source end end end "
      "function sourceOf(m) local s = own(m) if s then return s end "
      "for _, v in pairs(m) do if type(v) == 'table' then s = own(v) if s then return s end end end "
      "return 'none' end");
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(modules[i].name);
    const std::string name = modules[i].name;
    EXPECT_EQ(session.Expr("type(package.preload['" + name + "'])"), "function");
    if (!modules[i].file || name == "socket.headers") continue;  // headers holds tables only
    EXPECT_EQ(session.Expr("sourceOf(require('" + name + "'))"), modules[i].chunkName);
  }
  EXPECT_EQ(session.Expr("debug.getinfo(require('socket.url').parse, 'S').source"), "socket/url.lua");
  EXPECT_EQ(session.Expr("debug.getinfo(require('ltn12').pump.all, 'S').source"), "socket/ltn12.lua");
}

TEST(PreloadedModules, AMissingOrBrokenTextFailsRequireNamingIt) {
  TModuleDirGuard guard;
  TempTree tree;
  tree.MakeDir("socket");
  tree.WriteFile("socket.lua", "return {");
  tree.WriteFile("ltn12.lua", "return ...");
  SetLuaModuleDir(tree.Root().c_str());
  TLuaSession session(TSessionData::kEmptyGame);
  const std::string missing = session.Expr("select(2, pcall(require, 'socket.http'))");
  EXPECT_NE(missing.find("module 'socket.http'"), std::string::npos) << missing;
  EXPECT_NE(missing.find(tree.At("socket/http.lua")), std::string::npos) << missing;
  const std::string broken = session.Expr("select(2, pcall(require, 'socket'))");
  EXPECT_NE(broken.find("[string \"socket.lua\"]:1:"), std::string::npos) << broken;
  // require passes the module name (and its loader data) to the chunk.
  EXPECT_EQ(session.Expr("require('ltn12')"), "ltn12");
  // The empty module needs no text at all.
  EXPECT_EQ(session.Expr("require('mobdebug')"), "true");
}

}  // namespace
