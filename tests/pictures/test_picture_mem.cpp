// Picture memory: reservation limits on the heap and in memory blocks, rows
// in both storage orders, pixel access, click masks, scaling and copies.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "pictures/picture_format.h"
#include "pictures/picture_mem.h"
#include "support/log_capture.h"

// The refused heap reservation below must come back as null under the
// address and thread sanitizers too, rather than end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The sanitizer runtimes look these functions up by their plain names, hence the C linkage. In a
// build without that sanitizer nothing calls them.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The start of the warning for a refused size. Counting it tells a refusal by the limits from a
// failed allocation, which has its own message.
constexpr char kInvalid[] = "Image size of";

// Gives the picture a path so that tests can check that messages name the image. It returns the
// picture's address so that Reserve can follow in the same expression.
TPictureMEM* Sized(TPictureMEM& p, int32_t w, int32_t h) {
  p.SetPath(TCompactString("pics/test.png"));
  p.SetSize(w, h);
  return &p;
}

// Checks both sides of each limit. A refusal must leave no pixels and log one warning that names
// the image; a success must set a stride without padding.
TEST(PictureMem, ReserveRefusesSidesAndBuffersBeyondTheLimits) {
  struct Case {
    int32_t width, height;
    bool alpha;
    bool reserves;
  };
  // A side may be 100000 but not 100001. 46341 is the smallest side whose square, 2147488281, no
  // longer fits a signed 32-bit number, and 65536 * 65536 wraps to 0 in 32 bits, which would pass
  // a careless check.
  const Case cases[] = {
      {100000, 1, true, true},
      {100001, 1, true, false},
      {1, 100000, false, true},
      {1, 100001, false, false},
      {-1, 5, true, false},
      {5, -1, true, false},
      {0, 0, true, true},
      // The products of these overflow 32 bits; in 64 bits they exceed 2 GiB.
      {100000, 100000, true, false},
      {46341, 46341, true, false},
      {65536, 65536, false, false},
  };
  for (const Case& c : cases) {
    TPictureMEM p;
    Sized(p, c.width, c.height);
    TLogCapture log(kLogWarning);
    EXPECT_EQ(p.Reserve(c.alpha), c.reserves) << c.width << "x" << c.height;
    // The 0 x 0 case belongs to the successes: its buffer size is 0, yet the pixel pointer must
    // not be null.
    EXPECT_EQ(p.GetPixels() != nullptr, c.reserves) << c.width << "x" << c.height;
    EXPECT_EQ(log.Count(kInvalid), c.reserves ? 0 : 1) << log.Joined();
    if (c.reserves) {
      EXPECT_EQ(p.GetBytesPerPixel(), c.alpha ? 4 : 3);
      EXPECT_EQ(p.GetStride(), c.width * (c.alpha ? 4 : 3));
      EXPECT_EQ(p.GetPixelBufferSize(), int64_t(p.GetStride()) * c.height);
      // Touching the whole buffer lets the address sanitizer catch an allocation smaller than the
      // reported size.
      if (p.GetPixelBufferSize() > 0) std::memset(p.GetPixels(), 0x5A, size_t(p.GetPixelBufferSize()));
    } else {
      EXPECT_NE(log.Joined().find("pics/test.png"), std::string::npos) << log.Joined();
    }
  }
}

// SetSize only changes the wanted size; Reserve takes it over as the pixel size once it passes the
// limits. After a refusal the old 7 x 3 remains, but the old pixels are gone, so the pixel size
// alone does not prove that there is a buffer.
TEST(PictureMem, InvalidSizeKeepsThePreviousPixelSize) {
  TPictureMEM p;
  ASSERT_TRUE(Sized(p, 7, 3)->Reserve(true));
  p.SetSize(100001, 3);
  EXPECT_FALSE(p.Reserve(true));
  EXPECT_EQ(p.GetPixelWidth(), 7);
  EXPECT_EQ(p.GetPixelHeight(), 3);
  EXPECT_EQ(p.GetPixels(), nullptr);
  EXPECT_EQ(p.GetPixelBufferSize(), 0);
}

