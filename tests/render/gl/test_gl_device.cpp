// The OpenGL back end against a live context: textures and targets,
// buffers, blending, vertex input, the binding caches and shader failures.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "render/gl/support/gl_fixture.h"

namespace gl_device_test {

namespace {

// One and a half steps of an 8-bit channel: a result one step off through rounding, 1/255, passes
// and one two steps off fails.
constexpr float kTol = 1.5f / 255.0f;
// With both alpha factors zero, alpha uses the colour factors: the additive case of BlendModes
// passes 0, 0 and expects 0.5 + 0.5 = 1 in alpha.
constexpr TBlendFactor kNoAlpha = static_cast<TBlendFactor>(0);

using GLDevice = GLDeviceTest;

// A plain TEST without the fixture, so no window or context is opened for it and GLEW has nothing
// to start on. Init must report this in two log lines, the fixed message and then GLEW's own
// reason, which is checked just for being there.
TEST(GLDeviceNoContext, InitWithoutAContextFailsWithGlewsReason) {
  TGraphicsSubSystemGL device;
  TLogCapture log(kLogError);
  EXPECT_FALSE(device.Init());
  ASSERT_GE(log.lines.size(), 2u) << log.Joined();
  EXPECT_EQ(log.lines[0], "GLEW initialization error: ");
  EXPECT_FALSE(log.lines[1].empty());
}

TEST_F(GLDevice, FlagsNamesAndInfo) {
  EXPECT_FALSE(device->upsideDown);
  EXPECT_FALSE(device->flipY);
  EXPECT_FALSE(device->halfPixelOffset);
  EXPECT_EQ(device->GetName(), "");
  std::string info = device->GetInfoString();
  int spaces = 0;
  for (char c : info) spaces += c == ' ';
  EXPECT_GE(spaces, 3) << info;
  EXPECT_GE(device->GetMaxTextureSize(), 2048);
  std::printf("driver: %s\n", info.c_str());
}

TEST_F(GLDevice, TextureUploadUpdateAndReadBack) {
  for (int channels : {3, 4}) {
    std::unique_ptr<TTexture> t(device->CreateTexture());
    EXPECT_FALSE(t->IsValid());
    t->Create(true, true, false, false, channels, 5, 3);  // odd width: rows are packed tightly
    ASSERT_TRUE(t->IsValid());
    EXPECT_EQ(t->width, 5);
    EXPECT_EQ(t->channels, channels);
    std::vector<uint8_t> pixels(static_cast<size_t>(5 * 3 * channels));
    // Neighbouring bytes differ by 7 (modulo 256), so a row or channel read from the wrong place
    // shows as a mismatch.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    t->Upload(pixels.data());
    std::vector<uint8_t> patch(static_cast<size_t>(2 * 2 * channels), 0xEE);
    t->UpdateRect(3, 1, 2, 2, patch.data());
    for (int y = 1; y < 3; ++y)
      for (int x = 3; x < 5; ++x)
        for (int c = 0; c < channels; ++c) pixels[static_cast<size_t>((y * 5 + x) * channels + c)] = 0xEE;
    t->Bind(0);
    std::vector<uint8_t> back(pixels.size(), 0);
    // Three-channel rows are 15 bytes. With GL's default alignment of 4 they would start 16 apart
    // and the third would end at byte 47 of a 45-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, pixels) << channels;
  }
}

TEST_F(GLDevice, CompressedTexturesPadToBlocksAndUploadUncompressed) {
  if (!GLEW_EXT_texture_compression_s3tc) GTEST_SKIP() << "driver without S3TC";
  // Sides are padded up to whole blocks, and only when they are not whole
  // already, so the texture keeps the size its page maps coordinates over.
  const struct {
    int32_t w, h, allocatedW, allocatedH;
  } sizes[] = {{1023, 1021, 1024, 1024}, {1, 5, 4, 8}, {32, 20, 32, 20}};
  // width and height keep the size asked for, while GL's level 0 is as large as whole 4 by 4
  // blocks need: 1021 becomes 1024 and 5 becomes 8, but 20 stays 20.
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    std::unique_ptr<TTexture> t(device->CreateTexture());
    t->Create(false, false, false, true, 4, size.w, size.h);
    ASSERT_TRUE(t->IsValid());
    EXPECT_EQ(t->width, size.w);
    EXPECT_EQ(t->height, size.h);
    t->Bind(0);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, size.allocatedW);
    EXPECT_EQ(h, size.allocatedH);
  }
  // The format is read before and after the upload. Create reserves DXT5 storage, and Upload
  // replaces it with plain RGBA of the same size, so the queries after it must give a different
  // format and an unchanged width.
  std::unique_ptr<TTexture> t(device->CreateTexture());
  t->Create(false, false, false, true, 4, 1024, 1024);
  ASSERT_TRUE(t->IsValid());
  t->Bind(0);
  GLint w = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(format, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  std::vector<uint8_t> pixels(1024 * 1024 * 4, 0x40);
  t->Upload(pixels.data());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(format, GL_RGBA);
}

TEST_F(GLDevice, TexturesThatCannotExistAreInvalid) {
  TLogCapture log(kLogError);
  std::unique_ptr<TTexture> t(device->CreateTexture());
  t->Create(true, true, false, false, 4, 0, 16);
  EXPECT_FALSE(t->IsValid());
  // Twice the driver's limit is refused whatever that limit is. Each refused Create logs one line,
  // so the two calls leave exactly two.
  t->Create(true, true, false, false, 4, device->GetMaxTextureSize() * 2, 4);
  EXPECT_FALSE(t->IsValid());
  EXPECT_EQ(log.lines.size(), 2u) << log.Joined();
  std::unique_ptr<TFramebuffer> f(device->CreateFramebuffer());
  f->Create(true, false, false, device->GetMaxTextureSize() * 2, 4);
  EXPECT_FALSE(f->IsValid());
  EXPECT_GE(log.lines.size(), 3u);
}

TEST_F(GLDevice, FloatTargetKeepsFloats) {
  std::unique_ptr<TTexture> t(device->CreateTexture());
  t->CreateFloatTarget(2, 1);
  ASSERT_TRUE(t->IsValid());
  EXPECT_TRUE(t->isFloat);
  // 2.5 and -1 would be clamped in an 8-bit texture. The values are sums of a few powers of two,
  // so they come back exact even from half floats.
  const float values[8] = {0.125f, 0.25f, 0.5f, 1.0f, 2.5f, -1.0f, 0.0f, 0.75f};
  t->Upload(values);
  t->Bind(0);
  float back[8] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, back);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(back[i], values[i]) << i;
}

