#include "runtime/effects_hooks.h"

#include <cmath>

namespace {

TRuntimeEffectsHooks installed;

constexpr double kFrameSeconds = 0.03334;

double FrameSeconds(size_t i, const std::vector<int32_t>& pauses) {
  return i < pauses.size() && pauses[i] != -1 ? pauses[i] / 1000.0 : kFrameSeconds;
}

// The count k of default frames with x - k * frame still not negative.
// Counted in closed form: a duration read from data may be very long.
double WholeFrames(double x) {
  if (!(x >= 0.0) || !std::isfinite(x)) return 0.0;
  double k = std::floor(x / kFrameSeconds);
  while (x - kFrameSeconds * (k + 1) >= 0.0) k += 1.0;
  while (k > 0.0 && x - kFrameSeconds * k < 0.0) k -= 1.0;
  return k;
}

}  // namespace

void SetRuntimeEffectsHooks(const TRuntimeEffectsHooks& hooks) { installed = hooks; }
const TRuntimeEffectsHooks& RuntimeEffectsHooks() { return installed; }

double LengthenSkeletonDuration(double seconds, const std::vector<int32_t>& pauses) {
  if (seconds == 0.0) return 0.01;
  if (pauses.empty()) return seconds;
  const double frames = WholeFrames(seconds);
  double sum = 0.0;
  size_t i = 0;
  for (; i < pauses.size() && static_cast<double>(i) < frames; ++i) sum += FrameSeconds(i, pauses);
  if (static_cast<double>(i) < frames) sum += (frames - static_cast<double>(i)) * kFrameSeconds;
  return sum;
}

double ToSkeletonTime(double seconds, const std::vector<int32_t>& pauses) {
  if (pauses.empty()) return seconds;
  double x = seconds;
  double passed = 0.0;
  for (size_t i = 0; i < pauses.size(); ++i) {
    x -= FrameSeconds(i, pauses);
    if (x < 0.0) return kFrameSeconds * passed;
    passed += 1.0;
  }
  // Past the list every frame has the default length.
  return kFrameSeconds * (passed + WholeFrames(x));
}
