/*
 * Decodes JPEG data from a file or from memory into a picture's pixel buffer, or reads only its
 * width and height, with libjpeg doing the work. Both kinds of input end in RunDecoder, which sets
 * up the library, installs the callbacks and, without a target picture, stops after the header.
 * The callbacks find their state through client_data, which points at one TJpegReader per run.
 * File input arrives in blocks through TJpegFileStream, while memory input is handed over in one
 * piece. The memory route needs ReadHeaderFromMemory first, since DecodeFromMemory works on the
 * pointer stored there.
 */
#include "pictures/picture_jpg.h"

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>
#include <new>

#include "foundation/io/file.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "pictures/picture_mem.h"

// libjpeg reports errors by longjmp: the function that sets the jump point
// holds only trivially destructible locals, the decoder state lives in one
// heap object made before it.

namespace {

constexpr size_t kInputBlock = 65536;
// Work memory of the decoder beyond the picture's buffer (progressive
// files keep every coefficient).
constexpr long kMaxDecoderMemory = 1L << 30;

// The state of one decoder run. Its stream pointer selects the input: set, the data comes from the
// file; null, it comes from the memory fields.
struct TJpegReader {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  TJpegFileStream* stream = nullptr;
  // Memory input: the whole buffer is handed over at the first fill.
  const uint8_t* memory = nullptr;
  size_t memorySize = 0;
  bool memoryGiven = false;
  // Memory data ran out before the image ended.
  bool memoryCut = false;
  // Holds file data between fills, and for both kinds of input the two bytes of an inserted end
  // marker.
  JOCTET block[kInputBlock];
};

TJpegReader& ReaderOf(j_common_ptr info) { return *reinterpret_cast<TJpegReader*>(info->client_data); }

// libjpeg expects error_exit not to return. The jump lands in RunDecoder, which destroys the
// decoder and returns false.
[[noreturn]] void OnError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  KES_LOG(kLogError, "JPEG error: %s", message);
  longjmp(ReaderOf(info).jump, 1);
}

void OnMessage(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  KES_LOG(kLogMax, "JPEG warning: %s", message);
}

// Counts scans while libjpeg works through the input: scan 500 still passes, scan 501 ends the run
// in the same way as a decoding error.
void OnProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > TPictureJPG::kMaxScans) {
    KES_LOG(kLogError, "JPEG error: more than %d scans", TPictureJPG::kMaxScans);
    longjmp(ReaderOf(info).jump, 1);
  }
}

void InitSource(j_decompress_ptr) {}

// Supplies data or an end marker and returns TRUE, or leaves through ERREXIT. It never asks
// libjpeg to suspend, so the callers need no way to resume later.
boolean FillInput(j_decompress_ptr info) {
  TJpegReader& r = ReaderOf(reinterpret_cast<j_common_ptr>(info));
  if (!r.stream) {
    if (!r.memoryGiven && r.memorySize > 0) {
      r.memoryGiven = true;
      info->src->next_input_byte = r.memory;
      info->src->bytes_in_buffer = r.memorySize;
      return TRUE;
    }
    // Reached when the single buffer is used up, or at the first fill when there are no bytes. The
    // flag lets RunDecoder refuse the image, although the inserted marker allows libjpeg to finish
    // normally.
    r.memoryCut = true;
    WARNMS(info, JWRN_JPEG_EOF);
    r.block[0] = 0xFF;
    r.block[1] = JPEG_EOI;
    info->src->next_input_byte = r.block;
    info->src->bytes_in_buffer = 2;
    return TRUE;
  }
  bool atEnd = false;
  // The end flag can be ignored here: a short last block is still passed on, and the next call
  // returns 0, which leads to the inserted marker.
  int32_t n = r.stream->Read(r.block, int32_t(kInputBlock), atEnd);
  if (n < 0) ERREXIT(info, JERR_FILE_READ);
  if (n == 0) {
    // A cut file ends in an inserted end marker, as libjpeg's own sources do.
    WARNMS(info, JWRN_JPEG_EOF);
    r.block[0] = 0xFF;
    r.block[1] = JPEG_EOI;
    n = 2;
  }
  info->src->next_input_byte = r.block;
  info->src->bytes_in_buffer = size_t(n);
  return TRUE;
}

// A skip may reach beyond the buffered bytes. With 2000 bytes left and 5000 to skip, the loop uses
// up the 2000, refills, and the remaining 3000 are stepped over in the new block. Past the end of
// the data each fill still brings two bytes, so the loop ends.
void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  while (count > long(info->src->bytes_in_buffer)) {
    count -= long(info->src->bytes_in_buffer);
    FillInput(info);
  }
  info->src->next_input_byte += count;
  info->src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

// CMYK as libjpeg hands it over: Adobe's files store the inks inverted.
void CmykToRgba(uint8_t* p, int32_t width, bool inverted) {
  for (int32_t x = 0; x < width; ++x, p += 4) {
    uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    // After this step 255 means no ink, for both kinds of file. A colour value of 200 with a black
    // value of 128 then gives 200 * 128 / 255 = 100.
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = uint8_t(c * k / 255);
    p[1] = uint8_t(m * k / 255);
    p[2] = uint8_t(y * k / 255);
    p[3] = 255;
  }
}

