// The type check of declarations: classes with their layout of instances,
// interface tables and statics, the override and interface checks;
// functions with their parameters, constructor initializers and bodies;
// properties, class variables, extensions and compiler temporaries.
#include <algorithm>

#include "tavro/compiler/check_support.h"

namespace {

constexpr int32_t kObjectHeaderSize = 16;  // vtable pointer, reference word, padding
constexpr int32_t kWordSize = static_cast<int32_t>(sizeof(TavroWord));

// Rounds up by adding align - 1 and dividing down: AlignUp(20, 8) gives 27 / 8 * 8 = 24, while 16
// stays 16. An alignment of 0 or 1 returns the offset as it is, which also keeps zero out of the
// division.
int32_t AlignUp(int32_t offset, int32_t align) { return align <= 1 ? offset : (offset + align - 1) / align * align; }

// An override may lack isVirtual and is then known by the slot that ClassDef::Check copies from
// the base function, so a class further down still sees it as virtual. Null counts as not virtual,
// which covers an overload lookup that found nothing.
bool IsVirtualFunction(const INode* member) {
  if (member == nullptr || member->kind != kFunctionDef) return false;
  auto* f = static_cast<const FunctionDef*>(member);
  return f->isVirtual || f->vtableSlot != -1;
}

// Accepts null and drops the child's result, so a child that fails does not stop the check of its
// siblings.
void CheckChild(CheckContext& ctx, INode* node) {
  if (node != nullptr) node->Check(ctx);
}

}  // namespace

