#pragma once
// TSceneControl: owns the runtime object of the shown scene and performs
// every scene change through its queue: the fade or two-scene transition the
// game chose (`GameFadeEffect`, `GameFadeDelay`), the end of the old scene,
// the start of the new one, the arriving character and the scene music. It
// also draws the scene, both scenes into render targets 1 and 2 while a
// two-scene transition runs. Main thread only.
//
// What it needs of the game and master control comes through
// TSceneControlServices, so the scene control runs and is tested on its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"

class TGCharacter;
class TSoundInterface;

// The scroll character (or any character) as the scrolling sees it.
struct TCharacterView {
  TKesObjRef object;
  // Its `CharacterScene`.
  TKesObjRef scene;
  TPoint position{-1, -1};
  // The frame rectangle of its current animation; empty when none.
  TRect frame;
};

// What the scene control and the scrolling ask of the game and master
// control. Each default reports the missing service in one log line (once per
// kind) and answers "none".
class TSceneControlServices {
 public:
  virtual ~TSceneControlServices() = default;
  virtual TKesObjRef GetGameObject();
  virtual TSoundInterface* GetSoundInterface();
  // The cursor control's cursor-shown flag.
  virtual void SetCursorShown(bool shown);
  // The frame loop drops its pending mouse code once.
  virtual void DropPendingMouseCode();
  // SDL ticks; the default reads SDL's clock.
  virtual uint32_t GetTicks();
  // The runtime character of a character object; null when none.
  virtual TGCharacter* FindCharacter(const TKesObjRef& character);
  // False when the character has no runtime object.
  virtual bool GetCharacterView(const TKesObjRef& character, TCharacterView& out);
  virtual bool IsVideoPlaying();
  virtual bool IsQuitRequested();
  virtual TPoint GetMousePosition();
  virtual TPoint GetResolution();
  // Called once a change has finished, for `GameScrollCharacter`.
  virtual void SetFollowState(const TKesObjRef& character);
};

// One queued scene change.
struct TSceneChangeRecord {
  // Non-zero asks for the fade effect.
  uint8_t kind = 0;
  TKesObjRef scene;
  // Empty for none.
  TKesObjRef character;
  TPoint position{0, 0};
  // -1 for none.
  int32_t direction = -1;
  // 0: the target's `SceneContinueMusic` is honoured (a restore passes 1).
  uint8_t flag = 0;
};

// The renderer's transition modes the scene control passes.
namespace transitionmode {
constexpr int32_t kFadeIn = 1;
constexpr int32_t kFadeOut = 2;
constexpr int32_t kCutOut = 8;
constexpr int32_t kCutIn = 9;
}  // namespace transitionmode

class TSceneControl {
 public:
  explicit TSceneControl(TSceneControlServices& services);
  virtual ~TSceneControl();
  TSceneControl(const TSceneControl&) = delete;
  TSceneControl& operator=(const TSceneControl&) = delete;

  THScene* GetScene() const { return scene_.get(); }
  TGScene* GetOldScene() const { return oldScene_.get(); }
  // The old scene while it draws, else the scene.
  TGScene* GetActiveScene() const;
  bool IsTransitionRunning() const { return transitionRunning_; }
  bool IsTwoSceneTransition() const { return twoSceneTransition_; }
  bool WasOldSceneMenu() const { return view_.oldSceneWasMenu; }
  int32_t GetPhase() const { return phase_; }
  int32_t GetDuration() const { return duration_; }
  const std::vector<TSceneChangeRecord>& GetQueue() const { return queue_; }
  // The renderer mode and progress of the last transition frame (mode 0:
  // nothing was drawn), for the developer overlay.
  int32_t GetLastTransitionMode() const { return lastMode_; }
  float GetLastProgress() const { return lastProgress_; }

  // What InitView reads and writes: old-scene-was-menu, saved scroll, menu
  // return scroll, restore scroll and the scene handle.
  TSceneViewState& GetViewState() { return view_; }

  // Before the game database goes: the scenes, the queue and the handles
  // are let go; nothing is shown afterwards.
  void ReleaseScenes();

  // Start-up: the scene runtime object gets its data object.
  void SetSceneObject(const TKesObjRef& scene);
  void SetRestoreScroll(const TPoint& point) { view_.restoreScroll = point; }
  // The scene handle, and the menu return scroll while a menu is active,
  // else the active scene's scroll (truncated).
  void GetSceneScroll(TKesObjRef& scene, TPoint& scroll) const;

  // The three ways to ask for a change; each answers whether the change was
  // queued. An empty handle, or one that is no scene, is ignored.
  bool ChangeScene(const TKesObjRef& scene, uint8_t kind, uint8_t flag);
  // To the object's scene, at its position; direction -1 takes the opposite
  // of the object's direction (and stays -1 when that is -1 too); an empty
  // character is `GameCurrentCharacter`.
  bool ChangeSceneToObject(const TKesObjRef& character, const TKesObjRef& object, uint8_t kind, int32_t direction);
  // An empty character is `GameCurrentCharacter`.
  bool ChangeSceneWithCharacter(const TKesObjRef& character, const TKesObjRef& scene, uint8_t kind,
                                const TPoint& position, int32_t direction);
  void QueueSceneChange(uint8_t kind, const TKesObjRef& scene, const TKesObjRef& character, const TPoint& position,
                        int32_t direction, uint8_t flag);
  // Switches now if still fading out, then finishes the change.
  void StopTransition();

  // The shown scene, into render targets 1 and 2 during a two-scene
  // transition.
  void Draw();
  // One frame of the transition overlay; true when the renderer ended the
  // frame (the caller ends it otherwise).
  bool DrawTransition();

  // The steps of one change, public for the game control and the tests.
  void StartSceneChange();
  void SwitchScene();
  void FinishSceneChange();

 private:
  // The first record's start: steps up to the switch.
  void BeginFirst();
  void SetPhase(int32_t phase, int32_t duration);
  void EndOldScene();

  TSceneControlServices& services_;
  TSceneViewState view_;
  bool transitionRunning_ = false;
  bool twoSceneTransition_ = false;
  bool drawingOldScene_ = false;
  std::unique_ptr<THScene> scene_;
  std::unique_ptr<THScene> oldScene_;
  // Whether Start ran on them: the scene given at start-up is a placeholder
  // that is never started, so it is not ended either.
  bool sceneStarted_ = false;
  bool oldSceneStarted_ = false;
  int32_t phase_ = 0;
  uint32_t startTime_ = 0;
  int32_t duration_ = 0;
  bool startPending_ = false;
  // The effect of the change in progress, as read when it started.
  int32_t effect_ = 0;
  std::vector<TSceneChangeRecord> queue_;
  // Set while a change's steps run: a change queued then (by a scene's start
  // or end actions, or a restore) waits for the loop that runs them.
  bool processing_ = false;
  // Counts finished changes, so StopTransition can tell whether the switch
  // already finished the one it stopped.
  uint64_t finishedChanges_ = 0;
  int32_t lastMode_ = 0;
  float lastProgress_ = 0;
};
