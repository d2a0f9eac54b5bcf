/*
 * Runs a loaded game's scripts in sequence and connects plugin functions to the numeric ids of
 * custom action parts. LoadPlugins drives the pass, and a TPluginRun carries the claimed part
 * names from one plugin to the next. For an accepted plugin, LoadPlugin fills the shared
 * name-to-id map just before the player script runs, and registerActionPart looks names up there.
 * The functions end up as Lua registry references in a second shared map, which outlives the pass
 * and has to be emptied with the Lua state that owns them.
 */
#include "lua/bindings/plugins.h"

#include "tavro/compiler/script_loading.h"

#include <algorithm>

#include "foundation/container/game_files.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "lua/bindings/behaviour_data.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_path.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

namespace id = schema::id;

std::map<std::string, int32_t>& PartIds() {
  static std::map<std::string, int32_t> ids;
  return ids;
}

// -1 when the name has no id.
int32_t FindPartId(const char* name) {
  auto it = PartIds().find(name);
  return it == PartIds().end() ? -1 : it->second;
}

int RegisterActionPartBody(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int32_t partId = FindPartId(name);
  // A name resolves only while it is in PartIds, so a plugin can't register a part that its own
  // config.ini doesn't list.
  if (partId < 0 || lua_type(L, 2) != LUA_TFUNCTION) {
    KES_LOG(kLogError, "%s id not found or wrong arg typ", name);
    return 0;
  }
  // Argument 2 itself: a third argument must not take the function's place.
  lua_pushvalue(L, 2);
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  // The new reference is taken before the old one is released, so an error raised by luaL_ref
  // leaves the earlier registration intact. A slot of 0 means nothing was registered yet;
  // otherwise the latest function for a part replaces the previous one.
  int32_t& slot = PluginActionParts().FindOrInsert(partId);
  if (slot != 0 && slot != reference) luaL_unref(L, LUA_REGISTRYINDEX, slot);
  slot = reference;
  return 0;
}

// For "jump,,run," the pieces are "jump", "", "run" and "", and the result is {"jump", "run"}.
// Spaces stay, so "jump, run" gives " run", which matches no custom part called "run".
std::vector<std::string> SplitParts(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty name would claim "" and block every later plugin without parts.
    if (!name.empty()) parts.push_back(std::move(name));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string Narrow(const TString& text) { return Utf8FromWide(text); }

void RunControllerScript() {
  // The controller script is optional: without the file nothing runs and nothing is logged.
  if (!FileExists(u"controller.lua")) return;
  const std::string text = ReadFileToString("controller.lua");
  RunLuaScript(text.c_str(), "controller");
}

// A plugin whose config.ini and player script lie in one container entry
// and its object.
bool IsContainerPlugin(const TString& directory) {
  if (directory.empty() || directory.back() != u'#') return false;
  TFileName name(directory);
  TContainerRef ref;
  return ParseContainerName(name, ref);
}

// State shared by the plugins of one LoadPlugins call. customParts is a reference, so the caller's
// vector must outlive this object; a name's index in it determines the part's id.
struct TPluginRun {
  const std::vector<std::string>& customParts;
  std::vector<std::string> claimed;
  TString root;
};

void LoadPlugin(const TKesObjRef& plugin, TPluginRun& run) {
  if (!plugin.GetBool(id::PluginActive)) return;
  const TString directory = plugin.GetStr(id::PluginDirectory);
  const bool inContainer = IsContainerPlugin(directory);
  TIniDocument info;
  TString folder;
  if (inContainer) {
    TFileName name(directory);
    TMemoryFile file;
    // If the entry can't be loaded or is empty, info stays without keys and ReadPluginInfo below
    // turns the plugin down.
    if (LoadMemoryFile(file, name) && file.GetSize() > 0)
      info.Parse(reinterpret_cast<const char*>(file.GetBuffer()), file.GetSize(), true);
  } else {
    // The directory comes from game data, so it is checked before it is joined to the root and
    // used for file access.
    if (!IsPluginDirectoryInside(directory)) {
      KES_LOG(kLogError, u"plugin directory '%s' leaves the plugins folder", directory);
      return;
    }
    folder = run.root + u"/" + directory;
    // editor.lua is required for a complete plugin folder although only player.lua is run here.
    if (!DirExists(folder) || !FileExists(folder + u"/config.ini") || !FileExists(folder + u"/editor.lua") ||
        !FileExists(folder + u"/player.lua")) {
      KES_LOG(kLogError, u"plugin directory '%s' or files missing", directory);
      return;
    }
    info = TIniDocument(folder + u"/config.ini", true);
  }
  std::vector<std::string> parts;
  if (!ReadPluginInfo(info, parts)) {
    KES_LOG(kLogError, u"plugin info '%s' missing", directory);
    return;
  }
  // Claims last for the whole pass, so the first plugin in link order gets a part and a later one
  // listing it is not run. A name repeated within one list meets its own claim and has the same
  // effect.
  for (const std::string& part : parts) {
    if (std::find(run.claimed.begin(), run.claimed.end(), part) != run.claimed.end()) {
      KES_LOG(kLogError, "tried to register a claimed action part");
      return;
    }
    run.claimed.push_back(part);
  }
  // The map must hold this plugin's parts alone while its script runs; otherwise the script could
  // register parts of the plugin before it.
  PartIds().clear();
  for (const std::string& part : parts) {
    // With custom parts {"jump", "run"}, the part "run" is found at index 1 and gets id 1001. A
    // part the game doesn't define gets no id, and registering it later only logs an error.
    for (size_t i = 0; i < run.customParts.size(); ++i) {
      if (run.customParts[i] == part) {
        PartIds()[part] = kPluginPartIdBase + int32_t(i);
        break;
      }
    }
  }
  if (inContainer) {
    const std::string script = Narrow(plugin.GetStr(id::PluginData));
    RunLuaScript(script.c_str(), Narrow(ObjectRefToText(plugin)).c_str());
  } else {
    RunLuaFile(TFileName(folder + u"/player.lua"));
  }
}

void RunGameScripts(const TKesObjRef& game) {
  TKesObjRefList scripts;
  game.GetLinksSorted(id::GameScriptLinks, scripts);
  for (const TKesObjRef& script : scripts) {
    if (script.GetInt(id::ScriptType) != kLuaScriptType) continue;
    TString text = script.GetStr(id::ScriptScript);
    // The stored text marks line breaks as "<br/>", which Lua can't parse, so they become real
    // newlines before the script is run under its object id as chunk name.
    text.Replace(u"<br/>", u"\n", true);
    RunLuaScript(Narrow(text).c_str(), FormatObjectId(script.GetId()).c_str());
  }
}

void StartBehaviour(TCompiledScriptHost& host, const TKesObjRef& game, const TKesObjRef& component) {
  if (component.GetInt(id::ComponentType) != kGameBehaviourComponentType) return;
  StartBehaviourComponent(host, game, component, false, {},
                          [&host](TavroWord instance) { host.AddGameBehaviour(instance); });
}

void RunCompiledScripts(const TKesObjRef& game) {
  TKesObjRefList blocks, behaviours;
  game.GetLinksSorted(id::GameBlockContainers, blocks);
  game.GetLinksSorted(id::GameBehaviours, behaviours);
  // The Tavro compiler sits below this host: its loader is called directly.
  LoadCompiledScripts(blocks);
  std::vector<std::string> uncompiled;
  for (const TKesObjRef& block : blocks) {
    const std::string code = Narrow(block.GetStr(id::BlockContainerCode));
    // Blocks with no code, or with code starting with '#', get no note; other text is reported as
    // uncompiled.
    if (code.empty() || code[0] == '#') continue;
    std::string note = "'" + Narrow(block.GetQualifiedName(0)) + "' has no compiled code";
    // A bare project holds the name of its source until kestool packs it.
    if (code.rfind("tavro:", 0) == 0)
      note += ": its code names the Tavro source '" + code.substr(6) + "', which kestool pack compiles into the game";
    uncompiled.push_back(std::move(note));
  }
  // The list is handed over before the run time is looked up, so the notes are available even when
  // no behaviour can start. An empty list is passed too and replaces an earlier one.
  SetUncompiledScriptBlocks(std::move(uncompiled));
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (!host) {
    if (!behaviours.empty())
      KES_LOG(kLogWarning, "%d game behaviours are not run: no compiled-script run time", int32_t(behaviours.size()));
    return;
  }
  for (const TKesObjRef& component : behaviours) StartBehaviour(*host, game, component);
}

}  // namespace

