/*
 * Loads the Steam and Galaxy client libraries at run time and offers achievements, stats, overlay
 * pages and cloud deletion through them. Each SDK object checks the library's layer version,
 * resolves its entry points and obtains interface pointers; without them the operations give a
 * failure value or do nothing. Steam is started by its constructor, while Galaxy needs a separate
 * Init with the client's credentials and then regular ProcessData calls. TGameClientSDK owns one
 * of each, and the installed hooks reach them through a registered global holder.
 */
#include "store/game_client_sdk.h"

#include <string>

#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/platform/store_hooks.h"

namespace {

// Passed to the matching getters in TSteamSDK::Init. A getter that returns null for its version
// stops Init, except for the apps interface, whose result is not tested.
const char* const kUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION011";
const char* const kRemoteStorageVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION014";
const char* const kFriendsVersion = "SteamFriends015";
const char* const kUserVersion = "SteamUser019";
const char* const kControllerVersion = "SteamController005";
const char* const kAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";

// The data folder's library for `baseName`, by the platform's library name.
TString LibraryInDataDir(const TString& baseName, const TString& soName, const TString& dylibName) {
  // The decorated name tells the platforms apart: a bundle or dylib leads to the Frameworks folder
  // beside the data folder, a .so into the data folder itself, and anything else keeps the
  // decorated name.
  const TString fileName = MakeLibraryName(baseName);
  const TString dataDir = TStandardPaths().GetDataDir(false);
  if (fileName.find(u".bundle") != TString::npos || fileName.find(u".dylib") != TString::npos)
    return dataDir + u"/../Frameworks/" + dylibName;
  if (fileName.find(u".so") != TString::npos) return dataDir + u"/" + soName;
  return dataDir + fileName;
}

// Loads the library at `path` when a file is there and it offers this
// build's store layer. False, with the library not loaded, otherwise; only
// a library that is there but cannot be used is logged.
bool LoadLayerLibrary(TLibrary& library, TString& loadedPath, const TString& path, const char* clientName) {
  if (path.empty() || !FileExists(path)) return false;
  loadedPath = WideFromUtf8(ResolvePosixPath(PosixPath(path)).c_str());
  if (!library.Load(loadedPath)) {
    KES_LOG(kLogError, u"Unable to load dll: %s", loadedPath);
    return false;
  }
  // Nothing else of the library is touched before its layer version is
  // known to be ours.
  const auto* version = static_cast<const uint32_t*>(library.GetSymbol(WideFromUtf8(kStoreLayerVersionSymbol)));
  if (version == nullptr || *version != kStoreLayerVersion) {
    KES_LOG(kLogInfo, u"%s library %s does not offer store layer %u; the client is not used", clientName,
            loadedPath, kStoreLayerVersion);
    UnloadLibrary(library.GetHandle());
    // Replaces the object whose handle was just unloaded, so the caller's member no longer refers
    // to it.
    library = TLibrary();
    return false;
  }
  return true;
}

template <typename Fn>
Fn Resolve(const TLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.GetSymbol(WideFromUtf8(name)));
}

std::string Utf8(const TString& text) { return Utf8FromWide(text); }

// Process-wide: an error is logged once per name in a row.
std::string& LastReportedError() {
  static std::string name;
  return name;
}

// Not owned. The holder's destructor clears it when it is the registered one, so the hooks do not
// reach a destroyed object.
TGameClientSDK* g_holder = nullptr;

}  // namespace

// ---- Steam --------------------------------------------------------------------

TSteamSDK::TSteamSDK() : TSteamSDK(DefaultLibraryPath()) {}

TSteamSDK::TSteamSDK(const TString& libraryPath) { Load(libraryPath); }

TString TSteamSDK::DefaultLibraryPath() {
  return LibraryInDataDir(u"steam_api", u"libsteam_api.so", u"libsteam_api.dylib");
}

