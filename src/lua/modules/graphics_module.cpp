/*
 * Gives Lua scripts the global table graphics, the globals sha1, md5, setDelay and
 * startCallbackTween, and the links to render state behind them. OpenGraphicsModule copies
 * kRegistration into a process-wide name table and into a metatable; graphics itself stays empty,
 * so a read goes through GraphicsIndex and an assignment through GraphicsNewIndex. Functions whose
 * names end in Body are reached through LuaEntry, the rest are plain Lua C functions. Drawing goes
 * to GraphicsManager or GraphicsDevice, fonts and scenes come from the script game services, and
 * these are tested for null because scripts may run without them. setupOffsets and drawIndexed
 * share g_attributes and must be called in that order.
 */
#include "lua/modules/graphics_module.h"

#include <SDL.h>
#include <lauxlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects/curves/noise.h"
#include "effects/tweens/easing.h"
#include "effects/tweens/tween.h"
#include "foundation/io/file_handle.h"
#include "foundation/log.h"
#include "foundation/text/digest.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/file_access.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/modules/script_game_services.h"
#include "lua/modules/script_shaders.h"
#include "lua/modules/system_object.h"
#include "objectmodel/database.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/fonts/game_font.h"
#include "pictures/picture_io.h"
#include "pictures/picture_jpg.h"
#include "pictures/picture_png.h"
#include "pictures/picture_webp.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/effects_hooks.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

// Registry key of the metatable: OpenGraphicsModule creates it under this name and then looks it
// up by the same name to attach it to the graphics table.
constexpr const char* kGraphicsMeta = "Kestralune.TGraphics";

// luaL_checknumber accepts numbers and numeric strings and raises for other types. A fraction
// passes that check, and LuaNumberToInt then decides which 32-bit value it becomes.
int32_t CheckInt(lua_State* L, int index) { return LuaNumberToInt(luaL_checknumber(L, index)); }
// Only nil or a missing argument gives the fallback; a value of the wrong type still raises
// through CheckInt.
int32_t OptInt(lua_State* L, int index, int32_t fallback) {
  return lua_isnoneornil(L, index) ? fallback : CheckInt(L, index);
}
float OptFloat(lua_State* L, int index, float fallback) {
  return static_cast<float>(luaL_optnumber(L, index, fallback));
}

TMatrix3 Identity() {
  TMatrix3 m;
  SetIdentity(m);
  return m;
}

// Null while no game services are set, so callers have to test the result before each use.
TFontManager* FontManager() {
  TScriptGameServices* services = GetScriptGameServices();
  return services ? services->GetFontManager() : nullptr;
}

// ---- drawing

int DrawSprite(lua_State* L) {
  // The arguments are read before the picture is tested, so a bad alpha or tint raises even when
  // there is nothing to draw.
  TPictureIO* picture = CheckSprite(L, 1);
  const float alpha = OptFloat(L, 2, 1.0f);
  const int32_t tint = OptInt(L, 3, 0xFFFFFF);
  if (!picture || !picture->WaitForTexture(0)) return 0;
  const TMatrix3 identity = Identity();
  TPictureDrawParams params;
  // The parameters hold only a pointer to the matrix, so the local identity has to outlive the
  // Draw call below.
  params.transform = &identity;
  params.alpha = alpha;
  params.tint = tint;
  picture->Draw(params);
  return 0;
}

// Cuts the picture into a 3 by 3 grid: corners keep their source size where the destination has
// room, edges stretch along one axis and the centre along both. Bad rectangles raise an error,
// while a picture without a texture draws nothing.
int DrawSpriteWithNineRect(lua_State* L) {
  TPictureIO* picture = CheckSprite(L, 1);
  TRect d, n;
  if (!lua_istable(L, 2) || !ReadLuaRect(L, 2, d)) return luaL_error(L, "destRect invalid");
  if (!lua_istable(L, 3) || !ReadLuaRect(L, 3, n)) return luaL_error(L, "ninerect invalid");
  const int32_t tint = OptInt(L, 4, 0xFFFFFF);
  const float alpha = OptFloat(L, 5, 1.0f);
  if (!picture || !picture->WaitForTexture(0) || !picture->GetTextureEntry() || !GraphicsManager) return 0;
  // The ninerect is four border widths and not a rectangle: x is the left border, y the top, width
  // the right and height the bottom.
  const int32_t L0 = n.x, T = n.y, R = n.width, B = n.height;
  const int32_t W = picture->GetWidth(), H = picture->GetHeight();
  const int32_t RX = static_cast<int32_t>(static_cast<float>(W - R));
  const int32_t BY = static_cast<int32_t>(static_cast<float>(H - B));
  // Source sizes of the middle and far pieces. A picture 100 wide with left and right borders of
  // 10 gives RX 90, MW 80 and RW 10.
  const int32_t MW = RX - L0, MH = BY - T, RW = W - RX, BH = H - BY;
  // The stretched middle gets what the borders leave, never less than zero. A destination 200 wide
  // with borders of 10 and 10 gives DMW 180.
  const int32_t DMW = std::max(d.width - L0 - R, 0), DMH = std::max(d.height - T - B, 0);
  // The right piece takes the rest up to the destination's edge. With d.x 50, width 200 and
  // borders of 10, DX is 60, DRX 240 and DRW 10; with width 15, DMW is 0 and DRW shrinks to 5, so
  // the right border is squeezed.
  const int32_t DX = d.x + L0, DRX = DX + DMW, DRW = d.x + d.width - DRX;
  const int32_t DY = d.y + T, DBY = DY + DMH, DBH = d.y + d.height - DBY;
  // Start and size of the three columns and rows, first in the picture and then on the
  // destination. The same index must mean the same piece in all of these arrays.
  const int32_t sx[3] = {0, L0, RX}, sw[3] = {L0, MW, RW};
  const int32_t sy[3] = {0, T, BY}, sh[3] = {T, MH, BH};
  const int32_t dx[3] = {d.x, DX, DRX}, dw[3] = {L0, DMW, DRW};
  const int32_t dy[3] = {d.y, DY, DBY}, dh[3] = {T, DMH, DBH};
  const TMatrix3 identity = Identity();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // A piece of no or negative size (borders wider than the picture or
      // the destination) would be drawn mirrored: it is left out.
      if (sw[column] <= 0 || sh[row] <= 0 || dw[column] <= 0 || dh[row] <= 0) continue;
      const TRect source(sx[column], sy[row], sw[column], sh[row]);
      const float destination[4] = {float(dx[column]), float(dy[row]), float(dw[column]), float(dh[row])};
      GraphicsManager->DrawTextureEntry(picture->GetTextureEntry(), &identity, &source, destination, alpha, false,
                                        &tint, nullptr, picture->GetBlend());
    }
  }
  return 0;
}

