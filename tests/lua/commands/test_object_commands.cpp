// The registration in the player's order and getObject, getTime,
// getProperty and isPointInsidePolygon over the fixture game.
#include <gtest/gtest.h>

#include <cstdlib>

#include "command_session.h"
#include "foundation/platform/store_hooks.h"
#include "foundation/platform/system_time.h"
#include "lua/modules/script_game_services.h"
#include "lua/support/recording_script_services.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "support/log_capture.h"
#include "support/test_paths.h"

namespace commandtest {
namespace {

// The player's 49 commands in their registration order.
const char* const kTableOrder[] = {"startAction",
                                   "stopAction",
                                   "startAnimation",
                                   "stopAnimation",
                                   "getVolume",
                                   "setVolume",
                                   "getCursorPos",
                                   "setCursorPos",
                                   "createScreenshot",
                                   "registerEventHandler",
                                   "unregisterEventHandler",
                                   "registerHookFunction",
                                   "initGameClient",
                                   "getGameClientStat",
                                   "setGameClientStat",
                                   "resetGameClientStats",
                                   "getGameClientAchievement",
                                   "setGameClientAchievement",
                                   "startDefaultBrowser",
                                   "getProperty",
                                   "startSound",
                                   "stopSound",
                                   "getSoundId",
                                   "getSoundProperty",
                                   "setSoundProperty",
                                   "toggleSoundPause",
                                   "setWindowTitle",
                                   "getWindowBrightness",
                                   "setWindowBrightness",
                                   "replaceGame",
                                   "startObjectTween",
                                   "startTween",
                                   "shaderCompile",
                                   "shaderUniform",
                                   "shaderSetOptions",
                                   "isPointInsidePolygon",
                                   "toggleWindowMode",
                                   "getWindowMode",
                                   "setWindowSize",
                                   "startHapticRumble",
                                   "stopHapticRumble",
                                   "startHapticEffect",
                                   "stopHapticEffect",
                                   "createHapticEffectConstant",
                                   "createHapticEffectPeriodic",
                                   "createHapticEffectCondition",
                                   "createHapticEffectRamp",
                                   "createHapticEffectLeftRight",
                                   "createEvent"};

// Runs script code against the loaded fixture game. The store hooks and the installed game
// services are global, so a test may change them freely and the destructor puts them back to empty
// for the next one.
class ObjectCommands : public ::testing::Test {
 protected:
  // The game is loaded before the session is made, because the session receives a pointer to it
  // and the tests look up its objects by id and by name.
  ObjectCommands() {
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    db.Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    session = std::make_unique<TCommandSession>(&db);
  }
  // The session is destroyed first, while the game it points to still exists; the global hooks and
  // services are emptied after it.
  ~ObjectCommands() override {
    session.reset();
    SetStoreClientHooks(TStoreClientHooks());
    InstallScriptGameServices(nullptr);
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }

  // Declared before the session so that it is destroyed after it; members are destroyed in reverse
  // order.
  TKestraluneGame db;
  std::unique_ptr<TCommandSession> session;
};

// Checks the registered names against the order table, then each command's global, its syntax
// entry and its mark as built in, and last the size of the whole registry.
TEST_F(ObjectCommands, LandedCommandsAreGlobalsInTheTablesOrder) {
  size_t count = 0;
  const char* const* names = RegisteredCommandNames(count);
  ASSERT_GE(count, 6u);
  // This index into the table moves forward and is not reset. Names missing from the registration
  // are skipped over, but one that comes too late in it fails: after startAction and
  // startAnimation the index is 2, so a following stopAction (entry 1) would run it to the end.
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    while (at < std::size(kTableOrder) && std::string(kTableOrder[at]) != names[i]) ++at;
    EXPECT_LT(at, std::size(kTableOrder)) << names[i] << " is out of the table's order";
  }
  // getObject and getTime are not in the order table, so they are added by hand to complete the
  // list of expected commands.
  std::vector<std::string> all(names, names + count);
  all.push_back("getObject");
  all.push_back("getTime");
  for (const std::string& name : all) {
    EXPECT_EQ(Eval("return type(" + name + ")"), "function") << name;
    EXPECT_TRUE(FindCommandSyntax(name.c_str())) << name;
    // Built in: never written into a savegame's variables.
    EXPECT_TRUE(IsBuiltinGlobal(TString::ConstructFromUtf8(name))) << name;
  }
  // With every expected name found above, equal sizes mean that the registry holds no command this
  // test doesn't know.
  EXPECT_EQ(CommandRegistrySize(), all.size());
}

// The function is kept in a local before its global is replaced, so the call through f shows that
// the command doesn't depend on its global name. The second Eval shows that the assignment
// outlives the piece of code that made it.
TEST_F(ObjectCommands, AnOverwrittenGlobalStaysAndItsEntryStillWorks) {
  EXPECT_EQ(Eval("local f = getTime; getTime = 5; return math.type(f())"), "integer");
  EXPECT_EQ(Eval("return getTime"), "5");
}

TEST_F(ObjectCommands, GetObject) {
  // An id and a path that lead to the same object must give values that compare equal in Lua.
  EXPECT_EQ(Eval("return getObject('(9,3)') == getObject('Animations[back]')"), "true");
  // Guards the line above: two failed lookups would both give emptyObject and would also be equal.
  EXPECT_EQ(Eval("return getObject('(9,3)') == emptyObject"), "false");
  EXPECT_EQ(Eval("return getObject('Animations[Key]').name"), "Key");
  {
    // With false as the second argument a failed lookup is silent. The block ends this capture
    // before the next one starts.
    TLogCapture log(kLogWarning);
    EXPECT_EQ(Eval("return getObject('Scenes[Nowhere]', false) == emptyObject"), "true");
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  TLogCapture log(kLogWarning);
  // Without the second argument the same lookup still returns emptyObject but logs one warning.
  EXPECT_EQ(Eval("return getObject('Scenes[Nowhere]') == emptyObject"), "true");
  EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  // A number is not taken for an id or converted to a string; it is a syntax error.
  EXPECT_EQ(Eval("return getObject(3)"), "error: test:1: Invalid syntax for command getObject");
}

// t0 and t1 are read from one running count, and t1 also restarts it. If t0 is 5 and t1 is 46, the
// difference is 41, and t2 holds just the short time since the restart.
TEST_F(ObjectCommands, GetTimeMeasuresAndResets) {
  Eval("t0 = getTime()");
  // Sets the lower bound that t1 - t0 is compared with; there is no upper bound, as a busy machine
  // may sleep longer.
  TStopWatch::MilliSleep(40);
  Eval("t1 = getTime({flags=1, reset=true})");
  Eval("t2 = getTime({flags=1, r=false})");
  EXPECT_EQ(Eval("return t1 - t0 >= 40"), "true");
  // Without the restart t2 would be at least t1, and so could not be below t1 - t0.
  EXPECT_EQ(Eval("return t2 < t1 - t0"), "true");
  // The reset field has to be a boolean; the number 1 is not accepted in its place.
  EXPECT_EQ(Eval("return getTime({flags=1, reset=1})"), "error: test:1: Invalid syntax for command getTime");
}

bool Yes() { return true; }
// Answers true just when asked without a listener, so the two properties that use it give
// different results: galaxy_initialized becomes true below while galaxy_ready stays false.
bool GalaxyReady(bool withListener) { return !withListener; }

// Recording services with four different numbers in the display rectangle, so that swapped fields
// would show.
struct Services final : luatest::TRecordingScriptServices {
  Services() { displayRect = TRect{1, 2, 640, 480}; }
};

// Goes from no hooks and no services to both being installed, since the same property names must
// answer in each state.
TEST_F(ObjectCommands, GetProperty) {
  EXPECT_EQ(Eval("return getProperty('platform')"), "win");
  // With no hooks set, the store properties are false and raise no error.
  for (const char* name : {"steam_initialized", "galaxy_initialized", "galaxy_ready"}) {
    EXPECT_EQ(Eval(std::string("return getProperty('") + name + "')"), "false") << name;
  }
  TStoreClientHooks hooks;
  hooks.steamReady = &Yes;
  hooks.galaxyReady = &GalaxyReady;
  SetStoreClientHooks(hooks);
  EXPECT_EQ(Eval("return getProperty('steam_initialized')"), "true");
  EXPECT_EQ(Eval("return getProperty('galaxy_initialized')"), "false");  // the library is not available
  hooks.galaxyAvailable = &Yes;
  SetStoreClientHooks(hooks);
  EXPECT_EQ(Eval("return getProperty('galaxy_initialized')"), "true");
  EXPECT_EQ(Eval("return getProperty('galaxy_ready')"), "false");

  {
    TLogCapture log(kLogWarning);
    // Property names are matched with their case: 'Platform' fails although 'platform' works
    // above.
    EXPECT_EQ(Eval("return getProperty('Platform')"), "error: test:1: Failed to execute command getProperty");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Unsupported property 'Platform'.");
  }
  {
    TLogCapture log(kLogWarning);
    // This property needs the game services. Before they are installed the command fails and logs
    // the reason, and does not return an empty rectangle.
    EXPECT_EQ(Eval("return getProperty('display_resolution')"), "error: test:1: Failed to execute command getProperty");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "getProperty display_resolution: no script game services installed");
  }
  Services services;
  // The same property now succeeds, which shows that the services are looked up at the time of the
  // call.
  InstallScriptGameServices(&services);
  EXPECT_EQ(Eval("local r = getProperty('display_resolution') return r.x..','..r.y..','..r.width..','..r.height"),
            "1,2,640,480");
}

// The language is read from the environment at each call, so changing LC_ALL between two calls
// changes the answer. The variable belongs to the whole process and has to be restored for the
// tests that follow.
TEST_F(ObjectCommands, SystemLanguage) {
  const char* old = std::getenv("LC_ALL");
  // Copied into a string because the pointer from getenv may become invalid once setenv changes
  // the variable.
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The encoding after the dot is cut off: de_DE.UTF-8 gives de_DE.
  EXPECT_EQ(Eval("return getProperty('system_language_code')"), "de_DE");
  // Only checked for not being empty; the text itself is left open.
  EXPECT_EQ(Eval("return #getProperty('system_language') > 0"), "true");
  setenv("LC_ALL", "C", 1);
  // The "C" locale names no language, and both properties then give an empty string without an
  // error.
  EXPECT_EQ(Eval("return getProperty('system_language_code')"), "");
  EXPECT_EQ(Eval("return getProperty('system_language')"), "");
  // A variable that was not set is removed again; setting it to an empty string would leave a
  // different environment.
  if (old) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// Covers a point inside, a point outside, and shapes with too few corners: two corners or none
// enclose nothing and give false. A point without y is a syntax error and not a point at y 0.
TEST_F(ObjectCommands, IsPointInsidePolygon) {
  const std::string square = "{{x=0,y=0},{x=10,y=0},{x=10,y=10},{x=0,y=10}}";
  struct Case {
    const char* point;
    std::string polygon;
    const char* result;
  } cases[] = {
      {"{x=5,y=5}", square, "true"},
      {"{x=15,y=5}", square, "false"},
      {"{x=5,y=5}", "{{x=0,y=0},{x=10,y=10}}", "false"},
      {"{x=0,y=0}", "{}", "false"},
      {"{x=5}", square, "error: test:1: Invalid syntax for command isPointInsidePolygon"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return isPointInsidePolygon(") + c.point + ", " + c.polygon + ")"), c.result)
        << c.point << " " << c.polygon;
  }
}

}  // namespace
}  // namespace commandtest
