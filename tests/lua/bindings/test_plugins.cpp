// LoadPlugins on plugin folders and a container made by the test: the order
// of the steps, the plugin checks, registerActionPart and its references,
// and game behaviours started through a stand-in compiled-script run time.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "lua/bindings/plugins.h"
#include "lua/host/hook_calls.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "lua/support/working_folder.h"
#include "objectmodel/object_id.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

namespace id = schema::id;
namespace table = schema::table;
using luatest::TLuaSession;
using luatest::TSessionData;
using luatest::TWorkingFolder;

// Exercises LoadPlugins on a temporary folder tree and an empty game. Tests append plugin, script
// and component objects to the game and write plugin files, then load once; scripts that run add
// their name to the Lua table steps, which is compared afterwards along with the log and the part
// registry. Compiled behaviours go to a fake host that writes each request into one list, so the
// order across different kinds of calls can be checked. Objects, files and hooks must be in place
// before LoadPlugins, and the fixture resets the shared hooks and script debugging after each
// test.
const char kInfo[] = "Name=n\nDescription=d\nDate=2020\nVersion=1.0\nAuthor=a\n";

class TFakeScriptHost;
// Lets the plain hook functions below find the current fake, since they get no context argument.
// The fake's constructor sets it and its destructor clears it, so only one fake may live at a
// time; while it is null they write nothing down.
TFakeScriptHost* gFakeHost = nullptr;
TavroWord RecordRelease(TavroWord object);

// A compiled-script run time that knows the classes a test gives it and
// writes down what it is asked, in the order asked. Its script objects are
// plain words, so it installs reference counts that only write down the
// releases.
class TFakeScriptHost : public TCompiledScriptHost {
 public:
  // Filled by a test before loading, keyed by the class name that a component's data gives under
  // 'sh'. An entry with a null function acts as a class that has no constructor.
  std::map<std::string, TConstructor> classes;
  std::vector<std::string> calls;
  // Stands for the game object's script wrapper in "new" and "release" entries. Both write it in
  // decimal, so 0x5eed appears as 24301.
  TavroWord gameObjectWord = 0x5eed;
  // The first instance made is 100, the next 101. A failed constructor uses up no number.
  TavroWord nextInstance = 100;

  // Sets the global pointer before installing the hook, so a release can't arrive without a fake
  // to record it. Only structDeref is replaced; the other hooks keep their defaults.
  TFakeScriptHost() {
    gFakeHost = this;
    TavroRuntimeHooks hooks;
    hooks.structDeref = &RecordRelease;
    InstallTavroRuntimeHooks(hooks);
  }
  // Puts the default hooks back before the pointer is cleared, so no later release reaches a
  // destroyed fake.
  ~TFakeScriptHost() override {
    InstallTavroRuntimeHooks(TavroRuntimeHooks());
    gFakeHost = nullptr;
  }

