// A Steam library of the store layer for tests. STANDIN_OMIT_<export>
// leaves an export out; STANDIN_VERSION sets the layer version it offers,
// STANDIN_NO_VERSION offers none. With the control's tape on, every answer
// comes from the tape instead (standin_tape.h).
#include <string>

#include "store/support/standin_control.h"

namespace {

// Holds both what a test sets, such as failing and nullInterface, and what the code under test
// did, in calls, stats and achieved. The classes below have no data members, so resetting this
// object resets them all.
TSteamStandIn& State() {
  static TSteamStandIn state;
  return state;
}

void Record(const std::string& call) { State().calls.push_back(call); }
TStandInTape* Tape() { return State().tape.on ? &State().tape : nullptr; }
// failing holds bare names such as "SetStat", not the logged form with arguments, so a failure
// applies to every use of that call. On the tape a set flag means failure.
bool Answer(const std::string& call) {
  if (TStandInTape* tape = Tape()) return !tape->Flag();
  return State().failing.count(call) == 0;
}
std::string Text(uint64_t v) { return std::to_string(v); }

class StandInStats : public steamlayer::UserStats {
 public:
  bool RequestCurrentStats() override {
    Record("RequestCurrentStats");
    return Answer("RequestCurrentStats");
  }
  bool GetStat(const char* name, int32_t* value) override {
    Record(std::string("GetStat(") + name + ")");
    if (TStandInTape* tape = Tape()) {
      // True without writing the value is an answer too.
      const uint8_t how = tape->Byte();
      // Bit 1 decides whether the value is written and bit 0 whether the call fails,
      // independently: 2 writes and succeeds, 3 writes and still fails, 1 fails with the value
      // untouched.
      if (how & 2) *value = tape->Int32();
      return (how & 1) == 0;
    }
    auto found = State().stats.find(name);
    // A stat that isn't in the map is a failure, and the caller's value stays as it was.
    if (!Answer("GetStat") || found == State().stats.end()) return false;
    *value = found->second;
    return true;
  }
  bool SetStat(const char* name, int32_t value) override {
    Record(std::string("SetStat(") + name + "," + std::to_string(value) + ")");
    // A refused change must not show up in a later GetStat, so the answer comes before the store.
    if (!Answer("SetStat")) return false;
    State().stats[name] = value;
    return true;
  }
  bool GetAchievement(const char* name, bool* achieved) override {
    Record(std::string("GetAchievement(") + name + ")");
    if (TStandInTape* tape = Tape()) {
      const uint8_t how = tape->Byte();
      // Here bit 2 carries the value: 6 writes true, 2 writes false, and both succeed as bit 0 is
      // clear.
      if (how & 2) *achieved = (how & 4) != 0;
      return (how & 1) == 0;
    }
    // Success doesn't depend on the name: unlike a stat, an achievement that was not set is
    // reported as false rather than as a failure.
    if (!Answer("GetAchievement")) return false;
    *achieved = State().achieved.count(name) > 0;
    return true;
  }
  bool SetAchievement(const char* name) override {
    Record(std::string("SetAchievement(") + name + ")");
    if (!Answer("SetAchievement")) return false;
    State().achieved.insert(name);
    return true;
  }
  bool ClearAchievement(const char* name) override {
    Record(std::string("ClearAchievement(") + name + ")");
    if (!Answer("ClearAchievement")) return false;
    State().achieved.erase(name);
    return true;
  }
  bool StoreStats() override {
    Record("StoreStats");
    return Answer("StoreStats");
  }
  bool ResetAllStats(bool achievementsToo) override {
    // The call is only logged and answered: stats and achieved keep their contents, so a test has
    // to check the reset by the log.
    Record(std::string("ResetAllStats(") + (achievementsToo ? "true" : "false") + ")");
    return Answer("ResetAllStats");
  }
};

class StandInStorage : public steamlayer::RemoteStorage {
 public:
  bool FileDelete(const char* file) override {
    Record(std::string("FileDelete(") + file + ")");
    return Answer("FileDelete");
  }
};

class StandInFriends : public steamlayer::Friends {
 public:
  void ActivateGameOverlayToWebPage(const char* url) override {
    Record(std::string("ActivateGameOverlayToWebPage(") + url + ")");
  }
};

class StandInUser : public steamlayer::User {
 public:
  bool LoggedOn() override {
    Record("LoggedOn");
    if (TStandInTape* tape = Tape()) return !tape->Flag();
    return State().loggedOn;
  }
};

class StandInApps : public steamlayer::Apps {
 public:
  const char* GetCurrentGameLanguage() override {
    Record("GetCurrentGameLanguage");
    if (TStandInTape* tape = Tape()) return tape->Text();
    return State().language.c_str();
  }
};

class StandInController : public steamlayer::Controller {
  // One value serves controllers, action sets and actions alike, so without the tape the log, not
  // the returned handle, shows which was asked for.
  static uint64_t Handle() {
    if (TStandInTape* tape = Tape()) return tape->UInt64();
    return State().handle;
  }

