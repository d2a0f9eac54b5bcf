/*
 * Represents a Tavro type as a kind with nested arguments, and provides its printing, comparison,
 * layout and value handling. A type starts as written text and becomes usable once Resolve has
 * bound its arguments and then its class, creating template, array, map and function classes on
 * first naming. The printed form doubles as the key of the class tables, so ToString, Resolve and
 * the registered names must agree. After binding, SizeOf, GetValueOps and GetReleaseFunction read
 * the bound class to say how a value is stored, copied and released. The routines at the end do
 * that work on addresses passed as TavroWord; those for held strings also share one tally of the
 * script memory they have taken.
 */
#include "tavro/compiler/type_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generic_class_hooks.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_memory.h"

// A moved-from vector or string is only promised to be valid, not empty, so the source is cleared
// by hand. Its kind, class, extra and ref flag stay as they were.
bpType::bpType(bpType&& o) noexcept
    : kind(o.kind),
      args(std::move(o.args)),
      name(std::move(o.name)),
      classDef(o.classDef),
      extra(o.extra),
      isRef(o.isRef) {
  o.args.clear();
  o.name.clear();
}

bpType& bpType::operator=(bpType&& o) noexcept {
  // Without this test a self-move would run into the clears below and lose the arguments and the
  // name.
  if (this != &o) {
    kind = o.kind;
    args = std::move(o.args);
    name = std::move(o.name);
    classDef = o.classDef;
    extra = o.extra;
    isRef = o.isRef;
    o.args.clear();
    o.name.clear();
  }
  return *this;
}

namespace {

// The separator is a bare comma and each argument keeps its ref, as in `int,ref Foo`. The text
// becomes part of class table keys, so a change of format here makes lookups of registered names
// miss.
std::string JoinArgs(const std::vector<bpType>& args, size_t first = 0) {
  std::string out;
  for (size_t i = first; i < args.size(); ++i) {
    if (i > first) out += ',';
    out += args[i].ToString(false);
  }
  return out;
}

// A printed argument that is missing prints empty, as a kind above 21 does.
std::string ArgText(const std::vector<bpType>& args, size_t i) {
  return i < args.size() ? args[i].ToString(false) : std::string();
}

// The kinds whose name Equals compares. Enum is not among them, so two Enum types are equal
// whatever their names.
bool IsNamedKind(TypeKind k) { return k == TypeKind::Class || k == TypeKind::Struct || k == TypeKind::PObject; }

}  // namespace

// Covers the kinds that print without arguments. The others give an empty string here because
// ToString builds their text itself; it also prints Type as `Class<name>` before ever asking this
// method.
std::string bpType::KindName(TypeKind k, const std::string& typeName) {
  switch (k) {
    case TypeKind::Void:
      return "void";
    case TypeKind::Infer:
    case TypeKind::Placeholder:
      return "<>";
    case TypeKind::Any:
      return "any";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::Int:
      return "int";
    case TypeKind::Char:
      return "char";
    case TypeKind::Float:
      return "float";
    case TypeKind::Double:
      return "double";
    case TypeKind::Long:
      return "long";
    case TypeKind::Enum:
      return typeName;
    case TypeKind::String:
      return "string";
    case TypeKind::Type:
      return "type";
    default:
      return std::string();
  }
}

// `omitRef` drops only the outermost ref; nested arguments keep theirs, so `ref Box<ref Foo>`
// prints as `Box<ref Foo>`. Resolve uses that form as a key, which lets a ref and a plain naming
// share one class.
std::string bpType::ToString(bool omitRef) const {
  const std::string prefix = (isRef && !omitRef) ? "ref " : "";
  switch (kind) {
    case TypeKind::Class:
      if (name == "null") return "object";
      if (!args.empty()) return prefix + name + "<" + JoinArgs(args) + ">";
      return prefix + name;
    case TypeKind::Struct:
    case TypeKind::PObject:
      // Neither ref nor arguments are printed for these kinds, so binding a Class to a value class
      // can change its text: `ref point` becomes `point`.
      return name;
    case TypeKind::Array:
      return prefix + ArgText(args, 0) + "[]";
    case TypeKind::Map:
      return prefix + "Map<" + ArgText(args, 0) + "," + ArgText(args, 1) + ">";
    case TypeKind::FuncPtr:
      return prefix + "FuncPtr<" + JoinArgs(args) + ">";
    case TypeKind::MemFuncPtr:
      return prefix + "MemFuncPtr<" + JoinArgs(args) + ">";
    case TypeKind::Func:
      return prefix + "Func<" + JoinArgs(args) + ">";
    case TypeKind::Range:
      return prefix + "range";
    case TypeKind::Type:
      return "Class<" + name + ">";
    default:
      return prefix + KindName(kind, name);
  }
}

