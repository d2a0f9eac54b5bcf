// DateTime construction, parsing, formatting and differences in a fixed
// time zone, and the File and Directory results, through their entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/library/date_file_natives.h"
#include "native_calls.h"

namespace date_file_natives_test {

namespace {

using namespace date_file_natives;
using native_calls::A;
using native_calls::CallEntry;
using native_calls::I;
// Calls the DateTime and file natives both as plain C++ functions and through their entries, where
// arguments and results travel as machine words. The fixture holds TZ at UTC, so the expected
// fields and times do not hang on the machine's zone. Wide and Format lend storage for results too
// large for a word and pass its address first; Fields then turns a record into one string, so a
// single comparison covers its calendar fields. The last test drives a TvFile whose handle it
// opened itself.
int32_t Int32Of(TavroWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }

class DateFileNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadZone_ = tz != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (hadZone_) savedZone_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      // Absent before means absent again: setenv here would leave TZ defined, which the C library
      // does not treat like a missing one.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string savedZone_;
};

// Reads the record through the word the entry returns, which must therefore be a valid address,
// and copies it before out goes out of scope.
DateTimeValue Wide(TavroWord entry, std::vector<TavroWord> words) {
  DateTimeValue out;
  words.insert(words.begin(), A(out));
  return *reinterpret_cast<DateTimeValue*>(CallEntry(entry, words));
}
std::string Format(const DateTimeValue& t, const std::string& format) {
  // Raw storage, because the entry constructs the string in it; a string already living here would
  // be overwritten without being destroyed.
  alignas(std::string) unsigned char out[sizeof(std::string)];
  auto* s = reinterpret_cast<std::string*>(
      CallEntry(NativeEntry<&DateTimeFormat>().entry, {TavroWord(out), A(t), A(format)}));
  std::string copy = *s;
  s->~basic_string();
  return copy;
}
std::string Fields(const DateTimeValue& v) {
  return std::to_string(v.year) + " " + std::to_string(v.month) + " " + std::to_string(v.day) + " " +
         std::to_string(v.hour) + ":" + std::to_string(v.minute) + ":" + std::to_string(v.second) + " w" +
         std::to_string(v.weekDay) + " y" + std::to_string(v.yearDay);
}

TEST_F(DateFileNatives, ConstructorsNormaliseThroughMktime) {
  const DateTimeValue leap = Wide(NativeEntry<&DateTimeInitDate>().entry, {I(2024), I(2), I(30)});
  // February has 29 days here, so day 30 rolls over to day 1 of month 2, counted from 0; the day
  // of the year, also from 0, is 31 + 29 = 60.
  EXPECT_EQ(Fields(leap), "124 2 1 0:0:0 w5 y60");  // Friday 1 March 2024
  EXPECT_EQ(leap.time, 1709251200);
  // Seven words, past the call helper's six.
  EXPECT_EQ(NativeEntry<&DateTimeInitClock>().words, 7);
  // Second 60 carries through minute, hour, day and month into the next year, so 123 becomes 124
  // and the day of the year returns to 0.
  const DateTimeValue clock = DateTimeInitClock(2023, 12, 31, 23, 59, 60);
  EXPECT_EQ(Fields(clock), "124 0 1 0:0:0 w1 y0");
  const DateTimeValue zero = DateTimeInit();
  // Day 0 is kept: normalising would have moved it to the last day of the December before.
  EXPECT_EQ(Fields(zero), "0 0 0 0:0:0 w0 y0");
  EXPECT_LT(zero.time, 0);  // before 1970
}

TEST_F(DateFileNatives, ParseAndTryParse) {
  const DateTimeValue p = Wide(NativeEntry<&DateTimeParse>().entry, {A(std::string("2023/07/14 09:05:00"))});
  EXPECT_EQ(Fields(p), "123 6 14 9:5:0 w5 y194");

  struct Case {
    const char* text;
    const char* format;
    bool ok;
    const char* fields;
  };
  const Case cases[] = {
      {"14.07.2023", "%Y/%m/%d", false, nullptr},
      {"2023/07/14", "%Y/%m/%d", true, "123 6 14 0:0:0 w5 y194"},
      {"14.07.2023", "%d.%m.%Y", true, "123 6 14 0:0:0 w5 y194"},
      {"", "%Y", false, nullptr},
      {"2023/13/01", "%Y/%m/%d", false, nullptr},
  };
  for (const Case& c : cases) {
    DateTimeValue out;
    // A year no row expects, so the 123 of a passing row must come from the call.
    out.year = 77;
    const std::string text = c.text, format = c.format;
    // Only the lowest bit counts: a bool result need not define the rest of the word.
    const bool ok = (CallEntry(NativeEntry<&DateTimeTryParse>().entry, {A(text), A(format), A(out)}) & 1) != 0;
    EXPECT_EQ(ok, c.ok) << c.text << " as " << c.format;
    if (c.fields != nullptr) {
      EXPECT_EQ(Fields(out), c.fields) << c.text;
    }
    // Parse gives a record either way.
    const DateTimeValue parsed = DateTimeParseFormat(text, format);
    EXPECT_EQ(parsed.time, out.time) << c.text;
  }
}

TEST_F(DateFileNatives, DiffAndFormats) {
  const DateTimeValue a = DateTimeInitClock(2024, 5, 1, 10, 0, 0);
  const DateTimeValue b = DateTimeInitClock(2024, 5, 1, 11, 0, 0);
  double d = 0;
  CallEntry(NativeEntry<&DateTimeDiff>().entry, {A(d), A(a), A(b)});
  EXPECT_EQ(d, -3600.0);
  EXPECT_EQ(DateTimeDiff(b, a), 3600.0);

  EXPECT_EQ(Format(a, "%Y-%m-%d"), "2024-05-01");
  EXPECT_EQ(Format(a, "%H:%M %%"), "10:00 %");
  EXPECT_FALSE(DateTimeToString(a).empty());
  // Unknown conversions, a lone % and results past the buffer are empty.
  for (const char* bad : {"%Q", "%Y %", "%Ez", "%5Y", "%-d"}) EXPECT_EQ(Format(a, bad), "") << bad;
  EXPECT_EQ(Format(a, std::string(99, 'x')), std::string(99, 'x'));
  EXPECT_EQ(Format(a, std::string(100, 'x')), "");

  const int32_t before = DateTimeCurrentMilliseconds();
  EXPECT_GE(DateTimeCurrentMilliseconds(), before);
}

TEST_F(DateFileNatives, FileAndDirectoryResults) {
  TempTree tree;
  const std::string name = "stamp.txt";
  tree.WriteFile(name, "x");
  const std::string saved = std::filesystem::current_path().string();
  // The natives refuse absolute names, so the file has to be reached through the current
  // directory.
  std::filesystem::current_path(tree.Root());
  const std::time_t stamp = 1600000000;
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);

