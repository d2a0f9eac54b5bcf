/*
 * Steps a number along its easing curve by adding up elapsed time, clamped to the duration.
 */
#include "effects/tweens/tween.h"

#include <utility>

TTween::TTween(double from, double to, double duration, TEasingFunction easing, bool loop, bool pingPong)
    : duration_(duration > 0 ? duration : 1),  // NaN fails the test too
      from_(from),
      to_(to),
      value_(from),
      loop_(loop),
      ping_pong_(pingPong),
      easing_(easing != nullptr ? easing : EasingFunction(kEaseLinearInOut)) {}

void TTween::Update(float step) {
  const double remaining = duration_ - elapsed_;
  const double s = static_cast<double>(step);
  // At 90 of 100, a step of 30 adds only 10, so the easing ends on exactly 1.
  elapsed_ += remaining > s ? s : remaining;
  value_ = (to_ - from_) * easing_(elapsed_ / duration_) + from_;
  if (elapsed_ >= duration_ && loop_) {
    if (ping_pong_) std::swap(from_, to_);
    elapsed_ = 0;
  }
}
