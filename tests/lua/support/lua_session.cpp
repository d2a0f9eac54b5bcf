/*
 * Runs Lua snippets against a game database the session owns. The constructor loads the database
 * before starting the Lua state on it, and the destructor body closes the state before the
 * database member is freed. Eval reports failures as text.
 */
#include "lua/support/lua_session.h"

#include "foundation/text/tstring.h"
#include "lua/host/lua_host.h"
#include "objectmodel/project_reader.h"
#include "support/test_paths.h"

namespace luatest {

TLuaSession::TLuaSession(TSessionData data) : db_(std::make_unique<TKestraluneGame>()) {
  if (data == TSessionData::kFixture) {
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    db_->Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
  }
  InitLuaState(db_.get(), TString(u"/tmp/app"), TString(u"/tmp/res"));
}

TLuaSession::~TLuaSession() { CloseLuaState(); }

lua_State* TLuaSession::L() const { return GetLuaState(); }

std::string TLuaSession::Eval(const std::string& code) {
  lua_State* L = GetLuaState();
  const int top = lua_gettop(L);
  std::string out;
  // Mode "t" takes source text only. A failed load skips the call, and either failure leaves its
  // error value on top.
  if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    const char* text = lua_tostring(L, -1);
    out = std::string("error: ") + (text ? text : "(non-string)");
  } else {
    out = luaL_tolstring(L, -1, nullptr);
  }
  lua_settop(L, top);
  return out;
}

}  // namespace luatest
