// PNG pictures: files made by pnmtopng in every colour form the decoder
// converts, interlacing, the transparency modes, memory loads, saving with
// read-back, and header-scrambled container entries.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "foundation/container/composed_file.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "pictures/picture_png.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace picture_png_test {

namespace {

// Drives the PNG decoder and writer with real files: pnmtogpng's output from generated images goes
// through the decoder and is compared byte for byte with the pixels it came from. DecodeFile
// covers the usual path, while other tests make the calls by hand in the order the decoder needs:
// read the header, give the picture that size, reserve its buffer, then decode. Save is checked by
// reading its result back through the same decoder. A plain TPictureMEM yields premultiplied
// colours, so tests that compare raw colours first switch the transparency mode or premultiplying
// off.
class PicturePng : public testing::Test {
 protected:
  // Writes the image's netpbm forms and converts them with the options.
  std::string MakePng(const std::string& name, const TRgbaImage& image, const std::string& options,
                      bool withAlpha = false, int32_t maxval = 255, bool grey = false) {
    // The name ends in .ppm even for grey content. The netpbm tools tell the formats apart by the
    // leading magic bytes, so the extension does not matter.
    tree_.WriteFile(name + ".ppm", grey ? PgmGreyBytes(image, maxval) : PpmBytes(image, maxval));
    std::string alpha;
    if (withAlpha) {
      tree_.WriteFile(name + ".pgm", PgmAlphaBytes(image, maxval));
      alpha = " -alpha=" + tree_.At(name + ".pgm");
    }
    // The options are pasted into a shell command line, so they must not contain characters the
    // shell would interpret. EXPECT is used because ASSERT cannot return from a function with a
    // result; after a failed conversion the path is still returned and the caller's own checks
    // fail next.
    EXPECT_TRUE(RunTool("pnmtopng " + options + alpha + " " + tree_.At(name + ".ppm") + " > " + tree_.At(name)));
    return tree_.At(name);
  }

  // The test framework builds a new fixture for each test, so two tests can both use a name such
  // as rgb.png. Within one test, a repeated name overwrites the earlier file.
  TempTree tree_;
};

TEST_F(PicturePng, SixteenBitRgbaDecodesAsEightBit) {
  const TRgbaImage image = PatternImage(37, 23, true);
  // A maxval of 65535 makes pnmtopng write 16-bit samples. As 65535 is 257 * 255, an 8-bit 200
  // corresponds to 51400, which is 0xC8C8, and its high byte is 200 again. That is why the result
  // can be compared exactly with the 8-bit source.
  const std::string path = MakePng("deep.png", image, "-force", true, 65535);
  const std::string bytes = TempTree::ReadFile(path);
  ASSERT_EQ(PngBitDepth(bytes), 16);
  ASSERT_EQ(PngColourType(bytes), 6);
  for (bool premultiply : {false, true}) {
    TPicturePNG format;
    TPictureMEM picture;
    picture.SetPremultiply(premultiply);
    TDecoded d = DecodeFile(format, path, picture);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.width, 37);
    EXPECT_EQ(d.height, 23);
    // The file holds 8 bytes per pixel, so the 4 expected here counts the pixel after its samples
    // are reduced to 8 bits.
    EXPECT_EQ(format.GetSourcePixelBytes(), 4);
    EXPECT_EQ(d.pixels, premultiply ? Premultiplied(image) : image.rgba);
  }
}

