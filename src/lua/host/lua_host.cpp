/*
 * Owns the process's one Lua state and carries engine calls into it. InitLuaState builds the state
 * on a counting allocator, opens the libraries, swaps parts of them for its own, sets the globals
 * that scripts read and then records their names; CloseLuaState lets go of references first and
 * the state last. The runners share one path: put a message handler below the chunk if wanted,
 * load, call protected, log a failure, restore the stack. The unwind that os.exit starts takes the
 * same path, but is recognised by its text and not logged. g_state must be set before the
 * functions that set globals run.
 */
#include "lua/host/lua_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/object_binding.h"
#include "lua/bindings/plugins.h"
#include "lua/bindings/sprite_binding.h"
#include "lua/host/activity_label.h"
#include "lua/host/child_programs.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_tables.h"
#include "lua/host/preloaded_modules.h"
#include "lua/host/script_guard.h"
#include "objectmodel/database.h"
#include "objectmodel/xml_names.h"
#include "schema/schema_data.h"

// LuaSocket's headers want its private compat.h; the two openers are all
// that is needed from them.
extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace {

lua_State* g_state = nullptr;
// The thread of the running command; null: the main state.
lua_State* g_calling = nullptr;
TKestralune* g_database = nullptr;
// Points at a literal until the first SetCurrentScriptContext, then into g_contextText; a pointer
// handed out earlier may dangle after the next set.
const char* g_context = "";
std::string g_contextText;
// Keys as Lua holds them: a snapshot walks thousands of globals (a field
// name each) and converts none of them.
struct TNameHash {
  using is_transparent = void;
  // Together with is_transparent and std::equal_to<> this lets find take a string_view. It must
  // hash a view exactly as the stored string with the same characters, or lookups would miss.
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// Names are added and not removed, so those of an earlier state stay listed after a new
// InitLuaState.
std::unordered_set<std::string, TNameHash, std::equal_to<>> g_builtinGlobals;
// Holds one message at a time: PushStash must follow StashMessage before another body fails and
// overwrites it.
std::string g_stash;
bool g_stashPosition = false;

constexpr int32_t kLuaSampleCategory = 2;
constexpr int32_t kNestedLane = -1;

// A profiler sample of Lua work; closed on every way out of a runner.
class TLuaSample {
 public:
  explicit TLuaSample(const char* name) {
    TEditorLink::BeginSample(kLuaSampleCategory, name, kNestedLane);
  }
  ~TLuaSample() {
    TEditorLink::EndSample(kLuaSampleCategory, kNestedLane);
  }
  // A copy would end the same sample a second time in its destructor.
  TLuaSample(const TLuaSample&) = delete;
  TLuaSample& operator=(const TLuaSample&) = delete;
};

void StopLuaTiming() {
  if (LuaHostHooks().stopLuaTiming) LuaHostHooks().stopLuaTiming();
}

// Leaves the message on the stack; the caller pops it. An error value that is neither string nor
// number gives null here, which NameScriptChunks turns into empty text.
std::string TopMessage(lua_State* L) { return NameScriptChunks(lua_tostring(L, -1)); }

// "the script 'Start-up'" for the object a "(table,id)" chunk name gives;
// empty when the game has no such object.
std::string ChunkObjectName(int32_t table, int32_t id) {
  if (!g_database) return std::string();
  // TObjectId takes the id first, while the chunk name gives the table first: "(30,0)" arrives
  // here as table 30, id 0.
  const TKestraluneObject* object = g_database->FindObject(TObjectId(id, table));
  if (!object) return std::string();
  std::string kind;
  if (table == schema::table::Scripts) {
    kind = "the script";
  } else if (table == schema::table::Plugins) {
    kind = "the plugin";
  } else if (table == schema::table::ActionParts) {
    kind = "the action part";
  } else {
    kind = "the object of " + g_database->GetTablePluralName(table, false);
  }
  return kind + " '" + std::string(object->GetName().c_str()) + "'";
}

// A script's os.exit: the player ends through its normal shutdown after
// this frame, with the script's status (C's exit would run the exit handlers
// while the game control still runs). The rest of the script is unwound by an
// error with this text, which the host's reporters pass over.
constexpr char kExitUnwindText[] = "os.exit: the player ends";

bool IsExitUnwind(lua_State* L, int index) {
  if (IsInterruptUnwind(L, index)) return true;
  // The type is tested before the text is read because lua_tostring would turn a number into a
  // string in place. Without a pending exit request, an error that happens to have the same text
  // counts as an ordinary failure.
  if (!IsPlayerExitRequested() || lua_type(L, index) != LUA_TSTRING) return false;
  return std::strcmp(lua_tostring(L, index), kExitUnwindText) == 0;
}

// The state's memory against the scripts' ceiling. Lua takes a refused
// growth as its "not enough memory" error in the running script (after a full
// collection and one more try); a shrink is never refused, as Lua requires.
size_t luaHeldBytes = 0;
// A count and not a flag, so that the end of an inner lift does not cancel an outer one.
int ceilingLifts = 0;
// Growths to refuse whatever the room: a memory unwind's allocation and the
// one retry Lua makes after its emergency collection.
int forcedRefusals = 0;

// A refusal is an error in the running script. With no call running on the
// main thread the engine itself is at work (releasing a reference, pushing
// arguments, closing the state): no protected call would catch the error, so
// Lua would panic, and that work is no script's growth.
bool RefusalReachesAScript() {
  // g_state is still null while lua_newstate makes its first allocations through CeilingAlloc, so
  // those are not held to the ceiling.
  if (ceilingLifts > 0 || g_state == nullptr) return false;
  lua_Debug ar;
  // Level 0 is the running function; lua_getstack returns 0 when there is none. A coroutine
  // resumed from the main thread leaves its resume call active there, so its growth counts as a
  // script's too.
  return lua_getstack(g_state, 0, &ar) != 0;
}

void* CeilingAlloc(void*, void* block, size_t oldSize, size_t newSize) {
  // For a new block Lua passes a type tag in oldSize instead of a size, so it must not be
  // subtracted from the held bytes.
  const size_t old = block != nullptr ? oldSize : 0;
  if (newSize == 0) {
    luaHeldBytes -= old;
    std::free(block);
    return nullptr;
  }
  // Stands before the ceiling test, so a forced refusal works even with plenty of room or while a
  // lift is alive.
  if (newSize > old && forcedRefusals > 0) {
    --forcedRefusals;
    return nullptr;
  }
  // Compares the total as it would be after the growth: with 1000 bytes held, growing a block from
  // 100 to 300 tests 1200. Subtracting first keeps the unsigned value from wrapping, as the old
  // size is already part of the total.
  if (newSize > old && luaHeldBytes - old + newSize > ScriptMemoryCeiling.load(std::memory_order_relaxed) &&
      RefusalReachesAScript()) {
    return nullptr;
  }
  void* moved = std::realloc(block, newSize);
  // A failed realloc leaves the old block valid and still owned by Lua, so the count stays as it
  // was.
  if (moved == nullptr) return nullptr;
  luaHeldBytes = luaHeldBytes - old + newSize;
  return moved;
}

int LuaOsExit(lua_State* L) {
  // As Lua's own: true or none is success, false is failure, else the number.
  int status = EXIT_SUCCESS;
  if (lua_isboolean(L, 1)) {
    status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  } else {
    // Raises for an argument that is no integer, such as os.exit("abc"). That happens before the
    // request below, so the script gets an ordinary error and the player goes on.
    status = int(luaL_optinteger(L, 1, EXIT_SUCCESS));
  }
  // Must come before the error is raised: IsExitUnwind accepts the text only once an exit is
  // requested.
  RequestPlayerExit(status);
  KES_LOG(kLogInfo, "A script called os.exit(%d); the player ends after this frame.", status);
  // Pushed bare and raised with lua_error, because luaL_error would put the script position in
  // front and the exact comparison in IsExitUnwind would fail.
  lua_pushstring(L, kExitUnwindText);
  return lua_error(L);
}

void ReplaceOsExit(lua_State* L) {
  // Needs the standard libraries open already; if they were opened afterwards, Lua's own exit
  // would be back in the table.
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, LuaOsExit);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
}

void LogStringFailure(lua_State* L, const char* text) {
  // The error value stays on top in both cases, and the caller pops it. An os.exit unwind is the
  // script's wish and no failure.
  if (IsExitUnwind(L, -1)) return;
  KES_LOG(kLogError, u"Failed to run string in Lua: %s", TopMessage(L));
  KES_LOG(kLogError, u"String content: %s", text);
}

// Pushes debugfunc when debugging is on; the index of the handler or 0.
int PushHandler(lua_State* L, bool on) {
  if (!on) return 0;
  // Goes on the stack before the chunk is loaded, so its absolute index stays valid while the
  // chunk, its arguments and its results come and go above it. Index 0 is what lua_pcall takes as
  // no handler.
  lua_getglobal(L, "debugfunc");
  return lua_gettop(L);
}

void RemoveHandler(lua_State* L, int handler) {
  // Values above the handler move down by one, so results survive: with the handler at 5 and
  // results at 6 and 7, they end at 5 and 6.
  if (handler) lua_remove(L, handler);
}

int LuaPanic(lua_State* L) {
  // An error outside every protected call: the state cannot be trusted any
  // more and the engine has no frame to return to, so the process ends here.
  const char* text = lua_tostring(L, -1);
  KES_LOG(kLogError, u"Lua panic: %s", text ? text : "(no message)");
  std::abort();
}

struct TConstant {
  const char* name;
  double value;
};

// The script constants, in the order they are set; a name listed twice is
// set twice.
const TConstant kScriptConstants[] = {
    {"eTransparencyUndefined", -1},
    {"eTransparencyAlpha", 2},
    {"eTransparencyNone", 0},
    {"eTransparencyColorKey", 1},
    {"eExecutionTypeRightMouseClick", 0},
    {"eExecutionTypeMouseEntersArea", 1},
    {"eExecutionTypeMouseLeavesArea", 2},
    {"eExecutionTypeFixtureDropped", 3},
    {"eExecutionTypeCalledByOtherAction", 5},
    {"eExecutionTypeActionCommand", 6},
    {"eExecutionTypeLeftMouseClickIm", 7},
    {"eExecutionTypeLeftMouseDblClick", 12},
    {"eExecutionTypeLeftMouseDblClickIm", 13},
    {"eExecutionTypeLeftMouseHold", 14},
    {"eExecutionTypeLeftMouseHoldIm", 15},
    {"eExecutionTypeRightMouseClickIm", 16},
    {"eExecutionTypeActionCommandIm", 17},
    {"eExecutionTypeCommandMouseClickIm", 18},
    {"eExecutionTypeCombinedCommandMouseClickIm", 19},
    {"eExecutionTypeFixtureDroppedIm", 20},
    {"eExecutionTypeActionCommandBoth", 21},
    {"eExecutionTypeActionCommandImBoth", 22},
    {"eExecutionTypeActionCommandOther", 23},
    {"eExecutionTypeActionCommandImOther", 24},
    {"eExecutionTypeFixtureDroppedBoth", 25},
    {"eExecutionTypeFixtureDroppedImBoth", 26},
    {"eExecutionTypeFixtureDroppedOther", 27},
    {"eExecutionTypeFixtureDroppedImOther", 28},
    {"eAtBeginningOfScene", 31},
    {"eAtEndOfScene", 32},
    {"eReplayNormal", 0},
    {"eReplayReverse", 1},
    {"eReplayRandom", 2},
    {"eButtonNormal", 0},
    {"eButtonCombined", 1},
    {"eButtonGive", 2},
    {"eButtonPlaceholder", 0},
    {"eButtonScrollUp", 1},
    {"eButtonScrollDown", 2},
    {"eButtonCommand", 3},
    {"eButtonActionArea", 4},
    {"eButtonCommandGroup", 5},
    {"eButtonCommandInGroup", 6},
    {"eButtonNormal", 0},
    {"eButtonCombined", 1},
    {"eButtonGive", 2},
    {"eUseOnAll", 0},
    {"eUseOnCharacters", 1},
    {"eUseOnObjects", 2},
    {"eNoAnim", 0},
    {"eWalkAnim", 1},
    {"eTalkAnim", 2},
    {"eStandingAnim", 3},
    {"eCharacterAnim", 4},
    {"eRandomAnim", 5},
    {"eDialogReturnToSame", 0},
    {"eDialogReturnToUpper", 1},
    {"eDialogReturnToEnd", 2},
    {"eLinearInterpolation", 0},
    {"eNearestNeighborInterpolation", 1},
    {"eTriLinearInterpolation", 2},
    {"eMainContainer", 0},
    {"eSingleContainer", 1},
    {"eMultipleContainers", 2},
    {"eSetStdCommandAlways", 0},
    {"eSetStdCommandNever", 1},
    {"eSetStdCommandOnSuccess", 2},
    {"eMouseActionBehaviourDoNotSendCharacter", 0},
    {"eMouseActionBehaviourSendCharacterToCursor", 1},
    {"eMouseActionBehaviourSendCharacterToObjects", 2},
    {"eTextAndSpeechOutput", 0},
    {"eOnlySpeechOutput", 1},
    {"eOnlyTextOutput", 2},
    {"eDrawNoActionText", 0},
    {"eDrawActionTextAtCurrentPos", 1},
    {"eDrawActionTextAtRect", 2},
    {"eDisableInteractionNever", 0},
    {"eDisableInteractionCharacterAnim", 1},
    {"eDisableInteractionAlways", 2},
    {"eShaderExcludeNothing", 0},
    {"eShaderExcludeInterfaces", 1},
    {"eShaderExcludeTextsAndCursor", 2},
    {"eShaderExcludeCursor", 3},
    {"eFadeNo", 0},
    {"eFadeIn", 1},
    {"eFadeOut", 2},
    {"eFadeInAndOut", 3},
    {"eFadeToNew", 4},
    {"eShiftLeft", 5},
    {"eShiftRight", 6},
    {"eTunnelEffect", 7},
    {"eTunnelEffectFadeOut", 8},
    {"eTunnelEffectFadeIn", 9},
    {"eFadeKeep", 10},
    {"eFadeShader", 11},
    {"eInterfaceDisplacementTop", 0},
    {"eInterfaceDisplacementBottom", 1},
    {"eInterfaceDisplacementLeft", 2},
    {"eInterfaceDisplacementRight", 3},
    {"eInterfaceDisplacementAbsolute", 4},
    {"eInterfaceDisplacementRelative", 5},
    {"eScriptTypeExecution", 0},
    {"eScriptTypeDefinition", 1},
    {"eAlignLeft", 0},
    {"eAlignRight", 1},
    {"eAlignCentered", 2},
    {"eAlignLeftWithCenterPos", 3},
    {"eAlignRightWithCenterPos", 4},
    {"eAlignCenteredWithLeftPos", 5},
    {"eMusicVolume", 0},
    {"eSoundVolume", 1},
    {"eSpeechVolume", 2},
    {"eMovieVolume", 3},
    {"eGlobalVolume", 4},
    {"eEvtMouseMove", 1},
    {"eEvtMouseLeftButtonDoubleClick", 2},
    {"eEvtMouseLeftButtonDown", 3},
    {"eEvtMouseLeftButtonUp", 4},
    {"eEvtMouseLeftButtonHold", 5},
    {"eEvtMouseLeftButtonHolding", 6},
    {"eEvtMouseRightButtonDoubleClick", 7},
    {"eEvtMouseRightButtonDown", 8},
    {"eEvtMouseRightButtonUp", 9},
    {"eEvtMouseMiddleButtonDown", 10},
    {"eEvtMouseMiddleButtonUp", 11},
    {"eEvtMouseWheelUp", 12},
    {"eEvtMouseWheelDown", 13},
    {"eEvtMultiGesture", 14},
    {"eEvtDollarGesture", 15},
    {"eEvtTouchDown", 16},
    {"eEvtTouchUp", 17},
    {"eEvtTouchMove", 18},
    {"eEvtKeyUp", 2},
    {"eEvtKeyDown", 1},
    {"eEvtKeyTextInput", 3},
    {"eEvtControllerKeyUp", 5},
    {"eEvtControllerKeyDown", 4},
    {"eEvtControllerAxis", 6},
    {"eMsgControllerConnected", 7},
    {"eMsgControllerDisconnected", 8},
    {"eMsgControllerRemapped", 9},
    {"eKeyModLShift", 1},
    {"eKeyModRShift", 2},
    {"eKeyModLCtrl", 64},
    {"eKeyModRCtrl", 128},
    {"eKeyModLAlt", 256},
    {"eKeyModRAlt", 512},
    {"eKeyModLGui", 1024},
    {"eKeyModRGui", 2048},
    {"eKeyModNum", 4096},
    {"eKeyModCaps", 8192},
    {"eKeyModMode", 16384},
    {"eKeyModCtrl", 192},
    {"eKeyModShift", 3},
    {"eKeyModAlt", 768},
    {"eKeyModGui", 3072},
    {"eKeyReturn", 13},
    {"eKeyEscape", 27},
    {"eKeyBackspace", 8},
    {"eKeyTab", 9},
    {"eKeySpace", 32},
};

// The order of both lists fixes the numbers scripts see, since RegisterScriptConstants counts
// through them. A new entry anywhere but at the end of the curves shifts the numbers after it.
const char* const kEaseCurves[] = {"Back", "Bounce", "Circ",  "Cubic", "Elastic", "Linear",
                                   "None", "Quad",   "Quart", "Quint", "Sine"};
const char* const kEaseDirections[] = {"In", "Out", "InOut"};

void AddNativeLoaders(lua_State* L) {
  lua_getglobal(L, "package");
  // require looks in package.preload first, so each opener put here runs only when a script first
  // requires that module.
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_socket_core);
  lua_setfield(L, -2, "socket.core");
  lua_pushcfunction(L, luaopen_mime_core);
  lua_setfield(L, -2, "mime.core");
  AddPreloadedModules(L, -1);
  // Takes off package and preload, and so relies on AddPreloadedModules leaving the stack level.
  lua_pop(L, 2);
}

}  // namespace

