#pragma once
// What the script commands ask of the game control and the master control,
// which sit above them: installed by the game control at start-up. Until
// then a command that needs it logs one error and fails.
#include "foundation/values/geometry.h"

class TScriptGameServices {
 public:
  virtual ~TScriptGameServices() = default;
  // The display rectangle that start-up holds for the game's view.
  virtual TRect GetGameDisplayRect() = 0;
};

void InstallScriptGameServices(TScriptGameServices* services);
// Null when none is installed.
TScriptGameServices* GetScriptGameServices();
// The installed services, or null after one error line naming `what`.
TScriptGameServices* RequireScriptGameServices(const char* what);
