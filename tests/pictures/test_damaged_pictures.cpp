// Damaged pictures of every format: files cut every tenth byte, single
// bytes flipped, and sizes patched to huge values. Each case either fails
// with a log line or decodes inside the buffer (the address sanitizer
// watches the buffer's edges). Reservations go to a 16 MB block, as the
// player's texture memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>

#include "foundation/io/file.h"
#include "pictures/picture_gif.h"
#include "pictures/picture_jpg.h"
#include "pictures/picture_pcx.h"
#include "pictures/picture_png.h"
#include "pictures/picture_svg.h"
#include "pictures/picture_webp.h"
#include "pictures/support/picture_fixtures.h"
#include "support/capture_stdout.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

// LeakSanitizer looks this hook up by its C name. Leaks whose stack passes through
// libfontconfig.so are then left out of its report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using TMaker = std::function<std::unique_ptr<TPictureFormat>()>;

// Counts runs by the stage that ended them: a run that opens its file adds one to exactly one
// counter, so a test can tell a refused header from a refused reservation.
struct TOutcomes {
  int32_t headerRefused = 0;
  int32_t reserveRefused = 0;
  int32_t decodeRefused = 0;
  int32_t decoded = 0;
};

// One 16 MB block (16 << 20 bytes) serves all pictures of a test. At four bytes per pixel it holds
// about 4.2 million pixels, so a patched huge size has to fail at the reservation if the header
// lets it through.
class DamagedPictures : public testing::Test {
 protected:
  DamagedPictures() : block_(16 << 20, "Texture Memory") {}

  // One file through header, reservation and decode; every refusal must
  // say why in the log.
  void Run(const TMaker& make, const std::string& bytes, const std::string& what, TOutcomes& outcomes) {
    tree_.WriteFile("d.bin", bytes);
    TFile file;
    ASSERT_TRUE(file.OpenForRead(W(tree_.At("d.bin"))));
    std::unique_ptr<TPictureFormat> format = make();
    // Capturing starts after the file is open, so the lines counted below come from the format and
    // the reservation.
    TLogCapture log(kLogWarning);
    int32_t w = 0, h = 0;
    if (!format->ReadHeader(file, w, h)) {
      ++outcomes.headerRefused;
      EXPECT_FALSE(log.lines.empty()) << what << ": header refused without a word";
      format->Finish();
      return;
    }
    TPictureMEM picture;
    picture.SetMemoryBlock(&block_);
    picture.SetSize(w, h);
    if (!picture.Reserve(true)) {
      ++outcomes.reserveRefused;
      EXPECT_FALSE(log.lines.empty()) << what;
      format->Finish();
      return;
    }
    if (format->Decode(file, picture)) {
      ++outcomes.decoded;
    } else {
      ++outcomes.decodeRefused;
      EXPECT_FALSE(log.lines.empty()) << what << ": decode refused without a word";
    }
    format->Finish();
    // The second call checks that Finish can be repeated on a format that is already finished.
    format->Finish();
  }

  // Memory loads of the formats that have them.
  void RunMemory(const TMaker& make, const std::string& bytes, const std::string& what, TOutcomes& outcomes) {
    std::unique_ptr<TPictureFormat> format = make();
    TLogCapture log(kLogWarning);
    int32_t w = 0, h = 0;
    // A copy of exactly the bytes, so reads past them are seen.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // DecodeFromMemory below is given no bytes, so `data` has to stay alive until the format is
    // finished.
    if (!format->ReadHeaderFromMemory(data.data(), data.size(), w, h)) {
      ++outcomes.headerRefused;
      EXPECT_FALSE(log.lines.empty()) << what;
      return;
    }
    TPictureMEM picture;
    picture.SetMemoryBlock(&block_);
    picture.SetSize(w, h);
    if (!picture.Reserve(true)) {
      ++outcomes.reserveRefused;
      format->Finish();
      return;
    }
    if (format->DecodeFromMemory(picture))
      ++outcomes.decoded;
    else {
      ++outcomes.decodeRefused;
      EXPECT_FALSE(log.lines.empty()) << what;
    }
    format->Finish();
  }

  // Cuts at every tenth byte and flips every seventh byte, one at a time.
  TOutcomes Damage(const TMaker& make, const std::string& bytes, bool memory = false) {
    // For 100 bytes this makes 10 cuts (0 to 90, the first an empty file), 15 flips (0 to 98) and
    // one run of the undamaged bytes, 26 in all. Each flip starts again from the original, so
    // damage does not add up.
    TOutcomes outcomes;
    CaptureStdout quiet;
    auto run = [&](const std::string& b, const std::string& what) {
      if (memory)
        RunMemory(make, b, what, outcomes);
      else
        Run(make, b, what, outcomes);
    };
    for (size_t cut = 0; cut < bytes.size(); cut += 10) run(bytes.substr(0, cut), "cut at " + std::to_string(cut));
    for (size_t at = 0; at < bytes.size(); at += 7) {
      std::string flipped = bytes;
      // Inverts all eight bits, so the byte is sure to change.
      flipped[at] = char(flipped[at] ^ 0xFF);
      run(flipped, "flipped at " + std::to_string(at));
    }
    run(bytes, "whole");
    return outcomes;
  }

