#pragma once
// What scenes, scene objects and items ask of the game control, the scene
// control, the cursor, the interaction state and the sound interface, all of
// which sit above the scene library. The game control installs its
// implementation at start-up; until then each call logs one error (once per
// kind) and does nothing, answering "none".
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "render/vector_math.h"
#include "scene/entities/entity_world.h"

class TFontManager;
class TGInterface;

// The scene control's memory that InitView reads and writes.
struct TSceneViewState {
  // The scene shown before the current change was a menu scene.
  bool oldSceneWasMenu = false;
  // The scroll of the scene being left.
  TPoint savedScroll{-1, -1};
  // Kept while a menu scene covers the last non-menu scene.
  TPoint menuReturnScroll{-1, -1};
  // (-1, -1): scroll to the scroll character.
  TPoint restoreScroll{-1, -1};
  // The last non-menu scene.
  TKesObjRef scene;
};

// One savegame or bookmark slot of a menu scene.
class TSavegameSlot {
 public:
  virtual ~TSavegameSlot() = default;
  virtual int32_t GetNumber() const = 0;
  // Active slots have their caption data loaded.
  virtual void SetActive(bool active) = 0;
  virtual void SetArea(const TRect& area) = 0;
  virtual void DrawScreenshot(const TMatrix3& matrix) = 0;
  virtual void DrawName() = 0;
};

class TSceneGameServices {
 public:
  virtual ~TSceneGameServices() = default;

  // ---- scene control and game control
  virtual TSceneViewState* GetSceneViewState();
  virtual TPoint GetResolution();
  virtual TKesObjRef GetGame();
  virtual void ScrollToCharacter();
  virtual void UpdateInterfaces();
  virtual void ReattachObjectTexts();
  virtual void RefreshMousePosition();
  virtual void ResetInteraction();
  virtual TKesObjRef GetDialogObject();
  virtual void StartDialog(const TKesObjRef& dialog);
  virtual void EndDialog();
  // Shows `text` attached to the owner's entity, replacing an earlier text
  // of the same owner.
  virtual void AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, int32_t alignment,
                             const TKesObjRef& font, const TPoint& offset);

  // The master control's font manager; null when none.
  virtual TFontManager* GetFontManager();
  // The entities of a button in every interface (for attached text panes).
  virtual void FindButtonEntities(const TKesObjRef& button, std::vector<TEntity>& out);
  // An interface's placement fields or visibility changed: the active
  // interfaces are placed again (`dragging` keeps a dragged one where it is).
  virtual void PlaceInterfaces(bool dragging, TGInterface* changed);
  // The one-line text under the cursor, built by the interaction state;
  // empty when none.
  virtual TString BuildActionText();

  // ---- cursor and interaction
  virtual void SelectCursor(bool force, const TKesObjRef& cursorSource);
  virtual void ForgetObject(TEntity entity);
  virtual void DropUsedItem();

  // ---- savegames of menu scenes
  virtual void ListSavegames(std::vector<int32_t>& numbers);
  // Null when slots cannot be made.
  virtual TSavegameSlot* CreateSavegameSlot(int32_t number, int32_t thumbnailWidth, int32_t thumbnailHeight);

  // ---- sound interface
  virtual void PlayMusic(const TString& path, int32_t volume, int32_t balance, int32_t fadeMilliseconds);
  virtual void SetMusicVolume(const TString& path, int32_t volume, int32_t balance);
};

TSceneGameServices& GetSceneGameServices();
// Null restores the stand-in.
void SetSceneGameServices(TSceneGameServices* services);
