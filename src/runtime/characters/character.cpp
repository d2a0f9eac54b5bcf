/*
 * Moves characters across a scene's way system and ties each one to an entity and a current
 * animation. A character is listed by its constructor and can be looked up by data object or
 * entity until its destructor runs. Update drives the timers, the animation state, the walk step
 * and the approach and follow checks, in that order. WalkTo picks a route and sets the walking
 * state; WalkStep then follows the route, and arrival can run a destination command through the
 * character services. The position is held as floats, as whole pixels and in the CharacterPosition
 * field: MoveTo sets the first two, WritePosition the third.
 */
#include "runtime/characters/character.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character_services.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/entity_components.h"
#include "scene/polygon_tools.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// Built on first use, so it is ready whatever the order of static initialisation. The pointers are
// not owned: the constructor adds one and the destructor takes it out.
std::vector<TGCharacter*>& Registry() {
  static std::vector<TGCharacter*> characters;
  return characters;
}

// Shared by all characters; (-1, -1) means that no destination has failed since the last reset.
TPoint lastUnreachable(-1, -1);

// The argument arrives as void* and must be cast back to TDrawableAnimation* before the
// dynamic_cast can test it. Animations that are not a TCAnimation are ignored.
void OnStarted(EComponent* receiver, void* argument) {
  auto* animation = dynamic_cast<TCAnimation*>(static_cast<TDrawableAnimation*>(argument));
  if (animation) static_cast<TGCharacter*>(receiver)->OnAnimationStarted(animation);
}

void OnStopped(EComponent* receiver, void* argument) {
  auto* animation = dynamic_cast<TCAnimation*>(static_cast<TDrawableAnimation*>(argument));
  if (animation) static_cast<TGCharacter*>(receiver)->OnAnimationStopped(animation);
}

// Both coordinates must be -1, so (-1, 5) still counts as a point.
bool IsNoPoint(const TPoint& p) { return p.x == -1 && p.y == -1; }

}  // namespace

const std::vector<TGCharacter*>& GetRuntimeCharacters() { return Registry(); }

TGCharacter* FindRuntimeCharacter(const TKesObjRef& character) {
  if (character.IsEmpty()) return nullptr;
  for (TGCharacter* c : Registry())
    if (c->Equals(character)) return c;
  return nullptr;
}

TGCharacter* FindCharacterOfEntity(TEntity entity) {
  for (TGCharacter* c : Registry())
    if (c->entity == entity) return c;
  return nullptr;
}

// An entity without a character also gives 0, the same value as a direction of 0.
int32_t GetCharacterDirectionOfEntity(TEntity entity) {
  TGCharacter* c = FindCharacterOfEntity(entity);
  return c ? c->GetDirection() : 0;
}

void UpdateCharacterAnimationPlacement(TEntity entity) {
  if (TGCharacter* c = FindCharacterOfEntity(entity)) c->UpdateAnimationPlacement();
}

TPoint TGCharacter::GetLastUnreachableDestination() { return lastUnreachable; }
void TGCharacter::ResetLastUnreachableDestination() { lastUnreachable = TPoint(-1, -1); }

// The entity stores raw pointers to this object, its way system and its data object, so the
// character must stay at one address for as long as the entity lives.
TGCharacter::TGCharacter(const TKesObjRef& character, const TKesObjRef& scene) : TKesObjRef(character) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  world.Emplace<RTransform>(entity);
  // The component is given the field's id, not its present value.
  world.Emplace<RAlphaField>(entity, RAlphaField{CharacterVisibility});
  world.Emplace<EInteractable>(entity);
  world.Emplace<EInteractWithAnimation>(entity);
  world.Emplace<TGCharacter*>(entity, this);
  world.Emplace<TGWaySystem*>(entity, &waySystem_);
  world.Emplace<EWalkPosition>(entity);
  if (GetBool(CharacterActive)) world.Emplace<EActive>(entity);
  world.Emplace<RLightmapAffected>(entity);
  world.Emplace<RColor>(entity, RColor{1, 1, 1, 1});
  world.Emplace<TKestraluneObject*>(entity, Get());
  UpdateTransform();
  // Handlers are set per component type, not per entity, so each new character sets the same two
  // functions again.
  world.SetEventHandler(ComponentTypeId<TGCharacter>(), EventTypeId<TAnimationStartedEvent>(), OnStarted);
  world.SetEventHandler(ComponentTypeId<TGCharacter>(), EventTypeId<TAnimationStoppedEvent>(), OnStopped);
  AddEventReceiver(ComponentTypeId<TGCharacter>());
  walkState_ = kWalkStanding;
  SetInt(CharacterState, kWalkStanding, kSetSilent);
  SetLink(CharacterScene, scene, false);
  SetInt(CharacterAnimState, 0, kSetSilent);
  kinds_.assign(1, kAnimNone);
  Registry().push_back(this);
}

