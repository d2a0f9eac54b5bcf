/*
 * Turns mixer and effect objects into trees of nodes, works out their effective gain, pitch and
 * filters, and keeps the OpenAL effects and slots that go with them. Loading parses an object's
 * settings text, creates the node, then recurses into its linked mixers; an "eq" setting can start
 * another load through GetMixerTree. Per tree, UpdateAutomationInputs fetches game values and
 * EvaluateAutomation then computes from the stored inputs, parents before children. Slots are
 * counted per object id in a table that shares one lock with the tree cache, and loads run without
 * holding that lock.
 */
#include "audio/engine/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "audio/engine/engine_clock.h"
#include "audio/engine/json_fields.h"
#include "audio/engine/openal.h"
#include "foundation/log.h"
#include "foundation/text/json_document.h"
#include "objectmodel/database.h"
#include "objectmodel/model_globals.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace soundengine {

namespace {

constexpr uint32_t kSlotLinger = 2000;  // ms an idle slot stays with script debugging on
constexpr int32_t kMixerBusType = 1;
constexpr int32_t kEffectBusType = 6;

// The slot table and the mixer-tree cache are used from the main thread and
// the audio thread; this lock guards both and nothing is locked under it.
std::mutex& EngineLock() {
  static std::mutex lock;
  return lock;
}
std::vector<EffectSlotEntry>& SlotTable() {
  static std::vector<EffectSlotEntry> table;
  return table;
}
std::vector<std::shared_ptr<AudioMixer>>& TreeCache() {
  static std::vector<std::shared_ptr<AudioMixer>> cache;
  return cache;
}

// The objects whose trees this thread is loading: a child or an "eq" that
// leads back to one of them would load for ever.
thread_local std::vector<const TKestraluneObject*> t_loading;

// Truncates toward zero; what has no int value gives 0 or the nearest bound.
int32_t TruncateToInt(float v) {
  // Only NaN differs from itself. It and the out-of-range values must be caught first, because
  // casting them to int is undefined.
  if (!(v == v)) return 0;
  // As a float this literal is 2147483648, so the test catches everything from 2^31 up; the next
  // smaller float, 2147483520, still fits.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Optional minus sign and digits, within int32.
bool ParseSettingId(const char* text, size_t length, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < length && text[i] == '-') {
    negative = true;
    ++i;
  }
  // An empty text or a lone minus sign is not a number.
  if (i == length) return false;
  int64_t value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit so that value cannot overflow. The limit is one above the int32
    // maximum to let the digits of -2147483648 through; a positive 2147483648 is refused after the
    // sign is applied.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Resets the slot of each effect node with this object id, so that a cached tree does not go on
// using a deleted slot name.
void ForgetSlotInTree(AudioMixer& tree, int32_t objectId) {
  if (tree.objectId == objectId) {
    if (AudioEffect* effect = tree.AsEffect()) effect->slot = kNoEffectSlot;
  }
  for (auto& child : tree.children) ForgetSlotInTree(*child, objectId);
}

// Under the lock: deletes the slot of entry i and forgets it in the cached
// trees.
void DeleteSlotEntry(size_t i) {
  std::vector<EffectSlotEntry>& table = SlotTable();
  const EffectSlotEntry entry = table[i];
  for (const auto& tree : TreeCache()) ForgetSlotInTree(*tree, entry.objectId);
  // A slot name has meaning only in the context that made it. When another context is current, the
  // entry is dropped without an OpenAL call.
  if (entry.slot != 0 && alcGetCurrentContext() == entry.context) {
    ALuint slot = entry.slot;
    alDeleteAuxiliaryEffectSlots(1, &slot);
  }
  table.erase(table.begin() + std::ptrdiff_t(i));
}

// Call with the lock held. The pointer lasts only until the table gains or loses an entry.
EffectSlotEntry* FindSlotEntry(int32_t objectId) {
  for (EffectSlotEntry& entry : SlotTable()) {
    if (entry.objectId == objectId) return &entry;
  }
  return nullptr;
}

// Maps the ids used in effect settings to OpenAL's parameter numbers, which start again at 1 for
// each effect type. The ids form one range over all types, so an id alone tells which type it
// belongs to, except that both reverbs share the low ids.
EffectParameterMaps BuildParameterMaps() {
  EffectParameterMaps maps;
  for (int32_t id = 0; id <= 12; ++id) maps.reverb[id] = id + 1;
  // Pairs of setting id and parameter number. Numbers 11 and 14 are missing because they are the
  // two pan vectors, which ApplyEffect gathers from ids 15 to 20.
  const int32_t eax[][2] = {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {13, 5},  {4, 6},   {5, 7},
                            {14, 8},  {6, 9},   {7, 10},  {8, 12},  {9, 13},  {21, 15}, {22, 16},
                            {23, 17}, {24, 18}, {10, 19}, {25, 20}, {26, 21}, {11, 22}, {12, 23}};
  for (const auto& pair : eax) maps.eaxReverb[pair[0]] = pair[1];
  // Effect type, its first id and its parameter count.
  const int32_t ranges[][3] = {{2, 27, 6}, {3, 33, 5}, {4, 38, 5}, {5, 43, 6}, {6, 49, 3}, {7, 52, 4}, {9, 56, 10}};
  for (const auto& range : ranges) {
    for (int32_t k = 0; k < range[2]; ++k) maps.other[range[1] + k] = {range[0], k + 1};
  }
  // These ids go through alEffecti, after truncation; the rest are set as floats.
  for (int32_t id : {12, 27, 28, 43, 44, 51}) maps.integer[id] = true;
  return maps;
}

// Returns null for a null object, one without an owner, one already being loaded on this thread,
// or settings that cannot be parsed. A child that gives null is skipped and its siblings still
// load.
std::unique_ptr<AudioMixer> LoadMixerTreeBelow(const TKesObjRef& object) {
  TKestralune* db = object.GetOwner();
  if (object.IsNull() || db == nullptr) return nullptr;
  if (std::find(t_loading.begin(), t_loading.end(), object.Get()) != t_loading.end()) {
    KES_LOG(kLogError, "Audio mixer '%s' refers back to itself; that part is left out", object->GetName().c_str());
    return nullptr;
  }
  const bool isEffectObject = object.GetInt(AudioBusType) == kEffectBusType;
  TJsonDocument document;
  if (!json::ParseSettingsText(object, isEffectObject ? u"[{'type':'effect'}]" : u"[{'type':'mixer'}]", document))
    return nullptr;
  TKesObjRefList linked;
  object.GetLinks(AudioBusLinkedObjects, linked, false);
  // Must come before CreateMixer, because reading an "eq" there can lead back here. No return lies
  // between this push and the pop below, so the stack stays balanced.
  t_loading.push_back(object.Get());
  std::unique_ptr<AudioMixer> node = CreateMixer(document[0], linked, *db);
  if (node != nullptr) {
    node->name = object->GetName().c_str();
    node->objectId = object.GetId().GetObjectId();
    TKesObjRefList children;
    object.GetLinks(AudioBusLinks, children, false);
    for (const TKesObjRef& child : children) {
      // Only linked mixers become children; links to other bus types are passed over.
      if (child.GetInt(AudioBusType) != kMixerBusType) continue;
      std::unique_ptr<AudioMixer> childNode = LoadMixerTreeBelow(child);
      if (childNode == nullptr) continue;
      // A plain pointer back to the owner. It stays valid when the unique_ptr is moved, since the
      // node itself does not move.
      childNode->parent = node.get();
      node->children.push_back(std::move(childNode));
    }
  }
  t_loading.pop_back();
  return node;
}

}  // namespace

// ---- mixers ---------------------------------------------------------------

AudioMixer::~AudioMixer() = default;

// Wraps the object in a one-element array, the shape the loader reads with document[0]. PushBack
// moves the object, so the caller's value is null afterwards.
void AudioMixer::WriteArray(std::string& out, rapidjson::Value& object, TJsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  array.PushBack(object, allocator);
  TJsonStringBuffer buffer;
  TJsonWriter writer(buffer);
  array.Accept(writer);
  out.assign(buffer.GetString(), buffer.GetSize());
}

// References are collected in the order automation, sends, equaliser. ReadSettings takes "eq" as a
// position in the linked list, so the object's links have to keep the order of ids.
void AudioMixer::WriteText(std::string& out, std::vector<TObjectId>& ids) {
  TJsonDocument document;
  TJsonAllocator& allocator = document.GetAllocator();
  rapidjson::Value object(rapidjson::kObjectType);
  json::AddString(object, "type", "mixer", allocator);
  json::AddDouble(object, "volume", volume, allocator);
  json::AddDouble(object, "pitch", pitch, allocator);
  json::AddDouble(object, "lpf", lpf, allocator);
  json::AddDouble(object, "hpf", hpf, allocator);
  WriteAutomation(object, automation, ids, allocator);
  rapidjson::Value sendList(rapidjson::kArrayType);
  for (const MixerSend& send : sends) {
    rapidjson::Value s(rapidjson::kObjectType);
    json::WriteReference(s, send.target, ids, allocator);
    json::AddDouble(s, "send", send.gain, allocator);
    json::AddDouble(s, "scale", send.dryScale, allocator);
    sendList.PushBack(s, allocator);
  }
  // The key "send" occurs at two levels: here it names the list, inside an entry it is that send's
  // gain.
  json::Add(object, "send", std::move(sendList), allocator);
  if (!equaliserObject.IsNull()) {
    json::AddInt(object, "eq", TKesObjRef::FindOrAddObjectId(equaliserObject, ids), allocator);
  }
  WriteArray(out, object, allocator);
}

void AudioMixer::ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  // Without a "volume" nothing else is read, neither automation nor sends nor equaliser.
  if (!json::ReadFloat(object, "volume", volume)) return;
  // The three values are taken as a group: without "lpf", a "pitch" or "hpf" in the text is
  // ignored too.
  if (json::Has(object, "lpf")) {
    pitch = lpf = hpf = 0;
    json::ReadFloat(object, "pitch", pitch);
    json::ReadFloat(object, "lpf", lpf);
    json::ReadFloat(object, "hpf", hpf);
  }
  ReadAutomation(object, linked, db, automation);
  if (const rapidjson::Value* list = json::ReadArray(object, "send")) {
    for (const rapidjson::Value& s : list->GetArray()) {
      if (!s.IsObject()) continue;
      MixerSend send;
      json::ReadReference(s, linked, db, table::AudioBusses, send.target);
      json::ReadFloat(s, "send", send.gain);
      json::ReadFloat(s, "scale", send.dryScale);
      // Sends are appended, so settings are meant to be read once into a new node; a second read
      // would double the list.
      sends.push_back(std::move(send));
    }
  }
  int32_t position = -1;
  if (json::ReadInt(object, "eq", position) && position >= 0 && size_t(position) < linked.size()) {
    equaliserObject = linked[size_t(position)];
    // The shared pointer keeps the equaliser's tree alive while its values are copied, even if
    // another call replaces the cache meanwhile. The values are a snapshot: later changes to that
    // effect do not reach this mixer.
    std::shared_ptr<AudioMixer> tree = GetMixerTree(equaliserObject);
    if (AudioEffect* effect = tree != nullptr ? tree->AsEffect() : nullptr) {
      // In the equaliser's order: mid-1 gain, centre, width; mid-2 gain,
      // centre, width; low gain, cutoff; high gain, cutoff.
      constexpr int32_t kIds[10] = {58, 59, 60, 61, 62, 63, 56, 57, 64, 65};
      for (size_t k = 0; k < 10; ++k) equaliser[k] = EffectSettingValue(*effect, kIds[k], kDefaultEqualiser[k]);
    }
  }
}

