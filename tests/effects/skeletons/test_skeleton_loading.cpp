// Loading players from skeleton files beside their atlases, from composed
// container entries and from memory; the attachment loader's pictures and
// the paths it refuses.
#include <gtest/gtest.h>

#include <memory>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/memory_buffer.h"
#include "pictures/picture_io.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using namespace skeletontest;

// One page with a single region, "arm", the same name as the rig helper's default attachment path,
// so a lookup in this atlas succeeds. The text must keep starting with the eight characters of
// "page.png": a later test swaps the page name by skipping exactly those.
const char kAtlas[] =
    "page.png\nsize: 64,32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "arm\n  rotate: false\n  xy: 2, 4\n  size: 10, 10\n  orig: 10, 10\n  offset: 0, 0\n  index: -1\n";

// Gives null for an unknown slot or one showing nothing. The casts are unchecked, so the slot must
// hold a region attachment whose player reads no atlas; with an atlas the same pointer is a
// spine::AtlasRegion.
TSpineRenderObject* RegionObject(BonesSystem_Spine& player, int skeleton, const char* slot) {
  spine::Slot* s = player.GetSkeleton(skeleton)->findSlot(slot);
  if (!s || !s->getAttachment()) return nullptr;
  return static_cast<TSpineRenderObject*>(
      static_cast<spine::RegionAttachment*>(s->getAttachment())->getRendererObject());
}

// An absent object and an object without a picture both give "", which is how the tests express a
// refused path.
std::string PicturePath(TSpineRenderObject* object) {
  return object && object->picture ? U(object->picture->GetFilePath()) : "";
}

class SkeletonLoading : public ::testing::Test {
 public:
  // The open container is global state that outlives the test's player, so leaving it open would
  // change where the next test's files are read from.
  void TearDown() override { OpenGameContainer(u"", u""); }  // back to loose files
  // Animations are named by prefix and number, so ("c", 2) gives "c0" and "c1". Different prefixes
  // let a test tell which skeleton answered.
  std::string Rig(const std::string& prefix, int animations, std::vector<std::string> paths = {"arm"}) {
    // The qualification is needed: inside this class a plain Rig would find the member itself.
    TRigSpec spec = skeletontest::Rig(Animations(prefix, animations));
    spec.paths = std::move(paths);
    return RigText(spec);
  }
  TempTree tree;
};

TEST_F(SkeletonLoading, AMissingFileKeepsTheLaterNamesOnTheirOwnSkeletons) {
  tree.WriteFile("one.json", Rig("a", 1));
  tree.WriteFile("three.json", Rig("c", 2));
  BonesSystem_Spine player;
  TLogCapture log;
  player.LoadFiles({tree.Wide("one.json"), tree.Wide("two.json"), tree.Wide("three.json")});
  EXPECT_EQ(player.GetSkeletonCount(), 2);
  ASSERT_EQ(player.fileNames.size(), 3u);
  // Indexed by name, holding the skeleton's index or -1. The third name has index 2 but skeleton
  // 1, so the two indices must not be interchanged after a failed load.
  EXPECT_EQ(player.fileSkeletons, (std::vector<int32_t>{0, -1, 1}));
  const std::string two = U(player.fileNames[1]);
  EXPECT_TRUE(log.Has("spine: missing file " + two));
  // The result is a handle, and handleSkeletons maps it to its skeleton. The failed play further
  // down uses up no handle, so the third file's animation gets 1.
  EXPECT_EQ(player.PlayFileAnimation(U(player.fileNames[0]), "a0", false), 0);
  EXPECT_EQ(player.handleSkeletons[0], 0u);
  // "c0" does exist in the third file, so -1 proves that the missing name did not slip to the
  // following skeleton.
  EXPECT_EQ(player.PlayFileAnimation(two, "c0", false), -1);
  EXPECT_TRUE(log.Has("File " + two + " is not in container"));
  EXPECT_EQ(player.PlayFileAnimation(U(player.fileNames[2]), "c1", false), 1);
  EXPECT_EQ(player.handleSkeletons[1], 1u);
  // Playing by file name also makes that file's skeleton the current one.
  EXPECT_EQ(player.GetCurrentSkeleton(), player.GetSkeleton(1));
}

TEST_F(SkeletonLoading, NamesUseSlashesWithoutQualificationAndPicturesLieBeside) {
  tree.MakeDir("F");
  tree.WriteFile("F/one.json", Rig("a", 1));
  BonesSystem_Spine player;
  TString name = tree.Wide("F\\one.json");
  const std::string plain = U(name);
  player.LoadFiles({name});
  ASSERT_EQ(player.GetSkeletonCount(), 1);
  ASSERT_EQ(player.fileNames.size(), 1u);
  // Nothing but the separators may differ from the name passed in, so a qualification added to the
  // stored name would fail the comparison.
  std::string want = plain;
  for (char& c : want)
    if (c == '\\') c = '/';
  EXPECT_EQ(U(player.fileNames[0]), want);
  EXPECT_FALSE(player.IsAtlasMode());
  // The stored file name has slashes, while the picture's path keeps backslashes.
  EXPECT_EQ(PicturePath(RegionObject(player, 0, "s0")), U(tree.Wide("F\\arm.png")));
  EXPECT_TRUE(RegionObject(player, 0, "s0")->picture->GetKeepFullSize());
  EXPECT_EQ(RegionObject(player, 0, "s0")->picture->GetTextureEntry(), nullptr);  // loads at its first draw
}

