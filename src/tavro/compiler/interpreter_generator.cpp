#include "tavro/compiler/interpreter_generator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "foundation/log.h"
#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/release_tracker.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/script_map.h"

namespace {

constexpr int32_t kBufferStep = 4096;
// Stands in an oCallI or oValue operand until Link writes the callee's address.
constexpr uint64_t kUnlinkedAddress = 0x12345678;

LoweringForms g_loweringForms = LoweringForms::kAll;

struct InPlace {
  uint8_t opcode = 0;
  int32_t words = 0;
};

std::unordered_map<TavroWord, InPlace>& InPlaceNatives() {
  static std::unordered_map<TavroWord, InPlace> natives = [] {
    std::unordered_map<TavroWord, InPlace> m;
    const auto add = [&](auto f, uint8_t opcode, int32_t words) {
      m[reinterpret_cast<TavroWord>(f)] = {opcode, words};
    };
    add(&IntAdd, bc::oIntAdd, 2);
    add(&IntSub, bc::oIntSub, 2);
    add(&IntMul, bc::oIntMul, 2);
    add(&IntLe, bc::oIntLt, 2);
    add(&IntLeq, bc::oIntLeq, 2);
    add(&IntGe, bc::oIntGt, 2);
    add(&IntGeq, bc::oIntGeq, 2);
    add(&IntEq, bc::oIntEq, 2);
    add(&IntNeq, bc::oIntNeq, 2);
    add(&CompleteObjectOf, bc::oCompleteObject, 1);
    m[ArrayNativeEntries<IntArray>::Len()] = {bc::oIntArrayLen, 1};
    m[ArrayNativeEntries<ObjectArray>::Len()] = {bc::oObjectArrayLen, 1};
    m[ArrayNativeEntries<StringArray>::Len()] = {bc::oStringArrayLen, 1};
    m[ArrayNativeEntries<ObjectArray>::IndexInt()] = {bc::oObjectArrayIndex, 2};
    m[ArrayNativeEntries<IntArray>::IndexInt()] = {bc::oIntArrayIndex, 2};
    m[ArrayNativeEntries<IntArray>::NewindexInt()] = {bc::oIntArrayStore, 3};
    return m;
  }();
  return natives;
}

// The in-place opcode for a call of `native` with `words` words; 0 for none.
uint8_t InPlaceOpcode(TavroWord native, int32_t words) {
  const auto found = InPlaceNatives().find(native);
  return found != InPlaceNatives().end() && found->second.words == words ? found->second.opcode : 0;
}

// The natives of string-keyed maps of plain values that only read the key
// they are given and run no script code: a string array's element may be
// given to them in place of a copy.
bool ReadsStringKey(TavroWord native) {
  static const std::unordered_set<TavroWord> natives = [] {
    std::unordered_set<TavroWord> s;
    const auto add = [&](auto entries) {
      using E = decltype(entries);
      s.insert({E::Index(), E::ContainsKey(), E::Remove(), E::Newindex()});
    };
    add(MapNativeEntries<MapOf<std::string, int32_t>>());
    add(MapNativeEntries<MapOf<std::string, unsigned char>>());
    add(MapNativeEntries<MapOf<std::string, void*>>());
    return s;
  }();
  return natives.count(native) != 0;
}

TavroWord ObjectArrayIndex() { return ArrayNativeEntries<ObjectArray>::IndexInt(); }

// The opcodes that work on a local given by their operand, not on words
// pushed for the call: only the local forms below write them.
bool OnALocal(uint8_t opcode) { return opcode >= bc::kFirstLocalOpcode && opcode <= bc::kLastLocalOpcode; }

// The form of an int operator that reads two locals itself; 0 for none.
uint8_t LocalsForm(uint8_t opcode) {
  switch (opcode) {
    case bc::oIntAdd:
      return bc::oIntAddLocals;
    case bc::oIntSub:
      return bc::oIntSubLocals;
    case bc::oIntMul:
      return bc::oIntMulLocals;
    case bc::oIntLt:
      return bc::oIntLtLocals;
    case bc::oIntLeq:
      return bc::oIntLeqLocals;
    case bc::oIntGt:
      return bc::oIntGtLocals;
    case bc::oIntGeq:
      return bc::oIntGeqLocals;
    case bc::oIntEq:
      return bc::oIntEqLocals;
    case bc::oIntNeq:
      return bc::oIntNeqLocals;
    default:
      return 0;
  }
}

// The slot form of a long or double operator, conversion or op= done in
// place, for operands that all lie in slots; opcode 0 for none.
struct SlotForm {
  enum Shape { kResult, kCompare, kFromInt, kAssign };
  uint8_t opcode = 0;
  Shape shape = kResult;
};

SlotForm SlotFormOf(uint8_t inPlace) {
  const auto in = [&](uint8_t first, uint8_t last) { return inPlace >= first && inPlace <= last; };
  const auto form = [&](uint8_t first, uint8_t slots, SlotForm::Shape shape) {
    return SlotForm{static_cast<uint8_t>(slots + (inPlace - first)), shape};
  };
  if (in(bc::oDoubleAdd, bc::oDoubleDiv)) return form(bc::oDoubleAdd, bc::oDoubleAddLocals, SlotForm::kResult);
  if (in(bc::oDoubleLt, bc::oDoubleNeq)) return form(bc::oDoubleLt, bc::oDoubleLtLocals, SlotForm::kCompare);
  if (inPlace == bc::oIntToDouble) return {bc::oIntToDoubleLocals, SlotForm::kFromInt};
  if (in(bc::oLongAdd, bc::oLongMul)) return form(bc::oLongAdd, bc::oLongAddLocals, SlotForm::kResult);
  if (in(bc::oLongBor, bc::oLongShr)) return form(bc::oLongBor, bc::oLongBorLocals, SlotForm::kResult);
  if (in(bc::oLongLt, bc::oLongNeq)) return form(bc::oLongLt, bc::oLongLtLocals, SlotForm::kCompare);
  if (inPlace == bc::oIntToLong) return {bc::oIntToLongLocals, SlotForm::kFromInt};
  if (in(bc::oLongAddAssign, bc::oLongShrAssign))
    return form(bc::oLongAddAssign, bc::oLongAddAssignLocals, SlotForm::kAssign);
  if (in(bc::oDoubleAddAssign, bc::oDoubleDivAssign))
    return form(bc::oDoubleAddAssign, bc::oDoubleAddAssignLocals, SlotForm::kAssign);
  return {};
}

constexpr uint32_t kNoIntConstantOp = 0xFF;

// The operator of oIntLocalOpConstant for an int operator done in place.
uint32_t IntConstantOpOf(uint8_t inPlace) {
  switch (inPlace) {
    case bc::oIntAdd:
      return bc::kIntConstantAdd;
    case bc::oIntSub:
      return bc::kIntConstantSub;
    case bc::oIntMul:
      return bc::kIntConstantMul;
    case bc::oIntDiv:
      return bc::kIntConstantDiv;
    case bc::oIntMod:
      return bc::kIntConstantMod;
    case bc::oIntBor:
      return bc::kIntConstantBor;
    case bc::oIntBand:
      return bc::kIntConstantBand;
    case bc::oIntXor:
      return bc::kIntConstantXor;
    case bc::oIntShl:
      return bc::kIntConstantShl;
    case bc::oIntShr:
      return bc::kIntConstantShr;
    case bc::oIntLt:
      return bc::kIntConstantLt;
    case bc::oIntLeq:
      return bc::kIntConstantLeq;
    case bc::oIntGt:
      return bc::kIntConstantGt;
    case bc::oIntGeq:
      return bc::kIntConstantGeq;
    case bc::oIntEq:
      return bc::kIntConstantEq;
    case bc::oIntNeq:
      return bc::kIntConstantNeq;
    default:
      return kNoIntConstantOp;
  }
}

}  // namespace

void RegisterInPlaceNative(TavroWord native, uint8_t opcode, int32_t words) {
  InPlaceNatives()[native] = {opcode, words};
}

void SetLoweringForms(LoweringForms forms) { g_loweringForms = forms; }
LoweringForms CurrentLoweringForms() { return g_loweringForms; }

// The working state of one Generate run.
class BytecodeLowering {
 public:
  explicit BytecodeLowering(InterpreterGenerator& g)
      : g_(g), releases_(g.code), plain_(CurrentLoweringForms() == LoweringForms::kPlainOnly) {}
  void Run();

 private:
  using Release = ReleaseTracker::Release;
  struct OpenCall {
    int32_t words = 0;
    std::vector<int32_t> constructs;  // registrations whose slot address the call was given
  };
  // One registration's liveness as the lowering goes: open from its slot's
  // first write until a release of it starts.
  struct Liveness {
    Release release;
    int32_t from = -1;  // start of the open interval, -1 when none is open
    bool written = false, done = false;
    std::vector<std::pair<int32_t, int32_t>> live;
  };

  int64_t Cell(size_t i) const { return i < code().size() ? code()[i] : 0; }
  const std::vector<int64_t>& code() const { return g_.code; }
  // Where the code being lowered ends: the whole function, or the operand
  // code of a call lowered on its own, whose pattern must not take in the
  // push or call after it.
  size_t Limit() const { return std::min(code().size(), end_); }
  // The index of the instruction after the one at `i`.
  size_t Next(size_t i) const {
    const int32_t n = ir::OperandCount(code()[i]);
    return i + 1 + (n < 0 ? 0 : n);
  }
  int32_t OpAt(size_t i) const { return i < Limit() ? ir::OpcodeOf(code()[i]) : 0; }
  int32_t Offset(int64_t slot) const { return offsets_[static_cast<size_t>(slot)]; }
  int32_t NewBytecodeLabel() {
    g_.labels_.push_back(-1);
    return static_cast<int32_t>(g_.labels_.size()) - 1;
  }
  void PlaceLabel(int32_t label) {
    g_.labels_[label] = g_.length_;
    labelAt_ = g_.length_;
  }
  // Whether the value register holds 0 or 1 here: the instruction put last
  // is a compare, and no jump lands between it and what is put next.
  bool ValueIsBool() const;
  // Whether the instruction put last is an oBeginCall that nothing has
  // come after: no label, line or other instruction.
  bool JustBegun() const { return justBegun_ == g_.length_ && labelAt_ != g_.length_; }

