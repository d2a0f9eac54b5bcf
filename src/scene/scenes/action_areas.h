#pragma once
// The game-wide table of action areas: for each scene, the polygons that run
// area actions when a character walks into them. Built once at game load,
// queried by the character update, destroyed with the game control.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/polygon.h"
#include "objectmodel/object_ref.h"

class TActionArea {
 public:
  explicit TActionArea(const TKesObjRef& area);

  // Always, or when the character stands on the shown scene.
  bool IsRelevantFor(const TKesObjRef& character, const TKesObjRef& shownScene) const;
  bool Contains(const TPoint& point) const;

  const TKesObjRef& GetHandle() const { return handle_; }
  const TPolygonList& GetPolygons() const { return polygons_; }
  const TRect& GetBounds() const { return bounds_; }
  bool ExecutesAlways() const { return executeAlways_; }

 private:
  TKesObjRef handle_;
  TPolygonList polygons_;
  TRect bounds_;
  bool executeAlways_ = false;
};

using TActionAreaList = std::vector<std::unique_ptr<TActionArea>>;

// Appends an area for each `SceneActionAreas` entry of every scene given
// (the objects of the `Scenes` table).
void BuildActionAreas(const std::vector<TKesObjRef>& scenes);
// Null when the scene has none.
const TActionAreaList* GetActionAreas(const TKesObjRef& scene);
void DestroyActionAreas();
