// The built-in screen effect programs ("sht_" packs) draw a picture into
// small targets and the pixels read back are compared with their formulas
// on the CPU, in floats as the shaders compute them.
#include <algorithm>
#include <cmath>
#include <random>

#include "render/gl/support/cpu_image.h"
#include "render/gl/support/gl_fixture.h"
#include "render/shader_pack.h"

namespace gl_screen_programs_test {

namespace {

// Two and a half steps of an 8-bit channel, about 0.0098. Tests whose formulas magnify rounding
// pass a wider tolerance of their own, up to 5/255.
constexpr float kTol = 2.5f / 255.0f;

// Based on floor, not truncation, so a negative input still lands in 0..1: Fract(-0.25) is 0.75.
// The hue code and the wrapped texture lookups below rely on this.
float Fract(float x) { return x - std::floor(x); }

// The large factor blows up tiny differences in the sine: an error of 1e-7 becomes about 0.004 in
// the result. Tests built on this function therefore need either slack or a check that leaves the
// random value open.
float Rand(float x, float y) { return Fract(std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f); }
float Rand(float c) { return Rand(c, 1); }

// t is not clamped, so a value above 1 extrapolates. The bright scratches in Tv1OldFilm and the
// 1.2 bar in Tv2ScanBarsAndGrain depend on that.
float Mixf(float a, float b, float t) { return a + (b - a) * t; }

// There is no guard for a zero vector. The light test stays clear of it because its lights lie
// above the z = 0 plane and the spot's target differs from its position.
std::array<float, 3> Normalized(float x, float y, float z) {
  float l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// A test normally calls Effect for a program with the common uniforms, sets its own uniforms on
// it, then calls Run to draw and read back, and Check to compare with a CPU formula. Effect leaves
// the projection to Run, which makes the target first.
class GLScreenPrograms : public GLDeviceTest {
 public:
  // Loads a pack and sets what every screen effect shares but the
  // projection; the picture to process is on unit 0.
  std::unique_ptr<TShader> Effect(const char* pack, int w, int h, float time) {
    auto s = LoadShader(pack);
    s->SetVec2("resolution", static_cast<float>(w), static_cast<float>(h));
    s->SetFloat("time", time);
    s->SetVec2("mouse", 0, 0);
    // A default for single-pass effects; the multi-pass tests overwrite it with their own pass
    // number before drawing.
    s->SetInt("renderpass", 0);
    s->SetInt("composite", 0);
    return s;
  }
  // A fresh w x h target, the picture on unit 0 and further inputs on units
  // 1, 2, ... (bound after the target, whose making binds a texture), one
  // full quad.
  std::vector<TRgba> Run(TShader& s, int w, int h, TTexture& picture, std::vector<TTexture*> inputs = {}) {
    MakeTarget(w, h);
    s.SetMat4("mvp_mat", Projection());
    // Input i goes to unit i + 1, so the order of the vector must match the sampler uniforms the
    // test sets: the transition passes tex2 then the ramp for units 1 and 2.
    for (size_t i = 0; i < inputs.size(); ++i) inputs[i]->Bind(static_cast<int32_t>(i + 1));
    picture.Bind(0);
    DrawQuad(s, 0, 0, static_cast<float>(w), static_cast<float>(h));
    return ReadTarget(w, h);
  }
  // The filter has to match the CPU lookup used in the comparison: keep nearest where the formula
  // reads Nearest or Texel, and pass false where it reads Linear.
  std::unique_ptr<TTexture> Upload(const TCpuImage& image, bool nearest = true) {
    return MakeTexture(image.width, image.height, image.rgba, nearest);
  }
  // Compares every pixel with want(u, v) at the pixel's texture coordinate.
  template <typename Want>
  void Check(const std::vector<TRgba>& got, int w, int h, Want want, const char* what, float tol = kTol) {
    // Coordinates are taken at pixel centres: for w = 8, x = 0 gives u = 0.0625. want is called
    // once per pixel, so lambdas may also count how many pixels take a branch.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ExpectNear(Pixel(got, w, x, y), want((x + 0.5f) / w, (y + 0.5f) / h), tol, what, x, y);
  }
};

TEST_F(GLScreenPrograms, EveryScreenPackCompilesAndLinks) {
  int count = 0;
  for (int i = 0; i < BuiltInShaderCount; ++i) {
    std::string name = BuiltInShaders[i].name;
    // With a start position of 0, rfind can match at index 0 alone, which makes this a prefix
    // test.
    if (name.rfind("sht_", 0) != 0) continue;
    ++count;
    auto s = LoadShader(name.c_str());
    EXPECT_TRUE(s->IsValid()) << name;
  }
  // The exact number keeps the loop from passing with packs missing or none found. Adding or
  // removing a pack with this prefix means changing it.
  EXPECT_EQ(count, 23);
}

// ---- multi-pass programs

// Passes 1..3 with down 2: the first and middle passes draw the lower left
// quarter; passes after the first read the reduced image, from the top half
// of the target unless upsideDown is 1.
struct TPassCase {
  int pass;
  // A float because it is handed to the shader through SetFloat, although the cases use 0 and 1.
  float upsideDown;
};

TEST_F(GLScreenPrograms, GlowAndBlurPasses) {
  const TCpuImage image = RandomImage(8, 8, 31);
  auto tex = Upload(image, false);
  const float exposure = 1.5f, wx = 0.15f, wy = 0.35f;
  for (const char* pack : {"sht_glow.bin", "sht_blur.bin"}) {
    bool glow = std::string(pack) == "sht_glow.bin";
    // Pass 1 appears once because the expected picture depends on upsideDown from pass 2 on.
    for (const TPassCase& c : {TPassCase{1, 1}, TPassCase{2, 1}, TPassCase{2, 0}, TPassCase{3, 1}, TPassCase{3, 0}}) {
      auto s = Effect(pack, 8, 8, 0);
      s->SetInt("firstpass", 1);
      s->SetInt("lastpass", 3);
      s->SetFloat("down", 2);
      s->SetFloat("upsideDown", c.upsideDown);
      s->SetInt("renderpass", c.pass);
      s->SetFloat("exposure", exposure);
      s->SetVec2("weights", wx, wy);
      auto got = Run(*s, 8, 8, *tex);
      std::string what = std::string(pack) + " pass " + std::to_string(c.pass) + " upsideDown " +
                         std::to_string(static_cast<int>(c.upsideDown));
      bool last = c.pass == 3;
      // With down 2 the earlier passes fill 8 / 2 = 4 pixels each way, while the last pass fills
      // the target again.
      int covered = last ? 8 : 4;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // Pixels outside the covered part keep this value, so the comparison also catches a pass
          // that draws beyond its quarter.
          TRgba want{0, 0, 0, 0};
          if (x < covered && y < covered) {
            // u and v run over the covered area, not the target. In pass 2 pixel x = 3 has u = 3.5
            // / 4 = 0.875, halved to 0.4375 because the reduced image occupies half the width; v
            // is halved too and moved up by 0.5 unless upsideDown is 1.
            float u = (x + 0.5f) / covered, v = (y + 0.5f) / covered;
            if (c.pass > 1) {
              u /= 2;
              v /= 2;
              if (c.upsideDown != 1) v += 0.5f;
            }
            TRgba centre = image.Linear(u, v);
            if (last) {
              // The exposure scales the picture, then alpha is set to 1 so that it does not carry
              // the scaled value.
              want = Scale(centre, exposure);
              want[3] = 1;
            } else if (glow && c.pass == 1) {
              // Glow's first pass is a plain copy, whereas blur already blurs in its first pass.
              // That is why the offset below counts glow one step further.
              want = centre;
            } else {
              // The distance of the diagonal taps shrinks from pass to pass. Blur uses 5/8 = 0.625
              // in pass 1 and 4/8 = 0.5 in pass 2; glow uses 3/8 = 0.375 in pass 2.
              float b = (1.0f / 8) * (5 - (c.pass - 1 + (glow ? 1 : 0)));
              TRgba d = Add(Add(image.Linear(u - b, v - b), image.Linear(u + b, v - b)),
                            Add(image.Linear(u - b, v + b), image.Linear(u + b, v + b)));
              // Four taps at 0.15 and the centre at 0.35 add up to 0.95, so the blur cannot
              // saturate and hide a wrong weight.
              want = Add(Scale(d, wx), Scale(centre, wy));
            }
          }
          ExpectNear(Pixel(got, 8, x, y), want, kTol, what.c_str(), x, y);
        }
    }
  }
}

TEST_F(GLScreenPrograms, GlowRadialKeepsTheBrightAndBlursAwayFromAPoint) {
  const TCpuImage image = RandomImage(16, 16, 32);
  auto tex = Upload(image, false);
  // Pass 1 extracts the bright parts, passes 2 and 3 blur along rays, and pass 4 applies the
  // exposure. Each pass is run on the original picture, not on the output of the one before.
  for (int pass : {1, 2, 3, 4}) {
    auto s = Effect("sht_glowradial.bin", 16, 16, 0);
    s->SetInt("firstpass", 1);
    s->SetInt("lastpass", 4);
    s->SetFloat("down", 2);
    s->SetFloat("upsideDown", 0);
    s->SetInt("renderpass", pass);
    s->SetFloat("exposure", 0.8f);
    auto got = Run(*s, 16, 16, *tex);
    std::string what = "sht_glowradial pass " + std::to_string(pass);
    // No reduction: the quad covers the target and reads the picture as it is.
    Check(
        got, 16, 16,
        [&](float u, float v) -> TRgba {
          TRgba c = image.Linear(u, v);
          if (pass == 1) {
            // Values up to 0.5 vanish and the rest is stretched: 0.6 becomes 0.8, and from 0.625
            // on the result reaches 1 or more. The loop covers alpha as well.
            for (auto& k : c) k = 8 * std::max(0.0f, k - 0.5f);
            return c;
          }
          if (pass == 4) return {c[0] * 0.8f, c[1] * 0.8f, c[2] * 0.8f, 1};
          // The rays lead to the point (0.9, 0.7). No pixel centre of a 16 x 16 target falls on
          // it, so l is never 0 in the divisions below.
          float dx = u - 0.9f, dy = v - 0.7f, l = std::hypot(dx, dy);
          // Pass 3 takes the short step and pass 2 the long one.
          float o = pass - 1 == 2 ? 0.01f : 0.05f;
          TRgba sum{0, 0, 0, 0};
          // Twenty taps start at the pixel itself and move towards the point, o / 2 apart. The
          // last lies 19 * 0.025 = 0.475 away in pass 2 and 0.095 in pass 3. The factor 0.05 below
          // is 1/20, which makes the sum a mean.
          for (int i = 0; i < 20; ++i) sum = Add(sum, image.Linear(u - dx / l * i * o / 2, v - dy / l * i * o / 2));
          return Scale(sum, 0.05f);
        },
        what.c_str());
  }
}

// ---- colour

std::array<float, 3> RgbToHsv(float r, float g, float b) {
  // For greys d is 0 and the hue stays 0, which avoids dividing by zero; the saturation is then 0,
  // so the hue has no effect when converted back.
  float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b)), d = hi - lo, h = 0;
  if (d > 0) {
    if (hi == r)
      h = (g - b) / d;
    else if (hi == g)
      h = 2 + (b - r) / d;
    else
      h = 4 + (r - g) / d;
    // The red branch is negative when blue exceeds green. For (1, 0, 0.5) it gives -0.5, and -0.5
    // / 6 wraps to about 0.917.
    h = Fract(h / 6);
  }
  // The test on hi keeps black from dividing by zero and gives it saturation 0.
  return {h, hi > 0 ? d / hi : 0, hi};
}

