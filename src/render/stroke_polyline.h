#pragma once
// The entry points of the line stroker and the driver that cuts a polyline
// into smooth runs (one strip with a normal per point) and sharp runs (a
// chain of joint pieces meeting at segment midpoints). Points, colours and
// widths are parallel arrays of n elements; a run flag may make the colours
// or the widths a single value. The arrays are only read.
#include <cstdint>

#include "render/stroke_options.h"
#include "render/stroke_vertex_array.h"

void StrokePolyline(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                    const TStrokeOptions* options);
void StrokePolylineOneWidth(const TStrokePoint* points, const TStrokeColour* colours, double width, int32_t n,
                            const TStrokeOptions* options);
void StrokePolylineOneColour(const TStrokePoint* points, TStrokeColour colour, const double* widths, int32_t n,
                             const TStrokeOptions* options);
void StrokePolylineOneColourOneWidth(const TStrokePoint* points, TStrokeColour colour, double width, int32_t n,
                                     const TStrokeOptions* options);
void StrokeLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colourA,
                const TStrokeColour& colourB, double widthA, double widthB, const TStrokeOptions* options);
void StrokeLineOneWidth(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colourA,
                        const TStrokeColour& colourB, double width, const TStrokeOptions* options);
void StrokeLineOneColour(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colour, double widthA,
                         double widthB, const TStrokeOptions* options);
void StrokeLineOneColourOneWidth(const TStrokePoint& a, const TStrokePoint& b, const TStrokeColour& colour,
                                 double width, const TStrokeOptions* options);

// The driver every entry ends in. Null options and null flags are all
// defaults. Fewer than 2 points stroke nothing.
void StrokePolylineWithFlags(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                             const TStrokeOptions* options, const TStrokeRunFlags* flags);
// Points s..e of the polyline as one run; every run but the first starts a
// point earlier, at the midpoint of the segment it shares.
void StrokeRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
               const TStrokeOptions* options, const TStrokeRunFlags* flags, int32_t s, int32_t e, bool smooth);
void StrokeSmoothRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                     const TStrokeOptions* options, const TStrokeRunFlags* flags);
void StrokeSharpRun(const TStrokePoint* points, const TStrokeColour* colours, const double* widths, int32_t n,
                    const TStrokeOptions* options, const TStrokeRunFlags* flags);
// The point, colour and width at the start (0), middle (0.5) or end (1) of
// segment i.
void InterpolateStrokePoint(const TStrokePoint* points, const TStrokeColour* colours, const double* widths,
                            const TStrokeRunFlags& flags, int32_t i, double parameter, TStrokePoint& point,
                            TStrokeColour& colour, double& width);
