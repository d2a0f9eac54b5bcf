// Class code: the class driver that reserves vtables and generates every
// member, the run-time type records, the cast that reads them, and the
// linking of a class's code into its vtables.
#include <algorithm>
#include <cstring>

#include "tavro/compiler/check_support.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/name_map.h"
#include "tavro/containers/array_class.h"
#include "tavro/containers/map_class.h"

namespace {

void GenerateMember(ClassDef* cls, FunctionDef* f, x86GeneratorFactory& factory) {
  if (f == nullptr || f->code != 0 || f->native != 0 || !f->templateParams.empty()) return;
  Generator* gen = factory.Create();
  cls->generators.emplace_back(gen);
  GenerateFunction(f, *gen, factory);
}

// A lambda without captures is a plain function of its class.
void GenerateLambda(ClassDef* cls, FunctionNode* lambda, x86GeneratorFactory& factory) {
  if (lambda == nullptr || !lambda->captures.empty() || factory.lambdaCode.count(lambda) != 0) return;
  Generator* gen = factory.Create();
  cls->generators.emplace_back(gen);
  gen->lineSink = &lambda->lines;
  gen->EmitInitMask();
  BindParameters(*gen, lambda->params, lambda->returnType, false);
  if (lambda->body != nullptr) {
    ResultDest none;
    lambda->body->Emit(*gen, nullptr, none);
  }
  gen->EmitEnd();
  factory.lambdaCode[lambda] = gen->Generate(nullptr);
}

template <class T>
T* Own(ClassDef* cls, T* record) {
  cls->ownedAllocations.emplace_back(record);
  return record;
}

const TavroWord* VtableOf(TavroWord object) {
  const TavroWord* vtable = nullptr;
  std::memcpy(&vtable, reinterpret_cast<const void*>(object), sizeof vtable);
  return vtable;
}

// A type and the types its values also are: for a class, its base chain
// and the interfaces of each class on it.
std::vector<bpType> TypeAndSupers(const bpType& type) {
  std::vector<bpType> all = {type};
  if (type.kind != TypeKind::Class || type.classDef == nullptr) return all;
  std::vector<ClassDef*> seen;
  auto add = [&](ClassDef* c) {
    if (c == nullptr || std::find(seen.begin(), seen.end(), c) != seen.end()) return;
    seen.push_back(c);
    if (c != type.classDef) all.push_back(ClassTypeOf(c));
  };
  int32_t steps = 0;
  for (ClassDef* c = type.classDef; c != nullptr && steps < kMaxBaseChain; c = c->baseClass, ++steps) {
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) break;
    add(c);
    for (ClassDef* i : c->interfaces) add(i);
  }
  return all;
}

// The other container classes that already exist whose items an instance of
// `cls` holds as well (B[] for a D[] when D derives from B): the element
// matching of the check accepts them, so the cast of such a match does too.
std::vector<ClassDef*> CovariantContainers(const ClassDef* cls) {
  std::vector<ClassDef*> found;
  auto take = [&](const std::string& name) {
    ClassDef* c = TypeTable().Lookup(name);
    if (c != nullptr && c != cls && c->isContainer != 0 && std::find(found.begin(), found.end(), c) == found.end())
      found.push_back(c);
  };
  if (cls->containerArgs.size() == 1) {
    for (const bpType& e : TypeAndSupers(cls->containerArgs[0])) take(ArrayClassName(e));
  } else if (cls->containerArgs.size() == 2) {
    const std::vector<bpType> keys = TypeAndSupers(cls->containerArgs[0]);
    const std::vector<bpType> values = TypeAndSupers(cls->containerArgs[1]);
    for (const bpType& k : keys)
      for (const bpType& v : values) take(MapClassName(k, v));
  }
  return found;
}

}  // namespace

const TavroWord* ClassVtable(const ClassDef* cls, size_t k) {
  if (cls == nullptr || k >= cls->vtableStorage.size() || cls->vtableStorage[k].empty()) return nullptr;
  return cls->vtableStorage[k].data() + 1;
}

TavroTypeDescriptor* TypeDescriptorOf(ClassDef* cls) {
  if (cls == nullptr) return nullptr;
  if (cls->typeDescriptor == nullptr) {
    cls->typeDescriptor = Own(cls, new TavroTypeDescriptor());
    cls->typeDescriptor->cls = cls;
    cls->typeDescriptor->vtable = ClassVtable(cls, 0);
  }
  return cls->typeDescriptor;
}

