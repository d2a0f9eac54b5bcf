// Atlas texts in the 3.x and the 4.x layouts, and damaged ones.
#include "effects/spine/spine_fixtures.h"

using namespace spine;
using namespace spine_test;

// One set of expected values is checked against both fixtures, so code that uses an atlas need not
// know which layout it came from.
TEST(SpineAtlas, BothLayoutsGiveTheSameRegions) {
  for (const char* name : {"rig-3.atlas", "rig-4.atlas"}) {
    const std::string text = ReadFixture(name);
    Atlas atlas(text.data(), text.size(), "games/hero");
    ASSERT_TRUE(atlas.getError().empty()) << name << ": " << atlas.getError();
    // An assertion that stops the test, because the next line takes the first page by index.
    ASSERT_EQ(atlas.getPages().size(), 1u) << name;
    const AtlasPage& page = *atlas.getPages()[0];
    EXPECT_EQ(page.name, "rig.png");
    EXPECT_EQ(page.texturePath, "games/hero/rig.png");
    EXPECT_EQ(page.width, 64);
    EXPECT_EQ(page.height, 32);
    ASSERT_EQ(atlas.getRegions().size(), 2u) << name;
    const AtlasRegion* arm = atlas.findRegion("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->page, &page);
    EXPECT_EQ(arm->degrees, 90);
    EXPECT_TRUE(arm->rotate());
    EXPECT_EQ(arm->x, 10);
    EXPECT_EQ(arm->y, 4);
    EXPECT_EQ(arm->width, 8);
    EXPECT_EQ(arm->height, 12);
    EXPECT_EQ(arm->originalWidth, 10);
    EXPECT_EQ(arm->originalHeight, 16);
    // The offsets place the kept 8 × 12 picture within its 10 × 16 original: 1 pixel from the left
    // and 2 from the bottom.
    EXPECT_FLOAT_EQ(arm->offsetX, 1);
    EXPECT_FLOAT_EQ(arm->offsetY, 2);
    // Turned, the 8 × 12 picture takes 12 × 8 pixels of the page.
    EXPECT_FLOAT_EQ(arm->u, 10.0f / 64);
    EXPECT_FLOAT_EQ(arm->v, 4.0f / 32);
    EXPECT_FLOAT_EQ(arm->u2, 22.0f / 64);
    EXPECT_FLOAT_EQ(arm->v2, 12.0f / 32);
    const AtlasRegion* cloth = atlas.findRegion("cloth");
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->degrees, 0);
    // Unturned, cloth keeps its 20 × 10 size on the page: from (30, 2) it ends at 50 and 12.
    EXPECT_FLOAT_EQ(cloth->u2, 50.0f / 64);
    EXPECT_FLOAT_EQ(cloth->v2, 12.0f / 32);
    EXPECT_EQ(atlas.findRegion("leg"), nullptr);
  }
}

TEST(SpineAtlas, SeveralPagesIndicesAndDefaults) {
  // Page one gives its region by xy and size, page two by bounds. A blank line ends a page, spaces
  // after commas are optional, and the split entry must not cause an error.
  const std::string text =
      "one.png\nsize: 16,16\nfilter: Linear,Linear\na\n  xy: 0, 0\n  size: 4, 4\n  index: 3\n"
      "\ntwo.png\nsize: 8, 8\nb\n  bounds: 1, 1, 2, 2\n  rotate: 270\n  split: 1, 1, 1, 1\n";
  Atlas atlas(text.data(), text.size(), "");
  ASSERT_TRUE(atlas.getError().empty()) << atlas.getError();
  ASSERT_EQ(atlas.getPages().size(), 2u);
  // With an empty directory the path is the bare page name, with no slash put before it.
  EXPECT_EQ(atlas.getPages()[1]->texturePath, "two.png");
  const AtlasRegion* a = atlas.findRegion("a");
  EXPECT_EQ(a->index, 3);
  EXPECT_EQ(a->originalWidth, 4);  // no orig: the size itself
  const AtlasRegion* b = atlas.findRegion("b");
  EXPECT_EQ(b->page, atlas.getPages()[1].get());
  EXPECT_EQ(b->degrees, 270);
  // Without an index entry a region has index -1, which keeps it apart from a region numbered 0.
  EXPECT_EQ(b->index, -1);
}

