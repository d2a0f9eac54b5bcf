#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/audio_voice.h"
#include "audio/engine/source_bus.h"
#include "audio/support/recording_sound.h"
#include "devtools/console/overlay_canvas.h"
#include "devtools/console/performance_overlay.h"
#include "devtools/console/recording_canvas.h"
#include "foundation/platform/process_statistics.h"

namespace performance_overlay_test {

namespace {

uint32_t ticks = 0;
uint32_t FakeTicks() { return ticks; }
uint64_t privateBytes = 0;
uint64_t FakePrivateBytes() { return privateBytes; }

class FakeItem : public TSoundItem {
 public:
  FakeItem(const char16_t* name, int32_t volume, bool playing, bool looping)
      : volume_(volume), playing_(playing), looping_(looping) {
    fileName = name;
  }
  void Play() override {}
  void Stop() override {}
  void ApplyGain() override {}
  void Mute() override {}
  void SetFactor(float) override {}
  int32_t GetVolume() override { return volume_; }
  int32_t GetBalance() override { return 0; }
  bool IsPlaying() override { return playing_; }
  int32_t GetPosition() override { return 0; }
  int32_t GetLength() override { return 0; }
  float GetReservedValue() override { return 0; }
  bool IsLooping() override { return looping_; }
  void Pause() override {}

 private:
  int32_t volume_;
  bool playing_, looping_;
};

// A sound interface whose item list the test fills; it checks that the
// list's lock is held whenever the list is read.
class ListedSound : public soundtest::RecordingSound {
 public:
  const TSoundItemList& GetSoundItems() const override {
    // The lock is recursive: another thread must find it taken.
    bool taken = false;
    std::thread([&] {
      taken = const_cast<TMutex&>(mutex).TryLock();
      if (taken) const_cast<TMutex&>(mutex).Unlock();
    }).join();
    if (taken) lockedWhileRead = false;
    return items;
  }
  TMutex& GetListMutex() override { return mutex; }
  TSoundItemList items;
  TMutex mutex;
  mutable bool lockedWhileRead = true;
};

class PerformanceOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStatistics();
    ticks = 0;
    privateBytes = 100u << 20;
    SetStatisticsClock(&FakeTicks);
    SetPrivateBytesSource(&FakePrivateBytes);
    services.sound = &sound;
  }
  void TearDown() override {
    SetStatisticsClock(nullptr);
    SetPrivateBytesSource(nullptr);
    ResetProcessStatistics();
  }
  void Draw() {
    canvas.calls.clear();
    DrawPerformanceOverlay(services, canvas);
  }
  // The `count` calls from the one equal to `first` on.
  std::vector<std::string> From(const std::string& first, size_t count) const {
    auto at = std::find(canvas.calls.begin(), canvas.calls.end(), first);
    if (at == canvas.calls.end()) return {"<no " + first + ">"};
    const size_t left = size_t(canvas.calls.end() - at);
    return std::vector<std::string>(at, at + std::min(count, left));
  }

  ListedSound sound;
  TFakeDevToolsServices services;
  TRecordingCanvas canvas;
};

TEST_F(PerformanceOverlay, HeaderAndOneLinePerSound) {
  UpdateFrameTimeAverage();
  for (int i = 0; i < 40; ++i) {
    ticks += 16;
    UpdateFrameTimeAverage();
  }
  auto playing = std::make_unique<FakeItem>(u"music.ogg", 80, true, true);
  playing->voice = std::make_unique<soundengine::AudioVoice>(std::make_unique<soundengine::AudioSourceBus>());
  sound.items.push_back(std::move(playing));
  sound.items.push_back(std::make_unique<FakeItem>(u"quiet.wav", 50, false, false));
  Draw();
  const std::vector<std::string> want = {
      "font 0",
      "fill 0,0 300x30 #343434 1",
      // 17M: no texture pages, only the draw buffers and the framebuffer.
      "text 5,0 '15.5 ms 17M 100M'",
      "text 400,0 'music.ogg 0.000000 80.000000 0 0  true loopPlays'",
      // Without a voice: no state word, position and length 0.
      "text 400,30 'quiet.wav 0.000000 50.000000 0 0 '",
  };
  EXPECT_EQ(std::vector<std::string>(canvas.calls.begin(), canvas.calls.begin() + 5), want);
  EXPECT_TRUE(sound.lockedWhileRead);
}