// ---- entries -------------------------------------------------------------

void RaiseLua(const char* format, ...) {
  // Longer messages are cut to 1023 characters, since vsnprintf keeps the last byte for the
  // terminator.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  throw TLuaRaise(buffer);
}

namespace lua_entry_detail {
// Copies the text while the exception is still alive; it is pushed after the catch block has ended
// and the exception is gone.
void StashMessage(const char* text, bool addPosition) {
  g_stash.assign(text ? text : "");
  g_stashPosition = addPosition;
}
void PushStash(lua_State* L) {
  // Level 1 is the function that called the running C function, so the prefix names the script's
  // line. For a caller without line information luaL_where pushes an empty string, and the
  // concatenation still has its two pieces.
  if (g_stashPosition) luaL_where(L, 1);
  lua_pushlstring(L, g_stash.data(), g_stash.size());
  if (g_stashPosition) lua_concat(L, 2);
}
}  // namespace lua_entry_detail

int32_t LuaNumberToInt(double value) {
  // NaN is the one value that is not equal to itself.
  if (!(value == value)) return 0;
  // The bounds are tested before the cast because converting a double outside the int32 range is
  // undefined in C++. So 3e9 gives 2147483647, while -3.7 passes both tests and gives -3.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);  // truncates toward zero
}

