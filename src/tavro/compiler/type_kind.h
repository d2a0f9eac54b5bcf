#pragma once
// The kinds of Tavro types, with the values stored trees carry.
#include <cstdint>

enum class TypeKind : int32_t {
  Void = 0,
  Infer = 1,
  Placeholder = 2,
  Any = 3,
  Bool = 4,
  Int = 5,
  Char = 6,
  Float = 7,
  Double = 8,
  Long = 9,
  Enum = 10,
  String = 11,
  Class = 12,
  Struct = 13,
  Array = 14,
  Map = 15,
  FuncPtr = 16,
  MemFuncPtr = 17,
  Func = 18,
  Range = 19,
  Type = 20,
  PObject = 21,
};
