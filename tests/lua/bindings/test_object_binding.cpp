// Game objects in Lua on the fixture game: field access of every kind by
// full, short and K name, the one userdata per object, unknown names,
// setValue's errors, the link-list cache and its invalidation, the table
// proxies, and the state closed before or after the database.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/script_hooks.h"
#include "objectmodel/table.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/test_paths.h"

namespace {

using luatest::TLuaSession;

// Turns a Lua value into text that can be compared exactly. Numbers carry their subtype, so 2 and
// 2.0 stay apart, and tables are walked recursively. The keys are sorted by their text because
// pairs promises no order; {y=2, x=1} gives "{x=integer 1,y=integer 2}". It has to be a global
// function since later chunks call it by name, and a table that contained itself would recurse
// without end.
const char kDescribe[] =
    "function describe(v) "
    "  if type(v) == 'number' then return math.type(v) .. ' ' .. tostring(v) end "
    "  if type(v) ~= 'table' then return type(v) .. ' ' .. tostring(v) end "
    "  local keys = {} for k in pairs(v) do keys[#keys + 1] = k end "
    "  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end) "
    "  local parts = {} for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. describe(v[k]) end "
    "  return '{' .. table.concat(parts, ',') .. '}' end";

// GoogleTest builds a new fixture object for each test, so every test starts with its own session,
// and edits made to game objects in one do not reach the next. SetUp has to define describe again
// for that reason.
class ObjectBinding : public ::testing::Test {
 protected:
  void SetUp() override { session_.Eval(kDescribe); }
  // The expression is pasted into a Lua call as source text, so it must be a single valid Lua
  // expression such as "Objects.Door.Polygon".
  std::string Describe(const std::string& expression) { return session_.Expr("describe(" + expression + ")"); }
  TLuaSession session_;
};

// Works through a table of fields: read by three spellings, compare, assign, read back. The rows
// share one session and run in order, so a value assigned by one row is still there for the later
// ones; a new row on an object used above must allow for that.
TEST_F(ObjectBinding, EveryKindByFullShortAndKName) {
  struct Case {
    const char* object;
    const char* full;
    const char* shortName;
    // Null when the starting value is not pinned down; the field must still read as something
    // other than nil.
    const char* before;
    const char* assigned;  // null: the kind cannot be set from Lua
    // The text read back after the assignment, which shows the conversion made on the way in.
    // Integer fields drop the fraction towards zero (2.7 gives 2, -2.7 gives -2), a doubled slash
    // in a path becomes one, a sprite without pause and position reads back -1 and (0,0), and a
    // link given as the string '(10,0)' resolves to object 0 of table 10. Null whenever assigned
    // is null.
    const char* after;
  } cases[] = {
      {"Objects.Key", "ObjectIsItem", "IsItem", "boolean true", "false", "boolean false"},
      {"Objects.Door", "ObjectScrollFactorX", "ScrollFactorX", "integer 100", "2.7", "integer 2"},
      {"Objects.Door", "ObjectScrollFactorY", "ScrollFactorY", "integer 100", "-2.7", "integer -2"},
      {"game", "GameDescription", "Description", "string A tiny game: find the key, open the lighthouse door.",
       "'new text'", "string new text"},
      {"game", "GameIntro", "Intro", "string videos/intro.ogv", "'videos//b/c.ogv'", "string videos/b/c.ogv"},
      {"Characters.Keeper", "CharacterSize", "Size", nullptr, "0.25", "float 0.25"},
      {"Scenes.Shore", "SceneSavegameAreas", "SavegameAreas",
       "{1={height=integer 120,width=integer 160,x=integer 10,y=integer 10}}", "{{x=1,y=2,width=3,height=4}}",
       "{1={height=integer 4,width=integer 3,x=integer 1,y=integer 2}}"},
      {"Animations[1]", "AnimationSprites", "Sprites", nullptr, "{{path='a/b.png', transparency=1, transpcolor=7}}",
       "{1={path=string a/b.png,pause=integer -1,position={x=integer 0,y=integer 0},transparency=integer 1,transpcolor="
       "integer 7}}"},
      {"Objects.Door", "ObjectPolygon", "Polygon", nullptr, "{{x=1,y=2}}", "{1={x=integer 1,y=integer 2}}"},
      {"Animations[1]", "AnimationPauses", "Pauses", nullptr, nullptr, nullptr},
      {"Outfits.Coat", "OutfitModelFiles", "ModelFiles", nullptr, nullptr, nullptr},
      {"Animations[1]", "AnimationWalkSteps", "WalkSteps", nullptr, nullptr, nullptr},
      {"game", "GameWindowResolution", "WindowResolution", "{x=integer 640,y=integer 480}", "{x=800,y=600.5}",
       "{x=integer 800,y=integer 600}"},
      {"Scenes.Shore", "SceneScrollableArea", "ScrollableArea", nullptr, "{x=1,y=2,width=3,height=4}",
       "{height=integer 4,width=integer 3,x=integer 1,y=integer 2}"},
      {"Characters.Keeper", "CharacterDialogActiveScrollUp", "DialogActiveScrollUp", nullptr,
       "createSprite('ui//up.png')", "userdata Sprite: path ui/up.png, width 0, height 0, pos (0,0)"},
      {"game", "GameFirstScene", "FirstScene", "userdata Shore (4,0)", "Objects.Door", "userdata Door (6,0)"},
      {"Objects.Door", "ObjectCondition", "Condition", "userdata DoorOpen (10,1)", "'(10,0)'",
       "userdata HasKey (10,0)"},
      {"Points.Sand", "PointRelations", "Relations", "{1=userdata Steps (5,1)}", "{Points.Steps, '(5,0)'}",
       "{1=userdata Steps (5,1),2=userdata Sand (5,0)}"},
      {"Texts[1]", "TextTextLanguages", "TextLanguages", nullptr, "{{text='a', sound='s', language=1}}",
       "{1={language=integer 1,sound=string s,text=string a}}"},
      {"Conditions.HasKey", "ConditionConditionsNegate", "ConditionsNegate", nullptr, "{true, false}",
       "{1=boolean true,2=boolean false}"},
  };
  for (const Case& c : cases) {
    const std::string object = c.object;
    // Taken before the assignment below, so it holds the value that the before column describes.
    const std::string viaFull = Describe(object + "." + c.full);
    EXPECT_EQ(Describe(object + "." + c.shortName), viaFull) << c.full;
    EXPECT_EQ(Describe(object + ".K" + c.full), viaFull) << c.full;
    // describe gives "nil nil" for nil. Without this check a field unknown under all three
    // spellings would pass the two comparisons above, nil being equal to nil.
    EXPECT_NE(viaFull, "nil nil") << c.full;
    if (c.before) {
      EXPECT_EQ(viaFull, c.before) << c.full;
    }
    if (c.assigned) {
      // An assignment returns nothing, which Eval reports as "nil"; a raised error would come back
      // as its message instead. Writing by the full name and reading by the short one also shows
      // that both reach the same stored value.
      EXPECT_EQ(session_.Eval(object + "." + c.full + " = " + c.assigned), "nil") << c.full;
      EXPECT_EQ(Describe(object + "." + c.shortName), c.after) << c.full;
    } else {
      // For these kinds the write must raise an error rather than be dropped silently. Only the
      // end of the message is looked for, as the rest names the object and so differs from row to
      // row.
      EXPECT_NE(session_.Eval(object + "." + c.full + " = {1}").find("failed\n"), std::string::npos) << c.full;
    }
  }
  // A scene's name is its link to a text: all three names reach it.
  EXPECT_EQ(session_.Expr("rawequal(Scenes.Shore.KSceneName, Scenes.Shore.SceneName) and "
                          "rawequal(Scenes.Shore.Name, Scenes.Shore.SceneName)"),
            "true");
  // The pieces run together without separators: name "Shore", id 0, tableId 4, then the parent
  // field of Door, which is the id of the scene's object list. The first three make up "Shore04".
  EXPECT_EQ(session_.Expr("Scenes.Shore.name .. Scenes.Shore.id .. Scenes.Shore.tableId .. Objects.Door.parentField"),
            "Shore04" + std::to_string(schema::id::SceneObjects));
  EXPECT_EQ(session_.Expr("tostring(Objects.Door.parent)"), "Shore (4,0)");
}

// rawequal skips the __eq metamethod, so these rows prove that the very same userdata comes back,
// where == could be satisfied by two userdata for one object. The rows that go through the
// metatable's __call check that the object it makes acts as an empty one, with id -1.
TEST_F(ObjectBinding, OneUserdataPerObject) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"rawequal(Scenes.Shore, Scenes[1])", "true"},
      {"rawequal(game.GameFirstScene, Scenes.Shore)", "true"},
      {"rawequal(game:getLink(KGameLoading), game.Loading)", "true"},
      {"rawequal(Scenes.Nobody, emptyObject)", "true"},
      {"emptyObject.empty and emptyObject.id == -1 and emptyObject.tableId == -1", "true"},
      {"type(emptyObject.getInt)", "function"},
      {"select(2, pcall(function() return emptyObject.name end))", "error: object is empty"},
      {"tostring(emptyObject)", "---Empty---"},
      {"tostring(Objects.Key)", "Key (6,1)"},
      {"Objects.Key == Objects.Key and Objects.Key ~= Objects.Door", "true"},
      {"type(getmetatable(game))", "table"},
      {"getmetatable(game).__call().empty", "true"},
      {"tostring(getmetatable(game).__call())", "---Empty---"},
      {"math.type(getmetatable(game).__call():getInt(KGameFadeDelay))", "integer"},
      {"getmetatable(game).__call().id", "-1"},
      {"rawequal(getmetatable(getmetatable(game)).new, getmetatable(getmetatable(game)))", "true"},
      {"game[1]", "nil"},
      {"select(2, pcall(game.getInt, 5))",
       "error: bad argument #1 to '?' (Kestralune.TKestraluneObject expected, got number)"},
  };
  for (const Case& c : cases) {
    std::string got = session_.Expr(c.expression);
    // The pcall row hands back the bad argument message as an ordinary value without the "error: "
    // prefix, so the prefix is added here to match the table. The empty-object row needs no such
    // help, since its message already carries the prefix.
    if (std::string(c.expected).rfind("error: bad argument", 0) == 0) got = "error: " + got;
    EXPECT_EQ(got, c.expected) << c.expression;
  }
  // Pushing the same object twice from C++ gives the same userdata.
  lua_State* L = session_.L();
  // One push starts from the object pointer and the other from a reference to it; both must find
  // the same userdata.
  PushLuaObject(L, session_.Db().GameObject());
  PushObjectRef(L, session_.Db().GetGameObject());
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // A null pointer is pushed as the shared emptyObject, not as nil, so scripts can test its empty
  // field without a nil check.
  PushLuaObject(L, nullptr);
  lua_getglobal(L, "emptyObject");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // lua_rawequal leaves its operands in place, so four values are still on the stack and are
  // cleared here.
  lua_settop(L, 0);
}

