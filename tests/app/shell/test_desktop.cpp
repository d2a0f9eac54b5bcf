// The error boxes' line breaking: a box does not wrap its text, so a long
// line (a deep path) would make it wider than the screen. And the log's
// viewer, opened only where the desktop has one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "app/shell/desktop.h"
#include "foundation/text/text_convert.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace desktop_test {

TEST(BoxText, LongLinesBreakAtBlanksAndPathsAfterASlash) {
  const struct {
    const char* name;
    std::string text;
    size_t columns;
    std::string wrapped;
  } cases[] = {
      {"short", "Saving failed.", 20, "Saving failed."},
      {"at a blank", "The game could not be saved", 12, "The game\ncould not be\nsaved"},
      {"exactly the columns", "abcd efgh", 4, "abcd\nefgh"},
      {"a path longer than a line", "to /home/mara/.local/share/games/save.dat", 16,
       "to\n/home/mara/\n.local/share/\ngames/save.dat"},
      {"a word without a slash", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"its own breaks stay", "one two\n\nthree four", 7, "one two\n\nthree\nfour"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapForBox(c.text, c.columns), c.wrapped) << c.name;
  // Nothing is lost: every character but the blanks that became breaks.
  const std::string line =
      "The game could not be saved to /tmp/kes-test-x/home/.local/share/Kestrel Works/Lighthouse/Savegames/"
      "bookmark03.dat: Read-only file system.";
  std::istringstream lines(WrapForBox(line));
  std::string part, joined;
  while (std::getline(lines, part)) {
    EXPECT_LE(part.size(), 64u) << part;
    if (!joined.empty() && joined.back() != '/') joined += ' ';
    joined += part;
  }
  EXPECT_EQ(joined, line);
}

// PATH for the test's time.
class SearchPath {
 public:
  explicit SearchPath(const std::string& path) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~SearchPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Without xdg-open the viewer is not started (its spawn would only fail with
// a line that names no file); one line names the log instead, once.
TEST(LogViewer, WithoutAViewerOnThePathOneLineSaysWhereTheFileIs) {
  TempTree tree;
  tree.MakeDir("bin");
  SetViewerHook(nullptr);
  TLogCapture log(kLogWarning);
  {
    SearchPath path(tree.At("bin"));
    OpenInViewer(tree.Wide("messages.log"));
    OpenInViewer(tree.Wide("messages.log"));
  }
  EXPECT_EQ(log.Count("couldn't start xdg-open"), 0) << log.Joined();
  EXPECT_EQ(log.Count("No viewer (xdg-open) is installed to show " + tree.At("messages.log")), 1) << log.Joined();
}

TEST(LogViewer, AViewerOnThePathGetsTheFile) {
  TempTree tree;
  tree.MakeDir("bin");
  tree.WriteFile("bin/xdg-open",
                 "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/../opened.part\"\n"
                 "mv \"$(dirname \"$0\")/../opened.part\" \"$(dirname \"$0\")/../opened\"\n");
  ASSERT_EQ(chmod(tree.At("bin/xdg-open").c_str(), 0755), 0);
  SetViewerHook(nullptr);
  TLogCapture log(kLogWarning);
  {
    SearchPath path(tree.At("bin") + ":/usr/bin:/bin");
    OpenInViewer(tree.Wide("messages.log"));
  }
  for (int i = 0; i < 200 && !TempTree::Exists(tree.At("opened")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(TempTree::Exists(tree.At("opened"))) << log.Joined();
  EXPECT_EQ(TempTree::ReadFile(tree.At("opened")), tree.At("messages.log"));
  EXPECT_EQ(log.Count("No viewer"), 0) << log.Joined();
}

}  // namespace desktop_test
