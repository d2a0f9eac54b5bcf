// The sound device goes away under a game that plays music (a sound server
// that ends, a sink that is removed): the player says so once and the game
// goes on. The device is OpenAL Soft's wave writer, run with a file size
// limit: once its file reaches the limit its writes fail and the library
// disconnects the device, as it does when a sound server's stream ends.
// And the player as started: its OpenAL settings (the stream follows the
// sink that takes over) reach the library where nobody chose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/sound/openal_settings.h"
#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

// After the engine's headers: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;

// Enough for a slow start and the first seconds of music (11.9 s of 32-bit
// stereo at 44100 Hz from the device's opening, before the first frame);
// every other file of the run is far smaller.
constexpr int kWaveLimitBytes = 4 * 1024 * 1024;

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char(v >> 8 & 0xff);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// One second of a 440 Hz tone, 16-bit mono at 44100 Hz.
void WriteTone(const std::string& path) {
  constexpr uint32_t kRate = 44100;
  std::string samples;
  for (uint32_t i = 0; i < kRate; ++i) Put16(samples, uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440 * i / kRate))));
  std::string file = "RIFF";
  Put32(file, uint32_t(36 + samples.size()));
  file += "WAVEfmt ";
  Put32(file, 16);
  Put16(file, 1);  // PCM
  Put16(file, 1);  // mono
  Put32(file, kRate);
  Put32(file, kRate * 2);
  Put16(file, 2);
  Put16(file, 16);
  file += "data";
  Put32(file, uint32_t(samples.size()));
  file += samples;
  std::ofstream(path, std::ios::binary) << file;
}

TEST(SoundDeviceLoss, ALostDeviceUnderPlayingMusicIsOneLineAndTheGamePlaysOn) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteTone(folder + "/tone.wav");
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"music = nil\n"
            u"function onMainLoop()\n"
            u"  if music then return end\n"
            u"  music = startSound('kespath:tone.wav', {flags=1, loop=true})\n"
            u"  print('music ' .. music)\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "tone.wav", "game.xml"}).status, 0);
  const std::string steps = folder + "/steps.txt";
  std::ofstream(steps) << "wait-until scene Beach within 50\n"
                          // The music is heard, then the wave file reaches its limit.
                          "expect-sound 440 50 1000 within 5000\n"
                          "sleep 12500\n"
                          "wait 30\n"
                          "click 160 170\n"
                          "wait-until text \"A pink shell.\" within 100\n"
                          "wait 30\n"
                          "close-window\n";
  const std::string out = folder + "/out";
  // A write past the limit fails with EFBIG instead of the signal ending the run.
  const TRunnerRun run =
      RunInFolder("/bin/sh", folder,
                  {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(kWaveLimitBytes) + " -- \"$@\"", "sh",
                   KES_PLAYTHROUGH_RUNNER, "--game", folder + "/beach.kes", "--script", steps, "--out", out},
                  {"KES_PLAYTHROUGH_WAVE=1"}, 120);
  const std::string log = ReadWholeFile(out + "/messages.log");
  EXPECT_EQ(run.status, 0) << run.out << run.err << log;
  EXPECT_TRUE(Has(run.out, "8 steps, 0 failed")) << run.out << run.err << log;
  const size_t music = log.find("music 0");
  // The device's name is the library's.
  const std::string line = "' was lost (it was removed, or its sound server ended); the game goes on without sound.";
  EXPECT_EQ(CountOf(log, ": The sound device '"), 1) << log;
  EXPECT_EQ(CountOf(log, line), 1) << log;
  // Lost under the music, not before it.
  EXPECT_NE(music, std::string::npos) << log;
  EXPECT_LT(music, log.find(line)) << log;
}

TEST(SoundDeviceLoss, ThePlayersOpenALSettingsReachTheLibraryWhereNobodyChose) {
  // A home of its own has no settings; the system's are the machine's.
  for (const char* system : {"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf"}) {
    if (OpenALConfigSets(ReadWholeFile(system), "pulse", "allow-moves"))
      GTEST_SKIP() << system << " chooses allow-moves itself";
  }
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"frames = 0\n"
            u"function onMainLoop()\n"
            u"  frames = frames + 1\n"
            u"  if frames == 10 then print('ten frames') end\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  // The library's own log shows what it read; it is written out as the player ends.
  const std::string openalLog = folder + "/openal.log";
  const player_process::TPlayer player = player_process::StartPlayer(
      folder, folder + "/beach.kes", {}, {"ALSOFT_CONF=", "ALSOFT_LOGLEVEL=3", "ALSOFT_LOGFILE=" + openalLog});
  ASSERT_NE(player.pid, 0);
  const bool playing = player_process::WaitForText(player.log, "ten frames", 120);
  kill(player.pid, SIGTERM);
  const int status = player_process::WaitFor(player.pid, std::chrono::seconds(30));
  const std::string log = ReadWholeFile(player.log), openal = ReadWholeFile(openalLog);
  ASSERT_TRUE(playing) << log << ReadWholeFile(folder + "/player.err");
  EXPECT_EQ(status, 0) << log;
  const std::string program = KES_PLAYER;
  const std::string shipped = program.substr(0, program.rfind('/')) + "/openal.conf";
  EXPECT_TRUE(Has(openal, "Loading config " + shipped + "...")) << openal;
  EXPECT_TRUE(Has(openal, "found 'pulse/allow-moves' = 'true'")) << openal;
}

}  // namespace
