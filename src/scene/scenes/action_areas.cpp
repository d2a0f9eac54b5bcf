/*
 * Reads the polygons, bounds and execute-always flag of each action area once, so that later
 * queries work on plain values. BuildActionAreas fills one table keyed by scene id and
 * GetActionAreas looks it up. Building appends, so a second build without DestroyActionAreas
 * between them would double the areas. A list handed out stays in place while other scenes are
 * added, but ends with the destroy.
 */
#include "scene/scenes/action_areas.h"

#include "foundation/log.h"
#include "scene/polygon_tools.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Keyed by the scene's 24-bit object id, sign-extended.
std::unordered_map<int32_t, TActionAreaList>& Table() {
  static std::unordered_map<int32_t, TActionAreaList> table;
  return table;
}

}  // namespace

TActionArea::TActionArea(const TKesObjRef& area) : handle_(area) {
  TPointList points;
  area.GetPoints(ActionAreaPolygon, points);
  const bool legal = SplitPolygons(std::span<const TPoint>(points.data(), points.size()), polygons_);
  // The short polygon stays in the list and widens the bounds, but IsPointInPolygonList passes
  // over it.
  if (!legal && LogLevel.load() > 0) {
    LogChecked(kLogWarning, u"Illegal polygon border for action area '%s' (id: %d)", area.GetQualifiedName(3),
               area.GetId().GetObjectId());
  }
  bounds_ = GetPolygonListBounds(polygons_);
  TKesObjRefList actions;
  area.GetLinks(ActionAreaActions, actions, false);
  for (size_t i = 0; i < actions.size(); ++i) {
    // One such action makes the whole area relevant for each character.
    if (actions[i].GetBool(AreaActionExecuteAlways)) executeAlways_ = true;
  }
}

bool TActionArea::IsRelevantFor(const TKesObjRef& character, const TKesObjRef& shownScene) const {
  if (executeAlways_) return true;
  TKesObjRef scene = character.GetLink(CharacterScene);
  return !scene.IsNull() && scene.Equals(shownScene);
}

bool TActionArea::Contains(const TPoint& point) const {
  // The cheap rectangle test spares most points the walk over the polygons.
  return bounds_.Contains(point) && IsPointInPolygonList(point, polygons_);
}

void BuildActionAreas(const std::vector<TKesObjRef>& scenes) {
  for (const TKesObjRef& scene : scenes) {
    TKesObjRefList areas;
    scene.GetLinks(SceneActionAreas, areas, false);
    for (size_t i = 0; i < areas.size(); ++i) {
      Table()[scene.GetId().GetObjectId()].push_back(std::make_unique<TActionArea>(areas[i]));
    }
  }
}

const TActionAreaList* GetActionAreas(const TKesObjRef& scene) {
  if (scene.IsNull()) return nullptr;
  const auto found = Table().find(scene.GetId().GetObjectId());
  return found == Table().end() ? nullptr : &found->second;
}

void DestroyActionAreas() { Table().clear(); }
