// The scripts' memory ceiling in the running player, set in the user's
// config.ini: at 64 MiB a Lua start-up script and a Tavro behaviour's Awake
// that grow without end are each refused with one line, and the game plays
// on; at 16 MiB every kind of thing a Tavro script holds is refused past the
// ceiling (objects in cycles and in a list, big strings in an array, in a
// map and in the fields of objects that a list or a static array keeps, an
// int array and an int map), the player staying small.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/support/tree_builder.h"
#include "tiny_game.h"

namespace {

// The behaviour whose Awake adds to an array for ever.
std::string GrowerCode() {
  namespace tt = tavro_test;
  const bpType intType(TypeKind::Int);
  ClassDef* grower = tt::Class("Grower", {"GameBehaviour"});
  FunctionDef* awake = tt::Method(
      "Awake", "Grower", bpType(TypeKind::Void), {},
      tt::Block({tt::Define("grown", new bpType(tt::ArrayT(intType)), tt::New(tt::ArrayT(intType))),
                 tt::While(tt::Bool(true), tt::Block({tt::Call(tt::Member(tt::Var("grown"), "Add"), {tt::Int(1)})}))}));
  awake->isOverride = 1;
  grower->functions = {awake};
  const std::string code = tt::CodeText({grower});
  delete grower;
  return code;
}

namespace tt = tavro_test;

INode* Plus(INode* a, INode* b) { return tt::Call(tt::Member(a, "Add"), {b}); }
INode* Forever(std::vector<INode*> body) { return tt::While(tt::Bool(true), tt::Block(std::move(body))); }
// s = "x", doubled until it holds `bytes`.
std::vector<INode*> TextOf(int32_t bytes) {
  return {tt::Define("s", new bpType(TypeKind::String), tt::Str("x")),
          tt::While(tt::Call(tt::Member(tt::Call(tt::Member(tt::Var("s"), "Len"), {}), "Le"), {tt::Int(bytes)}),
                    tt::Block({tt::Assign(tt::Var("s"), Plus(tt::Var("s"), tt::Var("s")))}))};
}

// One behaviour whose Awake holds more and more of one kind, for ever; its
// helper class first when it has one.
std::string HoarderCode(const std::string& kind) {
  const bpType intType(TypeKind::Int), stringType(TypeKind::String);
  static const bpType pairType = tt::ClassT("Pair"), nodeType = tt::ClassT("Node");
  std::vector<INode*> classes;
  std::vector<INode*> body;
  if (kind == "cycles" || kind == "cycles, then a behaviour") {
    ClassDef* pair = tt::Class("Pair");
    pair->fields = {tt::Field("other", &pairType)};
    classes.push_back(pair);
    body = {Forever({tt::Define("a", new bpType(pairType), tt::New(pairType)),
                     tt::Define("b", new bpType(pairType), tt::New(pairType)),
                     tt::Assign(tt::Member(tt::Var("a"), "other"), tt::Var("b")),
                     tt::Assign(tt::Member(tt::Var("b"), "other"), tt::Var("a"))})};
  } else if (kind == "list") {
    ClassDef* node = tt::Class("Node");
    node->fields = {tt::Field("next", &nodeType)};
    classes.push_back(node);
    body = {tt::Define("head", new bpType(nodeType), tt::Null()),
            Forever({tt::Define("n", new bpType(nodeType), tt::New(nodeType)),
                     tt::Assign(tt::Member(tt::Var("n"), "next"), tt::Var("head")),
                     tt::Assign(tt::Var("head"), tt::Var("n"))})};
  } else if (kind == "string array") {
    body = TextOf(8 << 20);
    const bpType array = tt::ArrayT(stringType);
    body.push_back(tt::Define("held", new bpType(array), tt::New(array)));
    body.push_back(Forever({tt::Call(tt::Member(tt::Var("held"), "Add"), {Plus(tt::Var("s"), tt::Str("y"))})}));
  } else if (kind == "string map") {
    body = TextOf(1 << 20);
    const bpType map = tt::MapT(intType, stringType);
    body.push_back(tt::Define("held", new bpType(map), tt::New(map)));
    body.push_back(tt::Define("i", new bpType(intType), tt::Int(0)));
    body.push_back(Forever({tt::Assign(tt::Index(tt::Var("held"), tt::Var("i")), Plus(tt::Var("s"), tt::Str("y"))),
                            tt::Assign(tt::Var("i"), Plus(tt::Var("i"), tt::Int(1)))}));
  } else if (kind == "strings in a list") {
    // Each node holds an 8 MiB string in a field.
    static const bpType heldType = tt::ClassT("Held");
    ClassDef* held = tt::Class("Held");
    held->fields = {tt::Field("next", &heldType), tt::Field("text", &stringType)};
    classes.push_back(held);
    body = TextOf(8 << 20);
    body.push_back(tt::Define("head", new bpType(heldType), tt::Null()));
    body.push_back(Forever({tt::Define("n", new bpType(heldType), tt::New(heldType)),
                            tt::Assign(tt::Member(tt::Var("n"), "text"), Plus(tt::Var("s"), tt::Str("y"))),
                            tt::Assign(tt::Member(tt::Var("n"), "next"), tt::Var("head")),
                            tt::Assign(tt::Var("head"), tt::Var("n"))}));
  } else if (kind == "strings in a static array") {
    // Objects that each hold a 1 MiB string in a field, kept by a static array.
    static const bpType heldType = tt::ClassT("Held");
    static const bpType heldArray = tt::ArrayT(heldType);
    ClassDef* held = tt::Class("Held");
    held->fields = {tt::Field("text", &stringType), tt::Field("all", &heldArray, tt::New(heldArray), true)};
    classes.push_back(held);
    body = TextOf(1 << 20);
    body.push_back(Forever({tt::Define("n", new bpType(heldType), tt::New(heldType)),
                            tt::Assign(tt::Member(tt::Var("n"), "text"), Plus(tt::Var("s"), tt::Str("y"))),
                            tt::Call(tt::Member(tt::Member(tt::Var("Held"), "all"), "Add"), {tt::Var("n")})}));
  } else if (kind == "int array") {
    const bpType array = tt::ArrayT(intType);
    body = {tt::Define("held", new bpType(array), tt::New(array)),
            Forever({tt::Call(tt::Member(tt::Var("held"), "Add"), {tt::Int(1)})})};
  } else {
    const bpType map = tt::MapT(intType, intType);
    body = {tt::Define("held", new bpType(map), tt::New(map)), tt::Define("i", new bpType(intType), tt::Int(0)),
            Forever({tt::Assign(tt::Index(tt::Var("held"), tt::Var("i")), tt::Var("i")),
                     tt::Assign(tt::Var("i"), Plus(tt::Var("i"), tt::Int(1)))})};
  }
  ClassDef* hoarder = tt::Class("Hoarder", {"GameBehaviour"});
  FunctionDef* awake = tt::Method("Awake", "Hoarder", bpType(TypeKind::Void), {}, tt::Block(std::move(body)));
  awake->isOverride = 1;
  hoarder->functions = {awake};
  classes.push_back(hoarder);
  if (kind == "cycles, then a behaviour") {
    // Larger than any room a failed Pair can leave, whatever the heap's
    // block sizes: the ceiling is full for this object.
    ClassDef* second = tt::Class("Second", {"GameBehaviour"});
    for (int i = 0; i < 16; ++i) second->fields.push_back(tt::Field("f" + std::to_string(i), &intType));
    FunctionDef* start = tt::Method("Awake", "Second", bpType(TypeKind::Void), {}, tt::Block({}));
    start->isOverride = 1;
    second->functions = {start};
    classes.push_back(second);
  }
  const std::string code = tt::CodeText(classes);
  for (INode* c : classes) delete c;
  return code;
}

}  // namespace

