#pragma once
// Struct: the header every reference-counted object of the Tavro run time
// begins with (script instances, arrays, maps, enumerators, closures). The
// reference word counts strong references in its low 16 bits and weak ones
// in its high 16 bits; a new object starts at 1. The first vtable entry is
// the destructor, TavroWord (object, flags): bit 0 of flags also frees the
// object's memory. Objects live in the C heap.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tavro/compiler/code_natives.h"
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

// The C-heap life of a container object (array, map, enumerator): created
// zeroed with one strong reference for the caller, in memory from the run
// time's allocation functions, like every script object. Its vtable has one entry,
// the destructor; the record word in front of it is null, since a container
// is always its own complete object.
template <class Self>
struct ScriptObject {
  static const TavroWord* Vtable() {
    static const TavroWord table[2] = {0, reinterpret_cast<TavroWord>(&Destroy)};
    return table + 1;
  }
  // A constructor that throws leaves nothing behind.
  template <class... Args>
  static Self* Create(Args... args) {
    void* memory = reinterpret_cast<void*>(TavroAllocate(sizeof(Self)));
    try {
      return new (memory) Self(args...);
    } catch (...) {
      TavroDeallocate(reinterpret_cast<TavroWord>(memory));
      throw;
    }
  }
  static TavroWord Destroy(TavroWord object, TavroWord flags) {
    Self* self = reinterpret_cast<Self*>(object);
    self->~Self();
    if ((flags & kDestroyAndFree) != 0) TavroDeallocate(reinterpret_cast<TavroWord>(self));
    return 0;
  }
  // Frees an object that was never handed out.
  static void Discard(Self* self) { Destroy(reinterpret_cast<TavroWord>(self), kDestroyAndFree); }
};

// A container made for a class gets that class's own vtable (the same
// destructor entry), whose record word names the class, so casts can find
// it; a vtable of 0 keeps the shared one of the storage form.
inline TavroWord StampClassVtable(TavroWord object, TavroWord vtable) {
  if (object != 0 && vtable != 0) reinterpret_cast<Struct*>(object)->vtable = reinterpret_cast<const TavroWord*>(vtable);
  return object;
}
