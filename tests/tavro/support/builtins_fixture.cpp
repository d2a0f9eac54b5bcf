#include "tavro/support/builtins_fixture.h"

namespace {

ClassDef* BuiltIn(const std::string& name) {
  auto* c = new ClassDef();
  c->name = name;
  return c;
}

}  // namespace

TavroBuiltins::TavroBuiltins() {
  Clear();
  RegisterTypeKeywords();
  object = AddBuiltinClass(BuiltIn("object"));
  pobject = AddBuiltinClass(BuiltIn("pobject"));
  array = Keep(BuiltIn("Array"));
  ArrayClass() = array;
  static const struct {
    const char* name;
    TypeKind kind;
    int32_t valueSize;  // double and long are value classes of their own
  } kBasic[] = {
      {"any", TypeKind::Any, 0},   {"bool", TypeKind::Bool, 0},     {"int", TypeKind::Int, 0},
      {"char", TypeKind::Char, 0}, {"float", TypeKind::Float, 0},   {"double", TypeKind::Double, 8},
      {"long", TypeKind::Long, 8}, {"string", TypeKind::String, 0}, {"range", TypeKind::Range, 0},
      {"enum", TypeKind::Enum, 0},
  };
  for (const auto& b : kBasic) {
    ClassDef* c = AddBuiltinClass(BuiltIn(b.name));
    if (b.valueSize > 0) {
      c->isValueType = 1;
      c->structSize = b.valueSize;
    }
    BasicTypeClassTable().GetOrInsert(b.kind) = c;
  }
  wstring = AddBuiltinClass(BuiltIn("wstring"));
  wstring->isValueType = 1;
  wstring->structSize = static_cast<int32_t>(sizeof(TString));
  wstring->destroyValue = DestroyWideString;
  CheckContext ctx;
  object->Resolve(ctx);
  pobject->Resolve(ctx);
  array->Resolve(ctx);
}

TavroBuiltins::~TavroBuiltins() { Clear(); }

void TavroBuiltins::Clear() {
  ScriptClassTable().Clear();
  TypeTable().Clear();
  BasicTypeClassTable().RemoveAll();
  EnumTable().Clear();
  TypeKeywordTable().Clear();
  ArrayClass() = nullptr;
  kept_.clear();
  enums_.clear();
}

ClassDef* TavroBuiltins::Basic(TypeKind kind) const { return BasicTypeClassTable().Lookup(kind); }

ClassDef* TavroBuiltins::AddScriptClass(ClassDef* cls) {
  ScriptClassTable().GetOrInsert(cls->name) = cls;
  return Keep(cls);
}

ClassDef* TavroBuiltins::AddBuiltinClass(ClassDef* cls) {
  TypeTable().GetOrInsert(cls->name) = cls;
  return Keep(cls);
}

ClassDef* TavroBuiltins::AddValueClass(const std::string& name, int32_t size, const std::vector<PlainField>& fields) {
  ClassDef* c = AddBuiltinClass(BuiltIn(name));
  c->isValueType = 1;
  c->structSize = size;
  for (const PlainField& f : fields) c->fields.push_back(new VariableDef(f.name, new bpType(f.kind), f.offset));
  return c;
}

EnumDef* TavroBuiltins::AddEnum(const std::string& name, const std::vector<EnumEntry>& entries) {
  auto e = std::make_unique<EnumDef>();
  e->name = name;
  e->entries = entries;
  EnumTable().GetOrInsert(name) = e.get();
  enums_.push_back(std::move(e));
  return enums_.back().get();
}
