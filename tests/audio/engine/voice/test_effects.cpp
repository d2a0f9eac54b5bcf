// Effects as OpenAL reads them back, the shared effect slots and the sends a
// voice attaches, on OpenAL Soft's null output.
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/engine_clock.h"
#include "audio/engine/openal.h"
#include "audio/support/openal_device.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/model_globals.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

using namespace soundengine;
using namespace audiotest;
namespace id = schema::id;
namespace table = schema::table;

namespace {

// Runs effects and voices against a real OpenAL implementation with silent output and reads the
// results back through OpenAL's own getters. The first tests fill an AudioEffect by hand and apply
// it. The later ones describe busses as settings text with linked objects, load them into mixer
// trees and give those to voices, whose Update binds the sends. The process-wide effect slot table
// then shows which effects have a slot and how many users it has. A test clock decides when an
// unused slot is old enough to go.
class TNullOutput : public testing::Environment {
 public:
  void SetUp() override { UseOpenALDriver("null", tree_.Root()); }

 private:
  TempTree tree_;
};
// gtest owns the environment and runs its SetUp before the first test, so the null output is
// chosen before the fixture opens a device. It has to be registered before RUN_ALL_TESTS, which an
// initializer at namespace scope takes care of.
[[maybe_unused]] testing::Environment* const kNullOutput = testing::AddGlobalTestEnvironment(new TNullOutput);

// Time stands still unless a test moves it. It is not reset between tests, so only differences
// count.
uint32_t g_now = 100000;
uint32_t TestClock() { return g_now; }

class EffectsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.ok);
    SetEngineClock(TestClock);
    InitAudioEngine();
  }
  void TearDown() override {
    // Takes back the process-wide state, so that the next test starts without this clock, flag and
    // cache. TearDown runs before db_ is destroyed, so cached trees go while the bus objects they
    // came from still exist.
    SetEngineClock(nullptr);
    SetScriptDebugging(false);
    ClearMixerTreeCache();
  }

  TKesObjRef Bus(int32_t type, const std::string& text, const std::vector<TKesObjRef>& linked = {}) {
    TKesObjRef bus = db_.Make(table::AudioBusses, u"bus");
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    TString wide;
    Utf8ToWide(wide, text.c_str());
    bus.SetStr(id::AudioBusSettings, wide, kSetSilent);
    TKesObjRefList list;
    for (const TKesObjRef& o : linked) list.PushBack(o, true);
    bus.SetLinks(id::AudioBusLinkedObjects, list, false);
    return bus;
  }

  static std::unique_ptr<AudioVoice> Voice() { return std::make_unique<AudioVoice>(std::make_unique<TConstantBus>(0.0f, 1 << 20)); }

  // Declared first and so destroyed last: the OpenAL device outlives db_.
  TALDevice device_;
  gametest::TGameDb db_;
};

// Ties a setting id to its OpenAL parameter and that parameter's limits. Integer parameters keep
// their limits as floats too; the integer flag selects the OpenAL getter and the way a test value
// is chosen.
struct TParameter {
  int32_t id;
  ALenum parameter;
  float min, max, fallback;
  bool integer;
};

