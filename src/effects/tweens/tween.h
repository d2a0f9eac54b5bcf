#pragma once
// TTween: one number from `from` to `to` over a duration, shaped by an
// easing function. It has no unit of its own; the game control's tweens run
// in milliseconds.
#include "effects/tweens/easing.h"

class TTween {
 public:
  // A duration of 0 or less, or NaN, becomes 1. The value starts at from.
  TTween(double from, double to, double duration, TEasingFunction easing, bool loop, bool pingPong);

  // Advances by step, landing exactly on the duration; at the end a looping
  // tween starts over (from and to swapped when ping-pong), keeping the end
  // value of this update.
  void Update(float step);
  bool IsFinished() const { return elapsed_ >= duration_; }

  double Elapsed() const { return elapsed_; }
  double Duration() const { return duration_; }
  double From() const { return from_; }
  double To() const { return to_; }
  double Value() const { return value_; }

 private:
  double elapsed_ = 0;
  double duration_;
  double from_;
  double to_;
  double value_;
  bool loop_;
  bool ping_pong_;
  TEasingFunction easing_;
};
