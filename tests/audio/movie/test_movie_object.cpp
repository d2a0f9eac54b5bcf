// The movie object over the recording output: the open-movie list, closed
// and missing movies, seeking, the duration at the end, the shared settings
// and volume signals, events, protected files and the black frame after
// closing. Sound goes to OpenAL's null driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "audio/sound/audio_device.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/audio_fixtures.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/platform/process_globals.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace movietest;

namespace {

using Clock = std::chrono::steady_clock;

// Plays short generated movies through TMovie on the test's thread and checks what reaches a
// recording output. A test fills TMovieOptions, calls Init, then Open, and refreshes or draws
// until the recorder holds enough pictures; the pictures, the counters and the movie's State then
// show what happened. The player's threads run meanwhile, so tests poll for a condition up to a
// deadline. The output, the movie settings and the pause permission are shared by the whole
// process, so the fixture sets them before a test and resets them after it.
class TNoPausePicture : public TMoviePausePicture {
 public:
  void Draw() override {}
};

// The encoded movies belong to the suite and are made once, while GoogleTest builds a new fixture
// object, and so an empty recorder, for each test. A test must not change the files in tree_,
// because the tests after it play the same ones.
class MovieObject : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite. ProtectedMovie inherits it, so that suite gets a tree
  // and movies of its own, and TearDownTestSuite deletes them when it is done.
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    // The movie opens the sound system's device, once for the process.
    ChooseOpenALDriver(tree_->Root());
    // Every picture a key picture, so a seek lands where it aims.
    ASSERT_TRUE(MakeMovie(tree_->At("av.webm"), "-c:v libvpx -g 1", "-c:a libvorbis"));
    // No audio arguments, so this movie has no sound stream, and at 1 s and 10 pictures per second
    // it has about ten pictures. Tests use it where sound doesn't matter or where its absence
    // does.
    ASSERT_TRUE(MakeMovie(tree_->At("video.webm"), "-c:v libvpx", "", "", 1.0));
  }
  static void TearDownTestSuite() { delete tree_; }
  // The output must be in place before a movie draws, so it is set here and not in the tests.
  void SetUp() override {
    SetMovieSettings(TMovieSettings{});
    SetMovieOutput(&out_);
    EngineSettings.moviePauseAllowed = true;
  }
  // Runs after the test body's movies are gone and before out_ is destroyed, so the global output
  // pointer never outlives the recorder. Resetting the settings also drops pointers to a test's
  // local sound interface, font manager or pause picture.
  void TearDown() override {
    SetMovieOutput(nullptr);
    SetMovieSettings(TMovieSettings{});
    EngineSettings.moviePauseAllowed = true;
  }

  // Sets the file name and leaves the rest at its defaults: no sound interface, no font manager,
  // no subtitle or audio language. Tests then change the fields they are about.
  static TMovieOptions Options(const std::string& posix) {
    TMovieOptions o;
    o.fileName = W(posix);
    return o;
  }
  // Refreshes (full screen) until `count` pictures were drawn.
  bool RefreshPictures(TMovie& movie, size_t count, double seconds = 5) {
    // A limit of 5 s becomes 20 s under ThreadSanitizer, where kDeadlineScale is 4.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
    // The count is the recorder's total, not the number of new pictures. With 7 pictures already
    // recorded, a caller that wants two more passes 9, or clears out_.drawn first. If a refresh
    // ends the movie before the count is reached, the answer is false.
    while (out_.drawn.size() < count && Clock::now() < until)
      if (!movie.Refresh()) return false;
    return out_.drawn.size() >= count;
  }
  // Polls every 2 ms and tests the condition before the deadline, so a condition that already
  // holds succeeds even with no time left. It does not refresh the movie, so it suits conditions
  // that the player's own threads bring about.
  static bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
    while (!done()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Static, because SetUpTestSuite runs before any fixture object exists.
  static TempTree* tree_;
  TRecordingMovieOutput out_;
};

TempTree* MovieObject::tree_ = nullptr;

// The tests use key releases because the movie acts on those; a key press of the same key is left
// alone.
SDL_Event KeyUp(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYUP;
  e.key.keysym.sym = key;
  return e;
}

