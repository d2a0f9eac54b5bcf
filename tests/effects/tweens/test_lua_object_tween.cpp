// The method "to" of game objects and the curve methods, through the hooks
// SetUpEffectsGlobals fills, on the fixture game with a real Lua state.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "effects/curves/object_curve.h"
#include "effects/tweens/easing.h"
#include "effects/tweens/field_tween.h"
#include "effects/tweens/lua_object_tween.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/host_hooks.h"
#include "lua/support/lua_session.h"
#include "objectmodel/field_value.h"
#include "schema/game_ids.h"
#include "support/log_capture.h"

namespace lua_object_tween_test {

namespace id = schema::id;
using luatest::TLuaSession;

// Compared with the whole log line, so the wording must match exactly.
constexpr const char* kFormatLine = "KesObjTo: An option has not the format string=integer/string=point";

// A stand-in for the game control's list: a newer tween of an object field
// replaces the older one; Run steps them all as a frame would.
class TTweenList : public IFieldTweenSink {
 public:
  TTweenList() { SetFieldTweenSink(this); }
  ~TTweenList() override { SetFieldTweenSink(nullptr); }
  void AddFieldTween(const TFieldTween& tween) override {
    if (tween.Object().IsEmpty()) return;
    // The older tween goes before the new one is added, so a field of one object has at most one
    // entry.
    std::erase_if(
        running, [&](const TFieldTween& t) { return t.Field() == tween.Field() && t.Object().Equals(tween.Object()); });
    running.push_back(tween);
  }
  void Run(float step) {
    // A looping tween keeps returning true from Step and stays until it is replaced or the list is
    // cleared.
    std::erase_if(running, [&](TFieldTween& t) { return !t.Step(step); });
  }
  std::vector<TFieldTween> running;
};

class TListener : public TEventHandlerInterface {
 public:
  void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override { fields.push_back(fieldId); }
  std::vector<int32_t> fields;
};

// The order of the members matters: Object needs the session, so the session comes first. It is
// also destroyed last, after the handles and the list with its tweens.
class LuaObjectTween : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the session and both handles already exist when
  // the hooks are filled.
  LuaObjectTween() { SetUpEffectsGlobals(); }
  // The hooks are global; resetting them keeps one test's bindings from reaching the next.
  ~LuaObjectTween() override { LuaHostHooks() = TLuaHostHooks(); }

  // The game object an expression gives.
  TKesObjRef Object(const std::string& expression) {
    lua_State* L = session.L();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a handle.
    EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), LUA_OK) << expression;
    // The handle is taken while the value is still on the stack, where Lua cannot collect it.
    TKesObjRef handle(TestLuaObject(L, -1));
    lua_pop(L, 1);
    return handle;
  }

  TLuaSession session;
  TTweenList list;
  TKesObjRef game = Object("game");
  TKesObjRef font = Object("Fonts.Speech");
};

TEST_F(LuaObjectTween, HooksAreFilled) {
  EXPECT_EQ(LuaHostHooks().objectTween, &KesObjTo);
  EXPECT_NE(LuaHostHooks().evaluateCurve, nullptr);
}

