// The class half of the declaration pass: member signatures, bases and
// interfaces bound by name, implicit members, the member table with the
// inherited members, and virtual-table slots.
#include <algorithm>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

namespace {

// Where a base or interface name was found.
enum class FoundIn { kNowhere, kInstances, kTypeTable, kScriptClasses };

ClassDef* LookupBaseName(CheckContext& ctx, const std::string& name, FoundIn& where) {
  // The first table that knows the name wins, in the order instances, type table, classes of this
  // run, script classes. The last two are both reported as kScriptClasses. A miss gives null
  // without an error, which is left to the caller.
  if (ClassDef* c = ctx.instances.Lookup(name)) {
    where = FoundIn::kInstances;
    return c;
  }
  if (ClassDef* c = TypeTable().Lookup(name)) {
    where = FoundIn::kTypeTable;
    return c;
  }
  ClassDef* c = ctx.runClasses.Lookup(name);
  if (c == nullptr) c = ScriptClassTable().Lookup(name);
  if (c != nullptr) {
    where = FoundIn::kScriptClasses;
    return c;
  }
  where = FoundIn::kNowhere;
  return nullptr;
}

// True when walking the base chain from `start` comes back to `cls`.
bool ChainReaches(const ClassDef* start, const ClassDef* cls) {
  // The step limit ends the walk even when the chain loops without passing through `cls`. A null
  // start gives false.
  int32_t steps = 0;
  for (const ClassDef* c = start; c != nullptr && steps < kMaxBaseChain; c = c->baseClass, ++steps) {
    if (c == cls) return true;
  }
  return false;
}

bool IsVirtualFunction(const INode* member) {
  if (member == nullptr || member->kind != kFunctionDef) return false;
  auto* f = static_cast<const FunctionDef*>(member);
  // An override of an override still sits in a slot of its own.
  return f->isVirtual || f->vtableSlot != -1;
}

}  // namespace

// A class counts as its own ancestor. Interfaces are compared directly for each class on the base
// chain; their own bases are not followed.
bool ClassDef::IsSameOrDerived(const ClassDef* ancestor, const ClassDef* cls) {
  if (ancestor == nullptr) return false;
  int32_t steps = 0;
  for (const ClassDef* c = cls; c != nullptr && steps < kMaxBaseChain; c = c->baseClass, ++steps) {
    if (c == ancestor) return true;
    for (const ClassDef* i : c->interfaces) {
      if (i == ancestor) return true;
    }
  }
  return false;
}

void OverloadNode::Add(FunctionDef* function) {
  if (std::find(functions.begin(), functions.end(), function) != functions.end()) return;
  // The newest function goes to the front. As DeclareMembers enters inherited functions first,
  // those of the derived class stand before them in the set.
  functions.insert(functions.begin(), function);
}

