// The game control's input: mouse codes, keys, controller buttons and axes
// into the script handlers, the dialog panel, the current text, the
// interaction logic, the game's mouse and key actions and walking.
#include <SDL.h>

#include <algorithm>

#include "app/game/game_control.h"
#include "app/screen/cursor_control.h"
#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"
#include "scene/interfaces/interface.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_object.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// A controller button's key code, as key bindings give it.
constexpr int32_t kControllerKeyBase = kKeyBindingControllerFirst;
constexpr int32_t kControllerKeyLast = kKeyBindingControllerLast;

// An empty link means that no action is set. Filtering it here lets callers pass the result of
// GetLink straight in.
void AddActionIfAny(const TKesObjRef& action) {
  if (!action.IsEmpty()) AddAction(action);
}

// The shown panes in the order shown (the list that `Show` fills); the first
// that takes the code ends its dispatch.
bool OfferToTextPanes(int32_t code, const TPoint& position) {
  const std::vector<TextScrollPane*>& panes = ShownTextScrollPanes();
  // The size is read again on each pass and null entries are skipped, so the walk stays in bounds
  // if HandleMouse changes the list.
  for (size_t i = 0; i < panes.size(); ++i)
    if (panes[i] && panes[i]->HandleMouse(code, position)) return true;
  return false;
}

}  // namespace

// ---- the tables of mouse codes ---------------------------------------------------

TMouseRecordKind GameBehaviourMouseRecord(int32_t code) {
  // Right and middle follow the object behaviours' table: the old table
  // gave right-up the down type and left right-down and middle-down out.
  switch (code) {
    // Each pair is the record type and the button: 0 for left, 1 for right, 2 for middle. Code 9
    // (right up) gives {4, 1}, where code 8 (right down) gives {3, 1}.
    case 1: return {2, 0};
    case 2: return {5, 0};
    case 3: return {3, 0};
    case 4:
    // A left hold is reported to game behaviours as the same record as a left up.
    case 5: return {4, 0};
    case 8: return {3, 1};
    case 9: return {4, 1};
    case 10: return {3, 2};
    case 11: return {4, 2};
    case 12: return {6, 0};
    case 13: return {7, 0};
    default: return {1, 0};
  }
}

// This differs from the game behaviours' table in three codes: 1 and 5 fall to the default {2, 0},
// and 7 has a record of its own. So a left hold (5) is {4, 0} for a game behaviour but {2, 0} for
// an object's.
TMouseRecordKind ObjectBehaviourMouseRecord(int32_t code) {
  switch (code) {
    case 2: return {5, 0};
    case 3: return {3, 0};
    case 4: return {4, 0};
    case 7: return {5, 1};
    case 8: return {3, 1};
    case 9: return {4, 1};
    case 10: return {3, 2};
    case 11: return {4, 2};
    case 12: return {6, 0};
    case 13: return {7, 0};
    default: return {2, 0};
  }
}

// Down and up codes of one button give the same event, so a caller that forwards both would click
// twice; MouseMoveHandler passes on just the up codes. 0 means that the code has no interaction
// event, as for a move (1).
int32_t InteractionEventOfMouseCode(int32_t code) {
  switch (code) {
    case 2: return kInteractionDoubleClick;
    case 3:
    case 4: return kInteractionLeftClick;
    case 5: return kInteractionLeftHold;
    case 8:
    case 9: return kInteractionRightClick;
    case 10:
    case 11: return kInteractionMiddleClick;
    case 12: return kInteractionWheelUp;
    case 13: return kInteractionWheelDown;
    default: return 0;
  }
}

// The signed 16-bit range is uneven, so each side is divided by its own extreme: -32768 gives -100
// and 32767 gives 100. The product is formed in 32 bits, where it cannot overflow. Division
// truncates towards zero, so 327 still gives 0 and 328 gives 1.
int32_t ControllerAxisPercent(int16_t value) {
  if (value <= 0) return static_cast<int32_t>(value) * 100 / 32768;
  return static_cast<int32_t>(value) * 100 / 32767;
}

// ---- mouse --------------------------------------------------------------------------

