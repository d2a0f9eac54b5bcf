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

#include "app/master_control.h"
#include "foundation/io/file_name.h"
#include "foundation/values/hash_map.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TGCharacter;
class TGScene;

class TGameControl : public TMasterControl {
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
  TPoint GetLastMousePosition() const { return lastMousePosition_; }
  TPoint GetRefreshPosition() const { return refreshPosition_; }
  TPoint GetFollowTarget() const { return followTarget_; }
  void SetFollowTarget(const TPoint& target) { followTarget_ = target; }
  TKesObjRefList& GetHoveredInterfaces() { return hoveredInterfaces_; }

  // ---- the script-settable pauses: the engine update (scrolling,
  // animations, characters, texts, tweens, edge scrolling, fades) and the
  // main-loop handlers.
  void SetEngineUpdatePaused(bool on) { engineUpdatePaused_ = on; }
  bool IsEngineUpdatePaused() const { return engineUpdatePaused_; }
  void SetMainLoopsPaused(bool on) { mainLoopsPaused_ = on; }
  bool AreMainLoopsPaused() const { return mainLoopsPaused_; }

  // ---- what the scene control, the scrolling and the interface placement
  // answer; until they exist there is no shown scene and nothing moves.
  // The runtime object of the shown scene.
  virtual TGScene* GetScene() const { return nullptr; }
  // The scene control's change to a scene (kind 0 or 1, flag as given).
  virtual void ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag);
  // The interfaces placed again for the current character.
  virtual void PlaceInterfaces() {}
  // The scroll follows the scroll character.
  virtual void SetFollowScrollState() {}
  // A button's entity in the active interfaces, in list order; -1 when none.
  virtual TEntity FindButtonEntity(const TKesObjRef& object) const {
    (void)object;
    return kNoEntity;
  }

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
  // "mainLoop" and "actionArea" handlers: appended unless present.
  void AddMainLoopHandler(const std::string& name);
  bool RemoveMainLoopHandler(const std::string& name);
  const std::vector<std::string>& GetMainLoopHandlers() const { return mainLoopHandlers_; }
  void AddActionAreaHandler(const std::string& name);
  const std::vector<std::string>& GetActionAreaHandlers() const { return actionAreaHandlers_; }

  // ---- the game file (game_file.cpp and game_loading.cpp)
  // `path` in: the game path, out: the project file's path.
  bool OpenGameFile(TString& path, TString& password, bool readLoadingScreen);
  bool LoadGameData(const TString& path, const TString& password, const TString& language, bool showLoadingScreen);
  bool SwitchGameFile(const TFileName& name, bool start);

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
  virtual void UpdateSceneScroll(int32_t elapsed) { (void)elapsed; }
  // 5
  void UpdateAnimationsAndCharacters(int32_t elapsed);
  // 5 and 9: the cursor control's state from the dialog and the interaction.
  virtual void UpdateCursorState() {}
  // 6: the texts component updates background and current texts.
  virtual void UpdateTexts(int32_t elapsed) { (void)elapsed; }
  // 7, 8
  void RunRunningActions(int32_t elapsed);
  void RemoveFinishedRunningActions();
  // 9
  void RefreshHoverWhenCursorReturns(bool cursorWasShown);
  // 10: the scene control's edge scrolling and the shown scene's fades.
  virtual void UpdateEdgeScroll(int32_t elapsed) { (void)elapsed; }
  virtual void UpdateSnoopFades(int32_t elapsed) { (void)elapsed; }
  // 11
  void UpdateSound();
  // 12
  void UploadDecodedPictures();
  // 13: the renderer has no resize counter yet; nothing to follow.
  void FollowRendererGeneration() {}
  // 14: the tweens component steps tweens, delayed code and callbacks.
  virtual void UpdateTweens(int32_t elapsed) { (void)elapsed; }
  // 15
  void RunMainLoopHandlers();
  // 16
  void UpdateStoreClients();
  // 17
  void UpdateShakeAndEntities(int32_t elapsed);
  // 18
  void UpdateScriptListeners(int32_t elapsed);

  // The current character's cursor flag as the cursor control sees it.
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
  virtual void UpdateActiveInterfaces() {}

  // ---- steps of `LoadGameData`
  // 7: the cursor control registers the cursors.
  virtual void RegisterCursors() {}

  void DeleteCharacters();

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
  // Key bindings: the input component.
  std::vector<std::string> mainLoopHandlers_;
  std::vector<std::string> actionAreaHandlers_;
  // Debug console and tool window: app/devtools_game_hooks.h.
  bool shuttingDown_ = false;
  int32_t rendererGeneration_ = 0;
  bool engineUpdatePaused_ = false;
  bool mainLoopsPaused_ = false;
  bool hasTickReference_ = false;
  uint32_t lastUpdateTicks_ = 0;
  TPoint resolutionOverride_{0, 0};
  std::unique_ptr<TKestraluneGame> ownedGame_;
};

// Listens to field changes of the game object.
class THGameControl : public TGameControl, public TEventHandlerInterface {
 public:
  explicit THGameControl(std::unique_ptr<TSoundInterface> sound = nullptr);
  ~THGameControl() override;
  // Listens to the (new) game object.
  void Attach();
  // The game object's field reactions are added by the texts and tweens
  // component; none yet.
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
