// Texture pages and entries on the recording device, which keeps texels:
// cropping, tiling with seams, page slots, blank tiles, the shared-page
// fallback and the return of page space.
#include <string>

#include "render/support/manager_fixture.h"
#include "support/log_capture.h"

namespace texture_pages_test {

namespace {

using TexturePages = ManagerTest;

// Source rectangles are half open, so a width is srcX1 - srcX0. In the expected flags, 2 marks a
// tile whose right edge overlaps its neighbour and 1 a tile whose left edge does.
struct TExpectedTile {
  int32_t srcX0, srcY0, srcX1, srcY1;
  int32_t textureWidth, textureHeight;
  uint8_t borderFlags;
};

// Every texel of every tile equals the picture's pixel it stands for, the
// seams' border texels included; three-channel pictures read alpha 255.
void ExpectTexelsMatch(ManagerTest& test, const TTextureEntry& entry, const std::vector<uint8_t>& picture,
                       int32_t width, int32_t channels, const std::string& what) {
  for (size_t i = 0; i < entry.tiles.size(); ++i) {
    const TTextureTile& tile = entry.tiles[i];
    // `tile.pageIndex` must name a page that holds a texture; the assertion ends the check before
    // a null pointer is read.
    TRecordingTexture* texture = test.PageTexture(tile.pageIndex);
    ASSERT_NE(texture, nullptr) << what << " tile " << i;
    int32_t mismatches = 0;
    for (int32_t y = tile.srcY0; y < tile.srcY1; ++y)
      for (int32_t x = tile.srcX0; x < tile.srcX1; ++x) {
        // The tile's place on its page is added to the offset within the tile. With srcX0 = 2044
        // and pageX = 0, picture column 2050 is expected at texel column 6.
        int32_t tx = static_cast<int32_t>(tile.pageX) + x - tile.srcX0;
        int32_t ty = static_cast<int32_t>(tile.pageY) + y - tile.srcY0;
        const uint8_t* got = &texture->pixels[(static_cast<size_t>(ty) * texture->width + tx) * 4];
        // The picture has to be packed without bytes between its rows. A caller that uploaded
        // padded rows passes the packed copy here.
        const uint8_t* want = &picture[(static_cast<size_t>(y) * width + x) * channels];
        bool same =
            got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == (channels == 4 ? want[3] : 255);
        // Every mismatch is counted but only the first three are reported, so a shifted tile does
        // not flood the output.
        if (!same && ++mismatches <= 3)
          ADD_FAILURE() << what << " tile " << i << " texel for (" << x << ", " << y << ") differs";
      }
    EXPECT_EQ(mismatches, 0) << what << " tile " << i;
  }
}

TEST_F(TexturePages, LayoutOfPictures) {
  struct Case {
    const char* name;
    int32_t width, height, channels, clearLeft, clearRight;
    bool keepFullSize;
    std::vector<TExpectedTile> tiles;
    int64_t byteSize;
  };
  // Sizes count stored texels at four bytes each, so overlaps count twice: (2046 + 956) * 1000 * 4
  // = 12008000. "Cropped" keeps columns 10 to 89, hence 80 * 50 * 4 = 16000. In both seam rows the
  // drawn parts meet at x = 2045, as a flagged border column is stored but left to the neighbour.
  // A fully transparent picture still succeeds, with no tiles and no bytes.
  const Case cases[] = {
      {"cropped", 100, 50, 4, 10, 10, false, {{10, 0, 90, 50, 80, 50, 0}}, 16000},
      {"kept full size", 100, 50, 4, 10, 10, true, {{0, 0, 100, 50, 100, 50, 0}}, 20000},
      {"one page wide",
       2048,
       10,
       4,
       0,
       0,
       false,
       {{0, 0, 2045, 10, 2045, 10, 0}, {2044, 0, 2048, 10, 4, 10, 1}},
       (2045 + 4) * 10 * 4},
      {"wider than a page",
       3000,
       1000,
       4,
       0,
       0,
       false,
       {{0, 0, 2046, 1000, 2046, 1000, 2}, {2044, 0, 3000, 1000, 956, 1000, 1}},
       12008000},
      {"all transparent", 40, 30, 4, 40, 0, false, {}, 0},
      {"three channels keep their size", 60, 20, 3, 0, 0, false, {{0, 0, 60, 20, 60, 20, 0}}, 60 * 20 * 4},
  };
  for (const Case& c : cases) {
    Make();
    std::vector<uint8_t> picture = MakePicture(c.width, c.height, c.channels, c.clearLeft, c.clearRight);
    TTextureEntry* entry = nullptr;
    ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), c.width, c.height, c.channels, c.width * c.channels,
                                            c.keepFullSize))
        << c.name;
    ASSERT_EQ(entry->tiles.size(), c.tiles.size()) << c.name;
    EXPECT_EQ(entry->byteSize, c.byteSize) << c.name;
    // The entry keeps the width of the whole picture even when cropping made its tile narrower,
    // 100 against 80 in the first row.
    EXPECT_EQ(entry->width, c.width) << c.name;
    for (size_t i = 0; i < c.tiles.size(); ++i) {
      const TTextureTile& got = entry->tiles[i];
      const TExpectedTile& want = c.tiles[i];
      EXPECT_EQ(got.srcX0, want.srcX0) << c.name << " " << i;
      EXPECT_EQ(got.srcY0, want.srcY0) << c.name << " " << i;
      EXPECT_EQ(got.srcX1, want.srcX1) << c.name << " " << i;
      EXPECT_EQ(got.srcY1, want.srcY1) << c.name << " " << i;
      // Each tile here has a texture of its own, so it starts at the page's origin.
      EXPECT_EQ(got.pageX0, 0);
      EXPECT_EQ(got.pageX1, want.srcX1 - want.srcX0) << c.name << " " << i;
      EXPECT_EQ(got.pageY1, want.srcY1 - want.srcY0) << c.name << " " << i;
      EXPECT_EQ(got.borderFlags, want.borderFlags) << c.name << " " << i;
      TRecordingTexture* texture = PageTexture(got.pageIndex);
      ASSERT_NE(texture, nullptr) << c.name;
      EXPECT_EQ(texture->width, want.textureWidth) << c.name << " " << i;
      EXPECT_EQ(texture->height, want.textureHeight) << c.name << " " << i;
      EXPECT_EQ(texture->channels, 4) << c.name;
      const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(got.pageIndex)];
      ASSERT_EQ(page.packer.usedRects.size(), 1u) << c.name;
      // The reservation is one texel larger than the texture in both directions; an 80 x 50
      // texture reserves 81 x 51.
      const TRect& reserved = page.packer.usedRects[0];
      EXPECT_EQ(reserved.width, want.textureWidth + 1) << c.name;
      EXPECT_EQ(reserved.height, want.textureHeight + 1) << c.name;
    }
    ExpectTexelsMatch(*this, *entry, picture, c.width, c.channels, c.name);
    manager->FreeTextureEntry(entry);
    // Freeing the entry must empty its pages, but the page objects stay in the list.
    for (auto& page : GetTexturePages()) EXPECT_EQ(page->texture, nullptr) << c.name << ": a page kept its texture";
  }
}