TEST_F(GLDevice, CurrentTargetFollowsBinding) {
  EXPECT_EQ(device->GetCurrentTarget(), nullptr);
  std::unique_ptr<TFramebuffer> a(device->CreateFramebuffer());
  EXPECT_FALSE(a->IsValid());
  a->Create(false, true, false, 8, 8);
  ASSERT_TRUE(a->IsValid());
  // Making a target does not make it current.
  EXPECT_EQ(device->GetCurrentTarget(), nullptr);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  a->BindAsTarget();
  EXPECT_EQ(device->GetCurrentTarget(), a.get());
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 8);
  device->BindBackBuffer();
  EXPECT_EQ(device->GetCurrentTarget(), nullptr);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  a->BindAsTarget();
  // Deleting the bound target must clear the current one, or GetCurrentTarget would return a
  // pointer to freed memory.
  a.reset();
  EXPECT_EQ(device->GetCurrentTarget(), nullptr);
}

// Each first use makes a target that Create left unmade; what it shows then
// is the same as of one made at once: transparent black, or what was drawn.
TEST_F(GLDevice, ATargetIsMadeAtItsFirstUse) {
  // Lambdas without captures convert to plain function pointers, so the table needs no
  // std::function. Each gets the device, the untouched target under test and a second one to blit
  // with.
  const struct {
    const char* use;
    void (*first)(TGraphicsSubSystemGL&, TFramebuffer&, TFramebuffer&);
  } uses[] = {
      {"bind as target", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer&) { f.BindAsTarget(); }},
      {"bind colour", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer&) { f.BindColour(3); }},
      {"bind unfiltered", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer&) { f.BindColourUnfiltered(3); }},
      {"bind depth", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer&) { f.BindDepth(3); }},
      {"blit from", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer& other) { f.BlitTo(&other); }},
      {"blit into", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer& other) { other.BlitTo(&f); }},
      {"mipmaps", [](TGraphicsSubSystemGL&, TFramebuffer& f, TFramebuffer&) { f.GenerateMipmaps(); }},
      {"back buffer copy", [](TGraphicsSubSystemGL& d, TFramebuffer& f, TFramebuffer&) { d.CopyBackBufferTo(&f); }},
  };
  for (const auto& u : uses) {
    // The back buffer's size, for the copy of it.
    std::unique_ptr<TFramebuffer> f(device->CreateFramebuffer()), other(device->CreateFramebuffer());
    f->Create(false, true, false, device->width, device->height);
    other->Create(false, false, false, device->width, device->height);
    // The cast opens the GL names: IsValid is already true while they are still 0, which tells a
    // target left for later from a refused one.
    auto& gl = static_cast<TFramebufferGL&>(*f);
    EXPECT_TRUE(f->IsValid()) << u.use;
    EXPECT_EQ(gl.framebuffer, 0u) << u.use;
    EXPECT_EQ(gl.colourTexture, 0u) << u.use;
    u.first(*device, *f, *other);
    EXPECT_NE(gl.framebuffer, 0u) << u.use;
    EXPECT_NE(gl.colourTexture, 0u) << u.use;
    EXPECT_NE(gl.depthTexture, 0u) << u.use;
    EXPECT_TRUE(f->IsValid()) << u.use;
    // The binding of the back buffer was kept.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Comparing as std::string compares the text and not the pointers. Bind as target is the one
    // use meant to change the binding; the others have to restore it if they touch it.
    if (std::string(u.use) != "bind as target") {
      EXPECT_EQ(bound, 0) << u.use;
    }
    device->BindBackBuffer();
  }
  // Never drawn into: its texture comes out made, and transparent. (Drawn
  // into at first use and then taken: TakenColourTextureOutlivesItsTarget.)
  std::unique_ptr<TFramebuffer> unused(device->CreateFramebuffer());
  unused->Create(true, false, false, 2, 2);
  std::unique_ptr<TTexture> clear(unused->TakeColourTexture());
  ASSERT_NE(clear, nullptr);
  MakeTarget(2, 2);
  auto s = LoadShader("textured.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  // The target is cleared to opaque white and blending replaces, so the expected zeros must have
  // come from the sampled texture.
  device->SetClearColor(1, 1, 1, 1);
  device->Clear(false);
  device->SetBlendFunc(BlendOne, BlendZero, kNoAlpha, kNoAlpha);
  clear->Bind(0);
  DrawQuad(*s, 0, 0, 2, 2);
  ExpectNear(Pixel(ReadTarget(2, 2), 2, 0, 0), {0, 0, 0, 0}, kTol, "never drawn", 0, 0);
  // A size that cannot be is refused at once, as before.
  std::unique_ptr<TFramebuffer> refused(device->CreateFramebuffer());
  TLogCapture log;
  refused->Create(false, false, false, 0, 4);
  EXPECT_FALSE(refused->IsValid());
  EXPECT_TRUE(log.Has("render target of 0x4 pixels refused"));
}

TEST_F(GLDevice, ClearScissorAndReadPixelsOfTheBackBuffer) {
  device->BindBackBuffer();
  device->SetClearColor(1, 0, 0, 1);
  device->Clear(true);
  device->EnableScissor(2, 0, 2, 1);
  device->SetClearColor(0, 0, 1, 1);
  device->Clear(false);
  device->DisableScissor();
  uint8_t rgb[4 * 2 * 3];
  // 0x55 is neither 0 nor 255, so a byte that ReadPixels left unwritten fails the checks. A row of
  // 4 pixels is 12 bytes, the stride that p below relies on.
  std::memset(rgb, 0x55, sizeof rgb);
  EXPECT_TRUE(device->ReadPixels(0, 0, 4, 2, rgb));
  // Bottom row first: x 2..3 of row 0 are blue, everything else red.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = rgb + (y * 4 + x) * 3;
      bool blue = y == 0 && x >= 2;
      EXPECT_EQ(p[0], blue ? 0 : 255) << x << "," << y;
      EXPECT_EQ(p[2], blue ? 255 : 0) << x << "," << y;
    }
  EXPECT_FALSE(device->ReadPixels(0, 0, 0, 2, rgb));
  EXPECT_FALSE(device->ReadPixels(0, 0, 2, 2, nullptr));
  device->Present();
}

TEST_F(GLDevice, TakenColourTextureOutlivesItsTarget) {
  std::unique_ptr<TFramebuffer> f(device->CreateFramebuffer());
  f->Create(true, false, false, 2, 2);
  f->BindAsTarget();
  device->SetClearColor(0.2f, 0.4f, 0.6f, 1);
  device->Clear(false);
  std::unique_ptr<TTexture> t(f->TakeColourTexture());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 2);
  EXPECT_EQ(t->channels, 4);
  // The texture changes owner with the first call, so a second one has nothing to give and returns
  // null.
  EXPECT_EQ(f->TakeColourTexture(), nullptr);
  // The target goes first, so the sampling below proves that the texture no longer depends on it.
  // MakeTarget then binds a fresh target to draw into.
  f.reset();
  MakeTarget(2, 2);
  auto s = LoadShader("textured.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  t->Bind(0);
  DrawQuad(*s, 0, 0, 2, 2);
  ExpectNear(Pixel(ReadTarget(2, 2), 2, 1, 1), {0.2f, 0.4f, 0.6f, 1}, kTol, "taken", 1, 1);
}