// Reference kinds share the suffix Object and enums use Int; the rest use their printed name with
// the first ASCII letter raised, so `string` gives `String` and a struct `point` gives `Point`.
std::string IndexMemberSuffix(const bpType& type) {
  switch (type.kind) {
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Func:
      return "Object";
    case TypeKind::Enum:
      return "Int";
    default: {
      std::string text = type.ToString(true);
      if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
      return text;
    }
  }
}

// Compares structure, not binding: isRef, classDef and extra are left out, so `ref int` equals
// `int`, and a bound type equals an unbound one of the same kind, name and arguments.
bool bpType::Equals(const bpType& other) const {
  if (kind != other.kind || args.size() != other.args.size()) return false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].Equals(other.args[i])) return false;
  }
  if (IsNamedKind(kind) && name != other.name) return false;
  return true;
}

bool bpType::SameParameters(const bpType& other) const {
  if (kind != other.kind || args.size() != other.args.size()) return false;
  // The last argument is left out: `Func<int,bool>` and `Func<int,string>` match. Writing `i + 1 <
  // size` rather than `i < size - 1` keeps an empty list from wrapping around to a huge bound.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (!args[i].Equals(other.args[i])) return false;
  }
  return true;
}

// For named kinds the name alone decides, without a look at the arguments. Otherwise the first
// argument must be a Class on both sides, of any name, and the rest must be equal:
// `MemFuncPtr<Foo,int>` matches `MemFuncPtr<Bar,int>`. Types without arguments, such as two ints,
// do not match.
bool bpType::MatchesIgnoringReceiver(const bpType& other) const {
  if (IsNamedKind(kind) && kind == other.kind) return name == other.name;
  if (kind != other.kind || args.size() != other.args.size()) return false;
  if (args.empty()) return false;
  if (args[0].kind != TypeKind::Class || other.args[0].kind != TypeKind::Class) return false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!args[i].Equals(other.args[i])) return false;
  }
  return true;
}

// Decided by kind alone, so a Struct counts as wide even when its structSize is 4.
bool bpType::IsWide() const {
  switch (kind) {
    case TypeKind::Double:
    case TypeKind::Long:
    case TypeKind::String:
    case TypeKind::Struct:
    case TypeKind::Range:
      return true;
    default:
      return false;
  }
}

// Func belongs here because ReleaseClosure drops its count through StructDeref. The ref flag plays
// no part; GetReleaseFunction is where it matters.
bool bpType::IsRefCounted() const {
  return kind == TypeKind::Class || kind == TypeKind::Array || kind == TypeKind::Map || kind == TypeKind::Func;
}

// Must list the same kinds for which SizeOf returns 4.
bool bpType::IsFourByte() const {
  switch (kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Enum:
      return true;
    default:
      return false;
  }
}

// Not the opposite of IsRefCounted: Func is in both sets.
bool bpType::NeedsBox() const {
  switch (kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Enum:
    case TypeKind::String:
    case TypeKind::Struct:
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Func:
    case TypeKind::Range:
      return true;
    default:
      return false;
  }
}

// A Struct gets its size from its class, so it reports 0 until Resolve has bound it. Void, Infer
// and Placeholder have no value and give 0 as well.
int32_t bpType::SizeOf() const {
  switch (kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Enum:
      return 4;
    case TypeKind::Double:
    case TypeKind::Long:
      return 8;
    case TypeKind::Range:
      return 16;
    case TypeKind::String:
      return static_cast<int32_t>(sizeof(std::string));
    case TypeKind::Struct:
      return classDef != nullptr ? classDef->structSize : 0;
    case TypeKind::Any:
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Func:
    case TypeKind::Type:
    case TypeKind::PObject:
      return static_cast<int32_t>(sizeof(TavroWord));
    default:
      return 0;
  }
}

