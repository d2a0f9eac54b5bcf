// The graphics manager's drawing primitives on a live OpenGL device, read
// back from the render target against their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace gl_drawing_test {

namespace {

// Each test draws through a shared fixture into the manager's current framebuffer, copies that
// target into a top-down byte array and checks single pixels or whole arrays. The fixture opens
// the GL context first, then sets the globals MainWindow and GraphicsDevice, and only then builds
// and initialises the manager. Clearing between steps also resets the blend function, so a test
// that wants another blend has to set it after the clear. The simple primitives are checked
// against colours worked out by hand or by formula. The video, merging and plain-shader tests also
// draw the same scene in two ways and demand identical bytes.
constexpr int32_t kWidth = 64, kHeight = 32;
// Fills the last two blend arguments of each SetBlendFunc call here, so the tests differ only in
// the first two.
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

using TPixel = std::array<int, 4>;

// Holds one context and one manager per test. A failed assertion in SetUp skips the test body but
// still runs TearDown, which is why TearDown checks the manager before using it.
class GLDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, kWidth, kHeight);
    TPoint render{kWidth, kHeight};
    TRect viewport;
    // Collects errors logged during Init so that a failed start prints its cause with the
    // assertion.
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    // Bottom is kHeight and top is 0, so y grows downwards and one unit is one pixel. All
    // coordinates in the tests rely on this.
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    manager->SetTextureFilters(1, 1);
    Clear();
  }
  void TearDown() override {
    // The cache is emptied while the manager still exists, and the manager goes before the context
    // member is destroyed.
    if (manager) manager->ClearTextureCache();
    manager.reset();
    MainWindow = nullptr;
  }
  // Leaves the manager's framebuffer bound, transparent black, with premultiplied "over" blending.
  // Over this background a drawn pixel reads back as its own premultiplied colour.
  void Clear() {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // The source is added in full and the old pixel is scaled by one minus the source alpha, which
    // suits colours already multiplied by their alpha.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  }
  // Render coordinates: (0, 0) is the top left.
  std::vector<uint8_t> Read() {
    // Goes straight to GL and reads whatever framebuffer is bound, so the drawing before it must
    // leave the manager's target bound.
    std::vector<uint8_t> raw(static_cast<size_t>(kWidth) * kHeight * 4);
    // Rows come without padding, as the kWidth * 4 stride used below requires.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    std::vector<uint8_t> topDown(raw.size());
    // GL returns the bottom row first, so row 0 of the result is copied from row 31 of the raw
    // data.
    for (int32_t y = 0; y < kHeight; ++y)
      std::copy_n(&raw[static_cast<size_t>(kHeight - 1 - y) * kWidth * 4], kWidth * 4,
                  &topDown[static_cast<size_t>(y) * kWidth * 4]);
    return topDown;
  }
  // Does no bounds check. Pixel (10, 21) starts at byte (21 * 64 + 10) * 4 = 5416. The channels
  // become ints so that differences can go below zero.
  static TPixel At(const std::vector<uint8_t>& p, int32_t x, int32_t y) {
    const uint8_t* t = &p[(static_cast<size_t>(y) * kWidth + x) * 4];
    return {t[0], t[1], t[2], t[3]};
  }

  // Declared before the manager so that it is destroyed after it.
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
};

// The tolerance is inclusive and applies to each channel alone; 0 demands equality.
void ExpectNear(const TPixel& got, const TPixel& want, int tolerance, const std::string& what) {
  for (int k = 0; k < 4; ++k)
    EXPECT_LE(std::abs(got[static_cast<size_t>(k)] - want[static_cast<size_t>(k)]), tolerance)
        << what << " channel " << k << ": " << got[static_cast<size_t>(k)] << " against "
        << want[static_cast<size_t>(k)];
}

