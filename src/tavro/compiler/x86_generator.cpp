/*
 * Lowers the intermediate code of one function to 32-bit x86 machine code with asmjit. Generate
 * runs X86Lowering over the code cells, assembles the result for a base taken from the shared
 * address map, keeps the bytes in its own buffer and registers their address in that map. The
 * lowering walks the cells once, with eax as the value register, ebx as the save register and ecx
 * for `this`, while a ReleaseTracker tells it which slots to release where. Calls to other script
 * functions stay placeholders until Link, which needs the callees' code to exist by then.
 */
#include "tavro/compiler/x86_generator.h"

#include <asmjit/x86.h>

#include <cstring>
#include <mutex>

#include "foundation/log.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/release_tracker.h"
#include "tavro/compiler/runtime_hooks.h"

namespace x86 = asmjit::x86;

namespace {

// Stands in a script call or code-address load until Link writes the callee's.
constexpr uint32_t kUnlinkedAddress = 0x12345678;

// The listing of every holder goes to one logger; it holds the last
// function's. GenerationLock keeps two generators from writing it at once.
std::mutex& GenerationLock() {
  static std::mutex lock;
  return lock;
}

asmjit::StringLogger& SharedLogger() {
  static asmjit::StringLogger logger;
  return logger;
}

}  // namespace

// Named, not anonymous: a member of Assembly has this type, and GCC warns
// about such a member when a unity batch puts this file after another.
namespace x86_generator {

// Keeps the first error the assembler reports; emission goes on, and
// Generate refuses the code afterwards.
class FirstError : public asmjit::ErrorHandler {
 public:
  void handleError(asmjit::Error err, const char*, asmjit::BaseEmitter*) override {
    if (error == asmjit::kErrorOk) error = err;
  }
  asmjit::Error error = asmjit::kErrorOk;
};

}  // namespace x86_generator

// Turns a host address into the 32-bit one that generated code uses. Null gives 0 without an
// entry, so a caller for whom null is an error must test it first, as Link does. On a miss `value`
// is left as it was.
bool X86AddressMap::Find(TavroWord address, uint32_t& value) const {
  if (address == 0) {
    value = 0;
    return true;
  }
  auto found = values.find(address);
  if (found == values.end()) return false;
  value = found->second;
  return true;
}

struct X86Generator::Assembly {
  // Runs again for each Generate, because a holder accumulates code and labels. The assembler is
  // dropped before the holder it is attached to, and the logger and error handler are set anew
  // because a reset holder has neither.
  void Start() {
    assembler.reset();
    holder.reset();
    errors.error = asmjit::kErrorOk;
    holder.init(asmjit::Environment(asmjit::Arch::kX86));
    holder.setLogger(&SharedLogger());
    holder.setErrorHandler(&errors);
    assembler = std::make_unique<x86::Assembler>(&holder);
  }

  // Declared before the assembler, so the assembler goes first.
  asmjit::CodeHolder holder;
  x86_generator::FirstError errors;
  std::unique_ptr<x86::Assembler> assembler;
};

// The working state of one Generate run.
class X86Lowering {
 public:
  X86Lowering(X86Generator& g, x86::Assembler& a) : g_(g), a_(a), releases_(g.code) {}
  // False when an address had no 32-bit value (the first one is in `missing`).
  bool Run();
  TavroWord missing = 0;

 private:
  using Release = ReleaseTracker::Release;

  const std::vector<int64_t>& code() const { return g_.code; }
  // Reads past the end give 0, so Run can fetch three operands for any opcode, even one that has
  // fewer and stands last.
  int64_t Cell(size_t i) const { return i < code().size() ? code()[i] : 0; }
  // An opcode with a negative operand count is stepped over as a single cell, so the walk always
  // advances.
  size_t Next(size_t i) const {
    const int32_t n = ir::OperandCount(code()[i]);
    return i + 1 + (n < 0 ? 0 : n);
  }
  int32_t OpAt(size_t i) const { return i < code().size() ? ir::OpcodeOf(code()[i]) : 0; }
  int32_t Offset() const { return static_cast<int32_t>(a_.offset()); }