// Fetches the game values for the whole tree. EvaluateAutomation sees only these stored inputs, so
// a changed value has no effect until this has run again.
void AudioMixer::UpdateAutomationInputs() {
  for (AutomationEntry& entry : automation) entry.input = entry.source.GetFloat(ValueFloat);
  for (auto& child : children) child->UpdateAutomationInputs();
}

// Overwrites the node's own settings with the automated ones, then combines them with the parent's
// results. Start it at the root: a node reads its parent's effective values, which must already be
// up to date. When two entries drive the same parameter, the later one wins.
void AudioMixer::EvaluateAutomation() {
  for (const AutomationEntry& entry : automation) {
    const float x = entry.Map();
    const int32_t p = entry.parameter;
    if (p == 0) {
      // Linear gain to decibels: 1 gives 0 dB and 2 about 6 dB. Zero gives minus infinity, which
      // the power below turns back into a gain of 0.
      volume = 20.0f * std::log10(ClampParameter(x, 0, 2));
    } else if (p == 2) {
      pitch = ClampParameter(x, -24, 24);
    } else if (p == 3) {
      lpf = ClampParameter(x, 0, 100);
    } else if (p == 4) {
      hpf = ClampParameter(x, 0, 100);
    } else if (p >= 8 && p <= 11) {
      // Parameters 8 to 11 are the gains of sends 0 to 3 and 12 to 15 their dry scales, so 9
      // drives sends[1]. An entry for a send that does not exist is ignored.
      if (size_t(p - 8) < sends.size()) sends[size_t(p - 8)].gain = ClampParameter(x, 0, 1);
    } else if (p >= 12 && p <= 15) {
      if (size_t(p - 12) < sends.size()) sends[size_t(p - 12)].dryScale = ClampParameter(x, 0, 1);
    }
  }
  // Decibels to linear gain: -20 dB gives 0.1.
  effectiveGain = std::pow(10.0f, volume / 20.0f);
  effectivePitch = pitch;
  effectiveLpf = lpf;
  effectiveHpf = hpf;
  if (parent != nullptr) {
    // Gains multiply, semitones add, and of each filter value the larger counts. A gain of 0.5
    // under a parent of 0.5 gives 0.25; an lpf of 30 under 50 gives 50.
    effectiveGain *= parent->effectiveGain;
    effectivePitch += parent->effectivePitch;
    effectiveLpf = std::max(effectiveLpf, parent->effectiveLpf);
    effectiveHpf = std::max(effectiveHpf, parent->effectiveHpf);
  }
  for (auto& child : children) child->EvaluateAutomation();
}

