/*
 * Answers the scene layer's requests by handing them to the runtime's free functions for
 * animations, actions, characters and texts. Scenes keep raw pointers that may outlive what they
 * point to, so calls that receive a character, and the queries on an animation, first look the
 * pointer up in the current list and fall back to a neutral result when it is gone. The class has
 * no data of its own here; the state lies in those lists. It takes effect once it is installed as
 * the scene services.
 */
#include "runtime/scene_runtime_services.h"

#include <algorithm>

#include "pictures/picture_io.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/effects_hooks.h"
#include "runtime/texts/text_presentation.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// The instance used when the installer is given none; as a static object it stays valid between
// installs.
TRuntimeSceneServices own;

// Scenes hold these pointers across frames; only a live one is used.
TCAnimation* RunningAnimation(TDrawableAnimation* animation) {
  if (!animation) return nullptr;
  // The pointer passed in is only compared, not followed, so a stale one does no harm here. The
  // cast brings both sides to the same base type before the comparison.
  for (TGAnimation* a : GetRunningAnimations())
    if (static_cast<TDrawableAnimation*>(a) == animation) return a;
  return nullptr;
}

TGCharacter* LiveCharacter(TGCharacter* character) {
  const std::vector<TGCharacter*>& all = GetRuntimeCharacters();
  // Null needs no test of its own: found or not, the result for it is null.
  return std::find(all.begin(), all.end(), character) != all.end() ? character : nullptr;
}

}  // namespace

// The leading :: picks the free function of the same name. Without it this method would call
// itself without end; the other forwarding methods with equal names rely on the same thing.
void TRuntimeSceneServices::ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity entity) {
  ::ReleaseAnimationOwner(animation, entity);
}

int32_t TRuntimeSceneServices::GetCharacterDirection(TEntity entity) { return GetCharacterDirectionOfEntity(entity); }

void TRuntimeSceneServices::UpdateAnimationPlacement(TEntity entity) { UpdateCharacterAnimationPlacement(entity); }

// Only adds the action and drops the returned run; StartAction is the variant that also runs it at
// once.
void TRuntimeSceneServices::AddAction(const TKesObjRef& action) { ::AddAction(action); }

TDrawableAnimation* TRuntimeSceneServices::AddAnimation(const TKesObjRef& animation, TEntity entity, bool reversed,
                                                        int32_t size, int32_t startFrame) {
  return ::AddAnimation(animation, entity, reversed, static_cast<float>(size), startFrame);
}

TKestraluneObject* TRuntimeSceneServices::GetAnimationObject(TDrawableAnimation* animation) {
  const TCAnimation* running = RunningAnimation(animation);
  return running ? running->AnimationData().Get() : nullptr;
}

bool TRuntimeSceneServices::IsAnimationOpaqueAt(TDrawableAnimation* animation, const TPoint& point) {
  const TCAnimation* running = RunningAnimation(animation);
  if (!running) return false;
  if (TAnimationModel* model = running->GetModel()) {
    TPoint at, size;
    TRect rect;
    // The rectangle is filled only when there is a current picture; otherwise the model is asked
    // with a default one.
    if (running->GetCurrentPicture(at, size)) rect = TRect(at.x, at.y, size.x, size.y);
    return !model->IsTransparentAt(point, rect);
  }
  const TPictureIO* picture = running->GetPicture();
  if (!picture) return true;
  // A picture of 0 by 40, for example, has no pixel to look up, so the mask is not asked.
  if (picture->GetWidth() <= 0 || picture->GetHeight() <= 0) return true;
  return !picture->IsTransparentAt(point);
}

void TRuntimeSceneServices::AttachRunningAnimations(TEntity entity) { ::AttachRunningAnimations(entity); }

void TRuntimeSceneServices::UpdateAnimations(int32_t milliseconds) { ::UpdateAnimations(milliseconds); }

void TRuntimeSceneServices::SuspendAnimationsForMenu() { ::SuspendAnimationsForMenu(); }

void TRuntimeSceneServices::ResumeAnimationsAfterMenu() { ::ResumeAnimationsAfterMenu(); }

void TRuntimeSceneServices::SuspendTexts() { ::SuspendTexts(); }
void TRuntimeSceneServices::ResumeTexts() { ::ResumeTexts(); }
void TRuntimeSceneServices::ResumeTalkingInScene(const TKesObjRef& scene) { ::ResumeTalkingInScene(scene); }

void TRuntimeSceneServices::StartAction(const TKesObjRef& action) {
  TGAction* running = ::AddAction(action);
  // Adding can yield no run, and then there is nothing to execute.
  if (!running) return;
  // The skip context lives for this one call; nothing of it is kept for later runs of the action.
  TActionSkipContext context;
  RunActionAtOnce(running, 0, false, context);
}

void TRuntimeSceneServices::SuspendActionsForMenu() { ::SuspendActionsForMenu(); }

void TRuntimeSceneServices::ContinueActionsAfterMenu() { ::ContinueActionsAfterMenu(); }

// The caller gets a list of its own in place of the old contents. Its pointers can go stale later,
// which the lookup in the other calls catches.
void TRuntimeSceneServices::GetCharacters(std::vector<TGCharacter*>& out) { out = GetRuntimeCharacters(); }

TKestraluneObject* TRuntimeSceneServices::GetCharacterObject(TGCharacter* character) {
  TGCharacter* live = LiveCharacter(character);
  return live ? live->Get() : nullptr;
}

TEntity TRuntimeSceneServices::GetCharacterEntity(TGCharacter* character) {
  TGCharacter* live = LiveCharacter(character);
  return live ? live->entity : kNoEntity;
}

void TRuntimeSceneServices::EnterScene(TGCharacter* character) {
  if (TGCharacter* live = LiveCharacter(character)) live->EnterScene();
}

void TRuntimeSceneServices::LeaveScene(TGCharacter* character) {
  if (TGCharacter* live = LiveCharacter(character)) live->HideFromScene();
}

void TRuntimeSceneServices::StopWalking(TGCharacter* character) {
  TGCharacter* live = LiveCharacter(character);
  // Characters in another walk state are left alone, so the call can be made without asking first.
  if (live && live->GetWalkState() == kWalkWalking) live->StopWalking();
}

void TRuntimeSceneServices::PlaceCharacter(TGCharacter* character, const TKesObjRef& scene, const TPoint& position,
                                           int32_t direction) {
  if (TGCharacter* live = LiveCharacter(character)) live->PlaceOnScene(scene, position, direction);
}

void TRuntimeSceneServices::SwitchWaySystem(TGCharacter* character) {
  TGCharacter* live = LiveCharacter(character);
  // The way system is read from the scene the character is linked to at this moment, so the
  // scene's current way system has to be set before this call.
  if (live) live->SetWaySystem(live->GetLink(CharacterScene).GetLink(SceneCurrentWaySystem), true);
}

// Searches by game object instead of by runtime pointer, so no check for a live pointer is needed.
TGCharacter* TRuntimeSceneServices::FindCharacter(const TKesObjRef& character) {
  return FindRuntimeCharacter(character);
}

void InstallRuntimeSceneServices(TRuntimeSceneServices* services) { SetSceneRuntimeServices(services ? services : &own); }

void UninstallRuntimeSceneServices() { SetSceneRuntimeServices(nullptr); }
