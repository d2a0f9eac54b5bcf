// The movie object drawing through the graphics manager on a live OpenGL
// device (llvmpipe under Xvfb), read back from the render framebuffer: full
// screen with black bars, embedded with each blend mode and a colour, the
// YUV and the RGB picture path, the pause picture and the black frame after
// closing; a clip of the render size drawn straight into the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <cmath>
#include <memory>
#include <thread>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/movie_state.h"
#include "audio/movie/support/movie_fixtures.h"
#include "pictures/picture_io.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace movietest;

namespace {

// Plays short clips of one flat colour through the movie object and compares single pixels with a
// colour worked out separately from the same clip. The suite makes the clips and their expected
// colours once, and every test then gets its own GL context, device and graphics manager. A test
// opens a movie, refreshes or draws it until the frame callback reports a picture, and reads the
// pixels back. Since the colour is flat, the moment at which a picture is caught does not matter,
// only where it lands and how it is mixed.
constexpr int kWidth = 1280, kHeight = 720;
// The allowed difference per channel in 8-bit steps, so 194 to 206 pass for an expected 200.
constexpr int kTolerance = 6;

using Clock = std::chrono::steady_clock;

struct TPath {
  const char* name;
  const char* codec;
  bool rgb;  // 4:4:4 pictures take the scaler into RGB
};

struct TRgb {
  int r = 0, g = 0, b = 0;
};

// The colour the renderer shows for the clip's first picture: its RGB
// pixels as they are, or its I420 planes through the renderer's conversion.
bool ExpectedColour(const std::string& clip, bool rgb, const std::string& raw, TRgb& out) {
  // Only the first picture is written, as bare pixels without a header, so the offsets below count
  // from the start of the file.
  if (!Ffmpeg("-i \"" + clip + "\" -frames:v 1 -f rawvideo -pix_fmt " + (rgb ? "rgb24" : "yuv420p") + " \"" + raw +
              "\""))
    return false;
  const std::string bytes = TempTree::ReadFile(raw);
  const size_t w = 640, h = 480, centre = (h / 2) * w + w / 2;
  // A short file would be read past its end. RGB needs 921600 bytes, I420 half of that, 460800.
  if (bytes.size() < (rgb ? w * h * 3 : w * h * 3 / 2)) return false;
  auto at = [&](size_t i) { return uint8_t(bytes[i]) / 255.0; };
  if (rgb) {
    out = {int(uint8_t(bytes[centre * 3])), int(uint8_t(bytes[centre * 3 + 1])), int(uint8_t(bytes[centre * 3 + 2]))};
    return true;
  }
  // The chroma planes are 320 x 240, so the centre is at 120 * 320 + 160 = 38560 in each. U begins
  // after the 307200 bytes of Y, and V a quarter of that later, at 384000.
  const size_t chroma = (h / 4) * (w / 2) + w / 4;
  const double Y = at(centre), U = at(w * h + chroma) - 0.5, V = at(w * h * 5 / 4 + chroma) - 0.5;
  // The clamp is needed at the dark end too: a Y byte of 16 with a V byte of 128 gives 0.0627 +
  // 0.0028 - 0.0664 for red, just below zero.
  auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  out = {byte((Y + 1.403 * V - 0.06641) * 1.071134), byte((Y - 0.344 * U - 0.714 * V - 0.05859) * 1.062236),
         byte((Y + 1.770 * U - 0.06641) * 1.071134)};
  return true;
}
// The position in this table is also the index into colours_. The tests that play yuv.webm by name
// use colours_[0], so it has to stay first.
constexpr TPath kPaths[] = {
    {"yuv.webm", "-c:v libvpx -b:v 2M", false},
    {"rgb.mkv", "-c:v libx264 -pix_fmt yuv444p -qp 0", true},
};

// Clips and colours are shared by the whole suite, while the context and the manager are made anew
// for each test. The movie code finds the window, device and manager through globals, which SetUp
// points at this test's objects.
class MovieScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    // The movie opens the sound system's device, once for the process.
    ChooseOpenALDriver(tree_->Root());
    for (size_t i = 0; i < std::size(kPaths); ++i) {
      const TPath& p = kPaths[i];
      const std::string graph = "-f lavfi -i color=c=0xC86432:s=640x480:r=10:d=2 ";
      // The first failure makes ok_ false and skips the remaining work. SetUp then fails every
      // test with one clear message, rather than each failing on a clip that is not there.
      ok_ = ok_ && Ffmpeg(graph + p.codec + " \"" + tree_->At(p.name) + "\"") &&
            ExpectedColour(tree_->At(p.name), p.rgb, tree_->At(std::string(p.name) + ".raw"), colours_[i]);
    }
  }
  static void TearDownTestSuite() { delete tree_; }

  void SetUp() override {
    ASSERT_TRUE(ok_) << "the clips could not be made";
    // The context comes first, because the device and the manager issue GL calls that need a
    // current one.
    ASSERT_TRUE(context_.Open(kWidth, kHeight)) << context_.error;
    MainWindow = context_.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager_ = std::make_unique<TGraphicsManager>(false, false, 16 * 1024, 1, 1024, false, false, false, kWidth,
                                                  kHeight);
    GraphicsManager = manager_.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager_->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    // Output and settings are not part of the fixture, so they are set here to keep a test from
    // depending on the one before it.
    SetMovieOutput(nullptr);
    SetMovieSettings(TMovieSettings{});
  }
  void TearDown() override {
    SetMovieSettings(TMovieSettings{});
    // The manager goes while context_ is still open, since that member lives until the fixture
    // itself is destroyed.
    manager_.reset();
    MainWindow = nullptr;
  }

  // The render framebuffer, rows top-down.
  std::vector<TPixelRgba> Read() {
    // Binds the render framebuffer first, because a finished frame may have left another target
    // bound.
    manager_->GetCurrentFramebuffer()->BindAsTarget();
    return ReadFramebufferTopDown(kWidth, kHeight);
  }
  // Gives a reference into the vector, which must outlive it. Rows are 1280 pixels long, so (640,
  // 360) is entry 461440.
  static const TPixelRgba& At(const std::vector<TPixelRgba>& p, int x, int y) {
    return p[size_t(y) * kWidth + size_t(x)];
  }
  static void ExpectRgb(const TPixelRgba& got, int r, int g, int b, const std::string& what) {
    EXPECT_NEAR(got[0], r, kTolerance) << what << " red";
    EXPECT_NEAR(got[1], g, kTolerance) << what << " green";
    EXPECT_NEAR(got[2], b, kTolerance) << what << " blue";
  }
  static TMovieOptions Options(const char* name) {
    TMovieOptions o;
    o.fileName = W(tree_->At(name));
    return o;
  }
  // Full-screen refreshes until a picture was presented.
  static bool RefreshUntilShown(TMovie& movie, double seconds = 5) {
    // Starts false on every call, so only a picture presented after the call counts. That lets the
    // pause test step from one presented frame to the next.
    bool shown = false;
    movie.OnFrameDrawn = [&] { shown = true; };
    const auto until = Clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
    while (!shown && Clock::now() < until)
      if (!movie.Refresh()) return false;
    // Still false if the deadline passed without a picture.
    return shown;
  }

  static TempTree* tree_;
  static bool ok_;
  static TRgb colours_[std::size(kPaths)];
  // Declared before manager_, so it is destroyed after it.
  TGLTestContext context_;
  std::unique_ptr<TGraphicsManager> manager_;
};

