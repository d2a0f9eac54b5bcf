// The system global with recording services and sound: its methods and
// properties, setPaused's targets, the mode list, the /proc readers over
// texts made here, readFile's names, action-part hooks and the settings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/support/recording_sound.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/platform/system_description.h"
#include "lua/bindings/object_binding.h"
#include "lua/modules/script_game_services.h"
#include "lua/modules/script_modules.h"
#include "lua/modules/system_object.h"
#include "lua/support/lua_session.h"
#include "lua/support/recording_script_services.h"
#include "render/texture_pages.h"
#include "scene/scenes/scene.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

struct TSystemServices final : luatest::TRecordingScriptServices {
  TRect GetGameDisplayRect() override { return TRect(); }
  TSoundInterface* GetSoundInterface() override { return &sound; }
  bool IsVideoPlaying() override { return videoPlaying; }
  void StopVideo() override { calls.push_back("stop video"); }
  void PauseVideo() override { calls.push_back("pause video"); }
  void ResumeVideo() override { calls.push_back("resume video"); }
  void SkipText() override { calls.push_back("skip text"); }
  TGScene* GetShownScene() override { return scene; }
  TKesObjRef GetCurrentCursor() override { return cursor; }
  void SetCursor(const TKesObjRef& to) override { cursor = to; }
  TGScene* scene = nullptr;
  TKesObjRef cursor;
  soundtest::RecordingSound sound;
  bool videoPlaying = false;
  std::vector<std::string> calls;
};

// Kept at namespace scope so that the display mode seam can read it from a lambda without
// captures.
std::vector<TPoint> g_modes;

class SystemObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the seams as they were, so that a test replacing one, such as displayModes, does not
    // affect the next.
    saved = SystemObjectSeams();
    InstallScriptGameServices(&services);
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
    EngineSettings = TEngineSettings();
  }
  void TearDown() override {
    // Closing the Lua state runs the finalizers of its remaining objects, so it goes first, while
    // the services are still installed.
    session.reset();
    InstallScriptGameServices(nullptr);
    SystemObjectSeams() = saved;
    EngineSettings = TEngineSettings();
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }

  TSystemObjectSeams saved{};
  TSystemServices services;
  std::unique_ptr<luatest::TLuaSession> session;
};

TEST_F(SystemObject, MethodsPropertiesAndGlobals) {
  EXPECT_EQ(Eval("return type(system.readFile) .. type(system.__index)"), "functionfunction");
  EXPECT_EQ(Eval("return system.version .. ' ' .. system.build"), "5.1.0 1206");
  EXPECT_EQ(Eval("return system.isVideoPlaying"), "false");
  EXPECT_EQ(Eval("return system.noSuchKey"), "nil");
  EXPECT_EQ(Eval("return system[1]"), "nil");
  EXPECT_EQ(Eval("return type(system.cacheContents)"), "string");
  // rawget bypasses the metatable, so nil here means the assignment left nothing in the table
  // itself.
  EXPECT_EQ(Eval("system.x = 3 return rawget(system, 'x')"), "nil");
  EXPECT_EQ(Eval("return type(steam) .. type(galaxy) .. tostring(steam.unlock)"), "tabletablenil");
}

uint32_t fakeTicks = 0;
uint32_t FakeClock() { return fakeTicks; }
// The extra 12345 bytes make the size uneven, so the 5 expected from system.memoryUsed also shows
// that a part of a MiB is dropped.
uint64_t FiveMiB() { return (5ull << 20) + 12345; }

