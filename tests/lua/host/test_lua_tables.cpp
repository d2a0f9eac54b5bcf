// The Lua table forms: each reader on good, short and odd tables, each
// pusher, and a damage table of hostile values that every reader must refuse
// or saturate without crashing, leaking or leaving the stack changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/host/script_value.h"
#include "lua/support/lua_session.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// Checks how the Lua table readers and pushers convert between script tables and C++ records and
// lists. Readers go through ReadFrom, which turns a Lua expression into a value, runs one reader
// on it in a protected call and reduces the outcome to a word, so return values and raised errors
// compare alike. What the reader stored lands in a variable the test captured by reference and is
// checked afterwards. Pushers are called directly on the session's state, and their tables are
// read back through the Lua API.
class LuaTables : public ::testing::Test {
 protected:
  // Evaluates `expression`, runs `read` on the value protected; "raised" when
  // the read raised a Lua error, else its result.
  template <class Read>
  std::string ReadFrom(const std::string& expression, Read read) {
    lua_State* L = session_.L();
    const int top = lua_gettop(L);
    const std::string chunk = "return " + expression;
    // A failed load or run leaves its message on the stack, so the top is put back before
    // returning. "bad expression" matches none of the outcomes the tests accept, so a mistyped
    // expression fails the test instead of passing as a refusal.
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=value", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      lua_settop(L, top);
      return "bad expression";
    }
    bool result = false;
    // The evaluated value is handed over as the one argument, so the reader finds it at index 1 of
    // the called function's own stack. No results come back through Lua; the answer leaves through
    // the captured `result`.
    const bool ran = CallProtected(
        L,
        [&](lua_State* S) {
          result = read(S, 1);
          // Reached only when the reader returns; a raised error jumps past it, and then only the
          // outer check of the top applies.
          EXPECT_EQ(lua_gettop(S), 1) << expression;  // the reader left the stack as it was
          return 0;
        },
        1, 0, nullptr);
    EXPECT_EQ(lua_gettop(L), top);
    return !ran ? "raised" : result ? "true" : "false";
  }
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(LuaTables, Points) {
  // A missing field gives false, while a present one that is no number reads as 0 and still gives
  // true. Fields are taken in order: {x=3} keeps its 3 before y fails, {y=3} stops at x and leaves
  // y at 0. Fractions are cut toward zero, so -1.9 becomes -1.
  struct Case {
    const char* table;
    const char* result;
    int32_t x, y;
  } cases[] = {
      {"{x=1.9, y=-1.9}", "true", 1, -1},
      {"{x=3}", "false", 3, 0},
      {"{y=3}", "false", 0, 0},
      {"{x='12', y='0x10'}", "true", 12, 16},
      {"{x='abc', y={}}", "true", 0, 0},
      {"{x=1e300, y=-1e300}", "true", INT32_MAX, INT32_MIN},
      {"{x=0/0, y=math.huge}", "true", 0, INT32_MAX},
      {"{x=math.mininteger, y=math.maxinteger}", "true", INT32_MIN, INT32_MAX},
      {"setmetatable({}, {__index = function(_, k) return k == 'x' and 5 or 6 end})", "true", 5, 6},
      {"setmetatable({}, {__index = function() error('no') end})", "raised", 0, 0},
  };
  for (const Case& c : cases) {
    TPoint p;
    EXPECT_EQ(ReadFrom(c.table, [&](lua_State* L, int i) { return ReadLuaPoint(L, i, p); }), c.result) << c.table;
    // After a raised error the coordinates are not checked; the zeros in that row are only
    // fillers.
    if (std::string(c.result) != "raised") {
      EXPECT_EQ(p.x, c.x) << c.table;
      EXPECT_EQ(p.y, c.y) << c.table;
    }
  }
  TRect r;
  EXPECT_EQ(ReadFrom("{x=1, y=2, width=3.7, height=-4.2}", [&](lua_State* L, int i) { return ReadLuaRect(L, i, r); }),
            "true");
  // Checks both sizes at once: 3.7 becomes 3 and -4.2 becomes -4, so 3 * 10 - 4 = 26. Rounding the
  // height down to -5 would give 25.
  EXPECT_EQ(r.width * 10 + r.height, 26);
  EXPECT_EQ(ReadFrom("{x=1, y=2, width=3}", [&](lua_State* L, int i) { return ReadLuaRect(L, i, r); }), "false");
}

