// PCX pictures: 256-colour and 24-bit files from ppmtopcx, and files built
// here for runs at line ends, colour keys, cut data and refused headers.
#include <gtest/gtest.h>

#include "foundation/io/file.h"
#include "pictures/picture_pcx.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace picture_pcx_test {

namespace {

// A PCX file: header, the encoded bytes and, for one plane, the palette
// block (entry i is red i, green 2i, blue 255 - i).
std::string BuildPcx(int32_t width, int32_t height, int32_t planes, int32_t bytesPerLine,
                     const std::vector<uint8_t>& data, bool palette = true) {
  std::string out(128, '\0');
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  auto put16 = [&](size_t at, int32_t v) {
    out[at] = char(v & 255);
    out[at + 1] = char((v >> 8) & 255);
  };
  put16(4, 3);  // Xmin and Ymin are not 0: only the differences count.
  put16(6, 5);
  put16(8, 3 + width - 1);
  put16(10, 5 + height - 1);
  out[65] = char(planes);
  put16(66, bytesPerLine);
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  if (planes == 1 && palette) {
    out.push_back(12);
    for (int32_t i = 0; i < 256; ++i) {
      out.push_back(char(i));
      out.push_back(char((2 * i) & 255));
      out.push_back(char(255 - i));
    }
  }
  return out;
}

std::vector<uint8_t> Colour(int32_t i, uint8_t alpha = 255) {
  return {uint8_t(i), uint8_t((2 * i) & 255), uint8_t(255 - i), alpha};
}

class PicturePcx : public testing::Test {
 protected:
  TDecoded Decode(const std::string& bytes, TPictureMEM& picture) {
    tree_.WriteFile("p.pcx", bytes);
    TPicturePCX format;
    return DecodeFile(format, tree_.At("p.pcx"), picture);
  }
  TDecoded Decode(const std::string& bytes) {
    TPictureMEM picture;
    return Decode(bytes, picture);
  }
  std::vector<uint8_t> Pixel(const TDecoded& d, int32_t x, int32_t y) {
    const uint8_t* p = d.pixels.data() + (size_t(y) * size_t(d.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  TempTree tree_;
};

TEST_F(PicturePcx, ConvertedFilesDecodeExactly) {
  struct Case {
    const char* option;
    int32_t width, height;
    bool paletted;
  };
  // Odd and even widths (lines are padded to even lengths), 256 colours and
  // 24 bits, and a 24-bit file of 3 rows.
  const Case cases[] = {
      {"-8bit", 37, 13, true}, {"-8bit", 38, 9, true}, {"-24bit", 37, 13, false}, {"-24bit", 5, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    const TRgbaImage image = c.paletted ? PalettedImage(c.width, c.height, 40) : PatternImage(c.width, c.height, false);
    tree_.WriteFile("in.ppm", PpmBytes(image));
    ASSERT_TRUE(RunTool(std::string("ppmtopcx ") + c.option + " " + tree_.At("in.ppm") + " > " + tree_.At("in.pcx")));
    TPicturePCX format;
    TDecoded d = DecodeFile(format, tree_.At("in.pcx"));
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.pixels, image.rgba);
  }
}

TEST_F(PicturePcx, RunReachingTheLineEndStopsThere) {
  // Width 20: ten single pixels, then a run of 63 that puts 10 on this line
  // and none on the next; the next line is 20 single pixels.
  std::vector<uint8_t> data(10, 1);
  data.push_back(0xC0 | 63);
  data.push_back(2);
  data.insert(data.end(), 20, 3);
  TDecoded d = Decode(BuildPcx(20, 2, 1, 20, data));
  ASSERT_TRUE(d.decoded);
  for (int32_t x = 0; x < 20; ++x) {
    EXPECT_EQ(Pixel(d, x, 0), Colour(x < 10 ? 1 : 2)) << x;
    EXPECT_EQ(Pixel(d, x, 1), Colour(3)) << x;
  }
}

TEST_F(PicturePcx, PaddingBytesBeyondTheWidthAreNotShown) {
  // Width 3 in lines of 4: the fourth value of each line is padding.
  const std::vector<uint8_t> data = {5, 6, 7, 99, 0xC4, 8};
  TDecoded d = Decode(BuildPcx(3, 2, 1, 4, data));
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{5, 10, 250, 255, 6, 12, 249, 255, 7, 14, 248, 255,  //
                                            8, 16, 247, 255, 8, 16, 247, 255, 8, 16, 247, 255}));
}

TEST_F(PicturePcx, ColourKeyInBothModes) {
  // 256 colours: a keyed pixel from a run turns black, a single one keeps
  // its colour; both get alpha 0.
  const std::vector<uint8_t> paletted = {0xC2, 4, 4, 9};
  TPictureMEM keyed;
  const std::vector<uint8_t> key = Colour(4);
  keyed.SetColorKey(uint32_t(key[0]) | (uint32_t(key[1]) << 8) | (uint32_t(key[2]) << 16));
  TDecoded d = Decode(BuildPcx(4, 1, 1, 4, paletted), keyed);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(Pixel(d, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(d, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(d, 2, 0), Colour(4, 0));
  EXPECT_EQ(Pixel(d, 3, 0), Colour(9));

  // 24 bits, two pixels: planes red, green, blue; a run goes on into the
  // next plane. The keyed pixel keeps its colour.
  const std::vector<uint8_t> planes = {10, 50, 0xC2, 20, 30, 60};
  TPictureMEM keyed24;
  keyed24.SetColorKey(10u | (20u << 8) | (30u << 16));
  d = Decode(BuildPcx(2, 1, 3, 2, planes), keyed24);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{10, 20, 30, 0, 50, 20, 60, 255}));
}

TEST_F(PicturePcx, CutDataLeavesTheRestCleared) {
  // 24 bits, two rows announced, the second cut inside a run's value. (In
  // 256-colour files the palette block follows the data and is read as such.)
  TDecoded d = Decode(BuildPcx(2, 2, 3, 2, {1, 2, 3, 4, 5, 6, 0xC3}));
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 3, 5, 255, 2, 4, 6, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PicturePcx, HeadersThatCannotBeDecodedAreRefused) {
  std::string noMarker = BuildPcx(4, 1, 1, 4, {1, 2, 3, 4});
  noMarker[noMarker.size() - 769] = 11;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"zero bytes per line", BuildPcx(4, 1, 1, 0, {1}), "0 bytes per line"},
      {"lines shorter than the width", BuildPcx(4, 1, 3, 3, {1}), "3 bytes per line for a width of 4"},
      {"no palette marker", noMarker, "no 256-colour palette"},
      {"palette cut", BuildPcx(4, 1, 1, 4, {}, false) + std::string(700, '\x0c'), "no 256-colour palette"},
      {"short header", std::string(127, '\x0a'), "header of 127 bytes"},
      {"Xmax one below Xmin", BuildPcx(0, 1, 1, 4, {1}), "a picture of 0x1 pixels"},
      {"Ymax one below Ymin", BuildPcx(4, 0, 1, 4, {1}), "a picture of 4x0 pixels"},
      {"a width of 65536", BuildPcx(65536, 2, 1, 0xFFFF, {1}), "a picture of 0x2 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log(kLogError);
    TDecoded d = Decode(c.bytes);
    EXPECT_FALSE(d.header);
    EXPECT_TRUE(log.Has(c.message)) << log.Joined();
  }
  // Sides are 16-bit differences: Xmax below Xmin wraps around.
  std::string wrapped = BuildPcx(1, 1, 1, 0xFFFF, {});
  wrapped[8] = 1;
  wrapped[9] = 0;  // Xmax 1, Xmin 3
  tree_.WriteFile("w.pcx", wrapped);
  TFile file;
  ASSERT_TRUE(file.OpenForRead(W(tree_.At("w.pcx"))));
  TPicturePCX format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeader(file, w, h));
  EXPECT_EQ(w, 65535);
  EXPECT_EQ(h, 1);
}

}  // namespace

}  // namespace picture_pcx_test
