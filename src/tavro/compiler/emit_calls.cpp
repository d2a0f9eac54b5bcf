// Emission of calls through members. So far: the short-circuit operators,
// which the checker leaves as calls of LogicalAnd and LogicalOr.
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/statement_nodes.h"

namespace {

void EmitAsBool(Generator& gen, INode* operand) {
  ResultDest asBool;
  asBool.type = &SharedType(TypeKind::Bool);
  if (operand != nullptr) operand->Emit(gen, nullptr, asBool);
}

}  // namespace

void FunctionCallNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (callee != nullptr && callee->kind == kIndexNode) callee->Emit(gen, this, dest);
}

void IndexNode::Emit(Generator& gen, INode* call, ResultDest&) {
  if (call == nullptr || call->kind != kFunctionCallNode || member == nullptr || member->kind != kFunctionDef) return;
  const auto* f = static_cast<const FunctionDef*>(member);
  const auto* c = static_cast<const FunctionCallNode*>(call);
  const bool isAnd = f->native == reinterpret_cast<TavroWord>(&LogicalAnd);
  const bool isOr = f->native == reinterpret_cast<TavroWord>(&LogicalOr);
  if ((!isAnd && !isOr) || c->arguments.empty()) return;
  // The right operand runs only when the left one does not decide.
  INode* left = c->arguments.size() == 1 ? object : c->arguments.front();
  INode* right = c->arguments.back();
  const int32_t done = gen.NewLabel();
  gen.BeginGroup();
  EmitAsBool(gen, left);
  if (isAnd) {
    gen.EmitJumpIfFalse(done);
  } else {
    gen.EmitJumpIfTrue(done);
  }
  gen.BeginRegion();
  EmitAsBool(gen, right);
  gen.EndRegion();
  gen.EmitLabel(done);
  gen.EndGroup();
}
