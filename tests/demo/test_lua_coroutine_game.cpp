// A cutscene written with Lua coroutines, played through the runner (the
// player's own start, InitPlayer): commands with results, object properties
// and methods, drawing and delays are all called inside coroutines, and the
// game from tests/data/lua_coroutines keeps what each call gave in game
// values. Results once went onto the main thread's stack: lost to the
// coroutine, and a thousand of them ran past that stack's end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

namespace {

using namespace tiny_game;

const char16_t* const kCoroutineValues[] = {u"Times",   u"Found",   u"Inside", u"Platform", u"Cursor", u"HeroIn",
                                            u"Objects", u"Counter", u"Steps",  u"Tween",    u"Started"};

TEST(LuaCoroutineGame, CommandsBindingsDrawingAndDelaysInsideCoroutines) {
  TempTree tree;
  const std::string folder = tree.At("cutscene");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const TString script =
      TString::ConstructFromUtf8(ReadWholeFile(std::string(KES_TEST_DATA_DIR) + "/lua_coroutines/cutscene.lua"));
  ASSERT_FALSE(script.empty());
  WriteGame(folder, script.c_str(), [](TKestraluneGame& db) {
    for (const char16_t* name : kCoroutineValues) {
      TKesObjRef value = db.CreateObject(tb::Values, db.GetGameObject(), -1, false);
      value.SetName(TString(name));
      value.SetInt(ValueInt, 0, kSetSilent);
    }
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "cutscene.kes", "beach.png", "game.xml"}).status, 0);
  const std::string steps = folder + "/steps.txt";
  std::ofstream(steps) << "wait-until scene Beach within 50\n"
                          // Commands: a thousand results, an object, a truth, a text, a point.
                          "wait-until field Values Times ValueString = 1000 within 5\n"
                          "wait-until field Values Found ValueString = Beach within 1\n"
                          "wait-until field Values Inside ValueString = true within 1\n"
                          "wait-until field Values Platform ValueString = string within 1\n"
                          "wait-until field Values Cursor ValueString = number within 1\n"
                          // Bindings, in a coroutine inside a coroutine.
                          "wait-until field Values HeroIn ValueString = \"Sans Hero\" within 1\n"
                          "wait-until field Values Objects ValueString = \"1 Shell\" within 1\n"
                          "wait-until field Values Counter ValueInt = 42 within 1\n"
                          // Three steps, each resumed by a delay, then a delayed text.
                          "wait-until field Values Steps ValueString = \"1 2 3 done\" within 100\n"
                          // The last step started the shell's action.
                          "wait-until field Values Started ValueString = false within 1\n"
                          "wait-until text \"A pink shell.\" within 50\n"
                          "wait-until not text within 400\n"
                          // Drawing from a coroutine that lives across frames.
                          "wait-until field Values Tween ValueString = 5.0 within 20\n"
                          "save-screenshot painted\n"
                          "expect-colour painted 25 25 50 30 255 0 0 40 1200\n"
                          // And the game plays on: the shell answers a click.
                          "click 160 170\n"
                          "wait-until text \"A pink shell.\" within 100\n";
  const std::string out = folder + "/out";
  const TRunnerRun run = RunRunner(folder, {"--game", folder + "/cutscene.kes", "--script", steps, "--out", out});
  const std::string log = ReadWholeFile(out + "/messages.log");
  EXPECT_TRUE(Has(run.out, "18 steps, 0 failed")) << run.out << run.err << log;
  EXPECT_EQ(run.status, 0) << run.out << run.err << log;
  EXPECT_FALSE(Has(run.out, "script error")) << run.out;
  EXPECT_FALSE(Has(run.err, "Sanitizer")) << run.err;
}

}  // namespace
