// Sprite userdata: createSprite, the methods, the texture look-up through
// the pictures' hook, the userdata after an explicit __gc, and sprite fields.
#include <gtest/gtest.h>

#include <string>

#include "lua/bindings/sprite_binding.h"
#include "lua/host/host_hooks.h"
#include "lua/support/lua_session.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// Puts default hooks back when a test ends, also when it ends early. LuaHostHooks() hands out
// shared state, so a look-up left installed would answer for sprites in later tests too. Declare
// the guard before the session: locals are destroyed in reverse order, so the hooks then stay in
// place until the session is gone.
struct TSpriteHooksGuard {
  ~TSpriteHooksGuard() { LuaHostHooks() = TLuaHostHooks(); }
};

// The cases run in one session and keep their sprites in locals, so they don't affect each other.
// The position cases pin down the conversion: 3.9 becomes 3 and -2.5 becomes -2 (towards zero, not
// down), a missing y becomes 0, and an argument that is no table leaves the old position. In the
// released sprite's text the two spaces stand around an empty path.
TEST(SpriteBinding, Methods) {
  TLuaSession session(TSessionData::kEmptyGame);
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return tostring(createSprite(''))", "Sprite: Empty"},
      {"return createSprite('scenes/a.png'):getPath()", "scenes/a.png"},
      {"return createSprite('scenes//a.png'):getPath()", "scenes/a.png"},
      {"return createSprite('scenes\\\\a.png'):getPath()", "scenes/a.png"},
      {"return tostring(createSprite('a/b.png'))", "Sprite: path a/b.png, width 0, height 0, pos (0,0)"},
      {"local s = createSprite('a') s:setPosition({x = 3.9, y = -2.5}) local p = s:getPosition() "
       "return p.x .. ',' .. p.y .. ' ' .. math.type(p.x)",
       "3,-2 integer"},
      {"local s = createSprite('a') s:setPosition({x = 5}) local p = s:getPosition() return p.x .. ',' .. p.y", "5,0"},
      {"local s = createSprite('a') s:setPosition({x = 3, y = 3}) s:setPosition(7) s:setPosition() "
       "return s:getPosition().x",
       "3"},
      {"local s = createSprite('a') s:setPath('b//c.png') s:setPath(5) s:setPath({}) return s:getPath()", "b/c.png"},
      {"local s = createSprite('a') return rawequal(getmetatable(s).__call, nil)", "false"},
      {"return select(2, pcall(createSprite))", "bad argument #1 to 'createSprite' (string expected, got no value)"},
      {"return select(2, pcall(createSprite('a').getPath, 5))",
       "bad argument #1 to '?' (Kestralune.TSprite expected, got number)"},
      // After an explicit __gc the userdata acts as an empty sprite.
      {"local s = createSprite('a') s:__gc() s:__gc() return tostring(s) .. ' ' .. s:getPath() .. ' ' .. "
       "s:getPosition().x",
       "Sprite: Empty  0"},
      {"local s = createSprite('a') s:__gc() s:setPath('z.png') return s:getPath()", "z.png"},
      // Without a texture look-up: no size, no inner rectangle.
      {"local p = createSprite('missing.png'):getSize() return p.x .. ',' .. p.y", "-1,-1"},
      {"return select('#', createSprite('missing.png'):getInnerRect())", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(session.Eval(c.code), c.expected) << c.code;
}

TEST(SpriteBinding, TextureLookUpThroughTheHook) {
  TSpriteHooksGuard guard;
  TLuaSession session(TSessionData::kEmptyGame);
  // Static, so the lambda below can write to it without a capture.
  static int32_t seenMode;
  LuaHostHooks().findSpriteTexture = [](const TSprite& sprite, TPoint& size, TRect& tile, bool& hasTile) {
    seenMode = sprite.GetTransparency();
    // A false return leaves size and tile untouched, and the script then sees -1 by -1, as the
    // gone.png case checks.
    if (sprite.GetPath() != "pic.png") return false;
    size = TPoint(64, 32);
    tile = TRect(2, 3, 50, 30);  // left, top, right, bottom
    hasTile = true;
    return true;
  };
  // The sprite goes into the global s, not a local, because the next chunk asks the same sprite
  // for its inner rectangle.
  EXPECT_EQ(session.Eval("s = createSprite('pic.png') local p = s:getSize() return p.x .. 'x' .. p.y"), "64x32");
  EXPECT_EQ(seenMode, eTransparencyAlpha);
  // The hook gives edges while the script gets a size: width 50 - 2 = 48 and height 30 - 3 = 27.
  EXPECT_EQ(session.Eval("local r = s:getInnerRect() return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"),
            "2,3,48,27");
  EXPECT_EQ(session.Eval("local p = createSprite('gone.png'):getSize() return p.x .. 'x' .. p.y"), "-1x-1");
  // An undefined transparency becomes alpha before the look-up, in the held sprite.
  lua_State* L = session.L();
  TSprite undefined;
  undefined.SetPath("pic.png");
  undefined.SetTransparency(eTransparencyUndefined, 0);
  // The sprite is built in C++ to give it the undefined transparency. The push leaves its userdata
  // on the stack, and lua_setglobal takes it off again.
  PushSpriteValue(L, undefined);
  lua_setglobal(L, "u");
  EXPECT_EQ(session.Eval("u:getSize() return tostring(u) ~= nil"), "true");
  EXPECT_EQ(seenMode, eTransparencyAlpha);
  lua_getglobal(L, "u");
  // Reading the userdata back shows that the change was stored in the held sprite and not just
  // passed to the hook.
  EXPECT_EQ(SpriteOfUserdata(L, -1).GetTransparency(), eTransparencyAlpha);
  lua_pop(L, 1);
}

// Assigning a sprite to a field copies its value: moving s to 9,9 afterwards leaves the field at x
// 4. A table with path and position is accepted in place of a sprite, and a field of another type
// refuses one with an error that names the object.
TEST(SpriteBinding, SpriteFields) {
  TLuaSession session;
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"local s = Characters.Keeper.CharacterDialogActiveScrollUp return getmetatable(s) == "
       "getmetatable(createSprite('x'))",
       "true"},
      {"local s = createSprite('ui/up.png') s:setPosition({x=4, y=5}) Characters.Keeper.DialogActiveScrollUp = s "
       "s:setPosition({x=9, y=9}) local back = Characters.Keeper.DialogActiveScrollUp "
       "return back:getPath() .. ' ' .. back:getPosition().x",
       "ui/up.png 4"},
      {"local s = createSprite('a.png') s:__gc() Characters.Keeper.DialogActiveScrollUp = s "
       "return tostring(Characters.Keeper.DialogActiveScrollUp)",
       "Sprite: Empty"},
      {"Characters.Keeper.DialogActiveScrollUp = {path='t.png', position={x=1,y=2}} "
       "return Characters.Keeper.DialogActiveScrollUp:getPath()",
       "t.png"},
      {"return select(2, pcall(function() Objects.Door.ObjectIsItem = createSprite('a') end))",
       "test:1: call to setValue on object Door (eObjects,0) failed\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(session.Eval(c.code), c.expected) << c.code;
}

}  // namespace
