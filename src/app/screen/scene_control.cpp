/*
 * Runs scene changes one at a time from a queue. Phase 0 plays while the old scene still shows,
 * SwitchScene puts the new scene in place, phase 1 plays over the new one, and FinishSceneChange
 * removes the record and lets the next begin; effects may skip either phase. DrawTransition
 * measures the time and moves a running change from step to step, so it has to be called
 * regularly. The running change stays at the front of the queue until it finishes, and processing_
 * keeps changes requested by scene actions from starting inside another change's steps.
 */
#include "app/screen/scene_control.h"

#include <algorithm>
#include <set>
#include <string>

#include "app/shell/player_clock.h"
#include "audio/sound/sound_interface.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace {

constexpr int32_t kNoSceneFadeMs = 20;

void Missing(const char* what) {
  // Remembers the names already logged, so a service asked for in every frame is reported once.
  static std::set<std::string> said;
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Scene control: no game control installed for %s", what);
}

// These effects play in both phases and split the delay between them: a delay of 1000 gives 500
// out and 500 in.
bool HalvesDelay(int32_t effect) { return effect == 3 || effect == 7; }

// The renderer blends two scenes for these effects only.
bool BlendsTwoScenes(int32_t effect) { return effect == 4 || effect == 5 || effect == 6 || effect == 11; }

// The file name without folders and extension.
TString FileStem(const TString& path) {
  size_t begin = path.find_last_of(u"\\/");
  begin = begin == TString::npos ? 0 : begin + 1;
  size_t end = path.find_last_of(u'.');
  // A dot before the last separator belongs to a folder: "v1.2/song" gives "song". A name such as
  // ".ogg" gives an empty stem, which SwitchScene takes as no music.
  if (end == TString::npos || end < begin) end = path.size();
  return path.substr(begin, end - begin);
}

// Only objects of the scene table can be shown.
bool IsSceneObject(const TKesObjRef& scene) {
  return !scene.IsEmpty() && scene.GetId().GetTableIndex() == schema::table::Scenes;
}

TPoint TruncatedScroll(TGScene* scene) {
  const RSceneScroll* scroll = scene ? scene->GetSceneScroll() : nullptr;
  if (!scroll) return TPoint(0, 0);
  return TPoint(static_cast<int32_t>(scroll->scrollX), static_cast<int32_t>(scroll->scrollY));
}

}  // namespace

// ---- the services' stand-ins ---------------------------------------------------------------------

TKesObjRef TSceneControlServices::GetGameObject() {
  Missing("GetGameObject");
  return TKesObjRef();
}
TSoundInterface* TSceneControlServices::GetSoundInterface() {
  Missing("GetSoundInterface");
  return nullptr;
}
void TSceneControlServices::SetCursorShown(bool) { Missing("SetCursorShown"); }
void TSceneControlServices::DropPendingMouseCode() { Missing("DropPendingMouseCode"); }
uint32_t TSceneControlServices::GetTicks() { return GetPlayerTicks(); }
TGCharacter* TSceneControlServices::FindCharacter(const TKesObjRef& character) {
  return GetSceneRuntimeServices().FindCharacter(character);
}
// Leaves `out` untouched when the character has no runtime counterpart, so callers must check the
// result.
bool TSceneControlServices::GetCharacterView(const TKesObjRef& character, TCharacterView& out) {
  TGCharacter* runtime = FindCharacter(character);
  if (!runtime) return false;
  out.object = character;
  out.scene = character.GetLink(CharacterScene);
  out.position = runtime->GetPosition();
  out.frame = GetAnimationBounds(runtime->entity);
  return true;
}
bool TSceneControlServices::IsVideoPlaying() {
  Missing("IsVideoPlaying");
  return false;
}
bool TSceneControlServices::IsQuitRequested() {
  Missing("IsQuitRequested");
  return false;
}
TPoint TSceneControlServices::GetMousePosition() {
  Missing("GetMousePosition");
  return TPoint(-1, -1);
}
TPoint TSceneControlServices::GetResolution() {
  Missing("GetResolution");
  return TPoint(0, 0);
}
void TSceneControlServices::SetFollowState(const TKesObjRef&) { Missing("SetFollowState"); }

// ---- the scene control ---------------------------------------------------------------------------

TSceneControl::TSceneControl(TSceneControlServices& services)
    : services_(services), scene_(std::make_unique<THScene>(TKesObjRef())) {
  view_.restoreScroll = TPoint(-1, -1);
  view_.savedScroll = TPoint(0, 0);
  view_.menuReturnScroll = TPoint(0, 0);
}

TSceneControl::~TSceneControl() {
  oldScene_.reset();
  scene_.reset();
  queue_.clear();
}

