#pragma once
// Ties the script commands to Lua: the registry of command syntaxes by Lua
// name, the one result value of the running command, the Lua entry every
// command global runs, the undo history, and the script system's start and
// stop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "lua/commands/command_syntax.h"
#include "lua/host/lua_entry.h"
#include "lua/host/script_value.h"

class TKestralune;

// Takes the syntax when the name is new; false (logged) when it is taken.
bool RegisterCommand(const TString& name, std::unique_ptr<TArgSyntax> syntax);
bool FindCommandSyntax(const char* name, const TArgSyntax** out = nullptr);
void ClearCommandRegistry();
size_t CommandRegistrySize();

// Cleared before each command call; the result of the last command that
// gave one.
TScriptValue& CommandResult();

class TCommandHistory {
 public:
  ~TCommandHistory() { Clear(); }

  void Add(std::unique_ptr<TCommand> command);
  void Clear();
  bool RemoveAt(size_t index);
  TString GetCommandText(size_t index) const;
  bool Undo();
  bool Redo();
  int32_t CloseGroup();
  TCommand* GetOpenGroupStart() const;
  // Runs Lua text as a protected chunk; `result` receives CommandResult.
  bool RunCommandString(const TString& text, TScriptValue** result, int32_t mark, const TString& description);

  int32_t Current() const { return current_; }
  size_t Size() const { return entries_.size(); }
  TCommand* At(size_t index) const { return index < entries_.size() ? entries_[index].get() : nullptr; }

 private:
  void Discard(size_t index);

  int32_t current_ = -1;
  std::vector<std::unique_ptr<TCommand>> entries_;
};

// Null before InitScriptSystem and after ShutdownScriptSystem.
TCommandHistory* GetCommandHistory();
// Called after RunCommandString, Undo and Redo when set.
void SetHistoryChangedCallback(void (*callback)());

// Starts the Lua state over the database (the object commands join it
// there) and creates the history. The log folder is not used.
void InitScriptSystem(TKestralune* database, const TString& userConfigDir, const TString& dataDir,
                      const TString& userLogDir);
// Clears the result, the history and the registry, then closes Lua.
void ShutdownScriptSystem();
// The player's stop: the script system when it was started, else the state.
void StopScriptSystem();

namespace command_detail {
// A command's syntax as last found, valid while the registry is unchanged.
struct TSyntaxCache {
  const TArgSyntax* syntax = nullptr;
  uint32_t generation = 0;
};
// The entry's work for one command object; throws TLuaRaise for the errors
// that Lua must see. Results: what Execute pushed.
int RunCommand(lua_State* L, const char* name, std::unique_ptr<TCommand> command, TSyntaxCache& cache);
}  // namespace command_detail

// The body of a command global: Cmd names its Lua global in Cmd::kName.
template <class Cmd>
int CommandBody(lua_State* L) {
  static command_detail::TSyntaxCache cache;
  return command_detail::RunCommand(L, Cmd::kName, std::make_unique<Cmd>(), cache);
}

// The C function Lua calls for the command.
template <class Cmd>
int CommandEntry(lua_State* L) {
  return LuaEntry<&CommandBody<Cmd>>(L);
}