TEST_F(GLDrawing, OutlineThroughPixelCentres) {
  // The outline stays inside the rectangle: the last column is 10 + 5 - 1 = 14 and the last row is
  // 20 + 3 - 1 = 22.
  const TRect rect(10, 20, 5, 3);
  manager->DrawRect(&rect, 0x00FF00, 1.0f);
  std::vector<uint8_t> p = Read();
  const TPixel green = {0, 255, 0, 255}, none = {0, 0, 0, 0};
  // The sides run through the centres of columns 10 and 14 and rows 20 and
  // 22; where two lines meet the rasteriser may leave the corner out.
  for (int32_t x = 11; x <= 13; ++x) {
    EXPECT_EQ(At(p, x, 20), green) << x;
    EXPECT_EQ(At(p, x, 22), green) << x;
    EXPECT_EQ(At(p, x, 21), none) << x;
    EXPECT_EQ(At(p, x, 19), none) << x;
    EXPECT_EQ(At(p, x, 23), none) << x;
  }
  // With a height of 3, row 21 is the only row of the vertical sides that is not a corner.
  EXPECT_EQ(At(p, 10, 21), green);
  EXPECT_EQ(At(p, 14, 21), green);
  for (int32_t y = 19; y <= 23; ++y) {
    EXPECT_EQ(At(p, 9, y), none) << y;
    EXPECT_EQ(At(p, 15, y), none) << y;
  }
}

// One draw per pixel in one frame: 2048 draws take the 500 rotating vertex
// buffers round four times, and each buffer is refilled with content of the
// same size while earlier draws from it are still pending.
TEST_F(GLDrawing, DrawsAfterTheBufferRotationWrapsKeepTheirOwnVertices) {
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const TRect pixel(x, y, 1, 1);
      // Red is the low byte, and each pixel gets its own colour: (10, 3) has red 40 and green 24.
      // A quad drawn with another one's data therefore shows up. The largest values, 252 and 248,
      // still fit a byte.
      manager->FillRect(&pixel, (x * 4) | ((y * 8) << 8) | (0xFF << 16), 1.0f);
    }
  std::vector<uint8_t> p = Read();
  int wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const TPixel want = {x * 4, y * 8, 255, 255};
      // The comparison comes first, so every mismatch is counted but only the first five are
      // printed in detail.
      if (At(p, x, y) != want && ++wrong <= 5) ExpectNear(At(p, x, y), want, 0, "pixel");
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GLDrawing, FillsGradientsTrianglesAndLines) {
  const TRect rect(2, 3, 6, 4);
  manager->FillRect(&rect, 0x0080FF, 0.5f);
  std::vector<uint8_t> p = Read();
  // Premultiplied: 255 x 0.5, 128 x 0.5, 0, alpha 0.5.
  ExpectNear(At(p, 4, 5), {128, 64, 0, 128}, 1, "fill");
  // Column 8 is 2 + 6, the first one to the right of the rectangle.
  EXPECT_EQ(At(p, 8, 5), (TPixel{0, 0, 0, 0}));

  Clear();
  // Set after Clear, which would put the "over" blend back. With a zero destination factor the
  // gradient replaces what is there.
  GraphicsDevice->SetBlendFunc(BlendOne, BlendZero, kNoFactor, kNoFactor);
  const TRect all(0, 0, kWidth, kHeight);
  manager->DrawGradientRect(&all, 0x0000FF, 0xFF0000, 1.0f, 1.0f);
  p = Read();
  for (int32_t y : {0, 7, 16, 31}) {
    // The gradient is sampled at the pixel centre, not at its top edge. Row 0 has t = 0.5 / 32,
    // which gives red 251 and blue 4, so even the first row is not pure red.
    float t = (y + 0.5f) / kHeight;
    ExpectNear(At(p, 20, y),
               {static_cast<int>(std::lround(255 * (1 - t))), 0, static_cast<int>(std::lround(255 * t)), 255}, 2,
               "gradient row " + std::to_string(y));
  }

  Clear();
  // The long side runs from the top right to the bottom left, so a pixel is inside when x / 64 + y
  // / 32 is below 1. The centre of (40, 4) gives about 0.77 and is filled; (40, 20) gives about
  // 1.27 and is not.
  TPoint a(0, 0), b(kWidth, 0), c(0, kHeight);
  manager->FillTriangle(&a, &b, &c, 0xFFFFFF, 1.0f);
  p = Read();
  EXPECT_EQ(At(p, 5, 5), (TPixel{255, 255, 255, 255}));
  EXPECT_EQ(At(p, kWidth - 5, kHeight - 5), (TPixel{0, 0, 0, 0}));
  EXPECT_EQ(At(p, 40, 4), (TPixel{255, 255, 255, 255}));
  EXPECT_EQ(At(p, 40, 20), (TPixel{0, 0, 0, 0}));

  Clear();
  // A whole y of 10 is the boundary between two pixel rows, so the test accepts any row from 8 to
  // 12 but demands that exactly one is lit.
  TPoint from(4, 10), to(40, 10);
  manager->DrawLine(&from, &to, 0x0000FF, 0.5f);
  p = Read();
  int rows = 0;
  for (int32_t y = 8; y < 13; ++y)
    if (At(p, 20, y)[3] != 0) {
      ++rows;
      // Half of 255 is 127.5, and this check expects exactly 127 for both red and alpha, without
      // the tolerance given to the fill above.
      EXPECT_EQ(At(p, 20, y), (TPixel{127, 0, 0, 127}));
    }
  EXPECT_EQ(rows, 1);
}

