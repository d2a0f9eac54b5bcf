// The bytecode generator: every lowering row against exact bytes, the
// fusions, jumps and their distances, buffer growth and the level-3 trace,
// releases at scope ends, jumps and calls, region masks, and Link.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/type_record.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/script_map.h"
#include "tavro/support/bytecode_builder.h"

namespace bytecode_generator_test {

using tavro_test::Bytes;

namespace {

using Cells = std::vector<int64_t>;
// These addresses are only compared as operand bytes: the tests generate code and do not run it,
// so nothing has to exist at kF or kDtor. kUnlinked is what a reference to a script function holds
// in the code until Link writes the real address over it.
constexpr uint64_t kF = 0x7000'1234'5678;
constexpr uint64_t kDtor = 0x7000'0000'0990;
constexpr uint64_t kUnlinked = 0x12345678;

std::vector<uint8_t> Code(const InterpreterGenerator& g) {
  return std::vector<uint8_t>(g.CodeStart(), g.CodeStart() + g.CodeLength());
}

// Slots 0 and 1 are word slots at 0 and 8, slot 2 a 4-byte slot at 16: a 20-byte frame.
void ThreeSlots(Generator& g) {
  g.AllocSlot(8, false);
  g.AllocSlot(8, false);
  g.AllocSlot(4, false);
}

// A release: a call of its function, or the deref instruction for a plain reference.
Bytes& ReleaseOf(Bytes& b, uint32_t offset, uint64_t function, bool wide) {
  // Three shapes. A plain reference gets the single deref instruction. A wide value lives in the
  // slot itself, so the slot's address is pushed for the call. Any other value is one word, which
  // is loaded from the slot and pushed. StructDeref on a wide slot takes the call form, so the
  // order of these tests matters.
  if (function == reinterpret_cast<TavroWord>(&StructDeref) && !wide) return b.Op(bc::oDerefLocal, offset);
  if (wide) return b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, offset).Op(bc::oPush).Word(bc::oCall, function);
  return b.Op(bc::oBeginPushLocal8, offset).Word(bc::oCall, function);
}

// Sets the global log level for one scope and puts the old one back, also when an ASSERT leaves
// the test early. Most tests hold it at kLogInfo, because the generator writes a trace line per
// instruction at kLogMax.
class LogLevelScope {
 public:
  explicit LogLevelScope(int32_t level) : saved_(LogLevel.load()) { SetLogLevel(level); }
  ~LogLevelScope() { SetLogLevel(saved_); }

 private:
  int32_t saved_;
};

// Turns the address of a function or of a constant into the 64-bit word that stands as an operand
// in the code.
template <class F>
uint64_t Addr(F f) {
  return reinterpret_cast<uint64_t>(f);
}

// The slots the lowering rows address: three words, two 4-byte slots, a
// temporary word and a word.
void AllocRowSlots(InterpreterGenerator& g) {
  // Resulting offsets: slots 0, 1, 2 at 0, 8, 16; slots 3 and 4 at 24 and 28; the temporary slot 5
  // at 32; slot 6 at 40. The frame is 48 bytes, the number the heads in the tests that use it
  // expect.
  for (int k = 0; k < 3; ++k) g.AllocSlot(8, false);
  g.AllocSlot(4, false);
  g.AllocSlot(4, false);
  g.AllocSlot(8, true);
  g.AllocSlot(8, false);
}

// One lowering case: `cells` is the intermediate code, each opcode followed by its operands, and
// `body` writes the bytes expected for it. `words` is the largest number of argument words waiting
// on the stack at once and `marks` the deepest nesting of open calls. Both are at least 1, even
// for code without a call. A fused instruction that pushes nothing adds to neither, so a changed
// fusion can change the head as well as the body.
struct Row {
  const char* name;
  Cells cells;
  std::function<void(Bytes&)> body;  // the bytes after the 14-byte head
  uint32_t words = 1, marks = 1;
  bool wideResult = false;
};

TEST(BytecodeGenerator, LoweringRows) {
  // Cells are signed while addresses are unsigned, and a braced list refuses the narrowing without
  // this cast.
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  const std::vector<Row> rows = {
      {"oRet", {ir::oRet}, [](Bytes& b) { b.Op(bc::oRet); }},
      {"oInc oDec", {ir::oInc, ir::oDec}, [](Bytes& b) { b.Op(bc::oInc).Op(bc::oDec); }},
      {"oSave oRestore", {ir::oSave, 77, ir::oRestore}, [](Bytes& b) { b.Op(bc::oSave).Op(bc::oRestore); }},
      {"oInitMask without tracked regions", {ir::oInitMask}, [](Bytes&) {}},
      {"oEnd after oRet", {ir::oRet, ir::oEnd}, [](Bytes& b) { b.Op(bc::oRet); }},
      {"oEnd alone", {ir::oInc, ir::oEnd}, [](Bytes& b) { b.Op(bc::oInc).Op(bc::oRet); }},
      {"memory loads",
       {ir::oLoadMemOffset4, 12, ir::oLoadMemOffset8, 16},
       [](Bytes& b) { b.Op(bc::oLoadMemOffset4, 12).Op(bc::oLoadMemOffset8, 16); }},
      {"labels make no code", {ir::oNewLabel, 0, ir::oLabel, 0}, [](Bytes&) {}},
      {"oFuncRef alone", {ir::oFuncRef, 4096}, [](Bytes& b) { b.Word(bc::oValue, kUnlinked); }},
      {"oValuePtr null and not",
       {ir::oValuePtr, 0, ir::oValuePtr, w(kF)},
       [](Bytes& b) { b.Op(bc::oNull).Word(bc::oValue, kF); }},
      {"oValuePtr + oCallValue 0",
       {ir::oBeginCall, 0, ir::oValuePtr, w(kF), ir::oCallValue, 0},
       [](Bytes& b) { b.Op(bc::oBeginCall).Word(bc::oCall, kF); }},
      {"oValuePtr + oCallValue 1",
       {ir::oBeginCall, 1, ir::oLoadLocal8, 0, ir::oPushThis, ir::oValuePtr, w(kF), ir::oCallValue, 1},
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 0).Op(bc::oPushThis).Word(bc::oCallThis, kF); }},
      {"oValue",
       {ir::oValue, 0, ir::oValue, -5, ir::oValue, 0x7FFFFFFF},
       [](Bytes& b) { b.Op(bc::oNull).Word(bc::oValue, ~uint64_t{4}).Word(bc::oValue, 0x7FFFFFFF); }},
      {"oValueFloat", {ir::oValueFloat, 0x3FC00000}, [](Bytes& b) { b.Word(bc::oValue, 0x3FC00000); }},
      {"oAdd oAnd oThisOffset",
       {ir::oAdd, -1, ir::oAnd, 1, ir::oThisOffset, 16},
       [](Bytes& b) { b.Op(bc::oAdd, 0xFFFFFFFF).Op(bc::oAnd, 1).Op(bc::oThisOffset, 16); }},
      {"stores through P and E",
       {ir::oSaveToP4, 1, ir::oSaveToP8, 1, ir::oSavePToE4, ir::oSavePToE8},
       [](Bytes& b) { b.Op(bc::oSaveToP4).Op(bc::oSaveToP8).Op(bc::oSavePToE4).Op(bc::oSavePToE8); }},
      {"oCall with three pushes",
       {ir::oBeginCall, 3, ir::oValue, 1, ir::oPush, ir::oValue, 2, ir::oPush, ir::oValue, 3, ir::oPush, ir::oCall,
        w(kF), 0},
       [](Bytes& b) {
         // Each load of a constant and its push become one oPushValue. The three words are all
         // waiting when the call runs, which is why the head asks for 3 words but only 1 mark.
         b.Op(bc::oBeginCall).Word(bc::oPushValue, 1).Word(bc::oPushValue, 2);
         b.Word(bc::oPushValue, 3).Word(bc::oCall, kF);
       },
       3,
       1},
      {"nested calls count depth",
       {ir::oBeginCall, 1, ir::oBeginCall, 0, ir::oCall, w(kF), 0, ir::oPush, ir::oLoadLocal8, 1, ir::oCallValue, 0},
       [](Bytes& b) {
         // The inner call is finished before its result is pushed, so never more than one word
         // waits, yet two calls are open at the deepest point: 1 word, 2 marks. Slot 1 appears as
         // its frame offset, 8.
         b.Op(bc::oBeginCall).Op(bc::oBeginCall).Word(bc::oCall, kF).Op(bc::oPush);
         b.Op(bc::oLoadLocal8, 8).Op(bc::oCallValue);
       },
       1,
       2},
      {"oCall this and oCallValue this",
       {ir::oBeginCall, 1, ir::oPushThis, ir::oCall, w(kF), 1, ir::oBeginCall, 1, ir::oPushThis, ir::oCallValue, 1},
       [](Bytes& b) {
         // The last operand of oCall and oCallValue says whether the call has a `this`. With a
         // known address it becomes oCallThis with the address inside; with the function only in
         // the value register it becomes oCallThisValue.
         b.Op(bc::oBeginCall).Op(bc::oPushThis).Word(bc::oCallThis, kF);
         b.Op(bc::oBeginCall).Op(bc::oPushThis).Op(bc::oCallThisValue);
       }},
      {"an int operator of two 4-byte locals is one instruction",
       {ir::oBeginCall, 2, ir::oLoadLocal4, 2, ir::oPush, ir::oLoadArg4, 2, ir::oPush, ir::oValuePtr, w(Addr(&IntSub)),
        ir::oCallValue, 0},
       [](Bytes& b) { b.Op(bc::oIntSubLocals, 16, 16); }},
      {"an int operator on other operands takes the pushed words in place",
       {ir::oBeginCall, 2, ir::oLoadLocal8, 0, ir::oLoadMemOffset4, 4, ir::oPush, ir::oLoadLocal4, 2, ir::oPush,
        ir::oValuePtr, w(Addr(&IntLe)), ir::oCallValue, 0},
       [](Bytes& b) {
         // The first operand comes through memory, so the form on two locals does not apply. Only
         // the second is a bare local and is pushed in one instruction; the operator then works on
         // the two pushed words, and the head counts 2.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 0).Op(bc::oLoadMemOffset4, 4).Op(bc::oPush);
         b.Op(bc::oPushLocal4, 16).Op(bc::oIntLt);
       },
       2},
      {"an int array's element and store in place",
       {ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oPushThis,
        ir::oCall,
        w(ArrayNativeEntries<IntArray>::IndexInt()),
        1,
        ir::oBeginCall,
        3,
        ir::oValue,
        1,
        ir::oPush,
        ir::oValue,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oPushThis,
        ir::oValuePtr,
        w(ArrayNativeEntries<IntArray>::NewindexInt()),
        ir::oCallValue,
        1},
       [](Bytes& b) {
         // The read has its array in slot 0 and its index in slot 2, so the whole call shrinks to
         // one instruction with offsets 0 and 16. The store takes constants, so its operands are
         // pushed and only the call itself is replaced. Two values and the array make the 3 words
         // of the head.
         b.Op(bc::oIntArrayIndexLocals, 0, 16).Op(bc::oBeginCall).Word(bc::oPushValue, 1).Word(bc::oPushValue, 2);
         b.Op(bc::oLoadLocal8, 0).Op(bc::oPushThis).Op(bc::oIntArrayStore);
       },
       3},
      {"an in-place native with other words than its own is called",
       {ir::oBeginCall, 1, ir::oLoadLocal4, 2, ir::oPush, ir::oValuePtr, w(Addr(&IntAdd)), ir::oCallValue, 0},
       [](Bytes& b) { b.Op(bc::oBeginPushLocal4, 16).Word(bc::oCall, Addr(&IntAdd)); }},
      {"a load and its null check are one instruction, not across a label",
       {ir::oNewLabel, 0, ir::oLoadLocal8, 1, ir::oNullCheck, ir::oLoadLocal8, 1, ir::oLabel, 0, ir::oNullCheck},
       [](Bytes& b) { b.Op(bc::oLoadLocal8Check, 8).Op(bc::oLoadLocal8, 8).Op(bc::oNullCheck); }},
      {"oLoadResultPtr without this", {ir::oLoadResultPtr}, [](Bytes& b) { b.Op(bc::oLoadLocal8, 0); }},
      {"oLoadResultPtr after this",
       {ir::oStoreParam8, 0, 1, ir::oLoadResultPtr},
       [](Bytes& b) { b.Op(bc::oSaveThisToLocal, 0).Op(bc::oLoadLocal8, 8); }},
      {"parameters",
       {ir::oStoreParam4, 2, 2, ir::oStoreParam8, 1, 3},
       [](Bytes& b) { b.Op(bc::oParamToLocal4, 16).Op(bc::oParamToLocal8, 8); }},
      {"oNop2", {ir::oNop2, 5, 6}, [](Bytes&) {}},
      {"oLoadArg",
       {ir::oLoadArg4, 2, ir::oLoadArg8, 0},
       [](Bytes& b) { b.Op(bc::oLoadLocal4, 16).Op(bc::oLoadLocal8, 0); }},
      {"oLoadArg past the result slot",
       {ir::oLoadArg4, 1, ir::oLoadArg8, 0},
       [](Bytes& b) { b.Op(bc::oLoadLocal4, 16).Op(bc::oLoadLocal8, 8); },
       1,
       1,
       true},
      {"oLoadArg 0 of a method is this",
       {ir::oStoreParam8, 0, 1, ir::oLoadArg8, 0, ir::oLoadArg4, 1},
       [](Bytes& b) { b.Op(bc::oSaveThisToLocal, 0).Op(bc::oLoadLocal8, 0).Op(bc::oLoadLocal4, 16); },
       1,
       1,
       true},
      {"locals",
       {ir::oLoadLocal4, 2, ir::oLoadLocal8, 1, ir::oSaveLocal4, 2, ir::oSaveLocal8, 0, ir::oLoadLocalPtr, 1},
       [](Bytes& b) {
         // Slot numbers turn into frame offsets: slot 2 is at 16, slot 1 at 8 and slot 0 at 0. The
         // 4-byte or 8-byte form follows the opcode of the cell.
         b.Op(bc::oLoadLocal4, 16).Op(bc::oLoadLocal8, 8).Op(bc::oSaveLocal4, 16).Op(bc::oSaveLocal8, 0);
         b.Op(bc::oLoadLocalPtr, 8);
       }},
      {"single-byte forms",
       {ir::oSetThis, ir::oIncref, ir::oIncrefWeak, ir::oNullCheck, ir::oCheckWeak},
       [](Bytes& b) { b.Op(bc::oSetThis).Op(bc::oIncref).Op(bc::oIncrefWeak).Op(bc::oNullCheck).Op(bc::oCheckWeak); }},
      {"oJmp", {ir::oJmp, w(kF)}, [](Bytes& b) { b.Word(bc::oJmp, kF); }},
      {"oSaveTemp + oIncref is nothing", {ir::oSaveTemp, 1, ir::oIncref, ir::oReleaseTemps}, [](Bytes&) {}},
      {"oSaveTemp released at statement end",
       {ir::oSaveTemp, 1, ir::oReleaseTemps, ir::oReleaseTemps},
       [](Bytes& b) {
         // oSaveTemp stores the value in slot 1 and notes it for release. The first oReleaseTemps
         // writes the release and forgets the note, so the second one writes nothing.
         b.Op(bc::oSaveLocal8, 8);
         ReleaseOf(b, 8, reinterpret_cast<TavroWord>(&StructDeref), false);
       }},
      {"oLocalDtor released at scope end and not again at oRet",
       {ir::oScopeBegin, ir::oLocalDtor, 0, w(kDtor), 1, ir::oScopeEnd, ir::oRet},
       [](Bytes& b) { ReleaseOf(b, 0, kDtor, true).Op(bc::oRet); }},
      {"oRet releases every scope and statement temporary and keeps them",
       {ir::oLocalDtor, 0, w(kDtor), 0, ir::oScopeBegin, ir::oLocalDtor, 1, w(kDtor), 0, ir::oSaveTemp, 2, ir::oRet,
        ir::oRet},
       [](Bytes& b) {
         // A return releases the outer scope's slot, the inner scope's slot and the statement's
         // temporary, in that order, between oSave and oRestore so the returned value survives. It
         // does not forget them: the code after a return is still inside those scopes, so the
         // second oRet writes the same list. Only the store of the temporary, at offset 16,
         // happens once.
         const uint64_t deref = reinterpret_cast<TavroWord>(&StructDeref);
         for (int k = 0; k < 2; ++k) {
           if (k == 0) b.Op(bc::oSaveLocal8, 16);
           b.Op(bc::oSave);
           ReleaseOf(b, 0, kDtor, false);
           ReleaseOf(b, 8, kDtor, false);
           ReleaseOf(b, 16, deref, false);
           b.Op(bc::oRestore).Op(bc::oRet);
         }
       }},
      {"call temporaries after the outermost call",
       {ir::oBeginCall, 1, ir::oBeginCall, 0, ir::oTempDtor, 0, w(kDtor), 0, ir::oCall, w(kF), 0, ir::oPush, ir::oCall,
        w(kF), 0},
       [](Bytes& b) {
         // The temporary is registered inside the inner call, but its release waits until the
         // outer call is done, since that call may still use the value. oSave1 and oRestore1 keep
         // the outer call's result across the release.
         b.Op(bc::oBeginCall).Op(bc::oBeginCall).Word(bc::oCall, kF).Op(bc::oPush).Word(bc::oCall, kF);
         b.Op(bc::oSave1);
         ReleaseOf(b, 0, kDtor, false).Op(bc::oRestore1);
       },
       1,
       2},
  };
  LogLevelScope quiet(kLogInfo);
  for (const Row& row : rows) {
    // A new factory and generator for each row, so slots, labels and pending releases of one row
    // cannot show up in the next.
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    g.wideResult = row.wideResult;
    g.code = row.cells;
    int32_t size = 0;
    const TavroWord address = g.Generate(&size);
    Bytes expected;
    // The head comes from the row's own counts and the 20-byte frame of ThreeSlots. A row thus
    // checks the stack accounting together with the instructions.
    expected.Head(row.words, row.marks, 20);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
    EXPECT_EQ(size, static_cast<int32_t>(expected.bytes.size())) << row.name;
    // Generate returns the entry address of the code, which must be its first byte and must be
    // recognised as bytecode and not as a native function.
    EXPECT_EQ(address, reinterpret_cast<TavroWord>(g.CodeStart())) << row.name;
    EXPECT_TRUE(IsBytecodeEntry(address)) << row.name;
  }
}

