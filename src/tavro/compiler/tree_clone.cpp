// Cloning with template substitution, and traversal in a fixed order.
// A clone shares nothing with its original and copies every field a stored
// tree carries, so a generic instance's members behave like loaded source;
// what the check computes starts empty.
#include "tavro/compiler/statement_nodes.h"

namespace {

bpType Sub(const bpType& t, const TemplateNames& names, const TemplateTypes& types) {
  return bpType::Substitute(t, names, types);
}

// The result is a new record that the clone owns. A null type stays null, so a declaration without
// a type record does not gain one by being cloned.
bpType* SubPtr(const bpType* t, const TemplateNames& names, const TemplateTypes& types) {
  return t == nullptr ? nullptr : new bpType(bpType::Substitute(*t, names, types));
}

// Leaves skip an empty visitor; other classes call it as it is.
void VisitLeaf(INode* parent, INode* node, const NodeVisitor& visitor) {
  // Calling an empty std::function throws std::bad_function_call; the test makes a leaf's
  // traversal do nothing instead.
  if (visitor) visitor(parent, node);
}

}  // namespace

// --- Clone ---------------------------------------------------------------

INode* IndexNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // Both the access and its key keep their own spans. IndexNode::Traverse compares the two to
  // recognise a key the compiler made, so it decides the same way on the clone.
  auto* c = new IndexNode(CloneNode(object, names, types), CloneNode(key, names, types), span, isMember != 0);
  c->wantsStore = wantsStore;
  // With T mapped to int, a type argument T becomes int in the clone; the order of the arguments
  // is kept.
  for (const bpType& t : typeArguments) c->typeArguments.push_back(Sub(t, names, types));
  return c;
}

// A capture holds no type record, so the substitution lists go unused.
INode* bpCapture::Clone(const TemplateNames&, const TemplateTypes&) const {
  return new bpCapture(name, isCompound != 0, refMode, span);
}

// Only the type is substituted. The name is copied as it stands, even if it equals a template
// parameter's name.
INode* bpParam::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  return new bpParam(name, Sub(type, names, types), span);
}

INode* OverloadNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new OverloadNode();
  // Passing true drops absent entries, so {f, null, g} becomes {f, g}. Indexes into this list may
  // therefore differ between original and clone.
  c->functions = CloneNodes(functions, names, types, true);
  return c;
}

INode* FunctionDef::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new FunctionDef(span);
  c->specialKind = specialKind;
  c->isVirtual = isVirtual;
  c->isOverride = isOverride;
  c->isStatic = isStatic;
  c->name = name;
  c->params = CloneNodes(params, names, types, true);
  for (const ConstructorCall& call : constructorCalls) {
    // Arguments are matched by position, so an absent one keeps its place here, unlike in the
    // parameter list above. The call's name is copied without substitution.
    c->constructorCalls.push_back({call.name, CloneNodes(call.arguments, names, types)});
  }
  // The function's own template parameters are carried over unchanged, so a generic function
  // inside a generic class is still generic after the class's parameters are replaced.
  c->templateParams = templateParams;
  c->body = CloneNode(body, names, types);
  c->returnType = Sub(returnType, names, types);
  return c;
}

INode* VariableDef::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // The constructor is not given the span, initializer or flags, so each is set below; one left
  // out would silently be lost in every generic instance.
  auto* c = new VariableDef(name, SubPtr(type, names, types), 0);
  c->span = span;
  c->initializer = CloneNode(initializer, names, types);
  c->isStatic = isStatic;
  c->isConstructorParam = isConstructorParam;
  c->refMode = refMode;
  return c;
}

INode* IFunctionDef::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new IFunctionDef();
  c->span = span;
  c->name = name;
  c->params = CloneNodes(params, names, types, true);
  c->returnType = Sub(returnType, names, types);
  // The signature repeats the parameter and return types, so it needs the same substitution or it
  // would disagree with them.
  c->signature = Sub(signature, names, types);
  return c;
}

