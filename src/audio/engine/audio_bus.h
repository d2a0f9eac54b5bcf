#pragma once
// The bus graph: the nodes that one `AudioBusses` object and its children
// become, their settings texts, and the parameters every node passes down
// to its children before it renders. A voice pulls interleaved stereo floats
// (44100 Hz, blocks of at most 2048 floats) from the root.
#include <rapidjson/fwd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/values/float_curve.h"
#include "foundation/values/xorshift_random.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"

class TKestralune;

namespace soundengine {

constexpr int32_t kEngineRate = 44100;
constexpr int32_t kMaxBlockFloats = 2048;

// mid-1 gain, centre, width; mid-2 gain, centre, width; low gain, cutoff;
// high gain, cutoff.
using TEqualiser = std::array<float, 10>;
constexpr TEqualiser kDefaultEqualiser = {1.0f, 500.0f, 200.0f, 1.0f, 3000.0f, 200.0f, 1.0f, 200.0f, 1.0f, 6000.0f};

// What a mixer hands to the root of a bus tree that plays into it; the
// mixer fills it on every update.
struct AudioMixerOutput {
  float effectiveLpf = 0;
  float effectiveHpf = 0;
  float effectivePitch = 0;  // semitones
  TEqualiser equaliser = kDefaultEqualiser;
};

using TJsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

// A game value driving one parameter of a node.
struct AutomationEntry {
  float input = 0;
  int32_t mode = 2;
  TKesObjRef source;  // a Values object
  int32_t target = -1;
  int32_t parameter = 0;
  FloatCurve curve;

  // The input mapped by the mode: 0 curve, 1 decibels to gain, 2 as is,
  // 3 square root, 4 percent to fraction, 5 fraction to percent.
  float Map() const;
  void Read(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db);
  void Write(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) const;
};

// The "auto" list of the buses that automate their children.
void WriteAutomation(rapidjson::Value& object, const std::vector<AutomationEntry>& automation,
                     std::vector<TObjectId>& ids, TJsonAllocator& allocator);
void ReadAutomation(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db,
                    std::vector<AutomationEntry>& automation);

class AudioBus {
 public:
  AudioBus() = default;
  virtual ~AudioBus();
  AudioBus(const AudioBus&) = delete;
  AudioBus& operator=(const AudioBus&) = delete;

  // Up to count floats into out (cleared by the caller); fewer means the
  // bus has ended.
  virtual int32_t Render(float* out, int32_t count) = 0;
  // Re-reads the game values that drive the node, once per game frame.
  virtual void RefreshInputs() = 0;
  // The common keys; each kind adds its own around them.
  virtual void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator);
  virtual void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db);
  // Same settings and clones of the children, no playing state; null for a
  // kind that cannot be cloned.
  virtual std::unique_ptr<AudioBus> Clone() const { return nullptr; }
  virtual void Seek(double /*seconds*/) {}
  virtual std::string Describe() { return std::string(); }

  // The settings text as stored: compact JSON with ' for " and ` for '.
  // `ids` collects the objects referred to, in order of first reference.
  void SaveSettings(std::string& out, std::vector<TObjectId>& ids);
  void CopySettings(const AudioBus& source);
  void UpdateParameters();

  TEqualiser equaliser = kDefaultEqualiser;
  std::vector<std::unique_ptr<AudioBus>> children;
  float pitch = 0;
  float volume = 0;
  float lpf = 0;
  float hpf = 0;
  int32_t loops = 0;
  bool looping = false;
  int32_t objectId = 0;
  std::string name;
  float effectiveHpf = 0;
  float effectiveLpf = 0;
  float pitchRatio = 1.0f;
  float gain = 1.0f;
  float lastGain = 0;
  int32_t playCount = 0;
  AudioBus* parent = nullptr;
  const AudioMixerOutput* mixer = nullptr;
  int32_t sampleRate = 1;
  int32_t positionFraction = 0;

 protected:
  void WriteCommon(rapidjson::Value& object, TJsonAllocator& allocator) const;
  void ReadCommon(const rapidjson::Value& object);
};

// The node of a settings object's "type", with its settings read; null for
// another type.
std::unique_ptr<AudioBus> CreateBus(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db);

// The tree of one bus object, or null. An empty settings text is replaced by
// its type's default in the object. A child that is also an ancestor is
// left out.
std::unique_ptr<AudioBus> LoadBusGraph(const TKesObjRef& bus);

// The default text of an AudioBusType, empty for those that make no bus.
const char16_t* DefaultBusSettings(int32_t busType);

// Registers the rewrite of older data's bus texts with the game upgrade.
void InstallBusSettingsWriter();

// Clamps as the automation does: the bound at or past it, the lower bound
// for anything not above it (NaN included).
float ClampParameter(float x, float lower, float upper);

}  // namespace soundengine
