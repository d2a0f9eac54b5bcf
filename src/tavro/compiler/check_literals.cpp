// The type check of literals, interpolated strings, array and map
// constructors, object creation (named and anonymous classes), type tests
// and casts, the conditional and null-fallback operators and ranges.
#include "tavro/compiler/check_support.h"

namespace {

// Types expression nodes by checking their operands first and then comparing the types they came
// out with. Expected types travel down through ctx.expectedType, which ExpectedTypeGuard replaces
// for one block, and results are read back up with TypeOfNode. Besides a type, a check may leave
// marks on the node, such as isFloat, boxOps or eqFunction. A node may be checked more than once,
// so a rewrite such as the string conversion records that it has been done. Many operand
// comparisons ignore the result of CheckTypeMatch, so a mismatch there does not by itself make the
// check return false.
bool IsRootObject(const bpType& t) { return t.kind == TypeKind::Class && t.name == "object"; }

}  // namespace

// The mark is set but not cleared here: once a literal such as `2` was checked where a float is
// expected, it stays a float in later checks.
bool IntNode::Check(CheckContext& ctx) {
  if (ctx.expectedType != nullptr && ctx.expectedType->kind == TypeKind::Float) isFloat = 1;
  return true;
}

// Parts that are not strings yet are replaced in place by a call of their ToString member. A part
// with the format `5.2f` gets the single argument `%5.2f`, one without a format gets no argument.
bool StringNode::Check(CheckContext& ctx) {
  isLowered = 1;
  if (parts.empty()) return true;
  // Grows beside `parts` and keeps the flags of an earlier check, which tell original parts from
  // conversion calls.
  if (wrapped.size() < parts.size()) wrapped.resize(parts.size(), false);
  for (size_t i = 0; i < parts.size(); ++i) {
    INode* part = parts[i];
    if (part == nullptr) {
      wrapped[i] = false;
      continue;
    }
    // A part that fails is reported once, not again through its conversion.
    if (!part->Check(ctx)) continue;
    // A part wrapped by an earlier check is its conversion call already.
    if (wrapped[i]) continue;
    const bpType& t = TypeOfNode(part);
    const std::string format = i < formats.size() ? formats[i] : std::string();
    // A wstring part of a wide string stays as it is even with a format, while an ordinary string
    // part stays only when it has none.
    if (isWide && t.kind == TypeKind::Struct && t.name == "wstring") continue;
    if (t.kind == TypeKind::String && format.empty()) continue;
    const TokenSpan at = part->span;
    auto* access = new IndexNode(part, new StringNode("ToString", TokenSpan(-1, -1)), at, true);
    std::vector<INode*> args;
    if (!format.empty()) args.push_back(new StringNode("%" + format, at));
    auto* call = new FunctionCallNode(access, std::move(args), at);
    parts[i] = call;
    // The part is checked already: the conversion call uses its type.
    access->key->Check(ctx);
    // IndexNode::Check skips both object and key when this is set, which is why the key had to be
    // checked by hand just before.
    access->objectChecked = 1;
    call->Check(ctx);
    // Set even when the call's check failed: the slot now holds the call, and a later check would
    // otherwise wrap that call again.
    wrapped[i] = true;
  }
  return true;
}

// The first element settles the element type and the others are measured against it. For `[1, 2]`
// where an array of float is expected, the literal 1 is checked under Float and gets its isFloat
// mark before its type is read.
bool ArrayConstructor::Check(CheckContext& ctx) {
  bpType* expected = ctx.expectedType;
  const bool arrayExpected = expected != nullptr && expected->kind == TypeKind::Array && expected->args.size() == 1;
  if (elements.empty()) {
    if (!arrayExpected) {
      ctx.Error(this, "can't infer type of empty array");
      return false;
    }
    elementType = expected->args.front();
    type = bpType(TypeKind::Array, elementType);
    type.Resolve(ctx, this);
    return true;
  }
  if (elements.front() == nullptr) return false;
  bpType firstExpected = arrayExpected ? expected->args.front() : bpType();
  {
    // Passing null when no array is expected hides the outer expectation, so that it can't be
    // mistaken for one about the elements.
    ExpectedTypeGuard first(ctx, arrayExpected ? &firstExpected : nullptr);
    if (!elements.front()->Check(ctx)) return false;
  }
  elementType = TypeOfNode(elements.front());
  // The expected element type when the first element fits it: elements of
  // classes are then delivered as that type (an interface's view).
  if (arrayExpected && ctx.CheckTypeMatch(firstExpected, elementType, elements.front(), true))
    elementType = firstExpected;
  {
    // From the second element on, the settled type is the expectation, whether it came from
    // outside or from the first element.
    ExpectedTypeGuard each(ctx, &elementType);
    for (size_t i = 1; i < elements.size(); ++i) {
      if (elements[i] != nullptr && !elements[i]->Check(ctx)) return false;
    }
  }
  for (INode* e : elements) ctx.CheckTypeMatch(elementType, TypeOfNode(e), e != nullptr ? e : this, false);
  type = bpType(TypeKind::Array, elementType);
  type.Resolve(ctx, this);
  return true;
}

