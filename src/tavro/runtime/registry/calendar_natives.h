#pragma once
// The calendar natives of DateTime: the value's 48-byte layout and its
// arithmetic and fields. The class's member records bind these.
#include <cstdint>

namespace calendar_natives {

// The nine calendar ints of the C library's broken-down time, four
// reserved bytes and the seconds since 1970. No script field names a word.
struct DateTimeValue {
  int32_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0, weekDay = 0, yearDay = 0, dst = 0;
  int32_t reserved = 0;
  int64_t time = 0;
};
static_assert(sizeof(DateTimeValue) == 48);

// The local time of the seconds since 1970.
DateTimeValue FromTime(int64_t time);
DateTimeValue Now();

DateTimeValue AddDays(const DateTimeValue& tt, int32_t n);
DateTimeValue AddHours(const DateTimeValue& tt, int32_t n);
DateTimeValue AddMinutes(const DateTimeValue& tt, int32_t n);
DateTimeValue AddSeconds(const DateTimeValue& tt, int32_t n);
DateTimeValue AddMonths(const DateTimeValue& tt, int32_t months);
DateTimeValue AddYears(const DateTimeValue& tt, int32_t years);
int32_t DaysInMonth(int32_t year, int32_t month);
bool IsLeapYear(int32_t year);

int32_t Year(const DateTimeValue& t);
int32_t Month(const DateTimeValue& t);
int32_t Day(const DateTimeValue& t);
int32_t Hours(const DateTimeValue& t);
int32_t Minutes(const DateTimeValue& t);
int32_t Seconds(const DateTimeValue& t);
int32_t WeekDay(const DateTimeValue& t);
int32_t YearDay(const DateTimeValue& t);

}  // namespace calendar_natives
