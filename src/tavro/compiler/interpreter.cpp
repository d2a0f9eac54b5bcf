#include "tavro/compiler/interpreter.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"

namespace {

std::unordered_set<TavroWord>& Entries() {
  static std::unordered_set<TavroWord> entries;
  return entries;
}

struct Trampoline {
  int32_t slot = -1;
  TavroSlotResolver resolve = nullptr;
};

std::unordered_map<TavroWord, Trampoline>& Trampolines() {
  static std::unordered_map<TavroWord, Trampoline> trampolines;
  return trampolines;
}

// Calls through a value, destructors and callbacks ask the registries for
// every call; a small cache of their answers keeps the hash look-ups off the
// common path. Registering or unregistering an address forgets its answer.
struct EntryAnswer {
  TavroWord code = 0;
  bool entry = false;
  Trampoline trampoline;
};
constexpr size_t kEntryCacheSize = 64;  // the slot takes the top 6 bits of a product
EntryAnswer gEntryCache[kEntryCacheSize];

// Code buffers are a page long and entries often a multiple of 1 KiB
// apart: the slot mixes all of an address's bits.
inline EntryAnswer& CachedAnswer(TavroWord code) {
  return gEntryCache[(static_cast<uint64_t>(code) * 0x9E3779B97F4A7C15u) >> 58];
}

inline const EntryAnswer& AnswerFor(TavroWord code) {
  EntryAnswer& answer = CachedAnswer(code);
  if (answer.code == code && code != 0) return answer;
  answer.code = code;
  answer.entry = Entries().count(code) != 0;
  const auto found = Trampolines().find(code);
  answer.trampoline = found != Trampolines().end() ? found->second : Trampoline();
  return answer;
}

inline bool IsCachedBytecodeEntry(TavroWord code) { return AnswerFor(code).entry; }

inline void ForgetAnswer(TavroWord code) {
  EntryAnswer& answer = CachedAnswer(code);
  if (answer.code == code) answer = EntryAnswer();
}

std::unordered_map<TavroWord, const TavroUnwindTable*>& UnwindTables() {
  static std::unordered_map<TavroWord, const TavroUnwindTable*> tables;
  return tables;
}

const TavroActiveRun* gInnermost = nullptr;

// The outermost run's serial, odd while one goes on: its thread writes it,
// the watchdog's reads it. A run that a failure's releases start while the
// outermost one is leaving gets a serial of its own, and the even one after
// still holds.
std::atomic<uint64_t> gRunSerial{0};
// The run whose report was asked for.
std::atomic<uint64_t> gSlowSerial{0};
// The watchdog's view: the run it saw going on, and since when.
uint64_t gWatchedSerial = 0;
int64_t gWatchedSinceNs = 0;

inline void NoteOutermostStart() {
  gRunSerial.store((gRunSerial.load(std::memory_order_relaxed) + 2) | 1, std::memory_order_relaxed);
  // A quit's interrupt stays set while the player ends, and each run it
  // fails (the one that looped, a destructor of what its unwinding releases,
  // the next handler or static constructor) would log it again: it is logged
  // once per request, shared with the Lua guard. Cleared here too for an
  // interrupt that was taken back without ClearScriptInterrupt.
  if (!ScriptInterruptRequested()) ScriptInterruptLogged.store(false, std::memory_order_relaxed);
}
inline void NoteOutermostEnd() {
  gRunSerial.store(gRunSerial.load(std::memory_order_relaxed) & ~uint64_t(1), std::memory_order_relaxed);
}

void ReleaseAbandoned(const TavroActiveRun& run);

// The steps left while a limit is set; all ones stands for none.
uint64_t gStepsLeft = ~uint64_t(0);

[[noreturn]] void StepLimitReached() { ScriptFail("step limit"); }

[[noreturn]] void Interrupted() {
  if (!TakeScriptInterruptLine()) ScriptFailUnlogged();
  ScriptFail("script interrupted: the player was asked to quit");
}

void ReportSlowRun() {
  const TavroActiveRun* outermost = gInnermost;
  while (outermost->caller != nullptr) outermost = outermost->caller;
  // Out of memory costs the report, not the run.
  try {
    if (InstalledTavroRuntimeHooks().reportSlowRun != nullptr) {
      InstalledTavroRuntimeHooks().reportSlowRun(outermost->codeStart);
    } else if (LogLevel >= kLogWarning) {
      KES_LOG(kLogWarning, "A Tavro script has run for more than %d s on the frame's thread",
              int(kSlowTavroRunNs / 1'000'000'000));
    }
  } catch (const std::exception&) {
  }
}

// The rare path of the check points, with the run's position up to date:
// the interrupt fails the run; a slow run's report is made on the run's own
// thread, which alone can build its trace, and the run goes on.
__attribute__((noinline, cold)) void TakeScriptRequests() {
  if (ScriptInterruptRequested()) Interrupted();
  if (!TakeSlowScriptReport()) return;
  // Asked for a run that has ended since: the one going on now is not slow.
  if (gInnermost == nullptr ||
      gRunSerial.load(std::memory_order_relaxed) != gSlowSerial.load(std::memory_order_relaxed))
    return;
  ReportSlowRun();
}

[[noreturn]] void TooDeep(int32_t depth) {
  const std::string text = "stack overflow: more than " + std::to_string(depth) + " nested script calls";
  ScriptFail(text.c_str());
}

[[noreturn]] void DivisionByZero() { ScriptFail("Division by 0"); }

// The script stack of a thread: the frames of its script calls (their
// records, locals, argument words and call marks) in one reserved block,
// so a script call costs no machine stack. Pages are taken from the system
// as the frames reach them.
struct ScriptStack {
  uint8_t* base = nullptr;
  uint8_t* top = nullptr;
  uint8_t* limit = nullptr;
  uint8_t* highWater = nullptr;
  size_t size = 0;
  bool ownerGone = false;  // the thread is ending: a block taken now stays till the process ends
};
thread_local ScriptStack tStack;

// Returns the block to the system when the thread ends.
struct ScriptStackOwner {
  ~ScriptStackOwner() {
    if (tStack.base != nullptr) munmap(tStack.base, tStack.size);
    tStack = ScriptStack();
    tStack.ownerGone = true;
  }
};

// What a deep recursion leaves resident beyond this is given back once the
// outermost run ends.
constexpr size_t kKeptStackBytes = size_t(32) << 20;

void ReserveScriptStack() {
  // Scripts may still run while the thread's objects are destroyed (a
  // static's destructor releasing script objects); the owner is not made again.
  if (!tStack.ownerGone) {
    thread_local ScriptStackOwner owner;
    (void)owner;
  }
  for (size_t size = kTavroScriptStackBytes; size >= (size_t(1) << 20); size /= 4) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) continue;
    tStack.base = static_cast<uint8_t*>(block);
    tStack.top = tStack.base;
    tStack.highWater = tStack.base;
    tStack.limit = tStack.base + size;
    tStack.size = size;
    return;
  }
  ScriptFail("stack overflow: no memory for the script stack");
}

inline size_t RoundUp8(size_t bytes) { return (bytes + 7) & ~size_t(7); }

// Locals start cleared, so a slot read or released before any write sees 0.
// `bytes` is a multiple of 8; most frames are a few words, for which fixed
// stores beat a string instruction's start-up.
inline void ClearLocals(uint8_t* locals, size_t bytes) {
  if (bytes > 64) {
    std::memset(locals, 0, bytes);
    return;
  }
  const uint64_t zero = 0;
  switch (bytes / 8) {
    case 8:
      std::memcpy(locals + 56, &zero, 8);
      [[fallthrough]];
    case 7:
      std::memcpy(locals + 48, &zero, 8);
      [[fallthrough]];
    case 6:
      std::memcpy(locals + 40, &zero, 8);
      [[fallthrough]];
    case 5:
      std::memcpy(locals + 32, &zero, 8);
      [[fallthrough]];
    case 4:
      std::memcpy(locals + 24, &zero, 8);
      [[fallthrough]];
    case 3:
      std::memcpy(locals + 16, &zero, 8);
      [[fallthrough]];
    case 2:
      std::memcpy(locals + 8, &zero, 8);
      [[fallthrough]];
    case 1:
      std::memcpy(locals, &zero, 8);
      [[fallthrough]];
    default:
      return;
  }
}

// `bytes` from the script stack, or null when they would pass its end.
inline uint8_t* TakeStack(size_t bytes) {
  uint8_t* at = tStack.top;
  if (bytes > static_cast<size_t>(tStack.limit - at)) return nullptr;
  tStack.top = at + bytes;
  return at;
}

// One script call's state: its rarely used registers live here, and the
// caller's position and areas wait here while it runs. Frames follow each
// other on the script stack, each starting where its caller's areas end; a
// frame's caller in the loop is the frame of its record's caller, except for
// the frame that InterpretFrom entered. Word alignment is all the areas need.
struct Frame {
  TavroActiveRun run;
  TavroWord p, s1, self, thisOffset;
  const TavroWord* cursor;
  // The caller's, restored at the return.
  const uint8_t* returnIp;
  uint8_t* locals;
  TavroWord* top;
  TavroWord* marks;
};
static_assert(sizeof(Frame) % 8 == 0 && offsetof(Frame, run) == 0);

inline Frame* CallerFrame(const Frame* f) {
  return reinterpret_cast<Frame*>(const_cast<TavroActiveRun*>(f->run.caller));
}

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

// Fails the script when the machine stack is down to the reserve: natives
// that call back into scripts nest runs on it. Kept out of line: the frame
// address would cost the interpreter loop its frame pointer register.
__attribute__((noinline)) void CheckMachineStack() {
  if (StackLeft() < kTavroStackReserve) ScriptFail("stack overflow: the script used up the machine stack");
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

inline int32_t Int(TavroWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
inline TavroWord IntWord(int32_t v) { return static_cast<uint32_t>(v); }
inline TavroWord Bool(bool b) { return b ? 1 : 0; }

inline int64_t LongAt(TavroWord address) {
  int64_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), 8);
  return v;
}
inline double DoubleAt(TavroWord address) {
  double v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), 8);
  return v;
}
template <class T>
inline TavroWord Store8(TavroWord place, T value) {
  std::memcpy(reinterpret_cast<void*>(place), &value, 8);
  return place;
}
inline int64_t WrapLong(uint64_t v) { return static_cast<int64_t>(v); }
inline int64_t LongIn(const uint8_t* at) {
  int64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
// The long shifts of the natives: the count's low byte, and from 64 on what
// shifting bit by bit would leave.
inline int64_t ShiftLeft(int64_t a, int64_t b) {
  const int32_t n = static_cast<int32_t>(b & 255);
  return n < 64 ? static_cast<int64_t>(static_cast<uint64_t>(a) << n) : 0;
}
inline int64_t ShiftRight(int64_t a, int64_t b) {
  const int32_t n = static_cast<int32_t>(b & 255);
  return n < 64 ? a >> n : (a < 0 ? -1 : 0);
}

// A float travels as its bit pattern in the low 32 bits of a word.
inline float FloatAt(const uint8_t* at) {
  float v;
  std::memcpy(&v, at, 4);
  return v;
}
inline float FloatOf(TavroWord w) {
  const uint32_t bits = static_cast<uint32_t>(w);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
inline TavroWord FloatWord(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
inline double DoubleIn(const uint8_t* at) {
  double v;
  std::memcpy(&v, at, 8);
  return v;
}
// A sum or product of two NaNs is the first one (its sign and payload are
// seen by scripts), as the natives give it: the first operand is the
// instruction's destination. The compiler may swap the operands of a plain
// + or *.
#if defined(__x86_64__)
inline float AddFirst(float a, float b) {
  asm("addss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline float MulFirst(float a, float b) {
  asm("mulss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline double AddFirst(double a, double b) {
  asm("addsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline double MulFirst(double a, double b) {
  asm("mulsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}
#else
template <class T>
inline T AddFirst(T a, T b) {
  return a + b;
}
template <class T>
inline T MulFirst(T a, T b) {
  return a * b;
}
#endif

// Truncation toward zero; outside the int range, and for NaN, the most
// negative int, as the processor's conversion gives it.
inline int32_t FloatToInt(float f) {
  const double v = f;
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The frame space a function's first two instructions ask for (its argument
// words, call marks and locals), so a call that would not fit fails before
// the callee enters the record; 0 for code of another shape, whose
// instructions then check for themselves.
inline size_t FrameNeed(const uint8_t* code) {
  if (code[0] != bc::oMaxStack || code[9] != bc::oStack) return 0;
  const size_t words = size_t(Read32(code + 1)) + 1, marks = size_t(Read32(code + 5)) + 1;
  const uint32_t bytes = Read32(code + 10);
  return sizeof(TavroWord) * (words + marks) + RoundUp8(bytes == 0 ? 8 : bytes);
}

// The areas that a function of the usual shape asks for (FrameNeed, which
// the caller checked against the stack's end), taken at once: what its
// oMaxStack and oStack would make.
inline void EnterAreas(const uint8_t* code, size_t need, Frame* frame, TavroWord** top, TavroWord** marks,
                       uint8_t** locals) {
  uint8_t* const area = TakeStack(need);
  const size_t argumentBytes = sizeof(TavroWord) * (size_t(Read32(code + 1)) + 1);
  const size_t markBytes = sizeof(TavroWord) * (size_t(Read32(code + 5)) + 1);
  *top = reinterpret_cast<TavroWord*>(area);
  *marks = reinterpret_cast<TavroWord*>(area + argumentBytes);
  *locals = area + argumentBytes + markBytes;
  ClearLocals(*locals, need - argumentBytes - markBytes);
  frame->run.locals = *locals;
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

// A failure leaves the frames of this loop innermost first: each leaves the
// record before its releases run (a destructor that runs is not its callee),
// and its space stays taken until they are done, so scripts they run stack
// above it.
void Abandon(Frame* innermost, const Frame* entry) {
  for (Frame* f = innermost;;) {
    Frame* const caller = f == entry ? nullptr : CallerFrame(f);
    gInnermost = f->run.caller;
    if (!f->run.returned) ReleaseAbandoned(f->run);
    tStack.top = reinterpret_cast<uint8_t*>(f);
    if (caller == nullptr) return;
    f = caller;
  }
}

// Gives back the pages of a deep recursion once the stack is empty again.
void TrimScriptStack() {
  uint8_t* const kept = tStack.base + kKeptStackBytes;
  if (tStack.highWater <= kept) return;
  madvise(kept, static_cast<size_t>(tStack.highWater - kept), MADV_DONTNEED);
  tStack.highWater = kept;
}

// A failure unwinding out of the loop: the frames it entered are abandoned.
void LeaveLoop(Frame* innermost, const Frame* entry) {
  if (tStack.top > tStack.highWater) tStack.highWater = tStack.top;
  Abandon(innermost, entry);
  if (gInnermost == nullptr) {
    NoteOutermostEnd();
    TrimScriptStack();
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

void RegisterBytecodeEntry(TavroWord code) {
  Entries().insert(code);
  ForgetAnswer(code);
}

void UnregisterBytecodeEntry(TavroWord code) {
  Entries().erase(code);
  ForgetAnswer(code);
}

bool IsBytecodeEntry(TavroWord code) { return IsCachedBytecodeEntry(code); }

void RegisterScriptTrampoline(TavroWord native, int32_t slot, TavroSlotResolver resolve) {
  Trampolines()[native] = {slot, resolve};
  ForgetAnswer(native);
}

const TavroActiveRun* InnermostTavroRun() { return gInnermost; }

bool CheckSlowTavroRun(int64_t nowNs) {
  const uint64_t serial = gRunSerial.load(std::memory_order_relaxed);
  if ((serial & 1) == 0) return false;
  if (serial != gWatchedSerial) {
    gWatchedSerial = serial;
    gWatchedSinceNs = nowNs;
    return false;
  }
  if (nowNs - gWatchedSinceNs <= kSlowTavroRunNs || gSlowSerial.load(std::memory_order_relaxed) == serial) return false;
  gSlowSerial.store(serial, std::memory_order_relaxed);
  RequestSlowScriptReport();
  return true;
}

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
  // The cursor walks downward: argument 1 is the last word of the reversed
  // copy. Destructors and callbacks come here for every call: the usual
  // few words stay off the heap.
  TavroWord few[9] = {};
  std::vector<TavroWord> many;
  TavroWord* reversed = few;
  if (args.size() + 1 > std::size(few)) {
    many.assign(args.size() + 1, 0);
    reversed = many.data();
  }
  size_t k = args.size();
  for (TavroWord w : args) reversed[--k] = w;
  return InterpretFrom(code, reversed + (args.size() == 0 ? 0 : args.size() - 1));
}

TavroRunResult InterpretFrom(TavroWord code, const TavroWord* firstArgument) {
  // Natives that call back into scripts nest runs on the machine stack;
  // script-to-script calls stay in this loop.
  CheckMachineStack();
  if (ScriptRequestsPending()) TakeScriptRequests();
  if (--gStepsLeft == 0) {
    gStepsLeft = 1;
    StepLimitReached();
  }
  if (tStack.base == nullptr) ReserveScriptStack();
  // Checked before the run enters the record, so the trace ends at the call
  // that went too deep.
  const size_t firstNeed = sizeof(Frame) + FrameNeed(reinterpret_cast<const uint8_t*>(code));
  if (firstNeed > static_cast<size_t>(tStack.limit - tStack.top)) {
    if (gInnermost == nullptr) ScriptFail("stack overflow: the function's frame does not fit the script stack");
    TooDeep(gInnermost->depth);
  }
  Frame* frame = new (TakeStack(sizeof(Frame))) Frame;
  Frame* const entry = frame;
  frame->run.codeStart = code;
  frame->run.current = reinterpret_cast<const uint8_t*>(code);
  frame->run.caller = gInnermost;
  if (gInnermost != nullptr) {
    frame->run.depth = gInnermost->depth + 1;
  } else {
    NoteOutermostStart();
  }
  gInnermost = &frame->run;

  const uint8_t* ip = reinterpret_cast<const uint8_t*>(code);
  frame->p = frame->s1 = frame->self = frame->thisOffset = 0;
  frame->cursor = firstArgument;
  TavroWord E = 0;
  TavroWord callee = 0;  // of the script call being entered
  uint8_t* locals = nullptr;
  TavroWord* top = nullptr;
  TavroWord* marks = nullptr;
  if (FrameNeed(ip) != 0) {
    EnterAreas(ip, FrameNeed(ip), frame, &top, &marks, &locals);
    ip += 14;
  }

  try {
    // Every byte value has an entry; those outside the opcodes skip one byte.
#define S1X &&L_SkipByte
#define S16X S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X, S1X
    static const void* const kTable[] = {
        &&L_IntArrayLen,
        &&L_ObjectArrayLen,
        &&L_StringArrayLen,
        &&L_ObjectArrayIndex,
        &&L_PushFieldAddress,
        S1X,
        &&L_IntAddAssignAt,
        &&L_IntSubAssignAt,
        &&L_IntBor,
        &&L_IntBand,
        &&L_IntXor,
        &&L_IntShl,
        &&L_IntShr,
        &&L_IntToLongOfE,
        &&L_IntToDoubleOfE,
        &&L_IntLocalOpConstant,
        &&L_LongBor,
        &&L_LongBand,
        &&L_LongXor,
        &&L_LongShl,
        &&L_LongShr,
        &&L_IntToLong,
        &&L_LongAddAssign,
        &&L_LongSubAssign,
        &&L_LongMulAssign,
        &&L_LongBorAssign,
        &&L_LongBandAssign,
        &&L_LongXorAssign,
        &&L_LongShlAssign,
        &&L_LongShrAssign,
        &&L_DoubleAddAssign,
        &&L_DoubleSubAssign,
        &&L_DoubleMulAssign,
        &&L_DoubleDivAssign,
        &&L_LongAddLocals,
        &&L_LongSubLocals,
        &&L_LongMulLocals,
        &&L_LongBorLocals,
        &&L_LongBandLocals,
        &&L_LongXorLocals,
        &&L_LongShlLocals,
        &&L_LongShrLocals,
        &&L_LongLtLocals,
        &&L_LongLeqLocals,
        &&L_LongGtLocals,
        &&L_LongGeqLocals,
        &&L_LongEqLocals,
        &&L_LongNeqLocals,
        &&L_IntToLongLocals,
        &&L_LongAddAssignLocals,
        &&L_LongSubAssignLocals,
        &&L_LongMulAssignLocals,
        &&L_LongBorAssignLocals,
        &&L_LongBandAssignLocals,
        &&L_LongXorAssignLocals,
        &&L_LongShlAssignLocals,
        &&L_LongShrAssignLocals,
        &&L_DoubleAddAssignLocals,
        &&L_DoubleSubAssignLocals,
        &&L_DoubleMulAssignLocals,
        &&L_DoubleDivAssignLocals,
        &&L_CompleteObject,
        &&L_IntIncAt,
        &&L_IntDecAt,
        &&L_FloatAdd,
        &&L_FloatSub,
        &&L_FloatMul,
        &&L_FloatDiv,
        &&L_FloatLt,
        &&L_FloatLeq,
        &&L_FloatGt,
        &&L_FloatGeq,
        &&L_FloatEq,
        &&L_FloatNeq,
        &&L_FloatNeg,
        &&L_FloatToInt,
        &&L_IntToFloat,
        &&L_IntToDouble,
        &&L_FloatAddAssign,
        &&L_FloatSubAssign,
        &&L_FloatMulAssign,
        &&L_FloatDivAssign,
        &&L_FloatAddOf,
        &&L_FloatSubOf,
        &&L_FloatMulOf,
        &&L_FloatDivOf,
        &&L_FloatLtOf,
        &&L_FloatLeqOf,
        &&L_FloatGtOf,
        &&L_FloatGeqOf,
        &&L_FloatEqOf,
        &&L_FloatNeqOf,
        &&L_DoubleAddLocals,
        &&L_DoubleSubLocals,
        &&L_DoubleMulLocals,
        &&L_DoubleDivLocals,
        &&L_DoubleLtLocals,
        &&L_DoubleLeqLocals,
        &&L_DoubleGtLocals,
        &&L_DoubleGeqLocals,
        &&L_DoubleEqLocals,
        &&L_DoubleNeqLocals,
        &&L_Move8Locals,
        &&L_IntToDoubleLocals,
        &&L_BlockField4Locals,
        &&L_BlockAddressLocals,
        &&L_StoreToField4,
        &&L_StoreToField8,
        &&L_Allocate,
        &&L_JmpUnlessFloatLtLocal,
        &&L_JmpUnlessFloatLeqLocal,
        &&L_JmpUnlessFloatGtLocal,
        &&L_JmpUnlessFloatGeqLocal,
        &&L_JmpUnlessFloatEqLocal,
        &&L_JmpUnlessFloatNeqLocal,
        &&L_JmpUnlessFloatLtConstant,
        &&L_JmpUnlessFloatLeqConstant,
        &&L_JmpUnlessFloatGtConstant,
        &&L_JmpUnlessFloatGeqConstant,
        &&L_JmpUnlessFloatEqConstant,
        &&L_JmpUnlessFloatNeqConstant,
        &&L_JmpUnlessDoubleLtLocals,
        &&L_JmpUnlessDoubleLeqLocals,
        &&L_JmpUnlessDoubleGtLocals,
        &&L_JmpUnlessDoubleGeqLocals,
        &&L_JmpUnlessDoubleEqLocals,
        &&L_JmpUnlessDoubleNeqLocals,
        S1X,
        S1X,
        S1X,
        S1X,
        &&L_PushStringArrayRefLocals,
        &&L_StringArrayCopyLocals,
        &&L_DestroyStringLocal,
        &&L_FieldToLocal4,
        &&L_LoadDecSaveLocal4,
        &&L_LoadIncSaveLocal4,
        &&L_PushIntArrayIndexLocals,
        &&L_BeginPushLocal8,
        &&L_BeginPushLocal4,
        &&L_ParamsToLocals4,
        &&L_CopyCallSlot,
        &&L_CopyCheckPush,
        &&L_IntArrayIndexOfE,
        &&L_IntIncLocal,
        &&L_IntDecLocal,
        &&L_IntAddToLocal,
        &&L_IntSubFromLocal,
        &&L_ObjectArrayPeek,
        &&L_CallThisSlot,
        &&L_PushField4,
        &&L_IntArrayIndexLocals,
        &&L_PushLocal4,
        &&L_PushLocal8,
        &&L_ParamToLocal4,
        &&L_ParamToLocal8,
        &&L_DerefLocal,
        &&L_LoadLocal8Check,
        &&L_PushValue,
        &&L_ObjectArrayPeekLocals,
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
        &&L_IntAdd,
        &&L_IntSub,
        &&L_IntMul,
        &&L_IntDiv,
        &&L_IntMod,
        &&L_IntLt,
        &&L_IntLeq,
        &&L_IntGt,
        &&L_IntGeq,
        &&L_IntEq,
        &&L_IntNeq,
        &&L_LongAdd,
        &&L_LongSub,
        &&L_LongMul,
        &&L_LongDiv,
        &&L_LongMod,
        &&L_LongLt,
        &&L_LongLeq,
        &&L_LongGt,
        &&L_LongGeq,
        &&L_LongEq,
        &&L_LongNeq,
        &&L_DoubleAdd,
        &&L_DoubleSub,
        &&L_DoubleMul,
        &&L_DoubleDiv,
        &&L_DoubleMod,
        &&L_DoubleLt,
        &&L_DoubleLeq,
        &&L_DoubleGt,
        &&L_DoubleGeq,
        &&L_DoubleEq,
        &&L_DoubleNeq,
        &&L_IntArrayIndex,
        &&L_IntArrayStore,
        &&L_IntAddLocals,
        &&L_IntSubLocals,
        &&L_IntMulLocals,
        &&L_IntLtLocals,
        &&L_IntLeqLocals,
        &&L_IntGtLocals,
        &&L_IntGeqLocals,
        &&L_IntEqLocals,
        &&L_IntNeqLocals,
        S1X,
    };
#undef S16X
#undef S1X
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == 256 && bc::kFirstOpcode == 160 && bc::kLastOpcode == 254 &&
                  bc::kFirstPairOpcode == 0x98 && bc::kLastPairOpcode == 0x9E && bc::kFirstLocalOpcode == 0x90 &&
                  bc::kLastLocalOpcode == 0x97 && bc::oObjectArrayPeekLocals == 0x9F && bc::oIntArrayIndexOfE == 0x8F &&
                  bc::oCopyCheckPush == 0x8E && bc::oCopyCallSlot == 0x8D && bc::oParamsToLocals4 == 0x8C &&
                  bc::oBeginPushLocal4 == 0x8B && bc::oBeginPushLocal8 == 0x8A &&
                  bc::oPushIntArrayIndexLocals == 0x89 && bc::oLoadIncSaveLocal4 == 0x88 &&
                  bc::oLoadDecSaveLocal4 == 0x87 && bc::oFieldToLocal4 == 0x86 && bc::oDestroyStringLocal == 0x85 &&
                  bc::oStringArrayCopyLocals == 0x84 && bc::oPushStringArrayRefLocals == 0x83 &&
                  bc::kFirstNumberOpcode == 0x40 && bc::kLastNumberOpcode == 0x7E && bc::kFirstWideOpcode == 0x10 &&
                  bc::kFirstBitwiseOpcode == 0x08 && bc::kLastBitwiseOpcode == 0x0C && bc::oIntAddAssignAt == 0x06 &&
                  bc::oIntSubAssignAt == 0x07 && bc::oCompleteObject == 0x3D && bc::oIntIncAt == 0x3E &&
                  bc::oIntDecAt == 0x3F && bc::oIntToLongOfE == 0x0D && bc::oIntToDoubleOfE == 0x0E &&
                  bc::oIntLocalOpConstant == 0x0F && bc::oIntArrayLen == 0x00 && bc::oObjectArrayLen == 0x01 &&
                  bc::oStringArrayLen == 0x02 && bc::oObjectArrayIndex == 0x03 && bc::oPushFieldAddress == 0x04 &&
                  bc::kLastWideOpcode == 0x3C);

#define OP32(k) Read32(ip + 1 + 4 * (k))
#define DISPATCH() goto* kTable[*ip]
#define NEXT(size) \
  do {             \
    ip += (size);  \
    DISPATCH();    \
  } while (0)
#define STEP()                 \
  do {                         \
    if (--gStepsLeft == 0) {   \
      gStepsLeft = 1;          \
      frame->run.current = ip; \
      StepLimitReached();      \
    }                          \
  } while (0)
// A backward jump is where a loop can run for ever: a quit request that
// waits on it interrupts the script. The requests are taken in one place,
// which then runs the instruction again: one call in the loop keeps the
// registers of the common path as they are.
#define JUMP_REL()                                                          \
  do {                                                                      \
    const int32_t distance = static_cast<int32_t>(OP32(0));                 \
    if (distance <= 0 && ScriptRequestsPending()) goto L_TakeRequestsAgain; \
    STEP();                                                                 \
    NEXT(distance);                                                         \
  } while (0)
// The size of the call instruction at ip that a callee returns to: the
// calls of the value register have no operand.
#define CALL_SIZE() ((*ip | 1) == bc::oCallThisValue ? 1 : 9)
// Call marks are words holding argument-stack addresses.
#define ARGS() static_cast<int32_t>(top - reinterpret_cast<TavroWord*>(marks[-1]))
#define CLOSE_CALL()                               \
  do {                                             \
    top = reinterpret_cast<TavroWord*>(marks[-1]); \
    --marks;                                       \
  } while (0)
// The in-place natives: read the call's words, leave the result in E and
// close the call.
#define INT_OP(expression)          \
  do {                              \
    const int32_t a = Int(top[-1]); \
    const int32_t b = Int(top[-2]); \
    E = (expression);               \
    CLOSE_CALL();                   \
    NEXT(1);                        \
  } while (0)
#define LONG_OP(expression)            \
  do {                                 \
    const int64_t a = LongAt(top[-2]); \
    const int64_t b = LongAt(top[-3]); \
    E = Store8(top[-1], (expression)); \
    CLOSE_CALL();                      \
    NEXT(1);                           \
  } while (0)
#define LONG_COMPARE(expression)       \
  do {                                 \
    const int64_t a = LongAt(top[-1]); \
    const int64_t b = LongAt(top[-2]); \
    E = Bool(expression);              \
    CLOSE_CALL();                      \
    NEXT(1);                           \
  } while (0)
#define DOUBLE_OP(expression)           \
  do {                                  \
    const double a = DoubleAt(top[-2]); \
    const double b = DoubleAt(top[-3]); \
    E = Store8(top[-1], (expression));  \
    CLOSE_CALL();                       \
    NEXT(1);                            \
  } while (0)
#define DOUBLE_COMPARE(expression)      \
  do {                                  \
    const double a = DoubleAt(top[-1]); \
    const double b = DoubleAt(top[-2]); \
    E = Bool(expression);               \
    CLOSE_CALL();                       \
    NEXT(1);                            \
  } while (0)
// An element access's checks, failing at this instruction as the array
// natives do: a null array first, then an index past its end.
#define CHECK_ELEMENT(array, i)                                 \
  do {                                                          \
    if ((array) == nullptr || (i) >= (array)->storage.size()) { \
      frame->run.current = ip;                                  \
      if ((array) == nullptr) NullCheckFail();                  \
      RangeCheckFail();                                         \
    }                                                           \
  } while (0)
// An int local changed by a step that wraps in 32 bits, as the natives do.
#define LOCAL_STEP(step)                  \
  do {                                    \
    uint8_t* const at = locals + OP32(0); \
    uint32_t held;                        \
    std::memcpy(&held, at, 4);            \
    held += (step);                       \
    std::memcpy(at, &held, 4);            \
    E = 0;                                \
    NEXT(5);                              \
  } while (0)
// An int changed where its address, the open call's first word, points.
#define STEP_AT(step)                                        \
  do {                                                       \
    uint8_t* const at = reinterpret_cast<uint8_t*>(top[-1]); \
    uint32_t held;                                           \
    std::memcpy(&held, at, 4);                               \
    held += (step);                                          \
    std::memcpy(at, &held, 4);                               \
    E = 0;                                                   \
    CLOSE_CALL();                                            \
    NEXT(1);                                                 \
  } while (0)
#define FLOAT_OP(expression)          \
  do {                                \
    const float a = FloatOf(top[-1]); \
    const float b = FloatOf(top[-2]); \
    E = FloatWord(expression);        \
    CLOSE_CALL();                     \
    NEXT(1);                          \
  } while (0)
#define FLOAT_COMPARE(expression)     \
  do {                                \
    const float a = FloatOf(top[-1]); \
    const float b = FloatOf(top[-2]); \
    E = Bool(expression);             \
    CLOSE_CALL();                     \
    NEXT(1);                          \
  } while (0)
#define FLOAT_ASSIGN(expression)                             \
  do {                                                       \
    uint8_t* const at = reinterpret_cast<uint8_t*>(top[-1]); \
    const float a = FloatAt(at);                             \
    const float b = FloatOf(top[-2]);                        \
    const float v = (expression);                            \
    std::memcpy(at, &v, 4);                                  \
    E = 0;                                                   \
    CLOSE_CALL();                                            \
    NEXT(1);                                                 \
  } while (0)
// The operands of an oFloat...Of form: a local, E or the constant in the
// instruction's second operand (bytecode.h).
#define FLOAT_OPERANDS()                                                                                       \
  const uint32_t first = OP32(0);                                                                              \
  const uint32_t inE = static_cast<uint32_t>(E);                                                               \
  const uint8_t* const atE = reinterpret_cast<const uint8_t*>(&inE);                                           \
  const uint8_t* const atConstant = ip + 5;                                                                    \
  const uint32_t kindA = first >> 30, kindB = (first >> 28) & 3, x = first & bc::kFloatOffsetMask;             \
  const uint8_t* const pa = kindA == bc::kFloatLocal ? locals + x : kindA == bc::kFloatInE ? atE : atConstant; \
  const uint8_t* const pb = kindB == bc::kFloatLocal ? locals + (kindA == bc::kFloatLocal ? OP32(1) : x)       \
                            : kindB == bc::kFloatInE ? atE                                                     \
                                                     : atConstant;                                             \
  const float a = FloatAt(pa);                                                                                 \
  const float b = FloatAt(pb)
#define FLOAT_OF(expression)   \
  do {                         \
    FLOAT_OPERANDS();          \
    E = FloatWord(expression); \
    NEXT(9);                   \
  } while (0)
#define FLOAT_OF_COMPARE(expression) \
  do {                               \
    FLOAT_OPERANDS();                \
    E = Bool(expression);            \
    NEXT(9);                         \
  } while (0)
#define DOUBLE_LOCALS(expression)                      \
  do {                                                 \
    const uint32_t first = OP32(0);                    \
    uint8_t* const d = locals + (first & 0xFFFF);      \
    const double a = DoubleIn(locals + (first >> 16)); \
    const double b = DoubleIn(locals + OP32(1));       \
    const double r = (expression);                     \
    std::memcpy(d, &r, 8);                             \
    E = reinterpret_cast<TavroWord>(d);                \
    NEXT(9);                                           \
  } while (0)
#define DOUBLE_LOCALS_COMPARE(expression)        \
  do {                                           \
    const double a = DoubleIn(locals + OP32(0)); \
    const double b = DoubleIn(locals + OP32(1)); \
    E = Bool(expression);                        \
    NEXT(9);                                     \
  } while (0)
// A compare jump: the jump unless the condition holds (NaN makes every
// compare but != false, so the jump is taken).
#define JUMP_UNLESS(condition)    \
  do {                            \
    if (!(condition)) JUMP_REL(); \
    NEXT(9);                      \
  } while (0)
// A value-block array's element at the index in a 4-byte local: null and
// past the end fail at this instruction as the natives do.
#define BLOCK_ELEMENT(element, indexOffset)                                                        \
  const auto* const blocks = reinterpret_cast<const ValueBlockArray*>(ReadWord(locals + OP32(0))); \
  const uint32_t blockIndex = Read32(locals + (indexOffset));                                      \
  if (blocks == nullptr || size_t(blockIndex) * size_t(blocks->storage.elementSize) >=             \
                               size_t(blocks->storage.end - blocks->storage.begin)) {              \
    frame->run.current = ip;                                                                       \
    if (blocks == nullptr) NullCheckFail();                                                        \
    RangeCheckFail();                                                                              \
  }                                                                                                \
  const uint8_t* const element = blocks->storage.At(blockIndex)
#define LONG_ASSIGN(expression)                              \
  do {                                                       \
    uint8_t* const at = reinterpret_cast<uint8_t*>(top[-1]); \
    const int64_t a = LongIn(at);                            \
    const int64_t b = LongAt(top[-2]);                       \
    const int64_t v = (expression);                          \
    std::memcpy(at, &v, 8);                                  \
    E = 0;                                                   \
    CLOSE_CALL();                                            \
    NEXT(1);                                                 \
  } while (0)
#define DOUBLE_ASSIGN(expression)                            \
  do {                                                       \
    uint8_t* const at = reinterpret_cast<uint8_t*>(top[-1]); \
    const double a = DoubleIn(at);                           \
    const double b = DoubleAt(top[-2]);                      \
    const double v = (expression);                           \
    std::memcpy(at, &v, 8);                                  \
    E = 0;                                                   \
    CLOSE_CALL();                                            \
    NEXT(1);                                                 \
  } while (0)
// The slot forms of longs: as DOUBLE_LOCALS and DOUBLE_LOCALS_COMPARE.
#define LONG_LOCALS(expression)                       \
  do {                                                \
    const uint32_t first = OP32(0);                   \
    uint8_t* const d = locals + (first & 0xFFFF);     \
    const int64_t a = LongIn(locals + (first >> 16)); \
    const int64_t b = LongIn(locals + OP32(1));       \
    const int64_t r = (expression);                   \
    std::memcpy(d, &r, 8);                            \
    E = reinterpret_cast<TavroWord>(d);               \
    NEXT(9);                                          \
  } while (0)
#define LONG_LOCALS_COMPARE(expression)         \
  do {                                          \
    const int64_t a = LongIn(locals + OP32(0)); \
    const int64_t b = LongIn(locals + OP32(1)); \
    E = Bool(expression);                       \
    NEXT(9);                                    \
  } while (0)
// a op= b of the slots (a, b); E = 0, as the natives' void result.
#define WIDE_ASSIGN_LOCALS(T, In, expression) \
  do {                                        \
    uint8_t* const at = locals + OP32(0);     \
    const T a = In(at);                       \
    const T b = In(locals + OP32(1));         \
    const T v = (expression);                 \
    std::memcpy(at, &v, 8);                   \
    E = 0;                                    \
    NEXT(9);                                  \
  } while (0)
#define LOCALS_OP(expression)                                         \
  do {                                                                \
    const int32_t a = static_cast<int32_t>(Read32(locals + OP32(0))); \
    const int32_t b = static_cast<int32_t>(Read32(locals + OP32(1))); \
    E = (expression);                                                 \
    NEXT(9);                                                          \
  } while (0)

    DISPATCH();
  // Taken, the requests are gone (or the run failed): the instruction
  // then runs as it would have.
  L_TakeRequestsAgain:
    frame->run.current = ip;
    TakeScriptRequests();
    DISPATCH();
  L_SkipByte:
    NEXT(1);

  L_JmpZ:
  L_JmpIfFalse:
    if (E == 0) JUMP_REL();
    NEXT(5);
  L_Jmp : {
    if (ScriptRequestsPending()) goto L_TakeRequestsAgain;
    STEP();
    const TavroWord target = ReadWord(ip + 1);
    ip = reinterpret_cast<const uint8_t*>(target);
    frame->run.codeStart = target;  // another function's code, in this run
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
    E = *frame->cursor--;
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
    const uint32_t v = static_cast<uint32_t>(frame->p);
    std::memcpy(reinterpret_cast<uint8_t*>(E), &v, 4);
    NEXT(1);
  }
  L_SavePToE8:
    std::memcpy(reinterpret_cast<uint8_t*>(E), &frame->p, sizeof frame->p);
    NEXT(1);
  L_SaveToP4 : {
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(reinterpret_cast<uint8_t*>(frame->p), &v, 4);
    NEXT(1);
  }
  L_SaveToP8:
    std::memcpy(reinterpret_cast<uint8_t*>(frame->p), &E, sizeof E);
    NEXT(1);
  L_SaveThisToLocal:
    if (frame->self == 0) frame->self = *frame->cursor - frame->thisOffset;
    --frame->cursor;
    std::memcpy(locals + OP32(0), &frame->self, sizeof frame->self);
    NEXT(5);
  L_Call:
    frame->run.current = ip;
    E = CallNative(ReadWord(ip + 1), top, ARGS());
    CLOSE_CALL();
    NEXT(9);
  L_CallThis:
    frame->run.current = ip;
    if (ARGS() < 1) ScriptFail("a member call without a receiver");
    E = CallNative(ReadWord(ip + 1), top, ARGS());
    CLOSE_CALL();
    NEXT(9);
  L_CallI:
    if (ScriptRequestsPending()) goto L_TakeRequestsAgain;
    frame->run.current = ip;
    callee = ReadWord(ip + 1);
    goto L_EnterScript;
  L_CallThisSlot:
    if (ScriptRequestsPending()) goto L_TakeRequestsAgain;
    E = ReadWord(
        reinterpret_cast<const uint8_t*>(ReadWord(reinterpret_cast<const uint8_t*>(ReadWord(locals + OP32(0))))) +
        OP32(1));
    goto L_CallValueTaken;
  L_CopyCallSlot : {
    // The requests first: taking them runs the whole instruction again.
    if (ScriptRequestsPending()) goto L_TakeRequestsAgain;
    E = ReadWord(locals + OP32(0));
    const uint32_t packed = OP32(1);
    std::memcpy(locals + (packed & 0xFFFF), &E, sizeof E);
    if (E == 0) {
      frame->run.current = ip;
      NullCheckFail();
    }
    *top++ = E;
    E = ReadWord(reinterpret_cast<const uint8_t*>(ReadWord(reinterpret_cast<const uint8_t*>(E))) + (packed >> 16));
    goto L_CallValueTaken;
  }
  L_CallValue:
  L_CallThisValue:
    if (ScriptRequestsPending()) goto L_TakeRequestsAgain;
  L_CallValueTaken:
    frame->run.current = ip;
    // A null function value is a failure, not a jump to address 0.
    if (E == 0) NullCheckFail();
    {
      const EntryAnswer& answer = AnswerFor(E);
      if (answer.entry) {
        callee = E;
        goto L_EnterScript;
      }
      if (answer.trampoline.resolve != nullptr && ARGS() >= 1 && ARGS() <= 8) {
        TavroWord complete = 0;
        callee = answer.trampoline.resolve(top[-1], answer.trampoline.slot, &complete);
        top[-1] = complete;
        goto L_EnterScript;
      }
    }
    if (*ip == bc::oCallValue) {
      E = CallNative(E, top, ARGS());
    } else {
      if (ARGS() < 1) ScriptFail("a member call without a receiver");
      E = CallNative(E, top, ARGS());
    }
    CLOSE_CALL();
    NEXT(CALL_SIZE());
  // A script call enters its frame in this loop: the caller's registers go
  // into it and the callee starts with its own. A callee of the usual shape
  // gets its areas here and starts after oMaxStack and oStack.
  L_EnterScript : {
    if (ARGS() > 8) ScriptFail("a script call with more than 8 argument words");
    STEP();
    const uint8_t* const code = reinterpret_cast<const uint8_t*>(callee);
    const size_t need = FrameNeed(code);
    if (sizeof(Frame) + need > static_cast<size_t>(tStack.limit - tStack.top)) TooDeep(frame->run.depth);
    Frame* const next = new (TakeStack(sizeof(Frame))) Frame;
    next->returnIp = ip;
    next->p = next->s1 = next->self = next->thisOffset = 0;
    next->cursor = top - 1;
    next->locals = locals;
    next->top = top;
    next->marks = marks;
    next->run.codeStart = callee;
    next->run.current = code;
    next->run.caller = &frame->run;
    next->run.depth = frame->run.depth + 1;
    gInnermost = &next->run;
    frame = next;
    E = 0;
    if (need == 0) {
      locals = nullptr;
      top = nullptr;
      marks = nullptr;
      ip = code;
      DISPATCH();
    }
    EnterAreas(code, need, next, &top, &marks, &locals);
    ip = code + 14;
    DISPATCH();
  }
  L_BeginCall:
    *marks++ = reinterpret_cast<TavroWord>(top);
    NEXT(1);
  L_Null:
    E = 0;
    NEXT(1);
  L_Deref:
    // A release can run a destructor that fails: the position tells the
    // unwinding that this slot is released already.
    frame->run.current = ip;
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
    frame->thisOffset = SignExtend(OP32(0));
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
    frame->run.current = ip;
    uint8_t* const taken = TakeStack(RoundUp8(bytes == 0 ? 8 : bytes));
    if (taken == nullptr) TooDeep(frame->run.depth);
    locals = taken;
    std::memset(locals, 0, bytes);
    frame->run.locals = locals;
    NEXT(5);
  }
  L_MaxStack : {
    frame->run.current = ip;
    const size_t words = size_t(OP32(0)) + 1, depth = size_t(OP32(1)) + 1;
    uint8_t* const argumentArea = TakeStack(sizeof(TavroWord) * words);
    if (argumentArea == nullptr) TooDeep(frame->run.depth);
    uint8_t* const markArea = TakeStack(sizeof(TavroWord) * depth);
    if (markArea == nullptr) TooDeep(frame->run.depth);
    top = reinterpret_cast<TavroWord*>(argumentArea);
    marks = reinterpret_cast<TavroWord*>(markArea);
    NEXT(9);
  }
  L_Save:
    frame->p = E;
    NEXT(1);
  L_Restore:
    E = frame->p;
    NEXT(1);
  L_Save1:
    frame->s1 = E;
    NEXT(1);
  L_Restore1:
    E = frame->s1;
    NEXT(1);
  L_SetThis:
    frame->self = E;
    NEXT(1);
  L_Ret : {
    Frame* const done = frame;
    done->run.returned = true;
    gInnermost = done->run.caller;
    if (tStack.top > tStack.highWater) tStack.highWater = tStack.top;
    tStack.top = reinterpret_cast<uint8_t*>(done);
    if (done == entry) {
      if (gInnermost == nullptr) {
        NoteOutermostEnd();
        TrimScriptStack();
      }
      return {E, done->p};
    }
    // Back in the caller: its position and areas, its open call closed, the
    // callee's result in E (the callee's P is not the caller's).
    frame = CallerFrame(done);
    locals = done->locals;
    top = done->top;
    marks = done->marks;
    ip = done->returnIp;
    CLOSE_CALL();
    ip += CALL_SIZE();
    // A caller that returns what it was given at once (a closure's Call
    // forwarding to its lambda) leaves in the same step.
    if (*ip == bc::oRet) goto L_Ret;
    DISPATCH();
  }
  L_NullCheck:
    if (E == 0) {
      frame->run.current = ip;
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

  L_PushLocal4:
    E = Read32(locals + OP32(0));
    *top++ = E;
    NEXT(5);
  L_PushLocal8:
    E = ReadWord(locals + OP32(0));
    *top++ = E;
    NEXT(5);
  L_ParamToLocal4 : {
    E = *frame->cursor--;
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(locals + OP32(0), &v, 4);
    NEXT(5);
  }
  L_ParamsToLocals4 : {
    const uint32_t first = static_cast<uint32_t>(*frame->cursor--);
    std::memcpy(locals + OP32(0), &first, 4);
    E = *frame->cursor--;
    const uint32_t second = static_cast<uint32_t>(E);
    std::memcpy(locals + OP32(1), &second, 4);
    NEXT(9);
  }
  L_BeginPushLocal4:
    *marks++ = reinterpret_cast<TavroWord>(top);
    E = Read32(locals + OP32(0));
    *top++ = E;
    NEXT(5);
  L_BeginPushLocal8:
    *marks++ = reinterpret_cast<TavroWord>(top);
    E = ReadWord(locals + OP32(0));
    *top++ = E;
    NEXT(5);
  L_ParamToLocal8:
    E = *frame->cursor--;
    std::memcpy(locals + OP32(0), &E, sizeof E);
    NEXT(5);
  L_DerefLocal:
    E = ReadWord(locals + OP32(0));
    frame->run.current = ip;
    StructDeref(E);
    NEXT(5);
  L_LoadLocal8Check:
    E = ReadWord(locals + OP32(0));
    if (E == 0) {
      frame->run.current = ip;
      NullCheckFail();
    }
    NEXT(5);
  L_PushField4:
    E = ReadWord(locals + OP32(0));
    if (E == 0) {
      frame->run.current = ip;
      NullCheckFail();
    }
    E = Read32(reinterpret_cast<const uint8_t*>(E) + OP32(1));
    *top++ = E;
    NEXT(9);
  L_PushFieldAddress:
    E = ReadWord(locals + OP32(0));
    if (E == 0) {
      frame->run.current = ip;
      NullCheckFail();
    }
    E += SignExtend(OP32(1));
    *top++ = E;
    NEXT(9);
  L_PushValue:
    E = ReadWord(ip + 1);
    *top++ = E;
    NEXT(9);

  L_IntAdd:
    INT_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))));
  L_IntSub:
    INT_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))));
  L_IntMul:
    INT_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b))));
  L_IntDiv:
    if (Int(top[-2]) == 0) {
      frame->run.current = ip;
      DivisionByZero();
    }
    INT_OP(IntWord(a == INT32_MIN && b == -1 ? a : a / b));
  L_IntMod:
    if (Int(top[-2]) == 0) {
      frame->run.current = ip;
      DivisionByZero();
    }
    INT_OP(IntWord(b == -1 ? 0 : a % b));
  L_IntLt:
    INT_OP(Bool(a < b));
  L_IntLeq:
    INT_OP(Bool(a <= b));
  L_IntGt:
    INT_OP(Bool(a > b));
  L_IntGeq:
    INT_OP(Bool(a >= b));
  L_IntEq:
    INT_OP(Bool(a == b));
  L_IntNeq:
    INT_OP(Bool(a != b));

  L_LongAdd:
    LONG_OP(WrapLong(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)));
  L_LongSub:
    LONG_OP(WrapLong(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
  L_LongMul:
    LONG_OP(WrapLong(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)));
  L_LongDiv:
    if (LongAt(top[-3]) == 0) {
      frame->run.current = ip;
      DivisionByZero();
    }
    LONG_OP(a == INT64_MIN && b == -1 ? a : a / b);
  L_LongMod:
    if (LongAt(top[-3]) == 0) {
      frame->run.current = ip;
      DivisionByZero();
    }
    LONG_OP(b == -1 ? int64_t(0) : a % b);
  L_LongLt:
    LONG_COMPARE(a < b);
  L_LongLeq:
    LONG_COMPARE(a <= b);
  L_LongGt:
    LONG_COMPARE(a > b);
  L_LongGeq:
    LONG_COMPARE(a >= b);
  L_LongEq:
    LONG_COMPARE(a == b);
  L_LongNeq:
    LONG_COMPARE(a != b);

  L_DoubleAdd:
    DOUBLE_OP(a + b);
  L_DoubleSub:
    DOUBLE_OP(a - b);
  L_DoubleMul:
    DOUBLE_OP(a * b);
  L_DoubleDiv:
    DOUBLE_OP(a / b);
  L_DoubleMod:
    DOUBLE_OP(std::fmod(a, b));
  L_DoubleLt:
    DOUBLE_COMPARE(a < b);
  L_DoubleLeq:
    DOUBLE_COMPARE(a <= b);
  L_DoubleGt:
    DOUBLE_COMPARE(a > b);
  L_DoubleGeq:
    DOUBLE_COMPARE(a >= b);
  L_DoubleEq:
    DOUBLE_COMPARE(a == b);
  L_DoubleNeq:
    DOUBLE_COMPARE(a != b);

  L_IntArrayIndex : {
    const auto* array = reinterpret_cast<const IntArray*>(top[-1]);
    const uint32_t i = static_cast<uint32_t>(top[-2]);
    CHECK_ELEMENT(array, i);
    E = static_cast<uint32_t>(array->storage[i]);
    CLOSE_CALL();
    NEXT(1);
  }
  L_IntArrayStore : {
    auto* array = reinterpret_cast<IntArray*>(top[-1]);
    const uint32_t i = static_cast<uint32_t>(top[-2]);
    CHECK_ELEMENT(array, i);
    array->storage[i] = static_cast<int32_t>(static_cast<uint32_t>(top[-3]));
    E = 0;
    CLOSE_CALL();
    NEXT(1);
  }

  L_IntAddLocals:
    LOCALS_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))));
  L_IntSubLocals:
    LOCALS_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))));
  L_IntMulLocals:
    LOCALS_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b))));
  L_IntLtLocals:
    LOCALS_OP(Bool(a < b));
  L_IntLeqLocals:
    LOCALS_OP(Bool(a <= b));
  L_IntGtLocals:
    LOCALS_OP(Bool(a > b));
  L_IntGeqLocals:
    LOCALS_OP(Bool(a >= b));
  L_IntEqLocals:
    LOCALS_OP(Bool(a == b));
  L_IntNeqLocals:
    LOCALS_OP(Bool(a != b));

  L_IntIncLocal:
    LOCAL_STEP(1u);
  L_IntDecLocal:
    LOCAL_STEP(~0u);
  L_IntAddToLocal : {
    const uint32_t step = static_cast<uint32_t>(Int(top[-1]));
    CLOSE_CALL();
    LOCAL_STEP(step);
  }
  L_IntSubFromLocal : {
    const uint32_t step = 0u - static_cast<uint32_t>(Int(top[-1]));
    CLOSE_CALL();
    LOCAL_STEP(step);
  }
  L_ObjectArrayPeek : {
    const auto* array = reinterpret_cast<const ObjectArray*>(top[-1]);
    const uint32_t i = static_cast<uint32_t>(top[-2]);
    CHECK_ELEMENT(array, i);
    E = reinterpret_cast<TavroWord>(array->storage[i]);
    CLOSE_CALL();
    NEXT(1);
  }

  L_IntArrayIndexLocals : {
    const auto* array = reinterpret_cast<const IntArray*>(ReadWord(locals + OP32(0)));
    const uint32_t i = Read32(locals + OP32(1));
    CHECK_ELEMENT(array, i);
    E = static_cast<uint32_t>(array->storage[i]);
    NEXT(9);
  }
  L_PushIntArrayIndexLocals : {
    const auto* array = reinterpret_cast<const IntArray*>(ReadWord(locals + OP32(0)));
    const uint32_t i = Read32(locals + OP32(1));
    CHECK_ELEMENT(array, i);
    E = static_cast<uint32_t>(array->storage[i]);
    *top++ = E;
    NEXT(9);
  }
  L_LoadIncSaveLocal4 : {
    uint8_t* const at = locals + OP32(0);
    E = TavroWord(Read32(at)) + 1;
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(at, &v, 4);
    NEXT(5);
  }
  L_LoadDecSaveLocal4 : {
    uint8_t* const at = locals + OP32(0);
    E = TavroWord(Read32(at)) - 1;
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(at, &v, 4);
    NEXT(5);
  }
  L_FieldToLocal4 : {
    const uint32_t packed = OP32(1);
    E = Read32(reinterpret_cast<const uint8_t*>(ReadWord(locals + OP32(0))) + (packed & 0xFFFF));
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(locals + (packed >> 16), &v, 4);
    NEXT(9);
  }
  L_StringArrayCopyLocals : {
    E = ReadWord(locals + OP32(0));
    frame->run.current = ip;
    if (E == 0) NullCheckFail();
    const uint32_t packed = OP32(1);
    E = ArrayIndexInt<StringArray>(E, reinterpret_cast<TavroWord>(locals + (packed >> 16)),
                                   Read32(locals + (packed & 0xFFFF)));
    NEXT(9);
  }
  L_PushStringArrayRefLocals : {
    const auto* array = reinterpret_cast<const StringArray*>(ReadWord(locals + OP32(0)));
    const uint32_t i = Read32(locals + OP32(1));
    CHECK_ELEMENT(array, i);
    E = reinterpret_cast<TavroWord>(&array->storage[i]);
    *top++ = E;
    NEXT(9);
  }
  L_DestroyStringLocal:
    std::destroy_at(reinterpret_cast<std::string*>(locals + OP32(0)));
    NEXT(5);
  L_ObjectArrayPeekLocals : {
    const auto* array = reinterpret_cast<const ObjectArray*>(ReadWord(locals + OP32(0)));
    const uint32_t i = Read32(locals + OP32(1));
    CHECK_ELEMENT(array, i);
    E = reinterpret_cast<TavroWord>(array->storage[i]);
    NEXT(9);
  }
  L_IntArrayIndexOfE : {
    const auto* array = reinterpret_cast<const IntArray*>(E);
    const uint32_t i = static_cast<uint32_t>(top[-1]);
    CHECK_ELEMENT(array, i);
    E = static_cast<uint32_t>(array->storage[i]);
    CLOSE_CALL();
    NEXT(1);
  }

  L_FloatAdd:
    FLOAT_OP(AddFirst(a, b));
  L_FloatSub:
    FLOAT_OP(a - b);
  L_FloatMul:
    FLOAT_OP(MulFirst(a, b));
  L_FloatDiv:
    FLOAT_OP(a / b);
  L_FloatLt:
    FLOAT_COMPARE(a < b);
  L_FloatLeq:
    FLOAT_COMPARE(a <= b);
  L_FloatGt:
    FLOAT_COMPARE(a > b);
  L_FloatGeq:
    FLOAT_COMPARE(a >= b);
  L_FloatEq:
    FLOAT_COMPARE(a == b);
  L_FloatNeq:
    FLOAT_COMPARE(a != b);
  L_FloatNeg:
    E = static_cast<uint32_t>(top[-1]) ^ 0x80000000u;
    CLOSE_CALL();
    NEXT(1);
  L_FloatToInt:
    E = IntWord(FloatToInt(FloatOf(top[-1])));
    CLOSE_CALL();
    NEXT(1);
  L_IntToFloat:
    E = FloatWord(static_cast<float>(Int(top[-1])));
    CLOSE_CALL();
    NEXT(1);
  L_IntToDouble:
    E = Store8(top[-1], static_cast<double>(Int(top[-2])));
    CLOSE_CALL();
    NEXT(1);
  L_FloatAddAssign:
    FLOAT_ASSIGN(AddFirst(a, b));
  L_FloatSubAssign:
    FLOAT_ASSIGN(a - b);
  L_FloatMulAssign:
    FLOAT_ASSIGN(MulFirst(a, b));
  L_FloatDivAssign:
    FLOAT_ASSIGN(a / b);
  L_FloatAddOf:
    FLOAT_OF(AddFirst(a, b));
  L_FloatSubOf:
    FLOAT_OF(a - b);
  L_FloatMulOf:
    FLOAT_OF(MulFirst(a, b));
  L_FloatDivOf:
    FLOAT_OF(a / b);
  L_FloatLtOf:
    FLOAT_OF_COMPARE(a < b);
  L_FloatLeqOf:
    FLOAT_OF_COMPARE(a <= b);
  L_FloatGtOf:
    FLOAT_OF_COMPARE(a > b);
  L_FloatGeqOf:
    FLOAT_OF_COMPARE(a >= b);
  L_FloatEqOf:
    FLOAT_OF_COMPARE(a == b);
  L_FloatNeqOf:
    FLOAT_OF_COMPARE(a != b);
  L_DoubleAddLocals:
    DOUBLE_LOCALS(AddFirst(a, b));
  L_DoubleSubLocals:
    DOUBLE_LOCALS(a - b);
  L_DoubleMulLocals:
    DOUBLE_LOCALS(MulFirst(a, b));
  L_DoubleDivLocals:
    DOUBLE_LOCALS(a / b);
  L_DoubleLtLocals:
    DOUBLE_LOCALS_COMPARE(a < b);
  L_DoubleLeqLocals:
    DOUBLE_LOCALS_COMPARE(a <= b);
  L_DoubleGtLocals:
    DOUBLE_LOCALS_COMPARE(a > b);
  L_DoubleGeqLocals:
    DOUBLE_LOCALS_COMPARE(a >= b);
  L_DoubleEqLocals:
    DOUBLE_LOCALS_COMPARE(a == b);
  L_DoubleNeqLocals:
    DOUBLE_LOCALS_COMPARE(a != b);
  L_Move8Locals : {
    uint8_t* const d = locals + OP32(0);
    std::memmove(d, locals + OP32(1), 8);
    E = reinterpret_cast<TavroWord>(d);
    NEXT(9);
  }
  L_IntToDoubleLocals : {
    uint8_t* const d = locals + OP32(0);
    const double v = static_cast<int32_t>(Read32(locals + OP32(1)));
    std::memcpy(d, &v, 8);
    E = reinterpret_cast<TavroWord>(d);
    NEXT(9);
  }
  L_BlockField4Locals : {
    const uint32_t packed = OP32(1);
    BLOCK_ELEMENT(element, packed & 0xFFFF);
    E = Read32(element + (packed >> 16));
    NEXT(9);
  }
  L_BlockAddressLocals : {
    BLOCK_ELEMENT(element, OP32(1));
    E = reinterpret_cast<TavroWord>(element);
    NEXT(9);
  }
  L_StoreToField4 : {
    uint8_t* const object = reinterpret_cast<uint8_t*>(ReadWord(locals + OP32(0)));
    if (object == nullptr) {
      frame->run.current = ip;
      NullCheckFail();
    }
    const uint32_t v = static_cast<uint32_t>(E);
    std::memcpy(object + OP32(1), &v, 4);
    NEXT(9);
  }
  L_StoreToField8 : {
    uint8_t* const object = reinterpret_cast<uint8_t*>(ReadWord(locals + OP32(0)));
    if (object == nullptr) {
      frame->run.current = ip;
      NullCheckFail();
    }
    std::memcpy(object + OP32(1), &E, sizeof E);
    NEXT(9);
  }
  L_Allocate:
    frame->run.current = ip;
    E = TavroAllocate(OP32(0));
    NEXT(5);
  L_JmpUnlessFloatLtLocal:
    JUMP_UNLESS(FloatOf(E) < FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatLeqLocal:
    JUMP_UNLESS(FloatOf(E) <= FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatGtLocal:
    JUMP_UNLESS(FloatOf(E) > FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatGeqLocal:
    JUMP_UNLESS(FloatOf(E) >= FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatEqLocal:
    JUMP_UNLESS(FloatOf(E) == FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatNeqLocal:
    JUMP_UNLESS(FloatOf(E) != FloatAt(locals + OP32(1)));
  L_JmpUnlessFloatLtConstant:
    JUMP_UNLESS(FloatOf(E) < FloatAt(ip + 5));
  L_JmpUnlessFloatLeqConstant:
    JUMP_UNLESS(FloatOf(E) <= FloatAt(ip + 5));
  L_JmpUnlessFloatGtConstant:
    JUMP_UNLESS(FloatOf(E) > FloatAt(ip + 5));
  L_JmpUnlessFloatGeqConstant:
    JUMP_UNLESS(FloatOf(E) >= FloatAt(ip + 5));
  L_JmpUnlessFloatEqConstant:
    JUMP_UNLESS(FloatOf(E) == FloatAt(ip + 5));
  L_JmpUnlessFloatNeqConstant:
    JUMP_UNLESS(FloatOf(E) != FloatAt(ip + 5));
  L_JmpUnlessDoubleLtLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) < DoubleIn(locals + (OP32(1) >> 16)));
  L_JmpUnlessDoubleLeqLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) <= DoubleIn(locals + (OP32(1) >> 16)));
  L_JmpUnlessDoubleGtLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) > DoubleIn(locals + (OP32(1) >> 16)));
  L_JmpUnlessDoubleGeqLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) >= DoubleIn(locals + (OP32(1) >> 16)));
  L_JmpUnlessDoubleEqLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) == DoubleIn(locals + (OP32(1) >> 16)));
  L_JmpUnlessDoubleNeqLocals:
    JUMP_UNLESS(DoubleIn(locals + (OP32(1) & 0xFFFF)) != DoubleIn(locals + (OP32(1) >> 16)));

  L_IntAddAssignAt:
    STEP_AT(static_cast<uint32_t>(Int(top[-2])));
  L_IntSubAssignAt:
    STEP_AT(0u - static_cast<uint32_t>(Int(top[-2])));
  L_IntIncAt:
    STEP_AT(1u);
  L_IntDecAt:
    STEP_AT(~0u);
  L_IntArrayLen:
    E = reinterpret_cast<const IntArray*>(top[-1])->Count();
    CLOSE_CALL();
    NEXT(1);
  L_ObjectArrayLen:
    E = reinterpret_cast<const ObjectArray*>(top[-1])->Count();
    CLOSE_CALL();
    NEXT(1);
  L_StringArrayLen:
    E = reinterpret_cast<const StringArray*>(top[-1])->Count();
    CLOSE_CALL();
    NEXT(1);
  L_ObjectArrayIndex : {
    const auto* array = reinterpret_cast<const ObjectArray*>(top[-1]);
    const uint32_t i = static_cast<uint32_t>(top[-2]);
    CHECK_ELEMENT(array, i);
    E = reinterpret_cast<TavroWord>(array->storage[i]);
    if (E != 0) StructIncref(E);
    CLOSE_CALL();
    NEXT(1);
  }
  L_CompleteObject:
    E = CompleteObjectOf(top[-1]);
    CLOSE_CALL();
    NEXT(1);
  L_IntLocalOpConstant : {
    const uint32_t first = OP32(0);
    const int32_t a = static_cast<int32_t>(Read32(locals + (first & bc::kIntConstantOffsetMask)));
    const int32_t b = static_cast<int32_t>(OP32(1));
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (first >> 24) {
      case bc::kIntConstantAdd:
        E = IntWord(static_cast<int32_t>(ua + ub));
        break;
      case bc::kIntConstantSub:
        E = IntWord(static_cast<int32_t>(ua - ub));
        break;
      case bc::kIntConstantMul:
        E = IntWord(static_cast<int32_t>(ua * ub));
        break;
      case bc::kIntConstantDiv:
        E = IntWord(a == INT32_MIN && b == -1 ? a : a / b);
        break;
      case bc::kIntConstantMod:
        E = IntWord(b == -1 ? 0 : a % b);
        break;
      case bc::kIntConstantBor:
        E = IntWord(a | b);
        break;
      case bc::kIntConstantBand:
        E = IntWord(a & b);
        break;
      case bc::kIntConstantXor:
        E = IntWord(a ^ b);
        break;
      case bc::kIntConstantShl:
        E = IntWord(static_cast<int32_t>(ua << (b & 31)));
        break;
      case bc::kIntConstantShr:
        E = IntWord(a >> (b & 31));
        break;
      case bc::kIntConstantLt:
        E = Bool(a < b);
        break;
      case bc::kIntConstantLeq:
        E = Bool(a <= b);
        break;
      case bc::kIntConstantGt:
        E = Bool(a > b);
        break;
      case bc::kIntConstantGeq:
        E = Bool(a >= b);
        break;
      case bc::kIntConstantEq:
        E = Bool(a == b);
        break;
      default:
        E = Bool(a != b);
        break;
    }
    NEXT(9);
  }
  L_IntBor:
    INT_OP(IntWord(a | b));
  L_IntBand:
    INT_OP(IntWord(a & b));
  L_IntXor:
    INT_OP(IntWord(a ^ b));
  L_IntShl:
    INT_OP(IntWord(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31))));
  L_IntShr:
    INT_OP(IntWord(a >> (b & 31)));
  L_LongBor:
    LONG_OP(a | b);
  L_LongBand:
    LONG_OP(a & b);
  L_LongXor:
    LONG_OP(a ^ b);
  L_LongShl:
    LONG_OP(ShiftLeft(a, b));
  L_LongShr:
    LONG_OP(ShiftRight(a, b));
  L_IntToLong:
    E = Store8(top[-1], static_cast<int64_t>(Int(top[-2])));
    CLOSE_CALL();
    NEXT(1);
  L_LongAddAssign:
    LONG_ASSIGN(WrapLong(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)));
  L_LongSubAssign:
    LONG_ASSIGN(WrapLong(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
  L_LongMulAssign:
    LONG_ASSIGN(WrapLong(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)));
  L_LongBorAssign:
    LONG_ASSIGN(a | b);
  L_LongBandAssign:
    LONG_ASSIGN(a & b);
  L_LongXorAssign:
    LONG_ASSIGN(a ^ b);
  L_LongShlAssign:
    LONG_ASSIGN(ShiftLeft(a, b));
  L_LongShrAssign:
    LONG_ASSIGN(ShiftRight(a, b));
  L_DoubleAddAssign:
    DOUBLE_ASSIGN(AddFirst(a, b));
  L_DoubleSubAssign:
    DOUBLE_ASSIGN(a - b);
  L_DoubleMulAssign:
    DOUBLE_ASSIGN(MulFirst(a, b));
  L_DoubleDivAssign:
    DOUBLE_ASSIGN(a / b);
  L_LongAddLocals:
    LONG_LOCALS(WrapLong(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)));
  L_LongSubLocals:
    LONG_LOCALS(WrapLong(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
  L_LongMulLocals:
    LONG_LOCALS(WrapLong(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)));
  L_LongBorLocals:
    LONG_LOCALS(a | b);
  L_LongBandLocals:
    LONG_LOCALS(a & b);
  L_LongXorLocals:
    LONG_LOCALS(a ^ b);
  L_LongShlLocals:
    LONG_LOCALS(ShiftLeft(a, b));
  L_LongShrLocals:
    LONG_LOCALS(ShiftRight(a, b));
  L_LongLtLocals:
    LONG_LOCALS_COMPARE(a < b);
  L_LongLeqLocals:
    LONG_LOCALS_COMPARE(a <= b);
  L_LongGtLocals:
    LONG_LOCALS_COMPARE(a > b);
  L_LongGeqLocals:
    LONG_LOCALS_COMPARE(a >= b);
  L_LongEqLocals:
    LONG_LOCALS_COMPARE(a == b);
  L_LongNeqLocals:
    LONG_LOCALS_COMPARE(a != b);
  L_IntToLongOfE : {
    uint8_t* const d = locals + OP32(0);
    const int64_t v = Int(E);
    std::memcpy(d, &v, 8);
    E = reinterpret_cast<TavroWord>(d);
    NEXT(5);
  }
  L_IntToDoubleOfE : {
    uint8_t* const d = locals + OP32(0);
    const double v = Int(E);
    std::memcpy(d, &v, 8);
    E = reinterpret_cast<TavroWord>(d);
    NEXT(5);
  }
  L_IntToLongLocals : {
    uint8_t* const d = locals + OP32(0);
    const int64_t v = static_cast<int32_t>(Read32(locals + OP32(1)));
    std::memcpy(d, &v, 8);
    E = reinterpret_cast<TavroWord>(d);
    NEXT(9);
  }
  L_LongAddAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, WrapLong(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)));
  L_LongSubAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, WrapLong(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
  L_LongMulAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, WrapLong(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)));
  L_LongBorAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, a | b);
  L_LongBandAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, a & b);
  L_LongXorAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, a ^ b);
  L_LongShlAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, ShiftLeft(a, b));
  L_LongShrAssignLocals:
    WIDE_ASSIGN_LOCALS(int64_t, LongIn, ShiftRight(a, b));
  L_DoubleAddAssignLocals:
    WIDE_ASSIGN_LOCALS(double, DoubleIn, AddFirst(a, b));
  L_DoubleSubAssignLocals:
    WIDE_ASSIGN_LOCALS(double, DoubleIn, a - b);
  L_DoubleMulAssignLocals:
    WIDE_ASSIGN_LOCALS(double, DoubleIn, MulFirst(a, b));
  L_DoubleDivAssignLocals:
    WIDE_ASSIGN_LOCALS(double, DoubleIn, a / b);

  L_CopyCheckPush:
    E = ReadWord(locals + OP32(0));
    std::memcpy(locals + OP32(1), &E, sizeof E);
    if (E == 0) {
      frame->run.current = ip;
      NullCheckFail();
    }
    *top++ = E;
    NEXT(9);

