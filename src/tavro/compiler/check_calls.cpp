// The type check of calls: what is called (a function value, a member
// chosen from an overload set, a generic function's instance, a value
// class written like a call), the arguments against the parameter types,
// receivers turned into references; overload sets as expressions; and the
// instantiation of generic functions.
#include <memory>

#include "tavro/compiler/check_support.h"

namespace {

// The argument list of a call whose callee is being checked, on the
// context's stack for as long as the guard lives.
class CallArgGuard {
 public:
  CallArgGuard(CheckContext& ctx, std::vector<INode*>* args) : ctx_(ctx) { ctx_.callArgStack.push_back(args); }
  ~CallArgGuard() { ctx_.callArgStack.pop_back(); }
  CallArgGuard(const CallArgGuard&) = delete;
  CallArgGuard& operator=(const CallArgGuard&) = delete;

 private:
  CheckContext& ctx_;
};

bool NamesClass(const INode* node) { return node != nullptr && TypeOfNode(node).kind == TypeKind::Type; }

// Walks two types side by side, each level's type arguments last pair
// first, to the first left type that is the class `name`; the right type
// of that pair.
const bpType* FindBinding(const bpType& left, const bpType& right, const std::string& name) {
  if (name.empty()) return nullptr;
  if (left.kind == TypeKind::Class && left.args.empty() && left.name == name) return &right;
  const size_t n = std::min(left.args.size(), right.args.size());
  for (size_t i = n; i-- > 0;) {
    if (const bpType* b = FindBinding(left.args[i], right.args[i], name)) return b;
  }
  return nullptr;
}

size_t ParameterCount(const FunctionDef* f) { return f->signature.args.empty() ? 0 : f->signature.args.size() - 1; }

// Clears a member callee's mark that its object was checked, when the
// call's check leaves before the callee's own check used it.
class ObjectCheckedMark {
 public:
  explicit ObjectCheckedMark(IndexNode* callee) : callee_(callee) {}
  ~ObjectCheckedMark() {
    if (callee_ != nullptr) callee_->objectChecked = 0;
  }
  ObjectCheckedMark(const ObjectCheckedMark&) = delete;
  ObjectCheckedMark& operator=(const ObjectCheckedMark&) = delete;

