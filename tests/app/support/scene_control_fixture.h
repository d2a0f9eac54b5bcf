/*
 * Builds a small world in which a real scene control and its scrolling run against fakes. The
 * services, the scene runtime and the scene game share one log, so a test can read the order of
 * effects across all three. TSceneControlWorld installs the runtime and game fakes globally before
 * it creates the control, then points the game fake at the control's view state. Tests step time
 * through `services.now` and set mouse, video and quit state as plain fields. Tear-down runs in
 * reverse, and as the installed services are global, only one world should exist at a time.
 */
#pragma once
// What the scene-control and scrolling tests share: the game and master
// control as a recording stand-in with a hand-stepped clock, the scene fakes
// with runtime characters the test names, and a scene control whose view
// state the scenes' InitView reads.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/screen/scene_control.h"
#include "app/screen/scene_scrolling.h"
#include "audio/support/recording_sound.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace apptest {

class TTestSceneServices : public TSceneControlServices {
 public:
  // Keeps only the pointer, so the log must outlive this object.
  explicit TTestSceneServices(std::vector<std::string>* log) : log_(log) {}
  TKesObjRef GetGameObject() override { return game; }
  TSoundInterface* GetSoundInterface() override { return sound; }
  void SetCursorShown(bool shown) override {
    cursorShown = shown;
    log_->push_back(shown ? "cursor shown" : "cursor hidden");
  }
  void DropPendingMouseCode() override { log_->push_back("drop mouse code"); }
  uint32_t GetTicks() override { return now; }
  TGCharacter* FindCharacter(const TKesObjRef& character) override {
    for (auto& [pointer, object] : characters)
      if (object.Equals(character)) return pointer;
    return nullptr;
  }
  // Looks the character up in `views`, which the test fills itself. The scene is read afresh from
  // the character's link on each call, so a character moved by relinking reports its new scene
  // even though the stored entry is old. Without an entry the result is false and `out` stays
  // untouched.
  bool GetCharacterView(const TKesObjRef& character, TCharacterView& out) override {
    for (const TCharacterView& view : views)
      if (view.object.Equals(character)) {
        out = view;
        out.scene = character.GetLink(schema::id::CharacterScene);
        return true;
      }
    return false;
  }
  bool IsVideoPlaying() override { return videoPlaying; }
  bool IsQuitRequested() override { return quitRequested; }
  TPoint GetMousePosition() override { return mouse; }
  TPoint GetResolution() override { return resolution; }
  void SetFollowState(const TKesObjRef& character) override {
    log_->push_back("follow " + scenetest::N(character));
  }

  TKesObjRef game;
  TSoundInterface* sound = nullptr;
  uint32_t now = 0;
  bool cursorShown = true;
  bool videoPlaying = false;
  bool quitRequested = false;
  TPoint mouse{320, 240};
  TPoint resolution{640, 480};
  // Filled by TSceneControlWorld::Character, with the same pointers the runtime fake uses.
  std::map<TGCharacter*, TKesObjRef> characters;
  std::vector<TCharacterView> views;

 private:
  std::vector<std::string>* log_;
};

// The scene fakes' runtime, with characters found by object and a hook on
// the actions scenes start.
class TRuntimeWithCharacters : public scenetest::FakeRuntime {
 public:
  explicit TRuntimeWithCharacters(std::vector<std::string>* log) : FakeRuntime(log) {}
  TGCharacter* FindCharacter(const TKesObjRef& character) override {
    for (auto& [pointer, data] : characters)
      if (data.object.Equals(character)) return pointer;
    return nullptr;
  }
  // The base call runs first, so whatever it does for the action is done before the hook runs. An
  // unset hook is skipped.
  void StartAction(const TKesObjRef& action) override {
    FakeRuntime::StartAction(action);
    if (onAction) onAction(action);
  }
  std::function<void(const TKesObjRef&)> onAction;
};

class TGameWithView : public scenetest::FakeGame {
 public:
  explicit TGameWithView(std::vector<std::string>* log) : FakeGame(log) {}
  // Falls back to the `view` member until `state` is set, so scenes get a valid view state even
  // before the control exists.
  TSceneViewState* GetSceneViewState() override { return state ? state : &view; }
  TSceneViewState* state = nullptr;
};

// A game database, the services and a scene control with its scrolling.
class TSceneControlWorld {
 public:
  // Both global setters run before the control is built, so the fakes are in place for anything
  // its constructor or the later scrolling asks of them. `state` can be set only after that, since
  // it points into the control.
  TSceneControlWorld() : runtime(&log), sceneGame(&log), services(&log) {
    SetSceneRuntimeServices(&runtime);
    SetSceneGameServices(&sceneGame);
    game = db.GetGameObject();
    services.game = game;
    services.sound = &sound;
    sceneGame.game = game;
    sceneGame.resolution = services.resolution;
    control = std::make_unique<TSceneControl>(services);
    sceneGame.state = &control->GetViewState();
    scrolling = std::make_unique<TSceneScrolling>(services, *control);
  }
  // The scrolling was built on a reference to the control and has to go first. The global pointers
  // are cleared before the fakes they point to are destroyed with the members.
  ~TSceneControlWorld() {
    scrolling.reset();
    control.reset();
    SetSceneRuntimeServices(nullptr);
    SetSceneGameServices(nullptr);
  }
  TSceneControlWorld(const TSceneControlWorld&) = delete;
  TSceneControlWorld& operator=(const TSceneControlWorld&) = delete;

  TKesObjRef Scene(const char16_t* name, bool menu = false) {
    TKesObjRef scene = db.Make(schema::table::Scenes, name);
    scene.SetBool(schema::id::SceneIsMenu, menu, kSetSilent);
    scene.SetInt(schema::id::SceneBrightness, 100, kSetSilent);
    return scene;
  }
  // A character object with a runtime stand-in the scene control can find.
  TKesObjRef Character(const char16_t* name, const TKesObjRef& scene) {
    TKesObjRef character = db.Make(schema::table::Characters, name);
    character.SetLink(schema::id::CharacterScene, scene, false);
    // Any distinct address names the stand-in; it is never dereferenced.
    auto* pointer = reinterpret_cast<TGCharacter*>(&markers_[markerCount_++]);
    // The same key goes into both maps, so the runtime's and the services' FindCharacter return
    // the same pointer for one object. `services.views` gets no entry here, so GetCharacterView
    // returns false for this character until the test adds one.
    runtime.characters[pointer] = {character, kNoEntity};
    services.characters[pointer] = character;
    return character;
  }
  // Matches whole lines and says nothing about their order; "follow" alone does not match "follow
  // Anna".
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  // Declared ahead of the fakes that hold its address, so it is destroyed after them.
  std::vector<std::string> log;
  gametest::TGameDb db;
  TKesObjRef game;
  soundtest::RecordingSound sound;
  TRuntimeWithCharacters runtime;
  TGameWithView sceneGame;
  TTestSceneServices services;
  std::unique_ptr<TSceneControl> control;
  std::unique_ptr<TSceneScrolling> scrolling;

 private:
  // One byte per character serves as its identity, which limits a world to 16 calls of Character.
  char markers_[16] = {};
  int markerCount_ = 0;
};

}  // namespace apptest
