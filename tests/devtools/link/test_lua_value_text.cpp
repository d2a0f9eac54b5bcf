/*
 * Checks the text shown for a Lua value: scalars by type, and tables one level deep up to a length
 * limit. Each test gets a bare Lua state of its own. Text compiles "return " plus an expression,
 * converts the result from the top of the stack and checks that the conversion left the stack
 * height unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "devtools/link/lua_value_text.h"
#include "lua/host/lua_api.h"

namespace lua_value_text_test {

namespace {

class LuaValueText : public ::testing::Test {
 protected:
  void SetUp() override { L = luaL_newstate(); }
  void TearDown() override { lua_close(L); }
  // The text of the value `expression` gives, checking the stack is left as found.
  std::string Text(const char* expression, bool expand = true) {
    const std::string chunk = std::string("return ") + expression;
    EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK) << expression;
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << expression;
    const int top = lua_gettop(L);
    const std::string text = LuaValueToText(L, -1, expand).ToStdString();
    EXPECT_EQ(lua_gettop(L), top) << expression;
    lua_settop(L, 0);
    return text;
  }
  lua_State* L = nullptr;
};

TEST_F(LuaValueText, ScalarsByType) {
  struct Case {
    const char* expression;
    const char* text;
  };
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it comes out one lower. A
  // string ends at its first zero byte.
  const Case cases[] = {
      {"nil", "nil"},
      {"true", "1"},
      {"false", "0"},
      {"0.5", "0.500000"},
      {"7", "7.000000"},
      {"16777217", "16777216.000000"},  // shown as a float
      {"'caf\\195\\169'", "caf\xC3\xA9"},
      {"'a\\0b'", "a"},
      {"print", "function"},
      {"coroutine.create(function() end)", "thread"},
      {"io.stdout", "userdata"},
  };
  // The fixture's state has no globals, and print, coroutine and io come from the libraries.
  luaL_openlibs(L);
  for (const Case& c : cases) EXPECT_EQ(Text(c.expression), c.text) << c.expression;
  lua_pushlightuserdata(L, this);
  EXPECT_EQ(LuaValueToText(L, -1, true).ToStdString(), "luserdata");
  lua_settop(L, 0);
  // With an empty stack there is no value at -1, which gives an empty text and not "nil".
  EXPECT_EQ(LuaValueToText(L, -1, true).ToStdString(), "") << "no value";
}

TEST_F(LuaValueText, TablesOneLevelDeep) {
  EXPECT_EQ(Text("{10, 20}"), "{1=10.000000,2=20.000000}");
  EXPECT_EQ(Text("{10, 20}", false), "{...}");
  // Number keys are cut to whole numbers. A key that becomes 0, as 0.25 does, is left out along
  // with its equals sign; -2.75 becomes -2, and 1e300 is held at the largest 32-bit integer.
  EXPECT_EQ(Text("{[0] = 'zero'}"), "{zero}");
  EXPECT_EQ(Text("{[0.25] = 'quarter'}"), "{quarter}");
  EXPECT_EQ(Text("{[-2.75] = 'x'}"), "{-2=x}");
  EXPECT_EQ(Text("{[1e300] = 'far'}"), "{2147483647=far}");
  EXPECT_EQ(Text("{inner = {1}}"), "{inner={...}}");
  EXPECT_EQ(Text("{[true] = 3}"), "{<key>=3.000000}");
  EXPECT_EQ(Text("{['a\\0b'] = 1}"), "{a=1.000000}");
  EXPECT_EQ(Text("{}"), "{}");
}

TEST_F(LuaValueText, LongTablesStopOnceTheTextReachesOneHundredBytes) {
  // Nine entries make 99 bytes, so a tenth still joins and carries the text
  // past 100; the other forty are walked but not shown.
  std::string want = "{1=1.000000";
  for (int i = 2; i <= 10; ++i) want += "," + std::to_string(i) + "=1.000000";
  want += "}";
  EXPECT_EQ(Text("(function() local t = {} for i = 1, 50 do t[i] = 1 end return t end)()"), want);
}

}  // namespace

}  // namespace lua_value_text_test
