#pragma once
// The bytecode of compiled Tavro functions: one opcode byte, then none, one
// or two little-endian 32-bit operands, or one word operand (an address or
// a constant that must hold a whole word). Every function starts with
// oMaxStack and oStack.
#include <cstdint>

namespace bc {

enum Opcode : uint8_t {
  // An int changed where it lies, its address on the open call's words:
  // oIntAddAssignAt and oIntSubAssignAt (&a, b), oIntIncAt and oIntDecAt
  // (&a); each wraps, leaves E 0 and closes the call (a field's ++ or +=,
  // where a local has oIntIncLocal and its kin).
  // The length of an int, object or string array, the open call's one word;
  // the call closed.
  oIntArrayLen = 0x00,
  oObjectArrayLen = 0x01,
  oStringArrayLen = 0x02,
  // An object array's element with a reference for the caller, (array,
  // index) -> the element, checked as the natives check; the call closed.
  oObjectArrayIndex = 0x03,
  // oLoadLocal8Check a + oAdd f + oPush: the address of a field of the
  // object in a local, pushed (a field given to a call: op=, ++, a wide
  // operand).
  oPushFieldAddress = 0x04,
  // (d): the int in E widened into slot d, E = the address of d (the
  // widening's in-place forms where the int is computed, not a local).
  oIntToLongOfE = 0x0D,
  oIntToDoubleOfE = 0x0E,
  oIntAddAssignAt = 0x06,
  oIntSubAssignAt = 0x07,
  oIntIncAt = 0x3E,
  oIntDecAt = 0x3F,
  // The complete object of the interface pointer on the open call's one
  // word, as CompleteObjectOf gives it; the call closed.
  oCompleteObject = 0x3D,
  // E = a op k of the int in the 4-byte local a and a constant k, without a
  // call, the operands (a | op << 24, k), op one of kIntConstantOps; the
  // results and wrapping of the int natives (k is never 0 for / and %).
  oIntLocalOpConstant = 0x0F,
  // The int bitwise operators done in place, as oIntAdd: (a, b) -> a op b;
  // a shift takes its count modulo 32.
  oIntBor = 0x08,
  oIntBand = 0x09,
  oIntXor = 0x0A,
  oIntShl = 0x0B,
  oIntShr = 0x0C,
  // Long work in place, and the op= forms of doubles. On the open call's
  // words, as the other in-place natives: (place, &a, &b) -> the place,
  // holding a op b (a shift takes the low byte of its count: from 64 on a
  // << gives 0 and a >> the sign); oIntToLong (place, i) -> the place,
  // holding i; the op= forms (&a, &b) -> 0, a changed where it lies.
  oLongBor = 0x10,
  oLongBand = 0x11,
  oLongXor = 0x12,
  oLongShl = 0x13,
  oLongShr = 0x14,
  oIntToLong = 0x15,
  oLongAddAssign = 0x16,
  oLongSubAssign = 0x17,
  oLongMulAssign = 0x18,
  oLongBorAssign = 0x19,
  oLongBandAssign = 0x1A,
  oLongXorAssign = 0x1B,
  oLongShlAssign = 0x1C,
  oLongShrAssign = 0x1D,
  oDoubleAddAssign = 0x1E,
  oDoubleSubAssign = 0x1F,
  oDoubleMulAssign = 0x20,
  oDoubleDivAssign = 0x21,
  // The same on slots, without a call, as the doubles' forms: d = a op b,
  // the operands (d | a << 16, b), E = the address of d; a compare (a, b)
  // -> 0 or 1; oIntToLongLocals (d, s) the long of the int in the 4-byte
  // local s, E = the address of d; the op= forms (a, b): a op= b, E = 0.
  oLongAddLocals = 0x22,
  oLongSubLocals = 0x23,
  oLongMulLocals = 0x24,
  oLongBorLocals = 0x25,
  oLongBandLocals = 0x26,
  oLongXorLocals = 0x27,
  oLongShlLocals = 0x28,
  oLongShrLocals = 0x29,
  oLongLtLocals = 0x2A,
  oLongLeqLocals = 0x2B,
  oLongGtLocals = 0x2C,
  oLongGeqLocals = 0x2D,
  oLongEqLocals = 0x2E,
  oLongNeqLocals = 0x2F,
  oIntToLongLocals = 0x30,
  oLongAddAssignLocals = 0x31,
  oLongSubAssignLocals = 0x32,
  oLongMulAssignLocals = 0x33,
  oLongBorAssignLocals = 0x34,
  oLongBandAssignLocals = 0x35,
  oLongXorAssignLocals = 0x36,
  oLongShlAssignLocals = 0x37,
  oLongShrAssignLocals = 0x38,
  oDoubleAddAssignLocals = 0x39,
  oDoubleSubAssignLocals = 0x3A,
  oDoubleMulAssignLocals = 0x3B,
  oDoubleDivAssignLocals = 0x3C,