// glReadPixels cannot read a multisampled framebuffer, so the result is looked at through a blit
// into the plain target from MakeTarget. The blit must also leave that target current, since
// ReadTarget reads whatever is bound.
TEST_F(GLDevice, MultisampledTargetResolvesByBlit) {
  std::unique_ptr<TFramebuffer> ms(device->CreateFramebuffer());
  ms->CreateMultisampled(false, true, 4, 4);
  ASSERT_TRUE(ms->IsValid());
  ms->BindAsTarget();
  device->SetClearColor(0, 1, 0, 1);
  device->Clear(true);
  MakeTarget(4, 4);
  ms->BlitTo(target.get());
  EXPECT_EQ(device->GetCurrentTarget(), target.get());
  ExpectNear(Pixel(ReadTarget(4, 4), 4, 3, 3), {0, 1, 0, 1}, kTol, "resolved", 3, 3);
  // Making it again releases what was made before.
  ms->CreateMultisampled(false, false, 2, 2);
  EXPECT_TRUE(ms->IsValid());
  EXPECT_EQ(ms->width, 2);
}

// Region copies and region mipmaps against their whole-image forms. Raw
// texture calls leave unit 0 as the device's bind cache believes it.
class GLRegionTest : public GLDeviceTest {
 public:
  // A target's GL objects, made now if they were left for its first use.
  static TFramebufferGL& GL(TFramebuffer& f) {
    auto& g = static_cast<TFramebufferGL&>(f);
    // Raw GL calls need real names, and a target not yet used has 0 for them; binding 0 would
    // touch GL's default texture.
    g.MakeIfPending();
    return g;
  }
  // Device binds skip the GL call when the cache already names the texture (see
  // BindCachesSkipRepeatsAndForgetDeletedNames), so a raw bind that was not undone would leave a
  // later draw with the wrong texture.
  static void RestoreBinding() { glBindTexture(GL_TEXTURE_2D, GLBindCache.unit0Texture); }
  // Pseudo-random texels into level 0's rectangle; the same seed gives the same bytes.
  static void Fill(TFramebuffer& f, int x, int y, int w, int h, uint32_t seed, int level = 0) {
    std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 4);
    // A xorshift generator at 0 stays at 0; the added 1 gives seed 0 a start of 1. Unsigned
    // arithmetic wraps, so the product may overflow.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      b = static_cast<uint8_t>(state >> 11);
    }
    glActiveTexture(GL_TEXTURE0 + GLenum(GLBindCache.activeUnit));
    glBindTexture(GL_TEXTURE_2D, GL(f).colourTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    RestoreBinding();
  }
  // Every level's texels, level 0 first.
  static std::vector<std::vector<uint8_t>> Levels(TFramebuffer& f) {
    std::vector<std::vector<uint8_t>> levels;
    glActiveTexture(GL_TEXTURE0 + GLenum(GLBindCache.activeUnit));
    glBindTexture(GL_TEXTURE_2D, GL(f).colourTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The loop ends after the 1 by 1 level. A side that reaches 1 stays there while the other is
    // halved: 64x16 goes to 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, seven levels with the first.
    for (int level = 0, w = f.width, h = f.height;; ++level) {
      levels.emplace_back(size_t(w) * size_t(h) * 4);
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
      if (w == 1 && h == 1) break;
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
    RestoreBinding();
    return levels;
  }
  static size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }
};

TEST_F(GLRegionTest, RegionMipmapsEqualAWholeRebuildAfterAChangeInTheRegion) {
  // The rectangles cover odd offsets, the right edge, a single texel, non-square pictures and the
  // whole image. For x = 3, w = 7 the texels 3..9 feed level-1 texels 1..4 and level-2 texels
  // 0..2, so rounding must go outwards at both ends.
  struct TCase {
    int width, height, x, y, w, h;
  } cases[] = {
      {64, 64, 3, 5, 7, 9},    {64, 64, 60, 0, 4, 64},  {64, 64, 31, 31, 1, 1},
      {64, 16, 10, 2, 30, 11}, {16, 64, 0, 40, 16, 24}, {64, 64, 0, 0, 64, 64},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TFramebuffer> whole(device->CreateFramebuffer()), region(device->CreateFramebuffer());
    whole->Create(false, false, false, c.width, c.height);
    region->Create(false, false, false, c.width, c.height);
    // Both targets get the same texels and full mipmaps, then new texels in the rectangle of level
    // 0, which leaves the lower levels out of date. From here they differ just in how those levels
    // are rebuilt.
    for (TFramebuffer* f : {whole.get(), region.get()}) {
      Fill(*f, 0, 0, c.width, c.height, 1);
      f->GenerateMipmaps();
      Fill(*f, c.x, c.y, c.w, c.h, 2);
    }
    whole->GenerateMipmaps();
    region->GenerateMipmapsRegion(c.x, c.y, c.w, c.h);
    const auto want = Levels(*whole), got = Levels(*region);
    ASSERT_EQ(got.size(), want.size());
    for (size_t level = 0; level < want.size(); ++level)
      EXPECT_EQ(Differing(got[level], want[level]), 0u) << c.width << "x" << c.height << " at " << c.x << "," << c.y
                                                        << " " << c.w << "x" << c.h << " level " << level;
  }
}

TEST_F(GLRegionTest, RegionMipmapsLeaveOtherTexelsAndBuildAllTheFirstTime) {
  std::unique_ptr<TFramebuffer> f(device->CreateFramebuffer()), reference(device->CreateFramebuffer());
  f->Create(false, false, false, 32, 32);
  reference->Create(false, false, false, 32, 32);
  // Without mipmaps yet, a region asks for all of them.
  Fill(*f, 0, 0, 32, 32, 7);
  Fill(*reference, 0, 0, 32, 32, 7);
  f->GenerateMipmapsRegion(0, 0, 1, 1);
  reference->GenerateMipmaps();
  const auto built = Levels(*f);
  const auto want = Levels(*reference);
  for (size_t level = 0; level < want.size(); ++level) EXPECT_EQ(Differing(built[level], want[level]), 0u) << level;
  // A level-1 texel that reads none of the region's keeps what it holds;
  // one that does is built again.
  Fill(*f, 0, 0, 1, 1, 9, 1);
  // The last argument writes this mark and the one above into level 1, leaving level 0 alone, so a
  // rebuild is seen by a mark disappearing.
  Fill(*f, 12, 12, 1, 1, 9, 1);
  const std::vector<uint8_t> marked = Levels(*f)[1];
  f->GenerateMipmapsRegion(24, 24, 2, 2);
  const std::vector<uint8_t> after = Levels(*f)[1];
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4, marked.begin()));
  // Level-1 texel (12, 12) is the one that reads (24, 24)-(26, 26).
  const size_t inside = (12 * 16 + 12) * 4;
  // Level 1 is 16 texels wide, so the byte offset is (12 * 16 + 12) * 4 = 816. The mark must
  // differ from the right value beforehand; were they equal, the last check would pass without a
  // rebuild.
  ASSERT_FALSE(std::equal(marked.begin() + inside, marked.begin() + inside + 4, want[1].begin() + inside));
  EXPECT_TRUE(std::equal(after.begin() + inside, after.begin() + inside + 4, want[1].begin() + inside));
}

