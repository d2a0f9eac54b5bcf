#include "tavro/compiler/value_delivery.h"

#include "tavro/compiler/check_support.h"

namespace {

// The address of a destination's storage into the value register; a kind-0
// destination uses `slot`.
void EmitDestinationAddress(Generator& gen, const ResultDest& dest, int32_t slot) {
  switch (dest.kind) {
    case ResultDest::kResultStorage:
      gen.EmitLoadResultPtr();
      break;
    case ResultDest::kSlot:
      gen.EmitLoadLocalPtr(dest.slot);
      break;
    case ResultDest::kField:
      gen.EmitLoadLocal(dest.baseSlot, false);
      gen.EmitAdd(dest.slot);
      break;
    case ResultDest::kStatic:
      gen.EmitValuePtr(dest.address);
      break;
    default:
      gen.EmitLoadLocalPtr(slot);
      break;
  }
}

// The offset of `target` among the interface tables of `cls`, 0 when it is none.
int32_t InterfaceOffset(const ClassDef* cls, const ClassDef* target) {
  for (size_t i = 0; i < cls->interfaces.size() && i < cls->interfaceOffsets.size(); ++i) {
    if (cls->interfaces[i] == target) return cls->interfaceOffsets[i];
  }
  return 0;
}

}  // namespace

void PushResultAddressKnown(Generator& gen, bool wide, const ResultDest& dest, int32_t slot) {
  if (!wide) return;
  EmitDestinationAddress(gen, dest, slot);
  gen.EmitPush();
}

void PushResultAddressSized(Generator& gen, bool wide, int32_t size, TavroWord destructor, const ResultDest& dest,
                            int32_t* temp) {
  if (!wide) return;
  int32_t slot = -1;
  if (dest.kind == ResultDest::kAnywhere) {
    slot = gen.AllocTemp(size, destructor, true);
    if (temp != nullptr) *temp = slot;
  }
  PushResultAddressKnown(gen, true, dest, slot);
}

void PushResultAddress(Generator& gen, const bpType& type, const ResultDest& dest, int32_t* temp) {
  if (!type.IsWide() || type.isRef) return;
  PushResultAddressSized(gen, true, type.SizeOf(), reinterpret_cast<TavroWord>(type.GetReleaseFunction(false, false)),
                         dest, temp);
}

void ConvertResult(Generator& gen, bool wide, const bpType& type, const ResultDest& dest, bool inPlace, int32_t temp) {
  // A bool is masked to its byte; a ref bool is an address, kept whole.
  if (type.kind == TypeKind::Bool && type.isRef == 0) gen.EmitAnd(1);

  // An object seen through one of its interfaces: the interface table's
  // offset is added, and null stays null.
  if (type.kind == TypeKind::Class && dest.type != nullptr && dest.type->kind == TypeKind::Class &&
      type.name != dest.type->name) {
    const ClassDef* from = ClassOfType(type);
    const ClassDef* to = ClassOfType(*dest.type);
    if (from != nullptr && to != nullptr && from != to) {
      const int32_t offset = InterfaceOffset(from, to);
      if (offset > 0) {
        const int32_t skip = gen.NewLabel();
        gen.EmitJumpIfFalse(skip);
        gen.EmitAdd(offset);
        gen.EmitLabel(skip);
      }
    }
  }

  const bool toRef = dest.type != nullptr && dest.type->isRef;
  if (wide && !toRef) {
    if (!inPlace) {
      if (dest.kind == ResultDest::kAnywhere) return;
      // The source address is still in the value register when the call's
      // last section, which pushes it, runs first.
      gen.EmitBeginCall();
      if (dest.wide) PushResultAddressKnown(gen, true, dest, -1);
      const ClassDef* cls = ClassOfType(type);
      INode* clone = cls != nullptr ? cls->FindMember("Clone") : nullptr;
      if (clone == nullptr && dest.wide && cls != nullptr && cls->structSize > 0) {
        // A value class without a copy member is plain bytes; calling the
        // value register, which holds the source, would jump into it.
        gen.EmitValue(cls->structSize);
        gen.EmitPush();
        gen.EmitPush();
        gen.EmitValuePtr(reinterpret_cast<TavroWord>(&CopyPlainValue));
        gen.EmitCallValue(0);
        return;
      }
      gen.EmitPush();
      if (clone != nullptr) {
        ResultDest callee;
        clone->Emit(gen, nullptr, callee);
      }
      gen.EmitCallValue(0);
      return;
    }
  } else {
    const bool fourByte = !toRef && dest.type != nullptr && dest.type->IsFourByte();
    switch (dest.kind) {
      case ResultDest::kSlot:
        gen.EmitSaveLocal(dest.slot, fourByte);
        break;
      case ResultDest::kField:
        gen.StoreToField(dest.slot, dest.baseSlot, fourByte);
        break;
      case ResultDest::kStatic:
        gen.EmitSave();
        gen.EmitValuePtr(dest.address);
        gen.Emit0(fourByte ? ir::oSavePToE4 : ir::oSavePToE8);
        // The value, not the static's address, stays in the value register,
        // so a statement temporary made from it releases the value.
        gen.Emit0(ir::oRestore);
        break;
      default:
        break;
    }
  }

  if (inPlace && wide) {
    switch (dest.kind) {
      case ResultDest::kSlot:
      case ResultDest::kField:
        EmitDestinationAddress(gen, dest, -1);
        break;
      case ResultDest::kAnywhere:
        if (temp != -1) gen.EmitLoadLocalPtr(temp);
        break;
      default:
        break;
    }
  }
}

bool IsNode::TryEvaluate(bool* result) const {
  if (initializer == nullptr || type == nullptr) return false;
  const bpType& tested = TypeOfNode(initializer);
  const ClassDef* target = ClassOfType(*type);
  const ClassDef* from = ClassOfType(tested);
  if (target == nullptr || from == nullptr) return false;
  if (tested.kind != TypeKind::Type && ClassDef::IsSameOrDerived(target, from)) {
    *result = true;
    return true;
  }
  if (tested.kind == TypeKind::Type) {
    *result = from == target;
    return true;
  }
  return false;
}