  // Calls the lowering writes as one instruction on a 4-byte local (the
  // operand is its frame offset); each leaves E 0, as the natives' void
  // result. oIntIncLocal and oIntDecLocal stand for a whole call of Inc or
  // Dec of the local; oIntAddToLocal and oIntSubFromLocal take the value
  // from the open call and close it.
  oIntIncLocal = 0x90,
  oIntDecLocal = 0x91,
  oIntAddToLocal = 0x92,
  oIntSubFromLocal = 0x93,
  // An object array's element read in place, (array, index) -> the element
  // without a reference of its own: the lowering writes it only where the
  // element is used and dropped within one expression that nothing else
  // runs in.
  oObjectArrayPeek = 0x94,
  // oLoadLocal8 + oLoadMemOffset8 0 + oLoadMemOffset8 b + oCallThisValue:
  // the call of the function in slot b of the vtable of the object in the
  // local at a (a closure's call entry, a virtual member).
  oCallThisSlot = 0x95,
  // oLoadLocal8Check a + oLoadMemOffset4 b + oPush: a 4-byte field of the
  // object in a local, pushed.
  oPushField4 = 0x96,
  // An element of an int array in a local at the index in a 4-byte local
  // (a, b): the whole call of the element read, no words pushed.
  oIntArrayIndexLocals = 0x97,
  // The same for a row of an object array, read as oObjectArrayPeek is.
  oObjectArrayPeekLocals = 0x9F,
  // oNullCheck + oPushThis + oIntArrayIndex: the array in E, the index the
  // open call's one word.
  oIntArrayIndexOfE = 0x8F,
  // oLoadLocal8 a + oSaveLocal8 b + oNullCheck + oPushThis: a function
  // value copied for its call, checked and pushed as the receiver.
  oCopyCheckPush = 0x8E,
  // oCopyCheckPush a b + oCallThisSlot b s, the operands (a, b | s << 16):
  // a function value copied, pushed as the receiver and its vtable slot
  // called. Written only where b and s fit 16 bits.
  oCopyCallSlot = 0x8D,
  // oParamToLocal4 a + oParamToLocal4 b.
  oParamsToLocals4 = 0x8C,
  // oBeginCall + oPushLocal4 a, oBeginCall + oPushLocal8 a: a call whose
  // first word pushed is a local.
  oBeginPushLocal4 = 0x8B,
  oBeginPushLocal8 = 0x8A,
  // oIntArrayIndexLocals a b + oPush.
  oPushIntArrayIndexLocals = 0x89,
  // oLoadLocal4 a + oInc + oSaveLocal4 a, and the same with oDec: E is
  // left as that sequence leaves it.
  oLoadIncSaveLocal4 = 0x88,
  oLoadDecSaveLocal4 = 0x87,
  // oLoadLocal8 a + oLoadMemOffset4 b + oSaveLocal4 c, the operands
  // (a, b | c << 16): a 4-byte field of the object in a local copied to
  // another local (a closure's captured word). Written only where b and c
  // fit 16 bits.
  oFieldToLocal4 = 0x86,
  // The whole read of a string array's element in a local at the index in
  // a 4-byte local, copied into the temporary at c, the operands
  // (a, b | c << 16); E as the element read leaves it. Written only where b
  // and c fit 16 bits.
  oStringArrayCopyLocals = 0x84,
  // The release of a string in a local: its destructor, E kept.
  oDestroyStringLocal = 0x85,
  // The address of a string array's element in a local at the index in a
  // 4-byte local (a, b), pushed: the key of a map native that only reads it.
  oPushStringArrayRefLocals = 0x83,

