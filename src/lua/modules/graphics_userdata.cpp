// The userdata types of the graphics module: Sprite (a picture of its own),
// TFramebuffer, TBuffer, TextScrollPane, and the TParticles userdata of an
// entity's particle system.
#include <lauxlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "effects/particles/particle_binding.h"
#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_tables.h"
#include "lua/modules/graphics_module.h"
#include "lua/modules/script_game_services.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene.h"
#include "schema/schema_data.h"

namespace {

// What drawIndexed binds: the last buffers bound by scripts. A collected
// buffer clears its entry, so a draw never reaches a deleted buffer.
TScriptBuffer* g_boundVertex = nullptr;
TScriptBuffer* g_boundIndex = nullptr;

// Device objects that scripts hold. The graphics manager deletes the device
// before a Lua state may be closed, so its release callback frees them
// first and leaves the userdata empty.
std::unordered_set<TScriptBuffer*> g_liveBuffers;
// Holds the addresses of the userdata slots, not the framebuffers, so that a release can null the
// pointer inside the userdata. Lua does not move userdata, so an address stays valid until
// collection, when FramebufferGc takes it out.
std::unordered_set<TFramebuffer**> g_liveFramebuffers;
// The manager that already has the release callback. WatchManager compares against it so that
// creating many buffers adds the callback once.
TGraphicsManager* g_releaseRegistered = nullptr;

// Frees the device objects but leaves the Lua side standing: each userdata stays valid, and its
// methods find a null pointer and do nothing. The buffer records themselves stay in g_liveBuffers,
// because BufferGc still has to erase and delete them.
void ReleaseScriptDeviceObjects() {
  for (TScriptBuffer* buffer : g_liveBuffers) {
    delete buffer->buffer;
    buffer->buffer = nullptr;
  }
  for (TFramebuffer** slot : g_liveFramebuffers) {
    delete *slot;
    *slot = nullptr;
  }
  // The slots are null now, and FramebufferGc skips a null slot without erasing it. Entries left
  // here would point into userdata that Lua may since have collected.
  g_liveFramebuffers.clear();
  g_boundVertex = g_boundIndex = nullptr;
  // Forgetting the manager lets the next creation register with a new one, even if that one is
  // allocated at the same address.
  g_releaseRegistered = nullptr;
}

void WatchManager() {
  if (!GraphicsManager || g_releaseRegistered == GraphicsManager) return;
  g_releaseRegistered = GraphicsManager;
  GraphicsManager->AddReleaseCallback(ReleaseScriptDeviceObjects);
}

int32_t CheckInt(lua_State* L, int index) { return LuaNumberToInt(luaL_checknumber(L, index)); }

// The path without one leading "kespath:".
const char* StripKesPath(const char* path) {
  // The result points into the caller's string and lives only as long as that does. With
  // "kespath:kespath:a" only the first prefix goes.
  static const char kPrefix[] = "kespath:";
  return std::strncmp(path, kPrefix, sizeof(kPrefix) - 1) == 0 ? path + sizeof(kPrefix) - 1 : path;
}

// Looks the key up in names and hands back the function at the same position; out is written only
// on a match. The type test comes first because lua_tostring would turn a number key into a string
// in place.
bool IsFieldName(const char* const* names, size_t count, lua_State* L, int index, lua_CFunction& out,
                 const lua_CFunction* functions) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  const char* key = lua_tostring(L, index);
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(key, names[i]) == 0) {
      out = functions[i];
      return true;
    }
  }
  return false;
}

// ---- Sprite

TPictureIO** TestSprite(lua_State* L, int index) {
  return static_cast<TPictureIO**>(luaL_testudata(L, index, kSpriteMeta));
}

TPictureIO** CheckSpriteSlot(lua_State* L, int index) {
  TPictureIO** slot = TestSprite(L, index);
  if (!slot) luaL_argerror(L, index, "invalid object");
  return slot;
}

// Drops the arguments first, so sprite:new() and new() behave the same and the fresh Sprite is the
// only value on the stack.
int SpriteNew(lua_State* L) {
  lua_settop(L, 0);
  NewSpriteUserdata(L);
  return 1;
}

