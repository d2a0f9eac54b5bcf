/*
 * Lays out the active interfaces by passing one shrinking rectangle from interface to interface,
 * so the list order decides which edge interface stands outermost. PlaceInterfaces first hands out
 * the character's items, then filters the list, asks PlaceOne for a point and writes that point to
 * the data object, the runtime interface and the entity's transform. The other two functions work
 * on the same lists: one makes the active list match the character's, the other passes on a single
 * command. Nothing is remembered here between calls.
 */
#include "app/screen/interface_placement.h"

#include <algorithm>

#include "render/vector_math.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/interface.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

bool Contains(const std::vector<TGInterface*>* list, const TGInterface* interface) {
  return list && std::find(list->begin(), list->end(), interface) != list->end();
}

// The free area that edge interfaces use up, in 64 bits: sizes come from
// game data and scripts.
struct TFreeArea {
  int64_t left, top, width, height;
};

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647.
int32_t Narrow(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Returns the position and, for the four edge displacements, also takes the used strip out of
// `area`, so it must run once per interface in each pass. Absolute and relative interfaces leave
// the area as it is, and an unknown displacement gives (0, 0).
TPoint PlaceOne(const TInterfacePlacementState& state, TGInterface& interface, TFreeArea& area, bool dragging,
                const TGInterface* dragged) {
  const TKesObjRef& object = interface.GetInterface();
  const int64_t s = object.GetInt(InterfaceSize);
  const int64_t width = interface.GetBorderWidth();
  const int64_t height = interface.GetBorderHeight();
  int64_t x = 0, y = 0;
  switch (object.GetInt(InterfaceDisplacement)) {
    case eInterfaceDisplacementTop: {
      y = area.top;
      // A positive InterfaceSize is reserved in place of the real height. With height 40 and size
      // 30, the next top interface starts 30 further down.
      const int64_t used = s > 0 ? s : height;
      area.top += used;
      area.height -= used;
      break;
    }
    case eInterfaceDisplacementBottom:
      if (s > 0) {
        // Read before the strip is taken off, unlike the branch below, so the interface ends at
        // the free area's lower edge either way. With top 0, free height 600 and height 40, both
        // give y 560; a size of 30 then leaves 570 free, no size leaves 560.
        y = area.top + area.height - height;
        area.height -= s;
      } else {
        area.height -= height;
        y = area.top + area.height;
      }
      break;
    case eInterfaceDisplacementLeft: {
      x = area.left;
      const int64_t used = s > 0 ? s : width;
      area.left += used;
      area.width -= used;
      break;
    }
    case eInterfaceDisplacementRight: {
      // Kept as games are laid out against it: the right edge only narrows
      // the free area, the interface stands at its offset.
      area.width -= s > 0 ? s : width;
      const TPoint& offset = object.GetPoint(InterfaceOffset);
      x = offset.x;
      y = offset.y;
      break;
    }
    case eInterfaceDisplacementAbsolute: {
      const TPoint& offset = object.GetPoint(InterfaceOffset);
      x = offset.x;
      y = offset.y;
      break;
    }
    case eInterfaceDisplacementRelative: {
      // For the dragged interface the offset is the point inside it that stays under the mouse:
      // mouse x 300 with offset 20 gives x 280. Any other relative interface keeps its current
      // position and is only held to the screen.
      if (dragging && dragged == &interface) {
        const TPoint& offset = object.GetPoint(InterfaceOffset);
        x = int64_t{state.mouse.x} - offset.x;
        y = int64_t{state.mouse.y} - offset.y;
      } else {
        const TPoint at = interface.GetPosition();
        x = at.x;
        y = at.y;
      }
      if (x < 0)
        x = 0;
      else if (x + width > state.resolution.x)
        x = state.resolution.x - width;
      if (y < 0)
        y = 0;
      else if (y + height > state.resolution.y)
        y = state.resolution.y - height;
      break;
    }
    default:
      break;
  }
  return TPoint(Narrow(x), Narrow(y));
}

}  // namespace

void PlaceInterfaces(const TInterfacePlacementState& state, bool dragging, const TGInterface* dragged) {
  if (state.characterInterfaces && !state.characterInterfaces->empty()) {
    TKesObjRefList items;
    state.character.GetLinks(CharacterItems, items, false);
    // Done ahead of the early returns, so items are handed out even when nothing gets placed.
    for (TGInterface* interface : *state.characterInterfaces) interface->SetItems(items);
  }
  if (dragged && !Contains(state.activeInterfaces, dragged)) return;
  if (state.menuShown || !state.activeInterfaces) return;
  const bool hideInterfaces = state.game.GetBool(GameHideInterfaces);
  TFreeArea area{0, 0, state.resolution.x, state.resolution.y};
  // A copy: writing InterfacePosition notifies listeners, which may change
  // the list.
  const std::vector<TGInterface*> active = *state.activeInterfaces;
  for (TGInterface* interface : active) {
    TKesObjRef object = interface->GetInterface();
    // A skipped interface never reaches PlaceOne and so reserves no strip: the later ones move up
    // into its place.
    if (object.IsEmpty() || !interface->IsVisible()) continue;
    if (hideInterfaces && !object.GetBool(InterfaceShowAlways)) continue;
    const TPoint position = PlaceOne(state, *interface, area, dragging, dragged);
    object.SetPoint(InterfacePosition, position, kSetNotify);
    interface->SetPosition(position);
    if (RTransform* transform = GetEntityWorld().TryGet<RTransform>(interface->entity)) {
      SetTranslation(transform->matrix, static_cast<float>(position.x), static_cast<float>(position.y));
      // The stored inverse has to follow each change of the matrix. Invert works in place, hence
      // the copy first.
      transform->inverse = transform->matrix;
      Invert(transform->inverse);
    }
  }
}

// Hiding must come before the clear, since the old list is the only record of which interfaces
// left. With no character list all of them are hidden and the active list ends empty. The two
// arguments must be different vectors, or the clear would empty the source too.
void RebuildActiveInterfaces(const std::vector<TGInterface*>* characterInterfaces,
                             std::vector<TGInterface*>& activeInterfaces) {
  for (TGInterface* interface : activeInterfaces)
    if (!Contains(characterInterfaces, interface)) interface->Hide();
  activeInterfaces.clear();
  if (!characterInterfaces) return;
  for (TGInterface* interface : *characterInterfaces) {
    // The mouse is found again by the caller once the set is complete.
    interface->UpdateButtons(false);
    activeInterfaces.push_back(interface);
  }
}

void UpdateActiveCommand(const TKesObjRef& game, const TKesObjRef& character,
                         const std::vector<TGInterface*>* characterInterfaces) {
  if (character.IsEmpty() || !characterInterfaces) return;
  for (TGInterface* interface : *characterInterfaces) {
    const TKesObjRef command = interface->GetInterface().GetLink(InterfaceActiveCommand);
    if (command.IsEmpty()) continue;
    // A command takes two calls to reach the game: the first sets it on the character, and a later
    // one, finding it there, sets it on the game. The loop stops at the first interface with a
    // command, so the others wait.
    if (command.Equals(character.GetLink(CharacterActiveCommand)))
      TKesObjRef(game).SetLink(GameActiveCommand, command, true);
    else
      TKesObjRef(character).SetLink(CharacterActiveCommand, command, true);
    return;
  }
}