// Unlike after construction, scene_ is null afterwards, which is why other members test it before
// use. Pending changes are dropped without being carried out.
void TSceneControl::ReleaseScenes() {
  if (oldScene_) oldScene_->Detach();
  if (scene_) scene_->Detach();
  oldScene_.reset();
  scene_.reset();
  queue_.clear();
  view_.scene = TKesObjRef();
  transitionRunning_ = false;
  twoSceneTransition_ = false;
}

TGScene* TSceneControl::GetActiveScene() const {
  // During the first pass of a blended frame, code that asks for the active scene gets the old
  // one, and with it the old scroll.
  if (drawingOldScene_ && oldScene_) return oldScene_.get();
  return scene_.get();
}

// Replaces the scene without a transition and without running Start. sceneStarted_ is cleared so
// that a later change does not call End on a scene that never started.
void TSceneControl::SetSceneObject(const TKesObjRef& scene) {
  if (scene_) scene_->Detach();
  scene_ = std::make_unique<THScene>(scene);
  sceneStarted_ = false;
}

void TSceneControl::GetSceneScroll(TKesObjRef& scene, TPoint& scroll) const {
  scene = view_.scene;
  TGScene* active = GetActiveScene();
  scroll = active && active->IsMenu() ? view_.menuReturnScroll : TruncatedScroll(active);
}

// ---- requests ----------------------------------------------------------------------------------------

bool TSceneControl::ChangeScene(const TKesObjRef& scene, uint8_t kind, uint8_t flag) {
  if (!IsSceneObject(scene)) return false;
  QueueSceneChange(kind, scene, TKesObjRef(), TPoint(0, 0), -1, flag);
  return true;
}

bool TSceneControl::ChangeSceneToObject(const TKesObjRef& character, const TKesObjRef& object, uint8_t kind,
                                        int32_t direction) {
  // An object outside any scene (its parent is the game object) goes nowhere.
  const TKesObjRef scene = object.GetParent();
  if (!IsSceneObject(scene)) return false;
  const TPoint position = object.GetPoint(ObjectPosition);
  if (direction == -1) {
    // An object without a direction gives none.
    const int32_t own = object.GetInt(ObjectDirection);
    // The character faces the opposite way to the object, kept below 360: 90 becomes 270, and 270
    // becomes 90.
    if (own != -1) direction = own + 180 < 360 ? own + 180 : own - 180;
  }
  TKesObjRef who = character;
  // Without a given character the current one goes along. If that is empty too, the scene still
  // changes and nobody is placed.
  if (who.IsEmpty()) who = services_.GetGameObject().GetLink(GameCurrentCharacter);
  QueueSceneChange(kind, scene, who, position, direction, 0);
  return true;
}

bool TSceneControl::ChangeSceneWithCharacter(const TKesObjRef& character, const TKesObjRef& scene, uint8_t kind,
                                             const TPoint& position, int32_t direction) {
  if (!IsSceneObject(scene)) return false;
  TKesObjRef who = character;
  if (who.IsEmpty()) who = services_.GetGameObject().GetLink(GameCurrentCharacter);
  QueueSceneChange(kind, scene, who, position, direction, 0);
  return true;
}

void TSceneControl::QueueSceneChange(uint8_t kind, const TKesObjRef& scene, const TKesObjRef& character,
                                     const TPoint& position, int32_t direction, uint8_t flag) {
  queue_.push_back(TSceneChangeRecord{kind, scene, character, position, direction, flag});
  // An effect without a phase 0 switches the scene inside this call, so callers may find the new
  // scene already in place on return.
  if (!transitionRunning_) StartSceneChange();
}

void TSceneControl::StopTransition() {
  if (!transitionRunning_) return;
  // SwitchScene can finish this change and begin the next queued one, leaving transitionRunning_
  // true. Comparing the count tells the two apart, so the next change is not cut short.
  const uint64_t serial = finishedChanges_;
  if (phase_ == 0) SwitchScene();
  // The switch may have finished this change already.
  if (transitionRunning_ && serial == finishedChanges_) FinishSceneChange();
}

// ---- the steps of a change -------------------------------------------------------------------------------

void TSceneControl::StartSceneChange() {
  // Inside a change's steps the loop below, further out, takes the next one.
  if (processing_ || transitionRunning_) return;
  // A change without an effect runs to its end inside BeginFirst, and the loop then takes the
  // next. With the flag set, FinishSceneChange leaves that to this loop, so a long queue does not
  // nest calls.
  processing_ = true;
  while (!transitionRunning_ && !queue_.empty()) BeginFirst();
  processing_ = false;
}