SDL_Event WindowEvent(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

// The open-movie list is global, so the test first makes sure that no earlier test left a movie in
// it.
TEST_F(MovieObject, MoviesAreListedInOrderAndLeaveTheListWhenClosed) {
  ASSERT_TRUE(OpenedVideos().empty());
  auto first = std::make_unique<TMovie>();
  auto second = std::make_unique<TMovie>();
  ASSERT_TRUE(first->Init(false) && second->Init(false));
  ASSERT_TRUE(first->Open(Options(tree_->At("video.webm"))));
  ASSERT_TRUE(second->Open(Options(tree_->At("av.webm"))));
  // The order is that of opening, and the list holds plain pointers to the movies, which their
  // owners keep.
  EXPECT_EQ(OpenedVideos(), (std::vector<TMovie*>{first.get(), second.get()}));
  first->Close();
  EXPECT_EQ(OpenedVideos(), (std::vector<TMovie*>{second.get()}));
  // The second still plays.
  EXPECT_TRUE(second->Draw(0, 0, 64, 48));
  second->Close();
  EXPECT_TRUE(OpenedVideos().empty());
  // Closing again is harmless and the list stays empty.
  second->Close();
  first->Close();
  EXPECT_TRUE(OpenedVideos().empty());

  // A movie destroyed while it plays leaves the list and its player stops
  // before the state goes.
  auto third = std::make_unique<TMovie>();
  auto fourth = std::make_unique<TMovie>();
  ASSERT_TRUE(third->Init(false));
  ASSERT_TRUE(third->Open(Options(tree_->At("av.webm"))));
  // A picture of its own: the second movie's are in the list already.
  ASSERT_TRUE(RefreshPictures(*third, out_.drawn.size() + 1));
  // The counter runs over the whole test and may already include textures of the first two movies,
  // so the check below compares against this value.
  const int destroyed = out_.destroyed;
  third.reset();
  EXPECT_EQ(out_.destroyed, destroyed + 1);
  EXPECT_EQ(OpenedVideos(), (std::vector<TMovie*>{fourth.get()}));
  fourth.reset();
  EXPECT_TRUE(OpenedVideos().empty());
}

// Each case leaves a movie without a State by a different way, and the same calls then run on it.
// None may crash, draw or reach the shared list.
TEST_F(MovieObject, EveryOperationOnAMovieThatIsNotOpenDoesNothing) {
  struct Case {
    const char* name;
    // The ASSERT macros inside a prepare function return from that function and not from the test,
    // so the checks below still run after one of them fails.
    std::function<void(TMovie&)> prepare;
  } cases[] = {
      {"never initialised", [](TMovie&) {}},
      {"closed after playing",
       [this](TMovie& m) {
         ASSERT_TRUE(m.Init(false));
         ASSERT_TRUE(m.Open(Options(tree_->At("video.webm"))));
         ASSERT_TRUE(RefreshPictures(m, 1));
         m.Close();
       }},
      {"closed after Escape",
       [](TMovie& m) {
         ASSERT_TRUE(m.Init(false));
         ASSERT_TRUE(m.Open(Options(tree_->At("video.webm"))));
         // Escape stops the player but leaves the State in place; it is the Close after it that
         // removes the State.
         EXPECT_TRUE(m.HandleEvent(KeyUp(SDLK_ESCAPE)));
         m.Close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMovie movie;
    c.prepare(movie);
    // The case that played has recorded pictures already, so the later check is for no further
    // ones.
    const size_t drawn = out_.drawn.size();
    movie.SetBlend(1);
    movie.SetColor(TColor(1, 2, 3, 4));
    movie.SetLoop(true);
    movie.Pause();
    movie.Resume();
    movie.Seek(1.0f);
    EXPECT_EQ(movie.State, nullptr);
    EXPECT_FALSE(movie.Draw(0, 0, 10, 10));
    EXPECT_FALSE(movie.Refresh());
    EXPECT_EQ(movie.GetTime(), 0.0f);
    EXPECT_EQ(movie.GetDuration(), 0.0f);
    EXPECT_EQ(movie.GetWidth(), 0);
    EXPECT_EQ(movie.GetHeight(), 0);
    // An open movie consumes the space key even when pausing is not allowed; one that is not open
    // must leave it to others.
    EXPECT_FALSE(movie.HandleEvent(KeyUp(SDLK_SPACE)));
    EXPECT_EQ(out_.drawn.size(), drawn);
    // Not initialised: Open has no player to start.
    EXPECT_FALSE(movie.Open(Options(tree_->At("video.webm"))));
    movie.Close();
  }
  EXPECT_TRUE(OpenedVideos().empty());
}

// Open succeeds for a file that does not exist. The failure comes out later, when Draw or Refresh
// answers false and closes the movie, so a caller must not take a true from Open as proof that the
// file can be played.
TEST_F(MovieObject, AMissingFileOpensAndEndsAtTheNextDrawOrRefresh) {
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "Draw" : "Refresh");
    TLogCapture log(kLogWarning);
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    TMovieOptions o = Options(tree_->At("missing.webm"));
    o.width = 320;
    o.height = 200;
    EXPECT_TRUE(movie.Open(o));
    ASSERT_NE(movie.State, nullptr);
    EXPECT_EQ(movie.GivenName, W(tree_->At("missing.webm")));
    // The size of the options stands until a picture is decoded.
    EXPECT_EQ(movie.GetWidth(), 320);
    EXPECT_EQ(movie.GetHeight(), 200);
    EXPECT_EQ(OpenedVideos(), (std::vector<TMovie*>{&movie}));
    bool ended = false;
    const auto until = Clock::now() + std::chrono::seconds(5);
    // The first draws may come before the player has noticed that the file is missing, so the loop
    // goes on until one answers false, for 5 s at most.
    while (!ended && Clock::now() < until) {
      ended = embedded ? !movie.Draw(0, 0, 10, 10) : !movie.Refresh();
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ended);
    // Nothing here calls Close: the failing Draw or Refresh has already taken the State away and
    // removed the movie from the list.
    EXPECT_EQ(movie.State, nullptr);
    EXPECT_TRUE(OpenedVideos().empty());
    EXPECT_TRUE(log.Has("could not be opened")) << log.Joined();
  }
}

// Seek turns seconds into whole milliseconds, cutting off the rest, and stores microseconds:
// 1.0009 s is 1000.9 ms, cut to 1000 ms, stored as 1000000. A negative time passes unclamped, so
// -0.5 s becomes -500000. NaN and the infinities are refused, and so is 1e30, which is finite but
// far beyond a 64-bit count of milliseconds.
TEST_F(MovieObject, SeekTargetsAreWholeMillisecondsAndOnlyFiniteOnes) {
  struct Case {
    float seconds;
    bool requested;
    int64_t microseconds;
  } cases[] = {
      {0.25f, true, 250000},
      {1.0009f, true, 1000000},
      {0.0f, true, 0},
      {-0.5f, true, -500000},
      {std::numeric_limits<float>::quiet_NaN(), false, 0},
      {std::numeric_limits<float>::infinity(), false, 0},
      {-std::numeric_limits<float>::infinity(), false, 0},
      {1e30f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // An initialised movie that is not playing keeps the request pending.
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    // A marker value: if it is still there after a refused seek, the position was not touched.
    // With no reader thread running, the test can read and write the field without a lock.
    movie.State->seek_pos = 12345;
    movie.Seek(c.seconds);
    EXPECT_EQ(movie.State->seek_req.load(), c.requested);
    EXPECT_EQ(movie.State->seek_pos, c.requested ? c.microseconds : 12345);
    EXPECT_EQ(movie.State->seek_rel, 0);
    EXPECT_EQ(movie.State->seek_flags, 0);
    movie.Close();
  }
}

// A pending request is never overwritten. The later seek is dropped, so a caller that seeks twice
// in quick succession lands at the first target.
TEST_F(MovieObject, TwoSeeksBeforeTheFirstIsHandledKeepTheFirst) {
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  ASSERT_TRUE(movie.Open(Options(tree_->At("av.webm"))));
  ASSERT_TRUE(RefreshPictures(movie, 1));
  // While the test holds the seek lock the reader cannot finish a request,
  // so the second seek comes before the first is handled. The reader may
  // have handled the first one before the lock was taken: then again.
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    movie.Seek(1.6f);
    // Lives for one pass of the loop, so the continue below releases the lock and lets the reader
    // work before the next attempt.
    std::lock_guard<std::mutex> hold(movie.State->seek_mutex);
    if (!movie.State->seek_req.load()) continue;
    // This thread already holds seek_mutex, which is not recursive. The call can return only
    // because Seek notices the pending request before it would take that lock.
    movie.Seek(0.1f);
    // 1.6 s gives 1600 ms and so 1600000; had the second seek won, it would be 100000.
    EXPECT_EQ(movie.State->seek_pos, 1600000);
    caught = true;
  }
  ASSERT_TRUE(caught);
  // The movie goes on from the first target: white, the last quarter.
  ASSERT_TRUE(WaitFor([&] { return !movie.State->seek_req.load(); }, 3));
  // Pictures drawn before the seek are red ones from the start and would confuse the check.
  out_.drawn.clear();
  ASSERT_TRUE(RefreshPictures(movie, 2));
  // In this 2 s movie white covers 1.5 s to 2.0 s, which contains the target of 1.6 s; the dropped
  // target of 0.1 s would show red.
  EXPECT_EQ(Classify(out_.drawn.back()), kWhite);
  movie.Close();
}

TEST_F(MovieObject, DurationWhilePlayingAndZeroOnceTheEndIsReached) {
  // The end shows between two draws almost always; a retry covers the rare
  // run in which the draw itself found it and closed the movie.
  bool seenAtEnd = false;
  for (int attempt = 0; attempt < 3 && !seenAtEnd; ++attempt) {
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    ASSERT_TRUE(movie.Open(Options(tree_->At("av.webm"))));
    // The duration is 0 until the reader thread has opened the file, so the test waits before it
    // compares.
    ASSERT_TRUE(WaitFor([&] { return movie.GetDuration() > 0; }, 3));
    EXPECT_NEAR(movie.GetDuration(), 2.0f, 0.05f);
    const auto until = Clock::now() + std::chrono::duration<double>(8 * kDeadlineScale);
    // Draw closes the movie when it finds the end and State is then null, hence the check before
    // each pass.
    while (movie.State && Clock::now() < until) {
      if (!movie.Draw(0, 0, 64, 48)) break;
      // Waits up to 50 times 2 ms, about one picture at 10 per second, and stops as soon as the
      // end is flagged. Most of the time is spent here and not in Draw, which makes it likely that
      // the end is seen before a draw acts on it.
      for (int i = 0; i < 50 && !movie.State->eof.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (movie.State->eof.load()) {
        EXPECT_EQ(movie.GetDuration(), 0.0f);
        seenAtEnd = true;
        // The duration is already 0 although the movie still has its State; this draw is the one
        // that ends it.
        EXPECT_FALSE(movie.Draw(0, 0, 64, 48));
        break;
      }
    }
    movie.Close();
  }
  EXPECT_TRUE(seenAtEnd);
}

// Without a sound stream the time cannot come from the sound, so both files are tried. At 10
// pictures per second the fifth picture is due at 0.4 s and the seventh at 0.6 s; the limits of
// 0.2 s and 1.5 s leave room for a slow machine.
TEST_F(MovieObject, TimeFollowsTheClockWithAndWithoutSound) {
  for (const char* file : {"av.webm", "video.webm"}) {
    SCOPED_TRACE(file);
    // The recorder is shared by both passes, and the counts below are totals.
    out_.drawn.clear();
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    ASSERT_TRUE(movie.Open(Options(tree_->At(file))));
    ASSERT_TRUE(RefreshPictures(movie, 5));
    const float t1 = movie.GetTime();
    ASSERT_TRUE(RefreshPictures(movie, 7));
    const float t2 = movie.GetTime();
    EXPECT_TRUE(std::isfinite(t1) && std::isfinite(t2));
    EXPECT_GT(t1, 0.2f);
    EXPECT_LT(t2, 1.5f);
    EXPECT_GT(t2, t1);
    movie.Close();
  }
}

// The settings are one set for all movies, so the latest Open decides them for the others too. The
// three movies stay open together to show this.
TEST_F(MovieObject, OpenStoresTheSharedSettingsAndTheSmallerVolume) {
  TSoundFFMPEG sound;
  // The smaller of the last two values becomes the movie volume: 80 and 60 give 60 here, 20 and
  // 100 give 20 further down.
  sound.SetVolumes(100, 100, 100, 80, 60);
  TRecordingSlot fonts;
  TNoPausePicture picture;
  TMovie a;
  ASSERT_TRUE(a.Init(false));
  TMovieOptions o = Options(tree_->At("video.webm"));
  o.soundInterface = &sound;
  o.fontManager = &fonts;
  o.subtitleX = 5;
  o.subtitleY = 6;
  o.subtitleLanguage = u"eng";
  o.audioLanguage = u"ger";
  o.width = 640;
  o.height = 480;
  o.pausePicture = &picture;
  o.subtitleFontId = 77;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  const Uint8 userEvents = SDL_EventState(SDL_USEREVENT, SDL_QUERY);
  const Uint8 windowManagerEvents = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY);
  // Switched on first, so that an Open that disabled it would show in the check; the former state
  // is put back afterwards.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  ASSERT_TRUE(a.Open(o));
  // Opening made the sound device's context, although this movie has no sound stream.
  EXPECT_TRUE(AudioDeviceHasContext());
  // SDL's event states are the process's, not the movie's.
  EXPECT_EQ(SDL_EventState(SDL_USEREVENT, SDL_QUERY), userEvents);
  EXPECT_EQ(SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY), SDL_ENABLE);
  SDL_EventState(SDL_SYSWMEVENT, windowManagerEvents);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  TMovieSettings s = GetMovieSettings();
  EXPECT_EQ(s.soundInterface, &sound);
  EXPECT_EQ(s.movieVolume, 60);
  EXPECT_EQ(s.fontManager, &fonts);
  EXPECT_EQ(s.subtitleX, 5);
  EXPECT_EQ(s.subtitleY, 6);
  EXPECT_EQ(s.subtitleLanguage, u"eng");
  EXPECT_EQ(s.audioLanguage, u"ger");
  EXPECT_EQ(s.windowWidth, 640);
  EXPECT_EQ(s.windowHeight, 480);
  EXPECT_EQ(s.pausePicture, &picture);
  EXPECT_EQ(s.subtitleFontId, 77);

  // A later open without a sound interface keeps that one and its volume,
  // and replaces every other setting, with empty values too.
  sound.SetVolumes(100, 100, 100, 20, 100);
  TMovie b;
  ASSERT_TRUE(b.Init(false));
  ASSERT_TRUE(b.Open(Options(tree_->At("video.webm"))));
  s = GetMovieSettings();
  EXPECT_EQ(s.soundInterface, &sound);
  // The sound interface now holds 20 and 100, but the volume is read only when an Open passes the
  // interface, so the stored 60 stands.
  EXPECT_EQ(s.movieVolume, 60);
  EXPECT_EQ(s.fontManager, nullptr);
  EXPECT_EQ(s.subtitleX, -1);
  EXPECT_TRUE(s.subtitleLanguage.empty());
  EXPECT_TRUE(s.audioLanguage.empty());
  EXPECT_EQ(s.windowWidth, 0);
  EXPECT_EQ(s.pausePicture, nullptr);
  EXPECT_EQ(s.subtitleFontId, 0);

  // The movie volume when it is the smaller.
  TMovie c;
  ASSERT_TRUE(c.Init(false));
  TMovieOptions oc = Options(tree_->At("video.webm"));
  oc.soundInterface = &sound;
  ASSERT_TRUE(c.Open(oc));
  // This open passes the interface again, so the volumes are read anew and 20 replaces 60.
  EXPECT_EQ(GetMovieSettings().movieVolume, 20);
  c.Close();
  a.Close();
  b.Close();
  // The settings still point at the local sound object, so they are cleared before it goes out of
  // scope.
  SetMovieSettings(TMovieSettings{});
}

