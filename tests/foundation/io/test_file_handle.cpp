/*
 * Drives the file handle and the text file class against real files in a temporary tree, then
 * compares return values and the bytes left on disk. Handles are checked for what each mode
 * permits, for 64-bit positions and for calls on a closed object. Text files are written as UTF-8
 * with CR LF ends and read back as lines, which a cursor then walks. Paths go in as wide strings,
 * while content is checked through the tree's own narrow path, so a wrong result cannot hide
 * behind the class under test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/io/file_handle.h"
#include "support/temp_tree.h"

namespace file_handle_test {

namespace {

class FileHandleTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees files another one left.
  TempTree tree;
};

TEST_F(FileHandleTest, ModesOpenAsTheirLastLetterSays) {
  tree.WriteFile("f.bin", "0123456789");
  struct {
    const char* mode;
    bool opens;
    bool canWrite;
    bool canRead;
    const char* after;  // content after writing "ab" (or reading)
  } cases[] = {
      {"rb", true, false, true, "0123456789"}, {"r+b", true, true, true, "ab23456789"},
      {"a", true, true, false, "ab23456789"},  // existing file, position 0, not emptied
      {"wb", true, true, false, "ab"},         {"rw", true, true, false, "ab"},  // the last letter decides
      {"bt", true, false, true, "0123456789"},                                   // no letter: reading
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Written again for each mode, because the cases before it change the first two bytes or empty
    // the file.
    tree.WriteFile("f.bin", "0123456789");
    TFileHandle h;
    ASSERT_EQ(h.Open(tree.Wide("f.bin"), W(c.mode)), c.opens);
    EXPECT_TRUE(h.IsOpen());
    // A handle without write access reports 0 bytes written and leaves the file as it was.
    EXPECT_EQ(h.Write("ab", 2), c.canWrite ? 2 : 0);
    char buf[4] = {};
    h.Seek(0, SEEK_SET);
    // Only a full read of 4 counts as readable; for write-only modes any other result passes.
    EXPECT_EQ(h.Read(buf, 4) == 4, c.canRead);
    h.Close();
    EXPECT_FALSE(h.IsOpen());
    EXPECT_EQ(TempTree::ReadFile(tree.At("f.bin")), c.after);
  }
  TFileHandle missing;
  // Appending does not create a missing file, so "a" fails here just as "rb" does.
  EXPECT_FALSE(missing.Open(tree.Wide("none.bin"), u"a"));
  EXPECT_FALSE(missing.Open(tree.Wide("none.bin"), u"rb"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.Open(tree.Wide(""), u"rb"));  // a directory is not a file
}

TEST_F(FileHandleTest, SeekTellSizeAndEof) {
  tree.WriteFile("data.bin", std::string(1000, 'x'));
  TFileHandle h(tree.Wide("DATA.BIN"));  // case fallback
  ASSERT_TRUE(h.IsOpen());
  EXPECT_EQ(h.GetSize(), 1000);
  // Offsets from the end are negative: 1000 - 769 = 231, and 100 further on is 331.
  EXPECT_TRUE(h.Seek(-769, SEEK_END));
  EXPECT_EQ(h.Tell(), 231);
  EXPECT_TRUE(h.Seek(100, SEEK_CUR));
  EXPECT_EQ(h.Tell(), 331);
  EXPECT_TRUE(h.Seek(990, SEEK_SET));
  char buf[64];
  // Only 10 bytes remain after 990, so a request for 64 returns 10 and sets the end state.
  EXPECT_EQ(h.Read(buf, 64), 10);
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(h.Read(buf, 64), 0);
  EXPECT_EQ(h.Read(buf, -5), 0);
  EXPECT_EQ(h.GetSize(), 1000);  // measured, position untouched
  EXPECT_EQ(h.Tell(), 1000);

  TFileHandle big;
  ASSERT_TRUE(big.OpenKind(tree.Wide("big.bin"), kOpenWrite));
  // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. The file is empty
  // at this point, so the seek goes past its end and one written byte makes the size 5368709121.
  ASSERT_TRUE(big.Seek(int64_t(5) << 30, SEEK_SET));  // beyond 32 bits
  EXPECT_EQ(big.Write("z", 1), 1);
  EXPECT_EQ(big.GetSize(), (int64_t(5) << 30) + 1);
  EXPECT_EQ(big.Tell(), (int64_t(5) << 30) + 1);
  EXPECT_TRUE(big.Flush());

  TFileHandle closed;
  EXPECT_TRUE(closed.Eof());
  EXPECT_EQ(closed.Read(buf, 1), 0);
  EXPECT_EQ(closed.Write(buf, 1), 0);
}

TEST_F(FileHandleTest, WriteTextAndLines) {
  TTextFile out;
  ASSERT_TRUE(out.Create(tree.Wide("t.txt")));
  // The count is in bytes and includes the line end: one letter plus CR LF is 3.
  EXPECT_EQ(out.WriteLine(u"x"), 3);
  EXPECT_EQ(out.WriteText(W("é")), 2);
  out.AddLine(u"one");
  out.AddLine(W("zwei ß"));
  out.AddLine(u"");
  // Returns the number of queued lines, the empty one included. The first continues the "é"
  // written without a line end, which gives "éone" on disk.
  EXPECT_EQ(out.Write(), 3);
  out.Close();
  EXPECT_EQ(TempTree::ReadFile(tree.At("t.txt")), "x\r\néone\r\nzwei ß\r\n\r\n");
  EXPECT_TRUE(out.Exists());
  ASSERT_TRUE(out.Reopen());
  std::vector<std::string> lines;
  // The final CR LF closes the fourth line and starts no fifth one, and the lines queued earlier
  // do not show up a second time.
  for (int32_t i = 0; i < out.GetLineCount(); ++i) lines.push_back(U(out.GetLine(i)));
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "éone", "zwei ß", ""}));
}

TEST_F(FileHandleTest, ReadingSplitsAtLineFeeds) {
  struct {
    std::string bytes;
    bool ok;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n\nc", true, {"a", "b", "", "c"}},
      {"a\n", true, {"a"}},
      {"", false, {}},
      {"x\r\r\ny", true, {"x\r", "y"}},             // one CR removed
      {std::string("ab\0cd\nx", 7), true, {"ab"}},  // a zero byte ends the text
      {"\n\n", true, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    tree.WriteFile("r.txt", c.bytes);
    TTextFile f;
    // An empty file counts as a failed open, although it exists, and yields no lines.
    EXPECT_EQ(f.Open(tree.Wide("r.txt")), c.ok);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < f.GetLineCount(); ++i) lines.push_back(U(f.GetLine(i)));
    EXPECT_EQ(lines, c.lines);
  }
  TTextFile none;
  EXPECT_FALSE(none.Open(tree.Wide("missing.txt")));
  EXPECT_EQ(none.GetLineCount(), 0);
}

TEST_F(FileHandleTest, LineCursor) {
  tree.WriteFile("c.txt", "first\nsecond\n");
  TTextFile f;
  ASSERT_TRUE(f.Open(tree.Wide("c.txt")));
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(U(f.GetFirstLine()), "first");
  EXPECT_EQ(U(f.GetNextLine()), "second");
  // Past the last line the cursor hands out empty strings, which look like real empty lines; only
  // Eof tells them apart.
  EXPECT_EQ(U(f.GetNextLine()), "");
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(U(f.GetNextLine()), "");
  EXPECT_EQ(U(f.GetFirstLine()), "first");

  TTextFile empty;
  EXPECT_EQ(U(empty.GetFirstLine()), "");
  EXPECT_TRUE(empty.Eof());
}

TEST_F(FileHandleTest, FileExistsLocally) {
  tree.MakeDir("Dir");
  tree.WriteFile("Dir/File.txt", "x");
  EXPECT_TRUE(FileExists(tree.Wide("Dir\\File.txt")));
  EXPECT_TRUE(FileExists(tree.Wide("dir\\file.TXT")));
  // A folder is not a file, even when its name matches exactly.
  EXPECT_FALSE(FileExists(tree.Wide("Dir")));
  EXPECT_FALSE(FileExists(tree.Wide("Dir\\none.txt")));
  EXPECT_FALSE(FileExists(u""));
}

}  // namespace

}  // namespace file_handle_test
