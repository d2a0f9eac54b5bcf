/*
 * Decodes Ogg Opus data held in memory into interleaved 16-bit samples at 48000 Hz. Open comes
 * first: it starts the decoder on the caller's bytes, settles on one or two output channels and
 * proves that the start can be reached. Read then fills the caller's buffer, while Seek and
 * GetPosition convert at 48 samples per millisecond. Read and Seek share two fields: one holds an
 * error back until the good samples are out, the other ends the stream.
 */
#include "audio/engine/data_source_opus.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <cstdio>

#include "foundation/log.h"

namespace soundengine {

AudioDataSourceOggOpus::~AudioDataSourceOggOpus() {
  if (file_ != nullptr) op_free(file_);
}

bool AudioDataSourceOggOpus::Open(const uint8_t* data, int64_t size) {
  data_ = data;
  data_size_ = size;
  read_position_ = 0;
  bytes_per_sample_ = 2;
  int error = 0;
  file_ = op_open_memory(data, static_cast<size_t>(size), &error);
  if (file_ == nullptr) {
    KES_LOG(kLogError, "Ogg/Opus failed");
    return false;
  }
  file_channels_ = op_channel_count(file_, -1);
  sample_rate_ = 48000;
  // Checked with the file's own channel count, because after folding to two an unsupported layout
  // would no longer show.
  al_format_ = ALFormatForChannels(file_channels_, 2);
  if (al_format_ == -1) {
    KES_LOG(kLogError, "File contained more channels than we support (%d).\n", file_channels_);
    return false;
  }
  channels_ = file_channels_ == 1 ? 1 : 2;
  al_format_ = ALFormatForChannels(channels_, 2);
  // As for Vorbis: a file that cannot seek to its start is refused now.
  const int status = op_pcm_seek(file_, 0);
  if (status < 0) {
    KES_LOG(kLogError, "Ogg/Opus failed: seeking to the start gave %d", status);
    return false;
  }
  return true;
}

int32_t AudioDataSourceOggOpus::Read(uint8_t* buffer, int32_t n) {
  if (file_ == nullptr || n <= 0) return 0;
  if (dead_ && pending_error_ == 0) return 0;
  if (pending_error_ != 0) {
    const int32_t error = pending_error_;
    pending_error_ = 0;
    return error;
  }
  opus_int16* out = reinterpret_cast<opus_int16*>(buffer);
  int32_t done = 0;  // samples
  // Rounds down to whole frames: 10 bytes in stereo are 5 samples, so 4 are wanted and 8 bytes
  // come back at most.
  const int32_t wanted = n / 2 / channels_ * channels_;
  while (done < wanted) {
    // Stereo reads fold any layout into two channels. Neither read writes
    // more than the room it is given, whatever a chained link holds.
    const int got = channels_ == 2 ? op_read_stereo(file_, out + done, wanted - done)
                                   : op_read(file_, out + done, wanted - done, nullptr);
    if (got < 0) {
      KES_LOG(kLogError, "Ogg/Opus decode error: Error %d ()\n", got);
      // A gap leaves the decoder usable, so a later Read carries on behind it.
      if (got != OP_HOLE) dead_ = true;
      if (done == 0) return got;
      pending_error_ = got;
      break;
    }
    if (got == 0) break;
    // opusfile counts samples per channel, while done counts single samples.
    done += got * channels_;
  }
  return done * 2;
}

int32_t AudioDataSourceOggOpus::Seek(int32_t ms) {
  if (file_ == nullptr || dead_) return 0;
  if (ms < 0) ms = 0;
  pending_error_ = 0;
  // opusfile refuses a place beyond the end; the end itself is allowed.
  const int64_t total = op_pcm_total(file_, -1);
  // 1500 ms becomes sample 72000. An unknown length comes back negative and turns the target into
  // 0.
  const int status = op_pcm_seek(file_, std::min<int64_t>(int64_t(ms) * 48, total < 0 ? 0 : total));
  if (status < 0) {
    KES_LOG(kLogError, "Ogg/Opus seek failed (%d); the sound stops", status);
    dead_ = true;
  }
  return 0;
}

int32_t AudioDataSourceOggOpus::GetPosition() {
  if (file_ == nullptr) return 0;
  const int64_t pcm = op_pcm_tell(file_);
  return pcm < 0 ? 0 : static_cast<int32_t>(pcm / 48);
}

int32_t AudioDataSourceOggOpus::GetLength() {
  if (file_ == nullptr) return 1;
  const int64_t total = op_pcm_total(file_, 0);
  return total < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(total / 48, INT32_MAX));
}

std::string AudioDataSourceOggOpus::Describe() {
  if (file_ == nullptr) return std::string();
  char line[160];
  std::snprintf(line, sizeof line, "OGG Opus %dHz %d Channels %.2fs Bitrate: %dkb/s", 48000, file_channels_,
                GetLength() / 1000.0, static_cast<int>(op_bitrate(file_, 0) / 1000));
  return line;
}

}  // namespace soundengine
