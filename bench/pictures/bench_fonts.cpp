// Glyph rendering into the atlas against FreeType's own FT_Load_Char with
// FT_LOAD_RENDER on the same glyphs, run side by side in each iteration
// ("ratio" is ours over FreeType's); the width and the drawing of a
// paragraph of 2,000 glyphs on the recording device, in microseconds.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <memory>
#include <string>

#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

using TClock = std::chrono::steady_clock;
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Points the two globals at a recording device and a 640 x 480 manager. Each benchmark declares it
// before its font, so the font is destroyed first, while the manager still exists.
struct TBenchManager {
  TBenchManager() {
    device = new TRecordingDevice();
    GraphicsDevice = device;
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, 640, 480);
    GraphicsManager = manager.get();
    TPoint render(640, 480);
    TRect viewport;
    manager->Init(TPoint(640, 480), render, viewport);
  }
  ~TBenchManager() {
    // The manager goes before the global is cleared, so its teardown still finds GraphicsManager
    // set.
    manager.reset();
    GraphicsManager = nullptr;
  }
  TRecordingDevice* device;
  std::unique_ptr<TGraphicsManager> manager;
};

// 1,000 code points that DejaVu Sans has: Latin, Greek, Cyrillic and more.
std::vector<int32_t> Glyphs(FT_Face face) {
  std::vector<int32_t> out;
  // Starts past the space and control codes. The scan can end at 0x3000 with fewer than 1,000, so
  // the "glyphs" counter reports the real number.
  for (int32_t c = 0x21; out.size() < 1000 && c < 0x3000; ++c)
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) != 0) out.push_back(c);
  return out;
}

void BM_RenderGlyphsIntoAtlas(benchmark::State& state) {
  TBenchManager bench;
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Face(library, kFont, 0, &face);
  // FreeType takes 26.6 fixed point: 20 * 64 = 1280 is 20 points, which at the default 72 dpi is
  // 20 pixels.
  FT_Set_Char_Size(face, 0, 20 * 64, 0, 0);
  const std::vector<int32_t> codes = Glyphs(face);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    // A new font each iteration, so no glyph is left from the last one. Our time therefore
    // includes construction and Load, while FreeType's face stays open throughout.
    TFreetypeFont font;
    font.atlasWidth = font.atlasHeight = 2048;
    font.Load(TString::ConstructFromUtf8(kFont), 20, 0xFFFFFF, false, 0, 0, false, TPoint());
    for (int32_t c : codes) benchmark::DoNotOptimize(font.GetGlyph(c).advance);
    auto middle = TClock::now();
    // Each call overwrites the face's one glyph slot, so this side has no atlas work.
    for (int32_t c : codes) benchmark::DoNotOptimize(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER));
    auto end = TClock::now();
    ours += std::chrono::duration<double>(middle - start).count();
    theirs += std::chrono::duration<double>(end - middle).count();
    // Cleared after the last time stamp, so it counts for neither side.
    bench.device->calls.clear();
  }
  state.counters["glyphs"] = static_cast<double>(codes.size());
  // A ratio of sums over all iterations: 30 ms against 20 ms gives 1.5.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_RenderGlyphsIntoAtlas)->Unit(benchmark::kMicrosecond);

std::string Paragraph() {
  std::string text;
  const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs\n"};
  // One round of the words is 41 characters, so 48 rounds give 1,968 and seven more words 2,004;
  // the cut leaves the last "lazy " as "l".
  for (int i = 0; text.size() < 2000; ++i) text += words[i % 8];
  return text.substr(0, 2000);
}

void BM_TextWidth(benchmark::State& state) {
  TBenchManager bench;
  TFreetypeFont font;
  font.Load(TString::ConstructFromUtf8(kFont), 20, 0xFFFFFF, false, 0, 0, false, TPoint());
  const std::string text = Paragraph();
  for (auto _ : state) benchmark::DoNotOptimize(font.GetTextWidth(text));
}
BENCHMARK(BM_TextWidth)->Unit(benchmark::kMicrosecond);

void BM_DrawText(benchmark::State& state) {
  TBenchManager bench;
  TFreetypeFont font;
  font.Load(TString::ConstructFromUtf8(kFont), 20, 0xFFFFFF, false, 0, 0, false, TPoint());
  const std::string text = Paragraph();
  for (auto _ : state) {
    font.DrawText(0, 0, text, 1, 0, 0, nullptr, false);
    // Keeps the recorded calls from piling up; this clearing is part of the measured time.
    bench.device->calls.clear();
  }
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMicrosecond);

}  // namespace
