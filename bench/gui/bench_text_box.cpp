// One character typed at the end of a 10,000-line text in a multi-line text
// box, its relayout included, against measuring the width of every
// character of that text with the same font (DejaVu Sans at 14 px), both in
// each iteration. "ratio" is the typing's time over the measuring's (target:
// at most 3). The box is wide enough that no row wraps, so its relayout
// measures every character, as the script editor's does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/skin_model.h"
#include "gui/text_box.h"
#include "gui/text_lines.h"
#include "pictures/fonts/freetype_font.h"

namespace bench_text_box {

using TClock = std::chrono::steady_clock;
const char16_t kFont[] = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string MakeText() {
  std::string text;
  for (int32_t i = 0; i < 10000; ++i)
    text += "local value" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ", \"text\")\n";
  return text;
}

void BM_TypeAtTheEndOfTenThousandLines(benchmark::State& state) {
  TFreetypeFont font;
  if (!font.Load(kFont, 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0))) {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  TFreetypeFont* previous = GetGuiDefaultFont();
  SetGuiDefaultFont(&font);
  {
    auto box = std::make_unique<TextBox>();
    box->SetRect(0, 0, 4000, 800);
    box->SetMultiLine();
    const std::string text = MakeText();
    box->SetText(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    double typing = 0, measuring = 0;
    int64_t widths = 0;
    for (auto _ : state) {
      box->GetCaret() = TextCursor{int32_t(text.size()), 0, 0, 0};
      Event typed(EventType::Char);
      typed.key = 'x';
      const auto start = TClock::now();
      box->HandleEvent(&typed);
      const auto middle = TClock::now();
      for (size_t i = 0; i < text.size();) {
        const size_t length = size_t(Utf8SequenceLength(bytes[i]));
        widths += font.GetRangeWidth(bytes + i, bytes + i + length);
        i += length;
      }
      const auto end = TClock::now();
      typing += std::chrono::duration<double>(middle - start).count();
      measuring += std::chrono::duration<double>(end - middle).count();
      state.PauseTiming();
      Event erase(EventType::KeyDown);
      erase.key = 59;  // Backspace
      box->HandleEvent(&erase);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(widths);
    if (box->GetWidgetText() != text) state.SkipWithError("the text did not come back");
    if (measuring > 0) state.counters["ratio"] = typing / measuring;
    state.counters["rows"] = double(box->GetRows().size());
  }
  SetGuiDefaultFont(previous);
}
BENCHMARK(BM_TypeAtTheEndOfTenThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace bench_text_box
