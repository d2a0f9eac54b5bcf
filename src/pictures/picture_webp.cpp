/*
 * Reads WebP sizes and pixels and writes lossy WebP, with libwebp doing the coding. Decoding works
 * from a complete copy of the compressed bytes in `data_`: a file or memory block is copied in,
 * scrambled file headers are undone there, and the copy is dropped after one decode. A file's size
 * usually comes from its first bytes alone, without that copy. Saving runs the other way: one
 * encoder turns the pixels into ARGB words and hands the output to a callback, which writes to a
 * file or to a memory buffer.
 */
#include "pictures/picture_webp.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "pictures/picture_mem.h"

namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of `p` matters.
uint32_t Le24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

}  // namespace

// Frees the copy's memory as well as emptying it. `width_` and `height_` stay, and DecodeHeld
// relies on that after calling this.
bool TPictureWebP::Finish() {
  data_.clear();
  data_.shrink_to_fit();
  held_ = false;
  return true;
}

// On success `data_` is the whole file with its header readable; on failure nothing is held.
// Running out of memory counts as a read error, so no exception leaves here.
bool TPictureWebP::ReadHeldCopy(TFile& file) {
  Finish();
  bool ok = false;
  try {
    ok = file.Seek(0, SEEK_SET) && ReadRestOfFile(file, data_);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    Finish();
    KES_LOG(kLogError, u"error reading %s", ShownPath(file.GetFileName()));
    return false;
  }
  held_ = true;
  const TString key = ScrambledHeaderKey(file);
  if (file.IsHeaderScrambled()) DescrambleHeaderBytes(data_.data(), data_.size(), 0, key);
  return true;
}

// Dumps from `data_`, so callers must report before they call Finish.
void TPictureWebP::ReportFormatFailure(const TFile& file, int32_t status) const {
  const TString& name = file.GetFileName();
  KES_LOG(kLogError, u"File %s %s has wrong format, error %d", ShownFullName(name), GetName(name), status);
  if (LogLevel.load(std::memory_order_relaxed) <= 1) return;
  const size_t shown = std::min<size_t>(data_.size(), 200);
  for (size_t i = 0; i + 10 < shown; i += 10) {
    // A line needs 9 characters of offset, 10 times 3 of hex, 10 of text and the terminator: 50
    // bytes.
    char line[96];
    int at = std::snprintf(line, sizeof line, "%08x ", unsigned(i));
    for (size_t k = 0; k < 10; ++k) at += std::snprintf(line + at, sizeof line - size_t(at), "%02x ", data_[i + k]);
    for (size_t k = 0; k < 10; ++k) {
      const uint8_t c = data_[i + k];
      line[at++] = c >= 32 && c <= 127 ? char(c) : '.';
    }
    line[at] = 0;
    KES_LOG(kLogInfo, "%s", line);
  }
}

bool TPictureWebP::ReadHeader(TFile& file, int32_t& width, int32_t& height) {
  Finish();
  uint8_t head[kHeaderBytes];
  int32_t got = 0;
  if (file.Seek(0, SEEK_SET)) {
    // A read may return fewer bytes than asked for, so it is repeated until the header is full or
    // nothing more comes.
    while (got < kHeaderBytes) {
      int32_t n = file.Read(head + got, uint32_t(kHeaderBytes - got));
      if (n <= 0) break;
      got += n;
    }
  }
  if (got < kHeaderBytes) {
    KES_LOG(kLogError, "error WebP header too short (%d bytes)", got);
    return false;
  }
  if (file.IsHeaderScrambled()) DescrambleHeaderBytes(head, sizeof head, 0, ScrambledHeaderKey(file));
  if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    // VP8X stores each side less one in 24 bits: bytes 1F 03 00 give 0x31F = 799, so the side is
    // 800.
    width_ = int32_t(1 + Le24(head + 24));
    height_ = int32_t(1 + Le24(head + 27));
    if (width_ < 1 || width_ > kMaxCanvasSide || height_ < 1 || height_ > kMaxCanvasSide) {
      KES_LOG(kLogError, "error invalid size %dx%d", width_, height_);
      return false;
    }
  } else if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
    // These three bytes are the start code of a VP8 key frame; the size fields follow directly
    // after it.
    if (head[23] != 0x9D || head[24] != 0x01 || head[25] != 0x2A) {
      KES_LOG(kLogError, "error VP8 detected but no chunk sign");
      return false;
    }
    // The low 14 bits are the size and the top two a scaling hint: 0x4320 masks to 0x0320, 800
    // pixels.
    width_ = int32_t(Le16(head + 26) & 0x3FFF);
    height_ = int32_t(Le16(head + 28) & 0x3FFF);
  } else {
    // Any other first chunk, lossless pictures among them, is left to libwebp, which gets the
    // whole file. On success the copy stays held.
    if (!ReadHeldCopy(file)) return false;
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (status != VP8_STATUS_OK) {
      ReportFormatFailure(file, int32_t(status));
      Finish();
      return false;
    }
    width_ = features.width;
    height_ = features.height;
  }
  width = width_;
  height = height_;
  return true;
}

