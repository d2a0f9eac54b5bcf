/*
 * Plays tracks placed on a timeline, with markers that jump and automation that follows mapped
 * inputs. Each Render goes through fixed steps: end or loop, markers, track starts, automation,
 * then advancing elapsed and mixing the active tracks. The order matters because a jump calls
 * Seek, which empties and rebuilds active, and the later steps work on what it leaves.
 * RefreshInputs must have stored the condition values before a marker's test means anything.
 */
#include "audio/engine/sync_bus.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/json_fields.h"
#include "audio/engine/mix_bus.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace soundengine {

namespace {
constexpr float kAudible = 0.00001f;
// Gains below 0.0001 go straight to -100 dB, which also keeps zero away from the logarithm.
float DecibelsOf(float g) { return g < 0.0001f ? -100.0f : 20.0f * std::log10(g); }
}  // namespace

// Compares the value last stored by RefreshInputs. A marker without a condition holds, and one
// with an unknown operator does not.
bool SyncMarker::Holds() const {
  if (condition.IsNull()) return true;
  switch (op) {
    case 0:
      return current == compare;
    case 1:
      return current != compare;
    case 2:
      return current <= compare;
    case 3:
      return current < compare;
    case 4:
      return current >= compare;
    case 5:
      return current > compare;
    default:
      return false;
  }
}

void SyncBus::RefreshInputs() {
  for (SyncMarker& m : markers) m.current = m.condition.IsNull() ? -1 : m.condition.GetInt(ValueInt);
  // The running instances are refreshed, not the children they were cloned from.
  for (ActiveTrack& t : active) t.instance->RefreshInputs();
}

void SyncBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) {
  json::AddString(object, "type", "sync", allocator);
  rapidjson::Value trackArray(rapidjson::kArrayType);
  for (const SyncTrack& t : tracks) {
    rapidjson::Value v(rapidjson::kObjectType);
    json::AddDouble(v, "p", t.start, allocator);
    json::AddDouble(v, "l", t.length, allocator);
    json::AddDouble(v, "s", t.offset, allocator);
    json::AddInt(v, "i", t.child, allocator);
    json::AddInt(v, "t", t.layer, allocator);
    trackArray.PushBack(v, allocator);
  }
  json::Add(object, "tracks", std::move(trackArray), allocator);
  rapidjson::Value markerArray(rapidjson::kArrayType);
  for (const SyncMarker& m : markers) {
    rapidjson::Value v(rapidjson::kObjectType);
    json::AddInt(v, "bar", m.bar, allocator);
    json::AddInt(v, "beat", m.beat, allocator);
    json::AddDouble(v, "len", m.length, allocator);
    json::AddInt(v, "id", m.id, allocator);
    json::AddInt(v, "bi", m.bi, allocator);
    json::AddString(v, "n", m.name, allocator);
    json::AddDouble(v, "p", m.position, allocator);
    json::AddInt(v, "tar", m.target, allocator);
    json::AddInt(v, "tem", m.tem, allocator);
    json::AddInt(v, "typ", m.type, allocator);
    if (!m.condition.IsNull()) json::WriteReference(v, m.condition, ids, allocator);
    json::AddInt(v, "v", m.compare, allocator);
    json::AddInt(v, "o", m.op, allocator);
    markerArray.PushBack(v, allocator);
  }
  json::Add(object, "markers", std::move(markerArray), allocator);
  WriteAutomation(object, automation, ids, allocator);
  WriteCommon(object, allocator);
}

void SyncBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  if (const rapidjson::Value* trackArray = json::ReadArray(object, "tracks")) {
    for (const rapidjson::Value& v : trackArray->GetArray()) {
      if (!v.IsObject()) continue;
      SyncTrack t;
      json::ReadNumber(v, "p", t.start);
      json::ReadNumber(v, "l", t.length);
      json::ReadNumber(v, "s", t.offset);
      json::ReadInt(v, "i", t.child);
      json::ReadInt(v, "t", t.layer);
      tracks.push_back(t);
    }
    // Markers and automation are read only when the object has a tracks array.
    if (const rapidjson::Value* markerArray = json::ReadArray(object, "markers")) {
      for (const rapidjson::Value& v : markerArray->GetArray()) {
        if (!v.IsObject()) continue;
        SyncMarker m;
        json::ReadInt(v, "bar", m.bar);
        json::ReadInt(v, "beat", m.beat);
        json::ReadNumber(v, "len", m.length);
        json::ReadInt(v, "id", m.id);
        json::ReadInt(v, "bi", m.bi);
        json::ReadString(v, "n", m.name);
        json::ReadNumber(v, "p", m.position);
        json::ReadInt(v, "tar", m.target);
        json::ReadInt(v, "tem", m.tem);
        json::ReadInt(v, "typ", m.type);
        int32_t position = -1;
        // The position is an index into linked; one outside the list is ignored.
        if (json::ReadInt(v, "sx", position) && position >= 0 && size_t(position) < linked.size()) {
          m.condition = linked[size_t(position)];
        }
        // The operator is read only along with a comparison value.
        if (json::ReadInt(v, "v", m.compare)) json::ReadInt(v, "o", m.op);
        markers.push_back(std::move(m));
      }
    }
    ReadAutomation(object, linked, db, automation);
  }
  ReadCommon(object);
}

std::unique_ptr<AudioBus> SyncBus::Clone() const {
  auto clone = std::make_unique<SyncBus>();
  // The running instances and the timeline position are not copied.
  clone->tracks = tracks;
  for (const SyncMarker& m : markers) clone->markers.push_back(m);
  clone->automation = automation;
  clone->CopySettings(*this);
  return clone;
}

// Each start makes a new clone, so one child can sound in several tracks at once. A child index
// outside the list, or a failed clone, starts nothing.
void SyncBus::StartTrack(int32_t index, double seekTo) {
  const SyncTrack& t = tracks[size_t(index)];
  if (t.child < 0 || t.child >= int32_t(children.size())) return;
  std::unique_ptr<AudioBus> clone = children[size_t(t.child)]->Clone();
  if (clone == nullptr) return;
  clone->parent = this;
  // Seeking even to 0 has an effect: it marks a SwitchBus child as synchronised, so it keeps time
  // while silent.
  clone->Seek(std::max(0.0, seekTo));
  active.push_back(ActiveTrack{false, t.layer, index, std::move(clone)});
}

void SyncBus::Seek(double seconds) {
  elapsed = seconds;
  active.clear();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const SyncTrack& t = tracks[i];
    // A track that starts exactly at the new time is left out, because Render starts it; otherwise
    // it would play twice. Seeking to 6 in a track with start 4, length 8 and offset 1 puts its
    // child at 3.
    if (t.start < seconds && seconds < t.start + t.length) StartTrack(int32_t(i), seconds - t.start + t.offset);
  }
}

