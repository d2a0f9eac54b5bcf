/*
 * Converts between DateTimeValue and text or calendar numbers through the C and C++ time
 * libraries, and answers script calls about files and folders. Parsing and construction from
 * numbers both end in Normalised, where mktime settles the fields and the time; formatting goes
 * the other way through ToTm. Opening, listing and changing files by name give fixed results,
 * while a last-write time is looked up once StaysInside accepts the name. The natives that use a
 * TvFile's handle stop on a null file first.
 */
#include "tavro/runtime/library/date_file_natives.h"

#include <clocale>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>
#include <cstdio>

#include "foundation/io/paths.h"
#include "foundation/platform/system_time.h"
#include "foundation/text/tstring.h"
#include "tavro/compiler/runtime_hooks.h"

namespace date_file_natives {

namespace {

// DateTimeValue keeps tm's own bases, so nothing is shifted: March 2024 is month 2 and year 124 on
// both sides.
std::tm ToTm(const DateTimeValue& v) {
  std::tm t{};
  t.tm_sec = v.second;
  t.tm_min = v.minute;
  t.tm_hour = v.hour;
  t.tm_mday = v.day;
  t.tm_mon = v.month;
  t.tm_year = v.year;
  t.tm_wday = v.weekDay;
  t.tm_yday = v.yearDay;
  t.tm_isdst = v.dst;
  return t;
}

// The fields normalised by mktime, and the time it yields.
DateTimeValue Normalised(std::tm t) {
  DateTimeValue v;
  // Must run before the fields are read, because mktime rewrites t in place: month 3 with day 31
  // becomes month 4, day 1. A time it cannot represent comes back as -1.
  v.time = static_cast<int64_t>(std::mktime(&t));
  v.second = t.tm_sec;
  v.minute = t.tm_min;
  v.hour = t.tm_hour;
  v.day = t.tm_mday;
  v.month = t.tm_mon;
  v.year = t.tm_year;
  v.weekDay = t.tm_wday;
  v.yearDay = t.tm_yday;
  v.dst = t.tm_isdst;
  return v;
}

// Writes out even when parsing fails, from whatever fields were read by then, so the result alone
// tells success.
bool ParseInto(const std::string& date, const std::string& format, DateTimeValue& out) {
  std::tm t{};
  std::istringstream in(date);
  try {
    const char* name = std::setlocale(LC_ALL, nullptr);
    // Month and day names are matched in the stream's locale, so it takes the current C one;
    // setlocale with a null name only asks.
    in.imbue(std::locale(name != nullptr ? name : "C"));
  } catch (const std::runtime_error&) {
    // A locale the C++ library cannot name parses as the classic one.
  }
  in >> std::get_time(&t, format.c_str());
  const bool ok = !in.fail();
  out = Normalised(t);
  return ok;
}

// Relative, and never above its starting folder.
bool StaysInside(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // The bound is inclusive so that an empty last part is looked at too. For "a/../b" the parts are
  // "a" and then "..", which refuses the name; "..." is a longer part and passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  // Code that takes the name as a C string would stop at a NUL and see a different path.
  return name.find('\0') == std::string::npos;
}

DateTimeValue Zero() { return DateTimeValue{}; }

// Only the standard C conversions: what a library adds beyond them differs
// between platforms, so a format using any other gives the empty string.
bool KnownConversions(const std::string& format) {
  static constexpr std::string_view kPlain = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
  static constexpr std::string_view kAfterE = "cCxXyY";
  static constexpr std::string_view kAfterO = "deHImMSuUVwWy";
  for (size_t k = 0; k < format.size(); ++k) {
    if (format[k] != '%') continue;
    // Steps onto the conversion letter, so the second sign of "%%" does not start a new
    // conversion; a lone "%" at the end is refused.
    if (++k == format.size()) return false;
    std::string_view allowed = kPlain;
    if (format[k] == 'E' || format[k] == 'O') {
      allowed = format[k] == 'E' ? kAfterE : kAfterO;
      if (++k == format.size()) return false;
    }
    if (allowed.find(format[k]) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

DateTimeValue DateTimeInit() {
  // The fields stay 0; only the time is what mktime makes of them.
  std::tm t{};
  DateTimeValue v;
  v.time = static_cast<int64_t>(std::mktime(&t));
  return v;
}

DateTimeValue DateTimeInitDate(int32_t year, int32_t month, int32_t day) {
  return DateTimeInitClock(year, month, day, 0, 0, 0);
}

// Takes calendar numbers, so 2024 and 3 become 124 and 2. Values out of range carry over: month 13
// gives January of the next year.
DateTimeValue DateTimeInitClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // The clock is read as standard time; where summer time is in force on that date, mktime moves
  // the hour and sets dst.
  t.tm_isdst = 0;
  return Normalised(t);
}

std::string DateTimeToString(const DateTimeValue& t) { return DateTimeFormat(t, "%c"); }

std::string DateTimeFormat(const DateTimeValue& t, const std::string& format) {
  if (!KnownConversions(format)) return {};
  const std::tm tm = ToTm(t);
  char buffer[kFormatBuffer];
  // strftime returns 0 when the text and its terminator do not fit, and the buffer is then
  // unspecified; building from n gives an empty string.
  const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  return std::string(buffer, n);
}

DateTimeValue DateTimeParse(const std::string& date) { return DateTimeParseFormat(date, "%Y/%m/%d %H:%M:%S"); }

DateTimeValue DateTimeParseFormat(const std::string& date, const std::string& format) {
  DateTimeValue v;
  ParseInto(date, format, v);
  return v;
}

bool DateTimeTryParse(const std::string& date, const std::string& format, DateTimeValue* result) {
  if (result == nullptr) NullCheckFail();
  return ParseInto(date, format, *result);
}

double DateTimeDiff(const DateTimeValue& a, const DateTimeValue& b) {
  return std::difftime(static_cast<std::time_t>(a.time), static_cast<std::time_t>(b.time));
}

int32_t DateTimeCurrentMilliseconds() { return static_cast<int32_t>(GetTicks()); }

DateTimeValue FileGetLastWriteTime(const std::string& file) {
  // A refused name leaves this 0, so the script gets the date of time 0.
  int64_t modified = 0;
  if (StaysInside(file)) GetFileTimes(TString::ConstructFromUtf8(file), nullptr, &modified, nullptr);
  return calendar_natives::FromTime(modified);
}

DateTimeValue FileGetCreationTime(const std::string&) { return Zero(); }
DateTimeValue FileGetLastAccessTime(const std::string&) { return Zero(); }
TvFile* FileOpenRead(const std::string&) { return nullptr; }
TvFile* FileOpenWrite(const std::string&) { return nullptr; }
TvFile* FileOpenAppend(const std::string&) { return nullptr; }
std::string FileReadAllText(const std::string&, const std::string&) { return {}; }
std::string FileWriteAllText(const std::string&, const std::string&) { return {}; }
std::string FileAppendAllText(const std::string&, const std::string&) { return {}; }
bool FileExists(const std::string&) { return false; }
bool FileDelete(const std::string&) { return false; }
bool FileRename(const std::string&, const std::string&) { return false; }

void FileClose(TvFile* f) {
  if (f == nullptr) NullCheckFail();
  f->handle.Close();
}

int32_t FileWrite(TvFile* f, const std::string& data) {
  if (f == nullptr) NullCheckFail();
  // Data too long for an int32 length is refused whole, not cut.
  if (data.size() > static_cast<size_t>(INT32_MAX)) return 0;
  return f->handle.Write(data.data(), static_cast<int32_t>(data.size()));
}

int32_t FileRead(TvFile* f, std::string* data, int32_t length) {
  if (f == nullptr || data == nullptr) NullCheckFail();
  if (length <= 0) return 0;
  // Grows the string but never shrinks it: reading 4 bytes into 10 leaves the last 6 as they were,
  // so the returned count tells what is new.
  if (data->size() < static_cast<size_t>(length)) data->resize(static_cast<size_t>(length), '\0');
  const int32_t n = f->handle.ReadBytes(data->data(), length);
  return n > 0 ? n : 0;
}

bool FileSeek(TvFile* f, int32_t position) { return FileSeekFrom(f, position, 0); }

bool FileSeekFrom(TvFile* f, int32_t position, int32_t from) {
  if (f == nullptr) NullCheckFail();
  static constexpr int kOrigins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (from < 0 || from > 2) return false;
  return f->handle.Seek(position, kOrigins[from]);
}

int32_t FileLength(TvFile*) { return 0; }
int32_t FilePosition(TvFile*) { return 0; }
bool FileIsOpened(TvFile*) { return false; }

bool DirectoryCreate(const std::string&) { return false; }
bool DirectoryDelete(const std::string&) { return false; }
bool DirectoryExists(const std::string&) { return false; }
bool DirectoryRename(const std::string&, const std::string&) { return false; }
TavroWord DirectoryGetFiles(const std::string&) { return 0; }
TavroWord DirectoryGetDirectories(const std::string&) { return 0; }

}  // namespace date_file_natives
