/*
 * Exercises the mutex, semaphore, thread and named mutex wrappers with real threads and processes.
 * Ownership of a recursive mutex can only be probed from another thread, so OnOtherThread runs the
 * attempt there and brings the answer back. The thread tests derive small classes from wxThread
 * and follow the order Prepare, Run, Wait, delete. For the named mutex a forked child holds the
 * name and talks to the test over two pipes, so that both a normal exit and a kill can be tried.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/platform/thread.h"

namespace thread_test {

namespace {

// Runs f on another thread and returns its result.
template <typename F>
bool OnOtherThread(F f) {
  bool result = false;
  std::thread t([&] { result = f(); });
  // The join makes the write to result visible here, so the plain bool needs no lock.
  t.join();
  return result;
}

TEST(MutexTest, RecursiveLockingAndTryLockFromAnotherThread) {
  // Three successful locks need three unlocks. The other thread is refused after the first and
  // second unlock and gets the mutex only after the third.
  TMutex m;
  m.Lock();
  m.Lock();
  EXPECT_TRUE(m.TryLock());  // same thread: one level more
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  m.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  m.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  m.Unlock();
  // Free now: another thread takes it and gives it back.
  EXPECT_TRUE(OnOtherThread([&] {
    bool took = m.TryLock();
    if (took) m.Unlock();
    return took;
  }));
}

TEST(MutexTest, LockerReleasesOnEveryExit) {
  TMutex m;
  // Tries the mutex from another thread and gives it back at once, so that the check itself never
  // leaves it locked.
  auto freeElsewhere = [&] {
    return OnOtherThread([&] {
      bool took = m.TryLock();
      if (took) m.Unlock();
      return took;
    });
  };
  {
    TMutexLocker lock(m);
    EXPECT_FALSE(freeElsewhere());
  }
  EXPECT_TRUE(freeElsewhere());
  try {
    TMutexLocker lock(m);
    throw std::runtime_error("out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(freeElsewhere());
  auto early = [&](bool leave) {
    TMutexLocker lock(m);
    if (leave) return 1;
    return 2;
  };
  EXPECT_EQ(early(true), 1);
  EXPECT_TRUE(freeElsewhere());
}

TEST(SemaphoreTest, WaitBlocksUntilPostAndCounts) {
  TSemaphore sem;
  ASSERT_NE(sem.GetHandle(), nullptr);
  std::atomic<int> passed{0};
  std::thread waiter([&] {
    sem.Wait();
    passed++;
    sem.Wait();
    passed++;
  });
  // Gives a Wait that fails to block 50 ms to show itself in the counter.
  SDL_Delay(50);
  EXPECT_EQ(passed.load(), 0);
  // Both posts may come before the second Wait starts, so they pass only if the semaphore counts
  // them.
  sem.Post();
  sem.Post();
  waiter.join();
  EXPECT_EQ(passed.load(), 2);

  TSemaphore none(nullptr);
  EXPECT_EQ(none.GetHandle(), nullptr);
}

class RecordingThread : public wxThread {
 public:
  int Entry() override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    // The delay makes an early return from Wait visible, because runs would then still be 0.
    SDL_Delay(30);
    runs++;
    return 7;
  }
  std::string threadName;
  std::atomic<int> runs{0};
};

TEST(ThreadTest, RunsEntryOnceOnThreadNamedWxThread) {
  auto* t = new RecordingThread;
  t->Prepare();
  SDL_Thread* handle = t->Run();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(t->Run(), handle);  // a second Run starts nothing
  t->Wait();
  EXPECT_EQ(t->runs.load(), 1);  // Wait returned only after Entry ended
  EXPECT_EQ(t->threadName, "wxThread");
  t->Wait();  // waiting again is harmless
  // The derived class has a string member, so deleting through the base pointer relies on a
  // virtual destructor in wxThread.
  wxThread* base = t;
  delete base;
}

// Linux keeps the nice value per thread, so the thread id is passed where a process id would
// normally go.
int OwnNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Only the calling thread is lowered, and never past the lowest level.
TEST(ThreadTest, LoweringThePriorityTouchesOnlyTheCallingThread) {
  const int before = OwnNice();
  int lowered = 0, floored = 0;
  bool first = false, second = false;
  // The change is made on a short-lived thread, because an ordinary process may raise its nice
  // value but often not lower it again. Starting at 0, the first call gives 5 and the second would
  // give 45 but stops at 19.
  std::thread worker([&] {
    first = LowerCurrentThreadPriority(5);
    lowered = OwnNice();
    second = LowerCurrentThreadPriority(40);
    floored = OwnNice();
  });
  worker.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(lowered, std::min(before + 5, 19));
  EXPECT_EQ(floored, 19);
  EXPECT_EQ(OwnNice(), before);
}

TEST(ThreadTest, WaitWithoutRunReturns) {
  RecordingThread t;
  t.Wait();
  EXPECT_EQ(t.runs.load(), 0);
}

// Workers that stop on a flag and block on one shared semaphore, stopped by
// the owner as the stop sequence says.
class Worker : public wxThread {
 public:
  Worker(TSemaphore& sem, std::atomic<int>& rounds) : sem_(sem), rounds_(rounds) {}
  // The flag is looked at only after Wait returns, so setting it is not enough: a sleeping worker
  // also needs a post to wake up.
  int Entry() override {
    while (true) {
      sem_.Wait();
      if (stop) break;
      rounds_++;
    }
    return 0;
  }
  std::atomic<bool> stop{false};

 private:
  TSemaphore& sem_;
  std::atomic<int>& rounds_;
};

TEST(ThreadTest, StopSequenceWithSharedSemaphore) {
  TSemaphore sem;
  std::atomic<int> rounds{0};
  Worker* workers[3];
  for (auto*& w : workers) {
    w = new Worker(sem, rounds);
    w->Prepare();
    ASSERT_NE(w->Run(), nullptr);
  }
  // The owner waits until all five posts are used up, so none is left when stopping starts. Every
  // flag must be set before the three final posts, since any worker may take any post. One whose
  // flag was still unset would count a sixth round and leave another worker asleep.
  for (int i = 0; i < 5; i++) sem.Post();
  while (rounds.load() < 5) SDL_Delay(1);
  for (auto* w : workers) w->stop = true;
  for (int i = 0; i < 3; i++) sem.Post();
  for (auto* w : workers) w->Wait();
  for (auto* w : workers) delete static_cast<wxThread*>(w);
  EXPECT_EQ(rounds.load(), 5);
}

// The process id keeps test programs that run at the same time from sharing a name. Widening byte
// by byte works because the text is ASCII.
std::u16string UniqueName(const char* tag) {
  std::string s = std::string("kes-test-") + tag + "-" + std::to_string(getpid());
  return std::u16string(s.begin(), s.end());
}

// A child process that takes the named mutex, reports on a pipe, then waits
// until told to end (or is killed).
struct ChildHolder {
  pid_t pid = -1;
  int toChild = -1;

  bool Start(const TString& name) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // Each side closes the pipe ends it does not use. If the child kept the write end of its own
      // input, it would never see end of file when the parent goes away.
      close(up[0]);
      close(down[1]);
      TNamedMutex m(name);
      // The child reports E if the name was already taken, L if it now holds it, and F on an
      // error.
      char state = m.AlreadyExists() ? 'E' : (m.GetError() == 0 ? 'L' : 'F');
      if (write(up[1], &state, 1) != 1) _exit(2);
      char c;
      // Only a failed read is repeated; a byte or the end of the pipe both end the wait.
      while (read(down[0], &c, 1) < 0) {
      }
      // _exit runs no destructors, so even in the orderly case the system releases the name as the
      // process ends. It also keeps the child from running the parent's exit handlers.
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    toChild = down[1];
    char state = 0;
    // Blocks until the child has reported, so after true the name is certainly held.
    bool ok = read(up[0], &state, 1) == 1 && state == 'L';
    close(up[0]);
    return ok;
  }
  void End(bool crash) {
    if (crash) {
      kill(pid, SIGKILL);
    } else {
      char c = 'x';
      (void)!write(toChild, &c, 1);
    }
    close(toChild);
    int status;
    // Waits until the child is really gone; otherwise the caller could still find the name taken.
    waitpid(pid, &status, 0);
  }
};

TEST(NamedMutexTest, SecondProcessSeesAlreadyExistsUntilFirstEnds) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "first process killed" : "first process exits");
    TString name(UniqueName(crash ? "crash" : "exit"));
    ChildHolder child;
    ASSERT_TRUE(child.Start(name));
    {
      TNamedMutex second(name);
      EXPECT_TRUE(second.AlreadyExists());
    }
    // A different name is independent.
    {
      TNamedMutex other(TString(UniqueName("other")));
      EXPECT_FALSE(other.AlreadyExists());
      EXPECT_EQ(other.GetError(), 0u);
    }
    child.End(crash);
    TNamedMutex after(name);
    EXPECT_FALSE(after.AlreadyExists());
    EXPECT_EQ(after.GetError(), 0u);
  }
}

TEST(NamedMutexTest, LockFileInRuntimeFolderOrTemp) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string savedValue = saved ? saved : "";
  char folder[] = "/tmp/kes-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  {
    TNamedMutex m(TString(UniqueName("folder")));
    EXPECT_EQ(m.GetError(), 0u);
    // The lock file lies in the runtime folder.
    std::string cmd = std::string("ls ") + folder + "/kes-*.lock >/dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::string clean = std::string("rm -f ") + folder + "/kes-*.lock";
    // The lock file is removed here because rmdir below works only on an empty folder.
    EXPECT_EQ(system(clean.c_str()), 0);
  }
  rmdir(folder);
  // A runtime folder that does not exist falls back to the temporary folder.
  setenv("XDG_RUNTIME_DIR", "/nonexistent/kes", 1);
  {
    TNamedMutex m(TString(UniqueName("fallback")));
    EXPECT_EQ(m.GetError(), 0u);
    EXPECT_FALSE(m.AlreadyExists());
  }
  if (saved)
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

}  // namespace thread_test