  // Slots lie below ebp and slotOffsets holds the distance as a positive number: 8 addresses
  // [ebp-8].
  x86::Mem Slot(int64_t slot) const { return x86::dword_ptr(x86::ebp, -g_.slotOffsets[static_cast<size_t>(slot)]); }
  // Incoming stack arguments sit above the saved ebp, and above ebx when it is saved.
  x86::Mem Argument(int64_t position) const {
    // The first stack argument has position 8, past the saved ebp and the return address; with ebx
    // saved too it is found at [ebp+12].
    return x86::dword_ptr(x86::ebp, static_cast<int32_t>(position) + (g_.usesSave ? 4 : 0));
  }
  // The mask words follow the other slots at the end of the frame.
  x86::Mem MaskWord(int32_t word) const { return x86::dword_ptr(x86::ebp, -(g_.frameSize + 4 * (word + 1))); }
  uint32_t Address(TavroWord address);
  asmjit::Label LabelOf(int64_t id);

  void Prologue();
  void EmitRelease(const Release& r);
  void SavedAround(const std::vector<Release>& list);
  void CloseCall(int64_t thisFlag);
  void Return();
  void ReferenceHolder();

  X86Generator& g_;
  x86::Assembler& a_;
  ReleaseTracker releases_;
  std::unordered_map<int64_t, asmjit::Label> labels_;
  std::vector<int32_t> calls_;  // bytes pushed per open call
  // Bytes reserved below ebp, slots and mask words together. Run sets it before the first cell,
  // since Prologue and Return must agree on it.
  int32_t frame_ = 0;
};

// A miss does not stop the lowering: 0 goes into the instruction, the first such address is
// remembered, and Run returns false so that Generate discards the code.
uint32_t X86Lowering::Address(TavroWord address) {
  uint32_t value = 0;
  if (!g_.addresses_->Find(address, value) && missing == 0) missing = address;
  return value;
}

// Creates the label at its first mention, so a forward jump and the later oLabel with the same id
// meet at one label.
asmjit::Label X86Lowering::LabelOf(int64_t id) {
  auto found = labels_.find(id);
  if (found != labels_.end()) return found->second;
  const asmjit::Label label = a_.newLabel();
  labels_.emplace(id, label);
  return label;
}

// ebp is taken after ebx is pushed, which is the 4 bytes Argument adds. The mask words start at
// zero, so a release guarded by a bit is skipped on paths that never entered its region.
void X86Lowering::Prologue() {
  a_.push(x86::ebp);
  if (g_.usesSave) a_.push(x86::ebx);
  a_.mov(x86::ebp, x86::esp);
  if (frame_ != 0) a_.sub(x86::esp, frame_);
  if (releases_.AnyTracked()) {
    a_.xor_(x86::eax, x86::eax);
    for (int32_t w = 0; w < releases_.MaskWords(); ++w) a_.mov(MaskWord(w), x86::eax);
  }
}

// Calls the release routine with the slot's address for a wide value and with the slot's content
// otherwise. A nonzero mask bit makes the release conditional: with bit 4, a mask word of 5 runs
// it and a word of 3 jumps over it. eax is overwritten, so callers that still need the value must
// save it around this.
void X86Lowering::EmitRelease(const Release& r) {
  asmjit::Label skip;
  if (r.maskBit != 0) {
    skip = a_.newLabel();
    a_.mov(x86::eax, MaskWord(r.maskWord));
    a_.and_(x86::eax, static_cast<int32_t>(r.maskBit));
    a_.je(skip);
  }
  if (r.wide) {
    a_.lea(x86::eax, Slot(r.slot));
  } else {
    a_.mov(x86::eax, Slot(r.slot));
  }
  a_.push(x86::eax);
  a_.call(asmjit::Imm(Address(r.function)));
  a_.add(x86::esp, 4);
  if (r.maskBit != 0) a_.bind(skip);
}

// Releases that run while the value must survive them.
void X86Lowering::SavedAround(const std::vector<Release>& list) {
  a_.push(x86::eax);
  for (const Release& r : list) EmitRelease(r);
  a_.pop(x86::eax);
}

