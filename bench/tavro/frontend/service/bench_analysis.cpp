// The language service's Analyse of a generated 3,000-line script (lexing,
// parsing, trees, checks, byte ranges, node table, colouring), warm, against
// lexing and parsing the same text alone, in the same run. BM_AnalyseAgainstParse
// reports the ratio; the target is at most 3. BM_KeystrokeFrame measures the
// frame's own work for one keystroke in a 5,000-line script with the
// analysis on its thread, against the frame budget.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "pictures/fonts/freetype_font.h"

#include "gui/script_editor.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "tavro/parser/tavro_parse.h"
#include "tavro/support/builtins_fixture.h"

namespace {

constexpr int kLines = 3000;

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Methods of one shape that check cleanly: a local, a branch, a loop with a
// string interpolation, a call of the method before, a field.
std::string Script(int lines = kLines) {
  std::string text = "class Generated {\n  int total;\n  int m0(int a, int b) { return a; }\n";
  for (int m = 1; CountLines(text) < lines - 12; ++m) {
    const std::string n = std::to_string(m), p = std::to_string(m - 1);
    text += "  int m" + n + "(int a, int b) {\n";
    text += "    int x = a + b * " + n + ";\n";
    text += "    if x > 3 && a != b {\n";
    text += "      string s = \"v${x} of ${a}\";\n";
    text += "    } else {\n";
    text += "      x = m" + p + "(x, b);\n";
    text += "    }\n";
    text += "    for (var i = 0; i < x; i = i + 1) {\n";
    text += "      total = total + i * 7;\n";
    text += "    }\n";
    text += "    return x - 1;\n";
    text += "  }\n";
  }
  while (CountLines(text) < lines - 1) text += "  // padding\n";
  return text + "}\n";
}

bool ParseOnce(const std::string& text) {
  TavroParsePipeline pipeline(text);
  pipeline.lexer.removeErrorListeners();
  pipeline.parser.removeErrorListeners();
  pipeline.parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(
      antlr4::atn::PredictionMode::SLL);
  return ParseTavroEntry(pipeline.parser, TavroEntryRule::kCompileUnit) != nullptr &&
         pipeline.parser.getNumberOfSyntaxErrors() == 0;
}

// The editor the service writes its colour runs and indicators into, as it
// runs in the developer tools, without a window.
struct Service {
  ScriptEditor editor{false, nullptr};
  TavroLangInterface service{&editor};
  explicit Service(const std::string& text) {
    editor.GetText() = text;
    editor.SetLangInterface(&service);
  }
  ~Service() { editor.SetLangInterface(nullptr); }
  bool AnalyseOnce() {
    service.Analyse();
    return service.Checks().errors.empty();
  }
};

void BM_AnalyseWarm(benchmark::State& state) {
  TavroBuiltins builtins;
  Service s(Script());
  if (!s.AnalyseOnce()) state.SkipWithError(s.service.Checks().errors.front().message.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(s.AnalyseOnce());
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_AnalyseWarm)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
  const std::string text = Script();
  if (!ParseOnce(text)) state.SkipWithError("the generated script did not parse");
  for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(text));
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// Both in each iteration; "ratio" is the analysis's time over the parse's.
void BM_AnalyseAgainstParse(benchmark::State& state) {
  TavroBuiltins builtins;
  const std::string text = Script();
  Service s(text);
  if (!s.AnalyseOnce() || !ParseOnce(text)) state.SkipWithError("the generated script did not analyse cleanly");
  using Clock = std::chrono::steady_clock;
  Clock::duration analyses{}, parses{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(s.AnalyseOnce());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(ParseOnce(text));
    const auto t2 = Clock::now();
    analyses += t1 - t0;
    parses += t2 - t1;
  }
  state.counters["ratio"] = parses.count() > 0 ? double(analyses.count()) / double(parses.count()) : 0.0;
  state.counters["analyse_ms"] =
      state.iterations() > 0 ? std::chrono::duration<double, std::milli>(analyses).count() / double(state.iterations())
                             : 0.0;
}
BENCHMARK(BM_AnalyseAgainstParse)->Unit(benchmark::kMillisecond);

// A method returning one chain of `terms` additions, the shape whose check
// once doubled with every operator.
std::string Chain(int terms) {
  std::string text = "class Chained {\n  static int Sum(int a) {\n    return a";
  for (int i = 1; i < terms; ++i) text += " + a";
  return text + ";\n  }\n}\n";
}

void BM_OperatorChain(benchmark::State& state) {
  TavroBuiltins builtins;
  Service s(Chain(static_cast<int>(state.range(0))));
  if (!s.AnalyseOnce()) state.SkipWithError("the chain did not analyse cleanly");
  for (auto _ : state) benchmark::DoNotOptimize(s.AnalyseOnce());
  state.counters["terms"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OperatorChain)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Both lengths in each iteration; "ratio" is the 100-term chain's analysis
// over ten times the 10-term one's: near 1 when the check is linear in the
// chain (the target is at most 2), and "chain100_ms" the long one's time
// (the target is under 50 ms, what kestool's check of it may take).
void BM_OperatorChainGrowth(benchmark::State& state) {
  TavroBuiltins builtins;
  Service shortChain(Chain(10)), longChain(Chain(100));
  if (!shortChain.AnalyseOnce() || !longChain.AnalyseOnce()) state.SkipWithError("a chain did not analyse cleanly");
  using Clock = std::chrono::steady_clock;
  Clock::duration shortTime{}, longTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(shortChain.AnalyseOnce());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(longChain.AnalyseOnce());
    const auto t2 = Clock::now();
    shortTime += t1 - t0;
    longTime += t2 - t1;
  }
  state.counters["ratio"] = shortTime.count() > 0 ? double(longTime.count()) / (10.0 * double(shortTime.count())) : 0.0;
  state.counters["chain100_ms"] =
      state.iterations() > 0 ? std::chrono::duration<double, std::milli>(longTime).count() / double(state.iterations())
                             : 0.0;
}
BENCHMARK(BM_OperatorChainGrowth)->Unit(benchmark::kMillisecond);

// One character typed into a comment of a 5,000-line script, as the tool
// window sends it, and one frame (the editor's paint): the frame's own work,
// timed on the frame's thread. With the analysis thread the iteration then
// waits, untimed, for the analysis and times the frame that applies it. The
// same keystroke with the analysis on the frame (the service without its
// thread) is timed in the same run as the baseline. Times are the frame
// thread's processor time (on a shared machine its wall time also counts
// other programs' turns; "*_wall_ms" give it). Counters: "frame_ms" is the
// larger of the keystroke frame and the applying frame, "budget_ratio" that
// over the 16.7 ms of a 60 Hz frame (the target is at most 16 / 16.7), and
// "on_frame_ms" the baseline's keystroke frame.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct FrameTime {
  double cpu = 0, wall = 0;
  FrameTime& operator+=(const FrameTime& o) {
    cpu += o.cpu;
    wall += o.wall;
    return *this;
  }
};