TEST_F(GLRegionTest, RegionBlitsCopyTheirRectangleWhateverTheScissor) {
  // x, y, w, h is the rectangle asked for, the second line what is left of it inside the 8 by 8
  // image: 6 + 5 = 11 is cut to 8, x = -1 with width 2 leaves column 0, and zero width copies
  // nothing.
  struct TCase {
    int x, y, w, h;
    int x0, y0, x1, y1;  // what is copied
  } cases[] = {
      {2, 3, 4, 2, 2, 3, 6, 5}, {6, 6, 5, 5, 6, 6, 8, 8}, {-1, 0, 2, 8, 0, 0, 1, 8},
      {3, 3, 0, 4, 0, 0, 0, 0}, {0, 0, 8, 8, 0, 0, 8, 8},
  };
  std::unique_ptr<TFramebuffer> ms(device->CreateFramebuffer());
  ms->CreateMultisampled(false, true, 8, 8);
  ASSERT_TRUE(ms->IsValid());
  for (const TCase& c : cases) {
    ms->BindAsTarget();
    device->SetClearColor(0, 1, 0, 1);
    device->Clear(true);
    MakeTarget(8, 8);
    device->SetClearColor(1, 0, 0, 1);
    device->Clear(false);
    // GL clips framebuffer blits to the scissor, so with one pixel enabled here the copy must get
    // past it. It is disabled again afterwards, or the next case's clears would be clipped as
    // well.
    device->EnableScissor(0, 0, 1, 1);
    ms->BlitRegionTo(target.get(), c.x, c.y, c.w, c.h);
    device->DisableScissor();
    EXPECT_EQ(device->GetCurrentTarget(), target.get());
    const std::vector<TRgba> pixels = ReadTarget(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool copied = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ExpectNear(Pixel(pixels, 8, x, y), copied ? TRgba{0, 1, 0, 1} : TRgba{1, 0, 0, 1}, kTol, "region", x, y);
      }
  }
  // The whole-image copy is not clipped by a scissor either.
  MakeTarget(8, 8);
  device->EnableScissor(0, 0, 1, 1);
  ms->BlitTo(target.get());
  device->DisableScissor();
  ExpectNear(Pixel(ReadTarget(8, 8), 8, 7, 7), {0, 1, 0, 1}, kTol, "whole", 7, 7);
}

TEST_F(GLDevice, BufferUpdatesReplaceTheContent) {
  MakeTarget(4, 1);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  std::unique_ptr<TBuffer> vb(device->CreateBuffer(false, true, 1024));
  std::unique_ptr<TBuffer> ib(device->CreateBuffer(true, true, 1024));
  // Reads the row back as text, one character per pixel, '#' where red is above one half, so a
  // failure shows at once which columns were drawn.
  auto drawn = [&] {
    auto px = ReadTarget(4, 1);
    std::string s;
    for (int x = 0; x < 4; ++x) s += Pixel(px, 4, x, 0)[0] > 0.5f ? '#' : '.';
    return s;
  };
  // A quad over x 0..1.
  const float quadA[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  vb->Upload(sizeof quadA, quadA);
  // Each vertex is two 4-byte floats, hence the stride of 8. The attribute is recorded again
  // before each draw, because a record is used up by the next triangle draw.
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
  device->DrawTriangles(0, 6);
  EXPECT_EQ(drawn(), "#...");
  // Larger content replaces it; drawing the second quad only.
  const float quadsB[24] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 2, 0, 4, 0, 4, 1, 2, 0, 4, 1, 2, 1};
  vb->Upload(sizeof quadsB, quadsB);
  device->Clear(false);
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
  device->DrawTriangles(6, 6);
  EXPECT_EQ(drawn(), "..##");
  // Indexed: four corners per quad, the second quad through firstIndex 6.
  const float corners[16] = {0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 2, 0, 2, 1, 1, 1};
  const uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  vb->Upload(sizeof corners, corners);
  ib->Upload(sizeof indices, indices);
  ib->Bind();
  device->Clear(false);
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
  // Skips six indices, so 4, 5, 6, 4, 6, 7 are drawn: corners (1, 0), (2, 0), (2, 1) and (1, 1),
  // which is column 1.
  device->DrawIndexedTriangles(6, 6);
  EXPECT_EQ(drawn(), ".#..");
  const uint32_t other[6] = {4, 5, 6, 4, 6, 7};
  ib->Upload(sizeof other, other);
  vb->Upload(sizeof quadA, quadA);  // fewer vertices: only 0..5 are read below
  device->Clear(false);
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
  const uint32_t first[6] = {0, 1, 2, 3, 4, 5};
  ib->Upload(sizeof first, first);
  device->DrawIndexedTriangles(0, 6);
  EXPECT_EQ(drawn(), "#...");
}

// A buffer refilled with content of the same size between the draws of one
// frame: each draw shows the content it was given, not the last upload.
TEST_F(GLDevice, SameSizeUploadsBetweenDrawsKeepEachDraw) {
  MakeTarget(8, 1);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  std::unique_ptr<TBuffer> vb(device->CreateBuffer(false, true, 1024));
  device->Clear(false);
  // Columns 0, 2, 4 and 6, one upload and one draw each, read back once.
  for (int x = 0; x < 8; x += 2) {
    const float fx = static_cast<float>(x);
    const float quad[12] = {fx, 0, fx + 1, 0, fx + 1, 1, fx, 0, fx + 1, 1, fx, 1};
    // The content is 48 bytes each time and nothing is read between the draws, so the GPU may
    // still need the earlier content when the next arrives. Overwriting it in place without
    // waiting could lose columns.
    vb->Upload(sizeof quad, quad);
    device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
    device->DrawTriangles(0, 6);
  }
  auto px = ReadTarget(8, 1);
  std::string drawn;
  for (int x = 0; x < 8; ++x) drawn += Pixel(px, 8, x, 0)[0] > 0.5f ? '#' : '.';
  EXPECT_EQ(drawn, "#.#.#.#.");
}

