#pragma once
// Curve objects of the game data (CurvePoints, CurveType): a uniform
// Catmull-Rom spline, open or closed, or a chain of four-point pieces,
// sampled by arc length so that a fraction of the length maps to even steps
// along the curve. Scripts reach them through curveAt, curveDerivate and
// curveDirection.
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/curves/effect_curves.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

struct CatmullRomSpline {
  std::vector<TVector2> points;
  bool closed = false;
  // Closed: the number of points; open: points - 3.
  int32_t segments = 0;
  // A chain: its pieces, each an open spline of four points.
  std::vector<CatmullRomSpline> pieces;
};

// The point and the derivative (by the local parameter u) of segment `index`
// of a spline. Closed splines wrap their indices; an open spline leaves out
// the terms of points it does not have.
TVector2 CatmullRomPoint(const CatmullRomSpline& spline, int32_t index, float u, bool closed);
TVector2 CatmullRomDerivative(const CatmullRomSpline& spline, int32_t index, float u, bool closed);

class TObjectCurve {
 public:
  // Samples of one curve at most; a longer curve gets longer steps.
  static constexpr size_t kMaxSamples = 65536;

  // Type 0 an open spline, 1 a closed one, any other a chain. No points,
  // or an open spline or chain of fewer than four, make a curve that stays
  // on its first point (or (0, 0)).
  TObjectCurve(const std::vector<TPoint>& points, int32_t type);

  // Fractions are clamped to [0, 1], NaN counts as 0.
  TPoint At(float fraction) const;
  TVector2 Derivative(float fraction) const;
  // FastAtan2 of the derivative.
  float Direction(float fraction) const;
  float ParameterAt(float fraction) const;

  float Length() const { return length_; }
  const std::vector<float>& Samples() const { return samples_; }
  bool IsChain() const { return pieces_; }
  const CatmullRomSpline& Spline() const { return *spline_; }

 private:
  bool Degenerate() const { return samples_.size() < 2; }
  // The point or derivative at spline parameter t.
  TVector2 Evaluate(float t, bool derivative) const;

  float length_ = 0;
  std::vector<float> samples_;
  std::unique_ptr<CatmullRomSpline> spline_;
  bool pieces_ = false;
  TVector2 first_;
};

// The curve of a curve object, built on first use and kept per object id.
// The cache holds the object's handle: a point change still shows the
// cached curve, but once the object is gone (deleted, or the data reloaded
// with a new object of that id) the curve is built again. The reference is
// valid until the next call for the same id. An empty object has the empty
// curve.
const TObjectCurve& GetObjectCurve(const TKesObjRef& object);