  // Float and double work in place. The float natives' in-place forms take
  // their words from the open call as the int ones do (a float is its bit
  // pattern in the low 32 bits of its word), leave the native's result in E
  // and close the call: (a, b) -> a op b, zero-extended, or 0 or 1; oFloatNeg
  // (a) -> -a by its sign bit; oFloatToInt (f) -> the int, truncated, the
  // most negative int outside the range and for NaN; oIntToFloat (i) -> the
  // nearest float; oIntToDouble (place, i) -> the place, holding i; the
  // op= forms (&a, b) -> 0, a changed where it lies.
  oFloatAdd = 0x40,
  oFloatSub = 0x41,
  oFloatMul = 0x42,
  oFloatDiv = 0x43,
  oFloatLt = 0x44,
  oFloatLeq = 0x45,
  oFloatGt = 0x46,
  oFloatGeq = 0x47,
  oFloatEq = 0x48,
  oFloatNeq = 0x49,
  oFloatNeg = 0x4A,
  oFloatToInt = 0x4B,
  oIntToFloat = 0x4C,
  oIntToDouble = 0x4D,
  oFloatAddAssign = 0x4E,
  oFloatSubAssign = 0x4F,
  oFloatMulAssign = 0x50,
  oFloatDivAssign = 0x51,
  // E = a op b of floats without a call, each operand a 4-byte local, E or
  // a constant: the first operand holds the operands' kinds in its top four
  // bits (a's, then b's: kFloatLocal, kFloatInE, kFloatConstant) and the
  // frame offset of the first local below them; the second holds the other
  // local's offset or the constant's bits.
  oFloatAddOf = 0x52,
  oFloatSubOf = 0x53,
  oFloatMulOf = 0x54,
  oFloatDivOf = 0x55,
  oFloatLtOf = 0x56,
  oFloatLeqOf = 0x57,
  oFloatGtOf = 0x58,
  oFloatGeqOf = 0x59,
  oFloatEqOf = 0x5A,
  oFloatNeqOf = 0x5B,
  // Doubles in their slots, without a call: d = a op b, the operands
  // (d | a << 16, b), E = the address of d as the native leaves it.
  oDoubleAddLocals = 0x5C,
  oDoubleSubLocals = 0x5D,
  oDoubleMulLocals = 0x5E,
  oDoubleDivLocals = 0x5F,
  // E = a op b of the doubles in slots a and b, 0 or 1.
  oDoubleLtLocals = 0x60,
  oDoubleLeqLocals = 0x61,
  oDoubleGtLocals = 0x62,
  oDoubleGeqLocals = 0x63,
  oDoubleEqLocals = 0x64,
  oDoubleNeqLocals = 0x65,
  // (d, s): the 8 bytes of slot s copied to slot d (a double's copy), and
  // the double of the int in the 4-byte local s; E = the address of d.
  oMove8Locals = 0x66,
  oIntToDoubleLocals = 0x67,
  // An element of a value-block array in a local at the index in a 4-byte
  // local, in place: (a, i | f << 16) -> its 4-byte field at offset f, and
  // (a, i) -> its address, checked as the array natives check.
  oBlockField4Locals = 0x68,
  oBlockAddressLocals = 0x69,
  // (a, f): E stored into the 4 or 8 bytes at offset f of the object in the
  // local a, which must not be null (a field store of a constant or a
  // local); E and P as they were.
  oStoreToField4 = 0x6A,
  oStoreToField8 = 0x6B,
  // (size): E = new zeroed object memory of that size, as TavroAllocate
  // gives it.
  oAllocate = 0x6C,
  // Compare jumps of a condition: a relative jump unless E op b holds, E a
  // float and b a 4-byte local or the float constant in the second operand,
  // or (doubles) unless a op b holds for the slots (a | b << 16).
  oJmpUnlessFloatLtLocal = 0x6D,
  oJmpUnlessFloatLeqLocal = 0x6E,
  oJmpUnlessFloatGtLocal = 0x6F,
  oJmpUnlessFloatGeqLocal = 0x70,
  oJmpUnlessFloatEqLocal = 0x71,
  oJmpUnlessFloatNeqLocal = 0x72,
  oJmpUnlessFloatLtConstant = 0x73,
  oJmpUnlessFloatLeqConstant = 0x74,
  oJmpUnlessFloatGtConstant = 0x75,
  oJmpUnlessFloatGeqConstant = 0x76,
  oJmpUnlessFloatEqConstant = 0x77,
  oJmpUnlessFloatNeqConstant = 0x78,
  oJmpUnlessDoubleLtLocals = 0x79,
  oJmpUnlessDoubleLeqLocals = 0x7A,
  oJmpUnlessDoubleGtLocals = 0x7B,
  oJmpUnlessDoubleGeqLocals = 0x7C,
  oJmpUnlessDoubleEqLocals = 0x7D,
  oJmpUnlessDoubleNeqLocals = 0x7E,

