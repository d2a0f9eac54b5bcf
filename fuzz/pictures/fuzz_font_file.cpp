// Font files come from game data: arbitrary bytes are loaded as a font, a
// fixed text is measured and drawn, plainly and with a border, on the
// recording device.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

const char kText[] = "Ag\xc3\xa9 W\t|\r\n\xe2\x98\x80 x";

std::string& FontPath() {
  static std::string path = [] {
    char name[] = "/tmp/kes-fuzz-font-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

void SetUpOnce() {
  SetLogLevel(-1);
  // No system font is searched for glyphs the input lacks.
  ScriptDebugging = true;
  auto* device = new TRecordingDevice();
  GraphicsDevice = device;
  GraphicsManager = new TGraphicsManager(false, false, 1024, 1, 1024, false, false, false, 640, 480);
  TPoint render(640, 480);
  TRect viewport;
  GraphicsManager->Init(TPoint(640, 480), render, viewport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (SetUpOnce(), true);
  (void)ready;
  FILE* file = std::fopen(FontPath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (bool border : {false, true}) {
    TFreetypeFont font;
    font.atlasWidth = font.atlasHeight = 256;
    if (!font.Load(TString::ConstructFromUtf8(FontPath()), 24.0f, 0xFFFFFF, border, 2.0f, 0, true, TPoint(1, 1)))
      continue;
    volatile int32_t width = font.GetTextWidth(kText);
    (void)width;
    font.DrawText(0, 0, kText, 1.0f, 0, 0, nullptr, false);
    font.CheckAtlas();
    static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  }
  return 0;
}
