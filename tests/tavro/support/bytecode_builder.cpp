/*
 * Writes instructions as an opcode byte followed by 32-bit operands, and registers the finished
 * code so the interpreter can enter it. Bytes collects and patches the code; TestCode keeps its
 * own copy, registered for as long as it lives.
 */
#include "tavro/support/bytecode_builder.h"

#include <cstring>

#include "tavro/compiler/interpreter.h"

namespace tavro_test {

namespace {

// Low byte first: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

Bytes& Bytes::Op(uint8_t opcode) {
  bytes.push_back(opcode);
  return *this;
}

Bytes& Bytes::Op(uint8_t opcode, uint32_t a) {
  bytes.push_back(opcode);
  Put32(bytes, a);
  return *this;
}

Bytes& Bytes::Op(uint8_t opcode, uint32_t a, uint32_t b) {
  bytes.push_back(opcode);
  Put32(bytes, a);
  Put32(bytes, b);
  return *this;
}

Bytes& Bytes::Word(uint8_t opcode, uint64_t operand) {
  bytes.push_back(opcode);
  Put32(bytes, static_cast<uint32_t>(operand));
  Put32(bytes, static_cast<uint32_t>(operand >> 32));
  return *this;
}

Bytes& Bytes::Head(uint32_t words, uint32_t marks, uint32_t stackBytes) {
  return Op(bc::oMaxStack, words, marks).Op(bc::oStack, stackBytes);
}

// Distances count from the jump's own opcode byte: at 30, a target of 10 gives -20. A size of 9
// means two operands.
Bytes& Bytes::JumpTo(uint8_t opcode, int32_t target, uint32_t second) {
  const uint32_t distance = static_cast<uint32_t>(target - Here());
  return bc::InstructionSize(opcode) == 9 ? Op(opcode, distance, second) : Op(opcode, distance);
}

// Aims the jump at itself until Land sets the real distance.
int32_t Bytes::JumpForward(uint8_t opcode, uint32_t second) {
  const int32_t at = Here();
  JumpTo(opcode, at, second);
  return at;
}

// A jump at 5 landed at 20 gets 15, written just past its opcode.
void Bytes::Land(int32_t jump) {
  const int32_t distance = Here() - jump;
  std::memcpy(bytes.data() + jump + 1, &distance, 4);
}

TestCode::TestCode(const Bytes& code) : bytes_(code.bytes) { RegisterBytecodeEntry(address()); }

TestCode::~TestCode() { UnregisterBytecodeEntry(address()); }

void TestCode::SetWord(int32_t offset, uint64_t word) { std::memcpy(bytes_.data() + offset + 1, &word, 8); }

}  // namespace tavro_test
