/*
 * Decodes a sound file held in memory into interleaved 16-bit samples at 48000 Hz, using FFmpeg.
 * Open reads the container through callbacks over the caller's bytes, which are not copied and
 * must outlive the object, and opens a decoder for the first audio stream. Read takes frames from
 * the decoder and feeds it packets when it runs dry; Convert brings each frame to the output
 * format and stores it in `left`, from which Read fills the caller's buffer. Seek resets all these
 * stages before it moves on.
 */
#include "audio/engine/data_source_ffmpeg.h"

#include "foundation/platform/ffmpeg_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/engine/ffmpeg_lock.h"
#include "foundation/log.h"
#include "foundation/platform/thread.h"

namespace soundengine {

namespace {

constexpr int kOutputRate = 48000;
// Room for one round of conversion: 2048 stereo frames or 4096 mono frames of 16-bit samples.
// Longer results take several rounds.
constexpr int kConvertBytes = 8192;
constexpr int kIoBufferBytes = 4096;
constexpr int kHighestInputRate = 768000;
constexpr int kMostInputChannels = 64;

// FFmpeg hands back the pointer given to avio_alloc_context, which is `this`, so the object must
// stay at its address while the I/O context exists.
int ReadThunk(void* self, uint8_t* out, int size) {
  return static_cast<AudioDataSourceFFMPEG*>(self)->CallbackRead(out, size);
}
int64_t SeekThunk(void* self, int64_t offset, int whence) {
  return static_cast<AudioDataSourceFFMPEG*>(self)->CallbackSeek(offset, whence);
}

// Sound files are outside data: a playlist or concat file must not make
// FFmpeg open other files or the network.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// The end of a file passes through in stages: demuxerDone when no packets are left, then the
// decoder runs empty, then resamplerFlushed when the resampler's tail is out. Seek has to undo
// each of them.
struct AudioDataSourceFFMPEG::TState {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  int stream = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  bool packetWaiting = false;  // read, not yet sent to the decoder
  bool demuxerDone = false;    // the decoder has been asked to drain
  bool resamplerFlushed = false;
  // In the stream's time base. It is the position GetPosition reports, and keeps its last value
  // when a packet carries no time.
  int64_t packetDts = 0;
  AVFrame* frame = nullptr;
  SwrContext* resampler = nullptr;
  // What the resampler was made for; another input gets a new one.
  int inFormat = -1;
  int inRate = 0;
  AVChannelLayout inLayout{};
  AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
  AVChannelLayout outLayout{};
  int outChannels = 2;
  uint8_t convert[kConvertBytes];
  std::vector<uint8_t> left;  // converted, not yet delivered
  size_t leftStart = 0;
  // An error met after some bytes were already delivered; the next Read returns it, so those bytes
  // are not lost.
  int32_t pendingError = 0;
};

AudioDataSourceFFMPEG::AudioDataSourceFFMPEG() : state_(std::make_unique<TState>()) {}

AudioDataSourceFFMPEG::~AudioDataSourceFFMPEG() {
  TMutexLocker lock(GetFFmpegLock());
  Close();
}

// Works on a half-opened state as well: the FFmpeg free functions accept null and set the pointer
// to null. It takes no lock itself; the destructor holds it.
void AudioDataSourceFFMPEG::Close() {
  // Without the libraries nothing was ever opened.
  if (!kes::ffmpeg::Load()) return;
  TState& s = *state_;
  av_frame_free(&s.frame);
  avcodec_free_context(&s.codec);
  avformat_close_input(&s.format);
  av_packet_free(&s.packet);
  swr_free(&s.resampler);
  // avformat_close_input leaves a custom I/O context to its owner, so it is freed here, after the
  // format that used it. The buffer is taken from the context because FFmpeg may have replaced the
  // one Open allocated.
  if (s.io != nullptr) {
    av_freep(&s.io->buffer);
    avio_context_free(&s.io);
  }
  av_channel_layout_uninit(&s.inLayout);
  av_channel_layout_uninit(&s.outLayout);
}

// With 10000 bytes of data, position 8192 and a request for 4096, it gives 1808; the next call
// gives AVERROR_EOF, which FFmpeg expects at the end instead of 0.
int AudioDataSourceFFMPEG::CallbackRead(uint8_t* out, int size) {
  const int64_t remaining = data_size_ - read_position_;
  const int n = static_cast<int>(std::min<int64_t>(size, remaining > 0 ? remaining : 0));
  if (n <= 0) return AVERROR_EOF;
  std::memcpy(out, data_ + read_position_, size_t(n));
  read_position_ += n;
  return n;
}

int64_t AudioDataSourceFFMPEG::CallbackSeek(int64_t offset, int whence) {
  // FFmpeg is only asking for the size here; the position must not move.
  if (whence & AVSEEK_SIZE) return data_size_;
  int64_t base;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = read_position_;
      break;
    case SEEK_END:
      base = data_size_;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // base is never negative, so only a large positive offset can overflow, and that is capped
  // first. The result is then held within the data: of 1000 bytes, SEEK_END with -200 gives 800,
  // and with 50 gives 1000.
  const int64_t target = offset > INT64_MAX - base ? INT64_MAX : base + offset;
  read_position_ = std::clamp<int64_t>(target, 0, data_size_);
  return read_position_;
}

// A false return may leave some parts allocated; they stay in the state and Close frees them in
// the destructor.
bool AudioDataSourceFFMPEG::Open(const uint8_t* data, int64_t size) {
  if (!kes::ffmpeg::Load()) return false;
  TMutexLocker lock(GetFFmpegLock());
  TState& s = *state_;
  data_ = data;
  data_size_ = size;
  read_position_ = 0;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (ioBuffer != nullptr) s.io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, this, ReadThunk, nullptr, SeekThunk);
  // The I/O context owns the buffer only once it was made; if that failed, the buffer is freed
  // here.
  if (s.io == nullptr) av_free(ioBuffer);
  s.format = s.io != nullptr ? avformat_alloc_context() : nullptr;
  if (s.format == nullptr) {
    KES_LOG(kLogError, "Could not allocate context (ffmpeg)");
    return false;
  }
  // Both must be set before the input is opened: pb makes FFmpeg read through the callbacks, and
  // the flag keeps it from closing pb as its own.
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.format->io_open = RefuseNestedOpen;
  if (avformat_open_input(&s.format, "", nullptr, nullptr) < 0) {
    // The format context is freed by the failed open.
    KES_LOG(kLogWarning, "avformat_open_input failed");
    return false;
  }
  avformat_find_stream_info(s.format, nullptr);
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    // Streams of other kinds, such as a cover picture stored as video, are passed over, and Read
    // and Seek drop their packets.
    if (s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.stream = static_cast<int>(i);
      break;
    }
  }
  if (s.stream < 0) {
    KES_LOG(kLogWarning, "no audio stream found");
    return false;
  }
  const AVCodecParameters* params = s.format->streams[s.stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (decoder == nullptr) {
    KES_LOG(kLogError, "Codec not found");
    return false;
  }
  s.codec = avcodec_alloc_context3(decoder);
  if (s.codec == nullptr || avcodec_parameters_to_context(s.codec, params) < 0 ||
      avcodec_open2(s.codec, decoder, nullptr) < 0) {
    KES_LOG(kLogError, "Could not open codec");
    return false;
  }
  s.packet = av_packet_alloc();
  if (s.packet == nullptr) {
    KES_LOG(kLogError, "Could not open codec");
    return false;
  }
  // The declared layout follows the stream now, so that the source bus reads
  // what comes: mono stays mono, everything else becomes two channels.
  bytes_per_sample_ = 2;
  sample_rate_ = kOutputRate;
  // A count of 0 means the file does not say, and is taken as stereo. Six channels, for example,
  // are mixed down to two, and channels_ is then 2.
  const int streamChannels = params->ch_layout.nb_channels;
  if (streamChannels == 1) {
    s.outLayout = AV_CHANNEL_LAYOUT_MONO;
  } else if (streamChannels == 2 || streamChannels == 0) {
    s.outLayout = AV_CHANNEL_LAYOUT_STEREO;
  } else {
    s.outLayout = AV_CHANNEL_LAYOUT_STEREO_DOWNMIX;
  }
  s.outChannels = s.outLayout.nb_channels;
  channels_ = s.outChannels;
  al_format_ = ALFormatForChannels(channels_, 2);
  return true;
}

// Appends converted samples to `left`, from the decoded frame or, with flushResampler, from what
// the resampler still holds back. False means the conversion failed.
bool AudioDataSourceFFMPEG::Convert(bool flushResampler) {
  TState& s = *state_;
  const size_t frameBytes = size_t(s.outChannels) * 2;
  auto keep = [&](const uint8_t* bytes, size_t n) {
    // The store is emptied only when all of it was delivered, so no undelivered bytes are ever
    // moved or lost.
    if (s.leftStart == s.left.size()) {
      s.left.clear();
      s.leftStart = 0;
    }
    s.left.insert(s.left.end(), bytes, bytes + n);
  };
  // Counted in frames, as swr_convert expects: 8192 / 2 / 2 = 2048 for stereo.
  const int capacity = kConvertBytes / s.outChannels / 2;
  uint8_t* out[1] = {s.convert};
  if (flushResampler) {
    // Sound that never needed a resampler has no tail. The flag limits the flush to once, as Read
    // gets here again on each call after the end.
    if (s.resampler == nullptr || s.resamplerFlushed) return true;
    s.resamplerFlushed = true;
    int got;
    while ((got = swr_convert(s.resampler, out, capacity, nullptr, 0)) > 0) keep(s.convert, size_t(got) * frameBytes);
    return true;
  }
  AVFrame* f = s.frame;
  const bool sameInput = s.resampler != nullptr && f->format == s.inFormat && f->sample_rate == s.inRate &&
                         av_channel_layout_compare(&f->ch_layout, &s.inLayout) == 0;
  const bool matchesOutput = f->format == s.outFormat && f->sample_rate == kOutputRate &&
                             av_channel_layout_compare(&f->ch_layout, &s.outLayout) == 0;
  // The frame is copied as it is only while no resampler exists; one that does may still hold
  // earlier samples, which must come out first. The output format is packed, so data[0] holds all
  // channels.
  if (s.resampler == nullptr && matchesOutput) {
    keep(f->data[0], size_t(f->nb_samples) * frameBytes);
    return true;
  }
  if (!sameInput) {
    // Rates and layouts come from the file: beyond these a conversion costs
    // more than it could ever be worth to play.
    const bool playable = f->sample_rate > 0 && f->sample_rate <= kHighestInputRate && f->ch_layout.nb_channels > 0 &&
                          f->ch_layout.nb_channels <= kMostInputChannels;
    // A frame whose layout differs from the one the resampler was made for
    // would make it read channels that are not there: make a new one.
    swr_free(&s.resampler);
    av_channel_layout_uninit(&s.inLayout);
    const int made = playable ? swr_alloc_set_opts2(&s.resampler, &s.outLayout, s.outFormat, kOutputRate, &f->ch_layout,
                                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr)
                              : -1;
    if (!playable || made < 0 || s.resampler == nullptr || swr_init(s.resampler) < 0) {
      const char* inName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
      KES_LOG(kLogError,
              "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d channels!",
              f->sample_rate, inName != nullptr ? inName : "?", f->ch_layout.nb_channels, kOutputRate,
              av_get_sample_fmt_name(s.outFormat), s.outChannels);
      // Leaves no half-made resampler behind: the next frame finds null and tries again from the
      // start.
      swr_free(&s.resampler);
      return false;
    }
    // Recorded only after swr_init succeeded, so these fields describe a resampler that works.
    s.inFormat = f->format;
    s.inRate = f->sample_rate;
    av_channel_layout_copy(&s.inLayout, &f->ch_layout);
    s.resamplerFlushed = false;
  }
  // extended_data rather than data, because planar audio with more than 8 channels has planes that
  // data has no room for.
  int got = swr_convert(s.resampler, out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  // A full buffer means the resampler holds more: drain it rather than start
  // it again, which would drop those samples.
  const uint8_t* none[AV_NUM_DATA_POINTERS] = {};
  // 1024 stereo frames at 8000 Hz become about 6144 at 48000 Hz, fetched in rounds of at most
  // 2048. A round that does not fill the buffer is the last.
  while (got >= 0) {
    keep(s.convert, size_t(got) * frameBytes);
    if (got < capacity) break;
    got = swr_convert(s.resampler, out, capacity, none, 0);
  }
  if (got < 0) {
    KES_LOG(kLogError, "swr_convert() failed");
    std::fputs("swr_convert() failed\n", stderr);
    return false;
  }
  return true;
}

// Returns the bytes written, 0 at the end or a negative error. Short counts occur only at the end
// or before an error.
int32_t AudioDataSourceFFMPEG::Read(uint8_t* buffer, int32_t n) {
  TState& s = *state_;
  if (s.codec == nullptr || n <= 0) return 0;
  if (s.pendingError != 0) {
    const int32_t error = s.pendingError;
    s.pendingError = 0;
    return error;
  }
  // Whole frames only, so that the channels stay in step.
  const int32_t frameBytes = s.outChannels * 2;
  // For stereo a frame is 4 bytes, so a request for 1023 becomes 1020, and one for 3 becomes 0.
  n -= n % frameBytes;
  int32_t done = 0;
  auto deliver = [&] {
    const size_t have = s.left.size() - s.leftStart;
    const size_t take = std::min<size_t>(have, size_t(n - done));
    if (take == 0) return;
    std::memcpy(buffer + done, s.left.data() + s.leftStart, take);
    s.leftStart += take;
    done += static_cast<int32_t>(take);
  };
  auto fail = [&](int32_t error) {
    if (done == 0) return error;
    s.pendingError = error;
    return done;
  };
  // What an earlier call converted but had no room for goes first, to keep the samples in order.
  deliver();
  if (s.frame == nullptr && (s.frame = av_frame_alloc()) == nullptr) {
    KES_LOG(kLogError, "Could not allocate audio frame");
    return fail(-1);
  }
  while (done < n) {
    // Frames are asked for before packets are sent: the decoder may hold several, and takes new
    // input for certain only once it reports EAGAIN.
    int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      const bool ok = Convert(false);
      // Convert has copied or consumed the samples by now, so the frame can be reused whether it
      // succeeded or not.
      av_frame_unref(s.frame);
      if (!ok) return fail(-1);
      deliver();
      continue;
    }
    if (got == AVERROR_EOF) {
      // The tail may be larger than the room left in the buffer. The rest stays in `left`; later
      // calls deliver it, find the flush already done, and at last return 0.
      if (!Convert(true)) return fail(-1);
      deliver();
      break;
    }
    if (got != AVERROR(EAGAIN)) {
      KES_LOG(kLogError, "Error while decoding. File: %s", "");
      return fail(got);
    }
    // The decoder wants input: the waiting packet or the next audio packet;
    // at the end of the data it is asked to give what it still holds.
    while (!s.packetWaiting && !s.demuxerDone) {
      // Any failure to read a packet counts as the end of the data, so what was decoded up to
      // there is still played out.
      if (av_read_frame(s.format, s.packet) < 0) {
        s.demuxerDone = true;
        break;
      }
      if (s.packet->stream_index == s.stream) {
        s.packetWaiting = true;
        if (s.packet->dts != AV_NOPTS_VALUE) s.packetDts = s.packet->dts;
      } else {
        av_packet_unref(s.packet);
      }
    }
    if (s.packetWaiting) {
      got = avcodec_send_packet(s.codec, s.packet);
      s.packetWaiting = false;
      av_packet_unref(s.packet);
    } else {
      // A null packet starts the draining. Sending it again gives AVERROR_EOF, which is no error
      // here: the loop goes back to collect the remaining frames.
      got = avcodec_send_packet(s.codec, nullptr);
      if (got == AVERROR_EOF) got = 0;
    }
    if (got < 0 && got != AVERROR(EAGAIN)) {
      KES_LOG(kLogError, "Error while decoding. File: %s", "");
      return fail(got);
    }
  }
  return done;
}

int32_t AudioDataSourceFFMPEG::Seek(int32_t ms) {
  TState& s = *state_;
  if (s.codec == nullptr) return 0;
  // Back to the start, then forward packet by packet: exact for every
  // container, whether it has an index or not.
  if (av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BYTE);
  // Drops frames from before the seek, and lets a decoder that was already drained take packets
  // again.
  avcodec_flush_buffers(s.codec);
  av_packet_unref(s.packet);
  s.packetWaiting = false;
  s.demuxerDone = false;
  s.pendingError = 0;
  s.packetDts = 0;
  s.left.clear();
  s.leftStart = 0;
  // The resampler holds samples from the old position; Convert makes a new one at the next frame
  // that needs it.
  swr_free(&s.resampler);
  av_channel_layout_uninit(&s.inLayout);
  s.inFormat = -1;
  const AVRational base = s.format->streams[s.stream]->time_base;
  while (av_read_frame(s.format, s.packet) >= 0) {
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    if (s.packet->dts != AV_NOPTS_VALUE) s.packetDts = s.packet->dts;
    // The first packet later than the target is kept for Read to send. With a time base of 1/48000
    // and packets 1024 apart, a seek to 100 ms drops 4096 (85.3 ms) and keeps 5120 (106.7 ms).
    // Past the end no packet is kept, and Read goes on to drain.
    if (double(ms) < double(s.packetDts) * av_q2d(base) * 1000.0) {
      s.packetWaiting = true;
      break;
    }
    av_packet_unref(s.packet);
  }
  return 0;
}

int32_t AudioDataSourceFFMPEG::GetPosition() {
  TState& s = *state_;
  if (s.codec == nullptr) return 0;
  // As fine as one packet: a time of 96000 in a base of 1/48000 gives 2000 ms. Files can start
  // with negative times, which the clamp reports as 0.
  const double ms = double(s.packetDts) * av_q2d(s.format->streams[s.stream]->time_base) * 1000.0;
  return static_cast<int32_t>(std::clamp(ms, 0.0, double(INT32_MAX)));
}

int32_t AudioDataSourceFFMPEG::GetLength() {
  TState& s = *state_;
  if (s.codec == nullptr) return 1;
  const int64_t duration = s.format->duration;
  if (duration == AV_NOPTS_VALUE || duration < 0) return 0;
  // FFmpeg gives the duration in microseconds, so 2500000 becomes 2500 ms. An unknown duration
  // gives 0, and a source without a decoder 1.
  return static_cast<int32_t>(std::min<int64_t>(duration / 1000, INT32_MAX));
}

std::string AudioDataSourceFFMPEG::Describe() {
  TState& s = *state_;
  if (s.codec == nullptr) return std::string();
  char line[200];
  // Rate and channels are those delivered, not the file's: a 44100 Hz file with six channels is
  // shown as 48000Hz and 2 Channels.
  std::snprintf(line, sizeof line, "%s %dHz %d Channels %.2fs", s.codec->codec->name, kOutputRate, channels_,
                GetLength() / 1000.0);
  return line;
}

}  // namespace soundengine
