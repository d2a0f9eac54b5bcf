// DateTime's calendar arithmetic in a fixed time zone: months that end
// early, negative month steps, long day counts and the day tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "tavro/runtime/registry/calendar_natives.h"

namespace calendar_natives_test {

namespace {

using namespace calendar_natives;

// Sets the process to UTC for each test, so calendar fields worked out in local time match the
// literal dates on any machine.
class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadZone_ = tz != nullptr;
    // Copied at once, since the setenv below may invalidate the pointer getenv returned. The flag
    // keeps an unset variable apart from an empty one.
    if (hadZone_) savedZone_ = tz;
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; it is repeated after the old value is restored.
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Midday of a date, as the local (here UTC) calendar has it.
  static DateTimeValue Date(int32_t year, int32_t month, int32_t day) {
    std::tm t{};
    // The tm structure counts years from 1900 and months from 0, so 2024-1-31 is stored as 124, 0,
    // 31.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return FromTime(static_cast<int64_t>(timegm(&t)));
  }
  // Numbers are not padded, so midday reads "12:0".
  static std::string Text(const DateTimeValue& v) {
    return std::to_string(Year(v)) + "-" + std::to_string(Month(v)) + "-" + std::to_string(Day(v)) + " " +
           std::to_string(Hours(v)) + ":" + std::to_string(Minutes(v));
  }

 private:
  bool hadZone_ = false;
  std::string savedZone_;
};

TEST_F(Calendar, MonthStepsKeepTheDayWithinTheNewMonth) {
  struct Case {
    DateTimeValue from;
    int32_t months;
    const char* want;
  };
  // Jan 31 plus one month is cut to Feb 29. For -13, twelve months back from January 2024 is
  // January 2023, and one more crosses into December 2022.
  const Case cases[] = {
      {Date(2024, 1, 31), 1, "2024-2-29 12:0"},  {Date(2023, 3, 31), -1, "2023-2-28 12:0"},
      {Date(2024, 1, 15), -13, "2022-12-15 12:0"}, {Date(2024, 12, 31), 2, "2025-2-28 12:0"},
      {Date(2024, 5, 10), -5, "2023-12-10 12:0"},  {Date(2024, 5, 10), 0, "2024-5-10 12:0"},
  };
  for (const Case& c : cases) {
    const DateTimeValue moved = AddMonths(c.from, c.months);
    EXPECT_EQ(Text(moved), c.want) << Text(c.from) << " + " << c.months;
    // The time word follows the fields.
    EXPECT_EQ(Text(FromTime(moved.time)), c.want);
  }
  EXPECT_EQ(Text(AddYears(Date(2024, 2, 29), 1)), "2025-2-28 12:0");
  EXPECT_EQ(WeekDay(Date(2024, 2, 29)), 5) << "a Thursday, Sunday being 1";
  // Days count from 1: 31 in January plus 1.
  EXPECT_EQ(YearDay(Date(2024, 2, 1)), 32);
}

TEST_F(Calendar, SecondCountsAreFormedWithoutOverflow) {
  const DateTimeValue start = Date(2000, 1, 1);
  EXPECT_EQ(AddMinutes(start, 90).time - start.time, 5400);
  // 12 - 13 is -1, which borrows a day, a month and a year.
  EXPECT_EQ(Text(AddHours(start, -13)), "1999-12-31 23:0");
  EXPECT_EQ(AddSeconds(start, -1).time, start.time - 1);
  // 30,000 days are more seconds than 32 bits hold.
  EXPECT_EQ(Text(AddDays(start, 30000)), "2082-2-19 12:0");
  // The same span backwards ends before 1970, so the time itself is negative too.
  EXPECT_EQ(Text(AddDays(start, -30000)), "1917-11-12 12:0");
}

TEST_F(Calendar, DaysOfMonthsAndLeapYears) {
  struct Case {
    int32_t year, month, days;
  };
  // Months outside 1 to 12 have 0 days. Years 0 and 10000 divide by 400 yet get 28 days in
  // February, so they are not treated as leap years.
  const Case cases[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28}, {2023, 12, 31},
                        {2023, 4, 30}, {2023, 13, 0}, {2023, 0, 0},  {0, 2, 28},     {10000, 2, 28}};
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(-4));
}

}  // namespace

}  // namespace calendar_natives_test