// A plain callee leaves its arguments to the caller; a member callee removes them.
void X86Lowering::CloseCall(int64_t thisFlag) {
  int32_t bytes = 0;
  if (!calls_.empty()) {
    bytes = calls_.back();
    calls_.pop_back();
  }
  // Two pushed arguments make 8 bytes, which a plain call takes off here; with the flag set the
  // callee's own `ret 8` has done so already.
  if (bytes > 0 && thisFlag == 0) a_.add(x86::esp, bytes);
  // Temporaries wait until the outermost call is closed, because an inner call's temporary may
  // still be an argument of the outer one. The outer call's result in eax is kept across their
  // releases.
  if (calls_.empty() && !releases_.CallTemps().empty()) {
    SavedAround(releases_.CallTemps());
    releases_.ClearCallTemps();
  }
}

// Both lists are released under one save of eax, which holds the return value. They are not
// cleared, because code behind an early return still belongs to the same scopes and has to release
// them on its own path.
void X86Lowering::Return() {
  if (!releases_.ScopeReleases().empty() || !releases_.StatementTemps().empty()) {
    a_.push(x86::eax);
    for (const Release& r : releases_.ScopeReleases()) EmitRelease(r);
    for (const Release& r : releases_.StatementTemps()) EmitRelease(r);
    a_.pop(x86::eax);
  }
  if (frame_ != 0) a_.add(x86::esp, frame_);
  a_.mov(x86::esp, x86::ebp);
  if (g_.usesSave) a_.pop(x86::ebx);
  a_.pop(x86::ebp);
  // The byte count is gathered by the oStoreParam cases, so the parameter stores must be lowered
  // before the first return.
  if (g_.memberFunction && g_.stackArgumentBytes != 0) {
    a_.ret(g_.stackArgumentBytes);
  } else {
    a_.ret();
  }
}

// The object's reference word, on the 32-bit layout: the record pointer sits
// at [vtable - 4] and gives the offset of this part in the complete object,
// whose reference word follows its vtable pointer. Leaves the complete
// object in edx and the word in ecx.
void X86Lowering::ReferenceHolder() {
  // eax must not be null here, and it is left unchanged. For a part at offset 8 of an object at
  // 0x1000, eax is 0x1008, edx ends as 0x1000 and the word is read from 0x1004.
  a_.mov(x86::edx, x86::dword_ptr(x86::eax));
  a_.mov(x86::ecx, x86::dword_ptr(x86::edx, -4));
  a_.mov(x86::edx, x86::eax);
  a_.sub(x86::edx, x86::dword_ptr(x86::ecx, 4));
  a_.mov(x86::ecx, x86::dword_ptr(x86::edx, 4));
}

