// The scripts' `system` global: pauses, skips, joysticks, display modes,
// machine facts, game files, action-part hooks and engine settings.
#include "lua/modules/system_object.h"

#include <SDL.h>
#include <lauxlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/sound/sound_interface.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/platform/system_description.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_game_services.h"
#include "lua/modules/script_modules.h"
#include "objectmodel/database.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace {

// Registry name of the metatable: RegisterSystemObjects fills the metatable under this name and
// then finds it by the same name to attach it to `system`.
constexpr const char* kSystemMeta = "Kestralune.TSystem";

// Null covers both cases, no installed services and no shown scene, so callers test one pointer.
// Nothing is logged here.
TGScene* ShownScene() {
  TScriptGameServices* services = GetScriptGameServices();
  return services ? services->GetShownScene() : nullptr;
}

// Like ShownScene, one null for missing services or a missing sound interface; the pause functions
// below then do nothing.
TSoundInterface* Sound() {
  TScriptGameServices* services = GetScriptGameServices();
  return services ? services->GetSoundInterface() : nullptr;
}

// The tests run left to right, so the condition is evaluated only for an object that is neither
// null nor empty.
int GetCondition(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  // The empty object is false, though IsTrue counts empty handles true.
  lua_pushboolean(L, object && !object->IsEmpty() && TConditionRef(object).IsTrue());
  return 1;
}

// This is the largest instance id plus one, not the number of controllers: with ids 0 and 3 open,
// a script gets 4 and must expect controllerGuid to give nothing for 1 and 2.
int ControllerCount(lua_State* L) {
  TScriptGameServices* services = GetScriptGameServices();
  lua_pushinteger(L, services ? services->GetControllerIdLimit() : 0);
  return 1;
}

// Takes an instance id. An unknown id or missing services gives no result, which a script sees as
// nil, and not an error.
int ControllerGuidBody(lua_State* L) {
  const int32_t id = LuaNumberToInt(luaL_checknumber(L, 1));
  std::string guid, joystick, mapping;
  TScriptGameServices* services = GetScriptGameServices();
  if (!services || !services->DescribeController(id, guid, joystick, mapping)) return 0;
  lua_pushstring(L, guid.c_str());
  return 1;
}

// Gives two results, the joystick's name and then the mapping's name, or none when the id is
// unknown.
int ControllerNameBody(lua_State* L) {
  const int32_t id = LuaNumberToInt(luaL_checknumber(L, 1));
  std::string guid, joystick, mapping;
  TScriptGameServices* services = GetScriptGameServices();
  if (!services || !services->DescribeController(id, guid, joystick, mapping)) return 0;
  lua_pushstring(L, joystick.c_str());
  lua_pushstring(L, mapping.c_str());
  return 2;
}

// Counts SDL's device indices, 0..count-1, which are what joystickIsController takes. SDL reports
// a failure as a negative number, and that reaches the script unchanged.
int JoystickCount(lua_State* L) {
  lua_pushinteger(L, SDL_NumJoysticks());
  return 1;
}

// Takes a device index and not the instance id that controllerGuid and controllerName expect; the
// two differ once devices are unplugged and plugged in again.
int JoystickIsController(lua_State* L) {
  const int32_t index = LuaNumberToInt(luaL_checknumber(L, 1));
  lua_pushboolean(L, SDL_IsGameController(index) == SDL_TRUE);
  return 1;
}

// Touches only the actions in the running list at this moment, so one that starts later is not
// paused by this call. Null entries are skipped.
void SetActionsPaused(bool paused) {
  for (TGAction* action : GetRunningActions())
    if (action) action->SetPaused(paused);
}

// The same walk over the running animations, with the same limit to those listed now.
void SetAnimationsPaused(bool paused) {
  for (TGAnimation* animation : GetRunningAnimations())
    if (animation) animation->SetPaused(paused);
}

int PauseCurrentActions(lua_State*) {
  SetActionsPaused(true);
  return 0;
}
// Reaches every listed action, so it also resumes those that a script paused one by one with
// setPaused.
int ResumeAllActions(lua_State*) {
  SetActionsPaused(false);
  return 0;
}
int PauseCurrentAnimations(lua_State*) {
  SetAnimationsPaused(true);
  return 0;
}
int ResumeAllAnimations(lua_State*) {
  SetAnimationsPaused(false);
  return 0;
}

