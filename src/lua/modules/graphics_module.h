#pragma once
// The scripts' `graphics` global: drawing, pictures, fonts, animations,
// draw functions, buffers and framebuffers, text panes, particles; with the
// globals sha1, md5, startCallbackTween and setDelay. The userdata types
// live in graphics_userdata.cpp.
#include <cstdint>

#include "lua/host/lua_api.h"

class TPictureIO;
class TBuffer;
class TFramebuffer;
class TextScrollPane;
class TMovie;

// Opens the module into the state (start-up, once per state).
int OpenGraphicsModule(lua_State* L);

// A table from each game table's plural name to its index, for the script
// editor's analysis state (its global `_editor_KesTable`).
int PushTableIndexTable(lua_State* L);

// ---- the userdata types (graphics_userdata.cpp)
inline constexpr const char* kSpriteMeta = "Kestralune.Sprite";
inline constexpr const char* kFramebufferMeta = "Kestralune.TFramebuffer";
inline constexpr const char* kBufferMeta = "Kestralune.TBuffer";
inline constexpr const char* kMovieMeta = "Kestralune.TMovie";
inline constexpr const char* kTextPaneMeta = "Kestralune.TextScrollPane";
inline constexpr const char* kParticlesMeta = "Kestralune.TParticles";

// A script's vertex or index buffer with what drawIndexed checks against:
// the bytes uploaded last and, for an index buffer, its largest index.
struct TScriptBuffer {
  TBuffer* buffer = nullptr;
  bool isIndex = false;
  int64_t bytes = 0;
  uint32_t largestIndex = 0;
};

// Sprite, TFramebuffer and TBuffer; the pane's table comes after the movie's.
void RegisterGraphicsUserdata(lua_State* L);
void RegisterTextPaneMetatable(lua_State* L);
// Pushes a new Sprite holding a new empty picture.
TPictureIO* NewSpriteUserdata(lua_State* L);
// The picture of the Sprite at `index`; raises "invalid object" for any
// other value. Null for a Sprite whose picture is gone.
TPictureIO* CheckSprite(lua_State* L, int index);
TScriptBuffer* CheckScriptBuffer(lua_State* L, int index);

// The buffers bound last through buf:bind(), null when none or collected.
TScriptBuffer* BoundScriptVertexBuffer();
TScriptBuffer* BoundScriptIndexBuffer();

// graphics.create* and friends of the userdata types.
int CreateFramebufferEntry(lua_State* L);
int BindFramebufferEntry(lua_State* L);
int CreateBufferEntry(lua_State* L);
int CreateIndexBufferEntry(lua_State* L);
int CreateTextScrollPaneEntry(lua_State* L);
int GetParticlesEntry(lua_State* L);
int RegisterRenderHookEntry(lua_State* L);

// ---- script movies (graphics_movie.cpp)
void RegisterMovieMetatable(lua_State* L);
int MovieOpenEntry(lua_State* L);
int OpenedVideosEntry(lua_State* L);
// Closes, destroys and frees the movie and leaves the pointer null; for
// every owner of a script movie (the userdata, compiled scripts' movies).
void CloseAndFreeMovie(TMovie*& movie);
