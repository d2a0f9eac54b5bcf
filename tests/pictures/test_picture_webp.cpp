// WebP pictures: lossless, lossy and lossy-with-alpha files from cwebp, the
// header forms (VP8X, VP8 and the rest), the format-failure report, memory
// loads, saving and header-scrambled container entries.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "foundation/container/composed_file.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "pictures/picture_webp.h"
#include "pictures/support/picture_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace picture_webp_test {

namespace {

class PictureWebP : public testing::Test {
 protected:
  std::string MakeWebP(const std::string& name, const TRgbaImage& image, const std::string& options) {
    tree_.WriteFile(name + ".ppm", PpmBytes(image));
    tree_.WriteFile(name + ".pgm", PgmAlphaBytes(image));
    EXPECT_TRUE(RunTool("pnmtopng -force -alpha=" + tree_.At(name + ".pgm") + " " + tree_.At(name + ".ppm") + " > " +
                        tree_.At(name + ".png")));
    EXPECT_TRUE(RunTool("cwebp -quiet " + options + " " + tree_.At(name + ".png") + " -o " + tree_.At(name)));
    return tree_.At(name);
  }
  std::string Tag(const std::string& path) { return TempTree::ReadFile(path).substr(12, 4); }

  TempTree tree_;
};

TEST_F(PictureWebP, LosslessFilesDecodeExactly) {
  const TRgbaImage image = PatternImage(50, 30, true);
  const std::string path = MakeWebP("l.webp", image, "-lossless -exact");
  ASSERT_EQ(Tag(path), "VP8L");
  for (bool premultiply : {true, false}) {
    TPictureWebP format;
    TPictureMEM picture;
    picture.SetPremultiply(premultiply);
    TDecoded d = DecodeFile(format, path, picture);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.width, 50);
    EXPECT_EQ(d.height, 30);
    EXPECT_EQ(d.pixels, premultiply ? Premultiplied(image) : image.rgba);
  }
}