// Properties are copied too: a generic class's instances would lose them
// otherwise.
INode* FieldDef::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new FieldDef();
  c->span = span;
  c->type = Sub(type, names, types);
  c->name = name;
  // The accessors are copied as whole functions, bodies included, so their types and names are
  // substituted too. A property without a setter keeps a null one.
  c->getter = CloneNode(getter, names, types);
  c->setter = CloneNode(setter, names, types);
  c->defaultValue = CloneNode(defaultValue, names, types);
  c->isVirtual = isVirtual;
  c->isOverride = isOverride;
  c->isStatic = isStatic;
  c->isAutoProperty = isAutoProperty;
  c->isReadOnly = isReadOnly;
  // The id is copied, not renewed, so a clone and its original carry the same one and it cannot
  // tell them apart.
  c->fieldId = fieldId;
  return c;
}

INode* StringNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new StringNode(text, span);
  // The wide flag is not a constructor argument; without this line a wide literal would turn into
  // a plain string in the clone.
  c->isWide = isWide;
  c->parts = CloneNodes(parts, names, types, true);
  c->formats = formats;
  return c;
}

namespace {

// Works for any node class that has a default constructor, a span and a `value` copied by
// assignment. Nothing else is carried over, so a class with further fields must add them after the
// call, as IntNode does.
template <class T>
T* CloneValue(const T& node) {
  auto* c = new T();
  c->span = node.span;
  c->value = node.value;
  return c;
}

}  // namespace

INode* BoolNode::Clone(const TemplateNames&, const TemplateTypes&) const { return CloneValue(*this); }
INode* CharNode::Clone(const TemplateNames&, const TemplateTypes&) const { return CloneValue(*this); }
INode* FloatNode::Clone(const TemplateNames&, const TemplateTypes&) const { return CloneValue(*this); }
INode* DoubleNode::Clone(const TemplateNames&, const TemplateTypes&) const { return CloneValue(*this); }
INode* Int64Node::Clone(const TemplateNames&, const TemplateTypes&) const { return CloneValue(*this); }

INode* IntNode::Clone(const TemplateNames&, const TemplateTypes&) const {
  IntNode* c = CloneValue(*this);
  // CloneValue knows only the span and the value, so this flag has to be copied separately.
  c->isFloat = isFloat;
  return c;
}

INode* VarDefNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // An absent type or initializer stays null through SubPtr and CloneNode, and the new node takes
  // over both copies.
  return new VarDefNode(SubPtr(type, names, types), name, CloneNode(initializer, names, types), span, refMode);
}

// A template parameter can also appear as a plain name in an expression, where no type record
// exists to substitute, so the name itself is replaced by the type's text.
INode* VarNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  std::string cloned = name;
  // Stops at the shorter list, so a name without a matching type is left as written. With names
  // {K, V} and two types, the name "V" fails at index 0, matches at 1 and becomes the text of
  // types[1].
  for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
    if (names[i] == name) {
      cloned = types[i].ToString(false);
      // The first match wins, and since the comparison uses the original name, the replacement
      // text is not substituted again.
      break;
    }
  }
  auto* c = new VarNode(cloned, span, false);
  // As when a tree is read: a reference argument is a written name.
  c->isRef = isRef;
  // Derived from isRef and not from the original's isWritten, so a written mark that came from
  // anywhere else does not reach the clone.
  c->isWritten = isRef;
  return c;
}

INode* FunctionCallNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // Arguments keep their positions: {a, null, b} is still three entries, so b stays the third
  // argument.
  return new FunctionCallNode(CloneNode(callee, names, types), CloneNodes(arguments, names, types), span);
}

// The closure class and isLowered are not copied. Code that has already moved into a closure class
// does not reach the clone; only what `body` still holds does.
INode* FunctionNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new FunctionNode(span);
  c->returnType = Sub(returnType, names, types);
  c->body = CloneNode(body, names, types);
  c->captures = CloneNodes(captures, names, types, true);
  c->params = CloneNodes(params, names, types, true);
  return c;
}

INode* SwitchNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new SwitchNode();
  c->span = span;
  c->subject = CloneNode(subject, names, types);
  c->defaultBody = CloneNode(defaultBody, names, types);
  // Each inner list holds the values of one case, so the lists are cloned one by one to keep that
  // grouping.
  for (const auto& values : caseValues) c->caseValues.push_back(CloneNodes(values, names, types));
  // Absent bodies keep their entry so that a body stays at the index of its values. Dropping the
  // null from {A, null, C} would move C to the second case.
  c->caseBodies = CloneNodes(caseBodies, names, types);
  return c;
}

