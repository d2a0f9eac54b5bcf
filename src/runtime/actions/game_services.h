#pragma once
// What running actions ask of the game, master and scene control above the
// runtime. The game control implements it and installs it at start-up;
// until then every call logs one error (once for all calls), does nothing
// and reports nothing as done: no character, no scene, no savegame, no
// video, no transition.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TGScene;

class TActionGameServices {
 public:
  virtual ~TActionGameServices() = default;

  // ---- game control ----------------------------------------------------
  // The object of the current character; empty when none.
  virtual TKesObjRef GetCurrentCharacter() = 0;
  // The object of the shown scene; empty when none.
  virtual TKesObjRef GetShownScene() = 0;
  // The object of the runtime character of a character object (the
  // current character for an empty handle); empty when there is none.
  virtual TKesObjRef GetRuntimeCharacter(const TKesObjRef& character) = 0;
  virtual void SetCurrentCharacter(const TKesObjRef& character, int32_t mode, const TKesObjRef& scene) = 0;
  virtual void JumpCharactersToDestination() = 0;
  // The shown scene's scroll position becomes the point, clamped.
  virtual void ScrollToPoint(const TPoint& point) = 0;
  virtual void ResetInteraction() = 0;
  // The interaction state's current object; empty when none.
  virtual TKesObjRef GetInteractionObject() = 0;
  virtual void RemoveText(const TKesObjRef& text) = 0;
  // The entity of a scene object, item, button or character; kNoEntity
  // when it has none.
  virtual TEntity GetEntityOfObject(const TKesObjRef& object) = 0;
  // A linear tween of a float field from `from` to `to` over `ms`.
  virtual void AddFieldTween(const TKesObjRef& target, int32_t field, double from, double to, int32_t ms) = 0;
  // Slots as the game control takes them (-1 the selected slot of the menu
  // scene; -2, -3 the further kinds of SavegameExists).
  virtual bool SavegameExists(int32_t slot) = 0;
  virtual void DeleteSavegame(int32_t slot) = 0;
  virtual void LoadSavegame(int32_t slot) = 0;
  virtual void SaveGame(int32_t slot) = 0;

  // ---- master control ----------------------------------------------------
  virtual void RequestQuit() = 0;
  virtual bool IsVideoPlaying() = 0;
  virtual void PlayVideo(const TString& path, bool flag, int32_t endMode) = 0;

  // ---- scene control and the shown scene -----------------------------------
  virtual bool IsTransitionRunning() = 0;
  virtual void SetRestoreScroll(const TPoint& point) = 0;
  // The shown scene's savegame list.
  virtual void ScrollSavegames(bool backward) = 0;

  // ---- the scene, camera, character, text, dialog and interface commands --
  // The default bodies stand for an operation the game control does not
  // offer yet: one error line per operation, then they refuse (false, empty,
  // null). An operation that acts answers true when it was carried out.

  // Scene control: queues a change to `scene`; kind 1 asks for the fade
  // effect.
  virtual bool ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag);
  // Queues a change to the object's scene with the character (the current
  // one for an empty handle) put at the object.
  virtual bool ChangeSceneToObject(const TKesObjRef& character, const TKesObjRef& object, int32_t kind,
                                   int32_t direction);
  // The runtime object of the shown scene; null when none is shown.
  virtual TGScene* GetShownRuntimeScene();

  // Texts and dialogs.
  virtual bool ShowText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& position, int32_t alignment,
                        const TKesObjRef& font);
  virtual bool AddBackgroundText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& position,
                                 int32_t alignment, const TKesObjRef& font);
  virtual bool AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, const TPoint& position,
                             int32_t alignment, const TKesObjRef& font);
  // Removes the text whose owner is `owner`.
  virtual bool RemoveObjectText(const TKesObjRef& owner);
  virtual bool SkipText();
  virtual bool StartDialog(const TKesObjRef& dialog);
  virtual bool EndDialog();
  // The current text shows this text object and is active.
  virtual bool IsTextShown(const TKesObjRef& text);
  // No active foreground text and no dialog.
  virtual bool IsFreeOfTextAndDialog();
  // The current text or a background text is spoken by the character.
  virtual bool IsCharacterTalking(const TKesObjRef& character);
  // A linear tween of a point field, replacing a running tween of the same
  // object and field.
  virtual bool AddPointFieldTween(const TKesObjRef& target, int32_t field, const TPoint& from, const TPoint& to,
                                  int32_t ms);

  // Interfaces, cursor and interaction state.
  // The interface objects shown now; false when they cannot be listed.
  virtual bool GetActiveInterfaces(TKesObjRefList& interfaces);
  // A cursor object, or a command button whose cursor is meant.
  virtual bool SetCursor(const TKesObjRef& cursor);
  virtual bool SetHeldItem(const TKesObjRef& item);
  virtual bool DropItem();
  // The interaction state drops the used item (the cursor keeps none).
  virtual bool DropUsedItem();
  // The interaction state remembers its current object / makes the
  // remembered one current again, with the action text rebuilt.
  virtual bool SaveInteractionObject();
  virtual bool RestoreInteractionObject();
};

// One error line the first time each operation is asked for of a game
// control that does not offer it.
void ReportMissingGameService(const char* operation);

// The installed services, or the logging stand-in.
TActionGameServices& GetActionGameServices();
// Null restores the stand-in.
void SetActionGameServices(TActionGameServices* services);