TLuaHostHooks& LuaHostHooks() {
  // Built on first use, so other code can fill in hooks during static initialisation whatever the
  // order. A hook left empty is skipped: its users here test it before the call.
  static TLuaHostHooks hooks;
  return hooks;
}

// ---- state ---------------------------------------------------------------

lua_State* GetLuaState() { return g_state; }
TKestralune* GetScriptDatabase() { return g_database; }

// Without a state the result is null, even if a calling thread is still noted.
lua_State* GetCallingLuaState() { return g_calling != nullptr && g_state != nullptr ? g_calling : g_state; }

void RaiseLuaMemoryUnwind(lua_State* L) {
  // The allocation and its retry use up both refusals before Lua raises, so the jump past the
  // reset below leaves none for later growths. The reset matters when the call returns.
  forcedRefusals = 2;
  lua_newuserdata(L, 16);
  forcedRefusals = 0;
  lua_pop(L, 1);
}

TLuaCeilingLift::TLuaCeilingLift() { ++ceilingLifts; }
TLuaCeilingLift::~TLuaCeilingLift() { --ceilingLifts; }

// Keeps the thread it replaces, so nested holders must end in reverse order, as scopes do.
TLuaCallingThread::TLuaCallingThread(lua_State* L) : previous_(g_calling) { g_calling = L; }
TLuaCallingThread::~TLuaCallingThread() { g_calling = previous_; }

