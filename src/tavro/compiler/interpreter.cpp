#include "tavro/compiler/interpreter.h"

#include <alloca.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/runtime_hooks.h"

namespace {

std::unordered_set<TavroWord>& Entries() {
  static std::unordered_set<TavroWord> entries;
  return entries;
}

std::unordered_map<TavroWord, const TavroUnwindTable*>& UnwindTables() {
  static std::unordered_map<TavroWord, const TavroUnwindTable*> tables;
  return tables;
}

const TavroActiveRun* gInnermost = nullptr;

void ReleaseAbandoned(const TavroActiveRun& run);

// The steps left while a limit is set; all ones stands for none.
uint64_t gStepsLeft = ~uint64_t(0);

[[noreturn]] void StepLimitReached() { ScriptFail("step limit"); }

// Enters a run into the record and takes it out again, also when a failure
// unwinds through it.
struct ActiveRunScope {
  TavroActiveRun run;
  explicit ActiveRunScope(TavroWord code) {
    run.codeStart = code;
    run.current = reinterpret_cast<const uint8_t*>(code);
    run.caller = gInnermost;
    if (run.caller != nullptr) run.depth = run.caller->depth + 1;
    gInnermost = &run;
  }
  // A failure unwinding through the run releases what its frame holds, after
  // the run has left the record (a destructor that runs is not its callee).
  ~ActiveRunScope() {
    gInnermost = run.caller;
    if (!run.returned) ReleaseAbandoned(run);
  }
};

using N0 = TavroWord (*)();
using N1 = TavroWord (*)(TavroWord);
using N2 = TavroWord (*)(TavroWord, TavroWord);
using N3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);
using N4 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord);
using N5 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);
using N6 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);
using N7 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);
using N8 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);

TavroWord CallNative(TavroWord f, const TavroWord* t, int32_t n) {
  switch (n) {
    case 0:
      return reinterpret_cast<N0>(f)();
    case 1:
      return reinterpret_cast<N1>(f)(t[-1]);
    case 2:
      return reinterpret_cast<N2>(f)(t[-1], t[-2]);
    case 3:
      return reinterpret_cast<N3>(f)(t[-1], t[-2], t[-3]);
    case 4:
      return reinterpret_cast<N4>(f)(t[-1], t[-2], t[-3], t[-4]);
    case 5:
      return reinterpret_cast<N5>(f)(t[-1], t[-2], t[-3], t[-4], t[-5]);
    case 6:
      return reinterpret_cast<N6>(f)(t[-1], t[-2], t[-3], t[-4], t[-5], t[-6]);
    case 7:
      return reinterpret_cast<N7>(f)(t[-1], t[-2], t[-3], t[-4], t[-5], t[-6], t[-7]);
    case 8:
      return reinterpret_cast<N8>(f)(t[-1], t[-2], t[-3], t[-4], t[-5], t[-6], t[-7], t[-8]);
    default:
      ScriptFail("a native call with more than 8 argument words");
  }
}

// Standard exceptions of a native become a script failure here, so they
// never cross the interpreter into engine code.
TavroWord GuardedNative(TavroWord f, const TavroWord* t, int32_t n) {
  try {
    return CallNative(f, t, n);
  } catch (const std::exception& e) {
    ScriptFail(e.what());
  }
}

// The lowest usable address of the calling thread's stack (it grows down);
// 0 when the system does not say, and then only the depth limit holds.
uintptr_t StackLow() {
  thread_local const uintptr_t low = [] {
    uintptr_t found = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* address = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attributes, &address, &size) == 0) found = reinterpret_cast<uintptr_t>(address);
      pthread_attr_destroy(&attributes);
    }
    return found;
  }();
  return low;
}

// The machine stack left below the caller's frame. The frame address is the
// real stack even where the sanitizer keeps locals elsewhere.
size_t StackLeft() {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t low = StackLow();
  if (low == 0) return SIZE_MAX;
  return here > low ? here - low : 0;
}

// Fails the script when `bytes` more would eat into the reserve.
void CheckStackFor(size_t bytes) {
  const size_t left = StackLeft();
  if (left < kTavroStackReserve || left - kTavroStackReserve < bytes) {
    ScriptFail("stack overflow: the script used up the machine stack");
  }
}

inline uint32_t Read32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

