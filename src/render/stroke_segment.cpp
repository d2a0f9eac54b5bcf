/*
 * Turns two points with their widths and colours into triangles: a solid core, a fringe on each
 * side that fades to alpha 0, and a cap at either end. StrokeSegment settles the half-widths
 * first, because snapping may move the points, then derives the direction and the end and cap
 * vectors from them and hands these to EmitSegment, which has EmitStrokeCap close both ends. The
 * vectors and any moved points stay in the anchor for the caller. SegmentVectors yields the same
 * measures without emitting anything.
 */
#include "render/stroke_segment.h"

#include <cmath>

#include "render/stroke_arcs.h"

namespace {

using P = TStrokePoint;

P Add(const P& a, const P& b) { return {a.x + b.x, a.y + b.y}; }
P Sub(const P& a, const P& b) { return {a.x - b.x, a.y - b.y}; }
P Mul(const P& a, double f) { return {a.x * f, a.y * f}; }
bool IsZero(const P& a) { return a.x == 0 && a.y == 0; }

// A factor of exactly 1 would leave the fringe as it is, so it counts as no feathering, and the
// segment may then still snap.
bool FeatherApplies(const TStrokeOptions& o) { return o.feather && !o.noFeatherAtCore && o.feathering != 1; }

// The unit direction, or the vector itself when it has no length to speak of.
P Unit(const P& d, double& length) {
  length = std::sqrt(d.x * d.x + d.y * d.y);
  // Dividing by a tiny length would blow up rounding noise. Two identical points return a zero
  // vector here, which makes the core, fringe and cap vectors zero as well.
  return length > 1e-11 ? Mul(d, 1 / length) : d;
}

// The length of this vector is the depth over which a flat cap fades out: 1, or the feathering
// factor when caps are feathered.
P CapVector(const P& u, const TStrokeOptions& o) { return o.feather && !o.noFeatherAtCap ? Mul(u, o.feathering) : u; }

bool IsWhole(double v) { return std::floor(v) == v; }

// Pixel snapping of a thin vertical or horizontal segment; true when it
// snapped (t = 0.5, r = 0).
bool Snap(P& p0, P& p1, const P& d, double width, double& t, double& r) {
  // Both ends take the same coordinate, so the segment stays straight. With width 1, (3, 0) to (3,
  // 8) moves to x = 3.5, and t = 0.5 then covers exactly x = 3 to 4.
  if (std::fabs(d.x) < 1e-11 && IsWhole(p0.x)) {
    if (width > 0 && width <= 1) {
      p0.x += 0.5;
      p1.x = p0.x;
      t = 0.5;
      r = 0;
      return true;
    }
  } else if (std::fabs(d.y) < 1e-11 && IsWhole(p0.y) && width > 0 && width <= 1) {
    p0.y += 0.5;
    p1.y = p0.y;
    t = 0.5;
    r = 0;
    return true;
  }
  return false;
}

// t and r of a width under the options: feathered, or else snapped.
void Widths(P& p0, P& p1, const P& d, double width, const TStrokeOptions& o, bool snap, double& t, double& r) {
  CoreAndFringeForWidth(width, t, r);
  // Feathering wins over snapping: the points stay put even if the caller asked for a snap, and
  // only the fringe is scaled, not the core.
  if (FeatherApplies(o)) {
    r *= o.feathering;
  } else if (snap) {
    Snap(p0, p1, d, width, t, r);
  }
}

// Widths below 1 show as lower alpha: width 0.25 turns alpha 0.8 into 0.2, and width 0 makes the
// colour fully transparent. A negative width leaves alpha alone.
TStrokeColour Thin(TStrokeColour c, double width) {
  if (width >= 0 && width < 1) c.a *= static_cast<float>(width);
  return c;
}

}  // namespace

