/*
 * Runs a scene as one entity in the entity world, with the background, scroll, brightness and
 * transform as its components and the scene's objects and characters as its children. Start sets
 * up the view first and then builds the objects, and End releases pictures and starts the closing
 * actions. Between them the per-frame calls move the light map and snoop fades along, while the
 * hit test and light lookup answer queries against the current state. THScene listens to the
 * scene's data object and carries field changes into the running scene. In menus the scene also
 * keeps a scrolling window of savegame slots.
 */
#include "scene/scenes/scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "foundation/log.h"
#include "lua/host/activity_label.h"
// The list view of hook_calls.h is built from braced lists that outlive the
// call; GCC cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
#include "lua/host/hook_calls.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include "render/graphics_manager.h"
#include "scene/entities/entity_hooks.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/scenes/scene_object.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

constexpr int32_t kMusicFadeMilliseconds = 3000;

uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

TSceneTickSource tickSource = SteadyMilliseconds;
// The cross-fade's previous tick, shared by all scenes.
std::optional<uint64_t> lastFadeTick;

// Packs an id into one map key: the low 24 bits hold the object id and the top 8 the table index,
// so table 2, object 5 becomes 0x02000005. Keys stay distinct only while both numbers fit their
// bits.
uint32_t IdentityKey(const TObjectId& id) {
  return (static_cast<uint32_t>(id.GetObjectId()) & 0xFFFFFFu) | (static_cast<uint32_t>(id.GetTableIndex()) << 24);
}

// The third coordinate is 1 so that the matrix's translation takes effect. Results are cut toward
// zero, not rounded.
TPoint Transform(const TMatrix3& m, const TPoint& p) {
  const TVector3 v = TMatrix3::Transform(m, TVector3(static_cast<float>(p.x), static_cast<float>(p.y), 1.0f));
  return TPoint(TruncateToInt(v.x), TruncateToInt(v.y));
}

// A sample coordinate: (int)(v * scale), held inside the picture. Clamped
// before the conversion, so points far out cannot overflow it.
int32_t SampleCoordinate(int32_t v, float scale, int32_t size) {
  const double scaled = static_cast<double>(v) * static_cast<double>(scale);
  // Written as a negated comparison so that NaN also ends here and never reaches the integer
  // conversion below.
  if (!(scaled >= 0)) return 0;
  // With v 100, scale 0.5 and size 40 the product 50 is past the last index, so 39 is returned. A
  // size of 0 gives 0.
  if (scaled >= size - 1) return std::max(0, size - 1);
  return static_cast<int32_t>(scaled);
}

// Turns a scene point into a map pixel and returns its colour with the top byte cleared.
// GetLightColor relies on that when it blends all four bytes.
uint32_t SampleLightMap(const TPictureIO& map, float scaleX, float scaleY, const TPoint& point, float brightness) {
  const TPoint at(SampleCoordinate(point.x, scaleX, map.GetPixelWidth()),
                  SampleCoordinate(point.y, scaleY, map.GetPixelHeight()));
  return map.GetColorAt(at, brightness) & 0x00FFFFFFu;
}

bool HoldsPicture(const TPictureIO* picture) {
  return picture && picture->GetPixels() && picture->GetPixelWidth() > 0 && picture->GetPixelHeight() > 0;
}

// The low bound wins if the bounds are crossed. Taking 64-bit values lets callers pass sums such
// as x + width without overflow.
int32_t ClampInt(int64_t v, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::max(low, std::min(v, high)));
}

}  // namespace

// Handed out by reference so that other code can set the name. While it is empty, GetLightColor
// skips the script call.
std::string& LightmapCallbackName() {
  static std::string name;
  return name;
}

void SetSceneTickSource(TSceneTickSource source) {
  tickSource = source ? source : SteadyMilliseconds;
  // Ticks of two different sources cannot be compared, so the next fade step starts afresh with a
  // length of 0.
  lastFadeTick.reset();
}

TGScene::TGScene(const TKesObjRef& scene) : scene_(scene) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  world.Emplace<ERenderable>(entity);
  // The component points at a member of this scene, so it must not outlive it; the destructor
  // destroys the entity for that reason.
  world.Emplace<RSprite>(entity, RSprite{&background_});
  world.Emplace<RTransform>(entity);
  world.Emplace<RSceneScroll>(entity);
  world.Emplace<RColor>(entity, RColor{1, 1, 1, 1});
  world.Emplace<RBrightness>(entity, RBrightness{1.0f});
  world.Emplace<EActive>(entity);
  // The scene is stored under both pointer types, so systems can look it up as a TGScene or as a
  // TSceneDrawing.
  world.Emplace<TGScene*>(entity, this);
  world.Emplace<TSceneDrawing*>(entity, this);
  world.SetEntityComponent(entity, ComponentTypeId<TGScene*>(), this);
}

TGScene::~TGScene() {
  // Objects and slots are destroyed while the scene's own entity still exists; the entity goes
  // last.
  runtimeObjects_.clear();
  objectEntities_.clear();
  savegameSlots_.clear();
  GetEntityWorld().DestroyEntity(entity);
}

bool TGScene::IsMenu() const { return scene_.GetBool(SceneIsMenu); }

float* TGScene::GetBrightness() {
  RBrightness* brightness = GetEntityWorld().TryGet<RBrightness>(entity);
  return brightness ? &brightness->brightness : nullptr;
}

RSceneScroll* TGScene::GetSceneScroll() { return GetEntityWorld().TryGet<RSceneScroll>(entity); }

// ---- start and end -------------------------------------------------------------------

