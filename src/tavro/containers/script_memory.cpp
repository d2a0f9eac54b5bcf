#include "tavro/containers/script_memory.h"

#include <atomic>
#include <cstdio>

#include "foundation/platform/process_globals.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

std::atomic<size_t> held{0};

}  // namespace

ScriptMemoryRefused::ScriptMemoryRefused(size_t bytes) {
  std::snprintf(text_, sizeof text_,
                "not enough memory: %zu more bytes would pass the scripts' memory ceiling of %zu MiB", bytes,
                ScriptMemoryCeiling.load(std::memory_order_relaxed) >> 20);
}

void TakeScriptMemory(size_t bytes) {
  const size_t ceiling = ScriptMemoryCeiling.load(std::memory_order_relaxed);
  size_t now = held.load(std::memory_order_relaxed);
  do {
    if (bytes > ceiling || now > ceiling - bytes) throw ScriptMemoryRefused(bytes);
  } while (!held.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
}

void GiveBackScriptMemory(size_t bytes) noexcept { held.fetch_sub(bytes, std::memory_order_relaxed); }

void TakeScriptMemoryAnyway(size_t bytes) noexcept { held.fetch_add(bytes, std::memory_order_relaxed); }

size_t ScriptMemoryHeld() noexcept { return held.load(std::memory_order_relaxed); }

void FailPastScriptMemory(size_t bytes) {
  const size_t ceiling = ScriptMemoryCeiling.load(std::memory_order_relaxed);
  const size_t now = held.load(std::memory_order_relaxed);
  if (bytes <= ceiling && now <= ceiling - bytes) return;
  const ScriptMemoryRefused refused(bytes);
  ScriptFail(refused.what());
}
