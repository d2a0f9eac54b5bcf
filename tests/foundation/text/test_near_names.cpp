// The nearest known name to a word that names nothing, as the command line
// and the project reader offer it as a hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/near_names.h"

namespace near_names_test {
namespace {

TEST(NearNames, EditDistanceCountsSingleLetterEdits) {
  const struct {
    const char* a;
    const char* b;
    bool ignoreCase;
    size_t distance;
  } cases[] = {
      {"", "", false, 0},
      {"abc", "", false, 3},
      {"", "abc", false, 3},
      {"kitten", "sitting", false, 3},
      {"flaw", "lawn", false, 2},
      {"ObjectConditonNegate", "ObjectConditionNegate", false, 1},
      {"Window", "window", false, 1},
      {"Window", "window", true, 0},
      {"w", "ww", false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b, c.ignoreCase), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a, c.ignoreCase), c.distance) << c.b << " / " << c.a;
  }
}

TEST(NearNames, TheNearestNameWithinTheLimitAndNoGuessOnATie) {
  const std::vector<std::string> names = {"ObjectConditionNegate", "ObjectCenter", "ObjectScrollFactorX",
                                          "ObjectScrollFactorY", "GameGameName"};
  const struct {
    const char* word;
    size_t limit;
    const char* expected;
  } cases[] = {
      {"ObjectConditonNegate", 2, "ObjectConditionNegate"},
      {"objectconditionnegate", 2, "ObjectConditionNegate"},  // letter case is no edit
      {"ObjectCentre", 2, "ObjectCenter"},
      {"ObjectCentre", 1, ""},         // two edits away
      {"ObjectScrollFactorZ", 2, ""},  // X and Y are as near
      {"ObjectFlavour", 2, ""},
      {"ObjectCenter", 2, ""},  // a name itself is no typo
      {"GameGameNme", 2, "GameGameName"},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestName(c.word, names, c.limit), c.expected) << c.word;
  EXPECT_EQ(NearestName("anything", {}, 2), "");
}

}  // namespace
}  // namespace near_names_test