// After the tree builder's use above: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

// Tests share one X server: another's window takes the focus.
const char16_t kGamePlaysOnLua[] =
    u"system.pauseOnFocusLost = false\n"
    u"frames = 0\n"
    u"function onMainLoop()\n"
    u"  frames = frames + 1\n"
    u"  if frames == 20 then print('the game ' .. 'plays on') end\n"
    u"end\n"
    u"registerEventHandler('mainLoop', 'onMainLoop')\n";

const char16_t kGrowingLua[] =
    // Tests share one X server: another's window takes the focus.
    u"system.pauseOnFocusLost = false\n"
    u"frames = 0\n"
    u"function onMainLoop()\n"
    u"  frames = frames + 1\n"
    // Joined at run time: the log's copy of a failed script must not match.
    u"  if frames == 20 then print('the game ' .. 'plays on') end\n"
    u"end\n"
    u"registerEventHandler('mainLoop', 'onMainLoop')\n"
    u"do\n"
    u"  local t = {}\n"
    u"  for i = 1, 1e6 do t[#t + 1] = string.rep('x', 1e6) end\n"
    u"end\n";

TEST(ScriptMemoryCeiling, ScriptsThatGrowWithoutEndAreRefusedWithOneLineEachAndTheGamePlaysOn) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_TRUE(WriteSettings(folder, "ScriptMemory = 64\n"));
  const std::string code = GrowerCode();
  ASSERT_FALSE(code.empty());
  WriteGame(folder, kGrowingLua, [&](TKestraluneGame& db) {
    TKesObjRef object = db.GetGameObject();
    TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
    block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
    TKesObjRef component = Make(db, tb::Components, u"GrowerBehaviour", object, GameBehaviours);
    component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
    component.SetStr(ComponentData, u"{'sh':'Grower'}", kSetSilent);
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes");
  ASSERT_NE(player.pid, 0);
  const bool played = WaitForText(player.log, "the game plays on", 180);
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  EXPECT_TRUE(played) << log;
  EXPECT_EQ(status, 0) << log << err;
  EXPECT_TRUE(Has(log, "Loading from " + folder + "/home/.local/share/Beach/config.ini")) << log;
  // Lua's error in its start-up script, and the Tavro run's failure line.
  EXPECT_EQ(CountOf(log, "not enough memory"), 2) << log;
  EXPECT_EQ(CountOf(log, "Failed to run string in Lua: not enough memory"), 1) << log;
  EXPECT_EQ(CountOf(log, "fail: not enough memory: "), 1) << log;
  EXPECT_TRUE(Has(log, "would pass the scripts' memory ceiling of 64 MiB")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

}  // namespace

namespace {

// A figure of the process's from its status file, in kB; 0 when unknown.
long StatusKilobytes(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

// Waits for the log's text; a player that grows past `limitKb` is ended
// at once, so that a ceiling that does not hold fails the test instead of
// filling the machine.
bool WaitForTextWithin(const TPlayer& player, const std::string& text, long limitKb, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Has(ReadWholeFile(player.log), text)) return true;
    if (StatusKilobytes(player.pid, "VmRSS:") > limitKb) {
      kill(player.pid, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// At 16 MiB each kind is refused with the ceiling's one line and the game
// plays on. The player's peak is measured against a player of the same game
// without the behaviour, run beside them: the sanitizers' own memory is most
// of what a player holds in this build (about 190 MB), so the growth the
// scripts cause is what is bounded. Objects left in cycles are never freed
// (the language counts references), so that player's leak check is off;
// the list goes in full when its head is released. A behaviour started
// with the ceiling full is refused as the ceiling, with its line.
TEST(ScriptMemoryCeiling, EveryKindATavroScriptHoldsIsRefusedPastSixteenMiBAndThePlayerStaysSmall) {
  const char* const kinds[] = {"",
                               "cycles",
                               "list",
                               "string array",
                               "string map",
                               "int array",
                               "int map",
                               "cycles, then a behaviour",
                               "strings in a list",
                               "strings in a static array"};
  struct TRun {
    std::string kind, folder;
    TPlayer player;
  };
  TempTree tree;
  std::vector<TRun> runs;
  for (const char* kind : kinds) {
    TRun run{kind, tree.At("game" + std::to_string(runs.size())), {}};
    ASSERT_TRUE(WriteSettings(run.folder, "ScriptMemory = 16\n"));
    const std::string code = run.kind.empty() ? std::string() : HoarderCode(kind);
    ASSERT_TRUE(run.kind.empty() || !code.empty()) << kind;
    WriteGame(run.folder, kGamePlaysOnLua, [&](TKestraluneGame& db) {
      if (code.empty()) return;
      TKesObjRef object = db.GetGameObject();
      TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
      block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
      TKesObjRef component = Make(db, tb::Components, u"HoarderBehaviour", object, GameBehaviours);
      component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
      component.SetStr(ComponentData, u"{'sh':'Hoarder'}", kSetSilent);
      if (run.kind != "cycles, then a behaviour") return;
      TKesObjRef second = Make(db, tb::Components, u"SecondBehaviour", object, GameBehaviours);
      second.SetInt(ComponentType, 8, kSetSilent);
      second.SetStr(ComponentData, u"{'sh':'Second'}", kSetSilent);
    });
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunKestool(run.folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
    runs.push_back(std::move(run));
  }
  // AddressSanitizer's quarantine of freed blocks is kept small, so that
  // what is measured is what the player holds.
  for (TRun& run : runs) {
    const std::string leaks = run.kind.rfind("cycles", 0) == 0 ? "0" : "1";
    run.player = StartPlayer(run.folder, run.folder + "/beach.kes", {},
                             {"ASAN_OPTIONS=detect_leaks=" + leaks + ":quarantine_size_mb=8:malloc_context_size=5"});
    ASSERT_NE(run.player.pid, 0) << run.kind;
  }
  long controlKb = 0;
  for (TRun& run : runs) {
    SCOPED_TRACE(run.kind.empty() ? "no behaviour" : run.kind);
    const bool played = WaitForTextWithin(run.player, "the game plays on", 1 << 20, 180);
    const long peakKb = StatusKilobytes(run.player.pid, "VmHWM:");
    kill(run.player.pid, SIGTERM);
    const int status = WaitFor(run.player.pid, std::chrono::seconds(60));
    const std::string log = ReadWholeFile(run.player.log), err = ReadWholeFile(run.folder + "/player.err");
    EXPECT_TRUE(played) << "peak " << peakKb << " kB\n" << log;
    EXPECT_EQ(status, 0) << log << err;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
    EXPECT_GT(peakKb, 0);
    if (run.kind.empty()) {
      controlKb = peakKb;
      EXPECT_EQ(CountOf(log, "fail: "), 0) << log;
      continue;
    }
    const int refusals = run.kind == "cycles, then a behaviour" ? 2 : 1;
    EXPECT_EQ(CountOf(log, "fail: "), refusals) << log;
    EXPECT_EQ(CountOf(log, "fail: not enough memory: "), refusals) << log;
    EXPECT_EQ(CountOf(log, "would pass the scripts' memory ceiling of 16 MiB"), refusals) << log;
    // The ceiling, the heap's and the sanitizer's share of a small block,
    // and a string being built beside the ones held.
    EXPECT_LT(peakKb - controlKb, 64 * 1024) << "peak " << peakKb << " kB, without the behaviour " << controlKb;
    std::printf("%s: peak %ld kB, %ld kB without the behaviour\n", run.kind.c_str(), peakKb, controlKb);
  }
}

}  // namespace