// Each case emits the instructions for one opcode. A case that also covers the opcode behind it
// moves `next` past that one; forgetting this would emit the second opcode twice.
bool X86Lowering::Run() {
  // The mask words lie directly behind the slots: with a frameSize of 24 and two words they are at
  // [ebp-28] and [ebp-32], and 32 bytes are reserved.
  frame_ = g_.frameSize + (releases_.AnyTracked() ? 4 * releases_.MaskWords() : 0);
  size_t i = 0;
  while (i < code().size()) {
    const int32_t op = ir::OpcodeOf(code()[i]);
    // A zero cell holds no opcode and has no operands to step over.
    if (op == 0) {
      ++i;
      continue;
    }
    const int64_t a = Cell(i + 1), b = Cell(i + 2), c = Cell(i + 3);
    size_t next = Next(i);
    const int32_t following = OpAt(next);
    switch (op) {
      case ir::oRet:
        Return();
        // One epilogue: an end directly behind, with or without a statement end, adds none.
        if (following == ir::oEnd) {
          next = Next(next);
        } else if (following == ir::oReleaseTemps && OpAt(Next(next)) == ir::oEnd) {
          next = Next(Next(next));
        }
        break;
      case ir::oEnd:
        Return();
        break;
      case ir::oInc:
        a_.inc(x86::eax);
        break;
      case ir::oDec:
        a_.dec(x86::eax);
        break;
      case ir::oSave:
        a_.mov(x86::ebx, x86::eax);
        break;
      case ir::oRestore:
        a_.mov(x86::eax, x86::ebx);
        break;
      case ir::oInitMask:
        Prologue();
        break;
      case ir::oLoadMemOffset4:
      case ir::oLoadMemOffset8:
        // Both widths load one dword, since the value register is 32 bits wide here; the other
        // paired 4 and 8 opcodes are lowered alike for the same reason.
        a_.mov(x86::eax, x86::dword_ptr(x86::eax, static_cast<int32_t>(a)));
        break;
      case ir::oNewLabel:
        labels_[a] = a_.newLabel();
        releases_.DeclareLabel(a);
        break;
      case ir::oLabel: {
        const asmjit::Label label = LabelOf(a);
        // Binding a label twice is an assembler error, which would make Generate refuse the whole
        // function.
        if (!g_.assembly_->holder.isLabelBound(label)) a_.bind(label);
        releases_.PlaceLabel(a, i);
        break;
      }
      case ir::oFuncRef:
      case ir::oLambdaRef:
        // The offset is taken before the instruction is emitted, so it names the first byte of the
        // call or mov. Both are five bytes long with the 32-bit operand behind a one-byte opcode,
        // and Link depends on that.
        g_.callFixups.push_back({Offset(), reinterpret_cast<const INode*>(static_cast<TavroWord>(a))});
        if (following == ir::oCallValue) {
          a_.call(asmjit::Imm(kUnlinkedAddress));
          const int64_t thisFlag = Cell(next + 1);
          next = Next(next);
          CloseCall(thisFlag);
        } else {
          a_.mov(x86::eax, kUnlinkedAddress);
        }
        break;
      case ir::oValuePtr: {
        const uint32_t address = Address(static_cast<TavroWord>(a));
        if (following == ir::oCallValue) {
          a_.call(asmjit::Imm(address));
          const int64_t thisFlag = Cell(next + 1);
          next = Next(next);
          CloseCall(thisFlag);
        } else if (following == ir::oPush) {
          // The fused push bypasses eax, which keeps its earlier value. The bytes still count for
          // the open call, or CloseCall would remove too few.
          a_.push(asmjit::Imm(static_cast<int32_t>(address)));
          if (!calls_.empty()) calls_.back() += 4;
          next = Next(next);
        } else if (address == 0) {
          a_.xor_(x86::eax, x86::eax);
        } else {
          a_.mov(x86::eax, address);
        }
        break;
      }
      case ir::oValue:
      case ir::oValueFloat:
        if (following == ir::oPush) {
          a_.push(asmjit::Imm(static_cast<int32_t>(a)));
          if (!calls_.empty()) calls_.back() += 4;
          next = Next(next);
        } else if (op == ir::oValue && a == 0) {
          a_.xor_(x86::eax, x86::eax);
        } else {
          a_.mov(x86::eax, static_cast<uint32_t>(a));
        }
        break;
      case ir::oAdd:
        a_.add(x86::eax, static_cast<int32_t>(a));
        break;
      case ir::oSaveToP4:
      case ir::oSaveToP8:
        // Here ebx holds the address and eax the value; the oSavePToE pair below has them the
        // other way round. ConvertResult uses that pair for statics: it saves the value to ebx,
        // loads the static's address into eax, stores, and restores the value.
        a_.mov(x86::dword_ptr(x86::ebx), x86::eax);
        break;
      case ir::oSavePToE4:
      case ir::oSavePToE8:
        a_.mov(x86::dword_ptr(x86::eax), x86::ebx);
        break;
      case ir::oPush:
        a_.push(x86::eax);
        if (!calls_.empty()) calls_.back() += 4;
        break;
      case ir::oBeginCall:
        // Calls nest when an argument is itself a call, so each gets its own byte count and a push
        // is charged to the innermost open one.
        calls_.push_back(0);
        break;
      case ir::oCallValue:
        a_.call(x86::eax);
        CloseCall(a);
        break;
      case ir::oCall:
        a_.call(asmjit::Imm(Address(static_cast<TavroWord>(a))));
        CloseCall(b);
        break;
      case ir::oPushThis:
        a_.mov(x86::ecx, x86::eax);
        if (!calls_.empty()) calls_.back() += 4;
        break;
      case ir::oLoadResultPtr:
        // A wide result's hidden address is the first stack argument in member functions too,
        // because `this` arrives in ecx.
        a_.mov(x86::eax, Argument(8));
        break;
      case ir::oJmpLabel:
        // The scopes the jump leaves are released ahead of it, as their own oScopeEnd is not
        // reached on this path. eax is not kept across these releases.
        for (const Release& r : releases_.LeftByJump(i, a)) EmitRelease(r);
        a_.jmp(LabelOf(a));
        break;
      case ir::oJmpIfNeq:
        a_.cmp(x86::eax, static_cast<int32_t>(a));
        a_.jne(LabelOf(b));
        break;
      case ir::oJmpIfGe:
        a_.cmp(x86::eax, Slot(a));
        a_.jg(LabelOf(b));
        break;
      case ir::oJmpIfTrue:
        // Only the value 1 jumps, so a bool must have been reduced to 0 or 1 before, as
        // ConvertResult does with its mask.
        a_.cmp(x86::eax, 1);
        a_.je(LabelOf(a));
        break;
      case ir::oJmpIfLeq:
        a_.cmp(x86::eax, Slot(a));
        a_.jle(LabelOf(b));
        break;
      case ir::oJmpIfEq:
        a_.cmp(x86::eax, static_cast<int32_t>(a));
        a_.je(LabelOf(b));
        break;
      case ir::oJmpIfFalse:
        // The condition's temporaries are released before the branch, so neither path has to do
        // it. This must come ahead of the compare, because the release calls change the flags;
        // SavedAround keeps the condition itself in eax.
        if ((following == ir::oScopeBegin || following == ir::oJmpLabel) && !releases_.StatementTemps().empty()) {
          SavedAround(releases_.StatementTemps());
          releases_.ClearStatementTemps();
        }
        a_.cmp(x86::eax, 0);
        a_.je(LabelOf(a));
        break;
      case ir::oJmp:
        a_.jmp(asmjit::Imm(Address(static_cast<TavroWord>(a))));
        break;
      case ir::oStoreParam4:
      case ir::oStoreParam8:
        // Position 1 marks `this`, which comes in ecx and takes no stack bytes. Any other position
        // is copied from the caller's stack into the slot and adds 4 to what a member function
        // removes on return.
        if (b == 1) {
          a_.mov(Slot(a), x86::ecx);
          g_.memberFunction = true;
          g_.hasThis = true;
        } else {
          a_.mov(x86::eax, Argument(b));
          a_.mov(Slot(a), x86::eax);
          g_.stackArgumentBytes += 4;
        }
        break;
      case ir::oNop2:
        break;
      case ir::oLoadArg4:
      case ir::oLoadArg8: {
        // A wide result's hidden address takes a slot among the parameters, so the arguments
        // behind it move up by one. Without `this`, argument 0 is in slot 1; with `this`, argument
        // 0 stays in slot 0 and argument 1 is in slot 2.
        const int64_t slot = g_.wideResult && (!g_.hasThis || a != 0) ? a + 1 : a;
        a_.mov(x86::eax, Slot(slot));
        break;
      }
      case ir::oLoadLocal4:
      case ir::oLoadLocal8:
        a_.mov(x86::eax, Slot(a));
        break;
      case ir::oSaveLocal4:
      case ir::oSaveLocal8:
        a_.mov(Slot(a), x86::eax);
        break;
      case ir::oLoadLocalPtr:
        a_.lea(x86::eax, Slot(a));
        break;
      case ir::oSetThis:
        a_.mov(x86::ecx, x86::eax);
        break;
      case ir::oLocalDtor:
        // Nothing is emitted at this point: the slot is only noted, and its release follows at the
        // scope's end, at a jump out of it or at a return.
        releases_.AddScopeRelease(static_cast<int32_t>(a), static_cast<TavroWord>(b), c == 1);
        break;
      case ir::oTempDtor:
        releases_.AddCallTemp(static_cast<int32_t>(a), static_cast<TavroWord>(b), c == 1);
        break;
      case ir::oScopeBegin:
        releases_.BeginScope();
        break;
      case ir::oScopeEnd:
        for (const Release& r : releases_.EndScope()) EmitRelease(r);
        break;
      case ir::oRegionBegin: {
        int32_t r = 0;
        // Sets the region's bit at run time, which lets the releases guarded by it run from here
        // on. This goes through eax, so no value may be expected to survive it.
        if (releases_.BeginRegion(r)) {
          a_.mov(x86::eax, MaskWord(ReleaseTracker::WordOf(r)));
          a_.or_(x86::eax, static_cast<int32_t>(ReleaseTracker::BitOf(r)));
          a_.mov(MaskWord(ReleaseTracker::WordOf(r)), x86::eax);
        }
        break;
      }
      case ir::oRegionEnd:
        releases_.EndRegion();
        break;
      case ir::oRegionClear: {
        const std::vector<uint32_t> clear = releases_.GroupBits(a);
        // Clears the group's bits and leaves the others: clearing 6 turns a mask word of 7 into 1.
        // Words without a bit to clear cost no code.
        for (size_t w = 0; w < clear.size(); ++w) {
          if (clear[w] == 0) continue;
          a_.mov(x86::eax, MaskWord(static_cast<int32_t>(w)));
          a_.and_(x86::eax, static_cast<int32_t>(~clear[w]));
          a_.mov(MaskWord(static_cast<int32_t>(w)), x86::eax);
        }
        break;
      }
      case ir::oSaveTemp:
        if (following == ir::oIncref) {
          next = Next(next);  // the reference moves into the temporary: neither is needed
        } else {
          a_.mov(Slot(a), x86::eax);
          // The temporary takes over the reference in eax and gives it up through StructDeref, at
          // the end of the statement or at a return before that.
          releases_.AddStatementTemp(static_cast<int32_t>(a), reinterpret_cast<TavroWord>(&StructDeref));
        }
        break;
      case ir::oIncref:
      case ir::oIncrefWeak: {
        // Null has no reference word and is passed over; eax still holds the object afterwards.
        // With one strong and one weak reference the word is 0x00010001: a strong increment makes
        // it 0x00010002, a weak one 0x00020001.
        const asmjit::Label done = a_.newLabel();
        a_.test(x86::eax, x86::eax);
        a_.jz(done);
        ReferenceHolder();
        if (op == ir::oIncref) {
          a_.inc(x86::ecx);
        } else {
          a_.add(x86::ecx, 0x10000);  // the weak count is the high half
        }
        a_.mov(x86::dword_ptr(x86::edx, 4), x86::ecx);
        a_.bind(done);
        break;
      }
      case ir::oReleaseTemps:
        // Unlike the release at oJmpIfFalse, this one does not preserve eax.
        for (const Release& r : releases_.StatementTemps()) EmitRelease(r);
        releases_.ClearStatementTemps();
        break;
      case ir::oThisOffset:
        a_.sub(x86::ecx, static_cast<int32_t>(a));
        break;
      case ir::oAnd:
        a_.and_(x86::eax, static_cast<int32_t>(a));
        break;
      case ir::oNullCheck: {
        const asmjit::Label done = a_.newLabel();
        a_.test(x86::eax, x86::eax);
        a_.jnz(done);
        // The routine's address needs an entry in the address map like any other callee; without
        // one the whole function is refused.
        a_.call(asmjit::Imm(Address(reinterpret_cast<TavroWord>(&NullCheckFailNative))));
        a_.bind(done);
        break;
      }
      case ir::oCheckWeak: {
        // Null when no strong reference is left (the low half of the word).
        const asmjit::Label done = a_.newLabel();
        a_.test(x86::eax, x86::eax);
        a_.jz(done);
        a_.push(x86::eax);
        ReferenceHolder();
        a_.and_(x86::ecx, 0xFFFF);
        a_.test(x86::ecx, x86::ecx);
        // pop leaves the flags alone, so the jump still sees the test of the strong count. A word
        // of 0x00020000 has weak references only and gives null, while 0x00020001 keeps the
        // object.
        a_.pop(x86::eax);
        a_.jnz(done);
        a_.xor_(x86::eax, x86::eax);
        a_.bind(done);
        break;
      }
      case ir::oLine:
        // Pairs the code offset reached so far with the source line, so the entry applies to the
        // instructions emitted next.
        if (g_.lineSink != nullptr) g_.lineSink->push_back({Offset(), static_cast<int32_t>(a)});
        break;
      default:
        break;
    }
    i = next;
  }
  return missing == 0;
}

