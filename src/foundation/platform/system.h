#pragma once
// System services: processes, the shell, the user's name, small file
// operations and the assertion reporter.
#include <spawn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

// Appends the UTF-16 form of a NUL-terminated UTF-8 text; null or empty
// text, or text that decodes to nothing, changes nothing.
void AppendUtf8ToWide(TString& target, const char* source);

// The user's login name: "username", then USER and LOGNAME from the
// environment, then the password database; "" when none is known.
TString GetUserName();

// A command line cut into its arguments: blanks separate, double quotes
// group; 2n backslashes before a quote give n and the quote groups, 2n+1
// give n and a literal quote; other backslashes stay as they are.
std::vector<std::string> SplitCommandLine(const TString& commandLine);

// Every program the player starts gets no descriptor of its own beyond the
// standard three (and those it is handed on purpose): the player's files
// are close-on-exec, but what a library or a script opened (Lua's io,
// LuaSocket, curl) need not be. For a posix_spawn, after the file actions
// that place the standard ones:
void CloseInheritedDescriptors(posix_spawn_file_actions_t& actions);
// In a forked child before its exec: those from `first` to `last`
// (async-signal-safe).
void CloseDescriptors(unsigned first, unsigned last = ~0U);

// Starts the command line as a process and returns at once: 0, or the
// system's error code (errno) when it could not start. Runs no shell.
int32_t StartProcess(const TString& commandLine);

// Hands a URL or document to the desktop's opener (xdg-open); false, with one
// log line, when the opener could not be started.
bool ShellOpen(const TString& target);

// Runs the command line with standard output and error on one pipe and an
// empty standard input, reads everything while it runs, waits for its end
// and appends the output. 0, or -1 after one error line naming the failed
// step. The child's own exit status does not count.
int32_t RunHiddenAndCapture(const TString& commandLine, std::string& output);

// There is no folder picker on this platform: always false.
bool BrowseForFolder(const TString& title, TString& path);

// Copies into a file beside the target and renames it over the target, so
// a failed copy leaves the target as it was. False when the source cannot
// be read or the target cannot be written.
bool CopyFileContents(const TString& source, const TString& target);
// False, with one error line, when the file cannot be removed.
bool RemoveFile(const TString& path);
// False, with one error line naming both paths, when the rename fails.
bool RenameFile(const TString& oldPath, const TString& newPath);

struct TFileStat {
  uint32_t device;
  uint16_t inode;
  uint32_t mode;
  int32_t linkCount;
  int32_t userId;
  int32_t groupId;
  uint32_t specialDevice;
  int64_t size;
  int64_t accessTime;  // seconds since 1970-01-01 UTC
  int64_t modificationTime;
  int64_t changeTime;
};
// All zero when the path has no status.
void GetFileStat(const TString& path, TFileStat& out);
int64_t GetStatModificationTime(const TString& path);

// Logs "assert failed: ..." at level Max when ok is false and the log level
// is Max; never stops the program.
void ReportAssertFailure(bool ok, const char* expression, const char* file, int32_t line);

// Logical processors the system reports.
int32_t GetProcessorCount();

// Hooks the start-up code calls; nothing to do on this platform.
inline void PlatformPrepareLogFile() {}
inline void PlatformShutdown() {}
