// The script editor's field look-ups, as the player offers them: the four
// names, each answering with no values whatever it is given.
#include <gtest/gtest.h>

#include <string>

#include "lua/host/editor_fields.h"
#include "lua/support/lua_session.h"

namespace {

TEST(EditorFields, TheFourLookUpsReturnNothing) {
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  lua_State* L = session.L();
  lua_newtable(L);
  luaL_setfuncs(L, kEditorFieldFunctions, 0);
  lua_setglobal(L, "editor");
  EXPECT_EQ(session.Expr("(function() local n = 0 for _ in pairs(editor) do n = n + 1 end return n end)()"), "4");
  for (const char* name : {"FieldByName", "FieldsForId", "FieldForId", "FieldsOfKesObj"}) {
    EXPECT_EQ(session.Expr(std::string("select('#', editor.") + name + "('SceneName', 364, game))"), "0") << name;
  }
}

}  // namespace