TEST_F(TexturePages, FreedPagesAreReusedLowestFirstWithAnEmptyPacker) {
  Make();
  std::vector<uint8_t> picture = MakePicture(30, 20, 4);
  TTextureEntry *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(a, picture.data(), 30, 20, 4, 120, false));
  ASSERT_TRUE(manager->CreateTextureEntry(b, picture.data(), 30, 20, 4, 120, false));
  EXPECT_EQ(a->tiles[0].pageIndex, 0);
  EXPECT_EQ(b->tiles[0].pageIndex, 1);
  // The slot stays in the list without a texture, so the index that `b` holds remains valid.
  manager->FreeTextureEntry(a);
  const TTexturePage& freed = *GetTexturePages()[0];
  EXPECT_EQ(freed.texture, nullptr);
  EXPECT_TRUE(freed.packer.usedRects.empty());
  // The packer must be back to a single free rectangle of the full page width, not the width of
  // the 30-texel texture that was there.
  ASSERT_EQ(freed.packer.freeRects.size(), 1u);
  EXPECT_EQ(freed.packer.freeRects[0].width, 2048);
  ASSERT_TRUE(manager->CreateTextureEntry(c, picture.data(), 30, 20, 4, 120, false));
  // The empty slot 0 is taken before the list grows, so the page count stays at 2.
  EXPECT_EQ(c->tiles[0].pageIndex, 0);
  EXPECT_EQ(GetTexturePageCount(), 2);
  ExpectTexelsMatch(*this, *c, picture, 30, 4, "reused slot");
  manager->FreeTextureEntry(b);
  manager->FreeTextureEntry(c);
}