// The text of each error is pinned, with the key shown as the script wrote it, prefix K included.
// With the colon call Lua does not count the object as an argument, so the duration is #1; with
// game.to the object itself is #1. A whole float such as 1000.0 passes as a duration, while 1.5 is
// refused. select('#') shows that the method returns nothing.
TEST_F(LuaObjectTween, Messages) {
  struct Case {
    const char* code;
    const char* result;
  } cases[] = {
      {"game:to(1000, {NoSuchField = 1})", "error: test:1: KesObjTo: field NoSuchField not found"},
      {"game:to(1000, {KNoSuchField = {x = 1, y = 2}})", "error: test:1: KesObjTo: field KNoSuchField not found"},
      {"game:to(1000, {[7] = 1})", "error: test:1: KesObjTo: field 7 not found"},
      {"game:to(1000, {[2.5] = 1})", "error: test:1: KesObjTo: field 2.5 not found"},
      {"emptyObject:to(1000, {GameFadeDelay = 1})", "error: test:1: KesObjTo: object is empty"},
      {"game:to('x', {})", "error: test:1: bad argument #1 to 'to' (number expected, got string)"},
      {"game:to(1.5, {})", "error: test:1: bad argument #1 to 'to' (number has no integer representation)"},
      {"game:to(100, 5)", "error: test:1: bad argument #2 to 'to' (table expected, got number)"},
      {"game:to(100)", "error: test:1: bad argument #2 to 'to' (table expected, got no value)"},
      {"game:to(100, {}, 'fast')", "error: test:1: bad argument #3 to 'to' (number expected, got string)"},
      {"game.to(5, 100, {})",
       "error: test:1: bad argument #1 to 'to' (Kestralune.TKestraluneObject expected, got number)"},
      {"return select('#', game:to(1000, {}))", "0"},
      {"return select('#', game:to(1000.0, {GameFadeDelay = 1}, nil, nil, nil))", "0"},
  };
  for (const auto& c : cases) {
    TLogCapture quiet;
    EXPECT_EQ(session.Eval(c.code), c.result) << c.code;
  }
}

// An entry of the wrong shape is no script error: it logs one line, starts no tween, and the call
// goes on. This covers a point that lacks a coordinate or has one that is not numeric, a value
// that is neither number, numeric string nor point, and a key that is neither string nor number.
TEST_F(LuaObjectTween, OptionsOutOfFormatAreLoggedAndSkipped) {
  const char* options[] = {
      "{GameScrollPosition = {x = 5}}",
      "{GameScrollPosition = {y = 5}}",
      "{GameScrollPosition = {x = 'a', y = 1}}",
      "{GameFadeDelay = true}",
      "{GameFadeDelay = 'twelve'}",
      "{[true] = 1}",
      "{[game] = 1}",
      "{GameFadeDelay = game}",
  };
  for (const char* o : options) {
    TLogCapture log(kLogError);
    EXPECT_EQ(session.Eval(std::string("game:to(1000, ") + o + ") return 'ok'"), "ok") << o;
    EXPECT_EQ(log.lines, std::vector<std::string>{kFormatLine}) << o;
    EXPECT_TRUE(list.running.empty()) << o;
  }
  // The other entries are still taken.
  TLogCapture log(kLogError);
  // Lua gives no order for the entries of a table, so the checks hold whether the bad entry comes
  // first or last.
  session.Eval("game:to(1000, {GameScrollPosition = {x = 5}, GameFadeDelay = 7})");
  EXPECT_EQ(log.lines, std::vector<std::string>{kFormatLine});
  ASSERT_EQ(list.running.size(), 1u);
  EXPECT_EQ(list.running[0].Field(), id::GameFadeDelay);
}

