// SVG element bombs read as a picture's header would be: 990,000 styled
// rectangles in 140 MB, a million plain ones in 28 MB and two million empty
// groups in 8 MB, each against the baseline of an ordinary 200-element
// picture read and drawn by librsvg in the same process. Reported: the
// refusal's CPU seconds, its ratio to the baseline, and how far it raised
// the process's peak memory.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <string>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_svg.h"
#include "support/temp_tree.h"

namespace bench_svg_bombs {

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The process's peak resident memory in MB.
double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void WriteRepeated(const std::string& path, const std::string& element, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
  for (int i = 0; i < count; ++i) out << element;
  out << "</svg>";
}

// Header and, when it is accepted, the drawing: what a scene picture costs.
double ReadSeconds(const std::string& path) {
  const double start = ThreadSeconds();
  TFile file;
  if (!file.OpenForRead(WideFromUtf8(path.c_str()))) return 0;
  TPictureSVG format;
  int32_t w = 0, h = 0;
  if (format.ReadHeader(file, w, h)) {
    TPictureMEM picture;
    picture.SetSize(w, h);
    if (picture.Reserve(true)) format.Decode(file, picture);
  }
  return ThreadSeconds() - start;
}

void Bomb(benchmark::State& state, const std::string& element, int count) {
  SetLogLevel(0);
  TempTree tree;
  WriteRepeated(tree.At("bomb.svg"), element, count);
  WriteRepeated(tree.At("plain.svg"), "<rect x=\"10\" y=\"10\" width=\"30\" height=\"30\" style=\"fill:#336699\"/>",
                200);
  double bomb = 0, baseline = 0, raised = 0;
  for (auto _ : state) {
    const double before = PeakMegabytes();
    bomb += ReadSeconds(tree.At("bomb.svg"));
    raised = std::max(raised, PeakMegabytes() - before);
    baseline += ReadSeconds(tree.At("plain.svg"));
  }
  state.counters["s_refusal"] = bomb / double(state.iterations());
  state.counters["ratio_to_plain"] = bomb / baseline;
  state.counters["peak_mb_raised"] = raised;
}

void BM_StyledRectangles140MB(benchmark::State& state) {
  Bomb(state,
       "<rect x=\"1\" y=\"2\" width=\"3\" height=\"3\" style=\"fill:#102030;stroke:#000;stroke-width:0.5;"
       "opacity:0.9;stroke-opacity:0.5;fill-opacity:0.7\"/>",
       990000);
}
BENCHMARK(BM_StyledRectangles140MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainRectangles28MB(benchmark::State& state) { Bomb(state, "<rect width=\"3\" height=\"3\"/>", 1000000); }
BENCHMARK(BM_PlainRectangles28MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmptyGroups8MB(benchmark::State& state) { Bomb(state, "<g/>", 2000000); }
BENCHMARK(BM_EmptyGroups8MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_svg_bombs