void ClassDef::Resolve(CheckContext& ctx) {
  if (isResolved) return;
  // Set before the work starts, so a call that comes back to this class while it is being resolved
  // returns at once.
  isResolved = 1;
  if (!templateParams.empty()) return;

  bool hasStatic = false;
  {
    ClassStackGuard onStack(ctx, this);
    for (FieldDef* p : properties) {
      if (p != nullptr) p->Declare(ctx);
    }
    for (VariableDef* f : fields) {
      if (f == nullptr) continue;
      if (f->type != nullptr) f->type->Resolve(ctx, f);
      hasStatic = hasStatic || f->isStatic;
    }
    if (!isBuiltIn) {
      // From here on a class that is not built in has a constructor set, perhaps an empty one; an
      // empty set is what asks for the default constructor further down.
      if (constructors == nullptr) constructors = new OverloadNode();
      for (FunctionDef* c : constructors->functions) c->owner = this;
      if (destructor == nullptr && !name.empty()) destructor = new FunctionDef(this, kDestructor);
    }
    // One static field is enough to need both static functions. An existing static constructor is
    // kept, whereas the static destructor is made anew.
    if (hasStatic) {
      if (staticConstructor == nullptr) staticConstructor = new FunctionDef(this, kStaticConstructor);
      delete staticDestructor;  // replaced, not leaked
      staticDestructor = new FunctionDef(this, kStaticDestructor);
    }
    if (staticConstructor != nullptr) {
      staticConstructor->owner = this;
      staticConstructor->Declare(ctx);
    }
    // An interface function's slot is its entry in the implementing class's
    // table for this interface, after the destructor when it has one.
    // Stored trees do not carry it.
    int32_t interfaceSlot = hasDestructorSlot ? 1 : 0;
    // With a destructor slot the functions get 1, 2, 3, without one 0, 1, 2. A null entry still
    // uses up its number, so the later ones keep their place, and a slot already set is not
    // changed.
    for (IFunctionDef* i : interfaceFunctions) {
      const int32_t slot = interfaceSlot++;
      if (i == nullptr) continue;
      if (i->vtableSlot < 0) i->vtableSlot = slot;
      i->signature.kind = TypeKind::MemFuncPtr;
      // Built only once: the parameter types without void ones, then the result type. A function
      // taking (int, string) and returning bool gets the args int, string, bool.
      if (i->signature.args.empty()) {
        for (bpParam* p : i->params) {
          if (p == nullptr) continue;
          p->type.Resolve(ctx, p);
          if (p->type.kind != TypeKind::Void) i->signature.args.push_back(p->type);
        }
        i->returnType.Resolve(ctx, i);
        i->signature.args.push_back(i->returnType);
      }
    }
    for (FunctionDef* f : functions) {
      if (f != nullptr) f->Declare(ctx);
    }
    if (constructors != nullptr) {
      for (FunctionDef* c : constructors->functions) c->Declare(ctx);
    }
    if (destructor != nullptr) {
      destructor->owner = this;
      destructor->Declare(ctx);
    }
  }

  // The base class.
  for (const std::string& baseName : baseNames) {
    FoundIn where;
    ClassDef* c = LookupBaseName(ctx, baseName, where);
    if (c == nullptr) {
      ctx.Error(this, FormatCompileMessage("can't resolve %s", baseName));
      continue;
    }
    // The names are walked twice: this pass takes the base class and leaves the interfaces to the
    // second one, which needs the base to be known.
    if (c->isInterface) continue;
    if (baseClass != nullptr) ctx.Error(this, "class already has a baseclass");
    baseClass = c;
  }
  // A base chain that comes back to this class would make every walk over
  // it endless: cut it here.
  if (baseClass != nullptr && ChainReaches(baseClass, this)) {
    baseClass = nullptr;
    ctx.Error(this, "class can't be derived from itself");
  }
  // Without a named base a script class gets "object". A native pointer class falls back to
  // "pobject" if no root was found. The root classes themselves must not become their own base,
  // hence the test before the assignment.
  if (baseClass == nullptr) {
    ClassDef* root = nullptr;
    if (!isBuiltIn) root = TypeTable().Lookup("object");
    if (root == nullptr && isNativePointer) root = TypeTable().Lookup("pobject");
    if (root != this && !ChainReaches(root, this)) baseClass = root;
  }

  // The default constructor.
  if (!isBuiltIn && constructors != nullptr && constructors->functions.empty() && !name.empty()) {
    auto* ctor = new FunctionDef(this, kConstructor);
    // The default constructor repeats the parameters of the base's front constructor and passes
    // them on. If that one takes a parameter a, this one takes a as well and calls the base with
    // a.
    if (baseClass != nullptr && baseClass->constructors != nullptr && !baseClass->constructors->functions.empty()) {
      FunctionDef* baseCtor = baseClass->constructors->functions.front();
      ConstructorCall call{baseClass->name, {}};
      for (const bpParam* p : baseCtor->params) {
        // A base already declared has its receiver among the parameters;
        // this constructor gets a receiver of its own class.
        if (p == nullptr || p->name == "this") continue;
        ctor->params.push_back(new bpParam(p->name, p->type));
        call.arguments.push_back(new VarNode(p->name, TokenSpan(), false));
      }
      ctor->constructorCalls.push_back(std::move(call));
    }
    // Fields marked as constructor parameters follow those of the base. Each adds a parameter and
    // an entry under the field's name in constructorCalls, the list that also holds the base call.
    for (const VariableDef* f : fields) {
      if (f == nullptr || !f->isConstructorParam || f->type == nullptr) continue;
      ctor->params.push_back(new bpParam(f->name, *f->type));
      ctor->constructorCalls.push_back({f->name, {new VarNode(f->name, TokenSpan(), false)}});
    }
    constructors->Add(ctor);
    ctor->Declare(ctx);
  }

  // Interfaces.
  for (const std::string& baseName : baseNames) {
    FoundIn where;
    ClassDef* c = LookupBaseName(ctx, baseName, where);
    if (c == nullptr) {
      ctx.Error(this, FormatCompileMessage("can't resolve %s", baseName));
      continue;
    }
    if (!c->isInterface) continue;
    // An instance that the base class already lists is skipped, so it isn't entered again for this
    // class.
    if (where == FoundIn::kInstances && baseClass != nullptr &&
        std::find(baseClass->interfaces.begin(), baseClass->interfaces.end(), c) != baseClass->interfaces.end())
      continue;
    if (std::find(interfaces.begin(), interfaces.end(), c) != interfaces.end())
      ctx.Error(this, "class already contains interface " + c->name);
    interfaces.push_back(c);
  }

  if (baseClass == nullptr) {
    vtableSlotCount = 1;
  } else {
    // The base has to be resolved first, because its final slot count is where the new slots of
    // this class begin. If the base ends with a count of 4, the first new virtual function here
    // gets slot 4.
    baseClass->Resolve(ctx);
    vtableSlotCount = baseClass->vtableSlotCount;
  }

  // A natively implemented class takes its slots from its native table, in
  // function order; they are virtual, but get no new slots below.
  bool slotsFromTable = false;
  // The order of `functions` must match the native table: three functions get slots 1, 2 and 3
  // with their entries, and the count becomes 4. The word in front of the table holds the type
  // records. If the provider gives null, slots are assigned as for other classes.
  if (nativeVtableProvider != nullptr) {
    const TavroWord* table = nativeVtableProvider();
    if (table != nullptr) {
      slotsFromTable = true;
      records = reinterpret_cast<const void*>(table[-1]);
      int32_t slot = 1;
      for (FunctionDef* f : functions) {
        if (f == nullptr) continue;
        f->vtableSlot = slot;
        f->native = table[slot];
        ++slot;
      }
      vtableSlotCount = slot;
    }
  }

  // This needs the declared signatures, since functions of the same name are told apart by them.
  DeclareMembers(ctx, members);

  // A static member has no receiver to dispatch through, so it takes no
  // slot. Source cannot say "static virtual"; a damaged stored tree can.
  auto staticDispatch = [&](INode* member, bool isStatic, bool dispatched, const std::string& name) {
    if (!isStatic || !dispatched) return false;
    ctx.Error(member, FormatCompileMessage("%s: a static member cannot be virtual or override", name));
    return true;
  };
  for (FunctionDef* f : functions) {
    if (f == nullptr) continue;
    if (staticDispatch(f, f->isStatic, f->isVirtual || f->isOverride, f->name)) {
      f->isVirtual = f->isOverride = 0;
      continue;
    }
    if (baseClass != nullptr && !f->isVirtual && f->isOverride) {
      // Asking the base instead of this class's own table matters: there the override has already
      // replaced the inherited function.
      INode* inherited = baseClass->FindMember(f->name);
      if (inherited != nullptr && inherited->kind == kOverloadNode)
        inherited = static_cast<OverloadNode*>(inherited)->FindOverride(f->signature);
      if (IsVirtualFunction(inherited)) {
        auto* baseFunction = static_cast<FunctionDef*>(inherited);
        // The first argument is the receiver, which differs between the two classes. It is
        // replaced by the base's in a copy, so (Derived, int) is compared as (Base, int) and only
        // real differences are reported.
        bpType asBase = f->signature;
        asBase.kind = baseFunction->signature.kind;
        if (!asBase.args.empty() && !baseFunction->signature.args.empty())
          asBase.args[0] = baseFunction->signature.args[0];
        ctx.CheckTypeMatch(baseFunction->signature, asBase, f, false);
        // An override shares the slot of the function it replaces, so the slot count does not
        // grow.
        f->vtableSlot = baseFunction->vtableSlot;
      }
    }
    if (f->isVirtual && !slotsFromTable) f->vtableSlot = vtableSlotCount++;
  }
  for (FieldDef* p : properties) {
    if (p == nullptr) continue;
    if (staticDispatch(p, p->isStatic, p->isVirtual || p->isOverride, p->name)) {
      p->isVirtual = p->isOverride = 0;
      continue;
    }
    if (baseClass != nullptr && !p->isVirtual && p->isOverride) {
      INode* inherited = baseClass->FindMember(p->name);
      if (inherited != nullptr && inherited->kind == kFieldDef) {
        auto* baseProperty = static_cast<FieldDef*>(inherited);
        if (baseProperty->isVirtual || baseProperty->vtableSlot != -1) {
          p->vtableSlot = baseProperty->vtableSlot;
          p->setterVtableSlot = baseProperty->setterVtableSlot;
        }
      }
    }
    // A virtual property takes two neighbouring slots, getter first: with a count of 5 the getter
    // gets 5, the setter 6, and the count becomes 7.
    if (p->isVirtual) {
      p->vtableSlot = vtableSlotCount;
      p->setterVtableSlot = vtableSlotCount + 1;
      vtableSlotCount += 2;
    }
  }
}

