// Outfit tables, directions, turning, the animation state machine, random
// animations and talk synchronisation of a runtime character.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/entity_components.h"
#include "scene/polygon_tools.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace schema::id;

namespace {

// Chooses which animation a character shows and keeps it in step with walking, turning and
// talking. An outfit is unpacked into walk, talk and standing tables plus turn animations; a
// direction is mapped to a table index, and UpdateAnimationState plays the entry that fits the
// walk state. That method acts when the walk state differs from the previous one, among other
// triggers, so other methods set the state and leave the switch to it. kinds_[0] belongs to
// current_, and kinds_[i + 1] to overlays_[i]; both lists must be changed together.
TString directionHandler;
// While set, a stopped animation is dropped from the lists but CharacterAnimState keeps its value.
bool loadingSavegame = false;

// The first index of the run of equal directions that holds `i`.
int32_t GroupStart(const std::vector<int32_t>& list, int32_t i) {
  while (i > 0 && list[static_cast<size_t>(i - 1)] == list[static_cast<size_t>(i)]) --i;
  return i;
}

// Picks variant k from the run of equal directions beginning at start and falls back to the first
// one when the run is shorter. With {0, 0, 90} and start 0, k = 1 gives index 1 and k = 2 gives
// index 0.
int32_t TakeGroup(const std::vector<int32_t>& list, int32_t start, int32_t k) {
  int32_t length = 0;
  const size_t n = list.size();
  while (static_cast<size_t>(start + length) < n &&
         list[static_cast<size_t>(start + length)] == list[static_cast<size_t>(start)])
    ++length;
  return k < length ? start + k : start;
}

}  // namespace

void SetCharacterDirectionHandler(const TString& name) { directionHandler = name; }

void TGCharacter::SetLoadingSavegame(bool on) { loadingSavegame = on; }

int32_t OppositeDirection(int32_t d) { return d < 360 ? d + 180 : d - 180; }

// Mirrors left and right: 30 becomes 150, while 90 and 270 map to themselves (180 - 270 = -90,
// plus 360).
int32_t MirrorDirection(int32_t d) {
  const int32_t m = 180 - d;
  return m < 0 ? m + 360 : m;
}

// The shorter way round the circle: for 350 and 10 the differences are 340, 700 and 20, so the
// result is 20. One wrap is considered, which suits directions of one full circle.
int32_t AngleDistance(int32_t a, int32_t b) {
  const int32_t d = a - b;
  return std::min({std::abs(d), std::abs(d + 360), std::abs(d - 360)});
}

int32_t RotationFrame(int32_t d, int32_t base, int32_t frames) {
  if (frames <= 0) return -1;
  // The result is cut down, not rounded: with 8 frames from base 0 a frame spans 45 degrees, so 89
  // gives frame 1 and 90 gives frame 2. A base of 270 and direction 0 wrap to 90 and also give
  // frame 2.
  int32_t delta = d - base;
  if (delta < 0) delta += 360;
  // In floating point: a rotation of more than 360 frames has a step below 1.
  const double step = 360.0 / frames;
  return static_cast<int32_t>(delta / step);
}

double TurnEasing(double x) {
  x = std::clamp(x, 0.0, 1.0);
  // Slow start, slow end: 0.25 yields about 0.15, 0.5 yields 0.5 and 0.75 about 0.85. The two
  // halves meet at 0.5, so the turn does not jump.
  if (x < 0.5) return (1.0 - std::cos(std::numbers::pi * x)) / 2.0;
  return std::cos(std::numbers::pi * (1.0 - x)) / 2.0 + 0.5;
}

double ModelTurnDuration(int32_t angle, int32_t speed) {
  if (speed <= 0) return 0;
  // In the unit of turnTimer_: 90 degrees take 450 at speed 100 and 225 at speed 200.
  return angle * 5.0 / (speed / 100.0);
}

