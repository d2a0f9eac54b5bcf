/*
 * Splits a polyline into smooth and sharp runs by how much it turns at its interior points, then
 * strokes the runs in order. Smooth runs become three long strips, while sharp runs get a
 * StrokeJoint piece for each interior point. Neighbouring runs share one segment and meet at its
 * midpoint, with matching colour and width and without caps. The public variants all lead to
 * StrokePolylineWithFlags, which settles caps and finds the runs. A run's triangles go through
 * Output, which draws or collects them.
 */
#include "render/stroke_polyline.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "render/stroke_joint.h"
#include "render/stroke_segment.h"

namespace {

using P = TStrokePoint;

const TStrokeColour& ColourAt(const TStrokeColour* colours, const TStrokeRunFlags& f, int32_t i) {
  // With a constant colour, the array may hold a single element, so index 0 is the one that may be
  // read.
  return colours[f.constColour ? 0 : i];
}
double WidthAt(const double* widths, const TStrokeRunFlags& f, int32_t i) { return widths[f.constWidth ? 0 : i]; }

double Length(const P& d) { return std::sqrt(d.x * d.x + d.y * d.y); }

P UnitNormal(const P& from, const P& to) {
  P n{-(to.y - from.y), to.x - from.x};
  const double l = Length(n);
  // The normal of a segment from (0, 0) to (3, 4) is (-0.8, 0.6); coinciding points leave it at
  // zero length instead of dividing by zero.
  if (l > 1e-11) n = {n.x / l, n.y / l};
  return n;
}

// Appends the pieces to the caller's target or draws them, then outlines
// them when asked.
void Output(const TStrokeOptions& o, std::initializer_list<const TStrokeVertexArray*> pieces) {
  const TStrokeOutput* out = o.output;
  for (const TStrokeVertexArray* piece : pieces) {
    // Keeping needs both the flag and a target; with either missing, the pieces are drawn.
    if (out && out->keep && out->target) {
      out->target->Append(*piece);
    } else {
      piece->Draw();
    }
  }
  // A second pass, so that the outlines lie on top of all the pieces and not under later ones.
  // Kept pieces are outlined too.
  if (out && out->outlineTriangles) {
    for (const TStrokeVertexArray* piece : pieces) piece->DrawTriangleOutlines();
  }
}

// The six pushes of a smooth run at one point.
void PushSmooth(TStrokeVertexArray& core, TStrokeVertexArray& left, TStrokeVertexArray& right, const P& p,
                const P& normal, const TStrokeColour& colour, double width, const TStrokeOptions& o) {
  double t, r;
  CoreAndFringeForWidth(width, &o, t, r);
  const P T{normal.x * t, normal.y * t}, F{normal.x * r, normal.y * r};
  const P plus{p.x + T.x, p.y + T.y}, minus{p.x - T.x, p.y - T.y};
  // The core's two edge points are repeated as inner edges of the fringes, so the strips meet
  // without gaps. At (10, 0) with normal (0, 1) and width 6, the core spans y from -2.5 to 2.5 and
  // the fringes reach -3.58 and 3.58.
  core.Push(plus, colour, false);
  core.Push(minus, colour, false);
  left.Push(plus, colour, false);
  left.Push({plus.x + F.x, plus.y + F.y}, colour, true);
  right.Push(minus, colour, false);
  right.Push({minus.x - F.x, minus.y - F.y}, colour, true);
}

}  // namespace

void InterpolateStrokePoint(const TStrokePoint* points, const TStrokeColour* colours, const double* widths,
                            const TStrokeRunFlags& flags, int32_t i, double parameter, TStrokePoint& point,
                            TStrokeColour& colour, double& width) {
  // The parameter is a choice of three, not a free position: 0 and 1 give the exact end points,
  // and any other value gives the midpoint.
  if (parameter == 0) {
    point = points[i];
    colour = ColourAt(colours, flags, i);
    width = WidthAt(widths, flags, i);
  } else if (parameter == 1) {
    point = points[i + 1];
    colour = ColourAt(colours, flags, i + 1);
    width = WidthAt(widths, flags, i + 1);
  } else {
    point = {(points[i].x + points[i + 1].x) * 0.5, (points[i].y + points[i + 1].y) * 0.5};
    colour = LerpColour(ColourAt(colours, flags, i), ColourAt(colours, flags, i + 1), 0.5f);
    width = (WidthAt(widths, flags, i) + WidthAt(widths, flags, i + 1)) * 0.5;
  }
}

void StrokeSmoothRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                     const TStrokeOptions* options, const TStrokeRunFlags* flags) {
  if (n < 2) return;
  const TStrokeOptions o = options ? *options : TStrokeOptions();
  const TStrokeRunFlags f = flags ? *flags : TStrokeRunFlags();
  const bool capFirst = !f.noCapFirst, capLast = !f.noCapLast;
  TStrokeVertexArray core(TStrokeVertexArray::kTriangleStrip), left(TStrokeVertexArray::kTriangleStrip),
      right(TStrokeVertexArray::kTriangleStrip);
  // A point gets one cross-section, perpendicular to the segment that arrives there. That is
  // enough for small turns and saves the joint geometry.
  for (int32_t i = 1; i <= n - 2; ++i) {
    PushSmooth(core, left, right, points[i], UnitNormal(points[i - 1], points[i]), ColourAt(colours, f, i),
               WidthAt(widths, f, i), o);
  }
  P mid;
  TStrokeColour midColour;
  double midWidth;
  // The strips stop at the midpoint of the last segment, which is where a following run begins.
  InterpolateStrokePoint(points, colours, widths, f, n - 2, 0.5, mid, midColour, midWidth);
  PushSmooth(core, left, right, mid, UnitNormal(points[n - 2], points[n - 1]), midColour, midWidth, o);

  TStrokeAnchor first;
  // The strips start at point 1, so the stretch before it is a segment of its own, from the first
  // point or, when continuing another run, from the midpoint.
  InterpolateStrokePoint(points, colours, widths, f, 0, f.joinFirst ? 0.5 : 0, first.points[0], first.colours[0],
                         first.widths[0]);
  first.points[1] = points[1];
  first.colours[1] = ColourAt(colours, f, 1);
  first.widths[1] = WidthAt(widths, f, 1);
  StrokeSegment(first, &o, capFirst, false, -1);

  TStrokeAnchor last;
  // When another run follows, it covers the rest of the last segment; this piece then stays empty.
  if (!f.joinLast) {
    last.points[0] = mid;
    last.colours[0] = midColour;
    last.widths[0] = midWidth;
    last.points[1] = points[n - 1];
    last.colours[1] = ColourAt(colours, f, n - 1);
    last.widths[1] = WidthAt(widths, f, n - 1);
    StrokeSegment(last, &o, false, capLast, -1);
  }
  Output(o, {&core, &left, &right, &first.triangles, &last.triangles});
}

void StrokeSharpRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                    const TStrokeOptions* options, const TStrokeRunFlags* flags) {
  if (n < 2) return;
  const TStrokeOptions o = options ? *options : TStrokeOptions();
  const TStrokeRunFlags f = flags ? *flags : TStrokeRunFlags();
  const bool capFirst = !f.noCapFirst, capLast = !f.noCapLast;
  // Two points have no interior vertex to build a joint around, so the line is one segment with
  // both caps.
  if (n == 2) {
    TStrokeAnchor anchor;
    for (int32_t i = 0; i < 2; ++i) {
      anchor.points[i] = points[i];
      anchor.colours[i] = ColourAt(colours, f, i);
      anchor.widths[i] = WidthAt(widths, f, i);
    }
    StrokeSegment(anchor, &o, capFirst, capLast, -1);
    Output(o, {&anchor.triangles});
    return;
  }
  TStrokeVertexArray triangles;
  P prev;
  TStrokeColour prevColour;
  double prevWidth;
  // `prev` carries the end of one piece to the start of the next. For four points, the pieces are
  // point 0, point 1, midpoint of 1 and 2, and then that midpoint, point 2, point 3.
  InterpolateStrokePoint(points, colours, widths, f, 0, f.joinFirst ? 0.5 : 0, prev, prevColour, prevWidth);
  for (int32_t i = 1; i <= n - 2; ++i) {
    // A fresh anchor per vertex, because StrokeJoint alters the points and colours it is given.
    TStrokeAnchor anchor;
    anchor.points[0] = prev;
    anchor.colours[0] = prevColour;
    anchor.widths[0] = prevWidth;
    anchor.points[1] = points[i];
    anchor.colours[1] = ColourAt(colours, f, i);
    anchor.widths[1] = WidthAt(widths, f, i);
    // Overwrites `prev`, so the anchor's first point must have been taken from it already.
    InterpolateStrokePoint(points, colours, widths, f, i, i == n - 2 && !f.joinLast ? 1 : 0.5, prev, prevColour,
                           prevWidth);
    anchor.points[2] = prev;
    anchor.colours[2] = prevColour;
    anchor.widths[2] = prevWidth;
    StrokeJoint(anchor, &o, i == 1 && capFirst, i == n - 2 && capLast);
    triangles.Append(anchor.triangles);
  }
  Output(o, {&triangles});
}

void StrokeRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
               const TStrokeOptions* options, const TStrokeRunFlags* flags, int32_t s, int32_t e, bool smooth) {
  // Steps back one point so that the run can begin at the midpoint of the segment ending at s; e
  // is inclusive. With s = 3, e = 6 and n = 10, points 2 to 6 are passed, and the stroke runs from
  // the midpoint of 2 and 3 to that of 5 and 6 without caps.
  const int32_t start = s > 0 ? s - 1 : s;
  TStrokeRunFlags f = flags ? *flags : TStrokeRunFlags();
  f.joinFirst = start != 0;
  f.joinLast = e != n - 1;
  f.noCapFirst = f.noCapFirst || start != 0;
  f.noCapLast = f.noCapLast || e != n - 1;
  // Constant arrays are not shifted, since they may hold one element. `segmentLengths` is not
  // shifted either; the run functions do not read it.
  const TStrokeColour* c = f.constColour ? colours : colours + start;
  const double* w = f.constWidth ? widths : widths + start;
  (smooth ? StrokeSmoothRun : StrokeSharpRun)(points + start, c, w, e - start + 1, options, &f);
}

void StrokePolylineWithFlags(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                             const TStrokeOptions* options, const TStrokeRunFlags* flags) {
  if (n < 2 || !points || !colours || !widths) return;
  TStrokeOptions o = options ? *options : TStrokeOptions();
  TStrokeRunFlags f = flags ? *flags : TStrokeRunFlags();
  // Splits the modifier from the style, because later code compares `cap` with the plain styles.
  // For 21, tens is 2 and the cap becomes 1: round, at the last end only.
  if (o.cap >= 10) {
    const int tens = o.cap / 10;
    o.cap = static_cast<int8_t>(o.cap - tens * 10);
    if (tens == 1 || tens == 3) f.noCapLast = true;
    if (tens == 2 || tens == 3) f.noCapFirst = true;
  }
  // Below the width at which joints are built, looking for smooth runs brings nothing, so the
  // whole line is one sharp run.
  if (f.constWidth && widths[0] < 1.6) {
    StrokeSharpRun(points, colours, widths, n, &o, &f);
    return;
  }
  bool smoothRun = false;
  int32_t a = 0, b = 0;
  if (n - 1 > 1) {
    const double cos10 = std::cos(std::numbers::pi / 18), cos15 = std::cos(std::numbers::pi / 12);
    const double cos25 = std::cos(0.4363323129985824);
    for (int32_t i = 1; i <= n - 2; ++i) {
      P d1{points[i].x - points[i - 1].x, points[i].y - points[i - 1].y};
      P d2{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y};
      double m;
      if (f.segmentLengths) {
        // Supplied lengths are divided by without a check, so they must not be 0; lengths measured
        // here are guarded instead.
        const double l1 = f.segmentLengths[i], l2 = f.segmentLengths[i + 1];
        d1 = {d1.x / l1, d1.y / l1};
        d2 = {d2.x / l2, d2.y / l2};
        m = (l1 + l2) * 0.5;
      } else {
        const double l1 = Length(d1), l2 = Length(d2);
        if (l1 > 1e-11) d1 = {d1.x / l1, d1.y / l1};
        if (l2 > 1e-11) d2 = {d2.x / l2, d2.y / l2};
        m = (l1 + l2) * 0.5;
      }
      const double c = d1.x * d2.x + d1.y * d2.y;
      const double w = WidthAt(widths, f, i);
      // A point is smooth if the path turns by less than 10 degrees, by less than 15 when the
      // width is under 7, or by less than 25 when the width exceeds the mean length of the two
      // adjacent segments.
      const bool smooth = (w < 7 && c > cos15) || c > cos10 || (w > m && c > cos25);
      if (smooth && !smoothRun) {
        smoothRun = true;
        // a is where the smooth run starts and b where the last sharp run started. A run that
        // begins at the first interior point also takes in point 0, so no sharp run precedes it.
        a = i == 1 ? 0 : i;
        if (a > 1) StrokeRun(points, colours, widths, n, &o, &f, b, a, false);
      } else if (!smooth && smoothRun) {
        // Example with six points, smooth at 1 and 2 and sharp at 3 and 4: at i = 3 points 0 to 3
        // are stroked as a smooth run up to the midpoint of 2 and 3, and b becomes 3. The tail
        // then strokes points 2 to 5 from that midpoint on.
        StrokeRun(points, colours, widths, n, &o, &f, a, i, true);
        b = i;
        smoothRun = false;
      }
    }
  }
  // The loop strokes a run when the next one begins, so the last run is still pending here, as is
  // the whole line if the kind never changed.
  int32_t start = -1;
  bool smoothTail = false;
  if (smoothRun && b < n - 1) {
    start = a > 0 ? a - 1 : a;
    smoothTail = true;
  } else if (!smoothRun && a < n - 1) {
    start = b > 0 ? b - 1 : b;
  }
  if (start < 0) return;
  TStrokeRunFlags tail = f;
  tail.joinFirst = start != 0;
  // The tail reaches the real end of the line, so its last cap is left to the caller's flags.
  tail.joinLast = false;
  tail.noCapFirst = tail.noCapFirst || start != 0;
  const TStrokeColour* c = f.constColour ? colours : colours + start;
  const double* w = f.constWidth ? widths : widths + start;
  (smoothTail ? StrokeSmoothRun : StrokeSharpRun)(points + start, c, w, n - start, &o, &tail);
}

