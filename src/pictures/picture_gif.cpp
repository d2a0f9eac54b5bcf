/*
 * Decodes the first image of a GIF into 4-byte pixels in two steps. ReadHeader walks the file to
 * the image data and leaves the palette, size, interlace flag, code size and data offset in the
 * object; Decode relies on these, seeks back to that offset and runs the LZW loop. Bytes pass from
 * the sub-blocks through NextDataByte into ReadCode, which cuts them into codes of growing width,
 * while NextRow picks the row each decoded index lands in. A broken header is refused, but image
 * data that stops early still counts as success, with the unreached rows cleared.
 */
#include "pictures/picture_gif.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "pictures/picture_mem.h"

namespace {

constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kTrailer = 0x3B;

// Low byte first: the bytes 0x40 0x01 give 0x0140, which is 320. `out` stays unchanged when the
// read falls short.
bool ReadLe16(TByteReader& in, int32_t& out) {
  uint8_t b[2];
  if (!in.Read(b, 2)) return false;
  out = b[0] | (b[1] << 8);
  return true;
}

}  // namespace

// Red goes into the low byte, so FF 80 00 becomes 0x0080FF, the layout Decode unpacks and compares
// with the colour key. `entries` must not exceed the 256 slots of palette_.
bool TPictureGIF::ReadColourTable(TByteReader& in, int32_t entries) {
  for (int32_t i = 0; i < entries; ++i) {
    uint8_t rgb[3];
    if (!in.Read(rgb, 3)) return false;
    palette_[i] = uint32_t(rgb[0]) | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16);
  }
  return true;
}

bool TPictureGIF::ReadHeader(TFile& file, int32_t& width, int32_t& height) {
  for (int32_t n = 0; n <= kMaxCodeBits; ++n) masks_[n] = (1u << n) - 1;
  // Indices beyond a short colour table then decode as colour 0 instead of something left from
  // before.
  std::memset(palette_, 0, sizeof palette_);
  auto fail = [](const char* why) {
    KES_LOG(kLogError, "GIF error: %s", why);
    return false;
  };
  if (!file.Seek(0, SEEK_SET)) return fail("the file cannot be read");
  TByteReader in(file);
  uint8_t signature[6];
  if (!in.Read(signature, 6) || std::memcmp(signature, "GIF", 3) != 0) return fail("no GIF signature");
  uint8_t packed = 0;
  if (!in.Skip(4) || !in.Next(packed) || !in.Skip(2)) return fail("the screen descriptor is cut");
  // The low three bits hold the table size as a power of two: 0 means 2 entries, 7 means 1 << 8 =
  // 256.
  if ((packed & 0x80) && !ReadColourTable(in, 1 << ((packed & 7) + 1))) return fail("the colour table is cut");
  // Up to the first image; an extension is skipped block by block, so a
  // separator byte inside it does not count.
  for (;;) {
    uint8_t b = 0;
    if (!in.Next(b)) return fail("no image in the file");
    if (b == kImageSeparator) break;
    if (b == kTrailer) return fail("no image in the file");
    if (b != kExtensionIntroducer) continue;
    uint8_t label = 0, length = 0;
    if (!in.Next(label) || !in.Next(length)) return fail("an extension is cut");
    while (length != 0) {
      if (!in.Skip(length) || !in.Next(length)) return fail("an extension is cut");
    }
  }
  int32_t w = 0, h = 0;
  if (!in.Skip(4) || !ReadLe16(in, w) || !ReadLe16(in, h) || !in.Next(packed))
    return fail("the image descriptor is cut");
  interlaced_ = (packed & 0x40) != 0;
  // A local table overwrites the global one from index 0, so a shorter one leaves the higher
  // global entries in place.
  if ((packed & 0x80) && !ReadColourTable(in, 1 << ((packed & 7) + 1))) return fail("the local colour table is cut");
  uint8_t minimum = 0;
  if (!in.Next(minimum)) return fail("the image data is missing");
  if (minimum < 2 || minimum > 9) {
    KES_LOG(kLogError, "GIF error: code size %d", int32_t(minimum));
    return false;
  }
  minCodeSize_ = minimum;
  width_ = w;
  height_ = h;
  // This is the offset of the first sub-block's length byte, where Decode starts with a reader of
  // its own.
  dataStart_ = in.Position();
  width = w;
  height = h;
  return true;
}

// Hides the sub-block framing from ReadCode. Once a zero length or the end of the file is met,
// dataEnded_ keeps later calls from reading on into whatever follows.
bool TPictureGIF::NextDataByte(TByteReader& in, uint8_t& out) {
  if (blockLeft_ == 0) {
    uint8_t length = 0;
    if (dataEnded_ || !in.Next(length) || length == 0) {
      dataEnded_ = true;
      return false;
    }
    // A block cut by the end of the file still hands out what it has.
    int32_t got = 0;
    while (got < length && in.Next(block_[got])) ++got;
    if (got < length) dataEnded_ = true;
    if (got == 0) return false;
    blockLeft_ = got;
    blockAt_ = 0;
  }
  out = block_[blockAt_++];
  --blockLeft_;
  return true;
}