void TGScene::Start() {
  // The view comes first because it loads the background and light map and settles the scroll area
  // before any object is made. The start actions at the end therefore find a complete scene.
  InitView();
  BuildObjects();
  GetSceneGameServices().ReattachObjectTexts();
  TKesObjRef container = scene_.GetLink(SceneParticleSystem);
  const TString settings = container.GetStr(ParticleContainerSettings);
  // Without a container or settings, particles already on the entity are left alone. Settings that
  // yield no system still remove the old one.
  if (container && !settings.empty()) {
    RemoveParticles();
    // The settings run in the game's Lua state as particleSystem:new(...).
    if (std::unique_ptr<ParticleSystem> system = ReadParticleDescription(Utf8FromWide(settings)))
      GetEntityWorld().Emplace<RParticles>(entity, RParticles{system.release()});
  }
  snoopState_ = kSnoopHidden;
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  runtime.UpdateAnimations(0);
  TKesObjRefList actions;
  scene_.GetLinks(SceneActions, actions, false);
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].GetInt(ActionExecutionType) == kActionAtSceneStart) runtime.StartAction(actions[i]);
  }
}

// Textures and light map pixels are released before the closing actions are started, so those
// actions run without them. The particles are removed last.
void TGScene::End() {
  background_.ReleaseTexture();
  if (lightMap_) lightMap_->Unload();
  if (previousLightMap_) previousLightMap_->Unload();
  TKesObjRefList actions;
  scene_.GetLinks(SceneActions, actions, false);
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].GetInt(ActionExecutionType) == kActionAtSceneEnd) GetSceneRuntimeServices().StartAction(actions[i]);
  }
  RemoveParticles();
}

void TGScene::RemoveParticles() { GetEntityWorld().Remove<RParticles>(entity); }

// ---- the view ------------------------------------------------------------------------------

void TGScene::InitView() {
  TSceneGameServices& game = GetSceneGameServices();
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  TSceneViewState* view = game.GetSceneViewState();
  TEntityWorld& world = GetEntityWorld();
  // Recorded only when the previous scene was no menu, so going from one menu to the next does not
  // overwrite the remembered scroll.
  if (view && !view->oldSceneWasMenu) view->menuReturnScroll = view->savedScroll;

  // The background must be in place before LoadLightMap and the scroll setup below, as both read
  // its width and height.
  background_.Assign(scene_.GetSprite(SceneSprite));
  background_.WaitForTexture(0);
  LoadLightMap();
  world.GetOrEmplace<RBrightness>(entity)->brightness = static_cast<float>(scene_.GetInt(SceneBrightness)) / 100.0f;

  RSceneScroll* scroll = world.GetOrEmplace<RSceneScroll>(entity);
  const TPoint resolution = game.GetResolution();
  scroll->screenWidth = resolution.x;
  scroll->screenHeight = resolution.y;
  scroll->area = scene_.GetRect(SceneScrollableArea);
  scroll->pictureWidth = background_.GetWidth();
  scroll->pictureHeight = background_.GetHeight();
  // Each axis is filled in separately: an area with x 0 and width 0 takes the picture's full
  // width, while a height that was given is kept.
  if (scroll->area.x == 0 && scroll->area.width == 0) scroll->area.width = scroll->pictureWidth;
  if (scroll->area.y == 0 && scroll->area.height == 0) scroll->area.height = scroll->pictureHeight;
  scroll->scrollOnEdges = scene_.GetBool(SceneScrollOnEdges) ? 1 : 0;

  const bool wasMenu = view && view->oldSceneWasMenu;
  if (IsMenu()) {
    // Suspending happens only on the way from a normal scene into a menu. A second menu must not
    // suspend again, since the game is resumed just once on leaving.
    if (!wasMenu) {
      runtime.SuspendActionsForMenu();
      runtime.SuspendAnimationsForMenu();
      runtime.SuspendTexts();
      TKesObjRef gameObject = game.GetGame();
      TKesObjRef dialog = game.GetDialogObject();
      // The dialog is remembered in the game object before EndDialog is called, so that the branch
      // for leaving the menu can start it again.
      gameObject.SetLink(GameHiddenDialog, dialog, true);
      if (!dialog.IsEmpty()) game.EndDialog();
      if (view) view->restoreScroll = view->menuReturnScroll;
    }
  } else {
    if (wasMenu) {
      runtime.ContinueActionsAfterMenu();
      runtime.ResumeAnimationsAfterMenu();
      runtime.ResumeTexts();
      if (GraphicsManager) GraphicsManager->ReleaseScreenshot(false);
      TKesObjRef gameObject = game.GetGame();
      TKesObjRef hidden = gameObject.GetLink(GameHiddenDialog);
      if (!hidden.IsEmpty()) {
        game.StartDialog(hidden);
        // Cleared after the restart, so the next return from a menu does not bring back the same
        // dialog.
        gameObject.ClearLink(GameHiddenDialog, true);
      }
    }
    // Menus are not recorded here, so the view state keeps naming the last normal scene while a
    // menu is open.
    if (view) view->scene = scene_;
  }

  // A handler run above may have taken the scroll component away.
  scroll = world.TryGet<RSceneScroll>(entity);
  if (view && scroll) {
    // The pair (-1, -1) means that no scroll is waiting to be restored. Otherwise the stored value
    // is held inside the area and used up: with x 0 and width 1920, a stored 2500 becomes 1920.
    if (view->restoreScroll.x == -1 && view->restoreScroll.y == -1) {
      game.ScrollToCharacter();
    } else {
      const TRect& area = scroll->area;
      scroll->scrollX = static_cast<float>(
          ClampInt(view->restoreScroll.x, area.x, static_cast<int64_t>(area.x) + area.width));
      scroll->scrollY = static_cast<float>(
          ClampInt(view->restoreScroll.y, area.y, static_cast<int64_t>(area.y) + area.height));
      view->restoreScroll = TPoint(-1, -1);
    }
  }
  runtime.ResumeTalkingInScene(scene_);
  game.UpdateInterfaces();
  if (IsMenu()) {
    game.SelectCursor(false, scene_.GetLink(SceneCursor));
  } else {
    TKesObjRef command = game.GetGame().GetLink(GameActiveCommand);
    // A command without its own cursor leaves the current cursor unchanged.
    if (!command.IsNull() && !command.GetLink(ButtonCursor).IsNull()) game.SelectCursor(false, command);
  }
}

