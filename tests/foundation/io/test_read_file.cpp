// The one place C streams are opened: close-on-exec in every mode, so that
// a program the player starts gets none of them; and a local file read
// whole through it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/io/read_file.h"
#include "support/temp_tree.h"

namespace read_file_test {

TEST(ReadFile, StreamsAreOpenedCloseOnExecInEveryMode) {
  TempTree tree;
  tree.WriteFile("notes.txt", "abc");
  for (const char* mode : {"r", "rb", "r+b", "w+", "a"}) {
    SCOPED_TRACE(mode);
    FILE* stream = OpenStream(tree.At("notes.txt"), mode);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(stream);
  }
  EXPECT_EQ(OpenStream(tree.At("no/such/notes.txt"), "r"), nullptr);
}

TEST(ReadFile, ALocalFileIsReadWholeBytesAndAll) {
  TempTree tree;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += char(i * 7 % 256);
  tree.WriteFile("data.bin", bytes);
  std::string read = "what was there";
  ASSERT_TRUE(ReadLocalFile(tree.At("data.bin"), read));
  EXPECT_EQ(read, bytes);
  EXPECT_FALSE(ReadLocalFile(tree.At("none.bin"), read));
  EXPECT_EQ(read, "");
}

}  // namespace read_file_test
