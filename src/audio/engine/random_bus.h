#pragma once
// The random bus: one child at a time (a clone), chosen at random without
// repeating the last few, or in sequence; once, or continuously with pauses,
// chained, or at a fixed period.
#include <array>

#include "audio/engine/audio_bus.h"

namespace soundengine {

class RandomBus : public AudioBus {
 public:
  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override;
  void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  std::unique_ptr<AudioBus> Clone() const override;

  // Replaces the playing instances by a clone of the next child.
  void ChooseNext();

  bool random = true;
  bool continuous = false;
  bool startPending = true;
  int32_t continuation = 1;
  double childDelay = 1.0;    // "cdelay"
  double initialDelay = 1.0;  // "delay"
  int32_t dontRepeat = 0;
  double pitchRange = 0;
  double volumeRange = 0;
  double elapsed = 0;
  std::vector<std::unique_ptr<AudioBus>> playing;

 private:
  void Advance(int32_t count) { elapsed += double(count) / 2 / kEngineRate; }

  std::array<float, kMaxBlockFloats> mix_{};
};

// The children chosen recently by the random buses of one object id, oldest
// first; shared by every node of that id for the life of the process.
std::vector<int32_t>& RandomBusHistory(int32_t objectId);
void ClearRandomBusHistories();

}  // namespace soundengine