void TSteamSDK::Load(const TString& path) {
  // Each step needs the one before: exports come from a loaded library, and Init calls them
  // without testing for null, so it runs only after ResolveExports has succeeded.
  if (!LoadLayerLibrary(library_, libraryPath_, path, "Steam")) return;
  KES_LOG(kLogInfo, u"Loaded steam library.");
  if (!ResolveExports()) return;
  if (Init()) return;
  // Whatever was obtained before the failure is not used.
  client_ = nullptr;
  // The controller is absent from this list because it is the last interface that can make Init
  // fail, so a failure never leaves one behind.
  user_ = nullptr;
  userStats_ = nullptr;
  remoteStorage_ = nullptr;
  friends_ = nullptr;
}

bool TSteamSDK::ResolveExports() {
  // Every lookup runs even after one has failed, so the log names each missing export in one go.
  init_ = Resolve<steamlayer::InitFn>(library_, "SteamAPI_InitSafe");
  if (!init_) KES_LOG(kLogError, u"SteamAPI_Init not found in: %s", libraryPath_);
  shutdown_ = Resolve<steamlayer::ShutdownFn>(library_, "SteamAPI_Shutdown");
  if (!shutdown_) KES_LOG(kLogError, u"SteamAPI_Shutdown not found in: %s", libraryPath_);
  clientEntry_ = Resolve<steamlayer::ClientFn>(library_, "SteamClient");
  if (!clientEntry_) KES_LOG(kLogError, u"SteamClient not found in: %s", libraryPath_);
  pipeEntry_ = Resolve<steamlayer::PipeFn>(library_, "SteamAPI_GetHSteamPipe");
  if (!pipeEntry_) KES_LOG(kLogError, u"SteamAPI_GetHSteamPipe not found in: %s", libraryPath_);
  userEntry_ = Resolve<steamlayer::UserFn>(library_, "SteamAPI_GetHSteamUser");
  if (!userEntry_) KES_LOG(kLogError, u"SteamAPI_GetHSteamUser not found in: %s", libraryPath_);
  runCallbacks_ = Resolve<steamlayer::RunCallbacksFn>(library_, "SteamAPI_RunCallbacks");
  if (!runCallbacks_) KES_LOG(kLogError, u"SteamAPI_RunCallbacks not found in: %s", libraryPath_);
  registerCallback_ = Resolve<steamlayer::RegisterCallbackFn>(library_, "SteamAPI_RegisterCallback");
  if (!registerCallback_) KES_LOG(kLogError, u"SteamAPI_RegisterCallback not found in: %s", libraryPath_);
  // The two callback exports are not required: without them the client still starts, and their
  // absence is only logged.
  return init_ && shutdown_ && clientEntry_ && pipeEntry_ && userEntry_;
}

bool TSteamSDK::Init() {
  if (!init_()) {
    KES_LOG(kLogWarning, u"Failed to initialize Steam API.");
    return false;
  }
  client_ = clientEntry_();
  if (!client_) {
    KES_LOG(kLogInfo, u"Steam client not active.");
    return false;
  }
  pipe_ = pipeEntry_();
  userHandle_ = userEntry_();
  if (pipe_ == -1 || userHandle_ == -1) {
    KES_LOG(kLogInfo, u"Steam: No connection possible");
    return false;
  }
  // Obtained one at a time, stopping at the first null. Load then clears what came before, so a
  // failed start leaves no partial set in use.
  userStats_ = client_->GetUserStats(userHandle_, pipe_, kUserStatsVersion);
  if (!userStats_) return false;
  remoteStorage_ = client_->GetRemoteStorage(userHandle_, pipe_, kRemoteStorageVersion);
  if (!remoteStorage_) return false;
  friends_ = client_->GetFriends(userHandle_, pipe_, kFriendsVersion);
  if (!friends_) return false;
  user_ = client_->GetUser(userHandle_, pipe_, kUserVersion);
  if (!user_) return false;
  controller_ = client_->GetController(userHandle_, pipe_, kControllerVersion);
  if (!controller_) return false;
  controller_->Init();
  controller_->RunFrame();
  apps_ = client_->GetApps(userHandle_, pipe_, kAppsVersion);
  // The request is sent only for a logged-on user. Being logged off and a refused request give the
  // same log line, and neither fails Init, so the interfaces remain in place.
  if (!(user_->LoggedOn() && userStats_->RequestCurrentStats()))
    KES_LOG(kLogError, u"Steam: RequestCurrentStats failed");
  return true;
}