TEST_F(LuaTables, Texts) {
  // Sound is stored before text is looked for: {sound='x'} fails but keeps its sound, {text='hi'}
  // fails with text still empty. A number serves as text, yet a language given as the string '2'
  // stays at -1, as if absent.
  struct Case {
    const char* table;
    const char* result;
    const char* text;
    const char* sound;
    int32_t language;
  } cases[] = {
      {"{text='hi', sound='s.ogg', language=3.9}", "true", "hi", "s.ogg", 3},
      {"{text='hi'}", "false", "", "", -1},
      {"{text='hi', sound=''}", "true", "hi", "", -1},
      {"{text=5, sound=true, language='2'}", "true", "5", "", -1},
      {"{sound='x'}", "false", "", "x", -1},
  };
  for (const Case& c : cases) {
    TLanguageText t;
    EXPECT_EQ(ReadFrom(c.table, [&](lua_State* L, int i) { return ReadLuaText(L, i, t); }), c.result) << c.table;
    EXPECT_STREQ(t.text.c_str(), c.text) << c.table;
    EXPECT_STREQ(t.sound.c_str(), c.sound) << c.table;
    EXPECT_EQ(t.language, c.language) << c.table;
  }
}

TEST_F(LuaTables, Sprites) {
  TSprite s;
  ASSERT_EQ(ReadFrom("{path='a/b.png'}", [&](lua_State* L, int i) { return ReadLuaSprite(L, i, s); }), "true");
  EXPECT_STREQ(s.GetPath().c_str(), "a/b.png");
  // From here to the pause, the values a sprite holds when its table names nothing but a path.
  EXPECT_EQ(s.GetPosition().x, 0);
  EXPECT_EQ(s.GetTransparency(), -1);
  EXPECT_EQ(s.GetTranspColor(), 0xFFFFFFFFu);
  EXPECT_EQ(s.GetPause(), -1);
  TSprite t;
  ASSERT_EQ(ReadFrom("{path='p', position={x=3.5, y=-2}, transparency=1, transpcolor=4294967295, pause=70000}",
                     [&](lua_State* L, int i) { return ReadLuaSprite(L, i, t); }),
            "true");
  EXPECT_EQ(t.GetPosition().x, 3);
  EXPECT_EQ(t.GetPosition().y, -2);
  EXPECT_EQ(t.GetTransparency(), 1);
  EXPECT_EQ(t.GetTranspColor(), 0xFFFFFFFFu);
  // Pause wraps to 16 bits instead of saturating: 70000 - 65536 = 4464.
  EXPECT_EQ(t.GetPause(), static_cast<int16_t>(70000));
  TSprite u;
  // Only the path decides the result: a position that is no table does not make the read fail.
  EXPECT_EQ(
      ReadFrom("{path='p', transparency=1.5, position=7}", [&](lua_State* L, int i) { return ReadLuaSprite(L, i, u); }),
      "true");
  EXPECT_EQ(u.GetTransparency(), 0);  // not an integral number
  EXPECT_EQ(ReadFrom("{position={x=1,y=1}}", [&](lua_State* L, int i) { return ReadLuaSprite(L, i, u); }), "false");
  // Pushed back: the colour's 32 bits as a non-negative integer.
  lua_State* L = session_.L();
  PushLuaSprite(L, t);
  lua_getfield(L, -1, "transpcolor");
  // A colour pushed as a signed 32-bit value would come back as -1 here.
  EXPECT_EQ(lua_tointeger(L, -1), 4294967295);
  // The colour now lies on top, so the sprite's table has moved to -2.
  lua_getfield(L, -2, "path");
  EXPECT_STREQ(lua_tostring(L, -1), "p");
  lua_settop(L, 0);
}

