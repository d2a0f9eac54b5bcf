/*
 * Loads PNG images through libpng, from a file or from memory, and saves pictures as PNG. Loading
 * takes two steps that share one libpng read structure: a header call creates it and sets up the
 * conversion to 8-bit RGB or RGBA, then the matching decode call reads the rows, adapts them to
 * the target's transparency mode and releases the structure. A decode without its header call is
 * refused. Saving uses none of that state: it prepares a TPngImage first and then writes it out. A
 * libpng error during reading or writing jumps back to the function that set the current jump
 * point, which returns false.
 */
#include "pictures/picture_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <unordered_map>

#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "pictures/picture_mem.h"

// libpng reports errors by longjmp. The functions that set the jump point
// hold only trivially destructible locals; buffers live in members or in
// objects made before the jump point.

namespace {

// Rows passed to libpng at a time. The row pointer arrays of loading and of full-colour saving
// have exactly this many entries, so no batch may be larger.
constexpr int32_t kBatchRows = 10;

// libpng requires that its error function does not return. The jump ends in ReadInfo, ReadRows or
// WritePng, whichever is running.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  KES_LOG(kLogError, "PNG error: %s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp message) { KES_LOG(kLogMax, "PNG warning: %s", message); }

// libpng replaces a null flush function with its own, which takes the io pointer for a C FILE.
// Here that pointer is a TFileHandle, so an empty function is given; Save flushes the file itself.
void FlushNothing(png_structp) {}

}  // namespace

// Created on first use and returned by reference, so a change made by a caller shows up in later
// saves.
TPngSaveTexts& GetPngSaveTexts() {
  static TPngSaveTexts texts;
  return texts;
}

// Releases the libpng structures of a picture whose header was read but which was never decoded.
TPicturePNG::~TPicturePNG() { Finish(); }

// Ends a read at whatever stage it is, and may be called again, since png_ is then null. The sizes
// and the pass count survive, so only png_ tells whether a header is waiting to be decoded.
bool TPicturePNG::Finish() {
  if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
  png_ = nullptr;
  info_ = nullptr;
  rows_.clear();
  rows_.shrink_to_fit();
  rowPointers_.clear();
  return true;
}

void TPicturePNG::ReadCallback(png_structp png, png_bytep data, size_t length) {
  auto* self = static_cast<TPicturePNG*>(png_get_io_ptr(png));
  size_t got = 0;
  while (got < length) {
    // Capped so that the number of bytes read fits Read's signed 32-bit result.
    int32_t n = self->file_->Read(data + got, uint32_t(std::min<size_t>(length - got, INT32_MAX)));
    if (n <= 0) break;
    got += size_t(n);
  }
  // libpng counts on getting all the bytes it asked for, so a short read has to end in the error
  // jump and not in a return.
  if (got < length) png_error(png, "the file ends early");
  // bytesRead_ is the offset of this chunk from the start of the file, so it may only advance
  // after the call.
  if (self->scrambled_) DescrambleHeaderBytes(data, length, self->bytesRead_, self->key_);
  self->bytesRead_ += int64_t(length);
}

void TPicturePNG::MemoryReadCallback(png_structp png, png_bytep data, size_t length) {
  auto* self = static_cast<TPicturePNG*>(png_get_io_ptr(png));
  // position_ never passes size_, so the subtraction cannot wrap: with 10 bytes of which 8 are
  // used, a request for 3 is refused. Adding length to position_ instead could overflow.
  if (length > self->size_ - self->position_ || !self->data_) png_error(png, "the data ends early");
  std::memcpy(data, self->data_ + self->position_, length);
  self->position_ += length;
}

void TPicturePNG::WriteCallback(png_structp png, png_bytep data, size_t length) {
  // When saving, the io pointer is the output file and not a TPicturePNG as in the two read
  // functions.
  auto* out = static_cast<TFileHandle*>(png_get_io_ptr(png));
  size_t done = 0;
  while (done < length) {
    // Pieces of at most 16 MiB keep the size within a signed 32-bit value.
    int32_t chunk = int32_t(std::min<size_t>(length - done, 1u << 24));
    if (out->Write(data + done, chunk) != chunk) png_error(png, "the file cannot be written");
    done += size_t(chunk);
  }
}