// The position in the sorted list becomes the index in both parts of the table, so a direction
// index also finds its animation. Directions are appended, so the table has to be empty
// beforehand.
void TGCharacter::BuildTable(int32_t field, TAnimationTable& table) {
  TKesObjRefList list;
  outfit_.GetLinksSorted(field, list);
  for (size_t i = 0; i < list.size(); ++i) {
    table.animations[static_cast<int32_t>(i)] = list[i];
    table.directions.push_back(list[i].GetInt(AnimationDirection));
  }
}

const TGCharacter::TAnimationTable& TGCharacter::TableOfKind(int32_t kind) const {
  if (kind == kAnimTalk) return talk_;
  if (kind == kAnimStanding) return standing_;
  // Every kind other than talk and standing is looked up among the walk directions.
  return walk_;
}

void TGCharacter::ClearOutfit() {
  StopCurrentAnimation(0);
  walk_ = {};
  talk_ = {};
  standing_ = {};
  turnPairs_.clear();
  turnAnimations_.clear();
  rotation_ = TKesObjRef();
}

void TGCharacter::SetOutfit(const TKesObjRef& outfit) {
  // An empty outfit leaves the current one in place, and setting the same outfit again does not
  // restart anything.
  if (outfit.IsEmpty() || outfit.Equals(outfit_)) return;
  const bool characterAnimation = kinds_[0] == kAnimCharacter;
  if (!characterAnimation) StopCurrentAnimation(0);
  // Must come before the tables are emptied, because unloading goes through the old outfit's
  // entries.
  if (preload_) UnloadOutfitAnimations();
  outfit_ = outfit;
  // Only the tables are emptied: a character animation plays on through the
  // change of outfit.
  walk_ = {};
  talk_ = {};
  standing_ = {};
  turnPairs_.clear();
  turnAnimations_.clear();
  rotation_ = TKesObjRef();
  BuildTable(OutfitTalkAnimations, talk_);
  BuildTable(OutfitStandingAnimations, standing_);
  BuildTable(OutfitWalkAnimations, walk_);
  TKesObjRefList turns;
  outfit_.GetLinksSorted(OutfitTurnAnimations, turns);
  for (TKesObjRef& turn : turns) {
    const int32_t from = turn.GetInt(AnimationDirection);
    const int32_t to = turn.GetInt(AnimationEndDirection);
    // Equal start and end directions mark a full rotation, from which turns between arbitrary
    // directions are cut. If the outfit has several, the last in sorted order is kept. The others
    // are fixed turns, with turnPairs_ and turnAnimations_ sharing one index.
    if (from == to) {
      rotation_ = turn;
      turn.SetInt(AnimationNumberOfLoops, 2, kSetNotifyIfChanged);
    } else {
      turnPairs_.emplace_back(from, to);
      turnAnimations_.PushBack(turn, false);
      turn.SetInt(AnimationNumberOfLoops, 1, kSetNotifyIfChanged);
    }
  }
  if (IsOnCurrentScene()) PreloadOutfitAnimations();
  directionIndex_ = DirectionIndex(GetInt(CharacterDirection), 0);
  // A speech in progress carries over: the state returns to talking, so the update below picks the
  // talk animation of the new outfit.
  if (GetCharacterServices().IsCharacterTalking(*this)) walkState_ = kWalkTalking;
  UpdateAnimationState();
}

void TGCharacter::PreloadOutfitAnimations() {
  for (const TAnimationTable* t : {&walk_, &talk_, &standing_})
    for (const auto& [index, animation] : t->animations) PreloadAnimation(animation);
}

void TGCharacter::UnloadOutfitAnimations() {
  const int32_t state = walkState_;
  // Code reached through the unloading sees no walk state; the real one is put back afterwards.
  walkState_ = kWalkNone;
  for (const TAnimationTable* t : {&walk_, &talk_, &standing_})
    for (const auto& [index, animation] : t->animations) UnloadAnimation(animation);
  walkState_ = state;
}