TEST_F(SystemObject, StatisticsProperties) {
  ResetProcessStatistics();
  SetStatisticsClock(FakeClock);
  SetPrivateBytesSource(FiveMiB);
  EXPECT_EQ(Eval("return system.frameTime .. ' ' .. system.lastFrameTime"), "0 0") << "before any frame";
  // Frames of 33 ms: the window closes past 500 ms, counting the first call's 0.
  for (int frame = 0; frame < 17; ++frame) {
    // The clock moves after the call, so the 17 calls see 0, 33, 66 and so on up to 528. The 16th
    // sees 495, still inside the window; the 17th passes 500, and 528 / 17 = 31.06 gives the
    // integer 31 expected below rather than 33.
    UpdateFrameTimeAverage();
    fakeTicks += 33;
  }
  SetFrameTimerValue(3, 42);
  EXPECT_EQ(Eval("return math.type(system.frameTime) .. ' ' .. system.frameTime"), "integer 31");
  EXPECT_EQ(Eval("return system.lastFrameTime"), "42");
  EXPECT_EQ(Eval("return system.memoryUsed"), "5");
  EXPECT_EQ(Eval("return math.type(system.vramUsed)"), "integer");
  // The shift by 20 turns bytes into whole MiB, the unit the script sees.
  EXPECT_EQ(Eval("return system.vramUsed"), std::to_string(GetVideoMemoryEstimate() >> 20));
  // The fake source and clock are set through free functions and would stay in place after this
  // test, so they are taken out here.
  SetPrivateBytesSource(nullptr);
  SetStatisticsClock(nullptr);
  ResetProcessStatistics();
}

int StoreAnswer(lua_State* L) {
  lua_pushstring(L, "from the store");
  return 1;
}
// The pair of nulls ends the list, as Lua's registration functions expect. The array is static
// data, so the pointer the hook returns stays valid.
const luaL_Reg kSteamFunctions[] = {{"isReady", StoreAnswer}, {nullptr, nullptr}};

TEST_F(SystemObject, StoreClientsGiveTheirFunctions) {
  ScriptModuleHooks().steamFunctions = [] { return kSteamFunctions; };
  // SetUp has already opened the modules without this hook, so they are opened again. Only steam
  // gets the function: galaxy.isReady stays nil, which gives the "nil" at the end of the expected
  // text.
  OpenScriptModules(session->L());
  EXPECT_EQ(Eval("return steam.isReady() .. tostring(galaxy.isReady)"), "from the storenil");
  ScriptModuleHooks() = TScriptModuleHooks();
}

// The store objects' own metatables: an assignment is dropped, whatever the
// key, a function name included, and the functions stay.
TEST_F(SystemObject, StoreObjectsIgnoreAssignments) {
  ScriptModuleHooks().steamFunctions = [] { return kSteamFunctions; };
  OpenScriptModules(session->L());
  for (const char* object : {"steam", "galaxy"}) {
    SCOPED_TRACE(object);
    const std::string o = object;
    // Read both ways: the plain index goes through the metatable and rawget does not, so a value
    // kept in either place would show.
    EXPECT_EQ(Eval(o + ".x = 5 return tostring(" + o + ".x) .. tostring(rawget(" + o + ", 'x'))"), "nilnil");
    EXPECT_EQ(Eval(o + "[1] = true return tostring(" + o + "[1])"), "nil");
    EXPECT_EQ(Eval("return type(getmetatable(" + o + ").__gc)"), "function");
  }
  // Lua calls __newindex only for keys missing from the table itself, so a function held as a
  // plain field would be replaced by 7 and the call would fail.
  EXPECT_EQ(Eval("steam.isReady = 7 return steam.isReady()"), "from the store");
  ScriptModuleHooks() = TScriptModuleHooks();
}

TEST_F(SystemObject, SettingsAreTheEngineSettings) {
  // pauseMainLoops is written twice, first true and then the number 5, and must still be true
  // afterwards.
  Eval("system.moviePauseAllowed = false system.pauseOnFocusLost = false system.pauseMainLoops = true"
       " system.pauseEngineUpdate = true system.pauseMainLoops = 5");
  EXPECT_FALSE(EngineSettings.moviePauseAllowed);
  EXPECT_FALSE(EngineSettings.pauseOnFocusLost);
  EXPECT_TRUE(EngineSettings.pauseMainLoops);
  EXPECT_TRUE(EngineSettings.pauseEngineUpdate);
  // Write-only.
  EXPECT_EQ(Eval("return system.pauseMainLoops"), "nil");
}

