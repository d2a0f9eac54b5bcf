#pragma once
// The bytecode interpreter and its native call bridges. A run keeps its
// registers and its three areas (argument words, call marks, locals) in its
// own native frame; runs nest through the bridges. Script failures unwind
// through the interpreter as the run time's exception (runtime_hooks.h).
#include <cstdint>
#include <initializer_list>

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

// The active runs, innermost first: the code start of the function being
// run and its current instruction (brought up to date before every call and
// failure). Stack traces are built from this record.
struct TavroActiveRun {
  TavroWord codeStart = 0;
  const uint8_t* current = nullptr;
  const TavroActiveRun* caller = nullptr;
  int32_t depth = 1;  // runs in the record, this one included
};
const TavroActiveRun* InnermostTavroRun();

// Run-away recursion is a script failure, not a crash: a run that would nest
// deeper than this, or leave less than kTavroStackReserve bytes of the
// thread's machine stack (the failure report and the unwinding need them),
// fails with "fail: stack overflow ..." before it starts. The same reserve
// bounds a frame's locals and argument area.
constexpr int32_t kMaxTavroCallDepth = 1000;
constexpr size_t kTavroStackReserve = 256 * 1024;

// A budget of jumps and calls for the runs that follow, for fuzzing stored
// code, where a loop without end is a hang and not a finding: once it is
// spent every run fails ("fail: step limit"). 0, the default, is no limit,
// as a game has.
void SetTavroStepLimit(uint64_t steps);
