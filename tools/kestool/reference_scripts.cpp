// What scripts can call, for the author's reference: the Lua globals the
// player's script start-up registers (read back from the state it makes,
// with the command registry's syntaxes) and the Tavro built-ins the
// compiler's tables hold after DeclareBuiltins.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effects/tweens/lua_object_tween.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_modules.h"
#include "reference.h"
#include "schema/game_database.h"
#include "store/store_script_functions.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"

namespace {

// ---- Lua -------------------------------------------------------------------

// The global names of a plain state with Lua's own libraries, which Lua's
// manual describes.
std::set<std::string> StandardGlobals() {
  std::set<std::string> names;
  lua_State* L = luaL_newstate();
  if (!L) return names;
  luaL_openlibs(L);
  lua_pushglobaltable(L);
  lua_pushnil(L);
  // Standard lua_next walk: nil starts it, each step pops the previous key and pushes a key and
  // its value, and popping one slot leaves the key for the next step. The type test comes before
  // lua_tostring because that call turns a number key into a string in place, which would confuse
  // lua_next.
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) names.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  // Closing the state frees its strings and stack, so nothing is popped first; the set holds its
  // own copies of the names.
  lua_close(L);
  return names;
}

// The function-valued string keys of the table at `index`, "__" ones left out.
void AddFunctionKeys(lua_State* L, int index, std::set<std::string>& out) {
  // The nil pushed next would shift a relative index such as -1 onto the wrong slot, so the index
  // is made absolute before the stack grows.
  index = lua_absindex(L, index);
  lua_pushnil(L);
  while (lua_next(L, index)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
      const std::string key = lua_tostring(L, -2);
      // rfind with position 0 is a prefix test: "__gc" gives 0 and is skipped, while "a__b" gives
      // npos and is kept.
      if (key.rfind("__", 0) != 0) out.insert(key);
    }
    lua_pop(L, 1);
  }
}

// What a script reaches by name through the value on top: its own
// functions and those of its metatable (raw, past any __metatable), where
// the player's tables keep their methods for __index to find.
std::set<std::string> Members(lua_State* L) {
  // The value stays on top of the stack on return. A method found both on the value and through
  // its metatable is kept once, since the result is a set.
  std::set<std::string> members;
  if (lua_istable(L, -1)) AddFunctionKeys(L, -1, members);
  if (lua_getmetatable(L, -1)) {
    AddFunctionKeys(L, -1, members);
    if (lua_getfield(L, -1, "__index") == LUA_TTABLE) AddFunctionKeys(L, -1, members);
    // lua_getfield pushes a value even when __index is nil, so two slots, that value and the
    // metatable, are dropped whatever its type. lua_getmetatable pushes nothing when it returns 0,
    // so this belongs inside the branch.
    lua_pop(L, 2);
  }
  return members;
}

std::string Narrow(const TString& text) { return Utf8FromWide(text); }

}  // namespace

std::string ScriptCallText(const std::string& name, const TArgSyntax& syntax) {
  std::string text = name + "(";
  const std::vector<int32_t>& types = syntax.ArgumentTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    const bool optional = int32_t(i) >= syntax.MandatoryCount();
    // The bracket opens before the comma, so leaving out the bracketed part leaves a valid call.
    // With three arguments and one mandatory the text is "f(a: t[, b: t, c: t])"; with none
    // mandatory it is "f([a: t, b: t, c: t])".
    if (optional && int32_t(i) == syntax.MandatoryCount()) text += "[";
    if (i > 0) text += ", ";
    // There may be fewer argument docs than types, so the index is checked first. An argument
    // without a name is numbered from one: the second becomes "arg2".
    const std::string argName = i < syntax.ArgumentDocs().size() ? Narrow(syntax.ArgumentDocs()[i].first) : "";
    text += (argName.empty() ? std::string("arg") + std::to_string(i + 1) : argName) + ": " + ArgTypeName(types[i]);
  }
  // This closes the bracket under the same condition that opened it in the loop: at least one
  // argument lies past the mandatory count. A command without arguments gets neither.
  if (syntax.MandatoryCount() < int32_t(types.size())) text += "]";
  if (!syntax.Flags().empty()) {
    // Flags follow the closing bracket as one last table argument, so the separator depends on
    // whether positional arguments came before. A sole optional flag gives "f({flags=1, name:
    // type?})".
    text += types.empty() ? "{flags=1" : ", {flags=1";
    for (const auto& flag : syntax.Flags())
      text += ", " + flag->longUtf8 + ": " + ArgTypeName(flag->type) + (flag->mandatory ? "" : "?");
    text += "}";
  }
  text += ")";
  std::string results;
  for (const TArgSyntax::TDoc& r : syntax.ReturnValues()) results += (results.empty() ? "" : ", ") + Narrow(r.first);
  if (!results.empty()) text += " -> " + results;
  return text;
}

