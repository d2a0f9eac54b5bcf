/*
 * Turns hovering and clicks on an entity into actions, walks, gifts, comments and changes of the
 * used item. The entry methods fill a TInteractionEvent and pass it to CommandOnObject, which lets
 * BuildExecutionTypes say what to look for and FindAndRunAction pick the action. If the character
 * has to walk first, StoreDestination writes the command into the game's fields, and on arrival
 * ExecuteDestinationCommand builds the event from them and enters CommandOnObject again. The
 * hovered and saved entities are kept as handles and resolved with ObjectOf, since running actions
 * can destroy what they refer to.
 */
#include "runtime/interaction/interaction_state.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "objectmodel/database.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

void Missing(const char* what) {
  static std::set<std::string> said;
  // Logs a service once per name, as hovering asks for the same ones again and again.
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Interaction: no game control installed for %s", what);
}

TInteractionServices standIn;
TInteractionServices* installed = nullptr;

// Gives null for no entity, for one that is no longer alive and for one without a data object. A
// stored handle may therefore outlive its entity.
TKestraluneObject* ObjectOf(TEntity entity) {
  if (entity == kNoEntity) return nullptr;
  TEntityWorld& world = GetEntityWorld();
  if (!world.IsAlive(entity)) return nullptr;
  TKestraluneObject** object = world.TryGet<TKestraluneObject*>(entity);
  return object ? *object : nullptr;
}

// A null pointer and an object that reports itself empty both count as nothing.
bool IsUsable(TKestraluneObject* object) { return object && !object->IsEmpty(); }

int32_t TableOf(const TKesObjRef& object) { return object ? object.GetId().GetTableIndex() : -1; }

// The database has one special object that stands for any fixture; it is recognised by identity,
// not by content.
bool IsAny(const TKesObjRef& object) {
  return object && object.GetOwner() && object.Get() == object.GetOwner()->AnyObject();
}

// The any object is tested separately, so it does not pass for a missing fixture even if it
// reports itself empty.
bool IsNone(const TKesObjRef& object) { return object.IsEmpty() && !IsAny(object); }

bool IsClick(int32_t kind) {
  return kind == kInteractionLeftClick || kind == kInteractionDoubleClick || kind == kInteractionLeftHold;
}

// The interface a button belongs to.
TKesObjRef InterfaceOfButton(TEntity entity, const TKesObjRef& button) {
  if (entity != kNoEntity) {
    if (TButton** owner = GetEntityWorld().TryGet<TButton*>(entity); owner && *owner && (*owner)->Owner)
      return (*owner)->Owner->GetInterface();
  }
  return button.GetParent();
}

// Turns the character by writing its direction field. Whether a turn follows shows in its walk
// state, which CommandOnObject checks afterwards.
void FaceTowards(TGCharacter& character, const TPoint& to) {
  const TPoint from = character.GetPoint(CharacterPosition);
  const int32_t direction = DirectionFromDelta(static_cast<float>(to.x - from.x), static_cast<float>(to.y - from.y));
  character.SetInt(CharacterDirection, direction, kSetNotifyIfChanged);
}

// An action's command matches directly only when it is one of the two command button types.
// Otherwise the command must be listed in the button's group. An empty command on either side
// matches nothing.
bool CommandMatches(const TKesObjRef& actionCommand, const TKesObjRef& command) {
  if (actionCommand.IsEmpty() || command.IsEmpty()) return false;
  const int32_t type = actionCommand.GetInt(ButtonType);
  if ((type == eButtonCommand || type == eButtonCommandInGroup) && actionCommand.Equals(command)) return true;
  TKesObjRefList group;
  actionCommand.GetLinks(ButtonGroup, group, false);
  for (size_t i = 0; i < group.size(); ++i)
    if (group.At(i).Equals(command)) return true;
  return false;
}