TEST_F(SkeletonLoading, LooseFilesReadTheAtlasBeside) {
  tree.WriteFile("one.json", Rig("a", 1));
  tree.WriteFile("one.atlas", kAtlas);
  BonesSystem_Spine player;
  // The atlas is not passed in: it is found by the skeleton's own name, one.json leading to
  // one.atlas.
  player.LoadFiles({tree.Wide("one.json")});
  ASSERT_EQ(player.GetSkeletonCount(), 1);
  EXPECT_TRUE(player.IsAtlasMode());
  spine::Slot* slot = player.GetSkeleton(0)->findSlot("s0");
  // In atlas mode the picture sits one step further away: the attachment's renderer object is the
  // region, and the region's page holds the object with the picture.
  auto* region = static_cast<spine::AtlasRegion*>(
      static_cast<spine::RegionAttachment*>(slot->getAttachment())->getRendererObject());
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->name, "arm");
  auto* page = static_cast<TSpineRenderObject*>(region->page->getRendererObject());
  EXPECT_EQ(PicturePath(page), U(tree.Wide("page.png")));
  EXPECT_TRUE(page->picture->GetKeepFullSize());
}

TEST_F(SkeletonLoading, AttachmentLoaderFolderAndRefusedPaths) {
  // Table: the attachment's path, the picture it gets ("" for none).
  const struct {
    // Both a direct climb and a hidden one are covered: "a/../../x" goes down one folder and up
    // two, ending one above F.
    const char* path;
    // This also sets the expected log count: "" wants exactly one refusal message, a real path
    // wants none.
    const char* picture;
  } cases[] = {
      {"arm", "F\\arm.png"}, {"sub/arm", "F\\sub\\arm.png"}, {"../x", ""}, {"a/../../x", ""}, {"/etc/x", ""},
      {"\\\\x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    BonesSystem_Spine player;
    TLogCapture log;
    // The null atlas sends the path through the attachment loader, and the last argument is the
    // folder that paths are resolved against.
    LoadText(player, "one.json", Rig("a", 1, {c.path}), nullptr, u"F");
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    EXPECT_EQ(PicturePath(RegionObject(player, 0, "s0")), c.picture);
    EXPECT_EQ(log.Count("lies outside the skeleton's folder"), *c.picture ? 0 : 1);
    // The attachment itself stays; it is only not drawn.
    EXPECT_NE(player.GetSkeleton(0)->findSlot("s0")->getAttachment(), nullptr);
  }
  // A skeleton without a folder keeps its pictures relative, not under the root.
  {
    BonesSystem_Spine player;
    LoadText(player, "one.json", Rig("a", 1), nullptr, u"");
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    EXPECT_EQ(PicturePath(RegionObject(player, 0, "s0")), "arm.png");
  }
  // Atlas pages follow the same rule.
  BonesSystem_Spine player;
  // Skipping eight characters drops "page.png", so the text becomes "../page.png" followed by the
  // unchanged size line and region.
  const std::string atlas = std::string("../page.png") + (kAtlas + 8);
  TLogCapture log;
  LoadText(player, "one.json", Rig("a", 1), &atlas, u"F");
  // A refused page does not stop the load; the skeleton is still added.
  ASSERT_EQ(player.GetSkeletonCount(), 1);
  EXPECT_TRUE(log.Has("atlas page ../page.png lies outside"));
}

TEST_F(SkeletonLoading, TwoLoadsFromMemoryAddASkeletonAndANameEach) {
  BonesSystem_Spine player;
  // The stored name ends before the first '#', leaving "one.json".
  LoadText(player, "one.json#s#001#00001#", Rig("a", 1));
  LoadText(player, "two.json", Rig("b", 1));
  EXPECT_EQ(player.GetSkeletonCount(), 2);
  EXPECT_EQ(player.fileNames, (std::vector<TString>{u"one.json", u"two.json"}));
  // The second load leaves the first skeleton current.
  EXPECT_EQ(player.GetCurrentSkeleton(), player.GetSkeleton(0));
  // Rejected JSON adds no skeleton; its name keeps no skeleton either.
  testing::internal::CaptureStdout();
  // The JSON breaks off after its first key. The reader's message goes to standard output, so it
  // is captured there and not through TLogCapture.
  LoadText(player, "bad.json", "{\"skeleton\":");
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test.
  EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
  EXPECT_EQ(player.GetSkeletonCount(), 2);
  EXPECT_EQ(player.fileSkeletons, (std::vector<int32_t>{0, 1, -1}));
  // Skeleton 0 has an "a0", so -1 shows that a name without a skeleton does not fall back to
  // another one.
  EXPECT_EQ(player.PlayFileAnimation("bad.json", "a0", false), -1);
}

TEST_F(SkeletonLoading, ComposedEntriesHoldJsonOneByteAndAtlas) {
  const std::string noAtlas = Rig("a", 1);
  const std::string withAtlas = Rig("b", 1) + '\x01' + kAtlas;
  // An empty atlas has no regions, so this one shows nothing.
  const std::string oneLast = Rig("c", 1, {}) + '\x01';
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  std::vector<TString> names;
  // The builder reads the buffers when it writes.
  std::vector<std::unique_ptr<TMemoryBuffer>> buffers;
  for (const std::string* text : {&noAtlas, &withAtlas, &oneLast}) {
    // Each buffer has its own allocation because the builder keeps its address; growing the vector
    // then moves the pointers and not the buffers.
    buffers.push_back(std::make_unique<TMemoryBuffer>());
    // size() leaves out the terminating zero, so in the third entry byte 1 really is the last
    // byte.
    buffers.back()->AddData(text->data(), uint32_t(text->size()));
    TString qualified;
    // The digit comes from the names gathered so far, giving rig0 to rig2. AddBuffer fills in the
    // qualified name, which is what LoadFiles needs later.
    ASSERT_TRUE(builder.AddBuffer(buffers.back().get(),
                                  u"x\\rig" + TString(1, char16_t(u'0' + names.size())) + u".json", 0, qualified));
    names.push_back(qualified);
  }
  ASSERT_TRUE(builder.Write(tree.Wide("game.kes"), u"pw"));
  ASSERT_TRUE(OpenGameContainer(tree.Wide("game.kes"), u"pw"));
  // Without this check the test could go on with loose files and prove nothing about entries.
  ASSERT_TRUE(IsGameFileComposed());
  BonesSystem_Spine player;
  player.LoadFiles(names);
  ASSERT_EQ(player.GetSkeletonCount(), 3);
  for (const TString& name : player.fileNames) EXPECT_EQ(name.find(u'#'), TString::npos) << U(name);
  // Without byte 1 the attachments come through our loader.
  EXPECT_NE(PicturePath(RegionObject(player, 0, "s0")).find("arm.png"), std::string::npos);
  // With the atlas after byte 1 they are atlas regions.
  auto* region = static_cast<spine::AtlasRegion*>(
      static_cast<spine::RegionAttachment*>(player.GetSkeleton(1)->findSlot("s0")->getAttachment())
          ->getRendererObject());
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->name, "arm");
  // Byte 1 last: read with an empty atlas.
  EXPECT_TRUE(player.IsAtlasMode());
  // Handle 0 is the player's first play, yet it belongs to skeleton 2: handles count plays, not
  // skeletons.
  EXPECT_EQ(player.PlayFileAnimation(U(player.fileNames[2]), "c0", false), 0);
  EXPECT_EQ(player.handleSkeletons[0], 2u);
}

