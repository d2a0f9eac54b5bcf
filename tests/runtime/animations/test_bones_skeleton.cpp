// The skeleton seam that start-up installs: an object's skeleton file and
// an outfit's file set come from the skeleton cache, shared between the
// animations that play them and released with the last.
#include <gtest/gtest.h>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "runtime/animations/animation_test_fixture.h"
#include "runtime/animations/bones_skeleton.h"
#include "runtime/effects_hooks.h"
#include "support/temp_tree.h"

namespace animtest {
namespace {

// Loads skeletons through the installed runtime hooks and directly, and follows their handles
// until release. SetUp installs the hooks after the base fixture and writes two rigs to a
// temporary tree, one with "fly" and "sit", the other with "walk". Skeletons loaded for the same
// file share a player, so their handles come from one count. TearDown deletes the animations
// first, while the release hook still exists, and then resets the hooks and clears the cache so
// that nothing reaches the next test.
class BonesSkeletonTest : public AnimationTest {
 public:
  void SetUp() override {
    AnimationTest::SetUp();
    InstallBonesSkeletons();
    tree.WriteFile("bird.json", skeletontest::RigText(skeletontest::Rig({{"fly", 2, "arm"}, {"sit", 1, "leg"}})));
    tree.WriteFile("coat.json", skeletontest::RigText(skeletontest::Rig({{"walk", 3, "leg"}})));
  }
  void TearDown() override {
    AnimationTest::TearDown();
    SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
    GetSpineCache().Clear();
  }
  TempTree tree;
};

TEST_F(BonesSkeletonTest, ObjectSkeletonFromTheCacheSharedAndReleased) {
  EXPECT_EQ(RuntimeEffectsHooks().loadSkeleton, &LoadBonesSkeleton);
  object.SetPath(ObjectModel, tree.Wide("bird.json"), kSetSilent);
  TAnimationSkeleton* first = RuntimeEffectsHooks().loadSkeleton(object);
  TAnimationSkeleton* second = RuntimeEffectsHooks().loadSkeleton(object);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The handles are numbered in the order of selection across both skeletons, so 0 and then 1
  // shows that they share one player; separate players would both give 0.
  const int32_t fly = first->SelectAnimation(u"fly");
  const int32_t sit = second->SelectAnimation(u"sit");
  EXPECT_EQ(fly, 0);
  EXPECT_EQ(sit, 1);  // one player, two handles
  EXPECT_FLOAT_EQ(first->GetDuration(fly), 2);
  first->SetTrackTime(fly, 0.5f);
  EXPECT_FLOAT_EQ(first->GetTrackTime(fly), 0.5f);
  // An unknown animation name gives -1, and GetBounds below answers false for that handle.
  EXPECT_EQ(second->SelectAnimation(u"none"), -1);
  TRect bounds;
  EXPECT_TRUE(first->GetBounds(fly, bounds));
  EXPECT_FALSE(first->GetBounds(-1, bounds));
  first->ReleaseHandle(fly);
  // Each load needs its own release. The player goes only with the second one, which the fresh
  // handle count below relies on.
  RuntimeEffectsHooks().releaseSkeleton(first);
  RuntimeEffectsHooks().releaseSkeleton(second);
  // Both released: a new load builds a new player, whose first handle is 0 again.
  TAnimationSkeleton* again = RuntimeEffectsHooks().loadSkeleton(object);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->SelectAnimation(u"sit"), 0);
  RuntimeEffectsHooks().releaseSkeleton(again);
  // No file: no skeleton.
  object.SetPath(ObjectModel, tree.Wide("missing.json"), kSetSilent);
  EXPECT_EQ(RuntimeEffectsHooks().loadSkeleton(object), nullptr);
}

TEST_F(BonesSkeletonTest, OutfitFilesPlayByFileName) {
  TKesObjRef character = db.Make(table::Characters, u"hero");
  TKesObjRef outfit = db.Make(table::Outfits, u"coat", character, CharacterOutfits);
  TStringList files;
  files.push_back(TCompactString(tree.Wide("bird.json")));
  files.push_back(TCompactString(tree.Wide("coat.json")));
  outfit.SetPaths(OutfitModelFiles, files, kSetSilent);
  TAnimationSkeleton* skeleton = LoadBonesSkeleton(outfit);
  ASSERT_NE(skeleton, nullptr);
  // The file name chooses which rig of the outfit is searched. "walk" is the first selection on
  // this new player, hence handle 0, and its 3 seconds come from coat.json.
  const int32_t walk = skeleton->SelectAnimationFromFile(tree.Wide("coat.json"), u"walk");
  EXPECT_EQ(walk, 0);
  EXPECT_FLOAT_EQ(skeleton->GetDuration(walk), 3);
  // "fly" exists in bird.json, which this outfit also holds, but the search stays within the named
  // file and gives -1.
  EXPECT_EQ(skeleton->SelectAnimationFromFile(tree.Wide("coat.json"), u"fly"), -1);
  // Loaded by a direct call instead of the hook, so it is released by the matching direct call.
  ReleaseBonesSkeleton(skeleton);
}

}  // namespace
}  // namespace animtest
