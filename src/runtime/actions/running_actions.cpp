/*
 * Keeps the list of running actions and drives it through start, per-frame execution, stop, menu
 * changes, saving and loading. AddAction creates an active object in the database and appends a
 * TGAction for it; RunActions hands each entry to ExecuteActionParts. Stopping only marks an entry
 * as finished, and RemoveFinishedActions deletes it later, so entries stay valid while parts are
 * executing. An index from data id to list position speeds up the check for an already running
 * action and has to be rebuilt when positions move.
 */
#include "runtime/actions/running_actions.h"

#include <algorithm>
#include <string>

#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/values/hash_map.h"
#include "objectmodel/database.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/game_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace id = schema::id;

namespace {

// Owns its entries, in the order they were started, which is also the order they run in. Finished
// entries stay until RemoveFinishedActions or DeleteAllActions deletes them, so loops must expect
// them.
std::vector<TGAction*> runningActions;
// Maps the data id of an action to its position in runningActions. It is a hint that may be stale,
// and FindRunningAction verifies what it finds.
THashMap<int32_t, int32_t> runningActionIndex(256);

// An action appended during one RunActions pass runs in that pass; stopping
// and restarting actions from each other could otherwise append without end.
constexpr size_t kMaxActionsAddedPerPass = 1000;

int32_t DataId(const TKesObjRef& handle) { return handle.GetId().GetObjectId(); }
const char* NameOf(const TKesObjRef& handle) { return handle.GetName().c_str(); }

void IndexAction(size_t position) {
  runningActionIndex.Set(DataId(runningActions[position]->Action()), static_cast<int32_t>(position));
}

// With a finished A at 0 and running B and C at 1 and 2, the index gets only B at 1 and C at 2.
void RebuildIndex() {
  runningActionIndex.RemoveAll();
  for (size_t i = 0; i < runningActions.size(); ++i) {
    // A finished action does not block a new start of its action.
    if (!runningActions[i]->IsFinished()) IndexAction(i);
  }
}

void TraceActionLine(const char* prefix, const TGAction& action) {
  if (!IsActionTraceOn()) return;
  KES_LOG(kLogInfo, "%s\"%s\" (active id: %d, data id: %d)", prefix, NameOf(action.GetActiveObject()),
          DataId(action.GetActiveObject()), DataId(action.Action()));
}

}  // namespace

// The active object takes over the action's name, which is what trace lines and
// FindRunningActionByName read.
TGAction::TGAction(const TKesObjRef& active, const TKesObjRef& action) : TSAction(active), action_(action) {
  active_.SetName(action_.GetName());
}

// Deletes the database object along with the run, so handles to the active object must not be
// relied on after this.
TGAction::~TGAction() {
  active_.DeleteObject();
  action_.Release();
}

bool TGAction::IsSameRun(const TGAction& other) const {
  return active_.GetInt(id::ActionActionPartIndex) == other.active_.GetInt(id::ActionActionPartIndex) &&
         active_.Equals(other.active_);
}

// A finished action stays suspended, so one ended by StopAction cannot be revived when the menu
// closes.
void TGAction::Continue() {
  if (!suspended_ || finished_) return;
  suspended_ = false;
  TraceActionLine("", *this);
}

// Counterpart of PrepareActionForSave: the pause time stored there becomes the elapsed pause
// again, so a wait resumes where it stood.
void TGAction::ResetFromObject(const TKesObjRef& active) {
  suspended_ = false;
  pauseElapsed_ = active.GetInt(id::ActionPauseTime);
  finished_ = false;
}

// Returns the existing run if the action is already running, so starting twice does not restart
// it. Null means the action was empty, has no owning database, or no active object could be
// created.
TGAction* AddAction(const TKesObjRef& action) {
  if (action.IsEmpty()) {
    if (IsActionTraceOn())
      KES_LOG(kLogWarning, "Action not added because it is empty: \"%s\" (data id: %d)", NameOf(action),
              DataId(action));
    return nullptr;
  }
  if (TGAction* running = FindRunningAction(action)) {
    if (IsActionTraceOn())
      KES_LOG(kLogInfo, "Action not added because it is already running: \"%s\" (data id: %d)", NameOf(action),
              DataId(action));
    return running;
  }
  TKestralune* database = action.GetOwner();
  if (!database) return nullptr;
  TKesObjRef active = database->CreateActiveObject(schema::table::ActiveActions, action);
  if (active.IsEmpty()) return nullptr;
  if (IsActionTraceOn())
    KES_LOG(kLogInfo, "Action added: \"%s\" (active id: %d, data id: %d)", NameOf(action), DataId(active),
            DataId(action));
  runningActions.push_back(new TGAction(active, action));
  IndexAction(runningActions.size() - 1);
  return runningActions.back();
}

