/*
 * Turns a fatal signal into a text report with a backtrace, two log lines and, if a command is
 * set, a follow-up program. The setters and InstallCrashHandler do the allocating work beforehand:
 * they fill one shared state with converted paths, an argument vector and the time offset.
 * HandleCrash then works from that state and goes through WriteReport, WriteLogLine and
 * StartCrashCommand before it raises the signal again. InstallCrashHandler clears the dump folder,
 * so SetCrashDumpFolder has to be called after it.
 */
#include "app/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/platform/system.h"

extern char** environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct TCrashHandlerState {
  TString applicationName = u"Application";
  TString dumpFolder;
  std::string dumpPath;  // POSIX, prepared for the handler
  std::string dumpPathText;  // as the log shows it
  std::vector<std::string> commandArguments;
  // Points into the strings of commandArguments, so it must be rebuilt after each change to them.
  std::vector<char*> commandVector;  // null-terminated view of the above
  // The address of the log's stream pointer, not the stream: it is read at crash time, so a log
  // opened or replaced later is still found.
  FILE** logCell = nullptr;
  long utcOffsetSeconds = 0;
};

TCrashHandlerState& State() {
  static TCrashHandlerState state;
  return state;
}

// Atomic because two threads can crash at once; the first to set it writes the report.
std::atomic<bool> g_handling{false};

void PreparePaths() {
  TCrashHandlerState& state = State();
  const TString path = GetCrashDumpPath();
  state.dumpPath = PosixPath(path);
  state.dumpPathText = Utf8FromWide(path);
}

// ---- async-signal-safe text ------------------------------------------------

struct TLineBuffer {
  // Fixed storage, since a crash may have left the heap damaged or its lock held.
  char text[4096];
  size_t length = 0;

  const char* CStr() {
    text[length] = 0;
    return text;
  }
  // Text that does not fit is cut off. The last byte stays free for the terminator that CStr
  // writes.
  void Add(const char* piece) {
    while (*piece && length + 1 < sizeof text) text[length++] = *piece++;
  }
  // Collects the digits from the lowest up, pads with zeros, then adds them in reverse: 5 with
  // minDigits 2 is stored as '5', '0' and comes out as "05". Negating in unsigned arithmetic keeps
  // the smallest long from overflowing.
  void AddNumber(long value, int minDigits = 1) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[count++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude && count < 22);
    while (count < minDigits && count < 22) digits[count++] = '0';
    if (negative) Add("-");
    while (count > 0) {
      const char one[2] = {digits[--count], 0};
      Add(one);
    }
  }
  // Two digits per byte are enough for the widest value. The do loop runs at least once, so zero
  // gives "0x0".
  void AddHex(uintptr_t value) {
    static const char kHex[] = "0123456789abcdef";
    Add("0x");
    char digits[2 * sizeof value];
    int count = 0;
    do {
      digits[count++] = kHex[value & 15];
      value >>= 4;
    } while (value);
    while (count > 0) {
      const char one[2] = {digits[--count], 0};
      Add(one);
    }
  }
};

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    // A write cut short by a signal is tried again; a partial one goes on from the first unwritten
    // byte.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= size_t(n);
  }
}

