// The layout of entries on texture pages: cropping, tiling of pictures
// larger than a page, page slots, the shared-page fallback and the return
// of page space.
#include <algorithm>

#include "foundation/log.h"
#include "render/graphics_manager.h"

namespace {

// Decides where the texels of a picture go on the page textures and gives that space back later.
// Transparent margins are cropped first; a picture smaller than a page then gets a texture of its
// own, and a larger one is cut into tiles that overlap by border texels, with shared pages as
// fallback. Tiles refer to pages by index, so a page that empties keeps its slot and loses just
// its texture. The packer and usedArea of a page must be updated together, since the used area
// decides when the texture is released.
bool Transparent(const uint8_t* texel) { return texel[3] == 0; }

}  // namespace

namespace {

// The bounding box of the texels with alpha inside a width x height
// rectangle whose first texel is at `first`, rows `rowBytes` apart.
void CropRows(int32_t& x, int32_t& y, int32_t& width, int32_t& height, const uint8_t* first, size_t rowBytes) {
  // Set before the checks, so unusable input leaves the size untrimmed with an offset of 0.
  x = y = 0;
  if (!first || width <= 0 || height <= 0) return;
  auto texel = [&](int32_t col, int32_t row) { return first + static_cast<size_t>(row) * rowBytes + col * size_t{4}; };
  auto rowClear = [&](int32_t row) {
    for (int32_t col = 0; col < width; ++col)
      if (!Transparent(texel(col, row))) return false;
    return true;
  };
  // Limited to the rows that were kept, as the others are known to be clear.
  auto columnClear = [&](int32_t col, int32_t from, int32_t to) {
    for (int32_t row = from; row < to; ++row)
      if (!Transparent(texel(col, row))) return false;
    return true;
  };
  // In a 10 x 8 picture with alpha just in columns 3 to 6 of rows 2 to 4, top is 2, bottom 5, left
  // 3 and right 7, giving x 3, y 2, width 4 and height 3.
  int32_t top = 0;
  while (top < height && rowClear(top)) ++top;
  // Nothing visible: the height becomes 0 while the width stays, and AllocatePictureTiles takes
  // that as a picture without tiles.
  if (top == height) {
    y = top;
    height = 0;
    return;
  }
  int32_t bottom = height;
  while (bottom > top && rowClear(bottom - 1)) --bottom;
  int32_t left = 0;
  while (left < width && columnClear(left, top, bottom)) ++left;
  int32_t right = width;
  while (right > left && columnClear(right - 1, top, bottom)) --right;
  x = left;
  y = top;
  width = right - left;
  height = bottom - top;
}

}  // namespace

// rowLength is in texels, and negative offsets count as 0. The resulting x and y are relative to
// the region's first texel, not to the start of the buffer.
void TGraphicsManager::CropTransparentRegion(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t rowLength,
                                             int32_t rowOffset, int32_t columnOffset, const uint8_t* buffer) {
  const size_t rowBytes = static_cast<size_t>(std::max(rowLength, 0)) * 4;
  const uint8_t* first =
      buffer ? buffer + static_cast<size_t>(std::max(rowOffset, 0)) * rowBytes + std::max(columnOffset, 0) * size_t{4}
             : nullptr;
  CropRows(x, y, width, height, first, rowBytes);
}

void TGraphicsManager::CropTransparentBorders(int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                                              const uint8_t* pixels) {
  CropTransparentRegion(x, y, width, height, width, 0, 0, pixels);
}

void TGraphicsManager::WarnPreallocatedFull() const {
  if (pagesPreallocated)
    KES_LOG(kLogWarning,
            "Preallocated textures are used but no free texture was found. You should increase the preallocated "
            "textures.");
}

