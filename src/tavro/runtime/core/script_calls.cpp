/*
 * Runs compiled functions for the engine under RunGuardedScript and turns the active script runs
 * into readable traces. A trace is built on demand: the chain of runs gives one code position
 * each, the compiler's code ranges and the lambda ranges recorded here are merged and sorted by
 * start, and each position is looked up by binary search. The lambda list is shared by linking,
 * which adds to it, and tracing, which first drops entries whose generator is gone.
 */
#include "tavro/runtime/core/script_calls.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "foundation/log.h"
#include "tavro/compiler/bytecode.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"

namespace {

// The error text in CallScriptFunction spells this limit out as 5, so both change together.
constexpr size_t kMaxCallWords = 5;

struct AnonymousRange {
  // Weak, so that a record does not keep its generator alive. Once it has expired, lines and code
  // must not be used.
  std::weak_ptr<Generator> generator;  // the code and the lines live with it
  std::string className;
  const std::vector<LineRecord>* lines = nullptr;
  TavroWord code = 0;
  int32_t codeSize = 0;
};

std::vector<AnonymousRange>& AnonymousRanges() {
  static std::vector<AnonymousRange> ranges;
  return ranges;
}

// The special members have no names of their own.
std::string FunctionName(const FunctionDef* f) {
  if (f == nullptr) return std::string();
  if (!f->name.empty()) return f->name;
  switch (f->specialKind) {
    case kConstructor:
      return ".ctor";
    case kDestructor:
      return ".dtor";
    case kStaticConstructor:
      return ".cctor";
    case kStaticDestructor:
      return ".cdtor";
    default:
      return f->name;
  }
}

// Matches the exact start of a function, so a position inside its code gives "?". A range without
// a class gives "::Name".
std::string FunctionNameAt(TavroWord code) {
  for (const CodeRange& r : codeRangeTable) {
    if (r.code == code && r.function != nullptr)
      return (r.cls != nullptr ? r.cls->name : std::string()) + "::" + FunctionName(r.function);
  }
  return "?";
}

// The names are copied but the line table is borrowed, so the result must not outlive the code
// range's table.
TraceRange TraceRangeOf(const CodeRange& r) {
  TraceRange t;
  t.lines = r.lines;
  t.className = r.cls != nullptr ? r.cls->name : std::string();
  t.functionName = FunctionName(r.function);
  t.code = r.code;
  t.codeSize = r.codeSize;
  return t;
}

}  // namespace

// A code of 0 counts as a failure. Since 0 is also a valid result, a caller that must tell the two
// apart passes `failed`.
TavroWord CallScriptFunctionGuarded(TavroWord code, const std::vector<TavroWord>& arguments, bool* failed) {
  TavroWord result = 0;
  if (code == 0) {
    if (failed != nullptr) *failed = true;
    return 0;
  }
  // The cursor reads argument k at first[1 - k]: the words reversed.
  std::vector<TavroWord> reversed(arguments.rbegin(), arguments.rend());
  // The extra word keeps `first` on a real element when there are no arguments. With arguments a,
  // b, c the vector is c, b, a, 0 and `first` points at a: first[0] is a, first[-1] is b,
  // first[-2] is c, and first[1] is the 0.
  reversed.push_back(0);
  const TavroWord* first = reversed.data() + arguments.size() - (arguments.empty() ? 0 : 1);
  // The words are read in place, so `reversed` has to live until the run ends.
  const bool ran = RunGuardedScript([&] { result = InterpretFrom(code, first).e; });
  if (failed != nullptr) *failed = !ran;
  return ran ? result : 0;
}

TavroWord CallScriptFunction(TavroWord code, const std::vector<TavroWord>& arguments) {
  if (arguments.size() > kMaxCallWords) {
    if (LogLevel >= kLogError)
      KES_LOG(kLogError, "%s not called: %d argument words, at most 5", FunctionNameAt(code).c_str(),
              static_cast<int32_t>(arguments.size()));
    return 0;
  }
  return CallScriptFunctionGuarded(code, arguments);
}

// The trace shows the runs active at the time of this call, so it has to come before the failed
// run is unwound.
void ReportScriptFailure(const char* line) {
  if (LogLevel < kLogError) return;
  KES_LOG(kLogError, "%s", line != nullptr ? line : "");
  const std::string trace = FormatScriptStackTrace();
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    KES_LOG(kLogError, "%s", trace.substr(start, end - start).c_str());
    // Each trace line becomes a log entry of its own. The trace ends in a newline, so the last
    // step lands on its size and no empty entry follows.
    start = end + 1;
  }
}