TEST_F(TexturePages, BlankTiles) {
  Make();
  // This fills slot 0 with a texture, so that the blank entry below finds preallocated pages but
  // no free slot.
  manager->PreallocateTexturePages(1);
  {
    TLogCapture log(kLogWarning);
    TTextureEntry* entry = nullptr;
    // A null picture makes a blank entry. Unlike a picture with pixels it is not split at the 2048
    // page size, so 4096 x 4096 gives one tile.
    ASSERT_TRUE(manager->CreateTextureEntry(entry, nullptr, 4096, 4096, 4, 0, false));
    EXPECT_EQ(log.Count("Preallocated textures are used but no free texture was found."), 1) << log.Joined();
    ASSERT_EQ(entry->tiles.size(), 1u);
    const TTextureTile& tile = entry->tiles[0];
    EXPECT_EQ(tile.pageIndex, 1) << "the preallocated page holds a texture and is no free slot";
    EXPECT_EQ(tile.srcX1, 4096);
    EXPECT_EQ(tile.pageY1, 4096);
    TRecordingTexture* texture = PageTexture(1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 4096);
    EXPECT_EQ(device->Count("UpdateRect"), 0) << "a blank tile gets no upload";
    manager->FreeTextureEntry(entry);
    const TTexturePage& page = *GetTexturePages()[1];
    EXPECT_EQ(page.texture, nullptr);
    EXPECT_TRUE(page.packer.usedRects.empty()) << "the blank tile's reservation outlived it";
  }
  {
    // A tile that shows neither a page nor a render target is not kept.
    device->refuse = [](int32_t, int32_t) { return true; };
    TTextureEntry* entry = nullptr;
    TLogCapture log(kLogError);
    EXPECT_FALSE(manager->CreateTextureEntry(entry, nullptr, 64, 64, 4, 0, false));
    // The failed call still hands out an entry, which the caller must free.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->tiles.empty());
    manager->FreeTextureEntry(entry);
  }
}

