// Construction and destruction of the node classes: who owns what.
#include "tavro/compiler/statement_nodes.h"

// --- Declarations ------------------------------------------------------

FunctionDef::FunctionDef(ClassDef* ownerClass, int32_t special)
    : INode(kFunctionDef), specialKind(special), owner(ownerClass) {}

// The signature lists the parameter types and then the return type, so (int, string) returning
// bool gives args {int, string, bool}. With no parameters args still has one entry, the result.
FunctionDef::FunctionDef(std::string functionName, TavroWord nativeEntry, const bpType& returns,
                         const std::vector<bpType>& paramTypes)
    : INode(kFunctionDef), native(nativeEntry), name(std::move(functionName)), returnType(returns) {
  signature.kind = TypeKind::FuncPtr;
  signature.args = paramTypes;
  signature.args.push_back(returns);
}

// Builds a virtual member without a native entry; the MemFuncPtr kind tells its signature apart
// from the FuncPtr one above, while the args layout is the same.
FunctionDef::FunctionDef(std::string functionName, const bpType& returns, const std::vector<bpType>& paramTypes)
    : INode(kFunctionDef), isVirtual(1), name(std::move(functionName)), returnType(returns) {
  signature.kind = TypeKind::MemFuncPtr;
  signature.args = paramTypes;
  signature.args.push_back(returns);
}

// The function owns its parameters, body and constructor-call arguments. The owner class is only a
// back pointer and is not deleted here.
FunctionDef::~FunctionDef() {
  delete thisNode;
  DeleteNodes(params);
  for (ConstructorCall& c : constructorCalls) DeleteNodes(c.arguments);
  delete body;
}

IFunctionDef::IFunctionDef(std::string functionName, const bpType& returns, const std::vector<bpType>& paramTypes)
    : INode(kIFunctionDef), name(std::move(functionName)), returnType(returns) {
  signature.kind = TypeKind::MemFuncPtr;
  signature.args = paramTypes;
}

IFunctionDef::~IFunctionDef() { DeleteNodes(params); }

// A setter entry of 0 makes the property read-only.
FieldDef::FieldDef(std::string propertyName, const bpType& propertyType, TavroWord getterEntry, TavroWord setterEntry,
                   bool withThis)
    : INode(kFieldDef),
      hasThis(withThis ? 1 : 0),
      type(propertyType),
      name(std::move(propertyName)),
      getterNative(getterEntry),
      setterNative(setterEntry),
      isReadOnly(setterEntry == 0 ? 1 : 0) {}

FieldDef::~FieldDef() {
  delete getter;
  delete setter;
  delete defaultValue;
}

// Takes ownership of variableType, which the destructor deletes: pass a heap object of its own,
// not the address of a shared type.
VariableDef::VariableDef(std::string variableName, bpType* variableType, int32_t byteOffset)
    : INode(kVariableDef), type(variableType), name(std::move(variableName)), offset(byteOffset) {}

VariableDef::~VariableDef() {
  delete type;
  delete initializer;
}

const bpType* VariableDef::GetType() const { return type; }

// A null function yields an empty set, not a set with a null entry.
OverloadNode::OverloadNode(FunctionDef* function) : INode(kOverloadNode) {
  if (function != nullptr) functions.push_back(function);
}

// A set deletes the functions it lists, so one that merely shares them must be emptied first, as
// ~ClassDef does.
OverloadNode::~OverloadNode() { DeleteNodes(functions); }

ExtensionDef::~ExtensionDef() { DeleteNodes(functions); }

// A span whose first token is -1 has no source position and marks the class as built in.
ClassDef::ClassDef(TokenSpan classSpan) : INode(kClassDef, classSpan), isBuiltIn(classSpan.firstToken == -1) {}

ClassDef::ClassDef(std::string className, TavroWord) : INode(kClassDef), name(std::move(className)) {}