void TGameControl::SendBehaviourMouse(int32_t code, const TPoint& position) {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (host == nullptr) return;
  const TMouseRecordKind record = GameBehaviourMouseRecord(code);
  // The loop walks a copy, so a listener that changes the list during its call does not invalidate
  // the iteration; the change counts from the next code on.
  const std::vector<TavroWord> listeners = scriptListeners_;
  for (TavroWord behaviour : listeners) host->CallBehaviourMouseRecord(behaviour, record.type, position, record.button);
}

// The order decides who can hold a code back. Behaviours and named handlers come first and cannot
// consume it, as no result is read from them. A playing video then ends the dispatch, before
// mousePosition_ is updated. A text pane that takes the code keeps it from both the game's own
// handling and the hovered object's behaviours.
void TGameControl::MouseMoveHandler(int32_t code, const TPoint& position) {
  SendBehaviourMouse(code, position);
  // A handler may register or remove handlers: walk a copy.
  const std::vector<TMouseEventHandler> handlers = mouseEventHandlers_;
  for (const TMouseEventHandler& handler : handlers) {
    if (std::find(handler.codes.begin(), handler.codes.end(), code) == handler.codes.end()) continue;
    SetCurrentScriptContext("MouseMoveHandler");
    TScriptValue a, b;
    a.SetInt(code);
    b.SetPoint(position);
    CallHookFunction(handler.name.ToStdString().c_str(), {&a, &b}, {});
  }
  // While a video plays nothing after the script handlers takes the code.
  if (videoPlaying_) return;
  mousePosition_ = position;
  // Moves are left out here because MouseMove offers them to the panes itself, after it has moved
  // the cursor. Offered here, a pane that took the move would leave the cursor standing still.
  if (code != 1 && OfferToTextPanes(code, position)) return;
  // The down codes 3, 8 and 10 fall to the default: the game's own click handling waits for the
  // release. Scripts, panes and object behaviours still get them.
  switch (code) {
    case 1: MouseMove(position); break;
    case 2:
    case 4:
    case 5:
    case 9:
    case 11:
    case 12:
    case 13: MouseButton(position, code); break;
    case 6: MouseHold(code); break;
    default: break;
  }
  // The object under the cursor hears the code through its behaviours.
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  TGScene* scene = GetScene();
  // This is read after the switch, so that a move reports to the object MouseMove has just found,
  // not to the one hovered before.
  const TEntity hovered = interaction_.GetHoveredEntity();
  if (host == nullptr || scene == nullptr || hovered == kNoEntity) return;
  for (const auto& object : scene->GetRuntimeObjects()) {
    if (!object || object->entity != hovered) continue;
    const TMouseRecordKind record = ObjectBehaviourMouseRecord(code);
    const std::vector<TavroWord> behaviours = object->GetBehaviours();
    for (TavroWord behaviour : behaviours)
      host->CallBehaviourMouseRecord(behaviour, record.type, mousePosition_, record.button);
    // Stopping at the match also keeps the loop from stepping on through the scene's objects after
    // scripts have run, which may have changed them.
    break;
  }
}

// Handlers are matched by code as in MouseMoveHandler but get five arguments. Nothing else happens
// here: no behaviour, pane or game action sees the event through this method.
void TGameControl::MouseEventHandlerTouch(int32_t code, const TPoint& position, float a, float b, int32_t c) {
  const std::vector<TMouseEventHandler> handlers = mouseEventHandlers_;
  for (const TMouseEventHandler& handler : handlers) {
    if (std::find(handler.codes.begin(), handler.codes.end(), code) == handler.codes.end()) continue;
    SetCurrentScriptContext("MouseEventHandler");
    TScriptValue v1, v2, v3, v4, v5;
    v1.SetInt(code);
    v2.SetPoint(position);
    v3.SetFloat(a);
    v4.SetFloat(b);
    v5.SetInt(c);
    CallHookFunction(handler.name.ToStdString().c_str(), {&v1, &v2, &v3, &v4, &v5}, {});
  }
}

void TGameControl::CursorTakePosition(const TPoint& position) {
  if (cursorControl_) cursorControl_->SetPosition(position.x, position.y);
}

