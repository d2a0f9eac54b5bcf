/*
 * Finds what would go wrong in a loaded project before the player runs it, and hands the findings
 * back as data or as lines ready to print. CollectLuaTexts gathers Lua code that LuaCompileProblem
 * then tries one text at a time, and MissingFiles looks named paths up on disk or in the opened
 * container. CompileTavroBlocks fills the map `codes`, which BehaviourClassProblems reads, so it
 * has to run first: without its entries, blocks that name a Tavro source contribute no classes.
 */
#include "project_checks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "foundation/container/game_files.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/text/tstring.h"
#include "foundation/text/near_names.h"
#include "lua/bindings/behaviour_data.h"
#include "lua/bindings/plugins.h"
#include "lua/host/lua_api.h"
#include "objectmodel/database.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "tavro_source.h"

namespace {

namespace id = schema::id;

std::string Lines(TString text) {
  text.Replace(TString(u"<br/>"), TString(u"\n"), true);
  return Utf8FromWide(text);
}

// The handle is dereferenced for its name, so callers skip empty handles first. An object 'Buoy'
// with id 3 gives "the object 'Buoy' (Objects, id 3)".
std::string Where(const char* kind, const TKesObjRef& h, const char* table) {
  return std::string(kind) + " '" + h->GetName().c_str() + "' (" + table + ", id " +
         std::to_string(h.GetId().GetObjectId()) + ")";
}

}  // namespace

std::vector<TLuaText> CollectLuaTexts(const TKestralune& db) {
  std::vector<TLuaText> texts;
  TKesObjRefList objects;
  db.GetTableObjects(schema::table::Scripts, objects, true);
  for (const TKesObjRef& h : objects) {
    if (h.IsEmpty()) continue;
    texts.push_back(
        {Where("the Lua script", h, "Scripts"), FormatObjectId(h.GetId()), Lines(h.GetStr(id::ScriptScript))});
  }
  // The list is used again, so it is emptied first; a script left in it would be read below as an
  // action part.
  objects.clear();
  db.GetTableObjects(schema::table::ActionParts, objects, true);
  for (const TKesObjRef& h : objects) {
    if (h.IsEmpty()) continue;
    const int32_t command = h.GetInt(id::ActionPartCommand);
    // RunScriptText runs its String, IfScript asks it for a truth value.
    if (command != 138 && command != 163) continue;
    texts.push_back({Where("the Lua text of the action part", h, "ActionParts"), FormatObjectId(h.GetId()),
                     Lines(h.GetStr(id::ActionPartString))});
  }
  return texts;
}

// Loads the text in a fresh state and does not run it, so it needs none of the player's functions
// or globals. A call to an undefined function therefore passes: that shows up at run time.
std::string LuaCompileProblem(const TLuaText& lua) {
  lua_State* L = luaL_newstate();
  if (!L) return "no Lua state could be made to compile it";
  std::string problem;
  // Mode "t" refuses precompiled chunks. A chunk name that starts with neither '=' nor '@' appears
  // in messages as [string "..."], which the shortening below relies on.
  if (luaL_loadbufferx(L, lua.text.data(), lua.text.size(), lua.chunk.c_str(), "t") != LUA_OK) {
    // The message belongs to the Lua state, so it is copied into `problem` before lua_close frees
    // it.
    const char* message = lua_tostring(L, -1);
    problem = message ? message : "it does not compile";
    // [string "(30,0)"]:3: ... becomes line 3: ...
    const std::string head = "[string \"" + lua.chunk + "\"]:";
    // A message that does not begin with this chunk's name, such as one about memory, is kept
    // whole.
    if (problem.rfind(head, 0) == 0) problem = "line " + problem.substr(head.size());
  }
  lua_close(L);
  return problem;
}

std::vector<TNamedPath> MissingFiles(const std::vector<TNamedPath>& named, const std::string& folder) {
  std::vector<TNamedPath> missing;
  std::vector<std::string> seen;
  for (const TNamedPath& p : named) {
    // Paths are compared as written, so the first object that names a path is the one reported,
    // while "a.png" and "./a.png" are looked up separately.
    if (p.path.empty() || std::find(seen.begin(), seen.end(), p.path) != seen.end()) continue;
    seen.push_back(p.path);
    bool found = false;
    if (p.path.find('#') != std::string::npos) {
      // A name the packer gave: an entry of the game's container.
      found = GameFileExists(WideFromUtf8(p.path.c_str()));
    } else {
      std::filesystem::path path(p.path);
      if (path.is_relative()) path = std::filesystem::path(folder) / path;
      // With an error code the call returns false instead of throwing, so a path that cannot be
      // examined counts as missing, as does a folder of that name.
      std::error_code error;
      found = std::filesystem::is_regular_file(ResolvePosixPath(path.lexically_normal().string()), error);
    }
    if (!found) missing.push_back(p);
  }
  return missing;
}

