// Script movies: graphics.movieOpen, graphics.openedVideos and the
// "Kestralune.TMovie" userdata, which owns its movie until finish or
// collection.
#include <lauxlib.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/movie/movie.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/modules/graphics_module.h"
#include "lua/modules/script_game_services.h"
#include "objectmodel/database.h"
#include "pictures/fonts/font_manager.h"
#include "schema/game_ids.h"

namespace {

using namespace schema::id;

// luaL_argerror does not return, so callers get a real slot. The movie in it is null after finish,
// which is why each caller tests it or passes it on to code that does.
TMovie** CheckMovieSlot(lua_State* L, int index) {
  auto** slot = static_cast<TMovie**>(luaL_testudata(L, index, kMovieMeta));
  if (!slot) luaL_argerror(L, index, "invalid object");
  return slot;
}

int MovieDraw(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  const float x = float(luaL_optnumber(L, 2, 0)), y = float(luaL_optnumber(L, 3, 0));
  const float w = float(luaL_optnumber(L, 4, -1)), h = float(luaL_optnumber(L, 5, -1));
  lua_pushboolean(L, movie && movie->Draw(x, y, w, h));
  return 1;
}

int MovieFinish(lua_State* L) {
  CloseAndFreeMovie(*CheckMovieSlot(L, 1));
  return 0;
}

// Scripts can fetch __gc by name through MovieIndex, so a value of another type is passed over
// here instead of raising. After finish the slot is null and nothing is freed twice.
int MovieGc(lua_State* L) {
  if (auto** slot = static_cast<TMovie**>(luaL_testudata(L, 1, kMovieMeta))) CloseAndFreeMovie(*slot);
  return 0;
}

int MovieSeek(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  const double seconds = luaL_checknumber(L, 2);
  if (movie) movie->Seek(float(seconds));
  return 0;
}

int MovieGetDuration(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie) return 0;
  lua_pushnumber(L, movie->GetDuration());
  return 1;
}

int MovieGetTime(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie) return 0;
  lua_pushnumber(L, movie->GetTime());
  return 1;
}

// The return count of 1 hands back whatever is on top of the stack: for movie:pause() with no
// further arguments that is the movie itself. A finished movie gives no value.
int MoviePause(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie) return 0;
  movie->Pause();
  return 1;
}

int MovieResume(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie) return 0;
  movie->Resume();
  return 1;
}

int MovieIndex(lua_State* L);
int MovieNewIndex(lua_State* L);

// Matched by position with kMovieFunctions: an entry added, removed or moved here needs the same
// change there, since MovieIndex and RegisterMovieMetatable walk both arrays with one index.
const char* const kMovieNames[] = {"draw",  "finish", "seek",    "getDuration", "getTime",
                                   "pause", "resume", "__index", "__newindex",  "__gc"};
const lua_CFunction kMovieFunctions[] = {MovieDraw,  MovieFinish, MovieSeek,  MovieGetDuration, MovieGetTime,
                                         MoviePause, MovieResume, MovieIndex, MovieNewIndex,    MovieGc};

// Method names are tried first, without looking at the value at index 1, so they resolve on a
// finished movie too. Only then are width and height read from the live movie; an unknown key or a
// finished movie gives no value, which the script sees as nil.
int MovieIndex(lua_State* L) {
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char* key = lua_tostring(L, 2);
    for (size_t i = 0; i < std::size(kMovieNames); ++i) {
      if (std::strcmp(key, kMovieNames[i]) == 0) {
        lua_pushcfunction(L, kMovieFunctions[i]);
        return 1;
      }
    }
  }
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  if (std::strcmp(key, "width") == 0) {
    lua_pushnumber(L, movie->GetWidth());
  } else if (std::strcmp(key, "height") == 0) {
    lua_pushnumber(L, movie->GetHeight());
  } else {
    return 0;
  }
  return 1;
}

// A colour byte from a script number: clamped to 0..255, NaN 0.
uint8_t ColourByte(lua_State* L, int table, int index) {
  // An entry that cannot be read as a number counts as 0, so a colour table with three entries
  // passes 0 as its fourth byte. Fractions are cut: 127.9 gives 127, and 300 gives 255.
  lua_rawgeti(L, table, index);
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (!(value > 0)) return 0;
  return value >= 255 ? 255 : static_cast<uint8_t>(value);
}

// The Lua type of the new value picks the case and the key comes second, so movie.loop = 1 changes
// nothing: loop takes a boolean, blend a number, color a table. Other pairs are ignored without an
// error.
int MovieNewIndex(lua_State* L) {
  TMovie* movie = *CheckMovieSlot(L, 1);
  if (!movie || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN:
      if (std::strcmp(key, "loop") == 0) movie->SetLoop(lua_toboolean(L, 3) != 0);
      break;
    case LUA_TNUMBER:
      if (std::strcmp(key, "blend") == 0) movie->SetBlend(LuaNumberToInt(lua_tonumber(L, 3)));
      break;
    case LUA_TTABLE:
      if (std::strcmp(key, "color") == 0) {
        const int table = lua_absindex(L, 3);
        movie->SetColor(
            TColor(ColourByte(L, table, 1), ColourByte(L, table, 2), ColourByte(L, table, 3), ColourByte(L, table, 4)));
      }
      break;
    default:
      break;
  }
  return 0;
}

