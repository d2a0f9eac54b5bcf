#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/support/container_fixtures.h"
#include "tools/kestool_run.h"

using namespace container_fixtures;

namespace {

ToolRun Kestool(const TempDir& dir, const std::vector<std::string>& args) { return RunKestool(dir.Posix(""), args); }

TEST(Kestool, PackListExtractRoundTrip) {
  TempDir dir;
  const Bytes a = MakeBytes(5000, 1), b = MakeBytes(20000, 2, true), tsv = MakeBytes(30, 3, true);
  WriteBytes(dir.Posix("a.bin"), a);
  WriteBytes(dir.Posix("b.txt"), b);
  WriteBytes(dir.Posix("b.txt.tsv"), tsv);

  ToolRun pack = Kestool(dir, {"pack", "out.kes", "--password", "pw", "a.bin", "b.txt:65", "a.bin:6", "b.txt:18"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.out, "");

  // The same container read by the library.
  TComposedFile c;
  ASSERT_TRUE(c.Open(dir.Path("out.kes"), u"pw", -1));
  ASSERT_EQ(c.GetEntryCount(), 4);
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    const TComposedEntry* e = c.GetEntry(i);
    expected += std::to_string(i) + " " + std::to_string(e->offset) + " " + std::to_string(e->storedSize) + " " +
                std::to_string(e->uncompressedSize) + " " + std::to_string(e->flags) + "\n";
  }
  ToolRun list = Kestool(dir, {"list", "out.kes", "--password", "pw"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, expected);
  EXPECT_EQ(list.out.substr(0, 16), "0 78 5000 5000 0") << "4 entries: the data area starts at 78";

  Bytes withCompanion = b;
  withCompanion.push_back(0);
  withCompanion.insert(withCompanion.end(), tsv.begin(), tsv.end());
  struct Case {
    const char* entry;
    bool raw;
    Bytes expected;
  } cases[] = {{"0", false, a}, {"1", false, withCompanion}, {"2", false, a}, {"3", false, b}, {"0", true, a}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.entry) + (k.raw ? " raw" : ""));
    std::vector<std::string> args = {"extract", "out.kes", k.entry, "x.out", "--password", "pw"};
    if (k.raw) args.push_back("--raw");
    ToolRun r = Kestool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadBytes(dir.Posix("x.out")) == k.expected);
  }
  // --raw gives the stored bytes: scrambled ones differ from the file.
  ToolRun raw = Kestool(dir, {"extract", "out.kes", "2", "r.out", "--password", "pw", "--raw"});
  ASSERT_EQ(raw.status, 0);
  Bytes stored = ReadBytes(dir.Posix("r.out"));
  ASSERT_EQ(stored.size(), a.size());
  EXPECT_NE(stored, a);
  ApplyPasswordXorBytes(stored.data(), uint32_t(stored.size()), u"pw");
  EXPECT_EQ(stored, a);
}

TEST(Kestool, PasswordsKindsAndErrors) {
  TempDir dir;
  WriteBytes(dir.Posix("a.png"), MakeBytes(100, 5));

  // Default password: the game data's; --password "" means none.
  ASSERT_EQ(Kestool(dir, {"pack", "game.kes", "a.png"}).status, 0);
  TComposedFile c;
  ASSERT_TRUE(c.Open(dir.Path("game.kes"), DefaultGameDataPassword(), -1));
  ASSERT_EQ(Kestool(dir, {"pack", "plain.kes", "--password", "", "a.png:1"}).status, 0);
  Bytes plain = ReadBytes(dir.Posix("plain.kes"));
  EXPECT_EQ(std::string(plain.begin() + 8, plain.begin() + 11), "HDR");
  EXPECT_EQ(Kestool(dir, {"list", "plain.kes", "--password", ""}).out,
            "0 30 " + std::to_string(plain.size() - 30) + " 100 1\n");

  // A kind changes the names inside, not the file name asked for.
  ASSERT_EQ(Kestool(dir, {"pack", "scenes.kes", "--kind", "1", "a.png"}).status, 0);
  EXPECT_FALSE(ReadBytes(dir.Posix("scenes.kes")).empty());
  EXPECT_TRUE(ReadBytes(dir.Posix("scenes.ks")).empty());

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"pack"}, 2},
      {{"pack", "x.kes", "--raw"}, 2},
      {{"pack", "x.kes", "missing.png"}, 1},
      {{"pack", "x.kes", "--kind", "9", "a.png"}, 1},
      {{"pack", "x.kes", "a.png:128"}, 1},
      {{"list", "missing.kes"}, 1},
      {{"list", "plain.kes"}, 1},
      {{"list", "a.png", "--password", ""}, 1},
      {{"extract", "plain.kes", "1", "o", "--password", ""}, 1},
      {{"extract", "plain.kes", "-1", "o", "--password", ""}, 1},
      {{"extract", "plain.kes", "0", "no-dir/o", "--password", ""}, 1},
      {{"list", "plain.kes", "--password"}, 2},
  };
  for (const Case& k : cases) {
    std::string joined;
    for (const std::string& a : k.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun r = Kestool(dir, k.args);
    EXPECT_EQ(r.status, k.status) << r.err;
    EXPECT_EQ(r.out, "") << "errors go to standard error only";
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
