#pragma once
// The value routines of an engine value held in script memory (a value
// class with the engine's own layout: point, rect, sprite, text): copy into
// raw storage, assign, destroy. The list getters and setters read and
// write such elements as the engine type itself.
#include <new>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/tavro_word.h"

template <class T>
struct EngineValue {
  static TavroWord Destroy(TavroWord place) {
    reinterpret_cast<T*>(place)->~T();
    return 0;
  }
  static TavroWord Copy(TavroWord place, TavroWord source) {
    new (reinterpret_cast<void*>(place)) T(*reinterpret_cast<const T*>(source));
    return place;
  }
  static TavroWord Assign(TavroWord place, TavroWord source) {
    *reinterpret_cast<T*>(place) = *reinterpret_cast<const T*>(source);
    return place;
  }
  // Gives a value class T's size and, unless T is plain bytes, its routines.
  static void GiveTo(ClassDef* cls) {
    cls->structSize = static_cast<int32_t>(sizeof(T));
    if constexpr (std::is_trivially_copyable_v<T>) return;
    cls->destroyValue = &Destroy;
    cls->assignValue = &Assign;
    cls->copyValue = &Copy;
  }
};