// Token pasting builds the names: FLOAT_PARAM(3, REVERB, GAINHF) gives AL_REVERB_GAINHF,
// AL_REVERB_MIN_GAINHF, AL_REVERB_MAX_GAINHF and AL_REVERB_DEFAULT_GAINHF. A misspelt name
// therefore fails to compile.
#define FLOAT_PARAM(ID, PREFIX, NAME) \
  { ID, AL_##PREFIX##_##NAME, AL_##PREFIX##_MIN_##NAME, AL_##PREFIX##_MAX_##NAME, AL_##PREFIX##_DEFAULT_##NAME, false }
#define INT_PARAM(ID, PREFIX, NAME) \
  { ID, AL_##PREFIX##_##NAME, AL_##PREFIX##_MIN_##NAME, AL_##PREFIX##_MAX_##NAME, AL_##PREFIX##_DEFAULT_##NAME, true }

struct TEffectCase {
  int32_t effectType;
  ALint efxType;
  std::vector<TParameter> parameters;
};

// Ids 0 to 12 are shared by the two reverbs and lead to a different OpenAL parameter for each
// effectType; from 27 on an id belongs to one type. Ids 15 to 20 are left out because they are
// parts of the pan vectors, which have their own test. Type 8 lists no parameters, so only the
// effect type is checked for it.
std::vector<TEffectCase> EffectCases() {
  return {
      {0,
       AL_EFFECT_REVERB,
       {FLOAT_PARAM(0, REVERB, DENSITY), FLOAT_PARAM(1, REVERB, DIFFUSION), FLOAT_PARAM(2, REVERB, GAIN),
        FLOAT_PARAM(3, REVERB, GAINHF), FLOAT_PARAM(4, REVERB, DECAY_TIME), FLOAT_PARAM(5, REVERB, DECAY_HFRATIO),
        FLOAT_PARAM(6, REVERB, REFLECTIONS_GAIN), FLOAT_PARAM(7, REVERB, REFLECTIONS_DELAY),
        FLOAT_PARAM(8, REVERB, LATE_REVERB_GAIN), FLOAT_PARAM(9, REVERB, LATE_REVERB_DELAY),
        FLOAT_PARAM(10, REVERB, AIR_ABSORPTION_GAINHF), FLOAT_PARAM(11, REVERB, ROOM_ROLLOFF_FACTOR),
        INT_PARAM(12, REVERB, DECAY_HFLIMIT)}},
      {1,
       AL_EFFECT_EAXREVERB,
       {FLOAT_PARAM(0, EAXREVERB, DENSITY), FLOAT_PARAM(1, EAXREVERB, DIFFUSION), FLOAT_PARAM(2, EAXREVERB, GAIN),
        FLOAT_PARAM(3, EAXREVERB, GAINHF), FLOAT_PARAM(13, EAXREVERB, GAINLF),
        FLOAT_PARAM(4, EAXREVERB, DECAY_TIME), FLOAT_PARAM(5, EAXREVERB, DECAY_HFRATIO),
        FLOAT_PARAM(14, EAXREVERB, DECAY_LFRATIO), FLOAT_PARAM(6, EAXREVERB, REFLECTIONS_GAIN),
        FLOAT_PARAM(7, EAXREVERB, REFLECTIONS_DELAY), FLOAT_PARAM(8, EAXREVERB, LATE_REVERB_GAIN),
        FLOAT_PARAM(9, EAXREVERB, LATE_REVERB_DELAY), FLOAT_PARAM(21, EAXREVERB, ECHO_TIME),
        FLOAT_PARAM(22, EAXREVERB, ECHO_DEPTH), FLOAT_PARAM(23, EAXREVERB, MODULATION_TIME),
        FLOAT_PARAM(24, EAXREVERB, MODULATION_DEPTH), FLOAT_PARAM(10, EAXREVERB, AIR_ABSORPTION_GAINHF),
        FLOAT_PARAM(25, EAXREVERB, HFREFERENCE), FLOAT_PARAM(26, EAXREVERB, LFREFERENCE),
        FLOAT_PARAM(11, EAXREVERB, ROOM_ROLLOFF_FACTOR), INT_PARAM(12, EAXREVERB, DECAY_HFLIMIT)}},
      {2,
       AL_EFFECT_CHORUS,
       {INT_PARAM(27, CHORUS, WAVEFORM), INT_PARAM(28, CHORUS, PHASE), FLOAT_PARAM(29, CHORUS, RATE),
        FLOAT_PARAM(30, CHORUS, DEPTH), FLOAT_PARAM(31, CHORUS, FEEDBACK), FLOAT_PARAM(32, CHORUS, DELAY)}},
      {3,
       AL_EFFECT_DISTORTION,
       {FLOAT_PARAM(33, DISTORTION, EDGE), FLOAT_PARAM(34, DISTORTION, GAIN), FLOAT_PARAM(35, DISTORTION, LOWPASS_CUTOFF),
        FLOAT_PARAM(36, DISTORTION, EQCENTER), FLOAT_PARAM(37, DISTORTION, EQBANDWIDTH)}},
      {4,
       AL_EFFECT_ECHO,
       {FLOAT_PARAM(38, ECHO, DELAY), FLOAT_PARAM(39, ECHO, LRDELAY), FLOAT_PARAM(40, ECHO, DAMPING),
        FLOAT_PARAM(41, ECHO, FEEDBACK), FLOAT_PARAM(42, ECHO, SPREAD)}},
      {5,
       AL_EFFECT_FLANGER,
       {INT_PARAM(43, FLANGER, WAVEFORM), INT_PARAM(44, FLANGER, PHASE), FLOAT_PARAM(45, FLANGER, RATE),
        FLOAT_PARAM(46, FLANGER, DEPTH), FLOAT_PARAM(47, FLANGER, FEEDBACK), FLOAT_PARAM(48, FLANGER, DELAY)}},
      {6,
       AL_EFFECT_RING_MODULATOR,
       {FLOAT_PARAM(49, RING_MODULATOR, FREQUENCY), FLOAT_PARAM(50, RING_MODULATOR, HIGHPASS_CUTOFF),
        INT_PARAM(51, RING_MODULATOR, WAVEFORM)}},
      {7,
       AL_EFFECT_AUTOWAH,
       {FLOAT_PARAM(52, AUTOWAH, ATTACK_TIME), FLOAT_PARAM(53, AUTOWAH, RELEASE_TIME),
        FLOAT_PARAM(54, AUTOWAH, RESONANCE), FLOAT_PARAM(55, AUTOWAH, PEAK_GAIN)}},
      {8, AL_EFFECT_COMPRESSOR, {}},
      {9,
       AL_EFFECT_EQUALIZER,
       {FLOAT_PARAM(56, EQUALIZER, LOW_GAIN), FLOAT_PARAM(57, EQUALIZER, LOW_CUTOFF),
        FLOAT_PARAM(58, EQUALIZER, MID1_GAIN), FLOAT_PARAM(59, EQUALIZER, MID1_CENTER),
        FLOAT_PARAM(60, EQUALIZER, MID1_WIDTH), FLOAT_PARAM(61, EQUALIZER, MID2_GAIN),
        FLOAT_PARAM(62, EQUALIZER, MID2_CENTER), FLOAT_PARAM(63, EQUALIZER, MID2_WIDTH),
        FLOAT_PARAM(64, EQUALIZER, HIGH_GAIN), FLOAT_PARAM(65, EQUALIZER, HIGH_CUTOFF)}},
  };
}

// A value inside the range that is not the default: a third of the way for
// floats; the other end for integers (a fraction is truncated away).
float Chosen(const TParameter& p) {
  // The 0.75 has to be cut off by the conversion: a ring modulator waveform (0 to 2, default 0)
  // becomes 2.75 and arrives as 2, where rounding would give 3, outside the range. The chorus
  // phase (-180 to 180, default 90) becomes -179.25 and arrives as -179.
  if (p.integer) return p.fallback == p.min ? p.max + 0.75f : p.min + 0.75f;
  return p.min + (p.max - p.min) / 3;
}

}  // namespace

TEST_F(EffectsTest, ApplyEffectSetsEveryMappedParameterOfEveryType) {
  for (const TEffectCase& c : EffectCases()) {
    SCOPED_TRACE(c.effectType);
    AudioEffect effect;
    ASSERT_NE(effect.GetALEffect(), 0u);
    effect.effectType = c.effectType;
    for (const TParameter& p : c.parameters) effect.settings.push_back({p.id, Chosen(p)});
    // Ids of another type, or without a mapping, change nothing.
    effect.settings.push_back({c.effectType == 4 ? 27 : 38, 0.0f});
    effect.settings.push_back({99, 1.0f});
    alGetError();
    effect.ApplyEffect();
    ALint type = -1;
    alGetEffecti(effect.effect, AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, c.efxType);
    for (const TParameter& p : c.parameters) {
      SCOPED_TRACE(p.id);
      if (p.integer) {
        ALint value = -12345;
        alGetEffecti(effect.effect, p.parameter, &value);
        EXPECT_EQ(value, static_cast<ALint>(Chosen(p)));
      } else {
        ALfloat value = -12345;
        alGetEffectf(effect.effect, p.parameter, &value);
        // The tolerance grows with the range: 0.0001 up to a maximum of 1, but 0.8 for a frequency
        // that goes up to 8000.
        EXPECT_NEAR(value, Chosen(p), 1e-4f * std::max(1.0f, p.max));
      }
    }
    if (c.effectType == 2) {
      // The echo delay (38) must not have reached the chorus waveform.
      ALint waveform = -1;
      alGetEffecti(effect.effect, AL_CHORUS_WAVEFORM, &waveform);
      EXPECT_EQ(waveform, static_cast<ALint>(Chosen(c.parameters[0])));
    }
  }
  AudioEffect none;
  // The table above covers types 0 to 9, so 10 has to leave the effect at the null type. Without
  // an OpenAL effect to query, type would stay at -1 instead.
  none.effectType = 10;
  none.ApplyEffect();
  ALint type = -1;
  alGetEffecti(none.effect, AL_EFFECT_TYPE, &type);
  EXPECT_EQ(type, AL_EFFECT_NULL);
}

TEST_F(EffectsTest, EaxPanIsSetOnceItsZHasCome) {
  AudioEffect effect;
  effect.effectType = 1;
  // x, then z (the reflections pan is set here, y still 0), then y.
  effect.settings = {{15, 0.5f}, {17, 0.25f}, {16, 0.125f}, {18, 0.1f}, {19, 0.2f}, {20, 0.3f}};
  // Settings are applied in list order. Ids 15 to 17 are x, y and z of the reflections pan, and 17
  // triggers the write of (0.5, 0, 0.25); the y of 0.125 that follows comes too late. Ids 18 to 20
  // come in order, so the late reverb pan is complete.
  effect.ApplyEffect();
  ALfloat reflections[3] = {-1, -1, -1};
  ALfloat late[3] = {-1, -1, -1};
  alGetEffectfv(effect.effect, AL_EAXREVERB_REFLECTIONS_PAN, reflections);
  alGetEffectfv(effect.effect, AL_EAXREVERB_LATE_REVERB_PAN, late);
  EXPECT_FLOAT_EQ(reflections[0], 0.5f);
  EXPECT_FLOAT_EQ(reflections[1], 0.0f);
  EXPECT_FLOAT_EQ(reflections[2], 0.25f);
  EXPECT_FLOAT_EQ(late[0], 0.1f);
  EXPECT_FLOAT_EQ(late[1], 0.2f);
  EXPECT_FLOAT_EQ(late[2], 0.3f);
}

TEST_F(EffectsTest, VoicesOnOneEffectShareItsSlot) {
  // Without debugging a slot is deleted with its last user; with it, the slot stays at count 0
  // until ReleaseIdleEffectSlots finds it old enough.
  for (bool debugging : {false, true}) {
    SCOPED_TRACE(debugging);
    SetScriptDebugging(debugging);
    TKesObjRef echo = Bus(6, "[{'type':'effect','effect':4}]");
    TKesObjRef sender = Bus(1, "[{'type':'mixer','volume':0,'send':[{'sx':0}]}]", {echo});
    // One voice plays into the effect itself, the other sends to it.
    std::unique_ptr<AudioMixer> effectMixer = LoadMixerTree(echo);
    std::unique_ptr<AudioMixer> sendMixer = LoadMixerTree(sender);
    // The voices are declared after the mixers and so destroyed before them, because SetMixer is
    // given a plain pointer.
    std::unique_ptr<AudioVoice> first = Voice();
    std::unique_ptr<AudioVoice> second = Voice();
    first->SetMixer(effectMixer.get());
    second->SetMixer(sendMixer.get());
    first->Update();
    second->Update();
    std::vector<EffectSlotEntry> slots = GetEffectSlotTable();
    // Both voices must meet in one entry, found by the object id of the effect bus: the first
    // through its mixer's own effect, the second through a send. That makes two users of one slot.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].objectId, echo.GetId().GetObjectId());
    EXPECT_EQ(slots[0].count, 2);
    const ALuint slot = slots[0].slot;
    EXPECT_TRUE(alIsAuxiliaryEffectSlot(slot));
    EXPECT_EQ(effectMixer->AsEffect()->slot, slot);

    first.reset();
    ASSERT_EQ(GetEffectSlotTable().size(), 1u);
    EXPECT_EQ(GetEffectSlotTable()[0].count, 1);
    // Idle time runs from the last release: 2000 later the slot is still there, 2001 later it is
    // gone. Counted from the first voice's release, 10 earlier, the check at 2000 would already
    // see 2010 and delete it.
    g_now += 10;
    second.reset();
    if (!debugging) {
      EXPECT_TRUE(GetEffectSlotTable().empty());
      EXPECT_FALSE(alIsAuxiliaryEffectSlot(slot));
      continue;
    }
    ASSERT_EQ(GetEffectSlotTable().size(), 1u);
    EXPECT_EQ(GetEffectSlotTable()[0].count, 0);
    g_now += 2000;
    ReleaseIdleEffectSlots();
    EXPECT_EQ(GetEffectSlotTable().size(), 1u);
    EXPECT_TRUE(alIsAuxiliaryEffectSlot(slot));
    g_now += 1;
    ReleaseIdleEffectSlots();
    EXPECT_TRUE(GetEffectSlotTable().empty());
    EXPECT_FALSE(alIsAuxiliaryEffectSlot(slot));
    // The cached tree no longer names the deleted slot.
    std::shared_ptr<AudioMixer> cached = GetMixerTree(echo);
    EXPECT_EQ(cached->AsEffect()->slot, kNoEffectSlot);
  }
}

TEST_F(EffectsTest, SetMixerLetsTheOldSendsGoAtOnceAndBindsTheNewAtTheNextUpdate) {
  TKesObjRef echo = Bus(6, "[{'type':'effect','effect':4}]");
  TKesObjRef chorus = Bus(6, "[{'type':'effect','effect':2}]");
  TKesObjRef notAnEffect = Bus(1, "[{'type':'mixer','volume':0}]");
  TKesObjRef a = Bus(1, "[{'type':'mixer','volume':0,'send':[{'sx':0},{'sx':1}]}]", {echo, notAnEffect});
  TKesObjRef b = Bus(1, "[{'type':'mixer','volume':0,'send':[{'sx':-1},{'sx':-1},{'sx':0}]}]", {chorus});
  std::unique_ptr<AudioMixer> mixerA = LoadMixerTree(a);
  std::unique_ptr<AudioMixer> mixerB = LoadMixerTree(b);
  std::unique_ptr<AudioMixer> effectMixer = LoadMixerTree(echo);
  auto ids = [] {
    std::vector<int32_t> out;
    for (const EffectSlotEntry& e : GetEffectSlotTable()) out.push_back(e.objectId);
    return out;
  };
  const int32_t echoId = echo.GetId().GetObjectId(), chorusId = chorus.GetId().GetObjectId();

  std::unique_ptr<AudioVoice> voice = Voice();
  voice->SetMixer(mixerA.get());
  EXPECT_TRUE(GetEffectSlotTable().empty());
  voice->Update();
  EXPECT_TRUE(voice->SendsBound());
  // The target that is not an effect gets no slot.
  EXPECT_EQ(ids(), std::vector<int32_t>{echoId});

  // The echo slot loses its only user here, and with debugging off that deletes it at once, so the
  // table is empty until Update binds the chorus.
  voice->SetMixer(mixerB.get());
  EXPECT_TRUE(GetEffectSlotTable().empty());
  EXPECT_FALSE(voice->SendsBound());
  voice->Update();
  EXPECT_EQ(ids(), std::vector<int32_t>{chorusId});

  // An effect mixer's own slot goes as well, and the slot can be deleted.
  voice->SetMixer(effectMixer.get());
  voice->Update();
  EXPECT_EQ(ids(), std::vector<int32_t>{echoId});
  const ALuint slot = GetEffectSlotTable()[0].slot;
  voice->SetMixer(nullptr);
  EXPECT_TRUE(GetEffectSlotTable().empty());
  EXPECT_FALSE(alIsAuxiliaryEffectSlot(slot));
  EXPECT_EQ(voice->GetRoot()->mixer, nullptr);
}

// Without a device nothing is called and nothing plays.
TEST(VoiceWithoutDevice, EndsAtOnce) {
  // A plain TEST and not the fixture, so no device is opened. The check catches a context left
  // current by an earlier test, with which the expectations below would mean nothing.
  ASSERT_FALSE(HasALContext());
  InitAudioEngine();
  AudioVoice voice(std::make_unique<TConstantBus>(0.5f, 100000));
  AudioMixer mixer;
  voice.SetMixer(&mixer);
  EXPECT_FALSE(voice.Start());
  EXPECT_FALSE(voice.Update());
  EXPECT_TRUE(voice.IsFinished());
  EXPECT_FALSE(voice.IsPlaying());
  EXPECT_EQ(voice.GetPosition(), 0);
  AudioEffect effect;
  effect.ApplyEffect();
  // 0 is OpenAL's null effect, so ApplyEffect created nothing.
  EXPECT_EQ(effect.effect, 0u);
}