inline TavroWord ReadWord(const uint8_t* at) {
  TavroWord v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

inline TavroWord SignExtend(uint32_t v) {
  return static_cast<TavroWord>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// Runs while a failure unwinds: a release that fails in turn (a script
// destructor) is abandoned under a guard of its own, and the others still run.
void ReleaseAbandoned(const TavroActiveRun& run) {
  if (run.locals == nullptr || run.current == nullptr) return;
  const TavroUnwindTable* table = UnwindTableOf(run.codeStart);
  if (table == nullptr) return;
  const int32_t at = static_cast<int32_t>(run.current - reinterpret_cast<const uint8_t*>(run.codeStart));
  for (const TavroUnwindEntry& entry : table->entries) {
    if (!entry.LiveAt(at)) continue;
    if (entry.maskBit != 0 && (Read32(run.locals + entry.maskOffset) & entry.maskBit) == 0) continue;
    const TavroWord word = entry.wide ? reinterpret_cast<TavroWord>(run.locals + entry.slotOffset)
                                      : ReadWord(run.locals + entry.slotOffset);
    const TavroWord argument[1] = {word};
    RunGuardedScript([&] { InvokeNative(entry.function, argument + 1, 1); });
  }
}

}  // namespace

bool TavroUnwindEntry::LiveAt(int32_t offset) const {
  for (const auto& [from, to] : live) {
    if (offset < from) return false;
    if (offset < to) return true;
  }
  return false;
}

void RegisterUnwindTable(TavroWord code, const TavroUnwindTable* table) { UnwindTables()[code] = table; }

void UnregisterUnwindTable(TavroWord code) { UnwindTables().erase(code); }

const TavroUnwindTable* UnwindTableOf(TavroWord code) {
  const auto found = UnwindTables().find(code);
  return found != UnwindTables().end() ? found->second : nullptr;
}

void RegisterBytecodeEntry(TavroWord code) { Entries().insert(code); }

void UnregisterBytecodeEntry(TavroWord code) { Entries().erase(code); }

bool IsBytecodeEntry(TavroWord code) { return Entries().count(code) != 0; }

const TavroActiveRun* InnermostTavroRun() { return gInnermost; }

void SetTavroStepLimit(uint64_t steps) { gStepsLeft = steps == 0 ? ~uint64_t(0) : steps; }

TavroWord InvokeNative(TavroWord function, const TavroWord* top, int32_t n) { return GuardedNative(function, top, n); }

TavroWord InvokeNativeThis(TavroWord function, const TavroWord* top, int32_t n) {
  if (n < 1) ScriptFail("a member call without a receiver");
  return GuardedNative(function, top, n);
}

TavroWord InvokeBytecode(TavroWord code, const TavroWord* top, int32_t n) {
  if (n > 8) ScriptFail("a script call with more than 8 argument words");
  return InterpretFrom(code, top - 1).e;
}

TavroRunResult Interpret(TavroWord code, std::initializer_list<TavroWord> args) {
  // The cursor walks downward: argument 1 is the last word of the reversed copy.
  std::vector<TavroWord> reversed(args.size() + 1, 0);
  size_t k = args.size();
  for (TavroWord w : args) reversed[--k] = w;
  return InterpretFrom(code, reversed.data() + (args.size() == 0 ? 0 : args.size() - 1));
}

TavroRunResult InterpretFrom(TavroWord code, const TavroWord* firstArgument) {
  // Checked before the run enters the record, so the trace ends at the call
  // that went too deep.
  if (gInnermost != nullptr && gInnermost->depth >= kMaxTavroCallDepth) {
    static const std::string text =
        "stack overflow: more than " + std::to_string(kMaxTavroCallDepth) + " nested script calls";
    ScriptFail(text.c_str());
  }
  CheckStackFor(0);
  if (--gStepsLeft == 0) {
    gStepsLeft = 1;
    StepLimitReached();
  }
  ActiveRunScope active(code);
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(code);
  TavroWord E = 0, P = 0, S1 = 0, self = 0, thisOffset = 0;
  const TavroWord* cursor = firstArgument;
  uint8_t* locals = nullptr;
  TavroWord* top = nullptr;
  TavroWord* marks = nullptr;

  // Every byte value has an entry; those outside the opcodes skip one byte.
#define S1X &&L_SkipByte
#define S16X S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X
  static const void* const kTable[] = {
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      S16X,
      &&L_JmpZ,
      &&L_Jmp,
      &&L_JmpLabel,
      &&L_JmpIfEq,
      &&L_JmpIfNeq,
      &&L_JmpIfTrue,
      &&L_JmpIfFalse,
      &&L_JmpIfLeq,
      &&L_JmpIfGe,
      &&L_Value,
      &&L_LoadLocal4,
      &&L_LoadLocal8,
      &&L_LoadParam,
      &&L_LoadLocalPtr,
      &&L_LoadMemOffset4,
      &&L_LoadMemOffset8,
      &&L_SaveLocal4,
      &&L_SaveLocal8,
      &&L_SavePToE4,
      &&L_SavePToE8,
      &&L_SaveToP4,
      &&L_SaveToP8,
      &&L_SaveThisToLocal,
      &&L_Call,
      &&L_CallThis,
      &&L_CallI,
      &&L_CallValue,
      &&L_CallThisValue,
      &&L_BeginCall,
      &&L_Null,
      &&L_Deref,
      &&L_Incref,
      &&L_Dec,
      &&L_Inc,
      &&L_ThisOffset,
      &&L_Or,
      &&L_And,
      &&L_Push,
      &&L_PushThis,
      &&L_Stack,
      &&L_MaxStack,
      &&L_Save,
      &&L_Restore,
      &&L_Save1,
      &&L_Restore1,
      &&L_Add,
      &&L_SetThis,
      &&L_Ret,
      &&L_NullCheck,
      &&L_IncrefWeak,
      &&L_CheckWeak,
      S16X,
      S16X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
      S1X,
  };
#undef S16X
#undef S1X
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == 256 && bc::kFirstOpcode == 160 && bc::kLastOpcode == 210);

#define OP32(k) Read32(ip + 1 + 4 * (k))
#define DISPATCH() goto* kTable[*ip]
#define NEXT(size) \
  do {             \
    ip += (size);  \
    DISPATCH();    \
  } while (0)
#define JUMP_REL()                       \
  do {                                   \
    if (--gStepsLeft == 0) {             \
      gStepsLeft = 1;                    \
      active.run.current = ip;           \
      StepLimitReached();                \
    }                                    \
    NEXT(static_cast<int32_t>(OP32(0))); \
  } while (0)
// Call marks are words holding argument-stack addresses.
#define ARGS() static_cast<int32_t>(top - reinterpret_cast<TavroWord*>(marks[-1]))
#define CLOSE_CALL()                               \
  do {                                             \
    top = reinterpret_cast<TavroWord*>(marks[-1]); \
    --marks;                                       \
  } while (0)

  DISPATCH();
L_SkipByte:
  NEXT(1);

L_JmpZ:
L_JmpIfFalse:
  if (E == 0) JUMP_REL();
  NEXT(5);
L_Jmp : {
  if (--gStepsLeft == 0) {
    gStepsLeft = 1;
    active.run.current = ip;
    StepLimitReached();
  }
  const TavroWord target = ReadWord(ip + 1);
  ip = reinterpret_cast<const uint8_t*>(target);
  active.run.codeStart = target;  // another function's code, in this run
  DISPATCH();
}
L_JmpLabel:
  JUMP_REL();
L_JmpIfEq:
  if (static_cast<uint32_t>(E) == OP32(1)) JUMP_REL();
  NEXT(9);
L_JmpIfNeq:
  if (static_cast<uint32_t>(E) != OP32(1)) JUMP_REL();
  NEXT(9);
L_JmpIfTrue:
  if (static_cast<uint32_t>(E) == 1) JUMP_REL();
  NEXT(5);
L_JmpIfLeq:
  if (static_cast<int32_t>(E) <= static_cast<int32_t>(Read32(locals + OP32(1)))) JUMP_REL();
  NEXT(9);
L_JmpIfGe:
  if (static_cast<int32_t>(E) > static_cast<int32_t>(Read32(locals + OP32(1)))) JUMP_REL();
  NEXT(9);
L_Value:
  E = ReadWord(ip + 1);
  NEXT(9);
L_LoadLocal4:
  E = Read32(locals + OP32(0));
  NEXT(5);
L_LoadLocal8:
  E = ReadWord(locals + OP32(0));
  NEXT(5);
L_LoadParam:
  E = *cursor--;
  NEXT(5);
L_LoadLocalPtr:
  E = reinterpret_cast<TavroWord>(locals + OP32(0));
  NEXT(5);
L_LoadMemOffset4:
  E = Read32(reinterpret_cast<const uint8_t*>(E) + OP32(0));
  NEXT(5);
L_LoadMemOffset8:
  E = ReadWord(reinterpret_cast<const uint8_t*>(E) + OP32(0));
  NEXT(5);
L_SaveLocal4 : {
  const uint32_t v = static_cast<uint32_t>(E);
  std::memcpy(locals + OP32(0), &v, 4);
  NEXT(5);
}
L_SaveLocal8:
  std::memcpy(locals + OP32(0), &E, sizeof E);
  NEXT(5);
L_SavePToE4 : {
  const uint32_t v = static_cast<uint32_t>(P);
  std::memcpy(reinterpret_cast<uint8_t*>(E), &v, 4);
  NEXT(1);
}
L_SavePToE8:
  std::memcpy(reinterpret_cast<uint8_t*>(E), &P, sizeof P);
  NEXT(1);
L_SaveToP4 : {
  const uint32_t v = static_cast<uint32_t>(E);
  std::memcpy(reinterpret_cast<uint8_t*>(P), &v, 4);
  NEXT(1);
}
L_SaveToP8:
  std::memcpy(reinterpret_cast<uint8_t*>(P), &E, sizeof E);
  NEXT(1);
L_SaveThisToLocal:
  if (self == 0) self = *cursor - thisOffset;
  --cursor;
  std::memcpy(locals + OP32(0), &self, sizeof self);
  NEXT(5);
L_Call:
  active.run.current = ip;
  E = InvokeNative(ReadWord(ip + 1), top, ARGS());
  CLOSE_CALL();
  NEXT(9);
L_CallThis:
  active.run.current = ip;
  E = InvokeNativeThis(ReadWord(ip + 1), top, ARGS());
  CLOSE_CALL();
  NEXT(9);
L_CallI:
  active.run.current = ip;
  E = InvokeBytecode(ReadWord(ip + 1), top, ARGS());
  CLOSE_CALL();
  NEXT(9);
L_CallValue:
L_CallThisValue:
  active.run.current = ip;
  // A null function value is a failure, not a jump to address 0.
  if (E == 0) NullCheckFail();
  if (IsBytecodeEntry(E)) {
    E = InvokeBytecode(E, top, ARGS());
  } else if (*ip == bc::oCallValue) {
    E = InvokeNative(E, top, ARGS());
  } else {
    E = InvokeNativeThis(E, top, ARGS());
  }
  CLOSE_CALL();
  NEXT(1);
L_BeginCall:
  *marks++ = reinterpret_cast<TavroWord>(top);
  NEXT(1);
L_Null:
  E = 0;
  NEXT(1);
L_Deref:
  StructDeref(E);
  NEXT(1);
L_Incref:
  StructIncref(E);
  NEXT(1);
L_Dec:
  --E;
  NEXT(1);
L_Inc:
  ++E;
  NEXT(1);
L_ThisOffset:
  thisOffset = SignExtend(OP32(0));
  NEXT(5);
L_Or:
  E |= SignExtend(OP32(0));
  NEXT(5);
L_And:
  E &= SignExtend(OP32(0));
  NEXT(5);
L_Add:
  E += SignExtend(OP32(0));
  NEXT(5);
L_Push:
L_PushThis:
  *top++ = E;
  NEXT(1);
L_Stack : {
  const uint32_t bytes = OP32(0);
  active.run.current = ip;
  CheckStackFor(bytes);
  locals = static_cast<uint8_t*>(alloca(bytes == 0 ? 8 : bytes));
  // Cleared, so a slot read or released before any write sees 0.
  std::memset(locals, 0, bytes);
  active.run.locals = locals;
  NEXT(5);
}
L_MaxStack:
  active.run.current = ip;
  CheckStackFor(sizeof(TavroWord) * (size_t(OP32(0)) + OP32(1) + 2));
  top = static_cast<TavroWord*>(alloca(sizeof(TavroWord) * (OP32(0) + 1)));
  marks = static_cast<TavroWord*>(alloca(sizeof(TavroWord) * (OP32(1) + 1)));
  NEXT(9);
L_Save:
  P = E;
  NEXT(1);
L_Restore:
  E = P;
  NEXT(1);
L_Save1:
  S1 = E;
  NEXT(1);
L_Restore1:
  E = S1;
  NEXT(1);
L_SetThis:
  self = E;
  NEXT(1);
L_Ret:
  active.run.returned = true;
  return {E, P};
L_NullCheck:
  if (E == 0) {
    active.run.current = ip;
    NullCheckFail();
  }
  NEXT(1);
L_IncrefWeak:
  StructIncrefWeak(E);
  NEXT(1);
L_CheckWeak:
  if (E != 0) {
    E = CompleteObject(E);
    uint32_t refWord = 0;
    std::memcpy(&refWord, reinterpret_cast<const uint8_t*>(E) + sizeof(TavroWord), 4);
    if ((refWord & 0xFFFF) == 0) E = 0;
  }
  NEXT(1);

#undef OP32
#undef DISPATCH
#undef NEXT
#undef JUMP_REL
#undef CLOSE_CALL
#undef ARGS
}
