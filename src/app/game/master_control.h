#pragma once
// TMasterControl: the base of the game control and the owner of the
// screen-wide services (game controllers, the loading screen, the sound
// system, the font manager). It draws one frame (`Tick`), plays full-screen
// videos, answers the numbered signals of the loaders and keeps the screen
// shake. Only one exists, and it is always the game control.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/screen/loading_control.h"
#include "app/screen/paint_control.h"
#include "audio/movie/movie.h"
#include "audio/sound/sound_interface.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "tavro/compiler/tavro_word.h"

class TCursorControl;
class TFontManager;
class TGameClientSDK;
class TGameController;
class TGInterface;
class TKestraluneGame;
class TMoviePausePicture;
class TSceneControl;
class TextScrollPane;
union SDL_Event;

// What the signals of the master control mean (the loaders send only 256).
constexpr uint32_t kSignalRunUpdate = 4113;
constexpr uint32_t kSignalDrawInterfaces = 8193;
constexpr uint32_t kSignalDrawFrame = 8194;

// A script handler of "mouseEvent" and the mouse codes it asked for.
struct TMouseEventHandler {
  TString name;
  std::vector<int32_t> codes;
};

// Where the action text stands. Mode 1: at the anchor, moved left and up so
// that it stays inside the resolution; mode 2: centred on the rectangle's
// top edge.
TPoint PlaceActionText(int32_t mode, const TPoint& anchor, const TRect& rect, const TPoint& textSize,
                       const TPoint& resolution);
// What a text in the font covers right of and below its letters' advances:
// the shadow's shift and the border.
TPoint TextOverhang(const TKesObjRef& font);
// One shake offset component: rand mod (2 * strength) - strength; 0 when
// the strength is 0 or less.
int32_t ShakeOffset(int32_t strength);

class TMasterControl : public TSignalSlot, public TPaintControl {
 public:
  // A null sound interface makes the sound system (`TSoundFFMPEG`).
  explicit TMasterControl(std::unique_ptr<TSoundInterface> sound = nullptr);
  ~TMasterControl() override;
  TMasterControl(const TMasterControl&) = delete;
  TMasterControl& operator=(const TMasterControl&) = delete;

  // 256 paints the loading screen, 4113 runs `Update`, 8193 draws the
  // interfaces, 8194 draws one frame without the video check, the renderer
  // lock, the begin and the present. The answer stays 0.
  void Receive(const TSignalRecord& record, TSignalAnswer& answer) override;

  // The game control supplies these.
  virtual void Update() = 0;
  // True when they drew a dialog or a foreground text.
  virtual bool DrawDialog() = 0;
  virtual bool DrawTexts() = 0;
  virtual void UpdateDebugTools() = 0;
  virtual void DrawDebugOverlay() = 0;
  virtual void MouseMove(const TPoint& position) = 0;
  virtual void MouseButton(const TPoint& position, int32_t code) = 0;
  virtual void MouseHold(int32_t code) = 0;

  // One frame; `normal` off is the form of signal 8194.
  void Tick(bool normal);
  void DrawInterfaces();

  // ---- videos
  bool PlayVideo(const TString& path, bool fullscreen, int32_t kind);
  bool IsVideoPlaying() const { return videoPlaying_; }
  // True while the movie still plays; otherwise the video state ends.
  bool CheckVideoFinished();
  void StopVideo();
  void PauseVideo();
  void ResumeVideo();
  // While a video plays the movie gets the event; false otherwise.
  bool RouteVideoEvent(const SDL_Event& event);
  void HandleMovieEvent(const SDL_Event& event);
  TMovie& GetMovie() { return movie_; }
  void SetVideosEnabled(bool on) { videosEnabled_ = on; }

  // ---- loading screen
  void SetLoadingSettings(const TLoadingSettings& settings);
  const TLoadingSettings& GetLoadingSettings() const { return loadingSettings_; }
  void StartLoadingScreen();
  // The loading screen's repaint for signal 256 and the load's progress.
  void PaintLoadingProgress(int32_t done, int32_t total);

  // ---- shake
  void StartShake(int32_t strength, int32_t interval);
  void StopShake() { shaking_ = false; }
  bool IsShaking() const { return shaking_; }
  TPoint GetShakeOffset() const { return shakeOffset_; }
  int32_t GetShakeInterval() const { return shakeInterval_; }

