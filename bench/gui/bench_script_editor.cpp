// Painting a 5,000-line text in the script editor with 10,000 colour runs
// and 500 indicators, against painting the same text in a plain multi-line
// text box, both in every iteration on a live OpenGL device (run under
// Xvfb), each presented. "ratio" is the editor's time over the box's
// (target: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/script_editor.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1280, kHeight = 800;
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string MakeText() {
  std::string text;
  for (int32_t i = 0; i < 5000; ++i)
    text += "local value" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ", \"text\") -- note\n";
  return text;
}

void BM_PaintScriptEditorAgainstTextBox(benchmark::State& state) {
  TGLManagerSetup gl;
  if (!gl.Open(kWidth, kHeight)) {
    state.SkipWithError("no GL window");
    return;
  }
  SDL_GL_SetSwapInterval(0);
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  GuiSkin skin;
  skin.SetScriptColor("background", 0x202020);
  skin.SetScriptColor("foreground", 0xE0E0E0);
  skin.SetScriptColor("string", 0x40C040);
  skin.SetScriptColor("comment", 0x808080);
  TFreetypeFont& font = GuiDefaultFont();
  font.Load(TString::ConstructFromUtf8(kFont), 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0));
  const std::string text = MakeText();
  {
    BaseContainer plainRoot, editorRoot;
    plainRoot.SetSize(kWidth, kHeight);
    editorRoot.SetSize(kWidth, kHeight);
    auto* box = new TextBox();
    box->SetMultiLine();
    box->SetRect(0, 0, kWidth, kHeight);
    plainRoot.AddChild(box);
    box->SetText(text);
    auto* editor = new ScriptEditor(false, nullptr);
    editor->SetRect(0, 0, kWidth, kHeight);
    editorRoot.AddChild(editor);
    editor->SetSource(text);
    // Two runs on each line (the string and the comment), an indicator on
    // every tenth line.
    for (const TextLine& line : editor->GetLines()) {
      const std::string row = text.substr(size_t(line.start), size_t(line.length));
      const size_t quote = row.find('"'), dash = row.find("--");
      if (quote == std::string::npos || dash == std::string::npos) continue;
      editor->GetColourRuns().push_back({line.start + int32_t(quote), line.start + int32_t(quote) + 6, 0x40C040});
      editor->GetColourRuns().push_back({line.start + int32_t(dash), line.start + int32_t(dash) + 7, 0x808080});
      if (editor->GetIndicators().size() < 500 && (line.start % 10) < 5)
        editor->InsertIndicator({line.start + 6, line.start + 11, 0x0000FF, int32_t(editor->GetIndicators().size() % 2), ""});
    }
    state.counters["runs"] = double(editor->GetColourRuns().size());
    state.counters["indicators"] = double(editor->GetIndicators().size());
    // The middle of the text is in view in both.
    const int32_t middle = int32_t(editor->GetRows().size() / 2);
    box->ScrollToRow(middle);
    editor->ScrollToRow(middle);
    double plainSeconds = 0, editorSeconds = 0;
    for (auto _ : state) {
      auto t0 = TClock::now();
      gl.manager->BeginFrame(false, 0);
      plainRoot.Paint();
      gl.manager->EndFrame(true, false);
      auto t1 = TClock::now();
      gl.manager->BeginFrame(false, 0);
      editorRoot.Paint();
      gl.manager->EndFrame(true, false);
      auto t2 = TClock::now();
      plainSeconds += std::chrono::duration<double>(t1 - t0).count();
      editorSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = plainSeconds > 0 ? editorSeconds / plainSeconds : 0;
  }
}
BENCHMARK(BM_PaintScriptEditorAgainstTextBox)->Unit(benchmark::kMillisecond);

}  // namespace