#undef LOCAL_STEP
#undef CALL_SIZE
#undef CHECK_ELEMENT
#undef OP32
#undef DISPATCH
#undef NEXT
#undef STEP
#undef JUMP_REL
#undef CLOSE_CALL
#undef ARGS
#undef INT_OP
#undef LONG_OP
#undef LONG_COMPARE
#undef DOUBLE_OP
#undef DOUBLE_COMPARE
#undef LOCALS_OP
#undef FLOAT_OP
#undef FLOAT_COMPARE
#undef FLOAT_ASSIGN
#undef FLOAT_OPERANDS
#undef FLOAT_OF
#undef FLOAT_OF_COMPARE
#undef DOUBLE_LOCALS
#undef DOUBLE_LOCALS_COMPARE
#undef BLOCK_ELEMENT
#undef STEP_AT
#undef LONG_ASSIGN
#undef DOUBLE_ASSIGN
#undef LONG_LOCALS
#undef LONG_LOCALS_COMPARE
#undef WIDE_ASSIGN_LOCALS
#undef JUMP_UNLESS
  } catch (const std::exception& e) {
    // A native called from this loop threw: its standard exception becomes
    // a script failure here, reported while every frame is still in the
    // record, so it never crosses the interpreter into engine code.
    try {
      ScriptFail(e.what());
    } catch (...) {
      LeaveLoop(frame, entry);
      throw;
    }
  } catch (...) {
    LeaveLoop(frame, entry);
    throw;
  }
}
