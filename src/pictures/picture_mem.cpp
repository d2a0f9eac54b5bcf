/*
 * Manages the pixel buffer of a picture and the operations that run on it in main memory: reading
 * single pixels, copying, scaling, mirroring and building click masks. The buffer is either
 * allocated here, lies in a shared memory block, or is lent by a caller; owned_ is true only for
 * the first kind and decides whether it is deleted. Operations that create pixels set the sprite's
 * size first and then call Reserve, which takes its dimensions from there. Row access goes through
 * GetRow where the top-down or bottom-up order matters.
 */
#include "pictures/picture_mem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/ffmpeg_api.h"

TPictureMEM::TPictureMEM() = default;

TPictureMEM::TPictureMEM(const TSprite& sprite) : TSprite(sprite) {}

TPictureMEM::~TPictureMEM() { FreeOwned(); }

// Leaves pixels_ pointing at the freed buffer, so a caller that lives on must replace the pointer
// at once, as ReleasePixels and AttachPixels do.
void TPictureMEM::FreeOwned() {
  if (owned_) delete[] pixels_;
  owned_ = false;
}

// The pixel width and height keep their old values; a null pixels_ is what marks the picture as
// empty.
void TPictureMEM::ReleasePixels() {
  FreeOwned();
  pixels_ = nullptr;
  bytesPerPixel_ = 0;
  stride_ = 0;
}

// Row 0 is the top of the picture whatever the storage order. In a bottom-up buffer of 10 rows,
// row 0 is stored at index 9 and row 9 at index 0. A row outside the picture gives null.
uint8_t* TPictureMEM::GetRow(int32_t row) const {
  if (!pixels_ || row < 0 || row >= pixelHeight_) return nullptr;
  int64_t index = bottomUp_ ? int64_t(pixelHeight_) - row - 1 : row;
  return pixels_ + index * stride_;
}

// Returns 0 for a point outside the picture and for pixels without an alpha channel, so 0 alone
// does not prove a transparent pixel.
uint8_t TPictureMEM::GetAlphaAt(const TPoint& point) const {
  if (!pixels_ || bytesPerPixel_ != 4) return 0;
  if (point.x < 0 || point.y < 0 || point.x >= pixelWidth_ || point.y >= pixelHeight_) return 0;
  return pixels_[int64_t(point.y) * stride_ + int64_t(point.x) * 4 + 3];
}

// The result has red in the lowest byte, and white stands for a missing pixel. A factor below 1
// darkens: 0.5 turns a channel value of 200 into 100. Factors of 1 and more change nothing, so no
// channel can overflow into its neighbour.
uint32_t TPictureMEM::GetColorAt(const TPoint& point, float factor) const {
  if (!pixels_ || point.x < 0 || point.y < 0 || point.x >= pixelWidth_ || point.y >= pixelHeight_) return 0xffffff;
  uint8_t r, g, b, a;
  ReadPixel(pixels_ + int64_t(point.y) * stride_ + int64_t(point.x) * bytesPerPixel_, r, g, b, a);
  uint32_t red = r, green = g, blue = b;
  if (factor < 1.0f) {
    red = uint32_t(float(r) * factor);
    green = uint32_t(float(g) * factor);
    blue = uint32_t(float(b) * factor);
  }
  return red | (green << 8) | (blue << 16);
}

// Borrows the buffer: owned_ stays false after FreeOwned, so the caller keeps the duty to free it
// and must keep it alive while it is attached. Rows must follow each other without padding, as the
// stride is exactly width times the bytes per pixel.
void TPictureMEM::AttachPixels(uint8_t* buffer, int32_t width, int32_t height, bool alpha, bool rgbOrder,
                               bool bottomUp) {
  FreeOwned();
  pixels_ = buffer;
  SetSize(width, height);
  pixelWidth_ = width;
  pixelHeight_ = height;
  SetTransparency(alpha ? eTransparencyAlpha : eTransparencyNone, 0);
  bytesPerPixel_ = alpha ? 4 : 3;
  stride_ = width * bytesPerPixel_;
  rgbOrder_ = rgbOrder;
  bottomUp_ = bottomUp;
}

