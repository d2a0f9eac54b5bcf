// os.execute and io.popen give what Lua's own (the C library's system() and
// popen()) give, and their programs get none of the player's descriptors
// beyond the standard three.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>
#include <string>

#include "lua/support/lua_session.h"
#include "support/temp_tree.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// Every result of `code` as tostring, joined by '|', or "error: " and the
// message.
std::string Results(lua_State* L, const std::string& code) {
  const int top = lua_gettop(L);
  std::string out;
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    out = std::string("error: ") + lua_tostring(L, -1);
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      if (i > top + 1) out += '|';
      out += luaL_tolstring(L, i, nullptr);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return out;
}

TEST(ChildPrograms, ResultsAreThoseOfLuasOwn) {
  TempTree tree;
  const std::string file = tree.At("out.txt");
  const std::string cases[] = {
      "return os.execute()",
      "return os.execute('exit 0')",
      "return os.execute('exit 3')",
      "return os.execute('kill -9 $$')",
      "return os.execute('/no/such/program 2>/dev/null')",
      "local p = io.popen('echo hi; echo there') return p:read('l'), p:read('a'), p:close()",
      "local p = io.popen('echo hi', 'r') return p:read('n'), p:close()",
      "return io.popen('exit 5'):close()",
      "return io.popen('kill -15 $$'):close()",
      "local p = io.popen('cat > " + file + "', 'w') p:write('written ', 42) local a, b, c = p:close() "
      "local f = io.open('" + file + "') local text = f:read('a') f:close() return a, b, c, text",
      "return io.type(io.popen('true'))",
      "local p = io.popen('true') p:close() return io.type(p), pcall(p.read, p)",
      "return pcall(io.popen, 'true', 'rw')",
      "return pcall(io.popen, 'true', 'x')",
      "return pcall(io.popen)",
      // What the child inherits of the signals: SIGINT and SIGQUIT at their
      // defaults, the caller's mask.
      "os.execute(\"grep -E '^Sig(Blk|Ign)' /proc/self/status > " + file + "\") "
      "local f = io.open('" + file + "') local text = f:read('a') f:close() return text",
      "local p = io.popen(\"grep -E '^Sig(Blk|Ign)' /proc/self/status\") return p:read('a'), p:close()",
  };
  TLuaSession session(TSessionData::kEmptyGame);
  lua_State* stock = luaL_newstate();
  luaL_openlibs(stock);
  for (const std::string& code : cases) {
    SCOPED_TRACE(code);
    const std::string expected = Results(stock, code);
    EXPECT_EQ(Results(session.L(), code), expected);
  }
  lua_close(stock);
  // The table above is no table of equal failures.
  EXPECT_EQ(Results(session.L(), "return os.execute('exit 3')"), "nil|exit|3");
  EXPECT_EQ(Results(session.L(), "return io.popen('echo hi'):read('a')"), "hi\n");
}

TEST(ChildPrograms, ProgramsGetNoDescriptorOfThePlayers) {
  TempTree tree;
  const std::string file = tree.At("fds.txt");
  // A descriptor without close-on-exec, as a library or a script's own file
  // might hold.
  const int held = open("/dev/null", O_RDONLY);
  ASSERT_GT(held, 2);
  const std::string listing = "ls /proc/self/fd";
  TLuaSession session(TSessionData::kEmptyGame);
  const std::string viaExecute = Results(session.L(), "os.execute('" + listing + " > " + file +
                                                          "') local f = io.open('" + file +
                                                          "') local t = f:read('a') f:close() return t");
  const std::string viaPopen = Results(session.L(), "local p = io.popen('" + listing + "') local t = p:read('a') "
                                                        "p:close() return t");
  // One pipe held open while another child starts: the second gets no end
  // of the first's.
  const std::string besidePipe =
      Results(session.L(), "local w = io.popen('cat > /dev/null', 'w') local p = io.popen('" + listing +
                               "') local t = p:read('a') p:close() w:close() return t");
  close(held);
  // The standard three and the one ls reads the folder through, the lowest
  // free one.
  EXPECT_EQ(viaExecute, "0\n1\n2\n3\n");
  EXPECT_EQ(viaPopen, "0\n1\n2\n3\n");
  EXPECT_EQ(besidePipe, "0\n1\n2\n3\n");
}

}  // namespace