TEST_F(PicturePng, EveryColourFormBecomesRgba) {
  // Grey with fewer than 8 bits, grey with alpha, palette of 16 colours with
  // one transparent (4 bits and tRNS), RGB.
  TRgbaImage grey(19, 7), greyAlpha = PatternImage(19, 7, true), paletted = PalettedImage(19, 7, 16),
                          rgb = PatternImage(19, 7, false);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 19; ++x) {
      // Only 0 and 255 occur, because this image is written with maxval 1 and any value between
      // them would be lost in a 1-bit file.
      const uint8_t v = ((x + y) & 1) ? 255 : 0;
      grey.Set(x, y, v, v, v);
      uint8_t* p = greyAlpha.At(x, y);
      // Copying red into green and blue makes the pixel grey and leaves the pattern's alpha as it
      // was.
      p[1] = p[2] = p[0];
    }
  const uint8_t* key = paletted.At(3, 0);
  char keyText[32];
  // pnmtopng takes the transparent colour as text with two hex digits per channel, so 10, 20, 30
  // would become rgb:0a/14/1e.
  std::snprintf(keyText, sizeof keyText, "rgb:%02x/%02x/%02x", key[0], key[1], key[2]);
  TRgbaImage palettedExpected = paletted;
  // Transparency belongs to the palette entry, so each pixel of that colour loses its alpha, not
  // just the one at (3, 0) that the key was taken from.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 19; ++x)
      if (std::memcmp(paletted.At(x, y), key, 3) == 0) palettedExpected.At(x, y)[3] = 0;
  struct Case {
    const char* name;
    const TRgbaImage* image;
    const TRgbaImage* expected;
    std::string options;
    bool alpha;
    int32_t maxval;
    bool grey;
    int32_t depth, colourType, sourceBytes;
  };
  // The last number is the pixel size after expansion: grey and palette forms become RGB with 3
  // bytes, or 4 when the file has an alpha channel or a tRNS chunk. Sixteen colours fit 4-bit
  // indices, hence the depth of 4 for the palette file.
  const Case cases[] = {
      {"grey1.png", &grey, &grey, "-force", false, 1, true, 1, 0, 3},
      {"greya.png", &greyAlpha, &greyAlpha, "-force", true, 255, true, 8, 4, 4},
      {"pal4.png", &paletted, &palettedExpected, std::string("-transparent=") + keyText, false, 255, false, 4, 3, 4},
      {"rgb.png", &rgb, &rgb, "-force", false, 255, false, 8, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakePng(c.name, *c.image, c.options, c.alpha, c.maxval, c.grey);
    const std::string bytes = TempTree::ReadFile(path);
    EXPECT_EQ(PngBitDepth(bytes), c.depth);
    EXPECT_EQ(PngColourType(bytes), c.colourType);
    // Without the tRNS chunk the palette file would have no transparency, and the 4 source bytes
    // and cleared alpha expected below would not follow.
    if (c.colourType == 3) {
      const std::vector<std::string> chunks = PngChunks(bytes);
      EXPECT_NE(std::find(chunks.begin(), chunks.end(), "tRNS"), chunks.end());
    }
    TPicturePNG format;
    TPictureMEM picture;
    // With the default mode the colours would come back multiplied by alpha and differ from the
    // source images.
    picture.SetTransparency(eTransparencyNone, 0);
    TDecoded d = DecodeFile(format, path, picture);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(format.GetSourcePixelBytes(), c.sourceBytes);
    EXPECT_EQ(d.pixels, c.expected->rgba);
  }
}

TEST_F(PicturePng, Adam7EqualsTheNonInterlacedForm) {
  const TRgbaImage image = PatternImage(45, 31, true, 3);
  const std::string plain = MakePng("plain.png", image, "", true);
  const std::string laced = MakePng("laced.png", image, "-interlace", true);
  // Byte 28 is the interlace method: 8 signature bytes, 8 for the chunk's length and type, 8 for
  // width and height, then depth, colour type, compression and filter come before it. Without this
  // check two plain files would compare equal and prove nothing.
  ASSERT_EQ(uint8_t(TempTree::ReadFile(laced)[28]), 1) << "the fixture is interlaced";
  TPicturePNG a, b;
  TPictureMEM pa, pb;
  TDecoded da = DecodeFile(a, plain, pa), db = DecodeFile(b, laced, pb);
  ASSERT_TRUE(da.decoded);
  ASSERT_TRUE(db.decoded);
  EXPECT_EQ(a.GetPassCount(), 1);
  EXPECT_EQ(b.GetPassCount(), 7);
  EXPECT_EQ(da.pixels, db.pixels);
  EXPECT_EQ(db.pixels, Premultiplied(image));
}

