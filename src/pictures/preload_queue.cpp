#include "pictures/preload_queue.h"

#include <algorithm>

#include "foundation/io/file_name.h"
#include "foundation/platform/system_time.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

namespace {

template <typename List>
bool EraseFirst(List& list, TPictureIO* picture) {
  auto it = std::find(list.begin(), list.end(), picture);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

template <typename List>
bool Holds(const List& list, TPictureIO* picture) {
  return std::find(list.begin(), list.end(), picture) != list.end();
}

bool WithLoader(TLoadState state) {
  return state != TLoadState::Idle && state != TLoadState::Uploading && state != TLoadState::Finished;
}

}  // namespace

// ---------------------------------------------------------------- worker

TPicturePreloader::TPicturePreloader(TPreloadQueue* queue, int32_t stagingBytes, int32_t index)
    : index_(index), queue_(queue), staging_(stagingBytes, "Preloader Block") {}

TPicturePreloader::~TPicturePreloader() = default;

void TPicturePreloader::ReleaseStaging(TPictureIO* picture) {
  TMutexLocker lock(inUseMutex_);
  EraseFirst(inUse_, picture);
}

void TPicturePreloader::RequestStop() {
  stopRequested_.store(true);
  TMutexLocker lock(inUseMutex_);
  inUse_.clear();
}

size_t TPicturePreloader::GetStagedCount() {
  TMutexLocker lock(inUseMutex_);
  return inUse_.size();
}

int TPicturePreloader::Entry() {
  // Decoding is background work: the frame loop, which also creates the
  // textures of what is decoded, goes first where the workers would take the
  // cores it needs. Five levels keep the workers going on a busy machine.
  LowerCurrentThreadPriority(kNiceSteps);
  while (!stopRequested_.load()) {
    queue_->WaitForWork();
    if (stopRequested_.load()) break;
    TPictureIO* picture = queue_->TakeNext();
    if (!picture) {
      // Paused, or the picture was taken back before this worker came.
      MilliSleep(2);
      continue;
    }
    Process(picture);
  }
  return 0;
}

void TPicturePreloader::Process(TPictureIO* picture) {
  picture->SetMemoryBlock(&staging_);
  picture->SetPreloader(this);
  const TPoint size = picture->OpenForDecode(picture->GetFilePath());
  if (size.x != -1) {
    const int64_t bytes = int64_t(size.x) * size.y * 4;
    if (bytes > int64_t(staging_.capacity) - staging_.fillOffset) {
      // The block is used as a stack that is emptied as a whole: wait until
      // every staged picture has been uploaded, then start at its front.
      for (;;) {
        if (picture->IsCancelRequested()) {
          picture->CloseReader();
          queue_->GiveUp(picture);
          return;
        }
        {
          TMutexLocker lock(inUseMutex_);
          if (inUse_.empty()) break;
        }
        MilliSleep(2);
      }
      staging_.fillOffset = 0;
    }
    picture->Decode(index_);
    // Advanced whether the decode worked or not; a picture larger than the
    // whole block leaves it full, so the next one waits for a fresh block.
    staging_.fillOffset = int32_t(std::min<int64_t>(staging_.capacity, staging_.fillOffset + bytes));
  }
  TMutexLocker lock(inUseMutex_);
  inUse_.push_back(picture);
  queue_->PushDecoded(picture);
}

// ---------------------------------------------------------------- queue

TPreloadQueue::TPreloadQueue() = default;

TPreloadQueue::~TPreloadQueue() {
  for (auto& worker : workers_) worker->RequestStop();
  for (size_t i = 0; i < workers_.size(); ++i) wakeup_.Post();
  for (auto& worker : workers_) worker->Wait();
  // The discarded pictures are the queue's; the workers are done with them,
  // so each lies in `done`.
  std::deque<TPictureIO*> discarded;
  discarded.swap(discard_);
  for (TPictureIO* picture : discarded) {
    EraseFirst(done_, picture);
    picture->FinishLoad();
    delete picture;
  }
  workerCount_.store(0);
  workers_.clear();
}

void TPreloadQueue::StartWorkers(int32_t count, int32_t stagingBytes) {
  for (int32_t index = count - 1; index >= 0; --index) {
    auto worker = std::make_unique<TPicturePreloader>(this, stagingBytes, index);
    worker->Prepare();
    if (!worker->Run()) continue;
    workers_.push_back(std::move(worker));
    workerCount_.store(int32_t(workers_.size()));
  }
}

TPicturePreloader* TPreloadQueue::GetWorker(int32_t i) const {
  return i >= 0 && i < int32_t(workers_.size()) ? workers_[size_t(i)].get() : nullptr;
}

void TPreloadQueue::Resume() {
  paused_.store(false);
  // The posts made while paused were taken by workers that found nothing;
  // each picture still pending gets one again.
  TMutexLocker lock(pendingMutex_);
  for (size_t i = 0; i < pending_.size(); ++i) wakeup_.Post();
}

bool TPreloadQueue::EnqueueLocked(TPictureIO* picture) {
  picture->ClearCancelRequest();
  picture->SetLoadState(TLoadState::Queued);
  pending_.push_back(picture);
  wakeup_.Post();
  return true;
}

namespace {

// Whether a picture may go to the workers; its path takes the form the
// worker opens, so the worker never rewrites it.
bool Admit(TPictureIO* picture) {
  if (!picture || picture->GetTextureEntry() || WithLoader(picture->GetLoadState())) return false;
  const TCompactString path{TString(TFileName(picture->GetPath().ToWide()))};
  if (!(picture->GetPath() == path)) picture->SetPath(path);
  return !picture->UseCachedTexture();
}

}  // namespace

void TPreloadQueue::Enqueue(TPictureIO* picture) {
  if (!HasWorkers() || !Admit(picture)) return;
  TMutexLocker lock(pendingMutex_);
  EnqueueLocked(picture);
}

void TPreloadQueue::EnqueueAll(const std::vector<TPictureIO*>& pictures) {
  if (!HasWorkers()) return;
  std::vector<TPictureIO*> admitted;
  for (TPictureIO* picture : pictures)
    if (Admit(picture)) admitted.push_back(picture);
  TMutexLocker lock(pendingMutex_);
  for (TPictureIO* picture : admitted) {
    picture->SetPriority(999);
    EnqueueLocked(picture);
  }
}

void TPreloadQueue::MoveToFront(TPictureIO* picture) {
  TMutexLocker lock(pendingMutex_);
  if (!EraseFirst(pending_, picture)) return;
  picture->SetPriority(-2);
  pending_.push_front(picture);
  wakeup_.Post();
}

bool TPreloadQueue::RemovePending(TPictureIO* picture) {
  TMutexLocker lock(pendingMutex_);
  return EraseFirst(pending_, picture);
}

size_t TPreloadQueue::DropPending() {
  TMutexLocker lock(pendingMutex_);
  for (TPictureIO* picture : pending_) picture->SetLoadState(TLoadState::Idle);
  const size_t dropped = pending_.size();
  pending_.clear();
  return dropped;
}

TPictureIO* TPreloadQueue::TakeNext() {
  if (paused_.load()) return nullptr;
  TMutexLocker lock(pendingMutex_);
  if (pending_.empty()) return nullptr;
  auto chosen = pending_.begin();
  if ((*chosen)->GetPriority() != -1) {
    // The smallest priority, the first of equal ones.
    for (auto it = pending_.begin() + 1; it != pending_.end(); ++it)
      if ((*it)->GetPriority() < (*chosen)->GetPriority()) chosen = it;
  }
  TPictureIO* picture = *chosen;
  pending_.erase(chosen);
  decoding_.fetch_add(1);
  picture->SetLoadState(TLoadState::Decoding);
  return picture;
}

void TPreloadQueue::PushDecoded(TPictureIO* picture) {
  TMutexLocker lock(doneMutex_);
  // Lowered first: whoever sees the picture's new state sees the count too.
  decoding_.fetch_sub(1);
  picture->SetLoadState(TLoadState::Decoded);
  done_.push_back(picture);
}

void TPreloadQueue::GiveUp(TPictureIO* picture) {
  TMutexLocker lock(doneMutex_);
  decoding_.fetch_sub(1);
  if (Holds(discard_, picture)) {
    // Its owner gave it away: it comes back like a decoded one, so that the
    // next TakeAllDecoded deletes it.
    picture->SetLoadState(TLoadState::Decoded);
    done_.push_back(picture);
  } else {
    picture->FinishLoad();
  }
}

void TPreloadQueue::Cancel(TPictureIO* picture) {
  if (!picture) return;
  TLoadState state = picture->GetLoadState();
  if (!WithLoader(state)) return;
  if (state == TLoadState::Queued) {
    TMutexLocker lock(pendingMutex_);
    if (EraseFirst(pending_, picture)) {
      picture->FinishLoad();
      return;
    }
    // A worker took it meanwhile.
  }
  while (picture->GetLoadState() == TLoadState::Decoding) {
    picture->RequestCancel();
    MilliSleep(5);
  }
  bool removed = false;
  {
    TMutexLocker lock(doneMutex_);
    if (picture->GetLoadState() == TLoadState::Decoded) removed = EraseFirst(done_, picture);
  }
  if (removed) {
    if (TPicturePreloader* worker = picture->GetPreloader()) worker->ReleaseStaging(picture);
    picture->FinishLoad();
  }
}

void TPreloadQueue::CancelPictures(std::vector<TPictureIO*>& pictures) {
  {
    TMutexLocker lock(pendingMutex_);
    bool any = false;
    for (TPictureIO* picture : pictures)
      if (picture && WithLoader(picture->GetLoadState())) any = true;
    if (!any) return;
    for (TPictureIO* picture : pictures)
      if (picture && picture->GetLoadState() == TLoadState::Queued && EraseFirst(pending_, picture))
        picture->FinishLoad();
  }
  TMutexLocker lock(doneMutex_);
  for (auto it = pictures.begin(); it != pictures.end();) {
    // Looked at under doneMutex: a picture its worker pushed meanwhile stays
    // with its owner, whose Unload cancels it.
    if (*it && (*it)->GetLoadState() == TLoadState::Decoding) {
      discard_.push_back(*it);
      it = pictures.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<TPictureIO*> TPreloadQueue::TakeAllDecoded() {
  std::vector<TPictureIO*> result, discarded;
  {
    TMutexLocker lock(doneMutex_);
    for (TPictureIO* picture : done_) {
      picture->SetLoadState(TLoadState::Uploading);
      if (EraseFirst(discard_, picture))
        discarded.push_back(picture);
      else
        result.push_back(picture);
    }
    done_.clear();
  }
  for (TPictureIO* picture : discarded) {
    if (TPicturePreloader* worker = picture->GetPreloader()) worker->ReleaseStaging(picture);
    picture->FinishLoad();
    delete picture;
  }
  return result;
}

TPictureIO* TPreloadQueue::TakeNextDecoded() {
  TPictureIO* taken = nullptr;
  std::vector<TPictureIO*> discarded;
  {
    TMutexLocker lock(doneMutex_);
    size_t used = 0;
    while (used < done_.size() && !taken) {
      TPictureIO* picture = done_[used++];
      picture->SetLoadState(TLoadState::Uploading);
      if (EraseFirst(discard_, picture))
        discarded.push_back(picture);
      else
        taken = picture;
    }
    done_.erase(done_.begin(), done_.begin() + static_cast<std::ptrdiff_t>(used));
  }
  for (TPictureIO* picture : discarded) {
    if (TPicturePreloader* worker = picture->GetPreloader()) worker->ReleaseStaging(picture);
    picture->FinishLoad();
    delete picture;
  }
  return taken;
}

int64_t TPreloadQueue::NextDecodedBytes() {
  TMutexLocker lock(doneMutex_);
  for (TPictureIO* picture : done_)
    if (!Holds(discard_, picture)) return picture->GetPixelBufferSize();
  return 0;
}

void TPreloadQueue::FinishPicture(TPictureIO* picture) {
  if (!picture) return;
  if (TPicturePreloader* worker = picture->GetPreloader()) worker->ReleaseStaging(picture);
  picture->FinishLoad();
}

size_t TPreloadQueue::GetPendingCount() {
  TMutexLocker lock(pendingMutex_);
  return pending_.size();
}

size_t TPreloadQueue::GetDoneCount() {
  TMutexLocker lock(doneMutex_);
  return done_.size();
}

size_t TPreloadQueue::GetDiscardCount() {
  TMutexLocker lock(doneMutex_);
  return discard_.size();
}

void ResetPreloadRequests() {
  TGraphicsManager* manager = GraphicsManager;
  if (TPreloadQueue* queue = manager ? manager->GetPreloadQueue() : nullptr) queue->DropPending();
  TPictureIO::ResetAllPictures();
}
