// The cost of making texture entries through the graphics manager against
// the bare upload of the same bytes into device textures, run side by side
// in each iteration on the recording device (which copies texels as a
// driver's upload does); the trimming of a cache of 10,000 keys against
// adding them; and the resident memory the manager's defaults take.
//
// Counters: "ratio" is the manager's time over the bare upload's (target at
// most 1.3); "rss_mb" the growth of the resident set by the manager's
// construction and Init with the default settings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

using TClock = std::chrono::steady_clock;

int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// A manager over its own recording device with pages of 4096, so a picture
// of 2048 x 2048 is one tile; default memory settings.
std::unique_ptr<TGraphicsManager> MakeManager() {
  auto* device = new TRecordingDevice();
  device->maxTextureSize = 4096;
  device->calls.reserve(1 << 16);
  GraphicsDevice = device;
  auto manager = std::make_unique<TGraphicsManager>(false, false, 0, 1, 0, false, false, false, 640, 480);
  TPoint render{640, 480};
  TRect viewport;
  manager->Init({640, 480}, render, viewport);
  return manager;
}

std::vector<uint8_t> Opaque(int32_t side) {
  std::vector<uint8_t> p(static_cast<size_t>(side) * side * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 31);
  return p;
}

void EntriesAgainstUploads(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  const int32_t count = static_cast<int32_t>(state.range(1));
  const std::vector<uint8_t> picture = Opaque(side);
  std::unique_ptr<TGraphicsManager> manager = MakeManager();
  auto* managed = static_cast<TRecordingDevice*>(GraphicsDevice);
  TRecordingDevice bare;
  std::vector<TTextureEntry*> entries(static_cast<size_t>(count));
  std::vector<std::unique_ptr<TTexture>> textures(static_cast<size_t>(count));
  double managerSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    for (int32_t i = 0; i < count; ++i) {
      textures[static_cast<size_t>(i)].reset(bare.CreateTexture());
      textures[static_cast<size_t>(i)]->Create(false, false, false, false, 4, side, side);
      textures[static_cast<size_t>(i)]->UpdateRect(0, 0, side, side, picture.data());
    }
    for (auto& texture : textures) texture.reset();
    auto middle = TClock::now();
    for (int32_t i = 0; i < count; ++i)
      manager->CreateTextureEntry(entries[static_cast<size_t>(i)], picture.data(), side, side, 4, side * 4, false);
    for (TTextureEntry* entry : entries) manager->FreeTextureEntry(entry);
    auto end = TClock::now();
    bareSeconds += std::chrono::duration<double>(middle - start).count();
    managerSeconds += std::chrono::duration<double>(end - middle).count();
    state.PauseTiming();
    bare.calls.clear();
    managed->calls.clear();
    state.ResumeTiming();
  }
  state.counters["ratio"] = bareSeconds > 0 ? managerSeconds / bareSeconds : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture.size()) * count * 2);
}
BENCHMARK(EntriesAgainstUploads)->Args({2048, 1})->Args({64, 1000})->Unit(benchmark::kMillisecond);

void TrimTenThousandKeys(benchmark::State& state) {
  std::unique_ptr<TGraphicsManager> manager = MakeManager();
  std::vector<TString> keys;
  for (int i = 0; i < 10000; ++i)
    keys.push_back(TString(u"Pictures\\scene") + TString(std::u16string(1, u'a' + i % 26)) +
                   TString(std::u16string(1, static_cast<char16_t>(u'0' + i % 10))) +
                   TString(std::u16string(1, static_cast<char16_t>(0x100 + i))));
  double addSeconds = 0, trimSeconds = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    for (const TString& key : keys) {
      auto* entry = new TTextureEntry();
      entry->byteSize = 64 * 64 * 4;
      manager->AddCachedTexture(key, entry);
      entry->Release();
    }
    auto middle = TClock::now();
    manager->TrimTextureCache();
    auto end = TClock::now();
    addSeconds += std::chrono::duration<double>(middle - start).count();
    trimSeconds += std::chrono::duration<double>(end - middle).count();
    state.PauseTiming();
    state.counters["kept"] = manager->GetCachedTextureCount();
    manager->ClearTextureCache();
    state.ResumeTiming();
  }
  state.counters["ratio"] = addSeconds > 0 ? trimSeconds / addSeconds : 0;
}
BENCHMARK(TrimTenThousandKeys)->Unit(benchmark::kMillisecond);

void ResidentAfterInit(benchmark::State& state) {
  int64_t grown = 0;
  for (auto _ : state) {
    int64_t before = ResidentBytes();
    std::unique_ptr<TGraphicsManager> manager = MakeManager();
    grown = ResidentBytes() - before;
    benchmark::DoNotOptimize(manager.get());
  }
  state.counters["rss_mb"] = static_cast<double>(grown) / 1048576.0;
}
BENCHMARK(ResidentAfterInit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
