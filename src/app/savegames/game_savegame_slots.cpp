// The game control's existence test and deletion of savegames and bookmarks.
#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "scene/scenes/scene.h"

namespace {

// Null comes back both for a null slot and for one of another class, so callers need a single
// test.
TMSavegame* AsSlot(TSavegameSlot* slot) { return dynamic_cast<TMSavegame*>(slot); }

}  // namespace

bool TGameControl::SavegameExists(int32_t n) {
  if (n >= 0) return TMSavegame(true, n, 0, 0, GetGame()).Exists();
  TGScene* scene = GetScene();
  // Negative numbers are requests, not slots: -1 is the selected place, -2 the one under the
  // mouse, -3 any savegame at all.
  switch (n) {
    case -1: {
      TMSavegame* slot = scene ? AsSlot(scene->GetSelectedSavegame(false)) : nullptr;
      return slot && slot->Exists();
    }
    case -2: {
      TMSavegame* slot = scene ? AsSlot(scene->GetSavegameAt(GetMousePosition())) : nullptr;
      return slot && slot->Exists();
    }
    case -3:
      return AnySavegameExists();
    default:
      return false;
  }
}

void TGameControl::DeleteSavegame(int32_t n) {
  if (n >= 0) {
    TMSavegame(true, n, 0, 0, GetGame()).Delete();
    return;
  }
  if (n != -1) return;
  TGScene* scene = GetScene();
  TMSavegame* slot = scene ? AsSlot(scene->GetSelectedSavegame(false)) : nullptr;
  // The scene drops its entry only after Delete succeeded; a non-null slot implies a non-null
  // scene.
  if (slot && slot->Delete()) scene->DeleteSelectedSavegame();
}
