/*
 * Checks the stopwatch, clock helpers, tokenizer and processor count. The timing tests read a
 * clock before and after a short sleep and accept a wide upper range, so a busy machine does not
 * fail them. The tokenizer is read in sequence, including past its end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "foundation/platform/system.h"
#include "foundation/platform/system_time.h"
#include "foundation/text/tokenizer.h"

namespace system_time_test {

namespace {

TEST(StopWatchTest, MeasuresMillisecondsAndShiftsStart) {
  TStopWatch watch;
  int32_t a = watch.Time();
  MilliSleep(5);
  int32_t b = watch.Time();
  EXPECT_GE(b - a, 5);
  EXPECT_LT(b - a, 500);
  watch.AddToStart(100);
  int32_t c = watch.Time();
  // Moving the start 100 ms later lowers the reading by 100. With b at 10, c may lie from -90 to
  // 110, which leaves 200 ms for delays.
  EXPECT_LE(c, b - 100 + 200);
  EXPECT_GE(c, b - 100);
  int64_t start = watch.Restart();
  EXPECT_GT(start, 0);
  EXPECT_LT(watch.Time(), 200);
  TStopWatch::MilliSleep(-5);  // no sleep, no hang
}

TEST(TimeTest, CalendarAndLocalTime) {
  int64_t now = GetTime();
  EXPECT_LE(std::abs(now - static_cast<int64_t>(time(nullptr))), 1);
  struct tm* a = GetLocalTimeNow();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLocalTimeNow(), a);  // one shared record
  EXPECT_GE(a->tm_year, 120);

  struct tm out;
  // This is the start of 1971 in UTC, still 1970 in zones to the west.
  ASSERT_EQ(ToLocalTime(86400 * 365, out), &out);
  EXPECT_TRUE(out.tm_year == 70 || out.tm_year == 71);
  EXPECT_EQ(ToLocalTime(INT64_MAX, out), nullptr);
  uint32_t t0 = GetTicks();
  MilliSleep(3);
  // Unsigned subtraction stays right even when the tick counter wraps.
  EXPECT_GE(GetTicks() - t0, 3u);
}

TEST(TokenizerTest, CutsAndHandsOutInOrder) {
  // A separator at the end adds no empty token, but a doubled or leading one does.
  TTokenizer t(u"a;b;;c;", u';');
  EXPECT_EQ(t.CountTokens(), 4);
  const char16_t* expected[] = {u"a", u"b", u"", u"c"};
  for (const char16_t* e : expected) {
    EXPECT_TRUE(t.HasMoreTokens());
    EXPECT_EQ(t.GetNextToken(), TString(e));
  }
  EXPECT_FALSE(t.HasMoreTokens());
  EXPECT_EQ(t.GetNextToken(), TString());
  EXPECT_EQ(t.GetNextToken(), TString());
  EXPECT_FALSE(t.HasMoreTokens());

  TTokenizer empty(u"", u';');
  EXPECT_EQ(empty.CountTokens(), 0);
  EXPECT_FALSE(empty.HasMoreTokens());
  EXPECT_EQ(empty.GetNextToken(), TString());

  TTokenizer lead(u";x", u';');
  EXPECT_EQ(lead.CountTokens(), 2);
  EXPECT_EQ(lead.GetNextToken(), TString());
  EXPECT_EQ(lead.GetNextToken(), TString(u"x"));
}

TEST(ProcessorCountTest, MatchesTheSystem) {
  EXPECT_GE(GetProcessorCount(), 1);
  EXPECT_EQ(GetProcessorCount(), sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

}  // namespace system_time_test
