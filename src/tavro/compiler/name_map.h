#pragma once
// NameMap: the compiler's string-keyed symbol table (128 buckets, never
// grows, new names at the end of their chain), and the process-wide tables
// of classes, types, enums and type keywords.
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/values/hash_map.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_kind.h"

class ClassDef;
class INode;
struct EnumDef;
struct bpType;

// The one-at-a-time hash over signed bytes, up to the first NUL.
inline uint32_t HashName(const std::string& key) { return HashString(key); }

constexpr int32_t kNameMapBuckets = 128;

template <class Value>
class NameMap : public THashMap<std::string, Value> {
  using Base = THashMap<std::string, Value>;

 public:
  using Iterator = typename Base::Iterator;
  NameMap() : Base(kNameMapBuckets) {}

  Iterator Find(const std::string& key) const { return Base::FindNode(key); }
  Value& GetOrInsert(const std::string& key) { return Base::FindOrInsert(key); }
  bool Contains(const std::string& key) const { return Find(key) != Base::end(); }
  // The value under key, or the empty value when the key is absent.
  Value Lookup(const std::string& key) const {
    Iterator it = Find(key);
    return it == Base::end() ? Value{} : it.value();
  }
  void Clear() { Base::RemoveAll(); }
};

// An entry of a checker's symbol scope; a new entry is {null, null, -1}.
struct LocalSymbol {
  bpType* type = nullptr;
  INode* node = nullptr;
  int32_t index = -1;
};

// TypeKind -> class of that basic kind (bucket = kind % 128).
class BasicTypeClassMap : public THashMap<int32_t, ClassDef*> {
 public:
  BasicTypeClassMap() : THashMap(kNameMapBuckets) {}
  ClassDef* Lookup(TypeKind kind) const {
    auto it = FindNode(static_cast<int32_t>(kind));
    return it == end() ? nullptr : it.value();
  }
  ClassDef*& GetOrInsert(TypeKind kind) { return FindOrInsert(static_cast<int32_t>(kind)); }
};

// The process-wide tables (see the loader and the built-in declarations for
// who fills them). Lookups search the run's instances, then TypeTable, then
// ScriptClassTable, so built-in names would shadow script classes: the
// compile phases refuse a script class or enum of a built-in's name.
// An engine object that scripts see by name ("game"): its type and value word.
struct GlobalObject {
  bpType* type = nullptr;  // not owned
  TavroWord value = 0;
};

NameMap<ClassDef*>& ScriptClassTable();
NameMap<GlobalObject>& GlobalObjectTable();
// Held by whoever reads or changes these tables, the process classes and the
// variable and type indexes while another thread may: the script editor's
// analysis thread against the player's loads, compiles and snippet runs.
// Recursive, so a compile inside a locked entry takes it again.
std::recursive_mutex& TavroCompileLock();
NameMap<ClassDef*>& TypeTable();
BasicTypeClassMap& BasicTypeClassTable();
NameMap<EnumDef*>& EnumTable();
NameMap<TypeKind>& TypeKeywordTable();
// The shared class "Array" whose members every array class reaches; null
// until the built-in declarations set it.
ClassDef*& ArrayClass();
// The class of every enum type (BasicTypeClassTable's entry for Enum).
ClassDef* EnumClass();

// Registers the fifteen type keywords in their fixed order.
void RegisterTypeKeywords();
// A type keyword's kind; any other name is a class name (kind Class).
TypeKind KeywordKind(const std::string& name);
