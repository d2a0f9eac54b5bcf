/*
 * Checks text conversion, child processes, file operations and the user name against the real
 * system. The fixture tests work in a fresh folder under /tmp and gather logged error lines in
 * errors_, so a test can check both the returned value and what was logged. Path builds a UTF-8
 * name, Wide widens it for the call under test, and plain POSIX calls or stream helpers then look
 * at the result. The process tests run real commands and judge waiting by the clock, with limits
 * set below the children's sleeps. Tests that change environment variables restore the saved
 * values before they end.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "foundation/platform/system_time.h"
#include "support/capture_stdout.h"

namespace system_test {

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers can poll for a file
// that another process has yet to write.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream truncates the file and closes it at the end of the statement, so the bytes
// are written out before the next line runs.
void WriteAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TString Wide(const std::string& s) { return WideFromUtf8(s.c_str()); }

// A scratch folder and the error lines logged while the object lives.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X letters, so this must be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/kes-system-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    SetLogLevel(3);
    // The hook holds this fixture's address. TearDown therefore clears it first, or a later log
    // line would write into a destroyed object.
    SetLogHook([this](int32_t level, const std::string& line) {
      if (level == kLogError) errors_.push_back(line);
    });
  }
  void TearDown() override {
    SetLogHook(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& leaf) const { return dir_ + "/" + leaf; }
  std::vector<std::string> Leaves() const {
    std::vector<std::string> out;
    std::string cmd = "ls -A '" + dir_ + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    // fgets keeps the newline that ls puts after each name, and pop_back takes it off again.
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      s.pop_back();
      out.push_back(s);
    }
    pclose(p);
    return out;
  }
  std::string dir_;
  std::vector<std::string> errors_;
};

// Each source is appended to text already there, so a null, empty or undecodable source must leave
// the target unchanged. The four-byte sequence becomes a surrogate pair, two char16_t units for
// one character.
TEST(AppendUtf8ToWideTest, Appends) {
  struct Case {
    const char16_t* target;
    const char* source;
    const char16_t* result;
  } cases[] = {
      {u"a", "b", u"ab"},
      {u"a", "", u"a"},
      {u"a", nullptr, u"a"},
      {u"", "\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
      {u"x", "\xf0\x9f\x98\x80", u"x\U0001F600"},
      {u"a", "\xff", u"a"},  // nothing decodes
  };
  for (const Case& c : cases) {
    TString t = c.target;
    AppendUtf8ToWide(t, c.source);
    EXPECT_EQ(t, TString(c.result)) << (c.source ? c.source : "(null)");
  }
}

// Blanks outside quotes separate arguments, and a quote may open in the middle of one. An empty
// pair of quotes is still an argument, while a line of blanks gives none. Backslashes are special
// only in front of a quote: those in C:\dir\file.exe stay, but two before a quote shrink to one
// and the quote then groups the blank in "b c".
TEST(CommandLineSplitTest, QuotesAndBackslashes) {
  struct Case {
    const char16_t* line;
    std::vector<std::string> args;
  } cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"a b  c", {"a", "b", "c"}},
      {u"\"with blank\" x", {"with blank", "x"}},
      {u"a\"b c\"d", {"ab cd"}},
      {u"\"\"", {""}},
      {u"C:\\dir\\file.exe arg", {"C:\\dir\\file.exe", "arg"}},
      {u"a\\\\\"b c\"", {"a\\b c"}},  // 2n backslashes + quote: n, quote groups
      {u"a\\\"b", {"a\"b"}},          // 2n+1: n and a literal quote
      {u"\"unterminated quote", {"unterminated quote"}},
      {u"tail\\", {"tail\\"}},
      {u"\u00fc \u65e5", {"\xc3\xbc", "\xe6\x97\xa5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << Utf8FromWide(c.line);
}

// The numbers take 1638895 bytes, far more than a pipe holds, so the output has to be read while
// the child is still writing. The text "kept:" shows that output is appended to the string and
// does not replace it.
TEST_F(SystemTest, CaptureOfMoreThanOneMebibyte) {
  std::string output = "kept:";
  ASSERT_EQ(RunHiddenAndCapture(u"seq 1 250000", output), 0);
  std::string expected = "kept:";
  for (int i = 1; i <= 250000; i++) expected += std::to_string(i) + "\n";
  ASSERT_GT(expected.size(), 1u << 20);
  EXPECT_EQ(output.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps two strings of over a megabyte out of the failure message;
  // the size check above gives the readable hint.
  EXPECT_TRUE(output == expected);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SystemTest, CaptureJoinsStderrAndGivesEmptyStdin) {
  std::string output;
  // The result 0 says that the child ran; its own exit code 3 is not handed back. Both streams
  // arrive in the order they were written.
  ASSERT_EQ(RunHiddenAndCapture(u"sh -c \"echo out; echo err 1>&2; exit 3\"", output), 0);
  EXPECT_EQ(output, "out\nerr\n");
  // Without this the text of the first run would still stand in front of the second one's.
  output.clear();
  // A child that reads its standard input sees its end at once.
  ASSERT_EQ(RunHiddenAndCapture(u"cat", output), 0);
  EXPECT_EQ(output, "");
}

// The background sleep inherits the shell's standard output and keeps the pipe open for five
// seconds. Reading until end of file would take that long, so a time below four seconds shows that
// the capture ends with the direct child.
TEST_F(SystemTest, CaptureEndsWithTheChildEvenWhenItsChildKeepsThePipe) {
  std::string output;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunHiddenAndCapture(u"sh -c \"sleep 5 & echo started\"", output), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(output, "started\n");
  EXPECT_LT(seconds, 4.0);
}

// A failed capture returns -1 and leaves the output string alone, while StartProcess returns the
// system's error number, here ENOENT. The three failed starts together log two error lines. The
// start with an empty command line comes after that count, so it cannot disturb it.
TEST_F(SystemTest, ProcessesThatCannotStart) {
  std::string output = "x";
  CaptureStdout out;
  EXPECT_EQ(RunHiddenAndCapture(u"/no/such/program arg", output), -1);
  EXPECT_EQ(RunHiddenAndCapture(u"   ", output), -1);
  int rc = StartProcess(u"/no/such/program");
  out.Stop();
  EXPECT_EQ(output, "x");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_NE(errors_[0].find("CreateProcess"), std::string::npos) << errors_[0];
  EXPECT_NE(rc, 0);
  EXPECT_EQ(rc, ENOENT);
  EXPECT_NE(StartProcess(u""), 0);
}

TEST_F(SystemTest, StartProcessReturnsAtOnceAndRuns) {
  std::string marker = Path("started");
  auto start = std::chrono::steady_clock::now();
  // The child creates the marker only after 1.5 seconds. A start that waited for it would break
  // the limit of 1.2 seconds below.
  ASSERT_EQ(StartProcess(Wide("sh -c \"sleep 1.5; touch '" + marker + "'\"")), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.2);
  EXPECT_FALSE(Exists(marker));  // not waited for
  // Polls for up to 300 times 20 ms, six seconds, and stops as soon as the marker shows up.
  for (int i = 0; i < 300 && !Exists(marker); i++) MilliSleep(20);
  EXPECT_TRUE(Exists(marker));
}

TEST_F(SystemTest, ShellOpenUsesXdgOpenWithoutShell) {
  // A stand-in opener on PATH records its arguments.
  std::string bin = Path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::string record = Path("opened");
  // printf repeats its format for each argument, so the record is the argument count followed by
  // the arguments, each closed by a bar. A record starting with "1|" proves that the blank did not
  // split the address and that no shell acted on the semicolon or the $( ) part.
  WriteAll(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0700);
  const char* oldPath = getenv("PATH");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  EXPECT_TRUE(ShellOpen(u"https://example.org/a b;$(touch x)"));
  // The record is polled for up to two seconds, since the opener may still be running when
  // ShellOpen returns.
  for (int i = 0; i < 100 && ReadAll(record).empty(); i++) MilliSleep(20);
  EXPECT_EQ(ReadAll(record), "1|https://example.org/a b;$(touch x)|");
  // No opener at all: false and one error line.
  setenv("PATH", Path("empty").c_str(), 1);
  CaptureStdout out;
  EXPECT_FALSE(ShellOpen(u"file.txt"));
  out.Stop();
  // PATH must be back before TearDown, whose shell command needs it to find rm.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(SystemTest, CopyFileContents) {
  std::string big;
  // The i / 256 term shifts each block of 256 bytes by one: byte 0 is 0 and byte 256 is 1. No two
  // blocks are alike, so a chunk that is lost, repeated or swapped shows up.
  for (int i = 0; i < 20000; i++) big += static_cast<char>(i * 7 + i / 256);
  struct Case {
    std::string content;
  } cases[] = {{""}, {"x"}, {std::string(8192, 'a')}, {big}};
  // The old target has 44 bytes, so the sources of 0 and 1 byte also prove that no old tail
  // survives. The long content comes last on purpose of the checks below, which expect src and dst
  // to hold it.
  for (const Case& c : cases) {
    WriteAll(Path("src"), c.content);
    WriteAll(Path("dst"), "old content that is longer than some sources");
    ASSERT_TRUE(CopyFileContents(Wide(Path("src")), Wide(Path("dst"))));
    EXPECT_TRUE(ReadAll(Path("dst")) == c.content) << c.content.size();
  }
  // Backslash form works too.
  std::string backslashed = Path("src");
  for (char& ch : backslashed)
    if (ch == '/') ch = '\\';
  EXPECT_TRUE(CopyFileContents(Wide(backslashed), Wide(Path("dst2"))));
  EXPECT_TRUE(ReadAll(Path("dst2")) == big);
  // Games are authored on case-insensitive systems.
  EXPECT_TRUE(CopyFileContents(Wide(Path("SRC")), Wide(Path("Dst2"))));
  EXPECT_TRUE(ReadAll(Path("dst2")) == big);
  // Onto itself: the content stays.
  EXPECT_TRUE(CopyFileContents(Wide(Path("src")), Wide(Path("src"))));
  EXPECT_TRUE(ReadAll(Path("src")) == big);

  CaptureStdout out;
  // A missing source leaves the target as it was.
  EXPECT_FALSE(CopyFileContents(Wide(Path("missing")), Wide(Path("dst"))));
  EXPECT_TRUE(ReadAll(Path("dst")) == big);
  // The target's folder does not exist, and the copy reports false instead of creating it.
  EXPECT_FALSE(CopyFileContents(Wide(Path("src")), Wide(Path("no/such/dir/dst"))));
  // A folder as the source cannot be read: the target stays.
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  EXPECT_FALSE(CopyFileContents(Wide(Path("folder")), Wide(Path("dst"))));
  EXPECT_TRUE(ReadAll(Path("dst")) == big);
  out.Stop();
  // Nothing is left beside the targets.
  std::vector<std::string> expected = {"dst", "dst2", "folder", "src"};
  // The order in which ls lists names depends on the locale, so they are sorted by bytes first.
  // The missing "Dst2" in the list also shows that the copy to that name went into the existing
  // dst2.
  auto leaves = Leaves();
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, expected);
}

TEST_F(SystemTest, RemoveRenameAndStat) {
  WriteAll(Path("a"), "12345");
  TFileStat st;
  GetFileStat(Wide(Path("a")), st);
  // The system's own stat of the same file supplies the expected values, so nothing here depends
  // on the umask or the clock.
  struct stat real;
  ASSERT_EQ(stat(Path("a").c_str(), &real), 0);
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(st.mode, real.st_mode);
  EXPECT_EQ(st.modificationTime, real.st_mtim.tv_sec);
  EXPECT_EQ(st.linkCount, 1);
  EXPECT_EQ(st.userId, static_cast<int32_t>(getuid()));
  EXPECT_EQ(GetStatModificationTime(Wide(Path("a"))), real.st_mtim.tv_sec);

  EXPECT_TRUE(RenameFile(Wide(Path("a")), Wide(Path("b"))));
  EXPECT_FALSE(Exists(Path("a")));
  EXPECT_EQ(ReadAll(Path("b")), "12345");
  EXPECT_TRUE(errors_.empty());

  CaptureStdout out;
  EXPECT_FALSE(RenameFile(Wide(Path("a")), Wide(Path("c"))));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("couldn't rename " + Path("a") + " to " + Path("c")), std::string::npos) << errors_[0];
  // The paths as the player holds them (backslashes) are told in the system's form.
  auto held = [](std::string posix) {
    std::replace(posix.begin(), posix.end(), '/', '\\');
    return Wide(posix);
  };
  EXPECT_FALSE(RenameFile(held(Path("a")), held(Path("c"))));
  ASSERT_EQ(errors_.size(), 2u);
  // The text after the first ": " must match to its end, so a path still holding backslashes would
  // fail here.
  EXPECT_EQ(errors_[1].substr(errors_[1].find(": ") + 2), "couldn't rename " + Path("a") + " to " + Path("c"));
  // Dropping this line leaves one error, so the failed removal below lands at index 1.
  errors_.erase(errors_.begin() + 1);
  EXPECT_TRUE(RemoveFile(Wide(Path("b"))));
  EXPECT_FALSE(Exists(Path("b")));
  EXPECT_FALSE(RemoveFile(Wide(Path("b"))));
  out.Stop();
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_NE(errors_[1].find("couldn't unlink " + Path("b")), std::string::npos);

  // A stale value is planted first: a failed call must overwrite the record, not merely leave it
  // as it was.
  st.size = 99;
  GetFileStat(Wide(Path("b")), st);  // no status: all zero
  TFileStat zero{};
  EXPECT_EQ(memcmp(&st, &zero, sizeof st), 0);
  EXPECT_EQ(GetStatModificationTime(Wide(Path("b"))), 0);
}

// The variable username wins over USER, and with all three names unset the password database
// decides. A user without an entry there gives an empty name.
TEST(UserNameTest, EnvironmentThenPasswordDatabase) {
  const char* names[] = {"username", "USER", "LOGNAME"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    // Copies are needed because the setenv and unsetenv calls below may invalidate what getenv
    // returned.
    if (v) saved[i] = v;
  }
  setenv("username", "J\xc3\xbcrgen", 1);
  EXPECT_EQ(GetUserName(), TString(u"J\u00fcrgen"));
  unsetenv("username");
  setenv("USER", "ann", 1);
  EXPECT_EQ(GetUserName(), TString(u"ann"));
  for (const char* n : names) unsetenv(n);
  struct passwd* pw = getpwuid(getuid());
  EXPECT_EQ(Utf8FromWide(GetUserName()), pw ? pw->pw_name : "");
  // All three were unset above, so only those that existed before are set again.
  for (int i = 0; i < 3; i++)
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
}

// With no folder chosen the caller's path must stay untouched.
TEST(FolderPickerTest, AnswersFalse) {
  TString path = u"unchanged";
  EXPECT_FALSE(BrowseForFolder(u"Pick", path));
  EXPECT_EQ(path, TString(u"unchanged"));
}

}  // namespace

}  // namespace system_test
