/*
 * Builds the script class for an array type on demand, one class per printed element type. The
 * element's representation picks a storage form, and a single template fills in a ClassDef whose
 * creators, members and property point at that form's natives. TypeTable is the shared state: a
 * name found there ends the call at once, and a new class enters it before its signatures are
 * made. Resolve and Check run last, on the complete member list.
 */
#include "tavro/containers/array_class.h"

#include <type_traits>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/containers/script_array.h"

// Without a destroy routine the value counts as plain bytes, so a 12-byte class with no routines
// passes. With one, a bytewise copy would leave two values to destroy for the same content, hence
// both copy and assign are required.
bool UsableValueClass(const ClassDef* cls) {
  if (cls == nullptr || cls->structSize <= 0) return false;
  if (cls->destroyValue != nullptr && (cls->copyValue == nullptr || cls->assignValue == nullptr)) return false;
  return true;
}

namespace {

// Works on a copy, so the element type that the other signatures share keeps its own isRef.
bpType RefOf(const bpType& element) {
  bpType t = element;
  t.isRef = 1;
  return t;
}

// One builder for every representation: the natives of `A` differ, the
// class does not.
template <class A>
void BuildArrayClass(const bpType& element, CheckContext& ctx, const std::string& name) {
  using Entries = ArrayNativeEntries<A>;
  auto* cls = new ClassDef();
  // Registered before its members exist: their signatures name the class.
  TypeTable().GetOrInsert(name) = cls;
  OwnProcessClass(cls);
  cls->name = name;
  cls->isContainer = 1;
  cls->containerArgs = {element};
  // The class's own copy of the storage form's vtable, record word first.
  cls->vtableStorage.push_back({0, reinterpret_cast<TavroWord>(&A::Destroy)});
  // The class takes over its element's size and routines. classDef is not null here, since the
  // caller tests it with UsableValueClass first.
  if constexpr (A::kValueBlocks) {
    const ClassDef* valueClass = element.classDef;
    cls->structSize = valueClass->structSize;
    cls->destroyValue = valueClass->destroyValue;
    cls->assignValue = valueClass->assignValue;
    cls->copyValue = valueClass->copyValue;
  }
  const bpType self(TypeKind::Array, element);
  const bpType& t = element;
  const bpType intType(TypeKind::Int);
  const bpType voidType(TypeKind::Void);
  const bpType rangeType(TypeKind::Range);

  // The creator without parameters comes first: array literals use it.
  cls->constructors = new OverloadNode(new FunctionDef("", Entries::New(), self, {}));
  if constexpr (!A::kValueBlocks && !std::is_same_v<A, ObjectArray>)
    cls->constructors->functions.push_back(new FunctionDef("", Entries::NewSized(), self, {intType}));
  cls->baseNames.push_back("object");
  cls->functions.push_back(new FunctionDef("NewindexInt", Entries::NewindexInt(), voidType, {self, intType, t}));
  cls->functions.push_back(new FunctionDef("Len", Entries::Len(), intType, {self}));
  cls->functions.push_back(new FunctionDef("Add", Entries::Add(), voidType, {self, t}));
  cls->functions.push_back(new FunctionDef("Remove", Entries::Remove(), voidType, {self, intType}));
  cls->functions.push_back(new FunctionDef("IndexInt", Entries::IndexInt(), t, {self, intType}));
  cls->functions.push_back(new FunctionDef("RefindexInt", Entries::RefindexInt(), RefOf(t), {self, intType}));
  cls->functions.push_back(new FunctionDef("Clear", Entries::Clear(), voidType, {self}));
  cls->properties.push_back(new FieldDef("Range", rangeType, Entries::Range(), 0, true));
  if constexpr (!std::is_same_v<A, ObjectArray>)
    cls->functions.push_back(new FunctionDef("IndexRange", Entries::IndexRange(), self, {self, rangeType}));
  // Runs after the last push_back so that IndexRange is marked too; constructors and the Range
  // property are not in this list.
  for (FunctionDef* f : cls->functions) f->specialKind = kNativeMember;
  cls->Resolve(ctx);
  cls->Check(ctx);
}

}  // namespace

// The name is also the lookup key, so element types that print alike share one array class.
std::string ArrayClassName(const bpType& element) { return element.ToString(true) + "[]"; }

void InstantiateScriptArrayClass(const bpType& element, CheckContext& ctx) {
  const std::string name = ArrayClassName(element);
  if (TypeTable().Contains(name)) return;
  switch (ArrayElementRepresentation(element)) {
    case ElementRepresentation::kByte:
      BuildArrayClass<ByteArray>(element, ctx, name);
      break;
    case ElementRepresentation::kInt:
      BuildArrayClass<IntArray>(element, ctx, name);
      break;
    case ElementRepresentation::kPointer:
      BuildArrayClass<PointerArray>(element, ctx, name);
      break;
    case ElementRepresentation::kString:
      BuildArrayClass<StringArray>(element, ctx, name);
      break;
    case ElementRepresentation::kObject:
      BuildArrayClass<ObjectArray>(element, ctx, name);
      break;
    case ElementRepresentation::kValueBlock:
      // A refused class registers nothing, so a later call with the same element tests it again.
      if (UsableValueClass(element.classDef)) BuildArrayClass<ValueBlockArray>(element, ctx, name);
      break;
    default:
      break;
  }
}
