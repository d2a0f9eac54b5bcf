/*
 * Builds the enumerator class and the map class for one pair of key and value types and enters
 * them in TypeTable. Control narrows in three steps: the key's representation selects a C++ key
 * type, the value's representation then selects the storage form, and BuildMapClasses makes both
 * ClassDefs from the natives of that form. Types with equal representations share natives but get
 * classes of their own, because the script types are part of the names and signatures.
 */
#include "tavro/containers/map_class.h"

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/containers/array_class.h"
#include "tavro/containers/script_map.h"

namespace {

// Works on a copy, so the value type that the other member signatures use is left unchanged.
bpType RefOf(const bpType& type) {
  bpType t = type;
  t.isRef = 1;
  return t;
}

// The two classes of one map type, bound to the natives of `M`. The
// enumerator class is complete before the map class exists; each is
// registered before its members are made, since their signatures name it.
template <class M>
void BuildMapClasses(const bpType& key, const bpType& value, const std::string& mapName, CheckContext& ctx) {
  using Entries = MapNativeEntries<M>;
  const bpType boolType(TypeKind::Bool);
  const bpType intType(TypeKind::Int);
  const bpType voidType(TypeKind::Void);

  bpType enumeratorType("DictEnumerator", 0);
  enumeratorType.args = {key, value};
  auto* enumerator = new ClassDef();
  const std::string enumeratorName = enumeratorType.ToString();
  TypeTable().GetOrInsert(enumeratorName) = enumerator;
  OwnProcessClass(enumerator);
  enumerator->name = enumeratorName;
  enumerator->baseNames.push_back("object");
  enumerator->functions.push_back(new FunctionDef("MoveNext", Entries::MoveNext(), boolType, {enumeratorType}));
  enumerator->properties.push_back(new FieldDef("Key", key, Entries::Key(), 0, true));
  enumerator->properties.push_back(new FieldDef("Value", value, Entries::Value(), 0, true));
  for (FunctionDef* f : enumerator->functions) f->specialKind = kNativeMember;
  enumerator->Resolve(ctx);
  enumerator->Check(ctx);

  const bpType self(TypeKind::Map, key, value);
  auto* cls = new ClassDef();
  TypeTable().GetOrInsert(mapName) = cls;
  OwnProcessClass(cls);
  cls->name = mapName;
  cls->isContainer = 1;
  cls->containerArgs = {key, value};
  // The class's own copy of the storage form's vtable, record word first.
  cls->vtableStorage.push_back({0, reinterpret_cast<TavroWord>(&M::Destroy)});
  if constexpr (M::kValueBlocks) {
    // The compiler passes these four words to the creator.
    const ClassDef* valueClass = value.classDef;
    // These are copied once, at build time, so the value class must already have its size and
    // routines by now. InstantiateMapClassForKey lets only a class accepted by UsableValueClass
    // get this far, which is why value.classDef is followed without a null test.
    cls->structSize = valueClass->structSize;
    cls->destroyValue = valueClass->destroyValue;
    cls->assignValue = valueClass->assignValue;
    cls->copyValue = valueClass->copyValue;
  }
  cls->baseNames.push_back("object");
  cls->constructors = new OverloadNode(new FunctionDef("", Entries::New(), self, {}));
  // Only the three index members take the suffix; Remove and ContainsKey keep one name whatever
  // the key type is.
  const std::string suffix = IndexMemberSuffix(key);
  cls->functions.push_back(new FunctionDef("Newindex" + suffix, Entries::Newindex(), voidType, {self, key, value}));
  cls->functions.push_back(new FunctionDef("Remove", Entries::Remove(), voidType, {self, key}));
  cls->functions.push_back(new FunctionDef("Clear", Entries::Clear(), voidType, {self}));
  cls->functions.push_back(new FunctionDef("Index" + suffix, Entries::Index(), value, {self, key}));
  cls->functions.push_back(new FunctionDef("Refindex" + suffix, Entries::Refindex(), RefOf(value), {self, key}));
  cls->functions.push_back(new FunctionDef("Len", Entries::Len(), intType, {self}));
  cls->functions.push_back(new FunctionDef("ContainsKey", Entries::ContainsKey(), boolType, {self, key}));
  cls->functions.push_back(new FunctionDef("GetEnumerator", Entries::GetEnumerator(), enumeratorType, {self}));
  for (FunctionDef* f : cls->functions) f->specialKind = kNativeMember;
  cls->Resolve(ctx);
  cls->Check(ctx);
}

// One key group: picks the value representation. Value types that cannot be
// held build nothing, and resolution reports the map type.
template <class Key>
void InstantiateMapClassForKey(const bpType& key, const bpType& value, CheckContext& ctx) {
  // The name spells out the exact types, so a map with enum values is not mistaken for one with
  // int values although both use the int32_t natives. A repeated request ends at the lookup. A
  // pair that built nothing was never entered, so it goes through the switch again each time.
  const std::string name = MapClassName(key, value);
  if (TypeTable().Contains(name)) return;
  switch (MapValueRepresentation(value)) {
    case ElementRepresentation::kObject:
      BuildMapClasses<MapOf<Key, Struct*>>(key, value, name, ctx);
      break;
    case ElementRepresentation::kValueBlock:
      // A value type without a class, or one the class cannot copy, would
      // make a map of blocks of no size.
      if (UsableValueClass(value.classDef)) BuildMapClasses<BlockMapOf<Key>>(key, value, name, ctx);
      break;
    case ElementRepresentation::kString:
      BuildMapClasses<MapOf<Key, std::string>>(key, value, name, ctx);
      break;
    case ElementRepresentation::kByte:
      BuildMapClasses<MapOf<Key, unsigned char>>(key, value, name, ctx);
      break;
    case ElementRepresentation::kInt:
      BuildMapClasses<MapOf<Key, int32_t>>(key, value, name, ctx);
      break;
    case ElementRepresentation::kPointer:
      BuildMapClasses<MapOf<Key, void*>>(key, value, name, ctx);
      break;
    default:
      break;
  }
}

}  // namespace

std::string MapClassName(const bpType& key, const bpType& value) {
  return "Map<" + key.ToString() + "," + value.ToString() + ">";
}

// BuildMapClasses registers the enumerator under bpType::ToString() instead, so a lookup by this
// name works only while both spell the type alike, down to the comma without a space.
std::string MapEnumeratorClassName(const bpType& key, const bpType& value) {
  return "DictEnumerator<" + key.ToString() + "," + value.ToString() + ">";
}

// Int, char, float and enum keys all take the int32_t branch. The key is judged first: with an
// unusable key the value is not looked at and the error is attached to node, whereas an unusable
// value returns from here without an error.
void InstantiateScriptMapClass(const bpType& key, const bpType& value, CheckContext& ctx, INode* node) {
  switch (MapKeyRepresentation(key).representation) {
    case ElementRepresentation::kInt:
      InstantiateMapClassForKey<int32_t>(key, value, ctx);
      break;
    case ElementRepresentation::kString:
      InstantiateMapClassForKey<std::string>(key, value, ctx);
      break;
    case ElementRepresentation::kLongLong:
      InstantiateMapClassForKey<long long>(key, value, ctx);
      break;
    case ElementRepresentation::kObject:
      InstantiateMapClassForKey<Struct*>(key, value, ctx);
      break;
    default:
      ctx.Error(node, "type cannot be a key in a map");
      break;
  }
}
