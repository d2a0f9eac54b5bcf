/*
 * Loads, saves and copies trees of audio buses and works out the values they play with.
 * LoadBusGraph walks the database's bus links: each bus's settings text is parsed, CreateBus makes
 * the node for its "type", and the children are loaded the same way below it. SaveSettings goes
 * the other way and turns a node's settings into text of the same shape. UpdateParameters combines
 * a bus's own values with those of its mixer or parent, so these must be up to date before the bus
 * is.
 */
#include "audio/engine/audio_bus.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/json_fields.h"
#include "audio/engine/mix_bus.h"
#include "audio/engine/random_bus.h"
#include "audio/engine/source_bus.h"
#include "audio/engine/switch_bus.h"
#include "audio/engine/sync_bus.h"
#include "foundation/log.h"
#include "foundation/text/json_document.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/database.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace soundengine {

namespace {
// The semitone factor: in double for a free root, its float rounding below
// a parent or a mixer.
constexpr double kSemitone = 1.059460309435929;
constexpr float kSemitoneFloat = 1.0594602823257446f;
}  // namespace

float ClampParameter(float x, float lower, float upper) {
  // The upper bound is tested first and wins if the bounds are crossed.
  if (x >= upper) return upper;
  // Written as a negation so that NaN, for which each comparison is false, ends at the lower bound
  // instead of passing through.
  if (!(x > lower)) return lower;
  return x;
}

// Turns the input into the parameter's value by the entry's mode. Mode 1 takes decibels to a
// linear factor (-20 gives 0.1, 0 gives 1), mode 3 the square root (0.25 gives 0.5, a negative
// input NaN), and modes 4 and 5 convert from and to percent. Mode 2 and unknown modes pass the
// input on.
float AutomationEntry::Map() const {
  const float x = input;
  switch (mode) {
    case 0:
      return curve.Evaluate(x);
    case 1:
      return std::pow(10.0f, x / 20.0f);
    case 3:
      return std::sqrt(x);
    case 4:
      return x * 0.01f;
    case 5:
      return x * 100.0f;
    default:
      return x;
  }
}

void AutomationEntry::Read(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  json::ReadReference(object, linked, db, table::Values, source);
  json::ReadInt(object, "tid", target);
  json::ReadInt(object, "t", parameter);
  json::ReadInt(object, "m", mode);
  json::ReadFloats(object, "c", curve.times);
  json::ReadFloats(object, "cv", curve.values);
}

void AutomationEntry::Write(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) const {
  json::WriteReference(object, source, ids, allocator);
  json::AddInt(object, "tid", target, allocator);
  json::AddInt(object, "t", parameter, allocator);
  json::AddInt(object, "m", mode, allocator);
  // One loop writes both halves of the curve; the list's address decides the key, "c" for the
  // times and "cv" for the values.
  for (const auto* list : {&curve.times, &curve.values}) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (float v : *list) array.PushBack(rapidjson::Value(double(v)), allocator);
    json::Add(object, list == &curve.times ? "c" : "cv", std::move(array), allocator);
  }
}

// A bus owns its children, so a tree goes with its root. `parent` is a plain pointer back and owns
// nothing.
AudioBus::~AudioBus() = default;

void AudioBus::WriteCommon(rapidjson::Value& object, TJsonAllocator& allocator) const {
  json::AddDouble(object, "volume", volume, allocator);
  json::AddDouble(object, "pitch", pitch, allocator);
  json::AddDouble(object, "hpf", hpf, allocator);
  json::AddDouble(object, "lpf", lpf, allocator);
  json::AddInt(object, "loops", loops, allocator);
  json::AddBool(object, "looping", looping, allocator);
}

void AudioBus::ReadCommon(const rapidjson::Value& object) {
  // A "volume" that is not a number reads as absent, and so does the group.
  float v = 0;
  if (!json::ReadFloat(object, "volume", v)) return;
  // Inside the group a missing key reads as 0 or false.
  volume = v;
  pitch = hpf = lpf = 0;
  json::ReadFloat(object, "pitch", pitch);
  json::ReadFloat(object, "hpf", hpf);
  json::ReadFloat(object, "lpf", lpf);
  int32_t l = 0;
  // Without "loops" both the loop count and the looping flag keep what they had, although the
  // values above were already taken.
  if (!json::ReadInt(object, "loops", l)) return;
  loops = l;
  looping = false;
  json::ReadBool(object, "looping", looping);
}

void AudioBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>&, TJsonAllocator& allocator) {
  WriteCommon(object, allocator);
}

void AudioBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList&, TKestralune&) { ReadCommon(object); }

void AudioBus::SaveSettings(std::string& out, std::vector<TObjectId>& ids) {
  // The object is wrapped in an array of one element, the shape of the default texts and of what
  // LoadBusGraphBelow reads with document[0].
  TJsonDocument document(rapidjson::kArrayType);
  rapidjson::Value object(rapidjson::kObjectType);
  WriteSettings(object, ids, document.GetAllocator());
  document.PushBack(object, document.GetAllocator());
  TJsonStringBuffer buffer;
  TJsonWriter writer(buffer);
  document.Accept(writer);
  out.assign(buffer.GetString(), buffer.GetSize());
  // The stored text has ' as its string quote. An apostrophe inside a value becomes a backtick
  // first, so that it cannot end the string: {"name":"it's"} becomes {'name':'it`s'}. It has to be
  // one pass, or the new quotes would be turned into backticks too.
  for (char& c : out) {
    if (c == '\'') {
      c = '`';
    } else if (c == '"') {
      c = '\'';
    }
  }
}

// Copies the bus's own values and clones its children. The parent, the mixer, the equaliser and
// the effective filters are not copied; UpdateParameters sets the last of these again.
void AudioBus::CopySettings(const AudioBus& source) {
  pitch = source.pitch;
  volume = source.volume;
  lpf = source.lpf;
  hpf = source.hpf;
  pitchRatio = source.pitchRatio;
  gain = source.gain;
  lastGain = source.lastGain;
  loops = source.loops;
  looping = source.looping;
  objectId = source.objectId;
  name = source.name;
  // The clones are added to the children already here, so a second call would double them. The
  // source must be another bus, as this list grows during the walk.
  for (const auto& child : source.children) {
    std::unique_ptr<AudioBus> clone = child->Clone();
    // A child that gives no clone is left out, together with what is below it.
    if (clone == nullptr) continue;
    clone->parent = this;
    children.push_back(std::move(clone));
  }
}

void AudioBus::UpdateParameters() {
  effectiveLpf = lpf;
  effectiveHpf = hpf;
  // Decibels to a factor: -20 gives 0.1. This is the bus's own volume alone; a parent's or mixer's
  // gain is not multiplied in here.
  gain = std::pow(10.0f, volume / 20.0f);
  // A mixer takes precedence: a bus that has both a mixer and a parent takes nothing from the
  // parent here. For each filter the larger value wins, so 0.2 below 0.5 gives 0.5.
  if (mixer != nullptr) {
    effectiveLpf = std::max(lpf, mixer->effectiveLpf);
    effectiveHpf = std::max(hpf, mixer->effectiveHpf);
    // Semitones add up before the power: 3 from the mixer and 9 of its own make 12, a ratio of
    // about 2.
    pitchRatio = std::pow(kSemitoneFloat, mixer->effectivePitch + pitch);
    equaliser = mixer->equaliser;
  } else if (parent != nullptr) {
    effectiveLpf = std::max(lpf, parent->effectiveLpf);
    effectiveHpf = std::max(hpf, parent->effectiveHpf);
    // Ratios multiply: a pitch of 12 below a parent with ratio 2 gives about 4.
    pitchRatio = parent->pitchRatio * std::pow(kSemitoneFloat, pitch);
    equaliser = parent->equaliser;
  } else {
    pitchRatio = static_cast<float>(std::pow(kSemitone, double(pitch)));
  }
}

// Null when "type" is missing or unknown; the loader then leaves the bus out.
std::unique_ptr<AudioBus> CreateBus(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  std::string type;
  if (!json::ReadString(object, "type", type)) return nullptr;
  std::unique_ptr<AudioBus> bus;
  if (type == "mix") {
    bus = std::make_unique<MixBus>();
  } else if (type == "sound") {
    bus = std::make_unique<AudioSourceBus>();
  } else if (type == "sync") {
    bus = std::make_unique<SyncBus>();
  } else if (type == "random") {
    bus = std::make_unique<RandomBus>();
  } else if (type == "switch") {
    bus = std::make_unique<SwitchBus>();
  } else {
    return nullptr;
  }
  bus->ReadSettings(object, linked, db);
  return bus;
}

