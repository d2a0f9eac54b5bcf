// TScriptValue: kinds, setters and getters with their defaults, appenders,
// copies, conversions and what each kind pushes onto the Lua stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "lua/support/lua_session.h"
#include "objectmodel/table.h"
#include "support/log_capture.h"

namespace {

using luatest::TLuaSession;

// What a value pushes, as text: "nothing", or the Lua type and a rendering.
std::string Pushed(const TScriptValue& value) {
  lua_State* L = GetLuaState();
  // The height before the push is the baseline: the difference afterwards says how many values
  // PushToLua left, and the settop at the end drops them all, so a call leaves the stack as it
  // found it.
  const int top = lua_gettop(L);
  value.PushToLua();
  const int pushed = lua_gettop(L) - top;
  std::string out;
  if (pushed == 0) {
    out = "nothing";
  } else {
    lua_getglobal(L, "describe");
    // The function now sits on top, so the pushed value is at -2. A copy of it becomes the
    // argument, because lua_call consumes what it is given.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    // The pointer from lua_tostring is valid only while the string stays on the stack, so the text
    // is copied into `out` before lua_settop drops it.
    out = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return pushed > 1 ? "several" : out;
}

// Each test gets its own session. SetUp defines the Lua function describe, which Pushed looks up
// by name, so Pushed works only after SetUp and while session_ lives.
class ScriptValue : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bare number is rendered with math.type, so 0 and 0.0 differ; inside a table the elements
    // show no type. Keys are sorted as text because pairs has no fixed order. That turns index 1
    // into "1", which v[k] does not find, hence the second lookup through tonumber. Nested tables
    // recurse, as in {1={x=1,y=2}}.
    session_.Eval(
        "function describe(v) "
        "  if type(v) == 'number' then return math.type(v) .. ' ' .. tostring(v) end "
        "  if type(v) ~= 'table' then return type(v) .. ' ' .. tostring(v) end "
        "  local keys = {} for k in pairs(v) do keys[#keys + 1] = tostring(k) end table.sort(keys) "
        "  local parts = {} for _, k in ipairs(keys) do "
        "    local e = v[k] if e == nil then e = v[tonumber(k)] end "
        "    parts[#parts + 1] = k .. '=' .. (type(e) == 'table' and describe(e) or tostring(e)) end "
        "  return '{' .. table.concat(parts, ',') .. '}' end");
  }
  TLuaSession session_;
};

// Every value holds a string first, so SetKind has to drop the old contents and not merely relabel
// them. The numbers 0, 21 and -3 all end as kind 0. Scalar, point, rect, string and path kinds
// push a zero or empty value at once, while sprite, object and list kinds push nothing until one
// is set.
TEST_F(ScriptValue, SetKindMakesEmptyValues) {
  struct Case {
    int32_t kind;
    // Written as plain numbers, so the table also pins the values of the kArg constants:
    // kArgIntList has to stay 11.
    int32_t resultKind;
    // False in every row: a kind chosen by SetKind alone has no payload, even where it pushes a
    // zero value.
    bool payload;
    const char* pushed;
  } cases[] = {
      {0, 0, false, "nothing"},
      {21, 0, false, "nothing"},
      {-3, 0, false, "nothing"},
      {kArgBool, 1, false, "boolean false"},
      {kArgInt, 2, false, "integer 0"},
      {kArgFloat, 3, false, "float 0.0"},
      {kArgPoint, 4, false, "{x=0,y=0}"},
      {kArgRect, 5, false, "{height=0,width=0,x=0,y=0}"},
      {kArgString, 6, false, "string "},
      {kArgPath, 7, false, "string "},
      {kArgSprite, 8, false, "nothing"},
      {kArgObject, 9, false, "nothing"},
      {kArgIntList, 11, false, "nothing"},
      {kArgFloatList, 12, false, "nothing"},
      {kArgBoolList, 20, false, "nothing"},
  };
  for (const Case& c : cases) {
    TScriptValue v;
    v.SetString(u"something");
    v.SetKind(c.kind);
    EXPECT_EQ(v.GetKind(), c.resultKind) << c.kind;
    EXPECT_EQ(v.HasPayload(), c.payload) << c.kind;
    EXPECT_EQ(Pushed(v), c.pushed) << c.kind;
  }
}

