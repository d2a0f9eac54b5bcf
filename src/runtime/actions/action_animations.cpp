#include "runtime/actions/action_animations.h"

#include "foundation/log.h"
#include "runtime/actions/game_services.h"
#include "runtime/animations/running_animations.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace tb = schema::table;

namespace {

bool IsOutfitAnimation(const TKesObjRef& animation) {
  const TKesObjRef parent = animation.GetParent();
  return !parent.IsEmpty() && parent.GetId().GetTableIndex() == tb::Outfits;
}

}  // namespace

TCAnimation* StartAnimation(const TKesObjRef& animation, bool reverse) {
  if (animation.IsEmpty()) return nullptr;
  if (IsOutfitAnimation(animation)) {
    // Outfit animations play on the runtime character, which is not part of
    // this player yet.
    KES_LOG(kLogError, "Animation \"%s\" of an outfit cannot be started: characters cannot play animations yet",
            animation.GetName().c_str());
    return nullptr;
  }
  if (IsAnimationRunning(animation)) return nullptr;
  const TEntity entity = GetActionGameServices().GetEntityOfObject(animation.GetParent());
  TGAnimation* started = AddAnimation(animation, entity, reverse, 100.0f, -1);
  if (!started) return nullptr;
  started->SetStartedByUser(true);
  TEntityWorld& world = GetEntityWorld();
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
  // Characters play no character animation until runtime characters exist.
  return false;
}

void HideAnimationOrCharacterAnimation(const TKesObjRef& animation) {
  if (animation.IsEmpty()) return;
  // An outfit's animation plays only on a runtime character; there is none yet.
  if (IsOutfitAnimation(animation)) return;
  HideAnimation(animation);
}
