#pragma once
// What the game control and the script commands ask of the store clients
// (Steam, GOG Galaxy). The store-client subsystem installs the hooks at
// start-up; until then no client is available or ready and nothing is
// called.
#include "foundation/text/tstring.h"

struct TStoreClientHooks {
  bool (*steamAvailable)() = nullptr;
  void (*runSteamCallbacks)() = nullptr;
  bool (*galaxyAvailable)() = nullptr;
  void (*processGalaxyData)() = nullptr;
  // Removes the cloud copy of a savegame file (called when Steam is available).
  void (*deleteCloudFile)(const TString& path) = nullptr;
  // The Steam client is ready.
  bool (*steamReady)() = nullptr;
  // The Galaxy client instance exists; with `withListener` its listener,
  // when one exists, also reports ready.
  bool (*galaxyReady)(bool withListener) = nullptr;
};

// A null member leaves that call doing nothing.
void SetStoreClientHooks(const TStoreClientHooks& hooks);
const TStoreClientHooks& GetStoreClientHooks();
