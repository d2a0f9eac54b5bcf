// The graphics manager on the recording device: construction from the game
// settings, memory blocks, the fitting of the render size, device objects,
// the memory ledger and the preload queue factory.
#include <string>
#include <utility>

#include "foundation/platform/process_statistics.h"
#include "foundation/platform/system.h"
#include "render/preload_queue_hook.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

// The picture layer's queue, as far as these tests need one.
class TPreloadQueue {
 public:
  // Both fields just keep what MakeQueue was given, so a test can compare the values the manager
  // passed on with the settings it was built from.
  int32_t threads = 0;
  int32_t stagingBytes = 0;
};

namespace graphics_manager_test {

namespace {

using GraphicsManagerTest = ManagerTest;


// Every read finds 2 MiB more, so every checkpoint that ends records itself.
uint64_t growingBytes = 0;
// The counter is not reset between tests. That does no harm, since a checkpoint is measured by the
// difference between two reads, and two reads in a row differ by exactly 2 MiB.
uint64_t GrowingPrivateBytes() { return growingBytes += 2u << 20; }

// The ledger as "name bytes" lines; checkpoint entries show only the name.
std::vector<std::string> LedgerLines() {
  // An entry of exactly 2 MiB is taken for a checkpoint and loses its size. A real allocation of
  // that size would look the same, so the tests here use other sizes.
  std::vector<std::string> lines;
  for (const TMemoryLedgerEntry& entry : GetMemoryLedger()) {
    std::string line = entry.name.ToStdString();
    if (entry.bytes != (2 << 20)) line += " " + std::to_string(entry.bytes);
    lines.push_back(line);
  }
  return lines;
}

// Queues made and not yet freed: 1 while a manager holds its queue, and 0 once the manager has
// handed it back through FreeQueue.
int32_t queuesAlive = 0;
TPreloadQueue* MakeQueue(int32_t threads, int32_t bytes) {
  ++queuesAlive;
  auto* queue = new TPreloadQueue();
  queue->threads = threads;
  queue->stagingBytes = bytes;
  return queue;
}
void FreeQueue(TPreloadQueue* queue) {
  --queuesAlive;
  delete queue;
}

// Installs the memory source and the queue factory before a test builds its manager, because the
// constructor already creates the queue and writes ledger entries. The base tear-down runs while
// both hooks are still in place, so a queue it releases still goes through FreeQueue. Only then
// are the hooks removed.
class ManagerHooks : public GraphicsManagerTest {
 public:
  void SetUp() override {
    ResetProcessStatistics();
    SetPrivateBytesSource(&GrowingPrivateBytes);
    SetPreloadQueueFactory({MakeQueue, FreeQueue});
  }
  void TearDown() override {
    GraphicsManagerTest::TearDown();
    SetPrivateBytesSource(nullptr);
    ResetProcessStatistics();
    SetPreloadQueueFactory({});
  }
};

TEST_F(GraphicsManagerTest, FittingTheRenderSize) {
  struct Case {
    TPoint surface, render;
    bool unlocked;
    TRect viewport;
    TPoint fitted;
  };
  // Locked, the scale is the smaller ratio: 1080 / 768 = 1.40625 gives a width of 1440 and bars of
  // (1920 - 1440) / 2 = 240. Unlocked, the viewport is the whole surface and the render size grows
  // along one side instead: 768 * 1920 / 1080 = 1365.3, cut to 1365. On a square surface it is the
  // height that grows, from 768 to 1024.
  const Case cases[] = {
      {{1920, 1080}, {1024, 768}, false, {240, 0, 1440, 1080}, {1024, 768}},
      {{1920, 1080}, {1024, 768}, true, {0, 0, 1920, 1080}, {1365, 768}},
      {{1024, 1024}, {1024, 768}, false, {0, 128, 1024, 768}, {1024, 768}},
      {{1024, 1024}, {1024, 768}, true, {0, 0, 1024, 1024}, {1024, 1024}},
      {{1024, 768}, {1024, 768}, false, {0, 0, 1024, 768}, {1024, 768}},
  };
  for (const Case& c : cases) {
    // A fresh manager for each case keeps the sizes of the case before from influencing this one.
    // SetRenderSize returns early when nothing has changed.
    Make();
    AspectRatioUnlocked = c.unlocked;
    TPoint render = c.render;
    TRect fitted;
    manager->SetRenderSize(c.surface, render, fitted);
    std::string what =
        std::to_string(c.surface.x) + "x" + std::to_string(c.surface.y) + (c.unlocked ? " unlocked" : "");
    EXPECT_EQ(fitted.x, c.viewport.x) << what;
    EXPECT_EQ(fitted.y, c.viewport.y) << what;
    EXPECT_EQ(fitted.width, c.viewport.width) << what;
    EXPECT_EQ(fitted.height, c.viewport.height) << what;
    EXPECT_EQ(render, c.fitted) << what;
    EXPECT_EQ(manager->GetRenderWidth(), c.fitted.x) << what;
    EXPECT_EQ(manager->GetRenderHeight(), c.fitted.y) << what;
    // Despite their names, these two return the width and height of the surface.
    EXPECT_EQ(manager->GetCurrentPoolSize(), c.surface.x) << what;
    EXPECT_EQ(manager->GetCurrentPoolUsed(), c.surface.y) << what;
    EXPECT_EQ(device->width, c.surface.x) << what;
    TFramebuffer* framebuffer = manager->GetCurrentFramebuffer();
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->width, c.fitted.x) << what;
    EXPECT_EQ(framebuffer->height, c.fitted.y) << what;
    ASSERT_NE(manager->captureBlock, nullptr);
    // The capture blocks hold three bytes for each viewport pixel, not for each render pixel: 1440
    // * 1080 * 3 = 4665600 in the first case. The row buffer holds one such row, 4320 bytes.
    EXPECT_EQ(manager->captureBlock->capacity, c.viewport.width * c.viewport.height * 3) << what;
    EXPECT_EQ(manager->screenshotBlock->capacity, c.viewport.width * c.viewport.height * 3) << what;
    EXPECT_EQ(manager->rowBuffer.size(), static_cast<size_t>(c.viewport.width) * 3) << what;
    AspectRatioUnlocked = false;
  }
}

TEST_F(GraphicsManagerTest, SurfaceChangesReachTheDeviceAndUnchangedSizesReturnEarly) {
  Make();
  device->calls.clear();
  TPoint render{640, 480};
  TRect fitted;
  // Surface, render size and capture blocks all match what Make set up, so the call leaves before
  // it touches the device. The steps below change one of these at a time.
  manager->SetRenderSize({640, 480}, render, fitted);
  EXPECT_EQ(device->Count("SetSize"), 0) << "the surface did not change";
  EXPECT_EQ(device->Count("CreateFramebuffer"), 0) << "nothing changed";
  manager->SetRenderSize({800, 600}, render, fitted);
  EXPECT_EQ(device->Count("SetSize 800 600 0"), 1);
  EXPECT_EQ(device->Count("CreateFramebuffer"), 0) << "the render size stayed 640 x 480";
  render = {800, 600};
  manager->SetRenderSize({800, 600}, render, fitted);
  // The count is still 1 from the call before, because the surface stayed 800 x 600 and only the
  // render size moved.
  EXPECT_EQ(device->Count("SetSize"), 1);
  EXPECT_EQ(device->Count("CreateFramebuffer"), 1) << "the render size changed";
  // Without capture blocks nothing is unchanged.
  manager->ReleaseCaptureBuffers();
  manager->SetRenderSize({800, 600}, render, fitted);
  ASSERT_NE(manager->captureBlock, nullptr);
  EXPECT_EQ(manager->captureBlock->capacity, 800 * 600 * 3);
  // A surface without area changes nothing.
  TLogCapture log(kLogWarning);
  // The log starts just before this call, so the single line is the warning about the empty
  // surface. The width of 800 shows that the old size survives.
  manager->SetRenderSize({0, 600}, render, fitted);
  EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_EQ(manager->GetCurrentPoolSize(), 800);
}

TEST_F(GraphicsManagerTest, RenderSizeOverTheTextureLimitKeepsTheFramebuffer) {
  ManagerTest::TOptions options;
  options.maxTextureSize = 1024;
  Make(options);
  TLogCapture log(kLogWarning);
  TPoint render{2000, 1000};
  TRect fitted;
  manager->SetRenderSize({2000, 1000}, render, fitted);
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_EQ(log.lines[0], "Maximum texture size (1024x1024) is too low for widescreen support.");
  // The framebuffer keeps its old width of 640, yet the render width already reads 2000. After a
  // refused size the two no longer agree.
  EXPECT_EQ(manager->GetCurrentFramebuffer()->width, 640);
  EXPECT_EQ(manager->GetRenderWidth(), 2000);
}

TEST_F(GraphicsManagerTest, PassTargetsInUseFollowTheRenderSize) {
  Make();
  // The count is set directly, so no targets exist until SetRenderSize makes the first two at the
  // new width. It goes back to 0 before the checks, as the variable outlives the test.
  passTargetsInUse = 2;
  TPoint render{320, 200};
  TRect fitted;
  manager->SetRenderSize({640, 400}, render, fitted);
  passTargetsInUse = 0;
  EXPECT_EQ(manager->passTargets[0]->width, 320);
  EXPECT_EQ(manager->passTargets[1]->width, 320);
  EXPECT_FALSE(manager->passTargets[2]->IsValid());
}

TEST_F(GraphicsManagerTest, DeviceObjectsAreMadeOnce) {
  Make();
  EXPECT_EQ(device->Count("Init"), 1);
  EXPECT_TRUE(manager->initialised);
  EXPECT_EQ(manager->maxTextureSize, 2048);
  EXPECT_EQ(GetTexturePageSize(), 2048);
  for (TShader* shader :
       {manager->texturedShader, manager->colourShader, manager->vertexColourShader, manager->stippleShader,
        manager->particleShader, manager->textShader, manager->outlineShader}) {
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsValid());
    auto* recorded = static_cast<TRecordingShader*>(shader);
    // The particle shader names its matrix p_mat and the others mvp_mat. An entry under that name
    // shows that Make has already given each shader a projection.
    EXPECT_EQ(recorded->uniforms.count(shader == manager->particleShader ? "p_mat" : "mvp_mat"), 1u)
        << recorded->packName;
  }
  EXPECT_FALSE(manager->commitShiftShader->IsValid()) << "loaded at first use";
  EXPECT_EQ(manager->yuvShader, nullptr);
  auto* quad6 = static_cast<TRecordingBuffer*>(manager->quadIndexBuffer6);
  // Six indices of four bytes each make 24 bytes, and the last one points at the quad's fourth
  // vertex.
  ASSERT_EQ(quad6->bytes.size(), 24u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(quad6->bytes.data())[5], 3u);
  EXPECT_EQ(manager->quadIndices.size(), 9000u * 6);
  // Each quad takes six indices and four vertices, so the last of 9000 quads starts at vertex 4 *
  // 8999 = 35996 and its final index is 35999.
  EXPECT_EQ(manager->quadIndices[6 * 8999 + 5], 4u * 8999 + 3);
  ASSERT_NE(manager->vertexBuffer, nullptr);
  EXPECT_EQ(manager->StreamVertexBuffer(), manager->vertexBuffer);

