// Script globals in savegames: a round trip through the savegame writer and
// the game's savegame load, and savegames damaged on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lua/bindings/lua_variables.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "objectmodel/xml_writer.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using luatest::TLuaSession;

TKesObjRef Record(TKestralune& db, const char* name) {
  TKesObjRef found;
  db.FindObjectByName(34, TString::ConstructFromUtf8(name), found);
  return found;
}

// Saves the globals into a savegame file, then loads it into a fresh game
// and state and restores them there; the new session is returned.
class LuaVariables : public ::testing::Test {
 protected:
  void SetUp() override { SetScriptKeyFile(tree_.Wide("script_key")); }
  void TearDown() override { SetScriptKeyFile(TString()); }

  std::string SaveToFile(TLuaSession& session) {
    SaveLuaVariables(&session.Db());
    TXMLStringWriter writer;
    EXPECT_TRUE(session.Db().WriteSavegame(writer));
    const std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer().GetData()),
                            static_cast<size_t>(writer.GetBuffer().GetLength()));
    tree_.WriteFile("save.xml", bytes);
    return bytes;
  }

  // A new game on the empty database, with the savegame loaded and restored.
  std::unique_ptr<TLuaSession> Restore(const std::string& bytes) {
    tree_.WriteFile("load.xml", bytes);
    CloseLuaState();
    auto session = std::make_unique<TLuaSession>(luatest::TSessionData::kEmptyGame);
    EXPECT_TRUE(session->Db().LoadSavegame(tree_.Wide("load.xml"), TString()));
    RestoreLuaVariables(&session->Db());
    return session;
  }

  TempTree tree_;
};

TEST_F(LuaVariables, RoundTripThroughASavegame) {
  std::string bytes;
  {
    TLuaSession session(luatest::TSessionData::kEmptyGame);
    session.Eval(
        "count = 5 ratio = 5.0 big = 2^53 name = 'Kestrel' flag = true "
        "t = {[2] = 'two', [2.7] = 'two point seven', inner = {deeper = {1, 2, 3}}} "
        "tools = {_savefunctions_ = true, add = function(a, b) return a + b end, native = print} "
        "dropped = {add = function() end} "
        "scratch = {_temporary_ = true, x = 1} "
        "function globalFunction() end "
        "who = game "
        "weird = {[1/0] = 'inf', nan = 0/0, neg = -1/0} "
        "deep = {} local d = deep for i = 1, 12 do d.next = {level = i} d = d.next end");
    TLogCapture log;
    bytes = SaveToFile(session);
    EXPECT_EQ(log.Count("unable to dump given function"), 1);  // print, a C function
    EXPECT_EQ(log.Count("The whole lua table 'deep' was not saved"), 1);
  }
  TLogCapture restoreLog;
  auto restored = Restore(bytes);
  // The save cut the chain and said so; its emptied table is no news.
  EXPECT_EQ(restoreLog.Count("nested levels"), 0);
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"math.type(count) .. ' ' .. count", "integer 5"},
      {"math.type(ratio) .. ' ' .. ratio", "float 5.0"},
      {"math.type(big) .. ' ' .. big", "float 9.007199254741e+15"},
      {"name .. ' ' .. tostring(flag)", "Kestrel true"},
      {"t[2] .. ' / ' .. t[2.7]", "two / two point seven"},
      {"#t.inner.deeper .. ' ' .. t.inner.deeper[3]", "3 3"},
      {"tools.add(2, 3)", "5"},
      // A C function comes back as one that does nothing.
      {"type(tools.native) .. ' ' .. select('#', tools.native('x'))", "function 0"},
      {"type(dropped)", "table"},
      {"tostring(dropped.add)", "nil"},
      {"tostring(scratch)", "nil"},
      {"tostring(globalFunction)", "nil"},
      {"tostring(who)", " (-1,1)"},
      {"weird[1/0] .. ' ' .. tostring(weird.nan ~= weird.nan) .. ' ' .. weird.neg", "inf true -inf"},
      {"deep.next.next.next.next.next.next.next.next.level", "8"},
      {"tostring(deep.next.next.next.next.next.next.next.next.next.level)", "nil"},
      {"type(print) .. ' ' .. type(Scenes)", "function table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restored->Expr(c.expression), c.expected) << c.expression;
  }
}

// A table's records are ordered 0, 1, 2 ... in the order the table was
// walked, at every level, as each new child goes after the last one linked.
TEST_F(LuaVariables, RecordsAreOrderedAfterTheirSiblings) {
  TLuaSession session(luatest::TSessionData::kEmptyGame);
  session.Eval("t = {inner = {}} for i = 1, 40 do t[i] = i t['k' .. i] = 'v' end for i = 1, 30 do t.inner[i] = i end");
  SaveLuaVariables(&session.Db());
  const TKesObjRef t = Record(session.Db(), "t");
  ASSERT_FALSE(t.IsEmpty());
  TKesObjRefList items, inner;
  ASSERT_TRUE(t.Get()->GetLinks(698, items, false));
  ASSERT_EQ(items.size(), 81u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].Get()->GetOrder(), int32_t(i));
    if (items[i].GetName() == TCompactString("inner")) {
      ASSERT_TRUE(items[i].Get()->GetLinks(698, inner, false));
    }
  }
  ASSERT_EQ(inner.size(), 30u);
  for (size_t i = 0; i < inner.size(); ++i) EXPECT_EQ(inner[i].Get()->GetOrder(), int32_t(i));
}