// The script's call stack for the open-movie list; empty when the game
// took debug.traceback away.
TString CallStackText(lua_State* L) {
  // The chain below can stop at different depths, so the final settop clears whatever it left. The
  // text is copied out before that, since a Lua string may be collected once it is off the stack.
  const int top = lua_gettop(L);
  TString text;
  if (lua_getglobal(L, "debug") == LUA_TTABLE && lua_getfield(L, -1, "traceback") == LUA_TFUNCTION &&
      lua_pcall(L, 0, 1, 0) == LUA_OK) {
    if (const char* stack = lua_tostring(L, -1)) text = TString::ConstructFromUtf8(stack);
  }
  lua_settop(L, top);
  return text;
}

int MovieOpenBody(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  // The slot is null before the metatable goes on, so a collection in between finds nothing to
  // free. The new movie is stored at once and so has an owner before later steps run.
  auto** slot = static_cast<TMovie**>(lua_newuserdata(L, sizeof(TMovie*)));
  *slot = nullptr;
  luaL_setmetatable(L, kMovieMeta);
  TMovie* movie = new TMovie();
  *slot = movie;
  static const char kPrefix[] = "kespath:";
  // sizeof counts the closing zero, hence the - 1: eight characters are compared and skipped, and
  // "kespath:intro.ogv" becomes "intro.ogv".
  if (std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) == 0) name += sizeof(kPrefix) - 1;
  TKestralune* database = GetScriptDatabase();
  TKesObjRef game = database ? database->GetGameObject() : TKesObjRef();
  TKesObjRef subtitleFont = game.GetLink(GameVideoSubtitleFont);
  if (subtitleFont.IsEmpty()) subtitleFont = game.GetLink(GameActionTextFont);
  TMovieOptions options;
  options.fileName = TString(TFileName(TString::ConstructFromUtf8(name)));
  TScriptGameServices* services = GetScriptGameServices();
  options.fontManager = services ? services->GetFontManager() : nullptr;
  const TPoint subtitle = game.GetPoint(GameVideoSubtitlePosition);
  options.subtitleX = subtitle.x;
  options.subtitleY = subtitle.y;
  options.subtitleLanguage = game.GetStr(GameVideoSubtitleLanguage);
  options.audioLanguage = game.GetStr(GameVideoAudioLanguage);
  options.subtitleFontId = subtitleFont.IsEmpty() ? 0 : subtitleFont.GetId().GetObjectId();
  if (movie->Init(false)) {
    movie->Play();
    movie->Open(options);
  }
  movie->CallStack = CallStackText(L);
  return 1;
}

// Each setfield pops its string and leaves the entry table on top; the rawseti then pops that
// table into the list, at positions counted from 1.
int OpenedVideosBody(lua_State* L) {
  const std::vector<TMovie*>& movies = OpenedVideos();
  lua_createtable(L, static_cast<int>(movies.size()), 0);
  lua_Integer index = 0;
  for (TMovie* movie : movies) {
    lua_createtable(L, 0, 3);
    const std::string video = Utf8FromWide(GetFullPath(movie->GivenName));
    const std::string file = Utf8FromWide(movie->PlayingPath);
    const std::string stack = Utf8FromWide(movie->CallStack);
    lua_pushlstring(L, video.data(), video.size());
    lua_setfield(L, -2, "video");
    lua_pushlstring(L, file.data(), file.size());
    lua_setfield(L, -2, "file");
    lua_pushlstring(L, stack.data(), stack.size());
    lua_setfield(L, -2, "callstack");
    lua_rawseti(L, -2, ++index);
  }
  return 1;
}

}  // namespace

// Taking the pointer by reference empties the owner's own slot, so finish followed by collection,
// or a second finish, returns at the null test.
void CloseAndFreeMovie(TMovie*& movie) {
  if (!movie) return;
  movie->Close();
  delete movie;
  movie = nullptr;
}

void RegisterMovieMetatable(lua_State* L) {
  luaL_newmetatable(L, kMovieMeta);
  for (size_t i = 0; i < std::size(kMovieNames); ++i) {
    lua_pushcfunction(L, kMovieFunctions[i]);
    lua_setfield(L, -2, kMovieNames[i]);
  }
  lua_pop(L, 1);
}

int MovieOpenEntry(lua_State* L) { return LuaEntry<MovieOpenBody>(L); }
int OpenedVideosEntry(lua_State* L) { return LuaEntry<OpenedVideosBody>(L); }
