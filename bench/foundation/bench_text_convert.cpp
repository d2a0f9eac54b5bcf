// UTF-8 -> UTF-16 -> UTF-8 of a 10 MB mixed text: our codec against iconv.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"

namespace {

// Words in several scripts so that 1-, 2-, 3- and 4-byte sequences all occur,
// with ASCII the most common as in game texts and scripts.
const std::string& MixedText() {
  // Built on the first call and then shared by reference. The benchmarks make that call before
  // their loops, so building the text isn't timed.
  static const std::string text = [] {
    // The order matters, since the weights below are matched by position. "Stra\xC3\x9F" "e" is
    // split because a hex escape takes in as many hex digits as follow, and the e would become
    // part of \x9F.
    const char* words[] = {
        "the",
        "door",
        "opens",
        "slowly",
        "and",
        "you",
        "see",
        "a",
        "lantern",
        "inventory",
        "caf\xC3\xA9",
        "Stra\xC3\x9F"
        "e",
        "na\xC3\xAFve",
        "\xC3\xA9t\xC3\xA9",
        "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",              // Cyrillic
        "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7",                              // Greek
        "\xE6\xBC\xA2\xE5\xAD\x97",                                      // CJK
        "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",  // kana
        "\xF0\x9F\x98\x80",                                              // emoji
        "\xF0\x9F\x8E\xAE\xF0\x9F\x97\x9D",
    };
    const int n = sizeof(words) / sizeof(words[0]);
    // A fixed seed makes the generator produce the same sequence in each run, so results from one
    // build are measured on the same text.
    std::mt19937 rng(12345);
    // Mostly ASCII words, the rest spread over the other scripts.
    std::discrete_distribution<int> pick({8, 6, 6, 5, 8, 6, 5, 8, 4, 3, 3, 2, 2, 2, 3, 2, 3, 2, 1, 1});
    std::string s;
    // The last pass starts at 10,485,759 bytes at most and adds no more than 16, the 15-byte kana
    // word and a separator, so the 64 spare bytes rule out a reallocation.
    s.reserve(10 * 1024 * 1024 + 64);
    while (s.size() < 10 * 1024 * 1024) {
      s += words[pick(rng) % n];
      s += (rng() % 12 == 0) ? "\n" : " ";
    }
    return s;
  }();
  return text;
}

void BM_RoundTripOurs(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    // The text is handed over as a C string, which ends at the first zero byte. The word list
    // contains none, so the whole text is converted.
    TString wide = WideFromUtf8(text.c_str());
    std::string back = Utf8FromWide(wide);
    benchmark::DoNotOptimize(back.data());
    if (back.size() != text.size()) state.SkipWithError("round trip changed the text");
  }
  // Counts the UTF-8 input once per iteration, although it is converted both ways. The benchmarks
  // in this group use the same basis, so their rates can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// iconv gets its output buffers once, outside the timed loop.
void BM_RoundTripIconv(benchmark::State& state) {
  const std::string& text = MixedText();
  // iconv_open takes the target first, then the source. Naming the byte order keeps a byte order
  // mark out of the output, which would otherwise disturb the size comparison.
  iconv_t toWide = iconv_open("UTF-16LE", "UTF-8");
  iconv_t toNarrow = iconv_open("UTF-8", "UTF-16LE");
  // iconv_open signals failure with -1 cast to iconv_t, not with null.
  if (toWide == reinterpret_cast<iconv_t>(-1) || toNarrow == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // UTF-16 takes at most two bytes for each UTF-8 byte, the ASCII case, so twice the text size is
  // enough. The way back needs only the original size.
  std::vector<char> wide(text.size() * 2 + 16), back(text.size() + 16);
  for (auto _ : state) {
    // iconv moves these pointers and lowers the counts as it works, so they are set afresh in each
    // iteration. The cast only satisfies its char** parameter.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = wide.data();
    size_t outLeft = wide.size();
    // A call with null buffers puts the descriptor back into its initial state before it is used
    // again.
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    iconv(toWide, &in, &inLeft, &out, &outLeft);
    const size_t wideBytes = wide.size() - outLeft;

    char* in2 = wide.data();
    size_t in2Left = wideBytes;
    char* out2 = back.data();
    size_t out2Left = back.size();
    iconv(toNarrow, nullptr, nullptr, nullptr, nullptr);
    iconv(toNarrow, &in2, &in2Left, &out2, &out2Left);
    benchmark::DoNotOptimize(back.data());
    if (back.size() - out2Left != text.size()) state.SkipWithError("iconv round trip changed the text");
  }
  iconv_close(toWide);
  iconv_close(toNarrow);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// iconv producing fresh strings, as a wrapper returning std::u16string and
// std::string would: the same job our wrappers do.
void BM_RoundTripIconvFresh(benchmark::State& state) {
  const std::string& text = MixedText();
  iconv_t toWide = iconv_open("UTF-16LE", "UTF-8");
  iconv_t toNarrow = iconv_open("UTF-8", "UTF-16LE");
  if (toWide == reinterpret_cast<iconv_t>(-1) || toNarrow == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    // One unit per input byte is enough: sequences of 1, 2 and 3 bytes give one unit, those of 4
    // bytes give two. The zero filling is part of the measured cost.
    std::u16string wide(text.size(), u'\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = reinterpret_cast<char*>(wide.data());
    size_t outLeft = wide.size() * 2;
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    iconv(toWide, &in, &inLeft, &out, &outLeft);
    // outLeft is in bytes, the string length in units. Three input bytes, a two-byte letter and an
    // ASCII one, give 3 units or 6 bytes; 4 are written, 2 are left, and 3 - 1 = 2 units remain.
    wide.resize(wide.size() - outLeft / 2);

    // A single unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
    // so three per unit can't run short.
    std::string back(wide.size() * 3, '\0');
    char* in2 = reinterpret_cast<char*>(wide.data());
    size_t in2Left = wide.size() * 2;
    char* out2 = back.data();
    size_t out2Left = back.size();
    iconv(toNarrow, nullptr, nullptr, nullptr, nullptr);
    iconv(toNarrow, &in2, &in2Left, &out2, &out2Left);
    back.resize(back.size() - out2Left);
    benchmark::DoNotOptimize(back.data());
    if (back.size() != text.size()) state.SkipWithError("iconv round trip changed the text");
  }
  iconv_close(toWide);
  iconv_close(toNarrow);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_DecodeOurs(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    TString wide = WideFromUtf8(text.c_str());
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EncodeOurs(benchmark::State& state) {
  // Decoded once before the loop, so only the encoding is timed.
  const TString wide = WideFromUtf8(MixedText().c_str());
  for (auto _ : state) {
    std::string back = Utf8FromWide(wide);
    benchmark::DoNotOptimize(back.data());
  }
  // Uses the UTF-8 size, not that of the wide input, to match the decoding figure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MixedText().size()));
}

}  // namespace

BENCHMARK(BM_RoundTripOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripIconvFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond);