// The inverse of RgbToHsv. The hue is split into six sectors; in each, one channel holds v, one
// holds p, and the third moves between them as q or t. For h = 0.5, s = 1, v = 1 the sector is 3
// and f is 0, giving (0, 1, 1).
std::array<float, 3> HsvToRgb(float h, float s, float v) {
  h = Fract(h) * 6;
  float sector = std::floor(h), f = h - sector;
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (static_cast<int>(sector)) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

TEST_F(GLScreenPrograms, ColorGradesInHueSaturationAndValue) {
  const TCpuImage image = RandomImage(8, 8, 33);
  auto tex = Upload(image);
  // coeff holds the hue shift, the saturation factor, the contrast about 0.5 and the brightness
  // offset. weights holds the share of the second colour and that colour's hue.
  const float coeff[4] = {0.3f, 0.8f, 1.2f, 0.05f}, weights[2] = {0.4f, 0.7f};
  for (float noise : {0.0f, 1.0f}) {
    auto s = Effect("sht_color.bin", 8, 8, 0);
    s->SetVec4("shader_coeff", coeff);
    s->SetVec2("weights", weights);
    s->SetFloat("noise", noise);
    s->SetFloat("noiseFactor", 0.2f);
    s->SetFloat("iTime", 0.25f);
    auto got = Run(*s, 8, 8, *tex);
    Check(
        got, 8, 8,
        [&](float u, float v) -> TRgba {
          TRgba c = image.Nearest(u, v);
          auto hsv = RgbToHsv(c[0], c[1], c[2]);
          // The shifted hue wraps before it is limited: 0.8 + 0.3 becomes 0.1, while 0.695 + 0.3 =
          // 0.995 is held at 0.99.
          float h = std::clamp(std::fmod(hsv[0] + coeff[0], 1.0f), 0.0f, 0.99f);
          float sat = hsv[1] * coeff[1];
          // Contrast turns about mid-grey before the offset is added: 0.9 gives 0.4 * 1.2 + 0.5 +
          // 0.05 = 1.03, clamped to 1.
          float val = std::clamp((hsv[2] - 0.5f) * coeff[2] + 0.5f + coeff[3], 0.0f, 1.0f);
          // The second colour keeps the pixel's saturation and value but takes the fixed hue 0.7;
          // it contributes 40 percent of the mix.
          auto first = HsvToRgb(h, sat, val), second = HsvToRgb(weights[1], sat, val);
          TRgba out{Mixf(first[0], second[0], weights[0]), Mixf(first[1], second[1], weights[0]),
                    Mixf(first[2], second[2], weights[0]), c[3]};
          // The grain is one random value for all four channels, so alpha rises too. Time moves
          // the seed sideways by 2 * iTime, here 0.5.
          if (noise == 1) out = Add(out, Scale({1, 1, 1, 1}, 0.2f * Rand(u + 2 * 0.25f, v)));
          return out;
        },
        noise == 1 ? "sht_color with noise" : "sht_color", 3.5f / 255);
  }
}

TEST_F(GLScreenPrograms, TransitionWipesAlongTheGreyLevels) {
  const TCpuImage image = RandomImage(8, 8, 34, true), second = RandomImage(8, 8, 35, true);
  // A grey ramp, read upside down: texel (x, 7 - y) serves pixel (x, y).
  TCpuImage ramp{8, 8, std::vector<uint8_t>(256)};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The greys climb evenly from 0 to 63/64, about 0.984, so a progress of 1.01 lies above them
      // all.
      float g = (x + 8 * y) / 64.0f;
      ramp.Set(x, y, {g, g, g, 1});
    }
  auto tex = Upload(image), tex2 = Upload(second), rampTex = Upload(ramp);
  const float size = 0.25f;
  struct {
    const char* what;
    float progress;
  } cases[] = {{"above every grey: tex2", 1.01f}, {"at -progress_size: the image", -size}, {"midway", 0.45f}};
  for (const auto& c : cases) {
    auto s = Effect("sht_transition.bin", 8, 8, 0);
    s->SetFloat("progress", c.progress);
    s->SetFloat("progress_size", size);
    s->SetInt("tex2", 1);
    s->SetInt("transition_tex", 2);
    auto got = Run(*s, 8, 8, *tex, {tex2.get(), rampTex.get()});
    int mixed = 0;
    Check(
        got, 8, 8,
        [&](float u, float v) {
          float grey = ramp.Nearest(u, 1 - v)[0];
          // r is the share of tex2. Midway, with progress 0.45 and size 0.25, a grey of 0.5 gives
          // 0.05 / 0.25 = 0.2 and so r = 0.8; greys up to 0.45 give 1, and those from 0.7 on give
          // 0.
          float r = 1 - std::clamp((grey - c.progress) / size, 0.0f, 1.0f);
          // Counts pixels inside the soft edge. Midway that edge spans greys 0.45 to 0.7, which is
          // about 16 of the 64 ramp steps, so the demand for more than 8 below shows that the
          // blend itself was tested.
          mixed += r > 0 && r < 1;
          TRgba out = Add(Scale(second.Nearest(u, v), r), Scale(image.Nearest(u, v), 1 - r));
          out[3] = 1;
          return out;
        },
        c.what);
    if (c.progress == 0.45f) {
      EXPECT_GT(mixed, 8);
    }
  }
  // Run leaves the further inputs bound, so their units are released before the textures go out of
  // scope.
  device->UnbindTexture(1);
  device->UnbindTexture(2);
}