// Replaces the light map with the one the scene names. With a fade time set and a picture loaded,
// the current map and its scales are kept as the starting point of the cross-fade; otherwise the
// old pixels are released and any fade is cancelled. When no map results, lightMap_ is null and
// GetLightColor falls back to plain brightness.
void TGScene::LoadLightMap() {
  if (!lightMap_) lightMap_ = std::make_unique<TPictureIO>();
  if (lightMapFadeTime_ > 0 && HoldsPicture(lightMap_.get())) {
    previousLightMap_ = std::move(lightMap_);
    previousLightMapScaleX_ = lightMapScaleX_;
    previousLightMapScaleY_ = lightMapScaleY_;
    lightMap_ = std::make_unique<TPictureIO>();
    // The previous map keeps its pixels in the block it was loaded into.
    if (GraphicsManager) GraphicsManager->SwapLightMapBlocks();
  } else {
    lightMap_->Unload();
    lightMap_->ReleasePixels();
    lightMapFadeTime_ = 0;
    lightMapFadeElapsed_ = 0;
  }
  const TString path = scene_.GetPath(SceneLightMap);
  if (path.empty()) {
    lightMap_.reset();
    return;
  }
  lightMap_->SetPath(TCompactString(path));
  lightMap_->ReadSize();
  // Four bytes per pixel, computed in 64 bits so that large sizes cannot overflow: 1920 by 1080
  // needs 8294400. A size outside the limits gets no shared block.
  const int64_t bytes = int64_t(lightMap_->GetWidth()) * lightMap_->GetHeight() * 4;
  if (GraphicsManager && bytes > 0 && bytes <= TPictureMEM::kMaxBufferBytes) {
    lightMap_->SetMemoryBlock(GraphicsManager->GetLightMapBlock(static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX))));
  }
  if (lightMap_->Load(path, 2) && HoldsPicture(lightMap_.get())) {
    // A scene without a background samples the map in its own pixels.
    const int32_t width = background_.GetWidth(), height = background_.GetHeight();
    // The scale leads from scene to map pixels. A map 480 wide under a background 1920 wide gives
    // 0.25, so scene x 1000 samples column 250.
    lightMapScaleX_ = width > 0 ? static_cast<float>(lightMap_->GetPixelWidth()) / static_cast<float>(width) : 1.0f;
    lightMapScaleY_ = height > 0 ? static_cast<float>(lightMap_->GetPixelHeight()) / static_cast<float>(height) : 1.0f;
    return;
  }
  // After a failed load the previous map goes too, as there is nothing left to fade towards.
  lightMap_.reset();
  previousLightMap_.reset();
}

// Has to be called before the scene's light map changes, because LoadLightMap looks at the fade
// time to decide whether the old map is kept.
void TGScene::SetLightMapFadeTime(int32_t milliseconds) {
  lightMapFadeTime_ = milliseconds;
  lightMapFadeElapsed_ = 0;
}

// Gives the light at a scene point, with red in the lowest byte. The colour comes from the light
// map, mixed with the previous map during a fade, or is a grey made from the brightness when there
// is no map. A script callback, if one is named, may then replace it.
int32_t TGScene::GetLightColor(TKestraluneObject* object, const TPoint& point) {
  const RBrightness* component = GetEntityWorld().TryGet<RBrightness>(entity);
  const float b = component ? component->brightness : 1.0f;
  uint32_t colour;
  if (!HoldsPicture(lightMap_.get())) {
    // Brightness 0.5 gives 127.5, cut to 127, and so the colour 0xFF7F7F7F. Only this path sets
    // the top byte.
    const uint32_t grey = static_cast<uint32_t>(static_cast<int32_t>(b * 255.0f)) & 0xFFu;
    colour = grey | grey << 8 | grey << 16 | 0xFF000000u;
  } else {
    colour = SampleLightMap(*lightMap_, lightMapScaleX_, lightMapScaleY_, point, b);
    if (lightMapFadeTime_ != 0 && HoldsPicture(previousLightMap_.get())) {
      const uint32_t before =
          SampleLightMap(*previousLightMap_, previousLightMapScaleX_, previousLightMapScaleY_, point, b);
      // The share of the new map. At 250 of 1000 milliseconds t is 0.25, so a channel going from
      // 200 to 100 reads 175.
      const float t = static_cast<float>(lightMapFadeElapsed_) / static_cast<float>(lightMapFadeTime_);
      uint32_t mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((before >> shift) & 0xFFu);
        const float to = static_cast<float>((colour >> shift) & 0xFFu);
        const float v = std::clamp(from * (1.0f - t) + to * t, 0.0f, 255.0f);
        mixed |= static_cast<uint32_t>(v) << shift;
      }
      colour = mixed;
    }
  }
  const std::string& callback = LightmapCallbackName();
  if (!callback.empty()) {
    // The colour's bytes are red, green, blue from the low end; the script
    // takes and gives them in that order.
    TScriptValue self, red, green, blue, outRed, outGreen, outBlue;
    self.SetObject(object);
    red.SetFloat(static_cast<double>(colour & 0xFFu) / 255.0);
    green.SetFloat(static_cast<double>((colour >> 8) & 0xFFu) / 255.0);
    blue.SetFloat(static_cast<double>((colour >> 16) & 0xFFu) / 255.0);
    outRed.SetKind(kArgFloat);
    outGreen.SetKind(kArgFloat);
    outBlue.SetKind(kArgFloat);
    // If the call reports failure, the colour computed above stands. If it succeeds, the result is
    // built from the three returned channels alone and its top byte is 0.
    if (CallHookFunction(callback.c_str(), {&self, &red, &green, &blue}, {&outRed, &outGreen, &outBlue})) {
      auto byte = [](double v) {
        const double scaled = v * 255.0;
        // Script results may lie outside 0 to 1: 2.0 becomes 255, while negative values and NaN
        // become 0.
        return scaled >= 0 && scaled < 256.0 ? static_cast<uint32_t>(scaled) : (scaled >= 256.0 ? 255u : 0u);
      };
      colour = byte(outRed.GetDouble()) | byte(outGreen.GetDouble()) << 8 | byte(outBlue.GetDouble()) << 16;
    }
  }
  return static_cast<int32_t>(colour);
}

