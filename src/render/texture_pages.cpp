/*
 * Keeps the renderer's global lists of texture pages and picture entries and estimates the memory
 * they take. Entries join and leave their list in their constructor and destructor, while pages
 * are added through the list that GetTexturePages hands out. An entry's byte size is a stored
 * figure, so UpdateByteSize has to run again after its tiles change.
 */
#include "render/texture_pages.h"

#include <algorithm>
#include <limits>

#include "render/graphics_device.h"

namespace {

std::vector<std::unique_ptr<TTexturePage>> pages;
std::vector<TTextureEntry*> entries;
int32_t pageSize = 2048;

}  // namespace

TPageTexture::~TPageTexture() { delete texture; }

TTextureEntry::TTextureEntry() { entries.push_back(this); }

TTextureEntry::~TTextureEntry() {
  auto it = std::find(entries.begin(), entries.end(), this);
  if (it != entries.end()) entries.erase(it);
}

void TTextureEntry::UpdateByteSize() {
  int64_t total = 0;
  for (const TTextureTile& tile : tiles) {
    // A tile showing a render target has page index -1 and adds nothing; a 100 x 50 tile on a
    // 4-channel page adds 20000.
    if (tile.pageIndex < 0 || tile.pageIndex >= static_cast<int32_t>(pages.size())) continue;
    int64_t area = static_cast<int64_t>(tile.pageX1 - tile.pageX0) * (tile.pageY1 - tile.pageY0);
    total += area * pages[static_cast<size_t>(tile.pageIndex)]->channels;
  }
  byteSize = total;
}

int32_t TTextureEntry::GetByteSize() const { return SaturateToInt32(byteSize); }

std::vector<std::unique_ptr<TTexturePage>>& GetTexturePages() { return pages; }

int32_t GetTexturePageCount() { return static_cast<int32_t>(pages.size()); }

uint64_t GetVideoMemoryEstimate() {
  uint64_t total = 0;
  for (const auto& page : pages) {
    const float area = page->textureWidth * page->textureHeight;
    // The area test comes first, so a page without a size never reaches the division.
    if (area <= 0 || float(page->usedArea) / area == 0) continue;
    total += uint64_t(float(page->channels) * area + 256.0f);
  }
  return total + 18294400;
}

const std::vector<TTextureEntry*>& GetTextureEntries() { return entries; }

int32_t GetTexturePageSize() { return pageSize; }

void SetTexturePageSize(int32_t size) { pageSize = size; }

int32_t SaturateToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
