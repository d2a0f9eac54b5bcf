// The play-through runner: its step script, and whole runs of the runner as a
// child process on a tiny game made here (one scene, one object that answers
// a click with a text, tiny_game.h), written as a project file and packed
// with kestool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "objectmodel/project_tools.h"
#include "playthrough_script.h"
#include "scene/polygon_tools.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

using namespace schema::id;
namespace tb = schema::table;

namespace {

using namespace tiny_game;

// ---- the script ---------------------------------------------------------------------------------

TEST(PlaythroughScript, StepsOfEveryKind) {
  const std::string text =
      "# a comment\n"
      "\n"
      "  click 10 20  \n"
      "right-click 0 5\n"
      "key m\n"
      "wait 7\n"
      "wait-until scene Beach\n"
      "wait-until not text \"A pink shell.\" within 40\n"
      "wait-until field Characters Hero CharacterItems has \"Old key\" within 3\n"
      "screenshot beach_1\n"
      "save-screenshot look.2\n"
      "quick-click 3 4\n";
  std::vector<TStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript(text, steps, error)) << error;
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[0].kind, TStepKind::kClick);
  EXPECT_EQ(steps[0].x, 10);
  EXPECT_EQ(steps[0].y, 20);
  EXPECT_EQ(steps[0].source, "click 10 20");
  EXPECT_EQ(steps[1].kind, TStepKind::kRightClick);
  EXPECT_EQ(steps[2].name, "m");
  EXPECT_EQ(steps[3].frames, 7);
  EXPECT_EQ(steps[4].frames, kDefaultWaitFrames);
  EXPECT_EQ(steps[4].condition.kind, "scene");
  EXPECT_FALSE(steps[4].condition.negated);
  EXPECT_TRUE(steps[5].condition.negated);
  EXPECT_EQ(steps[5].frames, 40);
  EXPECT_EQ(steps[5].condition.words, std::vector<std::string>{"A pink shell."});
  EXPECT_EQ(steps[6].condition.words,
            (std::vector<std::string>{"Characters", "Hero", "CharacterItems", "has", "Old key"}));
  EXPECT_EQ(steps[6].frames, 3);
  EXPECT_EQ(steps[7].kind, TStepKind::kScreenshot);
  EXPECT_EQ(steps[8].kind, TStepKind::kSaveScreenshot);
  EXPECT_EQ(steps[8].name, "look.2");
  EXPECT_EQ(steps[9].kind, TStepKind::kQuickClick);
  EXPECT_EQ(steps[9].x, 3);
  EXPECT_EQ(steps[9].y, 4);
}

TEST(PlaythroughScript, BadLinesAreNamedByNumber) {
  struct Row {
    const char* line;
    const char* says;
  } const rows[] = {
      {"click 10", "two pixel coordinates"},
      {"click 10 x", "two pixel coordinates"},
      {"click -1 4", "two pixel coordinates"},
      {"jump 3", "unknown step 'jump'"},
      {"wait", "frame count"},
      {"wait 99999999999", "frame count"},
      {"wait-until", "needs a condition"},
      {"wait-until weather sunny", "unknown condition 'weather'"},
      {"wait-until scene", "one scene name"},
      {"wait-until text a b", "at most one word"},
      {"wait-until field Objects Shell ObjectPosition", "TABLE OBJECT FIELD OP VALUE"},
      {"wait-until field Objects Shell ObjectPosition ~ 1", "TABLE OBJECT FIELD OP VALUE"},
      {"wait-until scene Beach within 0", "time-out"},
      {"wait-until scene Beach within soon", "time-out"},
      {"wait-until text \"open", "quote is not closed"},
      {"screenshot ../escape", "screenshot name"},
      {"screenshot .hidden", "screenshot name"},
      {"key", "one key name"},
      {"type", "one text that is not empty"},
      {"type \"\"", "one text that is not empty"},
      {"type a b", "one text that is not empty"},
      {"wait-until console-log now", "takes no words"},
      {"wait-until tools-line", "takes one word"},
      {"wait-until tools-line 4 2", "takes one word"},
      {"expect-colour sky 0 0 10 10 1 2 3 4", "SHOT X Y W H R G B TOLERANCE COUNT"},
      {"expect-colour sky 0 0 10 10 1 256 3 4 5", "channel value"},
      {"expect-colour sky 0 0 10 -10 1 2 3 4 5", "is not a count"},
      {"expect-change sky ../sea 0 0 10 10 5", "screenshot name"},
      {"expect-change sky 0 0 10 10 5", "SHOT1 SHOT2 X Y W H COUNT"},
      {"expect-sound 440 10", "HZ LOW HIGH"},
      {"expect-sound 0 10 20", "HZ LOW HIGH"},
      {"expect-sound 22050 10 20", "HZ LOW HIGH"},
      {"expect-sound 440 30 20", "LOW at most HIGH"},
      {"expect-sound 440 10 20 within 60001", "at most 60000 ms"},
      {"expect-sound 440 10 20 after 5", "HZ LOW HIGH"},
      {"remote-console", "Console 0|1, Diag 0|1, Char TEXT or Down KEY"},
      {"remote-console Console 2", "Console 0|1, Diag 0|1, Char TEXT or Down KEY"},
      {"remote-console Diag", "Console 0|1, Diag 0|1, Char TEXT or Down KEY"},
      {"remote-console Beep 1", "Console 0|1, Diag 0|1, Char TEXT or Down KEY"},
      {"remote-console Down return escape", "Console 0|1, Diag 0|1, Char TEXT or Down KEY"},
      {"remote-console Char \"SET VALUE a;b\"", "has no ';'"},
      {"remote-console Char \"\"", "not empty"},
      {"wait-until console Beach", "'console' takes no words"},
      {"wait-until not overlay 1", "'overlay' takes no words"},
      {"wait-until console-line", "'console-line' takes one word"},
      {"wait-until tools-page Log Values", "'tools-page' takes one word"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    std::vector<TStep> steps;
    std::string error;
    EXPECT_FALSE(ParseScript(std::string("wait 1\n# two\n") + r.line + "\nwait 2\n", steps, error));
    EXPECT_EQ(error.rfind("3: ", 0), 0u) << error;
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
}

TEST(PlaythroughScript, SoundChecksTakeAToneLevelsAndATimeOut) {
  std::vector<TStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("expect-sound 220 15 1000\nexpect-sound 523 0 4 within 9000\n", steps, error)) << error;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, TStepKind::kExpectSound);
  EXPECT_EQ(steps[0].numbers, (std::vector<int32_t>{220, 15, 1000}));
  EXPECT_EQ(steps[0].frames, kDefaultSoundWaitMs);
  EXPECT_EQ(steps[1].numbers, (std::vector<int32_t>{523, 0, 4}));
  EXPECT_EQ(steps[1].frames, 9000);
}