bool TGameControl::InterfaceContains(TGInterface* interface, const TPoint& position) const {
  return interface && interface->ContainsPoint(position);
}

TEntity TGameControl::InterfaceEntityAt(TGInterface* interface, const TPoint& position) const {
  return interface ? interface->GetEntityAt(position) : kNoEntity;
}

TEntity TGameControl::SceneEntityAt(const TPoint& position) {
  TGScene* scene = GetScene();
  return scene ? scene->GetEntityAt(position, interaction_.GetHitTestOptions()) : kNoEntity;
}

void TGameControl::SceneMenuClick(const TPoint& position) {
  // The areas are drawn with the scene's transform, so they are hit in
  // scene coordinates too.
  if (TGScene* scene = GetScene()) scene->SelectSavegameAt(scene->ScreenToScene(position));
}

TPoint TGameControl::SceneWalkTarget(const TPoint& position) {
  TGScene* scene = GetScene();
  return scene ? scene->ScreenToScene(position) : position;
}

void TGameControl::MouseMove(const TPoint& position) {
  CursorTakePosition(position);
  // Both positions are stored before the early returns, so they stay current while the cursor is
  // hidden or a dialog runs.
  lastMousePosition_ = position;
  refreshPosition_ = position;
  if (!IsCursorShown()) return;
  if (IsDialogRunning()) {
    dialogPanel_.MouseMove(position);
    return;
  }
  if (OfferToTextPanes(1, position)) return;

  const TKesObjRef game = GetGameObject();
  // The old list is kept to find the interfaces that were left. The clear is needed because a
  // moved-from list is not guaranteed to be empty.
  const TKesObjRefList before = std::move(hoveredInterfaces_);
  hoveredInterfaces_.clear();
  TGScene* scene = GetScene();
  // Without a loaded scene object, the menu flag comes from the data of the game's current scene.
  const bool menu = scene ? scene->IsMenu() : game.GetLink(GameCurrentScene).GetBool(SceneIsMenu);
  const bool hidden = game.GetBool(GameHideInterfaces) || (game.GetBool(GameAutoHideInterfacesInMenu) && menu);
  if (!hidden) {
    const std::vector<TGInterface*> active = activeInterfaces_;
    for (TGInterface* interface : active) {
      if (!InterfaceContains(interface, position)) continue;
      // The first active interface under the position decides the hovered entity; further
      // overlapping ones are just added to the list.
      if (hoveredInterfaces_.empty()) interaction_.SetHoveredEntity(InterfaceEntityAt(interface, position));
      hoveredInterfaces_.PushBack(GetInterfaceObject(interface), false);
    }
  }
  // The scene is tested only when no interface lies under the cursor. While the engine update is
  // paused the hovered entity stays as it was.
  if (hoveredInterfaces_.empty() && !IsEngineUpdatePaused()) interaction_.SetHoveredEntity(SceneEntityAt(position));
  for (const TKesObjRef& old : before) {
    // An interface hovered before and after gets no leave action. With A and B before and B now,
    // A's action alone is added. Hiding the interfaces empties the new list, so all earlier ones
    // count as left.
    const bool still = std::any_of(hoveredInterfaces_.begin(), hoveredInterfaces_.end(),
                                   [&old](const TKesObjRef& now) { return now.Equals(old); });
    if (!still) AddActionIfAny(old.GetLink(InterfaceLeaveAction));
  }
}