const std::map<std::string, int32_t>& PluginPartIds() { return PartIds(); }

THashMap<int32_t, int32_t>& PluginActionParts() {
  static THashMap<int32_t, int32_t> parts(128);
  return parts;
}

// Call this while L is still open. A reference left in the map would later be released by
// RegisterActionPartBody in the registry of another state, where the same number can belong to
// something else. With a null L the map is just emptied.
void ForgetPluginActionParts(lua_State* L) {
  THashMap<int32_t, int32_t>& parts = PluginActionParts();
  if (L)
    for (auto it = parts.begin(); it != parts.end(); ++it) luaL_unref(L, LUA_REGISTRYINDEX, it.value());
  parts.RemoveAll();
}

int RegisterActionPart(lua_State* L) { return LuaEntry<RegisterActionPartBody>(L); }

// All keys are read into the same value, so ActionParts has to stay last in kKeys. On failure
// parts is left untouched.
bool ReadPluginInfo(const TIniDocument& info, std::vector<std::string>& parts) {
  static const char16_t* const kKeys[] = {u"Name", u"Description", u"Date", u"Version", u"Author", u"ActionParts"};
  TString value;
  for (const char16_t* key : kKeys)
    if (!info.GetString(key, value)) return false;
  parts = SplitParts(Narrow(value));  // the last key read is ActionParts
  return true;
}

bool IsPluginDirectoryInside(const std::u16string& directory) { return IsPathInsideFolder(directory); }

void LoadPlugins() {
  lua_State* L = GetLuaState();
  TKestralune* database = GetScriptDatabase();
  if (!L || !database) return;
  SetCurrentScriptContext("LoadPlugins");
  RunControllerScript();

  const TKesObjRef game = database->GetGameObject();
  TKesObjRefList plugins;
  game.GetLinksSorted(id::GamePlugins, plugins);
  TStringList names;
  game.GetStrs(id::GameCustomActionParts, names);
  std::vector<std::string> customParts;
  for (const TCompactString& name : names) customParts.emplace_back(name.c_str());
  // The global is set after the controller script has run and before the first plugin. It is not
  // removed, so the game's Lua scripts can call it as well, against the parts of the last plugin
  // that started.
  lua_pushcfunction(L, RegisterActionPart);
  lua_setglobal(L, "registerActionPart");
  TPluginRun run{customParts, {}, GetCwd() + u"/plugins"};
  for (const TKesObjRef& plugin : plugins) LoadPlugin(plugin, run);

  RunGameScripts(game);
  RunCompiledScripts(game);
  SetCurrentScriptContext("");
}
