#pragma once
// The compiled-script host the Lua host starts behaviours through: finding
// a behaviour class's constructor, calling it, and raising a behaviour's
// hooks, each one call under the failure guard.
#include "lua/host/host_hooks.h"

// The mouse record the hooks receive: {type, x, y, button}.
struct BehaviourMouseRecord {
  int32_t type = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t button = 0;
};

class TavroScriptHost : public TCompiledScriptHost {
 public:
  bool FindConstructor(const std::string& className, TConstructor& out) override;
  bool FindBehaviourConstructor(const std::string& className, bool objectBehaviour, TConstructor& out,
                                std::string& refusal) override;
  // A new KesObj of the object's table class, owned by the caller.
  TavroWord CreateScriptObject(const TKesObjRef& object) override;
  TavroWord CallConstructor(const TConstructor& constructor, const std::vector<TavroWord>& arguments) override;
  void CallAwake(TavroWord instance) override;
  // Hands the behaviour (with its one strong reference) to the sink the
  // player installs; without one it is kept and released with the scripts.
  void AddGameBehaviour(TavroWord instance) override;
  // Runs the delayed calls that are due.
  void RunFrame(int32_t elapsedMs) override;
  // Where game behaviours go: the game control's list; null to keep them here.
  void SetGameBehaviourSink(void (*sink)(TavroWord instance)) { sink_ = sink; }
  void CallBehaviourHook(TavroWord instance, int32_t slot, TavroWord argument) override;
  bool CallBehaviourMouseEvent(TavroWord instance, int32_t type, const TPoint& position) override;
  bool CallBehaviourMouseRecord(TavroWord instance, int32_t type, const TPoint& position, int32_t button) override;

  // Releases what AddGameBehaviour kept.
  void ReleaseKept();

 private:
  std::vector<TavroWord> kept_;
  void (*sink_)(TavroWord) = nullptr;
};

// Calls hook `slot` of a behaviour (its vtable entry) with up to one
// argument word under the failure guard; false when it failed or the
// object is null.
bool CallBehaviourSlot(TavroWord instance, int32_t slot, TavroWord argument);

TavroScriptHost& TavroHost();
