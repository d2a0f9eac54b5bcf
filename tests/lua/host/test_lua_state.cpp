// The Lua state: the globals scripts see after start-up, print, the built-in
// global snapshot, the runners in every error kind with and without script
// debugging, the hooks they call, and the sprite table reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/link/editor_link.h"
#include "foundation/values/sprite.h"
#include "lua/host/activity_label.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// Restores the debugging flag and the hooks a test changed.
struct TStateGuard {
  // Puts back defaults, not the values found earlier, and does so even when an ASSERT leaves the
  // test early. Declared before the session, a guard acts after the session has closed.
  ~TStateGuard() {
    SetScriptDebugging(false);
    LuaHostHooks() = TLuaHostHooks();
  }
};

// A float joined to text keeps its .0 in Lua, so 364.0 and 4 tell the subtypes apart even without
// math.type. Scripts that build text from these numbers would notice a changed subtype.
TEST(LuaState, GlobalsAndTheirNumberSubtypes) {
  TLuaSession session;
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"math.type(eGame) .. ' ' .. eGame", "integer -1"},
      {"math.type(eCharacters) .. ' ' .. eCharacters", "integer 0"},
      {"math.type(eScenes) .. ' ' .. eScenes", "integer 4"},
      {"math.type(eComponents) .. ' ' .. eComponents", "integer 43"},
      {"math.type(eEvtKeyDown) .. ' ' .. tostring(eEvtKeyDown)", "float 1.0"},
      {"math.type(eTransparencyAlpha) .. ' ' .. eTransparencyAlpha", "float 2.0"},
      {"math.type(KTextPosition)", "float"},
      {"KSceneName", "364.0"},
      {"KScenes", "101.0"},
      {"KBlockContainerSource", "904.0"},
      {"KKestraluneAdventure", "nil"},
      {"KKestraluneAdventureMax", "nil"},
      {"eButtonNormal .. ' ' .. eButtonCommandInGroup", "0.0 6.0"},
      {"eKeyModGui .. ' ' .. eKeySpace", "3072.0 32.0"},
      {"easeBackIn .. ' ' .. easeBounceIn .. ' ' .. easeLinearInOut .. ' ' .. easeSineInOut", "0.0 3.0 17.0 32.0"},
      {"DIVIDING_POINT.x .. ',' .. DIVIDING_POINT.y", "-10000,-10000"},
      {"math.type(DIVIDING_POINT.x)", "integer"},
      {"localAppDir .. ' ' .. localResourcesDir", "/tmp/app /tmp/res"},
      {"emptyObject.empty", "true"},
      {"game.tableId .. ',' .. game.id", "-1,1"},
      {"type(debugfunc) .. ' ' .. type(debugerror)", "function function"},
      {"Scenes.tableId .. ' ' .. Components.tableId", "4 43"},
      {"type(createSprite)", "function"},
      {"type(package.preload['socket.core']) .. ' ' .. type(package.preload['mime.core'])", "function function"},
      {"type(require('socket.core').tcp)", "function"},
  };
  for (const Case& c : cases) EXPECT_EQ(session.Expr(c.expression), c.expected) << c.expression;
}

TEST(LuaState, EmptyDirectoriesLeaveTheirGlobalsNil) {
  TKestraluneGame db;
  // No TLuaSession is used here, so the test closes the state itself. L must not be used after
  // that, and GetLuaState then answers null.
  InitLuaState(&db, TString(), TString());
  lua_State* L = GetLuaState();
  lua_getglobal(L, "localAppDir");
  lua_getglobal(L, "localResourcesDir");
  EXPECT_TRUE(lua_isnil(L, -1));
  EXPECT_TRUE(lua_isnil(L, -2));
  lua_pop(L, 2);
  CloseLuaState();
  EXPECT_EQ(GetLuaState(), nullptr);
}

TEST(LuaState, PrintWritesOneInfoLine) {
  TLuaSession session(TSessionData::kEmptyGame);
  {
    // print() without arguments still writes a line, an empty one, so three calls make three
    // lines.
    TLogCapture log;
    EXPECT_EQ(session.Eval("print(1, nil, true) print() print('a', 2.5)"), "nil");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "1\tnil\ttrue");
    EXPECT_EQ(log.lines[1], "");
    EXPECT_EQ(log.lines[2], "a\t2.5");
  }
  // print takes the global tostring, whatever a script made of it.
  EXPECT_EQ(session.Eval("local t = tostring tostring = function() return 5 end "
                         "local ok, e = pcall(print, 'x') tostring = t return e"),
            "'tostring' must return a string to 'print'");
  EXPECT_EQ(session.Eval("print(setmetatable({}, {__tostring = function() error('inner') end}))"),
            "error: test:1: inner");
}

