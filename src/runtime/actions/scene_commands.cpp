// The scene, camera and character commands.
#include <algorithm>
#include <climits>

#include "foundation/log.h"
#include "runtime/actions/action_commands.h"
#include "runtime/actions/action_part_fields.h"
#include "runtime/actions/game_services.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_components.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace id = schema::id;
using namespace partfields;

namespace {

TActionGameServices& Game() { return GetActionGameServices(); }

// The runtime character of a character object (the current character for
// an empty handle); null when it has none.
TGCharacter* RuntimeCharacter(const TKesObjRef& character) {
  // The service turns the handle into the runtime object, with an empty handle standing for the
  // current character, and FindRuntimeCharacter then gives the pointer. Callers must test it for
  // null.
  return FindRuntimeCharacter(Game().GetRuntimeCharacter(character));
}

// Resolves to the data object, where RuntimeCharacter resolves to the running one. The result can
// still be empty when there is no current character, which FollowCharacter tests for.
TKesObjRef CharacterOrCurrent(const TKesObjRef& character) {
  return character.IsEmpty() ? Game().GetCurrentCharacter() : character;
}

// The result is empty when no scene is named and none is shown, so the scroll area commands test
// it before they write.
TKesObjRef SceneOrShown(const TKesObjRef& scene) { return scene.IsEmpty() ? Game().GetShownScene() : scene; }

// A direction of a part in whole degrees 0 to 359; -1 (keep the direction)
// stays. Any other number of the part is taken modulo 360, so that no
// direction far outside a turn reaches the characters' angle arithmetic.
int32_t PartDirection(int32_t direction) {
  // The test comes before the modulo because -1 would otherwise turn into 359 and lose its
  // meaning.
  if (direction == -1) return -1;
  // The remainder keeps the sign of the dividend, hence the second step: 725 gives 5, and -90
  // stays -90 and becomes 270. A number such as -361 leaves -1 here and ends as 359, so it is not
  // mistaken for the keep value.
  const int32_t d = direction % 360;
  return d < 0 ? d + 360 : d;
}

// Adds in unsigned arithmetic because signed overflow is undefined in C++. Coordinates past the
// 32-bit range wrap around instead.
TPoint Plus(const TPoint& a, const TPoint& b) {
  return TPoint(static_cast<int32_t>(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(b.x)),
                static_cast<int32_t>(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(b.y)));
}

// An operation the game control did not carry out.
void NotExecuted(const TActionPartRun& run, const char* partName) {
  // Logging is all that happens: the run's wait and started marks stay as the caller left them, so
  // a failed part does not hold up its action.
  KES_LOG(kLogError,
          "'%s' action part of action '%s' (data id: %d) was not executed because the game control cannot do it",
          partName, ActionName(run), ActionId(run));
}

// ---- scene changes ------------------------------------------------------------

enum class TChangeFlags { kMarkAction, kLeaveAction };

// The pattern of 10, 46 and 54: wait for a change this part started, refuse
// while another runs, else make (or, skipping, record) the change. A skipped
// change never waits: the cutscene must run to its end in one call.
template <class Make, class Record>
void SceneChange(TActionPartRun& run, const char* partName, TChangeFlags flags, Make make, Record record) {
  // The started test has to come before the general transition test, or the part would meet its
  // own transition on the second call and refuse it as a foreign one.
  TActionGameServices& game = Game();
  if (Started(run)) {
    if (game.IsTransitionRunning() && !run.skip) {
      run.wait = true;
      return;
    }
    // Reached when the transition is over or the cutscene is being skipped. The mark must go, or
    // the next run of the same part would take itself for the end of this change and do nothing.
    // Nothing is recorded here, since the change was already made on the first call.
    SetStarted(run, false);
    if (flags == TChangeFlags::kMarkAction) run.action.SetChangedScene(false);
    return;
  }
  if (game.IsTransitionRunning()) {
    KES_LOG(kLogError,
            "'%s' action part of action '%s' (data id: %d) was not executed because scene is currently faded.",
            partName, ActionName(run), ActionId(run));
    return;
  }
  // Exactly one of the two callbacks runs: record for a skipped part, make otherwise. A failed
  // make returns before the action is marked as having changed the scene.
  if (run.skip) {
    record();
  } else if (!make()) {
    NotExecuted(run, partName);
    return;
  }
  // A change without a transition is complete when make returns. Then no mark is set, and the
  // action goes on to its next part without waiting.
  if (!run.skip && game.IsTransitionRunning()) {
    SetStarted(run, true);
    run.wait = true;
  }
  // Action parts of the kMarkAction kind note on the action itself that it changed the scene, and
  // lift its suspension so that it can carry on across the change. The branch above drops the
  // changed mark once the transition has ended.
  if (flags == TChangeFlags::kMarkAction) {
    run.action.SetChangedScene(true);
    run.action.SetSuspended(false);
  }
}

// Any number but 0 counts as 1, so the game control gets one of two values.
int32_t FadeKind(const TActionPartRun& run) { return Int(run) != 0 ? 1 : 0; }

// Moves a character (AltLink, or the current one) to the object in Link, whose parent is the scene
// to show. The direction goes through PartDirection on both paths, so that a played and a skipped
// change face the character the same way.
void ChangeScene(TActionPartRun& run) {
  SceneChange(
      run, "Change scene", TChangeFlags::kMarkAction,
      [&] { return Game().ChangeSceneToObject(AltLink(run), Link(run), FadeKind(run), PartDirection(AltInt(run)));
      },
      [&] {
        // The scene is only noted in the context while skipping, but the character is placed at
        // once, through the runtime scene that is still shown. Without a shown scene or a runtime
        // character the placing is left out and the scene is still recorded.
        run.context.scene = Link(run).GetParent();
        TGScene* shown = Game().GetShownRuntimeScene();
        TGCharacter* character = RuntimeCharacter(AltLink(run));
        if (shown && character) shown->SetCharacterToObject(character, Link(run), PartDirection(AltInt(run)));
      });
}

void ShowScene(TActionPartRun& run) {
  SceneChange(
      run, "Show scene", TChangeFlags::kMarkAction,
      [&] { return Game().ChangeScene(Link(run), FadeKind(run), 0); }, [&] { run.context.scene = Link(run); });
}

void ShowCharacter(TActionPartRun& run) {
  // Read again on each call, also while the part waits, but used just on the call that makes or
  // records the change. The lambdas hold it by reference, which is fine as SceneChange runs them
  // before this function returns.
  const TKesObjRef scene = Game().GetRuntimeCharacter(Link(run)).GetLink(id::CharacterScene);
  // With kLeaveAction the action's changed-scene mark and its suspension stay untouched, unlike
  // for the other two scene changes.
  SceneChange(
      run, "Show character", TChangeFlags::kLeaveAction,
      [&] { return Game().ChangeScene(scene, FadeKind(run), 0); }, [&] { run.context.scene = scene; });
}

// Completes in one call and never sets run.wait. A skipped part writes the character and that
// character's scene to the context, so the two stay a matching pair.
void ChangeCharacter(TActionPartRun& run) {
  TActionGameServices& game = Game();
  if (game.IsTransitionRunning()) {
    KES_LOG(kLogWarning,
            "'Change character' action part of action '%s' (data id: %d) was not executed because scene is "
            "currently faded.",
            ActionName(run), ActionId(run));
    return;
  }
  if (run.skip) {
    run.context.character = Link(run);
    run.context.scene = game.GetRuntimeCharacter(Link(run)).GetLink(id::CharacterScene);
    return;
  }
  // While a text or dialog is active the part is dropped without a log line, and it is not tried
  // again.
  if (!game.IsFreeOfTextAndDialog()) return;
  game.SetCurrentCharacter(Link(run), Int(run) != 0 ? 1 : 0, TKesObjRef());
}

// ---- walking and turning -------------------------------------------------------

void SendCharacter(TActionPartRun& run, const TPoint& target, bool waits) {
  // The character is looked up on each call, so no pointer is kept between the passes of a waiting
  // part.
  TGCharacter* character = RuntimeCharacter(Link(run));
  // A part that does not wait sends the character on every call and never touches the started
  // mark. A waiting part sends it once and from then on only polls.
  if (!waits || !Started(run)) {
    if (character) {
      // Always notified: a destination equal to the last one must walk too.
      if (run.skip) {
        // Skipping writes the position itself, so the character stands at the target without a
        // walk.
        character->SetPoint(id::CharacterPosition, target, kSetNotify);
      } else {
        character->SetPoint(id::CharacterDestination, target, kSetNotify);
      }
    }
    if (!waits) return;
    SetStarted(run, true);
  }
  // A missing character ends the wait like one that has arrived. Otherwise the action would wait
  // forever for a walk that cannot happen.
  if (run.skip || !character || !character->IsBusy()) {
    // A walk this part started ends at its destination when skipped.
    if (run.skip && character && character->IsBusy()) character->JumpToDestination();
    SetStarted(run, false);
    return;
  }
  run.wait = true;
}

// The offset counts as part of where the object is: position (400, 300) with offset (20, -10)
// gives the target (420, 290).
TPoint ObjectTarget(const TKesObjRef& object) {
  return Plus(object.GetPoint(id::ObjectPosition), object.GetPoint(id::ObjectOffset));
}

void SendCharacterToObject(TActionPartRun& run) { SendCharacter(run, ObjectTarget(AltLink(run)), Int(run) != 0); }

void SendCharacterToPosition(TActionPartRun& run) {
  SendCharacter(run, TPoint(Int(run), AltInt(run)), AltInt2(run) != 0);
}

// Uses the plain position without ObjectOffset, unlike SendCharacterToObject, and always waits for
// the arrival.
void SendCharacterToObjectPosition(TActionPartRun& run) {
  SendCharacter(run, AltLink(run).GetPoint(id::ObjectPosition), true);
}

// Needs no started mark because it begins nothing: it polls whatever keeps the character busy,
// whichever part caused it. A handle without a runtime character does not wait.
void WaitForCharacter(TActionPartRun& run) {
  if (run.skip) return;
  TGCharacter* character = RuntimeCharacter(Link(run));
  run.wait = character && character->IsBusy();
}

void TurnCharacter(TActionPartRun& run) {
  TGCharacter* character = RuntimeCharacter(Link(run));
  // Clears the mark as well, in case the character went away while its turn was being awaited.
  if (!character) return SetStarted(run, false);
  if (!Started(run)) {
    const int32_t state = character->GetInt(id::CharacterState);
    // A turn is begun only from standing or talking. A walking character keeps its direction, and
    // the part ends below without waiting.
    if (state == kWalkStanding || state == kWalkTalking) {
      int32_t direction = PartDirection(Int(run));
      const TKesObjRef toward = AltLink(run);
      // An object in AltLink overrides the direction number. The differences are taken in 64 bits
      // so that points far apart cannot overflow before the conversion to float.
      if (!toward.IsEmpty()) {
        const TPoint from = character->GetPoint(id::CharacterPosition);
        const TPoint to = ObjectTarget(toward);
        direction = DirectionFromDelta(static_cast<float>(static_cast<int64_t>(to.x) - from.x),
                                       static_cast<float>(static_cast<int64_t>(to.y) - from.y));
      }
      character->SetInt(id::CharacterDirection, direction, kSetNotifyIfChanged);
      // The walk state right after the write tells whether a turn began. If the character already
      // faced that way nothing is turning, and the part ends in this same call.
      if (character->GetWalkState() == kWalkTurning) SetStarted(run, true);
    }
  }
  if (run.skip || character->GetWalkState() != kWalkTurning) {
    // A skipped turn ends facing its direction.
    if (run.skip && character->GetWalkState() == kWalkTurning) character->SetStanding();
    SetStarted(run, false);
    return;
  }
  run.wait = true;
}

// ---- camera --------------------------------------------------------------------------

void ScrollToObject(TActionPartRun& run) {
  TGScene* shown = Game().GetShownRuntimeScene();
  RSceneScroll* scroll = shown ? shown->GetSceneScroll() : nullptr;
  if (!scroll) {
    KES_LOG(kLogWarning,
            "'Scroll to object' action part of action '%s' (data id: %d) was not executed because no scene is "
            "shown.",
            ActionName(run), ActionId(run));
    return;
  }
  // Half the screen is subtracted so that the object lands in the middle: an object at (1000, 600)
  // on an 800 by 600 screen scrolls to (600, 300). No limit to the scrollable area is applied
  // here.
  const TPoint at = Link(run).GetPoint(id::ObjectPosition);
  const TPoint to(static_cast<int32_t>(static_cast<int64_t>(at.x) - scroll->screenWidth / 2),
                  static_cast<int32_t>(static_cast<int64_t>(at.y) - scroll->screenHeight / 2));
  GameObject(run).SetPoint(id::GameScrollToPoint, to, kSetNotify);
}

void ScrollToPosition(TActionPartRun& run) {
  // Notifies even when the point equals the last one, so that the same target can be asked for
  // again after the view has moved elsewhere.
  GameObject(run).SetPoint(id::GameScrollToPoint, TPoint(Int(run), AltInt(run)), kSetNotify);
}

void SetScrollCharacter(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  // The sense is inverted: 0 turns centring on and any other number turns it off. The scroll
  // character is set in both cases.
  game.SetBool(id::GameScrollCenterCharacter, Int(run) == 0, kSetNotifyIfChanged);
  game.SetLink(id::GameScrollCharacter, CharacterOrCurrent(Link(run)), true);
}

// An edge before the start gives an empty span rather than a reversed one.
int32_t SpanBetween(int32_t start, int32_t lastEdge) {
  // Both edges belong to the span, hence the + 1: 100 to 899 gives 800. A start of 500 with an
  // edge of 400 gives -99 and is raised to 0. The 64-bit type keeps the extremes from overflowing,
  // and the result is capped at INT32_MAX.
  const int64_t span = static_cast<int64_t>(lastEdge) - start + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(span, 0, INT32_MAX));
}

