/*
 * Keeps the command syntaxes by name, runs commands for their Lua entry functions and holds the
 * undo history. RunCommand finds the syntax, parses the arguments, calls ReadArguments and hands
 * an undoable command over to the history. There, entries up to current_ are done and later ones
 * can be redone; -1 means nothing is left to undo. The history exists only between
 * InitScriptSystem and ShutdownScriptSystem.
 */
#include "lua/commands/command_registry.h"

#include <unordered_map>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/commands/command_registration.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"

namespace {

// A function-local static is built at first use, so it does not depend on the order in which other
// files' globals are initialised.
std::unordered_map<std::string, std::unique_ptr<TArgSyntax>>& Registry() {
  static std::unordered_map<std::string, std::unique_ptr<TArgSyntax>> registry(128);
  return registry;
}

// Counts registry changes, so the entries' cached look-ups know when to look again.
uint32_t g_registryGeneration = 1;
// Null before start-up and after shutdown; RunCommand then drops finished commands instead of
// recording them.
std::unique_ptr<TCommandHistory> g_history;
void (*g_historyChanged)() = nullptr;

void NotifyHistoryChanged() {
  if (g_historyChanged) g_historyChanged();
}

}  // namespace

// The first registration of a name wins; a refused syntax is destroyed with the parameter.
bool RegisterCommand(const TString& name, std::unique_ptr<TArgSyntax> syntax) {
  if (!syntax) return false;
  std::string key = WideToUtf8(name);
  auto& registry = Registry();
  if (registry.count(key) != 0) {
    KES_LOG(kLogError, u"Command \"%s\" already defined.", name);
    return false;
  }
  registry.emplace(std::move(key), std::move(syntax));
  ++g_registryGeneration;
  return true;
}

// The syntax handed out stays owned by the registry and is valid until ClearCommandRegistry.
bool FindCommandSyntax(const char* name, const TArgSyntax** out) {
  auto& registry = Registry();
  auto it = registry.find(name);
  if (it == registry.end()) return false;
  if (out) *out = it->second.get();
  return true;
}

void ClearCommandRegistry() {
  Registry().clear();
  // Without this step the entries' caches would keep pointers to destroyed syntaxes.
  ++g_registryGeneration;
}
size_t CommandRegistrySize() { return Registry().size(); }

TScriptValue& CommandResult() {
  static TScriptValue result;
  return result;
}

namespace command_detail {

int RunCommand(lua_State* L, const char* name, std::unique_ptr<TCommand> command, TSyntaxCache& cache) {
  // A failed look-up is cached too, as null, and is repeated only after the registry changes.
  if (cache.generation != g_registryGeneration) {
    cache.syntax = nullptr;
    FindCommandSyntax(name, &cache.syntax);
    cache.generation = g_registryGeneration;
  }
  const TArgSyntax* syntax = cache.syntax;
  if (!syntax) {
    command.reset();
    KES_LOG(kLogError, "No syntax defined for command %s", name);
    return 0;
  }
  CommandResult().Clear();
  if (!command->parser.Parse(L, syntax)) {
    // Raising a Lua error skips the destructors of this frame, so the command has to be freed by
    // hand first.
    command.reset();
    RaiseLua("Invalid syntax for command %s", name);
  }
  // A command that runs Lua again (a new game's scripts) lets inner commands
  // overwrite CommandResult; what this one pushed is what counts.
  const int top = lua_gettop(L);
  // Results go onto the stack of the thread that called, a coroutine's own
  // inside one.
  TLuaCallingThread calling(L);
  if (!command->ReadArguments()) {
    command.reset();
    RaiseLua("Failed to execute command %s", name);
  }
  // Counts what was pushed above the arguments: with top 2 and three values on the stack now, one
  // result goes back to Lua.
  const int results = lua_gettop(L) - top;
  if (g_history && command->IsUndoable()) g_history->Add(std::move(command));
  return results > 0 ? results : 0;
}

}  // namespace command_detail

// ---- history ---------------------------------------------------------------

void TCommandHistory::Discard(size_t index) {
  // OnDiscard runs while the entry is still alive. current_ is not touched here; the callers
  // adjust it.
  entries_[index]->OnDiscard();
  entries_.erase(entries_.begin() + ptrdiff_t(index));
}

// Cuts off the entries that could be redone before appending. With five entries and current_ at 2,
// entries 4 and 3 go, and the new command becomes entry 3 and the current one.
void TCommandHistory::Add(std::unique_ptr<TCommand> command) {
  while (int32_t(entries_.size()) > current_ + 1) Discard(entries_.size() - 1);
  entries_.push_back(std::move(command));
  ++current_;
}

void TCommandHistory::Clear() {
  while (!entries_.empty()) Discard(entries_.size() - 1);
  current_ = -1;
}

bool TCommandHistory::RemoveAt(size_t index) {
  if (index >= entries_.size()) return false;
  Discard(index);
  // Keeps current_ on the same command: with current_ at 3, removing entry 1 makes it 2, while
  // removing entry 4 changes nothing.
  if (current_ >= int32_t(index)) --current_;
  return true;
}

TString TCommandHistory::GetCommandText(size_t index) const {
  if (index >= entries_.size()) {
    KES_LOG(kLogWarning, "Command-queue index out of bounds");
    return u"NA";
  }
  return entries_[index]->commandText;
}

