// The sound commands heard through OpenAL Soft's wave writer: a start at
// volume 50 plays at half the amplitude of one at 100, a balance alone sets
// the level back to full, a pause is silence until the second toggle, and a
// stopped sound is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "audio/engine/audio_mixer.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/openal_device.h"
#include "audio/support/sound_fixtures.h"
#include "audio/support/openal_driver_environment.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "objectmodel/project_reader.h"
#include "runtime/runtime_sound.h"
#include "schema/game_database.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace {

audiotest::TOpenALDriverEnvironment* const g_wave = audiotest::AddOpenALDriverEnvironment("wave");

constexpr size_t kWindow = 4410;  // 100 ms: whole periods of the 441 Hz tone

class SoundCommandsOutput : public testing::Test {
 protected:
  void SetUp() override {
    sound_ = std::make_unique<TSoundFFMPEG>();
    ASSERT_TRUE(sound_->HasAudioDevice());
    SetRuntimeSoundInterface(sound_.get());
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    db_.Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    RegisterScriptCommands(&db_, u"/tmp/app", u"/tmp/res", u"/tmp/log");
    // The writer starts its file again once the device is reset for HRTF.
    const size_t before = Mark();
    ASSERT_TRUE(soundtest::WaitFor([&] { return Mark() >= before + kWindow * 8 * 2; }, 5000));
  }
  void TearDown() override {
    StopScriptSystem();
    SetRuntimeSoundInterface(nullptr);
    sound_.reset();
    soundengine::ClearMixerTreeCache();
  }
  std::string Eval(const std::string& code) {
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    std::string out = "error";
    if (luaL_dostring(L, code.c_str()) == LUA_OK) out = luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
    return out;
  }
  size_t DataStart() {
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    const size_t at = head.find("data");
    return at == std::string::npos ? 44 : at + 8;
  }
  size_t Mark() {
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary | std::ios::ate);
    const size_t size = size_t(std::max<std::streamoff>(in.tellg(), 0));
    const size_t data = DataStart();
    return size <= data ? data : data + (size - data) / 8 * 8;
  }
  // The tone's amplitude in the left channel over the second window written
  // from now (the first may hold frames mixed before the change). A window
  // during which the frames stalled long enough for the device to play the
  // voice dry is heard again.
  double Listen() {
    size_t mark = Mark();
    for (int32_t attempt = 1; attempt <= 8; ++attempt) {
      mark = Mark();
      soundtest::TFrameGaps gaps;
      EXPECT_TRUE(soundtest::WaitFor([&] { return Mark() >= mark + 2 * kWindow * 8; }, 5000,
                                     [this, &gaps] {
                                       gaps.Frame();
                                       sound_->Update();
                                       sound_->StreamPass();
                                     }));
      if (!gaps.MayHaveStarved()) break;
    }
    std::vector<float> out((2 * kWindow * 8) / sizeof(float));
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary);
    in.seekg(std::streamoff(mark));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    double re = 0, im = 0;
    for (size_t n = 0; n < kWindow; ++n) {
      const double phase = 2 * M_PI * 441.0 * double(n) / 44100.0;
      re += out[2 * (kWindow + n)] * std::cos(phase);
      im += out[2 * (kWindow + n)] * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / double(kWindow);
  }

  std::unique_ptr<TSoundFFMPEG> sound_;
  TKestraluneGame db_;
};

TEST_F(SoundCommandsOutput, VolumeBalancePauseAndStop) {
  soundtest::WriteTone(g_wave->Tree()->At("full.wav"), 6000, 0.5);
  soundtest::WriteTone(g_wave->Tree()->At("half.wav"), 6000, 0.5);
  const std::string full = "'kespath:" + g_wave->Tree()->At("full.wav") + "'";
  const std::string half = "'kespath:" + g_wave->Tree()->At("half.wav") + "'";

  ASSERT_EQ(Eval("full = startSound(" + full + ") return full >= 0"), "true");
  const double atFull = Listen();
  ASSERT_GT(atFull, 0.1);
  ASSERT_EQ(Eval("return stopSound(full)"), "true");
  EXPECT_LT(Listen(), atFull * 0.05);

  // Volume 50 is -6 dB: half the amplitude.
  ASSERT_EQ(Eval("half = startSound(" + half + ", {flags=1, volume=50}) return half >= 0"), "true");
  EXPECT_NEAR(Listen() / atFull, 0.5, 0.06);
  const int32_t id = std::stoi(Eval("return half"));
  EXPECT_EQ(sound_->GetVolumeDb(id), -6.0f);
  // Only a balance given: the level goes back to full.
  EXPECT_EQ(Eval("return setSoundProperty(half, {flags=1, balance=0})"), "true");
  EXPECT_NEAR(Listen() / atFull, 1.0, 0.1);
  EXPECT_EQ(sound_->GetVolumeDb(id), 0.0f);

  EXPECT_EQ(Eval("return toggleSoundPause(half)"), "true");
  EXPECT_EQ(Eval("return getSoundProperty(half, 'paused')"), "true");
  EXPECT_LT(Listen(), atFull * 0.05);
  // A paused sound has no id by its file.
  EXPECT_EQ(Eval("return getSoundId(" + half + ")"), "-1");
  EXPECT_EQ(Eval("return toggleSoundPause(half)"), "true");
  EXPECT_NEAR(Listen() / atFull, 1.0, 0.1);

  EXPECT_EQ(Eval("return stopSound(half)"), "true");
  EXPECT_LT(Listen(), atFull * 0.05);
  EXPECT_EQ(Eval("return getSoundProperty(half, 'playing')"), "false");
}

}  // namespace
