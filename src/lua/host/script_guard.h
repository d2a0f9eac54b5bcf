#pragma once
// The guard of Lua runs on the frame's thread: the one place that sets the
// state's hook, so that the developer tools' hooks and the guard's count
// events share it, and the means by which another thread stops a script that
// never returns or has a long one reported. Lua 5.3 pays for a count hook on
// every instruction, so the count events are armed only when needed: by a
// quit that waits on a script (the interrupt flag of process_globals.h) or
// by a call that has run too long.
#include <cstdint>
#include <string>

#include "lua/host/lua_api.h"

// The state the guard watches; set by InitLuaState, cleared by CloseLuaState
// before the state is closed. Main thread.
void SetGuardedLuaState(lua_State* L);

// Installs a tool's hook (the debugger's, the call trace) for `mask`, or
// removes it with null; the guard's count events stay as armed. Main thread.
void SetLuaToolHook(lua_State* L, lua_Hook hook, int mask);
// The tool's hook installed now, or null.
lua_Hook GetLuaToolHook();

// Arms the count events on the watched state: the next few thousand
// instructions reach the guard, which raises the interrupt when it is
// requested and reports a call that has run past the slow-call time. Any
// thread.
void ArmLuaScriptGuard();
// Arms again when the last arming has not reached the guard within a tenth
// of a second (the frame's thread may have set its hook anew at the same
// moment). Any thread.
void RenewLuaScriptGuard();

// A coroutine has hook fields of its own: the state's coroutine.resume and
// coroutine.wrap are replaced by ones that give a resumed coroutine its
// resumer's hook and keep it where an arming reaches it while it runs.
// Main thread, once the libraries are open.
void GuardLuaCoroutines(lua_State* L);


// An outermost script call from the engine, for the slow-call report and
// the interrupt's line: its kind ("hook function", "script", "file") and
// name. Nested calls leave the outer one's record. Main thread.
class TLuaCallWatch {
 public:
  TLuaCallWatch(const char* kind, const char* name);
  ~TLuaCallWatch();
  TLuaCallWatch(const TLuaCallWatch&) = delete;
  TLuaCallWatch& operator=(const TLuaCallWatch&) = delete;

 private:
  bool outermost_;
};

// A call that runs longer than this is reported once, with its stack.
constexpr int64_t kSlowLuaCallNs = 5'000'000'000;

// Asked by the watchdog: arms the guard when the running outermost call
// started more than kSlowLuaCallNs before `nowNs` (steady clock) and has not
// been reported. True when it armed. Any thread.
bool CheckSlowLuaCall(int64_t nowNs);

// The steady clock in nanoseconds, as the call records hold it.
int64_t LuaGuardClockNs();

// The error value by which an interrupted script is unwound; the runners
// log no failure of their own for it (the guard logged the line).
bool IsInterruptUnwind(lua_State* L, int index);
