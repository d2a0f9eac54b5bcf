/*
 * Packs small RGBA images into one device texture. Create sizes both packer and texture; AddImage
 * has the packer choose a place, marks it taken and uploads the pixels there, while Reset only
 * starts the packer over. Texture creation and uploads hold RendererMutex.
 */
#include "pictures/fonts/sprite_part_texture.h"

#include <vector>

#include "foundation/platform/thread.h"
#include "render/graphics_manager.h"

TSpritePartTexture::~TSpritePartTexture() { DeleteTexture(); }

void TSpritePartTexture::DeleteTexture() {
  delete texture;
  texture = nullptr;
}

void TSpritePartTexture::Create(int32_t w, int32_t h) {
  usedArea = 0;
  whitePlaced_ = false;
  packer.Init(w, h, false);
  TMutexLocker lock(RendererMutex);
  DeleteTexture();
  if (GraphicsDevice) {
    texture = GraphicsDevice->CreateTexture();
    if (texture) texture->Create(false, false, false, false, 4, w, h);
  }
  width = w;
  height = h;
}

void TSpritePartTexture::Reset() {
  packer.Init(width, height, false);
  usedArea = 0;
  whitePlaced_ = false;
}

TAtlasRect TSpritePartTexture::WhitePatch() {
  if (!whitePlaced_) {
    // 4 x 4: the four texels around the centre are white, so linear
    // filtering there gives exactly white.
    constexpr int32_t kSide = 4;
    const std::vector<uint8_t> white(kSide * kSide * 4, 255);
    white_ = AddImage(kSide, kSide, white.data());
    // Set even when the block did not fit, so a full atlas is not searched again on each request.
    whitePlaced_ = true;
  }
  return white_;
}

TAtlasRect TSpritePartTexture::AddImage(int32_t w, int32_t h, const uint8_t* pixels) {
  int32_t bestY = 0, bestX = 0;
  TRect place = packer.FindPositionBottomLeft(w + 1, h + 1, bestY, bestX);
  if (place.height == 0) return {};
  packer.PlaceRect(place);
  {
    TMutexLocker lock(RendererMutex);
    if (texture && w > 0 && h > 0) texture->UpdateRect(place.x, place.y, w, h, pixels);
  }
  // A 10 x 12 image takes 11 x 13 = 143 here, yet its returned rectangle stays 10 x 12.
  usedArea += (w + 1) * (h + 1);
  return {static_cast<float>(place.x), static_cast<float>(place.y), static_cast<float>(w), static_cast<float>(h)};
}
