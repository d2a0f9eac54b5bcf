/*
 * Converts between Lua tables and the engine's points, rects, texts, sprites and lists of these,
 * in both directions. A reader first makes its stack index absolute, because each push shifts what
 * a negative index means; it then fetches a field, converts the value on top and pops it, so the
 * stack is level on true and on false. List readers pass ReadList a lambda per element, which for
 * structured elements calls the single-value reader at index -1; the float list has its own raw
 * loop. Pushers create a table, then set each value from just above it, leaving the table on top.
 */
#include "lua/host/lua_tables.h"

#include <cmath>

#include "lua/host/lua_entry.h"

// No reader keeps a C++ object of its own across a Lua call that may raise:
// what it builds goes straight into the caller's output.

namespace {

// Fetches t[key] (metamethods honoured); false and nothing pushed for nil.
bool GetField(lua_State* L, int table, const char* key) {
  // lua_getfield pushes a value even when it is nil, so the nil has to be popped to keep the
  // promise of nothing pushed.
  if (lua_getfield(L, table, key) == LUA_TNIL) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Leaves the value for the caller to pop. Lua's conversion accepts a numeric string such as "12"
// and gives 0 for anything else that is no number, so a present field of the wrong type is not a
// failure.
int32_t TopToInt(lua_State* L) { return LuaNumberToInt(lua_tonumberx(L, -1, nullptr)); }

// The 32 bits of a colour: numbers up to 2^32 - 1 keep their bits, others
// saturate; NaN is 0.
uint32_t NumberToColor(double value) {
  // NaN has to leave here: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (!(value == value)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  if (value <= -2147483648.0) return 0x80000000u;
  // The step through int64_t makes negatives defined: -1.0 becomes 0xFFFFFFFF. Fractions are cut
  // toward zero, so 255.9 gives 255.
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// Reads t[1], t[2], ... until nil; `element` converts the value on top and
// returns false to stop the list. The value is popped either way.
template <class Element>
bool ReadList(lua_State* L, int index, Element&& element) {
  const int table = lua_absindex(L, index);
  for (lua_Integer i = 1;; ++i) {
    // Tested before the fetch, so the ending nil has to turn up by position 1048576. Elements
    // appended until then stay in the output.
    if (i > kMaxLuaListLength) return false;
    if (lua_geti(L, table, i) == LUA_TNIL) {
      lua_pop(L, 1);
      return true;
    }
    // The converter must leave the stack level, since the pop below takes whatever is on top.
    const bool ok = element(L);
    lua_pop(L, 1);
    if (!ok) return false;
  }
}

void SetIntField(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

}  // namespace

// x is stored before y is looked up: {x=3} sets out.x to 3 and still returns false.
bool ReadLuaPoint(lua_State* L, int index, TPoint& out) {
  const int table = lua_absindex(L, index);
  if (!GetField(L, table, "x")) return false;
  out.x = TopToInt(L);
  lua_pop(L, 1);
  if (!GetField(L, table, "y")) return false;
  out.y = TopToInt(L);
  lua_pop(L, 1);
  return true;
}

bool ReadLuaRect(lua_State* L, int index, TRect& out) {
  const int table = lua_absindex(L, index);
  // Slots and keys are parallel arrays; their order must match.
  int32_t* const slots[] = {&out.x, &out.y, &out.width, &out.height};
  const char* const keys[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    if (!GetField(L, table, keys[i])) return false;
    *slots[i] = TopToInt(L);
    lua_pop(L, 1);
  }
  return true;
}

namespace {
// lua_tostring's text of the value on top, or "" for a value that is neither
// a string nor a number.
const char* TopText(lua_State* L) {
  // A number is turned into a string in place, but only in this stack copy, not in the table. The
  // pointer belongs to that stack value, so callers use it before their lua_pop.
  const char* text = lua_tostring(L, -1);
  return text ? text : "";
}
}  // namespace

bool ReadLuaText(lua_State* L, int index, TLanguageText& out) {
  const int table = lua_absindex(L, index);
  if (!GetField(L, table, "sound")) return false;
  out.sound.Set(TopText(L));
  lua_pop(L, 1);
  if (!GetField(L, table, "text")) return false;
  out.text.Set(TopText(L));
  lua_pop(L, 1);
  // Language is optional, so nil is left on the stack and handled as one more non-number: -1. The
  // type test also turns a numeric string such as "2" into -1.
  lua_getfield(L, table, "language");
  out.language = lua_type(L, -1) == LUA_TNUMBER ? TopToInt(L) : -1;
  lua_pop(L, 1);
  return true;
}

bool ReadLuaSprite(lua_State* L, int index, TSprite& out) {
  const int table = lua_absindex(L, index);
  if (!GetField(L, table, "path")) return false;
  out.SetPath(TCompactString(TopText(L)));
  lua_pop(L, 1);
  // Position is optional, and the table test keeps ReadLuaPoint from indexing nil, which would
  // raise. Its result is ignored, so {x=5} still supplies its x.
  TPoint position;
  lua_getfield(L, table, "position");
  if (lua_istable(L, -1)) ReadLuaPoint(L, -1, position);
  lua_pop(L, 1);
  out.SetPosition(position);
  lua_getfield(L, table, "transparency");
  int32_t mode = -1;
  if (lua_type(L, -1) == LUA_TNUMBER) {
    // A number without an exact integer value, such as 1.5, gives 0. Integers beyond 32 bits are
    // clamped: 4294967296 becomes 2147483647 instead of wrapping to 0.
    const lua_Integer integer = lua_tointegerx(L, -1, nullptr);
    mode = integer > INT32_MAX ? INT32_MAX : integer < INT32_MIN ? INT32_MIN : static_cast<int32_t>(integer);
  }
  lua_pop(L, 1);
  lua_getfield(L, table, "transpcolor");
  const uint32_t color = lua_type(L, -1) == LUA_TNUMBER ? NumberToColor(lua_tonumber(L, -1)) : 0xFFFFFFFFu;
  lua_pop(L, 1);
  // Mode and colour are both kept, whatever the mode.
  out.SetColorKey(color);
  out.SetTransparency(mode, color);
  lua_getfield(L, table, "pause");
  out.SetPause(lua_type(L, -1) == LUA_TNUMBER ? TopToInt(L) : -1);
  lua_pop(L, 1);
  return true;
}

// Stricter than a point's fields: numeric strings are refused, so {1, "2"} appends 1 and returns
// false.
bool ReadLuaIntList(lua_State* L, int index, TIntList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    if (lua_type(S, -1) != LUA_TNUMBER) return false;
    out.push_back(TopToInt(S));
    return true;
  });
}

bool ReadLuaFloatList(lua_State* L, int index, TFloatList& out) {
  const int table = lua_absindex(L, index);
  // Raw access needs a table; anything else is no list.
  if (!lua_istable(L, table)) return false;
  // The raw length bounds the reservation: a __len metamethod may claim any size.
  const size_t raw = lua_rawlen(L, table);
  // Reading appends, so the present size is added: 2 elements held and a raw length of 3 reserve
  // 5.
  out.reserve(out.size() + (raw < size_t(kMaxLuaListLength) ? raw : size_t(kMaxLuaListLength)));
  for (lua_Integer i = 1;; ++i) {
    if (i > kMaxLuaListLength) return false;
    // Raw access runs no metamethod, so an __index on the table is not consulted.
    const int type = lua_rawgeti(L, table, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      return true;
    }
    if (type != LUA_TNUMBER) {
      lua_pop(L, 1);
      return false;
    }
    out.push_back(static_cast<float>(lua_tonumber(L, -1)));
    lua_pop(L, 1);
  }
}

bool ReadLuaStringList(lua_State* L, int index, TStringList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    // The type is tested first because lua_tolstring would accept numbers too.
    if (lua_type(S, -1) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(S, -1, &length);
    out.emplace_back(text, text + length);
    return true;
  });
}