  // ---- flags of the frame loop
  void RequestQuit() { quitRequested_ = true; }
  bool IsQuitRequested() const { return quitRequested_; }
  void DropPendingMouseCode() { dropMouseCode_ = true; }
  bool TakeDropPendingMouseCode() {
    bool on = dropMouseCode_;
    dropMouseCode_ = false;
    return on;
  }
  void SetSkipUpdate() { skipUpdate_ = true; }
  bool IsSkipUpdate() const { return skipUpdate_; }
  bool IsCursorAtEdge() const { return cursorAtEdge_; }
  void SetCursorAtEdge(bool on) { cursorAtEdge_ = on; }

  // ---- draw functions of scripts: layer -1, 0 or 1; others are ignored.
  void AddDrawFunc(const std::string& code, int32_t layer);
  void RemoveDrawFunc(const std::string& code);
  const std::vector<std::string>& GetDrawFuncs(int32_t layer) const;

  // ---- script handlers
  std::vector<TMouseEventHandler>& GetMouseEventHandlers() { return mouseEventHandlers_; }
  std::vector<TString>& GetKeyEventHandlers() { return keyEventHandlers_; }
  // "engineEvent": appended unless present; removal compares exactly.
  void AddEngineEventHandler(const std::string& name);
  bool RemoveEngineEventHandler(const std::string& name);
  const std::vector<std::string>& GetEngineEventHandlers() const { return engineEventHandlers_; }
  // Game-level script behaviours: the update hook each frame.
  void AddScriptListener(TavroWord behaviour) { scriptListeners_.push_back(behaviour); }
  const std::vector<TavroWord>& GetScriptListeners() const { return scriptListeners_; }
  std::vector<TextScrollPane*>& GetTextPanes() { return textPanes_; }

  // ---- owned services
  TGameController* GetGameController() { return gameController_.get(); }
  TLoadingControl* GetLoadingControl() { return loadingControl_.get(); }
  TSoundInterface* GetSoundInterface() { return soundInterface_.get(); }
  TFontManager* GetFontManager() { return fontManager_.get(); }
  TGameClientSDK* GetGameClientSDK() { return gameClientSDK_.get(); }
  TCursorControl* GetCursorControl() { return cursorControl_.get(); }

  TKestraluneGame* GetGame() const { return game_; }
  TPoint& GetMousePosition() { return mousePosition_; }
  void GetResolution(int32_t& width, int32_t& height) const {
    width = resolution_.x;
    height = resolution_.y;
  }
  TPoint GetResolution() const { return resolution_; }
  void SetResolution(const TPoint& resolution) { resolution_ = resolution; }
  TSceneControl* GetSceneControlPointer() const { return sceneControl_; }
  float GetEdgeScrollSpeed() const { return edgeScrollSpeed_; }
  void SetEdgeScrollSpeed(float speed) { edgeScrollSpeed_ = speed; }
  bool GetSmoothScrolling() const { return smoothScrolling_; }
  void SetPhysicsDebugView(bool on) { physicsDebugView_ = on; }
  bool GetPhysicsDebugView() const { return physicsDebugView_; }

  // Interfaces: the all-list owns them; the active list only refers.
  const std::vector<std::unique_ptr<TGInterface>>& GetInterfaceObjects() const { return allInterfaces_; }
  std::vector<TGInterface*>& GetActiveInterfaceList() { return activeInterfaces_; }

  // The SDL tick count of the last present.
  uint32_t GetLastPresentTicks() const { return lastPresentTicks_; }

 protected:
  // ---- steps of `Tick`; the component named in each fills its own.
  // 1: true when a video plays (or just ended) and the scene is not drawn:
  // the movie refreshes and shows the frame itself.
  bool TickVideoCheck(bool normal);
  // 2
  void TickBeginFrame(bool normal);
  // 3, 6, 12
  void RunDrawFunctions(int32_t layer);
  // 4: the scene control draws the active scene.
  virtual void TickDrawScene() {}
  // 5
  void TickPhysicsDebug();
  // 7, 10, 13: the frame so far goes through the post shaders.
  void TickShaderExcludeSplit(int32_t shaderExclude, int32_t step);
  // 9
  void TickTextPanes();
  // 11: texts, else dialog, else the action text; true when the cursor was
  // drawn under the action text.
  bool TickTextsAndActionText();
  // The scene control stops its running transition (before a video).
  virtual void StopSceneTransition() {}
  // A controller came, went or was remapped while a video plays: the key
  // handler of the input component gets kind 7, 8 or 9 with its id.
  virtual void MovieControllerEvent(int32_t kind, int32_t instanceId) { (void)kind, (void)instanceId; }
  // 14: the cursor control draws the cursor or the wait cursor.
  virtual void TickDrawCursor(bool cursorDrawn);
  // 15
  void TickOverlay();
  // 17: true when the scene control drew a running transition (which ends
  // the frame in its place).
  virtual bool TickDrawTransition() { return false; }
  void TickEndFrame(bool normal, int32_t shaderExclude);
  // 18
  void TickResetProjection();
  // 20
  void TickPresent(bool normal);