// Tells for which matched types FindAndRunAction stops the character and turns it to the target.
// The immediate plain left click is not among them, so it leaves a walk alone.
bool IsAlignType(int32_t t) {
  switch (t) {
    case eExecutionTypeLeftMouseDblClickIm:
    case eExecutionTypeLeftMouseHoldIm:
    case eExecutionTypeRightMouseClickIm:
    case eExecutionTypeCommandMouseClickIm:
    case eExecutionTypeCombinedCommandMouseClickIm:
    case eExecutionTypeFixtureDroppedIm:
    case kExecutionTypeMiddleMouseClickIm:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- the stand-in services ----------------------------------------------------------------------------

TKesObjRef TInteractionServices::GetGame() {
  Missing("GetGame");
  return TKesObjRef();
}
TGCharacter* TInteractionServices::GetCurrentCharacter() {
  Missing("GetCurrentCharacter");
  return nullptr;
}
TGScene* TInteractionServices::GetShownScene() {
  Missing("GetShownScene");
  return nullptr;
}
void TInteractionServices::GetActiveInterfaces(std::vector<TGInterface*>& out) {
  // Emptied before the report, so the caller loops over nothing instead of over old entries.
  out.clear();
  Missing("GetActiveInterfaces");
}
TEntity TInteractionServices::GetEntityOfObject(const TKesObjRef&) {
  Missing("GetEntityOfObject");
  return kNoEntity;
}
TPoint TInteractionServices::GetMousePosition() {
  Missing("GetMousePosition");
  return TPoint(0, 0);
}
void TInteractionServices::SetHeldItem(const TKesObjRef&) { Missing("SetHeldItem"); }
void TInteractionServices::DropItem() { Missing("DropItem"); }

// Callers get a usable reference in either case; the installed object is not owned.
TInteractionServices& GetInteractionServices() { return installed ? *installed : standIn; }
void SetInteractionServices(TInteractionServices* services) { installed = services; }

// ---- hovering -----------------------------------------------------------------------------------------

TGCharacter* TInteractionState::GetCurrentCharacterOnScene() const {
  TInteractionServices& services = GetInteractionServices();
  TGCharacter* character = services.GetCurrentCharacter();
  TGScene* scene = services.GetShownScene();
  if (!character || !scene) return nullptr;
  const TKesObjRef on = character->GetLink(CharacterScene);
  // A current character that is in another scene than the shown one counts as absent, so events
  // then carry no character.
  return !on.IsEmpty() && on.Equals(scene->GetScene()) ? character : nullptr;
}

// Mirrors the hovered entity into the game's field; an entity without a usable object clears the
// link.
void TInteractionState::WriteCurrentObject(TEntity entity) {
  TKesObjRef game = GetInteractionServices().GetGame();
  TKestraluneObject* object = ObjectOf(entity);
  if (IsUsable(object)) game.SetLink(GameCurrentObject, TKesObjRef(object), true);
  else game.ClearLink(GameCurrentObject, true);
}

// Runs the data object's actions first and the behaviours of a scene object after them. The event
// carries neither item nor command, so only the enter and leave types can match.
void TInteractionState::SendHoverEvent(TEntity entity, int32_t kind, int32_t behaviourType) {
  TInteractionEvent event;
  event.Kind = kind;
  event.Character = GetCurrentCharacterOnScene();
  CommandOnObject(entity, event);
  // The handlers may have destroyed the entity.
  if (!GetEntityWorld().IsAlive(entity)) return;
  TObject** object = GetEntityWorld().TryGet<TObject*>(entity);
  if (!object || !*object || (*object)->GetBehaviours().empty()) return;
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  const TPoint position = GetInteractionServices().GetMousePosition();
  // A copy: a behaviour may change the object's list.
  const std::vector<TavroWord> behaviours = (*object)->GetBehaviours();
  for (TavroWord behaviour : behaviours) {
    // Each behaviour is tried even after one was not delivered; only the warning is limited to
    // one.
    if (host && host->CallBehaviourMouseEvent(behaviour, behaviourType, position)) continue;
    static bool said = false;
    if (!said) KES_LOG(kLogWarning, "Interaction: behaviour mouse events are not delivered by the script run time");
    said = true;
  }
}

// Sends the leave event, then the enter event, and changes hovered_ only after both. A handler
// that asks for the hovered object during these events therefore still gets the old one. Nothing
// happens while the entity stays the same.
void TInteractionState::SetHoveredEntity(TEntity entity) {
  if (entity == hovered_) return;
  if (hovered_ != kNoEntity && IsUsable(ObjectOf(hovered_))) SendHoverEvent(hovered_, kInteractionMouseLeaves, 1);
  if (entity != kNoEntity) SendHoverEvent(entity, kInteractionMouseEnters, 0);
  hovered_ = entity;
  WriteCurrentObject(entity);
}

// Without a hovered object this gives the database's empty object, so the caller still has a
// reference with an owner. It is a null reference only when the game has no owner.
TKesObjRef TInteractionState::GetHoveredObject() const {
  TKestraluneObject* object = ObjectOf(hovered_);
  if (object) return TKesObjRef(object);
  TKesObjRef game = GetInteractionServices().GetGame();
  return game.GetOwner() ? game.GetOwner()->GetEmptyObject() : TKesObjRef();
}

// Item, picked state and command are read before anything runs, so the event describes the moment
// of the click even if an action changes these fields.
void TInteractionState::ClickOnHovered(int32_t kind) {
  TKesObjRef game = GetInteractionServices().GetGame();
  TInteractionEvent event;
  event.Item = game.GetLink(GameUsedItem);
  event.ItemPicked = game.GetBool(GameUsedItemPicked);
  event.Kind = kind;
  event.Command = game.GetLink(GameActiveCommand);
  event.Character = GetCurrentCharacterOnScene();
  if (hovered_ != kNoEntity) CommandOnObject(hovered_, event);
}

bool TInteractionState::NothingUnderCursor() const { return !IsUsable(ObjectOf(hovered_)); }

bool TInteractionState::IsWalkableUnderCursor() const {
  TKesObjRef object(ObjectOf(hovered_));
  if (TableOf(object) != table::Objects || object.IsEmpty()) return false;
  if (!object.GetBool(ObjectIsWalkable) || object.GetBool(ObjectIsItem)) return false;
  TKesObjRef game = GetInteractionServices().GetGame();
  // A walkable object counts as ground only with the standard command and no item picked up;
  // otherwise the click is meant for the object itself.
  return TButtonRef(game.GetLink(GameActiveCommand)).IsStandardCommand() && !game.GetBool(GameUsedItemPicked);
}

bool TInteractionState::HasUsableSelection() const {
  if (hovered_ == kNoEntity) return false;
  TKesObjRef object(ObjectOf(hovered_));
  // A placeholder button is an empty place in an interface and does not count as a selection.
  return !(TableOf(object) == table::Buttons && object.GetInt(ButtonType) == eButtonPlaceholder);
}

// Chooses what the hit test looks at from the active command. With no command, or one for objects,
// only areas are tested; one for characters tests only animation pixels; the rest test both.
THitTestOptions TInteractionState::GetHitTestOptions() const {
  THitTestOptions options{false, false, kNoEntity};
  TInteractionServices& services = GetInteractionServices();
  const TKesObjRef command = services.GetGame().GetLink(GameActiveCommand);
  if (command.IsEmpty()) {
    options.testAreas = true;
    return options;
  }
  const int32_t use = command.GetInt(ButtonUse);
  if (use == eUseOnObjects) {
    options.testAreas = true;
    return options;
  }
  // eUseOnAll, and any unknown value, tests both.
  options.testAnimationPixels = true;
  options.testAreas = use != eUseOnCharacters;
  // Unless the command may be used on the current character, that character is passed over, so it
  // does not hide what lies behind it.
  if (!command.GetBool(ButtonUseOnCurrentCharacter))
    if (TGCharacter* character = services.GetCurrentCharacter()) options.ignore = character->entity;
  return options;
}

// Unlike SetHoveredEntity this sends no leave event.
void TInteractionState::ClearHoveredObject() {
  hovered_ = kNoEntity;
  GetInteractionServices().GetGame().ClearLink(GameCurrentObject, true);
}

// ---- the search ---------------------------------------------------------------------------------------

bool TInteractionState::IsCharacterAtTarget(TEntity entity, const TGCharacter& character) const {
  // Tells whether the character already stands where it can act on the entity, so that no walk is
  // needed.
  TKesObjRef target(ObjectOf(entity));
  if (TableOf(target) == table::Characters) {
    // Where one acts on a character is the target's to say (its
    // CharacterActionDestPosition), as on arrival.
    const TGCharacter* other = FindRuntimeCharacter(target);
    return other && other->IsNearCharacter(character, false);
  }
  const EWalkPosition* walk = GetEntityWorld().TryGet<EWalkPosition>(entity);
  // Without a walk position there is nowhere to go, so the target counts as reached. With one, the
  // position must match exactly: standing at 100, 200 is not yet at 101, 200.
  if (!walk) return true;
  return TPoint(walk->x, walk->y) == character.GetPoint(CharacterPosition);
}

// Lists the execution types that fit the event and fills the flags CommandOnObject needs later.
// With noWalk the target counts as reached whatever the position. Run, Walk and AnyFixtureSkipped
// are not touched here.
void TInteractionState::BuildExecutionTypes(TEntity entity, const TInteractionEvent& event,
                                            std::vector<int32_t>& types, TActionSearchResult& result,
                                            bool noWalk) const {
  types.clear();
  result.CommandClickAtTarget = false;
  result.ItemDropped = false;
  result.SendsCharacter = false;
  result.AtTarget = noWalk || (event.Character && IsCharacterAtTarget(entity, *event.Character));
  TGScene* scene = GetInteractionServices().GetShownScene();
  const bool menu = scene && scene->IsMenu();
  const TKesObjRef game = GetInteractionServices().GetGame();
  // Each kind of mouse button has a game setting that says whether the character is sent to the
  // target. Kinds that do not call this leave SendsCharacter false.
  auto sends = [&](int32_t field) { result.SendsCharacter = game.GetInt(field) != eMouseActionBehaviourDoNotSendCharacter; };
  switch (event.Kind) {
    case kInteractionLeftClick:
      types.push_back(eExecutionTypeLeftMouseClickIm);
      // In a menu scene the immediate click is the only type for a left click: there is no
      // character to send and no command to combine.
      if (menu) break;
      sends(GameLeftClickBehaviour);
      result.CommandClickAtTarget = result.AtTarget;
      // Three cases follow. Without an item the command alone is searched, a picked item is
      // dropped on the target, and an item that is used but not picked is combined with the
      // command.
      if (event.Item.IsEmpty()) {
        types.insert(types.end(), {kExecutionSearchCommandClick, eExecutionTypeCommandMouseClickIm});
      } else if (event.ItemPicked) {
        result.ItemDropped = true;
        types.insert(types.end(), {eExecutionTypeFixtureDropped, eExecutionTypeFixtureDroppedBoth,
                                   eExecutionTypeFixtureDroppedIm, eExecutionTypeFixtureDroppedImBoth});
      } else {
        types.insert(types.end(), {kExecutionSearchCombinedCommandClick, eExecutionTypeActionCommandBoth,
                                   eExecutionTypeCombinedCommandMouseClickIm, eExecutionTypeActionCommandImBoth});
      }
      break;
    case kInteractionRightClick:
      // The type without the Im ending needs the character at the target; in a menu only the
      // immediate one is left. The cases below follow the same pattern.
      if (!menu) {
        types.push_back(eExecutionTypeRightMouseClick);
        sends(GameRightClickBehaviour);
      }
      types.push_back(eExecutionTypeRightMouseClickIm);
      break;
    case kInteractionDoubleClick:
      if (!menu) {
        types.push_back(eExecutionTypeLeftMouseDblClick);
        sends(GameLeftClickBehaviour);
      }
      types.push_back(eExecutionTypeLeftMouseDblClickIm);
      break;
    case kInteractionLeftHold:
      if (!menu) {
        types.push_back(eExecutionTypeLeftMouseHold);
        sends(GameLeftHoldBehaviour);
      }
      types.push_back(eExecutionTypeLeftMouseHoldIm);
      break;
    case kInteractionMouseEnters:
      types.push_back(eExecutionTypeMouseEntersArea);
      break;
    case kInteractionMouseLeaves:
      types.push_back(eExecutionTypeMouseLeavesArea);
      break;
    case kInteractionWheelUp:
      types.push_back(kExecutionTypeMouseWheelUp);
      break;
    case kInteractionWheelDown:
      types.push_back(kExecutionTypeMouseWheelDown);
      break;
    case kInteractionMiddleClick:
      if (!menu) {
        types.push_back(kExecutionTypeMiddleMouseClick);
        sends(GameMiddleClickBehaviour);
      }
      types.push_back(kExecutionTypeMiddleMouseClickIm);
      break;
    default:
      break;
  }
  // Clicking with the standard command and no item is just a way to walk or run an action.
  // Clearing the flag keeps CommandOnObject from giving a comment or resetting the command for it.
  if ((TButtonRef(event.Command).IsStandardCommand() && event.Item.IsEmpty()) || menu)
    result.CommandClickAtTarget = false;
}

void TInteractionState::FindAndRunAction(TEntity entity, const TKesObjRefList& actions,
                                         const std::vector<int32_t>& types, const TInteractionEvent& event,
                                         TActionSearchResult& result, bool noAlign) const {
  // Cleared on entry because CommandOnObject may search up to three times with the same result.
  // AnyFixtureSkipped is kept, so a finding from an earlier search still counts.
  result.Run = result.Walk = false;
  const TKesObjRef game = GetInteractionServices().GetGame();
  // The order of the actions decides, not that of the types: the first action that fits one of the
  // types is examined before a later action is looked at, even if that later one fits an earlier
  // type.
  for (size_t a = 0; a < actions.size(); ++a) {
    const TActionRef action(actions.At(a));
    const int32_t type = action.GetExecutionType();
    const TKesObjRef fixture = action.GetFixture();
    const bool any = IsAny(fixture);
    const bool noFixture = IsNone(fixture);
    const bool fixtureIsItem = !fixture.IsEmpty() && !event.Item.IsEmpty() && fixture.Equals(event.Item);
    const bool commandMatches = CommandMatches(action.GetCommand(), event.Command);
    // A value of -1 stands for no match, so the types and search constants have to be zero or
    // above.
    int32_t matched = -1;
    for (int32_t t : types) {
      bool match = false;
      switch (t) {
        case eExecutionTypeFixtureDropped:
        case eExecutionTypeFixtureDroppedIm:
        case eExecutionTypeFixtureDroppedBoth:
        case eExecutionTypeFixtureDroppedImBoth:
        case eExecutionTypeFixtureDroppedOther:
        case eExecutionTypeFixtureDroppedImOther:
          match = type == t && (fixtureIsItem || any);
          // Relies on the order of the enum values, in which the Both and Other types must come
          // after the plain dropped types. The flag later keeps an unsuccessful command from being
          // reset.
          if (match && any && t >= eExecutionTypeFixtureDroppedBoth) result.AnyFixtureSkipped = true;
          break;
        case kExecutionSearchCommandClick:
          // A command without an item fits only actions that name no fixture; an action that wants
          // one is left to the combined search.
          match = type == eExecutionTypeActionCommand && commandMatches && noFixture;
          break;
        case eExecutionTypeCommandMouseClickIm:
          match = type == eExecutionTypeActionCommandIm && commandMatches && noFixture;
          break;
        case kExecutionSearchCombinedCommandClick:
          // Fits when the action's fixture is the item in use or the any object. Both the command
          // and the fixture have to agree.
          match = type == eExecutionTypeActionCommand && commandMatches && (fixtureIsItem || any);
          break;
        case eExecutionTypeCombinedCommandMouseClickIm:
          match = type == eExecutionTypeActionCommandIm && commandMatches && (fixtureIsItem || any);
          break;
        case eExecutionTypeActionCommandBoth:
        case eExecutionTypeActionCommandImBoth:
        case eExecutionTypeActionCommandOther:
        case eExecutionTypeActionCommandImOther:
          match = type == t && commandMatches && (fixtureIsItem || any);
          if (match && any) result.AnyFixtureSkipped = true;
          break;
        default:
          match = type == t;
          break;
      }
      if (match) {
        matched = t;
        break;
      }
    }
    if (matched < 0) continue;
    result.ExecutionType = type;
    // The action runs now if the character is there or if the matched type does not wait for
    // arrival. Otherwise it is marked for a walk, except for an action with the any fixture: that
    // one is passed over and the search goes on with the next action.
    if (result.AtTarget || IsSearchEndingExecutionType(matched)) {
      result.Run = true;
    } else if (!any) {
      result.Walk = true;
    } else {
      continue;
    }
    // An immediate action leaves the character where it is, but the game can ask for it to stop
    // and look at the target. Callers pass noAlign for interface elements and items, which have no
    // place in the scene to look at.
    if (game.GetBool(GameAlignCharacterOnImExecution) && event.Character && !noAlign && IsAlignType(matched)) {
      event.Character->StopWalking();
      if (const EWalkPosition* walk = GetEntityWorld().TryGet<EWalkPosition>(entity))
        FaceTowards(*event.Character, TPoint(walk->x, walk->y));
    }
    // With Walk set nothing is started here; the search is done again once the character has
    // arrived.
    if (result.Run) AddAction(action);
    return;
  }
}

// ---- a command on a target -------------------------------------------------------------------------------

void TInteractionState::CommandOnObject(TEntity entity, const TInteractionEvent& event) {
  // Carries out one event on one entity. The steps are the interface parts, turning at the target,
  // the search for an action, then picking up, giving, commenting or walking, and last the return
  // to the standard command. Several steps return early, so their order matters.
  TKestraluneObject* object = ObjectOf(entity);
  if (!IsUsable(object)) return;
  const TKesObjRef target(object);
  const int32_t t = TableOf(target);
  TInteractionServices& services = GetInteractionServices();
  TKesObjRef game = services.GetGame();
  bool noWalk = false, interfaceElement = false, needsCommand = true, scrollButton = false, isItem = false;

  if (t == table::Buttons) {
    const int32_t type = target.GetInt(ButtonType);
    if (type == eButtonScrollUp || type == eButtonScrollDown) {
      scrollButton = true;
      if (IsClick(event.Kind)) {
        TKesObjRef owner = InterfaceOfButton(entity, target);
        // Worked out in 64 bits and clamped, so a sum beyond the 32 bit range stays at its end
        // instead of overflowing. At position 3 with step 2, scrolling up gives 1 and down gives
        // 5.
        const int64_t step = owner.GetInt(InterfaceScrollStepSize);
        const int64_t s = owner.GetInt(InterfaceItemsScrollPosition) + (type == eButtonScrollUp ? -step : step);
        owner.SetInt(InterfaceItemsScrollPosition, static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX)),
                     kSetNotifyIfChanged);
      }
    } else if (type == eButtonCommand) {
      if (IsClick(event.Kind)) InterfaceOfButton(entity, target).SetLink(InterfaceActiveCommand, target, true);
    } else if (type == eButtonActionArea || type == eButtonPlaceholder) {
      // Interface elements count as reached, and a used item's own actions are not searched for
      // them.
      noWalk = true;
      interfaceElement = true;
      needsCommand = false;
    }
  } else if (t == table::Objects && target.GetBool(ObjectIsItem)) {
    isItem = true;
    noWalk = true;
    std::vector<TGInterface*> interfaces;
    services.GetActiveInterfaces(interfaces);
    // The slot that shows the item gets the event first, through a nested call. Only the first
    // interface that shows the item is used.
    for (TGInterface* owner : interfaces) {
      const TEntity slot = owner ? owner->GetSlotOfItem(entity) : kNoEntity;
      if (slot == kNoEntity) continue;
      CommandOnObject(slot, event);
      break;
    }
    // The slot's actions may have removed the item.
    if (!IsUsable(ObjectOf(entity)) || ObjectOf(entity) != target.Get()) return;
  }

  std::vector<int32_t> types;
  TActionSearchResult result;
  BuildExecutionTypes(entity, event, types, result, noWalk);

  TGCharacter* character = event.Character;
  // At the target the character looks at it before anything runs. Enter and leave events are left
  // out, so moving the mouse does not turn the character.
  if (event.Kind != kInteractionMouseEnters && event.Kind != kInteractionMouseLeaves && !noWalk && character &&
      IsCharacterAtTarget(entity, *character)) {
    if (t == table::Characters) {
      // A character that is clicked itself keeps its direction, as there is no direction from a
      // point to itself.
      if (!target.Equals(*character)) FaceTowards(*character, target.GetPoint(CharacterPosition));
    } else if (t == table::Objects && target.GetInt(ObjectDirection) != -1) {
      // A direction of -1 in the object means that it asks for none, and the character stays as it
      // is.
      character->SetInt(CharacterDirection, target.GetInt(ObjectDirection), kSetNotifyIfChanged);
    }
    // Writing the direction may have started a turn. The command is then stored with the target
    // and carried out after the turn, so the action does not begin while the character still looks
    // elsewhere.
    if (character->GetWalkState() == kWalkTurning) {
      character->SetLink(CharacterDestinationObject, target, false);
      character->SetActAfterTurn(true);
      StoreDestination(event.Kind);
      return;
    }
  }

  // Kept for the comparison after the search: an active command that has changed by then must not
  // be replaced by the standard one.
  const TKesObjRef commandBefore = game.GetLink(GameActiveCommand);
  const int32_t actionsField =
      t == table::Buttons ? ButtonActions : t == table::Characters ? CharacterActions : ObjectActions;
  TKesObjRefList actions;
  if (t == table::Buttons || t == table::Characters || t == table::Objects) target.GetLinks(actionsField, actions, true);
  FindAndRunAction(entity, actions, types, event, result, noWalk);
  if (!result.Run && !result.Walk) {
    // A double click or hold that finds nothing is treated as a left click, so objects with only
    // click actions react to it too. The types and flags of the click then replace the earlier
    // ones for all that follows.
    if (event.Kind == kInteractionDoubleClick || event.Kind == kInteractionLeftHold) {
      TInteractionEvent click = event;
      click.Kind = kInteractionLeftClick;
      BuildExecutionTypes(entity, click, types, result, noWalk);
      FindAndRunAction(entity, actions, types, click, result, noWalk);
    }
    // Next come the used item's own actions, with the roles exchanged. For a key used on a door,
    // the door's actions with the key as fixture were searched above; now the key's actions with
    // the door as fixture are. Only the Other and Both variants are allowed to work in this
    // direction.
    if (!result.Run && !result.Walk && !event.Item.IsEmpty() && needsCommand) {
      std::vector<int32_t> itemTypes;
      for (int32_t type : types) {
        switch (type) {
          case eExecutionTypeFixtureDropped:
            itemTypes.insert(itemTypes.end(), {eExecutionTypeFixtureDroppedOther, eExecutionTypeFixtureDroppedBoth});
            break;
          case eExecutionTypeFixtureDroppedIm:
            itemTypes.insert(itemTypes.end(), {eExecutionTypeFixtureDroppedImOther, eExecutionTypeFixtureDroppedImBoth});
            break;
          case kExecutionSearchCombinedCommandClick:
            itemTypes.insert(itemTypes.end(), {eExecutionTypeActionCommandOther, eExecutionTypeActionCommandBoth});
            break;
          case eExecutionTypeCombinedCommandMouseClickIm:
            itemTypes.insert(itemTypes.end(), {eExecutionTypeActionCommandImOther, eExecutionTypeActionCommandImBoth});
            break;
          default:
            break;
        }
      }
      if (!itemTypes.empty()) {
        TInteractionEvent fromItem = event;
        // The target takes the place of the item, since the fixture of the item's action is
        // compared with it.
        fromItem.Item = target;
        TKesObjRefList itemActions;
        event.Item.GetLinks(ObjectActions, itemActions, true);
        FindAndRunAction(entity, itemActions, itemTypes, fromItem, result, noWalk);
      }
    }
  }

  const bool commandChanged = !game.GetLink(GameActiveCommand).Equals(commandBefore);
  TGScene* scene = services.GetShownScene();
  // Placeholders, action areas, scroll buttons and menus end here: they have no comments, gifts or
  // walks and do not reset the command.
  if (interfaceElement || scrollButton || (scene && scene->IsMenu())) return;

  const TKesObjRef command = event.Command;
  const int32_t commandType = command.GetInt(ButtonCommandType);
  // A click on an item for which no action ran can make it the used item. This happens if it can
  // be dragged or if the command needs a second object; with a plain command the steps below go
  // on.
  if (isItem && !result.Run && event.Item.IsEmpty() && IsClick(event.Kind)) {
    const bool picked = game.GetBool(GameDraggableItems) && command.GetBool(ButtonDraggable);
    // The item is handed to the services as held before the game's fields say so.
    if (picked) services.SetHeldItem(target);
    if (commandType == eButtonCombined || commandType == eButtonGive || picked) {
      game.SetLink(GameUsedItem, target, true);
      game.SetBool(GameUsedItemPicked, picked, kSetNotifyIfChanged);
      return;
    }
  }
  if (t == table::Buttons) return;

  if (!result.Run) {
    if (result.CommandClickAtTarget) {
      bool gave = false;
      TGCharacter* giver = character ? character : services.GetCurrentCharacter();
      // A gift needs the give command or a dropped item, and a target that is another character
      // with at least one interface. Any other failed command ends in the comment below.
      if ((commandType == eButtonGive || result.ItemDropped) && !event.Item.IsEmpty() && t == table::Characters &&
          giver && !target.Equals(*giver) && target.GetListCount(CharacterInterfaces) > 0)
        gave = giver->GiveItem(target, event.Item);
      // The current character speaks even when it is not in the shown scene, since it is asked
      // from the services and not taken from the event.
      if (!gave)
        if (TGCharacter* speaker = services.GetCurrentCharacter()) speaker->SayComment(command);
    } else if (result.SendsCharacter && !result.AtTarget && character) {
      // The character is sent whether an action waits for its arrival or none was found; Walk is
      // not asked here. For an object the command is stored before the destination link is
      // written, so it is complete by the time the link is acted on. WalkToCharacter gets the
      // event kind instead.
      if (t != table::Characters) {
        StoreDestination(event.Kind);
        character->SetLink(CharacterDestinationObject, target, true);
      } else {
        character->WalkToCharacter(target, event.Kind);
      }
    }
  }

  if (commandChanged) return;
  // Only a command that has come to its end goes on: an action ran, or it failed at the target.
  // After a walk was started the used item and command stay as they are, because the arrival
  // passes through here again.
  if (!((result.Run && result.SendsCharacter) || (!result.Run && result.CommandClickAtTarget))) return;
  // An item that was used but not picked up is released after one use; a picked one is dropped
  // further down, together with the command.
  if (!event.Item.IsEmpty() && !event.ItemPicked) game.ClearLink(GameUsedItem, true);
  const int32_t behaviour = game.GetInt(GameCommandBehaviour);
  // After a success the command is reset with either setting. After a failure it takes the setting
  // for always, and not even that if an action for any fixture was met on the way.
  const bool fallBack = result.Run ? (behaviour == eSetStdCommandAlways || behaviour == eSetStdCommandOnSuccess)
                                   : (behaviour == eSetStdCommandAlways && !result.AnyFixtureSkipped);
  if (!fallBack) return;
  TKesObjRef owner = command.GetParent();
  // Without a standard command the active one stays rather than becoming none.
  const TKesObjRef standard = owner.GetLink(InterfaceStandardCommand);
  if (!standard.IsEmpty()) owner.SetLink(InterfaceActiveCommand, standard, true);
  // The event says the item was picked at the time of the click and the game that it still is.
  // Both are needed, as an action may have put it away already.
  if (event.ItemPicked && game.GetBool(GameUsedItemPicked)) {
    game.ClearLink(GameUsedItem, true);
    services.DropItem();
    game.SetBool(GameUsedItemPicked, false, kSetNotifyIfChanged);
  }
}

