// Screen captures, window mode and the texture statistics, on the recording
// device with a picture kind of the test's own and SDL's dummy video driver.
#include <SDL.h>

#include <cstring>
#include <string>

#include "foundation/text/text_convert.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

// SDL's video start-up reaches D-Bus, which keeps an allocation for the life
// of the process; it is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Shows captures; counts what it is asked to do.
struct TTestPicture : TShaderPicture {
  // Static, so that a test can count calls without knowing which picture object received them.
  // They outlive a test, and SetUp therefore zeroes them.
  static inline int attached = 0, unloaded = 0;
  static inline TTestPicture* last = nullptr;
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  TMemoryBlock* block = nullptr;
  TTestPicture() { last = this; }
  void ReleaseTexture() override {}
  void AttachTexture(TFramebuffer*) override {}
  bool Load(const char*) override { return false; }
  TFramebuffer* GetTileTarget() override { return nullptr; }
  TTexture* GetTileTexture() override { return nullptr; }
  // Drops the pixel pointer but leaves width, height and block as the last AttachCapture set them.
  void Unload() override {
    ++unloaded;
    pixels = nullptr;
  }
  // Keeps the caller's pointers without copying, so pixels can be read only while the manager
  // holds on to the buffer behind them. Returning true accepts the capture.
  bool AttachCapture(uint8_t* p, int32_t w, int32_t h, TMemoryBlock* b) override {
    ++attached;
    pixels = p;
    width = w;
    height = h;
    block = b;
    return true;
  }
};

// Pictures that come from this factory are TTestPicture objects, which is what makes the
// static_cast on GetScreenshotPicture() below valid.
TShaderPicture* MakeTestPicture() { return new TTestPicture(); }

std::string Utf8(const TString& text) { return WideToUtf8(text); }

class Captures : public ManagerTest {
 public:
  // Installs the factory before the test body builds its manager; a test that wants none must
  // clear it before calling MakeWithBackBuffer.
  void SetUp() override {
    SetShaderPictureFactory(MakeTestPicture);
    TTestPicture::attached = TTestPicture::unloaded = 0;
  }
  // The base class destroys the manager while the factory is still installed. Clearing it
  // afterwards keeps test pictures out of later tests in the same process.
  void TearDown() override {
    ManagerTest::TearDown();
    SetShaderPictureFactory(nullptr);
  }
  // The window shows a 40 x 30 frame in a 60 x 30 window: viewport (10, 0, 40, 30).
  void MakeWithBackBuffer() {
    // The surface is 20 columns wider than the render size and equally high, so the picture is not
    // scaled and gets a margin of 20 / 2 = 10 columns on either side.
    ManagerTest::TOptions options;
    options.surface = {60, 30};
    options.render = {40, 30};
    Make(options);
    device->BindBackBuffer();
    device->backBuffer.assign(60 * 30 * 4, 0);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        // Each pixel encodes its own place: column 12, row 5 holds 12, 5, 17, 255. The largest sum
        // is 59 + 29 = 88, so nothing wraps in a byte, and a read from the wrong place shows up.
        uint8_t* t = &device->backBuffer[(static_cast<size_t>(y) * 60 + x) * 4];
        t[0] = static_cast<uint8_t>(x);
        t[1] = static_cast<uint8_t>(y);
        t[2] = static_cast<uint8_t>(x + y);
        t[3] = 255;
      }
  }
};

