// Editor payloads (outside input) through the debugger's handlers: the
// first byte picks "LSET", "LDEL", "CONS", "LVAL" or "LSRC", the rest is the
// payload. The breakpoint index must stay in step with the list, and LVAL
// must leave the stack as it found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devtools/link/lua_debugger.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "schema/game_database.h"

namespace {

lua_State* bare = nullptr;

// Expressions run on a state without libraries, stopped after a bounded
// number of instructions.
void Budget(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget spent"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Bad references are logged by the resolver; a line per input only slows the run.
  SetLogLevel(-1);
  static TKestraluneGame database;
  InitLuaState(&database, TString(u"/tmp/app"), TString(u"/tmp/res"));
  bare = luaL_newstate();
  lua_sethook(bare, Budget, LUA_MASKCOUNT, 100000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (bare == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  static const uint32_t ids[] = {MakeMessageId("LSET"), MakeMessageId("LDEL"), MakeMessageId("CONS"),
                                 MakeMessageId("LVAL"), MakeMessageId("LSRC")};
  const uint32_t id = ids[data[0] % 5];
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int top = lua_gettop(bare);
  if (id == MakeMessageId("CONS")) {
    HandlePolledMessage(id, payload);
  } else {
    HandleStoppedMessage(bare, id, payload);
  }
  if (lua_gettop(bare) != top) std::abort();
  const std::vector<TBreakpoint>& list = GetBreakpoints();
  for (size_t p = 0; p < list.size(); ++p) {
    bool indexed = false;
    for (int32_t q : BreakpointPositionsOfLine(list[p].line)) indexed = indexed || size_t(q) == p;
    if (!indexed) std::abort();
  }
  if (list.size() > 256) ResetLuaDebugger();
  return 0;
}
