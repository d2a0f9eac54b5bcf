/*
 * Turns run-length encoded PCX data into pixels of a target picture. ReadHeader has to succeed
 * first: it checks the header, loads the palette of a 256-colour file from the file's end and
 * leaves the sizes in members that decoding relies on. Decode clears the target and then hands the
 * data after the header to one of two decoders, for palette indices or for separate colour planes.
 * Both count a file line as bytesPerLine_ bytes but show only width_ of them.
 */
#include "pictures/picture_pcx.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "pictures/picture_mem.h"

namespace {

// Low byte first, whatever the machine's own order: 0x40 0x01 gives 0x0140, which is 320.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

bool TPicturePCX::ReadHeader(TFile& file, int32_t& width, int32_t& height) {
  int32_t got = 0;
  if (file.Seek(0, SEEK_SET)) {
    // A read may deliver fewer bytes than asked for, so the loop goes on until the header is full
    // or a read yields nothing.
    while (got < kHeaderBytes) {
      int32_t n = file.Read(header_ + got, uint32_t(kHeaderBytes - got));
      if (n <= 0) break;
      got += n;
    }
  }
  if (got < kHeaderBytes) {
    KES_LOG(kLogError, "PCX error: header of %d bytes", got);
    return false;
  }
  // Both edges belong to the picture, hence the + 1: 0 and 319 give a width of 320.
  width_ = uint16_t(Le16(header_ + 8) - Le16(header_ + 4) + 1);
  height_ = uint16_t(Le16(header_ + 10) - Le16(header_ + 6) + 1);
  // A side of 65,536 wraps to 0, as does Xmax one below Xmin: no picture.
  if (width_ == 0 || height_ == 0) {
    KES_LOG(kLogError, "PCX error: a picture of %dx%d pixels", width_, height_);
    return false;
  }
  bytesPerLine_ = Le16(header_ + 66);
  // A line shorter than the picture could never fill a row, and 0 would
  // never end one.
  if (bytesPerLine_ == 0 || bytesPerLine_ < width_) {
    KES_LOG(kLogError, "PCX error: %d bytes per line for a width of %d", bytesPerLine_, width_);
    return false;
  }
  paletted_ = header_[65] == 1;
  if (paletted_) {
    uint8_t block[kPaletteBlockBytes];
    got = 0;
    if (file.Seek(-kPaletteBlockBytes, SEEK_END)) {
      while (got < kPaletteBlockBytes) {
        int32_t n = file.Read(block + got, uint32_t(kPaletteBlockBytes - got));
        if (n <= 0) break;
        got += n;
      }
    }
    // got is tested before block[0], which is unset when nothing could be read.
    if (got < 1 || block[0] != 12 || got < kPaletteBlockBytes) {
      KES_LOG(kLogError, "PCX error: no 256-colour palette at the end of the file");
      return false;
    }
    // Packed as 0x00BBGGRR, so that an entry compares directly with the key colour: red 255, green
    // 128, blue 0 becomes 0x0080ff.
    for (int32_t i = 0; i < 256; ++i)
      palette_[i] = uint32_t(block[1 + 3 * i]) | (uint32_t(block[2 + 3 * i]) << 8) | (uint32_t(block[3 + 3 * i]) << 16);
  }
  width = width_;
  height = height_;
  return true;
}

bool TPicturePCX::Decode(TFile& file, TPictureMEM& picture) {
  if (!CheckDecodeTarget(picture, width_, height_, "PCX")) return false;
  ClearPixels(picture);
  // Missing pixel data is no failure: the picture stays cleared and counts as decoded.
  if (!file.Seek(kHeaderBytes, SEEK_SET)) return true;
  if (paletted_)
    DecodePaletted(file, picture);
  else
    DecodePlanes(file, picture);
  return true;
}

void TPicturePCX::DecodePaletted(TFile& file, TPictureMEM& picture) const {
  TByteReader in(file);
  const bool keyed = picture.GetTransparency() == eTransparencyColorKey;
  const uint32_t key = picture.GetTranspColor() & 0xffffff;
  // The finished 4-byte pixel of every index, alone and in a run: a keyed
  // pixel of a run is written black, a single one keeps its colour.
  uint8_t single[256][4], inRun[256][4];
  for (int32_t i = 0; i < 256; ++i) {
    const uint32_t colour = palette_[i];
    const bool transparent = keyed && colour == key;
    const uint32_t shown = transparent ? 0 : colour;
    const uint8_t alpha = transparent ? 0 : 255;
    picture.WritePixel(single[i], uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), alpha);
    picture.WritePixel(inRun[i], uint8_t(shown), uint8_t(shown >> 8), uint8_t(shown >> 16), alpha);
  }
  int32_t row = 0, column = 0;
  uint8_t* out = picture.GetRow(0);
  uint8_t byte = 0;
  while (row < height_ && in.Next(byte)) {
    int32_t count = 1;
    const uint8_t* pixel = nullptr;
    // From 192 up the low six bits are a run length and the next byte is the index: 0xC5 0x07
    // gives five pixels of index 7. An index of 192 or more can therefore only come as a run, if
    // need be of one. A length of 0 uses up its index byte and draws nothing.
    if (byte >= 192) {
      count = byte & 63;
      if (!in.Next(byte)) break;
      pixel = inRun[byte];
    } else {
      pixel = single[byte];
    }
    for (int32_t i = 0; i < count; ++i) {
      // Padding is counted but not stored: with a width of 5 and 6 bytes per line the sixth is
      // skipped.
      if (column < width_) std::memcpy(out + int64_t(column) * 4, pixel, 4);
      if (++column == bytesPerLine_) {
        column = 0;
        // After the last row this address is not used, as the break and the outer row test end the
        // decoding.
        out = picture.GetRow(++row);
        // The rest of a run that reached the end of the line is dropped.
        break;
      }
    }
  }
}

void TPicturePCX::DecodePlanes(TFile& file, TPictureMEM& picture) const {
  std::vector<uint8_t> lines;
  try {
    // One row of the file: the red plane, then green, then blue, each bytesPerLine_ long.
    lines.assign(size_t(bytesPerLine_) * 3, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  TByteReader in(file);
  const bool keyed = picture.GetTransparency() == eTransparencyColorKey;
  const uint32_t key = picture.GetTranspColor() & 0xffffff;
  int32_t row = 0, column = 0, plane = 0;
  uint8_t byte = 0;
  while (row < height_ && in.Next(byte)) {
    int32_t count = 1;
    if (byte >= 192) {
      count = byte & 63;
      if (!in.Next(byte)) break;
    }
    for (int32_t i = 0; i < count; ++i) {
      // With 4 bytes per line, a run of 5 that starts at column 2 of the red plane fills its last
      // two bytes and the first three of green.
      lines[size_t(plane) * size_t(bytesPerLine_) + size_t(column)] = byte;
      if (++column < bytesPerLine_) continue;
      // A run goes on into the next plane, but not into the next row.
      column = 0;
      if (++plane < 3) continue;
      plane = 0;
      uint8_t* out = picture.GetRow(row);
      const uint8_t* red = lines.data();
      const uint8_t* green = red + bytesPerLine_;
      const uint8_t* blue = green + bytesPerLine_;
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t colour = uint32_t(red[x]) | (uint32_t(green[x]) << 8) | (uint32_t(blue[x]) << 16);
        // A keyed pixel keeps its colour here and only gets alpha 0, in a run or alone.
        out = picture.WritePixel(out, red[x], green[x], blue[x], keyed && colour == key ? 0 : 255);
      }
      ++row;
      break;
    }
  }
}