void LinkFactoryCode(x86GeneratorFactory& factory) {
  for (const auto& gen : factory.ownedGenerators) gen->Link();
}

void GenerateClassCode(ClassDef* cls, x86GeneratorFactory& factory) {
  if (cls == nullptr || !cls->templateParams.empty()) return;
  if (cls->isBuiltIn) {
    // A built-in class has no code of its own, but the instances of generic
    // extension functions (the library's array functions) are entered into
    // the class of their receiver, and their lambdas with them.
    for (size_t i = 0; i < cls->functions.size(); ++i)
      if (cls->functions[i] != nullptr && cls->functions[i]->body != nullptr)
        GenerateMember(cls, cls->functions[i], factory);
    for (FunctionNode* lambda : cls->lambdas) GenerateLambda(cls, lambda, factory);
    return;
  }
  if (cls->vtableStorage.empty()) {
    std::vector<FunctionDef*> table;
    cls->BuildVirtualTable(table);
    // Each table has its record word in front.
    cls->vtableStorage.emplace_back(table.size() + 1, 0);
    for (const auto& entries : cls->vtableEntries) cls->vtableStorage.emplace_back(entries.size() + 1, 0);
  }
  TypeDescriptorOf(cls);
  if (cls->locators.empty()) cls->typeDescriptor->vtable = ClassVtable(cls, 0);
  if (cls->constructors != nullptr) {
    for (FunctionDef* c : cls->constructors->functions) GenerateMember(cls, c, factory);
  }
  if (!DestructorDoesNothing(cls)) GenerateMember(cls, cls->destructor, factory);
  GenerateMember(cls, cls->staticConstructor, factory);
  GenerateMember(cls, cls->staticDestructor, factory);
  // By index: generation never adds functions, but a generic instance may
  // have been added before this pass.
  for (size_t i = 0; i < cls->functions.size(); ++i) GenerateMember(cls, cls->functions[i], factory);
  for (FieldDef* p : cls->properties) {
    if (p == nullptr || p->getterNative != 0) continue;
    GenerateMember(cls, p->getter, factory);
    GenerateMember(cls, p->setter, factory);
  }
  for (FunctionNode* lambda : cls->lambdas) GenerateLambda(cls, lambda, factory);
}

void GenerateWorklists(x86GeneratorFactory& factory) {
  size_t classes = 0, functions = 0;
  while (classes < factory.classWorklist.size() || functions < factory.functionWorklist.size()) {
    while (classes < factory.classWorklist.size()) GenerateClassCode(factory.classWorklist[classes++], factory);
    while (functions < factory.functionWorklist.size()) {
      FunctionDef* f = factory.functionWorklist[functions++];
      if (f == nullptr || f->code != 0 || f->native != 0) continue;
      // A function of no class: the factory keeps its generator.
      Generator* gen = factory.Create();
      factory.ownedGenerators.emplace_back(gen);
      GenerateFunction(f, *gen, factory);
    }
  }
}

void BuildTypeInfo(ClassDef* cls) {
  if (cls == nullptr || !cls->locators.empty()) return;
  TypeDescriptorOf(cls);
  auto* primary = Own(cls, new TavroObjectLocator());
  primary->type = cls->typeDescriptor;
  primary->cls = cls;
  cls->locators.push_back(primary);

  cls->hierarchyDescriptor = Own(cls, new TavroClassHierarchy());
  std::vector<ClassDef*> chain;
  for (ClassDef* c = cls; c != nullptr && chain.size() < static_cast<size_t>(kMaxBaseChain); c = c->baseClass) {
    if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
    chain.push_back(c);
  }
  // A container is its own complete object: the classes it also is join
  // the chain before the root.
  if (cls->isContainer != 0) {
    const std::vector<ClassDef*> also = CovariantContainers(cls);
    chain.insert(chain.begin() + 1, also.begin(), also.end());
  }
  const size_t count = chain.size() + cls->interfaces.size();
  auto* bases = Own(cls, new std::vector<const TavroBaseDescriptor*>(count, nullptr));
  size_t n = 0;
  for (ClassDef* c : chain) {
    // A class without records of its own (a built-in root) still gets an
    // identity, so a cast to it finds it.
    auto* d = Own(cls, new TavroBaseDescriptor());
    d->type = TypeDescriptorOf(c);
    d->isChainClass = 1;
    (*bases)[n++] = d;
  }
  for (size_t i = 0; i < cls->interfaces.size(); ++i) {
    ClassDef* iface = cls->interfaces[i];
    const int32_t offset = i < cls->interfaceOffsets.size() ? cls->interfaceOffsets[i] : 0;
    auto* d = Own(cls, new TavroBaseDescriptor());
    d->type = TypeDescriptorOf(iface);
    d->offset = offset;
    (*bases)[n++] = d;
    auto* locator = Own(cls, new TavroObjectLocator());
    locator->offset = offset;
    locator->type = cls->typeDescriptor;
    locator->index = static_cast<int32_t>(i) + 1;
    locator->cls = cls;
    cls->locators.push_back(locator);
  }
  cls->hierarchyDescriptor->count = static_cast<int32_t>(count);
  cls->hierarchyDescriptor->bases = bases->data();
  for (TavroObjectLocator* l : cls->locators) l->hierarchy = cls->hierarchyDescriptor;
  cls->records = primary;
}

