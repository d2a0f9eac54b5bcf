// The movie's sound: decoded samples converted to 16-bit at 44100 Hz and
// played through an OpenAL source of its own, and the audio clock that the
// pictures follow.
#include <AL/al.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/movie/movie_settings.h"
#include "audio/movie/movie_state.h"
#include "foundation/log.h"
#include "objectmodel/load_progress.h"

#include "foundation/platform/ffmpeg_api.h"

namespace {

// At 16-bit stereo and 44100 Hz, 4096 bytes are 1024 samples per channel, about 23 ms. Two such
// buffers are queued, so roughly 46 ms of sound lies ahead of the listener.
constexpr int kStagingBytes = 4096;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kSampleCorrectionPercentMax = 10;
constexpr int kAudioDiffAvgCount = 20;
// How long the output waits for decoded samples before it plays silence.
constexpr int kSampleWaitSteps = 10;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The source gain for a movie volume (0..100). The listener gain is the
// global volume and scales every source, and the movie volume already is
// the smaller of movie and global volume: the gain is taken relative to the
// listener, so that the global volume is not applied twice.
float MovieGain(int32_t movieVolume) {
  // Stays at 1 if OpenAL cannot answer, which leaves the movie volume unscaled.
  ALfloat listener = 1.0f;
  alGetListenerf(AL_GAIN, &listener);
  const float volume = float(movieVolume) / 100.0f;
  // Avoids a division by zero, and written this way it catches a NaN as well. Otherwise a movie
  // volume of 30 under a listener gain of 0.6 gives 0.3 / 0.6 = 0.5.
  if (!(listener > 0.0f)) return 0.0f;
  return std::min(1.0f, volume / listener);
}

// The staging buffer into an OpenAL buffer.
void HandToOpenAL(TMovieState* is, ALuint buffer) {
  const std::vector<uint8_t>& data = is->staging[size_t(is->staging_index)];
  // Anything but two channels is handed over as mono, so the converter's target must be one of the
  // two. The old layout is released before it is overwritten because it may own memory.
  // alBufferData copies the samples, which leaves the staging buffer free for reuse.
  if (is->audio_tgt.ch_layout.nb_channels == 2) {
    av_channel_layout_uninit(&is->audio_tgt.ch_layout);
    is->audio_tgt.ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    alBufferData(buffer, AL_FORMAT_STEREO16, data.data(), ALsizei(data.size()), 44100);
  } else {
    av_channel_layout_uninit(&is->audio_tgt.ch_layout);
    is->audio_tgt.ch_layout = AV_CHANNEL_LAYOUT_MONO;
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), ALsizei(data.size()), 44100);
  }
}

bool IsStereoDownmixTarget(const TMovieState* is) {
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  return av_channel_layout_compare(&is->audio_tgt.ch_layout, &stereo) == 0;
}

}  // namespace

// Returns how many samples a frame should be turned into so that the sound drifts back to the
// master clock. When sound is the master there is nothing to follow and the count stays as it is.
int SynchronizeAudio(TMovieState* is, int nb_samples) {
  int wanted = nb_samples;
  if (GetMasterSyncType(is) == TMovieSync::kAudioMaster) return wanted;
  const double diff = GetClock(is->audclk) - GetMasterClock(is);
  if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold) {
    // A decaying sum in which older differences weigh less and less. Under a constant difference d
    // it approaches d / (1 - coefficient), so the multiplication further down turns it back into
    // an average.
    is->audio_diff_cum = diff + is->audio_diff_avg_coef * is->audio_diff_cum;
    // The first 20 measurements are only collected; an average of fewer would react to noise.
    if (is->audio_diff_avg_count < kAudioDiffAvgCount) {
      ++is->audio_diff_avg_count;
    } else {
      const double avg = is->audio_diff_cum * (1.0 - is->audio_diff_avg_coef);
      if (std::fabs(avg) >= is->audio_diff_threshold) {
        // Sound that is ahead gets more samples and so takes longer to play. For 1024 samples at
        // 44100 Hz, a lead of 0.05 s asks for 1024 + 2205 = 3229, which the limits of 921 and 1126
        // cut to 1126, so that the change in pitch stays small.
        wanted = nb_samples + int(diff * is->audio_src.freq);
        const int lo = nb_samples * (100 - kSampleCorrectionPercentMax) / 100;
        const int hi = nb_samples * (100 + kSampleCorrectionPercentMax) / 100;
        wanted = std::clamp(wanted, lo, hi);
      }
      KES_LOG(kLogInfo, "diff=%f adiff=%f sample_diff=%d apts=%0.3f %f", diff, avg, wanted - nb_samples,
              is->audio_clock, is->audio_diff_threshold);
    }
  } else {
    // An unknown clock or a gap of ten seconds or more is no drift to be smoothed out, so the
    // averaging starts over.
    is->audio_diff_avg_count = 0;
    is->audio_diff_cum = 0;
  }
  return wanted;
}

