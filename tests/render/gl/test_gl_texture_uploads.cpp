// Entries made by the graphics manager on a live OpenGL device: supersampled
// pictures against a CPU reference of the reverse anti-aliasing pass and the
// scaling after it, and block-compressed pages against their source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace gl_texture_uploads_test {

namespace {

// The reference is computed in floats and rounded to bytes as the target
// stores them; driver and CPU may round a step apart, and the scaled pass
// rounds once more.
constexpr int kSupersampleTolerance = 2;
// Block compression keeps 5:6:5 end colours and four levels per 4 x 4 block;
// on the one-line gradient below its error stays inside this.
constexpr int kCompressedTolerance = 8;

class GLTextureUploads : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(64, 64)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
  }
  void TearDown() override {
    if (manager) manager->ClearTextureCache();
    manager.reset();
    delete GraphicsDevice;
    GraphicsDevice = nullptr;
    MainWindow = nullptr;
  }
  void Make(bool compression) {
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, compression, 64, 64);
    TPoint render{64, 64};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({64, 64}, render, viewport)) << log.Joined();
  }
  // The RGBA texels of a page texture, rows in memory order.
  std::vector<uint8_t> ReadPage(int32_t pageIndex, int32_t& width, int32_t& height) {
    TTexture* texture = GetTexturePages()[static_cast<size_t>(pageIndex)]->texture->texture;
    texture->Bind(0);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    width = w;
    height = h;
    std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
};

// A picture with edges and gradients in every channel, alpha included.
std::vector<uint8_t> MakePicture(int32_t w, int32_t h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < p.size(); ++i) {
    state = state * 1103515245u + 12345u;
    size_t texel = i / 4;
    int32_t x = static_cast<int32_t>(texel % static_cast<size_t>(w)), y = static_cast<int32_t>(texel / w);
    switch (i % 4) {
      case 0:
        p[i] = static_cast<uint8_t>(x < w / 2 ? 30 : 220);
        break;
      case 1:
        p[i] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
        break;
      case 2:
        p[i] = static_cast<uint8_t>(state >> 24);
        break;
      default:
        p[i] = static_cast<uint8_t>(128 + (x * 9 + y * 5) % 128);
        break;
    }
  }
  return p;
}

struct TRgbaF {
  float c[4];
};

TRgbaF Sample(const std::vector<uint8_t>& p, int32_t w, int32_t h, int32_t x, int32_t y) {
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  TRgbaF out;
  for (int k = 0; k < 4; ++k) out.c[k] = p[(static_cast<size_t>(y) * w + x) * 4 + k] / 255.0f;
  return out;
}

float Res(float a2, float a1, float c, float b1, float b2) {
  float d0 = a1 - a2, d1 = c - a1, d2 = b1 - c, d3 = b2 - b1;
  float m = 2.0f * std::min(std::min(c, 1.0f - c), std::min(std::fabs(d1), std::fabs(d2)));
  float t = (7.0f * (d1 + d2) - 3.0f * (d0 + d3)) / 16.0f;
  return std::clamp(t, -m, m);
}

// The double-size image of the reverse anti-aliasing program: target texel
// (c, r) looks at source texel (c + 1) / 2 (the program's offset of one
// source texel and half a pixel) and picks one of four sub-texels.
std::vector<uint8_t> ReverseAA(const std::vector<uint8_t>& p, int32_t w, int32_t h) {
  const int32_t w2 = 2 * w, h2 = 2 * h;
  std::vector<uint8_t> out(static_cast<size_t>(w2) * h2 * 4);
  for (int32_t r = 0; r < h2; ++r)
    for (int32_t c = 0; c < w2; ++c) {
      int32_t bx = (c + 1) / 2, by = (r + 1) / 2;
      bool right = c % 2 == 0, lower = r % 2 == 0;
      for (int k = 0; k < 4; ++k) {
        auto at = [&](int32_t dx, int32_t dy) { return Sample(p, w, h, bx + dx, by + dy).c[k]; };
        float e = at(0, 0);
        float tilt = Res(at(0, -2), at(0, -1), e, at(0, 1), at(0, 2));
        float s1 = e + tilt / 2, s0 = s1 - tilt;
        float l2 = at(-2, 0), l1 = at(-1, 0), r1 = at(1, 0), r2 = at(2, 0);
        float t0 = Res(l2, l1, s0, r1, r2), e1 = s0 + t0 / 2, e0 = e1 - t0;
        float t1 = Res(l2, l1, s1, r1, r2), e3 = s1 + t1 / 2, e2 = e3 - t1;
        float v = lower ? (right ? e3 : e2) : (right ? e1 : e0);
        out[(static_cast<size_t>(r) * w2 + c) * 4 + k] =
            static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
    }
  return out;
}

// Linear sampling of an image at the centres of a W x H grid over it.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& p, int32_t w, int32_t h, int32_t W, int32_t H) {
  std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      float fx = (x + 0.5f) * w / W - 0.5f, fy = (y + 0.5f) * h / H - 0.5f;
      int32_t x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
      float ax = fx - x0, ay = fy - y0;
      for (int k = 0; k < 4; ++k) {
        float v = (1 - ax) * (1 - ay) * Sample(p, w, h, x0, y0).c[k] +
                  ax * (1 - ay) * Sample(p, w, h, x0 + 1, y0).c[k] + (1 - ax) * ay * Sample(p, w, h, x0, y0 + 1).c[k] +
                  ax * ay * Sample(p, w, h, x0 + 1, y0 + 1).c[k];
        out[(static_cast<size_t>(y) * W + x) * 4 + k] = static_cast<uint8_t>(std::lround(v * 255.0f));
      }
    }
  return out;
}