// ---- destinations ------------------------------------------------------------------------------------

void TInteractionState::StoreDestination(int32_t kind) {
  // Takes down command, item, picked state and event kind as they are now, because the player may
  // choose something else during the walk. There is one set of fields, so a later call replaces
  // the earlier destination.
  TKesObjRef game = GetInteractionServices().GetGame();
  game.SetLink(GameDestinationCommand, game.GetLink(GameActiveCommand), true);
  game.SetLink(GameDestinationItem, game.GetLink(GameUsedItem), true);
  game.SetBool(GameDestinationItemPicked, game.GetBool(GameUsedItemPicked), kSetSilent);
  game.SetInt(GameDestinationEvent, kind, kSetSilent);
}

// The counterpart of StoreDestination: the event is built from the remembered fields and not from
// the active command and used item.
TInteractionEvent TInteractionState::DestinationEvent(TGCharacter* character) const {
  const TKesObjRef game = GetInteractionServices().GetGame();
  TInteractionEvent event;
  event.Item = game.GetLink(GameDestinationItem);
  event.ItemPicked = game.GetBool(GameDestinationItemPicked);
  event.Kind = game.GetInt(GameDestinationEvent);
  event.Command = game.GetLink(GameDestinationCommand);
  event.Character = character;
  return event;
}

