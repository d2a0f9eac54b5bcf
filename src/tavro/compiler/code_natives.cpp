/*
 * Supplies the helpers that emitted code calls by address, with pointers and ints alike travelling
 * as words. Boxes share one static vtable, and its address is what tells a box from any other
 * object; the ValueOps stored in the box then steers the copy in Unbox and the release in
 * BoxDestructor. Routines that build a string construct it in place, so the caller must pass raw
 * storage and owns the result. Allocation and release look up the installed hooks on every call
 * and fall back to the C heap.
 */
#include "tavro/compiler/code_natives.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"

// Moves the eight bytes untouched and without needing alignment, which is why CopyLong can share
// it.
TavroWord CopyDouble(TavroWord destination, TavroWord source) {
  std::memcpy(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), 8);
  return destination;
}

TavroWord CopyLong(TavroWord destination, TavroWord source) { return CopyDouble(destination, source); }

TavroWord StringFromText(TavroWord place, TavroWord text) {
  new (reinterpret_cast<void*>(place)) std::string(reinterpret_cast<const char*>(text));
  return place;
}

TavroWord WideStringFromText(TavroWord place, TavroWord text) {
  auto* s = new (reinterpret_cast<void*>(place)) TString();
  Utf8ToWide(*s, reinterpret_cast<const char*>(text));
  return place;
}