// The entity is destroyed last, so the outfit calls before it still have a valid one to work with.
TGCharacter::~TGCharacter() {
  ClearOutfit();
  UnloadOutfitAnimations();
  Registry().erase(std::remove(Registry().begin(), Registry().end(), this), Registry().end());
  GetEntityWorld().DestroyEntity(entity);
}

bool TGCharacter::OnCurrentScene(const TKesObjRef& scene) const {
  TKestralune* db = GetOwner();
  // The empty test comes first so that a character without a scene never matches a game without a
  // current scene.
  if (!db || scene.IsEmpty()) return false;
  return db->GetGameObject().GetLink(GameCurrentScene).Equals(scene);
}

bool TGCharacter::IsOnCurrentScene() const { return OnCurrentScene(GetLink(CharacterScene)); }

void TGCharacter::WritePosition() { SetPoint(CharacterPosition, position_, kSetSilent); }

// Drops any fraction in the float position and makes the depth follow y, so a character at y 300
// gets depth 300. The CharacterPosition field is left to the caller.
void TGCharacter::MoveTo(const TPoint& position) {
  position_ = position;
  floatX_ = static_cast<float>(position.x);
  floatY_ = static_cast<float>(position.y);
  TEntityWorld& world = GetEntityWorld();
  EWalkPosition& walk = *world.GetOrEmplace<EWalkPosition>(entity);
  walk.x = position.x;
  walk.y = position.y;
  world.GetOrEmplace<EParent>(entity)->Depth = static_cast<float>(position.y);
}

// Direction -1 keeps the present facing.
void TGCharacter::PlaceOnScene(const TKesObjRef& scene, const TPoint& position, int32_t direction) {
  SetLink(CharacterScene, scene, false);
  MoveTo(position);
  // Must come before StopWalking, which copies the CharacterPosition field into the destination;
  // otherwise the destination would be the point held before the move.
  WritePosition();
  if (direction != -1) {
    directionIndex_ = DirectionIndex(direction, 0);
    SetInt(CharacterDirection, direction, kSetSilent);
  }
  StopWalking();
  // StopWalking writes the state field only when it ends a walk, so the other states are written
  // here.
  SetInt(CharacterState, walkState_, kSetSilent);
  StopCurrentAnimation(0);
  SetWaySystem(scene.GetLink(SceneCurrentWaySystem), false);
  actionAreas_.clear();
  UpdateActionAreas();
  UpdateAnimationState();
}

// Remembers which way system was built so that EnterScene can skip a needless rebuild. A route
// belongs to the old build, hence the stop at the end.
void TGCharacter::SetWaySystem(const TKesObjRef& waySystem, bool rebuildScale) {
  builtWaySystem_ = waySystem;
  usableBorder_ = waySystem_.Build(waySystem);
  if (rebuildScale) waySystem_.BuildScaleTable();
  if (walkState_ != kWalkNone && walkState_ != kWalkStanding) StopWalking();
}

