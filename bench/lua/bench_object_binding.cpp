// The object binding's speed targets, each as a ratio against a baseline run
// in the same process: a field read by name against a userdata whose C
// __index returns a constant, the allocations of a repeated push, and a name
// look-up in a 1,000-object link list by its index against the scan.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/script_hooks.h"
#include "objectmodel/table.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace bench_object_binding {

using luatest::TLuaSession;

int ConstantIndex(lua_State* L) {
  lua_pushinteger(L, 1);
  return 1;
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of one run of the chunk: the ratios hold on a busy machine too.
double TimeChunk(lua_State* L, const std::string& code) {
  luaL_loadbufferx(L, code.data(), code.size(), "=bench", "t");
  const double start = ThreadSeconds();
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
  return ThreadSeconds() - start;
}

void BM_FieldReadAgainstConstantIndex(benchmark::State& state) {
  SetLogLevel(0);
  TLuaSession session;
  lua_State* L = session.L();
  lua_newuserdata(L, sizeof(void*));
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, ConstantIndex);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "constant");
  const int loops = 100000;
  const std::string n = std::to_string(loops);
  double field = 0, baseline = 0;
  for (auto _ : state) {
    field += TimeChunk(L, "local o = Scenes.Shore for i = 1, " + n + " do local v = o.SceneName end");
    baseline += TimeChunk(L, "local o = constant for i = 1, " + n + " do local v = o.SceneName end");
  }
  state.counters["ns_field"] = field * 1e9 / (loops * state.iterations());
  state.counters["ns_constant"] = baseline * 1e9 / (loops * state.iterations());
  state.counters["ratio"] = field / baseline;
}
BENCHMARK(BM_FieldReadAgainstConstantIndex)->Unit(benchmark::kMillisecond)->Iterations(20);

size_t g_allocations = 0;
lua_Alloc g_realAlloc = nullptr;
void* g_realUd = nullptr;
void* CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  if (nsize > osize) ++g_allocations;
  return g_realAlloc(ud, ptr, osize, nsize);
}

void BM_RepeatedPushAllocates(benchmark::State& state) {
  SetLogLevel(0);
  TLuaSession session;
  lua_State* L = session.L();
  TKestraluneObject* game = session.Db().GameObject();
  PushLuaObject(L, game);  // the first push makes the userdata
  lua_pop(L, 1);
  g_realAlloc = lua_getallocf(L, &g_realUd);
  lua_setallocf(L, CountingAlloc, g_realUd);
  g_allocations = 0;
  int64_t pushes = 0;
  for (auto _ : state) {
    PushLuaObject(L, game);
    lua_pop(L, 1);
    ++pushes;
  }
  lua_setallocf(L, g_realAlloc, g_realUd);
  state.counters["allocations_per_push"] = static_cast<double>(g_allocations) / static_cast<double>(pushes);
}
BENCHMARK(BM_RepeatedPushAllocates);

void BM_LinkListNameByIndexAgainstScan(benchmark::State& state) {
  SetLogLevel(0);
  TLuaSession session;
  TKestralune& db = session.Db();
  TKesObjRef sand;
  db.FindObjectByName(schema::table::Points, u"Sand", sand);
  TKesObjRefList list;
  for (int i = 0; i < 1000; ++i) {
    TKesObjRef p = db.CreateObject(schema::table::Points, db.GetGameObject(), -1, false);
    p.SetName(TString::ConstructFromUtf8("P" + std::to_string(i)));
    list.PushBack(p, false);
  }
  sand.SetLinks(schema::id::PointRelations, list, false);
  lua_State* L = session.L();
  // `indexed` is the cached table; `scanned` one whose index was dropped.
  session.Eval("scanned = Points.Sand.Relations");
  DropCachedLinkTables(sand.GetId(), schema::id::PointRelations);
  session.Eval("indexed = Points.Sand.Relations");
  const int loops = 2000;
  const std::string n = std::to_string(loops);
  double indexed = 0, scanned = 0;
  for (auto _ : state) {
    indexed += TimeChunk(L, "local t = indexed for i = 1, " + n + " do local v = t.P999 end");
    scanned += TimeChunk(L, "local t = scanned for i = 1, " + n + " do local v = t.P999 end");
  }
  state.counters["us_indexed"] = indexed * 1e6 / (loops * state.iterations());
  state.counters["us_scanned"] = scanned * 1e6 / (loops * state.iterations());
  state.counters["speedup"] = scanned / indexed;
}
BENCHMARK(BM_LinkListNameByIndexAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace bench_object_binding
