// The character on its scene: set-up and restore from the data fields,
// activity, items, comment sets, scene changes and the walking sound.
#include <algorithm>
#include <cmath>

#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace schema::id;

namespace {
// The silence the data upgrade writes for a volume of 0.
constexpr int32_t kSilenceDecibels = -100;
}  // namespace

// Starts a character from its data fields with an idle walk timer. Unlike RestoreFromData it
// leaves position, activity, walk state and visibility alone, so it does not bring back a walk
// that was under way.
void TGCharacter::SetupFromData() {
  SetOutfit(GetLink(CharacterCurrentOutfit));
  SetCommentSet(GetLink(CharacterCurrentCommentSet));
  walkingSound_ = GetPath(CharacterWalkingSound);
  hasWalkingSound_ = !walkingSound_.empty();
  RestartRandomAnimTimer();
  walkTimer_ = 0;
}

// Brings the runtime state in line with fields that were just loaded. Position and way system are
// set before the walk is taken up again, because WalkTo is given only the destination and has to
// start from what is already in place.
void TGCharacter::RestoreFromData() {
  const TKesObjRef outfit = GetLink(CharacterCurrentOutfit);
  // With the outfit unchanged, SetOutfit is skipped and the running animations are attached to the
  // entity again. An empty or different outfit goes the full way through SetOutfit.
  if (!outfit.IsEmpty() && outfit.Equals(outfit_)) {
    directionIndex_ = DirectionIndex(GetInt(CharacterDirection), 0);
    AttachRunningAnimations(entity);
  } else {
    SetOutfit(outfit);
  }
  SetCommentSet(GetLink(CharacterCurrentCommentSet));
  TEntityWorld& world = GetEntityWorld();
  if (GetBool(CharacterActive))
    world.GetOrEmplace<EActive>(entity);
  else
    world.Remove<EActive>(entity);
  MoveTo(GetPoint(CharacterPosition));
  // Built here without stopping: the walk state comes from the savegame.
  builtWaySystem_ = GetLink(CharacterScene).GetLink(SceneCurrentWaySystem);
  usableBorder_ = waySystem_.Build(builtWaySystem_);
  waySystem_.BuildScaleTable();
  walkState_ = GetInt(CharacterState);
  walkingSound_ = GetPath(CharacterWalkingSound);
  hasWalkingSound_ = !walkingSound_.empty();
  // The value -1 means that no sound runs. An id kept from before the load would make
  // UpdateWalkingSound believe the sound is already playing.
  walkingSoundId_ = -1;
  if (walkState_ == kWalkWalking) WalkTo(GetPoint(CharacterDestination), false, false, false);
  // A random animation is not taken up again in the middle. The state falls back to standing, and
  // the timer restarted at the end picks the next one.
  if (GetInt(CharacterAnimState) == kAnimRandom) SetInt(CharacterAnimState, kAnimStanding, kSetNotifyIfChanged);
  // The field holds percent and the component a fraction, so 50 becomes 0.5. This sets the
  // starting value from which the fade on the next line goes on to the saved target in the saved
  // time.
  world.GetOrEmplace<RColor>(entity)->alpha = static_cast<float>(GetInt(CharacterVisibility)) / 100.0f;
  SetEntityAlpha(entity, GetInt(CharacterDestVisibility), GetInt(CharacterTimeToDestVisibility));
  GiveItemsToInterfaces();
  // Emptied first so that UpdateActionAreas does not compare against areas from before the load.
  actionAreas_.clear();
  UpdateActionAreas();
  RestartRandomAnimTimer();
}

void TGCharacter::SetActive(bool active) {
  TEntityWorld& world = GetEntityWorld();
  // Releases the current animation only when an active character becomes inactive. The test has to
  // come before EActive is removed, since Has would be false afterwards.
  if (!active && current_ && world.Has<EActive>(entity)) ReleaseCurrent();
  if (active)
    world.GetOrEmplace<EActive>(entity);
  else
    world.Remove<EActive>(entity);
}

void TGCharacter::HideFromScene() {
  std::vector<TCAnimation*> overlays;
  // The list is moved out first, so overlays_ is already empty while the current animation and the
  // overlays are released.
  overlays.swap(overlays_);
  // Leaves exactly one entry, whatever the number of overlays was.
  kinds_.resize(1);
  ReleaseCurrent();
  for (TCAnimation* o : overlays) ReleaseAnimationOwner(static_cast<TDrawableAnimation*>(o), entity);
  GetEntityWorld().Remove<ERenderable>(entity);
}

void TGCharacter::UpdateTransform() {
  UpdateEntityTransform(Get(), entity, -1, -1, -1, -1, -1, CharacterShaderSet, nullptr);
}

