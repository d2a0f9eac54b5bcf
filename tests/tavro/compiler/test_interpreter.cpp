// The interpreter: instruction edge cases, the call bridges with 0 to 8
// words, re-entry from natives, the record of active runs, failures that
// unwind several runs to a guard, and the mended cases (calls through null
// values, too many words, cleared locals, standard exceptions in natives).
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"
#include "tavro/support/bytecode_builder.h"
#include "tavro/support/sample_programs.h"
#include "tavro/support/test_runtime.h"

namespace interpreter_test {

using tavro_test::Bytes;
using tavro_test::TestCode;
using TestVtable = ::TestVtable;
using TestRuntime = ::TestRuntime;

namespace {

// Multiplies each word by its position, so that a swap shows: (101, 102) gives 101 + 204 = 305,
// the other order 102 + 202 = 304. Without words the result is 0.
template <class... A>
TavroWord Weighted(A... a) {
  TavroWord sum = 0, k = 1;
  ((sum += k++ * a), ...);
  return sum;
}

using W = TavroWord;
template <class F>
TavroWord Addr(F f) {
  return reinterpret_cast<TavroWord>(f);
}
// Indexed by the number of words: kWeighted[n] is the native that takes n.
const TavroWord kWeighted[] = {
    Addr(&Weighted<>),
    Addr(&Weighted<W>),
    Addr(&Weighted<W, W>),
    Addr(&Weighted<W, W, W>),
    Addr(&Weighted<W, W, W, W>),
    Addr(&Weighted<W, W, W, W, W>),
    Addr(&Weighted<W, W, W, W, W, W>),
    Addr(&Weighted<W, W, W, W, W, W, W>),
    Addr(&Weighted<W, W, W, W, W, W, W, W>),
};

// The TestCode object owns the bytes for the length of the run; just the E half of the result is
// returned.
TavroWord RunCode(const Bytes& b, std::initializer_list<TavroWord> args = {}) {
  TestCode code(b);
  return Interpret(code.address(), args).e;
}

// E = x, then a conditional jump: 20 when taken, 10 when not.
TavroWord Branch(uint8_t jump, uint64_t x, uint32_t second = 0, int32_t local = 0) {
  Bytes b;
  // Local 0 is filled for all jumps, though only oJmpIfLeq and oJmpIfGe compare E with it. The
  // value passes through E, so this must come before E is loaded with x.
  b.Head(1, 1, 8).Word(bc::oValue, static_cast<uint64_t>(static_cast<int64_t>(local))).Op(bc::oSaveLocal4, 0);
  b.Word(bc::oValue, x);
  // Jumps of nine bytes carry a second operand. For oJmpIfEq and oJmpIfNeq that is the constant to
  // compare with; for the other nine-byte jumps it is the local's offset, here 0.
  const int32_t j =
      b.JumpForward(jump, bc::InstructionSize(jump) == 9 && jump != bc::oJmpIfEq && jump != bc::oJmpIfNeq ? 0 : second);
  b.Word(bc::oValue, 10).Op(bc::oRet);
  // Fills in the target of the forward jump, which was not known when the jump was written.
  b.Land(j);
  b.Word(bc::oValue, 20).Op(bc::oRet);
  return RunCode(b);
}

TEST(Interpreter, ConditionalJumps) {
  struct Case {
    const char* name;
    uint8_t jump;
    uint64_t e;
    uint32_t constant;
    int32_t local;
    TavroWord expected;
  };
  // Sign-extended to 64 bits, so its low half is 0xFFFFFFFD. The jumps that read 32 bits must see
  // -3 in it.
  const uint64_t minus3 = static_cast<uint64_t>(int64_t{-3});
  // True and false are not opposites here: oJmpIfTrue wants a low half of exactly 1, while
  // oJmpIfFalse wants the whole word to be 0. A 2 satisfies neither. oJmpIfGe, despite its name,
  // is taken on greater alone and is the exact opposite of oJmpIfLeq.
  const Case cases[] = {
      {"true on exactly 1", bc::oJmpIfTrue, 1, 0, 0, 20},
      {"true not on 2", bc::oJmpIfTrue, 2, 0, 0, 10},
      {"true reads 32 bits", bc::oJmpIfTrue, 0x1'0000'0001, 0, 0, 20},
      {"false on 0", bc::oJmpIfFalse, 0, 0, 0, 20},
      {"false tests the whole word", bc::oJmpIfFalse, 0x1'0000'0000, 0, 0, 10},
      {"jmpz on 0", bc::oJmpZ, 0, 0, 0, 20},
      {"jmpz not on 1", bc::oJmpZ, 1, 0, 0, 10},
      {"eq", bc::oJmpIfEq, 7, 7, 0, 20},
      {"eq reads 32 bits", bc::oJmpIfEq, minus3, 0xFFFFFFFD, 0, 20},
      {"eq differs", bc::oJmpIfEq, 8, 7, 0, 10},
      {"neq", bc::oJmpIfNeq, 8, 7, 0, 20},
      {"neq same", bc::oJmpIfNeq, 7, 7, 0, 10},
      {"leq signed", bc::oJmpIfLeq, minus3, 0, 3, 20},
      {"leq equal", bc::oJmpIfLeq, 3, 0, 3, 20},
      {"leq greater", bc::oJmpIfLeq, 4, 0, 3, 10},
      {"ge signed", bc::oJmpIfGe, minus3, 0, 3, 10},
      {"ge strictly greater", bc::oJmpIfGe, 4, 0, 3, 20},
      {"ge not on equal", bc::oJmpIfGe, 3, 0, 3, 10},
      {"ge against a negative local", bc::oJmpIfGe, 0, 0, -1, 20},
  };
  for (const Case& c : cases) EXPECT_EQ(Branch(c.jump, c.e, c.constant, c.local), c.expected) << c.name;
}

TEST(Interpreter, ArithmeticAndFourByteValues) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> body;
    TavroWord expected;
  };
  const std::vector<Case> cases = {
      {"oAdd sign-extends its constant", [](Bytes& b) { b.Word(bc::oValue, 5).Op(bc::oAdd, 0xFFFFFFFF); }, 4},
      {"oAnd makes a condition 0 or 1", [](Bytes& b) { b.Word(bc::oValue, 2).Op(bc::oAnd, 1); }, 0},
      {"oOr", [](Bytes& b) { b.Word(bc::oValue, 0x10).Op(bc::oOr, 3); }, 0x13},
      {"oInc oDec", [](Bytes& b) { b.Word(bc::oValue, 9).Op(bc::oInc).Op(bc::oInc).Op(bc::oDec); }, 10},
      {"oLoadLocal4 reads 32 bits",
       [](Bytes& b) { b.Word(bc::oValue, 0x5'0000'0007).Op(bc::oSaveLocal8, 0).Op(bc::oLoadLocal4, 0); }, 7},
      {"oSaveLocal4 writes 32 bits",
       [](Bytes& b) {
         // Sets all 64 bits of the local first. The four-byte store then replaces the low half
         // with 1, and the untouched high half still reads as ones.
         b.Word(bc::oValue, ~uint64_t{0}).Op(bc::oSaveLocal8, 0).Word(bc::oValue, 0x9'0000'0001);
         b.Op(bc::oSaveLocal4, 0).Op(bc::oLoadLocal8, 0);
       },
       0xFFFFFFFF'00000001},
      {"memory through P and E",
       [](Bytes& b) {
         // oSave copies E to P, so the address of local 8 waits in P while E takes the value to
         // store.
         b.Op(bc::oLoadLocalPtr, 8).Op(bc::oSave).Word(bc::oValue, 0x1234).Op(bc::oSaveToP8);  // local 8 = 0x1234
         // oSave1 keeps the address in a second place apart from P, since P is needed for the
         // value. oSavePToE4 then writes the low 32 bits of P, which drops the 2 in the high half.
         b.Op(bc::oLoadLocalPtr, 0).Op(bc::oSave1).Word(bc::oValue, 0x2'0000'0055).Op(bc::oSave);
         b.Op(bc::oRestore1).Op(bc::oSavePToE4);  // local 0 = 0x55
         // Reads local 8 through the address of local 0 plus 8 and parks the 0x1234 in local 16.
         b.Op(bc::oLoadLocalPtr, 0).Op(bc::oLoadMemOffset8, 8).Op(bc::oAdd, 0).Op(bc::oSaveLocal8, 16);
         b.Op(bc::oLoadLocalPtr, 0).Op(bc::oLoadMemOffset4, 0).Op(bc::oSave).Op(bc::oLoadLocal8, 16);
         b.Op(bc::oRestore);  // E = 0x55 (P), the 0x1234 loaded before is gone
       },
       0x55},
      {"a byte outside the table is skipped", [](Bytes& b) { b.Word(bc::oValue, 3).Op(0x05).Op(0xFF).Op(bc::oInc); },
       4},
  };
  for (const Case& c : cases) {
    Bytes b;
    // 24 bytes of locals give the three eight-byte places at 0, 8 and 16 that the memory case
    // uses.
    b.Head(1, 1, 24);
    c.body(b);
    b.Op(bc::oRet);
    EXPECT_EQ(RunCode(b), c.expected) << c.name;
  }
}

TEST(Interpreter, ResultIsThePairOfEAndP) {
  Bytes b;
  // oSave copies 0x77 to P, and the next oValue replaces E alone, so the two halves of the result
  // differ.
  b.Head(1, 1, 0).Word(bc::oValue, 0x77).Op(bc::oSave).Word(bc::oValue, 0x66).Op(bc::oRet);
  TestCode code(b);
  const TavroRunResult r = Interpret(code.address());
  EXPECT_EQ(r.e, 0x66u);
  EXPECT_EQ(r.p, 0x77u);
  // A caller through the bridge sees only E.
  Bytes caller;
  // The callee ends with 0x77 in P, yet the caller's own P is still 0 afterwards: a call does not
  // hand P back.
  caller.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oCallI, code.address()).Op(bc::oRet);
  EXPECT_EQ(Interpret(TestCode(caller).address()).p, 0u);
}

