#include "tavro/runtime/registry/builtin_declarations.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/runtime/bridge/declarations.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/registry/native_registry.h"

namespace {

const bpType& Type(int32_t code) { return NativeTypes()[size_t(code)]; }

std::vector<bpType> ParamTypes(const NativeParam* params) {
  std::vector<bpType> types;
  for (int32_t i = 0; params != nullptr && params[i].name != nullptr; ++i) types.push_back(Type(params[i].type));
  return types;
}

const TavroWord* GameForwarderTable() { return BehaviourForwarders(BehaviourKind::kGame); }
const TavroWord* ObjectForwarderTable() { return BehaviourForwarders(BehaviourKind::kObject); }

// The tie of a behaviour class to its engine object: the base, the owner's
// handle and (object behaviours) the id in the words after the header, the
// constructor that fills them and the destructor that lets the handle go.
void TieBehaviour(ClassDef* cls, const std::string& base) {
  const bool game = base != "Object";
  cls->baseNames.push_back(base);
  // Calls of a hook on a behaviour value go through the object's own slot.
  cls->nativeVtableProvider = game ? &GameForwarderTable : &ObjectForwarderTable;
  // The words hold an engine handle, not a counted object: scripts may
  // compare it but never count or call it.
  cls->fields.push_back(new VariableDef("obj", new bpType("pobject", 0), 0));
  const bpType self(cls->name, 0);
  const bpType owner(base, 0);
  auto* ctor = new FunctionDef("",
                               game ? reinterpret_cast<TavroWord>(&ConstructGameBehaviourNative)
                                    : reinterpret_cast<TavroWord>(&ConstructObjectBehaviourNative),
                               self, {});
  ctor->specialKind = kNativeMember;
  std::string ownerName = base;
  for (char& ch : ownerName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ctor->params = {new bpParam("this", self), new bpParam(ownerName, owner)};
  ctor->signature.args = {self, owner};
  if (!game) {
    cls->fields.push_back(new VariableDef("ID", new bpType(TypeKind::Int), sizeof(TavroWord)));
    ctor->params.push_back(new bpParam("id", bpType(TypeKind::Int)));
    ctor->signature.args.emplace_back(TypeKind::Int);
  }
  ctor->signature.args.push_back(self);
  cls->constructors->Add(ctor);
  cls->destructor = new FunctionDef(cls, kDestructor);
  cls->destructor->native = reinterpret_cast<TavroWord>(&DestroyBehaviourNative);
}

// The physics filter, contact edge and user data types name no class:
// their members stay in the registry but are not declared, since scripts
// could not use them and resolving them would fail at every start.
bool NamesNoClass(int32_t code) { return code == tc::B2Filter || code == tc::B2ContactEdge || code == tc::UserData; }
bool UsesUndeclaredType(const NativeMethod& m) {
  if (NamesNoClass(m.returnType)) return true;
  for (const NativeParam* p = m.params; p != nullptr && p->name != nullptr; ++p)
    if (NamesNoClass(p->type)) return true;
  return false;
}

void DeclareMethod(ClassDef* cls, const NativeClass& record, const NativeMethod& m, int32_t& virtualCounter) {
  std::vector<bpType> params = ParamTypes(m.params);
  const int32_t count = static_cast<int32_t>(params.size());
  if (m.isVirtual && record.prototype == nullptr) {
    // An interface operation: implementations fill its slot; the receiver
    // is the interface pointer itself, not a declared parameter.
    const int32_t skip = m.plain ? 0 : 1;
    std::vector<bpType> declared(params.begin() + std::min(skip, count), params.end());
    auto* f = new IFunctionDef(m.name, Type(m.returnType), declared);
    // Implementations are matched by the whole signature, as a script
    // interface's: the receiver, the parameters, then the result.
    if (!m.plain) {
      f->signature.args = params;
      f->signature.args.push_back(Type(m.returnType));
    }
    if (m.paramNames != nullptr)
      for (int32_t i = skip; i < count; ++i) f->params.push_back(new bpParam(m.paramNames[i], params[size_t(i)]));
    cls->interfaceFunctions.push_back(f);
    cls->isInterface = 1;
    cls->hasDestructorSlot = record.leadingDestructor;
    return;
  }
  bpType returns = Type(m.returnType);
  int32_t firstName = 0;
  const bool constructor = std::string(m.name) == "Init";
  if (constructor && count > 0 && returns.kind == TypeKind::Void) {
    // Init(self, a, b) -> void constructs in place: declared as (a, b) -> self.
    returns = params.front();
    params.erase(params.begin());
    firstName = 1;
  }
  auto* f = new FunctionDef(m.name, m.native.entry, returns, params);
  if (m.isVirtual) {
    // The record's forwarder stays the native, so a call on a behaviour
    // value reaches the object's slot; linking a derived class puts the
    // prototype's entry k into every slot the script leaves alone.
    f->isVirtual = 1;
    ++virtualCounter;
  }
  if (m.paramNames != nullptr)
    for (int32_t i = firstName; i < count; ++i)
      f->params.push_back(new bpParam(m.paramNames[i], params[size_t(i - firstName)]));
  if (!m.plain) f->specialKind = kNativeMember;
  if (constructor) {
    cls->constructors->Add(f);
  } else {
    cls->functions.push_back(f);
  }
}

// Step 7 and the library's run: every error at level 0, then on.
void LogErrors(const CheckContext& ctx) {
  if (LogLevel < kLogError) return;
  for (const CompileError& e : ctx.errors) KES_LOG(kLogError, "%s", e.message.c_str());
}

template <class Map, class Each>
void ForEachClass(Map& map, Each each) {
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it.value() != nullptr) each(it.value());
}

void ResolveBuiltins() {
  CheckContext ctx;
  ForEachClass(TypeTable(), [&](ClassDef* c) { c->Resolve(ctx); });
  ForEachClass(BasicTypeClassTable(), [&](ClassDef* c) { c->Resolve(ctx); });
  ForEachClass(TypeTable(), [&](ClassDef* c) { c->ResolveFields(ctx); });
  ForEachClass(BasicTypeClassTable(), [&](ClassDef* c) { c->ResolveFields(ctx); });
  LogErrors(ctx);
}

void DeclareLibrary(const std::string& libraryText) {
  std::vector<INode*> nodes;
  if (ReadCodeText("#" + libraryText, nodes) != CodeTextResult::kUnpacked) {
    if (LogLevel >= kLogError) KES_LOG(kLogError, "decompressing code failed");
    return;
  }
  CompileResult run;
  for (INode* n : nodes) {
    if (n == nullptr) continue;
    if (n->kind == kExtensionDef) {
      run.extensions.push_back(static_cast<ExtensionDef*>(n));
    } else if (n->kind == kClassDef) {
      run.classes.push_back(static_cast<ClassDef*>(n));
    } else {
      delete n;
    }
  }
  for (ClassDef* c : run.classes) {
    ClassDef*& slot = TypeTable().GetOrInsert(c->name);
    // A library class of a taken name leaves the earlier one to its owner:
    // the registry's classes stay in the kind table or are replaced here.
    if (slot != nullptr && slot != ArrayClass()) delete slot;
    slot = c;
  }
  CheckContext ctx;
  RunCompilePhases(run, ctx);
  LogErrors(ctx);
  for (ExtensionDef* e : run.extensions) LibraryExtensions().push_back(e);
}

}  // namespace