TEST_F(GLDevice, IndexedDrawWithoutIndexBufferIsRefused) {
  MakeTarget(2, 2);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  const float quad[12] = {0, 0, 2, 0, 2, 2, 0, 0, 2, 2, 0, 2};
  // Vertices are supplied, so the index buffer is the one thing the draws lack. Each of the two
  // calls must log its refusal, which gives the count of 2.
  quadBuffer->Upload(sizeof quad, quad);
  TLogCapture log(kLogError);
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, 8, 0, 4);
  device->DrawIndexedTriangles(0, 6);
  device->DrawIndexedLines(0, 2);
  EXPECT_EQ(log.Count("without an index buffer"), 2);
}

// Factors are plain ints, so that a case can carry an out-of-range value such as 12; they are cast
// where SetBlendFunc is called.
struct TBlendCase {
  const char* what;
  int src, dst, srcAlpha, dstAlpha;
  TRgba want;
};

TEST_F(GLDevice, BlendModes) {
  // Background (0.2, 0.4, 0.6, 0.5); source colour (0.5, 0.25, 0.1, 0.5).
  const TRgba dst{0.2f, 0.4f, 0.6f, 0.5f}, src{0.5f, 0.25f, 0.1f, 0.5f};
  // The sums are source times its factor plus background times its own. Premultiplied red is 0.5 *
  // 1 + 0.2 * (1 - 0.5) = 0.6, additive red 0.5 + 0.2 = 0.7, and multiply red 0.5 * 0.2 = 0.1 with
  // alpha 0.5 * 0.5 = 0.25.
  const TBlendCase cases[] = {
      {"premultiplied", BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne, {0.5f + 0.1f, 0.25f + 0.2f, 0.1f + 0.3f, 1.0f}},
      {"additive", BlendOne, BlendOne, 0, 0, {0.7f, 0.65f, 0.7f, 1.0f}},
      {"alpha like colour",
       BlendSrcAlpha,
       BlendInvSrcAlpha,
       0,
       0,
       {0.25f + 0.1f, 0.125f + 0.2f, 0.05f + 0.3f, 0.25f + 0.25f}},
      {"separate alpha",
       BlendSrcAlpha,
       BlendInvSrcAlpha,
       BlendZero,
       BlendOne,
       {0.25f + 0.1f, 0.125f + 0.2f, 0.05f + 0.3f, 0.5f}},
      {"multiply", BlendDestColor, BlendZero, 0, 0, {0.1f, 0.1f, 0.06f, 0.25f}},
      {"out of range is zero", 12, 0, 0, 0, {0, 0, 0, 0}},
      {"zero keeps nothing of the source", BlendZero, BlendOne, 0, 0, dst},
  };
  MakeTarget(2, 2);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", src.data());
  for (const auto& c : cases) {
    device->SetBlendFunc(BlendOne, BlendZero, kNoAlpha, kNoAlpha);
    device->SetClearColor(dst[0], dst[1], dst[2], dst[3]);
    device->Clear(false);
    device->SetBlendFunc(static_cast<TBlendFactor>(c.src), static_cast<TBlendFactor>(c.dst),
                         static_cast<TBlendFactor>(c.srcAlpha), static_cast<TBlendFactor>(c.dstAlpha));
    DrawQuad(*s, 0, 0, 2, 2, 0, 0, 0, 0, nullptr);
    ExpectNear(Pixel(ReadTarget(2, 2), 2, 0, 0), c.want, kTol, c.what, 0, 0);
  }
  EXPECT_EQ(NormalizeBlendFactor(0), BlendZero);
  EXPECT_EQ(NormalizeBlendFactor(12), BlendZero);
  EXPECT_EQ(NormalizeBlendFactor(6), BlendInvSrcAlpha);
  EXPECT_EQ(NormalizeWrapMode(3), WrapClamp);
  EXPECT_EQ(NormalizeWrapMode(2), WrapRepeat);
}

// Asks GL itself and not the device's record, so the test sees what a draw would really use.
GLint ArrayEnabled(int i) {
  GLint on = 0;
  glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  return on;
}

TEST_F(GLDevice, PendingAttributesApplyOnceToTheNextTriangleDraw) {
  // The temporary vector lives to the end of the full statement, long enough for Upload to read
  // it. Its content does not matter, as the draws below have no vertices.
  quadBuffer->Upload(64, static_cast<const void*>(std::vector<uint8_t>(64).data()));
  TVertexAttribute a{0, 0, 8, 2, 4, true}, b{1, 0, 8, 2, 4, true}, c{2, 0, 8, 2, 4, true};
  device->SetVertexLayout(a, b, c);
  EXPECT_EQ(ArrayEnabled(0) + ArrayEnabled(1) + ArrayEnabled(2), 3);
  device->SetVertexAttribute(0, 2, 8, 0, 4);
  device->SetVertexAttribute(2, 4, 8, 0, 1);
  device->SetVertexAttribute(-1, 2, 8, 0, 4);  // a missing attribute's location: ignored
  // Even a draw of zero vertices applies the records. Locations 0 and 2 were recorded and stay on;
  // 1 was enabled by the layout alone and must be switched off, or GL would still fetch from it.
  device->DrawTriangles(0, 0);
  EXPECT_TRUE(ArrayEnabled(0));
  EXPECT_FALSE(ArrayEnabled(1));
  EXPECT_TRUE(ArrayEnabled(2));
  for (int i = 3; i < 7; ++i) EXPECT_FALSE(ArrayEnabled(i));
  GLint type = 0;
  glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
  EXPECT_EQ(type, GL_UNSIGNED_BYTE);
  EXPECT_FALSE(device->attributesPending);
  // A second draw without new records changes nothing.
  glEnableVertexAttribArray(5);  // behind the back end: must stay as it is
  // Applying records switches off locations that have none, as happened to 1 above; location 5
  // staying on shows that this draw applied nothing.
  device->DrawTriangles(0, 0);
  EXPECT_TRUE(ArrayEnabled(0));
  EXPECT_TRUE(ArrayEnabled(2));
  EXPECT_TRUE(ArrayEnabled(5));
  glDisableVertexAttribArray(5);
  // A layout of one enables exactly its own location.
  TVertexAttribute only{1, 0, 8, 2, 4, true};
  device->SetVertexLayout(only);
  EXPECT_FALSE(ArrayEnabled(0));
  EXPECT_TRUE(ArrayEnabled(1));
  EXPECT_FALSE(ArrayEnabled(2));
}