TEST_F(SystemObject, SoundsVideosAndTexts) {
  // The flag picks between pausing and resuming, and a number picks the sound: 12.7 reaches the
  // sound interface as 12. Kind 4 is touched by none of these calls.
  Eval("system.pauseBackgroundMusic() system.pauseAllSounds() system.resumeBackgroundMusic()"
       " system.resumeAllSounds() system.setPaused(12, true) system.setPaused(12.7, false)");
  EXPECT_EQ(services.sound.calls,
            (std::vector<std::string>{"pause kind 0", "pause kind 1", "pause kind 2", "pause kind 3", "pause kind 5",
                                      "resume kind 0", "resume kind 1", "resume kind 2", "resume kind 3",
                                      "resume kind 5", "pause 12", "resume 12"}));
  {
    TLogCapture log;
    // Both calls only log and raise no Lua error, otherwise the second would not run and its
    // message would be absent.
    Eval("system.setPaused('x', true) system.setPaused(emptyObject, true)");
    EXPECT_TRUE(log.Has("setPaused: unknown type"));
    EXPECT_TRUE(log.Has("setPaused: can't use object"));
  }
  // Unlike the two cases above, a userdata that is not a game object raises a Lua error, whose
  // text Eval returns.
  EXPECT_NE(Eval("system.setPaused(io.stdout, true)").find("error"), std::string::npos);
  // With no video playing, skipVideo and pauseVideo must not reach the services, so this line adds
  // just "skip text" to the calls. The same two calls get through once videoPlaying is set.
  Eval("system.skipVideo() system.pauseVideo() system.skipText()");
  services.videoPlaying = true;
  Eval("system.skipVideo() system.pauseVideo() system.resumeVideo()");
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"skip text", "stop video", "pause video", "resume video"}));
}

TEST_F(SystemObject, DisplayModesSkipOnlyRepeatedSizes) {
  SystemObjectSeams().displayModes = [] { return g_modes; };
  struct TCase {
    std::vector<TPoint> modes;
    const char* listed;
  } cases[] = {
      {{{1920, 1080}, {1920, 1080}, {1280, 1024}, {1280, 960}, {800, 600}}, "1920x1080,1280x1024,1280x960,800x600"},
      {{{800, 600}, {1280, 960}, {1280, 1024}}, "800x600,1280x960,1280x1024"},
      {{}, ""},
  };
  for (const TCase& c : cases) {
    g_modes = c.modes;
    // Order is kept as delivered, not sorted, as the ascending second case shows. Only an equal
    // width and height counts as a repeat: 1280x1024 and 1280x960 both stay.
    EXPECT_EQ(Eval("return table.concat(system.getDisplayModes(), ',')"), c.listed);
  }
}

TEST_F(SystemObject, MachineFactsFromProcTexts) {
  struct TCase {
    std::string cpuinfo, meminfo;
    std::string model;
    int64_t mhz, ram, swapFree;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: Test CPU  \ncpu MHz\t\t: 2400.123\n", "MemTotal:  16384000 kB\nSwapFree: 2048 kB\n",
       "Test CPU", 2400, 16384000, 2048},
      {"", "", "", 0, 0, 0},
      {"model name\nmodel namex: no\ncpu MHz : garbage\n", "MemTotal: 99999999999999999999999 kB\nSwapFree:-5 kB\n", "",
       0, 0, 0},
  };
  for (const TCase& c : cases) {
    // The first case trims the spaces after the model name and cuts 2400.123 to 2400. Empty texts
    // give an empty name and zeros. In the third, a key without a colon and the longer key "model
    // namex" do not match, and a value that is no number, too large for 64 bits or negative
    // becomes 0.
    const TMachineFacts facts = ReadMachineFacts(c.cpuinfo, c.meminfo);
    EXPECT_EQ(facts.cpuModel, c.model);
    EXPECT_EQ(facts.cpuMHz, c.mhz);
    EXPECT_EQ(facts.ramKB, c.ram);
    EXPECT_EQ(facts.swapFreeKB, c.swapFree);
  }
  // On this machine: the cores and the operating system agree with SDL and uname.
  EXPECT_EQ(Eval("return system.systemInfo().cpuCores"), std::to_string(SDL_GetCPUCount()));
  EXPECT_EQ(Eval("return system.systemInfo().os"), GetOperatingSystemName());
  // The amount differs between machines, so only its being positive can be checked.
  EXPECT_EQ(Eval("return system.systemInfo().ram > 0"), "true");
}

