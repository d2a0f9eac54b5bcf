#pragma once
// TGameControl: the running game's controller and the one object through
// which the runtime reaches the game: the game database, the characters and
// the current character, the interfaces, the script handler lists and the
// engine-event queue. Start-up makes one THGameControl; the global pointer
// is set by the constructor (`GetGameControl`).
//
// Update and Tick run their numbered steps as separate methods; the scene
// control, the cursor control, input, texts and tweens fill their own.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game/master_control.h"
#include "app/screen/scene_control.h"
#include "app/screen/scene_scrolling.h"
#include "devtools/console/debug_console.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/developer_tool.h"
#include "effects/tweens/field_tween.h"
#include "effects/tweens/tween.h"
#include "foundation/io/file_name.h"
#include "foundation/platform/process_globals.h"
#include "foundation/values/hash_map.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "runtime/interaction/interaction_state.h"
#include "runtime/texts/dialog_panel.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_world.h"

class TGCharacter;
class TGScene;
class THText;
class TMSavegame;

// A key binding built from an action of GameActions.
struct TKeyBinding {
  int32_t code = 0;
  bool allowedDuringText = false;
  // 1 key down, 2 key up, 4 controller down, 5 controller up.
  int32_t kind = 0;
  TKesObjRef action;
};

// What a behaviour's mouse hook receives: type 1 none, 2 move, 3 down, 4 up,
// 5 double click, 6 wheel up, 7 wheel down; button 0 left, 1 right, 2 middle.
struct TMouseRecordKind {
  int32_t type = 1;
  int32_t button = 0;
};
// The game behaviours' record of a mouse code.
TMouseRecordKind GameBehaviourMouseRecord(int32_t code);
// The record an object behaviour under the cursor gets.
TMouseRecordKind ObjectBehaviourMouseRecord(int32_t code);
// The interaction event of a mouse code (0 for none).
int32_t InteractionEventOfMouseCode(int32_t code);
// A controller axis value as a percentage, -100..100.
int32_t ControllerAxisPercent(int16_t value);

// The tween and timer records of scripts.
struct TVariableTween {
  TTween tween;
  std::string name;
};
struct TCallbackTween {
  TTween tween;
  int32_t reference;
};
struct TFieldTweenRecord {
  TTween x;
  TTween y;
  TKesObjRef object;
  int32_t field;
  // Advances both tweens and writes the field as every field tween does
  // (stored and notified, so the runtime object follows); false when the
  // record is to go (another field kind, or both tweens finished).
  bool StepFieldTween(float elapsed);
};
struct TDelayedCode {
  double milliseconds;
  std::string code;
};
struct TDelayedCallback {
  double milliseconds;
  int32_t reference;
};

class TGameControl;

// The scene control's and the scrolling's view of the game and master
// control.
class TGameSceneServices final : public TSceneControlServices {
 public:
  explicit TGameSceneServices(TGameControl& control) : control_(control) {}
  TKesObjRef GetGameObject() override;
  TSoundInterface* GetSoundInterface() override;
  void SetCursorShown(bool shown) override;
  void DropPendingMouseCode() override;
  TGCharacter* FindCharacter(const TKesObjRef& character) override;
  bool IsVideoPlaying() override;
  bool IsQuitRequested() override;
  TPoint GetMousePosition() override;
  TPoint GetResolution() override;
  void SetFollowState(const TKesObjRef& character) override;

 private:
  TGameControl& control_;
};

class TGameControl : public TMasterControl, public TDevToolsServices {
 public:
  explicit TGameControl(std::unique_ptr<TSoundInterface> sound = nullptr);
  ~TGameControl() override;

