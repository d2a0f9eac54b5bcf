/*
 * Turns an object's control points into a smooth curve that can be followed at an even pace. The
 * constructor builds a closed or open Catmull-Rom spline or a chain of four-point pieces, then
 * walks it and records the parameter t after each step of roughly equal length. Queries map a
 * fraction of the curve to t through those samples and evaluate the spline there, for a position
 * or a derivative. Finished curves are kept in a cache by object id.
 */
#include "effects/curves/object_curve.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "objectmodel/field_value.h"
#include "schema/game_ids.h"

namespace {

TVector2 operator+(TVector2 a, TVector2 b) { return {a.x + b.x, a.y + b.y}; }
TVector2 operator-(TVector2 a, TVector2 b) { return {a.x - b.x, a.y - b.y}; }
TVector2 operator*(TVector2 a, float k) { return {a.x * k, a.y * k}; }

// Factors for point i and its neighbours i - 1, i + 1 and i + 2.
struct Weights {
  float self, before, after, after2;
};

TVector2 Combine(const CatmullRomSpline& s, int32_t i, bool closed, const Weights& w) {
  const auto n = static_cast<int32_t>(s.points.size());
  if (n == 0) return {};
  // The double remainder also wraps negative indices: -1 of 5 points becomes 4.
  auto at = [&](int32_t k) { return s.points[static_cast<size_t>(((k % n) + n) % n)]; };
  if (closed) return at(i) * w.self + at(i - 1) * w.before + at(i + 1) * w.after + at(i + 2) * w.after2;
  if (i < 0 || i >= n) return {};
  TVector2 r = s.points[static_cast<size_t>(i)] * w.self;
  // On an open spline a missing neighbour is left out of the sum, which equals placing it at the
  // origin.
  if (i > 0) r = r + s.points[static_cast<size_t>(i - 1)] * w.before;
  if (i < n - 1) r = r + s.points[static_cast<size_t>(i + 1)] * w.after;
  if (i < n - 2) r = r + s.points[static_cast<size_t>(i + 2)] * w.after2;
  return r;
}

// seg and u of t over n segments.
int32_t Segment(float t, int32_t n, float& u) {
  const float nt = static_cast<float>(n) * t;
  // At t = 1 the last segment is kept with u = 1, not a segment past the end: with n = 3, t = 1
  // gives segment 2, and t = 0.5 gives segment 1 with u = 0.5.
  const int32_t seg = t >= 1 ? n - 1 : static_cast<int32_t>(nt);
  u = nt - static_cast<float>(seg);
  return seg;
}

float Clamp01(float x) {
  if (!(x > 0)) return 0;  // NaN too
  return x < 1 ? x : 1;
}

float Norm(TVector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// The weights add up to 1 for every u. At u = 0 only point index counts, at u = 1 only the one
// after it, so the curve passes through its points.
TVector2 CatmullRomPoint(const CatmullRomSpline& spline, int32_t index, float u, bool closed) {
  const float u2 = u * u, u3 = u2 * u;
  return Combine(
      spline, index, closed,
      {1.5f * u3 - 2.5f * u2 + 1, u2 - 0.5f * u3 - 0.5f * u, 2 * u2 - 1.5f * u3 + 0.5f * u, 0.5f * u3 - 0.5f * u2});
}

// The weights of CatmullRomPoint differentiated by u, so the result is per segment, not per whole
// curve.
TVector2 CatmullRomDerivative(const CatmullRomSpline& spline, int32_t index, float u, bool closed) {
  const float u2 = u * u;
  return Combine(spline, index, closed,
                 {4.5f * u2 - 5 * u, 2 * u - 0.5f - 1.5f * u2, 4 * u + 0.5f - 4.5f * u2, 1.5f * u2 - u});
}

TObjectCurve::TObjectCurve(const std::vector<TPoint>& points, int32_t type) : spline_(new CatmullRomSpline()) {
  std::vector<TVector2> p;
  for (const TPoint& q : points) p.push_back({static_cast<float>(q.x), static_cast<float>(q.y)});
  if (!p.empty()) first_ = p[0];
  pieces_ = type != 0 && type != 1;
  int32_t n_segments;
  if (!pieces_) {
    spline_->points = p;
    spline_->closed = type == 1;
    // An open segment needs a neighbour on each side, so the first and last points only shape the
    // curve: 6 points give 3 segments, from point 1 to point 4. A closed curve has one segment per
    // point.
    spline_->segments = spline_->closed ? static_cast<int32_t>(p.size()) : static_cast<int32_t>(p.size()) - 3;
    n_segments = spline_->segments;
  } else {
    // The first piece takes four points and each further one three more: 7 points give 2 pieces,
    // and leftovers are ignored.
    const auto count = p.size() < 4 ? 0 : static_cast<int32_t>((p.size() - 1) / 3);
    for (int32_t k = 0; k < count; ++k) {
      CatmullRomSpline piece;
      piece.segments = 1;
      if (k == 0) {
        // Only the stretch between the two middle points is drawn, here p[1] to p[2]; the outer
        // points, pushed out tenfold, set the tangents.
        piece.points = {p[0] - (p[1] - p[0]) * 10, p[1], p[2], p[3] - (p[2] - p[3]) * 10};
      } else {
        const size_t i = static_cast<size_t>(3 * k + 1);
        // Starts at p[i - 2], where the previous piece ended: for k = 1 it runs from p[2] to p[5].
        piece.points = {p[i] - (p[i - 2] - p[i]) * 10, p[i - 2], p[i + 1], p[i + 2] - (p[i + 1] - p[i + 2]) * 10};
      }
      spline_->pieces.push_back(std::move(piece));
    }
    spline_->segments = count;
    n_segments = count;
  }
  if (n_segments <= 0) return;  // too few points: no samples

  // About 10 units of arc length per step. A curve too long for the sample
  // cap, or whose steps vanish below the float resolution of t, is sampled
  // again with longer steps (still even along the curve); the last resort is
  // even steps of t.
  float unit = 10;
  // A coarse arc length picks a longer step at once for a curve that 10-unit
  // steps would take past half the cap.
  double rough_length = 0;
  for (int k = 0; k < 64; ++k) {
    rough_length += static_cast<double>(Norm(Evaluate((static_cast<float>(k) + 0.5f) / 64, true)));
  }
  // The derivative is per segment, so the mean of the 64 speeds times the number of segments
  // estimates the length.
  rough_length *= static_cast<double>(n_segments) / 64;
  if (rough_length / 10 > static_cast<double>(kMaxSamples / 2)) {
    unit = static_cast<float>(rough_length / static_cast<double>(kMaxSamples / 2));
  }
  for (int pass = 0;; ++pass) {
    samples_.assign(1, 0.0f);
    if (pass == 8) {
      // Together with the initial 0 this makes 4096 samples, the last exactly 1.
      for (size_t i = 1; i < 4096; ++i) samples_.push_back(static_cast<float>(i) / 4095);
      break;
    }
    float t = 0;
    bool fits = true;
    while (t < 1) {
      // Converts a distance into a step of t: with unit 10, 2 segments and a derivative of length
      // 50, the step is 5 / 50 = 0.1.
      const float step = (unit / static_cast<float>(n_segments)) / Norm(Evaluate(t, true));
      float next = t + step;
      if (!(next < 1)) next = 1;  // a zero derivative or NaN ends the curve
      if (!(next > t) || samples_.size() + 1 > kMaxSamples) {
        fits = false;
        break;
      }
      samples_.push_back(next);
      t = next;
    }
    if (fits) break;
    // Lengthens the step by how far the walk got, with a quarter to spare: stopping at t = 0.25
    // multiplies it by 5. The factor is at least 2.
    unit *= t > 0 ? std::max(2.0f, 1.25f / t) : 65536.0f;
  }
  // Counts 10 per step even when the unit grew; ParameterAt divides by the same 10, so only the
  // number of steps matters.
  length_ = 10.0f * static_cast<float>(samples_.size() - 1);
}

TVector2 TObjectCurve::Evaluate(float t, bool derivative) const {
  float u;
  const int32_t seg = Segment(t, spline_->segments, u);
  const CatmullRomSpline* s = spline_.get();
  // An open spline's segment 0 starts at point 1.
  int32_t index = spline_->closed ? seg : seg + 1;
  if (pieces_) {
    s = &spline_->pieces[static_cast<size_t>(seg)];
    float within;
    // A piece has a single segment, so the index is 1 here, and u = 1 stays at its end.
    index = Segment(u, 1, within) + 1;
    u = within;
  }
  return derivative ? CatmullRomDerivative(*s, index, u, s->closed) : CatmullRomPoint(*s, index, u, s->closed);
}

float TObjectCurve::ParameterAt(float fraction) const {
  if (Degenerate()) return 0;
  const float x = Clamp01(fraction);
  const size_t n = samples_.size();
  // With 5 samples length_ is 40, and fraction 0.6 gives 24 / 10, so b = 2 and w = 0.4 between
  // samples 2 and 3.
  auto b = static_cast<size_t>(length_ * x / 10);
  // Fraction 1 would land on the last sample, which has no successor; the interval before it with
  // w = 1 gives the same point.
  if (!(b < n - 1)) b = n - 2;
  const float w = (x - static_cast<float>(b) * 10 / length_) / 10 * length_;
  return samples_[b + 1] * w + (1 - w) * samples_[b];
}

TPoint TObjectCurve::At(float fraction) const {
  const TVector2 p = Degenerate() ? first_ : Evaluate(ParameterAt(fraction), false);
  return TPoint(SaturateToInt32(p.x), SaturateToInt32(p.y));
}

TVector2 TObjectCurve::Derivative(float fraction) const {
  if (Degenerate()) return {};
  return Evaluate(ParameterAt(fraction), true);
}

// Only the ratio of the components matters, so the derivative's scale has no effect. Steep
// directions keep FastAtan2's extra 2 pi, which matters when comparing angles but not for sine or
// cosine.
float TObjectCurve::Direction(float fraction) const {
  const TVector2 d = Derivative(fraction);
  return FastAtan2(d.y, d.x);
}

namespace {
// The handle is kept beside the curve to tell whether the id still belongs to the same object.
struct TCachedCurve {
  TKesObjRef object;
  TObjectCurve curve;
};
}  // namespace

// The returned reference holds until the entry for that id is rebuilt.
const TObjectCurve& GetObjectCurve(const TKesObjRef& object) {
  static const TObjectCurve empty({}, 0);
  static std::unordered_map<int32_t, std::unique_ptr<TCachedCurve>> cache;
  if (object.IsEmpty()) return empty;
  const int32_t id = object.GetId().GetObjectId();
  auto& slot = cache[id];
  // Builds the curve on first use, and again when the id now names another object or the stored
  // handle has become empty. Points and type are read only at that moment.
  if (slot == nullptr || slot->object.Get() != object.Get() || slot->object.IsEmpty()) {
    TPointList points;
    object.GetPoints(schema::id::CurvePoints, points);
    const std::vector<TPoint> copy(points.begin(), points.end());
    slot.reset(new TCachedCurve{object, TObjectCurve(copy, object.GetInt(schema::id::CurveType))});
  }
  return slot->curve;
}