TempTree* MovieScreen::tree_ = nullptr;
// Has to start true, because the suite's set-up only combines further results into it.
bool MovieScreen::ok_ = true;
TRgb MovieScreen::colours_[std::size(kPaths)];

TEST_F(MovieScreen, FullScreenFillsTheFittedAreaAndLeavesBlackBars) {
  for (size_t i = 0; i < std::size(kPaths); ++i) {
    const TPath& path = kPaths[i];
    const TRgb clip = colours_[i];
    SCOPED_TRACE(path.name);
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    ASSERT_TRUE(movie.Open(Options(path.name)));
    ASSERT_TRUE(RefreshUntilShown(movie));
    bool rgb = false;
    {
      // The ring is shared with the movie's other threads, so the entry is read under its mutex.
      // The picture just shown stays at rindex.
      std::lock_guard<std::mutex> hold(movie.State->pictq.mutex);
      rgb = movie.State->pictq.entries[movie.State->pictq.rindex].rgb;
    }
    // Makes sure the clip really took the path it stands for; the colours alone would not tell the
    // two apart.
    EXPECT_EQ(rgb, path.rgb);
    EXPECT_EQ(movie.GetWidth(), 640);
    EXPECT_EQ(movie.GetHeight(), 480);
    const auto p = Read();
    // 640 x 480 fitted into 1280 x 720: 960 x 720 from x 160.
    for (int y : {0, 360, 719}) {
      // The points lie on both sides of each edge. The picture covers 160 to 1119, so 159 and 1120
      // are the nearest black columns.
      ExpectRgb(At(p, 159, y), 0, 0, 0, "left bar at " + std::to_string(y));
      ExpectRgb(At(p, 1120, y), 0, 0, 0, "right bar at " + std::to_string(y));
      for (int x : {160, 640, 1119})
        ExpectRgb(At(p, x, y), clip.r, clip.g, clip.b, std::to_string(x) + ", " + std::to_string(y));
    }
    movie.Close();
  }
}