void TGameControl::MouseButton(const TPoint& position, int32_t code) {
  const TKesObjRef game = GetGameObject();
  if (!IsCursorShown()) {
    // With the cursor hidden, a left click or double click can still skip text; other codes are
    // dropped.
    if (code != 4 && code != 2) return;
    SkipText();
    return;
  }
  if (IsDialogRunning()) {
    if (code == 4 || code == 2)
      dialogPanel_.Click();
    else if (code == 12 || code == 13)
      dialogPanel_.Wheel(code);
    return;
  }
  const int32_t disable = game.GetInt(GameDisableInteractionDuringAnim);
  // Setting 1 ignores the button while the current character's animation state is 4; setting 2
  // does so for state 4 or 5. In state 5 a click therefore passes under setting 1 but not under 2.
  if (currentCharacter_ && (disable == 1 || disable == 2)) {
    const int32_t state = currentCharacter_->GetInt(CharacterAnimState);
    if (state == 4 || (disable == 2 && state == 5)) return;
  }
  bool walk = false;
  switch (code) {
    case 4:
      AddActionIfAny(game.GetLink(GameLeftClickAction));
      walk = game.GetInt(GameLeftClickBehaviour) == 1;
      break;
    case 2:
      AddActionIfAny(game.GetLink(GameLeftDblClickAction));
      walk = game.GetInt(GameLeftClickBehaviour) == 1;
      break;
    case 5:
      AddActionIfAny(game.GetLink(GameLeftHoldAction));
      walk = game.GetInt(GameLeftHoldBehaviour) == 1;
      break;
    case 9:
      // While a picked item is in use, a right click resets it in place of running the game's
      // right-click action.
      if (!game.GetLink(GameUsedItem).IsEmpty() && game.GetBool(GameUsedItemPicked))
        interaction_.ResetUsedItem(false);
      else
        AddActionIfAny(game.GetLink(GameRightClickAction));
      walk = game.GetInt(GameRightClickBehaviour) == 1;
      interaction_.ClickOnHovered(InteractionEventOfMouseCode(code));
      break;
    case 11:
      AddActionIfAny(game.GetLink(GameMiddleClickAction));
      walk = game.GetInt(GameMiddleClickBehaviour) == 1;
      interaction_.ClickOnHovered(InteractionEventOfMouseCode(code));
      break;
    case 12:
    case 13:
      AddActionIfAny(game.GetLink(code == 12 ? GameMouseWheelUpAction : GameMouseWheelDownAction));
      interaction_.ClickOnHovered(InteractionEventOfMouseCode(code));
      // Wheel codes end here, so they neither pick a savegame in a menu nor make the character
      // walk.
      return;
    default: break;
  }
  TGScene* scene = GetScene();
  if (scene && scene->IsMenu()) SceneMenuClick(position);

  // walkThere dereferences currentCharacter_ without a check, so onShownScene has to be tested
  // before it, as both calls below do.
  const auto onShownScene = [this, scene]() {
    return currentCharacter_ && scene && currentCharacter_->GetLink(CharacterScene).Equals(scene->GetScene());
  };
  const auto walkThere = [this, &position]() {
    currentCharacter_->SetPoint(CharacterDestination, SceneWalkTarget(position), kSetNotify);
  };
  // Over empty ground, the character walks only if the behaviour setting for this button is 1,
  // which is what `walk` holds.
  if (interaction_.NothingUnderCursor() && hoveredInterfaces_.empty()) {
    if (!IsEngineUpdatePaused() && walk && onShownScene()) walkThere();
  }
  // Over something walkable, the behaviour setting is not asked. If the game is paused or the
  // character is in another scene, the click is not passed to the else branch instead.
  if (hoveredInterfaces_.empty() && interaction_.IsWalkableUnderCursor()) {
    if (!IsEngineUpdatePaused() && onShownScene()) walkThere();
  } else {
    interaction_.ClickOnHovered(InteractionEventOfMouseCode(code));
  }
}

void TGameControl::MouseHold(int32_t code) {
  (void)code;
  if (!IsCursorShown()) return;
  AddActionIfAny(GetGameObject().GetLink(GameLeftHoldingAction));
}

// ---- keys and controllers --------------------------------------------------------

bool TGameControl::DebugConsoleKeyEvent(int32_t kind, const TString& name, int32_t keyCode, int32_t modifiers,
                                        bool) {
  ConsoleInputEvent event;
  event.kind = kind;
  // A text event carries its text; key events only their code.
  if (kind == 3) event.text = name;
  event.key = kind == 3 ? 0 : keyCode;
  event.modifiers = kind == 3 ? 0 : modifiers;
  return debugConsole_.HandleInput(event);
}

// The first match wins, so of two actions bound to the same code and kind, the earlier in the list
// runs. The pointer refers into keyBindings_ and is valid only until that list is rebuilt.
const TKeyBinding* TGameControl::FindBinding(int32_t code, int32_t kind) const {
  for (const TKeyBinding& binding : keyBindings_)
    if (binding.code == code && binding.kind == kind) return &binding;
  return nullptr;
}