// Finds the table index whose direction is nearest to the given one, or -1 for an empty table. The
// search needs the directions in ascending order, since the first larger entry and its predecessor
// are taken as the two neighbours.
int32_t TGCharacter::DirectionIndex(int32_t a, int32_t kind) const {
  if (kind == 0) kind = GetInt(CharacterAnimState);
  const std::vector<int32_t>& list = TableOfKind(kind).directions;
  const int32_t n = static_cast<int32_t>(list.size());
  // A script function may answer first. A failed call or an index outside the table falls through
  // to the search below.
  if (!directionHandler.empty()) {
    SetCurrentScriptContext("CharacterDirectionHook");
    TScriptValue character, kindValue, direction, result;
    character.SetLink(*this);
    kindValue.SetInt(kind);
    direction.SetInt(a);
    result.SetInt(-1);
    const std::string name = Utf8FromWide(directionHandler);
    // The answer is script data: only an index into the table is used.
    if (CallHookFunction(name.c_str(), {&character, &kindValue, &direction}, {&result})) {
      const int32_t index = result.GetInt();
      if (index >= 0 && index < n) return index;
    }
  }
  if (n == 0) return -1;
  const int32_t k = std::max(0, GetInt(CharacterAnimIndex));
  // The differences are taken wide: a direction is data, any integer.
  const int64_t at = a;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t entry = list[static_cast<size_t>(i)];
    if (entry <= a) continue;
    if (i == 0) {
      const int32_t last = list[static_cast<size_t>(n - 1)];
      // Below the first entry the other neighbour is the last one, reached across 0. With {45,
      // 135, 225, 315} and direction 10 the distances are 35 and 55, so index 0 wins; at 0 both
      // are 45 and the last entry is taken.
      if (entry - at >= at - last + 360) return TakeGroup(list, GroupStart(list, n - 1), k);
      return TakeGroup(list, 0, k);
    }
    const int32_t previous = list[static_cast<size_t>(i - 1)];
    // A tie goes to the lower neighbour: with {0, 90, 180, 270}, 45 gives the entry for 0 and 50
    // the entry for 90.
    if (entry - at >= at - previous) return TakeGroup(list, GroupStart(list, i - 1), k);
    return TakeGroup(list, i, k);
  }
  const int32_t last = list[static_cast<size_t>(n - 1)];
  // No entry is larger, so the choice is between the last and, across 360, the first. With {0, 90,
  // 180, 270}, 300 gives 270 (30 against 60), while the tie at 315 gives 0.
  if (at - last < list[0] - at + 360) return TakeGroup(list, GroupStart(list, n - 1), k);
  return TakeGroup(list, 0, k);
}

// During a model turn the field already holds the target, so the direction reached so far is
// returned instead.
int32_t TGCharacter::GetDirection() const { return modelTurning_ ? modelDirection_ : GetInt(CharacterDirection); }

int32_t TGCharacter::GetStandingDirection() const {
  // directionIndex_ may come from another table or be -1, so it is checked against the standing
  // table before use.
  if (directionIndex_ < 0 || directionIndex_ >= static_cast<int32_t>(standing_.directions.size())) return -1;
  return standing_.directions[static_cast<size_t>(directionIndex_)];
}

void TGCharacter::SetWalkStateAndResetTimer(int32_t state) {
  walkState_ = state;
  // Clearing the previous state makes the next UpdateAnimationState act even if the same state is
  // set again. No timer is touched here.
  previousWalkState_ = 0;
}

void TGCharacter::FaceObjectDirection(const TKesObjRef& object) {
  const int32_t direction = object.GetInt(ObjectDirection);
  if (!object.IsEmpty() && direction != -1) SetDirection(direction, false);
}