void SetScrollAreaHorizontal(TActionPartRun& run) {
  TKesObjRef scene = SceneOrShown(Link(run));
  if (scene.IsEmpty()) return;
  // The whole rectangle is read, changed along one axis and written back, so the vertical range
  // set by the other command survives.
  TRect area = scene.GetRect(id::SceneScrollableArea);
  area.x = Int(run);
  area.width = SpanBetween(Int(run), AltInt(run));
  scene.SetRect(id::SceneScrollableArea, area, kSetNotifyIfChanged);
}

void SetScrollAreaVertical(TActionPartRun& run) {
  TKesObjRef scene = SceneOrShown(Link(run));
  if (scene.IsEmpty()) return;
  TRect area = scene.GetRect(id::SceneScrollableArea);
  // Int is the first row and AltInt the last one, not a height; x and width are written back as
  // they were read.
  area.y = Int(run);
  area.height = SpanBetween(Int(run), AltInt(run));
  scene.SetRect(id::SceneScrollableArea, area, kSetNotifyIfChanged);
}

// ---- placing characters ------------------------------------------------------------

void PlaceCharacterAtObject(TActionPartRun& run) {
  TGScene* shown = Game().GetShownRuntimeScene();
  TGCharacter* character = RuntimeCharacter(Link(run));
  const TKesObjRef object = AltLink(run);
  if (!shown || !character || object.IsEmpty()) return;
  // Here -1 means the direction stored on the object, not the character's present one. Other
  // numbers are brought into 0 to 359.
  const int32_t direction = Int(run) == -1 ? object.GetInt(id::ObjectDirection) : PartDirection(Int(run));
  shown->SetCharacterToObject(character, object, direction);
}

