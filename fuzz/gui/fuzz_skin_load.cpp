// GuiSkin::Load over a skin folder made from the input: the bytes before
// the first NUL are "skin.css", the rest "skin.xml". The first byte picks the
// variant. Nothing may crash, loop or read past what was written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/gui_skin.h"
#include "gui/style_sheet.h"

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
  skin.Load(TString::ConstructFromUtf8(Folder() + "/skin.xml"));
  skin.GetScriptColor("background");
  skin.GetColor("");
  for (const auto& face : skin.GetFaces()) face->GetColor();
  GetStyleSheet().Clear();
  return 0;
}
