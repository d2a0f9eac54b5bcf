// The object methods on the fixture game: identity and paths, names, texts
// of linked text objects, create, duplicate and remove of run-time objects,
// info, the curve and tween methods without their effects, and debug.
#include <gtest/gtest.h>

#include <string>

#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace {

using luatest::TLuaSession;

// Runs short Lua snippets in a TLuaSession and compares the text each one returns with an expected
// string. A table of snippets shares one session, so globals and changes made by a row stay
// visible to the rows after it, and their order matters. Where Lua can't set or show a fact, a
// test reaches the same database through session.Db(). Errors are read as text, by letting pcall
// catch them and select(2, ...) pick the message. The guard here puts the shared host hooks back
// to their defaults when a test's scope ends.
struct THooksGuard {
  ~THooksGuard() { LuaHostHooks() = TLuaHostHooks(); }
};

TEST(ObjectMethods, IdentityPathsAndNames) {
  TLuaSession session;
  // The rows run in order on one session: after the rename to 'Brass key' a row must look the
  // object up under that name. select('#', ...) counts results, so "0" means that a call returned
  // nothing at all, not nil.
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return Objects.Door:isEmpty()", "false"},
      {"return emptyObject:isEmpty() and getmetatable(game).__call():isEmpty()", "true"},
      {"return game:isAnyObject()", "false"},
      {"local id = Objects.Key:getId() return id.tableId .. ',' .. id.id", "6,1"},
      {"return tostring(Objects.Door:getParent())", "Shore (4,0)"},
      {"return rawequal(game:getParent(), emptyObject)", "true"},
      {"return tostring(Scenes.Shore:getObject('SceneObjects[Door]'))", "Door (6,0)"},
      {"return tostring(Scenes.Shore:getObject('.SceneObjects[Door].ObjectActions[Use]'))", "Use (7,0)"},
      {"return tostring(game:getObject('KGameSceneLinks[Shore]'))", "Shore (4,0)"},
      {"return select('#', Scenes.Shore:getObject(5))", "0"},
      {"return rawequal(Scenes.Shore:getObject('SceneObjects[Nobody]', false), emptyObject)", "true"},
      {"return Objects.Key:getName()", "Key"},
      {"Objects.Key:setName('Brass key') Objects.Key:setName(5) return Objects['Brass key']:getName()", "Brass key"},
      {"Objects.Door:clearLink(KObjectCondition) return tostring(Objects.Door.ObjectCondition)", "---Empty---"},
      {"return select('#', Objects.Door:clearLink('x'))", "0"},
      {"return select(2, pcall(Objects.Door.to, Objects.Door, {}))", "object tweens are not available"},
      {"return select(2, pcall(Objects.Door.curveAt, Objects.Door, 0.5))", "expected curve object"},
      {"return select(2, pcall(Curves[1].curveAt, Curves[1], 0.5))", "curves are not available"},
      {"return select(2, pcall(Curves[1].curveAt, Curves[1], 'x'))",
       "bad argument #1 to '?' (number expected, got string)"},
  };
  TLogCapture quiet;
  // EXPECT lets the remaining rows run after a mismatch, and the printed snippet tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(session.Eval(c.code), c.expected) << c.code;
}

TEST(ObjectMethods, CurvesThroughTheHook) {
  // Declared before the session, so destroyed after it: the session closes while the hook is still
  // in place.
  THooksGuard guard;
  TLuaSession session;
  // The five values come back through Lua as the position's x and y, the direction, then the
  // derivative's x and y. Only x depends on t.
  LuaHostHooks().evaluateCurve = [](const TKestraluneObject*, double t, TCurvePoint& out) {
    out = {10.9 * t, -3.5, 0.25, 1.5, -2.5};
    return true;
  };
  // The position is cut to whole numbers toward zero: 10.9 gives 10 and -3.5 gives -3, where
  // rounding down would give -4.
  EXPECT_EQ(session.Eval("local p = Curves[1]:curveAt(1) return p.x .. ',' .. p.y"), "10,-3");
  // Direction and derivative keep their fractions, unlike the position.
  EXPECT_EQ(session.Eval("return Curves[1]:curveDirection(0)"), "0.25");
  EXPECT_EQ(session.Eval("local d = Curves[1]:curveDerivate(0) return d.x .. ',' .. d.y"), "1.5,-2.5");
}

TEST(ObjectMethods, TextsOfLinkedTextObjects) {
  TLuaSession session;
  EXPECT_NE(session.Eval("return Objects.Door:getTextStr(KObjectName)"), "");
  EXPECT_EQ(session.Eval("return Objects.Door:getTextStr(KObjectName, 99)"), "");
  // UTF-8 bytes must come back unchanged. The r ends the escape before it, since it is no hex
  // digit.
  EXPECT_EQ(session.Eval("Objects.Door:setTextStr(KObjectName, 'T\xc3\xbcr', 99) "
                         "return Objects.Door:getTextStr(KObjectName, 99)"),
            "T\xc3\xbcr");
  EXPECT_EQ(session.Eval("Objects.Door:setTextStr(KObjectName, 'Tor', 99) "
                         "return #Objects.Door.ObjectName.TextTextLanguages"),
            session.Eval("return #Objects.Door.ObjectName.TextTextLanguages"));
  // The second text set for language 99 has replaced the first.
  EXPECT_EQ(session.Eval("return Objects.Door:getTextStr(KObjectName, 99)"), "Tor");
  EXPECT_EQ(session.Eval("return Objects.Key:getTextStr(KObjectCondition)"), "");  // empty link
  // An argument that is no field id gives no result and raises no error.
  EXPECT_EQ(session.Eval("return select('#', Objects.Door:getTextStr('x'))"), "0");
}