// Stand-ins for the run time's Inc, Dec, AddAssign and SubAssign of an int,
// registered as it registers them.
constexpr uint64_t kIntInc = 0x7000'0000'1110, kIntDec = 0x7000'0000'1120;
constexpr uint64_t kIntAddAssign = 0x7000'0000'1130, kIntSubAssign = 0x7000'0000'1140;

TEST(BytecodeGenerator, LocalFusionsAndRowReads) {
  // Registering ties a native's address to an instruction and to the number of words the native
  // takes. The generator uses the instruction only for a call with exactly that many words; the
  // row where Inc is given a second word checks the refusal.
  RegisterInPlaceNative(kIntInc, bc::oIntIncLocal, 1);
  RegisterInPlaceNative(kIntDec, bc::oIntDecLocal, 1);
  RegisterInPlaceNative(kIntAddAssign, bc::oIntAddToLocal, 2);
  RegisterInPlaceNative(kIntSubAssign, bc::oIntSubFromLocal, 2);
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  // `rows` reads an element of an array of objects and gives a reference; `cells` reads an element
  // of an int array. Used one after the other they make rows[k][j].
  const int64_t rows = w(ArrayNativeEntries<ObjectArray>::IndexInt());
  const int64_t cells = w(ArrayNativeEntries<IntArray>::IndexInt());
  // rows[k][j] for a statement: j, then the row k of slot 0, then its element.
  const Cells rowRead = {ir::oBeginCall,
                         2,
                         ir::oLoadLocal4,
                         2,
                         ir::oPush,
                         ir::oBeginCall,
                         2,
                         ir::oLoadLocal4,
                         2,
                         ir::oPush,
                         ir::oLoadLocal8,
                         0,
                         ir::oPushThis,
                         ir::oCall,
                         rows,
                         1,
                         ir::oSaveTemp,
                         1,
                         ir::oNullCheck,
                         ir::oPushThis,
                         ir::oCall,
                         cells,
                         1};
  // Takes the first list by value, so the shared fragment rowRead can be used in several rows
  // without being changed.
  const auto join = [](Cells a, const Cells& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The start of a row read that is not fused as a whole: both calls begin by pushing the index in
  // slot 2, j for the outer and k for the inner, and then the array of slot 0 is pushed as `this`.
  const auto rowHead = [](Bytes& b) {
    b.Op(bc::oBeginPushLocal4, 16).Op(bc::oBeginPushLocal4, 16);
    b.Op(bc::oLoadLocal8, 0).Op(bc::oPushThis);
  };
  const std::vector<Row> table = {
      {"Inc of a local",
       {ir::oBeginCall, 1, ir::oLoadLocalPtr, 2, ir::oPush, ir::oCall, w(kIntInc), 0},
       [](Bytes& b) { b.Op(bc::oIntIncLocal, 16); }},
      {"Dec of a local through a value",
       {ir::oBeginCall, 1, ir::oLoadLocalPtr, 2, ir::oPush, ir::oValuePtr, w(kIntDec), ir::oCallValue, 0},
       [](Bytes& b) { b.Op(bc::oIntDecLocal, 16); }},
      {"AddAssign and SubAssign of a local take the pushed value",
       {ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocalPtr,
        2,
        ir::oPush,
        ir::oCall,
        w(kIntAddAssign),
        0,
        ir::oBeginCall,
        2,
        ir::oValue,
        3,
        ir::oPush,
        ir::oLoadLocalPtr,
        2,
        ir::oPush,
        ir::oValuePtr,
        w(kIntSubAssign),
        ir::oCallValue,
        0},
       [](Bytes& b) {
         // The destination's address disappears into the instruction's operand (offset 16) and
         // only the value to add or subtract is still pushed, so 1 word is enough. The first value
         // is a local and begins the call in one instruction; the second is a constant, which
         // needs its own oBeginCall.
         b.Op(bc::oBeginPushLocal4, 16).Op(bc::oIntAddToLocal, 16);
         b.Op(bc::oBeginCall).Word(bc::oPushValue, 3).Op(bc::oIntSubFromLocal, 16);
       }},
      {"Inc with a word of another call is called",
       {ir::oBeginCall, 2, ir::oLoadLocal4, 2, ir::oPush, ir::oLoadLocalPtr, 2, ir::oPush, ir::oCall, w(kIntInc), 0},
       [](Bytes& b) {
         // Inc is registered with one word but this call carries two, so it stays a real call, and
         // the address is loaded and pushed as for any other function.
         b.Op(bc::oBeginPushLocal4, 16).Op(bc::oLoadLocalPtr, 16).Op(bc::oPush);
         b.Word(bc::oCall, kIntInc);
       },
       2},
      {"a call of a vtable slot of a local object",
       {ir::oBeginCall, 1, ir::oLoadLocal8, 0, ir::oPushThis, ir::oLoadLocal8, 1, ir::oLoadMemOffset8, 0,
        ir::oLoadMemOffset8, 8, ir::oCallValue, 1},
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 0).Op(bc::oPushThis).Op(bc::oCallThisSlot, 8, 8); }},
      {"a checked 4-byte field of a local object pushed; an unchecked one is not fused",
       {ir::oBeginCall, 2, ir::oLoadLocal8, 1, ir::oNullCheck, ir::oLoadMemOffset4, 16, ir::oPush, ir::oLoadLocal8, 1,
        ir::oLoadMemOffset4, 16, ir::oPush, ir::oCall, w(kF), 0},
       [](Bytes& b) {
         // The fused push stands for a load together with its null check. The second field is read
         // without a check, so it keeps its separate instructions. The operands are the object's
         // slot offset, 8, and the field's offset, 16.
         b.Op(bc::oBeginCall).Op(bc::oPushField4, 8, 16).Op(bc::oLoadLocal8, 8).Op(bc::oLoadMemOffset4, 16);
         b.Op(bc::oPush).Word(bc::oCall, kF);
       },
       2},
      {"an int array's element of a local at a local index; of the value register",
       {ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oCall,
        cells,
        1,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        1,
        ir::oLoadMemOffset8,
        8,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oValuePtr,
        cells,
        ir::oCallValue,
        1},
       [](Bytes& b) {
         // The first array is a bare local, so one instruction covers index, null check, push and
         // call. The second array is a field, so it has to be computed into the value register,
         // and the instruction takes it from there with only the index pushed.
         b.Op(bc::oIntArrayIndexLocals, 0, 16).Op(bc::oBeginPushLocal4, 16);
         b.Op(bc::oLoadLocal8, 8).Op(bc::oLoadMemOffset8, 8).Op(bc::oIntArrayIndexOfE);
       }},
      {"a function value copied, checked and pushed for its call; a slot not read back; masks not made twice",
       {ir::oBeginCall,
        1,
        ir::oLoadLocal8,
        0,
        ir::oSaveLocal8,
        1,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oCall,
        w(kF),
        1,
        ir::oSaveLocal8,
        0,
        ir::oLoadLocal8,
        0,
        ir::oAnd,
        1,
        ir::oAnd,
        1,
        ir::oValue,
        0,
        ir::oAnd,
        1,
        ir::oLoadLocal8,
        0,
        ir::oAnd,
        1},
       [](Bytes& b) {
         // Load, store, null check and push become one oCopyCheckPush from offset 0 to offset 8.
         // After the store to slot 0 its load is dropped, because the register still holds the
         // value. The second mask with 1 goes because the first already applied it, and the one
         // after the null constant goes because 0 masked is 0. The last mask stays: a fresh load
         // may hold anything.
         b.Op(bc::oBeginCall).Op(bc::oCopyCheckPush, 0, 8).Word(bc::oCallThis, kF).Op(bc::oSaveLocal8, 0);
         b.Op(bc::oAnd, 1).Op(bc::oNull).Op(bc::oLoadLocal8, 0).Op(bc::oAnd, 1);
       }},
      {"a row read and dropped within a statement of reads takes no reference",
       join(join({ir::oBeginCall, 2}, rowRead),
            {ir::oPush, ir::oLoadLocalPtr, 2, ir::oPush, ir::oCall, w(kIntAddAssign), 0, ir::oReleaseTemps}),
       [&](Bytes& b) {
         // Nothing in this statement can release the row between the two reads, so the row is only
         // peeked at: no store into the temporary slot, and no release at the end although
         // oReleaseTemps is there. Two calls are open at the deepest point, the AddAssign and the
         // element read, hence 2 marks.
         b.Op(bc::oBeginCall).Op(bc::oBeginPushLocal4, 16).Op(bc::oObjectArrayPeekLocals, 0, 16);
         b.Op(bc::oIntArrayIndexOfE).Op(bc::oPush).Op(bc::oIntAddToLocal, 16);
       },
       1, 2},
      {"a row read in a statement that calls on keeps its reference till the statement's end",
       join(rowRead, {ir::oBeginCall, 0, ir::oCall, w(kF), 0, ir::oReleaseTemps}),
       [&](Bytes& b) {
         // The later call of kF could drop the row from its array, so here the row is read with a
         // reference, kept in slot 1 at offset 8, and released by oDerefLocal when the statement
         // ends. The two indexes and the array wait together, which makes 3 words.
         rowHead(b);
         // The row read with its reference, in place.
         b.Op(bc::oObjectArrayIndex).Op(bc::oSaveLocal8, 8).Op(bc::oIntArrayIndexOfE);
         b.Op(bc::oBeginCall).Word(bc::oCall, kF).Op(bc::oDerefLocal, 8);
       },
       3, 2},
      {"a compare's 0 or 1 is not masked again; a mask that clears bit 0, or one a jump lands on, is",
       {ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oValuePtr,
        w(Addr(&IntLe)),
        ir::oCallValue,
        0,
        ir::oAnd,
        1,
        ir::oAnd,
        3,
        ir::oAnd,
        2,
        ir::oNewLabel,
        0,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oValuePtr,
        w(Addr(&IntGeq)),
        ir::oCallValue,
        0,
        ir::oLabel,
        0,
        ir::oAnd,
        1},
       [](Bytes& b) { b.Op(bc::oIntLtLocals, 16, 16).Op(bc::oAnd, 2).Op(bc::oIntGeqLocals, 16, 16).Op(bc::oAnd, 1); }},
      {"two int parameters in one instruction; not a word one, nor this",
       {ir::oStoreParam8, 0, 1, ir::oStoreParam4, 2, 2, ir::oStoreParam4, 2, 3, ir::oStoreParam4, 2, 4,
        ir::oStoreParam8, 1, 5, ir::oStoreParam4, 2, 6, ir::oStoreParam4, 2, 1},
       [](Bytes& b) {
         // Parameter 1 is `this` and is stored by an instruction of its own, whatever the size of
         // its slot. Parameters 2 and 3 pair up. Parameter 4 is followed by a word parameter and
         // parameter 6 by `this`, so both are stored singly.
         b.Op(bc::oSaveThisToLocal, 0).Op(bc::oParamsToLocals4, 16, 16).Op(bc::oParamToLocal4, 16);
         b.Op(bc::oParamToLocal8, 8).Op(bc::oParamToLocal4, 16).Op(bc::oSaveThisToLocal, 16);
       }},
      {"a call's first word from a local begins it; not after a line or where a jump lands",
       {ir::oBeginCall,
        1,
        ir::oLoadLocal8,
        0,
        ir::oPush,
        ir::oCall,
        w(kF),
        0,
        ir::oBeginCall,
        1,
        ir::oLine,
        5,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oCall,
        w(kF),
        0,
        ir::oNewLabel,
        0,
        ir::oBeginCall,
        1,
        ir::oLabel,
        0,
        ir::oLoadLocal8,
        1,
        ir::oPush,
        ir::oCall,
        w(kF),
        0,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        1,
        ir::oPush,
        ir::oCall,
        w(kF),
        0},
       [](Bytes& b) {
         // In the second call a line record stands between the call's start and its first word,
         // and in the third a label does. Both need an instruction boundary at that point, so
         // oBeginCall stays apart from the push. In the last call only the first word merges with
         // the call's start; the second is an ordinary push, which gives the 2 words of the head.
         b.Op(bc::oBeginPushLocal8, 0)
             .Word(bc::oCall, kF)
             .Op(bc::oBeginCall)
             .Op(bc::oPushLocal4, 16)
             .Word(bc::oCall, kF);
         b.Op(bc::oBeginCall).Op(bc::oPushLocal8, 8).Word(bc::oCall, kF);
         b.Op(bc::oBeginPushLocal4, 16).Op(bc::oPushLocal8, 8).Word(bc::oCall, kF);
       },
       2},
      {"a function value copied and its vtable slot called as one instruction",
       {ir::oBeginCall, 1, ir::oLoadLocal8, 0, ir::oSaveLocal8, 1, ir::oNullCheck, ir::oPushThis, ir::oLoadLocal8, 1,
        ir::oLoadMemOffset8, 0, ir::oLoadMemOffset8, 16, ir::oCallValue, 1, ir::oLoadLocal8, 1},
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oCopyCallSlot, 0, 8 | 16 << 16).Op(bc::oLoadLocal8, 8); }},
      {"a 4-byte field of a local object copied to a 4-byte local; not to a word local",
       {ir::oLoadLocal8, 1, ir::oLoadMemOffset4, 16, ir::oSaveLocal4, 2, ir::oLoadLocal8, 1, ir::oLoadMemOffset4, 16,
        ir::oSaveLocal8, 0},
       [](Bytes& b) {
         // The second operand packs two 16-bit offsets, the field's and the destination slot's,
         // which are both 16 here. The copy into slot 0 goes to an 8-byte local, for which this
         // form does not apply, so load, field read and store stay three instructions.
         b.Op(bc::oFieldToLocal4, 8, 16 | 16 << 16);
         b.Op(bc::oLoadLocal8, 8).Op(bc::oLoadMemOffset4, 16).Op(bc::oSaveLocal8, 0);
       }},
      {"an int array's element pushed; an int local stepped by one and stored back",
       {ir::oBeginCall,
        1,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oCall,
        cells,
        1,
        ir::oPush,
        ir::oCall,
        w(kF),
        0,
        ir::oLoadLocal4,
        2,
        ir::oInc,
        ir::oSaveLocal4,
        2,
        ir::oLoadLocal4,
        2,
        ir::oDec,
        ir::oSaveLocal4,
        2,
        ir::oLoadLocal4,
        2,
        ir::oInc,
        ir::oSaveLocal8,
        1},
       [](Bytes& b) {
         // The element read and the push of its result are one instruction that opens no call of
         // its own, so the head stays at 1 word and 1 mark. Stepping a local fuses only when the
         // value goes back to the 4-byte slot it came from; the last one is stored into slot 1 and
         // keeps its three instructions.
         b.Op(bc::oBeginCall).Op(bc::oPushIntArrayIndexLocals, 0, 16).Word(bc::oCall, kF);
         b.Op(bc::oLoadIncSaveLocal4, 16).Op(bc::oLoadDecSaveLocal4, 16);
         b.Op(bc::oLoadLocal4, 16).Op(bc::oInc).Op(bc::oSaveLocal8, 8);
       }},
  };
  for (const Row& row : table) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    // The cells name label 0 directly and do not ask NewLabel for it, so the counter is set as if
    // it had been handed out.
    g.labelCounter = 0;  // label 0 is a jump target
    g.code = row.cells;
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    expected.Head(row.words, row.marks, 20);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
  }
}

