// Scripts that recurse without end, in a game played by the runner: the
// Lua start-up script and a Tavro game behaviour each end in one failure
// line, and the game starts and plays on. A deep recursion that ends runs
// through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/support/tree_builder.h"
#include "tiny_game.h"

namespace {

using namespace tiny_game;

// Steps that need the game running after the failure: the shell's click
// action still says its text.
constexpr const char* kPlayOn =
    "wait-until scene Beach within 50\n"
    "click 160 170\n"
    "wait-until text \"A pink shell.\" within 200\n"
    "wait 5\n";

struct TPlayed {
  TRunnerRun run;
  std::string log;
};

TPlayed Play(const std::string& folder, const char* steps = kPlayOn) {
  TPlayed played;
  EXPECT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const std::string script = folder + "/play.txt";
  std::ofstream(script) << steps;
  played.run = RunRunner(folder, {"--game", folder + "/beach.kes", "--script", script, "--out", folder + "/out"});
  played.log = ReadWholeFile(folder + "/out/messages.log");
  return played;
}

TEST(RunawayScripts, ALuaStartUpScriptThatRecursesWithoutEndFailsOnceAndTheGamePlaysOn) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder, u"local function deeper(n) return 1 + deeper(n + 1) end\ndeeper(1)\n");
  if (HasFatalFailure()) return;
  const TPlayed played = Play(folder);
  // The runner fails a run with a script error, after every step passed.
  EXPECT_EQ(played.run.status, 1) << played.run.out << played.run.err;
  EXPECT_TRUE(Has(played.run.out, "4 steps, 0 failed")) << played.run.out;
  EXPECT_TRUE(Has(played.run.out, "playthrough: script error in messages.log: ")) << played.run.out;
  // The host's report of a failed script, once, with the error and a
  // traceback of the levels a person reads.
  EXPECT_EQ(CountOf(played.log, "Failed to run string in Lua: "), 1) << played.log.substr(0, 4000);
  EXPECT_TRUE(Has(played.log, "Failed to run string in Lua: [string \"(30,0)\"]:1: stack overflow"))
      << played.log.substr(0, 4000);
  EXPECT_EQ(CountOf(played.log, "stack traceback:"), 1) << played.log.substr(0, 4000);
  EXPECT_LE(CountOf(played.log, "in upvalue 'deeper'"), 21) << played.log.substr(0, 4000);
}

// A game whose one behaviour is the Looper class of `functions` (its Awake
// runs once, when the behaviour starts), played by the runner.
TPlayed PlayBehaviour(const std::vector<FunctionDef*>& functions, const char* steps = kPlayOn) {
  namespace tt = tavro_test;
  ClassDef* looper = tt::Class("Looper", {"GameBehaviour"});
  looper->functions = functions;
  const std::string code = tt::CodeText({looper});
  delete looper;
  EXPECT_FALSE(code.empty());
  TempTree tree;
  const std::string folder = tree.At("beach");
  EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder, nullptr, [&](TKestraluneGame& db) {
    TKesObjRef game = db.GetGameObject();
    TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", game, GameBlockContainers);
    block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
    TKesObjRef component = Make(db, tb::Components, u"LooperBehaviour", game, GameBehaviours);
    component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
    component.SetStr(ComponentData, u"{'sh':'Looper'}", kSetSilent);
  });
  return Play(folder, steps);
}

TEST(RunawayScripts, ATavroBehaviourRecursesAHundredThousandLevelsAndBackAndTheGamePlaysOn) {
  namespace tt = tavro_test;
  const bpType intType(TypeKind::Int);
  // Deeper(n): if (n == 0) return 0; return Deeper(n - 1) + 1;
  INode* below =
      tt::Call(tt::Member(tt::Var("Looper"), "Deeper"), {tt::Call(tt::Member(tt::Var("n"), "Sub"), {tt::Int(1)})});
  FunctionDef* deeper = tt::StaticFunction(
      "Deeper", intType, {tt::Param("n", intType)},
      tt::Block({tt::If(tt::Call(tt::Member(tt::Var("n"), "Eq"), {tt::Int(0)}), tt::Block({tt::Return(tt::Int(0))})),
                 tt::Return(tt::Call(tt::Member(below, "Add"), {tt::Int(1)}))}));
  INode* depth = tt::Call(tt::Member(tt::Var("Looper"), "Deeper"), {tt::Int(100000)});
  FunctionDef* awake = tt::Method(
      "Awake", "Looper", bpType(TypeKind::Void), {},
      tt::Block({tt::If(
          tt::Call(tt::Member(depth, "Eq"), {tt::Int(100000)}),
          tt::Block({tt::Call(tt::Member(tt::Var("Debug"), "Print"), {tt::Str("back from 100000 nested calls")})}))}));
  awake->isOverride = 1;
  const TPlayed played = PlayBehaviour({awake, deeper});
  EXPECT_EQ(played.run.status, 0) << played.run.out << played.run.err;
  EXPECT_TRUE(Has(played.run.out, "4 steps, 0 failed")) << played.run.out;
  EXPECT_EQ(CountOf(played.log, "back from 100000 nested calls"), 1) << played.log.substr(0, 4000);
  EXPECT_EQ(CountOf(played.log, "fail: "), 0) << played.log.substr(0, 4000);
}

