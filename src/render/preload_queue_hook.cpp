/*
 * Keeps one factory's function pointers and forwards queue creation and destruction to them.
 */
#include "render/preload_queue_hook.h"

namespace {
TPreloadQueueFactory installed;
}  // namespace

void SetPreloadQueueFactory(const TPreloadQueueFactory& factory) {
  // An incomplete factory also clears the one installed before it.
  installed = factory.create && factory.destroy ? factory : TPreloadQueueFactory{};
}

TPreloadQueue* CreatePreloadQueue(int32_t threads, int32_t stagingBytes) {
  return installed.create ? installed.create(threads, stagingBytes) : nullptr;
}

void DestroyPreloadQueue(TPreloadQueue* queue) {
  if (queue && installed.destroy) installed.destroy(queue);
}
