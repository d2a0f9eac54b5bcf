#pragma once
// Running actions: one TGAction per started action data object, with its
// progress held on an active-action object so that savegames keep it; the
// program-wide list in start order and its index by the action's id.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

// What skip mode writes instead of changing character and scene, and the
// scenes whose music changed meanwhile.
struct TActionSkipContext {
  TKesObjRef character;
  TKesObjRef scene;
  TKesObjRefList scenes;
};

class TSAction {
 public:
  TSAction() = default;
  explicit TSAction(const TKesObjRef& active) : active_(active) {}
  const TKesObjRef& GetActiveObject() const { return active_; }

 protected:
  TKesObjRef active_;
};

class TGAction : public TSAction {
 public:
  TGAction() = default;
  // Names the active object after the action.
  TGAction(const TKesObjRef& active, const TKesObjRef& action);
  // Deletes the active object from the database.
  virtual ~TGAction();
  TGAction(const TGAction&) = delete;
  TGAction& operator=(const TGAction&) = delete;

  void SetActiveObject(const TKesObjRef& active) { active_ = active; }
  TKesObjRef GetAction() const { return action_; }
  const TKesObjRef& Action() const { return action_; }

  void SetPaused(bool on) { paused_ = on; }
  bool IsPaused() const { return paused_; }
  void SetSuspended(bool on) { suspended_ = on; }
  bool IsSuspended() const { return suspended_; }
  void SetFinished(bool on) { finished_ = on; }
  bool IsFinished() const { return finished_; }
  void SetExecuting(bool on) { executing_ = on; }
  bool IsExecuting() const { return executing_; }
  void SetChangedScene(bool on) { changedScene_ = on; }
  bool HasChangedScene() const { return changedScene_; }
  int32_t GetPauseElapsed() const { return pauseElapsed_; }
  void SetPauseElapsed(int32_t ms) { pauseElapsed_ = ms; }

  bool IsActiveObject(const TKesObjRef& handle) const { return active_.Equals(handle); }
  bool IsSameRun(const TGAction& other) const;
  // Leaves the suspension of a menu.
  void Continue();
  void ResetFromObject(const TKesObjRef& active);

 private:
  TKesObjRef action_;
  bool paused_ = false;
  bool suspended_ = false;
  bool finished_ = false;
  bool executing_ = false;
  bool changedScene_ = false;
  int32_t pauseElapsed_ = 0;
};

// The running action of the action (new or already running), or null for
// an empty handle. A finished action waiting for removal does not count as
// running: a new one is made.
TGAction* AddAction(const TKesObjRef& action);
// Runs every running action once, those added during the pass included.
void RunActions(int32_t elapsedMs, bool skip);
void RemoveFinishedActions();
// Stops the first unfinished action whose data object (byAction) or active
// object has the handle's identity.
void StopAction(const TKesObjRef& handle, bool byAction);
void ContinueActionsAfterMenu();
void SuspendActionsForMenu();
void FinishAllActions();
// Deletes every running action. One that is executing now (a part asked for
// a load or a game switch) is marked finished instead and stays listed until
// a later RemoveFinishedActions.
void DeleteAllActions();
const std::vector<TGAction*>& GetRunningActions();
void CollectRunningActionRefs(TKesObjRefList& list);
TKesObjRef FindRunningActionByActiveId(int32_t id);
TKesObjRef FindRunningActionByName(const TString& name);
void DescribeRunningActions(std::vector<TString>& lines);
// Rebuilds the running actions from the ActiveActions table of `database`
// after a game state was restored.
void LoadRunningActions(TKestralune& database);
void PrepareActionForSave(TGAction& action);
void PrepareActionsForSave();
// Runs the rest of the current cutscene at once.
void SkipCutscene(TKestralune& database);
// The running action whose data object is the handle, null when none runs.
TGAction* FindRunningAction(const TKesObjRef& action);
int32_t ClickCodeToInteractionButton(int32_t clickCode);