TEST_F(SystemObject, ReadFileNames) {
  TempTree tree;
  tree.MakeDir("dir");
  // The explicit length 3 is needed because a string built from the bare literal would end at the
  // zero byte. The length checks below then show that reading does not stop there either.
  tree.WriteFile("dir/data.bin", std::string("a\0b", 3));
  EXPECT_EQ(Eval("return #system.readFile('" + tree.At("dir/data.bin") + "')"), "3");
  EXPECT_EQ(Eval("return #system.readFile('kespath:" + tree.At("dir/data.bin") + "')"), "3");
  std::string backslashed = tree.At("dir/data.bin");
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  std::string escaped;
  // The path is pasted into a Lua string literal, where a single backslash would start an escape
  // sequence, so each one is doubled.
  for (char c : backslashed) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(Eval("return #system.readFile('" + escaped + "')"), "3");
  TLogCapture log;
  // A missing file gives no return value at all, not nil: select('#') would count a nil as 1.
  EXPECT_EQ(Eval("return select('#', system.readFile('" + tree.At("missing") + "'))"), "0");
  EXPECT_NE(Eval("system.readFile({})").find("bad argument #1"), std::string::npos);
}

TEST_F(SystemObject, ControllersCursorAndSavegameList) {
  EXPECT_EQ(Eval("return system.controllerCount()"), "0");
  // Indexes without a controller return no values, so each select gives 0 and the two are joined
  // as "00".
  EXPECT_EQ(Eval("return select('#', system.controllerGuid(0)) .. select('#', system.controllerName(99))"), "00");
  EXPECT_EQ(Eval("return system.joystickCount() >= 0"), "true");
  gametest::TGameDb db;
  TKesObjRef menu = db.Make(schema::table::Scenes, u"Menu");
  TKesObjRef arrow = db.Make(schema::table::Cursors, u"Arrow");
  {
    TGScene scene(menu);
    services.scene = &scene;
    struct TCase {
      const char* value;
      const char* selected;
    } cases[] = {{"3", "3"}, {"3.7", "3"}, {"'5'", "3"}, {"-2.5", "-2"}};
    // Values are converted to integers by cutting towards zero, so -2.5 becomes -2 where rounding
    // down would give -3. The quoted '5' shows that a numeric string is accepted too.
    for (const TCase& c : cases)
      EXPECT_EQ(Eval(std::string("system.selectedSavegame = ") + c.value + " return system.selectedSavegame"),
                c.selected)
          << c.value;
    EXPECT_EQ(Eval("return system.savegamesCount .. ',' .. system.savegamesScrollPos"), "0,0");
    // The services hold a bare pointer, so it is cleared before the scene is destroyed at the end
    // of this block.
    services.scene = nullptr;
  }
  // Leaves the object on the Lua stack, from where lua_setglobal pops it into the global that the
  // scripts below use.
  PushLuaObject(session->L(), arrow.Get());
  lua_setglobal(session->L(), "arrow");
  Eval("system.cursor = arrow");
  EXPECT_EQ(services.cursor.Get(), arrow.Get());
  EXPECT_EQ(Eval("return system.cursor == arrow"), "true");
  EXPECT_NE(Eval("system.cursor = io.stdout").find("error"), std::string::npos);
  // The services outlive this test's local database, so the reference to its object is released
  // while the database still exists.
  services.cursor = TKesObjRef();
}

TEST_F(SystemObject, ConditionsAndHooks) {
  EXPECT_EQ(Eval("return system.getCondition(emptyObject)"), "false");
  EXPECT_NE(Eval("return system.getCondition(5)").find("bad argument #1"), std::string::npos);
  // The final return is reached only if neither registration raised an error, so the 1 stands for
  // both having been accepted.
  EXPECT_EQ(Eval("system.registerActionPartHook(40, 'onPart') system.registerActionPartHook(40, '') return 1"), "1");
  EXPECT_NE(Eval("system.registerActionPartHook('x', 'f')").find("bad argument #1"), std::string::npos);
}

}  // namespace
