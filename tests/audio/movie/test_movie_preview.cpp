// The stand-alone preview window: made once, refused a second time, and a
// movie plays in it.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace movietest;

TEST(MoviePreview, OpensOnceRefusesASecondTimeAndPlays) {
  // The video subsystem stays up after the window closes, so the GL driver
  // stays loaded and its lasting allocations keep their names for the leak
  // checker's suppressions.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  setenv("LP_NUM_THREADS", "0", 0);
  TempTree tree;
  ASSERT_TRUE(MakeMovie(tree.At("clip.webm"), "-c:v libvpx", "", "", 1.0, "160x120"));
  ChooseOpenALDriver(tree.Root());

  {
    TLogCapture log(kLogError);
    ASSERT_TRUE(TMovie::OpenPreviewWindow()) << log.Joined();
  }
  ASSERT_NE(MainWindow, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow), "kesplayer - simple preview player");
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 854);
  EXPECT_EQ(h, 510);
  ASSERT_NE(GraphicsManager, nullptr);
  EXPECT_EQ(GraphicsManager->GetRenderWidth(), 854);
  EXPECT_EQ(GraphicsManager->GetRenderHeight(), 510);
  SDL_Window* window = MainWindow;
  {
    TLogCapture log(kLogError);
    EXPECT_FALSE(TMovie::OpenPreviewWindow());
    EXPECT_EQ(log.Count("problem to create SDL window - already exists"), 1) << log.Joined();
  }
  EXPECT_EQ(MainWindow, window);

  SetMovieOutput(nullptr);
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  TMovieOptions o;
  o.fileName = W(tree.At("clip.webm"));
  ASSERT_TRUE(movie.Open(o));
  int pictures = 0;
  TPixelRgba centre{};
  movie.OnFrameDrawn = [&] {
    ++pictures;
    uint8_t p[4] = {};
    glReadPixels(427, 255, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    centre = {p[0], p[1], p[2], p[3]};
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(int(10 * kDeadlineScale));
  while (movie.Refresh() && std::chrono::steady_clock::now() < until) {
  }
  EXPECT_EQ(movie.State, nullptr) << "the movie played to its end";
  // Pictures that are late when the machine is busy are dropped.
  EXPECT_GE(pictures, 2);
  // The last quarter of the fixture is white.
  EXPECT_GT(centre[0], 220);
  EXPECT_GT(centre[1], 220);
  EXPECT_GT(centre[2], 220);

  TMovie::ClosePreviewWindow();
  EXPECT_EQ(MainWindow, nullptr);
  EXPECT_EQ(GraphicsManager, nullptr);
  // Closed, it can be made again.
  ASSERT_TRUE(TMovie::OpenPreviewWindow());
  TMovie::ClosePreviewWindow();
}