TEST_F(TexturePages, SharedPageFallbackPlacesEveryTexelWhereItIsDrawn) {
  Make();
  const int32_t w = 3000, h = 1000;
  // Only page-sized textures can be made, so every tile goes to a shared page.
  device->refuse = [](int32_t tw, int32_t th) { return tw != 2048 || th != 2048; };
  // Every pixel is compared at the place its tile names, so a tile uploaded to the wrong spot of a
  // shared page shows up.
  std::vector<uint8_t> picture = MakePicture(w, h, 4);
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), w, h, 4, w * 4, false));
  ASSERT_GE(entry->tiles.size(), 2u);
  // One counter per picture pixel, raised by each tile that draws it. A gap leaves 0 and a double
  // draw gives 2.
  std::vector<uint8_t> covered(static_cast<size_t>(w) * h, 0);
  bool offsetTile = false;
  for (const TTextureTile& tile : entry->tiles) {
    EXPECT_EQ(tile.pageX, static_cast<float>(tile.pageX0));
    EXPECT_EQ(tile.pageX1 - tile.pageX0, tile.srcX1 - tile.srcX0);
    EXPECT_EQ(tile.pageY1 - tile.pageY0, tile.srcY1 - tile.srcY0);
    EXPECT_LE(tile.pageX1, 2048);
    EXPECT_LE(tile.pageY1, 2048);
    // At least one tile must lie away from the page origin. Otherwise mistakes in the page offsets
    // could not show.
    offsetTile |= tile.pageX0 > 0 || tile.pageY0 > 0;
    // A flagged side holds a border line that belongs to the neighbouring tile. It is left out of
    // the drawn area, or the seams would count twice.
    int32_t x0 = tile.srcX0 + ((tile.borderFlags & TileBorderLeft) ? 1 : 0);
    int32_t x1 = tile.srcX1 - ((tile.borderFlags & TileBorderRight) ? 1 : 0);
    int32_t y0 = tile.srcY0 + ((tile.borderFlags & TileBorderTop) ? 1 : 0);
    int32_t y1 = tile.srcY1 - ((tile.borderFlags & TileBorderBottom) ? 1 : 0);
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) covered[static_cast<size_t>(y) * w + x]++;
  }
  EXPECT_TRUE(offsetTile) << "no tile was placed beside another";
  size_t wrong = 0;
  for (uint8_t n : covered) wrong += n != 1;
  EXPECT_EQ(wrong, 0u) << "pixels not drawn exactly once";
  // The coverage count skipped the border texels; this comparison includes them.
  ExpectTexelsMatch(*this, *entry, picture, w, 4, "shared pages");
  manager->FreeTextureEntry(entry);
  // A page shared by several tiles may lose its texture only with its last tile, and here all of
  // them are gone.
  for (auto& page : GetTexturePages()) EXPECT_EQ(page->texture, nullptr);
}

TEST_F(TexturePages, FailuresGiveBackEverything) {
  Make();
  {
    // No texture at all: the large picture's first tiles are given back.
    device->refuse = [](int32_t, int32_t) { return true; };
    std::vector<uint8_t> picture = MakePicture(3000, 100, 4);
    TTextureEntry* entry = nullptr;
    // The call reports failure yet sets `entry`. The entry must hold no tiles and no bytes, and
    // the test still has to free it.
    EXPECT_FALSE(manager->CreateTextureEntry(entry, picture.data(), 3000, 100, 4, 12000, false));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->tiles.empty());
    EXPECT_EQ(entry->byteSize, 0);
    manager->FreeTextureEntry(entry);
    // Textures can be made again from here on, so the next two blocks fail only because of their
    // own arguments.
    device->refuse = nullptr;
  }
  {
    TLogCapture log(kLogError);
    // The buffer and the row length of 40 = 20 * 2 fit two bytes per pixel, which leaves the
    // channel count as the only reason to fail.
    std::vector<uint8_t> picture(20 * 10 * 2, 7);
    TTextureEntry* entry = nullptr;
    EXPECT_FALSE(manager->CreateTextureEntry(entry, picture.data(), 20, 10, 2, 40, false));
    EXPECT_TRUE(entry->tiles.empty());
    EXPECT_EQ(log.Count("Unsupported texture format. Bytes per texel: 2"), 1) << log.Joined();
    manager->FreeTextureEntry(entry);
  }
  {
    TLogCapture log(kLogError);
    std::vector<uint8_t> picture(20 * 10 * 4, 7);
    TTextureEntry* entry = nullptr;
    // A row of 20 four-byte pixels needs 80 bytes, so 79 is one too short and the call must refuse
    // it with a single error.
    EXPECT_FALSE(manager->CreateTextureEntry(entry, picture.data(), 20, 10, 4, 79, false));
    EXPECT_TRUE(entry->tiles.empty());
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
    manager->FreeTextureEntry(entry);
  }
  for (auto& page : GetTexturePages()) EXPECT_EQ(page->texture, nullptr);
}

