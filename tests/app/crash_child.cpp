// Crashes on purpose after setting up the crash handler as start-up does.
// Arguments: signal name ("exit-segv": a fault in the exit handlers), dump
// folder or "-", log file, crash command or "-".
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/crash_handler.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"

// The frame the report must name. The program is linked without exporting
// its symbols, so only the full symbol table knows this name; extern and not
// inlined, so that the frame is there.
__attribute__((noinline)) int CrashChildFaultsOnPurpose(const char* how) {
  if (std::strcmp(how, "abort") == 0) std::abort();
  const int result = raise(std::strcmp(how, "fpe") == 0 ? SIGFPE : SIGSEGV);
  // Not a tail call: the frame stays on the stack.
  return result + 1;
}

// Made before the crash handler, so destroyed after its own statics: a
// crash in the exit handlers, as a game's static torn down too late.
struct TCrashesWhenDestroyed {
  ~TCrashesWhenDestroyed() { CrashChildFaultsOnPurpose("segv"); }
};

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool atExit = std::strcmp(argv[1], "exit-segv") == 0;
  if (atExit) static TCrashesWhenDestroyed crashes;
  InstallCrashHandler(u"ksplayer");
  static FILE* log = std::fopen(argv[3], "w+");
  if (!log) return 3;
  SetLogFile(&log);
  SetCrashLogFile(&log);
  if (std::strcmp(argv[2], "-") != 0) SetCrashDumpFolder(WideFromUtf8(argv[2]));
  if (std::strcmp(argv[4], "-") != 0) SetCrashCommand(WideFromUtf8(argv[4]));
  // Were the name exported, the dynamic symbol table would give it and the
  // report would prove nothing.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CrashChildFaultsOnPurpose), &info) && info.dli_sname) return 4;
  KES_LOG(kLogError, "before the crash");
  if (atExit) return 0;
  return CrashChildFaultsOnPurpose(argv[1]);
}