int32_t bpType::AlignOf() const {
  switch (kind) {
    case TypeKind::Range:
      return 4;  // four int32 words
    case TypeKind::String:
      return static_cast<int32_t>(alignof(std::string));
    case TypeKind::Struct: {
      // A value class records only its size; its alignment is the largest
      // power of two up to a word that divides it.
      int32_t size = SizeOf();
      // With an 8-byte word, a size of 12 fails at 8 and settles on 4, and a size of 6 settles on
      // 2. A size of 0 divides evenly at once and yields a whole word.
      int32_t align = static_cast<int32_t>(sizeof(TavroWord));
      while (align > 1 && size % align != 0) align /= 2;
      return align;
    }
    default: {
      int32_t size = SizeOf();
      // The remaining kinds are aligned to their own size. Zero is no valid alignment, so kinds
      // without a value get 1.
      return size == 0 ? 1 : size;
    }
  }
}

// Adds up the names and kinds of the direct arguments without regard to order, so
// `Map<int,string>` and `Map<string,int>` share a bucket and Equals has to tell them apart. The
// sum may wrap, which is harmless for unsigned values; a bucket count of 0 gives 0 instead of
// dividing by it.
uint32_t bpType::Hash(uint32_t bucketCount) const {
  uint32_t h = HashName(name) + static_cast<uint32_t>(args.size()) + static_cast<uint32_t>(kind) * 23054u;
  for (const bpType& a : args) h += HashName(a.name) + static_cast<uint32_t>(a.kind);
  return bucketCount == 0 ? 0 : h % bucketCount;
}

namespace {

// Each entry sits behind its own unique_ptr, so the ValueOps address handed out by GetValueOps
// stays valid while the chain's vector grows.
struct ValueOpsEntry {
  bpType key;
  ValueOps ops;
};

// The process-wide table of value operations: 128 chains, entries appended.
std::array<std::vector<std::unique_ptr<ValueOpsEntry>>, 128>& ValueOpsTable() {
  static std::array<std::vector<std::unique_ptr<ValueOpsEntry>>, 128> table;
  return table;
}

}  // namespace

// Operations are worked out on the first request and then shared by every equal type that reaches
// the same chain. A Struct must therefore be bound before it is first asked for: an entry made
// without a class keeps its default operations, and later requests find that entry. The 128 passed
// to Hash has to match the number of chains.
const ValueOps* bpType::GetValueOps() const {
  auto& chain = ValueOpsTable()[Hash(128)];
  for (const auto& e : chain) {
    if (e->key.Equals(*this)) return &e->ops;
  }
  auto entry = std::make_unique<ValueOpsEntry>();
  entry->key = *this;
  ValueOps& ops = entry->ops;
  switch (kind) {
    case TypeKind::String:
      ops.destroy = DestroyString;
      ops.assign = AssignString;
      ops.copyConstruct = CopyString;
      ops.size = static_cast<int32_t>(sizeof(std::string));
      break;
    case TypeKind::Struct:
    case TypeKind::Range:
      if (classDef != nullptr) {
        ops.destroy = classDef->destroyValue;
        ops.assign = classDef->assignValue;
        ops.copyConstruct = classDef->copyValue;
        ops.size = classDef->structSize;
      }
      break;
    case TypeKind::Func:
      ops.destroy = ReleaseClosure;
      // A closure value is a single counted pointer. Only its release is set here; the flag marks
      // the word as counted, and no assign or copy routine is filled in.
      ops.isCountedPointer = 1;
      ops.size = static_cast<int32_t>(sizeof(TavroWord));
      break;
    default:
      // The value's own size (a word for references); 4 for kinds without a value.
      ops.size = SizeOf() > 0 ? SizeOf() : 4;
      break;
  }
  chain.push_back(std::move(entry));
  return &chain.back()->ops;
}

// A null result means there is nothing to call. A ref to a class, array, map or function gets no
// release unless `forceRelease` asks for one, while strings and structs ignore the ref flag.
// `weak` selects the weak count for the first three only.
ValueRoutine1 bpType::GetReleaseFunction(bool forceRelease, bool weak) const {
  switch (kind) {
    case TypeKind::String:
      return DestroyString;
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
      if (isRef && !forceRelease) return nullptr;
      return weak ? StructDerefWeak : StructDeref;
    case TypeKind::Struct:
      return classDef != nullptr ? classDef->destroyValue : nullptr;
    case TypeKind::Func:
      if (isRef && !forceRelease) return nullptr;
      return ReleaseClosure;
    default:
      return nullptr;
  }
}

