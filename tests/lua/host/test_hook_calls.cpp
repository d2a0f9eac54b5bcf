// Hook calls: arguments by kind, results checked against the declared kinds
// with both message sets, errors, a missing global, and the stack and the
// script context after every call.
#include <gtest/gtest.h>

#include <string>

#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace {

using luatest::TLuaSession;

// Each test gets a fresh session whose state holds the Lua functions defined in SetUp. Hooks are
// looked up there by global name.
class HookCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // values builds its table anew per call and returns the entry its argument names; bad raises
    // from __index, so reading x or y out of it fails inside Lua. describe turns each argument
    // into text: a table shows its x or else its first element, so {x = 4, y = 5} gives {4}, and a
    // number shows its subtype first.
    session_.Eval(
        "function echo(...) return ... end "
        "function many() return 1, 'x' end "
        "function nothing() end "
        "function fails() error('hook broke') end "
        "function values(kind) return ({int = 2.5, numstr = '7', str = 'text', pt = {x = 1.9, y = -2}, "
        "  rect = {x = 1, y = 2, width = 3, height = 4}, obj = game, bad = setmetatable({}, {__index = "
        "  function() error('index raised') end})})[kind] end "
        "function describe(...) local n = select('#', ...) local out = {} for i = 1, n do local v = select(i, ...) "
        "  out[i] = type(v) == 'table' and ('{' .. tostring(v.x or v[1]) .. '}') or "
        "  (math.type(v) or type(v)) .. ':' .. tostring(v) end return table.concat(out, ' ') end");
  }
  // Calls `name` with the arguments and one result of `kind`; the result's
  // text and the call's answer.
  std::string Call(const char* name, const TScriptValueList& args, TScriptValue& result) {
    // result must have its kind set before the call, since that is the declared kind the answer is
    // checked against. The context is set here because the call is expected to clear it, and the
    // stack must end where it began whether the call succeeds or fails.
    lua_State* L = session_.L();
    const int top = lua_gettop(L);
    SetCurrentScriptContext("TestHook");
    const bool ok = CallHookFunction(name, args, {&result});
    EXPECT_EQ(lua_gettop(L), top) << name;
    EXPECT_STREQ(GetCurrentScriptContext(), "") << name;
    return ok ? "ok" : "failed";
  }
  TLuaSession session_;
};