void SetCurrentScriptContext(const char* name) {
  // The text is copied, so the caller's buffer may go at once. The pointer is taken again
  // afterwards because assign can move the storage.
  g_contextText.assign(name ? name : "");
  g_context = g_contextText.c_str();
}
const char* GetCurrentScriptContext() { return g_context; }

void InitLuaState(TKestralune* database, const TString& localAppDir, const TString& localResourcesDir) {
  if (g_state) CloseLuaState();
  // Reset before lua_newstate, which already allocates through CeilingAlloc.
  luaHeldBytes = 0;
  lua_State* L = lua_newstate(CeilingAlloc, nullptr);
  if (!L) {
    KES_LOG(kLogError, u"Lua state could not be created");
    return;
  }
  // Set this early because the functions below that set globals take no state and read g_state.
  g_state = L;
  SetGuardedLuaState(L);
  lua_atpanic(L, LuaPanic);
  luaL_openlibs(L);
  ReplaceOsExit(L);
  ReplaceChildProgramStarts(L);
  GuardLuaCoroutines(L);
  lua_pushcfunction(L, LuaPrint);
  lua_setglobal(L, "print");
  AddNativeLoaders(L);
  // Must precede RegisterTableIndexGlobals, which does nothing without a database, and
  // SetGameGlobal, which takes the game object from it.
  g_database = database;
  RegisterObjectMetatables(L);
  RegisterSpriteMetatable(L);
  if (LuaHostHooks().registerObjectCommands) LuaHostHooks().registerObjectCommands(L);
  RegisterFieldIdGlobals();
  RegisterTableIndexGlobals();
  RegisterScriptConstants();
  SetEmptyObjectGlobal();
  SetGameGlobal();
  SetDividingPointGlobal();
  SetDirectoryGlobals(localAppDir, localResourcesDir);
  lua_pushcfunction(L, ReportLuaError);
  lua_setglobal(L, "debugerror");
  // The handler returns its argument, since what a message handler returns becomes the error value
  // the runner logs. It looks up debugerror at each call, so a later change of that global takes
  // effect.
  if (luaL_loadstring(L, "function debugfunc(err) debugerror(err) return err end") == LUA_OK) {
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }
  if (LuaHostHooks().registerParticleBindings) LuaHostHooks().registerParticleBindings(L);
  // Comes after the engine's own globals are set and before game scripts run; a global set after
  // this point is not counted as built in.
  SnapshotBuiltinGlobals();
  InstallObjectModelHooks();
  InstallSpriteTableReader();
}

