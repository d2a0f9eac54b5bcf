// The scripts' memory ceiling in the running player, set to 64 MiB in the
// user's config.ini: a Lua start-up script and a Tavro behaviour's Awake that
// grow without end are each refused with one line, and the game plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace

// After the tree builder's use above: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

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
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "/home/.local/share/Beach'").c_str()), 0);
  std::ofstream(folder + "/home/.local/share/Beach/config.ini") << "ScriptMemory = 64\n";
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
