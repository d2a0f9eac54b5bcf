#pragma once
// A graphics manager over the recording device for tests of the manager,
// its pages and its cache. The device can be told to refuse textures (as a
// real device refuses sizes it cannot hold) so that fallbacks can be reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

// Refuses the textures for which `refuse` answers true: they stay invalid.
class TRefusingTexture : public TRecordingTexture {
 public:
  TRefusingTexture(TRecordingDevice* device, const std::function<bool(int32_t, int32_t)>* refuse)
      : TRecordingTexture(device), refuse_(refuse) {}
  void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t w,
              int32_t h) override {
    TRecordingTexture::Create(minNearest, magNearest, mipmaps, compressed, channels, w, h);
    if (*refuse_ && (*refuse_)(w, h)) {
      created = false;
      pixels.clear();
    }
  }

 private:
  const std::function<bool(int32_t, int32_t)>* refuse_;
};

class TRefusingDevice : public TRecordingDevice {
 public:
  TTexture* CreateTexture() override {
    auto* t = new TRefusingTexture(this, &refuse);
    t->id = nextId++;
    return t;
  }
  std::function<bool(int32_t, int32_t)> refuse;
};

class ManagerTest : public ::testing::Test {
 public:
  struct TOptions {
    int32_t maxTextureSize = 2048;
    bool compression = false;
    int64_t textureMemoryKB = 1024;
    int32_t preloadThreads = 1;
    int64_t preloadBufferKB = 1024;
    TPoint surface{640, 480};
    TPoint render{640, 480};
  };

  // A fresh manager, initialised; the device belongs to it.
  void Make(const TOptions& options) {
    manager.reset();
    device = new TRefusingDevice();
    device->maxTextureSize = options.maxTextureSize;
    GraphicsDevice = device;
    manager = std::make_unique<TGraphicsManager>(false, false, options.textureMemoryKB, options.preloadThreads,
                                                 options.preloadBufferKB, false, false, options.compression,
                                                 options.render.x, options.render.y);
    GraphicsManager = manager.get();
    TPoint render = options.render;
    ASSERT_TRUE(manager->Init(options.surface, render, viewport));
  }
  void Make() { Make(TOptions()); }

  void TearDown() override {
    if (manager) manager->ClearTextureCache();
    manager.reset();
    AspectRatioUnlocked = false;
  }

  TRecordingTexture* PageTexture(int32_t index) {
    auto& pages = GetTexturePages();
    if (index < 0 || index >= static_cast<int32_t>(pages.size()) || !pages[static_cast<size_t>(index)]->texture)
      return nullptr;
    return static_cast<TRecordingTexture*>(pages[static_cast<size_t>(index)]->texture->texture);
  }

  TRefusingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  TRect viewport;
};

// w x h pixels of `channels` bytes, every byte a function of its place, so
// that a texel copied from the wrong place shows; alpha is 255 except in the
// `clearLeft` leftmost and `clearRight` rightmost columns, where it is 0.
inline std::vector<uint8_t> MakePicture(int32_t w, int32_t h, int32_t channels, int32_t clearLeft = 0,
                                        int32_t clearRight = 0) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* t = &p[(static_cast<size_t>(y) * w + x) * channels];
      t[0] = static_cast<uint8_t>(x * 7 + y * 3);
      t[1] = static_cast<uint8_t>(x >> 3 ^ y * 5);
      t[2] = static_cast<uint8_t>(x * 13 + (y >> 2) + 1);
      if (channels == 4) t[3] = (x < clearLeft || x >= w - clearRight) ? 0 : static_cast<uint8_t>(128 + (x + y) % 127);
    }
  return p;
}