TEST(PictureMem, BlockHoldsWhatFitsBehindItsFillOffset) {
  // 16 MiB is exactly 2048 * 2048 * 4, so the first case fills the block to its last byte.
  TMemoryBlock block(16 << 20, "Texture Memory");
  ASSERT_NE(block.buffer, nullptr);
  struct Case {
    int32_t fillOffset;
    int32_t width, height;
    bool fits;
    const char* sizeKb;
    const char* roomKb;
  };
  // One more row adds 8192 bytes, giving 16392 KB against 16384. With 1 MiB already taken, the
  // picture that just fitted before finds only 15360 KB. In the last case four bytes are rounded
  // down to 0 KB and still do not fit.
  const Case cases[] = {
      {0, 2048, 2048, true, "", ""},
      {0, 2048, 2049, false, "(16392 KB)", "is 16384 KB"},
      // A block that already holds a picture offers only what is left.
      {1 << 20, 2048, 2048, false, "(16384 KB)", "is 15360 KB"},
      {1 << 20, 1024, 1024, true, "", ""},
      {16 << 20, 1, 1, false, "(0 KB)", "is 0 KB"},
  };
  for (const Case& c : cases) {
    // The test moves the offset itself, since reserving memory does not advance it.
    block.fillOffset = c.fillOffset;
    TPictureMEM p;
    p.SetMemoryBlock(&block);
    Sized(p, c.width, c.height);
    TLogCapture log(kLogError);
    EXPECT_EQ(p.Reserve(true), c.fits) << c.fillOffset << " " << c.width << "x" << c.height;
    // Unlike a side beyond the limits, a picture too big for its block has a valid size, so the
    // pixel size is taken over even though no memory is.
    EXPECT_EQ(p.GetPixelWidth(), c.width);
    EXPECT_EQ(p.GetPixelHeight(), c.height);
    if (c.fits) {
      EXPECT_EQ(p.GetPixels(), block.buffer.get() + c.fillOffset);
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
      std::memset(p.GetPixels(), 1, size_t(p.GetPixelBufferSize()));
    } else {
      EXPECT_EQ(p.GetPixels(), nullptr);
      ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
      EXPECT_NE(log.lines[0].find(c.sizeKb), std::string::npos) << log.lines[0];
      EXPECT_NE(log.lines[0].find(c.roomKb), std::string::npos) << log.lines[0];
      // The message must name the settings that enlarge the block, as that is what a user can
      // change.
      EXPECT_NE(log.lines[0].find("GamePreloadedPicBufferSize/GamePicBufferSize"), std::string::npos);
    }
    // The block stays the block's: releasing and destroying the picture must
    // not free it (the sanitizer sees a bad free).
    p.ReleasePixels();
  }
  // This is the offset set for the last case. Neither the refused reservation nor the release has
  // moved it.
  EXPECT_EQ(block.fillOffset, 16 << 20);
}

// Reads the address space now in use from the "VmSize:" line, given in kB. The name is 7
// characters long, and stoll skips the blanks before the number and stops at the unit, so "VmSize:
// 2048 kB" gives 2097152. Returns -1 if there is no such line.
int64_t VirtualBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

// Makes a real allocation fail by limiting the address space of the process. The picture needs
// 16384 * 16384 * 4 bytes, or 1 GiB, which is within the size limits, so the failure must come
// from the heap.
TEST(PictureMem, FailedHeapReservationLogsItsSize) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  const int64_t now = VirtualBytes();
  ASSERT_GT(now, 0);
  rlimit tight = old;
  // 64 MiB on top of the present use leaves room for the small allocations of the test but not for
  // the picture.
  tight.rlim_cur = rlim_t(now + (64 << 20));
  // A lower limit already in force is kept, so the test only ever tightens it.
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < tight.rlim_cur) tight.rlim_cur = old.rlim_cur;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  TPictureMEM p;
  Sized(p, 16384, 16384);
  TLogCapture log(kLogError);
  const bool reserved = p.Reserve(true);
  // The limit is lifted before any check runs. The checks allocate memory themselves, and a failed
  // ASSERT would return from the test with the limit still in place.
  setrlimit(RLIMIT_AS, &old);
  EXPECT_FALSE(reserved);
  EXPECT_EQ(p.GetPixels(), nullptr);
  // The stride is set before the memory is asked for and stays after the failure, so it says
  // nothing about whether pixels exist.
  EXPECT_EQ(p.GetStride(), 16384 * 4);
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_NE(log.lines[0].find("Could not reserve memory (1048576 KB) for image 'pics/test.png'."), std::string::npos)
      << log.lines[0];
}