// A picture of w x h with every texel different, opaque.
std::vector<uint8_t> Picture(int32_t w, int32_t h) {
  // Red alone tells up to 256 columns apart and green up to 128 rows, even after the casts wrap,
  // so a shifted or swapped texel cannot go unnoticed.
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* t = &p[(static_cast<size_t>(y) * w + x) * 4];
      t[0] = static_cast<uint8_t>(x * 5);
      t[1] = static_cast<uint8_t>(y * 30);
      t[2] = static_cast<uint8_t>(x * y);
      t[3] = 255;
    }
  return p;
}

TEST_F(GLDrawing, TiledPicturesDrawEachTexelOnceMirroredAndUnclipped) {
  // Pages of 32 texels: a 50-wide picture takes two tiles with a seam.
  SetTexturePageSize(32);
  const int32_t w = 50, h = 8;
  std::vector<uint8_t> picture = Picture(w, h);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), w, h, 4, w * 4, true));
  // Guards the premise: with a single tile there would be no seam to check.
  ASSERT_EQ(entry->tiles.size(), 2u);
  const TRect source(0, 0, w, h);
  for (bool flip : {false, true}) {
    Clear();
    // The destination has the size of the source, so texels map one to one and texel (x, y) lands
    // on pixel (3 + x, 4 + y). Opaque texels at alpha 1 must then come back exactly.
    const float destination[4] = {3, 4, static_cast<float>(w), static_cast<float>(h)};
    manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, flip, nullptr, nullptr, false);
    std::vector<uint8_t> p = Read();
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Mirroring covers the whole picture, not each tile alone: column 0 shows texel 49, which
        // belongs to the other tile.
        int32_t sx = flip ? w - 1 - x : x;
        const uint8_t* want = &picture[(static_cast<size_t>(y) * w + sx) * 4];
        TPixel got = At(p, 3 + x, 4 + y);
        if (got != TPixel{want[0], want[1], want[2], want[3]} && ++wrong <= 3)
          ADD_FAILURE() << (flip ? "mirrored " : "") << "texel " << x << ", " << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(p, 3 + w, 4)[3], 0) << "drawn beyond the picture";
  }
  manager->FreeTextureEntry(entry);

  // An unclipped source beyond a one-tile picture stretches its edge texels.
  std::vector<uint8_t> small = Picture(8, 4);
  ASSERT_TRUE(manager->CreateTextureEntry(entry, small.data(), 8, 4, 4, 32, true));
  Clear();
  // This setting stays on the manager until it is changed, so it is switched off again right after
  // the draw.
  manager->SetUnclippedSource(true);
  const TRect wide(0, 0, 16, 4);
  const float destination[4] = {0, 0, 16, 4};
  manager->DrawTextureEntry(entry, nullptr, &wide, destination, 1.0f, false, nullptr, nullptr, false);
  manager->SetUnclippedSource(false);
  std::vector<uint8_t> p = Read();
  for (int32_t x = 0; x < 16; ++x) {
    // Columns 0 to 7 show their own texel and 8 to 15 repeat texel 7; column 12, for example,
    // reads (35, 0, 0, 255).
    const uint8_t* want = &small[static_cast<size_t>(std::min(x, 7)) * 4];
    EXPECT_EQ(At(p, x, 0), (TPixel{want[0], want[1], want[2], want[3]})) << x;
  }
  manager->FreeTextureEntry(entry);
}