TEST_F(ObjectBinding, UnknownFieldsLogAndGoOn) {
  TLogCapture log(kLogError);
  EXPECT_EQ(session_.Expr("Scenes.Shore.Nonsense"), "nil");
  EXPECT_EQ(log.Count("Unknown data-field \"Nonsense\" for object (4,0) Shore."), 1);
  // The unknown write must not raise, or the return after it in the same chunk would not run and
  // the result would be an error text instead of the volume.
  EXPECT_EQ(session_.Eval("Scenes.Shore.Nonsense = 5 return Scenes.Shore.SceneMusicVolume"), "0");
  // The capture spans the whole test, so this counts the earlier read as well as this write.
  EXPECT_EQ(log.Count("Unknown data-field \"Nonsense\""), 2);
  EXPECT_EQ(log.lines.size(), 2u);
  // A key that is no string reads nothing and writes nothing.
  EXPECT_EQ(session_.Eval("Scenes.Shore[true] = 1 return Scenes.Shore[3]"), "nil");
  // Still two lines: a boolean or number key on an object is ignored without being logged.
  EXPECT_EQ(log.lines.size(), 2u);
}

// Covers what setValue refuses and what it converts. A polygon point lacking y, an unresolved
// reference string or a field of another table raises the general error, while an error thrown by
// a metamethod during the conversion comes through with its own text. For a boolean field nil and
// a function count as false but 0 as true. For an integer field 1e300 is held at 2147483647 and
// NaN becomes 0.
TEST_F(ObjectBinding, SetValueErrors) {
  struct Case {
    const char* code;
    // Either the error text or the value returned by the chunk, as Eval reports both through the
    // same string.
    const char* expected;
  } cases[] = {
      {"Objects.Door:setValue('x', 1)",
       "error: test:1: call to setValue on object Door (eObjects,0) failed, first argument is not a number.\n"},
      {"Objects.Door:setValue(KObjectIsItem, 'yes')",
       "error: test:1: call to setValue on object Door (eObjects,0) failed\n"},
      {"Objects.Door:setValue(KGameFadeDelay, 1)",
       "error: test:1: call to setValue on object Door (eObjects,0) failed\n"},
      {"Objects.Door:setValue(KObjectScrollFactorX, {})",
       "error: test:1: call to setValue on object Door (eObjects,0) failed\n"},
      {"Objects.Door:setValue(KObjectCondition, 'Conditions[Nope]')",
       "error: test:1: call to setValue on object Door (eObjects,0) failed\n"},
      {"Objects.Door:setValue(KObjectPolygon, {{x=1}})",
       "error: test:1: call to setValue on object Door (eObjects,0) failed\n"},
      {"Objects.Door:setValue(KObjectPolygon, {{x=1,y=1}, setmetatable({}, {__index = function() error('deep') end})})",
       "error: test:1: deep"},
      {"game:setValue(KGameSceneLinks, {Scenes.Shore, 7})",
       "error: test:1: call to setValue on object  (eGame,1) failed\n"},
      {"Objects.Door:setValue(KObjectIsItem, nil) return Objects.Door.IsItem", "false"},
      {"Objects.Door:setValue(KObjectIsItem, print) return Objects.Door.IsItem", "false"},
      {"Objects.Door:setValue(KObjectIsItem, 0) return Objects.Door.IsItem", "true"},
      {"Objects.Door:setValue(KObjectScrollFactorX, 1e300) return Objects.Door.ScrollFactorX", "2147483647"},
      {"Objects.Door:setValue(KObjectScrollFactorX, 0/0) return Objects.Door.ScrollFactorX", "0"},
      {"Objects.Door:setValue(KObjectCondition, emptyObject) return tostring(Objects.Door.Condition)", "---Empty---"},
      {"Objects.Door.Condition = getmetatable(game).__call() return tostring(Objects.Door.Condition)", "---Empty---"},
  };
  for (const Case& c : cases) {
    TLogCapture quiet;
    EXPECT_EQ(session_.Eval(c.code), c.expected) << c.code;
  }
}