// ---- effects --------------------------------------------------------------

AudioEffect::AudioEffect() { GetALEffect(); }

// An effect belongs to the device it was made on; a name of a device that has
// been closed is never passed to another.
AudioEffect::~AudioEffect() {
  if (effect != 0 && HasALContext() && alcGetContextsDevice(alcGetCurrentContext()) == device_) {
    ALuint e = effect;
    alDeleteEffects(1, &e);
  }
}

// Returns the effect's name on the current device, making it on first need. It gives 0 without a
// context or when creation fails, and a later call tries again.
uint32_t AudioEffect::GetALEffect() {
  if (!HasALContext()) return 0;
  ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
  // The old name belongs to another device, so it is forgotten rather than deleted.
  if (effect != 0 && device != device_) effect = 0;
  if (effect == 0) {
    // Clears any earlier error, so that the check below tells only about alGenEffects.
    alGetError();
    ALuint e = 0;
    alGenEffects(1, &e);
    if (alGetError() == AL_NO_ERROR) {
      effect = e;
      device_ = device;
    }
  }
  return effect;
}

// Setting ids become decimal member names, such as "58", which ParseSettingId turns back into
// numbers. The id list stays untouched, as an effect writes no references.
void AudioEffect::WriteText(std::string& out, std::vector<TObjectId>&) {
  TJsonDocument document;
  TJsonAllocator& allocator = document.GetAllocator();
  rapidjson::Value object(rapidjson::kObjectType);
  json::AddString(object, "type", "effect", allocator);
  json::AddInt(object, "effect", effectType, allocator);
  rapidjson::Value values(rapidjson::kObjectType);
  for (const EffectSetting& setting : settings) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", setting.parameter);
    json::AddDouble(values, name, setting.value, allocator);
  }
  json::Add(object, "settings", std::move(values), allocator);
  WriteArray(out, object, allocator);
}

