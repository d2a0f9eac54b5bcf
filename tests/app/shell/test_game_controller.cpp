/*
 * Checks TGameController against pads that SDL simulates and a haptic API that lives in memory. A
 * test attaches a virtual pad, passes its device index to AddController and gets an id back; with
 * the fake installed, this also opens a fake device, whose recorded uploads, runs and stops are
 * read afterwards. The fake must be installed and its effect bits chosen before a pad is added,
 * since opening copies those bits. Stick results land in the global PlayerState, which outlives a
 * test, so the fixture resets the walk fields. Teardown closes the controllers before it removes
 * the pads and the fake.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "app/shell/desktop.h"
#include "app/shell/game_controller.h"
#include "app/shell/player_state.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace game_controller_test {

namespace {

// Haptic devices that exist only here: each joystick gets one, with the
// supported-effect bits the test gives it.
class TRecordingHaptics final : public THapticApi {
 public:
  struct Device {
    unsigned int query = SDL_HAPTIC_LEFTRIGHT;
    int axes = 2;
    bool runFails = false;
    int nextEffect = 0;
    // Indexed by the effect id that NewEffect returned. UpdateEffect overwrites an entry in place,
    // so it shows the latest values, not a history.
    std::vector<SDL_HapticEffect> uploaded;
    std::vector<int> runs;
    std::vector<int> stops;
    int stopAll = 0;
    bool closed = false;
  };

  std::vector<Device> devices;  // in opening order
  // Copied into a device by Open, so a change affects pads added later and leaves the open ones as
  // they are.
  unsigned int nextQuery = SDL_HAPTIC_LEFTRIGHT;

  // Handles are positions counted from 1, so the first device is not a null pointer: handle 1 is
  // devices[0]. The reference holds only until the next Open, whose push_back may move the vector.
  Device& Of(SDL_Haptic* haptic) { return devices[size_t(reinterpret_cast<uintptr_t>(haptic)) - 1]; }

  bool JoystickIsHaptic(SDL_Joystick*) override { return true; }
  SDL_Haptic* Open(SDL_Joystick*) override {
    devices.push_back(Device{});
    devices.back().query = nextQuery;
    return reinterpret_cast<SDL_Haptic*>(uintptr_t(devices.size()));
  }
  // The entry stays in the vector, so later handles keep their positions and a test can still
  // inspect a closed device.
  void Close(SDL_Haptic* haptic) override { Of(haptic).closed = true; }
  // Only an answer to the caller: NewEffect does not enforce this limit.
  int NumEffects(SDL_Haptic*) override { return 16; }
  unsigned int Query(SDL_Haptic* haptic) override { return Of(haptic).query; }
  int NumAxes(SDL_Haptic* haptic) override { return Of(haptic).axes; }
  // Refuses with -1 when the type's bit is missing from the device's query, and then neither
  // stores anything nor uses up an id. So nextEffect stays equal to uploaded.size(), which
  // UpdateEffect relies on.
  int NewEffect(SDL_Haptic* haptic, SDL_HapticEffect* effect) override {
    Device& device = Of(haptic);
    if ((device.query & effect->type) == 0) return -1;
    device.uploaded.push_back(*effect);
    return device.nextEffect++;
  }
  int UpdateEffect(SDL_Haptic* haptic, int effect, SDL_HapticEffect* data) override {
    Of(haptic).uploaded.at(size_t(effect)) = *data;
    return 0;
  }
  int RunEffect(SDL_Haptic* haptic, int effect, Uint32) override {
    Device& device = Of(haptic);
    // Recorded before the result is chosen, so a run that runFails turns into an error is still
    // listed.
    device.runs.push_back(effect);
    return device.runFails ? -1 : 0;
  }
  int StopEffect(SDL_Haptic* haptic, int effect) override {
    Of(haptic).stops.push_back(effect);
    return 0;
  }
  int StopAll(SDL_Haptic* haptic) override {
    ++Of(haptic).stopAll;
    return 0;
  }
  // The simple rumble calls succeed but leave no record; a test can see a rumble only through an
  // uploaded left/right effect.
  int RumbleSupported(SDL_Haptic*) override { return 1; }
  int RumbleInit(SDL_Haptic*) override { return 0; }
  int RumblePlay(SDL_Haptic*, float, Uint32) override { return 0; }
};

class GameControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    PlayerState.StickWalkVector = {0, 0};
    PlayerState.StickWalkReleased = false;
  }
  void TearDown() override {
    // Goes first, while the fake is still installed: its handles are small integers, not real SDL
    // objects, and must not reach SDL's own haptic functions.
    TGameController::RemoveAllControllers();
    // Newest pad first, because SDL's device indices close up after a detach. With pads 0 and 1,
    // detaching 0 first would turn the other into 0 and leave the stored 1 stale.
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    SetHapticApi(nullptr);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }

  // A virtual joystick that SDL treats as a game controller; its device index.
  int AttachPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns int.
    EXPECT_GE(index, 0) << SDL_GetError();
    attached_.insert(attached_.begin(), index);
    return index;
  }

  // Outlives TearDown, which closes what is still open.
  TRecordingHaptics haptics;
  std::vector<int> attached_;
};

TEST_F(GameControllerTest, ADeviceAddedTwiceKeepsOneEntryAndOneId) {
  const int index = AttachPad();
  ASSERT_TRUE(SDL_IsGameController(index));
  TLogCapture capture(kLogInfo);
  const int32_t id = TGameController::AddController(index);
  ASSERT_GE(id, 0);
  EXPECT_EQ(TGameController::AddController(index), id);
  EXPECT_EQ(TGameController::ControllerCount(), 1);
  EXPECT_EQ(capture.Count("Added controller: "), 1);
  // An unknown id changes nothing; the known one closes the controller.
  TGameController::RemoveController(id + 100);
  EXPECT_EQ(TGameController::ControllerCount(), 1);
  TGameController::RemoveController(id);
  EXPECT_EQ(TGameController::ControllerCount(), 0);
  EXPECT_EQ(capture.Count("Closed controller: "), 1);
  // A device index that is not there is no controller.
  EXPECT_EQ(TGameController::AddController(99), -1);
}

// Feeds positions step by step and compares PlayerState after each one. A value must go beyond the
// dead zone to count: -8000 with a zone of 8000 still gives 0. The release flag rises only when a
// walk that had begun returns to zero on both axes, so x coming back while y is still pushed does
// not raise it.
TEST_F(GameControllerTest, LeftStickWalkAndRelease) {
  struct Step {
    int32_t x, y;
    TPoint walk;
    bool released;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const int32_t dead = 8000;
  const Case cases[] = {
      {"x only, then released", {{20000, 0, {20000, 0}, false}, {100, 50, {0, 0}, true}}},
      {"y only, then released", {{0, -20000, {0, -20000}, false}, {0, 0, {0, 0}, true}}},
      {"inside the dead zone never releases", {{7999, -8000, {0, 0}, false}, {0, 0, {0, 0}, false}}},
      {"both, then x comes back first",
       {{20000, 20000, {20000, 20000}, false}, {0, 20000, {0, 20000}, false}, {0, 0, {0, 0}, true}}},
  };
  for (const Case& one : cases) {
    // The result of a step depends on the walk before it, and most cases end with the flag set, so
    // each case needs a fresh start.
    PlayerState.StickWalkVector = {0, 0};
    PlayerState.StickWalkReleased = false;
    for (const Step& step : one.steps) {
      TGameController::UpdateLeftStick(step.x, step.y, dead);
      EXPECT_EQ(PlayerState.StickWalkVector.x, step.walk.x) << one.name;
      EXPECT_EQ(PlayerState.StickWalkVector.y, step.walk.y) << one.name;
      EXPECT_EQ(PlayerState.StickWalkReleased, step.released) << one.name;
    }
  }
}

TEST_F(GameControllerTest, RightStickVelocityAndTheZeroDivisor) {
  // The results fit a division by the difference of the last two arguments: 8000 - 4000 = 4000, so
  // 20000 gives 5 and -9000 gives -2.25, cut to -2.
  TGameController::UpdateRightStick(20000, -9000, 8000, 4000);
  EXPECT_EQ(PlayerState.StickCursorVelocity.x, 5);
  EXPECT_EQ(PlayerState.StickCursorVelocity.y, -2);  // truncated toward zero
  // x is now inside the dead zone and must replace the 5 left by the call before.
  TGameController::UpdateRightStick(100, 20000, 8000, 4000);
  EXPECT_EQ(PlayerState.StickCursorVelocity.x, 0);
  // Equal last arguments make the difference 0, and both axes must then be 0. Dividing by the
  // fourth argument alone would have given 20000 / 8000 = 2.
  TGameController::UpdateRightStick(20000, 20000, 8000, 8000);
  EXPECT_EQ(PlayerState.StickCursorVelocity.x, 0);
  EXPECT_EQ(PlayerState.StickCursorVelocity.y, 0);
}

TEST_F(GameControllerTest, EffectTypesAgainstDeviceSupport) {
  SetHapticApi(&haptics);
  haptics.nextQuery = SDL_HAPTIC_LEFTRIGHT | SDL_HAPTIC_SINE;
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  haptics.nextQuery = SDL_HAPTIC_LEFTRIGHT | SDL_HAPTIC_SPRING;
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  ASSERT_EQ(haptics.devices.size(), 2u);

  const int32_t direction[3] = {9000, 0, 0};
  int32_t firstHandle = -1;
  {
    // Sine: only the first device takes it; one warning for the second.
    TLogCapture capture(kLogWarning);
    const int32_t sine =
        TGameController::CreatePeriodicEffect(1, 1, direction, 500, -1, 100, 3000, 0, 0, -1, -1, -1, -1);
    EXPECT_GE(sine, 1);
    firstHandle = sine;
    EXPECT_EQ(capture.Count("does not support this effect"), 1);
    EXPECT_EQ(haptics.devices[0].uploaded.back().periodic.direction.dir[0], 9000);
    EXPECT_EQ(haptics.devices[0].uploaded.back().periodic.delay, 0);  // -1 leaves 0
  }
  {
    // Ramp: nobody; one warning per device and no handle used up.
    TLogCapture capture(kLogWarning);
    EXPECT_EQ(TGameController::CreateRampEffect(6, 2, direction, 100, 0, 0, 100, 0, 0, 0, 0), -1);
    EXPECT_EQ(capture.Count("does not support this effect"), 2);
  }
  {
    // A type index the operation does not accept.
    TLogCapture capture(kLogWarning);
    EXPECT_EQ(TGameController::CreateConstantEffect(3, 1, direction, 1, 0, 0, 0, 0, 0, 0), -1);
    // The whole list is compared: a refused type index gives one line in all, not one per device
    // as an unsupported effect does.
    EXPECT_EQ(capture.lines, std::vector<std::string>{"Unsupported property for haptic constant effect"});
  }
  // Spring, a condition: the second device's two axes get the values.
  const int32_t spring = TGameController::CreateConditionEffect(7, 100, 0, 10, 20, 30, 40, 5, 6);
  EXPECT_EQ(spring, firstHandle + 1);  // the refused ones used no handle
  const SDL_HapticCondition& condition = haptics.devices[1].uploaded.back().condition;
  EXPECT_EQ(condition.right_sat[1], 10);
  EXPECT_EQ(condition.left_coeff[1], 40);
  // The fake reports two axes, so index 2 keeps its 0 and does not get the center value 6.
  EXPECT_EQ(condition.center[2], 0);

  // Each effect runs only on the device it was uploaded to.
  EXPECT_TRUE(TGameController::StartEffect(spring));
  EXPECT_TRUE(haptics.devices[0].runs.empty());
  EXPECT_EQ(haptics.devices[1].runs.size(), 1u);
  EXPECT_FALSE(TGameController::StartEffect(99));
  EXPECT_TRUE(TGameController::StopEffect(firstHandle));
  EXPECT_EQ(haptics.devices[0].stops.size(), 1u);
  EXPECT_TRUE(haptics.devices[1].stops.empty());
}

TEST_F(GameControllerTest, HandlesAfterRemovals) {
  haptics.nextQuery = SDL_HAPTIC_LEFTRIGHT;
  SetHapticApi(&haptics);
  const int32_t first = TGameController::AddController(AttachPad());
  const int32_t second = TGameController::AddController(AttachPad());
  ASSERT_TRUE(first >= 0 && second >= 0);
  const int32_t a = TGameController::CreateLeftRightEffect(2, 100, 1000, 2000);
  EXPECT_GE(a, 1);
  TGameController::RemoveController(first);
  EXPECT_TRUE(haptics.devices[0].closed);
  // The removed device's effects are gone with it; the handle still runs on
  // the other one.
  haptics.devices[1].runs.clear();
  EXPECT_TRUE(TGameController::StartEffect(a));
  EXPECT_TRUE(haptics.devices[0].runs.empty());
  const int32_t b = TGameController::CreateLeftRightEffect(2, 100, 1000, 2000);
  EXPECT_EQ(b, a + 1);  // never reused
  TGameController::RemoveController(second);
  // With its last device removed the handle no longer runs anywhere, and a new effect has no
  // device to go to, hence -1 below.
  EXPECT_FALSE(TGameController::StartEffect(a));
  EXPECT_EQ(TGameController::CreateLeftRightEffect(2, 100, 1, 1), -1);
}

TEST_F(GameControllerTest, Rumble) {
  SetHapticApi(&haptics);
  EXPECT_FALSE(TGameController::StartRumble(1.0f, 1.0f, 100));  // no controller
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  // Set after the first pad was added, so only the second one lacks left/right support.
  haptics.nextQuery = SDL_HAPTIC_SINE;  // no left/right: no rumble effect
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  // Adding the pad uploaded this effect by itself. Tests that create further effects therefore
  // read uploaded.back() and not the first entry.
  ASSERT_EQ(haptics.devices[0].uploaded.size(), 1u);
  EXPECT_TRUE(haptics.devices[1].uploaded.empty());

  EXPECT_TRUE(TGameController::StartRumble(1.0f, 2.0f, 250));
  // Stays valid for the rest of the test, since StartRumble updates this entry in place and
  // uploads no new one. Strengths are limited to 0..1 and scaled by 65000: 2.0 gives 65000, 0.5
  // gives 32500 and -1.0 gives 0.
  const SDL_HapticLeftRight& rumble = haptics.devices[0].uploaded[0].leftright;
  EXPECT_EQ(rumble.large_magnitude, 65000);
  EXPECT_EQ(rumble.small_magnitude, 65000);
  EXPECT_EQ(rumble.length, 250u);
  EXPECT_TRUE(haptics.devices[1].runs.empty());
  TGameController::StartRumble(0.5f, -1.0f, 10);
  EXPECT_EQ(rumble.large_magnitude, 32500);
  EXPECT_EQ(rumble.small_magnitude, 0);
  haptics.devices[0].runFails = true;
  EXPECT_FALSE(TGameController::StartRumble(1.0f, 1.0f, 100));
  EXPECT_TRUE(TGameController::StopRumble());
  EXPECT_EQ(haptics.devices[0].stopAll, 1);
  EXPECT_EQ(haptics.devices[1].stopAll, 0);
}

TEST_F(GameControllerTest, DiagnosticsReportAndTheLogComesBack) {
  TempTree tree;
  // Must come before the log folder is asked for, so that the report path below lies in the
  // temporary tree.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    setenv(name, tree.Root().c_str(), 1);
  }
  TStandardPaths::SetGameNames(u"TestCompany", u"DiagGame", u"");
  const std::string report = PosixPath(TStandardPaths().GetUserLogDir() + u"controllerdiag.log");
  std::vector<TString> opened;
  // Records the path instead of opening a viewer. The hook refers to the local vector, so it is
  // taken out again at the end.
  SetViewerHook([&](const TString& path) { opened.push_back(path); });

  FILE* main = std::fopen(tree.At("messages.log").c_str(), "w+");
  ASSERT_NE(main, nullptr);
  PlayerState.LogFile = main;
  SetLogFile(&PlayerState.LogFile);

  RunControllerDiagnostics();
  std::string text = TempTree::ReadFile(report);
  EXPECT_NE(text.find("Controller Diagnostics"), std::string::npos) << text;
  EXPECT_NE(text.find("Found 0 joystick/s"), std::string::npos) << text;
  EXPECT_NE(text.find("No mappings file found"), std::string::npos) << text;

  AttachPad();
  RunControllerDiagnostics();
  text = TempTree::ReadFile(report);
  EXPECT_NE(text.find("Found 1 joystick/s"), std::string::npos) << text;
  EXPECT_NE(text.find("ID: 0 Name: Test Pad GUID: "), std::string::npos) << text;
  EXPECT_NE(text.find("Game Controller: "), std::string::npos) << text;
  EXPECT_NE(text.find("------"), std::string::npos) << text;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(PosixPath(opened[1]), report);

  // The diagnostics write to their own report, so this line shows that logging has returned to the
  // player's file: it must be in messages.log and absent from the report.
  KES_LOG(kLogError, "back in the player's log");
  // The log lets go of the file before it is closed; fclose then flushes it, so the read below
  // sees the line.
  SetLogFile(nullptr);
  PlayerState.LogFile = nullptr;
  std::fclose(main);
  EXPECT_NE(TempTree::ReadFile(tree.At("messages.log")).find("back in the player's log"), std::string::npos);
  EXPECT_EQ(TempTree::ReadFile(report).find("back in the player's log"), std::string::npos);
  SetViewerHook(nullptr);
}

TEST_F(GameControllerTest, EffectValuesAreClampedToTheirSdlFieldsNotWrapped) {
  SetHapticApi(&haptics);
  haptics.nextQuery = SDL_HAPTIC_LEFTRIGHT | SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING;
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  haptics.nextQuery = SDL_HAPTIC_LEFTRIGHT | SDL_HAPTIC_CONSTANT;
  ASSERT_GE(TGameController::AddController(AttachPad()), 0);
  const int32_t direction[3] = {0, 0, 0};
  // 70000 would wrap to 4464 in a 16-bit field.
  const int32_t constant =
      TGameController::CreateConstantEffect(0, 0, direction, -5, 70000, -70000, 70000, -3, -1, 40000);
  ASSERT_GE(constant, 1);
  // Refers into the uploaded vector, which the spring's upload may move, so c is read completely
  // before that call.
  const SDL_HapticConstant& c = haptics.devices[0].uploaded.back().constant;
  EXPECT_EQ(c.length, 0u);  // negative lengths are no time at all; -1 too
  EXPECT_EQ(c.delay, 65535);
  EXPECT_EQ(c.level, -32768);
  EXPECT_EQ(c.attack_length, 65535);
  EXPECT_EQ(c.attack_level, 0);
  EXPECT_EQ(c.fade_length, 0);
  // 40000 fits this unsigned field and is kept, while the signed spring coefficient below cuts the
  // same number to 32767.
  EXPECT_EQ(c.fade_level, 40000);
  // One effect on both devices has one id; the next effect the next id.
  EXPECT_EQ(haptics.devices[1].uploaded.back().constant.delay, 65535);
  // Only the first device supports springs, so the values are read there; the left/right effect
  // after it reaches both.
  const int32_t spring = TGameController::CreateConditionEffect(7, 100, 0, 70000, -1, 40000, -40000, 0, 70000);
  EXPECT_EQ(spring, constant + 1);
  const SDL_HapticCondition& s = haptics.devices[0].uploaded.back().condition;
  EXPECT_EQ(s.right_sat[0], 65535);
  EXPECT_EQ(s.left_sat[0], 0);
  EXPECT_EQ(s.right_coeff[0], 32767);
  EXPECT_EQ(s.left_coeff[0], -32768);
  EXPECT_EQ(s.center[0], 32767);
  const int32_t rumble = TGameController::CreateLeftRightEffect(2, 100, 70000, -9);
  ASSERT_GE(rumble, 1);
  EXPECT_EQ(haptics.devices[1].uploaded.back().leftright.large_magnitude, 65535);
  EXPECT_EQ(haptics.devices[1].uploaded.back().leftright.small_magnitude, 0);
}

}  // namespace

}  // namespace game_controller_test