TEST_F(PicturePng, TransparencyModesDecideAlpha) {
  TRgbaImage image = PatternImage(12, 5, false);
  // Just these two places are expected to become transparent, so the pattern must not contain 10,
  // 20, 30 anywhere else.
  image.Set(4, 2, 10, 20, 30);
  image.Set(7, 1, 10, 20, 30);
  const std::string rgb = MakePng("rgb.png", image, "");
  TRgbaImage translucent = PatternImage(12, 5, true);
  const std::string rgba = MakePng("rgba.png", translucent, "", true);
  // Red sits in the lowest byte and blue in the third: 10, 20, 30 gives 0x1E140A.
  const uint32_t key = 10u | (20u << 8) | (30u << 16);

  // Colour key: the key's pixels get alpha 0 and keep their colour; others 255.
  TPicturePNG format;
  TPictureMEM keyed;
  keyed.SetColorKey(key);
  TDecoded d = DecodeFile(format, rgb, keyed);
  ASSERT_TRUE(d.decoded);
  TRgbaImage expected = image;
  expected.At(4, 2)[3] = 0;
  expected.At(7, 1)[3] = 0;
  EXPECT_EQ(d.pixels, expected.rgba);

  // A keyed RGBA file ignores its own alpha.
  TPicturePNG format2;
  TPictureMEM keyed2;
  keyed2.SetColorKey(key);
  d = DecodeFile(format2, rgba, keyed2);
  ASSERT_TRUE(d.decoded);
  // Index 3 is the first pixel's alpha and each step of 4 reaches the next one. All can be 255
  // only if no pixel of the translucent pattern has the key colour.
  for (size_t i = 3; i < d.pixels.size(); i += 4) EXPECT_EQ(d.pixels[i], 255) << i;

  // No mode: the file's alpha as it is, colours not multiplied.
  TPicturePNG format3;
  TPictureMEM plain;
  plain.SetTransparency(eTransparencyNone, 0);
  d = DecodeFile(format3, rgba, plain);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.pixels, translucent.rgba);
}

TEST_F(PicturePng, MemoryLoadsKeepColoursAndBlackenTransparentPixels) {
  TRgbaImage image = PatternImage(9, 4, true);
  // A fully transparent pixel that still carries a colour separates the two modes: alpha mode is
  // expected to turn it black, no mode to leave 200, 100, 50. The other pixels are expected
  // unmultiplied in both, unlike pictures loaded from a file.
  image.Set(2, 2, 200, 100, 50, 0);
  const std::string bytes = TempTree::ReadFile(MakePng("m.png", image, "", true));
  TRgbaImage expected = image;
  expected.Set(2, 2, 0, 0, 0, 0);
  struct Case {
    int32_t mode;
    const TRgbaImage* expected;
  };
  for (const Case& c : {Case{eTransparencyAlpha, &expected}, Case{eTransparencyNone, &image}}) {
    TPicturePNG format;
    int32_t w = 0, h = 0;
    // DecodeFromMemory takes no data argument and works on what was passed here, so the same
    // format object must serve both calls and the bytes must stay alive until the decode is done.
    ASSERT_TRUE(format.ReadHeaderFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h));
    TPictureMEM picture;
    picture.SetTransparency(c.mode, 0);
    picture.SetSize(w, h);
    ASSERT_TRUE(picture.Reserve(true));
    ASSERT_TRUE(format.DecodeFromMemory(picture));
    EXPECT_EQ(std::vector<uint8_t>(picture.GetPixels(), picture.GetPixels() + picture.GetPixelBufferSize()),
              c.expected->rgba)
        << c.mode;
  }
  // Cut data fails inside the header or inside the decode.
  for (size_t cut : {size_t(0), size_t(7), size_t(30), bytes.size() - 20}) {
    TPicturePNG format;
    int32_t w = 0, h = 0;
    TLogCapture log(kLogError);
    // The cuts fall at different depths: no data, inside the 8-byte signature, inside the header
    // chunk's checksum (bytes 29 to 32), and 20 bytes before the end, which removes the 12-byte
    // end chunk and 8 bytes of the chunk before it. Either step may be the one that fails, but one
    // must, and it must log an error.
    bool ok = format.ReadHeaderFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), cut, w, h);
    if (ok) {
      TPictureMEM picture;
      picture.SetSize(w, h);
      ASSERT_TRUE(picture.Reserve(true));
      ok = format.DecodeFromMemory(picture);
    }
    EXPECT_FALSE(ok) << cut;
    EXPECT_FALSE(log.lines.empty()) << cut;
  }
}