bool TPictureMEM::Reserve(bool alpha) {
  // The old pixels go before anything is checked, so a failed call leaves the picture empty. For
  // the same reason a picture cannot be its own source in the copying and scaling methods, which
  // call this before they read.
  ReleasePixels();
  const int32_t width = GetWidth();
  const int32_t height = GetHeight();
  const int32_t bytes = alpha ? 4 : 3;
  // In 64 bits: two sides of 100000 overflow any 32-bit product.
  const int64_t size = int64_t(width) * height * bytes;
  // A side of zero is accepted and gives an empty buffer. The upper limits also keep the stride
  // and the later casts in range.
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide || size > kMaxBufferBytes) {
    KES_LOG(kLogWarning, u"Image size of %s is invalid", ShownPath(GetFilePath()));
    return false;
  }
  pixelWidth_ = width;
  pixelHeight_ = height;
  bytesPerPixel_ = int8_t(bytes);
  stride_ = width * bytes;
  if (memoryBlock_) {
    // What lies before the fill offset belongs to another picture.
    int64_t room = 0;
    // The room runs from the fill offset to the end: a capacity of 1000 with an offset of 400
    // leaves 600 bytes. An offset outside the block counts as no room.
    if (memoryBlock_->buffer.get() && memoryBlock_->fillOffset >= 0 &&
        memoryBlock_->fillOffset <= memoryBlock_->capacity)
      room = int64_t(memoryBlock_->capacity) - memoryBlock_->fillOffset;
    if (size <= room) {
      // The offset is not advanced here. Until it is moved elsewhere, another Reserve on this
      // block gets the same bytes. owned_ stays false, so the block's memory is never deleted
      // through the picture.
      pixels_ = memoryBlock_->buffer.get() + memoryBlock_->fillOffset;
    } else {
      KES_LOG(kLogError,
              u"Could not reserve memory (%d KB) for image '%s'. Largest available memory block is %d KB. Please "
              u"increase the memory size in the project settings (fields GamePreloadedPicBufferSize/GamePicBufferSize "
              u"for max. image size of a preloaded animation or any other image respectively).",
              int32_t(size >> 10), GetFilePath(), int32_t(room >> 10));
    }
  } else {
    pixels_ = new (std::nothrow) uint8_t[size_t(size)];
    if (pixels_) {
      owned_ = true;
    } else {
      KES_LOG(kLogError, u"Could not reserve memory (%d KB) for image '%s'.", int32_t(size >> 10),
              ShownPath(GetFilePath()));
    }
  }
  GetPixelLayout(rgbOrder_, bottomUp_);
  return pixels_ != nullptr;
}

// Builds a mask with one bit per 4 x 4 block, set where the block is transparent. Only the first
// pixel of each block's top row is tested, so finer detail is lost. Without pixels, for other
// modes, or for alpha mode without an alpha channel, the mask stays empty and the result is false.
bool TPictureMEM::BuildClickMask(uint32_t color, int32_t mode, std::vector<uint8_t>& mask) const {
  mask.clear();
  if (!pixels_ || (mode != eTransparencyColorKey && mode != eTransparencyAlpha)) return false;
  if (mode == eTransparencyAlpha && bytesPerPixel_ != 4) return false;
  const int32_t rowBytes = ClickMaskRowBytes(pixelWidth_);
  const int32_t rows = ClickMaskRows(pixelHeight_);
  mask.assign(size_t(rowBytes) * size_t(rows), 0);
  const uint8_t keyRed = uint8_t(color), keyGreen = uint8_t(color >> 8), keyBlue = uint8_t(color >> 16);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = GetRow(r * 4);
    for (int32_t c = 0; c * 4 < pixelWidth_; ++c) {
      const uint8_t* p = row + int64_t(c) * 4 * bytesPerPixel_;
      bool transparent =
          mode == eTransparencyAlpha ? p[3] < 127 : (p[0] == keyRed && p[1] == keyGreen && p[2] == keyBlue);
      // Bits fill each byte from the lowest up. The block at pixel (36, 8) is column 9, row 2, so
      // it sets bit 1 of byte 1 in the third mask row.
      if (transparent) mask[size_t(r) * rowBytes + size_t(c / 8)] |= uint8_t(1u << (c % 8));
    }
  }
  return true;
}