// ---- ripples

float Waves(float cx, float cy, float time, float speed, float sx, float sy, float intensity, float frequency) {
  float sum = 0;
  for (int i = 0; i < 8; ++i) {
    // The angle step is 2 pi / 7, so the eighth wave comes back to the direction of the first,
    // which thereby counts twice.
    float theta = 0.897598f * i, ct = std::cos(theta), st = std::sin(theta);
    float x = cx + (ct * time * speed + time * sx), y = cy - (st * time * speed - time * sy);
    sum += intensity * std::cos((x * ct - y * st) * frequency);
  }
  return std::cos(sum);
}

TEST_F(GLScreenPrograms, Ripple1RefractsAndLightsThroughWaves) {
  const TCpuImage image = RandomImage(64, 64, 36);
  auto tex = Upload(image, false);
  const float speed = 0.3f, sx = 0.1f, sy = 0.2f, intensity = 0.9f, frequency = 7;
  // Slopes taken as differences to a point 16/60 further along each axis. As Waves stays within
  // -1..1, each is at most 0.5 * 2 / 60, about 0.0167, so 0.012 is passed only on steep parts.
  auto Diffs = [&](float u, float v, float time) {
    float here = Waves(u, v, time, speed, sx, sy, intensity, frequency);
    float dx = 0.5f * (here - Waves(u + 16 / 60.0f, v, time, speed, sx, sy, intensity, frequency)) / 60;
    float dy = 0.5f * (here - Waves(u, v + 16 / 60.0f, time, speed, sx, sy, intensity, frequency)) / 60;
    return std::array<float, 2>{dx, dy};
  };
  // A time at which some pixels take the power branch (both differences
  // clearly above 0.012).
  float time = -1;
  // Searches the same 16 x 16 pixel centres that are drawn later. The margin of 0.0125 over the
  // shader's 0.012 keeps rounding from switching the branch at the pixel found, and time stays -1
  // if no such pixel exists.
  for (float t = 0; t < 40 && time < 0; t += 0.37f)
    for (int p = 0; p < 256 && time < 0; ++p) {
      auto d = Diffs((p % 16 + 0.5f) / 16, (p / 16 + 0.5f) / 16, t);
      if (d[0] > 0.0125f && d[1] > 0.0125f) time = t;
    }
  // Stops the test if the search failed; otherwise it would draw at time -1 without knowing that
  // the power branch is covered.
  ASSERT_GE(time, 0);
  auto s = Effect("sht_ripple1.bin", 16, 16, time);
  s->SetFloat("speed", speed);
  s->SetFloat("speed_x", sx);
  s->SetFloat("speed_y", sy);
  s->SetFloat("intensity", intensity);
  s->SetFloat("frequency", frequency);
  auto got = Run(*s, 16, 16, *tex);
  Check(
      got, 16, 16,
      [&](float u, float v) {
        auto d = Diffs(u, v, time);
        float a = 1 + d[0] * d[1] * 700;
        // At 0.0125 in both directions a is 1 + 0.00015625 * 700, about 1.109, and the exponent is
        // 0.0005 * 0.0005 * 200000 = 0.05, which pulls a back to about 1.005. Right at the
        // threshold the exponent is 0, so the light jumps there; this is why the side of the
        // branch matters.
        if (d[0] > 0.012f && d[1] > 0.012f) a = std::pow(a, (d[0] - 0.012f) * (d[1] - 0.012f) * 200000);
        // The refracted lookup wraps at the picture's edges through Fract, and the light factor
        // scales alpha together with the colours.
        return Scale(image.Linear(Fract(u + 2 * d[0]), Fract(v + 2 * d[1])), a);
      },
      "sht_ripple1", 3.5f / 255);
}

