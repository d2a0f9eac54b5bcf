/*
 * Runs the game's frame and owns its characters, interfaces and handler lists. Update first
 * carries out a pending game switch and measures the elapsed time, then delivers queued engine
 * events, moves scene, animations and characters, runs actions, and ends with script handlers,
 * entities and listeners. Other threads reach it through the mutex-guarded event queue, which the
 * frame empties. Script handlers are stored by name and called from copies of their lists, because
 * a handler may change the list it is called from. The destructor takes things down in a fixed
 * order, users before what they use.
 */
#include "app/game/game_control.h"

#include <algorithm>
#include <utility>

#include "app/screen/cursor_control.h"
#include "app/shell/player_clock.h"
#include "foundation/platform/store_hooks.h"
#include "audio/sound/sound_interface.h"
#include "effects/models/model_manager.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "devtools/console/debug_overlays.h"
#include "foundation/link/editor_link.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/log.h"
#include "foundation/platform/thread.h"
#include "lua/host/hook_calls.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "pictures/picture_io.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "effects/skeletons/bones_system.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/action_areas.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

TGameControl* g_gameControl = nullptr;

// The engine-event queue: any thread appends, the main thread drains.
TMutex& EngineEventMutex() {
  // Created on first use, so events can be queued without regard to the order in which globals are
  // set up.
  static TMutex mutex;
  return mutex;
}
std::vector<std::pair<std::string, std::string>>& EngineEventQueue() {
  static std::vector<std::pair<std::string, std::string>> queue;
  return queue;
}

// A frame that took this long or longer advances the game by kLongFrameStep.
constexpr uint32_t kLongFrame = 300;
constexpr int32_t kLongFrameStep = 50;

}  // namespace

TGameControl* GetGameControl() { return g_gameControl; }

TGameControl::TGameControl(std::unique_ptr<TSoundInterface> sound) : TMasterControl(std::move(sound)) {
  ownedGame_ = std::make_unique<TKestraluneGame>();
  // A plain pointer to the object that ownedGame_ owns.
  game_ = ownedGame_.get();
  g_gameControl = this;
  SetDevToolsServices(this);
  shuttingDown_ = false;
  rendererGeneration_ = 0;
  // The entity world frees what components own (interaction areas, bodies,
  // texts) only through these callbacks.
  SetupEntityWorld();
  // Captures nothing, so it does not depend on this object. The event data is path and reason
  // joined by a semicolon; a null file leaves the path empty, as in ";reason".
  ComposedFileMissingHook = [](TComposedFile* file, const char* reason) {
    std::string data = file ? file->GetPath().ToStdString() : std::string();
    data += ';';
    data += reason ? reason : "";
    QueueEngineEvent("ComposedFileMissing", data);
  };
}

TGameControl::~TGameControl() {
  // Clears the services only if they are still this object's, so a successor that has registered
  // itself is left alone.
  if (GetDevToolsServices() == this) SetDevToolsServices(nullptr);
  // Removed early, so that missing files met during the teardown queue no more events.
  ComposedFileMissingHook = nullptr;
  loadingControl_.reset();
  shuttingDown_ = true;
  // An item held at the cursor tells the interaction that it goes: while
  // this object is whole, not from the master control's end after it.
  if (TCursorControl* cursor = GetCursorControl()) cursor->SetHeldItem(TKesObjRef());
  DeleteAllAnimations();
  // No animation holds a model instance any more.
  TModelManager::Destroy();
  // Cached skeleton players hold device buffers: they go before the device.
  GetSpineCache().Clear();
  DeleteAllActions();
  ClearAllTexts();
  DeleteCharacters();
  keyBindings_.clear();
  ReleaseContainers();
  hoveredInterfaces_.clear();
  activeInterfaces_.clear();
  allInterfaces_.clear();
  DestroyActionAreas();
  mainLoopHandlers_.clear();
  actionAreaHandlers_.clear();
  sceneControlObject_.ReleaseScenes();
  if (g_gameControl == this) g_gameControl = nullptr;
  // The database itself goes last, after the master control's services.
}