TEST_F(MovieScreen, EmbeddedDrawsIntoTheRectangleWithBlendAndColour) {
  // Background (0.5, 0.25, 0.75) under a rectangle at (100, 50), 320 x 120.
  constexpr int bgR = 128, bgG = 64, bgB = 191;
  const double R = bgR / 255.0, G = bgG / 255.0, B = bgB / 255.0;
  // Only the upper end needs a limit, as no mix goes below zero. A red of 200 added to the
  // background's 128 makes 328 and shows as 255.
  auto byte = [](double v) { return int(std::lround(std::min(1.0, v) * 255)); };
  // Each channel of the picture drawn (s, after the colour) over the
  // background (d) by the blend mode.
  struct Case {
    const char* what;
    int blend;
    TColor colour;
    // Takes and gives channels from 0 to 1. For the third case a blue of 50 over 191 gives 50 + 50
    // * 191 / 255, about 87.
    double (*mix)(double s, double d);
  } cases[] = {
      {"opaque", 0, TColor(255, 255, 255, 255), [](double s, double) { return s; }},
      {"additive", 1, TColor(255, 255, 255, 255), [](double s, double d) { return s + d; }},
      {"one and source colour", 2, TColor(255, 255, 255, 255), [](double s, double d) { return s + d * s; }},
      {"opaque with a colour", 0, TColor(255, 128, 0, 255), [](double s, double) { return s; }},
      {"additive at half alpha", 1, TColor(255, 255, 255, 128), [](double s, double d) { return s + d; }},
  };
  for (size_t i = 0; i < std::size(kPaths); ++i) {
    const TPath& path = kPaths[i];
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.what);
      // The colour multiplies the picture, premultiplied by its alpha.
      const double a = c.colour.a / 255.0;
      // At alpha 128 a clip red of 200 falls to about 100, and adding the background's 128 gives
      // 228. The background keeps its full weight.
      const double r = colours_[i].r / 255.0 * c.colour.r / 255.0 * a;
      const double g = colours_[i].g / 255.0 * c.colour.g / 255.0 * a;
      const double b = colours_[i].b / 255.0 * c.colour.b / 255.0 * a;
      const int want[3] = {byte(c.mix(r, R)), byte(c.mix(g, G)), byte(c.mix(b, B))};
      TMovie movie;
      ASSERT_TRUE(movie.Init(false));
      ASSERT_TRUE(movie.Open(Options(path.name)));
      movie.SetBlend(c.blend);
      movie.SetColor(c.colour);
      bool shown = false;
      movie.OnFrameDrawn = [&] { shown = true; };
      const auto until = Clock::now() + std::chrono::duration<double>(5 * kDeadlineScale);
      while (Clock::now() < until) {
        manager_->BeginFrame(false, 0);
        const TRect all(0, 0, kWidth, kHeight);
        // Filled again on each pass, so the picture is blended over the plain background and not
        // over an earlier pass. Red is in the lowest byte of the packed colour.
        manager_->FillRect(&all, bgR | bgG << 8 | bgB << 16, 1.0f);
        ASSERT_TRUE(movie.Draw(100, 50, 320, 120));
        // Leaves with the frame still open; the pixels are read before EndFrame presents it.
        if (shown) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(shown);
      const auto p = Read();
      // The last pixel inside is 100 + 320 - 1 = 419 across and 50 + 120 - 1 = 169 down. Reaching
      // both corners shows that a 4:3 clip is stretched to the rectangle here, without bars.
      for (auto [x, y] : {std::pair{100, 50}, std::pair{419, 169}, std::pair{260, 110}})
        ExpectRgb(At(p, x, y), want[0], want[1], want[2], "inside " + std::to_string(x) + ", " + std::to_string(y));
      // One point just beyond each of the four edges, where the background must be untouched.
      for (auto [x, y] : {std::pair{99, 50}, std::pair{420, 110}, std::pair{260, 49}, std::pair{260, 170}})
        ExpectRgb(At(p, x, y), bgR, bgG, bgB, "outside " + std::to_string(x) + ", " + std::to_string(y));
      manager_->EndFrame(true, false);
      movie.Close();
    }
  }
}

