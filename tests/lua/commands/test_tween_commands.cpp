// startTween and startObjectTween: the tweens they hand to the game
// control, and the refused easing numbers.
#include <gtest/gtest.h>

#include "player_commands_fixture.h"

namespace commandtest {
namespace {

using TweenCommands = PlayerCommands;

TEST_F(TweenCommands, VariableTweens) {
  const std::pair<const char*, const char*> cases[] = {
      {"startTween('q', 0, 10, 1000, easeLinearIn)", "variable tween q 0->10 in 1000"},
      // A duration of 0 becomes 1 ms.
      {"startTween('t.a', 1, 2, 0, easeNoneIn)", "variable tween t.a 1->2 in 1"},
      // The repeat flags and an "on finish" text that nothing runs.
      {"startTween('q', 3, 4, 50, 0, true, true, 'os.exit()')", "variable tween q 3->4 in 50"},
  };
  for (const auto& [code, call] : cases) {
    services.calls.clear();
    EXPECT_EQ(Eval(std::string("return select('#', ") + code + ")"), "0") << code;
    EXPECT_EQ(services.Last(), call);
  }
}

TEST_F(TweenCommands, FieldTweens) {
  ASSERT_EQ(Eval("key = getObject('Animations[Key]') return key.name"), "Key");
  const std::pair<const char*, const char*> cases[] = {
      // Float form: the second tween is a 1 ms placeholder.
      {"startObjectTween(key, 7, 0.0, 9.9, 100, easeLinearIn)", "field tween Key 7 0->9.9 in 100 / 0->0 in 1"},
      {"startObjectTween(key, 7, {x=1, y=2}, {x=5, y=-6}, 0, 15)", "field tween Key 7 1->5 in 1 / 2->-6 in 1"},
      // Mismatched kinds: the missing target is 0, (0, 0) in point form.
      {"startObjectTween(key, 7, {x=1, y=2}, 4.5, 10, 15)", "field tween Key 7 1->0 in 10 / 2->0 in 10"},
      {"startObjectTween(key, 7, 3, {x=1, y=1}, 10, 15)", "field tween Key 7 3->0 in 10 / 0->0 in 1"},
      {"startObjectTween(key, 7, 'a', 2, 10, 15)", "field tween Key 7 0->2 in 10 / 0->0 in 1"},
  };
  for (const auto& [code, call] : cases) {
    services.calls.clear();
    EXPECT_EQ(Eval(std::string("return select('#', ") + code + ")"), "0") << code;
    EXPECT_EQ(services.Last(), call) << code;
  }
}

TEST_F(TweenCommands, EasingOutsideTheTableFails) {
  const std::pair<const char*, const char*> cases[] = {
      {"startTween", "startTween('q', 0, 1, 10, 33)"},
      {"startTween", "startTween('q', 0, 1, 10, -1)"},
      {"startObjectTween", "startObjectTween(getObject('Animations[Key]'), 7, 0, 1, 10, 33)"},
  };
  for (const auto& [command, code] : cases) {
    std::string result;
    const auto lines = Logged(code, &result);
    EXPECT_EQ(result, Failed(command)) << code;
    ASSERT_EQ(lines.size(), 1u) << code;
    EXPECT_EQ(lines[0], std::string("Unsupported property '") + (std::string(code).find("-1") != std::string::npos
                                                                      ? "-1"
                                                                      : "33") +
                            "'.");
  }
  EXPECT_TRUE(services.calls.empty());
}

}  // namespace
}  // namespace commandtest
