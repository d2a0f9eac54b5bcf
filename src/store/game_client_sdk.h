#pragma once
// The store clients: Steam and GOG Galaxy, each loaded at start-up from the
// data folder when its library is there and offers the store layer
// (store_layer.h). A client that is missing answers every operation with
// "not available" (false, -1, nothing). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/platform/library.h"
#include "foundation/text/tstring.h"
#include "store/store_layer.h"

class TSteamSDK {
 public:
  // Looks for the library in the data folder.
  TSteamSDK();
  // Looks for the library at `libraryPath`.
  explicit TSteamSDK(const TString& libraryPath);
  virtual ~TSteamSDK();
  TSteamSDK(const TSteamSDK&) = delete;
  TSteamSDK& operator=(const TSteamSDK&) = delete;

  // The user-stats interface was obtained.
  bool IsReady() const { return userStats_ != nullptr; }
  bool SetAchievement(const TString& name);
  bool ClearAchievement(const TString& name);
  bool GetAchievement(const TString& name);
  int32_t GetStat(const TString& name);
  bool SetStat(const TString& name, int32_t value);
  bool ResetStats(bool achievementsToo);
  bool OpenOverlayWebPage(const TString& url);
  void DeleteCloudFile(const TString& path);
  // The per-frame pump.
  void RunCallbacks();

  // For the script objects; null when missing.
  steamlayer::Controller* GetController() const { return controller_; }
  steamlayer::Apps* GetApps() const { return apps_; }
  const TString& GetLibraryPath() const { return libraryPath_; }

  // The library path of the data folder.
  static TString DefaultLibraryPath();

 private:
  void Load(const TString& path);
  bool ResolveExports();
  bool Init();

  TLibrary library_;
  TString libraryPath_;
  steamlayer::InitFn init_ = nullptr;
  steamlayer::ShutdownFn shutdown_ = nullptr;
  steamlayer::RunCallbacksFn runCallbacks_ = nullptr;
  steamlayer::RegisterCallbackFn registerCallback_ = nullptr;
  steamlayer::ClientFn clientEntry_ = nullptr;
  steamlayer::PipeFn pipeEntry_ = nullptr;
  steamlayer::UserFn userEntry_ = nullptr;
  steamlayer::Controller* controller_ = nullptr;
  steamlayer::Apps* apps_ = nullptr;
  steamlayer::Client* client_ = nullptr;
  steamlayer::User* user_ = nullptr;
  steamlayer::UserStats* userStats_ = nullptr;
  steamlayer::RemoteStorage* remoteStorage_ = nullptr;
  steamlayer::Friends* friends_ = nullptr;
  int32_t pipe_ = -1;
  int32_t userHandle_ = -1;
};

class TGalaxySDKAuthListener : public galaxylayer::AuthListener {
 public:
  explicit TGalaxySDKAuthListener(galaxylayer::Stats* stats) : stats_(stats) {}
  void OnAuthSuccess() override;
  void OnAuthFailure(int32_t reason) override;
  void OnAuthLost() override;

 private:
  galaxylayer::Stats* stats_;
};

class TGalaxySDKUserStatsAndAchievementsRetrieveListener : public galaxylayer::StatsRetrieveListener {
 public:
  void OnRetrieveSuccess() override;
  void OnRetrieveFailure() override;
  bool retrieved = false;
};

class TGalaxySDKOverlayInitListener : public galaxylayer::OverlayStateListener {
 public:
  void OnOverlayStateChanged(int32_t state) override;
};

class TGalaxySDK {
 public:
  TGalaxySDK();
  explicit TGalaxySDK(const TString& libraryPath);
  virtual ~TGalaxySDK();
  TGalaxySDK(const TGalaxySDK&) = delete;
  TGalaxySDK& operator=(const TGalaxySDK&) = delete;

  // The instance exists.
  bool IsAvailable() const { return instance_ != nullptr; }
  // False without an instance; with `withListener` and a stats listener,
  // whether the statistics were retrieved; otherwise true.
  bool IsReady(bool withListener) const;
  // Once per run; the secret goes to the library only.
  bool Init(const TString& clientId, const TString& clientSecret);
  // True when the last call reported an error. The error is logged once
  // per distinct name, but every report fails its call.
  bool CheckError();
  bool SetAchievement(const TString& name);
  bool ClearAchievement(const TString& name);
  bool GetAchievement(const TString& name);
  int32_t GetStat(const TString& name);
  bool SetStat(const TString& name, int32_t value);
  bool ResetStats();
  bool OpenOverlayWebPage(const TString& url);
  // The per-frame pump; the listeners answer during it.
  void ProcessData();
  galaxylayer::Instance* GetInstance() const { return instance_; }
  const TString& GetLibraryPath() const { return libraryPath_; }

  static TString DefaultLibraryPath();
  // Forgets the last logged error name (process-wide), for tests.
  static void ForgetReportedError();

 private:
  void Load(const TString& path);
  bool Usable() const { return stats_ != nullptr && statsListener_ && statsListener_->retrieved; }

  TLibrary library_;
  TString libraryPath_;
  galaxylayer::FactoryFn factory_ = nullptr;
  galaxylayer::Instance* instance_ = nullptr;
  galaxylayer::User* user_ = nullptr;
  galaxylayer::Stats* stats_ = nullptr;
  galaxylayer::Utils* utils_ = nullptr;
  galaxylayer::ListenerRegistrar* registrar_ = nullptr;
  std::unique_ptr<TGalaxySDKUserStatsAndAchievementsRetrieveListener> statsListener_;
  std::unique_ptr<TGalaxySDKAuthListener> authListener_;
  std::unique_ptr<TGalaxySDKOverlayInitListener> overlayListener_;
};

// The two clients; Steam is made first.
class TGameClientSDK {
 public:
  TGameClientSDK();
  TGameClientSDK(const TString& steamLibrary, const TString& galaxyLibrary);
  virtual ~TGameClientSDK();
  TGameClientSDK(const TGameClientSDK&) = delete;
  TGameClientSDK& operator=(const TGameClientSDK&) = delete;

  TSteamSDK& Steam() { return *steam_; }
  TGalaxySDK& Galaxy() { return *galaxy_; }

 private:
  std::unique_ptr<TSteamSDK> steam_;
  std::unique_ptr<TGalaxySDK> galaxy_;
};

// The holder the script functions and the store-client hooks use; the
// master control registers its own. Null: no client.
void SetRegisteredGameClientSDK(TGameClientSDK* holder);
TGameClientSDK* GetRegisteredGameClientSDK();

// Fills foundation's store-client hooks over the registered holder, and
// empties them again.
void InstallStoreClientHooks();
void RemoveStoreClientHooks();
