// A style query through the index against matching every rule of the sheet
// and merging those that apply the same way, on the same paths in each
// iteration
// ("ratio" is the full scan's time over the query's): 500 rules over 50
// type names, as a large skin has them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/style_sheet.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string Type(int i) { return "type" + std::to_string(i % 50); }

std::string MakeSheet() {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    if (i % 50 == 7) {
      text += "*:hover { opacity: 0.9; }\n";
      continue;
    }
    text += Type(i);
    if (i % 3 == 0) text += ":hover";
    if (i % 4 == 0) text += ", dialog " + Type(i + 17);
    text += " { color: #" + std::to_string(100000 + i) + "; padding: " + std::to_string(i % 9) + "px; width: " +
            std::to_string(i) + "; }\n";
  }
  return text;
}

void BM_StyleQuery(benchmark::State& state) {
  StyleSheet sheet;
  sheet.Parse(MakeSheet());
  std::vector<StylePath> paths;
  for (int i = 0; i < 50; ++i)
    paths.push_back({{"basecontainer", 0}, {"dialog", 0}, {Type(i), i % 2 ? StyleState::Hover : StyleState::Any}});
  double indexed = 0, scanned = 0;
  size_t found = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    for (const StylePath& path : paths) found += sheet.Query(path).size();
    const auto middle = TClock::now();
    for (const StylePath& path : paths) {
      std::vector<int32_t> applying;
      for (size_t n = 0; n < sheet.GetRules().size(); ++n)
        if (StyleSheet::Applies(sheet.GetRules()[n], path)) applying.push_back(int32_t(n));
      StyleDeclarations merged;
      sheet.MergeRules(applying, merged);
      found += merged.size();
    }
    const auto end = TClock::now();
    indexed += std::chrono::duration<double>(middle - start).count();
    scanned += std::chrono::duration<double>(end - middle).count();
  }
  benchmark::DoNotOptimize(found);
  state.counters["rules"] = double(sheet.GetRules().size());
  state.counters["ratio"] = indexed > 0 ? scanned / indexed : 0;
}
BENCHMARK(BM_StyleQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