TEST_F(GLDrawing, VideoFramesInRgbAndI420) {
  GraphicsDevice->SetBlendFunc(BlendOne, BlendZero, kNoFactor, kNoFactor);
  TVideoFrame* frame = manager->CreateVideoFrame(4, 4, false);
  std::vector<uint8_t> rgb(4 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 17 + 5);
  manager->DrawVideoFrame(frame, rgb.data(), 0, 0, 4, 4, static_cast<int32_t>(0xFFFFFFFF));
  std::vector<uint8_t> p = Read();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      // The source has three bytes per pixel, top row first, and no alpha; the frame must read
      // back as opaque.
      const uint8_t* want = &rgb[(static_cast<size_t>(y) * 4 + x) * 3];
      EXPECT_EQ(At(p, x, y), (TPixel{want[0], want[1], want[2], 255})) << x << ", " << y;
    }
  manager->DestroyVideoFrame(frame);

  const int32_t w = 8, h = 4;
  // I420 holds a full-size Y plane, then U and V at half width and half height: 32 + 8 + 8 = 48
  // bytes here, with U at offset 32 and V at offset 40.
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(40 + (i * 37) % 180);
  Clear();
  GraphicsDevice->SetBlendFunc(BlendOne, BlendZero, kNoFactor, kNoFactor);
  frame = manager->CreateVideoFrame(w, h, false);
  manager->ConvertVideoFrameYUV(frame, planes.data());
  // The conversion draws into the frame's own target and has to bind the manager's framebuffer
  // again, or the following draw and Read would use the wrong one.
  EXPECT_EQ(GraphicsDevice->GetCurrentTarget(), manager->GetCurrentFramebuffer());
  manager->DrawVideoFrame(frame, nullptr, 0, 0, w, h, static_cast<int32_t>(0xFFFFFFFF));
  p = Read();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float Y = planes[static_cast<size_t>(y) * w + x] / 255.0f;
      // One chroma sample serves a block of 2 x 2 pixels without interpolation: (4, 2) and (5, 3)
      // both use sample 6.
      size_t chroma = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
      float U = planes[static_cast<size_t>(w) * h + chroma] / 255.0f - 0.5f;
      float V = planes[static_cast<size_t>(w) * h * 5 / 4 + chroma] / 255.0f - 0.5f;
      // The formula can leave the range 0 to 1, so it is clamped before rounding. Pixel (0, 0) has
      // the bytes Y 40, U 144 and V 80: red comes out negative and becomes 0, green is 57 and blue
      // is 56.
      auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      TPixel want = {byte((Y + 1.403f * V - 0.06641f) * 1.071134f),
                     byte((Y - 0.344f * U - 0.714f * V - 0.05859f) * 1.062236f),
                     byte((Y + 1.770f * U - 0.06641f) * 1.071134f), 255};
      ExpectNear(At(p, x, y), want, 2, "I420 " + std::to_string(x) + ", " + std::to_string(y));
    }
  manager->DestroyVideoFrame(frame);
}