// When blocked, a binding runs only if the game always allows skipping text, the binding is
// allowed during text and a text is active. Otherwise a binding allowed during text runs at once,
// while others wait for no active text and, unless the game permits actions during dialogs, no
// running dialog.
void TGameControl::RunBinding(const TKeyBinding* binding, bool blocked) {
  if (binding == nullptr) return;
  const TKesObjRef game = GetGameObject();
  const bool textActive = currentText_ && currentText_->GetBool(TextActive);
  if (blocked) {
    if (!game.GetBool(GameAlwaysAllowSkipText)) return;
    if (!binding->allowedDuringText || !textActive) return;
  } else if (!binding->allowedDuringText) {
    if (IsDialogRunning() && !game.GetBool(GameExecuteActionsDuringDialog)) return;
    if (textActive) return;
  }
  // Copied: the action may rebuild the bindings.
  const TKesObjRef action = binding->action;
  AddActionIfAny(action);
}

// Returns true only when the debug console or a script handler took the event. Running a binding
// or skipping a cutscene still returns false.
bool TGameControl::KeyEventHandler(int32_t kind, const TString& name, int32_t keyCode, int32_t modifiers,
                                   bool repeat) {
  if (DebugConsoleKeyEvent(kind, name, keyCode, modifiers, repeat)) return true;
  const std::vector<TString> handlers = keyEventHandlers_;
  if (!handlers.empty()) {
    TString keyName = name;
    // Only keyboard keys have SDL names; a controller code would come out as
    // some unrelated character.
    if (kind == 1 || kind == 2)
      keyName = TString::ConstructFromUtf8(SDL_GetKeyName(static_cast<SDL_Keycode>(keyCode)));
    for (const TString& handler : handlers) {
      SetCurrentScriptContext("KeyEventHandler");
      TScriptValue a, b, c, d, e, result;
      a.SetInt(kind);
      b.SetString(keyName);
      c.SetInt(keyCode);
      d.SetInt(modifiers);
      e.SetBool(repeat);
      // Preset to false, so a handler that leaves the result alone does not consume the event.
      result.SetBool(false);
      if (CallHookFunction(handler.ToStdString().c_str(), {&a, &b, &c, &d, &e}, {&result}) && result.GetBool())
        return true;
    }
  }
  if (IsSceneTransitionRunning() || videoPlaying_) return false;
  const TKesObjRef game = GetGameObject();
  const bool cutscene = !game.GetLink(GameCutsceneAction).IsEmpty();
  // 27 is SDL's code for Escape, and kind 2 is its release. The press does not skip; it goes on to
  // the bindings, blocked like other keys in a cutscene.
  if (cutscene && keyCode == 27 && kind == 2) {
    SkipCutscene(*game_);
    return false;
  }
  RunBinding(FindBinding(keyCode, kind), cutscene || game.GetBool(GameHideCursor));
  return false;
}

// This goes straight to the binding, past the console, the script handlers and the cutscene check,
// and is never treated as blocked.
void TGameControl::TriggerKeyBinding(int32_t kind, int32_t keyCode) { RunBinding(FindBinding(keyCode, kind), false); }

void TGameControl::ControllerAxisEvent(int32_t axis, int16_t value, int32_t controllerId) {
  static const char16_t* const kAxes[] = {u"LEFTX", u"LEFTY", u"RIGHTX", u"RIGHTY", u"TRIGGERLEFT", u"TRIGGERRIGHT"};
  // The check guards the index into the six names. The controller's id travels in the modifiers
  // argument. BuildKeyBindings makes no binding of kind 6, so axis events serve the console and
  // script handlers.
  if (axis < 0 || axis > 5) return;
  KeyEventHandler(6, TString(kAxes[axis]), ControllerAxisPercent(value), controllerId, false);
}

void TGameControl::ControllerButtonDown(uint8_t button, int32_t controllerId) {
  KeyEventHandler(4, TString(), static_cast<int32_t>(button & 0xff) + kControllerKeyBase, controllerId, false);
}

