/*
 * Runs the parts of an action one after another, beginning at the index stored in its active
 * object. ExecuteActionParts offers a part to a script hook first, then resolves else branches,
 * and otherwise calls the built-in handler or, where there is none, the plugin's Lua function.
 * Handlers answer through TActionPartRun: they ask to wait, move the position or quit, and the
 * loop acts on those flags. The local position and the stored index must move together, because a
 * waiting action resumes from the stored one.
 */
#include "runtime/actions/action_interpreter.h"

#include <array>

#include "foundation/log.h"
#include "foundation/values/hash_map.h"
#include "lua/bindings/plugins.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "objectmodel/database.h"
#include "runtime/animations/running_animations.h"
#include "runtime/actions/action_commands.h"
#include "runtime/trace_flags.h"
#include "runtime/actions/game_services.h"
#include "runtime/runtime_sound.h"
#include "schema/debug_dumps.h"
#include "schema/game_ids.h"

namespace id = schema::id;

namespace {

// The table has 171 slots, so an id of 171 or more has no built-in handler and goes to the plugin
// lookup.
constexpr int32_t kLastBuiltinCommand = 170;

std::array<TActionCommandHandler, kLastBuiltinCommand + 1>& Handlers() {
  static std::array<TActionCommandHandler, kLastBuiltinCommand + 1> table = [] {
    std::array<TActionCommandHandler, kLastBuiltinCommand + 1> t{};
    RegisterBuiltinActionCommands(t.data(), kLastBuiltinCommand + 1);
    return t;
  }();
  return table;
}

THashMap<int32_t, std::string>& PartHooks() {
  static THashMap<int32_t, std::string> hooks(64);
  return hooks;
}

int32_t executionDepth = 0;

int32_t DataId(const TKesObjRef& handle) { return handle.GetId().GetObjectId(); }

// Index arithmetic wraps like the 32-bit field it is stored in.
int32_t NextIndex(int32_t index) { return static_cast<int32_t>(static_cast<uint32_t>(index) + 1u); }

// Moves both records of the place by one. Changing one alone would make the next call resume at a
// different part than the loop had reached.
void Advance(TActionPartRun& run) {
  ++run.position;
  SetPartIndex(run.action, NextIndex(GetPartIndex(run.action)));
}

// A hook registered for the command that returned true did the part.
bool RunPartHook(int32_t command, const TKesObjRef& part) {
  THashMap<int32_t, std::string>& hooks = PartHooks();
  if (hooks.Count() == 0) return false;
  auto node = hooks.FindNode(command);
  if (node == hooks.end()) return false;
  static TScriptValue argument;
  static TScriptValue result;
  SetCurrentScriptContext("ObjectRenderHook");
  argument.SetLink(part);
  result.SetKind(kArgBool);
  return CallHookFunction(node.value().c_str(), {&argument}, {&result}) && result.GetBool();
}

void RunPluginPart(TActionPartRun& run, int32_t command) {
  THashMap<int32_t, int32_t>& plugins = PluginActionParts();
  auto node = plugins.FindNode(command);
  if (node == plugins.end()) {
    KES_LOG(kLogError, "no plugin registered action part %d", command);
    return;
  }
  TScriptValue active;
  TScriptValue part;
  TScriptValue result;
  active.SetLink(run.action.GetActiveObject());
  part.SetLink(run.part);
  result.SetKind(kArgBool);
  // A true result makes the part wait, so the plugin function is asked again when the action next
  // runs.
  if (CallHookReference(node.value(), {&active, &part}, {&result}) && result.GetBool()) run.wait = true;
}

void ExecuteCommand(TActionPartRun& run, int32_t command) {
  // Else and end-if have no work of their own; the loop and SkipToMatchingBranch read them as
  // markers. These ids return before the lookup, so a handler set for 5, 6 or 170 is not called.
  if (command == 5 || command == 6 || command == 170) return;
  TActionCommandHandler handler = GetActionCommandHandler(command);
  if (handler) {
    handler(run);
  } else {
    RunPluginPart(run, command);
  }
}

// Undoes what the parts before the current position left running, from the
// cutscene's start on.
void PrepareSkip(const TKesObjRefList& parts, int32_t index, int32_t elapsedMs, TActionSkipContext& context) {
  size_t start = 0;
  // Finds the first part that begins a cutscene (command 144 with value 0). Without one, start
  // stays 0 and the parts from the beginning up to the index are considered.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].GetInt(id::ActionPartCommand) == 144 && parts[i].GetInt(id::ActionPartInt) == 0) {
      start = i;
      break;
    }
  }
  const size_t end = std::min(parts.size(), static_cast<size_t>(index));
  for (size_t i = start; i < end; ++i) {
    const TKesObjRef& part = parts[i];
    const int32_t command = part.GetInt(id::ActionPartCommand);
    const int32_t value = part.GetInt(id::ActionPartInt);
    if (command == 19 && value == 0) {
      HideAnimation(part.GetLink(id::ActionPartLink));
    } else if ((command == 23 && value == 1) || (command == 71 && part.GetInt(id::ActionPartAltInt2) == 1)) {
      GetActionGameServices().RemoveText(part.GetLink(id::ActionPartLink));
    } else if (command == 24) {
      const TString path = part.GetPath(id::ActionPartPath);
      if (IsRuntimeSoundPlaying(path)) StopRuntimeSound(path);
    } else if (command == 148 && value == 0) {
      if (TGAction* called = FindRunningAction(part.GetLink(id::ActionPartLink)))
        RunActionAtOnce(called, elapsedMs, true, context);
    }
  }
}

