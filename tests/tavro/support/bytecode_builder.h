#pragma once
// Hand-written bytecode for tests: an instruction writer with forward-jump
// patching, and code kept at a fixed address and registered as a bytecode
// entry so the interpreter can run and call it.
#include <cstdint>
#include <vector>

#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/tavro_word.h"

namespace tavro_test {

class Bytes {
 public:
  Bytes& Op(uint8_t opcode);
  Bytes& Op(uint8_t opcode, uint32_t a);
  Bytes& Op(uint8_t opcode, uint32_t a, uint32_t b);
  Bytes& Word(uint8_t opcode, uint64_t operand);
  // oMaxStack words, marks and oStack bytes: the head of every function.
  Bytes& Head(uint32_t words, uint32_t marks, uint32_t stackBytes);
  int32_t Here() const { return static_cast<int32_t>(bytes.size()); }
  // A relative jump to an offset written already.
  Bytes& JumpTo(uint8_t opcode, int32_t target, uint32_t second = 0);
  // A relative jump to be aimed later with Land: returns its position.
  int32_t JumpForward(uint8_t opcode, uint32_t second = 0);
  void Land(int32_t jump);  // aims the jump at Here()
  std::vector<uint8_t> bytes;
};

class TestCode {
 public:
  explicit TestCode(const Bytes& code);
  ~TestCode();
  TestCode(const TestCode&) = delete;
  TestCode& operator=(const TestCode&) = delete;
  TavroWord address() const { return reinterpret_cast<TavroWord>(bytes_.data()); }
  // Rewrites the word operand of the instruction at `offset`.
  void SetWord(int32_t offset, uint64_t word);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace tavro_test