TSteamSDK::~TSteamSDK() {
  if (shutdown_) shutdown_();
  // The library stays loaded: it may have left threads or handlers behind.
}

bool TSteamSDK::SetAchievement(const TString& name) {
  if (!userStats_) return false;
  // StoreStats runs only when the change was accepted, and the result is true only when both
  // succeed. Without the store call the change would not be sent to the Steam servers at this
  // point.
  return userStats_->SetAchievement(Utf8(name).c_str()) && userStats_->StoreStats();
}

bool TSteamSDK::ClearAchievement(const TString& name) {
  if (!userStats_) return false;
  return userStats_->ClearAchievement(Utf8(name).c_str()) && userStats_->StoreStats();
}

bool TSteamSDK::GetAchievement(const TString& name) {
  if (!userStats_) return false;
  bool achieved = false;
  // The call's result is ignored: a failed call that writes nothing leaves the flag at false.
  userStats_->GetAchievement(Utf8(name).c_str(), &achieved);
  return achieved;
}

int32_t TSteamSDK::GetStat(const TString& name) {
  if (!userStats_) return -1;
  int32_t value = 0;
  // -1 stands for both a missing client and a failed read, so a stat whose real value is -1 cannot
  // be told from an error.
  if (!userStats_->GetStat(Utf8(name).c_str(), &value)) return -1;
  return value;
}

bool TSteamSDK::SetStat(const TString& name, int32_t value) {
  if (!userStats_) return false;
  return userStats_->SetStat(Utf8(name).c_str(), value) && userStats_->StoreStats();
}

bool TSteamSDK::ResetStats(bool achievementsToo) {
  if (!userStats_) return false;
  return userStats_->ResetAllStats(achievementsToo) && userStats_->StoreStats();
}

bool TSteamSDK::OpenOverlayWebPage(const TString& url) {
  if (!friends_) return false;
  friends_->ActivateGameOverlayToWebPage(Utf8(url).c_str());
  return true;
}

void TSteamSDK::DeleteCloudFile(const TString& path) {
  if (!remoteStorage_) return;
  // Works on a copy, since NormalizePath changes its argument in place. A failed delete is logged
  // and not reported to the caller.
  TString normalised = path;
  NormalizePath(normalised);
  if (!remoteStorage_->FileDelete(Utf8(normalised).c_str()))
    KES_LOG(kLogWarning, u"Delete savegame from steam cloud failed");
}

void TSteamSDK::RunCallbacks() {
  if (controller_) controller_->RunFrame();
}

// ---- Galaxy listeners ---------------------------------------------------------

void TGalaxySDKAuthListener::OnAuthSuccess() {
  KES_LOG(kLogInfo, u"Galaxy client: Auth successfully");
  // Stats can be requested only once the user is signed in, which is why the request starts here
  // rather than in Init.
  if (stats_) stats_->RequestUserStatsAndAchievements(0);
}

void TGalaxySDKAuthListener::OnAuthFailure(int32_t reason) {
  const char16_t* text = nullptr;
  switch (reason) {
    case 0: text = u"Galaxy Client: Auth (Undefined error)"; break;
    case 1: text = u"Galaxy Client: Auth (Galaxy Service is not installed properly or fails to start)"; break;
    case 2: text = u"Galaxy Client: Auth (Galaxy Service is not signed in properly)"; break;
    case 3: text = u"Galaxy Client: Auth (Unable to communicate with backend services)"; break;
    case 5: text = u"Galaxy Client: Auth (Username or password is invalid)"; break;
    // Codes without a text, 4 among them, are dropped without a log line.
    default: return;
  }
  KES_LOG(kLogWarning, u"%s", text);
}

void TGalaxySDKAuthListener::OnAuthLost() { KES_LOG(kLogWarning, u"Galaxy Client: Auth (Lost)"); }

