#pragma once
// Font tests over a graphics manager on the recording device, with FreeType's
// own rendering of a glyph to compare against.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "pictures/fonts/freetype_font.h"
#include "render/support/manager_fixture.h"

// One glyph as FreeType renders it on its own: the bitmap rows top-down.
struct TReferenceGlyph {
  int32_t width = 0, rows = 0, pixelWidth = 0;
  int32_t bearingX = 0, bearingY = 0, advance = 0;
  std::vector<uint8_t> bytes;  // rows x width (sub-pixels for LCD)
};

TReferenceGlyph RenderReference(const char* fontFile, float size, uint32_t code, bool lcd);

// Loads `file` at `size` with the colour 0xFFFFFF and nothing else.
bool LoadPlain(TFreetypeFont& font, const std::string& file, float size, bool border = false);

// The atlas pixels of a record, in atlas row order (the glyph's bottom first).
std::vector<uint8_t> AtlasPixels(TFreetypeFont& font, const TGlyphRecord& glyph);
