#pragma once
// What the game control asks of the store clients (Steam, GOG Galaxy) each
// frame. The store-client subsystem installs the hooks at start-up; until
// then no client is available and nothing is called.
#include "foundation/text/tstring.h"

struct TStoreClientHooks {
  bool (*steamAvailable)() = nullptr;
  void (*runSteamCallbacks)() = nullptr;
  bool (*galaxyAvailable)() = nullptr;
  void (*processGalaxyData)() = nullptr;
  // Removes the cloud copy of a savegame file (called when Steam is available).
  void (*deleteCloudFile)(const TString& path) = nullptr;
};

// A null member leaves that call doing nothing.
void SetStoreClientHooks(const TStoreClientHooks& hooks);
const TStoreClientHooks& GetStoreClientHooks();