bool TCommandHistory::Undo() {
  if (current_ < 0) {
    KES_LOG(kLogInfo, "No command to undo in queue.");
    return false;
  }
  bool ok = true;
  if (entries_[size_t(current_)]->groupMark == TCommand::kGroupEnd) {
    // Down to the group's first command; a group whose start was removed
    // ends at the history's first entry.
    while (current_ >= 0) {
      TCommand& entry = *entries_[size_t(current_)];
      // A failing entry does not stop the group; the rest is still undone and the failure only
      // shows in the result.
      if (!entry.Undo()) ok = false;
      --current_;
      if (entry.groupMark == TCommand::kGroupStart) break;
    }
  } else {
    ok = entries_[size_t(current_)]->Undo();
    --current_;
  }
  NotifyHistoryChanged();
  return ok;
}

bool TCommandHistory::Redo() {
  if (current_ + 1 >= int32_t(entries_.size())) {
    KES_LOG(kLogInfo, "No command to redo in queue.");
    return false;
  }
  bool ok = true;
  if (entries_[size_t(current_ + 1)]->groupMark == TCommand::kGroupStart) {
    // Up to the group's last command, or the history's last entry when its
    // end was removed.
    while (current_ + 1 < int32_t(entries_.size())) {
      TCommand& entry = *entries_[size_t(current_ + 1)];
      // Redo runs Execute again on the stored command; arguments are not parsed anew.
      if (!entry.Execute()) ok = false;
      ++current_;
      if (entry.groupMark == TCommand::kGroupEnd) break;
    }
  } else {
    ok = entries_[size_t(current_ + 1)]->Execute();
    ++current_;
  }
  NotifyHistoryChanged();
  return ok;
}

// Ends the open group at the current entry and returns the index of its start: with a start at 2
// and current_ at 5, entry 5 becomes the end and 2 is returned. A group of one entry loses its
// mark and gives current_ + 1. The result is 0 with nothing done and -1 when no start is found.
int32_t TCommandHistory::CloseGroup() {
  if (current_ < 0) return 0;
  TCommand& last = *entries_[size_t(current_)];
  if (last.groupMark == TCommand::kGroupStart) {
    last.groupMark = TCommand::kNoGroup;
    return current_ + 1;
  }
  for (int32_t i = current_ - 1; i >= 0; --i) {
    if (entries_[size_t(i)]->groupMark == TCommand::kGroupStart) {
      last.groupMark = TCommand::kGroupEnd;
      return i;
    }
  }
  return -1;
}

// The newest marked entry decides: a start means its group is still open, an end means none is.
TCommand* TCommandHistory::GetOpenGroupStart() const {
  for (size_t i = entries_.size(); i-- > 0;) {
    const int32_t mark = entries_[i]->groupMark;
    if (mark != TCommand::kNoGroup) return mark == TCommand::kGroupStart ? entries_[i].get() : nullptr;
  }
  return nullptr;
}

bool TCommandHistory::RunCommandString(const TString& text, TScriptValue** result, int32_t mark,
                                       const TString& description) {
  // Compared with the position after the run, this tells whether the text recorded a command.
  const int32_t before = current_ + 1;
  lua_State* L = GetLuaState();
  bool ok = false;
  if (L) {
    const std::string utf8 = WideToUtf8(text);
    const int top = lua_gettop(L);
    // Mode "t" accepts source text only, so a precompiled chunk is refused.
    if (luaL_loadbufferx(L, utf8.data(), utf8.size(), utf8.c_str(), "t") == LUA_OK &&
        lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
      ok = true;
      lua_settop(L, top);
    } else {
      // Null when the error object is neither a string nor a number. It is logged before
      // lua_settop, which lets Lua collect the string.
      const char* message = lua_tostring(L, -1);
      KES_LOG(kLogError, "%s", message ? message : "(error object is not a string)");
      KES_LOG(kLogError, u"Command string: %s", text);
      lua_settop(L, top);
    }
  }
  if (ok) {
    // Points at the one shared result, so the next command overwrites it.
    if (result) *result = &CommandResult();
    if (current_ + 1 > before && !entries_.empty()) {
      // Only the last recorded entry gets the mark and the text, even if the string ran several
      // commands.
      TCommand& entry = *entries_.back();
      entry.groupMark = mark;
      entry.commandText = text;
      entry.description = description;
    }
  }
  NotifyHistoryChanged();
  return ok;
}

TCommandHistory* GetCommandHistory() { return g_history.get(); }
void SetHistoryChangedCallback(void (*callback)()) { g_historyChanged = callback; }

// ---- start and stop --------------------------------------------------------

void InitScriptSystem(TKestralune* database, const TString& userConfigDir, const TString& dataDir,
                      const TString& userLogDir) {
  (void)userLogDir;
  // The hook has to be in place before InitLuaState, since it is meant to run while the state is
  // set up.
  LuaHostHooks().registerObjectCommands = &RegisterObjectCommands;
  InitLuaState(database, userConfigDir, dataDir);
  g_history = std::make_unique<TCommandHistory>();
}

// The Lua state closes last, so the result, the recorded commands and the syntaxes are released
// while it still exists.
void ShutdownScriptSystem() {
  CommandResult().Clear();
  g_history.reset();
  ClearCommandRegistry();
  CloseLuaState();
}

void StopScriptSystem() {
  if (g_history || CommandRegistrySize() != 0) {
    ShutdownScriptSystem();
  } else {
    // With neither a history nor registered commands, only the state itself is left to close.
    CloseLuaState();
  }
}
