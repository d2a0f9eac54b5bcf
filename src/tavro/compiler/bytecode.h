#pragma once
// The bytecode of compiled Tavro functions: one opcode byte, then none, one
// or two little-endian 32-bit operands, or one word operand (an address or
// a constant that must hold a whole word). Every function starts with
// oMaxStack and oStack.
#include <cstdint>

namespace bc {

enum Opcode : uint8_t {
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
};

constexpr uint8_t kFirstOpcode = oJmpZ;
constexpr uint8_t kLastOpcode = oCheckWeak;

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
