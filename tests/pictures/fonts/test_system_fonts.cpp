#include <gtest/gtest.h>

#include <filesystem>

#include "pictures/fonts/system_fonts.h"
#include "pictures/support/font_config.h"

namespace system_fonts_test {

namespace {

TEST(SystemFonts, ListsTheConfiguredFolderSortedByFullName) {
  TTestFontConfig config({kLiberationSans, kDejaVuSansBold, kDejaVuSans});
  auto fonts = ListSystemFonts();
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].first, "DejaVu Sans");
  EXPECT_EQ(fonts[1].first, "DejaVu Sans Bold");
  EXPECT_EQ(fonts[2].first, "Liberation Sans");
  EXPECT_EQ(fonts[2].second, config.Copy(kLiberationSans));
}

TEST(SystemFonts, FindsByNamePrefixWithoutCase) {
  TTestFontConfig config({kLiberationSans, kDejaVuSansBold, kDejaVuSans});
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"", config.Copy(kDejaVuSans)},  // the first font in name order
      {"dejavu sans", config.Copy(kDejaVuSans)},
      {"DEJAVU SANS B", config.Copy(kDejaVuSansBold)},
      {"liberation", config.Copy(kLiberationSans)},
      {"Arial", ""},  // an alias is not an installed name
      {"DejaVu Sans Bold Extra", ""},
      {"Nosuchfont", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSystemFontFile(c.name), c.expected) << "name '" << c.name << "'";
}

TEST(SystemFonts, MatchFollowsTheConfiguredAliases) {
  TTestFontConfig config({kLiberationSans, kDejaVuSans});
  EXPECT_EQ(MatchSystemFontFile("sans-serif"), config.Copy(kDejaVuSans));
  EXPECT_EQ(MatchSystemFontFile("Arial"), config.Copy(kLiberationSans));
}

// The configuration is kept between look-ups; a font added to or removed
// from its folder, or another configuration, is seen by the next one at
// once, within the same second too.
TEST(SystemFonts, LookUpsSeeFontsAddedAndRemovedAtOnce) {
  TTestFontConfig config({kDejaVuSans});
  ASSERT_EQ(ListSystemFonts().size(), 1u);
  std::filesystem::copy_file(kLiberationSans, config.Copy(kLiberationSans));
  EXPECT_EQ(FindSystemFontFile("Liberation"), config.Copy(kLiberationSans));
  std::filesystem::remove(config.Copy(kDejaVuSans));
  EXPECT_EQ(FindSystemFontFile("DejaVu"), "");
  {
    TTestFontConfig other({kDejaVuSansBold});
    EXPECT_EQ(FindSystemFontFile(""), other.Copy(kDejaVuSansBold));
  }
  EXPECT_EQ(FindSystemFontFile(""), config.Copy(kLiberationSans));
}

TEST(SystemFonts, AnEmptyFolderFindsNothing) {
  TTestFontConfig config({});
  EXPECT_TRUE(ListSystemFonts().empty());
  EXPECT_EQ(FindSystemFontFile(""), "");
  EXPECT_EQ(MatchSystemFontFile("sans-serif"), "");
}

}  // namespace

}  // namespace system_fonts_test
