/*
 * Starts, queries and hides animations by their data object. When starting or hiding, an animation
 * whose parent lies in the outfits table is handled through the runtime character of that outfit,
 * and any other goes straight to the running-animation functions. StartAnimation marks what it
 * starts as started by the user and, on the direct route, dispatches a started event to the
 * parent's entity, whose receivers may remove the animation again before the call returns.
 */
#include "runtime/actions/action_animations.h"

#include "runtime/actions/game_services.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace tb = schema::table;

namespace {

bool IsOutfitAnimation(const TKesObjRef& animation) {
  const TKesObjRef parent = animation.GetParent();
  return !parent.IsEmpty() && parent.GetId().GetTableIndex() == tb::Outfits;
}

// The runtime character wearing the outfit the animation belongs to.
TGCharacter* CharacterOfOutfitAnimation(const TKesObjRef& animation) {
  // The animation's parent is the outfit and the outfit's parent is the character, so two steps up
  // give the data object to look up.
  return FindRuntimeCharacter(animation.GetParent().GetParent());
}

}  // namespace

TCAnimation* StartAnimation(const TKesObjRef& animation, bool reverse) {
  if (animation.IsEmpty()) return nullptr;
  if (IsOutfitAnimation(animation)) {
    TGCharacter* character = CharacterOfOutfitAnimation(animation);
    if (!character) return nullptr;
    TGAnimation* played = character->PlayAnimation(animation, kAnimCharacter, reverse, -1);
    if (played) played->SetStartedByUser(true);
    return played;
  }
  // On the direct route an animation that already runs is not started twice; the caller gets null,
  // just as when starting fails.
  if (IsAnimationRunning(animation)) return nullptr;
  const TEntity entity = GetActionGameServices().GetEntityOfObject(animation.GetParent());
  TGAnimation* started = AddAnimation(animation, entity, reverse, 100.0f, -1);
  if (!started) return nullptr;
  started->SetStartedByUser(true);
  TEntityWorld& world = GetEntityWorld();
  // Without a living entity that has EEvents there is no receiver to notify, so the animation is
  // returned as it is.
  if (entity == kNoEntity || !world.IsAlive(entity) || !world.Has<EEvents>(entity)) return started;
  // A receiver may hide the animation; it is then deleted only after the
  // guard, and nothing is returned.
  TRunningAnimationsGuard guard;
  world.Dispatch(entity, EventTypeId<TAnimationStartedEvent>(), static_cast<TDrawableAnimation*>(started));
  return IsAnimationBeingRemoved(started) ? nullptr : started;
}

bool IsAnimationOrCharacterPlaying(const TKesObjRef& handle) {
  if (handle.IsEmpty()) return false;
  const int32_t table = handle.GetId().GetTableIndex();
  if (table == tb::Animations) return IsAnimationRunning(handle);
  if (table == tb::Characters) {
    const TGCharacter* character = FindRuntimeCharacter(handle);
    return character && character->IsPlayingCharacterAnimation();
  }
  return false;
}

void HideAnimationOrCharacterAnimation(const TKesObjRef& animation) {
  if (animation.IsEmpty()) return;
  if (!IsOutfitAnimation(animation)) {
    HideAnimation(animation);
    return;
  }
  TGCharacter* character = CharacterOfOutfitAnimation(animation);
  // The current animation is compared by its data object: its active object
  // is a different object and would never match.
  const TCAnimation* current = character ? character->GetCurrentAnimation() : nullptr;
  // A character that is playing some other animation is left alone.
  if (current && character->IsPlayingCharacterAnimation() && current->AnimationData().Equals(animation))
    character->StopCurrentAnimation(0);
}
