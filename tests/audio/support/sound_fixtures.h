#pragma once
// Fixtures of the sound-system tests: tone files written into a folder, and
// a look at one item of a sound system under its list mutex.
#include <cstdint>
#include <functional>
#include <string>

#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"

namespace soundtest {

// Channels of a stereo tone file that sound.
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kBoth = 3;

// A 16-bit 44100 Hz stereo WAV at `path`: a sine of `freq` Hz and
// `amplitude` (0..1) in the channels of `mask`, `ms` milliseconds long.
// Returns the path in the engine's text.
TString WriteTone(const std::string& path, int32_t ms, double amplitude, int32_t mask = kBoth, double freq = 441);
// A mono file of the same tone.
TString WriteMonoTone(const std::string& path, int32_t ms, double amplitude);
// Two parts: `firstMs` at amplitude `first`, then `secondMs` at `second`.
TString WriteTwoLevels(const std::string& path, int32_t firstMs, double first, int32_t secondMs, double second);

// Runs `look` on the first item with this id (removed and stopped ones too)
// under the list mutex; false when there is none.
bool WithItem(TSoundInterface& sound, int32_t id, const std::function<void(TSoundItem&)>& look);
// The number of items in the list, under the mutex.
size_t ItemCount(TSoundInterface& sound);
// Runs `step` every 5 ms until `done` or `limitMs`; true when done.
bool WaitFor(const std::function<bool()>& done, int32_t limitMs, const std::function<void()>& step = nullptr);

// The wall-clock gaps between the frames of a test. A voice holds two blocks
// of 1024 frames (46 ms) ahead of the device. When no frame comes for longer
// (a loaded machine, or the thread sanitizer stopping the whole process for
// a while), the device catches up in one burst and may play the voice dry:
// what was heard then says nothing of the levels the sound system set, and
// the test listens again.
class TFrameGaps {
 public:
  static constexpr int64_t kVoiceAheadMs = 40;
  // Call at every frame.
  void Frame();
  int64_t LongestMs() const { return longestMs_; }
  bool MayHaveStarved() const { return longestMs_ > kVoiceAheadMs; }

 private:
  int64_t lastUs_ = -1;
  int64_t longestMs_ = 0;
};

}  // namespace soundtest
