#pragma once
// What the stand-in store libraries are told and what they record. A test
// loads the stand-in itself, gets its control through the exported
// function, sets the switches and then lets the client load the same file.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/store_layer.h"
#include "store/support/standin_tape.h"

struct TSteamStandIn {
  bool initResult = true;
  bool clientNull = false;
  int32_t pipe = 3;
  int32_t user = 7;
  // The interface version answered with null.
  std::string nullInterface;
  // Calls (by name) that answer false.
  std::set<std::string> failing;
  bool loggedOn = true;
  std::map<std::string, int32_t> stats;
  std::set<std::string> achieved;
  std::vector<uint64_t> controllers;
  // Answered by GetControllerForGamepadIndex, GetCurrentActionSet and the
  // handle lookups.
  uint64_t handle = 0;
  std::vector<int32_t> origins;
  std::string language = "german";
  // Every call, with its arguments: "SetStat(score,5)".
  std::vector<std::string> calls;
  // When on, the answers come from here instead of the fields above.
  TStandInTape tape;
};

struct TGalaxyStandIn {
  bool instanceNull = false;
  // "User", "Stats", "Utils", "Apps" or "Registrar": answered with null.
  std::string nullInterface;
  // A call (by name) that reports this error (name, message).
  std::map<std::string, std::pair<std::string, std::string>> errors;
  bool signedIn = false;
  int32_t overlayState = 0;
  bool retrieveFails = false;
  // Delivered to the registered listeners by the next ProcessData, in
  // order: "authSuccess", "authFailure N", "authLost", "retrieved",
  // "retrieveFailed", "overlay N". SignIn queues "authSuccess" and the
  // statistics request queues "retrieved" (or "retrieveFailed").
  std::vector<std::string> pending;
  std::map<std::string, int32_t> stats;
  std::set<std::string> unlocked;
  std::string language = "french";
  std::vector<std::string> calls;
  std::map<int32_t, galaxylayer::Listener*> listeners;
  // When on, the answers (and the events ProcessData delivers) come from
  // here instead of the fields above; the listeners are still kept.
  TStandInTape tape;
};

using TSteamStandInFn = TSteamStandIn* (*)();
using TGalaxyStandInFn = TGalaxyStandIn* (*)();
// The exports that give a test the control (and reset it).
constexpr const char* kSteamStandInControl = "KesTestSteamStandIn";
constexpr const char* kGalaxyStandInControl = "KesTestGalaxyStandIn";
