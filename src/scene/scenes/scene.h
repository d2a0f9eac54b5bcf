#pragma once
// TGScene: one `Scenes` object brought to life while it is shown. It owns
// the scene entity (parent of every scene-object entity), the background,
// the light map and the one being cross-faded out, the scene objects, the
// characters shown on it, the snoop fade and, for menu scenes, the savegame
// slots. THScene adds the field-change handler; the scene control creates
// THScene, calls Start, keeps it while shown, and calls End before deleting
// it. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_drawables.h"
#include "scene/entities/entity_world.h"

class TGCharacter;
class TObject;
class TSavegameSlot;

// ActionExecutionType of a scene's actions (SceneActions) run when the scene
// starts to be shown and when it ends.
inline constexpr int32_t kActionAtSceneStart = 31;
inline constexpr int32_t kActionAtSceneEnd = 32;

// The name of the script function that adjusts light colours; empty for
// none. Set by the script command "lightmapCallback".
std::string& LightmapCallbackName();

// Where the cross-fade reads the time; milliseconds of any monotonic clock.
using TSceneTickSource = uint64_t (*)();
void SetSceneTickSource(TSceneTickSource source);

struct THitTestOptions {
  bool testAreas = true;
  bool testAnimationPixels = true;
  TEntity ignore = kNoEntity;
};

enum TSnoopState : int32_t { kSnoopHidden = 0, kSnoopFadingIn = 1, kSnoopShown = 2, kSnoopFadingOut = 3 };

class TGScene : public EComponent, public TSceneDrawing {
 public:
  explicit TGScene(const TKesObjRef& scene);
  ~TGScene() override;
  TGScene(const TGScene&) = delete;
  TGScene& operator=(const TGScene&) = delete;

  void Start();
  void End();
  void InitView();
  void BuildObjects();
  void ClearObjects();
  TEntity FindEntity(const TKesObjRef& object) const;
  bool IsMenu() const;
  const std::vector<TGCharacter*>& GetCharactersOnScene() const { return charactersOnScene_; }
  void RefreshCharactersOnScene();
  void PlaceCharacter(TGCharacter* character, const TPoint& position, int32_t direction, const TKesObjRef& scene);
  void SetCharacterToScene(TGCharacter* character, const TKesObjRef& target, const TPoint& position,
                           int32_t direction);
  void SetCharacterToObject(TGCharacter* character, const TKesObjRef& object, int32_t direction);
  TEntity GetEntityAt(const TPoint& screenPoint, const THitTestOptions& options) const;
  TPoint ScreenToScene(const TPoint& screenPoint) const;
  int32_t GetLightColor(TKestraluneObject* object, const TPoint& point) override;
  void LoadLightMap();
  void SetLightMapFadeTime(int32_t milliseconds);
  float* GetBrightness();
  RSceneScroll* GetSceneScroll();
  void RemoveParticles();
  void DrawSavegameScreenshots() override;
  void DrawSavegameNames() override;
  void ShowSnoopAnimations(bool show, int32_t milliseconds);
  void UpdateSnoopAnimations(int32_t milliseconds);
  void PrepareScene();
  void ClearSavegames();
  TPictureIO* GetLightMap() const { return lightMap_.get(); }
  TPictureIO* GetPreviousLightMap() const { return previousLightMap_.get(); }

  // ---- menu scenes
  void BuildSavegameList();
  void UpdateSavegameVisibility();
  void ScrollSavegames(bool backward);
  void SelectSavegameAt(const TPoint& point);
  TSavegameSlot* GetSavegameAt(const TPoint& point) const;
  TSavegameSlot* GetSelectedSavegame(bool create);
  void DeleteSelectedSavegame();
  const std::vector<std::unique_ptr<TSavegameSlot>>& GetSavegameSlots() const { return savegameSlots_; }
  int32_t GetSavegameScroll() const { return savegameScroll_; }
  int32_t GetSelectedSavegameIndex() const { return selectedSavegame_; }
  void SetSelectedSavegame(int32_t index) { selectedSavegame_ = index; }

  const TKesObjRef& GetScene() const { return scene_; }
  TPictureIO& GetBackground() { return background_; }
  const std::vector<std::unique_ptr<TObject>>& GetRuntimeObjects() const { return runtimeObjects_; }
  int32_t GetSnoopState() const { return snoopState_; }
  float GetSnoopAlpha() const { return snoopAlpha_; }
  int32_t GetSnoopDuration() const { return snoopDuration_; }
  int32_t GetLightMapFadeTime() const { return lightMapFadeTime_; }
  int32_t GetLightMapFadeElapsed() const { return lightMapFadeElapsed_; }

 protected:
  // Drops the objects no longer listed in `SceneObjects` and makes the new
  // ones as BuildObjects makes them.
  void ChangeObjects();
  TObject* MakeObject(const TKesObjRef& object, float& previousDepth);
  void AdvanceLightMapFade();
  void ReleaseObject(size_t index);

  TKesObjRef scene_;
  TPictureIO background_;
  std::unique_ptr<TPictureIO> lightMap_;
  std::unique_ptr<TPictureIO> previousLightMap_;
  float lightMapScaleX_ = 0, lightMapScaleY_ = 0;
  float previousLightMapScaleX_ = 0, previousLightMapScaleY_ = 0;
  std::vector<std::unique_ptr<TObject>> runtimeObjects_;
  std::vector<TGCharacter*> charactersOnScene_;
  std::unordered_map<uint32_t, TEntity> objectEntities_;
  std::vector<std::unique_ptr<TSavegameSlot>> savegameSlots_;
  std::vector<TRect> savegameAreas_;
  int32_t thumbnailWidth_ = 0, thumbnailHeight_ = 0;
  int32_t selectedSavegame_ = -1;
  int32_t savegameScroll_ = 0;
  int32_t snoopState_ = kSnoopHidden;
  int32_t snoopDuration_ = 0;
  float snoopAlpha_ = 0, snoopFromAlpha_ = 0, snoopToAlpha_ = 0;
  int32_t lightMapFadeTime_ = 0;
  int32_t lightMapFadeElapsed_ = 0;
  int32_t snoopElapsed_ = 0;
};

class THScene : public TGScene, public TEventHandlerInterface {
 public:
  explicit THScene(const TKesObjRef& scene) : TGScene(scene) {}
  ~THScene() override;
  void Attach(const TKesObjRef& scene);
  void Detach();
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;

 private:
  TKesObjRef listened_;
};