// ---- objects ---------------------------------------------------------------------------------

TObject* TGScene::MakeObject(const TKesObjRef& object, float& previousDepth) {
  TEntityWorld& world = GetEntityWorld();
  runtimeObjects_.push_back(std::make_unique<TObject>(object));
  TObject* made = runtimeObjects_.back().get();
  // Registered under the object's identity so that FindEntity can answer without searching the
  // list.
  objectEntities_[IdentityKey(object.GetId())] = made->entity;
  if (EParent* parent = world.TryGet<EParent>(made->entity)) {
    // Depths must rise strictly from one object to the next. An object with depth -1, or one not
    // above its predecessor, gets the next larger float: after 0.5, an own depth of 0.3 becomes
    // just above 0.5, while 0.8 is kept.
    if (parent->Depth == -1.0f || previousDepth >= parent->Depth) parent->Depth = std::nextafter(previousDepth, 10000.0f);
    previousDepth = parent->Depth;
  }
  return made;
}

void TGScene::BuildObjects() {
  TKesObjRefList objects;
  scene_.GetLinks(SceneObjects, objects, false);
  // The links were read first, so the new list is already in hand when the old objects are
  // released.
  ClearObjects();
  TEntityWorld& world = GetEntityWorld();
  world.SetCurrentParent(entity);
  float depth = -1.0f;
  std::vector<TEntity> made;
  // Walked from last to first while the depth rises, so the first listed object ends up front-most
  // and is the first to be hit in GetEntityAt.
  for (size_t i = objects.size(); i-- > 0;) made.push_back(MakeObject(objects[i], depth)->entity);
  world.SetCurrentParent(kNoEntity);
  // Runs only once all objects exist. The list holds entities rather than TObject pointers, so it
  // does not depend on runtimeObjects_ staying unchanged.
  for (TEntity e : made) GetSceneRuntimeServices().AttachRunningAnimations(e);

  selectedSavegame_ = -1;
  savegameScroll_ = 0;
  if (IsMenu()) {
    TRectList areas;
    scene_.GetRects(SceneSavegameAreas, areas);
    savegameAreas_.assign(areas.begin(), areas.end());
    if (!savegameAreas_.empty()) {
      // The first area sets the thumbnail size for every slot, whatever the size of the others.
      thumbnailWidth_ = savegameAreas_.front().width;
      thumbnailHeight_ = savegameAreas_.front().height;
      BuildSavegameList();
    }
  }
  RefreshCharactersOnScene();
  GetSceneGameServices().ResetInteraction();
}

void TGScene::ClearObjects() {
  while (!runtimeObjects_.empty()) ReleaseObject(runtimeObjects_.size() - 1);
  objectEntities_.clear();
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  TEntityWorld& world = GetEntityWorld();
  // The characters are only unhooked from this scene's entity. The list itself stays filled,
  // because RefreshCharactersOnScene compares against it to find who has left.
  for (TGCharacter* character : charactersOnScene_) {
    if (EParent* parent = world.TryGet<EParent>(runtime.GetCharacterEntity(character))) parent->Parent = -1;
  }
  ClearSavegames();
}

void TGScene::ReleaseObject(size_t index) {
  // The object is taken out of the list and the map before it is destroyed, so code run by its
  // destructor cannot find it half gone. The map entry is erased only if it still names this
  // entity; a newer object under the same key keeps its entry.
  std::unique_ptr<TObject> object = std::move(runtimeObjects_[index]);
  runtimeObjects_.erase(runtimeObjects_.begin() + static_cast<std::ptrdiff_t>(index));
  const auto found = objectEntities_.find(IdentityKey(object->GetObject().GetId()));
  if (found != objectEntities_.end() && found->second == object->entity) objectEntities_.erase(found);
  object.reset();
}

// Brings the objects in line with the scene's list without rebuilding: unlisted ones are released,
// known ones stay as they are, and only new ones are made.
void TGScene::ChangeObjects() {
  TKesObjRefList objects;
  scene_.GetLinks(SceneObjects, objects, false);
  auto listed = [&](const TKesObjRef& object) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i].Equals(object)) return true;
    }
    return false;
  };
  for (size_t i = runtimeObjects_.size(); i-- > 0;) {
    // The index is checked again on each pass, since releasing one object may cause others to
    // leave the list as well.
    if (i < runtimeObjects_.size() && !listed(runtimeObjects_[i]->GetObject())) ReleaseObject(i);
  }
  TEntityWorld& world = GetEntityWorld();
  // Unlike BuildObjects, this can run while another parent is set, so that one is remembered and
  // put back afterwards.
  const TEntity before = world.GetCurrentParent();
  world.SetCurrentParent(entity);
  float depth = -1.0f;
  std::vector<TEntity> made;
  for (size_t i = objects.size(); i-- > 0;) {
    const TEntity existing = FindEntity(objects[i]);
    if (existing != kNoEntity) {
      // Existing objects keep their depth and raise the running value. A new object with depth -1
      // that follows one at 1.0 is thus placed just above 1.0.
      if (const EParent* parent = world.TryGet<EParent>(existing)) depth = std::max(depth, parent->Depth);
      continue;
    }
    made.push_back(MakeObject(objects[i], depth)->entity);
  }
  world.SetCurrentParent(before);
  for (TEntity e : made) GetSceneRuntimeServices().AttachRunningAnimations(e);
}

TEntity TGScene::FindEntity(const TKesObjRef& object) const {
  if (object.IsNull()) return kNoEntity;
  const auto found = objectEntities_.find(IdentityKey(object.GetId()));
  return found == objectEntities_.end() ? kNoEntity : found->second;
}

