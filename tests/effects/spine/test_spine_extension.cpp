// Files read through the extension: the default one uses the game's file layer.
#include "effects/spine/spine_extension.h"
#include "effects/spine/spine_fixtures.h"
#include "support/temp_tree.h"

using namespace spine;
using namespace spine_test;

namespace {

// Serves one text for every path and counts the reads.
class OneText : public SpineExtension {
 public:
  explicit OneText(std::string text) : text_(std::move(text)) {}
  bool readFile(const std::string& path, std::string& out) override {
    // The path is stored before the answer is given, so the test can check both how many reads
    // there were and what was asked for.
    paths.push_back(path);
    out = text_;
    return true;
  }
  std::vector<std::string> paths;

 private:
  std::string text_;
};

}  // namespace

// Each way in is tried on a file that exists and on one that does not.
TEST(SpineExtension, TheDefaultReadsFilesAndAtlasesAndSkeletonsFromDisk) {
  TempTree tree;
  tree.WriteFile("rig.json", ReadFixture("rig-4.2.json"));
  tree.WriteFile("rig.atlas", ReadFixture("rig-4.atlas"));
  std::string bytes;
  ASSERT_TRUE(SpineExtension::getInstance()->readFile(tree.At("rig.atlas"), bytes));
  EXPECT_EQ(bytes, ReadFixture("rig-4.atlas"));
  // The buffer still holds the atlas text here, so a failed read has to empty it rather than leave
  // old bytes behind.
  EXPECT_FALSE(SpineExtension::getInstance()->readFile(tree.At("missing.atlas"), bytes));
  EXPECT_TRUE(bytes.empty());

  Atlas atlas(tree.At("rig.atlas"));
  ASSERT_TRUE(atlas.getError().empty()) << atlas.getError();
  // The page's texture path comes back joined to the directory of the atlas file.
  EXPECT_EQ(atlas.getPages()[0]->texturePath, tree.At("rig.png"));
  SkeletonJson json(&atlas);
  std::unique_ptr<SkeletonData> data(json.readSkeletonDataFile(tree.At("rig.json")));
  ASSERT_TRUE(data) << json.getError();
  EXPECT_EQ(data->getHash(), "rig42");

  // A failed skeleton read returns null and leaves its reason in getError.
  EXPECT_EQ(json.readSkeletonDataFile(tree.At("missing.json")), nullptr);
  EXPECT_NE(json.getError().find("cannot read"), std::string::npos);
  Atlas missing(tree.At("missing.atlas"));
  EXPECT_NE(missing.getError().find("cannot read"), std::string::npos);
}

TEST(SpineExtension, AnInstalledExtensionServesTheReads) {
  OneText text(ReadFixture("chain-3.8.json"));
  SpineExtension::setInstance(&text);
  PlainLoader loader;
  SkeletonJson json(&loader);
  std::unique_ptr<SkeletonData> data(json.readSkeletonDataFile("anything/chain.json"));
  // Uninstalled before the first ASSERT: a failing ASSERT returns at once and would leave the
  // global pointing at a dead local.
  SpineExtension::setInstance(nullptr);
  ASSERT_TRUE(data) << json.getError();
  EXPECT_EQ(data->getBones().size(), 8u);
  // Exactly one read, with the path passed on unchanged.
  EXPECT_EQ(text.paths, std::vector<std::string>{"anything/chain.json"});
  EXPECT_NE(SpineExtension::getInstance(), &text);
}