void TInteractionState::ExecuteDestinationOnObject(TGCharacter* character, const TKesObjRef& object) {
  // Arrivals of characters other than the current one in the shown scene are ignored.
  TGCharacter* current = GetCurrentCharacterOnScene();
  if (!current || current != character) return;
  TGScene* scene = GetInteractionServices().GetShownScene();
  // The object is looked up on arrival. If the shown scene no longer has an entity for it, the
  // command lapses.
  const TEntity entity = scene ? scene->FindEntity(object) : kNoEntity;
  if (entity == kNoEntity) return;
  CommandOnObject(entity, DestinationEvent(current));
}

void TInteractionState::ExecuteDestinationOnEntity(TEntity entity) {
  if (entity == kNoEntity) return;
  CommandOnObject(entity, DestinationEvent(GetCurrentCharacterOnScene()));
}

void TInteractionState::ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target) {
  TGCharacter* arriving = FindRuntimeCharacter(character);
  if (!arriving || target.IsEmpty()) return;
  // Objects are looked up in the shown scene, while a character target is found through its
  // runtime character and brings its own entity.
  if (TableOf(target) != table::Characters) {
    ExecuteDestinationOnObject(arriving, target);
    return;
  }
  // Only the current character's arrival carries out the remembered command.
  if (arriving != GetCurrentCharacterOnScene()) return;
  if (TGCharacter* other = FindRuntimeCharacter(target)) ExecuteDestinationOnEntity(other->entity);
}

