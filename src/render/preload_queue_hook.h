#pragma once
// The picture preload queue belongs to the picture layer, above the
// renderer; the graphics manager holds one and starts its workers. The
// picture layer installs the factory at start-up; without it the manager has
// no queue (GetPreloadQueue is null) and pictures load on the main thread.
#include <cstdint>

class TPreloadQueue;  // defined by the picture layer

struct TPreloadQueueFactory {
  // A queue whose `threads` workers run, each with a staging block of
  // `stagingBytes` bytes.
  TPreloadQueue* (*create)(int32_t threads, int32_t stagingBytes) = nullptr;
  // Stops and joins the workers and frees the queue.
  void (*destroy)(TPreloadQueue* queue) = nullptr;
};

// Both members or neither: a factory that cannot destroy is ignored.
void SetPreloadQueueFactory(const TPreloadQueueFactory& factory);
// Null without a factory.
TPreloadQueue* CreatePreloadQueue(int32_t threads, int32_t stagingBytes);
void DestroyPreloadQueue(TPreloadQueue* queue);