TEST_F(LuaVariables, RestoreMergesAndKeepsCurrentValues) {
  std::string bytes;
  {
    TLuaSession session(luatest::TSessionData::kEmptyGame);
    session.Eval("settings = {volume = 3} score = {1} tools = {_savefunctions_ = true, f = function() return 1 end}");
    bytes = SaveToFile(session);
  }
  tree_.WriteFile("load.xml", bytes);
  CloseLuaState();
  TLuaSession session(luatest::TSessionData::kEmptyGame);
  ASSERT_TRUE(session.Db().LoadSavegame(tree_.Wide("load.xml"), TString()));
  session.Eval("settings = {language = 'en'} score = 10");
  RestoreLuaVariables(&session.Db());
  EXPECT_EQ(session.Expr("settings.language .. ' ' .. settings.volume"), "en 3");
  EXPECT_EQ(session.Expr("score"), "10");
  EXPECT_EQ(session.Expr("tools.f()"), "1");
  EXPECT_EQ(lua_gettop(session.L()), 0);
}

// The records a savegame brought, damaged after the load and before the
// restore: the rest restores, each fault is logged, nothing crashes.
TEST_F(LuaVariables, DamagedRecords) {
  std::string bytes;
  {
    TLuaSession session(luatest::TSessionData::kEmptyGame);
    session.Eval("keep = 'kept' tools = {_savefunctions_ = true, f = function() return 7 end} loop = {a = 1}");
    bytes = SaveToFile(session);
  }
  using TDamage = void (*)(TKestralune & db);
  struct Case {
    const char* what;
    TDamage damage;
    const char* keep;
    const char* f;
  } cases[] = {
      {"none", [](TKestralune&) {}, "kept", "7"},
      {"wrong tag",
       [](TKestralune& db) {
         TKesObjRef f = Record(db, "f");
         TString text = f.GetStr(696);
         text.back() = text.back() == u'a' ? u'b' : u'a';
         f.SetStr(696, text, kSetSilent);
       },
       "kept", "nil"},
      {"untagged",
       [](TKestralune& db) {
         TKesObjRef f = Record(db, "f");
         const TString text = f.GetStr(696);
         f.SetStr(696, text.substr(0, text.find(u'.')), kSetSilent);
       },
       "kept", "nil"},
      {"bad base64", [](TKestralune& db) { Record(db, "f").SetStr(696, u"!!!!.0123", kSetSilent); }, "kept", "nil"},
      {"unknown type", [](TKestralune& db) { Record(db, "keep").SetInt(695, 9, kSetSilent); }, "nil", "7"},
      {"unknown key type", [](TKestralune& db) { Record(db, "keep").SetInt(694, 0, kSetSilent); }, "nil", "7"},
      {"NaN key",
       [](TKestralune& db) {
         TKesObjRef keep = Record(db, "keep");
         keep.SetInt(694, 3, kSetSilent);
         keep.SetName(u"nan");
       },
       "nil", "7"},
      {"cyclic items",
       [](TKestralune& db) {
         TKesObjRef loop = Record(db, "loop");
         TKesObjRefList self;
         self.PushBack(loop, false);
         loop.SetLinks(698, self, false);
       },
       "kept", "7"},
  };
  for (const Case& c : cases) {
    tree_.WriteFile("load.xml", bytes);
    CloseLuaState();
    TLuaSession session(luatest::TSessionData::kEmptyGame);
    ASSERT_TRUE(session.Db().LoadSavegame(tree_.Wide("load.xml"), TString()));
    c.damage(session.Db());
    TLogCapture log;
    RestoreLuaVariables(&session.Db());
    EXPECT_EQ(session.Expr("tostring(keep)"), c.keep) << c.what;
    EXPECT_EQ(session.Expr("tools.f and tostring(tools.f()) or 'nil'"), c.f) << c.what;
    EXPECT_EQ(log.Has("is not restored"), std::string(c.f) == "nil") << c.what;
    // The cycle is cut at the depth limit, named by its global.
    EXPECT_EQ(log.Count("The whole lua table 'loop' was not saved because there are more than 10 nested levels."),
              std::string(c.what) == "cyclic items" ? 1 : 0)
        << c.what;
    EXPECT_EQ(lua_gettop(session.L()), 0) << c.what;
  }
  // A key replaced since the save: the function is refused too.
  tree_.WriteFile("script_key", std::string(32, 'k'));
  auto restored = Restore(bytes);
  EXPECT_EQ(restored->Expr("tostring(tools.f)"), "nil");
  EXPECT_EQ(restored->Expr("keep"), "kept");
}

}  // namespace