TEST_F(MovieScreen, APausedMovieShowsThePausePictureOverItsPicture) {
  std::vector<uint8_t> magenta(40 * 30 * 4);
  for (size_t i = 0; i < magenta.size(); i += 4) {
    magenta[i] = 255;
    magenta[i + 1] = 0;
    magenta[i + 2] = 255;
    magenta[i + 3] = 255;
  }
  TPictureIO picture;
  ASSERT_TRUE(picture.CreateTextureFromPixels(magenta.data(), 40, 30, 4));
  // Declared before the movie, which is given a pointer to it, so it outlives the movie even when
  // an assertion ends the test early.
  TPictureMoviePausePicture pause(picture);

  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  TMovieOptions o = Options("yuv.webm");
  o.pausePicture = &pause;
  ASSERT_TRUE(movie.Open(o));
  ASSERT_TRUE(RefreshUntilShown(movie));
  auto p = Read();
  // The middle of the 40 x 30 area at the top left. It lies in the left black bar, so the pause
  // picture cannot be confused with the clip.
  ExpectRgb(At(p, 20, 15), 0, 0, 0, "no pause picture while playing");
  movie.Pause();
  // A paused movie goes on presenting frames, and each one must carry both the clip's picture and
  // the pause picture.
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(RefreshUntilShown(movie));
    p = Read();
    ExpectRgb(At(p, 20, 15), 255, 0, 255, "pause picture");
    // Five pixels to the right of the pause picture's edge, so it is drawn at its own size and not
    // stretched.
    ExpectRgb(At(p, 45, 15), 0, 0, 0, "beside the pause picture");
    ExpectRgb(At(p, 640, 360), colours_[0].r, colours_[0].g, colours_[0].b, "the movie's picture");
  }
  movie.Resume();
  ASSERT_TRUE(RefreshUntilShown(movie));
  p = Read();
  ExpectRgb(At(p, 20, 15), 0, 0, 0, "no pause picture after resuming");
  movie.Close();
}

TEST_F(MovieScreen, CloseLeavesTheLastPictureOrPresentsABlackFrame) {
  for (const bool black : {false, true}) {
    SCOPED_TRACE(black ? "black screen after" : "no black screen");
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    TMovieOptions o = Options("yuv.webm");
    o.blackScreenAfter = black;
    ASSERT_TRUE(movie.Open(o));
    ASSERT_TRUE(RefreshUntilShown(movie));
    movie.Close();
    // The framebuffer belongs to the manager, so it can still be read after the movie has closed.
    const auto p = Read();
    if (black)
      ExpectRgb(At(p, 640, 360), 0, 0, 0, "centre");
    else
      ExpectRgb(At(p, 640, 360), colours_[0].r, colours_[0].g, colours_[0].b, "centre");
  }
}

TEST_F(MovieScreen, AClipOfTheRenderSizeIsConvertedStraightIntoTheBackBuffer) {
  // The colour of yuv.webm, at the render size.
  const std::string clip = tree_->At("render_size.webm");
  // At exactly 1280 x 720 the clip needs neither scaling nor bars.
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=0xC86432:s=1280x720:r=10:d=1 -c:v libvpx -b:v 2M \"" + clip + "\""));
  manager_->framesToBackBuffer = true;
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  ASSERT_TRUE(movie.Open(Options("render_size.webm")));
  // Read inside the frame, before it is presented.
  bool intoBackBuffer = false;
  std::vector<std::array<uint8_t, 4>> seen;
  movie.OnDrawOverlay = [&] {
    // A null target stands for the window's own back buffer.
    intoBackBuffer = manager_->drawingToBackBuffer && GraphicsDevice->GetCurrentTarget() == nullptr;
    // The callback may run for more than one frame, and only the points of the latest are kept.
    seen.clear();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 719}, std::pair{640, 360}, std::pair{3, 700}}) {
      std::array<uint8_t, 4> p{};
      // GL counts rows from the bottom, so row 0 from the top is read at 719 and row 700 at 19.
      glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
      seen.push_back(p);
    }
  };
  ASSERT_TRUE(RefreshUntilShown(movie));
  EXPECT_TRUE(intoBackBuffer);
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& p : seen) ExpectRgb(TPixelRgba{p[0], p[1], p[2], p[3]}, colours_[0].r, colours_[0].g, colours_[0].b, "pixel");
  // The next picture waits in the planes; the video frame's target is made
  // from them when a draw needs it.
  EXPECT_TRUE(movie.State->texture && movie.State->texture->planesNewer);
  // Comes after the check above, which still needs the movie's State.
  movie.Close();
}

}  // namespace
