// The reference's "Lua functions" and "Tavro classes", held to the
// registrations they are made from: every command the player registers with
// its syntax's arguments, the store clients' and the modules' functions, and
// every built-in class, member and enum entry the Tavro declarations hold.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "store/store_script_functions.h"
#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/tavro_runtime_fixture.h"
#include "tools/kestool_run.h"

namespace author_reference_scripts_test {
namespace {

// The lines of each "### " section, by its heading.
std::map<std::string, std::vector<std::string>> Sections(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  std::string heading;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0) {
      heading = line.substr(4);
      sections[heading];
    } else if (line.rfind("## ", 0) == 0) {
      heading.clear();
    } else if (!heading.empty() && line.rfind("- `", 0) == 0) {
      sections[heading].push_back(line);
    }
  }
  return sections;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// The line that starts with `start`; empty when none does.
std::string LineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return l;
  return std::string();
}

class AuthorReferenceScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    const ToolRun run = RunKestool(tree.Root(), {"reference", "reference.md"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    sections = Sections(TempTree::ReadFile(tree.At("reference.md")));
  }

  TempTree tree;
  std::map<std::string, std::vector<std::string>> sections;
};

// Each registered command has its line with every argument and flag its
// syntax declares; the store clients' and the graphics and system modules'
// functions are listed under their tables.
TEST_F(AuthorReferenceScripts, EveryRegisteredLuaFunctionHasItsLine) {
  TKestraluneGame db;
  RegisterScriptCommands(&db, u"/tmp/app", u"/tmp/res", u"/tmp/log");
  const std::vector<std::string>& globals = sections["Global functions"];
  size_t count = 0;
  const char* const* names = RegisteredCommandNames(count);
  std::vector<std::string> commands(names, names + count);
  commands.push_back("getObject");
  commands.push_back("getTime");
  for (const std::string& name : commands) {
    SCOPED_TRACE(name);
    const TArgSyntax* syntax = nullptr;
    ASSERT_TRUE(FindCommandSyntax(name.c_str(), &syntax));
    const std::string line = LineStarting(globals, "- `" + name + "(");
    ASSERT_NE(line, "");
    for (size_t i = 0; i < syntax->ArgumentTypes().size() && i < syntax->ArgumentDocs().size(); ++i)
      EXPECT_NE(line.find(Utf8FromWide(syntax->ArgumentDocs()[i].first) + ": " +
                          ArgTypeName(syntax->ArgumentTypes()[i])),
                std::string::npos)
          << line;
    for (const auto& flag : syntax->Flags())
      EXPECT_NE(line.find(flag->longUtf8 + ": " + ArgTypeName(flag->type)), std::string::npos) << line;
  }
  // The modules' tables keep their functions in their metatables.
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  for (const char* table : {"graphics", "system"}) {
    SCOPED_TRACE(table);
    lua_getglobal(L, table);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    size_t functions = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      const std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
      if (lua_isfunction(L, -1) && !key.empty() && key.rfind("__", 0) != 0) {
        ++functions;
        EXPECT_TRUE(HasLine(sections["`" + std::string(table) + "`"], "- `" + std::string(table) + "." + key + "`"))
            << key;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 2);
    EXPECT_GT(functions, 0u);
  }
  ShutdownScriptSystem();
  for (const auto& [table, functions] : {std::pair{"steam", SteamScriptFunctions()},
                                         std::pair{"galaxy", GalaxyScriptFunctions()}}) {
    for (const luaL_Reg* f = functions; f->name; ++f)
      EXPECT_TRUE(HasLine(sections["`" + std::string(table) + "`"], "- `" + std::string(table) + "." + f->name + "`"))
          << f->name;
  }
  // Known commands, whole.
  for (const char* line : {"- `startSound(sounditem: path, {flags=1, volume: int?, balance: int?, loop: bool?, "
                           "offset: int?}) -> soundID`",
                           "- `getSoundProperty(soundID: int, property: string) -> property`",
                           "- `setVolume(type: int, volume: int)`"})
    EXPECT_TRUE(HasLine(globals, line)) << line;
}