// Pointers and list are emptied before the first delete, so a lookup made from a character's
// destructor finds none rather than a freed one. The index still holds old positions at that time;
// the range check in FindCharacterOrNull turns them into null.
void TGameControl::DeleteCharacters() {
  currentCharacter_ = nullptr;
  scrollCharacter_ = nullptr;
  std::vector<TGCharacter*> characters;
  characters.swap(characters_);
  for (TGCharacter* character : characters) delete character;
  characterIndex_.RemoveAll();
}

// ---- accessors ----------------------------------------------------------------

TKesObjRef TGameControl::GetGameObject() const { return game_ ? game_->GetGameObject() : TKesObjRef(); }

TGCharacter* TGameControl::FindCharacterOrNull(const TKesObjRef& character) const {
  // The index is keyed by object id alone; ids repeat across tables.
  if (character.IsEmpty() || character.GetId().GetTableIndex() != table::Characters) return nullptr;
  auto it = characterIndex_.FindNode(character.GetId().GetObjectId());
  if (it == characterIndex_.end()) return nullptr;
  const int32_t index = it.value();
  if (index < 0 || index >= static_cast<int32_t>(characters_.size())) return nullptr;
  return characters_[static_cast<size_t>(index)];
}

// An empty reference means the current character, which may itself be null; use
// FindCharacterOrNull where empty has to mean none.
TGCharacter* TGameControl::GetCharacter(const TKesObjRef& character) const {
  if (character.IsEmpty()) return currentCharacter_;
  return FindCharacterOrNull(character);
}

TGCharacter* TGameControl::FindCharacter(const TKesObjRef* character) const {
  return character ? GetCharacter(*character) : currentCharacter_;
}

// The pointers are borrowed: allInterfaces_ keeps ownership, so do not delete them or hold them
// past a change of the interfaces.
std::vector<TGInterface*> TGameControl::GetAllInterfaces() const {
  std::vector<TGInterface*> out;
  out.reserve(allInterfaces_.size());
  for (const auto& interface : allInterfaces_) out.push_back(interface.get());
  return out;
}

TGInterface* TGameControl::FindActiveInterface(const TKesObjRef& object) const {
  for (TGInterface* interface : activeInterfaces_) {
    if (GetInterfaceObject(interface).Equals(object)) return interface;
  }
  return nullptr;
}

// Looks at active interfaces only and stops at the first match, while FindButtonEntities collects
// matches from inactive ones too.
TEntity TGameControl::FindButtonEntity(const TKesObjRef& object) const {
  for (TGInterface* interface : activeInterfaces_) {
    if (!interface) continue;
    const TEntity entity = interface->FindEntity(object);
    if (entity != kNoEntity) return entity;
  }
  return kNoEntity;
}

void TGameControl::FindButtonEntities(const TKesObjRef& object, std::vector<TEntity>& out) const {
  out.clear();
  for (const auto& interface : allInterfaces_) {
    if (!interface) continue;
    const TEntity entity = interface->FindEntity(object);
    if (entity != kNoEntity) out.push_back(entity);
  }
}

// The scene is asked first, then the characters, then the active interfaces; the first hit wins. A
// character the scene does not find is thus still reached through its own entity.
TEntity TGameControl::GetEntityOfObject(const TKesObjRef& object) {
  if (object.IsEmpty()) return kNoEntity;
  TEntity entity = kNoEntity;
  if (TGScene* scene = GetScene()) entity = scene->FindEntity(object);
  if (entity == kNoEntity && object.GetId().GetTableIndex() == table::Characters) {
    if (TGCharacter* character = FindCharacterOrNull(object)) entity = character->entity;
  }
  if (entity == kNoEntity) entity = FindButtonEntity(object);
  return entity;
}


// ---- Update ---------------------------------------------------------------------

