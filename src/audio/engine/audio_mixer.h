#pragma once
// The output side of the engine: trees of mixer objects that give the voices
// playing into them their gain, pitch, filters, equaliser and effect sends,
// and effect objects, each one OpenAL EFX effect loaded into an auxiliary
// slot that every voice sending to it shares.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/audio_bus.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"

class TKestralune;

namespace soundengine {

constexpr uint32_t kNoEffectSlot = 0xFFFFFFFFu;

// One effect send of a mixer.
struct MixerSend {
  TKesObjRef target;  // an effect object
  float gain = 1.0f;
  float dryScale = 1.0f;
};

// One EFX parameter of an effect, by the settings text's own numbering.
struct EffectSetting {
  int32_t parameter = 0;
  float value = 0;
};

class AudioEffect;

// The effective lpf, hpf, pitch and equaliser that the root bus of a voice
// reads come from the AudioMixerOutput part.
class AudioMixer : public AudioMixerOutput {
 public:
  AudioMixer() = default;
  virtual ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // The stored settings text, "[{...}]" with real double quotes; `ids`
  // collects the objects it refers to.
  virtual void WriteText(std::string& out, std::vector<TObjectId>& ids);
  virtual void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db);
  virtual AudioEffect* AsEffect() { return nullptr; }

  // Each automation entry's input from its value object, this mixer and
  // then its children.
  void UpdateAutomationInputs();
  // Applies the automation and computes the effective values down the tree.
  void EvaluateAutomation();

  AudioMixer* parent = nullptr;
  std::vector<std::unique_ptr<AudioMixer>> children;
  std::string name;
  int32_t objectId = 0;
  float volume = 0;  // decibels
  float pitch = 0;   // semitones
  float lpf = 0;
  float hpf = 0;
  float effectiveGain = 1.0f;
  std::vector<MixerSend> sends;
  std::vector<AutomationEntry> automation;
  TKesObjRef equaliserObject;

 protected:
  void WriteArray(std::string& out, rapidjson::Value& object, TJsonAllocator& allocator);
};

class AudioEffect : public AudioMixer {
 public:
  AudioEffect();
  ~AudioEffect() override;

  void WriteText(std::string& out, std::vector<TObjectId>& ids) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  AudioEffect* AsEffect() override { return this; }

  // Sets the effect's type and parameters, and loads it into its slot again
  // when it has one.
  void ApplyEffect();
  // The OpenAL effect, made on first need; 0 without a context.
  uint32_t GetALEffect();

  uint32_t slot = kNoEffectSlot;
  uint32_t effect = 0;
  int32_t effectType = 0;
  std::vector<EffectSetting> settings;

 private:
  void* device_ = nullptr;  // the device the effect was made on
};

// The effect's value of a parameter (the last setting of that id), or
// `fallback`.
float EffectSettingValue(const AudioEffect& effect, int32_t parameter, float fallback);

// "type" "effect" makes an AudioEffect, any other type a plain mixer; then
// the settings are read.
std::unique_ptr<AudioMixer> CreateMixer(const rapidjson::Value& object, const TKesObjRefList& linked,
                                        TKestralune& db);

// The tree of a mixer or effect object, or null. Children are the linked
// mixer objects (AudioBusType 1) in link order; an object met again below
// itself, or again through an "eq" while it loads, is left out.
std::unique_ptr<AudioMixer> LoadMixerTree(const TKesObjRef& object);

// A tree from the process's mixer-tree cache. With script debugging off,
// every lookup loads the object afresh and puts the tree in the cache's one
// place; with it on, trees are kept per object id. A tree that leaves the
// cache lives on while a holder has it.
std::shared_ptr<AudioMixer> GetMixerTree(const TKesObjRef& object);
// Empties the cache (the trees live on with their holders).
void ClearMixerTreeCache();
size_t MixerTreeCacheSize();

// The EFX parameter tables of the settings text's numbering, built once.
struct EffectParameterMaps {
  // Reverb: ids 0..12. EAX reverb: ids 0..26 except the pan components
  // (15..20). Other effects: ids 27..65 with the effect type each belongs
  // to. 0 means no mapping.
  int32_t reverb[13] = {};
  int32_t eaxReverb[27] = {};
  struct TOther {
    int32_t effectType = -1;
    int32_t parameter = 0;
  } other[66];
  // Ids set as integers.
  bool integer[66] = {};
};
const EffectParameterMaps& GetEffectParameterMaps();
// The EFX effect of a settings effect type (AL_EFFECT_NULL outside 0..9).
int32_t EfxEffectType(int32_t effectType);

// The process's shared auxiliary slots, one per effect object in use.
uint32_t AcquireEffectSlot(AudioEffect& effect);
void ReleaseEffectSlot(const AudioMixer& mixer);
// Deletes the slots no voice has used for more than 2000 ms.
void ReleaseIdleEffectSlots();

struct EffectSlotEntry {
  int32_t objectId = 0;
  uint32_t slot = 0;
  int32_t count = 0;
  uint32_t releaseTime = 0;
  void* context = nullptr;  // the context the slot was made in
};
std::vector<EffectSlotEntry> GetEffectSlotTable();

}  // namespace soundengine
