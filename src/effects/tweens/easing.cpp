/*
 * Maps an easing index to a curve and a name through two parallel tables. A curve turns progress
 * from 0 to 1 into the share of the way covered, which may leave that range. The Out and InOut
 * templates derive their variants from the In shapes at compile time.
 */
#include "effects/tweens/easing.h"

#include <cmath>
#include <numbers>

namespace {

// Dips below 0 before rising: 0.5 gives 0.25 * (1.35079 - 1.70158), about -0.088.
double BackIn(double x) { return x * x * (2.70158 * x - 1.70158); }
// Four parabolas that meet at height 1, where t is 4/11, 8/11 and 10/11; t = 1 gives 1 as well.
double Bounce(double t) {
  if (t < 4.0 / 11.0) return 7.5625 * t * t;
  if (t < 8.0 / 11.0) return 7.5625 * (t - 6.0 / 11.0) * (t - 6.0 / 11.0) + 0.75;
  if (t < 10.0 / 11.0) return 7.5625 * (t - 9.0 / 11.0) * (t - 9.0 / 11.0) + 0.9375;
  return 7.5625 * (t - 21.0 / 22.0) * (t - 21.0 / 22.0) + 0.984375;
}
double BounceIn(double x) { return 1 - Bounce(1 - x); }
double CircIn(double x) { return 1 - std::sqrt(1 - x * x); }
double CubicIn(double x) { return x * x * x; }
double ElasticIn(double x) {
  return -std::sin(2 * std::numbers::pi * (x - 1 - 0.075) / 0.3) * std::pow(2.0, 10 * (x - 1));
}
double LinearIn(double x) { return x; }
double NoneStep(double x) { return x == 1 ? 1 : 0; }
double QuadIn(double x) { return x * x; }
double QuartIn(double x) { return x * x * x * x; }
double QuintIn(double x) { return x * x * x * x * x; }
double SineIn(double x) { return 1 - std::cos(x * std::numbers::pi / 2); }

template <double (*F)(double)>
double Out(double x) {
  return 1 - F(1 - x);
}
// F fills the first half and its mirror the second, each at half height: QuadIn at 0.75 gives
// Out(0.5) = 0.75, then 0.375 + 0.5 = 0.875.
template <double (*F)(double)>
double InOut(double x) {
  return x < 0.5 ? F(2 * x) / 2 : Out<F>(2 * x - 1) / 2 + 0.5;
}

#define KES_EASING_FAMILY(F) F, Out<F>, InOut<F>
// The order must match kNames and the index formula. None repeats one step for its three variants,
// since Out<NoneStep> would jump to 1 just after 0.
const TEasingFunction kFunctions[kEasingCount] = {
    KES_EASING_FAMILY(BackIn),
    KES_EASING_FAMILY(BounceIn),
    KES_EASING_FAMILY(CircIn),
    KES_EASING_FAMILY(CubicIn),
    KES_EASING_FAMILY(ElasticIn),
    KES_EASING_FAMILY(LinearIn),
    NoneStep,
    NoneStep,
    NoneStep,
    KES_EASING_FAMILY(QuadIn),
    KES_EASING_FAMILY(QuartIn),
    KES_EASING_FAMILY(QuintIn),
    KES_EASING_FAMILY(SineIn),
};
#undef KES_EASING_FAMILY

const char* const kNames[kEasingCount] = {
    "BackIn",       "BackOut",    "BackInOut", "BounceIn",    "BounceOut",  "BounceInOut", "CircIn",
    "CircOut",      "CircInOut",  "CubicIn",   "CubicOut",    "CubicInOut", "ElasticIn",   "ElasticOut",
    "ElasticInOut", "LinearIn",   "LinearOut", "LinearInOut", "NoneIn",     "NoneOut",     "NoneInOut",
    "QuadIn",       "QuadOut",    "QuadInOut", "QuartIn",     "QuartOut",   "QuartInOut",  "QuintIn",
    "QuintOut",     "QuintInOut", "SineIn",    "SineOut",     "SineInOut",
};

}  // namespace

bool IsEasingIndex(int32_t index) { return index >= 0 && index < kEasingCount; }

TEasingFunction EasingFunction(int32_t index) { return kFunctions[IsEasingIndex(index) ? index : kEaseLinearInOut]; }

const char* EasingName(int32_t index) { return IsEasingIndex(index) ? kNames[index] : nullptr; }