 private:
  IndexNode* callee_;
};

// The lambda-aware preselection of a member callee: whether it applies,
// and the function it preselects (may be null). The object is checked here
// once, for the callee's check after it too; `failed` when that check fails.
bool Preselect(CheckContext& ctx, IndexNode* callee, const std::vector<INode*>& arguments, FunctionDef*& chosen,
               bool& failed) {
  chosen = nullptr;
  failed = false;
  if (!callee->isMember || callee->object == nullptr || callee->key == nullptr || callee->key->kind != kStringNode)
    return false;
  if (callee->objectChecked == 0) {
    ExpectedTypeGuard hidden(ctx, nullptr);
    if (!callee->object->Check(ctx) || !callee->key->Check(ctx)) {
      failed = true;
      return false;
    }
    callee->objectChecked = 1;
  }
  const ClassDef* cls = ClassOfType(TypeOfNode(callee->object));
  INode* m = cls != nullptr ? cls->FindMember(static_cast<StringNode*>(callee->key)->text) : nullptr;
  if (m == nullptr) return false;
  if (m->kind == kFunctionDef) {
    auto* f = static_cast<FunctionDef*>(m);
    if (f->templateParams.empty() || !callee->typeArguments.empty()) return false;
    chosen = f;
    return true;
  }
  if (m->kind != kOverloadNode) return false;
  std::vector<INode*> list;
  if (!NamesClass(callee->object)) list.push_back(callee->object);
  list.insert(list.end(), arguments.begin(), arguments.end());
  std::vector<FunctionDef*> candidates;
  for (FunctionDef* f : static_cast<OverloadNode*>(m)->functions) {
    if (f != nullptr && ParameterCount(f) == list.size()) candidates.push_back(f);
  }
  if (candidates.size() < 2) return true;
  int32_t counts = 0;
  FunctionDef* counted = nullptr;
  for (FunctionDef* f : candidates) {
    for (size_t i = 0; i < list.size(); ++i) {
      const bpType& p = f->signature.args[i];
      if (p.kind != TypeKind::Func || p.args.empty() || list[i] == nullptr || list[i]->kind != kFunctionNode) continue;
      if (static_cast<FunctionNode*>(list[i])->params.size() != p.args.size() - 1) continue;
      ++counts;
      counted = f;
    }
  }
  if (counts == 1) chosen = counted;
  return true;
}

// `null == x` and `null != x`: null has no members to ask, so the
// comparison is asked of the other operand, as `x == null` is; null has no
// effects, so the order of evaluation does not matter. Two nulls compare as
// two empty objects (`null == null` is true). Done once: the swapped call no
// longer has null on the left.
void PutNullOnTheRight(IndexNode* access, std::vector<INode*>& arguments) {
  if (access->isMember == 0 || access->object == nullptr || access->object->kind != kNullNode) return;
  if (arguments.size() != 1 || arguments[0] == nullptr || access->key == nullptr || access->key->kind != kStringNode)
    return;
  const std::string& name = static_cast<StringNode*>(access->key)->text;
  if (name != "Eq" && name != "Neq") return;
  if (arguments[0]->kind != kNullNode) {
    std::swap(access->object, arguments[0]);
    return;
  }
  auto* asObject = new AsNode();
  asObject->span = access->object->span;
  asObject->type = new bpType(NamedClassType("object"));
  asObject->initializer = access->object;
  access->object = asObject;
}

// A native member that changes its wide receiver in place although it takes
// it as a plain value, by address: long's steps, the compound assignments
// (a string's += of a char, the vectors' and matrices'), the string edits,
// a vector's Normalize, a sprite's SetPath, a box's Combine. Such a receiver
// is written as an int's is through its `ref`: an element, a map value or a
// property gives its own place, not a copy, and a parameter passed by value
// is refused rather than changed in its caller.
bool ChangesReceiver(const INode* callee, const bpType& receiverType) {
  if (!receiverType.IsWide() || receiverType.isRef != 0 || callee == nullptr || callee->kind != kIndexNode)
    return false;
  const auto* access = static_cast<const IndexNode*>(callee);
  if (!access->isMember || access->key == nullptr || access->key->kind != kStringNode) return false;
  const INode* m = access->member;
  if (m != nullptr && m->kind == kOverloadNode) m = static_cast<const OverloadNode*>(m)->chosen;
  if (m == nullptr || m->kind != kFunctionDef) return false;
  const auto* f = static_cast<const FunctionDef*>(m);
  if (f->native == 0 || f->signature.args.size() < 2 || f->signature.args.front().isRef != 0 ||
      f->signature.args.back().kind != TypeKind::Void)
    return false;
  const std::string& name = static_cast<const StringNode*>(access->key)->text;
  if (name.size() > 6 && name.compare(name.size() - 6, 6, "Assign") == 0) return true;
  for (const char* inPlace : {"Inc", "Dec", "Insert", "Remove", "Trim", "Normalize", "SetPath", "Combine"})
    if (name == inPlace) return true;
  return false;
}

}  // namespace

