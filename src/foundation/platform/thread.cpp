/*
 * Wraps SDL mutexes, semaphores and threads, and builds a named lock from a lock file. A wxThread
 * passes itself to StartRoutine, which calls the subclass's Entry on the new thread; Wait joins it
 * once. TNamedMutex hashes its name into a file path, tries to lock that file without waiting and
 * keeps the result as an error code.
 */
#include "foundation/platform/thread.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

TMutex::TMutex() : mutex_(SDL_CreateMutex()) {}
TMutex::~TMutex() { SDL_DestroyMutex(mutex_); }
int TMutex::Lock() { return SDL_LockMutex(mutex_); }
int TMutex::Unlock() { return SDL_UnlockMutex(mutex_); }
bool TMutex::TryLock() { return SDL_TryLockMutex(mutex_) == 0; }

TSemaphore::TSemaphore() : semaphore_(SDL_CreateSemaphore(0)) {}
TSemaphore::~TSemaphore() {
  // The wrapper may have been built without a semaphore.
  if (semaphore_) SDL_DestroySemaphore(semaphore_);
}
int TSemaphore::Post() { return SDL_SemPost(semaphore_); }
int TSemaphore::Wait() { return SDL_SemWait(semaphore_); }

wxThread::~wxThread() {
  // An owner that never waited still must not leak the thread record.
  if (thread_ && !joined_) SDL_DetachThread(thread_);
}

bool LowerCurrentThreadPriority(int32_t steps) {
  // On Linux a thread id names one thread to setpriority, and the nice value
  // of a thread is its own.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  // -1 is also a valid nice value, so only errno tells an error from a result.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return false;
  // 19 is the weakest priority: 15 lowered by 10 steps becomes 19.
  return setpriority(PRIO_PROCESS, tid, std::min(current + steps, 19)) == 0;
}

int wxThread::StartRoutine(void* self) {
  static_cast<wxThread*>(self)->Entry();
  return 0;
}

SDL_Thread* wxThread::Run() {
  if (thread_) return thread_;
  thread_ = SDL_CreateThread(&wxThread::StartRoutine, name_, this);
  return thread_;
}

void wxThread::Wait() {
  // A thread may be joined only once, so later calls return at once.
  if (!thread_ || joined_) return;
  SDL_WaitThread(thread_, nullptr);
  joined_ = true;
}

namespace {

bool IsUsableFolder(const char* path) {
  // A relative path would depend on the working directory, and two processes could then lock
  // different files.
  if (!path || path[0] != '/') return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Stable across processes and builds: FNV-1a over the UTF-16 units.
uint64_t HashName(const TString& name) {
  uint64_t h = 14695981039346656037ull;
  for (char16_t c : name) {
    // Each unit goes in as two bytes, low byte first.
    for (int shift = 0; shift < 16; shift += 8) {
      h ^= (static_cast<uint16_t>(c) >> shift) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

std::string LockFilePath(const TString& name) {
  char file[64];
  // The user id in the name keeps the locks of different users apart.
  snprintf(file, sizeof file, "kes-%u-%016llx.lock", static_cast<unsigned>(getuid()),
           static_cast<unsigned long long>(HashName(name)));
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (IsUsableFolder(runtime)) return std::string(runtime) + "/" + file;
  const char* tmp = getenv("TMPDIR");
  return std::string(IsUsableFolder(tmp) ? tmp : "/tmp") + "/" + file;
}

}  // namespace

TNamedMutex::TNamedMutex(const TString& name) {
  // Close-on-exec: a child process must not carry the lock on.
  int fd = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = static_cast<uint32_t>(errno);
    return;
  }
  // Kept even when locking fails, so that the destructor closes it.
  handle_ = fd;
  int rc;
  do {
    // flock belongs to the open file, so a second object with the same name in this process is
    // refused too.
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    error_ = 0;
  } else if (errno == EWOULDBLOCK) {
    error_ = kAlreadyExists;
  } else {
    error_ = static_cast<uint32_t>(errno);
  }
}

TNamedMutex::~TNamedMutex() {
  // Closing releases the lock; the file itself stays for the next start.
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
}