// A template parameter appears in a written type as a Class or Struct bearing the parameter's
// name, and is replaced whole. With T standing for int, `Map<string,T>` becomes `Map<string,int>`.
// Names without a matching type are left alone. Classes are not carried over to rebuilt types, so
// the result still has to go through Resolve.
bpType bpType::Substitute(const bpType& type, const std::vector<std::string>& names, const std::vector<bpType>& types) {
  if (type.kind == TypeKind::Class || type.kind == TypeKind::Struct) {
    for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
      if (names[i] == type.name) return types[i];
    }
  }
  bpType out(type.kind);
  out.name = type.name;
  // The ref modifier is part of the written type and survives the copy.
  out.isRef = type.isRef;
  out.args.reserve(type.args.size());
  for (const bpType& a : type.args) out.args.push_back(Substitute(a, names, types));
  return out;
}

// One unbound type per kind, indexed by the kind's number, so the 22 must follow the TypeKind
// values 0 to 21. A number outside that range gives Void.
const bpType& SharedType(TypeKind kind) {
  static const std::array<bpType, 22> shared = [] {
    std::array<bpType, 22> all;
    for (int32_t k = 0; k < 22; ++k) all[k].kind = static_cast<TypeKind>(k);
    return all;
  }();
  int32_t k = static_cast<int32_t>(kind);
  return shared[(k >= 0 && k < 22) ? k : 0];
}

// ToString recognises a Class by this name and prints it as `object`.
const bpType& NullType() {
  static const bpType type("null", 0);
  return type;
}

const bpType& WideStringType() {
  static const bpType type = [] {
    bpType t(TypeKind::Struct);
    t.name = "wstring";
    return t;
  }();
  return type;
}

// The result is already bound to `cls`. The native-pointer test comes second, so it wins for a
// class that carries both flags. A null class gives a Class type with no name.
bpType ClassTypeOf(ClassDef* cls) {
  bpType t(TypeKind::Class);
  if (cls == nullptr) return t;
  t.name = cls->name;
  t.classDef = cls;
  if (cls->isValueType) t.kind = TypeKind::Struct;
  if (cls->isNativePointer) t.kind = TypeKind::PObject;
  return t;
}

// --- Resolution --------------------------------------------------------

namespace {

// Binds the class found: a value class becomes Struct (Double and Long keep
// their kind), a native-pointer class PObject.
void Adjust(bpType& t, ClassDef* cls) {
  t.classDef = cls;
  // Double and Long arrive here through the basic type table. As Struct they would take their size
  // from structSize and start to need a box.
  if (cls->isValueType && t.kind != TypeKind::Double && t.kind != TypeKind::Long) t.kind = TypeKind::Struct;
  if (cls->isNativePointer) t.kind = TypeKind::PObject;
}

}  // namespace

// Gives the template as declared, for instance `Box<K,V>`, which Resolve stores with an instance's
// origin and passes along when it reports endless expansion.
std::string WrittenTemplate(const std::string& name, const std::vector<std::string>& params) {
  std::string written = name + "<";
  for (size_t i = 0; i < params.size(); ++i) written += (i > 0 ? "," : "") + params[i];
  return written + ">";
}

namespace {

TokenSpan SpanOf(const INode* node) { return node != nullptr ? node->span : TokenSpan(0, 0); }

// The first hit wins, so a class in this check's instances hides one of the same name in the
// process-wide, run or script tables. `instances` holds templates under their plain names next to
// the instances made from them.
ClassDef* LookupClass(CheckContext& ctx, const std::string& name) {
  if (ClassDef* c = ctx.instances.Lookup(name)) return c;
  if (ClassDef* c = TypeTable().Lookup(name)) return c;
  if (ClassDef* c = ctx.runClasses.Lookup(name)) return c;
  return ScriptClassTable().Lookup(name);
}

EnumDef* LookupEnum(CheckContext& ctx, const std::string& name) {
  if (EnumDef* e = ctx.enums.Lookup(name)) return e;
  return EnumTable().Lookup(name);
}

}  // namespace