// Keeps the settings in text order, which matters for the pan components in ApplyEffect. Members
// with a non-numeric value or a name that is not an id are skipped; repeated ids are all kept.
void AudioEffect::ReadSettings(const rapidjson::Value& object, const TKesObjRefList&, TKestralune&) {
  if (!json::ReadInt(object, "effect", effectType)) return;
  const rapidjson::Value* values = json::Member(object, "settings");
  if (values == nullptr || !values->IsObject()) return;
  for (const auto& member : values->GetObject()) {
    EffectSetting setting;
    if (!member.value.IsNumber()) continue;
    if (!ParseSettingId(member.name.GetString(), member.name.GetStringLength(), setting.parameter)) continue;
    setting.value = static_cast<float>(member.value.GetDouble());
    settings.push_back(setting);
  }
}

// The last setting with the id wins, which matches ApplyEffect, where a later value overwrites an
// earlier one.
float EffectSettingValue(const AudioEffect& effect, int32_t parameter, float fallback) {
  float value = fallback;
  for (const EffectSetting& setting : effect.settings) {
    if (setting.parameter == parameter) value = setting.value;
  }
  return value;
}

const EffectParameterMaps& GetEffectParameterMaps() {
  static const EffectParameterMaps maps = BuildParameterMaps();
  return maps;
}