TEST_F(Captures, ACaptureIsTheViewportReadBack) {
  MakeWithBackBuffer();
  ASSERT_EQ(viewport, TRect(10, 0, 40, 30));
  int32_t w = 0, h = 0;
  uint8_t* pixels = manager->ReadViewportPixels(w, h, false);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  // Captures are tightly packed with three bytes a pixel: 40 * 30 * 3 = 3600 bytes.
  std::vector<uint8_t> want(40 * 30 * 3);
  // The expected bytes come from the device itself, so the comparison checks which rectangle the
  // manager reads and leaves the row order to the device.
  ASSERT_TRUE(device->ReadPixels(10, 0, 40, 30, want.data()));
  EXPECT_EQ(std::memcmp(pixels, want.data(), want.size()), 0);
  // The result points into the manager's own block and is not a copy, so the caller must not free
  // it.
  EXPECT_EQ(pixels, manager->captureBlock->buffer.get());

  TTestPicture picture;
  ASSERT_TRUE(manager->CaptureScreenToPicture(&picture));
  EXPECT_EQ(picture.block, manager->captureBlock.get());
  EXPECT_EQ(picture.width, 40);

  // An entry of the capture, top row first.
  TTextureEntry* entry = nullptr;
  // At 40 x 30 the entry fits in one tile, so its first texel is the first texel of the page
  // texture.
  ASSERT_TRUE(manager->CaptureScreenToTextureEntry(entry));
  ASSERT_EQ(entry->tiles.size(), 1u);
  auto* texture = PageTexture(entry->tiles[0].pageIndex);
  ASSERT_NE(texture, nullptr);
  // The capture's last row (the top of the screen) is the entry's first.
  EXPECT_EQ(texture->pixels[0], want[static_cast<size_t>(29) * 40 * 3]);
  // The fill gives red the same value all the way down a column, so it is the green byte, which
  // holds the row, that would expose a copy with its rows the wrong way round.
  EXPECT_EQ(texture->pixels[1], want[static_cast<size_t>(29) * 40 * 3 + 1]);
  // The capture has no alpha; the four-channel entry must be given an opaque one.
  EXPECT_EQ(texture->pixels[3], 255);
  manager->FreeTextureEntry(entry);

  // Without capture blocks there is nothing to read into.
  manager->ReleaseCaptureBuffers();
  // From here on each way of capturing has to report failure through its return value, null or
  // false, instead of writing to a released block.
  EXPECT_EQ(manager->ReadViewportPixels(w, h, true), nullptr);
  EXPECT_FALSE(manager->CaptureScreenshot(false));
  EXPECT_FALSE(manager->CaptureScreenToPicture(&picture));
  EXPECT_FALSE(manager->CaptureScreenToTextureEntry(entry));
}

// Replays short call sequences against the rule of the lock: a locked capture gives way to another
// locking capture or to a forced release, and to nothing weaker.
TEST_F(Captures, TheScreenshotLock) {
  struct Step {
    const char* call;
    // For "capture" this asks for the lock; for "release" it forces the release of a locked
    // capture.
    bool argument;
    // Whether the step hands new pixels to the picture, seen as exactly one more AttachCapture
    // call.
    bool attaches;
    bool lockedAfter;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a locked capture survives an unlocked one", {{"capture", true, true, true}, {"capture", false, false, true}}},
      {"a locking capture replaces and stays locked", {{"capture", true, true, true}, {"capture", true, true, true}}},
      {"a plain release leaves a locked capture", {{"capture", true, true, true}, {"release", false, false, true}}},
      {"a forced release unlocks",
       {{"capture", true, true, true}, {"release", true, false, false}, {"capture", false, true, false}}},
      {"unlocked captures replace each other", {{"capture", false, true, false}, {"capture", false, true, false}}},
  };
  for (const Case& c : cases) {
    // A new manager for each case, so that a lock left by the previous case cannot leak into this
    // one.
    MakeWithBackBuffer();
    // Fetched once before the steps: the captures are expected to reuse this picture object, and
    // the check after the loop relies on that.
    auto* held = static_cast<TTestPicture*>(manager->GetScreenshotPicture());
    ASSERT_NE(held, nullptr);
    for (const Step& step : c.steps) {
      // The counter runs on across steps and cases, so each step is judged by the difference. In
      // the first case it goes up by 1 for the locking capture and by 0 for the refused one.
      int before = TTestPicture::attached;
      if (std::string(step.call) == "capture")
        manager->CaptureScreenshot(step.argument);
      else
        manager->ReleaseScreenshot(step.argument);
      EXPECT_EQ(TTestPicture::attached - before, step.attaches ? 1 : 0) << c.name << ": " << step.call;
      EXPECT_EQ(manager->screenshotLocked, step.lockedAfter) << c.name << ": " << step.call;
    }
    // Each sequence ends with a capture attached, even the one with the forced release, so the
    // picture must refer to the manager's current screenshot block.
    EXPECT_EQ(held->block, manager->screenshotBlock.get()) << c.name;
  }
}

