/*
 * Checks which folders TStandardPaths hands out for settings, logs, saved games, program data and
 * temporary files, with the home and XDG variables pointed into a temporary tree. Names, save path
 * and switches are set through static calls and so outlive a test; the fixture sets them afresh
 * before each one, and the tests switch them back between steps. A table at the end checks on its
 * own the name cleaning that the folder look-ups depend on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "support/temp_tree.h"

namespace standard_paths_test {

namespace {

// The answer ComposedQuery gives. The query is registered as a plain function, so a test steers it
// through this variable.
bool composed = false;
bool ComposedQuery() { return composed; }

class StandardPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument makes setenv replace a value that is already there, so the look-ups use
    // the tree and not the home of whoever runs the tests.
    setenv("HOME", tree.Root().c_str(), 1);
    setenv("XDG_DATA_HOME", tree.At("local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", tree.At("roaming").c_str(), 1);
    TStandardPaths::SetGameNames(u"", u"", u"");
    TStandardPaths::SetSavePath(u"");
    TStandardPaths::SetUseLocalDir(true);
    TStandardPaths::SetEditorFolder(false);
  }
  // The folder as the engine spells it: the XDG folder in backslash form and
  // what this class appends with '/'.
  std::string Local(const std::string& rest) const { return U(tree.Wide("local")) + rest; }
  TempTree tree;
};

// Company and game nest when given; the file name counts only when both are empty, below a default
// company folder. In "../../etc" each ".." turns into "__" and each slash into "_", which gives
// the six underscores of "______etc".
TEST_F(StandardPathsTest, UserFolderFromTheNames) {
  struct {
    const char* company;
    const char* game;
    const char* file;
    const char* folder;
  } cases[] = {
      {"Acme", "Quest", "quest", "/Acme/Quest/"},
      {"Acme", "", "quest", "/Acme/"},
      {"", "Quest", "quest", "/Quest/"},
      {"", "", "demo", "/KestraluneStudio/demo/"},
      {"", "", "", "/KestraluneStudio/"},
      // Names from game data cannot climb out or nest.
      {"..", "../../etc", "x", "/__/______etc/"},
      {"A/B", "C\\D", "x", "/A_B/C_D/"},
      {"Bad\x01"
       "Co",
       ".", "x", "/Bad_Co/_/"},
      {"", "", "../up", "/KestraluneStudio/___up/"},
  };
  TStandardPaths paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TStandardPaths::SetGameNames(W(c.company), W(c.game), W(c.file));
    TString dir = paths.GetUserConfigDir();
    EXPECT_EQ(U(dir), Local(c.folder));
    // The look-up makes the folder as well as naming it.
    EXPECT_TRUE(DirExists(dir));
    EXPECT_EQ(U(paths.GetUserLogDir()), Local(c.folder));
  }
  // Nothing was made outside the application-data folder.
  EXPECT_FALSE(TempTree::Exists(tree.At("etc")));
  EXPECT_FALSE(TempTree::Exists(tree.At("up")));
}

TEST_F(StandardPathsTest, RoamingEditorAndSavePath) {
  TStandardPaths paths;
  TStandardPaths::SetGameNames(u"Acme", u"Quest", u"quest");
  TStandardPaths::SetUseLocalDir(false);
  // With the local switch off the same names hang below XDG_CONFIG_HOME. The roaming folder itself
  // comes back bare, without names or a closing slash.
  EXPECT_EQ(U(paths.GetUserConfigDir()), U(tree.Wide("roaming")) + "/Acme/Quest/");
  EXPECT_EQ(U(paths.GetRoamingDataDir()), U(tree.Wide("roaming")));
  TStandardPaths::SetUseLocalDir(true);

  TStandardPaths::SetEditorFolder(true);
  // The editor's folder replaces both company and game, though the names are still set.
  EXPECT_EQ(U(paths.GetUserConfigDir()), Local("/Kestralune Editor/"));
  TStandardPaths::SetEditorFolder(false);

  std::string save = U(tree.Wide("saves"));
  TStandardPaths::SetSavePath(W(save + "\\"));
  // A save path that already ends in a separator stays as it is; the one without gets a '/'.
  EXPECT_EQ(U(paths.GetUserConfigDir()), save + "\\");
  TStandardPaths::SetSavePath(W(save));
  TStandardPaths::SetEditorFolder(true);
  // Both are set here, and the save path wins over the editor folder.
  EXPECT_EQ(U(paths.GetUserConfigDir()), save + "/");
  EXPECT_TRUE(DirExists(W(save)));
  TStandardPaths::SetEditorFolder(false);
  TStandardPaths::SetSavePath(u"");

  // Unlike the user folder, this one has no closing slash and is only named, not made.
  EXPECT_EQ(U(paths.GetSavegameDir()), Local("/Acme/Quest/Savegames"));
  EXPECT_FALSE(DirExists(paths.GetSavegameDir()));
  // Asking twice gives the same text.
  EXPECT_EQ(U(paths.GetUserConfigDir()), U(paths.GetUserConfigDir()));
}

// Once per folder, with the system's reason (mkdir meets the file: EEXIST):
// every look-up of a user folder tries again, and a home that takes no files
// would say it at each.
TEST_F(StandardPathsTest, FolderThatCannotBeMadeIsLoggedOnceAndReturned) {
  tree.WriteFile("blocker", "x");
  TStandardPaths::SetSavePath(tree.Wide("blocker\\sub"));
  TStandardPaths paths;
  testing::internal::CaptureStdout();
  TString dir = paths.GetUserConfigDir();
  std::string log = testing::internal::GetCapturedStdout();
  // The path is returned in its usual form even though the folder does not exist.
  EXPECT_EQ(U(dir), U(tree.Wide("blocker\\sub")) + "/");
  const std::string line = "The user folder " + tree.At("blocker/sub") + "/ cannot be made (" + std::strerror(EEXIST) +
                           "); nothing is kept there.\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("Error creating directory"), std::string::npos) << log;
  testing::internal::CaptureStdout();
  // Logs and saved games resolve to the folder already reported, so neither look-up may log it
  // again.
  EXPECT_EQ(U(paths.GetUserLogDir()), U(dir));
  paths.GetSavegameDir();
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "") << "said again";
}

TEST_F(StandardPathsTest, DataExecutableAndTempFolders) {
  TStandardPaths paths;
  TStandardPaths::SetGameFileComposedQuery(&ComposedQuery);
  composed = false;
  // With true, the query decides: the working directory while it says no, the base path once it
  // says yes. With false the base path is returned even though the query says no.
  EXPECT_EQ(U(paths.GetDataDir(true)), U(GetCwd()));
  EXPECT_EQ(U(paths.GetDataDir(false)), U(GetBasePath()));
  composed = true;
  EXPECT_EQ(U(paths.GetDataDir(true)), U(GetBasePath()));
  composed = false;
  TStandardPaths::SetEditorFolder(true);
  // The editor switch leads to the base path although the query says no again.
  EXPECT_EQ(U(paths.GetDataDir(true)), U(GetBasePath()));
  TStandardPaths::SetEditorFolder(false);
  TStandardPaths::SetGameFileComposedQuery(nullptr);
  EXPECT_EQ(U(paths.GetExecutableDir()), U(GetBasePath()));
  EXPECT_EQ(U(paths.GetTempDir()), U(GetTempDir()));
}

// Dots are replaced in pairs from the left, so "..." leaves its third one standing. A single dot
// is replaced only when it is the whole name, which is why "Mr. X" survives.
TEST(SafeFolderName, Table) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"Acme", "Acme"},   {"", ""},       {"..", "__"},    {"...", "__."},
               {".", "_"},         {"a/b", "a_b"}, {"a\\b", "a_b"}, {"x\n\ty", "x__y"},
               {"Mr. X", "Mr. X"}, {"ü", "ü"},     {"a..b", "a__b"}};
  for (const auto& c : cases) EXPECT_EQ(U(SafeFolderName(W(c.in))), c.out) << c.in;
}

}  // namespace

}  // namespace standard_paths_test
