// Editor colour themes from untrusted bytes: the reader may skip what it does
// not understand but must never read past the text or crash on broken XML.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gui/editor_colour_theme.h"
#include "gui/gui_skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a path: each input goes through a file of this process.
  static const std::string path = "/tmp/kes_fuzz_theme_" + std::to_string(getpid()) + ".tmTheme";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  GuiSkin skin;
  skin.SetScriptColor("background", 0x101010);
  skin.SetScriptColor("foreground", 0xF0F0F0);
  LoadEditorColourTheme(path);
  skin.GetScriptColor("scope");
  std::remove(path.c_str());
  return 0;
}