TEST(RunawayScripts, ATavroBehaviourThatRecursesWithoutEndFailsOnceAndTheGamePlaysOn) {
  namespace tt = tavro_test;
  const bpType intType(TypeKind::Int);
  // Awake runs once, when the behaviour starts.
  FunctionDef* awake = tt::Method("Awake", "Looper", bpType(TypeKind::Void), {},
                                  tt::Block({tt::Call(tt::Member(tt::Var("Looper"), "Deeper"), {tt::Int(1)})}));
  awake->isOverride = 1;
  INode* deeper =
      tt::Call(tt::Member(tt::Var("Looper"), "Deeper"), {tt::Call(tt::Member(tt::Var("n"), "Add"), {tt::Int(1)})});
  FunctionDef* recursion =
      tt::StaticFunction("Deeper", intType, {tt::Param("n", intType)},
                         tt::Block({tt::Return(tt::Call(tt::Member(deeper, "Add"), {tt::Int(1)}))}));
  const TPlayed played = PlayBehaviour({awake, recursion});
  EXPECT_EQ(played.run.status, 1) << played.run.out << played.run.err;
  EXPECT_TRUE(Has(played.run.out, "4 steps, 0 failed")) << played.run.out;
  EXPECT_TRUE(Has(played.run.out, "playthrough: script error in messages.log: ")) << played.run.out;
  // The depth is the script stack's: far past what a game recursion needs.
  static const std::regex line("fail: stack overflow: more than ([0-9]+) nested script calls");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(played.log, m, line)) << played.log.substr(0, 4000);
  EXPECT_GE(std::stoll(m[1]), 100000) << m[0];
  EXPECT_EQ(CountOf(played.log, m[0]), 1) << played.log.substr(0, 4000);
  EXPECT_EQ(CountOf(played.log, "fail: "), 1) << played.log.substr(0, 4000);
  // The trace names the behaviour's functions, outermost first.
  const size_t awakeLine = played.log.find("Looper::Awake+0x");
  ASSERT_NE(awakeLine, std::string::npos) << played.log.substr(0, 4000);
  EXPECT_LT(awakeLine, played.log.find("Looper::Deeper+0x"));
}

// An Update that fails in every frame logs its failure line and its trace in
// turn; the log writes the group twice and then counts it, so a long run
// stays a few lines long and every failure is still accounted for.
TEST(RunawayScripts, ATavroUpdateThatFailsInEveryFrameIsCountedNotWrittenEachTime) {
  namespace tt = tavro_test;
  const bpType intType(TypeKind::Int);
  // Update(delta): int[] a = [1]; int b = a[5];
  FunctionDef* update =
      tt::Method("Update", "Looper", bpType(TypeKind::Void), {tt::Param("delta", intType)},
                 tt::Block({tt::Define("a", new bpType(tt::ArrayT(intType)), tt::ArrayLiteral({tt::Int(1)})),
                            tt::Define("b", new bpType(intType), tt::Index(tt::Var("a"), tt::Int(5)))}));
  update->isOverride = 1;
  constexpr int kFrames = 300;
  const std::string steps = std::string(kPlayOn) + "wait " + std::to_string(kFrames) + "\n";
  const TPlayed played = PlayBehaviour({update}, steps.c_str());
  EXPECT_EQ(played.run.status, 1) << played.run.out << played.run.err;
  EXPECT_TRUE(Has(played.run.out, "5 steps, 0 failed")) << played.run.out;
  // The failure and its trace: written twice (once more where another line
  // came between the first two frames), then counted.
  const int written = CountOf(played.log, "rangecheck fail");
  EXPECT_GE(written, 2) << played.log.substr(0, 4000);
  EXPECT_LE(written, 4) << played.log.substr(0, 4000);
  EXPECT_EQ(CountOf(played.log, "Looper::Update+0x"), written) << played.log.substr(0, 4000);
  static const std::regex count("the same 2 lines ([0-9]+) more times");
  int64_t counted = 0, countLines = 0;
  for (auto m = std::sregex_iterator(played.log.begin(), played.log.end(), count); m != std::sregex_iterator(); ++m) {
    ++countLines;
    counted += std::stoll((*m)[1]);
  }
  // Every frame of the run failed, and each failure is written or counted.
  EXPECT_GE(counted + written, kFrames) << played.log.substr(0, 4000);
  // At most one count a second, and one before the next other line.
  EXPECT_GE(countLines, 1) << played.log.substr(0, 4000);
  EXPECT_LE(countLines, 30) << played.log.substr(0, 4000);
  EXPECT_LT(played.log.size(), 64u * 1024) << played.log.substr(0, 4000);
}

}  // namespace