// Numbers lose their fraction for whole-number kinds: 2.5 is stored as 2 and the point {1.9, -2}
// as 1,-2. A numeric string passes as a number and a number as a string. A value that does not fit
// leaves the kind's empty value, such as 0 or 0,0.
TEST_F(HookCalls, ResultsByDeclaredKind) {
  struct Case {
    const char* value;
    int32_t kind;
    const char* answer;
    const char* stored;  // the result's text afterwards
    const char* line;    // the logged line, or ""
  } cases[] = {
      {"int", kArgInt, "ok", "2", ""},
      {"numstr", kArgInt, "ok", "7", ""},
      {"str", kArgInt, "failed", "0", "Function 'values' must return a number value"},
      {"int", kArgFloat, "ok", "2.5", ""},
      {"str", kArgString, "ok", "text", ""},
      {"int", kArgString, "ok", "2.5", ""},
      {"obj", kArgString, "failed", "", "Function 'values' must return a string value"},
      {"pt", kArgPoint, "ok", "1,-2", ""},
      {"str", kArgPoint, "failed", "0,0", "Function 'values' must return a table (with x,y values)"},
      {"bad", kArgPoint, "failed", "0,0", "Function 'values' must return a table (with x,y values)"},
      {"rect", kArgRect, "ok", "1,2,3,4", ""},
      {"pt", kArgRect, "failed", "0,0,0,0", "Function 'values' must return a table (with x,y,width,height values)"},
      {"obj", kArgObject, "ok", "(-1,1)", ""},
      {"str", kArgObject, "failed", "none", "Function 'values' must return a kestralune object"},
      {"str", kArgBool, "failed", "false", "Function 'values' must return a boolean value"},
      {"str", kArgSprite, "failed", "", ""},
  };
  for (const Case& c : cases) {
    TScriptValue arg;
    arg.SetString(TString::ConstructFromUtf8(c.value));
    TScriptValue result;
    result.SetKind(c.kind);
    TLogCapture log(kLogError);
    EXPECT_EQ(Call("values", {&arg}, result), c.answer) << c.value << " " << c.kind;
    std::string stored;
    // Each kind is read back through its own getter. A kind without a case leaves the text empty,
    // as the sprite row expects.
    switch (c.kind) {
      case kArgInt:
        stored = std::to_string(result.GetInt());
        break;
      case kArgFloat:
        // std::to_string gives six decimals, 2.500000, so the first three characters are 2.5.
        stored = std::to_string(result.GetDouble()).substr(0, 3);
        break;
      case kArgString:
        stored = result.GetString().ToStdString();
        break;
      case kArgPoint:
        stored = std::to_string(result.GetPoint().x) + "," + std::to_string(result.GetPoint().y);
        break;
      case kArgRect: {
        const TRect r = result.GetRect();
        stored = std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
                 std::to_string(r.height);
        break;
      }
      case kArgObject: {
        TKesObjRef handle;
        result.GetLink(handle);
        stored = handle.IsNull() ? "none" : FormatObjectId(handle.GetId());
        break;
      }
      case kArgBool:
        stored = result.GetBool() ? "true" : "false";
        break;
      default:
        break;
    }
    EXPECT_EQ(stored, c.stored) << c.value << " " << c.kind;
    // An empty line in the row means that nothing may be logged.
    EXPECT_EQ(log.lines.size(), *c.line ? 1u : 0u) << c.value << " " << c.kind;
    if (*c.line) {
      EXPECT_EQ(log.lines[0], c.line);
    }
  }
}

// One log capture spans the whole test, so the emptiness check after the sprite call also covers
// the first describe call, and later checks look at the last line.
TEST_F(HookCalls, ArgumentsAndErrors) {
  // Every pushable kind reaches Lua in its form.
  TScriptValue b, i, f, p, s, path, o, ints, floats, strings;
  b.SetBool(true);
  i.SetInt(-3);
  // 0.1 goes through single precision, which Lua prints as 0.10000000149012; 0.5 below is exact in
  // binary and prints unchanged.
  f.SetFloat(0.1);
  p.SetPoint(TPoint(4, 5));
  s.SetString(u"\u00e9");
  path.SetPath(u"kespath:a/b.png");
  o.SetObject(session_.Db().GameObject());
  // Lists arrive as tables indexed from 1, so describe, finding no x, shows the first element:
  // {9}.
  ints.AppendInt(9);
  floats.AppendFloat(0.5f);
  strings.AppendString(u"z");
  TScriptValue text;
  text.SetKind(kArgString);
  TLogCapture log(kLogError);
  EXPECT_EQ(Call("describe", {&b, &i, &f, &p, &s, &path, &o, &ints, &floats, &strings}, text), "ok");
  const std::string seen = text.GetString().ToStdString();
  for (const char* part :
       {"boolean:true", "integer:-3", "{4}", "string:\xc3\xa9", "userdata: (-1,1)", "{9}", "{0.5}", "{z}"}) {
    EXPECT_NE(seen.find(part), std::string::npos) << part << " in " << seen;
  }
  EXPECT_NE(text.GetString().ToStdString().find("float:0.10000000149012"), std::string::npos);  // float precision
  EXPECT_NE(text.GetString().ToStdString().find("string:a/b.png"), std::string::npos);
  EXPECT_NE(text.GetString().ToStdString().find("integer:-3"), std::string::npos);
  // Values that cannot be pushed end the call before Lua runs.
  TScriptValue sprite;
  sprite.SetSprite(TSprite());
  TScriptValue result;
  result.SetKind(kArgBool);
  // The boolean before the sprite is a pushable kind, so Call's stack check also shows that
  // nothing stays behind when a later argument is refused.
  EXPECT_EQ(Call("echo", {&b, &sprite}, result), "failed");
  EXPECT_TRUE(log.lines.empty());
  // Extra results are dropped; a missing one is nil.
  result.SetKind(kArgInt);
  EXPECT_EQ(Call("many", {}, result), "ok");
  EXPECT_EQ(result.GetInt(), 1);
  result.SetKind(kArgBool);
  EXPECT_EQ(Call("nothing", {}, result), "failed");
  EXPECT_EQ(log.lines.back(), "Function 'nothing' must return a boolean value");
  // Run errors and a missing global are logged with the error the handler
  // hands back.
  EXPECT_EQ(Call("fails", {}, result), "failed");
  EXPECT_EQ(log.lines.back(), "Failed to execute hook function 'fails': test:1: hook broke");
  EXPECT_EQ(Call("noSuchFunction", {}, result), "failed");
  EXPECT_EQ(log.lines.back(), "Failed to execute hook function 'noSuchFunction': attempt to call a nil value");
  EXPECT_TRUE(CallHookWithObject("echo", session_.Db().GetGameObject()));
}

