/*
 * Assembles syntax trees from nested calls, where each builder allocates a node, fills its fields
 * and returns it. Child nodes are stored by pointer and not copied, so give each child a single
 * place in a tree. Constructors that ask for a TokenSpan get an empty one, so those nodes carry no
 * source position. Nothing here checks that a tree makes sense. Finished top-level nodes can go to
 * CodeText, which turns them into stored text.
 */
#include "tavro/support/tree_builder.h"

#include "tavro/compiler/tree_serialize.h"

namespace tavro_test {

bpType T(TypeKind kind) { return bpType(kind); }

bpType ClassT(const std::string& name, bool ref) { return bpType(name, ref ? 1 : 0); }

bpType ArrayT(const bpType& element, bool ref) {
  bpType t(TypeKind::Array, element);
  // The constructor used above takes no reference flag, so it is set afterwards.
  t.isRef = ref;
  return t;
}

bpType MapT(const bpType& key, const bpType& value) { return bpType(TypeKind::Map, key, value); }

// The arguments keep the order given, and the kind is not checked to be a function type.
bpType FuncT(TypeKind kind, std::initializer_list<bpType> args) {
  bpType t(kind);
  t.args = args;
  return t;
}

// The same named, non-reference type that ClassT makes by default, with type arguments added.
bpType GenericT(const std::string& name, std::initializer_list<bpType> args) {
  bpType t(name, 0);
  t.args = args;
  return t;
}

bpType EnumT(const std::string& name) {
  bpType t(TypeKind::Enum);
  t.name = name;
  return t;
}

IntNode* Int(int32_t value) {
  auto* n = new IntNode();
  n->value = value;
  return n;
}

BoolNode* Bool(bool value) {
  auto* n = new BoolNode();
  n->value = value ? 1 : 0;
  return n;
}

CharNode* Char(int32_t value) {
  auto* n = new CharNode();
  n->value = value;
  return n;
}

FloatNode* Float(float value) {
  auto* n = new FloatNode();
  n->value = value;
  return n;
}

DoubleNode* Double(double value) {
  auto* n = new DoubleNode();
  n->value = value;
  return n;
}

Int64Node* Long(int64_t value) {
  auto* n = new Int64Node();
  n->value = value;
  return n;
}

NullNode* Null() { return new NullNode(); }

StringNode* Str(const std::string& text) { return new StringNode(text, TokenSpan()); }

VarNode* Var(const std::string& name) { return new VarNode(name, TokenSpan(), false); }

// Member and Index make the same kind of node: Member(a, "x") differs from Index(a, Str("x")) only
// in the last constructor flag, which is true here.
IndexNode* Member(INode* object, const std::string& name) {
  return new IndexNode(object, new StringNode(name, TokenSpan()), TokenSpan(), true);
}

IndexNode* Index(INode* object, INode* key) { return new IndexNode(object, key, TokenSpan(), false); }

FunctionCallNode* Call(INode* callee, std::vector<INode*> args) {
  return new FunctionCallNode(callee, std::move(args), TokenSpan());
}

NewNode* New(const bpType& type, std::vector<INode*> args) {
  auto* n = new NewNode();
  n->type = type;
  n->arguments = std::move(args);
  return n;
}

// Adds no receiver and sets no return type, so the node's parameters are exactly those passed in.
FunctionNode* Lambda(std::vector<bpParam*> params, INode* body) {
  auto* n = new FunctionNode();
  n->params = std::move(params);
  n->body = body;
  return n;
}

IsNode* Is(INode* operand, const bpType& type, const std::string& name) {
  auto* n = new IsNode();
  n->initializer = operand;
  // The node keeps a pointer, so it gets a heap copy of its own and the caller may pass a
  // temporary.
  n->type = new bpType(type);
  n->name = name;
  return n;
}

AsNode* As(INode* operand, const bpType& type, const std::string& name) {
  auto* n = new AsNode();
  n->initializer = operand;
  n->type = new bpType(type);
  n->name = name;
  return n;
}

TernaryNode* Ternary(INode* condition, INode* thenValue, INode* elseValue) {
  auto* n = new TernaryNode();
  n->condition = condition;
  n->thenValue = thenValue;
  n->elseValue = elseValue;
  return n;
}

OptNode* Fallback(INode* value, INode* fallback) {
  auto* n = new OptNode();
  n->value = value;
  n->fallback = fallback;
  return n;
}

RangeNode* Range(INode* from, INode* to) {
  auto* n = new RangeNode();
  n->from = from;
  n->to = to;
  return n;
}

ArrayConstructor* ArrayLiteral(std::vector<INode*> elements) {
  auto* n = new ArrayConstructor();
  n->elements = std::move(elements);
  return n;
}

// Keys and values pair up by position: keys {a, b} with values {x, y} map a to x and b to y. Pass
// lists of equal length, as the lengths are not compared here.
MapConstructor* MapLiteral(std::vector<INode*> keys, std::vector<INode*> values) {
  auto* n = new MapConstructor();
  n->keys = std::move(keys);
  n->values = std::move(values);
  return n;
}

// Format i belongs to part i, so a part without a format still needs its empty string to keep the
// later ones aligned.
StringNode* Interpolated(std::vector<INode*> parts, std::vector<std::string> formats) {
  auto* n = new StringNode();
  n->parts = std::move(parts);
  n->formats = std::move(formats);
  return n;
}

ForNode* For(std::vector<INode*> init, INode* condition, INode* step, INode* body) {
  auto* n = new ForNode();
  n->init = std::move(init);
  n->condition = condition;
  n->step = step;
  n->body = body;
  return n;
}

ForeachNode* Foreach(const std::string& variable, INode* collection, INode* body) {
  auto* n = new ForeachNode();
  n->variable = variable;
  n->collection = collection;
  n->body = body;
  return n;
}

SwitchNode* Switch(INode* subject, std::vector<std::pair<std::vector<INode*>, BlockNode*>> cases,
                   BlockNode* defaultBody) {
  auto* n = new SwitchNode();
  n->subject = subject;
  // Splits each pair over two parallel lists, so caseValues[i] belongs to caseBodies[i]. A case
  // with values 1 and 2 adds one list of two values and one body.
  for (auto& c : cases) {
    n->caseValues.push_back(std::move(c.first));
    n->caseBodies.push_back(c.second);
  }
  n->defaultBody = defaultBody;
  return n;
}

BreakNode* Break() { return new BreakNode(); }

ContinueNode* Continue() { return new ContinueNode(); }

BlockNode* Block(std::vector<INode*> statements) {
  auto* n = new BlockNode();
  n->statements = std::move(statements);
  return n;
}

ReturnNode* Return(INode* value) { return new ReturnNode(value); }

// The node's constructor takes the value first, the reverse of the order here. Both are INode
// pointers, so a swap would still compile.
AssignNode* Assign(INode* target, INode* value) { return new AssignNode(value, target); }

// The type pointer goes to the node without a copy, unlike in Field, so pass a heap-allocated type
// and not the address of a local.
VarDefNode* Define(const std::string& name, bpType* type, INode* init) {
  return new VarDefNode(type, name, init, TokenSpan(), 0);
}

BranchNode* If(INode* condition, BlockNode* thenBlock, BlockNode* elseBlock) {
  auto* n = new BranchNode();
  n->condition = condition;
  n->thenBlock = thenBlock;
  n->elseBlock = elseBlock;
  return n;
}

WhileNode* While(INode* condition, INode* body, bool doWhile) {
  auto* n = new WhileNode();
  n->condition = condition;
  n->body = body;
  n->isDoWhile = doWhile ? 1 : 0;
  return n;
}

bpParam* Param(const std::string& name, const bpType& type) { return new bpParam(name, type); }

FunctionDef* Method(const std::string& name, const std::string& owner, const bpType& returns,
                    std::vector<bpParam*> params, BlockNode* body) {
  auto* f = new FunctionDef(TokenSpan());
  f->name = name;
  f->returnType = returns;
  // The receiver takes position 0, so a method given one parameter x ends up with two, "this" and
  // then x. Callers leave "this" out of their list.
  f->params.push_back(new bpParam("this", ClassT(owner)));
  for (bpParam* p : params) f->params.push_back(p);
  f->body = body;
  return f;
}

FunctionDef* StaticFunction(const std::string& name, const bpType& returns, std::vector<bpParam*> params,
                            BlockNode* body) {
  auto* f = new FunctionDef(TokenSpan());
  f->name = name;
  f->returnType = returns;
  f->isStatic = 1;
  f->params = std::move(params);
  f->body = body;
  return f;
}

VariableDef* Field(const std::string& name, const bpType* type, INode* init, bool isStatic) {
  // A null type stays null; any other is copied to the heap, so the caller keeps its own.
  auto* f = new VariableDef(name, type != nullptr ? new bpType(*type) : nullptr, 0);
  f->initializer = init;
  f->isStatic = isStatic ? 1 : 0;
  return f;
}

// Makes a FieldDef, while Field makes a VariableDef, so choose the builder by the node type the
// test needs.
FieldDef* Property(const std::string& name, const bpType& type) {
  auto* p = new FieldDef();
  p->name = name;
  p->type = type;
  return p;
}

ClassDef* Class(const std::string& name, std::vector<std::string> bases) {
  auto* c = new ClassDef();
  c->isBuiltIn = 0;  // as read from a stored tree
  c->name = name;
  c->baseNames = std::move(bases);
  return c;
}

std::string CodeText(const std::vector<INode*>& nodes) {
  std::string text, error;
  // The writer's error text and any partial output are dropped, so a test that relies on the
  // stored text should first check that it is not empty.
  return WriteCodeText(nodes, text, error) ? text : std::string();
}

}  // namespace tavro_test
