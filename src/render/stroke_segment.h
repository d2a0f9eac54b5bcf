#pragma once
// The pieces every stroke is made of: the two-point segment (a solid core of
// half-width t bordered on each side by a fringe of width R whose outer
// vertices have alpha 0), its pixel snapping, and the four cap shapes. The
// records here are shared with the joint builder.
#include <cstdint>

#include "render/stroke_options.h"
#include "render/stroke_vertex_array.h"

// Per point of a piece.
struct TStrokeEnd {
  TStrokePoint miter;        // from P1 to the outer miter point (E1)
  TStrokePoint miterFringe;  // the miter point's extension across the fringe (E1)
  TStrokePoint core;         // left normal x t of the segment leaving (E0, E1) or arriving (E2)
  TStrokePoint fringe;       // the same normal x R
  TStrokePoint nudge;        // a short vector along the segment
  TStrokePoint corePrev;     // left normal x t of the segment arriving at P1 (E1)
  TStrokePoint fringePrev;   // the same x R
  float t = 0;
  float r = 0;
  bool coreDegenerate = false;
  bool fringeDegenerate = false;
  bool longFirst = false;
  TStrokePoint innerCore;
  TStrokePoint innerFringe;
  float ratio = 0;
  bool cutCap = false;
  // Cap style at E0 and E2, joint style at E1.
  int8_t style = 0;
};

// The working record of one piece: a segment uses P0 and P1, a joint all
// three. A fresh anchor is all zero with an empty triangle list.
struct TStrokeAnchor {
  TStrokePoint points[3];
  TStrokeColour colours[3];
  double widths[3] = {0, 0, 0};
  TStrokePoint capStart;  // cap direction at P0, zero for no cap
  TStrokePoint capEnd;    // cap direction at the last point, zero for no cap
  TStrokeEnd ends[3];
  TStrokeVertexArray triangles;
};

// Strokes P0-P1 of the anchor into its triangle list. `endStyle` -1 takes the
// options' cap. A vertical or horizontal segment of width at most 1 on a
// whole pixel coordinate moves half a pixel onto the pixel's centre, with
// t = 0.5 and no fringe, unless the options feather it.
void StrokeSegment(TStrokeAnchor& anchor, const TStrokeOptions* options, bool capAtStart, bool capAtEnd,
                   int32_t endStyle);

// Emits a prepared segment: core, both fringes, then the caps whose vectors
// are not zero.
void EmitSegment(const TStrokePoint& p0, const TStrokePoint& p1, const TStrokeColour& c0, const TStrokeColour& c1,
                 const TStrokeEnd& e0, const TStrokeEnd& e1, TStrokeVertexArray& triangles,
                 const TStrokePoint& capStart, const TStrokePoint& capEnd);

// The cap at end point p with the end's core and fringe vectors `core` and
// `fringe` (pointing to the same side), its t, r, nudge and style, and the
// cap vector k (zero: nothing).
void EmitStrokeCap(TStrokeVertexArray& triangles, const TStrokePoint& p, const TStrokePoint& core,
                   const TStrokePoint& fringe, const TStrokePoint& k, const TStrokePoint& nudge, float t, float r,
                   int8_t style, const TStrokeColour& colour);

// t, r, unit direction, length, core and fringe vectors of a segment under
// the rules of StrokeSegment (snapping only when `snap` is set; the points
// may move). Every output may be null.
void SegmentVectors(TStrokePoint& p0, TStrokePoint& p1, double width, const TStrokeOptions* options, bool snap,
                    double* t, double* r, TStrokePoint* unit, double* length, TStrokePoint* core, TStrokePoint* fringe);