// The wave writer's file as it is while the player runs: stereo floats, a
// data size still 0; the left channel holds the tone, the right another.
TEST(PlaythroughScript, WaveTailAndToneLevelsOfAFileBeingWritten) {
  TempTree tree;
  const std::string path = tree.At("sound.wav");
  const int32_t frames = kWaveRate / 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(0);
  out.write("WAVEfmt ", 8);
  u32(18);  // longer than the plain 16 bytes, as the extended forms are: the chunk walk skips it
  u16(3);
  u16(2);
  u32(kWaveRate);
  u32(kWaveRate * 8);
  u16(8);
  u16(32);
  u16(0);
  out.write("data", 4);
  u32(0);
  for (int32_t i = 0; i < frames; ++i) {
    // The first half second's last 100 ms fall silent on the left.
    const float left = i < frames - kWaveRate / 10 ? float(0.25 * std::sin(2 * M_PI * 440 * i / kWaveRate)) : 0.0f;
    const float right = float(0.5 * std::sin(2 * M_PI * 1000 * i / kWaveRate));
    out.write(reinterpret_cast<const char*>(&left), 4);
    out.write(reinterpret_cast<const char*>(&right), 4);
  }
  out.close();

  const std::vector<float> all = ReadWaveTail(path, size_t(frames) * 2);
  ASSERT_EQ(all.size(), size_t(frames));
  EXPECT_NEAR(all[size_t(kWaveRate / 1760)], 0.25, 0.001);  // the left channel's first crest
  struct TRow {
    size_t from, count;
    double hz, level;
  } const rows[] = {
      {0, kSoundWindowFrames, 440, 0.25},     // the tone, at its amplitude
      {0, kSoundWindowFrames, 1000, 0.0},     // the right channel's tone is not read
      {0, kSoundWindowFrames, 523, 0.0},      // nor a note beside it
      {size_t(frames) - 4410, 4410, 440, 0},  // the silent end
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.hz);
    EXPECT_NEAR(ToneLevel(all.data() + r.from, r.count, r.hz, kWaveRate), r.level, 0.01);
  }
  // The tail is the file's end: 200 ms of which the last 100 are silent.
  const std::vector<float> tail = ReadWaveTail(path, kSoundWindowFrames);
  ASSERT_EQ(tail.size(), kSoundWindowFrames);
  EXPECT_NEAR(ToneLevel(tail.data(), tail.size(), 440, kWaveRate), 0.125, 0.01);
  EXPECT_EQ(tail.back(), 0.0f);

  // No data chunk yet, or not a wave file at all: nothing.
  std::ofstream(tree.At("head.wav"), std::ios::binary) << std::string("RIFF\0\0\0\0WAVEfmt ", 16);
  EXPECT_TRUE(ReadWaveTail(tree.At("head.wav"), 10).empty());
  std::ofstream(tree.At("text.wav")) << "not a wave file at all, only text";
  EXPECT_TRUE(ReadWaveTail(tree.At("text.wav"), 10).empty());
  EXPECT_TRUE(ReadWaveTail(tree.At("missing.wav"), 10).empty());
}

TEST(PlaythroughScript, RemoteConsoleRecordsAndToolConditions) {
  const std::string text =
      "remote-console Console 1\n"
      "remote-console Diag 0\n"
      "remote-console Char \"SET VALUE Started 7\"\n"
      "remote-console Down return\n"
      "wait-until console within 5\n"
      "wait-until not overlay\n"
      "wait-until console-line \"Value Changed\" within 3\n"
      "wait-until tools-page Overview\n"
      "wait-until not tools within 2\n";
  std::vector<TStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript(text, steps, error)) << error;
  ASSERT_EQ(steps.size(), 9u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(steps[i].kind, TStepKind::kRemoteConsole) << i;
  EXPECT_EQ(steps[0].name, "Console");
  EXPECT_EQ(steps[0].numbers, std::vector<int32_t>{1});
  EXPECT_EQ(steps[1].name, "Diag");
  EXPECT_EQ(steps[1].numbers, std::vector<int32_t>{0});
  EXPECT_EQ(steps[2].name, "Char");
  EXPECT_EQ(steps[2].other, "SET VALUE Started 7");
  EXPECT_EQ(steps[3].name, "Down");
  EXPECT_EQ(steps[3].other, "return");
  EXPECT_EQ(steps[4].condition.kind, "console");
  EXPECT_EQ(steps[4].frames, 5);
  EXPECT_TRUE(steps[5].condition.negated);
  EXPECT_EQ(steps[5].condition.kind, "overlay");
  EXPECT_EQ(steps[6].condition.words, std::vector<std::string>{"Value Changed"});
  EXPECT_EQ(steps[7].condition.kind, "tools-page");
  EXPECT_EQ(steps[7].condition.words, std::vector<std::string>{"Overview"});
  EXPECT_TRUE(steps[8].condition.negated);
  EXPECT_EQ(steps[8].condition.kind, "tools");
}

TEST(PlaythroughScript, QuotedWords) {
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(SplitWords("text \"say \\\"hi\\\" \\\\ now\" x", words, error)) << error;
  EXPECT_EQ(words, (std::vector<std::string>{"text", "say \"hi\" \\ now", "x"}));
  ASSERT_TRUE(SplitWords("a \"\" b", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"a", "", "b"}));
}

// ---- the tiny game ------------------------------------------------------------------------------

void WriteSolidPng(const std::string& path, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  WriteRgbaPng(path, width, height, rgba);
}


class TinyGame : public ::testing::Test {
 public:
  void SetUp() override {
    folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteGame(folder);
    if (HasFatalFailure()) return;
    ToolRun pack = RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"});
    ASSERT_EQ(pack.status, 0) << pack.err;
  }
  std::string Script(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  TRunnerRun Run(const std::string& script, const std::vector<std::string>& more = {},
                 const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = {"--game", folder + "/beach.kes", "--script",     script,
                                     "--out",  folder + "/out",       "--references", folder + "/references"};
    args.insert(args.end(), more.begin(), more.end());
    return RunRunner(folder, args, environment);
  }

  TempTree tree;
  std::string folder;
};

const char kLook[] =
    "# look at the shell\n"
    "wait-until scene Beach within 50\n"
    "click 160 170\n"
    "wait-until text \"A pink shell.\" within 100\n";

TEST_F(TinyGame, ThreeStepsPlayThrough) {
  const TRunnerRun run = Run(Script("look.txt", kLook));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "look.txt:2: passed: wait-until scene Beach within 50")) << run.out;
  EXPECT_TRUE(Has(run.out, "look.txt:3: passed: click 160 170")) << run.out;
  EXPECT_TRUE(Has(run.out, "look.txt:4: passed: wait-until text \"A pink shell.\" within 100")) << run.out;
  EXPECT_TRUE(Has(run.out, "3 steps, 0 failed")) << run.out;
}

