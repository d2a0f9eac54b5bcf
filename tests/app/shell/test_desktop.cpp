// The error boxes' line breaking: a box does not wrap its text, so a long
// line (a deep path) would make it wider than the screen.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/shell/desktop.h"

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

}  // namespace desktop_test