TEST_F(GLDevice, ShaderUniformAndAttributeLookups) {
  auto s = LoadShader("textured.bin");
  auto* gl = static_cast<GLShader*>(s.get());
  TLogCapture log(kLogInfo);
  // The shader's sampler is called texel, but callers ask for _t_texel: the lookup also finds a
  // name without its prefix, and stores the result under the name asked for.
  GLint sampler = glGetUniformLocation(gl->program, "texel");
  ASSERT_NE(sampler, -1);
  EXPECT_EQ(s->GetUniformLocation("_t_texel"), sampler);
  EXPECT_EQ(s->GetUniformLocation("_t_texel"), sampler);
  EXPECT_EQ(gl->uniformLocations.count("_t_texel"), 1u);
  EXPECT_EQ(s->GetUniformLocation("color"), glGetUniformLocation(gl->program, "color"));
  // Attribute locations follow the pack description's order.
  EXPECT_EQ(s->GetAttribLocation("position"), 0);
  EXPECT_EQ(s->GetAttribLocation("uv"), 1);
  // A missing uniform is looked up and logged once; its setters do nothing.
  EXPECT_EQ(s->GetUniformLocation("nothere"), -1);
  s->SetFloat("nothere", 1);
  s->SetVec4("nothere", 1, 2, 3, 4);
  // Three calls asked for the uniform, yet one line is logged: the failed lookup is remembered
  // too, so a setter called each frame does not flood the log.
  EXPECT_EQ(log.Count("no uniform nothere in shader"), 1);
  EXPECT_EQ(s->GetAttribLocation("nothere"), -1);
  EXPECT_EQ(s->GetAttribLocation("nothere"), -1);
  EXPECT_EQ(log.Count("no attrib nothere in shader"), 1);
  // Uniform values arrive.
  s->SetVec4("color", 0.1f, 0.2f, 0.3f, 0.4f);
  GLfloat v[4] = {};
  glGetUniformfv(gl->program, glGetUniformLocation(gl->program, "color"), v);
  EXPECT_FLOAT_EQ(v[2], 0.3f);
  TMatrix4 m;
  // Element 12 begins the fourth column in GL's column-major order. A transposed upload would put
  // the 7 at index 3.
  m[12] = 7;
  s->SetMat4("mvp_mat", m);
  GLfloat mv[16] = {};
  glGetUniformfv(gl->program, glGetUniformLocation(gl->program, "mvp_mat"), mv);
  EXPECT_FLOAT_EQ(mv[12], 7);  // not transposed
}

TEST_F(GLDevice, APackLoadedWhenUsedCompilesAtItsFirstNeedWithTheUniformsSetMeanwhile) {
  // Every call that needs the program compiles the waiting pack first.
  const std::pair<const char*, std::function<void(TShader&)>> firstNeeds[] = {
      {"Use", [](TShader& s) { s.Use(); }},
      {"IsValid", [](TShader& s) { EXPECT_TRUE(s.IsValid()); }},
      {"GetUniformLocation", [](TShader& s) { EXPECT_NE(s.GetUniformLocation("color"), -1); }},
      {"GetAttribLocation", [](TShader& s) { EXPECT_EQ(s.GetAttribLocation("uv"), 1); }},
      {"BindTextures", [](TShader& s) { s.BindTextures(); }},
      {"Load", [](TShader& s) { EXPECT_FALSE(s.Load("textured.bin")) << "a second load"; }},
  };
  // Each round takes a new shader, because a pack waits just until its first compile. The uniforms
  // are set before the program exists, so they have to be kept and sent once it does.
  for (const auto& [what, need] : firstNeeds) {
    std::unique_ptr<TShader> s(device->CreateShader());
    auto* gl = static_cast<GLShader*>(s.get());
    ASSERT_TRUE(s->LoadWhenUsed("textured.bin")) << what;
    EXPECT_TRUE(s->IsLoadPending()) << what;
    TMatrix4 early, late;
    early[12] = 3;
    late[12] = 7;
    // mvp_mat is set twice with another uniform between: 3 first, then 7. The program must end up
    // with 7, so an older value must not be sent after a newer one.
    s->SetMat4("mvp_mat", early);
    s->SetVec4("color", 0.1f, 0.2f, 0.3f, 0.4f);
    s->SetMat4("mvp_mat", late);
    s->SetFloat("depth", 0.25f);
    EXPECT_EQ(gl->program, 0u) << what << ": setting uniforms compiles nothing";
    need(*s);
    ASSERT_NE(gl->program, 0u) << what;
    EXPECT_FALSE(s->IsLoadPending()) << what;
    GLfloat colour[4] = {}, mvp[16] = {}, depth = 0;
    glGetUniformfv(gl->program, glGetUniformLocation(gl->program, "color"), colour);
    glGetUniformfv(gl->program, glGetUniformLocation(gl->program, "mvp_mat"), mvp);
    glGetUniformfv(gl->program, glGetUniformLocation(gl->program, "depth"), &depth);
    EXPECT_FLOAT_EQ(colour[2], 0.3f) << what;
    EXPECT_FLOAT_EQ(mvp[12], 7) << what << ": the last value set";
    EXPECT_FLOAT_EQ(depth, 0.25f) << what;
  }

  // A pack that does not exist fails where it is first needed, once.
  std::unique_ptr<TShader> missing(device->CreateShader());
  ASSERT_TRUE(missing->LoadWhenUsed("no_such_pack.bin"));
  TLogCapture log(kLogError);
  EXPECT_FALSE(missing->IsValid());
  EXPECT_FALSE(missing->IsLoadPending());
  EXPECT_FALSE(log.lines.empty());
  // The failed load is not tried again: Use and IsValid afterwards must leave the number of logged
  // lines unchanged.
  const size_t logged = log.lines.size();
  missing->Use();
  EXPECT_FALSE(missing->IsValid());
  EXPECT_EQ(log.lines.size(), logged) << log.Joined();

  // On a compiled program it fails as Load does, and keeps the program.
  auto compiled = LoadShader("color.bin");
  const GLuint program = static_cast<GLShader*>(compiled.get())->program;
  EXPECT_FALSE(compiled->LoadWhenUsed("color.bin"));
  EXPECT_FALSE(compiled->IsLoadPending());
  EXPECT_EQ(static_cast<GLShader*>(compiled.get())->program, program);
}