// GetRow counts from the top of the picture whatever the storage order. With 10 rows of 12 bytes,
// row 0 of a bottom-up picture starts at byte 108 and row 9 at byte 0.
TEST(PictureMem, RowsCountFromTheTopInBothStorageOrders) {
  std::vector<uint8_t> buffer(3 * 4 * 10);
  for (bool bottomUp : {false, true}) {
    TPictureMEM p;
    p.AttachPixels(buffer.data(), 3, 10, true, true, bottomUp);
    EXPECT_EQ(p.GetStride(), 12);
    EXPECT_EQ(p.GetTransparency(), eTransparencyAlpha);
    EXPECT_EQ(p.GetRow(0), buffer.data() + (bottomUp ? 9 * 12 : 0));
    EXPECT_EQ(p.GetRow(9), buffer.data() + (bottomUp ? 0 : 9 * 12));
    // One row past either end gives null instead of an address outside the buffer.
    EXPECT_EQ(p.GetRow(10), nullptr);
    EXPECT_EQ(p.GetRow(-1), nullptr);
  }
  TPictureMEM none;
  EXPECT_EQ(none.GetRow(0), nullptr);
  TPictureMEM colour;
  // Without alpha a row of 4 pixels takes 4 * 3 = 12 bytes; rows are not padded.
  colour.AttachPixels(buffer.data(), 4, 5, false, false, true);
  EXPECT_EQ(colour.GetBytesPerPixel(), 3);
  EXPECT_EQ(colour.GetStride(), 12);
  EXPECT_EQ(colour.GetTransparency(), eTransparencyNone);
  EXPECT_FALSE(colour.IsRgbOrder());
}

// WritePixel and ReadPixel take the channels as red, green, blue and alpha, and swap red and blue
// for a picture in the other byte order. Both return the address of the next pixel, so a loop can
// walk along a row.
TEST(PictureMem, PixelsHonourByteOrderAndSize) {
  uint8_t buffer[8] = {};
  TPictureMEM bgr;
  bgr.AttachPixels(buffer, 2, 1, false, false, false);
  uint8_t* next = bgr.WritePixel(buffer, 10, 20, 30, 99);
  EXPECT_EQ(next, buffer + 3);
  EXPECT_EQ(buffer[0], 30);
  EXPECT_EQ(buffer[2], 10);
  EXPECT_EQ(buffer[3], 0) << "no alpha byte in 3-byte pixels";
  uint8_t r, g, b, a;
  EXPECT_EQ(bgr.ReadPixel(buffer, r, g, b, a), buffer + 3);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  // A null address comes back as null, so the result of GetRow for a row outside the picture can
  // be passed on.
  EXPECT_EQ(bgr.WritePixel(nullptr, 1, 2, 3, 4), nullptr);
  EXPECT_EQ(bgr.GetAlphaAt(TPoint(0, 0)), 0);
  // Colours are packed with red in the lowest byte: 10, 20 and 30 become 0x1E140A, although the
  // buffer stores blue first.
  EXPECT_EQ(bgr.GetColorAt(TPoint(0, 0), 1.0f), 0x1E140Au);

  TPictureMEM rgba;
  rgba.AttachPixels(buffer, 2, 1, true, true, false);
  rgba.WritePixel(buffer + 4, 1, 2, 3, 77);
  EXPECT_EQ(buffer[7], 77);
  EXPECT_EQ(rgba.GetAlphaAt(TPoint(1, 0)), 77);
  // Points outside the picture read as alpha 0, the same as a picture without an alpha channel.
  EXPECT_EQ(rgba.GetAlphaAt(TPoint(2, 0)), 0);
  EXPECT_EQ(rgba.GetAlphaAt(TPoint(0, -1)), 0);
}