TEST_F(GLScreenPrograms, RipplesFromTheCentre) {
  const TCpuImage image = RandomImage(64, 64, 37);
  auto tex = Upload(image, false);
  struct {
    const char* pack;
    float scale;
  } packs[] = {{"sht_ripple2.bin", 0.9f * 0.05f}, {"sht_ripple4.bin", 0.01f}};
  // An uneven shape is needed to see the aspect correction: on a square target the factor w / h
  // would be 1 and its absence would go unnoticed.
  const int w = 16, h = 8;  // wider than high
  const float time = 0.7f;
  for (const auto& p : packs) {
    auto s = Effect(p.pack, w, h, time);
    auto got = Run(*s, w, h, *tex);
    Check(
        got, w, h,
        [&](float u, float v) {
          // The vector points to the centre, with its horizontal part stretched by w / h so that
          // the rings are round in pixels. Both sizes are even, so no pixel centre hits the middle
          // and l is not 0.
          float dw = (0.5f - u) * w / h, dh = 0.5f - v, l = std::hypot(dw, dh);
          float slope = std::cos(10 * l - 10 * time);
          return image.Linear(u + dw / l * slope * p.scale, v + dh / l * slope * p.scale);
        },
        p.pack);
    // The centre itself has no direction: it reads the picture in place.
    MakeTarget(1, 1);
    s->SetMat4("mvp_mat", Projection());
    tex->Bind(0);
    // The last four arguments hold the texture coordinate at (0.5, 0.5) over the whole quad, a
    // point the 16 x 8 grid never samples. There l is 0, and the formula used above would divide
    // zero by zero.
    DrawQuad(*s, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectNear(Pixel(ReadTarget(1, 1), 1, 0, 0), image.Linear(0.5f, 0.5f), kTol, "centre", 0, 0);
  }
}

TEST_F(GLScreenPrograms, Ripple3WaversRowByRow) {
  // The shift is at most 0.014 of the width. On 256 texels that is about 3.6 texels, enough for a
  // wrong shift to change the colour read.
  const TCpuImage image = RandomImage(256, 16, 38);
  auto tex = Upload(image, false);
  const float time = 1.9f;
  auto s = Effect("sht_ripple3.bin", 16, 16, time);
  auto got = Run(*s, 16, 16, *tex);
  Check(
      got, 16, 16,
      [&](float u, float v) {
        u += std::sin((v + 0.07f * time) * 45) * 0.009f + std::sin((v + 0.1f * time) * 35) * 0.005f;
        return image.Linear(u, v);
      },
      "sht_ripple3");
}

// ---- television and film

TEST_F(GLScreenPrograms, Tv1OldFilm) {
  const TCpuImage image = RandomImage(64, 64, 39);
  auto tex = Upload(image, false);
  // A frame with scratches and blotches.
  float t = 0;
  while (std::floor(8 * Rand(t + 7)) < 2 || std::floor(std::max(8 * Rand(t + 18) - 2, 0.0f)) < 2) ++t;
  // The loop above stops at the first whole t that yields at least two scratches and two blotches.
  // Half a frame is added so that time * 15 gives t + 0.5, well away from both neighbouring
  // frames.
  const float time = (t + 0.5f) / 15;
  const int w = 16, h = 16;
  auto s = Effect("sht_tv1.bin", w, h, time);
  auto got = Run(*s, w, h, *tex);
  // The sines of large seeds agree between CPU and GPU only to a few units
  // of the last place, which rand's factor magnifies.
  Check(
      got, w, h,
      [&](float u, float v) -> TRgba {
        // The picture shakes by up to 0.002 in each direction, the same for the whole frame
        // because the seeds hold only t.
        TRgba c = image.Linear(u + 0.002f * Rand(t), v + 0.002f * Rand(t + 23));
        float grey = (c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f) * 0.7f;
        // 1 in the middle and falling to 0 at the edges; in the corner pixel, with u = v = 1/32,
        // it is about 0.015. It is used twice: as a flickering term that is added, and raised to
        // 0.4 as a factor on the sum.
        float vignette = 16 * u * (1 - u) * v * (1 - v);
        float m = vignette * Mixf(0.7f, 1, Rand(t + 0.5f));
        m += 1 + 0.4f * Rand(t + 8);
        m *= std::pow(vignette, 0.4f);
        float scratches = std::floor(8 * Rand(t + 7));
        for (int k = 0; k < scratches; ++k) {
          // Each scratch takes four consecutive seeds, so steps of 17 keep the scratches apart.
          // The first blotch further down starts from the same seed as the first scratch, t + 6.
          float sd = t + 6 + 17 * k;
          // The scratch is the line where a * u + b * v + cc is 0. b stays below 0.01, so it
          // mostly runs nearly upright.
          float b = 0.01f * Rand(sd), a = Rand(sd + 1), cc = Rand(sd + 2) - 0.5f, mu = Rand(sd + 3);
          // The eighth root makes the effect narrow: on the line q is 0, but at a value of 0.01 it
          // is already about 0.56.
          float q = std::pow(std::fabs(a * u + b * v + cc), 0.125f);
          // A dark scratch halves the brightness on the line itself. The other kind passes 2 - q,
          // beyond 1, and so raises it to as much as 1.5 times.
          m *= mu > 0.2f ? Mixf(0.5f, 1, q) : Mixf(0.5f, 1, 2 - q);
        }
        // The offset makes blotches rarer than scratches: a random 0.6 gives floor(2.8) = 2,
        // anything below 0.375 gives none, and 5 is the most.
        float blotches = std::floor(std::max(8 * Rand(t + 18) - 2, 0.0f));
        for (int k = 0; k < blotches; ++k) {
          float seed = t + 6 + 19 * k;
          float cx = Rand(seed), cy = Rand(seed + 1), sigma = 0.01f * Rand(seed + 2);
          float px = (cx - u) * w / h, py = cy - v;
          // The squared radius varies by up to 10 percent with the angle around the blotch, which
          // makes the outline uneven.
          float ss = sigma * sigma * (0.1f * std::sin(6.2831f * std::atan2(py, px) * cx) + 1);
          float r2 = px * px + py * py;
          // Inside the outline a constant is used, which also keeps a negative base out of the
          // power. Outside, the sixteenth root rises fast: 0.01 beyond the edge already gives
          // about 0.75.
          float wv = r2 < ss ? 0.2f : std::pow(r2 - ss, 0.0625f);
          m *= Mixf(0.3f + 0.2f * (1 - sigma / 0.02f), 1, wv);
        }
        // The grain is off balance on purpose of the formula: the random value less 0.2, times
        // 0.15, changes the brightness by -3 to +12 percent.
        float g = grey * m * (1 + (Rand(u + 0.01f * t, v + 0.01f * t) - 0.2f) * 0.15f);
        return {g, g, g, 1};
      },
      "sht_tv1", 5.0f / 255);
}

TEST_F(GLScreenPrograms, Tv2ScanBarsAndGrain) {
  const TCpuImage image = RandomImage(16, 8, 40);
  auto tex = Upload(image);
  for (float time : {1.0f, 2.3f}) {
    auto s = Effect("sht_tv2.bin", 16, 8, time);
    auto got = Run(*s, 16, 8, *tex);
    Check(
        got, 16, 8,
        [&](float u, float v) -> TRgba {
          TRgba c = image.Nearest(u, v);
          float wave = std::sin(6 * v + 5.6f * time);
          // Falls below 1 only where wave is under -0.25; there the grain is darkened by up to
          // 0.1875 * 0.75.
          float blurBar = std::clamp(wave + 1.25f, 0.0f, 1.0f);
          // Takes just three values: 0 for wave below -0.95, 1 up to 0.05, and 1.2 above. With 1.2
          // the mix below extrapolates, adding 0.012 to k instead of leaving it.
          float bar = std::clamp(std::floor(wave + 1.95f), 0.0f, 1.2f);
          // The grain has 500 columns and 250 rows whatever the target size, so on 16 x 8 pixels
          // each pixel falls into a cell of its own.
          float cx = std::floor(250 * u * 2), cy = std::floor(250 * v);
          float n = std::clamp(Rand(cx * time / 1000, cy * time / 1000) + 0.25f, 0.0f, 1.0f);
          float k = Mixf(n - 0.1875f, n, blurBar);
          k = Mixf(k - 0.06f, k, bar);
          // Darkening towards the edges: 1 in the middle, about 0.35 at a distance of 0.5.
          float dark = 1 - std::pow(std::hypot(u - 0.5f, v - 0.5f), 2.1f) * 2.8f;
          // Blue is lifted by 0.042 before the darkening, so the tint fades towards the corners as
          // well.
          return {c[0] * k * dark, c[1] * k * dark, (c[2] * k + 0.042f) * dark, c[3]};
        },
        "sht_tv2", 3.5f / 255);
  }
}

TEST_F(GLScreenPrograms, Tv3SeparatesRedAndGreen) {
  // Wide and bilinear, so that offsets of a thousandth move the lookup by a
  // texel. Red rises in steps of 60 over five texels and then drops.
  TCpuImage image = RandomImage(1024, 4, 41);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 1024; ++x)
      image.rgba[static_cast<size_t>((y * 1024 + x) * 4)] = static_cast<uint8_t>(x % 5 * 60);
  auto tex = Upload(image, false);
  const float time = 0.8f;
  const int w = 16, h = 4;
  auto s = Effect("sht_tv3.bin", w, h, time);
  auto got = Run(*s, w, h, *tex);
  // Unlike Rand, this reduces the argument modulo 3.14 before the sine. As 3.14 is not exactly pi,
  // leaving the reduction out would change the result.
  auto rand = [](float x, float y) {
    float d = x * 12.9898f + y * 78.233f;
    return Fract(std::sin(d - 3.14f * std::floor(d / 3.14f)) * 43758.5453f);
  };
  // Red's offset is 0.001 rand + 0.0009 sin(rand) with rand of a sine of a
  // sum near 70 modulo 3.14: the last bit of that sum, which CPU and GPU
  // may round apart, decides it. Red is checked against the offset's range
  // 0 .. 0.001 + 0.0009 sin 1 where the picture rises over that range.
  const float reach = 0.001f + 0.0009f * std::sin(1.0f);
  // redChecked counts the pixels whose red can be bounded, redMoved those where a shift really
  // shows.
  int redChecked = 0, redMoved = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      TRgba p = Pixel(got, w, x, y);
      float green = image.Linear(u + rand(0.004f * time, 0.002f * v) * 0.004f + std::sin(9 * time) * 0.0009f, v)[1];
      // Red is compared with itself here, which leaves it to the range check below. Green, blue
      // and the alpha of 0 are compared as usual.
      ExpectNear(p, {p[0], green, image.Linear(u, v)[2], 0}, kTol, "sht_tv3", x, y);
      // The left texels of the bilinear pairs at both ends of the offset range. The reach is about
      // 1.8 texels, so pixel x = 0 covers 31 to 33.
      int first = static_cast<int>(std::floor(u * 1024 - 0.5f)),
          last = static_cast<int>(std::floor((u + reach) * 1024 - 0.5f));
      bool rising = true;
      // Between a texel with k % 5 == 4 and the next, red drops from 240 to 0, and the values at
      // the ends would no longer bound those between. Pixel x = 2 starts at texel 159 and is
      // skipped for this.
      for (int k = first; k <= last; ++k) rising = rising && k % 5 != 4;
      if (!rising) continue;
      ++redChecked;
      float lo = image.Linear(u, v)[0], hi = image.Linear(u + reach, v)[0];
      EXPECT_GE(p[0], lo - kTol) << x << " " << y;
      EXPECT_LE(p[0], hi + kTol) << x << " " << y;
      // One texel step is 60/255, about 0.235, so 0.05 stands for a shift of roughly a fifth of a
      // texel.
      redMoved += p[0] > lo + 0.05f;
    }
  // Seven of the sixteen columns avoid the drop, 28 pixels over four rows. The second condition is
  // needed because a red that never moves would still lie within lo and hi.
  EXPECT_GE(redChecked, 20);
  EXPECT_GE(redMoved * 2, redChecked);
}

