#pragma once
// Background preloading: worker threads open, read and decode pictures into
// staging blocks of their own ahead of their first draw; the main thread
// later only creates the textures (TPictureIO::UploadPreloadedPictures, once
// per frame). The graphics manager holds the queue and starts its workers.
//
// Locks: pendingMutex guards `pending`; doneMutex guards `done` and
// `discard`; each worker's inUseMutex guards its staged pictures. A worker
// holds its inUseMutex while it takes doneMutex; nothing takes them the other
// way round. The pictures' load-state mutex is always taken last.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/platform/thread.h"
#include "render/memory_block.h"

class TPictureIO;
class TPreloadQueue;

enum class TLoadState : int32_t {
  Idle = 0,       // not with the loader
  Queued = 1,     // in the pending list
  Decoding = 2,   // taken by a worker
  Decoded = 3,    // in the done list, pixels in a staging block
  Uploading = 4,  // taken from the done list by the main thread
  Finished = 5,   // texture created, load given up, or cancelled
};

class TPicturePreloader : public wxThread {
 public:
  TPicturePreloader(TPreloadQueue* queue, int32_t stagingBytes, int32_t index);
  // How far below the frame loop's priority the workers run.
  static constexpr int32_t kNiceSteps = 5;
  ~TPicturePreloader() override;

  int Entry() override;
  // The picture's pixels no longer need the staging block.
  void ReleaseStaging(TPictureIO* picture);
  // Ends the loop, also a wait for staging room.
  void RequestStop();

  int32_t GetIndex() const { return index_; }
  TMemoryBlock* GetStaging() { return &staging_; }
  size_t GetStagedCount();

 private:
  void Process(TPictureIO* picture);

  int32_t index_;
  TPreloadQueue* queue_;
  std::atomic<bool> stopRequested_{false};
  TMemoryBlock staging_;
  TMutex inUseMutex_;
  // Pictures whose pixels lie in the staging block, not yet uploaded.
  std::vector<TPictureIO*> inUse_;
};

class TPreloadQueue {
 public:
  // Paused, without workers.
  TPreloadQueue();
  // Stops and joins the workers; deletes the pictures it was given to
  // discard. Other pictures still in the lists are not deleted.
  ~TPreloadQueue();
  TPreloadQueue(const TPreloadQueue&) = delete;
  TPreloadQueue& operator=(const TPreloadQueue&) = delete;

  // `count` workers numbered count - 1 down to 0, each started at once.
  void StartWorkers(int32_t count, int32_t stagingBytes);
  bool HasWorkers() const { return workerCount_.load() > 0; }
  int32_t GetWorkerCount() const { return workerCount_.load(); }
  TPicturePreloader* GetWorker(int32_t i) const;

  // Start-up pauses the queue while the game data loads.
  void Pause() { paused_.store(true); }
  void Resume();
  bool IsPaused() const { return paused_.load(); }

  // ---- main thread
  // Nothing when the picture's texture is cached, it already has one, it is
  // with the loader, or there are no workers. The caller sets the priority.
  void Enqueue(TPictureIO* picture);
  // The same for a list, with priority 999 and one post per picture.
  void EnqueueAll(const std::vector<TPictureIO*>& pictures);
  // A pending picture gets priority -2 and is taken next.
  void MoveToFront(TPictureIO* picture);
  bool RemovePending(TPictureIO* picture);
  // Every pending picture goes back to Idle and leaves the queue; pictures
  // that a worker has taken are not touched. The count dropped.
  size_t DropPending();
  // Takes the picture out of the loader; blocks while a worker decodes it.
  void Cancel(TPictureIO* picture);
  // Pictures that a worker decodes move from `pictures` to the queue, which
  // deletes them once the worker is done with them.
  void CancelPictures(std::vector<TPictureIO*>& pictures);
  // The decoded pictures, now Uploading, in the order they were decoded;
  // discarded ones are deleted instead.
  std::vector<TPictureIO*> TakeAllDecoded();
  // The first of them, or null; discarded ones before it are deleted.
  TPictureIO* TakeNextDecoded();
  // The pixel bytes of the picture TakeNextDecoded would return now; 0 when
  // there is none.
  int64_t NextDecodedBytes();
  // After the texture of a taken picture exists: staging released, Finished.
  void FinishPicture(TPictureIO* picture);

  // ---- workers
  void WaitForWork() { wakeup_.Wait(); }
  // Null while paused or when nothing is pending.
  TPictureIO* TakeNext();
  void PushDecoded(TPictureIO* picture);
  // A cancelled picture that a worker gave up before decoding it.
  void GiveUp(TPictureIO* picture);

  // ---- figures
  size_t GetPendingCount();
  // Pictures a worker has taken and not yet handed back (decoded or given up).
  size_t GetDecodingCount() const { return size_t(decoding_.load()); }
  size_t GetDoneCount();
  size_t GetDiscardCount();

 private:
  bool EnqueueLocked(TPictureIO* picture);

  std::deque<TPictureIO*> pending_;
  std::deque<TPictureIO*> done_;
  std::deque<TPictureIO*> discard_;
  TMutex pendingMutex_;
  TMutex doneMutex_;
  std::vector<std::unique_ptr<TPicturePreloader>> workers_;
  std::atomic<int32_t> workerCount_{0};
  // Raised under pendingMutex as a picture leaves `pending`, so that no
  // picture is ever in neither count while a worker has it.
  std::atomic<int32_t> decoding_{0};
  TSemaphore wakeup_;
  std::atomic<bool> paused_{true};
};

// The composed-file index callback: a container that was missing can be
// read now. The requests of the graphics manager's queue that no worker has
// started go back to their pictures, whose next draw asks again, and every
// picture's failed load may be tried again (TPictureIO::ResetAllPictures).
// Runs on whichever thread read the index, a worker included.
void ResetPreloadRequests();
