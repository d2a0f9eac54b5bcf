// Two script commands through their Lua entry (syntax look-up, parse in a
// protected call, command object, result) against bare C functions that
// make the same reads with luaL_check*, called from the same Lua loop in the
// same run: getTime with a flags table, isPointInsidePolygon with 16 points.
#include <benchmark/benchmark.h>

#include <ctime>

#include "foundation/log.h"
#include "foundation/platform/system_time.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "scene/polygon_tools.h"
#include "schema/game_database.h"

namespace {

// CPU time of the calling thread, so time spent waiting or preempted by other processes stays out
// of the comparison.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes an optional table and looks for "reset", then for "r" only if the first is nil. Either way
// one value is left on the stack for the checks and the final pop. The static watch keeps running
// between calls.
int BareGetTime(lua_State* L) {
  static TStopWatch watch;
  bool reset = false;
  if (lua_gettop(L) >= 1) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (lua_getfield(L, 1, "reset") == LUA_TNIL) {
      lua_pop(L, 1);
      lua_getfield(L, 1, "r");
    }
    if (!lua_isnil(L, -1)) {
      luaL_checktype(L, -1, LUA_TBOOLEAN);
      reset = lua_toboolean(L, -1) != 0;
    }
    lua_pop(L, 1);
  }
  // Read before the restart, so a call that resets still returns the time elapsed up to then.
  const int32_t elapsed = watch.Time();
  if (reset) watch.Restart();
  lua_pushinteger(L, elapsed);
  return 1;
}

// The index must be positive: pushing x shifts what a negative index refers to before y is read.
// Fractions are cut towards zero, so 3.9 becomes 3.
TPoint CheckPoint(lua_State* L, int index) {
  luaL_checktype(L, index, LUA_TTABLE);
  lua_getfield(L, index, "x");
  lua_getfield(L, index, "y");
  const TPoint p{int32_t(luaL_checknumber(L, -2)), int32_t(luaL_checknumber(L, -1))};
  lua_pop(L, 2);
  return p;
}

int BareInside(lua_State* L) {
  const TPoint point = CheckPoint(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  // Static, so it outlives a call that a Lua error leaves early; clearing it on entry drops the
  // points of the call before.
  static TPolygon polygon;
  polygon.clear();
  for (lua_Integer i = 1;; ++i) {
    if (lua_geti(L, 2, i) == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    // lua_geti has just pushed the point, so the stack top is its positive index, as CheckPoint
    // needs.
    polygon.push_back(CheckPoint(L, lua_gettop(L)));
    lua_pop(L, 1);
  }
  lua_pushboolean(L, polygon.size() >= 3 && IsPointInPolygon(point, polygon));
  return 1;
}

double TimeLoop(lua_State* L, const char* code) {
  if (luaL_loadstring(L, code) != LUA_OK) return 0;
  // The clock starts after compilation, so only running the chunk is timed.
  const double start = ThreadSeconds();
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
  return ThreadSeconds() - start;
}

// Both loops run in turn within each iteration, so changing conditions affect them alike. The
// script system is stopped before db, whose address it was given, goes out of scope.
void Compare(benchmark::State& state, const char* command, const char* bare, const char* arguments) {
  SetLogLevel(0);
  TKestraluneGame db;
  RegisterScriptCommands(&db, u"/tmp/app", u"/tmp/res", u"/tmp/log");
  lua_State* L = GetLuaState();
  lua_register(L, "bareGetTime", &BareGetTime);
  lua_register(L, "bareInside", &BareInside);
  // Sixteen points on a circle of radius 100, rounded down: i = 0 gives (100, 0), i = 2 gives (70,
  // 70). They are globals made once, so the timed loops only pass them on.
  luaL_dostring(L,
                "square = {} for i = 0, 15 do local a = i * math.pi / 8 "
                "square[#square + 1] = {x = math.floor(100 * math.cos(a)), y = math.floor(100 * math.sin(a))} end "
                "flags = {flags = 1, reset = false} point = {x = 3, y = 4}");
  const int loops = 20000;
  const std::string head = "for i = 1, " + std::to_string(loops) + " do ";
  const std::string viaEntry = head + command + "(" + arguments + ") end";
  const std::string viaBare = head + bare + "(" + arguments + ") end";
  double entry = 0, plain = 0;
  for (auto _ : state) {
    entry += TimeLoop(L, viaEntry.c_str());
    plain += TimeLoop(L, viaBare.c_str());
  }
  StopScriptSystem();
  // With 10 iterations of 20,000 calls, 0.05 s in total comes to 250 ns per call. The cost of the
  // Lua loop itself is included in both figures.
  state.counters["ns_entry"] = entry * 1e9 / (loops * state.iterations());
  state.counters["ns_bare"] = plain * 1e9 / (loops * state.iterations());
  state.counters["ratio"] = plain > 0 ? entry / plain : 0;
}

void BM_GetTimeWithFlagsAgainstBare(benchmark::State& state) { Compare(state, "getTime", "bareGetTime", "flags"); }
BENCHMARK(BM_GetTimeWithFlagsAgainstBare)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PointInside16AgainstBare(benchmark::State& state) {
  Compare(state, "isPointInsidePolygon", "bareInside", "point, square");
}
BENCHMARK(BM_PointInside16AgainstBare)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
