// Full-screen videos in the running player: a game with an intro video and a
// video action part, played by the runner (the clip's pictures on screen, the
// game after it by itself, the skip, a missing file), the player process
// ended by a window close during the video or by a script's os.exit, and a
// window close while the tool window has the pointer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "objectmodel/project_tools.h"
#include "playthrough_script.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "player_process.h"

using namespace schema::id;
namespace tb = schema::table;

namespace {

using namespace tiny_game;

// A Theora clip of one colour, made at test time.
void WriteClip(const std::string& path, const char* colour, int32_t seconds) {
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=" + std::string(colour) +
                              ":s=320x240:r=25:d=" + std::to_string(seconds) +
                              " -c:v libtheora -q:v 8 -pix_fmt yuv420p '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The cinema: the beach scene of the tiny games, the intro `intro` (a red
// clip when it is intro.ogv), and a screen whose click plays clip.ogv (green)
// and then sets the value Watched to 1. With `lua` the game also has that
// Lua game script.
void WriteCinema(const std::string& folder, const char16_t* intro, int32_t introSeconds,
                 const char16_t* lua = nullptr) {
  WritePng(folder + "/beach.png", kWidth, kHeight);
  WriteClip(folder + "/intro.ogv", "red", introSeconds);
  WriteClip(folder + "/clip.ogv", "0x00ff00", 3);
  if (::testing::Test::HasFatalFailure()) return;
  TKestraluneGame db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef font = StartGame(db, u"Cinema");
  game.SetLink(GameObjectFont, font, false);
  game.SetLink(GameActionTextFont, font, false);
  game.SetPath(GameIntro, intro, kSetSilent);
  game.SetBool(GameFullScreenIntro, true, kSetSilent);

  TKesObjRef scene = AddBeachWithHero(db, game, font, TPoint(20, 230));

  TKesObjRef watched = db.CreateObject(tb::Values, game, -1, false);
  watched.SetName(TString(u"Watched"));
  watched.SetInt(ValueInt, 0, kSetSilent);
  TKesObjRef screen = Make(db, tb::Objects, u"Screen", scene, SceneObjects);
  TPointList outline;
  for (TPoint p : {TPoint(120, 80), TPoint(200, 80), TPoint(200, 140), TPoint(120, 140)}) outline.push_back(p);
  screen.SetPoints(ObjectPolygon, outline, kSetSilent);
  TKesObjRef watch = Make(db, tb::Actions, u"Watch", screen, ObjectActions);
  watch.SetInt(ActionExecutionType, 7, kSetSilent);  // a left click, at once
  TKesObjRef play = Make(db, tb::ActionParts, u"Play the clip", watch, ActionActionParts);
  play.SetInt(ActionPartCommand, 66, kSetSilent);
  play.SetPath(ActionPartPath, u"clip.ogv", kSetSilent);
  play.SetInt(ActionPartInt, 1, kSetSilent);  // full screen
  TKesObjRef mark = Make(db, tb::ActionParts, u"Mark", watch, ActionActionParts);
  mark.SetInt(ActionPartCommand, 70, kSetSilent);
  mark.SetLink(ActionPartLink, watched, false);
  mark.SetInt(ActionPartAltInt, 1, kSetSilent);
  if (lua != nullptr) {
    TKesObjRef script = Make(db, tb::Scripts, u"Start", game, GameScriptLinks);
    script.SetInt(ScriptType, 1, kSetSilent);  // Lua
    script.SetStr(ScriptScript, lua, kSetSilent);
  }
  std::string error;
  ASSERT_TRUE(WriteProjectFile(db, TString::ConstructFromUtf8(folder + "/game.xml"), false, TProjectForm::Xml, &error))
      << error;
}

// The route's words for videos and the window: each form it takes, and a
// clear message for what it does not.
TEST(PlaythroughScript, VideoConditionCloseWindowAndPlayerOption) {
  std::vector<TStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("player-option -nv\nwait-until not video within 3\nclose-window\n", steps, error)) << error;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].kind, TStepKind::kPlayerOption);
  EXPECT_EQ(steps[0].name, "-nv");
  EXPECT_EQ(steps[1].kind, TStepKind::kWaitUntil);
  EXPECT_EQ(steps[1].condition.kind, "video");
  EXPECT_TRUE(steps[1].condition.negated);
  EXPECT_EQ(steps[1].frames, 3);
  EXPECT_EQ(steps[2].kind, TStepKind::kCloseWindow);
  const struct {
    const char* line;
    const char* message;
  } bad[] = {{"player-option", "'player-option' takes -nv"},
             {"player-option -w", "'player-option' takes -nv"},
             {"close-window now", "'close-window' takes no words"},
             {"wait-until video intro", "'video' takes no words"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(ParseScript(c.line, steps, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

class Cinema : public ::testing::Test {
 protected:
  // The game packed with both clips; `intro` may name a file that is not there.
  void MakeGame(const char16_t* intro, int32_t introSeconds = 2, const char16_t* lua = nullptr) {
    folder = tree.At("cinema");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteCinema(folder, intro, introSeconds, lua);
    if (HasFatalFailure()) return;
    const ToolRun pack = RunKestool(folder, {"pack", "cinema.kes", "beach.png", "intro.ogv", "clip.ogv", "game.xml"});
    ASSERT_EQ(pack.status, 0) << pack.err;
  }
  TRunnerRun Play(const std::string& name, const std::string& route) {
    const std::string script = folder + "/" + name + ".txt";
    std::ofstream(script) << route;
    out = folder + "/" + name;
    return RunRunner(folder, {"--game", folder + "/cinema.kes", "--script", script, "--out", out});
  }
  std::string Log() const { return ReadWholeFile(out + "/messages.log"); }

  TempTree tree;
  std::string folder, out;
};

// The sky of the beach picture at the top, red and green for the clips.
const char kSceneShown[] =
    "wait-until scene Beach within 5\n"
    "wait 2\n"
    "save-screenshot scene\n"
    "expect-colour scene 0 0 320 100 90 160 230 12 28000\n";

TEST_F(Cinema, TheIntroAndTheVideoPartPlayTheirPicturesAndTheGameFollowsByItself) {
  // The intro's clock runs from its start while start-up goes on (seconds
  // under the sanitizers): a long one still plays in the first frames.
  MakeGame(u"intro.ogv", 12);
  if (HasFatalFailure()) return;
  const TRunnerRun run = Play("watch", std::string("wait-until video within 5\n"
                                                   "save-screenshot intro\n"
                                                   "expect-colour intro 0 0 320 240 254 0 0 40 70000\n"
                                                   // Still playing a while later: nobody ended it.
                                                   "wait 5\n"
                                                   "wait-until video within 1\n"
                                                   "wait-until not video within 1000\n") +
                                           kSceneShown +
                                           "click 160 110\n"
                                           "wait-until video within 5\n"
                                           "save-screenshot clip\n"
                                           "expect-colour clip 0 0 320 240 0 255 0 40 70000\n"
                                           "wait-until field Values Watched ValueInt = 0 within 1\n"
                                           "wait-until not video within 1000\n"
                                           "wait-until field Values Watched ValueInt = 1 within 20\n"
                                           "save-screenshot after\n"
                                           "expect-colour after 0 0 320 100 90 160 230 12 28000\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err << Log();
  EXPECT_TRUE(Has(run.out, "19 steps, 0 failed")) << run.out;
}

TEST_F(Cinema, EscapeSkipsTheIntro) {
  MakeGame(u"intro.ogv", 12);
  if (HasFatalFailure()) return;
  // The clip would last for seconds; the skip ends it within the key's two frames.
  const TRunnerRun run = Play("skip", std::string("wait-until video within 5\n"
                                                  "key escape\n"
                                                  "wait-until not video within 1\n") +
                                          kSceneShown);
  EXPECT_EQ(run.status, 0) << run.out << run.err << Log();
  EXPECT_TRUE(Has(run.out, "7 steps, 0 failed")) << run.out;
}

// The file's opening and the movie's reader each say so once (their lines
// as the file layer and the reader have them), not once a frame.
TEST_F(Cinema, AMissingIntroStartsTheGameAtOnceAndIsLoggedOnce) {
  MakeGame(u"missing.ogv");
  if (HasFatalFailure()) return;
  const TRunnerRun run = Play("missing", std::string("wait-until not video within 1\n") + kSceneShown);
  EXPECT_EQ(run.status, 0) << run.out << run.err << Log();
  EXPECT_TRUE(Has(run.out, "5 steps, 0 failed")) << run.out;
  const std::string log = Log();
  std::vector<std::string> lines;
  for (size_t at = log.find("missing.ogv"); at != std::string::npos; at = log.find("missing.ogv", at + 1)) {
    const size_t start = log.rfind('\n', at) + 1;
    lines.push_back(log.substr(log.find(": ", start) + 2, log.find('\n', at) - log.find(": ", start) - 2));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"missing.ogv could not be opened", "Could not open file missing.ogv"}))
      << log;
}

TEST_F(Cinema, TheRunnerStartsThePlayerWithoutVideosOnlyWhenAsked) {
  MakeGame(u"intro.ogv");
  if (HasFatalFailure()) return;
  const TRunnerRun run = Play("nv", "player-option -nv\nwait-until not video within 1\nwait-until video within 3\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "nv.txt:3: failed: wait-until video within 3: not met within 3 frames; no video plays"))
      << run.out;
}

// ---- the player as a process -----------------------------------------------------------------

using namespace player_process;

// True once the window's middle pixel is mostly red: the intro is on screen.
bool ShowsRed(Display* display, Window window) {
  XImage* image = XGetImage(display, window, kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const unsigned long red = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
  const unsigned long green = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
  XDestroyImage(image);
  return red > 200 && green < 60;
}

// Until the window shows the red intro, at most `seconds`.
bool WaitForTheIntro(TPlayerWindow& window, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (window.Find() && ShowsRed(window.GetDisplay(), window.GetWindow())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(Cinema, AWindowCloseDuringTheIntroEndsThePlayerWithinTwoSeconds) {
  // Long enough that the close surely comes while it plays.
  // A loaded machine can take tens of seconds to show the first frame.
  MakeGame(u"intro.ogv", 60);
  if (HasFatalFailure()) return;
  const TPlayer player = StartPlayer(folder, folder + "/cinema.kes");
  ASSERT_TRUE(WaitForText(player.log, "Time needed for loading game", 120)) << ReadWholeFile(player.log);
  TPlayerWindow window(player.pid);
  ASSERT_TRUE(WaitForTheIntro(window, 50)) << "the player's window never showed the intro";
  window.Close();
  const auto closed = std::chrono::steady_clock::now();
  // The player has shut down when its window is gone; the sanitizers' leak
  // check at the process's exit comes after that and is not the player's.
  while (!window.Gone() && std::chrono::steady_clock::now() - closed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
  const int status = WaitFor(player.pid, std::chrono::seconds(20));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  EXPECT_EQ(status, 0) << log << err;
  EXPECT_LE(took.count(), 2000) << log << err;
  EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

TEST_F(Cinema, AStartUpScriptsOsExitEndsThePlayerWithItsStatus) {
  MakeGame(u"intro.ogv", 2, u"Values.Watched.ValueInt = 5\nos.exit(3)\nValues.Watched.ValueInt = 6");
  if (HasFatalFailure()) return;
  const TPlayer player = StartPlayer(folder, folder + "/cinema.kes");
  const int status = WaitFor(player.pid, std::chrono::seconds(120));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  EXPECT_EQ(status, 3) << log << err;
  EXPECT_TRUE(Has(log, "A script called os.exit(3); the player ends after this frame.")) << log;
  // The script stopped at the call, without an error of its own.
  EXPECT_FALSE(Has(log, "Failed to run")) << log;
  EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

// A machine without sound: OpenAL's ALSA back end fails (a configuration
// that is not there fails on any machine). One line says so, none of the
// libraries' own reach the terminal; with "no sounds" no device is opened,
// so nothing is said about one.
TEST_F(Cinema, WithoutASoundDeviceOneLineSaysSoAndWithNoSoundsNone) {
  MakeGame(u"intro.ogv", 1, u"os.exit(3)");
  if (HasFatalFailure()) return;
  const std::vector<std::string> noCard = {"ALSOFT_DRIVERS=alsa", "ALSA_CONFIG_PATH=" + folder + "/no-asound.conf"};
  for (const bool noSounds : {false, true}) {
    SCOPED_TRACE(noSounds ? "-ns" : "with sounds");
    const std::vector<std::string> options = noSounds ? std::vector<std::string>{"-ns"} : std::vector<std::string>{};
    const TPlayer player = StartPlayer(folder, folder + "/cinema.kes", options, noCard);
    const int status = WaitFor(player.pid, std::chrono::seconds(120));
    const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
    EXPECT_EQ(status, 3) << log << err;
    size_t lines = 0;
    for (size_t at = err.find("Failed to create the audio device"); at != std::string::npos;
         at = err.find("Failed to create the audio device", at + 1))
      ++lines;
    EXPECT_EQ(lines, noSounds ? 0u : 1u) << err;
    EXPECT_EQ(Has(log, "Failed to create the audio device"), !noSounds) << log;
    EXPECT_FALSE(Has(err, "ALSA lib")) << err;
    EXPECT_FALSE(Has(err, "AL lib:")) << err;
  }
}

// The tool window takes the pointer's events over its controls; the quit
// is the player's all the same.
TEST(ToolWindowQuit, AWindowCloseWithThePointerOverTheToolWindowEndsThePlayer) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder);
  if (HasFatalFailure()) return;
  const std::string script = folder + "/close.txt";
  // Without the tool window the click on the shell says its text; with it
  // over the shell the window takes the click.
  std::ofstream(script) << "wait-until scene Beach within 50\n"
                           "key tab\n"
                           "wait-until tools within 3\n"
                           "click 160 170\n"
                           "wait 5\n"
                           "wait-until not text within 1\n"
                           "close-window\n";
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/game.xml", "--script", script, "--out", folder + "/out"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "7 steps, 0 failed")) << run.out;
}

}  // namespace
