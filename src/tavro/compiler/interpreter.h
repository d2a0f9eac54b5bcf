#pragma once
// The bytecode interpreter and its native call bridges. A script-to-script
// call pushes a frame (its registers and its three areas: argument words,
// call marks, locals) on the thread's script stack and goes on in the same
// loop; only natives that call back into scripts nest runs on the machine
// stack. Script failures unwind through the interpreter as the run time's
// exception (runtime_hooks.h), releasing what each abandoned frame held.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tavro/compiler/tavro_word.h"

struct TavroRunResult {
  TavroWord e = 0;  // the function's result
  TavroWord p = 0;  // the second register at oRet
};

// Runs the function at `code` with its argument words, argument 1 first.
TavroRunResult Interpret(TavroWord code, std::initializer_list<TavroWord> args = {});
// The same with a parameter cursor: argument 1 at `firstArgument`, argument
// k at firstArgument[1 - k] (the argument stack grows upward, and the word
// pushed last is argument 1).
TavroRunResult InterpretFrom(TavroWord code, const TavroWord* firstArgument);

// The bridges: argument k (1..n) is the word k places below `top`. A member
// native takes the word pushed last as its receiver, its first parameter.
// More than 8 words (or a member call without a receiver) fail the script.
TavroWord InvokeNative(TavroWord function, const TavroWord* top, int32_t n);
TavroWord InvokeNativeThis(TavroWord function, const TavroWord* top, int32_t n);
TavroWord InvokeBytecode(TavroWord code, const TavroWord* top, int32_t n);

// Bytecode entry points, filled by the bytecode generator: a call through a
// value tells bytecode from a native by this registry.
void RegisterBytecodeEntry(TavroWord code);
void UnregisterBytecodeEntry(TavroWord code);
bool IsBytecodeEntry(TavroWord code);

// Natives that stand for a script function reached through its receiver
// (the run time's trampolines): a call of one through a value enters that
// function in the same loop, as a script call. `resolve` gives the code for
// the receiver (argument 1) and `slot`, and the complete object that takes
// the receiver's place; it fails the script where the trampoline would.
using TavroSlotResolver = TavroWord (*)(TavroWord receiver, int32_t slot, TavroWord* complete);
void RegisterScriptTrampoline(TavroWord native, int32_t slot, TavroSlotResolver resolve);

// The active runs, innermost first: the code start of the function being
// run and its current instruction (brought up to date before every call and
// failure). Stack traces are built from this record.
struct TavroActiveRun {
  TavroWord codeStart = 0;
  const uint8_t* current = nullptr;
  const TavroActiveRun* caller = nullptr;
  int32_t depth = 1;          // runs in the record, this one included
  uint8_t* locals = nullptr;  // the frame's slots, once oStack has made them
  bool returned = false;      // set at oRet: any other way out abandons the run
};
const TavroActiveRun* InnermostTavroRun();

// A run that holds the frame's thread longer than this logs one warning
// naming its outermost function, with the trace, and goes on.
constexpr int64_t kSlowTavroRunNs = 5'000'000'000;
// Asked by the watchdog's thread at its ticks, with the steady clock: when
// the outermost run going on now was already going on at a tick more than
// kSlowTavroRunNs before `nowNs` and has not been reported, asks it for its
// report (process_globals.h), which it makes at its next backward jump,
// call or nested run. True when it asked. One thread at a time.
bool CheckSlowTavroRun(int64_t nowNs);

// What an abandoned run still holds. Each entry is one registered release
// of the function (a counted local or temporary): the slot, the release
// native (given the slot's address when `wide`, else the word in it), the
// mask bit that guards it, and the code offsets at which the slot holds a
// value the function would still release. A slot is not live before its
// first write, so a stale value left by an earlier round of a loop is never
// released twice, and not live from the start of a release that runs for it.
struct TavroUnwindEntry {
  int32_t slotOffset = 0;
  TavroWord function = 0;
  bool wide = false;
  uint32_t maskBit = 0;  // 0: unconditional
  int32_t maskOffset = 0;
  std::vector<std::pair<int32_t, int32_t>> live;  // [from, to) code offsets, ascending
  bool LiveAt(int32_t offset) const;
};
struct TavroUnwindTable {
  std::vector<TavroUnwindEntry> entries;
};
// Filled by the bytecode generator for each function with releases; the
// table must outlive its registration.
void RegisterUnwindTable(TavroWord code, const TavroUnwindTable* table);
void UnregisterUnwindTable(TavroWord code);
const TavroUnwindTable* UnwindTableOf(TavroWord code);

// Run-away recursion is a script failure, not a crash. Script-to-script
// calls keep their frames on the thread's script stack of
// kTavroScriptStackBytes (reserved at the first run, its pages taken as
// frames reach them), so the depth they reach is set by its size and the
// frames' sizes: a call that would not fit fails with "fail: stack
// overflow: more than N nested script calls" before it starts. Natives that
// call back into scripts nest runs on the machine stack: a run that would
// leave less than kTavroStackReserve bytes of it (the failure report and the
// unwinding need them) fails with "fail: stack overflow: the script used up
// the machine stack".
constexpr size_t kTavroScriptStackBytes = size_t(128) << 20;
constexpr size_t kTavroStackReserve = 256 * 1024;

// A budget of jumps and calls for the runs that follow, for fuzzing stored
// code, where a loop without end is a hang and not a finding: once it is
// spent every run fails ("fail: step limit"). 0, the default, is no limit,
// as a game has.
void SetTavroStepLimit(uint64_t steps);
