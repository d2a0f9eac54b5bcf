#pragma once
// Thread primitives on SDL's thread layer, and a system-wide named mutex
// for the single-instance guard.
#include <cstdint>

#include "foundation/text/tstring.h"

struct SDL_mutex;
struct SDL_semaphore;
struct SDL_Thread;

// Recursive: the holder may lock again and must unlock as often.
class TMutex {
 public:
  TMutex();
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  int Lock();
  int Unlock();
  // True when taken without waiting (also when this thread holds it already).
  bool TryLock();

 private:
  SDL_mutex* mutex_;
};

// Holds a mutex for its scope.
class TMutexLocker {
 public:
  explicit TMutexLocker(TMutex& mutex) : mutex_(&mutex) { mutex_->Lock(); }
  ~TMutexLocker() { mutex_->Unlock(); }
  TMutexLocker(const TMutexLocker&) = delete;
  TMutexLocker& operator=(const TMutexLocker&) = delete;

 private:
  TMutex* mutex_;
};

// Counting semaphore, starting at 0.
class TSemaphore {
 public:
  TSemaphore();
  // A wrapper without a semaphore.
  explicit TSemaphore(std::nullptr_t) : semaphore_(nullptr) {}
  ~TSemaphore();
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  int Post();
  int Wait();
  SDL_semaphore* GetHandle() const { return semaphore_; }

 private:
  SDL_semaphore* semaphore_;
};

// Base of a worker thread. The owner calls Prepare, then Run once, and
// deletes the object only after Wait has returned; there is no stop request,
// a subclass brings its own flag.
class wxThread {
 public:
  // The name the system shows for the thread.
  explicit wxThread(const char* name = "wxThread") : name_(name) {}
  virtual ~wxThread();
  wxThread(const wxThread&) = delete;
  wxThread& operator=(const wxThread&) = delete;

  virtual int Entry() = 0;

  void Prepare() {}
  // Starts the thread (with the name given at construction) that runs Entry; null when no thread
  // could be created. A second call starts nothing and returns the first
  // thread.
  SDL_Thread* Run();
  // Blocks until Entry has returned; does nothing before Run.
  void Wait();

 private:
  static int StartRoutine(void* self);

  const char* name_;
  SDL_Thread* thread_ = nullptr;
  bool joined_ = false;
};

// Lowers the calling thread's scheduling priority by `steps` nice levels (its
// own, not the process's), so that a background worker yields to the frame
// loop on a busy machine. False when the system refused.
bool LowerCurrentThreadPriority(int32_t steps);

// A lock held by this process for its whole life, keyed by a name; another
// holder of the same name (any process of this user) makes AlreadyExists
// true. The system drops the lock when the process ends, crash included.
class TNamedMutex {
 public:
  static constexpr uint32_t kAlreadyExists = 183;

  explicit TNamedMutex(const TString& name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  bool AlreadyExists() const { return error_ == kAlreadyExists; }
  // The code of the creation: 0, kAlreadyExists, or the system's errno.
  uint32_t GetError() const { return error_; }

 private:
  int handle_ = -1;
  uint32_t error_ = 0;
};
