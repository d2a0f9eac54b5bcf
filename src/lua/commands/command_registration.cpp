/*
 * Makes the built-in commands callable from Lua, giving each a global function and a syntax in the
 * command registry. RegisterScriptCommands starts the script system, opens the modules, registers
 * the player commands and takes the snapshot of built-in globals last, so that it covers them all.
 * One macro list produces both the registration calls and the name table, which keeps their order
 * the same. RegisterObjectCommands stands apart because InitScriptSystem installs it as a host
 * hook.
 */
#include "lua/commands/command_registration.h"

#include <memory>

#include "lua/commands/command_registry.h"
#include "lua/commands/event_commands.h"
#include "lua/commands/haptic_commands.h"
#include "lua/commands/object_commands.h"
#include "lua/commands/shader_commands.h"
#include "lua/commands/sound_commands.h"
#include "lua/commands/store_commands.h"
#include "lua/commands/tween_commands.h"
#include "lua/commands/window_commands.h"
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
  // Returning here also keeps RegisterCommand from logging the name as already defined.
  if (FindCommandSyntax(Cmd::kName)) return;
  auto syntax = std::make_unique<TArgSyntax>();
  Cmd::BuildSyntax(*syntax);
  RegisterCommand(TString::ConstructFromUtf8(Cmd::kName), std::move(syntax));
}

// The player's commands in their fixed order.
#define KES_PLAYER_COMMANDS(X) \
  X(CmdStartAction) \
  X(CmdStopAction) \
  X(CmdStartAnimation) \
  X(CmdStopAnimation) \
  X(CmdGetVolume) \
  X(CmdSetVolume) \
  X(CmdGetCursorPos) \
  X(CmdSetCursorPos) \
  X(CmdCreateScreenshot) \
  X(CmdRegisterEventHandler) \
  X(CmdUnregisterEventHandler) \
  X(CmdRegisterHookFunction) \
  X(CmdInitGameClient) \
  X(CmdGetGameClientStat) \
  X(CmdSetGameClientStat) \
  X(CmdResetGameClientStats) \
  X(CmdGetGameClientAchievement) \
  X(CmdSetGameClientAchievement) \
  X(CmdStartDefaultBrowser) \
  X(CmdGetProperty) \
  X(CmdStartSound) \
  X(CmdStopSound) \
  X(CmdGetSoundId) \
  X(CmdGetSoundProperty) \
  X(CmdSetSoundProperty) \
  X(CmdToggleSoundPause) \
  X(CmdSetWindowTitle) \
  X(CmdGetWindowBrightness) \
  X(CmdSetWindowBrightness) \
  X(CmdReplaceGame) \
  X(CmdStartObjectTween) \
  X(CmdStartTween) \
  X(CmdShaderCompile) \
  X(CmdShaderUniform) \
  X(CmdShaderSetOptions) \
  X(CmdIsPointInsidePolygon) \
  X(CmdToggleWindowMode) \
  X(CmdGetWindowMode) \
  X(CmdSetWindowSize) \
  X(CmdStartHapticRumble) \
  X(CmdStopHapticRumble) \
  X(CmdStartHapticEffect) \
  X(CmdStopHapticEffect) \
  X(CmdCreateHapticEffectConstant) \
  X(CmdCreateHapticEffectPeriodic) \
  X(CmdCreateHapticEffectCondition) \
  X(CmdCreateHapticEffectRamp) \
  X(CmdCreateHapticEffectLeftRight) \
  X(CmdCreateEvent)

#define KES_COMMAND_NAME(Cmd) Cmd::kName,
// Expands the list to its Lua names, so a command added there appears here without a second edit.
const char* const kPlayerCommands[] = {KES_PLAYER_COMMANDS(KES_COMMAND_NAME)};
#undef KES_COMMAND_NAME

// Expands to one Register call for each listed command, in list order.
void RegisterPlayerCommands(lua_State* L) {
#define KES_REGISTER(Cmd) Register<Cmd>(L);
  KES_PLAYER_COMMANDS(KES_REGISTER)
#undef KES_REGISTER
}

}  // namespace

// These two are not in the player list, so RegisteredCommandNames does not report them.
void RegisterObjectCommands(lua_State* L) {
  if (!L) return;
  Register<CmdGetObject>(L);
  Register<CmdGetTime>(L);
}

void RegisterScriptCommands(TKestralune* database, const TString& userConfigDir, const TString& dataDir,
                            const TString& userLogDir) {
  InitScriptSystem(database, userConfigDir, dataDir, userLogDir);
  lua_State* L = GetLuaState();
  // Without a state there is nothing to hold the globals, so modules, commands and snapshot are
  // all skipped.
  if (!L) return;
  OpenScriptModules(L);
  RegisterPlayerCommands(L);
  // Everything set up so far is built in and never saved with a game.
  SnapshotBuiltinGlobals();
}

// The array is static and has no null terminator: callers must go by `count` and must not free it.
const char* const* RegisteredCommandNames(size_t& count) {
  count = std::size(kPlayerCommands);
  return kPlayerCommands;
}
