#pragma once
// The switch bus: plays the child that a game value selects (1 the first,
// 0 silence), restarting it when it ends and crossfading on a change when
// asked to.
#include <array>

#include "audio/engine/audio_bus.h"

namespace soundengine {

class SwitchBus : public AudioBus {
 public:
  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override;
  void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  std::unique_ptr<AudioBus> Clone() const override;
  void Seek(double seconds) override;

  // Current := a clone of the child the value selects, or nothing.
  void SelectChild();

  bool cont = false;
  bool crossfade = false;
  int32_t crossfadeMs = 0;
  bool startPending = true;
  bool synchronised = false;
  int32_t currentIndex = -1;
  double crossfadeStart = 0;
  double elapsed = 0;
  float switchValue = 0;
  TKesObjRef value;  // a Values object
  bool crossfading = false;
  std::unique_ptr<AudioBus> current;
  std::unique_ptr<AudioBus> next;

 private:
  int32_t RenderOnce(float* out, int32_t count);
  // The value's child index: (int) value - 1, 0 for a value that is not
  // finite or beyond int.
  int32_t ValueIndex() const;
  std::unique_ptr<AudioBus> StartChild(int32_t index);
  // Renders one instance through the crossfade into out with a ramp toward
  // target × its gain.
  void RenderFading(std::unique_ptr<AudioBus>& instance, float* out, int32_t count, float weight);
  void Advance(int32_t count) { elapsed += double(count) / kEngineRate * 0.5; }

  std::array<float, kMaxBlockFloats> mix_{};
};

}  // namespace soundengine