void CloseLuaState() {
  if (!g_state) return;
  // Releasing never needs the ceiling's room.
  TLuaCeilingLift lift;
  // Hooks, cached tables and script references go while the state is still open, because releasing
  // them works on g_state.
  RemoveSpriteTableReader();
  RemoveObjectModelHooks();
  ForgetPluginActionParts(g_state);
  ForgetObjectScriptRefs(g_state);
  // No arming from another thread may meet the state while it is closed.
  SetGuardedLuaState(nullptr);
  // Closing runs the finalizers still pending, so g_state and g_database are cleared only
  // afterwards.
  lua_close(g_state);
  g_state = nullptr;
  // A coroutine's thread dies with the state, so a pointer to one must not outlast it.
  g_calling = nullptr;
  g_database = nullptr;
}

// ---- print and errors ------------------------------------------------------

int LuaPrint(lua_State* L) {
  // Only Lua-owned values live here: tostring may raise.
  const int count = lua_gettop(L);
  // Lands at count + 1, right above the arguments. The buffer may keep a value of its own higher
  // up, so the function and the arguments are addressed from the bottom of the stack.
  lua_getglobal(L, "tostring");
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int i = 1; i <= count; ++i) {
    lua_pushvalue(L, count + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) luaL_addchar(&line, '\t');
    // Takes the string off the stack, so each round ends level, as the buffer requires. print(1,
    // nil) builds "1", a tab and "nil".
    luaL_addvalue(&line);
  }
  luaL_pushresult(&line);
  KES_LOG(kLogInfo, u"%s", lua_tostring(L, -1));
  return 0;
}