// kestool names the picture by its entry in the packed project, so the
// packed game alone shows its scene from a folder without the loose files.
TEST_F(TinyGame, ThePackedGameAlonePlaysFromAnEmptyFolder) {
  const std::string empty = tree.At("empty");
  ASSERT_EQ(std::system(("mkdir -p '" + empty + "' && cp '" + folder + "/beach.kes' '" + empty + "/'").c_str()), 0);
  const std::string script = Script("sky.txt",
                                    "wait-until scene Beach within 50\n"
                                    "wait 5\n"
                                    "save-screenshot shot\n"
                                    "expect-colour shot 0 0 320 100 90 160 230 12 20000\n");
  const TRunnerRun run =
      RunRunner(empty, {"--game", empty + "/beach.kes", "--script", script, "--out", empty + "/out"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "4 steps, 0 failed")) << run.out;
}

// The lines of the README from the one that starts with `first` to the one
// that is `last`, both indented by six blanks as the README shows files,
// without the indent; empty when there are none.
std::string ShownInReadme(const std::string& readme, const std::string& first, const std::string& last) {
  const std::string indent = "      ";
  const size_t from = readme.find(indent + first);
  if (from == std::string::npos) return std::string();
  const size_t to = readme.find("\n" + indent + last + "\n", from);
  if (to == std::string::npos) return std::string();
  std::string shown;
  std::istringstream block(readme.substr(from, to + 1 - from) + indent + last + "\n");
  for (std::string line; std::getline(block, line);) shown += line.substr(std::min(line.size(), indent.size())) + "\n";
  return shown;
}