void StrokePolyline(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                    const TStrokeOptions* options) {
  StrokePolylineWithFlags(points, colours, widths, n, options, nullptr);
}

void StrokePolylineOneWidth(const TStrokePoint* points, const TStrokeColour* colours, double width, int32_t n,
                            const TStrokeOptions* options) {
  TStrokeRunFlags f;
  f.constWidth = true;
  // The flag makes the address of a single value serve as the whole array; the parameter lives
  // until the call returns.
  StrokePolylineWithFlags(points, colours, &width, n, options, &f);
}

void StrokePolylineOneColour(const TStrokePoint* points, TStrokeColour colour, const double* widths, int32_t n,
                             const TStrokeOptions* options) {
  TStrokeRunFlags f;
  f.constColour = true;
  StrokePolylineWithFlags(points, &colour, widths, n, options, &f);
}

void StrokePolylineOneColourOneWidth(const TStrokePoint* points, TStrokeColour colour, double width, int32_t n,
                                     const TStrokeOptions* options) {
  TStrokeRunFlags f;
  f.constColour = f.constWidth = true;
  StrokePolylineWithFlags(points, &colour, &width, n, options, &f);
}

void StrokeLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colourA,
                const TStrokeColour& colourB, double widthA, double widthB, const TStrokeOptions* options) {
  const P points[2] = {a, b};
  const TStrokeColour colours[2] = {colourA, colourB};
  const double widths[2] = {widthA, widthB};
  StrokePolylineWithFlags(points, colours, widths, 2, options, nullptr);
}

void StrokeLineOneWidth(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colourA,
                        const TStrokeColour& colourB, double width, const TStrokeOptions* options) {
  StrokeLine(a, b, colourA, colourB, width, width, options);
}

void StrokeLineOneColour(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colour, double widthA,
                         double widthB, const TStrokeOptions* options) {
  StrokeLine(a, b, colour, colour, widthA, widthB, options);
}

void StrokeLineOneColourOneWidth(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colour,
                                 double width, const TStrokeOptions* options) {
  const P points[2] = {a, b};
  TStrokeRunFlags f;
  f.constColour = f.constWidth = true;
  StrokePolylineWithFlags(points, &colour, &width, 2, options, &f);
}
