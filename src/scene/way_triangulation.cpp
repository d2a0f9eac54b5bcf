#include "scene/way_triangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

#include <cmath>
#include <exception>
#include <queue>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Per face: how many constrained edges separate it from the unbounded face;
// -1 until the flood below reaches it.
using FaceBase =
    CGAL::Triangulation_face_base_with_info_2<int, Kernel, CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<Kernel>, FaceBase>;
// Crossing constraints are refused (an exception) instead of being split.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::No_constraint_intersection_tag>;

void InsertRing(Cdt& cdt, const std::vector<TDoublePoint>& ring) {
  std::vector<Cdt::Vertex_handle> vertices;
  vertices.reserve(ring.size());
  for (const TDoublePoint& p : ring) vertices.push_back(cdt.insert(Kernel::Point_2(p.x, p.y)));
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Cdt::Vertex_handle a = vertices[i];
    const Cdt::Vertex_handle b = vertices[(i + 1) % vertices.size()];
    // A repeated vertex makes an edge of length 0, which is no constraint.
    if (a != b) cdt.insert_constraint(a, b);
  }
}

// Breadth first from the unbounded side, one nesting level at a time:
// crossing a constrained edge enters the next level. Faces at odd levels lie
// inside the outline and outside its holes.
void MarkNesting(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
  std::queue<Cdt::Face_handle> current, next;
  current.push(cdt.infinite_face());
  for (int level = 0; !current.empty(); ++level) {
    while (!current.empty()) {
      Cdt::Face_handle f = current.front();
      current.pop();
      if (f->info() != -1) continue;
      f->info() = level;
      for (int i = 0; i < 3; ++i) {
        Cdt::Face_handle n = f->neighbor(i);
        if (n->info() != -1) continue;
        (cdt.is_constrained(Cdt::Edge(f, i)) ? next : current).push(n);
      }
    }
    std::swap(current, next);
  }
}

TDoublePoint ToDouble(const Kernel::Point_2& p) { return {p.x(), p.y()}; }

}  // namespace

TWayTriangle MakeWayTriangle(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) {
  TWayTriangle t{p1, p2, p3, 0};
  const double doubled = (p3.x - p2.x) * p1.y - p2.y * p3.x + (p2.y - p3.y) * p1.x + p3.y * p2.x;
  t.area = 0.5 * std::trunc(doubled);
  return t;
}

bool TriangulateOutline(const TPolygon& outline, const std::vector<const TPolygon*>& holes, TWayTriangulation& out,
                        std::string& error) {
  out = TWayTriangulation();
  std::vector<std::vector<TDoublePoint>> rings;
  auto copy = [&](const TPolygon& polygon) {
    std::vector<TDoublePoint> ring;
    ring.reserve(polygon.size());
    for (const TPoint& p : polygon) ring.push_back(ToDoublePoint(p));
    rings.push_back(std::move(ring));
  };
  copy(outline);
  for (const TPolygon* hole : holes) {
    if (hole && hole->size() >= 3) copy(*hole);
  }
  try {
    Cdt cdt;
    for (const auto& ring : rings) InsertRing(cdt, ring);
    MarkNesting(cdt);
    std::vector<TWayTriangle> triangles;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
      if (f->info() % 2 != 1) continue;
      triangles.push_back(MakeWayTriangle(ToDouble(f->vertex(0)->point()), ToDouble(f->vertex(1)->point()),
                                          ToDouble(f->vertex(2)->point())));
    }
    out.outlines = std::move(rings);
    out.triangles = std::move(triangles);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  out = TWayTriangulation();
  return false;
}