int32_t SyncBus::Render(float* out, int32_t count) {
  // Blocks are at most the mixing buffer; a caller cannot make it overflow.
  count = std::clamp(count, 0, kMaxBlockFloats);
  UpdateParameters();
  // Two floats make one stereo frame, hence the 0.5. The pitch ratio makes the timeline itself run
  // faster or slower.
  const double dt = double(count) / kEngineRate * 0.5 * pitchRatio;
  // 2. Everything passed: end or loop.
  bool passed = true;
  // A bus without tracks and markers counts as passed at once.
  for (const SyncTrack& t : tracks) passed = passed && elapsed > t.start + t.length;
  for (const SyncMarker& m : markers) passed = passed && elapsed > m.position + m.length;
  if (passed) {
    // Returning 0 reports the end. With loops at 0 there is no limit on repeats.
    if (!looping || (loops != 0 && playCount >= loops)) return 0;
    ++playCount;
    Seek(0);
  }
  // 3. Markers, each against the time at that moment.
  for (const SyncMarker& m : markers) {
    // The start of the interval belongs to this block and its end to the next, so in steady play a
    // marker is met once.
    if (!(elapsed <= m.position && m.position < elapsed + dt)) continue;
    // Type 2 returns to the start whatever its condition says; types 1 and 4 jump to their target
    // only when the condition holds.
    if (m.type == 2) {
      Seek(0);
    } else if ((m.type == 1 || m.type == 4) && m.Holds()) {
      // A target id that no marker has leads to the start.
      double to = 0;
      for (const SyncMarker& target : markers) {
        if (target.id == m.target) {
          to = target.position;
          break;
        }
      }
      Seek(to);
    }
  }
  // 4. Track starts.
  for (size_t i = 0; i < tracks.size(); ++i) {
    const SyncTrack& t = tracks[i];
    // The clone is rendered from the beginning of this block, even when its start lies further
    // inside it.
    if (elapsed <= t.start && t.start < elapsed + dt) StartTrack(int32_t(i), t.offset);
  }
  // 5. Automation.
  for (const AutomationEntry& entry : automation) {
    float x = entry.Map();
    // Target -1 addresses the bus itself, any other number the active tracks of that layer. In
    // both cases parameter 0 is the gain, 3 the low-pass and 4 the high-pass.
    if (entry.target == -1) {
      if (entry.parameter == 0) {
        x = ClampParameter(x, 0, 2);
        gain = x;
        volume = 20.0f * std::log10(x);
      } else if (entry.parameter == 3) {
        lpf = ClampParameter(x, 0, 100);
      } else if (entry.parameter == 4) {
        hpf = ClampParameter(x, 0, 100);
      }
      continue;
    }
    for (ActiveTrack& t : active) {
      if (t.layer != entry.target) continue;
      AudioBus& instance = *t.instance;
      if (entry.parameter == 0) {
        const float g = ClampParameter(x, 0, 2);
        instance.gain = g;
        // The volume has to follow the gain, because step 7 computes the gain from it again: 0.5
        // becomes about -6 dB and then 0.5 once more.
        instance.volume = DecibelsOf(g);
      } else if (entry.parameter == 3) {
        instance.lpf = ClampParameter(x, 0, 100);
      } else if (entry.parameter == 4) {
        instance.hpf = ClampParameter(x, 0, 100);
      }
    }
  }
  // 6.
  elapsed += dt;
  // Run again because automation may just have changed this bus's gain and filters.
  UpdateParameters();
  // 7. The active tracks; a silent one does not advance and catches up with
  // the timeline when it is heard again.
  for (size_t i = 0; i < active.size();) {
    ActiveTrack& t = active[i];
    AudioBus& instance = *t.instance;
    instance.gain = std::pow(10.0f, instance.volume / 20.0f);
    // -100 dB, the floor of the scale, is silent: its gain is the threshold.
    if (instance.gain <= kAudible && instance.lastGain <= kAudible) {
      // lastGain is down as well, so the ramp into silence has already been heard and nothing is
      // cut off.
      t.needsResync = true;
      ++i;
      continue;
    }
    const SyncTrack& track = tracks[size_t(t.track)];
    if (t.needsResync) {
      // With start 4 and offset 1, a track heard again at 10 goes on from 7.
      instance.Seek(std::max(0.0, elapsed - track.start + track.offset));
      t.needsResync = false;
    }
    const float g = instance.gain;
    std::fill(mix_.begin(), mix_.begin() + count, 0.0f);
    const int32_t k = instance.Render(mix_.data(), count);
    MixWithRamp(out, mix_.data(), std::max(k, 0), instance.lastGain, g);
    instance.lastGain = g;
    // A short render means the child has ended. The erase moves the next track to i, so i stays.
    if (k < count || elapsed > track.start + track.length) {
      active.erase(active.begin() + std::ptrdiff_t(i));
      continue;
    }
    ++i;
  }
  // A full block is reported even when no track sounds, so a gap in the timeline does not end the
  // bus.
  return count;
}

}  // namespace soundengine
