/*
 * Checks the device that other render tests draw on: it logs calls as text and keeps pixels,
 * buffer bytes and uniforms in plain memory. Objects are made and driven through the general
 * interfaces, then cast to their recording types to look at what was stored. The device also
 * tracks which objects are bound, and a texture or framebuffer that is destroyed drops out of that
 * state. Each test therefore declares the device first, so that it outlives the objects made from
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "render/recording/recording_device.h"
#include "support/log_capture.h"

namespace recording_device_test {

namespace {

TEST(RecordingDevice, RecordsCallsInOrder) {
  TRecordingDevice d;
  EXPECT_TRUE(d.Init());
  d.BeginFrame();
  d.SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
  d.SetVertexAttribute(0, 2, 16, 0, 4);
  d.DrawTriangles(0, 6);
  d.Present();
  const std::vector<std::string> want = {
      "Init", "BeginFrame", "SetBlendFunc 2 6 2 2", "SetVertexAttribute 0 2 16 0 4", "DrawTriangles 0 6", "Present"};
  EXPECT_EQ(d.calls, want);
  // Count finds a call by part of its text, so "Draw" matches "DrawTriangles 0 6". A check on one
  // particular call has to spell out its arguments.
  EXPECT_EQ(d.Count("Draw"), 1);
  d.initResult = false;
  EXPECT_FALSE(d.Init());
}

TEST(RecordingDevice, TexturesKeepTheirPixelsAndClipUpdates) {
  TRecordingDevice d;
  std::unique_ptr<TTexture> t(d.CreateTexture());
  EXPECT_FALSE(t->IsValid());
  // Three channels, 4 wide and 2 high, give the 24 bytes checked below.
  t->Create(true, true, false, false, 3, 4, 2);
  ASSERT_TRUE(t->IsValid());
  auto& rt = static_cast<TRecordingTexture&>(*t);
  ASSERT_EQ(rt.pixels.size(), 24u);
  std::vector<uint8_t> all(24);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  t->Upload(all.data());
  EXPECT_EQ(rt.pixels, all);
  // A 2 x 2 patch at (3, 1): only its top-left pixel lies inside.
  const uint8_t patch[12] = {90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101};
  // Pixel (3, 1) starts at byte (1 * 4 + 3) * 3 = 21, so bytes 21 to 23 take the first three patch
  // values. Byte 20 belongs to the pixel on its left and must not change.
  t->UpdateRect(3, 1, 2, 2, patch);
  EXPECT_EQ(rt.pixels[21], 90);
  EXPECT_EQ(rt.pixels[23], 92);
  EXPECT_EQ(rt.pixels[20], 20);
  t->Bind(0);
  EXPECT_EQ(d.boundTextures[0], t.get());
  // Destroying a bound texture removes its entry, so the device is not left with a dangling
  // pointer.
  t.reset();
  EXPECT_EQ(d.boundTextures.count(0), 0u);
}

TEST(RecordingDevice, TargetsBuffersAndReadBack) {
  TRecordingDevice d;
  d.SetSize(2, 2, false);
  std::unique_ptr<TFramebuffer> f(d.CreateFramebuffer());
  f->Create(false, true, false, 2, 2);
  f->BindAsTarget();
  EXPECT_EQ(d.GetCurrentTarget(), f.get());
  d.SetClearColor(1, 0, 0, 1);
  d.Clear(false);
  EXPECT_EQ(static_cast<TRecordingFramebuffer&>(*f).colour.pixels[0], 255);
  // The caller owns the texture it takes, hence the unique_ptr. The cleared red is still in it,
  // and the framebuffer can be bound again afterwards.
  std::unique_ptr<TTexture> taken(f->TakeColourTexture());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(static_cast<TRecordingTexture&>(*taken).pixels[0], 255);
  d.BindBackBuffer();
  EXPECT_EQ(d.GetCurrentTarget(), nullptr);
  d.SetClearColor(0, 0, 1, 1);
  d.Clear(false);
  uint8_t rgb[12];
  EXPECT_TRUE(d.ReadPixels(0, 0, 2, 2, rgb));
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[2], 255);
  f->BindAsTarget();
  // When the bound framebuffer goes away, the current target becomes null, which is also how the
  // back buffer is reported.
  f.reset();
  EXPECT_EQ(d.GetCurrentTarget(), nullptr);

  std::unique_ptr<TBuffer> b(d.CreateBuffer(true, false, 0));
  const uint32_t idx[3] = {0, 1, 2};
  b->Upload(sizeof idx, idx);
  b->Bind();
  EXPECT_EQ(d.indexBuffer, b.get());
  EXPECT_EQ(static_cast<TRecordingBuffer&>(*b).bytes.size(), sizeof idx);
}

TEST(RecordingDevice, ShadersLoadBuiltInPacksAndKeepUniforms) {
  TRecordingDevice d;
  std::unique_ptr<TShader> s(d.CreateShader());
  ASSERT_TRUE(s->Load("textured.bin"));
  EXPECT_TRUE(s->IsValid());
  EXPECT_EQ(s->GetAttribLocation("uv"), 1);
  EXPECT_EQ(s->GetAttribLocation("nothing"), -1);
  s->SetVec4("color", 1, 0.5f, 0.25f, 1);
  TMatrix4 m;
  s->SetMat4("mvp_mat", m);
  auto& rs = static_cast<TRecordingShader&>(*s);
  EXPECT_EQ(rs.uniforms["color"], (std::vector<float>{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(rs.uniforms["mvp_mat"].size(), 16u);
  EXPECT_FALSE(s->CompileSource("a", "b", nullptr, nullptr));  // only once
  std::unique_ptr<TShader> screen(d.CreateShader());
  EXPECT_TRUE(screen->Load("sht_blur.bin"));
  TLogCapture log(kLogError);
  std::unique_ptr<TShader> missing(d.CreateShader());
  EXPECT_FALSE(missing->Load("no-such-pack.bin"));
  // This pack lists only hlsl4 entries, so there is no glsl for the device to use and creation
  // fails, with the pack's name in the log.
  EXPECT_FALSE(missing->CreateFromPack("KSBIN\nhlsl4;ps;0;5;DXBC\nhlsl4;vs;0;5;DXBC\n", "direct3d-only.bin"));
  EXPECT_FALSE(missing->IsValid());
  EXPECT_EQ(log.Count("Shader Binary doesnt exist no-such-pack.bin"), 1);
  EXPECT_EQ(log.Count("doesnt contain glsl direct3d-only.bin"), 1);
}

}  // namespace

namespace {

TEST(RecordingDevice, RegionBlitsCopyTheirRectangleCountedFromTheBottomRow) {
  struct TCase {
    // The stored rows run from the top, four pixels each, while y counts from the bottom. For y =
    // 0 the stored row is 2, starting at pixel 8, so x = 1 and a width of 2 copy pixels 9 and 10.
    int x, y, w, h;
    std::vector<int> copied;  // pixel indices, top row first
  } cases[] = {
      {1, 0, 2, 1, {9, 10}},       // the bottom row is stored last
      {3, 2, 5, 5, {3}},           // clipped at the top right corner
      {0, 1, 4, 1, {4, 5, 6, 7}},  // the middle row
      {2, 0, 0, 3, {}},            // nothing
  };
  for (const TCase& c : cases) {
    TRecordingDevice d;
    std::unique_ptr<TFramebuffer> from(d.CreateFramebuffer()), to(d.CreateFramebuffer());
    from->Create(false, false, false, 4, 3);
    to->Create(false, false, false, 4, 3);
    auto& source = static_cast<TRecordingFramebuffer&>(*from);
    auto& target = static_cast<TRecordingFramebuffer&>(*to);
    // Pixel n is filled with n + 1, so a 0 in the target can only mean that nothing was copied
    // there.
    for (size_t i = 0; i < source.colour.pixels.size(); ++i) source.colour.pixels[i] = static_cast<uint8_t>(i / 4 + 1);
    d.calls.clear();
    from->BlitRegionTo(to.get(), c.x, c.y, c.w, c.h);
    // The log keeps the rectangle as it was asked for, before clipping, and an empty one is logged
    // too.
    EXPECT_EQ(d.calls,
              std::vector<std::string>{"BlitRegionTo " + std::to_string(source.id) + " " + std::to_string(target.id) +
                                       " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                                       std::to_string(c.w) + " " + std::to_string(c.h)});
    for (int pixel = 0; pixel < 12; ++pixel) {
      const bool copied = std::find(c.copied.begin(), c.copied.end(), pixel) != c.copied.end();
      EXPECT_EQ(target.colour.pixels[size_t(pixel) * 4], copied ? pixel + 1 : 0) << c.x << "," << c.y << " " << pixel;
    }
  }
}

}  // namespace

}  // namespace recording_device_test
