// A GOG Galaxy library of the store layer for tests. STANDIN_OMIT_FACTORY
// leaves the factory out; STANDIN_NO_VERSION offers no layer version. With
// the control's tape on, every answer comes from the tape instead
// (standin_tape.h).
#include <cstdlib>
#include <string>

#include "store/support/standin_control.h"

namespace {

// Everything a test sets or reads lives in this one object; being a function-local static, it
// exists by the first call, whatever order static objects are built in.
TGalaxyStandIn& State() {
  static TGalaxyStandIn state;
  return state;
}

// Null means that the tape is off, so the answers below try the tape first and then fall back to
// the scripted state.
TStandInTape* Tape() { return State().tape.on ? &State().tape : nullptr; }

class StandInError : public galaxylayer::Error {
 public:
  const char* GetName() const override {
    if (TStandInTape* tape = Tape()) return tape->Text();
    return name.c_str();
  }
  const char* GetMsg() const override {
    if (TStandInTape* tape = Tape()) return tape->Text();
    return message.c_str();
  }
  std::string name, message;
};

StandInError g_error;
bool g_errorSet = false;

// Each call replaces the last error, as the SDK's calls do.
void Record(const std::string& call, const std::string& name) {
  State().calls.push_back(call);
  // A name absent from errors clears the last error, so a scripted one can be read only until the
  // next recorded call. GetError itself doesn't record and leaves it standing. The look-up uses
  // the bare name, while the log keeps the arguments.
  auto found = State().errors.find(name);
  g_errorSet = found != State().errors.end();
  if (g_errorSet) {
    g_error.name = found->second.first;
    g_error.message = found->second.second;
  }
}

class StandInUser : public galaxylayer::User {
 public:
  bool SignedIn() override {
    Record("SignedIn", "SignedIn");
    if (TStandInTape* tape = Tape()) return tape->Flag();
    return State().signedIn;
  }
  void SignIn(bool requireOnline) override {
    Record(std::string("SignIn(") + (requireOnline ? "true" : "false") + ")", "SignIn");
    // The answer isn't given here but at the next ProcessData, and it is queued even when an error
    // is scripted for SignIn. A test that wants another outcome has to change pending itself.
    State().pending.push_back("authSuccess");
  }
};

class StandInStats : public galaxylayer::Stats {
 public:
  void RequestUserStatsAndAchievements(uint64_t user) override {
    Record("RequestUserStatsAndAchievements(" + std::to_string(user) + ")", "RequestUserStatsAndAchievements");
    State().pending.push_back(State().retrieveFails ? "retrieveFailed" : "retrieved");
  }
  void SetAchievement(const char* name) override {
    Record(std::string("SetAchievement(") + name + ")", "SetAchievement");
    State().unlocked.insert(name);
  }
  void ClearAchievement(const char* name) override {
    Record(std::string("ClearAchievement(") + name + ")", "ClearAchievement");
    State().unlocked.erase(name);
  }
  void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, uint64_t user) override {
    Record(std::string("GetAchievement(") + name + "," + std::to_string(user) + ")", "GetAchievement");
    if (TStandInTape* tape = Tape()) {
      // Neither out-parameter need be written.
      const uint8_t how = tape->Byte();
      // Bit 0 says whether unlocked is written and bit 1 what it gets; bit 2 says whether the time
      // is written. So 3 writes true, 1 writes false, 4 writes just the time and 0 leaves both as
      // the caller had them.
      if (how & 1) unlocked = (how & 2) != 0;
      if (how & 4) unlockTime = tape->Bits32();
      return;
    }
    unlocked = State().unlocked.count(name) > 0;
    unlockTime = unlocked ? 1700000000u : 0u;
  }
  int32_t GetStatInt(const char* name, uint64_t user) override {
    Record(std::string("GetStatInt(") + name + "," + std::to_string(user) + ")", "GetStatInt");
    if (TStandInTape* tape = Tape()) return tape->Int32();
    auto found = State().stats.find(name);
    return found == State().stats.end() ? 0 : found->second;
  }
  void SetStatInt(const char* name, int32_t value) override {
    Record(std::string("SetStatInt(") + name + "," + std::to_string(value) + ")", "SetStatInt");
    State().stats[name] = value;
  }
  void ResetStatsAndAchievements() override { Record("ResetStatsAndAchievements", "ResetStatsAndAchievements"); }
  void StoreStatsAndAchievements() override { Record("StoreStatsAndAchievements", "StoreStatsAndAchievements"); }
};

class StandInUtils : public galaxylayer::Utils {
 public:
  int32_t GetOverlayState() override {
    Record("GetOverlayState", "GetOverlayState");
    // A clear flag gives the initialised state, which an arbitrary number would seldom hit; a set
    // one gives any number.
    if (TStandInTape* tape = Tape()) return tape->Flag() ? tape->Int32() : galaxylayer::kOverlayInitialised;
    return State().overlayState;
  }
  void ShowOverlayWithWebPage(const char* url) override {
    Record(std::string("ShowOverlayWithWebPage(") + url + ")", "ShowOverlayWithWebPage");
  }
};

class StandInApps : public galaxylayer::Apps {
 public:
  const char* GetCurrentGameLanguage(uint64_t product) override {
    Record("GetCurrentGameLanguage(" + std::to_string(product) + ")", "GetCurrentGameLanguage");
    if (TStandInTape* tape = Tape()) return tape->Text();
    return State().language.c_str();
  }
};