// The simplex noise of "sht_tv4.bin", step by step.
float Hash(float x, float y) {
  auto mod = [](float a, float b) { return a - b * std::floor(a / b); };
  float mx = mod(x, 251), my = mod(y, 251);
  float h = mod((23 * mx + 7) * mx + my, 251);
  return mod((23 * h + 7) * h, 251);
}

// One lattice corner's share: the dot product of the offset with a unit gradient, whose angle is
// one of 251 picked by Hash, times a falloff to the fourth power.
float Corner(float cx, float cy, float dx, float dy) {
  float t = 0.5f - (dx * dx + dy * dy);
  // Beyond a squared distance of 0.5 the corner has no influence. The return is necessary, since
  // the even power would turn a negative t into a positive weight.
  if (t <= 0) return 0;
  float a = Hash(cx, cy) * (6.2831853f / 251);
  t *= t;
  return t * t * (std::cos(a) * dx + std::sin(a) * dy);
}

// Two-dimensional simplex noise: F2 skews the point to find its square cell, and G2 maps the
// cell's origin back, so that x0 and y0 are offsets in the original plane. The three corners of
// the triangle around the point are then summed.
float Snoise(float x, float y) {
  const float F2 = 0.366025404f, G2 = 0.211324865f;
  float s = (x + y) * F2;
  float ix = std::floor(x + s), iy = std::floor(y + s);
  float t = (ix + iy) * G2;
  float x0 = x - ix + t, y0 = y - iy + t;
  // Picks the triangle within the cell: with x0 > y0 the middle corner is (1, 0), otherwise (0,
  // 1), ties included.
  float i1 = x0 > y0 ? 1.0f : 0.0f, j1 = 1 - i1;
  float x1 = x0 - i1 + G2, y1 = y0 - j1 + G2;
  float x2 = x0 - 1 + 2 * G2, y2 = y0 - 1 + 2 * G2;
  return 99 * (Corner(ix, iy, x0, y0) + Corner(ix + i1, iy + j1, x1, y1) + Corner(ix + 1, iy + 1, x2, y2));
}

TEST_F(GLScreenPrograms, Tv4JittersRowsBySimplexNoise) {
  const TCpuImage image = RandomImage(1024, 8, 42);
  auto tex = Upload(image, false);
  // One time with the big jump (noise above 0.8) and one without, both
  // clearly off the threshold.
  std::vector<float> times;
  bool jump = false, calm = false;
  // The noise argument is the one the jump condition below uses. Values between 0.79 and 0.81 are
  // passed over, so rounding cannot put CPU and GPU on different sides of 0.8.
  for (float t = 0.05f; t < 2000 && !(jump && calm); t += 0.0731f) {
    float n = Snoise(1.3f * t, 5);
    if (n > 0.81f && !jump) {
      times.push_back(t);
      jump = true;
    } else if (n < 0.79f && !calm) {
      times.push_back(t);
      calm = true;
    }
  }
  // Guards against a search that found just one of the two kinds of time.
  ASSERT_EQ(times.size(), 2u);
  for (float time : times) {
    auto s = Effect("sht_tv4.bin", 16, 8, time);
    auto got = Run(*s, 16, 8, *tex);
    Check(
        got, 16, 8,
        [&](float u, float v) -> TRgba {
          // The offset depends on v and the time but not on u, so a row moves as a whole. The jump
          // adds 0.05 to all rows alike.
          float offset = Snoise(15 * time, 80 * v) * 0.003f + Snoise(time, 25 * v) * 0.004f +
                         (Snoise(1.3f * time, 5) > 0.8f ? 0.05f : 0);
          float x = u + offset, lines = std::sin(800 * v) * 0.04f;
          // Red is read 0.01 to the left and blue 0.01 to the right of green, about ten texels in
          // this picture, and the same scan line term is taken from all three.
          return {image.Linear(x - 0.01f, v)[0] - lines, image.Linear(x, v)[1] - lines,
                  image.Linear(x + 0.01f, v)[2] - lines, 1};
        },
        "sht_tv4");
  }
}

// ---- light and lenses

TEST_F(GLScreenPrograms, HighlightAddsAMovingSheen) {
  const TCpuImage image = RandomImage(16, 16, 43);
  auto tex = Upload(image);
  const float t = 2.0f;
  auto s = Effect("sht_highlight.bin", 16, 16, t);
  s->SetFloat("strength", 0.5f);
  auto got = Run(*s, 16, 16, *tex);
  int lit = 0;
  Check(
      got, 16, 16,
      [&](float u, float v) {
        float b = (-0.2f * std::sin(5 * v + 30 * u + 3.1f * t) - 0.1f * std::sin(7 * v + 37 * u + 3.1f * t) -
                   0.1f * std::cos(2 * u + 2.1f * t) - 0.3f * std::sin(-5 * u + 2 * t)) *
                  std::fabs(0.5f * std::cos(0.3f * t) + std::sin(0.7f * t)) * 0.5f;
        // Negative sums are cut off, so the sheen brightens or leaves the picture alone but never
        // darkens it.
        b = std::clamp(b, 0.0f, 1.0f);
        lit += b > 0.02f;
        TRgba c = image.Nearest(u, v);
        return TRgba{c[0] + b, c[1] + b, c[2] + b, c[3]};
      },
      "sht_highlight");
  // Together with the upper limit, 256 being the whole target, this makes sure the chosen time
  // shows both lit and unlit pixels.
  EXPECT_GT(lit, 10);
  EXPECT_LT(lit, 256);
}