bool FunctionCallNode::Check(CheckContext& ctx) {
  if (callee == nullptr) return false;
  if (callee->kind == kIndexNode) PutNullOnTheRight(static_cast<IndexNode*>(callee), arguments);
  if (callee->kind == kVarNode) {
    auto* name = static_cast<VarNode*>(callee);
    name->skipRedirectCheck = 1;
    const bool ok = name->Check(ctx);
    name->skipRedirectCheck = 0;
    if (!ok) return false;
    if (name->redirect != nullptr) {
      delete originalCallee;
      originalCallee = name;
      callee = name->redirect;
      name->redirect = nullptr;
    }
  }

  if (TypeOfNode(callee).kind == TypeKind::Type) {
    if (override != nullptr) return true;
    const bpType& named = TypeOfNode(callee);
    auto* created = new NewNode();
    created->span = span;
    created->isStatement = 0;
    auto keyword = TypeKeywordTable().Find(named.name);
    if (keyword != TypeKeywordTable().end()) {
      created->type = bpType(keyword.value());
    } else {
      created->type = NamedClassType(named.name);
      if (!created->type.Resolve(ctx, this)) {
        delete created;
        return false;
      }
      if (created->type.kind != TypeKind::Struct) {
        ctx.Error(this, "refcount type must be instantiated with new");
        delete created;
        return false;
      }
    }
    created->arguments = arguments;  // shared with the call
    override = created;
    return created->Check(ctx);
  }

  FunctionDef* preselected = nullptr;
  // An element or a map value called (`fs[0](1)`) is a function value, as a
  // variable is: its object is no receiver.
  const bool memberCallee = callee->kind == kIndexNode && static_cast<IndexNode*>(callee)->isMember;
  ObjectCheckedMark mark(memberCallee ? static_cast<IndexNode*>(callee) : nullptr);
  bool failed = false;
  const bool applies = memberCallee && Preselect(ctx, static_cast<IndexNode*>(callee), arguments, preselected, failed);
  if (failed) return false;
  const INode* calleeObject = memberCallee ? static_cast<IndexNode*>(callee)->object : nullptr;

  if (memberCallee && !applies) {
    {
      ExpectedTypeGuard hidden(ctx, nullptr);
      if (!callee->Check(ctx)) return false;
    }
    const bpType s = TypeOfNode(callee);
    const size_t first = NamesClass(calleeObject) ? 0 : 1;
    for (size_t a = 0; a < arguments.size(); ++a) {
      INode* arg = arguments[a];
      if (arg == nullptr) return false;
      const size_t i = first + a;
      bpType parameter = i < s.args.size() ? s.args[i] : bpType();
      ExpectedTypeGuard expected(ctx, i < s.args.size() ? &parameter : nullptr);
      if (!arg->Check(ctx)) return false;
    }
  } else {
    const size_t first = memberCallee && !NamesClass(calleeObject) ? 1 : 0;
    for (size_t a = 0; a < arguments.size(); ++a) {
      INode* arg = arguments[a];
      if (arg == nullptr) return false;
      const size_t i = first + a;
      bpType typed;
      bool hasTyped = false;
      if (preselected != nullptr && i < ParameterCount(preselected) && arg->kind == kFunctionNode) {
        auto* lambda = static_cast<FunctionNode*>(arg);
        const bpType& p = preselected->signature.args[i];
        if (lambda->params.size() == 1 && lambda->params[0] != nullptr &&
            lambda->params[0]->type.kind == TypeKind::Void && p.kind == TypeKind::Func && !p.args.empty() &&
            !preselected->templateParams.empty() && p.args[0].kind == TypeKind::Class &&
            p.args[0].name == preselected->templateParams[0] && !preselected->signature.args.empty()) {
          const INode* source = NamesClass(calleeObject) ? (arguments.empty() ? nullptr : arguments[0]) : calleeObject;
          const bpType* binding = source != nullptr ? FindBinding(preselected->signature.args[0], TypeOfNode(source),
                                                                  preselected->templateParams[0])
                                                    : nullptr;
          if (binding != nullptr) {
            typed = p;
            typed.args.front() = *binding;
            typed.args.back() = SharedType(TypeKind::Void);
            hasTyped = true;
          }
        }
      }
      ExpectedTypeGuard expected(ctx, hasTyped ? &typed : nullptr);
      if (!arg->Check(ctx)) return false;
    }
    std::vector<INode*> list;
    if (memberCallee && !NamesClass(calleeObject)) list.push_back(static_cast<IndexNode*>(callee)->object);
    list.insert(list.end(), arguments.begin(), arguments.end());
    ExpectedTypeGuard hidden(ctx, nullptr);
    CallArgGuard onStack(ctx, &list);
    if (!callee->Check(ctx)) return false;
  }

  const bpType s = TypeOfNode(callee);
  INode* receiver = memberCallee ? callee->GetReceiver() : nullptr;
  const bool function = s.kind == TypeKind::FuncPtr || s.kind == TypeKind::MemFuncPtr || s.kind == TypeKind::Func;
  if (!function || s.args.empty()) {
    ctx.Error(this, "can't call on left node");
    return false;
  }
  std::vector<INode*> list;
  // The receiver's value as it was matched before it became its place.
  std::unique_ptr<LocalNode> matched;
  if (receiver != nullptr) {
    const bool stepped = ChangesReceiver(callee, TypeOfNode(receiver));
    if (stepped) {
      // A call's result is no place: the change would be lost.
      if (receiver->kind != kIndexNode && receiver->kind != kVarNode) {
        ctx.Error(receiver, "node is not a reference");
        return false;
      }
      matched = std::make_unique<LocalNode>(0, new bpType(TypeOfNode(receiver)));
    }
    if ((s.args[0].isRef || stepped) && !TypeOfNode(receiver).isRef) {
      MarkAsReference(receiver);
      if (!receiver->Check(ctx)) return false;
      // A field of a wide value (`ps[i].x += 1.0`): the value must be its
      // place too, or the change goes to a copy and is lost.
      if (receiver->kind == kIndexNode && static_cast<IndexNode*>(receiver)->isMember &&
          static_cast<IndexNode*>(receiver)->member != nullptr &&
          static_cast<IndexNode*>(receiver)->member->kind == kVariableDef && !receiver->CheckRef(ctx, false))
        return false;
    }
    if (TypeOfNode(receiver).kind != TypeKind::Type && s.kind != TypeKind::Func &&
        s.args.size() == arguments.size() + 2)
      list.push_back(matched != nullptr ? matched.get() : receiver);
  }
  list.insert(list.end(), arguments.begin(), arguments.end());
  ctx.CheckCallArguments(s, list, this, false);
  signature = s;
  signature.Resolve(ctx, this);
  return true;
}

