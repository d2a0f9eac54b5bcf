#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/values/float_curve.h"

namespace float_curve_test {

namespace {

FloatCurve Curve(const std::vector<float>& list) {
  FloatCurve c;
  c.Read(list);
  return c;
}

// The numbers of a "{a,b,...}" text, read as Lua would read them.
std::vector<float> Numbers(const std::string& text) {
  std::vector<float> out;
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  const char* p = text.c_str() + 1;
  while (*p != '}') {
    char* end = nullptr;
    out.push_back(static_cast<float>(std::strtod(p, &end)));
    EXPECT_NE(end, p) << text;
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

TEST(FloatCurve, EvaluateRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    std::vector<float> list;
    float t, expected;
  } rows[] = {
      {{}, 3, 0},
      {{0, 5}, -1, 5},
      {{0, 5}, 2, 5},
      {{0, 0, 1, 10}, -0.5f, -5},  // before the first key: along the first segment
      {{0, 0, 1, 10}, 0.5f, 5},
      {{0, 0, 1, 10}, 2, 10},
      {{0, 0, 1, 10}, nan, 10},
      {{0, 0, 1, 10, 3, 30}, 2, 20},
      {{1, 2, 1, 4}, 1, 2},  // equal times: the spacing counts as 1
      {{1, 2, 1, 4}, 0.5f, 1},
      {{1, 2, 1, 4}, 1.5f, 4},
      {{0, 1, 2}, 5, 1},  // an odd list: one key, the extra time unused
  };
  for (const auto& r : rows) EXPECT_FLOAT_EQ(Curve(r.list).Evaluate(r.t), r.expected) << r.list.size() << " @" << r.t;
}

TEST(FloatCurve, KeysAreCountedByTheShorterVector) {
  FloatCurve c;
  c.values = {1, 2, 3};
  c.times = {0, 1};
  EXPECT_EQ(c.KeyCount(), 2u);
  EXPECT_FLOAT_EQ(c.Evaluate(5), 2);
  std::string text;
  c.Write(text);
  EXPECT_EQ(text, "{0.000000,1.000000,1.000000,2.000000}");
}

TEST(FloatCurve, WriteRows) {
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    std::vector<float> list;
    const char* text;
  } rows[] = {
      {{}, "{}"},
      {{0, 0.5f}, "{0.000000,0.500000}"},
      {{0.25f, -2}, "{0.250000,-2.000000}"},
      {{1, inf, 2, -inf}, "{1.000000,1e999,2.000000,-1e999}"},
      {{std::nanf(""), 1}, "{0,1.000000}"},
      {{0, 1, 7}, "{0.000000,1.000000}"},
      {{1e-7f, 123456.7f}, "{0.000000,123456.703125}"},
  };
  for (const auto& r : rows) {
    std::string text = "x";
    Curve(r.list).Write(text);
    EXPECT_EQ(text, std::string("x") + r.text);
  }
}

TEST(FloatCurve, TextsReadBackToTheSameKeys) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> lists = {
      {}, {0, 5}, {0, 0.25f, 0.5f, -0.75f, 1, 100}, {0, inf, 1, -inf}, {0, 1, 2}, {-3, 1e6f, 1e-3f, 2}};
  for (const auto& list : lists) {
    const FloatCurve c = Curve(list);
    std::string text;
    c.Write(text);
    const std::vector<float> numbers = Numbers(text);
    ASSERT_EQ(numbers.size(), 2 * c.KeyCount()) << text;
    const FloatCurve back = Curve(numbers);
    for (size_t i = 0; i < c.KeyCount(); ++i) {
      EXPECT_NEAR(back.times[i], c.times[i], 1e-6 * std::max(1.0f, std::fabs(c.times[i]))) << text;
      if (std::isinf(c.values[i])) {
        EXPECT_EQ(back.values[i], c.values[i]) << text;
      } else {
        EXPECT_NEAR(back.values[i], c.values[i], 1e-6 * std::max(1.0f, std::fabs(c.values[i]))) << text;
      }
    }
  }
}

// The sound engine builds its curves from two vectors, not from a list.
TEST(FloatCurve, EvaluateFromTimeAndValueVectors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> times, values;
    float t, expected;
  };
  const Case cases[] = {
      {{}, {}, 0.5f, 0.0f},
      {{0}, {5}, -1.0f, 5.0f},
      {{0}, {5}, 2.0f, 5.0f},
      {{0, 1}, {0, 10}, -0.5f, -5.0f},  // extrapolated along the first segment
      {{0, 1}, {0, 10}, 0.5f, 5.0f},
      {{0, 1}, {0, 10}, 2.0f, 10.0f},
      {{0, 1}, {0, 10}, nan, 10.0f},
      {{0, 1, 3}, {0, 10, 30}, 2.0f, 20.0f},
      {{0, 1, 3}, {0, 10, 30}, 1.0f, 10.0f},  // t on a key takes the segment ending there
      {{0, 0, 1}, {0, 4, 6}, 0.0f, 0.0f},     // the first key that t reaches
      {{0, 0, 1}, {2, 4, 6}, 0.5f, 5.0f},
      {{1, 1}, {2, 4}, 1.5f, 4.0f},
      {{1, 1}, {2, 4}, 0.5f, 1.0f},     // a spacing of 0 counts as 1
      {{2, 1}, {0, 10}, 1.5f, 5.0f},    // unsorted keys stay as read
      {{0, 1, 2}, {1, 2}, 5.0f, 2.0f},  // one time more than values: counted by the values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    FloatCurve curve{c.values, c.times};
    EXPECT_FLOAT_EQ(curve.Evaluate(c.t), c.expected);
  }
}