// An array element used as a map key is normally copied into a temporary string, which the call
// gets by address and which is destroyed afterwards. Where the called native only looks at the
// key, the generator passes the address of the element inside the array and leaves out the copy
// and its release.
TEST(BytecodeGenerator, StringArrayElementsAsMapKeysAndTheirCopies) {
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  const int64_t element = w(ArrayNativeEntries<StringArray>::IndexInt());
  const int64_t destroy = w(Addr(&DestroyString));
  using Entries = MapNativeEntries<MapOf<std::string, int32_t>>;
  using ObjectEntries = MapNativeEntries<MapOf<std::string, Struct*>>;
  // f(keys[j]) for the array in slot 0, j in slot 2 and the element's copy
  // in the temporary slot 3; the map (or receiver) in slot 1.
  const auto keyCall = [&](uint64_t f) {
    // Two nested calls. The inner one takes the index, the address of the copy in slot 3 and the
    // array, and registers the copy's destruction. The outer one takes the copy's address again
    // and the receiver from slot 1. The call under test, f, is the only part that changes between
    // cases.
    return Cells{ir::oBeginCall,
                 2,
                 ir::oBeginCall,
                 3,
                 ir::oLoadLocal4,
                 2,
                 ir::oPush,
                 ir::oTempDtor,
                 3,
                 destroy,
                 1,
                 ir::oLoadLocalPtr,
                 3,
                 ir::oPush,
                 ir::oLoadLocal8,
                 0,
                 ir::oNullCheck,
                 ir::oPushThis,
                 ir::oCall,
                 element,
                 1,
                 ir::oLoadLocalPtr,
                 3,
                 ir::oPush,
                 ir::oLoadLocal8,
                 1,
                 ir::oNullCheck,
                 ir::oPushThis,
                 ir::oCall,
                 w(f),
                 1};
  };
  struct Case {
    const char* name;
    uint64_t native;
    bool inPlace;
  };
  // The choice depends on the called native and on the map's value type. A store into a map of
  // objects may release an object, and what that sets off could change the array while the key is
  // still in use, so it gets a copy, as does any function the generator does not know.
  const Case cases[] = {
      {"a plain map's ContainsKey reads the element in place", Entries::ContainsKey(), true},
      {"a plain map's read reads the element in place", Entries::Index(), true},
      {"a plain map's Remove reads the element in place", Entries::Remove(), true},
      {"a map of objects, whose store may release one, gets a copy", ObjectEntries::Newindex(), false},
      {"any other native gets a copy", kF, false},
  };
  for (const Case& c : cases) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    // Sized by std::string and marked temporary. keyCall names the slot as 3, which the assertion
    // guards.
    const int32_t temp = g.AllocSlot(static_cast<int32_t>(sizeof(std::string)), true);
    ASSERT_EQ(temp, 3);
    // The offset is read from the generator and not written as a number, since it and the frame
    // size depend on how large std::string is.
    const uint32_t place = static_cast<uint32_t>(g.slotOffsets[3]);
    g.code = keyCall(c.native);
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    if (c.inPlace) {
      // No element call is left: only the key's address and the map are pushed, so 2 words and 1
      // mark are enough.
      expected.Head(2, 1, static_cast<uint32_t>(g.frameSize));
      expected.Op(bc::oBeginCall).Op(bc::oPushStringArrayRefLocals, 0, 16);
    } else {
      // The copy's release keeps the value register: no save around it.
      expected.Head(3, 2, static_cast<uint32_t>(g.frameSize));
      // The second operand holds the index slot's offset, 16, in its low half and the copy's
      // offset in its high half. The head still has room for the three words and second level of
      // the element read's own call, although the copy is a single instruction.
      expected.Op(bc::oBeginCall).Op(bc::oStringArrayCopyLocals, 0, 16 | place << 16);
      expected.Op(bc::oLoadLocalPtr, place).Op(bc::oPush);
    }
    // The receiver is handled alike in both cases: loaded from slot 1 with its null check and
    // passed as `this`. Only the copy has something to destroy after the call.
    expected.Op(bc::oLoadLocal8Check, 8).Op(bc::oPushThis).Word(bc::oCallThis, c.native);
    if (!c.inPlace) expected.Op(bc::oDestroyStringLocal, place);
    EXPECT_EQ(Code(g), expected.bytes) << c.name;
  }
}