bool ClassDef::Check(CheckContext& ctx) {
  // The layout below asks the field types for SizeOf and AlignOf, so they have to be resolved
  // first.
  if (!fieldsResolved) ResolveFields(ctx);
  if (isChecked) return true;
  // Set before the work, not after it: a member whose check leads back to this class returns at
  // once instead of recursing. The flag therefore means that the check has begun, and the layout
  // may still be incomplete.
  isChecked = 1;
  // A class with open template parameters gets no layout, since its field sizes depend on the
  // arguments.
  if (!templateParams.empty()) return true;
  ClassStackGuard onStack(ctx, this);

  if (constructors != nullptr) {
    for (FunctionDef* c : constructors->functions) CheckChild(ctx, c);
  }
  CheckChild(ctx, destructor);

  // Interface tables: the base's first, at their places; then the new ones.
  const std::vector<ClassDef*> declared = interfaces;
  // The three lists run parallel: index k in each describes the same interface. The declared ones
  // were copied first because interfaces is refilled here, with the inherited ones in front.
  interfaces.clear();
  vtableEntries.clear();
  interfaceOffsets.clear();
  int32_t offset = kObjectHeaderSize;
  if (baseClass != nullptr) {
    // The base must be checked before its lists and instanceSize are read. Its tables are copied
    // by value, so entries replaced further down change this class and not the base.
    baseClass->Check(ctx);
    interfaces = baseClass->interfaces;
    vtableEntries = baseClass->vtableEntries;
    interfaceOffsets = baseClass->interfaceOffsets;
    offset = baseClass->instanceSize;
  }
  for (ClassDef* i : declared) {
    // An interface that is listed twice or already comes from the base keeps its one table pointer
    // in the object.
    if (i == nullptr || std::find(interfaces.begin(), interfaces.end(), i) != interfaces.end()) continue;
    interfaces.push_back(i);
    interfaceOffsets.push_back(offset);
    offset += kWordSize;
    std::vector<FunctionDef*> entries;
    // The destructor, where the interface has a slot for it, takes entry 0. With three interface
    // functions the table then has four entries, the last three null until the implementation pass
    // below fills them by vtableSlot.
    if (i->hasDestructorSlot) entries.push_back(destructor);
    entries.resize(entries.size() + i->interfaceFunctions.size(), nullptr);
    vtableEntries.push_back(std::move(entries));
  }

  // Instance fields, each at its own alignment; the size rounded to a word.
  for (VariableDef* f : fields) {
    if (f == nullptr || f->isStatic || f->type == nullptr) continue;
    const int32_t size = f->type->SizeOf();
    // A field without size takes the current offset and no space, so the next field may share it.
    if (size == 0) {
      f->offset = offset;
      continue;
    }
    // For a class without base or interfaces, a 4-byte field and then an 8-byte one, each aligned
    // to its size, land at 16 and AlignUp(20, 8) = 24, which makes the instance 32 bytes.
    offset = AlignUp(offset, f->type->AlignOf());
    f->offset = offset;
    offset += size;
  }
  // A derived class places its interface pointers straight after this size without aligning them,
  // so it has to be a multiple of the word.
  instanceSize = AlignUp(offset, kWordSize);

  // Static fields.
  staticSize = 0;
  for (VariableDef* f : fields) {
    if (f == nullptr || !f->isStatic || f->type == nullptr) continue;
    const int32_t size = f->type->SizeOf();
    if (size > 0) staticSize = AlignUp(staticSize, f->type->AlignOf());
    f->offset = staticSize;
    staticSize += size;
  }
  if (staticSize > 0) {
    // Zeroed storage in whole words: with 8-byte words, a staticSize of 12 takes (12 + 7) / 8 = 2
    // of them.
    staticData.assign(static_cast<size_t>((staticSize + kWordSize - 1) / kWordSize), 0);
    CheckChild(ctx, staticConstructor);
    CheckChild(ctx, staticDestructor);
    for (VariableDef* f : fields) {
      if (f == nullptr || !f->isStatic || f->type == nullptr) continue;
      // The address points into staticData's own buffer, so resizing or reassigning that vector
      // later would leave the fields with stale addresses.
      f->staticAddress = reinterpret_cast<TavroWord>(staticData.data()) + static_cast<TavroWord>(f->offset);
    }
  } else {
    CheckChild(ctx, staticConstructor);
  }

  // Functions and the override rules.
  // By index: checking a function can append generic instances to the list.
  for (size_t n = 0; n < functions.size(); ++n) {
    FunctionDef* f = functions[n];
    if (f == nullptr) continue;
    f->Check(ctx);
    INode* inherited = nullptr;
    if (baseClass != nullptr) {
      inherited = baseClass->FindMember(f->name);
      if (inherited != nullptr && inherited->kind == kOverloadNode)
        inherited = static_cast<OverloadNode*>(inherited)->FindOverride(f->signature);
    }
    // Over a virtual base function, only override is accepted, and it reuses the base's slot so
    // that a call through the base type reaches it. Over a missing or non-virtual one, override
    // itself is the error.
    if (IsVirtualFunction(inherited)) {
      auto* base = static_cast<FunctionDef*>(inherited);
      if (f->isVirtual) {
        ctx.Error(f, "cannot be virtual, superclass already has a virtual function");
      } else if (f->isOverride) {
        f->vtableSlot = base->vtableSlot;
      } else {
        ctx.Error(f, "override is missing");
      }
    } else if (f->isOverride) {
      ctx.Error(f, "no function found to override");
    }
  }

  // Interface implementation, inherited interfaces included.
  for (size_t k = 0; k < interfaces.size(); ++k) {
    const ClassDef* iface = interfaces[k];
    for (const IFunctionDef* f : iface->interfaceFunctions) {
      if (f == nullptr) continue;
      // Inherited interfaces are matched again because this class may replace a function whose
      // entry was copied from the base. The receiver is ignored in the comparison, as it is the
      // class on one side and the interface on the other.
      INode* member = FindMember(f->name);
      FunctionDef* chosen = nullptr;
      if (member != nullptr && member->kind == kOverloadNode) {
        chosen = static_cast<OverloadNode*>(member)->FindOverride(f->signature);
      } else if (member != nullptr && member->kind == kFunctionDef &&
                 static_cast<FunctionDef*>(member)->signature.MatchesIgnoringReceiver(f->signature)) {
        chosen = static_cast<FunctionDef*>(member);
      }
      if (chosen == nullptr) {
        // Reported on the class, and the loop goes on, so one check lists every function that is
        // not implemented.
        ctx.Error(this, FormatCompileMessage("needs to override %s from %s", f->name, iface->name));
        continue;
      }
      // A slot outside the table (a stored tree that lacks it) is not written.
      std::vector<FunctionDef*>& entries = vtableEntries[k];
      if (f->vtableSlot >= 0 && static_cast<size_t>(f->vtableSlot) < entries.size()) entries[f->vtableSlot] = chosen;
    }
  }

  for (FieldDef* p : properties) CheckChild(ctx, p);

  std::vector<FunctionDef*> table;
  BuildVirtualTable(table);
  return true;
}

