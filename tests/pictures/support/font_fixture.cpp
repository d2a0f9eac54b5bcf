/*
 * Produces the two sides of a glyph comparison: one function renders a character with FreeType
 * directly, the others load a font through the game's class and copy a glyph's pixels out of the
 * recorded atlas texture.
 */
#include "pictures/support/font_fixture.h"

#include FT_LCD_FILTER_H

#include "render/recording/recording_device.h"

// On a failure the bitmap fields stay zero and bytes stays empty.
TReferenceGlyph RenderReference(const char* fontFile, float size, uint32_t code, bool lcd) {
  TReferenceGlyph out;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
  if (FT_New_Face(library, fontFile, 0, &face) == 0) {
    // Sizes are in 1/64 units, so 12.5 becomes 800; zero resolutions mean 72 dpi, which makes a
    // point one pixel.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 0, 0);
    FT_Error error = lcd ? FT_Load_Char(face, code, FT_LOAD_NO_BITMAP) : FT_Load_Char(face, code, FT_LOAD_RENDER);
    if (error == 0 && lcd) error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LCD);
    if (error == 0) {
      const FT_Bitmap& b = face->glyph->bitmap;
      out.width = static_cast<int32_t>(b.width);
      out.rows = static_cast<int32_t>(b.rows);
      // An LCD bitmap holds three bytes per pixel across, so a width of 30 is 10 pixels.
      out.pixelWidth = lcd ? out.width / 3 : out.width;
      out.bearingX = static_cast<int32_t>(face->glyph->metrics.horiBearingX / 64);
      out.bearingY = static_cast<int32_t>(face->glyph->metrics.horiBearingY / 64);
      out.advance = static_cast<int32_t>(face->glyph->metrics.horiAdvance / 64);
      // Copies width bytes from each row, leaving out padding that pitch may include.
      for (unsigned r = 0; r < b.rows; ++r)
        out.bytes.insert(out.bytes.end(), b.buffer + r * b.pitch, b.buffer + r * b.pitch + b.width);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

bool LoadPlain(TFreetypeFont& font, const std::string& file, float size, bool border) {
  return font.Load(TString::ConstructFromUtf8(file), size, 0xFFFFFF, border, 2.0f, 0x0000FF, false, TPoint(0, 0));
}

std::vector<uint8_t> AtlasPixels(TFreetypeFont& font, const TGlyphRecord& glyph) {
  auto* texture = static_cast<TRecordingTexture*>(font.atlas.texture);
  std::vector<uint8_t> out;
  if (!texture) return out;
  for (int32_t y = glyph.y0; y < glyph.y1; ++y)
    for (int32_t x = glyph.x0; x < glyph.x1; ++x) {
      // Four bytes per pixel: x 2, y 1 in an atlas 256 wide starts at byte 1032.
      const uint8_t* p = &texture->pixels[(static_cast<size_t>(y) * font.atlas.width + x) * 4];
      out.insert(out.end(), p, p + 4);
    }
  return out;
}
