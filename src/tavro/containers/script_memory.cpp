#include "tavro/containers/script_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "foundation/platform/process_globals.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

// What the threads have taken from the ceiling, their spare included.
std::atomic<size_t> held{0};

// Each thread keeps a little of what it took, or was given back, as a spare
// of its own, so that a small object costs no atomic operation at all; the
// spare goes back to the ceiling when it grows past twice its size and when
// the thread ends.
// The spare is a plain word (no guard on the hot path); the object that
// hands it back at the thread's end is made by the first take that fills it.
constexpr size_t kSpare = size_t(16) << 10;
struct Spare {
  size_t bytes = 0;
};
thread_local Spare spare;
struct SpareReturn {
  ~SpareReturn() {
    held.fetch_sub(spare.bytes, std::memory_order_relaxed);
    spare.bytes = 0;
  }
};

bool TakeFromCeiling(size_t bytes, size_t ceiling) {
  thread_local SpareReturn atThreadEnd;
  (void)atThreadEnd;
  size_t now = held.load(std::memory_order_relaxed);
  do {
    if (bytes > ceiling || now > ceiling - bytes) return false;
  } while (!held.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

}  // namespace

ScriptMemoryRefused::ScriptMemoryRefused(size_t bytes) {
  std::snprintf(text_, sizeof text_,
                "not enough memory: %zu more bytes would pass the scripts' memory ceiling of %zu MiB", bytes,
                ScriptMemoryCeiling.load(std::memory_order_relaxed) >> 20);
}

// Held by this thread's count: what all threads took, less this thread's
// spare. Taken from the spare only while that stays under the ceiling (it
// may have been lowered since the spare was taken).
void TakeScriptMemory(size_t bytes) {
  const size_t ceiling = ScriptMemoryCeiling.load(std::memory_order_relaxed);
  Spare& own = spare;
  if (bytes <= own.bytes) {
    const size_t after = held.load(std::memory_order_relaxed) - (own.bytes - bytes);
    if (after > ceiling) throw ScriptMemoryRefused(bytes);
    own.bytes -= bytes;
    return;
  }
  const size_t short_ = bytes - own.bytes;
  if (short_ <= SIZE_MAX - kSpare && TakeFromCeiling(short_ + kSpare, ceiling)) {
    own.bytes = kSpare;
    return;
  }
  if (!TakeFromCeiling(short_, ceiling)) throw ScriptMemoryRefused(bytes);
  own.bytes = 0;
}

void GiveBackScriptMemory(size_t bytes) noexcept {
  Spare& own = spare;
  if (bytes <= 2 * kSpare - own.bytes) {
    own.bytes += bytes;
    return;
  }
  held.fetch_sub(own.bytes + bytes - kSpare, std::memory_order_relaxed);
  own.bytes = kSpare;
}

void TakeScriptMemoryAnyway(size_t bytes) noexcept {
  Spare& own = spare;
  if (bytes <= own.bytes) {
    own.bytes -= bytes;
    return;
  }
  held.fetch_add(bytes - own.bytes, std::memory_order_relaxed);
  own.bytes = 0;
}

size_t ScriptMemoryHeld() noexcept {
  const size_t all = held.load(std::memory_order_relaxed), own = spare.bytes;
  return all > own ? all - own : 0;
}

void FailPastScriptMemory(size_t bytes) {
  const size_t ceiling = ScriptMemoryCeiling.load(std::memory_order_relaxed);
  const size_t now = ScriptMemoryHeld();
  if (bytes <= ceiling && now <= ceiling - bytes) return;
  const ScriptMemoryRefused refused(bytes);
  ScriptFail(refused.what());
}