void ReportUnterminatedCutscene(TGAction& action) {
  TKesObjRef gameObject = action.Action().GetOwner() ? action.Action().GetOwner()->GetGameObject() : TKesObjRef();
  if (gameObject.IsNull()) return;
  const TKesObjRef cutscene = gameObject.GetLink(id::GameCutsceneAction);
  // The end part of a cutscene clears this link, so a link that still names this action means the
  // cutscene was left open. The cursor and interfaces are then brought back here, or they would
  // stay hidden.
  if (cutscene.IsEmpty() || !cutscene.Equals(action.GetActiveObject())) return;
  gameObject.SetBool(id::GameHideCursor, false, kSetNotifyIfChanged);
  gameObject.SetBool(id::GameHideInterfaces, false, kSetNotifyIfChanged);
  gameObject.ClearLink(id::GameCutsceneAction, true);
  const TString name = action.Action().GetQualifiedName(3);
  const long dataId = DataId(action.Action());
  if (IsActionTraceOn()) {
    KES_LOG(kLogWarning, "A cutscene was started in action \"%s\" (data id: %ld) but was not terminated", name,
            dataId);
  } else {
    KES_LOG(kLogInfo, "A cutscene was started in action \"%s\" (data id: %ld) but was not terminated", name,
            dataId);
  }
}

}  // namespace

int32_t GetPartIndex(const TGAction& action) { return action.GetActiveObject().GetInt(id::ActionActionPartIndex); }

void SetPartIndex(TGAction& action, int32_t index) {
  TKesObjRef active = action.GetActiveObject();
  active.SetInt(id::ActionActionPartIndex, index, kSetNotifyIfChanged);
}

int32_t ActionExecutionDepth() { return executionDepth; }

bool IsElseIfPart(const TKesObjRef& part) {
  const int32_t command = part.GetInt(id::ActionPartCommand);
  // Command 160 keeps its direction tolerance in ActionPartAltInt2, so a tolerance of 1 would
  // otherwise be mistaken for the else-if mark.
  return command != 160 && IsConditionalActionPartCommand(command) && part.GetInt(id::ActionPartAltInt2) == 1;
}

// Take the parts if, text, else, text, end-if at 0 to 4. A false condition walks from 0 to 2 and
// sets elseFound, so the else body runs. After a true branch the loop calls this at 2 with
// toEndIf, and the walk ends at 4.
void SkipToMatchingBranch(TActionPartRun& run, bool toEndIf) {
  Advance(run);
  run.indexSet = true;
  int32_t depth = 1;
  while (run.position < run.parts.size()) {
    const TKesObjRef& part = run.parts[run.position];
    const int32_t command = part.GetInt(id::ActionPartCommand);
    const bool elseLike = command == 5 || IsElseIfPart(part);
    if (elseLike && depth == 1 && !toEndIf) {
      run.elseFound = true;
      return;
    }
    // A nested if raises the depth, so its own else and end-if are passed over. An else-if opens
    // no new block, as it shares the end-if of its chain.
    if (!elseLike && IsConditionalActionPartCommand(command)) {
      ++depth;
    } else if (command == 6) {
      if (depth == 1) return;
      --depth;
    }
    Advance(run);
  }
}

void ApplyCondition(TActionPartRun& run, bool holds) {
  if (!holds) SkipToMatchingBranch(run, false);
}

TActionCommandHandler GetActionCommandHandler(int32_t command) {
  if (command < 0 || command > kLastBuiltinCommand) return nullptr;
  return Handlers()[static_cast<size_t>(command)];
}

