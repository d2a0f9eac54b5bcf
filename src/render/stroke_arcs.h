#pragma once
// Arcs of the line stroker, from which round caps and round joints are made:
// pairs of vertices along a circle (a ring between two radii, or a fan
// around a fixed point when pushed into a strip). An angle theta stands for
// the direction (cos theta, -sin theta): counter-clockwise on screen, where
// y grows downwards.
#include "render/stroke_vertex_array.h"

// The angle step of round caps and joints for a core half-width t and a
// fringe width r, in radians.
float RoundStep(float t, float r);

// Pairs from `start` to `end` the short way round, at most 102 of them: the
// vertex at radius r1 in colour a, then `fixed` when given, else the vertex
// at radius r2, in colour b. Without `skipEnds` both end angles are emitted
// (the last step is cut to reach `end` exactly); with it neither is.
void EmitArc(TStrokeVertexArray& target, const TStrokePoint& centre, const TStrokeColour& a, const TStrokeColour& b,
             float step, float start, float end, float r1, float r2, bool skipEnds, const TStrokePoint* fixed);

// The arc from the direction of v1 to that of v2; both are expected to be
// about r1 long.
void EmitArcBetween(TStrokeVertexArray& target, const TStrokePoint& centre, const TStrokeColour& a,
                    const TStrokeColour& b, const TStrokePoint& v1, const TStrokePoint& v2, float step, float r1,
                    float r2, bool skipEnds, const TStrokePoint* fixed);
