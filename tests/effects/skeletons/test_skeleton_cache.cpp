// The skeleton cache: the skeleton-text test, reference counts by path and
// by outfit id, file lists that match after normalising, and players that a
// changed list replaces while others still hold them.
#include <gtest/gtest.h>

#include <string>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "effects/spine/spine_extension.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using namespace skeletontest;

TEST(SkeletonText, TellsSkeletonExportsFromOtherJson) {
  const struct {
    std::string text;
    bool skeleton;
  } cases[] = {
      {R"({"skeleton":{"spine":"3.8"}})", true},
      {R"({"skeleton": broken beyond repair)", true},  // the quick test does not parse
      {R"(   {  "bones":[],  "skeleton":{}})", true},  // found late: parsed
      {R"({"bones":[],"other":1,"skeleton":{}})", true},
      {R"({"bones":[],"other":1,"skeleton":{})", false},  // malformed
      {R"({"bones":[],"other":1,"skeleton":{}} x)", false},
      {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "skeleton"])", false},
      {R"({"bones":[],"other":1,"skin":{"skeleton":1}})", false},
      {R"("just a string")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<BonesSystem> player(CreateBonesSystem(c.text.data(), c.text.size()));
    EXPECT_EQ(player != nullptr, c.skeleton);
    if (player) {
      EXPECT_NE(dynamic_cast<BonesSystem_Spine*>(player.get()), nullptr);
    }
  }
  // Deep nesting is parsed without recursion.
  const std::string deep = "{\"bones\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"skeleton\":1}";
  std::unique_ptr<BonesSystem> player(CreateBonesSystem(deep.data(), deep.size()));
  EXPECT_NE(player, nullptr);
}

TEST(SkeletonText, DefaultExtensionIsOneObject) {
  EXPECT_NE(GetDefaultSpineExtension(), nullptr);
  EXPECT_EQ(GetDefaultSpineExtension(), GetDefaultSpineExtension());
}

class SkeletonCache : public ::testing::Test {
 public:
  void SetUp() override {
    tree.WriteFile("a.json", RigText(Rig(Animations("a", 1))));
    tree.WriteFile("b.json", RigText(Rig(Animations("b", 2))));
    tree.WriteFile("not.json", R"({"bones":[]})");
  }
  TempTree tree;
  TSpineCache cache;
};

TEST_F(SkeletonCache, PathsShareOnePlayerUntilTheLastRelease) {
  BonesSystem* first = cache.Load(tree.Wide("a.json"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->referenceCount, 0);
  EXPECT_EQ(cache.Load(tree.Wide("a.json")), first);
  EXPECT_EQ(first->referenceCount, 1);
  EXPECT_EQ(first->fileNames, (std::vector<TString>{tree.Wide("a.json")}));
  EXPECT_EQ(static_cast<BonesSystem_Spine*>(first)->GetSkeletonCount(), 1);
  // Case counts: another entry (the file itself is found case-insensitively).
  TString upper = tree.Wide("a.json");
  upper.back() = u'N';
  BonesSystem* other = cache.Load(upper);
  EXPECT_NE(other, first);
  cache.Release(other);
  cache.Release(first);
  EXPECT_EQ(first->referenceCount, 0);
  EXPECT_EQ(cache.Load(tree.Wide("a.json")), first);  // still cached
  cache.Release(first);
  cache.Release(first);
  // Deleted: the next load makes a new player (ASan would see a use of the old one).
  BonesSystem* again = cache.Load(tree.Wide("a.json"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->referenceCount, 0);
  cache.Release(again);
  // Not a skeleton, missing, or not held: nothing is stored or changed.
  EXPECT_EQ(cache.Load(tree.Wide("not.json")), nullptr);
  EXPECT_EQ(cache.Load(tree.Wide("none.json")), nullptr);
  BonesSystem_Spine stranger;
  cache.Release(&stranger);
  cache.Release(nullptr);
  EXPECT_EQ(stranger.referenceCount, 0);
}

// A file that gives no player is named in the log with the reason, loaded
// by path or as an outfit's first file.
TEST_F(SkeletonCache, AFileThatIsNoSkeletonIsNamedWithItsReason) {
  tree.WriteFile("empty.json", "");
  tree.WriteFile("text.json", "not json at all");
  tree.WriteFile("list.json", "[1, 2]");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"empty.json", "the file is empty"},
      {"text.json", "it is no JSON (Invalid value. at byte 1)"},
      {"list.json", "its JSON is no object"},
      {"not.json", "its JSON has no \"skeleton\" member"},
  };
  for (const auto& c : cases) {
    const std::string line = "spine: " + tree.At(c.file) + " is no skeleton: " + c.reason;
    {
      TLogCapture log;
      EXPECT_EQ(cache.Load(tree.Wide(c.file)), nullptr) << c.file;
      EXPECT_EQ(log.Count(line), 1) << log.Joined();
    }
    {
      TLogCapture log;
      EXPECT_EQ(cache.LoadFiles(3, {tree.Wide(c.file)}), nullptr) << c.file;
      EXPECT_EQ(log.Count(line), 1) << log.Joined();
    }
  }
}