void TGameControl::Update() {
  RunPendingGameSwitch();
  const int32_t elapsed = UpdateElapsed();
  // Leaves only after the time was taken: the skipped frames move the tick reference on, so the
  // game does not jump ahead when updates resume.
  if (skipUpdate_) return;
  DrainEngineEvents();
  if (!IsEngineUpdatePaused()) UpdateSceneScroll(elapsed);
  UpdateAnimationsAndCharacters(elapsed);
  if (!IsEngineUpdatePaused()) UpdateTexts(elapsed);
  // Noted before the actions run, since they may show the cursor again; the comparison after them
  // detects that change.
  const bool cursorWasShown = IsCursorShownNow();
  RunRunningActions(elapsed);
  RemoveFinishedRunningActions();
  RefreshHoverWhenCursorReturns(cursorWasShown);
  if (!IsEngineUpdatePaused()) {
    UpdateEdgeScroll(elapsed);
    UpdateSnoopFades(elapsed);
  }
  UpdateSound();
  UploadDecodedPictures();
  FollowRendererGeneration();
  if (!IsEngineUpdatePaused()) UpdateTweens(elapsed);
  RunMainLoopHandlers();
  UpdateStoreClients();
  UpdateShakeAndEntities(elapsed);
  UpdateScriptListeners(elapsed);
}

int32_t TGameControl::UpdateElapsed() {
  const uint32_t now = GetPlayerTicks();
  // The first frame measures from itself and so advances the game by 0.
  if (!hasTickReference_) {
    hasTickReference_ = true;
    lastUpdateTicks_ = now;
  }
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32. After a last tick of 1000, a frame at 1016 advances by 16 and one at 1450, being 450 long,
  // by 50.
  uint32_t elapsed = now - lastUpdateTicks_;
  lastUpdateTicks_ = now;
  if (elapsed >= kLongFrame) return kLongFrameStep;
  return static_cast<int32_t>(elapsed);
}

void TGameControl::QueueEngineEvent(const std::string& name, const std::string& data) {
  TMutexLocker lock(EngineEventMutex());
  EngineEventQueue().emplace_back(name, data);
}

void TGameControl::DrainEngineEvents() {
  // A handler may queue an event itself: it runs in the next frame, and
  // no handler runs while the mutex is held.
  std::vector<std::pair<std::string, std::string>> events;
  {
    TMutexLocker lock(EngineEventMutex());
    // Swapping takes the whole queue in one step, so other threads wait just briefly.
    events.swap(EngineEventQueue());
  }
  for (const auto& [name, data] : events) EngineEventHandler(name, data);
}

// Calls the handlers in the order of their list. One removed by an earlier handler is still called
// for this event, as the copy was made before.
void TGameControl::EngineEventHandler(const std::string& name, const std::string& data) {
  // A handler may register or remove handlers: walk a copy.
  const std::vector<std::string> handlers = engineEventHandlers_;
  for (const std::string& handler : handlers) {
    SetCurrentScriptContext("EngineEventHandler");
    TScriptValue a, b;
    a.SetString(TString::ConstructFromUtf8(name));
    b.SetString(TString::ConstructFromUtf8(data));
    CallHookFunction(handler.c_str(), {&a, &b}, {});
  }
}

void TGameControl::UpdateAnimationsAndCharacters(int32_t elapsed) {
  TEditorLink::BeginSample(4, "Animations", -1);
  if (!IsEngineUpdatePaused()) {
    UpdateAnimations(elapsed);
    TGScene* scene = GetScene();
    // With no scene object the database answers instead, from the current scene's own menu field.
    // Characters stand still in a menu while animations go on.
    const bool menu = scene ? scene->IsMenu() : GetGameObject().GetLink(GameCurrentScene).GetBool(SceneIsMenu);
    if (!menu) {
      // A character's update may not add or remove characters; the vector
      // is walked by index all the same.
      for (size_t i = 0; i < characters_.size(); ++i) characters_[i]->Update(elapsed);
    }
  }
  // Outside the pause check, so the cursor keeps being updated while the engine is paused.
  UpdateCursorState();
  TEditorLink::EndSample(4, -1);
}

void TGameControl::RunRunningActions(int32_t elapsed) { RunActions(elapsed, false); }

void TGameControl::RemoveFinishedRunningActions() {
  TEditorLink::BeginSample(4, "DeleteActions", -1);
  RemoveFinishedActions();
  TEditorLink::EndSample(4, -1);
}