void EmitStrokeCap(TStrokeVertexArray& triangles, const TStrokePoint& p, const TStrokePoint& core,
                   const TStrokePoint& fringe, const TStrokePoint& k, const TStrokePoint& nudge, float t, float r,
                   int8_t style, const TStrokeColour& colour) {
  if (IsZero(k)) return;
  if (style != eStrokeCapRound) {
    // A flat cap fades from q to q + k. With p = (10, 0) and k = (1, 0), the outer butt fades from
    // x = 10 to 11, while the other flat styles fade from 9 to 10 and so end at p.
    const P q = style == eStrokeCapOuterButt ? p : Sub(p, k);
    const P top = Add(q, core), bottom = Sub(q, core);
    const P topOut = Add(top, fringe), bottomOut = Sub(bottom, fringe);
    const P topCap = Add(topOut, k), bottomCap = Add(bottomOut, k);
    triangles.PushTriangle(topOut, topCap, top, colour, colour, colour, true, true, false);
    triangles.PushTriangle(topCap, top, bottomCap, colour, colour, colour, true, false, true);
    triangles.PushTriangle(top, bottomCap, bottom, colour, colour, colour, false, true, false);
    triangles.PushTriangle(bottomCap, bottom, bottomOut, colour, colour, colour, true, false, true);
    return;
  }
  // The nudge points the way the cap goes, so the arcs round the cap's side.
  P n = nudge;
  // Core and its negative are exactly half a turn apart, so by themselves they do not tell which
  // side of p to go round. The stored nudge runs from P0 to P1 at both ends and has to be turned
  // for the start cap.
  if ((n.x > 0) != (k.x > 0)) n.x = -n.x;
  if ((n.y > 0) != (k.y > 0)) n.y = -n.y;
  const float step = RoundStep(t, r);
  TStrokeColour clear = colour;
  clear.a = 0;
  const P top = Add(p, core), bottom = Sub(p, core);
  TStrokeVertexArray strip(TStrokeVertexArray::kTriangleStrip);
  EmitArcBetween(strip, p, colour, colour, Add(core, n), Sub(n, core), step, t, 0, false, &top);
  strip.Push(bottom, colour, false);
  strip.Push(top, colour, false);
  // The filled half disc and the fading ring around it share one strip; the jump keeps triangles
  // from bridging them.
  strip.Jump();
  // Stretches the core vector from length t to t + r: with t = 2 and r = 1 the factor is 1.5,
  // which puts the outer vertex at distance 3.
  const double outer = (double(t) + r) / t;
  strip.Push(top, colour, false);
  strip.Push(Add(p, Mul(core, outer)), clear, false);
  EmitArcBetween(strip, p, colour, clear, Add(core, n), Sub(n, core), step, t, t + r, false, nullptr);
  strip.Push(bottom, colour, false);
  strip.Push(Sub(p, Mul(core, outer)), clear, false);
  triangles.Append(strip);
}

void EmitSegment(const TStrokePoint& p0, const TStrokePoint& p1, const TStrokeColour& c0, const TStrokeColour& c1,
                 const TStrokeEnd& e0, const TStrokeEnd& e1, TStrokeVertexArray& triangles,
                 const TStrokePoint& capStart, const TStrokePoint& capEnd) {
  auto inside = [](int8_t style) { return style == eStrokeCapButt || style == eStrokeCapSquare; };
  // Butt and square caps fade inside the end point, so the body must stop one cap vector short,
  // just where EmitStrokeCap starts, or the solid core would cover the fade.
  const P q0 = inside(e0.style) ? Sub(p0, capStart) : p0;
  const P q1 = inside(e1.style) ? Sub(p1, capEnd) : p1;
  const P a = Add(q0, e0.core), b = Sub(q0, e0.core), cf = Add(a, e0.fringe), df = Sub(b, e0.fringe);
  const P e = Add(q1, e1.core), g = Sub(q1, e1.core), ef = Add(e, e1.fringe), gf = Sub(g, e1.fringe);
  triangles.PushTriangle(a, b, e, c0, c0, c1, false, false, false);
  triangles.PushTriangle(b, e, g, c0, c1, c1, false, false, false);
  triangles.PushTriangle(a, cf, e, c0, c0, c1, false, true, false);
  triangles.PushTriangle(cf, e, ef, c0, c1, c1, true, false, true);
  triangles.PushTriangle(b, df, g, c0, c0, c1, false, true, false);
  triangles.PushTriangle(df, g, gf, c0, c1, c1, true, false, true);
  EmitStrokeCap(triangles, p0, e0.core, e0.fringe, capStart, e0.nudge, e0.t, e0.r, e0.style, c0);
  EmitStrokeCap(triangles, p1, e1.core, e1.fringe, capEnd, e1.nudge, e1.t, e1.r, e1.style, c1);
}