void TSceneControl::BeginFirst() {
  const TSceneChangeRecord record = queue_.front();
  TKesObjRef game = services_.GetGameObject();
  effect_ = game.GetInt(GameFadeEffect);
  const int32_t delay = game.GetInt(GameFadeDelay);
  transitionRunning_ = true;
  services_.SetCursorShown(false);
  TKesObjRef shown = scene_ ? scene_->GetScene() : TKesObjRef();
  // Copies the shown scene's music path into the target before the switch, while the shown scene
  // is still known; SwitchScene then plays whatever path the target holds. A nonzero flag leaves
  // the target its own music.
  if (record.flag == 0 && record.scene.GetBool(SceneContinueMusic)) {
    TKesObjRef target = record.scene;
    target.SetPath(SceneBackgroundMusic, shown.GetPath(SceneBackgroundMusic), kSetSilent);
  }
  // Taken on the way from a normal scene into a menu, before the switch replaces what is shown.
  if (!shown.GetBool(SceneIsMenu) && record.scene.GetBool(SceneIsMenu) && GraphicsManager) {
    GraphicsManager->CaptureScreenshot(false);
  }
  TSoundInterface* sound = services_.GetSoundInterface();
  if (effect_ != 0 && record.kind != 0) {
    if (sound && effect_ == 2) sound->FadeAllSounds(delay, 0);
    if (sound && HalvesDelay(effect_)) sound->FadeAllSounds(delay / 2, 0);
    SetPhase(0, delay);
    // This effect spends its whole delay in phase 0. The switch comes later, when DrawTransition
    // finds the time used up.
    if (effect_ == 2) return;
    if (HalvesDelay(effect_)) {
      duration_ = delay / 2;
      return;
    }
    // A two-scene effect the renderer cannot blend runs as a plain switch
    // for its duration: both scenes in render targets would show nothing.
    if (effect_ != 1 && BlendsTwoScenes(effect_)) twoSceneTransition_ = true;
    SwitchScene();
    return;
  }
  if (sound) sound->FadeAllSounds(kNoSceneFadeMs, 0);
  SwitchScene();
}

void TSceneControl::SetPhase(int32_t phase, int32_t duration) {
  phase_ = phase;
  // Makes the first DrawTransition of the phase restart the clock, so time spent on starting the
  // new scene does not shorten the effect.
  startPending_ = true;
  startTime_ = services_.GetTicks();
  duration_ = duration;
}

void TSceneControl::SwitchScene() {
  if (queue_.empty()) return;
  // A copy: the scene's start and end actions may queue further changes.
  const TSceneChangeRecord record = queue_.front();
  // Only the call that raised processing_ lowers it again; under BeginFirst the flag belongs to
  // the loop in StartSceneChange.
  const bool outer = !processing_;
  processing_ = true;
  TKesObjRef game = services_.GetGameObject();
  const int32_t delay = game.GetInt(GameFadeDelay);

  oldScene_ = std::move(scene_);
  oldSceneStarted_ = sceneStarted_;
  scene_ = std::make_unique<THScene>(record.scene);
  sceneStarted_ = false;
  scene_->Attach(record.scene);
  // Set before Start, so the new scene's start actions already find it as the current scene.
  game.SetLink(GameCurrentScene, record.scene, false);
  if (!record.character.IsEmpty()) {
    if (TGCharacter* character = services_.FindCharacter(record.character)) {
      scene_->PlaceCharacter(character, record.position, record.direction, record.scene);
    } else {
      KES_LOG(kLogWarning, "Scene control: the character of a scene change has no runtime character");
    }
  }
  // In a blend the old scene is still needed for drawing, so it ends in FinishSceneChange, after
  // the new one has started. Otherwise it ends here, before the new one starts.
  if (twoSceneTransition_) {
    scene_->RefreshCharactersOnScene();
  } else if (oldScene_) {
    EndOldScene();
  }
  scene_->Start();
  sceneStarted_ = true;

  if (TSoundInterface* sound = services_.GetSoundInterface()) {
    TKesObjRefList buses;
    record.scene.GetLinks(SceneAudioBusses, buses, false);
    sound->SetSceneBusObjects(buses);
    const TString music = record.scene.GetPath(SceneBackgroundMusic);
    if (!FileStem(music).empty()) {
      sound->PlaySound(music, TKesObjRef(), record.scene.GetInt(SceneMusicVolume),
                       record.scene.GetInt(SceneMusicBalance), true, kSoundKindMusic,
                       HalvesDelay(effect_) ? delay / 2 : delay, 0);
    } else {
      sound->StopMusic(effect_ != 2);
    }
  }

  const bool fadesIn = effect_ != 0 && effect_ != 2 && record.kind != 0;
  // Lowered before FinishSceneChange, which then counts as the outermost call and starts the next
  // queued change itself.
  if (outer) processing_ = false;
  if (fadesIn) {
    // The second phase runs for the full delay, or for the remaining half when phase 0 took the
    // first.
    SetPhase(1, HalvesDelay(effect_) ? delay / 2 : delay);
  } else {
    FinishSceneChange();
  }
}