// The positions are the type numbers used in BuildParameterMaps, so the two must change together:
// type 4 is echo here and owns ids 38 to 42 there. A number outside 0 to 9 gives the null effect.
int32_t EfxEffectType(int32_t effectType) {
  static constexpr int32_t kTypes[10] = {AL_EFFECT_REVERB,     AL_EFFECT_EAXREVERB,      AL_EFFECT_CHORUS,
                                         AL_EFFECT_DISTORTION, AL_EFFECT_ECHO,           AL_EFFECT_FLANGER,
                                         AL_EFFECT_RING_MODULATOR, AL_EFFECT_AUTOWAH, AL_EFFECT_COMPRESSOR,
                                         AL_EFFECT_EQUALIZER};
  return effectType >= 0 && effectType < 10 ? kTypes[effectType] : AL_EFFECT_NULL;
}

// Writes the settings into the OpenAL effect and then loads it into the slot again if the node has
// one. Does nothing when no effect can be made.
void AudioEffect::ApplyEffect() {
  const ALuint e = GetALEffect();
  if (e == 0) return;
  const EffectParameterMaps& maps = GetEffectParameterMaps();
  // The type goes first because it decides which parameter numbers the effect accepts.
  alEffecti(e, AL_EFFECT_TYPE, EfxEffectType(effectType));
  // The id indexes the integer map without a check, so callers must test its range first.
  auto set = [&](int32_t parameter, int32_t id, float value) {
    if (maps.integer[id]) {
      alEffecti(e, parameter, TruncateToInt(value));
    } else {
      alEffectf(e, parameter, value);
    }
  };
  if (effectType == 1) {
    // The pan components gather in order; the vector is set at z.
    float pan[3] = {0, 0, 0};
    for (const EffectSetting& s : settings) {
      const int32_t id = s.parameter;
      if (id >= 15 && id <= 20) {
        // Ids 15, 16, 17 give positions 0, 1, 2, and so do 18, 19, 20. A vector is sent only when
        // its third id comes up, so x and y have to stand before z in the settings.
        pan[(id - 15) % 3] = s.value;
        if (id == 17) alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, pan);
        if (id == 20) alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, pan);
      } else if (id >= 0 && id < 27 && maps.eaxReverb[id] != 0) {
        set(maps.eaxReverb[id], id, s.value);
      }
    }
  } else if (effectType == 0) {
    for (const EffectSetting& s : settings) {
      if (s.parameter >= 0 && s.parameter <= 12) set(maps.reverb[s.parameter], s.parameter, s.value);
    }
  } else {
    // An id of another effect type would set an unrelated parameter of this
    // one, so only the effect's own ids are set.
    for (const EffectSetting& s : settings) {
      if (s.parameter < 0 || s.parameter > 65) continue;
      const EffectParameterMaps::TOther& target = maps.other[s.parameter];
      if (target.effectType == effectType) set(target.parameter, s.parameter, s.value);
    }
  }
  // A slot takes a copy of the effect's parameters when the effect is attached, so the changes
  // above are not heard until it is attached again.
  if (slot == kNoEffectSlot || slot == 0) return;
  std::lock_guard<std::mutex> hold(EngineLock());
  // A tree that has left the cache may hold a slot deleted since.
  const EffectSlotEntry* entry = FindSlotEntry(objectId);
  if (entry != nullptr && entry->slot == slot && entry->context == alcGetCurrentContext())
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(e));
}