void TGCharacter::FaceCharacterTowardsPoint(const TKesObjRef& character) {
  if (character.IsEmpty() || character.Equals(*this)) return;
  const TPoint there = character.GetPoint(CharacterPosition);
  // A character standing on the point keeps its direction.
  if (there == position_) return;
  // The vector runs from the other character to this one: from (10, 0) to (30, 0) it is (20, 0).
  const int32_t direction = DirectionFromDelta(static_cast<float>(position_.x - there.x),
                                               static_cast<float>(position_.y - there.y));
  TKesObjRef(character).SetInt(CharacterDirection, direction, kSetNotifyIfChanged);
}

void TGCharacter::SetDirection(int32_t direction, bool ignoreSmall) {
  const int32_t old = GetInt(CharacterDirection);
  // The field takes the target at once and silently; what follows decides only whether a turn is
  // shown on the way there.
  SetInt(CharacterDirection, direction, kSetSilent);
  if (!IsOnCurrentScene() || old == direction) return;
  const int32_t distance = AngleDistance(old, direction);
  if (ignoreSmall && distance < 60) return;
  int32_t chosen = -1;
  // Fixed turns are tried in two passes, both allowing 30 degrees at either end. The first wants a
  // pair that fits the new direction better than the old one: for 0 to 90, (10, 95) has errors 10
  // and 5 and is taken here, while an exact (0, 90) has 0 and 0 and waits for the second pass.
  for (size_t i = 0; i < turnPairs_.size() && chosen < 0; ++i) {
    const int32_t from = AngleDistance(turnPairs_[i].first, old);
    const int32_t to = AngleDistance(turnPairs_[i].second, direction);
    if (from <= 30 && to <= 30 && to < from) chosen = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < turnPairs_.size() && chosen < 0; ++i) {
    if (AngleDistance(turnPairs_[i].first, old) <= 30 && AngleDistance(turnPairs_[i].second, direction) <= 30)
      chosen = static_cast<int32_t>(i);
  }
  if (chosen >= 0) {
    // The state is set before playing, since PlayAnimation would stop the walk if it still read
    // talking. Without a rotation target, the turn lasts until its animation stops and
    // UpdateAnimationState finds no current animation.
    walkState_ = kWalkTurning;
    rotationTarget_ = -1;
    PlayAnimation(turnAnimations_[static_cast<size_t>(chosen)], kAnimTurn, false, -1);
    return;
  }
  // Without a fitting fixed turn, changes of up to 30 degrees are shown without turning.
  if (rotation_.IsEmpty() || distance <= 30) return;
  if (AnimationOwnerHasModel3D(rotation_)) {
    rotation_.SetInt(AnimationNumberOfLoops, 0, kSetNotifyIfChanged);
    PlayAnimation(rotation_, kAnimTurn, false, -1);
    walkState_ = kWalkTurning;
    turnTimer_ = 0;
    // A model has no frame per direction, so Turn computes its angle over time from this start
    // towards CharacterDirection.
    modelTurnStart_ = old;
    modelDirection_ = old;
    modelTurning_ = true;
    return;
  }
  // A rotation without frames cannot show a direction.
  const int32_t n = rotation_.GetListCount(AnimationSprites);
  if (n <= 0) return;
  const int32_t base = rotation_.GetInt(AnimationDirection);
  const int32_t u = RotationFrame(old, base, n);
  const int32_t t = RotationFrame(direction, base, n);
  if (u == t) return;
  // Counts the frames forward from u to t, past the end if needed; more than half a circle is
  // played in reverse. With 8 frames, 6 to 1 is 3 steps forward, while 1 to 6 would be 5 and
  // therefore runs backwards.
  const int32_t v = t < u ? n + t - u : t - u;
  rotationTarget_ = t;
  walkState_ = kWalkTurning;
  PlayAnimation(rotation_, kAnimTurn, n / 2 < v, u);
}

