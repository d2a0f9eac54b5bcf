#pragma once
// InterpreterGenerator: the back end that lowers a Generator's intermediate
// stream to bytecode for the interpreter, and links the direct calls
// between functions once all of them have code.
#include <cstdint>
#include <vector>

#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"

// Natives the lowering does in place: a call of `native` with `words`
// argument words becomes the one instruction `opcode` (bytecode.h), which
// gives the native's result and failures. The compiler's own int operators
// and the int arrays' element access are registered from the start; the
// run time adds the natives it binds.
void RegisterInPlaceNative(TavroWord native, uint8_t opcode, int32_t words);

// The instructions the lowering writes: every form, or only the plain set
// (bc::kFirstOpcode to bc::oCheckWeak), where each native is called, each
// pair is written as its two instructions and nothing is fused. Code lowered
// plain is the reference that the fused and typed forms must agree with; a
// new form of the lowering is written only under kAll. It holds for the code
// generated after the change.
enum class LoweringForms { kAll, kPlainOnly };
void SetLoweringForms(LoweringForms forms);
LoweringForms CurrentLoweringForms();

class InterpreterGenerator : public Generator {
 public:
  explicit InterpreterGenerator(x86GeneratorFactory* factory);
  ~InterpreterGenerator() override;

  // The code address is the start of the code buffer; `size` receives the
  // number of bytes written. The address is registered as a bytecode entry.
  TavroWord Generate(int32_t* size) override;
  // Rewrites the operand of every recorded oCallI or oValue with its
  // callee's code address (a FunctionDef's `code`, a lambda's from the
  // factory), then forgets the fixups.
  void Link() override;

  const uint8_t* CodeStart() const { return buffer_.data(); }
  int32_t CodeLength() const { return length_; }
  TavroWord codeAddress = 0;

 private:
  friend class BytecodeLowering;
  void Put(uint8_t opcode);
  void Put(uint8_t opcode, uint32_t a);
  void Put(uint8_t opcode, uint32_t a, uint32_t b);
  void PutWord(uint8_t opcode, uint64_t operand);
  uint8_t* Reserve(int32_t bytes);
  void PatchJumps();

  std::vector<uint8_t> buffer_;
  int32_t length_ = 0;
  int32_t lastAt_ = -1;  // where the instruction put last starts
  std::vector<int32_t> labels_;
  // What a failure that abandons a run of this code releases; registered
  // with the code address while it has entries.
  TavroUnwindTable unwind_;
};