  // ---- accessors
  TKestraluneGame* GetGame() const { return game_; }
  TKestraluneGame* GetGameData() const { return game_; }
  TKesObjRef GetGameObject() const;
  TGCharacter* GetCurrentCharacter() const { return currentCharacter_; }
  TGCharacter* GetActiveCharacter() const { return currentCharacter_; }
  TGCharacter* GetScrollCharacter() const { return scrollCharacter_; }
  const std::vector<TGCharacter*>& GetCharacters() const { return characters_; }
  // The current character for a null or empty handle.
  TGCharacter* GetCharacter(const TKesObjRef& character) const;
  TGCharacter* FindCharacter(const TKesObjRef* character) const;
  // Null for an empty handle or one not in the index.
  TGCharacter* FindCharacterOrNull(const TKesObjRef& character) const;
  std::vector<TGInterface*> GetAllInterfaces() const;
  std::vector<TGInterface*> GetActiveInterfaces() const { return activeInterfaces_; }
  TGInterface* FindActiveInterface(const TKesObjRef& object) const;
  // The shown scene's object map first, then characters, then the buttons
  // of the active interfaces; -1 when none.
  TEntity GetEntityOfObject(const TKesObjRef& object);
  const TFileName& GetGamePath() const { return m_gamePath; }
  void SetGamePath(const TFileName& path) { m_gamePath = path; }
  bool IsShuttingDown() const { return shuttingDown_; }
  bool IsFreeOfTextAndDialog() const;
  bool IsCharacterTalking(const TKesObjRef& character) const;
  // The current text shows this text object; no texts run until the texts
  // component adds them.
  bool IsTextShown(const TKesObjRef& text) const;
  TPoint GetLastMousePosition() const { return lastMousePosition_; }
  TPoint GetRefreshPosition() const { return refreshPosition_; }
  TPoint GetFollowTarget() const { return followTarget_; }
  void SetFollowTarget(const TPoint& target) { followTarget_ = target; }
  TKesObjRefList& GetHoveredInterfaces() { return hoveredInterfaces_; }

  // ---- the script-settable pauses: the engine update (scrolling,
  // animations, characters, texts, tweens, edge scrolling, fades) and the
  // main-loop handlers. They are the process's engine settings, which the
  // system object and the frame loop's focus handling write too.
  void SetEngineUpdatePaused(bool on) { EngineSettings.pauseEngineUpdate = on; }
  bool IsEngineUpdatePaused() const { return EngineSettings.pauseEngineUpdate; }
  void SetMainLoopsPaused(bool on) { EngineSettings.pauseMainLoops = on; }
  bool AreMainLoopsPaused() const { return EngineSettings.pauseMainLoops; }

