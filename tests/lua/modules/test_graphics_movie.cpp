// Script movies through graphics.movieOpen on a clip made with ffmpeg, drawn
// into the recording movie output: size before and after the first
// picture, where it is drawn, colour, blend and loop fields, finish twice,
// the open-movie list and its call stacks, "kespath:" names and a game
// without debug.traceback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "support/temp_tree.h"

namespace {

using namespace movietest;

class GraphicsMovie : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    ChooseOpenALDriver(tree_->Root());
    ASSERT_TRUE(MakeMovie(tree_->At("clip.webm"), "-c:v libvpx", "", "", 1.0));
  }
  static void TearDownTestSuite() { delete tree_; }
  void SetUp() override {
    SetMovieOutput(&out_);
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
    Eval("clip = '" + tree_->At("clip.webm") + "'");
  }
  void TearDown() override {
    session.reset();
    SetMovieOutput(nullptr);
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }
  // Draws `name` from Lua until the output holds `count` pictures.
  bool DrawUntil(const std::string& name, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_.drawn.size() < count && std::chrono::steady_clock::now() < until) {
      if (Eval("return " + name + ":draw(0, 0, 64, 48)") != "true") return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out_.drawn.size() >= count;
  }

  static TempTree* tree_;
  TRecordingMovieOutput out_{320, 240};
  std::unique_ptr<luatest::TLuaSession> session;
};

TempTree* GraphicsMovie::tree_ = nullptr;

TEST_F(GraphicsMovie, OpenDrawAndFields) {
  // Looping, so that a busy machine cannot reach the end before the checks.
  // The width is 0 until the decoder's first picture, which its thread may
  // have made already while this thread waited for a core.
  const std::string opened = Eval("m = graphics.movieOpen('kespath:' .. clip) m.loop = true return m.width");
  EXPECT_TRUE(opened == "0.0" || opened == "64.0") << opened;
  EXPECT_EQ(Eval("return type(m.draw) .. type(m.__gc)"), "functionfunction");
  ASSERT_TRUE(DrawUntil("m", 1));
  // The size comes with the decoded picture, which may trail the first draw
  // on a busy machine.
  for (int i = 0; i < 2000 && Eval("return m.width") == "0.0"; ++i) {
    Eval("m:draw(0, 0, 64, 48)");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Eval("return m.width .. 'x' .. m.height"), "64.0x48.0");
  // Drawn where the script asked.
  const TDrawnPicture& first = out_.drawn.front();
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.w, 64);
  EXPECT_EQ(first.h, 48);
  EXPECT_EQ(Eval("m.color = {255, 0, 0, 128} m.blend = 1.9 m.loop = 1 m.other = 3"
                 " return rawequal(m:pause(), m) and rawequal(m:resume(), m)"),
            "true");
  EXPECT_EQ(Eval("return m:getDuration() > 0.5"), "true");
  // Finished twice: the second does nothing, nor does anything after it.
  EXPECT_EQ(Eval("m:finish() m:finish() return tostring(m:draw()) .. select('#', m:getTime()) .. tostring(m.width)"),
            "false0nil");
  EXPECT_NE(Eval("graphics.movieOpen(clip).draw({})").find("invalid object"), std::string::npos);
}

TEST_F(GraphicsMovie, OpenedVideosListsWhatIsOpenWithItsCallStack) {
  EXPECT_EQ(Eval("return #graphics.openedVideos()"), "0");
  Eval("function opener() return graphics.movieOpen(clip) end a = opener() b = graphics.movieOpen(clip) b:finish()");
  EXPECT_EQ(Eval("return #graphics.openedVideos()"), "1");
  EXPECT_EQ(Eval("local v = graphics.openedVideos()[1] return v.file:find('clip.webm', 1, true) ~= nil"), "true");
  EXPECT_EQ(Eval("local v = graphics.openedVideos()[1] return v.callstack:find('opener') ~= nil"), "true");
  // A game that took the traceback away still opens movies.
  EXPECT_EQ(Eval("debug = nil c = graphics.movieOpen(clip) return graphics.openedVideos()[2].callstack"), "");
  EXPECT_EQ(Eval("a = nil c = nil collectgarbage() collectgarbage() return #graphics.openedVideos()"), "0");
}

}  // namespace