// Only nil ends the list, so false is an ordinary element: {false, true} yields both.
bool ReadLuaBoolList(lua_State* L, int index, TBoolList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    if (lua_type(S, -1) != LUA_TBOOLEAN) return false;
    out.PushBack(lua_toboolean(S, -1) != 0);
    return true;
  });
}

bool ReadLuaPointList(lua_State* L, int index, TPointList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    // A local point means that an element lacking x or y adds nothing to the list.
    TPoint point;
    if (!ReadLuaPoint(S, -1, point)) return false;
    out.push_back(point);
    return true;
  });
}

bool ReadLuaRectList(lua_State* L, int index, TRectList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    TRect rect;
    if (!ReadLuaRect(S, -1, rect)) return false;
    out.push_back(rect);
    return true;
  });
}

bool ReadLuaSpriteList(lua_State* L, int index, TSpriteList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    if (!lua_istable(S, -1)) return false;
    // The element is read into the list's own new slot, so no sprite of this
    // frame lives across the reader's Lua calls.
    out.emplace_back();
    if (!ReadLuaSprite(S, -1, out.back())) {
      // Drops only the half-read sprite; earlier ones stay. A Lua error raised in the reader skips
      // this line.
      out.pop_back();
      return false;
    }
    return true;
  });
}

bool ReadLuaTextList(lua_State* L, int index, TTextList& out) {
  return ReadList(L, index, [&out](lua_State* S) {
    // There is no table test here, so an element Lua cannot index, such as a number, raises
    // instead of returning false.
    out.emplace_back();
    if (!ReadLuaText(S, -1, out.back())) {
      out.pop_back();
      return false;
    }
    return true;
  });
}