bool TPicturePNG::ReadHeader(TFile& file, int32_t& width, int32_t& height) {
  // An earlier read that was never decoded would otherwise leak when ReadInfo overwrites png_ and
  // info_.
  Finish();
  fromMemory_ = false;
  data_ = nullptr;
  file_ = &file;
  key_ = ScrambledHeaderKey(file);
  scrambled_ = file.IsHeaderScrambled();
  bytesRead_ = 0;
  // Goes together with bytesRead_ = 0: the offsets used for descrambling count from the start of
  // the file.
  if (!file.Seek(0, SEEK_SET)) return false;
  return ReadInfo(width, height);
}

// Only the pointer is kept, so the data must stay valid until DecodeFromMemory has returned.
bool TPicturePNG::ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  Finish();
  file_ = nullptr;
  scrambled_ = false;
  fromMemory_ = true;
  data_ = data;
  // Null data counts as empty, so libpng's first request already fails.
  size_ = data ? size : 0;
  position_ = 0;
  return ReadInfo(width, height);
}

// Creates the read structure and asks for every conversion up front. On success png_ and info_
// stay open for the decode; on failure both are null again.
bool TPicturePNG::ReadInfo(int32_t& width, int32_t& height) {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnPngError, OnPngWarning);
  if (!png_) {
    KES_LOG(kLogError, "PNG error: no read structure");
    return false;
  }
  info_ = png_create_info_struct(png_);
  if (!info_) {
    png_destroy_read_struct(&png_, nullptr, nullptr);
    png_ = nullptr;
    KES_LOG(kLogError, "PNG error: no info structure");
    return false;
  }
  // Errors raised further down in this function arrive here. The structures are members and not
  // locals, so their values are still reliable after the jump.
  if (setjmp(png_jmpbuf(png_))) {
    png_destroy_read_struct(&png_, &info_, nullptr);
    png_ = nullptr;
    info_ = nullptr;
    return false;
  }
  png_set_read_fn(png_, this, fromMemory_ ? MemoryReadCallback : ReadCallback);
  // No signature bytes were consumed beforehand, so libpng reads and checks all of them itself.
  png_set_sig_bytes(png_, 0);
  png_read_info(png_, info_);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png_, info_, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  width_ = w;
  height_ = h;
  bitDepth_ = depth;
  colorType_ = type;
  interlace_ = interlace;
  // Together these requests turn each source format into 8-bit RGB or RGBA. A 2-bit grey of 2, for
  // example, is unpacked, stretched to 170 and repeated for red, green and blue. A tRNS chunk
  // becomes an alpha channel, so a palette image can end up with four channels.
  if (depth == 16) png_set_scale_16(png_);
  if (depth < 8) png_set_packing(png_);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
  if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
  // Has to be asked for before png_read_update_info, which fixes the row layout.
  passes_ = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png_) : 1;
  png_read_update_info(png_, info_);
  // Valid only after the update above; before it libpng still describes the rows as stored in the
  // file.
  sourceBytes_ = png_get_channels(png_, info_) == 4 ? 4 : 3;
  rowBytes_ = png_get_rowbytes(png_, info_);
  // After the transformations a row is 8-bit RGB or RGBA; anything else
  // would let the converters read past it.
  if (rowBytes_ != size_t(w) * size_t(sourceBytes_)) png_error(png_, "unexpected row size after conversion");
  width = int32_t(w);
  height = int32_t(h);
  return true;
}

bool TPicturePNG::Decode(TFile& file, TPictureMEM& picture) {
  // The libpng state and the read position belong to the file given to ReadHeader, so another
  // file, or a header read from memory, is refused.
  if (!png_ || fromMemory_ || file_ != &file) {
    KES_LOG(kLogError, "PNG error: decoding without a header");
    return false;
  }
  return DecodeAll(picture, false);
}

bool TPicturePNG::DecodeFromMemory(TPictureMEM& picture) {
  if (!png_ || !fromMemory_) {
    KES_LOG(kLogError, "PNG error: decoding without a header");
    return false;
  }
  return DecodeAll(picture, true);
}