void TGCharacter::Turn() {
  if (modelTurning_) {
    int32_t start = modelTurnStart_;
    const int32_t target = GetInt(CharacterDirection);
    // Moves the start by a full circle where that shortens the way: from 350 to 10 the start
    // becomes -10, so the model turns 20 degrees instead of 340. The direction in between can
    // therefore lie outside 0 to 359.
    if (std::abs(start + 360 - target) < std::abs(start - target)) start += 360;
    if (std::abs(start - 360 - target) < std::abs(start - target)) start -= 360;
    const double duration = ModelTurnDuration(AngleDistance(start, target), outfit_.GetInt(OutfitModelTurnSpeed));
    const double x = duration > 0 ? turnTimer_ / duration : 1.0;
    const double e = TurnEasing(x);
    modelDirection_ = static_cast<int32_t>((1.0 - e) * start + e * target);
    // The turn counts as finished within 5 degrees; from then on GetDirection returns the target
    // itself.
    if (AngleDistance(modelDirection_, target) <= 5) {
      modelTurning_ = false;
      EndTurn();
    }
    return;
  }
  if (rotationTarget_ != -1) {
    // Losing the animation also ends the turn, as there is no frame left to wait for.
    if (!current_ || current_->GetCurrentFrameIndex() == rotationTarget_) {
      rotationTarget_ = -1;
      EndTurn();
    }
  }
  // A turn animation ends with its stop event.
}

void TGCharacter::EndTurn() {
  // A destination that differs from the position means the turn interrupted a walk, which now goes
  // on.
  walkState_ = GetPoint(CharacterDestination) == GetPoint(CharacterPosition) ? kWalkStanding : kWalkWalking;
  UpdateAnimationState();
}

void TGCharacter::SetAnimState(int32_t kind) { SetInt(CharacterAnimState, kind, kSetSilent); }

void TGCharacter::MakeCurrent(TCAnimation* animation, int32_t kind) {
  // The old animation must let go of the overlay list before the new one gets it, because the list
  // belongs to the character and is handed over by pointer.
  if (current_ && current_ != animation) current_->SetMixedAnimations(nullptr);
  current_ = animation;
  if (animation) animation->SetMixedAnimations(&overlays_);
  kinds_[0] = kind;
  TEntityWorld& world = GetEntityWorld();
  world.GetOrEmplace<RAnimation>(entity)->animation = animation;
  world.GetOrEmplace<ERenderable>(entity);
}