// Follows one cached table per object and field through four ways of dropping it: setValue, a link
// removed from C++, deletion of the owner, and the call that drops everything. The cache counts
// depend on the steps before them, so a list read added in the middle shifts the later numbers.
TEST_F(ObjectBinding, LinkTablesAreCachedUntilTheFieldChanges) {
  TKestralune& db = session_.Db();
  const int32_t relations = schema::id::PointRelations;
  TKesObjRef sand, steps;
  ASSERT_TRUE(db.FindObjectByName(schema::table::Points, u"Sand", sand));
  ASSERT_TRUE(db.FindObjectByName(schema::table::Points, u"Steps", steps));
  // Two more points, both named Twin, in Sand's relations after Steps.
  TKesObjRef a = db.CreateObject(schema::table::Points, db.GetGameObject(), -1, false);
  TKesObjRef b = db.CreateObject(schema::table::Points, db.GetGameObject(), -1, false);
  // The shared name is deliberate: a lookup by name then has two candidates, and the test can tell
  // which one wins.
  a.SetName(u"Twin");
  b.SetName(u"Twin");
  TKesObjRefList list;
  list.PushBack(steps, false);
  list.PushBack(a, false);
  list.PushBack(b, false);
  ASSERT_TRUE(sand.SetLinks(relations, list, false));
  // The database hands out the ids, so they are read back here instead of being written into the
  // expectations.
  const std::string aId = std::to_string(a.GetId().GetObjectId());
  const std::string bId = std::to_string(b.GetId().GetObjectId());
  // Kept in globals so that later chunks can compare the old table with newer ones.
  session_.Eval("sand = Points.Sand first = sand:getLinks(KPointRelations)");
  EXPECT_EQ(session_.Expr("rawequal(first, sand:getLinks(KPointRelations)) and rawequal(first, sand.Relations)"),
            "true");
  // Of the two entries called Twin the earlier in the list answers, so a's id is expected although
  // b follows it.
  EXPECT_EQ(session_.Expr("#first .. ' ' .. first.Twin.id .. ' ' .. tostring(first.Steps)"),
            "3 " + aId + " Steps (5,1)");
  EXPECT_EQ(session_.Expr("first[7]"), "nil");
  EXPECT_EQ(session_.Expr("first.Nobody"), "nil");
  // Reading through getLinks and through the Relations field shares one entry, and failed lookups
  // add none.
  EXPECT_EQ(CachedLinkTableCount(), 1u);
  // A script edit must not make a name answer with another object.
  EXPECT_EQ(session_.Expr("(function() local t = sand:getLinks(KPointRelations) local s = table.remove(t, 1) "
                          "local r = tostring(t.Steps) table.insert(t, 1, s) return r end)()"),
            "nil");
  // setValue of the field: a new table; the old one still finds names by scanning.
  session_.Eval("sand.Relations = {Points.Steps, '(5," + bId + ")'}");
  EXPECT_EQ(session_.Expr("rawequal(first, sand.Relations)"), "false");
  // The new list is Steps and b, so its Twin is b, while the old table still holds a and answers
  // with that.
  EXPECT_EQ(session_.Expr("#sand.Relations .. ' ' .. sand.Relations.Twin.id .. ' ' .. first.Twin.id"),
            "2 " + bId + " " + aId);
  // An edit in place (the object model removing one link) drops the table too.
  session_.Eval("second = sand.Relations");
  // This change does not pass through Lua at all, so the cache has to be told by the object model
  // itself.
  sand->RemoveLinkTo(relations, b.GetId(), false);
  EXPECT_EQ(session_.Expr("tostring(rawequal(second, sand.Relations)) .. ' ' .. #sand.Relations"), "false 1");
  // The old table was dropped, but reading the field in the line above built a new one, hence one
  // again and not zero.
  EXPECT_EQ(CachedLinkTableCount(), 1u);
  // Deleting an object drops its tables.
  session_.Eval("local t = Points[3].Relations");
  // Points[3] is a, as Lua indices start at one and Sand and Steps come first. The two tables are
  // now those of Sand and a.
  EXPECT_EQ(CachedLinkTableCount(), 2u);
  a.DeleteObject();
  // Only a's own table goes. Sand's list had already lost a when Relations was reassigned, so its
  // table stays.
  EXPECT_EQ(CachedLinkTableCount(), 1u);
  // The all-ones identity drops every table.
  session_.Eval("local t = Objects.Door.ObjectActions");
  EXPECT_EQ(CachedLinkTableCount(), 2u);
  DropCachedLinkTables(TObjectId(), -1);
  EXPECT_EQ(CachedLinkTableCount(), 0u);
  // second still lists Steps and b, although b has since been unlinked from Sand: dropping a table
  // from the cache does not alter what a script already holds.
  EXPECT_EQ(session_.Expr("#second .. ' ' .. second.Twin.id"), "2 " + bId);  // a dropped table stays a valid list
}