// Binds this type in place and may change its kind. False means it could not be bound. True does
// not promise a class: function pointers, basic kinds missing from their table, and arrays or maps
// that could not be built all return true without setting one, so callers that need classDef must
// test it.
bool bpType::Resolve(CheckContext& ctx, INode* node) {
  switch (kind) {
    case TypeKind::Void:
      return true;
    case TypeKind::Enum: {
      if (EnumDef* e = LookupEnum(ctx, name)) {
        extra = e;
        classDef = EnumClass();
        return true;
      }
      // An Enum without a name is accepted as the general enum type; it gets the shared enum class
      // but no definition in `extra`.
      if (name.empty()) {
        classDef = EnumClass();
        return true;
      }
      ctx.Error(node, FormatCompileMessage("can't resolve %s", name));
      return false;
    }
    case TypeKind::Class:
    case TypeKind::Struct:
    case TypeKind::Type:
    case TypeKind::PObject: {
      if (args.empty()) {
        if (ClassDef* c = LookupClass(ctx, name)) {
          Adjust(*this, c);
          return true;
        }
        // An enum's name can arrive as a Class type. Classes are tried first, so a class hides an
        // enum of the same name; on a match the kind switches to Enum, and with it the size and
        // release rules.
        if (EnumDef* e = LookupEnum(ctx, name)) {
          kind = TypeKind::Enum;
          extra = e;
          classDef = EnumClass();
          return true;
        }
        ctx.Error(node, FormatCompileMessage("can't resolve %s", name));
        return false;
      }
      ClassDef* templ = ctx.instances.Lookup(name);
      if (templ == nullptr) {
        // The name is no template of this check, but the whole text, such as `Foo<int>`, may be
        // registered as a class of its own. Its arguments are still bound, for later comparison
        // and layout.
        if (ClassDef* c = TypeTable().Lookup(ToString(true))) {
          for (bpType& a : args) {
            if (!a.Resolve(ctx, node)) return false;
          }
          Adjust(*this, c);
          return true;
        }
        ctx.Error(node, FormatCompileMessage("can't resolve %s", ToString(false)));
        return false;
      }
      // Tested before the arguments are bound, so a wrong count creates no instances for them.
      if (templ->templateParams.size() != args.size()) {
        ctx.Error(node, "template arguments count mismatch");
        return false;
      }
      // The arguments are bound wherever the type is named, also when its
      // instance exists already: two namings of Box<point> compare their
      // arguments, and an unbound point is not the value class point. The
      // arguments' own instances are made here too, so an argument that
      // cannot be bound is reported once, at this node, and the levels of
      // instances are those of the written nesting.
      for (bpType& a : args) {
        if (!a.Resolve(ctx, node)) return false;
      }
      // A ref to an instance is the same instance: the key leaves the ref
      // out, or the array class's `ref Box<int>` element would make a second
      // Box<int>, checked again and reporting everything twice.
      const std::string key = ToString(true);
      // The key was printed after the arguments were bound, because binding can change their text:
      // an argument written `ref point` prints as `point` once it is a Struct, and both spellings
      // must find the same instance.
      if (ClassDef* c = ctx.instances.Lookup(key)) {
        Adjust(*this, c);
        return true;
      }
      if (ctx.CuttingExpansion(templ)) return false;
      // A template that names a deeper instance of itself would instantiate
      // without end.
      if (ctx.instantiationDepth >= kMaxInstantiationDepth ||
          (ctx.instantiationDepth > 0 && key.size() > kMaxNestedInstanceName)) {
        // The name length counts only inside another instantiation. At depth 0 a long name was
        // written out in the source and cannot be the product of runaway nesting.
        ctx.ReportEndlessExpansion({templ, WrittenTemplate(templ->name, templ->templateParams), SpanOf(node), 0});
        return false;
      }
      ClassDef* inst = templ->Instantiate(args);
      // Registered before its members are resolved, so a member that names the same instance finds
      // it in the lookup above instead of instantiating it again without end.
      ctx.instances.GetOrInsert(key) = inst;
      OwnProcessClass(inst);
      const int32_t outer = ctx.instantiationDepth;
      ctx.instantiationDepth = outer + 1;
      // The chain keeps this element's address while nested instances add origins of their own, so
      // `instanceOrigins` must be a container that does not move its elements on insertion.
      InstanceOrigin& origin = ctx.instanceOrigins[inst];
      origin = {templ, WrittenTemplate(templ->name, templ->templateParams), SpanOf(node), ctx.instantiationDepth};
      ctx.declaringInstances.push_back(inst);
      ctx.instanceChain.push_back(&origin);
      // Members may name further instances and re-enter this method. The depth, the chain and the
      // declaring list are therefore set up before these two calls and undone in reverse order
      // after them.
      inst->Resolve(ctx);
      inst->ResolveFields(ctx);
      ctx.instanceChain.pop_back();
      ctx.declaringInstances.pop_back();
      ctx.LeaveInstanceLevel(outer);
      classDef = inst;
      // Checked once every instance it is declared among has its members.
      if (ctx.phase == 1) {
        // If `Box<int>` has a `Pair<int>` field, `Pair<int>` is queued while `Box<int>` is still
        // being declared and waits. Once `Box<int>` is done the declaring list is empty and both
        // are checked.
        ctx.pendingInstanceChecks.push_back(inst);
        if (ctx.declaringInstances.empty()) ctx.CheckPendingInstances();
      }
      return true;
    }
    case TypeKind::Array: {
      if (args.size() != 1) {
        ctx.Error(node, "array requires one type");
        return false;
      }
      if (!args[0].Resolve(ctx, node)) return false;
      // An element array that could not be built was reported at this node;
      // an array of it would report again from its members, at no place.
      if (args[0].kind == TypeKind::Array && args[0].classDef == nullptr) return true;
      InstantiateArrayClass(args[0], ctx);
      // The key leaves out the element's own ref: an array of `ref Box<int>` looks up
      // `Box<int>[]`. Printing this type with ToString(true) would keep that inner ref.
      if (ClassDef* c = TypeTable().Lookup(args[0].ToString(true) + "[]")) {
        Adjust(*this, c);
      } else {
        // The error is reported here but the result stays true. The missing class marks the
        // failure, and the test above uses it to keep an enclosing array from reporting again.
        ctx.Error(node, "can't build array with type");
      }
      return true;
    }
    case TypeKind::Map: {
      if (args.size() != 2) {
        ctx.Error(node, "map requires two types");
        return false;
      }
      if (!args[0].Resolve(ctx, node) || !args[1].Resolve(ctx, node)) return false;
      InstantiateMapClass(args[0], args[1], ctx, node);
      // Unlike the array key, this one keeps a ref on the key or value type, since ToString(true)
      // drops only the map's own ref.
      if (ClassDef* c = TypeTable().Lookup(ToString(true))) {
        Adjust(*this, c);
      } else {
        ctx.Error(node, "can't build map with type");
      }
      return true;
    }
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Func: {
      for (bpType& a : args) {
        if (!a.Resolve(ctx, node)) return false;
      }
      // FuncPtr and MemFuncPtr need only their arguments bound; Func goes on to get a class.
      if (kind != TypeKind::Func) return true;
      const std::string printed = ToString(true);
      if (ClassDef* c = TypeTable().Lookup(printed)) {
        Adjust(*this, c);
        return true;
      }
      // One class per printed signature serves the whole process: it is made at the first naming,
      // derives from `object`, and is found by the lookup above from then on.
      ClassDef* cls = new ClassDef();
      cls->name = printed;
      cls->isBuiltIn = 1;
      cls->baseClass = TypeTable().GetOrInsert("object");
      cls->Resolve(ctx);
      cls->Check(ctx);
      TypeTable().GetOrInsert(printed) = cls;
      OwnProcessClass(cls);
      classDef = cls;
      return true;
    }
    default: {
      if (!args.empty()) {
        ctx.Error(node, "type cannot be templated");
        return false;
      }
      // A basic kind without an entry in the table is still resolved; it just has no class.
      if (ClassDef* c = BasicTypeClassTable().Lookup(kind)) Adjust(*this, c);
      return true;
    }
  }
}

