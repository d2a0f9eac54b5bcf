/*
 * Plays one child at a time, chosen at random or in order, once or continuously. ChooseNext puts a
 * clone of the chosen child into `playing`, and Render mixes that clone and decides from
 * `continuation` and the elapsed time when to choose again. The picks are kept per object id
 * outside the bus, so a new instance of the same object carries on from the earlier ones. A block
 * shorter than requested tells the caller that a bus that is not continuous has ended.
 */
#include "audio/engine/random_bus.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/engine/json_fields.h"

namespace soundengine {

namespace {
std::map<int32_t, std::vector<int32_t>>& Histories() {
  static std::map<int32_t, std::vector<int32_t>> histories;
  return histories;
}
}  // namespace

// An unknown id gets an empty history. The reference stays valid while other ids are added, but
// not after ClearRandomBusHistories.
std::vector<int32_t>& RandomBusHistory(int32_t objectId) { return Histories()[objectId]; }
void ClearRandomBusHistories() { Histories().clear(); }

void RandomBus::RefreshInputs() {
  // Only the playing clones are refreshed, since the children themselves serve as patterns and are
  // never rendered here.
  for (auto& instance : playing) instance->RefreshInputs();
}

void RandomBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>&, TJsonAllocator& allocator) {
  json::AddString(object, "type", "random", allocator);
  WriteCommon(object, allocator);
  json::AddInt(object, "random", random ? 1 : 0, allocator);
  json::AddInt(object, "continuous", continuous ? 1 : 0, allocator);
  json::AddInt(object, "ctype", continuation, allocator);
  json::AddDouble(object, "cdelay", childDelay, allocator);
  json::AddDouble(object, "delay", initialDelay, allocator);
  json::AddDouble(object, "pitchr", pitchRange, allocator);
  json::AddDouble(object, "volr", volumeRange, allocator);
  json::AddInt(object, "dontrp", dontRepeat, allocator);
}

void RandomBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList&, TKestralune&) {
  int32_t flag = 0;
  // The flags are stored as 0 and 1, and only 1 counts as true. The keys in this block are read
  // only if "random" is there, and the volume range and repeat limit only if "pitchr" is.
  if (json::ReadInt(object, "random", flag)) {
    random = flag == 1;
    if (json::ReadInt(object, "continuous", flag)) continuous = flag == 1;
    json::ReadInt(object, "ctype", continuation);
    json::ReadNumber(object, "cdelay", childDelay);
    json::ReadNumber(object, "delay", initialDelay);
  }
  if (json::ReadNumber(object, "pitchr", pitchRange)) {
    json::ReadNumber(object, "volr", volumeRange);
    json::ReadInt(object, "dontrp", dontRepeat);
  }
  ReadCommon(object);
}

std::unique_ptr<AudioBus> RandomBus::Clone() const {
  auto clone = std::make_unique<RandomBus>();
  clone->random = random;
  clone->continuous = continuous;
  clone->continuation = continuation;
  clone->childDelay = childDelay;
  clone->initialDelay = initialDelay;
  clone->pitchRange = pitchRange;
  clone->volumeRange = volumeRange;
  clone->dontRepeat = dontRepeat;
  clone->CopySettings(*this);
  return clone;
}

void RandomBus::ChooseNext() {
  playing.clear();
  const int32_t n = int32_t(children.size());
  if (n == 0) return;
  std::vector<int32_t>& history = RandomBusHistory(objectId);
  // At least one child must remain outside the history, or the random search below would never
  // end.
  if (dontRepeat >= n) dontRepeat = n - 1;
  int32_t pick = 0;
  if (random) {
    const size_t keep = size_t(std::max(dontRepeat, 0));
    // Only the newest picks are kept: with a limit of 2, a history of 0, 3, 1 becomes 3, 1 and
    // both are barred.
    if (history.size() > keep) history.erase(history.begin(), history.end() - std::ptrdiff_t(keep));
    do {
      // Taking 0.001 off the bound keeps the cast below n: with 4 children, even 3.999 becomes 3.
      pick = static_cast<int32_t>(RandomFloat(float(n) - 0.001f));
    } while (std::find(history.begin(), history.end(), pick) != history.end());
  } else if (!history.empty()) {
    // In order, the history holds just the last pick: three children give 0, 1, 2 and then 0
    // again.
    pick = history.back() + 1;
    // The history outlives a change of children: a pick past them wraps.
    if (pick >= n || pick < 0) pick = 0;
    history.clear();
  }
  std::unique_ptr<AudioBus> clone = children[size_t(pick)]->Clone();
  if (clone != nullptr) {
    clone->parent = this;
    // The drawn values replace the clone's pitch and volume rather than adding to them. For a
    // pitch range of 4, a draw of 0.5 gives -2; the volume is only ever lowered.
    if (pitchRange != 0) clone->pitch = float(pitchRange * (RandomFloat(2) - 1));
    if (volumeRange != 0) clone->volume = float(-RandomFloat(1) * volumeRange);
    playing.push_back(std::move(clone));
  }
  history.push_back(pick);
}

int32_t RandomBus::Render(float* out, int32_t count) {
  // Blocks are at most the mixing buffer; a caller cannot make it overflow.
  count = std::clamp(count, 0, kMaxBlockFloats);
  if (children.empty()) return 0;
  UpdateParameters();
  if (startPending) {
    if (!continuous) {
      ChooseNext();
      startPending = false;
    } else if (continuation == 1 && !(elapsed > initialDelay)) {
      // Nothing is playing yet, but the bus is continuous, so the full count is returned and the
      // wait is heard as silence.
      Advance(count);
    } else {
      startPending = false;
      ChooseNext();
      elapsed = 0;
    }
  } else if (continuous) {
    if (continuation == 1) {
      if (elapsed > childDelay) {
        ChooseNext();
        elapsed = 0;
      }
      // Time runs only while nothing plays, so this delay is counted from the end of the previous
      // child.
      if (playing.empty()) Advance(count);
    } else if (continuation == 3) {
      if (elapsed > childDelay) {
        ChooseNext();
        elapsed = 0;
      }
      // Here time runs during playback too, so the delay lies between starts, and ChooseNext cuts
      // off a child that is still playing.
      Advance(count);
    }
  }
  int32_t offset = 0;
  bool chained = false;
  for (size_t i = 0; i < playing.size();) {
    AudioBus& instance = *playing[i];
    instance.gain = std::pow(10.0f, instance.volume / 20.0f);
    const float g = instance.gain;
    std::fill(mix_.begin(), mix_.begin() + (count - offset), 0.0f);
    const int32_t k = instance.Render(mix_.data(), count - offset);
    for (int32_t j = 0; j < k; ++j) out[offset + j] += mix_[size_t(j)] * g;
    // Fewer floats than requested mean that the child has ended.
    if (k < count - offset) {
      playing.erase(playing.begin() + std::ptrdiff_t(i));
      if (!continuous) return k;
      if (continuation == 2) {
        // The next child goes on in the same block, after this one's end;
        // a child that gives nothing waits for the next block, so that
        // silent children cannot hold the audio thread in this loop.
        ChooseNext();
        if (k == 0 && chained) break;
        chained = k == 0;
        // The offset is kept even: a child that gave 301 floats moves it by 300.
        offset += k & ~1;
        i = 0;
        if (offset >= count) break;
      }
      continue;
    }
    ++i;
  }
  // A continuous bus reports a full block even when it is silent, so that its parent does not take
  // the pause for the end.
  return !playing.empty() || continuous ? count : 0;
}

}  // namespace soundengine