// ---- characters ------------------------------------------------------------------------------

void TGScene::RefreshCharactersOnScene() {
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  TEntityWorld& world = GetEntityWorld();
  // The former list is kept aside to tell which characters were here before; only those get
  // LeaveScene below.
  const std::vector<TGCharacter*> old = std::move(charactersOnScene_);
  charactersOnScene_.clear();
  std::vector<TGCharacter*> characters;
  runtime.GetCharacters(characters);
  for (TGCharacter* character : characters) {
    TKesObjRef object(runtime.GetCharacterObject(character));
    const TEntity e = runtime.GetCharacterEntity(character);
    if (!world.IsAlive(e)) continue;
    // The null check keeps characters without a scene from matching a scene object that is itself
    // null.
    if (object.GetLink(CharacterScene).Equals(scene_) && !scene_.IsNull()) {
      world.GetOrEmplace<ERenderable>(e);
      world.GetOrEmplace<ECharacterOnScene>(e);
      EParent& parent = world.Get<EParent>(e);
      parent.Parent = static_cast<int32_t>(entity);
      parent.Level = 1;
      // Called for each character found here on every refresh, including those that were already
      // present.
      runtime.EnterScene(character);
      charactersOnScene_.push_back(character);
    } else {
      world.Remove<ERenderable>(e);
      world.Remove<ECharacterOnScene>(e);
      runtime.StopWalking(character);
      if (std::find(old.begin(), old.end(), character) != old.end()) runtime.LeaveScene(character);
      if (EParent* parent = world.TryGet<EParent>(e)) {
        parent->Parent = -1;
        parent->Level = 1;
      }
    }
  }
}

void TGScene::PlaceCharacter(TGCharacter* character, const TPoint& position, int32_t direction,
                             const TKesObjRef& scene) {
  TPoint at = position;
  // Both (-1, -1) and (0, 0) count as no position given. The first object's position stands in
  // only if both its coordinates are above 0; otherwise the given value is passed on unchanged.
  if ((position.x == -1 && position.y == -1) || (position.x == 0 && position.y == 0)) {
    // The target scene's first object, whichever scene runs this.
    TKesObjRefList objects;
    scene.GetLinks(SceneObjects, objects, false);
    if (!objects.empty()) {
      const TPoint first = objects[0].GetPoint(ObjectPosition);
      if (first.x > 0 && first.y > 0) at = first;
    }
  }
  GetSceneRuntimeServices().PlaceCharacter(character, scene, at, direction);
}

void TGScene::SetCharacterToScene(TGCharacter* character, const TKesObjRef& target, const TPoint& position,
                                  int32_t direction) {
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  TKesObjRef object(runtime.GetCharacterObject(character));
  TKesObjRef oldScene = object.GetLink(CharacterScene);
  // An empty target or the current scene means moving within the scene, so only the fields are set
  // and nothing is refreshed. Direction -1 keeps the present one.
  if (target.IsEmpty() || target.Equals(oldScene)) {
    object.SetPoint(CharacterPosition, position, kSetNotifyIfChanged);
    if (direction != -1) object.SetInt(CharacterDirection, direction, kSetNotifyIfChanged);
    return;
  }
  PlaceCharacter(character, position, direction, target);
  // The character list changes only if this scene is the one entered or left; a move between two
  // other scenes does not concern it.
  if (target.Equals(scene_) || oldScene.Equals(scene_)) RefreshCharactersOnScene();
  GetSceneGameServices().DropUsedItem();
}

void TGScene::SetCharacterToObject(TGCharacter* character, const TKesObjRef& target, int32_t direction) {
  if (target.IsEmpty()) return;
  TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
  TKesObjRef object(runtime.GetCharacterObject(character));
  TKesObjRef oldScene = object.GetLink(CharacterScene);
  // The target scene is taken to be the object's parent, so the object has to be a direct child of
  // its scene.
  TKesObjRef targetScene = target.GetParent();
  const TPoint position = target.GetPoint(ObjectPosition);
  if (targetScene.Equals(oldScene)) {
    object.SetPoint(CharacterPosition, position, kSetNotifyIfChanged);
    if (direction != -1) object.SetInt(CharacterDirection, direction, kSetNotifyIfChanged);
    return;
  }
  const TPoint offset = target.GetPoint(ObjectOffset);
  // When the scene changes, the character stands at the object's position plus its offset: (400,
  // 300) with offset (10, -20) gives (410, 280).
  PlaceCharacter(character, TPoint(position.x + offset.x, position.y + offset.y), direction, targetScene);
  if (targetScene.Equals(scene_) || oldScene.Equals(scene_)) RefreshCharactersOnScene();
}

// ---- hit test -------------------------------------------------------------------------------------

TPoint TGScene::ScreenToScene(const TPoint& screenPoint) const {
  const RTransform* transform = GetEntityWorld().TryGet<RTransform>(entity);
  // Uses the inverse of the drawing transform; without a transform the point is returned
  // unchanged.
  return transform ? Transform(transform->inverse, screenPoint) : screenPoint;
}