// Starts with the unused upper bits of currentByte_ and puts whole bytes above them. With 3 bits
// left and a width of 9, one more byte makes 11 bits: the low 9 are the code and 2 stay for the
// next call.
int32_t TPictureGIF::ReadCode(TByteReader& in) {
  uint8_t b = 0;
  if (bitsLeft_ == 0) {
    if (!NextDataByte(in, b)) return -1;
    currentByte_ = b;
    bitsLeft_ = 8;
  }
  uint32_t code = currentByte_ >> (8 - bitsLeft_);
  int32_t have = bitsLeft_;
  while (have < codeSize_) {
    if (!NextDataByte(in, b)) return -1;
    currentByte_ = b;
    code |= uint32_t(b) << have;
    have += 8;
  }
  bitsLeft_ = have - codeSize_;
  return int32_t(code & masks_[codeSize_]);
}

// An interlaced image of height 5 is visited in the order 0, 4, 2, 1, 3.
bool TPictureGIF::NextRow() {
  if (!interlaced_) return ++row_ < height_;
  static const int32_t kStep[5] = {0, 8, 8, 4, 2};
  static const int32_t kStart[5] = {0, 0, 4, 2, 1};
  row_ += kStep[pass_];
  // A loop, because small images have empty passes: at height 2 the starts 4 and 2 are both
  // skipped before row 1.
  while (row_ >= height_) {
    if (pass_ == 4) return false;
    ++pass_;
    row_ = kStart[pass_];
  }
  return true;
}

bool TPictureGIF::Decode(TFile& file, TPictureMEM& picture) {
  if (!CheckDecodeTarget(picture, width_, height_, "GIF")) return false;
  ClearPixels(picture);
  if (width_ == 0 || height_ == 0 || !file.Seek(dataStart_, SEEK_SET)) return true;
  std::vector<uint8_t> stack, suffix;
  std::vector<int32_t> prefix;
  try {
    stack.assign(kTableSize, 0);
    suffix.assign(kTableSize, 0);
    prefix.assign(kTableSize, 0);
  } catch (const std::bad_alloc&) {
    return true;
  }
  TByteReader in(file);
  // With a minimum size of 8, clear is 256, end is 257, the first free entry is 258, and codes
  // start 9 bits wide.
  clearCode_ = 1 << minCodeSize_;
  endCode_ = clearCode_ + 1;
  firstFree_ = clearCode_ + 2;
  nextFree_ = firstFree_;
  codeSize_ = minCodeSize_ + 1;
  capacity_ = 1 << codeSize_;
  blockLeft_ = 0;
  bitsLeft_ = 0;
  blockAt_ = 0;
  dataEnded_ = false;
  row_ = 0;
  pass_ = 1;
  // With interlacing the first pass can be empty only for an empty image.
  if (interlaced_ && row_ >= height_) return true;

  const bool keyed = picture.GetTransparency() == eTransparencyColorKey;
  const uint32_t key = picture.GetTranspColor() & 0xffffff;
  int32_t column = 0;
  bool done = false;
  uint8_t* out = picture.GetRow(row_);
  // The finished 4-byte pixel of every palette index.
  uint8_t pixels[256][4];
  for (int32_t i = 0; i < 256; ++i) {
    const uint32_t colour = palette_[i];
    picture.WritePixel(pixels[i], uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                       keyed && colour == key ? 0 : 255);
  }
  auto output = [&](uint8_t index) {
    std::memcpy(out + int64_t(column) * 4, pixels[index], 4);
    if (++column == width_) {
      column = 0;
      if (NextRow())
        out = picture.GetRow(row_);
      else
        done = true;
    }
  };
  int32_t oldCode = 0;
  uint8_t firstChar = 0;
  while (!done) {
    int32_t code = ReadCode(in);
    if (code < 0 || code == endCode_) break;
    if (code == clearCode_) {
      codeSize_ = minCodeSize_ + 1;
      capacity_ = 1 << codeSize_;
      nextFree_ = firstFree_;
      // Repeated clear codes collapse into one. The code after them stands for itself and adds no
      // table entry, as there is no previous string to extend.
      do code = ReadCode(in);
      while (code == clearCode_);
      if (code < 0 || code == endCode_) break;
      if (code >= nextFree_) code = 0;
      oldCode = code;
      firstChar = uint8_t(code);
      output(firstChar);
      continue;
    }
    int32_t sp = 0;
    int32_t walk = code;
    // The code may name the entry about to be made: the previous string plus its own first index.
    // If 5 was the first code and 258 follows, the output is 5 5.
    if (code >= nextFree_) {
      stack[size_t(sp++)] = firstChar;
      walk = oldCode;
    }
    // Damaged data can link entries in a circle; no true chain is longer
    // than the table.
    while (walk >= firstFree_ && sp < kTableSize - 1) {
      // The chain runs from last index to first, so the stack turns it round for output.
      stack[size_t(sp++)] = suffix[size_t(walk)];
      walk = prefix[size_t(walk)];
    }
    if (walk >= firstFree_) break;
    const uint8_t root = uint8_t(walk);
    stack[size_t(sp++)] = root;
    if (nextFree_ < capacity_) {
      suffix[size_t(nextFree_)] = root;
      prefix[size_t(nextFree_)] = oldCode;
      ++nextFree_;
    }
    oldCode = code;
    firstChar = root;
    // The width grows as soon as the table fills: when nextFree_ reaches 512, codes become 10 bits
    // wide. At 12 bits the table stays as it is until a clear code.
    if (nextFree_ >= capacity_ && codeSize_ < kMaxCodeBits) {
      capacity_ *= 2;
      ++codeSize_;
    }
    while (sp > 0 && !done) output(stack[size_t(--sp)]);
  }
  return true;
}