// The command is remembered once for the whole game, so the character makes no difference here.
void TInteractionState::RememberDestinationCommand(const TKesObjRef& character, int32_t event) {
  (void)character;
  StoreDestination(event);
}

// ---- the saved object --------------------------------------------------------------------------------

void TInteractionState::SaveHoveredObject() {
  // The handle serves this session, and the link written to the game lets RestoreSavedObject find
  // the entity again.
  saved_ = hovered_;
  TKesObjRef game = GetInteractionServices().GetGame();
  TKestraluneObject* object = ObjectOf(saved_);
  if (IsUsable(object)) game.SetLink(GameSavedObject, TKesObjRef(object), true);
  else game.ClearLink(GameSavedObject, true);
}

void TInteractionState::RestoreSavedObject() {
  TInteractionServices& services = GetInteractionServices();
  const TKesObjRef link = services.GetGame().GetLink(GameSavedObject);
  // An entity handle cannot be taken from the link itself, so the services look up the entity that
  // now belongs to the object.
  saved_ = link.IsEmpty() ? kNoEntity : services.GetEntityOfObject(link);
}

void TInteractionState::ExecuteOnSavedObject() {
  // The entity under the cursor is told that the mouse leaves, unless it is the saved one, which
  // remains the hovered entity.
  if (hovered_ != kNoEntity && (hovered_ != saved_ || saved_ == kNoEntity)) {
    TInteractionEvent leaves;
    leaves.Kind = kInteractionMouseLeaves;
    leaves.Character = GetCurrentCharacterOnScene();
    CommandOnObject(hovered_, leaves);
  }
  // The saved entity becomes the hovered one before the click, so actions that ask for the hovered
  // object get it. It gets no enter event.
  hovered_ = saved_;
  WriteCurrentObject(hovered_);
  if (hovered_ == kNoEntity) return;
  const TKesObjRef game = GetInteractionServices().GetGame();
  TInteractionEvent click;
  click.Kind = kInteractionLeftClick;
  // Read after the leave event, so a command or item changed by its actions is the one used for
  // the click.
  click.Command = game.GetLink(GameActiveCommand);
  click.Item = game.GetLink(GameUsedItem);
  click.ItemPicked = game.GetBool(GameUsedItemPicked);
  click.Character = GetCurrentCharacterOnScene();
  CommandOnObject(hovered_, click);
}