// Pausing and resuming share this list, so the same kinds are resumed that were paused. Kind 0 is
// left to the background music functions.
constexpr int32_t kEffectKinds[] = {1, 2, 3, 5};

int PauseBackgroundMusic(lua_State*) {
  if (TSoundInterface* sound = Sound()) sound->PauseKind(0);
  return 0;
}
int ResumeBackgroundMusic(lua_State*) {
  if (TSoundInterface* sound = Sound()) sound->ResumeKind(0);
  return 0;
}
// Leaves kind 0 alone: background music needs its own pauseBackgroundMusic call.
int PauseAllSounds(lua_State*) {
  if (TSoundInterface* sound = Sound())
    for (int32_t kind : kEffectKinds) sound->PauseKind(kind);
  return 0;
}
int ResumeAllSounds(lua_State*) {
  if (TSoundInterface* sound = Sound())
    for (int32_t kind : kEffectKinds) sound->ResumeKind(kind);
  return 0;
}

// The type of the first argument picks the target: an object is an active action or animation, a
// number is a sound id. The second follows Lua's truth rules: left out or nil it resumes, while
// the number 0 counts as true and pauses.
int SetPaused(lua_State* L) {
  const bool paused = lua_toboolean(L, 2) != 0;
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    TKestraluneObject* object = *CheckLuaObject(L, 1, true);
    // A null object cannot be asked for its id, so it gets -1 in place of a table index.
    const int32_t table = object ? object->GetId().GetTableIndex() : -1;
    if (table == schema::table::ActiveActions) {
      // The script holds the active object from the database, not the running action, so the list
      // is searched for actions that refer to it. The walk does not stop at the first match, and
      // no match is silent.
      for (TGAction* action : GetRunningActions())
        if (action && action->GetActiveObject().Get() == object) action->SetPaused(paused);
    } else if (table == schema::table::ActiveAnimations) {
      // The same search among the running animations.
      for (TGAnimation* animation : GetRunningAnimations())
        if (animation && animation->GetActiveObject().Get() == object) animation->SetPaused(paused);
    } else {
      // An object of any other table is only logged; no Lua error is raised, so the script goes
      // on.
      KES_LOG(kLogError, "setPaused: can't use object");
    }
  } else if (lua_type(L, 1) == LUA_TNUMBER) {
    const int32_t id = LuaNumberToInt(lua_tonumber(L, 1));
    if (TSoundInterface* sound = Sound()) paused ? sound->Pause(id) : sound->Resume(id);
  } else {
    KES_LOG(kLogError, "setPaused: unknown type");
  }
  return 0;
}