TEST(Interpreter, ThisAndParameters) {
  // oSetThis, then oSaveThisToLocal keeps that this and still takes one word.
  Bytes b;
  // this is 77 from oSetThis, not 100 from the first word. That word is used up all the same, so
  // the next parameter read is 200.
  b.Head(1, 1, 8).Word(bc::oValue, 77).Op(bc::oSetThis).Op(bc::oSaveThisToLocal, 0);
  b.Op(bc::oLoadLocal8, 0).Op(bc::oSave).Op(bc::oLoadParam, 3).Op(bc::oRet);
  TestCode code(b);
  const TavroRunResult r = Interpret(code.address(), {100, 200});
  EXPECT_EQ(r.p, 77u);
  EXPECT_EQ(r.e, 200u);
  // Without oSetThis, this is the first word less the this offset.
  Bytes c;
  // The offset turns a pointer to an inner part of an object into one to its start: 0x1000 - 16 =
  // 0xFF0.
  c.Head(1, 1, 8).Op(bc::oThisOffset, 16).Op(bc::oSaveThisToLocal, 0).Op(bc::oLoadLocal8, 0).Op(bc::oRet);
  EXPECT_EQ(RunCode(c, {0x1000}), 0x1000u - 16);
}

TEST(Interpreter, NativeBridgesPassZeroToEightWords) {
  for (uint32_t n = 0; n <= 8; ++n) {
    for (bool member : {false, true}) {
      // A member call needs at least the receiver, so it has no form with 0 words.
      if (member && n == 0) continue;
      // Words are pushed last first: argument k is 100 + k.
      Bytes b;
      b.Head(n == 0 ? 1 : n, 1, 0).Op(bc::oBeginCall);
      // Argument 1 is pushed last. For a member call it is the receiver, hence oPushThis for k =
      // 1.
      for (uint32_t k = n; k >= 1; --k) b.Word(bc::oValue, 100 + k).Op(k == 1 && member ? bc::oPushThis : bc::oPush);
      b.Word(member ? bc::oCallThis : bc::oCall, kWeighted[n]).Op(bc::oRet);
      TavroWord expected = 0;
      // The same weighting as in the native. For two words it is 1 * 101 + 2 * 102 = 305, so a
      // dropped or exchanged word changes the sum.
      for (uint32_t k = 1; k <= n; ++k) expected += k * (100 + k);
      EXPECT_EQ(RunCode(b), expected) << n << (member ? " member" : "");
    }
  }
}