TEST_F(TexturePages, RowsApartAndThreeChannels) {
  Make();
  // Rows with padding at their end, in both channel counts.
  for (int32_t channels : {3, 4}) {
    // The 9 extra bytes give rows of 159 bytes for three channels and 209 for four, neither a
    // multiple of the pixel size. Code that assumed packed rows would read shifted colours.
    const int32_t w = 50, h = 12, row = w * channels + 9;
    // Only the four-channel picture has clear columns. Three channels carry no alpha to crop by,
    // so srcX0 is expected to be 5 in one case and 0 in the other.
    std::vector<uint8_t> tight = MakePicture(w, h, channels, channels == 4 ? 5 : 0, 0);
    // The filler byte makes padding that is read as pixels stand out in the comparison.
    std::vector<uint8_t> padded(static_cast<size_t>(row) * h, 0xCD);
    for (int32_t y = 0; y < h; ++y)
      std::copy_n(&tight[static_cast<size_t>(y) * w * channels], w * channels, &padded[static_cast<size_t>(y) * row]);
    TTextureEntry* entry = nullptr;
    ASSERT_TRUE(manager->CreateTextureEntry(entry, padded.data(), w, h, channels, row, false));
    ASSERT_EQ(entry->tiles.size(), 1u);
    EXPECT_EQ(entry->tiles[0].srcX0, channels == 4 ? 5 : 0);
    ExpectTexelsMatch(*this, *entry, tight, w, channels, "padded rows");
    manager->FreeTextureEntry(entry);
  }
}

TEST_F(TexturePages, CompressedPagesGetTheirPixelsInWholeBlocks) {
  ManagerTest::TOptions options;
  options.compression = true;
  Make(options);
  const int32_t w = 10, h = 6;
  std::vector<uint8_t> picture = MakePicture(w, h, 4);
  TTextureEntry* entry = nullptr;
  // The setup has recorded device calls of its own; clearing them limits the counts below to this
  // entry.
  device->calls.clear();
  // Keeping the full size rules out cropping, so the sizes below follow from 10 x 6 alone.
  ASSERT_TRUE(manager->CreateTextureEntry(entry, picture.data(), w, h, 4, w * 4, true));
  ASSERT_EQ(entry->tiles.size(), 1u);
  TRecordingTexture* texture = PageTexture(entry->tiles[0].pageIndex);
  ASSERT_NE(texture, nullptr);
  // The texture is created with the picture's own size, while the upload and the page record are
  // rounded up to blocks of four: 10 to 12 and 6 to 8.
  EXPECT_EQ(device->Count("CreateTexture " + std::to_string(texture->id) + " 0 0 0 1 4 10 6"), 1);
  EXPECT_EQ(device->Count("UpdateRect " + std::to_string(texture->id) + " 0 0 12 8"), 1);
  const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(entry->tiles[0].pageIndex)];
  EXPECT_EQ(page.textureWidth, 12);
  EXPECT_EQ(page.textureHeight, 8);
  // Only the 10 x 6 picture pixels are compared; what fills the rest of the last blocks is left
  // open.
  ExpectTexelsMatch(*this, *entry, picture, w, 4, "compressed");
  manager->FreeTextureEntry(entry);
}

TEST_F(TexturePages, CroppingInsideACell) {
  // A sheet of two 6 x 5 cells; the first sheet texel is opaque, the second
  // cell's content is a 2 x 2 square at (2, 1) of the cell.
  const int32_t sheetWidth = 12, sheetHeight = 5;
  std::vector<uint8_t> sheet(static_cast<size_t>(sheetWidth) * sheetHeight * 4, 0);
  // Only the alpha byte is set, as cropping looks at nothing else in these texels.
  auto opaque = [&](int32_t x, int32_t y) { sheet[(static_cast<size_t>(y) * sheetWidth + x) * 4 + 3] = 255; };
  opaque(0, 0);
  // These two texels are opposite corners of the square. In cell coordinates they are (2, 1) and
  // (3, 2), because the cell begins at sheet column 6.
  opaque(8, 1);
  opaque(9, 2);
  // All four values go in and out: `w` and `h` enter as the size of the area to search and return
  // as the cropped size, while `x` and `y` return its offset within that area.
  int32_t x = -1, y = -1, w = 6, h = 5;
  TGraphicsManager::CropTransparentRegion(x, y, w, h, sheetWidth, 0, 6, sheet.data());
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // A cell with nothing in it: height 0, width as it was.
  x = y = -1;
  w = 6;
  h = 4;
  // The two numbers after the sheet width are the first row and the first column. Starting at row
  // 1 with height 4 leaves out the opaque texel at (0, 0), so the area is empty.
  TGraphicsManager::CropTransparentRegion(x, y, w, h, sheetWidth, 1, 0, sheet.data());
  EXPECT_EQ(h, 0);
  EXPECT_EQ(w, 6);
  // The whole sheet: from the first texel to the second cell's square.
  x = y = -1;
  w = sheetWidth;
  h = sheetHeight;
  TGraphicsManager::CropTransparentBorders(x, y, w, h, sheet.data());
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The last opaque texel is at (9, 2), which gives a width of 9 + 1 and a height of 2 + 1.
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 3);
}

