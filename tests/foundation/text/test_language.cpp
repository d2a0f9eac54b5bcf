/*
 * Checks the language table and the ways into it: by id, by Windows primary and sub language
 * numbers, by POSIX locale name, and from the environment. The searches return a row's id, or 0
 * when nothing fits, which cannot be mistaken for a row because ids start at 2. The expected
 * numbers are tied to the table's contents and row order, so moving or renumbering rows breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/text/language.h"

namespace language_test {

namespace {

// Turns each unit into one char, which is enough only because the names compared here are ASCII.
std::string Narrow(const TString& s) { return std::string(s.begin(), s.end()); }

TEST(LanguageTableTest, ShapeOfTable) {
  auto table = GetLanguageTable();
  ASSERT_EQ(table.size(), 234u);
  EXPECT_EQ(table.front().id, 2);
  EXPECT_EQ(table.back().id, 233);
  EXPECT_STREQ(table.back().canonicalName, "zu");
  // Every id from 2 to 233 is there; 166 and 167 twice.
  int count[240] = {};
  for (const auto& row : table) {
    // These two must be ASSERTs: they keep the id inside count before it is used as an index.
    ASSERT_GE(row.id, 2);
    ASSERT_LE(row.id, 233);
    count[row.id]++;
  }
  // The 232 ids plus the two repeated ones make up the 234 rows.
  for (int id = 2; id <= 233; id++) EXPECT_EQ(count[id], (id == 166 || id == 167) ? 2 : 1) << id;
}

// A row may have a description but no canonical name, as 122 and 137 do. Ids outside the table
// give empty text for both.
TEST(LanguageTableTest, IdLookups) {
  struct Case {
    int id;
    const char* name;
    const char* description;
  } cases[] = {
      {122, "", "Konkani"},
      {137, "", "Manipuri"},
      {1, "", ""},
      {234, "", ""},
      {-1, "", ""},
      {166, "sr_RS", "Serbian (Cyrillic)"},
      {167, "sr_RS@latin", "Serbian (Latin)"},
      {2, "ab", "Abkhazian"},
      {58, "en_GB", "English"},
      {149, "om", "(Afan) Oromo"},
      {224, "ca_ES@valencia", "Valencian (Southern Catalan)"},
      {233, "zu", "Zulu"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(GetLanguageCanonicalName(c.id)), c.name) << c.id;
    EXPECT_EQ(Narrow(GetLanguageDescription(c.id)), c.description) << c.id;
  }
}

// Where several rows share a pair, the earliest one answers, so row order matters. An unknown sub
// language gives 0 and does not fall back to the primary language.
TEST(LanguageTableTest, WindowsPairsFirstRowWins) {
  struct Case {
    unsigned primary, sub;
    int id;
  } cases[] = {
      {9, 1, 60},   {7, 1, 89},   {22, 2, 152}, {9, 2, 58},   {4, 1, 45},   {26, 1, 53}, {1, 1, 7},  {44, 1, 29},
      {62, 1, 132}, {67, 1, 221}, {32, 1, 218}, {26, 3, 166}, {26, 2, 167}, {0, 0, 0},   {9, 99, 0}, {10, 20, 195},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLanguageByWindowsPair(c.primary, c.sub), c.id) << c.primary << "/" << c.sub;
}

// The encoding after the dot plays no part, and a modifier counts only where it picks another row:
// @latin turns 165 into 167, @euro changes nothing. An unlisted country falls back to the
// language, while an unknown language gives 0.
TEST(LanguageTableTest, LocaleNames) {
  struct Case {
    const char* locale;
    int id;
  } cases[] = {
      {"en_US.UTF-8", 60},
      {"en_US", 60},
      {"de_DE.utf8", 89},
      {"de_DE@euro", 89},
      {"pt_PT.UTF-8", 152},
      {"pt_BR.UTF-8", 153},
      {"en_GB.UTF-8", 58},
      {"zh_TW.UTF-8", 45},
      {"sr_RS.UTF-8", 165},
      {"sr_RS.UTF-8@latin", 167},
      {"sr_RS@latin", 167},
      {"ca_ES.UTF-8@valencia", 44},  // the Valencian row has no Windows pair
      {"de_BE.UTF-8", 89},           // no pair for Belgium: first German row
      {"es_US.UTF-8", 178},
      {"az_AZ.UTF-8", 29},
      {"fr", 80},
      {"cy_GB.UTF-8", 0},  // Welsh carries no Windows pair
      {"C", 0},
      {"C.UTF-8", 0},
      {"POSIX", 0},
      {"", 0},
      {".UTF-8", 0},
      {"@latin", 0},
      {"xx_YY", 0},
      {"\xff\xfe_\x80", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLanguageByLocaleName(c.locale), c.id) << c.locale;
  EXPECT_EQ(FindLanguageByLocaleName(nullptr), 0);
}

TEST(LanguageTableTest, SystemLanguageFromEnvironment) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3];
  // The variables belong to the whole process, so they are saved and cleared first. The value is
  // copied because getenv's pointer may not survive the changes below, and had tells an empty
  // variable from an unset one.
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  EXPECT_EQ(GetSystemLanguage(), 0);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetSystemLanguage(), 89);
  setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
  EXPECT_EQ(GetSystemLanguage(), 82);
  setenv("LC_MESSAGES", "", 1);  // an empty variable counts as unset
  EXPECT_EQ(GetSystemLanguage(), 89);
  // LC_ALL comes first, and its "C" settles the answer as 0 without going on to LANG.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(GetSystemLanguage(), 0);
  for (int i = 0; i < 3; i++) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

}  // namespace

}  // namespace language_test