TEST(Interpreter, BytecodeBridgePassesZeroToEightWordsInOrder) {
  for (uint32_t n = 0; n <= 8; ++n) {
    // The callee takes its words with oLoadParam and hands them on to the native.
    Bytes callee;
    // 64 bytes of locals hold up to eight words at 8 * k. They are stored first because the call
    // that follows needs them in reverse order.
    callee.Head(n == 0 ? 1 : n, 1, 64);
    for (uint32_t k = 0; k < n; ++k) callee.Op(bc::oLoadParam, k + 2).Op(bc::oSaveLocal8, 8 * k);
    callee.Op(bc::oBeginCall);
    for (uint32_t k = n; k >= 1; --k) callee.Op(bc::oLoadLocal8, 8 * (k - 1)).Op(bc::oPush);
    callee.Word(bc::oCall, kWeighted[n]).Op(bc::oRet);
    TestCode calleeCode(callee);
    for (bool throughValue : {false, true}) {
      Bytes b;
      b.Head(n == 0 ? 1 : n, 1, 0).Op(bc::oBeginCall);
      for (uint32_t k = n; k >= 1; --k) b.Word(bc::oValue, 100 + k).Op(bc::oPush);
      // The same callee is entered in two ways: oCallValue takes the address from E, oCallI
      // carries it in the instruction. Both must deliver the same words.
      if (throughValue) {
        b.Word(bc::oValue, calleeCode.address()).Op(bc::oCallValue);
      } else {
        b.Word(bc::oCallI, calleeCode.address());
      }
      b.Op(bc::oRet);
      TavroWord expected = 0;
      for (uint32_t k = 1; k <= n; ++k) expected += k * (100 + k);
      EXPECT_EQ(RunCode(b), expected) << n << (throughValue ? " through a value" : "");
    }
  }
}

TEST(Interpreter, CallWithoutArgumentsLeavesTheArgumentStack) {
  // sub(zero(), 5): the inner call sees n = 0 and the 5 pushed before it stays.
  static const auto zero = +[]() -> TavroWord { return 42; };
  static const auto sub = +[](TavroWord a, TavroWord b) -> TavroWord { return a - b; };
  Bytes b;
  // The 5 is the outer call's second argument and already lies on the argument stack when the
  // inner call begins. The inner result 42 is pushed on top of it, so sub computes 42 - 5 = 37.
  b.Head(2, 2, 0).Op(bc::oBeginCall).Word(bc::oValue, 5).Op(bc::oPush).Op(bc::oBeginCall);
  b.Word(bc::oCall, Addr(zero)).Op(bc::oPush).Word(bc::oValue, Addr(sub)).Op(bc::oCallValue).Op(bc::oRet);
  EXPECT_EQ(RunCode(b), 37u);
}