// Collects this scene's active, interactable children that have a transform, sorts them front to
// back and returns the first one that passes a test enabled in the options. Null pools and misses
// both give kNoEntity.
TEntity TGScene::GetEntityAt(const TPoint& screenPoint, const THitTestOptions& options) const {
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<EParent>* parents = world.FindPool<EParent>();
  if (!parents) return kNoEntity;
  // Front-most first: the reverse of the draw order, which is ascending
  // (level, parent, depth) with the later pool position drawn first among
  // equals. Every pool is walked the same way, whatever its size.
  struct TCandidate {
    TEntity entity;
    float depth;
    size_t position;
  };
  std::vector<TCandidate> candidates;
  for (size_t i = 0; i < parents->Size(); ++i) {
    const TEntity e = parents->At(i);
    const EParent& parent = parents->ValueAt(i);
    if (parent.Parent != static_cast<int32_t>(entity)) continue;
    if (!world.Has<EActive>(e) || !world.Has<EInteractable>(e) || !world.Has<RTransform>(e)) continue;
    candidates.push_back({e, parent.Depth, i});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.position < b.position;
  });
  for (const TCandidate& candidate : candidates) {
    const TEntity e = candidate.entity;
    // Each candidate has its own transform, so the screen point is converted anew for each one.
    const TPoint local = Transform(world.Get<RTransform>(e).inverse, screenPoint);
    if (options.testAreas) {
      if (const EInteractionArea* area = world.TryGet<EInteractionArea>(e); area && area->polygons) {
        // A miss here does not rule the entity out; its animation can still be hit by the test
        // below.
        if (area->bounds.Contains(local) && IsPointInPolygonList(local, *area->polygons)) return e;
      }
    }
    if (options.testAnimationPixels && e != options.ignore && world.Has<EInteractWithAnimation>(e)) {
      const RAnimation* animation = world.TryGet<RAnimation>(e);
      if (!animation || !animation->animation) continue;
      const TRect bounds = GetAnimationBounds(e);
      if (!bounds.Contains(local)) continue;
      TPoint at, size;
      // With no current picture there are no pixels to look at, so lying inside the bounds is
      // enough for a hit.
      if (!animation->animation->GetCurrentPicture(at, size)) return e;
      const int32_t percent = animation->animation->GetSizePercent();
      if (percent <= 0) continue;
      // Undoes the animation's size before the pixel lookup: at 50 percent, a point 30 pixels from
      // the left edge is pixel 60 of the picture. The product is formed in 64 bits, and a
      // percentage of 0 was ruled out above.
      const TPoint relative(static_cast<int32_t>(int64_t(local.x - bounds.x) * 100 / percent),
                            static_cast<int32_t>(int64_t(local.y - bounds.y) * 100 / percent));
      if (GetSceneRuntimeServices().IsAnimationOpaqueAt(animation->animation, relative)) return e;
    }
  }
  return kNoEntity;
}

// ---- per frame ------------------------------------------------------------------------------------

void TGScene::AdvanceLightMapFade() {
  if (lightMapFadeTime_ <= 0) return;
  const uint64_t now = tickSource();
  int32_t step = 0;
  // The first tick of a fade counts as 0 and later ones as at most 50 milliseconds, so a pause of
  // 400 moves the fade by only 50 and it does not jump after a stall.
  if (lastFadeTick) step = static_cast<int32_t>(std::min<uint64_t>(now - *lastFadeTick, 50));
  lastFadeTick = now;
  lightMapFadeElapsed_ += step;
  if (lightMapFadeElapsed_ > lightMapFadeTime_) {
    // A fade time of 0 stops the blending in GetLightColor, so the previous map can be dropped
    // here. The tick is forgotten so that the next fade does not count the time in between.
    lightMapFadeTime_ = 0;
    lightMapFadeElapsed_ = 0;
    if (previousLightMap_) previousLightMap_->Unload();
    previousLightMap_.reset();
    previousLightMapScaleX_ = previousLightMapScaleY_ = 0;
    lastFadeTick.reset();
  }
}

void TGScene::DrawSavegameScreenshots() {
  // The light map fade is driven from this draw call, so it advances once for each call, in scenes
  // without savegames too.
  AdvanceLightMapFade();
  const RTransform* transform = GetEntityWorld().TryGet<RTransform>(entity);
  const TMatrix3 matrix = transform ? transform->matrix : TMatrix3();
  const int64_t areas = static_cast<int64_t>(savegameAreas_.size());
  // Slot i is shown in area i minus the scroll. With scroll 6, three areas and eight slots, slots
  // 6 and 7 go into areas 0 and 1 and the third stays empty.
  for (int64_t i = std::max(0, savegameScroll_); i < savegameScroll_ + areas && i < int64_t(savegameSlots_.size()); ++i) {
    TSavegameSlot* slot = savegameSlots_[static_cast<size_t>(i)].get();
    slot->SetArea(savegameAreas_[static_cast<size_t>(i - savegameScroll_)]);
    slot->DrawScreenshot(matrix);
  }
}

void TGScene::DrawSavegameNames() {
  const int64_t areas = static_cast<int64_t>(savegameAreas_.size());
  for (int64_t i = std::max(0, savegameScroll_); i < savegameScroll_ + areas && i < int64_t(savegameSlots_.size()); ++i) {
    TSavegameSlot* slot = savegameSlots_[static_cast<size_t>(i)].get();
    // Areas are assigned again here, so the names do not depend on the screenshots having been
    // drawn first.
    slot->SetArea(savegameAreas_[static_cast<size_t>(i - savegameScroll_)]);
    slot->DrawName();
  }
}

void TGScene::PrepareScene() {
  SetActivityLabel("Preparing Scene");
  background_.WaitForTexture(0);
  const int64_t areas = static_cast<int64_t>(savegameAreas_.size());
  for (int64_t i = std::max(0, savegameScroll_); i < savegameScroll_ + areas && i < int64_t(savegameSlots_.size()); ++i) {
    // Gives the visible slots their areas before the first draw.
    savegameSlots_[static_cast<size_t>(i)]->SetArea(savegameAreas_[static_cast<size_t>(i - savegameScroll_)]);
  }
  SetActivityLabel("Loading");
}

// ---- snoop animations ------------------------------------------------------------------------------