// The steps run in order on one movie, each from the pause state the previous one left, so they
// can't be reordered freely. Focus events act on the movie but are not consumed, which leaves them
// for other handlers; the space key is consumed even when it may not pause.
TEST_F(MovieObject, EventsPauseResumeAndStopTheMovie) {
  struct Step {
    const char* what;
    SDL_Event event;
    bool pauseAllowed;
    bool consumed;
    bool pausedAfter;
  } steps[] = {
      {"focus lost pauses", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), true, false, true},
      {"focus lost again stays paused", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), true, false, true},
      {"focus gained resumes", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), true, false, false},
      {"focus gained again stays playing", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), true, false, false},
      {"space pauses", KeyUp(SDLK_SPACE), true, true, true},
      {"space resumes", KeyUp(SDLK_SPACE), true, true, false},
      {"space not allowed: consumed, nothing else", KeyUp(SDLK_SPACE), false, true, false},
      {"another key", KeyUp(SDLK_a), true, false, false},
      {"another window event", WindowEvent(SDL_WINDOWEVENT_MOVED), true, false, false},
  };
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  ASSERT_TRUE(movie.Open(Options(tree_->At("av.webm"))));
  ASSERT_TRUE(RefreshPictures(movie, 1));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EngineSettings.moviePauseAllowed = s.pauseAllowed;
    EXPECT_EQ(movie.HandleEvent(s.event), s.consumed);
    EXPECT_EQ(movie.State->paused.load(), s.pausedAfter);
  }
  // A pause from a space key that is pressed, not released, is no pause.
  SDL_Event down = KeyUp(SDLK_SPACE);
  down.type = SDL_KEYDOWN;
  EngineSettings.moviePauseAllowed = true;
  EXPECT_FALSE(movie.HandleEvent(down));
  EXPECT_FALSE(movie.State->paused.load());

  // Escape stops the player; the next refresh ends the movie and closes it.
  EXPECT_TRUE(movie.HandleEvent(KeyUp(SDLK_ESCAPE)));
  // The reader thread is gone at once, while the State stays until the next refresh, so code that
  // runs in between must still expect a State.
  EXPECT_EQ(movie.State->read_tid, nullptr);
  EXPECT_FALSE(movie.Refresh());
  EXPECT_EQ(movie.State, nullptr);
  EXPECT_TRUE(OpenedVideos().empty());
}

