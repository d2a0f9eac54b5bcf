// The resampler, the biquad filters and the per-thread engine buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <thread>

#include "audio/engine/dsp/biquad.h"
#include "audio/engine/dsp/engine_buffers.h"
#include "audio/engine/dsp/resampler.h"

using namespace soundengine;

namespace {

// |H(e^jw)| of the state's coefficients.
double Magnitude(const ALfilterState& f, double w) {
  // z1 stands for a delay of one sample, taken on the unit circle. The denominator starts at 1.0
  // because the state holds coefficients already divided by a0. The sums run in double, so an
  // error found by a test comes from the float coefficients and not from this helper.
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return std::abs((double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2) /
                  (1.0 + double(f.a1) * z1 + double(f.a2) * z2));
}

// Steady-state amplitude of a unit sine at w through the filter.
double MeasuredGain(ALfilterState f, double w) {
  // The filter arrives by value, so the history built up here never reaches the caller's state.
  std::vector<float> in(20000), out(20000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(w * double(i)));
  ALfilterState_process(&f, out.data(), in.data(), int32_t(in.size()));
  double peak = 0;
  // The first 10000 samples are dropped because they hold the start-up transient. At 200/44100,
  // the lowest frequency tested, a period is 220.5 samples, so the other half still spans about 45
  // periods to find the peak in.
  for (size_t i = 10000; i < out.size(); ++i) peak = std::max(peak, double(std::fabs(out[i])));
  return peak;
}

// The seed is fixed, so a failure repeats. Values stay within half a unit of zero, which lets a
// test use something like 7.0 as a mark for untouched output.
std::vector<float> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

}  // namespace

TEST(Resampler, LinearInterpolation) {
  struct Case {
    uint32_t fraction, step;
    int32_t count;
  };
  // Positions are fixed point with 12 fraction bits, so a step of 4096 advances one source sample
  // and 2048 half of one. The step of 1 never leaves the first source sample: 499 >> 12 is 0.
  const Case cases[] = {{0, 4096, 100},       {0, 2048, 100}, {1000, 2048, 101}, {4095, 4097, 64},
                        {17, 255 * 4096, 20}, {0, 1, 500},    {2048, 6144, 333}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " + " << c.step << " x " << c.count);
    // Exactly as many samples as the last position needs, so a read past
    // them is caught.
    const uint64_t last = (uint64_t(c.fraction) + uint64_t(c.step) * uint64_t(c.count - 1)) >> 12;
    // Interpolating at index last reads last and last + 1, hence the 2. For {1000, 2048, 101} the
    // final position is 1000 + 2048 * 100 = 205800, index 50, so the source holds 52 samples.
    const std::vector<float> src = Noise(size_t(last) + 2, c.step);
    std::vector<float> dst(size_t(c.count));
    // The result must be dst even for step 4096 at fraction 0, where the output equals the source
    // and handing back src would be tempting.
    EXPECT_EQ(SelectResampler(1)(nullptr, src.data(), c.fraction, c.step, dst.data(), c.count), dst.data());
    for (int32_t k = 0; k < c.count; ++k) {
      const uint64_t at = uint64_t(c.fraction) + uint64_t(c.step) * uint64_t(k);
      const size_t p = size_t(at >> 12);
      const double t = double(at & 4095) / 4096.0;
      ASSERT_NEAR(dst[size_t(k)], src[p] + (src[p + 1] - src[p]) * t, 1e-6) << k;
    }
  }
}

TEST(Biquad, MagnitudesAtDcCornerAndNyquist) {
  struct Case {
    ALfilterType type;
    float gain, freq;
    double dc, corner, nyquist;
  };
  std::vector<Case> cases;
  for (float g : {0.05f, 0.5f, 0.9f, 2.0f, 4.0f}) {
    for (float f : {200.0f / 44100, 500.0f / 44100, 6000.0f / 44100}) {
      // The gain is the one at the corner, and the shelf reaches its square: with g = 0.5 the
      // corner measures 0.5 and the far end of the shelf 0.25. A peak has its full gain at the
      // corner and 1 at both ends.
      cases.push_back({ALfilterType_HighShelf, g, f, 1.0, g, double(g) * g});
      cases.push_back({ALfilterType_LowShelf, g, f, double(g) * g, g, 1.0});
      cases.push_back({ALfilterType_Peaking, g, f, 1.0, g, 1.0});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " gain " << c.gain << " at " << c.freq * 44100 << " Hz");
    ALfilterState f;
    const float rcpQ =
        c.type == ALfilterType_Peaking ? CalcRcpQFromBandwidth(c.freq, 200.0f / 100) : CalcRcpQFromSlope(c.gain, 0.75f);
    ALfilterState_setParams(&f, c.type, c.gain, c.freq, rcpQ);
    const double w0 = 2 * M_PI * c.freq;
    // Single-precision coefficients: a low corner with a deep cut is good
    // to a few tenths of a percent.
    EXPECT_NEAR(Magnitude(f, 0), c.dc, 5e-3 * c.dc);
    EXPECT_NEAR(Magnitude(f, w0), c.corner, 5e-3 * c.corner);
    EXPECT_NEAR(Magnitude(f, M_PI), c.nyquist, 5e-3 * c.nyquist);
    // Running samples gives what the coefficients promise.
    EXPECT_NEAR(MeasuredGain(f, w0), c.corner, 0.01 * c.corner + 1e-3);
  }
  // The gain floor: 0 acts as -100 dB instead of dividing by zero.
  ALfilterState f;
  ALfilterState_setParams(&f, ALfilterType_Peaking, 0.0f, 0.1f, 1.0f);
  EXPECT_TRUE(std::isfinite(f.b0) && std::isfinite(f.a1) && std::isfinite(f.a2));
  // At its centre a peak has exactly its gain, and -100 dB is 10^(-100/20) = 0.00001.
  EXPECT_NEAR(Magnitude(f, 2 * M_PI * 0.1), 0.00001, 1e-6);
}

