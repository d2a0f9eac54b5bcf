#pragma once
// A TrueType (or other FreeType-readable) font at one size: its glyphs are
// rendered on first use into a glyph atlas of the font's own and kept by code
// point. Font files are read once per path for every font in the process.
// Code points the face lacks come from a system fallback font, rendered into
// this font's atlas. Main thread only.
//
// freetype_font.cpp: loading, glyphs, the atlas and the widths;
// text_drawing.cpp: drawing texts through the graphics manager.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/memory_buffer.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/hash_map.h"
#include "pictures/fonts/sprite_part_texture.h"

class TBuffer;
typedef struct FT_FaceRec_* FT_Face;

// One rendered glyph: its atlas rectangle (right and bottom exclusive; the
// image's bottom row at y0) and its placement in whole pixels.
struct TGlyphRecord {
  int32_t code = -1;
  int32_t x0 = 0, x1 = 0;
  int32_t y0 = 0, y1 = 0;
  int32_t bearingX = 0, bearingY = 0;
  int32_t advance = 0;
};

// A font file in memory, shared by every font of the same path.
struct TFontFaceEntry {
  TMemoryFile file;
  int32_t references = 0;
};

// The font files in use, by UTF-8 path; null while no font holds one.
size_t GetFontFaceCacheSize();

// Code points [start, end) (counted from the draw's range base) drawn in
// colour 0xBBGGRR.
struct TTextColourRange {
  int32_t start = 0;
  int32_t end = 0;
  int32_t colour = 0;
};

// Vertices of a text kept by the caller, drawn again without rebuilding.
struct TTextVertexCache {
  TTextVertexCache() = default;
  ~TTextVertexCache();
  TTextVertexCache(const TTextVertexCache&) = delete;
  TTextVertexCache& operator=(const TTextVertexCache&) = delete;
  TBuffer* buffer = nullptr;
  int32_t vertexFloats = 0;
  // Shadow quads of this text, so that a filled cache draws its own shadow.
  std::vector<float> shadowVertices;
};

// Takes one code point from [cursor, end); the cursor moves past it.
uint32_t NextUtf8CodePoint(const uint8_t*& cursor, const uint8_t* end);

class TFreetypeFont {
 public:
  TFreetypeFont();
  virtual ~TFreetypeFont();
  TFreetypeFont(const TFreetypeFont&) = delete;
  TFreetypeFont& operator=(const TFreetypeFont&) = delete;

  // Opens the file at `size` pixels; false (and not loaded) when the file is
  // missing, empty or no font FreeType can read.
  bool Load(const TString& fontPath, float size, int32_t textColour, bool withBorder, float borderRadius,
            int32_t borderTint, bool withShadow, const TPoint& shadowShift);
  // Why the last Load failed, for the caller's error line; empty after one
  // that succeeded.
  const std::string& GetLoadError() const { return loadError_; }
  void Unload();

  // The glyph of the code point, rendered on first use; the empty record when
  // the font is not loaded or has no such glyph.
  const TGlyphRecord& GetGlyph(int32_t code);
  // Renders one glyph into the atlas of `target` (a fallback rendering for it)
  // or of this font, and enters its record here.
  bool RenderGlyph(int32_t code, TFreetypeFont* target);
  // Start of every frame: resets a full atlas.
  void CheckAtlas();

  int32_t GetTextWidth(const std::string& text);
  int32_t GetRangeWidth(const uint8_t* begin, const uint8_t* end);
  int32_t GetSubstringWidth(const std::string& text, int32_t offset, int32_t length, int32_t count);
  int32_t FitBytes(const std::string& text, int32_t offset, int32_t length, int32_t maximumWidth);
  // The text position of the character under x in the row [offset, offset +
  // length), measured as GetSubstringWidth measures: the row start left of
  // it, the row end (before a closing line break) right of it.
  int32_t GetPositionAtX(const std::string& text, int32_t offset, int32_t length, int32_t x);

  // text_drawing.cpp. Appends the glyph quads of [begin, end) as the text
  // drawing lays them out, 16 floats a quad: x, y, u, v of the corners from
  // the top left clockwise, x and y relative to the start of the first line
  // on its baseline. Returns the number of quads.
  int32_t AppendGlyphQuads(const uint8_t* begin, const uint8_t* end, float scale, bool ignoreLineBreaks,
                           std::vector<float>& out);
  // (x, y) is the top left of the first line.
  void DrawText(float x, float y, const std::string& text, float scale, int32_t ignored1, int32_t ignored2,
                TTextVertexCache* cache, bool ignoreLineBreaks);
  void DrawTextRange(float x, float y, const uint8_t* begin, const uint8_t* end, float scale,
                     const std::vector<TTextColourRange>* ranges, int32_t rangeBase, TTextVertexCache* cache,
                     bool ignoreLineBreaks);

  int32_t atlasWidth = 1024, atlasHeight = 1024;
  TSpritePartTexture atlas;
  THashMap<int32_t, TGlyphRecord> glyphs{1024};
  int32_t lineHeight = 30;
  int32_t ascent = 0;
  float alpha = 1.0f;
  float borderSize = 0;
  bool border = false;
  bool shadow = false;
  int32_t borderColour = 0;
  int32_t colour = 0;
  int32_t lcdBackground = 0;
  TPoint shadowOffset;
  int32_t letterSpacing = 0;
  bool loaded = false;
  bool lcd = false;
  bool fixedLineHeight = false;
  // Glyph positions and the text's origin rounded down to whole pixels, so
  // small GUI text stays crisp at any scale.
  bool pixelSnap = false;
  bool resetRequested = false;
  FT_Face face = nullptr;
  int32_t pixelSize = 0;
  std::unique_ptr<TFreetypeFont> fallback;
  std::string path;
  std::string loadError_;
  int32_t previousColour = 0;
  TFontFaceEntry* faceEntry = nullptr;

 private:
  void ReleaseFaceEntry();
  void CloseFace();
  void LoadFallback();
  // The image of the glyph in the face's slot, rows bottom first, for the
  // atlas `into`; no image when it is too large for it. False when the glyph
  // has no outline to fill (a bordered space).
  bool MakeBorderedImage(std::vector<uint8_t>& image, int32_t& w, int32_t& h, const TSpritePartTexture& into);
  void MakePlainImage(std::vector<uint8_t>& image, int32_t& w, int32_t& h, const TSpritePartTexture& into) const;
  void EnterGlyph(int32_t code, TFreetypeFont* owner, int32_t w, int32_t h, const std::vector<uint8_t>& image);
};

// The shared text buffers (text_drawing.cpp): freed when the last font file
// goes, made again at the next draw.
void ReleaseSharedTextBuffers();
bool SharedTextBuffersExist();