void TGCharacter::Update(int32_t ms) {
  UpdateWalkingSound();
  if (IsOnCurrentScene()) {
    walkTimer_ += ms;
    randomTimer_ += ms;
    turnTimer_ += ms;
    followTimer_ += ms;
    if (walkingSoundId_ != -1)
      SetRuntimeSoundVolumeBalanceById(walkingSoundId_, WalkingSoundVolume(), WalkingSoundBalance(), false);
    if (GetInt(CharacterAnimState) != kAnimRandom) {
      const int32_t anim = GetInt(CharacterAnimState);
      if (walkState_ == kWalkWalking || !GetCharacterServices().IsFreeOfTextAndDialog() ||
          (anim != kAnimNone && anim != kAnimStanding)) {
        // The delay counts unbroken idle time: walking, text, dialog or another animation starts
        // it again. With a delay of 5000, a dialog opening at 4900 means waiting the full 5000
        // once it has closed.
        randomTimer_ = 0;
      } else if (randomTimer_ > randomDelay_) {
        PlayRandomAnimation();
        RestartRandomAnimTimer();
      }
    }
    UpdateAnimationState();
    WalkStep();
  } else if (current_) {
    ReleaseCurrent();
  }
  // Runs off the current scene too, but followTimer_ stands still there.
  UpdateApproachAndFollow();
}

// The current animation is forgotten before it is released, so anything called back from the
// release already finds current_ null.
void TGCharacter::ReleaseCurrent() {
  TCAnimation* animation = current_;
  if (animation) animation->SetMixedAnimations(nullptr);
  current_ = nullptr;
  GetEntityWorld().Remove<RAnimation>(entity);
  if (animation) ReleaseAnimationOwner(static_cast<TDrawableAnimation*>(animation), entity);
}

// In state kWalkNone the point does not matter; a turning character is never idle.
bool TGCharacter::IsIdleAt(const TPoint& point) const {
  return walkState_ == kWalkNone || (walkState_ == kWalkStanding && position_ == point);
}

bool TGCharacter::IsPlayingCharacterAnimation() const { return GetInt(CharacterAnimState) == kAnimCharacter; }

bool TGCharacter::HasSkeletonAnimation() const { return current_ && current_->IsSkeletonAnimation(); }

TKesObjRef TGCharacter::GetCurrentAnimationRef() const {
  return current_ ? TKesObjRef(current_->GetActiveObject()) : TKesObjRef();
}

// Unscaled size. Without a valid picture it is (0, 0), which makes IsNearCharacter use its fixed
// reach.
TPoint TGCharacter::GetFrameSize() const {
  TPoint position, size;
  if (current_ && current_->IsPictureAnimation() && current_->HasValidSpriteIndex() &&
      current_->GetCurrentPicture(position, size))
    return size;
  return TPoint(0, 0);
}

TRect TGCharacter::GetFrameRect() const {
  if (!current_) return TRect();
  if (current_->IsSkeletonAnimation()) {
    TRect bounds;
    return current_->GetSkeletonBounds(bounds) ? bounds : TRect();
  }
  TPoint position, size;
  if (!current_->GetCurrentPicture(position, size)) return TRect();
  // Held to int32: a script may write any size.
  const double scale = static_cast<double>(GetFloat(CharacterSize)) / 100.0;
  // CharacterSize is a percentage: a width of 120 at size 50 gives 60. Negative and non-finite
  // results become 0, and large ones stop at the int32 maximum.
  const auto scaled = [scale](int32_t v) {
    const double s = v * scale;
    if (!std::isfinite(s) || s <= 0) return 0;
    return static_cast<int32_t>(std::min(s, 2147483647.0));
  };
  const TRect frame(position.x, position.y, scaled(size.x), scaled(size.y));
  TRect model;
  if (current_->IsModelAnimation() && current_->GetModelScreenRect(frame, model)) return model;
  return frame;
}

// Both branches build the scale table, which PlaceOnScene leaves out by passing false.
void TGCharacter::EnterScene() {
  const TKesObjRef waySystem = GetLink(CharacterScene).GetLink(SceneCurrentWaySystem);
  // Rebuilding the way system would end a walk under way.
  if (waySystem.Get() != builtWaySystem_.Get())
    SetWaySystem(waySystem, true);
  else
    waySystem_.BuildScaleTable();
}

// ---- walking -------------------------------------------------------------------

void TGCharacter::SnapToWaySystem() {
  const TPoint snapped = waySystem_.SnapToWalkableArea(position_);
  MoveTo(snapped);
}