void TGScene::ShowSnoopAnimations(bool show, int32_t milliseconds) {
  const bool running = snoopDuration_ > 0 && snoopElapsed_ < snoopDuration_;
  if (show) {
    // A repeated request while the animations are fading in or fully shown is ignored, so it
    // cannot restart the fade.
    if (snoopState_ != kSnoopHidden && snoopState_ != kSnoopFadingOut) return;
    snoopFromAlpha_ = 0;
    snoopToAlpha_ = 1;
    if (snoopState_ == kSnoopFadingOut && running) {
      // Turning round in mid-fade starts from the alpha reached and shortens the time to match. If
      // a fade-out of 1000 is at 250, alpha starts at 0.75 and a requested 1000 becomes 250.
      snoopFromAlpha_ = 1.0f - static_cast<float>(snoopElapsed_) / static_cast<float>(snoopDuration_);
      snoopDuration_ = static_cast<int32_t>(int64_t(milliseconds) * snoopElapsed_ / snoopDuration_);
    } else {
      snoopDuration_ = milliseconds;
    }
    snoopState_ = kSnoopFadingIn;
    snoopElapsed_ = 0;
    TEntityWorld& world = GetEntityWorld();
    // The loop works on a copy of the pointers, because adding animations calls into the runtime
    // services and the member list should not be walked meanwhile.
    const std::vector<TObject*> objects = [&] {
      std::vector<TObject*> list;
      for (const auto& object : runtimeObjects_) list.push_back(object.get());
      return list;
    }();
    for (TObject* object : objects) {
      TKesObjRef snoop = object->GetObject().GetLink(ObjectSnoopAnimation);
      if (snoop.IsEmpty() || world.Has<RSnoop>(object->entity)) continue;
      const TEntity e = object->entity;
      TDrawableAnimation* animation = GetSceneRuntimeServices().AddAnimation(snoop, e, false, 100, -1);
      // Checked again after AddAnimation, as the entity may have been destroyed or given a snoop
      // component during that call.
      if (!world.IsAlive(e) || world.Has<RSnoop>(e)) continue;
      const TPoint at = object->GetObject().GetPoint(ObjectSnoopAnimationPos);
      world.Emplace<RSnoop>(e, RSnoop{0.0f, at.x, at.y, animation});
    }
    return;
  }
  if (snoopState_ != kSnoopFadingIn && snoopState_ != kSnoopShown) return;
  snoopFromAlpha_ = 1;
  snoopToAlpha_ = 0;
  if (snoopState_ == kSnoopFadingIn && running) {
    // The mirror of the case above: a fade-in at 400 of 1000 starts fading out from alpha 0.4, and
    // a requested 1000 becomes 400.
    snoopFromAlpha_ = static_cast<float>(snoopElapsed_) / static_cast<float>(snoopDuration_);
    snoopDuration_ = static_cast<int32_t>(int64_t(milliseconds) * snoopElapsed_ / snoopDuration_);
  } else {
    snoopDuration_ = milliseconds;
  }
  snoopState_ = kSnoopFadingOut;
  snoopElapsed_ = 0;
}

void TGScene::UpdateSnoopAnimations(int32_t milliseconds) {
  TEntityWorld& world = GetEntityWorld();
  if (snoopAlpha_ != snoopToAlpha_) {
    snoopElapsed_ += milliseconds;
    // A duration of 0 fails this test at once, so the alpha jumps straight to its target.
    if (snoopElapsed_ < snoopDuration_) {
      snoopAlpha_ = snoopFromAlpha_ + (snoopToAlpha_ - snoopFromAlpha_) * static_cast<float>(snoopElapsed_) /
                                          static_cast<float>(snoopDuration_);
    } else {
      snoopAlpha_ = snoopToAlpha_;
    }
    for (const auto& object : runtimeObjects_) {
      if (RSnoop* snoop = world.TryGet<RSnoop>(object->entity)) snoop->alpha = snoopAlpha_;
    }
  }
  // The state moves on only when the target alpha is reached. Fading out then removes the
  // components, which lets a later show add them again.
  if (snoopAlpha_ != snoopToAlpha_) return;
  if (snoopState_ == kSnoopFadingOut) {
    // The entities are collected first so that removing components does not happen while
    // runtimeObjects_ is being walked.
    std::vector<TEntity> entities;
    for (const auto& object : runtimeObjects_) entities.push_back(object->entity);
    for (TEntity e : entities) world.Remove<RSnoop>(e);
    snoopState_ = kSnoopHidden;
  } else if (snoopState_ == kSnoopFadingIn) {
    snoopState_ = kSnoopShown;
  }
}

// ---- savegames -------------------------------------------------------------------------------------

void TGScene::ClearSavegames() {
  savegameAreas_.clear();
  savegameSlots_.clear();
}

void TGScene::BuildSavegameList() {
  std::vector<int32_t> numbers;
  GetSceneGameServices().ListSavegames(numbers);
  savegameSlots_.clear();
  savegameScroll_ = 0;
  const int64_t step = std::abs(int64_t(scene_.GetInt(SceneSavegameScrollStep)));
  const int64_t count = static_cast<int64_t>(numbers.size());
  const int64_t areas = static_cast<int64_t>(savegameAreas_.size());
  // Opens the list at its end, in whole steps. With 10 savegames, 4 areas and step 3 the scroll
  // goes 0, 3, 6 and stops, showing entries 6 to 9. A step of 0 would never finish the loop and is
  // excluded.
  if (step != 0 && count > areas) {
    int64_t scroll = 0;
    while (count - scroll > areas) scroll += step;
    savegameScroll_ = static_cast<int32_t>(scroll);
  }
  for (int32_t number : numbers) {
    // The list takes ownership of the raw pointer. Numbers for which no slot is created are
    // skipped, so a slot's index need not equal its savegame number.
    if (TSavegameSlot* slot = GetSceneGameServices().CreateSavegameSlot(number, thumbnailWidth_, thumbnailHeight_))
      savegameSlots_.emplace_back(slot);
  }
  UpdateSavegameVisibility();
}

void TGScene::UpdateSavegameVisibility() {
  const int64_t areas = static_cast<int64_t>(savegameAreas_.size());
  for (size_t i = 0; i < savegameSlots_.size(); ++i) {
    const int64_t index = static_cast<int64_t>(i);
    // Only slots inside the window are active, so this has to follow each change of the scroll.
    savegameSlots_[i]->SetActive(savegameScroll_ <= index && index < savegameScroll_ + areas);
  }
}