TEST(PictureMem, ColorAtScalesByFactorsBelowOne) {
  uint8_t pixel[4] = {200, 100, 51, 255};
  TPictureMEM p;
  p.AttachPixels(pixel, 1, 1, true, true, false);
  struct Case {
    float factor;
    uint32_t colour;
  };
  // Factors below 1 darken and drop the fraction: 51 * 0.5 = 25.5 becomes 25. A factor of 1 or
  // more leaves the colour as it is, so 3.0 does not brighten.
  const Case cases[] = {{0.5f, 100u | (50u << 8) | (25u << 16)},
                        {1.0f, 200u | (100u << 8) | (51u << 16)},
                        {3.0f, 200u | (100u << 8) | (51u << 16)},
                        {0.0f, 0u}};
  for (const Case& c : cases) EXPECT_EQ(p.GetColorAt(TPoint(0, 0), c.factor), c.colour) << c.factor;
  // Outside the picture, or without pixels, the answer is white. A caller cannot tell that from a
  // white pixel.
  EXPECT_EQ(p.GetColorAt(TPoint(1, 0), 0.5f), 0xffffffu);
  EXPECT_EQ(p.GetColorAt(TPoint(0, 1), 1.0f), 0xffffffu);
  TPictureMEM none;
  EXPECT_EQ(none.GetColorAt(TPoint(0, 0), 1.0f), 0xffffffu);
}

// The mask holds one bit for each block of 4 x 4 pixels, taken from the block's top left pixel.
// Five columns make two blocks, so a fully transparent row is 0x03.
TEST(PictureMem, ClickMaskSamplesOnePixelPerBlock) {
  // 5 x 5: 1 byte per mask row, 2 rows; only (0,0), (4,0), (0,4) and (4,4) count.
  for (bool sampledTransparent : {false, true}) {
    std::vector<uint8_t> buffer(5 * 5 * 4);
    TPictureMEM p;
    p.AttachPixels(buffer.data(), 5, 5, true, true, false);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const bool sampled = (x == 0 || x == 4) && (y == 0 || y == 4);
        // The sampled pixels get the opposite of all others, so a mask built from a wrong pixel or
        // an average would show.
        const bool transparent = sampled ? sampledTransparent : !sampledTransparent;
        p.WritePixel(p.GetRow(y) + x * 4, 9, 9, 9, transparent ? 0 : 255);
      }
    std::vector<uint8_t> mask;
    ASSERT_TRUE(p.BuildClickMask(0, eTransparencyAlpha, mask));
    ASSERT_EQ(mask.size(), 2u);
    const uint8_t expected = sampledTransparent ? 0x03 : 0x00;
    EXPECT_EQ(mask[0], expected);
    EXPECT_EQ(mask[1], expected);
  }
}