// Gives an array of texts such as "1920x1080", in the order in which the modes were delivered.
int GetDisplayModesBody(lua_State* L) {
  const std::vector<TPoint> modes = SystemObjectSeams().displayModes();
  std::vector<TPoint> listed;
  // A mode is left out only when it repeats the size listed just before it
  // (its further refresh rates): one equal side is not a repeat.
  for (const TPoint& mode : modes) {
    // Only the previous entry is compared. 1920x1080, 1920x1080, 1920x1200, 1920x1080 gives three
    // entries: the second is dropped, the last stays because 1920x1200 stands before it.
    if (!listed.empty() && listed.back().x == mode.x && listed.back().y == mode.y) continue;
    listed.push_back(mode);
  }
  lua_createtable(L, static_cast<int>(listed.size()), 0);
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string text = std::to_string(listed[i].x) + "x" + std::to_string(listed[i].y);
    lua_pushstring(L, text.c_str());
    // Lua arrays start at 1, so mode i goes to slot i + 1. The call pops the text and leaves the
    // table on top for the next round.
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// Does nothing when no script database is set.
int SkipCutsceneEntry(lua_State*) {
  if (TKestralune* database = GetScriptDatabase()) SkipCutscene(*database);
  return 0;
}

// Unlike the video functions below, this one logs an error when no services are installed.
int SkipText(lua_State*) {
  if (TScriptGameServices* services = RequireScriptGameServices("skipText")) services->SkipText();
  return 0;
}

// The services are asked to stop only while a video plays; otherwise the call has no effect.
int SkipVideo(lua_State*) {
  TScriptGameServices* services = GetScriptGameServices();
  if (services && services->IsVideoPlaying()) services->StopVideo();
  return 0;
}
int PauseVideo(lua_State*) {
  TScriptGameServices* services = GetScriptGameServices();
  if (services && services->IsVideoPlaying()) services->PauseVideo();
  return 0;
}
// Guarded by the same test as pauseVideo, so resuming depends on IsVideoPlaying staying true while
// the video is paused.
int ResumeVideo(lua_State*) {
  TScriptGameServices* services = GetScriptGameServices();
  if (services && services->IsVideoPlaying()) services->ResumeVideo();
  return 0;
}

// Gives the file's content as one string, or no result when it cannot be loaded, so scripts should
// test for nil.
int ReadFileBody(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  static const char kPrefix[] = "kespath:";
  // The prefix is optional: "kespath:a.txt" and "a.txt" load the same file. sizeof counts the
  // terminating zero, hence the - 1, which leaves 8 characters to compare and skip.
  if (std::strncmp(path, kPrefix, sizeof(kPrefix) - 1) == 0) path += sizeof(kPrefix) - 1;
  TMemoryFile file;
  if (!LoadMemoryFile(file, TString(TFileName(TString::ConstructFromUtf8(path))))) return 0;
  // The length is passed along, so content with zero bytes reaches the script whole.
  lua_pushlstring(L, reinterpret_cast<const char*>(file.GetBuffer()), static_cast<size_t>(file.GetSize()));
  return 1;
}

int RegisterActionPartHookBody(lua_State* L) {
  const lua_Integer id = luaL_checkinteger(L, 1);
  const char* name = luaL_checkstring(L, 2);
  // Only the low 32 bits of the Lua integer are kept: 4294967297 becomes 1.
  SetActionPartHook(static_cast<int32_t>(static_cast<uint32_t>(id)), name);
  return 0;
}

// Expects the table on top of the stack. The pushed value moves it to -2, and setting the field
// pops the value, so the table is on top again.
void SetIntegerField(lua_State* L, const char* name, int64_t value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, name);
}

int SystemInfoBody(lua_State* L) {
  // Both texts come through the seams, so a replaced reader can supply them in place of the
  // system's files.
  const TMachineFacts facts = ReadMachineFacts(SystemObjectSeams().readText("/proc/cpuinfo"),
                                               SystemObjectSeams().readText("/proc/meminfo"));
  lua_newtable(L);
  lua_pushstring(L, facts.cpuModel.c_str());
  lua_setfield(L, -2, "cpuModel");
  SetIntegerField(L, "cpuFreq", facts.cpuMHz);
  // Without a graphics device the field is an empty string, so scripts find `gpu` in the table
  // either way.
  const std::string gpu = GraphicsDevice ? GraphicsDevice->GetInfoString() : std::string();
  lua_pushstring(L, gpu.c_str());
  lua_setfield(L, -2, "gpu");
  const std::string os = SystemObjectSeams().operatingSystem();
  lua_pushstring(L, os.c_str());
  lua_setfield(L, -2, "os");
  // The facts are in KB; shifting by 10 gives whole MB, rounded down: 16303428 KB becomes 15921.
  SetIntegerField(L, "pagefileFree", facts.swapFreeKB >> 10);
  SetIntegerField(L, "ramFree", facts.ramFreeKB >> 10);
  SetIntegerField(L, "pagefile", facts.swapKB >> 10);
  SetIntegerField(L, "ram", facts.ramKB >> 10);
  // SDL counts logical cores, so a processor with two threads per core shows twice its physical
  // number.
  SetIntegerField(L, "cpuCores", SDL_GetCPUCount());
  return 1;
}

// Declared ahead because kMethods lists both functions, while their definitions come after the
// method map.
int SystemIndex(lua_State* L);
int SystemNewIndex(lua_State* L);
// The `system` and store globals are plain Lua tables without native data, so there is nothing to
// release.
int SystemGc(lua_State*) { return 0; }
// The store objects keep nothing a script assigns to them.
int IgnoreAssignment(lua_State*) { return 0; }

// One row of kMethods, which RegisterSystemObjects enters both in the metatable and in the method
// map.
struct TNamedFunction {
  const char* name;
  lua_CFunction function;
};

