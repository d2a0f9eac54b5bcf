/*
 * Plays clones of its children, which serve as patterns and are not rendered themselves.
 * RefreshInputs copies the game value into switchValue, and ValueIndex turns that into a child
 * index whenever RenderOnce looks for a change. current is the instance being heard and next the
 * one fading in; elapsed times the fades and, once Seek has been called, the place where new
 * instances start. Render wraps RenderOnce to restart a child that ended within the block.
 */
#include "audio/engine/switch_bus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/engine/json_fields.h"
#include "audio/engine/mix_bus.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace soundengine {

void SwitchBus::RefreshInputs() {
  switchValue = value.IsNull() ? 0.0f : value.GetFloat(ValueFloat);
  for (auto& child : children) child->RefreshInputs();
}

void SwitchBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) {
  json::AddString(object, "type", "switch", allocator);
  json::WriteReference(object, value, ids, allocator);
  json::AddBool(object, "cont", cont, allocator);
  json::AddBool(object, "cfade", crossfade, allocator);
  json::AddInt(object, "cflen", crossfadeMs, allocator);
  WriteCommon(object, allocator);
}

void SwitchBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) {
  int32_t reference = 0;
  // The number itself is not used here; without either key the bus keeps its defaults, even for
  // cont and the crossfade.
  if (json::ReadInt(object, "sid", reference) || json::ReadInt(object, "sx", reference)) {
    json::ReadReference(object, linked, db, schema::table::Values, value);
    switchValue = value.IsNull() ? 0.0f : value.GetFloat(ValueFloat);
    json::ReadBool(object, "cont", cont);
    if (json::ReadBool(object, "cfade", crossfade)) json::ReadInt(object, "cflen", crossfadeMs);
  }
  ReadCommon(object);
}

std::unique_ptr<AudioBus> SwitchBus::Clone() const {
  auto clone = std::make_unique<SwitchBus>();
  // Playing instances, elapsed and synchronised stay behind, so the clone selects its own child on
  // its first render.
  clone->switchValue = switchValue;
  clone->cont = cont;
  clone->crossfade = crossfade;
  clone->crossfadeMs = crossfadeMs;
  clone->value = value;
  clone->CopySettings(*this);
  return clone;
}

void SwitchBus::Seek(double seconds) {
  // From here on, StartChild moves each new instance to elapsed instead of letting it begin at its
  // start.
  synchronised = true;
  elapsed = seconds;
  if (current != nullptr) current->Seek(seconds);
  if (next != nullptr) next->Seek(seconds);
}

int32_t SwitchBus::ValueIndex() const {
  const double v = switchValue;
  // Converting a double outside the int range is undefined, so such values select silence.
  if (!std::isfinite(v) || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    return -1;
  }
  // The fraction is cut off: 2.9 gives index 1, the second child, and 0.5 gives -1, silence.
  return static_cast<int32_t>(v) - 1;
}

std::unique_ptr<AudioBus> SwitchBus::StartChild(int32_t index) {
  if (index < 0 || index >= int32_t(children.size())) return nullptr;
  std::unique_ptr<AudioBus> clone = children[size_t(index)]->Clone();
  if (clone == nullptr) return nullptr;
  if (synchronised) clone->Seek(elapsed);
  clone->parent = this;
  return clone;
}

void SwitchBus::SelectChild() {
  current.reset();
  const int32_t index = ValueIndex();
  current = StartChild(index);
  // When no child could be started, currentIndex keeps its old value.
  if (current != nullptr) currentIndex = index;
}

