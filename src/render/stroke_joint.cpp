/*
 * Turns the three points of an anchor into the triangles around one polyline vertex. StrokeJoint
 * hands thin and folded pieces to StrokeSegment; for the others it fills the anchor's ends with
 * core and fringe offsets, the miter, the inner corner and the joint style. EmitJointCaps and
 * EmitJoint then build triangles from that prepared state alone, so they must run after it is
 * complete. Offsets in the ends are vectors relative to their point, while the inner corner points
 * are absolute positions.
 */
#include "render/stroke_joint.h"

#include <algorithm>
#include <cmath>

#include "render/stroke_arcs.h"

namespace {

using P = TStrokePoint;

P Add(const P& a, const P& b) { return {a.x + b.x, a.y + b.y}; }
P Sub(const P& a, const P& b) { return {a.x - b.x, a.y - b.y}; }
P Mul(const P& a, double f) { return {a.x * f, a.y * f}; }
P Neg(const P& a) { return {-a.x, -a.y}; }
double Dot(const P& a, const P& b) { return a.x * b.x + a.y * b.y; }
bool IsZero(const P& a) { return a.x == 0 && a.y == 0; }

P Unit(const P& d) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y);
  // A vector of almost no length comes back undivided, so coinciding points give a zero direction
  // instead of a division by zero.
  return length > 1e-11 ? Mul(d, 1 / length) : d;
}
// Turns by 90 degrees and keeps the length: (1, 0) becomes (0, 1).
P LeftNormal(const P& u) { return {-u.y, u.x}; }

// v with the magnitudes of its components and the signs of reference's; a
// zero component of the reference counts as negative.
P TakeSigns(const P& v, const P& reference) {
  // The callers pass parallel vectors, for which taking the signs amounts to choosing between v
  // and -v: (3, -4) with the reference (-6, 8) becomes (-3, 4).
  return {reference.x > 0 ? std::fabs(v.x) : -std::fabs(v.x), reference.y > 0 ? std::fabs(v.y) : -std::fabs(v.y)};
}

// Which side of the line from a to b the point p lies on.
bool Side(const P& a, const P& b, const P& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) > 0; }

void Widths(double w, const TStrokeOptions& o, double& t, double& r) { CoreAndFringeForWidth(w, &o, t, r); }

// The length of the cap vector is the width of the fringe across the cap: 1, or `feathering` when
// caps are feathered.
P CapVector(const P& u, const TStrokeOptions& o) { return o.feather && !o.noFeatherAtCap ? Mul(u, o.feathering) : u; }

// For these styles the core is drawn back by the cap vector, so that the cap's fringe ends at the
// end point instead of beyond it.
bool InsideEnd(int8_t style) { return style == eStrokeCapButt || style == eStrokeCapSquare; }

// P1, P2 become P0, P1.
void ShiftAnchor(TStrokeAnchor& a) {
  // Copies upwards from index 0, because index 1 must be read before it is overwritten. Point 2
  // stays in place, and the ends are not shifted.
  a.points[0] = a.points[1];
  a.points[1] = a.points[2];
  a.colours[0] = a.colours[1];
  a.colours[1] = a.colours[2];
  a.widths[0] = a.widths[1];
  a.widths[1] = a.widths[2];
}

struct TTest {
  int32_t code = 0;
  P point;
  double along = 0;
};

TTest Intersect(const P& a, const P& b, const P& c, const P& d) {
  TTest test;
  test.code = IntersectLines(a, b, c, d, test.point, nullptr, &test.along);
  return test;
}

}  // namespace

void OrientLikeReference(TStrokePoint& v, const TStrokePoint& reference, const TStrokePoint& base,
                         const TStrokePoint& test) {
  // Serves vectors that belong to different segments, where copying signs would not work. With
  // base (0, 0), reference (0, 1) and test (1, 0), a v of (0, -2) sees the test point on the other
  // side and becomes (0, 2).
  if (Side(Add(base, reference), base, test) != Side(Add(base, v), base, test)) v = Neg(v);
}

