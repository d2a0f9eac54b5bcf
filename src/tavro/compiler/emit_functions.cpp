// The callee values of functions and overload sets.
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"

void FunctionDef::Emit(Generator& gen, INode*, ResultDest&) {
  if (native != 0) {
    gen.EmitValuePtr(native);
  } else if ((isVirtual != 0 || isOverride != 0) && vtableSlot >= 0) {
    gen.EmitLoadMemOffset(0, false);
    gen.EmitLoadMemOffset(vtableSlot * static_cast<int32_t>(sizeof(TavroWord)), false);
  } else {
    gen.EmitFuncRef(this);
  }
}

void OverloadNode::Emit(Generator& gen, INode* call, ResultDest& dest) {
  FunctionDef* f = chosen != nullptr ? chosen : (functions.size() == 1 ? functions.front() : nullptr);
  if (f != nullptr) f->Emit(gen, call, dest);
}