  int32_t framebuffers = device->Count("CreateFramebuffer");
  TPoint render{640, 480};
  TRect fitted;
  ASSERT_TRUE(manager->Init({640, 480}, render, fitted));
  EXPECT_EQ(device->Count("Init"), 1) << "a second Init made the device objects again";
  EXPECT_EQ(device->Count("CreateFramebuffer"), framebuffers);

  // A device that cannot start.
  manager.reset();
  device = new TRefusingDevice();
  device->initResult = false;
  GraphicsDevice = device;
  manager = std::make_unique<TGraphicsManager>(false, false, 16, 1, 16, false, false, false, 640, 480);
  render = {640, 480};
  EXPECT_FALSE(manager->Init({640, 480}, render, fitted));
  EXPECT_FALSE(manager->initialised);
}

TEST_F(GraphicsManagerTest, SettingsDefaultsAndBlocks) {
  struct Case {
    int64_t textureKB;
    int32_t capacity;
    bool warns;
  };
  // Zero and negative settings select the default of 40000 KB without a warning. 3 << 21 KB is
  // 6291456 KB, more bytes than a 32-bit capacity can hold, so it takes the default too but logs
  // the setting's name.
  const Case cases[] = {
      {0, 40000 * 1024, false},
      {-7, 40000 * 1024, false},
      {100, 100 * 1024, false},
      {int64_t{3} << 21, 40000 * 1024, true},  // 6 GiB: beyond a block's reach
  };
  for (const Case& c : cases) {
    TLogCapture log(kLogWarning);
    // Each pass needs a new device, because the manager of the pass before deleted its own when it
    // went out of scope.
    GraphicsDevice = new TRecordingDevice();
    TGraphicsManager m(true, true, c.textureKB, 0, 0, true, false, false, 800, 600);
    ASSERT_NE(m.GetTextureMemoryBlock(), nullptr);
    EXPECT_EQ(m.GetTextureMemoryBlock()->capacity, c.capacity) << c.textureKB;
    EXPECT_EQ(m.GetTextureMemoryBlock()->fillOffset, 0);
    EXPECT_EQ(log.Has("GamePicBufferSize"), c.warns) << log.Joined();
    EXPECT_TRUE(m.GetFullscreenSetting());
    EXPECT_FALSE(m.GetResizeableSetting());
    EXPECT_TRUE(m.nearestNeighbour);
    EXPECT_EQ(m.windowWidth, 800);
    // This is the value before Init, which replaces it with the device's own limit.
    EXPECT_EQ(m.maxTextureSize, 16384);
    EXPECT_EQ(m.GetPreloadQueue(), nullptr) << "no picture layer, no queue";
    // Both start out opposite to the expected result, so the check fails if GetPixelLayout leaves
    // either one unwritten.
    bool rgb = false, bottomUp = true;
    m.GetPixelLayout(rgb, bottomUp);
    EXPECT_TRUE(rgb);
    EXPECT_FALSE(bottomUp);
    EXPECT_EQ(m.GetTextureCache(), &m);
    EXPECT_FALSE(m.HasGraphicsError(0));
  }
  EXPECT_EQ(GraphicsDevice, nullptr) << "the manager deletes the device";

  GraphicsDevice = new TRecordingDevice();
  TGraphicsManager m(false, false, 16, 1, 16, false, false, false, 640, 480);
  // A block has at least 4096 bytes and does not shrink: after growing to 5000 it also serves
  // requests for 100 and 0. There are two blocks, so the first swap brings up one still at 4096
  // and the second swap returns the grown one.
  TMemoryBlock* first = m.GetLightMapBlock(100);
  EXPECT_EQ(first->capacity, 4096);
  TMemoryBlock* grown = m.GetLightMapBlock(5000);
  EXPECT_EQ(grown->capacity, 5000);
  EXPECT_EQ(m.GetLightMapBlock(100), grown);
  m.SwapLightMapBlocks();
  EXPECT_EQ(m.GetLightMapBlock(100)->capacity, 4096);
  m.SwapLightMapBlocks();
  EXPECT_EQ(m.GetLightMapBlock(0), grown);
  m.SetTextureFilters(0, 3);
  EXPECT_EQ(m.minFilterNearest, 0);
  EXPECT_EQ(m.magFilterNearest, 3);
}

