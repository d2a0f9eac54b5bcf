#pragma once
// Which runtime interfaces are active, which command is active, and where
// each visible active interface stands on the screen. The active interfaces
// are the current character's; placement stacks them along the screen edges
// by `InterfaceDisplacement`, puts them at their `InterfaceOffset`, or lets a
// free one follow the mouse while it is dragged, held inside the screen.
//
// The game control owns the lists and the current character; these
// functions take what they read and write as arguments, so the game
// control's members are thin calls. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"

class TGInterface;

struct TInterfacePlacementState {
  // The game object (`GameHideInterfaces`).
  TKesObjRef game;
  // The current character's object; empty when there is none.
  TKesObjRef character;
  // The current character's interface list; null when there is none.
  const std::vector<TGInterface*>* characterInterfaces = nullptr;
  // The master control's active interfaces.
  const std::vector<TGInterface*>* activeInterfaces = nullptr;
  TPoint resolution{0, 0};
  // The master control's mouse position, game coordinates.
  TPoint mouse{0, 0};
  // The shown scene is a menu: nothing is moved.
  bool menuShown = false;
};

// Gives the character's items to its interfaces, then places the visible
// active interfaces. `dragged` (may be null) is the interface whose change
// asked for this; with `dragging` a free one follows the mouse.
void PlaceInterfaces(const TInterfacePlacementState& state, bool dragging, const TGInterface* dragged);

// Active interfaces := the character's: those that left are hidden, the
// others re-evaluate their buttons in the character's order.
void RebuildActiveInterfaces(const std::vector<TGInterface*>* characterInterfaces,
                             std::vector<TGInterface*>& activeInterfaces);

// The first of the character's interfaces with an `InterfaceActiveCommand`
// gives it to the game (when the character has it already) or to the
// character.
void UpdateActiveCommand(const TKesObjRef& game, const TKesObjRef& character,
                         const std::vector<TGInterface*>* characterInterfaces);