// Callers set `width_` and `height_` from the held bytes first: the target check, the row stride
// and the buffer size all depend on them.
bool TPictureWebP::DecodeHeld(TPictureMEM& picture, bool premultiply) {
  if (!CheckDecodeTarget(picture, width_, height_, "WebP")) {
    Finish();
    return false;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    Finish();
    return false;
  }
  // Red, green, blue, alpha in memory whatever the picture's byte order.
  config.output.colorspace = MODE_RGBA;
  // libwebp writes straight into the picture's pixels, in rows without padding. As the memory is
  // marked external, WebPFreeDecBuffer leaves it alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.GetPixels();
  config.output.u.RGBA.stride = width_ * 4;
  config.output.u.RGBA.size = size_t(width_) * size_t(height_) * 4;
  VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
  WebPFreeDecBuffer(&config.output);
  Finish();
  if (status != VP8_STATUS_OK) {
    KES_LOG(kLogError, "error decoding WebP picture, error %d", int32_t(status));
    return false;
  }
  if (premultiply) PremultiplyRgba(picture.GetPixels(), size_t(width_) * size_t(height_));
  return true;
}

// Takes the size from the file again, so it doesn't depend on an earlier ReadHeader.
bool TPictureWebP::Decode(TFile& file, TPictureMEM& picture) {
  if (!ReadHeldCopy(file)) return false;
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
  if (status != VP8_STATUS_OK) {
    ReportFormatFailure(file, int32_t(status));
    Finish();
    return false;
  }
  width_ = features.width;
  height_ = features.height;
  return DecodeHeld(picture, picture.GetPremultiply());
}

// Keeps its own copy, so the caller's block isn't needed for the later DecodeFromMemory. Null data
// leaves the copy empty, which libwebp then refuses.
bool TPictureWebP::ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  Finish();
  try {
    if (data) data_.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    KES_LOG(kLogError, "Load from memory failed, error %d", int32_t(VP8_STATUS_OUT_OF_MEMORY));
    return false;
  }
  held_ = true;
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
  if (status != VP8_STATUS_OK) {
    KES_LOG(kLogError, "Load from memory failed, error %d", int32_t(status));
    Finish();
    return false;
  }
  width = width_ = features.width;
  height = height_ = features.height;
  return true;
}

// Works once per ReadHeaderFromMemory, since decoding drops the copy. Alpha stays straight here,
// whatever the picture's premultiply setting.
bool TPictureWebP::DecodeFromMemory(TPictureMEM& picture) {
  if (!held_) {
    KES_LOG(kLogError, "Load from memory failed: no data");
    return false;
  }
  return DecodeHeld(picture, false);
}

// Writes pieces of at most 16 MiB, so each count fits an int32_t: 40 MiB goes out as 16, 16 and 8.
// Returning 0 makes libwebp stop encoding.
int TPictureWebP::WriteCallback(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<TFileHandle*>(picture->custom_ptr);
  size_t done = 0;
  while (done < size) {
    int32_t chunk = int32_t(std::min<size_t>(size - done, 1u << 24));
    if (out->Write(data + done, chunk) != chunk) return 0;
    done += size_t(chunk);
  }
  return 1;
}

