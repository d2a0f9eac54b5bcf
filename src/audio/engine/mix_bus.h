#pragma once
// The mix bus: every child at once, with per-child gains from automation and
// from blend tracks (regions of a game value that crossfade children).
#include <array>

#include "audio/engine/audio_bus.h"

namespace soundengine {

struct BlendRegion {
  int32_t child = 0;
  float start = 0;
  float length = 0;
  bool fadeIn = false;
  bool fadeOut = false;
  float fadeInFraction = 0;
  float fadeOutFraction = 0;
};

struct BlendTrack {
  float value = 0;
  float minimum = 0;
  float maximum = 1.0f;
  TKesObjRef control;  // a Values object
  std::vector<BlendRegion> regions;
};

class MixBus : public AudioBus {
 public:
  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override;
  void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  std::unique_ptr<AudioBus> Clone() const override;

  std::vector<BlendTrack> blendTracks;
  std::vector<AutomationEntry> automation;

 private:
  std::array<float, kMaxBlockFloats> mix_{};
};

// Adds buffer × a gain ramping from `from` to `to` over the first 128 floats
// (then `to`) into out.
void MixWithRamp(float* out, const float* buffer, int32_t n, float from, float to);

}  // namespace soundengine
