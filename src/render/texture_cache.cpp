// The texture cache and the creation of entries from pixels: the upload of
// tiles into page textures, the supersampled path of scaled pictures and
// the preallocation of pages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/platform/process_statistics.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"

namespace {

// Keeps texture entries in a keyed, reference-counted cache and turns pixel buffers into entries
// whose tiles lie on page textures. The index owns the keys, while the age list holds iterators
// into it with the newest at the front, so the two must change together. A picture is first laid
// out in tiles and then uploaded tile by tile under the renderer lock. A scaled picture is instead
// queued with a copy of its pixels, and its entry stays without tiles until the queue is drained
// on the device, with the plain path as fallback.
constexpr int32_t kMinCacheMB = 20;
constexpr int32_t kMaxCacheMB = 500;
constexpr int64_t kMegabyte = 1048576;
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

// Four-channel rows, tightly packed, from 3 or 4 channels `rowBytes` apart;
// three-channel pixels get alpha 255.
std::vector<uint8_t> PackRgba(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                              int32_t rowBytes) {
  // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * rowBytes;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * width * 4;
    // Four-channel rows need no conversion, so each is copied whole and just the padding between
    // rows is dropped.
    if (channels == 4) {
      std::memcpy(dst, src, static_cast<size_t>(width) * 4);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      dst[x * 4 + 0] = src[x * 3 + 0];
      dst[x * 4 + 1] = src[x * 3 + 1];
      dst[x * 4 + 2] = src[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
  }
  return out;
}

// Next multiple of 4: 5 gives 5 + 4 - 1 = 8, while 8 stays 8.
int32_t RoundUpToBlock(int32_t size) { return size % 4 ? size + 4 - size % 4 : size; }

}  // namespace

// ---------------------------------------------------------------- cache

TTextureEntry* TGraphicsManager::FindCachedTexture(const TString& key) {
  // The index matches keys without regard to case, so the exact spelling is compared again before
  // a hit counts. No reference is added for the caller, and the entry's place in the age list does
  // not change.
  auto it = cacheIndex.find(key);
  if (it == cacheIndex.end() || it->first.Cmp(key) != 0) return nullptr;
  return it->second.entry;
}

void TGraphicsManager::AddCachedTexture(const TString& key, TTextureEntry* entry) {
  // A key equal to a stored one without regard to case is not inserted, so
  // no reference is taken for it: the cache could never drop that one.
  if (cacheIndex.find(key) != cacheIndex.end()) return;
  // This is the cache's own reference. A count of 1 therefore means that nobody else holds the
  // entry, which is what trimming and the idle total test for.
  if (entry) entry->AddRef();
  // The size is remembered as it is now, because an entry queued for supersampling gets its real
  // byteSize later. Removal subtracts this stored figure, which keeps cachedBytes balanced.
  int64_t bytes = entry ? entry->byteSize : 0;
  auto inserted = cacheIndex.emplace(key, TCachedTexture{entry, bytes}).first;
  ageList.push_front(inserted);
  cachedBytes += bytes;
}

// Uses the index's own comparison without the spelling check of FindCachedTexture, so a key that
// differs just in case removes the stored entry too.
bool TGraphicsManager::RemoveCachedTexture(const TString& key) {
  auto it = cacheIndex.find(key);
  if (it == cacheIndex.end()) return false;
  RemoveCacheNode(it);
  return true;
}

void TGraphicsManager::RemoveCacheNode(TCacheIndex::iterator element) {
  TTextureEntry* entry = element->second.entry;
  cachedBytes -= element->second.addedBytes;
  // Drops the cache's reference. An entry that others still hold survives and merely stops being
  // cached.
  if (entry) {
    entry->Release();
    if (entry->GetRefCount() <= 0) FreeTextureEntry(entry);
  }
  // The age list must lose its iterator before the index erases the element, since erasing
  // invalidates that iterator and it could no longer be compared.
  auto aged = std::find(ageList.begin(), ageList.end(), element);
  if (aged != ageList.end()) ageList.erase(aged);
  cacheIndex.erase(element);
}

// Frees idle entries, oldest first, once their bytes exceed cacheLimit, and stops at cacheLowMark.
// The gap between the two marks keeps a cache near its limit from being trimmed again on each
// small addition.
void TGraphicsManager::TrimTextureCache() {
  int64_t idle = 0;
  for (const auto& [key, cached] : cacheIndex)
    if (cached.entry && cached.entry->GetRefCount() == 1) idle += cached.entry->byteSize;
  if (idle <= cacheLimit || ageList.empty() || idle <= cacheLowMark) return;
  // k counts from the old end of the list. After a removal the next older entry slides into the
  // same distance from the end, so k grows just when an entry in use is skipped.
  size_t k = 1;
  while (k <= ageList.size()) {
    size_t position = ageList.size() - k;
    TCacheIndex::iterator element = ageList[position];
    TTextureEntry* entry = element->second.entry;
    if (!entry) {
      KES_LOG(kLogWarning, "Cache contains empty entry!");
      cachedBytes -= element->second.addedBytes;
      cacheIndex.erase(element);
      ageList.erase(ageList.begin() + static_cast<std::ptrdiff_t>(position));
    } else if (entry->GetRefCount() == 1) {
      // The cache holds the last reference here, so the entry is freed directly without Release.
      // Its byteSize has to be read before that call.
      cachedBytes -= element->second.addedBytes;
      idle -= entry->byteSize;
      FreeTextureEntry(entry);
      cacheIndex.erase(element);
      ageList.erase(ageList.begin() + static_cast<std::ptrdiff_t>(position));
    } else {
      ++k;
    }
    // Stopping at k equal to the list size leaves the front entry, the newest, unexamined unless
    // it was the sole one at the start.
    if (k >= ageList.size() || idle <= cacheLowMark) break;
  }
}

// Sizes outside 20 to 500 MB are logged and held to that range. The new limits take effect at the
// next trim; nothing is freed here.
void TGraphicsManager::SetTextureCacheSize(int32_t megabytes) {
  if (megabytes < kMinCacheMB) {
    KES_LOG(kLogWarning, "Invalid cache size. Cache size set to minimum size of 20 MB.");
    megabytes = kMinCacheMB;
  } else if (megabytes > kMaxCacheMB) {
    KES_LOG(kLogWarning, "Invalid cache size. Cache size set to maximum size of 500 MB.");
    megabytes = kMaxCacheMB;
  }
  cacheLimit = megabytes * kMegabyte;
  // The low mark is nine tenths of the limit: 100 MB gives 90 MB. The smallest limit, 20 MB, gives
  // 18, which is already above the floor of 10.
  cacheLowMark = std::max<int64_t>(10, static_cast<int64_t>(megabytes * 0.9)) * kMegabyte;
}

// Sums the entries' current sizes, so the result can differ from cachedBytes, which uses the sizes
// at insertion. Entries held by the cache alone count here, those with further holders in
// GetUsedCacheBytes.
int32_t TGraphicsManager::GetIdleCacheBytes() const {
  int64_t total = 0;
  for (const auto& [key, cached] : cacheIndex)
    if (cached.entry && cached.entry->GetRefCount() == 1) total += cached.entry->byteSize;
  return SaturateToInt32(total);
}

int32_t TGraphicsManager::GetUsedCacheBytes() const {
  int64_t total = 0;
  for (const auto& [key, cached] : cacheIndex)
    if (cached.entry && cached.entry->GetRefCount() > 1) total += cached.entry->byteSize;
  return SaturateToInt32(total);
}

// Frees the entries whatever their reference count, so no pointer obtained from the cache may be
// used afterwards. Null entries are passed over by FreeTextureEntry.
void TGraphicsManager::ClearTextureCache() {
  if (!cacheIndex.empty()) ClearTexturePagePackers();
  for (auto& [key, cached] : cacheIndex) FreeTextureEntry(cached.entry);
  cacheIndex.clear();
  ageList.clear();
  cachedBytes = 0;
}

// ---------------------------------------------------------------- entries

void TGraphicsManager::FreeTextureEntry(TTextureEntry* entry) {
  if (!entry) return;
  // A queued upload keeps a plain pointer to its entry. It has to leave the queue before the entry
  // is deleted, or ProcessSupersampledUploads would write tiles into freed memory.
  auto pending = std::find_if(supersampled.begin(), supersampled.end(),
                              [entry](const TSupersampledUpload& upload) { return upload.entry == entry; });
  if (pending != supersampled.end()) supersampled.erase(pending);
  DestroyTextureEntry(entry);
}

// Clears the caller's pointer along with the delete; a null entry is harmless and also gives true.
bool TGraphicsManager::DeleteTextureEntry(TTextureEntry*& entry) {
  delete entry;
  entry = nullptr;
  return true;
}

// A scratch buffer shared by successive uploads. It is grown here but not shrunk, and just the
// growth is reported to the memory statistics. The pointer holds until a later call needs more
// room, because resize may move the storage.
uint8_t* TGraphicsManager::Staging(size_t bytes) {
  if (staging.size() < bytes) {
    AddMemoryEntry(static_cast<int64_t>(bytes - staging.size()), u"Texture Memory");
    staging.resize(bytes);
  }
  return staging.data();
}

bool TGraphicsManager::CreateTextureEntry(TTextureEntry*& out, const uint8_t* pixels, int32_t width, int32_t height,
                                          int32_t channels, int32_t rowBytes, bool keepFullSize) {
  auto* entry = new TTextureEntry();
  entry->width = width;
  entry->height = height;
  // Set before anything can fail, so a false result still hands the caller an entry, without
  // tiles, to dispose of.
  out = entry;
  // Without pixels the entry gets one tile of the full size with no upload, for content that is
  // supplied later or drawn into it.
  if (!pixels) {
    TMutexLocker lock(RendererMutex);
    TTextureTile tile = AllocateBlankTile(width, height, channels);
    // A tile that shows neither a page nor a render target draws nothing.
    if (tile.pageIndex < 0) return false;
    entry->AddTile(tile);
    entry->UpdateByteSize();
    return true;
  }
  if (channels == 3 && width > 0 && height > 0) {
    // Checked before packing, which reads width * 3 bytes from each row. A row of 5 pixels needs
    // 15 bytes, so 16 with padding passes, and the packed row then has 20.
    if (rowBytes < width * 3) {
      KES_LOG(kLogError, "picture of %dx%d pixels with rows of %d bytes refused", width, height, rowBytes);
      return false;
    }
    std::vector<uint8_t> wide = PackRgba(pixels, width, height, 3, rowBytes);
    return FillTextureEntry(entry, wide.data(), width, height, 4, width * 4, keepFullSize);
  }
  return FillTextureEntry(entry, pixels, width, height, channels, rowBytes, keepFullSize);
}

bool TGraphicsManager::FillTextureEntry(TTextureEntry* entry, const uint8_t* pixels, int32_t width, int32_t height,
                                        int32_t channels, int32_t rowBytes, bool keepFullSize) {
  if (width > 0 && height > 0 && channels > 0 && rowBytes < width * channels) {
    KES_LOG(kLogError, "picture of %dx%d pixels with rows of %d bytes refused", width, height, rowBytes);
    return false;
  }
  // Held over both layout and upload, so that no other holder of the lock can alter the pages
  // between reserving a tile and filling it.
  TMutexLocker lock(RendererMutex);
  // An empty or wholly transparent picture succeeds with no tiles, and the upload loop then has
  // nothing to do.
  if (!AllocatePictureTiles(width, height, channels, entry, keepFullSize, pixels, rowBytes)) return false;
  for (const TTextureTile& tile : entry->tiles) UploadTile(tile, pixels, width, height, channels, rowBytes);
  return true;
}

void TGraphicsManager::UploadTile(const TTextureTile& tile, const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t channels, int32_t rowBytes) {
  auto& pages = GetTexturePages();
  if (tile.pageIndex < 0 || tile.pageIndex >= static_cast<int32_t>(pages.size())) return;
  TTexturePage& page = *pages[static_cast<size_t>(tile.pageIndex)];
  if (!page.texture || !page.texture->texture) return;
  // The reserved rectangle is one texel larger each way than the content, so the plain difference
  // of the corners is the size to upload.
  const int32_t tw = tile.pageX1 - tile.pageX0, th = tile.pageY1 - tile.pageY0;
  // Compressed textures take whole 4 x 4 blocks; the block is padded by
  // repeating the tile's last column and row.
  const int32_t uw = textureCompression ? RoundUpToBlock(tw) : tw;
  const int32_t uh = textureCompression ? RoundUpToBlock(th) : th;
  const size_t rowSize = static_cast<size_t>(uw) * channels;
  const uint8_t* block;
  // The caller's buffer can be handed over as it stands when the tile is the whole picture,
  // tightly packed and without block padding. Otherwise the tile's rows are gathered in the
  // staging buffer.
  if (tile.srcX0 == 0 && tile.srcY0 == 0 && tw == width && th == height && uw == tw && uh == th &&
      rowBytes == width * channels) {
    block = pixels;
  } else {
    uint8_t* copy = Staging(rowSize * uh);
    // With compression a 5 x 6 tile becomes 8 x 8: min() makes rows 6 and 7 repeat row 5, and the
    // inner loop fills columns 5 to 7 from column 4.
    for (int32_t row = 0; row < uh; ++row) {
      const uint8_t* src = pixels + static_cast<size_t>(tile.srcY0 + std::min(row, th - 1)) * rowBytes +
                           static_cast<size_t>(tile.srcX0) * channels;
      uint8_t* dst = copy + row * rowSize;
      std::memcpy(dst, src, static_cast<size_t>(tw) * channels);
      for (int32_t col = tw; col < uw; ++col)
        std::memcpy(dst + static_cast<size_t>(col) * channels, src + static_cast<size_t>(tw - 1) * channels,
                    static_cast<size_t>(channels));
    }
    block = copy;
  }
  page.texture->texture->UpdateRect(static_cast<int32_t>(tile.pageX), static_cast<int32_t>(tile.pageY), uw, uh, block);
  // A tile that covers its page from the corner makes the page record the padded size, 8 x 8 in
  // place of 5 x 6.
  if (textureCompression && tile.pageX0 == 0 && tile.pageY0 == 0 && page.textureWidth == static_cast<float>(tw) &&
      page.textureHeight == static_cast<float>(th)) {
    page.textureWidth = static_cast<float>(uw);
    page.textureHeight = static_cast<float>(uh);
  }
}

// Does no device work for a valid picture: it queues the upload and returns an entry that has no
// tiles yet. The result is true even for missing or refused pixels, so it does not tell whether
// anything will be drawn.
bool TGraphicsManager::CreateSupersampledTextureEntry(TTextureEntry*& out, const uint8_t* pixels, int32_t width,
                                                      int32_t height, int32_t channels, int32_t rowBytes, float scale) {
  auto* entry = new TTextureEntry();
  entry->width = width;
  entry->height = height;
  out = entry;
  if (!pixels || width <= 0 || height <= 0) return true;
  if ((channels != 3 && channels != 4) || rowBytes < width * channels) {
    // Not a picture the double-size pass can take; the plain path says why.
    FillTextureEntry(entry, pixels, width, height, channels, rowBytes, false);
    return true;
  }
  TSupersampledUpload upload;
  upload.entry = entry;
  // The queue owns a packed four-channel copy, so the caller may release its buffer at once.
  upload.pixels = PackRgba(pixels, width, height, channels, rowBytes);
  upload.width = width;
  upload.height = height;
  upload.scale = scale;
  supersampled.push_back(std::move(upload));
  return true;
}

// Drains the queue in order of arrival. Each item is taken out before it runs, and when the device
// passes cannot be done the picture is laid out at its original size instead.
void TGraphicsManager::ProcessSupersampledUploads() {
  while (!supersampled.empty()) {
    TSupersampledUpload upload = std::move(supersampled.front());
    supersampled.pop_front();
    if (!RunSupersampledUpload(upload))
      FillTextureEntry(upload.entry, upload.pixels.data(), upload.width, upload.height, 4, upload.width * 4, false);
  }
}

// Draws a square from 0 to 1 over the whole current target. The caller must already have bound the
// target and the source on unit 0, set the uniforms and put the shader in use.
void TGraphicsManager::DrawUnitQuad(TShader* shader) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // The texture's v runs the other way on devices that are upside down, so v is swapped between
  // the y = 0 and y = 1 edges.
  float vt = device->upsideDown ? 0.0f : 1.0f, vb = device->upsideDown ? 1.0f : 0.0f;
  const float quad[16] = {0, 0, 0, vt, 1, 0, 1, vt, 1, 1, 1, vb, 0, 1, 0, vb};
  TBuffer* vertices = StreamVertexBuffer();
  vertices->Upload(static_cast<int32_t>(sizeof quad), quad);
  vertices->Bind();
  quadIndexBuffer6->Bind();
  // One and zero replace the target's content, so alpha is copied and not blended with what the
  // new framebuffer held.
  device->SetBlendFunc(BlendOne, BlendZero, kNoFactor, kNoFactor);
  TVertexAttribute position{shader->GetAttribLocation("position"), 0, 16, 2, 4, true};
  TVertexAttribute uv{shader->GetAttribLocation("uv"), 8, 16, 2, 4, true};
  device->SetVertexLayout(position, uv);
  device->DrawIndexedTriangles(0, 6);
  device->UnbindTexture(0);
}