// --- Value routines ----------------------------------------------------

TavroWord DestroyString(TavroWord place) {
  // Ends the string's lifetime but leaves the storage to its owner. The place must hold a live
  // string.
  std::destroy_at(reinterpret_cast<std::string*>(place));
  return 0;
}

TavroWord AssignString(TavroWord destination, TavroWord source) {
  if (destination != source) *reinterpret_cast<std::string*>(destination) = *reinterpret_cast<std::string*>(source);
  return 0;
}

// Swaps instead of copying, so nothing is allocated and the source ends up with the destination's
// old text. The source is still a live string that its owner must destroy.
TavroWord TakeString(TavroWord destination, TavroWord source) {
  if (destination != source) reinterpret_cast<std::string*>(destination)->swap(*reinterpret_cast<std::string*>(source));
  return 0;
}

// The place must be raw storage: a string already living there would be overwritten without being
// destroyed. AssignString is the one for live destinations.
TavroWord CopyString(TavroWord place, TavroWord source) {
  new (reinterpret_cast<void*>(place)) std::string(*reinterpret_cast<const std::string*>(source));
  return place;
}

TavroWord CopyPlainValue(TavroWord place, TavroWord size, TavroWord source) {
  // memmove allows the two ranges to overlap. Note the argument order, with the size between the
  // two addresses.
  if (place != source) std::memmove(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), size);
  return place;
}

