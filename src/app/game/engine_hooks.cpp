/*
 * Connects hook tables of lower libraries to the movie player, the texture cache and the store
 * script functions. InstallEngineHooks fills the tables and RemoveEngineHooks empties the same
 * entries, so a hook added to one needs its line in the other. A movie opened through the hooks
 * belongs to the caller until it is handed to the close hook.
 */
#include "app/game/engine_hooks.h"

#include <memory>

#include "app/game/game_control.h"
#include "audio/movie/movie.h"
#include "foundation/io/paths.h"
#include "foundation/text/text_convert.h"
#include "lua/host/host_hooks.h"
#include "lua/modules/script_modules.h"
#include "objectmodel/object_ref.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "scene/entities/entity_hooks.h"
#include "store/store_script_functions.h"

namespace {

TString Wide(const std::string& utf8) { return TString::ConstructFromUtf8(utf8); }

// The embedded form: no sound interface of its own (the movie takes the
// volumes the last full-screen open stored), subtitles through the game
// control's font manager.
TMovie* OpenEntityMovie(const TMovieRequest& request) {
  auto movie = std::make_unique<TMovie>();
  // On this early return the unique_ptr frees the movie.
  if (!movie->Init(true)) return nullptr;
  TMovieOptions options;
  options.fileName = Wide(request.file);
  TGameControl* control = GetGameControl();
  // Without a game control the movie still opens, but with no font manager.
  options.fontManager = control != nullptr ? control->GetFontManager() : nullptr;
  options.subtitleX = request.subtitlePosition.x;
  options.subtitleY = request.subtitlePosition.y;
  options.subtitleLanguage = Wide(request.subtitleLanguage);
  options.audioLanguage = Wide(request.audioLanguage);
  if (request.subtitleFont != nullptr) {
    options.subtitleFontId = TKesObjRef(request.subtitleFont).GetId().GetObjectId();
  }
  movie->Play();
  if (!movie->Open(options)) {
    movie->Close();
    return nullptr;
  }
  movie->SetBlend(request.blend ? 1 : 0);
  movie->SetLoop(request.looping);
  // Ownership passes to the caller here; CloseEntityMovie is the counterpart that deletes the
  // movie.
  return movie.release();
}

void CloseEntityMovie(TMovie* movie) {
  if (movie == nullptr) return;
  movie->Close();
  delete movie;
}

void DrawEntityMovie(TMovie* movie, float x, float y, float width, float height) {
  if (movie != nullptr) movie->Draw(x, y, width, height);
}

// A null movie counts as size 0, so callers need no check of their own.
int32_t EntityMovieWidth(TMovie* movie) { return movie != nullptr ? movie->GetWidth() : 0; }
int32_t EntityMovieHeight(TMovie* movie) { return movie != nullptr ? movie->GetHeight() : 0; }

// A temporary picture of the sprite finds the cached texture or loads it;
// the cache keeps what was loaded.
bool FindSpriteTexture(const TSprite& sprite, TPoint& size, TRect& firstTile, bool& hasTile) {
  // Cleared first so that it is valid on every return. On failure size and firstTile keep what the
  // caller put there.
  hasTile = false;
  TPictureIO picture(sprite, false);
  TTextureEntry* entry =
      GraphicsManager != nullptr ? GraphicsManager->FindCachedTexture(picture.GetCacheKey()) : nullptr;
  // The cache is asked first; only a miss makes the picture fetch its texture.
  if (entry == nullptr && picture.WaitForTexture(0)) entry = picture.GetTextureEntry();
  if (entry == nullptr) return false;
  size = TPoint(entry->width, entry->height);
  // An entry without tiles still succeeds with its size. For an entry of 512 by 256 whose first
  // tile spans 0,0 to 200,100, size is 512 by 256 and firstTile is that smaller rectangle.
  if (!entry->tiles.empty()) {
    const TTextureTile& tile = entry->tiles.front();
    firstTile = TRect(tile.srcX0, tile.srcY0, tile.srcX1, tile.srcY1);
    hasTile = true;
  }
  return true;
}

}  // namespace

void InstallEngineHooks() {
  TEntityMediaHooks& media = EntityMediaHooks();
  media.openMovie = OpenEntityMovie;
  media.closeMovie = CloseEntityMovie;
  media.drawMovie = DrawEntityMovie;
  media.movieWidth = EntityMovieWidth;
  media.movieHeight = EntityMovieHeight;
  LuaHostHooks().findSpriteTexture = FindSpriteTexture;
  ScriptModuleHooks().steamFunctions = SteamScriptFunctions;
  ScriptModuleHooks().galaxyFunctions = GalaxyScriptFunctions;
}

void RemoveEngineHooks() {
  TEntityMediaHooks& media = EntityMediaHooks();
  media.openMovie = nullptr;
  media.closeMovie = nullptr;
  media.drawMovie = nullptr;
  media.movieWidth = nullptr;
  media.movieHeight = nullptr;
  LuaHostHooks().findSpriteTexture = nullptr;
  ScriptModuleHooks().steamFunctions = nullptr;
  ScriptModuleHooks().galaxyFunctions = nullptr;
}