// Draws the picture at double size, then draws that into a target of the scaled size, whose
// texture becomes a page of its own. A false result leaves the entry untouched, which lets the
// caller take the plain path.
bool TGraphicsManager::RunSupersampledUpload(TSupersampledUpload& upload) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device || !initialised || !upload.entry) return false;
  const int32_t w = upload.width, h = upload.height;
  // The intermediate target is twice the picture, so with a limit of 4096 a side of 2048 still
  // passes. Widening to 64 bits keeps the doubling from overflowing.
  if (static_cast<int64_t>(w) * 2 > maxTextureSize || static_cast<int64_t>(h) * 2 > maxTextureSize) return false;
  // At least one texel; a scale that is not a number gives one as well.
  double sw = std::floor(static_cast<double>(w) * upload.scale);
  double sh = std::floor(static_cast<double>(h) * upload.scale);
  // Held to the limit before the conversion, since a double beyond the int32 range must not be
  // cast. A width of 3 at scale 0.25 floors to 0 and becomes 1.
  const int32_t W = sw >= 1 ? static_cast<int32_t>(std::min<double>(sw, maxTextureSize)) : 1;
  const int32_t H = sh >= 1 ? static_cast<int32_t>(std::min<double>(sh, maxTextureSize)) : 1;

  for (TShader** shader : {&revAAShader, &supersampleTexturedShader})
    if (!*shader) *shader = device->CreateShader();
  if (!revAAShader->IsValid()) revAAShader->Load("revAA.bin");
  if (!supersampleTexturedShader->IsValid()) supersampleTexturedShader->Load("textured.bin");

  std::unique_ptr<TTexture> source(device->CreateTexture());
  source->Create(true, true, false, false, 4, w, h);
  source->Upload(upload.pixels.data());
  // Clamping keeps samples at the edge from picking up texels of the opposite side.
  source->SetWrap(WrapClamp, 0, 0, 0, 0);
  std::unique_ptr<TFramebuffer> doubled(device->CreateFramebuffer());
  std::unique_ptr<TFramebuffer> scaled(device->CreateFramebuffer());
  const TMatrix4 unit = MakeOrthoMatrix(*device, 0, 1, 1, 0);

  doubled->Create(false, false, false, 2 * w, 2 * h);
  doubled->BindAsTarget();
  revAAShader->SetMat4("mvp_mat", unit);
  revAAShader->SetInt("tex", 0);
  revAAShader->SetFloat("depth", 0.0f);
  source->Bind(0);
  revAAShader->SetVec2("resolution", static_cast<float>(w), static_cast<float>(h));
  revAAShader->SetVec2("bias", 0.0f, 0.0f);
  revAAShader->Use();
  DrawUnitQuad(revAAShader);

  scaled->Create(false, false, false, W, H);
  scaled->BindAsTarget();
  supersampleTexturedShader->SetMat4("mvp_mat", unit);
  supersampleTexturedShader->SetInt("texel", 0);
  supersampleTexturedShader->SetFloat("depth", 0.0f);
  supersampleTexturedShader->SetVec4("color", 1, 1, 1, 1);
  doubled->BindColour(0);
  supersampleTexturedShader->Use();
  DrawUnitQuad(supersampleTexturedShader);
  // The texture is taken out of the framebuffer, which is destroyed at the end of this function,
  // so that it can live on in the page.
  std::unique_ptr<TTexture> result(scaled->TakeColourTexture());

  // Both passes changed the render target, so the frame's own is restored before either way out.
  BindFrameTarget();
  if (!result) return false;

  auto page = std::make_unique<TTexturePage>();
  page->packer.Init(GetTexturePageSize(), GetTexturePageSize(), false);
  // Equal to the texture's area, which makes the fill ratio 1. PlaceOnSharedPage therefore passes
  // this page by although its packer has nothing reserved.
  page->usedArea = W * H;
  page->texture = std::make_unique<TPageTexture>();
  page->texture->texture = result.release();
  page->texture->width = W;
  page->texture->height = H;
  page->texture->channels = 4;
  page->channels = 4;
  page->textureWidth = static_cast<float>(W);
  page->textureHeight = static_cast<float>(H);
  auto& pages = GetTexturePages();
  TTextureTile tile;
  tile.srcX0 = tile.srcY0 = 0;
  // Source coordinates are in scaled texels here, while the entry keeps the width and height of
  // the original picture.
  tile.srcX1 = W;
  tile.srcY1 = H;
  tile.pageX0 = tile.pageY0 = 0;
  tile.pageX1 = W;
  tile.pageY1 = H;
  // The index is read before the page is appended, so it names the new last slot.
  tile.pageIndex = static_cast<int32_t>(pages.size());
  pages.push_back(std::move(page));
  upload.entry->AddTile(tile);
  upload.entry->UpdateByteSize();
  return true;
}