// The header alone (picture null) or the whole image into the picture.
bool RunDecoder(TJpegReader& r, TPictureMEM* picture, int32_t& width, int32_t& height) {
  jpeg_decompress_struct& info = r.info;
  info.err = jpeg_std_error(&r.errors);
  r.errors.error_exit = OnError;
  r.errors.output_message = OnMessage;
  // Set before jpeg_create_decompress, because that call can already fail and OnError needs the
  // pointer to find the jump buffer.
  info.client_data = &r;
  // Must come before the first libjpeg call that can raise an error. Every later error returns
  // here a second time with a nonzero value.
  if (setjmp(r.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.client_data = &r;
  // The memory manager and the source and progress pointers can be set only now, as
  // jpeg_create_decompress builds the one and clears the others.
  info.mem->max_memory_to_use = kMaxDecoderMemory;
  r.source.init_source = InitSource;
  r.source.fill_input_buffer = FillInput;
  r.source.skip_input_data = SkipInput;
  r.source.resync_to_restart = jpeg_resync_to_restart;
  r.source.term_source = TermSource;
  r.source.bytes_in_buffer = 0;
  r.source.next_input_byte = nullptr;
  info.src = &r.source;
  r.progress.progress_monitor = OnProgress;
  info.progress = &r.progress;
  jpeg_read_header(&info, TRUE);
  width = int32_t(info.image_width);
  height = int32_t(info.image_height);
  if (!picture) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  bool cmyk = false;
  // Both output formats chosen here have four bytes per pixel, so a CMYK row fits the picture's
  // row and can be converted in place.
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      info.out_color_space = JCS_EXT_RGBA;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      KES_LOG(kLogError, "JPEG error: colour space %d is not supported", int32_t(info.jpeg_color_space));
      jpeg_destroy_decompress(&info);
      return false;
  }
  // Nothing here reserves pixels, so the caller must have prepared the picture. A target that is
  // turned down ends the run before any row is written.
  if (!CheckDecodeTarget(*picture, width, height, "JPEG")) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  // Rows are written straight into the picture, so a row must be exactly width * 4 bytes.
  if (info.output_width != JDIMENSION(width) || info.output_height != JDIMENSION(height) ||
      info.output_components != 4) {
    KES_LOG(kLogError, "JPEG error: the decoder gives %ux%u pixels of %d bytes", unsigned(info.output_width),
            unsigned(info.output_height), info.output_components);
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture->GetRow(int32_t(info.output_scanline));
    // If no row came, output_scanline has not moved and the same row is requested again;
    // converting it before it has arrived would change the wrong bytes.
    if (jpeg_read_scanlines(&info, &row, 1) != 1) continue;
    if (cmyk) CmykToRgba(row, width, info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // A file keeps what arrived of a cut image; memory data from a script is
  // refused whole rather than shown half grey.
  if (r.memoryCut) {
    // Tested after jpeg_finish_decompress, because that call reads on to the end marker and may
    // itself run out of data.
    KES_LOG(kLogError, "JPEG error: the data ends inside the image");
    return false;
  }
  return true;
}

bool Run(TFile& file, TPictureMEM* picture, int32_t& width, int32_t& height) {
  // Each run starts at the beginning of the file, so decoding after a header read parses the
  // header again.
  if (!file.IsOpened() || !file.Seek(0, SEEK_SET)) {
    KES_LOG(kLogError, u"JPEG error: %s is not open", ShownPath(file.GetFileName()));
    return false;
  }
  // The parentheses zero the whole object, including the decoder struct, so
  // jpeg_destroy_decompress can also run after an early failure. The object belongs to this
  // function, which a jump into RunDecoder does not skip.
  std::unique_ptr<TJpegReader> reader(new (std::nothrow) TJpegReader());
  if (!reader) return false;
  TJpegFileStream stream(&file);
  reader->stream = &stream;
  return RunDecoder(*reader, picture, width, height);
}

bool RunMemory(const uint8_t* data, size_t size, TPictureMEM* picture, int32_t& width, int32_t& height) {
  std::unique_ptr<TJpegReader> reader(new (std::nothrow) TJpegReader());
  if (!reader) return false;
  reader->memory = data;
  reader->memorySize = data ? size : 0;
  return RunDecoder(*reader, picture, width, height);
}

}  // namespace

bool TPictureJPG::ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  // Only the pointer is kept, not a copy, and it stays set even when the header turns out to be
  // unreadable. Finish clears it.
  memory_ = data;
  memorySize_ = size;
  return RunMemory(data, size, nullptr, width, height);
}

bool TPictureJPG::DecodeFromMemory(TPictureMEM& picture) {
  if (!memory_) {
    KES_LOG(kLogError, "JPEG error: no memory header was read");
    return false;
  }
  int32_t width = 0, height = 0;
  return RunMemory(memory_, memorySize_, &picture, width, height);
}

int32_t TJpegFileStream::Read(uint8_t* buffer, int32_t count, bool& atEnd) {
  if (!file_ || failed_) return -1;
  if (atEnd_) {
    atEnd = true;
    return 0;
  }
  int32_t got = 0;
  // One read may deliver less than requested, so this goes on until the block is full or nothing
  // more comes. A file of 70000 bytes read in blocks of 65536 gives 65536, then 4464 with the end
  // flag, then 0.
  while (got < count) {
    int32_t n = file_->Read(buffer + got, uint32_t(count - got));
    if (n <= 0) break;
    got += n;
  }
  if (got == count) return got;
  if (file_->Eof()) {
    atEnd_ = true;
    atEnd = true;
    return got;
  }
  // Stopping short without being at the end is an error. The bytes already read are dropped, and
  // later calls fail without touching the file.
  failed_ = true;
  return -1;
}

bool TPictureJPG::ReadHeader(TFile& file, int32_t& width, int32_t& height) { return Run(file, nullptr, width, height); }

bool TPictureJPG::Decode(TFile& file, TPictureMEM& picture) {
  int32_t width = 0, height = 0;
  return Run(file, &picture, width, height);
}
