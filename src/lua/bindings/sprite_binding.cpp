/*
 * Gives Lua scripts a sprite type and reads sprites from table text. A sprite userdata holds one
 * pointer to a TSprite it owns, and that pointer can be null after __gc. Plain readers then use a
 * shared empty sprite, while setters and texture queries allocate a new one through
 * WritableSprite. Separately, ReadSpriteTableText evaluates a Lua table literal in the host's
 * state, under a restricted environment and an instruction limit, and turns the result into a
 * TSprite.
 */
#include "lua/bindings/sprite_binding.h"

#include <string>

#include "foundation/io/file_name.h"
#include "foundation/text/text_convert.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"

namespace {

// Instructions a sprite table text may take; a literal needs a few dozen.
constexpr int kSpriteTextBudget = 100000;

// Shared by all callers as the substitute for a missing sprite, so it must never be changed.
const TSprite& EmptySprite() {
  static const TSprite sprite;
  return sprite;
}

// The pointer is cleared before the metatable is attached, because from then on __gc may run and
// delete whatever it holds. Callers store their sprite afterwards, so an error while the userdata
// is being created can't leak one.
TSprite** NewSpriteUserdata(lua_State* L) {
  auto** userdata = static_cast<TSprite**>(lua_newuserdata(L, sizeof(TSprite*)));
  *userdata = nullptr;
  luaL_setmetatable(L, kSpriteMetatableName);
  return userdata;
}

// The held sprite for a change; a userdata emptied by __gc gets a new empty
// sprite, which the next __gc frees.
TSprite& WritableSprite(TSprite** userdata) {
  if (!*userdata) *userdata = new TSprite();
  return **userdata;
}

// createSprite and setPath both convert through TFileName, so the same text gives the same stored
// path either way.
TCompactString NormalizedPath(const char* text, size_t length) {
  return TCompactString(TFileName(TString::ConstructFromUtf8(std::string(text, length))));
}

void PushPath(lua_State* L, const TSprite& sprite) {
  const std::string path = WideToUtf8(sprite.GetFilePath());
  PushFormattedPath(L, path.data(), path.size());
}

int CreateSpriteBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  TSprite** userdata = NewSpriteUserdata(L);
  *userdata = new TSprite(NormalizedPath(text, length));
  return 1;
}

int SetPathBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  // Anything but a real string is ignored without an error, numbers included, whereas createSprite
  // raises an error for arguments that can't be read as a string.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* text = lua_tolstring(L, 2, &length);
  WritableSprite(userdata).SetPath(NormalizedPath(text, length));
  return 0;
}

int GetPathBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  PushPath(L, *userdata ? **userdata : EmptySprite());
  return 1;
}

int SetPositionBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  if (!lua_istable(L, 2)) return 0;
  lua_getfield(L, 2, "x");
  lua_getfield(L, 2, "y");
  // x was pushed first and so lies at -2, with y at -1. lua_tonumber gives 0 for a missing or
  // non-numeric field, so {x=5} has y converted from 0.
  const TPoint position(LuaNumberToInt(lua_tonumber(L, -2)), LuaNumberToInt(lua_tonumber(L, -1)));
  lua_pop(L, 2);
  WritableSprite(userdata).SetPosition(position);
  return 0;
}

int GetPositionBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  PushLuaPoint(L, (*userdata ? **userdata : EmptySprite()).GetPosition());
  return 1;
}

// The texture of the held sprite through the pictures' hook; an undefined
// transparency becomes alpha first, as loading the picture would make it.
bool LookUpTexture(TSprite** userdata, TPoint& size, TRect& tile, bool& hasTile) {
  // Even a size query can change the userdata here: an emptied one gets a new sprite, and the
  // transparency set below stays on the sprite.
  TSprite& sprite = WritableSprite(userdata);
  if (sprite.GetTransparency() == eTransparencyUndefined) sprite.SetTransparency(eTransparencyAlpha, 0);
  hasTile = false;
  const auto find = LuaHostHooks().findSpriteTexture;
  return find && find(sprite, size, tile, hasTile);
}

int GetSizeBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  TPoint size(-1, -1);
  TRect tile;
  bool hasTile = false;
  // The size is reset because the hook may have written to it before failing; scripts see x and y
  // as -1 when there is no texture.
  if (!LookUpTexture(userdata, size, tile, hasTile)) size = TPoint(-1, -1);
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, size.x);
  lua_setfield(L, -2, "x");
  lua_pushinteger(L, size.y);
  lua_setfield(L, -2, "y");
  return 1;
}

int GetInnerRectBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  TPoint size;
  TRect tile;  // left, top, right, bottom
  bool hasTile = false;
  if (!LookUpTexture(userdata, size, tile, hasTile) || !hasTile) return 0;
  // The hook's tile keeps right and bottom in the width and height fields. Edges 10, 20, 50, 80
  // therefore become position (10, 20) with size 40 by 60.
  PushLuaRect(L, TRect(tile.x, tile.y, tile.width - tile.x, tile.height - tile.y));
  return 1;
}

int SpriteToStringBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  const TSprite& sprite = *userdata ? **userdata : EmptySprite();
  if (sprite.IsEmpty()) {
    lua_pushstring(L, "Sprite: Empty");
    return 1;
  }
  // The formatted path stays on the stack while the text is built, which keeps the pointer from
  // lua_tostring valid; only the top value is returned.
  PushPath(L, sprite);
  lua_pushfstring(L, "Sprite: path %s, width %d, height %d, pos (%d,%d)", lua_tostring(L, -1),
                  static_cast<int>(sprite.GetWidth()), static_cast<int>(sprite.GetHeight()),
                  static_cast<int>(sprite.GetPosition().x), static_cast<int>(sprite.GetPosition().y));
  return 1;
}