// Leaves audio_buf pointing at the next frame's samples in the output format and returns their
// size in bytes. A negative result means there is nothing to play now, and FillAudioBuffer then
// uses silence.
int DecodeAudioFrame(TMovieState* is) {
  if (is->paused.load() || is->abort_request.load()) return -1;
  TMovieFrame* af = nullptr;
  for (;;) {
    int steps = 0;
    // Gives up after ten waits of at most 10 ms each, so an empty queue holds the sound up for
    // about 100 ms at most. The count starts again for each frame taken.
    while (FrameQueueRemaining(is->sampq) <= 0) {
      if (is->abort_request.load() || is->audioq.abort.load() || is->paused.load() || ++steps > kSampleWaitSteps)
        return -1;
      std::unique_lock<std::mutex> hold(is->sampq.mutex);
      is->sampq.cond.wait_for(hold, std::chrono::milliseconds(10));
    }
    af = PeekReadableFrame(is->sampq);
    if (!af) return -1;
    FrameQueueNext(is->sampq);
    // A frame with another serial was queued before the latest seek; it is skipped and the next
    // one is tried.
    if (af->serial == is->audioq.serial.load()) break;
  }
  AVFrame* frame = af->frame;
  const int channels = frame->ch_layout.nb_channels;
  const int dataSize =
      av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, AVSampleFormat(frame->format), 1);
  if (dataSize < 0 || frame->sample_rate <= 0) return -1;
  AVChannelLayout decLayout{};
  if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&frame->ch_layout))
    av_channel_layout_copy(&decLayout, &frame->ch_layout);
  else
    av_channel_layout_default(&decLayout, channels);
  const int wanted = SynchronizeAudio(is, frame->nb_samples);

  auto& src = is->audio_src;
  auto& tgt = is->audio_tgt;
  // audio_src describes the input the current converter was built for, so a rebuild happens only
  // when the input changes. Input that already matches the output also needs a converter once the
  // synchronization asks for another sample count, because only the converter can stretch a frame.
  if (frame->format != src.fmt || av_channel_layout_compare(&decLayout, &src.ch_layout) != 0 ||
      frame->sample_rate != src.freq || (wanted != frame->nb_samples && !is->swr_ctx)) {
    swr_free(&is->swr_ctx);
    // Every source that differs from the output gets a converter, packed
    // formats at another rate included (they would play silence otherwise).
    AVChannelLayout outLayout{};
    av_channel_layout_copy(&outLayout, &tgt.ch_layout);
    if (IsStereoDownmixTarget(is) && channels > 2) outLayout = AV_CHANNEL_LAYOUT_STEREO_DOWNMIX;
    const int made = swr_alloc_set_opts2(&is->swr_ctx, &outLayout, tgt.fmt, tgt.freq, &decLayout,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || !is->swr_ctx || swr_init(is->swr_ctx) < 0) {
      KES_LOG(kLogError,
              "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d channels!",
              frame->sample_rate, av_get_sample_fmt_name(AVSampleFormat(frame->format)), channels, tgt.freq,
              av_get_sample_fmt_name(tgt.fmt), tgt.ch_layout.nb_channels);
      swr_free(&is->swr_ctx);
      av_channel_layout_uninit(&decLayout);
      return -1;
    }
    // Recorded only after the converter works, so a failed attempt is repeated with the next
    // frame.
    av_channel_layout_uninit(&src.ch_layout);
    av_channel_layout_copy(&src.ch_layout, &decLayout);
    src.freq = frame->sample_rate;
    src.fmt = AVSampleFormat(frame->format);
  }
  av_channel_layout_uninit(&decLayout);

  int resampledSize;
  if (is->swr_ctx) {
    // Room for the converted frame plus 256 samples that the converter may still hold from before:
    // 1024 samples from 48000 to 44100 Hz give 940 + 256 = 1196. The product is formed in 64 bits
    // because a long frame would overflow an int.
    const int outCount = int(int64_t(wanted) * tgt.freq / frame->sample_rate + 256);
    const int outSize = av_samples_get_buffer_size(nullptr, tgt.ch_layout.nb_channels, outCount, tgt.fmt, 0);
    if (outSize < 0) {
      KES_LOG(kLogError, "av_samples_get_buffer_size() failed");
      return -1;
    }
    if (wanted != frame->nb_samples) {
      // Both values count output samples. Going from 1024 to 1126 at an unchanged rate spreads 102
      // extra samples over a distance of 1126.
      if (swr_set_compensation(is->swr_ctx, (wanted - frame->nb_samples) * tgt.freq / frame->sample_rate,
                               wanted * tgt.freq / frame->sample_rate) < 0) {
        KES_LOG(kLogError, "swr_set_compensation() failed");
        return -1;
      }
    }
    // The buffer is kept between frames and reallocated only when it is too small.
    av_fast_malloc(&is->audio_buf1, &is->audio_buf1_size, size_t(outSize));
    if (!is->audio_buf1) return AVERROR(ENOMEM);
    uint8_t* out = is->audio_buf1;
    const int got =
        swr_convert(is->swr_ctx, &out, outCount, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
      KES_LOG(kLogError, "swr_convert() failed");
      return -1;
    }
    // A completely filled buffer may mean that samples stayed behind in the converter. Starting it
    // afresh drops them, so they do not build up as delay.
    if (got == outCount) {
      KES_LOG(kLogWarning, "audio buffer is probably too small");
      if (swr_init(is->swr_ctx) < 0) swr_free(&is->swr_ctx);
    }
    is->audio_buf = is->audio_buf1;
    resampledSize = got * tgt.ch_layout.nb_channels * av_get_bytes_per_sample(tgt.fmt);
  } else {
    // Nothing is copied here: audio_buf points into the decoded frame itself, whose samples
    // already have the output format.
    is->audio_buf = frame->data[0];
    resampledSize = dataSize;
  }
  // The time at which this frame ends, not starts: a pts of 2.0 with 1024 samples at 44100 Hz
  // gives about 2.023. Without a pts it is NaN, and FillAudioBuffer then leaves the audio clock
  // alone.
  is->audio_clock = std::isnan(af->pts) ? NAN : af->pts + double(frame->nb_samples) / frame->sample_rate;
  is->audio_clock_serial = af->serial;
  return resampledSize;
}

