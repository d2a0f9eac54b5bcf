// Bytes as Shader.Compile texts on the recording device, as they are and
// behind the embedded-pack marker. Each call must append exactly one
// program; only a text with the marker may fail the script, and a program
// from a pack that unpacked must be the pack's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "render/script_render_state.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/engine/engine_features.h"

namespace {

void Compile(const std::string& text) {
  const size_t before = scriptShaders.size();
  int32_t number = 0;
  const bool completed = RunGuardedScript([&] { number = engine_features::ShaderCompile(text); });
  if (scriptShaders.size() != before + 1) std::abort();
  if (completed && number != static_cast<int32_t>(before + 1)) std::abort();
  if (!completed && text.find("KSCBIN") == std::string::npos) std::abort();
  auto* shader = static_cast<TRecordingShader*>(scriptShaders.back());
  if (completed && text.find("KSCBIN") != std::string::npos && shader->valid && shader->packName != "memory-file")
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogLevel(-1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRecordingDevice device;
  GraphicsDevice = &device;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Compile(text);
  Compile("KSCBIN" + text);
  for (TShader* s : scriptShaders) delete s;
  scriptShaders.clear();
  device.calls.clear();
  GraphicsDevice = nullptr;
  return 0;
}