  // ---- what the cursor control and the interaction logic answer for the
  // action text; until they exist no cursor shows and the text is empty.
  virtual bool IsCursorShown();
  virtual TPoint GetActionTextAnchor();
  virtual void DrawCursorNow();
  // Whether the object under the mouse can be used (the interaction state's
  // answer) and whether the mouse is over a dialog choice (the dialog
  // panel's); false, with one log line, until they are installed.
  virtual bool HasUsableSelection();
  virtual bool IsMouseOverDialogChoice() { return false; }
  virtual TString BuildActionText() { return TString(); }
  // The text is drawn in the current font at the position.
  virtual void DrawActionText(const TString& text, const TPoint& position);
  virtual void MeasureActionText(const TString& text, TPoint& size);

  // The runtime interface of an interface object; the interface runtime
  // fills this (null until then).
  virtual std::unique_ptr<TGInterface> CreateInterface(const TKesObjRef& object);
  // Whether an interface is drawn now (InterfaceShowAlways, hiding, video).
  bool IsInterfaceDrawn(const TKesObjRef& object) const;
  // The data object of a runtime interface; empty until the interface
  // runtime answers it.
  virtual TKesObjRef GetInterfaceObject(TGInterface* interface) const;
  virtual void DrawInterface(TGInterface* interface);

  void EndVideoState();
  // Step 17 of `Update`: the shake offset for this frame.
  void UpdateShake(int32_t elapsed);

  // The game database, made by the game control; declared first so that it
  // outlives every service below that still refers to its objects.
  std::unique_ptr<TKestraluneGame> ownedGame_;
  std::vector<TextScrollPane*> textPanes_;
  std::vector<TavroWord> scriptListeners_;
  TMovie movie_;
  bool videoPlaying_ = false;
  std::unique_ptr<TPictureIO> pausePicture_;
  std::unique_ptr<TMoviePausePicture> pausePictureView_;
  int32_t videoKind_ = 0;
  TKestraluneGame* game_ = nullptr;
  // The interaction state (object under the cursor, used item, action text)
  // is added here by the interaction logic.
  TPoint resolution_{0, 0};
  std::vector<TMouseEventHandler> mouseEventHandlers_;
  std::vector<TString> keyEventHandlers_;
  std::vector<std::string> engineEventHandlers_;
  TSceneControl* sceneControl_ = nullptr;
  std::vector<std::unique_ptr<TGInterface>> allInterfaces_;
  std::vector<TGInterface*> activeInterfaces_;
  // Created first and deleted first of the owned services.
  std::unique_ptr<TCursorControl> cursorControl_;
  std::unique_ptr<TGameController> gameController_;
  std::unique_ptr<TLoadingControl> loadingControl_;
  std::unique_ptr<TSoundInterface> soundInterface_;
  std::unique_ptr<TFontManager> fontManager_;
  // The store clients; registered with the store library, whose hooks the
  // frame update, the savegames and the script commands call.
  std::unique_ptr<TGameClientSDK> gameClientSDK_;
  TLoadingSettings loadingSettings_;
  float edgeScrollSpeed_ = 0;
  bool smoothScrolling_ = true;
  bool skipUpdate_ = false;
  int32_t shakeTimer_ = 0;
  bool shaking_ = false;
  int32_t shakeStrength_ = 0;
  int32_t shakeInterval_ = 1;
  TPoint shakeOffset_{0, 0};
  bool quitRequested_ = false;
  bool dropMouseCode_ = false;
  TPoint mousePosition_{0, 0};
  bool cursorAtEdge_ = true;
  bool videosEnabled_ = true;
  bool physicsDebugView_ = false;
  std::vector<std::string> drawFuncs_[3];
  uint32_t lastPresentTicks_ = 0;
};