// Float and double operators, conversions and copies, and value-block
// elements, in place: each call as the one instruction on its slots, E or
// a constant, after the code its operands need; calls of other shapes keep
// the in-place form on the call's words, or the call.
TEST(BytecodeGenerator, NumberCallsAndValueBlockElementsInPlace) {
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  // Stand-ins for the run time's float and double natives.
  constexpr uint64_t kFloatMul = 0x7000'0000'1100, kFloatSub = 0x7000'0000'1108, kFloatLt = 0x7000'0000'1110;
  constexpr uint64_t kDoubleAdd = 0x7000'0000'1118, kDoubleLt = 0x7000'0000'1120, kIntToDouble = 0x7000'0000'1128;
  RegisterInPlaceNative(kFloatMul, bc::oFloatMul, 2);
  RegisterInPlaceNative(kFloatSub, bc::oFloatSub, 2);
  RegisterInPlaceNative(kFloatLt, bc::oFloatLt, 2);
  RegisterInPlaceNative(kDoubleAdd, bc::oDoubleAdd, 3);
  RegisterInPlaceNative(kDoubleLt, bc::oDoubleLt, 2);
  RegisterInPlaceNative(kIntToDouble, bc::oIntToDouble, 2);
  // `element` copies the element into a slot given by address, while `place` returns the address
  // of the element inside the array. Both can be replaced by an instruction when array and index
  // are bare locals.
  const int64_t element = w(ArrayNativeEntries<ValueBlockArray>::IndexInt());
  const int64_t place = w(ArrayNativeEntries<ValueBlockArray>::RefindexInt());
  const int64_t copy = w(Addr(&CopyDouble));
  // The place of a literal. Its value cannot change, so the generator may put the bits into the
  // code, but only for addresses listed in literalAddresses, which the loop over the rows fills
  // in.
  static const double kTwo = 2.0;
  // A static's place, which the code's runs may change.
  static double sDouble = 2.0;
  uint64_t twoBits = 0;
  // The same number in two widths: the eight bytes of the double 2.0 are taken by memcpy, and
  // kTwoFloat is the bit pattern of the float 2.0, which travels as a 32-bit operand.
  std::memcpy(&twoBits, &kTwo, 8);
  constexpr uint32_t kTwoFloat = 0x40000000;
  using bc::FloatOperands;
  using bc::kFloatConstant;
  using bc::kFloatInE;
  using bc::kFloatLocal;
  // Slots: doubles 0, 1, 2 at 0, 8, 16; floats 3, 4 at 24, 28; a temporary
  // double 5 at 32 and a plain one 6 at 40.
  const auto floatCall = [](int64_t f, const Cells& b, const Cells& a) {
    // Arguments are pushed last to first, so floatCall(f, b, a) means f(a, b). For example
    // floatCall(kFloatSub, y, x) is x - y and is expected with x's offset 24 as the first operand
    // and y's offset 28 as the second.
    Cells c = {ir::oBeginCall, 2};
    c.insert(c.end(), b.begin(), b.end());
    c.push_back(ir::oPush);
    c.insert(c.end(), a.begin(), a.end());
    c.insert(c.end(), {ir::oPush, ir::oValuePtr, f, ir::oCallValue, 0});
    return c;
  };
  const Cells x = {ir::oLoadLocal4, 3}, y = {ir::oLoadLocal4, 4}, two = {ir::oValueFloat, kTwoFloat};
  const Cells product = floatCall(w(kFloatMul), two, x);  // x * 2
  const auto join = [](Cells a, const Cells& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Row> rows = {
      {"float locals", floatCall(w(kFloatSub), y, x),
       [&](Bytes& b) { b.Op(bc::oFloatSubOf, FloatOperands(kFloatLocal, kFloatLocal, 24), 28); }},
      {"a float local and a constant, either way round",
       join(floatCall(w(kFloatSub), two, x), floatCall(w(kFloatSub), x, two)),
       [&](Bytes& b) {
         // x - 2 and then 2 - x. The slot's offset and the constant keep their places in both
         // instructions; only the two operand kinds swap. Subtraction is used because exchanged
         // operands would give another result.
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat);
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatConstant, kFloatLocal, 24), kTwoFloat);
       }},
      {"a float product in E, then a local or a constant on either side",
       join(join(floatCall(w(kFloatSub), y, product), floatCall(w(kFloatSub), product, y)),
            join(floatCall(w(kFloatSub), two, product), floatCall(w(kFloatSub), product, two))),
       [&](Bytes& b) {
         // Each subtraction overwrites E, so the product is computed again before the next one. In
         // order the results are product - y, y - product, product - 2 and 2 - product. Where
         // neither operand is a local the offset is 0, and where neither is a constant the last
         // operand is 0.
         const auto mul = [&] { b.Op(bc::oFloatMulOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat); };
         mul();
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatInE, kFloatLocal, 28), 0);
         mul();
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatLocal, kFloatInE, 28), 0);
         mul();
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatInE, kFloatConstant, 0), kTwoFloat);
         mul();
         b.Op(bc::oFloatSubOf, FloatOperands(kFloatConstant, kFloatInE, 0), kTwoFloat);
       }},
      {"two float products: the in-place form on the call's words", floatCall(w(kFloatSub), product, product),
       [&](Bytes& b) {
         // Both products are computed in E, so the first has to wait on the stack while the second
         // is made. The subtraction then uses the form on pushed words: 2 words, and still 1 mark,
         // because the products themselves open no call.
         b.Op(bc::oBeginCall).Op(bc::oFloatMulOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat);
         b.Op(bc::oPush).Op(bc::oFloatMulOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat);
         b.Op(bc::oPush).Op(bc::oFloatSub);
       },
       2, 1},
      {"a float compare's 0 or 1 is not masked", join(floatCall(w(kFloatLt), y, x), {ir::oAnd, 1}),
       [&](Bytes& b) { b.Op(bc::oFloatLtOf, FloatOperands(kFloatLocal, kFloatLocal, 24), 28); }},
      {"doubles in slots, the result's address not loaded again",
       {ir::oBeginCall, 3, ir::oLoadLocalPtr, 1, ir::oPush, ir::oLoadLocalPtr, 0, ir::oPush, ir::oLoadLocalPtr, 2,
        ir::oPush, ir::oValuePtr, w(kDoubleAdd), ir::oCallValue, 0, ir::oLoadLocalPtr, 2},
       [&](Bytes& b) { b.Op(bc::oDoubleAddLocals, 16 | 0 << 16, 8); }},
      {"a double sum into a temporary, then compared with a literal copied in by its bits",
       {ir::oBeginCall,
        2,
        ir::oBeginCall,
        2,
        ir::oValuePtr,
        w(Addr(&kTwo)),
        ir::oPush,
        ir::oLoadLocalPtr,
        6,
        ir::oPush,
        ir::oCall,
        copy,
        0,
        ir::oLoadLocalPtr,
        6,
        ir::oPush,
        ir::oBeginCall,
        3,
        ir::oLoadLocalPtr,
        1,
        ir::oPush,
        ir::oLoadLocalPtr,
        0,
        ir::oPush,
        ir::oLoadLocalPtr,
        5,
        ir::oPush,
        ir::oValuePtr,
        w(kDoubleAdd),
        ir::oCallValue,
        0,
        ir::oLoadLocalPtr,
        5,
        ir::oPush,
        ir::oValuePtr,
        w(kDoubleLt),
        ir::oCallValue,
        0,
        ir::oAnd,
        1},
       [&](Bytes& b) {
         // The literal's copy into slot 6 turns into a load of its bits and an 8-byte store at 40.
         // The sum packs the result's offset, 32, into the low half of the first operand and the
         // left side's, 0, into the high half, with the right side at 8. The compare reads 32 and
         // 40 directly, and its 0 or 1 needs no mask.
         b.Word(bc::oValue, twoBits).Op(bc::oSaveLocal8, 40).Op(bc::oDoubleAddLocals, 32 | 0 << 16, 8);
         b.Op(bc::oDoubleLtLocals, 32, 40);
       }},
      {"a static's copy stays the call: the static is read when it runs",
       {ir::oBeginCall, 2, ir::oValuePtr, w(Addr(&sDouble)), ir::oPush, ir::oLoadLocalPtr, 2, ir::oPush, ir::oCall,
        copy, 0},
       [&](Bytes& b) {
         // The address of sDouble is not among the literal addresses, so its present value must
         // not be frozen into the code. The call of the copy remains, with source and destination
         // addresses pushed.
         b.Op(bc::oBeginCall).Word(bc::oValue, Addr(&sDouble)).Op(bc::oPush).Op(bc::oLoadLocalPtr, 16);
         b.Op(bc::oPush).Word(bc::oCall, static_cast<uint64_t>(copy));
       },
       2},
      {"a literal's copy leaves its address in E for what reads E",
       {ir::oBeginCall, 2, ir::oValuePtr, w(Addr(&kTwo)), ir::oPush, ir::oLoadLocalPtr, 2, ir::oPush, ir::oCall, copy,
        0, ir::oPush},
       [&](Bytes& b) { b.Word(bc::oValue, twoBits).Op(bc::oSaveLocal8, 16).Op(bc::oLoadLocalPtr, 16).Op(bc::oPush); }},
      {"a double copied slot to slot, and an int local made a double",
       {ir::oBeginCall,
        2,
        ir::oLoadLocalPtr,
        0,
        ir::oPush,
        ir::oLoadLocalPtr,
        2,
        ir::oPush,
        ir::oValuePtr,
        copy,
        ir::oCallValue,
        0,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        3,
        ir::oPush,
        ir::oLoadLocalPtr,
        1,
        ir::oPush,
        ir::oValuePtr,
        w(kIntToDouble),
        ir::oCallValue,
        0},
       [&](Bytes& b) { b.Op(bc::oMove8Locals, 16, 0).Op(bc::oIntToDoubleLocals, 8, 24); }},
      {"a double of a field keeps the in-place form on the call's words",
       {ir::oBeginCall, 3, ir::oLoadLocal8, 1, ir::oAdd, 8, ir::oPush, ir::oLoadLocalPtr, 0, ir::oPush,
        ir::oLoadLocalPtr, 2, ir::oPush, ir::oValuePtr, w(kDoubleAdd), ir::oCallValue, 0},
       [&](Bytes& b) {
         // One operand is the address of a field, computed from the pointer in slot 1 plus 8, and
         // so has no frame offset to name. All three addresses are pushed, and oDoubleAdd works on
         // those words in place of a call.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 8).Op(bc::oAdd, 8).Op(bc::oPush).Op(bc::oLoadLocalPtr, 0);
         b.Op(bc::oPush).Op(bc::oLoadLocalPtr, 16).Op(bc::oPush).Op(bc::oDoubleAdd);
       },
       3,
       1},
      {"a value-block element's 4-byte field read in place, and its address",
       {ir::oBeginCall,
        3,
        ir::oLoadLocal4,
        3,
        ir::oPush,
        ir::oLoadLocalPtr,
        5,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oValuePtr,
        element,
        ir::oCallValue,
        1,
        ir::oLoadLocalPtr,
        5,
        ir::oLoadMemOffset4,
        4,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        4,
        ir::oPush,
        ir::oLoadLocal8,
        1,
        ir::oPushThis,
        ir::oValuePtr,
        place,
        ir::oCallValue,
        1},
       [&](Bytes& b) { b.Op(bc::oBlockField4Locals, 0, 24 | 4 << 16).Op(bc::oBlockAddressLocals, 8, 28); }},
      {"an element copied into a local is copied",
       {ir::oBeginCall,
        3,
        ir::oLoadLocal4,
        3,
        ir::oPush,
        ir::oLoadLocalPtr,
        6,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oValuePtr,
        element,
        ir::oCallValue,
        1,
        ir::oLoadLocalPtr,
        6,
        ir::oLoadMemOffset4,
        4},
       [&](Bytes& b) {
         // Slot 6 is an ordinary local, which later code may read, so the whole element must
         // really be copied there. The row before it uses the temporary slot 5, where reading the
         // one field straight from the array is enough.
         b.Op(bc::oBeginPushLocal4, 24).Op(bc::oLoadLocalPtr, 40).Op(bc::oPush).Op(bc::oLoadLocal8Check, 0);
         b.Op(bc::oPushThis).Word(bc::oCallThis, static_cast<uint64_t>(element)).Op(bc::oLoadLocalPtr, 40);
         b.Op(bc::oLoadMemOffset4, 4);
       },
       3,
       1},
  };
  // A statement's condition (the jump followed by its body's scope): one
  // compare jump on E, after a local's load where neither operand is in E.
  const auto condition = [&](const Cells& compare) {
    // Makes a compare into a statement's condition: mask, jump if false, then an empty scope and
    // the label. The scope right after the jump is what marks a condition. It writes no bytes, so
    // the jump lands directly behind itself and its distance is its own length: 9 bytes for an
    // opcode and two 4-byte operands, 5 for one operand.
    Cells c = compare;
    c.insert(c.end(), {ir::oAnd, 1, ir::oJmpIfFalse, 0, ir::oScopeBegin, ir::oScopeEnd, ir::oLabel, 0});
    return c;
  };
  const Cells doubles = {
      ir::oBeginCall, 2, ir::oLoadLocalPtr, 1, ir::oPush, ir::oLoadLocalPtr, 0, ir::oPush, ir::oValuePtr, w(kDoubleLt),
      ir::oCallValue, 0};
  const std::vector<Row> jumps = {
      {"a float product against a local", condition(floatCall(w(kFloatLt), y, product)),
       [&](Bytes& b) {
         // The product is already in E, so the compare and its jump become one instruction naming
         // only y's offset, 28.
         b.Op(bc::oFloatMulOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat);
         b.Op(bc::oJmpUnlessFloatLtLocal, 9, 28);
       }},
      {"a constant against a float product, the compare turned round", condition(floatCall(w(kFloatLt), product, two)),
       [&](Bytes& b) {
         // The source says 2 < product. The jump compares E, which holds the product, with its
         // constant, so the sides change places and less-than becomes greater-than.
         b.Op(bc::oFloatMulOf, FloatOperands(kFloatLocal, kFloatConstant, 24), kTwoFloat);
         b.Op(bc::oJmpUnlessFloatGtConstant, 9, kTwoFloat);
       }},
      {"two float locals: the first loaded", condition(floatCall(w(kFloatLt), y, x)),
       [&](Bytes& b) { b.Op(bc::oLoadLocal4, 24).Op(bc::oJmpUnlessFloatLtLocal, 9, 28); }},
      {"a constant and a float local: the local loaded, the compare turned round",
       condition(floatCall(w(kFloatLt), x, two)),
       [&](Bytes& b) { b.Op(bc::oLoadLocal4, 24).Op(bc::oJmpUnlessFloatGtConstant, 9, kTwoFloat); }},
      {"doubles in slots", condition(doubles), [&](Bytes& b) { b.Op(bc::oJmpUnlessDoubleLtLocals, 9, 0 | 8 << 16); }},
      {"the left side of && keeps its 0 or 1 where it jumps",
       join(floatCall(w(kFloatLt), y, x),
            {ir::oAnd, 1, ir::oJmpIfFalse, 0, ir::oRegionBegin, ir::oRegionEnd, ir::oLabel, 0}),
       [&](Bytes& b) { b.Op(bc::oFloatLtOf, FloatOperands(kFloatLocal, kFloatLocal, 24), 28).Op(bc::oJmpIfFalse, 5); }},
  };
  for (const Row& row : jumps) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    AllocRowSlots(g);
    g.labelCounter = 0;
    // The label has to be declared before a jump names it; the rows leave that to this line.
    g.code = join({ir::oNewLabel, 0}, row.cells);
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    expected.Head(row.words, row.marks, 48);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
  }
  for (const Row& row : rows) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    AllocRowSlots(g);
    g.code = row.cells;
    // Has to be set before Generate, which decides then whether a copy's source may be read at
    // once.
    g.literalAddresses.insert(Addr(&kTwo));  // as a double literal's emission marks it
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    expected.Head(row.words, row.marks, 48);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
  }
}