// A getter of another kind does not convert, it returns its own default: the int 7 reads as 0.0f,
// not 7.0f. The defaults differ by type: -1 for both point coordinates and a text's language, 0
// for a rect.
TEST_F(ScriptValue, GettersGiveDefaultsOnMismatch) {
  TScriptValue v;
  v.SetInt(7);
  EXPECT_EQ(v.GetInt(), 7);
  EXPECT_EQ(v.GetPoint().x, -1);
  EXPECT_EQ(v.GetPoint().y, -1);
  const TRect r = v.GetRect();
  // The OR of the four fields is 0 only when each of them is 0.
  EXPECT_EQ(r.x | r.y | r.width | r.height, 0);
  EXPECT_EQ(v.GetFloat(), 0.0f);
  EXPECT_FALSE(v.GetBool());
  EXPECT_TRUE(v.GetString().empty());
  EXPECT_TRUE(v.GetIntList().empty());
  EXPECT_EQ(v.GetText().language, -1);
  EXPECT_TRUE(v.GetSprite().IsEmpty());
  // The handle starts on a real object, so a null handle afterwards shows that GetLink cleared it
  // and did not just leave it alone.
  TKesObjRef handle(session_.Db().GameObject());
  v.GetLink(handle);
  EXPECT_TRUE(handle.IsNull());
  // Two points at once: each is a value of its own, no shared buffer.
  TScriptValue a, b;
  a.SetPoint(TPoint(1, 2));
  b.SetPoint(TPoint(3, 4));
  const TPoint pa = a.GetPoint(), pb = b.GetPoint();
  // 1 + 3 = 4. With one shared buffer both points would read alike and give 2 or 6.
  EXPECT_EQ(pa.x + pb.x, 4);
  v.SetFloat(2.5);
  EXPECT_EQ(v.GetFloat(), 2.5f);
  // GetInt does not truncate a float either; ConvertFloatToInt is the explicit way.
  EXPECT_EQ(v.GetInt(), 0);
}

// The prefix is cut once, only at the start, only with its colon and only in lower case:
// "kespath:kespath:x" keeps its second prefix.
TEST_F(ScriptValue, PathPrefixAndCopies) {
  struct Case {
    const char16_t* in;
    const char* stored;
  } cases[] = {
      {u"kespath:scenes/a.png", "scenes/a.png"},
      {u"scenes/a.png", "scenes/a.png"},
      {u"kespath:kespath:x", "kespath:x"},
      {u"KESPATH:x", "KESPATH:x"},
      {u"kespath", "kespath"},
  };
  for (const Case& c : cases) {
    TScriptValue v;
    v.SetPath(c.in);
    EXPECT_EQ(Pushed(v), std::string("string ") + c.stored);
    TScriptValue copy;
    // A copy has to take the stored text as it is. Cutting the prefix again would turn "kespath:x"
    // into "x".
    v.CopyTo(copy);
    EXPECT_EQ(copy.GetKind(), kArgPath);
    EXPECT_EQ(Pushed(copy), std::string("string ") + c.stored);
    // Appending to a single path starts a new list and drops the path held before, so one element
    // is expected, not two.
    v.AppendPath(c.in);
    EXPECT_EQ(v.GetKind(), kArgPathList);
    EXPECT_EQ(Pushed(v), std::string("{1=") + c.stored + "}");
  }
  TStringList whole;
  whole.emplace_back("kespath:kept");
  TScriptValue list;
  // Unlike SetPath and AppendPath, SetPathList stores its strings unchanged, prefix included.
  list.SetPathList(whole);
  EXPECT_EQ(Pushed(list), "{1=kespath:kept}");
}

