// The game control's side of the cursor control and of interface placement:
// registering the game's cursors, the cursor state of each frame, the held
// item, and the active interfaces of the current character with their
// places on the screen.
#include "app/game/game_control.h"
#include "app/screen/cursor_control.h"
#include "app/screen/interface_placement.h"
#include "runtime/characters/character.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

// ---- the cursor ------------------------------------------------------------------

void TGameControl::RegisterCursors() {
  if (!cursorControl_ || !game_) return;
  TKesObjRefList cursors;
  game_->GetTableObjects(table::Cursors, cursors, true);
  for (size_t i = 0; i < cursors.size(); ++i) cursorControl_->AddCursor(cursors[i]);
  TKesObjRefList buttons;
  game_->GetTableObjects(table::Buttons, buttons, true);
  for (size_t i = 0; i < buttons.size(); ++i) {
    // A button with a cursor link is registered together with that cursor, so a command button can
    // later be given to SetCursor directly, as OnCursorOrInterfaceField does. Buttons without one
    // are left out.
    const TKesObjRef cursor = buttons[i].GetLink(ButtonCursor);
    if (!cursor.IsEmpty()) cursorControl_->AddButtonCursor(cursor, buttons[i]);
  }
  cursorControl_->SetWaitCursor(GetGameObject().GetLink(GameWaitCursor));
}

bool TGameControl::HasUsableSelection() { return interaction_.HasUsableSelection(); }

// A selection in the panel counts only while a dialog runs.
bool TGameControl::IsMouseOverDialogChoice() { return IsDialogRunning() && dialogPanel_.HasSelection(); }

TString TGameControl::BuildActionText() { return interaction_.BuildActionText(); }

// Either a dialog choice or a usable object under the mouse is enough to make the cursor active.
// With neither, it is set back to inactive.
void TGameControl::UpdateCursorState() {
  if (!cursorControl_) return;
  if (IsMouseOverDialogChoice() || HasUsableSelection())
    cursorControl_->Activate();
  else
    cursorControl_->Deactivate();
}

void TGameControl::SetCursor(const TKesObjRef& object) {
  if (cursorControl_) cursorControl_->SetCursor(object);
}

void TGameControl::SetHeldItem(const TKesObjRef& item) {
  if (cursorControl_) cursorControl_->SetHeldItem(item);
}

void TGameControl::DropHeldItem() {
  if (cursorControl_) cursorControl_->DropItem();
}

// Ends the use of an item in all three places that record it: the game's link, the item held at
// the cursor and the picked flag. DropHeldItem alone would leave the game's data still naming the
// item.
void TGameControl::DropUsedItem() {
  TKesObjRef game = GetGameObject();
  game.ClearLink(GameUsedItem, true);
  DropHeldItem();
  game.SetBool(GameUsedItemPicked, false, kSetNotifyIfChanged);
}

// True means that the field belongs here, even if there was nothing to do; false leaves it to the
// caller.
bool TGameControl::OnCursorOrInterfaceField(int32_t field) {
  TKesObjRef game = GetGameObject();
  switch (field) {
    case GameWaitCursor:
      if (cursorControl_) cursorControl_->SetWaitCursor(game.GetLink(GameWaitCursor));
      return true;
    case GameHideInterfaces:
      UpdateInterfaces(false, nullptr);
      return true;
    case GameActiveCommand: {
      const TKesObjRef command = game.GetLink(GameActiveCommand);
      // A cleared command still counts as handled, but the cursor and the used item stay as they
      // are.
      if (command.IsEmpty()) return true;
      // Commands that belong to an interface are also stored as that interface's active command.
      // Other parents are left untouched.
      TKesObjRef parent = command.GetParent();
      if (!parent.IsEmpty() && parent.GetId().GetTableIndex() == table::Interfaces)
        parent.SetLink(InterfaceActiveCommand, command, true);
      // A command without a cursor of its own keeps the cursor shown, as
      // entering a scene does; selecting it would leave no cursor at all.
      if (!command.GetLink(ButtonCursor).IsEmpty()) SetCursor(command);
      // The used item survives only if it was picked and the new command is draggable. Picked with
      // a command that is not draggable drops it, and so does a draggable command with nothing
      // picked.
      if (!(game.GetBool(GameUsedItemPicked) && command.GetBool(ButtonDraggable))) DropUsedItem();
      return true;
    }
    default:
      return false;
  }
}

// ---- interfaces ------------------------------------------------------------------

namespace {

// Null stands for no character, which differs from a character whose list is empty.
const std::vector<TGInterface*>* InterfacesOf(const TGCharacter* character) {
  return character ? &character->GetInterfaces() : nullptr;
}

}  // namespace

TGInterface* TGameControl::FindInterface(const TKesObjRef& object) const {
  if (object.IsEmpty()) return nullptr;
  // The returned pointer stays owned by allInterfaces_, so callers must not delete it.
  for (const auto& interface : allInterfaces_)
    if (interface && GetInterfaceObject(interface.get()).Equals(object)) return interface.get();
  return nullptr;
}

void TGameControl::UpdateInterfaces(bool dragging, TGInterface* dragged) {
  TInterfacePlacementState state;
  state.game = GetGameObject();
  // Without a current character, state.character keeps its default value and the interface list is
  // null.
  if (currentCharacter_) state.character = *currentCharacter_;
  state.characterInterfaces = InterfacesOf(currentCharacter_);
  state.activeInterfaces = &activeInterfaces_;
  state.resolution = resolution_;
  state.mouse = mousePosition_;
  TGScene* scene = GetScene();
  // The shown scene decides. Before there is one, the flag comes from the scene that the game's
  // data names as current.
  state.menuShown = scene ? scene->IsMenu() : state.game.GetLink(GameCurrentScene).GetBool(SceneIsMenu);
  ::PlaceInterfaces(state, dragging, dragged);
}

void TGameControl::PlaceInterfaces() { UpdateInterfaces(false, nullptr); }

// The free function of the same name does the work. Its leading :: is required, because the plain
// name would find this member instead.
void TGameControl::RebuildActiveInterfaces() {
  ::RebuildActiveInterfaces(InterfacesOf(currentCharacter_), activeInterfaces_);
}

void TGameControl::UpdateActiveCommand() {
  const TKesObjRef character = currentCharacter_ ? TKesObjRef(*currentCharacter_) : TKesObjRef();
  ::UpdateActiveCommand(GetGameObject(), character, InterfacesOf(currentCharacter_));
}

// Runs over all characters, not just the current one, and leaves activeInterfaces_ alone;
// UpdateActiveInterfaces is the call that rebuilds it.
void TGameControl::UpdateCharacterInterfaces() {
  for (TGCharacter* character : characters_) character->UpdateInterfaces();
}

void TGameControl::UpdateActiveInterfaces() {
  RebuildActiveInterfaces();
  UpdateActiveCommand();
}