// Plays an animation as the current one or, on a skeleton, as an overlay on it. Returns the added
// animation, nullptr if nothing was played, or the old animation if it could not be released. Off
// the shown scene only character animations are accepted.
TGAnimation* TGCharacter::PlayAnimation(const TKesObjRef& animation, int32_t kind, bool reverse, int32_t startFrame) {
  if (animation.IsEmpty()) return nullptr;
  if (!IsOnCurrentScene() && kind != kAnimCharacter) return nullptr;
  bool overlay = false;
  if (current_ && current_->IsSkeletonAnimation()) {
    const int32_t c = kinds_[0];
    // Walk and talk can run together on a skeleton, whichever came first, and talk can lie over a
    // character animation. Over standing the new animation replaces the old one.
    if ((kind == kAnimWalk && c == kAnimTalk) || (kind == kAnimTalk && c == kAnimWalk)) {
      overlay = true;
    } else if (kind == kAnimTalk && c == kAnimCharacter) {
      overlay = true;
      SetAnimState(kAnimTalk);
    } else if (c == kAnimStanding) {
      overlay = false;
    } else if (kind == kAnimCharacter && c != kAnimCharacter && c != kAnimWalk) {
      overlay = true;
    }
  }
  if (!overlay) {
    if (walkState_ == kWalkWalking && kind != kAnimWalk && kind != kAnimTurn) StopWalking();
    if (current_) {
      ReleaseCurrent();
      if (current_) return dynamic_cast<TGAnimation*>(current_);
    } else {
      GetEntityWorld().Remove<RAnimation>(entity);
    }
    if (kind == kAnimCharacter) {
      // State, previous state and direction are brought into line so that the next
      // UpdateAnimationState sees no change and does not replace the character animation.
      walkState_ = kWalkStanding;
      previousWalkState_ = kWalkStanding;
      lastDirection_ = GetInt(CharacterDirection);
    }
  }
  TKesObjRef data = animation;
  data.SetPoint(AnimationPosition, position_, kSetNotifyIfChanged);
  int32_t start = -1;
  // kinds_[0] still names the kind of the animation just released, so a change from walk to walk
  // can continue at the last walk frame instead of the beginning.
  if (kind == kAnimWalk && kinds_[0] == kAnimWalk && GetBool(CharacterHarmonizeWalkAnimations))
    start = lastWalkFrame_;
  else if (kind == kAnimTurn)
    start = startFrame;
  TGAnimation* added = AddAnimation(animation, entity, reverse, GetFloat(CharacterSize), start);
  // current_ was empty before the animation was added; if it is set now, another animation took
  // its place meanwhile and the added one is given back.
  if (current_ && !overlay) {
    if (added) ReleaseAnimationOwner(added, entity);
    return nullptr;
  }
  if (added && IsOnCurrentScene()) added->SetPositionAndSize(position_, GetFloat(CharacterSize));
  if (walkState_ != kWalkStanding && walkState_ != kWalkWalking && walkState_ != kWalkTurning) StopWalking();
  if (overlay) {
    if (added) {
      overlays_.push_back(added);
      kinds_.push_back(kind);
    }
  } else if (added) {
    SetAnimState(kind);
    MakeCurrent(added, kind);
  } else {
    GetEntityWorld().Remove<RAnimation>(entity);
  }
  if (kind == kAnimCharacter) previousWalkState_ = walkState_;
  return added;
}

// Kind 0 stops everything. On a skeleton, a kind other than the current one removes at most one
// overlay and leaves the rest running, while the current kind makes the first overlay the new
// current animation. Without a skeleton the current animation ends whatever the kind.
void TGCharacter::StopCurrentAnimation(int32_t kind) {
  randomTimer_ = 0;
  TEntityWorld& world = GetEntityWorld();
  if (current_ && current_->IsSkeletonAnimation()) {
    if (kind == 0) {
      std::vector<TCAnimation*> overlays;
      // The list is emptied before the release, so a stop event arriving during the loop cannot
      // change what is being iterated.
      overlays.swap(overlays_);
      kinds_.resize(1);
      for (TCAnimation* o : overlays) ReleaseAnimationOwner(static_cast<TDrawableAnimation*>(o), entity);
    } else if (kind != kinds_[0]) {
      for (size_t i = 0; i < overlays_.size(); ++i) {
        if (kinds_[i + 1] != kind) continue;
        TCAnimation* o = overlays_[i];
        overlays_.erase(overlays_.begin() + static_cast<std::ptrdiff_t>(i));
        kinds_.erase(kinds_.begin() + static_cast<std::ptrdiff_t>(i + 1));
        ReleaseAnimationOwner(static_cast<TDrawableAnimation*>(o), entity);
        break;
      }
      return;
    } else if (!overlays_.empty()) {
      ReleaseCurrent();
      TCAnimation* next = overlays_.front();
      const int32_t nextKind = kinds_[1];
      overlays_.erase(overlays_.begin());
      kinds_.erase(kinds_.begin() + 1);
      MakeCurrent(next, nextKind);
      return;
    }
  }
  if (current_ && !current_->GetActiveObject().IsEmpty()) ReleaseCurrent();
  if (current_) current_->SetMixedAnimations(nullptr);
  current_ = nullptr;
  world.Remove<RAnimation>(entity);
  SetAnimState(kAnimNone);
}