// One log line with the log's "H:MM:SS.mmm: " prefix, to standard output
// and to the log file's descriptor.
void WriteLogLine(const char* message) {
  TCrashHandlerState& state = State();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long local = long(now.tv_sec % 86400) + state.utcOffsetSeconds;
  // Brings the time into 0..86399 even when the offset crosses midnight. At 0:50:00 UTC with an
  // offset of -18000, local is 3000 - 18000 = -15000, which becomes 71400, or 19:50:00.
  const long seconds = ((local % 86400) + 86400) % 86400;
  TLineBuffer line;
  line.AddNumber(seconds / 3600);
  line.Add(":");
  line.AddNumber(seconds / 60 % 60, 2);
  line.Add(":");
  line.AddNumber(seconds % 60, 2);
  line.Add(".");
  line.AddNumber(now.tv_nsec / 1000000, 3);
  line.Add(": ");
  line.Add(message);
  line.Add("\n");
  WriteAll(STDOUT_FILENO, line.text, line.length);
  FILE* stream = state.logCell ? *state.logCell : nullptr;
  // The unlocked call matters: the crashed thread may already hold the stream's lock. Writing to
  // the descriptor also bypasses the stream's buffer.
  const int fd = stream ? fileno_unlocked(stream) : -1;
  if (fd >= 0) WriteAll(fd, line.text, line.length);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// The report: what happened and the backtrace of the crashed thread.
bool WriteReport(int fd, int signal, const siginfo_t* info) {
  TLineBuffer head;
  head.Add("Abnormal program termination\nExecutable: Kestralune ");
  head.Add(kEngineVersion);
  head.Add(" (Build ");
  head.AddNumber(kEngineBuild);
  head.Add(")\nProcess: ");
  head.AddNumber(long(getpid()));
  head.Add("\nSignal: ");
  head.AddNumber(signal);
  head.Add(" (");
  head.Add(SignalName(signal));
  head.Add(")\nCode: ");
  head.AddNumber(info ? info->si_code : 0);
  head.Add("\nAddress: ");
  head.AddHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  head.Add("\nBacktrace:\n");
  WriteAll(fd, head.text, head.length);
  void* frames[128];
  const int count = backtrace(frames, 128);
  backtrace_symbols_fd(frames, count, fd);
  return count > 0;
}

void StartCrashCommand() {
  TCrashHandlerState& state = State();
  // The vector is empty until SetCrashCommand has run and holds just the null for a command
  // without words, so fewer than two entries means there is nothing to start.
  if (state.commandVector.size() < 2) return;
  const pid_t child = fork();
  if (child == 0) {
    execve(state.commandVector[0], state.commandVector.data(), environ);
    // Reached only if execve fails. _exit ends the child without running the parent's exit
    // handlers or flushing its copied streams.
    _exit(127);
  }
}

void HandleCrash(int signal, siginfo_t* info, void*) {
  // Another thread crashed while a report is being written: it takes the default action instead of
  // overwriting the same dump file.
  if (g_handling.exchange(true)) {
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  TCrashHandlerState& state = State();
  const int savedErrno = errno;
  TLineBuffer message;
  message.Add("Abnormal program termination. ");
  const int fd = ::open(state.dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    message.Add("Failed to create dump file '");
    message.Add(state.dumpPathText.c_str());
    message.Add("' (error ");
    message.AddNumber(error);
    message.Add(")");
  } else {
    const bool written = WriteReport(fd, signal, info);
    const bool closed = ::close(fd) == 0;
    if (written && closed) {
      message.Add("Saved dump file to '");
      message.Add(state.dumpPathText.c_str());
      message.Add("'");
    } else {
      message.Add("Failed to save dump file to '");
      message.Add(state.dumpPathText.c_str());
      message.Add("' (error ");
      // errno belongs to close only if close failed; an empty backtrace sets no error of its own,
      // so EIO stands in.
      message.AddNumber(closed ? EIO : errno);
      message.Add(")");
    }
  }
  WriteLogLine(message.CStr());
  TLineBuffer version;
  version.Add("Executable: Kestralune ");
  version.Add(kEngineVersion);
  version.Add(" (Build date: ");
  version.Add(kEngineBuildDate);
  version.Add(", Build ");
  version.AddNumber(kEngineBuild);
  version.Add(")");
  WriteLogLine(version.CStr());
  StartCrashCommand();
  errno = savedErrno;
  // The handler was installed one-shot: the default action ends the process
  // once this returns.
  raise(signal);
}

}  // namespace

void InstallCrashHandler(const char16_t* applicationName) {
  TCrashHandlerState& state = State();
  state.applicationName = applicationName && *applicationName ? TString(applicationName) : TString(u"Application");
  state.dumpFolder.clear();
  PreparePaths();
  // The offset of local time, taken now: localtime is not safe in the handler.
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) state.utcOffsetSeconds = local.tm_gmtoff;
  // backtrace loads its unwinder on first use; do that here, not in the
  // handler.
  void* warm[2];
  backtrace(warm, 2);
  // A stack overflow leaves no stack for the handler: give it its own.
  static std::vector<char> alternate(size_t(SIGSTKSZ) * 8);
  stack_t stack{};
  stack.ss_sp = alternate.data();
  stack.ss_size = alternate.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // With the whole set blocked, none of these signals can start a second handler on top of a
  // running one in the same thread.
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  g_handling = false;
}

// The folder is joined to the file name as it is, so it must end with a separator.
void SetCrashDumpFolder(const TString& folder) {
  State().dumpFolder = folder;
  PreparePaths();
}

void SetCrashCommand(const TString& commandLine) {
  TCrashHandlerState& state = State();
  state.commandVector.clear();
  state.commandArguments = SplitCommandLine(commandLine);
  // Paths in the command are in the engine's form; the program and its
  // arguments get them in the system's.
  for (std::string& argument : state.commandArguments) {
    if (!argument.empty() && argument[0] == '\\') argument = PosixPath(WideFromUtf8(argument.c_str()));
  }
  // Taken only after the conversions above, since assigning to a string may move its buffer.
  for (std::string& argument : state.commandArguments) state.commandVector.push_back(argument.data());
  state.commandVector.push_back(nullptr);
}

void SetCrashLogFile(FILE** cell) { State().logCell = cell; }

TString GetCrashDumpPath() {
  const TCrashHandlerState& state = State();
  return state.dumpFolder + state.applicationName + u".dmp";
}

TString BuildCrashCommand(const TString& executableFolder, const TString& logFolder) {
  const TString updater = executableFolder + u"updater.exe";
  // An empty result means that the updater is absent or may not be executed.
  if (::access(PosixPath(updater).c_str(), X_OK) != 0) return TString();
  return updater + u" \"" + logFolder + u"ksplayer.dmp\" ";
}