void TGalaxySDKUserStatsAndAchievementsRetrieveListener::OnRetrieveSuccess() {
  KES_LOG(kLogInfo, u"Galaxy client: Achievements and Stats retrieved");
  // IsReady(true) reads this flag once the listener exists, so it turns true only after the stats
  // have arrived.
  retrieved = true;
}

void TGalaxySDKUserStatsAndAchievementsRetrieveListener::OnRetrieveFailure() {
  KES_LOG(kLogWarning, u"Galaxy client: Achievements and Stats not retrieved");
  retrieved = false;
}

void TGalaxySDKOverlayInitListener::OnOverlayStateChanged(int32_t state) {
  KES_LOG(kLogInfo, u"GalaxyOverlay state: %d", state);
}

// ---- Galaxy -------------------------------------------------------------------

TGalaxySDK::TGalaxySDK() : TGalaxySDK(DefaultLibraryPath()) {}

TGalaxySDK::TGalaxySDK(const TString& libraryPath) { Load(libraryPath); }

TString TGalaxySDK::DefaultLibraryPath() { return LibraryInDataDir(u"Galaxy", u"libGalaxy.so", u"libGalaxy.dylib"); }

// Makes the next error count as new, so it is logged even when its name equals the last one.
void TGalaxySDK::ForgetReportedError() { LastReportedError().clear(); }

void TGalaxySDK::Load(const TString& path) {
  if (!LoadLayerLibrary(library_, libraryPath_, path, "Galaxy")) return;
  KES_LOG(kLogInfo, u"Loaded galaxy library.");
  factory_ = Resolve<galaxylayer::FactoryFn>(library_, galaxylayer::kFactorySymbol);
  if (!factory_) {
    KES_LOG(kLogError, u"GalaxyClient not found in: %s", libraryPath_);
    return;
  }
  instance_ = factory_();
  if (!instance_) KES_LOG(kLogInfo, u"Galaxy client not active.");
}

TGalaxySDK::~TGalaxySDK() {
  // Without an instance there is nothing to shut down and the library is unloaded here; after a
  // shutdown it stays loaded.
  if (!instance_) {
    if (library_.GetHandle()) UnloadLibrary(library_.GetHandle());
    return;
  }
  if (registrar_) {
    // The registrar was given raw pointers to the listeners, so they are unregistered first, then
    // the instance is shut down, and only then are the objects freed. Freeing them earlier could
    // leave a callback with a dangling pointer.
    if (statsListener_) registrar_->Unregister(galaxylayer::kStatsRetrieveListener, statsListener_.get());
    if (authListener_) registrar_->Unregister(galaxylayer::kAuthListener, authListener_.get());
    if (overlayListener_) registrar_->Unregister(galaxylayer::kOverlayStateListener, overlayListener_.get());
  }
  instance_->Shutdown();
  statsListener_.reset();
  authListener_.reset();
  overlayListener_.reset();
}

bool TGalaxySDK::IsReady(bool withListener) const {
  if (!instance_) return false;
  // Before Init there is no listener, and the answer then rests on the instance alone.
  if (withListener && statsListener_) return statsListener_->retrieved;
  return true;
}

bool TGalaxySDK::CheckError() {
  if (!instance_) return false;
  // Galaxy reports failures through GetError rather than by return value, so this is asked after
  // the calls whose outcome matters.
  const galaxylayer::Error* error = instance_->GetError();
  if (!error) return false;
  const char* name = error->GetName();
  const std::string text = name ? name : "";
  // Compares by name only, so the same error with a different message is not logged again. The
  // return value is true even when logging is skipped.
  if (text != LastReportedError()) {
    LastReportedError() = text;
    const char* message = error->GetMsg();
    KES_LOG(kLogError, "Galaxy client: (%s) %s", text.c_str(), message ? message : "");
  }
  return true;
}