TEST(LuaState, BuiltinGlobalSnapshot) {
  TLuaSession session(TSessionData::kEmptyGame);
  // The set is taken during start-up, so a global that a script adds afterwards does not count as
  // built in.
  session.Eval("madeLater = 1");
  EXPECT_TRUE(IsBuiltinGlobal(u"print"));
  EXPECT_TRUE(IsBuiltinGlobal(u"eGame"));
  EXPECT_TRUE(IsBuiltinGlobal(u"Scenes"));
  EXPECT_TRUE(IsBuiltinGlobal(u"debugfunc"));
  EXPECT_FALSE(IsBuiltinGlobal(u"madeLater"));
}

// kSyntax fails while the text is compiled and kRun once it is running, so together they cover
// failure before and during the run.
enum class TError { kNone, kSyntax, kRun };

const char* TextFor(TError error) {
  switch (error) {
    case TError::kNone:
      return "x = 1";
    case TError::kSyntax:
      return "x = = 1";
    case TError::kRun:
      return "error('boom')";
  }
  return "";
}

// Takes four runners through both debugging settings and each text. Every failure must give a
// single log line, and the stack height is checked after each run.
TEST(LuaState, RunnersByErrorKindAndDebugging) {
  TStateGuard guard;
  TLuaSession session(TSessionData::kEmptyGame);
  lua_State* L = session.L();
  int begins = 0;
  int ends = 0;
  // The observer's lambdas capture nothing, so they reach the counters through static pointers,
  // which are set anew to the locals of each run.
  static int* beginCount;
  static int* endCount;
  beginCount = &begins;
  endCount = &ends;
  TProfilerObserver observer;
  observer.begin = [](int32_t category, std::string_view, int32_t lane) {
    EXPECT_EQ(category, 2);
    EXPECT_EQ(lane, -1);
    ++*beginCount;
  };
  observer.end = [](int32_t, int32_t) { ++*endCount; };
  SetProfilerObserver(observer);
  SetFrameProfilingOn(true);
  for (bool debugging : {false, true}) {
    SetScriptDebugging(debugging);
    for (TError error : {TError::kNone, TError::kSyntax, TError::kRun}) {
      const std::string label = std::string(debugging ? "debug " : "plain ") + TextFor(error);
      const bool fails = error != TError::kNone;
      for (const char* chunk : {"", "named"}) {
        TLogCapture log(kLogError);
        const int top = lua_gettop(L);
        EXPECT_EQ(RunLuaScript(TextFor(error), chunk), !fails) << label << chunk;
        EXPECT_EQ(lua_gettop(L), top) << label;
        EXPECT_EQ(log.Count("Failed to run string in Lua: "), fails ? 1 : 0) << label;
        EXPECT_EQ(log.Count(std::string("String content: ") + TextFor(error)), fails ? 1 : 0) << label;
        // The handler hands the error value back: the runner's line has it.
        if (error == TError::kRun) {
          // The search starts at the bracket that ends Lua's [string "..."] position, so it fits
          // the unnamed chunk as well as the named one.
          EXPECT_TRUE(log.Has("]:1: boom")) << label;
        }
      }
      {
        TLogCapture log(kLogError);
        const int top = lua_gettop(L);
        EXPECT_EQ(RunLuaString(TextFor(error)), !fails) << label;
        EXPECT_EQ(lua_gettop(L), top) << label;
        EXPECT_EQ(log.Count("Failed to run string in Lua"), fails ? 1 : 0) << label;
      }
      {
        TLogCapture log(kLogError);
        const int top = lua_gettop(L);
        RunLuaChunk(TextFor(error), "chunk");
        // A successful RunLuaChunk leaves exactly one value, here nil since the text returns
        // nothing; a failed one leaves none.
        EXPECT_EQ(lua_gettop(L), top + (fails ? 0 : 1)) << label;
        lua_settop(L, top);
        EXPECT_EQ(log.Count("Failed to run string in Lua"), fails ? 1 : 0) << label;
      }
      {
        lua_getglobal(L, "load");
        lua_pushstring(L, TextFor(error));
        lua_call(L, 1, 1);  // a function, or nil for the syntax error
        // For the syntax error the value is nil: luaL_ref pops it and gives LUA_REFNIL, so
        // RunLuaReference has nil to call and fails at the call. luaL_unref ignores that
        // reference, so the release needs no case of its own.
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        TLogCapture log(kLogError);
        const int top = lua_gettop(L);
        // The argument is pushed after top is taken, so an equal height afterwards means that the
        // runner consumed it, on success and on failure.
        lua_pushinteger(L, 7);
        RunLuaReference(reference, 1);
        EXPECT_EQ(lua_gettop(L), top) << label;
        EXPECT_EQ(log.Count("Failed to run reference in Lua"), fails ? 1 : 0) << label;
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
      }
    }
  }
  // The static pointers lead to this function's locals, so the observer has to go before they do.
  SetFrameProfilingOn(false);
  SetProfilerObserver({});
  EXPECT_GT(begins, 0);
  // A failed script must end its span too; a missing end would show as a difference here.
  EXPECT_EQ(begins, ends);
}