// The address map is borrowed and has to outlive the generator, whose destructor still removes its
// entry from it.
X86Generator::X86Generator(x86GeneratorFactory* owner, X86AddressMap& addresses)
    : Generator(owner, kByteAfter), assembly_(std::make_unique<Assembly>()), addresses_(&addresses) {
  assembly_->Start();
}

X86Generator::~X86Generator() { Forget(); }

// Takes the code out of the address map, so no later Link reaches freed bytes.
void X86Generator::Forget() {
  if (codeAddress != 0) addresses_->values.erase(codeAddress);
  codeAddress = 0;
}

// Returns the host address of the finished bytes, or 0 on failure. Earlier code is forgotten
// first, so a failed run leaves no code address behind, and the fixups are dropped so that Link
// has nothing to patch. On success the calls to script functions still hold the placeholder until
// Link has run.
TavroWord X86Generator::Generate(int32_t* size) {
  std::lock_guard<std::mutex> hold(GenerationLock());
  Forget();
  if (size != nullptr) *size = 0;
  assembly_->Start();
  SharedLogger().clear();
  callFixups.clear();
  bytes_.clear();
  length_ = 0;
  base_ = 0;
  memberFunction = false;
  stackArgumentBytes = 0;

  X86Lowering lowering(*this, *assembly_->assembler);
  const bool mapped = lowering.Run();
  asmjit::CodeHolder& holder = assembly_->holder;
  assembly_->assembler->finalize();
  if (!mapped) {
    KES_LOG(kLogError, "x86 code refers to %lx, which has no 32-bit address",
            static_cast<unsigned long>(lowering.missing));
    callFixups.clear();
    return 0;
  }
  // Sections must be laid out before the size is read and before addresses are applied. Both steps
  // are skipped after an error, and the test below then reports it.
  if (assembly_->errors.error == asmjit::kErrorOk && !holder.hasUnresolvedLinks()) holder.flatten();
  const size_t length = holder.codeSize();
  const uint32_t base = addresses_->nextCode;
  if (assembly_->errors.error == asmjit::kErrorOk && !holder.hasUnresolvedLinks()) holder.relocateToBase(base);
  if (assembly_->errors.error != asmjit::kErrorOk || holder.hasUnresolvedLinks() || length > INT32_MAX - 8) {
    KES_LOG(kLogError, "x86 code could not be assembled: %s",
            holder.hasUnresolvedLinks() ? "a jump to a label never placed"
                                        : asmjit::DebugUtils::errorAsString(assembly_->errors.error));
    callFixups.clear();
    return 0;
  }
  // At least one byte is allocated, so that even empty code has an address other than null to
  // register.
  bytes_.assign(length == 0 ? 1 : length, 0);
  holder.copyFlattenedData(bytes_.data(), length);
  length_ = static_cast<int32_t>(length);
  base_ = base;
  // The next function starts on a 16-byte boundary behind this one.
  addresses_->nextCode = base + ((static_cast<uint32_t>(length) + 15u) & ~15u);
  // The map's key is the place of the bytes in this buffer, while its value is the base they were
  // assembled for. The buffer must not be resized while the entry exists.
  codeAddress = reinterpret_cast<TavroWord>(bytes_.data());
  addresses_->values[codeAddress] = base_;
  if (size != nullptr) *size = length_ + 8;
  KES_LOG(kLogInfo, "%08lx", static_cast<unsigned long>(codeAddress));
  return codeAddress;
}

// Writes the callees' addresses into the bytes that Generate recorded. Run it once the callees
// have been generated; the list is emptied at the end, so a second run changes nothing.
void X86Generator::Link() {
  for (const CallFixup& fixup : callFixups) {
    // An instruction that does not lie wholly inside the code is left alone, since the write
    // covers the four bytes behind its opcode.
    if (fixup.codeOffset < 0 || fixup.codeOffset + 5 > length_) continue;
    uint32_t target = 0;
    const TavroWord callee = CalleeCode(fixup.callee);
    if (callee == 0 || !addresses_->Find(callee, target)) {
      KES_LOG(kLogError, "x86 code calls a function without code at offset %x", fixup.codeOffset);
      continue;
    }
    uint8_t* at = bytes_.data() + fixup.codeOffset;
    const uint32_t position = base_ + static_cast<uint32_t>(fixup.codeOffset);
    // A near call (0xE8) takes the distance from the end of its five bytes: from 0x1000 to 0x1100
    // that is 0xFB. The mov form takes the address itself. Unsigned wraparound gives the right
    // distance for a callee at a lower address.
    const uint32_t word = at[0] == 0xE8 ? target - position - 5 : target;
    std::memcpy(at + 1, &word, 4);
  }
  callFixups.clear();
}