// The picture holds a bare pointer into the screenshot buffer. When a resize replaces the buffers,
// the manager has to park the old block in heldScreenshotBlock until the capture is released.
TEST_F(Captures, AHeldCaptureKeepsItsPixelsWhenTheWindowChangesSize) {
  MakeWithBackBuffer();
  ASSERT_TRUE(manager->CaptureScreenshot(true));
  auto* held = static_cast<TTestPicture*>(manager->GetScreenshotPicture());
  uint8_t* pixels = held->pixels;
  // Copied by value before the resize, to have something to compare the old buffer with
  // afterwards.
  const uint8_t first = pixels[0];
  TPoint render{40, 30};
  TRect fitted;
  // The surface widens from 60 to 80 while the render size stays 40 x 30; fitted receives the new
  // viewport.
  manager->SetRenderSize({80, 30}, render, fitted);
  ASSERT_NE(manager->heldScreenshotBlock, nullptr);
  // The same address means that the buffer changed owner and was not copied, so the picture's
  // pointer stays good.
  EXPECT_EQ(manager->heldScreenshotBlock->buffer.get(), pixels);
  EXPECT_EQ(pixels[0], first);  // still readable: the address sanitizer checks it
  // The capture is locked, so the release must be forced. It frees the parked block, and pixels
  // must not be read after this.
  manager->ReleaseScreenshot(true);
  EXPECT_EQ(manager->heldScreenshotBlock, nullptr);
}

