// Picture objects on the recording device: the format choice, loading in
// the three modes, cache keys and shared textures, failed loads, scaled
// pictures, the click-mask hit test, container entries, the render-side
// picture interface and saving.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "pictures/picture_format.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "support/log_capture.h"

namespace picture_io_test {

namespace {

using PictureIO = PictureTest;

// Each case pairs a file name with bytes that may contradict it. When no format is found,
// CreateFormat must return false and leave the format null. It must also put the file back at
// position 0, since it may have read ahead to see the magic bytes.
TEST_F(PictureIO, FormatComesFromTheMagicBytesThenFromTheExtensionsFirstThreeLetters) {
  const TRgbaImage image = PatternImage(8, 6, true, 3);
  // The last argument picks WebP when true and PNG when false. The ".bin" names say nothing about
  // the content, which is only read back here as raw bytes for the cases.
  WritePictureFile(tree.At("webp.bin"), image, true);
  WritePictureFile(tree.At("png.bin"), image, false);
  const std::string webp = TempTree::ReadFile(tree.At("webp.bin"));
  const std::string png = TempTree::ReadFile(tree.At("png.bin"));
  struct Case {
    std::string name, bytes;
    int32_t kind;
  };
  const Case cases[] = {
      {"picture.PNG", webp, TPictureFormat::kWebP},   // the magic bytes win
      {"photo.webp", png, TPictureFormat::kPNG},
      {"tiny.png", "RIFF", TPictureFormat::kPNG},     // 4 bytes: the extension alone
      {"tiny.gif", "\x89PN", TPictureFormat::kGIF},
      {"photo.jpeg", std::string(40, 'x'), TPictureFormat::kNone},  // "JPE" is no format
      {"photo.Jpg", std::string(40, 'x'), TPictureFormat::kJPG},
      {"a.pcx", std::string(40, 'x'), TPictureFormat::kPCX},
      {"a.sVg", "<svg/>", TPictureFormat::kSVG},
      {"a.webpx", std::string(40, 'x'), TPictureFormat::kWebP},
      {"a.we", std::string(40, 'x'), TPictureFormat::kNone},
      {"png", std::string(40, 'x'), TPictureFormat::kPNG},  // no '.': the whole name
      {"a.txt", std::string(40, 'x'), TPictureFormat::kNone},
  };
  for (const Case& c : cases) {
    tree.WriteFile(c.name, c.bytes);
    TFile file;
    ASSERT_TRUE(file.OpenForRead(Path(c.name))) << c.name;
    TPictureFormat* format = nullptr;
    const TString name = W(c.name);
    // The extension is what follows the last '.', so "picture.PNG" gives "PNG". A name without a
    // '.' is passed whole, which is how plain "png" still finds its format.
    const TString extension = name.rfind(u'.') == TString::npos ? name : TString(name.substr(name.rfind(u'.') + 1));
    EXPECT_EQ(TPictureIO::CreateFormat(file, format, extension), c.kind != TPictureFormat::kNone) << c.name;
    // A null format counts as kNone, so one column of the table covers both the found and the
    // refused cases.
    EXPECT_EQ(format ? format->GetKind() : TPictureFormat::kNone, c.kind) << c.name;
    EXPECT_EQ(file.GetPosition(), 0) << c.name;
    // CreateFormat hands the format over to its caller, which must delete it. Deleting null for
    // the kNone cases does nothing.
    delete format;
  }
}

// Magic bytes must win over the extension on both ways into the loader: a plain file, and an entry
// of a container opened with its password.
TEST_F(PictureIO, WebPBytesNamedPngLoadOnDiskAndInAContainer) {
  Make();
  const TRgbaImage image = PatternImage(12, 10, false, 4);
  WritePictureFile(tree.At("picture.PNG"), image, true);
  TPictureIO disk(Sprite("picture.PNG"), false);
  ASSERT_TRUE(disk.WaitForTexture(0));
  EXPECT_EQ(disk.GetWidth(), 12);
  EXPECT_EQ(disk.GetHeight(), 10);

  TMemoryBuffer bytes;
  const std::string webp = TempTree::ReadFile(tree.At("picture.PNG"));
  bytes.AddData(webp.data(), uint32_t(webp.size()));
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TString qualified;
  // AddBuffer fills in the qualified name. The later Load needs that name rather than
  // "picture.PNG" to find the entry in the container.
  ASSERT_TRUE(builder.AddBuffer(&bytes, u"picture.PNG", 0, qualified));
  ASSERT_TRUE(builder.Write(Path("game.kes"), u"pw"));
  ASSERT_TRUE(OpenGameContainer(Path("game.kes"), u"pw"));
  TPictureIO entry;
  ASSERT_TRUE(entry.Load(qualified, 0)) << U(qualified);
  EXPECT_EQ(entry.GetWidth(), 12);
  EXPECT_EQ(entry.GetTextureEntry()->width, 12);
}

// Loads one file through three pictures to show when a texture is shared. Mode 0 goes through the
// cache and drops the pixels once the texture exists; mode 1 bypasses the shared entry and keeps
// them.
TEST_F(PictureIO, ModeZeroSharesTheCachedTextureAndReleasesThePixels) {
  Make();
  WritePictureFile(tree.At("a.png"), PatternImage(8, 6, true, 1), false);
  TSprite value = Sprite("a.png");
  TPictureIO first(value, false);
  ASSERT_TRUE(first.WaitForTexture(0));
  EXPECT_EQ(first.GetPixels(), nullptr);
  EXPECT_EQ(first.GetMemoryBlock(), nullptr);
  // After the path come a 0, the transparency mode (2 for alpha), the key colour, the
  // keep-full-size flag and the scale with two decimals.
  EXPECT_EQ(U(first.GetCacheKey()), U(first.GetFilePath()) + "_0_2_0_0_1.00");
  EXPECT_TRUE(first.IsRegistered());

  // Only the position differs: the same texture, no second read.
  value.SetPosition(TPoint(40, 50));
  TPictureIO second(value, false);
  // The capture starts after the first picture has loaded, so a "loading image" line could only
  // come from the second one reading the file again.
  TLogCapture log;
  ASSERT_TRUE(second.WaitForTexture(0));
  EXPECT_FALSE(log.Has("loading image"));
  EXPECT_EQ(second.GetTextureEntry(), first.GetTextureEntry());
  EXPECT_EQ(first.GetTextureEntry()->GetRefCount(), 3) << "two pictures and the cache";
  EXPECT_EQ(second.GetWidth(), 8);

  // Mode 1 reads again and keeps its pixels in a texture of its own.
  TPictureIO third(value, false);
  ASSERT_TRUE(third.Load(third.GetFilePath(), 1));
  EXPECT_NE(third.GetTextureEntry(), first.GetTextureEntry());
  EXPECT_NE(third.GetPixels(), nullptr);

  second.Unload();
  // The count falls from 3 to 2, which leaves the first picture and the cache. The mode 1 picture
  // never added a reference to this entry.
  EXPECT_EQ(first.GetTextureEntry()->GetRefCount(), 2);
  EXPECT_EQ(second.GetWidth(), 0);
}

// Whatever changes the texture's content must be part of the key, or pictures would share a wrong
// texture. Position and mirroring must stay out of it, or equal textures would be stored twice.
TEST_F(PictureIO, CacheKeysSeparateKeyingCroppingAndScale) {
  Make();
  WritePictureFile(tree.At("k.png"), PatternImage(8, 8, true, 2), false);
  TPictureIO keyed(Sprite("k.png", eTransparencyColorKey, 0xFF00FF), false);
  TPictureIO alpha(Sprite("k.png", eTransparencyAlpha), false);
  TSprite moved = Sprite("k.png", eTransparencyAlpha);
  moved.SetPosition(TPoint(100, 3));
  moved.SetMirrored(true);
  TPictureIO alphaMoved(moved, false);
  // This picture is given a key colour but no keying, so its key below holds 0 in place of the
  // colour. The unused colour thus cannot split the cache.
  TPictureIO none(Sprite("k.png", eTransparencyNone, 0xFF00FF), false);
  TPictureIO full(Sprite("k.png"), false);
  full.SetKeepFullSize(true);
  TPictureIO scaled(Sprite("k.png"), false);
  scaled.SetScale(0.5f);

  const std::string path = U(keyed.GetFilePath());
  // 16711935 is 0xFF00FF in decimal. The 1 before it stands for colour keying.
  EXPECT_EQ(U(keyed.GetCacheKey()), path + "_0_1_16711935_0_1.00");
  EXPECT_EQ(U(alpha.GetCacheKey()), path + "_0_2_0_0_1.00");
  EXPECT_EQ(U(none.GetCacheKey()), path + "_0_0_0_0_1.00");
  EXPECT_EQ(U(full.GetCacheKey()), path + "_0_2_0_1_1.00");
  EXPECT_EQ(U(scaled.GetCacheKey()), path + "_0_2_0_0_0.50");

  for (TPictureIO* p : {&keyed, &alpha, &alphaMoved, &none}) ASSERT_TRUE(p->WaitForTexture(0));
  EXPECT_NE(keyed.GetTextureEntry(), alpha.GetTextureEntry());
  EXPECT_EQ(alpha.GetTextureEntry(), alphaMoved.GetTextureEntry());
  // Four pictures are loaded but only three keys differ: keyed, alpha and none. The moved,
  // mirrored picture joins the alpha entry.
  EXPECT_EQ(manager->GetCachedTextureCount(), 3);

  // The switch is static and so applies to every picture at once, including those made before it
  // was turned on.
  TPictureIO::SetCacheKeyTimeStamps(true);
  const int64_t time = GetFileModificationTime(alpha.GetFilePath());
  // Only the low 32 bits of the file time go into the key, printed as a signed number. A time
  // above 2147483647 would therefore appear negative.
  EXPECT_EQ(U(alpha.GetCacheKey()), path + "_0_2_0_0_" + std::to_string(int32_t(uint32_t(time))) + "_1.00");
  EXPECT_EQ(U(scaled.GetCacheKey()), path + "_0_2_0_0_0.50") << "scaled keys carry no time";
  // Switched off again because the setting outlives this test, and other tests compare whole keys
  // without a time.
  TPictureIO::SetCacheKeyTimeStamps(false);
}

// A failed load is remembered so that a picture asked for again and again neither retries the file
// nor fills the log. The test then goes through the events that clear this state and counts one
// more message after each retry.
TEST_F(PictureIO, AMissingFileLogsOnceUntilResetOrUnload) {
  Make();
  TPictureIO picture(Sprite("missing.png"), false);
  TLogCapture log(kLogWarning);
  // Three attempts give one message: the second and third return false from the remembered
  // failure.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(picture.WaitForTexture(0));
  EXPECT_EQ(log.Count("Error reading header from image missing.png"), 1) << log.Joined();
  EXPECT_TRUE(picture.HasFailed());
  EXPECT_TRUE(picture.IsRegistered());

  // A container that was missing and has been read resets every picture.
  ASSERT_TRUE(ComposedFileRecoveredHook);
  // The hook clears both the registration and the failure, so the next wait makes a real attempt
  // and the count rises to 2.
  ComposedFileRecoveredHook();
  EXPECT_FALSE(picture.IsRegistered());
  EXPECT_FALSE(picture.HasFailed());
  EXPECT_FALSE(picture.WaitForTexture(0));
  EXPECT_EQ(log.Count("Error reading header from image missing.png"), 2);

  // Unloading forgets the failure; a value that changes does so too.
  picture.Unload();
  EXPECT_FALSE(picture.HasFailed());
  EXPECT_FALSE(picture.WaitForTexture(0));
  EXPECT_EQ(log.Count("Error reading header from image missing.png"), 3);
  // Creating the file is not enough. The failure still stands, so the picture does not look at the
  // disk again.
  WritePictureFile(tree.At("missing.png"), PatternImage(4, 4, true, 1), false);
  EXPECT_FALSE(picture.WaitForTexture(0)) << "still failed";
  // The new value differs from the old one in its transparency mode, which makes the picture
  // forget the failure and find the file.
  picture = Sprite("missing.png", eTransparencyNone);
  EXPECT_TRUE(picture.WaitForTexture(0));
}

// Two ways to fail before any pixel is read: a PNG that ends after four bytes, and a file whose
// extension and content both lead to no format. Both must give the same message.
TEST_F(PictureIO, ShortAndUnknownFilesFailWithTheHeaderError) {
  Make();
  tree.WriteFile("short.png", "\x89PNG");
  tree.WriteFile("photo.jpeg", std::string(64, 'x'));
  TLogCapture log(kLogWarning);
  TPictureIO shortFile(Sprite("short.png"), false);
  TPictureIO jpeg(Sprite("photo.jpeg"), false);
  EXPECT_FALSE(shortFile.WaitForTexture(0));
  EXPECT_FALSE(jpeg.WaitForTexture(0));
  EXPECT_TRUE(log.Has("Error reading header from image short.png"));
  EXPECT_TRUE(log.Has("Error reading header from image photo.jpeg"));
  // Drawing or hit-testing a failed picture must simply return false, as callers may do so without
  // checking the load first.
  EXPECT_FALSE(shortFile.Draw(TPictureDrawParams()));
  EXPECT_FALSE(jpeg.IsTransparentAt(TPoint(0, 0)));
}

// Scale 2 has two meanings. A vector picture is rendered at the larger size, 20 x 10 becoming 40 x
// 20, while a bitmap keeps its own size and waits for supersampling.
TEST_F(PictureIO, SvgAtScaleTwoIsDrawnLargeAndNotSupersampledPngIs) {
  Make();
  tree.WriteFile("v.svg", SvgText(20, 10));
  WritePictureFile(tree.At("p.png"), PatternImage(20, 10, true, 7), false);
  TPictureIO svg(Sprite("v.svg"), false);
  svg.SetScale(2.0f);
  ASSERT_TRUE(svg.WaitForTexture(0));
  EXPECT_EQ(svg.GetWidth(), 40);
  EXPECT_EQ(svg.GetHeight(), 20);
  EXPECT_EQ(svg.GetTextureEntry()->width, 40);
  EXPECT_FALSE(svg.GetTextureEntry()->tiles.empty()) << "made at once, not at the next frame";
  EXPECT_EQ(manager->GetPendingSupersampledCount(), 0);

  TPictureIO png(Sprite("p.png"), false);
  png.SetScale(2.0f);
  ASSERT_TRUE(png.WaitForTexture(0));
  EXPECT_EQ(png.GetWidth(), 20);
  EXPECT_EQ(png.GetTextureEntry()->width, 20);
  // The entry exists but has no tiles yet. It is counted as pending instead, which is why the
  // number goes from 0 to 1.
  EXPECT_TRUE(png.GetTextureEntry()->tiles.empty());
  EXPECT_EQ(manager->GetPendingSupersampledCount(), 1);
}

// Mode 2 only decodes: no texture is made, and the pixels go into a memory block, by default the
// texture manager's.
TEST_F(PictureIO, ModeTwoKeepsThePixelsInTheTextureMemoryBlock) {
  Make();
  const TRgbaImage image = PatternImage(6, 5, false, 9);
  WritePictureFile(tree.At("m.png"), image, false);
  TPictureIO picture(Sprite("m.png"), false);
  ASSERT_TRUE(picture.Load(picture.GetFilePath(), 2));
  EXPECT_EQ(picture.GetTextureEntry(), nullptr);
  EXPECT_EQ(picture.GetPixels(), manager->GetTextureMemoryBlock()->buffer.get());
  // The size must be 6 * 5 * 4 = 120 bytes as well as the content, since the vectors compare both.
  EXPECT_EQ(std::vector<uint8_t>(picture.GetPixels(), picture.GetPixels() + picture.GetPixelBufferSize()),
            image.rgba);

  // Declared before the picture that points into it, so the block is destroyed after that picture.
  TMemoryBlock own(1024, "own");
  TPictureIO second(Sprite("m.png"), false);
  // The block must be set before Load, which decodes straight into it.
  second.SetMemoryBlock(&own);
  ASSERT_TRUE(second.Load(second.GetFilePath(), 2));
  EXPECT_EQ(second.GetPixels(), own.buffer.get());
}

TEST_F(PictureIO, HitTestUsesTheMaskAtTheMirroredColumn) {
  Make();
  // 16 x 8: the left 8 columns transparent, the right 8 opaque.
  TRgbaImage image(16, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 8; x < 16; ++x) image.Set(x, y, 10, 20, 30, 255);
  WritePictureFile(tree.At("mask.png"), image, false);
  TSprite value = Sprite("mask.png");
  // The second constructor argument asks for a click mask. Without it the hit test has nothing to
  // look up.
  TPictureIO plain(value, true);
  ASSERT_TRUE(plain.WaitForTexture(0));
  value.SetMirrored(true);
  TPictureIO mirrored(value, true);
  ASSERT_TRUE(mirrored.WaitForTexture(0));
  // The mask belongs to the entry, which pictures of one key share.
  WritePictureFile(tree.At("mask2.png"), image, false);
  TPictureIO noMask(Sprite("mask2.png"), false);
  struct Case {
    TPoint point;
    bool plain, mirrored;
  };
  // Results for the mirrored picture follow from looking up column 16 - x. Point 13 reads column
  // 3, which is transparent; 8 reads column 8, which is opaque; 16 reads column 0 and so still
  // counts. Points outside the mask are never reported as transparent.
  const Case cases[] = {
      {{1, 1}, true, false},    {{13, 1}, false, true},  {{7, 7}, true, false},  {{8, 0}, false, false},
      {{-1, 0}, false, false},  {{0, -3}, false, false}, {{-4, 2}, false, false}, {{16, 0}, false, true},
      {{40, 40}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain.IsTransparentAt(c.point), c.plain) << c.point.x << "," << c.point.y;
    EXPECT_EQ(mirrored.IsTransparentAt(c.point), c.mirrored) << c.point.x << "," << c.point.y;
  }
  // The point (1, 1) is transparent in the file, so false here comes from the absent mask and not
  // from the pixel.
  ASSERT_TRUE(noMask.WaitForTexture(0));
  EXPECT_FALSE(noMask.IsTransparentAt(TPoint(1, 1))) << "no mask was wanted";
}

// Follows one object through the render-side interface, first with a texture from a file and then
// with a framebuffer in its place. The second half saves a screen capture and reads it back to
// check the row order.
TEST_F(PictureIO, ShaderInputsAndCapturesArePictureObjects) {
  Make();
  WritePictureFile(tree.At("s.png"), PatternImage(8, 8, true, 5), false);
  std::unique_ptr<TShaderPicture> input(CreateShaderPicture());
  // Proves the type that the static_cast further down depends on.
  ASSERT_NE(dynamic_cast<TPictureIO*>(input.get()), nullptr);
  ASSERT_TRUE(input->Load(U(Path("s.png")).c_str()));
  EXPECT_NE(input->GetTileTexture(), nullptr);
  EXPECT_EQ(input->GetTileTarget(), nullptr);

  std::unique_ptr<TFramebuffer> target(device->CreateFramebuffer());
  target->Create(false, false, false, 32, 16);
  // The texture from the file is given up first, so that the framebuffer's takes an empty place.
  input->ReleaseTexture();
  input->AttachTexture(target.get());
  EXPECT_EQ(input->GetTileTarget(), target.get());
  auto* picture = static_cast<TPictureIO*>(input.get());
  EXPECT_EQ(picture->GetWidth(), 32);
  EXPECT_EQ(picture->GetTextureEntry()->tiles[0].pageIndex, -1);
  // The framebuffer is declared after the picture and so destroyed before it. Unloading here drops
  // the picture's pointer to it in time.
  input->Unload();
  EXPECT_EQ(input->GetTileTarget(), nullptr);

  // A capture: three bytes a pixel, bottom row first; saved the right way up.
  TMemoryBlock block(4 * 2 * 3, "capture");
  const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,                   // bottom
                          101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112};  // top
  std::copy(std::begin(rows), std::end(rows), block.buffer.get());
  TPictureIO capture;
  ASSERT_TRUE(capture.AttachCapture(block.buffer.get(), 4, 2, &block));
  ASSERT_TRUE(capture.SaveToFile(Path("shot.png"), false));
  TPictureIO back(Sprite("shot.png", eTransparencyNone), false);
  // Mode 2 keeps the decoded pixels, which the checks below need. A mode 0 load would have
  // released them.
  ASSERT_TRUE(back.Load(back.GetFilePath(), 2));
  ASSERT_EQ(back.GetWidth(), 4);
  // The value 101 starts the second stored row of the capture, its top one, and must now be in row
  // 0.
  EXPECT_EQ(back.GetRow(0)[0], 101);
  EXPECT_EQ(back.GetRow(1)[0], 1);
  // The loaded picture has four bytes a pixel, so this is the third channel of pixel 3. In the
  // capture's three-byte rows the same value sits at 3 * 3 + 2 = 11, the last byte of the bottom
  // row.
  EXPECT_EQ(back.GetRow(1)[3 * 4 + 2], 12);
}

// Textures that come from no file: one filled from a caller's buffer, and one with a size but no
// content.
TEST_F(PictureIO, PixelsFromMemoryAndEmptyTextures) {
  Make();
  std::vector<uint8_t> pixels(5 * 3 * 4, 200);
  TPictureIO fromMemory;
  fromMemory.SetPath(TCompactString("memory.jpg"));
  ASSERT_TRUE(fromMemory.CreateTextureFromPixels(pixels.data(), 5, 3, 4));
  EXPECT_EQ(fromMemory.GetPixels(), nullptr) << "the buffer stays the caller's";
  EXPECT_EQ(fromMemory.GetTextureEntry()->width, 5);

  TPictureIO empty;
  ASSERT_TRUE(empty.CreateEmptyTexture(64, 32, 4));
  EXPECT_EQ(empty.GetWidth(), 64);
  // The memory size has to come from the texture's dimensions, because no pixels were ever given.
  EXPECT_GT(empty.GetTextureMemorySize(), 0);
  EXPECT_EQ(empty.GetTextureEntry()->clickMask, nullptr);
}

}  // namespace

namespace {

TEST_F(PictureIO, ATextureTheDeviceRefusesLeavesNoEntryAndMarksTheLoadFailed) {
  Make();
  WritePictureFile(tree.At("r.png"), PatternImage(8, 8, true, 6), false);
  // Refuses every size, so the load gets as far as a decoded picture and fails only when the
  // device is asked for the texture.
  device->refuse = [](int32_t, int32_t) { return true; };
  TPictureIO picture(Sprite("r.png"), false);
  EXPECT_FALSE(picture.WaitForTexture(0));
  EXPECT_EQ(picture.GetTextureEntry(), nullptr);
  EXPECT_TRUE(picture.HasFailed());
  // A half-made entry left in the cache would be handed to the next picture with the same key.
  EXPECT_EQ(manager->GetCachedTextureCount(), 0);
  EXPECT_EQ(GetTextureEntries().size(), 0u) << "the refused entry is freed";
}

}  // namespace

}  // namespace picture_io_test
