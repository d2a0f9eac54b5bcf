// The game control's part of the scene control and the scrolling: the
// services they call, the steps of Update and Tick they fill, and the scene
// changes the rest of the game control asks for.
#include <set>
#include <string>

#include "app/game/game_control.h"
#include "app/screen/cursor_control.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"

using namespace schema::id;

// ---- the services --------------------------------------------------------------------------------

TKesObjRef TGameSceneServices::GetGameObject() { return control_.GetGameObject(); }
TSoundInterface* TGameSceneServices::GetSoundInterface() { return control_.GetSoundInterface(); }
void TGameSceneServices::SetCursorShown(bool shown) { control_.SetCursorShown(shown); }
void TGameSceneServices::DropPendingMouseCode() { control_.DropPendingMouseCode(); }
TGCharacter* TGameSceneServices::FindCharacter(const TKesObjRef& character) {
  return control_.FindCharacterOrNull(character);
}
bool TGameSceneServices::IsVideoPlaying() { return control_.IsVideoPlaying(); }
bool TGameSceneServices::IsQuitRequested() { return control_.IsQuitRequested(); }
TPoint TGameSceneServices::GetMousePosition() { return control_.GetMousePosition(); }
TPoint TGameSceneServices::GetResolution() { return control_.GetResolution(); }
// The follow target is read back from the scrolling after the call, so that the control's own copy
// matches what the scrolling settled on.
void TGameSceneServices::SetFollowState(const TKesObjRef& character) {
  control_.GetScrolling().SetFollowState(character);
  control_.SetFollowTarget(control_.GetScrolling().GetFollowTarget());
}

// ---- the game control ------------------------------------------------------------------------------

TGScene* TGameControl::GetScene() const { return sceneControlObject_.GetScene(); }

// The comparison with 0 comes before the narrowing: a kind of 256 becomes 1, while a plain cast to
// uint8_t would make it 0.
void TGameControl::ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag) {
  sceneControlObject_.ChangeScene(scene, static_cast<uint8_t>(kind != 0), static_cast<uint8_t>(flag != 0));
}

// Without a cursor control the call does nothing, and the wish is not remembered.
void TGameControl::SetCursorShown(bool shown) {
  if (TCursorControl* cursor = GetCursorControl()) cursor->SetCursorShown(shown);
}

// The character comes from the GameScrollCharacter field, not from scrollCharacter_, so the field
// has to be written before this call.
void TGameControl::SetFollowScrollState() {
  sceneServices_.SetFollowState(GetGameObject().GetLink(GameScrollCharacter));
}

void TGameControl::UpdateSceneScroll(int32_t elapsed) {
  // The master control keeps the speed and the flags the scrolling reads.
  scrolling_.SetEdgeScrollSpeed(edgeScrollSpeed_);
  scrolling_.UpdateScrolling(elapsed);
  // Copied after the step, because the scrolling may change its target while it runs.
  followTarget_ = scrolling_.GetFollowTarget();
}

void TGameControl::UpdateEdgeScroll(int32_t elapsed) {
  scrolling_.SetEdgeScrollSpeed(edgeScrollSpeed_);
  // The speed goes in before this step and the two flags come out after it; read earlier, they
  // would describe the previous step.
  scrolling_.UpdateEdgeScrolling(elapsed);
  smoothScrolling_ = scrolling_.IsSmoothScrolling();
  cursorAtEdge_ = scrolling_.IsCursorAtEdge();
}

void TGameControl::UpdateSnoopFades(int32_t elapsed) {
  if (TGScene* scene = GetScene()) scene->UpdateSnoopAnimations(elapsed);
}

void TGameControl::TickDrawScene() { sceneControlObject_.Draw(); }

bool TGameControl::TickDrawTransition() {
  // DrawTransition is called only while a transition runs. False therefore means either that none
  // is running or that DrawTransition itself answered false.
  return sceneControlObject_.IsTransitionRunning() && sceneControlObject_.DrawTransition();
}

void TGameControl::StopSceneTransition() { sceneControlObject_.StopTransition(); }