// Longs as doubles are: operators, compares, op= and the widening of an int
// on slots as one instruction each; an operand elsewhere (a field) keeps the
// in-place form on the call's words; a long literal is copied in by its
// bits; int's bitwise operators in place.
TEST(BytecodeGenerator, LongsAndWideAssignmentsInPlace) {
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  // Stand-ins for the run time's natives.
  constexpr uint64_t kLongXor = 0x7000'0000'2100, kLongLt = 0x7000'0000'2108, kLongXorAssign = 0x7000'0000'2110;
  constexpr uint64_t kIntToLong = 0x7000'0000'2118, kDoubleAddAssign = 0x7000'0000'2120, kIntXor = 0x7000'0000'2128;
  constexpr uint64_t kLongShl = 0x7000'0000'2130, kIntInc = 0x7000'0000'2138, kIntAddAssign = 0x7000'0000'2140;
  RegisterInPlaceNative(kIntInc, bc::oIntIncLocal, 1);
  RegisterInPlaceNative(kIntAddAssign, bc::oIntAddToLocal, 2);
  RegisterInPlaceNative(kLongXor, bc::oLongXor, 3);
  RegisterInPlaceNative(kLongShl, bc::oLongShl, 3);
  RegisterInPlaceNative(kLongLt, bc::oLongLt, 2);
  RegisterInPlaceNative(kLongXorAssign, bc::oLongXorAssign, 2);
  RegisterInPlaceNative(kIntToLong, bc::oIntToLong, 2);
  RegisterInPlaceNative(kDoubleAddAssign, bc::oDoubleAddAssign, 2);
  RegisterInPlaceNative(kIntXor, bc::oIntXor, 2);
  static const int64_t kSeven = 7;
  // Slots: longs 0, 1, 2 at 0, 8, 16; ints 3, 4 at 24, 28; a temporary
  // long 5 at 32 and a plain one 6 at 40.
  const auto call = [](int64_t f, std::vector<Cells> words) {
    // Pushes the words in the order listed and opens the call with their count. As arguments go
    // last to first, call(kLongXor, {slot(1), slot(0), slot(2)}) means slot 2 = slot 0 ^ slot 1,
    // with the address of the result pushed last.
    Cells c = {ir::oBeginCall, static_cast<int64_t>(words.size())};
    for (const Cells& word : words) {
      c.insert(c.end(), word.begin(), word.end());
      c.push_back(ir::oPush);
    }
    c.insert(c.end(), {ir::oValuePtr, f, ir::oCallValue, 0});
    return c;
  };
  const auto slot = [](int64_t k) { return Cells{ir::oLoadLocalPtr, k}; };
  // The address eight bytes into the object that slot 1 points to: an operand that does not lie in
  // the frame, and so keeps the forms that work on frame offsets from applying.
  const Cells field = {ir::oLoadLocal8, 1, ir::oAdd, 8};
  const std::vector<Row> rows = {
      {"a long operator on slots, the result's address not loaded again",
       [&] {
         // The extra load at the end asks for the result's address, which the native would have
         // left in the value register. The expected bytes do not contain it, as nothing reads it
         // there.
         Cells c = call(w(kLongXor), {slot(1), slot(0), slot(2)});
         c.insert(c.end(), {ir::oLoadLocalPtr, 2});
         return c;
       }(),
       [](Bytes& b) { b.Op(bc::oLongXorLocals, 16 | 0 << 16, 8); }},
      {"a long compare of slots, its operands in the native's order", call(w(kLongLt), {slot(1), slot(0)}),
       [](Bytes& b) { b.Op(bc::oLongLtLocals, 0, 8); }},
      {"a long op= of slots", call(w(kLongXorAssign), {slot(1), slot(0)}),
       [](Bytes& b) { b.Op(bc::oLongXorAssignLocals, 0, 8); }},
      {"an int local widened into a slot", call(w(kIntToLong), {{ir::oLoadLocal4, 3}, slot(2)}),
       [](Bytes& b) { b.Op(bc::oIntToLongLocals, 16, 24); }},
      {"a shift by a literal: the literal copied in by its bits, then the slots",
       [&] {
         // Two statements in a row: the literal 7 is copied into slot 6, then slot 0 is shifted by
         // slot 6 into the temporary slot 5.
         Cells c = call(w(Addr(&CopyLong)), {{ir::oValuePtr, w(Addr(&kSeven))}, slot(6)});
         const Cells shift = call(w(kLongShl), {slot(6), slot(0), slot(5)});
         c.insert(c.end(), shift.begin(), shift.end());
         return c;
       }(),
       [](Bytes& b) {
         // The copy leaves its address in E, as the native does: a call begins next, not a load.
         b.Word(bc::oValue, 7).Op(bc::oSaveLocal8, 40).Op(bc::oLoadLocalPtr, 40);
         // The result's offset, 32, is in the low half of the first operand and the shifted
         // value's, 0, in the high half; the count is read from slot 6 at 40.
         b.Op(bc::oLongShlLocals, 32 | 0 << 16, 40);
       }},
      {"a double op= of a field keeps the form on the call's words", call(w(kDoubleAddAssign), {slot(0), field}),
       [](Bytes& b) {
         // The destination is a field, so both addresses are pushed, source first, and the
         // instruction finds them on the stack: 2 words.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, 0).Op(bc::oPush).Op(bc::oLoadLocal8, 8).Op(bc::oAdd, 8);
         b.Op(bc::oPush).Op(bc::oDoubleAddAssign);
       },
       2, 1},
      {"an int bitwise operator in place", call(w(kIntXor), {{ir::oLoadLocal4, 4}, {ir::oLoadLocal4, 3}}),
       [](Bytes& b) { b.Op(bc::oBeginPushLocal4, 28).Op(bc::oPushLocal4, 24).Op(bc::oIntXor); }, 2, 1},
      {"a field's ++ and += on the call's words, where a local's have their own forms",
       [&] {
         Cells c = call(w(kIntInc), {field});
         const Cells add = call(w(kIntAddAssign), {{ir::oLoadLocal4, 3}, field});
         c.insert(c.end(), add.begin(), add.end());
         return c;
       }(),
       [](Bytes& b) {
         // oIntIncAt and oIntAddAssignAt take the destination's address from a pushed word, unlike
         // oIntIncLocal and oIntAddToLocal, which carry a frame offset. The first needs one word
         // and the second two, so the head asks for 2.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 8).Op(bc::oAdd, 8).Op(bc::oPush).Op(bc::oIntIncAt);
         b.Op(bc::oBeginPushLocal4, 24).Op(bc::oLoadLocal8, 8).Op(bc::oAdd, 8).Op(bc::oPush).Op(bc::oIntAddAssignAt);
       },
       2, 1},
      {"an int computed into E widened into a slot",
       call(w(kIntToLong), {{ir::oBeginCall, 2, ir::oLoadLocal4, 4, ir::oPush, ir::oLoadLocal4, 3, ir::oPush,
                             ir::oValuePtr, w(kIntXor), ir::oCallValue, 0},
                            slot(2)}),
       [](Bytes& b) {
         // The result of the xor is still in E, so the widening takes it from there and names only
         // the destination at 16. The outer call never begins; the 2 words are the operands of the
         // xor.
         b.Op(bc::oBeginPushLocal4, 28).Op(bc::oPushLocal4, 24).Op(bc::oIntXor);
         b.Op(bc::oIntToLongOfE, 16);
       },
       2, 1},
      {"an operand's address kept in a word slot and read back is read where it lies",
       call(w(kLongXorAssign), {{ir::oLoadLocalPtr, 1, ir::oSaveLocal8, 6, ir::oLoadLocal8, 6}, slot(0)}),
       [](Bytes& b) { b.Op(bc::oLoadLocalPtr, 8).Op(bc::oSaveLocal8, 40).Op(bc::oLongXorAssignLocals, 0, 8); }},
      {"an object array's length", call(w(ArrayNativeEntries<ObjectArray>::Len()), {{ir::oLoadLocal8, 1}}),
       [](Bytes& b) { b.Op(bc::oBeginPushLocal8, 8).Op(bc::oObjectArrayLen); }},
      {"a checked field's address pushed as one instruction",
       call(w(kIntInc), {{ir::oLoadLocal8, 1, ir::oNullCheck, ir::oAdd, 12}}),
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oPushFieldAddress, 8, 12).Op(bc::oIntIncAt); }},
      {"an int local and a constant without a call; a constant first keeps the call",
       [&] {
         // The two calls differ in operand order. In the first the constant is pushed first, so
         // the local is the left operand. In the second the local is pushed first, which makes the
         // constant 5 the left one.
         Cells c = call(w(kIntXor), {{ir::oValue, 255}, {ir::oLoadLocal4, 3}});
         const Cells none = call(w(Addr(&IntAdd)), {{ir::oLoadLocal4, 3}, {ir::oValue, 5}});
         c.insert(c.end(), none.begin(), none.end());
         return c;
       }(),
       [](Bytes& b) {
         // The first operand packs the slot's offset, 24, in its lower bits and the operator's
         // number from bit 24 up; the constant follows as the second operand.
         b.Op(bc::oIntLocalOpConstant, 24 | bc::kIntConstantXor << 24, 255);
         // The constant first: the operator's form of two words.
         b.Op(bc::oBeginPushLocal4, 24).Word(bc::oPushValue, 5).Op(bc::oIntAdd);
       },
       2, 1},
      {"an interface pointer's complete object", call(w(Addr(&CompleteObjectOf)), {{ir::oLoadLocal8, 1}}),
       [](Bytes& b) { b.Op(bc::oBeginPushLocal8, 8).Op(bc::oCompleteObject); }},
  };
  for (const Row& row : rows) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    AllocRowSlots(g);
    g.code = row.cells;
    g.literalAddresses.insert(Addr(&kSeven));  // as a long literal's emission marks it
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    expected.Head(row.words, row.marks, 48);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
    // Lowered plain, the same code calls its natives.
    SetLoweringForms(LoweringForms::kPlainOnly);
    // The same cells go through a second generator with its own slots. The setting is global, so
    // it is put back to kAll straight after Generate, before anything is checked, and the next row
    // is lowered in full again.
    InterpreterGenerator plain(&factory);
    AllocRowSlots(plain);
    plain.code = row.cells;
    plain.Generate(&size);
    SetLoweringForms(LoweringForms::kAll);
    const std::vector<uint8_t> code = Code(plain);
    // Steps from opcode to opcode by instruction size, because operand bytes may have any value
    // and must not be taken for opcodes. The plain set is the range from kFirstOpcode to
    // oCheckWeak.
    for (size_t at = 0; at < code.size(); at += static_cast<size_t>(bc::InstructionSize(code[at])))
      EXPECT_TRUE(code[at] >= bc::kFirstOpcode && code[at] <= bc::oCheckWeak) << row.name << " at " << at;
  }
}

