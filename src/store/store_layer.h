#pragma once
// The flat layer through which the player drives a store client library.
// Both sides are declared here: the player calls these exports and
// interfaces, and a library built against this header provides them.
//
// A library is driven only when it exports kStoreLayerVersionSymbol holding
// kStoreLayerVersion. The vendors' own libraries do not: their C++ layouts
// are not known here, and calling them through guessed vtable slots could
// do anything, so such a library is left alone.
#include <cstdint>

constexpr uint32_t kStoreLayerVersion = 1;
// A `const uint32_t` data export, so that checking it runs no library code.
constexpr const char* kStoreLayerVersionSymbol = "KesStoreLayerVersion";

// ---- Steam ------------------------------------------------------------------

namespace steamlayer {

struct AnalogActionData {
  int32_t mode = 0;
  float x = 0;
  float y = 0;
  bool active = false;
};

struct DigitalActionData {
  bool state = false;
  bool active = false;
};

struct MotionData {
  float rotQuatX = 0, rotQuatY = 0, rotQuatZ = 0, rotQuatW = 0;
  float posAccelX = 0, posAccelY = 0, posAccelZ = 0;
  float rotVelX = 0, rotVelY = 0, rotVelZ = 0;
};

constexpr int kMaxControllers = 16;
constexpr int kMaxOrigins = 8;

class UserStats {
 public:
  virtual ~UserStats() = default;
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
};

class RemoteStorage {
 public:
  virtual ~RemoteStorage() = default;
  virtual bool FileDelete(const char* file) = 0;
};

class Friends {
 public:
  virtual ~Friends() = default;
  virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
};

class User {
 public:
  virtual ~User() = default;
  virtual bool LoggedOn() = 0;
};

class Apps {
 public:
  virtual ~Apps() = default;
  virtual const char* GetCurrentGameLanguage() = 0;
};

class Controller {
 public:
  virtual ~Controller() = default;
  virtual bool Init() = 0;
  virtual void RunFrame() = 0;
  // Fills at most kMaxControllers handles; the count.
  virtual int32_t GetConnectedControllers(uint64_t* handles) = 0;
  virtual uint64_t GetControllerForGamepadIndex(int32_t index) = 0;
  virtual int32_t GetGamepadIndexForController(uint64_t controller) = 0;
  virtual void ActivateActionSet(uint64_t controller, uint64_t actionSet) = 0;
  virtual uint64_t GetActionSetHandle(const char* name) = 0;
  virtual uint64_t GetAnalogActionHandle(const char* name) = 0;
  virtual uint64_t GetDigitalActionHandle(const char* name) = 0;
  virtual uint64_t GetCurrentActionSet(uint64_t controller) = 0;
  // Fill at most kMaxOrigins origins; the count.
  virtual int32_t GetAnalogActionOrigins(uint64_t controller, uint64_t actionSet, uint64_t action,
                                         int32_t* origins) = 0;
  virtual int32_t GetDigitalActionOrigins(uint64_t controller, uint64_t actionSet, uint64_t action,
                                          int32_t* origins) = 0;
  virtual const char* GetGlyphForActionOrigin(int32_t origin) = 0;
  virtual const char* GetStringForActionOrigin(int32_t origin) = 0;
  virtual AnalogActionData GetAnalogActionData(uint64_t controller, uint64_t action) = 0;
  virtual DigitalActionData GetDigitalActionData(uint64_t controller, uint64_t action) = 0;
  virtual MotionData GetMotionData(uint64_t controller) = 0;
  virtual bool ShowBindingPanel(uint64_t controller) = 0;
};

// Each getter answers null when the library offers no interface of that
// version.
class Client {
 public:
  virtual ~Client() = default;
  virtual UserStats* GetUserStats(int32_t user, int32_t pipe, const char* version) = 0;
  virtual RemoteStorage* GetRemoteStorage(int32_t user, int32_t pipe, const char* version) = 0;
  virtual Friends* GetFriends(int32_t user, int32_t pipe, const char* version) = 0;
  virtual User* GetUser(int32_t user, int32_t pipe, const char* version) = 0;
  virtual Controller* GetController(int32_t user, int32_t pipe, const char* version) = 0;
  virtual Apps* GetApps(int32_t user, int32_t pipe, const char* version) = 0;
};

// The exports, by name.
using InitFn = bool (*)();
using ShutdownFn = void (*)();
using RunCallbacksFn = void (*)();
using RegisterCallbackFn = void (*)(void* callback, int32_t id);
using ClientFn = Client* (*)();
using PipeFn = int32_t (*)();
using UserFn = int32_t (*)();

}  // namespace steamlayer