TEST_F(GLScreenPrograms, ChromaSplitsRedAndBlue) {
  const TCpuImage image = RandomImage(256, 16, 44);
  auto tex = Upload(image, false);
  const float t = 0.3f;
  auto s = Effect("sht_chroma.bin", 16, 16, t);
  auto got = Run(*s, 16, 16, *tex);
  Check(
      got, 16, 16,
      [&](float u, float v) -> TRgba {
        float d = std::hypot(u - 0.5f, v - 0.5f);
        // The product lies between 0 and 1.5, and cubing it turns it into short bursts. At t = 0.3
        // it is about 0.5, so the shift half a width from the middle is about 0.003, or 0.8 texels
        // of the 256.
        float pulse = (1 + std::sin(6 * t)) * 0.5f * (1 + 0.5f * std::sin(16 * t));
        // The shift grows with the distance d, so the colours coincide in the middle and part
        // towards the corners.
        float sh = pulse * pulse * pulse * 0.05f * d;
        float lines = std::sin(800 * v) * 0.04f, dark = 1 - 0.5f * d;
        return {(image.Linear(u + sh, v)[0] - lines) * dark, (image.Linear(u, v)[1] - lines) * dark,
                (image.Linear(u - sh, v)[2] - lines) * dark, 1};
      },
      "sht_chroma");
}

// Positions are in pixels, with z as the height above the picture. falloff holds the constant,
// linear and quadratic terms. Type 0 is the spot; targetpos, exponent and cutoff matter to that
// type alone.
struct TLight2D {
  int type;
  float position[3], targetpos[3], falloff[3], ambient[3], diffuse[3];
  float diffusefactor, exponent, cutoff;
};

TEST_F(GLScreenPrograms, LightShinesSpotAndPointLights) {
  const TCpuImage image = RandomImage(16, 16, 45);
  auto tex = Upload(image);
  const TLight2D lights[3] = {
      {0, {3, 4, 6}, {13, 12, 0}, {1, 0.05f, 0.002f}, {0.05f, 0.02f, 0.01f}, {1, 0.8f, 0.6f}, 1.5f, 4, 0.8f},
      {1, {12, 3, 5}, {0, 0, 0}, {0.8f, 0.02f, 0.004f}, {0.02f, 0.04f, 0.06f}, {0.5f, 0.7f, 1}, 1.2f, 1, 0},
      // Beyond lights_count: must not shine.
      {1, {8, 8, 2}, {0, 0, 0}, {0.1f, 0, 0}, {1, 1, 1}, {1, 1, 1}, 1, 1, 0},
  };
  auto s = Effect("sht_light.bin", 16, 16, 0);
  // The count is a float uniform, and it is one less than the number of lights uploaded below.
  s->SetFloat("lights_count", 2);
  for (int i = 0; i < 3; ++i) {
    // Builds names such as "lights[1].position". The returned string lives until the end of each
    // call's statement, so taking c_str() from it there is valid.
    auto name = [&](const char* field) { return "lights[" + std::to_string(i) + "]." + field; };
    const TLight2D& l = lights[i];
    s->SetInt(name("type").c_str(), l.type);
    s->SetVec3(name("position").c_str(), l.position);
    s->SetVec3(name("targetpos").c_str(), l.targetpos);
    s->SetVec3(name("lightfalloff").c_str(), l.falloff);
    s->SetVec3(name("ambient").c_str(), l.ambient);
    s->SetVec3(name("diffuse").c_str(), l.diffuse);
    s->SetFloat(name("diffusefactor").c_str(), l.diffusefactor);
    s->SetFloat(name("exponent").c_str(), l.exponent);
    s->SetFloat(name("cutoff").c_str(), l.cutoff);
  }
  auto got = Run(*s, 16, 16, *tex);
  int inCone = 0, outOfCone = 0;
  Check(
      got, 16, 16,
      [&](float u, float v) -> TRgba {
        TRgba c = image.Nearest(u, v);
        float out[3] = {0, 0, 0};
        for (int i = 0; i < 2; ++i) {
          const TLight2D& l = lights[i];
          float L[3] = {l.position[0] - u * 16, l.position[1] - v * 16, l.position[2]};
          auto nl = Normalized(L[0], L[1], L[2]);
          // The picture faces along z, so the cosine to its normal is just the z part of the
          // normalized vector.
          float ndotl = std::max(nl[2], 0.0f), dist = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
          // At a distance of 10 the first light gives 1 + 0.5 + 0.2 = 1.7, so it is divided by
          // 1.7.
          float f = l.falloff[0] + l.falloff[1] * dist + l.falloff[2] * dist * dist;
          float attenuation = 1 / f;
          if (l.type == 0) {
            auto dir = Normalized(l.targetpos[0] - l.position[0], l.targetpos[1] - l.position[1],
                                  l.targetpos[2] - l.position[2]);
            // nl points from the pixel to the light and dir from the light to its target, hence
            // the minus: sp is 1 on the axis. The cutoff is a cosine too, 0.8 being about 37
            // degrees.
            float sp = -(dir[0] * nl[0] + dir[1] * nl[1] + dir[2] * nl[2]);
            // Outside the cone the light is skipped completely, including its ambient part.
            if (!(ndotl > 0 && sp > l.cutoff)) {
              ++outOfCone;
              continue;
            }
            ++inCone;
            attenuation = std::pow(sp, l.exponent) / f;
          }
          // The diffuse part is multiplied by the picture's colour, while the ambient part is
          // added independently of it. Both are attenuated.
          for (int k = 0; k < 3; ++k)
            out[k] += attenuation * (c[k] * l.diffuse[k] * ndotl * l.diffusefactor + l.ambient[k]);
        }
        return {out[0], out[1], out[2], 1};
      },
      "sht_light");
  // Demands pixels on both sides of the cone's edge, so that neither branch passes untested.
  EXPECT_GT(inCone, 10);
  EXPECT_GT(outOfCone, 10);
}

