// Emission of literals and compiler temporaries.
#include <string>

#include "foundation/text/tstring.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/value_delivery.h"

namespace {

// Turns a native function's address into the word that the call emitters embed in the generated
// code.
template <class F>
TavroWord Address(F f) {
  return reinterpret_cast<TavroWord>(f);
}

// A wide constant copied from the node into its destination.
void EmitWideConstant(Generator& gen, const bpType& type, const void* value, TavroWord copy, ResultDest& dest) {
  gen.EmitBeginCall();
  // The push may record a temporary here; the same number goes to ConvertResult so that both work
  // on one piece of storage.
  int32_t temp = -1;
  PushResultAddressSized(gen, true, 8, 0, dest, &temp);
  // What goes into the code is the address of the node's field, so the node has to outlive any run
  // of that code.
  gen.EmitLiteralPtr(reinterpret_cast<TavroWord>(value));
  gen.EmitPush();
  gen.EmitCall(copy, 0);
  ConvertResult(gen, true, type, dest, true, temp);
}

}  // namespace

void BoolNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  // Any nonzero value is normalised, so a stored 2 is emitted as 1.
  gen.EmitValue(value != 0 ? 1 : 0);
  ConvertResult(gen, false, *GetType(), dest, false, -1);
}

void CharNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  gen.EmitValue(value);
  ConvertResult(gen, false, *GetType(), dest, false, -1);
}

void IntNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  // Where a float is expected the constant is a float already: no run-time conversion.
  if (isFloat != 0 || (dest.type != nullptr && dest.type->kind == TypeKind::Float)) {
    // A 3 is emitted as 3.0f; above 2^24 precision is lost, so 16777217 becomes 16777216. Float is
    // then named as the source type to match the bits emitted.
    gen.EmitValueFloat(static_cast<float>(value));
    ConvertResult(gen, false, SharedType(TypeKind::Float), dest, false, -1);
    return;
  }
  gen.EmitValue(value);
  ConvertResult(gen, false, SharedType(TypeKind::Int), dest, false, -1);
}

void FloatNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  gen.EmitValueFloat(value);
  ConvertResult(gen, false, *GetType(), dest, false, -1);
}

void DoubleNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  EmitWideConstant(gen, *GetType(), &value, Address(&CopyDouble), dest);
}

void Int64Node::Emit(Generator& gen, INode*, ResultDest& dest) {
  EmitWideConstant(gen, *GetType(), &value, Address(&CopyLong), dest);
}

void NullNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  gen.EmitValuePtr(0);
  ConvertResult(gen, dest.wide, *GetType(), dest, false, -1);
}

void StringNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  const bool wide = isWide != 0;
  const int32_t size = static_cast<int32_t>(wide ? sizeof(TString) : sizeof(std::string));
  gen.EmitBeginCall();
  int32_t temp = -1;
  PushResultAddressSized(gen, true, size, wide ? Address(&DestroyWideString) : Address(&DestroyString), dest, &temp);
  gen.EmitValuePtr(reinterpret_cast<TavroWord>(text.c_str()));
  gen.EmitPush();
  gen.EmitCall(wide ? Address(&WideStringFromText) : Address(&StringFromText), 0);
  // Each part appends to the same storage; every append returns its address.
  for (INode* part : parts) {
    if (part == nullptr) continue;
    gen.EmitBeginCall();
    // The earlier call used up its arguments, so the storage address is pushed again, found
    // through dest and the temp recorded by the first push.
    PushResultAddressKnown(gen, true, dest, temp);
    // A plain literal part is appended straight from its characters, which spares a temporary
    // string; a part with parts of its own is first built as a string.
    if (part->kind == kStringNode && static_cast<StringNode*>(part)->parts.empty()) {
      gen.EmitValuePtr(reinterpret_cast<TavroWord>(static_cast<StringNode*>(part)->text.c_str()));
      gen.EmitPush();
      gen.EmitValuePtr(wide ? Address(&AppendCStringWide) : Address(&AppendCString));
    } else {
      ResultDest asString;
      asString.type = &SharedType(TypeKind::String);
      part->Emit(gen, nullptr, asString);
      gen.EmitPush();
      gen.EmitValuePtr(wide ? Address(&AppendStringWide) : Address(&AppendString));
    }
    gen.EmitCallValue(0);
  }
}

void LocalNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (type == nullptr) return;
  // A wide destination works on the slot's address; otherwise the value is loaded, as four bytes
  // or a full word by its type.
  if (dest.wide) {
    gen.EmitLoadLocalPtr(slot);
  } else {
    gen.EmitLoadLocal(slot, type->IsFourByte());
  }
  ConvertResult(gen, dest.wide, *type, dest, false, -1);
}