// Pause and Resume set a state and do not toggle, unlike the space key, so repeating either call
// changes nothing.
TEST_F(MovieObject, PauseAndResumeOnlyChangeWhatTheyName) {
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  ASSERT_TRUE(movie.Open(Options(tree_->At("av.webm"))));
  ASSERT_TRUE(RefreshPictures(movie, 1));
  movie.Resume();
  EXPECT_FALSE(movie.State->paused.load());
  // Set by hand to show that Pause clears a step that is still pending.
  movie.State->step = true;
  movie.Pause();
  EXPECT_TRUE(movie.State->paused.load());
  EXPECT_FALSE(movie.State->step.load());
  movie.Pause();
  EXPECT_TRUE(movie.State->paused.load());
  // Paused, a full-screen refresh still presents the current picture.
  const size_t drawn = out_.drawn.size();
  EXPECT_TRUE(movie.Refresh());
  EXPECT_EQ(out_.drawn.size(), drawn + 1);
  movie.Resume();
  EXPECT_FALSE(movie.State->paused.load());
  movie.Close();
}

TEST_F(MovieObject, OpenRefusesASecondStartOfARunningPlayer) {
  TMovie movie;
  ASSERT_TRUE(movie.Init(false));
  ASSERT_TRUE(movie.Open(Options(tree_->At("video.webm"))));
  // The thread pointer serves as the player's identity: the refused Open must neither stop the
  // running reader nor put another in its place.
  SDL_Thread* reader = movie.State->read_tid;
  EXPECT_FALSE(movie.Open(Options(tree_->At("av.webm"))));
  EXPECT_EQ(movie.State->read_tid, reader);
  EXPECT_TRUE(RefreshPictures(movie, 1));
  movie.Close();
}