// An object's skeleton in a container: the atlas after byte 1 of its one
// entry; the whole entry read as JSON would not load at all.
TEST_F(SkeletonLoading, AnObjectSkeletonInAContainerReadsItsAtlasFromTheEntry) {
  const std::string entry = Rig("b", 1) + '\x01' + kAtlas;
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TMemoryBuffer buffer;
  buffer.AddData(entry.data(), uint32_t(entry.size()));
  TString name;
  ASSERT_TRUE(builder.AddBuffer(&buffer, u"x\\rig.json", 0, name));
  ASSERT_TRUE(builder.Write(tree.Wide("game.kes"), u"pw"));
  ASSERT_TRUE(OpenGameContainer(tree.Wide("game.kes"), u"pw"));
  // The cache takes the qualified name from AddBuffer, not the plain path.
  BonesSystem* loaded = GetSpineCache().Load(name);
  ASSERT_NE(loaded, nullptr);
  auto* player = static_cast<BonesSystem_Spine*>(loaded);
  ASSERT_EQ(player->GetSkeletonCount(), 1);
  EXPECT_TRUE(player->IsAtlasMode());
  auto* region = static_cast<spine::AtlasRegion*>(
      static_cast<spine::RegionAttachment*>(player->GetSkeleton(0)->findSlot("s0")->getAttachment())
          ->getRendererObject());
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->name, "arm");
  EXPECT_EQ(player->PlayAnimation("b0", true), 0);
  // Pairs with the Load above and runs before TearDown closes the container.
  GetSpineCache().Release(loaded);
}

}  // namespace