// ---- GOG Galaxy ---------------------------------------------------------------

namespace galaxylayer {

// Listener kinds, as the registrar takes them.
constexpr int32_t kAuthListener = 7;
constexpr int32_t kStatsRetrieveListener = 12;
constexpr int32_t kOverlayStateListener = 41;
constexpr int32_t kOverlayInitialised = 4;

class Listener {
 public:
  virtual ~Listener() = default;
};

class AuthListener : public Listener {
 public:
  virtual void OnAuthSuccess() = 0;
  virtual void OnAuthFailure(int32_t reason) = 0;
  virtual void OnAuthLost() = 0;
};

class StatsRetrieveListener : public Listener {
 public:
  virtual void OnRetrieveSuccess() = 0;
  virtual void OnRetrieveFailure() = 0;
};

class OverlayStateListener : public Listener {
 public:
  virtual void OnOverlayStateChanged(int32_t state) = 0;
};

class ListenerRegistrar {
 public:
  virtual ~ListenerRegistrar() = default;
  virtual void Register(int32_t kind, Listener* listener) = 0;
  virtual void Unregister(int32_t kind, Listener* listener) = 0;
};

class Error {
 public:
  virtual ~Error() = default;
  virtual const char* GetName() const = 0;
  virtual const char* GetMsg() const = 0;
};

class User {
 public:
  virtual ~User() = default;
  virtual bool SignedIn() = 0;
  virtual void SignIn(bool requireOnline) = 0;
};

class Stats {
 public:
  virtual ~Stats() = default;
  virtual void RequestUserStatsAndAchievements(uint64_t user) = 0;
  virtual void SetAchievement(const char* name) = 0;
  virtual void ClearAchievement(const char* name) = 0;
  virtual void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, uint64_t user) = 0;
  virtual int32_t GetStatInt(const char* name, uint64_t user) = 0;
  virtual void SetStatInt(const char* name, int32_t value) = 0;
  virtual void ResetStatsAndAchievements() = 0;
  virtual void StoreStatsAndAchievements() = 0;
};

class Utils {
 public:
  virtual ~Utils() = default;
  virtual int32_t GetOverlayState() = 0;
  virtual void ShowOverlayWithWebPage(const char* url) = 0;
};

class Apps {
 public:
  virtual ~Apps() = default;
  virtual const char* GetCurrentGameLanguage(uint64_t product) = 0;
};

class Instance {
 public:
  virtual ~Instance() = default;
  virtual void Init(const char* clientId, const char* clientSecret, bool throwExceptions) = 0;
  virtual void Shutdown() = 0;
  virtual void ProcessData() = 0;
  // Null when the last call reported no error.
  virtual const Error* GetError() = 0;
  virtual User* GetUser() = 0;
  virtual Stats* GetStats() = 0;
  virtual Utils* GetUtils() = 0;
  virtual Apps* GetApps() = 0;
  virtual ListenerRegistrar* GetListenerRegistrar() = 0;
};

// The factory export of this layer on Linux.
constexpr const char* kFactorySymbol = "KesGalaxyCreateInstance";
using FactoryFn = Instance* (*)();

}  // namespace galaxylayer