// In the method table's order.
const TNamedFunction kMethods[] = {
    {"__index", SystemIndex},
    {"__newindex", SystemNewIndex},
    {"__gc", SystemGc},
    {"getCondition", GetCondition},
    {"getDisplayModes", LuaEntry<GetDisplayModesBody>},
    {"controllerGuid", LuaEntry<ControllerGuidBody>},
    {"controllerName", LuaEntry<ControllerNameBody>},
    {"controllerCount", ControllerCount},
    {"joystickCount", JoystickCount},
    {"joystickIsController", JoystickIsController},
    {"pauseCurrentActions", PauseCurrentActions},
    {"resumeAllActions", ResumeAllActions},
    {"pauseCurrentAnimations", PauseCurrentAnimations},
    {"resumeAllAnimations", ResumeAllAnimations},
    {"pauseBackgroundMusic", PauseBackgroundMusic},
    {"pauseAllSounds", PauseAllSounds},
    {"resumeBackgroundMusic", ResumeBackgroundMusic},
    {"resumeAllSounds", ResumeAllSounds},
    {"systemInfo", LuaEntry<SystemInfoBody>},
    {"setPaused", SetPaused},
    {"skipText", SkipText},
    {"skipCutscene", SkipCutsceneEntry},
    {"skipVideo", SkipVideo},
    {"pauseVideo", PauseVideo},
    {"resumeVideo", ResumeVideo},
    {"registerActionPartHook", LuaEntry<RegisterActionPartHookBody>},
    {"readFile", LuaEntry<ReadFileBody>},
};

// Filled by RegisterSystemObjects and read by SystemIndexBody. It is shared by all Lua states of
// the process and never destroyed, so lookups still work while static objects are torn down.
std::unordered_map<std::string, lua_CFunction>& SystemMethodMap() {
  static auto* map = new std::unordered_map<std::string, lua_CFunction>();
  return *map;
}

// Answers reads of `system`: methods first, then values computed at the time of the read. A value
// named like a method would therefore never be reached.
int SystemIndexBody(lua_State* L) {
  // The type is tested before lua_tostring, which would turn a number key into a string in place
  // and give null for other types.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  const std::string key = lua_tostring(L, 2);
  const auto& map = SystemMethodMap();
  if (auto found = map.find(key); found != map.end()) {
    lua_pushcfunction(L, found->second);
    return 1;
  }
  if (key == "isVideoPlaying") {
    TScriptGameServices* services = GetScriptGameServices();
    lua_pushboolean(L, services && services->IsVideoPlaying());
  } else if (key == "cursor") {
    TScriptGameServices* services = GetScriptGameServices();
    PushObjectRef(L, services ? services->GetCurrentCursor() : TKesObjRef());
  } else if (key == "vramUsed") {
    // Shifting by 20 divides by 1048576 and rounds down: 5000000 reads as 4. `memoryUsed` below
    // does the same.
    lua_pushinteger(L, static_cast<lua_Integer>(GetVideoMemoryEstimate() >> 20));
  } else if (key == "memoryUsed") {
    lua_pushinteger(L, static_cast<lua_Integer>(GetPrivateBytes() >> 20));
  } else if (key == "lastFrameTime") {
    lua_pushinteger(L, GetLastFrameTimes()[3]);
  } else if (key == "frameTime") {
    // The cast drops any fraction: an average of 16.7 reads as 16.
    lua_pushinteger(L, static_cast<lua_Integer>(GetAverageFrameMs()));
  } else if (key == "savegamesCount" || key == "selectedSavegame" || key == "savegamesScrollPos") {
    TGScene* scene = ShownScene();
    // Without a shown scene all three keys read as 0, not nil.
    const int64_t value = !scene                     ? 0
                          : key == "savegamesCount"  ? int64_t(scene->GetSavegameSlots().size())
                          : key == "selectedSavegame" ? scene->GetSelectedSavegameIndex()
                                                      : scene->GetSavegameScroll();
    lua_pushinteger(L, value);
  } else if (key == "cacheContents") {
    // Each texture line ends with a newline. Without a graphics manager the result is an empty
    // string, not nil.
    std::vector<TString> lines;
    if (GraphicsManager) GraphicsManager->PrintTextures(lines);
    std::string text;
    for (const TString& line : lines) text += Utf8FromWide(line) + "\n";
    lua_pushlstring(L, text.data(), text.size());
  } else if (key == "version") {
    lua_pushstring(L, "5.1.0");
  } else if (key == "build") {
    lua_pushinteger(L, 1206);
  } else {
    // An unknown key gives no result, so the script reads nil.
    return 0;
  }
  return 1;
}