// ---- creation and loading -------------------------------------------------

std::unique_ptr<AudioMixer> CreateMixer(const rapidjson::Value& object, const TKesObjRefList& linked,
                                        TKestralune& db) {
  // Any type other than "effect", a missing one included, makes a plain mixer, so the result is
  // never null.
  std::string type;
  json::ReadString(object, "type", type);
  std::unique_ptr<AudioMixer> mixer;
  if (type == "effect") {
    mixer = std::make_unique<AudioEffect>();
  } else {
    mixer = std::make_unique<AudioMixer>();
  }
  mixer->ReadSettings(object, linked, db);
  return mixer;
}

std::unique_ptr<AudioMixer> LoadMixerTree(const TKesObjRef& object) { return LoadMixerTreeBelow(object); }

// With script debugging off, each call loads the object afresh and the cache holds just the latest
// tree. With it on, the first tree loaded for an object id is shared until the cache is cleared.
// Either way loading happens before the lock is taken, because an "eq" can call this again and the
// mutex is not recursive.
std::shared_ptr<AudioMixer> GetMixerTree(const TKesObjRef& object) {
  if (object.IsNull()) return nullptr;
  std::shared_ptr<AudioMixer> replaced;  // dropped outside the lock
  if (!GetScriptDebugging()) {
    std::shared_ptr<AudioMixer> fresh = LoadMixerTree(object);
    std::lock_guard<std::mutex> hold(EngineLock());
    std::vector<std::shared_ptr<AudioMixer>>& cache = TreeCache();
    // Declared ahead of the lock, `replaced` is destroyed after it, so the old tree's destructors
    // do not run under the lock.
    if (!cache.empty()) replaced = std::move(cache.front());
    cache.clear();
    if (fresh != nullptr) cache.push_back(fresh);
    return fresh;
  }
  const int32_t id = object.GetId().GetObjectId();
  auto find = [id]() -> std::shared_ptr<AudioMixer> {
    for (const auto& tree : TreeCache()) {
      if (tree->objectId == id) return tree;
    }
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> hold(EngineLock());
    if (std::shared_ptr<AudioMixer> tree = find()) return tree;
  }
  std::shared_ptr<AudioMixer> fresh = LoadMixerTree(object);
  // A failed load is not remembered; the next call tries again.
  if (fresh == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(EngineLock());
  // Another thread may have loaded it meanwhile.
  if (std::shared_ptr<AudioMixer> tree = find()) {
    replaced = std::move(fresh);
    return tree;
  }
  TreeCache().push_back(fresh);
  return fresh;
}

// The trees are destroyed after the lock is released, as locals go in reverse order. A caller that
// still holds a tree keeps it alive.
void ClearMixerTreeCache() {
  std::vector<std::shared_ptr<AudioMixer>> dropped;
  std::lock_guard<std::mutex> hold(EngineLock());
  dropped.swap(TreeCache());
}

size_t MixerTreeCacheSize() {
  std::lock_guard<std::mutex> hold(EngineLock());
  return TreeCache().size();
}

// ---- effect slots ---------------------------------------------------------

namespace {
// Under the lock: a slot in the current context, loaded with the effect.
void MakeSlot(EffectSlotEntry& entry, AudioEffect& effect) {
  entry.slot = 0;
  // Recorded even if no slot can be made. AcquireEffectSlot therefore does not try again until a
  // different context is current.
  entry.context = alcGetCurrentContext();
  if (entry.context == nullptr) return;
  alGetError();
  ALuint slot = 0;
  alGenAuxiliaryEffectSlots(1, &slot);
  if (alGetError() != AL_NO_ERROR) return;
  entry.slot = slot;
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect.GetALEffect()));
}
}  // namespace