bool TGalaxySDK::Init(const TString& clientId, const TString& clientSecret) {
  // Guards against a second start: the listeners below would be replaced while the registrar still
  // points to the old ones.
  if (!instance_ || user_ || stats_) return false;
  instance_->Init(Utf8(clientId).c_str(), Utf8(clientSecret).c_str(), false);
  // On an error here the user and stats pointers are still null, so Init may be tried again.
  if (CheckError()) return false;
  user_ = instance_->GetUser();
  stats_ = instance_->GetStats();
  utils_ = instance_->GetUtils();
  if (!user_ || !stats_ || !utils_) return false;
  statsListener_ = std::make_unique<TGalaxySDKUserStatsAndAchievementsRetrieveListener>();
  authListener_ = std::make_unique<TGalaxySDKAuthListener>(stats_);
  overlayListener_ = std::make_unique<TGalaxySDKOverlayInitListener>();
  registrar_ = instance_->GetListenerRegistrar();
  if (!registrar_) return false;
  registrar_->Register(galaxylayer::kStatsRetrieveListener, statsListener_.get());
  registrar_->Register(galaxylayer::kAuthListener, authListener_.get());
  registrar_->Register(galaxylayer::kOverlayStateListener, overlayListener_.get());
  // The listeners are registered before signing in so that the outcome is not missed. True means
  // that sign-in was started or already done; a started one reports later through the auth
  // listener, while ProcessData runs.
  if (!user_->SignedIn()) user_->SignIn(false);
  return true;
}

bool TGalaxySDK::SetAchievement(const TString& name) {
  if (!Usable()) return false;
  // These calls give no result that is used, so each is followed by CheckError. A failed change
  // returns before the store, and a failed store also gives false.
  stats_->SetAchievement(Utf8(name).c_str());
  if (CheckError()) return false;
  stats_->StoreStatsAndAchievements();
  return !CheckError();
}

bool TGalaxySDK::ClearAchievement(const TString& name) {
  if (!Usable()) return false;
  stats_->ClearAchievement(Utf8(name).c_str());
  if (CheckError()) return false;
  stats_->StoreStatsAndAchievements();
  return !CheckError();
}

bool TGalaxySDK::GetAchievement(const TString& name) {
  if (!Usable()) return false;
  bool unlocked = false;
  uint32_t unlockTime = 0;
  stats_->GetAchievement(Utf8(name).c_str(), unlocked, unlockTime, 0);
  if (CheckError()) return false;
  return unlocked;
}

int32_t TGalaxySDK::GetStat(const TString& name) {
  if (!Usable()) return -1;
  const int32_t value = stats_->GetStatInt(Utf8(name).c_str(), 0);
  if (CheckError()) return -1;
  return value;
}

bool TGalaxySDK::SetStat(const TString& name, int32_t value) {
  if (!Usable()) return false;
  stats_->SetStatInt(Utf8(name).c_str(), value);
  if (CheckError()) return false;
  stats_->StoreStatsAndAchievements();
  return !CheckError();
}

bool TGalaxySDK::ResetStats() {
  if (!Usable()) return false;
  stats_->ResetStatsAndAchievements();
  if (CheckError()) return false;
  stats_->StoreStatsAndAchievements();
  return !CheckError();
}

bool TGalaxySDK::OpenOverlayWebPage(const TString& url) {
  // The utils pointer is set by Init, so pages cannot open before that; an overlay in any other
  // state also gives false.
  if (!utils_ || utils_->GetOverlayState() != galaxylayer::kOverlayInitialised) return false;
  utils_->ShowOverlayWithWebPage(Utf8(url).c_str());
  return true;
}

void TGalaxySDK::ProcessData() {
  if (!instance_) return;
  // Only its logging matters here: an error left by an earlier call is recorded, and callbacks are
  // processed regardless.
  CheckError();
  instance_->ProcessData();
}

// ---- the holder -----------------------------------------------------------------

TGameClientSDK::TGameClientSDK() {
  // Steam loads and starts right here; Galaxy only loads and waits for its Init.
  steam_ = std::make_unique<TSteamSDK>();
  galaxy_ = std::make_unique<TGalaxySDK>();
}