// Gives kMethods a plain function to name before the body is defined.
int SystemIndex(lua_State* L) { return LuaEntry<SystemIndexBody>(L); }

// Handles assignments to `system`. The value's type must fit the key: a number for
// selectedSavegame, an object for cursor, a boolean for the settings. Any other pair is dropped
// silently, so `system.pauseMainLoops = 1` changes nothing. Nothing is stored in the table itself,
// so later reads still go through SystemIndex.
int SystemNewIndex(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER) return 0;
  // A number key is read as its text: the copy stays on the stack while
  // the text is in use.
  lua_pushvalue(L, 2);
  const char* key = lua_tostring(L, -1);
  if (lua_type(L, 3) == LUA_TNUMBER) {
    if (std::strcmp(key, "selectedSavegame") == 0)
      if (TGScene* scene = ShownScene()) scene->SetSelectedSavegame(LuaNumberToInt(lua_tonumber(L, 3)));
    return 0;
  }
  if (lua_type(L, 3) == LUA_TUSERDATA) {
    // Only userdata gets this far, so assigning nil to `cursor` leaves the cursor as it is.
    TKestraluneObject* object = *CheckLuaObject(L, 3, false);
    if (std::strcmp(key, "cursor") == 0)
      if (TScriptGameServices* services = GetScriptGameServices()) services->SetCursor(TKesObjRef(object));
    return 0;
  }
  if (lua_type(L, 3) != LUA_TBOOLEAN) return 0;
  const bool value = lua_toboolean(L, 3) != 0;
  if (std::strcmp(key, "moviePauseAllowed") == 0) EngineSettings.moviePauseAllowed = value;
  if (std::strcmp(key, "pauseOnFocusLost") == 0) EngineSettings.pauseOnFocusLost = value;
  if (std::strcmp(key, "pauseMainLoops") == 0) EngineSettings.pauseMainLoops = value;
  // Assigning either value, true or false, first clears the game's current-object link. Without a
  // database only the setting changes.
  if (std::strcmp(key, "pauseEngineUpdate") == 0) {
    if (TKestralune* database = GetScriptDatabase()) {
      TKesObjRef game = database->GetGameObject();
      game.ClearLink(schema::id::GameCurrentObject, true);
    }
    EngineSettings.pauseEngineUpdate = value;
  }
  return 0;
}

// Default for the readText seam. The result of the read is not passed on; ReadMachineFacts copes
// with an empty text by keeping its defaults.
std::string ReadWholeText(const char* path) {
  std::string text;
  ReadLocalFile(path, text);
  return text;
}

// Lists the modes of display 0 only. GetDisplayModesBody drops neighbouring repeats, so it relies
// on SDL's order, which keeps the refresh rates of one size together.
std::vector<TPoint> SdlDisplayModes() {
  static const uint32_t kFormats[] = {SDL_PIXELFORMAT_RGB888,   SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_BGR888,
                                      SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,
                                      SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_BGRA8888};
  std::vector<TPoint> modes;
  // A failed count is negative, so the loop does not run and the list stays empty.
  for (int i = 0; i < SDL_GetNumDisplayModes(0); ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    bool known = false;
    for (uint32_t format : kFormats) known = known || mode.format == format;
    // Modes in other pixel formats, such as 16-bit RGB565, are left out; those listed have 8 bits
    // per colour.
    if (known) modes.push_back(TPoint(mode.w, mode.h));
  }
  return modes;
}


// The value after the colon of the first line that starts with `key`.
bool FindField(const std::string& text, const char* key, std::string& value) {
  std::istringstream lines(text);
  std::string line;
  const size_t keyLength = std::strlen(key);
  while (std::getline(lines, line)) {
    // A line shorter than the key compares as unequal, so it is skipped as well.
    if (line.compare(0, keyLength, key) != 0) continue;
    const size_t colon = line.find(':', keyLength);
    if (colon == std::string::npos) continue;
    // The key must end at the colon or at white space before it.
    bool whole = true;
    // Keeps a key from matching a longer name: "model" would not accept the line "model name : X",
    // because letters stand before the colon.
    for (size_t i = keyLength; i < colon; ++i) whole = whole && std::isspace(static_cast<unsigned char>(line[i]));
    if (!whole) continue;
    // Trims both ends: "cpu MHz : 2400.000" gives "2400.000". A field with nothing after the colon
    // still counts as found, with an empty value.
    size_t begin = colon + 1, end = line.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    value = line.substr(begin, end - begin);
    return true;
  }
  // The caller's value is left untouched when no line matches.
  return false;
}