// The README's first game (its project is tests/data/readme_game/mygame.xod
// and its behaviour jiggle.tav beside it, which the README shows whole), made,
// validated and packed as the README says, plays alone from an empty folder:
// the key on the floor jiggles (the behaviour, compiled by the pack), the sign
// answers a click, the door is locked until the key is taken, the key leaves
// the floor for the inventory, and the open door leads into the second scene.
TEST(ReadmeGame, TheFirstGameOfTheReadmePlaysPackedFromAnEmptyFolder) {
  const std::string project = ReadWholeFile(std::string(KES_TEST_DATA_DIR) + "/readme_game/mygame.xod");
  ASSERT_NE(project.find("<KestraluneAdventure"), std::string::npos) << "the README's project is missing";
  const std::string behaviour = ReadWholeFile(std::string(KES_TEST_DATA_DIR) + "/readme_game/jiggle.tav");
  ASSERT_NE(behaviour.find("class Jiggle : GameBehaviour"), std::string::npos) << "the README's behaviour is missing";
  const std::string readme = ReadWholeFile(std::string(KES_TEST_DATA_DIR) + "/../../README.md");
  EXPECT_EQ(ShownInReadme(readme, "<?xml", "</KestraluneAdventure>"), project)
      << "README.md's first game and tests/data/readme_game/mygame.xod differ";
  EXPECT_EQ(ShownInReadme(readme, "// The key on the floor jiggles", "}"), behaviour)
      << "README.md's jiggle.tav and tests/data/readme_game/jiggle.tav differ";
  TempTree tree;
  const std::string game = tree.At("mygame"), empty = tree.At("empty");
  ASSERT_EQ(
      std::system(("mkdir -p '" + game + "/scenes' '" + game + "/items' '" + game + "/gui' '" + game + "/fonts' '" +
                   empty + "' && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" + game + "/fonts/'")
                      .c_str()),
      0);
  // Solid pictures, as the README's ffmpeg lines make them.
  WriteSolidPng(game + "/scenes/room.png", 640, 480, 0x33, 0x66, 0xcc);
  WriteSolidPng(game + "/scenes/hall.png", 640, 480, 0x33, 0xaa, 0x55);
  WriteSolidPng(game + "/items/key.png", 40, 20, 0xff, 0xcc, 0x00);
  WriteSolidPng(game + "/gui/bar.png", 640, 60, 0x40, 0x30, 0x20);
  std::ofstream(game + "/mygame.xod") << project;
  std::ofstream(game + "/jiggle.tav") << behaviour;
  // All is well: validate has nothing to say.
  const ToolRun validate = RunKestool(game, {"validate", "mygame.xod"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  EXPECT_EQ(validate.err, "");
  const ToolRun pack = RunKestool(game, {"pack", "../mygame.kes", "scenes", "items", "gui", "fonts", "mygame.xod:16"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.err, kPackLeavesScriptsToValidate);
  ASSERT_EQ(std::system(("mv '" + tree.At("mygame.kes") + "' '" + empty + "/'").c_str()), 0);
  const std::string script = tree.At("route.txt");
  std::ofstream(script) << "wait-until scene Room within 100\n"
                           "save-screenshot room\n"
                           "expect-colour room 0 100 640 200 51 102 204 12 100000\n"
                           // The inventory bar at the top, empty.
                           "expect-colour room 0 0 640 60 64 48 32 12 38000\n"
                           // A tenth of a second later the key has moved a
                           // pixel or, after its fourth, back by four.
                           "wait 4\n"
                           "save-screenshot jiggled\n"
                           "expect-change room jiggled 100 400 45 20 30\n"
                           "click 320 220\n"
                           "wait-until text \"Welcome to my game.\" within 100\n"
                           "save-screenshot sign\n"
                           "expect-change room sign 40 60 200 40 200\n"
                           "wait-until not text within 600\n"
                           "click 560 300\n"
                           "wait-until text \"It is locked. Find the key.\" within 100\n"
                           "wait-until not text within 600\n"
                           "wait-until field Game - GameCurrentScene = Room within 1\n"
                           "click 120 410\n"
                           "wait-until field Characters Hero CharacterItems has Key within 100\n"
                           "wait-until field Conditions HasKey ConditionValue = true within 100\n"
                           "wait 5\n"
                           "save-screenshot key_taken\n"
                           // Gone from the floor, in the inventory's place.
                           "expect-change room key_taken 100 400 40 20 600\n"
                           "expect-colour key_taken 20 10 60 40 255 204 0 12 600\n"
                           "click 560 300\n"
                           "wait-until scene Hall within 200\n"
                           "wait 5\n"
                           "save-screenshot hall\n"
                           "expect-colour hall 0 100 640 300 51 170 85 12 100000\n"
                           // The hero keeps the key, shown in the hall too.
                           "expect-colour hall 20 10 60 40 255 204 0 12 600\n";
  const TRunnerRun run =
      RunRunner(empty, {"--game", empty + "/mygame.kes", "--script", script, "--out", tree.At("out")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "29 steps, 0 failed")) << run.out;
}

// A hand-written game that leaves GameHoldTime out keeps the value read
// (every release then ends a hold), and its load says so once in the log;
// with the hold time a new game gets, nothing is said.
TEST(HandWrittenGame, AHoldTimeLeftOutIsWarnedOnceAtTheLoad) {
  const std::string project = ReadWholeFile(std::string(KES_TEST_DATA_DIR) + "/hold_time/game.xod");
  ASSERT_NE(project.find("GameGameName=\"Holdless\""), std::string::npos) << "tests/data/hold_time/game.xod is missing";
  const std::string what =
      ": every click counts as a hold: buttons and dialog choices take no click; a new game's value is 600";
  const struct {
    const char* name;
    std::string attribute;  // added to the game's element
    std::string logged;     // the line's start; empty: no such line
  } cases[] = {
      {"left out", "", "GameHoldTime is -1"},
      {"zero", " GameHoldTime=\"0\"", "GameHoldTime is 0"},
      {"a new game's", " GameHoldTime=\"600\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    std::string text = project;
    const std::string game = "GameGameName=\"Holdless\"";
    text.insert(text.find(game) + game.size(), c.attribute);
    const std::string path = tree.At("game.xod");
    std::ofstream(path) << text;
    const std::string script = tree.At("route.txt");
    std::ofstream(script) << "wait-until scene Room within 100\nwait 3\n";
    const TRunnerRun run = RunRunner(tree.Root(), {"--game", path, "--script", script, "--out", tree.At("out")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = ReadWholeFile(tree.At("out") + "/messages.log");
    ASSERT_NE(log, "");
    if (c.logged.empty()) {
      EXPECT_EQ(CountOf(log, "GameHoldTime is"), 0) << log;
    } else {
      EXPECT_EQ(CountOf(log, c.logged + " in " + path + what), 1) << log;
      EXPECT_EQ(CountOf(log, "GameHoldTime is"), 1) << log;
    }
  }
}

// Without --out the runner writes into the build, not into the folder it
// was started from (which may be the source tree).
TEST_F(TinyGame, WithoutAnOutputFolderNothingIsWrittenWhereTheRunnerStarts) {
  const std::string start = tree.At("start");
  ASSERT_EQ(std::system(("mkdir -p '" + start + "'").c_str()), 0);
  const std::string script = Script("look.txt", kLook);
  std::remove(((std::string(KES_BINARY_DIR) + "/playthrough-out") + "/messages.log").c_str());
  const TRunnerRun run = RunRunner(start, {"--game", folder + "/beach.kes", "--script", script});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Only the files RunRunner catches the runner's output in are there.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(start)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") written.push_back(name);
  }
  EXPECT_EQ(written, std::vector<std::string>{});
  EXPECT_NE(ReadWholeFile((std::string(KES_BINARY_DIR) + "/playthrough-out") + "/messages.log"), "");
}

TEST_F(TinyGame, GameAndScriptFromTheEnvironmentAndTheSoundAsAWaveFile) {
  // The command line has only the output folder; the rest comes from the
  // environment, the sound output from OpenAL's wave writer.
  const TRunnerRun run = RunRunner(folder, {"--out", folder + "/out"},
                                   {"KES_PLAYTHROUGH_GAME=" + folder + "/beach.kes",
                                    "KES_PLAYTHROUGH_SCRIPT=" + Script("look.txt", kLook), "KES_PLAYTHROUGH_WAVE=1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "3 steps, 0 failed")) << run.out;
  EXPECT_EQ(ReadWholeFile(folder + "/out/sound.wav").substr(0, 4), "RIFF");
}

TEST_F(TinyGame, FailingConditionNamesItsLineAndSkipsTheRest) {
  const TRunnerRun run = Run(Script("miss.txt",
                                    "wait-until scene Beach within 50\n"
                                    "click 20 20\n"
                                    "wait-until text within 30\n"
                                    "save-screenshot never\n"));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out,
                  "miss.txt:3: failed: wait-until text within 30: not met within 30 frames; no text is "
                  "shown (the last input was line 2)"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "miss.txt:4: skipped: save-screenshot never")) << run.out;
}

TEST_F(TinyGame, FieldConditionsReadTheDatabase) {
  const TRunnerRun run = Run(Script("fields.txt",
                                    "wait-until field Game - GameCurrentScene = Beach within 50\n"
                                    "wait-until field Objects Shell ObjectPolygon has 180,190 within 1\n"
                                    "wait-until not field Scenes Beach SceneObjects lacks Shell within 1\n"
                                    "wait-until field Game - GameWindowResolution = 320,240 within 1\n"
                                    "wait-until field Game - GameWindowResolution < 3 within 1\n"));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "fields.txt:4: passed")) << run.out;
  EXPECT_TRUE(Has(run.out,
                  "fields.txt:5: failed: wait-until field Game - GameWindowResolution < 3 within 1: '<' "
                  "compares numbers"))
      << run.out;
}

TEST_F(TinyGame, UnusableScriptsAndGamesGiveClearErrors) {
  struct Row {
    std::string script;
    std::string game;  // empty: the tiny game
    int status;
    std::string says;
  } const rows[] = {
      {"wait 1\nclick 10\n", "", 2, "bad.txt:2: 'click' takes two pixel coordinates X Y: click 10"},
      {"wait 1\n\nfly 3 4\n", "", 2, "bad.txt:3: unknown step 'fly'"},
      {"wait-until field Boats Dinghy BoatSail = 1\n", "", 1,
       "bad.txt:1: failed: wait-until field Boats Dinghy BoatSail = 1: the game has no table 'Boats'"},
      {"wait 2\nwait-until field Objects Crab ObjectPosition = 0,0\n", "", 1,
       "bad.txt:2: failed: wait-until field Objects Crab ObjectPosition = 0,0: the table 'Objects' has no object "
       "'Crab'"},
      {"wait-until field Objects Shell ObjectWings = 2\n", "", 1,
       "bad.txt:1: failed: wait-until field Objects Shell ObjectWings = 2: the table 'Objects' has no field "
       "'ObjectWings'"},
      {"wait 1\n", "nowhere.kes", 2, "the game file '"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    const std::string script = Script("bad.txt", r.script);
    std::vector<std::string> args = {"--script", script, "--out", folder + "/out"};
    args.push_back("--game");
    args.push_back(r.game.empty() ? folder + "/beach.kes" : folder + "/" + r.game);
    const TRunnerRun run = RunRunner(folder, args);
    EXPECT_EQ(run.status, r.status) << run.out << run.err;
    EXPECT_TRUE(Has(run.out + run.err, r.says)) << run.out << run.err;
  }
  // A file that is there but is no game.
  std::ofstream(folder + "/junk.kes") << "not a container";
  const TRunnerRun junk = RunRunner(
      folder, {"--game", folder + "/junk.kes", "--script", Script("one.txt", "wait 1\n"), "--out", folder + "/out"});
  EXPECT_EQ(junk.status, 2) << junk.out << junk.err;
  EXPECT_TRUE(Has(junk.err, "junk.kes' could not be started")) << junk.err;
}

std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

TEST_F(TinyGame, SavegamesAndSettingsOfAnEarlierRunAreGone) {
  // A savegame left in the output folder would fill a menu's slot and
  // could be loaded; the shader cache may stay.
  const std::string home = folder + "/out/home";
  ASSERT_EQ(std::system(("mkdir -p '" + home + "/data/Studio/Game/Savegames' '" + home + "/config/Studio' '" + home +
                         "/cache'")
                            .c_str()),
            0);
  std::ofstream(home + "/data/Studio/Game/Savegames/savegame00.dat") << "old";
  std::ofstream(home + "/config/Studio/settings.ini") << "old";
  std::ofstream(home + "/cache/kept") << "kept";
  const TRunnerRun run = Run(Script("look.txt", kLook));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadAll(home + "/data/Studio/Game/Savegames/savegame00.dat").empty());
  EXPECT_TRUE(ReadAll(home + "/config/Studio/settings.ini").empty());
  EXPECT_EQ(ReadAll(home + "/cache/kept"), "kept");
}

TEST_F(TinyGame, ScreenshotsAreWrittenComparedAndTheSameInTwoRuns) {
  const std::string script = Script("shots.txt", std::string(kLook) + "wait 10\nscreenshot look\n");
  // Without a reference the step fails, unless references are to be written.
  TRunnerRun first = Run(script);
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_TRUE(Has(first.out, "shots.txt:6: failed: screenshot look: no reference picture")) << first.out;
  first = Run(script, {"--write-references"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(Has(first.out, "reference written")) << first.out;
  const std::string reference = ReadAll(folder + "/references/look.png");
  ASSERT_FALSE(reference.empty());
  {
    // The frame shows the scene: sky above, sand below, and white letters
    // of the text in the band where it is placed.
    png_image shot;
    std::memset(&shot, 0, sizeof shot);
    shot.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&shot, (folder + "/references/look.png").c_str()));
    shot.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(shot));
    ASSERT_TRUE(png_image_finish_read(&shot, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(shot.width, png_uint_32(kWidth));
    auto at = [&](int x, int y) {
      const uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(300, 10), (std::vector<int>{90, 160, 230}));
    EXPECT_EQ(at(300, 230), (std::vector<int>{220, 200, 140}));
    int white = 0;
    for (int y = 30; y < 70; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::vector<int> p = at(x, y);
        white += p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
      }
    }
    EXPECT_GT(white, 40) << "no text in the frame";
  }

  // The second run matches the first exactly: the clock is the stepped one.
  const TRunnerRun second = Run(script);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(ReadAll(folder + "/out/look.png"), reference) << "two runs gave different frames";

  // A reference that differs in a block of pixels fails with a difference picture.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, (folder + "/references/look.png").c_str()));
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(png.width, png_uint_32(kWidth));
  // 20 x 20 pixels are 0.52 % of the frame, just over what may differ.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) pixels[(size_t(y) * kWidth + x) * 4] ^= 0x80;
  ASSERT_TRUE(png_image_write_to_file(&png, (folder + "/references/look.png").c_str(), 0, pixels.data(), 0, nullptr));
  TRunnerRun third = Run(script);
  EXPECT_EQ(third.status, 1) << third.out;
  EXPECT_TRUE(Has(third.out, "shots.txt:6: failed: screenshot look: 400 pixels differ")) << third.out;
  EXPECT_FALSE(ReadAll(folder + "/out/look-diff.png").empty());
  // 19 x 20 are within the tolerance.
  for (int x = 0; x < 20; ++x) pixels[(size_t(19) * kWidth + x) * 4] ^= 0x80;
  ASSERT_TRUE(png_image_write_to_file(&png, (folder + "/references/look.png").c_str(), 0, pixels.data(), 0, nullptr));
  third = Run(script);
  EXPECT_EQ(third.status, 0) << third.out;
}

// Region checks on this run's screenshots: the sky's colour in its band, the
// text's white letters, the letters gone once the text ends; a rectangle
// reaching past the edge counts only the pixels inside.
// The Home key switches the performance overlay and Tab the tool window only
// on a game that is not a composed container: the bare project, not the
// packed one. The remote console needs the editor link, which a run has only
// with --editor.
TEST_F(TinyGame, ToolKeysOpenTheToolsOnTheBareProject) {
  const TRunnerRun run = RunRunner(
      folder, {"--game", folder + "/game.xml", "--out", folder + "/out", "--script",
               Script("tools.txt",
                      "wait-until scene Beach within 50\nkey home\nwait-until overlay within 3\nkey tab\n"
                      "wait-until tools-page Overview within 3\nwait-until not console within 1\nkey tab\n"
                      "wait-until not tools within 3\nkey home\nwait-until not overlay within 3\n"
                      "remote-console Console 1\n")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "11 steps, 1 failed")) << run.out;
  EXPECT_TRUE(Has(run.out, "tools.txt:11: failed: remote-console Console 1: the player has no editor link (run with "
                           "--editor)"))
      << run.out;
}

TEST_F(TinyGame, ToolKeysDoNothingOnThePackedGame) {
  const TRunnerRun run = RunRunner(
      folder, {"--game", folder + "/beach.kes", "--out", folder + "/out", "--script",
               Script("tools.txt",
                      "wait-until scene Beach within 50\nkey home\nkey tab\nwait 3\n"
                      "wait-until not overlay within 1\nwait-until not tools within 1\nwait-until tools within 2\n")});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "7 steps, 1 failed")) << run.out;
  EXPECT_TRUE(Has(run.out,
                  "tools.txt:7: failed: wait-until tools within 2: not met within 2 frames; the tool window is hidden"))
      << run.out;
}

TEST_F(TinyGame, RegionChecksCountColoursAndChangesOfThisRunsScreenshots) {
  const std::string checks = std::string(kLook) +
                             "save-screenshot said\n"
                             "wait-until not text within 400\n"
                             "save-screenshot quiet\n"
                             "expect-colour said 0 0 320 20 90 160 230 4 6400\n"
                             "expect-colour said 0 30 320 40 255 255 255 60 40\n"
                             "expect-change said quiet 0 30 320 40 40\n"
                             "expect-colour said 300 0 100 20 90 160 230 4 400\n";
  TRunnerRun run = Run(Script("regions.txt", checks));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "regions.txt:8: passed: expect-colour said 0 0 320 20 90 160 230 4 6400: 6400 pixels"))
      << run.out;
  run = Run(Script("regions.txt", checks + "expect-colour said 300 0 100 20 90 160 230 4 401\n" +
                                      "expect-change said said 0 0 320 240 0\n"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run.out, "regions.txt:12: failed: expect-colour said 300 0 100 20 90 160 230 4 401: 400 pixels of "
                           "the region match, at least 401 wanted"))
      << run.out;
  // The pictures of the earlier runs are still in the output folder: they
  // do not count.
  run = Run(Script("regions.txt", std::string(kLook) + "save-screenshot said\nexpect-change said quiet 0 0 1 1 0\n"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run.out, "regions.txt:6: failed: expect-change said quiet 0 0 1 1 0: no screenshot quiet taken "
                           "earlier in this run"))
      << run.out;
}

