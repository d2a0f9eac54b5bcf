/*
 * Builds a small scene database and edits the way system in it: border polygons, way points and
 * the relations between points. The border is kept twice, in the `border` member and in the way
 * system's stored field. AddPolygon extends a copy of the member and passes it to SetBorder, which
 * writes both, so points written straight to the field would be lost at the next AddPolygon.
 */
#include "scene/support/way_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "objectmodel/field_value.h"
#include "scene/polygon_tools.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace scenetest {

using namespace schema::id;

TWayFixture::TWayFixture(const char16_t* sceneName, const char16_t* wayName) {
  scene = db.Make(schema::table::Scenes, sceneName, db.GetGameObject(), GameSceneLinks);
  waySystem = db.Make(schema::table::WaySystems, wayName, scene, SceneWaySystems);
  scene.SetLink(SceneCurrentWaySystem, waySystem, false);
}

void TWayFixture::RenewWaySystem(const char16_t* wayName) {
  waySystem.DeleteObject();
  // The kept list must go with the old way system, or the next AddPolygon would carry its polygons
  // over.
  border.clear();
  waySystem = db.Make(schema::table::WaySystems, wayName, scene, SceneWaySystems);
  scene.SetLink(SceneCurrentWaySystem, waySystem, false);
}

void TWayFixture::SetBorder(const std::vector<TPoint>& stored) {
  border = stored;
  waySystem.SetPoints(WaySystemBorder, TPointList(stored.begin(), stored.end()), kSetSilent);
}

void TWayFixture::AddPolygon(const TPolygon& polygon) {
  std::vector<TPoint> stored = border;
  // Two boxes are stored as 4 + 1 + 4 = 9 points.
  if (!stored.empty()) stored.push_back(TPoint(kPolygonSeparator, kPolygonSeparator));
  stored.insert(stored.end(), polygon.begin(), polygon.end());
  SetBorder(stored);
}

TKesObjRef TWayFixture::AddPoint(const TPoint& at, int32_t size) {
  TKesObjRef point = db.CreateObject(schema::table::Points, waySystem, WaySystemPoints, false);
  point.SetPoint(PointPosition, at, kSetSilent);
  point.SetInt(PointSize, size, kSetSilent);
  return point;
}

void TWayFixture::RelateOneWay(const TKesObjRef& from, const TKesObjRef& to) {
  TKesObjRefList relations;
  // The list is read, extended and written back whole, so that earlier relations stay.
  from.GetLinks(PointRelations, relations, false);
  relations.PushBack(to, false);
  TKesObjRef(from).SetLinks(PointRelations, relations, false);
}

TPolygon Box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {TPoint(left, top), TPoint(right, top), TPoint(right, bottom), TPoint(left, bottom)};
}

TPolygon Round(int32_t vertices, int32_t radius) {
  TPolygon out;
  for (int32_t i = 0; i < vertices; ++i) {
    const double a = 2 * std::numbers::pi * i / vertices;
    out.push_back({static_cast<int32_t>(std::lround(radius * std::cos(a))),
                   static_cast<int32_t>(std::lround(radius * std::sin(a)))});
  }
  return out;
}

void AddRing(TWayFixture& f, int32_t vertices) {
  // 100 vertices give a hole of 10 corners and an outside of 90; from 6 upwards both have at least
  // 3.
  const int32_t hole = std::max(3, vertices / 10);
  f.AddPolygon(Round(vertices - hole, 1000));
  f.AddPolygon(Round(hole, 600));
}

void AddHoleGrid(TWayFixture& f, int32_t perSide) {
  // With perSide 2 the floor is 100 wide and the holes span 20 to 40 and 60 to 80.
  const int32_t pitch = 40;
  f.AddPolygon(Box(0, 0, perSide * pitch + 20, perSide * pitch + 20));
  for (int32_t r = 0; r < perSide; ++r)
    for (int32_t c = 0; c < perSide; ++c)
      f.AddPolygon(Box(20 + c * pitch, 20 + r * pitch, 20 + c * pitch + 20, 20 + r * pitch + 20));
}

}  // namespace scenetest
