// One voice's work: a source bus over 10 s of 48000 Hz stereo, resampled to
// the engine rate, through both shelves and all four equaliser bands, against
// the plain 16-bit-to-float conversion of the same samples in the same run.
// "x_realtime" is seconds of sound per second of work (target at least 200);
// "vs_plain" the bus's speed as a share of the plain conversion's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "audio/engine/source_bus.h"
#include "audio/support/audio_fixtures.h"
#include "support/temp_tree.h"

using namespace audiotest;

namespace bench_source_bus {

constexpr int32_t kSeconds = 10;
constexpr int32_t kRate = 48000;

struct TFixture {
  TempTree tree;
  std::string path;
  std::vector<int16_t> samples;
  TFixture() {
    samples = Tone(kRate * kSeconds, 2, kRate, 440);
    path = tree.At("voice.wav");
    WriteBytes(path, SimpleWave(1, 2, kRate, 16, AsBytes(samples)));
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

double g_plainSeconds = 0;

void PlainConversion(benchmark::State& state) {
  const std::vector<int16_t>& samples = Fixture().samples;
  static float block[2048];
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < samples.size(); at += 2048) {
      const size_t n = std::min<size_t>(2048, samples.size() - at);
      for (size_t i = 0; i < n; ++i) block[i] = float(samples[at + i]) * (1.0f / 32767.0f);
      benchmark::DoNotOptimize(block);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  g_plainSeconds = total / double(runs);
  state.counters["x_realtime"] = kSeconds / g_plainSeconds;
}

void SourceBusVoice(benchmark::State& state) {
  static float block[2048];
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    soundengine::AudioSourceBus bus;
    bus.SetFile(Fixture().path);
    bus.lpf = 30;
    bus.hpf = 20;
    bus.equaliser = {1.5f, 500.0f, 2.0f, 0.7f, 3000.0f, 2.0f, 1.2f, 200.0f, 0.8f, 6000.0f};
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t got = 2048; got == 2048;) {
      std::memset(block, 0, sizeof block);
      got = bus.Render(block, 2048);
      benchmark::DoNotOptimize(block);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double each = total / double(runs);
  state.counters["x_realtime"] = kSeconds / each;
  if (g_plainSeconds > 0) state.counters["vs_plain"] = g_plainSeconds / each;
}

BENCHMARK(PlainConversion)->Unit(benchmark::kMillisecond);
BENCHMARK(SourceBusVoice)->Unit(benchmark::kMillisecond);

}  // namespace bench_source_bus