namespace {

// Lossy WebP of the picture's top-left width x height pixels, handed to the
// writer piece by piece; the libwebp error code on failure (-1 for bad
// arguments).
bool EncodeLossy(TPictureMEM& picture, int32_t width, int32_t height, WebPWriterFunction writer, void* custom,
                 int32_t& error) {
  error = -1;
  if (!picture.GetPixels() || width <= 0 || height <= 0 || width > picture.GetPixelWidth() ||
      height > picture.GetPixelHeight())
    return false;
  WebPConfig config;
  // The preset fills the whole config, so the settings below must come after it.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return false;
  config.quality = 75.0f;
  config.alpha_quality = 80;
  config.filter_strength = 20;
  config.use_sharp_yuv = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return false;
  // Must be set before WebPPictureAlloc, which then allocates the ARGB plane rather than the YUV
  // ones.
  pic.use_argb = 1;
  pic.width = width;
  pic.height = height;
  if (!WebPPictureAlloc(&pic)) {
    error = int32_t(pic.error_code);
    return false;
  }
  // ARGB words; rows top-down whatever the picture's storage order.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = picture.GetRow(y);
    // `argb_stride` counts pixels, not bytes.
    uint32_t* d = pic.argb + size_t(y) * size_t(pic.argb_stride);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t r, g, b, a;
      s = picture.ReadPixel(s, r, g, b, a);
      // Opaque red becomes 0xFFFF0000.
      d[x] = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
  }
  pic.writer = writer;
  pic.custom_ptr = custom;
  const bool encoded = WebPEncode(&config, &pic) != 0;
  error = int32_t(pic.error_code);
  WebPPictureFree(&pic);
  return encoded;
}

int AppendToBuffer(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<TMemoryBuffer*>(picture->custom_ptr);
  // The buffer's length is an int32_t: at 2147483000 bytes, a piece above 647 is refused rather
  // than overflowing it.
  if (size > uint32_t(INT32_MAX) - uint32_t(out->GetLength())) return 0;
  const int32_t before = out->GetLength();
  return out->AddData(data, uint32_t(size)) == before + int32_t(size) ? 1 : 0;
}

}  // namespace

bool TPictureWebP::Save(const TString& path, TPictureMEM& picture, int32_t width, int32_t height, int32_t, bool) {
  // Written beside the target and renamed over it once complete.
  const TString partial = path + u".part";
  TFileHandle out;
  if (!out.Open(partial, u"wb")) {
    KES_LOG(kLogWarning, u"Could not create png-file %s", ShownPath(path));
    return false;
  }
  // The handle is closed before the removal, as some platforms won't delete an open file. Whatever
  // was at `path` is still untouched at this point.
  auto fail = [&](int32_t error) {
    out.Close();
    RemoveFile(partial);
    KES_LOG(kLogWarning, u"Error writing webp-file %s, error %d", ShownPath(path), error);
    return false;
  };
  int32_t error = -1;
  // The flush has to succeed too before the new file may replace the target.
  if (!EncodeLossy(picture, width, height, WriteCallback, &out, error) || !out.Flush()) return fail(error);
  out.Close();
  if (!RenameFile(partial, path)) {
    RemoveFile(partial);
    KES_LOG(kLogWarning, u"Error writing webp-file %s, error %d", ShownPath(path), -1);
    return false;
  }
  return true;
}

bool TPictureWebP::EncodeToMemory(TPictureMEM& picture, int32_t width, int32_t height, TMemoryBuffer& out) {
  out.Clear();
  int32_t error = -1;
  if (EncodeLossy(picture, width, height, AppendToBuffer, &out, error)) return true;
  // Pieces may have been appended before the encoder failed.
  out.Clear();
  KES_LOG(kLogWarning, u"Error encoding webp picture in memory, error %d", error);
  return false;
}