TEST_F(PictureWebP, LossyFilesDecodeClose) {
  // Lossy coding: mean channel error below 3 (a swapped channel or a
  // shifted row gives tens).
  const TRgbaImage opaque = PatternImage(64, 40, false);
  const TRgbaImage translucent = PatternImage(64, 40, true);
  struct Case {
    const char* name;
    const TRgbaImage* image;
    const char* tag;
  };
  for (const Case& c : {Case{"o.webp", &opaque, "VP8 "}, Case{"t.webp", &translucent, "VP8X"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeWebP(c.name, *c.image, "-q 95 -alpha_q 100 -exact");
    ASSERT_EQ(Tag(path), c.tag);
    TPictureWebP format;
    TPictureMEM picture;
    picture.SetPremultiply(false);
    TDecoded d = DecodeFile(format, path, picture);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 40);
    EXPECT_LT(MeanChannelDifference(d.pixels, c.image->rgba), 3.0);
  }
}

// A RIFF file of `size` bytes with the given chunk tag and bytes 20 on.
std::string Riff(const char* tag, const std::vector<uint8_t>& from20, size_t size) {
  std::string out = "RIFF";
  const uint32_t riffSize = uint32_t(size - 8);
  for (int i = 0; i < 4; ++i) out.push_back(char(riffSize >> (8 * i)));
  out += "WEBP";
  out += tag;
  out.append("\x0a\x00\x00\x00", 4);
  out.append(reinterpret_cast<const char*>(from20.data()), from20.size());
  out.resize(size, '\x55');
  return out;
}

TEST_F(PictureWebP, HeaderFormsAndTheirRefusals) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
    int32_t width, height;
    const char* message;
  };
  // VP8X canvas: flags (4 bytes), width - 1 and height - 1 (3 bytes each).
  const Case cases[] = {
      {"vp8x_20000x10.webp", Riff("VP8X", {0, 0, 0, 0, 0x1F, 0x4E, 0x00, 0x09, 0x00, 0x00}, 64), false, 0, 0,
       "error invalid size 20000x10"},
      {"vp8x_10x20000.webp", Riff("VP8X", {0, 0, 0, 0, 0x09, 0x00, 0x00, 0x1F, 0x4E, 0x00}, 64), false, 0, 0,
       "error invalid size 10x20000"},
      {"vp8x_19999x1.webp", Riff("VP8X", {0, 0, 0, 0, 0x1E, 0x4E, 0x00, 0x00, 0x00, 0x00}, 64), true, 19999, 1, ""},
      // VP8: frame tag (3 bytes), start code 9D 01 2A, 14-bit sides.
      {"vp8_key.webp", Riff("VP8 ", {0, 0, 0, 0x9D, 0x01, 0x2A, 0x2C, 0xC1, 0x10, 0x00}, 64), true, 300, 16, ""},
      {"vp8_nokey.webp", Riff("VP8 ", {0, 0, 0, 0x9D, 0x01, 0x2B, 0x2C, 0x01, 0x10, 0x00}, 64), false, 0, 0,
       "error VP8 detected but no chunk sign"},
      {"short.webp", Riff("VP8X", {0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, 64).substr(0, 29), false, 0, 0, "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.WriteFile(c.name, c.bytes);
    TFile file;
    ASSERT_TRUE(file.OpenForRead(W(tree_.At(c.name))));
    TPictureWebP format;
    int32_t w = -1, h = -1;
    TLogCapture log(kLogError);
    EXPECT_EQ(format.ReadHeader(file, w, h), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
    } else {
      ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
      EXPECT_NE(log.lines[0].find(c.message), std::string::npos) << log.lines[0];
    }
  }
}

TEST_F(PictureWebP, BrokenBodyLogsTheFailureAndADumpOfAtMost19Lines) {
  struct Case {
    size_t size;
    int32_t level;
    int32_t dumpLines;
  };
  for (const Case& c :
       {Case{600, kLogMax, 19}, Case{200, kLogInfo, 19}, Case{55, kLogMax, 5}, Case{600, kLogWarning, 0}}) {
    SCOPED_TRACE(std::to_string(c.size) + " at level " + std::to_string(c.level));
    tree_.WriteFile("broken_pic.webp", Riff("VP8L", {0x2F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, c.size));
    const int32_t saved = LogLevel.load();
    SetLogLevel(c.level);
    TLogCapture log(kLogMax);
    TFile file;
    ASSERT_TRUE(file.OpenForRead(W(tree_.At("broken_pic.webp"))));
    file.SetEntryName(u"pics\\broken_pic.webp");
    TPictureWebP format;
    int32_t w = 0, h = 0;
    const bool ok = format.ReadHeader(file, w, h);
    SetLogLevel(saved);
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.lines.size(), size_t(1 + c.dumpLines)) << log.Joined();
    EXPECT_EQ(log.lines[0].rfind("File broken_pic.webp broken_pic has wrong format, error ", 0), 0u) << log.lines[0];
    if (c.dumpLines > 0) {
      // Offset, ten bytes in hex, the same as characters (others as '.').
      const std::string& first = log.lines[1];
      EXPECT_EQ(first.rfind("00000000 52 49 46 46 ", 0), 0u) << first;
      EXPECT_EQ(first.size(), 9u + 30u + 10u) << first;
      EXPECT_EQ(first.substr(first.size() - 16), "57 45 RIFF" + first.substr(first.size() - 6, 4) + "WE") << first;
      const std::string& last = log.lines[size_t(c.dumpLines)];
      char offset[16];
      std::snprintf(offset, sizeof offset, "%08x ", unsigned((c.dumpLines - 1) * 10));
      EXPECT_EQ(last.rfind(offset, 0), 0u) << last;
    }
  }
}

TEST_F(PictureWebP, MemoryLoadsDoNotPremultiply) {
  const TRgbaImage image = PatternImage(20, 10, true);
  const std::string bytes = TempTree::ReadFile(MakeWebP("m.webp", image, "-lossless -exact"));
  TPictureWebP format;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(format.ReadHeaderFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h));
  TPictureMEM picture;
  picture.SetSize(w, h);
  ASSERT_TRUE(picture.Reserve(true));
  ASSERT_TRUE(format.DecodeFromMemory(picture));
  EXPECT_EQ(std::vector<uint8_t>(picture.GetPixels(), picture.GetPixels() + picture.GetPixelBufferSize()), image.rgba);
  // The copy is gone after the decode.
  TLogCapture log(kLogError);
  EXPECT_FALSE(format.DecodeFromMemory(picture));
  for (size_t cut : {size_t(0), size_t(12), size_t(20)}) {
    TPictureWebP again;
    EXPECT_FALSE(again.ReadHeaderFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), cut, w, h)) << cut;
  }
  EXPECT_EQ(log.Count("Load from memory failed, error "), 3) << log.Joined();
}