// The fixture game has GameFadeDelay at 500 and GameScrollPosition at 0,0, which are the start
// values in the rows. Numeric strings are converted, even ' 0x10 ' to 16, and a further key such
// as z is ignored. A point target is cut to whole numbers at once, -7.9 to -7, while the target of
// an int field keeps its fraction, -20.75, until it is written.
TEST_F(LuaObjectTween, KindsOfOptionAndField) {
  struct Case {
    const char* options;
    int32_t field;  // -1: nothing started
    double fromX, toX, fromY, toY;
  } cases[] = {
      {"{GameFadeDelay = 600}", id::GameFadeDelay, 500, 600, 0, 0},
      {"{KGameFadeDelay = -20.75}", id::GameFadeDelay, 500, -20.75, 0, 0},
      {"{GameFadeDelay = '12'}", id::GameFadeDelay, 500, 12, 0, 0},
      {"{GameFadeDelay = ' 0x10 '}", id::GameFadeDelay, 500, 16, 0, 0},
      {"{GameScrollPosition = {x = 100, y = -7.9}}", id::GameScrollPosition, 0, 100, 0, -7},
      {"{KGameScrollPosition = {x = '3', y = 4, z = 5}}", id::GameScrollPosition, 0, 3, 0, 4},
      {"{GameScrollPosition = 5}", -1, 0, 0, 0, 0},          // number on a point field
      {"{GameFadeDelay = {x = 1, y = 2}}", -1, 0, 0, 0, 0},  // point on an int field
      {"{GameDescription = 5}", -1, 0, 0, 0, 0},             // string field
      {"{GameDescription = {x = 1, y = 2}}", -1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The list is never run in this loop, so the tween of the row before would still be here.
    list.running.clear();
    TLogCapture log(kLogError);
    EXPECT_EQ(session.Eval(std::string("game:to(250, ") + c.options + ") return 'ok'"), "ok") << c.options;
    // An option of good shape on a field of another kind is dropped without a log line, unlike one
    // of bad shape.
    EXPECT_TRUE(log.lines.empty()) << c.options;
    if (c.field < 0) {
      EXPECT_TRUE(list.running.empty()) << c.options;
      continue;
    }
    ASSERT_EQ(list.running.size(), 1u) << c.options;
    const TFieldTween& t = list.running[0];
    EXPECT_EQ(t.Field(), c.field) << c.options;
    EXPECT_TRUE(t.Object().Equals(game)) << c.options;
    EXPECT_EQ(t.X().From(), c.fromX) << c.options;
    EXPECT_EQ(t.X().To(), c.toX) << c.options;
    EXPECT_EQ(t.X().Duration(), 250) << c.options;
    EXPECT_EQ(t.Y().From(), c.fromY) << c.options;
    EXPECT_EQ(t.Y().To(), c.toY) << c.options;
    // Fields with one value leave Y as a tween from 0 to 0 that lasts 1 ms.
    EXPECT_EQ(t.Y().Duration(), c.field == id::GameScrollPosition ? 250 : 1) << c.options;
  }
  // A float field starts at its float value and ends narrowed to float.
  list.running.clear();
  ASSERT_EQ(font.GetFieldKind(id::FontSize), kFieldFloat);
  session.Eval("Fonts.Speech:to(100, {FontSize = 20.1}, 15)");
  ASSERT_EQ(list.running.size(), 1u);
  EXPECT_EQ(list.running[0].X().From(), 18.5);
  list.Run(50);
  // Half way from 18.5 to 20.1 is 19.3.
  EXPECT_FLOAT_EQ(font.GetFloat(id::FontSize), 19.3f);
  list.Run(50);
  // Compared exactly: the script's 20.1 is a double, and the last write must give the nearest
  // float.
  EXPECT_EQ(font.GetFloat(id::FontSize), 20.1f);
  EXPECT_TRUE(list.running.empty());
}

TEST_F(LuaObjectTween, ScrollPositionWithThePrefixAndEaseGlobal) {
  // The ease globals are plain indices into the easing table.
  ASSERT_EQ(session.Expr("easeBackInOut == 2"), "true");
  session.Eval("game:to(500, {KGameScrollPosition = {x = 100, y = 0}}, easeBackInOut)");
  ASSERT_EQ(list.running.size(), 1u);
  // At a fifth of the time the curve gives half of BackIn(0.4), about -0.05, so x is near -5.
  list.Run(100);  // BackInOut first pulls back below the start
  EXPECT_LT(game.GetPoint(id::GameScrollPosition).x, 0);
  list.Run(400);
  EXPECT_EQ(session.Eval("local p = game.GameScrollPosition return p.x .. ',' .. p.y"), "100,0");
  EXPECT_TRUE(list.running.empty());
}

// After a quarter of the time linear gives 250, QuadIn (21) gives 62.5, cut to 62, and CircOut (7)
// gives about 661. A missing, nil or out-of-range index falls back to linear. A float with a whole
// value, 7.0, counts as the index 7.
TEST_F(LuaObjectTween, EaseIndexAndDuration) {
  struct Case {
    const char* args;  // after the options
    int32_t expected;  // GameFadeDelay after 250 of 1000 ms, from 0 to 1000
  } cases[] = {
      {"", 250},     {", nil", 250},        {", 40", 250}, {", -1", 250},
      {", 33", 250}, {", 4294967303", 250},  // 2^32 + 7 would wrap to CircOut
      {", 15", 250}, {", 21", 62},          {", 7", 661},  {", 7.0", 661},
  };
  for (const auto& c : cases) {
    // The tween of the row before is only a quarter done; cleared here, it cannot write again.
    list.running.clear();
    game.SetInt(id::GameFadeDelay, 0, kSetSilent);
    session.Eval(std::string("game:to(1000, {GameFadeDelay = 1000}") + c.args + ")");
    ASSERT_EQ(list.running.size(), 1u) << c.args;
    list.Run(250);
    EXPECT_EQ(game.GetInt(id::GameFadeDelay), c.expected) << c.args;
  }
  // A duration of 0 or less becomes 1 ms.
  for (const char* duration : {"0", "-500"}) {
    list.running.clear();
    session.Eval(std::string("game:to(") + duration + ", {GameFadeDelay = 42})");
    ASSERT_EQ(list.running.size(), 1u) << duration;
    EXPECT_EQ(list.running[0].X().Duration(), 1) << duration;
    // One step longer than 1 ms is enough to write the target and end the tween.
    list.Run(16);
    EXPECT_EQ(game.GetInt(id::GameFadeDelay), 42) << duration;
    EXPECT_TRUE(list.running.empty()) << duration;
  }
}

// Steps of 50 ms over a 100 ms tween show each half of a swing: up through 550 to 600, back
// through 550 to 500, and so on.
TEST_F(LuaObjectTween, LoopWithPingPongSwingsUntilReplaced) {
  game.SetInt(id::GameFadeDelay, 500, kSetSilent);
  session.Eval("game:to(100, {GameFadeDelay = 600}, 15, true, true)");
  std::vector<int32_t> seen;
  for (int i = 0; i < 10; ++i) {
    list.Run(50);
    seen.push_back(game.GetInt(id::GameFadeDelay));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{550, 600, 550, 500, 550, 600, 550, 500, 550, 600}));
  ASSERT_EQ(list.running.size(), 1u);
  // Loop alone starts over from the start value.
  session.Eval("game:to(100, {GameFadeDelay = 700}, 15, 1)");
  // The new tween took the place of the swinging one and starts from the value last written, 600.
  ASSERT_EQ(list.running.size(), 1u);
  seen.clear();
  for (int i = 0; i < 6; ++i) {
    list.Run(50);
    seen.push_back(game.GetInt(id::GameFadeDelay));
  }
  // The end value is written before the restart, so 700 is seen each time, followed by 650, half
  // way from 600 again. The loop argument was the number 1, which Lua takes as true.
  EXPECT_EQ(seen, (std::vector<int32_t>{650, 700, 650, 700, 650, 700}));
  ASSERT_EQ(list.running.size(), 1u);
  // A point field swings both coordinates; false stops the loop again.
  game.SetPoint(id::GameScrollPosition, TPoint(0, 0), kSetSilent);
  session.Eval("game:to(100, {GameScrollPosition = {x = 10, y = -10}}, 15, true, true)");
  list.Run(100);
  // The first step reached 10,-10; 50 ms into the way back gives 5,-5.
  list.Run(50);
  EXPECT_EQ(game.GetPoint(id::GameScrollPosition), TPoint(5, -5));
  // Ping-pong without the loop does not swing: the tween ends on its target after one pass.
  session.Eval("game:to(100, {GameFadeDelay = 0}, 15, false, true)");
  list.Run(100);
  EXPECT_EQ(game.GetInt(id::GameFadeDelay), 0);
  ASSERT_EQ(list.running.size(), 1u);  // only the point tween still runs
  EXPECT_EQ(list.running[0].Field(), id::GameScrollPosition);
}