// Numeric indices run from one, so 0, -1 and anything past the end give nil and a log line. An
// unknown name is treated differently: it gives emptyObject and logs nothing.
TEST_F(ObjectBinding, GlobalProxies) {
  struct Case {
    const char* expression;
    const char* expected;
    // How many out-of-bounds messages the expression must log; zero also proves that a row stays
    // quiet.
    int lines;
  } cases[] = {
      {"Scenes[0]", "nil", 1},
      {"Scenes[2]", "nil", 1},
      {"Scenes[-1]", "nil", 1},
      {"Scenes[1].name", "Shore", 0},
      {"Objects[2].name", "Key", 0},
      {"Objects.__len", "2", 0},
      {"rawequal(Objects.Nope, emptyObject)", "true", 0},
      {"Objects[true]", "nil", 0},
      {"rawget(Objects, 'tableId')", "6", 0},
      {"type(getmetatable(Scenes))", "table", 0},
      {"getmetatable(Scenes).__call().tableId", "nil", 0},
  };
  for (const Case& c : cases) {
    // Made anew for each row so that messages from earlier rows are not counted.
    TLogCapture log(kLogError);
    EXPECT_EQ(session_.Expr(c.expression), c.expected) << c.expression;
    EXPECT_EQ(log.Count("Index out of bounds"), c.lines) << c.expression;
  }
}

