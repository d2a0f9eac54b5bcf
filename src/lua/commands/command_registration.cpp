#include "lua/commands/command_registration.h"

#include <memory>

#include "lua/commands/command_registry.h"
#include "lua/commands/object_commands.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_modules.h"

namespace {

// The global, the syntax from the command's builder, the registry entry. A
// state made again over a registry that is kept (a second InitLuaState)
// gets its global; the syntax stays the one registered first.
template <class Cmd>
void Register(lua_State* L) {
  lua_pushcfunction(L, &CommandEntry<Cmd>);
  lua_setglobal(L, Cmd::kName);
  if (FindCommandSyntax(Cmd::kName)) return;
  auto syntax = std::make_unique<TArgSyntax>();
  Cmd::BuildSyntax(*syntax);
  RegisterCommand(TString::ConstructFromUtf8(Cmd::kName), std::move(syntax));
}

// The player's commands in their fixed order; the others join at their
// places as they are built: getVolume, setVolume, getCursorPos, setCursorPos,
// createScreenshot, registerEventHandler, unregisterEventHandler,
// registerHookFunction, initGameClient, getGameClientStat, setGameClientStat,
// resetGameClientStats, getGameClientAchievement, setGameClientAchievement,
// startDefaultBrowser after stopAnimation; startSound ... replaceGame,
// startObjectTween, startTween, shaderCompile, shaderUniform and
// shaderSetOptions after getProperty; toggleWindowMode ... createEvent after
// isPointInsidePolygon.
const char* const kPlayerCommands[] = {CmdStartAction::kName,   CmdStopAction::kName,  CmdStartAnimation::kName,
                                       CmdStopAnimation::kName, CmdGetProperty::kName, CmdIsPointInsidePolygon::kName};

void RegisterPlayerCommands(lua_State* L) {
  Register<CmdStartAction>(L);
  Register<CmdStopAction>(L);
  Register<CmdStartAnimation>(L);
  Register<CmdStopAnimation>(L);
  Register<CmdGetProperty>(L);
  Register<CmdIsPointInsidePolygon>(L);
}

}  // namespace

void RegisterObjectCommands(lua_State* L) {
  if (!L) return;
  Register<CmdGetObject>(L);
  Register<CmdGetTime>(L);
}

void RegisterScriptCommands(TKestralune* database, const TString& userConfigDir, const TString& dataDir,
                            const TString& userLogDir) {
  InitScriptSystem(database, userConfigDir, dataDir, userLogDir);
  lua_State* L = GetLuaState();
  if (!L) return;
  OpenScriptModules(L);
  RegisterPlayerCommands(L);
  // Everything set up so far is built in and never saved with a game.
  SnapshotBuiltinGlobals();
}

const char* const* RegisteredCommandNames(size_t& count) {
  count = std::size(kPlayerCommands);
  return kPlayerCommands;
}