TEST(Interpreter, CheckWeak) {
  TestRuntime runtime;
  TestVtable vtable(TestRuntime::CountingDestructor);
  TestVtable second(TestRuntime::CountingDestructor, 16);
  const TavroWord live = runtime.NewObject(32, vtable);
  // Puts a second table pointer at byte 16 of the object. Its table was made with the offset 16,
  // from which the check can find its way back from live + 16 to live.
  reinterpret_cast<const TavroWord**>(live)[2] = second.table();
  const TavroWord dead = runtime.NewObject(32, vtable);
  // The weak count must go up before the last strong reference goes. It keeps the memory readable,
  // so the check can still look at the count.
  StructIncrefWeak(dead);
  StructDeref(dead);  // strong count 0, weak count 1
  // Strong references are counted in the low 16 bits and weak ones above them, so 0x10000 is one
  // weak and no strong reference.
  ASSERT_EQ(TestRuntime::RefWord(dead), 0x10000u);
  struct Case {
    const char* name;
    TavroWord e, expected;
  };
  for (const Case& c : {Case{"null", 0, 0}, Case{"live", live, live}, Case{"interface pointer", live + 16, live},
                        Case{"no strong reference", dead, 0}}) {
    Bytes b;
    b.Head(1, 1, 0).Word(bc::oValue, c.e).Op(bc::oCheckWeak).Op(bc::oRet);
    EXPECT_EQ(RunCode(b), c.expected) << c.name;
  }
  StructDerefWeak(dead);
  // One release is enough to free the object although it was checked twice, so oCheckWeak adds no
  // reference.
  StructDeref(live);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(Interpreter, ReferenceCountingInstructions) {
  TestRuntime runtime;
  TestVtable vtable(TestRuntime::CountingDestructor);
  const TavroWord object = runtime.NewObject(32, vtable);
  Bytes b;
  // A new object starts with one strong reference. Two more and one less make 2, and the weak one
  // adds 0x10000, which gives 0x10002. The releases below undo exactly these.
  b.Head(1, 1, 0).Word(bc::oValue, object).Op(bc::oIncref).Op(bc::oIncref).Op(bc::oIncrefWeak).Op(bc::oDeref);
  b.Op(bc::oRet);
  EXPECT_EQ(RunCode(b), object);  // E keeps its value
  EXPECT_EQ(TestRuntime::RefWord(object), 0x10002u);
  StructDeref(object);
  StructDeref(object);
  StructDerefWeak(object);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// Filled by RecordRuns from inside a run, with the code start of the innermost run first.
std::vector<TavroWord> gSeenRuns;
const uint8_t* gSeenCurrent = nullptr;

// A native for script code to call. It needs a run to be active, because it reads the innermost
// record without testing it for null.
TavroWord RecordRuns() {
  gSeenRuns.clear();
  for (const TavroActiveRun* r = InnermostTavroRun(); r != nullptr; r = r->caller) gSeenRuns.push_back(r->codeStart);
  gSeenCurrent = InnermostTavroRun()->current;
  return 0;
}

TEST(Interpreter, JumpIntoAnotherFunctionContinuesTheRun) {
  static const auto add = +[](TavroWord a, TavroWord b) -> TavroWord { return a + b; };
  // B: this from its first word unless set, + its next word.
  Bytes b;
  b.Head(2, 1, 8).Op(bc::oSaveThisToLocal, 0).Op(bc::oBeginCall).Op(bc::oLoadParam, 3).Op(bc::oPush);
  b.Op(bc::oLoadLocal8, 0).Op(bc::oPush).Word(bc::oCall, Addr(add));
  // The call to RecordRuns returns 0 in E, so the sum is kept in P across it.
  b.Op(bc::oSave).Op(bc::oBeginCall).Word(bc::oCall, Addr(&RecordRuns)).Op(bc::oRestore).Op(bc::oRet);
  TestCode codeB(b);
  Bytes a;
  // oSetThis before the jump must still hold in B: its oSaveThisToLocal stores 1000 and passes
  // over the word 7. The other word is 5, hence 1005.
  a.Head(1, 1, 0).Word(bc::oValue, 1000).Op(bc::oSetThis).Word(bc::oJmp, codeB.address());
  TestCode codeA(a);
  EXPECT_EQ(Interpret(codeA.address(), {7, 5}).e, 1005u);
  // One entry, and it is B: the jump replaces the code start of the current run instead of adding
  // a run below it.
  EXPECT_EQ(gSeenRuns, (std::vector<TavroWord>{codeB.address()}));
  EXPECT_EQ(InnermostTavroRun(), nullptr);
}

TEST(Interpreter, ActiveRunsAreRecordedInnermostFirst) {
  Bytes inner;
  inner.Head(1, 1, 0).Op(bc::oBeginCall);
  // The offset of the oCall instruction itself. While the native runs, the record must point at
  // this instruction, not at the one after it.
  const int32_t callAt = inner.Here();
  inner.Word(bc::oCall, Addr(&RecordRuns)).Op(bc::oRet);
  TestCode innerCode(inner);
  Bytes outer;
  outer.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oCallI, innerCode.address()).Op(bc::oRet);
  TestCode outerCode(outer);
  Interpret(outerCode.address());
  EXPECT_EQ(gSeenRuns, (std::vector<TavroWord>{innerCode.address(), outerCode.address()}));
  EXPECT_EQ(gSeenCurrent, reinterpret_cast<const uint8_t*>(innerCode.address()) + callAt);
}

TavroWord gCallbackCode = 0;
// Starts a second run from inside a native. For 21 it passes 42, gets 142 back and returns 143.
TavroWord CallBack(TavroWord x) { return Interpret(gCallbackCode, {x * 2}).e + 1; }

TEST(Interpreter, NativeCallsBackIntoTheInterpreter) {
  Bytes doubled;  // returns its word + 100
  doubled.Head(1, 1, 0).Op(bc::oLoadParam, 2).Op(bc::oAdd, 100).Op(bc::oRet);
  TestCode doubledCode(doubled);
  gCallbackCode = doubledCode.address();
  Bytes b;
  b.Head(1, 1, 0).Op(bc::oBeginCall).Op(bc::oLoadParam, 2).Op(bc::oPush).Word(bc::oCall, Addr(&CallBack));
  b.Op(bc::oRet);
  EXPECT_EQ(RunCode(b, {21}), 143u);
}

TavroWord Throws(TavroWord) { throw std::length_error("too long"); }

// A guarded run of `b`; the failure lines it logged.
bool Guarded(const Bytes& b, std::vector<std::string>* failures) {
  // The capture must be in place before the run starts, since the failure is logged while the
  // guard handles it. The lines are copied out before the capture ends.
  TLogCapture log(kLogError);
  TestCode code(b);
  const bool finished = RunGuardedScript([&] { Interpret(code.address()); });
  *failures = log.lines;
  return finished;
}

TEST(Interpreter, FailureThreeRunsDeepReachesTheGuard) {
  TestRuntime runtime;
  TestVtable vtable(TestRuntime::CountingDestructor);
  // Starts with one reference, and oIncref in C makes it two. The failure comes before the oDeref
  // that would take it back.
  const TavroWord held = runtime.NewObject(32, vtable);
  Bytes c;  // holds a reference in a local, then fails
  c.Head(1, 1, 8).Word(bc::oValue, held).Op(bc::oIncref).Op(bc::oSaveLocal8, 0).Op(bc::oNull).Op(bc::oNullCheck);
  c.Op(bc::oLoadLocal8, 0).Op(bc::oDeref).Op(bc::oRet);
  TestCode codeC(c);
  Bytes b;
  b.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oCallI, codeC.address()).Op(bc::oRet);
  TestCode codeB(b);
  Bytes a;
  a.Head(1, 1, 0).Op(bc::oBeginCall).Word(bc::oCallI, codeB.address()).Word(bc::oValue, 99).Op(bc::oRet);
  std::vector<std::string> failures;
  EXPECT_FALSE(Guarded(a, &failures));
  // One line for the failure, although it passes through three runs on its way to the guard.
  EXPECT_EQ(failures, (std::vector<std::string>{"nullcheck fail"}));
  // All three records have to be gone, or later runs would be listed on top of dead ones.
  EXPECT_EQ(InnermostTavroRun(), nullptr);
  // The abandoned run's release was skipped: its reference leaks.
  EXPECT_EQ(TestRuntime::RefWord(held), 2u);
  // One release for the reference from NewObject, one for the reference the failed code left
  // behind.
  StructDeref(held);
  StructDeref(held);
  // The interpreter runs again after the failure.
  Bytes again;
  again.Head(1, 1, 0).Word(bc::oValue, 5).Op(bc::oRet);
  EXPECT_TRUE(Guarded(again, &failures));
  EXPECT_TRUE(failures.empty());
}