// Works on a copy of the options but changes the anchor itself: points move for square caps and
// alphas are scaled, so an anchor has to be filled afresh for the next vertex.
void StrokeJoint(TStrokeAnchor& anchor, const TStrokeOptions* options, bool capAtFirst, bool capAtLast) {
  TStrokeOptions o = options ? *options : TStrokeOptions();
  // The pieces are pushed as separate triangles, so a strip is replaced by an empty list; a list
  // keeps what it already holds.
  if (anchor.triangles.GetMode() != TStrokeVertexArray::kTriangleList) {
    TStrokeVertexArray list;
    anchor.triangles.Swap(list);
  }
  // A zero cap vector is how EmitJointCaps recognises an end without a cap, and stale degenerate
  // flags in the ends would select the wrong triangles.
  anchor.capStart = anchor.capEnd = P();
  for (TStrokeEnd& e : anchor.ends) e = TStrokeEnd();
  const double w0 = anchor.widths[0], w1 = anchor.widths[1], w2 = anchor.widths[2];
  const bool varying = w1 != w0 || w1 != w2;
  const bool round = o.joint == eStrokeJointRound;
  const int8_t ownCap = o.cap;
  const int8_t turnCap = round ? eStrokeCapRound : eStrokeCapButt;

  // Too thin for a visible joint: the two legs are stroked separately, with the turn's cap style
  // at P1 and the caller's style at the outer ends. Width 1.5 goes this way without feathering,
  // but with a feathering of 1 the sum is 2.5 and a joint is built.
  if (w1 + (o.feather ? o.feathering : 0) < 1.6) {
    StrokeSegment(anchor, &o, capAtFirst, false, turnCap);
    ShiftAnchor(anchor);
    o.cap = turnCap;
    StrokeSegment(anchor, &o, false, capAtLast, ownCap);
    return;
  }

  for (int i = 0; i < 3; ++i) {
    const double w = anchor.widths[i];
    // CoreAndFringeForWidth gives one and the same geometry for widths from 0 up to 1, so a
    // thinner line shows through its alpha instead: width 0.5 halves it.
    if (w >= 0 && w < 1) anchor.colours[i].a *= static_cast<float>(w);
  }
  P& p0 = anchor.points[0];
  P& p1 = anchor.points[1];
  P& p2 = anchor.points[2];
  TStrokeEnd& e0 = anchor.ends[0];
  TStrokeEnd& e1 = anchor.ends[1];
  TStrokeEnd& e2 = anchor.ends[2];

  double t0, r0, t1, r1, t2, r2;
  Widths(w0, o, t0, r0);
  if (varying) {
    Widths(w1, o, t1, r1);
    Widths(w2, o, t2, r2);
  } else {
    t1 = t2 = t0;
    r1 = r2 = r0;
  }
  const P u1 = Unit(Sub(p1, p0));
  const P n1 = LeftNormal(u1);
  {
    P f = Mul(n1, r0);
    // P1 - P2 points away from the turn, so f ends up on the outer side. For P0 (0, 0), P1 (10,
    // 0), P2 (10, 10) the normal (0, 1) has a negative product with (0, -10) and is flipped to
    // point to negative y.
    if (Dot(f, Sub(p1, p2)) <= 0) f = Neg(f);
    e0.core = TakeSigns(Mul(n1, t0), f);
    e0.fringe = f;
    e0.nudge = u1;
    e0.t = static_cast<float>(t0);
    e0.r = static_cast<float>(r0);
    e0.style = o.cap;
    e1.corePrev = Mul(n1, t1);
    e1.fringePrev = Mul(n1, r1);
  }
  if (capAtFirst) {
    // Moves the anchor's own point outwards by the full half-width, 2.5 + 1.08 = 3.58 for width 6.
    // This has to precede q0, which is derived from the moved point.
    if (o.cap == eStrokeCapSquare) p0 = Sub(p0, Mul(u1, t0 + r0));
    anchor.capStart = CapVector(Neg(u1), o);
  }
  if (capAtLast) {
    const P u = Unit(Sub(p2, p1));
    e2.nudge = u;
    if (o.cap == eStrokeCapSquare) p2 = Add(p2, Mul(u, t2 + r2));
    anchor.capEnd = CapVector(u, o);
  }

  const bool inside = InsideEnd(o.cap);
  const P q0 = inside ? Sub(p0, anchor.capStart) : p0;
  const P q1 = p1;
  const P q2 = inside ? Sub(p2, anchor.capEnd) : p2;
  const P a1 = LeftNormal(Unit(Sub(q1, q0)));
  const P u2 = Unit(Sub(q2, q1));
  const P a2 = LeftNormal(u2);
  // T is a core offset and F the fringe offset beyond it: index 0 is at P0 and 1 at P1 across the
  // first segment, 12 at P1 and 22 at P2 across the second.
  P T0 = Mul(a1, t0), F0 = Mul(a1, r0), T1 = Mul(a1, t1), F1 = Mul(a1, r1);
  P T12 = Mul(a2, t1), F12 = Mul(a2, r1), T22 = Mul(a2, t2), F22 = Mul(a2, r2);
  e1.core = T12;
  e1.fringe = F12;
  e1.nudge = u2;
  e1.t = static_cast<float>(t1);
  e1.r = static_cast<float>(r1);

  // The cosine of the angle between the two legs: -1 when the path runs straight on, 0 at a right
  // angle, 1 when it folds back onto itself. `straight` covers turns of less than about 0.8
  // degrees.
  const double cosine = -Dot(u1, u2);
  const bool folded = cosine - 1 > -1e-11 && cosine - 1 < 1e-11;
  const bool straight = cosine < -0.9999;

  if (round || (o.joint == eStrokeJointMiter && o.cap == eStrokeCapRound) ||
      (o.joint == eStrokeJointBevel && cosine < 0)) {
    // The nudges slide the outer fringe corners along the line at P1. For round joints, miters
    // with round caps and bevels that turn by less than 90 degrees, they shrink to a hundredth.
    e0.nudge = Mul(e0.nudge, 0.01);
    e1.nudge = Mul(e1.nudge, 0.01);
    e2.nudge = Mul(e2.nudge, 0.01);
  }

  // Every vector to the outer side of the turn.
  if (Dot(T0, Sub(q1, q2)) <= 0) T0 = Neg(T0);
  // The fringe follows the sign its core offset was just given, so the T vectors must be oriented
  // first.
  F0 = TakeSigns(F0, T0);
  if (Dot(T1, Sub(q1, q2)) <= 0) T1 = Neg(T1);
  F1 = TakeSigns(F1, T1);
  e1.corePrev = TakeSigns(e1.corePrev, T1);
  e1.fringePrev = TakeSigns(e1.fringePrev, T1);
  // For the second segment, the outer side is the one facing away from P0.
  if (Dot(T12, Sub(q1, q0)) <= 0) T12 = Neg(T12);
  F12 = TakeSigns(F12, T12);
  e1.core = TakeSigns(e1.core, T12);
  e1.fringe = TakeSigns(e1.fringe, T12);
  if (Dot(T22, Sub(q1, q0)) <= 0) T22 = Neg(T22);
  F22 = TakeSigns(F22, T22);

  P x;
  // The miter tip is where the two outer core edges meet. In the right-angle example with width 6
  // it lies at (12.5, -2.5), so the miter is (2.5, -2.5) and its fringe, scaled by 1.08 / 2.5, is
  // (1.08, -1.08).
  const int32_t miterCode = IntersectLines(Add(q0, T0), Add(q1, T1), Add(q1, T12), Add(q2, T22), x);
  if (miterCode == 0) {
    e1.miter = e1.core;
    e1.miterFringe = e1.fringe;
  } else {
    e1.miter = Sub(x, q1);
    e1.miterFringe = t1 != 0 ? Mul(e1.miter, r1 / t1) : P();
  }

  const P innerFringeStart = Sub(Sub(q0, T0), F0), innerFringeEnd = Sub(Sub(q1, T1), F1);
  // i2 and i4 test whether the far end of the second segment cuts the first one's inner edge, with
  // and without fringe; a hit means that the second segment is too short for an ordinary inner
  // corner. i3 and i5 test the same with the segments exchanged.
  const TTest i2 = Intersect(Add(Add(q2, T22), F22), Sub(Sub(q2, T22), F22), innerFringeStart, innerFringeEnd);
  const TTest i3 = Intersect(Add(Add(q0, T0), F0), innerFringeStart, Sub(Sub(q2, T22), F22), Sub(Sub(q1, T12), F12));
  const TTest i4 = Intersect(Add(q2, T22), Sub(q2, T22), Sub(q0, T0), Sub(q1, T1));
  const TTest i5 = Intersect(Add(q0, T0), Sub(q0, T0), Sub(q2, T22), Sub(q1, T12));
  // Equal sides mean that the second segment's inner fringe edge does not cross the line of the
  // first one's, so the two edges have no corner in common.
  const bool sideA = Side(innerFringeStart, innerFringeEnd, Sub(Sub(q2, T22), F22));
  const bool sideB = Side(innerFringeStart, innerFringeEnd, Sub(Sub(q1, T12), F12));

  if (folded) {
    o.noFeatherAtCap = true;
    // The legs lie on top of each other, so one is stroked alone: the first if the second ends
    // alongside it, as with P0 (0, 0), P1 (10, 0), P2 (4, 0), otherwise the second.
    if (i4.code == 1) {
      StrokeSegment(anchor, &o, true, capAtLast, turnCap);
    } else {
      ShiftAnchor(anchor);
      o.cap = turnCap;
      StrokeSegment(anchor, &o, true, capAtLast, ownCap);
    }
    return;
  }

  if ((i3.code == 1 || i2.code == 1) && sideA == sideB) {
    e1.fringeDegenerate = true;
    e1.longFirst = i2.code == 1;
    const TTest& core = e1.longFirst ? i4 : i5;
    e1.innerCore = core.point;
    e1.innerFringe = (e1.longFirst ? i2 : i3).point;
    e1.ratio = static_cast<float>(core.along);
    // This floor fails EmitJoint's test for a ratio above 0.0001, so a corner that lies before the
    // long segment's start gets the ordinary core triangles.
    if (e1.ratio < 0) e1.ratio = 0.0001f;
    // Round and outer butt caps reach beyond the end point, so the cut is tested from there. If
    // the short leg's cap edge crosses the long leg's inner fringe edge, that crossing replaces
    // the inner fringe corner.
    const bool outside = o.cap == eStrokeCapRound || o.cap == eStrokeCapOuterButt;
    const P end0 = outside ? Add(p0, anchor.capStart) : p0;
    const P end2 = outside ? Add(p2, anchor.capEnd) : p2;
    TTest cap;
    if (e1.longFirst) {
      cap = Intersect(Add(Add(end2, T22), F22), Sub(end2, T22), Sub(Sub(end0, T0), F0), innerFringeEnd);
    } else {
      cap = Intersect(Add(Add(end0, T0), F0), Sub(end0, T0), Sub(Sub(end2, T22), F22), Sub(Sub(q1, T12), F12));
    }
    if (cap.code == 1) {
      e1.cutCap = true;
      e1.innerFringe = cap.point;
    }
  }
  // Runs after the fringe case so that the core's corner, ratio and choice of long leg win when
  // both apply.
  if (i5.code == 1 || i4.code == 1) {
    e1.coreDegenerate = true;
    e1.longFirst = i4.code == 1;
    const TTest& core = e1.longFirst ? i4 : i5;
    e1.innerCore = core.point;
    e1.ratio = static_cast<float>(core.along);
  }

  e1.style = o.joint;
  // Below about 11.7 degrees between the legs, a miter of constant width would reach more than 9.8
  // times the core's half-width from P1, so it becomes a bevel.
  if (e1.style == eStrokeJointMiter && cosine >= 0.979386) e1.style = eStrokeJointBevel;

  if (straight || miterCode == 0) {
    // On an almost straight path, the outer side is ill-defined and the outer edges have no
    // dependable meeting point. The offsets at P1 are therefore matched to P0's side, and the
    // miter is set to the plain core offset, which leaves its tip without extent. This overrides
    // bevel and round styles as well.
    OrientLikeReference(e1.fringe, e0.fringe, q1, q0);
    e1.core = TakeSigns(e1.core, e1.fringe);
    e1.miter = e1.core;
    e1.corePrev = TakeSigns(e1.corePrev, e1.core);
    e1.fringePrev = TakeSigns(e1.fringePrev, e1.core);
    e1.miterFringe = e1.fringe;
    e1.style = eStrokeJointMiter;
  }

  {
    const P v = LeftNormal(Unit(Sub(p2, p1)));
    P f = Mul(v, r2);
    // Must follow the straight case, which may have flipped the fringe at P1 that P2's side is
    // matched to.
    OrientLikeReference(f, e1.fringe, p1, p2);
    e2.core = TakeSigns(Mul(v, t2), f);
    e2.fringe = f;
    e2.t = static_cast<float>(t2);
    e2.r = static_cast<float>(r2);
    e2.style = o.cap;
  }

  if (capAtFirst || capAtLast) EmitJointCaps(anchor);
  EmitJoint(anchor);
}