// Refused whole means an error text and no pages or regions, even when the fault comes after a
// page that was read well.
TEST(SpineAtlas, DamagedTextsAreRefusedWhole) {
  struct Case {
    const char* what;
    const char* text;
    // Only a part of the message, so the full wording can change as long as this part stays.
    const char* error;
  };
  const Case cases[] = {
      {"entry before a page", "size: 4, 4\n", "before the first page"},
      {"region on a page without size", "p.png\nr\n  xy: 0, 0\n", "has no size"},
      {"page size not numbers", "p.png\nsize: a, 4\n", "bad page size"},
      {"page size zero", "p.png\nsize: 0, 4\n", "bad page size"},
      {"page size beyond reason", "p.png\nsize: 99999999999, 4\n", "bad page size"},
      {"xy of one number", "p.png\nsize: 4, 4\nr\n  xy: 1\n", "bad xy"},
      {"bounds of three", "p.png\nsize: 4, 4\nr\n  bounds: 1, 2, 3\n", "bad bounds"},
      {"negative size", "p.png\nsize: 4, 4\nr\n  xy: 0, 0\n  size: -2, 2\n", "negative rectangle"},
      {"negative original", "p.png\nsize: 4, 4\nr\n  size: 2, 2\n  orig: -1, 2\n", "negative original"},
      {"offset not a number", "p.png\nsize: 4, 4\nr\n  offset: x, 1\n", "bad offset"},
      {"rotate of 45", "p.png\nsize: 4, 4\nr\n  rotate: 45\n", "bad rotate"},
      {"rotate a word", "p.png\nsize: 4, 4\nr\n  rotate: sideways\n", "bad rotate"},
      {"index a word", "p.png\nsize: 4, 4\nr\n  index: one\n", "bad index"},
  };
  for (const Case& c : cases) {
    Atlas atlas(c.text, std::char_traits<char>::length(c.text), "");
    EXPECT_NE(atlas.getError().find(c.error), std::string::npos) << c.what << ": " << atlas.getError();
    // In the region cases p.png and its size were already accepted when the fault was met, so this
    // checks that earlier results are dropped too.
    EXPECT_TRUE(atlas.getPages().empty()) << c.what;
    EXPECT_TRUE(atlas.getRegions().empty()) << c.what;
  }
  // Empty and absent texts are atlases without pages.
  Atlas empty("", 0, "");
  EXPECT_TRUE(empty.getError().empty());
  // A null text must not be read even though the length says 5.
  Atlas none(nullptr, 5, nullptr);
  EXPECT_TRUE(none.getPages().empty());
}

TEST(SpineAtlas, EveryCutOfAnAtlasReadsOrFailsCleanly) {
  for (const char* name : {"rig-3.atlas", "rig-4.atlas"}) {
    const std::string text = ReadFixture(name);
    // Runs from the empty text up to and including the whole one.
    for (size_t n = 0; n <= text.size(); ++n) {
      // The characters after n are still in memory, so the reader has to stop at the given length
      // and not at a terminating zero.
      Atlas atlas(text.data(), n, "");
      // A cut either reads (a shorter atlas) or says why not; never both.
      EXPECT_TRUE(atlas.getError().empty() || atlas.getPages().empty()) << name << " cut at " << n;
      // A refused cut has no regions to visit. In one that reads, even a region whose entries were
      // cut short must end within its page.
      for (const auto& region : atlas.getRegions()) {
        EXPECT_LE(region->u2, 1.0f);
        EXPECT_LE(region->v2, 1.0f);
      }
    }
  }
}
