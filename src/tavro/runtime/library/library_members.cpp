/*
 * Builds the member tables through which scripts reach the Regex, DateTime, Directory and File
 * natives. Each function runs one builder chain that pairs a script name and signature with an
 * entry made from a C++ function. The chain runs on the first call, and later calls return the
 * same finished table. A declared signature and the native's C++ parameters describe the same
 * call, so they have to be changed together.
 */
#include "tavro/runtime/library/library_members.h"

#include "tavro/runtime/library/date_file_natives.h"
#include "tavro/runtime/library/regex_natives.h"
#include "tavro/runtime/registry/calendar_natives.h"
#include "tavro/runtime/registry/record_builder.h"

namespace {

using namespace record_builder;
using namespace regex_natives;
namespace df = date_file_natives;
using df::TvFile;
namespace cal = calendar_natives;

// Used with M and Get. F is a template argument, so each native gets an instantiation of its own.
template <auto F>
NativeEntryInfo E() {
  return NativeEntry<F>();
}
// Used with Method and Member, whose natives take the instance as their first argument.
template <auto F>
NativeEntryInfo ME() {
  return MemberEntry<F>();
}

// File.Read fills the caller's string, which arrives by address.
int32_t FileReadInto(TvFile* f, TavroWord data, int32_t length) {
  // The word must be the address of a live std::string, since FileRead resizes and fills it in
  // place; a word of 0 becomes a null pointer, which FileRead catches.
  return df::FileRead(f, reinterpret_cast<std::string*>(data), length);
}

}  // namespace

BasicMembers RegexMembers() {
  using namespace tc;
  // Static like the result, so whatever the finished table refers to inside the builder stays
  // valid after the first call.
  static Members m;
  // Init is bound as a plain function because there is no instance yet. It returns null for an
  // unknown option letter, and the methods check for a null "this" themselves. MatchAll and Map
  // take script functions of different types: the first returns nothing, the second gives the
  // replacement text.
  static const BasicMembers done =
      m.M("Init", E<&RegexInit>(), Regex, {{"regex", String}, {"options", String}})
          .Method("Match", ME<&RegexMatch>(), Bool, {{"this", Regex}, {"text", String}})
          .Method("BeforeMatch", ME<&RegexBeforeMatch>(), Range, {{"this", Regex}})
          .Method("AfterMatch", ME<&RegexAfterMatch>(), Range, {{"this", Regex}})
          .Method("Group", ME<&RegexGroup>(), Range, {{"this", Regex}, {"index", Int}})
          .Method("BeforeMatchText", ME<&RegexBeforeMatchText>(), String, {{"this", Regex}})
          .Method("AfterMatchText", ME<&RegexAfterMatchText>(), String, {{"this", Regex}})
          .Method("GroupText", ME<&RegexGroupText>(), String, {{"this", Regex}, {"index", Int}})
          .Method("MatchAll", ME<&RegexMatchAll>(), Void, {{"this", Regex}, {"text", String}, {"callback", RegexVoidFunc}})
          .Method("Replace", ME<&RegexReplace>(), String, {{"this", Regex}, {"text", String}, {"replace", String}})
          .Method("Map", ME<&RegexMap>(), String, {{"this", Regex}, {"text", String}, {"replace", RegexStringFunc}})
          .Method("Split", ME<&RegexSplit>(), tc::StringArray, {{"this", Regex}, {"text", String}})
          .Done();
  return done;
}