  // Pairs that the lowering writes as one instruction; each leaves E as the
  // pair does. 5 bytes (a frame offset), oPushValue 9 (a word).
  oPushLocal4 = 0x98,       // oLoadLocal4 + oPush
  oPushLocal8 = 0x99,       // oLoadLocal8 + oPush
  oParamToLocal4 = 0x9A,    // oLoadParam + oSaveLocal4
  oParamToLocal8 = 0x9B,    // oLoadParam + oSaveLocal8
  oDerefLocal = 0x9C,       // oLoadLocal8 + oDeref
  oLoadLocal8Check = 0x9D,  // oLoadLocal8 + oNullCheck
  oPushValue = 0x9E,        // oValue + oPush

  oJmpZ = 0xA0,
  oJmp = 0xA1,
  oJmpLabel = 0xA2,
  oJmpIfEq = 0xA3,
  oJmpIfNeq = 0xA4,
  oJmpIfTrue = 0xA5,
  oJmpIfFalse = 0xA6,
  oJmpIfLeq = 0xA7,
  oJmpIfGe = 0xA8,
  oValue = 0xA9,
  oLoadLocal4 = 0xAA,
  oLoadLocal8 = 0xAB,
  oLoadParam = 0xAC,
  oLoadLocalPtr = 0xAD,
  oLoadMemOffset4 = 0xAE,
  oLoadMemOffset8 = 0xAF,
  oSaveLocal4 = 0xB0,
  oSaveLocal8 = 0xB1,
  oSavePToE4 = 0xB2,
  oSavePToE8 = 0xB3,
  oSaveToP4 = 0xB4,
  oSaveToP8 = 0xB5,
  oSaveThisToLocal = 0xB6,
  oCall = 0xB7,
  oCallThis = 0xB8,
  oCallI = 0xB9,
  oCallValue = 0xBA,
  oCallThisValue = 0xBB,
  oBeginCall = 0xBC,
  oNull = 0xBD,
  oDeref = 0xBE,
  oIncref = 0xBF,
  oDec = 0xC0,
  oInc = 0xC1,
  oThisOffset = 0xC2,
  oOr = 0xC3,
  oAnd = 0xC4,
  oPush = 0xC5,
  oPushThis = 0xC6,
  oStack = 0xC7,
  oMaxStack = 0xC8,
  oSave = 0xC9,
  oRestore = 0xCA,
  oSave1 = 0xCB,
  oRestore1 = 0xCC,
  oAdd = 0xCD,
  oSetThis = 0xCE,
  oRet = 0xCF,
  oNullCheck = 0xD0,
  oIncrefWeak = 0xD1,
  oCheckWeak = 0xD2,