// Every built-in class has its section with a line for each constructor,
// property, field and function it declares, and each enum a line per entry.
TEST_F(AuthorReferenceScripts, EveryTavroBuiltinHasItsSectionAndMembers) {
  luatest::TLuaSession session;
  InstallTavroRuntime();
  DeclareBuiltins(session.Db());
  // Generic instances ("Func<int,void>") are made where they are used.
  std::vector<const ClassDef*> classes;
  for (auto it = TypeTable().begin(); it != TypeTable().end(); ++it)
    if (it.value() && !it.value()->isClosure && it.value()->name.find('<') == std::string::npos)
      classes.push_back(it.value());
  for (auto it = BasicTypeClassTable().begin(); it != BasicTypeClassTable().end(); ++it)
    if (it.value()) classes.push_back(it.value());
  ASSERT_GT(classes.size(), 40u);
  // A section's heading starts with the kind and the class's name.
  const auto sectionOf = [&](const ClassDef* c) -> const std::vector<std::string>* {
    for (const auto& [heading, lines] : sections) {
      for (const char* kind : {"class ", "struct ", "interface "}) {
        const std::string start = kind + c->name;
        if (heading.rfind(start, 0) == 0 &&
            (heading.size() == start.size() || heading[start.size()] == ' ' || heading[start.size()] == '<'))
          return &lines;
      }
    }
    return nullptr;
  };
  const auto hasMember = [](const std::vector<std::string>& lines, const std::string& word) {
    for (const std::string& l : lines)
      if (l.find(word) != std::string::npos) return true;
    return false;
  };
  for (const ClassDef* c : classes) {
    SCOPED_TRACE(c->name);
    const std::vector<std::string>* lines = sectionOf(c);
    bool own = false;
    for (const auto& [heading, ls] : sections) own = own || heading.find(" " + c->name) != std::string::npos;
    ASSERT_TRUE(own) << "no section";
    if (!lines) continue;  // a section without members
    for (const FieldDef* p : c->properties) {
      if (!p) continue;
      EXPECT_TRUE(hasMember(*lines, " " + p->name + " { ")) << p->name;
    }
    for (const FunctionDef* f : c->functions) {
      if (!f || f->name.empty()) continue;
      EXPECT_TRUE(hasMember(*lines, " " + f->name + "(")) << f->name;
    }
    for (const IFunctionDef* f : c->interfaceFunctions) {
      if (!f) continue;
      EXPECT_TRUE(hasMember(*lines, " " + f->name + "(")) << f->name;
    }
    if (c->constructors && !c->constructors->functions.empty()) {
      EXPECT_TRUE(hasMember(*lines, "- `" + c->name + "(")) << "constructor";
    }
  }
  for (auto it = EnumTable().begin(); it != EnumTable().end(); ++it) {
    if (!it.value()) continue;
    const std::vector<std::string>& lines = sections["enum " + it.value()->name];
    for (const EnumEntry& e : it.value()->entries)
      EXPECT_TRUE(HasLine(lines, "- `" + e.name + " = " + std::to_string(e.value) + "`")) << e.name;
  }
  UnloadScripts();
  TypeKeywordTable().Clear();
  UninstallTavroRuntime();
  // Known members, with their types, in the sections of their classes.
  const auto section = [&](const std::string& start) {
    for (const auto& [heading, lines] : sections)
      if (heading == start || heading.rfind(start + " ", 0) == 0) return lines;
    return std::vector<std::string>();
  };
  EXPECT_TRUE(HasLine(section("class Debug"), "- `static void Print(string)`"));
  EXPECT_TRUE(HasLine(section("struct vec2"), "- `vec2(float x, float y)`"));
  EXPECT_TRUE(HasLine(section("struct vec2"), "- `float Dot(vec2 b)`"));
  EXPECT_TRUE(HasLine(section("class GameBehaviour"), "- `virtual void Update(int delta)`"));
}

}  // namespace
}  // namespace author_reference_scripts_test