// Scripts can also call this by name as a method, so it may run again on the same userdata. The
// pointer is nulled after the delete, and deleting null does nothing.
int SpriteGcBody(lua_State* L) {
  TSprite** userdata = CheckLuaSprite(L, 1);
  delete *userdata;
  *userdata = nullptr;
  return 0;
}

// The error unwinds to the lua_pcall in ReadSpriteTableText, which then reports failure to its
// caller.
void BudgetHook(lua_State* L, lua_Debug*) { luaL_error(L, "sprite text takes too long"); }

bool ReaderHook(const TString& text, TSprite& out) { return ReadSpriteTableText(text, out); }

}  // namespace

// Two tables are built: M with the methods, and the real metatable kept in the registry. Since
// __index and __metatable both point to M, method lookups go there and getmetatable in a script
// returns M, not the real metatable.
void RegisterSpriteMetatable(lua_State* L) {
  lua_newtable(L);  // M
  luaL_newmetatable(L, kSpriteMetatableName);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__metatable");
  lua_pushcfunction(L, LuaEntry<SpriteToStringBody>);
  lua_setfield(L, -2, "__tostring");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, LuaEntry<SpriteGcBody>);
  lua_setfield(L, -2, "__gc");
  lua_pushvalue(L, -2);  // M again
  lua_pushcfunction(L, LuaEntry<CreateSpriteBody>);
  lua_setfield(L, -2, "__call");
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "new");
  lua_setmetatable(L, -2);
  const std::pair<const char*, lua_CFunction> methods[] = {
      {"__tostring", LuaEntry<SpriteToStringBody>}, {"__gc", LuaEntry<SpriteGcBody>},
      {"setPath", LuaEntry<SetPathBody>},           {"getPath", LuaEntry<GetPathBody>},
      {"getSize", LuaEntry<GetSizeBody>},           {"getInnerRect", LuaEntry<GetInnerRectBody>},
      {"setPosition", LuaEntry<SetPositionBody>},   {"getPosition", LuaEntry<GetPositionBody>},
  };
  for (const auto& method : methods) {
    lua_pushcfunction(L, method.second);
    lua_setfield(L, -2, method.first);
  }
  // Removes the second M, the metatable and the first M, leaving the stack as it was on entry.
  lua_pop(L, 3);
  lua_pushcfunction(L, LuaEntry<CreateSpriteBody>);
  lua_setglobal(L, "createSprite");
}

// The userdata owns a copy, so changes made by a script don't reach the caller's sprite.
void PushSpriteValue(lua_State* L, const TSprite& sprite) {
  TSprite** userdata = NewSpriteUserdata(L);
  *userdata = new TSprite(sprite);
}

// Raises a Lua error for any other value. It returns the slot, not the sprite, so that callers can
// fill or clear it.
TSprite** CheckLuaSprite(lua_State* L, int index) {
  return static_cast<TSprite**>(luaL_checkudata(L, index, kSpriteMetatableName));
}

// Unlike CheckLuaSprite this raises no error: a foreign value or an emptied userdata yields the
// empty sprite. The reference is valid only while the userdata keeps its sprite.
const TSprite& SpriteOfUserdata(lua_State* L, int index) {
  auto** userdata = static_cast<TSprite**>(luaL_testudata(L, index, kSpriteMetatableName));
  return userdata && *userdata ? **userdata : EmptySprite();
}

bool ReadSpriteTableText(const TString& text, TSprite& out) {
  lua_State* L = GetLuaState();
  if (!L) return false;
  const int top = lua_gettop(L);
  const std::string chunk = "return " + WideToUtf8(text);
  // Mode "t" refuses precompiled chunks, so only source text is accepted.
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=sprite", "t") != LUA_OK) {
    lua_settop(L, top);
    return false;
  }
  // The environment: the four mode names and nothing else.
  lua_createtable(L, 0, 4);
  const std::pair<const char*, int> modes[] = {{"eTransparencyUndefined", eTransparencyUndefined},
                                               {"eTransparencyNone", eTransparencyNone},
                                               {"eTransparencyColorKey", eTransparencyColorKey},
                                               {"eTransparencyAlpha", eTransparencyAlpha}};
  for (const auto& mode : modes) {
    lua_pushnumber(L, mode.second);
    lua_setfield(L, -2, mode.first);
  }
  // The first upvalue of a loaded chunk is its _ENV. Replacing it hides the normal globals, so a
  // text that calls os.exit fails on a nil value.
  lua_setupvalue(L, -2, 1);
  const lua_Hook previousHook = lua_gethook(L);
  const int previousMask = lua_gethookmask(L);
  const int previousCount = lua_gethookcount(L);
  // A hook already set on this state is saved above and put back right after the call, whether the
  // text succeeded or failed.
  lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kSpriteTextBudget);
  const int status = lua_pcall(L, 0, 1, 0);
  lua_sethook(L, previousHook, previousMask, previousCount);
  bool ok = false;
  if (status == LUA_OK && lua_istable(L, -1)) {
    // Reading goes into a copy, so out keeps its old value if the table has the wrong form or
    // reading raises an error halfway.
    TSprite read(out);
    bool formOk = false;
    const bool ran = CallProtected(
        L,
        [&](lua_State* S) {
          formOk = ReadLuaSprite(S, 1, read);
          return 0;
        },
        1, 0, nullptr);
    ok = ran && formOk;
    if (ok) out = read;
  }
  // Drops the result table or the error message, whichever the call left.
  lua_settop(L, top);
  return ok;
}

// The reader fetches the Lua state on each call, so nothing here is tied to one state; while there
// is none, reading returns false.
void InstallSpriteTableReader() { SetSpriteTableReader(ReaderHook); }
void RemoveSpriteTableReader() { SetSpriteTableReader(nullptr); }
