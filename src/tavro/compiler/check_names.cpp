// The type check of names and member accesses: scopes, the run's classes
// and enums, the global tables, implicit members of "this" and of the
// enclosing classes, indexing through the Index/Refindex/Newindex members,
// member access with its static rules, and the reference checks.
#include "tavro/compiler/check_support.h"
#include "tavro/compiler/var_node_index.h"

namespace {

// Binds names and member accesses to their definitions and leaves the result on the node.
// VarNode::Check searches the scopes from the inside out, then the class, global and enum tables,
// and last builds an IndexNode in `redirect` for an implicit member. IndexNode::Check looks the
// member up in the object's class, choosing overloads by the current call's arguments or by
// ctx.expectedType. CheckRef belongs after Check, because it reads the declaration, redirect or
// member found there, and for an indexed element it may swap the getter for the setter. isWritten
// asks Check for a reference instead of a value.
bool IsStaticMember(const INode* m, bool overloadByFirst) {
  if (m == nullptr) return false;
  switch (m->kind) {
    case kVariableDef:
      return static_cast<const VariableDef*>(m)->isStatic != 0;
    case kFunctionDef:
      return static_cast<const FunctionDef*>(m)->isStatic != 0;
    case kFieldDef:
      return static_cast<const FieldDef*>(m)->isStatic != 0;
    case kOverloadNode: {
      if (!overloadByFirst) return false;
      const auto& fs = static_cast<const OverloadNode*>(m)->functions;
      return !fs.empty() && fs.front() != nullptr && fs.front()->isStatic != 0;
    }
    default:
      return false;
  }
}

// Makes the type of a class used as a value. Its kind, Type, is what IndexNode::Check later tests
// to tell access through a class from access through an object.
bpType ClassValue(const std::string& name, ClassDef* cls) {
  bpType t(TypeKind::Type);
  t.name = name;
  t.classDef = cls;
  return t;
}

// The class a run-level name stands for, in the order names are searched
// before the enums.
ClassDef* RunClass(CheckContext& ctx, const std::string& name) {
  // A class of this run hides one of the same name in the type table.
  if (ClassDef* c = ctx.instances.Lookup(name)) return c;
  return TypeTable().Lookup(name);
}

// Two steps: the keyword gives a table key, and that key gives the class.
ClassDef* KeywordClass(const std::string& name) {
  auto it = TypeKeywordTable().Find(name);
  if (it == TypeKeywordTable().end()) return nullptr;
  return BasicTypeClassTable().Lookup(it.value());
}

// The index-member suffix as the type's own text forms it ("Int",
// "Object" for objects, "Color" for an enum).
std::string WrittenIndexSuffix(const bpType& key) {
  if (key.kind == TypeKind::Class || key.kind == TypeKind::Array || key.kind == TypeKind::Map) return "Object";
  std::string text = key.ToString(false);
  // Raises a lower-case ASCII letter only: 'i' is 105, and 105 - 97 + 65 = 73 is 'I', so "int"
  // gives "Int" while "Color" stays unchanged.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// An index member: the name the key's text forms first (a class that has
// such a member keeps it), then the one suffix rule that the generic
// classes name their members by. `name` is the first name, for messages.
INode* FindIndexMember(const ClassDef* cls, const std::string& prefix, const bpType& key, std::string& name) {
  // Set before the null test, so a caller can name the member in its message even when there is no
  // class. The prefix "Index" with an int key gives "IndexInt".
  name = prefix + WrittenIndexSuffix(key);
  if (cls == nullptr) return nullptr;
  if (INode* m = cls->FindMember(name)) return m;
  return cls->FindMember(prefix + IndexMemberSuffix(key));
}

// A signature keeps its result type as the last argument. The returned reference may point into
// `t`, so it must not outlive it.
const bpType& LastArg(const bpType& t) { return t.args.empty() ? SharedType(TypeKind::Void) : t.args.back(); }

// Builds the argument list {object, key, result} to compare with an index member. An object of
// kind Type is left out, since access through a class passes no receiver, which leaves {key,
// result}.
bpType SignatureLike(const bpType& model, const bpType& object, const bpType& key, const bpType& result) {
  bpType u(model.kind == TypeKind::MemFuncPtr ? TypeKind::MemFuncPtr : TypeKind::FuncPtr);
  if (object.kind != TypeKind::Type) u.args.push_back(object);
  u.args.push_back(key);
  u.args.push_back(result);
  return u;
}

}  // namespace

// The first hit wins, so the order of the searches decides which definition hides another: locals
// and parameters come before classes, and implicit members come last.
bool VarNode::Check(CheckContext& ctx) {
  readsRefValue = 0;
  VarNodeIndex().Set(span.firstToken, this);

  // One index serves symbolScopes, localScopes and scopeFlags alike; at each level the symbols are
  // tried before the locals.
  for (size_t i = ctx.symbolScopes.size(); i-- > 0;) {
    if (i < ctx.symbolScopes.size()) {
      NameMap<LocalSymbol>& symbols = *ctx.symbolScopes[i];
      auto found = symbols.Find(name);
      if (found != symbols.end()) {
        const LocalSymbol& symbol = found.value();
        // A symbol can be passed on as a reference only if it is one already.
        if (isWritten && (symbol.type == nullptr || !symbol.type->isRef)) {
          ctx.Error(this, "arg cannot be converted to ref");
          return false;
        }
        type = symbol.type != nullptr ? *symbol.type : bpType(TypeKind::Void);
        // Reading through a reference yields the plain value type. The flag keeps the fact that a
        // reference lies behind it, and CheckRef relies on that to allow an assignment.
        if (!isWritten && type.isRef) {
          readsRefValue = 1;
          type.isRef = 0;
        }
        symbolNode = symbol.node;
        symbolIndex = symbol.index;
        return true;
      }
    }
    if (i < ctx.localScopes.size()) {
      NameMap<VarDefNode*>& locals = *ctx.localScopes[i];
      auto found = locals.Find(name);
      if (found != locals.end()) {
        VarDefNode* definition = found.value();
        declaration = definition;
        if (definition != nullptr) {
          bool known = false;
          // The same node can be checked repeatedly, so it is added to the definition's references
          // only once.
          for (VarNode* r : definition->references) known = known || r == this;
          if (!known) definition->references.push_back(this);
        }
        // Only a written use sets the type here; a plain read leaves it alone and is tied to its
        // definition through `declaration`.
        if (isWritten && definition != nullptr) {
          const bpType* t = LocalDeclarationType(definition);
          type = t != nullptr ? *t : bpType(TypeKind::Void);
          type.isRef = 1;
          type.Resolve(ctx, this);
        }
        return true;
      }
    }
    // A flagged scope is the last one searched, so names outside it stay hidden. The search for
    // "this" further down stops at the same boundary.
    if (i < ctx.scopeFlags.size() && ctx.scopeFlags[i]) break;
  }

  // Shared ending for the class tables: a class can be read as a value but not passed as a
  // reference.
  auto classFound = [&](ClassDef* cls) {
    if (isWritten) {
      ctx.Error(this, "class cannot be converted to ref");
      return false;
    }
    classRef = cls;
    type = ClassValue(name, cls);
    return true;
  };
  // Run-level classes precede global objects, keyword classes and enums, while ctx.runClasses and
  // the script classes follow them. A name that is both a global object and an enum therefore
  // means the object.
  if (ClassDef* c = RunClass(ctx, name)) return classFound(c);
  {
    auto it = GlobalObjectTable().Find(name);
    if (it != GlobalObjectTable().end()) {
      if (isWritten) {
        ctx.Error(this, "class cannot be converted to ref");
        return false;
      }
      const GlobalObject& g = it.value();
      type = g.type != nullptr ? *g.type : bpType(TypeKind::Void);
      type.Resolve(ctx, this);
      globalValue = g.value;
      return true;
    }
  }
  if (ClassDef* c = KeywordClass(name)) return classFound(c);
  {
    EnumDef* e = ctx.enums.Lookup(name);
    if (e == nullptr) e = EnumTable().Lookup(name);
    if (e != nullptr) {
      if (isWritten) {
        ctx.Error(this, "class cannot be converted to ref");
        return false;
      }
      enumRef = e;
      type = bpType(TypeKind::Type);
      type.name = name;
      // Carries the enum to IndexNode::Check, which searches its entries when a member such as
      // `Color.Red` is read.
      type.extra = e;
      type.classDef = EnumClass();
      return true;
    }
  }
  if (ClassDef* c = ctx.runClasses.Lookup(name)) return classFound(c);
  if (ClassDef* c = ScriptClassTable().Lookup(name)) return classFound(c);

  if (!noImplicitMember) {
    bool found = false;
    const INode* implicitMember = nullptr;
    for (size_t i = ctx.symbolScopes.size(); i-- > 0 && !found;) {
      NameMap<LocalSymbol>& symbols = *ctx.symbolScopes[i];
      // A "this" whose class lacks the name does not end the search; the next outer scope is tried
      // until a flagged one has been handled.
      auto self = symbols.Find("this");
      if (self != symbols.end() && self.value().type != nullptr) {
        ClassDef* c = self.value().type->classDef;
        INode* m = c != nullptr ? c->FindMember(name) : nullptr;
        if (m != nullptr) {
          implicitMember = m;
          // Built once and reused by later checks. A static variable, function or field is reached
          // through the class name, anything else through "this"; an overload set counts as not
          // static here.
          if (redirect == nullptr) {
            const std::string receiver = IsStaticMember(m, false) ? c->name : std::string("this");
            redirect = new IndexNode(new VarNode(receiver, span, true), new StringNode(name, span), span, true);
          }
          found = true;
        }
      }
      if (i < ctx.scopeFlags.size() && ctx.scopeFlags[i]) break;
    }
    // Enclosing classes are searched from the innermost outwards and offer only static members, as
    // there is no instance of them at hand. Here an overload set counts as static when its first
    // function is.
    for (auto it = ctx.classStack.rbegin(); it != ctx.classStack.rend() && !found; ++it) {
      ClassDef* c = *it;
      if (c == nullptr || !IsStaticMember(c->FindMember(name), true)) continue;
      implicitMember = c->FindMember(name);
      if (redirect == nullptr)
        redirect = new IndexNode(new VarNode(c->name, span, true), new StringNode(name, span), span, true);
      found = true;
    }
    if (found) {
      // As for an assignment to a written member access: a property is
      // stored through its setter, so its access is not made a reference.
      redirect->isWritten = implicitMember->kind == kFieldDef ? 0 : isWritten;
      // The caller gets the redirect built and marked, but not yet checked.
      if (skipRedirectCheck) return true;
      return redirect->Check(ctx);
    }
  }

  ctx.Error(this, FormatCompileMessage("Can't resolve %s", name));
  return false;
}

bool IndexNode::Check(CheckContext& ctx) {
  if (object == nullptr || key == nullptr) return false;
  // Good for one check only: the flag is cleared, so the next check goes through object and key
  // again.
  if (objectChecked != 0) {
    objectChecked = 0;
  } else {
    // What is expected of the whole access says nothing about its object or key, so it is hidden
    // from them.
    ExpectedTypeGuard hidden(ctx, nullptr);
    if (!object->Check(ctx) || !key->Check(ctx)) return false;
  }
  // A copy, because the object may be checked again below and change its type.
  const bpType objectType = TypeOfNode(object);
  const ClassDef* cls = ClassOfType(objectType);

  if (!isMember) {
    const bpType keyType = TypeOfNode(key);
    std::string name;
    // A written access first wants a member that returns a reference: with an int key the name is
    // "RefindexInt", for a read "IndexInt".
    INode* w = FindIndexMember(cls, isWritten ? "Refindex" : "Index", keyType, name);
    if (w != nullptr) {
      const bpType& s = TypeOfNode(w);
      // The result is taken from the member's own signature, so only the object and the key can
      // cause a mismatch.
      ctx.CheckTypeMatch(s, SignatureLike(s, objectType, keyType, LastArg(s)), this, false);
      type = LastArg(s);
      type.Resolve(ctx, this);
      member = w;
      return true;
    }
    if (!isWritten) {
      ctx.Error(this, FormatCompileMessage("type %s has no %s function", objectType.ToString(false), name));
      return false;
    }
    if (!wantsStore) {
      ctx.Error(this, "can't ref function/field");
      return false;
    }
    // Without a Refindex member, a store needs the pair of Index and Newindex: the getter supplies
    // the value type and the setter becomes the member.
    std::string getterName, setterName;
    INode* g = FindIndexMember(cls, "Index", keyType, getterName);
    INode* setter = FindIndexMember(cls, "Newindex", keyType, setterName);
    if (g == nullptr || setter == nullptr) {
      ctx.Error(this, FormatCompileMessage("type %s has no %s function", objectType.ToString(false),
                                           g == nullptr ? getterName : setterName));
      return false;
    }
    getter = g;
    const bpType& gs = TypeOfNode(g);
    bpType u = SignatureLike(gs, objectType, keyType, LastArg(gs));
    if (!ctx.CheckTypeMatch(gs, u, this, false)) return false;
    const bpType& ss = TypeOfNode(setter);
    // A setter that takes its object by reference needs the object checked again as one, and the
    // signature then has to carry its new type. For a class value there is no object slot to
    // replace.
    if (!ss.args.empty() && ss.args[0].isRef && !objectType.isRef) {
      MarkAsReference(object);
      if (!object->Check(ctx)) return false;
      if (objectType.kind != TypeKind::Type) u.args[0] = TypeOfNode(object);
    }
    // Turns the getter's shape into the setter's. A getter signature {Map, string, int} becomes
    // {Map, string, int, void}, so the old result type stands where the setter takes its value.
    u.args.push_back(SharedType(TypeKind::Void));
    if (!ctx.CheckTypeMatch(ss, u, this, false)) return false;
    type = LastArg(gs);
    type.isRef = 1;
    type.Resolve(ctx, this);
    member = setter;
    return true;
  }

  // A member access.
  if (key->kind != kStringNode) return false;
  const std::string& name = static_cast<StringNode*>(key)->text;
  if (object->kind == kVarNode && objectType.extra != nullptr) {
    for (const EnumEntry& e : objectType.extra->entries) {
      if (e.name != name) continue;
      // The node owns its constant and `member` merely points at it, so a repeated check frees the
      // old one and sets both again.
      delete enumConstant;
      auto* value = new IntNode();
      value->value = e.value;
      enumConstant = value;
      member = value;
      type = objectType;
      // The name and class of the enum stay; only the kind changes, from the enum itself to one of
      // its values.
      type.kind = TypeKind::Enum;
      return true;
    }
  }
  if (cls == nullptr) {
    ctx.Error(this, "can't index field");
    return false;
  }
  INode* m = cls->FindMember(name);
  if (m == nullptr) {
    ctx.Error(this, FormatCompileMessage("%s has no field %s", objectType.ToString(false), name));
    return false;
  }
  bpType* expected = ctx.expectedType;
  bool single = true;
  if (m->kind == kOverloadNode) {
    auto* set = static_cast<OverloadNode*>(m);
    single = false;
    FunctionDef* f = nullptr;
    // Inside a call the arguments pick the overload, otherwise the expected type has to. A null
    // entry on top of the stack finds nothing and ends in the "no overloaded function" error.
    if (ctx.callArgStack.empty()) {
      if (expected == nullptr) {
        member = m;
        ctx.Error(this, "could not decide overloaded function");
        return false;
      }
      if (expected->kind == TypeKind::Func && object->kind == kVarNode) {
        bpType wanted = *expected;
        wanted.kind = TypeKind::MemFuncPtr;
        wanted.name.clear();
        wanted.classDef = nullptr;
        // A method's signature begins with its receiver, so an expected {int, void} on an object
        // of type Obj is searched as {Obj, int, void}.
        wanted.args.insert(wanted.args.begin(), objectType);
        if (FunctionDef* bound = set->FindBySignature(wanted))
          return CheckBoundMethod(ctx, this, bound->signature, false);
      } else {
        f = set->FindBySignature(*expected);
      }
    } else if (ctx.callArgStack.back() != nullptr) {
      f = set->FindByArguments(*ctx.callArgStack.back());
    }
    if (f == nullptr) {
      member = m;
      ctx.Error(this, "no overloaded function matches arguments");
      return false;
    }
    if (isWritten) ctx.Error(this, "can't ref function");
    // An ordinary function is finished here. A generic one goes on below, where it is instantiated
    // before its type is read.
    if (f->templateParams.empty()) {
      type = f->signature;
      type.Resolve(ctx, this);
      member = f;
      return true;
    }
    m = f;
  }

  // Static members need access through the class, the others through an object. A violation is
  // reported, but the member is still bound and the check goes on.
  const bool throughClass = objectType.kind == TypeKind::Type;
  if (m->kind == kVariableDef) {
    const bool isStatic = static_cast<VariableDef*>(m)->isStatic;
    if (isStatic && !throughClass) ctx.Error(this, "var is static, cannot be accessed with object");
    if (!isStatic && throughClass) ctx.Error(this, "var cannot be accessed without an object");
  } else if (m->kind == kFieldDef) {
    const bool isStatic = static_cast<FieldDef*>(m)->isStatic;
    if (isStatic && !throughClass) ctx.Error(this, "field is static, cannot be accessed with object");
    if (!isStatic && throughClass) ctx.Error(this, "field cannot be accessed without an object");
  }
  if (m->kind == kFunctionDef && !static_cast<FunctionDef*>(m)->templateParams.empty()) {
    m = InstantiateGenericFunction(ctx, this, static_cast<FunctionDef*>(m), objectType);
    if (m == nullptr) return false;
  }
  const bpType& memberType = TypeOfNode(m);
  // A method used where a function value is expected is bound to its variable. `single` is false
  // when it came out of an overload set.
  if (memberType.kind == TypeKind::MemFuncPtr && expected != nullptr && expected->kind == TypeKind::Func &&
      object->kind == kVarNode)
    return CheckBoundMethod(ctx, this, memberType, single);

  type = memberType;
  // A variable can always become a reference. A property qualifies only when a store is wanted,
  // and a function never does.
  if (isWritten) {
    if (m->kind == kVariableDef) {
      type.isRef = 1;
    } else if (m->kind == kFieldDef && wantsStore) {
      if (static_cast<FieldDef*>(m)->isReadOnly) ctx.Error(this, "field is readonly");
      type.isRef = 1;
    } else {
      ctx.Error(this, "can't ref function/field");
    }
  }
  type.Resolve(ctx, this);
  // If the object is null the call is skipped and has no result to give, hence the limit to
  // functions whose last argument type is Void.
  if (isOptionalChain && (memberType.args.empty() || memberType.args.back().kind != TypeKind::Void))
    ctx.Error(this, "optional chaining does currently only work with void functions");
  member = m;
  return true;
}

// A redirect decides for itself and a local is always changeable. A symbol needs a reference
// behind it, for which readsRefValue counts too, because Check removed isRef from the type of a
// read. With `silent` the answer comes without an error message.
bool VarNode::CheckRef(CheckContext& ctx, bool silent) {
  if (redirect != nullptr) return redirect->CheckRef(ctx, silent);
  if (declaration != nullptr) return true;
  if (type.kind != TypeKind::Void && (type.isRef || readsRefValue)) return true;
  if (!silent) ctx.Error(this, "value is not changable");
  return false;
}

bool IndexNode::CheckRef(CheckContext& ctx, bool silent) {
  if (closure != nullptr) return INode::CheckRef(ctx, silent);
  // The element was bound to its getter by Check; to assign it, the setter for the same object and
  // key types must exist.
  if (member != nullptr && member->kind == kFunctionDef && !isMember) {
    bpType objectType = TypeOfNode(object);
    const bpType keyType = TypeOfNode(key);
    std::string name;
    INode* setter = FindIndexMember(ClassOfType(objectType), "Newindex", keyType, name);
    if (setter == nullptr) {
      if (!silent)
        ctx.Error(this, FormatCompileMessage("type %s has no %s function", objectType.ToString(false), name));
      return false;
    }
    const bpType& w = TypeOfNode(setter);
    // Left out in silent mode, since marking the object changes the tree and a mere question must
    // not.
    if (!w.args.empty() && w.args[0].isRef && !objectType.isRef && !silent) {
      MarkAsReference(object);
      if (!object->Check(ctx)) return false;
      objectType = TypeOfNode(object);
    }
    bpType u(w.kind == TypeKind::MemFuncPtr ? TypeKind::MemFuncPtr : TypeKind::FuncPtr);
    // The value type is copied from the setter itself, so only object and key are really compared.
    // With {List, int, string, void} the size is 4 and index 2 gives string.
    u.args = {objectType, keyType, w.args.size() >= 2 ? w.args[w.args.size() - 2] : SharedType(TypeKind::Void),
              SharedType(TypeKind::Void)};
    const bool fits = ctx.CheckTypeMatch(w, u, this, silent);
    // Only a call that is not silent makes the switch, so after a silent one the node still reads
    // through its getter.
    if (fits && !silent) member = setter;
    return fits;
  }
  if (member != nullptr && isMember) {
    switch (member->kind) {
      case kFunctionDef:
        if (!silent) ctx.Error(this, "can't change node");
        return false;
      case kVariableDef: {
        // Only a wide object has to be a changeable place itself; for any other the field can be
        // stored to directly.
        if (!TypeOfNode(object).IsWide()) return true;
        // A wide value that is no place (a call's result): the store would
        // go to a temporary and be lost.
        if (object->kind != kIndexNode && object->kind != kVarNode) {
          if (!silent) ctx.Error(object, "node is not a reference");
          return false;
        }
        // The object is checked again as a reference, so that the store reaches the original value
        // and not a copy.
        MarkAsReference(object);
        if (!object->Check(ctx)) return false;
        // A field of a wide field (`a[0].box.x`): the wide field's own
        // place is changed in turn, down to an element, an object or a name.
        if (object->kind == kIndexNode) {
          auto* inner = static_cast<IndexNode*>(object);
          if (inner->isMember && inner->member != nullptr && inner->member->kind == kVariableDef)
            return inner->CheckRef(ctx, silent);
        }
        return true;
      }
      case kFieldDef:
        if (static_cast<FieldDef*>(member)->isReadOnly) {
          if (!silent) ctx.Error(this, "field is readonly");
          return false;
        }
        return true;
      default:
        break;
    }
  }
  if (!silent) ctx.Error(this, "can't assign");
  return false;
}

bool TernaryNode::CheckRef(CheckContext& ctx, bool silent) {
  if (thenValue == nullptr || elseValue == nullptr) return INode::CheckRef(ctx, silent);
  // Both branches are asked before the results are combined, so errors in the second are reported
  // even if the first has failed.
  const bool a = thenValue->CheckRef(ctx, silent);
  const bool b = elseValue->CheckRef(ctx, silent);
  return a && b;
}