  // Answers false both for an unknown name and for an entry without a function, and leaves out
  // untouched then.
  bool FindConstructor(const std::string& className, TConstructor& out) override {
    auto it = classes.find(className);
    if (it == classes.end() || !it->second.function) return false;
    out = it->second;
    return true;
  }
  // Hands out the same word each time and checks that a wrapper is asked for the game object only.
  TavroWord CreateScriptObject(const TKesObjRef& object) override {
    EXPECT_EQ(object.Get(), GetScriptDatabase()->GameObject());
    return gameObjectWord;
  }
  // A parameter that travels by address is written as the value it points
  // to: a string quoted, a double or long as a number, a range as its four
  // words, a struct value as its first word in hex.
  TavroWord CallConstructor(const TConstructor& constructor, const std::vector<TavroWord>& arguments) override {
    // The function pointer holds the class name as a C string here, not code, so the call can be
    // written down by name.
    std::string call = std::string("new ") + static_cast<const char*>(constructor.function);
    EXPECT_EQ(arguments.size(), constructor.parameters.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
      const TavroWord word = arguments[i];
      // Arguments beyond the declared parameters count as Void and are printed as plain words, so
      // a wrong count shows up in the list without reading past the parameters.
      const TypeKind type = i < constructor.parameters.size() ? constructor.parameters[i].type : TypeKind::Void;
      // Read through only in the cases whose type travels by address. For a bool or an int the
      // word is the value itself and no valid pointer.
      const void* at = reinterpret_cast<const void*>(word);
      // A new stream for each argument, so the hex setting of a struct value doesn't carry over to
      // the next one.
      std::ostringstream text;
      switch (type) {
        case TypeKind::String:
          text << '"' << *static_cast<const std::string*>(at) << '"';
          break;
        case TypeKind::Double: {
          double d = 0;
          std::memcpy(&d, at, sizeof d);
          text << d;
          break;
        }
        case TypeKind::Long: {
          int64_t l = 0;
          std::memcpy(&l, at, sizeof l);
          text << l;
          break;
        }
        case TypeKind::Range: {
          int32_t r[4];
          std::memcpy(r, at, sizeof r);
          text << '[' << r[0] << ',' << r[1] << ',' << r[2] << ',' << r[3] << ']';
          break;
        }
        case TypeKind::Struct:
          // Shows only the first word, enough to tell whether the default constructor's mark is
          // there: 0x5a5a prints as 5a5a.
          text << std::hex << *static_cast<const TavroWord*>(at);
          break;
        default:
          // Floats land here too and appear as the number that their bits form, which is why the
          // expected lists use FloatBits.
          text << word;
          break;
      }
      call += " " + text.str();
    }
    calls.push_back(call);
    // Zero reports a failed constructor. The caller must then neither wake nor add the instance,
    // but must still release the game wrapper.
    return std::strcmp(static_cast<const char*>(constructor.function), "Failing") == 0 ? 0 : nextInstance++;
  }
  void CallAwake(TavroWord instance) override { calls.push_back("awake " + std::to_string(instance)); }
  void AddGameBehaviour(TavroWord instance) override { calls.push_back("add " + std::to_string(instance)); }
};

TavroWord RecordRelease(TavroWord object) {
  if (gFakeHost != nullptr) gFakeHost->calls.push_back("release " + std::to_string(object));
  return 0;
}

