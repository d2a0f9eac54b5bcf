// One pass of the audio thread over 64 playing sound items on OpenAL Soft's
// null device, which plays in real time: every pass comes 2 ms after the
// previous one, as on the audio thread, so each finds the buffers played
// meanwhile and refills them. "period_share" is the pass's time as a share
// of the thread's 2 ms period. The sound system's own thread keeps running
// beside it, so a pass may wait for the list mutex as in the player.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/openal_device.h"
#include "audio/support/sound_fixtures.h"
#include "support/temp_tree.h"

namespace {

constexpr int32_t kItems = 64;

void AudioThreadPass(benchmark::State& state) {
  TempTree tree;
  audiotest::UseOpenALDriver("null", tree.Root());
  // Half stereo, half mono (the balance positions those), all looping.
  const TString stereo = soundtest::WriteTone(tree.At("stereo.wav"), 2000, 0.1);
  const TString mono = soundtest::WriteMonoTone(tree.At("mono.wav"), 2000, 0.1);
  TSoundFFMPEG sound;
  if (!sound.HasAudioDevice()) {
    state.SkipWithError("no OpenAL device");
    return;
  }
  for (int32_t i = 0; i < kItems; ++i) {
    sound.PlaySound(i % 2 == 0 ? stereo : mono, TKesObjRef(), -20, (i * 37) % 200 - 100, true, 1, 0, 0);
  }
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(TSoundFFMPEG::kThreadPeriodMs));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    sound.StreamPass();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perPass = seconds / double(state.iterations());
  state.counters["items"] = double(sound.GetItemCount());
  state.counters["period_share"] = perPass / (TSoundFFMPEG::kThreadPeriodMs / 1000.0);
}
BENCHMARK(AudioThreadPass)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