void TGCharacter::OnAnimationStarted(TCAnimation* animation) {
  if (current_ == animation) return;
  if (current_) ReleaseCurrent();
  // The kind is left as it was, since the event does not carry one.
  MakeCurrent(animation, kinds_[0]);
}

void TGCharacter::OnAnimationStopped(TCAnimation* animation) {
  if (!loadingSavegame && animation == current_) {
    current_->SetMixedAnimations(nullptr);
    // Cleared first, so that StopCurrentAnimation resets the timer, component and state without
    // releasing the stopped animation a second time.
    current_ = nullptr;
    StopCurrentAnimation(kinds_[0]);
    GetEntityWorld().Remove<RAnimation>(entity);
    return;
  }
  if (animation == current_) {
    current_->SetMixedAnimations(nullptr);
    current_ = nullptr;
  }
  for (size_t i = 0; i < overlays_.size(); ++i) {
    if (overlays_[i] != animation) continue;
    overlays_.erase(overlays_.begin() + static_cast<std::ptrdiff_t>(i));
    kinds_.erase(kinds_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    break;
  }
}

void TGCharacter::UpdateAnimationState() {
  if (!IsOnCurrentScene()) return;
  const int32_t direction = GetInt(CharacterDirection);
  // Acts on a new walk state, a missing animation or a new direction; a character animation is not
  // disturbed by a direction change. Stick walking acts on every call because its index history
  // below has to be fed.
  const bool acts = walkState_ != previousWalkState_ || !current_ ||
                    (direction != lastDirection_ && kinds_[0] != kAnimCharacter) ||
                    (walkState_ == kWalkWalking && stickWalking_);
  bool again = acts;
  while (again) {
    again = false;
    // Written silently, because a notified standing state would make THCharacter call StopWalking.
    SetInt(CharacterState, walkState_, kSetSilent);
    if (previousWalkState_ == kWalkTalking) {
      talkSync_.clear();
      speechSound_ = -1;
    }
    if (actAfterTurn_ && previousWalkState_ == kWalkTurning && walkState_ != kWalkTurning) {
      actAfterTurn_ = false;
      const TKesObjRef object = GetLink(CharacterDestinationObject);
      if (!object.IsEmpty()) {
        // The link is cleared before the command runs, so a new destination object set by the
        // command is kept.
        ClearLink(CharacterDestinationObject, true);
        GetCharacterServices().ExecuteDestinationCommand(*this, object);
      }
    }
    switch (walkState_) {
      case kWalkStanding:
        directionIndex_ = DirectionIndex(direction, kAnimStanding);
        if (directionIndex_ >= 0)
          PlayAnimation(standing_.animations[directionIndex_], kAnimStanding, false, -1);
        break;
      case kWalkWalking: {
        if (previousWalkState_ != kWalkWalking) walkTimer_ = 0;
        const int32_t index = DirectionIndex(direction, kAnimWalk);
        bool change = true;
        if (stickWalking_) {
          // The walk animation changes only when the two preceding updates chose the same index:
          // after 2, 3, 3, 3 the switch comes with the third 3. This keeps a wavering stick from
          // restarting animations.
          change = !current_ || (stickIndex_[0] == index && stickIndex_[1] == index);
          stickIndex_[0] = stickIndex_[1];
          stickIndex_[1] = index;
        }
        if (change && index >= 0) {
          const TKesObjRef animation = walk_.animations[index];
          if (!current_ || !current_->AnimationData().Equals(animation)) {
            // A skeleton animation is left in place, so that PlayAnimation can lay the walk over a
            // talk animation.
            if (!(current_ && current_->IsSkeletonAnimation())) StopCurrentAnimation(0);
            PlayAnimation(animation, kAnimWalk, false, -1);
            // Reset only after playing, because PlayAnimation may use the old value as start
            // frame.
            lastWalkFrame_ = 0;
          }
        }
        break;
      }
      case kWalkTalking: {
        walkTimer_ = 0;
        const int32_t index = DirectionIndex(direction, kAnimTalk);
        if (index < 0) {
          // Standing is chosen next time.
          previousWalkState_ = kWalkTalking;
          walkState_ = kWalkStanding;
          return;
        }
        PlayAnimation(talk_.animations[index], kAnimTalk, false, -1);
        break;
      }
      case kWalkTurning:
        if (!current_) {
          // The turn animation is gone, so the state becomes standing or walking and the loop runs
          // once more to play its animation in the same call. Neither of those states asks for
          // another round.
          walkState_ = GetPoint(CharacterDestination) == GetPoint(CharacterPosition) ? kWalkStanding : kWalkWalking;
          again = true;
          continue;
        }
        break;
      default:
        break;
    }
    previousWalkState_ = walkState_;
    lastDirection_ = GetInt(CharacterDirection);
  }
  if (!talkSync_.empty() && speechSound_ != -1) {
    if (talkEntry_ + 1 < static_cast<int32_t>(talkSync_.size())) {
      const int32_t ms = GetRuntimeSoundPosition(speechSound_);
      // Moves on by at most one entry per call once the speech reaches the next entry's time. A
      // negative sound position leaves the entry as it is.
      if (ms >= 0 && talkSync_[static_cast<size_t>(talkEntry_ + 1)].time <= ms / 1000.0f) ++talkEntry_;
    }
    if (current_) {
      // First and last frame get the same value, which holds the animation on one mouth position:
      // a sync frame of 3 writes 4 to both.
      const int32_t frame = talkSync_[static_cast<size_t>(talkEntry_)].frame + 1;
      current_->SetInt(AnimationFirstFrame, frame, kSetNotifyIfChanged);
      current_->SetInt(AnimationLastFrame, frame, kSetNotifyIfChanged);
      current_->StepFrames(false);
    }
  }
  UpdateAnimationPlacement();
}

void TGCharacter::UpdateAnimationPlacement() {
  if (current_) current_->SetPositionAndSize(position_, GetFloat(CharacterSize));
}

void TGCharacter::StartTalking(const std::vector<TTalkSyncEntry>& sync, int32_t speechSound) {
  talkSync_ = sync;
  speechSound_ = speechSound;
  // The entry index starts over with the new list, as an old index could lie beyond its end.
  talkEntry_ = 0;
  walkState_ = kWalkTalking;
  UpdateAnimationState();
}

void TGCharacter::SetStanding() {
  walkState_ = kWalkStanding;
  UpdateAnimationState();
}

void TGCharacter::RestartRandomAnimTimer() {
  int32_t max = outfit_.GetInt(OutfitRandomMaxTime);
  int32_t min = outfit_.GetInt(OutfitRandomMinTime);
  if (max <= 0) max = 30000;
  if (min <= 0) min = 10000;
  // Equal limits give a span of 1, which avoids a modulo by zero and yields exactly the minimum.
  // The defaults give 10000 plus a remainder of 20000, so the maximum itself is not reached.
  const int32_t span = max == min ? max + 1 - min : max - min;
  randomDelay_ = min + NextRandom15() % span;
  randomTimer_ = 0;
}

void TGCharacter::PlayRandomAnimation() {
  TKesObjRefList list;
  outfit_.GetLinksSorted(OutfitRandomAnimations, list);
  const int32_t standing = GetStandingDirection();
  TKesObjRefList candidates;
  for (const TKesObjRef& a : list) {
    const int32_t d = a.GetInt(AnimationDirection);
    // A direction of -1 fits any stance; other animations must match the direction the character
    // stands in.
    if (d == -1 || d == standing) candidates.PushBack(a, false);
  }
  if (candidates.empty()) return;
  PlayAnimation(candidates[static_cast<size_t>(NextRandom15() % static_cast<int32_t>(candidates.size()))],
                kAnimRandom, false, -1);
}
