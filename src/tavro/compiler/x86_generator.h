#pragma once
// X86Generator: the back end that lowers a Generator's intermediate stream
// to 32-bit x86 machine code for the 32-bit machine the bytecode mirrors:
// eax holds the value, ebx the saved value, ecx the receiver; arguments go
// on the stack, member functions remove theirs with ret n. This build is a
// 64-bit process and cannot run that code, so the factory never chooses
// this back end: it is kept building and its bytes are checked. The
// assembler's headers stay inside x86_generator.cpp.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tavro/compiler/generator.h"

// The 32-bit value that generated code uses for each host address it refers
// to (natives, static data, the code of functions), and where the next
// function's code goes in the 32-bit address space. Whoever creates the
// generators fills it; Generate adds each function's own code to it, so
// Link finds the callees that were generated before.
struct X86AddressMap {
  std::unordered_map<TavroWord, uint32_t> values;
  uint32_t nextCode = 0x10000000;

  // False when the address has no 32-bit value; 0 is always 0.
  bool Find(TavroWord address, uint32_t& value) const;
};

class X86Generator : public Generator {
 public:
  // The map outlives the generator, which takes its code out of it when destroyed.
  X86Generator(x86GeneratorFactory* factory, X86AddressMap& addresses);
  ~X86Generator() override;

  // Lowers the stream and keeps the finished bytes here (there is no
  // executable copy). Returns the address of the bytes; `size` receives their
  // length plus 8. Fails with 0, size 0 and one error line when the code
  // refers to an address without a 32-bit value or to a label never placed.
  TavroWord Generate(int32_t* size) override;
  // Rewrites every recorded script call (0xE8: target - position - 5) and
  // code-address load (mov eax, imm32: the target), both taken from the
  // address map, then forgets the fixups.
  void Link() override;

  const uint8_t* CodeStart() const { return bytes_.data(); }
  int32_t CodeLength() const { return length_; }
  // Where the code sits in the 32-bit address space.
  uint32_t CodeBase() const { return base_; }
  TavroWord codeAddress = 0;
  // Set by Generate: a member function takes its receiver in ecx and removes
  // its stack arguments itself.
  bool memberFunction = false;
  int32_t stackArgumentBytes = 0;

 private:
  friend class X86Lowering;
  struct Assembly;
  void Forget();

  std::unique_ptr<Assembly> assembly_;
  X86AddressMap* addresses_;
  std::vector<uint8_t> bytes_;
  int32_t length_ = 0;
  uint32_t base_ = 0;
};