// Uses no fixture because the test itself must decide when the state and the database are
// destroyed, in both orders.
TEST(ObjectBindingLifetime, StateClosedBeforeOrAfterTheDatabase) {
  for (bool databaseFirst : {false, true}) {
    auto db = std::make_unique<TKestraluneGame>();
    ASSERT_TRUE(db->Load(TString::ConstructFromUtf8(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"), TString(),
                         false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
    InitLuaState(db.get(), TString(), TString());
    // The global keeps objects, link tables, a sprite and emptyObject reachable, so they are still
    // alive when the state is closed instead of being collected earlier.
    ASSERT_TRUE(
        RunLuaScript("keep = {Scenes.Shore, game.SceneLinks, Objects.Door.ObjectActions, "
                     "createSprite('a.png'), emptyObject}",
                     ""));
    if (databaseFirst) {
      // Here the Lua values outlive the objects they stand for. Nothing is asserted afterwards;
      // the check is that closing the state runs to its end.
      db.reset();
      CloseLuaState();
    } else {
      CloseLuaState();
      // Closing the state must clear the script reference kept in the game object, since the
      // database lives on and a reference into the closed state would mean nothing to the next
      // one.
      EXPECT_EQ(db->GameObject()->GetScriptRef(), 0);
      EXPECT_EQ(CachedLinkTableCount(), 0u);
      // A second state on the same database starts afresh.
      InitLuaState(db.get(), TString(), TString());
      // A failed assert would make the script fail and RunLuaScript return false, so this shows
      // that the names resolve again in the second state.
      EXPECT_TRUE(RunLuaScript("assert(Scenes.Shore.name == 'Shore')", ""));
      CloseLuaState();
      db.reset();
    }
  }
}

}  // namespace
