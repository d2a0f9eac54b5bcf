#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/log_console.h"
#include "foundation/platform/system.h"
#include "foundation/platform/thread.h"
#include "support/capture_stdout.h"

namespace log_test {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string ReadWhole(FILE* f) {
  fflush(f);
  std::string out;
  rewind(f);
  char piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) out.append(piece, n);
  return out;
}

// Every test starts with level 3, no hook and no file.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(3);
    SetLogHook(nullptr);
    SetLogFile(nullptr);
  }
  void TearDown() override {
    SetLogHook(nullptr);
    SetLogFile(nullptr);
    if (file_) fclose(file_);
    SetLogLevel(3);
  }
  // A real file as the sink.
  void InstallFile() {
    if (file_) fclose(file_);
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    cell_ = file_;
    SetLogFile(&cell_);
  }
  FILE* file_ = nullptr;
  FILE* cell_ = nullptr;
};

std::string HMS(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string HMSms(const timespec& t) {
  char text[16];
  snprintf(text, sizeof text, ".%03ld", static_cast<long>(t.tv_nsec / 1000000));
  return HMS(t.tv_sec) + text;
}

// Milliseconds since midnight of "H:MM:SS.mmm".
int64_t DayMs(const std::string& text) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
  return ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 1000 + ms;
}

// Lines logged one after another never go back in time, also across the
// turns of a second (the milliseconds once came from another clock than the
// seconds).
TEST_F(LogTest, LineTimesComeFromOneClock) {
  timespec start = {}, now = {};
  CaptureStdout out;
  clock_gettime(CLOCK_REALTIME, &start);
  // Until the wall clock has passed into the next second twice: one whole
  // second is logged.
  int32_t tick = 0;
  do {
    Log(kLogInfo, u"tick %d", tick++);  // equal lines would be collapsed
    clock_gettime(CLOCK_REALTIME, &now);
  } while (now.tv_sec < start.tv_sec + 2);
  out.Stop();
  const std::vector<std::string> lines = Lines(out.Text());
  ASSERT_GT(lines.size(), 100u);
  int64_t previous = -1;
  std::string previousLine;
  for (const std::string& line : lines) {
    const int64_t t = DayMs(line.substr(0, line.find(": ")));
    ASSERT_GE(t, 0) << line;
    if (previous >= 0 && !(previous > 86000000 && t < 400000)) {  // midnight
      ASSERT_GE(t, previous) << previousLine << " then " << line;
    }
    previous = t;
    previousLine = line;
  }
}

TEST_F(LogTest, LineFormatOnStdoutAndFile) {
  InstallFile();
  CaptureStdout out;
  timespec before = {}, after = {};
  clock_gettime(CLOCK_REALTIME, &before);
  Log(kLogInfo, u"hello %d %s %5u|%f", 42, u"w\u00f6rld \U0001F600", 7u, 1.5);
  clock_gettime(CLOCK_REALTIME, &after);
  out.Stop();

  std::string file = ReadWhole(file_);
  EXPECT_EQ(out.Text(), file);  // both sinks get the same bytes
  auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(file.back(), '\n');
  std::smatch m;
  std::regex shape(R"(^(\d{1,2}:\d\d:\d\d)\.(\d\d\d): (.*)$)");
  ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
  // The hour is not padded; minutes and seconds are the local clock's.
  EXPECT_TRUE(m[1] == HMS(before.tv_sec) || m[1] == HMS(after.tv_sec)) << m[1];
  // The milliseconds are the printed second's, from the same clock: the time
  // of day lies between the readings taken around the call.
  const std::string printed = m[1].str() + "." + m[2].str();
  EXPECT_TRUE(printed == HMSms(before) || printed == HMSms(after) ||
              (DayMs(printed) >= DayMs(HMSms(before)) && DayMs(printed) <= DayMs(HMSms(after))))
      << printed << " not in " << HMSms(before) << ".." << HMSms(after);
  // The fixed-buffer engine: six decimals, zero-padded %u.
  EXPECT_EQ(m[3], "hello 42 w\xc3\xb6rld \xf0\x9f\x98\x80 00007|1.500000");
}