TEST(PictureMem, ClickMaskThresholdsKeysAndLayout) {
  struct Case {
    uint8_t alpha;
    bool transparent;
  };
  // An alpha of 126 is the highest that still counts as transparent; 127 is already a hit.
  for (const Case& c : {Case{126, true}, Case{127, false}, Case{0, true}, Case{255, false}}) {
    uint8_t pixel[4] = {1, 2, 3, c.alpha};
    TPictureMEM p;
    p.AttachPixels(pixel, 1, 1, true, true, false);
    std::vector<uint8_t> mask;
    ASSERT_TRUE(p.BuildClickMask(0, eTransparencyAlpha, mask));
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0], c.transparent ? 1 : 0) << int(c.alpha);
  }
  // 40 x 9 bottom-up, colour key: 10 blocks (2 bytes) per row, 3 rows; the
  // sampled rows are counted from the top.
  std::vector<uint8_t> buffer(40 * 9 * 3, 0);
  TPictureMEM p;
  p.AttachPixels(buffer.data(), 40, 9, false, true, true);
  const uint32_t key = 0x30201u;  // red 1, green 2, blue 3
  // Column 36 is block 9 and row 8 is mask row 2. With two bytes a row that is byte 2 * 2 + 1 = 5,
  // bit 1, hence the 0x02 at the end of the expected mask.
  p.WritePixel(p.GetRow(8) + 36 * 3, 1, 2, 3, 0);
  p.WritePixel(p.GetRow(0) + 0, 1, 2, 3, 0);
  p.WritePixel(p.GetRow(1) + 4 * 3, 1, 2, 3, 0);  // not a sampled row
  std::vector<uint8_t> mask;
  ASSERT_TRUE(p.BuildClickMask(key, eTransparencyColorKey, mask));
  ASSERT_EQ(mask.size(), 6u);
  EXPECT_EQ(mask, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00, 0x02}));
  // Blocks and bytes are both rounded up: 33 pixels make 9 blocks and need a second byte, while 32
  // make 8 and fit in one.
  EXPECT_EQ(TPictureMEM::ClickMaskRowBytes(40), 2);
  EXPECT_EQ(TPictureMEM::ClickMaskRowBytes(33), 2);
  EXPECT_EQ(TPictureMEM::ClickMaskRowBytes(32), 1);
  // Alpha mode needs alpha.
  EXPECT_FALSE(p.BuildClickMask(key, eTransparencyAlpha, mask));
  // A failed call empties the vector, so the six bytes of the mask built before cannot be mistaken
  // for a result.
  EXPECT_TRUE(mask.empty());
}

// Only the last row is white, so a scaler that steps too coarsely and never reaches the end of the
// source would give an all black picture.
TEST(PictureMem, ScaleFromUsesEveryRowOfTheSource) {
  // 100 rows: black, with a white last row.
  TPictureMEM source;
  Sized(source, 8, 100);
  ASSERT_TRUE(source.Reserve(true));
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t v = y == 99 ? 255 : 0;
      source.WritePixel(source.GetRow(y) + x * 4, v, v, v, 255);
    }
  source.SetColorKey(0x123456);

  TPictureMEM same;
  // At an unchanged size the result must match byte for byte, without the smoothing of the filter.
  // The key colour and transparency mode are carried over too.
  ASSERT_TRUE(same.ScaleFrom(source, TPoint(8, 100), false));
  EXPECT_EQ(same.GetWidth(), 8);
  EXPECT_EQ(same.GetHeight(), 100);
  ASSERT_EQ(same.GetPixelBufferSize(), source.GetPixelBufferSize());
  EXPECT_EQ(std::memcmp(same.GetPixels(), source.GetPixels(), size_t(source.GetPixelBufferSize())), 0);
  EXPECT_TRUE(same.HasAlpha());
  EXPECT_EQ(same.GetTransparency(), eTransparencyColorKey);
  EXPECT_EQ(same.GetTranspColor(), 0x123456u);

  TPictureMEM half;
  ASSERT_TRUE(half.ScaleFrom(source, TPoint(4, 50), true));
  EXPECT_TRUE(half.IsBottomUp());
  EXPECT_EQ(half.GetBytesPerPixel(), 4);
  // The last stored row is where the source's last row went.
  const uint8_t* last = half.GetPixels() + 49 * half.GetStride();
  // The white row is blended with black ones above it, so the test asks only for a clearly bright
  // value and not for 255.
  EXPECT_GT(last[0], 100);
  EXPECT_EQ(half.GetPixels()[0], 0);

  TPictureMEM tiny;
  // Sides of zero or less are raised to 1, so rounding a small scale down cannot produce an empty
  // picture.
  ASSERT_TRUE(tiny.ScaleFrom(source, TPoint(0, -3), false));
  EXPECT_EQ(tiny.GetPixelWidth(), 1);
  EXPECT_EQ(tiny.GetPixelHeight(), 1);

  TPictureMEM empty, target;
  TLogCapture log(kLogError);
  // A source without pixels is refused with one error message.
  EXPECT_FALSE(target.ScaleFrom(empty, TPoint(4, 4), false));
  EXPECT_EQ(log.lines.size(), 1u);
}

