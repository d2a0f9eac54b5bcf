/*
 * Converts between seconds since 1970 and local calendar fields, and does the date arithmetic of a
 * script's DateTime. Day, hour, minute and second shifts change the seconds and rebuild the fields
 * through FromTime; month and year shifts change the fields and get the seconds back from mktime.
 * Stored fields keep the C library's bases, and the readers at the end add the offsets scripts
 * see.
 */
#include "tavro/runtime/registry/calendar_natives.h"

#include <algorithm>
#include <ctime>

namespace calendar_natives {

namespace {

// Days before each month's end, so neighbours differ by one month's length: March is 90 - 59 = 31.
constexpr int32_t kCommonDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int32_t kLeapDays[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

void Fill(DateTimeValue& v, const std::tm& t) {
  v.second = t.tm_sec;
  v.minute = t.tm_min;
  v.hour = t.tm_hour;
  v.day = t.tm_mday;
  v.month = t.tm_mon;
  v.year = t.tm_year;
  v.weekDay = t.tm_wday;
  v.yearDay = t.tm_yday;
  v.dst = t.tm_isdst;
}

// The product is formed in 64 bits: from 24,856 days on, 32 bits overflow.
DateTimeValue Shifted(const DateTimeValue& tt, int64_t seconds) { return FromTime(tt.time + seconds); }

}  // namespace

DateTimeValue FromTime(int64_t time) {
  DateTimeValue v;
  v.time = time;
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // If the conversion fails, the calendar fields stay zero while time keeps the given seconds.
  if (localtime_r(&t, &local) != nullptr) Fill(v, local);
  return v;
}

DateTimeValue Now() { return FromTime(static_cast<int64_t>(std::time(nullptr))); }

// A day is a fixed 86400 seconds, so the clock hour can move across a daylight change, unlike in
// AddMonths.
DateTimeValue AddDays(const DateTimeValue& tt, int32_t n) { return Shifted(tt, int64_t(n) * 86400); }
DateTimeValue AddHours(const DateTimeValue& tt, int32_t n) { return Shifted(tt, int64_t(n) * 3600); }
DateTimeValue AddMinutes(const DateTimeValue& tt, int32_t n) { return Shifted(tt, int64_t(n) * 60); }
DateTimeValue AddSeconds(const DateTimeValue& tt, int32_t n) { return Shifted(tt, n); }

DateTimeValue AddMonths(const DateTimeValue& tt, int32_t months) {
  DateTimeValue v = tt;
  const int64_t m = int64_t(v.month) + months;
  int64_t years = m / 12, month = m % 12;
  // Division truncates toward zero: January (0) minus one month gives month -1, year 0, corrected
  // to December (11) of the year before.
  if (month < 0) {
    month += 12;
    years -= 1;
  }
  v.month = static_cast<int32_t>(month);
  v.year = static_cast<int32_t>(v.year + years);
  // 31 January plus one month becomes 28 or 29 February instead of spilling into March.
  v.day = std::min(v.day, DaysInMonth(v.year + 1900, v.month + 1));
  std::tm t{};
  t.tm_sec = v.second;
  t.tm_min = v.minute;
  t.tm_hour = v.hour;
  t.tm_mday = v.day;
  t.tm_mon = v.month;
  t.tm_year = v.year;
  // The new date's own daylight rule, so the clock time stays as it was.
  t.tm_isdst = -1;
  const std::time_t made = std::mktime(&t);
  v.time = static_cast<int64_t>(made);
  if (made != static_cast<std::time_t>(-1)) Fill(v, t);
  return v;
}

DateTimeValue AddYears(const DateTimeValue& tt, int32_t years) {
  const int64_t months = int64_t(years) * 12;
  // Clamped, since the 64-bit product may not fit AddMonths' 32-bit count.
  return AddMonths(tt, static_cast<int32_t>(std::clamp<int64_t>(months, INT32_MIN, INT32_MAX)));
}

bool IsLeapYear(int32_t year) {
  if (year < 1 || year > 9999) return false;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  const int32_t* table = IsLeapYear(year) ? kLeapDays : kCommonDays;
  return table[month] - table[month - 1];
}

int32_t Year(const DateTimeValue& t) { return t.year + 1900; }
int32_t Month(const DateTimeValue& t) { return t.month + 1; }
int32_t Day(const DateTimeValue& t) { return t.day; }
int32_t Hours(const DateTimeValue& t) { return t.hour; }
int32_t Minutes(const DateTimeValue& t) { return t.minute; }
int32_t Seconds(const DateTimeValue& t) { return t.second; }
int32_t WeekDay(const DateTimeValue& t) { return t.weekDay + 1; }
int32_t YearDay(const DateTimeValue& t) { return t.yearDay + 1; }

}  // namespace calendar_natives