TEST_F(LogTest, TStringFormatConvertsArguments) {
  InstallFile();
  CaptureStdout out;
  TString name = u"Sz\u00e9ne";
  std::string utf8 = "caf\xc3\xa9";
  Log(kLogWarning, TString(u"%s/%s/%s %d %d"), name, utf8, "plain", 3, -4);
  out.Stop();
  auto lines = Lines(ReadWhole(file_));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(": Sz\xc3\xa9ne/caf\xc3\xa9/plain 3 -4"), std::string::npos) << lines[0];
}

TEST_F(LogTest, LevelFilterIsTheCallers) {
  InstallFile();
  CaptureStdout out;
  SetLogLevel(1);
  EXPECT_EQ(LogLevel.load(), 1);
  if (LogLevel >= kLogInfo) Log(kLogInfo, u"suppressed at the call site");
  Log(kLogInfo, u"written directly");
  // Helpers that test the level themselves.
  ReportAssertFailure(false, "x == 1", "a.cpp", 12);  // needs level 3
  SetLogLevel(3);
  ReportAssertFailure(true, "fine", "a.cpp", 1);
  ReportAssertFailure(false, "x == 1", "a.cpp", 12);
  SetLogLevel(-1);
  EXPECT_FALSE(RemoveFile(u"/no/such/kes/file"));  // silenced
  SetLogLevel(0);
  EXPECT_FALSE(RemoveFile(u"\\no\\such\\kes\\file"));
  out.Stop();
  auto lines = Lines(ReadWhole(file_));
  ASSERT_EQ(lines.size(), 3u);
  auto message = [](const std::string& l) { return l.substr(l.find(": ") + 2); };
  EXPECT_EQ(message(lines[0]), "written directly");
  EXPECT_EQ(message(lines[1]), "assert failed: x == 1 in a.cpp:12");
  // The path as the system spells it, whatever form the caller held.
  EXPECT_EQ(message(lines[2]), "couldn't unlink /no/such/kes/file");
}

TEST_F(LogTest, HookGetsErrorsAndWarningsOnly) {
  std::vector<std::pair<int, std::string>> seen;
  SetLogHook([&](int32_t level, const std::string& line) { seen.push_back({level, line}); });
  CaptureStdout out;
  Log(kLogError, u"e");
  Log(kLogWarning, u"w \u00e4");
  Log(kLogInfo, u"i");
  Log(kLogMax, u"m");
  out.Stop();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0);
  EXPECT_EQ(seen[1].first, 1);
  auto lines = Lines(out.Text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(seen[0].second, lines[0]);  // the whole line, prefix included, no line end
  EXPECT_EQ(seen[1].second, lines[1]);
  EXPECT_NE(seen[1].second.find("w \xc3\xa4"), std::string::npos);
}

// A stream whose writes arrive only when it is flushed, to see when and in
// which order the file sink is reached.
struct Recorder {
  std::string received;
  std::vector<std::string> events;
  const CaptureStdout* out = nullptr;
};

ssize_t RecorderWrite(void* cookie, const char* data, size_t size) {
  auto* r = static_cast<Recorder*>(cookie);
  r->received.append(data, size);
  r->events.push_back("file (stdout had " + std::to_string(Lines(r->out->Text()).size()) + ")");
  return static_cast<ssize_t>(size);
}

TEST_F(LogTest, SinkOrderAndFlushPerLine) {
  Recorder rec;
  cookie_io_functions_t io = {};
  io.write = RecorderWrite;
  FILE* stream = fopencookie(&rec, "w", io);
  ASSERT_NE(stream, nullptr);
  static char buffer[1 << 16];
  setvbuf(stream, buffer, _IOFBF, sizeof buffer);  // nothing arrives before a flush
  FILE* cell = stream;
  CaptureStdout out;
  rec.out = &out;
  SetLogHook([&](int32_t, const std::string& line) {
    rec.events.push_back("hook (stdout had " + std::to_string(Lines(out.Text()).size()) + ", file had " +
                         std::to_string(Lines(rec.received).size()) + ")");
    (void)line;
  });
  SetLogFile(&cell);
  Log(kLogWarning, u"first");
  // The whole line and its line end are in the file when Log returns.
  ASSERT_EQ(Lines(rec.received).size(), 1u);
  EXPECT_EQ(rec.received.back(), '\n');
  Log(kLogError, u"second");
  EXPECT_EQ(Lines(rec.received).size(), 2u);
  SetLogFile(nullptr);
  out.Stop();
  fclose(stream);
  std::vector<std::string> expected = {
      "hook (stdout had 1, file had 0)",
      "file (stdout had 1)",
      "hook (stdout had 2, file had 1)",
      "file (stdout had 2)",
  };
  EXPECT_EQ(rec.events, expected);
  EXPECT_EQ(rec.received, out.Text());
}

