#pragma once
// What the developer tools need of the game control, which sits above them:
// the game control implements this interface and installs itself at
// start-up. Without an installed implementation the tools draw nothing.
#include "foundation/values/geometry.h"

class TFontManager;
class TGCharacter;
class TGScene;
class TSoundInterface;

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
};

// Null clears; the installer must outlive its installation.
void SetDevToolsServices(TDevToolsServices* services);
TDevToolsServices* GetDevToolsServices();