// What making an object takes: its memory of a constant size, the stores of
// constants and locals into its fields, and the fresh reference a function
// returns, which moves to the caller without a count up and down.
TEST(BytecodeGenerator, AllocationsFieldStoresAndFreshReturns) {
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  const std::vector<Row> rows = {
      {"a constant and a local stored into fields of a local object, checked or not",
       {ir::oLoadLocal8, 0, ir::oSave, 0, ir::oValue, 7, ir::oSaveToP4, 1, ir::oLoadLocal8, 0, ir::oNullCheck, ir::oAdd,
        8, ir::oSave, 0, ir::oLoadLocal8, 1, ir::oSaveToP8, 1},
       [](Bytes& b) {
         // The value is loaded first and the store then names the object's slot offset and the
         // field's offset: 0, 0 for the first and 0, 8 for the second. The null check written in
         // the second store's cells has no instruction of its own here.
         b.Word(bc::oValue, 7).Op(bc::oStoreToField4, 0, 0).Op(bc::oLoadLocal8, 8).Op(bc::oStoreToField8, 0, 8);
       }},
      {"a store whose address is read from P afterwards keeps its form",
       {ir::oLoadLocal8, 0, ir::oAdd, 8, ir::oSave, 0, ir::oValue, 7, ir::oSaveToP4, 1, ir::oRestore},
       [](Bytes& b) {
         // oRestore reads the address that oSave put into P. The fused store would not leave it
         // there, so the separate steps stay.
         b.Op(bc::oLoadLocal8, 0).Op(bc::oAdd, 8).Op(bc::oSave).Word(bc::oValue, 7).Op(bc::oSaveToP4).Op(bc::oRestore);
       }},
      {"a value computed for the store keeps its form",
       {ir::oLoadLocal8, 0, ir::oSave, 0, ir::oLoadLocal8, 1, ir::oLoadMemOffset4, 4, ir::oSaveToP4, 1},
       [](Bytes& b) {
         // Only a constant or a bare local fuses with the store. This value takes a memory read,
         // so the object's address is saved in P first and stays there while E is used for the
         // value.
         b.Op(bc::oLoadLocal8, 0).Op(bc::oSave).Op(bc::oLoadLocal8, 8).Op(bc::oLoadMemOffset4, 4).Op(bc::oSaveToP4);
       }},
      {"memory of a constant size",
       {ir::oBeginCall, 1, ir::oValue, 24, ir::oPush, ir::oCall, w(Addr(&TavroAllocate)), 0, ir::oSetThis},
       [](Bytes& b) { b.Op(bc::oAllocate, 24).Op(bc::oSetThis); }},
      {"a fresh reference kept in a slot on its way out: no count up and down",
       {ir::oSaveTemp, 0, ir::oSaveLocal8, 1, ir::oLoadLocal8, 1, ir::oIncref, ir::oRet},
       [](Bytes& b) { b.Op(bc::oSaveLocal8, 8).Op(bc::oRet); }},
      {"one read back from another slot is counted and its temporary released",
       {ir::oSaveTemp, 0, ir::oSaveLocal8, 1, ir::oLoadLocal8, 0, ir::oIncref, ir::oRet},
       [](Bytes& b) {
         // The value returned is read from slot 0, which is also the temporary to be released. It
         // is therefore counted up before the release takes one count away, and saved across the
         // release. In the row above the value comes straight from the slot it was just stored in,
         // so both steps cancel out.
         b.Op(bc::oSaveLocal8, 0).Op(bc::oSaveLocal8, 8).Op(bc::oLoadLocal8, 0).Op(bc::oIncref);
         b.Op(bc::oSave).Op(bc::oDerefLocal, 0).Op(bc::oRestore).Op(bc::oRet);
       }},
  };
  for (const Row& row : rows) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    g.code = row.cells;
    int32_t size = 0;
    g.Generate(&size);
    Bytes expected;
    expected.Head(row.words, row.marks, 20);
    row.body(expected);
    EXPECT_EQ(Code(g), expected.bytes) << row.name;
  }
}

// The head alone: oMaxStack with two 4-byte operands takes 9 bytes and oStack with one takes 5. No
// return follows, because the cells have no oEnd to ask for one.
TEST(BytecodeGenerator, EmptyFunctionIsFourteenBytes) {
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  int32_t size = 0;
  g.Generate(&size);
  EXPECT_EQ(Code(g), Bytes().Head(1, 1, 0).bytes);
  EXPECT_EQ(size, 14);
  EXPECT_EQ(g.CodeStart()[0], bc::oMaxStack);
}

TEST(BytecodeGenerator, ScriptCallFusesIntoOneCallIAndLinkWritesTheAddress) {
  LogLevelScope quiet(kLogInfo);
  x86GeneratorFactory factory;
  FunctionDef callee;
  // A reference to a function can be lowered before its address is known. Link finds the address
  // in the FunctionDef for a named function and in the factory's lambdaCode for a lambda.
  callee.code = 0x7000'0000'4000;
  FunctionNode lambda;
  factory.lambdaCode[&lambda] = 0x7000'0000'5000;
  InterpreterGenerator g(&factory);
  g.EmitBeginCall();
  g.EmitValue(3);
  g.EmitPush();
  g.EmitFuncRef(&callee);
  g.EmitCallValue(0);
  g.EmitFuncRef(&callee);  // not called: the address is loaded
  g.Emit(ir::oLambdaRef, static_cast<int64_t>(reinterpret_cast<TavroWord>(&lambda)));
  g.EmitEnd();
  g.Generate(nullptr);
  Bytes expected;
  // Until Link runs, all three references hold kUnlinked. The called one is fused into oCallI, and
  // the two that are only read load the placeholder as a value.
  expected.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oPushValue, 3).Word(bc::oCallI, kUnlinked);
  expected.Word(bc::oValue, kUnlinked).Word(bc::oValue, kUnlinked).Op(bc::oRet);
  EXPECT_EQ(Code(g), expected.bytes);
  ASSERT_EQ(g.callFixups.size(), 3u);
  // 14 bytes of head, 1 of oBeginCall and 9 of oPushValue come before it.
  EXPECT_EQ(g.callFixups[0].codeOffset, 24);  // the oCallI's opcode byte
  g.Link();
  EXPECT_TRUE(g.callFixups.empty());
  Bytes linked;
  // Link overwrites the operands in place, so the code keeps its length and its jumps, and an
  // emptied fixup list shows that no reference was left over.
  linked.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oPushValue, 3).Word(bc::oCallI, callee.code);
  linked.Word(bc::oValue, callee.code).Word(bc::oValue, 0x7000'0000'5000).Op(bc::oRet);
  EXPECT_EQ(Code(g), linked.bytes);
}