bool TPictureMEM::ScaleFrom(const TPictureMEM& source, const TPoint& size, bool bottomUp) {
  if (!source.pixels_ || source.bytesPerPixel_ < 3 || source.pixelWidth_ <= 0 || source.pixelHeight_ <= 0) {
    KES_LOG(kLogError, u"Cannot scale image '%s': the source has no pixels", ShownPath(source.GetFilePath()));
    return false;
  }
  if (!kes::ffmpeg::Load()) return false;
  // A side that rounds down to zero is raised to 1, so a very small scale still gives a picture.
  const int32_t width = std::max(size.x, 1);
  const int32_t height = std::max(size.y, 1);
  SetSize(width, height);
  const bool alpha = source.bytesPerPixel_ == 4;
  if (!Reserve(alpha)) return false;
  // Set after Reserve, because Reserve hands both flags to GetPixelLayout and would otherwise have
  // the last word.
  bottomUp_ = bottomUp;
  rgbOrder_ = source.rgbOrder_;
  SetTransparency(source.GetTransparency(), source.GetTranspColor());
  bytesPerPixel_ = source.bytesPerPixel_;
  stride_ = width * bytesPerPixel_;
  SetHasAlpha(true);

  // Source and target use the same format, so the channels come out in the order they had; that is
  // why rgbOrder_ is taken over from the source.
  const AVPixelFormat format = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  // Every source row takes part, the last one included.
  SwsContext* context = sws_getContext(source.pixelWidth_, source.pixelHeight_, format, width, height, format,
                                       SWS_LANCZOS, nullptr, nullptr, nullptr);
  if (!context)
    context = sws_getContext(source.pixelWidth_, source.pixelHeight_, format, width, height, format, SWS_BILINEAR,
                             nullptr, nullptr, nullptr);
  if (!context) {
    KES_LOG(kLogError, "Cannot initialize the conversion context");
    return false;
  }
  // Packed pixels use a single plane; the other three entries stay empty.
  const uint8_t* const sourceSlices[4] = {source.pixels_, nullptr, nullptr, nullptr};
  const int sourceStrides[4] = {source.stride_, 0, 0, 0};
  uint8_t* const targetSlices[4] = {pixels_, nullptr, nullptr, nullptr};
  const int targetStrides[4] = {stride_, 0, 0, 0};
  sws_scale(context, sourceSlices, sourceStrides, 0, source.pixelHeight_, targetSlices, targetStrides);
  sws_freeContext(context);
  return true;
}

void TPictureMEM::MirrorRows() {
  if (!pixels_ || bytesPerPixel_ <= 0) return;
  // Each row is copied first, since writing in place would overwrite pixels that are still to be
  // read. In a row of 5 pixels, pixel 0 takes the old pixel 4 and pixel 2 keeps its value. The
  // storage order of the rows plays no part.
  std::vector<uint8_t> work(static_cast<size_t>(stride_));
  for (int32_t y = 0; y < pixelHeight_; ++y) {
    uint8_t* row = pixels_ + int64_t(y) * stride_;
    std::memcpy(work.data(), row, work.size());
    for (int32_t x = 0; x < pixelWidth_; ++x)
      std::memcpy(row + int64_t(x) * bytesPerPixel_, work.data() + int64_t(pixelWidth_ - 1 - x) * bytesPerPixel_,
                  size_t(bytesPerPixel_));
  }
}