int ReportLuaError(lua_State* L) {
  // A call without arguments still needs a value to report and to return.
  if (lua_gettop(L) == 0) lua_pushnil(L);
  const int value = lua_gettop(L);
  // The value is already on top, so an exit unwind goes back untouched and unreported.
  if (IsExitUnwind(L, value)) return 1;
  if (LuaHostHooks().reportScriptError) {
    const char* text = lua_tostring(L, value);
    LuaHostHooks().reportScriptError(L, text);
    // Drops whatever the hook left on the stack, so that value is the top again.
    lua_settop(L, value);
  }
  if (LogLevel.load() > 1) {
    // Unlike lua_tostring this pushes a string for any type, honouring __tostring, and leaves the
    // original value as it is; the pop below removes that string.
    const char* text = luaL_tolstring(L, value, nullptr);
    KES_LOG(kLogInfo, u"%s", text);
    lua_pop(L, 1);
    lua_getglobal(L, "debug");
    // Scripts may have replaced or removed the debug global, so it is checked, and the traceback
    // runs protected: a failure there only loses the trace.
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "traceback");
      lua_remove(L, -2);
      lua_pushvalue(L, value);
      // debug.traceback hands back a message that is neither string nor nil unchanged, so an error
      // table, for example, gives no string and is not logged.
      if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_isstring(L, -1)) KES_LOG(kLogInfo, u"%s", lua_tostring(L, -1));
    }
  }
  // As a message handler's result the error value goes back to the runner,
  // which logs it; returning nothing would hand it nil.
  lua_settop(L, value);
  return 1;
}

// ---- globals ---------------------------------------------------------------

void RegisterScriptConstants() {
  lua_State* L = g_state;
  for (const TConstant& c : kScriptConstants) {
    // Pushes a float even for whole values, so in Lua 5.3 tostring of such a constant ends in
    // ".0"; comparing it with an integer works as usual.
    lua_pushnumber(L, c.value);
    lua_setglobal(L, c.name);
  }
  // Counts the direction fastest: easeBackIn is 0, easeBackOut 1, easeBackInOut 2, easeBounceIn 3,
  // and so on to easeSineInOut with 32.
  int number = 0;
  for (const char* curve : kEaseCurves) {
    for (const char* direction : kEaseDirections) {
      char name[64];
      std::snprintf(name, sizeof name, "ease%s%s", curve, direction);
      lua_pushnumber(L, number++);
      lua_setglobal(L, name);
    }
  }
}

void RegisterFieldIdGlobal(int32_t fieldId) {
  const char* name = GetXMLName(fieldId);
  // Ids without a name get no global, which lets the caller walk a whole range with gaps in it.
  if (!name || !*name) return;
  std::string global = "K";
  global += name;
  lua_pushnumber(g_state, fieldId);
  lua_setglobal(g_state, global.c_str());
}

void RegisterFieldIdGlobals() {
  for (int32_t id = 101; id <= 904; ++id) RegisterFieldIdGlobal(id);
}

void RegisterTableIndexGlobals() {
  if (!g_database) return;
  // Both ends are included, so -1 gets a global as well if it has a name. These values are pushed
  // as integers, unlike the field ids.
  for (int32_t index = -1; index <= 43; ++index) {
    const std::string name = g_database->GetTableEnumName(index, true);
    if (name.empty()) continue;
    lua_pushinteger(g_state, index);
    lua_setglobal(g_state, name.c_str());
  }
}

void SetDirectoryGlobals(const TString& localAppDir, const TString& localResourcesDir) {
  // An empty directory leaves the global unset, so a script reads nil and not an empty string.
  if (!localAppDir.empty()) {
    lua_pushstring(g_state, WideToUtf8(localAppDir).c_str());
    lua_setglobal(g_state, "localAppDir");
  }
  if (!localResourcesDir.empty()) {
    lua_pushstring(g_state, WideToUtf8(localResourcesDir).c_str());
    lua_setglobal(g_state, "localResourcesDir");
  }
}