void SwitchBus::RenderFading(std::unique_ptr<AudioBus>& instance, float* out, int32_t count, float weight) {
  if (instance == nullptr) return;
  std::fill(mix_.begin(), mix_.begin() + count, 0.0f);
  int32_t done = 0;
  bool lastEmpty = false;
  while (done < count) {
    const int32_t k = std::max(instance->Render(mix_.data() + done, count - done), 0);
    const bool cameShort = k < count - done;
    done += k;
    if (!cameShort) break;
    // Restart with cont, but not when the render before gave nothing.
    if (!cont || lastEmpty) break;
    lastEmpty = k == 0;
    std::unique_ptr<AudioBus> again = instance->Clone();
    if (again == nullptr) break;
    again->parent = this;
    // instance refers to current or next, so the new clone takes over that member.
    instance = std::move(again);
  }
  // Read after the loop, because a restart may have replaced the instance.
  const float target = weight * instance->gain;
  MixWithRamp(out, mix_.data(), done, instance->lastGain, target);
  const int32_t ramp = std::min(done, 128);
  // The ramp spans 128 floats. After a shorter render lastGain has gone only part of the way: 64
  // floats from 0 toward 1 leave it at 0.5.
  instance->lastGain = instance->lastGain + float(ramp) * (target - instance->lastGain) / 128;
}

int32_t SwitchBus::Render(float* out, int32_t count) {
  // Blocks are at most the mixing buffer; a caller cannot make it overflow.
  count = std::clamp(count, 0, kMaxBlockFloats);
  // A child that renders nothing must not make the bus start it again and
  // again within one block: after a restart the rest stays silent.
  int32_t done = 0;
  for (int restarts = 0; restarts < 2 && done < count; ++restarts) {
    const int32_t k = RenderOnce(out + done, count - done);
    if (k < 0) break;
    if (k >= count - done) return count;
    // A child that falls just one float short is not restarted: 99 of 100 ends the render there.
    const bool restart = k + 1 < count - done && cont;
    done += k;
    if (!restart) return done;
    SelectChild();
  }
  return count;
}

int32_t SwitchBus::RenderOnce(float* out, int32_t count) {
  if (startPending) {
    SelectChild();
    startPending = false;
  }
  // Returning 0 ends the bus. With cont or synchronised it waits for a value that selects a child.
  if (current == nullptr && !synchronised && !cont) return 0;
  const int32_t childCount = int32_t(children.size());
  const int32_t index = ValueIndex();
  if (!crossfade) {
    // Without crossfade a new value does not interrupt the playing child; it takes effect at the
    // next selection.
    if (current == nullptr) {
      currentIndex = -1;
      if (index >= -1 && index < childCount) SelectChild();
    }
  } else if (next == nullptr && index >= -1 && index < childCount && index != currentIndex) {
    // Index -1 leaves next null, so current fades out to silence. While next is fading in, further
    // changes wait.
    next = index == -1 ? nullptr : StartChild(index);
    crossfadeStart = elapsed;
    currentIndex = index;
    crossfading = true;
  }
  // Time goes on during silence, so a child selected later starts at the right place.
  if (next == nullptr && current == nullptr && synchronised) {
    Advance(count);
    return count;
  }
  UpdateParameters();
  Advance(count);
  if (crossfading) {
    // At least one millisecond, since the length is a divisor.
    const double length = std::max(crossfadeMs, 1) / 1000.0;
    const float e = float(std::clamp((elapsed - crossfadeStart) / length, 0.0, 1.0));
    if (e < 1.0f) {
      // The two weights add up to 1: a quarter of the way through, both are 0.5.
      RenderFading(current, out, count, 1.0f - std::sqrt(e));
      if (next == nullptr) return count;
      RenderFading(next, out, count, std::sqrt(e));
      return count;
    }
    // After a fade to silence next is null, and so current becomes null too.
    current = std::move(next);
    crossfading = false;
  }
  if (current == nullptr) return count;
  const float g = current->gain;
  std::fill(mix_.begin(), mix_.begin() + count, 0.0f);
  const int32_t k = current->Render(mix_.data(), count);
  for (int32_t j = 0; j < k; ++j) out[j] += mix_[size_t(j)] * g;
  return k;
}

}  // namespace soundengine
