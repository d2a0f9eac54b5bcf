// GIF pictures: files from ppmtogif (plain and interlaced), and files built
// here for the header walk (separator bytes in tables and extensions, local
// tables), code sizes, the interlace order, colour keys and cut data.
#include <gtest/gtest.h>

#include <array>

#include "foundation/io/file.h"
#include "pictures/picture_gif.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace picture_gif_test {

namespace {

using TRgb = std::array<uint8_t, 3>;

// Palette indices as LZW codes that never grow the table past the first
// code size: a clear code before every run of 2^min - 2 literals. Packed
// least significant bit first into sub-blocks, then the block terminator.
std::string LiteralData(const std::vector<uint16_t>& indices, int32_t minCodeSize, bool endCode = true) {
  // With a minimum size of 2, codes have 3 bits, 4 is the clear code, 5 the end code, and a clear
  // comes before every 2 literals. A decoder's next free entry then reaches 7 at most, one short
  // of the 8 that would widen the codes. The minimum size must be at least 2, since 1 makes
  // `perClear` zero, and each index must be below the clear code.
  const int32_t size = minCodeSize + 1;
  const uint32_t clear = 1u << minCodeSize;
  const size_t perClear = (size_t(1) << minCodeSize) - 2;
  std::string bytes;
  uint32_t bits = 0;
  int32_t count = 0;
  auto put = [&](uint32_t code) {
    // A new code goes above the bits still waiting. With 5-bit codes, 16 then 1 become 16 | 1 << 5
    // = 48, the first byte out, and two bits stay behind.
    bits |= code << count;
    count += size;
    while (count >= 8) {
      bytes.push_back(char(bits & 255));
      bits >>= 8;
      count -= 8;
    }
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % perClear == 0) put(clear);
    put(indices[i]);
  }
  if (endCode) put(clear + 1);
  // The last partial byte is filled with zero bits.
  if (count > 0) bytes.push_back(char(bits & 255));
  std::string out(1, char(minCodeSize));
  // A sub-block's length is one byte, so 600 bytes are split into 255, 255 and 90.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    out.push_back(char(n));
    out.append(bytes, at, n);
  }
  out.push_back(0);
  return out;
}

std::string Table(const std::vector<TRgb>& colours) {
  std::string out;
  for (const TRgb& c : colours) out.append(reinterpret_cast<const char*>(c.data()), 3);
  return out;
}

// Colour table entries for a packed field: 2^((packed & 7) + 1).
uint8_t TableBits(size_t entries) {
  // Four entries give 1 and 256 give 7. Five would give 2, which announces 8 entries, but Table
  // adds no padding, so callers pass table sizes that are powers of two.
  uint8_t bits = 0;
  while ((size_t(2) << bits) < entries) ++bits;
  return bits;
}

// An empty colour table is left out of the file along with its flag. `data` is written as it
// stands, which lets tests hand in cut or invalid streams.
struct TGifParts {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<TRgb> global;
  std::string beforeImage;  // extensions and stray bytes
  std::vector<TRgb> local;
  bool interlaced = false;
  std::string data;  // minimum code size, sub-blocks, terminator
  bool trailer = true;
};

// Joins the parts in file order: signature, screen descriptor, global table, extensions, image
// descriptor, local table, data, trailer. The image starts at 0,0 and covers the whole screen.
std::string BuildGif(const TGifParts& p) {
  std::string out = "GIF89a";
  auto put16 = [&](int32_t v) {
    out.push_back(char(v & 255));
    out.push_back(char((v >> 8) & 255));
  };
  put16(p.width);
  put16(p.height);
  out.push_back(char(p.global.empty() ? 0 : 0x80 | TableBits(p.global.size())));
  // The explicit length is needed: read as a C string, the literal would end at its first zero.
  out.append("\0\0", 2);
  out += Table(p.global);
  out += p.beforeImage;
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(p.width);
  put16(p.height);
  // Bit 0x80 announces a local table, the low three bits its size, and 0x40 the interlaced row
  // order.
  out.push_back(char((p.local.empty() ? 0 : 0x80 | TableBits(p.local.size())) | (p.interlaced ? 0x40 : 0)));
  out += Table(p.local);
  out += p.data;
  if (p.trailer) out.push_back(0x3B);
  return out;
}

// Red and green wrap past 255, but blue falls by one per entry, so up to 256 entries all differ
// and a wrong index shows as a wrong colour. Entry 100 is 44, 244, 155.
std::vector<TRgb> Greys(int32_t n) {
  std::vector<TRgb> out;
  for (int32_t i = 0; i < n; ++i) out.push_back({uint8_t(i * 3), uint8_t(i * 5), uint8_t(255 - i)});
  return out;
}