// Gives the word in which a float argument travels: 2.5f has the bits 0x40200000, so it is written
// as 1075838976.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Gives each test its own folder tree, working folder and Lua session.
class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.entered());
    tree_.MakeDir("plugins");
    // A part's id is 1000 plus its place in this list: 'Open' is 1000, 'Close' is 1005 and '
    // Close', with its blank, is 1006. Inserting a name earlier shifts the ids that the tests
    // expect.
    SetCustomParts({"Open", "Unused", "x", "y", "z", "Close", " Close"});
    // Must exist before any script runs, since each step appends to it.
    session_.Eval("steps = {}");
  }
  void TearDown() override {
    // The compiled-script hook points at a host in the test body, which is already destroyed when
    // TearDown runs.
    LuaHostHooks() = TLuaHostHooks();
    SetScriptDebugging(false);
  }

  TKestralune& Db() { return session_.Db(); }
  TKesObjRef Game() { return Db().GetGameObject(); }

  void SetCustomParts(const std::vector<std::string>& names) {
    // Replaces the whole list of part names, and with it the ids that follow from the places.
    TStringList list;
    for (const std::string& n : names) list.push_back(TCompactString(n.c_str()));
    ASSERT_TRUE(Game().SetStrs(id::GameCustomActionParts, list, kSetSilent));
  }
  // A new object of the table, appended to the game's link list.
  TKesObjRef Append(int32_t tableIndex, int32_t listField) {
    TKesObjRef object = Db().CreateObject(tableIndex, Game(), -1, false);
    TKesObjRefList list;
    // Reads the current list, adds the object at its end and writes the whole list back, so
    // objects stand in the order of the Append calls. LoadPlugins is expected to follow that
    // order.
    Game().GetLinks(listField, list, false);
    list.PushBack(object, false);
    EXPECT_TRUE(Game().SetLinks(listField, list, false));
    return object;
  }
  // A directory plugin in plugins/<dir> with the given info lines and player script.
  TKesObjRef DirectoryPlugin(const std::string& dir, const std::string& info, const std::string& player,
                             bool editor = true) {
    tree_.MakeDir("plugins/" + dir);
    tree_.WriteFile("plugins/" + dir + "/config.ini", info);
    // Leaving this file out is how a test gets a plugin refused for missing files.
    if (editor) tree_.WriteFile("plugins/" + dir + "/editor.lua", "-- editor side");
    tree_.WriteFile("plugins/" + dir + "/player.lua", player);
    // The data stays empty because the player script comes from the folder.
    return PluginObject(W(dir), "");
  }
  TKesObjRef PluginObject(const TString& directory, const std::string& data, bool active = true) {
    // Makes only the database object. With a directory that was never created it stands for a
    // plugin whose files are missing.
    TKesObjRef plugin = Append(table::Plugins, id::GamePlugins);
    plugin.SetBool(id::PluginActive, active, kSetSilent);
    plugin.SetStr(id::PluginDirectory, directory, kSetSilent);
    plugin.SetStr(id::PluginData, W(data), kSetSilent);
    return plugin;
  }
  // Gives one Lua statement with its line end, so that more code can follow directly. The name
  // goes in unescaped and must hold no single quote.
  static std::string Step(const std::string& name) { return "steps[#steps + 1] = '" + name + "'\n"; }
  // Joins the steps with blanks; an empty string means that no script ran.
  std::string Steps() { return session_.Expr("table.concat(steps, ' ')"); }
  // The function the registry holds for a part id, compared with a global.
  std::string Registered(int32_t partId, const std::string& global) {
    int32_t reference = 0;
    // A part without an entry is told apart from one that holds a different function: "none"
    // against "other".
    auto node = PluginActionParts().FindNode(partId);
    if (node == PluginActionParts().end()) return "none";
    reference = node.value();
    lua_State* L = session_.L();
    // The registry stores the function under the reference number. This pushes it, the global
    // follows, and both are popped again to leave the stack balanced.
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_getglobal(L, global.c_str());
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same ? "same" : "other";
  }

  // The order of these members matters: the working folder needs the tree's root, and destruction
  // in reverse closes the session and leaves the folder before the tree goes.
  TempTree tree_;
  TWorkingFolder folder_{tree_.Root()};
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(Plugins, StepsRunInOrderAndPartsAreRegistered) {
  tree_.WriteFile("controller.lua", Step("controller"));
  DirectoryPlugin("a", std::string(kInfo) + "ActionParts=Open,Close\n",
                  Step("a") + "function openPart() end function closePart() end\n"
                              "registerActionPart('Open', openPart) registerActionPart('Close', closePart)");
  // Two plugins without parts: an empty list claims nothing.
  DirectoryPlugin("b", std::string(kInfo) + "ActionParts=\n", Step("b"));
  DirectoryPlugin("c", std::string(kInfo) + "ActionParts=\n", Step("c"));
  TKesObjRef lua = Append(table::Scripts, id::GameScriptLinks);
  // The <br/> must become a line break before the code reaches Lua; otherwise the chunk would not
  // compile and lines would stay unset.
  lua.SetStr(id::ScriptScript, W(Step("script") + "<br/>lines = 2"), kSetSilent);
  lua.SetInt(id::ScriptType, 1, kSetSilent);
  TKesObjRef other = Append(table::Scripts, id::GameScriptLinks);
  other.SetStr(id::ScriptScript, W(Step("not lua")), kSetSilent);
  // Type 1 marks a script that is run as Lua. This one has type 0, so its step must not appear.
  other.SetInt(id::ScriptType, 0, kSetSilent);
  Append(table::BlockContainers, id::GameBlockContainers);
  TFakeScriptHost host;
  LuaHostHooks().compiledScripts = &host;

  LoadPlugins();
  EXPECT_EQ(Steps(), "controller a b c script");
  EXPECT_EQ(session_.Expr("lines"), "2");
  // A block container alone starts nothing on the host; that takes a game behaviour.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(Registered(1000, "openPart"), "same");
  EXPECT_EQ(Registered(1005, "closePart"), "same");
  EXPECT_EQ(session_.Expr("type(registerActionPart)"), "function");
  // The last plugin that started had no parts.
  EXPECT_TRUE(PluginPartIds().empty());
}