TEST_F(PicturePng, DecodeRefusesABufferOfAnotherSize) {
  const std::string path = MakePng("s.png", PatternImage(8, 8, false), "");
  TFile file;
  ASSERT_TRUE(file.OpenForRead(W(path)));
  TPicturePNG format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeader(file, w, h));
  TPictureMEM picture;
  // One row less than the file's 8, so a decode that trusted the header's size would write past
  // the buffer.
  picture.SetSize(8, 7);
  ASSERT_TRUE(picture.Reserve(true));
  TLogCapture log(kLogError);
  EXPECT_FALSE(format.Decode(file, picture));
  EXPECT_TRUE(log.Has("does not fit")) << log.Joined();
  // Finish must succeed after a refused decode, and a second call must succeed as well.
  EXPECT_TRUE(format.Finish());
  EXPECT_TRUE(format.Finish());
}

// Reads a saved file back through the decoder with no transparency mode.
std::vector<uint8_t> ReadBack(const std::string& path) {
  TPicturePNG format;
  TPictureMEM picture;
  picture.SetTransparency(eTransparencyNone, 0);
  TDecoded d = DecodeFile(format, path, picture);
  EXPECT_TRUE(d.decoded) << path;
  return d.pixels;
}

TEST_F(PicturePng, SavesIndexedUpTo255ColoursAndFullColourBeyond) {
  struct Case {
    int32_t colours;
    bool alpha;
    int32_t colourType;
  };
  // 255 colours is the last indexed case; 256 already goes to full colour. The picture has 800
  // pixels, enough to hold 300 colours. In the alpha case the pattern image is used, so its 10
  // serves only as a label.
  const Case cases[] = {{1, false, 3}, {255, false, 3}, {256, false, 2}, {300, false, 2}, {10, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + (c.alpha ? " alpha" : ""));
    TRgbaImage image = c.alpha ? PatternImage(40, 20, true) : PalettedImage(40, 20, c.colours);
    TPictureMEM picture;
    picture.AttachPixels(image.rgba.data(), 40, 20, true, true, false);
    const std::string path = tree_.At("save.png");
    ASSERT_TRUE(TPicturePNG().Save(W(path), picture, 40, 20, 4, c.alpha));
    const std::string bytes = TempTree::ReadFile(path);
    EXPECT_EQ(PngColourType(bytes), c.colourType);
    // A save without alpha reads back opaque, so the expected alpha is set to 255 throughout.
    TRgbaImage opaque = image;
    if (!c.alpha)
      for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    EXPECT_EQ(ReadBack(path), opaque.rgba);
    EXPECT_FALSE(TempTree::Exists(path + ".part"));
    const std::vector<std::string> chunks = PngChunks(bytes);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt"), 2);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "zTXt"), 1);
    // The explicit length is needed because the keyword and its text are separated by a zero byte,
    // at which a plain literal would end.
    EXPECT_NE(bytes.find(std::string("Title\0Kestralune", 16)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("Author\0", 7) + GetPngSaveTexts().author), std::string::npos);
  }
}