TEST_F(GraphicsManagerTest, EntriesCanBeMadeWhileTheFrameHoldsTheRendererMutex) {
  Make();
  // The lock is held across both the creation and the freeing. A mutex that the same thread could
  // not take again would block if either call locked it.
  TMutexLocker frame(RendererMutex);
  std::vector<uint8_t> picture = MakePicture(8, 8, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 8, 8, 4, 32, false));
  // TryLock succeeds because this thread already holds the mutex. The Unlock undoes only that
  // extra hold and leaves the locker's own in place.
  EXPECT_TRUE(RendererMutex.TryLock()) << "the mutex is left held once more than taken";
  RendererMutex.Unlock();
  manager->FreeTextureEntry(entry);
}

TEST_F(GraphicsManagerTest, RenderTargets) {
  Make();
  int32_t index = manager->AddRenderTarget();
  EXPECT_EQ(index, 1);
  manager->SetCurrentRenderTarget(index);
  // A new target starts with no size and a framebuffer object that exists but is not valid.
  // Deleting that object leaves null in its place, and target 0 keeps its width of 640.
  EXPECT_EQ(manager->GetRenderWidth(), 0);
  ASSERT_NE(manager->GetCurrentFramebuffer(), nullptr);
  EXPECT_FALSE(manager->GetCurrentFramebuffer()->IsValid());
  manager->SetCurrentRenderTarget(7);
  EXPECT_EQ(manager->currentTarget, 1) << "an index outside the list is ignored";
  manager->DeleteCurrentFramebuffer();
  EXPECT_EQ(manager->GetCurrentFramebuffer(), nullptr);
  manager->SetCurrentRenderTarget(0);
  EXPECT_EQ(manager->GetRenderWidth(), 640);
}