// A non-negative whole number at the start of the text; 0 when there is
// none or it does not fit.
int64_t LeadingNumber(const std::string& text) {
  // Reading stops at the first character that is no digit: "16303428 kB" gives 16303428 and
  // "2400.000" gives 2400.
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before multiplying and with room for a last digit of 9, so the signed arithmetic
    // cannot overflow.
    if (value > (INT64_MAX - 9) / 10) return 0;
    value = value * 10 + (text[i] - '0');
  }
  return i == 0 ? 0 : value;
}

}  // namespace

// Built on first use with the real sources, in the order of the struct's members. The reference is
// mutable: a replaced function serves every later getDisplayModes or systemInfo call.
TSystemObjectSeams& SystemObjectSeams() {
  static TSystemObjectSeams seams{SdlDisplayModes, ReadWholeText, GetOperatingSystemName};
  return seams;
}

// Works on the two texts alone and reads no files. A field that is missing keeps the default of
// TMachineFacts. /proc/cpuinfo repeats its block for each processor, and the first block wins.
TMachineFacts ReadMachineFacts(const std::string& cpuinfo, const std::string& meminfo) {
  TMachineFacts facts;
  std::string value;
  if (FindField(cpuinfo, "model name", value)) facts.cpuModel = value;
  if (FindField(cpuinfo, "cpu MHz", value)) facts.cpuMHz = LeadingNumber(value);
  if (FindField(meminfo, "MemTotal", value)) facts.ramKB = LeadingNumber(value);
  // MemAvailable includes cache that the kernel can give back, so it is higher than the bare free
  // memory on most machines.
  if (FindField(meminfo, "MemAvailable", value)) facts.ramFreeKB = LeadingNumber(value);
  if (FindField(meminfo, "SwapTotal", value)) facts.swapKB = LeadingNumber(value);
  if (FindField(meminfo, "SwapFree", value)) facts.swapFreeKB = LeadingNumber(value);
  return facts;
}

// Leaves the stack as it was and returns nothing to Lua; its results are the globals `system`,
// `steam` and `galaxy`.
int RegisterSystemObjects(lua_State* L) {
  // 1, 2
  luaL_newmetatable(L, kSystemMeta);
  auto& map = SystemMethodMap();
  // Both places are needed: Lua finds the metamethods in the metatable, while SystemIndexBody
  // looks up script calls such as system.skipText in the map.
  for (const TNamedFunction& method : kMethods) {
    lua_pushcfunction(L, method.function);
    lua_setfield(L, -2, method.name);
    map[method.name] = method.function;
  }
  // The registry keeps the metatable, so it can be popped here and attached by name below.
  lua_pop(L, 1);
  // 3
  lua_newtable(L);
  luaL_setmetatable(L, kSystemMeta);
  lua_setglobal(L, "system");
  // 4, 5: the store clients' method tables, through the module hooks.
  for (const char* name : {"steam", "galaxy"}) {
    const bool steam = name[0] == 's';
    const std::string meta = std::string("Kestralune.") + (steam ? "TSteam" : "TGalaxy");
    luaL_newmetatable(L, meta.c_str());
    // The hooks are read once, at this point, so a store client must set its function before
    // registration to appear in the global.
    const auto functions = steam ? ScriptModuleHooks().steamFunctions : ScriptModuleHooks().galaxyFunctions;
    if (functions) luaL_setfuncs(L, functions(), 0);
    // The copy makes the metatable its own __index, so steam.someName finds the client's functions
    // in it. This and the next two fields are set after luaL_setfuncs and so replace any entries
    // of the same names.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, IgnoreAssignment);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, SystemGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    // The global itself is a new, empty table, so reads fall to the metatable and assignments to
    // IgnoreAssignment.
    lua_newtable(L);
    luaL_setmetatable(L, meta.c_str());
    lua_setglobal(L, name);
  }
  return 0;
}
