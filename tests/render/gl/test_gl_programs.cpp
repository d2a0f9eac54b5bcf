// Each built-in 2D program draws into a render target and the pixels read
// back are compared with the program's formula evaluated on the CPU.
#include <algorithm>
#include <cmath>
#include <random>

#include "render/gl/support/gl_fixture.h"

namespace gl_programs_test {

namespace {

// Runs the 2D shader programs on tiny targets and recomputes each expected pixel from the same
// source bytes and uniforms. A typical test makes a target, uploads random but repeatable pixels,
// sets the uniforms, binds the textures and hands a formula to CheckFull, which draws, reads back
// and compares. Programs with their own vertex formats fill quadBuffer and set the attributes
// themselves. The small colour helpers evaluate the formulas, and Texel and Sample stand in for
// nearest texture lookups. The upscaler tests redo the whole filter on the CPU and allow a wider
// tolerance of 3.5 steps.
constexpr float kTol = 2.5f / 255.0f;

// A fixed seed gives the same bytes on each run, as the standard defines the generator's output.
// Alpha is drawn before it is overwritten, so the colours for a seed are the same with or without
// opaque.
std::vector<uint8_t> RandomPixels(int w, int h, uint32_t seed, bool opaque = false) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(rng() & 0xFF);
  if (opaque)
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
  return p;
}

// The texel of column x, row y of a top-down pixel array, clamped to the edge.
TRgba Texel(const std::vector<uint8_t>& p, int w, int h, int x, int y) {
  // Clamping lets filters step over the border as a clamped texture does: column -1 reads column
  // 0.
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  size_t i = static_cast<size_t>((y * w + x) * 4);
  return {p[i] / 255.0f, p[i + 1] / 255.0f, p[i + 2] / 255.0f, p[i + 3] / 255.0f};
}

TRgba Mul(const TRgba& a, const TRgba& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
TRgba Scale(const TRgba& a, float s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }
TRgba Add(const TRgba& a, const TRgba& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
TRgba Sub(const TRgba& a, const TRgba& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }

// Nearest sampling at a texture coordinate.
TRgba Sample(const std::vector<uint8_t>& p, int w, int h, float u, float v) {
  // floor picks the texel whose area holds the coordinate. At exactly 1 the index is one too high,
  // and Texel brings it back to the last texel.
  return Texel(p, w, h, static_cast<int>(std::floor(u * w)), static_cast<int>(std::floor(v * h)));
}

using GLPrograms = GLDeviceTest;

// Draws a W x H target with a full quad (uv 0..1) and compares each pixel
// with want(x, y).
template <typename Want>
void CheckFull(GLPrograms& t, TShader& s, int w, int h, Want want, const char* what, float tol = kTol) {
  t.DrawQuad(s, 0, 0, static_cast<float>(w), static_cast<float>(h));
  auto got = t.ReadTarget(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ExpectNear(t.Pixel(got, w, x, y), want(x, y), tol, what, x, y);
}

TEST_F(GLPrograms, Textured) {
  MakeTarget(4, 4);
  auto pixels = RandomPixels(4, 4, 1);
  auto tex = MakeTexture(4, 4, pixels);
  auto s = LoadShader("textured.bin");
  SetStandardUniforms(*s);
  // Four different factors, so that mixed-up channels cannot cancel out.
  s->SetVec4("color", 0.5f, 1.0f, 0.25f, 0.8f);
  s->SetInt("texel", 0);
  tex->Bind(0);
  CheckFull(
      *this, *s, 4, 4,
      [&](int x, int y) {
        return Mul(Texel(pixels, 4, 4, x, y), {0.5f, 1.0f, 0.25f, 0.8f});
      },
      "textured");
}

TEST_F(GLPrograms, TexturedGrayscale) {
  MakeTarget(4, 4);
  auto pixels = RandomPixels(4, 4, 2);
  auto tex = MakeTexture(4, 4, pixels);
  auto s = LoadShader("textured_grayscale.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 1.0f, 0.5f, 0.75f, 1.0f);
  tex->Bind(0);
  CheckFull(
      *this, *s, 4, 4,
      [&](int x, int y) {
        TRgba t = Texel(pixels, 4, 4, x, y);
        // The plain mean of the three channels, without luminance weights: bytes 30, 60 and 90
        // give 60. Alpha is passed through and not averaged.
        float g = (t[0] + t[1] + t[2]) / 3;
        return Mul({g, g, g, t[3]}, {1.0f, 0.5f, 0.75f, 1.0f});
      },
      "textured_grayscale");
}

TEST_F(GLPrograms, Color) {
  MakeTarget(4, 4);
  auto s = LoadShader("color.bin");
  SetStandardUniforms(*s);
  s->SetVec4("color", 0.2f, 0.4f, 0.6f, 0.8f);
  // Only the quad's area is drawn.
  DrawQuad(*s, 1, 1, 3, 2, 0, 0, 0, 0, nullptr);
  auto got = ReadTarget(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool inside = x >= 1 && x < 3 && y == 1;
      ExpectNear(Pixel(got, 4, x, y), inside ? TRgba{0.2f, 0.4f, 0.6f, 0.8f} : TRgba{0, 0, 0, 0}, kTol, "color", x, y);
    }
}

// Two floats and four bytes, 12 bytes in all, with the colour at offset 8.
struct TColourVertex {
  float x, y;
  uint8_t r, g, b, a;
};

TEST_F(GLPrograms, Color2InterpolatesByteColours) {
  MakeTarget(4, 1);
  auto s = LoadShader("color2.bin");
  s->SetMat4("mvp_mat", Projection());
  // Left edge (40, 200, 0, 255), right edge (240, 0, 100, 55).
  const TColourVertex v[6] = {{0, 0, 40, 200, 0, 255}, {4, 0, 240, 0, 100, 55}, {4, 1, 240, 0, 100, 55},
                              {0, 0, 40, 200, 0, 255}, {4, 1, 240, 0, 100, 55}, {0, 1, 40, 200, 0, 255}};
  quadBuffer->Upload(static_cast<int32_t>(sizeof v), static_cast<const void*>(v));
  // After the location come byte offset, stride, component count and bytes per component. Position
  // has 2 components of 4 bytes, the colour 4 of 1 byte.
  TVertexAttribute pos{s->GetAttribLocation("position"), 0, sizeof(TColourVertex), 2, 4, true};
  TVertexAttribute col{s->GetAttribLocation("color"), 8, sizeof(TColourVertex), 4, 1, true};
  device->SetVertexLayout(pos, col);
  device->DrawTriangles(0, 6);
  auto got = ReadTarget(4, 1);
  for (int x = 0; x < 4; ++x) {
    // Pixel centres lie at 0.125, 0.375, 0.625 and 0.875 of the width. The first pixel's red is
    // therefore 40 + 200 * 0.125 = 65, not the edge value 40.
    float f = (x + 0.5f) / 4;
    TRgba want;
    const float l[4] = {40, 200, 0, 255}, r[4] = {240, 0, 100, 55};
    for (int c = 0; c < 4; ++c) want[static_cast<size_t>(c)] = (l[c] + (r[c] - l[c]) * f) / 255;
    ExpectNear(Pixel(got, 4, x, 0), want, kTol, "color2", x, 0);
  }
}

TEST_F(GLPrograms, StippleDiagonalStripes) {
  MakeTarget(8, 4);
  auto s = LoadShader("stipple.bin");
  // Positions a quarter pixel below the pixel centres: pixel (x, y) sees
  // position (x + 0.25, y + 0.25), clear of the stripe edges.
  s->SetMat4("mvp_mat", MakeOrthoMatrix(-0.25f, 7.75f, -0.25f, 3.75f));
  s->SetFloat("depth", 0);
  const TRgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1};
  s->SetVec4("color1", c1.data());
  s->SetVec4("color2", c2.data());
  DrawQuad(*s, -0.25f, -0.25f, 7.75f, 3.75f, 0, 0, 0, 0, nullptr);
  auto got = ReadTarget(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      float px = x + 0.25f, py = y + 0.25f;
      // Stripes are two units wide along x + y: 0 selects color2, 1 selects color1. The sum is a
      // whole number plus 0.5, so it never falls on a stripe edge; pixel (2, 0) gives 2.5, which
      // is stripe 1.
      float stripe = std::floor(std::fmod(px + py, 4.0f) / 2.0f);
      ExpectNear(Pixel(got, 8, x, y), stripe > 0 ? c1 : c2, kTol, "stipple", x, y);
    }
  // Along the first row: color2, color2, color1, color1, color2.
  ExpectNear(Pixel(got, 8, 0, 0), c2, kTol, "stipple row", 0, 0);
  ExpectNear(Pixel(got, 8, 1, 0), c2, kTol, "stipple row", 1, 0);
  ExpectNear(Pixel(got, 8, 2, 0), c1, kTol, "stipple row", 2, 0);
  ExpectNear(Pixel(got, 8, 3, 0), c1, kTol, "stipple row", 3, 0);
  ExpectNear(Pixel(got, 8, 4, 0), c2, kTol, "stipple row", 4, 0);
}

TEST_F(GLPrograms, DepthWritesItsDepthWhateverTheMatrix) {
  // The target is built by hand with a depth buffer, so the bookkeeping of its size also has to be
  // done here.
  target.reset(device->CreateFramebuffer());
  target->Create(true, true, false, 2, 2);
  ASSERT_TRUE(target->IsValid());
  target->BindAsTarget();
  targetWidth = targetHeight = 2;
  device->SetClearColor(0, 0, 0, 0);
  device->Clear(true);
  device->SetDepthTest(true);
  // With GL_LESS a quad is drawn only where its depth is smaller than the stored one.
  glDepthFunc(GL_LESS);
  auto red = MakeTexture(1, 1, {255, 0, 0, 255});
  auto green = MakeTexture(1, 1, {0, 255, 0, 255});
  auto blue = MakeTexture(1, 1, {0, 0, 255, 255});
  auto s = LoadShader("depth.bin");
  // A projection that flattens z: only the program's own depth places the quad.
  TMatrix4 flat = Projection();
  // Element 10 scales z in column order. At 0 the matrix gives all three quads the same z, and
  // they can differ only through the depth uniform.
  flat[10] = 0;
  s->SetMat4("mvp_mat", flat);
  struct {
    TTexture* tex;
    float depth;
    TRgba want;
  } steps[] = {
      {red.get(), 0.5f, {1, 0, 0, 1}},
      {green.get(), 0.7f, {1, 0, 0, 1}},  // behind: rejected
      {blue.get(), 0.2f, {0, 0, 1, 1}},   // in front: drawn
  };
  // The order matters and nothing is cleared in between: red stores 0.5, green at 0.7 must leave
  // red standing, and blue at 0.2 must replace it.
  for (auto& st : steps) {
    s->SetFloat("depth", st.depth);
    st.tex->Bind(0);
    DrawQuad(*s, 0, 0, 2, 2);
    ExpectNear(Pixel(ReadTarget(2, 2), 2, 1, 1), st.want, kTol, "depth", 1, 1);
  }
  // Depth testing stays on in GL until it is switched off, and the other tests here draw without
  // it.
  device->SetDepthTest(false);
}

TEST_F(GLPrograms, OutlineMixesGlyphAndBorder) {
  MakeTarget(4, 4);
  auto pixels = RandomPixels(4, 4, 3);
  auto tex = MakeTexture(4, 4, pixels);
  auto s = LoadShader("outline.bin");
  SetStandardUniforms(*s);
  // In each channel the two colours add up to at most 1 (alpha 0.6 + 0.4), so even full red and
  // green in a texel do not saturate the sum.
  const TRgba color{0.9f, 0.1f, 0.3f, 0.6f}, border{0.05f, 0.5f, 0.2f, 0.4f};
  s->SetVec4("color", color.data());
  s->SetVec4("borderColor", border.data());
  tex->Bind(0);
  CheckFull(
      *this, *s, 4, 4,
      [&](int x, int y) {
        TRgba t = Texel(pixels, 4, 4, x, y);
        // Red is the amount of glyph and green the amount of border. Blue and alpha of the texel
        // play no part, and the output alpha is mixed like the colours.
        return Add(Scale(color, t[0]), Scale(border, t[1]));
      },
      "outline");
}

TEST_F(GLPrograms, TextOverBackgroundAndBlackIsTransparent) {
  MakeTarget(4, 4);
  auto pixels = RandomPixels(4, 4, 4);
  // Pure black (with any alpha) and pure white texels among the others.
  for (int i : {0, 5})
    pixels[static_cast<size_t>(i * 4)] = pixels[static_cast<size_t>(i * 4 + 1)] =
        pixels[static_cast<size_t>(i * 4 + 2)] = 0;
  for (int i : {3, 10})
    pixels[static_cast<size_t>(i * 4)] = pixels[static_cast<size_t>(i * 4 + 1)] =
        pixels[static_cast<size_t>(i * 4 + 2)] = 255;
  // Made after the edits above, so that the texture holds the black texels (0, 0) and (1, 1) and
  // the white ones (3, 0) and (2, 2).
  auto tex = MakeTexture(4, 4, pixels);
  auto s = LoadShader("text.bin");
  s->SetMat4("mvp_mat", Projection());
  s->SetVec2("offset", 0, 0);
  const TRgba color{0.8f, 0.6f, 0.1f, 0.7f}, bg{0.2f, 0.3f, 0.9f, 1.0f};
  s->SetVec4("color", color.data());
  s->SetVec4("bg", bg.data());
  tex->Bind(0);
  auto want = [&](int x, int y) -> TRgba {
    TRgba t = Texel(pixels, 4, 4, x, y);
    // Black is decided by the colour channels alone. One channel above 0 is enough to make the
    // pixel take the normal mix, background included.
    if (t[0] == 0 && t[1] == 0 && t[2] == 0) return {0, 0, 0, 0};
    TRgba o;
    // Each channel of the texel mixes text and background for itself, so the glyph coverage may
    // differ between red, green and blue. The alpha is the text colour's throughout.
    for (size_t c = 0; c < 3; ++c) o[c] = color[c] * t[c] + bg[c] * (1 - t[c]);
    o[3] = color[3];
    return o;
  };
  CheckFull(*this, *s, 4, 4, want, "text");
  // White covers fully, so the background must vanish and the plain text colour remain. This
  // checks the formula against a known value.
  ExpectNear(Pixel(ReadTarget(4, 4), 4, 3, 0), color, kTol, "text white", 3, 0);

  // The offset moves the quad: a quad over x 0..2 shifted by 2 covers x 2..3.
  device->Clear(false);
  s->SetVec2("offset", 2, 0);
  // Coordinates up to 0.5 show texture columns 0 and 1 at their normal size. Shifted by 2 they
  // land in pixels 2 and 3, hence want(x - 2, y). The clear before it removes the first quad,
  // which covered the whole target.
  DrawQuad(*s, 0, 0, 2, 4, 0, 0, 0.5f, 1);
  auto got = ReadTarget(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      ExpectNear(Pixel(got, 4, x, y), x < 2 ? TRgba{0, 0, 0, 0} : want(x - 2, y), kTol, "text offset", x, y);
}

// Five floats and four bytes, 24 bytes: texture coordinates start at 12 and the colour at 20.
struct TParticleVertex {
  float x, y, z, u, v;
  uint8_t r, g, b, a;
};

TEST_F(GLPrograms, ParticlesComposeTheirThreeMatrices) {
  MakeTarget(8, 4);
  auto white = MakeTexture(1, 1, {255, 255, 255, 255});
  auto s = LoadShader("particles.bin");
  TMatrix4 scale, move;
  // Scale and move do not commute, which makes the order visible: scaling first sends x = 2 to 4
  // and then 6, while moving first would give (2 + 2) * 2 = 8 and cover pixels 4 to 7.
  scale.SetScale(2, 2, 1);
  SetTranslation(move, 2, 0, 0);
  s->SetMat4("p_mat", Projection());
  s->SetMat4("mv_mat", move);
  s->SetMat4("t_mat", scale);
  s->SetInt("texel", 0);
  white->Bind(0);
  // A 2 x 2 quad: scaled to 4 x 4, then moved right by 2 -> pixels 2..5.
  const TParticleVertex v[6] = {{0, 0, 0, 0, 0, 255, 128, 0, 255}, {2, 0, 0, 1, 0, 255, 128, 0, 255},
                                {2, 2, 0, 1, 1, 255, 128, 0, 255}, {0, 0, 0, 0, 0, 255, 128, 0, 255},
                                {2, 2, 0, 1, 1, 255, 128, 0, 255}, {0, 2, 0, 0, 1, 255, 128, 0, 255}};
  quadBuffer->Upload(static_cast<int32_t>(sizeof v), static_cast<const void*>(v));
  TVertexAttribute pos{s->GetAttribLocation("position"), 0, sizeof(TParticleVertex), 3, 4, true};
  TVertexAttribute uv{s->GetAttribLocation("uv"), 12, sizeof(TParticleVertex), 2, 4, true};
  TVertexAttribute col{s->GetAttribLocation("color"), 20, sizeof(TParticleVertex), 4, 1, true};
  device->SetVertexLayout(pos, uv, col);
  device->DrawTriangles(0, 6);
  auto got = ReadTarget(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // Only x is tested because the scaled quad is 4 high and fills all the rows.
      bool inside = x >= 2 && x < 6;
      ExpectNear(Pixel(got, 8, x, y), inside ? TRgba{1, 128 / 255.0f, 0, 1} : TRgba{0, 0, 0, 0}, kTol, "particles", x,
                 y);
    }
}

// 36 bytes: position at 0, texture coordinates at 8, colour at 16, then centre, rotation and scale
// at 20, 28 and 32. The attribute calls repeat these offsets as numbers, so both places must
// change together.
struct THadukenVertex {
  float x, y, u, v;
  uint8_t r, g, b, a;
  float cx, cy, rotation, scale;
};

TEST_F(GLPrograms, ParticleHadukenTurnsAndScalesAboutTheCentre) {
  MakeTarget(8, 8);
  auto white = MakeTexture(1, 1, {255, 255, 255, 255});
  auto s = LoadShader("particleHaduken.bin");
  s->SetMat4("mvp_mat", Projection());
  white->Bind(0);
  const float r = 3.14159265f / 2;
  // The quad (4, 4)-(6, 5) about the centre (4, 4), turned a quarter and
  // doubled: offsets (dx, dy) become 2 (dy, -dx) -> x 4..6, y 0..4.
  auto V = [&](float x, float y) { return THadukenVertex{x, y, 0, 0, 0, 255, 0, 255, 4, 4, r, 2}; };
  const THadukenVertex v[6] = {V(4, 4), V(6, 4), V(6, 5), V(4, 4), V(6, 5), V(4, 5)};
  quadBuffer->Upload(static_cast<int32_t>(sizeof v), static_cast<const void*>(v));
  const int stride = sizeof(THadukenVertex);
  device->SetVertexAttribute(s->GetAttribLocation("position"), 2, stride, 0, 4);
  device->SetVertexAttribute(s->GetAttribLocation("uv"), 2, stride, 8, 4);
  device->SetVertexAttribute(s->GetAttribLocation("color"), 4, stride, 16, 1);
  device->SetVertexAttribute(s->GetAttribLocation("center"), 2, stride, 20, 4);
  device->SetVertexAttribute(s->GetAttribLocation("rotation"), 1, stride, 28, 4);
  device->SetVertexAttribute(s->GetAttribLocation("scale"), 1, stride, 32, 4);
  device->DrawTriangles(0, 6);
  auto got = ReadTarget(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The quad is not square and its centre is a corner, so a wrong direction shows: turning the
      // other way would fill x 2..3 and y 4..7.
      bool inside = x >= 4 && x < 6 && y < 4;
      ExpectNear(Pixel(got, 8, x, y), inside ? TRgba{0, 1, 0, 1} : TRgba{0, 0, 0, 0}, kTol, "particleHaduken", x, y);
    }
}

TEST_F(GLPrograms, CommitShiftShowsTwoPicturesSideBySide) {
  // The second picture comes from a render target given as a texture input.
  auto second = RandomPixels(8, 1, 5, true);
  auto secondTex = MakeTexture(8, 1, second);
  // Drawn with the plain program and a white colour, so this target ends up with the bytes of
  // second. It has a single row, so the row order of a render target cannot affect the result.
  std::unique_ptr<TFramebuffer> secondTarget(device->CreateFramebuffer());
  secondTarget->Create(true, false, false, 8, 1);
  secondTarget->BindAsTarget();
  targetWidth = 8;
  targetHeight = 1;
  auto plain = LoadShader("textured.bin");
  SetStandardUniforms(*plain);
  plain->SetVec4("color", 1, 1, 1, 1);
  secondTex->Bind(0);
  DrawQuad(*plain, 0, 0, 8, 1);

  MakeTarget(8, 1);
  auto first = RandomPixels(8, 1, 6, true);
  auto firstTex = MakeTexture(8, 1, first);
  auto s = LoadShader("commitShift.bin");
  s->SetMat4("mvp_mat", Projection());
  const TRgba color{1, 0.5f, 1, 1};
  s->SetVec4("color", color.data());
  s->SetInt("texel", 0);
  s->SetTexture("texel2", secondTarget.get());
  s->BindTextures();
  // Bound after BindTextures, so that unit 0 holds the first picture at the draw whichever units
  // that call has used.
  firstTex->Bind(0);
  for (float progress : {0.0f, 0.25f}) {
    s->SetFloat("progress", progress);
    device->Clear(false);
    DrawQuad(*s, 0, 0, 8, 1);
    auto got = ReadTarget(8, 1);
    for (int x = 0; x < 8; ++x) {
      // A progress of 0.25 moves the pictures two pixels to the left. Pixel 5 reads 0.9375, the
      // last texel of the first picture; pixel 6 reads 1.0625 and so the first texel of the
      // second.
      float u = (x + 0.5f) / 8 + progress;
      TRgba want = u >= 1 ? Sample(second, 8, 1, u - 1, 0.5f) : Sample(first, 8, 1, u, 0.5f);
      ExpectNear(Pixel(got, 8, x, 0), Mul(want, color), kTol, "commitShift", x, 0);
    }
  }
}

TEST_F(GLPrograms, ColorInterpolateSquare) {
  MakeTarget(4, 4);
  auto s = LoadShader("colorinterpolate.bin");
  s->SetMat4("mvp_mat", Projection());
  const float c[3] = {0.2f, 0.6f, 1.0f};
  s->SetVec3("color", c);
  auto want = [&](float u, float v) -> TRgba {
    TRgba o;
    for (size_t k = 0; k < 3; ++k) {
      // a runs down the left side from white to black and b down the right side from the colour to
      // black; u then mixes the two. At u = v = 0.125 red is 0.875 + (0.175 - 0.875) * 0.125 =
      // 0.7875.
      float a = 1 + (0 - 1) * v, b = c[k] + (0 - c[k]) * v;
      o[k] = a + (b - a) * u;
    }
    o[3] = 1;
    return o;
  };
  DrawQuad(*s, 0, 0, 4, 4, 0, 0, 1, 1, "interpolate");
  auto got = ReadTarget(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      ExpectNear(Pixel(got, 4, x, y), want((x + 0.5f) / 4, (y + 0.5f) / 4), kTol, "colorinterpolate", x, y);
  // Corners of the square with constant inputs: white, the colour, black.
  struct {
    float u, v;
    TRgba want;
  } corners[] = {{0, 0, {1, 1, 1, 1}}, {1, 0, {c[0], c[1], c[2], 1}}, {0.3f, 1, {0, 0, 0, 1}}};
  for (auto& k : corners) {
    // Equal coordinates at all corners make the input constant over the quad, so the values hold
    // exactly and not only at pixel centres. Along v = 1 any u gives black, hence the odd 0.3.
    DrawQuad(*s, 0, 0, 1, 1, k.u, k.v, k.u, k.v, "interpolate");
    ExpectNear(Pixel(ReadTarget(4, 4), 4, 0, 0), k.want, kTol, "colorinterpolate corner", 0, 0);
  }
}

TEST_F(GLPrograms, YuvPlanesToRgb) {
  // 8 luma samples per row (2 texels), 4 chroma samples (1 texel) per plane.
  MakeTarget(8, 2);
  auto ypix = RandomPixels(2, 2, 7), upix = RandomPixels(1, 2, 8), vpix = RandomPixels(1, 2, 9);
  auto ty = MakeTexture(2, 2, ypix), tu = MakeTexture(1, 2, upix), tv = MakeTexture(1, 2, vpix);
  auto s = LoadShader("yuv.bin");
  s->SetMat4("mvp_mat", Projection());
  // Sizes are counted in samples, not texels: each RGBA texel packs four neighbouring samples of a
  // row.
  s->SetVec2("size", 8, 2);
  s->SetVec2("uvSize", 4, 2);
  s->SetInt("texy", 1);
  s->SetInt("texu", 2);
  s->SetInt("texv", 3);
  ty->Bind(1);
  tu->Bind(2);
  tv->Bind(3);
  DrawQuad(*s, 0, 0, 8, 2, 0, 0, 1, 1, "texcoord");
  auto got = ReadTarget(8, 2);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 8; ++x) {
      float u = (x + 0.5f) / 8, v = (row + 0.5f) / 2;
      // The sample number modulo 4 picks the channel. Pixel 5 has u = 0.6875, so its luma is
      // sample 5, channel 1 of the second texel, and its chroma is sample 2, channel 2. Two
      // neighbouring pixels share a chroma sample.
      int yi = static_cast<int>(std::floor(u * 8)) % 4, ci = static_cast<int>(std::floor(u * 4)) % 4;
      float Y = Sample(ypix, 2, 2, u, v)[static_cast<size_t>(yi)];
      // Chroma is stored around the middle of the byte range, so 0.5 is taken off to get a signed
      // value.
      float U = Sample(upix, 1, 2, u, v)[static_cast<size_t>(ci)] - 0.5f;
      float V = Sample(vpix, 1, 2, u, v)[static_cast<size_t>(ci)] - 0.5f;
      TRgba want{(Y + 1.403f * V - 0.06641f) * 1.071134f, (Y - 0.344f * U - 0.714f * V - 0.05859f) * 1.062236f,
                 (Y + 1.770f * U - 0.06641f) * 1.071134f, 1};
      ExpectNear(Pixel(got, 8, x, row), want, kTol, "yuv", x, row);
    }
  device->UnbindTexture(1);
  device->UnbindTexture(2);
  device->UnbindTexture(3);
}

TEST_F(GLPrograms, LightmapLightsTheSource) {
  MakeTarget(4, 4);
  auto src = RandomPixels(4, 4, 10), lm = RandomPixels(4, 4, 11);
  auto ts = MakeTexture(4, 4, src), tl = MakeTexture(4, 4, lm);
  auto s = LoadShader("lightmap.bin");
  s->SetMat4("mvp_mat", Projection());
  // Both rectangles are x, y, width, height. The light map's covers only its middle 2 x 2 texels,
  // so using the whole map would show.
  const float lmrect[4] = {0.25f, 0.25f, 0.5f, 0.5f}, srect[4] = {0, 0, 1, 1};
  s->SetVec4("lmrect", lmrect);
  s->SetVec4("srect", srect);
  s->SetVec2("surfacefactor", 0.5f, 0.5f);
  s->SetVec2("texturePos", 1, 1);
  s->SetInt("source", 0);
  s->SetInt("lightmap", 1);
  ts->Bind(0);
  tl->Bind(1);
  CheckFull(
      *this, *s, 4, 4,
      [&](int x, int y) {
        float u = (x + 0.5f) / 4, v = (y + 0.5f) / 4;
        float lx = lmrect[0] + ((u - srect[0]) / 1) * 0.5f;
        // The light map is read from the bottom up: v is subtracted from the lower edge 0.75.
        // Pixel (0, 0) gives lx = 0.3125 and ly = 0.6875, which is column 1, row 2.
        float ly = lmrect[1] + lmrect[3] - ((v - srect[1]) / 1) * 0.5f;
        return Mul(Sample(src, 4, 4, u, v), Sample(lm, 4, 4, lx, ly));
      },
      "lightmap");
  device->UnbindTexture(1);
}

// ---- the upscalers, against straight CPU versions of their rules

TRgba Res(const TRgba& a2, const TRgba& a1, const TRgba& c, const TRgba& b1, const TRgba& b2) {
  TRgba out;
  for (size_t k = 0; k < 4; ++k) {
    float d0 = a1[k] - a2[k], d1 = c[k] - a1[k], d2 = b1[k] - c[k], d3 = b2[k] - b1[k];
    // The limit keeps c plus or minus half the result within 0..1 and drops to 0 when c equals one
    // of its direct neighbours. c itself has to be in 0..1, or the bounds passed to std::clamp
    // would be reversed.
    float m = 2 * std::min(std::min(c[k], 1 - c[k]), std::min(std::fabs(d1), std::fabs(d2)));
    float t = (7 * (d1 + d2) - 3 * (d0 + d3)) / 16;
    out[k] = std::clamp(t, -m, m);
  }
  return out;
}

TEST_F(GLPrograms, RevAAUpscalesTwice) {
  MakeTarget(8, 8);
  // A soft picture: smooth ramps so that the limits matter but do not zero everything.
  std::vector<uint8_t> src(4 * 4 * 4);
  std::mt19937 rng(12);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      size_t i = static_cast<size_t>((y * 4 + x) * 4);
      src[i] = static_cast<uint8_t>(40 + 50 * x + (rng() % 20));
      src[i + 1] = static_cast<uint8_t>(200 - 40 * y + (rng() % 20));
      src[i + 2] = static_cast<uint8_t>(rng() & 0xFF);
      // Full alpha makes 1 - c zero in Res, so the limit is 0 and alpha stays 1 in all four parts.
      src[i + 3] = 255;
    }
  auto tex = MakeTexture(4, 4, src);
  auto s = LoadShader("revAA.bin");
  SetStandardUniforms(*s);
  s->SetVec2("resolution", 4, 4);
  s->SetInt("tex", 0);
  tex->Bind(0);
  CheckFull(
      *this, *s, 8, 8,
      [&](int x, int y) {
        float cx = (x + 0.5f) / 8 + 0.25f, cy = (y + 0.5f) / 8 + 0.25f;  // uv + one texel step
        // Pixel 0 gives 1.75 before the floor: texel 0 and fraction 0.75, its right half. Pixel 1
        // gives 2.25: texel 1 and its left half.
        float fx = cx * 4 + 0.5f - std::floor(cx * 4 + 0.5f), fy = cy * 4 + 0.5f - std::floor(cy * 4 + 0.5f);
        float fpx = 2 * fx - 1, fpy = 2 * fy - 1;
        // The looked-up texel: base = coordinate - f / resolution is a texel centre.
        int bx = static_cast<int>(std::floor(cx * 4 + 0.5f)) - 1;
        int by = static_cast<int>(std::floor(cy * 4 + 0.5f)) - 1;
        auto T = [&](int dx, int dy) { return Texel(src, 4, 4, bx + dx, by + dy); };
        TRgba e = T(0, 0);
        TRgba tilt = Res(T(0, -2), T(0, -1), e, T(0, 1), T(0, 2));
        // Splits the texel into an upper value s0 and a lower value s1, which differ by tilt and
        // have e as their mean.
        TRgba s1 = Add(e, Scale(tilt, 0.5f)), s0 = Sub(s1, tilt);
        // The second pass runs along the row with the split value in the middle but the unsplit
        // texels as neighbours. e0 and e1 are the upper left and right quarters, e2 and e3 the
        // lower ones.
        TRgba t0 = Res(T(-2, 0), T(-1, 0), s0, T(1, 0), T(2, 0));
        TRgba e1 = Add(s0, Scale(t0, 0.5f)), e0 = Sub(e1, t0);
        TRgba t1 = Res(T(-2, 0), T(-1, 0), s1, T(1, 0), T(2, 0));
        TRgba e3 = Add(s1, Scale(t1, 0.5f)), e2 = Sub(e3, t1);
        if (fpy > 0) return fpx > 0 ? e3 : e2;
        return fpx > 0 ? e1 : e0;
      },
      "revAA", 3.5f / 255);
}

std::array<float, 3> Yuv(const TRgba& c) {
  return {0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2], -0.169f * c[0] - 0.331f * c[1] + 0.5f * c[2],
          0.5f * c[0] - 0.419f * c[1] - 0.081f * c[2]};
}

// Tells whether two colours are visibly apart: one component over its limit is enough. The 1 or 0
// is returned as a float because the caller adds the results up as binary digits of a table
// position.
float Differs(const TRgba& a, const TRgba& b) {
  auto p = Yuv(a), q = Yuv(b);
  return (std::fabs(p[0] - q[0]) > 48 / 255.0f || std::fabs(p[1] - q[1]) > 7 / 255.0f ||
          std::fabs(p[2] - q[2]) > 6 / 255.0f)
             ? 1.0f
             : 0.0f;
}

TEST_F(GLPrograms, Hq2xWeightsFromTheLookUpTable) {
  MakeTarget(8, 8);
  // Texels from a few very different colours, so every comparison is clear.
  const uint8_t palette[4][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {230, 20, 20, 255}, {20, 40, 220, 255}};
  std::mt19937 rng(13);
  std::vector<uint8_t> src(4 * 4 * 4);
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t* c = palette[rng() % 4];
    for (size_t k = 0; k < 4; ++k) src[i * 4 + k] = c[k];
  }
  std::vector<uint8_t> lut = RandomPixels(256, 64, 14);
  // Maps the bytes to 1..255. A texel of four zeros would make the weight sum 0 and the division
  // by it undefined.
  for (auto& b : lut) b = static_cast<uint8_t>(1 + b % 255);
  auto tex = MakeTexture(4, 4, src);
  auto lutTex = MakeTexture(256, 64, lut);
  auto s = LoadShader("hq2x.bin");
  SetStandardUniforms(*s);
  s->SetVec2("resolution", 4, 4);
  s->SetInt("tex", 0);
  s->SetInt("LUT", 1);
  tex->Bind(0);
  lutTex->Bind(1);
  CheckFull(
      *this, *s, 8, 8,
      [&](int x, int y) {
        float u = (x + 0.5f) / 8, v = (y + 0.5f) / 8;
        float fpx = u * 4 - std::floor(u * 4), fpy = v * 4 - std::floor(v * 4);
        // Points to the neighbour on the side of the texel where the pixel lies. Pixel 0 has
        // fraction 0.25 and looks left, pixel 1 has 0.75 and looks right.
        int qx = fpx > 0.5f ? 1 : -1, qy = fpy > 0.5f ? 1 : -1;
        int cx = static_cast<int>(std::floor(u * 4)), cy = static_cast<int>(std::floor(v * 4));
        auto T = [&](int dx, int dy) { return Texel(src, 4, 4, cx + dx, cy + dy); };
        TRgba p1 = T(0, 0), p2 = T(qx, qy), p3 = T(qx, 0), p4 = T(0, qy);
        TRgba e = p1;
        // One bit for each of the eight neighbours that differs from the centre, in reading order,
        // which gives a table column of 0..255.
        float ix = Differs(T(-1, -1), e) + 2 * Differs(T(0, -1), e) + 4 * Differs(T(1, -1), e) +
                   8 * Differs(T(-1, 0), e) + 16 * Differs(T(1, 0), e) + 32 * Differs(T(-1, 1), e) +
                   64 * Differs(T(0, 1), e) + 128 * Differs(T(1, 1), e);
        // The upper four bits compare the direct neighbours with each other around the centre, and
        // the lower two name the quarter of the texel. With only the second comparison true, the
        // lower right quarter reads row 4 * 2 + 3 = 11; the largest row is 63.
        float iy = 4 * (Differs(T(-1, 0), T(0, -1)) + 2 * Differs(T(0, -1), T(1, 0)) + 4 * Differs(T(0, 1), T(-1, 0)) +
                        8 * Differs(T(1, 0), T(0, 1))) +
                   std::floor(2 * fpx) + 2 * std::floor(2 * fpy);
        TRgba w = Texel(lut, 256, 64, static_cast<int>(ix), static_cast<int>(iy));
        float sum = w[0] + w[1] + w[2] + w[3];
        // Normalised so that the blend keeps its brightness: where the four texels are equal, the
        // result is that same colour.
        w = Scale(w, 1 / sum);
        return Add(Add(Scale(p1, w[0]), Scale(p2, w[1])), Add(Scale(p3, w[2]), Scale(p4, w[3])));
      },
      "hq2x", 3.5f / 255);
  device->UnbindTexture(1);
}

TEST_F(GLPrograms, BicubicSharpenedByTheAverage) {
  MakeTarget(8, 8);
  auto src = RandomPixels(4, 4, 15, true);
  // Five kernel entries; the fractions 0.25 and 0.75 pick entries 1 and 3.
  std::vector<uint8_t> kernel = {10, 200, 30, 15, 20, 150, 60, 25, 5, 90, 140, 20, 30, 40, 170, 15, 0, 10, 20, 225};
  auto tex = MakeTexture(4, 4, src);
  auto ktex = MakeTexture(5, 1, kernel);
  auto s = LoadShader("bicubic.bin");
  SetStandardUniforms(*s);
  const TRgba color{1, 0.9f, 1, 1};
  s->SetVec4("color", color.data());
  s->SetVec2("resolution", 4, 4);
  s->SetInt("texel", 0);
  s->SetInt("kernelTex", 1);
  tex->Bind(0);
  ktex->Bind(1);
  CheckFull(
      *this, *s, 8, 8,
      [&](int x, int y) {
        float u = (x + 0.5f) / 8, v = (y + 0.5f) / 8;
        float fx = u * 4 - std::floor(u * 4), fy = v * 4 - std::floor(v * 4);
        int tx = static_cast<int>(std::floor(u * 4)), ty = static_cast<int>(std::floor(v * 4));
        // A fraction of 0.25 gives 0.25 * 5 = 1.25 and so entry 1; 0.75 gives 3.75 and so entry 3.
        // Both lie well inside their entries.
        TRgba wx = Sample(kernel, 5, 1, fx, 0), wy = Sample(kernel, 5, 1, fy, 0);
        TRgba e{0, 0, 0, 0}, avg{0, 0, 0, 0};
        // The 4 x 4 block reaches one texel before the current one and two after it. The channels
        // of wx and wy are the weights of taps -1 to 2, hence the + 1 in the index.
        for (int j = -1; j <= 2; ++j) {
          TRgba row{0, 0, 0, 0};
          for (int i = -1; i <= 2; ++i) {
            TRgba t = Texel(src, 4, 4, tx + i, ty + j);
            row = Add(row, Scale(t, wx[static_cast<size_t>(i + 1)]));
            avg = Add(avg, t);
          }
          e = Add(e, Scale(row, wy[static_cast<size_t>(j + 1)]));
        }
        avg = Scale(avg, 1.0f / 16);
        // Moves the result away from the block's mean: 0.5 over a mean of 0.4 becomes 0.56. Alpha
        // is 1 everywhere, so it does not change.
        TRgba r = Add(e, Scale(Sub(e, avg), 0.6f));
        // Clamped before the tint, which matters for green: 1.14 becomes 1 and then 0.9, while
        // tinting first would give 1.026 and end at 1.
        for (auto& c : r) c = std::clamp(c, 0.0f, 1.0f);
        return Mul(r, color);
      },
      "bicubic", 3.5f / 255);
  device->UnbindTexture(1);
}

}  // namespace

}  // namespace gl_programs_test
