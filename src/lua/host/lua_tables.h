#pragma once
// The plain Lua table forms in which scripts and engine exchange structured
// values: point {x,y}, rect {x,y,width,height}, text {text,sound,language},
// sprite {path,position={x,y},transparency,transpcolor,pause} and lists as
// arrays that end at the first nil.
//
// Readers take the stack index of the table and an output, return true when
// the table had the form, and leave the stack as they found it; what was read
// before a failure stays in the output. They may raise Lua errors (a raising
// metamethod, an element that cannot be indexed), so engine code calls them
// through CallProtected. Pushers push one new table.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "lua/host/lua_api.h"
#include "objectmodel/field_value.h"

// A list longer than this is refused: a table whose __index answers every
// position would otherwise be read until memory runs out.
constexpr int64_t kMaxLuaListLength = int64_t(1) << 20;

bool ReadLuaPoint(lua_State* L, int index, TPoint& out);
bool ReadLuaRect(lua_State* L, int index, TRect& out);
bool ReadLuaText(lua_State* L, int index, TLanguageText& out);
bool ReadLuaSprite(lua_State* L, int index, TSprite& out);
bool ReadLuaIntList(lua_State* L, int index, TIntList& out);
bool ReadLuaFloatList(lua_State* L, int index, TFloatList& out);
bool ReadLuaStringList(lua_State* L, int index, TStringList& out);
bool ReadLuaBoolList(lua_State* L, int index, TBoolList& out);
bool ReadLuaPointList(lua_State* L, int index, TPointList& out);
bool ReadLuaRectList(lua_State* L, int index, TRectList& out);
bool ReadLuaSpriteList(lua_State* L, int index, TSpriteList& out);
bool ReadLuaTextList(lua_State* L, int index, TTextList& out);

void PushLuaPoint(lua_State* L, const TPoint& point);
void PushLuaRect(lua_State* L, const TRect& rect);
void PushLuaText(lua_State* L, const TLanguageText& text);
void PushLuaSprite(lua_State* L, const TSprite& sprite);
void PushLuaIntList(lua_State* L, const TIntList& list);
void PushLuaFloatList(lua_State* L, const TFloatList& list);
void PushLuaStringList(lua_State* L, const TStringList& list);
void PushLuaBoolList(lua_State* L, const TBoolList& list);
void PushLuaPointList(lua_State* L, const TPointList& list);
void PushLuaRectList(lua_State* L, const TRectList& list);
void PushLuaSpriteList(lua_State* L, const TSpriteList& list);
void PushLuaTextList(lua_State* L, const TTextList& list);

// A path with every backslash turned into '/', pushed as a Lua string.
void PushFormattedPath(lua_State* L, const char* bytes, size_t length);