TEST_F(MovieObject, FullScreenFramesAreTimedAndCloseCanPresentABlackFrame) {
  for (const bool black : {false, true}) {
    SCOPED_TRACE(black ? "black screen after" : "no black screen");
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    TMovieOptions o = Options(tree_->At("video.webm"));
    o.blackScreenAfter = black;
    ASSERT_TRUE(movie.Open(o));
    EXPECT_EQ(movie.BlackScreenAfter, black);
    std::vector<std::string> calls;
    movie.OnDrawOverlay = [&] { calls.push_back("overlay"); };
    movie.OnFrameDrawn = [&] { calls.push_back("drawn"); };
    // Cleared so that a value above 0 proves that a frame of this movie was presented.
    SetLastPresentedFrameTime(0);
    ASSERT_TRUE(RefreshPictures(movie, out_.drawn.size() + 2));
    EXPECT_GT(GetLastPresentedFrameTime(), 0u);
    EXPECT_LE(GetLastPresentedFrameTime(), SDL_GetTicks());
    // Two pictures bring two callbacks each: the overlay is drawn first, and the second callback
    // follows once the frame is drawn.
    ASSERT_GE(calls.size(), 4u);
    for (size_t i = 0; i + 1 < calls.size(); i += 2) {
      EXPECT_EQ(calls[i], "overlay");
      EXPECT_EQ(calls[i + 1], "drawn");
    }
    // Taken just before Close, so the differences below count what closing does: one texture
    // released, and one more frame only when the black screen was asked for.
    const int frames = out_.frames;
    const int destroyed = out_.destroyed;
    movie.Close();
    EXPECT_EQ(out_.destroyed, destroyed + 1) << "the movie texture is released";
    EXPECT_EQ(out_.frames, frames + (black ? 1 : 0));
    // Each begun frame was ended and each renderer lock released, so closing leaves the renderer
    // usable for the next drawer.
    EXPECT_EQ(out_.openFrames, 0);
    EXPECT_EQ(out_.lockDepth, 0);
  }
}

