#pragma once
// Running a loaded game's scripts in their fixed order: the local
// controller script, the active plugins with the custom action parts they
// register, the game's Lua scripts, the compiled script blocks and the game
// behaviours.
//
// A plugin is a folder below "<current directory>/plugins" holding
// "config.ini", "editor.lua" and "player.lua", or a container entry whose
// object carries the player script. Its config.ini lists the custom action
// parts it implements; its player script registers one Lua function per
// part with registerActionPart.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/io/ini_document.h"
#include "foundation/values/hash_map.h"
#include "lua/host/lua_api.h"

// Custom action-part ids: 1000 + the name's index in the game's custom parts.
constexpr int32_t kPluginPartIdBase = 1000;

// The ScriptType of the game's scripts (GameScriptLinks) that run at its start.
inline constexpr int32_t kLuaScriptType = 1;
// What the game's GameBehaviours links: components (table Components) of this
// ComponentType start as game behaviours; others are passed over.
inline constexpr int32_t kGameBehaviourComponentType = 8;

// The parts of the plugin whose player script runs now (after the run, of
// the last plugin that started), by name.
const std::map<std::string, int32_t>& PluginPartIds();
// Part id to the registry reference of the function a plugin registered.
THashMap<int32_t, int32_t>& PluginActionParts();
// Releases the references and forgets every registration; the Lua host calls
// it when its state closes, since the references belong to that state.
void ForgetPluginActionParts(lua_State* L);

// The global registerActionPart(name, function).
int RegisterActionPart(lua_State* L);

// The six keys a plugin's config.ini must hold; false when one is missing.
// On success `parts` holds ActionParts split at every ',' (nothing trimmed,
// empty names left out).
bool ReadPluginInfo(const TIniDocument& info, std::vector<std::string>& parts);

// Whether a plugin directory from the game data stays inside the plugins
// folder: relative, without ".." steps.
bool IsPluginDirectoryInside(const std::u16string& directory);

// The whole sequence, on the script database of the Lua host.
void LoadPlugins();