int SpriteClear(lua_State* L) {
  TPictureIO* picture = *CheckSpriteSlot(L, 1);
  if (picture) picture->Unload();
  return 0;
}

int SpriteIndex(lua_State* L);
int SpriteNewIndex(lua_State* L);
// Calling a Sprite as a function is accepted and returns nothing, where a missing __call would
// raise.
int SpriteCall(lua_State*) { return 0; }

// Reachable from scripts as sprite.__gc, so it tolerates other values, and it nulls the slot so
// that the later collection does not delete the picture again.
int SpriteGc(lua_State* L) {
  TPictureIO** slot = TestSprite(L, 1);
  if (slot && *slot) {
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

const char* const kSpriteNames[] = {"new", "clear", "__index", "__newindex", "__call", "__gc"};
const lua_CFunction kSpriteFunctions[] = {SpriteNew, SpriteClear, SpriteIndex, SpriteNewIndex, SpriteCall, SpriteGc};

// Method names win over fields and resolve before the value at index 1 is checked. Fields need a
// live picture; an unknown key returns no value and reads as nil.
int SpriteIndex(lua_State* L) {
  lua_CFunction function = nullptr;
  if (IsFieldName(kSpriteNames, std::size(kSpriteNames), L, 2, function, kSpriteFunctions)) {
    lua_pushcfunction(L, function);
    return 1;
  }
  TPictureIO* picture = *CheckSpriteSlot(L, 1);
  if (!picture || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  if (std::strcmp(key, "position") == 0) {
    PushLuaPoint(L, picture->GetPosition());
  } else if (std::strcmp(key, "width") == 0) {
    lua_pushnumber(L, picture->GetWidth());
  } else if (std::strcmp(key, "height") == 0) {
    lua_pushnumber(L, picture->GetHeight());
  } else {
    return 0;
  }
  return 1;
}

// The value's type is matched before the key, so sprite.blend = 1 is ignored because blend takes a
// boolean. A position table that cannot be read as a point leaves the old position in place.
int SpriteNewIndexBody(lua_State* L) {
  TPictureIO* picture = *CheckSpriteSlot(L, 1);
  if (!picture || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN:
      if (std::strcmp(key, "blend") == 0) picture->SetBlend(lua_toboolean(L, 3) != 0);
      break;
    case LUA_TSTRING:
      if (std::strcmp(key, "path") == 0) picture->SetPath(TCompactString(lua_tostring(L, 3)));
      break;
    case LUA_TTABLE:
      if (std::strcmp(key, "position") == 0) {
        TPoint point;
        if (ReadLuaPoint(L, 3, point)) picture->SetPosition(point);
      }
      break;
    default:
      break;
  }
  return 0;
}

int SpriteNewIndex(lua_State* L) { return LuaEntry<SpriteNewIndexBody>(L); }

// ---- TFramebuffer

TFramebuffer** CheckFramebufferSlot(lua_State* L, int index) {
  auto** slot = static_cast<TFramebuffer**>(luaL_testudata(L, index, kFramebufferMeta));
  if (!slot) luaL_argerror(L, index, "invalid object");
  return slot;
}

int FramebufferBind(lua_State* L) {
  TFramebuffer* framebuffer = *CheckFramebufferSlot(L, 1);
  if (framebuffer) framebuffer->BindAsTarget();
  return 0;
}

int FramebufferGc(lua_State* L) {
  auto** slot = static_cast<TFramebuffer**>(luaL_testudata(L, 1, kFramebufferMeta));
  if (slot && *slot) {
    // A framebuffer still bound as the target must not be drawn into once
    // it is gone: the frame's own target takes its place.
    const bool bound = GraphicsDevice && GraphicsDevice->GetCurrentTarget() == *slot;
    // Must happen while the slot is still in use: the release callback writes through each address
    // in this set, and this userdata's memory goes back to Lua after collection.
    g_liveFramebuffers.erase(slot);
    delete *slot;
    *slot = nullptr;
    // Whether it was the target was tested before the delete, while the pointer still named a live
    // object. The switch also needs the manager, which may be gone by the time a state closes.
    if (bound && GraphicsManager) GraphicsManager->BindFrameTarget();
  }
  return 0;
}

// ---- TBuffer

int BufferBind(lua_State* L) {
  // A record whose device buffer was released passes the check but has a null buffer. Binding then
  // returns early and leaves the remembered buffers unchanged.
  TScriptBuffer* buffer = CheckScriptBuffer(L, 1);
  if (!buffer->buffer) return 0;
  buffer->buffer->Bind();
  (buffer->isIndex ? g_boundIndex : g_boundVertex) = buffer;
  return 0;
}

// Reads the whole list, uploads it, then records what the draw checks need. The indices 0, 1, 2,
// 2, 3, 0 give 24 bytes and a largest index of 3. A list that cannot be read raises before the
// upload, so the buffer and its record keep their old state.
int BufferUpdateBody(lua_State* L) {
  TScriptBuffer* buffer = CheckScriptBuffer(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  if (!buffer->buffer) return 0;
  if (buffer->isIndex) {
    TIntList list;
    if (!ReadLuaIntList(L, 2, list)) RaiseLua("update: the list cannot be read");
    uint32_t largest = 0;
    // The cast makes a negative index count as a very large one: -1 becomes 4294967295, so it
    // shows up in the maximum instead of hiding below 0.
    for (int32_t value : list) largest = std::max(largest, static_cast<uint32_t>(value));
    buffer->buffer->Upload(static_cast<int32_t>(list.size() * 4),
                           reinterpret_cast<const uint32_t*>(list.empty() ? nullptr : list.data()));
    buffer->bytes = static_cast<int64_t>(list.size()) * 4;
    buffer->largestIndex = largest;
  } else {
    // Vertex data is 4 bytes a float, so 6 numbers record 24 bytes. largestIndex is not touched,
    // as it has a meaning for index buffers only.
    TFloatList list;
    if (!ReadLuaFloatList(L, 2, list)) RaiseLua("update: the list cannot be read");
    buffer->buffer->Upload(static_cast<int32_t>(list.size() * 4), list.empty() ? nullptr : list.data());
    buffer->bytes = static_cast<int64_t>(list.size()) * 4;
  }
  return 0;
}

int BufferUpdate(lua_State* L) { return LuaEntry<BufferUpdateBody>(L); }

// The order matters: the record leaves the bound pointers and the live set before it is deleted,
// otherwise a draw or the release callback would reach freed memory. The device buffer may already
// be null after a release, and deleting null does nothing.
int BufferGc(lua_State* L) {
  auto** slot = static_cast<TScriptBuffer**>(luaL_testudata(L, 1, kBufferMeta));
  if (slot && *slot) {
    if (g_boundVertex == *slot) g_boundVertex = nullptr;
    if (g_boundIndex == *slot) g_boundIndex = nullptr;
    g_liveBuffers.erase(*slot);
    delete (*slot)->buffer;
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

// Takes a flag for a dynamic buffer and a size, with a negative size treated as 0. The size is
// only what the device is asked for: the record's bytes stay 0 until the first update.
int NewBuffer(lua_State* L, bool isIndex) {
  const bool dynamic = lua_toboolean(L, 1) != 0;
  const int32_t size = CheckInt(L, 2);
  // Raised before the userdata exists, so a failed call leaves nothing behind to collect.
  if (!GraphicsDevice) return luaL_error(L, "%s: no graphics device", isIndex ? "createIndexBuffer" : "createBuffer");
  auto** slot = static_cast<TScriptBuffer**>(lua_newuserdata(L, sizeof(TScriptBuffer*)));
  *slot = nullptr;
  luaL_setmetatable(L, kBufferMeta);
  auto* buffer = new TScriptBuffer();
  buffer->isIndex = isIndex;
  buffer->buffer = GraphicsDevice->CreateBuffer(isIndex, dynamic, std::max(size, 0));
  *slot = buffer;
  // From here on either BufferGc or the release callback frees the device buffer, whichever comes
  // first; the other then finds it gone.
  g_liveBuffers.insert(buffer);
  WatchManager();
  return 1;
}

// ---- TextScrollPane

TextScrollPane** CheckPaneSlot(lua_State* L, int index) {
  auto** slot = static_cast<TextScrollPane**>(luaL_testudata(L, index, kTextPaneMeta));
  if (!slot) luaL_argerror(L, index, "invalid object");
  return slot;
}

// Serves as both destroy and __gc. After destroy the slot is null, so methods such as show do
// nothing and the collection has nothing left to delete.
int PaneDestroy(lua_State* L) {
  auto** slot = static_cast<TextScrollPane**>(luaL_testudata(L, 1, kTextPaneMeta));
  if (slot && *slot) {
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

int PaneShow(lua_State* L) {
  TextScrollPane* pane = *CheckPaneSlot(L, 1);
  if (pane) pane->Show();
  return 0;
}

// Arguments are checked before the pane is tested, so a wrong one raises even on a destroyed pane.
// Only the alignment at index 9 may be left out, and it then counts as 0.
int PaneAddTextBody(lua_State* L) {
  TextScrollPane* pane = *CheckPaneSlot(L, 1);
  TKestraluneObject* text = *CheckLuaObject(L, 2, false);
  TKestraluneObject* font = *CheckLuaObject(L, 3, false);
  const int32_t colour = CheckInt(L, 4);
  const int32_t x = CheckInt(L, 5);
  const int32_t spaceAbove = CheckInt(L, 6);
  const char* path = luaL_checkstring(L, 7);
  luaL_checktype(L, 8, LUA_TTABLE);
  const int32_t alignment = LuaNumberToInt(luaL_optnumber(L, 9, 0));
  if (!pane) return 0;
  TPoint offset;
  // The type check above only proves that argument 8 is a table; this catches a table that cannot
  // be read as a point.
  if (!ReadLuaPoint(L, 8, offset)) RaiseLua("addText: the picture offset is no point");
  pane->AddText(TKesObjRef(text), TKesObjRef(font), colour, x, spaceAbove,
                TString::ConstructFromUtf8(StripKesPath(path)), offset, alignment);
  return 0;
}

int PaneAddText(lua_State* L) { return LuaEntry<PaneAddTextBody>(L); }

int PaneIndex(lua_State* L);
int PaneNewIndex(lua_State* L);

const char* const kPaneNames[] = {"destroy", "show", "addText", "__index", "__newindex", "__gc"};
const lua_CFunction kPaneFunctions[] = {PaneDestroy, PaneShow, PaneAddText, PaneIndex, PaneNewIndex, PaneDestroy};

int PaneIndex(lua_State* L) {
  lua_CFunction function = nullptr;
  if (IsFieldName(kPaneNames, std::size(kPaneNames), L, 2, function, kPaneFunctions)) {
    lua_pushcfunction(L, function);
    return 1;
  }
  TextScrollPane* pane = *CheckPaneSlot(L, 1);
  if (!pane || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  if (std::strcmp(key, "scrollPosition") == 0) {
    lua_pushnumber(L, pane->scrollPosition);
  } else if (std::strcmp(key, "lineHeight") == 0) {
    lua_pushnumber(L, pane->GetLineHeight(0));
  } else {
    return 0;
  }
  return 1;
}

void AssignPanePicture(TPictureIO& picture, const char* path) {
  picture = TSprite(TCompactString(StripKesPath(path)));
}

// As with Sprite, the value's type selects the group of keys first, and a key that does not belong
// to the group is ignored. A string sets one of the pictures, a number the padding or scroll
// position, a table one of the rectangles.
int PaneNewIndexBody(lua_State* L) {
  TextScrollPane* pane = *CheckPaneSlot(L, 1);
  if (!pane || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN:
      if (std::strcmp(key, "alwaysShowScrollbar") == 0) pane->alwaysShowScrollbar = lua_toboolean(L, 3) != 0;
      break;
    case LUA_TNUMBER: {
      const double value = lua_tonumber(L, 3);
      if (std::strcmp(key, "padding") == 0) pane->padding = LuaNumberToInt(value);
      // NaN and the infinities are ignored, leaving the old position. Refresh follows only this
      // assignment, after the new position is in place.
      if (std::strcmp(key, "scrollPosition") == 0 && std::isfinite(value)) {
        pane->scrollPosition = LuaNumberToInt(value);
        pane->Refresh();
      }
      break;
    }
    case LUA_TSTRING: {
      const char* path = lua_tostring(L, 3);
      struct TPictureKey {
        const char* name;
        TPictureIO TextScrollPane::*picture;
      };
      // Maps each script key to the member it sets, so a further picture key needs only one more
      // row.
      static const TPictureKey keys[] = {{"bg", &TextScrollPane::backgroundPicture},
                                         {"scroll", &TextScrollPane::thumbPicture},
                                         {"scrollUp", &TextScrollPane::upPicture},
                                         {"scrollDown", &TextScrollPane::downPicture},
                                         {"scrollHover", &TextScrollPane::thumbHoverPicture},
                                         {"scrollUpHover", &TextScrollPane::upHoverPicture},
                                         {"scrollDownHover", &TextScrollPane::downHoverPicture}};
      for (const TPictureKey& k : keys) {
        if (std::strcmp(key, k.name) == 0) AssignPanePicture(pane->*k.picture, path);
      }
      break;
    }
    case LUA_TTABLE: {
      // One local serves the three tests because a key can match only one of them. When the read
      // fails, the pane's own rectangle is not touched.
      TRect rect;
      if (std::strcmp(key, "rect") == 0 && ReadLuaRect(L, 3, rect)) pane->rect = rect;
      if (std::strcmp(key, "bg9R") == 0 && ReadLuaRect(L, 3, rect)) pane->backgroundSlices = rect;
      if (std::strcmp(key, "scroll9R") == 0 && ReadLuaRect(L, 3, rect)) pane->thumbSlices = rect;
      break;
    }
    case LUA_TUSERDATA:
      if (std::strcmp(key, "button") == 0) pane->button = TKesObjRef(*CheckLuaObject(L, 3, false));
      break;
    default:
      break;
  }
  return 0;
}

int PaneNewIndex(lua_State* L) { return LuaEntry<PaneNewIndexBody>(L); }

// Fills a named metatable from two arrays matched by position; count must fit both. Lua keeps its
// own copy of the strings, so the arrays may be locals of the caller.
void NewMetatable(lua_State* L, const char* name, const char* const* names, const lua_CFunction* functions,
                  size_t count, bool indexIsSelf) {
  luaL_newmetatable(L, name);
  for (size_t i = 0; i < count; ++i) {
    lua_pushcfunction(L, functions[i]);
    lua_setfield(L, -2, names[i]);
  }
  // For types that have methods only: a lookup on the userdata goes straight to the metatable.
  // Sprite and the text pane pass false because their __index is a function that also computes
  // fields, and this would overwrite it.
  if (indexIsSelf) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
  }
  lua_pop(L, 1);
}

}  // namespace

// The slot is nulled before the metatable is attached, so SpriteGc does not meet an uninitialised
// pointer. The userdata stays on top of the stack, and it owns the picture that is returned.
TPictureIO* NewSpriteUserdata(lua_State* L) {
  auto** slot = static_cast<TPictureIO**>(lua_newuserdata(L, sizeof(TPictureIO*)));
  *slot = nullptr;
  luaL_setmetatable(L, kSpriteMeta);
  *slot = new TPictureIO();
  return *slot;
}

TPictureIO* CheckSprite(lua_State* L, int index) { return *CheckSpriteSlot(L, index); }

// An emptied slot, left by an explicit __gc call, counts as invalid here. That differs from a
// released device, where the record remains and only its buffer is null.
TScriptBuffer* CheckScriptBuffer(lua_State* L, int index) {
  auto** slot = static_cast<TScriptBuffer**>(luaL_testudata(L, index, kBufferMeta));
  if (!slot || !*slot) luaL_argerror(L, index, "invalid object");
  return *slot;
}

TScriptBuffer* BoundScriptVertexBuffer() { return g_boundVertex; }
TScriptBuffer* BoundScriptIndexBuffer() { return g_boundIndex; }

void RegisterGraphicsUserdata(lua_State* L) {
  NewMetatable(L, kSpriteMeta, kSpriteNames, kSpriteFunctions, std::size(kSpriteNames), false);
  const char* const framebufferNames[] = {"bind", "__gc"};
  const lua_CFunction framebufferFunctions[] = {FramebufferBind, FramebufferGc};
  NewMetatable(L, kFramebufferMeta, framebufferNames, framebufferFunctions, 2, true);
  const char* const bufferNames[] = {"bind", "update", "__gc"};
  const lua_CFunction bufferFunctions[] = {BufferBind, BufferUpdate, BufferGc};
  NewMetatable(L, kBufferMeta, bufferNames, bufferFunctions, 3, true);
}

void RegisterTextPaneMetatable(lua_State* L) {
  NewMetatable(L, kTextPaneMeta, kPaneNames, kPaneFunctions, std::size(kPaneNames), false);
}

int CreateFramebufferEntry(lua_State* L) {
  const int32_t width = CheckInt(L, 1);
  const int32_t height = CheckInt(L, 2);
  if (!GraphicsDevice) return luaL_error(L, "createFramebuffer: no graphics device");
  const int32_t limit = GraphicsDevice->GetMaxTextureSize();
  // Both sides must lie between 1 and the device's texture limit. The test runs before any
  // allocation, so 0 x 64 raises and leaves no userdata.
  if (width < 1 || height < 1 || width > limit || height > limit)
    return luaL_error(L, "createFramebuffer: size %d x %d outside 1..%d", width, height, limit);
  auto** slot = static_cast<TFramebuffer**>(lua_newuserdata(L, sizeof(TFramebuffer*)));
  *slot = nullptr;
  luaL_setmetatable(L, kFramebufferMeta);
  *slot = GraphicsDevice->CreateFramebuffer();
  // If the device returns no framebuffer, the script still receives a userdata, and its bind does
  // nothing. Such an empty slot is not tracked, as there is nothing to release.
  if (*slot) {
    (*slot)->Create(false, false, false, width, height);
    g_liveFramebuffers.insert(slot);
    WatchManager();
  }
  return 1;
}

// Takes no notice of its arguments and returns drawing to the frame's own target, the counterpart
// of framebuffer:bind().
int BindFramebufferEntry(lua_State*) {
  if (GraphicsManager) GraphicsManager->BindFrameTarget();
  return 0;
}

int CreateBufferEntry(lua_State* L) { return NewBuffer(L, false); }
int CreateIndexBufferEntry(lua_State* L) { return NewBuffer(L, true); }

int CreateTextScrollPaneEntry(lua_State* L) {
  auto** slot = static_cast<TextScrollPane**>(lua_newuserdata(L, sizeof(TextScrollPane*)));
  *slot = nullptr;
  luaL_setmetatable(L, kTextPaneMeta);
  *slot = new TextScrollPane();
  return 1;
}

// Finds the entity of the object in the shown scene and returns its particle system as userdata.
// The first call creates the userdata and stores a registry reference on the entity, so later
// calls return that same userdata. An object of another table, or one without an entity or a
// particle system, gives no value.
int GetParticlesEntry(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  if (!object || object->GetId().GetTableIndex() != schema::table::Objects) return 0;
  TScriptGameServices* services = RequireScriptGameServices("getParticles");
  TGScene* scene = services ? services->GetShownScene() : nullptr;
  if (!scene) return 0;
  const TEntity entity = scene->FindEntity(TKesObjRef(object));
  if (entity == kNoEntity) return 0;
  TEntityWorld& world = GetEntityWorld();
  if (RParticlesLuaIndex* index = world.TryGet<RParticlesLuaIndex>(entity)) {
    // An entry with reference -1 stands for no userdata, so nothing is fetched from the registry.
    if (index->reference == -1) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, index->reference);
    return 1;
  }
  // Nothing is remembered when the system is missing, so a later call can still succeed once the
  // entity has one.
  RParticles* particles = world.TryGet<RParticles>(entity);
  if (!particles || !particles->system) return 0;
  PushBorrowedParticleSystem(L, particles->system);
  // luaL_ref pops the value it stores, so a copy is made to keep one on the stack as the result.
  lua_pushvalue(L, -1);
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  world.Emplace<RParticlesLuaIndex>(entity, RParticlesLuaIndex{reference});
  return 1;
}

// No call succeeds: the arguments are checked first, so a missing name gets its own message, and
// then the unsupported type is reported.
int RegisterRenderHookEntry(lua_State* L) {
  CheckLuaObject(L, 1, false);
  luaL_checkstring(L, 2);
  return luaL_error(L, "registerRenderHook: object type not supported, supports button, object");
}
