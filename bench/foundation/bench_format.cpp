// The wide formatter against the C library's snprintf on the same formats.
// Pairs: *_Fixed vs *_Snprintf write into a stack buffer; *_Growing
// (FormatWide, a new TString) vs *_SnprintfString (a new std::string).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "foundation/text/format.h"

namespace {

// The *_Fixed benchmarks all write here and the *_Snprintf ones into g_narrow. The calls pass the
// capacity as a literal 512, counted in elements and not bytes, so a change of either array size
// has to be made in the macro and in the String_* functions too.
char16_t g_wide[512];
char g_narrow[512];

// Arguments vary a little so nothing is folded into a constant.
int g_tick = 0;
// Counts up before returning, so the first value is 1. The counter is shared by the benchmarks and
// isn't reset between them, so a later one starts where the previous one stopped, and its numbers
// may have more digits. DoNotOptimize makes the compiler treat g_tick as changed, which keeps the
// arguments from being computed ahead.
int Next() {
  ++g_tick;
  benchmark::DoNotOptimize(g_tick);
  return g_tick;
}

}  // namespace

// Each use defines and registers four benchmarks. Format must be a string literal, because u""
// Format relies on literal concatenation to make the wide version. The arguments are pasted into
// each loop body, where they can use the local i, and at least one is needed after the comma. One
// argument list serves both formatters, so a %s, which needs differently typed text, can't go
// through here. ClobberMemory makes the buffer writes count as observed. In the string variants,
// construction and destruction fall inside the timed loop.
#define KES_FORMAT_BENCH(Name, Format, ...)                                            \
  static void Name##_Fixed(benchmark::State& state) {                                  \
    for (auto _ : state) {                                                             \
      int i = Next();                                                                  \
      benchmark::DoNotOptimize(FormatWideFixed(g_wide, 512, u"" Format, __VA_ARGS__)); \
      benchmark::ClobberMemory();                                                      \
    }                                                                                  \
  }                                                                                    \
  BENCHMARK(Name##_Fixed);                                                             \
  static void Name##_Snprintf(benchmark::State& state) {                               \
    for (auto _ : state) {                                                             \
      int i = Next();                                                                  \
      benchmark::DoNotOptimize(std::snprintf(g_narrow, 512, Format, __VA_ARGS__));     \
      benchmark::ClobberMemory();                                                      \
    }                                                                                  \
  }                                                                                    \
  BENCHMARK(Name##_Snprintf);                                                          \
  static void Name##_Growing(benchmark::State& state) {                                \
    for (auto _ : state) {                                                             \
      int i = Next();                                                                  \
      TString s = FormatWide(u"" Format, __VA_ARGS__);                                 \
      benchmark::DoNotOptimize(s.data());                                              \
    }                                                                                  \
  }                                                                                    \
  BENCHMARK(Name##_Growing);                                                           \
  static void Name##_SnprintfString(benchmark::State& state) {                         \
    for (auto _ : state) {                                                             \
      int i = Next();                                                                  \
      char buf[512];                                                                   \
      int n = std::snprintf(buf, sizeof buf, Format, __VA_ARGS__);                     \
      std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);                          \
      benchmark::DoNotOptimize(s.data());                                              \
    }                                                                                  \
  }                                                                                    \
  BENCHMARK(Name##_SnprintfString);

// For i = 3725 the arguments are 5, 5, 52 and 725, giving "5:05:52.725: ", so plain, zero-padded
// two-digit and three-digit conversions all occur in one short line.
KES_FORMAT_BENCH(LogPrefix, "%d:%02d:%02d.%03d: ", i % 24, i % 60, (i / 7) % 60, i % 1000)
KES_FORMAT_BENCH(Integers, "id=%d count=%u mask=%08x big=%lld", i, 1000u + i, 0xBEEFu ^ i, (long long)i * 1000000007LL)
KES_FORMAT_BENCH(Floats, "x=%.2f y=%.3f z=%f", i * 0.37, i * -1.25, 2.5 + i)
KES_FORMAT_BENCH(PlainText, "%d a line of plain text without further conversions in it", i)
#undef KES_FORMAT_BENCH

// Strings: %s takes a wide text in ours and a narrow one in snprintf.
static void String_Fixed(benchmark::State& state) {
  for (auto _ : state) {
    int i = Next();
    // For i = 7 the result is: Loading scene "Harbour at night" (7 objects) from
    // scenes\harbour.xml. The other three String_* functions must keep the same format and texts,
    // or the pairs no longer compare equal work.
    benchmark::DoNotOptimize(FormatWideFixed(g_wide, 512, u"Loading scene \"%s\" (%d objects) from %s",
                                             u"Harbour at night", i, u"scenes\\harbour.xml"));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(String_Fixed);
static void String_Snprintf(benchmark::State& state) {
  for (auto _ : state) {
    int i = Next();
    benchmark::DoNotOptimize(std::snprintf(g_narrow, 512, "Loading scene \"%s\" (%d objects) from %s",
                                           "Harbour at night", i, "scenes\\harbour.xml"));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(String_Snprintf);
static void String_Growing(benchmark::State& state) {
  for (auto _ : state) {
    int i = Next();
    // The result is a new TString in each iteration, so creating and releasing it is part of the
    // figure, as it is for the std::string in String_SnprintfString.
    TString s =
        FormatWide(u"Loading scene \"%s\" (%d objects) from %s", u"Harbour at night", i, u"scenes\\harbour.xml");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(String_Growing);
static void String_SnprintfString(benchmark::State& state) {
  for (auto _ : state) {
    int i = Next();
    char buf[512];
    // snprintf returns the length the full text would have, without the terminator, even when it
    // had to cut it. This text stays far below 512, so n is also the number of characters in buf.
    int n = std::snprintf(buf, sizeof buf, "Loading scene \"%s\" (%d objects) from %s", "Harbour at night", i,
                          "scenes\\harbour.xml");
    // Passing n spares a second scan for the terminator. A negative n reports an encoding error
    // and becomes length 0, as a cast to size_t would turn it into a huge count.
    std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(String_SnprintfString);
