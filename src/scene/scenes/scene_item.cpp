/*
 * Runs an item as an entity of its own, with a still picture from its sprite link and an optional
 * main animation. The constructor creates the entity, subscribes to field changes and animation
 * events, and then activates it; the destructor unsubscribes and releases before destroying the
 * entity. Field changes are carried from the data object into the entity's components. The
 * animation events keep mainAnimation_ and the RAnimation component in step, and the positioning
 * methods use the animation's current picture size when there is one, else the still picture's.
 */
#include "scene/scenes/scene_item.h"

#include <algorithm>

#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/main_animation.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Adapts a member function to a plain function pointer. The receiver is cast unchecked, so these
// handlers may only be registered under the TItem* component type.
template <void (TItem::*Handler)(TDrawableAnimation*)>
void ItemAnimationHandler(EComponent* receiver, void* argument) {
  (static_cast<TItem*>(receiver)->*Handler)(static_cast<TDrawableAnimation*>(argument));
}

// Clamps before scaling: 50 gives 0.5, 130 gives 1.0 and -5 gives 0.0.
float AlphaOf(int32_t percent) { return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f; }

}  // namespace

TItem::TItem(const TKesObjRef& item, bool startAnimation) : item_(item) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  const int32_t type = ComponentTypeId<TItem*>();
  world.SetEventHandler(type, EventTypeId<TAnimationStartedEvent>(), ItemAnimationHandler<&TItem::OnAnimationStarted>);
  world.SetEventHandler(type, EventTypeId<TAnimationStoppedEvent>(), ItemAnimationHandler<&TItem::OnAnimationStopped>);
  AddEventReceiver(type);
  TKesObjRef sprite = item_.GetLink(ObjectSprite);
  picture_.Assign(sprite ? sprite.GetSprite(SpriteSprite) : TSprite());
  // The component keeps the address of picture_, so the item must stay at one place in memory
  // while the entity exists.
  world.Emplace<RSprite>(entity, RSprite{&picture_});
  world.Emplace<RTransform>(entity);
  world.Emplace<RAlphaField>(entity, RAlphaField{ObjectVisibility});
  world.Emplace<TKestraluneObject*>(entity, item_.Get());
  world.Emplace<RColor>(entity, RColor{1, 1, 1, AlphaOf(item_.GetInt(ObjectVisibility))});
  SetEntityAlpha(entity, item_.GetInt(ObjectDestVisibility), item_.GetInt(ObjectTimeToDestVisibility));
  item_.AddListener(this);
  if (TKesObjRef animation = item_.GetLink(ObjectAnimation)) {
    // Written before SetActive, which may start the animation, so that the start already sees this
    // value.
    animation.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
  }
  SetActive(true, startAnimation);
  UpdateTransform();
}

TItem::~TItem() {
  item_.RemoveListener(this);
  TEntityWorld& world = GetEntityWorld();
  // Release and forget while the id is still ours, then destroy.
  if (TDrawableAnimation* main = mainAnimation_) {
    // Cleared before the release, so a stop event raised by it would fail the comparison in
    // OnAnimationStopped and change nothing.
    mainAnimation_ = nullptr;
    world.Remove<RAnimation>(entity);
    GetSceneRuntimeServices().ReleaseAnimationOwner(main, entity);
  }
  GetSceneGameServices().ForgetObject(entity);
  world.DestroyEntity(entity);
}

void TItem::UpdateTransform() {
  if (!item_) return;
  UpdateEntityTransform(item_.Get(), entity, ObjectRotation, ObjectRotationCenter, ObjectScaleX, ObjectScaleY,
                        ObjectOffset, ObjectShaderSet, nullptr);
}

void TItem::SetActive(bool active, bool startAnimation) {
  TEntityWorld& world = GetEntityWorld();
  // Asking for the current state does nothing, not even start an animation; that is why
  // RestartAnimation switches off and on again.
  if (world.Has<EActive>(entity) == active) return;
  if (!active) {
    DeactivateAnimatedEntity(entity, mainAnimation_, picture_);
    return;
  }
  // With an empty picture the entity is not made renderable here; OnAnimationStarted does it once
  // an animation runs.
  if (!picture_.IsEmpty()) world.GetOrEmplace<ERenderable>(entity);
  world.Emplace<EActive>(entity);
  ReleaseMainAnimation(entity, mainAnimation_);
  world.Remove<RAnimation>(entity);
  if (startAnimation) StartMainAnimation(entity, item_, mainAnimation_);
}