INode* MapConstructor::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new MapConstructor();
  c->span = span;
  // Keys and values are parallel lists; absent entries stay in both, or later keys would be paired
  // with the wrong values.
  c->keys = CloneNodes(keys, names, types);
  c->values = CloneNodes(values, names, types);
  return c;
}

INode* ArrayConstructor::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new ArrayConstructor();
  c->span = span;
  // An element's index is its place in the array, so absent ones are not dropped.
  c->elements = CloneNodes(elements, names, types);
  return c;
}

INode* ReturnNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // A return without a value has a null child, and its clone has one too.
  return new ReturnNode(CloneNode(value, names, types), span);
}

INode* BlockNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new BlockNode(span);
  c->statements = CloneNodes(statements, names, types);
  return c;
}

// Break, continue and null nodes have no children or types, so the span is all there is to carry
// over.
INode* BreakNode::Clone(const TemplateNames&, const TemplateTypes&) const {
  auto* c = new BreakNode();
  c->span = span;
  return c;
}

INode* ContinueNode::Clone(const TemplateNames&, const TemplateTypes&) const {
  auto* c = new ContinueNode();
  c->span = span;
  return c;
}

INode* NullNode::Clone(const TemplateNames&, const TemplateTypes&) const {
  auto* c = new NullNode();
  c->span = span;
  return c;
}

INode* WhileNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new WhileNode();
  c->span = span;
  c->condition = CloneNode(condition, names, types);
  c->body = CloneNode(body, names, types);
  // Without this flag a do-while loop would be cloned with a different loop form and could skip
  // its first pass.
  c->isDoWhile = isDoWhile;
  return c;
}

INode* BranchNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new BranchNode();
  c->span = span;
  c->condition = CloneNode(condition, names, types);
  c->thenBlock = CloneNode(thenBlock, names, types);
  // Null when the branch has no else part, and it stays null.
  c->elseBlock = CloneNode(elseBlock, names, types);
  return c;
}

INode* RangeNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new RangeNode();
  c->span = span;
  c->rangeKind = rangeKind;
  c->to = CloneNode(to, names, types);
  c->from = CloneNode(from, names, types);
  return c;
}

INode* ForeachNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new ForeachNode();
  c->span = span;
  // Copied by plain assignment, so template substitution does not touch the loop variable, while
  // the collection and body are cloned with it.
  c->variable = variable;
  c->collection = CloneNode(collection, names, types);
  c->body = CloneNode(body, names, types);
  return c;
}

INode* ForNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new ForNode();
  c->span = span;
  c->init = CloneNodes(init, names, types);
  // Condition and step may each be absent; CloneNode hands the null on.
  c->condition = CloneNode(condition, names, types);
  c->step = CloneNode(step, names, types);
  c->body = CloneNode(body, names, types);
  return c;
}

INode* AssignNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  // The constructor takes the value first and the target second, the reverse of how an assignment
  // is written.
  return new AssignNode(CloneNode(value, names, types), CloneNode(target, names, types), span);
}

INode* NewNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new NewNode();
  c->span = span;
  // This is what makes `new T()` in a generic class create the instance's actual type.
  c->type = Sub(type, names, types);
  c->arguments = CloneNodes(arguments, names, types);
  // An initializer is a name with a value, not a node. The name is kept as written and only the
  // value is cloned.
  for (const NamedInitializer& i : initializers) c->initializers.push_back({i.name, CloneNode(i.value, names, types)});
  return c;
}

namespace {

// IsNode and AsNode have the same fields, so one template serves both and they cannot drift apart.
// The type goes through SubPtr, which gives the clone a record of its own.
template <class T>
T* CloneTypeTest(const T& node, const TemplateNames& names, const TemplateTypes& types) {
  auto* c = new T();
  c->span = node.span;
  c->type = SubPtr(node.type, names, types);
  c->name = node.name;
  c->initializer = CloneNode(node.initializer, names, types);
  return c;
}

}  // namespace