// Tries the cheapest route first: a straight line if no border is crossed, then a path through way
// points. In direction mode the wished point only gives a heading. keepDestinationObject is for
// walks whose arrival must still act on the linked object.
void TGCharacter::WalkTo(const TPoint& wished, bool keepDestinationObject, bool straightOnly, bool directionMode) {
  TPoint destination = wished;
  if (!keepDestinationObject) ClearLink(CharacterDestinationObject, false);
  // Without a usable border there is no area to walk freely in, so the walk goes to the nearest
  // way point instead.
  if (!usableBorder_) {
    const TKesObjRef point = waySystem_.FindNearestWayPoint(destination);
    if (!point.IsEmpty()) destination = point.GetPoint(PointPosition);
    SetPoint(CharacterDestination, destination, kSetSilent);
  }
  if (position_ == destination) {
    StopWalking();
    return;
  }
  int32_t direction = -1;
  if (directionMode) {
    if (!waySystem_.FindWalkablePointTowards(position_, destination)) {
      // Nothing is walkable that way, so the character only faces it. Index and field are written
      // directly rather than through SetDirection, and the destination becomes the present
      // position.
      direction = DirectionFromDelta(static_cast<float>(destination.x - position_.x),
                                     static_cast<float>(destination.y - position_.y));
      directionIndex_ = DirectionIndex(direction, 0);
      SetInt(CharacterDirection, direction, kSetSilent);
      SetPoint(CharacterDestination, position_, kSetSilent);
      StopWalking();
      return;
    }
    SetPoint(CharacterDestination, waySystem_.GetDestination(), kSetSilent);
    SetDirection(waySystem_.GetDirectionToNextPoint(floatX_, floatY_), false);
  } else if (!waySystem_.CrossesBorder(position_, destination)) {
    waySystem_.SetDirectDestination(destination);
    direction = waySystem_.GetDirectionToNextPoint(floatX_, floatY_);
    directionIndex_ = DirectionIndex(direction, 0);
    SetDirection(direction, false);
  } else {
    const TKesObjRef point = waySystem_.FindNearestWayPoint(destination);
    if (!point.IsEmpty() && waySystem_.FindPath(point, position_, destination) && !straightOnly) {
      SetPoint(CharacterDestination, waySystem_.GetDestination(), kSetSilent);
      direction = waySystem_.GetDirectionToNextPoint(floatX_, floatY_);
      directionIndex_ = DirectionIndex(direction, 0);
      SetDirection(direction, false);
    } else {
      lastUnreachable = destination;
      SetPoint(CharacterDestination, position_, kSetSilent);
      StopWalking();
      return;
    }
  }
  // A turn in progress keeps its state; WalkStep runs Turn and takes no step until it is over.
  if (walkState_ != kWalkTurning) walkState_ = kWalkWalking;
  UpdateAnimationState();
}

// Ends a walk but leaves a turn running. The destination object survives while actAfterTurn_ is
// set, because its command is still to come. Callers that need the action character must read the
// link first, as it is cleared here.
void TGCharacter::StopWalking() {
  if (walkState_ == kWalkWalking) {
    walkState_ = kWalkStanding;
    SetInt(CharacterState, kWalkStanding, kSetSilent);
  }
  SetPoint(CharacterDestination, GetPoint(CharacterPosition), kSetSilent);
  if (!actAfterTurn_) ClearLink(CharacterDestinationObject, false);
  ClearLink(CharacterActionCharacter, false);
}