// Storing null sends the command to the plugin lookup. A null result can mean a refused id or a
// slot that had no handler.
TActionCommandHandler SetActionCommandHandler(int32_t command, TActionCommandHandler handler) {
  if (command < 0 || command > kLastBuiltinCommand) return nullptr;
  TActionCommandHandler previous = Handlers()[static_cast<size_t>(command)];
  Handlers()[static_cast<size_t>(command)] = handler;
  return previous;
}

void SetActionPartHook(int32_t command, const std::string& functionName) {
  if (functionName.empty()) {
    PartHooks().Remove(command);
  } else {
    PartHooks().Set(command, functionName);
  }
}

void RemoveAllActionPartHooks() { PartHooks().RemoveAll(); }

void ExecuteActionParts(TGAction* action, int32_t elapsedMs, bool skip, TActionSkipContext& context) {
  if (!action || action->IsPaused()) return;
  // The guard comes before the skip preparation: two actions that call each
  // other at once would otherwise prepare each other without end.
  if (action->IsExecuting()) return;
  action->SetExecuting(true);
  ++executionDepth;

  TKesObjRefList parts;
  action->Action().GetLinksSorted(id::ActionActionParts, parts);
  const int32_t storedIndex = GetPartIndex(*action);
  if (skip && storedIndex >= 0) PrepareSkip(parts, storedIndex, elapsedMs, context);

  // Tested after the preparation, because actions run there may have suspended or finished this
  // one.
  if (action->IsSuspended() || action->IsFinished()) {
    action->SetExecuting(false);
    --executionDepth;
    return;
  }

  // The end is the default, so a stored index past the list skips the loop and finishes the
  // action. The index is read anew because the preparation may have moved it.
  size_t position = parts.size();
  const int32_t index = GetPartIndex(*action);
  if (index < 0) {
    position = 0;
    SetPartIndex(*action, 0);
  } else if (static_cast<size_t>(index) <= parts.size()) {
    position = static_cast<size_t>(index);
  }

  int32_t partsRun = 0;
  bool dialogEnded = false;
  bool elseFound = false;
  while (position < parts.size()) {
    const TKesObjRef part = parts[position];
    // The state is rebuilt for each part, so wait, indexSet and quit start out false, while
    // elseFound and dialogEnded are carried over through the locals.
    TActionPartRun run{*action, parts, position, part, elapsedMs, skip, context};
    run.partsRun = partsRun;
    run.elseFound = elseFound;
    run.dialogEnded = dialogEnded;
    const int32_t command = part.GetInt(id::ActionPartCommand);
    if (RunPartHook(command, part)) {
      Advance(run);
      continue;
    }
    if (!run.elseFound && (command == 5 || IsElseIfPart(part))) {
      // The branch before this else ran to its end.
      SkipToMatchingBranch(run, true);
    } else {
      // Cleared before the command runs, because a false else-if condition sets it again for the
      // next branch.
      run.elseFound = false;
      ExecuteCommand(run, command);
      if (run.quit) {
        // The program ends; executing is cleared all the same, so that the
        // action is not kept from deletion.
        action->SetExecuting(false);
        --executionDepth;
        return;
      }
    }
    elseFound = run.elseFound;
    dialogEnded = run.dialogEnded;
    // The counter is compared before it is raised, so the 10001st counted part still runs and then
    // ends the action.
    if (partsRun++ >= kMaxActionPartsPerCall) {
      KES_LOG(kLogWarning,
              "Action \"%s\" (active id: %d, data id: %d) has executed more than 10000 action parts without a "
              "pause. Action is probably in an endless loop. Execution of action is stopped.",
              action->Action().GetName().c_str(), DataId(action->GetActiveObject()), DataId(action->Action()));
      action->SetFinished(true);
      break;
    }
    // The order matters: waiting leaves the index on this part so that it is entered again,
    // whereas a pause takes effect after the advance and resumes with the next part.
    if (run.wait) break;
    if (!run.indexSet) Advance(run);
    if (action->IsPaused()) break;
  }
  if (position >= parts.size()) action->SetFinished(true);
  if (action->IsFinished()) ReportUnterminatedCutscene(*action);
  action->SetExecuting(false);
  --executionDepth;
}

void RunActionAtOnce(TGAction* action, int32_t elapsedMs, bool skip, TActionSkipContext& context) {
  // The count includes the outermost call, so a call that finds 16 already under way is turned
  // away before it recurses further.
  if (executionDepth >= kMaxImmediateActionDepth) {
    KES_LOG(kLogWarning, "Action \"%s\" (data id: %d) is not run at once: actions call each other too deeply",
            action->Action().GetName().c_str(), DataId(action->Action()));
    return;
  }
  ExecuteActionParts(action, elapsedMs, skip, context);
}
