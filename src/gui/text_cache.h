#pragma once
// The laid-out glyphs of one drawn string. Every live handle is listed by its
// address, so that a skin reload can make all text lay itself out again with
// the new fonts; that is why a handle neither copies nor moves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TTextVertexCache;
class TFreetypeFont;

class TextCache {
 public:
  TextCache();
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The owner's text changed: the next drawing lays it out again.
  void Reset() {
    stamp_ = 0;
    width_ = -1;
    quadsFont_ = nullptr;
  }
  // The text's width in the font, measured once until the next reset or
  // another font.
  float Width(TFreetypeFont* font, const std::string& text);
  uint32_t GetStamp() const { return stamp_; }
  bool HasGeometry() const { return geometry_ != nullptr; }
  // Draws through the kept geometry, rebuilding it first when reset. While
  // a root paints, the glyphs join its draw list (gui/draw_list.h) from a
  // layout kept here.
  void Draw(TFreetypeFont& font, float x, float y, const std::string& text);
  void DrawRange(TFreetypeFont& font, float x, float y, const std::string& text, size_t start, size_t length);

 private:
  TTextVertexCache* Prepare();
  // Adds the kept glyph quads to the draw list, laying them out first after
  // a reset or in another font; false when the list does not take the font.
  bool Collect(TFreetypeFont& font, float x, float y, const uint8_t* begin, const uint8_t* end);

  TTextVertexCache* geometry_ = nullptr;
  uint32_t stamp_ = 0;
  float width_ = -1;
  const TFreetypeFont* widthFont_ = nullptr;
  std::vector<float> quads_;
  const TFreetypeFont* quadsFont_ = nullptr;
};

// Draws a text without a cache, as TFreetypeFont::DrawText does; while a
// root paints, its glyphs join the root's draw list.
void DrawUncachedText(TFreetypeFont& font, float x, float y, const std::string& text);

// Resets the stamp of every live handle.
void ResetAllTextCaches();
size_t LiveTextCacheCount();