// Two tweens over four steps of 25 ms make eight notifications. The scroll position is cut to 0,0
// in the first three steps and yet is heard each time, so a write that changes nothing still
// counts.
TEST_F(LuaObjectTween, AListenerHearsEachWrite) {
  TListener listener;
  game.AddListener(&listener);
  session.Eval("game:to(100, {GameFadeDelay = 0, GameScrollPosition = {x = 1, y = 1}})");
  ASSERT_EQ(list.running.size(), 2u);
  for (int i = 0; i < 4; ++i) list.Run(25);
  EXPECT_TRUE(list.running.empty());
  ASSERT_EQ(listener.fields.size(), 8u);
  EXPECT_EQ(std::count(listener.fields.begin(), listener.fields.end(), id::GameFadeDelay), 4);
  EXPECT_EQ(std::count(listener.fields.begin(), listener.fields.end(), id::GameScrollPosition), 4);
  game.RemoveListener(&listener);
}

// Values beyond the int range, infinities included, stop at its ends, and NaN becomes 0. 2^31 is
// just one above INT_MAX. The rows do not reset the fields, so the second one crosses the range
// from the limits the first one left.
TEST_F(LuaObjectTween, Saturation) {
  struct Case {
    const char* options;
    int32_t fade;
    TPoint scroll;
  } cases[] = {
      {"{GameFadeDelay = 1e300, GameScrollPosition = {x = 1e300, y = -1e300}}", INT_MAX, {INT_MAX, INT_MIN}},
      {"{GameFadeDelay = -1e300, GameScrollPosition = {x = -1/0, y = 1/0}}", INT_MIN, {INT_MIN, INT_MAX}},
      {"{GameFadeDelay = 0/0, GameScrollPosition = {x = 0/0, y = 2^31}}", 0, {0, INT_MAX}},
      {"{GameFadeDelay = math.maxinteger, GameScrollPosition = {x = math.mininteger, y = -2.9}}",
       INT_MAX,
       {INT_MIN, -2}},
  };
  for (const auto& c : cases) {
    list.running.clear();
    session.Eval(std::string("game:to(10, ") + c.options + ")");
    ASSERT_EQ(list.running.size(), 2u) << c.options;
    // One step of the full 10 ms goes straight to the target, so only the last write is checked.
    list.Run(10);
    EXPECT_EQ(game.GetInt(id::GameFadeDelay), c.fade) << c.options;
    EXPECT_EQ(game.GetPoint(id::GameScrollPosition), c.scroll) << c.options;
  }
  // BackOut overshoots past INT_MAX on the way.
  game.SetInt(id::GameFadeDelay, 0, kSetSilent);
  session.Eval("game:to(1000, {GameFadeDelay = 2147483647}, 1)");
  // Half way BackOut is about 1.088, which puts the value near 2.34e9.
  list.Run(500);
  EXPECT_EQ(game.GetInt(id::GameFadeDelay), INT_MAX);
}

