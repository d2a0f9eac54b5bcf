/*
 * Paints two kinds of skin face through the global GraphicsManager: flat fills with optional
 * lines, and regions cut from a picture. A gradient face has its layers switched on by flags and
 * painted back to front. A sprite face loads its picture on the first draw and keeps it, then
 * stretches the region whole or cuts it into nine cells. Without a graphics manager nothing is
 * painted.
 */
#include "gui/skin_faces.h"

#include <algorithm>

#include "foundation/values/geometry.h"
#include "gui/draw_list.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

// The gradient flag decides first: with it set and no colours listed the answer is -1, even if a
// solid colour is also set.
int32_t SkinFaceGradient::GetColor() const {
  if (gradient) return gradientColours.empty() ? -1 : gradientColours[0];
  if (solid) return solidColour;
  return -1;
}

void SkinFaceGradient::Draw(const GuiRect& r) {
  TGraphicsManager* gm = GraphicsManager;
  if (!gm) return;
  TRect box(int32_t(r.x), int32_t(r.y), int32_t(r.width), int32_t(r.height));
  if (gradient) {
    // One colour fills solid; none draws nothing.
    if (gradientColours.size() >= 2)
      gm->DrawGradientRect(&box, gradientColours[0], gradientColours[1], 1.0f, 1.0f);
    else if (gradientColours.size() == 1)
      GuiFillRect(box, gradientColours[0], 1.0f);
  }
  // Each flag is independent, so later layers cover earlier ones: solid over gradient, then the
  // outline, then the two edge lines.
  if (solid) GuiFillRect(box, solidColour, 1.0f);
  if (outline) gm->DrawRect(&box, outlineColour, 1.0f);
  if (topLine) {
    const TPoint a(int32_t(r.x), int32_t(r.y)), b(int32_t(r.x + r.width), int32_t(r.y));
    GuiDrawLine(a, b, topLineColour, 1.0f);
  }
  if (bottomLine) {
    // The last pixel row inside the box: y 10 with height 20 gives 29.
    const int32_t y = int32_t(r.y + r.height - 1);
    const TPoint a(int32_t(r.x), y), b(int32_t(r.x + r.width), y);
    GuiDrawLine(a, b, bottomLineColour, 1.0f);
  }
}

// Defined here, where TPictureIO is complete; the header only forward-declares it and unique_ptr's
// deleter needs the full type.
SkinFaceSprite::SkinFaceSprite() = default;
SkinFaceSprite::~SkinFaceSprite() = default;

// Loads once and waits for the texture. The result tells whether a graphics manager exists, not
// whether the load succeeded.
bool SkinFaceSprite::EnsurePicture() {
  if (!picture) {
    picture = std::make_unique<TPictureIO>();
    picture->Load(TString::ConstructFromUtf8(sourcePath), 0);
    picture->WaitForTexture(0);
  }
  return GraphicsManager != nullptr;
}

void SkinFaceSprite::DrawAt(float x, float y) {
  if (!EnsurePicture()) return;
  TMatrix3 identity;
  const TRect source(int32_t(sprite.x), int32_t(sprite.y), int32_t(sprite.width), int32_t(sprite.height));
  const float destination[4] = {x, y, sprite.width, sprite.height};
  GraphicsManager->DrawTextureEntry(picture->GetTextureEntry(), &identity, &source, destination, 1.0f, false, &tint,
                                    nullptr, false);
}

void SkinFaceSprite::Draw(const GuiRect& r) {
  if (!EnsurePicture()) return;
  // A negative inner width counts back from the sprite's far edge, and the height is converted
  // with it. Sprite width 30, inner x 10 and width -10 give 10. The result is stored in the
  // member.
  if (inner.width < 0) {
    inner.width += sprite.width - inner.x;
    inner.height += sprite.height - inner.y;
  }
  TMatrix3 identity;
  TTextureEntry* entry = picture->GetTextureEntry();
  if (inner.width <= 0) {
    const TRect source(int32_t(sprite.x), int32_t(sprite.y), int32_t(sprite.width), int32_t(sprite.height));
    const float destination[4] = {r.x, r.y, r.width, r.height};
    GraphicsManager->DrawTextureEntry(entry, &identity, &source, destination, 1.0f, false, &tint, nullptr, false);
    return;
  }
  const int32_t sx = int32_t(sprite.x), sy = int32_t(sprite.y), sw = int32_t(sprite.width), sh = int32_t(sprite.height);
  const int32_t ix = int32_t(inner.x), iy = int32_t(inner.y), iw = int32_t(inner.width), ih = int32_t(inner.height);
  const int32_t x = int32_t(r.x), y = int32_t(r.y), w = int32_t(r.width), h = int32_t(r.height);
  // Four cut points per axis bound three cells. With sprite x 100, width 30, inner x 10 and width
  // 10, the source cuts are 100, 110, 120, 130; a target 50 wide at 0 is cut at 0, 10, 40, 50, so
  // only the middle stretches.
  const int32_t cols[4] = {sx, sx + ix, sx + ix + iw, sx + sw}, rows[4] = {sy, sy + iy, sy + iy + ih, sy + sh};
  const int32_t tx[4] = {x, x + ix, x + ix + std::max(0, w - (sw - iw)), x + w};
  const int32_t ty[4] = {y, y + iy, y + iy + std::max(0, h - (sh - ih)), y + h};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const TRect source(cols[col], rows[row], cols[col + 1] - cols[col], rows[row + 1] - rows[row]);
      const float destination[4] = {float(tx[col]), float(ty[row]), float(tx[col + 1] - tx[col]),
                                    float(ty[row + 1] - ty[row])};
      GraphicsManager->DrawTextureEntry(entry, &identity, &source, destination, 1.0f, false, &tint, nullptr, false);
    }
}
