#pragma once
// The sync bus: a small sequencer that starts children at times on its own
// timeline, jumps at markers whose conditions on game values hold, lets
// automation drive layers of tracks, and loops.
#include <array>

#include "audio/engine/audio_bus.h"

namespace soundengine {

struct SyncTrack {
  double start = 0;   // "p"
  double length = 0;  // "l"
  double offset = 0;  // "s"
  int32_t layer = 0;  // "t"
  int32_t child = 0;  // "i"
};

struct SyncMarker {
  int32_t type = 0;
  double position = 0;
  double length = 0;
  std::string name;
  int32_t bi = 0;
  int32_t id = 0;
  int32_t target = 0;
  int32_t tem = 0;
  int32_t beat = 0;
  int32_t bar = 0;
  TKesObjRef condition;  // a Values object
  int32_t op = 0;
  int32_t compare = 0;
  int32_t current = 0;

  // No condition holds always; operators 0..5 are =, !=, <=, <, >=, >.
  bool Holds() const;
};

struct ActiveTrack {
  bool needsResync = false;
  int32_t layer = 0;
  int32_t track = 0;
  std::unique_ptr<AudioBus> instance;
};

class SyncBus : public AudioBus {
 public:
  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override;
  void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  std::unique_ptr<AudioBus> Clone() const override;
  void Seek(double seconds) override;

  std::vector<AutomationEntry> automation;
  std::vector<SyncTrack> tracks;
  std::vector<SyncMarker> markers;
  std::vector<ActiveTrack> active;
  double elapsed = 0;

 private:
  void StartTrack(int32_t index, double seekTo);

  std::array<float, kMaxBlockFloats> mix_{};
};

}  // namespace soundengine