TEST_F(LuaTables, Lists) {
  TIntList ints;
  // The first nil ends the list without failing it, so the 4 behind the hole is never stored.
  EXPECT_EQ(ReadFrom("{1, 2, nil, 4}", [&](lua_State* L, int i) { return ReadLuaIntList(L, i, ints); }), "true");
  EXPECT_EQ(ints, TIntList({1, 2}));
  ints.clear();
  // List elements are stricter than point fields: the string '2' is refused, not converted, and
  // what came before it stays in the list.
  EXPECT_EQ(ReadFrom("{1, '2', 3}", [&](lua_State* L, int i) { return ReadLuaIntList(L, i, ints); }), "false");
  EXPECT_EQ(ints, TIntList({1}));
  TStringList strings;
  EXPECT_EQ(ReadFrom("{'a', 5}", [&](lua_State* L, int i) { return ReadLuaStringList(L, i, strings); }), "false");
  ASSERT_EQ(strings.size(), 1u);
  TBoolList bools;
  EXPECT_EQ(ReadFrom("{true, false, true}", [&](lua_State* L, int i) { return ReadLuaBoolList(L, i, bools); }), "true");
  EXPECT_EQ(bools.Size(), 3);
  EXPECT_FALSE(bools.Get(1));
  TFloatList floats;
  EXPECT_EQ(ReadFrom("{0.5, 2}", [&](lua_State* L, int i) { return ReadLuaFloatList(L, i, floats); }), "true");
  EXPECT_EQ(floats, TFloatList({0.5f, 2.0f}));
  TPointList points;
  // The second point lacks y, so it is not added, though its x was readable.
  EXPECT_EQ(ReadFrom("{{x=1,y=2}, {x=3}}", [&](lua_State* L, int i) { return ReadLuaPointList(L, i, points); }),
            "false");
  EXPECT_EQ(points.size(), 1u);
  // Indexing a number is a Lua error, so this raises instead of giving false.
  EXPECT_EQ(ReadFrom("{5}", [&](lua_State* L, int i) { return ReadLuaPointList(L, i, points); }), "raised");
  TTextList texts;
  EXPECT_EQ(ReadFrom("{true}", [&](lua_State* L, int i) { return ReadLuaTextList(L, i, texts); }), "raised");
  TSpriteList sprites;
  // Lua strings can be indexed through their metatable, so 'b' merely lacks a path and gives
  // false, where 5 or true would raise.
  EXPECT_EQ(ReadFrom("{{path='a'}, 'b'}", [&](lua_State* L, int i) { return ReadLuaSpriteList(L, i, sprites); }),
            "false");
  EXPECT_EQ(sprites.size(), 1u);

  lua_State* L = session_.L();
  PushLuaFloatList(L, TFloatList({0.5f}));
  lua_rawgeti(L, -1, 1);
  EXPECT_EQ(lua_tonumber(L, -1), 0.5);
  PushLuaIntList(L, TIntList());
  EXPECT_EQ(lua_rawlen(L, -1), 0u);
  lua_settop(L, 0);
}