TEST(LuaState, RunnerResults) {
  TLuaSession session(TSessionData::kEmptyGame);
  lua_State* L = session.L();
  const int top = lua_gettop(L);
  // RunLuaString leaves both results on the stack, and its caller has to remove them.
  ASSERT_TRUE(RunLuaString("return 1, 2"));
  ASSERT_EQ(lua_gettop(L), top + 2);
  EXPECT_EQ(lua_tointeger(L, -2), 1);
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_settop(L, top);
  // RunLuaChunk settles on one value: of true and 5 the first stays, and a chunk that returns
  // nothing gives nil.
  RunLuaChunk("return true, 5", "chunk");
  ASSERT_EQ(lua_gettop(L), top + 1);
  EXPECT_TRUE(lua_isboolean(L, -1));
  lua_settop(L, top);
  RunLuaChunk("local a = 1", "chunk");
  ASSERT_EQ(lua_gettop(L), top + 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, top);
  // Precompiled chunks are refused: every runner loads text only.
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "dump");
  luaL_loadstring(L, "x = 42");
  lua_call(L, 1, 1);
  // Copied before the stack is cleared, since the text belongs to Lua and may be collected once
  // popped. Reading it as a C string stops at the first zero byte, but the loader knows a binary
  // chunk by its first byte, so the refusal is still reached.
  const std::string bytecode = lua_tostring(L, -1);
  lua_settop(L, top);
  TLogCapture log(kLogError);
  EXPECT_FALSE(RunLuaScript(bytecode.c_str(), "named"));
  EXPECT_FALSE(RunLuaString(bytecode.c_str()));
  EXPECT_TRUE(log.Has("attempt to load a binary chunk"));
  EXPECT_EQ(session.Expr("x"), "nil");
}

TEST(LuaState, RunLuaFile) {
  TStateGuard guard;
  TLuaSession session(TSessionData::kEmptyGame);
  TempTree tree;
  tree.WriteFile("good.lua", "fromFile = 'yes'\n");
  tree.WriteFile("bad.lua", "error('file failed')\n");
  const std::string good = tree.At("good.lua");
  const std::string bad = tree.At("bad.lua");
  for (bool debugging : {false, true}) {
    SetScriptDebugging(debugging);
    TLogCapture log(kLogError);
    const int top = lua_gettop(session.L());
    EXPECT_FALSE(RunLuaFile(TString::ConstructFromUtf8(tree.At("missing.lua"))));
    // Counted right after the missing file, before the other runs can add lines to the same
    // capture.
    EXPECT_EQ(log.Count("Failed to load and run file '"), 1);
    EXPECT_TRUE(log.Has("cannot open"));
    EXPECT_FALSE(RunLuaFile(TString::ConstructFromUtf8(bad)));
    EXPECT_TRUE(RunLuaFile(TString::ConstructFromUtf8(good)));
    EXPECT_FALSE(RunLuaFileNarrow(tree.At("missing.lua").c_str()));
    EXPECT_TRUE(RunLuaFileNarrow(good.c_str()));
    // One check covers all five calls: whether a file is missing, raises or runs, nothing may stay
    // on the stack.
    EXPECT_EQ(lua_gettop(session.L()), top);
  }
  EXPECT_EQ(session.Expr("fromFile"), "yes");
}

TEST(LuaState, ScriptsRunUnderTheActivityLabel) {
  TLuaSession session(TSessionData::kEmptyGame);
  // Lets a script read the label while it runs. The script keeps it in a global, so the later Expr
  // reports what held during the run and not what holds at its own time.
  lua_pushcfunction(session.L(), [](lua_State* L) -> int {
    lua_pushstring(L, GetActivityLabel());
    return 1;
  });
  lua_setglobal(session.L(), "currentLabel");
  SetActivityLabel("Loading");
  EXPECT_TRUE(RunLuaScript("seenLabel = currentLabel()", ""));
  EXPECT_EQ(session.Expr("seenLabel"), "Lua Script");
  EXPECT_STREQ(GetActivityLabel(), "Loading");
  SetActivityLabel("");
}