void SetDividingPointGlobal() {
  PushLuaPoint(g_state, TPoint(-10000, -10000));
  lua_setglobal(g_state, "DIVIDING_POINT");
}

void SetEmptyObjectGlobal() {
  PushLuaObject(g_state, nullptr);
  lua_setglobal(g_state, "emptyObject");
}

void SetGameGlobal() {
  // Without a database this global is made from the same null object as emptyObject.
  PushLuaObject(g_state, g_database ? g_database->GameObject() : nullptr);
  lua_setglobal(g_state, "game");
}

void SnapshotBuiltinGlobals() {
  lua_State* L = g_state;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // Numeric keys are skipped before lua_tolstring sees them: it would turn the key into a string
    // in place, and lua_next would then lose its way in the table.
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t length = 0;
      const char* key = lua_tolstring(L, -2, &length);
      const std::string_view name(key, length);
      // Looking up by view first builds a std::string only for a name that is new; emplace then
      // makes the copy that outlives Lua's key.
      if (g_builtinGlobals.find(name) == g_builtinGlobals.end()) g_builtinGlobals.emplace(name);
    }
    // Removes the value and keeps the key, from which lua_next goes on.
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

bool IsBuiltinGlobal(const TString& name) {
  // The converted name lives until the end of this full expression, so the view stays valid
  // through the lookup.
  return g_builtinGlobals.find(std::string_view(Utf8FromWide(name))) != g_builtinGlobals.end();
}