// Enters a function under its name, by the rules of redefinition and
// overloading; new overload sets belong to `owner`.
void EnterFunctionMember(CheckContext& ctx, NameMap<INode*>& table, FunctionDef* f, ClassDef* owner) {
  // A reference into the table, so assigning to `slot` changes the entry itself. It is null for a
  // name not seen before.
  INode*& slot = table.GetOrInsert(f->name);
  if (slot == nullptr) {
    slot = f;
    return;
  }
  if (slot->kind == kOverloadNode) {
    static_cast<OverloadNode*>(slot)->Add(f);
    return;
  }
  if (slot->kind == kFunctionDef) {
    auto* g = static_cast<FunctionDef*>(slot);
    // The tests go from strict to loose. A signature that differs only in its receiver is the
    // derived class's version and replaces the inherited one; F(int) beside F(string) passes all
    // three tests and becomes an overload set.
    if (f->signature.Equals(g->signature)) {
      ctx.Error(f, FormatCompileMessage("%s already exists with these parameters", f->name));
    } else if (f->signature.SameParameters(g->signature)) {
      ctx.Error(f, FormatCompileMessage("%s cannot be only different by return type", f->name));
    } else if (f->signature.MatchesIgnoringReceiver(g->signature)) {
      slot = f;
    } else {
      auto* set = new OverloadNode();
      // The table only points to the set, so the class keeps it. Each table filled makes its own
      // sets, so functions of a derived class don't end up in the table of its base.
      owner->ownedOverloads.push_back(set);
      set->Add(g);
      set->Add(f);
      slot = set;
    }
    return;
  }
  ctx.Error(f, FormatCompileMessage("Name %s is already taken", f->name));
}