void PlaceCharacterAtPosition(TActionPartRun& run) {
  TGScene* shown = Game().GetShownRuntimeScene();
  TGCharacter* character = RuntimeCharacter(Link(run));
  if (!shown || !character) return;
  // AltLink may name a scene other than the shown one, but a shown runtime scene is still
  // required, because its method does the placing.
  shown->SetCharacterToScene(character, SceneOrShown(AltLink(run)), TPoint(Int(run), AltInt(run)),
                             PartDirection(AltInt2(run)));
}

// ---- outfits, items and the character's fields --------------------------------------

void ChangeOutfit(TActionPartRun& run) {
  const TKesObjRef outfit = Link(run);
  if (outfit.IsEmpty()) return;
  // The character is not an operand: it is the owner of the outfit, so an outfit can only be put
  // on the character it belongs to.
  TKesObjRef character = outfit.GetParent();
  TGCharacter* runtime = FindRuntimeCharacter(character);
  // The flag has to be off before the outfit link changes, since it is meant to cover that change.
  // It is switched on again afterwards whatever Int says, so the exception lasts for this one
  // outfit.
  if (runtime && Int(run) != 0) runtime->SetPreloadFlag(false);
  character.SetLink(id::CharacterCurrentOutfit, outfit, true);
  if (runtime) runtime->SetPreloadFlag(true);
}