TEST_F(PictureWebP, SavedPicturesReadBackUpright) {
  // A 3-byte, BGR, bottom-up picture, as screenshots are attached, and an
  // RGBA one.
  const TRgbaImage image = PatternImage(48, 32, false);
  std::vector<uint8_t> stored(48 * 32 * 3);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      const uint8_t* p = image.At(x, y);
      uint8_t* d = &stored[size_t(((31 - y) * 48 + x) * 3)];
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
    }
  TPictureMEM screenshot;
  screenshot.AttachPixels(stored.data(), 48, 32, false, false, true);
  TRgbaImage translucent = PatternImage(48, 32, true);
  TPictureMEM rgba;
  rgba.AttachPixels(translucent.rgba.data(), 48, 32, true, true, false);
  struct Case {
    TPictureMEM* picture;
    const TRgbaImage* expected;
  };
  for (const Case& c : {Case{&screenshot, &image}, Case{&rgba, &translucent}}) {
    const std::string path = tree_.At("shot.webp");
    ASSERT_TRUE(TPictureWebP().Save(W(path), *c.picture, 48, 32, c.picture->GetBytesPerPixel(), false));
    EXPECT_FALSE(TempTree::Exists(path + ".part"));
    TPictureWebP format;
    TPictureMEM back;
    back.SetPremultiply(false);
    TDecoded d = DecodeFile(format, path, back);
    ASSERT_TRUE(d.decoded);
    EXPECT_LT(MeanChannelDifference(d.pixels, c.expected->rgba), 6.0);
  }
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(TPictureWebP().Save(W(tree_.At("none/x.webp")), rgba, 48, 32, 4, true));
  EXPECT_TRUE(log.Has("Could not create png-file")) << log.Joined();
  tree_.WriteFile("old.webp", "previous");
  EXPECT_FALSE(TPictureWebP().Save(W(tree_.At("old.webp")), rgba, 49, 32, 4, true));
  EXPECT_EQ(TempTree::ReadFile(tree_.At("old.webp")), "previous");
  EXPECT_FALSE(TempTree::Exists(tree_.At("old.webp.part")));
}

TEST_F(PictureWebP, HeaderScrambledContainerEntriesDecode) {
  // VP8X keeps its canvas in the scrambled bytes' reach; VP8L is read whole.
  const TRgbaImage image = PatternImage(40, 24, true, 9);
  const std::string lossy = TempTree::ReadFile(MakeWebP("a.webp", image, "-q 95 -alpha_q 100 -exact"));
  const std::string lossless = TempTree::ReadFile(MakeWebP("b.webp", image, "-lossless -exact"));
  TMemoryBuffer first, second;
  first.AddData(lossy.data(), uint32_t(lossy.size()));
  second.AddData(lossless.data(), uint32_t(lossless.size()));
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TString qualified;
  ASSERT_TRUE(builder.AddBuffer(&first, u"a.webp", kEntryHeaderScrambled, qualified));
  ASSERT_TRUE(builder.AddBuffer(&second, u"b.webp", kEntryHeaderScrambled, qualified));
  ASSERT_TRUE(builder.Write(W(tree_.At("pics.kes")), u""));
  TComposedFile reader;
  ASSERT_TRUE(reader.Open(W(tree_.At("pics.kes")), u"", -1));
  for (int32_t entry : {0, 1}) {
    SCOPED_TRACE(entry);
    TFile file;
    ASSERT_TRUE(reader.OpenEntry(file, entry == 0 ? u"a.webp" : u"b.webp", entry));
    TPictureWebP format;
    TPictureMEM picture;
    picture.SetPremultiply(false);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(format.ReadHeader(file, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    picture.SetSize(w, h);
    ASSERT_TRUE(picture.Reserve(true));
    ASSERT_TRUE(format.Decode(file, picture));
    const std::vector<uint8_t> pixels(picture.GetPixels(), picture.GetPixels() + picture.GetPixelBufferSize());
    if (entry == 1)
      EXPECT_EQ(pixels, image.rgba);
    else
      EXPECT_LT(MeanChannelDifference(pixels, image.rgba), 3.0);
    // Read as a plain file the entry does not decode.
    file.SetFlags(0);
    TPictureWebP plain;
    TLogCapture log(kLogError);
    EXPECT_FALSE(plain.Decode(file, picture));
  }
}

// Writes beyond this many bytes fail while it lives (instead of raising
// SIGXFSZ), as on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit tight = previous_;
    tight.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(PictureWebpSave, AFailedWriteFailsTheSaveAndKeepsTheOldFile) {
  TempTree tree;
  TRgbaImage image = PatternImage(64, 64, true);
  TPictureMEM picture;
  picture.AttachPixels(image.rgba.data(), 64, 64, true, true, false);
  tree.WriteFile("old.webp", "previous");
  bool saved = true;
  TLogCapture log(kLogWarning);
  {
    TFileSizeLimit limit(100);
    saved = TPictureWebP().Save(W(tree.At("old.webp")), picture, 64, 64, 4, true);
  }
  EXPECT_FALSE(saved);
  EXPECT_TRUE(log.Has("Error writing webp-file")) << log.Joined();
  EXPECT_EQ(TempTree::ReadFile(tree.At("old.webp")), "previous");
  EXPECT_FALSE(TempTree::Exists(tree.At("old.webp.part")));
  // Without the limit the same save succeeds.
  EXPECT_TRUE(TPictureWebP().Save(W(tree.At("old.webp")), picture, 64, 64, 4, true));
}

}  // namespace

}  // namespace picture_webp_test
