#include "tavro/support/builtins_fixture.h"

namespace {

ClassDef* BuiltIn(const std::string& name) {
  auto* c = new ClassDef();
  c->name = name;
  return c;
}

// Compiler tests never run these natives; any entry that is not null
// marks a function as native.
constexpr TavroWord kNoEntry = 1;

bpType Ref(bpType t) {
  t.isRef = 1;
  return t;
}

// A plain member function (the value comes first, as the run time declares them).
void Plain(ClassDef* c, const std::string& name, const bpType& returns, const std::vector<bpType>& params) {
  c->functions.push_back(new FunctionDef(name, kNoEntry, returns, params));
}

void AddValueMembers(ClassDef* c, const bpType& self) {
  const bpType boolType(TypeKind::Bool), voidType(TypeKind::Void), stringType(TypeKind::String);
  Plain(c, "Clone", self, {self});
  Plain(c, "Assign", voidType, {Ref(self), self});
  Plain(c, "Eq", boolType, {self, self});
  Plain(c, "Neq", boolType, {self, self});
  Plain(c, "ToString", stringType, {self});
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
  const bpType boolType(TypeKind::Bool), intType(TypeKind::Int), charType(TypeKind::Char),
      floatType(TypeKind::Float), stringType(TypeKind::String), voidType(TypeKind::Void), rangeType(TypeKind::Range);
  const bpType objectType("object", 0);
  Plain(object, "Neq", boolType, {objectType, objectType});
  Plain(object, "Eq", boolType, {objectType, objectType});
  Plain(object, "ToString", stringType, {objectType});
  Plain(object, "Assign", voidType, {Ref(objectType), objectType});
  for (TypeKind k : {TypeKind::Int, TypeKind::Float, TypeKind::Char}) {
    ClassDef* c = Basic(k);
    const bpType self(k);
    for (const char* op : {"Add", "Sub", "Mul", "Div"}) Plain(c, op, self, {self, self});
    for (const char* op : {"Le", "Leq", "Ge", "Geq", "Eq", "Neq"}) Plain(c, op, boolType, {self, self});
    Plain(c, "ToString", stringType, {self});
    Plain(c, "ToString", stringType, {self, stringType});  // with a format
  }
  ClassDef* bools = Basic(TypeKind::Bool);
  for (const char* op : {"And", "Or", "Eq", "Neq"}) Plain(bools, op, boolType, {boolType, boolType});
  Plain(bools, "Not", boolType, {boolType});
  Plain(bools, "ToString", stringType, {boolType});
  ClassDef* strings = Basic(TypeKind::String);
  AddValueMembers(strings, stringType);
  Plain(strings, "Add", stringType, {stringType, stringType});
  Plain(strings, "Le", boolType, {stringType, stringType});
  Plain(strings, "Len", intType, {stringType});
  Plain(strings, "IndexInt", charType, {stringType, intType});
  Plain(strings, "NewindexInt", voidType, {Ref(stringType), intType, charType});
  Plain(strings, "IndexRange", stringType, {stringType, rangeType});
  AddValueMembers(Basic(TypeKind::Double), bpType(TypeKind::Double));
  AddValueMembers(Basic(TypeKind::Long), bpType(TypeKind::Long));
  AddValueMembers(wstring, WideStringType());
  game = AddBuiltinClass(BuiltIn("Game"));
  game->baseNames.push_back("object");
  game->properties.push_back(new FieldDef("Title", stringType, kNoEntry, 0, true));
  gameType_ = std::make_unique<bpType>("Game", 0);
  GlobalObjectTable().GetOrInsert("game") = {gameType_.get(), 0x6a6e};
  CheckContext ctx;
  object->Resolve(ctx);
  for (ClassDef* c : {Basic(TypeKind::Int), Basic(TypeKind::Float), Basic(TypeKind::Char), bools,
                      strings, Basic(TypeKind::Double), Basic(TypeKind::Long), wstring, game})
    c->Resolve(ctx);
  pobject->Resolve(ctx);
  array->Resolve(ctx);
}

TavroBuiltins::~TavroBuiltins() { Clear(); }

void TavroBuiltins::Clear() {
  ScriptClassTable().Clear();
  GlobalObjectTable().Clear();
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