// Copies a three-byte, blue-first, bottom-up picture at its own size. The copy must take over the
// pixel format of the source rather than turn it into four bytes.
TEST(PictureMem, ScaleFromKeepsThreeBytePixels) {
  std::vector<uint8_t> buffer(6 * 4 * 3);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);
  TPictureMEM source;
  source.AttachPixels(buffer.data(), 6, 4, false, false, true);
  TPictureMEM copy;
  ASSERT_TRUE(copy.ScaleFrom(source, TPoint(6, 4), true));
  EXPECT_EQ(copy.GetBytesPerPixel(), 3);
  EXPECT_FALSE(copy.IsRgbOrder());
  EXPECT_EQ(copy.GetTransparency(), eTransparencyNone);
  EXPECT_EQ(std::memcmp(copy.GetPixels(), buffer.data(), buffer.size()), 0);
}

TEST(PictureMem, MirrorAndCopies) {
  std::vector<uint8_t> buffer(3 * 2 * 4);
  TPictureMEM source;
  source.AttachPixels(buffer.data(), 3, 2, true, true, false);
  // Red holds the column and green the row, so each pixel tells where it came from after a copy.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) source.WritePixel(source.GetRow(y) + x * 4, uint8_t(x), uint8_t(y), 50, 100);
  source.SetHasAlpha(true);

  TPictureMEM mirrored;
  // An empty rectangle stands for the whole source.
  ASSERT_TRUE(mirrored.CopyFrom(source, TRect()));
  mirrored.MirrorRows();
  // Column 2 now comes first and column 0 last, while green still reads 1: mirroring swaps columns
  // and leaves the rows in place.
  EXPECT_EQ(mirrored.GetRow(1)[0], 2);
  EXPECT_EQ(mirrored.GetRow(1)[8], 0);
  EXPECT_EQ(mirrored.GetRow(1)[1], 1);
  EXPECT_EQ(mirrored.GetRow(0)[3], 100) << "alpha kept by an alpha picture of an alpha source";

  // Colour key: the key colour becomes transparent, the others opaque.
  TPictureMEM keyed;
  // The key is red 1, green 0, blue 50, which is exactly the source pixel at column 1 of row 0.
  keyed.SetColorKey(uint32_t(1) | (uint32_t(0) << 8) | (uint32_t(50) << 16));
  // The rectangle is given as x, y, width and height, so this takes columns 1 and 2 of row 0. With
  // a key set, the source's alpha of 100 is replaced by 0 or 255.
  ASSERT_TRUE(keyed.CopyFrom(source, TRect(1, 0, 2, 1)));
  EXPECT_EQ(keyed.GetPixelWidth(), 2);
  EXPECT_EQ(keyed.GetPixelHeight(), 1);
  EXPECT_EQ(keyed.GetRow(0)[3], 0);
  EXPECT_EQ(keyed.GetRow(0)[4], 2);
  EXPECT_EQ(keyed.GetRow(0)[7], 255);

  // Fill, then a clipped copy: only what lies inside both buffers moves.
  TPictureMEM filled;
  // The arguments after the rectangle are the new size, the target point and the fill colour, with
  // red in the low byte. Column -1 is cut off without shifting the target. Column 2 would land at
  // x = 4 and row 1 at y = 3, both outside the 4 x 3 picture.
  ASSERT_TRUE(filled.CopyFromWithFill(source, TRect(-1, 0, 3, 2), TPoint(4, 3), TPoint(2, 2), 0x0000FF));
  EXPECT_EQ(filled.GetRow(0)[0], 255);
  // The fill is written with alpha 0, so the area around the copy is transparent.
  EXPECT_EQ(filled.GetRow(0)[3], 0);
  // Source columns 0 and 1 of row 0 land at (2, 2) and (3, 2).
  EXPECT_EQ(filled.GetRow(2)[8], 0);
  EXPECT_EQ(filled.GetRow(2)[12], 1);
  EXPECT_EQ(filled.GetRow(2)[11], 100);
  EXPECT_EQ(filled.GetRow(1)[8], 255) << "outside the copied rectangle the fill stays";
}

