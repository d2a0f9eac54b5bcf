// The sound commands on the recording sound interface: what each asks of
// the sound system, the loudness conversion, the defaults of absent flags
// and the refusals.
#include <gtest/gtest.h>

#include "audio/support/recording_sound.h"
#include "lua/commands/sound_commands.h"
#include "player_commands_fixture.h"
#include "runtime/runtime_sound.h"

namespace commandtest {
namespace {

// Runs the Lua sound commands against a recording sound interface and compares the text of its
// last call with what the command should have asked for. The constructor installs the recorder as
// the runtime's interface, and the destructor takes it out again before the member itself is
// destroyed. Eval shows a single result, so a second returned value is evaluated but not compared.
// The first sound of a test gets id 7, and Lua globals such as id last from one Eval to the next.
class SoundCommands : public PlayerCommands {
 protected:
  SoundCommands() { SetRuntimeSoundInterface(&sound); }
  ~SoundCommands() override { SetRuntimeSoundInterface(nullptr); }
  std::string LastCall() const { return sound.calls.empty() ? std::string("none") : sound.calls.back(); }

  soundtest::RecordingSound sound;
};

TEST_F(SoundCommands, VolumePercentBecomesTruncatedDecibels) {
  // The expected values fit 20 * log10(percent / 100) cut toward zero: 80 gives -1.94 and so -1,
  // 150 gives 3.52 and so 3. Zero and below have no logarithm and get -100.
  const std::pair<int32_t, int32_t> cases[] = {{100, 0},    {80, -1},    {50, -6}, {10, -20},
                                               {0, -100},   {-5, -100},  {150, 3}, {1, -40}};
  for (const auto& [percent, db] : cases) {
    EXPECT_EQ(VolumePercentToDb(percent), db) << percent;
    // Read before the script runs, because the recorder gives this id to the sound about to start.
    const int32_t id = sound.nextId;
    EXPECT_EQ(Eval("return startSound('kespath:sounds/a.ogg', {flags=1, volume=" + std::to_string(percent) + "})"),
              std::to_string(id));
    EXPECT_EQ(LastCall(), "play sounds\\a.ogg " + std::to_string(db) + " 0 0 1 0") << percent;
    EXPECT_EQ(sound.GetVolumeDb(id), float(db)) << percent;
  }
}

TEST_F(SoundCommands, StartSoundFlagsAndResults) {
  EXPECT_EQ(Eval("return startSound('kespath:sounds/b.ogg')"), "7");
  EXPECT_EQ(LastCall(), "play sounds\\b.ogg 0 0 0 1 0");
  // The short flag names reach the same settings: vol=50 arrives as -6 dB, lop as the third
  // number, ofs as the trailing "at 1000", which is absent without an offset. The doubled slash is
  // folded into one backslash, so the lookup below finds the sound by its plain path.
  EXPECT_EQ(Eval("return startSound('kespath:sounds//c.ogg', {flags=1, vol=50, bal=-10, lop=true, ofs=1000})"),
            "8");
  EXPECT_EQ(LastCall(), "play sounds\\c.ogg -6 -10 1 1 0 at 1000");
  EXPECT_EQ(Eval("return getSoundId('kespath:sounds/c.ogg')"), "8");
  EXPECT_EQ(Eval("return getSoundId('kespath:sounds/none.ogg')"), "-1");
  // Makes the recorder answer -1 for the next sound; the script must get that -1 unchanged.
  sound.nextId = -1;
  EXPECT_EQ(Eval("return startSound('kespath:sounds/missing.ogg')"), "-1");
}

TEST_F(SoundCommands, PropertiesOfAPlayingSound) {
  ASSERT_EQ(Eval("id = startSound('kespath:s.ogg', {flags=1, loop=true}) return id"), "7");
  sound.position = 1500;
  const std::pair<const char*, const char*> cases[] = {
      {"volume", "0"},  {"balance", "-20"}, {"offset", "1500"}, {"duration", "0"},
      {"loop", "true"}, {"playing", "true"}, {"paused", "false"},
  };
  for (const auto& [name, value] : cases)
    EXPECT_EQ(Eval(std::string("return getSoundProperty(id, '") + name + "')"), value) << name;
  // No sound: the integer -1 whatever the property.
  EXPECT_EQ(Eval("return math.type(getSoundProperty(-1, 'loop')), getSoundProperty(-1, 'loop')"), "integer");
  EXPECT_EQ(Eval("return getSoundProperty(-1, 'paused')"), "-1");
  std::string result;
  // Property names are case-sensitive: 'volume' was answered above, 'Volume' fails the command.
  const auto lines = Logged("return getSoundProperty(id, 'Volume')", &result);
  EXPECT_EQ(result, Failed("getSoundProperty"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Unsupported property 'Volume'.");
}

TEST_F(SoundCommands, SetSoundPropertyDefaultsAbsentVolumeAndBalanceButKeepsTheLoop) {
  // Volume 50 and balance -30 differ from the defaults, so a value left over from the start would
  // show in the configure lines.
  ASSERT_EQ(Eval("looped = startSound('kespath:l.ogg', {flags=1, loop=true, volume=50, balance=-30}) "
                 "once = startSound('kespath:o.ogg') return looped"),
            "7");
  struct Case {
    const char* code;
    const char* call;
  };
  // The recorded numbers are id, decibels, balance, a 1 in every row, loop and offset. Row order
  // matters for looped: loop=false comes last, since it ends the loop that the earlier rows expect
  // to be kept.
  const Case cases[] = {
      // Only a balance: the volume goes back to 100 (0 dB), the loop stays.
      {"setSoundProperty(looped, {flags=1, balance=40})", "configure 7 0 40 1 1 0"},
      {"setSoundProperty(once, {flags=1, balance=40})", "configure 8 0 40 1 0 0"},
      {"setSoundProperty(looped, {flags=1, volume=0})", "configure 7 -100 0 1 1 0"},
      {"setSoundProperty(looped, {flags=1, loop=false, offset=250, volume=80})", "configure 7 -1 0 1 0 250"},
      {"setSoundProperty(once)", "configure 8 0 0 1 0 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return ") + c.code), "true") << c.code;
    EXPECT_EQ(LastCall(), c.call) << c.code;
  }
  const size_t before = sound.calls.size();
  EXPECT_EQ(Eval("return setSoundProperty(-1, {flags=1, volume=10})"), "false");
  EXPECT_EQ(sound.calls.size(), before);
}

TEST_F(SoundCommands, StopAndPause) {
  ASSERT_EQ(Eval("id = startSound('kespath:s.ogg') return id"), "7");
  EXPECT_EQ(Eval("return toggleSoundPause(id)"), "false");  // what the interface answered
  EXPECT_EQ(LastCall(), "toggle 7");
  EXPECT_EQ(Eval("return stopSound(id)"), "true");
  EXPECT_EQ(LastCall(), "stop 7");
  EXPECT_EQ(Eval("return stopSound(id)"), "false");
  const size_t before = sound.calls.size();
  // Only stopSound's false is compared; that neither command reached the interface shows in the
  // unchanged call count.
  EXPECT_EQ(Eval("return stopSound(-1), toggleSoundPause(-1)"), "false");
  EXPECT_EQ(sound.calls.size(), before);
}

TEST_F(SoundCommands, VolumesByType) {
  EXPECT_EQ(Eval("return select('#', setVolume(2, 50))"), "0");
  // The four others are passed as "keep".
  EXPECT_EQ(LastCall(), "volumes -1 -1 50 -1 -1");
  EXPECT_EQ(Eval("return getVolume(2), getVolume(0)"), "50");
  EXPECT_EQ(Eval("setVolume(4, 0) return getVolume(4)"), "0");
  struct Case {
    const char* command;
    const char* code;
    const char* line;
  };
  // Volumes 101 and -1 lie just outside 0 to 100, types 5 and -1 just outside 0 to 4. A null line
  // marks the call that raises a Lua error.
  const Case cases[] = {
      {"setVolume", "setVolume(0, 101)", "Invalid volume 101. Volume must be between 0 and 100."},
      {"setVolume", "setVolume(0, -1)", "Invalid volume -1. Volume must be between 0 and 100."},
      {"setVolume", "setVolume(5, 50)", "Invalid sound type 5."},
      {"getVolume", "getVolume(-1)", "Invalid sound type -1."},
      {"startSound", "startSound()", nullptr},
  };
  for (const Case& c : cases) {
    std::string result;
    const auto lines = Logged(c.code, &result);
    if (!c.line) {
      // A missing mandatory argument is the parser's refusal.
      EXPECT_EQ(result, "error: test:1: Invalid syntax for command startSound");
      continue;
    }
    EXPECT_EQ(result, Failed(c.command)) << c.code;
    ASSERT_EQ(lines.size(), 1u) << c.code;
    EXPECT_EQ(lines[0], c.line);
  }
}

TEST_F(SoundCommands, WithoutASoundInterfaceNothingPlays) {
  SetRuntimeSoundInterface(nullptr);
  TLogCapture log(kLogWarning);
  EXPECT_EQ(Eval("return startSound('kespath:a.ogg')"), "-1");
  EXPECT_EQ(Eval("return getSoundId('kespath:a.ogg')"), "-1");
  // Id 3 rather than -1, which is refused even with an interface present.
  EXPECT_EQ(Eval("return stopSound(3)"), "false");
  EXPECT_TRUE(log.Has("no sound interface installed")) << log.Joined();
}

}  // namespace
}  // namespace commandtest