int DrawBox(lua_State* L) {
  const TRect rect(CheckInt(L, 1), CheckInt(L, 2), CheckInt(L, 3), CheckInt(L, 4));
  const int32_t colour = CheckInt(L, 5);
  const float alpha = OptFloat(L, 6, 1.0f);
  if (GraphicsManager) GraphicsManager->FillRect(&rect, colour, alpha);
  return 0;
}

int DrawGradient(lua_State* L) {
  const TRect rect(CheckInt(L, 1), CheckInt(L, 2), CheckInt(L, 3), CheckInt(L, 4));
  const int32_t top = CheckInt(L, 5), bottom = CheckInt(L, 6);
  const float topAlpha = OptFloat(L, 7, 1.0f), bottomAlpha = OptFloat(L, 8, 1.0f);
  if (GraphicsManager) GraphicsManager->DrawGradientRect(&rect, top, bottom, topAlpha, bottomAlpha);
  return 0;
}

int DrawLine(lua_State* L) {
  const TPoint a(CheckInt(L, 1), CheckInt(L, 2)), b(CheckInt(L, 3), CheckInt(L, 4));
  const int32_t colour = CheckInt(L, 5);
  const float alpha = OptFloat(L, 6, 1.0f);
  if (GraphicsManager) GraphicsManager->DrawLine(&a, &b, colour, alpha);
  return 0;
}

int DrawFontBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const TPoint position(CheckInt(L, 2), CheckInt(L, 3));
  const float alpha = OptFloat(L, 4, 1.0f);
  TFontManager* fonts = FontManager();
  if (!fonts) return 0;
  // The text is built from pointer and length, so a zero byte inside the Lua string does not cut
  // it short before the conversion from UTF-8.
  fonts->DrawText(Identity(), TString::ConstructFromUtf8(std::string(text, length)), 0, position, alpha);
  return 0;
}

// Picks the lookup by the object's table: a row of ActiveAnimations is one started instance, a row
// of Animations is the definition. Objects of other tables, and references that resolve to
// nothing, give null.
TGAnimation* RunningAnimationOf(const TKesObjRef& object) {
  TKestraluneObject* o = object.Get();
  if (!o) return nullptr;
  const int32_t index = o->GetId().GetTableIndex();
  if (index == schema::table::ActiveAnimations) return FindRunningAnimationByActiveObject(object);
  if (index == schema::table::Animations) return FindRunningAnimation(object);
  return nullptr;
}

int DrawAnimation(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  const float alpha = OptFloat(L, 2, 1.0f);
  const int32_t tint = OptInt(L, 3, 0xFFFFFF);
  // Searches by active object only, which is what instantiateAnimation returns. An object that
  // matches no running animation is logged and nothing is drawn.
  TGAnimation* animation = FindRunningAnimationByActiveObject(TKesObjRef(object));
  if (!animation) {
    KES_LOG(kLogError, "graphics_drawAnimation: Animation %s not found", object ? object->GetName().c_str() : "");
    return 0;
  }
  animation->Draw(Identity(), alpha, tint, -1, nullptr);
  return 0;
}

int Clear(lua_State* L) {
  const float r = float(luaL_checknumber(L, 1)), g = float(luaL_checknumber(L, 2));
  const float b = float(luaL_checknumber(L, 3)), a = float(luaL_checknumber(L, 4));
  if (!GraphicsDevice) return 0;
  // Clear takes no colour of its own, so the colour has to be set on the device first.
  GraphicsDevice->SetClearColor(r, g, b, a);
  GraphicsDevice->Clear(false);
  return 0;
}

// What setupOffsets declared for the next drawIndexed, by attribute id.
struct TDeclaredAttribute {
  // False marks a slot that was not declared since the last drawIndexed; such slots are neither
  // checked nor sent to the device.
  bool used = false;
  // Stride, offset and elementSize are in bytes and components is a count, as the range check in
  // DrawIndexed adds them up.
  int32_t components = 0, stride = 0, offset = 0, elementSize = 4;
};
constexpr int32_t kAttributeSlots = 7;
// Filled by SetupOffsets, read and then emptied by DrawIndexed. It is shared by every script, so a
// layout that is declared but not drawn stays until the next drawIndexed.
TDeclaredAttribute g_attributes[kAttributeSlots];