TString ShortenScriptText(const TString& text) {
  TString out;
  // The limit counts characters written, not read: a backslash and an n together cost one. The
  // text a\nb, four characters with the backslash spelled out, becomes "a b". A backslash at the
  // very end is copied as it is.
  for (size_t i = 0; i < text.size() && out.size() < 120; ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out.push_back(u' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool IsScriptUnwind(lua_State* L, int index) { return IsExitUnwind(L, index); }

std::string NameScriptChunks(const char* message) {
  std::string text = message ? message : "";
  // Without a line break find gives npos, and the minimum turns that into the whole length.
  const size_t lineEnd = std::min(text.find('\n'), text.size());
  // A view into text, which therefore must not change until the loop has ended; the names are
  // gathered apart and inserted once at the end.
  const std::string_view line(text.data(), lineEnd);
  static constexpr std::string_view kOpen = "[string \"(";
  std::string names;
  std::vector<std::string> seen;
  for (size_t at = line.find(kOpen); at != std::string_view::npos; at = line.find(kOpen, at + 1)) {
    // Steps back by one so that the chunk starts with its opening bracket, as in "(30,0)".
    const size_t from = at + kOpen.size() - 1;
    const size_t close = line.find(")\"]", from);
    if (close == std::string_view::npos) break;
    const std::string chunk(line.substr(from, close + 1 - from));
    int table = 0, id = 0, used = 0;
    // %n gives the characters consumed, and they must be the whole chunk: "(30,0)" uses 6 of 6 and
    // passes, while a script text that merely begins like it leaves a rest and is skipped.
    if (std::sscanf(chunk.c_str(), "(%d,%d)%n", &table, &id, &used) != 2 || size_t(used) != chunk.size()) continue;
    // A chunk that the line mentions twice is named once.
    if (std::find(seen.begin(), seen.end(), chunk) != seen.end()) continue;
    seen.push_back(chunk);
    const std::string name = ChunkObjectName(table, id);
    if (!name.empty()) names += (names.empty() ? " (" : "; ") + chunk + ": " + name;
  }
  if (names.empty()) return text;
  // Goes in at the end of the first line, so a traceback below it keeps its place.
  text.insert(lineEnd, names + ")");
  return text;
}

// ---- runners ---------------------------------------------------------------

bool RunLuaScript(const char* text, const char* chunkName) {
  lua_State* L = g_state;
  if (!L || !text) return false;
  TActivityLabelScope label("Lua Script");
  TLuaCallWatch watch("script", chunkName != nullptr && *chunkName ? chunkName : "(text)");
  TLuaCallingThread calling(nullptr);
  const size_t length = std::strlen(text);
  bool ok = true;
  // With debugging on, the chunk carries its given name, which NameScriptChunks can resolve when
  // it has the "(table,id)" form. Otherwise the text itself is the chunk name, so messages quote
  // its beginning.
  if (GetScriptDebugging() && chunkName && *chunkName) {
    TLuaSample sample(chunkName);
    const int handler = PushHandler(L, true);
    if (luaL_loadbufferx(L, text, length, chunkName, "t") != LUA_OK) {
      LogStringFailure(L, text);
      lua_pop(L, 1);
      ok = false;
    } else if (lua_pcall(L, 0, 0, handler) != LUA_OK) {
      LogStringFailure(L, text);
      lua_pop(L, 1);
      ok = false;
    }
    // Load or call failure leaves one error value and success leaves nothing, so after the pops
    // above the handler is on top here.
    RemoveHandler(L, handler);
  } else if (luaL_loadbufferx(L, text, length, text, "t") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    LogStringFailure(L, text);
    lua_pop(L, 1);
    ok = false;
  }
  StopLuaTiming();
  return ok;
}

bool RunLuaString(const char* text) {
  lua_State* L = g_state;
  if (!L || !text) return false;
  const int handler = PushHandler(L, GetScriptDebugging());
  TLuaSample sample("");
  TLuaCallWatch watch("text", text);
  TLuaCallingThread calling(nullptr);
  bool ok = true;
  if (luaL_loadbufferx(L, text, std::strlen(text), text, "t") != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, handler) != LUA_OK) {
    // The load and the call each leave exactly one error value, and the call is skipped when the
    // load fails, so one pop suits both.
    LogStringFailure(L, text);
    lua_pop(L, 1);
    ok = false;
  }
  RemoveHandler(L, handler);
  StopLuaTiming();
  return ok;
}

void RunLuaChunk(const char* text, const char* chunkName) {
  lua_State* L = g_state;
  if (!L || !text) return;
  TLuaSample sample(chunkName ? chunkName : "");
  TLuaCallWatch watch("chunk", chunkName);
  TLuaCallingThread calling(nullptr);
  // Uses the handler whether or not script debugging is on, unlike the other runners.
  const int handler = PushHandler(L, true);
  // Asking for one result makes Lua pad with nil or drop extras, so the caller finds one value
  // whatever the chunk returns.
  if (luaL_loadbufferx(L, text, std::strlen(text), chunkName ? chunkName : "", "t") != LUA_OK ||
      lua_pcall(L, 0, 1, handler) != LUA_OK) {
    LogStringFailure(L, text);
    lua_pop(L, 1);
  }
  RemoveHandler(L, handler);
  StopLuaTiming();
}

namespace {
bool RunFile(const char* path, const char* shownPath, bool debugging) {
  lua_State* L = g_state;
  if (!L) return false;
  TLuaCallWatch watch("file", shownPath);
  TLuaCallingThread calling(nullptr);
  const int handler = PushHandler(L, debugging);
  bool ok = true;
  // A file that cannot be opened also ends here, since luaL_loadfilex reports that with an error
  // value like a syntax error.
  if (luaL_loadfilex(L, path, "t") != LUA_OK || lua_pcall(L, 0, 0, handler) != LUA_OK) {
    if (!IsExitUnwind(L, -1))
      KES_LOG(kLogError, u"Failed to load and run file '%s' in Lua: %s", shownPath, TopMessage(L));
    lua_pop(L, 1);
    ok = false;
  }
  RemoveHandler(L, handler);
  return ok;
}
}  // namespace

bool RunLuaFile(const TString& fileName) {
  const std::string shown = WideToUtf8(fileName);
  const std::string path = ResolvePath(fileName);
  return RunFile(path.c_str(), shown.c_str(), GetScriptDebugging());
}

bool RunLuaFileNarrow(const char* path) {
  // luaL_loadfilex reads standard input when given a null path.
  if (!path) return false;
  return RunFile(path, path, false);
}

void RunLuaReference(int32_t reference, int32_t args) {
  lua_State* L = g_state;
  if (!L) return;
  const int base = lua_gettop(L) - args;  // the arguments are base+1 .. top
  int handler = 0;
  if (GetScriptDebugging()) {
    lua_getglobal(L, "debugfunc");
    // The handler has to lie below the arguments, because lua_pcall consumes the function and
    // everything above it. With two arguments and a top of 7, base is 5 and the handler goes to 6,
    // moving the arguments to 7 and 8.
    lua_insert(L, base + 1);
    handler = base + 1;
  }
  TLuaSample sample("");
  TLuaCallWatch watch("function reference", std::to_string(reference).c_str());
  TLuaCallingThread calling(nullptr);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  // Moves the function under its arguments: in the same example from 9 to 7, with the arguments
  // then at 8 and 9.
  lua_insert(L, -args - 1);
  if (lua_pcall(L, args, LUA_MULTRET, handler) != LUA_OK && !IsExitUnwind(L, -1)) {
    KES_LOG(kLogError, u"Failed to run reference in Lua: %s", TopMessage(L));
  }
  // Cuts off results and an error value alike, so failure needs no pop of its own; the handler, if
  // there is one, stays for the next line to remove.
  lua_settop(L, base + (handler ? 1 : 0));
  RemoveHandler(L, handler);
  StopLuaTiming();
}