// Finished runs are not reported, which lets AddAction start the same action again while the old
// entry still awaits removal. The range and id checks catch an index entry whose position no
// longer holds that action.
TGAction* FindRunningAction(const TKesObjRef& action) {
  auto node = runningActionIndex.FindNode(DataId(action));
  if (node == runningActionIndex.end()) return nullptr;
  const int32_t position = node.value();
  if (position < 0 || static_cast<size_t>(position) >= runningActions.size()) return nullptr;
  TGAction* running = runningActions[static_cast<size_t>(position)];
  if (running->IsFinished() || !running->Action().GetId().Equals(action.GetId())) return nullptr;
  return running;
}

void RunActions(int32_t elapsedMs, bool skip) {
  static TActionSkipContext context;
  // Fixed before the loop: with 3 actions at the start the limit is 1003, so positions 0 to 1002
  // may run in this pass.
  const size_t limit = runningActions.size() + kMaxActionsAddedPerPass;
  // Goes by position and rereads the size each round, because executed parts can append to the
  // list or empty it, which would invalidate iterators.
  for (size_t i = 0; i < runningActions.size(); ++i) {
    if (i >= limit) {
      KES_LOG(kLogWarning, "More than %d actions were started in one frame; the rest run in the next frame",
              static_cast<int32_t>(kMaxActionsAddedPerPass));
      break;
    }
    TGAction* action = runningActions[i];
    TEditorLink::BeginSample(4, NameOf(action->GetActiveObject()), -1);
    ExecuteActionParts(action, elapsedMs, skip, context);
    TEditorLink::EndSample(4, -1);
  }
}

// An action that is finished but still executing is kept for a later call, since its parts are
// still using the object. The stable partition preserves the running order of the others.
void RemoveFinishedActions() {
  bool removed = false;
  auto keep = std::stable_partition(runningActions.begin(), runningActions.end(),
                                    [](TGAction* a) { return !a->IsFinished() || a->IsExecuting(); });
  if (keep != runningActions.end()) {
    // The list is shortened before anything is deleted, so it never holds a pointer to a deleted
    // action.
    std::vector<TGAction*> dead(keep, runningActions.end());
    runningActions.erase(keep, runningActions.end());
    for (TGAction* a : dead) delete a;
    removed = true;
  }
  // The counts also differ without a removal, for example when a finished action is still
  // executing: 3 entries but 2 indexed. Rebuilding then is harmless.
  if (removed || static_cast<size_t>(runningActionIndex.Count()) != runningActions.size()) RebuildIndex();
}

// Ends the first unfinished match, comparing the handle with the action or with the active object
// depending on byAction. The entry is only marked, so an action may stop itself or another during
// RunActions.
void StopAction(const TKesObjRef& handle, bool byAction) {
  for (TGAction* action : runningActions) {
    if (action->IsFinished()) continue;
    const TKesObjRef& own = byAction ? action->Action() : action->GetActiveObject();
    if (!own.GetId().Equals(handle.GetId())) continue;
    action->SetSuspended(true);
    action->SetFinished(true);
    TraceActionLine("Action stopped: ", *action);
    return;
  }
  if (IsActionTraceOn())
    KES_LOG(kLogInfo, "Action was not stopped because it is not running: \"%s\" (data id: %d)", NameOf(handle),
            DataId(handle));
}

void ContinueActionsAfterMenu() {
  if (IsActionTraceOn())
    KES_LOG(kLogInfo, "The following actions are continued because changing from menu to a scene:");
  for (TGAction* action : runningActions) action->Continue();
  if (IsActionTraceOn()) KES_LOG(kLogInfo, "---end of continued actions---");
}