 public:
  bool Init() override {
    Record("ControllerInit");
    if (TStandInTape* tape = Tape()) return !tape->Flag();
    return true;
  }
  void RunFrame() override { Record("RunFrame"); }
  int32_t GetConnectedControllers(uint64_t* handles) override {
    Record("GetConnectedControllers");
    if (TStandInTape* tape = Tape()) {
      const int32_t count = tape->Count();
      // The count from the tape is returned as it is, but writing stops at kMaxControllers; the
      // caller's array must have that much room, and the count may differ from the number of
      // handles written.
      for (int32_t i = 0; i < count && i < steamlayer::kMaxControllers; ++i) handles[i] = tape->UInt64();
      return count;
    }
    int32_t n = 0;
    for (uint64_t h : State().controllers) {
      if (n == steamlayer::kMaxControllers) break;
      handles[n++] = h;
    }
    return n;
  }
  uint64_t GetControllerForGamepadIndex(int32_t index) override {
    Record("GetControllerForGamepadIndex(" + std::to_string(index) + ")");
    return Handle();
  }
  int32_t GetGamepadIndexForController(uint64_t controller) override {
    Record("GetGamepadIndexForController(" + Text(controller) + ")");
    if (TStandInTape* tape = Tape()) return tape->Int32();
    return 2;
  }
  void ActivateActionSet(uint64_t controller, uint64_t actionSet) override {
    Record("ActivateActionSet(" + Text(controller) + "," + Text(actionSet) + ")");
  }
  uint64_t GetActionSetHandle(const char* name) override {
    Record(std::string("GetActionSetHandle(") + name + ")");
    return Handle();
  }
  uint64_t GetAnalogActionHandle(const char* name) override {
    Record(std::string("GetAnalogActionHandle(") + name + ")");
    return Handle();
  }
  uint64_t GetDigitalActionHandle(const char* name) override {
    Record(std::string("GetDigitalActionHandle(") + name + ")");
    return Handle();
  }
  uint64_t GetCurrentActionSet(uint64_t controller) override {
    Record("GetCurrentActionSet(" + Text(controller) + ")");
    return Handle();
  }
  // Common part of the two origin queries; what is the name logged, so they can be told apart. As
  // with controllers, the count from the tape is returned unbounded while the array gets at most
  // kMaxOrigins entries.
  int32_t Origins(const char* what, uint64_t c, uint64_t s, uint64_t a, int32_t* origins) {
    Record(std::string(what) + "(" + Text(c) + "," + Text(s) + "," + Text(a) + ")");
    if (TStandInTape* tape = Tape()) {
      const int32_t count = tape->Count();
      for (int32_t i = 0; i < count && i < steamlayer::kMaxOrigins; ++i) origins[i] = tape->Int32();
      return count;
    }
    int32_t n = 0;
    for (int32_t o : State().origins) {
      if (n == steamlayer::kMaxOrigins) break;
      origins[n++] = o;
    }
    return n;
  }
  int32_t GetAnalogActionOrigins(uint64_t c, uint64_t s, uint64_t a, int32_t* origins) override {
    return Origins("GetAnalogActionOrigins", c, s, a, origins);
  }
  int32_t GetDigitalActionOrigins(uint64_t c, uint64_t s, uint64_t a, int32_t* origins) override {
    return Origins("GetDigitalActionOrigins", c, s, a, origins);
  }
  const char* GetGlyphForActionOrigin(int32_t origin) override {
    Record("GetGlyphForActionOrigin(" + std::to_string(origin) + ")");
    if (TStandInTape* tape = Tape()) return tape->Text();
    return "glyphs/button_a.png";
  }
  const char* GetStringForActionOrigin(int32_t origin) override {
    Record("GetStringForActionOrigin(" + std::to_string(origin) + ")");
    if (TStandInTape* tape = Tape()) return tape->Text();
    return "A Button";
  }
  steamlayer::AnalogActionData GetAnalogActionData(uint64_t c, uint64_t a) override {
    Record("GetAnalogActionData(" + Text(c) + "," + Text(a) + ")");
    if (TStandInTape* tape = Tape()) {
      steamlayer::AnalogActionData data;
      // Separate statements fix the order in which the tape is read: mode, x, y, active. A changed
      // order would give another result for the same tape.
      data.mode = tape->Int32();
      data.x = tape->Float();
      data.y = tape->Float();
      data.active = tape->Flag();
      return data;
    }
    return {3, 0.5f, -0.25f, true};
  }
  steamlayer::DigitalActionData GetDigitalActionData(uint64_t c, uint64_t a) override {
    Record("GetDigitalActionData(" + Text(c) + "," + Text(a) + ")");
    if (TStandInTape* tape = Tape()) {
      const uint8_t bits = tape->Byte();
      return {(bits & 1) != 0, (bits & 2) != 0};
    }
    return {true, false};
  }
  steamlayer::MotionData GetMotionData(uint64_t c) override {
    Record("GetMotionData(" + Text(c) + ")");
    if (TStandInTape* tape = Tape()) {
      steamlayer::MotionData data;
      // The list order is the tape order: four rotation values, three accelerations, three
      // rotation speeds, ten floats in all.
      for (float* field : {&data.rotQuatX, &data.rotQuatY, &data.rotQuatZ, &data.rotQuatW, &data.posAccelX,
                           &data.posAccelY, &data.posAccelZ, &data.rotVelX, &data.rotVelY, &data.rotVelZ})
        *field = tape->Float();
      return data;
    }
    // The last six values are all different, so a mix-up among them shows in a test; the first
    // four are alike and wouldn't reveal one.
    return {9, 9, 9, 9, 1, 2, 3, 4, 5, 6};
  }
  bool ShowBindingPanel(uint64_t c) override {
    Record("ShowBindingPanel(" + Text(c) + ")");
    if (TStandInTape* tape = Tape()) return !tape->Flag();
    return true;
  }
};

StandInStats g_stats;
StandInStorage g_storage;
StandInFriends g_friends;
StandInUser g_user;
StandInApps g_apps;
StandInController g_controller;

// Logs the call with user, pipe and version, then picks the answer. nullInterface is compared with
// the version string rather than with the getter's name, so two getters asked with the same
// version would both give null.
template <typename T>
T* Interface(const char* what, int32_t user, int32_t pipe, const char* version, T* object) {
  Record(std::string(what) + "(" + std::to_string(user) + "," + std::to_string(pipe) + "," + version + ")");
  if (TStandInTape* tape = Tape()) return tape->Flag() ? nullptr : object;
  return State().nullInterface == version ? nullptr : object;
}

// The interfaces it returns are the static objects above, so their pointers stay the same across
// resets and need no release.
class StandInClient : public steamlayer::Client {
 public:
  steamlayer::UserStats* GetUserStats(int32_t u, int32_t p, const char* v) override {
    return Interface("GetUserStats", u, p, v, &g_stats);
  }
  steamlayer::RemoteStorage* GetRemoteStorage(int32_t u, int32_t p, const char* v) override {
    return Interface("GetRemoteStorage", u, p, v, &g_storage);
  }
  steamlayer::Friends* GetFriends(int32_t u, int32_t p, const char* v) override {
    return Interface("GetFriends", u, p, v, &g_friends);
  }
  steamlayer::User* GetUser(int32_t u, int32_t p, const char* v) override {
    return Interface("GetUser", u, p, v, &g_user);
  }
  steamlayer::Controller* GetController(int32_t u, int32_t p, const char* v) override {
    return Interface("GetController", u, p, v, &g_controller);
  }
  steamlayer::Apps* GetApps(int32_t u, int32_t p, const char* v) override {
    return Interface("GetApps", u, p, v, &g_apps);
  }
};

StandInClient g_client;

}  // namespace