// An appender extends a list of its own kind; on a value of another kind it discards the contents
// and starts a list of one element. The steps share `v`, so their order matters.
TEST_F(ScriptValue, ListsAppendersAndPushes) {
  TScriptValue v;
  v.SetKind(kArgIntList);
  EXPECT_EQ(Pushed(v), "nothing");
  // A list that was set, even an empty one, pushes a table; the bare kind above pushes nothing.
  v.SetIntList(TIntList());
  EXPECT_EQ(Pushed(v), "{}");
  v.AppendInt(3);
  v.AppendInt(-4);
  EXPECT_EQ(Pushed(v), "{1=3,2=-4}");
  v.AppendFloat(0.5f);  // another kind: starts a float list
  EXPECT_EQ(v.GetKind(), kArgFloatList);
  EXPECT_EQ(Pushed(v), "{1=0.5}");
  v.AppendBool(true);
  v.AppendBool(false);
  EXPECT_EQ(Pushed(v), "{1=true,2=false}");
  v.AppendString(u"\u00e9t\u00e9");
  EXPECT_EQ(Pushed(v), "{1=\xc3\xa9t\xc3\xa9}");
  v.AppendPoint(TPoint(1, 2));
  EXPECT_EQ(Pushed(v), "{1={x=1,y=2}}");
  v.AppendRect(TRect(1, 2, 3, 4));
  EXPECT_EQ(Pushed(v), "{1={height=4,width=3,x=1,y=2}}");
  TSprite sprite;
  // The pushed path has forward slashes, and the colour key arrives as the unsigned 4294967295,
  // not as -1.
  sprite.SetPath("a\\b.png");
  sprite.SetColorKey(0xFFFFFFFFu);
  v.AppendSprite(sprite);
  EXPECT_EQ(Pushed(v), "{1={path=a/b.png,pause=-1,position={x=0,y=0},transparency=1,transpcolor=4294967295}}");
  TLanguageText text;
  text.text = "hi";
  text.language = 3;
  v.SetText(text);
  EXPECT_EQ(Pushed(v), "{language=3,sound=,text=hi}");
  TTextList texts(2);
  v.SetTextList(texts);
  EXPECT_EQ(Pushed(v), "{1={language=-1,sound=,text=},2={language=-1,sound=,text=}}");
}

TEST_F(ScriptValue, ObjectsRetainAndPush) {
  TKestraluneObject* game = session_.Db().GameObject();
  // Counts are compared with this starting value, since the session holds references of its own.
  const int32_t before = game->GetRefCount();
  {
    TScriptValue v;
    v.SetObject(game);
    EXPECT_EQ(game->GetRefCount(), before + 1);
    lua_State* L = GetLuaState();
    v.PushToLua();
    lua_getglobal(L, "game");
    // rawequal ignores any __eq metamethod, so it proves that the same userdata was pushed, not an
    // equal one.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    TScriptValue copy;
    v.CopyTo(copy);
    TKesObjRef out;
    copy.GetLink(out);
    EXPECT_EQ(out.Get(), game);
    // Setting null releases the held object but keeps the object kind: the global emptyObject is
    // pushed, not nil.
    v.SetObject(nullptr);
    v.PushToLua();
    lua_getglobal(L, "emptyObject");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    // The null object held until now does not become an element, and the same object may be listed
    // twice: the length below is 2.
    v.AppendObject(game);
    v.AppendObject(game);
    EXPECT_EQ(game->GetRefCount(), before + 4);  // the list twice, the copy and `out`
    v.PushToLua();
    EXPECT_EQ(luaL_len(L, -1), 2);
    lua_rawgeti(L, -1, 1);
    lua_getglobal(L, "game");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
  }
  // The game's userdata existed before; every handle of the values is gone.
  EXPECT_EQ(game->GetRefCount(), before);
}

