#pragma once
// The bytes that the scripts hold, against the scripts' memory ceiling
// (ScriptMemoryCeiling): objects of every kind (script instances, arrays,
// maps, enumerators, closures, boxes), the storage of arrays and maps, and
// the strings that arrays and maps hold. Each takes its bytes here before it
// allocates and gives back what it took when it goes. A growth past the
// ceiling is refused with ScriptMemoryRefused, which the natives' boundary
// turns into the script's failure line; the game goes on. Giving back never
// needs room.
#include <cstddef>
#include <new>
#include <string>

class ScriptMemoryRefused : public std::bad_alloc {
 public:
  explicit ScriptMemoryRefused(size_t bytes);
  const char* what() const noexcept override { return text_; }

 private:
  char text_[160];
};

// Takes `bytes` more; throws ScriptMemoryRefused when the held bytes would
// pass the ceiling, and then nothing is taken. Any thread.
void TakeScriptMemory(size_t bytes);
void GiveBackScriptMemory(size_t bytes) noexcept;
// Takes `bytes` with no check: what an operation took beyond the estimate it
// was refused or allowed on, once it has happened.
void TakeScriptMemoryAnyway(size_t bytes) noexcept;
size_t ScriptMemoryHeld() noexcept;

// The heap block a string holds beyond its own object (none while its text
// fits the object itself).
inline size_t StringHeapBytes(const std::string& s) noexcept {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}
// What a copy of `s` holds: a copy's storage is just large enough.
inline size_t StringCopyHeapBytes(const std::string& s) noexcept {
  return s.size() > std::string().capacity() ? s.size() + 1 : 0;
}

// Fails the running script (its failure line) when one value of `bytes`
// would not fit the room left under the ceiling; for natives without an
// exception boundary. The value itself is counted where it is held.
void FailPastScriptMemory(size_t bytes);
