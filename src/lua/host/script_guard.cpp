#include "lua/host/script_guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread_activity.h"
#include "lua/host/lua_host.h"

namespace {

// Instructions between two count events while armed: a looping script stops
// within microseconds of the arming.
constexpr int kArmedCount = 1000;
// An arming that has not reached the guard by then is renewed: the frame's
// thread may have set the hook anew at the same moment.
constexpr int64_t kRenewArmingNs = 100'000'000;

constexpr char kInterruptText[] = "the script was interrupted: the player is quitting";

std::mutex stateMutex;
lua_State* guarded = nullptr;  // under stateMutex
// The coroutines being resumed now, outermost first: each is alive while it
// is here (its resumer's stack holds it). Under stateMutex.
std::vector<lua_State*> resumed;

// The tools' hook; its mask is read by an arming from another thread.
lua_Hook toolHook = nullptr;
std::atomic<int> toolMask{0};

std::atomic<int64_t> armedAtNs{0};
std::atomic<bool> firedSinceArming{true};

// The outermost call. The frame's thread writes; the watchdog reads the
// serial and the start (0 between calls).
std::atomic<uint64_t> callSerial{0};
std::atomic<int64_t> callStartNs{0};
std::atomic<uint64_t> slowArmedSerial{0};
int callDepth = 0;
// The outermost call's kind and name; the watchdog reads them too.
std::string callKind;
std::string callName;
uint64_t reportedSlowSerial = 0;
// The interrupt unwinds as Lua's memory error; its text is then the unwind's.
bool unwoundAsMemoryError = false;

void GuardEvent(lua_State* L);

// Set by an arming, cleared when the guard has nothing left to watch.
std::atomic<bool> guardArmed{false};

void Dispatch(lua_State* L, lua_Debug* ar) {
  if (ar->event == LUA_HOOKCOUNT) {
    GuardEvent(L);
    return;
  }
  if (ar->event == LUA_HOOKLINE && guardArmed.load(std::memory_order_relaxed)) {
    GuardEvent(L);
    if (!(toolMask.load(std::memory_order_relaxed) & LUA_MASKLINE)) return;
  }
  if (toolHook != nullptr) toolHook(L, ar);
}

// While armed the line events come too: every loop jumps back, and a line
// event needs no counter, so an arming from another thread cannot be lost to
// the frame's thread counting down at the same moment.
void Apply(lua_State* L, bool counting) {
  const int guard = counting ? LUA_MASKCOUNT | LUA_MASKLINE : 0;
  const int mask = toolMask.load(std::memory_order_relaxed) | guard;
  lua_sethook(L, mask != 0 ? Dispatch : nullptr, mask, counting ? kArmedCount : 0);
}

// Where the running function is, as "source:line".
std::string Position(lua_State* L) {
  lua_Debug ar{};
  if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "Sl", &ar)) return "an unknown place";
  return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
}

std::string CallText() { return callKind + " '" + callName + "'"; }

