/*
 * Checks path handling in two layers: pure text work on wide paths, and lookups that touch the
 * disk, the environment or the working directory. Text tests run tables of inputs and exact
 * results, mostly with backslash as separator. Disk tests work in a temporary tree and compare
 * with the system's own spelling, since a wide path may differ from the real name in letter case
 * and separators. Tests that change the environment or the working directory restore them, because
 * both belong to the whole process. The last test follows names that are not UTF-8 all the way to
 * an open file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/platform/cmdline.h"
#include "foundation/platform/sys_bridge.h"
#include "support/temp_tree.h"

namespace paths_test {

namespace {

struct PartsCase {
  const char* path;
  // Only backslashes count for this part, so "a/b/c.png" has an empty folder while its full name
  // is still found.
  const char* dir;  // GetPath (none of these names an existing directory)
  const char* fullName;
  const char* name;
  const char* ext;
};

TEST(PathParts, TakingApart) {
  const PartsCase cases[] = {
      {"C:\\games\\x\\intro.ogv", "C:\\games\\x\\", "intro.ogv", "intro", "ogv"},
      {"C:\\dir.old\\readme", "C:\\dir.old\\", "readme", "readme", ""},
      {"readme", "", "readme", "readme", ""},
      {"a/b/c.png", "", "c.png", "c", "png"},
      {"\\nowhere-kes\\data\\pic.tar.gz", "\\nowhere-kes\\data\\", "pic.tar.gz", "pic.tar", "gz"},
      {"/nowhere-kes/x/.hidden", "", ".hidden", "", "hidden"},
      {"dir\\", "dir\\", "", "", ""},
      {"", "", "", "", ""},
  };
  // Only a dot in the last segment starts an extension, and the last such dot decides:
  // "pic.tar.gz" splits into "pic.tar" and "gz". A name that begins with its only dot is all
  // extension, with an empty name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TString p = W(c.path);
    EXPECT_EQ(U(GetPath(p)), c.dir);
    EXPECT_EQ(U(GetFullName(p)), c.fullName);
    EXPECT_EQ(U(GetName(p)), c.name);
    EXPECT_EQ(U(GetExt(p)), c.ext);
    EXPECT_EQ(U(GetFullPath(p)), c.path);
  }
}

struct EditCase {
  // The starting path, also used to label a failure; the edit changes a copy of it in place.
  const char* path;
  std::function<void(TString&)> edit;
  const char* result;
};

TEST(PathParts, ChangingInPlace) {
  // Replacements add what is missing, a dot before the extension or a backslash after the folder,
  // but do not double one already there. MakeRelativeTo takes a file as its base and cuts off that
  // file's folder. NormalizePath keeps a leading double backslash for network names; elsewhere it
  // folds each pair once, so three become two and four also become two.
  const EditCase cases[] = {
      {"C:\\dir.old\\readme", [](TString& p) { SetExt(p, u"txt"); }, "C:\\dir.old\\readme.txt"},
      {"readme", [](TString& p) { SetExt(p, u"txt"); }, "readme.txt"},
      {"a\\b.png", [](TString& p) { SetExt(p, u"jpg"); }, "a\\b.jpg"},
      {"C:\\a\\f.txt", [](TString& p) { InsertDir(p, u"sub"); }, "C:\\a\\sub\\f.txt"},
      {"f.txt", [](TString& p) { InsertDir(p, u"sub"); }, "sub\\f.txt"},
      {"x/y.txt", [](TString& p) { InsertDir(p, u"sub"); }, "x/sub\\y.txt"},
      {"C:\\a\\f.txt", [](TString& p) { SetName(p, u"g"); }, "C:\\a\\g.txt"},
      {"C:\\a.b\\f", [](TString& p) { SetName(p, u"g"); }, "C:\\a.b\\g"},
      {"C:\\a\\f.txt", [](TString& p) { SetFullName(p, u"b/c.dat"); }, "C:\\a\\b\\c.dat"},
      {"f.txt", [](TString& p) { SetFullName(p, u"g.txt"); }, "g.txt"},
      {"C:\\a\\f.txt", [](TString& p) { SetPath(p, u"D:\\z\\"); }, "D:\\z\\f.txt"},
      {"f.txt", [](TString& p) { SetPath(p, u"dir"); }, "dir\\f.txt"},
      {"C:\\game\\data\\a.png", [](TString& p) { MakeRelativeTo(p, u"C:\\game\\data\\x.kes"); }, "a.png"},
      {"C:\\other\\a.png", [](TString& p) { MakeRelativeTo(p, u"C:\\game\\data\\x.kes"); }, "C:\\other\\a.png"},
      {"\\x", [](TString& p) { MakeRelativeTo(p, u""); }, "x"},
      // An absolute Linux path outside the base keeps its root.
      {"\\home\\u\\a.png", [](TString& p) { MakeRelativeTo(p, u"\\srv\\b\\x.kes"); }, "\\home\\u\\a.png"},
      {"a/b/c.png", [](TString& p) { NormalizePath(p); }, "a\\b\\c.png"},
      {"\\\\srv\\x", [](TString& p) { NormalizePath(p); }, "\\\\srv\\x"},
      {"a\\\\b", [](TString& p) { NormalizePath(p); }, "a\\b"},
      {"a\\\\\\b", [](TString& p) { NormalizePath(p); }, "a\\\\b"},
      {"a\\\\\\\\b", [](TString& p) { NormalizePath(p); }, "a\\\\b"},
      {"//home//u", [](TString& p) { NormalizePath(p); }, "\\\\home\\u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TString p = W(c.path);
    c.edit(p);
    EXPECT_EQ(U(p), c.result);
  }
}

TEST(PathParts, FormattedPathAndDirs) {
  TString p = W("a/b/c.png");
  NormalizePath(p);
  // The argument 1 asks for slashes and 0 for backslashes; the path was normalized just before, so
  // the slashes come from this call.
  EXPECT_EQ(U(GetFormattedPath(p, 1)), "a/b/c.png");
  EXPECT_EQ(U(GetFormattedPath(p, 0)), "a\\b\\c.png");

  // Each separator closes one folder, so "\\srv\share\f" starts with two empty ones, and text
  // after the last separator is the file name and does not count.
  struct {
    const char* path;
    std::vector<std::string> dirs;
  } cases[] = {
      {"a\\b\\c.png", {"a", "b"}},
      {"a/b/", {"a", "b"}},
      {"c.png", {}},
      {"", {}},
      {"\\\\srv\\share\\f", {"", "", "srv", "share"}},
      {"\\home\\u\\f", {"", "home", "u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TString path = W(c.path);
    // The count must agree with the list, empty entries included.
    EXPECT_EQ(GetDirCount(path), int32_t(c.dirs.size()));
    std::vector<std::string> got;
    for (const TString& d : GetDirs(path)) got.push_back(U(d));
    EXPECT_EQ(got, c.dirs);
  }
}

TEST(PathParts, AbsoluteAndCanonical) {
  // A leading separator of either sort or a letter with a colon is enough; nothing has to follow
  // the colon.
  struct {
    const char* path;
    bool absolute;
  } abs[] = {{"C:x", true}, {"\\\\srv", true}, {"\\x", true}, {"/usr/x", true},
             {"x", false},  {"", false},       {"a:", true},  {"x\\y", false}};
  for (const auto& c : abs) EXPECT_EQ(IsAbsolutePath(W(c.path)), c.absolute) << c.path;

  // A ".." removes the segment before it only when that segment has a backslash in front. So
  // "a\b\..\..\c" loses "\b\.." and stops at "a\..\c", and a drive is never removed. Single dots
  // stay, and dots inside a name such as "file..txt" mean nothing.
  struct {
    const char* in;
    const char* out;
  } canon[] = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c"},
      {"C:\\a\\b\\..", "C:\\a"},
      {"..\\x", "..\\x"},
      {"C:\\a\\.\\b", "C:\\a\\.\\b"},
      {"C:\\x\\y\\file..txt", "C:\\x\\y\\file..txt"},
      {"a/b/../../c", "a\\..\\c"},
      {"\\home\\u\\..\\v\\f.txt", "\\home\\v\\f.txt"},
      {"C:\\a\\\\b\\..\\c", "C:\\a\\c"},
      {"C:\\a\\b\\..\\", "C:\\a\\"},
      {"x\\..\\y", "x\\..\\y"},
      {"C:\\..\\x", "C:\\..\\x"},
  };
  for (const auto& c : canon) EXPECT_EQ(U(CanonicalizePath(W(c.in))), c.out) << c.in;
}

TEST(PathParts, InsideTheFolder) {
  // A ".." segment anywhere is refused, even in "a\..\b", which would end up inside again. Names
  // that merely begin or end with two dots pass, and so does the empty path.
  struct {
    const char* path;
    bool inside;
  } cases[] = {{"a\\b.png", true}, {"a/b/c", true},     {"", true},        {"..", false},      {"a\\..\\b", false},
               {"a/../b", false},  {"\\etc\\x", false}, {"/etc/x", false}, {"..a\\b..", true}, {"a\\..", false}};
  for (const auto& c : cases) EXPECT_EQ(IsPathInsideFolder(W(c.path)), c.inside) << c.path;
}

TEST(PathParts, PosixSpelling) {
  // The result is in UTF-8 bytes with every backslash turned into a slash, ready for system calls.
  EXPECT_EQ(PosixPath(u"\\home\\u\\x.png"), "/home/u/x.png");
  EXPECT_EQ(PosixPath(u"data\\sub/x.png"), "data/sub/x.png");
  EXPECT_EQ(PosixPath(W("é\\ß.txt")), "é/ß.txt");
}

class PathsOnDisk : public ::testing::Test {
 protected:
  TempTree tree;
};

TEST_F(PathsOnDisk, GetPathOfAnExistingDirectory) {
  tree.MakeDir("games");
  TString dir = tree.Wide("games");
  // An existing folder is returned whole, without a trailing separator. The same text would lose
  // its last segment if no such folder existed, so the result depends on the disk.
  EXPECT_EQ(U(GetPath(dir)), U(dir));
  // SetFullName puts a separator between the folder and the name.
  TString p = dir;
  SetFullName(p, u"a.txt");
  EXPECT_EQ(U(p), U(dir) + "\\a.txt");
  // True although the file is missing: the folder part decides, so this does not replace
  // FileExists.
  EXPECT_TRUE(PathExists(tree.Wide("games\\nothing.txt")));
  EXPECT_FALSE(PathExists(tree.Wide("nope\\nothing.txt")));
}

TEST_F(PathsOnDisk, CaseFallbackResolvesEachSegment) {
  tree.MakeDir("Data/Sub");
  tree.WriteFile("Data/Sub/Pic.PNG", "x");
  std::string exact = tree.At("Data/Sub/Pic.PNG");
  // Every segment differs in case here, so a fallback for the last name alone would not be enough.
  EXPECT_EQ(ResolvePath(tree.Wide("data\\sub\\pic.png")), exact);
  EXPECT_EQ(ResolvePath(tree.Wide("DATA/SUB/PIC.png")), exact);
  EXPECT_EQ(ResolvePath(tree.Wide("Data\\Sub\\Pic.PNG")), exact);
  // Missing parts stay as written after the last segment that matched.
  EXPECT_EQ(ResolvePath(tree.Wide("data\\sub\\new.txt")), tree.At("Data/Sub/new.txt"));
  EXPECT_EQ(ResolvePath(tree.Wide("data\\other\\x")), tree.At("Data/other/x"));
  EXPECT_TRUE(DirExists(tree.Wide("DATA\\sub")));
  EXPECT_FALSE(DirExists(tree.Wide("data\\sub\\pic.png")));
}

TEST_F(PathsOnDisk, ExactNameWinsOverCaseVariants) {
  tree.MakeDir("x");
  tree.WriteFile("x/a.txt", "lower");
  tree.WriteFile("x/A.txt", "upper");
  // Both files match when case is ignored, so the exact spelling has to win, whatever order the
  // folder lists them in. The setup needs a file system that tells the two names apart.
  EXPECT_EQ(ResolvePath(tree.Wide("x\\A.txt")), tree.At("x/A.txt"));
  EXPECT_EQ(ResolvePath(tree.Wide("x\\a.txt")), tree.At("x/a.txt"));
}

TEST_F(PathsOnDisk, MakeDirectories) {
  tree.MakeDir("a");
  EXPECT_TRUE(MakeDirectories(tree.Wide("a\\b\\c")));
  EXPECT_TRUE(DirExists(tree.Wide("a\\b\\c")));
  EXPECT_TRUE(MakeDirectories(tree.Wide("a\\b\\c")));  // again: nothing to do

  // The parent step is resolved in the text first, so "x" is never created on the way to "y".
  EXPECT_TRUE(MakeDirectories(tree.Wide("x\\..\\y")));
  EXPECT_TRUE(DirExists(tree.Wide("y")));
  EXPECT_FALSE(TempTree::Exists(tree.At("x")));

  // Doubled and trailing separators produce no empty folder names.
  EXPECT_TRUE(MakeDirectories(tree.Wide("p\\\\q\\")));
  EXPECT_TRUE(DirExists(tree.Wide("p\\q")));

  // In a different letter case the existing folders are used.
  EXPECT_TRUE(MakeDirectories(tree.Wide("A\\B\\d")));
  EXPECT_TRUE(DirExists(tree.Wide("a\\b\\d")));

  // A plain file stands where a folder is needed. The call must fail at that segment, name it in
  // the log and create nothing below it.
  tree.WriteFile("file", "x");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MakeDirectories(tree.Wide("file\\sub\\deeper")));
  std::string log = testing::internal::GetCapturedStdout();
  // Named as the system spells it.
  EXPECT_NE(log.find("Error creating directory " + tree.At("file") + "\n"), std::string::npos) << log;
  EXPECT_FALSE(TempTree::Exists(tree.At("file/sub")));

  // An empty path needs no folder and counts as success.
  EXPECT_TRUE(MakeDirectories(u""));
  // The last segment is taken as a file name: its folders are made, the file itself is not.
  EXPECT_TRUE(MakePathDirs(tree.Wide("m\\n\\file.txt")));
  EXPECT_TRUE(DirExists(tree.Wide("m\\n")));
  EXPECT_FALSE(TempTree::Exists(tree.At("m/n/file.txt")));
}

TEST_F(PathsOnDisk, RelativeMakeDirectoriesKeepsLeadingParentSteps) {
  tree.MakeDir("w/inner");
  // With a null buffer the C library allocates the string, which is why it is freed after the way
  // back.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.At("w/inner").c_str()), 0);
  // A leading ".." has nothing before it to cancel and must reach the system: two steps up from
  // "w/inner" is the root of the tree. The check does not abort the test, so the old directory is
  // restored even when it fails.
  EXPECT_TRUE(MakeDirectories(u"..\\..\\up"));
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_TRUE(TempTree::Exists(tree.At("up")));
  EXPECT_FALSE(TempTree::Exists(tree.At("w/inner/up")));
}

TEST_F(PathsOnDisk, CurrentDirectory) {
  tree.MakeDir("cwd");
  char* old = getcwd(nullptr, 0);
  // Takes the path of a file and moves into its folder; the name after the last separator need not
  // exist.
  SetCwd(tree.Wide("cwd\\file.txt"));
  TString cwd = GetCwd();
  EXPECT_EQ(U(cwd), U(tree.Wide("cwd")));
  TString p = tree.Wide("cwd\\sub\\a.png");
  MakeRelativeToCwd(p);
  EXPECT_EQ(U(p), "sub\\a.png");
  // The folder does not exist, so the process stays where it was.
  SetCwd(tree.Wide("missing\\x"));  // ignored
  EXPECT_EQ(U(GetCwd()), U(cwd));
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(PathsOnDisk, TempDirTakesTheFirstExistingVariable) {
  // Keeps a flag beside the value, since an unset variable must be unset again and not left as an
  // empty string.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"TMPDIR", "", false}, {"TMP", "", false}, {"TEMP", "", false}};
  for (auto& s : saved)
    if (const char* v = getenv(s.name)) s.value = v, s.set = true;

  tree.MakeDir("temp");
  unsetenv("TMPDIR");
  setenv("TMP", tree.At("missing").c_str(), 1);
  setenv("TEMP", tree.At("temp").c_str(), 1);
  // TMPDIR is unset and TMP names a folder that does not exist, so both are passed over and TEMP
  // answers. The result ends in a slash, ready for a file name.
  EXPECT_EQ(U(GetTempDir()), tree.At("temp") + "/");
  setenv("TMPDIR", tree.Root().c_str(), 1);
  // TEMP still names a valid folder, which shows that TMPDIR comes first.
  EXPECT_EQ(U(GetTempDir()), tree.Root() + "/");
  unsetenv("TMPDIR");
  unsetenv("TMP");
  unsetenv("TEMP");
  // With none of the three set, the system's usual folder is the last resort.
  EXPECT_EQ(U(GetTempDir()), "/tmp/");

  for (auto& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

TEST_F(PathsOnDisk, SpecialFoldersFollowXdg) {
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  // Points the home folder into the tree, so the defaults can be predicted and the user's real
  // folders play no part.
  setenv("HOME", tree.Root().c_str(), 1);
  setenv("XDG_CONFIG_HOME", tree.At("cfg").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(U(GetAppDataDir()), U(tree.Wide("cfg")));
  // Its variable is unset, so the standard place below the home folder is used.
  EXPECT_EQ(U(GetLocalAppDataDir()), U(tree.Wide(".local\\share")));
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // XDG: only absolute paths count
  EXPECT_EQ(U(GetAppDataDir()), U(tree.Wide(".config")));
  // A number without a matching folder gives an empty string, which callers have to test for.
  EXPECT_EQ(U(GetSpecialFolder(0x05)), "");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", oldHome.c_str(), 1);

  TString base = GetBasePath();
  ASSERT_FALSE(base.empty());
  // The trailing backslash lets callers append a file name directly.
  EXPECT_EQ(base.back(), u'\\');
  EXPECT_TRUE(DirExists(base));
}

TEST_F(PathsOnDisk, FileTimes) {
  tree.WriteFile("t.txt", "x");
  // The system call expects the access time first and the modification time second.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.At("t.txt").c_str(), times, 0), 0);
  int64_t a = -1, m = -1, c = -1;
  EXPECT_TRUE(GetFileTimes(tree.Wide("T.TXT"), &a, &m, &c));
  EXPECT_EQ(a, 1000000000);
  EXPECT_EQ(m, 1200000000);
  // The system sets the change time itself and utimensat cannot choose it, so only its presence is
  // checked.
  EXPECT_GT(c, 0);
  // A missing file still reports success and sets the times to 0, overwriting the value read
  // before. A null pointer skips a time the caller does not want.
  EXPECT_TRUE(GetFileTimes(tree.Wide("missing"), &a, nullptr, &c));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(c, 0);
}

}  // namespace

// Names are the system's bytes: what is not UTF-8 survives the way through
// the wide form and back byte for byte, so the file it names still opens.
TEST(PathParts, BytesThatAreNotUtf8ReachTheSystemUnchanged) {
  // The samples cover the ways decoding can fail, each of which must keep its bytes. The last one
  // is the hardest: its emoji becomes the pair D83D DE42 and the stray byte becomes DCDC, so
  // encoding must join the first two units and turn the third back into one byte.
  const std::string names[] = {
      "caf\xc3\xa9",              // valid UTF-8 stays UTF-8
      "caf\xe9",                  // Latin-1
      "\xff\xfe",                 // never in UTF-8
      "cut\xe2\x82",              // a sequence cut short
      "over\xc0\xaf",             // an overlong '/'
      "half\xed\xa0\x80",         // an encoded surrogate
      "emoji\xf0\x9f\x99\x82",    // four bytes, a surrogate pair inside
      "mix\xf0\x9f\x99\x82\xdc",  // a pair next to an escaped byte
  };
  TempTree tree;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TString wide = sysbridge::FromSystemBytes(name);
    EXPECT_EQ(PosixPath(wide), name);
    // Through the command line and a backslash path to a file on disk.
    const std::string file = tree.At(name + ".txt");
    // Holds pointers into the file string, which therefore has to outlive the parser.
    const std::vector<const char*> argv{"kesplayer", file.c_str()};
    TCmdLineParser parser(int32_t(argv.size()), argv.data());
    parser.Parse();
    const TString given = parser.GetFirstParam();
    EXPECT_EQ(PosixPath(given), file);
    tree.WriteFile(name + ".txt", "x");
    EXPECT_TRUE(FileExists(given));
  }
  // Valid UTF-8 decodes as before.
  EXPECT_EQ(sysbridge::FromSystemBytes("caf\xc3\xa9"), u"caf\u00e9");
  // An undecodable byte is stored as 0xDC00 plus its value, here 0xDCE9. A lone low surrogate
  // never comes from valid UTF-8, so the way back can recognise it without doubt.
  EXPECT_EQ(sysbridge::FromSystemBytes("\xe9"), TString(1, char16_t(0xDCE9)));
}

}  // namespace paths_test
