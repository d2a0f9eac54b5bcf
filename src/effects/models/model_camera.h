#pragma once
// The camera and the light of a model's off-screen view.
#include "render/vector_math.h"

// The projection's focal factor: 1 / tan(22.5), with 22.5 read as radians
// (a vertical field of view of about 58.3 degrees), as games were tuned to.
constexpr float kModelFocalFactor = 1.7925910f;

class TModelLight {
 public:
  TModelLight(const TVector3& position, const TVector4& ambient, const TVector4& diffuse);
  // The light's y runs the other way than the outfit's: it is stored negated.
  void SetPosition(const TVector3& position);
  void SetAmbientColor(const TVector4& colour) { ambient_ = colour; }
  void SetDiffuseColor(const TVector4& colour) { diffuse_ = colour; }
  const TVector3& GetPosition() const { return position_; }
  const TVector4& GetAmbientColor() const { return ambient_; }
  const TVector4& GetDiffuseColor() const { return diffuse_; }

 private:
  TVector3 position_;
  TVector4 ambient_;
  TVector4 diffuse_;
};

class TModelCamera {
 public:
  // `upsideDown`: the device stores render targets the other way up, so the
  // projection negates y.
  TModelCamera(float height, float angle, bool upsideDown);
  // Each sets its change flag when the value differs.
  void SetAngle(float degrees);
  void SetHeight(float height);
  // Orbits the eye at distance 2 round (0, height, 0); the angle is held
  // inside -89..89 degrees so the view never looks straight along up.
  void UpdateView();
  // Whether the angle or the height changed since the last call.
  bool TakeChanged();

  TMatrix4 GetProjection() const { return projection_; }
  TMatrix4 GetView() const { return view_; }
  float GetHeight() const { return height_; }
  float GetAngle() const { return angle_; }
  TVector3 GetEye() const { return eye_; }

 private:
  TVector3 eye_;
  TVector3 up_{0, 1, 0};
  TMatrix4 projection_;
  TMatrix4 view_;
  float height_ = 0;
  float angle_ = 0;
  bool angleChanged_ = true;
  bool heightChanged_ = true;
};