void TGCharacter::WalkStep() {
  if (walkState_ == kWalkTurning) {
    Turn();
    return;
  }
  if (walkState_ != kWalkWalking) return;
  const float size = GetFloat(CharacterSize);
  float speed = static_cast<float>(outfit_.GetInt(OutfitCharacterSpeed));
  bool slide = true;
  float step = 0;
  if (current_) {
    TFloatList steps;
    current_->AnimationData().GetFloats(AnimationWalkSteps, steps);
    const int32_t index = current_->GetCurrentFrameIndex();
    const auto valid = [&](int32_t i) { return i >= 0 && i < static_cast<int32_t>(steps.size()); };
    if (!outfit_.GetBool(OutfitSlideWalkAnimation)) {
      // A step is taken when a frame ends, by the length of that frame.
      if (index == lastWalkFrame_) return;
      // The frame that just ended sets the length; if it has no entry, the outfit's speed serves
      // as the whole step.
      step = valid(lastWalkFrame_) ? steps[static_cast<size_t>(lastWalkFrame_)] : speed;
      lastWalkFrame_ = index;
      if (step == 0) return;
      slide = false;
    } else {
      // When sliding, the frame's entry replaces the outfit's speed and is a distance per second.
      if (valid(index)) speed = steps[static_cast<size_t>(index)];
      lastWalkFrame_ = index;
    }
  }
  // The scaled value is truncated before time is applied. At size 50 and speed 200 it is 100 per
  // second, so 40 ms moves 4 pixels.
  float distance = std::trunc(size / 100.0f * (slide ? speed : step));
  if (slide) distance = distance / 1000.0f * static_cast<float>(walkTimer_);
  walkTimer_ = 0;
  int32_t direction = -1;
  const bool arrived = waySystem_.StepAlongPath(floatX_, floatY_, direction, distance);
  const TPoint now(static_cast<int32_t>(floatX_), static_cast<int32_t>(floatY_));
  {
    // MoveTo would cut the floats to whole pixels. Restoring them lets short steps add up: at 0.4
    // a step, 10 becomes 10.4, 10.8, then 11.2, which shows as 11. Without this the character
    // would never leave 10.
    const float fx = floatX_, fy = floatY_;
    MoveTo(now);
    floatX_ = fx;
    floatY_ = fy;
  }
  WritePosition();
  if (!arrived) {
    if (direction != -1) SetDirection(direction, true);
  } else {
    const TKesObjRef object = GetLink(CharacterDestinationObject);
    if (object.IsEmpty()) {
      const TKesObjRef other = GetLink(CharacterActionCharacter);
      TGCharacter* runtime = FindRuntimeCharacter(other);
      // The question is put to the target, so its own CharacterActionDestPosition must equal this
      // character's written position exactly. Targets without such a point are handled in
      // UpdateApproachAndFollow.
      if (runtime && !IsNoPoint(other.GetPoint(CharacterActionDestPosition)) &&
          runtime->IsNearCharacter(*this, false))
        GetCharacterServices().ExecuteDestinationCommand(*this, other);
      StopWalking();
    } else {
      if (object.GetInt(ObjectDirection) != -1) SetDirection(object.GetInt(ObjectDirection), false);
      // Facing the object may start a turn. The flag must be set before StopWalking, which then
      // keeps the object link, and the command is not run here.
      if (walkState_ == kWalkTurning) actAfterTurn_ = true;
      StopWalking();
      if (walkState_ == kWalkStanding) {
        GetCharacterServices().ExecuteDestinationCommand(*this, object);
        ClearLink(CharacterDestinationObject, true);
      }
    }
  }
  UpdateActionAreas();
}

// Skips the rest of a walk without running the destination command; the character only takes the
// object's facing. An object waiting for the end of a turn is left alone.
void TGCharacter::JumpToDestination() {
  if (walkState_ == kWalkWalking) {
    MoveTo(waySystem_.GetDestination());
    SetPoint(CharacterPosition, position_, kSetSilent);
  }
  const TKesObjRef object = GetLink(CharacterDestinationObject);
  if (!object.IsEmpty() && !actAfterTurn_) {
    if (object.GetInt(ObjectDirection) != -1) SetDirection(object.GetInt(ObjectDirection), false);
    ClearLink(CharacterDestinationObject, true);
  }
  StopWalking();
}