template <class F>
FrameTime Timed(F&& frame) {
  const double c0 = ThreadMs();
  const auto t0 = std::chrono::steady_clock::now();
  frame();
  return {ThreadMs() - c0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()};
}

void BM_KeystrokeFrame(benchmark::State& state) {
  TavroBuiltins builtins;
  TFreetypeFont font;
  if (!font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                 TPoint(0, 0))) {
    state.SkipWithError("no font");
    return;
  }
  std::string text = Script(5000);
  text += "// typed: ";
  struct Editor {
    ScriptEditor editor{false, nullptr};
    TavroLangInterface service{&editor};
    Editor(const std::string& text, TFreetypeFont& font, bool threaded) {
      editor.SetTextFont(&font);
      editor.SetRect(0, 0, 1200, 900);
      editor.SetLangInterface(&service);
      if (threaded) service.StartAnalysisThread();
      editor.SetSource(text);
    }
    ~Editor() { editor.SetLangInterface(nullptr); }
    FrameTime TypeAndPaint() {
      return Timed([&] {
        const int32_t end = static_cast<int32_t>(editor.GetText().size());
        editor.GetCaret() = TextCursor{end, end, end, 0};
        Event e(EventType::Char);
        e.key = 'x';
        editor.HandleEvent(&e);
        editor.Paint();
      });
    }
  };
  Editor threaded(text, font, true), onFrame(text, font, false);
  // The first analysis of the whole text, applied before timing.
  auto settle = [&] {
    for (;;) {
      const FrameTime frame = Timed([&] { threaded.editor.Paint(); });
      if (threaded.service.AnalysisIdle()) return frame;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  settle();
  FrameTime keystroke, applying, baseline;
  int64_t n = 0;
  for (auto _ : state) {
    keystroke += threaded.TypeAndPaint();
    state.PauseTiming();
    applying += settle();
    baseline += onFrame.TypeAndPaint();
    state.ResumeTiming();
    ++n;
  }
  if (threaded.service.Checks().ErrorCount() != 0) state.SkipWithError("the typed script did not analyse cleanly");
  if (n == 0) return;
  const double frame = std::max(keystroke.cpu, applying.cpu) / double(n);
  state.counters["keystroke_frame_ms"] = keystroke.cpu / double(n);
  state.counters["apply_frame_ms"] = applying.cpu / double(n);
  state.counters["frame_ms"] = frame;
  state.counters["budget_ratio"] = frame / (1000.0 / 60.0);
  state.counters["on_frame_ms"] = baseline.cpu / double(n);
  state.counters["keystroke_wall_ms"] = keystroke.wall / double(n);
  state.counters["apply_wall_ms"] = applying.wall / double(n);
  state.counters["on_frame_wall_ms"] = baseline.wall / double(n);
  state.counters["lines"] = 5000;
}
BENCHMARK(BM_KeystrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