TEST(Biquad, SlopeAndBandwidthQ) {
  // slope 0.75: sqrt((1/g + g) / 3 + 2); 1 at unit gain and slope 1 is sqrt(2).
  EXPECT_FLOAT_EQ(CalcRcpQFromSlope(1.0f, 0.75f), std::sqrt(2.0f * 0.33333337f + 2.0f));
  // The factor on (1/g + g) is 1/slope - 1: 0.3333 for slope 0.75 and 0 for slope 1, which leaves
  // sqrt(2).
  EXPECT_FLOAT_EQ(CalcRcpQFromSlope(1.0f, 1.0f), std::sqrt(2.0f));
  const float w0 = 2.0f * float(M_PI) * 500.0f / 44100.0f;
  // At 500 Hz w0 / sin(w0) is barely above 1, so the value is just over 2 * sinh(ln 2) = 1.5.
  EXPECT_FLOAT_EQ(CalcRcpQFromBandwidth(500.0f / 44100.0f, 2.0f),
                  2.0f * std::sinh(std::log(2.0f) / 2.0f * 2.0f * w0 / std::sin(w0)));
}

TEST(Biquad, DoFiltersInItsFourModes) {
  const std::vector<float> in = Noise(300, 5);
  ALfilterState lp, hp;
  ALfilterState_setParams(&lp, ALfilterType_HighShelf, 0.3f, 500.0f / 44100, CalcRcpQFromSlope(0.3f, 0.75f));
  ALfilterState_setParams(&hp, ALfilterType_LowShelf, 0.6f, 500.0f / 44100, CalcRcpQFromSlope(0.6f, 0.75f));
  auto run = [&](ALfilterState f, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    ALfilterState_process(&f, y.data(), x.data(), int32_t(x.size()));
    return y;
  };
  // Each run starts from a copy of the untouched state. For both filters the first one's output
  // feeds the second; the other order could round differently.
  const std::vector<float> lpOnly = run(lp, in), hpOnly = run(hp, in), both = run(hp, lpOnly);
  struct Case {
    int32_t active;
    const std::vector<float>* expected;  // null: the source comes back
  };
  // The mode is a bit mask: 1 runs the first filter, 2 the second, 3 both in that order.
  for (const Case& c : {Case{0, nullptr}, Case{1, &lpOnly}, Case{2, &hpOnly}, Case{3, &both}}) {
    SCOPED_TRACE(c.active);
    ALfilterState l = lp, h = hp;
    std::vector<float> dst(in.size(), 7.0f);
    // In two calls: the history carries across.
    const float* r1 = DoFilters(&l, &h, dst.data(), in.data(), 100, c.active);
    const float* r2 = DoFilters(&l, &h, dst.data() + 100, in.data() + 100, 200, c.active);
    if (c.expected == nullptr) {
      EXPECT_EQ(r1, in.data());
      EXPECT_EQ(r2, in.data() + 100);
      EXPECT_EQ(dst, std::vector<float>(in.size(), 7.0f));
      continue;
    }
    EXPECT_EQ(r1, dst.data());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(dst[i], (*c.expected)[i]) << i;
  }
}

TEST(Biquad, BlownUpHistoryIsReset) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float y0, y1, want0, want1;
  };
  // The limit is 1 inclusive, and each slot is judged by itself: in the last case -inf is cleared
  // while the 1.0 beside it stays. NaN has to count as blown up too, although it fails every
  // ordered comparison.
  const Case cases[] = {
      {0.5f, -1.0f, 0.5f, -1.0f}, {1.5f, 0.0f, 0.0f, 0.0f}, {nan, -1.01f, 0.0f, 0.0f}, {-inf, 1.0f, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    ALfilterState f;
    f.x[0] = 3.0f;
    f.y[0] = c.y0;
    f.y[1] = c.y1;
    ResetBlownHistory(&f);
    EXPECT_EQ(f.y[0], c.want0);
    EXPECT_EQ(f.y[1], c.want1);
    EXPECT_EQ(f.x[0], 3.0f);  // inputs are left alone
  }
  // A filter fed a blown-up history recovers after the reset.
  ALfilterState f;
  ALfilterState_setParams(&f, ALfilterType_LowShelf, 2.0f, 0.01f, CalcRcpQFromSlope(2.0f, 0.75f));
  f.y[0] = 1e30f;
  f.y[1] = -1e30f;
  ResetBlownHistory(&f);
  std::vector<float> zeros(100, 0.0f), out(100);
  ALfilterState_process(&f, out.data(), zeros.data(), 100);
  // Exactly 0 is possible only with no history left; a decaying remnant of 1e30 would still show
  // after 100 samples.
  EXPECT_EQ(out.back(), 0.0f);
}

TEST(EngineBuffers, OneSetPerThread) {
  TEngineBuffers* mine = &GetEngineBuffers();
  EXPECT_EQ(&GetEngineBuffers(), mine);
  // Aligned 128-bit SIMD loads and stores need addresses that are multiples of 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine->a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine->c) % 16, 0u);
  TEngineBuffers* other = nullptr;
  // The join makes the write to other visible here. Afterwards only the address is compared, never
  // what it points to, and mine is still alive, so its address cannot have been reused.
  std::thread([&] { other = &GetEngineBuffers(); }).join();
  EXPECT_NE(other, mine);
}