// Allocates the row buffers before ReadRows sets its jump point, and calls Finish on each way out.
// One header call therefore serves one decode, successful or not.
bool TPicturePNG::DecodeAll(TPictureMEM& picture, bool fromMemory) {
  if (!CheckDecodeTarget(picture, int32_t(width_), int32_t(height_), "PNG")) {
    Finish();
    return false;
  }
  // Interlaced images build up over the passes in a buffer of every row;
  // others need one batch.
  const size_t bufferRows = passes_ > 1 ? size_t(height_) : size_t(std::min<uint32_t>(height_, kBatchRows));
  try {
    // An interlaced 640 x 480 RGB image takes 480 rows of 1,920 bytes, 921,600 in all; without
    // interlacing 10 rows, 19,200 bytes, are enough.
    rows_.assign(bufferRows * rowBytes_, 0);
    rowPointers_.assign(size_t(kBatchRows), nullptr);
  } catch (const std::bad_alloc&) {
    KES_LOG(kLogError, "PNG error: no memory for %u rows", uint32_t(bufferRows));
    Finish();
    return false;
  }
  bool ok = ReadRows(picture, fromMemory);
  Finish();
  return ok;
}

bool TPicturePNG::ReadRows(TPictureMEM& picture, bool fromMemory) {
  // The jump point set in ReadInfo died when that function returned. Without a new one, an error
  // here would jump into a stack frame that no longer exists.
  if (setjmp(png_jmpbuf(png_))) return false;
  const int32_t height = int32_t(height_);
  // Rows that are copied unchanged go straight into the picture.
  const bool direct =
      passes_ == 1 && !fromMemory && sourceBytes_ == 4 && picture.GetTransparency() == eTransparencyAlpha;
  for (int32_t pass = 0; pass < passes_; ++pass) {
    const bool last = pass == passes_ - 1;
    // A height of 25 is read as batches of 10, 10 and 5 rows.
    for (int32_t y = 0; y < height; y += kBatchRows) {
      const int32_t n = std::min(kBatchRows, height - y);
      for (int32_t i = 0; i < n; ++i)
        rowPointers_[size_t(i)] =
            direct ? picture.GetRow(y + i) : rows_.data() + (passes_ > 1 ? size_t(y + i) : size_t(i)) * rowBytes_;
      // Each interlace pass adds to what the earlier ones left, so it has to be given the same
      // buffer rows again.
      png_read_rows(png_, nullptr, rowPointers_.data(), png_uint_32(n));
      // Earlier passes only build the rows up; the last one completes them.
      if (last)
        for (int32_t i = 0; i < n; ++i) ConvertRow(picture, rowPointers_[size_t(i)], y + i, fromMemory);
    }
  }
  // Reads the chunks after the pixels. An error in them fails the decode even though the rows are
  // already converted.
  png_read_end(png_, nullptr);
  return true;
}

// Writes one finished row into the picture. Loads from memory have their own rule and return
// early; for files the picture's transparency mode decides between copying alpha, testing the key
// colour and a plain transfer.
void TPicturePNG::ConvertRow(TPictureMEM& picture, const uint8_t* s, int32_t row, bool fromMemory) const {
  uint8_t* d = picture.GetRow(row);
  const int32_t width = int32_t(width_);
  const int32_t mode = picture.GetTransparency();
  if (fromMemory) {
    // Memory loads: source alpha, no key, no premultiplication; a fully
    // transparent pixel of an alpha picture turns black.
    for (int32_t x = 0; x < width; ++x, s += sourceBytes_) {
      uint8_t a = sourceBytes_ == 4 ? s[3] : 255;
      if (mode == eTransparencyAlpha && a == 0)
        d = picture.WritePixel(d, 0, 0, 0, 0);
      else
        d = picture.WritePixel(d, s[0], s[1], s[2], a);
    }
    return;
  }
  if (mode == eTransparencyAlpha && sourceBytes_ == 4) {
    // The row may have been read into the picture already.
    if (d != s) std::memcpy(d, s, size_t(width) * 4);
    // Works in place after the copy, so it serves rows that were read straight into the picture as
    // well.
    if (picture.GetPremultiply()) PremultiplyRgba(d, size_t(width));
    return;
  }
  if (mode == eTransparencyColorKey) {
    // The key is 0x00BBGGRR: 0x0000ff is pure red. In this mode any alpha in the source is
    // ignored; a matching pixel keeps its colour and gets alpha 0.
    const uint32_t key = picture.GetTranspColor();
    const uint8_t kr = uint8_t(key), kg = uint8_t(key >> 8), kb = uint8_t(key >> 16);
    for (int32_t x = 0; x < width; ++x, s += sourceBytes_) {
      const bool keyed = s[0] == kr && s[1] == kg && s[2] == kb;
      d = picture.WritePixel(d, s[0], s[1], s[2], keyed ? 0 : 255);
    }
    return;
  }
  // An alpha picture with an RGB source also ends up here. Its pixels all get alpha 255, for which
  // premultiplying would change nothing.
  for (int32_t x = 0; x < width; ++x, s += sourceBytes_)
    d = picture.WritePixel(d, s[0], s[1], s[2], sourceBytes_ == 4 ? s[3] : 255);
}