std::vector<ExtensionDef*>& LibraryExtensions() {
  static std::vector<ExtensionDef*> list;
  return list;
}

void ReleaseLibrary() {
  if (ClassDef* shared = ArrayClass()) {
    // The shared class outlives the scripts: what the extensions entered goes.
    for (OverloadNode* set : shared->ownedOverloads) {
      set->functions.clear();
      delete set;
    }
    shared->ownedOverloads.clear();
    shared->members.Clear();
    // So do the generic instances the library's calls made in it (every
    // function of its own is a native), their lambdas and their code.
    std::vector<FunctionDef*> natives;
    for (FunctionDef* f : shared->functions) {
      if (f != nullptr && f->native == 0) {
        delete f;
      } else {
        natives.push_back(f);
      }
    }
    shared->functions = std::move(natives);
    shared->lambdas.clear();
    shared->generators.clear();
    shared->isResolved = 0;
    shared->fieldsResolved = 0;
    shared->isChecked = 0;
  }
  for (ExtensionDef* e : LibraryExtensions()) delete e;
  LibraryExtensions().clear();
}

void DeclareNativeEnum(const NativeEnum& record) {
  auto* e = new EnumDef();
  e->name = record.name;
  for (const NativeEnumValue* v = record.values; v != nullptr && v->name != nullptr; ++v)
    e->entries.push_back({v->name, v->value});
  EnumDef*& slot = EnumTable().GetOrInsert(record.name);
  delete slot;
  slot = e;
}

ClassDef* DeclareNativeClass(const NativeClass& record) {
  auto* cls = new ClassDef();
  cls->name = record.name;
  const TypeKind kind = KeywordKind(record.name);
  if (kind != TypeKind::Class) {
    BasicTypeClassTable().GetOrInsert(kind) = cls;
  } else {
    TypeTable().GetOrInsert(record.name) = cls;
  }
  cls->constructors = new OverloadNode();
  if (record.size > 0) {
    cls->isValueType = 1;
    cls->structSize = record.size;
    cls->destroyValue = record.destroy;
    cls->copyValue = record.copy;
    cls->assignValue = record.assign;
  }
  if (record.pointerClass) cls->isNativePointer = 1;
  if (record.base != nullptr) TieBehaviour(cls, record.base);
  int32_t virtualCounter = 1;
  for (const NativeMethod* m = record.methods; m != nullptr && m->name != nullptr; ++m)
    if (!UsesUndeclaredType(*m)) DeclareMethod(cls, record, *m, virtualCounter);
  for (const NativeProperty* p = record.properties; p != nullptr && p->name != nullptr; ++p) {
    if (NamesNoClass(p->type)) continue;
    auto* f = new FieldDef(p->name, Type(p->type), p->getter.entry, p->setter.entry, p->member != 0);
    f->isStatic = p->isStatic;
    cls->properties.push_back(f);
  }
  for (const NativeField* f = record.fields; f != nullptr && f->name != nullptr; ++f)
    if (!NamesNoClass(f->type)) cls->fields.push_back(new VariableDef(f->name, new bpType(Type(f->type)), f->offset));
  return cls;
}

void DeclareBuiltinsWithLibrary(const TKestralune& database, const std::string& libraryText) {
  RegisterTypeKeywords();
  for (int32_t i = 0; i < kNativeEnumCount; ++i) DeclareNativeEnum(NativeEnums()[i]);
  for (int32_t i = 0; i < kNativeClassCount; ++i) DeclareNativeClass(NativeClasses()[i]);
  DeclareCoreClasses();
  DeclareEngineClasses(database);
  DeclareCoreClassesAfterEngine();
  ResolveBuiltins();
  FillTableClassVtables();
  DeclareLibrary(libraryText);
}

void DeclareBuiltins(const TKestralune& database) { DeclareBuiltinsWithLibrary(database, EmbeddedLibraryText()); }