// ---- interfaces -------------------------------------------------------------------

void TGCharacter::UpdateInterfaces() {
  // Both lists are filled side by side: the same index means the same interface in each. An object
  // without a runtime interface is left out of both, which keeps them in step.
  interfaces_.clear();
  interfaceObjects_.clear();
  TKesObjRefList listed;
  GetLinksSorted(CharacterInterfaces, listed);
  TCharacterServices& services = GetCharacterServices();
  for (const TKesObjRef& object : listed) {
    TGInterface* runtime = services.FindInterface(object);
    if (!runtime) continue;
    interfaces_.push_back(runtime);
    interfaceObjects_.push_back(object);
  }
}

// Reads the interface set again and, for the current character, makes sure that the active command
// belongs to one of the new interfaces. The placing on the screen at the end is asked for with any
// character.
void TGCharacter::OnInterfacesChanged() {
  UpdateInterfaces();
  TCharacterServices& services = GetCharacterServices();
  TKestralune* db = GetOwner();
  const bool current = db && db->GetGameObject().GetLink(GameCurrentCharacter).Equals(*this);
  // An interface that makes its command active sets the current character's
  // command and the game's: for any other character that would take the
  // current character's command away.
  if (current) {
    services.RebuildActiveInterfaces();
    const TKesObjRef command = GetLink(CharacterActiveCommand);
    const TKesObjRef parent = command.IsEmpty() ? TKesObjRef() : command.GetParent();
    // The command is kept when its parent is among the new interfaces. An empty command has no
    // parent here and so counts as not owned.
    const bool owned = !parent.IsEmpty() && std::any_of(interfaceObjects_.begin(), interfaceObjects_.end(),
                                                        [&](const TKesObjRef& i) { return i.Equals(parent); });
    if (!owned) {
      // The first interface in sorted order that has an active command of its own wins, and the
      // loop stops there.
      for (TKesObjRef& object : interfaceObjects_) {
        const TKesObjRef own = object.GetLink(InterfaceActiveCommand);
        if (own.IsEmpty()) continue;
        // The same value written again: only the notification tells the
        // interface to make it the active command.
        object.NotifyFieldChanged(InterfaceActiveCommand, own.GetId());
        break;
      }
    }
  }
  services.UpdateCharacterInterfaces();
}

void TGCharacter::GiveItemsToInterfaces() {
  if (interfaces_.empty()) return;
  TKesObjRefList items;
  GetLinks(CharacterItems, items, true);
  for (TGInterface* i : interfaces_) GetCharacterServices().SetInterfaceItems(i, items);
}

void TGCharacter::SetCommentSet(const TKesObjRef& commentSet) {
  comments_.clear();
  // The first group has a default reference as its command and is the one SayComment falls back
  // to. It is added even for an empty comment set, so comments_ holds at least one group after
  // this call.
  comments_.push_back({});
  TKesObjRefList entries;
  commentSet.GetLinksSorted(CommentSetEntries, entries);
  for (const TKesObjRef& entry : entries) {
    const TKesObjRef command = entry.GetLink(CommentSetEntryCommand);
    // Entries with the same command object share a group, even when they are not neighbours. The
    // commands look, take, look give one group for look with two texts and one for take.
    auto group = std::find_if(comments_.begin(), comments_.end(),
                              [&](const TCommentGroup& g) { return g.command.Get() == command.Get(); });
    if (group == comments_.end()) {
      comments_.push_back({command, {}});
      // Adding to the vector may move its elements, so the iterator from the search is no longer
      // usable and is taken anew.
      group = comments_.end() - 1;
    }
    group->texts.emplace_back(entry.GetLink(CommentSetEntryText));
  }
}

void TGCharacter::SayComment(const TKesObjRef& command) {
  if (comments_.empty()) return;
  // Starts with the fallback group; the first group that matches the command replaces it.
  const TCommentGroup* chosen = &comments_.front();
  for (const TCommentGroup& g : comments_) {
    bool matches = g.command.Get() == command.Get();
    if (!matches && !g.command.IsEmpty()) {
      const int32_t type = g.command.GetInt(ButtonType);
      // For these two types a command listed in the button's group matches as well, so one comment
      // entry serves several commands.
      if (type == 5 || type == 6) {
        TKesObjRefList group;
        g.command.GetLinks(ButtonGroup, group, false);
        matches = std::any_of(group.begin(), group.end(), [&](const TKesObjRef& b) { return b.Get() == command.Get(); });
      }
    }
    if (matches) {
      chosen = &g;
      break;
    }
  }
  // Groups that SetCommentSet adds for a command get a text at once, so this concerns the fallback
  // group: without texts the character stays silent.
  if (chosen->texts.empty()) return;
  // The remainder keeps the index inside the list: with 3 texts a draw of 7 picks index 1.
  const TTextRef& text = chosen->texts[static_cast<size_t>(NextRandom15() % static_cast<int32_t>(chosen->texts.size()))];
  TKestralune* db = GetOwner();
  const int32_t alignment = db ? db->GetGameObject().GetInt(GameTextAlignment) : 0;
  GetCharacterServices().ShowText(*this, text, alignment);
}

