// Member lookup, overload choice, constructors and their named
// initializers, instance sizes, the primary virtual table, generic
// instances and lambda captures.
#include <algorithm>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

// The class's own table wins. Only after a miss does a class whose name ends in "[]" with
// something before it, such as "int[]", fall back to the members shared by all arrays.
INode* ClassDef::FindMember(const std::string& memberName) const {
  if (INode* m = members.Lookup(memberName)) return m;
  ClassDef* arrays = ArrayClass();
  if (arrays != nullptr && this != arrays && name.size() >= 3 && name.compare(name.size() - 2, 2, "[]") == 0)
    return arrays->members.Lookup(memberName);
  return nullptr;
}

namespace {

bool IsNamedKind(TypeKind k) { return k == TypeKind::Class || k == TypeKind::Struct || k == TypeKind::PObject; }

// The kinds Accepts lets through by class derivation. A Struct or PObject parameter is not among
// them and needs an argument of an equal type.
bool IsReferenceKind(TypeKind k) {
  return k == TypeKind::Class || k == TypeKind::Array || k == TypeKind::Map || k == TypeKind::Func;
}

// A null node or one without a type counts as Void, so callers can compare the result without a
// null check.
const bpType& TypeOfNode(const INode* node) {
  const bpType* t = node != nullptr ? node->GetType() : nullptr;
  return t != nullptr ? *t : SharedType(TypeKind::Void);
}

bool Accepts(const bpType& param, const INode* arg) {
  const bpType& actual = TypeOfNode(arg);
  if (param.Equals(actual)) return true;
  return IsReferenceKind(param.kind) && IsReferenceKind(actual.kind) &&
         ClassDef::IsSameOrDerived(param.classDef, actual.classDef);
}

}  // namespace

// Exact match: the receiver and the result type sit in `args` too, so overloads that differ only
// in those are told apart.
FunctionDef* OverloadNode::FindBySignature(const bpType& signature) const {
  for (FunctionDef* f : functions) {
    const bpType& s = f->signature;
    if (s.kind != signature.kind || s.args.size() != signature.args.size()) continue;
    bool same = true;
    for (size_t i = 0; i < s.args.size() && same; ++i) same = s.args[i].Equals(signature.args[i]);
    // Equal args are not enough for the named kinds, where the signature's own name must agree as
    // well.
    if (same && IsNamedKind(signature.kind) && s.name != signature.name) same = false;
    if (same) return f;
  }
  return nullptr;
}

// The receiver is left out of the comparison because an override's "this" has the derived class's
// type, not the base's.
FunctionDef* OverloadNode::FindOverride(const bpType& signature) const {
  for (FunctionDef* f : functions) {
    if (f->signature.MatchesIgnoringReceiver(signature)) return f;
  }
  return nullptr;
}

// Two passes, each returning the first fit in list order: first by argument types, then generic
// functions by shape. The last entry of a signature is the result type, hence the size less one.
FunctionDef* OverloadNode::FindByArguments(const std::vector<INode*>& args) const {
  for (FunctionDef* f : functions) {
    const auto& params = f->signature.args;
    if (params.empty() || params.size() - 1 != args.size()) continue;
    size_t first = 0;
    // A first parameter of kind Class is matched by kind alone, whichever class the argument has;
    // the loop below then starts at the second argument.
    if (!args.empty() && params[0].kind == TypeKind::Class) {
      if (TypeOfNode(args[0]).kind != TypeKind::Class) continue;
      first = 1;
    }
    bool all = true;
    for (size_t i = first; i < args.size() && all; ++i) all = Accepts(params[i], args[i]);
    if (all) return f;
  }
  // A generic function's signature still holds its types as written, so argument types can't be
  // compared. What counts is the number of arguments and, for a lambda passed to a Func parameter,
  // its number of parameters.
  for (FunctionDef* f : functions) {
    if (f->templateParams.empty()) continue;
    const auto& params = f->signature.args;
    if (params.size() != args.size() + 1) continue;
    bool fits = true;
    for (size_t i = 0; i < args.size() && fits; ++i) {
      if (params[i].kind != TypeKind::Func || args[i] == nullptr || args[i]->kind != kFunctionNode) continue;
      size_t lambdaParams = static_cast<const FunctionNode*>(args[i])->params.size();
      // A Func type also ends with its result: one with three entries takes a lambda of two
      // parameters.
      fits = !params[i].args.empty() && lambdaParams == params[i].args.size() - 1;
    }
    if (fits) return f;
  }
  return nullptr;
}