TEST_F(Captures, WithoutAPictureLayerCapturesFail) {
  // Undoes the factory from SetUp, and has to come before the manager is made.
  SetShaderPictureFactory(nullptr);
  MakeWithBackBuffer();
  // Started after the manager is up, so that just the capture is observed: failing without a
  // picture layer is an ordinary result and logs no error.
  TLogCapture log(kLogError);
  EXPECT_FALSE(manager->CaptureScreenshot(true));
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(Captures, WindowMode) {
  // SDL reads this variable when its video subsystem starts, so it must be set before the call
  // below. The dummy driver needs no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // MainWindow is a global that outlives the test, so both ways out of the test destroy the window
  // and set the pointer back to null.
  MainWindow = SDL_CreateWindow("kes test", 0, 0, 640, 480, 0);
  ASSERT_NE(MainWindow, nullptr) << SDL_GetError();
  Make();
  EXPECT_FALSE(manager->IsFullscreen());
  EXPECT_EQ(manager->windowWidth, 640);
  EXPECT_TRUE(manager->SetWindowSize(800, 600));
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 800);
  manager->ToggleFullscreen();
  // GTEST_SKIP returns from the test at once, so this branch needs its own clean-up; TearDown
  // destroys the manager.
  if (!manager->IsFullscreen()) {
    SDL_DestroyWindow(MainWindow);
    MainWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    GTEST_SKIP() << "the video driver has no full screen";
  }
  // The call succeeds but 300 x 200 is not taken over: the remembered size stays 800 x 600, and
  // leaving full screen returns to it.
  EXPECT_TRUE(manager->SetWindowSize(300, 200)) << "true while full screen too";
  EXPECT_EQ(manager->windowWidth, 800) << "full screen keeps the size to go back to";
  manager->ToggleFullscreen();
  EXPECT_FALSE(manager->IsFullscreen());
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // The manager goes before the window it was working with.
  manager.reset();
  SDL_DestroyWindow(MainWindow);
  MainWindow = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Captures, Statistics) {
  ManagerTest::TOptions options;
  // A page of 1024 x 1024 texels at 4 bytes takes 4096 KB, the size that the page figures at the
  // end of this test rest on.
  options.maxTextureSize = 1024;
  Make(options);
  std::vector<TString> lines;
  manager->PrintTextures(lines);
  std::vector<std::string> text;
  for (const TString& line : lines) text.push_back(Utf8(line));
  const std::vector<std::string> empty = {"Total number of sprites in cache: 0",
                                          "",
                                          "Sprites which are not used anymore but still in cache:",
                                          "Used: 0 KB, Free: 40960 KB",
                                          "",
                                          "Sprites which are currently used:",
                                          "Used: 0 KB"};
  EXPECT_EQ(text, empty);

  lines.clear();
  manager->PrintCacheStatistics(lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Utf8(lines[0]), "Total Number Of Used Textures: 0 (Unused: 0)");
  EXPECT_EQ(Utf8(lines[3]), "Average Fill Ratio: 0 %") << "no page textures, no fill";

  // A cache with an idle and a shown entry.
  std::vector<uint8_t> picture = MakePicture(32, 32, 4);
  TTextureEntry *idle = nullptr, *shown = nullptr;
  // 32 * 32 * 4 bytes make 4 KB and 32 * 16 * 4 make 2 KB, the sizes listed below. The row pitch
  // is 32 * 4 = 128.
  ASSERT_TRUE(manager->CreateTextureEntry(idle, picture.data(), 32, 32, 4, 128, false));
  ASSERT_TRUE(manager->CreateTextureEntry(shown, picture.data(), 32, 16, 4, 128, false));
  manager->AddCachedTexture(u"idle.png", idle);
  manager->AddCachedTexture(u"shown.png", shown);
  // A new entry counts as in use, and one Release makes it idle while it stays in the cache.
  idle->Release();
  lines.clear();
  manager->PrintTextures(lines);
  text.clear();
  for (const TString& line : lines) text.push_back(Utf8(line));
  // Idle entries come off the free figure, 40960 - 4 = 40956 KB; the 2 KB in use do not.
  const std::vector<std::string> full = {"Total number of sprites in cache: 2",
                                         "",
                                         "Sprites which are not used anymore but still in cache:",
                                         "Used: 4 KB, Free: 40956 KB",
                                         "idle.png (4 KB)",
                                         "",
                                         "Sprites which are currently used:",
                                         "Used: 2 KB",
                                         "shown.png (2 KB)"};
  EXPECT_EQ(text, full);
  // Once this entry is idle too, clearing the cache can free both pages.
  shown->Release();
  manager->ClearTextureCache();

  // The two entries' pages are free slots now; the preallocated page follows.
  manager->PreallocateTexturePages(1);
  const int32_t last = GetTexturePageCount() - 1;
  // The freed slots 0 and 1 are not reused, so the preallocated page is appended as index 2.
  ASSERT_EQ(last, 2);
  // Half of the 1024 * 1024 = 1048576 texels, hence 50 % and 2048 of 4096 KB in the texts below.
  GetTexturePages()[2]->usedArea = 524288;
  TPoint position(5, 7);
  TString info;
  // Index 3 is one past the last page and must be refused like the free slot.
  EXPECT_FALSE(manager->FormatTextureInfo(3, position, 0, 1.0f, info, 2.0f, TPoint(0, 0)));
  EXPECT_FALSE(manager->FormatTextureInfo(0, position, 0, 1.0f, info, 2.0f, TPoint(0, 0))) << "a free slot";
  ASSERT_TRUE(manager->FormatTextureInfo(2, position, 0, 1.0f, info, 2.0f, TPoint(0, 0)));
  // Ratios are floats in the engine's number text ("50.0").
  EXPECT_EQ(Utf8(info), "Ratio: 50.0%, Memory Size: 2048/4096 KB, Byte/Texel: 4");
  // The position is also an output: it has moved on from (5, 7) by 300 and 1024.
  EXPECT_EQ(position, TPoint(305, 1031));
  lines.clear();
  manager->PrintCacheStatistics(lines);
  // The unused two are the free slots 0 and 1, which still count as entries of the page list.
  EXPECT_EQ(Utf8(lines[0]), "Total Number Of Used Textures: 1 (Unused: 2)");
  EXPECT_EQ(Utf8(lines[1]), "Total Needed Texture Size: 4096 KB");
  EXPECT_EQ(Utf8(lines[2]), "Total Used Texture Size: 2048 KB");
  EXPECT_EQ(Utf8(lines[3]), "Average Fill Ratio: 50.0 %");
  TString number;
  AppendDecimal(number, -42);
  EXPECT_EQ(Utf8(number), "-42");
}

}  // namespace