TEST_F(Plugins, PluginsThatAreSkipped) {
  // Each info text starts from kInfo, whose last line end lets the ActionParts line follow. The
  // rows build on each other: 'first' claims z, 'second' claims y and then clashes on z, and y
  // stays taken, so 'third' clashes too.
  struct Case {
    std::string dir;
    std::string info;
    bool editor;
    std::string logged;  // "" when the plugin runs
  } cases[] = {
      {"no_editor", std::string(kInfo) + "ActionParts=x", false, "plugin directory 'no_editor' or files missing"},
      {"no_author", "Name=n\nDescription=d\nDate=1\nVersion=1\nActionParts=y", true,
       "plugin info 'no_author' missing"},
      {"in_a_section", std::string("[s]\n") + kInfo + "ActionParts=y", true, "plugin info 'in_a_section' missing"},
      {"first", std::string(kInfo) + "ActionParts=z", true, ""},
      {"second", std::string(kInfo) + "ActionParts=y,z", true, "tried to register a claimed action part"},
      // y stayed claimed by the plugin that clashed.
      {"third", std::string(kInfo) + "ActionParts=y", true, "tried to register a claimed action part"},
      {"self_clash", std::string(kInfo) + "ActionParts=Open,Open", true, "tried to register a claimed action part"},
  };
  for (const Case& c : cases) DirectoryPlugin(c.dir, c.info, Step(c.dir), c.editor);
  // Has no folder either, so the log would mention it if inactive plugins were looked at. The
  // checks at the end rule that out.
  PluginObject(u"inactive", "", false);
  DirectoryPlugin("off", std::string(kInfo) + "ActionParts=", Step("off")).SetBool(id::PluginActive, false, kSetSilent);
  PluginObject(u"missing", "");

  TLogCapture log;
  LoadPlugins();
  EXPECT_EQ(Steps(), "first");
  for (const Case& c : cases) {
    if (c.logged.empty()) continue;
    EXPECT_TRUE(log.Has(c.logged)) << c.logged << "\n" << log.Joined();
  }
  // From 'second', 'third' and 'self_clash', which lists Open twice and clashes with itself.
  EXPECT_EQ(log.Count("tried to register a claimed action part"), 3);
  EXPECT_TRUE(log.Has("plugin directory 'missing' or files missing"));
  EXPECT_FALSE(log.Has("'inactive'"));
  EXPECT_FALSE(log.Has("'off'"));
}

TEST_F(Plugins, DirectoriesThatLeaveThePluginsFolderAreRefused) {
  tree_.MakeDir("outside");
  // The outside folder is a complete plugin, so nothing but the check of its path can keep it from
  // running.
  tree_.WriteFile("outside/config.ini", std::string(kInfo) + "ActionParts=");
  tree_.WriteFile("outside/editor.lua", "");
  tree_.WriteFile("outside/player.lua", Step("outside"));
  // The last of these starts inside the plugins folder and climbs out later, so looking only at
  // the start of the path would not be enough.
  for (const char* dir : {"../outside", "..\\outside", "a/../../outside"}) PluginObject(W(dir), "");
  PluginObject(tree_.Wide("outside"), "");
  TLogCapture log;
  LoadPlugins();
  EXPECT_EQ(Steps(), "");
  // Three relative directories and the absolute one after them.
  EXPECT_EQ(log.Count("leaves the plugins folder"), 4) << log.Joined();
  // Two dots are refused only as a whole path part: '..a' and 'a..' pass. 'a/..' is refused
  // although it would lead back to the plugins folder itself, and an empty directory passes.
  struct Case {
    const char16_t* dir;
    bool inside;
  } cases[] = {{u"a", true},       {u"a\\b", true},       {u"", true},        {u"..", false},   {u"a/..", false},
               {u"\\abs", false},  {u"/abs", false},      {u"..a", true},     {u"a..", true},   {u"a\\..\\b", false}};
  for (const Case& c : cases) EXPECT_EQ(IsPluginDirectoryInside(c.dir), c.inside) << U(c.dir);
}