TEST_F(GLScreenPrograms, Warp1SwirlsByStrength) {
  const TCpuImage image = RandomImage(64, 64, 46);
  auto tex = Upload(image, false);
  const float time = 1.7f, strength = 0.6f;
  const int w = 16, h = 8;
  auto s = Effect("sht_warp1.bin", w, h, time);
  s->SetFloat("strength", strength);
  auto got = Run(*s, w, h, *tex);
  int checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float u = (x + 0.5f) / w, v = (y + 0.5f) / h, t = time / 2;
      // The rotation-like matrix is written out by its used entries, all driven by half the time.
      float m0 = std::cos(std::sin(t)), m1 = std::sin(t / 4), m3 = -std::sin(t / 4), m4 = std::cos(std::cos(t));
      float m6 = 0.2f * std::cos(t / 2), m7 = 0.2f * std::sin(t);
      float wx = (m0 * u + m3 * v + m6) * w / h, wy = m1 * u + m4 * v + m7;
      // The order matters: the right side reads wx before the change, and the line for wy then
      // uses the new wx together with the old wy.
      wx -= std::sin(t) + std::cos(2 * t + 2 * std::cos(wx) * std::sin(2 * t)) / 2;
      wy += std::cos(t + wy / 2) + std::sin(wy * std::cos(t)) + std::sin(std::cos(t / 2) * std::hypot(wx, wy));
      // Where the wrap into 0..1 could fall either way, the pixel is not checked.
      if (std::fabs(wx - std::round(wx)) < 2e-3f || std::fabs(wy - std::round(wy)) < 2e-3f) continue;
      ++checked;
      // A strength of 0 would read the picture in place and 1 the fully swirled position. At 0.6 a
      // wrap that falls the other way moves the lookup by 0.6, which no tolerance could absorb.
      TRgba want = image.Linear(Mixf(u, Fract(wx), strength), Mixf(v, Fract(wy), strength));
      ExpectNear(Pixel(got, w, x, y), want, kTol, "sht_warp1", x, y);
    }
  // Of the 128 pixels more than 100 must have been compared, so the skipping cannot empty the
  // test.
  EXPECT_GT(checked, 100);
}

TEST_F(GLScreenPrograms, Warp2SwaysByStrength) {
  const TCpuImage image = RandomImage(64, 64, 47);
  auto tex = Upload(image, false);
  const float t = 0.9f, strength = 0.8f;
  auto s = Effect("sht_warp2.bin", 16, 16, t);
  s->SetFloat("strength", strength);
  auto got = Run(*s, 16, 16, *tex);
  Check(
      got, 16, 16,
      [&](float u, float v) {
        float y = 0.7f * 0.038f * std::sin(4 * (v + t)) + 0.3f * 0.01f * std::sin(8 * (v + t)) +
                  0.05f * 0.05f * std::sin(40 * (v + t));
        float x = 0.5f * 0.1f * std::sin(5 * (v + t)) + 0.2f * 0.05f * std::sin(10 * (u + t)) +
                  0.2f * 0.02f * std::sin(30 * (u + t));
        // The sway named y moves u and the one named x moves v. The factor 0.79 and the offset
        // 0.11 zoom in enough that the swayed positions stay between about 0.03 and 0.93, so the
        // picture's edges play no part.
        return image.Linear(Mixf(u, 0.79f * (u + y + 0.11f), strength), Mixf(v, 0.79f * (v + x + 0.11f), strength));
      },
      "sht_warp2");
}

// ---- tiles and palettes

TEST_F(GLScreenPrograms, PearlsShowCornerColoursInDiscs) {
  // Three by two cells of 7 x 7 pixels. The picture has the target's size, so a cell's corner in
  // pixels is also the texel to read.
  const int w = 21, h = 14;
  const TCpuImage image = RandomImage(w, h, 48);
  auto tex = Upload(image);
  auto s = Effect("sht_pearls.bin", w, h, 0);
  auto got = Run(*s, w, h, *tex);
  const TRgba grey{0.25f, 0.25f, 0.25f, 0.25f};
  Check(
      got, w, h,
      [&](float u, float v) {
        float px = u * w, py = v * h;
        float cx = std::floor(px / 7) * 7, cy = std::floor(py / 7) * 7;
        // The disc's radius is 2.625, that is 0.375 of a cell. A corner pixel lies 3 * sqrt(2),
        // about 4.24, from the cell's centre and so stays grey.
        return std::hypot(px - cx - 3.5f, py - cy - 3.5f) < 2.625f
                   ? image.Texel(static_cast<int>(cx), static_cast<int>(cy))
                   : grey;
      },
      "sht_pearls");
  for (int cy = 0; cy < h; cy += 7)
    for (int cx = 0; cx < w; cx += 7)
      for (int corner = 0; corner < 4; ++corner) {
        // The two bits of corner choose the left or right and the lower or upper end of the cell.
        // This check does not rely on the disc formula above.
        int x = cx + (corner & 1) * 6, y = cy + (corner >> 1) * 6;
        ExpectNear(Pixel(got, w, x, y), grey, kTol, "pearls corner", x, y);
      }
}

TEST_F(GLScreenPrograms, LutMixesTwoTilesByTheFractionOfBlue) {
  // Inside each 64 x 64 tile red grows across and green down; each tile has
  // its own blue, shuffled, so that the tile read shows.
  std::vector<int> tileBlue(64);
  // 37 is odd, so multiplying by it modulo 64 reaches each tile value once: tile 1 gets 37 * 4 =
  // 148.
  for (int i = 0; i < 64; ++i) tileBlue[static_cast<size_t>(i)] = (i * 37) % 64 * 4;
  TCpuImage lut{512, 512, std::vector<uint8_t>(512 * 512 * 4)};
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      size_t i = static_cast<size_t>((y * 512 + x) * 4);
      lut.rgba[i] = static_cast<uint8_t>((x % 64) * 4);
      lut.rgba[i + 1] = static_cast<uint8_t>((y % 64) * 4);
      lut.rgba[i + 2] = static_cast<uint8_t>(tileBlue[static_cast<size_t>((y / 64) * 8 + x / 64)]);
      lut.rgba[i + 3] = 255;
    }
  const TCpuImage image = RandomImage(8, 8, 49);
  auto tex = Upload(image), lutTex = Upload(lut, false);
  auto s = Effect("sht_lut.bin", 8, 8, 0);
  s->SetInt("LUT", 1);
  auto got = Run(*s, 8, 8, *tex, {lutTex.get()});
  Check(
      got, 8, 8,
      [&](float u, float v) {
        TRgba c = image.Nearest(u, v);
        // Blue picks between 64 tiles: 0.5 gives 31.5, half of tile 31 and half of tile 32. On a
        // whole number floor and ceil name the same tile.
        float b = 63 * c[2];
        auto tile = [&](float index) {
          float row = std::floor(index / 8), column = index - 8 * row;
          // 0.000977 is half a texel of 512 and 0.123047 is 63/512. Red and green thus run from
          // the centre of a tile's first texel to that of its last, and the bilinear filter does
          // not mix in the neighbouring tile.
          return lut.Linear(column * 0.125f + 0.000977f + 0.123047f * c[0],
                            row * 0.125f + 0.000977f + 0.123047f * c[1]);
        };
        return Mix(tile(std::floor(b)), tile(std::ceil(b)), Fract(b));
      },
      "sht_lut");
  device->UnbindTexture(1);
}

// Each row is a grey threshold and a glyph of 5 x 5 bits. The first threshold exceeded wins, so
// the rows must stay in falling order. The masks are stored as floats, which hold whole numbers
// above 2^24 exactly only if they are even, as 23385164 is.
const float kAsciiMasks[][2] = {{0.8f, 11512810}, {0.7f, 13199452}, {0.6f, 15252014}, {0.5f, 23385164},
                                {0.4f, 15255086}, {0.3f, 332772},   {0.2f, 65600}};