TEST_F(LogTest, WithoutFileLinesStillReachStdout) {
  FILE* empty = nullptr;
  CaptureStdout out;
  Log(kLogInfo, u"no file at all");
  SetLogFile(&empty);  // a cell without a stream
  Log(kLogInfo, u"empty cell");
  out.Stop();
  auto lines = Lines(out.Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(": empty cell"), std::string::npos);
}

// The player's console: warnings and errors to the chosen stream, every
// line still in the file, nothing on standard output.
TEST_F(LogTest, TheConsoleSinkTakesOnlyTheLevelsItWasGiven) {
  InstallFile();
  FILE* console = tmpfile();
  ASSERT_NE(console, nullptr);
  CaptureStdout out;
  SetLogConsole(console, kLogWarning);
  Log(kLogError, u"an error");
  Log(kLogWarning, u"a warning");
  Log(kLogInfo, u"some info");
  Log(kLogMax, u"a detail");
  LogDebugString(u"a debug line");
  SetLogConsole(nullptr, kLogMax);
  Log(kLogInfo, u"back on standard output");
  out.Stop();
  const auto shown = Lines(ReadWhole(console));
  fclose(console);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find(": an error"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find(": a warning"), std::string::npos) << shown[1];
  const auto printed = Lines(out.Text());
  ASSERT_EQ(printed.size(), 1u) << out.Text();
  EXPECT_NE(printed[0].find(": back on standard output"), std::string::npos);
  EXPECT_EQ(Lines(ReadWhole(file_)).size(), 6u);
}