// A failure does not end the loop: the remaining blocks are still tried, so one run reports all
// the bad sources, and `ok` stays false once it is cleared.
bool CompileTavroBlocks(const std::vector<TScriptBlock>& blocks, const std::string& folder,
                        const std::string& projectFile, std::map<std::string, std::string>& codes,
                        std::vector<std::string>& lines) {
  bool ok = true;
  const std::string prefix = kTavroSourcePrefix;
  for (const TScriptBlock& block : blocks) {
    // rfind at position 0 tests for the prefix. Two blocks naming the same source compile it once;
    // a source that failed has no entry in `codes`, so a second block naming it is tried and
    // reported again.
    if (block.code.rfind(prefix, 0) != 0 || codes.count(block.code)) continue;
    const std::string name = block.code.substr(prefix.size());
    std::filesystem::path path(name);
    if (path.is_relative()) path = std::filesystem::path(folder) / path;
    const std::string file = ResolvePosixPath(path.lexically_normal().string());
    std::string source;
    // An empty name would resolve to the project's folder itself, so it is turned away before any
    // read.
    if (name.empty() || !ReadLocalFile(file, source)) {
      lines.push_back("kestool: error: " + block.where + " in '" + projectFile + "' names the Tavro source '" + name +
                      "', which cannot be read (" + file + ")");
      ok = false;
      continue;
    }
    std::string code, problem;
    std::vector<std::string> messages;
    const bool compiled = CompileTavroSource(source, name, code, messages, problem);
    if (!compiled)
      lines.push_back("kestool: error: " + block.where + " in '" + projectFile + "' names the Tavro source '" + name +
                      "', which does not compile: " + problem);
    // The compiler's own lines, its warnings too, as `kestool tavro` prints them.
    lines.insert(lines.end(), messages.begin(), messages.end());
    if (compiled) {
      // The key is the whole code, prefix included, because that is the text later lookups start
      // from.
      codes[block.code] = code;
    } else {
      ok = false;
    }
  }
  return ok;
}

// Works in three steps: collect the behaviours in use, list the classes that the compiled code
// defines, then check each use against that list. A use gives at most one line.
std::vector<std::string> BehaviourClassProblems(const TKestralune& db, const std::map<std::string, std::string>& codes,
                                                const std::string& projectFile) {
  std::vector<std::string> problems;
  const TKesObjRef game = db.GetGameObject();
  if (game.IsEmpty()) return problems;
  // The owners and their behaviours, as the player starts them.
  struct TUse {
    TKesObjRef component;
    std::string owner;
    // Selects the base class the owner needs: ObjectBehaviour when true, GameBehaviour when false.
    bool objectBehaviour;
  };
  std::vector<TUse> uses;
  TKesObjRefList links;
  game.GetLinksSorted(id::GameBehaviours, links);
  for (const TKesObjRef& c : links)
    if (!c.IsEmpty() && c.GetInt(id::ComponentType) == kGameBehaviourComponentType) uses.push_back({c, "the game", false});
  TKesObjRefList objects;
  db.GetTableObjects(schema::table::Objects, objects, true);
  for (const TKesObjRef& o : objects) {
    if (o.IsEmpty()) continue;
    links.clear();
    o.GetLinks(id::ObjectComponents, links, true);
    for (const TKesObjRef& c : links)
      if (!c.IsEmpty() && c.GetInt(id::ComponentType) == kGameBehaviourComponentType)
        uses.push_back({c, Where("the object", o, "Objects"), true});
  }
  if (uses.empty()) return problems;

  // The listed blocks' code in the order the player loads them; a source
  // that did not compile adds nothing (validate has said why).
  std::vector<std::string> texts;
  links.clear();
  game.GetLinksSorted(id::GameBlockContainers, links);
  for (const TKesObjRef& b : links) {
    if (b.IsEmpty()) continue;
    const std::string code = Utf8FromWide(b.GetStr(id::BlockContainerCode));
    // A Tavro name is replaced by its compiled code, and text starting with '#' is taken as
    // compiled already. Any other code adds no class.
    if (code.rfind(kTavroSourcePrefix, 0) == 0) {
      auto compiled = codes.find(code);
      if (compiled != codes.end()) texts.push_back(compiled->second);
    } else if (!code.empty() && code[0] == '#') {
      texts.push_back(code);
    }
  }
  const std::vector<TScriptClass> classes = CompiledScriptClasses(texts);
  std::vector<std::string> names;
  for (const TScriptClass& c : classes) names.push_back(c.name);

  for (const TUse& use : uses) {
    const std::string where = Where("the component", use.component, "Components") + " of " + use.owner + " in '" + projectFile + "'";
    TBehaviourData data;
    if (!ReadBehaviourData(Utf8FromWide(use.component.GetStr(id::ComponentData)), data)) {
      problems.push_back(where + " names no class (its ComponentData is not like {'sh':'ClassName'}), so the player "
                         "does not start it");
      continue;
    }
    const std::string named = where + " names the class '" + data.className + "'";
    // Names are compared exactly, letter case included; a near miss gets the suggestion below.
    const auto found = std::find_if(classes.begin(), classes.end(),
                                    [&](const TScriptClass& c) { return c.name == data.className; });
    if (found == classes.end()) {
      std::string line = named + ", which no script block the game lists defines, so the player does not start it";
      const std::string nearest = NearestName(data.className, names, 3);
      if (!nearest.empty()) line += "; did you mean '" + nearest + "'?";
      problems.push_back(line);
      continue;
    }
    // A class known just as a game behaviour is refused on an object, and the other way round.
    const bool accepted = use.objectBehaviour ? found->objectBehaviour : found->gameBehaviour;
    if (!accepted)
      problems.push_back(named + ", which is not derived from " +
                         (use.objectBehaviour ? "ObjectBehaviour" : "GameBehaviour") +
                         ", so the player does not start it");
  }
  return problems;
}
