#pragma once
// The interaction logic: what hovering and clicking a scene object,
// character, button or item means. A click with the active command becomes a
// walk of the current character to the target, a running action, a used item
// or a give; the one-line action text under the cursor is built here. The
// master control owns the one TInteractionState; the game control's input
// handlers report hovering and clicks to it, and characters call back when
// they arrive at their destination or end a turn. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"
#include "scene/scenes/scene.h"

class TGCharacter;
class TGInterface;
class TGScene;

// Event kinds, mapped from the mouse codes by the input handlers.
enum : int32_t {
  kInteractionLeftClick = 1,
  kInteractionRightClick = 2,
  kInteractionDoubleClick = 3,
  kInteractionLeftHold = 4,
  kInteractionMouseEnters = 5,
  kInteractionMouseLeaves = 6,
  kInteractionMiddleClick = 7,
  kInteractionWheelUp = 8,
  kInteractionWheelDown = 9,
};

// ActionExecutionType; "Im" runs at once, without walking first.
enum : int32_t {
  eExecutionTypeRightMouseClick = 0,
  eExecutionTypeMouseEntersArea = 1,
  eExecutionTypeMouseLeavesArea = 2,
  eExecutionTypeFixtureDropped = 3,
  eExecutionTypeCalledByOtherAction = 5,
  eExecutionTypeActionCommand = 6,
  eExecutionTypeLeftMouseClickIm = 7,
  // Search entries only: a command click, walking first (plain, combined).
  kExecutionSearchCommandClick = 10,
  kExecutionSearchCombinedCommandClick = 11,
  eExecutionTypeLeftMouseDblClick = 12,
  eExecutionTypeLeftMouseDblClickIm = 13,
  eExecutionTypeLeftMouseHold = 14,
  eExecutionTypeLeftMouseHoldIm = 15,
  eExecutionTypeRightMouseClickIm = 16,
  eExecutionTypeActionCommandIm = 17,
  eExecutionTypeCommandMouseClickIm = 18,
  eExecutionTypeCombinedCommandMouseClickIm = 19,
  eExecutionTypeFixtureDroppedIm = 20,
  eExecutionTypeActionCommandBoth = 21,
  eExecutionTypeActionCommandImBoth = 22,
  eExecutionTypeActionCommandOther = 23,
  eExecutionTypeActionCommandImOther = 24,
  eExecutionTypeFixtureDroppedBoth = 25,
  eExecutionTypeFixtureDroppedImBoth = 26,
  eExecutionTypeFixtureDroppedOther = 27,
  eExecutionTypeFixtureDroppedImOther = 28,
  kExecutionTypeMiddleMouseClick = 33,
  kExecutionTypeMiddleMouseClickIm = 34,
  kExecutionTypeMouseWheelUp = 35,
  kExecutionTypeMouseWheelDown = 36,
};

// ActionExecutionType of an action in the game's GameActions, a key
// binding: the key's code ('0' to '9', 'a' to 'z') or a game controller
// button's (kKeyBindingControllerFirst + the button), run when it is
// pressed; the same plus kKeyBindingReleaseOffset runs it when it is
// released.
inline constexpr int32_t kKeyBindingControllerFirst = 1000001;
inline constexpr int32_t kKeyBindingControllerLast = 1000015;
inline constexpr int32_t kKeyBindingReleaseOffset = 10000;
inline constexpr bool IsBindableKeyCode(int32_t code) {
  return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
         (code >= kKeyBindingControllerFirst && code <= kKeyBindingControllerLast);
}

// GameLeftClickBehaviour and its kin.
enum : int32_t {
  eMouseActionBehaviourDoNotSendCharacter = 0,
  eMouseActionBehaviourSendCharacterToCursor = 1,
  eMouseActionBehaviourSendCharacterToObjects = 2,
};

// GameCommandBehaviour.
enum : int32_t {
  eSetStdCommandAlways = 0,
  eSetStdCommandNever = 1,
  eSetStdCommandOnSuccess = 2,
};

// ButtonUse.
enum : int32_t {
  eUseOnAll = 0,
  eUseOnCharacters = 1,
  eUseOnObjects = 2,
};