// A console that nobody reads (a pipe whose reader never reads): with the
// player's kConsoleNeverWaits the lines that find it full are left off it
// and the frame goes on; the file has every line, says once that the console
// has no room, and counts what was left off when the console takes lines
// again. Each line that reached the console is whole, in order.
TEST_F(LogTest, AConsoleThatNobodyReadsLosesLinesNeverTheWriter) {
  InstallFile();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* console = fdopen(ends[1], "w");
  ASSERT_NE(console, nullptr);
  CaptureStdout out;
  SetLogConsole(console, kLogWarning);
  SetLogConsoleWrites(kConsoleNeverWaits);
  // Four times what a pipe holds by default.
  constexpr int kLines = 4000;
  auto writer = std::async(std::launch::async, [] {
    for (int i = 0; i < kLines; ++i) Log(kLogWarning, u"warning number %05d of a console nobody reads", i);
  });
  const bool returned = writer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  std::string shown;
  auto drain = [&] {
    char piece[65536];
    for (;;) {
      pollfd ready{ends[0], POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0) return;
      const ssize_t n = read(ends[0], piece, sizeof piece);
      if (n <= 0) return;
      shown.append(piece, size_t(n));
    }
  };
  // A writer that waits is let go, so that the test ends.
  while (!returned && writer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) drain();
  drain();
  ASSERT_TRUE(returned) << "a log line waited for the console";
  Log(kLogWarning, u"the console reads again");
  drain();
  SetLogConsoleWrites(kConsoleMayWait);
  SetLogConsole(nullptr, kLogMax);
  fclose(console);
  close(ends[0]);
  out.Stop();

  const std::vector<std::string> console_lines = Lines(shown);
  ASSERT_GE(console_lines.size(), 2u);
  EXPECT_LT(console_lines.size(), size_t(kLines)) << "the pipe took every line: nothing was tested";
  EXPECT_NE(console_lines.back().find(": the console reads again"), std::string::npos) << console_lines.back();
  int last = -1;
  for (size_t i = 0; i + 1 < console_lines.size(); ++i) {
    const std::string& line = console_lines[i];
    const size_t at = line.find(": warning number ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(line.size(), at + std::strlen(": warning number 00000 of a console nobody reads")) << line;
    const int number = std::atoi(line.c_str() + at + 17);
    EXPECT_GT(number, last) << line;
    last = number;
  }
  const std::vector<std::string> file = Lines(ReadWhole(file_));
  int warnings = 0, noRoom = 0;
  long long counted = -1;
  for (const std::string& line : file) {
    if (line.find(": warning number ") != std::string::npos) ++warnings;
    if (line.find("Standard error has no room (nobody reads it)") != std::string::npos) ++noRoom;
    const size_t at = line.find(" log lines were left off standard error while it had no room; this file has them.");
    if (at != std::string::npos) counted = std::atoll(line.c_str() + line.rfind(' ', at - 1) + 1);
  }
  EXPECT_EQ(warnings, kLines);
  EXPECT_EQ(noRoom, 1);
  EXPECT_EQ(counted, kLines - (long long)(console_lines.size() - 1));
  EXPECT_EQ(out.Text(), "");
}

TEST_F(LogTest, LongMessageIsCutAtTheBuffer) {
  InstallFile();
  std::u16string huge(200000, u'a');
  CaptureStdout out;
  Log(kLogInfo, u"%s", huge.c_str());
  // A cut through a surrogate pair must still give valid UTF-8.
  Log(kLogInfo, u"x");
  out.Stop();
  auto lines = Lines(ReadWhole(file_));
  ASSERT_EQ(lines.size(), 2u);
  size_t prefix = lines[0].find(": ") + 2;
  EXPECT_EQ(lines[0].size(), kLogBufferUnits - 1);
  EXPECT_EQ(lines[0].find_first_not_of('a', prefix), std::string::npos);

  std::u16string pairAtEnd(kLogBufferUnits - 1 - prefix - 1, u'b');
  pairAtEnd += u"\U0001F600";
  InstallFile();
  Log(kLogInfo, u"%s", pairAtEnd.c_str());
  auto cut = Lines(ReadWhole(file_));
  ASSERT_EQ(cut.size(), 1u);
  // The high surrogate fitted, the low one did not: no broken sequence.
  EXPECT_EQ(cut[0].find_first_not_of('b', cut[0].find(": ") + 2), std::string::npos);
}

TEST_F(LogTest, ThreadsLoggingAtOnceWriteWholeLines) {
  InstallFile();
  constexpr int kThreads = 4, kLines = 400;
  CaptureStdout out;
  std::vector<std::thread> threads;
  std::u16string filler(300, u'z');
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; i++) Log(kLogInfo, u"thread %d line %d %s end", t, i, filler.c_str());
    });
  for (auto& th : threads) th.join();
  out.Stop();
  for (const std::string& text : {ReadWhole(file_), out.Text()}) {
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex shape("^\\d{1,2}:\\d\\d:\\d\\d\\.\\d\\d\\d: thread (\\d) line (\\d+) z{300} end$");
    int next[kThreads] = {};
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
      int t = std::stoi(m[1]);
      EXPECT_EQ(std::stoi(m[2]), next[t]++);  // each thread's lines in order
    }
  }
}