  const DateTimeValue written = Wide(NativeEntry<&FileGetLastWriteTime>().entry, {A(name)});
  EXPECT_EQ(written.time, stamp);
  EXPECT_EQ(Fields(written), "120 8 13 12:26:40 w0 y256");
  // Missing, absolute and climbing names give the time 0.
  for (const char* other : {"missing.txt", "/etc/passwd", "../x", "a/../../stamp.txt", "..\\stamp.txt", ""}) {
    EXPECT_EQ(FileGetLastWriteTime(other).time, 0) << other;
    // Time 0 is broken down into fields, hence year 70; the default record has year 0 instead.
    EXPECT_EQ(FileGetLastWriteTime(other).year, 70) << other;
  }
  std::filesystem::current_path(saved);

  EXPECT_EQ(Fields(FileGetCreationTime(name)), "0 0 0 0:0:0 w0 y0");
  EXPECT_EQ(FileGetLastAccessTime(name).time, 0);
  EXPECT_EQ(CallEntry(NativeEntry<&FileOpenRead>().entry, {A(name)}), 0u);
  EXPECT_EQ(FileOpenWrite(name), nullptr);
  EXPECT_EQ(FileOpenAppend(name), nullptr);
  EXPECT_EQ(FileReadAllText(name, "t"), "");
  EXPECT_EQ(FileWriteAllText(name, "t"), "");
  EXPECT_FALSE(FileExists(name) || FileDelete(name) || FileRename(name, "b"));
  EXPECT_FALSE(DirectoryExists(".") || DirectoryCreate("d") || DirectoryDelete("d") || DirectoryRename("d", "e"));
  EXPECT_EQ(DirectoryGetFiles("."), 0u);
  EXPECT_EQ(DirectoryGetDirectories("."), 0u);
}

// A File made elsewhere: the instance natives work on its handle, and the
// fixed properties stay as they are.
TEST_F(DateFileNatives, AnOpenFileReadsWritesAndSeeks) {
  TempTree tree;
  TvFile* f = TvFile::Create();
  ASSERT_TRUE(f->handle.Open(tree.Wide("data.bin"), u"w+"));
  const std::string bytes = "hello";
  EXPECT_EQ(Int32Of(CallEntry(NativeEntry<&FileWrite>().entry, {TavroWord(f), A(bytes)})), 5);
  EXPECT_TRUE(FileSeek(f, 1));

  // A short buffer grows to the asked length and keeps it.
  std::string data = "ab";
  // Four bytes are left after position 1, so the count is 4 while the string has 8, its tail zero;
  // only the count tells how much was read.
  EXPECT_EQ(Int32Of(CallEntry(NativeEntry<&FileRead>().entry, {TavroWord(f), A(data), I(8)})), 4);
  EXPECT_EQ(data, std::string("ello\0\0\0\0", 8));
  // Origin 2 counts from the end: 5 - 2 = 3, where "lo" begins.
  EXPECT_TRUE(FileSeekFrom(f, -2, 2));
  std::string longer = "xxxxxx";
  EXPECT_EQ(FileRead(f, &longer, 2), 2);
  EXPECT_EQ(longer, "loxxxx");
  EXPECT_FALSE(FileSeekFrom(f, 0, 3));
  EXPECT_EQ(FileRead(f, &longer, -1), 0);
  EXPECT_EQ(FileLength(f) + FilePosition(f), 0);
  EXPECT_FALSE(FileIsOpened(f));
  FileClose(f);
  // The handle is asked directly, since FileIsOpened says false even for an open file.
  EXPECT_FALSE(f->handle.IsOpen());
  TvFile::Discard(f);
}

}  // namespace

}  // namespace date_file_natives_test