// A stand-in's line in the log fails a run whose steps all passed; the
// game's script prints such lines (print logs at info level), and a Lua
// error in it is logged with its traceback while the game goes on.
TEST(TinyGameWithScript, StandInLinesInTheLogFailTheRun) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder,
            u"print('Game control: savegames is not available yet')\n"
            u"print('Scenes: no movie player installed')\n"
            u"print('Store: achievements are not available')\n"
            u"local function broken() error('start-up script broke') end\n"
            u"broken()");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const std::string script = folder + "/look.txt";
  std::ofstream(script) << kLook;
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/beach.kes", "--script", script, "--out", folder + "/out"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "3 steps, 0 failed")) << run.out;
  EXPECT_TRUE(Has(run.out, "playthrough: stand-in in messages.log: ")) << run.out;
  EXPECT_TRUE(Has(run.out, "Game control: savegames is not available yet")) << run.out;
  EXPECT_TRUE(Has(run.out, "Scenes: no movie player installed")) << run.out;
  EXPECT_TRUE(Has(run.out, "Store: achievements are not available")) << run.out;
  const std::string log = ReadWholeFile(folder + "/out/messages.log");
  EXPECT_TRUE(Has(log, "start-up script broke")) << log;
  EXPECT_TRUE(Has(log, "stack traceback:")) << log;
  EXPECT_TRUE(Has(log, "'broken'")) << log;  // the traceback names the failing function
}

