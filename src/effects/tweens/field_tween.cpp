/*
 * Animates an int, float or point field of an object. The KesObjTo functions take the field's
 * present value as the start, build a tween per axis and pass both to StartFieldTween, which hands
 * them to the sink as one TFieldTween. Step then advances the pair and writes the field. The sink
 * must be set before a tween is started.
 */
#include "effects/tweens/field_tween.h"

#include "foundation/log.h"
#include "objectmodel/field_value.h"

namespace {
IFieldTweenSink* g_sink = nullptr;

double Milliseconds(float seconds) { return static_cast<double>(seconds * 1000.0f); }
}  // namespace

// Stands in for y when the field holds one value. It runs from 0 to 0 over 0 milliseconds because
// Step waits for both axes.
TTween PlaceholderTween() { return TTween(0, 0, 0, EasingFunction(18), false, false); }

TFieldTween::TFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field)
    : x_(x), y_(y), object_(object), field_(field) {}

// Returns true while either axis is unfinished. The field is written before that test, so the
// final value is stored too. A field of another kind ends the tween without a write.
bool TFieldTween::Step(float step) {
  x_.Update(step);
  y_.Update(step);
  switch (object_.GetFieldKind(field_)) {
    case kFieldInt:
      object_.SetInt(field_, SaturateToInt32(x_.Value()), kSetNotify);
      break;
    case kFieldFloat:
      object_.SetFloat(field_, static_cast<float>(x_.Value()), kSetNotify);
      break;
    case kFieldPoint:
      object_.SetPoint(field_, TPoint(SaturateToInt32(x_.Value()), SaturateToInt32(y_.Value())), kSetNotify);
      break;
    default:
      return false;
  }
  return !(x_.IsFinished() && y_.IsFinished());
}

void SetFieldTweenSink(IFieldTweenSink* sink) { g_sink = sink; }
IFieldTweenSink* GetFieldTweenSink() { return g_sink; }

void StartFieldTween(const TTween& x, const TTween& y, const TKesObjRef& object, int32_t field) {
  // Without a sink the tween is dropped and the field keeps its value.
  if (g_sink == nullptr) {
    KES_LOG(kLogError, "field tween of field %d not started: no game control", field);
    return;
  }
  g_sink->AddFieldTween(TFieldTween(x, y, object, field));
}

void KesObjToFloat(const TKesObjRef& object, int32_t field, float target, float seconds, int32_t ease) {
  const TTween x(object.GetFloat(field), target, Milliseconds(seconds), EasingFunction(ease), false, false);
  StartFieldTween(x, PlaceholderTween(), object, field);
}

void KesObjToInt(const TKesObjRef& object, int32_t field, int32_t target, float seconds, int32_t ease) {
  const TTween x(object.GetInt(field), target, Milliseconds(seconds), EasingFunction(ease), false, false);
  StartFieldTween(x, PlaceholderTween(), object, field);
}

void KesObjToPoint(const TKesObjRef& object, int32_t field, const TPoint& target, float seconds, int32_t ease) {
  const TPoint& from = object.GetPoint(field);
  const TEasingFunction easing = EasingFunction(ease);
  const TTween x(from.x, target.x, Milliseconds(seconds), easing, false, false);
  const TTween y(from.y, target.y, Milliseconds(seconds), easing, false, false);
  StartFieldTween(x, y, object, field);
}