INode* IsNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  return CloneTypeTest(*this, names, types);
}

INode* AsNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  return CloneTypeTest(*this, names, types);
}

INode* TernaryNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new TernaryNode();
  c->span = span;
  c->thenValue = CloneNode(thenValue, names, types);
  c->elseValue = CloneNode(elseValue, names, types);
  c->condition = CloneNode(condition, names, types);
  return c;
}

// Classes are not copied, so the clone of an anonymous class has none.
INode* NewClassNode::Clone(const TemplateNames&, const TemplateTypes&) const {
  auto* c = new NewClassNode();
  c->span = span;
  // With no class to follow, NewClassNode::Traverse visits just the clone itself.
  return c;
}

INode* OptNode::Clone(const TemplateNames& names, const TemplateTypes& types) const {
  auto* c = new OptNode();
  c->span = span;
  c->value = CloneNode(value, names, types);
  c->fallback = CloneNode(fallback, names, types);
  return c;
}

// --- Traverse ------------------------------------------------------------

void ArrayConstructor::Traverse(INode* parent, const NodeVisitor& visitor) {
  // Here and in the methods below, the visitor sees a node before its children, and the children
  // get this node as parent. The child lists are read only after the call, so the visitor must not
  // delete the node. It must also not resize a list that is being walked.
  visitor(parent, this);
  TraverseChildren(elements, this, visitor);
}

void IsNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  // The tested type is a type record and not a node, so a visitor reaches it only through this
  // node.
  visitor(parent, this);
  TraverseChild(initializer, this, visitor);
}

void AsNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(initializer, this, visitor);
}

void AssignNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // The value comes before the target: `a = b` is visited as the assignment, then b, then a.
  TraverseChild(value, this, visitor);
  TraverseChild(target, this, visitor);
}

void BlockNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(statements, this, visitor);
}

void BranchNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(condition, this, visitor);
  TraverseChild(thenBlock, this, visitor);
  TraverseChild(elseBlock, this, visitor);
}

void ClassDef::Traverse(INode* parent, const NodeVisitor& visitor) {
  // Members follow group by group, not in source order, so a visitor that reports errors does so
  // in this order.
  visitor(parent, this);
  TraverseChildren(interfaceFunctions, this, visitor);
  TraverseChildren(properties, this, visitor);
  TraverseChildren(fields, this, visitor);
  TraverseChildren(functions, this, visitor);
  TraverseChild(constructors, this, visitor);
  TraverseChild(destructor, this, visitor);
}

void FieldDef::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(getter, this, visitor);
  TraverseChild(setter, this, visitor);
  // A visitor cannot stop the walk. After ReportUnstorableConstructs reports a property's
  // initializer and returns, that initializer is still visited and can add errors of its own.
  TraverseChild(defaultValue, this, visitor);
}

void ForNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(init, this, visitor);
  TraverseChild(condition, this, visitor);
  // The step is visited before the body, as it stands in the source, although it runs after it.
  TraverseChild(step, this, visitor);
  TraverseChild(body, this, visitor);
}

void ForeachNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(collection, this, visitor);
  TraverseChild(body, this, visitor);
}

void FunctionCallNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // `f(x)` is visited as the call, then f, then x.
  TraverseChild(callee, this, visitor);
  TraverseChildren(arguments, this, visitor);
}

void FunctionDef::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(params, this, visitor);
  // A constructor call is not a node, so its arguments get the function itself as their parent.
  for (ConstructorCall& c : constructorCalls) TraverseChildren(c.arguments, this, visitor);
  TraverseChild(body, this, visitor);
}

void FunctionNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(body, this, visitor);
  // A lowered lambda's code lives in its closure class's last function.
  if (closureClass != nullptr && !closureClass->functions.empty()) {
    // The emptiness test above must come first, since back() on an empty vector is undefined. The
    // same holds for front() on the statements below.
    FunctionDef* last = closureClass->functions.back();
    if (last != nullptr && last->body != nullptr && !last->body->statements.empty()) {
      INode* first = last->body->statements.front();
      // Only the function's first statement is followed; any later ones are not visited from here.
      INode* visited = first;
      if (first != nullptr && first->kind == kReturnNode) {
        INode* value = static_cast<ReturnNode*>(first)->value;
        if (value != nullptr && value->kind == kFunctionCallNode) {
          INode* callee = static_cast<FunctionCallNode*>(value)->callee;
          // When the first statement returns a call to another lowered lambda, that wrapper is
          // stepped over. For `return inner(...)` the walk goes straight to inner's body, and the
          // visitor never sees the return, the call or the inner lambda from here.
          if (callee != nullptr && callee->kind == kFunctionNode && static_cast<FunctionNode*>(callee)->isLowered)
            visited = static_cast<FunctionNode*>(callee)->body;
        }
      }
      // The parent is this lambda even when a wrapper was skipped, so the visitor sees the code as
      // if it lay directly inside. An inner body that is null is skipped.
      TraverseChild(visited, this, visitor);
    }
  }
  // Parameters and captures come after the code, unlike in FunctionDef, where the parameters come
  // first. A visitor that gathers declared names must allow for uses seen earlier.
  TraverseChildren(params, this, visitor);
  TraverseChildren(captures, this, visitor);
}

void IFunctionDef::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(params, this, visitor);
}

void IndexNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // The key is then compared by span. In `a[i]` over tokens 4 to 7, the key i has span 6 to 6 and
  // is visited, while a key made with span 4 to 7 is not. Two default spans of -1 also count as
  // equal, so such a key is skipped.
  TraverseChild(object, this, visitor);
  // A key the compiler made shares the access's span and is not source.
  if (key != nullptr && !(key->span == span)) key->Traverse(this, visitor);
}

void MapConstructor::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // All keys come before all values: {a: 1, b: 2} is visited as a, b, 1, 2, not pair by pair.
  TraverseChildren(keys, this, visitor);
  TraverseChildren(values, this, visitor);
}

void NewClassNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // Leads into the anonymous class's members through ClassDef::Traverse, with this node as the
  // class's parent.
  TraverseChild(classDef, this, visitor);
}

void NewNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(arguments, this, visitor);
  // Initializer values get the new-expression as parent, because the name and value pair is not a
  // node.
  for (NamedInitializer& i : initializers) TraverseChild(i.value, this, visitor);
}

void OptNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(value, this, visitor);
  TraverseChild(fallback, this, visitor);
}

void OverloadNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChildren(functions, this, visitor);
}

void RangeNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // The upper end comes first, so a range from 1 to 5 visits 5 and then 1.
  TraverseChild(to, this, visitor);
  TraverseChild(from, this, visitor);
}

void ReturnNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(value, this, visitor);
}

void StringNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // A literal without parts has nothing to walk and acts like a leaf, except that an empty visitor
  // is not tolerated.
  TraverseChildren(parts, this, visitor);
}

void SwitchNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // Bodies of all cases come first, then the values case by case, then the default body. A visitor
  // cannot assume that a case's values were seen before its body.
  TraverseChildren(caseBodies, this, visitor);
  for (auto& values : caseValues) TraverseChildren(values, this, visitor);
  TraverseChild(defaultBody, this, visitor);
}

void TernaryNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // `c ? a : b` is visited as a, b, c, so the condition comes last although it is evaluated first.
  TraverseChild(thenValue, this, visitor);
  TraverseChild(elseValue, this, visitor);
  TraverseChild(condition, this, visitor);
}

void VarDefNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(initializer, this, visitor);
}

void VariableDef::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  TraverseChild(initializer, this, visitor);
}

void WhileNode::Traverse(INode* parent, const NodeVisitor& visitor) {
  visitor(parent, this);
  // The condition is visited first even for a do-while loop, where it stands after the body.
  TraverseChild(condition, this, visitor);
  TraverseChild(body, this, visitor);
}

// The classes from here on pass only themselves to the visitor and go no deeper; VisitLeaf keeps
// the test for an empty visitor in one place.
void BoolNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void IntNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void CharNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void FloatNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void DoubleNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void Int64Node::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void NullNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void BreakNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void ContinueNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void VarNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void bpParam::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void bpCapture::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void LocalNode::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
void ExtensionDef::Traverse(INode* parent, const NodeVisitor& visitor) { VisitLeaf(parent, this, visitor); }
