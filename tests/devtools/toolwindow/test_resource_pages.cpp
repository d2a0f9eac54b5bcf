// The Sounds, Animations, Textures and Frame Capture pages: the sound rows
// of the sound system on OpenAL Soft's null device with its audio thread
// running, the running animations of the game fixture with the preview's
// clamp, the texture page rows, and the frame capture list that stays empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devtools/null_services.h"
#include "audio/engine/audio_mixer.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/openal_driver_environment.h"
#include "audio/support/sound_fixtures.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/resource_pages.h"
#include "foundation/platform/thread.h"
#include "foundation/text/text_convert.h"
#include "gui/list_box.h"
#include "gui/widgets.h"
#include "lua/support/lua_session.h"
#include "render/texture_pages.h"
#include "runtime/animations/running_animations.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

namespace {

namespace id = schema::id;
namespace table = schema::table;

// Initialised at namespace scope, so the environment is registered before the tests run. The sound
// test also takes its file tree from here.
audiotest::TOpenALDriverEnvironment* const g_device = audiotest::AddOpenALDriverEnvironment("null");

// Hands the page whatever sound system the test has put in the field. Null stands for no sound
// system, which the sound test uses to empty the rows.
class PageServices : public TNullDevToolsServices {
 public:
  TSoundInterface* GetDevToolsSoundInterface() override { return sound; }
  TSoundInterface* sound = nullptr;
};

class ResourcePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDevToolsServices(&services);
    tool.Build(1000, 800);
  }
  void TearDown() override { SetDevToolsServices(nullptr); }
  // Opens a tab and returns its page as the expected type. Another page type gives null, so
  // callers assert on the result before using it.
  template <typename Page>
  Page* Open(int32_t tab) {
    tool.OpenTab(tab);
    EXPECT_TRUE(tool.pageRefreshActive);
    return dynamic_cast<Page*>(tool.GetPage());
  }

  PageServices services;
  TDeveloperTool tool;
};

// Makes one bus record with at most one child. A null child leaves the link list empty, which
// makes the bus a leaf.
TKesObjRef Bus(gametest::TGameDb& db, const std::string& name, int32_t type, const std::string& settings,
               const TKesObjRef& child) {
  TKesObjRef bus = db.Make(table::AudioBusses, WideFromUtf8(name.c_str()).c_str());
  bus.SetInt(id::AudioBusType, type, kSetSilent);
  bus.SetStr(id::AudioBusSettings, WideFromUtf8(settings.c_str()), kSetSilent);
  TKesObjRefList children;
  if (!child.IsNull()) children.PushBack(child, true);
  bus.SetLinks(id::AudioBusLinks, children, false);
  return bus;
}

}  // namespace

