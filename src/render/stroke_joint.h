#pragma once
// The joint builder of the line stroker: the neighbourhood of one polyline
// vertex P1, from the previous point P0 (a segment midpoint or the run's
// first point) to the next point P2, with a miter, bevel or round joint on
// the outer side of the turn and an exact inner corner. Segments too short
// for the width, and paths that fold back, have cases of their own.
#include "render/stroke_segment.h"

// Strokes the piece around P1 of the anchor (all three points filled) into
// its triangle list. Pieces too thin for a joint, and pieces that fold back,
// are stroked as two-point segments.
void StrokeJoint(TStrokeAnchor& anchor, const TStrokeOptions* options, bool capAtFirst, bool capAtLast);

// The caps of a prepared piece at the ends whose cap vectors are not zero;
// the short segment's cap of a degenerate joint is cut along the long
// segment's inner edge.
void EmitJointCaps(TStrokeAnchor& anchor);

// The cores, joint and fringes of a prepared piece.
void EmitJoint(TStrokeAnchor& anchor);

// Negates v when `test` lies on different sides of the lines from
// base + reference and from base + v to base.
void OrientLikeReference(TStrokePoint& v, const TStrokePoint& reference, const TStrokePoint& base,
                         const TStrokePoint& test);