// An expected map type wins over the operands. Without one, the first key and the first value
// decide: `{"a": 1}` takes its key type from "a" and its value type from 1.
bool MapConstructor::Check(CheckContext& ctx) {
  bpType* expected = ctx.expectedType;
  const bool mapExpected = expected != nullptr && expected->kind == TypeKind::Map && expected->args.size() == 2;
  if (keys.empty()) {
    if (!mapExpected) {
      ctx.Error(this, "can't infer type of empty map");
      return false;
    }
    keyType = expected->args[0];
    valueType = expected->args[1];
    type = bpType(TypeKind::Map, keyType, valueType);
    type.Resolve(ctx, this);
    return true;
  }
  for (INode* k : keys) {
    if (k != nullptr && !k->Check(ctx)) return false;
  }
  for (INode* v : values) {
    if (v != nullptr && !v->Check(ctx)) return false;
  }
  if (mapExpected) {
    keyType = expected->args[0];
    valueType = expected->args[1];
  } else {
    if (keys.front() != nullptr) keyType = TypeOfNode(keys.front());
    if (!values.empty() && values.front() != nullptr) valueType = TypeOfNode(values.front());
  }
  type = bpType(TypeKind::Map, keyType, valueType);
  type.Resolve(ctx, this);
  // The comparisons below run only once the map type has its class.
  if (type.classDef == nullptr) return false;
  for (INode* k : keys) {
    if (k != nullptr) ctx.CheckTypeMatch(keyType, TypeOfNode(k), k, false);
  }
  for (INode* v : values) {
    if (v != nullptr) ctx.CheckTypeMatch(valueType, TypeOfNode(v), v, false);
  }
  return true;
}

// The type is resolved before the initializers because their expected types come from the fields
// of its class.
bool NewNode::Check(CheckContext& ctx) {
  if (!type.Resolve(ctx, this)) return false;
  for (NamedInitializer& init : initializers) {
    // Values skipped here or in the member test below are not checked by this loop; the whole
    // initializer list still goes to ResolveConstructor.
    if (init.value == nullptr || init.value->kind == kAssignNode || type.classDef == nullptr) continue;
    INode* m = type.classDef->FindMember(init.name);
    if (m == nullptr || m->kind != kVariableDef) continue;
    // The field's type guides the value, so an integer literal given to a float field becomes a
    // float.
    ExpectedTypeGuard expected(ctx, static_cast<VariableDef*>(m)->type);
    if (!init.value->Check(ctx)) return false;
  }
  for (INode* a : arguments) {
    if (a != nullptr && !a->Check(ctx)) return false;
  }
  if (type.classDef == nullptr) {
    ctx.Error(this, "Type can't be nil on new");
    return false;
  }
  type.classDef->ResolveConstructor(ctx, arguments, initializers, this);
  return true;
}

bool NewClassNode::Check(CheckContext& ctx) {
  if (classDef == nullptr) {
    ctx.Error(this, "Type can't be nil on new");
    return false;
  }
  // A Void type means that no check has run yet. The assignment below replaces it, so a repeated
  // check doesn't hand the class over again.
  if (type.kind == TypeKind::Void) OwnProcessClass(classDef);  // from now on the class tables hold it
  type = NamedClassType(classDef->name);
  type.classDef = classDef;
  // Registered before the class is resolved and checked, so that its own body can find it by name
  // through ctx.instances.
  ctx.instances.GetOrInsert(classDef->name) = classDef;
  classDef->Resolve(ctx);
  classDef->ResolveFields(ctx);
  classDef->Check(ctx);
  return true;
}

