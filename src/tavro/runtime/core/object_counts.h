#pragma once
// Reference counts of counted Tavro objects. The reference word after the
// vtable pointer keeps the strong count in its low 16 bits and the weak
// count in its high 16 bits; the complete object is found through the
// locator in front of each vtable. A count that is full stays full (the
// object then lives until the process ends, never shorter), and a release
// of a count that is already 0 is ignored and logged once.
#include <cstddef>
#include <cstdint>

#include "tavro/compiler/tavro_word.h"

constexpr uint32_t kStrongMask = 0xFFFF;
constexpr uint32_t kWeakOne = 0x10000;
constexpr uint32_t kFullCount = 0xFFFF;

// The four count operations; null is ignored. Each returns 0 (the word
// natives pass their result on).
TavroWord IncrefObject(TavroWord object);
TavroWord DerefObject(TavroWord object);
TavroWord IncrefWeakObject(TavroWord object);
TavroWord DerefWeakObject(TavroWord object);

// Object memory: zeroed bytes from the C heap, counted against the scripts'
// memory ceiling (an object past it is refused with ScriptMemoryRefused and
// nothing is kept). Only FreeObjectMemory releases it.
void* AllocateObjectMemory(size_t size);
void FreeObjectMemory(void* memory);

// The reference word of the complete object (not null).
uint32_t& ReferenceWordOf(TavroWord object);
