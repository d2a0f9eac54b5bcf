// Movies played through the recording output: pictures in order, seeking,
// looping, stream choice, subtitles, size changes, damaged files and
// closing in every state. Sound goes to OpenAL's null driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/movie/support/movie_fixtures.h"
#include "audio/support/audio_fixtures.h"
#include "foundation/io/memory_buffer.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace movietest;

namespace {

// Drives the player below the movie object, through TMovieState and its free functions. TPlayer
// opens a file, then the test's thread refreshes it while the player's threads read, decode and
// feed the sound; each drawn picture lands in the recorder, and Runs reduces them to a sequence of
// colours. Settings, loop and password are put in place before Open, because the player's threads
// start there. The movie settings are global and are reset around each test.
class MoviePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver's config file is written into the tree, so each test opens and closes a sound
    // device of its own.
    al_ = std::make_unique<TOpenAL>(tree_.Root());
    SetMovieSettings(TMovieSettings{});
  }
  void TearDown() override { SetMovieSettings(TMovieSettings{}); }

  // The colours in the order drawn, runs of one colour merged.
  static std::vector<int> Runs(const TRecordingMovieOutput& out) {
    // Ten red pictures followed by five green ones give red, green, however many of each were
    // drawn. A picture that matches no fixture colour becomes a run of kUnknown, so a garbled one
    // breaks the comparison.
    std::vector<int> runs;
    for (const TDrawnPicture& p : out.drawn) {
      // An embedded movie draws its texture before the first picture is in.
      if (p.pixels.empty()) continue;
      const int c = Classify(p);
      if (runs.empty() || runs.back() != c) runs.push_back(c);
    }
    return runs;
  }

  // Runs the condition on the test's thread, which lets a condition refresh the movie itself, as
  // the test of seeking while paused needs.
  static bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Declared before al_ and so destroyed after it: the device is closed before the folder with its
  // config file goes.
  TempTree tree_;
  std::unique_ptr<TOpenAL> al_;
};

// One container and codec pair. The flag rgb says whether pictures should arrive as RGB or as I420
// planes, and the picture count is a lower bound: of the 20 pictures in 2 s, 15 must be drawn, so
// a slow machine may skip a few.
struct TContainerCase {
  const char* name;
  const char* video;
  const char* audio;
  bool rgb;
  size_t pictures;  // at least
};

