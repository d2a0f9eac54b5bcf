// The action areas a runtime character stands in.
#include <algorithm>

#include "objectmodel/database.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "scene/scenes/action_areas.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {
// Keeps the list of action areas a character stands in up to date and reacts to the differences.
// Each call gathers the areas that hold the character's position, compares them with the
// remembered list, then reports each entry or exit and starts the area actions whose execution
// type matches.
constexpr int32_t kEnteredAreaExecution = 29;
constexpr int32_t kLeftAreaExecution = 30;
}  // namespace

void TGCharacter::UpdateActionAreas() {
  const TKesObjRef scene = GetLink(CharacterScene);
  TKestralune* db = GetOwner();
  const TKesObjRef shown = db ? db->GetGameObject().GetLink(GameCurrentScene) : TKesObjRef();
  std::vector<TKesObjRef> now;
  if (const TActionAreaList* areas = GetActionAreas(scene)) {
    for (const auto& area : *areas)
      if (area->IsRelevantFor(*this, shown) && area->Contains(position_)) now.push_back(area->GetHandle());
  }
  const auto contains = [](const std::vector<TKesObjRef>& list, const TKesObjRef& area) {
    return std::any_of(list.begin(), list.end(), [&](const TKesObjRef& a) { return a.Get() == area.Get(); });
  };
  // Entries are queued before exits.
  std::vector<std::pair<TKesObjRef, bool>> events;
  for (const TKesObjRef& area : now)
    if (!contains(actionAreas_, area)) events.emplace_back(area, true);
  for (const TKesObjRef& area : actionAreas_)
    if (!contains(now, area)) events.emplace_back(area, false);
  // The new list is stored before the services run, so a nested call compares against the current
  // areas and does not raise the same events again.
  actionAreas_ = now;
  for (const auto& [area, entered] : events) {
    GetCharacterServices().ActionAreaEvent(entered, area, *this);
    TKesObjRefList areaActions;
    area.GetLinks(ActionAreaActions, areaActions, false);
    for (const TKesObjRef& areaAction : areaActions) {
      // An empty or "any" link admits every character; otherwise the action is limited to the
      // linked one.
      const TLink& bound = areaAction.GetLinkValue(AreaActionCharacter);
      if (!bound.IsEmpty() && !bound.IsAny() && !areaAction.GetLink(AreaActionCharacter).Equals(*this)) continue;
      const TKesObjRef action = areaAction.GetLink(AreaActionAction);
      if (action.GetInt(ActionExecutionType) == (entered ? kEnteredAreaExecution : kLeftAreaExecution))
        GetCharacterServices().AddAction(action);
    }
  }
}