TEST_F(Plugins, RegistrationChecksNameAndFunction) {
  // Names in the list are not trimmed, so ' Close' and 'Close' are two different parts. 'Unlisted'
  // is missing from the game's own part names and therefore has no id.
  DirectoryPlugin("p", std::string(kInfo) + "ActionParts=Open,Unlisted, Close,Close",
                  "function f() end function g() end function h() end\n"
                  "registerActionPart('Open', f, g)\n"  // the third argument is not stored
                  "registerActionPart('Unlisted', f)\n"
                  "registerActionPart(' Close', h)\n"
                  "registerActionPart('Close', 'not a function')\n"
                  "ok = pcall(registerActionPart)");
  TLogCapture log;
  LoadPlugins();
  EXPECT_EQ(Registered(1000, "f"), "same");
  EXPECT_EQ(Registered(1006, "h"), "same");  // " Close" with its blank
  EXPECT_EQ(Registered(1005, "h"), "none");
  EXPECT_TRUE(log.Has("Unlisted id not found or wrong arg typ"));
  EXPECT_TRUE(log.Has("Close id not found or wrong arg typ"));
  // Calling without arguments raises a Lua error, while an unknown name or a wrong type is only
  // logged and the script goes on.
  EXPECT_EQ(session_.Expr("ok"), "false");
  // Open, ' Close' and Close. Close counts although its registration was refused, because the ids
  // come from the info list and not from what was registered.
  EXPECT_EQ(PluginPartIds().size(), 3u);

  // A second registration replaces the reference and releases the old one.
  const int32_t old = PluginActionParts().FindNode(1000).value();
  // The function g is still a global from the plugin's script.
  session_.Eval("registerActionPart('Open', g)");
  EXPECT_EQ(Registered(1000, "g"), "same");
  lua_State* L = session_.L();
  lua_rawgeti(L, LUA_REGISTRYINDEX, old);
  // A slot that was never released would still hold f. The new reference must also be taken before
  // the old one is freed, or it could land in this same slot and be found here.
  EXPECT_FALSE(lua_isfunction(L, -1)) << "the old reference is free again";
  lua_pop(L, 1);
}

TEST_F(Plugins, AFailingPlayerScriptLetsTheNextPluginRun) {
  // Fails to compile, so nothing of it runs. The failure must end this plugin only, not the
  // loading.
  DirectoryPlugin("broken", std::string(kInfo) + "ActionParts=", "this is not lua");
  DirectoryPlugin("fine", std::string(kInfo) + "ActionParts=", Step("fine"));
  TLogCapture log;
  LoadPlugins();
  EXPECT_EQ(Steps(), "fine");
  // The file's path between this text and the one below is left unchecked, as it depends on the
  // temporary folder.
  EXPECT_EQ(log.Count("Failed to load and run file '"), 1) << log.Joined();
  EXPECT_TRUE(log.Has("player.lua' in Lua:"));
}

TEST_F(Plugins, AContainerPluginReadsItsInfoFromTheContainer) {
  TMemoryBuffer ini;
  ini.AddString((std::string(kInfo) + "ActionParts=Open").c_str());
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TString entryName;
  ASSERT_TRUE(builder.AddBuffer(&ini, u"config.ini", 0, entryName));
  // The container has to be written before it can be opened, because it is opened from the file.
  ASSERT_TRUE(builder.Write(tree_.Wide("game.kes"), TString()));
  ASSERT_TRUE(OpenGameContainer(tree_.Wide("game.kes"), TString()));
  // The entry name, ending in '#', goes into the plugin's directory field in place of a folder
  // name. The info is then read from that entry and the player script from the data field.
  ASSERT_EQ(entryName.back(), u'#');
  TKesObjRef plugin = PluginObject(entryName, Step("container") +
                                                  "function part() end registerActionPart('Open', part)\n"
                                                  "source = debug.getinfo(1, 'S').source");
  SetScriptDebugging(true);  // the chunk name shows only then
  LoadPlugins();
  EXPECT_EQ(Steps(), "container");
  EXPECT_EQ(Registered(1000, "part"), "same");
  // debug.getinfo reports the chunk name, which has to be the plugin object's id as text.
  EXPECT_EQ(session_.Expr("source"), FormatObjectId(plugin.GetId()));
}