// Drops both handles to an entity along with the game's links to it, without sending a leave
// event.
void TInteractionState::ForgetObject(TEntity entity) {
  if (entity == kNoEntity) return;
  TKesObjRef game;
  if (saved_ == entity) {
    saved_ = kNoEntity;
    game = GetInteractionServices().GetGame();
    game.ClearLink(GameSavedObject, true);
  }
  if (hovered_ == entity) {
    hovered_ = kNoEntity;
    // The game was already fetched if the same entity was also the saved one.
    if (!game) game = GetInteractionServices().GetGame();
    game.ClearLink(GameCurrentObject, true);
  }
}

// ---- the used item -----------------------------------------------------------------------------------

void TInteractionState::SetUsedItem(const TKesObjRef& item, bool picked) {
  TInteractionServices& services = GetInteractionServices();
  TKesObjRef game = services.GetGame();
  // No item cannot be held: an empty item with picked set clears the link, stores false and drops
  // what was held.
  const bool held = picked && !item.IsEmpty();
  if (item.IsEmpty()) game.ClearLink(GameUsedItem, true);
  else game.SetLink(GameUsedItem, item, true);
  game.SetBool(GameUsedItemPicked, held, kSetNotifyIfChanged);
  if (held) services.SetHeldItem(item);
  else services.DropItem();
}