TEST(Interpreter, MendedCasesFailTheScript) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> body;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"call through a null function value", [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oNull).Op(bc::oCallValue); },
       "nullcheck fail"},
      {"member call through a null function value",
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oPushThis).Op(bc::oNull).Op(bc::oCallThisValue); }, "nullcheck fail"},
      {"nine argument words to a native",
       [](Bytes& b) {
         b.Op(bc::oBeginCall);
         // The target takes eight words, so the ninth is one more than the bridges can pass. The
         // check has to stop the call before the native is entered.
         for (int k = 0; k < 9; ++k) b.Op(bc::oPush);
         b.Word(bc::oCall, kWeighted[8]);
       },
       "fail: a native call with more than 8 argument words"},
      {"a member call without a receiver", [](Bytes& b) { b.Op(bc::oBeginCall).Word(bc::oCallThis, kWeighted[1]); },
       "fail: a member call without a receiver"},
      {"a standard exception in a native",
       [](Bytes& b) { b.Op(bc::oBeginCall).Op(bc::oPush).Word(bc::oCall, Addr(&Throws)); }, "fail: too long"},
      {"range check", [](Bytes& b) { b.Op(bc::oBeginCall).Word(bc::oCall, Addr(&RangeCheckFailNative)); },
       "rangecheck fail"},
  };
  for (const Case& c : cases) {
    Bytes b;
    // Leaves room for nine words, so the failure comes from the call and not from a full argument
    // stack.
    b.Head(9, 1, 0);
    c.body(b);
    // Reached if nothing fails; the run would then finish and Guarded would return true.
    b.Word(bc::oValue, 1).Op(bc::oRet);
    std::vector<std::string> failures;
    EXPECT_FALSE(Guarded(b, &failures)) << c.name;
    EXPECT_EQ(failures, (std::vector<std::string>{c.line})) << c.name;
  }
}

