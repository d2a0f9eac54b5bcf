#pragma once
// TFieldTween: an int, float or point field of a game object moving to a
// target over time, two tweens (x, and y for points) in milliseconds. The
// game control keeps the running ones and steps them every frame; it
// installs itself as the field-tween sink, which every starter hands its new
// tween to.
#include <cstdint>

#include "effects/curves/effect_curves.h"
#include "effects/tweens/tween.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

class TFieldTween {
 public:
  TFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field);

  // Advances both tweens and writes the field (store and notify); false when
  // the tween is to be dropped: both tweens finished, or a field kind other
  // than int, float or point (then nothing is written).
  bool Step(float step);

  const TTween& X() const { return x_; }
  const TTween& Y() const { return y_; }
  const TKesObjRef& Object() const { return object_; }
  int32_t Field() const { return field_; }

 private:
  TTween x_;
  TTween y_;
  TKesObjRef object_;
  int32_t field_;
};

// The y tween of an int or float field tween: finished after its first
// update of at least 1.
TTween PlaceholderTween();

// Where started field tweens go: the game control's running list.
class IFieldTweenSink {
 public:
  virtual ~IFieldTweenSink() = default;
  virtual void AddFieldTween(const TFieldTween& tween) = 0;
};

// The installed sink, or null. Until one is installed a starter logs one
// error and starts nothing.
void SetFieldTweenSink(IFieldTweenSink* sink);
IFieldTweenSink* GetFieldTweenSink();
// Hands a new field tween to the sink; without one, logs an error.
void StartFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field);

// The script language's KesObj.To: from the field's current value to target
// over `seconds`, with the easing of `ease` (LinearInOut outside 0..32).
void KesObjToFloat(const TKesObjRef& object, int32_t field, float target, float seconds, int32_t ease);
void KesObjToInt(const TKesObjRef& object, int32_t field, int32_t target, float seconds, int32_t ease);
void KesObjToPoint(const TKesObjRef& object, int32_t field, const TPoint& target, float seconds, int32_t ease);