// A remote request holds the link-and-file mutex for its whole exchange and
// may log inside it, while another thread logs too. Taking the log's two
// mutexes in one order everywhere keeps this from deadlocking.
TEST_F(LogTest, LoggingWhileHoldingTheLinkAndFileMutexDoesNotDeadlock) {
  InstallFile();
  CaptureStdout out;
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; i++) SDL_Delay(50);
    if (!done) {
      fprintf(stderr, "deadlock: log calls did not finish\n");
      _exit(1);
    }
  });
  std::thread request;
  {
    TMutexLocker remote(GetLogLinkAndFileMutex());
    request = std::thread([] {
      for (int i = 0; i < 50; i++) Log(kLogInfo, u"other thread %d", i);
    });
    SDL_Delay(50);  // the other thread is inside Log by now
    Log(kLogError, u"remote file error while holding the request");
  }
  request.join();
  // The mutexes are recursive: a hook may log again.
  SetLogHook([](int32_t, const std::string&) { Log(kLogInfo, u"from the hook"); });
  Log(kLogWarning, u"warning with hook");
  done = true;
  watchdog.join();
  out.Stop();
  auto lines = Lines(ReadWhole(file_));
  EXPECT_EQ(lines.size(), 53u);
  // The hook runs before the file sink, so its line lands first.
  EXPECT_NE(lines[51].find(": from the hook"), std::string::npos);
  EXPECT_NE(lines[52].find(": warning with hook"), std::string::npos);
}

TEST_F(LogTest, DebugStringSkipsHookAndIsShorter) {
  InstallFile();
  int hookCalls = 0;
  SetLogHook([&](int32_t, const std::string&) { hookCalls++; });
  std::u16string huge(20000, u'd');
  CaptureStdout out;
  LogDebugString(u"debug %d", 5);
  LogDebugString(u"%s", huge.c_str());
  out.Stop();
  EXPECT_EQ(hookCalls, 0);
  auto lines = Lines(ReadWhole(file_));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(": debug 5"), std::string::npos);
  EXPECT_EQ(lines[1].size(), 10023u);
  EXPECT_EQ(Lines(out.Text()), lines);
}

std::string Message(const std::string& line) { return line.substr(line.find(": ") + 2); }

// Equal lines (level and message) reach the console and the file once; the
// count of repeats comes before the next other line, also a debug line. The
// hook and the tap see every line.
TEST_F(LogTest, RepeatedLinesAreWrittenOnceAndCounted) {
  InstallFile();
  int hookCalls = 0;
  SetLogHook([&](int32_t, const std::string&) { ++hookCalls; });
  std::vector<std::string> tapped;
  SetLogTap([&](int32_t, const std::string& message) { tapped.push_back(message); });
  CaptureStdout out;
  for (int i = 0; i < 5; ++i) Log(kLogError, u"again");
  Log(kLogWarning, u"again");  // another level: another line
  Log(kLogWarning, u"again");
  LogDebugString(u"debug");
  Log(kLogWarning, u"again");
  Log(kLogInfo, u"other");
  out.Stop();
  SetLogTap(nullptr);
  const auto lines = Lines(ReadWhole(file_));
  std::vector<std::string> messages;
  for (const std::string& line : lines) messages.push_back(Message(line));
  const std::vector<std::string> expected = {
      "again", "the same line 4 more times", "again", "the same line 1 more times", "debug", "again", "other"};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(Lines(out.Text()), lines);
  EXPECT_EQ(hookCalls, 8);
  EXPECT_EQ(tapped.size(), 9u);
}

// A line logged without end (a script failing in every frame) grows the file
// by one count a second, and the counts add up to every call.
TEST_F(LogTest, ARunTellsItsCountAtMostOnceASecond) {
  InstallFile();
  CaptureStdout out;
  int64_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
    Log(kLogError, u"Failed to execute hook function 'tick': boom");
    ++calls;
  }
  Log(kLogInfo, u"after");
  out.Stop();
  const std::string text = ReadWhole(file_);
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 3u) << text;
  ASSERT_GT(calls, 100);
  EXPECT_LT(text.size(), 400u) << calls << " calls";
  EXPECT_EQ(Message(lines.front()), "Failed to execute hook function 'tick': boom");
  EXPECT_EQ(Message(lines.back()), "after");
  // Counts past one and two seconds, and one before "after" unless the last
  // call told its own.
  ASSERT_LE(lines.size(), 5u) << text;
  int64_t told = 0;
  int64_t previous = DayMs(lines.front().substr(0, lines.front().find(": ")));
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::smatch m;
    const std::string message = Message(lines[i]);
    ASSERT_TRUE(std::regex_match(message, m, std::regex("the same line (\\d+) more times"))) << lines[i];
    told += std::stoll(m[1]);
    const int64_t at = DayMs(lines[i].substr(0, lines[i].find(": ")));
    // The wall clock of the prefix against the monotonic one of the choice.
    if (i + 2 < lines.size()) {
      EXPECT_GE(at - previous, 990) << lines[i];
    }
    previous = at;
  }
  EXPECT_EQ(told + 1, calls);
}

