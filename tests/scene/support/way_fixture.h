#pragma once
// Way systems made by tests, benchmarks and fuzz targets: a game database
// with one scene and one way system whose border and way points the caller
// sets.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/polygon.h"
#include "objectmodel/object_ref.h"
#include "schema/support/game_db.h"

namespace scenetest {

class TWayFixture {
 public:
  explicit TWayFixture(const char16_t* sceneName = u"Harbour", const char16_t* wayName = u"Pier");

  // Deletes the way system with its way points and makes an empty one in
  // its place (fuzz targets reuse one database).
  void RenewWaySystem(const char16_t* wayName = u"Pier");
  // Replaces the stored border point list.
  void SetBorder(const std::vector<TPoint>& stored);
  // Appends one polygon to the stored border, after a separator when it is
  // not the first.
  void AddPolygon(const TPolygon& polygon);
  TKesObjRef AddPoint(const TPoint& at, int32_t size = -1);
  void RelateOneWay(const TKesObjRef& from, const TKesObjRef& to);
  void Relate(const TKesObjRef& a, const TKesObjRef& b) {
    RelateOneWay(a, b);
    RelateOneWay(b, a);
  }

  gametest::TGameDb db;
  TKesObjRef scene;
  TKesObjRef waySystem;
  std::vector<TPoint> border;
};

// A rectangle's corners in drawing order.
TPolygon Box(int32_t left, int32_t top, int32_t right, int32_t bottom);
// A regular polygon of `vertices` corners around (0, 0), rounded to pixels.
TPolygon Round(int32_t vertices, int32_t radius);
// Detailed floors: a round room of about `vertices` border vertices (nine
// tenths outside, one tenth a round hole in the middle), and a square room
// of `perSide` x `perSide` square holes.
void AddRing(TWayFixture& f, int32_t vertices);
void AddHoleGrid(TWayFixture& f, int32_t perSide);

}  // namespace scenetest
