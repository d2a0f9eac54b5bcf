#pragma once
// Struct: the header every reference-counted object of the Tavro run time
// begins with (script instances, arrays, maps, enumerators, closures). The
// reference word counts strong references in its low 16 bits and weak ones
// in its high 16 bits; a new object starts at 1. The first vtable entry is
// the destructor, TavroWord (object, flags): bit 0 of flags also frees the
// object's memory. Objects live in the C heap.
#include <cstdint>

#include "tavro/compiler/tavro_word.h"

struct Struct {
  const TavroWord* vtable = nullptr;
  uint32_t refWord = 1;
  uint32_t padding = 0;
};

static_assert(sizeof(Struct) == 16, "the object header is the vtable pointer and the reference word, padded to 16");

// The destructor entry of a vtable.
using StructDestructor = TavroWord (*)(TavroWord object, TavroWord flags);
constexpr TavroWord kDestroyAndFree = 1;