// Records one vertex attribute for the next drawIndexed and touches no device state itself.
// Declaring the same id twice before a draw keeps the later declaration.
int SetupOffsets(lua_State* L) {
  const int32_t id = CheckInt(L, 1);
  const int32_t components = CheckInt(L, 2);
  const int32_t stride = CheckInt(L, 3);
  const int32_t offset = CheckInt(L, 4);
  const int32_t elementSize = OptInt(L, 5, 4);
  // The GL device keeps only slots 0..6; a declaration it would drop, or
  // one no device can draw, is refused here rather than silently ignored.
  if (id < 0 || id >= kAttributeSlots || components < 1 || components > 4 || stride < 0 || offset < 0)
    return luaL_error(L, "setupOffsets: invalid id");
  // An element is either 4 bytes or 1 byte: a size other than 4 is stored as 1, and leaving the
  // argument out means 4.
  g_attributes[id] = {true, components, stride, offset, elementSize == 4 ? 4 : 1};
  return 0;
}

// Draws triangles from the bound script buffers with the layout from SetupOffsets, after checking
// that the index range and each declared attribute lie inside those buffers. A failed check is
// logged and skips the draw without raising an error into the script.
int DrawIndexed(lua_State* L) {
  const int32_t first = CheckInt(L, 1);
  const int32_t count = CheckInt(L, 2);
  TScriptBuffer* indices = BoundScriptIndexBuffer();
  TScriptBuffer* vertices = BoundScriptVertexBuffer();
  // Indices are 4 bytes each, so first 6 and count 6 need (6 + 6) * 4 = 48 bytes. The sum is made
  // in 64 bits because two large int32 values would overflow, and the null tests come first since
  // the later terms read through those pointers.
  bool ok = GraphicsDevice && indices && vertices && indices->buffer && vertices->buffer && first >= 0 && count >= 0 &&
            (int64_t(first) + count) * 4 <= indices->bytes;
  bool anyAttribute = false;
  for (const TDeclaredAttribute& a : g_attributes) {
    // Once ok is false the buffers may be null, so the remaining attributes must not be measured.
    if (!ok || !a.used) continue;
    anyAttribute = true;
    // The byte just past this attribute in the vertex of the largest index. With offset 12,
    // largest index 3, stride 20 and two 4-byte components it is 12 + 60 + 8 = 80, which fits
    // exactly in four vertices of 20 bytes. The index buffer's largestIndex is used, not the
    // largest within the drawn range.
    const int64_t end = int64_t(a.offset) + int64_t(indices->largestIndex) * a.stride + int64_t(a.components) * a.elementSize;
    if (end > vertices->bytes) ok = false;
  }
  // With no declared attribute or a count of zero nothing is drawn, and nothing is logged either,
  // because that is not an error.
  if (ok && anyAttribute && count > 0) {
    // In OpenGL an attribute pointer belongs to the vertex buffer bound when it is set, so this
    // bind has to come before the SetVertexAttribute calls.
    vertices->buffer->Bind();
    for (int32_t id = 0; id < kAttributeSlots; ++id) {
      const TDeclaredAttribute& a = g_attributes[id];
      if (a.used) GraphicsDevice->SetVertexAttribute(id, a.components, a.stride, a.offset, a.elementSize);
    }
    indices->buffer->Bind();
    GraphicsDevice->DrawIndexedTriangles(first, count);
  } else if (!ok) {
    KES_LOG(kLogError, "drawIndexed: indices %d..%d do not lie in the bound buffers", first, first + count);
  }
  // The layout is declared again before each draw.
  for (TDeclaredAttribute& a : g_attributes) a = TDeclaredAttribute();
  return 0;
}

int TransferMode(lua_State* L) {
  const int32_t src = CheckInt(L, 1), dst = CheckInt(L, 2);
  int32_t srcAlpha = CheckInt(L, 3), dstAlpha = CheckInt(L, 4);
  // A source alpha factor of 0 means that alpha blends like colour: both alpha factors are
  // replaced, and the fourth argument is then ignored though it must still be a number.
  if (srcAlpha == 0) {
    srcAlpha = src;
    dstAlpha = dst;
  }
  if (GraphicsDevice)
    GraphicsDevice->SetBlendFunc(TBlendFactor(src), TBlendFactor(dst), TBlendFactor(srcAlpha), TBlendFactor(dstAlpha));
  return 0;
}