class StandInRegistrar : public galaxylayer::ListenerRegistrar {
 public:
  void Register(int32_t kind, galaxylayer::Listener* listener) override {
    Record("Register(" + std::to_string(kind) + ")", "Register");
    // One listener per kind: a second registration replaces the first.
    State().listeners[kind] = listener;
  }
  void Unregister(int32_t kind, galaxylayer::Listener* listener) override {
    Record("Unregister(" + std::to_string(kind) + ")", "Unregister");
    auto found = State().listeners.find(kind);
    // Compares the pointer as well, so that a listener replaced in the meantime can't remove its
    // successor when it is unregistered late.
    if (found != State().listeners.end() && found->second == listener) State().listeners.erase(found);
  }
};

StandInUser g_user;
StandInStats g_stats;
StandInUtils g_utils;
StandInApps g_apps;
StandInRegistrar g_registrar;

// Finds the listener of a kind, or null. The cast isn't checked, so kind and T must belong
// together, as in the pairs used by Deliver.
template <typename T>
T* Listener(int32_t kind) {
  auto found = State().listeners.find(kind);
  return found == State().listeners.end() ? nullptr : static_cast<T*>(found->second);
}

// Turns an event such as "authFailure 2" into a callback: the part before the space picks the
// listener and the number, 2, goes to OnAuthFailure. Without a space the whole string is the name
// and the number is 0. Unknown events and kinds without a listener are dropped.
void Deliver(const std::string& event) {
  using namespace galaxylayer;
  const size_t space = event.find(' ');
  const std::string what = event.substr(0, space);
  const int32_t number = space == std::string::npos ? 0 : std::atoi(event.c_str() + space + 1);
  if (what == "authSuccess" || what == "authFailure" || what == "authLost") {
    auto* listener = Listener<AuthListener>(kAuthListener);
    if (!listener) return;
    if (what == "authSuccess") listener->OnAuthSuccess();
    if (what == "authFailure") listener->OnAuthFailure(number);
    if (what == "authLost") listener->OnAuthLost();
  } else if (what == "retrieved" || what == "retrieveFailed") {
    auto* listener = Listener<StatsRetrieveListener>(kStatsRetrieveListener);
    if (!listener) return;
    if (what == "retrieved") listener->OnRetrieveSuccess();
    else listener->OnRetrieveFailure();
  } else if (what == "overlay") {
    if (auto* listener = Listener<OverlayStateListener>(kOverlayStateListener)) listener->OnOverlayStateChanged(number);
  }
}

// The call is logged as GetUser and the like, but nullInterface has to hold the short form,
// "User", for the getter to return null.
template <typename T>
T* Interface(const char* what, T* object) {
  Record(std::string("Get") + what, std::string("Get") + what);
  if (TStandInTape* tape = Tape()) return tape->Flag() ? nullptr : object;
  return State().nullInterface == what ? nullptr : object;
}

class StandInInstance : public galaxylayer::Instance {
 public:
  void Init(const char* clientId, const char* clientSecret, bool throwExceptions) override {
    Record(std::string("Init(") + clientId + "," + clientSecret + "," + (throwExceptions ? "true" : "false") + ")",
           "Init");
  }
  void Shutdown() override { Record("Shutdown", "Shutdown"); }
  void ProcessData() override {
    Record("ProcessData", "ProcessData");
    if (TStandInTape* tape = Tape()) {
      // Any events, in any order, each to whichever listener is there.
      const int32_t count = tape->Byte() % 8;
      static const char* const kEvents[] = {"authSuccess", "authFailure", "authLost",
                                            "retrieved",   "retrieveFailed", "overlay"};
      for (int32_t i = 0; i < count; ++i) {
        // Each event takes a byte and then a number from the tape, used or not, which keeps the
        // reading order the same for all kinds.
        const char* event = kEvents[tape->Byte() % 6];
        Deliver(std::string(event) + " " + std::to_string(tape->Int32()));
      }
      return;
    }
    // What the answers queue goes to the next pump.
    const std::vector<std::string> events = std::move(State().pending);
    State().pending.clear();
    for (const std::string& event : events) Deliver(event);
  }
  const galaxylayer::Error* GetError() override {
    if (TStandInTape* tape = Tape()) return tape->Flag() ? &g_error : nullptr;
    return g_errorSet ? &g_error : nullptr;
  }
  galaxylayer::User* GetUser() override { return Interface("User", &g_user); }
  galaxylayer::Stats* GetStats() override { return Interface("Stats", &g_stats); }
  galaxylayer::Utils* GetUtils() override { return Interface("Utils", &g_utils); }
  galaxylayer::Apps* GetApps() override { return Interface("Apps", &g_apps); }
  galaxylayer::ListenerRegistrar* GetListenerRegistrar() override { return Interface("Registrar", &g_registrar); }
};

StandInInstance g_instance;

}  // namespace

extern "C" {

#ifndef STANDIN_NO_VERSION
// A const at namespace scope has internal linkage by default; this declaration makes the symbol
// visible outside the file.
extern const uint32_t KesStoreLayerVersion;
const uint32_t KesStoreLayerVersion = kStoreLayerVersion;
#endif

TGalaxyStandIn* KesTestGalaxyStandIn() {
  // Resets by assignment, so the pointer handed out stays the same while settings, queue, log and
  // listeners go back to their defaults.
  State() = TGalaxyStandIn();
  g_errorSet = false;
  return &State();
}

#ifndef STANDIN_OMIT_FACTORY
galaxylayer::Instance* KesGalaxyCreateInstance() {
  Record("CreateInstance", "CreateInstance");
  if (TStandInTape* tape = Tape()) return tape->Flag() ? nullptr : &g_instance;
  return State().instanceNull ? nullptr : &g_instance;
}
#endif

}  // extern "C"