namespace {

// Drops the upper half before reading the sign, so a word whose low half is 0xFFFFFFFF is -1
// whatever lies above it.
int32_t IntOf(TavroWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
uint32_t Low(TavroWord w) { return static_cast<uint32_t>(w); }

}  // namespace

// Unsigned arithmetic makes overflow wrap instead of being undefined: 0x7FFFFFFF + 1 gives
// 0x80000000, which IntOf reads as the smallest int.
TavroWord IntAdd(TavroWord a, TavroWord b) { return Low(a) + Low(b); }
TavroWord IntSub(TavroWord a, TavroWord b) { return Low(a) - Low(b); }
TavroWord IntMul(TavroWord a, TavroWord b) { return Low(a) * Low(b); }
TavroWord IntLe(TavroWord a, TavroWord b) { return IntOf(a) < IntOf(b) ? 1 : 0; }
TavroWord IntLeq(TavroWord a, TavroWord b) { return IntOf(a) <= IntOf(b) ? 1 : 0; }
TavroWord IntGe(TavroWord a, TavroWord b) { return IntOf(a) > IntOf(b) ? 1 : 0; }
TavroWord IntGeq(TavroWord a, TavroWord b) { return IntOf(a) >= IntOf(b) ? 1 : 0; }
TavroWord IntEq(TavroWord a, TavroWord b) { return Low(a) == Low(b) ? 1 : 0; }
TavroWord IntNeq(TavroWord a, TavroWord b) { return Low(a) != Low(b) ? 1 : 0; }

namespace {

// Its fields keep their defaults, so `cls` stays null and ObjectToString prints a box as "object".
TavroObjectLocator& BoxLocator() {
  static TavroObjectLocator locator;
  return locator;
}

const ValueOps* BoxOps(TavroWord box) {
  const ValueOps* ops = nullptr;
  std::memcpy(&ops, reinterpret_cast<const uint8_t*>(box) + kBoxOpsOffset, sizeof ops);
  return ops;
}

}  // namespace

const TavroWord* BoxClassVtable() {
  static const TavroWord table[2] = {reinterpret_cast<TavroWord>(&BoxLocator()),
                                     reinterpret_cast<TavroWord>(&BoxDestructor)};
  // Skips the locator word, so the word in front of the returned vtable is the record and entry 0
  // is the destructor.
  return table + 1;
}

TavroWord BoxDestructor(TavroWord box, TavroWord flags) {
  if (box == 0) return 0;
  const ValueOps* ops = BoxOps(box);
  if (ops != nullptr && ops->destroy != nullptr) {
    const TavroWord payload = box + kBoxPayloadOffset;
    // For a counted pointer, `destroy` takes the pointer held in the payload; the other kinds take
    // the payload's address.
    if (ops->isCountedPointer != 0) {
      TavroWord counted = 0;
      std::memcpy(&counted, reinterpret_cast<const void*>(payload), sizeof counted);
      ops->destroy(counted);
    } else if (ops->destroy == &DestroyString) {
      DestroyHeldString(payload);  // a string payload counts as a field's
    } else {
      ops->destroy(payload);
    }
  }
  // The memory goes last, because the payload released above lies inside it.
  if ((flags & 1) != 0) TavroDeallocate(box);
  return 0;
}

TavroWord IsBoxOf(TavroWord object, TavroWord ops) {
  if (object == 0) return 0;
  const TavroWord* vtable = nullptr;
  std::memcpy(&vtable, reinterpret_cast<const void*>(object), sizeof vtable);
  // The vtable test must come first: only a box is known to keep a ValueOps at that offset, and &&
  // skips the read for other objects.
  return vtable == BoxClassVtable() && BoxOps(object) == reinterpret_cast<const ValueOps*>(ops) ? 1 : 0;
}

TavroWord Unbox(TavroWord destination, TavroWord object, TavroWord opsWord) {
  if (IsBoxOf(object, opsWord) == 0) NullCheckFail();
  const auto* ops = reinterpret_cast<const ValueOps*>(opsWord);
  const TavroWord payload = object + kBoxPayloadOffset;
  // The destination is raw storage: a value with a copy constructor is
  // constructed there, never assigned over.
  if (ops->copyConstruct != nullptr) {
    ops->copyConstruct(destination, payload);
  } else if (ops->assign != nullptr) {
    ops->assign(destination, payload);
  } else {
    std::memcpy(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(payload),
                static_cast<size_t>(ops->size));
  }
  // The destination now holds a pointer of its own, so the count rises here; the box's reference
  // is dropped separately by BoxDestructor.
  if (ops->isCountedPointer != 0) {
    TavroWord counted = 0;
    std::memcpy(&counted, reinterpret_cast<const void*>(destination), sizeof counted);
    StructIncref(counted);
  }
  return destination;
}

TavroWord RangeLast(TavroWord range) {
  int32_t words[4];
  std::memcpy(words, reinterpret_cast<const void*>(range), sizeof words);
  // A nonzero fourth word marks the half-open kinds: an end of 5 gives 4. Subtracting unsigned
  // lets the smallest int wrap without undefined behaviour.
  const int32_t last = words[3] != 0 ? static_cast<int32_t>(static_cast<uint32_t>(words[1]) - 1u) : words[1];
  return static_cast<uint32_t>(last);
}

TavroWord StringEqualsText(TavroWord string, TavroWord text) {
  const auto& s = *reinterpret_cast<const std::string*>(string);
  const char* t = reinterpret_cast<const char*>(text);
  const size_t n = std::strlen(t);
  // Comparing sizes first keeps memcmp within both buffers, and a string with an embedded zero
  // never matches, since strlen stops at the first one.
  return s.size() == n && std::memcmp(s.data(), t, n) == 0 ? 1 : 0;
}

TavroWord EmptyStringInit(TavroWord place) {
  new (reinterpret_cast<void*>(place)) std::string();
  return place;
}

TavroWord ObjectsEqual(TavroWord a, TavroWord b) { return a == b ? 1 : 0; }

TavroWord ObjectToString(TavroWord place, TavroWord object) {
  // Constructed before the null test, so both returns leave a live string in `place`.
  auto* text = new (reinterpret_cast<void*>(place)) std::string();
  if (object == 0) {
    *text = "{object:null}";
    return place;
  }
  // Boxes have a locator without a class; containers have no record at all.
  const TavroObjectLocator* locator = LocatorOf(object);
  const ClassDef* cls = locator != nullptr ? locator->cls : nullptr;
  const bool isScriptClass = cls != nullptr && cls->isBuiltIn == 0 && !cls->name.empty();
  // Room for two hex digits per byte of a word and the terminator, with two to spare: 19
  // characters for an 8-byte word.
  char address[2 + sizeof(TavroWord) * 2 + 1];
  std::snprintf(address, sizeof address, "%" PRIxPTR, static_cast<uintptr_t>(CompleteObjectOf(object)));
  *text = "{" + (isScriptClass ? cls->name : std::string("object")) + ":" + address + "}";
  return place;
}

TavroWord EnumValueByName(TavroWord name, TavroWord enumDef) {
  const auto& key = *reinterpret_cast<const std::string*>(name);
  const auto* e = reinterpret_cast<const EnumDef*>(enumDef);
  if (e != nullptr) {
    // The first entry with the name wins. A null enum skips the search and gives -1, as an unknown
    // name does.
    for (const EnumEntry& entry : e->entries) {
      if (entry.name == key) return static_cast<uint32_t>(entry.value);
    }
  }
  return static_cast<uint32_t>(-1);
}

TavroWord TavroAllocate(TavroWord size) {
  const TavroRuntimeHooks& hooks = InstalledTavroRuntimeHooks();
  void* memory = hooks.allocate != nullptr ? hooks.allocate(size) : std::calloc(1, size);
  // Callers never receive 0, whether the hook or calloc failed.
  if (memory == nullptr) throw std::bad_alloc();
  return reinterpret_cast<TavroWord>(memory);
}

// The hooks must be the ones in force when the memory was allocated, or a block would go back to
// the wrong allocator.
TavroWord TavroDeallocate(TavroWord memory) {
  const TavroRuntimeHooks& hooks = InstalledTavroRuntimeHooks();
  if (hooks.deallocate != nullptr) {
    hooks.deallocate(reinterpret_cast<void*>(memory));
  } else {
    std::free(reinterpret_cast<void*>(memory));
  }
  return 0;
}
