#pragma once
// Entering script code from the engine under the failure guard, the
// failure report and the script stack trace, and the natives of Debug.
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/compiler/tavro_word.h"

struct LineRecord;
class ClassDef;

// Runs the compiled function at `code` with 0 to 5 argument words under the
// failure guard: its result, or 0 when a script failure unwound it. With
// more words nothing runs; one error line names the function.
TavroWord CallScriptFunction(TavroWord code, const std::vector<TavroWord>& arguments);
// The same for any number of words (constructors take more than 5).
TavroWord CallScriptFunctionGuarded(TavroWord code, const std::vector<TavroWord>& arguments, bool* failed = nullptr);

// The run time's failure report: the failure line, then the trace, each at
// Error while the log level admits it.
void ReportScriptFailure(const char* line);
// The report of a run that has held the frame's thread too long: one
// warning naming the function it was entered at (the handler the engine
// called), with the trace below it.
void ReportSlowScriptRun(TavroWord handler);

// One function's code for a trace: its line table, its name parts, and
// where its code lies.
struct TraceRange {
  const std::vector<LineRecord>* lines = nullptr;
  std::string className;
  std::string functionName;
  bool anonymous = false;  // named "<anonymous>"
  TavroWord code = 0;
  int32_t codeSize = 0;
};

// The trace line of a position: "Class::Function+0x<offset> line <n>+<delta>\n",
// or empty when no range holds it (the start and the end are outside).
// `ranges` is sorted by code start.
std::string FormatTraceLine(const std::vector<TraceRange>& ranges, TavroWord position);

// Records the code of the class's anonymous functions (lambdas), which the
// compiler's code ranges leave out; linking calls it. An entry lasts while
// its generator does.
void RecordAnonymousRanges(const ClassDef* cls);

// The active script runs as trace text, outermost first; empty with no
// script running. A run's position is the end of its current instruction
// (where a call returns to). A deep stack (run-away recursion) shows only
// the levels a person reads: the outermost kTraceOuterLevels, a line
// "... <n> levels not shown ...", and the innermost kTraceInnerLevels.
std::string FormatScriptStackTrace();
constexpr int32_t kTraceOuterLevels = 11;
constexpr int32_t kTraceInnerLevels = 10;

// Debug.Print (string) and the getter of Debug.Stack (wide result).
TavroWord DebugPrint(TavroWord text);
TavroWord DebugStack(TavroWord result);