// Actions that changed the scene themselves are left running, so the one that led to the menu can
// carry on with its remaining parts.
void SuspendActionsForMenu() {
  if (IsActionTraceOn())
    KES_LOG(kLogInfo, "The following actions are stopped because changing from scene to a menu:");
  for (TGAction* action : runningActions) {
    if (action->IsFinished() || action->HasChangedScene()) continue;
    action->SetSuspended(true);
    TraceActionLine("", *action);
  }
  if (IsActionTraceOn()) KES_LOG(kLogInfo, "---end of stopped actions---");
}

void FinishAllActions() {
  for (TGAction* action : runningActions) action->SetFinished(true);
}

// Entries still executing are finished and kept rather than deleted, because their callers up the
// stack go on using them. Clearing the index is enough, as the kept ones are finished and would
// not be indexed.
void DeleteAllActions() {
  std::vector<TGAction*> kept;
  std::vector<TGAction*> dead;
  for (TGAction* action : runningActions) {
    // An action whose parts run further up the stack is deleted later.
    if (action->IsExecuting() && ActionExecutionDepth() > 0) {
      action->SetFinished(true);
      kept.push_back(action);
    } else {
      dead.push_back(action);
    }
  }
  runningActions = std::move(kept);
  runningActionIndex.RemoveAll();
  for (TGAction* action : dead) delete action;
}

// Refers to the live list, so starting or removing actions while iterating over it invalidates the
// iteration.
const std::vector<TGAction*>& GetRunningActions() { return runningActions; }

// Finished actions that have not been removed yet are included.
void CollectRunningActionRefs(TKesObjRefList& list) {
  list.Clear();
  for (TGAction* action : runningActions) list.PushBack(action->GetActiveObject(), true);
}

TKesObjRef FindRunningActionByActiveId(int32_t activeId) {
  for (TGAction* action : runningActions) {
    if (action->GetActiveObject().IsNull()) continue;
    if (DataId(action->GetActiveObject()) == activeId) return action->GetActiveObject();
  }
  return TKesObjRef();
}

// The first match in start order wins, and it may already be finished.
TKesObjRef FindRunningActionByName(const TString& name) {
  for (TGAction* action : runningActions) {
    if (action->GetActiveObject().IsNull()) continue;
    if (action->GetActiveObject().GetName().ToWide() == name) return action->GetActiveObject();
  }
  return TKesObjRef();
}

void DescribeRunningActions(std::vector<TString>& lines) {
  if (runningActions.empty()) {
    lines.push_back(TString(u"No actions running"));
    return;
  }
  lines.push_back(TString(u"Running Actions:"));
  for (TGAction* action : runningActions) {
    const TKesObjRef& active = action->GetActiveObject();
    const TString activeName = active.GetName().ToWide();
    lines.push_back(FormatWide(u"Action \"%s\" (active id: %d, data id: %d)", activeName.c_str(), DataId(active),
                               DataId(action->Action())));
    TKesObjRefList parts;
    action->Action().GetLinksSorted(id::ActionActionParts, parts);
    const int32_t index = active.GetInt(id::ActionActionPartIndex);
    TKesObjRef part;
    // An index outside the part list leaves the part empty; it is then printed with id -1.
    if (index >= 0 && static_cast<size_t>(index) < parts.size()) part = parts[static_cast<size_t>(index)];
    // Part numbers are shown from 1, so index 2 of 5 parts prints as 3/5. The sum is made in 64
    // bits so that the largest index cannot overflow.
    const int64_t number = static_cast<int64_t>(index) + 1;
    const TString partName = part.GetName().ToWide();
    lines.push_back(FormatWide(u"Current action part: \"%s\" (id: %d, nr: %lld/%d)", partName.c_str(),
                               part.IsNull() ? -1 : DataId(part), static_cast<long long>(number),
                               static_cast<int32_t>(parts.size())));
    lines.push_back(TString());
  }
}