// Leaves one new table on the stack. Lua arrays count from 1, so m.m[0] lands at index 1 and
// m.m[15] at index 16.
void PushMatrix4(lua_State* L, const TMatrix4& m) {
  lua_createtable(L, 16, 0);
  for (int i = 0; i < 16; ++i) {
    lua_pushnumber(L, m.m[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

int Orthogonal(lua_State* L) {
  const int32_t x1 = OptInt(L, 1, -1), y1 = OptInt(L, 2, -1), x2 = OptInt(L, 3, -1), y2 = OptInt(L, 4, -1);
  // An x1 of -1 stands for "not given" and answers with the current mvp, whatever the other
  // arguments are. Otherwise the arguments run x1, y1, x2, y2 while MakeOrthoMatrix takes both x
  // values first.
  if (x1 == -1) {
    PushMatrix4(L, GraphicsManager ? GraphicsManager->mvp : TMatrix4());
  } else {
    PushMatrix4(L, MakeOrthoMatrix(float(x1), float(x2), float(y1), float(y2)));
  }
  return 1;
}

// Returns the two diagonal entries and the two offsets of the matrix that a script set through
// graphics.matrix1. Unless exactly one transform is set, the answer is that of the identity: 1, 1,
// 0, 0.
int GetMatrix1Properties(lua_State* L) {
  if (ScriptTransforms.size() == 1) {
    const TMatrix3& m = ScriptTransforms.front();
    lua_pushnumber(L, m.m[0]);
    lua_pushnumber(L, m.m[4]);
    lua_pushnumber(L, m.m[6]);
    lua_pushnumber(L, m.m[7]);
  } else {
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
  }
  return 4;
}

int IsUpsideDown(lua_State* L) {
  // Both are filled in by GetPixelLayout; without a graphics manager the answer stays false. Only
  // the second one is returned.
  bool rgb = true, bottom = false;
  if (GraphicsManager) GraphicsManager->GetPixelLayout(rgb, bottom);
  lua_pushboolean(L, bottom);
  return 1;
}

// ---- draw functions

int AddDrawFuncBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const int32_t level = OptInt(L, 2, 0);
  // Only the levels -1, 0 and 1 exist. A call with another level is dropped without an error.
  if (level < -1 || level > 1) return 0;
  if (TScriptGameServices* services = RequireScriptGameServices("addDrawFunc"))
    services->AddDrawFunc(std::string(text, length), level);
  return 0;
}

int RemoveDrawFuncBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  if (TScriptGameServices* services = RequireScriptGameServices("removeDrawFunc"))
    services->RemoveDrawFunc(std::string(text, length));
  return 0;
}

// ---- pictures

int LoadFromFileBody(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  static const char kPrefix[] = "kespath:";
  // sizeof counts the closing zero, hence the minus one: 8 characters are compared and skipped, so
  // "kespath:images/a.png" loads "images/a.png". A path without the prefix is used as it is.
  if (std::strncmp(path, kPrefix, sizeof(kPrefix) - 1) == 0) path += sizeof(kPrefix) - 1;
  TPictureIO* picture = NewSpriteUserdata(L);
  if (!picture->Load(TString(TFileName(TString::ConstructFromUtf8(path))), 0)) {
    // The Sprite was already pushed for loading, so it is taken off again and the script gets nil.
    // The loadMemory functions differ: they return an empty Sprite on failure.
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

// Decodes the bytes into the new Sprite's picture; damaged data, the wrong
// format or a size beyond the device's textures leave it empty.
void LoadMemory(lua_State* L, TPictureFormat& format, const char* what) {
  size_t size = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &size));
  // From here the new Sprite stays on top of the stack on every path, which is why the callers can
  // return 1 without knowing whether decoding worked. The data pointer stays valid because the
  // string remains at index 1.
  TPictureIO* picture = NewSpriteUserdata(L);
  int32_t width = 0, height = 0;
  if (!format.ReadHeaderFromMemory(data, size, width, height)) {
    format.Finish();
    return;
  }
  // Without a device the limit is 0, so every picture is refused.
  const int32_t limit = GraphicsDevice ? GraphicsDevice->GetMaxTextureSize() : 0;
  if (width < 1 || height < 1 || width > limit || height > limit) {
    KES_LOG(kLogError, "%s: a picture of %d x %d pixels is refused (at most %d)", what, width, height, limit);
    format.Finish();
    return;
  }
  // The pixels are placed in the graphics manager's shared block, so this must be set before
  // Reserve. It is taken away again only after ReleasePixels.
  if (GraphicsManager) picture->SetMemoryBlock(GraphicsManager->GetTextureMemoryBlock());
  picture->SetSize(width, height);
  // Reserve needs the size set above, and decoding needs the reserved pixels. On failure Unload
  // drops the half-made picture so that the script gets an empty one.
  if (!picture->Reserve(true) || !format.DecodeFromMemory(*picture)) {
    format.Finish();
    picture->Unload();
    return;
  }
  format.Finish();
  // Memory pictures have no path, so the cached texture of their key is
  // another memory picture's: the texture is always made anew, and the
  // pixels let go afterwards.
  const bool created = picture->CreateTexture(true);
  picture->ReleasePixels();
  picture->SetMemoryBlock(nullptr);
  if (!created) picture->Unload();
}

int LoadMemoryPNGBody(lua_State* L) {
  // Raises for a wrong argument before the format object exists, since a Lua error may jump over
  // C++ destructors. LoadMemory reads the same argument again, and by then it is known to be a
  // string.
  luaL_checkstring(L, 1);
  TPicturePNG format;
  LoadMemory(L, format, "loadMemoryPNG");
  return 1;
}

int LoadMemoryWEBPBody(lua_State* L) {
  luaL_checkstring(L, 1);
  TPictureWebP format;
  LoadMemory(L, format, "loadMemoryWEBP");
  return 1;
}

int LoadMemoryJPGBody(lua_State* L) {
  luaL_checkstring(L, 1);
  TPictureJPG format;
  LoadMemory(L, format, "loadMemoryJPG");
  return 1;
}

// ---- fonts

int FontDimensionBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  // Without a current font both stay 0, so the script still gets a table with x and y.
  int32_t width = 0, height = 0;
  if (TFontManager* fonts = FontManager(); fonts && fonts->GetCurrentFont())
    fonts->MeasureText(TString::ConstructFromUtf8(std::string(text, length)), width, height);
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, width);
  lua_setfield(L, -2, "x");
  lua_pushinteger(L, height);
  lua_setfield(L, -2, "y");
  return 1;
}

int FontLineHeight(lua_State* L) {
  TFontManager* fonts = FontManager();
  lua_pushinteger(L, fonts && fonts->GetCurrentFont() ? fonts->GetLineHeight() : 0);
  return 1;
}