// Declare gives a constructor the signature {class, parameters..., class}. With an int and a float
// parameter that is four entries, and 4 - 1 - 1 leaves two arguments to match; the caller passes
// no receiver.
FunctionDef* OverloadNode::FindConstructor(const std::vector<INode*>& args) const {
  for (FunctionDef* f : functions) {
    const auto& params = f->signature.args;
    if (params.empty()) continue;
    bool receiver = params[0].kind == TypeKind::Class && params[0].Equals(params.back());
    size_t first = receiver ? 1 : 0;
    // The first test keeps the unsigned subtraction from wrapping when the signature has a single
    // entry that counts as both receiver and result.
    if (params.size() - 1 < first || args.size() != params.size() - 1 - first) continue;
    bool all = true;
    for (size_t i = 0; i < args.size() && all; ++i) {
      const bpType& p = params[first + i];
      const INode* a = args[i];
      // An int literal fits a float parameter, but an int expression of another node kind does
      // not. As the first fit wins, a float overload listed before an int one takes the literal.
      all = (p.kind == TypeKind::Float && a != nullptr && a->kind == kIntNode) || Accepts(p, a);
    }
    if (all) return f;
  }
  return nullptr;
}

// Reports when no constructor fits, without handing back the one found, then turns each named
// initializer into a checked assignment to a field. `initializers` is changed in place.
void ClassDef::ResolveConstructor(CheckContext& ctx, const std::vector<INode*>& args,
                                  std::vector<NamedInitializer>& initializers, INode* node) {
  if (constructors == nullptr) {
    ctx.Error(node, "no constructor found");
    return;
  }
  if (constructors->FindConstructor(args) == nullptr) {
    ctx.Error(node, "no overloaded constructor found");
    return;
  }
  for (NamedInitializer& init : initializers) {
    INode* member = FindMember(init.name);
    // Only fields can be named here; a property or function of that name is reported like an
    // unknown one.
    if (member == nullptr || member->kind != kVariableDef) {
      ctx.Error(init.value, "can't resolve name");
      continue;
    }
    if (init.value != nullptr && init.value->kind == kAssignNode) continue;  // bound by an earlier resolution
    TokenSpan at = init.value != nullptr ? init.value->span : TokenSpan();
    auto* temporary = new LocalNode(0, new bpType(ClassTypeOf(this)));
    auto* target = new IndexNode(temporary, new StringNode(init.name, at), at, true);
    auto* assign = new AssignNode(init.value, target, at);
    init.value = assign;
    // The field's type must be the expected type while the assignment is checked, so the guard has
    // to be set up before Check.
    ExpectedTypeGuard expected(ctx, static_cast<VariableDef*>(member)->type);
    assign->Check(ctx);
  }
}

// Builds a new class on each call, named like "Pair<int,float>", with the type arguments put into
// clones of the members. The template parameters are not copied to it, since ResolveFields passes
// over a class that has them.
ClassDef* ClassDef::Instantiate(const std::vector<bpType>& typeArgs) const {
  auto* inst = new ClassDef(span);
  inst->name = name + "<";
  for (size_t i = 0; i < typeArgs.size(); ++i) {
    if (i > 0) inst->name += ",";
    inst->name += typeArgs[i].ToString(false);
  }
  inst->name += ">";
  inst->isBuiltIn = isBuiltIn;
  inst->isInterface = isInterface;
  const TemplateNames& names = templateParams;
  inst->interfaceFunctions = CloneNodes(interfaceFunctions, names, typeArgs, true);
  inst->properties = CloneNodes(properties, names, typeArgs, true);
  inst->fields = CloneNodes(fields, names, typeArgs, true);
  inst->functions = CloneNodes(functions, names, typeArgs, true);
  inst->constructors = CloneNode(constructors, names, typeArgs);
  inst->destructor = CloneNode(destructor, names, typeArgs);
  inst->baseNames = baseNames;
  return inst;
}

namespace {

int32_t AlignUp(int32_t offset, int32_t align) { return align <= 1 ? offset : (offset + align - 1) / align * align; }

constexpr int32_t kObjectHeaderSize = 16;  // vtable pointer, reference word, padding
constexpr int32_t kWordSize = static_cast<int32_t>(sizeof(TavroWord));

}  // namespace