namespace {

// What the strings of fields and statics took from the ceiling, all holders
// together. A held string can also grow in place (`+=`, a member that takes
// it by reference) without a store, and then holds more than it took; every
// give-back is bounded by this tally, so such a string can never return bytes
// that other values took.
std::atomic<size_t> heldStringBytes{0};

// Only records the bytes; the caller must already have taken them from script memory. Relaxed
// order is enough because the counter guards no other data.
void TakeHeldStringBytes(size_t bytes) { heldStringBytes.fetch_add(bytes, std::memory_order_relaxed); }

// Lowers the tally by at most what it holds: with 100 bytes recorded, a request for 140 returns
// 100 and leaves 0. A failed exchange reloads `now`, so the bound is worked out again before each
// retry.
void GiveBackHeldStringBytes(size_t bytes) {
  size_t now = heldStringBytes.load(std::memory_order_relaxed);
  size_t back = 0;
  do {
    back = std::min(bytes, now);
  } while (!heldStringBytes.compare_exchange_weak(now, now - back, std::memory_order_relaxed));
  if (back != 0) GiveBackScriptMemory(back);
}

}  // namespace

TavroWord AssignHeldString(TavroWord destination, TavroWord source) {
  if (destination == source) return 0;
  auto& d = *reinterpret_cast<std::string*>(destination);
  const auto& s = *reinterpret_cast<const std::string*>(source);
  const size_t before = StringHeapBytes(d);
  const size_t copy = StringCopyHeapBytes(s);
  if ((before | copy) == 0) {  // both within the small buffer: nothing to count
    d = s;
    return 0;
  }
  // The growth is taken before the copy, so a refusal changes nothing; the
  // copy's real block is trued up after.
  const size_t growth = copy > before ? copy - before : 0;
  // With 0 bytes before and 40 for the copy, 40 are taken here; if the string then really holds
  // 48, the other 8 are added below even past the ceiling. A destination that already holds 100
  // takes nothing for the same copy.
  if (growth != 0) {
    TakeScriptMemory(growth);
    TakeHeldStringBytes(growth);
  }
  d = s;
  const size_t after = StringHeapBytes(d), counted = before + growth;
  if (after > counted) {
    TakeScriptMemoryAnyway(after - counted);
    TakeHeldStringBytes(after - counted);
  } else if (after < counted) {
    GiveBackHeldStringBytes(counted - after);
  }
  return 0;
}

TavroWord DestroyHeldString(TavroWord place) {
  auto* s = reinterpret_cast<std::string*>(place);
  // Measured first, as the string cannot be asked once it is destroyed.
  const size_t bytes = StringHeapBytes(*s);
  std::destroy_at(s);
  if (bytes != 0) GiveBackHeldStringBytes(bytes);
  return 0;
}

TavroWord EmptyHeldString(TavroWord place) {
  auto* s = reinterpret_cast<std::string*>(place);
  const size_t bytes = StringHeapBytes(*s);
  // Swapping with a temporary really frees the block. clear() may keep the capacity, and the bytes
  // given back below would still be in use. The place keeps a live, empty string, unlike after
  // DestroyHeldString.
  std::string().swap(*s);
  if (bytes != 0) GiveBackHeldStringBytes(bytes);
  return 0;
}

// The slot is null before the release runs the object's destructor.
TavroWord ReleaseHeldReference(TavroWord place) {
  auto* slot = reinterpret_cast<TavroWord*>(place);
  const TavroWord object = *slot;
  *slot = 0;
  // Anything the destructor runs that looks at this slot reads null rather than the object being
  // torn down.
  return StructDeref(object);
}

TavroWord ReleaseHeldWeakReference(TavroWord place) {
  auto* slot = reinterpret_cast<TavroWord*>(place);
  const TavroWord object = *slot;
  *slot = 0;
  return StructDerefWeak(object);
}

// A box's payload: raw storage, so a refused copy leaves an empty string
// there for the box's destructor.
TavroWord CopyHeldString(TavroWord place, TavroWord source) {
  const auto& s = *reinterpret_cast<const std::string*>(source);
  const size_t bytes = StringCopyHeapBytes(s);
  // A copy that needs no heap block has nothing to count, so the plain routine is enough.
  if (bytes == 0) return CopyString(place, source);
  try {
    TakeScriptMemory(bytes);
  } catch (...) {
    new (reinterpret_cast<void*>(place)) std::string();
    throw;
  }
  TakeHeldStringBytes(bytes);
  auto* copy = new (reinterpret_cast<void*>(place)) std::string(s);
  const size_t made = StringHeapBytes(*copy);
  // The estimate is corrected to the real block: 40 taken and 48 made adds 8, while 40 taken and
  // 32 made returns 8.
  if (made > bytes) {
    TakeScriptMemoryAnyway(made - bytes);
    TakeHeldStringBytes(made - bytes);
  } else if (made < bytes) {
    GiveBackHeldStringBytes(bytes - made);
  }
  return place;
}