class PictureGif : public testing::Test {
 protected:
  TDecoded Decode(const std::string& bytes, TPictureMEM& picture) {
    tree_.WriteFile("p.gif", bytes);
    TPictureGIF format;
    return DecodeFile(format, tree_.At("p.gif"), picture);
  }
  TDecoded Decode(const std::string& bytes) {
    TPictureMEM picture;
    return Decode(bytes, picture);
  }
  // Reads the colour without alpha, which AlphaAt gives. Both need a decode that succeeded, as
  // `pixels` is filled just then.
  static TRgb At(const TDecoded& d, int32_t x, int32_t y) {
    const uint8_t* p = d.pixels.data() + (size_t(y) * size_t(d.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
  }
  static uint8_t AlphaAt(const TDecoded& d, int32_t x, int32_t y) {
    return d.pixels[(size_t(y) * size_t(d.width) + size_t(x)) * 4 + 3];
  }
  TempTree tree_;
};

TEST_F(PictureGif, ConvertedFilesDecodeExactly) {
  for (bool interlace : {false, true}) {
    for (int32_t colours : {2, 50, 256}) {
      SCOPED_TRACE(std::to_string(colours) + (interlace ? " interlaced" : ""));
      // 23 rows are no multiple of 8, so the interlace passes end unevenly. GIF keeps palette
      // colours exactly, so the buffers are compared for equality, alpha 255 included.
      const TRgbaImage image = PalettedImage(41, 23, colours);
      tree_.WriteFile("in.ppm", PpmBytes(image));
      ASSERT_TRUE(RunTool(std::string("ppmtogif ") + (interlace ? "-interlace " : "") + tree_.At("in.ppm") + " > " +
                          tree_.At("in.gif")));
      TPictureGIF format;
      TDecoded d = DecodeFile(format, tree_.At("in.gif"));
      ASSERT_TRUE(d.decoded);
      EXPECT_EQ(d.width, 41);
      EXPECT_EQ(d.height, 23);
      EXPECT_EQ(d.pixels, image.rgba);
    }
  }
}

TEST_F(PictureGif, InterlacedRowsArriveInPassOrder) {
  // Ten rows of width 2; the stream's n-th row has palette index n.
  TGifParts p;
  p.width = 2;
  p.height = 10;
  p.global = Greys(16);
  p.interlaced = true;
  std::vector<uint16_t> indices;
  for (uint16_t n = 0; n < 10; ++n) indices.insert(indices.end(), 2, n);
  p.data = LiteralData(indices, 4);
  TDecoded d = Decode(BuildGif(p));
  ASSERT_TRUE(d.decoded);
  // The passes take every 8th row from 0 (0, 8), every 8th from 4 (4), every 4th from 2 (2, 6),
  // then the odd rows. Stream row 3 thus lands in picture row 2.
  const int32_t order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(At(d, 0, order[n]), p.global[size_t(n)]) << "stream row " << n;
    EXPECT_EQ(At(d, 1, order[n]), p.global[size_t(n)]) << "stream row " << n;
  }
}

TEST_F(PictureGif, SeparatorBytesInTablesAndExtensionsAreNotTheImage) {
  TGifParts p;
  p.width = 3;
  p.height = 1;
  p.global = Greys(4);
  p.global[3] = {0x2C, 0x2C, 0x2C};  // the table's last byte is 0x2C
  // A comment holding separators, a graphic control extension whose
  // transparency index is not used, and an application block of two
  // sub-blocks.
  p.beforeImage = std::string("\x21\xFE\x05,,a,,\x00", 9) + std::string("\x21\xF9\x04\x01\x00\x00\x01\x00", 8) +
                  std::string("\x21\xFF\x03,,,\x02\x2C\x2C\x00", 10);
  p.data = LiteralData({1, 3, 2}, 2);
  TDecoded d = Decode(BuildGif(p));
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(At(d, 0, 0), p.global[1]);
  EXPECT_EQ(At(d, 1, 0), p.global[3]);
  EXPECT_EQ(At(d, 2, 0), p.global[2]);
  // The control extension names index 1 as transparent and this pixel has index 1, so honouring it
  // would give alpha 0.
  EXPECT_EQ(AlphaAt(d, 0, 0), 255) << "the transparency index is not used";
}

TEST_F(PictureGif, LocalTableOfFourEntries) {
  TGifParts p;
  p.width = 4;
  p.height = 1;
  p.global = Greys(8);
  p.local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // The indices run backwards, so column x must show local entry 3 - x. The global table has other
  // colours at these indices and would be noticed if it were used instead.
  p.data = LiteralData({3, 2, 1, 0}, 2);
  const std::string bytes = BuildGif(p);
  // After the 12 table bytes comes the code size 2; more or fewer table
  // bytes would read another code size.
  TDecoded d = Decode(bytes);
  ASSERT_TRUE(d.decoded);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(d, x, 0), p.local[size_t(3 - x)]) << x;
}