// Lua can leave a C++ function by longjmp, which skips destructors. A handle still held at that
// moment would never give back its reference, so the count is compared after each kind of error.
TEST_F(LuaObjectTween, NoHandleLeftWhenToRaises) {
  const int32_t before = game->GetRefCount();
  const char* raising[] = {
      "game:to(1000, {NoSuchField = 1})",
      "game:to(1000, {NoSuchField = {x = 1, y = 2}})",
      "game:to(1000, {GameScrollPosition = setmetatable({}, {__index = function() error('x broke') end})})",
      "game:to(1000, {GameFadeDelay = 1}, {})",
      "game:to('soon', {GameFadeDelay = 1})",
  };
  for (const char* code : raising) {
    TLogCapture quiet;
    // rfind with start 0 only matches at the beginning, so this tests the prefix.
    EXPECT_EQ(session.Eval(code).rfind("error: ", 0), 0u) << code;
    EXPECT_EQ(game->GetRefCount(), before) << code;
  }
  // A raise after an earlier entry started leaves just the started tween's handle.
  EXPECT_EQ(session.Eval("local t = {GameFadeDelay = 1, [1] = 2} local ok = pcall(game.to, game, 1000, t) "
                         "return tostring(ok)"),
            "false");
  EXPECT_LE(list.running.size(), 1u);
  // Each running tween holds one reference to its object.
  EXPECT_EQ(game->GetRefCount(), before + static_cast<int32_t>(list.running.size()));
  list.running.clear();
  EXPECT_EQ(game->GetRefCount(), before);
}

