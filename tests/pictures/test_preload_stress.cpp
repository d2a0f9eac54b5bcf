// Four workers and 500 pictures under random enqueues, moves to the front,
// cancels, list cancels, draws, unloads and frame uploads on the main
// thread, while another thread keeps resetting every picture as container
// index reads do. Meant for the thread sanitizer as much as for ASan.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "foundation/log.h"
#include "pictures/support/picture_io_fixture.h"
#include "pictures/support/preload_fixture.h"

namespace preload_stress_test {

namespace {

using PreloadStress = PictureTest;

TEST_F(PreloadStress, RandomUseByTheMainThreadAgainstFourWorkers) {
  TOptions options;
  options.preloadThreads = 4;
  // Small staging blocks, so workers wait for room and get cancelled there.
  options.preloadBufferKB = 96;
  Make(options);
  TPreloadQueue* queue = manager->GetPreloadQueue();
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(queue->GetWorkerCount(), 4);
  queue->Resume();

  TDecodeRecorder decodes;
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i)
    WritePictureFile(tree.At("f" + std::to_string(i) + ".png"), PatternImage(24 + 8 * (i % 7), 16 + 4 * (i % 5), true,
                                                                            uint32_t(i + 1)),
                     false);
  std::mt19937 random(20261215);
  // Every 25th picture names a missing file; keying varies so that some
  // share cached textures and some do not.
  auto fresh = [&](int slot) {
    const std::string name = slot % 25 == 0 ? "missing.png" : "f" + std::to_string(slot % kFiles) + ".png";
    return std::make_unique<TPictureIO>(Sprite(name, slot % 3 == 0 ? eTransparencyColorKey : eTransparencyAlpha,
                                               uint32_t(slot % 2) * 0xFF00FF),
                                        slot % 4 == 0);
  };
  std::vector<std::unique_ptr<TPictureIO>> pictures;
  for (int slot = 0; slot < 500; ++slot) pictures.push_back(fresh(slot));

  // The loads log a line each; only errors are of interest here.
  SetLogLevel(kLogError);
  std::atomic<bool> stop{false};
  std::thread indexReads([&] {
    while (!stop.load()) {
      TPictureIO::ResetAllPictures();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  int handedOver = 0;
  for (int step = 0; step < 8000; ++step) {
    const size_t slot = random() % pictures.size();
    TPictureIO& picture = *pictures[slot];
    switch (random() % 10) {
      case 0:
      case 1:
      case 2:
        picture.SetPriority(int32_t(random() % 12) - 1);
        queue->Enqueue(&picture);
        break;
      case 3:
        queue->MoveToFront(&picture);
        break;
      case 4:
        queue->Cancel(&picture);
        break;
      case 5: {
        TPictureDrawParams params;
        params.alpha = 0.5f;
        picture.Draw(params);
        picture.IsTransparentAt(TPoint(int32_t(random() % 40) - 4, 3));
        break;
      }
      case 6:
        picture.Unload();
        picture = Sprite("f" + std::to_string(random() % kFiles) + ".png");
        break;
      case 7: {
        // An animation deleted: frames a worker holds go to the queue.
        std::vector<TPictureIO*> frames;
        for (size_t k = slot; k < std::min(pictures.size(), slot + 4); ++k) frames.push_back(pictures[k].get());
        queue->CancelPictures(frames);
        for (size_t k = slot; k < std::min(pictures.size(), slot + 4); ++k) {
          if (std::find(frames.begin(), frames.end(), pictures[k].get()) == frames.end()) {
            (void)pictures[k].release();
            pictures[k] = fresh(int(k));
            ++handedOver;
          }
        }
        break;
      }
      case 8:
        // Out of the cache too, so that the next load reads the file again.
        if (random() % 2) manager->RemoveCachedTexture(picture.GetCacheKey());
        picture.ReleaseTexture();
        break;
      default:
        TPictureIO::UploadPreloadedPictures();
        break;
    }
    if (step % 500 == 0) manager->TrimTextureCache();
  }
  stop.store(true);
  indexReads.join();

  // Everything settles: every picture of an existing file can be shown.
  int shown = 0, failed = 0;
  for (auto& picture : pictures) {
    if (picture->WaitForTexture(0))
      ++shown;
    else if (picture->GetPath() == TCompactString(Path("missing.png")))
      ++failed;
  }
  EXPECT_EQ(shown + failed, int(pictures.size()));
  EXPECT_GT(shown, 400);
  EXPECT_GT(decodes.Order().size(), 200u) << "the workers decoded too little to stress anything";
  // Handed-over frames still with a worker come back and are deleted.
  EXPECT_TRUE(WaitUntil([&] {
    TPictureIO::UploadPreloadedPictures();
    return queue->GetDiscardCount() == 0;
  })) << handedOver << " frames were handed over";
  SetLogLevel(kLogMax);
  EXPECT_EQ(queue->GetPendingCount(), 0u);
  EXPECT_EQ(queue->GetDoneCount(), 0u);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(queue->GetWorker(w)->GetStagedCount(), 0u);
  pictures.clear();
}

}  // namespace

}  // namespace preload_stress_test