TEST_F(ResourcePagesTest, SoundsListItemsThenEachVoicesBusTreeRootFirst) {
  gametest::TGameDb db;
  auto sound = std::make_unique<TSoundFFMPEG>();
  ASSERT_TRUE(sound->HasAudioDevice());
  services.sound = sound.get();
  const TString tone = soundtest::WriteTone(g_device->Tree()->At("tone.wav"), 5000, 0.5);
  const int32_t playing = sound->PlaySound(tone, TKesObjRef(), 0, 0, false, 1, 0, 0);
  const int32_t paused = sound->PlaySound(tone, TKesObjRef(), 0, 0, false, 2, 0, 0);
  ASSERT_GE(playing, 0);
  ASSERT_GE(paused, 0);
  // Both items stay in the list; the paused one is there to give the second icon.
  sound->Pause(paused);
  // A bus object ten levels deep: nine mix buses over a looping sound.
  TKesObjRef below = Bus(db, "level9", 3,
                         "[{'type':'sound','src':'kespath:" + g_device->Tree()->At("tone.wav") +
                             "','volume':0,'loops':0,'looping':true}]",
                         TKesObjRef());
  // Builds from the leaf upwards: each pass wraps the bus made before it, so level8 links level9
  // and after the last pass the variable holds the root, level0.
  for (int32_t level = 8; level >= 0; --level)
    below = Bus(db, "level" + std::to_string(level), 0, "[{'type':'mix'}]", below);
  sound->StartBusObject(below, 0, 0);
  {
    // The audio thread shares this list, so it is read under its lock. The block releases the lock
    // before the page is opened and refreshed.
    TMutexLocker hold(sound->GetFreeVoiceLock());
    ASSERT_EQ(sound->GetFreeVoices().size(), 1u);
  }

  auto* page = Open<SoundsPage>(8);
  ASSERT_NE(page, nullptr);
  tool.pageRefresh();
  // Refers into the open page, so it must not be used once the tab changes at the end of the test.
  SoundsPageProvider& rows = *page->rows;
  ASSERT_EQ(rows.soundItems.size(), 2u);
  // Each item's own voice is one source bus; then the bus object's chain.
  std::vector<int32_t> depths = {0, 0};
  // Gives 0, 0 for the two tones, then 0 to 9 for the chain: twelve depths for twelve buses.
  for (int32_t level = 0; level < 10; ++level) depths.push_back(level);
  EXPECT_EQ(rows.busDepths, depths);
  ASSERT_EQ(rows.buses.size(), 12u);
  // The offset of 2 skips the buses of the two tones.
  for (int32_t level = 0; level < 10; ++level)
    EXPECT_EQ(rows.buses[size_t(2 + level)]->name, "level" + std::to_string(level));
  // Two sound items plus twelve buses make 14 rows, numbered 0 to 13.
  ASSERT_EQ(rows.GetCount(), 14);
  ASSERT_EQ(rows.texts.size(), 14u);
  EXPECT_TRUE(rows.GetText(0).starts_with(U(tone) + " ")) << rows.GetText(0);
  // The last row is at depth 9 and is indented by three spaces a level, 27 in all; the 6 is the
  // length of "level9".
  EXPECT_EQ(rows.GetText(13).substr(0, 27 + 6), std::string(27, ' ') + "level9");
  // One past the last row yields an empty text.
  EXPECT_EQ(rows.GetText(14), "");

  // The play state icons: sound rows only.
  ItemStyle style("listboxitem");
  const GuiRect at{100, 50, 300, 20};
  // Returns the name of the row's first mark, or an empty string for a row without marks.
  auto icon = [&](int32_t row) {
    const auto marks = rows.MarksFor(at, row, style);
    return marks.empty() ? std::string() : marks[0].name;
  };
  EXPECT_EQ(icon(0), "play.png");
  EXPECT_EQ(icon(1), "pause.png");
  EXPECT_EQ(icon(2), "");
  EXPECT_EQ(icon(13), "");

  // A voice that ends changes the rows on the next frame. Meanwhile the
  // audio thread keeps streaming: the refreshes read under its locks.
  sound->Stop(playing);
  // Each refresh has to leave as many texts as rows, even if the stopped voice goes away somewhere
  // in between.
  for (int32_t frame = 0; frame < 1000; ++frame) {
    tool.pageRefresh();
    ASSERT_EQ(rows.texts.size(), size_t(rows.GetCount()));
  }
  // The stopped item leaves the list only after some time, so Update is called repeatedly until
  // one item is left or the wait runs out.
  ASSERT_TRUE(soundtest::WaitFor([&] { return soundtest::ItemCount(*sound) == 1; }, 3000, [&] { sound->Update(); }));
  tool.pageRefresh();
  EXPECT_EQ(rows.soundItems.size(), 1u);
  // The ended tone takes its one source bus along, 12 - 1 = 11, and the paused tone moves up to
  // row 0.
  EXPECT_EQ(rows.buses.size(), 11u);
  EXPECT_EQ(icon(0), "pause.png");
  services.sound = nullptr;
  tool.pageRefresh();
  EXPECT_EQ(rows.GetCount(), 0);
  // The order matters: the page is left first, then the sound system is destroyed, and the mixer
  // tree cache is cleared while the database holding the bus objects still exists.
  page = nullptr;
  tool.OpenTab(14);
  sound.reset();
  soundengine::ClearMixerTreeCache();
}