namespace {

// What a PNG save writes, prepared before libpng is involved.
struct TPngImage {
  // Borrowed from the caller of Save, and read until the last batch is written.
  const TPictureMEM* picture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool indexed = false;
  bool rgba = false;
  bool keyed = false;
  png_color key = {0, 0, 0};
  std::vector<png_color> palette;
  // Runs parallel to palette; filled only for an indexed image with a key colour.
  std::vector<png_byte> paletteAlpha;
  // Indexed images: every row; full colour: one batch.
  std::vector<png_byte> rows;
  // Row starts inside rows, so rows must not be resized once these are set.
  std::vector<png_bytep> pointers;
};

// Fills batch rows y .. y + n - 1 of a full-colour image.
void FillBatch(TPngImage& image, int32_t y, int32_t n) {
  const int32_t channels = image.rgba ? 4 : 3;
  for (int32_t i = 0; i < n; ++i) {
    // GetRow counts from the top, so a picture stored bottom-up is still written upright.
    const uint8_t* s = image.picture->GetRow(y + i);
    png_bytep d = image.pointers[size_t(i)];
    for (int32_t x = 0; x < image.width; ++x, d += channels) {
      uint8_t a = 255;
      // ReadPixel undoes the picture's byte order and steps by the picture's pixel size, while d
      // steps by the channels written. A 4-byte picture can thus be saved as plain RGB.
      s = image.picture->ReadPixel(s, d[0], d[1], d[2], a);
      if (image.rgba) d[3] = a;
    }
  }
}

// Does all the writing behind a jump point of its own. The image and the libpng structures belong
// to Save, which cleans them up after success and failure alike.
bool WritePng(png_structp png, png_infop info, TPngImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  const TPngSaveTexts& texts = GetPngSaveTexts();
  png_text text[3];
  // Clears the members that are not set below, which libpng would otherwise read as garbage.
  std::memset(text, 0, sizeof text);
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<char*>("Title");
  text[0].text = const_cast<char*>("Kestralune");
  text[1].compression = PNG_TEXT_COMPRESSION_NONE;
  text[1].key = const_cast<char*>("Author");
  text[1].text = const_cast<char*>(texts.author.c_str());
  text[2].compression = PNG_TEXT_COMPRESSION_zTXt;
  text[2].key = const_cast<char*>("Description");
  text[2].text = const_cast<char*>(texts.description.c_str());
  // Set ahead of png_write_info, so that the texts are stored before the pixel rows.
  png_set_text(png, info, text, 3);
  if (image.indexed) {
    // The header comes first, because libpng checks the palette against its colour type and bit
    // depth.
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, image.palette.data(), int(image.palette.size()));
    if (image.keyed) png_set_tRNS(png, info, image.paletteAlpha.data(), int(image.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    png_write_image(png, image.pointers.data());
  } else {
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 image.rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.keyed) {
      // The first and last members are a palette index and a grey level, which mean nothing in
      // full colour.
      png_color_16 colour = {0, image.key.red, image.key.green, image.key.blue, 0};
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; y += kBatchRows) {
      const int32_t n = std::min(kBatchRows, image.height - y);
      // The same batch buffer is refilled each time, as png_write_rows is done with the rows when
      // it returns.
      FillBatch(image, y, n);
      png_write_rows(png, image.pointers.data(), png_uint_32(n));
    }
  }
  png_write_end(png, nullptr);
  return true;
}

// Indexed when no alpha is asked for and fewer than 256 colours occur; the
// palette is then complete and every row is turned into indices.
void PreparePngImage(TPngImage& image, bool alpha) {
  const TPictureMEM& picture = *image.picture;
  const uint32_t keyColour = picture.GetTranspColor() & 0xffffff;
  image.keyed = picture.GetTransparency() == eTransparencyColorKey;
  image.key = {uint8_t(keyColour), uint8_t(keyColour >> 8), uint8_t(keyColour >> 16)};
  std::unordered_map<uint32_t, uint8_t> index;
  if (!alpha) {
    // The search stops at the 256th colour, when the image is already known to be no candidate for
    // a palette. Indices therefore always fit a byte.
    for (int32_t y = 0; y < image.height && image.palette.size() < 256; ++y) {
      const uint8_t* s = picture.GetRow(y);
      for (int32_t x = 0; x < image.width && image.palette.size() < 256; ++x) {
        uint8_t r, g, b, a;
        s = picture.ReadPixel(s, r, g, b, a);
        const uint32_t colour = r | (g << 8) | (b << 16);
        // emplace succeeds only for a new colour, which is appended in the same step, so the
        // stored index is its position in the palette.
        if (index.emplace(colour, uint8_t(image.palette.size())).second) image.palette.push_back({r, g, b});
      }
    }
  }
  // The test of alpha is needed: with alpha no colours are collected, and an empty palette would
  // pass the size test.
  image.indexed = !alpha && image.palette.size() < 256;
  image.rgba = alpha && picture.GetBytesPerPixel() == 4;
  if (image.indexed) {
    if (image.keyed) {
      image.paletteAlpha.assign(image.palette.size(), 255);
      auto it = index.find(keyColour);
      // If the key colour does not occur in the picture, all palette entries stay opaque.
      if (it != index.end()) image.paletteAlpha[it->second] = 0;
    }
    // One byte per pixel for the whole image, because png_write_image takes all rows at once.
    image.rows.resize(size_t(image.width) * size_t(image.height));
    image.pointers.resize(size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
      const uint8_t* s = picture.GetRow(y);
      png_bytep d = image.rows.data() + size_t(y) * size_t(image.width);
      image.pointers[size_t(y)] = d;
      for (int32_t x = 0; x < image.width; ++x) {
        uint8_t r, g, b, a;
        s = picture.ReadPixel(s, r, g, b, a);
        // Finds an entry for each pixel, because an indexed image is one whose scan above ran to
        // the end.
        d[x] = index[uint32_t(r | (g << 8) | (b << 16))];
      }
    }
  } else {
    const size_t rowBytes = size_t(image.width) * (image.rgba ? 4 : 3);
    image.rows.resize(rowBytes * kBatchRows);
    image.pointers.resize(kBatchRows);
    for (int32_t i = 0; i < kBatchRows; ++i) image.pointers[size_t(i)] = image.rows.data() + rowBytes * size_t(i);
  }
}

}  // namespace