void TGameControl::ControllerButtonUp(uint8_t button, int32_t controllerId) {
  KeyEventHandler(5, TString(), static_cast<int32_t>(button & 0xff) + kControllerKeyBase, controllerId, false);
}

void TGameControl::MovieControllerEvent(int32_t kind, int32_t instanceId) {
  KeyEventHandler(kind, TString(), 0, instanceId, false);
}

void TGameControl::BuildKeyBindings() {
  keyBindings_.clear();
  TKesObjRefList actions;
  GetGameObject().GetLinks(GameActions, actions, false);
  for (const TKesObjRef& action : actions) {
    int32_t code = action.GetInt(ActionExecutionType);
    int32_t kind = (code >= kControllerKeyBase && code <= kControllerKeyLast) ? 4 : 1;
    // A release binding is stored as the key's code plus an offset. If taking the offset off
    // leaves a bindable code, the binding is for the release: key 27 plus the offset becomes code
    // 27 with kind 2. Controller codes get kind 5 in the same way, and 4 for the press.
    if (IsBindableKeyCode(code - kKeyBindingReleaseOffset)) {
      code -= kKeyBindingReleaseOffset;
      kind = (code >= kControllerKeyBase && code <= kControllerKeyLast) ? 5 : 2;
    }
    bool allowed = false;
    TKesObjRefList parts;
    action.GetLinks(ActionActionParts, parts, false);
    for (const TKesObjRef& part : parts) {
      const int32_t command = part.GetInt(ActionPartCommand);
      // One matching part is enough to let the whole action run during text: command 107, or
      // command 153 with the integer 1.
      if (command == 107 || (command == 153 && part.GetInt(ActionPartInt) == 1)) {
        allowed = true;
        break;
      }
    }
    keyBindings_.push_back({code, allowed, kind, action});
  }
}

// ---- engine and action-area events, handler lists ---------------------------------

void TGameControl::ActionAreaEvent(bool entered, const TKesObjRef& area, const TKesObjRef& character) {
  const std::vector<std::string> handlers = actionAreaHandlers_;
  for (const std::string& handler : handlers) {
    SetCurrentScriptContext("ActionAreaEvent");
    TScriptValue a, b, c;
    a.SetString(TString(entered ? u"ENTER" : u"LEAVE"));
    b.SetLink(area);
    c.SetLink(character);
    CallHookFunction(handler.c_str(), {&a, &b, &c}, {});
  }
}

void TGameControl::AddMouseEventHandler(const TString& name, const std::vector<int32_t>& codes) {
  // The name identifies a handler. Adding it again with other codes changes nothing; it must be
  // removed first.
  for (const TMouseEventHandler& handler : mouseEventHandlers_)
    if (handler.name == name) return;
  mouseEventHandlers_.push_back({name, codes});
}

bool TGameControl::RemoveMouseEventHandler(const TString& name) {
  auto it = std::find_if(mouseEventHandlers_.begin(), mouseEventHandlers_.end(),
                         [&name](const TMouseEventHandler& handler) { return handler.name == name; });
  if (it == mouseEventHandlers_.end()) return false;
  // One erase is enough, since AddMouseEventHandler keeps names unique.
  mouseEventHandlers_.erase(it);
  return true;
}

void TGameControl::AddKeyEventHandler(const TString& name) {
  if (std::find(keyEventHandlers_.begin(), keyEventHandlers_.end(), name) == keyEventHandlers_.end())
    keyEventHandlers_.push_back(name);
}

bool TGameControl::RemoveKeyEventHandler(const TString& name) {
  auto it = std::find(keyEventHandlers_.begin(), keyEventHandlers_.end(), name);
  if (it == keyEventHandlers_.end()) return false;
  keyEventHandlers_.erase(it);
  return true;
}

bool TGameControl::RemoveActionAreaHandler(const std::string& name) {
  auto it = std::find(actionAreaHandlers_.begin(), actionAreaHandlers_.end(), name);
  if (it == actionAreaHandlers_.end()) return false;
  actionAreaHandlers_.erase(it);
  return true;
}