TEST(ObjectMethods, CreateDuplicateRemove) {
  TLuaSession session;
  // Later rows use what earlier ones made: the global lamp lives until the row that removes it.
  // There the action count falls by 1, as 'Open' goes with its parent. The field 100364 is
  // KSceneName, 364, plus 100000.
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return select(2, pcall(Scenes.Shore.create, Scenes.Shore, KGameFadeDelay, 'x'))",
       "don't know which table the field 234 has"},
      {"return select(2, pcall(Scenes.Shore.create, Scenes.Shore, KSceneName + 100000, 'x'))",
       "don't know which table the field 100364 has"},
      {"lamp = Scenes.Shore:create(KSceneObjects, 'Lamp') return tostring(lamp) .. ' ' .. "
       "tostring(rawequal(Scenes.Shore.SceneObjects.Lamp, lamp))",
       "Lamp (6,2) true"},
      {"return select(2, pcall(Objects.Door.remove, Objects.Door))", "can't remove an object which is not temporary"},
      {"local open = lamp:create(KObjectActions, 'Open') local count = Actions.__len lamp:remove() "
       "return tostring(lamp.empty) .. ' ' .. tostring(open.empty) .. ' ' .. (count - Actions.__len)",
       "true true 1"},
      {"local copy = Objects.Door:duplicate('Door copy') "
       "return copy.name .. ' ' .. tostring(copy:getParent()) .. ' ' .. "
       "tostring(copy.ObjectSprite ~= Objects.Door.ObjectSprite) .. ' ' .. "
       "tostring(rawequal(copy.ObjectSprite:getParent(), copy)) .. ' ' .. copy.ObjectActions[1].name",
       "Door copy Shore (4,0) true true Use"},
  };
  for (const auto& c : cases) {
    TLogCapture quiet;
    EXPECT_EQ(session.Eval(c.code), c.expected) << c.code;
  }
  // Created before another object: earlier in the order than that one.
  session.Eval("first = Scenes.Shore:create(KSceneObjects, 'First', Objects.Door)");
  TKesObjRef first, door;
  // ASSERT, because the comparison of orders needs both references to be filled.
  ASSERT_TRUE(session.Db().FindObjectByName(6, u"First", first));
  ASSERT_TRUE(session.Db().FindObjectByName(6, u"Door", door));
  EXPECT_LE(first.GetOrder(), door.GetOrder());
  // A removed tree keeps a part that is not temporary.
  session.Eval("box = Scenes.Shore:create(KSceneObjects, 'Box') inner = box:create(KObjectActions, 'Inner')");
  TKesObjRef inner;
  ASSERT_TRUE(session.Db().FindObjectByName(7, u"Inner", inner));
  // Objects created from Lua start as temporary, which remove asks for. Clearing the mark on the
  // child alone makes box:remove() empty the box but spare inner.
  inner.SetTemporary(false);
  EXPECT_EQ(session.Eval("box:remove() return tostring(box.empty) .. ' ' .. tostring(inner.empty)"), "true false");
}

TEST(ObjectMethods, Info) {
  TLuaSession session;
  // The game's own id is (-1,1), and its parent is the shared emptyObject. Link lists in the info
  // table are the very tables that the object's fields give, hence rawequal.
  EXPECT_EQ(session.Eval("local t = game:info() return t._Type .. ' ' .. t._Id.tableId .. ' ' .. t._Id.id .. ' ' .. "
                         "tostring(rawequal(t._Parent, emptyObject)) .. ' ' .. t.GameFadeDelay .. ' ' .. "
                         "tostring(t.GameContainers) .. ' ' .. tostring(rawequal(t.GameSceneLinks, game.SceneLinks))"),
            "Game -1 1 true 500 nil true");
  EXPECT_EQ(session.Eval("local t = Objects.Door:info() return t._Name .. ' ' .. t._Type .. ' ' .. "
                         "t.ObjectPosition.x .. ' ' .. tostring(t.ObjectIsItem)"),
            "Door Object 300 false");
}

TEST(ObjectMethods, DebugTraceback) {
  TLuaSession session;
  // The parentheses round deep(n - 1) prevent a tail call, so each level keeps its stack frame and
  // the trace grows long enough to be shortened.
  session.Eval("function deep(n) if n == 0 then return game.debug('msg') end return (deep(n - 1)) end");
  // Going through the local r avoids a tail call here too, which would drop the main chunk from
  // the trace.
  const std::string trace = session.Eval("local r = deep(25) return r");
  ASSERT_EQ(trace.rfind("msg\nstack traceback:\n\t", 0), 0u) << trace;
  size_t lines = 0;
  for (size_t at = trace.find("\n\t"); at != std::string::npos; at = trace.find("\n\t", at + 1)) ++lines;
  // A long trace shows its first 12 levels, one line of dots and its last 10, 23 lines in all.
  EXPECT_EQ(lines, 12u + 1u + 10u) << trace;
  EXPECT_EQ(trace.find("\n\t...") != std::string::npos, true);
  EXPECT_NE(trace.find("in function 'deep'"), std::string::npos);
  EXPECT_NE(trace.find("in main chunk"), std::string::npos);
  const std::string shallow = session.Eval("return game.debug()");
  EXPECT_EQ(shallow.rfind("stack traceback:\n\t", 0), 0u) << shallow;
  // With a colon the game object itself becomes the message, and joining it to the trace fails.
  // The outer parentheses keep only one result.
  EXPECT_EQ(session.Eval("return (select(2, pcall(function() return game:debug() end)))"),
            "attempt to concatenate a Kestralune.TKestraluneObject value");
  const std::string numbered = session.Eval("return game.debug(5)");
  EXPECT_EQ(numbered.rfind("5\nstack traceback:", 0), 0u) << numbered;
}

}  // namespace