TEST(LuaState, ReportLuaErrorLogsTheValueAndATraceback) {
  TStateGuard guard;
  TLuaSession session(TSessionData::kEmptyGame);
  // Static because the hook's lambda captures nothing. Each report overwrites it, so the last
  // check sees the second script's report alone.
  static std::string reported;
  LuaHostHooks().reportScriptError = [](lua_State*, const char* message) { reported = message ? message : "(null)"; };
  SetScriptDebugging(true);
  TLogCapture log;
  EXPECT_FALSE(RunLuaScript("error('reported here')", "chunk"));
  EXPECT_NE(reported.find("reported here"), std::string::npos);
  EXPECT_TRUE(log.Has("stack traceback"));
  // The handler hands the error value back, so the runner's line has it.
  EXPECT_TRUE(log.Has("Failed to run string in Lua: [string \"chunk\"]:1: reported here"));
  // A value that is no text reaches the hook as no message.
  EXPECT_FALSE(RunLuaScript("error({})", "chunk"));
  EXPECT_EQ(reported, "(null)");
  // Taken out before the session closes; the guard, declared ahead of the session, acts only
  // afterwards.
  LuaHostHooks().reportScriptError = nullptr;
}

TEST(LuaState, ScriptContextAndShortenedText) {
  SetCurrentScriptContext("AnimationStoppedHook");
  EXPECT_STREQ(GetCurrentScriptContext(), "AnimationStoppedHook");
  SetCurrentScriptContext(nullptr);
  EXPECT_STREQ(GetCurrentScriptContext(), "");
  // The two characters backslash and n become one space first, and the result is then cut to 120
  // units. In the last row 118 + 2 + 2 = 122 units shrink to 121 and lose the z; cutting first
  // would have lost both letters.
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"a\\nb", u"a b"},
      {u"\\n\\n", u"  "},
      {u"trailing\\", u"trailing\\"},
      {std::u16string(130, u'x'), std::u16string(120, u'x')},
      {std::u16string(118, u'x') + u"\\nyz", std::u16string(118, u'x') + u" y"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenScriptText(TString(c.in)), TString(c.out));
}

TEST(LuaState, SpriteTableTextReadsBack) {
  TSprite before;
  before.SetPath("untouched.png");
  EXPECT_FALSE(before.FromTableString(u"{path='a.png'}"));  // no state, no reader
  TLuaSession session(TSessionData::kEmptyGame);
  // Paths that strain the quoting between writer and reader, among them one that looks like a
  // further field and has to come back as plain text. The literal is split after \x01 because the
  // 7 would otherwise join the hex escape.
  const std::vector<std::string> paths = {
      "it's \"quoted\"\\pic.png",
      "a\\\\b\\'c",
      "',transparency=os.exit(3),x='",
      "line\nbreak\r\tand\x01"
      "7digit",
      "\xc3\xa9t\xc3\xa9/\xe2\x82\xac.png",
      "",
      "trailing\\",
  };
  for (const std::string& path : paths) {
    TSprite s;
    s.SetPath(TCompactString(path.c_str()));
    s.SetPosition(TPoint(4, -2));
    s.SetColorKey(0xFF00FF);
    s.SetPause(300);
    TSprite back;
    ASSERT_TRUE(back.FromTableString(s.ToTableString())) << path;
    // Backslashes come back as forward slashes, so a\\b\'c is expected as a//b/'c.
    std::string expected = path;
    for (char& c : expected)
      if (c == '\\') c = '/';
    EXPECT_EQ(std::string(back.GetPath().c_str()), expected);
    EXPECT_EQ(back.GetPosition().x, 4);
    EXPECT_EQ(back.GetPosition().y, -2);
    EXPECT_EQ(back.GetTransparency(), eTransparencyColorKey);
    EXPECT_EQ(back.GetTranspColor(), 0xFF00FFu);
    EXPECT_EQ(back.GetPause(), 300);
  }
  // The two endless loops would hang the test if the text were run as code. The rest cover a value
  // that is no table, a table without a path, a name or a call as the path, text after the table,
  // and no text at all. An empty path is accepted above, a missing one is not.
  const char16_t* refused[] = {
      u"{path=print('x')}",
      u"(function() while true do end end)()",
      u"{path=(function() local n = 0 while true do n = n + 1 end end)()}",
      u"5",
      u"'text'",
      u"{position={x=1,y=2}}",
      u"{path='a'} x",
      u"",
      u"{path=os}",
  };
  for (const char16_t* text : refused) {
    // The path set beforehand shows that a refused text leaves it as it was.
    TSprite s;
    s.SetPath("kept.png");
    EXPECT_FALSE(s.FromTableString(text)) << TString(text).ToStdString();
    EXPECT_EQ(std::string(s.GetPath().c_str()), "kept.png");
  }
  // Neither accepted nor refused texts may leave anything on the stack.
  EXPECT_EQ(lua_gettop(session.L()), 0);
}

}  // namespace