TEST_F(PicturePng, SavesKeyedAndBottomUpPicturesUpright) {
  // Three-byte bottom-up pixels as screenshots attach them; a key colour.
  const int32_t w = 6, h = 4;
  TRgbaImage image = PalettedImage(w, h, 5);
  std::vector<uint8_t> stored(size_t(w * h * 3));
  // Row y goes to row h - 1 - y, with 3 bytes per pixel and no padding between rows. Pixel (1, 0)
  // lands at ((3 * 6) + 1) * 3 = 57, in the last of the four 18-byte rows.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(&stored[size_t(((h - 1 - y) * w + x) * 3)], image.At(x, y), 3);
  const uint8_t* key = image.At(1, 0);
  for (bool indexed : {true, false}) {
    TPictureMEM picture;
    picture.AttachPixels(stored.data(), w, h, false, true, true);
    picture.SetColorKey(uint32_t(key[0]) | (uint32_t(key[1]) << 8) | (uint32_t(key[2]) << 16));
    const std::string path = tree_.At("keyed.png");
    ASSERT_TRUE(TPicturePNG().Save(W(path), picture, w, h, 3, !indexed));
    const std::string bytes = TempTree::ReadFile(path);
    EXPECT_EQ(PngColourType(bytes), indexed ? 3 : 2);
    const std::vector<std::string> chunks = PngChunks(bytes);
    // The key has to survive in both forms, as a transparent palette entry or as a transparent RGB
    // value; both are stored in a tRNS chunk.
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "tRNS"), chunks.end());
    TRgbaImage expected = image;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (std::memcmp(image.At(x, y), key, 3) == 0) expected.At(x, y)[3] = 0;
    EXPECT_EQ(ReadBack(path), expected.rgba) << indexed;
  }
}

TEST_F(PicturePng, FailedSavesSayWhyAndKeepTheOldFile) {
  TRgbaImage image = PatternImage(4, 4, false);
  TPictureMEM picture;
  picture.AttachPixels(image.rgba.data(), 4, 4, true, true, false);
  {
    TLogCapture log(kLogWarning);
    const TString missing = W(tree_.At("no/such/dir/x.png"));
    EXPECT_FALSE(TPicturePNG().Save(missing, picture, 4, 4, 4, true));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Could not create png-file"), std::string::npos) << log.lines[0];
  }
  const std::string path = tree_.At("old.png");
  tree_.WriteFile("old.png", "previous");
  // The picture is 4 pixels wide, so 5 does not match it and 0 is no valid PNG width. Both must
  // fail without touching the file already there and without leaving the .part file.
  for (int32_t width : {5, 0}) {
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(TPicturePNG().Save(W(path), picture, width, 4, 4, true));
    EXPECT_TRUE(log.Has("Error writing png-file")) << log.Joined();
    EXPECT_EQ(TempTree::ReadFile(path), "previous");
    EXPECT_FALSE(TempTree::Exists(path + ".part"));
  }
}

TEST(PictureHeaderScrambling, AnySplitOfTheReadsDescramblesTheSame) {
  std::vector<uint8_t> whole(40);
  // The values wrap at 256 (39 * 11 = 429 is stored as 173); they only need to vary so that a
  // shifted byte would show.
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 11);
  const TString key = u"bg_forest";
  std::vector<uint8_t> once = whole;
  DescrambleHeaderBytes(once.data(), once.size(), 0, key);
  for (size_t i = 0; i < whole.size(); ++i)
    if (i < 16 || i >= 24) {
      // Only bytes 16 to 23 may change, which is where a PNG header keeps width and height.
      EXPECT_EQ(once[i], whole[i]) << i;
    }
  EXPECT_NE(std::memcmp(once.data() + 16, whole.data() + 16, 8), 0);
  // The sizes put piece borders before, inside and after the scrambled range. With 17 the first
  // piece holds just byte 16 of it and the second starts at 17, so the result must depend on the
  // offset passed in and not on where a piece begins.
  for (size_t split : {size_t(1), size_t(3), size_t(8), size_t(16), size_t(17), size_t(20), size_t(23), size_t(24)}) {
    std::vector<uint8_t> pieces = whole;
    for (size_t at = 0; at < pieces.size(); at += split)
      DescrambleHeaderBytes(pieces.data() + at, std::min(split, pieces.size() - at), int64_t(at), key);
    EXPECT_EQ(pieces, once) << split;
  }
  // Applying it twice restores the bytes.
  DescrambleHeaderBytes(once.data(), once.size(), 0, key);
  EXPECT_EQ(once, whole);
}