void EmitJointCaps(TStrokeAnchor& anchor) {
  const TStrokeEnd& e1 = anchor.ends[1];
  for (int which = 0; which < 2; ++which) {
    const int index = which == 0 ? 0 : 2;
    const P& k = which == 0 ? anchor.capStart : anchor.capEnd;
    if (IsZero(k)) continue;
    const TStrokeEnd& e = anchor.ends[index];
    const P& p = anchor.points[index];
    TStrokeVertexArray cap;
    EmitStrokeCap(cap, p, e.core, e.fringe, k, e.nudge, e.t, e.r, e.style, anchor.colours[index]);
    // The start cap sits on the short segment when the second one is long, and the end cap when
    // the first one is.
    const bool shortOne = which == 0 ? !e1.longFirst : e1.longFirst;
    if (e1.fringeDegenerate && e1.cutCap && shortOne) {
      if (e.style == eStrokeCapRound) {
        // The cut line runs from the inner corner to the long segment's inner core corner at its
        // far end; the third point, beyond the cap's inner side, picks a side of that line.
        const P farCorner =
            e1.longFirst ? Sub(anchor.points[0], anchor.ends[0].core) : Sub(anchor.points[2], anchor.ends[2].core);
        cap.CutByLine(e1.innerCore, farCorner, Sub(Sub(Add(k, p), Mul(e.core, 2)), e.fringe));
      } else {
        const P q = e.style == eStrokeCapOuterButt ? p : Sub(p, k);
        cap.CutByLine(e1.innerCore, e1.innerFringe, Add(Sub(Sub(q, e.core), e.fringe), k));
      }
    }
    anchor.triangles.Append(cap);
  }
}

