#pragma once
// The Lua function profiler: a call tree keyed by call path, timed between
// the hook's call and return events and stopped whenever Lua returns to the
// engine; sent to the editor once, at shutdown.
#include <cstdint>
#include <string>
#include <vector>

#include "lua/host/lua_api.h"

struct TLuaProfileNode {
  uint32_t nameIndex = 0;
  double time = 0;  // own time while profiling; the total after the report
  double self = 0;  // set by the report
  std::vector<uint32_t> children;
};

void SetLuaProfilingOn(bool on);
bool IsLuaProfilingOn();

// The hook's step on call and return events.
void LuaProfilerCallReturn(lua_State* L, lua_Debug* ar);
// Charges the running node up to now; Lua has returned to the engine.
void StopLuaTiming();

// Sends "PFLU" with the tree when it has a root, then waits waitMs so the
// editor takes it before the process ends; true when it sent. Nothing is
// sent and nothing waits without a root.
bool SendLuaProfile(int32_t waitMs);
constexpr int32_t kDefaultLuaProfileWaitMs = 5000;
// The payload SendLuaProfile sends (totals, sorting and object names done).
std::string BuildLuaProfilePayload();
void AppendProfileChildren(std::string& payload, const TLuaProfileNode& node);
// Logs the subtree below a node. Nothing calls it in the player.
void LogLuaProfileTree(const TLuaProfileNode& node, std::string& indentation);

const std::vector<TLuaProfileNode>& GetProfileNodes();
const std::vector<std::string>& GetProfileNames();
// The root nodes' positions in bucket order.
std::vector<uint32_t> GetProfileRoots();
void ResetLuaProfile();
// For tests: the counter the timer reads, in ticks, and its ticks per
// millisecond; null restores the performance counter.
void SetLuaProfileClock(uint64_t (*now)(), double ticksPerMs);