void StrokeSegment(TStrokeAnchor& anchor, const TStrokeOptions* options, bool capAtStart, bool capAtEnd,
                   int32_t endStyle) {
  const TStrokeOptions o = options ? *options : TStrokeOptions();
  P& p0 = anchor.points[0];
  P& p1 = anchor.points[1];
  const double w0 = anchor.widths[0], w1 = anchor.widths[1];
  const TStrokeColour c0 = Thin(anchor.colours[0], w0), c1 = Thin(anchor.colours[1], w1);
  const P d = Sub(p1, p0);
  double t0, r0;
  Widths(p0, p1, d, w0, o, true, t0, r0);
  double length;
  const P u = Unit(d, length);
  const P normal{-u.y, u.x};
  TStrokeEnd& e0 = anchor.ends[0];
  e0.core = Mul(normal, t0);
  e0.fringe = Mul(normal, r0);
  e0.t = static_cast<float>(t0);
  e0.r = static_cast<float>(r0);
  e0.nudge = Mul(u, 0.01);
  e0.style = o.cap;
  anchor.capStart = P();
  if (capAtStart) {
    // A square cap pushes the point itself outwards by the whole half-width; from there on it is
    // drawn like a butt.
    if (o.cap == eStrokeCapSquare) p0 = Sub(p0, Mul(u, t0 + r0));
    anchor.capStart = CapVector(Mul(u, -1), o);
  }
  // Equal widths reuse the first result, so a snapped t = 0.5 and r = 0 hold at both ends.
  double t1 = t0, r1 = r0;
  if (w1 != w0) Widths(p0, p1, d, w1, o, true, t1, r1);
  const int8_t style = endStyle == -1 ? o.cap : static_cast<int8_t>(endStyle);
  anchor.capEnd = P();
  if (capAtEnd) {
    if (style == eStrokeCapSquare) p1 = Add(p1, Mul(u, t1 + r1));
    anchor.capEnd = CapVector(u, o);
  }
  TStrokeEnd& e1 = anchor.ends[1];
  e1.core = Mul(normal, t1);
  e1.fringe = Mul(normal, r1);
  e1.t = static_cast<float>(t1);
  e1.r = static_cast<float>(r1);
  e1.nudge = Mul(u, 0.01);
  e1.style = style;
  EmitSegment(p0, p1, c0, c1, e0, e1, anchor.triangles, anchor.capStart, anchor.capEnd);
}

void SegmentVectors(TStrokePoint& p0, TStrokePoint& p1, double width, const TStrokeOptions* options, bool snap,
                    double* t, double* r, TStrokePoint* unit, double* length, TStrokePoint* core,
                    TStrokePoint* fringe) {
  const TStrokeOptions o = options ? *options : TStrokeOptions();
  double tt, rr;
  // Must come before the direction is taken, since snapping may move both points.
  Widths(p0, p1, Sub(p1, p0), width, o, snap, tt, rr);
  double l;
  const P u = Unit(Sub(p1, p0), l);
  const P normal{-u.y, u.x};
  if (t) *t = tt;
  if (r) *r = rr;
  if (unit) *unit = u;
  if (length) *length = l;
  if (core) *core = Mul(normal, tt);
  if (fringe) *fringe = Mul(normal, rr);
}
