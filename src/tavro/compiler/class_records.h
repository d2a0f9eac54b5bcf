#pragma once
// The run-time type records of script classes and the cast that reads them.
// The word in front of every vtable points to the locator of that vtable;
// from it the run time finds the complete object (the locator's offset),
// the class, and through the hierarchy the base chain nearest first, then
// each interface with its offset in an instance.
#include <cstdint>

#include "tavro/compiler/tavro_word.h"

class ClassDef;

// A class's identity for casts; its first word is the primary vtable.
struct TavroTypeDescriptor {
  const TavroWord* vtable = nullptr;
  const ClassDef* cls = nullptr;
};

struct TavroBaseDescriptor {
  const TavroTypeDescriptor* type = nullptr;
  int32_t isChainClass = 0;  // 1: the class or a base class, 0: an interface
  int32_t offset = 0;        // an interface's table offset in an instance
  int32_t parentDisplacement = -1;
};

struct TavroClassHierarchy {
  int32_t signature = 0;
  int32_t attributes = 1;
  int32_t count = 0;
  const TavroBaseDescriptor* const* bases = nullptr;
};

// One per vtable: the primary (index 0, offset 0) and one per interface
// (index i + 1, offset of the interface's table pointer).
struct TavroObjectLocator {
  int32_t signature = 0;
  int32_t offset = 0;
  int32_t constructorDisplacement = 0;
  const TavroTypeDescriptor* type = nullptr;
  const TavroClassHierarchy* hierarchy = nullptr;
  int32_t index = 0;
  const ClassDef* cls = nullptr;
};

// The locator of an object or interface pointer (not null), read from the
// word in front of its vtable; null when the vtable has none.
const TavroObjectLocator* LocatorOf(TavroWord object);
// The complete object of an object or interface pointer; null stays null.
TavroWord CompleteObjectOf(TavroWord object);
// The cast of `is` and `as`: (object, 0, source type, target type, 0). The
// pointer to the target's part of the same object, or 0 when the object's
// complete class has no entry for the target (or the object is null).
TavroWord TavroDynamicCast(TavroWord object, TavroWord unused, TavroWord source, TavroWord target,
                           TavroWord isReference);