TEST_F(Plugins, NothingForAMissingControllerScript) {
  TLogCapture log;
  LoadPlugins();
  EXPECT_EQ(Steps(), "");
  // A missing controller.lua is normal: it is not even worth a log line.
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(Plugins, WithoutACompiledScriptRunTimeOneWarning) {
  {
    // In its own block, so this capture ends before the second one starts. With no behaviours in
    // the game there is nothing to warn about.
    TLogCapture log;
    LoadPlugins();
    EXPECT_FALSE(log.Has("are not run"));
  }
  Append(table::BlockContainers, id::GameBlockContainers);
  Append(table::Components, id::GameBehaviours);
  TLogCapture log;
  LoadPlugins();
  // One summary line with the number of behaviours, here 1, instead of a line for each.
  EXPECT_EQ(log.Count("1 game behaviours are not run"), 1) << log.Joined();
}

// A struct parameter's value class: its default constructor writes a mark,
// its destroy routine is written down.
TavroWord MakeDefaultValue(TavroWord at) {
  *reinterpret_cast<TavroWord*>(at) = 0x5a5a;
  return 0;
}
TavroWord DestroyValue(TavroWord at) {
  // Writes "destroy 1" only if the mark is still at the address, which shows that the storage
  // being destroyed is the one the default constructor filled.
  if (gFakeHost != nullptr)
    gFakeHost->calls.push_back("destroy " + std::to_string(*reinterpret_cast<TavroWord*>(at) == 0x5a5a));
  return 0;
}

TEST_F(Plugins, GameBehavioursGetTheirArgumentsByParameterType) {
  TFakeScriptHost host;
  using P = TCompiledScriptHost::TParameter;
  // The first two arguments do not come from the component's data: the first is passed as 0 and
  // the second is the game object's wrapper.
  const std::vector<P> head = {{"unused", TypeKind::Int}, {"game", TypeKind::PObject}};
  auto withHead = [&](std::vector<P> rest) {
    std::vector<P> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  P value{"v", TypeKind::Struct};
  // The mark fills only the first word of the value's storage, so the size must be at least that
  // of a word.
  value.valueSize = 12;
  value.makeDefault = &MakeDefaultValue;
  value.destroy = &DestroyValue;
  host.classes["Typed"] = {"Typed", withHead({{"b", TypeKind::Bool},
                                              {"i", TypeKind::Int},
                                              {"f", TypeKind::Float},
                                              {"s", TypeKind::String},
                                              {"d", TypeKind::Double},
                                              {"l", TypeKind::Long},
                                              {"r", TypeKind::Range},
                                              value,
                                              {"o", TypeKind::Class}})};
  // CallConstructor knows this name and returns zero for it.
  host.classes["Failing"] = {"Failing", head};
  host.classes["NoConstructor"] = {nullptr, head};
  LuaHostHooks().compiledScripts = &host;
  // One component per row. The keys other than 'sh' are parameter names, and a value that is
  // missing or has the wrong type gives the parameter's default. In the row with two 'i' entries
  // the first one counts: 4294967296 doesn't fit an int, so the argument is 0 and the 9 is not
  // used.
  struct Behaviour {
    int32_t type;
    const char* data;
  } behaviours[] = {
      {8, "{'sh':'Typed','b':true,'i':-7,'f':2.5,'s':'x y','d':1.5,'l':-9000000000,'r':3,'v':1,'o':1}"},
      {8, "{'sh':'Typed'}"},                                                   // all missing
      {8, "{'sh':'Typed','b':'true','i':2.5,'f':'3','s':4,'d':'1','l':2.5}"},  // mistyped
      {8, "{'sh':'Typed','b':1,'i':4294967296,'f':3,'i':9,'d':7,'l':5}"},      // 1 is no true; too big; ints as numbers
      {8, "{'sh':'Typed','b':false,'f':1e300,'l':9223372036854775808}"},       // beyond float's and long's range
      {8, "{'sh':'Unknown'}"},
      {8, "{'sh':'NoConstructor'}"},
      {8, "{'sh':'Failing'}"},
      {8, "{'sh':3}"},
      {8, "['sh','Typed']"},
      {8, "{'sh':'Typed'"},
      {7, "{'sh':'Typed'}"},
  };
  for (const Behaviour& b : behaviours) {
    TKesObjRef component = Append(table::Components, id::GameBehaviours);
    component.SetName(TString(u"Comp"));
    component.SetInt(id::ComponentType, b.type, kSetSilent);
    component.SetStr(id::ComponentData, W(b.data), kSetSilent);
  }
  // Keeps warnings and above, so the number of lines at the end counts the refused components.
  TLogCapture log(kLogWarning);
  LoadPlugins();
  const std::string g = std::to_string(host.gameObjectWord);
  // 1e300 is beyond a float's range and arrives as infinity. A long one past its largest value,
  // 9223372036854775808, becomes 0 instead.
  const std::string inf = std::to_string(FloatBits(__builtin_inff()));
  // What follows the float when the data gives nothing usable: an empty string, double 0, long 0,
  // a range of four zeros, the marked struct value and a null object. Range, struct and object
  // keep these values even when the data names them.
  const std::string defaults = " \"\" 0 0 [0,0,0,0] 5a5a 0";
  // The game object's wrapper is released once per behaviour made, after
  // the behaviour took its own reference, and also when the constructor
  // failed; the values made for the constructor go once it returned.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{
                "new Typed 0 " + g + " 1 " + std::to_string(uint32_t(-7)) + " " + std::to_string(FloatBits(2.5f)) +
                    " \"x y\" 1.5 -9000000000 [0,0,0,0] 5a5a 0",
                "destroy 1",
                "awake 100",
                "add 100",
                "release " + g,
                "new Typed 0 " + g + " 0 0 0" + defaults,
                "destroy 1",
                "awake 101",
                "add 101",
                "release " + g,
                "new Typed 0 " + g + " 0 0 0" + defaults,
                "destroy 1",
                "awake 102",
                "add 102",
                "release " + g,
                "new Typed 0 " + g + " 0 0 " + std::to_string(FloatBits(3.0f)) + " \"\" 7 5 [0,0,0,0] 5a5a 0",
                "destroy 1",
                "awake 103",
                "add 103",
                "release " + g,
                "new Typed 0 " + g + " 0 0 " + inf + defaults,
                "destroy 1",
                "awake 104",
                "add 104",
                "release " + g,
                "new Failing 0 " + g,
                "release " + g,
            }));
  // Each refused component is named with its owner and class, once.
  EXPECT_EQ(log.Count("Game behaviour of 'the game', component 'Comp', class 'Unknown' is not started: "), 1)
      << log.Joined();
  EXPECT_EQ(log.Count("Game behaviour of 'the game', component 'Comp', class 'NoConstructor' is not started: "), 1)
      << log.Joined();
  // The rows whose 'sh' is a number, whose data is a list, and whose braces are not closed.
  EXPECT_EQ(log.Count("Game behaviour of 'the game', component 'Comp', is not started: its data names no class"), 3)
      << log.Joined();
  // One each for 'Unknown' and 'NoConstructor' and three without a class. The failing constructor
  // and the component of type 7 add no line.
  EXPECT_EQ(log.lines.size(), 5u) << log.Joined();
}