// The in-place natives fail where their natives do, before anything changes.
TEST(Interpreter, InPlaceNativesFailAsTheirNativesDo) {
  // Made by hand and discarded at the end of the test, so it stays alive through all the failing
  // runs that hold its address.
  IntArray* array = IntArray::Create();
  array->storage = {4, 5};
  const TavroWord a = reinterpret_cast<TavroWord>(array);
  // Pushes the words last argument first, so `words[0]` is argument 1.
  const auto call = [](std::vector<uint64_t> words, uint8_t opcode) {
    // Captures the words by value, because the returned body runs long after the caller's list is
    // gone.
    return [words, opcode](Bytes& b) {
      b.Op(bc::oBeginCall);
      for (auto w = words.rbegin(); w != words.rend(); ++w) b.Word(bc::oValue, *w).Op(bc::oPush);
      b.Op(opcode);
    };
  };
  // Longs at locals 0 (7) and 8 (0); the result place at 16.
  const auto longs = [](uint8_t opcode) {
    return [opcode](Bytes& b) {
      // Just local 0 is written. The divisor at local 8 is 0 because locals start cleared.
      b.Word(bc::oValue, 7).Op(bc::oSaveLocal8, 0);
      // Long operands travel by address. The push order is divisor, dividend, result place, which
      // makes the result place argument 1.
      b.Op(bc::oBeginCall).Op(bc::oLoadLocalPtr, 8).Op(bc::oPush).Op(bc::oLoadLocalPtr, 0).Op(bc::oPush);
      b.Op(bc::oLoadLocalPtr, 16).Op(bc::oPush).Op(opcode);
    };
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> body;
    const char* line;
  };
  // Ints count by their low half, so 0x1'0000'0000 is a divisor of 0 and 0xFFFFFFFF is the index
  // -1. With two elements, 2 is the first index past the end.
  const std::vector<Case> cases = {
      {"int division by 0", call({7, 0}, bc::oIntDiv), "fail: Division by 0"},
      {"int remainder by 0", call({7, 0}, bc::oIntMod), "fail: Division by 0"},
      {"int division by a word whose low half is 0", call({7, 0x1'0000'0000}, bc::oIntDiv), "fail: Division by 0"},
      {"long division by 0", longs(bc::oLongDiv), "fail: Division by 0"},
      {"long remainder by 0", longs(bc::oLongMod), "fail: Division by 0"},
      {"element past the end", call({a, 2}, bc::oIntArrayIndex), "rangecheck fail"},
      {"element -1", call({a, 0xFFFFFFFF}, bc::oIntArrayIndex), "rangecheck fail"},
      {"store past the end", call({a, 2, 9}, bc::oIntArrayStore), "rangecheck fail"},
      {"element of null", call({0, 0}, bc::oIntArrayIndex), "nullcheck fail"},
      {"store into null", call({0, 0, 9}, bc::oIntArrayStore), "nullcheck fail"},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.Head(3, 1, 24);
    c.body(b);
    b.Word(bc::oValue, 1).Op(bc::oRet);
    std::vector<std::string> failures;
    EXPECT_FALSE(Guarded(b, &failures)) << c.name;
    EXPECT_EQ(failures, (std::vector<std::string>{c.line})) << c.name;
  }
  // The failed stores of 9 must have left both elements as they were.
  EXPECT_EQ(array->storage, (std::vector<int32_t>{4, 5}));
  // Inside the array they read and write the element, the index taken as 32 bits.
  Bytes b;
  b.Head(3, 1, 0);
  // The index 0x5'0000'0001 counts as 1, and the low half of the value is -7, so the 5 is
  // replaced.
  call({a, 0x5'0000'0001, 0xFFFFFFFF'FFFFFFF9}, bc::oIntArrayStore)(b);
  call({a, 1}, bc::oIntArrayIndex)(b);
  b.Op(bc::oRet);
  // The element comes back with the high half 0, not sign-extended.
  EXPECT_EQ(RunCode(b), 0xFFFFFFF9u);
  EXPECT_EQ(array->storage, (std::vector<int32_t>{4, -7}));
  IntArray::Discard(array);
}

TavroWord gTrampolineCode = 0;
TavroWord gSeenCaller = 0;
TavroWord FakeTrampoline(TavroWord, TavroWord) { return 999; }  // never called: the loop enters its function
// Stands in for the lookup by slot. With slot 2 it moves the receiver 32 bytes back, from 1000 to
// 968, and returns the code to run.
TavroWord ResolveFake(TavroWord receiver, int32_t slot, TavroWord* complete) {
  *complete = receiver - 16 * static_cast<TavroWord>(slot);
  return gTrampolineCode;
}
TavroWord SeeCaller() {
  // Called from the entered function, so the innermost run is that function's and its caller is
  // the code that made the call. It needs both records to exist.
  gSeenCaller = InnermostTavroRun()->caller->codeStart;
  return 0;
}

// A call through a trampoline's address enters the function it stands for
// in the same loop, with the complete object in the receiver's place.
TEST(Interpreter, ATrampolineCallEntersItsFunctionInTheLoop) {
  Bytes function;  // Weighted(receiver, argument, argument), after noting its caller
  // Takes the receiver into local 0 and the argument into local 8 before anything else, because
  // the call to SeeCaller overwrites E.
  function.Head(3, 1, 16).Op(bc::oLoadParam, 1).Op(bc::oSaveLocal8, 0).Op(bc::oLoadParam, 2).Op(bc::oSaveLocal8, 8);
  function.Op(bc::oBeginCall).Word(bc::oCall, Addr(&SeeCaller));
  function.Op(bc::oBeginCall).Op(bc::oLoadLocal8, 8).Op(bc::oPush).Op(bc::oLoadLocal8, 8).Op(bc::oPush);
  function.Op(bc::oLoadLocal8, 0).Op(bc::oPush).Word(bc::oCall, kWeighted[3]).Op(bc::oRet);
  TestCode functionCode(function);
  gTrampolineCode = functionCode.address();
  // The address must be registered before the call runs; that is how the loop tells it from an
  // ordinary native. The 2 is the slot passed to ResolveFake.
  RegisterScriptTrampoline(Addr(&FakeTrampoline), 2, &ResolveFake);
  Bytes b;
  b.Head(2, 1, 0).Op(bc::oBeginCall).Word(bc::oValue, 5).Op(bc::oPush).Word(bc::oValue, 1000).Op(bc::oPushThis);
  b.Word(bc::oValue, Addr(&FakeTrampoline)).Op(bc::oCallThisValue).Op(bc::oRet);
  TestCode code(b);
  gSeenCaller = 0;
  // Weighted(complete, 5, 5) = complete + 10 + 15, the complete object 1000 - 32.
  EXPECT_EQ(Interpret(code.address()).e, 968u + 25u);
  // The caller is the code itself, with no run in between. A trip through the native would have
  // returned 999.
  EXPECT_EQ(gSeenCaller, code.address());
}

TEST(Interpreter, NineWordsToBytecodeFail) {
  Bytes callee;
  callee.Head(1, 1, 0).Op(bc::oRet);
  TestCode calleeCode(callee);
  Bytes b;
  b.Head(9, 1, 0).Op(bc::oBeginCall);
  // Eight is the limit for script callees as well, but the message differs from the one for
  // natives. The callee would return at once, so the failure can come from nowhere but the count.
  for (int k = 0; k < 9; ++k) b.Op(bc::oPush);
  b.Word(bc::oCallI, calleeCode.address()).Op(bc::oRet);
  std::vector<std::string> failures;
  EXPECT_FALSE(Guarded(b, &failures));
  EXPECT_EQ(failures, (std::vector<std::string>{"fail: a script call with more than 8 argument words"}));
}

TEST(Interpreter, LocalsStartCleared) {
  Bytes dirty;  // fills its locals
  // Both functions have 32 bytes of locals, so the reader may be given the same memory that was
  // just filled. Uncleared, its oDeref would take the pattern for an object.
  dirty.Head(1, 1, 32);
  for (uint32_t k = 0; k < 4; ++k) dirty.Word(bc::oValue, 0xABABABABABABABAB).Op(bc::oSaveLocal8, 8 * k);
  dirty.Op(bc::oRet);
  Bytes reader;  // reads and releases a slot it never wrote
  // The released value goes to P through oSave. E at the end is what oRestore1 brings back, and no
  // oSave1 has run, so that place must start at 0 too.
  reader.Head(1, 1, 32).Op(bc::oLoadLocal8, 8).Op(bc::oDeref).Op(bc::oSave).Op(bc::oLoadLocal8, 24).Op(bc::oRestore1);
  reader.Op(bc::oRet);
  TestCode d(dirty), r(reader);
  TestRuntime runtime;
  // Alternates the two, so that each reader run comes right after a run that filled its locals.
  for (int k = 0; k < 3; ++k) {
    Interpret(d.address());
    const TavroRunResult got = Interpret(r.address());
    EXPECT_EQ(got.e, 0u);
    EXPECT_EQ(got.p, 0u);
  }
}

TEST(Interpreter, GeneratedFunctionsRun) {
  auto fib = tavro_test::MakeFib();
  const TavroWord expected[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
  for (TavroWord n = 0; n <= 10; ++n) EXPECT_EQ(Interpret(fib->code, {n}).e, expected[n]) << n;
  EXPECT_EQ(Interpret(fib->code, {20}).e, 6765u);
  auto loop = tavro_test::MakeCountingLoop();
  for (TavroWord n : {0, 1, 1000}) EXPECT_EQ(Interpret(loop->code, {n}).e, n);
  EXPECT_EQ(Interpret(loop->code, {static_cast<TavroWord>(-4)}).e, 0u);  // a negative count runs no iteration
}

// Values in the order of their release. The tests empty it before each run.
std::vector<TavroWord> gReleased;
TavroWord CountRelease(TavroWord value) {
  gReleased.push_back(value);
  return 0;
}

// Forty conditional regions, of which only the one numbered by the argument
// runs: only its cleanup runs at the end, also for regions 31 and more apart.
TEST(Interpreter, OnlyTheRegionsThatRanAreCleanedUp) {
  // The log level is global, so it is put back at the end for the tests that follow.
  const int32_t savedLevel = LogLevel.load();
  SetLogLevel(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  // Sets up the record of which regions ran. It has to come before the first region, since the
  // cleanup at the end reads it for regions that were skipped.
  g.EmitInitMask();
  const int32_t which = g.AllocSlot(4, false);
  // Keeps the argument in a local, because it is compared again before each of the forty regions.
  g.Emit2(ir::oStoreParam4, which, 2);
  g.BeginGroup();
  for (int32_t r = 0; r < 40; ++r) {
    const int32_t skip = g.NewLabel();
    g.EmitLoadLocal(which, true);
    // Jumps over region r unless the argument equals r. The label is placed after EndRegion, so a
    // skipped region leaves no trace that it ran.
    g.EmitJumpIfNeq(r, skip);
    g.BeginRegion();
    const int32_t slot = g.AllocLocal(8, reinterpret_cast<TavroWord>(&CountRelease), false);
    // The stored value names its region, so a cleanup tied to the wrong one shows up as a wrong
    // number.
    g.EmitValue(100 + r);
    g.EmitSaveLocal(slot, false);
    g.EndRegion();
    g.EmitLabel(skip);
  }
  g.EndGroup();
  g.EmitEnd();
  const TavroWord code = g.Generate(nullptr);
  // The numbers lie at both ends and around 32. A record of one 32-bit word would confuse region
  // 32 with region 0 and 33 with 1.
  for (TavroWord r : {0, 2, 31, 32, 33, 39}) {
    gReleased.clear();
    Interpret(code, {r});
    EXPECT_EQ(gReleased, (std::vector<TavroWord>{100 + r})) << "region " << r;
  }
  gReleased.clear();
  Interpret(code, {40});  // no region ran
  EXPECT_TRUE(gReleased.empty());
  SetLogLevel(savedLevel);
}

// A cleanup registered in a region after a nested region has ended belongs
// to the enclosing region, which ran.
TEST(Interpreter, CleanupAfterANestedRegionFollowsTheEnclosingRegion) {
  const int32_t savedLevel = LogLevel.load();
  SetLogLevel(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitInitMask();
  g.BeginGroup();
  g.BeginRegion();
  g.BeginRegion();  // nested, nothing to clean
  g.EmitValue(1);
  g.EndRegion();
  // Allocated after the inner region has ended, so the generator has to be back at the outer
  // region by then. The inner one has no cleanup of its own, so the list holds 9 and nothing else.
  const int32_t slot = g.AllocLocal(8, reinterpret_cast<TavroWord>(&CountRelease), false);
  g.EmitValue(9);
  g.EmitSaveLocal(slot, false);
  g.EndRegion();
  g.EndGroup();
  g.EmitEnd();
  const TavroWord code = g.Generate(nullptr);
  gReleased.clear();
  Interpret(code);
  EXPECT_EQ(gReleased, (std::vector<TavroWord>{9}));
  SetLogLevel(savedLevel);
}

// Regions in two argument sections change places when the call's words are
// ordered last argument first; the cleanup follows its own region.
TEST(Interpreter, RegionCleanupSurvivesArgumentReordering) {
  const int32_t savedLevel = LogLevel.load();
  SetLogLevel(kLogInfo);
  x86GeneratorFactory factory;
  InterpreterGenerator g(&factory);
  g.EmitInitMask();
  g.EmitBeginCall();
  g.BeginGroup();  // first argument: a region with a cleanup
  g.BeginRegion();
  // Registered while the first argument is being emitted. In the final order this section runs
  // second, so the cleanup cannot rely on the order in which regions appear in the code.
  const int32_t slot = g.AllocLocal(8, reinterpret_cast<TavroWord>(&CountRelease), false);
  g.EmitValue(7);
  g.EmitSaveLocal(slot, false);
  g.EndRegion();
  g.EndGroup();
  g.EmitPush();
  g.BeginGroup();  // second argument: a region without one
  g.BeginRegion();
  g.EmitValue(5);
  g.EndRegion();
  g.EndGroup();
  g.EmitPush();
  // Takes 7 as argument 1 and 5 as argument 2, so the sum is 7 + 2 * 5 = 17. The value 7 has to
  // survive the end of its group to be pushed.
  g.EmitCall(kWeighted[2], 0);
  g.EmitEnd();
  const TavroWord code = g.Generate(nullptr);
  gReleased.clear();
  EXPECT_EQ(Interpret(code).e, 7u + 2 * 5);
  EXPECT_EQ(gReleased, (std::vector<TavroWord>{7}));
  SetLogLevel(savedLevel);
}

}  // namespace

}  // namespace interpreter_test
