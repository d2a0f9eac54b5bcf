// The type check of lambdas: closures (a synthesised class whose "Call"
// forwards to a lowered copy of the lambda), nested functions where a plain
// function pointer is wanted, and the bound-method delegates that all
// delegates of one method share.
#include <cinttypes>
#include <cstdio>

#include "tavro/compiler/check_support.h"

namespace {

// The call a bound-method delegate's body makes: the body itself, or the
// value it returns.
FunctionCallNode* DelegateCall(INode* body) {
  if (body == nullptr) return nullptr;
  if (body->kind == kFunctionCallNode) return static_cast<FunctionCallNode*>(body);
  // CheckBoundMethod wraps the call in a return when the method has a result, and uses the bare
  // call otherwise.
  if (body->kind == kReturnNode) {
    INode* value = static_cast<ReturnNode*>(body)->value;
    if (value != nullptr && value->kind == kFunctionCallNode) return static_cast<FunctionCallNode*>(value);
  }
  return nullptr;
}

// The address keeps the names of classes alive at the same time distinct. With 64-bit pointers the
// text takes at most 9 + 16 characters and the terminator, well within the buffer.
std::string AddressName(const void* cls) {
  char text[48];
  std::snprintf(text, sizeof(text), "ScopeNode%" PRIxPTR, reinterpret_cast<uintptr_t>(cls));
  return text;
}

IndexNode* MemberOf(const std::string& object, const std::string& name, TokenSpan at) {
  return new IndexNode(new VarNode(object, at, true), new StringNode(name, at), at, true);
}

// Builds the expression that creates the closure object. Its arguments follow the order of the
// captures, which must stay the order of the constructor's parameters.
NewNode* CreationOf(const ClassDef* cls, const std::vector<bpCapture*>& captures, TokenSpan at) {
  auto* creation = new NewNode();
  creation->span = at;
  creation->isStatement = 0;
  creation->type = NamedClassType(cls->name);
  for (const bpCapture* c : captures) {
    if (c != nullptr) creation->arguments.push_back(new VarNode(c->name, at, true));
  }
  return creation;
}

}  // namespace