  // ---- the scene control and the scrolling (game_scene_control.cpp)
  TSceneControl& GetSceneControl() { return sceneControlObject_; }
  TSceneScrolling& GetScrolling() { return scrolling_; }
  // The runtime object of the shown scene.
  virtual TGScene* GetScene() const;
  // The scene control's change to a scene (kind 0 or 1, flag as given).
  virtual void ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag);
  // The cursor control's cursor-shown flag.
  virtual void SetCursorShown(bool shown);

  // The interfaces placed again for the current character:
  // UpdateInterfaces (not dragging, none).
  virtual void PlaceInterfaces();
  // The scroll follows the scroll character.
  virtual void SetFollowScrollState();
  // A button's entity in the active interfaces, in list order; -1 when none.
  virtual TEntity FindButtonEntity(const TKesObjRef& object) const;
  // The button's entity in every interface that shows it, in list order.
  void FindButtonEntities(const TKesObjRef& object, std::vector<TEntity>& out) const;

  // ---- savegame slots (game_savegame_slots.cpp)
  // n >= 0: bookmark n; -1: the menu scene's selected slot; -2: the slot
  // under the mouse; -3: any savegame file. Other negatives: false.
  bool SavegameExists(int32_t n);
  // n >= 0: bookmark n; -1: the selected slot, which then leaves the list.
  void DeleteSavegame(int32_t n);

  // ---- interface placement (interface_placement.h)
  // Gives the current character's items to its interfaces and places the
  // visible active interfaces; `dragged` may be null.
  void UpdateInterfaces(bool dragging, TGInterface* dragged);
  // Active interfaces := the current character's.
  void RebuildActiveInterfaces();
  // The active command from the first of the character's interfaces that has
  // one.
  void UpdateActiveCommand();
  // Every character rebuilds its interface list from CharacterInterfaces.
  void UpdateCharacterInterfaces();
  // The runtime interface of an Interfaces object; null when none.
  TGInterface* FindInterface(const TKesObjRef& object) const;

  // ---- the cursor (the script commands and the interaction logic)
  // The cursor of a Cursors object or of a button, keeping the active state.
  void SetCursor(const TKesObjRef& object);
  // The cursor holds the item; an empty handle drops it.
  void SetHeldItem(const TKesObjRef& item);
  void DropHeldItem();
  // The interaction's DropUsedItem: GameUsedItem cleared, the held item
  // dropped, GameUsedItemPicked false.
  void DropUsedItem();
  // The game object's fields that concern the cursor and the interfaces
  // (GameWaitCursor, GameHideInterfaces, GameActiveCommand); false for
  // other fields.
  bool OnCursorOrInterfaceField(int32_t field);

  // ---- the master control's operations
  void Update() override;
  bool DrawDialog() override;
  bool DrawTexts() override;
  void UpdateDebugTools() override;
  void DrawDebugOverlay() override;
  void MouseMove(const TPoint& position) override;
  void MouseButton(const TPoint& position, int32_t code) override;
  void MouseHold(int32_t code) override;

  // ---- operations
  bool LoadInterfaces();
  bool CreateCharacters();
  void SetCurrentCharacter(const TKesObjRef& character, int32_t changeKind, const TKesObjRef& scene);
  void RunStartAction();
  void RestartScene();
  void ResetInteraction();
  // Any thread.
  static void QueueEngineEvent(const std::string& name, const std::string& data);
  void CollectWalkingSounds(std::vector<TString>& out) const;
  void UpdateCharactersOutsideMenu(int32_t value);
  // Calls every "engineEvent" handler with the name and the data.
  virtual void EngineEventHandler(const std::string& name, const std::string& data);

  // ---- input (the frame loop and the movie's controller messages call these)
  void MouseMoveHandler(int32_t code, const TPoint& position);
  void MouseEventHandlerTouch(int32_t code, const TPoint& position, float a, float b, int32_t c);
  // True when the event was consumed.
  bool KeyEventHandler(int32_t kind, const TString& name, int32_t keyCode, int32_t modifiers, bool repeat);
  void ControllerAxisEvent(int32_t axis, int16_t value, int32_t controllerId);
  void ControllerButtonDown(uint8_t button, int32_t controllerId);
  void ControllerButtonUp(uint8_t button, int32_t controllerId);
  void ActionAreaEvent(bool entered, const TKesObjRef& area, const TKesObjRef& character);
  void BuildKeyBindings();
  void TriggerKeyBinding(int32_t kind, int32_t keyCode);
  const std::vector<TKeyBinding>& GetKeyBindings() const { return keyBindings_; }
  // "mouseEvent" and "keyEvent" are appended unless an entry of that name
  // exists; removal compares names exactly.
  void AddMouseEventHandler(const TString& name, const std::vector<int32_t>& codes);
  bool RemoveMouseEventHandler(const TString& name);
  void AddKeyEventHandler(const TString& name);
  bool RemoveKeyEventHandler(const TString& name);
  bool RemoveActionAreaHandler(const std::string& name);
  TInteractionState& GetInteraction() { return interaction_; }

  // ---- texts and dialogs
  // The pass-through values are the text's alignment and font.
  void ShowText(const TKesObjRef& text, TGCharacter* speaker, const TPoint& position, int32_t alignment,
                const TKesObjRef& font);
  void AddBackgroundText(const TKesObjRef& text, TGCharacter* speaker, const TPoint& position, int32_t alignment,
                         const TKesObjRef& font);
  void AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, const TPoint& position, int32_t alignment,
                     const TKesObjRef& font);
  void RemoveObjectText(const TKesObjRef& owner);
  void RemoveText(const TKesObjRef& text);
  void DeleteCurrentText();
  void ClearAllTexts();
  void SkipText();
  void ReattachObjectTexts();
  void AttachTextToEntity(TEntity entity, THText* text);
  void StartDialog(const TKesObjRef& dialog);
  void EndDialog();
  // The cursor control's current cursor; empty when none is current.
  TKesObjRef CurrentCursorObject();
  bool IsDialogRunning() const { return !dialogPanel_.GetDialog().IsEmpty(); }
  TKesObjRef GetDialogObject() const { return dialogPanel_.GetDialog(); }
  TDialogPanel& GetDialogPanel() { return dialogPanel_; }
  THText* GetCurrentText() const { return currentText_.get(); }
  const std::vector<std::unique_ptr<THText>>& GetBackgroundTexts() const { return backgroundTexts_; }
  const std::vector<std::unique_ptr<THText>>& GetObjectTexts() const { return objectTexts_; }
  void UpdateResolution();
  void RefreshMousePosition();

  // ---- tweens and timers of scripts
  // False (logged) when the name is no Lua name or dotted name.
  bool AddVariableTween(const TTween& tween, const std::string& name);
  void AddCallbackTween(const TTween& tween, int32_t reference);
  void AddFieldTween(const TFieldTweenRecord& record);
  void AddDelayedCode(double milliseconds, const std::string& code);
  void AddDelayedCallback(double milliseconds, int32_t reference);
  size_t GetTweenCount() const {
    return variableTweens_.size() + callbackTweens_.size() + fieldTweens_.size() + delayedCode_.size() +
           delayedCallbacks_.size();
  }
  const std::vector<TFieldTweenRecord>& GetFieldTweens() const { return fieldTweens_; }
  const std::vector<TVariableTween>& GetVariableTweens() const { return variableTweens_; }
  // "mainLoop" and "actionArea" handlers: appended unless present.
  void AddMainLoopHandler(const std::string& name);
  bool RemoveMainLoopHandler(const std::string& name);
  const std::vector<std::string>& GetMainLoopHandlers() const { return mainLoopHandlers_; }
  void AddActionAreaHandler(const std::string& name);
  const std::vector<std::string>& GetActionAreaHandlers() const { return actionAreaHandlers_; }

  // ---- savegames (game_savegames.cpp): number -1 is the selected slot of
  // the shown menu scene, any other a bookmark.
  void SaveGame(int32_t number);
  // Logs the failed save and shows it in the error box; `reason` is the
  // system's (empty when unknown), `kept` that an earlier savegame is still
  // in the place.
  void TellSaveFailed(const TString& file, const std::string& reason, bool kept);
  // Logs and shows a save whose new savegame is in place but whose folder
  // could not be synced after the rename (the system's `reason`): a power
  // cut may still lose it.
  void TellSaveNotSynced(const TString& file, const std::string& reason);
  void StoreRuntimeState();
  void SaveEventHandlers();
  bool LoadSavegame(int32_t number);
  // Checks the whole savegame before the running game changes: a savegame
  // that cannot be read, upgraded or switched to leaves the game as it was.
  bool LoadFromSavegame(TMSavegame& slot);
  void RestoreState();
  void RestoreEventHandlers();

  // ---- the game file (game_file.cpp and game_loading.cpp)
  // `path` in: the game path, out: the project file's path.
  bool OpenGameFile(TString& path, TString& password, bool readLoadingScreen);
  bool LoadGameData(const TString& path, const TString& password, const TString& language, bool showLoadingScreen);
  bool SwitchGameFile(const TFileName& name, bool start);
  // A script's switch: the file is checked now and the switch runs at the
  // start of the next frame update, outside the Lua call that asked for it
  // (the switch tears the running game down). False (logged) when the file
  // is missing or would not open.
  bool RequestGameSwitch(const TFileName& name);
  bool IsGameSwitchPending() const { return gameSwitchPending_; }
  void RunPendingGameSwitch();

  // OpenGameFile read the first phase of the project file (game object and
  // loading screens); LoadGameData then reads the second from the kept
  // document, else the whole file. LoadGameData clears it.
  void SetFirstPhaseRead(bool on) { firstPhaseRead_ = on; }
  bool IsFirstPhaseRead() const { return firstPhaseRead_; }

  // The start-up override of the game resolution; (0, 0) for none.
  void SetResolutionOverride(const TPoint& size) { resolutionOverride_ = size; }

  // The absolute path of the game file; OpenGameFile sets it.
  TFileName m_gamePath;

 protected:
  // ---- steps of `Update`
  // 1: the elapsed time since the last call; 300 ms or more counts as 50.
  int32_t UpdateElapsed();
  // 3: the queue is swapped out under its mutex and dispatched outside it.
  void DrainEngineEvents();
  // 4: the scene control scrolls toward a point or after the character.
  virtual void UpdateSceneScroll(int32_t elapsed);
  // 5
  void UpdateAnimationsAndCharacters(int32_t elapsed);
  // 5 and 9: the cursor control's state from the dialog and the interaction.
  virtual void UpdateCursorState();
  // 6: background texts, then the current text.
  virtual void UpdateTexts(int32_t elapsed);
  // 7, 8
  void RunRunningActions(int32_t elapsed);
  void RemoveFinishedRunningActions();
  // 9
  void RefreshHoverWhenCursorReturns(bool cursorWasShown);
  // 10: the scene control's edge scrolling and the shown scene's fades.
  virtual void UpdateEdgeScroll(int32_t elapsed);
  virtual void UpdateSnoopFades(int32_t elapsed);

  // ---- steps of `Tick` the scene control fills: 4 and 17.
  void TickDrawScene() override;
  bool TickDrawTransition() override;
  void StopSceneTransition() override;
  // 11
  void UpdateSound();
  // 12
  void UploadDecodedPictures();
  // 13: the renderer has no resize counter yet; nothing to follow.
  void FollowRendererGeneration() {}
  // 14: callback, field and variable tweens, delayed code and callbacks.
  virtual void UpdateTweens(int32_t elapsed);
  // 15
  void RunMainLoopHandlers();
  // 16
  void UpdateStoreClients();
  // 17
  void UpdateShakeAndEntities(int32_t elapsed);
  // 18
  void UpdateScriptListeners(int32_t elapsed);

  // The cursor control's shown flag, read around the actions (step 9).
  bool IsCursorShownNow() { return IsCursorShown(); }

  // ---- steps of `LoadInterfaces`
  // 1: the scene control's scene and the game's scroll fields.
  void LoadInterfacesSetFirstScene();
  // 2
  void LoadInterfacesResetState();
  // 5: runtime interfaces, the characters' interface lists, the active
  // interfaces and command; the placement component adds its step here.
  void LoadInterfacesCreateInterfaces();
  // 6: fonts, key bindings (input), plugins and scripts, the console.
  void LoadInterfacesFontsAndScripts();
  // Rebuilds the active interfaces and the active command; the interface
  // placement component fills it.
  virtual void UpdateActiveInterfaces();

  // ---- steps of `LoadGameData`
  // 7: the cursor control registers the cursors.
  virtual void RegisterCursors();

  void DeleteCharacters();

  // ---- what input asks of the scene control, the cursor control and the
  // interfaces; the debug console answers "not consumed" until the
  // developer tools fill it.
  virtual bool IsSceneTransitionRunning() const { return sceneControlObject_.IsTransitionRunning(); }
  // The debug console gets keys first; true when it consumed one.
  virtual bool DebugConsoleKeyEvent(int32_t kind, const TString& name, int32_t keyCode, int32_t modifiers,
                                    bool repeat);
  // The cursor control takes the mouse position.
  virtual void CursorTakePosition(const TPoint& position);
  // The cursor goes active over a dialog choice or a usable object.
  bool HasUsableSelection() override;
  bool IsMouseOverDialogChoice() override;
  // The interaction's text of the command, used item and hovered object.
  TString BuildActionText() override;
  // The cursor becomes a character's dialog cursor, or a command's cursor.
  virtual void SelectCursor(const TKesObjRef& cursorSource) { SetCursor(cursorSource); }
  virtual bool InterfaceContains(TGInterface* interface, const TPoint& position) const;
  virtual TEntity InterfaceEntityAt(TGInterface* interface, const TPoint& position) const;
  // A menu scene's own click: the savegame area under the position selects
  // its slot.
  virtual void SceneMenuClick(const TPoint& position);
  // The shown scene's point under a screen position; the position itself
  // without a shown scene.
  virtual TPoint SceneWalkTarget(const TPoint& position);
  // The shown scene's entity under a screen position.
  virtual TEntity SceneEntityAt(const TPoint& position);

  // Runs a found binding unless the text and dialog rules block it.
  void RunBinding(const TKeyBinding* binding, bool blocked);
  const TKeyBinding* FindBinding(int32_t code, int32_t kind) const;
  void SendBehaviourMouse(int32_t code, const TPoint& position);
  void DeleteTextNow(std::unique_ptr<THText>& text);
  void ClearCurrentText();
  std::unique_ptr<THText> CreateText(const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
                                     const TPoint& position, int32_t alignment, const TKesObjRef& font,
                                     bool background, bool speech);
  void StepTweens(float t, int32_t elapsed);
  void MovieControllerEvent(int32_t kind, int32_t instanceId) override;

  TGCharacter* scrollCharacter_ = nullptr;
  // The scene control is embedded here by the scene-control component; the
  // tweens and timers of scripts by the tweens component.
  TGCharacter* currentCharacter_ = nullptr;
  std::vector<TGCharacter*> characters_;
  THashMap<int32_t, int32_t> characterIndex_{128};
  // The current, background and object texts and the dialog panel are
  // added by the texts component.
  TPoint followTarget_{0, 0};
  TPoint lastMousePosition_{0, 0};
  TPoint refreshPosition_{-1, -1};
  TKesObjRefList hoveredInterfaces_;
  std::unique_ptr<THText> currentText_;
  std::vector<std::unique_ptr<THText>> backgroundTexts_;
  std::vector<std::unique_ptr<THText>> objectTexts_;
  TDialogPanel dialogPanel_;
  // The cursor shown when the dialog started and the dialog's own cursor:
  // the dialog's end gives the pointer back.
  TKesObjRef cursorBeforeDialog_;
  TKesObjRef dialogCursor_;
  TInteractionState interaction_;
  std::vector<TKeyBinding> keyBindings_;
  std::vector<TVariableTween> variableTweens_;
  std::vector<TCallbackTween> callbackTweens_;
  std::vector<TFieldTweenRecord> fieldTweens_;
  std::vector<TDelayedCode> delayedCode_;
  std::vector<TDelayedCallback> delayedCallbacks_;
  // Records that a Lua call adds while the tweens step; they join after it.
  bool steppingTweens_ = false;
  std::vector<TVariableTween> pendingVariableTweens_;
  std::vector<TCallbackTween> pendingCallbackTweens_;
  std::vector<TFieldTweenRecord> pendingFieldTweens_;
  std::vector<TDelayedCode> pendingDelayedCode_;
  std::vector<TDelayedCallback> pendingDelayedCallbacks_;
  std::vector<std::string> mainLoopHandlers_;
  TFileName pendingGameSwitch_;
  bool gameSwitchPending_ = false;
  std::vector<std::string> actionAreaHandlers_;
  // ---- what the developer tools read (TDevToolsServices)
  TGScene* GetShownScene() override { return GetScene(); }
  TPoint GetCursorPosition() override { return TMasterControl::GetMousePosition(); }
  TPoint GetLastMouseMovePosition() override { return lastMousePosition_; }
  TGCharacter* GetCurrentRuntimeCharacter() override { return currentCharacter_; }
  TFontManager* GetDevToolsFontManager() override { return GetFontManager(); }
  TSoundInterface* GetDevToolsSoundInterface() override { return TMasterControl::GetSoundInterface(); }
  TKestralune* GetDevToolsDatabase() override;
  TPoint GetGameWindowSize() override;
  TString GetLogFilePath() override;
  TGCharacter* GetRuntimeCharacter(const TKesObjRef& character) override { return GetCharacter(character); }
  void SetCurrentCharacterTo(const TKesObjRef& character) override;
  void ChangeSceneToObjectOf(const TKesObjRef& object) override;
  void ShowSceneOf(const TKesObjRef& scene) override { ChangeScene(scene, 0, 0); }
  void ChangeSceneOntoObject(const TKesObjRef& character, const TKesObjRef& object, int32_t direction) override {
    GetSceneControl().ChangeSceneToObject(character, object, 0, direction);
  }
  void LoadBookmarkSlot(int32_t slot) override { LoadSavegame(slot); }
  void LoadSavegameSlot(int32_t slot) override;
  void SaveBookmarkSlot(int32_t slot) override { SaveGame(slot); }
  void SetDevToolsPhysicsDebug(bool on) override { SetPhysicsDebugView(on); }
  bool GetDevToolsPhysicsDebug() override { return GetPhysicsDebugView(); }
  TDebugConsole* GetDevToolsConsole() override { return &debugConsole_; }
  void GetScriptHandlerNames(TScriptHandlerNames& names) override;

 public:
  TDebugConsole& GetDebugConsole() { return debugConsole_; }
  TDeveloperTool& GetDeveloperTool() { return developerTool_; }

 private:

  // Gets every key first and draws above everything the game draws.
  TDebugConsole debugConsole_;
  // Takes every SDL event before the game; drawn after the debug console.
  TDeveloperTool developerTool_;
  bool shuttingDown_ = false;
  int32_t rendererGeneration_ = 0;
  bool hasTickReference_ = false;
  uint32_t lastUpdateTicks_ = 0;
  TPoint resolutionOverride_{0, 0};
  bool firstPhaseRead_ = false;
  // In this order: the scene control takes the services, the scrolling both.
  TGameSceneServices sceneServices_{*this};
  TSceneControl sceneControlObject_{sceneServices_};
  TSceneScrolling scrolling_{sceneServices_, sceneControlObject_};
};

// Listens to field changes of the game object.
class THGameControl : public TGameControl, public TEventHandlerInterface {
 public:
  explicit THGameControl(std::unique_ptr<TSoundInterface> sound = nullptr);
  ~THGameControl() override;
  // Listens to the (new) game object.
  void Attach();
  // The game object's field reactions.
  void OnFieldChanged(int32_t field, TKestraluneObject* related) override;

 private:
  TKesObjRef attached_;
};

// The one game control; null when none exists.
TGameControl* GetGameControl();

// The services the runtime and scene libraries call, answered by the game
// control: actions, characters, scenes (and the scene runtime's characters
// and animations). Start-up installs them after making the game control;
// Uninstall puts the logging stand-ins back.
void InstallGameControlServices(TGameControl& control);
void UninstallGameControlServices();
