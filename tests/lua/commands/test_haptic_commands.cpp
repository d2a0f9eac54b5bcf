// The haptic commands' reading of their arguments and what they ask of the
// game controllers (recording services); the controllers' own handling is
// tested with the game controller.
#include <gtest/gtest.h>

#include "player_commands_fixture.h"

namespace commandtest {
namespace {

using HapticCommands = PlayerCommands;

// Every case passes values that are distinct or easy to recognise, so the recorded line shows both
// how a name became a number ('spring' is 7, 'friction' 10) and whether an argument slipped out of
// place.
TEST_F(HapticCommands, CreateCommandsPassTheirValuesInOrder) {
  services.effectId = 4;
  // A direction comes last in the script but is recorded right after the effect's number, as a
  // kind and three values padded with 0: 'polar', 20000 becomes 1 20000 0 0, 'cartesian', 1, -1
  // becomes 2 1 -1 0, and 'none' becomes four zeros.
  const std::pair<const char*, const char*> cases[] = {
      {"createHapticEffectCondition('spring', 5000, -1, 0xFFFF, 0xFFFF, 0x2000, 0x2000, -1, 0x1000)",
       "create condition 7 5000 -1 65535 65535 8192 8192 -1 4096"},
      {"createHapticEffectCondition('friction', 1, 2, 3, 4, 5, 6, 7, 8)", "create condition 10 1 2 3 4 5 6 7 8"},
      {"createHapticEffectConstant('constant', 1000, -1, 0x6000, 1000, -1, 1000, -1, 'polar', 20000)",
       "create constant 0 1 20000 0 0 1000 -1 24576 1000 -1 1000 -1"},
      {"createHapticEffectLeftRight('leftright', 5000, 0x3000, 0xFFFF)", "create leftright 2 5000 12288 65535"},
      {"createHapticEffectPeriodic('sawtoothup', 5000, -1, 500, 0x5000, -1, -1, 1000, -1, 1000, -1, 'none')",
       "create periodic 4 0 0 0 0 5000 -1 500 20480 -1 -1 1000 -1 1000 -1"},
      {"createHapticEffectPeriodic('leftright', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'spherical', 1, 2, 3)",
       "create periodic 2 3 1 2 3 1 2 3 4 5 6 7 8 9 10"},
      {"createHapticEffectRamp('ramp', 5000, -1, 0x4000, -0x4000, 1000, -1, 1000, -1, 'cartesian', 1, -1)",
       "create ramp 6 2 1 -1 0 5000 -1 16384 -16384 1000 -1 1000 -1"},
  };
  for (const auto& [code, call] : cases) {
    // Cleared for each case, so a line left by the case before can't satisfy the comparison.
    services.calls.clear();
    EXPECT_EQ(Eval(std::string("return ") + code), "4") << code;
    EXPECT_EQ(services.Last(), call);
  }
  // An id of -1 from the services is handed to the script as a plain value; it does not turn into
  // a command error.
  services.effectId = -1;
  EXPECT_EQ(Eval("return createHapticEffectLeftRight('leftright', 1, 1, 1)"), "-1");
}

// Names are matched with their case, and against what the one command accepts: 'sine' is refused
// by the left-right command. Strengths outside 0 to 100 are refused too.
TEST_F(HapticCommands, UnknownNamesFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"createHapticEffectCondition('Spring', 1, 1, 1, 1, 1, 1, 1, 1)", "Unsupported property 'Spring'."},
      {"createHapticEffectLeftRight('sine', 1, 1, 1)", "Unsupported property 'sine'."},
      {"createHapticEffectConstant('constant', 1, 1, 1, 1, 1, 1, 1, 'up')", "Unsupported property 'up'."},
      {"createHapticEffectRamp('ramp', 1, 1, 1, 1, 1, 1, 1, 1, 'Polar')", "Unsupported property 'Polar'."},
      {"startHapticRumble(101, 0, 10)", "Strength is out of range."},
      {"startHapticRumble(-1, 0, 10)", "Strength is out of range."},
      {"startHapticRumble(50, 101, 10)", "Small strength is out of range."},
  };
  for (const auto& [code, line] : cases) {
    std::string result;
    const auto lines = Logged(code, &result);
    // Comparing rfind at position 0 with 0 is a test for a prefix; the command's name that follows
    // is left open.
    EXPECT_EQ(result.rfind("error: test:1: Failed to execute command ", 0), 0u) << code << ": " << result;
    // Stops the test here because lines[0] below needs an element to read.
    ASSERT_EQ(lines.size(), 1u) << code;
    EXPECT_EQ(lines[0], line);
  }
  // Checked once after the loop, which clears nothing: a refusal in any case must come before the
  // services are asked.
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(HapticCommands, StartStopAndRumble) {
  services.hapticResult = true;
  // The services would answer true, so this false comes from the command itself.
  EXPECT_EQ(Eval("return startHapticEffect(-1)"), "false");  // no call for -1
  EXPECT_TRUE(services.calls.empty());
  EXPECT_EQ(Eval("return startHapticEffect(3)"), "true");
  EXPECT_EQ(services.Last(), "start 3");
  EXPECT_EQ(Eval("return stopHapticEffect(3)"), "true");
  EXPECT_EQ(services.Last(), "stop 3");
  // For stopping, -1 stands for all effects, unlike in startHapticEffect above.
  EXPECT_EQ(Eval("return stopHapticEffect(-1)"), "true");
  EXPECT_EQ(services.Last(), "stop all");
  // Strengths are percentages for the script and fractions for the controllers: 100 becomes 1 and
  // 50 becomes 0.5. The duration, -1 here, passes through unchanged.
  EXPECT_EQ(Eval("return startHapticRumble(100, 50, -1)"), "true");
  EXPECT_EQ(services.Last(), "rumble 1 0.5 -1");
  EXPECT_EQ(Eval("return startHapticRumble(0, 0, 5000)"), "true");
  EXPECT_EQ(services.Last(), "rumble 0 0 5000");
  // From here the services report failure, which the script sees as false and not as an error.
  services.hapticResult = false;
  EXPECT_EQ(Eval("return stopHapticRumble()"), "false");
  EXPECT_EQ(services.Last(), "stop rumble");
  // The documented two-argument call lacks a mandatory argument.
  EXPECT_EQ(Eval("return startHapticRumble(50, 5000)"), "error: test:1: Invalid syntax for command startHapticRumble");
}

}  // namespace
}  // namespace commandtest