  // Runs the converter inside the temporary directory, so commands can name src.ppm and src.pgm
  // without a path. The redirection is added at the end and thus takes the output of the last
  // program in a chain. The 60 colours of the paletted image stay below the 256 a GIF table can
  // hold.
  std::string Tool(const std::string& name, const std::string& command, bool alpha = false, bool paletted = false) {
    const TRgbaImage image = paletted ? PalettedImage(24, 16, 60) : PatternImage(24, 16, alpha);
    tree_.WriteFile("src.ppm", PpmBytes(image));
    tree_.WriteFile("src.pgm", PgmAlphaBytes(image));
    EXPECT_TRUE(RunTool("cd " + tree_.Root() + " && " + command + " > " + name));
    return TempTree::ReadFile(tree_.At(name));
  }

  TMemoryBlock block_;
  TempTree tree_;
};

// Gives a factory rather than an object, so each damaged file meets a fresh format and no state
// carries over from the run before.
template <class T>
TMaker Make() {
  return [] { return std::unique_ptr<TPictureFormat>(new T()); };
}

// Damage must show both ends: at least one run that decodes and at least one refused by header or
// decode. Refused reservations do not count here.
void ExpectWholeDecodes(const TOutcomes& o, const char* format) {
  EXPECT_GE(o.decoded, 1) << format;
  EXPECT_GE(o.headerRefused + o.decodeRefused, 1) << format;
}

// The PNG with its IHDR size replaced and the chunk's CRC made right.
std::string PatchPngSize(std::string png, uint32_t width, uint32_t height) {
  // Width sits at byte 16 and height at 20, after the 8-byte signature and the chunk's length and
  // type, high byte first: 30000 is written 00 00 75 30.
  for (int i = 0; i < 4; ++i) {
    png[16 + size_t(i)] = char(width >> (24 - 8 * i));
    png[20 + size_t(i)] = char(height >> (24 - 8 * i));
  }
  // The checksum covers the 4 type bytes and 13 data bytes from offset 12. Left stale, it could
  // get the file refused before the size is looked at.
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = char(crc >> (24 - 8 * i));
  return png;
}

TEST_F(DamagedPictures, Png) {
  for (const char* options : {"-force", "-interlace", ""}) {
    const std::string bytes = Tool("d.png", std::string("pnmtopng ") + options + " -alpha=src.pgm src.ppm", true);
    ExpectWholeDecodes(Damage(Make<TPicturePNG>(), bytes), options);
    ExpectWholeDecodes(Damage(Make<TPicturePNG>(), bytes, true), options);
  }
  const std::string bytes = Tool("d.png", "pnmtopng -force src.ppm");
  struct Case {
    uint32_t width, height;
  };
  // At four bytes per pixel, 100000 x 100000 needs 40 GB, beyond 32 bits, and 30000 x 30000 needs
  // 3.6 GB, beyond a signed 32-bit count. 1 x 100000 needs just 400,000 bytes and would fit the
  // block, so something other than its memory must stop it. Any stage may refuse.
  for (const Case& c : {Case{100000, 100000}, Case{30000, 30000}, Case{0x7FFFFFFF, 1}, Case{1, 100000}, Case{0, 5}}) {
    TOutcomes o;
    CaptureStdout quiet;
    Run(Make<TPicturePNG>(), PatchPngSize(bytes, c.width, c.height), "huge", o);
    RunMemory(Make<TPicturePNG>(), PatchPngSize(bytes, c.width, c.height), "huge", o);
    EXPECT_EQ(o.decoded, 0) << c.width << "x" << c.height;
  }
}

TEST_F(DamagedPictures, WebP) {
  for (const char* options : {"-lossless", "-q 80", "-q 80 -alpha_q 50"}) {
    const std::string bytes = Tool(
        "d.webp",
        std::string("pnmtopng -alpha=src.pgm src.ppm > s.png && cwebp -quiet ") + options + " s.png -o /dev/stdout",
        true);
    ExpectWholeDecodes(Damage(Make<TPictureWebP>(), bytes), options);
    ExpectWholeDecodes(Damage(Make<TPictureWebP>(), bytes, true), options);
  }
  // The largest canvas the header takes: 19999 x 19999 needs 1.5 GB.
  std::string bytes =
      Tool("d.webp", "pnmtopng -alpha=src.pgm src.ppm > s.png && cwebp -quiet s.png -o /dev/stdout", true);
  ASSERT_EQ(bytes.substr(12, 4), "VP8X");
  // Canvas width and height less one, three bytes each, low byte first: 0x004E1E is 19998, so each
  // side is 19999. The check above makes sure that the file has the extended header these offsets
  // belong to.
  for (size_t i = 24; i < 30; ++i) bytes[i] = i % 3 == 0 ? char(0x1E) : i % 3 == 1 ? char(0x4E) : char(0);
  TOutcomes o;
  Run(Make<TPictureWebP>(), bytes, "huge", o);
  EXPECT_EQ(o.decoded, 0);
}

