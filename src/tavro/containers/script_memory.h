#pragma once
// The bytes that the scripts' arrays hold, against the scripts' memory
// ceiling (ScriptMemoryCeiling): an array takes its growth here before it
// allocates and gives back what it took when it goes. A growth past the
// ceiling is refused with ScriptMemoryRefused, which the natives' boundary
// turns into the script's failure line; the game goes on. A string is held
// to the ceiling on its own (its storage is the string's), and so is a map's
// table when it grows.
#include <cstddef>
#include <new>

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
size_t ScriptMemoryHeld() noexcept;

// Fails the running script (its failure line) when one value of `bytes`
// would pass the ceiling on its own; for natives without an exception
// boundary.
void FailPastScriptMemory(size_t bytes);
