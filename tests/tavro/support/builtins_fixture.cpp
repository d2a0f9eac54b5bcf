/*
 * Fills the run time's global tables with the built-in classes that test programs are compiled
 * against, and empties them again. Members are first declared with a placeholder entry; Bind then
 * puts real functions behind the ones that programs run, and the classes are resolved last. The
 * tables hold plain pointers, while kept_ and enums_ own the nodes until HandOver passes them on.
 * Because the tables are global, two fixtures must not be alive together: making or destroying one
 * empties the tables of the other.
 */
#include "tavro/support/builtins_fixture.h"

#include <cstring>
#include <new>

#include "tavro/compiler/code_natives.h"

namespace {

// The caller owns the new class and has to pass it to Keep or AddBuiltinClass.
ClassDef* BuiltIn(const std::string& name) {
  auto* c = new ClassDef();
  c->name = name;
  return c;
}

// Natives that compiled test programs run never have this entry; any entry
// that is not null marks a function as native.
constexpr TavroWord kNoEntry = 1;

int32_t I(TavroWord w) { return static_cast<int32_t>(w); }
// Going through uint32_t keeps the upper half of the word zero: -1 becomes 0xFFFFFFFF, not a word
// with all bits set.
TavroWord W(int32_t v) { return static_cast<uint32_t>(v); }
// The low 32 bits are the float's bit pattern, so they are copied, not converted: 0x3F800000 gives
// 1.0f.
float F(TavroWord w) {
  float f;
  const uint32_t bits = static_cast<uint32_t>(w);
  std::memcpy(&f, &bits, 4);
  return f;
}
TavroWord FW(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
// Strings travel as addresses, so the reference is valid only as long as the string the caller
// passed.
const std::string& S(TavroWord w) { return *reinterpret_cast<const std::string*>(w); }

// The float and string operators that test programs run (the int ones are
// the compiler's own).
TavroWord FloatAdd(TavroWord a, TavroWord b) { return FW(F(a) + F(b)); }
// Compares values, not bits: 0.0 equals -0.0, and NaN differs from itself.
TavroWord FloatEq(TavroWord a, TavroWord b) { return F(a) == F(b) ? 1 : 0; }
TavroWord StringEq(TavroWord a, TavroWord b) { return S(a) == S(b) ? 1 : 0; }
TavroWord StringLen(TavroWord a) { return W(static_cast<int32_t>(S(a).size())); }
// A negative index turns into a huge size_t, so at() throws for it just as for one past the end.
// The uint8_t cast keeps characters above 127 from being sign-extended.
TavroWord StringIndexInt(TavroWord a, TavroWord i) { return static_cast<uint8_t>(S(a).at(static_cast<size_t>(I(i)))); }
// `result` is raw storage in which the new string is built. It must not hold a live string, since
// that one would never be destroyed.
TavroWord StringAdd(TavroWord result, TavroWord a, TavroWord b) {
  new (reinterpret_cast<void*>(result)) std::string(S(a) + S(b));
  return result;
}
TavroWord DoubleEq(TavroWord a, TavroWord b) {
  return *reinterpret_cast<const double*>(a) == *reinterpret_cast<const double*>(b) ? 1 : 0;
}
TavroWord StringPush(TavroWord place, TavroWord c) {
  reinterpret_cast<std::string*>(place)->push_back(static_cast<char>(c));
  return 0;
}
// Copies the eight bytes of a value class. Clone and Assign both pass the destination first, so
// one function serves the two.
TavroWord CopyWord(TavroWord destination, TavroWord source) {
  std::memcpy(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), 8);
  return destination;
}

// The overload is chosen by the native's parameter count, so a function of another shape fails to
// compile instead of being cast.
TavroWord Entry(TavroWord (*f)(TavroWord)) { return reinterpret_cast<TavroWord>(f); }
TavroWord Entry(TavroWord (*f)(TavroWord, TavroWord)) { return reinterpret_cast<TavroWord>(f); }
TavroWord Entry(TavroWord (*f)(TavroWord, TavroWord, TavroWord)) { return reinterpret_cast<TavroWord>(f); }

// Fills the first member of that name that still has the placeholder. Of int's two ToString
// members, the one without a format would be filled first. A name that is not declared is passed
// over silently, so a misspelt one leaves its member unbound.
void Bind(ClassDef* c, const std::string& name, TavroWord entry) {
  for (FunctionDef* f : c->functions)
    if (f->name == name && f->native == kNoEntry) {
      f->native = entry;
      return;
    }
}

// Works on its own copy, so the caller's type stays a plain value type.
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
  // The tables outlive a single test, so whatever is still registered is dropped before the new
  // classes go in.
  Clear();
  RegisterTypeKeywords();
  object = AddBuiltinClass(BuiltIn("object"));
  pobject = AddBuiltinClass(BuiltIn("pobject"));
  // Array is reached through ArrayClass() and is not entered in TypeTable; Keep alone makes the
  // fixture its owner.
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
    // The same class can now be found by its name in TypeTable and by its kind here.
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
  Plain(strings, "Push", voidType, {Ref(stringType), charType});
  AddValueMembers(Basic(TypeKind::Double), bpType(TypeKind::Double));
  AddValueMembers(Basic(TypeKind::Long), bpType(TypeKind::Long));
  AddValueMembers(wstring, WideStringType());
  // Real entries for what test programs run.
  ClassDef* ints = Basic(TypeKind::Int);
  const std::pair<const char*, TavroWord (*)(TavroWord, TavroWord)> intOps[] = {
      {"Add", IntAdd}, {"Sub", IntSub}, {"Mul", IntMul}, {"Le", IntLe},   {"Leq", IntLeq},
      {"Ge", IntGe},   {"Geq", IntGeq}, {"Eq", IntEq},   {"Neq", IntNeq}};
  // Binding works only after the members are declared. Operators missing from the list, such as
  // Div, keep the placeholder: they can be checked against but not called.
  for (const auto& op : intOps) Bind(ints, op.first, Entry(op.second));
  Bind(Basic(TypeKind::Float), "Add", Entry(FloatAdd));
  Bind(Basic(TypeKind::Float), "Eq", Entry(FloatEq));
  Bind(bools, "And", Entry(LogicalAnd));
  Bind(bools, "Or", Entry(LogicalOr));
  Bind(object, "Eq", Entry(ObjectsEqual));
  Bind(object, "Neq", Entry(ObjectsDiffer));
  Bind(object, "Assign", Entry(AssignStrong));
  Bind(object, "ToString", Entry(ObjectToString));
  Bind(strings, "Clone", Entry(CopyString));
  Bind(strings, "Assign", Entry(AssignString));
  Bind(strings, "Eq", Entry(StringEq));
  Bind(strings, "Len", Entry(StringLen));
  Bind(strings, "IndexInt", Entry(StringIndexInt));
  Bind(strings, "Add", Entry(StringAdd));
  Bind(strings, "Push", Entry(StringPush));
  for (TypeKind k : {TypeKind::Double, TypeKind::Long}) {
    Bind(Basic(k), "Clone", Entry(CopyWord));
    Bind(Basic(k), "Assign", Entry(CopyWord));
    Bind(Basic(k), "Eq", Entry(DoubleEq));
  }
  game = AddBuiltinClass(BuiltIn("Game"));
  game->baseNames.push_back("object");
  game->properties.push_back(new FieldDef("Title", stringType, kNoEntry, 0, true));
  gameType_ = std::make_unique<bpType>("Game", 0);
  // The table keeps the address of the type, which is why the fixture holds it in gameType_ and
  // empties the table before that member goes.
  GlobalObjectTable().GetOrInsert("game") = {gameType_.get(), 0x6a6e};
  CheckContext ctx;
  // object is resolved first because Game names it as its base. The classes any, range and enum
  // have no members and are not resolved here.
  object->Resolve(ctx);
  for (ClassDef* c : {Basic(TypeKind::Int), Basic(TypeKind::Float), Basic(TypeKind::Char), bools,
                      strings, Basic(TypeKind::Double), Basic(TypeKind::Long), wstring, game})
    c->Resolve(ctx);
  pobject->Resolve(ctx);
  array->Resolve(ctx);
}

