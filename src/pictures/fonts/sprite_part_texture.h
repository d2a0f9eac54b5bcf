#pragma once
// A texture that hands out rectangles of itself for small images: the glyph
// atlas of a TrueType font. Space is never given back one image at a time;
// the owner resets the whole atlas instead.
#include <cstdint>

#include "render/rect_packer.h"

class TTexture;

// Textures that their owners delete through the base.
class BaseTexture {
 public:
  virtual ~BaseTexture() = default;
};

// A rectangle of an atlas; all zero when nothing was placed.
struct TAtlasRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class TSpritePartTexture : public BaseTexture {
 public:
  TSpritePartTexture() = default;
  ~TSpritePartTexture() override;
  TSpritePartTexture(const TSpritePartTexture&) = delete;
  TSpritePartTexture& operator=(const TSpritePartTexture&) = delete;

  // A new, empty RGBA device texture of the size (made under RendererMutex);
  // the old one is deleted.
  void Create(int32_t width, int32_t height);
  // Empties the packer; the texture keeps its texels.
  void Reset();
  // Places w x h RGBA pixels with a spare column and row beside them, so that
  // linear filtering never reaches a neighbour; the zero rectangle when they
  // do not fit.
  TAtlasRect AddImage(int32_t w, int32_t h, const uint8_t* pixels);
  // A block of opaque white texels, so that untextured quads can go out in
  // one draw with the atlas's images: they sample its centre. Placed on the
  // first request after each Create or Reset; the zero rectangle when it
  // does not fit.
  TAtlasRect WhitePatch();
  // Deletes the device texture.
  void DeleteTexture();

  TTexture* texture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  TRectPacker packer;
  // Area handed out, the spare column and row included.
  int32_t usedArea = 0;

 private:
  TAtlasRect white_;
  bool whitePlaced_ = false;
};