bool OverloadNode::Check(CheckContext& ctx) {
  if (ctx.callArgStack.empty() || ctx.callArgStack.back() == nullptr) {
    ctx.Error(this, "could not decide overloaded function");
    return false;
  }
  const std::vector<INode*>& args = *ctx.callArgStack.back();
  for (FunctionDef* f : functions) {
    if (f == nullptr || ParameterCount(f) != args.size()) continue;
    bool all = true;
    for (size_t i = 0; i < args.size() && all; ++i) {
      const bpType& p = f->signature.args[i];
      all = p.Equals(TypeOfNode(args[i])) ||
            (p.kind == TypeKind::Float && args[i] != nullptr && args[i]->kind == kIntNode);
    }
    if (!all) continue;
    type = f->signature;
    type.Resolve(ctx, this);
    chosen = f;
    return true;
  }
  ctx.Error(this, "no overloaded function matches arguments");
  return false;
}

FunctionDef* InstantiateGenericFunction(CheckContext& ctx, IndexNode* access, FunctionDef* f,
                                        const bpType& objectType) {
  const std::vector<std::string>& names = f->templateParams;
  const size_t n = names.size();
  std::vector<bpType> a = access->typeArguments;
  if (!a.empty()) {
    if (a.size() > n) {
      ctx.Error(access, "wrong number of template arguments");
      return nullptr;
    }
    for (size_t j = a.size(); j < n; ++j) {
      const bpType* r = f->params.empty() || f->params[0] == nullptr
                            ? nullptr
                            : FindBinding(f->params[0]->type, objectType, names[j]);
      if (r == nullptr) break;
      a.push_back(*r);
      access->typeArguments.push_back(NamedClassType(r->ToString(false)));
    }
    if (a.size() != n) {
      ctx.Error(access, "wrong number of template arguments");
      return nullptr;
    }
  } else {
    for (const std::string& p : names) a.push_back(NamedClassType(p));
    const std::vector<INode*>* top = ctx.callArgStack.empty() ? nullptr : ctx.callArgStack.back();
    for (size_t j = 0; top != nullptr && j < f->params.size() && j < top->size(); ++j) {
      if (f->params[j] == nullptr) continue;
      const bpType& argumentType = TypeOfNode((*top)[j]);
      for (bpType& entry : a) {
        if (entry.kind != TypeKind::Class) continue;
        if (const bpType* r = FindBinding(f->params[j]->type, argumentType, entry.name)) entry = *r;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (a[i].kind == TypeKind::Class && a[i].args.empty() && a[i].name == names[i]) a[i] = NamedClassType("object");
    }
    access->typeArguments = a;
  }

  const std::string memberName = f->name;
  std::string instanceName = memberName + "<";
  for (size_t i = 0; i < a.size(); ++i) instanceName += (i > 0 ? "," : "") + a[i].ToString(false);
  instanceName += ">(";
  for (const bpParam* p : f->params) {
    if (p == nullptr) continue;
    instanceName += bpType::Substitute(p->type, names, a).ToString(false) + ",";
  }
  instanceName += bpType::Substitute(f->returnType, names, a).ToString(false) + ")";

  ClassDef* cls = ClassOfType(objectType);
  if (cls == nullptr) {
    ctx.Error(access, "can't index field");
    return nullptr;
  }
  if (INode* existing = cls->members.Lookup(instanceName)) {
    return existing->kind == kFunctionDef ? static_cast<FunctionDef*>(existing) : nullptr;
  }
  if (ctx.CuttingExpansion(f)) return nullptr;
  // An instance whose body calls a deeper instance of the same function
  // would instantiate without end.
  if (ctx.instantiationDepth >= kMaxInstantiationDepth) {
    ctx.ReportEndlessExpansion({f, WrittenTemplate(memberName, names), access->span, 0});
    return nullptr;
  }
  auto* instance = static_cast<FunctionDef*>(f->Clone(names, a));
  instance->templateParams.clear();
  instance->name = instanceName;
  instance->owner = cls;
  cls->members.GetOrInsert(instanceName) = instance;
  cls->functions.push_back(instance);
  const int32_t outer = ctx.instantiationDepth;
  ++ctx.instantiationDepth;
  const InstanceOrigin origin{f, WrittenTemplate(memberName, names), access->span, ctx.instantiationDepth};
  ctx.instanceChain.push_back(&origin);
  instance->Declare(ctx);
  instance->Check(ctx);
  ctx.instanceChain.pop_back();
  ctx.LeaveInstanceLevel(outer);
  return instance;
}