TavroBuiltins::~TavroBuiltins() { Clear(); }

// The tables are emptied before the nodes are deleted, so no entry is left pointing at a deleted
// class or enum.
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

// Ownership passes only for a node that a table still holds under its name. If two script classes
// "A" were added, the second took the entry, so the first stays in kept_ and is deleted by Clear.
// Array stays too.
void TavroBuiltins::HandOver() {
  for (auto& node : kept_) {
    // Slots are null after an earlier hand-over, and Keep also takes nodes that are not classes,
    // so the kind is tested before the cast.
    if (node == nullptr || node.get() == array || node->kind != kClassDef) continue;
    auto* c = static_cast<ClassDef*>(node.get());
    // The result of release() is dropped on purpose: the pointer in the table is now the owning
    // one.
    if (TypeTable().Lookup(c->name) == c || ScriptClassTable().Lookup(c->name) == c) node.release();
  }
  for (auto& e : enums_) {
    if (e != nullptr && EnumTable().Lookup(e->name) == e.get()) e.release();
  }
}

ClassDef* TavroBuiltins::Basic(TypeKind kind) const { return BasicTypeClassTable().Lookup(kind); }

// A second class of the same name replaces the table entry, but both remain owned by the fixture.
ClassDef* TavroBuiltins::AddScriptClass(ClassDef* cls) {
  ScriptClassTable().GetOrInsert(cls->name) = cls;
  return Keep(cls);
}

ClassDef* TavroBuiltins::AddBuiltinClass(ClassDef* cls) {
  TypeTable().GetOrInsert(cls->name) = cls;
  return Keep(cls);
}

// Size and offsets are taken as given, without a check. Two floats at offsets 0 and 4 need a size
// of 8.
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
  // Moving the unique_ptr on the next line does not move the enum itself, so the address stored
  // here stays valid.
  EnumTable().GetOrInsert(name) = e.get();
  enums_.push_back(std::move(e));
  return enums_.back().get();
}