BasicMembers DateTimeMembers() {
  using namespace tc;
  static Members m;
  // Members that share a name are overloads told apart by their parameter lists, such as Init with
  // 0, 3 or 6 numbers. TryParse declares RefDateTime because its native writes through that
  // pointer. CurrentMilliseconds passes true, as its native takes no DateTime to read from.
  static const BasicMembers done =
      m.M("Init", E<&df::DateTimeInit>(), DateTime, {})
          .M("Init", E<&df::DateTimeInitDate>(), DateTime, {{"y", Int}, {"mm", Int}, {"d", Int}})
          .M("Init", E<&df::DateTimeInitClock>(), DateTime,
             {{"y", Int}, {"mm", Int}, {"d", Int}, {"h", Int}, {"m", Int}, {"s", Int}})
          .M("IsLeapYear", E<&cal::IsLeapYear>(), Bool, {{"year", Int}})
          .M("DaysInMonth", E<&cal::DaysInMonth>(), Int, {{"year", Int}, {"month", Int}})
          .M("AddYears", E<&cal::AddYears>(), DateTime, {{"tt", DateTime}, {"years", Int}})
          .M("AddMonths", E<&cal::AddMonths>(), DateTime, {{"tt", DateTime}, {"months", Int}})
          .M("AddDays", E<&cal::AddDays>(), DateTime, {{"tt", DateTime}, {"days", Int}})
          .M("AddHours", E<&cal::AddHours>(), DateTime, {{"tt", DateTime}, {"hours", Int}})
          .M("AddMinutes", E<&cal::AddMinutes>(), DateTime, {{"tt", DateTime}, {"min", Int}})
          .M("AddSeconds", E<&cal::AddSeconds>(), DateTime, {{"tt", DateTime}, {"sec", Int}})
          .M("ToString", E<&df::DateTimeToString>(), String, {{"t", DateTime}})
          .M("ToString", E<&df::DateTimeFormat>(), String, {{"t", DateTime}, {"format", String}})
          .M("Parse", E<&df::DateTimeParse>(), DateTime, {{"date", String}})
          .M("Parse", E<&df::DateTimeParseFormat>(), DateTime, {{"date", String}, {"format", String}})
          .M("TryParse", E<&df::DateTimeTryParse>(), Bool,
             {{"date", String}, {"format", String}, {"ref_dateTime", RefDateTime}})
          .M("Diff", E<&df::DateTimeDiff>(), Double, {{"a", DateTime}, {"b", DateTime}})
          .Get("Now", E<&cal::Now>(), DateTime, true)
          .Get("Seconds", E<&cal::Seconds>(), Int)
          .Get("Minutes", E<&cal::Minutes>(), Int)
          .Get("Hours", E<&cal::Hours>(), Int)
          .Get("Day", E<&cal::Day>(), Int)
          .Get("WeekDay", E<&cal::WeekDay>(), Int)
          .Get("YearDay", E<&cal::YearDay>(), Int)
          .Get("Month", E<&cal::Month>(), Int)
          .Get("Year", E<&cal::Year>(), Int)
          .Get("CurrentMilliseconds", E<&df::DateTimeCurrentMilliseconds>(), Int, true)
          .Done();
  return done;
}

BasicMembers DirectoryMembers() {
  using namespace tc;
  static Members m;
  // The natives behind these give fixed results, so the table supplies names and signatures and no
  // folder is read or changed. The two listing calls return the word 0, a null array rather than
  // an empty one.
  static const BasicMembers done = m.M("Create", E<&df::DirectoryCreate>(), Bool, {{"dir", String}})
                                       .M("GetFiles", E<&df::DirectoryGetFiles>(), tc::StringArray, {{"dir", String}})
                                       .M("GetDirectories", E<&df::DirectoryGetDirectories>(), tc::StringArray, {{"dir", String}})
                                       .M("Exists", E<&df::DirectoryExists>(), Bool, {{"dir", String}})
                                       .M("Delete", E<&df::DirectoryDelete>(), Bool, {{"dir", String}})
                                       .M("Rename", E<&df::DirectoryRename>(), Bool, {{"file", String}, {"newName", String}})
                                       .Done();
  return done;
}

BasicMembers FileMembers() {
  using namespace tc;
  static Members m;
  // Calls by file name use M, and calls on an open file use Method or Member with the instance
  // first. Read goes through FileReadInto, since its string is an output that arrives as an
  // address. Both Seek overloads end in FileSeekFrom; without an origin the position counts from
  // the start.
  static const BasicMembers done =
      m.M("OpenRead", E<&df::FileOpenRead>(), File, {{"file", String}})
          .M("OpenWrite", E<&df::FileOpenWrite>(), File, {{"file", String}})
          .M("OpenAppend", E<&df::FileOpenAppend>(), File, {{"file", String}})
          .M("ReadAllText", E<&df::FileReadAllText>(), String, {{"file", String}, {"text", String}})
          .M("WriteAllText", E<&df::FileWriteAllText>(), String, {{"file", String}, {"text", String}})
          .M("AppendAllText", E<&df::FileAppendAllText>(), String, {{"file", String}, {"text", String}})
          .M("Exists", E<&df::FileExists>(), Bool, {{"file", String}})
          .M("Delete", E<&df::FileDelete>(), Bool, {{"file", String}})
          .M("Rename", E<&df::FileRename>(), Bool, {{"file", String}, {"newName", String}})
          .M("GetCreationTime", E<&df::FileGetCreationTime>(), DateTime, {{"file", String}})
          .M("GetLastAccessTime", E<&df::FileGetLastAccessTime>(), DateTime, {{"file", String}})
          .M("GetLastWriteTime", E<&df::FileGetLastWriteTime>(), DateTime, {{"file", String}})
          .Method("Close", ME<&df::FileClose>(), Void, {{"this", File}})
          .Method("Write", ME<&df::FileWrite>(), Int, {{"this", File}, {"data", String}})
          .Method("Read", ME<&FileReadInto>(), Int, {{"this", File}, {"data", String}, {"len", Int}})
          .Method("Seek", ME<&df::FileSeek>(), Bool, {{"this", File}, {"pos", Int}})
          .Method("Seek", ME<&df::FileSeekFrom>(), Bool, {{"this", File}, {"pos", Int}, {"from", Int}})
          .Member("Length", ME<&df::FileLength>(), Int)
          .Member("Position", ME<&df::FilePosition>(), Int)
          .Member("IsOpened", ME<&df::FileIsOpened>(), Bool)
          .Done();
  return done;
}