// Conversion truncates toward zero, clamps to the int32_t range and maps NaN to 0. A plain C++
// cast is undefined for NaN and for values out of range, so these rows need explicit handling.
TEST_F(ScriptValue, FloatConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int32_t out;
  } cases[] = {{2.75, 2},
               {-2.75, -2},
               {0.0, 0},
               {1e300, INT32_MAX},
               {-1e300, INT32_MIN},
               {nan, 0},
               {2147483647.9, INT32_MAX},
               {-2147483648.5, INT32_MIN}};
  for (const Case& c : cases) {
    TScriptValue v;
    v.SetFloat(c.in);
    EXPECT_TRUE(v.ConvertFloatToInt());
    EXPECT_EQ(v.GetKind(), kArgInt);
    EXPECT_EQ(v.GetInt(), c.out) << c.in;
  }
  TScriptValue i;
  i.SetInt(5);
  EXPECT_FALSE(i.ConvertFloatToInt());
  EXPECT_EQ(i.GetInt(), 5);
  TScriptValue list;
  list.AppendFloat(1.9f);
  list.AppendFloat(-1.9f);
  EXPECT_TRUE(list.ConvertFloatListToIntList());
  EXPECT_EQ(Pushed(list), "{1=1,2=-1}");
  EXPECT_FALSE(list.ConvertFloatListToIntList());  // already ints
  // A value with no kind converts too and gets a real empty list, which pushes {}.
  TScriptValue none;
  EXPECT_TRUE(none.ConvertFloatListToIntList());
  EXPECT_EQ(none.GetKind(), kArgIntList);
  EXPECT_EQ(Pushed(none), "{}");
}

TEST_F(ScriptValue, StringsToObjects) {
  TKestralune& db = session_.Db();
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t table;
    int32_t id;
  } cases[] = {
      {u"(-1,1)", true, -1, 1},
      {u"(4,0)", true, 4, 0},
      {u"(4,999)", false, 0, 0},
      {u"nonsense[", false, 0, 0},
  };
  for (const Case& c : cases) {
    TScriptValue v;
    v.SetString(c.text);
    TLogCapture quiet;
    EXPECT_EQ(v.ConvertStringToObject(), c.ok) << TString(c.text).ToStdString();
    if (c.ok) {
      TKesObjRef out;
      v.GetLink(out);
      EXPECT_EQ(out.GetId().GetTableIndex(), c.table);
      EXPECT_EQ(out.GetId().GetObjectId(), c.id);
    } else {
      // A failed conversion leaves the value a string.
      EXPECT_EQ(v.GetKind(), kArgString);
    }
  }
  TScriptValue any;
  // This pair stands for the database's AnyObject, which is compared by pointer.
  any.SetString(u"(-2,-2)");
  EXPECT_TRUE(any.ConvertStringToObject());
  TKesObjRef out;
  any.GetLink(out);
  EXPECT_EQ(out.Get(), db.AnyObject());
  TScriptValue empty;
  EXPECT_TRUE(empty.ConvertStringToObject());
  EXPECT_EQ(empty.GetKind(), kArgObject);
  TScriptValue names;
  // The list converts as a whole or not at all: the first name resolves, the second does not, and
  // both strings stay.
  names.AppendString(u"(-1,1)");
  names.AppendString(u"(4,999)");
  {
    TLogCapture quiet;
    EXPECT_FALSE(names.ConvertStringListToObjectList());
  }
  EXPECT_EQ(names.GetKind(), kArgStringList);
  EXPECT_EQ(names.GetStringList().size(), 2u);
  TScriptValue good;
  good.AppendString(u"(-1,1)");
  good.AppendString(u"(4,0)");
  EXPECT_TRUE(good.ConvertStringListToObjectList());
  EXPECT_EQ(good.GetObjectList().size(), 2u);
}

}  // namespace