void TInteractionState::ResetUsedItem(bool onlyWhenPicked) {
  TInteractionServices& services = GetInteractionServices();
  TKesObjRef game = services.GetGame();
  // Read before the link is cleared, since it decides both steps. With onlyWhenPicked set, an item
  // that is used but not picked up stays in use and nothing changes at all.
  const bool picked = game.GetBool(GameUsedItemPicked);
  if (!onlyWhenPicked || picked) game.ClearLink(GameUsedItem, true);
  if (!picked) return;
  services.DropItem();
  game.SetBool(GameUsedItemPicked, false, kSetNotifyIfChanged);
}

// Clears everything without asking whether an item was picked; ResetUsedItem and
// DropUsedItemIfEqual are the versions with conditions.
void TInteractionState::DropUsedItem() {
  TInteractionServices& services = GetInteractionServices();
  TKesObjRef game = services.GetGame();
  game.ClearLink(GameUsedItem, true);
  services.DropItem();
  game.SetBool(GameUsedItemPicked, false, kSetNotifyIfChanged);
}

void TInteractionState::DropUsedItemIfEqual(const TKesObjRef& item) {
  TInteractionServices& services = GetInteractionServices();
  TKesObjRef game = services.GetGame();
  const TKesObjRef used = game.GetLink(GameUsedItem);
  // Does nothing for another item, so removing one item does not take a different one out of the
  // player's hand.
  if (used.IsEmpty() || !used.Equals(item)) return;
  game.ClearLink(GameUsedItem, true);
  if (!game.GetBool(GameUsedItemPicked)) return;
  services.DropItem();
  game.SetBool(GameUsedItemPicked, false, kSetNotifyIfChanged);
}

