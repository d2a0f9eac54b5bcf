// GuiSkin::Load over a skin folder made from the input: the bytes before
// the first NUL are "skin.css", the rest "skin.xml". The first byte picks the
// variant and, by its top bit, a second load. Nothing may crash, loop or
// read past what was written.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/gui_skin.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kes_fuzz_skin_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

// Every load looks its font up through fontconfig and reads the face it
// finds. With the system's configuration that was most of an input's time:
// here a folder holds one face that every family comes to, and a font holds
// that face, so that it stays read from input to input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string fonts = Folder() + "/fonts";
  const std::string face = fonts + "/DejaVuSans.ttf";
  mkdir(fonts.c_str(), 0700);
  if (symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", face.c_str()) != 0 && errno != EEXIST) std::abort();
  const std::string config = Folder() + "/fonts.conf";
  Write(config, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts + "</dir>\n  <cachedir>" + Folder() +
                    "/font-cache</cachedir>\n</fontconfig>\n");
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  static auto* held = new TFreetypeFont();
  if (!held->Load(TString::ConstructFromUtf8(face), 12, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0))) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = input.find('\0');
  Write(Folder() + "/skin.css", input.substr(0, nul));
  Write(Folder() + "/skin.xml", nul == std::string::npos ? std::string() : input.substr(nul + 1));
  GuiSkin skin;
  skin.directory = TString::ConstructFromUtf8(Folder() + "/");
  skin.SetVariant(data[0] % 10);
  skin.Load(TString::ConstructFromUtf8(Folder() + "/skin.xml"));
  // A second load reads the style sheet again and keeps the document.
  if (data[0] & 0x80) skin.Load(TString::ConstructFromUtf8(Folder() + "/skin.xml"));
  skin.GetScriptColor("background");
  skin.GetColor("");
  for (const auto& face : skin.GetFaces()) face->GetColor();
  GetStyleSheet().Clear();
  return 0;
}