// The message gives a position, counted from 1, when more than one result is declared and leaves
// it out for a single one. A call through a reference has no name to show.
TEST_F(HookCalls, NumberedMessagesAndReferences) {
  lua_State* L = session_.L();
  TScriptValue first, second, third;
  first.SetKind(kArgInt);
  second.SetKind(kArgObject);
  third.SetKind(kArgFloat);
  TLogCapture log(kLogError);
  // many returns 1 and 'x' for three results: 'x' is no object and the third is nil, so two lines
  // are due. The check has to go on past the first misfit.
  EXPECT_FALSE(CallHookFunction("many", {}, {&first, &second, &third}));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "Function 'many' must return a kestralune object as 2. return value");
  EXPECT_EQ(log.lines[1], "Function 'many' must return a number value as 3. return value");
  EXPECT_EQ(first.GetInt(), 1);  // the results that fit are still stored
  lua_getglobal(L, "many");
  // luaL_ref pops the function it stores, so the stack is level again before top is taken. The
  // same holds for failing below, which keeps top valid up to the last check.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  const int top = lua_gettop(L);
  EXPECT_FALSE(CallHookReference(reference, {}, {&first, &second}));
  EXPECT_EQ(log.lines.back(), "Function must return a kestralune object as 2. return value");
  EXPECT_FALSE(CallHookReference(reference, {}, {&second}));
  EXPECT_EQ(log.lines.back(), "Function must return a kestralune object");
  lua_getglobal(L, "fails");
  const int failing = luaL_ref(L, LUA_REGISTRYINDEX);
  EXPECT_FALSE(CallHookReference(failing, {}, {}));
  EXPECT_EQ(log.lines.back(), "Failed to execute ref hook function: test:1: hook broke");
  EXPECT_EQ(lua_gettop(L), top);
  // Three floats fill the three results in order.
  session_.Eval("function tint(o, r, g, b) return r / 2, g / 2, b / 2 end");
  // tint ignores its object and halves the rest: 0.5, 0.25 and 1.0 become 0.25, 0.125 and 0.5. All
  // are exact in binary, so plain equality holds.
  TScriptValue object, r, g, bl, outR, outG, outB;
  object.SetObject(session_.Db().GameObject());
  r.SetFloat(0.5);
  g.SetFloat(0.25);
  bl.SetFloat(1.0);
  outR.SetKind(kArgFloat);
  outG.SetKind(kArgFloat);
  outB.SetKind(kArgFloat);
  EXPECT_TRUE(CallHookFunction("tint", {&object, &r, &g, &bl}, {&outR, &outG, &outB}));
  EXPECT_EQ(outR.GetDouble(), 0.25);
  EXPECT_EQ(outG.GetDouble(), 0.125);
  EXPECT_EQ(outB.GetDouble(), 0.5);
  // The registry keeps referenced functions alive until they are released, so this comes after the
  // last call through either reference.
  luaL_unref(L, LUA_REGISTRYINDEX, reference);
  luaL_unref(L, LUA_REGISTRYINDEX, failing);
}

}  // namespace