// A group of lines logged again and again in turn (a failure line and its
// trace in every frame) is written twice, which shows that it repeats, and
// then counted; lines that repeat earlier ones without forming a group are
// all written, in order and with their own times.
TEST_F(LogTest, RepeatedGroupsOfLinesAreWrittenTwiceAndCounted) {
  struct TCase {
    const char* name;
    std::vector<std::string> logged;  // an entry "!x" is logged as a warning "x"
    std::vector<std::string> written;
  };
  auto times = [](std::vector<std::string> group, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), group.begin(), group.end());
    return out;
  };
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> eight = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const std::vector<std::string> nine = plus(eight, {"9"});
  const std::vector<TCase> cases = {
      {"a failure and its trace",
       plus(times({"fail: boom", "  at Update"}, 50), {"after"}),
       {"fail: boom", "  at Update", "fail: boom", "  at Update", "the same 2 lines 48 more times", "after"}},
      {"an unfinished repetition is written",
       plus(times({"a", "b", "c"}, 3), {"a", "b", "x"}),
       {"a", "b", "c", "a", "b", "c", "the same 3 lines 1 more times", "a", "b", "x"}},
      {"a line that repeats an earlier one without a group",
       {"a", "b", "a", "c", "b", "d"},
       {"a", "b", "a", "c", "b", "d"}},
      {"the level belongs to the line",
       plus(times({"a", "!b"}, 3), {"a", "b", "end"}),
       {"a", "b", "a", "b", "the same 2 lines 1 more times", "a", "b", "end"}},
      {"eight lines are a group", plus(times(eight, 4), {"end"}),
       plus(times(eight, 2), {"the same 8 lines 2 more times", "end"})},
      {"nine are not", times(nine, 2), times(nine, 2)},
      {"a group with a repeated line in it",
       plus(times({"a", "a", "b"}, 5), {"end"}),
       {"a", "the same line 1 more times", "b", "a", "the same line 1 more times", "b", "the same 3 lines 3 more times",
        "end"}},
      {"a single line still counts as a line",
       {"x", "a", "a", "a", "b"},
       {"x", "a", "the same line 2 more times", "b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFile();
    int hookCalls = 0, warnings = 0;
    SetLogHook([&](int32_t, const std::string&) { ++hookCalls; });
    CaptureStdout out;
    for (const std::string& entry : c.logged) {
      const bool warning = entry[0] == '!';
      warnings += warning;
      const std::u16string text(entry.begin() + (warning ? 1 : 0), entry.end());
      Log(warning ? kLogWarning : kLogError, u"%s", text.c_str());
    }
    SetLogFile(nullptr);  // tells what is still untold
    out.Stop();
    SetLogHook(nullptr);
    const auto lines = Lines(ReadWhole(file_));
    std::vector<std::string> messages;
    for (const std::string& line : lines) messages.push_back(Message(line));
    EXPECT_EQ(messages, c.written);
    EXPECT_EQ(Lines(out.Text()), lines);
    EXPECT_EQ(hookCalls, static_cast<int>(c.logged.size()));
    // A line written after it was held keeps its time: none goes back.
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_LE(DayMs(lines[i - 1].substr(0, lines[i - 1].find(": "))), DayMs(lines[i].substr(0, lines[i].find(": "))))
          << lines[i - 1] << " / " << lines[i];
    }
  }
}