TEST_F(ManagerHooks, StatisticsAndThePreloadQueue) {
  const int32_t processors = GetProcessorCount();
  struct Case {
    int32_t threads;
    int64_t stagingKB;
    int32_t wantThreads, wantBytes;
  };
  // The thread count is kept between 1 and the number of processors, so the expected values depend
  // on the machine. Staging of 0 or less becomes 16384 KB.
  const Case cases[] = {
      {0, 0, 1, 16384 * 1024},
      {3, 100, std::min(3, processors), 100 * 1024},
      {1000, -1, processors, 16384 * 1024},
  };
  for (const Case& c : cases) {
    ResetProcessStatistics();
    GraphicsDevice = new TRecordingDevice();
    {
      TGraphicsManager m(false, false, 16, c.threads, c.stagingKB, false, false, false, 640, 480);
      ASSERT_NE(m.GetPreloadQueue(), nullptr);
      EXPECT_EQ(queuesAlive, 1);
      EXPECT_EQ(m.GetPreloadQueue()->threads, c.wantThreads) << c.threads;
      EXPECT_EQ(m.GetPreloadQueue()->stagingBytes, c.wantBytes) << c.threads;
      const std::string block = "Preloader Block " + std::to_string(c.wantThreads);
      std::vector<std::string> want = {"Texture Memory", "After Texture Memory", "Light Map Block",
                                       "After Light Map Block", block};
      EXPECT_EQ(LedgerLines(), want);
      // A checkpoint enters the ledger when it ends, so the last one is still open and appears
      // here rather than in the list above.
      EXPECT_EQ(GetCheckpointName().ToStdString(), "After " + block);
    }
    EXPECT_EQ(queuesAlive, 0);
  }

  Make();
  ASSERT_FALSE(GetMemoryLedger().empty());
  EXPECT_EQ(LedgerLines().back(), "Graphics Init");
  EXPECT_EQ(GetCheckpointName().ToStdString(), "After Graphics Init");
  // Staging is made at the first tile that needs a copy, sized to it, and
  // grows for a larger one.
  GetMemoryLedger().clear();
  std::vector<uint8_t> picture = MakePicture(40, 20, 4, 1, 0);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 40, 20, 4, 160, false));
  manager->FreeTextureEntry(entry);
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 40, 20, 4, 160, true));
  manager->FreeTextureEntry(entry);
  // The two creations leave a single line. It holds 39 * 20 * 4 = 3120 bytes, not the picture's
  // full 3200, so staging follows the size of the tile that is copied.
  std::vector<std::string> want = {"Texture Memory " + std::to_string(39 * 20 * 4)};
  EXPECT_EQ(LedgerLines(), want) << "an exact picture is uploaded from its pixels";
}

}  // namespace

}  // namespace graphics_manager_test