// Reuses the first slot without a texture, else appends one. On failure the result is null and the
// slot stays empty for the next call, so callers must reserve space in the packer after success.
TTexturePage* TGraphicsManager::TakePageSlot(int64_t area, int32_t width, int32_t height, int32_t channels,
                                             int32_t& index) {
  auto& pages = GetTexturePages();
  TTexturePage* page = nullptr;
  for (size_t i = 0; i < pages.size() && !page; ++i) {
    if (!pages[i]->texture) {
      page = pages[i].get();
      index = static_cast<int32_t>(i);
    }
  }
  if (!page) {
    auto added = std::make_unique<TTexturePage>();
    added->packer.Init(GetTexturePageSize(), GetTexturePageSize(), false);
    page = added.get();
    index = static_cast<int32_t>(pages.size());
    pages.push_back(std::move(added));
  }
  page->usedArea = SaturateToInt32(area);
  if (!CreatePageTexture(width, height, channels, page)) return nullptr;
  page->textureWidth = static_cast<float>(width);
  page->textureHeight = static_cast<float>(height);
  page->channels = channels;
  return page;
}

// tw and th are the size to reserve, one texel more than the content each way. They may come back
// smaller, with the border flags set for the sides that were cut.
bool TGraphicsManager::PlaceOnSharedPage(int32_t channels, bool keepFullSize, int32_t& tw, int32_t& th,
                                         bool& rightBorder, bool& bottomBorder, TTextureTile& tile) {
  auto& pages = GetTexturePages();
  for (size_t i = 0; i < pages.size(); ++i) {
    TTexturePage& page = *pages[i];
    if (!page.texture || page.channels != channels) continue;
    double fill = page.usedArea / (static_cast<double>(page.textureWidth) * page.textureHeight);
    // Written as a negation so that a ratio that is not a number skips the page as well.
    if (!(fill < 0.99)) continue;
    int32_t shortSide = 0, longSide = 0;
    TRect found = page.packer.FindPositionBestLongSideFit(tw, th, shortSide, longSide);
    if (found.height == 0 && !keepFullSize && fill < 0.98) {
      TRect largest;
      int64_t largestArea = 0;
      for (const TRect& free : page.packer.freeRects) {
        int64_t area = static_cast<int64_t>(free.width) * free.height;
        if (area > largestArea) {
          largest = free;
          largestArea = area;
        }
      }
      // Settles for part of the tile when the largest hole is worth it. For 500 x 500 wanted, a
      // hole of 300 x 400 has 120000 texels against a threshold of 75000, so the tile shrinks to
      // 300 x 400 and gains borders on the right and bottom.
      if (largestArea > 0.3 * tw * th && largestArea > 10000 && largest.width > 100 && largest.height > 100) {
        if (largest.width < tw) rightBorder = true;
        if (largest.height < th) bottomBorder = true;
        tw = std::min(tw, largest.width);
        th = std::min(th, largest.height);
        found = TRect(largest.x, largest.y, tw, th);
      }
    }
    if (found.height == 0) continue;
    page.packer.PlaceRect(TRect(found.x, found.y, tw, th));
    page.usedArea += tw * th;
    tile.pageX = static_cast<float>(found.x);
    tile.pageY = static_cast<float>(found.y);
    tile.pageX0 = found.x;
    tile.pageY0 = found.y;
    // The last reserved texel: 101 texels at x 200 give 200 to 300. UploadTile reads that as 100
    // texels of content, and FreeTile adds 1 to get the 101 back.
    tile.pageX1 = found.x + tw - 1;
    tile.pageY1 = found.y + th - 1;
    tile.pageIndex = static_cast<int32_t>(i);
    return true;
  }
  WarnPreallocatedFull();
  // No page had room, so a full-size one is opened. Its usedArea counts this tile alone, leaving
  // the rest for later ones.
  int32_t size = GetTexturePageSize();
  int32_t index = -1;
  TTexturePage* page = TakePageSlot(tw * th, size, size, channels, index);
  if (!page) return false;
  page->packer.PlaceRect(TRect(0, 0, tw, th));
  tile.pageX = tile.pageY = 0;
  tile.pageX0 = tile.pageY0 = 0;
  tile.pageX1 = tw - 1;
  tile.pageY1 = th - 1;
  tile.pageIndex = index;
  return true;
}