// As the player runs them (script debugging on), the game's Lua scripts are
// chunks named "(30,id)": an error names the script by its name beside that,
// when it does not compile and when a function it defined fails later.
TEST_F(Plugins, LuaErrorsNameTheScriptBesideItsChunkName) {
  SetScriptDebugging(true);
  TKesObjRef broken = Append(table::Scripts, id::GameScriptLinks);
  broken.SetName(TString(u"Start-up"));
  // The stray dot stands on the third line once each <br/> has become a line break, which is where
  // the error must point.
  broken.SetStr(id::ScriptScript, u"x = 1<br/>y = 2<br/>z = {.}", kSetSilent);
  broken.SetInt(id::ScriptType, 1, kSetSilent);
  // Comes after the broken script and must still be run, as the hook call below needs its
  // function.
  TKesObjRef hooks = Append(table::Scripts, id::GameScriptLinks);
  hooks.SetName(TString(u"Key hooks"));
  hooks.SetStr(id::ScriptScript, u"function onKey()<br/>  error('no key')<br/>end", kSetSilent);
  hooks.SetInt(id::ScriptType, 1, kSetSilent);
  // The id is known only once the object exists, so the expected chunk name is put together from
  // it.
  const std::string brokenChunk = "(30," + std::to_string(broken.GetId().GetObjectId()) + ")";
  const std::string hooksChunk = "(30," + std::to_string(hooks.GetId().GetObjectId()) + ")";
  TLogCapture log(kLogError);
  LoadPlugins();
  EXPECT_NE(log.Joined().find("Failed to run string in Lua: [string \"" + brokenChunk +
                              "\"]:3: unexpected symbol near '.' (" + brokenChunk + ": the script 'Start-up')"),
            std::string::npos)
      << log.Joined();
  // Drops the compile error, so the next search sees only what the hook call logs.
  log.lines.clear();
  EXPECT_FALSE(CallHookFunction("onKey", {}, {}));
  EXPECT_NE(log.Joined().find("Failed to execute hook function 'onKey': [string \"" + hooksChunk + "\"]:2: no key (" +
                              hooksChunk + ": the script 'Key hooks')"),
            std::string::npos)
      << log.Joined();
  // A chunk name that names no object of the game, and a text without one,
  // stay as they are.
  EXPECT_EQ(NameScriptChunks("[string \"(30,999)\"]:1: oops"), "[string \"(30,999)\"]:1: oops");
  EXPECT_EQ(NameScriptChunks("[string \"x = \"]:1: oops"), "[string \"x = \"]:1: oops");
  // A null message gives an empty string.
  EXPECT_EQ(NameScriptChunks(nullptr), "");
  // Only the first line gains the names; a traceback after it is left alone.
  EXPECT_EQ(
      NameScriptChunks(("[string \"" + brokenChunk + "\"]:1: a\n[string \"" + hooksChunk + "\"]:2: in f").c_str()),
      "[string \"" + brokenChunk + "\"]:1: a (" + brokenChunk + ": the script 'Start-up')\n[string \"" + hooksChunk +
          "\"]:2: in f");
}

