// The member half of the declaration pass: function signatures with the
// implicit parameters of special members, auto-property backing fields and
// accessors, extensions, and the field pass that infers field types.
#include <atomic>

#include "foundation/text/format.h"
#include "foundation/text/text_convert.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

namespace {

bool IsSpecial(int32_t kind) { return kind >= kConstructor && kind <= kStaticDestructor; }

void AppendResolved(CheckContext& ctx, bpType& signature, bpType& type, INode* node) {
  type.Resolve(ctx, node);
  signature.args.push_back(type);
}

}  // namespace

void FunctionDef::Declare(CheckContext& ctx) {
  if (IsSpecial(specialKind)) {
    if (!signature.args.empty() || owner == nullptr) return;
    bpType classType = ClassTypeOf(owner);
    const bool hasThis = !params.empty() && params.front() != nullptr && params.front()->name == "this";
    switch (specialKind) {
      case kConstructor:
        signature.kind = TypeKind::MemFuncPtr;
        if (!hasThis) params.insert(params.begin(), new bpParam("this", classType));
        for (bpParam* p : params) {
          if (p != nullptr) AppendResolved(ctx, signature, p->type, p);
        }
        signature.args.push_back(classType);
        returnType = classType;
        break;
      case kDestructor:
        signature.kind = TypeKind::MemFuncPtr;
        if (!hasThis) {
          params.insert(params.begin(), new bpParam("destr_id", SharedType(TypeKind::Int)));
          params.insert(params.begin(), new bpParam("this", classType));
        }
        signature.args = {classType, SharedType(TypeKind::Int), SharedType(TypeKind::Void)};
        returnType = SharedType(TypeKind::Void);
        break;
      default:  // static constructor or destructor
        signature.kind = TypeKind::FuncPtr;
        signature.args = {SharedType(TypeKind::Void)};
        returnType = SharedType(TypeKind::Void);
        break;
    }
    return;
  }
  if (!templateParams.empty()) {
    // A generic function keeps its types as written until it is instantiated.
    signature.kind = isStatic ? TypeKind::FuncPtr : TypeKind::MemFuncPtr;
    signature.args.clear();
    for (bpParam* p : params) {
      if (p != nullptr) signature.args.push_back(p->type);
    }
    signature.args.push_back(returnType);
    return;
  }
  if (native != 0) {
    signature.kind = specialKind == kNativeMember ? TypeKind::MemFuncPtr : TypeKind::FuncPtr;
    for (bpType& a : signature.args) a.Resolve(ctx, this);
    return;
  }
  signature.kind = isStatic ? TypeKind::FuncPtr : TypeKind::MemFuncPtr;
  signature.args.clear();
  for (bpParam* p : params) {
    if (p != nullptr) AppendResolved(ctx, signature, p->type, p);
  }
  AppendResolved(ctx, signature, returnType, this);
}

namespace {

// A number unique to each property within the process.
uint32_t NextBackingNumber() {
  static std::atomic<uint32_t> next{1};
  return next++;
}

// The backing field as a member: of "this", or of the class for a static property.
IndexNode* BackingAccess(const std::string& receiver, const std::string& backing) {
  return new IndexNode(new VarNode(receiver, TokenSpan(), false), new StringNode(backing, TokenSpan()), TokenSpan(),
                       true);
}

}  // namespace

void FieldDef::Declare(CheckContext& ctx) {
  if (getterNative != 0 && getter == nullptr) {
    type.Resolve(ctx, this);
    return;
  }
  ClassDef* cls = ctx.classStack.empty() ? nullptr : ctx.classStack.back();
  if (isAutoProperty && cls != nullptr) {
    const std::string backing =
        WideToUtf8(FormatWide(u"_backing_%s_%x", wide_format::FromUtf8(name.c_str()).c_str(), NextBackingNumber()));
    auto* field = new VariableDef(backing, new bpType(type), 0);
    field->isSynthesized = 1;
    field->isStatic = isStatic;
    cls->fields.push_back(field);
    type.Resolve(ctx, this);
    if (defaultValue != nullptr) {
      field->initializer = defaultValue;
      defaultValue = nullptr;
    }
    const bpType classType = ClassTypeOf(cls);
    const std::string receiver = isStatic ? cls->name : "this";

    delete getter;
    getter = new FunctionDef();
    getter->returnType = type;
    getter->isStatic = isStatic;
    if (!isStatic) getter->params.push_back(new bpParam("this", classType));
    getter->body = new BlockNode();
    getter->body->statements.push_back(new ReturnNode(BackingAccess(receiver, backing)));

    if (!isReadOnly) {
      delete setter;
      setter = new FunctionDef();
      setter->returnType = SharedType(TypeKind::Void);
      setter->isStatic = isStatic;
      if (!isStatic) setter->params.push_back(new bpParam("this", classType));
      setter->params.push_back(new bpParam("newValue", type));
      setter->body = new BlockNode();
      // A store the type refuses is reported at the property.
      setter->body->statements.push_back(
          new AssignNode(new VarNode("newValue", TokenSpan(), false), BackingAccess(receiver, backing), span));
    }
  }
  // A static property's written accessors are static functions: no receiver
  // word comes before their result's address or their value.
  if (isStatic && getter != nullptr) getter->isStatic = 1;
  if (isStatic && setter != nullptr) setter->isStatic = 1;
  if (getter != nullptr) getter->Declare(ctx);
  if (setter != nullptr) setter->Declare(ctx);
  type.Resolve(ctx, this);
}

void ExtensionDef::Declare(CheckContext& ctx) {
  ClassDef* target = nullptr;
  if (name == "Array") {
    target = ArrayClass();
  } else {
    TypeKind kind = KeywordKind(name);
    bpType type(kind);
    if (kind == TypeKind::Class) type.name = name;
    type.Resolve(ctx, this);
    target = type.classDef;
  }
  if (target == nullptr) return;
  for (FunctionDef* f : functions) {
    if (f == nullptr) continue;
    if (!f->isStatic || f->isVirtual || f->isOverride) {
      ctx.Error(f, "extension must be static only");
      continue;
    }
    f->Declare(ctx);
    EnterFunctionMember(ctx, target->members, f, target);
  }
}

void ClassDef::ResolveFields(CheckContext& ctx) {
  if (fieldsResolved) return;
  fieldsResolved = 1;
  // A generic class's fields name its parameters: only its instances,
  // where they are bound, resolve them.
  if (!templateParams.empty()) return;
  ClassStackGuard onStack(ctx, this);
  // Backing fields added while this runs are passed over; they have types.
  const size_t count = fields.size();
  for (size_t i = 0; i < count; ++i) {
    VariableDef* f = fields[i];
    if (f == nullptr) continue;
    const bool typed = f->type != nullptr && f->type->kind != TypeKind::Void;
    if (typed) f->type->Resolve(ctx, f);
    ExpectedTypeGuard expected(ctx, typed ? f->type : nullptr);
    if (f->initializer != nullptr && !f->initializer->Check(ctx)) continue;
    if (typed) continue;
    if (f->initializer == nullptr) {
      ctx.Error(f, "var needs a value");
      continue;
    }
    const bpType* inferred = f->initializer->GetType();
    if (inferred == nullptr || inferred->kind == TypeKind::Void || inferred->kind == TypeKind::Type) {
      ctx.Error(f, "type can't be inferred");
      continue;
    }
    delete f->type;
    f->type = new bpType(*inferred);
    f->type->Resolve(ctx, f);
  }
}