// The text for a bus type of the database; each one names a "type" that CreateBus knows. Type 1
// and unknown numbers have none.
const char16_t* DefaultBusSettings(int32_t busType) {
  switch (busType) {
    case 0:
      return u"[{'type':'mix'}]";
    case 2:
      return u"[{'type':'random'}]";
    case 3:
      return u"[{'type':'sound'}]";
    case 4:
      return u"[{'type':'sync'}]";
    case 5:
      return u"[{'type':'switch'}]";
    default:
      return u"";
  }
}

namespace {

// `ancestors` is the path from the root down to this bus, not a list of all buses seen. A bus
// linked below two parents is thus loaded twice, as two nodes, while in A, B, A the inner A is
// left out, which ends the recursion.
std::unique_ptr<AudioBus> LoadBusGraphBelow(const TKesObjRef& bus, std::vector<const TKestraluneObject*>& ancestors) {
  TKestralune* db = bus.GetOwner();
  if (bus.IsNull() || db == nullptr) return nullptr;
  TJsonDocument document;
  if (!json::ParseSettingsText(bus, DefaultBusSettings(bus.GetInt(AudioBusType)), document)) return nullptr;
  TKesObjRefList linked;
  bus.GetLinks(AudioBusLinkedObjects, linked, false);
  std::unique_ptr<AudioBus> node = CreateBus(document[0], linked, *db);
  if (node == nullptr) return nullptr;
  node->name = bus->GetName().c_str();
  node->objectId = bus.GetId().GetObjectId();
  TKesObjRefList children;
  bus.GetLinksSorted(AudioBusLinks, children);
  // Pushed before the children are looked at, so that a bus linked directly to itself is found
  // too. No return may come between this and the pop, or the path would be wrong for the siblings.
  ancestors.push_back(bus.Get());
  for (const TKesObjRef& child : children) {
    if (std::find(ancestors.begin(), ancestors.end(), child.Get()) != ancestors.end()) {
      KES_LOG(kLogError, "Audio bus '%s' contains itself; that child is left out", node->name);
      continue;
    }
    std::unique_ptr<AudioBus> childNode = LoadBusGraphBelow(child, ancestors);
    // A child that cannot be loaded is skipped; its siblings stay.
    if (childNode == nullptr) continue;
    childNode->parent = node.get();
    node->children.push_back(std::move(childNode));
  }
  ancestors.pop_back();
  return node;
}

}  // namespace

std::unique_ptr<AudioBus> LoadBusGraph(const TKesObjRef& bus) {
  std::vector<const TKestraluneObject*> ancestors;
  return LoadBusGraphBelow(bus, ancestors);
}

// Hands the schema code a function that loads a bus or mixer and writes its settings back as text.
// It returns false, with `text` and `ids` untouched, when the object does not load.
void InstallBusSettingsWriter() {
  schema::SetAudioBusSettingsWriter(
      [](const TKesObjRef& bus, bool mixer, std::string& text, std::vector<TObjectId>& ids) {
        if (mixer) {
          std::unique_ptr<AudioMixer> tree = LoadMixerTree(bus);
          // "eq" loads through the tree cache; what it kept of data being
          // upgraded is not kept for the game.
          ClearMixerTreeCache();
          if (tree == nullptr) return false;
          tree->WriteText(text, ids);
          return true;
        }
        std::unique_ptr<AudioBus> node = LoadBusGraph(bus);
        if (node == nullptr) return false;
        node->SaveSettings(text, ids);
        return true;
      });
}

// Every entry adds to the same `ids`. The array is written even when there are no entries.
void WriteAutomation(rapidjson::Value& object, const std::vector<AutomationEntry>& automation,
                     std::vector<TObjectId>& ids, TJsonAllocator& allocator) {
  rapidjson::Value entries(rapidjson::kArrayType);
  for (const AutomationEntry& entry : automation) {
    rapidjson::Value e(rapidjson::kObjectType);
    entry.Write(e, ids, allocator);
    entries.PushBack(e, allocator);
  }
  json::Add(object, "auto", std::move(entries), allocator);
}

void ReadAutomation(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db,
                    std::vector<AutomationEntry>& automation) {
  // Entries are appended to what the list holds. Without "auto" it stays as it is, and elements
  // that are not objects are passed over.
  if (const rapidjson::Value* entries = json::ReadArray(object, "auto")) {
    for (const rapidjson::Value& e : entries->GetArray()) {
      if (!e.IsObject()) continue;
      AutomationEntry entry;
      entry.Read(e, linked, db);
      automation.push_back(std::move(entry));
    }
  }
}

}  // namespace soundengine
