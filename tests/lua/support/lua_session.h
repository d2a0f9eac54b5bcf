#pragma once
// A Lua host started on the game fixture (tests/data/game_fixture.xml) or on
// an empty game database, closed again when the session ends, with helpers
// that run a snippet and give back what it returned or raised.
#include <memory>
#include <string>

#include "lua/host/lua_api.h"
#include "schema/game_database.h"

namespace luatest {

enum class TSessionData { kFixture, kEmptyGame };

class TLuaSession {
 public:
  explicit TLuaSession(TSessionData data = TSessionData::kFixture);
  ~TLuaSession();
  TLuaSession(const TLuaSession&) = delete;
  TLuaSession& operator=(const TLuaSession&) = delete;

  TKestraluneGame& Db() { return *db_; }
  lua_State* L() const;

  // Runs `code` as a chunk; the tostring of its first result, or "error: "
  // and the error text. The stack is left as it was.
  std::string Eval(const std::string& code);
  // Eval of "return " + expression.
  std::string Expr(const std::string& expression) { return Eval("return " + expression); }

 private:
  std::unique_ptr<TKestraluneGame> db_;
};

}  // namespace luatest