TEST_F(PerformanceOverlay, MemoryColumnStacksTheLedgerWithItsTemporaryEntries) {
  AddMemoryEntry(10 << 20, u"Struktur");
  AddMemoryEntry(-5, u"Freed");
  Draw();
  const std::vector<std::string> want = {
      "fill 10,40 30x500 #CCCCCC 0.5",
      "fill 45,55 15x20 #FF0000 1",
      "text 60,40 'Struktur 10MB'",
      "fill 10,40 30x50 #FF0000 0.8",
      // Negative: shown as 1 byte, the bar has no height.
      "fill 45,104 15x20 #FFFF00 1",
      "text 60,89 'Freed 0MB'",
      "fill 10,89 30x0 #FFFF00 0.8",
      // Labels closer than a line apart move down by a line.
      "fill 45,120 15x20 #00FF00 1",
      "text 60,105 'LUA 0MB'",
      "fill 10,89 30x0 #00FF00 0.8",
      "fill 45,136 15x20 #0000FF 1",
      "text 60,121 'Sounds 0MB'",
      "fill 10,89 30x0 #0000FF 0.8",
      "text 40,508 'Private Bytes  100MB'",
  };
  EXPECT_EQ(From(want[0], want.size()), want);
  // The temporary entries are gone again; the negative one stays at 1 byte.
  ASSERT_EQ(GetMemoryLedger().size(), 2u);
  EXPECT_EQ(GetMemoryLedger()[1].bytes, 1);
}

TEST_F(PerformanceOverlay, LedgerColoursRepeatAfterTenAndUnreadableBytesHideTheColumn) {
  for (int i = 0; i < 10; ++i) AddMemoryEntry(1 << 20, u"Entry");
  Draw();
  std::vector<std::string> swatches;
  for (const std::string& call : canvas.With("fill 45,")) swatches.push_back(call.substr(call.find('#'), 7));
  const std::vector<std::string> want = {"#FF0000", "#FFFF00", "#00FF00", "#0000FF", "#00FFFF", "#FFFF00",
                                         "#000000", "#000000", "#000000", "#000000", "#FF0000", "#FFFF00"};
  EXPECT_EQ(swatches, want);

  privateBytes = 0;
  Draw();
  EXPECT_TRUE(canvas.With("fill 10,").empty());
  EXPECT_TRUE(canvas.With("fill 45,").empty());
  EXPECT_TRUE(canvas.With("text 40,").empty());
  EXPECT_EQ(canvas.calls[2], "text 5,0 '0.0 ms 17M 0M'");
  EXPECT_EQ(GetMemoryLedger().size(), 10u);
}

TEST_F(PerformanceOverlay, VideoMemoryColumnAndLegendInTheBarsColours) {
  Draw();
  // 500 pixels for the estimate of 18,294,400 bytes: draw buffers 273, framebuffer 226.
  const std::vector<std::string> want = {
      "fill 460,40 30x500 #CCCCCC 0.5",
      "fill 460,40 30x0 #0000FF 0.5",
      "fill 460,40 30x0 #00FFFF 0.5",
      "fill 460,40 30x273 #FF0000 0.5",
      "fill 460,313 30x226 #00FF00 0.5",
      "text 490,40 'VRAM Bytes  17MB'",
      "fill 495,87 10x20 #0000FF 0.8",
      "text 510,72 'Cached  0MB'",
      "fill 495,103 10x20 #00FFFF 0.8",
      "text 510,88 'Used   0MB'",
      "fill 495,119 10x20 #FF0000 0.8",
      "text 510,104 'Draw Buffers  9MB'",
      "fill 495,135 10x20 #00FF00 0.8",
      "text 510,120 'Framebuffer  7MB'",
  };
  EXPECT_EQ(From(want[0], want.size()), want);
}