TEST(BytecodeGenerator, JumpsGetTheDistanceFromTheirOwnOpcode) {
  LogLevelScope quiet(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.AllocSlot(4, false);
  const int32_t top = g.NewLabel();
  const int32_t out = g.NewLabel();
  g.EmitLabel(top);
  g.EmitInc();
  // The constant to compare with comes first, the label second. `top` is already placed, so its
  // distance is known at once, while jumps to `out` are filled in when the label is reached.
  g.EmitJumpIfLeq(0, top);  // backward
  g.EmitJumpIfEq(7, out);   // forward
  g.EmitJumpIfNeq(-2, out);
  g.EmitJumpIfGe(0, out);
  g.EmitJumpIfTrue(out);
  g.EmitJumpIfFalse(top);
  g.EmitJump(out);
  g.EmitLabel(out);
  g.Generate(nullptr);
  Bytes e;
  e.Head(1, 1, 4);
  const int32_t t = e.Here();
  e.Op(bc::oInc);
  e.JumpTo(bc::oJmpIfLeq, t, 0);
  // The positions of the unfinished jumps are collected and patched together below, since all of
  // them land at the end of the code. The constant -2 appears as the 32-bit pattern 0xFFFFFFFE.
  std::vector<int32_t> forward = {e.JumpForward(bc::oJmpIfEq, 7), e.JumpForward(bc::oJmpIfNeq, 0xFFFFFFFE),
                                  e.JumpForward(bc::oJmpIfGe, 0), e.JumpForward(bc::oJmpIfTrue)};
  e.JumpTo(bc::oJmpIfFalse, t);
  forward.push_back(e.JumpForward(bc::oJmpLabel));
  for (int32_t j : forward) e.Land(j);
  EXPECT_EQ(Code(g), e.bytes);
  int32_t back = 0;
  // Byte 14 is the oInc at the label and byte 15 the jump's opcode, so the distance starts at byte
  // 16. It is copied out with memcpy because it is not aligned.
  std::memcpy(&back, g.CodeStart() + 15 + 1, 4);
  EXPECT_EQ(back, -1);  // from the oJmpIfLeq at 15 to the label at 14
}

TEST(BytecodeGenerator, TraceIsWrittenOnlyAtLevelThree) {
  for (int32_t level : {kLogInfo, kLogMax}) {
    LogLevelScope scope(level);
    TLogCapture log;
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    // The offsets in the trace are hexadecimal and follow from the sizes: 9 and 5 bytes of head,
    // oValue at 14 (00e), oAdd at 23 (017), the jump at 28 (01c) and, 9 bytes later, oRet at 37
    // (025). The label writes no code and no line.
    g.code = {ir::oNewLabel, 0, ir::oValue, 5, ir::oAdd, -1, ir::oJmpIfEq, 2, 0, ir::oLabel, 0, ir::oRet};
    g.labelCounter = 0;
    g.Generate(nullptr);
    if (level == kLogInfo) {
      EXPECT_TRUE(log.lines.empty());
      continue;
    }
    // Operands as emitted: oMaxStack before its patch, the label number before its distance.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"000 oMaxStack 0 0", "009 oStack 0", "00e oValue 5",
                                                   "017 oAdd ffffffff", "01c oJmpIfEq 0 2", "025 oRet"}));
  }
}

TEST(BytecodeGenerator, CodePastOneBufferGrowsAndTheTraceContinues) {
  LogLevelScope scope(kLogMax);
  TLogCapture log;
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  // Values start at 1 because 0 would be lowered to the one-byte oNull and upset the arithmetic
  // below, which counts 9 bytes for each value.
  for (int k = 0; k < 1000; ++k) g.EmitValue(k + 1);
  g.EmitEnd();
  int32_t size = 0;
  g.Generate(&size);
  EXPECT_EQ(size, 14 + 1000 * 9 + 1);  // the bytes written, not the buffer's capacity
  // Two lines for the head, a thousand for the values and one for the return.
  ASSERT_EQ(log.lines.size(), 1003u);
  EXPECT_EQ(log.lines[455], "ffb oValue 1c6");  // the instruction that crosses 4096 bytes
  EXPECT_EQ(log.lines[456], "1004 oValue 1c7");
  EXPECT_EQ(log.lines.back(), "2336 oRet");
  EXPECT_EQ(g.CodeStart()[size - 1], bc::oRet);
  uint64_t last = 0;
  // The last byte is oRet, so the eight before it are the operand of the last oValue.
  std::memcpy(&last, g.CodeStart() + size - 9, 8);
  EXPECT_EQ(last, 1000u);
}

// A statement's condition whose last instruction is short and ends the first
// 4,096-byte buffer: the compare-jump lowering reads no operand past it.
TEST(BytecodeGenerator, ConditionEndingTheBufferIsReadNoFurther) {
  LogLevelScope quiet(kLogInfo);
  // The 14-byte head, 449 values of 9 bytes and 8 adds of 5: the oInc is byte 4,095.
  Cells cells = {ir::oNewLabel, 0};
  Bytes expected;
  expected.Head(1, 1, 0);
  for (int k = 0; k < 449; ++k) {
    cells.insert(cells.end(), {ir::oValue, k + 1});
    expected.Word(bc::oValue, static_cast<uint64_t>(k + 1));
  }
  for (int k = 0; k < 8; ++k) {
    cells.insert(cells.end(), {ir::oAdd, 1});
    expected.Op(bc::oAdd, 1);
  }
  // 14 + 449 * 9 + 8 * 5 = 4095. If an instruction's size changes, this stops the test before it
  // checks a layout that no longer reaches the buffer's end.
  ASSERT_EQ(expected.Here(), 4095);
  // The oInc is one byte long and fills the buffer. The scope after the jump makes this a
  // condition, so the lowering looks back at the last instruction for a compare to merge with,
  // finds none and writes the plain oJmpIfFalse.
  cells.insert(cells.end(), {ir::oInc, ir::oJmpIfFalse, 0, ir::oScopeBegin, ir::oScopeEnd, ir::oLabel, 0});
  expected.Op(bc::oInc);
  expected.Land(expected.JumpForward(bc::oJmpIfFalse));
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.labelCounter = 0;
  g.code = cells;
  int32_t size = 0;
  g.Generate(&size);
  EXPECT_EQ(Code(g), expected.bytes);
}

// A jump leaves scopes without passing their ends, so it has to release their slots itself, before
// the jump instruction. The scope ends still write their own releases for the path that falls
// through, which is why most cases show a release twice.
TEST(BytecodeGenerator, JumpsReleaseTheScopesTheyLeave) {
  LogLevelScope quiet(kLogInfo);
  const int64_t d = static_cast<int64_t>(kDtor);
  struct Case {
    const char* name;
    Cells cells;
    std::function<void(Bytes&)> body;
  };
  const std::vector<Case> cases = {
      {"forward out of two scopes",
       {ir::oNewLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oScopeBegin, ir::oLocalDtor, 1, d, 1,
        ir::oJmpLabel, 0, ir::oScopeEnd, ir::oScopeEnd, ir::oLabel, 0},
       [](Bytes& b) {
         // The jump releases from the outer scope inwards, slot 0 and then slot 1, whereas the
         // scope ends that follow run from the inner one outwards. Slot 1 is registered as wide
         // and is released through its address.
         ReleaseOf(b, 0, kDtor, false);
         ReleaseOf(b, 8, kDtor, true);
         const int32_t j = b.JumpForward(bc::oJmpLabel);
         ReleaseOf(b, 8, kDtor, true);
         ReleaseOf(b, 0, kDtor, false);
         b.Land(j);
       }},
      {"forward out of the inner scope only",
       {ir::oNewLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oScopeBegin, ir::oLocalDtor, 1, d, 0,
        ir::oJmpLabel, 0, ir::oScopeEnd, ir::oLabel, 0, ir::oScopeEnd},
       [](Bytes& b) {
         // The label lies inside the outer scope, so slot 0 stays alive across the jump and is
         // released once, at that scope's end.
         ReleaseOf(b, 8, kDtor, false);
         const int32_t j = b.JumpForward(bc::oJmpLabel);
         ReleaseOf(b, 8, kDtor, false);
         b.Land(j);
         ReleaseOf(b, 0, kDtor, false);
       }},
      {"backward out of a loop body",
       {ir::oNewLabel, 0, ir::oLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oJmpLabel, 0, ir::oScopeEnd},
       [](Bytes& b) {
         // The label stands before the scope begins, so each turn of the loop would enter the
         // scope anew; its slot is released before the jump back.
         const int32_t top = b.Here();
         ReleaseOf(b, 0, kDtor, false);
         b.JumpTo(bc::oJmpLabel, top);
         ReleaseOf(b, 0, kDtor, false);
       }},
      {"within one scope",
       {ir::oNewLabel, 0, ir::oScopeBegin, ir::oLocalDtor, 0, d, 0, ir::oJmpLabel, 0, ir::oLabel, 0, ir::oScopeEnd},
       [](Bytes& b) {
         // Source and target are in the same scope, so the jump releases nothing.
         const int32_t j = b.JumpForward(bc::oJmpLabel);
         b.Land(j);
         ReleaseOf(b, 0, kDtor, false);
       }},
      {"a conditional jump into a block releases the statement temporaries first",
       {ir::oNewLabel, 0, ir::oSaveTemp, 1, ir::oJmpIfFalse, 0, ir::oScopeBegin, ir::oScopeEnd, ir::oLabel, 0,
        ir::oReleaseTemps},
       [](Bytes& b) {
         // The condition is in the value register when the temporary is released, hence oSave and
         // oRestore around it. Releasing it before the jump covers both ways on, and the
         // oReleaseTemps after the label adds nothing.
         b.Op(bc::oSaveLocal8, 8).Op(bc::oSave);
         ReleaseOf(b, 8, reinterpret_cast<TavroWord>(&StructDeref), false).Op(bc::oRestore);
         b.Land(b.JumpForward(bc::oJmpIfFalse));
       }},
  };
  for (const Case& c : cases) {
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    g.labelCounter = 0;
    g.code = c.cells;
    g.Generate(nullptr);
    Bytes e;
    e.Head(1, 1, 20);
    c.body(e);
    EXPECT_EQ(Code(g), e.bytes) << c.name;
  }
}

// Forty tracked regions: each has a bit of its own, spread over two mask
// words in front of the frame; the other slots move behind them.
// The unwind table: where each registered release's slot holds a value the
// function would still release, as offsets in the code (the head is 14 bytes).
TEST(BytecodeGenerator, UnwindTableGivesWhereEachSlotIsLive) {
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  // `live` lists half-open ranges of code offsets: the first offset counts, the second does not.
  // An empty list means that the function gets no table at all.
  struct Case {
    const char* name;
    Cells cells;
    std::vector<std::pair<int32_t, int32_t>> live;
    bool wide;
  };
  const Case cases[] = {
      // oNull 14, oSaveLocal8 15, oBeginCall 20, oCall 21, the release at 30.
      {"from the first store to the start of the scope end's release",
       {ir::oScopeBegin, ir::oLocalDtor, 0, w(kDtor), 0, ir::oValuePtr, 0, ir::oSaveLocal8, 0, ir::oBeginCall, 0,
        ir::oCall, w(kF), 0, ir::oScopeEnd, ir::oRet},
       {{20, 30}},
       false},
      // oBeginCall 14, oLoadLocalPtr 15, oPush 20, oCall 21; oBeginCall 30,
      // oCall 31, the release at 40.
      {"a wide slot once the call given its address has returned",
       {ir::oScopeBegin,
        ir::oLocalDtor,
        0,
        w(kDtor),
        1,
        ir::oBeginCall,
        0,
        ir::oLoadLocalPtr,
        0,
        ir::oPush,
        ir::oCall,
        w(kF),
        0,
        ir::oBeginCall,
        0,
        ir::oCall,
        w(kF),
        0,
        ir::oScopeEnd,
        ir::oRet},
       {{30, 40}},
       true},
      // oNull 14, oSaveLocal8 15; the return: oSave 20, the release 21,
      // oRestore 35, oRet 36; oBeginCall 37, oCall 38, the release at 47.
      {"a return's release leaves a hole and the code after it is live again",
       {ir::oScopeBegin, ir::oLocalDtor, 0, w(kDtor), 0, ir::oValuePtr, 0, ir::oSaveLocal8, 0, ir::oRet, ir::oBeginCall,
        0, ir::oCall, w(kF), 0, ir::oScopeEnd, ir::oRet},
       {{20, 21}, {37, 47}},
       false},
      // Never written: no entry, so nothing in the slot is ever released.
      {"a slot never written",
       {ir::oScopeBegin, ir::oLocalDtor, 0, w(kDtor), 0, ir::oBeginCall, 0, ir::oCall, w(kF), 0, ir::oScopeEnd,
        ir::oRet},
       {},
       false},
  };
  LogLevelScope quiet(kLogInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    ThreeSlots(g);
    g.code = c.cells;
    const TavroWord address = g.Generate(nullptr);
    // The table is looked up by the entry address of the code. These functions register one slot,
    // so it has one entry.
    const TavroUnwindTable* table = UnwindTableOf(address);
    if (c.live.empty()) {
      EXPECT_EQ(table, nullptr);
      continue;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->entries.size(), 1u);
    const TavroUnwindEntry& e = table->entries[0];
    EXPECT_EQ(e.live, c.live);
    EXPECT_EQ(e.slotOffset, 0);
    EXPECT_EQ(e.function, kDtor);
    EXPECT_EQ(e.wide, c.wide);
    // No case here opens a region, so the entry depends on no mask bit.
    EXPECT_EQ(e.maskBit, 0u);
    // Live at the start of an interval, not at its end.
    EXPECT_TRUE(e.LiveAt(c.live[0].first));
    EXPECT_FALSE(e.LiveAt(c.live[0].second));
    EXPECT_FALSE(e.LiveAt(c.live[0].first - 1));
  }
}