void TItem::RestartAnimation() {
  if (!GetEntityWorld().Has<EActive>(entity) || !item_.GetLink(ObjectAnimation) || mainAnimation_) return;
  SetActive(false, false);
  SetActive(true, true);
}

// Takes the centre and derives the top-left corner with integer halves: centre (100, 80) and size
// 41x20 give (80, 70).
void TItem::SetPosition(const TPoint& centre) {
  position_ = centre;
  TPoint at, size;
  if (mainAnimation_ && mainAnimation_->GetCurrentPicture(at, size)) {
    mainAnimation_->SetPosition(TPoint(centre.x - size.x / 2, centre.y - size.y / 2));
    return;
  }
  // Waits first because the width and height read next depend on the texture.
  picture_.WaitForTexture(0);
  picture_.SetPosition(TPoint(centre.x - picture_.GetWidth() / 2, centre.y - picture_.GetHeight() / 2));
}

// Gives the middle of the right edge: centre (100, 80) and width 41 give (120, 80).
TPoint TItem::GetAnchor() {
  TPoint at, size;
  if (mainAnimation_ && mainAnimation_->GetCurrentPicture(at, size)) return TPoint(position_.x + size.x / 2, position_.y);
  picture_.WaitForTexture(0);
  return TPoint(position_.x + picture_.GetWidth() / 2, position_.y);
}

void TItem::OnFieldChanged(int32_t fieldId, TKestraluneObject*) {
  switch (fieldId) {
    case ObjectVisibility:
      if (RColor* colour = GetEntityWorld().TryGet<RColor>(entity)) colour->alpha = AlphaOf(item_.GetInt(ObjectVisibility));
      break;
    case ObjectDestVisibility:
      SetEntityAlpha(entity, item_.GetInt(ObjectDestVisibility), item_.GetInt(ObjectTimeToDestVisibility));
      break;
    case ObjectOffset:
    case ObjectRotation:
    case ObjectRotationCenter:
    case ObjectShaderSet:
    case ObjectMatrixId:
    case ObjectScaleX:
    case ObjectScaleY:
      UpdateTransform();
      break;
    case ObjectScale: {
      // Copies the uniform scale to both axes. A changed axis comes back here as its own field
      // change and updates the transform, so no direct call is needed.
      const float scale = item_.GetFloat(ObjectScale);
      item_.SetFloat(ObjectScaleX, scale, kSetNotifyIfChanged);
      item_.SetFloat(ObjectScaleY, scale, kSetNotifyIfChanged);
      break;
    }
    default:
      break;
  }
}

void TItem::OnAnimationStarted(TDrawableAnimation* animation) {
  if (!animation) return;
  TSceneRuntimeServices& services = GetSceneRuntimeServices();
  TKesObjRef main = item_.GetLink(ObjectAnimation);
  TKestraluneObject* data = services.GetAnimationObject(animation);
  // Accepts only the animation whose data object is the one the item links to; others are ignored.
  if (!main || !data || !main.EqualsObject(data)) return;
  if (mainAnimation_ && mainAnimation_ != animation) {
    TDrawableAnimation* old = mainAnimation_;
    // Forgotten before the release, for the same reason as in the destructor.
    mainAnimation_ = nullptr;
    services.ReleaseAnimationOwner(old, entity);
  }
  mainAnimation_ = animation;
  TEntityWorld& world = GetEntityWorld();
  world.EmplaceOrReplace<RAnimation>(entity, RAnimation{animation});
  world.GetOrEmplace<ERenderable>(entity);
}

void TItem::OnAnimationStopped(TDrawableAnimation* animation) {
  // A late stop of a replaced animation must not remove the component that now belongs to its
  // successor.
  if (mainAnimation_ != animation) return;
  mainAnimation_ = nullptr;
  GetEntityWorld().Remove<RAnimation>(entity);
}
