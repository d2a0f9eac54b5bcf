// A window of 1,000 widgets (buttons, labels and check boxes in rows of
// nested sizers, DejaVu Sans at 14 px) on a live OpenGL device; run it under
// Xvfb. GuiFrame paints the whole tree and presents it, GuiRelayout measures
// and places it again. The peer, Dear ImGui with its SDL2 and OpenGL 3 back
// ends, draws the same widgets in the same window and font: ImGuiFrame a
// whole frame, ImGuiLayout the frame's widget pass without drawing (ImGui
// lays out while it builds). Its rows run first; "vs_imgui" is ours over the
// peer's time per frame in the same run (targets: at most 1.5 for a frame, 3
// for a relayout), "draws" the device's draws in one of our frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/sizer.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"

#ifdef KES_BENCH_IMGUI
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#endif

namespace bench_widgets {

constexpr int32_t kWidth = 1280, kHeight = 800;
constexpr int32_t kRows = 50, kColumns = 20;
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Caption(int32_t row, int32_t column) { return "w" + std::to_string(row * kColumns + column); }

struct Window {
  TGLManagerSetup gl;
  std::unique_ptr<GuiSkin> skin;
  std::unique_ptr<BaseContainer> root;
  CssContainer* dialog = nullptr;
  bool ready = false;
  bool checks[kRows * kColumns] = {};

  Window() {
    if (!gl.Open(kWidth, kHeight)) return;
    SDL_GL_SetSwapInterval(0);
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    // Frames go straight into the back buffer, as the player draws them and
    // as the peer draws, rather than through the framebuffer and a copy.
    gl.manager->framesToBackBuffer = true;
    skin = std::make_unique<GuiSkin>();
    skin->directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
    skin->Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
    TFreetypeFont& font = GuiDefaultFont();
    font.Load(TString::ConstructFromUtf8(kFont), 14, 0xFFFFFF, false, 10.0f, 0xFF0000, false, TPoint(1, 1));
    font.pixelSnap = true;
    font.fixedLineHeight = true;
    root = std::make_unique<BaseContainer>();
    root->SetSize(kWidth, kHeight);
    dialog = new CssContainer("dialog");
    dialog->SetRect(0, 0, kWidth, kHeight);
    auto* rows = new AlignSizer(AlignSizer::kVertical);
    dialog->SetSizer(rows);
    root->AddChild(dialog);
    for (int32_t r = 0; r < kRows; ++r) {
      auto* row = new AlignSizer(AlignSizer::kHorizontal);
      rows->AddSizer(row);
      for (int32_t c = 0; c < kColumns; ++c) {
        const int32_t kind = (r * kColumns + c) % 3;
        if (kind == 0) row->Add(new Button(Caption(r, c)));
        else if (kind == 1) row->Add(new Label(Caption(r, c)));
        else row->Add(new CheckBox(Caption(r, c)));
      }
    }
    Relayout();
#ifdef KES_BENCH_IMGUI
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(kFont, 14);
    ImGui_ImplSDL2_InitForOpenGL(gl.context.window, gl.context.context);
    ImGui_ImplOpenGL3_Init(nullptr);
#endif
    ready = true;
  }
  ~Window() {
#ifdef KES_BENCH_IMGUI
    if (ready) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
#endif
    root.reset();
  }

  void Relayout() {
    dialog->Measure();
    dialog->Layout();
  }
  void Frame() {
    gl.manager->BeginFrame(false, 0);
    root->Paint();
    gl.manager->EndFrame(true, false);
  }
#ifdef KES_BENCH_IMGUI
  void BuildPeer() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(kWidth), float(kHeight)));
    ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t c = 0; c < kColumns; ++c) {
        if (c) ImGui::SameLine();
        const std::string caption = Caption(r, c);
        const int32_t kind = (r * kColumns + c) % 3;
        if (kind == 0) ImGui::Button(caption.c_str());
        else if (kind == 1) ImGui::TextUnformatted(caption.c_str());
        else ImGui::Checkbox(caption.c_str(), &checks[r * kColumns + c]);
      }
    }
    ImGui::End();
    ImGui::Render();
  }
  void PeerFrame() {
    BuildPeer();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.125f, 0.125f, 0.125f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(gl.context.window);
  }
#endif
};

Window& TheWindow() {
  static Window window;
  return window;
}

double peerFrameSeconds = 0, peerLayoutSeconds = 0;

// Seconds per iteration of the loop body.
template <typename F>
double Timed(benchmark::State& state, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    body();
    ++n;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return n ? spent.count() / double(n) : 0;
}

#ifdef KES_BENCH_IMGUI
void ImGuiFrame(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ready) return state.SkipWithError("no GL window");
  peerFrameSeconds = Timed(state, [&] { w.PeerFrame(); });
}
BENCHMARK(ImGuiFrame)->Unit(benchmark::kMillisecond);

void ImGuiLayout(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ready) return state.SkipWithError("no GL window");
  peerLayoutSeconds = Timed(state, [&] { w.BuildPeer(); });
}
BENCHMARK(ImGuiLayout)->Unit(benchmark::kMillisecond);
#endif

void GuiFrame(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ready) return state.SkipWithError("no GL window");
  auto& device = static_cast<TGraphicsSubSystemGL&>(*GraphicsDevice);
  const int64_t draws = device.drawCalls;
  const double ours = Timed(state, [&] { w.Frame(); });
  if (state.iterations() > 0) state.counters["draws"] = double(device.drawCalls - draws) / double(state.iterations());
  if (peerFrameSeconds > 0) state.counters["vs_imgui"] = ours / peerFrameSeconds;
}
BENCHMARK(GuiFrame)->Unit(benchmark::kMillisecond);

void GuiRelayout(benchmark::State& state) {
  Window& w = TheWindow();
  if (!w.ready) return state.SkipWithError("no GL window");
  const double ours = Timed(state, [&] { w.Relayout(); });
  if (peerLayoutSeconds > 0) state.counters["vs_imgui"] = ours / peerLayoutSeconds;
}
BENCHMARK(GuiRelayout)->Unit(benchmark::kMillisecond);

}  // namespace bench_widgets
