/*
 * Mixes all children of a bus into one block, each at its own gain. RefreshInputs copies the game
 * values into the tracks and automation entries, and Render works from those copies. For each
 * block, automation sets parameters first, gains are then derived from the volumes, blend tracks
 * scale or mute them, and the audible children are added with a short gain ramp. Settings are
 * written and read as JSON under matching keys.
 */
#include "audio/engine/mix_bus.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/json_fields.h"
#include "audio/engine/random_bus.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace soundengine {

namespace {
constexpr float kAudible = 0.00001f;
constexpr int32_t kRampFloats = 128;

// Positions up to 0.01 outside a region still count as inside, so fade ratios can fall below 0 or
// pass 1; clamping keeps the square roots valid.
float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Gains below 0.0001 go to -100 instead of being put through log10, which would give minus
// infinity at 0. A gain of 0.5 gives about -6 dB.
float DecibelsOf(float g) { return g < 0.0001f ? -100.0f : 20.0f * std::log10(g); }
}  // namespace

void MixWithRamp(float* out, const float* buffer, int32_t n, float from, float to) {
  const int32_t ramp = std::min(n, kRampFloats);
  // The ramp avoids a jump in level between blocks. From 0 to 1, float 32 is scaled by 0.25 and
  // float 127 by about 0.99; from float 128 on the gain is exactly `to`.
  for (int32_t k = 0; k < ramp; ++k) out[k] += buffer[k] * (from + float(k) * (to - from) / kRampFloats);
  for (int32_t k = ramp; k < n; ++k) out[k] += buffer[k] * to;
}

void MixBus::RefreshInputs() {
  for (BlendTrack& track : blendTracks) {
    track.value = track.control.GetFloat(ValueFloat);
    track.minimum = track.control.IsNull() ? 0.0f : float(track.control.GetInt(ValueRandomMin));
    track.maximum = track.control.IsNull() ? 0.0f : float(track.control.GetInt(ValueRandomMax));
  }
  for (AutomationEntry& entry : automation) entry.input = entry.source.GetFloat(ValueFloat);
  // The call goes down the tree, so refreshing the top bus reaches the nested ones.
  for (auto& child : children) child->RefreshInputs();
}

void MixBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) {
  json::AddString(object, "type", "mix", allocator);
  rapidjson::Value tracks(rapidjson::kArrayType);
  for (const BlendTrack& track : blendTracks) {
    rapidjson::Value t(rapidjson::kObjectType);
    json::WriteReference(t, track.control, ids, allocator);
    rapidjson::Value regions(rapidjson::kArrayType);
    for (const BlendRegion& r : track.regions) {
      rapidjson::Value region(rapidjson::kObjectType);
      json::AddInt(region, "id", r.child, allocator);
      json::AddDouble(region, "s", r.start, allocator);
      json::AddDouble(region, "l", r.length, allocator);
      json::AddBool(region, "mi", r.fadeIn, allocator);
      json::AddBool(region, "mo", r.fadeOut, allocator);
      json::AddDouble(region, "bi", r.fadeInFraction, allocator);
      json::AddDouble(region, "bo", r.fadeOutFraction, allocator);
      // PushBack moves the value and leaves it null, which is why each round builds a new one.
      regions.PushBack(region, allocator);
    }
    json::Add(t, "c", std::move(regions), allocator);
    tracks.PushBack(t, allocator);
  }
  json::Add(object, "blendtracks", std::move(tracks), allocator);
  WriteAutomation(object, automation, ids, allocator);
  WriteCommon(object, allocator);
}

// Tracks are appended to those already there, so this expects a bus without any. Automation is
// read only when the "blendtracks" array exists; WriteSettings writes that array even when it is
// empty.
void MixBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  if (const rapidjson::Value* tracks = json::ReadArray(object, "blendtracks")) {
    for (const rapidjson::Value& t : tracks->GetArray()) {
      if (!t.IsObject()) continue;
      BlendTrack track;
      json::ReadReference(t, linked, db, schema::table::Values, track.control);
      if (const rapidjson::Value* regions = json::ReadArray(t, "c")) {
        for (const rapidjson::Value& r : regions->GetArray()) {
          if (!r.IsObject()) continue;
          // Keys that are absent leave the defaults of BlendRegion in place.
          BlendRegion region;
          json::ReadInt(r, "id", region.child);
          json::ReadFloat(r, "s", region.start);
          json::ReadFloat(r, "l", region.length);
          json::ReadBool(r, "mi", region.fadeIn);
          json::ReadBool(r, "mo", region.fadeOut);
          json::ReadFloat(r, "bi", region.fadeInFraction);
          json::ReadFloat(r, "bo", region.fadeOutFraction);
          track.regions.push_back(region);
        }
      }
      blendTracks.push_back(std::move(track));
    }
    ReadAutomation(object, linked, db, automation);
  }
  ReadCommon(object);
}

std::unique_ptr<AudioBus> MixBus::Clone() const {
  auto clone = std::make_unique<MixBus>();
  // The copied tracks bring their last refreshed values along, so the clone can render before its
  // own RefreshInputs.
  clone->blendTracks = blendTracks;
  clone->automation = automation;
  clone->CopySettings(*this);
  return clone;
}