TEST_F(LuaObjectTween, WithoutTheGameControlNothingStarts) {
  // Only the global pointer is cleared; the list itself stays alive, and its destructor later sets
  // the same null.
  SetFieldTweenSink(nullptr);
  game.SetInt(id::GameFadeDelay, 3, kSetSilent);
  const int32_t before = game->GetRefCount();
  TLogCapture log(kLogError);
  EXPECT_EQ(session.Eval("game:to(100, {GameFadeDelay = 10, GameScrollPosition = {x = 1, y = 2}}) return 'ok'"), "ok");
  // One line for each field, so the first refusal does not stop the second entry.
  EXPECT_EQ(log.lines.size(), 2u);
  for (const std::string& line : log.lines) EXPECT_NE(line.find("not started: no game control"), std::string::npos);
  EXPECT_EQ(game.GetInt(id::GameFadeDelay), 3);
  // A refused tween keeps no reference.
  EXPECT_EQ(game->GetRefCount(), before);
}

// The script methods are compared with direct calls on the same curve, so apart from the end
// points no value is written out here.
TEST_F(LuaObjectTween, CurveMethodsEvaluateTheObjectCurve) {
  const TKesObjRef gull = Object("Curves['Gull flight']");
  ASSERT_FALSE(gull.IsEmpty());
  const TObjectCurve& curve = GetObjectCurve(gull);
  // A closed curve starts on its first point; the fraction is clamped.
  EXPECT_EQ(session.Eval("local p = Curves['Gull flight']:curveAt(0) return p.x .. ',' .. p.y"), "0,100");
  EXPECT_EQ(session.Eval("local p = Curves['Gull flight']:curveAt(1) return p.x .. ',' .. p.y"), "0,100");
  // -3 and 9 lie outside 0 to 1 and check that both sides treat such fractions alike.
  for (double t : {0.0, 0.2, 0.5, 0.75, 1.0, -3.0, 9.0}) {
    const std::string call = "Curves['Gull flight']:curve";
    const std::string arg = "(" + std::to_string(t) + ")";
    // The fraction is narrowed to float before the direct call, so the expected values rest on
    // that precision.
    const TPoint p = curve.At(static_cast<float>(t));
    EXPECT_EQ(session.Eval("local p = " + call + "At" + arg + " return p.x .. ',' .. p.y"),
              std::to_string(p.x) + "," + std::to_string(p.y))
        << t;
    lua_State* L = session.L();
    ASSERT_EQ(luaL_dostring(L, ("return " + call + "Direction" + arg + ", " + call + "Derivate" + arg).c_str()),
              LUA_OK);
    // Two results were pushed: the direction lies below the derivative table.
    EXPECT_EQ(lua_tonumber(L, -2), curve.Direction(static_cast<float>(t))) << t;
    lua_getfield(L, -1, "x");
    // The x pushed just before moved the table from -1 to -2. Afterwards x is at -2 and y at -1.
    lua_getfield(L, -2, "y");
    const TVector2 d = curve.Derivative(static_cast<float>(t));
    EXPECT_EQ(lua_tonumber(L, -2), d.x) << t;
    EXPECT_EQ(lua_tonumber(L, -1), d.y) << t;
    // Drops both results and both coordinates, so that the stack does not grow from one pass to
    // the next.
    lua_settop(L, 0);
  }
  // 0/0 is NaN, which compares false with both limits; the point expected is the one at fraction
  // 0.
  EXPECT_EQ(session.Eval("local p = Curves['Gull flight']:curveAt(0/0) return p.x .. ',' .. p.y"), "0,100");
}

}  // namespace lua_object_tween_test