void TSceneControl::EndOldScene() {
  // Menu flag and scroll are read first, because the old scene is gone at the end of this method.
  view_.oldSceneWasMenu = oldScene_->IsMenu();
  view_.savedScroll = TruncatedScroll(oldScene_.get());
  oldScene_->Detach();
  if (oldSceneStarted_) oldScene_->End();
  oldScene_.reset();
}

void TSceneControl::FinishSceneChange() {
  if (queue_.empty()) return;
  const bool outer = !processing_;
  processing_ = true;
  TKesObjRef game = services_.GetGameObject();
  // Only a blended scene arrives here without having ended; a plain switch has already gone
  // through EndOldScene.
  if (twoSceneTransition_ && oldScene_) {
    if (oldSceneStarted_) oldScene_->End();
    oldScene_->Detach();
  }
  if (oldScene_) {
    view_.oldSceneWasMenu = oldScene_->IsMenu();
    view_.savedScroll = TruncatedScroll(oldScene_.get());
    oldScene_->Detach();
    oldScene_.reset();
  }
  twoSceneTransition_ = false;
  drawingOldScene_ = false;
  services_.SetCursorShown(!game.GetBool(GameHideCursor));
  // Has to be false before StartSceneChange below, which returns at once while a transition runs.
  transitionRunning_ = false;
  phase_ = 0;
  services_.DropPendingMouseCode();
  services_.SetFollowState(game.GetLink(GameScrollCharacter));
  // Removed only now, so requests made during the change wait behind it and front() names the
  // running change in every step.
  queue_.erase(queue_.begin());
  ++finishedChanges_;
  if (outer) {
    processing_ = false;
    StartSceneChange();
  }
}

// ---- drawing -------------------------------------------------------------------------------------------

void TSceneControl::Draw() {
  // For a blend the old scene is drawn under BeginFrame index 1 and the new one under index 2, so
  // that DrawTransition can mix them. The closing BeginFrame(false, 0) leaves that mode before the
  // mix is drawn.
  const bool twoScenes = twoSceneTransition_ && oldScene_ && GraphicsManager;
  if (twoScenes) {
    GraphicsManager->BeginFrame(true, 1);
    drawingOldScene_ = true;
    RenderEntities(oldScene_->entity);
    drawingOldScene_ = false;
    GraphicsManager->BeginFrame(true, 2);
  }
  if (scene_) RenderEntities(scene_->entity);
  DrawSnoopAnimations();
  if (twoScenes) GraphicsManager->BeginFrame(false, 0);
}

// Draws the running effect at its current progress and takes the next step once the time is up.
// The result is true only if the renderer drew a mode other than the two cuts.
bool TSceneControl::DrawTransition() {
  if (!transitionRunning_) return false;
  const uint32_t now = services_.GetTicks();
  if (startPending_) {
    startTime_ = now;
    startPending_ = false;
  }
  // A duration of 0 or less is over at once; 0/0 would never reach 1.
  float progress = 1.0f;
  if (duration_ > 0) {
    // 250 ticks into a duration of 1000 gives 0.25; a late frame is held at 1.
    progress = std::min(1.0f, static_cast<float>(now - startTime_) / static_cast<float>(duration_));
  }
  // Stays 0 for effects with no picture of their own in this phase. Time still runs, so such a
  // change simply lasts its duration.
  int32_t mode = 0;
  if (phase_ == 0) {
    if (effect_ == 2 || effect_ == 3) mode = transitionmode::kFadeOut;
    if (effect_ == 7) mode = transitionmode::kCutOut;
  } else if (effect_ == 1 || effect_ == 3) {
    mode = transitionmode::kFadeIn;
  } else if (effect_ == 7) {
    mode = transitionmode::kCutIn;
  } else if (twoSceneTransition_) {
    mode = effect_;
  }
  lastMode_ = mode;
  lastProgress_ = progress;
  // Modes 8 and 9 draw nothing: the renderer leaves such frames to us.
  bool ended = false;
  if (GraphicsManager && mode != 0) {
    GraphicsManager->DrawTransition(mode, progress);
    ended = mode != transitionmode::kCutOut && mode != transitionmode::kCutIn;
  }
  // Comes after the drawing, so the last picture is shown at full progress. These calls may
  // already set phase_ and effect_ for the next change, so nothing below may rely on them.
  if (progress >= 1.0f) {
    if (phase_ == 0) {
      SwitchScene();
    } else {
      FinishSceneChange();
    }
  }
  return ended;
}
