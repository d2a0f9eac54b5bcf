#include <gtest/gtest.h>

#include <memory>

#include "app/screen/loading_control.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/openal_device.h"
#include "audio/support/sound_fixtures.h"
#include "pictures/support/picture_io_fixture.h"

namespace loading_control_test {

namespace {

class LoadingControl : public PictureTest {
 protected:
  // A 640 × 480 screen, a 400 × 300 background and a 200 × 20 status bar at
  // (100, 250) inside it.
  // The manager and the files are made once a test.
  TLoadingSettings Settings(bool cover, TPoint background = {400, 300}) {
    if (!manager) {
      Make();
      WritePictureFile(tree.At("bar.png"), PatternImage(200, 20, true, 5), false);
    }
    const std::string name = "back" + std::to_string(background.x) + ".png";
    if (!TempTree::Exists(tree.At(name)))
      WritePictureFile(tree.At(name), PatternImage(background.x, background.y, false, 3), false);
    TLoadingSettings settings;
    settings.background = Sprite(name);
    settings.status = Sprite("bar.png");
    settings.cover = cover;
    settings.statusPosition = {100, 250};
    settings.screenSize = {640, 480};
    return settings;
  }
  int Draws() const { return device->Count("DrawTriangles") + device->Count("DrawIndexedTriangles"); }
};

TEST_F(LoadingControl, SetupCentresTheBackgroundAndPlacesTheStatusInsideIt) {
  TLoadingControl control;
  control.Setup(Settings(true), nullptr);
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(120, 90));
  EXPECT_EQ(control.GetStatusPosition(), TPoint(220, 340));
  EXPECT_EQ(control.GetStatusPicture().GetPosition(), TPoint(220, 340));
  EXPECT_TRUE(control.GetStatusArea() == TRect(100, 250, 200, 20));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 0, 20));
}

TEST_F(LoadingControl, ABackgroundAsLargeAsTheScreenSitsAtTheOrigin) {
  TLoadingControl control;
  control.Setup(Settings(false, {640, 480}), nullptr);
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(0, 0));
  EXPECT_EQ(control.GetStatusPosition(), TPoint(100, 250));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 200, 20));
}

TEST_F(LoadingControl, ProgressRevealsOrShrinksTheStatusPicture) {
  struct Row {
    bool cover;
    int32_t done, total;
    int32_t clipWidth;
    int32_t statusX;
  } rows[] = {
      {true, 0, 12, 0, 220},     {true, 6, 12, 100, 220},  {true, 12, 12, 200, 220},
      {true, 5, 12, 83, 220},    {false, 0, 12, 200, 220}, {false, 3, 12, 150, 270},
      {false, 12, 12, 0, 420},   {false, 7, 12, 83, 336},
      // Counts from the loader outside 0..total: held to the ends.
      {true, 20, 12, 200, 220},  {true, -3, 12, 0, 220},   {false, 20, 12, 0, 420},
      // No total shows no progress rather than dividing by zero.
      {true, 5, 0, 0, 220},      {false, 5, 0, 200, 220},  {false, 5, -4, 200, 220},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.cover << " " << row.done << "/" << row.total);
    TLoadingControl control;
    control.Setup(Settings(row.cover), nullptr);
    control.SetProgress(row.done, row.total);
    EXPECT_EQ(control.GetClip().width, row.clipWidth);
    EXPECT_EQ(control.GetClip().height, 20);
    EXPECT_EQ(control.GetStatusPosition(), TPoint(row.statusX, 340));
    EXPECT_EQ(control.GetStatusPicture().GetPosition(), TPoint(row.statusX, 340));
  }
}

TEST(LoadingRepaint, IsDueFirstWhenFullAndAfterTheInterval) {
  struct Row {
    uint64_t nowMs;
    bool full;
    bool due;
  };
  // Taken one after the other on one control; the interval counts from the
  // last repaint taken.
  const Row rows[] = {
      {5000, false, true},   // the first
      {5001, false, false},  // within the interval
      {5099, false, false},
      {5099, true, true},    // full progress always shows
      {5150, false, false},  // counted from 5099
      {5199, false, true},   // one interval after 5099
      {5200, false, false},
      {4000, false, true},   // a clock that went back
      {4050, false, false},
  };
  TLoadingControl control;
  for (const Row& row : rows) {
    EXPECT_EQ(control.TakeRepaint(row.nowMs, row.full), row.due) << "at " << row.nowMs;
  }
  static_assert(TLoadingControl::kRepaintMs == 100);
}

