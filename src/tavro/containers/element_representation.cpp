/*
 * Sorts script types into the storage forms that containers use for them. Array elements and map
 * values go through one shared classification that differs only in whether char is accepted, while
 * map keys have a table of their own that also yields the name for the index members. A result of
 * kNone means that no container can be built from the type.
 */
#include "tavro/containers/element_representation.h"

namespace {

// What array elements and map values share: references first, then the
// wide kinds, then the word kinds.
ElementRepresentation ItemRepresentation(const bpType& type, bool charAllowed) {
  if (type.IsRefCounted()) return ElementRepresentation::kObject;
  if (type.IsWide()) {
    switch (type.kind) {
      case TypeKind::Double:
      case TypeKind::Long:
      case TypeKind::Struct:
        return ElementRepresentation::kValueBlock;
      case TypeKind::String:
        return ElementRepresentation::kString;
      default:
        return ElementRepresentation::kNone;  // range
    }
  }
  switch (type.kind) {
    case TypeKind::Bool:
      return ElementRepresentation::kByte;
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Enum:
      return ElementRepresentation::kInt;
    case TypeKind::Char:
      return charAllowed ? ElementRepresentation::kInt : ElementRepresentation::kNone;
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
      return ElementRepresentation::kPointer;
    default:
      return ElementRepresentation::kNone;
  }
}

}  // namespace

ElementRepresentation ArrayElementRepresentation(const bpType& element) { return ItemRepresentation(element, true); }

// A char[] exists, a map with char values does not.
ElementRepresentation MapValueRepresentation(const bpType& value) { return ItemRepresentation(value, false); }

// Unlike items, keys are matched by kind before IsRefCounted() is asked. A Bool or Double key that
// is not reference-counted ends with kNone and a null keyName, so the representation has to be
// tested before the name is used.
MapKeyChoice MapKeyRepresentation(const bpType& key) {
  switch (key.kind) {
    case TypeKind::Float:
      return {ElementRepresentation::kInt, "Float"};
    case TypeKind::Int:
    case TypeKind::Enum:
      return {ElementRepresentation::kInt, "Int"};
    case TypeKind::Char:
      return {ElementRepresentation::kInt, "Char"};
    case TypeKind::String:
      return {ElementRepresentation::kString, "String"};
    case TypeKind::Long:
      return {ElementRepresentation::kLongLong, "Long"};
    default:
      if (key.IsRefCounted()) return {ElementRepresentation::kObject, "Object"};
      return {};
  }
}