// The layout the check gives an instance: the header, then per class from
// the root down its new interface table pointers and its fields, each field
// at its own alignment; the size is rounded up to a word.
int32_t ClassDef::InstanceSize(bool withInterfaceTables) const {
  // The walk stops at a repeated class or at kMaxBaseChain, so a cycle among the base classes
  // can't hang it.
  std::vector<const ClassDef*> chain;
  for (const ClassDef* c = this; c != nullptr && chain.size() < static_cast<size_t>(kMaxBaseChain); c = c->baseClass) {
    if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
    chain.push_back(c);
  }
  std::vector<const ClassDef*> seenInterfaces;
  int32_t offset = kObjectHeaderSize;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ClassDef* c = *it;
    for (const ClassDef* i : c->interfaces) {
      // An interface already listed by a base, or twice by one class, takes no second table
      // pointer.
      if (std::find(seenInterfaces.begin(), seenInterfaces.end(), i) != seenInterfaces.end()) continue;
      seenInterfaces.push_back(i);
      if (withInterfaceTables) offset += kWordSize;
    }
    for (const VariableDef* f : c->fields) {
      if (f == nullptr || f->isStatic || f->type == nullptr) continue;
      int32_t size = f->type->SizeOf();
      if (size == 0) continue;
      // From offset 16, a field of size 1 ends at 17; one of size 4 and alignment 4 then starts at
      // 20 and ends at 24.
      offset = AlignUp(offset, f->type->AlignOf()) + size;
    }
    // Rounding after each class, not just at the end, starts the next class's part on a word
    // boundary.
    offset = AlignUp(offset, kWordSize);
  }
  return offset;
}

namespace {

// Base entries go in first, so inherited slots keep their numbers and a derived class only
// replaces entries or appends new ones. Slot order follows declaration order, with functions
// before properties.
void BuildVirtualTableOf(const ClassDef* cls, std::vector<FunctionDef*>& table, int32_t depth) {
  if (cls->baseClass != nullptr && depth < kMaxBaseChain) {
    BuildVirtualTableOf(cls->baseClass, table, depth + 1);
  } else if (table.empty()) {
    // Slot 0 is reserved at the root; the destructor store below relies on it. Each level
    // overwrites that slot, so the most derived class's entry stays.
    table.push_back(nullptr);
  }
  table[0] = cls->destructor;
  auto put = [&table](int32_t slot, FunctionDef* f) {
    if (slot < 0) return;
    if (static_cast<size_t>(slot) >= table.size()) table.resize(slot + 1, nullptr);
    table[slot] = f;
  };
  for (FunctionDef* f : cls->functions) {
    if (f == nullptr) continue;
    if (f->isVirtual) {
      table.push_back(f);
    } else if (f->isOverride && f->vtableSlot != -1) {
      put(f->vtableSlot, f);
    }
  }
  // A virtual property takes two adjacent slots even if an accessor is null, so the setter is
  // found at vtableSlot + 1. An override that has only one accessor leaves the other inherited.
  for (FieldDef* p : cls->properties) {
    if (p == nullptr) continue;
    if (p->isOverride && p->vtableSlot != -1) {
      if (p->getter != nullptr) put(p->vtableSlot, p->getter);
      if (p->setter != nullptr) put(p->vtableSlot + 1, p->setter);
    } else if (p->isVirtual) {
      table.push_back(p->getter);
      table.push_back(p->setter);
    }
  }
}

}  // namespace

// `table` should come in empty: entries already there would stay and shift the numbers of the
// appended slots.
void ClassDef::BuildVirtualTable(std::vector<FunctionDef*>& table) const { BuildVirtualTableOf(this, table, 0); }

// Searches the symbol scopes from the innermost out, then the local scopes, so a name in any
// symbol scope wins over a local definition. Only the first search sets symbolIndex.
bool bpCapture::Resolve(CheckContext& ctx, INode* lambda, int32_t index) {
  captureIndex = index;
  for (auto it = ctx.symbolScopes.rbegin(); it != ctx.symbolScopes.rend(); ++it) {
    auto found = (*it)->Find(name);
    if (found == (*it)->end()) continue;
    const LocalSymbol& symbol = found.value();
    if (symbol.type != nullptr) type = *symbol.type;
    // A capture holds a copy: a `ref` parameter gives the value it refers to.
    type.isRef = 0;
    capturedNode = symbol.node;
    symbolIndex = symbol.index;
    return true;
  }
  for (auto it = ctx.localScopes.rbegin(); it != ctx.localScopes.rend(); ++it) {
    auto found = (*it)->Find(name);
    if (found == (*it)->end()) continue;
    VarDefNode* definition = found.value();
    capturedNode = definition;
    // A definition that has no type yet still resolves; the capture's type then stays as it was.
    if (definition != nullptr && definition->GetType() != nullptr) type = *definition->GetType();
    return true;
  }
  ctx.Error(lambda, FormatCompileMessage("Could not resolve %s for capturing", name));
  return false;
}