void ChangeCommentSet(TActionPartRun& run) {
  // An empty link is ignored rather than used to clear the character's comment set.
  if (Link(run).IsEmpty()) return;
  TKesObjRef character = CharacterOrCurrent(AltLink(run));
  character.SetLink(id::CharacterCurrentCommentSet, Link(run), true);
}

void RemoveAllItems(TActionPartRun& run) {
  TKesObjRef character = Link(run).IsEmpty() ? GameObject(run).GetLink(id::GameCurrentCharacter) : Link(run);
  // The item in use is dropped before the list is emptied. A refusal is logged, and the items are
  // removed all the same.
  if (!Game().DropUsedItem()) NotExecuted(run, "Remove all items");
  if (!character.IsEmpty()) character.SetLinks(id::CharacterItems, TKesObjRefList(), true);
}

void GiveAllItems(TActionPartRun& run) {
  TGCharacter* giver = RuntimeCharacter(Link(run));
  const TKesObjRef receiver = AltLink(run);
  // The giver falls back to the current character, but the receiver has no such default and must
  // be named.
  if (!giver || receiver.IsEmpty()) return;
  giver->GiveAllItems(receiver);
}

void SetOutfitSpeed(TActionPartRun& run) {
  // The speed belongs to the outfit, not the character, so a later change of outfit brings that
  // outfit's own speed.
  TKesObjRef outfit = CharacterOrCurrent(Link(run)).GetLink(id::CharacterCurrentOutfit);
  outfit.SetInt(id::OutfitCharacterSpeed, Int(run), kSetNotifyIfChanged);
}