// Rebuilds the runs from the active objects in the database. AddAction is not used because it
// would create new active objects instead of adopting the loaded ones. Earlier runs are finished,
// not deleted, since a load can be requested by a part that is still executing.
void LoadRunningActions(TKestralune& database) {
  FinishAllActions();
  TKesObjRefList actives;
  database.GetTableObjects(schema::table::ActiveActions, actives, false);
  for (const TKesObjRef& active : actives) {
    TKesObjRef action = active.GetLink(id::ActionSavedObject);
    if (action.IsEmpty()) {
      if (IsActionTraceOn())
        KES_LOG(kLogWarning, "Failed to load action: \"%s\" (active id: %d). Could not find original action.",
                NameOf(active), DataId(active));
      continue;
    }
    TGAction* running = new TGAction(active, action);
    runningActions.push_back(running);
    IndexAction(runningActions.size() - 1);
    running->ResetFromObject(active);
    if (IsActionTraceOn())
      KES_LOG(kLogInfo, "Action loaded: \"%s\" (active id: %d, data id: %d)", NameOf(action), DataId(active),
              DataId(action));
  }
}

// Unfinished runs are marked as not temporary and finished ones as temporary. For a suspended run
// with a started timer the elapsed pause is written to the object first: a value of 300 comes back
// as 300 through ResetFromObject.
void PrepareActionForSave(TGAction& action) {
  TKesObjRef active = action.GetActiveObject();
  if (!action.IsFinished() || active.IsEmpty()) {
    if (action.IsSuspended() && active.GetBool(id::ActionTimerStarted))
      active.SetInt(id::ActionPauseTime, action.GetPauseElapsed(), kSetNotifyIfChanged);
    active.SetTemporary(false);
  } else {
    active.SetTemporary(true);
  }
}

void PrepareActionsForSave() {
  for (TGAction* action : runningActions) PrepareActionForSave(*action);
}

// Runs the rest of the cutscene action at once in skip mode, then puts characters, scroll
// position, music and interaction into their end state. The context collects the scenes touched by
// the skipped parts. Without a matching running action only the link is cleared.
void SkipCutscene(TKestralune& database) {
  TActionGameServices& game = GetActionGameServices();
  TActionSkipContext context;
  // Character and scene are noted before the parts run, because those may change them; both are
  // handed back to SetCurrentCharacter afterwards.
  context.character = game.GetCurrentCharacter();
  context.scene = game.GetShownScene();
  TKesObjRef gameObject = database.GetGameObject();
  const TKesObjRef cutscene = gameObject.GetLink(id::GameCutsceneAction);
  TGAction* found = nullptr;
  if (!cutscene.IsEmpty()) {
    for (TGAction* action : runningActions) {
      if (action->IsActiveObject(cutscene)) {
        found = action;
        break;
      }
    }
  }
  if (found) {
    ExecuteActionParts(found, 0, true, context);
    game.JumpCharactersToDestination();
    game.ScrollToPoint(gameObject.GetPoint(id::GameScrollToPoint));
    for (const TKesObjRef& scene : context.scenes) {
      // Only the scene that was shown before the skip gets its music set again.
      if (!scene.Equals(context.scene)) continue;
      TKesObjRef target = scene;
      const TString music = target.GetPath(id::SceneBackgroundMusic);
      // Writing back the same path would count as no change. Emptying it silently first makes the
      // second write differ, so the notification goes out.
      target.SetPath(id::SceneBackgroundMusic, TString(), kSetSilent);
      target.SetPath(id::SceneBackgroundMusic, music, kSetNotifyIfChanged);
    }
    game.ResetInteraction();
    game.SetCurrentCharacter(context.character, 0, context.scene);
    // The action may have been deleted by a load its parts asked for.
    if (std::find(runningActions.begin(), runningActions.end(), found) != runningActions.end())
      found->SetSuspended(false);
    game.SetRestoreScroll(TPoint{-1, -1});
  }
  // Cleared in either case, so a further skip finds no cutscene until one is set again.
  gameObject.ClearLink(id::GameCutsceneAction, true);
}

// Several click codes share a button, for example 3 and 4 both give 1. Codes without a case, such
// as 1, 6 and 7, give 0.
int32_t ClickCodeToInteractionButton(int32_t clickCode) {
  switch (clickCode) {
    case 2: return 3;
    case 3:
    case 4: return 1;
    case 5: return 4;
    case 8:
    case 9: return 2;
    case 10:
    case 11: return 7;
    case 12: return 8;
    case 13: return 9;
    default: return 0;
  }
}