// Nodes with the same object id share one slot. The count goes up even when no slot could be made,
// so every call needs its ReleaseEffectSlot. On failure the result is 0 while the node itself gets
// kNoEffectSlot.
uint32_t AcquireEffectSlot(AudioEffect& effect) {
  std::lock_guard<std::mutex> hold(EngineLock());
  if (EffectSlotEntry* entry = FindSlotEntry(effect.objectId)) {
    ++entry->count;
    // A slot of a context that has gone is made again in this one.
    if (entry->context != alcGetCurrentContext()) MakeSlot(*entry, effect);
    effect.slot = entry->slot != 0 ? entry->slot : kNoEffectSlot;
    return entry->slot;
  }
  EffectSlotEntry entry;
  entry.objectId = effect.objectId;
  entry.count = 1;
  MakeSlot(entry, effect);
  SlotTable().push_back(entry);
  effect.slot = entry.slot != 0 ? entry.slot : kNoEffectSlot;
  return entry.slot;
}

// Gives back one use of the object's slot; an object without an entry is ignored. The last use
// deletes the slot at once, or with script debugging on only notes the time.
void ReleaseEffectSlot(const AudioMixer& mixer) {
  std::lock_guard<std::mutex> hold(EngineLock());
  std::vector<EffectSlotEntry>& table = SlotTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].objectId != mixer.objectId) continue;
    if (table[i].count > 0) --table[i].count;
    if (table[i].count > 0) return;
    if (GetScriptDebugging()) {
      // The slot stays usable: acquiring it again before ReleaseIdleEffectSlots removes it just
      // raises the count.
      table[i].releaseTime = EngineTicks();
    } else {
      DeleteSlotEntry(i);
    }
    return;
  }
}

void ReleaseIdleEffectSlots() {
  std::lock_guard<std::mutex> hold(EngineLock());
  std::vector<EffectSlotEntry>& table = SlotTable();
  // Unsigned subtraction gives the right age across a wrap of the counter: released at 4294966296
  // and now 500 is 1500 ms, so the slot stays.
  const uint32_t now = EngineTicks();
  // Runs backwards because DeleteSlotEntry erases entry i, which shifts only the entries already
  // visited.
  for (size_t i = table.size(); i-- > 0;) {
    // An entry without a slot (made without a device) goes too.
    if (table[i].count == 0 && now - table[i].releaseTime > kSlotLinger) DeleteSlotEntry(i);
  }
}

// Returns a copy, so the caller can read it without the lock; it does not follow later changes.
std::vector<EffectSlotEntry> GetEffectSlotTable() {
  std::lock_guard<std::mutex> hold(EngineLock());
  return SlotTable();
}

}  // namespace soundengine