void FollowCharacter(TActionPartRun& run) {
  const TKesObjRef current = Game().GetCurrentCharacter();
  const TKesObjRef other = CharacterOrCurrent(Link(run));
  // With 1 the current character follows the one in Link; any other number makes that one follow
  // the current character.
  TKesObjRef follower = Int(run) == 1 ? current : other;
  const TKesObjRef leader = Int(run) == 1 ? other : current;
  if (follower.IsEmpty()) return;
  follower.SetInt(id::CharacterFollowReachDistance, AltInt(run), kSetNotifyIfChanged);
  follower.SetLink(id::CharacterFollowAction, AltLink(run), true);
  // The leader is written last, so that whatever reacts to the new link finds the distance and the
  // action already in place.
  follower.SetLink(id::CharacterFollowCharacter, leader, true);
}

void StopFollowing(TActionPartRun& run) {
  // Clears the leader alone; the reach distance and the follow action keep their values until the
  // next FollowCharacter overwrites them.
  if (TGCharacter* character = RuntimeCharacter(Link(run))) character->ClearLink(id::CharacterFollowCharacter, true);
}

void StopCharacter(TActionPartRun& run) {
  if (TGCharacter* character = RuntimeCharacter(Link(run))) character->StopWalking();
}

void SetWalkingSound(TActionPartRun& run) {
  CharacterOrCurrent(Link(run)).SetPath(id::CharacterWalkingSound, Path(run), kSetNotifyIfChanged);
}