// Takes the item from this character before the other one gets it. With an empty character or item
// it returns false and changes nothing; it does not check that this character has the item.
bool TGCharacter::GiveItem(const TKesObjRef& character, const TKesObjRef& item) {
  if (character.IsEmpty() || item.IsEmpty()) return false;
  TCharacterRef(*this).RemoveItem(item);
  TCharacterRef(character).AddItem(item, false);
  return true;
}

void TGCharacter::GiveAllItems(const TKesObjRef& character) {
  TKesObjRefList items;
  // The items are read into a separate list first. The own list is then emptied with a single
  // write at the end rather than item by item.
  GetLinks(CharacterItems, items, true);
  TCharacterRef other(character);
  for (const TKesObjRef& item : items) other.AddItem(item, false);
  if (!items.empty()) SetLinks(CharacterItems, TKesObjRefList(), true);
}

void TGCharacter::OnSceneFieldChanged(const TKesObjRef& oldScene) {
  const TKesObjRef scene = GetLink(CharacterScene);
  // The field already names the new scene. It is set back so that the character still counts as
  // being in the old one until the service carries out the change.
  SetLink(CharacterScene, oldScene, false);
  TPoint entry = position_;
  TKesObjRefList objects;
  scene.GetLinksSorted(SceneObjects, objects);
  // The entry point is the position of the first object in the scene's sorted list. Without
  // objects the character keeps its present position.
  if (!objects.empty()) entry = objects[0].GetPoint(ObjectPosition);
  TKestralune* db = GetOwner();
  const bool current = db && db->GetGameObject().GetLink(GameCurrentCharacter).Equals(*this);
  if (current)
    GetCharacterServices().ChangeSceneWithCharacter(scene, entry, GetInt(CharacterDirection));
  else
    GetCharacterServices().SetCharacterToScene(*this, scene, entry);
}

// ---- the walking sound ------------------------------------------------------------

int32_t TGCharacter::WalkingSoundVolume() const {
  // Sizes above 100 count as 100, so a large character is not played louder than 0 decibels.
  const float s = std::clamp(GetFloat(CharacterSize), 0.0f, 100.0f);
  // log10(0) is minus infinity.
  if (s <= 0.0f) return kSilenceDecibels;
  // Size 100 gives 0, size 50 gives about -6.02 and thus -6, as the cast cuts towards zero.
  return static_cast<int32_t>(20.0 * std::log10(s / 100.0));
}

// Maps the place on the screen to -100 at the left edge, 0 in the middle and 100 at the right
// edge. On a screen 800 wide, x = 600 gives 600 / 400 * 100 - 100 = 50. Places outside the screen
// count as its edge.
int32_t TGCharacter::WalkingSoundBalance() const {
  TPoint scroll, resolution;
  // An unknown scroll gives the middle; the width test also keeps the division below from dividing
  // by zero.
  if (!GetCharacterServices().GetScrollAndResolution(scroll, resolution) || resolution.x <= 0) return 0;
  const double w = resolution.x;
  const double x = std::clamp(static_cast<double>(position_.x - scroll.x), 0.0, w);
  return static_cast<int32_t>(x / (w * 0.5) * 100.0 - 100.0);
}

void TGCharacter::SetWalkingSound(const TString& path) {
  // Has to come before the new path is stored, because StopWalkingSound stops the sound by the
  // path in walkingSound_.
  StopWalkingSound();
  walkingSound_ = path;
  hasWalkingSound_ = !path.empty();
  UpdateWalkingSound();
}

void TGCharacter::StopWalkingSound() {
  if (walkingSoundId_ == -1) return;
  StopRuntimeSound(walkingSound_);
  walkingSoundId_ = -1;
}

// Brings the sound in line with the walk state and may be called repeatedly: a running sound is
// not started twice. Volume and balance are worked out here only at the start of the sound.
void TGCharacter::UpdateWalkingSound() {
  const bool plays = walkState_ == kWalkWalking && hasWalkingSound_ && IsOnCurrentScene();
  if (!plays) {
    StopWalkingSound();
    return;
  }
  if (walkingSoundId_ == -1)
    walkingSoundId_ = PlayRuntimeSound(walkingSound_, TKesObjRef(), WalkingSoundVolume(), WalkingSoundBalance(), true,
                                       3, 0);
}