// Returns three numbers from 0 to 1, lowest byte of the colour first. A colour of 0x336699 gives
// 0.6, 0.4 and 0.2; without a current font the answer is white.
int FontColor(lua_State* L) {
  TFontManager* fonts = FontManager();
  TCFont* font = fonts ? fonts->GetCurrentFont() : nullptr;
  if (!font) {
    for (int i = 0; i < 3; ++i) lua_pushnumber(L, 1);
    return 3;
  }
  // Made unsigned so that shifting a colour with its top bit set brings in no sign bits.
  const uint32_t colour = static_cast<uint32_t>(font->GetInt(schema::id::FontColor));
  for (int shift = 0; shift < 24; shift += 8) lua_pushnumber(L, float((colour >> shift) & 0xFF) / 255.0f);
  return 3;
}

int PerformLinebreaksBody(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  std::vector<TString> lines;
  // Without a font manager the list stays empty and the script gets an empty table, not nil.
  if (TFontManager* fonts = FontManager()) fonts->BreakLines(TString::ConstructFromUtf8(std::string(text, length)), lines);
  lua_createtable(L, static_cast<int>(lines.size()), 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string utf8 = Utf8FromWide(lines[i]);
    lua_pushlstring(L, utf8.data(), utf8.size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// ---- animations and characters

// The argument as the object getCurrentAnimation answers: a character's
// current animation, any other object itself.
TKesObjRef ResolveAnimationObject(TKestraluneObject* object) {
  TKesObjRef ref(object);
  if (object && object->GetId().GetTableIndex() == schema::table::Characters) {
    // A character that is not at runtime falls through and is returned as itself;
    // RunningAnimationOf then finds nothing for it, as its table is neither of the two it knows.
    if (TGCharacter* character = FindRuntimeCharacter(ref)) return character->GetCurrentAnimationRef();
  }
  return ref;
}

int GetCharacterTextPosition(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  if (!object || object->GetId().GetTableIndex() != schema::table::Characters) return 0;
  TGCharacter* character = FindRuntimeCharacter(TKesObjRef(object));
  if (!character) return 0;
  const TRect frame = character->GetFrameRect();
  // The middle of the frame's top edge: x 100 and width 51 give 100 + 25 = 125, the half pixel
  // being dropped.
  PushLuaPoint(L, TPoint(frame.x + (frame.width >> 1), frame.y));
  return 1;
}

int GetCurrentAnimation(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  PushObjectRef(L, ResolveAnimationObject(object));
  return 1;
}

// Registered under both getCurrentSprite and getCurrentSpritePath. It returns the path of the
// picture as a string, or no value when no animation is running or it has no picture.
int GetCurrentSpriteBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  TGAnimation* animation = RunningAnimationOf(ResolveAnimationObject(object));
  TPictureIO* picture = animation ? animation->GetPicture() : nullptr;
  if (!picture) return 0;
  lua_pushstring(L, picture->GetPath().c_str());
  return 1;
}

int GetAnimationSizeBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  TGAnimation* animation = RunningAnimationOf(ResolveAnimationObject(object));
  if (!animation) return 0;
  // The picture may still be loading, and its size is read just below, so the current frame is
  // waited for. Model animations skip the wait.
  if (!animation->IsModelAnimation()) animation->WaitForCurrentFrame();
  TPictureIO* picture = animation->GetPicture();
  if (!picture) return 0;
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, picture->GetWidth());
  lua_setfield(L, -2, "x");
  lua_pushinteger(L, picture->GetHeight());
  lua_setfield(L, -2, "y");
  return 1;
}

int GetAnimationInnerSizeBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  TGAnimation* animation = RunningAnimationOf(ResolveAnimationObject(object));
  TPictureIO* picture = animation ? animation->GetPicture() : nullptr;
  TTextureEntry* entry = picture ? picture->GetTextureEntry() : nullptr;
  if (!entry || entry->tiles.empty()) return 0;
  const TTextureTile& tile = entry->tiles.front();
  // The tile stores edges and the script gets a size: srcX0 12 and srcX1 76 give x 12 and width
  // 64. Only the first tile is read, and this function does not wait for the frame as
  // GetAnimationSizeBody does.
  PushLuaRect(L, TRect(tile.srcX0, tile.srcY0, tile.srcX1 - tile.srcX0, tile.srcY1 - tile.srcY0));
  return 1;
}

int InstantiateAnimationBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  // Only the number 1 plays in reverse; another number plays forward, and a boolean raises an
  // error.
  const bool reverse = !lua_isnoneornil(L, 2) && luaL_checknumber(L, 2) == 1;
  const float size = static_cast<float>(OptInt(L, 3, 100));
  TGAnimation* animation = StartAnimationInstance(TKesObjRef(object), reverse, size);
  if (!animation) {
    KES_LOG(kLogError, "Can't start animation %s", object ? object->GetName().c_str() : "");
    return 0;
  }
  // The script gets the active object of this instance, the handle that drawAnimation,
  // setSpineTime and setSpineSlot look up.
  PushObjectRef(L, animation->GetActiveObject());
  return 1;
}

int SetSpineTime(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  const double seconds = luaL_checknumber(L, 2);
  TGAnimation* animation = FindRunningAnimationByActiveObject(TKesObjRef(object));
  // Scripts give seconds and the animation counts milliseconds, so 1.5 becomes 1500. An object
  // that is not running is ignored.
  if (animation) animation->SetElapsed(LuaNumberToInt(seconds * 1000.0));
  return 0;
}

int SetSpineSlotBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  const char* slot = luaL_checkstring(L, 2);
  const char* attachment = luaL_checkstring(L, 3);
  TGAnimation* animation = FindRunningAnimationByActiveObject(TKesObjRef(object));
  if (animation && animation->GetSkeleton())
    animation->GetSkeleton()->SetAttachment(TString::ConstructFromUtf8(slot), TString::ConstructFromUtf8(attachment));
  return 0;
}

// ---- scene and view