TEST_F(LoadingControl, FullProgressIsForcedOnlyWhileTheScreenShowsLess) {
  TLoadingControl control;
  EXPECT_TRUE(control.TakeRepaint(1000, false));
  EXPECT_TRUE(control.TakeRepaint(1010, true));
  // Shown already: full progress again waits for the interval like any step.
  EXPECT_FALSE(control.TakeRepaint(1020, true));
  EXPECT_FALSE(control.TakeRepaint(1030, false));
  EXPECT_FALSE(control.TakeRepaint(1040, true));
  EXPECT_TRUE(control.TakeRepaint(1110, true));
  // Once less progress is on the screen, full progress shows at once again.
  EXPECT_TRUE(control.TakeRepaint(1300, false));
  EXPECT_TRUE(control.TakeRepaint(1310, true));
  // A new screen shows nothing yet.
  control.Setup(Settings(false), nullptr);
  EXPECT_TRUE(control.TakeRepaint(1320, true));
  EXPECT_FALSE(control.TakeRepaint(1330, true));
}

TEST_F(LoadingControl, SetupMakesTheNextRepaintDue) {
  TLoadingControl control;
  control.Setup(Settings(false), nullptr);
  EXPECT_TRUE(control.TakeRepaint(1000, false));
  EXPECT_FALSE(control.TakeRepaint(1010, false));
  control.Setup(Settings(false), nullptr);
  EXPECT_TRUE(control.TakeRepaint(1020, false));
  // With no interval every repaint is due.
  control.SetRepaintInterval(0);
  EXPECT_TRUE(control.TakeRepaint(1020, false));
  EXPECT_TRUE(control.TakeRepaint(1020, false));
}

TEST_F(LoadingControl, PaintDrawsBothPicturesAndMissingPicturesDrawNothing) {
  {
    TLoadingControl control;
    control.Setup(Settings(false), nullptr);
    const int before = Draws();
    control.Paint();
    EXPECT_GE(Draws() - before, 2);
  }
  TLoadingSettings settings = Settings(false);
  settings.background = Sprite("missing.png");
  settings.status = TSprite();
  TLoadingControl control;
  control.Setup(settings, nullptr);
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(320, 240));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 0, 0));
  const int before = Draws();
  control.Paint();
  control.SetProgress(3, 4);
  EXPECT_EQ(Draws(), before);
}

}  // namespace

namespace {

// The loading music through the real sound system on OpenAL Soft's null
// device.
class LoadingMusic : public LoadingControl {
 protected:
  void SetUp() override {
    LoadingControl::SetUp();
    audiotest::UseOpenALDriver("null", tree.Root());
    sound = std::make_unique<TSoundFFMPEG>();
  }
  void TearDown() override {
    sound.reset();
    LoadingControl::TearDown();
  }
  std::unique_ptr<TSoundFFMPEG> sound;
};

TEST_F(LoadingMusic, PlaysAsLoopingMusicUntilStopped) {
  ASSERT_TRUE(sound->HasAudioDevice());
  TLoadingSettings settings = Settings(true);
  settings.music = soundtest::WriteTone(tree.At("loading.wav"), 3000, 0.5);
  TLoadingControl control;
  control.Setup(settings, sound.get());
  ASSERT_GE(sound->GetCurrentMusicId(), 0);
  EXPECT_EQ(sound->GetCurrentMusicFile(), settings.music);
  EXPECT_TRUE(sound->IsFilePlaying(settings.music));
  EXPECT_TRUE(sound->IsLooping(sound->GetCurrentMusicId()));
  control.StopMusic(sound.get());
  EXPECT_FALSE(sound->IsFilePlaying(settings.music));
}

TEST_F(LoadingMusic, WithoutMusicOrSoundNothingPlays) {
  ASSERT_TRUE(sound->HasAudioDevice());
  TLoadingSettings settings = Settings(true);
  TLoadingControl control;
  control.Setup(settings, sound.get());
  EXPECT_EQ(sound->GetCurrentMusicId(), -1);
  EXPECT_EQ(soundtest::ItemCount(*sound), 0u);
  control.StopMusic(sound.get());

  // Music named, but no sound interface: the control remembers no music.
  settings.music = soundtest::WriteTone(tree.At("loading.wav"), 100, 0.5);
  TLoadingControl silent;
  silent.Setup(settings, nullptr);
  silent.StopMusic(sound.get());
  EXPECT_EQ(soundtest::ItemCount(*sound), 0u);
}

}  // namespace

}  // namespace loading_control_test