// A script error alone fails a run whose steps all passed, whether the game's
// start-up script or a handler it installed raised; a clean script does not.
TEST(TinyGameWithScript, ScriptErrorsInTheLogFailTheRun) {
  struct TCase {
    const char* name;
    const char16_t* lua;
    int status;
    const char* named;  // a text of the line the runner names, or null
  };
  const TCase cases[] = {
      {"start-up", u"local function broken() error('the start broke') end\nbroken()", 1, "the start broke"},
      {"handler",
       u"function onKey() local t = nil; return t.field end\nregisterEventHandler('keyEvent', 'onKey')", 1,
       "attempt to index"},
      {"clean", u"local quiet = 1 + 1", 0, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteGame(folder, c.lua);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
    const std::string script = folder + "/key.txt";
    std::ofstream(script) << "wait-until scene Beach within 50\nkey h\nwait 2\n";
    const TRunnerRun run =
        RunRunner(folder, {"--game", folder + "/beach.kes", "--script", script, "--out", folder + "/out"});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "3 steps, 0 failed")) << run.out;
    EXPECT_FALSE(Has(run.out, "stand-in")) << run.out;
    if (c.named != nullptr) {
      EXPECT_TRUE(Has(run.out, "playthrough: script error in messages.log: ")) << run.out;
      EXPECT_TRUE(Has(run.out, c.named)) << run.out;
    } else {
      EXPECT_FALSE(Has(run.out, "script error")) << run.out;
    }
  }
}

TEST(PlaythroughScript, SleepTakesMilliseconds) {
  std::vector<TStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("sleep 250\nsleep 0\n", steps, error)) << error;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, TStepKind::kSleep);
  EXPECT_EQ(steps[0].frames, 250);
  for (const char* bad : {"sleep", "sleep -3", "sleep soon", "sleep 60001", "sleep 1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseScript(bad, steps, error));
    EXPECT_NE(error.find("'sleep' takes milliseconds"), std::string::npos) << error;
  }
}

// ---- a game that runs what the player has -----------------------------------------------------
// A Lua game script and Lua action parts, scene music and a looping sound,
// a music-volume part, a movie component, a moving object and a selected
// interface button, each checked through the database, the wave output or
// the frame.

constexpr double kMusicHz = 500, kSoundHz = 1500;
constexpr int32_t kRate = 44100;

// A mono 16-bit tone of whole periods, so that it loops without a click.
void WriteToneWave(const std::string& path, double hz, int32_t periods) {
  const int32_t frames = static_cast<int32_t>(std::lround(periods * kRate / hz));
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i)
    samples[size_t(i)] = int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * i / kRate)));
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