TGameClientSDK::TGameClientSDK(const TString& steamLibrary, const TString& galaxyLibrary) {
  steam_ = std::make_unique<TSteamSDK>(steamLibrary);
  galaxy_ = std::make_unique<TGalaxySDK>(galaxyLibrary);
}

TGameClientSDK::~TGameClientSDK() {
  // Cleared before the SDKs are destroyed, so hooks called from then on find no holder. Another
  // registered holder is left alone.
  if (g_holder == this) g_holder = nullptr;
  steam_.reset();
  galaxy_.reset();
}

void SetRegisteredGameClientSDK(TGameClientSDK* holder) { g_holder = holder; }
TGameClientSDK* GetRegisteredGameClientSDK() { return g_holder; }

void InstallStoreClientHooks() {
  TStoreClientHooks hooks;
  // The lambdas capture nothing and read the holder when called, so the hooks may be installed
  // before a holder is registered and follow a later change of it.
  hooks.steamAvailable = [] { return g_holder != nullptr && g_holder->Steam().IsReady(); };
  hooks.steamReady = hooks.steamAvailable;
  hooks.runSteamCallbacks = [] {
    if (g_holder) g_holder->Steam().RunCallbacks();
  };
  hooks.deleteCloudFile = [](const TString& path) {
    if (g_holder) g_holder->Steam().DeleteCloudFile(path);
  };
  hooks.galaxyAvailable = [] { return g_holder != nullptr && g_holder->Galaxy().IsAvailable(); };
  hooks.processGalaxyData = [] {
    if (g_holder) g_holder->Galaxy().ProcessData();
  };
  hooks.galaxyReady = [](bool withListener) { return g_holder != nullptr && g_holder->Galaxy().IsReady(withListener); };
  // The script commands' achievements, stats, overlays and Galaxy's start;
  // without a holder each gives its failure value.
  hooks.steamGetAchievement = [](const TString& name) { return g_holder && g_holder->Steam().GetAchievement(name); };
  hooks.steamGetStat = [](const TString& name) { return g_holder ? g_holder->Steam().GetStat(name) : -1; };
  hooks.steamSetAchievement = [](const TString& name) { return g_holder && g_holder->Steam().SetAchievement(name); };
  hooks.steamClearAchievement = [](const TString& name) {
    return g_holder && g_holder->Steam().ClearAchievement(name);
  };
  hooks.steamSetStat = [](const TString& name, int32_t value) {
    return g_holder && g_holder->Steam().SetStat(name, value);
  };
  hooks.steamResetStats = [](bool achievementsToo) {
    return g_holder && g_holder->Steam().ResetStats(achievementsToo);
  };
  hooks.steamOpenOverlayWebPage = [](const TString& url) {
    return g_holder && g_holder->Steam().OpenOverlayWebPage(url);
  };
  hooks.galaxyGetAchievement = [](const TString& name) { return g_holder && g_holder->Galaxy().GetAchievement(name); };
  hooks.galaxyGetStat = [](const TString& name) { return g_holder ? g_holder->Galaxy().GetStat(name) : -1; };
  hooks.galaxySetAchievement = [](const TString& name) { return g_holder && g_holder->Galaxy().SetAchievement(name); };
  hooks.galaxyClearAchievement = [](const TString& name) {
    return g_holder && g_holder->Galaxy().ClearAchievement(name);
  };
  hooks.galaxySetStat = [](const TString& name, int32_t value) {
    return g_holder && g_holder->Galaxy().SetStat(name, value);
  };
  hooks.galaxyResetStats = [] { return g_holder && g_holder->Galaxy().ResetStats(); };
  hooks.galaxyInit = [](const TString& clientId, const TString& clientSecret) {
    return g_holder && g_holder->Galaxy().Init(clientId, clientSecret);
  };
  hooks.galaxyOpenOverlayWebPage = [](const TString& url) {
    return g_holder && g_holder->Galaxy().OpenOverlayWebPage(url);
  };
  SetStoreClientHooks(hooks);
}

void RemoveStoreClientHooks() { SetStoreClientHooks(TStoreClientHooks()); }