TEST_F(MoviePlayback, ContainersPlayTheirPicturesInOrderToTheEnd) {
  const TContainerCase cases[] = {
      // Ogg keeps one picture per colour: repeated pictures are left out.
      {"theora.ogg", "-c:v libtheora -q:v 8", "-c:a libvorbis", false, 4},
      {"vp8.webm", "-c:v libvpx -b:v 500k", "-c:a libopus", false, 15},
      {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", "-c:a aac", false, 15},
      // 4:4:4 pictures go through the scaler into RGB.
      {"h264_444.mkv", "-c:v libx264 -pix_fmt yuv444p", "-c:a aac", true, 15},
  };
  for (const TContainerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree_.At(c.name);
    ASSERT_TRUE(MakeMovie(path, c.video, c.audio));
    TRecordingMovieOutput out;
    TPlayer player(out);
    ASSERT_TRUE(player.Open(path));
    // True means that the movie ended by itself, so a player that hangs fails here after the time
    // limit.
    ASSERT_TRUE(player.PlayToEnd(10));
    EXPECT_GE(out.drawn.size(), c.pictures);
    EXPECT_EQ(Runs(out), (std::vector<int>{kRed, kGreen, kBlue, kWhite}));
    for (const TDrawnPicture& p : out.drawn) {
      EXPECT_EQ(p.rgb, c.rgb);
      EXPECT_EQ(p.width, 64);
      EXPECT_EQ(p.height, 48);
      // In full screen the player passes -1 and -2 in place of a real rectangle.
      EXPECT_EQ(p.x, -1);
      EXPECT_EQ(p.w, -2);
    }
    EXPECT_EQ(out.openFrames, 0);
    EXPECT_EQ(out.lockDepth, 0);
    // One presented frame per picture, and below, one texture for the whole movie, reused from
    // picture to picture.
    EXPECT_EQ(out.frames, int(out.drawn.size()));
    EXPECT_EQ(out.created, (std::vector<std::pair<int, int>>{{64, 48}}));
    EXPECT_EQ(player.state->width.load(), 64);
    EXPECT_TRUE(player.state->audio_output_started.load());
    // The sound thread owns the output format while it runs.
    CloseMovieStream(player.state.get());
    EXPECT_EQ(player.state->audio_tgt.ch_layout.nb_channels, 1);
  }
}

TEST_F(MoviePlayback, EmbeddedDrawingUsesTheRectangleBlendAndColour) {
  const std::string path = tree_.At("m.webm");
  ASSERT_TRUE(MakeMovie(path, "-c:v libvpx", "", "", 1.0));
  TRecordingMovieOutput out;
  TPlayer player(out);
  ASSERT_TRUE(player.Open(path));
  // Embedded drawing takes its place, blend and colour from these fields, which the test sets
  // before the first refresh.
  player.state->rect_x = 10;
  player.state->rect_y = 20;
  player.state->rect_w = 100;
  player.state->rect_h = 50;
  player.state->blend = 1;
  // The value does not fit a positive 32-bit integer, so the cast keeps its bits as a negative
  // number, the form in which the recorder stores it.
  player.state->colour = int32_t(0x80FF0000);
  EXPECT_TRUE(player.PlayToEnd(6, true));
  ASSERT_FALSE(out.drawn.empty());
  // Embedded drawing never begins or presents a frame of its own, and
  // redraws the texture between new pictures.
  EXPECT_EQ(out.frames, 0);
  EXPECT_EQ(out.lockDepth, 0);
  for (const TDrawnPicture& p : out.drawn) {
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.w, 100);
    EXPECT_EQ(p.h, 50);
    EXPECT_EQ(p.colour, int32_t(0x80FF0000));
    EXPECT_EQ(p.blend, TMovieBlend::kAdditive);
  }
  // Each new picture is converted once but may be drawn many times, so draws must outnumber
  // conversions.
  EXPECT_GT(out.drawn.size(), size_t(out.converted)) << "pictures not yet due are drawn again";
  EXPECT_EQ(Runs(out), (std::vector<int>{kRed, kGreen, kBlue, kWhite}));
}

TEST_F(MoviePlayback, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
  const std::string path = tree_.At("m.mp4");
  // A key picture every 5 pictures means one every 0.5 s. A seek to 1.7 s can start from the one
  // at 1.5 s, which is white already.
  ASSERT_TRUE(MakeMovie(path, "-c:v libx264 -g 5", "-c:a aac"));
  TRecordingMovieOutput out;
  TPlayer player(out);
  ASSERT_TRUE(player.Open(path));
  ASSERT_TRUE(player.PlayPictures(2, 5));
  EXPECT_EQ(Classify(out.drawn.back()), kRed);
  TogglePause(player.state.get());
  ASSERT_TRUE(RefreshMovie(player.state.get(), false));
  EXPECT_EQ(Classify(out.drawn.back()), kRed) << "a paused movie redraws its picture";
  // In this 2 s movie 1.7 s lies in the white quarter and 600000, or 0.6 s, in the green one, so
  // the colour tells which request was carried out.
  RequestSeek(player.state.get(), 1700000, 0, false);
  RequestSeek(player.state.get(), 600000, 0, false);  // a second request while one is pending is dropped
  // The condition refreshes the movie, because the new picture gets to the output through a
  // refresh on this thread. It also waits for step to clear: the step lets one picture through,
  // after which the movie is paused as before.
  ASSERT_TRUE(WaitFor(
      [&] {
        RefreshMovie(player.state.get(), false);
        return Classify(out.drawn.back()) == kWhite && player.state->paused.load() && !player.state->step.load();
      },
      5));
  const size_t drawn = out.drawn.size();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(RefreshMovie(player.state.get(), false));
  // Five refreshes draw five times, but all of the same picture, so time stands still.
  EXPECT_EQ(out.drawn.size(), drawn + 5);
  EXPECT_EQ(Classify(out.drawn.back()), kWhite);
  EXPECT_TRUE(player.state->paused.load());
}

