#pragma once
// Curve stroking: chains of cubic Bezier curves flattened by adaptive
// subdivision into a path that keeps colours, widths and segment lengths,
// optionally coloured and sized along its length by a gradient, then
// stroked as a polyline.
#include <cstdint>
#include <vector>

#include "render/stroke_options.h"
#include "render/stroke_vertex_array.h"

struct TStrokePath {
  std::vector<TStrokePoint> points;
  std::vector<TStrokeColour> colours;
  std::vector<double> widths;
  // Element k: the length of the segment that ends at point k.
  std::vector<double> segmentLengths;
  int32_t count = 0;
  double totalLength = 0;

  // Appends a point unless it equals the last one. No colour repeats the
  // last colour (opaque black at first); a width of 0 repeats the last width
  // (1 at first).
  void AddPoint(const TStrokePoint& p, const TStrokeColour* colour, double width);
};

enum TStrokeGradientKind : int8_t {
  eStrokeGradientNone = 0,
  eStrokeGradientColourAndAlpha = 1,
  eStrokeGradientColour = 2,
  eStrokeGradientAlpha = 3,
  eStrokeGradientWidth = 4,
};

struct TStrokeGradientStop {
  double t = 0;
  int8_t kind = eStrokeGradientNone;
  union {
    float colour[4];
    double width;
  } value = {{0, 0, 0, 0}};
};
static_assert(sizeof(TStrokeGradientStop) == 32);

struct TStrokeGradient {
  // In increasing t.
  const TStrokeGradientStop* stops = nullptr;
  int32_t count = 0;
  // 0: t is a fraction of the path's length; 1: a length in pixels. Any
  // other value counts as 0.
  int8_t unit = 0;
};

struct TStrokeCurveOptions {
  // Null: bevel joints, everything else the defaults.
  const TStrokeOptions* options = nullptr;
};

struct TStrokePathStart {
  // Build the path but stroke nothing.
  bool skipStroke = false;
  // Points that come before the curves; copied, never changed.
  const TStrokePath* start = nullptr;
};

using TBezierPointCallback = void (*)(const TStrokePoint& point, void* context);

// The path of the curves of m control points (curve j uses points 3j ..
// 3j + 3) after `start`'s points, with the gradient applied.
void BuildBezierPath(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m, const TStrokePath* start,
                     TStrokePath& path);
void StrokeBezierPath(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m,
                      const TStrokeCurveOptions* options, const TStrokePathStart* start);
void StrokeBezier(const TStrokePoint* control, const TStrokeGradient* gradient, int32_t m,
                  const TStrokeCurveOptions* options);
void StrokeBezierOneColourOneWidth(const TStrokePoint* control, float r, float g, float b, float a, double width,
                                   int32_t m, const TStrokeCurveOptions* options);

// Reports the first point, the subdivision points and the last point.
void FlattenBezier(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                   double scale, double angleTolerance, double cuspLimit, TBezierPointCallback callback, void* context);
// Reports the interior points only.
void SubdivideBezier(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                     int32_t level, double angleTolerance, double cuspLimit, double distanceTolerance2,
                     TBezierPointCallback callback, void* context);

// Overwrites every colour and width from the gradient by the position of
// the point along the path. A quantity the gradient has no stops for keeps
// the path's own values.
void ApplyStrokeGradient(const TStrokeGradient* gradient, TStrokeColour* colours, double* widths,
                         const double* segmentLengths, int32_t count, double totalLength);
