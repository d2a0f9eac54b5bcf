#pragma once
// Constrained Delaunay triangulation of a way system's border outlines with
// their holes. The triangulator's headers stay inside way_triangulation.cpp,
// which nothing else includes: they compile slowly.
#include <string>
#include <vector>

#include "foundation/values/polygon.h"
#include "scene/polygon_tools.h"

// Three corners as the triangulation gives them and the area cached for the
// inside tests: half the doubled signed area truncated toward zero.
struct TWayTriangle {
  TDoublePoint p1, p2, p3;
  double area = 0;
};
TWayTriangle MakeWayTriangle(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3);

// One triangulated outline: the double-precision copies of the outline and
// of each hole that went in, and the triangles inside the outline and
// outside its holes.
struct TWayTriangulation {
  std::vector<std::vector<TDoublePoint>> outlines;
  std::vector<TWayTriangle> triangles;
};

// False with the triangulator's reason in `error` when the outline or its
// holes cross or touch each other; `out` is then left empty. Holes with
// fewer than 3 vertices are left out.
bool TriangulateOutline(const TPolygon& outline, const std::vector<const TPolygon*>& holes, TWayTriangulation& out,
                        std::string& error);