// Protected movies lie in the game's movie containers with the head of the
// file scrambled by the movie password.
class ProtectedMovie : public MovieObject {
 protected:
  // Builds a small game container with a single text file, under the same password that the test
  // later opens it with, and returns its path.
  static TString BuildGame(const TempTree& tree) {
    TComposedFile b;
    b.BeginBuild(-1, kContainerGame, true);
    TMemoryBuffer data;
    data.AddString("game");
    TString qn;
    b.AddBuffer(&data, u"f.txt", 0, qn);
    EXPECT_TRUE(b.Write(tree.Wide("game.kes"), u"pw"));
    return tree.Wide("game.kes");
  }
};

TEST_F(ProtectedMovie, PlaysFromTheScrambledFileWithoutChangingIt) {
  TempTree game;
  ASSERT_TRUE(OpenGameContainer(BuildGame(game), u"pw"));
  game.MakeDir("movies");
  // Gives the base name of the movie containers. The number in a movie's name is appended to it,
  // so 001 leads to movies.kv001.
  RegisterContainers(u"pw", 0, u"", 0, u"", 0, u"", 0, u"", 2, game.Wide("movies\\movies.kv"));
  const std::string file = game.At("movies/movies.kv001");
  // The extension kv001 tells ffmpeg nothing about the format, so it is named outright.
  ASSERT_TRUE(MakeMovie(file, "-c:v libvpx", "-c:a libvorbis", "-f webm", 1.0));
  const audiotest::Bytes plain = audiotest::ReadBytes(file);
  ASSERT_TRUE(ToggleFileHeadScramble(W(file), GetMoviePassword()));
  const audiotest::Bytes stored = audiotest::ReadBytes(file);
  // Without this check the test would also pass if the scramble had left the file as it was.
  ASSERT_NE(stored, plain);

  // In the second pass neither the file nor its folder can be written, so a player that
  // unscrambled the file in place or put a copy beside it would fail.
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only folder" : "writable folder");
    if (readOnly) {
      ASSERT_EQ(chmod(file.c_str(), 0444), 0);
      ASSERT_EQ(chmod(game.At("movies").c_str(), 0555), 0);
    }
    out_.drawn.clear();
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    TMovieOptions o = Options("");
    o.fileName = u"intro.webm#m#001#00000#";
    o.isProtected = true;
    ASSERT_TRUE(movie.Open(o));
    EXPECT_EQ(movie.PlayingPath, game.Wide("movies\\movies.kv001"));
    EXPECT_FALSE(movie.Unprotected);
    // The movie keeps the name it was given next to the path it resolved it to.
    EXPECT_EQ(movie.GivenName, u"intro.webm#m#001#00000#");
    ASSERT_TRUE(RefreshPictures(movie, 3));
    EXPECT_EQ(audiotest::ReadBytes(file), stored) << "the file changed while playing";
    // The first picture is right, so the scrambled head was decoded from its beginning.
    EXPECT_EQ(Classify(out_.drawn.front()), kRed);
    EXPECT_TRUE(movie.State->audio_stream.load() >= 0);
    movie.Close();
    EXPECT_EQ(audiotest::ReadBytes(file), stored) << "the file changed by closing";
  }
  // The folder must be writable again before the temporary tree can delete what is in it.
  chmod(game.At("movies").c_str(), 0755);
  chmod(file.c_str(), 0644);

  // A plain file of a protected game is not a movie container: played as
  // it is, with forward slashes turned into the engine's form.
  {
    out_.drawn.clear();
    TMovie movie;
    ASSERT_TRUE(movie.Init(false));
    TMovieOptions o = Options(tree_->At("video.webm"));
    o.isProtected = true;
    ASSERT_TRUE(movie.Open(o));
    EXPECT_EQ(movie.PlayingPath, tree_->Wide("video.webm"));
    EXPECT_TRUE(RefreshPictures(movie, 1));
    EXPECT_EQ(Classify(out_.drawn.front()), kRed);
    movie.Close();
  }
  EXPECT_EQ(audiotest::ReadBytes(file), stored);
}

}  // namespace
