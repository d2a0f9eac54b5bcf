#pragma once
// The action-part interpreter: runs a running action's parts in order until
// one waits, with the if/else/else-if/end-if blocks of the condition
// commands, script hooks that take commands over, plugin parts, and skip
// mode, in which a cutscene runs to its end at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "objectmodel/object_ref.h"
#include "runtime/actions/running_actions.h"
#include "runtime/trace_flags.h"

// More parts than this in one call end the action as an endless loop.
constexpr int32_t kMaxActionPartsPerCall = 10000;
// Actions run at once by command 148 (or by the skip preparation) nest at
// most this deep; a deeper call leaves the called action to start at its
// turn in the list.
constexpr int32_t kMaxImmediateActionDepth = 16;

// One call's state as the command handlers see and change it.
struct TActionPartRun {
  TGAction& action;
  const TKesObjRefList& parts;
  // Position in `parts`; parts.size() is the end.
  size_t& position;
  const TKesObjRef& part;
  int32_t elapsedMs;
  bool skip;
  TActionSkipContext& context;
  // Parts run in this call before this one.
  int32_t partsRun = 0;
  // The call ends after this part; its position stays for the next call
  // unless the part moved it.
  bool wait = false;
  // The part moved `position` and stored ActionActionPartIndex itself.
  bool indexSet = false;
  bool elseFound = false;
  // Set by command 14; a later command 13 in the same call does nothing.
  bool dialogEnded = false;
  // Command 55: the call returns at once.
  bool quit = false;
};

using TActionCommandHandler = void (*)(TActionPartRun& run);

// Bit 1 of the console's trace flags.
inline bool IsActionTraceOn() { return (GetConsoleTraceFlags() & kTraceActions) != 0; }

void ExecuteActionParts(TGAction* action, int32_t elapsedMs, bool skip, TActionSkipContext& context);
// ExecuteActionParts for an action a part runs at once, unless such calls
// already nest kMaxImmediateActionDepth deep (a warning; the action then
// starts at its turn in the list).
void RunActionAtOnce(TGAction* action, int32_t elapsedMs, bool skip, TActionSkipContext& context);
// Moves the position past the current part to the matching else or else-if
// (elseFound set) or, with toEndIf or when there is none, to the matching
// end-if; the end of the parts when nothing matches.
void SkipToMatchingBranch(TActionPartRun& run, bool toEndIf);

// A condition command that is an else-if: not 160, ActionPartAltInt2 1.
bool IsElseIfPart(const TKesObjRef& part);
// A condition part's result: holds, or skip to the matching branch.
void ApplyCondition(TActionPartRun& run, bool holds);

// The built-in handler of a command id, null for a plugin part. Setting one
// returns the previous handler (ids outside 0..170 are refused: null).
TActionCommandHandler GetActionCommandHandler(int32_t command);
TActionCommandHandler SetActionCommandHandler(int32_t command, TActionCommandHandler handler);

// The action-part hooks of scripts: a Lua function name per command id; an
// empty name removes the hook.
void SetActionPartHook(int32_t command, const std::string& functionName);
void RemoveAllActionPartHooks();

// ActionActionPartIndex of the active object, written in mode 1.
int32_t GetPartIndex(const TGAction& action);
void SetPartIndex(TGAction& action, int32_t index);
// Number of ExecuteActionParts calls under way (nesting included).
int32_t ActionExecutionDepth();