// At a whole offset the weights are 1/6, 4/6 and 1/6, and from a distance of 2 on they are zero.
// The four weights around any point must add up to 1, or filtering would change the brightness of
// an even area.
TEST(PictureMem, CubicBSplineWeightsFormAPartitionOfUnity) {
  EXPECT_NEAR(CubicBSplineWeight(0.0f), 4.0f / 6.0f, 1e-6);
  EXPECT_NEAR(CubicBSplineWeight(1.0f), 1.0f / 6.0f, 1e-6);
  EXPECT_NEAR(CubicBSplineWeight(-1.0f), 1.0f / 6.0f, 1e-6);
  EXPECT_NEAR(CubicBSplineWeight(2.0f), 0.0f, 1e-6);
  EXPECT_NEAR(CubicBSplineWeight(-2.5f), 0.0f, 1e-6);
  for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) {
    const float sum =
        CubicBSplineWeight(t + 1) + CubicBSplineWeight(t) + CubicBSplineWeight(t - 1) + CubicBSplineWeight(t - 2);
    EXPECT_NEAR(sum, 1.0f, 1e-5) << t;
    EXPECT_NEAR(CubicBSplineWeight(t), CubicBSplineWeight(-t), 1e-6) << t;
  }
}

// Runs through all 65536 pairs of colour and alpha, because a fast replacement for the division by
// 255 can be off by one for just a few of them.
TEST(PictureMem, PremultiplyIsTheIntegerQuotientForEveryColourAndAlpha) {
  std::vector<uint8_t> pixels(256 * 256 * 4);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) {
      uint8_t* p = &pixels[(a * 256 + c) * 4];
      // The three channels get different values, so that swapped channels or one channel's result
      // used for another would show.
      p[0] = uint8_t(c);
      p[1] = uint8_t(255 - c);
      p[2] = uint8_t(c ^ 0x5A);
      p[3] = uint8_t(a);
    }
  std::vector<uint8_t> expected = pixels;
  // The reference drops the fraction: 100 * 100 / 255 = 39.2 becomes 39. Alpha itself is left
  // alone.
  for (size_t i = 0; i < expected.size(); i += 4)
    for (size_t k = 0; k < 3; ++k) expected[i + k] = uint8_t(uint32_t(expected[i + k]) * expected[i + 3] / 255);
  // The second argument counts pixels, not bytes.
  PremultiplyRgba(pixels.data(), 256 * 256);
  EXPECT_EQ(pixels, expected);
}

// Opaque and translucent pixels mixed in groups of four and in the pixels
// after the last whole group; the pixel after the last one counted is left.
TEST(PictureMem, PremultiplyTreatsEveryPixelOfAnyCountAndNoneAfterIt) {
  // 1 and 3 stay below a group of four, 4 and 64 are whole groups, and 6 and 11 leave two and
  // three pixels over.
  for (size_t count : {size_t(1), size_t(3), size_t(4), size_t(6), size_t(11), size_t(64)}) {
    std::vector<uint8_t> pixels((count + 1) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
    // Groups of four that are all opaque, partly opaque and not at all.
    for (size_t i = 0; i <= count; ++i)
      if (i % 8 < 4 || i % 3 == 0) pixels[i * 4 + 3] = 255;
    // Translucent, so that treating it would show.
    pixels[count * 4 + 3] = 100;
    std::vector<uint8_t> expected = pixels;
    // Stops before the extra pixel, so the comparison of the whole vectors also proves that
    // nothing past the count was written.
    for (size_t i = 0; i < count; ++i)
      for (size_t k = 0; k < 3; ++k)
        expected[i * 4 + k] = uint8_t(uint32_t(expected[i * 4 + k]) * expected[i * 4 + 3] / 255);
    PremultiplyRgba(pixels.data(), count);
    EXPECT_EQ(pixels, expected) << count << " pixels";
  }
}

}  // namespace