ClassDef::~ClassDef() {
  // The sets made by the declaration pass share the functions of the
  // class's own lists.
  for (OverloadNode* set : ownedOverloads) {
    // Without this clear, ~OverloadNode would delete the functions and DeleteNodes below would
    // delete them a second time.
    set->functions.clear();
    delete set;
  }
  DeleteNodes(interfaceFunctions);
  DeleteNodes(properties);
  DeleteNodes(fields);
  DeleteNodes(functions);
  delete constructors;
  delete destructor;
  delete staticConstructor;
  delete staticDestructor;
}

// --- Statements and expressions ----------------------------------------

BranchNode::~BranchNode() {
  // The else block may be null, as AlwaysReturns allows for, and deleting null does nothing.
  delete condition;
  delete thenBlock;
  delete elseBlock;
}

WhileNode::~WhileNode() {
  delete condition;
  delete body;
}

ForNode::~ForNode() {
  DeleteNodes(init);
  delete condition;
  delete step;
  delete body;
}

ForeachNode::~ForeachNode() {
  delete collection;
  delete body;
}

SwitchNode::~SwitchNode() {
  delete subject;
  // Each case has its own list of value nodes, so the lists are freed one by one.
  for (auto& values : caseValues) DeleteNodes(values);
  DeleteNodes(caseBodies);
  delete defaultBody;
  delete subjectType;
}

AssignNode::~AssignNode() {
  delete value;
  delete target;
}

// Ownership of definedType and init passes to the node; the caller must not delete or reuse them
// in another node.
VarDefNode::VarDefNode(bpType* definedType, std::string definedName, INode* init, TokenSpan s, int32_t mode,
                       int32_t nodeKind)
    : INode(nodeKind, s, true), type(definedType), name(std::move(definedName)), initializer(init), refMode(mode) {}

VarDefNode::~VarDefNode() {
  delete type;
  delete initializer;
}

IndexNode::IndexNode(INode* indexed, INode* indexKey, TokenSpan s, bool memberAccess)
    : INode(kIndexNode, s), isMember(memberAccess ? 1 : 0), object(indexed), key(indexKey) {}

// GetType may return a pointer obtained from closure or to this node's own type, so such pointers
// must not be kept beyond the node.
IndexNode::~IndexNode() {
  delete object;
  delete key;
  delete closure;
  delete enumConstant;
}

// The argument nodes move out of the caller's vector and belong to the call from here on.
FunctionCallNode::FunctionCallNode(INode* called, std::vector<INode*>&& args, TokenSpan s)
    : INode(kFunctionCallNode, s, true), callee(called), arguments(std::move(args)) {}

FunctionCallNode::~FunctionCallNode() {
  // The substituted creation shares the call's arguments.
  if (override != nullptr) {
    // Emptied so that the arguments are deleted once, by DeleteNodes at the end; ~NewNode deletes
    // whatever its own list still holds.
    override->arguments.clear();
    delete override;
  }
  // Both callees are deleted, so they must never point to the same node.
  delete originalCallee;
  delete callee;
  DeleteNodes(arguments);
}

FunctionNode::~FunctionNode() {
  delete creation;
  delete body;
  DeleteNodes(params);
  DeleteNodes(captures);
}

RangeNode::~RangeNode() {
  delete to;
  delete from;
}

TernaryNode::~TernaryNode() {
  delete thenValue;
  delete elseValue;
  delete condition;
}

OptNode::~OptNode() {
  delete value;
  delete fallback;
}

NewNode::~NewNode() {
  DeleteNodes(arguments);
  // The initializers are stored by value; only the expression each one points to is freed
  // separately.
  for (NamedInitializer& i : initializers) delete i.value;
}

// The type's kind doubles as the ownership flag: while it is Void this node deletes classDef.
// Setting the type hands the class over, and resetting it to Void afterwards would delete a class
// the tables still refer to.
NewClassNode::~NewClassNode() {
  // Once the type is resolved the class belongs to the class tables.
  if (type.kind == TypeKind::Void) delete classDef;
}