// Fills the next staging buffer with exactly len bytes. What is left of a decoded frame stays in
// audio_buf, and audio_buf_index lets the next call go on from there. False is returned only on an
// abort, and the staging buffer is then incomplete.
bool FillAudioBuffer(TMovieState* is, int len) {
  is->staging_index ^= 1;
  // Taken before the loop because decoding can wait; the clock below is set for this moment.
  const double callbackTime = MovieNow();
  std::vector<uint8_t>& staging = is->staging[size_t(is->staging_index)];
  staging.resize(size_t(len));
  uint8_t* out = staging.data();
  while (len > 0) {
    if (is->abort_request.load()) return false;
    if (is->audio_buf_index >= is->audio_buf_size) {
      const int size = DecodeAudioFrame(is);
      if (size < 0) {
        is->audio_buf = is->silence_buf;
        const int frameSize = is->audio_tgt.frame_size > 0 ? is->audio_tgt.frame_size : 1;
        // Rounded down to whole sample frames, since a cut through the middle of one would shift
        // the channels of everything after it.
        is->audio_buf_size = int(sizeof is->silence_buf) - int(sizeof is->silence_buf) % frameSize;
      } else {
        is->audio_buf_size = size;
      }
      is->audio_buf_index = 0;
      if (is->audio_buf_size <= 0) continue;
    }
    const int n = std::min(is->audio_buf_size - is->audio_buf_index, len);
    std::memcpy(out, is->audio_buf + is->audio_buf_index, size_t(n));
    out += n;
    len -= n;
    is->audio_buf_index += n;
  }
  is->audio_write_buf_size = is->audio_buf_size - is->audio_buf_index;
  // audio_clock is the end of the last decoded frame, but the listener is behind it by two device
  // buffers and the bytes not yet copied. With 4096-byte device buffers, 1000 bytes left and
  // 176400 bytes per second, that is 9192 / 176400, about 0.052 s.
  if (!std::isnan(is->audio_clock)) {
    SetClockAt(
        is->audclk,
        is->audio_clock - double(2 * is->audio_hw_buf_size + is->audio_write_buf_size) / is->audio_tgt.bytes_per_sec,
        is->audio_clock_serial, callbackTime);
    SyncClockToSlave(is->extclk, is->audclk);
  }
  return true;
}