RSceneScroll* ShownSceneScroll() {
  TScriptGameServices* services = GetScriptGameServices();
  TGScene* scene = services ? services->GetShownScene() : nullptr;
  return scene ? scene->GetSceneScroll() : nullptr;
}

int GetScrollPosition(lua_State* L) {
  RSceneScroll* scroll = ShownSceneScroll();
  lua_pushnumber(L, scroll ? scroll->scrollX : 0);
  lua_pushnumber(L, scroll ? scroll->scrollY : 0);
  return 2;
}

int SetScrollPosition(lua_State* L) {
  const double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  // An infinite or NaN position would stay in the scene's scroll and spoil what is computed from
  // it, so such a call changes nothing.
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  if (RSceneScroll* scroll = ShownSceneScroll()) {
    scroll->scrollX = float(x);
    scroll->scrollY = float(y);
  }
  return 0;
}

// Queues a window event as if the size had changed, so that the code handling resizes runs again
// with the new aspect setting. Its size fields stay zero.
bool PushResizeEvent() {
  SDL_Event event;
  std::memset(&event, 0, sizeof(event));
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
  // an error; only the last counts as failure here.
  return SDL_PushEvent(&event) >= 0;
}

int LockAspectRatio(lua_State*) {
  // The flag is set before the event is queued, so the handler of the event finds the new value.
  AspectRatioUnlocked = false;
  PushResizeEvent();
  return 0;
}

int UnlockAspectRatio(lua_State*) {
  AspectRatioUnlocked = true;
  if (!PushResizeEvent()) KES_LOG(kLogWarning, "Event can't be pushed: %s", SDL_GetError());
  return 0;
}

int Clipboard(lua_State* L) {
  char* text = SDL_GetClipboardText();
  lua_pushstring(L, text ? text : "");
  // SDL allocated the text, so SDL has to free it. lua_pushstring has already made Lua's own copy,
  // and SDL_free accepts null.
  SDL_free(text);
  return 1;
}

// ---- tweens and noise

int EvalTween(lua_State* L) {
  const double from = luaL_checknumber(L, 1), to = luaL_checknumber(L, 2);
  double position = luaL_checknumber(L, 3);
  const int32_t easing = CheckInt(L, 4);
  // The tween has length 1, so the script's position from 0 to 1 can be passed as its elapsed
  // time.
  TTween tween(from, to, 1.0, EasingFunction(easing), false, false);
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // up at 1.
  if (!(position < 1)) position = 1;
  if (position <= 0) position = 0;
  tween.Update(static_cast<float>(position));
  lua_pushnumber(L, tween.Value());
  return 1;
}

int Noise(lua_State* L) {
  // The number of arguments picks the dimension; with none, or more than two, the function returns
  // nothing.
  const int count = lua_gettop(L);
  if (count == 1) {
    lua_pushnumber(L, SimplexNoise1D(float(luaL_checknumber(L, 1))));
  } else if (count == 2) {
    lua_pushnumber(L, SimplexNoise2D(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2))));
  } else {
    return 0;
  }
  return 1;
}

int Noise2(lua_State* L) {
  // The count picks the dimension, not the values: noise2(x, nil) is two-dimensional with y 0.
  // More than four arguments return nothing.
  const int count = lua_gettop(L);
  const float x = float(luaL_checknumber(L, 1));
  const float y = float(luaL_optnumber(L, 2, 0)), z = float(luaL_optnumber(L, 3, 0)), w = float(luaL_optnumber(L, 4, 0));
  switch (count) {
    case 1: lua_pushnumber(L, PerlinNoise1D(x)); break;
    case 2: lua_pushnumber(L, PerlinNoise2D(x, y)); break;
    case 3: lua_pushnumber(L, PerlinNoise3D(x, y, z)); break;
    case 4: lua_pushnumber(L, PerlinNoise4D(x, y, z, w)); break;
    default: return 0;
  }
  return 1;
}

// ---- globals

int Sha1(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  if (length > size_t(INT32_MAX)) return luaL_error(L, "sha1: the text is too long");
  // Up to the first zero byte, where md5 takes the whole string: games'
  // stored digests were made so.
  length = std::strlen(text);
  uint8_t digest[20];
  ComputeSha1(text, static_cast<int32_t>(length), digest);
  // Twenty bytes make 40 hex digits, and one more char holds the closing zero.
  char hex[41];
  Sha1DigestToHex(digest, hex);
  lua_pushstring(L, hex);
  return 1;
}

int Md5(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  if (length > size_t(INT32_MAX)) return luaL_error(L, "md5: the text is too long");
  char* hex = ComputeMd5Hex(text, static_cast<int32_t>(length));
  if (!hex) return luaL_error(L, "md5: out of memory");
  lua_pushstring(L, hex);
  // ComputeMd5Hex hands over a buffer that the caller frees; Lua holds its own copy by now.
  std::free(hex);
  return 1;
}

int SetDelayBody(lua_State* L) {
  // Whole milliseconds: a fraction is refused as for any integer argument.
  const double delay = static_cast<double>(LuaNumberToInt(static_cast<double>(luaL_checkinteger(L, 1))));
  const int type = lua_type(L, 2);
  // The type is tested strictly, so a number is refused here although Lua would otherwise convert
  // it to a string.
  if (type != LUA_TSTRING && type != LUA_TFUNCTION) RaiseLua("param 2 should be string or function");
  TScriptGameServices* services = RequireScriptGameServices("setDelay");
  if (!services) return 0;
  if (type == LUA_TSTRING) {
    size_t length = 0;
    const char* code = lua_tolstring(L, 2, &length);
    services->AddDelayedCode(delay, std::string(code, length));
  } else {
    lua_pushvalue(L, 2);
    // luaL_ref pops the copy pushed above and keeps the function from being collected. The
    // reference number goes to the services, and this function does not release it.
    services->AddDelayedCallback(delay, luaL_ref(L, LUA_REGISTRYINDEX));
  }
  return 0;
}

