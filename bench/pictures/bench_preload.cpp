// 200 PNG pictures of 512 x 512: loaded one by one on the main thread (the
// baseline), against preloaded by four workers with the main thread creating
// the decoded pictures' textures once per 16 ms frame within the frame
// loop's upload budget. Both run in every
// iteration, on the recording device (which copies every texel, as an upload
// does). Counters: both times, the speed-up, frames, and the main thread's
// time per frame while preloading.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "support/temp_tree.h"

namespace bench_preload {

constexpr int32_t kPictures = 200;
constexpr int32_t kSide = 512;
constexpr int32_t kWorkers = 4;
constexpr auto kFrame = std::chrono::milliseconds(16);

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const TempTree& Files() {
  static TempTree tree;
  static bool made = false;
  if (!made) {
    for (int32_t i = 0; i < kPictures; ++i)
      WritePictureFile(tree.At("p" + std::to_string(i) + ".png"), PatternImage(kSide, kSide, true, uint32_t(i + 1)),
                       false);
    made = true;
  }
  return tree;
}

std::vector<std::unique_ptr<TPictureIO>> MakePictures() {
  std::vector<std::unique_ptr<TPictureIO>> pictures;
  for (int32_t i = 0; i < kPictures; ++i) {
    TSprite sprite;
    sprite.SetPath(TCompactString(Files().Wide("p" + std::to_string(i) + ".png")));
    pictures.push_back(std::make_unique<TPictureIO>(sprite, false));
  }
  return pictures;
}

void BM_PreloadAgainstMainThreadLoads(benchmark::State& state) {
  SetLogLevel(kLogError);
  Files();
  InstallPictureHooks();
  GraphicsDevice = new TRecordingDevice();
  // Texture memory for one 512 x 512 picture at a time on the main thread.
  auto manager = std::make_unique<TGraphicsManager>(false, false, 2048, kWorkers, 16384, false, false, false, 640, 480);
  GraphicsManager = manager.get();
  TPoint render{640, 480};
  TRect viewport;
  if (!manager->Init({640, 480}, render, viewport)) {
    state.SkipWithError("no graphics manager");
    return;
  }
  TPreloadQueue* queue = manager->GetPreloadQueue();
  queue->Resume();
  double baselineMs = 0, preloadMs = 0, frameMs = 0, worstFrameMs = 0, frames = 0;
  for (auto _ : state) {
    {
      auto pictures = MakePictures();
      const Clock::time_point start = Clock::now();
      for (auto& picture : pictures) picture->Load(picture->GetFilePath(), 0);
      baselineMs += Milliseconds(Clock::now() - start);
    }
    manager->ClearTextureCache();

    {
      auto pictures = MakePictures();
      const Clock::time_point start = Clock::now();
      for (auto& picture : pictures) queue->Enqueue(picture.get());
      int32_t shown = 0;
      while (shown < kPictures) {
        const Clock::time_point frameStart = Clock::now();
        shown += TPictureIO::UploadPreloadedPictures(TPictureIO::kFrameUploadBudgetMs);
        const double busy = Milliseconds(Clock::now() - frameStart);
        frameMs += busy;
        worstFrameMs = std::max(worstFrameMs, busy);
        frames += 1;
        std::this_thread::sleep_until(frameStart + kFrame);
      }
      preloadMs += Milliseconds(Clock::now() - start);
      for (auto& picture : pictures)
        if (!picture->GetTextureEntry()) state.SkipWithError("a preloaded picture has no texture");
    }
    manager->ClearTextureCache();
  }
  const double n = double(state.iterations());
  state.counters["main_thread_ms"] = baselineMs / n;
  state.counters["preload_ms"] = preloadMs / n;
  state.counters["speedup"] = baselineMs / preloadMs;
  state.counters["frames"] = frames / n;
  state.counters["main_ms_per_frame"] = frameMs / frames;
  state.counters["worst_frame_ms"] = worstFrameMs;
  GraphicsManager = nullptr;
  manager.reset();
  SetLogLevel(kLogMax);
}

BENCHMARK(BM_PreloadAgainstMainThreadLoads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace bench_preload