TavroWord ContainerVtable(ClassDef* cls) {
  if (cls == nullptr || cls->isContainer == 0 || cls->vtableStorage.empty() || cls->vtableStorage[0].size() < 2)
    return 0;
  BuildTypeInfo(cls);
  cls->vtableStorage[0][0] = reinterpret_cast<TavroWord>(cls->locators[0]);
  return reinterpret_cast<TavroWord>(ClassVtable(cls, 0));
}

void LinkClassCode(ClassDef* cls) {
  if (cls == nullptr) return;
  // A container class's code is that of the generic extension instances
  // entered into it.
  for (const auto& gen : cls->generators) gen->Link();
  if (cls->isContainer != 0) {
    ContainerVtable(cls);
    return;
  }
  if (cls->vtableStorage.empty()) return;
  BuildTypeInfo(cls);
  for (size_t k = 0; k < cls->vtableStorage.size() && k < cls->locators.size(); ++k)
    cls->vtableStorage[k][0] = reinterpret_cast<TavroWord>(cls->locators[k]);
  // A native member gets its native entry, a script member its code; the
  // interpreter tells the two apart by its registry of bytecode entries.
  auto entry = [](const FunctionDef* f) -> TavroWord {
    if (f == nullptr) return 0;
    return f->native != 0 ? f->native : f->code;
  };
  std::vector<FunctionDef*> table;
  cls->BuildVirtualTable(table);
  std::vector<TavroWord>& primary = cls->vtableStorage[0];
  for (size_t s = 0; s < table.size() && s + 1 < primary.size(); ++s) primary[s + 1] = entry(table[s]);
  for (size_t k = 0; k < cls->vtableEntries.size() && k + 1 < cls->vtableStorage.size(); ++k) {
    std::vector<TavroWord>& words = cls->vtableStorage[k + 1];
    const auto& entries = cls->vtableEntries[k];
    for (size_t s = 0; s < entries.size() && s + 1 < words.size(); ++s) words[s + 1] = entry(entries[s]);
  }
}

const TavroObjectLocator* LocatorOf(TavroWord object) {
  const TavroWord* vtable = VtableOf(object);
  if (vtable == nullptr) return nullptr;
  return reinterpret_cast<const TavroObjectLocator*>(vtable[-1]);
}

TavroWord CompleteObjectOf(TavroWord object) {
  if (object == 0) return 0;
  const TavroObjectLocator* locator = LocatorOf(object);
  if (locator != nullptr && locator->offset < 100) object -= static_cast<TavroWord>(locator->offset);
  return object;
}

TavroWord TavroDynamicCast(TavroWord object, TavroWord, TavroWord, TavroWord target, TavroWord) {
  if (object == 0 || target == 0) return 0;
  const TavroObjectLocator* locator = LocatorOf(object);
  if (locator == nullptr || locator->hierarchy == nullptr) return 0;
  const TavroWord complete = CompleteObjectOf(object);
  const TavroClassHierarchy* h = locator->hierarchy;
  for (int32_t i = 0; i < h->count; ++i) {
    const TavroBaseDescriptor* d = h->bases[i];
    if (d == nullptr || reinterpret_cast<TavroWord>(d->type) != target) continue;
    // Base classes share the object's start; an interface sits at its table.
    return d->isChainClass != 0 ? complete : complete + static_cast<TavroWord>(d->offset);
  }
  return 0;
}