// The wave writer's left channel (the runner asks for stereo 32-bit floats
// at 44100 Hz).
std::vector<float> ReadWaveLeft(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  std::vector<float> left;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return left;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t available = std::min<size_t>(size == 0 ? bytes.size() : size, bytes.size() - at - 8);
      for (size_t i = 0; i + 8 <= available; i += 8) {
        float v = 0;
        std::memcpy(&v, &bytes[at + 8 + i], 4);
        left.push_back(v);
      }
      return left;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

// The amplitude of one frequency in a window (Goertzel).
double ToneLevel(const float* samples, size_t count, double hz) {
  const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double s0 = samples[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(count);
}

TKesObjRef Part(TKestraluneGame& db, const TKesObjRef& action, const char16_t* name, int32_t command) {
  TKesObjRef part = Make(db, tb::ActionParts, name, action, ActionActionParts);
  part.SetInt(ActionPartCommand, command, kSetSilent);
  return part;
}

TKesObjRef Value(TKestraluneGame& db, const char16_t* name) {
  TKesObjRef value = db.CreateObject(tb::Values, db.GetGameObject(), -1, false);
  value.SetName(TString(name));
  value.SetInt(ValueInt, 0, kSetSilent);
  return value;
}

// A Sprites object owned through the owner's link field.
TKesObjRef SpriteObject(TKestraluneGame& db, const TKesObjRef& owner, int32_t field, const char16_t* name,
                        const char16_t* path, const TPoint& at) {
  TKesObjRef sprite = db.CreateObject(tb::Sprites, owner, field, false);
  sprite.SetName(TString(name));
  TSprite value;
  value.SetPath(TCompactString(path));
  value.SetPosition(at);
  sprite.SetSprite(SpriteSprite, value, kSetSilent);
  return sprite;
}

void WriteMediaGame(const std::string& folder) {
  WritePng(folder + "/beach.png", kWidth, kHeight);
  WriteSolidPng(folder + "/crab.png", 20, 20, 20, 200, 40);
  WriteSolidPng(folder + "/star_off.png", 20, 20, 30, 30, 200);
  WriteSolidPng(folder + "/star_on.png", 20, 20, 250, 230, 20);
  WriteToneWave(folder + "/music.wav", kMusicHz, 500);
  WriteToneWave(folder + "/sound.wav", kSoundHz, 1500);
  // A red clip of two seconds.
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48:r=25:d=2 -c:v mpeg4 -q:v 2 "
                         "-pix_fmt yuv420p '" +
                         folder + "/clip.mp4'")
                            .c_str()),
            0);

  TKestraluneGame db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef font = StartGame(db, u"Media");
  game.SetLink(GameObjectFont, font, false);
  game.SetLink(GameActionTextFont, font, false);

  TKesObjRef started = Value(db, u"Started");
  TKesObjRef partRan = Value(db, u"PartRan");
  TKesObjRef never = Value(db, u"Never");
  TKesObjRef after = Value(db, u"After");

  // The game's Lua script runs once the game data has loaded.
  TKesObjRef script = Make(db, tb::Scripts, u"Start", game, GameScriptLinks);
  script.SetInt(ScriptType, 1, kSetSilent);
  script.SetStr(ScriptScript, u"Values.Started.ValueInt = 7", kSetSilent);

  TKesObjRef scene = Make(db, tb::Scenes, u"Beach", game, GameSceneLinks);
  game.SetLink(GameFirstScene, scene, false);
  TSprite background;
  background.SetPath(TCompactString(u"beach.png"));
  scene.SetSprite(SceneSprite, background, kSetSilent);
  scene.SetPath(SceneBackgroundMusic, u"music.wav", kSetSilent);
  scene.SetInt(SceneMusicVolume, 100, kSetSilent);

  TKesObjRef bar = Make(db, tb::Interfaces, u"Bar", game, GameInterfaces);
  bar.SetInt(InterfaceDisplacement, 4, kSetSilent);
  bar.SetBool(InterfaceShowAlways, true, kSetSilent);
  bar.SetBool(InterfaceVisible, true, kSetSilent);
  TPointList border;
  for (TPoint p : {TPoint(260, 0), TPoint(320, 0), TPoint(320, 40), TPoint(260, 40)}) border.push_back(p);
  bar.SetPoints(InterfaceBorder, border, kSetSilent);
  TKesObjRef star = Make(db, tb::Buttons, u"Star", bar, InterfaceButtons);
  TPointList starArea;
  for (TPoint p : {TPoint(280, 10), TPoint(300, 10), TPoint(300, 30), TPoint(280, 30)}) starArea.push_back(p);
  star.SetPoints(ButtonPolygon, starArea, kSetSilent);
  star.SetInt(ButtonType, 0, kSetSilent);
  // A new button comes with its two Sprites objects.
  for (const auto& [field, path] :
       {std::pair{ButtonInactiveSprite, u"star_off.png"}, std::pair{ButtonActiveSprite, u"star_on.png"}}) {
    TSprite value;
    value.SetPath(TCompactString(path));
    value.SetPosition(TPoint(280, 10));
    star.GetLink(field).SetSprite(SpriteSprite, value, kSetSilent);
  }

  TKesObjRef hero = Make(db, tb::Characters, u"Hero", game, GameCharacterLinks);
  game.SetLink(GameFirstCharacter, hero, false);
  hero.SetLink(CharacterScene, scene, false);
  TKesObjRef spot = Make(db, tb::Objects, u"Hero's start", scene, SceneObjects);
  spot.SetPoint(ObjectPosition, TPoint(20, 230), kSetSilent);
  hero.SetLink(CharacterStartObject, spot, false);
  hero.SetLink(CharacterFont, font, false);
  TKesObjRefList interfaces;
  interfaces.PushBack(bar, false);
  hero.SetLinks(CharacterInterfaces, interfaces, false);

  // The movie plays on a screen object.
  TKesObjRef screen = Make(db, tb::Objects, u"Screen", scene, SceneObjects);
  TKesObjRef movie = Make(db, tb::Components, u"Movie", screen, ObjectComponents);
  movie.SetInt(ComponentType, 9, kSetSilent);
  movie.SetStr(ComponentData, u"{\"m\":\"clip.mp4\",\"o\":{\"x\":200,\"y\":60},\"s\":1,\"a\":false}", kSetSilent);

  // A crab that the start action moves by (100, 0) over a second.
  TKesObjRef crab = Make(db, tb::Objects, u"Crab", scene, SceneObjects);
  crab.SetLink(ObjectSprite, SpriteObject(db, crab, ObjectSprite, u"Crab", u"crab.png", TPoint(40, 150)), false);

  // A radio: a click turns the music down to 0.
  TKesObjRef radio = Make(db, tb::Objects, u"Radio", scene, SceneObjects);
  TPointList radioArea;
  for (TPoint p : {TPoint(10, 10), TPoint(60, 10), TPoint(60, 60), TPoint(10, 60)}) radioArea.push_back(p);
  radio.SetPoints(ObjectPolygon, radioArea, kSetSilent);
  TKesObjRef turnDown = Make(db, tb::Actions, u"Turn down", radio, ObjectActions);
  turnDown.SetInt(ActionExecutionType, 7, kSetSilent);
  TKesObjRef volume = Part(db, turnDown, u"Music to 0", 147);
  volume.SetInt(ActionPartInt, 1, kSetSilent);     // the music volume
  volume.SetInt(ActionPartAltInt, 0, kSetSilent);  // set to
  volume.SetInt(ActionPartAltInt2, 0, kSetSilent);
  TKesObjRef mark = Part(db, turnDown, u"Mark", 70);
  mark.SetLink(ActionPartLink, after, false);
  mark.SetInt(ActionPartAltInt, 1, kSetSilent);

  TKesObjRef start = db.CreateObject(tb::Actions, game, -1, false);
  start.SetName(TString(u"Start"));
  game.SetLink(GameStartAction, start, false);
  Part(db, start, u"Lua part", 138).SetStr(ActionPartString, u"Values.PartRan.ValueInt = 5", kSetSilent);
  Part(db, start, u"Lua condition", 163).SetStr(ActionPartString, u"return false", kSetSilent);
  TKesObjRef skipped = Part(db, start, u"Never set", 70);
  skipped.SetLink(ActionPartLink, never, false);
  skipped.SetInt(ActionPartAltInt, 1, kSetSilent);
  Part(db, start, u"End if", 6);
  TKesObjRef loop = Part(db, start, u"Sound", 72);
  loop.SetPath(ActionPartPath, u"sound.wav", kSetSilent);
  loop.SetInt(ActionPartInt, 100, kSetSilent);
  TKesObjRef select = Part(db, start, u"Select the star", 105);
  select.SetLink(ActionPartLink, star, false);
  select.SetInt(ActionPartInt, 1, kSetSilent);
  TKesObjRef move = Part(db, start, u"Move the crab", 158);
  move.SetLink(ActionPartLink, crab, false);
  move.SetInt(ActionPartInt, 100, kSetSilent);
  move.SetInt(ActionPartAltInt, 0, kSetSilent);
  move.SetInt(ActionPartAltInt2, 1000, kSetSilent);

  std::string error;
  ASSERT_TRUE(WriteProjectFile(db, TString::ConstructFromUtf8(folder + "/game.xml"), false, TProjectForm::Xml, &error))
      << error;
}

// An RGB pixel of a PNG the runner saved.
struct TShot {
  bool Read(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    width = int32_t(png.width);
    rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) != 0;
  }
  std::vector<int> At(int32_t x, int32_t y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
  int32_t width = 0;
  std::vector<uint8_t> rgb;
};

bool Near(const std::vector<int>& pixel, const std::vector<int>& want, int tolerance) {
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(pixel[i] - want[i]) > tolerance) return false;
  return true;
}

