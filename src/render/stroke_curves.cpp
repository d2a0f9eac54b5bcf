#include "render/stroke_curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/stroke_polyline.h"

namespace {

using P = TStrokePoint;

P Mid(const P& a, const P& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

double AngleDifference(const P& a0, const P& a1, const P& b0, const P& b1) {
  double d = std::fabs(std::atan2(a1.y - a0.y, a1.x - a0.x) - std::atan2(b1.y - b0.y, b1.x - b0.x));
  if (d >= std::numbers::pi) d = 2 * std::numbers::pi - d;
  return d;
}

double Squared(const P& a, const P& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

void AddToPath(const P& p, void* context) { static_cast<TStrokePath*>(context)->AddPoint(p, nullptr, 0); }

bool IsColourKind(int8_t k) { return k == eStrokeGradientColourAndAlpha || k == eStrokeGradientColour; }
bool IsAlphaKind(int8_t k) { return k == eStrokeGradientColourAndAlpha || k == eStrokeGradientAlpha; }
bool IsWidthKind(int8_t k) { return k == eStrokeGradientWidth; }

// The stops around a position for one quantity; the searches go on from
// where the previous point left them.
struct TStopPair {
  bool (*matches)(int8_t);
  int32_t upper = -1;
  int32_t lower = -1;
  bool any = false;

  void Find(const TStrokeGradientStop* stops, int32_t count, double f) {
    int32_t found = -1;
    for (int32_t j = std::max(upper, 0); j < count; ++j) {
      if (matches(stops[j].kind) && stops[j].t >= f) {
        found = j;
        break;
      }
    }
    if (found >= 0) {
      upper = found;
    } else if (upper < 0) {
      // Past every stop from the start: the last one holds.
      for (int32_t j = count - 1; j >= 0 && upper < 0; --j)
        if (matches(stops[j].kind)) upper = j;
    }
    found = -1;
    for (int32_t j = upper; j >= 0; --j) {
      if (matches(stops[j].kind) && stops[j].t <= f) {
        found = j;
        break;
      }
    }
    if (found >= 0) {
      lower = found;
    } else if (lower < 0) {
      lower = upper;
    }
  }

  // 0 at the lower stop, 1 at the upper; -1 when they are one stop.
  double Fraction(const TStrokeGradientStop* stops, double f) const {
    const double dt = stops[upper].t - stops[lower].t;
    if (lower == upper || !(dt > 0)) return -1;
    return f - stops[lower].t;
  }
};

}  // namespace

void TStrokePath::AddPoint(const TStrokePoint& p, const TStrokeColour* colour, double width) {
  if (count > 0 && points.back() == p) return;
  if (count > 0) {
    const double l = std::sqrt(Squared(p, points.back()));
    totalLength += l;
    segmentLengths.push_back(l);
  }
  points.push_back(p);
  colours.push_back(colour ? *colour : colours.empty() ? TStrokeColour{0, 0, 0, 1} : colours.back());
  widths.push_back(width != 0 ? width : widths.empty() ? 1.0 : widths.back());
  ++count;
}

void SubdivideBezier(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                     int32_t level, double angleTolerance, double cuspLimit, double tol2, TBezierPointCallback callback,
                     void* context) {
  // Iterates on the second half and recurses on the first, so the depth
  // limit bounds both.
  P a = p1, b = p2, c = p3, d = p4;
  for (;; ++level) {
    if (level > 32) return;
    const P p12 = Mid(a, b), p23 = Mid(b, c), p34 = Mid(c, d);
    const P p123 = Mid(p12, p23), p234 = Mid(p23, p34), p1234 = Mid(p123, p234);
    const double dx = d.x - a.x, dy = d.y - a.y;
    double d2 = std::fabs((b.x - d.x) * dy - (b.y - d.y) * dx);
    double d3 = std::fabs((c.x - d.x) * dy - (c.y - d.y) * dx);
    const bool angles = angleTolerance >= 0.01;
    const double k = dx * dx + dy * dy;
    const bool big2 = d2 > 1e-30, big3 = d3 > 1e-30;
    if (!big2 && !big3) {
      if (k == 0) {
        d2 = Squared(b, a);
        d3 = Squared(c, d);
      } else {
        const double s2 = ((b.x - a.x) * dx + (b.y - a.y) * dy) / k;
        const double s3 = ((c.x - a.x) * dx + (c.y - a.y) * dy) / k;
        if (s2 > 0 && s2 < 1 && s3 > 0 && s3 < 1) return;
        auto distance = [&](const P& q, double s) {
          if (s <= 0) return Squared(q, a);
          if (s >= 1) return Squared(q, d);
          return Squared(q, {a.x + s * dx, a.y + s * dy});
        };
        d2 = distance(b, s2);
        d3 = distance(c, s3);
      }
      if (d2 > d3 && d2 < tol2) {
        callback(b, context);
        return;
      }
      if (d2 <= d3 && d3 < tol2) {
        callback(c, context);
        return;
      }
    } else if (!big2) {
      if (d3 * d3 <= tol2 * k) {
        if (!angles) {
          callback(p23, context);
          return;
        }
        const double da = AngleDifference(c, d, b, c);
        if (da < angleTolerance) {
          callback(b, context);
          callback(c, context);
          return;
        }
        if (cuspLimit != 0 && da > cuspLimit) {
          callback(c, context);
          return;
        }
      }
    } else if (!big3) {
      if (d2 * d2 <= tol2 * k) {
        if (!angles) {
          callback(p23, context);
          return;
        }
        const double da = AngleDifference(b, c, a, b);
        if (da < angleTolerance) {
          callback(b, context);
          callback(c, context);
          return;
        }
        if (cuspLimit != 0 && da > cuspLimit) {
          callback(b, context);
          return;
        }
      }
    } else if ((d2 + d3) * (d2 + d3) <= tol2 * k) {
      if (!angles) {
        callback(p23, context);
        return;
      }
      const double da1 = AngleDifference(b, c, a, b), da2 = AngleDifference(c, d, b, c);
      if (da1 + da2 < angleTolerance) {
        callback(p23, context);
        return;
      }
      if (cuspLimit != 0) {
        if (da1 > cuspLimit) {
          callback(b, context);
          return;
        }
        if (da2 > cuspLimit) {
          callback(c, context);
          return;
        }
      }
    }
    SubdivideBezier(a, p12, p123, p1234, level + 1, angleTolerance, cuspLimit, tol2, callback, context);
    a = p1234;
    b = p234;
    c = p34;
  }
}

void FlattenBezier(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                   double scale, double angleTolerance, double cuspLimit, TBezierPointCallback callback,
                   void* context) {
  const double tolerance = 0.5 / scale;
  callback(p1, context);
  SubdivideBezier(p1, p2, p3, p4, 0, angleTolerance, cuspLimit, tolerance * tolerance, callback, context);
  callback(p4, context);
}

void ApplyStrokeGradient(const TStrokeGradient* gradient, TStrokeColour* colours, double* widths,
                         const double* segmentLengths, int32_t count, double totalLength) {
  if (!gradient || !gradient->stops || gradient->count < 2 || count < 1) return;
  const TStrokeGradientStop* stops = gradient->stops;
  const int32_t n = gradient->count;
  TStopPair colour{IsColourKind}, alpha{IsAlphaKind}, width{IsWidthKind};
  for (TStopPair* q : {&colour, &alpha, &width})
    for (int32_t j = 0; j < n; ++j) q->any = q->any || q->matches(stops[j].kind);
  double s = 0;
  for (int32_t k = 0; k < count; ++k) {
    s += segmentLengths[k];
    double f = s;
    if (gradient->unit != 1) f = totalLength > 0 ? s / totalLength : 0;
    if (colour.any) {
      colour.Find(stops, n, f);
      const TStrokeGradientStop& up = stops[colour.upper];
      const TStrokeColour upper{up.value.colour[0], up.value.colour[1], up.value.colour[2], up.value.colour[3]};
      const double x = colour.Fraction(stops, f);
      if (x < 0) {
        colours[k] = upper;
      } else {
        const TStrokeGradientStop& lo = stops[colour.lower];
        const TStrokeColour lower{lo.value.colour[0], lo.value.colour[1], lo.value.colour[2], lo.value.colour[3]};
        colours[k] = LerpColour(lower, upper, static_cast<float>(std::clamp(x / (up.t - lo.t), 0.0, 1.0)));
      }
    }
    if (width.any) {
      width.Find(stops, n, f);
      const TStrokeGradientStop& up = stops[width.upper];
      const TStrokeGradientStop& lo = stops[width.lower];
      const double x = width.Fraction(stops, f);
      const double dt = up.t - lo.t;
      widths[k] = x < 0 ? up.value.width : ((dt - x) * lo.value.width + up.value.width * x) / dt;
    }
    if (alpha.any) {
      alpha.Find(stops, n, f);
      const TStrokeGradientStop& up = stops[alpha.upper];
      const TStrokeGradientStop& lo = stops[alpha.lower];
      const double x = alpha.Fraction(stops, f);
      double a = up.value.colour[3];
      if (x >= 0) {
        const double ratio = std::clamp(x / (up.t - lo.t), 0.0, 1.0);
        a = lo.value.colour[3] * (1 - ratio) + up.value.colour[3] * ratio;
      }
      colours[k].a = static_cast<float>(a);
    }
  }
}

void BuildBezierPath(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m, const TStrokePath* start,
                     TStrokePath& path) {
  path = TStrokePath();
  path.segmentLengths.push_back(0);
  if (start) path = *start;
  if (control && m >= 4) {
    const int32_t curves = (m - 4) / 3 + 1;
    for (int32_t j = 0; j < curves; ++j) {
      const P* c = control + 3 * j;
      path.AddPoint(c[0], nullptr, 0);
      SubdivideBezier(c[0], c[1], c[2], c[3], 0, 0.2617993877991494, 5.0, 1.0, AddToPath, &path);
      path.AddPoint(c[3], nullptr, 0);
    }
  }
  if (gradient && path.count > 0 && static_cast<int32_t>(path.segmentLengths.size()) >= path.count) {
    ApplyStrokeGradient(gradient, path.colours.data(), path.widths.data(), path.segmentLengths.data(), path.count,
                        path.totalLength);
  }
}

void StrokeBezierPath(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m,
                      const TStrokeCurveOptions* options, const TStrokePathStart* start) {
  TStrokePath path;
  BuildBezierPath(control, gradient, m, start ? start->start : nullptr, path);
  if ((start && start->skipStroke) || path.count == 0) return;
  TStrokeOptions defaults;
  defaults.joint = eStrokeJointBevel;
  const TStrokeOptions* stroke = options && options->options ? options->options : &defaults;
  TStrokeRunFlags flags;
  if (static_cast<int32_t>(path.segmentLengths.size()) >= path.count) flags.segmentLengths = path.segmentLengths.data();
  StrokePolylineWithFlags(path.points.data(), path.colours.data(), path.widths.data(), path.count, stroke, &flags);
}

void StrokeBezier(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m,
                  const TStrokeCurveOptions* options) {
  StrokeBezierPath(control, gradient, m, options, nullptr);
}

void StrokeBezierOneColourOneWidth(const TStrokePoint* control, float r, float g, float b, float a, double width,
                                   int32_t m, const TStrokeCurveOptions* options) {
  TStrokeGradientStop stops[2];
  stops[0].kind = eStrokeGradientColourAndAlpha;
  stops[0].value.colour[0] = r;
  stops[0].value.colour[1] = g;
  stops[0].value.colour[2] = b;
  stops[0].value.colour[3] = a;
  stops[1].kind = eStrokeGradientWidth;
  stops[1].value.width = width;
  TStrokeGradient gradient;
  gradient.stops = stops;
  gradient.count = 2;
  StrokeBezierPath(control, &gradient, m, options, nullptr);
}