// Starts a tween from 0 to 1 that calls a Lua function, and returns its first argument, the
// duration, to the script.
int StartCallbackTweenBody(lua_State* L) {
  const double duration = luaL_checknumber(L, 1);
  if (lua_type(L, 2) != LUA_TFUNCTION) RaiseLua("function expected at #2");
  const int count = lua_gettop(L);
  int32_t easing = kEaseLinearInOut;
  bool loop = false, pingPong = false;
  if (count > 2) {
    const int32_t chosen = CheckInt(L, 3);
    // An unknown easing number keeps the default and raises no error. A nil in third place does
    // raise, because the argument count is above 2.
    if (IsEasingIndex(chosen)) easing = chosen;
  }
  if (count > 3) loop = lua_toboolean(L, 4) != 0;
  if (count > 4) pingPong = lua_toboolean(L, 5) != 0;
  // Drops the optional arguments so that the function is on top, where luaL_ref takes it. Both
  // branches below remove it, so the duration is left as the one return value.
  lua_settop(L, 2);
  TScriptGameServices* services = RequireScriptGameServices("startCallbackTween");
  if (services) {
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    services->AddCallbackTween(TTween(0.0, 1.0, duration, EasingFunction(easing), loop, pingPong), reference);
  } else {
    lua_pop(L, 1);
  }
  return 1;
}

// ---- the graphics table

struct TNamedFunction {
  const char* name;
  lua_CFunction function;
};

// Declared ahead because kRegistration lists both handlers before their bodies are defined.
int GraphicsIndex(lua_State* L);
int GraphicsNewIndex(lua_State* L);
// The graphics table owns no C++ object, so there is nothing to release.
int GraphicsGc(lua_State*) { return 0; }

// In the registration order.
const TNamedFunction kRegistration[] = {
    {"drawFont", LuaEntry<DrawFontBody>},
    {"drawSprite", DrawSprite},
    {"drawSpriteWithNineRect", DrawSpriteWithNineRect},
    {"drawBox", DrawBox},
    {"drawGradient", DrawGradient},
    {"drawLine", DrawLine},
    {"addDrawFunc", LuaEntry<AddDrawFuncBody>},
    {"removeDrawFunc", LuaEntry<RemoveDrawFuncBody>},
    {"clipboard", Clipboard},
    {"loadFromFile", LuaEntry<LoadFromFileBody>},
    {"loadMemoryJPG", LuaEntry<LoadMemoryJPGBody>},
    {"loadMemoryPNG", LuaEntry<LoadMemoryPNGBody>},
    {"loadMemoryWEBP", LuaEntry<LoadMemoryWEBPBody>},
    {"isUpsideDown", IsUpsideDown},
    {"unlockAspectRatio", UnlockAspectRatio},
    {"lockAspectRatio", LockAspectRatio},
    {"evalTween", EvalTween},
    {"noise", Noise},
    {"noise2", Noise2},
    {"performLinebreaks", LuaEntry<PerformLinebreaksBody>},
    {"fontDimension", LuaEntry<FontDimensionBody>},
    {"fontLineHeight", FontLineHeight},
    {"fontColor", FontColor},
    {"lightmapCallback", LightmapCallbackEntry},
    {"transferMode", TransferMode},
    {"shaderUniform", ShaderUniformEntry},
    {"shaderAddressHandling", ShaderAddressHandlingEntry},
    {"bindCurrentTexture", BindCurrentTextureEntry},
    {"shaderCallback", ShaderCallbackEntry},
    {"shaderDrawCallback", ShaderDrawCallbackEntry},
    {"shaderUse", ShaderUseEntry},
    {"shaderAttrib", ShaderAttribEntry},
    {"movieOpen", MovieOpenEntry},
    {"setScrollPosition", SetScrollPosition},
    {"getScrollPosition", GetScrollPosition},
    {"drawIndexed", DrawIndexed},
    {"setupOffsets", SetupOffsets},
    {"createIndexBuffer", CreateIndexBufferEntry},
    {"createBuffer", CreateBufferEntry},
    {"createFramebuffer", CreateFramebufferEntry},
    {"bindFramebuffer", BindFramebufferEntry},
    {"instantiateAnimation", LuaEntry<InstantiateAnimationBody>},
    {"drawAnimation", DrawAnimation},
    {"getCurrentSpritePath", LuaEntry<GetCurrentSpriteBody>},
    {"getAnimationSize", LuaEntry<GetAnimationSizeBody>},
    {"getAnimationInnerSize", LuaEntry<GetAnimationInnerSizeBody>},
    {"getCurrentAnimation", GetCurrentAnimation},
    {"getCurrentSprite", LuaEntry<GetCurrentSpriteBody>},
    {"getCharacterTextPosition", GetCharacterTextPosition},
    {"getMatrix1Properties", GetMatrix1Properties},
    {"clear", Clear},
    {"openedVideos", OpenedVideosEntry},
    {"orthogonal", Orthogonal},
    {"createTextScrollPane", CreateTextScrollPaneEntry},
    {"setSpineTime", SetSpineTime},
    {"setSpineSlot", LuaEntry<SetSpineSlotBody>},
    {"getParticles", GetParticlesEntry},
    {"registerRenderHook", RegisterRenderHookEntry},
    {"__index", GraphicsIndex},
    {"__newindex", GraphicsNewIndex},
    {"__gc", GraphicsGc},
};