bool TGCharacter::IsNearCharacter(const TKesObjRef& other, bool following) const {
  const TKesObjRef scene = GetLink(CharacterScene);
  if (scene.IsEmpty() || !scene.Equals(other.GetLink(CharacterScene))) return false;
  const TPoint there = other.GetPoint(CharacterPosition);
  const TPoint here = GetPoint(CharacterPosition);
  // Horizontal plus vertical distance, in 64 bits so that far-apart coordinates cannot overflow.
  const int64_t d = std::abs(int64_t{there.x} - here.x) + std::abs(int64_t{there.y} - here.y);
  double reach;
  if (following) {
    // Scales the reach by the average of both sizes in percent: 80 with sizes 100 and 50 gives 80
    // * 150 / 200 = 60.
    reach = static_cast<double>(GetInt(CharacterFollowReachDistance)) *
            (GetFloat(CharacterSize) + other.GetFloat(CharacterSize)) / 200.0;
  } else {
    const TPoint dest = GetPoint(CharacterActionDestPosition);
    // A set action position decides alone; neither distance nor borders are looked at.
    if (!IsNoPoint(dest)) return dest == there;
    const TPoint size = GetFrameSize();
    // One and a half frame widths, so 40 wide reaches 60; 50 when there is no picture.
    reach = size.x > 0 ? 1.5 * size.x : 50.0;
  }
  return static_cast<double>(d) <= reach && !waySystem_.CrossesBorder(here, there);
}

void TGCharacter::WalkToObject(const TKesObjRef& object) {
  if (object.IsEmpty()) return;
  // Snapping first lets the route start from a walkable point.
  SnapToWaySystem();
  const TPoint p = object.GetPoint(ObjectPosition);
  const TPoint o = object.GetPoint(ObjectOffset);
  const TPoint destination(p.x + o.x, p.y + o.y);
  SetPoint(CharacterDestination, destination, kSetSilent);
  WalkTo(destination, true, false, false);
}

// Approaching and following exclude each other, so each clears the other's link. The destination
// is set only if both share a scene, but the event is remembered in either case.
void TGCharacter::WalkToCharacter(const TKesObjRef& target, int32_t event) {
  SetLink(CharacterActionCharacter, target, false);
  ClearLink(CharacterFollowCharacter, true);
  const TKesObjRef scene = GetLink(CharacterScene);
  if (!scene.IsEmpty() && scene.Equals(target.GetLink(CharacterScene))) {
    const TPoint dest = target.GetPoint(CharacterActionDestPosition);
    SetPoint(CharacterDestination, IsNoPoint(dest) ? target.GetPoint(CharacterPosition) : dest, kSetNotify);
  }
  GetCharacterServices().RememberDestinationCommand(*this, event);
  followTimer_ = 0;
}

void TGCharacter::OnFollowCharacterChanged() {
  const TKesObjRef followed = GetLink(CharacterFollowCharacter);
  if (followed.IsEmpty()) {
    StopWalking();
    return;
  }
  ClearLink(CharacterActionCharacter, false);
  const TKesObjRef scene = GetLink(CharacterScene);
  if (!scene.IsEmpty() && scene.Equals(followed.GetLink(CharacterScene)))
    SetPoint(CharacterDestination, followed.GetPoint(CharacterPosition), kSetNotify);
  // Gives the new destination a full second before UpdateApproachAndFollow refreshes it.
  followTimer_ = 0;
}

void TGCharacter::UpdateApproachAndFollow() {
  const TKesObjRef target = GetLink(CharacterActionCharacter);
  if (!target.IsEmpty() && IsNoPoint(target.GetPoint(CharacterActionDestPosition))) {
    TGCharacter* runtime = FindRuntimeCharacter(target);
    if (runtime && runtime->IsNearCharacter(*this, false)) {
      // Runs before StopWalking, which clears the link to the target.
      GetCharacterServices().ExecuteDestinationCommand(*this, target);
      StopWalking();
    }
  }
  const TKesObjRef followed = GetLink(CharacterFollowCharacter);
  const TKesObjRef scene = GetLink(CharacterScene);
  if (followed.IsEmpty() || scene.IsEmpty() || !scene.Equals(followed.GetLink(CharacterScene))) return;
  if (IsNearCharacter(followed, true)) {
    StopWalking();
    const TKesObjRef action = GetLink(CharacterFollowAction);
    if (!action.IsEmpty()) GetCharacterServices().AddAction(action);
    // Restarts the wait, so once the followed character moves out of reach a second passes before
    // the chase resumes.
    followTimer_ = 0;
  } else if (followTimer_ >= 1000) {
    // The followed character may have moved, so its position is taken again, at most once per 1000
    // ms rather than on every update.
    SetPoint(CharacterDestination, followed.GetPoint(CharacterPosition), kSetNotify);
    followTimer_ = 0;
  }
}
