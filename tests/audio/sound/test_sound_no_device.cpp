// A machine where OpenAL finds no device: three attempts, said in one line
// after the last, then the sound system goes on without one and every sound plays silently. The audio
// thread runs all the same and carries its name.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/openal_driver_environment.h"
#include "audio/support/sound_fixtures.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace soundtest;

namespace {

// A driver list naming none that exists.
audiotest::TOpenALDriverEnvironment* const g_device = audiotest::AddOpenALDriverEnvironment("nosuchdriver");

std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

TEST(SoundWithoutDevice, ThreeAttemptsThenSilentPlay) {
  std::unique_ptr<TSoundFFMPEG> sound;
  {
    TLogCapture log(kLogError);
    const auto start = std::chrono::steady_clock::now();
    sound = std::make_unique<TSoundFFMPEG>();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (log.Count("Failed to create the audio device") == 0) GTEST_SKIP() << "the device was tried by an earlier test";
    EXPECT_EQ(log.Count("Failed to create the audio device"), 1) << log.Joined();
    // 200 ms after each failed attempt, the third included.
    EXPECT_GE(waited, std::chrono::milliseconds(590));
  }
  EXPECT_FALSE(sound->HasAudioDevice());
  EXPECT_FALSE(AudioDeviceHasContext());
  EXPECT_FALSE(EnsureAudioDevice());

  TSignalRecord record;
  record.code = soundsignal::kHasAudioDevice;
  TSignalAnswer answer;
  sound->Receive(record, answer);
  EXPECT_EQ(answer.code, soundsignal::kHasAudioDevice);
  EXPECT_EQ(answer.value, 0);

  // Items are made and updated; nothing can be heard, so they end at once.
  const TString tone = WriteTone(g_device->Tree()->At("tone.wav"), 2000, 0.5);
  sound->SetVolumes(50, 50, 50, 50, 50);
  const int32_t music = sound->PlaySound(tone, TKesObjRef(), 0, 0, true, 0, 500, 0);
  const int32_t effect = sound->PlaySound(tone, TKesObjRef(), 0, 0, false, 1, 0, 250);
  EXPECT_EQ(music, 0);
  EXPECT_EQ(effect, 1);
  sound->Update();
  sound->Update();
  EXPECT_EQ(sound->GetItemCount(), 0);

  gametest::TGameDb db;
  TKesObjRef bus = db.Make(schema::table::AudioBusses, u"rain");
  bus.SetInt(schema::id::AudioBusType, 3, kSetSilent);
  bus.SetStr(schema::id::AudioBusSettings,
             u"[{'type':'sound','src':'kespath:" + WideFromUtf8(g_device->Tree()->At("tone.wav").c_str()) +
                 u"','volume':0,'loops':0,'looping':true}]",
             kSetSilent);
  sound->StartBusObject(bus, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return sound->GetFinishedVoiceCount() == 1; }, 2000));
  sound->UpdateBusObjects();
  EXPECT_EQ(sound->GetFinishedVoiceCount(), 0u);
  sound->PauseAll();
  sound->ResumeAll();
  sound->SetMuted(true);
  sound->SetMuted(false);
}

TEST(SoundWithoutDevice, TheAudioThreadCarriesItsName) {
  auto count = [] {
    int n = 0;
    for (const std::string& name : ThreadNames()) n += name == "Kes Audio Threa" ? 1 : 0;
    return n;
  };
  const int before = count();
  {
    TSoundFFMPEG sound;
    // The thread names itself once it runs; Linux keeps 15 bytes of it.
    EXPECT_TRUE(WaitFor([&] { return count() == before + 1; }, 2000)) << testing::PrintToString(ThreadNames());
  }
  EXPECT_EQ(count(), before);
}