void SetCharacterFont(TActionPartRun& run) {
  // The operands are the other way round from most character commands: Link is the font and
  // AltLink the character.
  CharacterOrCurrent(AltLink(run)).SetLink(id::CharacterFont, Link(run), true);
}

void SetCharacterActive(TActionPartRun& run) {
  // Here 1 deactivates and every other number activates.
  CharacterOrCurrent(Link(run)).SetBool(id::CharacterActive, Int(run) != 1, kSetNotifyIfChanged);
}

void FadeCharacter(TActionPartRun& run) {
  // A value object in AltLink takes the place of the fixed number, which lets a game variable
  // decide the visibility.
  const int32_t value = AltLink(run).IsEmpty() ? Int(run) : AltLink(run).GetInt(id::ValueInt);
  TKesObjRef character = CharacterOrCurrent(Link(run));
  // The duration is stored silently first, and the target after it sends the notice. In the other
  // order a listener would start the fade with the previous duration.
  character.SetInt(id::CharacterTimeToDestVisibility, AltInt(run), kSetSilent);
  character.SetInt(id::CharacterDestVisibility, value, kSetNotifyIfChanged);
}

void SetCharacterAnimIndex(TActionPartRun& run) {
  CharacterOrCurrent(Link(run)).SetInt(id::CharacterAnimIndex, Int(run), kSetNotifyIfChanged);
}

void AddRemoveItem(TActionPartRun& run) {
  const TKesObjRef item = Link(run);
  TKesObjRef game = GameObject(run);
  TCharacterRef character(AltLink(run).IsEmpty() ? game.GetLink(id::GameCurrentCharacter) : AltLink(run));
  if (Int(run) != 0) {
    // An item that is being removed must not stay in use, so the used-item link goes first, and a
    // picked item is dropped as well. The test for an empty handle keeps a part without an item
    // out of this branch.
    if (!item.IsEmpty() && item.Equals(game.GetLink(id::GameUsedItem))) {
      game.ClearLink(id::GameUsedItem, true);
      if (game.GetBool(id::GameUsedItemPicked)) {
        if (!Game().DropItem()) NotExecuted(run, "Add/Remove item");
        game.SetBool(id::GameUsedItemPicked, false, kSetNotifyIfChanged);
      }
    }
    // Runs whether or not the item was the used one. With no character the item is still taken out
    // of use above.
    if (!character.IsEmpty()) character.RemoveItem(item);
    return;
  }
  if (!character.IsEmpty()) character.AddItem(item, AltInt(run) != 0);
}

void PreloadCharacter(TActionPartRun& run) {
  TGCharacter* character = RuntimeCharacter(Link(run));
  if (!character) return;
  // Both directions are refused for a character on the shown scene, so its animations are not
  // unloaded while they may be on screen. The reason is logged only while action tracing is on.
  if (character->GetLink(id::CharacterScene).Equals(Game().GetShownScene())) {
    if (IsActionTraceOn())
      KES_LOG(kLogInfo,
              "'Preload/Unload character' action part of action '%s' (data id: %d) was not executed because "
              "character '%s' (id: %d) is on current scene.",
              ActionName(run), ActionId(run), NameOf(*character), DataId(*character));
    return;
  }
  // Unloading also happens when skipping, while preloading is left out, as it would only delay the
  // skip.
  if (Int(run) != 0) {
    character->UnloadOutfitAnimations();
  } else if (!run.skip) {
    character->PreloadOutfitAnimations();
  }
}

