/*
 * Starts child processes, splits command lines and does small file operations on POSIX calls. Both
 * ways of starting a program split the line into arguments, build a null-terminated pointer list
 * and spawn with clean signal settings and no stray descriptors. They differ in the end: a
 * detached child is left to a reaper thread, while a captured one is read and waited for by the
 * caller. The file operations first turn their paths into the system's spelling.
 */
#include "foundation/platform/system.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"

extern char** environ;

namespace {

// Backslash form to the POSIX spelling the system calls take; a segment
// that differs from the disk only in case finds the file anyway.
std::string ToSystemPath(const TString& path) { return ResolvePath(path); }

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// until the spawn is done. The closing null is how posix_spawnp finds the end.
std::vector<char*> ArgumentVector(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A spawned child gets default signal handling and an empty signal mask,
// whatever this process changed.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, whereas a caught one falls back to its default
    // by itself, so these two are reset explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// Retries when a signal interrupts the wait; any other error, such as no such child, ends it. The
// exit status is dropped.
void WaitFor(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A process that nobody waits for must still be reaped when it ends. When no
// thread can be started for that, it stays a zombie until the player exits;
// the start itself has succeeded all the same.
void ReapLater(pid_t pid) {
  try {
    // The pid is captured by value because the detached thread outlives this call.
    std::thread([pid] { WaitFor(pid); }).detach();
  } catch (const std::system_error&) {
  }
}

// Starts args detached from us; 0 or errno.
int SpawnDetached(std::vector<std::string> args) {
  if (args.empty() || args[0].empty()) return EINVAL;
  std::vector<char*> argv = ArgumentVector(args);
  SpawnAttributes attributes;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  CloseInheritedDescriptors(actions);
  pid_t pid;
  // posix_spawnp searches PATH when the name has no slash, and returns the error code itself
  // instead of setting errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The pid is only set when the spawn succeeded.
  if (rc == 0) ReapLater(pid);
  return rc;
}

}  // namespace

void CloseInheritedDescriptors(posix_spawn_file_actions_t& actions) {
  // File actions run in the order they were added. Added before the dup2 actions, this would close
  // the pipe ends they copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

void CloseDescriptors(unsigned first, unsigned last) { close_range(first, last, 0); }

void AppendUtf8ToWide(TString& target, const char* source) {
  if (!source || !*source) return;
  target += WideFromUtf8(source);
}

TString GetUserName() {
  for (const char* variable : {"username", "USER", "LOGNAME"}) {
    const char* value = getenv(variable);
    if (value && *value) return WideFromUtf8(value);
  }
  struct passwd entry, *found = nullptr;
  // Backs the strings in entry, so the name has to be converted before this function returns.
  char buffer[4096];
  // A user id without an entry also returns 0 but leaves found null, hence both checks.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return WideFromUtf8(found->pw_name);
  return TString();
}

// Scans UTF-8 byte by byte, which works because blanks, quotes and backslashes are ASCII and never
// occur inside a multibyte sequence. A quote that is never closed makes the rest of the line one
// argument.
std::vector<std::string> SplitCommandLine(const TString& commandLine) {
  std::string text = Utf8FromWide(commandLine);
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false, quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\') {
      size_t run = 0;
      while (i < text.size() && text[i] == '\\') run++, i++;
      if (i < text.size() && text[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is added and the quote stays unread, so the next pass toggles quoting.
        current.append(run / 2, '\\');
        if (run % 2) {
          current += '"';
          i++;
        }
      } else {
        current.append(run, '\\');
      }
      inArgument = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Marks an argument even without characters, so a pair of quotes alone yields an empty
      // argument.
      inArgument = true;
      i++;
    } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && !quoted) {
      if (inArgument) args.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      current.clear();
      inArgument = false;
      i++;
    } else {
      current += c;
      inArgument = true;
      i++;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

int32_t StartProcess(const TString& commandLine) { return SpawnDetached(SplitCommandLine(commandLine)); }

bool ShellOpen(const TString& target) {
  // The target is a single argument, so blanks in it do not split it. Success means only that the
  // opener started; its own result is not seen.
  int rc = SpawnDetached({"xdg-open", Utf8FromWide(target)});
  if (rc != 0) KES_LOG(kLogError, u"couldn't start xdg-open: %s", strerror(rc));
  return rc == 0;
}

int32_t RunHiddenAndCapture(const TString& commandLine, std::string& output) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) {
    KES_LOG(kLogError, u"CreateProcess: empty command line");
    return -1;
  }
  // Our ends are close-on-exec, so the child holds only its own.
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    KES_LOG(kLogError, u"StdoutRd CreatePipe: %s", strerror(errno));
    return -1;
  }
  if (pipe2(in, O_CLOEXEC) != 0) {
    KES_LOG(kLogError, u"Stdin CreatePipe: %s", strerror(errno));
    close(out[0]);
    close(out[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Copies made by dup2 lose the close-on-exec flag, so the child keeps 0, 1 and 2 while the
  // original pipe ends vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  CloseInheritedDescriptors(actions);
  SpawnAttributes attributes;
  std::vector<char*> argv = ArgumentVector(args);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child reads an empty standard input instead of waiting on us.
  close(in[0]);
  close(in[1]);
  // While we held this write end, read could never report the end of the output.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    KES_LOG(kLogError, u"CreateProcess: %s: %s", args[0], strerror(rc));
    return -1;
  }

  // Read while the child runs, so it never blocks on a full pipe. Once it
  // has ended, take what is left and stop, even when a process it started
  // still holds the pipe open.
  char piece[4096];
  bool reaped = false;
  while (true) {
    struct pollfd p = {out[0], POLLIN, 0};
    // The 100 ms limit gives a regular chance to notice that the child has ended while the pipe is
    // still open elsewhere.
    int ready = poll(&p, 1, 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        // Without O_NONBLOCK the last read would block for as long as a grandchild holds the pipe;
        // now it fails once the pipe is empty.
        fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
        ssize_t n;
        while ((n = read(out[0], piece, sizeof piece)) > 0) output.append(piece, n);
        break;
      }
      continue;
    }
    ssize_t n = read(out[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that all write ends are closed. The child may still be running then, so WaitFor
    // follows below.
    if (n <= 0) break;
    output.append(piece, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!reaped) WaitFor(pid);
  return 0;
}

bool BrowseForFolder(const TString&, TString&) { return false; }

bool CopyFileContents(const TString& source, const TString& target) {
  std::string from = ToSystemPath(source), to = ToSystemPath(target);
  FILE* in = OpenStream(from, "rb");
  if (!in) {
    KES_LOG(kLogError, u"couldn't copy %s: %s", from, strerror(errno));
    return false;
  }
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep simultaneous copies apart. Being in the target's folder
  // lets rename replace the target in one step.
  std::string beside = to + ".kes-copy-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // O_EXCL refuses a name that already exists, so no other file is overwritten.
  int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    // Saved first, because close and fclose may change errno.
    int error = errno;
    if (fd >= 0) close(fd);
    fclose(in);
    KES_LOG(kLogError, u"couldn't copy to %s: %s", to, strerror(error));
    return false;
  }
  bool ok = true;
  char piece[8192];
  while (true) {
    size_t n = fread(piece, 1, sizeof piece, in);
    if (n > 0 && fwrite(piece, 1, n, out) != n) ok = false;
    // A short read means end of file or an error; ferror below tells which.
    if (n < sizeof piece || !ok) break;
  }
  if (ferror(in)) ok = false;
  fclose(in);
  // Buffered data may only be written here, so a full disk can show up this late. It has to come
  // before the rename.
  if (fclose(out) != 0) ok = false;
  if (ok && rename(beside.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    int error = errno;
    unlink(beside.c_str());
    KES_LOG(kLogError, u"couldn't copy %s to %s: %s", from, to, strerror(error));
  }
  return ok;
}

bool RemoveFile(const TString& path) {
  if (unlink(ToSystemPath(path).c_str()) == 0) return true;
  KES_LOG(kLogError, u"couldn't unlink %s", ShownPath(path));
  return false;
}

bool RenameFile(const TString& oldPath, const TString& newPath) {
  // An existing file at the new path is replaced; a move to another file system fails.
  if (rename(ToSystemPath(oldPath).c_str(), ToSystemPath(newPath).c_str()) == 0) return true;
  KES_LOG(kLogError, u"couldn't rename %s to %s", ShownPath(oldPath), ShownPath(newPath));
  return false;
}

void GetFileStat(const TString& path, TFileStat& out) {
  out = TFileStat{};
  struct stat st;
  // The record was zeroed above, so a failed stat leaves zeros. Symbolic links are followed.
  if (stat(ToSystemPath(path).c_str(), &st) != 0) return;
  out.device = static_cast<uint32_t>(st.st_dev);
  out.inode = static_cast<uint16_t>(st.st_ino);
  out.mode = st.st_mode;
  out.linkCount = static_cast<int32_t>(st.st_nlink);
  out.userId = static_cast<int32_t>(st.st_uid);
  out.groupId = static_cast<int32_t>(st.st_gid);
  out.specialDevice = static_cast<uint32_t>(st.st_rdev);
  out.size = st.st_size;
  out.accessTime = st.st_atim.tv_sec;
  out.modificationTime = st.st_mtim.tv_sec;
  out.changeTime = st.st_ctim.tv_sec;
}

// Returns 0 for a path without a status, which looks the same as a file dated 1970-01-01.
int64_t GetStatModificationTime(const TString& path) {
  TFileStat st;
  GetFileStat(path, st);
  return st.modificationTime;
}

void ReportAssertFailure(bool ok, const char* expression, const char* file, int32_t line) {
  if (!ok) KES_LOG(kLogMax, u"assert failed: %s in %s:%d", expression, file, line);
}

int32_t GetProcessorCount() { return SDL_GetCPUCount(); }