TEST_F(DamagedPictures, Jpeg) {
  for (const char* options : {"", "-progressive", "-grayscale -restart 1"}) {
    const std::string bytes = Tool("d.jpg", std::string("cjpeg ") + options + " src.ppm");
    ExpectWholeDecodes(Damage(Make<TPictureJPG>(), bytes), options);
  }
  // The frame header's size at its largest.
  std::string bytes = Tool("d.jpg", "cjpeg src.ppm");
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Height is at offset 5 from the marker and width at 7, high byte first. 0xFFDC is 65500, and
  // 65500 x 65500 x 4 is about 17 GB; the header must accept this and the reservation refuse it.
  bytes[sof + 5] = char(0xFF);
  bytes[sof + 6] = char(0xDC);
  bytes[sof + 7] = char(0xFF);
  bytes[sof + 8] = char(0xDC);
  TOutcomes o;
  Run(Make<TPictureJPG>(), bytes, "huge", o);
  EXPECT_EQ(o.decoded, 0);
  EXPECT_EQ(o.reserveRefused, 1);
}

TEST_F(DamagedPictures, Pcx) {
  for (const char* options : {"-8bit", "-24bit"}) {
    const std::string bytes = Tool("d.pcx", std::string("ppmtopcx ") + options + " src.ppm 2>/dev/null");
    ExpectWholeDecodes(Damage(Make<TPicturePCX>(), bytes), options);
    // Sides of 65535 with lines long enough for them.
    std::string huge = bytes;
    // Bytes 4 to 11 are the window's minimum and maximum corners, low byte first. With minimum 0
    // and maximum 0xFFFE, a side is 65534 - 0 + 1 = 65535.
    huge[4] = huge[5] = huge[6] = huge[7] = char(0);
    huge[8] = huge[10] = char(0xFE);
    huge[9] = huge[11] = char(0xFF);
    // Bytes per line, 0xFFFF, so that the header is not refused for lines too short for the width.
    huge[66] = huge[67] = char(0xFF);
    TOutcomes o;
    Run(Make<TPicturePCX>(), huge, "huge", o);
    EXPECT_EQ(o.decoded, 0);
    EXPECT_EQ(o.reserveRefused, 1);
  }
}

TEST_F(DamagedPictures, Gif) {
  for (const char* options : {"", "-interlace"}) {
    const std::string bytes = Tool("d.gif", std::string("ppmtogif ") + options + " src.ppm 2>/dev/null", false, true);
    ExpectWholeDecodes(Damage(Make<TPictureGIF>(), bytes), options);
    // An image of 65535 x 65535 in a file of a few hundred bytes. The image
    // descriptor follows the table and any extensions.
    std::string huge = bytes;
    // 13 bytes of signature and screen descriptor, then the global table if bit 0x80 is set. Low
    // bits of 5 mean 2 << 5 = 64 entries, 192 bytes, so the walk starts at 205.
    size_t image = 13 + ((uint8_t(bytes[10]) & 0x80) ? 3 * (size_t(2) << (uint8_t(bytes[10]) & 7)) : 0);
    while (image < bytes.size() && bytes[image] == 0x21) {
      // Skips the introducer and label, then each sub-block by its length byte; the zero that ends
      // the loop is stepped over afterwards.
      image += 2;
      while (image < bytes.size() && bytes[image] != 0) image += 1 + uint8_t(bytes[image]);
      ++image;
    }
    ASSERT_LT(image, bytes.size());
    ASSERT_EQ(bytes[image], ',');
    // Width and height follow the separator and the two position fields, at offsets 5 and 7.
    for (size_t i = image + 5; i < image + 9; ++i) huge[i] = char(0xFF);
    TOutcomes o;
    Run(Make<TPictureGIF>(), huge, "huge", o);
    EXPECT_EQ(o.decoded, 0);
    EXPECT_EQ(o.reserveRefused, 1);
    // 4096 x 1 fits: the short data leaves the rest cleared.
    huge[image + 5] = 0;
    // Low byte first, 0x00 0x10 is 4096. The data still holds the 24 x 16 = 384 pixels of the
    // source, yet the decode must count as a success.
    huge[image + 6] = 0x10;
    huge[image + 7] = 1;
    huge[image + 8] = 0;
    TOutcomes wide;
    Run(Make<TPictureGIF>(), huge, "wide", wide);
    EXPECT_EQ(wide.decoded, 1);
  }
}

TEST_F(DamagedPictures, Svg) {
  const std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\"><rect x=\"2\" y=\"2\" width=\"10\" "
      "height=\"8\" fill=\"red\"/><circle cx=\"16\" cy=\"8\" r=\"6\" fill=\"blue\" opacity=\"0.5\"/></svg>";
  ExpectWholeDecodes(Damage(Make<TPictureSVG>(), text), "svg");
  TOutcomes o;
  // 99999 x 99999 x 4 is about 40 GB: the header takes the size and the reservation stops it.
  Run(Make<TPictureSVG>(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"99999\" height=\"99999\"/>", "huge", o);
  EXPECT_EQ(o.decoded, 0);
  EXPECT_EQ(o.reserveRefused, 1);
}

}  // namespace