TEST_F(GLTextureUploads, SupersampledEntriesMatchTheReference) {
  Make(false);
  const int32_t w = 16, h = 12;
  std::vector<uint8_t> picture = MakePicture(w, h);
  const std::vector<uint8_t> doubled = ReverseAA(picture, w, h);
  for (float scale : {0.5f, 2.0f}) {
    TTextureEntry* entry = nullptr;
    ASSERT_TRUE(manager->CreateSupersampledTextureEntry(entry, picture.data(), w, h, 4, w * 4, scale));
    TLogCapture log(kLogError);
    manager->ProcessSupersampledUploads();
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
    ASSERT_EQ(entry->tiles.size(), 1u) << scale;
    const int32_t W = static_cast<int32_t>(w * scale), H = static_cast<int32_t>(h * scale);
    EXPECT_EQ(entry->tiles[0].srcX1, W);
    EXPECT_EQ(entry->tiles[0].srcY1, H);
    int32_t tw = 0, th = 0;
    std::vector<uint8_t> got = ReadPage(entry->tiles[0].pageIndex, tw, th);
    ASSERT_EQ(tw, W);
    ASSERT_EQ(th, H);
    std::vector<uint8_t> want = Resample(doubled, 2 * w, 2 * h, W, H);
    int worst = 0, worstAt = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      int diff = std::abs(got[i] - want[i]);
      if (diff > worst) {
        worst = diff;
        worstAt = static_cast<int>(i);
      }
    }
    EXPECT_LE(worst, kSupersampleTolerance)
        << "scale " << scale << ": texel " << worstAt / 4 << " channel " << worstAt % 4 << " is "
        << int(got[static_cast<size_t>(worstAt)]) << ", the reference " << int(want[static_cast<size_t>(worstAt)]);
    manager->FreeTextureEntry(entry);
  }
  // The manager's own target is bound again.
  EXPECT_EQ(GraphicsDevice->GetCurrentTarget(), manager->GetCurrentFramebuffer());
}

TEST_F(GLTextureUploads, CompressedEntriesHoldTheirPixels) {
  Make(true);
  if (!GLEW_EXT_texture_compression_s3tc) GTEST_SKIP() << "driver without S3TC";
  // Sides that are not whole blocks; the colour runs along one line in
  // colour space across x (as block compression likes it), alpha, which is
  // compressed apart, down y, so that misplaced rows and columns show.
  const int32_t w = 30, h = 18;
  std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* t = &picture[(static_cast<size_t>(y) * w + x) * 4];
      t[0] = static_cast<uint8_t>(40 + x * 6);
      t[1] = static_cast<uint8_t>(200 - x * 4);
      t[2] = static_cast<uint8_t>(90 + x * 2);
      t[3] = static_cast<uint8_t>(255 - y * 8);
    }
  TTextureEntry* entry = nullptr;
  TLogCapture log(kLogError);
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), w, h, 4, w * 4, false));
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  ASSERT_EQ(entry->tiles.size(), 1u);
  const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(entry->tiles[0].pageIndex)];
  EXPECT_EQ(page.textureWidth, 32);
  EXPECT_EQ(page.textureHeight, 20);
  int32_t tw = 0, th = 0;
  std::vector<uint8_t> got = ReadPage(entry->tiles[0].pageIndex, tw, th);
  GLint compressed = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  EXPECT_EQ(compressed, GL_TRUE);
  ASSERT_GE(tw, w);
  ASSERT_GE(th, h);
  int worst = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::abs(got[(static_cast<size_t>(y) * tw + x) * 4 + k] -
                                         picture[(static_cast<size_t>(y) * w + x) * 4 + k]));
  EXPECT_LE(worst, kCompressedTolerance);
  // An empty page would read all zero: the pixels did arrive.
  EXPECT_GT(got[0] + got[1], 100);
  manager->FreeTextureEntry(entry);
}

}  // namespace

}  // namespace gl_texture_uploads_test
