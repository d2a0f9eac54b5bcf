#pragma once
// Builds Tavro syntax trees in tests through the nodes' own constructors,
// without source text. Every function returns a new node that the caller
// (or the node it is handed to) owns.
#include <initializer_list>
#include <string>
#include <vector>

#include "tavro/compiler/statement_nodes.h"

namespace tavro_test {

// Types.
bpType T(TypeKind kind);
bpType ClassT(const std::string& name, bool ref = false);
bpType ArrayT(const bpType& element, bool ref = false);
bpType MapT(const bpType& key, const bpType& value);
bpType FuncT(TypeKind kind, std::initializer_list<bpType> args);  // FuncPtr, MemFuncPtr or Func
bpType GenericT(const std::string& name, std::initializer_list<bpType> args);
bpType EnumT(const std::string& name);

// Expressions.
IntNode* Int(int32_t value);
BoolNode* Bool(bool value);
CharNode* Char(int32_t value);
FloatNode* Float(float value);
DoubleNode* Double(double value);
Int64Node* Long(int64_t value);
NullNode* Null();
StringNode* Str(const std::string& text);
VarNode* Var(const std::string& name);
IndexNode* Member(INode* object, const std::string& name);
IndexNode* Index(INode* object, INode* key);
FunctionCallNode* Call(INode* callee, std::vector<INode*> args);
NewNode* New(const bpType& type, std::vector<INode*> args = {});
FunctionNode* Lambda(std::vector<bpParam*> params, INode* body);
IsNode* Is(INode* operand, const bpType& type, const std::string& name = std::string());
AsNode* As(INode* operand, const bpType& type, const std::string& name = std::string());
TernaryNode* Ternary(INode* condition, INode* thenValue, INode* elseValue);
OptNode* Fallback(INode* value, INode* fallback);
RangeNode* Range(INode* from, INode* to);
ArrayConstructor* ArrayLiteral(std::vector<INode*> elements);
MapConstructor* MapLiteral(std::vector<INode*> keys, std::vector<INode*> values);
// An interpolated string of parts, each with its format ("" for none).
StringNode* Interpolated(std::vector<INode*> parts, std::vector<std::string> formats);

// Statements.
BlockNode* Block(std::vector<INode*> statements);
ReturnNode* Return(INode* value = nullptr);
AssignNode* Assign(INode* target, INode* value);
VarDefNode* Define(const std::string& name, bpType* type, INode* init = nullptr);
BranchNode* If(INode* condition, BlockNode* thenBlock, BlockNode* elseBlock = nullptr);
WhileNode* While(INode* condition, INode* body, bool doWhile = false);
ForNode* For(std::vector<INode*> init, INode* condition, INode* step, INode* body);
ForeachNode* Foreach(const std::string& variable, INode* collection, INode* body);
// One case per entry of `cases`: its values and its body.
SwitchNode* Switch(INode* subject, std::vector<std::pair<std::vector<INode*>, BlockNode*>> cases,
                   BlockNode* defaultBody = nullptr);
BreakNode* Break();
ContinueNode* Continue();

// Declarations.
bpParam* Param(const std::string& name, const bpType& type);
// A member function with a receiver "this" of class `owner` first.
FunctionDef* Method(const std::string& name, const std::string& owner, const bpType& returns,
                    std::vector<bpParam*> params, BlockNode* body = nullptr);
FunctionDef* StaticFunction(const std::string& name, const bpType& returns, std::vector<bpParam*> params,
                            BlockNode* body = nullptr);
VariableDef* Field(const std::string& name, const bpType* type, INode* init = nullptr, bool isStatic = false);
FieldDef* Property(const std::string& name, const bpType& type);
// A script class (not built-in, as the reader makes it).
ClassDef* Class(const std::string& name, std::vector<std::string> bases = {});

// The stored code text of top-level nodes (classes, extensions), as a script
// block holds it; empty when the tree cannot be stored. The nodes stay the caller's.
std::string CodeText(const std::vector<INode*>& nodes);

}  // namespace tavro_test