TEST_F(PicturePng, HeaderScrambledContainerEntryDecodes) {
  const TRgbaImage image = PatternImage(33, 17, true, 5);
  const std::string bytes = TempTree::ReadFile(MakePng("photo.png", image, "", true));
  TMemoryBuffer buffer;
  buffer.AddData(bytes.data(), uint32_t(bytes.size()));
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TString qualified;
  ASSERT_TRUE(builder.AddBuffer(&buffer, u"pics\\photo.png", kEntryHeaderScrambled, qualified));
  ASSERT_TRUE(builder.Write(W(tree_.At("game.kes")), u"secret"));
  TComposedFile reader;
  ASSERT_TRUE(reader.Open(W(tree_.At("game.kes")), u"secret", -1));
  TMemoryBuffer stored;
  // This returns the entry's bytes as stored, still scrambled, with the length unchanged. The
  // descrambling happens later, when the decoder reads through a file that carries the flag.
  ASSERT_TRUE(reader.LoadEntryContent(0, stored));
  ASSERT_EQ(stored.GetLength(), int32_t(bytes.size()));
  EXPECT_NE(std::memcmp(stored.GetData() + 16, bytes.data() + 16, 8), 0) << "the entry's size is hidden";

  TFile file;
  ASSERT_TRUE(reader.OpenEntry(file, u"pics\\photo.png", 0));
  ASSERT_TRUE(file.IsHeaderScrambled());
  TPicturePNG format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeader(file, w, h));
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);
  TPictureMEM picture;
  picture.SetSize(w, h);
  ASSERT_TRUE(picture.Reserve(true));
  ASSERT_TRUE(format.Decode(file, picture));
  EXPECT_EQ(std::vector<uint8_t>(picture.GetPixels(), picture.GetPixels() + picture.GetPixelBufferSize()),
            Premultiplied(image));

  // Without the flag the hidden size is what libpng sees: it refuses it.
  file.SetFlags(0);
  TPicturePNG plain;
  TLogCapture log(kLogError);
  // w and h still hold 33 and 17 from the read above, so a refusal shows only in the return value.
  // A header that is accepted with a different size passes too.
  EXPECT_FALSE(plain.ReadHeader(file, w, h) && w == 33 && h == 17);
}

// Writes beyond this many bytes fail while it lives (instead of raising
// SIGXFSZ), as on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // code under test can handle.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again in the destructor.
    rlimit tight = previous_;
    tight.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~TFileSizeLimit() {
    // The limit is lifted before the handler comes back; in the other order a write between the
    // two calls could end the process.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(PicturePngSave, AFailedWriteFailsTheSaveAndKeepsTheOldFile) {
  TempTree tree;
  // The test relies on this picture needing more than 100 bytes as a PNG; a smaller one could be
  // saved completely within the limit.
  TRgbaImage image = PatternImage(64, 64, true);
  TPictureMEM picture;
  picture.AttachPixels(image.rgba.data(), 64, 64, true, true, false);
  tree.WriteFile("old.png", "previous");
  bool saved = true;
  TLogCapture log(kLogWarning);
  {
    // The limit holds for every file the process writes, so the scope covers the save alone and
    // the checks run after it is lifted.
    TFileSizeLimit limit(100);
    saved = TPicturePNG().Save(W(tree.At("old.png")), picture, 64, 64, 4, true);
  }
  EXPECT_FALSE(saved);
  EXPECT_TRUE(log.Has("Error writing png-file")) << log.Joined();
  EXPECT_EQ(TempTree::ReadFile(tree.At("old.png")), "previous");
  EXPECT_FALSE(TempTree::Exists(tree.At("old.png.part")));
  // Without the limit the same save succeeds.
  EXPECT_TRUE(TPicturePNG().Save(W(tree.At("old.png")), picture, 64, 64, 4, true));
}

}  // namespace

}  // namespace picture_png_test