  // `final`: the release is unregistered with it (scope end, statement or
  // call end); otherwise the code goes on elsewhere (a jump or a return) and
  // Reopen makes the slot live again after it.
  void EmitRelease(const Release& r, bool final = true);
  void EmitStatementTemps(bool final = true);
  void Registered(const Release& r, bool writtenNow);
  void Written(int32_t slot);
  void Open(Liveness& l);
  void Reopen();
  void FinishUnwindTable();
  void LowerRange(size_t from, size_t to);
  // Lowers the instruction at `i`; the index to go on from.
  size_t LowerOne(size_t i);
  void BeginCall();
  void Push();
  void CloseCall();
  void Return();
  void NoteCallBytes();
  int32_t ArgOffset(int64_t a) const;
  // The frame offset of a 4-byte local or argument that the instruction at
  // `i` loads, or -1.
  int32_t LoadedLocal4(size_t i) const;
  // The index of the instruction after the one at `i`, past cells that hold none.
  size_t NextOp(size_t i) const {
    if (i >= Limit()) return i;
    size_t k = Next(i);
    while (k < Limit() && OpAt(k) == 0) ++k;
    return k;
  }
  // A call of an in-place int operator on two 4-byte locals, as one
  // instruction; returns the index after the call, or 0 when the call at
  // `i` is of another kind.
  size_t TryLocalsOperator(size_t i);
  // The in-place instruction for the native call that closes the open call.
  bool PutInPlace(TavroWord native);
  // The native that the call at `k` (oCall, or oValuePtr and oCallValue)
  // calls, with the index after the call in `after`; 0 for another kind.
  TavroWord NativeCallAt(size_t k, size_t* after) const;
  // A local object (oLoadLocal8 at `i`, its frame offset `offset`) whose
  // vtable slot is called, or whose 4-byte field is pushed after its null
  // check, as one instruction; the index after the use, or 0.
  size_t TryLocalObjectUse(size_t i, int32_t offset);
  // Whether a call given `slot`'s address constructs a tracked value there.
  bool ConstructsInto(int64_t slot) const;
  // A whole call of an int local's Inc or Dec (at its oBeginCall) as one
  // instruction; the index after the call, or 0.
  size_t TryLocalStep(size_t i);
  // The end of a call of an int local's AddAssign or SubAssign (at the
  // local's oLoadLocalPtr) as one instruction; the index after it, or 0.
  size_t TryChangeLocal(size_t i);
  // An object array's element read (the call ending before `after`) that
  // needs no reference of its own, as oObjectArrayPeek; the index to go on
  // from, or 0.
  size_t TryPeek(size_t after);
  // Where an object array's element read that ends before `after`, with
  // `words` words, may go on without a reference (the index of the row's
  // null check), or 0.
  size_t PeekFrom(size_t after, int32_t words) const;
  // A whole element read of an int array (or a peeked row) in a local at
  // an index in a 4-byte local, at its oBeginCall; the index after, or 0.
  size_t TryElementOfLocals(size_t i);
  // A whole element read of a string array in a local at an index in a
  // 4-byte local, copied into a temporary, at its oBeginCall; the index
  // after, or 0.
  size_t TryStringElementOfLocals(size_t i);
  // The null check, receiver push and element read of an int array in the
  // value register, at the oNullCheck; the index after, or 0.
  size_t TryElementOfValue(size_t i);
  // Whether the code from `k` to the statement's release of its temporaries
  // only reads: no call that could release or count a reference.
  bool ReadsOnlyUntilRelease(size_t k) const;

  // A call's shape: the code of each word it pushes ([from, push), in the
  // order pushed), the native it calls (0 for any other callee) and the
  // index after it.
  struct CallSpan {
    std::vector<std::pair<size_t, size_t>> sections;
    TavroWord native = 0;
    size_t after = 0;
  };
  // The call begun at `i`; false for one longer than the lowering looks.
  bool ParseCall(size_t i, CallSpan& span) const;
  // The native that the call begun at `i` calls, from the calls' ends found
  // before lowering; 0 for any other callee.
  TavroWord NativeOfCall(size_t i) const;
  void FindCallEnds();
  // What a pushed word's code is: a 4-byte local or argument, a float
  // constant, a slot's address, a constant's address (ValuePtr), or code
  // to run, whose value is left in E or (kComputedAddress) is the address
  // of a slot, which its last instruction loads.
  struct Operand {
    enum Kind { kLocal4, kConstant, kAddress, kConstantAddress, kComputed, kComputedAddress } kind = kComputed;
    int32_t offset = 0;       // kLocal4: the frame offset
    uint32_t bits = 0;        // kConstant
    int64_t slot = -1;        // kAddress, kComputedAddress
    TavroWord address = 0;    // kConstantAddress
    size_t from = 0, to = 0;  // the code to run first
  };
  Operand Classify(const std::pair<size_t, size_t>& section) const;
  // A call of a float or double operator, conversion or copy, or of a
  // value-block array's element access, as one instruction (after the code
  // its operands need); the index after the call, or 0.
  size_t TryNumberCall(size_t i);
  size_t TryFloatCall(const CallSpan& span, uint8_t inPlace);
  size_t TrySlotCall(const CallSpan& span, SlotForm form);
  size_t TryCopyDouble(const CallSpan& span);
  size_t TryBlockElement(const CallSpan& span);
  // A store of a constant or a local into a field of the object in a local
  // or argument (the load at `i`, its frame offset `object`), as the value's
  // load and one instruction; the index after, or 0.
  size_t TryFieldStore(size_t i, int32_t object);
  // An allocation of a constant size (the call begun at `i`) as one
  // instruction; the index after, or 0.
  size_t TryAllocate(size_t i);
  // The float or double compare put last, as the condition of a statement
  // (if, while, for) that jumps to `label` when it does not hold: one compare
  // jump, after the load of a local where neither operand is in E. False
  // when the instruction put last is of another kind.
  bool TryCompareJump(int32_t label);
  // An address operand's slot, after running the code it needs; -1 when
  // the operand is of another kind.
  int32_t AddressOperand(const Operand& o);
  // Records that E holds the address of `slot` as the instruction put last
  // leaves it, so a load of that address right after it is not written.
  void HoldsAddress(int64_t slot) {
    addressSlot_ = slot;
    addressAt_ = g_.length_;
  }

  InterpreterGenerator& g_;
  ReleaseTracker releases_;
  // Only the plain instruction set: no Try... form, no in-place native, no pair.
  const bool plain_;
  std::vector<int32_t> offsets_;
  std::vector<int32_t> labelMap_;
  std::vector<OpenCall> calls_;
  std::vector<Liveness> liveness_;  // by registration id
  std::vector<int32_t> unwritten_, reopen_;
  int32_t pushed_ = 0, greatestPushed_ = 1, depth_ = 0, greatestDepth_ = 1;
  int32_t labelAt_ = -1;
  int32_t justBegun_ = -1;  // the code length right after a plain oBeginCall
  int64_t addressSlot_ = -1;
  int32_t addressAt_ = -1;
  int32_t previous_ = 0;
  size_t previousAt_ = 0;
  int32_t frameSize_ = 0;
  mutable size_t end_ = SIZE_MAX;  // see Limit
  // For its lifetime, the code lowered ends with the function's: the checks
  // of what runs after an instruction, which take none of it in, see past
  // an operand's end.
  class WholeCode {
   public:
    explicit WholeCode(const BytecodeLowering& l) : l_(l), saved_(l.end_) { l_.end_ = SIZE_MAX; }
    ~WholeCode() { l_.end_ = saved_; }
    WholeCode(const WholeCode&) = delete;
    WholeCode& operator=(const WholeCode&) = delete;

   private:
    const BytecodeLowering& l_;
    size_t saved_;
  };
  // By the index of each oBeginCall: the index of the instruction before the
  // call's end (its callee), or 0.
  std::vector<uint32_t> callee_;
};

bool BytecodeLowering::ValueIsBool() const {
  if (g_.lastAt_ < 0 || labelAt_ == g_.length_) return false;
  const uint8_t last = g_.buffer_[static_cast<size_t>(g_.lastAt_)];
  return (last >= bc::oIntLt && last <= bc::oIntNeq) || (last >= bc::oLongLt && last <= bc::oLongNeq) ||
         (last >= bc::oDoubleLt && last <= bc::oDoubleNeq) || (last >= bc::oIntLtLocals && last <= bc::oIntNeqLocals) ||
         (last >= bc::oFloatLt && last <= bc::oFloatNeq) || (last >= bc::oFloatLtOf && last <= bc::oFloatNeqOf) ||
         (last >= bc::oDoubleLtLocals && last <= bc::oDoubleNeqLocals) ||
         (last >= bc::oLongLtLocals && last <= bc::oLongNeqLocals);
}

int32_t BytecodeLowering::ArgOffset(int64_t a) const {
  const int64_t slot = g_.wideResult && (!g_.hasThis || a != 0) ? a + 1 : a;
  return Offset(slot);
}

int32_t BytecodeLowering::LoadedLocal4(size_t i) const {
  switch (OpAt(i)) {
    case ir::oLoadLocal4:
      return Offset(Cell(i + 1));
    case ir::oLoadArg4:
      return ArgOffset(Cell(i + 1));
    default:
      return -1;
  }
}