// An initializer's value is already made: it is counted even past the
// ceiling (the next growth is refused), as a refusal here would leave it
// uncounted in its place.
TavroWord CountHeldString(TavroWord place) {
  // Does not know whether the string was counted before, so it must run once per freshly made
  // value; a second call would take the same bytes again.
  const size_t bytes = StringHeapBytes(*reinterpret_cast<const std::string*>(place));
  if (bytes != 0) {
    TakeScriptMemoryAnyway(bytes);
    TakeHeldStringBytes(bytes);
  }
  return 0;
}

TavroWord DestroyWideString(TavroWord place) {
  std::destroy_at(reinterpret_cast<TString*>(place));
  return 0;
}

// The closure's reference word is released like any object's: destroyed
// and freed by the run time when its last reference goes.
TavroWord ReleaseClosure(TavroWord closure) {
  if (closure != 0) StructDeref(closure);
  return 0;
}

TavroWord AssignStrong(TavroWord slot, TavroWord object) {
  TavroWord* cell = reinterpret_cast<TavroWord*>(slot);
  TavroWord old = *cell;
  *cell = object;
  // The new count is taken before the old one is dropped. If the slot already held this object
  // with a count of 1, it goes to 2 and back to 1; the other order would destroy the object while
  // it is being stored.
  if (object != 0) StructIncref(object);
  if (old != 0) StructDeref(old);
  return 0;
}

TavroWord AssignWeak(TavroWord slot, TavroWord object) {
  TavroWord* cell = reinterpret_cast<TavroWord*>(slot);
  TavroWord old = *cell;
  *cell = object;
  // Same order as in AssignStrong, here for the weak count.
  if (object != 0) StructIncrefWeak(object);
  if (old != 0) StructDerefWeak(old);
  return 0;
}

// Touches no counts, so the caller answers for the object's lifetime. Returns the slot, where the
// counted versions return 0.
TavroWord AssignRaw(TavroWord slot, TavroWord object) {
  *reinterpret_cast<TavroWord*>(slot) = object;
  return slot;
}

TavroWord ObjectsDiffer(TavroWord a, TavroWord b) { return a != b ? 1 : 0; }

// Only the lowest bit of each word is read, so 2 counts as false. Both operands are computed
// before the call, so nothing is short-circuited here.
TavroWord LogicalAnd(TavroWord a, TavroWord b) { return ((a & 1) != 0 && (b & 1) != 0) ? 1 : 0; }

TavroWord LogicalOr(TavroWord a, TavroWord b) { return ((a & 1) != 0 || (b & 1) != 0) ? 1 : 0; }

TavroWord RangeInit(TavroWord place, TavroWord first, TavroWord second, TavroWord third) {
  // The third word is fixed at 1 and the third argument lands in the fourth: first 2, second 10
  // and third 3 are stored as 2, 10, 1, 3. Each argument is cut to its low 32 bits.
  int32_t words[4] = {static_cast<int32_t>(first), static_cast<int32_t>(second), 1, static_cast<int32_t>(third)};
  std::memcpy(reinterpret_cast<void*>(place), words, sizeof(words));
  return 0;
}

// `text` must be a non-null, zero-terminated string. The target's address is returned, so the
// result can feed another append.
TavroWord AppendCString(TavroWord string, TavroWord text) {
  reinterpret_cast<std::string*>(string)->append(reinterpret_cast<const char*>(text));
  return string;
}

TavroWord AppendString(TavroWord string, TavroWord other) {
  std::string& s = *reinterpret_cast<std::string*>(string);
  s.append(std::string(*reinterpret_cast<const std::string*>(other)));  // copy first: other may be s
  return string;
}

// The text is converted into a temporary first and then appended, which leaves the existing
// content of the wide string untouched by the conversion.
TavroWord AppendCStringWide(TavroWord wideString, TavroWord text) {
  TString converted;
  Utf8ToWide(converted, reinterpret_cast<const char*>(text));
  reinterpret_cast<TString*>(wideString)->append(converted);
  return wideString;
}

TavroWord AppendStringWide(TavroWord wideString, TavroWord string) {
  TString converted;
  Utf8ToWide(converted, reinterpret_cast<const std::string*>(string)->c_str());
  reinterpret_cast<TString*>(wideString)->append(converted);
  return wideString;
}
