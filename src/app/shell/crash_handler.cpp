#include "app/shell/crash_handler.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/elf_symbols.h"
#include "foundation/io/paths.h"
#include "foundation/platform/system.h"

extern char** environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct TCrashHandlerState {
  TString applicationName = u"Application";
  TString dumpFolder;
  std::string dumpPath;      // POSIX, prepared for the handler
  std::string dumpPathText;  // as the log shows it: the system's form
  std::vector<std::string> commandArguments;
  std::vector<char*> commandVector;  // null-terminated view of the above
  FILE** logCell = nullptr;
  long utcOffsetSeconds = 0;
  // The executable: its file, the name the backtrace gives it, and where it
  // lies in memory. The symbol table is read only in the handler, so that it
  // costs nothing while the program runs.
  std::string executablePath;
  std::string moduleName;
  uintptr_t loadBias = 0;
  uintptr_t imageStart = 0;
  uintptr_t imageEnd = 0;
};

// Never destroyed: a crash during or after the exit handlers (a static's
// destructor) still finds the dump path and the texts it prints.
TCrashHandlerState& State() {
  static TCrashHandlerState* const state = new TCrashHandlerState;
  return *state;
}

std::atomic<bool> g_handling{false};

void PreparePaths() {
  TCrashHandlerState& state = State();
  const TString path = GetCrashDumpPath();
  state.dumpPath = PosixPath(path);
  state.dumpPathText = state.dumpPath;
}

// ---- async-signal-safe text ------------------------------------------------

struct TLineBuffer {
  char text[4096];
  size_t length = 0;

  const char* CStr() {
    text[length] = 0;
    return text;
  }
  void Add(const char* piece) {
    while (*piece && length + 1 < sizeof text) text[length++] = *piece++;
  }
  void Add(const char* piece, size_t count) {
    while (count-- > 0 && length + 1 < sizeof text) text[length++] = *piece++;
  }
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

// ---- naming the frames -----------------------------------------------------

// Well above any build of the player (about 300 MB with the sanitizers); a
// larger file is taken for a wrong one and not read.
constexpr size_t kMaxExecutableMapping = size_t(2) << 30;

struct TMappedFile {
  void* data = nullptr;
  size_t size = 0;
};

TMappedFile MapExecutable() {
  const TCrashHandlerState& state = State();
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0 && !state.executablePath.empty()) fd = ::open(state.executablePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  TMappedFile file;
  struct stat status {};
  if (fstat(fd, &status) == 0 && status.st_size > 0 && uint64_t(status.st_size) <= kMaxExecutableMapping) {
    void* data = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) file = {data, size_t(status.st_size)};
  }
  ::close(fd);
  return file;
}

// A frame of the executable is named from its full symbol table, which also
// holds what the dynamic one does not export, in the form
// backtrace_symbols_fd gives ("module(symbol+0xoffset)[0xaddress]"); any
// other frame, or one the table does not cover, is left to
// backtrace_symbols_fd.
void WriteFrame(int fd, void* frame, const TMappedFile& file) {
  const TCrashHandlerState& state = State();
  const auto address = reinterpret_cast<uintptr_t>(frame);
  TElfSymbol symbol;
  if (file.data && address >= state.imageStart && address < state.imageEnd &&
      FindElfFunctionSymbol(file.data, file.size, address - state.loadBias, &symbol)) {
    TLineBuffer line;
    line.Add(state.moduleName.c_str());
    line.Add("(");
    // Room for the rest of the line after the longest name.
    line.Add(symbol.name, symbol.nameLength < 3072 ? symbol.nameLength : 3072);
    line.Add("+");
    line.AddHex(uintptr_t(symbol.offset));
    line.Add(")[");
    line.AddHex(address);
    line.Add("]\n");
    WriteAll(fd, line.text, line.length);
    return;
  }
  backtrace_symbols_fd(&frame, 1, fd);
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
  const TMappedFile file = MapExecutable();
  for (int i = 0; i < count; ++i) WriteFrame(fd, frames[i], file);
  if (file.data) munmap(file.data, file.size);
  return count > 0;
}

void StartCrashCommand() {
  TCrashHandlerState& state = State();
  if (state.commandVector.size() < 2) return;
  // _Fork, not fork: it runs no fork handlers, which may lock or allocate,
  // and is safe in a signal handler.
  const pid_t child = _Fork();
  if (child == 0) {
    CloseDescriptors(3);
    execve(state.commandVector[0], state.commandVector.data(), environ);
    _exit(127);
  }
}

void HandleCrash(int signal, siginfo_t* info, void*) {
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

// The first module dl_iterate_phdr reports is the executable.
int NoteExecutable(dl_phdr_info* info, size_t, void* data) {
  auto& state = *static_cast<TCrashHandlerState*>(data);
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t first = info->dlpi_addr + segment.p_vaddr;
    if (first < start) start = first;
    if (first + segment.p_memsz > end) end = first + segment.p_memsz;
  }
  state.loadBias = info->dlpi_addr;
  state.imageStart = start < end ? start : 0;
  state.imageEnd = start < end ? end : 0;
  return 1;
}

void PrepareExecutable() {
  TCrashHandlerState& state = State();
  dl_iterate_phdr(NoteExecutable, &state);
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  state.executablePath = length > 0 && size_t(length) < sizeof path ? std::string(path, size_t(length)) : std::string();
  // The name backtrace_symbols_fd gives the executable's frames.
  Dl_info module{};
  if (dladdr(reinterpret_cast<void*>(&InstallCrashHandler), &module) && module.dli_fname && *module.dli_fname) {
    state.moduleName = module.dli_fname;
  } else {
    state.moduleName = program_invocation_name;
  }
}

}  // namespace

void InstallCrashHandler(const char16_t* applicationName) {
  TCrashHandlerState& state = State();
  state.applicationName = applicationName && *applicationName ? TString(applicationName) : TString(u"Application");
  state.dumpFolder.clear();
  PreparePaths();
  PrepareExecutable();
  // The offset of local time, taken now: localtime is not safe in the handler.
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) state.utcOffsetSeconds = local.tm_gmtoff;
  // backtrace loads its unwinder on first use; do that here, not in the
  // handler.
  void* warm[2];
  backtrace(warm, 2);
  // A stack overflow leaves no stack for the handler: give it its own.
  // Left unfilled, so that its pages are only touched by a crash.
  // Never freed, as the state: a crash in the exit handlers still runs on it.
  static const size_t alternateSize = size_t(SIGSTKSZ) * 8;
  static char* const alternate = new char[alternateSize];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = alternateSize;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  g_handling = false;
}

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
  if (::access(PosixPath(updater).c_str(), X_OK) != 0) return TString();
  return updater + u" \"" + logFolder + u"ksplayer.dmp\" ";
}
