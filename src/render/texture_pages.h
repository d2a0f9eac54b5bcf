#pragma once
// Pictures as the renderer draws them: an entry is a picture's size, its
// click-test mask and one or more tiles, each a rectangle of the picture on
// a texture page. Pages are device textures of one global list; a page's
// index in it stays valid for the life of the program, so tiles store it.
//
// The graphics manager lays entries out on pages and uploads their pixels
// (graphics_manager.h); everything here is main-thread only, the creation
// of entries running under RendererMutex.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/rect_packer.h"

class TTexture;
class TFramebuffer;

// A page's device texture (owned) and the size and channels it was made with.
struct TPageTexture {
  TPageTexture() = default;
  ~TPageTexture();
  TPageTexture(const TPageTexture&) = delete;
  TPageTexture& operator=(const TPageTexture&) = delete;

  TTexture* texture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
};

struct TTexturePage {
  // Null: a free slot that the next allocation may take.
  std::unique_ptr<TPageTexture> texture;
  float textureWidth = 0;
  float textureHeight = 0;
  // Texels counted as taken; the page texture goes when it drops to 0.
  int32_t usedArea = 0;
  int32_t channels = 0;
  // Page size squared, without rotation: what is reserved on the page.
  TRectPacker packer;
};

// Borders: the tile's first column (1), last column (2), first row (4) or
// last row (8) is a copy of the picture's neighbouring pixels, so that
// filtering at a seam between tiles samples real neighbours. They are not
// drawn.
enum TTileBorder : uint8_t {
  TileBorderLeft = 1,
  TileBorderRight = 2,
  TileBorderTop = 4,
  TileBorderBottom = 8,
};

struct TTextureTile {
  // The picture's rectangle, in the uncropped picture, that the tile holds,
  // borders included; far edges exclusive.
  int32_t srcX0 = 0, srcY0 = 0, srcX1 = -1, srcY1 = -1;
  // Texel of the tile's top-left corner in its page.
  float pageX = 0, pageY = 0;
  // The tile's rectangle in the page; pageX1 - pageX0 = srcX1 - srcX0.
  int32_t pageX0 = 0, pageY0 = 0, pageX1 = -1, pageY1 = -1;
  // -1: the tile shows `renderTarget` instead of a page.
  int32_t pageIndex = -1;
  TFramebuffer* renderTarget = nullptr;
  // For a render target whose owner knows it: the texels (far edges
  // exclusive) outside which the target holds only transparent black, so a
  // draw of the tile need cover no more than them. paintedKnown false: all.
  bool paintedKnown = false;
  int32_t paintedX0 = 0, paintedY0 = 0, paintedX1 = 0, paintedY1 = 0;
  uint8_t borderFlags = 0;
};

class TTextureEntry {
 public:
  // No tiles, mask or size, one reference; joins the global entry list.
  TTextureEntry();
  // Leaves the global entry list. The tiles' page space is not given back
  // here (TGraphicsManager::DestroyTextureEntry does that).
  ~TTextureEntry();
  TTextureEntry(const TTextureEntry&) = delete;
  TTextureEntry& operator=(const TTextureEntry&) = delete;

  void AddRef() { ++referenceCount; }
  // Never frees: the caller frees when the count reaches 0.
  void Release() { --referenceCount; }
  int32_t GetRefCount() const { return referenceCount; }
  // byteSize, saturated to the int32 range.
  int32_t GetByteSize() const;
  void AddTile(const TTextureTile& tile) { tiles.push_back(tile); }
  // byteSize from the tiles and their pages.
  void UpdateByteSize();

  // Sum over the tiles of their page area times the page's channels.
  int64_t byteSize = 0;
  std::vector<TTextureTile> tiles;
  // One bit per 4 x 4 block of the picture; built and read by pictures.
  std::unique_ptr<uint8_t[]> clickMask;
  int32_t clickMaskRowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t referenceCount = 1;
};

// Every page in creation order; pages are never removed while the graphics
// manager lives.
std::vector<std::unique_ptr<TTexturePage>>& GetTexturePages();
int32_t GetTexturePageCount();
// Every living entry, in creation order.
const std::vector<TTextureEntry*>& GetTextureEntries();

// Pages of `pageSize` texels square: 2048 until the graphics manager has
// its device objects, then the device's largest texture, at most 6000.
int32_t GetTexturePageSize();
void SetTexturePageSize(int32_t size);

// The video memory in use, estimated: every page with texels in use at its
// full size, plus 10,000,000 bytes of draw buffers and a 1920 x 1080
// framebuffer of 4 bytes a pixel.
uint64_t GetVideoMemoryEstimate();

// Saturates a byte count to the int32 range.
int32_t SaturateToInt32(int64_t value);