// Hostile values: none may crash, leak, hang or allocate what the table
// only claims to hold; each read ends in true, false or a raised error.
TEST_F(LuaTables, DamageTable) {
  // `forever` answers every key with the key itself, so it has no end; `huge` is empty but claims
  // 2^40 elements; `raising` holds a real first element, so a list read meets the error only at
  // index 2.
  session_.Eval(
      "deep = {} local t = deep for i = 1, 200 do t.x = {} t[1] = {} t = t[1] end "
      "forever = setmetatable({}, {__index = function(_, k) return k end}) "
      "huge = setmetatable({}, {__len = function() return 2^40 end}) "
      "oddlen = setmetatable({1, 2}, {__len = function() return 'many' end}) "
      "raising = setmetatable({1}, {__index = function() error('index raised') end}) "
      "bignum = {1e300, -1e300, 0/0, math.huge, -math.huge, 2^53} ");
  // The braced entries put a hostile table inside a list, so the readers of record lists meet it
  // as an element.
  const char* values[] = {"deep",   "forever",   "huge",
                          "oddlen", "raising",   "bignum",
                          "{deep}", "{forever}", "{{x=1e300, y=0/0, width=-1e300, height=2^31}}",
                          "true",   "5",         "'text'",
                          "print",  "game",      "createSprite('a')"};
  using Reader = std::function<bool(lua_State*, int)>;
  TIntList ints;
  TFloatList floats;
  TStringList strings;
  TBoolList bools;
  TPointList points;
  TRectList rects;
  TSpriteList sprites;
  TTextList texts;
  TKesObjRefList objects;
  TPoint point;
  TRect rect;
  TSprite sprite;
  TLanguageText text;
  // The lambdas give all readers one signature; ReadLuaObjectList takes its list before the index,
  // unlike the others.
  const Reader readers[] = {
      [&](lua_State* L, int i) { return ReadLuaIntList(L, i, ints); },
      [&](lua_State* L, int i) { return ReadLuaFloatList(L, i, floats); },
      [&](lua_State* L, int i) { return ReadLuaStringList(L, i, strings); },
      [&](lua_State* L, int i) { return ReadLuaBoolList(L, i, bools); },
      [&](lua_State* L, int i) { return ReadLuaPointList(L, i, points); },
      [&](lua_State* L, int i) { return ReadLuaRectList(L, i, rects); },
      [&](lua_State* L, int i) { return ReadLuaSpriteList(L, i, sprites); },
      [&](lua_State* L, int i) { return ReadLuaTextList(L, i, texts); },
      [&](lua_State* L, int i) { return ReadLuaObjectList(L, objects, i); },
      [&](lua_State* L, int i) { return ReadLuaPoint(L, i, point); },
      [&](lua_State* L, int i) { return ReadLuaRect(L, i, rect); },
      [&](lua_State* L, int i) { return ReadLuaSprite(L, i, sprite); },
      [&](lua_State* L, int i) { return ReadLuaText(L, i, text); },
  };
  // Each of the 15 values meets each of the 13 readers, 195 reads in all, and ReadFrom checks the
  // stack on every one.
  for (const char* value : values) {
    for (const Reader& read : readers) {
      const std::string result = ReadFrom(value, read);
      EXPECT_TRUE(result == "true" || result == "false" || result == "raised") << value << " " << result;
    }
  }
  // The claimed length reserves nothing; the endless list is cut.
  EXPECT_LE(floats.capacity(), 16u);
  ints.clear();
  EXPECT_EQ(ReadFrom("forever", [&](lua_State* L, int i) { return ReadLuaIntList(L, i, ints); }), "false");
  // The cut list reports false but keeps the elements read up to the limit.
  EXPECT_EQ(ints.size(), size_t(kMaxLuaListLength));
  // Big numbers saturate.
  ints.clear();
  EXPECT_EQ(ReadFrom("bignum", [&](lua_State* L, int i) { return ReadLuaIntList(L, i, ints); }), "true");
  // In order: 1e300, -1e300, NaN as 0, the two infinities, and 2^53, which is exact in a double
  // but beyond 32 bits.
  EXPECT_EQ(ints, TIntList({INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN, INT32_MAX}));
  // The table has no x of its own, so the very first field lookup runs the raising __index.
  EXPECT_EQ(ReadFrom("raising", [&](lua_State* L, int i) { return ReadLuaPoint(L, i, point); }), "raised");
}

}  // namespace