TEST_F(MoviePlayback, LoopOnRestartsAndNeverEnds) {
  const std::string path = tree_.At("m.webm");
  ASSERT_TRUE(MakeMovie(path, "-c:v libvpx", "-c:a libopus", "", 1.0));
  TRecordingMovieOutput out;
  TPlayer player(out);
  player.state->loop = true;
  ASSERT_TRUE(player.Open(path));
  // A looping movie runs into the time limit, hence false. A 1 s movie restarts about three times
  // in 3.5 s, and the test asks for two.
  EXPECT_FALSE(player.PlayToEnd(3.5));
  const std::vector<int> runs = Runs(out);
  int restarts = 0;
  // Each comparison counts as 0 or 1. White followed by red happens only where the movie starts
  // over.
  for (size_t i = 1; i < runs.size(); ++i) restarts += runs[i - 1] == kWhite && runs[i] == kRed;
  EXPECT_GE(restarts, 2);
  EXPECT_FALSE(player.state->eof.load());
}

TEST_F(MoviePlayback, AudioLanguageChoosesTheStream) {
  // Video, then "eng" and "ger" audio (streams 1 and 2), then a second "ger".
  const std::string path = tree_.At("langs.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=c=red:s=64x48:r=10:d=1 -f lavfi -i sine=f=440:d=1 -f lavfi -i sine=f=880:d=1 "
             "-map 0 -map 1 -map 2 -c:v libx264 -c:a libvorbis -metadata:s:a:0 language=eng "
             "-metadata:s:a:1 language=ger \"" +
             path + "\""));
  const std::string twice = tree_.At("twice.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=c=red:s=64x48:r=10:d=1 -f lavfi -i sine=f=440:d=1 -f lavfi -i sine=f=880:d=1 "
             "-map 0 -map 1 -map 2 -c:v libx264 -c:a libvorbis -metadata:s:a:0 language=ger "
             "-metadata:s:a:1 language=ger \"" +
             twice + "\""));
  // The wanted language may be a three-letter code, a two-letter code or an English name, in
  // either case. An empty or unmatched one falls back to the first audio stream, and where two
  // streams match, the last is taken, so "ger" in twice.mkv gives stream 2.
  struct Case {
    const char* file;
    const char16_t* wanted;
    int stream;
  } cases[] = {
      {"langs.mkv", u"", 1},    {"langs.mkv", u"eng", 1},    {"langs.mkv", u"en", 1}, {"langs.mkv", u"English", 1},
      {"langs.mkv", u"ger", 2}, {"langs.mkv", u"German", 2}, {"langs.mkv", u"de", 2}, {"langs.mkv", u"ENG", 1},
      {"langs.mkv", u"fre", 1}, {"twice.mkv", u"ger", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + U(c.wanted));
    TMovieSettings s;
    s.audioLanguage = c.wanted;
    SetMovieSettings(s);
    TRecordingMovieOutput out;
    TPlayer player(out);
    ASSERT_TRUE(player.Open(tree_.At(c.file)));
    // The reader thread chooses the streams, so their numbers mean something only once this flag
    // is set.
    ASSERT_TRUE(WaitFor([&] { return player.state->streams_opened.load(); }, 5));
    EXPECT_EQ(player.state->audio_stream.load(), c.stream);
    EXPECT_EQ(player.state->video_stream.load(), 0);
  }
}

