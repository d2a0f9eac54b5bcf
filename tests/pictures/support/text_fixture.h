/*
 * Captures what text drawing sends to the graphics device, so tests can check it without a GPU.
 * TextTest installs the device and a manager in the globals, NewFont loads fonts, and each indexed
 * draw then appends a snapshot to `draws`.
 */
#pragma once
// Text drawing on the recording device: every indexed draw is kept with the
// shader, its "color" and the vertices bound at that moment.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

class TTextDevice : public TRecordingDevice {
 public:
  struct TDraw {
    int32_t first = 0, count = 0;
    TShader* shader = nullptr;
    std::vector<float> colour;
    std::vector<float> mvp;
    std::vector<float> vertices;
  };
  void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) override {
    TRecordingDevice::DrawIndexedTriangles(firstIndex, indexCount);
    TDraw draw;
    draw.first = firstIndex;
    draw.count = indexCount;
    draw.shader = currentShader;
    // The casts are unchecked: the bound shader and vertex buffer must be the recording kinds.
    // Without a shader, or when a uniform was not set, its vector stays empty.
    if (auto* shader = static_cast<TRecordingShader*>(currentShader)) {
      auto found = shader->uniforms.find("color");
      if (found != shader->uniforms.end()) draw.colour = found->second;
      auto projection = shader->uniforms.find("mvp_mat");
      if (projection != shader->uniforms.end()) draw.mvp = projection->second;
    }
    if (auto* buffer = static_cast<TRecordingBuffer*>(vertexBuffer)) {
      // Copies the whole buffer, not just the vertices this draw uses, as floats of 4 bytes: 96
      // bytes give 24 floats. Later writes to the buffer leave the snapshot as it was.
      draw.vertices.resize(buffer->bytes.size() / 4);
      std::memcpy(draw.vertices.data(), buffer->bytes.data(), draw.vertices.size() * 4);
    }
    draws.push_back(draw);
  }
  std::vector<TDraw> draws;
};

class TextTest : public ::testing::Test {
 public:
  void SetUp() override {
    device = new TTextDevice();
    device->maxTextureSize = 2048;
    GraphicsDevice = device;
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, 640, 480);
    GraphicsManager = manager.get();
    TPoint render(640, 480);
    TRect viewport;
    ASSERT_TRUE(manager->Init(TPoint(640, 480), render, viewport));
  }
  void TearDown() override {
    // Fonts go before the device their buffers live on.
    fonts.clear();
    manager->ClearTextureCache();
    manager.reset();
    GraphicsManager = nullptr;
    GraphicsDevice = nullptr;
  }
  TFreetypeFont& NewFont(const char* file, float size) {
    // Each font is its own heap object, so references returned earlier survive growth of the
    // vector. They end with TearDown.
    fonts.push_back(std::make_unique<TFreetypeFont>());
    EXPECT_TRUE(fonts.back()->Load(TString::ConstructFromUtf8(file), size, 0xFFFFFF, false, 0, 0, false, TPoint()));
    return *fonts.back();
  }
  TTextDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::vector<std::unique_ptr<TFreetypeFont>> fonts;
};
