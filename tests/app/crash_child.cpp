// Crashes on purpose after setting up the crash handler as start-up does.
// Arguments: signal name, dump folder or "-", log file, crash command or "-".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/crash_handler.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  InstallCrashHandler(u"ksplayer");
  static FILE* log = std::fopen(argv[3], "w+");
  if (!log) return 3;
  SetLogFile(&log);
  SetCrashLogFile(&log);
  if (std::strcmp(argv[2], "-") != 0) SetCrashDumpFolder(WideFromUtf8(argv[2]));
  if (std::strcmp(argv[4], "-") != 0) SetCrashCommand(WideFromUtf8(argv[4]));
  KES_LOG(kLogError, "before the crash");
  if (std::strcmp(argv[1], "abort") == 0) std::abort();
  if (std::strcmp(argv[1], "fpe") == 0) raise(SIGFPE);
  raise(SIGSEGV);
  return 0;
}