bool FunctionNode::Check(CheckContext& ctx) {
  for (size_t i = 0; i < captures.size(); ++i) {
    // Captures are numbered after the parameters: with two parameters, the first capture has index
    // 2. The lowered copy and the trial scope below use the same order.
    if (captures[i] != nullptr &&
        !captures[i]->Resolve(ctx, this, static_cast<int32_t>(params.size() + i)))
      return false;
  }
  bpType* expected = ctx.expectedType;
  const bool pointerWanted = expected != nullptr && expected->kind == TypeKind::FuncPtr;

  // A lambda becomes a closure class unless it is already the lowered copy or a plain function
  // pointer is expected; those two cases are handled at the end.
  if (!isLowered && !pointerWanted) {
    // A repeated check stops here, since the first one has already handed the body over or freed
    // it.
    if (inner != nullptr || closureClass != nullptr) return true;
    // Void marks a parameter written without a type. A single one takes the first type of the
    // expected Func, so x => x > 0 against Func<int, bool> makes x an int.
    if (params.size() == 1 && params[0] != nullptr && params[0]->type.kind == TypeKind::Void &&
        expected != nullptr && expected->kind == TypeKind::Func && !expected->args.empty())
      params[0]->type = expected->args.front();
    for (bpParam* p : params) {
      if (p != nullptr && p->type.kind != TypeKind::Void) p->type.Resolve(ctx, p);
    }
    if (params.size() == 1 && (params[0] == nullptr || params[0]->type.kind == TypeKind::Void))
      ctx.Error(this, "Can't resolve type of param from context");

    std::string delegateName;
    FunctionDef* method = nullptr;
    // The delegate's call is checked in a temporary scope first, just to learn which method it
    // resolves to. That method decides whether a class exists already and what a new one is
    // called.
    if (FunctionCallNode* call = isMethodDelegate ? DelegateCall(body) : nullptr) {
      {
        ScopeGuard scope(ctx, true);
        int32_t index = 0;
        for (bpParam* p : params) {
          if (p != nullptr) ctx.DeclareParameter(p, &p->type, index, p->name);
          ++index;
        }
        for (bpCapture* c : captures) {
          if (c != nullptr) ctx.DeclareParameter(c, &c->type, index, c->name);
          ++index;
        }
        if (!call->Check(ctx)) return false;
      }
      auto* callee = call->callee != nullptr && call->callee->kind == kIndexNode
                         ? static_cast<IndexNode*>(call->callee)
                         : nullptr;
      if (callee != nullptr && callee->member != nullptr && callee->member->kind == kFunctionDef &&
          callee->key != nullptr && callee->key->kind == kStringNode) {
        method = static_cast<FunctionDef*>(callee->member);
        // The receiver's type and the method's name form the key, so Stop on a Timer gives
        // "Timer_Stop".
        delegateName = TypeOfNode(callee->object).ToString(false) + "_" + static_cast<StringNode*>(callee->key)->text;
      }
      if (method != nullptr && method->delegateClass != nullptr) {
        closureClass = method->delegateClass;
        // A class made in an earlier run is known to this one by name too.
        if (!ctx.instances.Contains(closureClass->name)) ctx.instances.GetOrInsert(closureClass->name) = closureClass;
        delete creation;
        // With the class at hand, only the expression that creates an object for this receiver is
        // needed.
        creation = CreationOf(closureClass, captures, span);
        creation->Check(ctx);
        signature = bpType(TypeKind::Func);
        for (const bpParam* p : params) signature.args.push_back(p != nullptr ? p->type : bpType());
        signature.args.push_back(method->returnType);
        signature.Resolve(ctx, this);
        // The body served to find the method; the shared class has its own copy of the call.
        delete body;
        body = nullptr;
        return true;
      }
    }

    // The conversion into a closure class.
    inner = new FunctionNode(span);
    // The body is shared with inner from here until this node lets go of it at the end of the
    // conversion, so it has one holder afterwards.
    inner->body = body;
    // Sends inner's own check down the plain function path; without it, inner would be turned into
    // another closure.
    inner->isLowered = 1;
    for (const bpParam* p : params) {
      if (p != nullptr) inner->params.push_back(new bpParam(p->name, p->type, p->span));
    }

    auto* cls = new ClassDef(span);
    cls->isBuiltIn = 0;
    cls->isClosure = 1;
    cls->name = method != nullptr ? "ScopeNode" + delegateName : AddressName(cls);
    cls->constructors = new OverloadNode(new FunctionDef(cls, kConstructor));
    cls->destructor = new FunctionDef(cls, kDestructor);
    closureClass = cls;
    // From here on the process-wide list owns the class, so this node must not delete it.
    OwnProcessClass(cls);

    auto* call = new FunctionDef(span);
    call->name = "Call";
    call->isVirtual = 1;
    call->owner = cls;
    call->signature.kind = TypeKind::MemFuncPtr;
    call->body = new BlockNode(span);
    call->returnType = returnType;
    if (expected != nullptr && !expected->args.empty()) call->returnType = expected->args.back();
    call->params.push_back(new bpParam("this", NamedClassType(cls->name)));
    for (const bpParam* p : params) {
      if (p != nullptr) call->params.push_back(new bpParam(p->name, p->type, p->span));
    }
    cls->functions.push_back(call);
    FunctionDef* constructor = cls->constructors->functions.front();
    constructor->body = new BlockNode(span);

    // The arguments for the lowered copy: the parameters, then the captured values read from the
    // closure's fields. A lambda over x that captures n gets a field n, and its Call(this, x)
    // returns inner(x, this.n).
    std::vector<INode*> forward;
    for (const bpParam* p : params) {
      if (p != nullptr) forward.push_back(new VarNode(p->name, span, true));
    }
    for (const bpCapture* c : captures) {
      if (c == nullptr) continue;
      // Inside the closure class "this" is the closure object, so a captured "this" is stored as
      // "_this". The lowered copy's parameter keeps the name "this", and the body needs no change.
      const std::string field = c->name == "this" ? "_this" : c->name;
      auto* variable = new VariableDef(field, new bpType(c->type), 0);
      variable->span = span;
      variable->refMode = c->refMode;
      cls->fields.push_back(variable);
      constructor->params.push_back(new bpParam(field, c->type, span));
      constructor->body->statements.push_back(
          new AssignNode(new VarNode(field, span, true), MemberOf("this", field, span), span));
      inner->params.push_back(new bpParam(c->name, c->type, span));
      forward.push_back(MemberOf("this", field, span));
    }
    const TokenSpan bodySpan = inner->body != nullptr ? inner->body->span : span;
    call->body->statements.push_back(
        new ReturnNode(new FunctionCallNode(inner, std::move(forward), bodySpan), bodySpan));

    // The class is entered under its name before it is resolved, because its own "this" parameter
    // and the creation expression refer to it by name.
    ctx.instances.GetOrInsert(cls->name) = cls;
    cls->Resolve(ctx);
    // An undeclared result becomes Infer after Resolve and before Check, so that the return
    // statement in Call settles it during the check.
    if (returnType.kind == TypeKind::Void) call->returnType = bpType(TypeKind::Infer);
    cls->Check(ctx);
    // The declared signature still names the result as it was before the
    // return statement fixed it.
    if (!call->signature.args.empty()) call->signature.args.back() = call->returnType;
    returnType = call->returnType;

    delete creation;
    // Made after the class is checked, so its constructor and fields are complete when the
    // arguments are matched.
    creation = CreationOf(cls, captures, span);
    creation->Check(ctx);
    {
      // Hides the type expected of the closure, which must not steer the lowered copy. If the
      // check of Call has already reached inner, its FuncPtr signature makes this second check do
      // nothing.
      ExpectedTypeGuard hidden(ctx, nullptr);
      inner->Check(ctx);
    }
    signature = bpType(TypeKind::Func);
    for (const bpParam* p : params) signature.args.push_back(p != nullptr ? p->type : bpType());
    signature.args.push_back(inner->returnType);
    signature.Resolve(ctx, this);
    // Recorded once the class is complete; the next delegate of the same method then takes the
    // short path above.
    if (method != nullptr) method->delegateClass = cls;
    body = nullptr;
    return true;
  }

  // The FuncPtr signature is set as the last step and so doubles as the mark that this function
  // has been checked.
  if (signature.kind != TypeKind::FuncPtr) {
    if (!ctx.classStack.empty() && ctx.classStack.back() != nullptr) ctx.classStack.back()->lambdas.push_back(this);
    StatementGuard onStack(ctx, this);
    std::vector<bpType> declared;
    {
      ScopeGuard scope(ctx, true);
      int32_t index = 0;
      for (bpParam* p : params) {
        if (p == nullptr) continue;
        if (p->type.kind == TypeKind::Void && pointerWanted && !expected->args.empty()) p->type = expected->args.front();
        if (p->type.kind == TypeKind::Void) {
          ctx.Error(this, "Can't resolve type of param");
          // A parameter without a type is reported and left out of both the scope and the
          // signature; the rest are still declared, numbered without a gap.
          continue;
        }
        p->type.Resolve(ctx, p);
        ctx.DeclareParameter(p, &p->type, index, p->name);
        declared.push_back(p->type);
        ++index;
      }
      if (body != nullptr) body->Check(ctx);
    }
    // Built after the body's check, since a return statement may have fixed returnType by then.
    // The result comes last, after the parameter types.
    signature = bpType(TypeKind::FuncPtr);
    signature.args = std::move(declared);
    signature.args.push_back(returnType);
    return true;
  }
  return true;
}