TEST_F(GLDevice, CompileSourceOnceAndReportBrokenPrograms) {
  std::unique_ptr<TShader> s(device->CreateShader());
  const char* vs = "attribute vec2 position; void main() { gl_Position = vec4(position, 0.0, 1.0); }";
  const char* ps = "void main() { gl_FragColor = vec4(1.0); }";
  // The pixel source comes first and the vertex source second. A shader takes one program: the
  // next call is refused and must leave the first program in place.
  ASSERT_TRUE(s->CompileSource(ps, vs, nullptr, nullptr));
  GLuint program = static_cast<GLShader*>(s.get())->program;
  EXPECT_FALSE(s->CompileSource(ps, vs, nullptr, nullptr));
  EXPECT_EQ(static_cast<GLShader*>(s.get())->program, program);
  EXPECT_TRUE(s->IsValid());

  // Each entry breaks one step and keeps the rest valid: a missing semicolon in the pixel stage,
  // an unknown name in the vertex stage, and a varying that the pixel stage reads but the vertex
  // stage does not write, which shows up at linking.
  struct {
    const char* ps;
    const char* vs;
    const char* message;
  } broken[] = {
      {"void main() { gl_FragColor = vec4(1.0) }", vs, "the pixel stage does not compile"},
      {ps, "void main() { gl_Position = undefinedThing; }", "the vertex stage does not compile"},
      {"varying vec3 v_missing; void main() { gl_FragColor = vec4(v_missing, 1.0); }", vs, "the program does not link"},
  };
  for (const auto& b : broken) {
    TLogCapture log(kLogError);
    std::unique_ptr<TShader> bad(device->CreateShader());
    EXPECT_FALSE(bad->CompileSource(b.ps, b.vs, nullptr, nullptr)) << b.message;
    EXPECT_FALSE(bad->IsValid());
    ASSERT_EQ(log.Count(b.message), 1) << log.Joined();
    // The driver's own log follows the message.
    EXPECT_GT(log.lines[0].size(), std::strlen("shader source: ") + std::strlen(b.message) + 3) << log.lines[0];
    bad->SetFloat("x", 1);  // harmless on an invalid shader
    bad->BindTextures();
  }
}

TEST_F(GLDevice, LoadFailsForMissingAndBrokenPacks) {
  TLogCapture log(kLogError);
  std::unique_ptr<TShader> s(device->CreateShader());
  EXPECT_FALSE(s->Load("no-such-pack.bin"));
  EXPECT_EQ(log.Count("Shader Binary doesnt exist no-such-pack.bin"), 1);
  // A pack is a KSBIN line followed by records of language, stage, a number, the code's length and
  // the code. The length counts the newline: DXBC and its newline make 5. Both records are hlsl4,
  // so there is nothing for GL to compile.
  EXPECT_FALSE(s->CreateFromPack("KSBIN\nhlsl4;ps;0;5;DXBC\nhlsl4;vs;0;5;DXBC\n", "direct3d-only.bin"));
  EXPECT_EQ(log.Count("Shader Binary doesnt contain glsl direct3d-only.bin"), 1);
  EXPECT_FALSE(s->IsValid());
  std::string onlyVertex = "KSBIN\nglsl;vs;0;16;void main() {}\n";
  EXPECT_FALSE(s->CreateFromPack(onlyVertex, "half.bin"));
  // A last record without its newline still compiles.
  std::string pack = "KSBIN\n";
  auto rec = [](const std::string& st, const std::string& code) {
    return "glsl;" + st + ";0;" + std::to_string(code.size()) + ";" + code;
  };
  pack += rec("vs", "void main() { gl_Position = vec4(0.0); }\n");
  std::string last = rec("ps", "void main() { gl_FragColor = vec4(1.0); }\n");
  // Dropping the final character leaves the record one byte shorter than its length field says,
  // which the reader has to accept at the end of the pack.
  pack += last.substr(0, last.size() - 1);
  // The same shader object failed three times above; a failed load must leave it free to take a
  // valid pack.
  EXPECT_TRUE(s->CreateFromPack(pack, "memory-file"));
  EXPECT_TRUE(s->IsValid());
}

TEST_F(GLDevice, BindTexturesUsesUnitsFromTwoInInputOrder) {
  const char* vs = "attribute vec2 position; void main() { gl_Position = vec4(position, 0.0, 1.0); }";
  const char* ps =
      "uniform sampler2D a; uniform sampler2D b; uniform sampler2D c;"
      "void main() { gl_FragColor = texture2D(a, vec2(0.5)) + texture2D(b, vec2(0.5)) +"
      " texture2D(c, vec2(0.5)); }";
  std::unique_ptr<TShader> s(device->CreateShader());
  ASSERT_TRUE(s->CompileSource(ps, vs, nullptr, nullptr));
  std::unique_ptr<TFramebuffer> fa(device->CreateFramebuffer()), fc(device->CreateFramebuffer());
  fa->Create(true, false, false, 2, 2);
  fc->Create(true, false, false, 2, 2);
  {
    TLogCapture log(kLogError);
    s->SetTexture("a", fa.get());
    s->SetTexture("b", "missing-picture.png");  // no picture: skipped, but keeps its unit
    s->SetTexture("c", fc.get());
    s->SetTexture("none", fa.get());  // no such sampler: nothing
    EXPECT_EQ(log.Count("missing-picture.png"), 1);
  }
  auto* gl = static_cast<GLShader*>(s.get());
  EXPECT_EQ(gl->textureInputs.size(), 3u);
  // Units count from 2 by position in textureInputs: a gets 2, b would get 3 and c gets 4. b has
  // no picture, so its sampler is not set and keeps GL's initial 0.
  s->BindTextures();
  auto unitOf = [&](const char* name) {
    GLint v = -1;
    glGetUniformiv(gl->program, glGetUniformLocation(gl->program, name), &v);
    return v;
  };
  EXPECT_EQ(unitOf("a"), 2);
  EXPECT_EQ(unitOf("b"), 0);
  EXPECT_EQ(unitOf("c"), 4);
  auto boundOn = [](int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    // The raw switch of unit is undone, because GLBindCache.activeUnit has to agree with the unit
    // GL has active.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(GLBindCache.activeUnit));
    return static_cast<GLuint>(name);
  };
  EXPECT_EQ(boundOn(2), static_cast<TFramebufferGL*>(fa.get())->colourTexture);
  EXPECT_EQ(boundOn(4), static_cast<TFramebufferGL*>(fc.get())->colourTexture);
  // Setting an input again reuses it.
  s->SetTexture("a", fc.get());
  EXPECT_EQ(gl->textureInputs.size(), 3u);
  s->BindTextures();
  EXPECT_EQ(boundOn(2), static_cast<TFramebufferGL*>(fc.get())->colourTexture);
}

// A picture of the picture layer, reduced to one page texture.
class TPagePicture : public TShaderPicture {
 public:
  // Static because the factory below takes no arguments, so the picture it makes has no other way
  // to reach the test's texture. The picture borrows the texture: ReleaseTexture forgets the
  // pointer and deletes nothing.
  static TTexture* page;
  void ReleaseTexture() override { shown = nullptr; }
  void AttachTexture(TFramebuffer*) override {}
  // The path is ignored. Until Load has run GetTileTexture gives null, so a bound page proves that
  // the picture was loaded.
  bool Load(const char*) override {
    shown = page;
    return true;
  }
  TFramebuffer* GetTileTarget() override { return nullptr; }
  TTexture* GetTileTexture() override { return shown; }
  TTexture* shown = nullptr;
};
TTexture* TPagePicture::page = nullptr;

