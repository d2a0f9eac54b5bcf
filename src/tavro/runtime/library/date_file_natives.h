#pragma once
// DateTime construction, parsing, formatting and differences, the
// millisecond clock, and the File and Directory surface. File and Directory
// have no file-system behaviour apart from a file's last-write time and the
// operations on a File made elsewhere; the rest give fixed empty results.
#include <cstdint>
#include <string>

#include "foundation/io/file_handle.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/registry/calendar_natives.h"

namespace date_file_natives {

using calendar_natives::DateTimeValue;

// The most a formatted date may need, its terminator included.
constexpr size_t kFormatBuffer = 100;

DateTimeValue DateTimeInit();
DateTimeValue DateTimeInitDate(int32_t year, int32_t month, int32_t day);
DateTimeValue DateTimeInitClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
std::string DateTimeToString(const DateTimeValue& t);
std::string DateTimeFormat(const DateTimeValue& t, const std::string& format);
DateTimeValue DateTimeParse(const std::string& date);
DateTimeValue DateTimeParseFormat(const std::string& date, const std::string& format);
bool DateTimeTryParse(const std::string& date, const std::string& format, DateTimeValue* result);
double DateTimeDiff(const DateTimeValue& a, const DateTimeValue& b);
int32_t DateTimeCurrentMilliseconds();

// A script File: the header and the handle its instance natives work on.
struct TvFile : ScriptObject<TvFile> {
  Struct header{Vtable(), 1, 0};
  TFileHandle handle;
};

// A name of the script's, relative to the working folder. An absolute name
// or one with a ".." part is treated as missing, so scripts cannot probe
// outside the game's folder.
DateTimeValue FileGetLastWriteTime(const std::string& file);
DateTimeValue FileGetCreationTime(const std::string& file);
DateTimeValue FileGetLastAccessTime(const std::string& file);
TvFile* FileOpenRead(const std::string& file);
TvFile* FileOpenWrite(const std::string& file);
TvFile* FileOpenAppend(const std::string& file);
std::string FileReadAllText(const std::string& file, const std::string& text);
std::string FileWriteAllText(const std::string& file, const std::string& text);
std::string FileAppendAllText(const std::string& file, const std::string& text);
bool FileExists(const std::string& file);
bool FileDelete(const std::string& file);
bool FileRename(const std::string& file, const std::string& newName);
void FileClose(TvFile* f);
int32_t FileWrite(TvFile* f, const std::string& data);
int32_t FileRead(TvFile* f, std::string* data, int32_t length);
bool FileSeek(TvFile* f, int32_t position);
bool FileSeekFrom(TvFile* f, int32_t position, int32_t from);
int32_t FileLength(TvFile* f);
int32_t FilePosition(TvFile* f);
bool FileIsOpened(TvFile* f);

bool DirectoryCreate(const std::string& dir);
bool DirectoryDelete(const std::string& dir);
bool DirectoryExists(const std::string& dir);
bool DirectoryRename(const std::string& dir, const std::string& newName);
TavroWord DirectoryGetFiles(const std::string& dir);
TavroWord DirectoryGetDirectories(const std::string& dir);

}  // namespace date_file_natives