void ClassDef::DeclareMembers(CheckContext& ctx, NameMap<INode*>& table) {
  // Inherited members come first; the chain was cut where it looped.
  if (baseClass != nullptr && !ChainReaches(baseClass, this)) baseClass->DeclareMembers(ctx, table);
  for (FunctionDef* f : functions) {
    if (f != nullptr) EnterFunctionMember(ctx, table, f, this);
  }
  for (VariableDef* v : fields) {
    if (v == nullptr) continue;
    INode*& slot = table.GetOrInsert(v->name);
    if (slot != nullptr) ctx.Error(v, FormatCompileMessage("Name %s is already taken", v->name));
    // The field takes the name even after the error, so later lookups find the newest entry.
    slot = v;
  }
  for (FieldDef* p : properties) {
    if (p == nullptr) continue;
    INode*& slot = table.GetOrInsert(p->name);
    if (slot != nullptr) {
      // A property may replace another only if the types are equal, the inherited one is virtual
      // or an override, and the new one says override.
      if (slot->kind == kFieldDef) {
        auto* existing = static_cast<FieldDef*>(slot);
        if (!p->type.Equals(existing->type)) {
          ctx.Error(p, FormatCompileMessage("Can't override field %s, different types", p->name));
        } else if (!existing->isVirtual && !existing->isOverride) {
          ctx.Error(p, FormatCompileMessage("Can't override field %s, is not virtual", p->name));
        } else if (!p->isOverride) {
          ctx.Error(p, FormatCompileMessage("Field %s must have override specifier", p->name));
        }
      } else {
        ctx.Error(p, FormatCompileMessage("Name %s is already taken", p->name));
      }
    }
    slot = p;
  }
  for (IFunctionDef* i : interfaceFunctions) {
    // Interface functions replace an entry of the same name without a check.
    if (i != nullptr) table.GetOrInsert(i->name) = i;
  }
}