// Name to function for the lifetime of the process; a name registered again
// keeps its place and takes the new function.
std::unordered_map<std::string, lua_CFunction>& GraphicsFunctionTable() {
  // Allocated once and never deleted, so no destructor takes it away at exit while a Lua state
  // might still look up a function.
  static auto* table = new std::unordered_map<std::string, lua_CFunction>();
  return *table;
}

// Called when a script reads a field of graphics. Unknown names and keys that are not strings
// return no value, which the script sees as nil.
int GraphicsIndex(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* key = lua_tolstring(L, 2, &length);
  const auto& table = GraphicsFunctionTable();
  auto found = table.find(std::string(key, length));
  if (found == table.end()) return 0;
  lua_pushcfunction(L, found->second);
  return 1;
}

// Handles assignments to graphics by the type of the value and then by name. Nothing is stored in
// the table itself, so the next assignment to the same name comes here again; a name or type not
// listed is ignored.
int GraphicsNewIndexBody(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  const std::string key = lua_tostring(L, 2);
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
      if (key == "fontShader") fontShader = LuaNumberToInt(lua_tonumber(L, 3));
      break;
    case LUA_TSTRING:
      // Writing works by assignment while reading is the function graphics.clipboard(), because
      // GraphicsIndex still finds the registered function under this name.
      if (key == "clipboard") SDL_SetClipboardText(lua_tostring(L, 3));
      break;
    case LUA_TTABLE:
      if (key == "matrix1") {
        TFloatList list;
        // Cleared before the list is read, so a list that is unreadable or not nine numbers long
        // leaves no transform; this is how a script removes it. {2,0,0, 0,2,0, 5,7,1} makes
        // getMatrix1Properties return 2, 2, 5, 7.
        ScriptTransforms.clear();
        if (ReadLuaFloatList(L, 3, list) && list.size() == 9) {
          TMatrix3 m;
          std::copy(list.begin(), list.end(), m.m);
          ScriptTransforms.push_back(m);
        }
      } else if (key == "fontShaderIndizes") {
        TIntList list;
        fontShaderIndizes.clear();
        if (ReadLuaIntList(L, 3, list)) fontShaderIndizes.assign(list.begin(), list.end());
      }
      break;
    case LUA_TUSERDATA:
      if (key == "font") {
        TKesObjRef font(TestLuaObject(L, 3));
        TFontManager* fonts = FontManager();
        // Only a font that the manager can find becomes current; otherwise the earlier font stays.
        if (fonts && fonts->FindFont(font)) fonts->SetCurrentFont(font, false);
      }
      break;
    default:
      break;
  }
  return 0;
}

int GraphicsNewIndex(lua_State* L) {
  // "font" takes only an object; any other userdata raises the object
  // check's error before a C++ value exists.
  if (lua_type(L, 2) == LUA_TSTRING && lua_type(L, 3) == LUA_TUSERDATA && std::strcmp(lua_tostring(L, 2), "font") == 0)
    CheckLuaObject(L, 3, false);
  return LuaEntry<GraphicsNewIndexBody>(L);
}

}  // namespace

// Leaves a new table that maps each game table's plural name to its index. Without a database the
// table is empty.
int PushTableIndexTable(lua_State* L) {
  TKestralune* database = GetScriptDatabase();
  lua_createtable(L, 0, schema::kGameTableCount);
  for (int32_t index = 0; index < schema::kGameTableCount && database; ++index) {
    const std::string name = database->GetTablePluralName(index, false);
    // An index without a name has nothing to be found by, so it is left out.
    if (name.empty()) continue;
    lua_pushinteger(L, index);
    lua_setfield(L, -2, name.c_str());
  }
  return 1;
}

// Sets up all the globals and hooks of the module and returns no value to Lua. It begins by
// emptying the stack, so a caller must not keep values there.
int OpenGraphicsModule(lua_State* L) {
  // 1
  lua_settop(L, 0);
  if (GetNetworkFiles()) InstallLuaFileOverrides(L);
  // 2
  auto& table = GraphicsFunctionTable();
  // The name table outlives a single Lua state, so opening the module again just writes the same
  // entries over the old ones.
  for (const TNamedFunction& entry : kRegistration) table[entry.name] = entry.function;
  // 3
  lua_pushcfunction(L, Sha1);
  lua_setglobal(L, "sha1");
  lua_pushcfunction(L, Md5);
  lua_setglobal(L, "md5");
  // 4
  RegisterGraphicsUserdata(L);
  RegisterMovieMetatable(L);
  RegisterTextPaneMetatable(L);
  luaL_newmetatable(L, kGraphicsMeta);
  // The metatable gets the same entries; Lua itself uses only __index, __newindex and __gc from
  // it, while ordinary names are found through GraphicsIndex.
  for (const TNamedFunction& entry : kRegistration) {
    lua_pushcfunction(L, entry.function);
    lua_setfield(L, -2, entry.name);
  }
  lua_pop(L, 1);
  // 5
  lua_newtable(L);
  // Finds the metatable by name in the registry, so it has to be created and filled before this
  // step.
  luaL_setmetatable(L, kGraphicsMeta);
  lua_setglobal(L, "graphics");
  // 6
  lua_pushcfunction(L, LuaEntry<StartCallbackTweenBody>);
  lua_setglobal(L, "startCallbackTween");
  // 7
  RegisterSystemObjects(L);
  // 8
  lua_pushcfunction(L, LuaEntry<SetDelayBody>);
  lua_setglobal(L, "setDelay");
  // The renderer hands textured quads of callback shaders to the scripts.
  SetShaderDrawCallback(CallShaderDrawCallback);
  return 0;
}
