/*
 * Decodes one cached sound file and renders it at the engine rate. Samples travel from the data
 * source through ReadLooping, which restarts the sound, and ReadSamples, which makes floats, into
 * Render, which resamples, filters and equalises each channel. Between blocks the playing position
 * lives in three places that must agree: the decoder's own position, the one or two source frames
 * in saved_, and positionFraction. The file is bound once, by SetFile, ReadSettings or Clone, and
 * released in the destructor.
 */
#include "audio/engine/source_bus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/dsp/engine_buffers.h"
#include "audio/engine/dsp/resampler.h"
#include "audio/engine/json_fields.h"
#include "audio/engine/sound_file_cache.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"

namespace soundengine {

namespace {
constexpr char kPathPrefix[] = "kespath:";
constexpr float kSampleScale = 1.0f / 32767.0f;
// Limits the source frames one pass of Render works on; a block that needs more is made in several
// passes.
constexpr int32_t kMaxSourceFrames = 1024;
constexpr float kShelfFreq = 500.0f / kEngineRate;
constexpr float kSlope = 0.75f;

enum TFilterKind { kLowPass, kHighPass, kEqLow, kEqMid1, kEqMid2, kEqHigh };
}  // namespace

AudioSourceBus::~AudioSourceBus() {
  // The source was created from the file's buffer, so it goes first: Release may trim the file
  // away.
  source_.reset();
  if (file_ != nullptr) GetSoundFileCache().Release(file_);
}

void AudioSourceBus::SetFile(const std::string& fileName) {
  // A bus keeps its first file name for life, so each bus holds at most one user of the cache.
  if (file_ != nullptr || !file_name_.empty()) return;
  // The name is kept even when loading fails, so WriteSettings still writes it.
  file_name_ = fileName;
  if (fileName.empty()) return;
  file_ = GetSoundFileCache().Acquire(fileName);
  if (file_ == nullptr) return;
  source_ = CreateDataSource(file_->GetBuffer(), file_->GetSize());
  if (source_ == nullptr) return;
  // The bus works in one or two channels; wider files are folded to stereo
  // by their decoder, and what is left cannot be played here.
  if (source_->GetChannels() < 1 || source_->GetChannels() > 2) {
    KES_LOG(kLogError, "Sound '%s' has %d channels; only mono and stereo play", fileName, source_->GetChannels());
    source_.reset();
    return;
  }
  sampleRate = source_->GetSampleRate();
}

void AudioSourceBus::WriteSettings(rapidjson::Value& object, std::vector<TObjectId>&, TJsonAllocator& allocator) {
  json::AddString(object, "type", "sound", allocator);
  json::AddString(object, "src", file_name_.empty() ? std::string() : kPathPrefix + file_name_, allocator);
  WriteCommon(object, allocator);
}

void AudioSourceBus::ReadSettings(const rapidjson::Value& object, const TKesObjRefList&, TKestralune&) {
  ReadCommon(object);
  std::string src;
  if (!json::ReadString(object, "src", src)) return;
  // sizeof counts the terminating zero too, hence the 1 less.
  if (src.rfind(kPathPrefix, 0) == 0) src.erase(0, sizeof kPathPrefix - 1);
  SetFile(src);
}

std::unique_ptr<AudioBus> AudioSourceBus::Clone() const {
  auto clone = std::make_unique<AudioSourceBus>();
  clone->file_name_ = file_name_;
  if (file_ != nullptr) {
    // The same cache entry, one more user.
    clone->file_ = GetSoundFileCache().Acquire(file_name_);
    // The clone gets a decoder of its own and so its own position. When SetFile refused the
    // channel count, source_ is null and the clone stays silent too.
    if (clone->file_ != nullptr && source_ != nullptr) {
      clone->source_ = CreateDataSource(clone->file_->GetBuffer(), clone->file_->GetSize());
    }
  }
  clone->sampleRate = sampleRate;
  clone->monoOutput = monoOutput;
  clone->CopySettings(*this);
  return clone;
}

void AudioSourceBus::Seek(double seconds) {
  // The source counts in milliseconds: 1.5 seconds become 1500.
  if (source_ != nullptr) source_->Seek(static_cast<int32_t>(seconds * 1000));
}

std::string AudioSourceBus::Describe() { return source_ != nullptr ? source_->Describe() : std::string(); }

int32_t AudioSourceBus::ReadLooping(int16_t* buffer, int32_t count) {
  if (source_ == nullptr || count <= 0) return 0;
  // The source reads bytes, two for each sample.
  const int32_t wanted = count * 2;
  int32_t got = 0;
  bool previousEmpty = false;
  // With loops at 0 the sound repeats without end; otherwise playCount has to be below loops.
  auto mayRestart = [&] { return looping && (loops == 0 || playCount < loops); };
  while (got < wanted) {
    const int32_t missing = wanted - got;
    const int32_t n = source_->Read(reinterpret_cast<uint8_t*>(buffer) + got, missing);
    if (n <= 0) {
      // A second empty read in a row ends the loop, or a sound without data would restart forever.
      if (previousEmpty || !mayRestart()) break;
      previousEmpty = true;
      source_->Seek(0);
      ++playCount;
      continue;
    }
    previousEmpty = false;
    // Only whole samples count: 7 bytes are taken as 6, and the next read overwrites the odd one.
    got += std::min(n, missing) & ~1;
    // A short read is taken as the end of the sound. Seeking at once lets the same buffer go on
    // with the beginning, so the loop has no gap.
    if (n < missing && mayRestart()) {
      source_->Seek(0);
      ++playCount;
    }
  }
  return got / 2;
}

int32_t AudioSourceBus::ReadPcm16(int16_t* buffer, int32_t count) { return ReadLooping(buffer, count); }

int32_t AudioSourceBus::ReadSamples(float* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t got = 0;
  while (got < count) {
    // Large requests go through pcm_ in pieces: 5000 samples are read as 2080, 2080 and 840.
    const int32_t chunk = std::min<int32_t>(count - got, int32_t(pcm_.size()));
    const int32_t n = ReadLooping(pcm_.data(), chunk);
    for (int32_t i = 0; i < n; ++i) buffer[got + i] = float(pcm_[size_t(i)]) * kSampleScale;
    got += n;
    if (n < chunk) break;
  }
  std::fill(buffer + got, buffer + count, 0.0f);
  return got;
}

int32_t AudioSourceBus::Render(float* out, int32_t count) {
  if (source_ == nullptr) return 0;
  const int32_t c = source_->GetChannels();
  UpdateParameters();
  // Written as a negation so that a NaN ratio is caught as well.
  if (!(pitchRatio >= 0.01f)) pitchRatio = 0.01f;
  const float ratio = float(sampleRate) * pitchRatio / float(kEngineRate);
  // The source frames per output frame in fixed point, where kFractionOne is one frame. It is at
  // least 1 because the position must move and the value is a divisor below.
  const int64_t step =
      ratio > 255.0f ? 255 * kFractionOne : std::max<int64_t>(1, std::lrint(ratio * kFractionOne + 0.5f));
  TEngineBuffers& buffers = GetEngineBuffers();
  float* a = buffers.a;
  const int64_t frames = count / 2;
  int64_t produced = 0;
  int64_t fraction = positionFraction;
  const int32_t floatsPerFrame = c == 1 && monoOutput ? 1 : 2;

  // The shelves and the equaliser are set once per block.
  const float lp = 1.0f - std::sqrt(effectiveLpf / 101.0f);
  // A setting of 0 gives gain 1, which leaves the filter out; 100 gives about 0.005. Dividing by
  // 101 keeps the gain above zero at 100.
  const float hp = 1.0f - std::sqrt(effectiveHpf / 101.0f);
  active_filters_ = (lp != 1.0f ? 1 : 0) + (hp != 1.0f ? 2 : 0);
  // The equaliser array holds gain, frequency and bandwidth of mid-1 at 0 to 2 and of mid-2 at 3
  // to 5, then gain and frequency of the low shelf at 6 and 7 and of the high shelf at 8 and 9.
  const float lowGain = equaliser[6], mid1Gain = equaliser[0], mid2Gain = equaliser[3], highGain = equaliser[8];
  const bool equalise = !(lowGain == 1.0f && mid1Gain == 1.0f && mid2Gain == 1.0f && highGain == 1.0f);

  while (produced < frames) {
    const int64_t remaining = frames - produced;
    // The source frames still wanted, rounded up and capped. With 512 output frames left at four
    // source frames each, the cap of 1024 gives a pass of 256, and a second pass makes the rest.
    const int64_t estimate = std::min<int64_t>((remaining * step + kFractionMask) / kFractionOne, kMaxSourceFrames);
    int64_t n = std::min<int64_t>((estimate * kFractionOne + step - 1 - fraction) / step, remaining);
    // The source frames the pass uses: up to the one after the last position
    // it interpolates from, and up to where it leaves off. The kept history
    // (one or two frames) is right only when the frames read are exactly
    // these; counted from the estimate alone, a pass could end past the
    // frames read (rates above the engine's) and the source would slip.
    auto framesUsed = [&](int64_t outFrames) {
      // At 2.5 source frames per output frame, two outputs from fraction 0 advance 5 frames but
      // interpolate only up to frame 3, so 5 are used. At half a frame each, four outputs give 2
      // for both.
      const int64_t advance = (fraction + step * outFrames) / kFractionOne;
      const int64_t last = (fraction + step * (outFrames - 1)) / kFractionOne + 1;
      return std::max(advance, last);
    };
    while (n > 1 && framesUsed(n) > kMaxSourceFrames) --n;
    const int64_t need = framesUsed(n);
    int32_t placed = 0, read = 0;
    // With a full read, each of the three branches leaves need + 1 frames in a: none, two or one
    // come from saved_ and the rest are read.
    if (first_block_) {
      read = ReadSamples(a, int32_t(c * (need + 1)));
      first_block_ = false;
    } else if (two_frame_history_) {
      std::copy(saved_, saved_ + 2 * c, a);
      placed = 2 * c;
      if (need != 1) read = ReadSamples(a + placed, int32_t(c * (need - 1)));
    } else {
      std::copy(saved_, saved_ + c, a);
      placed = c;
      read = ReadSamples(a + placed, int32_t(c * need));
    }
    const int64_t m = placed + read;
    // Missing only the one extra frame does not count as running short.
    const bool ranShort = m < c * need;

    for (int32_t i = 0; i < c; ++i) {
      const float* input = a;
      if (c == 2) {
        // Picks one channel out of the interleaved frames, including the extra frame.
        for (int64_t k = 0; k <= need; ++k) buffers.b[k] = a[i + 2 * k];
        input = buffers.b;
      }
      ResampleLinear(nullptr, input, uint32_t(fraction), uint32_t(step), buffers.c, int32_t(n));

      ALfilterState* lowpass = &filters_[kLowPass][i];
      ALfilterState* highpass = &filters_[kHighPass][i];
      // The low-pass is a high shelf that turns the highs down, the high-pass a low shelf that
      // turns the lows down.
      ALfilterState_setParams(lowpass, ALfilterType_HighShelf, lp, kShelfFreq, CalcRcpQFromSlope(lp, kSlope));
      ALfilterState_setParams(highpass, ALfilterType_LowShelf, hp, kShelfFreq, CalcRcpQFromSlope(hp, kSlope));
      ResetBlownHistory(lowpass);
      ResetBlownHistory(highpass);
      const float* result = DoFilters(lowpass, highpass, buffers.b, buffers.c, int32_t(n), active_filters_);

      if (equalise) {
        const float lowRoot = std::sqrt(lowGain), highRoot = std::sqrt(highGain);
        const float mid1Freq = equaliser[1] / kEngineRate, mid2Freq = equaliser[4] / kEngineRate;
        ALfilterState_setParams(&filters_[kEqLow][i], ALfilterType_LowShelf, lowRoot, equaliser[7] / kEngineRate,
                                CalcRcpQFromSlope(lowRoot, kSlope));
        ALfilterState_setParams(&filters_[kEqMid1][i], ALfilterType_Peaking, mid1Gain, mid1Freq,
                                CalcRcpQFromBandwidth(mid1Freq, equaliser[2]));
        ALfilterState_setParams(&filters_[kEqMid2][i], ALfilterType_Peaking, mid2Gain, mid2Freq,
                                CalcRcpQFromBandwidth(mid2Freq, equaliser[5]));
        ALfilterState_setParams(&filters_[kEqHigh][i], ALfilterType_HighShelf, highRoot, equaliser[9] / kEngineRate,
                                CalcRcpQFromSlope(highRoot, kSlope));
        const struct {
          TFilterKind kind;
          float gain;
        } bands[] = {{kEqLow, lowGain}, {kEqMid1, mid1Gain}, {kEqMid2, mid2Gain}, {kEqHigh, highGain}};
        for (const auto& band : bands) {
          if (band.gain == 1.0f) continue;
          // Each band writes to whichever of b and c does not hold its input, so the two buffers
          // swap roles from band to band.
          float* into = result == buffers.b ? buffers.c : buffers.b;
          ALfilterState_process(&filters_[band.kind][i], into, result, int32_t(n));
          result = into;
        }
      }

      // Samples are assigned to out, not added, so what the caller had there is lost. A mono
      // source fills both channels unless monoOutput is set.
      for (int64_t k = 0; k < n; ++k) {
        if (c == 2) {
          out[2 * produced + i + 2 * k] = result[k];
        } else if (monoOutput) {
          out[produced + k] = result[k];
        } else {
          out[2 * (produced + k)] = result[k];
          out[2 * (produced + k) + 1] = result[k];
        }
      }
    }

    // The source has ended. All n frames were written, but only those backed by source frames are
    // reported: 100 source frames at two per output frame count as 50.
    if (ranShort) {
      // What the samples that came cover, in this bus's own floats.
      const int64_t covered = std::min<int64_t>(n, (m / c) * kFractionOne / step);
      positionFraction = int32_t(fraction);
      return int32_t(floatsPerFrame * (produced + covered));
    }
    produced += n;
    const int64_t advanced = fraction + step * n;
    // The buffer may end one or two frames past the whole part of the new position. Half a frame
    // per output from 0 shows both: three outputs stop at 1.5 with frames 0 to 2 held, so 1 and 2
    // are saved; four stop at 2.0 and only frame 2 is saved.
    if (m == c * (advanced / kFractionOne + 2)) {
      std::copy(a + m - 2 * c, a + m, saved_);
      two_frame_history_ = true;
    } else {
      std::copy(a + m - c, a + m, saved_);
      two_frame_history_ = false;
    }
    // The whole frames are accounted for by saved_, so only the part within a frame carries over.
    fraction = advanced % kFractionOne;
  }
  positionFraction = int32_t(fraction);
  return int32_t(floatsPerFrame * produced);
}

}  // namespace soundengine