TEST_F(SkeletonCache, OutfitListsMatchAfterNormalising) {
  const std::vector<TString> files = {tree.Wide("a.json"), tree.Wide("b.json")};
  BonesSystem* player = cache.LoadFiles(7, files);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(static_cast<BonesSystem_Spine*>(player)->GetSkeletonCount(), 2);
  // Backslashes against slashes and a container qualification still match.
  std::vector<TString> spelled = files;
  for (char16_t& c : spelled[0])
    if (c == u'\\') c = u'/';
  spelled[1] += u"#s#001#00002#";
  EXPECT_EQ(cache.LoadFiles(7, spelled), player);
  EXPECT_EQ(player->referenceCount, 1);
  EXPECT_EQ(cache.LoadFiles(7, {}), nullptr);  // a changed (empty) list drops the old entry
  EXPECT_EQ(cache.GetRetiredCount(), 1u);      // ... which its two holders still have
  cache.Release(player);
  EXPECT_EQ(cache.GetRetiredCount(), 1u);
  cache.Release(player);
  EXPECT_EQ(cache.GetRetiredCount(), 0u);
  EXPECT_EQ(cache.LoadFiles(8, {tree.Wide("not.json")}), nullptr);
  EXPECT_EQ(cache.LoadFiles(8, {tree.Wide("none.json")}), nullptr);
}

class SkeletonCacheDrawing : public ManagerTest {
 public:
  void SetUp() override {
    tree.WriteFile("a.json", RigText(Rig(Animations("a", 1))));
    tree.WriteFile("b.json", RigText(Rig(Animations("b", 1))));
    Make();
  }
  void TearDown() override {
    cache.Clear();
    ManagerTest::TearDown();
  }
  TempTree tree;
  TSpineCache cache;
};

TEST_F(SkeletonCacheDrawing, AReplacedPlayerLivesUntilItsLastHolderReleasesIt) {
  BonesSystem* old = cache.LoadFiles(3, {tree.Wide("a.json")});
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(cache.LoadFiles(3, {tree.Wide("a.json")}), old);
  // The outfit's list changes: a new player; the old one has two holders.
  BonesSystem* fresh = cache.LoadFiles(3, {tree.Wide("b.json")});
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(cache.GetRetiredCount(), 1u);
  const int32_t handle = old->PlayAnimation("a0", true);
  ASSERT_EQ(handle, 0);
  cache.Release(old);
  // The last holder still plays and draws it.
  old->SeekAnimation(handle, 0.5f, false);
  old->Draw(handle, TMatrix3(), 1, 1, 1, 1);
  EXPECT_FLOAT_EQ(old->GetPlayTime(handle), 0.5f);
  cache.Release(old);
  EXPECT_EQ(cache.GetRetiredCount(), 0u);
  EXPECT_EQ(cache.LoadFiles(3, {tree.Wide("b.json")}), fresh);
  cache.Release(fresh);
  cache.Release(fresh);
}

}  // namespace