bool FunctionDef::Check(CheckContext& ctx) {
  if (!templateParams.empty() || native != 0) return true;
  if (isChecked) return true;
  // Set before the body is checked, so a recursive function does not check itself again.
  isChecked = 1;
  StatementGuard onStack(ctx, this);
  ScopeGuard scope(ctx, true);

  if (specialKind == kConstructor) {
    delete thisNode;
    thisNode = new VarDefNode(new bpType(NamedClassType(owner != nullptr ? owner->name : std::string())), "this",
                              nullptr, TokenSpan(-1, -1), 0);
    thisNode->type->Resolve(ctx, this);
    // Has to be in scope before the initializers are checked, because their rewritten assignments
    // refer to "this".
    if (!ctx.localScopes.empty()) ctx.localScopes.back()->GetOrInsert("this") = thisNode;
  }

  int32_t index = 0;
  for (bpParam* p : params) {
    if (p == nullptr) continue;
    p->type.Resolve(ctx, p);
    ctx.DeclareParameter(p, &p->type, index, p->name);
    ++index;
  }

  bool calledConstructor = false;
  for (ConstructorCall& call : constructorCalls) {
    INode* member = owner != nullptr ? owner->FindMember(call.name) : nullptr;
    // A member initializer is rewritten as an assignment: count(5) becomes this.count = 5. Members
    // are tried before constructor calls, and one without arguments assigns nothing.
    if (member != nullptr && (member->kind == kVariableDef || member->kind == kFieldDef)) {
      if (call.arguments.empty() || call.arguments.front() == nullptr) continue;
      const bpType& memberType = TypeOfNode(member);
      const std::string memberName =
          member->kind == kVariableDef ? static_cast<VariableDef*>(member)->name : static_cast<FieldDef*>(member)->name;
      // Several arguments construct the member's value: pos(1, 2) becomes pos(new T(1, 2)), T
      // being the member's type. The new node takes over the arguments and becomes the single one
      // left.
      if (call.arguments.size() >= 2) {
        auto* created = new NewNode();
        created->span = call.arguments.front()->span;
        created->type = NamedClassType(memberType.ToString(false));
        created->arguments = std::move(call.arguments);
        call.arguments = {created};
      }
      INode* first = call.arguments.front();
      if (first->kind != kAssignNode) {
        const TokenSpan at = first->span;
        auto* target = new IndexNode(new VarNode("this", at, true), new StringNode(memberName, at), at, true);
        // AssignNode takes the value first and the target second.
        call.arguments.front() = new AssignNode(first, target, at);
      }
      call.arguments.front()->Check(ctx);
    } else if (call.name == "this" || (owner != nullptr && owner->baseClass != nullptr &&
                                       call.name == owner->baseClass->name)) {
      // A second constructor call is an error, but its arguments are still checked so that their
      // own errors show too.
      if (calledConstructor) {
        INode* at = call.arguments.empty() ? static_cast<INode*>(this) : call.arguments.front();
        ctx.Error(at != nullptr ? at : this, "already has a superconstructor");
      }
      for (INode* a : call.arguments) CheckChild(ctx, a);
      std::vector<NamedInitializer> none;
      ClassDef* target = call.name == "this" ? owner : owner->baseClass;
      if (target != nullptr) target->ResolveConstructor(ctx, call.arguments, none, this);
      calledConstructor = true;
    } else {
      ctx.Error(this, FormatCompileMessage("can't resolve %s", call.name));
    }
  }

  // Without an explicit call, the base constructor is resolved as if called with no arguments; a
  // base named "object" is left out.
  if (specialKind == kConstructor && !calledConstructor && owner != nullptr && owner->baseClass != nullptr &&
      owner->baseClass->name != "object") {
    std::vector<NamedInitializer> none;
    owner->baseClass->ResolveConstructor(ctx, {}, none, this);
  }

  if (body != nullptr) body->Check(ctx);
  // Tested after the body, whose return statements can settle an inferred return type.
  if (specialKind == kOrdinaryFunction && body != nullptr && returnType.kind != TypeKind::Void &&
      !body->AlwaysReturns())
    ctx.Error(this, "must return something");
  return true;
}

bool FieldDef::Check(CheckContext& ctx) {
  if (getterNative != 0) return true;
  if (getter == nullptr) return false;
  hasThis = isStatic ? 0 : 1;
  getter->Check(ctx);
  CheckChild(ctx, setter);
  if (defaultValue != nullptr) {
    // The value is checked even after this error, so mistakes inside it are reported as well.
    if (!isAutoProperty) ctx.Error(defaultValue, "non auto-property cannot have a default value");
    defaultValue->Check(ctx);
  }
  return true;
}

bool VariableDef::Check(CheckContext& ctx) {
  if (type != nullptr) type->Resolve(ctx, this);
  CheckChild(ctx, initializer);
  return true;
}

bool ExtensionDef::Check(CheckContext& ctx) {
  for (FunctionDef* f : functions) CheckChild(ctx, f);
  return true;
}

bool LocalNode::Check(CheckContext& ctx) {
  if (type != nullptr) type->Resolve(ctx, this);
  return true;
}