// The times a particle's curves meet: a life fraction that grows by a frame
// at a time and overshoots its end, the same falling, jumps back and forth,
// the keys themselves, and the times that compare false (NaN) or beyond any
// key (the infinities).
std::vector<std::vector<float>> TimeSequences(const std::vector<float>& keys) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> rising, falling, jumping;
  for (float t = -0.1f; t < 1.2f; t += 1.0f / 120) rising.push_back(t);
  falling.assign(rising.rbegin(), rising.rend());
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> anywhere(-0.5f, 1.5f);
  for (int i = 0; i < 400; ++i) jumping.push_back(anywhere(rng));
  std::vector<float> special{0.0f, -0.0f, 1.0f, nan, 0.5f, inf, 0.25f, -inf, nan, 1e-40f, 1.0f, 2.0f};
  std::vector<float> onKeys;
  for (float k : keys) onKeys.insert(onKeys.end(), {std::nextafter(k, -inf), k, std::nextafter(k, inf)});
  std::vector<float> onKeysBack(onKeys.rbegin(), onKeys.rend());
  return {rising, falling, jumping, special, onKeys, onKeysBack};
}

TEST(BakedFloatCurve, GivesEvaluatesBitsWhateverTheHintHolds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> lists = {
      {},
      {0, 5},
      {0, 1, 1, 0},
      {0, 0, 0.25f, 1, 0.5f, 0.3f, 1, 2},
      {0, 0, 0.5f, 1, 0.5f, 3, 1, 2},              // equal times
      {0, 0, 0.8f, 1, 0.3f, 5, 1, 2},              // out of order: no hint may skip the third key
      {0, 0, nan, 1, 1, 2},                        // a NaN time
      {-inf, 0, 0, 1, inf, 2},                     // infinite times
      {0.2f, 1, 0.7f, -3, 0.9f},                   // an odd list
      {0.1f, 0.3f, 0.1f, 0.6f, 0.9f, 4, 0.9f, 8},  // runs of equal times
  };
  // More keys than a hint holds; once in order, once with a key out of order
  // past the 255th.
  std::vector<float> many, manyOutOfOrder;
  for (int i = 0; i < 300; ++i) many.insert(many.end(), {i / 299.0f, static_cast<float>((i * 37) % 11)});
  manyOutOfOrder = many;
  manyOutOfOrder[2 * 280] = 0.05f;
  lists.push_back(many);
  lists.push_back(manyOutOfOrder);
  for (const auto& list : lists) {
    const FloatCurve curve = Curve(list);
    TBakedFloatCurve baked;
    baked.Bake(curve);
    for (const auto& sequence : TimeSequences(curve.times)) {
      uint8_t hint = 0;
      for (float t : sequence) {
        const float expected = curve.Evaluate(t), got = baked.Evaluate(t, hint);
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
            << "keys " << curve.KeyCount() << " (" << (&list - lists.data()) << ") at t = " << t << ": " << got
            << " instead of " << expected;
      }
    }
  }
}

TEST(BakedFloatCurve, AStaleHintFromAnotherCurveGivesTheRightValue) {
  // A hint past the new curve's keys, or behind a key t has not passed.
  const FloatCurve curve = Curve({0, 0, 0.5f, 10, 1, 20});
  TBakedFloatCurve baked;
  baked.Bake(curve);
  for (uint8_t start : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{200}, uint8_t{255}}) {
    for (float t : {-1.0f, 0.25f, 0.5f, 0.75f, 1.5f}) {
      uint8_t hint = start;
      EXPECT_EQ(std::bit_cast<uint32_t>(baked.Evaluate(t, hint)), std::bit_cast<uint32_t>(curve.Evaluate(t)))
          << "hint " << int(start) << " at " << t;
    }
  }
}

}  // namespace

}  // namespace float_curve_test
