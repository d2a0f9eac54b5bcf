/*
 * Decodes Ogg Vorbis data held in memory into interleaved 16-bit samples at the file's own rate.
 * vorbisfile pulls its bytes through static thunks that lead back to the object's callbacks, which
 * move read_position_ over the caller's buffer. Open has to succeed before the rest is useful; it
 * also decides whether Read hands samples out as decoded or goes through ReadFolded to get stereo.
 * Both read paths report errors the same way: samples already decoded go out first, the error
 * follows on the next call, and anything worse than a gap ends the stream.
 */
#include "audio/engine/data_source_vorbis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/log.h"

namespace soundengine {

namespace {

// self is the pointer Open gave to ov_open_callbacks, so the object must stay at the same address
// while the file is open.
size_t ReadThunk(void* out, size_t size, size_t count, void* self) {
  return static_cast<AudioDataSourceOggVorbis*>(self)->CallbackRead(out, size, count);
}
int SeekThunk(void* self, ogg_int64_t offset, int whence) {
  return static_cast<AudioDataSourceOggVorbis*>(self)->CallbackSeek(offset, whence);
}
// The bytes belong to the caller of Open, so there is nothing to release when vorbisfile closes
// its source.
int CloseThunk(void*) { return 1; }

// A damaged granule position can give a sample count near 2^63: whole
// seconds first, so that nothing overflows; negative counts (errors) give 0.
int32_t SamplesToMilliseconds(int64_t samples, int32_t rate) {
  if (samples < 0) return 0;
  const int64_t seconds = samples / rate;
  // The cap leaves room for the added fraction: the largest second count let through is 2147482,
  // and 2147482999 still fits. For 100000 samples at 44100 Hz the result is 2 seconds plus 11800 *
  // 1000 / 44100 = 267, so 2267 ms.
  if (seconds >= INT32_MAX / 1000) return INT32_MAX;
  return static_cast<int32_t>(seconds * 1000 + samples % rate * 1000 / rate);
}
long TellThunk(void* self) { return static_cast<AudioDataSourceOggVorbis*>(self)->CallbackTell(); }

}  // namespace

// Also cleans up after an Open that failed once the decoder was running, since those paths leave
// file_ set.
AudioDataSourceOggVorbis::~AudioDataSourceOggVorbis() {
  if (file_ != nullptr) {
    ov_clear(file_);
    delete file_;
  }
}

size_t AudioDataSourceOggVorbis::CallbackRead(void* out, size_t elementSize, size_t count) {
  if (elementSize == 0 || read_position_ >= data_size_) return 0;
  // Hands out whole elements: with 10 bytes left and elements of 4 bytes, at most 2 are copied.
  // The zero test above keeps this division valid.
  const size_t elements = std::min(count, size_t(data_size_ - read_position_) / elementSize);
  const size_t bytes = elements * elementSize;
  std::memcpy(out, data_ + read_position_, bytes);
  read_position_ += int64_t(bytes);
  return bytes;
}

int AudioDataSourceOggVorbis::CallbackSeek(int64_t offset, int whence) {
  int64_t base;
  switch (whence) {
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
      // An unknown whence leaves the position where it was.
      return 0;
  }
  // Kept inside the data, as the FFmpeg reader does.
  int64_t target = offset > INT64_MAX - base ? INT64_MAX : base + offset;
  // With 1000 bytes of data, SEEK_END with -100 gives 900 and with +50 stays at 1000. CallbackRead
  // relies on the position never being negative.
  read_position_ = target < 0 ? 0 : target > data_size_ ? data_size_ : target;
  return 0;
}

bool AudioDataSourceOggVorbis::Open(const uint8_t* data, int64_t size) {
  data_ = data;
  data_size_ = size;
  read_position_ = 0;
  bytes_per_sample_ = 2;
  file_ = new OggVorbis_File();
  std::memset(file_, 0, sizeof(OggVorbis_File));
  // The order is fixed by ov_callbacks: read, seek, close, tell.
  const ov_callbacks callbacks = {ReadThunk, SeekThunk, CloseThunk, TellThunk};
  // No initial bytes: vorbisfile would copy them, and the callbacks reach
  // the same bytes in place.
  if (ov_open_callbacks(this, file_, nullptr, 0, callbacks) != 0) {
    // vorbisfile has already cleared the structure when opening fails, so just the memory is
    // freed; the null pointer keeps the destructor from clearing it again.
    delete file_;
    file_ = nullptr;
    KES_LOG(kLogError, "Ogg/Vorbis failed");
    return false;
  }
  const vorbis_info* info = ov_info(file_, 0);
  if (info == nullptr || info->rate <= 0 || info->rate > INT32_MAX) {
    KES_LOG(kLogError, "Ogg/Vorbis failed");
    return false;
  }
  file_channels_ = info->channels;
  sample_rate_ = static_cast<int32_t>(info->rate);
  // Tested before folding, as a layout reduced to two channels would pass whatever the file holds.
  al_format_ = ALFormatForChannels(file_channels_, 2);
  if (al_format_ == -1) {
    KES_LOG(kLogError, "File contained more channels than we support (%d).\n", file_channels_);
    return false;
  }
  channels_ = IsDownmixedLayout(file_channels_) ? 2 : file_channels_;
  al_format_ = ALFormatForChannels(channels_, 2);
  // A file that cannot seek to its own start cannot decode after a seek
  // either; better refused now than dead at its first loop.
  const int status = ov_pcm_seek(file_, 0);
  if (status < 0) {
    KES_LOG(kLogError, "Ogg/Vorbis failed: seeking to the start gave %d", status);
    return false;
  }
  return true;
}

int32_t AudioDataSourceOggVorbis::Read(uint8_t* buffer, int32_t n) {
  if (file_ == nullptr || n <= 0) return 0;
  // An error still waiting goes out before the end is reported, even when the stream is dead.
  if (dead_ && pending_error_ == 0) return 0;
  if (pending_error_ != 0) {
    const int32_t error = pending_error_;
    pending_error_ = 0;
    return error;
  }
  if (channels_ != file_channels_) return ReadFolded(buffer, n);
  int32_t done = 0;
  while (done < n) {
    int section = 0;
    // Asks for little-endian, 16-bit, signed samples. One call may return far less than the room
    // given, hence the loop; the count is in bytes.
    const long got = ov_read(file_, reinterpret_cast<char*>(buffer) + done, n - done, 0, 2, 1, &section);
    if (got < 0) {
      if (got != OV_HOLE) dead_ = true;
      if (done == 0) return static_cast<int32_t>(got);
      pending_error_ = static_cast<int32_t>(got);
      break;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

// Six channels and the like: decode the whole frames that fold into the
// room left, then fold each frame into two samples.
int32_t AudioDataSourceOggVorbis::ReadFolded(uint8_t* buffer, int32_t n) {
  int16_t* out = reinterpret_cast<int16_t*>(buffer);
  // An output frame is two 16-bit samples, 4 bytes. For n = 4096 that is 1024 frames, and with six
  // channels the first decode gets room for 1024 * 6 * 2 = 12288 bytes.
  const int32_t wanted = n / 4;
  int32_t done = 0;
  std::vector<int16_t> frames;
  while (done < wanted) {
    int section = 0;
    const int32_t room = (wanted - done) * file_channels_ * 2;
    frames.resize(size_t(room / 2));
    const long got = ov_read(file_, reinterpret_cast<char*>(frames.data()), room, 0, 2, 1, &section);
    if (got < 0) {
      if (got != OV_HOLE) dead_ = true;
      if (done == 0) return static_cast<int32_t>(got);
      pending_error_ = static_cast<int32_t>(got);
      break;
    }
    if (got == 0) break;
    // A chained stream may change its layout; a link that is not the file's
    // layout is taken as it comes, frame by frame of its own width.
    const vorbis_info* info = ov_info(file_, section);
    const int32_t width = info != nullptr && info->channels > 0 ? info->channels : file_channels_;
    const int32_t count = static_cast<int32_t>(got) / 2 / width;
    // A link with fewer channels than the file can yield more frames than were asked for, so the
    // bound on done keeps the writes inside the caller's buffer.
    for (int32_t f = 0; f < count && done < wanted; ++f, ++done) {
      const int16_t* in = frames.data() + size_t(f) * width;
      if (width == file_channels_) {
        DownmixToStereo(in, width, TSpeakerOrder::kVorbis, out + 2 * done);
      } else {
        out[2 * done] = in[0];
        out[2 * done + 1] = width > 1 ? in[1] : in[0];
      }
    }
  }
  return done * 4;
}

int32_t AudioDataSourceOggVorbis::Seek(int32_t ms) {
  if (file_ == nullptr || dead_) return 0;
  if (ms < 0) ms = 0;
  // An error from before the jump says nothing about the new place, so it is dropped.
  pending_error_ = 0;
  // vorbisfile refuses a place beyond the end; the end itself is allowed.
  const int64_t total = ov_pcm_total(file_, -1);
  // The product is taken in 64 bits: 1500 ms at 44100 Hz gives sample 66150.
  const int64_t target = std::min<int64_t>(int64_t(ms) * sample_rate_ / 1000, total < 0 ? 0 : total);
  const int status = ov_pcm_seek(file_, target);
  if (status < 0) {
    KES_LOG(kLogError, "Ogg/Vorbis seek failed (%d); the sound stops", status);
    dead_ = true;
  }
  return 0;
}

int32_t AudioDataSourceOggVorbis::GetPosition() {
  if (file_ == nullptr) return 0;
  return SamplesToMilliseconds(ov_pcm_tell(file_), sample_rate_);
}

int32_t AudioDataSourceOggVorbis::GetLength() {
  if (file_ == nullptr) return 1;
  return SamplesToMilliseconds(ov_pcm_total(file_, 0), sample_rate_);
}

std::string AudioDataSourceOggVorbis::Describe() {
  if (file_ == nullptr) return std::string();
  const vorbis_info* info = ov_info(file_, 0);
  if (info == nullptr) return std::string();
  char line[200];
  const int used = std::snprintf(line, sizeof line, "OGG Vorbis V%d %dHz %d Channels %.2fs Bitrate: ", info->version,
                                 sample_rate_, file_channels_, GetLength() / 1000.0);
  // Copied out here because line is used again for the bitrate part.
  std::string text(line, size_t(used > 0 ? used : 0));
  // Without a nominal bitrate the two bounds from the header are shown instead.
  if (info->bitrate_nominal >= 1) {
    std::snprintf(line, sizeof line, "%dkb/s", static_cast<int>(info->bitrate_nominal / 1024));
  } else {
    std::snprintf(line, sizeof line, "VBR: %dkb/s-%dkb/s", static_cast<int>(info->bitrate_upper / 1024),
                  static_cast<int>(info->bitrate_lower / 1024));
  }
  return text + line;
}

}  // namespace soundengine
