// Regex Match through its typed entry against pcre2_match of the same
// compiled pattern, both over one megabyte of text with the only match at
// its end. Two equal strings alternate, so every Match starts a new
// subject (its copy and its one UTF-8 check included).
#include <benchmark/benchmark.h>

#include <string>

#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/library/regex_natives.h"

namespace {

using namespace regex_natives;

const char kPattern[] = "needle ([0-9]+)";

std::string Text() {
  std::string text;
  const std::string line = "the quick brown fox jumps over the lazy dog, \xC3\xA9t\xC3\xA9 \n";
  while (text.size() < (1u << 20)) text += line;
  return text + "needle 42";
}

void BM_Pcre2MatchBaseline(benchmark::State& state) {
  const std::string text = Text();
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error,
                                   &offset, nullptr);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  for (auto _ : state) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
    benchmark::DoNotOptimize(rc);
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Pcre2MatchBaseline);

void BM_RegexMatchThroughItsEntry(benchmark::State& state) {
  InstallTavroRuntime();
  const std::string a = Text(), b = a;
  TvRegex* r = RegexInit(kPattern, "");
  using Entry = TavroWord (*)(TavroWord, TavroWord);
  const auto match = reinterpret_cast<Entry>(MemberEntry<&RegexMatch>().entry);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    const TavroWord found = match(TavroWord(r), TavroWord(flip ? &a : &b));
    if ((found & 1) == 0) state.SkipWithError("no match");
    benchmark::DoNotOptimize(found);
  }
  StructDeref(TavroWord(r));
  UninstallTavroRuntime();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_RegexMatchThroughItsEntry);

}  // namespace
