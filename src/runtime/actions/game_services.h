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
};

// The installed services, or the logging stand-in.
TActionGameServices& GetActionGameServices();
// Null restores the stand-in.
void SetActionGameServices(TActionGameServices* services);