// A missing class names the script blocks whose code was never compiled.
TEST_F(Plugins, AMissingBehaviourClassNamesTheBlocksWithoutCode) {
  // Knows no classes, so the search for 'Mover' has to fail.
  TFakeScriptHost host;
  LuaHostHooks().compiledScripts = &host;
  TKesObjRef source = Append(table::BlockContainers, id::GameBlockContainers);
  source.SetName(TString(u"Movers"));
  // Source text alone does not make a class available. The block does contain a class Mover, which
  // makes it worth naming in the warning.
  source.SetStr(id::BlockContainerCode, u"class Mover : GameBehaviour { }", kSetSilent);
  Append(table::BlockContainers, id::GameBlockContainers);  // empty: nothing to say
  // A bare project's block names its source, which only packing compiles.
  TKesObjRef named = Append(table::BlockContainers, id::GameBlockContainers);
  named.SetName(TString(u"Jiggle"));
  named.SetStr(id::BlockContainerCode, u"tavro:scripts/jiggle.tav", kSetSilent);
  TKesObjRef component = Append(table::Components, id::GameBehaviours);
  component.SetName(TString(u"Mover"));
  component.SetInt(id::ComponentType, 8, kSetSilent);
  component.SetStr(id::ComponentData, u"{'sh':'Mover'}", kSetSilent);
  TLogCapture log(kLogWarning);
  LoadPlugins();
  // No constructor call and no release either, since the class is looked up first.
  EXPECT_TRUE(host.calls.empty());
  // The reason and the hints about both blocks share one warning. ASSERT, because the checks below
  // read the first line.
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_NE(log.lines[0].find("component 'Mover', class 'Mover' is not started: no compiled class"), std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[0].find("script block 'Movers' has no compiled code"), std::string::npos) << log.lines[0];
  // A block whose code starts with 'tavro:' is reported with the path after that prefix, joined to
  // the hint before it by a semicolon.
  EXPECT_NE(log.lines[0].find("; script block 'Jiggle' has no compiled code: its code names the Tavro source "
                              "'scripts/jiggle.tav', which kestool pack compiles into the game"),
            std::string::npos)
      << log.lines[0];
}

}  // namespace