TEST_F(MoviePlayback, SubtitlesReachTheFontManager) {
  tree_.WriteFile("s.srt", "1\n00:00:00,200 --> 00:00:01,800\nHello\nWorld\n");
  tree_.WriteFile("s.ass",
                  "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: "
                  "Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                  "Effect, Text\nDialogue: 0,0:00:00.20,0:00:01.80,Default,,0,0,0,,{\\b1}Guten\\NTag\n");
  const std::string path = tree_.At("subs.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=64x48:r=10:d=2 -i \"" + tree_.At("s.srt") + "\" -i \"" +
                     tree_.At("s.ass") +
                     "\" -map 0 -map 1 -map 2 -c:v libx264 -c:s:0 srt -c:s:1 ass "
                     "-metadata:s:s:0 language=eng -metadata:s:s:1 language=ger \"" +
                     path + "\""));
  // A position of -1 asks for the default place: on the 1280x720 output that is 640, half the
  // width, and 620, which is 100 above the bottom. Other positions pass unchanged. An empty
  // language selects no subtitles at all, while for audio it selects the first stream. The second
  // text also shows that style tags are dropped and \N becomes a line break.
  struct Case {
    const char16_t* language;
    int x, y;
    const char* text;
    int atX, atY;
  } cases[] = {
      {u"eng", -1, -1, "Hello\nWorld", 640, 620},
      {u"German", 100, 200, "Guten\nTag", 100, 200},
      {u"", -1, -1, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.language));
    // Declared before the player, so it is still there while the player's threads may send to it.
    TRecordingSlot fonts;
    TMovieSettings s;
    s.fontManager = &fonts;
    s.subtitleLanguage = c.language;
    s.subtitleX = c.x;
    s.subtitleY = c.y;
    s.subtitleFontId = 77;
    SetMovieSettings(s);
    TRecordingMovieOutput out(1280, 720);
    TPlayer player(out);
    ASSERT_TRUE(player.Open(path));
    ASSERT_TRUE(player.PlayToEnd(8));
    const std::vector<TSignalRecord> got = fonts.Records();
    if (!c.text) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(player.state->subtitle_stream.load(), -1);
      continue;
    }
    ASSERT_FALSE(got.empty());
    for (const TSignalRecord& r : got) {
      EXPECT_EQ(r.code, kSignalDrawTextLines);
      EXPECT_EQ(U(r.text), c.text);
      EXPECT_EQ(r.a, c.atX);
      EXPECT_EQ(r.b, c.atY);
      EXPECT_EQ(r.c, 77);
      EXPECT_EQ(r.d, -1);
    }
    // Shown only while it lasts: fewer draws than pictures.
    EXPECT_LT(got.size(), out.drawn.size());
  }
}

// MPEG transport streams can be joined by appending one file to the other, which gives a single
// movie whose picture size changes halfway.
TEST_F(MoviePlayback, APictureSizeChangeMakesNewBuffersAndTexture) {
  const std::string a = tree_.At("a.ts"), b = tree_.At("b.ts");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=64x48:r=10:d=1 -c:v libx264 \"" + a + "\""));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=blue:s=32x24:r=10:d=1 -c:v libx264 \"" + b + "\""));
  audiotest::Bytes joined = audiotest::ReadBytes(a);
  const audiotest::Bytes second = audiotest::ReadBytes(b);
  joined.insert(joined.end(), second.begin(), second.end());
  audiotest::WriteBytes(tree_.At("ab.ts"), joined);
  TRecordingMovieOutput out;
  TPlayer player(out);
  ASSERT_TRUE(player.Open(tree_.At("ab.ts")));
  ASSERT_TRUE(player.PlayToEnd(8));
  ASSERT_FALSE(out.drawn.empty());
  EXPECT_EQ(out.drawn.front().width, 64);
  EXPECT_EQ(out.drawn.back().width, 32);
  EXPECT_EQ(Classify(out.drawn.back()), kBlue);
  // One texture per size: the old one is not reused for the smaller pictures, and no other is made
  // in between.
  EXPECT_EQ(out.created, (std::vector<std::pair<int, int>>{{64, 48}, {32, 24}}));
  EXPECT_LE(player.state->picture_buffers.size(), size_t(kMaxPictureBuffers));
  EXPECT_EQ(player.state->width.load(), 32);
}