void ReportSlowCall(lua_State* L) {
  luaL_traceback(L, L, nullptr, 0);
  KES_LOG(kLogWarning, u"The Lua %s has run for more than %d s on the frame's thread, at %s\n%s", CallText(),
          int(kSlowLuaCallNs / 1'000'000'000), Position(L), lua_tostring(L, -1));
  lua_pop(L, 1);
}

void GuardEvent(lua_State* L) {
  firedSinceArming.store(true, std::memory_order_relaxed);
  const uint64_t serial = callSerial.load(std::memory_order_relaxed);
  if (callDepth > 0 && slowArmedSerial.load(std::memory_order_relaxed) == serial && reportedSlowSerial != serial) {
    reportedSlowSerial = serial;
    ReportSlowCall(L);
  }
  if (ScriptInterruptRequested()) {
    // One line for the interrupt, however often the call catches the error
    // and goes on looping, and whatever else the ending frame starts after
    // it (draw callbacks, handlers, a Tavro script): those fail quietly.
    if (TakeScriptInterruptLine()) {
      if (callDepth > 0) {
        KES_LOG(kLogWarning, u"The Lua %s was interrupted at %s: the player is quitting.", CallText(), Position(L));
      } else {
        KES_LOG(kLogWarning, u"A Lua script was interrupted at %s: the player is quitting.", Position(L));
      }
    }
    // From here every instruction is checked: a script that catches the
    // error in a loop meets it again on its own next instruction, outside
    // the call that caught it.
    if (lua_gethookcount(L) != 1) {
      lua_sethook(L, Dispatch, toolMask.load(std::memory_order_relaxed) | LUA_MASKCOUNT | LUA_MASKLINE, 1);
    }
    // Raised from inside a hook, an ordinary error would run an xpcall's
    // message handler with the hooks off, where a loop could never be
    // interrupted again; Lua calls no handler for a memory error.
    unwoundAsMemoryError = true;
    RaiseLuaMemoryUnwind(L);
    lua_pushstring(L, kInterruptText);
    lua_error(L);
  }
  // Nothing left to watch: full speed until the next arming.
  unwoundAsMemoryError = false;
  guardArmed.store(false, std::memory_order_relaxed);
  Apply(L, false);
}

}  // namespace

int64_t LuaGuardClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetGuardedLuaState(lua_State* L) {
  std::lock_guard<std::mutex> lock(stateMutex);
  guarded = L;
  // An arming meant for the state before is no arming of this one.
  guardArmed.store(false, std::memory_order_relaxed);
  firedSinceArming.store(true, std::memory_order_relaxed);
  unwoundAsMemoryError = false;
  resumed.clear();
  if (L == nullptr) {
    toolHook = nullptr;
    toolMask.store(0);
  }
}

void SetLuaToolHook(lua_State* L, lua_Hook hook, int mask) {
  if (L == nullptr) return;
  toolHook = hook;
  toolMask.store(hook != nullptr ? mask & ~LUA_MASKCOUNT : 0, std::memory_order_relaxed);
  // A pending arming survives the change of tool.
  Apply(L, guardArmed.load(std::memory_order_relaxed) || ScriptInterruptRequested());
}

lua_Hook GetLuaToolHook() { return toolHook; }

void ArmLuaScriptGuard() {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (guarded == nullptr) return;
  armedAtNs.store(LuaGuardClockNs());
  firedSinceArming.store(false, std::memory_order_relaxed);
  guardArmed.store(true, std::memory_order_relaxed);
  // Lua's hook fields are made to be set while the state runs (its own
  // interpreter sets them from a signal handler): the running loop sees the
  // mask at its next instruction. A coroutine has hook fields of its own.
  Apply(guarded, true);
  for (lua_State* co : resumed) Apply(co, true);
}

void RenewLuaScriptGuard() {
  if (firedSinceArming.load(std::memory_order_relaxed)) return;
  if (LuaGuardClockNs() - armedAtNs.load() < kRenewArmingNs) return;
  ArmLuaScriptGuard();
}

bool CheckSlowLuaCall(int64_t nowNs) {
  const uint64_t serial = callSerial.load();
  const int64_t start = callStartNs.load();
  if (start == 0 || serial != callSerial.load() || nowNs - start <= kSlowLuaCallNs) return false;
  if (slowArmedSerial.exchange(serial) == serial) return false;
  ArmLuaScriptGuard();
  return true;
}

TLuaCallWatch::TLuaCallWatch(const char* kind, const char* name) : outermost_(callDepth++ == 0) {
  if (!outermost_) return;
  // A script text names itself by its first line, cut short.
  const char* text = name != nullptr ? name : "";
  size_t length = std::strcspn(text, "\r\n");
  callKind = kind;
  callName.assign(text, std::min<size_t>(length, 80));
  callSerial.fetch_add(1);
  callStartNs.store(LuaGuardClockNs());
  // The quit's backstop names the call by this; the text's room is kept.
  static std::string activity;
  activity.assign("the Lua ").append(callKind);
  PushThreadActivity(activity, callName);
}

TLuaCallWatch::~TLuaCallWatch() {
  if (outermost_) {
    callStartNs.store(0);
    PopThreadActivity();
  }
  --callDepth;
}

bool IsInterruptUnwind(lua_State* L, int index) {
  if (!ScriptInterruptRequested() || lua_type(L, index) != LUA_TSTRING) return false;
  const char* text = lua_tostring(L, index);
  return std::strcmp(text, kInterruptText) == 0 ||
         (unwoundAsMemoryError && std::strcmp(text, kLuaMemoryErrorText) == 0);
}

// ---- coroutines ----------------------------------------------------------------

namespace {

void EnterResumed(lua_State* co) {
  std::lock_guard<std::mutex> lock(stateMutex);
  resumed.push_back(co);
}

void LeaveResumed() {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (!resumed.empty()) resumed.pop_back();
}

// Resumes `co` with the top `args` values of L. The results are moved onto
// L and counted; on a failure the error value is there and -1 returned.
// Raises nothing itself, so the list of resumed threads stays exact.
int ResumeWatched(lua_State* L, lua_State* co, int args) {
  const char* refusal = nullptr;
  if (!lua_checkstack(co, args)) {
    refusal = "too many arguments to resume";
  } else if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
    refusal = "cannot resume dead coroutine";
  }
  if (refusal != nullptr) {
    lua_pop(L, args);
    lua_pushstring(L, refusal);
    return -1;
  }
  lua_xmove(L, co, args);
  // The resumer's hook, armed or not: a coroutine made before an arming
  // would otherwise run on unguarded. A script's own hook on it stays.
  const lua_Hook own = lua_gethook(co);
  if (own == nullptr || own == Dispatch) {
    lua_sethook(co, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
  }
  EnterResumed(co);
  const int status = lua_resume(co, L, args);
  LeaveResumed();
  if (status != LUA_OK && status != LUA_YIELD) {
    lua_xmove(co, L, 1);
    return -1;
  }
  const int results = lua_gettop(co);
  if (!lua_checkstack(L, results + 1)) {
    lua_pop(co, results);
    lua_pushstring(L, "too many results to resume");
    return -1;
  }
  lua_xmove(co, L, results);
  return results;
}

int GuardedResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
  const int results = ResumeWatched(L, co, lua_gettop(L) - 1);
  if (results < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -(results + 1));
  return results + 1;
}

int GuardedWrapCall(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  const int results = ResumeWatched(L, co, lua_gettop(L));
  if (results >= 0) return results;
  if (IsInterruptUnwind(L, -1)) {
    // The interrupt goes on unwinding as it came, without a handler.
    lua_pop(L, 1);
    RaiseLuaMemoryUnwind(L);
    lua_pushstring(L, kInterruptText);
    return lua_error(L);
  }
  // As a call's error: a text gets the caller's position.
  if (lua_type(L, -1) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int GuardedWrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushcclosure(L, GuardedWrapCall, 1);
  return 1;
}

}  // namespace

void GuardLuaCoroutines(lua_State* L) {
  lua_getglobal(L, "coroutine");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, GuardedResume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, GuardedWrap);
    lua_setfield(L, -2, "wrap");
  }
  lua_pop(L, 1);
}