TEST_F(PictureGif, CodeSizesOutsideTwoToNineAreRefused) {
  struct Case {
    int32_t size;
    bool accepted;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{8, true}, Case{9, true}, Case{10, false}, Case{0, false}}) {
    SCOPED_TRACE(c.size);
    TGifParts p;
    p.width = 3;
    p.height = 2;
    p.global = Greys(256);
    const std::vector<uint16_t> indices = {1, 2, 3, 0, 1, 2};
    // Sizes 0 and 1 get bytes written by hand, because LiteralData cannot build them: for 1 its
    // modulo would divide by zero.
    p.data = c.size >= 2 ? LiteralData(indices, c.size) : std::string(1, char(c.size)) + std::string("\x01\x00\x00", 3);
    if (c.size > 9) p.data[0] = char(c.size);
    TLogCapture log(kLogError);
    TDecoded d = Decode(BuildGif(p));
    EXPECT_EQ(d.header, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(log.Has("GIF error: code size " + std::to_string(c.size))) << log.Joined();
      continue;
    }
    ASSERT_TRUE(d.decoded);
    // Three pixels per row: i = 4 is column 1 of row 1. The indices stay below 4, so they are
    // valid literals for the smallest accepted size too.
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(At(d, i % 3, i / 3), p.global[indices[size_t(i)]]) << i;
  }
}

TEST_F(PictureGif, CutDataEndsTheDecodeAndLeavesTheRestCleared) {
  TGifParts p;
  p.width = 4;
  p.height = 3;
  p.global = Greys(16);
  std::vector<uint16_t> indices(12);
  // Indices start at 1, so pixel i has palette entry i + 1.
  for (size_t i = 0; i < 12; ++i) indices[i] = uint16_t(i + 1);
  // A clear code, 12 literals and the end code are 14 codes of 5 bits, 70 bits, held in 9 bytes
  // after the code size and length bytes. Keeping 5 of them leaves 40 bits: the clear code and 7
  // literals, hence the 7 pixels in the cases below, a full row and three pixels more.
  const std::string whole = LiteralData(indices, 4);
  struct Case {
    const char* name;
    std::string data;
    bool trailer;
    int32_t pixels;  // decoded before the data ends
  };
  // Codes of 5 bits: clear, 14 literals per clear; 4-pixel rows.
  const Case cases[] = {
      {"whole", whole, true, 12},
      {"no end code", LiteralData(indices, 4, false), true, 12},
      {"terminator after 5 bytes", std::string("\x04\x05", 2) + whole.substr(2, 5) + std::string(1, '\0'), true, 7},
      {"file ends inside a block", whole.substr(0, 2 + 5), false, 7},
      {"file ends after the code size", whole.substr(0, 1), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.data = c.data;
    p.trailer = c.trailer;
    TDecoded d = Decode(BuildGif(p));
    // Cut data is no failure: the decode reports success and keeps the pixels it reached.
    ASSERT_TRUE(d.decoded);
    for (int32_t i = 0; i < 12; ++i) {
      const int32_t x = i % 4, y = i / 4;
      if (i < c.pixels) {
        EXPECT_EQ(At(d, x, y), p.global[size_t(i + 1)]) << i;
        EXPECT_EQ(AlphaAt(d, x, y), 255) << i;
      } else {
        EXPECT_EQ(At(d, x, y), (TRgb{0, 0, 0})) << i;
        // Alpha 0 tells a pixel that was not reached from a decoded one, which has 255.
        EXPECT_EQ(AlphaAt(d, x, y), 0) << i;
      }
    }
  }
}

TEST_F(PictureGif, ColourKeyDecidesAlpha) {
  TGifParts p;
  p.width = 3;
  p.height = 1;
  p.global = Greys(4);
  p.data = LiteralData({0, 2, 2}, 2);
  TPictureMEM keyed;
  const TRgb& key = p.global[2];
  // The key holds red in the low byte, then green and blue. Entry 2 is 6, 10, 253, so the key is
  // 0xFD0A06; pixels 1 and 2 match it and pixel 0 does not.
  keyed.SetColorKey(uint32_t(key[0]) | (uint32_t(key[1]) << 8) | (uint32_t(key[2]) << 16));
  TDecoded d = Decode(BuildGif(p), keyed);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(AlphaAt(d, 0, 0), 255);
  EXPECT_EQ(AlphaAt(d, 1, 0), 0);
  EXPECT_EQ(At(d, 1, 0), key) << "the colour stays";
}

TEST_F(PictureGif, FilesWithoutAnImageAreRefused) {
  TGifParts p;
  p.width = 2;
  p.height = 2;
  p.global = Greys(4);
  p.data = LiteralData({0, 1, 2, 3}, 2);
  const std::string good = BuildGif(p);
  // 13 header bytes and 4 table entries of 3 bytes put the image separator at offset 25. The cuts
  // count from there: 6 bytes more leave the 10-byte descriptor incomplete, while 20 bytes in all
  // keep 7 of the table's 12.
  const size_t separator = 13 + 12;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"no signature", "JIF89a" + good.substr(6), "no GIF signature"},
      {"trailer first", good.substr(0, separator) + ";", "no image"},
      {"nothing after the table", good.substr(0, separator), "no image"},
      {"extension cut", good.substr(0, separator) + "\x21\xFE\x09,,", "an extension is cut"},
      {"descriptor cut", good.substr(0, separator + 6), "the image descriptor is cut"},
      {"table cut", good.substr(0, 20), "the colour table is cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    // The refusal has to come from the header step, before a picture is reserved, and name its own
    // reason in the log.
    EXPECT_FALSE(Decode(c.bytes).header);
    EXPECT_TRUE(log.Has(c.message)) << log.Joined();
  }
}

}  // namespace

}  // namespace picture_gif_test
