// JPEG pictures: YCbCr, progressive and grey files from cjpeg, CMYK files
// (Adobe's inverted inks and plain ones) written here with libjpeg, and the
// read contract of the decoder's file stream.
#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "foundation/io/file.h"
#include "pictures/picture_jpg.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace picture_jpg_test {

namespace {

class PictureJpg : public testing::Test {
 protected:
  TempTree tree_;
};

TEST_F(PictureJpg, ColourProgressiveAndGreyFilesDecodeClose) {
  const TRgbaImage image = PatternImage(61, 35, false);
  TRgbaImage grey = image;
  for (size_t i = 0; i < grey.rgba.size(); i += 4) grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
  tree_.WriteFile("c.ppm", PpmBytes(image));
  tree_.WriteFile("g.pgm", PgmGreyBytes(grey));
  struct Case {
    const char* name;
    const char* command;
    const TRgbaImage* expected;
  };
  const Case cases[] = {
      {"c.jpg", "cjpeg -quality 95 c.ppm", &image},
      {"p.jpg", "cjpeg -quality 95 -progressive c.ppm", &image},
      {"s.jpg", "cjpeg -quality 95 -sample 1x1 c.ppm", &image},
      {"g.jpg", "cjpeg -quality 95 g.pgm", &grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunTool("cd " + tree_.Root() + " && " + c.command + " > " + c.name));
    TPictureJPG format;
    TDecoded d = DecodeFile(format, tree_.At(c.name));
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.width, 61);
    EXPECT_EQ(d.height, 35);
    EXPECT_LT(MeanChannelDifference(d.pixels, c.expected->rgba), 3.0);
    for (size_t i = 0; i < d.pixels.size(); i += 4) {
      ASSERT_EQ(d.pixels[i + 3], 255) << i;
      if (c.expected == &grey) {
        ASSERT_EQ(d.pixels[i], d.pixels[i + 1]) << i;
        ASSERT_EQ(d.pixels[i], d.pixels[i + 2]) << i;
      }
    }
  }
}

// A CMYK file of 32 x 16 pixels: four blocks of 16 x 8 with the inks given
// (0 no ink, 255 full ink), stored inverted with Adobe's marker or plain.
std::string WriteCmyk(const std::string& path, const uint8_t inks[4][4], bool adobe) {
  FILE* out = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = 32;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(32 * 4);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x)
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t ink = inks[(y / 8) * 2 + x / 16][k];
        row[size_t(x * 4 + k)] = adobe ? uint8_t(255 - ink) : ink;
      }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
  return path;
}

TEST_F(PictureJpg, CmykInksBecomeRgb) {
  // White paper, full black, cyan, and half magenta over a quarter of black.
  const uint8_t inks[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 128, 0, 64}};
  const uint8_t rgb[4][3] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {191, 95, 191}};
  for (bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "Adobe" : "plain");
    TPictureJPG format;
    TDecoded d = DecodeFile(format, WriteCmyk(tree_.At("k.jpg"), inks, adobe));
    ASSERT_TRUE(d.decoded);
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 16);
    for (int32_t block = 0; block < 4; ++block) {
      // The middle of each block.
      const int32_t x = (block % 2) * 16 + 8, y = (block / 2) * 8 + 4;
      const uint8_t* p = d.pixels.data() + (size_t(y) * 32 + size_t(x)) * 4;
      for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgb[block][c], 3) << "block " << block << " channel " << c;
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST_F(PictureJpg, DecodeChecksItsBufferAndRefusesNonJpeg) {
  tree_.WriteFile("c.ppm", PpmBytes(PatternImage(16, 16, false)));
  ASSERT_TRUE(RunTool("cd " + tree_.Root() + " && cjpeg c.ppm > c.jpg"));
  TFile file;
  ASSERT_TRUE(file.OpenForRead(W(tree_.At("c.jpg"))));
  TPictureJPG format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeader(file, w, h));
  TPictureMEM small;
  small.SetSize(16, 15);
  ASSERT_TRUE(small.Reserve(true));
  {
    TLogCapture log(kLogError);
    EXPECT_FALSE(format.Decode(file, small));
    EXPECT_TRUE(log.Has("does not fit")) << log.Joined();
  }
  // The header read leaves the file usable for the decode.
  TPictureMEM right;
  right.SetSize(w, h);
  ASSERT_TRUE(right.Reserve(true));
  EXPECT_TRUE(format.Decode(file, right));
  EXPECT_TRUE(file.IsOpened());

  TFile text;
  tree_.WriteFile("t.jpg", "not a picture at all");
  ASSERT_TRUE(text.OpenForRead(W(tree_.At("t.jpg"))));
  TLogCapture log(kLogError);
  EXPECT_FALSE(format.ReadHeader(text, w, h));
  EXPECT_TRUE(log.Has("JPEG error")) << log.Joined();
  TFile closed;
  EXPECT_FALSE(format.ReadHeader(closed, w, h));
}

TEST_F(PictureJpg, StreamReportsTheEndOnceAndFailsWithoutAFile) {
  tree_.WriteFile("ten.bin", "0123456789");
  TFile file;
  ASSERT_TRUE(file.OpenForRead(W(tree_.At("ten.bin"))));
  TJpegFileStream stream(&file);
  uint8_t buffer[8];
  struct Step {
    int32_t ask;
    int32_t result;
    bool atEnd;
  };
  // All asked bytes; the short rest with the end; then only the end.
  const Step steps[] = {{4, 4, false}, {8, 6, true}, {8, 0, true}, {1, 0, true}};
  for (const Step& s : steps) {
    bool atEnd = false;
    EXPECT_EQ(stream.Read(buffer, s.ask, atEnd), s.result) << s.ask;
    EXPECT_EQ(atEnd, s.atEnd) << s.ask;
  }
  TJpegFileStream none(nullptr);
  bool atEnd = false;
  EXPECT_EQ(none.Read(buffer, 4, atEnd), -1);
  EXPECT_FALSE(atEnd);
}

}  // namespace

}  // namespace picture_jpg_test