void TGScene::ScrollSavegames(bool backward) {
  const int64_t step = scene_.GetInt(SceneSavegameScrollStep);
  int64_t scroll = backward ? int64_t(savegameScroll_) - step : int64_t(savegameScroll_) + step;
  if (scroll < 0) scroll = 0;
  // A scroll beyond the slot count is dropped rather than shortened. With 8 slots and step 4,
  // going from 4 to 8 is accepted and leaves all areas empty, while 12 is ignored.
  if (scroll <= static_cast<int64_t>(savegameSlots_.size())) savegameScroll_ = static_cast<int32_t>(scroll);
  UpdateSavegameVisibility();
}

void TGScene::SelectSavegameAt(const TPoint& point) {
  for (size_t k = 0; k < savegameAreas_.size(); ++k) {
    if (savegameAreas_[k].Contains(point)) {
      // The selection is an index into the whole list, not an area number: area 1 at scroll 6
      // selects 7. It may lie past the last slot, which GetSelectedSavegame can answer by making a
      // new one. A point outside all areas keeps the old selection.
      selectedSavegame_ = savegameScroll_ + static_cast<int32_t>(k);
      return;
    }
  }
}

TSavegameSlot* TGScene::GetSavegameAt(const TPoint& point) const {
  for (size_t k = 0; k < savegameAreas_.size(); ++k) {
    if (!savegameAreas_[k].Contains(point)) continue;
    const int64_t index = int64_t(savegameScroll_) + static_cast<int64_t>(k);
    // The first area containing the point decides; an area with no slot behind it gives null.
    return index >= 0 && index < int64_t(savegameSlots_.size()) ? savegameSlots_[static_cast<size_t>(index)].get()
                                                                 : nullptr;
  }
  return nullptr;
}

TSavegameSlot* TGScene::GetSelectedSavegame(bool create) {
  if (selectedSavegame_ < 0) return nullptr;
  if (static_cast<size_t>(selectedSavegame_) < savegameSlots_.size())
    return savegameSlots_[static_cast<size_t>(selectedSavegame_)].get();
  if (!create) return nullptr;
  // A new savegame is numbered one above the last slot in the list, or 0 when there is none.
  const int32_t number = savegameSlots_.empty() ? 0 : savegameSlots_.back()->GetNumber() + 1;
  TSavegameSlot* slot = GetSceneGameServices().CreateSavegameSlot(number, thumbnailWidth_, thumbnailHeight_);
  if (!slot) return nullptr;
  savegameSlots_.emplace_back(slot);
  return slot;
}

void TGScene::DeleteSelectedSavegame() {
  if (selectedSavegame_ < 0 || static_cast<size_t>(selectedSavegame_) >= savegameSlots_.size()) return;
  // Destroys the slot object. Later slots move down by one index while the selection keeps its
  // value.
  savegameSlots_.erase(savegameSlots_.begin() + selectedSavegame_);
}

// ---- THScene ---------------------------------------------------------------------------------------

THScene::~THScene() { Detach(); }

void THScene::Attach(const TKesObjRef& scene) {
  // The old registration is removed before listened_ is overwritten, since afterwards the previous
  // object could no longer be reached.
  listened_.RemoveListener(this);
  listened_ = scene;
  listened_.AddListener(this);
}

void THScene::Detach() {
  listened_.RemoveListener(this);
  listened_.Clear();
}

// Handles changes to the scene's data while it runs. Each case rereads the field from scene_ and
// updates just the part that depends on it; fields not named here need no action.
void THScene::OnFieldChanged(int32_t fieldId, TKestraluneObject*) {
  TEntityWorld& world = GetEntityWorld();
  switch (fieldId) {
    case SceneBackgroundMusic:
      GetSceneGameServices().PlayMusic(scene_.GetPath(SceneBackgroundMusic), scene_.GetInt(SceneMusicVolume),
                                       scene_.GetInt(SceneMusicBalance), kMusicFadeMilliseconds);
      break;
    case SceneObjects:
      ChangeObjects();
      break;
    case SceneScrollOnEdges:
      // The component may be absent, in which case the change is skipped; InitView reads the field
      // again the next time the scene starts.
      if (RSceneScroll* scroll = world.TryGet<RSceneScroll>(entity))
        scroll->scrollOnEdges = scene_.GetBool(SceneScrollOnEdges) ? 1 : 0;
      break;
    case SceneMusicVolume:
    case SceneMusicBalance:
      GetSceneGameServices().SetMusicVolume(scene_.GetPath(SceneBackgroundMusic), scene_.GetInt(SceneMusicVolume),
                                            scene_.GetInt(SceneMusicBalance));
      break;
    case SceneLightMap:
      LoadLightMap();
      break;
    case SceneScrollableArea:
      if (RSceneScroll* scroll = world.TryGet<RSceneScroll>(entity)) scroll->area = scene_.GetRect(SceneScrollableArea);
      break;
    case SceneBrightness: {
      const int32_t value = scene_.GetInt(SceneBrightness);
      const int32_t held = std::clamp(value, 0, 100);
      // The corrected value is written back so that the field and the component agree: 130 is
      // stored as 100 and gives a brightness of 1.0.
      if (held != value) scene_.SetInt(SceneBrightness, held, kSetSilent);
      world.GetOrEmplace<RBrightness>(entity)->brightness = static_cast<float>(held) / 100.0f;
      break;
    }
    case SceneCurrentWaySystem: {
      TSceneRuntimeServices& runtime = GetSceneRuntimeServices();
      std::vector<TGCharacter*> characters;
      runtime.GetCharacters(characters);
      for (TGCharacter* character : characters) {
        TKesObjRef object(runtime.GetCharacterObject(character));
        // Selects characters by their scene link rather than by charactersOnScene_, so the result
        // does not depend on when that list was last refreshed.
        if (!scene_.IsNull() && object.GetLink(CharacterScene).Equals(scene_)) runtime.SwitchWaySystem(character);
      }
      break;
    }
    default:
      break;
  }
}