extern "C" {

#ifndef STANDIN_NO_VERSION
#ifndef STANDIN_VERSION
#define STANDIN_VERSION kStoreLayerVersion
#endif
// Gives the constant external linkage; without it a const at namespace scope stays private to the
// file, even inside extern "C" braces.
extern const uint32_t KesStoreLayerVersion;
const uint32_t KesStoreLayerVersion = STANDIN_VERSION;
#endif

TSteamStandIn* KesTestSteamStandIn() {
  // The static is assigned to, not replaced, so a pointer from an earlier call stays valid but
  // sees everything reset.
  State() = TSteamStandIn();
  return &State();
}

#ifndef STANDIN_OMIT_SteamAPI_InitSafe
// Each of these exports has its own switch, so a library can be built that lacks just this symbol.
bool SteamAPI_InitSafe() {
  Record("SteamAPI_InitSafe");
  if (TStandInTape* tape = Tape()) return !tape->Flag();
  return State().initResult;
}
#endif
#ifndef STANDIN_OMIT_SteamAPI_Shutdown
// State is kept on shutdown, so a test can still read the log afterwards.
void SteamAPI_Shutdown() { Record("SteamAPI_Shutdown"); }
#endif
#ifndef STANDIN_OMIT_SteamAPI_RunCallbacks
// Delivers nothing: this library has no event queue, and the callbacks passed to the function
// below are dropped.
void SteamAPI_RunCallbacks() { Record("SteamAPI_RunCallbacks"); }
#endif
#ifndef STANDIN_OMIT_SteamAPI_RegisterCallback
void SteamAPI_RegisterCallback(void*, int32_t) { Record("SteamAPI_RegisterCallback"); }
#endif
#ifndef STANDIN_OMIT_SteamClient
steamlayer::Client* SteamClient() {
  Record("SteamClient");
  if (TStandInTape* tape = Tape()) return tape->Flag() ? nullptr : &g_client;
  return State().clientNull ? nullptr : &g_client;
}
#endif
#ifndef STANDIN_OMIT_SteamAPI_GetHSteamPipe
int32_t SteamAPI_GetHSteamPipe() {
  Record("SteamAPI_GetHSteamPipe");
  // -1 gets a flag of its own, since an arbitrary number would hardly ever hit it; the tape is
  // read for the number only when the flag is clear.
  if (TStandInTape* tape = Tape()) return tape->Flag() ? -1 : tape->Int32();
  return State().pipe;
}
#endif
#ifndef STANDIN_OMIT_SteamAPI_GetHSteamUser
int32_t SteamAPI_GetHSteamUser() {
  Record("SteamAPI_GetHSteamUser");
  if (TStandInTape* tape = Tape()) return tape->Flag() ? -1 : tape->Int32();
  return State().user;
}
#endif

}  // extern "C"