TEST_F(ResourcePagesTest, AnimationsFollowTheRunningListAndThePreviewClamps) {
  luatest::TLuaSession session;
  TKesObjRefList animations;
  session.Db().GetTableObjects(table::Animations, animations, false);
  // The test starts the first three animations, so the table must hold at least that many.
  ASSERT_GE(animations.size(), 3u);
  auto* page = Open<PreviewPage>(9);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->label->GetText(), "\n\n\n\n\n\n");
  EXPECT_EQ(page->GetSelected(), -1);
  // None running: the preview names an invalid animation.
  page->PaintPreview();
  EXPECT_EQ(page->label->GetText(), "Invalid Animation\n");

  std::vector<std::string> names;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(StartAnimationInstance(animations.At(i), false, 100.0f), nullptr);
    // The names are collected in starting order, which is the order the rows must show.
    names.push_back(animations.At(i).GetName().c_str());
  }
  tool.pageRefresh();
  EXPECT_EQ(page->rows->GetItems(), names);
  // Calls the selection handler directly, as the list box would after a click on the third row.
  page->rows->OnSelectionChanged({2});
  EXPECT_EQ(page->GetSelected(), 2);
  page->PaintPreview();
  EXPECT_NE(page->label->GetText(), "Invalid Animation\n");
  EXPECT_NE(page->label->GetText().find('\n'), std::string::npos);

  // The selected animation stops: the rows move up and the index is clamped
  // to the last running animation.
  StopRunningAnimation(2, GetRunningAnimations()[2]->GetAnimationData());
  UpdateAnimations(0);
  tool.pageRefresh();
  // The expected rows are cut to the running count, so they are the leading names that remain once
  // the last one is gone.
  EXPECT_EQ(page->rows->GetItems(), std::vector<std::string>(names.begin(), names.begin() + GetRunningAnimationCount()));
  // The index is read only after painting, because painting is where the clamp is expected: with
  // two animations left, 2 becomes 1.
  page->PaintPreview();
  EXPECT_EQ(page->GetSelected(), GetRunningAnimationCount() - 1);
  DeleteAllAnimations();
  tool.pageRefresh();
  EXPECT_TRUE(page->rows->GetItems().empty());
  // With nothing running, the same clamp ends at 0 - 1 = -1, which means no selection.
  page->PaintPreview();
  EXPECT_EQ(page->GetSelected(), -1);
  EXPECT_EQ(page->label->GetText(), "Invalid Animation\n");
}

TEST_F(ResourcePagesTest, TexturesListEveryPageAndFrameCaptureStaysEmpty) {
  auto& pages = GetTexturePages();
  const size_t before = pages.size();
  // The page list is shared by the whole process. The row texts are plain indexes, so the test
  // needs it empty to expect "0", "1", "2".
  ASSERT_EQ(before, 0u);
  for (int32_t i = 0; i < 3; ++i) pages.push_back(std::make_unique<TTexturePage>());
  auto* textures = Open<PreviewPage>(10);
  ASSERT_NE(textures, nullptr);
  EXPECT_EQ(textures->label->GetText(), "\n");
  EXPECT_EQ(textures->rows->GetItems(), (std::vector<std::string>{"0", "1", "2"}));
  pages.pop_back();
  tool.pageRefresh();
  EXPECT_EQ(textures->rows->GetItems(), (std::vector<std::string>{"0", "1"}));
  // Without a texture a page draws nothing and the label keeps its text.
  textures->rows->OnSelectionChanged({1});
  textures->PaintPreview();
  EXPECT_EQ(textures->label->GetText(), "\n");
  // Empties the shared list again, so that the pages made here do not outlast the test.
  pages.clear();

  auto* capture = Open<FrameCapturePage>(14);
  ASSERT_NE(capture, nullptr);
  // The planted row proves that a refresh clears the list, which an already empty list could not
  // show.
  capture->rows->Add("left over");
  tool.pageRefresh();
  EXPECT_EQ(capture->rows->GetCount(), 0);
}