// The lines of a repetition under way are written before a line of another
// kind and at the file's close, and no other line waits.
TEST_F(LogTest, ARepetitionUnderWayIsWrittenBeforeADebugLineAndAtTheFilesClose) {
  InstallFile();
  CaptureStdout out;
  auto messages = [&] {
    std::vector<std::string> told;
    for (const std::string& line : Lines(ReadWhole(file_))) told.push_back(Message(line));
    return told;
  };
  for (const char16_t* line : {u"a", u"b", u"a", u"b", u"a", u"b", u"a"}) Log(kLogError, u"%s", line);
  // Only the last a waits: it may begin another repetition.
  EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b", "a", "b"}));
  LogDebugString(u"debug");
  // A line that repeats an earlier one but no group is written at once.
  for (const char16_t* line : {u"a", u"b", u"c", u"a"}) Log(kLogError, u"%s", line);
  const std::vector<std::string> beforeClose = {"a", "b", "a", "b", "the same 2 lines 1 more times", "a", "debug",
                                                "a", "b", "c", "a"};
  EXPECT_EQ(messages(), beforeClose);
  for (const char16_t* line : {u"b", u"c", u"a"}) Log(kLogError, u"%s", line);
  SetLogFile(nullptr);
  out.Stop();
  std::vector<std::string> expected = beforeClose;
  expected.insert(expected.end(), {"b", "c", "a"});
  EXPECT_EQ(messages(), expected);
}

// A group logged without end grows the file by one count a second, and the
// counts add up to every repetition.
TEST_F(LogTest, AGroupTellsItsCountAtMostOnceASecond) {
  InstallFile();
  CaptureStdout out;
  int64_t repetitions = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
    Log(kLogError, u"fail: nullcheck fail");
    Log(kLogError, u"  Looper::Update+0x1c");
    Log(kLogError, u"  GameBehaviour::Tick+0x08");
    ++repetitions;
  }
  Log(kLogInfo, u"after");
  out.Stop();
  const std::string text = ReadWhole(file_);
  const auto lines = Lines(text);
  ASSERT_GT(repetitions, 100);
  ASSERT_GE(lines.size(), 8u) << text;
  ASSERT_LE(lines.size(), 10u) << text;
  EXPECT_EQ(Message(lines[0]), "fail: nullcheck fail");
  EXPECT_EQ(Message(lines[3]), "fail: nullcheck fail");
  EXPECT_EQ(Message(lines[5]), "  GameBehaviour::Tick+0x08");
  EXPECT_EQ(Message(lines.back()), "after");
  int64_t told = 0;
  for (size_t i = 6; i + 1 < lines.size(); ++i) {
    std::smatch m;
    const std::string message = Message(lines[i]);
    ASSERT_TRUE(std::regex_match(message, m, std::regex("the same 3 lines (\\d+) more times"))) << lines[i];
    told += std::stoll(m[1]);
  }
  EXPECT_EQ(told + 2, repetitions);
}

TEST_F(LogTest, ElapsedHelpers) {
  InstallFile();
  CaptureStdout out;
  uint32_t last = SDL_GetTicks() - 1500;
  uint32_t now = LogElapsed(last, "took %u ms");
  EXPECT_EQ(last, now);
  // Elapsed ticks are the second argument.
  uint32_t start = SDL_GetTicks() - 2000;
  uint32_t elapsed = LogElapsedWithValue(start, "value %d after %u", 7);
  EXPECT_GE(elapsed, 2000u);
  // No line while the tick counter has not moved.
  bool sawZero = false;
  for (int i = 0; i < 1000 && !sawZero; i++) {
    uint32_t same = SDL_GetTicks();
    size_t before = Lines(ReadWhole(file_)).size();
    uint32_t e = LogElapsedWithValue(same, "never %d %u", 1);
    if (e == 0) {
      sawZero = true;
      EXPECT_EQ(Lines(ReadWhole(file_)).size(), before);
    }
  }
  EXPECT_TRUE(sawZero);
  out.Stop();
  auto lines = Lines(ReadWhole(file_));
  ASSERT_GE(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[0], m, std::regex(": took (\\d+) ms$"))) << lines[0];
  EXPECT_GE(std::stoul(m[1]), 1500u);
  ASSERT_TRUE(std::regex_search(lines[1], m, std::regex(": value 7 after (\\d+)$"))) << lines[1];
  EXPECT_EQ(std::stoul(m[1]), elapsed);
}

}  // namespace

}  // namespace log_test
