// Bytes as a particle description: read through ReadParticleDescription,
// updated 60 times by 1/60 s, drawn into the recording device, then written
// and read back, which must give a system again, whose text then reads back
// to itself. Nothing
// may crash, leak or run away; a refused text gives no system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

// A device that keeps no record of its calls, under a manager, made once.
class TQuietDevice : public TRecordingDevice {
 public:
  void SetVertexAttribute(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void SetBlendFunc(TBlendFactor, TBlendFactor, TBlendFactor, TBlendFactor) override {}
  void DrawIndexedTriangles(int32_t, int32_t) override {}
};

bool SetUp() {
  LogLevel = -1;
  GraphicsDevice = new TQuietDevice();
  static TGraphicsManager manager(false, false, 1024, 0, 1024, false, false, false, 320, 240);
  GraphicsManager = &manager;
  TPoint render{320, 240};
  TRect viewport;
  return manager.Init(TPoint(320, 240), render, viewport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<ParticleSystem> system = ReadParticleDescription(text);
  if (!system) return 0;
  const float origin[2] = {0, 0};
  for (int i = 0; i < 60; ++i) system->Update(false, origin, 1.0f / 60, true);
  system->Draw(TMatrix3(), 1);
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  // The writer's text reads back; from the first read-back on the text is
  // a fixed point (a NaN of the input is written as 0, once).
  std::string written;
  system->WriteText(written);
  std::string texts[2];
  for (std::string& text : texts) {
    std::unique_ptr<ParticleSystem> again = ReadParticleDescription(written);
    if (!again) {
      std::fprintf(stderr, "the writer's text does not read back:\n%s\n", written.c_str());
      std::abort();
    }
    again->WriteText(text);
    written = text;
  }
  if (texts[0] != texts[1]) {
    std::fprintf(stderr, "the text changed on reading back:\n%s\n%s\n", texts[0].c_str(), texts[1].c_str());
    std::abort();
  }
  return 0;
}
