#pragma once
// The one Lua state of the process: its creation with everything scripts see
// before the first game script runs, its closing, and the runners through
// which engine code executes Lua texts, files and registry-held functions.
// Every runner runs protected, loads text only, logs its failures and leaves
// the stack as it found it unless it is defined to leave results.
#include <cstdint>
#include <string>

#include "foundation/text/tstring.h"
#include "lua/host/lua_api.h"
#include "objectmodel/model_globals.h"

class TKestralune;

// Null before InitLuaState and after CloseLuaState.
lua_State* GetLuaState();
TKestralune* GetScriptDatabase();

// Lifts the scripts' memory ceiling while it lives, for the engine's own
// work inside a script's call that must not fail: releasing references and
// cached tables (a refused allocation there would unwind through the
// engine's frames). Outside every call the ceiling does not hold anyway.
class TLuaCeilingLift {
 public:
  TLuaCeilingLift();
  ~TLuaCeilingLift();
  TLuaCeilingLift(const TLuaCeilingLift&) = delete;
  TLuaCeilingLift& operator=(const TLuaCeilingLift&) = delete;
};

// Unwinds the running script as Lua's memory error ("not enough memory"),
// the one error for which Lua runs no message handler, by refusing the next
// allocation. Returns only when Lua found room after all; the caller then
// raises an error of its own.
void RaiseLuaMemoryUnwind(lua_State* L);
inline constexpr char kLuaMemoryErrorText[] = "not enough memory";

// The Lua thread whose call runs a command now (a coroutine's own state when
// the command was called inside one), else the main state: the stack a
// command's results go onto. A coroutine has a stack of its own, so a push
// onto another thread's would be lost to the caller and could overrun that
// thread's stack.
lua_State* GetCallingLuaState();
// Makes `L` the calling thread while it lives (null: the main state). Held
// only where no Lua error can jump past it: the command entry's protected
// part, and the runners on the main state, whose end also mends a calling
// thread that a jump out of a command left behind.
class TLuaCallingThread {
 public:
  explicit TLuaCallingThread(lua_State* L);
  ~TLuaCallingThread();
  TLuaCallingThread(const TLuaCallingThread&) = delete;
  TLuaCallingThread& operator=(const TLuaCallingThread&) = delete;

 private:
  lua_State* previous_;
};

void InitLuaState(TKestralune* database, const TString& localAppDir, const TString& localResourcesDir);
// Clears every object's script reference and every cached link table, then
// closes the state. Also safe after the database has gone.
void CloseLuaState();

// Runners and hook callers use the message handler debugfunc while script
// debugging is on (SetScriptDebugging, objectmodel/model_globals.h).

// The engine entry whose Lua code runs now, for the developer tools.
void SetCurrentScriptContext(const char* name);
const char* GetCurrentScriptContext();

bool RunLuaScript(const char* text, const char* chunkName);
// Leaves all the chunk's results on the stack on success.
bool RunLuaString(const char* text);
// Leaves exactly one value on success, nothing on failure.
void RunLuaChunk(const char* text, const char* chunkName);
bool RunLuaFile(const TString& fileName);
bool RunLuaFileNarrow(const char* path);
// The `args` arguments are on the stack; they are consumed, results dropped.
void RunLuaReference(int32_t reference, int32_t args);

// A Lua error message for the log, with each chunk of its first line that
// names a game object by its "(table,id)" followed by that object's name:
// `[string "(30,0)"]:3: ... ((30,0): the script 'Start-up')`. The chunk names
// stay as scripts see them.
std::string NameScriptChunks(const char* message);

// True for the error value that unwinds a script after its os.exit or the
// interrupt of a quit: the runners log no failure for it.
bool IsScriptUnwind(lua_State* L, int index);

// The global print.
int LuaPrint(lua_State* L);
// The global debugerror.
int ReportLuaError(lua_State* L);

void RegisterScriptConstants();
void RegisterFieldIdGlobals();
void RegisterFieldIdGlobal(int32_t fieldId);
void RegisterTableIndexGlobals();
void SetDirectoryGlobals(const TString& localAppDir, const TString& localResourcesDir);
void SetDividingPointGlobal();
void SetEmptyObjectGlobal();
void SetGameGlobal();

void SnapshotBuiltinGlobals();
bool IsBuiltinGlobal(const TString& name);

// At most 120 characters, every backslash-n pair one blank.
TString ShortenScriptText(const TString& text);