int32_t MixBus::Render(float* out, int32_t count) {
  // Blocks are at most the mixing buffer; a caller cannot make it overflow.
  count = std::clamp(count, 0, kMaxBlockFloats);
  const int32_t childCount = int32_t(children.size());
  // 1. Automation; a target must name this bus (-1) or one of the children.
  for (const AutomationEntry& entry : automation) {
    float x = entry.Map();
    if (entry.target == -1) {
      switch (entry.parameter) {
        case 0:
          x = ClampParameter(x, 0, 2);
          gain = x;
          volume = 20.0f * std::log10(x);
          break;
        case 2:
          pitch = ClampParameter(x, -24, 24);
          break;
        case 3:
          lpf = ClampParameter(x, 0, 100);
          break;
        case 4:
          hpf = ClampParameter(x, 0, 100);
          break;
        default:
          break;
      }
    } else if (entry.target >= 0 && entry.target < childCount) {
      AudioBus& child = *children[size_t(entry.target)];
      switch (entry.parameter) {
        case 0:
          x = ClampParameter(x, 0, 2);
          child.gain = x;
          // The volume has to be set as well, because step 2 computes the child's gain anew from
          // it.
          child.volume = DecibelsOf(x);
          break;
        case 2:
          child.pitch = ClampParameter(x, -24, 24);
          break;
        case 3:
          child.lpf = ClampParameter(x, 0, 100);
          break;
        case 4:
          child.hpf = ClampParameter(x, 0, 100);
          break;
        case 5:
        case 6:
          x = ClampParameter(x, 0.001f, 100000.0f);
          // Only random buses have a child delay; for other children the entry does nothing.
          if (auto* random = dynamic_cast<RandomBus*>(&child)) random->childDelay = x;
          break;
        default:
          break;
      }
    }
  }
  // 2.
  UpdateParameters();
  // Mixing leaves the bus gain multiplied into each child's gain, so it is rebuilt every block;
  // otherwise the factor would pile up. A volume of -20 gives 0.1.
  for (auto& child : children) child->gain = std::pow(10.0f, child->volume / 20.0f);
  // 3. Blend tracks.
  for (const BlendTrack& track : blendTracks) {
    // Region bounds are fractions of the control's range: value 30 between 20 and 70 gives p =
    // 0.2.
    const float p = (track.value - track.minimum) / (track.maximum - track.minimum);
    const size_t regionCount = track.regions.size();
    for (size_t i = 0; i < regionCount; ++i) {
      const BlendRegion& r = track.regions[i];
      if (r.child < 0 || r.child >= childCount) continue;
      AudioBus& child = *children[size_t(r.child)];
      const float s = r.start, l = r.length;
      // A region replaces the gain rather than scaling what an earlier one left, so when several
      // name the same child, the last one decides.
      if (p < s - 0.01f || p > s + l + 0.01f) {
        child.gain = 0;
        continue;
      }
      float o;
      if (r.fadeIn && p < s + r.fadeInFraction * l) {
        // With start 0.2, length 0.4 and fade-in fraction 0.5, the fade ends at 0.4; at p = 0.25
        // the ratio is 0.05 / 0.2 = 0.25 and the factor 0.5.
        o = std::sqrt(Clamp01((p - s) / (r.fadeInFraction * l)));
      } else if (r.fadeOut && p > s + r.fadeOutFraction * l) {
        // fadeOutFraction marks where the fade begins, not how long it is: with start 0, length 1
        // and fraction 0.75, it runs from 0.75 to 1.
        o = 1.0f - std::sqrt(Clamp01((p - s - r.fadeOutFraction * l) / ((1.0f - r.fadeOutFraction) * l)));
      } else if (!r.fadeIn && i > 0 && p < track.regions[i - 1].start + track.regions[i - 1].length) {
        const BlendRegion& prev = track.regions[i - 1];
        // Without fade flags, overlapping neighbours crossfade. If the previous region ends at 0.6
        // and this one starts at 0.4, p = 0.45 gives 0.5 here and 1 - 0.5 in the previous region's
        // last branch, so the factors add up to 1. Neighbours are adjacent list entries, so this
        // relies on the regions being in order of start.
        o = std::sqrt(Clamp01((p - s) / (prev.start + prev.length - s)));
      } else if (r.fadeOut || i + 1 == regionCount || !(p > track.regions[i + 1].start)) {
        o = 1.0f;
      } else {
        const float next = track.regions[i + 1].start;
        o = 1.0f - std::sqrt(Clamp01((p - next) / (s + l - next)));
      }
      child.gain = std::pow(10.0f, child.volume / 20.0f) * o;
    }
  }
  // 4. Mixing; a silent child is not rendered, so it does not advance.
  // -100 dB, the floor of the scale, is silent: its gain is the threshold.
  for (auto& child : children) {
    // Checking lastGain too gives a child that has just gone silent one more block, in which it
    // ramps down instead of being cut off. The bus gain is not part of the test, so children of a
    // muted bus still advance.
    if (child->gain <= kAudible && child->lastGain <= kAudible) continue;
    // Buses add to their output, so the buffer must be cleared for each child.
    std::fill(mix_.begin(), mix_.begin() + count, 0.0f);
    const float g = gain * child->gain;
    child->gain = g;
    const int32_t n = child->Render(mix_.data(), count);
    if (n >= 3) {
      // Render may have changed the child's gain, as a mix bus does when automation targets
      // itself.
      child->gain = g;
      MixWithRamp(out, mix_.data(), n, child->lastGain, g);
      child->lastGain = g;
    }
  }
  // The full block is reported whatever the children gave, so this bus never signals an end
  // through a short count.
  return count;
}

}  // namespace soundengine
