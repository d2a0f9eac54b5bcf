#pragma once
// What the developer tools need of the game control, which sits above them:
// the game control implements this interface and installs itself at
// start-up. Without an installed implementation the tools draw nothing.
#include "foundation/values/geometry.h"

#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

class TDebugConsole;
class TFontManager;
class TKestralune;
class TGCharacter;
class TGScene;
class TSoundInterface;

// What scripts registered with the game, each group in registration order
// (UTF-8): handler function names, the variables and objects that tweens
// drive and the functions that callback tweens call.
struct TScriptHandlerNames {
  std::vector<std::string> mainLoop;
  std::vector<std::string> mouseEvents;
  std::vector<std::string> keyEvents;
  std::vector<std::string> engineEvents;
  std::vector<std::string> variableTweens;
  std::vector<std::string> objectTweens;
  std::vector<std::string> callbackTweens;
};

class TDevToolsServices {
 public:
  virtual ~TDevToolsServices() = default;
  // The runtime scene of the shown non-menu scene; null before one is shown.
  virtual TGScene* GetShownScene() = 0;
  // The cursor in game coordinates.
  virtual TPoint GetCursorPosition() = 0;
  // The position the last mouse move handed to the game.
  virtual TPoint GetLastMouseMovePosition() = 0;
  // Null while there is none.
  virtual TGCharacter* GetCurrentRuntimeCharacter() = 0;
  virtual TFontManager* GetDevToolsFontManager() = 0;
  virtual TSoundInterface* GetDevToolsSoundInterface() = 0;

  // ---- what the debug console reads and asks of the game
  virtual TKestralune* GetDevToolsDatabase() { return nullptr; }
  // GameWindowResolution of the loaded game.
  virtual TPoint GetGameWindowSize() { return TPoint{0, 0}; }
  // The file the log writes to; empty without one.
  virtual TString GetLogFilePath() { return TString(); }
  // The runtime character of a Characters object (the current one when it
  // has none); null without characters.
  virtual TGCharacter* GetRuntimeCharacter(const TKesObjRef& character) { (void)character; return nullptr; }
  // The character becomes the current one; the game follows it to its scene.
  virtual void SetCurrentCharacterTo(const TKesObjRef& character) { (void)character; }
  // The current character moves to the object's scene, onto the object.
  virtual void ChangeSceneToObjectOf(const TKesObjRef& object) { (void)object; }
  virtual void ShowSceneOf(const TKesObjRef& scene) { (void)scene; }
  // The character (the game's current one when empty) moves to the object's
  // scene at its position; direction -1 faces away from the object's own.
  virtual void ChangeSceneOntoObject(const TKesObjRef& character, const TKesObjRef& object, int32_t direction) {
    (void)character, (void)object, (void)direction;
  }
  // Bookmark -1 is the menu scene's selected slot.
  virtual void LoadBookmarkSlot(int32_t slot) { (void)slot; }
  virtual void LoadSavegameSlot(int32_t slot) { (void)slot; }
  virtual void SaveBookmarkSlot(int32_t slot) { (void)slot; }
  // The physics world's debug view, drawn right after the scene while on.
  virtual void SetDevToolsPhysicsDebug(bool on) { (void)on; }
  virtual bool GetDevToolsPhysicsDebug() { return false; }

  // The console that the editor's remote console input drives; null
  // without one.
  virtual TDebugConsole* GetDevToolsConsole() { return nullptr; }
  // Nothing is filled without a game.
  virtual void GetScriptHandlerNames(TScriptHandlerNames& names) { (void)names; }
};

// Null clears; the installer must outlive its installation.
void SetDevToolsServices(TDevToolsServices* services);
TDevToolsServices* GetDevToolsServices();
