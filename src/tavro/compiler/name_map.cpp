/*
 * Holds the compiler's process-wide symbol tables as function-local statics, each built on the
 * first call of its accessor and handed out by reference, so initialisation order between
 * translation units does not matter. The accessors take no lock themselves; callers that share the
 * tables between threads hold TavroCompileLock. RegisterTypeKeywords has to run before
 * KeywordKind, which would otherwise answer Class even for "int".
 */
#include "tavro/compiler/name_map.h"

std::recursive_mutex& TavroCompileLock() {
  static std::recursive_mutex lock;
  return lock;
}

NameMap<ClassDef*>& ScriptClassTable() {
  static NameMap<ClassDef*> table;
  return table;
}

NameMap<GlobalObject>& GlobalObjectTable() {
  static NameMap<GlobalObject> table;
  return table;
}

NameMap<ClassDef*>& TypeTable() {
  static NameMap<ClassDef*> table;
  return table;
}

BasicTypeClassMap& BasicTypeClassTable() {
  static BasicTypeClassMap table;
  return table;
}

NameMap<EnumDef*>& EnumTable() {
  static NameMap<EnumDef*> table;
  return table;
}

NameMap<TypeKind>& TypeKeywordTable() {
  static NameMap<TypeKind> table;
  return table;
}

ClassDef*& ArrayClass() {
  static ClassDef* array = nullptr;
  return array;
}

// Looked up afresh on each call, so the result is null until an entry for Enum is registered.
ClassDef* EnumClass() { return BasicTypeClassTable().Lookup(TypeKind::Enum); }

void RegisterTypeKeywords() {
  static const struct {
    const char* keyword;
    TypeKind kind;
  } kKeywords[] = {
      {"void", TypeKind::Void},
      {"any", TypeKind::Any},
      {"int", TypeKind::Int},
      {"string", TypeKind::String},
      {"char", TypeKind::Char},
      {"bool", TypeKind::Bool},
      {"float", TypeKind::Float},
      {"double", TypeKind::Double},
      {"long", TypeKind::Long},
      {"Map", TypeKind::Map},
      {"Array", TypeKind::Array},
      {"Func", TypeKind::Func},
      {"MemFuncPtr", TypeKind::MemFuncPtr},
      {"FuncPtr", TypeKind::FuncPtr},
      {"range", TypeKind::Range},
  };
  // Assigning through GetOrInsert lets a repeated call overwrite the entries instead of adding to
  // them.
  for (const auto& k : kKeywords) TypeKeywordTable().GetOrInsert(k.keyword) = k.kind;
}

TypeKind KeywordKind(const std::string& name) {
  auto it = TypeKeywordTable().Find(name);
  return it == TypeKeywordTable().end() ? TypeKind::Class : it.value();
}