bool MakeLuaFunctionsReference(std::string& out, std::string& problem) {
  const std::set<std::string> standard = StandardGlobals();
  // The state as the player makes it: the effects' hooks, the store
  // clients' tables, then the script system with its modules and commands.
  TScriptModuleHooks savedModules = ScriptModuleHooks();
  // The hooks are shared by the whole program, so they are replaced only for this run, and both
  // ways out of the function put the saved copy back. They must be set before
  // RegisterScriptCommands builds the state.
  ScriptModuleHooks().steamFunctions = SteamScriptFunctions;
  ScriptModuleHooks().galaxyFunctions = GalaxyScriptFunctions;
  SetUpEffectsGlobals();
  TKestraluneGame db;
  RegisterScriptCommands(&db, TString(), TString(), TString());
  lua_State* L = GetLuaState();
  if (!L) {
    ScriptModuleHooks() = savedModules;
    problem = "no Lua state";
    return false;
  }
  std::vector<std::string> functions;
  std::map<std::string, std::set<std::string>> tables;
  std::vector<std::string> bare;  // tables without functions of their own
  std::vector<std::string> names;
  // The globals table stays on the stack below everything the two loops push, and is popped after
  // the second. Each loop must therefore leave the stack as it found it.
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) names.push_back(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  // lua_next visits keys in no fixed order. Sorting the names, with the ordered map and sets used
  // for tables, gives the same text on every run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // The comparison is by name alone, so a standard library table such as string is passed over
    // whole, whatever functions it holds in this state.
    if (standard.count(name)) continue;
    const int type = lua_getfield(L, -1, name.c_str());
    if (type == LUA_TFUNCTION) {
      const TArgSyntax* syntax = nullptr;
      // A global function without a registered syntax, such as one that is not a command, is
      // listed by its bare name.
      functions.push_back(FindCommandSyntax(name.c_str(), &syntax) && syntax ? ScriptCallText(name, *syntax) : name);
    } else if (type == LUA_TTABLE || type == LUA_TUSERDATA) {
      std::set<std::string> members = Members(L);
      // Members reads the value lua_getfield left on top. A table without functions is still
      // listed by name, but a userdata without them is dropped, as are globals of other types such
      // as numbers and strings.
      if (!members.empty()) {
        tables[name] = std::move(members);
      } else if (type == LUA_TTABLE) {
        bare.push_back(name);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // The state was registered with a pointer to the local db, so it is shut down while db still
  // exists. The text below uses only copied strings, so L is not needed again.
  ShutdownScriptSystem();
  ScriptModuleHooks() = savedModules;

  out +=
      "## Lua functions\n\n"
      "The globals the player adds to Lua's own for a game's scripts (Lua 5.3; its standard library is as Lua's "
      "manual says), read from the state the player makes. A command's arguments are listed as its registration "
      "gives them: `[...]` may be left out, `{flags=1, ...}` is a table of named settings (`?` ones optional), "
      "`->` names what it returns. Numbers the player compares with are constants (see Fixed values); each field "
      "is also a global `K` + its name holding its number.\n\n"
      "### Global functions\n\n";
  for (const std::string& f : functions) out += "- `" + f + "`\n";
  out += "\n";
  for (const auto& [table, members] : tables) {
    out += "### `" + table + "`\n\n";
    for (const std::string& m : members) out += "- `" + table + "." + m + "`\n";
    out += "\n";
  }
  if (!bare.empty()) {
    out += "### Tables without functions\n\nIndexed by name (a table's objects, or values): ";
    for (size_t i = 0; i < bare.size(); ++i) out += (i ? ", `" : "`") + bare[i] + "`";
    out += ".\n\n";
  }
  return true;
}

// ---- Tavro -----------------------------------------------------------------

namespace {

// Whether a native takes its receiver as its first parameter, which a call
// writes before the dot: a native member, or a plain native of a value or
// basic class whose first parameter is of the class.
bool TakesReceiver(const FunctionDef& f, const std::string& className) {
  // A function with a script body keeps its receiver out of its parameter list, so only natives
  // are examined. The last entry of a signature is the result, hence more than one entry is needed
  // before the first can be a receiver: for class string, {string, int} takes one, while {string}
  // alone merely returns a string.
  if (f.native == 0 || f.isStatic) return false;
  if (f.specialKind == kNativeMember) return true;
  const bpType* first = !f.params.empty() && f.params[0]          ? &f.params[0]->type
                        : f.signature.args.size() > 1 ? &f.signature.args[0]
                                                                  : nullptr;
  return first != nullptr && first->ToString(true) == className;
}

// A native without parameter names has only its signature's types (the
// result last).
std::string Params(const FunctionDef& f, const std::string& className = std::string()) {
  // Index 0 is skipped below when it holds the receiver. MemberLines passes the class name for
  // functions, so a plain native can be matched by its first parameter's type.
  const bool receiver = f.specialKind == kNativeMember ? !f.isStatic : TakesReceiver(f, className);
  std::vector<std::string> shown;
  if (!f.params.empty()) {
    for (size_t i = receiver ? 1 : 0; i < f.params.size(); ++i)
      if (f.params[i]) shown.push_back(f.params[i]->type.ToString() + " " + f.params[i]->name);
  } else if (f.native != 0 && !f.signature.args.empty()) {
    // Stopping one short of the end leaves out the result type. With a receiver, {string, int,
    // bool} is written as "(int)"; without one, as "(string, int)".
    for (size_t i = receiver ? 1 : 0; i + 1 < f.signature.args.size(); ++i)
      shown.push_back(f.signature.args[i].ToString());
  }
  std::string text = "(";
  for (size_t i = 0; i < shown.size(); ++i) text += (i ? ", " : "") + shown[i];
  return text + ")";
}

std::string IParams(const IFunctionDef& f) {
  std::string text = "(";
  for (size_t i = 0; i < f.params.size(); ++i) {
    if (!f.params[i]) continue;
    // Null parameters are skipped, so the index cannot tell whether a comma is due; text longer
    // than the opening parenthesis can.
    if (text.size() > 1) text += ", ";
    text += f.params[i]->type.ToString() + " " + f.params[i]->name;
  }
  return text + ")";
}

// One line per member, as a script would declare it.
std::vector<std::string> MemberLines(const ClassDef& cls) {
  // Lines are gathered as constructors, properties, fields, interface functions and then
  // functions, and that order reaches the reference unsorted.
  std::vector<std::string> lines;
  if (cls.constructors) {
    // The set lists the newest first.
    for (auto it = cls.constructors->functions.rbegin(); it != cls.constructors->functions.rend(); ++it)
      if (*it) lines.push_back(cls.name + Params(**it));
  }
  for (const FieldDef* p : cls.properties) {
    if (!p) continue;
    // An accessor counts whether it is a script function or a native one. With both present the
    // line reads like "int Count { get; set; }".
    std::string access = p->getter || p->getterNative ? "get;" : "";
    if (p->setter || p->setterNative) access += access.empty() ? "set;" : " set;";
    lines.push_back(std::string(p->isStatic ? "static " : "") + p->type.ToString() + " " + p->name + " { " + access +
                    " }");
  }
  for (const VariableDef* v : cls.fields) {
    if (!v || !v->type || v->isSynthesized) continue;
    lines.push_back(std::string(v->isStatic ? "static " : "") + v->type->ToString() + " " + v->name);
  }
  for (const IFunctionDef* f : cls.interfaceFunctions)
    if (f) lines.push_back(f->returnType.ToString() + " " + f->name + IParams(*f));
  for (const FunctionDef* f : cls.functions) {
    if (!f || f->name.empty()) continue;
    // A native without a receiver is called on the class.
    const bool onClass = f->isStatic || (f->native != 0 && !TakesReceiver(*f, cls.name));
    lines.push_back(std::string(onClass ? "static " : "") + (f->isVirtual ? "virtual " : "") +
                    f->returnType.ToString() + " " + f->name + Params(*f, cls.name));
  }
  // Two natives can read alike once their receiver is dropped (a string's
  // two empty constructors): the author sees one.
  std::vector<std::string> unique;
  // The first of several equal lines is kept and the order is preserved, which sorting to remove
  // duplicates would lose. Lines are moved out, so the old vector is not used afterwards.
  for (std::string& line : lines)
    if (std::find(unique.begin(), unique.end(), line) == unique.end()) unique.push_back(std::move(line));
  return unique;
}

std::string Heading(const ClassDef& cls) {
  // The interface test comes first, so a class marked both as interface and value type is headed
  // "interface".
  std::string text = std::string(cls.isInterface ? "interface " : cls.isValueType ? "struct " : "class ") + cls.name;
  if (!cls.templateParams.empty()) {
    text += "<";
    for (size_t i = 0; i < cls.templateParams.size(); ++i) text += (i ? ", " : "") + cls.templateParams[i];
    text += ">";
  }
  std::vector<std::string> bases = cls.baseNames;
  // The names as declared take precedence; the linked base class is used only when there are none,
  // so a base is not written twice.
  if (bases.empty() && cls.baseClass) bases.push_back(cls.baseClass->name);
  for (size_t i = 0; i < bases.size(); ++i) text += (i ? ", " : " : ") + bases[i];
  return text;
}

}  // namespace

std::vector<const ClassDef*> TavroBuiltinClasses() {
  std::vector<const ClassDef*> classes;
  std::set<const ClassDef*> seen;
  // A generic instance ("Func<int,void>") is made where it is used; its
  // template is what scripts name.
  const auto listed = [&](const ClassDef* c) {
    // The insertion into seen is tested last, so only classes that pass the other checks are
    // recorded. A class held by both tables, or under two keys of one, is listed once.
    return c && !c->isClosure && c->name.find('<') == std::string::npos && seen.insert(c).second;
  };
  for (auto it = TypeTable().begin(); it != TypeTable().end(); ++it)
    if (listed(it.value())) classes.push_back(it.value());
  for (auto it = BasicTypeClassTable().begin(); it != BasicTypeClassTable().end(); ++it)
    if (listed(it.value())) classes.push_back(it.value());
  std::sort(classes.begin(), classes.end(), [](const ClassDef* a, const ClassDef* b) { return a->name < b->name; });
  return classes;
}

bool MakeTavroClassesReference(std::string& out, std::string& problem) {
  TKestraluneGame database;
  // The runtime is installed and the built-ins declared before any table is read, since the class
  // and enum lists are filled from what the declarations leave there.
  InstallTavroRuntime();
  DeclareBuiltins(database);
  const std::vector<const ClassDef*> classes = TavroBuiltinClasses();
  std::vector<const EnumDef*> enums;
  for (auto it = EnumTable().begin(); it != EnumTable().end(); ++it)
    if (it.value()) enums.push_back(it.value());
  std::sort(enums.begin(), enums.end(), [](const EnumDef* a, const EnumDef* b) { return a->name < b->name; });
  // There is no early return here: the function goes on so that the teardown at the end still
  // runs, and the failure is reported through the return value.
  if (classes.empty()) problem = "the built-in declarations hold no class";

  out +=
      "## Tavro classes\n\n"
      "The classes and enums a Tavro script uses without declaring them, from the player's built-in declarations "
      "(its native classes, the engine's classes over the game's tables, and the embedded library), sorted by name. "
      "Each member is written as a script declares it, with its types as the language writes them; a class's "
      "constructors are the lines of its own name. Operators are members of these names: `+` Add, `-` Sub, `*` Mul, "
      "`/` Div, `%` Mod, `==` Eq, `!=` Neq, `<` Le, `<=` Leq, `>` Ge, `>=` Geq, `<<` Shl, `>>` Shr, `&` Band, "
      "`|` Bor, `^` Xor, a prefix `-` Neg, `!` Not, `~` Bnot, `#` Len, `++` Inc, `--` Dec, and each `op=` the "
      "operator's name with Assign (`+=` AddAssign); `a[k]` is Index and a store `a[k] = v` Newindex, followed by "
      "the key's kind (IndexInt, NewindexRange). Clone, Assign and CleanUp are what a copy, a store and the end of a "
      "value call; a script does not call them by name.\n\n";
  for (const EnumDef* e : enums) {
    out += "### enum " + e->name + "\n\n";
    for (const EnumEntry& entry : e->entries) out += "- `" + entry.name + " = " + std::to_string(entry.value) + "`\n";
    out += "\n";
  }
  for (const ClassDef* cls : classes) {
    out += "### " + Heading(*cls) + "\n\n";
    const std::vector<std::string> lines = MemberLines(*cls);
    if (lines.empty()) out += "No members of its own.\n";
    for (const std::string& line : lines) out += "- `" + line + "`\n";
    out += "\n";
  }
  // The lists hold pointers to definitions owned elsewhere, so teardown waits until the last
  // heading and member line has been written.
  UnloadScripts();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  // Success means that problem is empty, so the caller must pass it in empty; text left from an
  // earlier step would also give false. The section has been appended to out in either case.
  return problem.empty();
}
