/*
 * Holds the light and the orbiting camera of a model's view; the angle and height setters only
 * store values and raise flags, so UpdateView must run before the eye and view matrix follow.
 */
#include "effects/models/model_camera.h"

#include <cmath>

TModelLight::TModelLight(const TVector3& position, const TVector4& ambient, const TVector4& diffuse)
    : ambient_(ambient), diffuse_(diffuse) {
  SetPosition(position);
}

void TModelLight::SetPosition(const TVector3& position) { position_ = TVector3(position.x, -position.y, position.z); }

TModelCamera::TModelCamera(float height, float angle, bool upsideDown) : height_(height), angle_(angle) {
  // Aspect 1, near 1, far 3.
  for (float& v : projection_.m) v = 0;
  projection_[0] = kModelFocalFactor;
  projection_[5] = upsideDown ? -kModelFocalFactor : kModelFocalFactor;
  // With near 1 and far 3 this is (3 + 1) / (1 - 3) = -2, and entry 14 is 2 * 3 * 1 / (1 - 3) =
  // -3.
  projection_[10] = -2;
  projection_[11] = -1;
  projection_[14] = -3;
  UpdateView();
}

void TModelCamera::SetAngle(float degrees) {
  if (degrees != angle_) angleChanged_ = true;
  angle_ = degrees;
}

void TModelCamera::SetHeight(float height) {
  if (height != height_) heightChanged_ = true;
  height_ = height;
}

void TModelCamera::UpdateView() {
  float angle = angle_;
  if (angle >= 90) angle = 89;
  if (angle <= -90) angle = -89;
  // At height 1, angle 30 puts the eye at (0, 0, 1.73): positive angles lower it.
  const float r = -angle * 3.1415927f / 180;
  eye_ = TVector3(0, std::sin(r) * 2 + height_, std::cos(r) * 2);
  view_.SetLookAt(eye_, TVector3(0, height_, 0), up_);
}

bool TModelCamera::TakeChanged() {
  const bool changed = angleChanged_ || heightChanged_;
  angleChanged_ = heightChanged_ = false;
  return changed;
}