bool IsNode::Check(CheckContext& ctx) {
  // Defined before the tests that can fail, so later uses of the name still resolve when the type
  // test is rejected.
  if (!name.empty()) ctx.DefineLocal(this, name);
  if (initializer == nullptr || type == nullptr) return false;
  initializer->Check(ctx);
  type->Resolve(ctx, this);
  const bpType& v = TypeOfNode(initializer);
  const bpType& t = *type;
  if ((v.kind == TypeKind::Class || v.kind == TypeKind::Array || v.kind == TypeKind::Map) && t.IsRefCounted() &&
      t.kind != TypeKind::Func)
    return true;
  if (t.NeedsBox()) {
    // With `o is T`, where o is a plain object and T needs a box, the value operations are those
    // of T, the type looked for inside the box.
    if (IsRootObject(v)) {
      unboxes = 1;
      boxOps = t.GetValueOps();
      return true;
    }
    if (v.kind == TypeKind::Class) {
      ctx.Error(this, "cannot check unrelated types");
      return false;
    }
  }
  if (v.kind == TypeKind::Type) return true;
  ctx.Error(this, "cannot check unrelated types");
  return false;
}

bool AsNode::Check(CheckContext& ctx) {
  if (!name.empty()) ctx.DefineLocal(this, name);
  if (initializer == nullptr || type == nullptr || !type->Resolve(ctx, this)) return false;
  {
    // The target type guides the operand: in `1 as float` the literal itself is marked as float.
    ExpectedTypeGuard expected(ctx, type);
    if (!initializer->Check(ctx)) return false;
  }
  const bpType& v = TypeOfNode(initializer);
  const bpType& t = *type;
  if (v.IsRefCounted() && t.IsRefCounted() && v.kind != TypeKind::Func && t.kind != TypeKind::Func) return true;
  // Boxing uses the operations of the source type, unboxing further down those of the target, so
  // boxOps describes the value type in both directions.
  if (v.NeedsBox() && IsRootObject(t)) {
    boxes = 1;
    boxOps = v.GetValueOps();
    return true;
  }
  if (t.NeedsBox() && IsRootObject(v)) {
    unboxes = 1;
    boxOps = t.GetValueOps();
    return true;
  }
  if (t.classDef != nullptr && ClassDef::IsSameOrDerived(t.classDef, v.classDef)) return true;
  ctx.Error(this, FormatCompileMessage("types cannot be coerced: %s as %s", v.ToString(false), t.ToString(false)));
  return false;
}

bool TernaryNode::Check(CheckContext& ctx) {
  if (condition == nullptr || thenValue == nullptr || elseValue == nullptr) return false;
  if (!condition->Check(ctx) || !thenValue->Check(ctx) || !elseValue->Check(ctx)) return false;
  ctx.CheckTypeMatch(SharedType(TypeKind::Bool), TypeOfNode(condition), condition, false);
  // The first branch sets the type that the second has to fit; the reverse is not tried.
  ctx.CheckTypeMatch(TypeOfNode(thenValue), TypeOfNode(elseValue), elseValue, false);
  return true;
}

bool OptNode::Check(CheckContext& ctx) {
  if (value == nullptr || fallback == nullptr) return false;
  if (!value->Check(ctx) || !fallback->Check(ctx)) return false;
  const bpType& v = TypeOfNode(value);
  // The value's type must accept null, or the fallback could not come into play.
  ctx.CheckTypeMatch(v, NullType(), fallback, false);
  const ClassDef* cls = ClassOfType(v);
  if (cls == nullptr) {
    ctx.Error(this, "node has no class");
    return false;
  }
  eqFunction = cls->FindMember("Eq");
  ctx.CheckTypeMatch(v, TypeOfNode(fallback), fallback, false);
  return true;
}

bool RangeNode::Check(CheckContext& ctx) {
  bpType intType(TypeKind::Int);
  {
    // Without this guard an outer float expectation would turn the bounds of `0..10` into floats,
    // ahead of the comparison with int below. Either bound may be absent.
    ExpectedTypeGuard expected(ctx, &intType);
    if (to != nullptr) to->Check(ctx);
    if (from != nullptr) from->Check(ctx);
  }
  if (from != nullptr) ctx.CheckTypeMatch(SharedType(TypeKind::Int), TypeOfNode(from), from, false);
  if (to != nullptr) ctx.CheckTypeMatch(SharedType(TypeKind::Int), TypeOfNode(to), to, false);
  type = bpType(TypeKind::Range);
  type.Resolve(ctx, this);
  return true;
}
