#pragma once
// Sprite values in Lua: a userdata (metatable "Kestralune.TSprite") that owns
// a copy of a TSprite, made by createSprite or an object's getSprite and
// stored back into a sprite field by setValue. Also the reader that turns a
// sprite's table text back into a sprite.
#include "foundation/values/sprite.h"
#include "lua/host/lua_api.h"

inline constexpr const char* kSpriteMetatableName = "Kestralune.TSprite";

void RegisterSpriteMetatable(lua_State* L);
// A new userdata holding a copy of the value.
void PushSpriteValue(lua_State* L, const TSprite& sprite);
// luaL_checkudata against the sprite metatable; returns the userdata.
TSprite** CheckLuaSprite(lua_State* L, int index);
// The sprite a sprite userdata holds; an empty sprite once it holds none.
const TSprite& SpriteOfUserdata(lua_State* L, int index);

// TSprite::FromTableString's reader while the state exists.
void InstallSpriteTableReader();
void RemoveSpriteTableReader();
// Reads a sprite table text: "return " + text compiled as text, run in an
// environment holding only the four eTransparency names and under an
// instruction budget; false, with `out` unchanged, unless it gives a table
// that reads as a sprite.
bool ReadSpriteTableText(const TString& text, TSprite& out);