// Turns object.Method, used as a value, into a lambda that captures the object and forwards its
// parameters to the method. The object must be a plain variable, as the cast below does not test
// it.
bool CheckBoundMethod(CheckContext& ctx, IndexNode* access, const bpType& method, bool singleFunction) {
  // The lambda stays attached to the access node, so checking the node again does not build a
  // second one.
  if (access->closure != nullptr) return access->closure->Check(ctx);
  auto* object = static_cast<VarNode*>(access->object);
  auto* lambda = new FunctionNode(access->span);
  access->closure = lambda;
  // Sharing one class per method needs a single function behind the name; with overloads the name
  // alone would not tell them apart.
  if (singleFunction) lambda->isMethodDelegate = 1;
  lambda->captures.push_back(new bpCapture(object->name, false, 2, access->span));
  std::vector<INode*> arguments;
  // Skips the receiver at the front and the result at the back: (Timer, int, string, bool) gives
  // _arg1 as int and _arg2 as string. Writing i + 1 < size keeps an empty list from wrapping below
  // zero.
  for (size_t i = 1; i + 1 < method.args.size(); ++i) {
    const std::string name = "_arg" + std::to_string(i);
    lambda->params.push_back(new bpParam(name, method.args[i], access->span));
    arguments.push_back(new VarNode(name, access->span, true));
  }
  // The call gets a clone as its callee because the access node itself stays in the tree and holds
  // the lambda.
  auto* call = new FunctionCallNode(access->Clone({}, {}), std::move(arguments), access->span);
  const bool returns = !method.args.empty() && method.args.back().kind != TypeKind::Void;
  lambda->body = returns ? static_cast<INode*>(new ReturnNode(call, access->span)) : call;
  return lambda->Check(ctx);
}