  // The arithmetic and compare natives done in place. Each takes its words
  // from the open call, in the native's order (argument 1 pushed last),
  // leaves the native's result in the value register and closes the call.
  // Int: (a, b) -> the 32-bit result, zero-extended.
  oIntAdd = 0xD3,
  oIntSub = 0xD4,
  oIntMul = 0xD5,
  oIntDiv = 0xD6,
  oIntMod = 0xD7,
  oIntLt = 0xD8,
  oIntLeq = 0xD9,
  oIntGt = 0xDA,
  oIntGeq = 0xDB,
  oIntEq = 0xDC,
  oIntNeq = 0xDD,
  // Long and double: (result place, &a, &b) -> the place; compares (&a, &b) -> 0 or 1.
  oLongAdd = 0xDE,
  oLongSub = 0xDF,
  oLongMul = 0xE0,
  oLongDiv = 0xE1,
  oLongMod = 0xE2,
  oLongLt = 0xE3,
  oLongLeq = 0xE4,
  oLongGt = 0xE5,
  oLongGeq = 0xE6,
  oLongEq = 0xE7,
  oLongNeq = 0xE8,
  oDoubleAdd = 0xE9,
  oDoubleSub = 0xEA,
  oDoubleMul = 0xEB,
  oDoubleDiv = 0xEC,
  oDoubleMod = 0xED,
  oDoubleLt = 0xEE,
  oDoubleLeq = 0xEF,
  oDoubleGt = 0xF0,
  oDoubleGeq = 0xF1,
  oDoubleEq = 0xF2,
  oDoubleNeq = 0xF3,
  // An int array's element: (array, index) -> the element; a store takes
  // (array, index, element). The index is checked as the natives check it.
  oIntArrayIndex = 0xF4,
  oIntArrayStore = 0xF5,
  // Int operators of two 4-byte locals, without a call: the operands are
  // the frame offsets of a and b.
  oIntAddLocals = 0xF6,
  oIntSubLocals = 0xF7,
  oIntMulLocals = 0xF8,
  oIntLtLocals = 0xF9,
  oIntLeqLocals = 0xFA,
  oIntGtLocals = 0xFB,
  oIntGeqLocals = 0xFC,
  oIntEqLocals = 0xFD,
  oIntNeqLocals = 0xFE,
};

// The operators of oIntLocalOpConstant, in the order of its second operand's top byte.
enum IntConstantOp : uint32_t {
  kIntConstantAdd,
  kIntConstantSub,
  kIntConstantMul,
  kIntConstantDiv,
  kIntConstantMod,
  kIntConstantBor,
  kIntConstantBand,
  kIntConstantXor,
  kIntConstantShl,
  kIntConstantShr,
  kIntConstantLt,
  kIntConstantLeq,
  kIntConstantGt,
  kIntConstantGeq,
  kIntConstantEq,
  kIntConstantNeq,
};
constexpr uint32_t kIntConstantOffsetMask = 0x00FFFFFF;

// The operand kinds of the oFloat...Of forms.
constexpr uint32_t kFloatLocal = 0, kFloatInE = 1, kFloatConstant = 2;
constexpr uint32_t FloatOperands(uint32_t a, uint32_t b, uint32_t offset) { return a << 30 | b << 28 | offset; }
constexpr uint32_t kFloatOffsetMask = 0x0FFFFFFF;

constexpr uint8_t kFirstBitwiseOpcode = oIntBor;
constexpr uint8_t kLastBitwiseOpcode = oIntShr;
constexpr uint8_t kFirstWideOpcode = oLongBor;
constexpr uint8_t kFirstWideLocalsOpcode = oLongAddLocals;
constexpr uint8_t kLastWideOpcode = oDoubleDivAssignLocals;
constexpr uint8_t kFirstNumberOpcode = oFloatAdd;
constexpr uint8_t kLastNumberOpcode = oJmpUnlessDoubleNeqLocals;
constexpr uint8_t kFirstOpcode = oJmpZ;
constexpr uint8_t kLastOpcode = oIntNeqLocals;
constexpr uint8_t kFirstPairOpcode = oPushLocal4;
constexpr uint8_t kLastPairOpcode = oPushValue;
constexpr uint8_t kFirstLocalOpcode = oIntIncLocal;
constexpr uint8_t kLastLocalOpcode = oIntArrayIndexLocals;

enum class OperandShape : uint8_t { kNone, kOne32, kTwo32, kWord };

// The shape of an opcode's operands; a byte outside the table has none.
OperandShape ShapeOf(uint8_t opcode);
// 1, 5 or 9 bytes.
int32_t InstructionSize(uint8_t opcode);
// The name the trace prints; "?" outside the table.
const char* OpcodeName(uint8_t opcode);
// The eight jumps whose first operand is a patched distance.
bool IsRelativeJump(uint8_t opcode);

}  // namespace bc