// ---------------------------------------------------------------- pages

bool TGraphicsManager::CreatePageTexture(int32_t width, int32_t height, int32_t channels, TTexturePage* page) {
  if (!page) return false;
  // The old texture goes first, so after a failure the slot is empty and TakePageSlot can use it
  // again.
  page->texture.reset();
  if (channels != 3 && channels != 4) {
    KES_LOG(kLogError, "Unsupported texture format. Bytes per texel: %d", channels);
    return false;
  }
  if (!GraphicsDevice) return false;
  auto record = std::make_unique<TPageTexture>();
  record->texture = GraphicsDevice->CreateTexture();
  record->width = width;
  record->height = height;
  record->texture->Create(minFilterNearest != 0, magFilterNearest != 0, false, textureCompression, channels, width,
                          height);
  // The device has said why a texture it could not make is missing.
  if (!record->texture->IsValid()) return false;
  record->channels = channels;
  page->texture = std::move(record);
  return true;
}

void TGraphicsManager::ReleasePageTexture(TTexturePage* page) {
  if (!page) return;
  page->texture.reset();
  // What the packer still records belonged to that texture; a blank tile
  // gives back a larger rectangle than it reserved, which the packer
  // refuses, so the slot starts afresh.
  page->packer.Init(GetTexturePageSize(), GetTexturePageSize(), false);
}

// Adds full-size four-channel pages on top of those present. As they own a texture, TakePageSlot
// does not hand them out; tiles reach them through PlaceOnSharedPage. A page whose texture fails
// to be made remains as an empty slot.
void TGraphicsManager::PreallocateTexturePages(int32_t count) {
  if (count < 1) return;
  pagesPreallocated = true;
  const int32_t size = GetTexturePageSize();
  auto& pages = GetTexturePages();
  for (int32_t i = 0; i < count; ++i) {
    auto page = std::make_unique<TTexturePage>();
    page->packer.Init(size, size, false);
    page->textureWidth = page->textureHeight = static_cast<float>(size);
    page->channels = 4;
    // Moving the unique_ptr does not move the page, so this pointer stays good after the push.
    TTexturePage* added = page.get();
    pages.push_back(std::move(page));
    CreatePageTexture(size, size, 4, added);
  }
}

// Resets the packers alone; textures and usedArea stay as they are.
void TGraphicsManager::ClearTexturePagePackers() {
  for (auto& page : GetTexturePages()) page->packer.Clear();
}