TEST_F(PerformanceOverlay, FrameGraphColoursByFrameTime) {
  auto frame = [](uint32_t ms) {
    ticks += ms;
    StopFrameTimer(3);
    StartFrameTimer(3);
  };
  StartFrameTimer(3);
  frame(20);
  Draw();
  EXPECT_TRUE(canvas.With("line").empty()) << "one complete row is the newest: nothing to draw";
  for (uint32_t ms : {50u, 400u, 401u, 5u}) frame(ms);
  Draw();
  const std::vector<std::string> want = {
      "begin batch",
      "line 10,940 10,960 #00FF00 1",  "line 10,960 10,960 #FF0000 1",  "line 10,960 10,960 #FF0000 1",
      "line 11,910 11,960 #00FFFF 1",  "line 11,960 11,960 #FF0000 1",  "line 11,960 11,960 #FF0000 1",
      "line 12,560 12,960 #0000FF 1",  "line 12,960 12,960 #FF0000 1",  "line 12,960 12,960 #FF0000 1",
      "line 13,559 13,960 #7F00FF 1",  "line 13,960 13,960 #FF0000 1",  "line 13,960 13,960 #FF0000 1",
      "end batch",
  };
  EXPECT_EQ(From("begin batch", want.size()), want);
}

}  // namespace

namespace {

// At 640 x 480 every text of the overlay ends inside the window: the sound
// lines at x 400 and the video memory legend at x 510 are cut at the edge,
// and a text that would start below the window is left out.
TEST_F(PerformanceOverlay, At640x480EveryTextEndsInsideTheWindow) {
  sound.items.push_back(std::make_unique<FakeItem>(u"a_long_sound_file_name.ogg", 80, true, true));
  canvas.calls.clear();
  DrawPerformanceOverlay(services, canvas, 640, 480);
  int texts = 0;
  bool soundLine = false;
  for (const std::string& call : canvas.calls) {
    if (call.rfind("text ", 0) != 0) continue;
    ++texts;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(call.c_str(), "text %d,%d", &x, &y), 2) << call;
    const size_t open = call.find('\''), close = call.rfind('\'');
    const int32_t width = int32_t(close - open - 1) * 8;  // the recording canvas: 8 pixels a unit
    EXPECT_LE(x + width, 640) << call;
    EXPECT_LT(y, 480) << call;
    if (x == 400) soundLine = call.find("'a_long_sound_file_name.ogg 0.0") != std::string::npos;
  }
  EXPECT_GE(texts, 6);
  // Cut, not dropped: the sound line still begins with its file name.
  EXPECT_TRUE(soundLine);
  // Without a window size the overlay draws as laid out: the same line runs on.
  Draw();
  EXPECT_NE(std::find(canvas.calls.begin(), canvas.calls.end(),
                      "text 400,0 'a_long_sound_file_name.ogg 0.000000 80.000000 0 0  true loop'"),
            canvas.calls.end());
}

TEST(ClippingCanvas, CutsAtTheRightEdgeAndDropsWhatStartsOutside) {
  TRecordingCanvas inner;
  TClippingCanvas clipped(inner, 100, 50);
  struct Case {
    int32_t x, y;
    const char* text;
    const char* drawn;  // nullptr: nothing drawn
  } cases[] = {
      {0, 0, "short", "text 0,0 'short'"},
      {0, 0, "exactly twelve..", "text 0,0 'exactly twel'"},  // 128 pixels: 12 units fit
      {60, 10, "abcdef", "text 60,10 'abcde'"},               // 40 pixels of room
      {92, 0, "ab", "text 92,0 'a'"},
      {96, 0, "ab", nullptr},  // not even one unit fits
      {100, 0, "a", nullptr},  // at the right edge
      {0, 50, "below", nullptr},
      {0, 49, "last row", "text 0,49 'last row'"},
  };
  for (const Case& c : cases) {
    inner.calls.clear();
    clipped.DrawText(TString::ConstructFromUtf8(c.text), TPoint(c.x, c.y));
    if (c.drawn == nullptr) {
      EXPECT_TRUE(inner.calls.empty()) << c.text << " at " << c.x << "," << c.y;
    } else {
      ASSERT_EQ(inner.calls.size(), 1u) << c.text;
      EXPECT_EQ(inner.calls[0], c.drawn);
    }
  }
  // A surrogate pair is never split.
  TString pair = TString::ConstructFromUtf8("abcdefghijk");
  pair += u"\U0001F600";
  inner.calls.clear();
  clipped.DrawTextAlpha(pair, TPoint(0, 0), 0.5f);
  ASSERT_EQ(inner.calls.size(), 1u);
  EXPECT_EQ(inner.calls[0], "text 0,0 'abcdefghijk' 0.5");
}

}  // namespace

}  // namespace performance_overlay_test