void ReportSlowScriptRun(TavroWord handler) {
  if (LogLevel < kLogWarning) return;
  std::string trace = FormatScriptStackTrace();
  // The trace goes out inside a single log entry, so its last newline is dropped.
  if (!trace.empty() && trace.back() == '\n') trace.pop_back();
  KES_LOG(kLogWarning, "The Tavro script %s has run for more than %d s on the frame's thread, at\n%s",
          FunctionNameAt(handler).c_str(), int(kSlowTavroRunNs / 1'000'000'000), trace.c_str());
}

std::string FormatTraceLine(const std::vector<TraceRange>& ranges, TavroWord position) {
  // Finds the first range that starts after the position; the one before it is the sole candidate.
  // This needs ranges that are sorted and do not overlap.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), position,
                             [](TavroWord p, const TraceRange& r) { return p < r.code; });
  if (it == ranges.begin()) return std::string();
  const TraceRange& r = *(it - 1);
  // A negative size counts as empty, so such a range holds no position.
  const TavroWord end = r.code + static_cast<TavroWord>(std::max(r.codeSize, 0));
  if (!(r.code < position && position < end)) return std::string();
  const int32_t offset = static_cast<int32_t>(position - r.code);
  // Stays -1 when no line record covers the offset, and the text then reads "line -1+0".
  int32_t line = -1;
  int32_t delta = 0;
  if (r.lines != nullptr) {
    for (const LineRecord& e : *r.lines) {
      if (e.codePosition > offset) break;
      line = e.sourceLine;
      delta = offset - e.codePosition;
    }
  }
  const std::string name = r.className + "::" + (r.anonymous ? std::string("<anonymous>") : r.functionName);
  // The numbers need at most 39 bytes with the terminator. The names have no such bound and are
  // joined outside the buffer.
  char tail[64];
  std::snprintf(tail, sizeof tail, "+0x%x line %d+%x\n", static_cast<uint32_t>(offset), line,
                static_cast<uint32_t>(delta));
  return name + tail;
}

void RecordAnonymousRanges(const ClassDef* cls) {
  if (cls == nullptr || cls->lambdas.empty()) return;
  auto& ranges = AnonymousRanges();
  for (const auto& gen : cls->generators) {
    auto* bytecode = dynamic_cast<InterpreterGenerator*>(gen.get());
    if (bytecode == nullptr || bytecode->codeAddress == 0 || bytecode->lineSink == nullptr) continue;
    // A generator belongs to a lambda when it writes its lines into that lambda's own table, so
    // the addresses are compared, not the contents.
    const bool isLambda = std::any_of(cls->lambdas.begin(), cls->lambdas.end(), [&](const FunctionNode* l) {
      return l != nullptr && &l->lines == bytecode->lineSink;
    });
    if (!isLambda) continue;
    // Linking a class again adds no second entry. An expired entry with the same address does not
    // count as known, as new code may have taken over the old address.
    const bool known = std::any_of(ranges.begin(), ranges.end(), [&](const AnonymousRange& r) {
      return r.code == bytecode->codeAddress && !r.generator.expired();
    });
    if (!known) ranges.push_back({gen, cls->name, bytecode->lineSink, bytecode->codeAddress, bytecode->CodeLength()});
  }
}

std::string FormatScriptStackTrace() {
  std::vector<TavroWord> positions;
  for (const TavroActiveRun* run = InnermostTavroRun(); run != nullptr; run = run->caller) {
    // A run without a current instruction has no position and is left out of the level count too.
    if (run->current == nullptr) continue;
    positions.push_back(reinterpret_cast<TavroWord>(run->current) + bc::InstructionSize(*run->current));
  }
  if (positions.empty()) return std::string();
  std::vector<TraceRange> ranges;
  ranges.reserve(codeRangeTable.size());
  for (const CodeRange& r : codeRangeTable) ranges.push_back(TraceRangeOf(r));
  auto& anonymous = AnonymousRanges();
  // Must come before the copying below, since the line tables of expired entries may no longer
  // exist.
  anonymous.erase(
      std::remove_if(anonymous.begin(), anonymous.end(), [](const AnonymousRange& r) { return r.generator.expired(); }),
      anonymous.end());
  for (const AnonymousRange& r : anonymous) {
    TraceRange t;
    t.lines = r.lines;
    t.className = r.className;
    t.anonymous = true;
    t.code = r.code;
    t.codeSize = r.codeSize;
    ranges.push_back(std::move(t));
  }
  // FormatTraceLine searches by code start, and the lambda ranges were simply appended.
  std::sort(ranges.begin(), ranges.end(), [](const TraceRange& a, const TraceRange& b) { return a.code < b.code; });
  // positions holds the innermost level first.
  const size_t levels = positions.size();
  const size_t shown = size_t(kTraceOuterLevels + kTraceInnerLevels);
  std::string trace;
  if (levels <= shown) {
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) trace += FormatTraceLine(ranges, *it);
    return trace;
  }
  // With 30 levels, 21 are shown: positions 29 down to 19, a line for the 9 left out, then
  // positions 9 down to 0.
  for (size_t k = 0; k < size_t(kTraceOuterLevels); ++k) trace += FormatTraceLine(ranges, positions[levels - 1 - k]);
  trace += "... " + std::to_string(levels - shown) + " levels not shown ...\n";
  for (size_t k = size_t(kTraceInnerLevels); k-- > 0;) trace += FormatTraceLine(ranges, positions[k]);
  return trace;
}

TavroWord DebugPrint(TavroWord text) {
  if (LogLevel >= kLogInfo && text != 0) KES_LOG(kLogInfo, "%s", reinterpret_cast<const std::string*>(text)->c_str());
  return 0;
}

// `result` is the address of raw storage for a std::string. The string is constructed there and
// the caller has to destroy it; a live string already in that place would be overwritten without
// being destroyed.
TavroWord DebugStack(TavroWord result) {
  new (reinterpret_cast<void*>(result)) std::string(FormatScriptStackTrace());
  return result;
}
