/*
 * Supplies the behaviour a syntax node falls back on when its class overrides nothing, and turns a
 * kind byte into an empty node. The fallbacks are neutral: checking passes, writing is refused,
 * the type is void, emitting does nothing and cloning gives null. The factory sets no fields
 * itself, so its caller fills in the node and owns it.
 */
#include "tavro/compiler/syntax_node.h"

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

bool INode::Check(CheckContext&) { return true; }

// With `silent` set the answer is still false but no error is added, so a caller can probe a node
// without failing the compile.
bool INode::CheckRef(CheckContext& ctx, bool silent) {
  if (!silent) ctx.Error(this, "node is not a reference");
  return false;
}

void INode::EmitStore(Generator&, INode*) {}

bool INode::AlwaysReturns() const { return false; }

const bpType* INode::GetType() const { return &SharedType(TypeKind::Void); }

INode* INode::GetReceiver() const { return nullptr; }

void INode::Emit(Generator&, INode*, ResultDest&) {}

// Null means "cannot be copied"; CloneNode passes it on, and CloneNodes keeps it as an empty entry
// unless dropAbsent is set.
INode* INode::Clone(const TemplateNames&, const TemplateTypes&) const { return nullptr; }


// Calls the visitor without testing it, so an empty std::function throws std::bad_function_call
// here.
void INode::Traverse(INode* parent, const NodeVisitor& visitor) { visitor(parent, this); }

// A new node kind needs a case here as well as its enum value; without one its byte yields null.
INode* CreateNodeByKind(uint8_t kind) {
  switch (kind) {
    case kIndexNode:
      return new IndexNode();
    case kCapture:
      return new bpCapture();
    case kParam:
      return new bpParam();
    case kOverloadNode:
      return new OverloadNode();
    case kFunctionDef:
      return new FunctionDef();
    case kVariableDef:
      return new VariableDef();
    case kFieldDef:
      return new FieldDef();
    case kIFunctionDef:
      return new IFunctionDef();
    case kClassDef:
      return new ClassDef();
    case kStringNode:
      return new StringNode();
    case kBoolNode:
      return new BoolNode();
    case kIntNode:
      return new IntNode();
    case kCharNode:
      return new CharNode();
    case kFloatNode:
      return new FloatNode();
    case kVarDefNode:
      return new VarDefNode();
    case kVarNode:
      return new VarNode();
    case kFunctionCallNode:
      return new FunctionCallNode();
    case kFunctionNode:
      return new FunctionNode();
    case kSwitchNode:
      return new SwitchNode();
    case kMapConstructor:
      return new MapConstructor();
    case kArrayConstructor:
      return new ArrayConstructor();
    case kReturnNode:
      return new ReturnNode();
    case kBlockNode:
      return new BlockNode();
    case kBreakNode:
      return new BreakNode();
    case kContinueNode:
      return new ContinueNode();
    case kWhileNode:
      return new WhileNode();
    case kBranchNode:
      return new BranchNode();
    case kRangeNode:
      return new RangeNode();
    case kNullNode:
      return new NullNode();
    case kForeachNode:
      return new ForeachNode();
    case kForNode:
      return new ForNode();
    case kAssignNode:
      return new AssignNode();
    case kLocalNode:
      return new LocalNode();
    case kNewNode:
      return new NewNode();
    case kIsNode:
      return new IsNode();
    case kAsNode:
      return new AsNode();
    case kTernaryNode:
      return new TernaryNode();
    case kNewClassNode:
      return new NewClassNode();
    case kOptNode:
      return new OptNode();
    case kDoubleNode:
      return new DoubleNode();
    case kExtensionDef:
      return new ExtensionDef();
    case kInt64Node:
      return new Int64Node();
    // Bytes 42 to 255 end here, so a caller must test for null before using the node.
    default:
      return nullptr;
  }
}
