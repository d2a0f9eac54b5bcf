// Random SDL event sequences (keys, text, drops, buttons, motion, wheel,
// window events) through the tool window's translation into a built window
// drawn on the recording device. Every event is answered, the window keeps
// its fifteen tabs, and a frame after the sequence draws without fault.
// The window is built once and brought back to a known state per input.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "devtools/toolwindow/developer_tool.h"
#include "gui/tabs.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Int16() { return int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8); }
};

// Kept to the end of the process and never destroyed: the picture and
// texture registries they reach are gone by the time statics are destroyed.
TGraphicsManager* Manager() {
  static TGraphicsManager* manager = [] {
    GraphicsDevice = new TRecordingDevice();
    auto* made = new TGraphicsManager(false, false, 1024, 0, 1024, false, false, false, 640, 480);
    GraphicsManager = made;
    TPoint render{640, 480};
    TRect viewport;
    if (!made->Init({640, 480}, render, viewport)) std::abort();
    return made;
  }();
  return manager;
}

const SDL_Keycode kKeys[] = {SDLK_TAB, SDLK_RETURN, SDLK_LCTRL, SDLK_RCTRL, SDLK_LSHIFT, SDLK_RALT,
                             SDLK_a,   SDLK_v,      SDLK_o,     SDLK_BACKSPACE, SDLK_LEFT, SDLK_F5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Manager();
  // Built once (the skin and fonts are slow to load); each input starts from
  // the Overview page at the first size with a clean input state.
  static TDeveloperTool& tool = []() -> TDeveloperTool& {
    auto* made = new TDeveloperTool();
    made->Build(640, 480);
    return *made;
  }();
  ResetToolInputState();
  tool.SetVisible(true);
  tool.OpenTab(0);
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  resize.window.data1 = 640;
  resize.window.data2 = 480;
  tool.HandleSdlEvent(resize);
  Reader in{data, size};
  std::string dropped;
  for (int events = 0; in.More() && events < 256; ++events) {
    SDL_Event e{};
    switch (in.Byte() % 8) {
      case 0:
      case 1:
        e.type = in.Byte() & 1 ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = kKeys[in.Byte() % (sizeof kKeys / sizeof kKeys[0])];
        break;
      case 2: {
        e.type = SDL_TEXTINPUT;
        const size_t length = in.Byte() % sizeof e.text.text;
        for (size_t i = 0; i + 1 < length && in.More(); ++i) e.text.text[i] = char(in.Byte());
        break;
      }
      case 3:
        e.type = SDL_DROPFILE;
        dropped.assign(in.Byte() % 40, char('a' + in.Byte() % 26));
        e.drop.file = dropped.data();
        break;
      case 4:
        e.type = in.Byte() & 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = uint8_t(1 + in.Byte() % 5);
        e.button.x = in.Int16();
        e.button.y = in.Int16();
        break;
      case 5:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = in.Int16();
        e.motion.y = in.Int16();
        break;
      case 6:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = int8_t(in.Byte());
        break;
      default:
        e.type = SDL_WINDOWEVENT;
        e.window.event = in.Byte() & 1 ? SDL_WINDOWEVENT_RESIZED : SDL_WINDOWEVENT_MOVED;
        e.window.data1 = in.Int16() & 0x7FF;
        e.window.data2 = in.Int16() & 0x7FF;
        break;
    }
    tool.HandleSdlEvent(e);
  }
  if (!tool.GetSideTabs() || tool.GetSideTabs()->GetChildren().size() != 15) std::abort();
  if (tool.GetShownTab() < 0 || tool.GetShownTab() >= 15) std::abort();
  tool.SetVisible(true);
  Manager()->BeginFrame(false, 0);
  tool.Update();
  // The device records every call: kept, the record grew from input to input
  // and every input ended with more allocations than it freed, which sends
  // it through the slow leak check.
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  return 0;
}