// Planes uploaded and drawn over the whole frame one to one go straight
// through the YUV shader: the same pixels as through the frame's target,
// which a later draw elsewhere still makes from those planes.
TEST_F(GLDrawing, VideoPlanesFillingTheFrameAreDrawnStraight) {
  std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(30 + (i * 53 + i / 7) % 200);
  const int32_t white = static_cast<int32_t>(0xFFFFFFFF);
  struct TCase {
    const char* what;
    TBlendFactor destination;
  };
  for (const TCase& c : {TCase{"opaque", BlendZero}, TCase{"additive", BlendOne}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> got[2];
    // Way 0 converts into the frame's target and draws from that; way 1 only uploads the planes
    // and leaves the draw to use them directly.
    for (int way = 0; way < 2; ++way) {
      Clear();
      const TRect all(0, 0, kWidth, kHeight);
      // Gives the additive case something to add to. It is drawn before the blend changes, so both
      // ways start from the same background.
      manager->FillRect(&all, 0x204060, 1.0f);
      GraphicsDevice->SetBlendFunc(BlendOne, c.destination, kNoFactor, kNoFactor);
      TVideoFrame* frame = manager->CreateVideoFrame(kWidth, kHeight, false);
      TLogCapture log(kLogError);
      if (way == 0)
        manager->ConvertVideoFrameYUV(frame, planes.data());
      else
        manager->UploadVideoPlanes(frame, planes.data());
      // planesNewer says that the uploaded planes are ahead of the frame's target. Converting
      // leaves it false, uploading sets it.
      EXPECT_EQ(frame->planesNewer, way == 1);
      manager->DrawVideoFrame(frame, nullptr, 0, 0, kWidth, kHeight, white);
      // Straight: the target was left for later.
      EXPECT_EQ(frame->planesNewer, way == 1);
      EXPECT_EQ(GraphicsDevice->GetCurrentTarget(), manager->GetCurrentFramebuffer());
      got[way] = Read();
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
      manager->DestroyVideoFrame(frame);
    }
    int32_t differing = 0;
    for (size_t i = 0; i < got[0].size(); ++i) differing += got[0][i] != got[1][i];
    EXPECT_EQ(differing, 0);
    // Two equal but blank results would pass the comparison above, so neighbouring pixels must
    // differ too.
    EXPECT_NE(At(got[1], 5, 5), At(got[1], 6, 5)) << "a picture, not one colour";
  }

  // The target shows an even grey; the picture is then drawn straight, and
  // half the size it goes through the target, made from its planes.
  Clear();
  GraphicsDevice->SetBlendFunc(BlendOne, BlendZero, kNoFactor, kNoFactor);
  TVideoFrame* frame = manager->CreateVideoFrame(kWidth, kHeight, false);
  // Equal bytes in all three planes give one flat colour, so a stale target is easy to tell from
  // the picture.
  std::vector<uint8_t> other(planes.size(), 128);
  manager->ConvertVideoFrameYUV(frame, other.data());
  manager->DrawVideoFrame(frame, nullptr, 0, 0, kWidth, kHeight, white);
  const TPixel grey = At(Read(), 9, 9);
  manager->UploadVideoPlanes(frame, planes.data());
  manager->DrawVideoFrame(frame, nullptr, 0, 0, kWidth, kHeight, white);
  EXPECT_TRUE(frame->planesNewer);
  // Half the size rules out the direct way, so the target must be brought up to date first.
  // Drawing it as it stood would show the old grey.
  manager->DrawVideoFrame(frame, nullptr, 0, 0, kWidth / 2, kHeight / 2, white);
  EXPECT_FALSE(frame->planesNewer);
  const std::vector<uint8_t> half = Read();
  int32_t notGrey = 0;
  for (int32_t y = 0; y < kHeight / 2; ++y)
    for (int32_t x = 0; x < kWidth / 2; ++x) notGrey += std::abs(At(half, x, y)[1] - grey[1]) > 10;
  EXPECT_GT(notGrey, kWidth * kHeight / 8) << "of " << kWidth * kHeight / 4;
  // A frame that does not fill the frame one to one keeps the target.
  manager->UploadVideoPlanes(frame, other.data());
  // The size is the full frame here; the top byte 0x80 in the colour is what sends this draw
  // through the target, which clears planesNewer.
  manager->DrawVideoFrame(frame, nullptr, 0, 0, kWidth, kHeight, static_cast<int32_t>(0x80FFFFFF));
  EXPECT_FALSE(frame->planesNewer);
  manager->DestroyVideoFrame(frame);
}

// 500 overlapping pictures of a frame, from several pages, with runs that
// share page, colour and blend and others that do not, rectangles, a line
// and a page update in between: merged into few draws they must give the
// very pixels of one draw per tile.
TEST_F(GLDrawing, MergedPictureDrawsKeepEveryPixel) {
  // Small pages spread the eight pictures over several textures, so page changes interrupt the
  // merging.
  SetTexturePageSize(32);
  std::vector<TTextureEntry*> entries;
  std::vector<std::vector<uint8_t>> pictures;
  for (int32_t k = 0; k < 8; ++k) {
    // The last takes two tiles, whose quads alternate between two pages.
    const int32_t w = k == 7 ? 40 : 5 + 3 * k, h = 4 + 2 * k;
    pictures.push_back(Picture(w, h));
    // Starts at the first alpha byte and steps k + 2 texels at a time, so each picture has its own
    // pattern of translucent texels. For k = 7 the value 280 wraps to 24.
    for (size_t t = 3; t < pictures.back().size(); t += 4 * static_cast<size_t>(k + 2))
      pictures.back()[t] = static_cast<uint8_t>(40 * k);  // some translucent texels
    TTextureEntry* entry = nullptr;
    ASSERT_TRUE(manager->CreateTextureEntry(entry, pictures.back().data(), w, h, 4, w * 4, true));
    entries.push_back(entry);
  }
  auto* device = static_cast<TGraphicsSubSystemGL*>(GraphicsDevice);
  TTexture* firstPage = manager->GetEntryTexture(entries[0]);
  ASSERT_NE(firstPage, nullptr);
  const TTextureTile& firstTile = entries[0]->tiles.front();
  const std::vector<uint8_t> bright(5 * 4 * 4, 200);
  TMatrix3 turn;
  // A rotation without scaling, since 0.8 and 0.6 squared add up to 1, followed by a shift of (20,
  // -4).
  turn.m[0] = 0.8f;
  turn.m[1] = 0.6f;
  turn.m[3] = -0.6f;
  turn.m[4] = 0.8f;
  turn.m[6] = 20;
  turn.m[7] = -4;

  // Draws the whole scene and returns its bytes, with its draw count in the second argument. Both
  // calls must issue the same sequence, so anything that varies comes from the index or from the
  // seed reset inside.
  auto frame = [&](bool separate, int64_t& draws) {
    // The same first page in both frames.
    firstPage->UpdateRect(firstTile.pageX, firstTile.pageY, 5, 4, pictures[0].data());
    manager->BeginFrame(false, 0);
    const int64_t before = device->drawCalls;
    uint32_t seed = 7;
    // A small generator with a fixed start, so both frames get the same positions. Unsigned
    // overflow wraps by definition, and the upper bits are used because the low ones repeat
    // quickly.
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int32_t i = 0; i < 500; ++i) {
      // Runs of nine draws share a picture. Draws 495 to 499 give (55 + 1) % 8 = 0, the first
      // picture, so the page update after draw 497 falls inside a run that could otherwise be
      // merged.
      const size_t k = static_cast<size_t>((i / 9 + 1) % 8);  // the last run shows the first
      TTextureEntry* entry = entries[k];
      const TRect source(0, 0, entry->width, entry->height);
      // Positions start at -4, so some pictures cross the edge of the target. Braces fix the order
      // of the next() calls from left to right.
      const float destination[4] = {static_cast<float>(next(60)) - 4, static_cast<float>(next(30)) - 4,
                                    static_cast<float>(entry->width + static_cast<int32_t>(next(3))),
                                    static_cast<float>(entry->height)};
      // Alpha, tint, blend and matrix change at intervals of their own, so state changes fall
      // inside picture runs as well as between them.
      const float alpha = i / 40 % 3 == 0 ? 1.0f : 0.5f;
      const int32_t tint = i / 60 % 2 == 0 ? 0xFFFFFF : 0x80C0FF;
      const bool additive = i / 100 == 3;
      manager->DrawTextureEntry(entry, i / 25 % 4 == 1 ? &turn : nullptr, &source, destination, alpha, i % 7 == 0,
                                &tint, nullptr, additive);
      // Flushing after each picture keeps neighbours from being merged; this frame is the
      // reference.
      if (separate) FlushHeldDraws();
      // Happens at draws 50, 147, 244, 341 and 438. The rectangle must land on top of the pictures
      // before it and under those after it, even when those pictures are still held.
      if (i % 97 == 50) {
        const TRect box(static_cast<int32_t>(next(50)), static_cast<int32_t>(next(20)), 9, 6);
        manager->FillRect(&box, 0x3050A0, 0.6f);
      }
      if (i == 222) {
        const TPoint a{0, 3}, b{63, 28};
        manager->DrawLine(&a, &b, 0xFFFFFF, 1.0f);
      }
      // Later pictures of the first page show new texels, earlier ones the old.
      if (i == 497) firstPage->UpdateRect(firstTile.pageX, firstTile.pageY, 5, 4, bright.data());
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    // Reads through the device before Read goes to GL directly. The bytes join the result below,
    // so a readback that missed held draws would make the two frames differ.
    EXPECT_TRUE(device->ReadPixels(0, 0, kWidth, kHeight, rgb.data()));
    // Counted after the readback, so that draws held until then are included.
    draws = device->drawCalls - before;
    std::vector<uint8_t> shot = Read();
    shot.insert(shot.end(), rgb.begin(), rgb.end());
    manager->EndFrame(false, false);
    return shot;
  };
  int64_t mergedDraws = 0, separateDraws = 0;
  const std::vector<uint8_t> separate = frame(true, separateDraws);
  const std::vector<uint8_t> merged = frame(false, mergedDraws);
  ASSERT_EQ(merged.size(), separate.size());
  size_t differ = 0;
  for (size_t b = 0; b < merged.size(); ++b) differ += merged[b] != separate[b];
  EXPECT_EQ(differ, 0u) << "bytes of " << merged.size();
  EXPECT_GT(separateDraws, 500);
  EXPECT_LT(mergedDraws * 2, separateDraws) << mergedDraws << " draws against " << separateDraws;
  int32_t lit = 0;
  // Only the RGBA part at the front of the array is indexed; the RGB bytes appended after it are
  // not reached.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) lit += At(merged, x, y)[3] != 0;
  EXPECT_GT(lit, kWidth * kHeight / 2) << "the pictures were drawn";
  for (TTextureEntry* entry : entries) manager->FreeTextureEntry(entry);
}

// White opaque quads skip the textured program's colour factor: the same
// bytes as the textured program itself gives them, translucent texels,
// scaling and blending included.
TEST_F(GLDrawing, BuiltInProgramsCompileWhenFirstDrawnWithAndKeepTheProjection) {
  // None of these programs is compiled by the fixture's setup; each waits for the first draw that
  // needs it.
  TShader* const builtIns[] = {manager->texturedShader,     manager->colourShader,   manager->stippleShader,
                               manager->vertexColourShader, manager->particleShader, manager->textShader,
                               manager->outlineShader};
  for (TShader* shader : builtIns) EXPECT_TRUE(shader->IsLoadPending());
  // The render size set again (a resize) leaves them waiting.
  TPoint render{kWidth, kHeight};
  TRect viewport;
  manager->SetRenderSize({kWidth, kHeight}, render, viewport);
  for (TShader* shader : builtIns) EXPECT_TRUE(shader->IsLoadPending());

  // The colour program, first used here, draws where the projection set at
  // the render size puts the quad.
  Clear();
  manager->FillRectAreaF(4, 3, 10, 6, 0x0000FF, 1.0f);
  const std::vector<uint8_t> pixels = Read();
  // The quad covers columns 4 to 13 and rows 3 to 8. Two opposite corners must be lit and the
  // pixels just outside them empty, so a projection off by one pixel fails.
  EXPECT_EQ(At(pixels, 4, 3), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(pixels, 13, 8), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(At(pixels, 3, 3), (TPixel{0, 0, 0, 0}));
  EXPECT_EQ(At(pixels, 14, 8), (TPixel{0, 0, 0, 0}));
  EXPECT_EQ(At(pixels, 4, 9), (TPixel{0, 0, 0, 0}));
  EXPECT_FALSE(manager->colourShader->IsLoadPending());
  EXPECT_TRUE(manager->colourShader->IsValid());
  for (TShader* shader : builtIns)
    if (shader != manager->colourShader) {
      EXPECT_TRUE(shader->IsLoadPending());
    }
}

// Draws the same three quads with an explicitly loaded textured program and with no shader given,
// where the manager picks the program for white at full alpha, and compares all bytes.
TEST_F(GLDrawing, WhiteQuadsWithoutTheColourFactorKeepEveryPixel) {
  std::vector<uint8_t> picture = Picture(21, 13);
  // Every third texel gets another alpha, starting with 21, 105 and 189.
  for (size_t t = 3; t < picture.size(); t += 12) picture[t] = static_cast<uint8_t>(t * 7);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), 21, 13, 4, 21 * 4, true));
  TShader* textured = GraphicsDevice->CreateShader();
  ASSERT_TRUE(textured->Load("textured.bin"));
  auto draw = [&](TShader* shader) {
    Clear();
    const TRect source(0, 0, 21, 13);
    for (int32_t i = 0; i < 3; ++i) {
      // Half-pixel offsets and growing sizes make the texture filter matter; the second quad is
      // mirrored and the third is additive.
      const float destination[4] = {2.0f + 9 * i, 1.5f + 5 * i, 21.0f + 7 * i, 13.0f + 3 * i};
      manager->DrawTextureEntry(entry, nullptr, &source, destination, 1.0f, i == 1, nullptr, shader, i == 2);
    }
    return Read();
  };
  const std::vector<uint8_t> own = draw(textured);
  const std::vector<uint8_t> plain = draw(nullptr);
  // Shows that the draw without a shader really created the plain program; otherwise the textured
  // one might be compared with itself.
  EXPECT_NE(manager->plainTexturedShader, nullptr);
  size_t differ = 0;
  for (size_t b = 0; b < own.size(); ++b) differ += own[b] != plain[b];
  EXPECT_EQ(differ, 0u) << "bytes of " << own.size();
  EXPECT_NE(At(plain, 5, 5), (TPixel{0, 0, 0, 0})) << "drawn";
  // The test created this shader itself, so it deletes it here, while the context is still open.
  delete textured;
  manager->FreeTextureEntry(entry);
}

}  // namespace

}  // namespace gl_drawing_test