// Writes the top left width x height part of the picture, which may be smaller than its buffer;
// bytesPerPixel must match the buffer. Without alpha the file may become an indexed one.
bool TPicturePNG::Save(const TString& path, TPictureMEM& picture, int32_t width, int32_t height, int32_t bytesPerPixel,
                       bool alpha) {
  // Written beside the target and renamed over it once complete, so a failed
  // save leaves an older file intact.
  const TString partial = path + u".part";
  TFileHandle out;
  if (!out.Open(partial, u"wb")) {
    KES_LOG(kLogWarning, u"Could not create png-file %s", ShownPath(path));
    return false;
  }
  // The file is closed before it is removed, since some platforms refuse to delete an open file.
  auto fail = [&]() {
    out.Close();
    RemoveFile(partial);
    KES_LOG(kLogWarning, u"Error writing png-file %s", ShownPath(path));
    return false;
  };
  // The rows written must lie inside the picture's buffer.
  if (!picture.GetPixels() || width <= 0 || height <= 0 || width > picture.GetPixelWidth() ||
      height > picture.GetPixelHeight() || bytesPerPixel != picture.GetBytesPerPixel())
    return fail();
  TPngImage image;
  image.picture = &picture;
  image.width = width;
  image.height = height;
  try {
    // Runs before any libpng structure exists, so running out of memory here leaves only the
    // partial file to remove.
    PreparePngImage(image, alpha);
  } catch (const std::bad_alloc&) {
    return fail();
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures; only the second one leaves a write structure to destroy.
  if (!info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    return fail();
  }
  png_set_write_fn(png, &out, WriteCallback, FlushNothing);
  const bool written = WritePng(png, info, image);
  png_destroy_write_struct(&png, &info);
  // Flushed before the rename, so that a write error that shows up only now cannot replace the
  // older file.
  if (!written || !out.Flush()) return fail();
  out.Close();
  if (!RenameFile(partial, path)) {
    RemoveFile(partial);
    KES_LOG(kLogWarning, u"Error writing png-file %s", ShownPath(path));
    return false;
  }
  return true;
}