bool TGraphicsManager::AllocatePictureTiles(int32_t width, int32_t height, int32_t channels, TTextureEntry* entry,
                                            bool keepFullSize, const uint8_t* pixels, int32_t rowBytes) {
  if (!entry) return false;
  int32_t cropX = 0, cropY = 0;
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (channels == 4 && width > 0 && height > 0 && !keepFullSize && pixels) {
    // A rowBytes of 0 or less means tightly packed rows. A stride too short for the width skips
    // the crop, which would otherwise read the wrong texels.
    size_t stride = rowBytes > 0 ? static_cast<size_t>(rowBytes) : static_cast<size_t>(width) * 4;
    if (stride >= static_cast<size_t>(width) * 4) CropRows(cropX, cropY, width, height, pixels, stride);
  }
  entry->byteSize = 0;
  if (width == 0 || height == 0) return true;

  const int32_t pageSize = GetTexturePageSize();
  // Gives back the tiles placed so far, so a failed picture leaves neither reserved space nor half
  // an entry.
  auto fail = [&]() {
    for (const TTextureTile& tile : entry->tiles) FreeTile(tile);
    entry->tiles.clear();
    entry->byteSize = 0;
    return false;
  };

  // Strictly smaller, because one texel more than the picture is reserved and must still fit the
  // packer. There is no shared-page fallback on this path.
  if (width < pageSize && height < pageSize) {
    int32_t index = -1;
    TTexturePage* page = TakePageSlot(width * height, width, height, channels, index);
    if (!page) return fail();
    page->packer.PlaceRect(TRect(0, 0, width + 1, height + 1));
    TTextureTile tile;
    tile.srcX0 = cropX;
    tile.srcY0 = cropY;
    tile.srcX1 = cropX + width;
    tile.srcY1 = cropY + height;
    tile.pageX0 = tile.pageY0 = 0;
    tile.pageX1 = width;
    tile.pageY1 = height;
    tile.pageIndex = index;
    entry->AddTile(tile);
    entry->UpdateByteSize();
    return true;
  }

  // This packer covers the picture, not a page: its free rectangles are the parts that still have
  // no tile, and the loop ends when none is left.
  TRectPacker walk(width, height, true);
  while (!walk.freeRects.empty()) {
    const TRect free = walk.freeRects.front();
    // The 3 allows for two border texels and the extra reserved one. With pages of 1024 and a
    // picture 2000 wide, the first tile has t 1024, tw 1022 and content 1021, and reads columns 0
    // to 1021. The second starts at 1021 with t 982, tw 980 and content 979, and reads columns
    // 1020 to 1999.
    int32_t t = std::min(pageSize, free.width + 3);
    int32_t u = std::min(pageSize, free.height + 3);
    bool atRight = free.x + t >= width, atBottom = free.y + u >= height;
    bool atLeft = free.x == 0, atTop = free.y == 0;
    bool left = !atLeft, right = !atRight, top = !atTop, bottom = !atBottom;
    int32_t tw = t - 1 - (atRight ? 1 : 0) - (atLeft ? 1 : 0);
    int32_t th = u - 1 - (atBottom ? 1 : 0) - (atTop ? 1 : 0);

    TTextureTile tile;
    int32_t tileWidth, tileHeight;
    int32_t index = -1;
    TTexturePage* page = TakePageSlot(tw * th, tw, th, channels, index);
    if (page) {
      page->packer.PlaceRect(TRect(0, 0, tw + 1, th + 1));
      tile.pageX0 = tile.pageY0 = 0;
      tile.pageX1 = tw;
      tile.pageY1 = th;
      tile.pageIndex = index;
      tileWidth = tw;
      tileHeight = th;
    } else {
      // The shared page reserves the tile and one texel more, as a page of
      // its own does; reserving the tile's size alone would cut its content
      // by a texel, and a remainder one texel thick would get none at all.
      int32_t sw = tw + 1, sh = th + 1;
      if (!PlaceOnSharedPage(channels, keepFullSize, sw, sh, right, bottom, tile)) return fail();
      tileWidth = sw - 1;
      tileHeight = sh - 1;
    }
    // Uses the flags as PlaceOnSharedPage left them, since a shrunken tile needs a border on its
    // cut side.
    int32_t cw = tileWidth - (left ? 1 : 0) - (right ? 1 : 0);
    int32_t ch = tileHeight - (top ? 1 : 0) - (bottom ? 1 : 0);
    if (cw <= 0 || ch <= 0) {
      // A tile without content would never let the walk finish.
      entry->AddTile(tile);
      return fail();
    }
    // Marks just the content without borders as done, so contents do not overlap while the borders
    // repeat texels of the neighbours.
    walk.PlaceRect(TRect(free.x, free.y, cw, ch));
    // The walk runs in cropped coordinates; adding the crop offset leads back to the caller's
    // pixels.
    tile.srcX0 = free.x - (left ? 1 : 0) + cropX;
    tile.srcY0 = free.y - (top ? 1 : 0) + cropY;
    tile.srcX1 = free.x + cw + (right ? 1 : 0) + cropX;
    tile.srcY1 = free.y + ch + (bottom ? 1 : 0) + cropY;
    tile.borderFlags = static_cast<uint8_t>((left ? TileBorderLeft : 0) | (right ? TileBorderRight : 0) |
                                            (top ? TileBorderTop : 0) | (bottom ? TileBorderBottom : 0));
    entry->AddTile(tile);
  }
  entry->UpdateByteSize();
  return true;
}

