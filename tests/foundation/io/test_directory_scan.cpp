/*
 * Tests directory listings against real temporary trees: matching by pattern and kind, the state a
 * scan object needs, and the recursive collection of files. A scan runs in a fixed order:
 * OpenDirectory takes the listing, Open sets the filter and gives the first match, and GetNext
 * gives the rest until it returns false.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "foundation/io/directory_scan.h"
#include "support/temp_tree.h"

namespace directory_scan_test {

namespace {

// Returns a set because the order of a listing is not fixed. A directory that cannot be opened
// gives the same empty set as one without matches.
std::set<std::string> Scan(const TString& dir, const char* pattern, int32_t flags) {
  std::set<std::string> names;
  TDirectoryScan scan;
  if (!scan.OpenDirectory(dir)) return names;
  TString name;
  for (bool more = scan.Open(name, W(pattern), flags); more; more = scan.GetNext(name)) names.insert(U(name));
  return names;
}

TEST(DirectoryScan, PatternsAndKinds) {
  TempTree tree;
  for (const char* f : {"savegame1.dat", "savegame.x", "savegame", "Savegame2.dat", "a.b.txt", "x.txt", "abc", "a"})
    tree.WriteFile(f, "x");
  tree.MakeDir("savegame.dir");
  ASSERT_EQ(symlink(tree.At("x.txt").c_str(), tree.At("link.txt").c_str()), 0);

  using S = std::set<std::string>;
  // The pattern *.* also accepts names without a dot, case counts, and flags of 0 let directories
  // through.
  EXPECT_EQ(Scan(tree.Wide(), "savegame*.*", 0), (S{"savegame1.dat", "savegame.x", "savegame", "savegame.dir"}));
  EXPECT_EQ(Scan(tree.Wide(), "savegame*.*", kScanFiles), (S{"savegame1.dat", "savegame.x", "savegame"}));
  EXPECT_EQ(Scan(tree.Wide(), "*", kScanDirectories), (S{"savegame.dir"}));
  // A link to a file counts as a file.
  EXPECT_EQ(Scan(tree.Wide(), "*.txt", kScanFiles), (S{"x.txt", "link.txt"}));
  EXPECT_EQ(Scan(tree.Wide(), "a*", kScanFiles), (S{"a", "abc", "a.b.txt"}));
  // Eight files, one directory and one link make ten.
  EXPECT_EQ(Scan(tree.Wide(), "", kScanAll).size(), 10u);  // never "." or ".."
  EXPECT_TRUE(Scan(tree.Wide("missing"), "*", 0).empty());
}

TEST(DirectoryScan, OpenNeedsAListing) {
  TDirectoryScan scan;
  TString name = u"unchanged";
  EXPECT_FALSE(scan.Open(name, u"*", 0));
  EXPECT_FALSE(scan.GetNext(name));
  // A failed call leaves the caller's name as it was.
  EXPECT_EQ(U(name), "unchanged");
  TempTree tree;
  EXPECT_FALSE(scan.OpenDirectory(tree.Wide("nope")));
  EXPECT_FALSE(scan.Open(name, u"*", 0));
  // A new OpenDirectory restarts the listing.
  tree.WriteFile("one", "1");
  ASSERT_TRUE(scan.OpenDirectory(tree.Wide()));
  EXPECT_TRUE(scan.Open(name, u"*", 0));
  EXPECT_FALSE(scan.GetNext(name));
  ASSERT_TRUE(scan.OpenDirectory(tree.Wide()));
  EXPECT_TRUE(scan.Open(name, u"*", 0));
  EXPECT_EQ(U(name), "one");
}

TEST(DirectoryScan, CollectFilesDepthFirst) {
  TempTree tree;
  tree.MakeDir("d/s/t");
  tree.WriteFile("d/a.txt", "x");
  tree.WriteFile("d/s/b.txt", "x");
  tree.WriteFile("d/s/t/c.txt", "x");
  // A link back up the tree is not followed round and round.
  ASSERT_EQ(symlink(tree.At("d").c_str(), tree.At("d/s/loop").c_str()), 0);

  std::vector<TString> out;
  CollectFiles(tree.Wide("d"), out);
  std::vector<std::string> got;
  for (auto& f : out) got.push_back(U(f));
  // Only the given root is cut off, so the paths keep a leading separator unless the root ends in
  // one, as below.
  EXPECT_EQ(got, (std::vector<std::string>{"\\s\\t\\c.txt", "\\s\\b.txt", "\\a.txt"}));

  out.clear();
  CollectFiles(tree.Wide("d") + u"\\", out);
  got.clear();
  for (auto& f : out) got.push_back(U(f));
  EXPECT_EQ(got, (std::vector<std::string>{"s\\t\\c.txt", "s\\b.txt", "a.txt"}));

  std::vector<TString> subs;
  ListSubdirectories(tree.Wide("d\\s"), subs);
  // Sorted because the listing order is not fixed. The link is listed here, although CollectFiles
  // does not enter it.
  std::sort(subs.begin(), subs.end());
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(U(subs[0]), "loop");
  EXPECT_EQ(U(subs[1]), "t");
}

}  // namespace

}  // namespace directory_scan_test
