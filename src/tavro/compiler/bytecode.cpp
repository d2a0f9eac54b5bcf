/*
 * Describes a bytecode instruction from its opcode byte alone: its printable name, the layout of
 * its operands, its size in bytes and whether it is a relative jump. Names come from tables that
 * run parallel to contiguous opcode ranges, with single comparisons for opcodes outside them.
 * ShapeOf is the one source for operand layout, and InstructionSize is derived from it. A new
 * opcode therefore needs a name and, if it carries operands, a place in ShapeOf; a new relative
 * jump must also be known to IsRelativeJump.
 */
#include "tavro/compiler/bytecode.h"

namespace bc {

namespace {

// Indexed by opcode minus kFirstOpcode, so the names must stand in the order of the opcode values:
// kFirstOpcode + 9 reads "oValue".
const char* const kNames[] = {
    "oJmpZ",          "oJmp",           "oJmpLabel",        "oJmpIfEq",
    "oJmpIfNeq",      "oJmpIfTrue",     "oJmpIfFalse",      "oJmpIfLeq",
    "oJmpIfGe",       "oValue",         "oLoadLocal4",      "oLoadLocal8",
    "oLoadParam",     "oLoadLocalPtr",  "oLoadMemOffset4",  "oLoadMemOffset8",
    "oSaveLocal4",    "oSaveLocal8",    "oSavePToE4",       "oSavePToE8",
    "oSaveToP4",      "oSaveToP8",      "oSaveThisToLocal", "oCall",
    "oCallThis",      "oCallI",         "oCallValue",       "oCallThisValue",
    "oBeginCall",     "oNull",          "oDeref",           "oIncref",
    "oDec",           "oInc",           "oThisOffset",      "oOr",
    "oAnd",           "oPush",          "oPushThis",        "oStack",
    "oMaxStack",      "oSave",          "oRestore",         "oSave1",
    "oRestore1",      "oAdd",           "oSetThis",         "oRet",
    "oNullCheck",     "oIncrefWeak",    "oCheckWeak",       "oIntAdd",
    "oIntSub",        "oIntMul",        "oIntDiv",          "oIntMod",
    "oIntLt",         "oIntLeq",        "oIntGt",           "oIntGeq",
    "oIntEq",         "oIntNeq",        "oLongAdd",         "oLongSub",
    "oLongMul",       "oLongDiv",       "oLongMod",         "oLongLt",
    "oLongLeq",       "oLongGt",        "oLongGeq",         "oLongEq",
    "oLongNeq",       "oDoubleAdd",     "oDoubleSub",       "oDoubleMul",
    "oDoubleDiv",     "oDoubleMod",     "oDoubleLt",        "oDoubleLeq",
    "oDoubleGt",      "oDoubleGeq",     "oDoubleEq",        "oDoubleNeq",
    "oIntArrayIndex", "oIntArrayStore", "oIntAddLocals",    "oIntSubLocals",
    "oIntMulLocals",  "oIntLtLocals",   "oIntLeqLocals",    "oIntGtLocals",
    "oIntGeqLocals",  "oIntEqLocals",   "oIntNeqLocals",
};
// Stops the build when an opcode is added to the range without a name, or the reverse. It compares
// counts only: two swapped names still compile and print wrongly. The same holds for the checks on
// the tables below.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kLastOpcode - kFirstOpcode + 1);

const char* const kPairNames[] = {
    "oPushLocal4", "oPushLocal8", "oParamToLocal4", "oParamToLocal8", "oDerefLocal", "oLoadLocal8Check", "oPushValue",
};
static_assert(sizeof(kPairNames) / sizeof(kPairNames[0]) == kLastPairOpcode - kFirstPairOpcode + 1);

// Neighbours here do not share a size. By ShapeOf, oIntIncLocal takes 5 bytes, oObjectArrayPeek 1
// and oCallThisSlot 9.
const char* const kLocalNames[] = {
    "oIntIncLocal",     "oIntDecLocal",  "oIntAddToLocal", "oIntSubFromLocal",
    "oObjectArrayPeek", "oCallThisSlot", "oPushField4",    "oIntArrayIndexLocals",
};
static_assert(sizeof(kLocalNames) / sizeof(kLocalNames[0]) == kLastLocalOpcode - kFirstLocalOpcode + 1);

// Position matters beyond the name: ShapeOf cuts this range at oFloatAddOf. The 18 opcodes before
// it carry no operands, those from it on carry two, and oAllocate is the exception with one.
// IsRelativeJump likewise takes the closing run of oJmpUnless opcodes as one block.
const char* const kNumberNames[] = {
    "oFloatAdd",
    "oFloatSub",
    "oFloatMul",
    "oFloatDiv",
    "oFloatLt",
    "oFloatLeq",
    "oFloatGt",
    "oFloatGeq",
    "oFloatEq",
    "oFloatNeq",
    "oFloatNeg",
    "oFloatToInt",
    "oIntToFloat",
    "oIntToDouble",
    "oFloatAddAssign",
    "oFloatSubAssign",
    "oFloatMulAssign",
    "oFloatDivAssign",
    "oFloatAddOf",
    "oFloatSubOf",
    "oFloatMulOf",
    "oFloatDivOf",
    "oFloatLtOf",
    "oFloatLeqOf",
    "oFloatGtOf",
    "oFloatGeqOf",
    "oFloatEqOf",
    "oFloatNeqOf",
    "oDoubleAddLocals",
    "oDoubleSubLocals",
    "oDoubleMulLocals",
    "oDoubleDivLocals",
    "oDoubleLtLocals",
    "oDoubleLeqLocals",
    "oDoubleGtLocals",
    "oDoubleGeqLocals",
    "oDoubleEqLocals",
    "oDoubleNeqLocals",
    "oMove8Locals",
    "oIntToDoubleLocals",
    "oBlockField4Locals",
    "oBlockAddressLocals",
    "oStoreToField4",
    "oStoreToField8",
    "oAllocate",
    "oJmpUnlessFloatLtLocal",
    "oJmpUnlessFloatLeqLocal",
    "oJmpUnlessFloatGtLocal",
    "oJmpUnlessFloatGeqLocal",
    "oJmpUnlessFloatEqLocal",
    "oJmpUnlessFloatNeqLocal",
    "oJmpUnlessFloatLtConstant",
    "oJmpUnlessFloatLeqConstant",
    "oJmpUnlessFloatGtConstant",
    "oJmpUnlessFloatGeqConstant",
    "oJmpUnlessFloatEqConstant",
    "oJmpUnlessFloatNeqConstant",
    "oJmpUnlessDoubleLtLocals",
    "oJmpUnlessDoubleLeqLocals",
    "oJmpUnlessDoubleGtLocals",
    "oJmpUnlessDoubleGeqLocals",
    "oJmpUnlessDoubleEqLocals",
    "oJmpUnlessDoubleNeqLocals",
};
static_assert(sizeof(kNumberNames) / sizeof(kNumberNames[0]) == kLastNumberOpcode - kFirstNumberOpcode + 1);

// ShapeOf gives two operands to everything from kFirstWideLocalsOpcode to the end of this range,
// so a new opcode has to go on the side of that cut that matches its operands.
const char* const kWideNames[] = {
    "oLongBor",
    "oLongBand",
    "oLongXor",
    "oLongShl",
    "oLongShr",
    "oIntToLong",
    "oLongAddAssign",
    "oLongSubAssign",
    "oLongMulAssign",
    "oLongBorAssign",
    "oLongBandAssign",
    "oLongXorAssign",
    "oLongShlAssign",
    "oLongShrAssign",
    "oDoubleAddAssign",
    "oDoubleSubAssign",
    "oDoubleMulAssign",
    "oDoubleDivAssign",
    "oLongAddLocals",
    "oLongSubLocals",
    "oLongMulLocals",
    "oLongBorLocals",
    "oLongBandLocals",
    "oLongXorLocals",
    "oLongShlLocals",
    "oLongShrLocals",
    "oLongLtLocals",
    "oLongLeqLocals",
    "oLongGtLocals",
    "oLongGeqLocals",
    "oLongEqLocals",
    "oLongNeqLocals",
    "oIntToLongLocals",
    "oLongAddAssignLocals",
    "oLongSubAssignLocals",
    "oLongMulAssignLocals",
    "oLongBorAssignLocals",
    "oLongBandAssignLocals",
    "oLongXorAssignLocals",
    "oLongShlAssignLocals",
    "oLongShrAssignLocals",
    "oDoubleAddAssignLocals",
    "oDoubleSubAssignLocals",
    "oDoubleMulAssignLocals",
    "oDoubleDivAssignLocals",
};
static_assert(sizeof(kWideNames) / sizeof(kWideNames[0]) == kLastWideOpcode - kFirstWideOpcode + 1);

}  // namespace

OperandShape ShapeOf(uint8_t opcode) {
  // Must come before the range tests: oAllocate lies between oFloatAddOf and kLastNumberOpcode,
  // and would otherwise be sized 9 instead of 5.
  if (opcode == oAllocate) return OperandShape::kOne32;
  if (opcode >= kFirstWideLocalsOpcode && opcode <= kLastWideOpcode) return OperandShape::kTwo32;
  if (opcode >= oFloatAddOf && opcode <= kLastNumberOpcode) return OperandShape::kTwo32;
  switch (opcode) {
    // These take eight operand bytes, as many as kTwo32, but under a shape of their own, so a
    // reader of operands must not split them into two 32-bit halves on the strength of the size.
    case oJmp:
    case oValue:
    case oPushValue:
    case oCall:
    case oCallThis:
    case oCallI:
      return OperandShape::kWord;
    case oJmpIfEq:
    case oJmpIfNeq:
    case oJmpIfLeq:
    case oJmpIfGe:
    case oMaxStack:
    case oIntAddLocals:
    case oIntSubLocals:
    case oIntMulLocals:
    case oIntLtLocals:
    case oIntLeqLocals:
    case oIntGtLocals:
    case oIntGeqLocals:
    case oIntEqLocals:
    case oIntNeqLocals:
    case oCallThisSlot:
    case oPushField4:
    case oIntArrayIndexLocals:
    // From here to oIntLocalOpConstant the opcodes belong to none of the name tables; each has its
    // own line in OpcodeName.
    case oObjectArrayPeekLocals:
    case oCopyCheckPush:
    case oCopyCallSlot:
    case oParamsToLocals4:
    case oPushIntArrayIndexLocals:
    case oFieldToLocal4:
    case oStringArrayCopyLocals:
    case oPushStringArrayRefLocals:
    case oPushFieldAddress:
    case oIntLocalOpConstant:
      return OperandShape::kTwo32;
    case oJmpZ:
    case oJmpLabel:
    case oJmpIfTrue:
    case oJmpIfFalse:
    case oLoadLocal4:
    case oLoadLocal8:
    case oLoadParam:
    case oLoadLocalPtr:
    case oLoadMemOffset4:
    case oLoadMemOffset8:
    case oSaveLocal4:
    case oSaveLocal8:
    case oSaveThisToLocal:
    case oThisOffset:
    case oOr:
    case oAnd:
    case oStack:
    case oAdd:
    case oPushLocal4:
    case oPushLocal8:
    case oParamToLocal4:
    case oParamToLocal8:
    case oDerefLocal:
    case oLoadLocal8Check:
    case oIntIncLocal:
    case oIntDecLocal:
    case oIntAddToLocal:
    case oIntSubFromLocal:
    case oBeginPushLocal4:
    case oBeginPushLocal8:
    case oLoadIncSaveLocal4:
    case oLoadDecSaveLocal4:
    case oDestroyStringLocal:
    // The ending of a name does not settle the shape: these two carry an operand, while
    // oIntArrayIndexOfE has no case and so carries none.
    case oIntToLongOfE:
    case oIntToDoubleOfE:
      return OperandShape::kOne32;
    // Covers opcodes without operands and also byte values that are no opcode. An opcode with
    // operands that is left out above would be sized 1, and code stepping by InstructionSize would
    // then take its operand bytes for opcodes.
    default:
      return OperandShape::kNone;
  }
}

// Counts the opcode byte plus its operands: 1 + 0, 1 + 4 or 1 + 8. The default serves both kWord
// and kTwo32, so a shape added later is sized 9 unless it gets its own case.
int32_t InstructionSize(uint8_t opcode) {
  switch (ShapeOf(opcode)) {
    case OperandShape::kNone:
      return 1;
    case OperandShape::kOne32:
      return 5;
    default:
      return 9;
  }
}

// Tries the table ranges first, then the opcodes named one by one, and the main range last, so
// that "?" is left for a value found nowhere. The result is never null and points to a string
// literal, so it needs no freeing. No static_assert guards the single names: a forgotten one shows
// up only as "?".
const char* OpcodeName(uint8_t opcode) {
  if (opcode >= kFirstPairOpcode && opcode <= kLastPairOpcode) return kPairNames[opcode - kFirstPairOpcode];
  if (opcode >= kFirstLocalOpcode && opcode <= kLastLocalOpcode) return kLocalNames[opcode - kFirstLocalOpcode];
  if (opcode >= kFirstNumberOpcode && opcode <= kLastNumberOpcode) return kNumberNames[opcode - kFirstNumberOpcode];
  if (opcode >= kFirstWideOpcode && opcode <= kLastWideOpcode) return kWideNames[opcode - kFirstWideOpcode];
  if (opcode == oIntLocalOpConstant) return "oIntLocalOpConstant";
  if (opcode == oIntArrayLen) return "oIntArrayLen";
  if (opcode == oObjectArrayLen) return "oObjectArrayLen";
  if (opcode == oStringArrayLen) return "oStringArrayLen";
  if (opcode == oObjectArrayIndex) return "oObjectArrayIndex";
  if (opcode == oPushFieldAddress) return "oPushFieldAddress";
  if (opcode == oIntToLongOfE) return "oIntToLongOfE";
  if (opcode == oIntToDoubleOfE) return "oIntToDoubleOfE";
  if (opcode == oIntAddAssignAt) return "oIntAddAssignAt";
  if (opcode == oIntSubAssignAt) return "oIntSubAssignAt";
  if (opcode == oIntIncAt) return "oIntIncAt";
  if (opcode == oIntDecAt) return "oIntDecAt";
  if (opcode == oCompleteObject) return "oCompleteObject";
  if (opcode >= kFirstBitwiseOpcode && opcode <= kLastBitwiseOpcode) {
    // The bitwise range must stay at these five opcodes in this order, since the index is the
    // distance from kFirstBitwiseOpcode: 3 gives "oIntShl". A sixth needs its name added here by
    // hand.
    static const char* const kBitwiseNames[] = {"oIntBor", "oIntBand", "oIntXor", "oIntShl", "oIntShr"};
    return kBitwiseNames[opcode - kFirstBitwiseOpcode];
  }
  if (opcode == oObjectArrayPeekLocals) return "oObjectArrayPeekLocals";
  if (opcode == oIntArrayIndexOfE) return "oIntArrayIndexOfE";
  if (opcode == oCopyCheckPush) return "oCopyCheckPush";
  if (opcode == oCopyCallSlot) return "oCopyCallSlot";
  if (opcode == oParamsToLocals4) return "oParamsToLocals4";
  if (opcode == oBeginPushLocal4) return "oBeginPushLocal4";
  if (opcode == oBeginPushLocal8) return "oBeginPushLocal8";
  if (opcode == oPushIntArrayIndexLocals) return "oPushIntArrayIndexLocals";
  if (opcode == oLoadIncSaveLocal4) return "oLoadIncSaveLocal4";
  if (opcode == oLoadDecSaveLocal4) return "oLoadDecSaveLocal4";
  if (opcode == oFieldToLocal4) return "oFieldToLocal4";
  if (opcode == oStringArrayCopyLocals) return "oStringArrayCopyLocals";
  if (opcode == oDestroyStringLocal) return "oDestroyStringLocal";
  if (opcode == oPushStringArrayRefLocals) return "oPushStringArrayRefLocals";
  if (opcode < kFirstOpcode || opcode > kLastOpcode) return "?";
  return kNames[opcode - kFirstOpcode];
}

// oJmp is the one oJmp opcode that answers false; its operand is also of another shape, kWord. The
// relative ones come in two shapes, such as kOne32 for oJmpZ and kTwo32 for oJmpIfEq, so a caller
// that reads or patches operands has to ask ShapeOf as well.
bool IsRelativeJump(uint8_t opcode) {
  // Relies on the oJmpUnless opcodes being contiguous; anything inserted between these two ends
  // counts as a relative jump.
  if (opcode >= oJmpUnlessFloatLtLocal && opcode <= oJmpUnlessDoubleNeqLocals) return true;
  switch (opcode) {
    case oJmpZ:
    case oJmpLabel:
    case oJmpIfEq:
    case oJmpIfNeq:
    case oJmpIfTrue:
    case oJmpIfFalse:
    case oJmpIfLeq:
    case oJmpIfGe:
      return true;
    default:
      return false;
  }
}

}  // namespace bc