int MovieAudioOutputThread(void* arg) {
  auto* is = static_cast<TMovieState*>(arg);
  ALuint source = 0;
  ALuint buffers[2] = {0, 0};
  // Clears an older error, so that the test below judges only the two calls in between.
  alGetError();
  alGenSources(1, &source);
  alGenBuffers(2, buffers);
  if (alGetError() != AL_NO_ERROR) {
    // Without a device the samples are still used up in real time, so the
    // audio clock runs and the movie reaches its end.
    KES_LOG(kLogError, "movie sound: no OpenAL source, playing into nothing");
    if (alIsSource(source)) alDeleteSources(1, &source);
    alDeleteBuffers(2, buffers);
    is->staging[0].assign(kStagingBytes, 0);
    is->staging[1].assign(kStagingBytes, 0);
    while (is->audio_stream.load() < 0 && is->video_stream.load() >= 0 && !is->abort_request.load()) SleepMs(1);
    // The fallback is 44100 Hz with two channels of two bytes each.
    const int perSecond = is->audio_tgt.bytes_per_sec > 0 ? is->audio_tgt.bytes_per_sec : 176400;
    auto due = std::chrono::steady_clock::now();
    while (is->audio_stream.load() >= 0 && !is->abort_request.load()) {
      if (!FillAudioBuffer(is, kStagingBytes)) break;
      // Advancing the due time by a fixed step, here 23219 microseconds at 176400 bytes per
      // second, keeps late wake-ups from adding up as they would with a plain sleep.
      due += std::chrono::microseconds(int64_t(kStagingBytes) * 1000000 / perSecond);
      std::this_thread::sleep_until(due);
    }
    return -1;
  }
  const ALfloat zero[3] = {0, 0, 0};
  alSourcef(source, AL_PITCH, 1.0f);
  alSourcefv(source, AL_POSITION, zero);
  alSourcefv(source, AL_VELOCITY, zero);
  alSourcefv(source, AL_DIRECTION, zero);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  // Placed at the listener and without rolloff, the source sounds the same wherever the game moves
  // its listener.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcei(source, AL_LOOPING, AL_FALSE);
  is->staging[0].assign(kStagingBytes, 0);
  is->staging[1].assign(kStagingBytes, 0);
  is->staging_index = 0;  // the next fill takes the second

  // Asked on every pass, and once before the source plays: a muted game
  // hears nothing of the first buffers either.
  auto applyGain = [&] {
    const TMovieSettings settings = GetMovieSettings();
    // Without an interface the gain is left alone, which for a new source is 1.
    if (!settings.soundInterface) return;
    TSignalRecord record;
    record.code = kSignalIsSoundMuted;
    TSignalAnswer answer;
    settings.soundInterface->Receive(record, answer);
    is->muted = answer.code == kSignalIsSoundMuted && answer.value != 0;
    alSourcef(source, AL_GAIN, is->muted.load() ? 0.0f : MovieGain(settings.movieVolume));
  };
  while (is->audio_stream.load() < 0 && is->video_stream.load() >= 0 && !is->abort_request.load()) SleepMs(1);
  // The wait also ends on an abort or when there is no video stream, so the audio stream has to be
  // tested again.
  if (is->audio_stream.load() >= 0) {
    for (ALuint b : buffers) {
      if (!FillAudioBuffer(is, kStagingBytes)) break;
      HandToOpenAL(is, b);
      alSourceQueueBuffers(source, 1, &b);
    }
    applyGain();
    alSourcePlay(source);
    // A movie without pictures plays its sound too.
    while (is->audio_stream.load() >= 0 && !is->abort_request.load()) {
      applyGain();
      ALint processed = 0;
      alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
      while (processed-- > 0 && !is->abort_request.load()) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // A fill fails only on an abort; the buffer then stays out of the queue and the loops end.
        if (FillAudioBuffer(is, kStagingBytes)) {
          HandToOpenAL(is, b);
          alSourceQueueBuffers(source, 1, &b);
        }
      }
      ALint playing = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &playing);
      // OpenAL stops a source that has played all its buffers, so after a late refill it has to be
      // started again.
      if (playing != AL_PLAYING) alSourcePlay(source);
      SleepMs(5);
    }
  }
  alSourceStop(source);
  // Detaches the buffers, because OpenAL refuses to delete one that is still attached to a source.
  alSourcei(source, AL_BUFFER, 0);
  alDeleteSources(1, &source);
  alDeleteBuffers(2, buffers);
  return 0;
}