// ---- scenes' fields --------------------------------------------------------------------

void SetLightMap(TActionPartRun& run) {
  const TKesObjRef shown = Game().GetShownScene();
  TKesObjRef scene = SceneOrShown(Link(run));
  // The fade time is held by the runtime scene, so it is set just when the part concerns the shown
  // scene. It has to precede the path below, whose change it applies to.
  if (Link(run).IsEmpty() || Link(run).Equals(shown)) {
    if (TGScene* runtime = Game().GetShownRuntimeScene()) runtime->SetLightMapFadeTime(Int(run));
  }
  scene.SetPath(id::SceneLightMap, Path(run), kSetNotifyIfChanged);
}

void SetSceneBrightness(TActionPartRun& run) {
  SceneOrShown(Link(run)).SetInt(id::SceneBrightness, Int(run), kSetNotifyIfChanged);
}

void SetWaySystem(TActionPartRun& run) {
  const TKesObjRef waySystem = Link(run);
  if (waySystem.IsEmpty()) return;
  // The scene is taken from the way system's parent, so the part needs no scene operand and can
  // change a scene that is not shown.
  waySystem.GetParent().SetLink(id::SceneCurrentWaySystem, waySystem, true);
}

void ShowSnoopAnimations(TActionPartRun& run) {
  TGScene* shown = Game().GetShownRuntimeScene();
  if (!shown) return;
  // Hiding works during a skip as well, but showing does not, since the animations would appear in
  // a scene being passed over.
  if (Int(run) != 0) {
    shown->ShowSnoopAnimations(false, AltInt(run));
  } else if (!run.skip) {
    shown->ShowSnoopAnimations(true, AltInt(run));
  }
  // An update with no elapsed time follows in every case, so the new state need not wait for the
  // next regular update.
  shown->UpdateSnoopAnimations(0);
}

// Ties a command number to its handler. The numbers are looked up in stored action parts, so they
// must not be changed.
struct TCommandEntry {
  int32_t id;
  TActionCommandHandler handler;
};

// A handler may stand under two numbers: 31 and 97 share one, and so do 47 and 96. Such pairs
// behave alike, and a change to the handler affects both.
constexpr TCommandEntry kSceneCommands[] = {
    {10, ChangeScene},
    {12, ChangeCharacter},
    {31, SendCharacterToObject},
    {32, WaitForCharacter},
    {46, ShowScene},
    {47, SendCharacterToPosition},
    {48, ScrollToObject},
    {49, ScrollToPosition},
    {50, PlaceCharacterAtObject},
    {51, ChangeOutfit},
    {52, ChangeCommentSet},
    {54, ShowCharacter},
    {58, TurnCharacter},
    {60, SetScrollCharacter},
    {80, RemoveAllItems},
    {81, GiveAllItems},
    {82, SetOutfitSpeed},
    {85, FollowCharacter},
    {86, StopFollowing},
    {87, StopCharacter},
    {88, SetWalkingSound},
    {89, SetCharacterFont},
    {96, SendCharacterToPosition},
    {97, SendCharacterToObject},
    {98, SetCharacterActive},
    {114, SetLightMap},
    {115, SetSceneBrightness},
    {116, FadeCharacter},
    {119, SendCharacterToObjectPosition},
    {124, SetCharacterAnimIndex},
    {126, SetScrollAreaHorizontal},
    {127, SetScrollAreaVertical},
    {132, PlaceCharacterAtPosition},
    {133, SetWaySystem},
    {150, AddRemoveItem},
    {153, ShowSnoopAnimations},
    {154, PreloadCharacter},
};

}  // namespace

// Fills just the slots of its own commands and leaves the others as they are, so several
// registrations can share one table. A number at or beyond count is passed over instead of being
// written past the end.
void RegisterSceneCommands(TActionCommandHandler* table, int32_t count) {
  for (const TCommandEntry& entry : kSceneCommands) {
    if (entry.id < count) table[entry.id] = entry.handler;
  }
}