TEST_F(GLScreenPrograms, AsciiDrawsGlyphsByGrey) {
  // Sixteen cells of 8 x 8 whose corner texels run through the greys; the
  // other texels are noise the program must not read.
  const int n = 32;
  TCpuImage image = RandomImage(n, n, 50);
  for (int cell = 0; cell < 16; ++cell) {
    // The channels g, g / 2 and 1.5 g average to g until the last is capped. The brightest cell,
    // with g = 0.95, still averages about 0.81 and so reaches the top threshold.
    float g = 0.05f + cell * 0.06f;
    image.Set((cell % 4) * 8, (cell / 4) * 8, {g, g * 0.5f, std::min(1.0f, g * 1.5f), 1});
  }
  auto tex = Upload(image);
  auto s = Effect("sht_ascii.bin", n, n, 0);
  auto got = Run(*s, n, n, *tex);
  std::vector<int> litInCell(16, 0);
  Check(
      got, n, n,
      [&](float u, float v) -> TRgba {
        float px = u * n, py = v * n;
        int cx = static_cast<int>(std::floor(px / 8)), cy = static_cast<int>(std::floor(py / 8));
        TRgba c = image.Texel(cx * 8, cy * 8);
        float grey = (c[0] + c[1] + c[2]) / 3;
        float mask = 65536;
        for (const auto& m : kAsciiMasks)
          if (grey > m[0]) {
            mask = m[1];
            break;
          }
        // The glyph covers columns 1 to 5 of the 8 pixel cell: px = 2.5 gives (0.625 - 1) * 4 +
        // 2.5 = 1. The factor -4 below turns the rows around, so py = 3.5 gives row 3.
        float gx = std::floor((std::fmod(px / 4, 2.0f) - 1) * 4 + 2.5f);
        float gy = std::floor((std::fmod(py / 4, 2.0f) - 1) * -4 + 2.5f);
        // The range tests come first and short-circuit, so the shift count is always 0 to 24 and a
        // negative one is never evaluated.
        bool on = gx >= 0 && gx <= 4 && gy >= 0 && gy <= 4 &&
                  (static_cast<uint32_t>(mask) >> static_cast<int>(gx + 5 * gy)) & 1;
        litInCell[static_cast<size_t>(cy * 4 + cx)] += on;
        return on ? TRgba{c[0], c[1], c[2], 1} : TRgba{0, 0, 0, 1};
      },
      "sht_ascii");
  // The darkest cells (grey at most 0.2) light one pixel, at glyph column 1, row 3.
  for (int cell = 0; cell < 3; ++cell) {
    EXPECT_EQ(litInCell[static_cast<size_t>(cell)], 1) << cell;
    int x = cell * 8 + 2, y = 3;  // p = (x mod 8 - 1, 6 - y mod 8)
    EXPECT_GT(Pixel(got, n, x, y)[0], 0.0f) << cell;
  }
  EXPECT_GT(litInCell[15], 5);
}

const uint8_t kPalette[16][3] = {{20, 12, 28},    {68, 36, 52},    {48, 52, 109},   {78, 74, 78},
                                 {133, 76, 48},   {52, 101, 36},   {208, 70, 72},   {117, 113, 97},
                                 {89, 125, 206},  {210, 125, 44},  {133, 149, 161}, {109, 170, 44},
                                 {210, 170, 153}, {109, 194, 202}, {218, 212, 94},  {222, 238, 214}};

// A distance in which each channel loses a quarter of the colour's smallest channel and is then
// cubed, so strong channels dominate: 0.8 beside a minimum of 0.2 becomes 0.75 cubed, about 0.42.
float PaletteError(const TRgba& a, const uint8_t* p) {
  auto weigh = [](float r, float g, float b, int k) {
    float lo = std::min(r, std::min(g, b)) * 0.25f, c = k == 0 ? r : k == 1 ? g : b;
    float d = std::max(0.0f, c - lo);
    return d * d * d;
  };
  float e = 0;
  for (int k = 0; k < 3; ++k) {
    float d = weigh(a[0], a[1], a[2], k) - weigh(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, k);
    e += d * d;
  }
  return e;
}

TEST_F(GLScreenPrograms, FourbitMapsCellsToThePalette) {
  const int n = 16;
  // First every palette colour in its own cell, then random colours.
  TCpuImage exact = RandomImage(n, n, 51);
  for (int cell = 0; cell < 16; ++cell)
    exact.Set((cell % 4) * 4, (cell / 4) * 4,
              {kPalette[cell][0] / 255.0f, kPalette[cell][1] / 255.0f, kPalette[cell][2] / 255.0f, 1});
  const TCpuImage noisy = RandomImage(n, n, 52);
  for (const TCpuImage* image : {static_cast<const TCpuImage*>(&exact), &noisy}) {
    auto tex = Upload(*image);
    auto s = Effect("sht_fourbit.bin", n, n, 1.5f);
    auto got = Run(*s, n, n, *tex);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int cx = x / 4, cy = y / 4;
        TRgba c = image->Texel(cx * 4, cy * 4);
        int best = 0, second = 0;
        float e0 = 1e30f, e1 = 1e30f;
        // Keeps the two nearest entries in one sweep. A new best pushes the old one into second
        // place, and on equal errors the earlier entry stays.
        for (int i = 0; i < 16; ++i) {
          float e = PaletteError(c, kPalette[i]);
          if (e < e0) {
            second = best;
            e1 = e0;
            best = i;
            e0 = e;
          } else if (e < e1) {
            second = i;
            e1 = e;
          }
        }
        auto colour = [&](int i) {
          return TRgba{kPalette[i][0] / 255.0f, kPalette[i][1] / 255.0f, kPalette[i][2] / 255.0f, 1};
        };
        TRgba p = Pixel(got, n, x, y);
        // A palette colour has an error of 0 to itself, so it must come back unchanged in odd
        // cells as well as even ones.
        if (image == &exact) {
          ExpectNear(p, colour(cy * 4 + cx), kTol, "fourbit exact", x, y);
        } else if ((cx + cy) % 2 == 0) {
          // Even cells never take the second colour.
          ExpectNear(p, colour(best), kTol, "fourbit even cell", x, y);
        } else {
          // The dither hashes sines of large arguments: either colour may win.
          auto near = [&](int i) {
            // Compares the three colour channels and leaves alpha out.
            for (size_t k = 0; k < 3; ++k)
              if (std::fabs(p[k] - colour(i)[k]) > kTol) return false;
            return true;
          };
          EXPECT_TRUE(near(best) || near(second)) << x << " " << y;
        }
      }
  }
}

TEST_F(GLScreenPrograms, EdgeglowAddsTheSobelGradient) {
  const TCpuImage image = RandomImage(8, 8, 53);
  auto tex = Upload(image);
  // At this time the kernel spreads exactly two pixels.
  const float time = 3.14159265f / 10;
  auto s = Effect("sht_edgeglow.bin", 8, 8, time);
  auto got = Run(*s, 8, 8, *tex);
  Check(
      got, 8, 8,
      [&](float u, float v) {
        int x = static_cast<int>(u * 8), y = static_cast<int>(v * 8);
        auto L = [&](int dx, int dy) {
          // Offsets of two texels lead from -2 to 9 on this 8 x 8 picture, so near the border the
          // result also depends on Texel treating outside coordinates as the texture's wrapping
          // does.
          TRgba c = image.Texel(x + 2 * dx, y + 2 * dy);
          return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
        };
        // Right column minus left and, below, upper row minus lower, with the middle weighted
        // double. Even areas give 0.
        float gx = (L(1, -1) + 2 * L(1, 0) + L(1, 1)) - (L(-1, -1) + 2 * L(-1, 0) + L(-1, 1));
        float gy = (L(-1, 1) + 2 * L(0, 1) + L(1, 1)) - (L(-1, -1) + 2 * L(0, -1) + L(1, -1));
        // The squared gradient is used without a root. At this time sin is about 0.309, so blue
        // receives about 0.65 of what green does, and red is left as it was.
        float g = gx * gx + gy * gy, g2 = g * (std::sin(time) / 2 + 0.5f);
        return Add(image.Texel(x, y), {0, g, g2, 1});
      },
      "sht_edgeglow");
}

}  // namespace

}  // namespace gl_screen_programs_test