// Reserves one tile of the full size, with no crop and no cutting. A size above the page size can
// warn but is still tried. Failure shows as pageIndex -1, which callers must test.
TTextureTile TGraphicsManager::AllocateBlankTile(int32_t width, int32_t height, int32_t channels) {
  const int32_t pageSize = GetTexturePageSize();
  if (width > pageSize || height > pageSize) WarnPreallocatedFull();
  TTextureTile tile;
  int32_t index = -1;
  TTexturePage* page = width > 0 && height > 0
                           ? TakePageSlot(static_cast<int64_t>(width) * height, width, height, channels, index)
                           : nullptr;
  if (!page) {
    tile.pageIndex = -1;
    return tile;
  }
  page->packer.PlaceRect(TRect(0, 0, width, height));
  tile.srcX0 = tile.srcY0 = 0;
  tile.srcX1 = width;
  tile.srcY1 = height;
  tile.pageX0 = tile.pageY0 = 0;
  tile.pageX1 = width;
  tile.pageY1 = height;
  tile.pageIndex = index;
  return tile;
}

void TGraphicsManager::FreeTile(const TTextureTile& tile) {
  auto& pages = GetTexturePages();
  if (tile.pageIndex < 0 || tile.pageIndex >= static_cast<int32_t>(pages.size())) return;
  TTexturePage& page = *pages[static_cast<size_t>(tile.pageIndex)];
  // The corners are inclusive here, hence the 1 added to each side.
  TRect given(tile.pageX0, tile.pageY0, tile.pageX1 - tile.pageX0 + 1, tile.pageY1 - tile.pageY0 + 1);
  page.packer.FreeRect(given);
  page.usedArea -= given.width * given.height;
  // A shared page reaches 0 when its last tile leaves. A page of one 64 x 32 picture counted 2048
  // texels but gets 65 x 33 = 2145 back, so the result is -97 and the test has to accept negative
  // values.
  if (page.usedArea / (static_cast<double>(page.textureWidth) * page.textureHeight) <= 0) ReleasePageTexture(&page);
}

// Does not look at the queue of supersampled uploads; FreeTextureEntry clears that first and then
// comes here.
void TGraphicsManager::DestroyTextureEntry(TTextureEntry* entry) {
  if (!entry) return;
  for (const TTextureTile& tile : entry->tiles) FreeTile(tile);
  delete entry;
}