// With no pictures to draw the player still presents frames, and the end is reached when the sound
// is through.
TEST_F(MoviePlayback, AudioOnlyMoviesPresentFramesAndEnd) {
  const std::string path = tree_.At("tone.ogg");
  ASSERT_TRUE(MakeMovie(path, "", "-c:a libvorbis", "", 1.0));
  TRecordingMovieOutput out;
  TPlayer player(out);
  ASSERT_TRUE(player.Open(path));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(player.PlayToEnd(6));
  // The tone lasts 1 s; the limit of 0.8 s leaves some room, yet fails a player that runs through
  // the sound without waiting.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800)) << "plays in real time";
  EXPECT_TRUE(out.drawn.empty());
  EXPECT_GT(out.frames, 0);
  EXPECT_EQ(out.openFrames, 0);
  EXPECT_TRUE(player.state->audio_output_started.load());
}

TEST_F(MoviePlayback, DamagedFilesEndTheMovieWithALogLine) {
  const std::string good = tree_.At("good.webm");
  ASSERT_TRUE(MakeMovie(good, "-c:v libvpx", "-c:a libopus"));
  audiotest::Bytes bytes = audiotest::ReadBytes(good);
  audiotest::Bytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2));
  audiotest::WriteBytes(tree_.At("cut.webm"), cut);
  audiotest::Bytes flipped = bytes;
  // The first 400 bytes stay whole, and from there one byte in 97 is changed. The damage is the
  // same in each run, so a failure can be repeated.
  for (size_t i = 400; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  audiotest::WriteBytes(tree_.At("flipped.webm"), flipped);
  audiotest::Bytes noise(5000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
  audiotest::WriteBytes(tree_.At("noise.bin"), noise);
  tree_.WriteFile("empty.mkv", "");
  struct Case {
    const char* name;
    const char* line;  // null: it plays what it can
  } cases[] = {
      {"missing.webm", "Could not open file"},
      {"noise.bin", "Could not open video file"},
      {"empty.mkv", "Could not open video file"},
      {"cut.webm", nullptr},
      {"flipped.webm", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a line logged by the previous file cannot satisfy the check.
    TLogCapture log;
    TRecordingMovieOutput out;
    TPlayer player(out);
    // Open succeeds for each of these files, even the missing one; a failure shows as a movie that
    // ends and a line in the log.
    ASSERT_TRUE(player.Open(tree_.At(c.name)));
    EXPECT_TRUE(player.PlayToEnd(10));
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Joined();
    }
  }
}

TEST_F(MoviePlayback, CloseJoinsEveryThreadInEveryState) {
  const std::string path = tree_.At("m.mp4");
  // At 6 s and 10 pictures per second there are about 60 pictures, enough for the queues to pass
  // 20 packets with the file not yet read through.
  ASSERT_TRUE(MakeMovie(path, "-c:v libx264", "-c:a aac", "", 6.0));
  // The moments at which Close has to find and wake the threads: at start, with streams open,
  // blocked on full queues, playing, paused, and after the end.
  enum Moment { kAtOnce, kStreamsOpen, kQueuesFull, kPlaying, kPaused, kEnded };
  for (Moment m : {kAtOnce, kStreamsOpen, kQueuesFull, kPlaying, kPaused, kEnded}) {
    SCOPED_TRACE(int(m));
    TRecordingMovieOutput out;
    TPlayer player(out);
    ASSERT_TRUE(player.Open(path));
    TMovieState* s = player.state.get();
    if (m == kStreamsOpen) {
      ASSERT_TRUE(WaitFor([&] { return s->streams_opened.load(); }, 5));
    }
    if (m == kQueuesFull) {
      // Nobody refreshes: the video decoder waits for its picture buffer
      // and the packet queues fill up.
      ASSERT_TRUE(WaitFor([&] { return s->videoq.nb_packets.load() > 20 && s->audioq.nb_packets.load() > 20; }, 5));
      // Gives the reader time to overshoot if it did not stop. Waiting ended above 20 packets, so
      // 22 allows for little more than was already under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_LE(s->videoq.nb_packets.load(), 22) << "reading pauses while the queues are full";
    }
    if (m == kPlaying || m == kPaused) {
      ASSERT_TRUE(player.PlayPictures(3, 5));
    }
    if (m == kPaused) TogglePause(s);
    if (m == kEnded) {
      ASSERT_TRUE(player.PlayToEnd(15));
    }
    const auto start = std::chrono::steady_clock::now();
    CloseMovieStream(s);
    // The limit is not stretched for slow builds: a thread that is not woken shows up as a delay
    // or a hang here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(s->read_tid, nullptr);
    EXPECT_EQ(s->audio_output_tid, nullptr);
    // Closing also lifts the pause, so the state does not carry it into a later start.
    EXPECT_FALSE(s->paused.load());
    CloseMovieStream(s);  // a second close does nothing
  }
}

TEST_F(MoviePlayback, EscapeStopsAndSpaceTogglesPause) {
  const std::string path = tree_.At("m.webm");
  ASSERT_TRUE(MakeMovie(path, "-c:v libvpx", "", "", 1.0));
  TRecordingMovieOutput out;
  TPlayer player(out);
  ASSERT_TRUE(player.Open(path));
  ASSERT_TRUE(player.PlayPictures(1, 5));
  TMovieState* s = player.state.get();
  SDL_Event e{};
  e.type = SDL_KEYUP;
  e.key.keysym.sym = SDLK_SPACE;
  // The last argument says whether pausing is allowed. The space key is consumed either way, so
  // that it does not reach other handlers while a movie plays.
  EXPECT_TRUE(HandleMovieEvent(s, e, false));
  EXPECT_FALSE(s->paused.load()) << "pausing not allowed, still consumed";
  EXPECT_TRUE(HandleMovieEvent(s, e, true));
  EXPECT_TRUE(s->paused.load());
  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  // Focus events resume and pause the movie but answer false, so other handlers still receive
  // them.
  EXPECT_FALSE(HandleMovieEvent(s, e, true));
  EXPECT_FALSE(s->paused.load());
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  EXPECT_FALSE(HandleMovieEvent(s, e, true));
  EXPECT_TRUE(s->paused.load());
  e = SDL_Event{};
  e.type = SDL_KEYUP;
  e.key.keysym.sym = SDLK_ESCAPE;
  EXPECT_TRUE(HandleMovieEvent(s, e, true));
  // After Escape a refresh answers false, which is how the caller learns that the movie is over.
  EXPECT_FALSE(RefreshMovie(s, false));
  e.key.keysym.sym = SDLK_a;
  EXPECT_FALSE(HandleMovieEvent(s, e, true));
}

TEST_F(MoviePlayback, ProtectedHeadIsUnscrambledWhileRead) {
  const std::string path = tree_.At("p.webm");
  ASSERT_TRUE(MakeMovie(path, "-c:v libvpx", "", "", 1.0));
  audiotest::Bytes bytes = audiotest::ReadBytes(path);
  // Scrambles the first 300 bytes in memory. The method is an XOR, so applying it again with the
  // same password restores them, which the player does while it reads.
  ApplyPasswordXorBytes(bytes.data(), 300, u"TOKRA8BENZ");
  audiotest::WriteBytes(path, bytes);
  {
    TLogCapture log;
    TRecordingMovieOutput out;
    TPlayer player(out);
    ASSERT_TRUE(player.Open(path));
    // Without the password the movie still ends by itself and does not hang; it just shows
    // nothing.
    EXPECT_TRUE(player.PlayToEnd(5));
    EXPECT_TRUE(out.drawn.empty()) << "scrambled without the password";
  }
  TRecordingMovieOutput out;
  TPlayer player(out);
  // Set before Open, because the scrambled part is the head of the file, which is read first.
  player.state->password = u"TOKRA8BENZ";
  ASSERT_TRUE(player.Open(path));
  EXPECT_TRUE(player.PlayToEnd(6));
  EXPECT_EQ(Runs(out), (std::vector<int>{kRed, kGreen, kBlue, kWhite}));
  EXPECT_EQ(audiotest::ReadBytes(path), bytes) << "nothing is written";
}

}  // namespace
