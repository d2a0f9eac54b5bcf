/*
 * Carries function bodies from syntax tree to generated code. A node starts with its children and
 * literal values; Check resolves names and types and stores the answers in the node itself, and
 * Emit writes code through a Generator. The loader generates code only after the whole run has
 * passed its checks, so Emit may rely on what Check stored. Clone copies a tree under given
 * template names and types, and Traverse hands nodes to a visitor. VarNode, IndexNode and
 * TernaryNode also declare CheckRef and EmitStore, the pair for expressions used as a place to
 * write.
 */
#pragma once
// The statement and expression nodes below the declarations: blocks,
// branches, loops, switches, returns, assignments, local definitions, and
// the expressions from literals to lambdas. Fields the checker fills are
// marked; the resolved references it stores are not owned.
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/compiler/declaration_nodes.h"

// Declared ahead because VarDefNode, FunctionCallNode and FunctionNode hold pointers to these two
// classes before their definitions appear.
class VarNode;
class NewNode;

// Owns its statements: the destructor deletes them, so a statement moved to another tree must be
// taken out of the vector first, or it is deleted twice.
class BlockNode : public INode {
 public:
  std::vector<INode*> statements;  // absent entries are skipped

  explicit BlockNode(TokenSpan s = TokenSpan()) : INode(kBlockNode, s, true) {}
  ~BlockNode() override { DeleteNodes(statements); }
  // Overridden in this header only by blocks, branches and ReturnNode, which answers true. Loops
  // and switches do not override it, so they give INode's answer whatever their bodies contain.
  bool AlwaysReturns() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  // RunCompilePhases ignores the results of the class checks and looks for entries of severity
  // kCompileError in the context's errors. A failure must therefore be recorded there to keep code
  // back; returning false does not do that by itself.
  bool Check(CheckContext& ctx) override;
  // Const, so the source tree stays usable for further copies under other template types.
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class BranchNode : public INode {
 public:
  INode* condition = nullptr;
  BlockNode* thenBlock = nullptr;
  // Unlike the condition and the then-block, which print as empty text when null, a null here
  // drops the whole else part from the printed form.
  BlockNode* elseBlock = nullptr;  // absent without else

  BranchNode() : INode(kBranchNode, TokenSpan(), true) {}
  ~BranchNode() override;
  bool AlwaysReturns() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class WhileNode : public INode {
 public:
  INode* condition = nullptr;
  INode* body = nullptr;
  // Each loop class declares its own pair of labels; there is no common loop base in this header
  // that holds them.
  int32_t breakLabel = 0;
  int32_t continueLabel = 0;
  uint8_t isDoWhile = 0;

  WhileNode() : INode(kWhileNode, TokenSpan(), true) {}
  ~WhileNode() override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ForNode : public INode {
 public:
  // A list, because the header of a for loop may hold several nodes before the condition;
  // condition and step are single nodes and print as empty text when absent.
  std::vector<INode*> init;
  INode* condition = nullptr;
  INode* step = nullptr;
  INode* body = nullptr;
  int32_t breakLabel = 0;
  int32_t continueLabel = 0;

  ForNode() : INode(kForNode, TokenSpan(), true) {}
  ~ForNode() override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ForeachNode : public INode {
 public:
  // The loop variable is kept as a bare name, not as a VarDefNode, so its type and its frame slot
  // have to be stored in the loop node itself.
  bpType elementType;  // set by the check
  std::string variable;
  INode* collection = nullptr;
  INode* enumeratorFunction = nullptr;  // not owned (found by the check)
  INode* moveNextFunction = nullptr;
  INode* lenFunction = nullptr;
  INode* indexFunction = nullptr;
  INode* body = nullptr;
  int32_t breakLabel = 0;
  int32_t continueLabel = 0;
  int32_t endLabel = 0;
  // -1 means no slot yet, since 0 is a possible slot number.
  int32_t loopSlot = -1;  // the loop variable's frame slot

  ForeachNode() : INode(kForeachNode, TokenSpan(), true) {}
  ~ForeachNode() override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class SwitchNode : public INode {
 public:
  INode* subject = nullptr;
  // Parallel to `caseBodies`: the values at index i select the body at index i. For "case 1, 2:"
  // followed by "case 3:", the lists are {1, 2} and {3}, with two bodies. Code that adds or
  // removes a case must change both vectors. The default body is kept apart and has no index.
  std::vector<std::vector<INode*>> caseValues;
  std::vector<BlockNode*> caseBodies;
  BlockNode* defaultBody = nullptr;
  bpType* subjectType = nullptr;  // owned, set by the check
  int32_t endLabel = 0;

  SwitchNode() : INode(kSwitchNode, TokenSpan(), true) {}
  ~SwitchNode() override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ReturnNode : public INode {
 public:
  // Null for a return without a value; deleting null does nothing, so the destructor needs no
  // test.
  INode* value = nullptr;
  // The function's result type, kept by the check for a value it marked
  // as a loose class match; not owned.
  const bpType* resultType = nullptr;

  explicit ReturnNode(INode* returned = nullptr, TokenSpan s = TokenSpan())
      : INode(kReturnNode, s, true), value(returned) {}
  ~ReturnNode() override { delete value; }
  // A return ends the function whether or not it has a value, so the answer needs no look at the
  // child.
  bool AlwaysReturns() const override { return true; }
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class BreakNode : public INode {
 public:
  // Typed as INode because WhileNode, ForNode and ForeachNode share no nearer base here. The class
  // declares no destructor, so deleting a break leaves its target untouched.
  INode* target = nullptr;  // not owned

  BreakNode() : INode(kBreakNode, TokenSpan(), true) {}
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ContinueNode : public INode {
 public:
  INode* target = nullptr;  // not owned

  ContinueNode() : INode(kContinueNode, TokenSpan(), true) {}
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class AssignNode : public INode {
 public:
  INode* value = nullptr;  // stored first
  INode* target = nullptr;
  INode* assignFunction = nullptr;  // not owned

  AssignNode() : INode(kAssignNode, TokenSpan(), true) {}
  // The value comes before the target, the reverse of the source order: for a = 1, pass the node
  // for 1 first and the node for a second. Both are INode pointers, so the compiler does not
  // notice a swap.
  AssignNode(INode* assigned, INode* assignedTo, TokenSpan s = TokenSpan())
      : INode(kAssignNode, s, true), value(assigned), target(assignedTo) {}
  ~AssignNode() override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// Also the base of IsNode and AsNode, which reuse its type, name and initializer.
// LocalDeclarationType covers these three kinds of declaration.
class VarDefNode : public INode {
 public:
  bpType* type = nullptr;  // owned; null or kind Void: inferred
  std::string name;
  INode* initializer = nullptr;
  int32_t refMode = 0;
  // Stays -1 until code generation assigns a slot, so it must not be used as a frame position
  // before then.
  int32_t slot = -1;  // the frame slot code generation gives the variable
  // These uses belong to the trees they stand in; deleting them from here would free them twice.
  std::vector<VarNode*> references;  // not owned

  VarDefNode() : INode(kVarDefNode, TokenSpan(), true) {}
  // Takes over `definedType` and `init`; kind 34 and 35 make the base of IsNode and AsNode.
  VarDefNode(bpType* definedType, std::string definedName, INode* init, TokenSpan s, int32_t mode,
             int32_t nodeKind = kVarDefNode);
  ~VarDefNode() override;
  // May return null, when the type is left to inference and has not been filled in yet, so callers
  // must allow for that. IsNode overrides this, because its own result is a Bool and not the type
  // it tests for.
  const bpType* GetType() const override { return type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// One class serves both a.b and a[b]. They differ in `isMember` and in the key: for a.b it is a
// StringNode holding "b", for a[b] it is the index expression.
class IndexNode : public INode {
 public:
  uint8_t isMember = 0;  // 1: a.b, 0: a[b]
  INode* object = nullptr;
  INode* key = nullptr;  // a StringNode with the member name when isMember
  bpType type;
  // Points at a declaration found by the check, which belongs to its own class or enum and not to
  // this expression.
  INode* member = nullptr;  // not owned
  INode* getter = nullptr;  // not owned
  uint8_t isWritten = 0;
  uint8_t wantsStore = 0;
  std::vector<bpType> typeArguments;
  uint8_t isOptionalChain = 0;
  // The check's result can own nodes of its own: this one and `enumConstant` go with the
  // expression, while `member` and `getter` do not. The destructor has to keep the two groups
  // apart.
  FunctionNode* closure = nullptr;  // owned: the delegate of a bound method
  INode* enumConstant = nullptr;    // owned: the value node of an enum constant, which `member` names
  // Set by a caller that has just checked the object and key: the next
  // check uses their types instead of checking them again, which would make
  // an operator chain's check exponential in its length.
  uint8_t objectChecked = 0;

  IndexNode() : INode(kIndexNode) {}
  IndexNode(INode* indexed, INode* indexKey, TokenSpan s, bool memberAccess);
  ~IndexNode() override;
  const bpType* GetType() const override;
  INode* GetReceiver() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  // Takes the value as a node, so the code for the value and for the place it goes to is produced
  // in one call.
  void EmitStore(Generator& gen, INode* value) override;
  bool Check(CheckContext& ctx) override;
  bool CheckRef(CheckContext& ctx, bool silent) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// The type a local declaration (definition, type test or cast) gives its name.
const bpType* LocalDeclarationType(const INode* declaration);

class VarNode : public INode {
 public:
  uint8_t noImplicitMember = 0;
  std::string name;
  // Resolution, filled by the check.
  INode* declaration = nullptr;  // not owned
  bpType type;
  ClassDef* classRef = nullptr;
  EnumDef* enumRef = nullptr;
  INode* symbolNode = nullptr;
  int32_t symbolIndex = 0;
  TavroWord globalValue = 0;
  uint8_t isWritten = 0;
  uint8_t readsRefValue = 0;
  // When set, a member or index expression that stands in for the bare name. It is deleted with
  // this node; IndexNode is defined above, so the inline delete runs its destructor.
  IndexNode* redirect = nullptr;  // owned
  uint8_t skipRedirectCheck = 0;
  // The stored code text can carry this mark only on a bare name, which is why
  // ReportUnstorableConstructs refuses a `ref` of a field or an array element.
  uint8_t isRef = 0;  // written as a reference argument

  VarNode() : INode(kVarNode) {}
  // The flag arrives as a bool and is stored as exactly 0 or 1.
  VarNode(std::string varName, TokenSpan s, bool noImplicit)
      : INode(kVarNode, s), noImplicitMember(noImplicit ? 1 : 0), name(std::move(varName)) {}
  ~VarNode() override { delete redirect; }
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  void EmitStore(Generator& gen, INode* value) override;
  bool Check(CheckContext& ctx) override;
  bool CheckRef(CheckContext& ctx, bool silent) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class FunctionCallNode : public INode {
 public:
  INode* originalCallee = nullptr;  // owned
  INode* callee = nullptr;
  std::vector<INode*> arguments;
  bpType signature;
  // `override` is reserved only in certain positions, so it is a legal member name. The NewNode
  // refers to the same argument nodes as this call, so only one of the two may delete them.
  NewNode* override = nullptr;  // owned; shares `arguments`

  FunctionCallNode() : INode(kFunctionCallNode, TokenSpan(), true) {}
  // Takes the argument vector by rvalue reference, so a caller must hand it over with std::move
  // and not count on its contents afterwards.
  FunctionCallNode(INode* called, std::vector<INode*>&& args, TokenSpan s);
  // Must delete the shared argument nodes once although both this node and `override` list them.
  ~FunctionCallNode() override;
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A lambda.
class FunctionNode : public INode {
 public:
  // Tells a lambda that has been turned into a closure, or the copy made for one, from a lambda as
  // written; the pointers below tie the pieces together.
  uint8_t isLowered = 0;
  // The lowered copy; it is the callee of the closure class's "Call" and
  // belongs to that class.
  FunctionNode* inner = nullptr;     // not owned
  // Of the three pointers made by lowering, this is the only one the lambda deletes; `inner` and
  // `closureClass` are released with the classes.
  NewNode* creation = nullptr;       // owned
  ClassDef* closureClass = nullptr;  // not owned
  uint8_t isMethodDelegate = 0;
  uint8_t returnTypeKnown = 0;
  bpType returnType;
  bpType signature;
  // Null once the body has been lent to the closure's "Call". Code that walks or prints a lambda
  // must then look there, as the printer does.
  INode* body = nullptr;
  std::vector<bpParam*> params;
  std::vector<bpCapture*> captures;
  std::vector<LineRecord> lines;

  explicit FunctionNode(TokenSpan s = TokenSpan()) : INode(kFunctionNode, s) {}
  ~FunctionNode() override;
  // Returns the address of a member, so the result is never null but lives only as long as the
  // lambda does.
  const bpType* GetType() const override { return &signature; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class StringNode : public INode {
 public:
  uint8_t isLowered = 0;
  uint8_t isWide = 0;
  // The literal text in front of the parts; for a plain string it is the whole content and `parts`
  // is empty.
  std::string text;
  std::vector<bool> wrapped;
  // Holds literal pieces as StringNodes and embedded expressions as any other kind, in source
  // order. The destructor deletes them all.
  std::vector<INode*> parts;
  std::vector<std::string> formats;

  StringNode() : INode(kStringNode) {}
  StringNode(std::string literal, TokenSpan s) : INode(kStringNode, s), text(std::move(literal)) {}
  ~StringNode() override { DeleteNodes(parts); }
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class BoolNode : public INode {
 public:
  uint8_t value = 0;
  BoolNode() : INode(kBoolNode) {}
  // SharedType hands out one object for many nodes, so a caller must neither change nor delete
  // what it gets. The class declares no Check, as the type of this literal needs no resolving.
  const bpType* GetType() const override { return &SharedType(TypeKind::Bool); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class IntNode : public INode {
 public:
  int32_t value = 0;
  // Changes only the reported type, while the number stays in `value` as an integer: 3 with this
  // flag set has type Float and still prints as "3".
  uint8_t isFloat = 0;  // stands where a float is expected
  IntNode() : INode(kIntNode) {}
  const bpType* GetType() const override { return &SharedType(isFloat ? TypeKind::Float : TypeKind::Int); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class CharNode : public INode {
 public:
  // Wider than the character it holds; the printer uses the low 16 bits as one UTF-16 unit.
  int32_t value = 0;
  CharNode() : INode(kCharNode) {}
  const bpType* GetType() const override { return &SharedType(TypeKind::Char); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class FloatNode : public INode {
 public:
  float value = 0;
  FloatNode() : INode(kFloatNode) {}
  const bpType* GetType() const override { return &SharedType(TypeKind::Float); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class DoubleNode : public INode {
 public:
  double value = 0;
  DoubleNode() : INode(kDoubleNode) {}
  const bpType* GetType() const override { return &SharedType(TypeKind::Double); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class Int64Node : public INode {
 public:
  int64_t value = 0;
  Int64Node() : INode(kInt64Node) {}
  const bpType* GetType() const override { return &SharedType(TypeKind::Long); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class NullNode : public INode {
 public:
  NullNode() : INode(kNullNode) {}
  // Null has a type object of its own instead of a null pointer, so callers of GetType need no
  // special case for this literal.
  const bpType* GetType() const override { return &NullType(); }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class ArrayConstructor : public INode {
 public:
  std::vector<INode*> elements;
  bpType elementType;
  // Default-constructed until the element types are known, yet GetType returns its address at any
  // time; a non-null result does not prove that the array has been checked.
  bpType type;
  ArrayConstructor() : INode(kArrayConstructor) {}
  ~ArrayConstructor() override { DeleteNodes(elements); }
  const bpType* GetType() const override { return &type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class MapConstructor : public INode {
 public:
  // Parallel to `values`, with one entry in each per pair: ["a" : 1, "b" : 2] has two keys and two
  // values. Adding to one list alone would shift later pairs or leave a key without its value.
  std::vector<INode*> keys;
  std::vector<INode*> values;
  bpType keyType;
  bpType valueType;
  bpType type;
  MapConstructor() : INode(kMapConstructor) {}
  ~MapConstructor() override {
    DeleteNodes(keys);
    DeleteNodes(values);
  }
  const bpType* GetType() const override { return &type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class RangeNode : public INode {
 public:
  int32_t rangeKind = 0;  // 0 "...", 1 "..<", 2 "..>"
  // Declared before `from`, although the source and the printed text give `from` first; assign
  // these two by name and not by position.
  INode* to = nullptr;
  INode* from = nullptr;
  bpType type;
  RangeNode() : INode(kRangeNode) {}
  ~RangeNode() override;
  const bpType* GetType() const override { return &type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// condition ? thenValue : elseValue
class TernaryNode : public INode {
 public:
  // The fields are not in source order: the condition comes last, so filling them in reading order
  // would mix up the three.
  INode* thenValue = nullptr;
  INode* elseValue = nullptr;
  INode* condition = nullptr;
  bpType type;
  TernaryNode() : INode(kTernaryNode) {}
  ~TernaryNode() override;
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  // With CheckRef below, this lets a choice between two places be written to and not only read.
  void EmitStore(Generator& gen, INode* value) override;
  bool Check(CheckContext& ctx) override;
  bool CheckRef(CheckContext& ctx, bool silent) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// value ?? fallback
class OptNode : public INode {
 public:
  INode* value = nullptr;
  INode* fallback = nullptr;
  bpType type;
  INode* eqFunction = nullptr;  // not owned
  OptNode() : INode(kOptNode) {}
  ~OptNode() override;
  const bpType* GetType() const override;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class NewNode : public INode {
 public:
  bpType type;
  // The nodes may also be listed in a FunctionCallNode whose `override` is this node; whoever
  // deletes them must make sure the other list no longer does.
  std::vector<INode*> arguments;
  std::vector<NamedInitializer> initializers;  // each value owned and present
  NewNode() : INode(kNewNode) {}
  ~NewNode() override;
  const bpType* GetType() const override { return &type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// An anonymous class expression. The class is owned while the type is
// unresolved; once resolved it belongs to the class tables. A clone has no
// class (classes are not copied), and its check reports that.
class NewClassNode : public INode {
 public:
  bpType type;
  ClassDef* classDef = nullptr;
  NewClassNode() : INode(kNewClassNode) {}
  // Has to look at `type` before it touches the class: once resolved, the class belongs to the
  // tables, and deleting it here as well would free it twice.
  ~NewClassNode() override;
  const bpType* GetType() const override { return &type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A type test; name binds the value when the test holds (may be empty).
class IsNode : public VarDefNode {
 public:
  uint8_t unboxes = 0;
  const ValueOps* boxOps = nullptr;
  // Starts without a type, a name or an initializer. Whoever builds the node must at least set the
  // type, for a null type means "inferred" to the base class and leaves nothing to test against.
  IsNode() : VarDefNode(nullptr, std::string(), nullptr, TokenSpan(), 0, kIsNode) {}
  // The tested type stays in the inherited `type`; use that field, not this method, to learn which
  // class is asked for.
  const bpType* GetType() const override { return &SharedType(TypeKind::Bool); }
  // Decides the test without running it: true when the tested value's
  // static class is or derives from the tested class; for a class used as a
  // value, whether it is the tested class. False when it is not decided.
  bool TryEvaluate(bool* result) const;
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

class AsNode : public VarDefNode {
 public:
  uint8_t boxes = 0;
  uint8_t unboxes = 0;
  const ValueOps* boxOps = nullptr;
  AsNode() : VarDefNode(nullptr, std::string(), nullptr, TokenSpan(), 0, kAsNode) {}
  // The cast's result has the type it casts to, so unlike IsNode this returns the inherited field,
  // which is null until it is set.
  const bpType* GetType() const override { return type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  INode* Clone(const TemplateNames& names, const TemplateTypes& types) const override;
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};

// A compiler temporary in a frame slot.
class LocalNode : public INode {
 public:
  int32_t slot = 0;
  // Deleted with the node, so each temporary needs a type object of its own: giving two nodes the
  // same pointer would free it twice.
  bpType* type = nullptr;  // owned
  // Leaves the type null and the slot 0, so both have to be set before the node is used; GetType
  // returns null until then.
  LocalNode() : INode(kLocalNode) {}
  // Takes over `localType`.
  LocalNode(int32_t frameSlot, bpType* localType) : INode(kLocalNode), slot(frameSlot), type(localType) {}
  ~LocalNode() override { delete type; }
  const bpType* GetType() const override { return type; }
  void Emit(Generator& gen, INode* call, ResultDest& dest) override;
  bool Check(CheckContext& ctx) override;
  // No Clone is declared for this class, so copying a temporary falls to whatever INode does.
  void Traverse(INode* parent, const NodeVisitor& visitor) override;
};