size_t BytecodeLowering::TryLocalsOperator(size_t i) {
  // BeginCall, b, Push, a, Push, the native, CallValue: argument 1 is pushed last.
  const size_t loadB = NextOp(i), pushB = NextOp(loadB), loadA = NextOp(pushB), pushA = NextOp(loadA);
  const size_t callee = NextOp(pushA), call = NextOp(callee);
  if (OpAt(pushB) != ir::oPush || OpAt(pushA) != ir::oPush) return 0;
  const int32_t a = LoadedLocal4(loadA), b = LoadedLocal4(loadB);
  if (a >= 0 && OpAt(loadB) == ir::oValue) {
    // A local and a constant: the int operator without a call.
    size_t after = 0;
    const int64_t k = Cell(loadB + 1);
    const uint32_t op = IntConstantOpOf(InPlaceOpcode(NativeCallAt(callee, &after), 2));
    const bool divides = op == bc::kIntConstantDiv || op == bc::kIntConstantMod;
    if (op == kNoIntConstantOp || k < INT32_MIN || k > INT32_MAX || (divides && k == 0) ||
        static_cast<uint32_t>(a) > bc::kIntConstantOffsetMask)
      return 0;
    g_.Put(bc::oIntLocalOpConstant, static_cast<uint32_t>(a) | op << 24, static_cast<uint32_t>(k));
    return after;
  }
  if (OpAt(callee) != ir::oValuePtr || OpAt(call) != ir::oCallValue || Cell(call + 1) != 0) return 0;
  if (a < 0 || b < 0) return 0;
  const uint8_t form = LocalsForm(InPlaceOpcode(static_cast<TavroWord>(Cell(callee + 1)), 2));
  if (form == 0) return 0;
  g_.Put(form, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  return Next(call);
}

TavroWord BytecodeLowering::NativeCallAt(size_t k, size_t* after) const {
  if (OpAt(k) == ir::oCall) {
    *after = Next(k);
    return static_cast<TavroWord>(Cell(k + 1));
  }
  if (OpAt(k) != ir::oValuePtr) return 0;
  const size_t call = NextOp(k);
  if (OpAt(call) != ir::oCallValue) return 0;
  *after = Next(call);
  return static_cast<TavroWord>(Cell(k + 1));
}

bool BytecodeLowering::ConstructsInto(int64_t slot) const {
  for (int32_t id : unwritten_)
    if (liveness_[static_cast<size_t>(id)].release.slot == slot) return true;
  return false;
}

size_t BytecodeLowering::TryLocalStep(size_t i) {
  // BeginCall, the local's address, Push, Inc or Dec.
  const size_t address = NextOp(i), push = NextOp(address);
  if (OpAt(address) != ir::oLoadLocalPtr || OpAt(push) != ir::oPush || ConstructsInto(Cell(address + 1))) return 0;
  size_t after = 0;
  const uint8_t opcode = InPlaceOpcode(NativeCallAt(NextOp(push), &after), 1);
  if (opcode != bc::oIntIncLocal && opcode != bc::oIntDecLocal) return 0;
  g_.Put(opcode, static_cast<uint32_t>(Offset(Cell(address + 1))));
  return after;
}

size_t BytecodeLowering::TryChangeLocal(size_t i) {
  // Inside a call given the value: the local's address, Push, AddAssign or SubAssign.
  if (calls_.empty() || calls_.back().words != 1 || ConstructsInto(Cell(i + 1))) return 0;
  const size_t push = NextOp(i);
  if (OpAt(push) != ir::oPush) return 0;
  size_t after = 0;
  const uint8_t opcode = InPlaceOpcode(NativeCallAt(NextOp(push), &after), 2);
  if (opcode != bc::oIntAddToLocal && opcode != bc::oIntSubFromLocal) return 0;
  g_.Put(opcode, static_cast<uint32_t>(Offset(Cell(i + 1))));
  CloseCall();
  return after;
}

bool BytecodeLowering::ReadsOnlyUntilRelease(size_t k) const {
  const WholeCode whole(*this);
  for (; k < Limit(); k = NextOp(k)) {
    switch (OpAt(k)) {
      case ir::oReleaseTemps:
        return true;
      case ir::oBeginCall:
      case ir::oLoadLocal4:
      case ir::oLoadLocal8:
      case ir::oLoadArg4:
      case ir::oLoadArg8:
      case ir::oLoadLocalPtr:
      case ir::oLoadMemOffset4:
      case ir::oLoadMemOffset8:
      case ir::oPush:
      case ir::oPushThis:
      case ir::oValue:
      case ir::oNullCheck:
      case ir::oSaveLocal4:
      case ir::oLine:
      case ir::oNop2:
        break;
      case ir::oCall:
      case ir::oValuePtr: {
        size_t after = 0;
        const TavroWord f = NativeCallAt(k, &after);
        // The int operators, the int arrays' elements and the rows' reads
        // touch no reference that the peeked row's count could tell.
        if (f == 0 || (f != ObjectArrayIndex() && InPlaceNatives().count(f) == 0)) return false;
        if (OpAt(k) == ir::oValuePtr) k = NextOp(k);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

size_t BytecodeLowering::PeekFrom(size_t after, int32_t words) const {
  // The row goes into a statement temporary only to be released at the
  // statement's end; read by an int array's element right away, and nothing
  // but reads running until that release, it needs no reference.
  const size_t temp = after, check = NextOp(temp), receiver = NextOp(check);
  if (words != 2 || OpAt(temp) != ir::oSaveTemp || OpAt(check) != ir::oNullCheck || OpAt(receiver) != ir::oPushThis)
    return 0;
  size_t rest = 0;
  const TavroWord element = NativeCallAt(NextOp(receiver), &rest);
  if (element != ArrayNativeEntries<IntArray>::IndexInt() || !ReadsOnlyUntilRelease(rest)) return 0;
  return check;
}

size_t BytecodeLowering::TryPeek(size_t after) {
  if (calls_.empty()) return 0;
  const size_t from = PeekFrom(after, calls_.back().words);
  if (from == 0) return 0;
  g_.Put(bc::oObjectArrayPeek);
  CloseCall();
  return from;
}

size_t BytecodeLowering::TryElementOfLocals(size_t i) {
  // BeginCall, the index (a 4-byte local), Push, the array (a local), its
  // null check, PushThis, the element read.
  const size_t loadIndex = NextOp(i), pushIndex = NextOp(loadIndex), loadArray = NextOp(pushIndex);
  const int32_t index = LoadedLocal4(loadIndex);
  if (index < 0 || OpAt(pushIndex) != ir::oPush) return 0;
  int32_t array = -1;
  if (OpAt(loadArray) == ir::oLoadLocal8) array = Offset(Cell(loadArray + 1));
  if (OpAt(loadArray) == ir::oLoadArg8) array = ArgOffset(Cell(loadArray + 1));
  if (array < 0) return 0;
  size_t k = NextOp(loadArray);
  if (OpAt(k) == ir::oNullCheck) k = NextOp(k);
  if (OpAt(k) != ir::oPushThis) return 0;
  size_t after = 0;
  const TavroWord f = NativeCallAt(NextOp(k), &after);
  if (f == ArrayNativeEntries<IntArray>::IndexInt()) {
    if (OpAt(after) == ir::oPush) {
      g_.Put(bc::oPushIntArrayIndexLocals, static_cast<uint32_t>(array), static_cast<uint32_t>(index));
      Push();
      return Next(after);
    }
    g_.Put(bc::oIntArrayIndexLocals, static_cast<uint32_t>(array), static_cast<uint32_t>(index));
    return after;
  }
  if (f == ObjectArrayIndex()) {
    if (const size_t from = PeekFrom(after, 2); from != 0) {
      g_.Put(bc::oObjectArrayPeekLocals, static_cast<uint32_t>(array), static_cast<uint32_t>(index));
      return from;
    }
  }
  return 0;
}

size_t BytecodeLowering::TryStringElementOfLocals(size_t i) {
  // BeginCall, the index (a 4-byte local), Push, the temporary's
  // registration, its address, Push, the array (a local), its null check,
  // PushThis, the element read.
  const size_t loadIndex = NextOp(i), pushIndex = NextOp(loadIndex), dtor = NextOp(pushIndex);
  const size_t address = NextOp(dtor), pushAddress = NextOp(address), loadArray = NextOp(pushAddress);
  const int32_t index = LoadedLocal4(loadIndex);
  if (index < 0 || index >= 0x10000 || OpAt(pushIndex) != ir::oPush || OpAt(dtor) != ir::oTempDtor ||
      OpAt(address) != ir::oLoadLocalPtr || OpAt(pushAddress) != ir::oPush || Cell(dtor + 1) != Cell(address + 1))
    return 0;
  const int64_t temp = Cell(address + 1);
  const int32_t place = Offset(temp);
  int32_t array = -1;
  if (OpAt(loadArray) == ir::oLoadLocal8) array = Offset(Cell(loadArray + 1));
  if (OpAt(loadArray) == ir::oLoadArg8) array = ArgOffset(Cell(loadArray + 1));
  if (array < 0 || place < 0 || place >= 0x10000) return 0;
  size_t k = NextOp(loadArray);
  if (OpAt(k) == ir::oNullCheck) k = NextOp(k);
  if (OpAt(k) != ir::oPushThis) return 0;
  size_t after = 0;
  if (NativeCallAt(NextOp(k), &after) != ArrayNativeEntries<StringArray>::IndexInt()) return 0;
  // Given right away as the key of a map native that only reads it: the
  // element itself, no copy and no temporary to release.
  size_t use = after;
  while (use < Limit() && OpAt(use) == 0) ++use;
  const size_t usePush = NextOp(use), loadMap = NextOp(usePush);
  if (OpAt(use) == ir::oLoadLocalPtr && Cell(use + 1) == temp && OpAt(usePush) == ir::oPush &&
      (OpAt(loadMap) == ir::oLoadLocal8 || OpAt(loadMap) == ir::oLoadArg8)) {
    size_t receiver = NextOp(loadMap);
    if (OpAt(receiver) == ir::oNullCheck) receiver = NextOp(receiver);
    size_t rest = 0;
    if (OpAt(receiver) == ir::oPushThis && ReadsStringKey(NativeCallAt(NextOp(receiver), &rest))) {
      g_.Put(bc::oPushStringArrayRefLocals, static_cast<uint32_t>(array), static_cast<uint32_t>(index));
      Push();
      return loadMap;
    }
  }
  // The bookkeeping of the instructions one by one: the call begun, the
  // index pushed, the temporary registered, then constructed by the call.
  ++depth_;
  if (depth_ > greatestDepth_) greatestDepth_ = depth_;
  calls_.push_back(OpenCall());
  Push();
  releases_.AddCallTemp(static_cast<int32_t>(temp), static_cast<TavroWord>(Cell(dtor + 2)), Cell(dtor + 3) == 1);
  Registered(releases_.CallTemps().back(), false);
  for (int32_t id : unwritten_)
    if (liveness_[static_cast<size_t>(id)].release.slot == temp) calls_.back().constructs.push_back(id);
  Push();
  Push();
  g_.Put(bc::oStringArrayCopyLocals, static_cast<uint32_t>(array),
         static_cast<uint32_t>(index) | static_cast<uint32_t>(place) << 16);
  CloseCall();
  return after;
}

size_t BytecodeLowering::TryElementOfValue(size_t i) {
  // NullCheck, PushThis, the element read: the array in the value register
  // and the index the call's one word so far.
  const size_t receiver = NextOp(i);
  if (calls_.empty() || calls_.back().words != 1 || OpAt(receiver) != ir::oPushThis) return 0;
  size_t after = 0;
  if (NativeCallAt(NextOp(receiver), &after) != ArrayNativeEntries<IntArray>::IndexInt()) return 0;
  g_.Put(bc::oIntArrayIndexOfE);
  CloseCall();
  return after;
}

size_t BytecodeLowering::TryLocalObjectUse(size_t i, int32_t offset) {
  const size_t second = NextOp(i), third = NextOp(second), fourth = NextOp(third);
  // The object's vtable, a slot of it, and the call of that slot's function.
  if (OpAt(second) == ir::oLoadMemOffset8 && Cell(second + 1) == 0 && OpAt(third) == ir::oLoadMemOffset8 &&
      OpAt(fourth) == ir::oCallValue && Cell(fourth + 1) == 1 && !calls_.empty()) {
    g_.Put(bc::oCallThisSlot, static_cast<uint32_t>(offset), static_cast<uint32_t>(Cell(third + 1)));
    CloseCall();
    return Next(fourth);
  }
  // Copied to another slot, checked and pushed as a receiver.
  if (OpAt(second) == ir::oSaveLocal8 && OpAt(third) == ir::oNullCheck && OpAt(fourth) == ir::oPushThis) {
    const int64_t copy = Cell(second + 1);
    const uint32_t copyOffset = static_cast<uint32_t>(Offset(copy));
    // The copy's vtable slot called right away: one instruction for both.
    const size_t load = NextOp(fourth), vtable = NextOp(load), slot = NextOp(vtable), call = NextOp(slot);
    const bool called = OpAt(load) == ir::oLoadLocal8 && Cell(load + 1) == copy &&
                        OpAt(vtable) == ir::oLoadMemOffset8 && Cell(vtable + 1) == 0 &&
                        OpAt(slot) == ir::oLoadMemOffset8 && OpAt(call) == ir::oCallValue && Cell(call + 1) == 1 &&
                        !calls_.empty() && copyOffset < 0x10000 && Cell(slot + 1) >= 0 && Cell(slot + 1) < 0x10000;
    if (called) {
      g_.Put(bc::oCopyCallSlot, static_cast<uint32_t>(offset),
             copyOffset | static_cast<uint32_t>(Cell(slot + 1)) << 16);
    } else {
      g_.Put(bc::oCopyCheckPush, static_cast<uint32_t>(offset), copyOffset);
    }
    Written(static_cast<int32_t>(copy));
    Push();
    if (!called) return Next(fourth);
    CloseCall();
    return Next(call);
  }
  // One 4-byte field of it into another 4-byte local.
  if (OpAt(second) == ir::oLoadMemOffset4 && OpAt(third) == ir::oSaveLocal4 && Cell(second + 1) >= 0 &&
      Cell(second + 1) < 0x10000) {
    const int64_t into = Cell(third + 1);
    const uint32_t intoOffset = static_cast<uint32_t>(Offset(into));
    if (intoOffset < 0x10000) {
      g_.Put(bc::oFieldToLocal4, static_cast<uint32_t>(offset),
             static_cast<uint32_t>(Cell(second + 1)) | intoOffset << 16);
      Written(static_cast<int32_t>(into));
      return Next(third);
    }
  }
  // Checked, the address of one field of it, pushed.
  if (OpAt(second) == ir::oNullCheck && OpAt(third) == ir::oAdd && OpAt(fourth) == ir::oPush) {
    g_.Put(bc::oPushFieldAddress, static_cast<uint32_t>(offset), static_cast<uint32_t>(Cell(third + 1)));
    Push();
    return Next(fourth);
  }
  // Checked, one 4-byte field of it, pushed.
  if (OpAt(second) == ir::oNullCheck && OpAt(third) == ir::oLoadMemOffset4 && OpAt(fourth) == ir::oPush) {
    g_.Put(bc::oPushField4, static_cast<uint32_t>(offset), static_cast<uint32_t>(Cell(third + 1)));
    Push();
    return Next(fourth);
  }
  return 0;
}

void BytecodeLowering::FindCallEnds() {
  // Every instruction's length once, without a call per cell.
  static const std::vector<int32_t> lengths = [] {
    std::vector<int32_t> n;
    for (int32_t op = ir::kFirstOpcode; op <= ir::kLastOpcode; ++op) n.push_back(1 + ir::OperandCount(op));
    return n;
  }();
  const std::vector<int64_t>& cells = code();
  callee_.assign(cells.size(), 0);
  std::vector<uint32_t> open;
  size_t last = 0;
  for (size_t k = 0; k < cells.size();) {
    const int64_t op = cells[k];
    if (op < ir::kFirstOpcode || op > ir::kLastOpcode) {
      ++k;
      continue;
    }
    if (op == ir::oBeginCall) {
      open.push_back(static_cast<uint32_t>(k));
    } else if ((op == ir::oCall || op == ir::oCallValue) && !open.empty()) {
      callee_[open.back()] = static_cast<uint32_t>(op == ir::oCall ? k : last);
      open.pop_back();
    }
    last = k;
    k += static_cast<size_t>(lengths[static_cast<size_t>(op - ir::kFirstOpcode)]);
  }
}

TavroWord BytecodeLowering::NativeOfCall(size_t i) const {
  const size_t k = i < callee_.size() ? callee_[i] : 0;
  if (k == 0) return 0;
  if (OpAt(k) == ir::oCall) return static_cast<TavroWord>(Cell(k + 1));
  return OpAt(k) == ir::oValuePtr && OpAt(NextOp(k)) == ir::oCallValue ? static_cast<TavroWord>(Cell(k + 1)) : 0;
}

bool BytecodeLowering::ParseCall(size_t i, CallSpan& span) const {
  span = CallSpan();
  size_t from = NextOp(i);
  int32_t depth = 0;
  int32_t steps = 0;
  for (size_t k = from; k < Limit() && ++steps < 4096; k = NextOp(k)) {
    switch (OpAt(k)) {
      case ir::oBeginCall:
        ++depth;
        break;
      case ir::oCall:
      case ir::oCallValue:
        if (depth > 0) {
          --depth;
          break;
        }
        if (OpAt(k) == ir::oCall) {
          if (from != k) return false;
          span.native = static_cast<TavroWord>(Cell(k + 1));
        } else if (OpAt(from) == ir::oValuePtr && NextOp(from) == k) {
          span.native = static_cast<TavroWord>(Cell(from + 1));
        }
        span.after = Next(k);
        return true;
      case ir::oPush:
      case ir::oPushThis:
        if (depth == 0) {
          span.sections.emplace_back(from, k);
          from = NextOp(k);
        }
        break;
      default:
        break;
    }
  }
  return false;
}

BytecodeLowering::Operand BytecodeLowering::Classify(const std::pair<size_t, size_t>& section) const {
  Operand o;
  o.from = section.first;
  o.to = section.second;
  if (section.first >= section.second) return o;  // the word in E as it is
  if (NextOp(section.first) == section.second) {
    const size_t k = section.first;
    switch (OpAt(k)) {
      case ir::oLoadLocal4:
        o.kind = Operand::kLocal4;
        o.offset = Offset(Cell(k + 1));
        return o;
      case ir::oLoadArg4:
        o.kind = Operand::kLocal4;
        o.offset = ArgOffset(Cell(k + 1));
        return o;
      case ir::oValueFloat:
        o.kind = Operand::kConstant;
        o.bits = static_cast<uint32_t>(Cell(k + 1));
        return o;
      case ir::oLoadLocalPtr:
        if (ConstructsInto(Cell(k + 1))) return o;
        o.kind = Operand::kAddress;
        o.slot = Cell(k + 1);
        return o;
      case ir::oValuePtr:
        o.kind = Operand::kConstantAddress;
        o.address = static_cast<TavroWord>(Cell(k + 1));
        return o;
      default:
        return o;
    }
  }
  // The last three instructions of the operand's code.
  size_t last = section.first, second = section.first, third = section.first;
  for (size_t k = section.first; k < section.second; k = NextOp(k)) {
    third = second;
    second = last;
    last = k;
  }
  if (OpAt(last) == ir::oLoadLocalPtr && !ConstructsInto(Cell(last + 1))) {
    o.kind = Operand::kComputedAddress;
    o.slot = Cell(last + 1);
    o.to = last;
  } else if (third != second && second != last && OpAt(third) == ir::oLoadLocalPtr && OpAt(second) == ir::oSaveLocal8 &&
             OpAt(last) == ir::oLoadLocal8 && Cell(second + 1) == Cell(last + 1) && !ConstructsInto(Cell(third + 1))) {
    // The address also kept in a word slot and read back (an argument's
    // holder): all of the code runs, and the slot is read where it lies.
    o.kind = Operand::kComputedAddress;
    o.slot = Cell(third + 1);
  }
  return o;
}

int32_t BytecodeLowering::AddressOperand(const Operand& o) {
  if (o.kind != Operand::kAddress && o.kind != Operand::kComputedAddress) return -1;
  LowerRange(o.from, o.kind == Operand::kComputedAddress ? o.to : o.from);
  return Offset(o.slot);
}

size_t BytecodeLowering::TryNumberCall(size_t i) {
  // The callee first: most calls are of other natives, and their shape is
  // not read.
  const TavroWord native = NativeOfCall(i);
  if (native == 0) return 0;
  const bool copy =
      native == reinterpret_cast<TavroWord>(&CopyDouble) || native == reinterpret_cast<TavroWord>(&CopyLong);
  const bool element = native == ArrayNativeEntries<ValueBlockArray>::IndexInt() ||
                       native == ArrayNativeEntries<ValueBlockArray>::RefindexInt();
  const auto found = InPlaceNatives().find(native);
  const uint8_t listed = found != InPlaceNatives().end() ? found->second.opcode : 0;
  const bool number = (listed >= bc::oFloatAdd && listed <= bc::oFloatNeq) || SlotFormOf(listed).opcode != 0;
  CallSpan span;
  if ((!copy && !element && !number) || !ParseCall(i, span) || span.native != native) return 0;
  if (copy) return TryCopyDouble(span);
  if (element) return TryBlockElement(span);
  const uint8_t inPlace = InPlaceOpcode(native, static_cast<int32_t>(span.sections.size()));
  if (inPlace >= bc::oFloatAdd && inPlace <= bc::oFloatNeq) return TryFloatCall(span, inPlace);
  if (const SlotForm form = SlotFormOf(inPlace); form.opcode != 0) return TrySlotCall(span, form);
  return 0;
}

size_t BytecodeLowering::TryFloatCall(const CallSpan& span, uint8_t inPlace) {
  // Argument 1 is pushed last: a op b with b's code first.
  const Operand b = Classify(span.sections[0]), a = Classify(span.sections[1]);
  const auto leaf = [](const Operand& o) { return o.kind == Operand::kLocal4 || o.kind == Operand::kConstant; };
  const auto kind = [](const Operand& o) {
    return o.kind == Operand::kLocal4     ? bc::kFloatLocal
           : o.kind == Operand::kConstant ? bc::kFloatConstant
                                          : bc::kFloatInE;
  };
  const auto value = [](const Operand& o) {
    return o.kind == Operand::kLocal4 ? static_cast<uint32_t>(o.offset) : o.bits;
  };
  if ((!leaf(a) && !leaf(b)) || (a.kind == Operand::kConstant && b.kind == Operand::kConstant)) return 0;
  if (a.offset < 0 || b.offset < 0 || static_cast<uint32_t>(a.offset) > bc::kFloatOffsetMask ||
      static_cast<uint32_t>(b.offset) > bc::kFloatOffsetMask)
    return 0;
  uint32_t x = 0, y = 0;
  if (leaf(a) && leaf(b)) {
    // The first local's offset, then the other local or the constant.
    if (a.kind == Operand::kLocal4) {
      x = value(a);
      y = value(b);
    } else {
      x = value(b);
      y = value(a);
    }
  } else {
    // The code of the operand that is not a leaf runs, as before, while
    // the call's other word (a local or a constant) waits.
    const auto& section = span.sections[leaf(a) ? 0 : 1];
    LowerRange(section.first, section.second);
    const Operand& other = leaf(a) ? a : b;
    if (other.kind == Operand::kLocal4) {
      x = value(other);
    } else {
      y = value(other);
    }
  }
  const uint8_t opcode = static_cast<uint8_t>(bc::oFloatAddOf + (inPlace - bc::oFloatAdd));
  g_.Put(opcode, bc::FloatOperands(kind(a), kind(b), x), y);
  return span.after;
}

size_t BytecodeLowering::TrySlotCall(const CallSpan& span, SlotForm form) {
  if (form.shape == SlotForm::kFromInt) {
    // (place, i): the int from a 4-byte local, or computed into E, into a slot.
    const Operand i = Classify(span.sections[0]), place = Classify(span.sections[1]);
    if ((i.kind != Operand::kLocal4 && i.kind != Operand::kComputed) || place.kind != Operand::kAddress) return 0;
    if (i.kind == Operand::kLocal4) {
      g_.Put(form.opcode, static_cast<uint32_t>(Offset(place.slot)), static_cast<uint32_t>(i.offset));
    } else {
      LowerRange(i.from, i.to);
      g_.Put(form.opcode == bc::oIntToLongLocals ? bc::oIntToLongOfE : bc::oIntToDoubleOfE,
             static_cast<uint32_t>(Offset(place.slot)));
    }
    Written(static_cast<int32_t>(place.slot));
    HoldsAddress(place.slot);
    return span.after;
  }
  std::vector<Operand> operands;
  for (const auto& section : span.sections) {
    operands.push_back(Classify(section));
    const Operand& o = operands.back();
    if (o.kind != Operand::kAddress && o.kind != Operand::kComputedAddress) return 0;
  }
  // Each operand's code runs in the order of the pushes; the slots' offsets
  // must fit the packed operand.
  for (const Operand& o : operands)
    if (Offset(o.slot) >= 0x10000) return 0;
  std::vector<int32_t> offsets;
  for (const Operand& o : operands) offsets.push_back(AddressOperand(o));
  if (form.shape == SlotForm::kCompare || form.shape == SlotForm::kAssign) {
    // (a, b) pushed as b, a.
    g_.Put(form.opcode, static_cast<uint32_t>(offsets[1]), static_cast<uint32_t>(offsets[0]));
    if (form.shape == SlotForm::kAssign) Written(static_cast<int32_t>(operands[1].slot));
    return span.after;
  }
  // (place, a, b) pushed as b, a, place.
  const uint32_t d = static_cast<uint32_t>(offsets[2]);
  g_.Put(form.opcode, d | static_cast<uint32_t>(offsets[1]) << 16, static_cast<uint32_t>(offsets[0]));
  Written(static_cast<int32_t>(operands[2].slot));
  HoldsAddress(operands[2].slot);
  return span.after;
}

size_t BytecodeLowering::TryCopyDouble(const CallSpan& span) {
  // (destination, source) pushed as source, destination.
  if (span.sections.size() != 2) return 0;
  const Operand source = Classify(span.sections[0]), destination = Classify(span.sections[1]);
  if (destination.kind != Operand::kAddress) return 0;
  const uint32_t d = static_cast<uint32_t>(Offset(destination.slot));
  if (source.kind == Operand::kConstantAddress && g_.literalAddresses.count(source.address) != 0) {
    // A literal: its bits are known now. E is the destination's address
    // after the copy, unless what follows sets E without reading it.
    uint64_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const void*>(source.address), 8);
    g_.PutWord(bc::oValue, bits);
    g_.Put(bc::oSaveLocal8, d);
    Written(static_cast<int32_t>(destination.slot));
    const WholeCode whole(*this);
    size_t following = span.after;
    while (following < Limit() && OpAt(following) == 0) ++following;
    switch (OpAt(following)) {
      case ir::oLoadLocalPtr:
      case ir::oLoadLocal4:
      case ir::oLoadLocal8:
      case ir::oLoadArg4:
      case ir::oLoadArg8:
      case ir::oValue:
      case ir::oValueFloat:
      case ir::oValuePtr:
        break;
      default:
        g_.Put(bc::oLoadLocalPtr, d);
        HoldsAddress(destination.slot);
        break;
    }
    return span.after;
  }
  if (source.kind != Operand::kAddress && source.kind != Operand::kComputedAddress) return 0;
  const int32_t s = AddressOperand(source);
  g_.Put(bc::oMove8Locals, d, static_cast<uint32_t>(s));
  Written(static_cast<int32_t>(destination.slot));
  HoldsAddress(destination.slot);
  return span.after;
}

size_t BytecodeLowering::TryBlockElement(const CallSpan& span) {
  const bool address = span.native == ArrayNativeEntries<ValueBlockArray>::RefindexInt();
  // (array, index) pushed as index, array; a read also takes the place of
  // its copy: (array, place, index) pushed as index, place, array.
  if (span.sections.size() != (address ? 2u : 3u)) return 0;
  const Operand index = Classify(span.sections[0]);
  if (index.kind != Operand::kLocal4 || index.offset >= 0x10000) return 0;
  const auto& receiver = span.sections.back();
  int32_t array = -1;
  const size_t load = receiver.first;
  if (OpAt(load) == ir::oLoadLocal8) array = Offset(Cell(load + 1));
  if (OpAt(load) == ir::oLoadArg8) array = ArgOffset(Cell(load + 1));
  size_t k = NextOp(load);
  if (k < receiver.second && OpAt(k) == ir::oNullCheck) k = NextOp(k);
  if (array < 0 || k != receiver.second || OpAt(receiver.second) != ir::oPushThis) return 0;
  if (address) {
    g_.Put(bc::oBlockAddressLocals, static_cast<uint32_t>(array), static_cast<uint32_t>(index.offset));
    return span.after;
  }
  // Only a 4-byte field of the copy is read, and the copy is a temporary
  // nothing else reads: the field is read in the element.
  const Operand place = Classify(span.sections[1]);
  size_t use = span.after;
  while (use < Limit() && OpAt(use) == 0) ++use;
  const size_t field = NextOp(use);
  if (place.kind != Operand::kAddress || !g_.slots[static_cast<size_t>(place.slot)].temporary ||
      OpAt(use) != ir::oLoadLocalPtr || Cell(use + 1) != place.slot || OpAt(field) != ir::oLoadMemOffset4 ||
      Cell(field + 1) < 0 || Cell(field + 1) >= 0x10000)
    return 0;
  g_.Put(bc::oBlockField4Locals, static_cast<uint32_t>(array),
         static_cast<uint32_t>(index.offset) | static_cast<uint32_t>(Cell(field + 1)) << 16);
  return Next(field);
}

size_t BytecodeLowering::TryFieldStore(size_t i, int32_t object) {
  size_t k = NextOp(i);
  if (OpAt(k) == ir::oNullCheck) k = NextOp(k);
  int64_t field = 0;
  if (OpAt(k) == ir::oAdd) {
    field = Cell(k + 1);
    k = NextOp(k);
  }
  if (OpAt(k) != ir::oSave || field < 0 || field >= 0x10000) return 0;
  const size_t value = NextOp(k), store = NextOp(value);
  if (OpAt(store) != ir::oSaveToP4 && OpAt(store) != ir::oSaveToP8) return 0;
  switch (OpAt(value)) {
    case ir::oValue:
    case ir::oValueFloat:
    case ir::oValuePtr:
    case ir::oLoadLocal4:
    case ir::oLoadLocal8:
    case ir::oLoadArg4:
    case ir::oLoadArg8:
      break;
    default:
      return 0;
  }
  // P is not the field's address afterwards: nothing may read it.
  {
    const WholeCode whole(*this);
    size_t after = Next(store);
    while (after < Limit() && OpAt(after) == 0) ++after;
    switch (OpAt(after)) {
      case ir::oRestore:
      case ir::oSaveToP4:
      case ir::oSaveToP8:
      case ir::oSavePToE4:
      case ir::oSavePToE8:
        return 0;
      default:
        break;
    }
  }
  // The value has no effect and cannot fail: it is read first, and the
  // object's null check comes with the store.
  if (LowerOne(value) != store) return 0;
  g_.Put(OpAt(store) == ir::oSaveToP4 ? bc::oStoreToField4 : bc::oStoreToField8, static_cast<uint32_t>(object),
         static_cast<uint32_t>(field));
  return Next(store);
}

size_t BytecodeLowering::TryAllocate(size_t i) {
  if (Cell(i + 1) != 1 || NativeOfCall(i) != reinterpret_cast<TavroWord>(&TavroAllocate)) return 0;
  const size_t size = NextOp(i), push = NextOp(size), call = NextOp(push);
  if (OpAt(size) != ir::oValue || Cell(size + 1) <= 0 || OpAt(push) != ir::oPush || OpAt(call) != ir::oCall ||
      static_cast<TavroWord>(Cell(call + 1)) != reinterpret_cast<TavroWord>(&TavroAllocate))
    return 0;
  g_.Put(bc::oAllocate, static_cast<uint32_t>(Cell(size + 1)));
  return Next(call);
}

bool BytecodeLowering::TryCompareJump(int32_t label) {
  // Nothing between the compare and the jump: no label, and no line record
  // that would point into the jump.
  if (g_.lastAt_ < 0 || labelAt_ == g_.length_) return false;
  if (g_.lineSink != nullptr && !g_.lineSink->empty() && g_.lineSink->back().codePosition > g_.lastAt_) return false;
  const uint8_t* at = g_.buffer_.data() + g_.lastAt_;
  const uint8_t last = at[0];
  // Only the compares below have two operands to read: a shorter
  // instruction may end the buffer.
  const bool floatCompare = last >= bc::oFloatLtOf && last <= bc::oFloatNeqOf;
  const bool doubleCompare = last >= bc::oDoubleLtLocals && last <= bc::oDoubleNeqLocals;
  if ((!floatCompare && !doubleCompare) || g_.length_ - g_.lastAt_ != 9) return false;
  uint32_t first = 0, second = 0;
  std::memcpy(&first, at + 1, 4);
  std::memcpy(&second, at + 5, 4);
  // Lt, Leq, Gt, Geq, Eq, Neq, and each with its operands the other way round.
  static constexpr int32_t kSwapped[] = {2, 3, 0, 1, 4, 5};
  int32_t compare = 0;
  uint8_t base = 0;
  uint32_t operand = 0;
  int32_t load = -1;  // a local loaded into E first
  if (floatCompare) {
    compare = last - bc::oFloatLtOf;
    const uint32_t a = first >> 30, b = (first >> 28) & 3, x = first & bc::kFloatOffsetMask;
    if (a != bc::kFloatInE && b != bc::kFloatInE) {
      // E gets the first local; its compare then has the other operand.
      load = static_cast<int32_t>(x);
      if (a == bc::kFloatConstant) compare = kSwapped[compare];
    } else if (a != bc::kFloatInE) {
      compare = kSwapped[compare];
    }
    const bool constant = a == bc::kFloatConstant || b == bc::kFloatConstant;
    base = constant ? bc::oJmpUnlessFloatLtConstant : bc::oJmpUnlessFloatLtLocal;
    operand = constant ? second : (a == bc::kFloatLocal && b == bc::kFloatLocal) ? second : x;
  } else if (first < 0x10000 && second < 0x10000) {
    compare = last - bc::oDoubleLtLocals;
    base = bc::oJmpUnlessDoubleLtLocals;
    operand = first | second << 16;
  } else {
    return false;
  }
  g_.length_ = g_.lastAt_;
  if (load >= 0) g_.Put(bc::oLoadLocal4, static_cast<uint32_t>(load));
  g_.Put(static_cast<uint8_t>(base + compare),
         label >= 0 && label < static_cast<int64_t>(labelMap_.size()) ? labelMap_[label] : -1, operand);
  return true;
}

bool BytecodeLowering::PutInPlace(TavroWord native) {
  if (plain_ || calls_.empty()) return false;
  uint8_t opcode = InPlaceOpcode(native, calls_.back().words);
  // A local's own forms have a twin on the call's words for an int elsewhere.
  if (OnALocal(opcode)) {
    switch (opcode) {
      case bc::oIntIncLocal:
        opcode = bc::oIntIncAt;
        break;
      case bc::oIntDecLocal:
        opcode = bc::oIntDecAt;
        break;
      case bc::oIntAddToLocal:
        opcode = bc::oIntAddAssignAt;
        break;
      case bc::oIntSubFromLocal:
        opcode = bc::oIntSubAssignAt;
        break;
      default:
        return false;
    }
  }
  if (opcode == 0) return false;
  g_.Put(opcode);
  return true;
}

void BytecodeLowering::NoteCallBytes() {
  // A release pushes one word inside a call of its own.
  if (pushed_ + 1 > greatestPushed_) greatestPushed_ = pushed_ + 1;
  if (depth_ + 1 > greatestDepth_) greatestDepth_ = depth_ + 1;
}

void BytecodeLowering::Registered(const Release& r, bool writtenNow) {
  if (r.id < 0) return;
  if (static_cast<size_t>(r.id) >= liveness_.size()) liveness_.resize(static_cast<size_t>(r.id) + 1);
  Liveness& l = liveness_[static_cast<size_t>(r.id)];
  l.release = r;
  if (writtenNow) {
    Open(l);
  } else {
    unwritten_.push_back(r.id);
  }
}

void BytecodeLowering::Open(Liveness& l) {
  l.written = true;
  if (l.from < 0 && !l.done) l.from = g_.length_;
}

// A store to a slot that is not yet written makes its registrations live.
void BytecodeLowering::Written(int32_t slot) {
  for (size_t k = 0; k < unwritten_.size();) {
    Liveness& l = liveness_[static_cast<size_t>(unwritten_[k])];
    if (l.release.slot == slot) {
      Open(l);
      unwritten_.erase(unwritten_.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
}

void BytecodeLowering::Reopen() {
  for (int32_t id : reopen_) {
    Liveness& l = liveness_[static_cast<size_t>(id)];
    if (l.written) Open(l);
  }
  reopen_.clear();
}

void BytecodeLowering::FinishUnwindTable() {
  g_.unwind_.entries.clear();
  for (Liveness& l : liveness_) {
    if (l.from >= 0) l.live.emplace_back(l.from, g_.length_);
    if (l.live.empty() || l.release.function == 0) continue;
    TavroUnwindEntry e;
    e.slotOffset = Offset(l.release.slot);
    e.function = l.release.function;
    e.wide = l.release.wide;
    e.maskBit = l.release.maskBit;
    e.maskOffset = l.release.maskWord * 4;
    e.live = std::move(l.live);
    g_.unwind_.entries.push_back(std::move(e));
  }
}

void BytecodeLowering::EmitRelease(const Release& r, bool final) {
  if (r.id >= 0 && static_cast<size_t>(r.id) < liveness_.size()) {
    Liveness& l = liveness_[static_cast<size_t>(r.id)];
    if (l.from >= 0) {
      l.live.emplace_back(l.from, g_.length_);
      l.from = -1;
    }
    if (final) {
      l.done = true;
      for (size_t k = 0; k < unwritten_.size(); ++k) {
        if (unwritten_[k] != r.id) continue;
        unwritten_.erase(unwritten_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    } else {
      reopen_.push_back(r.id);
    }
  }
  NoteCallBytes();
  int32_t skip = -1;
  if (r.maskBit != 0) {
    skip = NewBytecodeLabel();
    g_.Put(bc::oLoadLocal4, static_cast<uint32_t>(r.maskWord * 4));
    g_.Put(bc::oAnd, r.maskBit);
    g_.Put(bc::oJmpZ, skip);
  }
  if (plain_ && r.function == reinterpret_cast<TavroWord>(&StructDeref) && !r.wide) {
    g_.Put(bc::oLoadLocal8, Offset(r.slot));
    g_.Put(bc::oDeref);
  } else if (plain_ && !r.wide) {
    g_.Put(bc::oBeginCall);
    g_.Put(bc::oLoadLocal8, Offset(r.slot));
    g_.Put(bc::oPush);
    g_.PutWord(bc::oCall, r.function);
  } else if (r.function == reinterpret_cast<TavroWord>(&StructDeref) && !r.wide) {
    // The common release: the reference count's own instruction, no call.
    g_.Put(bc::oDerefLocal, Offset(r.slot));
  } else if (!plain_ && r.function == reinterpret_cast<TavroWord>(&DestroyString) && r.wide) {
    g_.Put(bc::oDestroyStringLocal, Offset(r.slot));
  } else if (r.wide) {
    g_.Put(bc::oBeginCall);
    g_.Put(bc::oLoadLocalPtr, Offset(r.slot));
    g_.Put(bc::oPush);
    g_.PutWord(bc::oCall, r.function);
  } else {
    g_.Put(bc::oBeginPushLocal8, Offset(r.slot));
    g_.PutWord(bc::oCall, r.function);
  }
  if (skip >= 0) PlaceLabel(skip);
}

void BytecodeLowering::EmitStatementTemps(bool final) {
  for (const Release& r : releases_.StatementTemps()) EmitRelease(r, final);
}

void BytecodeLowering::BeginCall() {
  g_.Put(bc::oBeginCall);
  justBegun_ = g_.length_;
  ++depth_;
  if (depth_ > greatestDepth_) greatestDepth_ = depth_;
  calls_.push_back(OpenCall());
}

void BytecodeLowering::Push() {
  ++pushed_;
  if (pushed_ > greatestPushed_) greatestPushed_ = pushed_;
  if (!calls_.empty()) ++calls_.back().words;
}

void BytecodeLowering::CloseCall() {
  if (!calls_.empty()) {
    // The call has written the slots whose addresses it was given.
    for (int32_t id : calls_.back().constructs) {
      Liveness& l = liveness_[static_cast<size_t>(id)];
      if (!l.written) Written(l.release.slot);
    }
    pushed_ -= calls_.back().words;
    calls_.pop_back();
  }
  --depth_;
  if (calls_.empty() && !releases_.CallTemps().empty()) {
    // Strings' own releases keep the value register; called, they do not.
    const bool keeps =
        !plain_ && std::all_of(releases_.CallTemps().begin(), releases_.CallTemps().end(), [](const Release& r) {
          return r.function == reinterpret_cast<TavroWord>(&DestroyString) && r.wide && r.maskBit == 0;
        });
    if (!keeps) g_.Put(bc::oSave1);
    for (const Release& r : releases_.CallTemps()) EmitRelease(r);
    if (!keeps) g_.Put(bc::oRestore1);
    releases_.ClearCallTemps();
  }
}

void BytecodeLowering::Return() {
  if (!releases_.ScopeReleases().empty() || !releases_.StatementTemps().empty()) {
    g_.Put(bc::oSave);
    for (const Release& r : releases_.ScopeReleases()) EmitRelease(r, false);
    EmitStatementTemps(false);
    g_.Put(bc::oRestore);
  }
  g_.Put(bc::oRet);
  Reopen();
}

void BytecodeLowering::Run() {
  offsets_ = g_.slotOffsets;
  labelMap_.assign(static_cast<size_t>(g_.labelCounter + 1), -1);

  g_.Put(bc::oMaxStack, 0, 0);
  g_.Put(bc::oStack, static_cast<uint32_t>(g_.frameSize));
  frameSize_ = g_.frameSize;
  FindCallEnds();
  LowerRange(0, code().size());
  FinishUnwindTable();
  const uint32_t words = static_cast<uint32_t>(greatestPushed_), marks = static_cast<uint32_t>(greatestDepth_);
  std::memcpy(g_.buffer_.data() + 1, &words, 4);
  std::memcpy(g_.buffer_.data() + 5, &marks, 4);
}

void BytecodeLowering::LowerRange(size_t from, size_t to) {
  const size_t outer = end_;
  end_ = std::min(end_, to);
  for (size_t i = from; i < to;) i = LowerOne(i);
  end_ = outer;
}

size_t BytecodeLowering::LowerOne(size_t i) {
  {
    const int64_t cell = code()[i];
    const int32_t op = ir::OpcodeOf(cell);
    if (op == 0) return i + 1;
    const int64_t a = Cell(i + 1), b = Cell(i + 2), c = Cell(i + 3);
    size_t next = Next(i);
    switch (op) {
      case ir::oRet:
        Return();
        break;
      case ir::oEnd:
        if (previous_ != ir::oRet) Return();
        break;
      case ir::oInc:
        g_.Put(bc::oInc);
        break;
      case ir::oDec:
        g_.Put(bc::oDec);
        break;
      case ir::oSave:
        g_.Put(bc::oSave);
        break;
      case ir::oRestore:
        g_.Put(bc::oRestore);
        break;
      case ir::oInitMask:
        if (releases_.AnyTracked()) {
          const int32_t words = releases_.MaskWords();
          // Mask words lead the frame, padded so word slots stay aligned.
          const int32_t maskBytes = (words * 4 + 7) / 8 * 8;
          for (int32_t& o : offsets_) o += maskBytes;
          frameSize_ += maskBytes;
          std::memcpy(g_.buffer_.data() + 10, &frameSize_, 4);
          for (int32_t w = 0; w < words; ++w) {
            g_.Put(bc::oNull);
            g_.Put(bc::oSaveLocal4, static_cast<uint32_t>(w * 4));
          }
        }
        break;
      case ir::oLoadMemOffset4:
        g_.Put(bc::oLoadMemOffset4, static_cast<uint32_t>(a));
        break;
      case ir::oLoadMemOffset8:
        g_.Put(bc::oLoadMemOffset8, static_cast<uint32_t>(a));
        break;
      case ir::oNewLabel:
        if (a >= 0 && a < static_cast<int64_t>(labelMap_.size())) {
          labelMap_[a] = NewBytecodeLabel();
          releases_.DeclareLabel(a);
        }
        break;
      case ir::oLabel:
        if (a >= 0 && a < static_cast<int64_t>(labelMap_.size()) && labelMap_[a] >= 0) {
          PlaceLabel(labelMap_[a]);
          releases_.PlaceLabel(a, i);
        }
        break;
      case ir::oFuncRef:
      case ir::oLambdaRef:
        g_.callFixups.push_back({g_.length_, reinterpret_cast<const INode*>(static_cast<TavroWord>(a))});
        if (OpAt(next) == ir::oCallValue) {
          g_.PutWord(bc::oCallI, kUnlinkedAddress);
          next = Next(next);
          CloseCall();
        } else {
          g_.PutWord(bc::oValue, kUnlinkedAddress);
        }
        break;
      case ir::oValuePtr:
        if (OpAt(next) == ir::oCallValue) {
          if (!plain_ && static_cast<TavroWord>(a) == ObjectArrayIndex()) {
            if (const size_t from = TryPeek(Next(next)); from != 0) {
              next = from;
              break;
            }
          }
          if (!PutInPlace(static_cast<TavroWord>(a)))
            g_.PutWord(Cell(next + 1) == 1 ? bc::oCallThis : bc::oCall, static_cast<uint64_t>(a));
          next = Next(next);
          CloseCall();
        } else if (a == 0) {
          g_.Put(bc::oNull);
        } else {
          g_.PutWord(bc::oValue, static_cast<uint64_t>(a));
        }
        break;
      case ir::oValue:
        if (!plain_ && OpAt(next) == ir::oPush) {
          g_.PutWord(bc::oPushValue, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a))));
          Push();
          next = Next(next);
        } else if (a == 0) {
          g_.Put(bc::oNull);
        } else {
          g_.PutWord(bc::oValue, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a))));
        }
        break;
      case ir::oValueFloat:
        g_.PutWord(bc::oValue, static_cast<uint32_t>(a));
        break;
      case ir::oAdd:
        g_.Put(bc::oAdd, static_cast<uint32_t>(a));
        break;
      case ir::oSaveToP4:
        g_.Put(bc::oSaveToP4);
        break;
      case ir::oSaveToP8:
        g_.Put(bc::oSaveToP8);
        break;
      case ir::oSavePToE4:
        g_.Put(bc::oSavePToE4);
        break;
      case ir::oSavePToE8:
        g_.Put(bc::oSavePToE8);
        break;
      case ir::oPush:
        g_.Put(bc::oPush);
        Push();
        break;
      case ir::oPushThis:
        g_.Put(bc::oPushThis);
        Push();
        break;
      case ir::oBeginCall:
        if (plain_) {
          BeginCall();
        } else if (const size_t step = TryLocalStep(i); step != 0) {
          next = step;
        } else if (const size_t read = TryElementOfLocals(i); read != 0) {
          next = read;
        } else if (const size_t copied = TryStringElementOfLocals(i); copied != 0) {
          next = copied;
        } else if (const size_t after = TryLocalsOperator(i); after != 0) {
          next = after;
        } else if (const size_t number = TryNumberCall(i); number != 0) {
          next = number;
        } else if (const size_t allocated = TryAllocate(i); allocated != 0) {
          next = allocated;
        } else {
          BeginCall();
        }
        break;
      case ir::oCallValue:
        g_.Put(a == 1 ? bc::oCallThisValue : bc::oCallValue);
        CloseCall();
        break;
      case ir::oCall:
        if (!plain_ && static_cast<TavroWord>(a) == ObjectArrayIndex()) {
          if (const size_t from = TryPeek(next); from != 0) {
            next = from;
            break;
          }
        }
        if (!PutInPlace(static_cast<TavroWord>(a)))
          g_.PutWord(b == 1 ? bc::oCallThis : bc::oCall, static_cast<uint64_t>(a));
        CloseCall();
        break;
      case ir::oLoadResultPtr:
        g_.Put(bc::oLoadLocal8, Offset(g_.hasThis ? 1 : 0));
        break;
      case ir::oJmpLabel:
        for (const Release& r : releases_.LeftByJump(i, a)) EmitRelease(r, false);
        g_.Put(bc::oJmpLabel, a >= 0 && a < static_cast<int64_t>(labelMap_.size()) ? labelMap_[a] : -1);
        Reopen();
        break;
      case ir::oJmpIfNeq:
      case ir::oJmpIfEq:
        g_.Put(op == ir::oJmpIfNeq ? bc::oJmpIfNeq : bc::oJmpIfEq,
               b >= 0 && b < static_cast<int64_t>(labelMap_.size()) ? labelMap_[b] : -1, static_cast<uint32_t>(a));
        break;
      case ir::oJmpIfGe:
      case ir::oJmpIfLeq:
        g_.Put(op == ir::oJmpIfGe ? bc::oJmpIfGe : bc::oJmpIfLeq,
               b >= 0 && b < static_cast<int64_t>(labelMap_.size()) ? labelMap_[b] : -1, Offset(a));
        break;
      case ir::oJmpIfTrue:
        g_.Put(bc::oJmpIfTrue, a >= 0 && a < static_cast<int64_t>(labelMap_.size()) ? labelMap_[a] : -1);
        break;
      case ir::oJmpIfFalse: {
        const int32_t following = OpAt(next);
        // A statement's condition: nothing reads its 0 or 1 where it jumps.
        const bool statement = following == ir::oScopeBegin || following == ir::oJmpLabel;
        if (!plain_ && statement && releases_.StatementTemps().empty() && TryCompareJump(static_cast<int32_t>(a)))
          break;
        if (statement && !releases_.StatementTemps().empty()) {
          g_.Put(bc::oSave);
          EmitStatementTemps();
          g_.Put(bc::oRestore);
          releases_.ClearStatementTemps();
        }
        g_.Put(bc::oJmpIfFalse, a >= 0 && a < static_cast<int64_t>(labelMap_.size()) ? labelMap_[a] : -1);
        break;
      }
      case ir::oJmp:
        g_.PutWord(bc::oJmp, static_cast<uint64_t>(a));
        break;
      case ir::oStoreParam4:
      case ir::oStoreParam8:
        if (b == 1) {
          g_.Put(bc::oSaveThisToLocal, Offset(a));
          g_.hasThis = true;
        } else if (plain_) {
          g_.Put(bc::oLoadParam, 0);
          g_.Put(op == ir::oStoreParam4 ? bc::oSaveLocal4 : bc::oSaveLocal8, Offset(a));
        } else if (op == ir::oStoreParam4 && OpAt(next) == ir::oStoreParam4 && Cell(next + 2) != 1) {
          g_.Put(bc::oParamsToLocals4, Offset(a), Offset(Cell(next + 1)));
          next = Next(next);
        } else {
          g_.Put(op == ir::oStoreParam4 ? bc::oParamToLocal4 : bc::oParamToLocal8, Offset(a));
        }
        break;
      case ir::oNop2:
        break;
      case ir::oLoadArg4:
      case ir::oLoadArg8:
      case ir::oLoadLocal4:
      case ir::oLoadLocal8: {
        const bool four = op == ir::oLoadArg4 || op == ir::oLoadLocal4;
        const int32_t offset = op == ir::oLoadArg4 || op == ir::oLoadArg8 ? ArgOffset(a) : Offset(a);
        if (plain_) {
          g_.Put(four ? bc::oLoadLocal4 : bc::oLoadLocal8, offset);
        } else if (const size_t stored = four ? 0 : TryFieldStore(i, offset); stored != 0) {
          next = stored;
        } else if (OpAt(next) == ir::oPush && JustBegun()) {
          // The call's oBeginCall and this push as one instruction.
          g_.length_ = g_.lastAt_;
          g_.Put(four ? bc::oBeginPushLocal4 : bc::oBeginPushLocal8, offset);
          Push();
          next = Next(next);
        } else if (OpAt(next) == ir::oPush) {
          g_.Put(four ? bc::oPushLocal4 : bc::oPushLocal8, offset);
          Push();
          next = Next(next);
        } else if (const size_t after = four ? 0 : TryLocalObjectUse(i, offset); after != 0) {
          next = after;
        } else if (const size_t save = NextOp(next); op == ir::oLoadLocal4 &&
                                                     (OpAt(next) == ir::oInc || OpAt(next) == ir::oDec) &&
                                                     OpAt(save) == ir::oSaveLocal4 && Cell(save + 1) == a) {
          g_.Put(OpAt(next) == ir::oInc ? bc::oLoadIncSaveLocal4 : bc::oLoadDecSaveLocal4, offset);
          Written(static_cast<int32_t>(a));
          next = Next(save);
        } else if (!four && OpAt(next) == ir::oNullCheck) {
          g_.Put(bc::oLoadLocal8Check, offset);
          next = Next(next);
        } else {
          g_.Put(four ? bc::oLoadLocal4 : bc::oLoadLocal8, offset);
        }
        break;
      }
      case ir::oSaveLocal4:
        g_.Put(bc::oSaveLocal4, Offset(a));
        Written(static_cast<int32_t>(a));
        break;
      case ir::oSaveLocal8:
        g_.Put(bc::oSaveLocal8, Offset(a));
        Written(static_cast<int32_t>(a));
        // Reading the slot back gives the value register as it is.
        if (OpAt(next) == ir::oLoadLocal8 && Cell(next + 1) == a) next = Next(next);
        break;
      case ir::oLoadLocalPtr:
        if (const size_t after = plain_ ? 0 : TryChangeLocal(i); after != 0) {
          next = after;
          break;
        }
        // E holds it already when the instruction put last left it there.
        if (!(a == addressSlot_ && addressAt_ == g_.length_ && labelAt_ != g_.length_))
          g_.Put(bc::oLoadLocalPtr, Offset(a));
        // A slot's address given to a call that has not written it yet: the
        // call constructs its value there (a wide result or a copy).
        if (!calls_.empty()) {
          for (int32_t id : unwritten_) {
            if (liveness_[static_cast<size_t>(id)].release.slot != a) continue;
            std::vector<int32_t>& constructs = calls_.back().constructs;
            if (std::find(constructs.begin(), constructs.end(), id) == constructs.end()) constructs.push_back(id);
          }
        }
        break;
      case ir::oSetThis:
        g_.Put(bc::oSetThis);
        break;
      case ir::oLocalDtor:
        releases_.AddScopeRelease(static_cast<int32_t>(a), static_cast<TavroWord>(b), c == 1);
        Registered(releases_.ScopeReleases().back(), false);
        break;
      case ir::oTempDtor:
        releases_.AddCallTemp(static_cast<int32_t>(a), static_cast<TavroWord>(b), c == 1);
        Registered(releases_.CallTemps().back(), false);
        break;
      case ir::oScopeBegin:
        releases_.BeginScope();
        break;
      case ir::oScopeEnd:
        for (const Release& r : releases_.EndScope()) EmitRelease(r);
        break;
      case ir::oRegionBegin: {
        int32_t r = 0;
        if (releases_.BeginRegion(r)) {
          const uint32_t word = static_cast<uint32_t>(ReleaseTracker::WordOf(r) * 4);
          g_.Put(bc::oLoadLocal4, word);
          g_.Put(bc::oOr, ReleaseTracker::BitOf(r));
          g_.Put(bc::oSaveLocal4, word);
        }
        break;
      }
      case ir::oRegionEnd:
        releases_.EndRegion();
        break;
      case ir::oRegionClear: {
        // One and-mask per mask word that a tracked region of the group uses.
        const std::vector<uint32_t> clear = releases_.GroupBits(a);
        for (size_t w = 0; w < clear.size(); ++w) {
          if (clear[w] == 0) continue;
          g_.Put(bc::oLoadLocal4, static_cast<uint32_t>(w * 4));
          g_.Put(bc::oAnd, ~clear[w]);
          g_.Put(bc::oSaveLocal4, static_cast<uint32_t>(w * 4));
        }
        break;
      }
      case ir::oSaveTemp:
        if (OpAt(next) == ir::oIncref) {
          next = Next(next);  // the reference moves into the temporary: neither is needed
        } else if (const size_t load = NextOp(next), incref = NextOp(load);
                   OpAt(next) == ir::oSaveLocal8 && OpAt(load) == ir::oLoadLocal8 && Cell(load + 1) == Cell(next + 1) &&
                   OpAt(incref) == ir::oIncref) {
          // Kept in a slot on the way (a returned value): the same.
          g_.Put(bc::oSaveLocal8, Offset(Cell(next + 1)));
          Written(static_cast<int32_t>(Cell(next + 1)));
          next = Next(incref);
        } else {
          g_.Put(bc::oSaveLocal8, Offset(a));
          releases_.AddStatementTemp(static_cast<int32_t>(a), reinterpret_cast<TavroWord>(&StructDeref));
          Registered(releases_.StatementTemps().back(), true);
        }
        break;
      case ir::oIncref:
        g_.Put(bc::oIncref);
        break;
      case ir::oIncrefWeak:
        g_.Put(bc::oIncrefWeak);
        break;
      case ir::oReleaseTemps:
        EmitStatementTemps();
        releases_.ClearStatementTemps();
        break;
      case ir::oThisOffset:
        g_.Put(bc::oThisOffset, static_cast<uint32_t>(a));
        break;
      case ir::oAnd:
        // A mask after null, or after the same mask, changes nothing; nor
        // does one that keeps bit 0 of a compare's 0 or 1.
        if ((previous_ == ir::oValue && Cell(previousAt_ + 1) == 0) ||
            (previous_ == ir::oAnd && Cell(previousAt_ + 1) == a) || ((a & 1) != 0 && ValueIsBool()))
          break;
        g_.Put(bc::oAnd, static_cast<uint32_t>(a));
        break;
      case ir::oNullCheck:
        if (const size_t read = plain_ ? 0 : TryElementOfValue(i); read != 0) {
          next = read;
          break;
        }
        g_.Put(bc::oNullCheck);
        break;
      case ir::oCheckWeak:
        g_.Put(bc::oCheckWeak);
        break;
      case ir::oLine:
        justBegun_ = -1;
        if (g_.lineSink != nullptr) g_.lineSink->push_back({g_.length_, static_cast<int32_t>(a)});
        break;
      default:
        break;
    }
    previous_ = op;
    previousAt_ = i;
    return next;
  }
}

InterpreterGenerator::InterpreterGenerator(x86GeneratorFactory* owner) : Generator(owner, kFirstByte) {}

InterpreterGenerator::~InterpreterGenerator() {
  if (codeAddress != 0) {
    UnregisterBytecodeEntry(codeAddress);
    UnregisterUnwindTable(codeAddress);
  }
}

uint8_t* InterpreterGenerator::Reserve(int32_t bytes) {
  lastAt_ = length_;
  if (static_cast<int32_t>(buffer_.size()) < length_ + bytes) buffer_.resize(buffer_.size() + kBufferStep);
  uint8_t* at = buffer_.data() + length_;
  length_ += bytes;
  return at;
}

void InterpreterGenerator::Put(uint8_t opcode) {
  if (LogLevel >= kLogMax) KES_LOG(kLogMax, "%03x %s", length_, bc::OpcodeName(opcode));
  *Reserve(1) = opcode;
}

void InterpreterGenerator::Put(uint8_t opcode, uint32_t a) {
  if (LogLevel >= kLogMax) KES_LOG(kLogMax, "%03x %s %x", length_, bc::OpcodeName(opcode), a);
  uint8_t* at = Reserve(5);
  at[0] = opcode;
  std::memcpy(at + 1, &a, 4);
}

void InterpreterGenerator::Put(uint8_t opcode, uint32_t a, uint32_t b) {
  if (LogLevel >= kLogMax) KES_LOG(kLogMax, "%03x %s %x %x", length_, bc::OpcodeName(opcode), a, b);
  uint8_t* at = Reserve(9);
  at[0] = opcode;
  std::memcpy(at + 1, &a, 4);
  std::memcpy(at + 5, &b, 4);
}

void InterpreterGenerator::PutWord(uint8_t opcode, uint64_t operand) {
  if (LogLevel >= kLogMax) KES_LOG(kLogMax, "%03x %s %llx", length_, bc::OpcodeName(opcode), operand);
  uint8_t* at = Reserve(9);
  at[0] = opcode;
  std::memcpy(at + 1, &operand, 8);
}

void InterpreterGenerator::PatchJumps() {
  for (int32_t at = 0; at < length_; at += bc::InstructionSize(buffer_[at])) {
    if (!bc::IsRelativeJump(buffer_[at])) continue;
    int32_t label = 0;
    std::memcpy(&label, buffer_.data() + at + 1, 4);
    const int32_t target = label >= 0 && label < static_cast<int32_t>(labels_.size()) ? labels_[label] : -1;
    const int32_t distance = target - at;
    std::memcpy(buffer_.data() + at + 1, &distance, 4);
  }
}

TavroWord InterpreterGenerator::Generate(int32_t* size) {
  if (codeAddress != 0) {
    UnregisterBytecodeEntry(codeAddress);
    UnregisterUnwindTable(codeAddress);
  }
  buffer_.assign(kBufferStep, 0);
  length_ = 0;
  lastAt_ = -1;
  labels_.clear();
  callFixups.clear();
  BytecodeLowering(*this).Run();
  PatchJumps();
  codeAddress = reinterpret_cast<TavroWord>(buffer_.data());
  RegisterBytecodeEntry(codeAddress);
  if (!unwind_.entries.empty()) RegisterUnwindTable(codeAddress, &unwind_);
  if (size != nullptr) *size = length_;
  return codeAddress;
}

void InterpreterGenerator::Link() {
  for (const CallFixup& fixup : callFixups) {
    const uint64_t word = CalleeCode(fixup.callee);
    std::memcpy(buffer_.data() + fixup.codeOffset + 1, &word, 8);
  }
  callFixups.clear();
}