TEST_F(GLDevice, PictureInputsGetTheirWrapSetting) {
  std::unique_ptr<TTexture> page(device->CreateTexture());
  page->Create(true, true, false, false, 4, 2, 2);
  TPagePicture::page = page.get();
  SetShaderPictureFactory([]() -> TShaderPicture* { return new TPagePicture(); });
  const char* vs = "attribute vec2 position; void main() { gl_Position = vec4(position, 0.0, 1.0); }";
  const char* ps = "uniform sampler2D pic; void main() { gl_FragColor = texture2D(pic, vec2(0.5)); }";
  std::unique_ptr<TShader> s(device->CreateShader());
  ASSERT_TRUE(s->CompileSource(ps, vs, nullptr, nullptr));
  s->SetTexture("pic", "page.png");
  auto wrapOf = [&] {
    // Wrap modes belong to the texture object and not to the unit, so binding the page to unit 0
    // reads what BindTextures set through another unit.
    page->Bind(0);
    GLint w = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &w);
    return w;
  };
  s->BindTextures();
  EXPECT_EQ(wrapOf(), GL_CLAMP_TO_BORDER);  // none stored: border, transparent black
  s->SetTextureWrap("pic", WrapRepeat, 0, 0, 0, 0);
  s->BindTextures();
  EXPECT_EQ(wrapOf(), GL_REPEAT);
  s->SetTextureWrap("pic", static_cast<TWrapMode>(3), 0, 0, 0, 0);
  s->BindTextures();
  EXPECT_EQ(wrapOf(), GL_CLAMP_TO_EDGE);
  SetShaderPictureFactory(nullptr);
  // The shader goes before the page that its picture still points to; the page itself is freed at
  // the end of the scope.
  s.reset();
  TPagePicture::page = nullptr;
}

TEST_F(GLDevice, BindCachesSkipRepeatsAndForgetDeletedNames) {
  MakeTarget(1, 1);
  auto s = LoadShader("textured.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  std::unique_ptr<TTexture> red(device->CreateTexture());
  red->Create(true, true, false, false, 4, 1, 1);
  const uint8_t r[4] = {255, 0, 0, 255};
  red->Upload(r);
  GLuint redName = static_cast<TTextureGL*>(red.get())->name;
  EXPECT_EQ(GLBindCache.unit0Texture, redName);
  // Bind something behind the cache's back: a cached bind makes no call.
  glBindTexture(GL_TEXTURE_2D, 0);
  // GL has 0 bound while the cache still names red, so Bind takes the cached path and GL must
  // still report 0. The raw bind after the check brings both back into step.
  red->Bind(0);
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  glBindTexture(GL_TEXTURE_2D, redName);
  // Deleting the texture on unit 0 and making a new one (the driver may hand
  // out the same name) still binds the new one.
  red.reset();
  // Were the old name left here, a new texture given the same name would look already bound and
  // its bind would be skipped.
  EXPECT_EQ(GLBindCache.unit0Texture, 0u);
  std::unique_ptr<TTexture> blue(device->CreateTexture());
  blue->Create(true, true, false, false, 4, 1, 1);
  const uint8_t b[4] = {0, 0, 255, 255};
  blue->Upload(b);
  device->UnbindTexture(0);
  EXPECT_EQ(GLBindCache.unit0Texture, 0u);
  blue->Bind(0);
  DrawQuad(*s, 0, 0, 1, 1);
  ExpectNear(Pixel(ReadTarget(1, 1), 1, 0, 0), {0, 0, 1, 1}, kTol, "new texture", 0, 0);
  // Buffers and programs likewise.
  std::unique_ptr<TBuffer> buf(device->CreateBuffer(false, false, 0));
  buf->Bind();
  GLuint bufName = static_cast<TBufferGL*>(buf.get())->name;
  EXPECT_EQ(GLBindCache.arrayBuffer, bufName);
  buf.reset();
  EXPECT_EQ(GLBindCache.arrayBuffer, 0u);
  s->Use();
  GLuint program = static_cast<GLShader*>(s.get())->program;
  EXPECT_EQ(GLBindCache.currentProgram, program);
  // Deleting must clear the cached program too, or a later program with the same number would be
  // taken for the current one.
  s.reset();
  EXPECT_EQ(GLBindCache.currentProgram, 0u);
}

TEST_F(GLDevice, CullingTreatsClockwiseAsFront) {
  MakeTarget(2, 2);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  // Counter-clockwise on screen (y up): a back face once culling is on.
  const float ccw[6] = {0, 0, 2, 0, 0, 2};
  // Up first, then down to the right: clockwise with y up. Both triangles cover the centre of
  // pixel (0, 0), so the winding alone decides between drawn and culled.
  const float cw[6] = {0, 0, 0, 2, 2, 0};
  device->SetCulling(true);
  quadBuffer->Upload(sizeof ccw, ccw);
  device->SetVertexAttribute(0, 2, 8, 0, 4);
  device->DrawTriangles(0, 3);
  ExpectNear(Pixel(ReadTarget(2, 2), 2, 0, 0), {0, 0, 0, 0}, kTol, "ccw culled", 0, 0);
  quadBuffer->Upload(sizeof cw, cw);
  device->SetVertexAttribute(0, 2, 8, 0, 4);
  device->DrawTriangles(0, 3);
  ExpectNear(Pixel(ReadTarget(2, 2), 2, 0, 0), {1, 1, 1, 1}, kTol, "cw drawn", 0, 0);
  device->SetCulling(false);
}

TEST_F(GLDevice, LinesAndFans) {
  MakeTarget(4, 4);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1, 1, 1, 1);
  const float fan[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  quadBuffer->Upload(sizeof fan, fan);
  // SetVertexLayout takes effect at once, as the attribute test shows, whereas SetVertexAttribute
  // waits for a triangle draw, so the fan and the line here do not rely on pending records.
  device->SetVertexLayout(TVertexAttribute{0, 0, 8, 2, 4, true});
  device->DrawTriangleFan(0, 4);
  ExpectNear(Pixel(ReadTarget(4, 4), 4, 3, 3), {1, 1, 1, 1}, kTol, "fan", 3, 3);
  device->Clear(false);
  // y = 1.5 runs through the centres of pixel row 1; at 1 or 2 the line would lie between rows and
  // could fall into either.
  const float line[4] = {0, 1.5f, 4, 1.5f};
  quadBuffer->Upload(sizeof line, line);
  device->SetVertexLayout(TVertexAttribute{0, 0, 8, 2, 4, true});
  device->DrawLines(0, 2);
  auto px = ReadTarget(4, 4);
  ExpectNear(Pixel(px, 4, 2, 1), {1, 1, 1, 1}, kTol, "line", 2, 1);
  ExpectNear(Pixel(px, 4, 2, 3), {0, 0, 0, 0}, kTol, "off line", 2, 3);
}

}  // namespace

}  // namespace gl_device_test