// ---- the action text ---------------------------------------------------------------------------------

TString TInteractionState::BuildActionText() const {
  TInteractionServices& services = GetInteractionServices();
  // A script hook replaces the whole text, in menu scenes too. If the call fails the text is
  // empty; the standard text is not used in its place.
  if (!actionTextHook_.empty()) {
    SetCurrentScriptContext("GetActionTextHook");
    TScriptValue position;
    position.SetPoint(services.GetMousePosition());
    TScriptValue text;
    text.SetKind(kArgString);
    const std::string name = Utf8FromWide(actionTextHook_);
    if (!CallHookFunction(name.c_str(), {&position}, {&text})) return TString();
    return text.GetString();
  }
  TGScene* scene = services.GetShownScene();
  if (scene && scene->IsMenu()) return TString();
  const TKesObjRef game = services.GetGame();
  const TButtonRef command(game.GetLink(GameActiveCommand));
  // Joins command, item, conjunction and target with spaces. Use, key, with and door give "Use key
  // with door"; while nothing is under the cursor the text ends after the conjunction and its
  // space.
  TString text = command.GetNameText();
  if (!text.empty()) text += u' ';
  const TKesObjRef item = game.GetLink(GameUsedItem);
  if (!item.IsEmpty()) {
    const TString conjunction = command.GetConjunctionText();
    // A command without a conjunction does not take a second object, so the used item is left out
    // of the text.
    if (!conjunction.empty()) {
      text += TTextRef(item.GetLink(ObjectName)).GetText();
      text += u' ';
      text += conjunction;
      text += u' ';
    }
  }
  // A saved object goes before the hovered one, so the text keeps naming it while the mouse moves
  // elsewhere.
  const TEntity target = saved_ != kNoEntity ? saved_ : hovered_;
  const TKesObjRef object(ObjectOf(target));
  if (object.IsEmpty()) return text;
  const int32_t t = TableOf(object);
  // Only characters and objects add a name; over a button the text stays as it is.
  if (t == table::Characters) text += TTextRef(object.GetLink(CharacterName)).GetText();
  else if (t == table::Objects) text += TTextRef(object.GetLink(ObjectName)).GetText();
  return text;
}
