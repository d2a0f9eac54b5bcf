#pragma once
// What the game control and the script commands ask of the store clients
// (Steam, GOG Galaxy). The store-client subsystem installs the hooks at
// start-up; until then no client is available or ready and nothing is
// called.
#include <cstdint>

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

  // Achievements and integer stats of each client, by API name. A get of an
  // achievement says whether it is unlocked; a stat read gives -1 on
  // failure; set, clear and reset store the stats and are true only when
  // both steps worked.
  bool (*steamGetAchievement)(const TString& name) = nullptr;
  int32_t (*steamGetStat)(const TString& name) = nullptr;
  bool (*steamSetAchievement)(const TString& name) = nullptr;
  bool (*steamClearAchievement)(const TString& name) = nullptr;
  bool (*steamSetStat)(const TString& name, int32_t value) = nullptr;
  bool (*steamResetStats)(bool achievementsToo) = nullptr;
  bool (*galaxyGetAchievement)(const TString& name) = nullptr;
  int32_t (*galaxyGetStat)(const TString& name) = nullptr;
  bool (*galaxySetAchievement)(const TString& name) = nullptr;
  bool (*galaxyClearAchievement)(const TString& name) = nullptr;
  bool (*galaxySetStat)(const TString& name, int32_t value) = nullptr;
  // Galaxy always resets the achievements as well.
  bool (*galaxyResetStats)() = nullptr;
  // Initialises the Galaxy client with the game's id and secret; the
  // secret is never logged or kept.
  bool (*galaxyInit)(const TString& clientId, const TString& clientSecret) = nullptr;
  // The page in the client's overlay; true when the overlay took it.
  bool (*steamOpenOverlayWebPage)(const TString& url) = nullptr;
  bool (*galaxyOpenOverlayWebPage)(const TString& url) = nullptr;
};

// A null member leaves that call doing nothing.
void SetStoreClientHooks(const TStoreClientHooks& hooks);
const TStoreClientHooks& GetStoreClientHooks();