TEST_F(TexturePages, ReferencesAndTilesWithoutPages) {
  Make();
  const size_t entries = GetTextureEntries().size();
  auto* entry = new TTextureEntry();
  EXPECT_EQ(entry->GetRefCount(), 1);
  // The constructor itself puts the entry at the end of the global list.
  EXPECT_EQ(GetTextureEntries().back(), entry);
  entry->AddRef();
  entry->Release();
  // This takes the count to 0, but the entry stays in the list and can still be used. Freeing it
  // is a separate call.
  entry->Release();
  EXPECT_EQ(entry->GetRefCount(), 0);
  EXPECT_EQ(GetTextureEntries().back(), entry) << "Release freed the entry";
  TTextureTile targetTile;
  targetTile.pageIndex = -1;
  int32_t pages = GetTexturePageCount();
  // An index of -1 means that the tile has no page, so freeing it must leave the page list alone.
  // Destroying an entry that holds such a tile has to work as well.
  manager->FreeTile(targetTile);
  EXPECT_EQ(GetTexturePageCount(), pages);
  entry->AddTile(targetTile);
  manager->DestroyTextureEntry(entry);
  EXPECT_EQ(GetTextureEntries().size(), entries);
  manager->DestroyTextureEntry(nullptr);
  entry = new TTextureEntry();
  // 5 * 2^31 = 10737418240 does not fit an int32. Its low 32 bits would read as a negative size,
  // so both getters must clamp it.
  entry->byteSize = int64_t{5} << 31;
  EXPECT_EQ(entry->GetByteSize(), INT32_MAX);
  EXPECT_EQ(manager->GetEntryByteSize(entry), INT32_MAX);
  // Besides freeing the entry, this call sets the caller's pointer to null.
  EXPECT_TRUE(manager->DeleteTextureEntry(entry));
  EXPECT_EQ(entry, nullptr);
}

TEST_F(TexturePages, VideoMemoryEstimateCountsPagesInUseAtFullSize) {
  Make();
  const uint64_t before = GetVideoMemoryEstimate();
  // The framebuffer's share of this bound is 1920 * 1080 * 4 = 8294400 bytes.
  EXPECT_GE(before, 18294400u) << "draw buffers and a full-HD framebuffer at least";
  struct TFakePage {
    float width, height;
    int32_t used, channels;
  };
  // In use: 4 * 100 * 50 + 256 and 3 * 7 * 9 + 256 bytes; the empty page counts nothing.
  const TFakePage fakes[] = {{100, 50, 10, 4}, {64, 64, 0, 4}, {7, 9, 63, 3}};
  auto& pages = GetTexturePages();
  for (const TFakePage& fake : fakes) {
    auto page = std::make_unique<TTexturePage>();
    page->textureWidth = fake.width;
    page->textureHeight = fake.height;
    page->usedArea = fake.used;
    page->channels = fake.channels;
    pages.push_back(std::move(page));
  }
  EXPECT_EQ(GetVideoMemoryEstimate(), before + 20256 + 445);
  // The page list is shared with the manager, so the fakes must go again. They were appended last,
  // and removing as many from the end leaves the earlier pages in place.
  for (size_t i = 0; i < std::size(fakes); ++i) pages.pop_back();
}

}  // namespace

}  // namespace texture_pages_test
