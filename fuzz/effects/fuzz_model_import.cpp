// Mutated model files into the model's import: the first byte picks the
// extension (OBJ, glTF, glb, FBX, and a few of Assimp's other formats), the
// rest is the file. A file the model names beside itself is the same input
// under the name "side.bin". An import that succeeds is read on the
// recording device, so the conversion meets whatever the importer let
// through. Run with LSAN_OPTIONS=suppressions=fuzz/effects/lsan.supp: Assimp
// itself loses memory on some damaged files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "effects/models/model.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

const std::string& Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/kes-fuzz-model-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGraphicsManager* manager = [] {
    SetLogLevel(-1);
    GraphicsDevice = new TRecordingDevice();
    auto* made = new TGraphicsManager(false, false, 4096, 0, 1024, false, false, false, 640, 480);
    GraphicsManager = made;
    TPoint render(640, 480);
    TRect viewport;
    made->Init(TPoint(640, 480), render, viewport);
    return made;
  }();
  (void)manager;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"obj", "gltf", "glb", "fbx", "dae", "ply", "stl", "3ds"};
  const std::string path = Folder() + "/input." + kExtensions[data[0] % 8];
  Write(path, data + 1, size - 1);
  Write(Folder() + "/side.bin", data + 1, size - 1);
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  TModel model;
  if (model.Import(TString::ConstructFromUtf8(path), TKesObjRef()) && model.Read()) {
    model.GetScreenRect(TRect(0, 0, 800, 600));
    model.Draw(1234, 0, nullptr);
  }
  return 0;
}