void EmitJoint(TStrokeAnchor& anchor) {
  const TStrokeEnd& e0 = anchor.ends[0];
  const TStrokeEnd& e1 = anchor.ends[1];
  const TStrokeEnd& e2 = anchor.ends[2];
  // Repeats the drawing back that StrokeJoint applied to q0 and q2, so the corners match those
  // used for the intersections.
  const P p0 = InsideEnd(e0.style) ? Sub(anchor.points[0], anchor.capStart) : anchor.points[0];
  const P& p1 = anchor.points[1];
  const P p2 = InsideEnd(e2.style) ? Sub(anchor.points[2], anchor.capEnd) : anchor.points[2];
  const TStrokeColour& c0 = anchor.colours[0];
  const TStrokeColour& c1 = anchor.colours[1];
  const TStrokeColour& c2 = anchor.colours[2];
  TStrokeVertexArray& out = anchor.triangles;

  // Capitals lie on the outer side and small letters on the inner one, while a trailing f is the
  // fringe's outer edge: S and s at P0, G and g at P2. At P1, E ends the first segment, F starts
  // the second, A is the miter tip and B the inner corner.
  const P S = Add(p0, e0.core), s = Sub(p0, e0.core), Sf = Add(S, e0.fringe), sf = Sub(s, e0.fringe);
  const P E = Add(p1, e1.corePrev), Ef = Add(Add(E, e1.fringePrev), e0.nudge);
  const P F = Add(p1, e1.core), Ff = Sub(Add(F, e1.fringe), e1.nudge);
  const P A = Add(p1, e1.miter), Af = Add(A, e1.miterFringe);
  P B = Sub(p1, e1.miter), Bf = Sub(B, e1.miterFringe);
  const P G = Add(p2, e2.core), g = Sub(p2, e2.core), Gf = Add(G, e2.fringe), gf = Sub(g, e2.fringe);

  TStrokeColour k = c1;
  if (e1.coreDegenerate || e1.fringeDegenerate) {
    // The ratio runs from the long segment's far end towards P1. For 0.36 the root is 0.6: k lies
    // 60% of the way from c0 to c1, or 40% of the way from c1 to c2 when the second segment is
    // long.
    const float root = std::sqrt(std::max(e1.ratio, 0.0f));
    k = e1.longFirst ? LerpColour(c0, c1, std::clamp(root, 0.0f, 1.0f))
                     : LerpColour(c1, c2, std::clamp(1 - root, 0.0f, 1.0f));
  }
  const bool no = false, fade = true;

  // Cores.
  if (e1.coreDegenerate) {
    // The long segment keeps both of its core triangles, while the short one gets a single
    // triangle, since its inner far corner is already covered.
    B = e1.innerCore;
    if (e1.fringeDegenerate) Bf = e1.innerFringe;
    out.PushTriangle(S, E, B, c0, c1, c1, no, no, no);
    out.PushTriangle(B, F, G, c1, c1, c2, no, no, no);
    if (e1.longFirst) {
      out.PushTriangle(B, S, s, c1, c0, c0, no, no, no);
    } else {
      out.PushTriangle(B, G, g, c1, c2, c2, no, no, no);
    }
  } else if (e1.fringeDegenerate && e1.ratio > 0.0001f) {
    const P& I = e1.innerCore;
    if (e1.longFirst) {
      out.PushTriangle(B, F, G, c1, c1, c2, no, no, no);
      out.PushTriangle(B, G, g, c1, c2, c2, no, no, no);
      out.PushTriangle(S, E, B, c0, c1, c1, no, no, no);
      out.PushTriangle(S, I, B, c0, k, c1, no, no, no);
      out.PushTriangle(S, I, s, c0, k, c0, no, no, no);
    } else {
      out.PushTriangle(S, E, B, c0, c1, c1, no, no, no);
      out.PushTriangle(B, S, s, c1, c0, c0, no, no, no);
      out.PushTriangle(F, B, G, c1, c1, c2, no, no, no);
      out.PushTriangle(B, G, I, c1, c2, k, no, no, no);
      out.PushTriangle(g, I, G, c2, k, c2, no, no, no);
    }
  } else {
    out.PushTriangle(S, E, B, c0, c1, c1, no, no, no);
    out.PushTriangle(B, S, s, c1, c0, c0, no, no, no);
    out.PushTriangle(B, F, G, c1, c1, c2, no, no, no);
    out.PushTriangle(B, G, g, c1, c2, c2, no, no, no);
  }

  // Joint core.
  const float step = RoundStep(e1.t, e1.r);
  if (e1.style == eStrokeJointMiter) {
    out.PushTriangle(E, F, A, c1, c1, c1, no, no, no);
    out.PushTriangle(E, F, B, c1, c1, c1, no, no, no);
  } else if (e1.style == eStrokeJointBevel) {
    out.PushTriangle(E, F, B, c1, c1, c1, no, no, no);
  } else if (e1.style == eStrokeJointRound) {
    TStrokeVertexArray fan(TStrokeVertexArray::kTriangleStrip);
    EmitArcBetween(fan, p1, c1, c1, e1.corePrev, e1.core, step, e1.t, 0, false, &B);
    out.Append(fan);
  }

  // Inner fringes.
  if (e1.fringeDegenerate) {
    const P& I = e1.innerCore;
    const P& J = e1.innerFringe;
    const TStrokeColour kk = e1.coreDegenerate ? c1 : k;
    if (e1.longFirst) {
      out.PushTriangle(I, s, J, kk, c0, c1, no, no, fade);
      out.PushTriangle(s, J, sf, c0, c1, c0, no, fade, fade);
      if (!e1.coreDegenerate) {
        const P M = Mul(Add(I, p2), 0.5);
        out.PushTriangle(B, I, M, c1, k, c1, no, no, fade);
        out.PushTriangle(B, g, M, c1, c2, c1, no, no, fade);
      }
    } else {
      out.PushTriangle(I, g, J, kk, c2, c1, no, no, fade);
      out.PushTriangle(g, J, gf, c2, c1, c2, no, fade, fade);
      if (!e1.coreDegenerate) {
        const P M = Mul(Add(s, I), 0.5);
        out.PushTriangle(B, I, M, c1, k, c1, no, no, fade);
        out.PushTriangle(B, s, M, c1, c0, c1, no, no, fade);
      }
    }
  } else {
    out.PushTriangle(B, s, Bf, c1, c0, c1, no, no, fade);
    out.PushTriangle(s, Bf, sf, c0, c1, c0, no, fade, fade);
    out.PushTriangle(B, g, Bf, c1, c2, c1, no, no, fade);
    out.PushTriangle(g, Bf, gf, c2, c1, c2, no, fade, fade);
  }

  // Outer fringes.
  out.PushTriangle(E, S, Ef, c1, c0, c1, no, no, fade);
  out.PushTriangle(S, Ef, Sf, c0, c1, c0, no, fade, fade);
  out.PushTriangle(F, G, Ff, c1, c2, c1, no, no, fade);
  out.PushTriangle(G, Ff, Gf, c2, c1, c2, no, fade, fade);

  // Joint fringe.
  if (e1.style == eStrokeJointMiter) {
    out.PushTriangle(A, F, Af, c1, c1, c1, no, no, fade);
    out.PushTriangle(F, Af, Ff, c1, c1, c1, no, fade, fade);
    out.PushTriangle(A, E, Af, c1, c1, c1, no, no, fade);
    out.PushTriangle(E, Af, Ef, c1, c1, c1, no, fade, fade);
  } else if (e1.style == eStrokeJointBevel) {
    out.PushTriangle(E, F, Ef, c1, c1, c1, no, no, fade);
    out.PushTriangle(F, Ef, Ff, c1, c1, c1, no, fade, fade);
  } else if (e1.style == eStrokeJointRound) {
    // Arcs take a colour for either edge, so the fade is made by an outer colour with alpha 0 and
    // not by vertex flags.
    TStrokeColour clear = c1;
    clear.a = 0;
    TStrokeVertexArray ring(TStrokeVertexArray::kTriangleStrip);
    EmitArcBetween(ring, p1, c1, clear, e1.corePrev, e1.core, step, e1.t, e1.t + e1.r, false, nullptr);
    out.Append(ring);
  }
}