struct TInteractionEvent {
  TKesObjRef Item;
  bool ItemPicked = false;
  int32_t Kind = 0;
  TKesObjRef Command;
  // The current character, only while it is on the shown scene.
  TGCharacter* Character = nullptr;
};

struct TActionSearchResult {
  int32_t ExecutionType = -1;
  bool Run = false;
  bool Walk = false;
  bool AtTarget = false;
  bool CommandClickAtTarget = false;
  bool ItemDropped = false;
  bool AnyFixtureSkipped = false;
  bool SendsCharacter = false;
};

// What the interaction logic asks of the game control, the master control
// and the cursor above it. The game control installs its implementation; the
// stand-in logs one line per kind and answers "none".
class TInteractionServices {
 public:
  virtual ~TInteractionServices() = default;
  virtual TKesObjRef GetGame();
  // The runtime current character, wherever it is; null when none.
  virtual TGCharacter* GetCurrentCharacter();
  virtual TGScene* GetShownScene();
  // The current character's active interfaces, in their order.
  virtual void GetActiveInterfaces(std::vector<TGInterface*>& out);
  virtual TEntity GetEntityOfObject(const TKesObjRef& object);
  virtual TPoint GetMousePosition();
  // The cursor control.
  virtual void SetHeldItem(const TKesObjRef& item);
  virtual void DropItem();
};

TInteractionServices& GetInteractionServices();
// Null restores the stand-in.
void SetInteractionServices(TInteractionServices* services);

class TInteractionState {
 public:
  TInteractionState() = default;
  TInteractionState(const TInteractionState&) = delete;
  TInteractionState& operator=(const TInteractionState&) = delete;

  // ---- hovering and clicks
  void SetHoveredEntity(TEntity entity);
  TEntity GetHoveredEntity() const { return hovered_; }
  TKesObjRef GetHoveredObject() const;
  void ClickOnHovered(int32_t kind);
  bool NothingUnderCursor() const;
  bool IsWalkableUnderCursor() const;
  bool HasUsableSelection() const;
  THitTestOptions GetHitTestOptions() const;
  void CommandOnObject(TEntity entity, const TInteractionEvent& event);
  void ClearHoveredObject();

  // ---- destinations: the command remembered for a walk or a turn
  void ExecuteDestinationOnObject(TGCharacter* character, const TKesObjRef& object);
  void ExecuteDestinationOnEntity(TEntity entity);
  void StoreDestination(int32_t kind);
  // The character side (TCharacterServices): `target` is a scene object or a
  // character.
  void ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target);
  void RememberDestinationCommand(const TKesObjRef& character, int32_t event);

  // ---- the saved object
  void SaveHoveredObject();
  void RestoreSavedObject();
  void ExecuteOnSavedObject();
  TEntity GetSavedEntity() const { return saved_; }
  // A destroyed owner lets go of its entity.
  void ForgetObject(TEntity entity);

  // ---- the used item
  void SetUsedItem(const TKesObjRef& item, bool picked);
  void ResetUsedItem(bool onlyWhenPicked);
  void DropUsedItem();
  void DropUsedItemIfEqual(const TKesObjRef& item);

  // ---- the action text
  void SetActionTextHook(const TString& name) { actionTextHook_ = name; }
  const TString& GetActionTextHook() const { return actionTextHook_; }
  TString BuildActionText() const;

  // The current character while it stands on the shown scene; null else.
  TGCharacter* GetCurrentCharacterOnScene() const;

 private:
  void SendHoverEvent(TEntity entity, int32_t kind, int32_t behaviourType);
  void BuildExecutionTypes(TEntity entity, const TInteractionEvent& event, std::vector<int32_t>& types,
                           TActionSearchResult& result, bool noWalk) const;
  void FindAndRunAction(TEntity entity, const TKesObjRefList& actions, const std::vector<int32_t>& types,
                        const TInteractionEvent& event, TActionSearchResult& result, bool noAlign) const;
  bool IsCharacterAtTarget(TEntity entity, const TGCharacter& character) const;
  TInteractionEvent DestinationEvent(TGCharacter* character) const;
  void WriteCurrentObject(TEntity entity);

  TEntity hovered_ = kNoEntity;
  TEntity saved_ = kNoEntity;
  TString actionTextHook_;
};
