#pragma once
// INode: the base of every Tavro syntax-tree node. A node owns its children
// (child fields and lists), its type records, strings and vectors; the
// references that the checker stores to declarations elsewhere are not
// owned. TokenSpan is a node's place in the source token stream.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavro/compiler/type_record.h"

class CheckContext;
class Generator;
struct ResultDest;

struct TokenSpan {
  int32_t firstToken = -1;
  int32_t lastToken = -1;

  TokenSpan() = default;
  // A parser rule: its start and stop tokens.
  TokenSpan(int32_t first, int32_t last) : firstToken(first), lastToken(last) {}
  // A single terminal token.
  static TokenSpan FromToken(int32_t index) { return TokenSpan(index, index); }
  bool operator==(const TokenSpan&) const = default;
};

// The node kinds; the low byte leads a node's stored form.
enum NodeKind : int32_t {
  kIndexNode = 0,
  kCapture = 1,
  kParam = 2,
  kOverloadNode = 3,
  kFunctionDef = 4,
  kVariableDef = 5,
  kFieldDef = 6,
  kIFunctionDef = 7,
  kClassDef = 8,
  kStringNode = 9,
  kBoolNode = 10,
  kIntNode = 11,
  kCharNode = 12,
  kFloatNode = 13,
  kVarDefNode = 14,
  kVarNode = 15,
  kFunctionCallNode = 16,
  kFunctionNode = 17,
  kSwitchNode = 18,
  kMapConstructor = 19,
  kArrayConstructor = 20,
  kReturnNode = 21,
  kBlockNode = 22,
  kBreakNode = 23,
  kContinueNode = 24,
  kWhileNode = 25,
  kBranchNode = 26,
  kRangeNode = 27,
  kNullNode = 28,
  kForeachNode = 29,
  kForNode = 30,
  kAssignNode = 31,
  kLocalNode = 32,
  kNewNode = 33,
  kIsNode = 34,
  kAsNode = 35,
  kTernaryNode = 36,
  kNewClassNode = 37,
  kOptNode = 38,
  kDoubleNode = 39,
  kExtensionDef = 40,
  kInt64Node = 41,
};
constexpr int32_t kLastNodeKind = kInt64Node;

class INode;
// Called with (parent, node); the outermost call has no parent.
using NodeVisitor = std::function<void(INode* parent, INode* node)>;
using TemplateNames = std::vector<std::string>;
using TemplateTypes = std::vector<bpType>;

class INode {
 public:
  int32_t kind;
  TokenSpan span;
  uint8_t isStatement;
  // Set by the type check where a value of an unrelated class was let
  // through (array element, map key or value): code generation sends the
  // value through the run-time cast, so a wrong object arrives as null.
  uint8_t needsRuntimeCast = 0;

  INode(int32_t nodeKind, TokenSpan nodeSpan = TokenSpan(), bool statement = false)
      : kind(nodeKind), span(nodeSpan), isStatement(statement ? 1 : 0) {}
  INode(const INode&) = delete;
  INode& operator=(const INode&) = delete;
  virtual ~INode() = default;

  virtual bool Check(CheckContext& ctx);
  // Whether the node can be written to; reports "node is not a reference" unless silent.
  virtual bool CheckRef(CheckContext& ctx, bool silent);
  // Stores `value` into what this node names.
  virtual void EmitStore(Generator& gen, INode* value);
  virtual bool AlwaysReturns() const;
  // The result type; owned by the node, a node it refers to, or shared.
  virtual const bpType* GetType() const;
  virtual INode* GetReceiver() const;
  virtual void Emit(Generator& gen, INode* call, ResultDest& dest);
  // A deep copy with template parameters replaced; null for the classes
  // that cannot be copied.
  virtual INode* Clone(const TemplateNames& names, const TemplateTypes& types) const;
  virtual std::string ToString(int32_t indent) const;
  virtual void Traverse(INode* parent, const NodeVisitor& visitor);
};

// A new node of that kind with its default fields; null for bytes above 41.
INode* CreateNodeByKind(uint8_t kind);

// Deletes every node of a list (empty entries skipped) and empties it.
template <class T>
void DeleteNodes(std::vector<T*>& nodes) {
  for (T* n : nodes) delete n;
  nodes.clear();
}

// The clone of a child, null for an absent child or one that cannot be copied.
template <class T>
T* CloneNode(const T* node, const TemplateNames& names, const TemplateTypes& types) {
  return node == nullptr ? nullptr : static_cast<T*>(node->Clone(names, types));
}
// A list keeps its positions (an absent entry stays absent) unless
// `dropAbsent` leaves the absent ones out.
template <class T>
std::vector<T*> CloneNodes(const std::vector<T*>& nodes, const TemplateNames& names, const TemplateTypes& types,
                           bool dropAbsent = false) {
  std::vector<T*> out;
  out.reserve(nodes.size());
  for (const T* n : nodes) {
    T* c = CloneNode(n, names, types);
    if (c != nullptr || !dropAbsent) out.push_back(c);
  }
  return out;
}
// Traverses a child with `parent`, skipping an absent one.
inline void TraverseChild(INode* child, INode* parent, const NodeVisitor& visitor) {
  if (child != nullptr) child->Traverse(parent, visitor);
}
template <class T>
void TraverseChildren(const std::vector<T*>& nodes, INode* parent, const NodeVisitor& visitor) {
  for (T* n : nodes) TraverseChild(n, parent, visitor);
}
