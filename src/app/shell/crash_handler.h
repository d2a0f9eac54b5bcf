#pragma once
// The crash handler: a one-shot handler of the fatal signals that writes a
// text report with a backtrace ("<name>.dmp"), logs what it did and starts
// the crash-report command. The executable exports no symbols of its own, so
// the handler names its frames from the file's full symbol table, which it
// maps only while it writes the report. Everything the handler needs is prepared by the
// setters below, because a signal handler may not allocate or take locks.
#include <cstdio>

#include "foundation/text/tstring.h"

// Stores the name ("Application" for null), empties the dump folder (the
// report then goes to the current folder) and installs the handler for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
void InstallCrashHandler(const char16_t* applicationName);
// The folder, ending in a separator, that receives the report.
void SetCrashDumpFolder(const TString& folder);
// The command line started, without a shell and without waiting, after the
// report; empty starts nothing.
void SetCrashCommand(const TString& commandLine);
// The log file's stream cell; the handler writes its lines straight to the
// descriptor, since the crashed thread may hold the log's mutexes.
void SetCrashLogFile(FILE** cell);

// dump folder + application name + ".dmp".
TString GetCrashDumpPath();

// The updater beside the executable with the quoted dump path, or "" when
// there is no updater. Only the executable's own folder is looked at: the
// current folder may hold whatever a downloaded game brought.
TString BuildCrashCommand(const TString& executableFolder, const TString& logFolder);

// The log line of the version, as the crash handler writes it.
constexpr const char* kEngineVersion = "5.1.0";
constexpr const char* kEngineBuildDate = "May  4 2020";
constexpr int kEngineBuild = 1206;