// Each region gets a bit that records whether it ran, so that its slot is released only then.
// Forty bits fill one 32-bit mask word and 8 bits of a second. The two words take the first 8
// bytes of the frame, which moves the other slots up by 8.
TEST(BytecodeGenerator, FortyRegionsEachGetTheirOwnMaskBit) {
  LogLevelScope quiet(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitInitMask();
  g.BeginGroup();
  std::vector<int32_t> slots;
  for (int r = 0; r < 40; ++r) {
    g.BeginRegion();
    // A word-sized local of its own for each region, released through kDtor; the returned number
    // is kept to find its offset later.
    slots.push_back(g.AllocLocal(8, kDtor, false));
    g.EndRegion();
  }
  g.EndGroup();
  g.EmitEnd();
  g.Generate(nullptr);
  const int32_t frame = g.frameSize + 8;
  Bytes e;
  e.Head(1, 1, static_cast<uint32_t>(frame));
  // Both mask words are zeroed at the start of the function. Then the group clears just the bits
  // of its own regions: all 32 in the first word, and the low 8 in the second, where ~0xFF leaves
  // the rest alone.
  e.Op(bc::oNull).Op(bc::oSaveLocal4, 0).Op(bc::oNull).Op(bc::oSaveLocal4, 4);
  e.Op(bc::oLoadLocal4, 0).Op(bc::oAnd, 0).Op(bc::oSaveLocal4, 0);
  e.Op(bc::oLoadLocal4, 4).Op(bc::oAnd, ~0xFFu).Op(bc::oSaveLocal4, 4);
  for (int r = 0; r < 40; ++r) {
    // Region 35, for example, has its bit in the word at offset 4 (35 / 32 * 4) and there bit 3,
    // so it sets the value 8.
    const uint32_t word = static_cast<uint32_t>(r / 32 * 4);
    e.Op(bc::oLoadLocal4, word).Op(bc::oOr, 1u << (r % 32)).Op(bc::oSaveLocal4, word);
  }
  // The last slot allocated holds the group's value; like the others it lies 8 bytes further on
  // than its recorded offset.
  const uint32_t groupSlot = static_cast<uint32_t>(g.slotOffsets.back() + 8);
  // The slot is not read back: the value register holds what it got.
  e.Op(bc::oSaveLocal8, groupSlot);
  e.Op(bc::oSave);
  for (int r = 0; r < 40; ++r) {
    const uint32_t word = static_cast<uint32_t>(r / 32 * 4);
    // Load the word, keep the region's bit, and jump past the release when it is zero. The tests
    // run in the order of the regions, inside one oSave and oRestore that protect the group's
    // value.
    e.Op(bc::oLoadLocal4, word).Op(bc::oAnd, 1u << (r % 32));
    const int32_t skip = e.JumpForward(bc::oJmpZ);
    ReleaseOf(e, static_cast<uint32_t>(g.slotOffsets[slots[r]] + 8), kDtor, false);
    e.Land(skip);
  }
  e.Op(bc::oRestore).Op(bc::oRet);
  EXPECT_EQ(Code(g), e.bytes);
}

TEST(BytecodeGenerator, LinesGoToTheSinkWithTheirCodePosition) {
  LogLevelScope quiet(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  std::vector<LineRecord> lines;
  g.lineSink = &lines;
  g.code = {ir::oLine, 3, ir::oInc, ir::oLine, 9, ir::oRet};
  g.Generate(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].codePosition, 14);
  EXPECT_EQ(lines[0].sourceLine, 3);
  EXPECT_EQ(lines[1].codePosition, 15);
  EXPECT_EQ(lines[1].sourceLine, 9);
  EXPECT_EQ(g.CodeLength(), 16);
}

TEST(BytecodeGenerator, ValuesThatAreNoOpcodeAreSkipped) {
  LogLevelScope quiet(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  // The third cell has the value of oDec in its low 32 bits and one more bit above them. It must
  // be compared at full width: if it were cut to 32 bits, a second oDec would appear in the code.
  g.code = {5, ir::oInc, int64_t{1} << 32 | ir::oDec, ir::oDec};
  g.Generate(nullptr);
  EXPECT_EQ(Code(g), Bytes().Head(1, 1, 0).Op(bc::oInc).Op(bc::oDec).bytes);
}

// Plain lowering writes each call, pair and release as the plain set spells
// it, where the full lowering fuses the same code.
TEST(BytecodeGenerator, PlainFormsWriteOnlyThePlainSet) {
  LogLevelScope quiet(kLogInfo);
  const auto w = [](uint64_t v) { return static_cast<int64_t>(v); };
  constexpr uint64_t kFloatAdd = 0x7000'0000'1208;
  RegisterInPlaceNative(kFloatAdd, bc::oFloatAdd, 2);
  const int64_t add = w(Addr(&IntAdd)), cells = w(ArrayNativeEntries<IntArray>::IndexInt());
  const int64_t deref = w(Addr(&StructDeref)), destroy = w(Addr(&DestroyString));
  const std::vector<Row> rows = {
      {"int operator of two locals",
       {ir::oBeginCall, 2, ir::oLoadLocal4, 2, ir::oPush, ir::oLoadLocal4, 2, ir::oPush, ir::oValuePtr, add,
        ir::oCallValue, 0},
       [&](Bytes& b) {
         // The full lowering makes one instruction of this. Here both operands are loaded and
         // pushed one by one and the native is called, so the head needs 2 words.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal4, 16).Op(bc::oPush).Op(bc::oLoadLocal4, 16).Op(bc::oPush);
         b.Word(bc::oCall, static_cast<uint64_t>(add));
       },
       2},
      {"float operator of a local and a constant",
       {ir::oBeginCall, 2, ir::oValueFloat, 0x40000000, ir::oPush, ir::oLoadLocal4, 2, ir::oPush, ir::oValuePtr,
        w(kFloatAdd), ir::oCallValue, 0},
       [&](Bytes& b) {
         // The float constant is loaded as its bits and pushed separately, although the native is
         // registered with an instruction of its own.
         b.Op(bc::oBeginCall).Word(bc::oValue, 0x40000000).Op(bc::oPush).Op(bc::oLoadLocal4, 16).Op(bc::oPush);
         b.Word(bc::oCall, kFloatAdd);
       },
       2},
      {"int element of locals, a constant pushed, parameters stored",
       {ir::oStoreParam4,
        2,
        0,
        ir::oStoreParam8,
        0,
        0,
        ir::oBeginCall,
        2,
        ir::oLoadLocal4,
        2,
        ir::oPush,
        ir::oLoadLocal8,
        0,
        ir::oNullCheck,
        ir::oPushThis,
        ir::oCall,
        cells,
        1,
        ir::oBeginCall,
        1,
        ir::oValue,
        7,
        ir::oPush,
        ir::oCall,
        w(kF),
        0},
       [&](Bytes& b) {
         // A parameter passes through the value register: oLoadParam, then a store of the slot's
         // size. The load of the array and its null check also stay two instructions, and the
         // constant 7 is loaded before it is pushed.
         b.Op(bc::oLoadParam, 0).Op(bc::oSaveLocal4, 16).Op(bc::oLoadParam, 0).Op(bc::oSaveLocal8, 0);
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal4, 16).Op(bc::oPush).Op(bc::oLoadLocal8, 0).Op(bc::oNullCheck);
         b.Op(bc::oPushThis).Word(bc::oCallThis, static_cast<uint64_t>(cells));
         b.Op(bc::oBeginCall).Word(bc::oValue, 7).Op(bc::oPush).Word(bc::oCall, kF);
       },
       2},
      {"releases of a reference, a string and another value are calls",
       {ir::oScopeBegin, ir::oLocalDtor, 0, deref, 0, ir::oLocalDtor, 1, destroy, 1, ir::oLocalDtor, 0, w(kDtor), 0,
        ir::oSaveLocal8, 0, ir::oSaveLocal8, 1, ir::oScopeEnd},
       [&](Bytes& b) {
         // A reference is loaded and dropped by oDeref. The string is registered as wide, so its
         // destructor gets the slot's address, and the third release passes the word itself. They
         // follow the order in which they were registered.
         b.Op(bc::oSaveLocal8, 0).Op(bc::oSaveLocal8, 8).Op(bc::oLoadLocal8, 0).Op(bc::oDeref);
         b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, 8).Op(bc::oPush).Word(bc::oCall, static_cast<uint64_t>(destroy));
         b.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 0).Op(bc::oPush).Word(bc::oCall, kDtor);
       }},
      {"a string temporary's release keeps the value register by saving it",
       {ir::oBeginCall, 1, ir::oTempDtor, 1, destroy, 1, ir::oLoadLocalPtr, 1, ir::oPush, ir::oCall, w(kF), 0},
       [&](Bytes& b) {
         // The release is an ordinary call here, which would overwrite the result of kF in the
         // value register, so it is wrapped in oSave1 and oRestore1. The full lowering's
         // oDestroyStringLocal leaves that register alone.
         b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, 8).Op(bc::oPush).Word(bc::oCall, kF).Op(bc::oSave1);
         b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, 8).Op(bc::oPush).Word(bc::oCall, static_cast<uint64_t>(destroy));
         b.Op(bc::oRestore1);
       }},
  };
  // Walks the code by instruction size and fails on the first opcode outside the plain range, so
  // operand bytes are not mistaken for opcodes.
  const auto plainOnly = [](const std::vector<uint8_t>& code) {
    for (size_t at = 0; at < code.size(); at += static_cast<size_t>(bc::InstructionSize(code[at])))
      if (code[at] < bc::kFirstOpcode || code[at] > bc::oCheckWeak) return false;
    return true;
  };
  for (const Row& row : rows) {
    for (const LoweringForms forms : {LoweringForms::kAll, LoweringForms::kPlainOnly}) {
      // The forms are chosen by a global setting, read while Generate runs. It is put back right
      // after, so neither the checks below nor a later test see the plain setting.
      SetLoweringForms(forms);
      x86GeneratorFactory factory;
      InterpreterGenerator g(&factory);
      ThreeSlots(g);
      g.code = row.cells;
      g.Generate(nullptr);
      SetLoweringForms(LoweringForms::kAll);
      if (forms == LoweringForms::kAll) {
        // The row shows something the plain lowering must spell out.
        EXPECT_FALSE(plainOnly(Code(g))) << row.name;
        continue;
      }
      Bytes expected;
      expected.Head(row.words, row.marks, 20);
      row.body(expected);
      EXPECT_EQ(Code(g), expected.bytes) << row.name;
      EXPECT_TRUE(plainOnly(Code(g))) << row.name;
    }
  }
}

}  // namespace

}  // namespace bytecode_generator_test