TEST(MediaGame, ScriptsSoundMovieTweenAndButtonRunInThePlayer) {
  TempTree tree;
  const std::string folder = tree.At("media");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteMediaGame(folder);
  if (HasFatalFailure()) return;
  ToolRun pack = RunKestool(folder, {"pack", "media.kes", "beach.png", "crab.png", "star_off.png", "star_on.png",
                                     "music.wav", "sound.wav", "clip.mp4", "game.xml"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  const std::string script = folder + "/media.txt";
  std::ofstream(script) << "wait-until scene Beach within 50\n"
                           "wait-until field Values Started ValueInt = 7 within 1\n"
                           "wait-until field Values PartRan ValueInt = 5 within 1\n"
                           "wait-until field Values Never ValueInt = 0 within 1\n"
                           // The crab on its way, then there.
                           "wait-until field Objects Crab ObjectOffset != 0,0 within 20\n"
                           "wait-until field Objects Crab ObjectOffset != 100,0 within 1\n"
                           "wait-until field Objects Crab ObjectOffset = 100,0 within 100\n"
                           "wait 10\n"
                           "save-screenshot frame\n"
                           // Music and sound, then the sound alone.
                           "sleep 1500\n"
                           "click 30 30\n"
                           "wait-until field Values After ValueInt = 1 within 20\n"
                           "wait 5\n"
                           "sleep 1500\n";
  const std::string out = folder + "/out";
  const TRunnerRun run = RunRunner(folder, {"--game", folder + "/media.kes", "--script", script, "--out", out},
                                   {"KES_PLAYTHROUGH_WAVE=1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err << ReadWholeFile(out + "/messages.log");
  EXPECT_TRUE(Has(run.out, "14 steps, 0 failed")) << run.out;
  EXPECT_FALSE(Has(run.out, "stand-in")) << run.out;

  TShot shot;
  ASSERT_TRUE(shot.Read(out + "/frame.png"));
  // The movie's red frame at its offset, the crab moved by (100, 0), the
  // star button selected.
  EXPECT_TRUE(Near(shot.At(232, 84), {255, 0, 0}, 40)) << shot.At(232, 84)[0] << "," << shot.At(232, 84)[1];
  EXPECT_TRUE(Near(shot.At(150, 160), {20, 200, 40}, 8));
  EXPECT_FALSE(Near(shot.At(50, 160), {20, 200, 40}, 8));
  EXPECT_TRUE(Near(shot.At(290, 20), {250, 230, 20}, 8));

  // In 100 ms windows: the music tone sounds before the click and never
  // after the last window that has it, while the sound goes on to the end.
  const std::vector<float> left = ReadWaveLeft(out + "/sound.wav");
  const size_t window = kRate / 10;
  ASSERT_GT(left.size(), 20 * window) << "the wave output is too short";
  std::vector<bool> music, sound;
  for (size_t at = 0; at + window <= left.size(); at += window) {
    music.push_back(ToneLevel(&left[at], window, kMusicHz) > 0.02);
    sound.push_back(ToneLevel(&left[at], window, kSoundHz) > 0.02);
  }
  size_t firstBoth = music.size(), lastMusic = 0, lastSound = 0;
  for (size_t i = 0; i < music.size(); ++i) {
    if (music[i] && sound[i] && firstBoth == music.size()) firstBoth = i;
    if (music[i]) lastMusic = i;
    if (sound[i]) lastSound = i;
  }
  ASSERT_LT(firstBoth, music.size()) << "the music and the sound never sounded together";
  // At least half a second of the sound alone after the music stopped.
  EXPECT_GE(lastSound, lastMusic + 5) << "music until window " << lastMusic << ", sound until " << lastSound;
}

// A click on the beach's far side, where its way system has a border of
// more than a thousand corners (a saw-toothed outline) and a rock in the
// middle: the walk is planned round the rock at once and the hero arrives
// where the click was, as the player starts the game and runs its frames
// (the corner walks tested on the filler's threads meanwhile).
TEST(TinyGameWithWays, TheHeroWalksRoundARockOnABorderOfOverAThousandCorners) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder, nullptr, [](TKestraluneGame& db) {
    TKesObjRefList scenes;
    db.GetTableObjects(tb::Scenes, scenes, true);
    ASSERT_EQ(scenes.size(), 1u);
    TKesObjRef scene = scenes[0];
    TKesObjRef way = Make(db, tb::WaySystems, u"Sand", scene, SceneWaySystems);
    // The outline one pixel a corner round the picture, every other corner
    // a pixel further in; then the rock, its own polygon.
    TPointList border;
    auto side = [&border](TPoint from, TPoint step, TPoint in, int32_t count) {
      for (int32_t k = 0; k < count; ++k)
        border.push_back(TPoint(from.x + step.x * k + (k % 2) * in.x, from.y + step.y * k + (k % 2) * in.y));
    };
    side({4, 4}, {1, 0}, {0, 1}, 312);
    side({316, 4}, {0, 1}, {-1, 0}, 232);
    side({316, 236}, {-1, 0}, {0, -1}, 312);
    side({4, 236}, {0, -1}, {1, 0}, 232);
    border.push_back(TPoint(kPolygonSeparator, kPolygonSeparator));
    for (TPoint p : {TPoint(110, 90), TPoint(210, 90), TPoint(210, 226), TPoint(110, 226)}) border.push_back(p);
    way.SetPoints(WaySystemBorder, border, kSetSilent);
    scene.SetLink(SceneCurrentWaySystem, way, false);
    // A left click walks; the hero starts left of the rock.
    TKesObjRef game = db.GetGameObject();
    game.SetInt(GameLeftClickBehaviour, 1, kSetSilent);
    TKesObjRef start = Make(db, tb::Objects, u"Start", scene, SceneObjects);
    start.SetPoint(ObjectPosition, TPoint(60, 200), kSetSilent);
    TKesObjRefList heroes;
    db.GetTableObjects(tb::Characters, heroes, true);
    ASSERT_EQ(heroes.size(), 1u);
    TKesObjRef hero = heroes[0];
    hero.SetLink(CharacterStartObject, start, false);
    TKesObjRef outfit = Make(db, tb::Outfits, u"Plain", hero, CharacterOutfits);
    outfit.SetInt(OutfitCharacterSpeed, 200, kSetSilent);
    hero.SetLink(CharacterCurrentOutfit, outfit, false);
    // A walk round an obstacle takes a way point; the hero sees none from
    // where he starts, so the walk goes round the border's corners.
    TKesObjRef point = Make(db, tb::Points, u"Corner", way, WaySystemPoints);
    point.SetPoint(PointPosition, TPoint(300, 20), kSetSilent);
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const std::string script = folder + "/walk.txt";
  std::ofstream(script) << "wait-until scene Beach within 50\n"
                           "wait 5\n"
                           "click 280 200\n"
                           "wait-until field Characters Hero CharacterDestination = 280,200 within 1\n"
                           "wait-until field Characters Hero CharacterPosition = 280,200 within 2000\n";
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/beach.kes", "--script", script, "--out", folder + "/out"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "5 steps, 0 failed")) << run.out;
}

}  // namespace