// ---- pushers -----------------------------------------------------------------

void PushLuaPoint(lua_State* L, const TPoint& point) {
  lua_createtable(L, 0, 2);
  SetIntField(L, "x", point.x);
  SetIntField(L, "y", point.y);
}

void PushLuaRect(lua_State* L, const TRect& rect) {
  lua_createtable(L, 0, 4);
  SetIntField(L, "x", rect.x);
  SetIntField(L, "y", rect.y);
  SetIntField(L, "width", rect.width);
  SetIntField(L, "height", rect.height);
}

void PushLuaText(lua_State* L, const TLanguageText& text) {
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, text.text.c_str(), static_cast<size_t>(text.text.Length()));
  lua_setfield(L, -2, "text");
  lua_pushlstring(L, text.sound.c_str(), static_cast<size_t>(text.sound.Length()));
  lua_setfield(L, -2, "sound");
  SetIntField(L, "language", text.language);
}

void PushFormattedPath(lua_State* L, const char* bytes, size_t length) {
  luaL_Buffer buffer;
  // The buffer may keep its storage on the Lua stack, so nothing else may be pushed or popped
  // until luaL_pushresultsize. The length is unchanged: a\b becomes a/b.
  char* out = luaL_buffinitsize(L, &buffer, length);
  for (size_t i = 0; i < length; ++i) out[i] = bytes[i] == '\\' ? '/' : bytes[i];
  luaL_pushresultsize(&buffer, length);
}

void PushLuaSprite(lua_State* L, const TSprite& sprite) {
  lua_createtable(L, 0, 5);
  const TCompactString& path = sprite.GetPath();
  PushFormattedPath(L, path.c_str(), static_cast<size_t>(path.Length()));
  lua_setfield(L, -2, "path");
  PushLuaPoint(L, sprite.GetPosition());
  lua_setfield(L, -2, "position");
  SetIntField(L, "transparency", sprite.GetTransparency());
  // NumberToColor takes both 4294967295 and -1 back to 0xFFFFFFFF.
  SetIntField(L, "transpcolor", static_cast<lua_Integer>(sprite.GetTranspColor()));
  SetIntField(L, "pause", sprite.GetPause());
}

namespace {
// `push` must leave exactly one value on top, which lua_seti pops into the table below it. Element
// 0 lands at t[1]; an empty list gives an empty table.
template <class List, class PushOne>
void PushList(lua_State* L, const List& list, PushOne&& push) {
  const int count = static_cast<int>(list.size());
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    push(list[static_cast<size_t>(i)]);
    lua_seti(L, -2, i + 1);
  }
}
}  // namespace

void PushLuaIntList(lua_State* L, const TIntList& list) {
  PushList(L, list, [L](int32_t v) { lua_pushinteger(L, v); });
}

void PushLuaFloatList(lua_State* L, const TFloatList& list) {
  const int count = static_cast<int>(list.size());
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, static_cast<double>(list[static_cast<size_t>(i)]));
    // The table is new and has no metatable, so the raw store does the same as lua_seti.
    lua_rawseti(L, -2, i + 1);
  }
}

void PushLuaStringList(lua_State* L, const TStringList& list) {
  PushList(L, list, [L](const TCompactString& s) { lua_pushlstring(L, s.c_str(), static_cast<size_t>(s.Length())); });
}

void PushLuaBoolList(lua_State* L, const TBoolList& list) {
  const int count = list.Size();
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushboolean(L, list.Get(i));
    lua_seti(L, -2, i + 1);
  }
}

void PushLuaPointList(lua_State* L, const TPointList& list) {
  PushList(L, list, [L](const TPoint& p) { PushLuaPoint(L, p); });
}

void PushLuaRectList(lua_State* L, const TRectList& list) {
  PushList(L, list, [L](const TRect& r) { PushLuaRect(L, r); });
}

// Each sprite gets a table of its own, with its own position table, so a script changing one does
// not alter the engine's list.
void PushLuaSpriteList(lua_State* L, const TSpriteList& list) {
  PushList(L, list, [L](const TSprite& s) { PushLuaSprite(L, s); });
}

void PushLuaTextList(lua_State* L, const TTextList& list) {
  PushList(L, list, [L](const TLanguageText& t) { PushLuaText(L, t); });
}
