#pragma once
// TPictureMEM: a sprite value with a pixel buffer, the target of every
// picture decoder, of screenshots and of scaled copies. The buffer is owned
// (heap) or borrowed from a memory block that the picture never frees.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "render/memory_block.h"

class TPictureMEM : public TSprite {
 public:
  // Sides above this, or buffers above kMaxBufferBytes, are refused.
  static constexpr int32_t kMaxSide = 100000;
  static constexpr int64_t kMaxBufferBytes = int64_t(1) << 31;

  TPictureMEM();
  explicit TPictureMEM(const TSprite& sprite);
  ~TPictureMEM() override;
  // A buffer has one owner: pictures copy their value, never their pixels.
  TPictureMEM(const TPictureMEM&) = delete;
  TPictureMEM& operator=(const TPictureMEM&) = delete;
  using TSprite::operator=;

  void ReleasePixels();
  // The block that the next Reserve places its buffer in; null: the heap.
  void SetMemoryBlock(TMemoryBlock* block) { memoryBlock_ = block; }
  TMemoryBlock* GetMemoryBlock() const { return memoryBlock_; }

  // The scale a vector picture is drawn at; picture objects answer their own.
  virtual float GetScale() const { return 1.0f; }

  uint8_t* GetPixels() const { return pixels_; }
  int64_t GetPixelBufferSize() const { return pixels_ ? int64_t(stride_) * pixelHeight_ : 0; }
  int32_t GetPixelWidth() const { return pixelWidth_; }
  int32_t GetPixelHeight() const { return pixelHeight_; }
  int32_t GetBytesPerPixel() const { return bytesPerPixel_; }
  int32_t GetStride() const { return stride_; }
  bool GetPremultiply() const { return premultiply_; }
  void SetPremultiply(bool on) { premultiply_ = on; }
  bool IsBottomUp() const { return bottomUp_; }
  bool IsRgbOrder() const { return rgbOrder_; }

  // A row counted from the top whatever the storage order; null outside.
  uint8_t* GetRow(int32_t row) const;
  // The pixel at p in the picture's byte order; returns the next pixel.
  const uint8_t* ReadPixel(const uint8_t* p, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const {
    red = p[rgbOrder_ ? 0 : 2];
    green = p[1];
    blue = p[rgbOrder_ ? 2 : 0];
    alpha = bytesPerPixel_ == 4 ? p[3] : 255;
    return p + bytesPerPixel_;
  }
  // Alpha is written for 4-byte pixels only; a null address writes nothing.
  uint8_t* WritePixel(uint8_t* p, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) const {
    if (!p) return nullptr;
    p[0] = rgbOrder_ ? red : blue;
    p[1] = green;
    p[2] = rgbOrder_ ? blue : red;
    if (bytesPerPixel_ == 4) p[3] = alpha;
    return p + bytesPerPixel_;
  }
  // Rows in memory order; 0 outside, without pixels or without alpha.
  uint8_t GetAlphaAt(const TPoint& point) const;
  // 0x00BBGGRR; a factor below 1 darkens; 0xffffff outside.
  uint32_t GetColorAt(const TPoint& point, float factor) const;

  // Shows an external buffer the caller keeps alive (with a block set, so
  // that it is never freed here).
  void AttachPixels(uint8_t* buffer, int32_t width, int32_t height, bool alpha, bool rgbOrder, bool bottomUp);

  // A buffer for the sprite's width and height, 4-byte pixels with alpha,
  // 3-byte without. Nothing is cleared.
  bool Reserve(bool alpha);

  // One bit per 4 x 4 block (set: transparent), sampled at the block's top
  // left pixel; mode 1 tests the key colour, mode 2 alpha below 127.
  bool BuildClickMask(uint32_t color, int32_t mode, std::vector<uint8_t>& mask) const;
  static int32_t ClickMaskRowBytes(int32_t pixelWidth) { return ((pixelWidth + 3) / 4 + 7) / 8; }
  static int32_t ClickMaskRows(int32_t pixelHeight) { return (pixelHeight + 3) / 4; }

  // A scaled copy of source at the given size (each side at least 1).
  bool ScaleFrom(const TPictureMEM& source, const TPoint& size, bool bottomUp);

  void MirrorRows();
  // Copies a rectangle of source to point, clipped to both buffers. A null
  // rectangle (or -1,-1,0,0) is the whole source.
  void CopyRect(const TPictureMEM& source, const TRect& rect, const TPoint& point);
  bool CopyFrom(const TPictureMEM& source, const TRect& rect);
  bool CopyFromWithFill(const TPictureMEM& source, const TRect& rect, const TPoint& size, const TPoint& point,
                        uint32_t color);

 private:
  void FreeOwned();

  TMemoryBlock* memoryBlock_ = nullptr;
  uint8_t* pixels_ = nullptr;
  int32_t pixelWidth_ = 0;
  int32_t pixelHeight_ = 0;
  int8_t bytesPerPixel_ = 0;
  int32_t stride_ = 0;
  bool premultiply_ = true;
  bool bottomUp_ = false;
  bool rgbOrder_ = true;
  // Whether pixels_ came from the heap here; an attached or borrowed
  // buffer is never freed.
  bool owned_ = false;
};

// The cubic B-spline weight of x.
float CubicBSplineWeight(float x);
