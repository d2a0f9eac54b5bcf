/*
 * Checks the curves that drive effects: ranges between a minimum and a maximum curve, packed
 * colours, 2D points, a fast arctangent and a baked form of the colour curve. Curves are read from
 * flat lists that alternate time and value, then evaluated or written as text. The round trip
 * tests turn that text into numbers again with a small parser and compare the keys. The baked
 * colour curve has no expected values of its own; it must equal the curve it was baked from at
 * each sampled time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "effects/curves/effect_curves.h"

namespace {

// The number -10000 ends the minimum keys and starts the maximum keys. Without it an even list
// such as {0, 1, 0, 3} is split in the middle, while an odd one goes to the minimum entirely and
// its last time, lacking a value, makes no key.
TEST(RangeCurve, ReadRows) {
  struct {
    const char* what;
    std::vector<float> list;
    size_t min_keys, max_keys;
  } rows[] = {
      {"marker", {0, 1, -10000, 0, 3}, 1, 1},
      {"halves", {0, 1, 0, 3}, 1, 1},
      {"empty max", {0, 1, -10000}, 1, 0},
      {"only the marker", {-10000}, 0, 0},
      {"odd without a marker: all min", {0, 1, 2}, 1, 0},
      {"empty", {}, 0, 0},
  };
  for (const auto& r : rows) {
    RangeCurve c;
    c.Read(r.list);
    EXPECT_EQ(c.min.KeyCount(), r.min_keys) << r.what;
    EXPECT_EQ(c.max.KeyCount(), r.max_keys) << r.what;
  }
  RangeCurve marker, halves;
  marker.Read({0, 1, -10000, 0, 3});
  halves.Read({0, 1, 0, 3});
  // Both curves have a single key, so the time 0.3 has no effect. The second argument blends from
  // minimum to maximum: 1 + (3 - 1) * 0.5 = 2.
  EXPECT_FLOAT_EQ(marker.Evaluate(0.3f, 0.5f), 2);
  EXPECT_FLOAT_EQ(halves.Evaluate(0.3f, 0.5f), 2);
  EXPECT_FLOAT_EQ(halves.Evaluate(0.3f, 0), 1);
  EXPECT_FLOAT_EQ(halves.Evaluate(0.3f, 1), 3);
}

// Writing puts the marker in even if the list was read by halves, so {0, 0.25, 1, 0.5} comes out
// with -10000 between its two keys. An empty maximum leaves the comma after the marker as the last
// character before the brace.
TEST(RangeCurve, WriteRows) {
  struct {
    std::vector<float> list;
    const char* text;
  } rows[] = {
      {{0, 1, -10000}, "{0.000000,1.000000,-10000,}"},
      {{0, 1, -10000, 0, 3}, "{0.000000,1.000000,-10000,0.000000,3.000000}"},
      {{}, "{-10000,}"},
      {{0, 0.25f, 1, 0.5f}, "{0.000000,0.250000,-10000,1.000000,0.500000}"},
  };
  for (const auto& r : rows) {
    RangeCurve c;
    c.Read(r.list);
    std::string text;
    c.Write(text);
    EXPECT_EQ(text, r.text);
  }
}

// The numbers of a written text, read back as Lua's table constructor would.
std::vector<float> Numbers(const std::string& text) {
  std::vector<float> out;
  // Skips the opening brace, so the text must not be empty.
  const char* p = text.c_str() + 1;
  while (*p != '}' && *p != 0) {
    char* end = nullptr;
    // strtod also accepts hexadecimal, so the 0xff form of written colours is read by the same
    // loop.
    out.push_back(static_cast<float>(std::strtod(p, &end)));
    // Nothing consumed means no number stands here; without the break the loop would not advance.
    if (end == p) break;
    // Stepping over the comma brings a trailing one, as in "{-10000,}", straight to the closing
    // brace, which ends the loop.
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

TEST(RangeCurve, TextsReadBackToTheSameKeys) {
  const float inf = std::numeric_limits<float>::infinity();
  // Infinite values have to survive the text too. The finite ones are exact in six decimals, so
  // the keys can be compared for equality.
  const std::vector<std::vector<float>> lists = {
      {0, 1, -10000, 0, 3}, {0, 1, -10000}, {}, {0, 0.25f, 1, 0.5f}, {0, inf, 1, 2, -10000, 0.5f, -inf}, {0, 1, 2}};
  for (const auto& list : lists) {
    RangeCurve c;
    c.Read(list);
    std::string text;
    c.Write(text);
    RangeCurve back;
    back.Read(Numbers(text));
    // The counts are asserted first because the loops below index both curves by the count of the
    // original.
    ASSERT_EQ(back.min.KeyCount(), c.min.KeyCount()) << text;
    ASSERT_EQ(back.max.KeyCount(), c.max.KeyCount()) << text;
    for (size_t i = 0; i < c.min.KeyCount(); ++i) {
      EXPECT_EQ(back.min.times[i], c.min.times[i]) << text;
      EXPECT_EQ(back.min.values[i], c.min.values[i]) << text;
    }
    for (size_t i = 0; i < c.max.KeyCount(); ++i) {
      EXPECT_EQ(back.max.times[i], c.max.times[i]) << text;
      EXPECT_EQ(back.max.values[i], c.max.values[i]) << text;
    }
  }
}

TEST(ColorCurve, TextsReadBackToTheSameKeys) {
  ColorCurve c;
  // The colours fit in 24 bits, so a float holds them exactly. The final 2 is a time without a
  // colour and is dropped, which leaves four keys.
  c.Read({0, 0, 0.25f, static_cast<float>(0xFF), 0.5f, static_cast<float>(0x123400), 1, 16777215.0f, 2});
  std::string text;
  c.Write(text);
  ColorCurve back;
  back.Read(Numbers(text));
  EXPECT_EQ(back.times, (std::vector<float>{0, 0.25f, 0.5f, 1}));
  EXPECT_EQ(back.colors, c.colors);
}

TEST(ColorCurve, EvaluateReadWrite) {
  ColorCurve c;
  c.Read({0, static_cast<float>(0x0000FF), 1, static_cast<float>(0xFF0000)});
  // Halfway, the low byte falls from 255 to 127.5 and the third byte rises to 127.5; both are cut
  // to 127, or 0x7F.
  EXPECT_EQ(c.Evaluate(0.5f), 0x7F007Fu);
  // The two ends differ: before the first key the colour is extrapolated, after the last key it is
  // held.
  EXPECT_EQ(c.Evaluate(-1), LerpColor(-1, 0x0000FF, 0xFF0000));
  EXPECT_EQ(c.Evaluate(5), 0xFF0000u);
  std::string text;
  c.Write(text);
  // Times are written with six decimals, colours as hexadecimal without leading zeros.
  EXPECT_EQ(text, "{0.000000,0xff,1.000000,0xff0000}");
  ColorCurve empty;
  EXPECT_EQ(empty.Evaluate(0), 0u);
  text.clear();
  empty.Write(text);
  EXPECT_EQ(text, "{}");
  // Colour numbers saturate: negatives and NaN 0, past 32 bits all ones.
  ColorCurve edges;
  edges.Read({0, -5, 1, std::nanf(""), 2, 1e20f, 3, 255.9f, 4});
  // 255.9 is truncated, not rounded, and the lone 4 at the end of the list adds no key.
  EXPECT_EQ(edges.colors, (std::vector<uint32_t>{0, 0, 0xFFFFFFFFu, 255}));
  EXPECT_EQ(edges.KeyCount(), 4u);
}

TEST(LerpColor, ChannelsAndTopByte) {
  // Each channel is blended on its own: 0x10, 0x20 and 0x30 are halved to 0x08, 0x10 and 0x18.
  EXPECT_EQ(LerpColor(0.5f, 0x000000, 0x102030), 0x081018u);
  // The top byte takes no part and comes out 0.
  EXPECT_EQ(LerpColor(0.5f, 0xFF000000, 0xFF0000FF), 0x7Fu);
  // Extrapolated channels keep their low 8 bits.
  EXPECT_EQ(LerpColor(2, 0x00, 0xFF), 0xFEu);
  EXPECT_EQ(LerpColor(-1, 0x10, 0x30), 0xF0u);  // -16
  // Far beyond the byte range, around the wrap at 65536 and beyond the
  // int64 range: every channel as the remainder by 65536 gives it.
  const auto reference = [](float t, uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const float pa = float((a >> shift) & 0xFF), pb = float((b >> shift) & 0xFF);
      const float c = std::trunc(pa + (pb - pa) * t);
      // 65536 is a multiple of 256, so the remainder has the same low byte as the full value and
      // always fits the integer conversion. Infinite and NaN channels count as 0.
      out |= (uint32_t(int64_t(std::isfinite(c) ? std::fmod(c, 65536.0f) : 0)) & 0xFF) << shift;
    }
    return out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // For a channel going from 0 to 255, 257 * 255 = 65535. The factors close to 257 therefore land
  // just below and just above 65536, and the negative ones do the same on the other side.
  for (float t : {256.9f, 257.0f, 257.0039f, 257.00392f, 257.004f, 258.0f, -256.9f, -257.0f, -257.0039f, -257.004f,
                  -300.0f, 1e10f, -1e10f, 1e30f, -1e30f, inf, -inf, std::nanf("")}) {
    EXPECT_EQ(LerpColor(t, 0x00, 0xFF), reference(t, 0x00, 0xFF)) << t;
    EXPECT_EQ(LerpColor(t, 0x12FF03, 0xA000F0), reference(t, 0x12FF03, 0xA000F0)) << t;
  }
}

// No keys give 0, and a single key gives its point at whatever time, here 9. Between two keys the
// blend is linear: time 1 of 0 to 2 is halfway, so (10, -20) becomes (5, -10).
TEST(PointCurve, Rows) {
  EXPECT_FLOAT_EQ(PointCurveEvaluate({}, {}, 1).x, 0);
  const TVector2 one = PointCurveEvaluate({0}, {{3, 4}}, 9);
  EXPECT_FLOAT_EQ(one.x, 3);
  EXPECT_FLOAT_EQ(one.y, 4);
  const TVector2 mid = PointCurveEvaluate({0, 2}, {{0, 0}, {10, -20}}, 1);
  EXPECT_FLOAT_EQ(mid.x, 5);
  EXPECT_FLOAT_EQ(mid.y, -10);
  const TVector2 a = Lerp2D(0.25f, {0, 4}, {8, 0});
  EXPECT_FLOAT_EQ(a.x, 2);
  EXPECT_FLOAT_EQ(a.y, 3);
}

TEST(FastAtan2, Branches) {
  // The approximation's own value at ratio 1, about 0.7804 where the exact angle is 0.7854. The
  // rows below expect the approximation, which is why they can use a tight tolerance.
  const float a1 = 0.9723941f - 0.19194795f;  // a(1)
  struct {
    float y, x, expected;
  } rows[] = {
      {0, 1, 0},
      {1, 1, a1},
      {-1, 1, -a1},
      {0, -1, 3.1415927f},
      {-0.0f, -1, -3.1415927f},  // the sign bit of y counts
      {1, -1, 3.1415927f - a1},
      {1, 0, 7.8539819f},  // straight down: the steep branch's limit
      {-1, 0, -7.8539819f},
      {1, -0.0f, 7.8539819f},
      {0, 0, 0},
      {-0.0f, -0.0f, 0},
      {2, 1, 7.8539819f - 0.5f * (0.9723941f - 0.19194795f * 0.25f)},
      {-2, 1, -7.8539819f + 0.5f * (0.9723941f - 0.19194795f * 0.25f)},
  };
  for (const auto& r : rows) EXPECT_NEAR(FastAtan2(r.y, r.x), r.expected, 1e-6) << r.y << "," << r.x;
}

// Compares sine and cosine instead of angles, because the steep branch returns values near 7.854,
// which is pi / 2 plus a full turn. The error of about 0.005 at 45 degrees shifts the sine by
// roughly 0.0035, inside the tolerance.
TEST(FastAtan2, SineAndCosineFollowAtan2) {
  for (int degree = 0; degree < 360; ++degree) {
    const double angle = degree * std::numbers::pi / 180;
    const float y = static_cast<float>(std::sin(angle) * 3), x = static_cast<float>(std::cos(angle) * 3);
    const float a = FastAtan2(y, x);
    const double exact = std::atan2(y, x);
    EXPECT_NEAR(std::sin(a), std::sin(exact), 0.005) << degree;
    EXPECT_NEAR(std::cos(a), std::cos(exact), 0.005) << degree;
  }
}

TEST(BakedColorCurve, GivesEvaluatesColoursWhateverTheHintHolds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float white = float(0xFFFFFF), orange = float(0x3F7FFF), blue = float(0xFF0000);
  const std::vector<std::vector<float>> lists = {
      {},
      {0, orange},
      {0, white, 1, orange},
      {0, white, 0.3f, blue, 0.3f, 0, 0.6f, orange, 1, white},  // equal times
      {0, white, 0.7f, blue, 0.2f, orange, 1, 0},               // out of order
      {0, white, nan, blue, 1, orange},
      {-inf, white, 0.5f, blue, inf, orange},
      {0.4f, float(0xFF00FF000), 0.6f, float(0x123456)},  // a top byte that evaluates to 0
  };
  // A fixed seed repeats the same times on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  // Far outside the keys channels are extrapolated past the byte range and
  // around the wrap at 65536.
  std::uniform_real_distribution<float> anywhere(-300.0f, 300.0f);
  std::vector<float> times;
  // The times rise in small steps, then fall, then jump at random, so the hint is met when it is
  // right, slightly off and far off.
  for (float t = -0.2f; t < 1.3f; t += 1.0f / 90) times.push_back(t);
  for (float t = 1.3f; t > -0.2f; t -= 1.0f / 70) times.push_back(t);
  for (int i = 0; i < 300; ++i) times.push_back(anywhere(rng));
  for (float t : {256.9f, 257.0f, 257.0039f, 257.004f, -257.0039f, 1e10f, -1e30f, inf, -inf, nan, 0.0f, 1.0f})
    times.push_back(t);
  for (const auto& list : lists) {
    ColorCurve curve;
    curve.Read(list);
    TBakedColorCurve baked;
    baked.Bake(curve);
    EXPECT_EQ(baked.KeyCount(), curve.KeyCount());
    // One hint serves all times of a list, so whatever a call leaves in it is what the next call
    // starts from.
    uint8_t hint = 0;
    for (float t : times) {
      // The colours must match exactly. The message gives the index of the list, worked out from
      // its address, and the time.
      ASSERT_EQ(baked.Evaluate(t, hint), curve.Evaluate(t))
          << "keys " << curve.KeyCount() << " (" << (&list - lists.data()) << ") at t = " << t;
    }
  }
}

}  // namespace