void TPictureMEM::CopyRect(const TPictureMEM& source, const TRect& rect, const TPoint& point) {
  if (!pixels_ || !source.pixels_) return;
  TRect r = rect;
  // A null rectangle and (-1, -1, 0, 0) both stand for the whole source.
  if (r.IsNull() || r == TRect(-1, -1, 0, 0)) r = TRect(0, 0, source.pixelWidth_, source.pixelHeight_);
  int32_t toX = point.x, toY = point.y;
  // The part left of the source is cut off: x = -10 with width 50 becomes x = 0 with width 40.
  if (r.x < 0) {
    r.width += r.x;
    r.x = 0;
  }
  if (r.y < 0) {
    r.height += r.y;
    r.y = 0;
  }
  // Here the source start moves along, so the visible pixels keep their place. A target of -5
  // skips the first 5 source columns and starts at 0.
  if (toX < 0) {
    r.x -= toX;
    r.width += toX;
    toX = 0;
  }
  if (toY < 0) {
    r.y -= toY;
    r.height += toY;
    toY = 0;
  }
  // Limits the copy to what both pictures hold. Together with the steps above this keeps every row
  // number valid, so GetRow below does not return null.
  const int32_t width = std::min({r.width, source.pixelWidth_ - r.x, pixelWidth_ - toX});
  const int32_t height = std::min({r.height, source.pixelHeight_ - r.y, pixelHeight_ - toY});
  if (width <= 0 || height <= 0) return;
  // The key comes from the target, not the source. With a key of 0x0000FF, pure red pixels get
  // alpha 0 and all others 255, whatever alpha the source had.
  const bool keyed = GetTransparency() == eTransparencyColorKey;
  const uint32_t key = GetTranspColor();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = source.GetRow(r.y + y) + int64_t(r.x) * source.bytesPerPixel_;
    uint8_t* to = GetRow(toY + y) + int64_t(toX) * bytesPerPixel_;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t red, green, blue, alpha;
      from = source.ReadPixel(from, red, green, blue, alpha);
      if (keyed)
        alpha = (uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16)) == (key & 0xffffff) ? 0 : 255;
      to = WritePixel(to, red, green, blue, alpha);
    }
  }
}

bool TPictureMEM::CopyFrom(const TPictureMEM& source, const TRect& rect) {
  TRect r = rect;
  if (r.IsNull() || r == TRect(-1, -1, 0, 0)) r = TRect(0, 0, source.pixelWidth_, source.pixelHeight_);
  SetSize(std::max(r.width, 0), std::max(r.height, 0));
  // Decided by the transparency already set on this picture, so that must be set before the call.
  // A colour key needs an alpha channel too, because CopyRect turns the key into alpha.
  const bool alpha =
      GetTransparency() == eTransparencyColorKey || (GetTransparency() == eTransparencyAlpha && source.HasAlpha());
  if (!Reserve(alpha)) return false;
  SetHasAlpha(alpha);
  CopyRect(source, rect, TPoint(0, 0));
  return true;
}

bool TPictureMEM::CopyFromWithFill(const TPictureMEM& source, const TRect& rect, const TPoint& size,
                                   const TPoint& point, uint32_t color) {
  SetSize(size.x, size.y);
  // Unlike CopyFrom, this asks the source whether alpha is needed.
  const bool alpha = source.HasAlpha() || source.GetTransparency() == eTransparencyColorKey;
  if (!Reserve(alpha)) return false;
  SetHasAlpha(alpha);
  // Fills the whole area first with the colour at alpha 0, so whatever CopyRect does not cover
  // stays defined and transparent.
  for (int32_t y = 0; y < pixelHeight_; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < pixelWidth_; ++x)
      p = WritePixel(p, uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), 0);
  }
  CopyRect(source, rect, point);
  return true;
}

// Weight of a sample at distance x on the cubic B-spline, built from cubes that count only where
// their base is positive. At 0 it gives (8 - 4) / 6 = 2/3, at 1 or -1 it gives 1/6, and from 2
// outwards the terms cancel to 0. The samples at -1, 0 and 1 thus add up to 1.
float CubicBSplineWeight(float x) {
  auto cube = [](float base) { return base > 0.0f ? base * base * base : 0.0f; };
  return (cube(x + 2.0f) - 4.0f * cube(x + 1.0f) + 6.0f * cube(x) - 4.0f * cube(x - 1.0f)) / 6.0f;
}