void TGameControl::RefreshHoverWhenCursorReturns(bool cursorWasShown) {
  // Acts only on the change from hidden to shown. The last mouse position is then sent again,
  // because hover would otherwise wait for the next real movement.
  if (cursorWasShown || !IsCursorShownNow()) return;
  MouseMove(lastMousePosition_);
  UpdateCursorState();
}

void TGameControl::UpdateSound() {
  TEditorLink::BeginSample(4, "Sound", -1);
  if (soundInterface_) soundInterface_->Update();
  TEditorLink::EndSample(4, -1);
}

void TGameControl::UploadDecodedPictures() {
  // The time budget spreads a large batch of decoded pictures over several frames.
  TPictureIO::UploadPreloadedPictures(TPictureIO::kFrameUploadBudgetMs);
}

void TGameControl::RunMainLoopHandlers() {
  if (mainLoopHandlers_.empty() || AreMainLoopsPaused()) return;
  // A handler added during the loop first runs in the next frame.
  const std::vector<std::string> handlers = mainLoopHandlers_;
  for (const std::string& handler : handlers) {
    SetCurrentScriptContext("MainLoop");
    CallHookFunction(handler.c_str(), {}, {});
  }
}

void TGameControl::UpdateStoreClients() {
  const TStoreClientHooks& store = GetStoreClientHooks();
  // Each hook may be unset, so the pointers are tested before the calls; the callbacks run only
  // when the client reports itself available.
  if (store.steamAvailable && store.steamAvailable() && store.runSteamCallbacks) store.runSteamCallbacks();
  if (store.galaxyAvailable && store.galaxyAvailable() && store.processGalaxyData) store.processGalaxyData();
}

void TGameControl::UpdateShakeAndEntities(int32_t elapsed) {
  UpdateShake(elapsed);
  RunEntitySystems(elapsed, shakeOffset_);
}

void TGameControl::UpdateScriptListeners(int32_t elapsed) {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  // Without a host for compiled scripts there is no one to call the listeners.
  if (host == nullptr) return;
  host->RunFrame(elapsed);
  // The host reports a failing behaviour itself; the others still run.
  const std::vector<TavroWord> listeners = scriptListeners_;
  for (TavroWord behaviour : listeners)
    host->CallBehaviourHook(behaviour, 3, static_cast<TavroWord>(static_cast<uint32_t>(elapsed)));
}

// ---- the master control's pure operations ---------------------------------------------

// The console measures the frame time whether it is open or not.
void TGameControl::UpdateDebugTools() {
  debugConsole_.Draw();
  developerTool_.Update();
}
void TGameControl::DrawDebugOverlay() { DrawDebugOverlays(); }


// ---- handler lists ------------------------------------------------------------------

void TGameControl::AddMainLoopHandler(const std::string& name) {
  if (std::find(mainLoopHandlers_.begin(), mainLoopHandlers_.end(), name) == mainLoopHandlers_.end())
    mainLoopHandlers_.push_back(name);
}

// Returns false for an unknown name and leaves the list as it was.
bool TGameControl::RemoveMainLoopHandler(const std::string& name) {
  auto it = std::find(mainLoopHandlers_.begin(), mainLoopHandlers_.end(), name);
  if (it == mainLoopHandlers_.end()) return false;
  mainLoopHandlers_.erase(it);
  return true;
}

void TGameControl::AddActionAreaHandler(const std::string& name) {
  if (std::find(actionAreaHandlers_.begin(), actionAreaHandlers_.end(), name) == actionAreaHandlers_.end())
    actionAreaHandlers_.push_back(name);
}

// ---- THGameControl ------------------------------------------------------------------

THGameControl::THGameControl(std::unique_ptr<TSoundInterface> sound) : TGameControl(std::move(sound)) {}

THGameControl::~THGameControl() {
  // The game object holds this listener by address, so it has to be taken off before the object is
  // gone.
  if (!attached_.IsNull()) attached_.RemoveListener(this);
}

// Lets go of the earlier game object first, so a repeated call leaves one registration, on the
// present game object. If there is none, the control stays detached.
void THGameControl::Attach() {
  if (!attached_.IsNull()) attached_.RemoveListener(this);
  attached_ = GetGameObject();
  if (!attached_.IsNull()) attached_.AddListener(this);
}

