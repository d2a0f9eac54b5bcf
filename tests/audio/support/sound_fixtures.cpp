/*
 * Makes sine tones as 16-bit samples, writes them as WAV files, and helps tests watch a sound
 * system that runs on its own clock. The tone writers share Samples for the data and Write for the
 * file. WithItem and ItemCount hold the list mutex while they read, and WaitFor and TFrameGaps
 * measure with the steady clock, which changes of the system time do not move.
 */
#include "audio/support/sound_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/support/audio_fixtures.h"
#include "foundation/platform/thread.h"

namespace soundtest {

namespace {

std::vector<int16_t> Samples(int32_t frames, int32_t channels, double amplitude, int32_t mask, double freq = 441) {
  std::vector<int16_t> out(size_t(frames) * size_t(channels));
  for (int32_t f = 0; f < frames; ++f) {
    const double v = amplitude * 32767.0 * std::sin(2 * M_PI * freq * f / 44100.0);
    for (int32_t c = 0; c < channels; ++c) {
      // Bit c of the mask switches channel c: kRight (2) has bit 1 set, so only the second channel
      // sounds. Mono ignores the mask.
      const bool on = channels == 1 || (mask & (1 << c)) != 0;
      out[size_t(f) * size_t(channels) + size_t(c)] = on ? int16_t(std::lround(v)) : 0;
    }
  }
  return out;
}

TString Write(const std::string& path, const std::vector<int16_t>& samples, int32_t channels) {
  audiotest::WriteBytes(path, audiotest::SimpleWave(1, uint16_t(channels), 44100, 16, audiotest::AsBytes(samples)));
  return WideFromUtf8(path.c_str());
}

}  // namespace

TString WriteTone(const std::string& path, int32_t ms, double amplitude, int32_t mask, double freq) {
  // 44.1 frames per millisecond in whole numbers, multiplied first to keep the fraction: 5 ms
  // gives 2205 / 10 = 220 frames.
  return Write(path, Samples(ms * 441 / 10, 2, amplitude, mask, freq), 2);
}

TString WriteMonoTone(const std::string& path, int32_t ms, double amplitude) {
  return Write(path, Samples(ms * 441 / 10, 1, amplitude, kBoth), 1);
}

TString WriteTwoLevels(const std::string& path, int32_t firstMs, double first, int32_t secondMs, double second) {
  std::vector<int16_t> a = Samples(firstMs * 441 / 10, 2, first, kBoth);
  const std::vector<int16_t> b = Samples(secondMs * 441 / 10, 2, second, kBoth);
  // The second sine starts at phase zero. At 441 Hz a period is 100 frames, so a first part of
  // 1000 ms (44100 frames) ends on a whole period and the parts join without a jump.
  a.insert(a.end(), b.begin(), b.end());
  return Write(path, a, 2);
}

bool WithItem(TSoundInterface& sound, int32_t id, const std::function<void(TSoundItem&)>& look) {
  TMutexLocker hold(sound.GetListMutex());
  for (const auto& item : sound.GetSoundItems()) {
    if (item->id == id) {
      look(*item);
      return true;
    }
  }
  return false;
}

size_t ItemCount(TSoundInterface& sound) {
  TMutexLocker hold(sound.GetListMutex());
  return sound.GetSoundItems().size();
}

void TFrameGaps::Frame() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // The first frame has no gap to measure. Whole milliseconds are kept, so 40999 us counts as 40
  // and does not yet exceed kVoiceAheadMs.
  if (lastUs_ >= 0) longestMs_ = std::max(longestMs_, (now - lastUs_) / 1000);
  lastUs_ = now;
}

bool WaitFor(const std::function<bool()>& done, int32_t limitMs, const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) {
    if (step) step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look without a step, for a condition met during the final sleep; with a limit of 0 it
  // is the only look.
  return done();
}

}  // namespace soundtest
