/*
 * Loads font files through FreeType, renders glyphs into a texture atlas when they are first asked
 * for, and measures text by their advances. Fonts of the same path share one copy of the file's
 * bytes, counted by references. Load comes first; GetGlyph then serves records from the table and
 * has RenderGlyph fill the gaps, if need be through a fallback font that draws into the asking
 * font's atlas. A full atlas only sets a flag, and CheckAtlas later empties atlas and tables
 * together. Offsets into text are UTF-8 bytes, not characters.
 */
#include "pictures/fonts/freetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_LCD_FILTER_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdlib>
#include <map>

#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread.h"
#include "foundation/text/text_convert.h"
#include "pictures/fonts/system_fonts.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"

namespace {

// Plain flag beside the library object: read by destructors of fonts that
// may outlive it, so it must not be a member of a destroyed object.
bool g_libraryExists = false;

// Holds the one FreeType library. If it cannot start, the pointer stays null and each Load fails
// with a message.
struct TFreetypeLibrary {
  TFreetypeLibrary() {
    if (FT_Init_FreeType(&library) == 0) {
      FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
      g_libraryExists = true;
    } else {
      library = nullptr;
    }
  }
  ~TFreetypeLibrary() {
    // Cleared before the library goes, so that a font destroyed later leaves its face alone.
    g_libraryExists = false;
    if (library) FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
};

FT_Library Library() {
  static TFreetypeLibrary instance;
  return instance.library;
}

// Made during static initialisation, before any font can load.
[[maybe_unused]] const bool kLibraryMade = (Library(), true);

// Made by Load when needed and deleted with its last entry. The entries belong to the fonts that
// count as their references, not to the map.
std::map<std::string, TFontFaceEntry*>* g_faceCache = nullptr;

const TGlyphRecord kEmptyGlyph;

// Glyphs that could never fit an atlas are not made at all; this also bounds
// what a damaged outline can make us allocate.
bool FitsAtlas(const TSpritePartTexture& atlas, int64_t w, int64_t h) {
  // One pixel is kept spare each way: an atlas 256 wide takes images up to 255. The sums are
  // 64-bit because a width may arrive as INT32_MAX.
  return w + 1 <= atlas.width && h + 1 <= atlas.height;
}

// A horizontal run of pixels with one coverage, 0 to 255. Positions are in outline space, so they
// can be negative and y grows upwards.
struct TSpan {
  int32_t x, y, length, coverage;
};

void CollectSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* out = static_cast<std::vector<TSpan>*>(user);
  for (int i = 0; i < count; ++i) out->push_back({spans[i].x, y, spans[i].len, spans[i].coverage});
}

void RenderSpans(FT_Outline* outline, std::vector<TSpan>& out) {
  FT_Raster_Params params{};
  // Direct mode hands the spans to the callback instead of filling a bitmap, so no size has to be
  // known beforehand.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
  params.gray_spans = CollectSpans;
  params.user = &out;
  FT_Outline_Render(Library(), outline, &params);
}

}  // namespace

size_t GetFontFaceCacheSize() { return g_faceCache ? g_faceCache->size() : 0; }

// Needs cursor < end, since the lead byte is read unchecked. The cursor moves by at least one
// byte, which is what ends the callers' loops.
uint32_t NextUtf8CodePoint(const uint8_t*& cursor, const uint8_t* end) {
  uint8_t lead = *cursor++;
  if (lead < 0x80) return lead;
  return DecodeUtf8Char(lead, cursor, end);
}

TFreetypeFont::TFreetypeFont() = default;

TFreetypeFont::~TFreetypeFont() {
  if (loaded) {
    CloseFace();
    ReleaseFaceEntry();
  }
}

void TFreetypeFont::CloseFace() {
  // When the library has gone it has already freed its faces, so only the pointer is dropped.
  if (face && g_libraryExists) FT_Done_Face(face);
  face = nullptr;
}

void TFreetypeFont::ReleaseFaceEntry() {
  if (!faceEntry) return;
  TFontFaceEntry* entry = faceEntry;
  faceEntry = nullptr;
  if (--entry->references > 0) return;
  if (g_faceCache) {
    // Searched by entry and not by path, because Load has already set path to the new file when it
    // releases the old entry.
    for (auto it = g_faceCache->begin(); it != g_faceCache->end(); ++it) {
      if (it->second == entry) {
        g_faceCache->erase(it);
        break;
      }
    }
  }
  delete entry;
  if (g_faceCache && g_faceCache->empty()) {
    ReleaseSharedTextBuffers();
    delete g_faceCache;
    g_faceCache = nullptr;
  }
}

namespace {

// FreeType as packaged has no error texts of its own.
std::string FaceError(FT_Error error) {
  if (error == FT_Err_Unknown_File_Format) return "it is not a font format FreeType reads";
  // The face reads from memory, so a failed stream operation means the data ends too early or
  // points outside itself.
  if (error == FT_Err_Invalid_File_Format || error == FT_Err_Invalid_Table ||
      (error >= FT_Err_Invalid_Stream_Seek && error <= FT_Err_Invalid_Frame_Read)) {
    return "the font file is damaged or cut short";
  }
  return "FreeType cannot read it (error " + std::to_string(error) + ")";
}

}  // namespace

// Drops the old file, takes the new one from the cache or reads it, opens a face on it and resets
// all that depended on the old font. On failure the font holds no entry, loaded stays false and
// loadError_ has the reason.
bool TFreetypeFont::Load(const TString& fontPath, float size, int32_t textColour, bool withBorder, float borderRadius,
                         int32_t borderTint, bool withShadow, const TPoint& shadowShift) {
  path = Utf8FromWide(fontPath);
  // The face reads the entry's bytes, so it closes before they can go.
  CloseFace();
  ReleaseFaceEntry();
  loaded = false;
  loadError_.clear();
  // Checked after the release above, which may have deleted the cache along with its last entry. A
  // sole user that loads the same path again therefore reads the file anew.
  if (!g_faceCache) g_faceCache = new std::map<std::string, TFontFaceEntry*>();
  auto found = g_faceCache->find(path);
  if (found != g_faceCache->end()) {
    faceEntry = found->second;
    ++faceEntry->references;
  } else {
    auto* entry = new TFontFaceEntry();
    entry->references = 1;
    if (!LoadMemoryFile(entry->file, TFileName(fontPath))) {
      loadError_ = "the file cannot be read";
    } else if (entry->file.GetSize() <= 0) {
      loadError_ = "the file is empty";
    }
    if (!loadError_.empty()) {
      delete entry;
      if (g_faceCache->empty()) {
        delete g_faceCache;
        g_faceCache = nullptr;
      }
      return false;
    }
    (*g_faceCache)[path] = entry;
    faceEntry = entry;
  }
  ascent = 0;
  FT_Library library = Library();
  const FT_Error error =
      library ? FT_New_Memory_Face(library, faceEntry->file.GetBuffer(), faceEntry->file.GetSize(), 0, &face) : 0;
  if (!library || error != 0) {
    loadError_ = library ? FaceError(error) : "FreeType could not be started";
    face = nullptr;
    ReleaseFaceEntry();
    return false;
  }
  loaded = true;
  if (atlas.usedArea > 0) {
    atlas.Reset();
    if (atlas.texture) {
      // Overwrites the old glyphs' pixels, which resetting the atlas's bookkeeping does not do
      // here. At 4 bytes a pixel, a 512 by 512 atlas takes 1,048,576 bytes.
      std::vector<uint8_t> zeros(static_cast<size_t>(atlas.width) * atlas.height * 4, 0);
      TMutexLocker lock(RendererMutex);
      atlas.texture->UpdateRect(0, 0, atlas.width, atlas.height, zeros.data());
    }
  }
  atlas.Reset();
  colour = textColour;
  borderColour = borderTint;
  border = withBorder;
  shadow = withShadow;
  borderSize = borderRadius;
  shadowOffset = shadowShift;
  letterSpacing = 0;
  pixelSize = static_cast<int32_t>(size);
  fixedLineHeight = false;
  // FreeType takes sizes in 64ths: 12.5 becomes 800. With both resolutions 0 it assumes 72 dpi, so
  // a point is a pixel. pixelSize and lineHeight drop the fraction and become 12.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 0, 0);
  glyphs.RemoveAll();
  lineHeight = static_cast<int32_t>(size);
  return true;
}

void TFreetypeFont::Unload() {
  // The face cannot outlive the bytes it reads, so it closes too; the font is
  // loaded again before it is next used.
  CloseFace();
  ReleaseFaceEntry();
  loaded = false;
  glyphs.RemoveAll();
  // RenderGlyph makes the texture again when a glyph is next needed.
  atlas.DeleteTexture();
  fallback.reset();
}

// Looks in the font's own table, then in the fallback's, and renders if neither has the code. The
// reference points into a table that Load, Unload and CheckAtlas empty, so it must not be kept
// across them.
const TGlyphRecord& TFreetypeFont::GetGlyph(int32_t code) {
  if (!loaded) return kEmptyGlyph;
  // Rendering enters a record (or the fallback does), so the second round
  // finds it; the bound only guards against a table that stays empty.
  for (int round = 0; round < 3; ++round) {
    auto own = glyphs.FindNode(code);
    if (own != glyphs.end()) return own.value();
    if (fallback) {
      auto other = fallback->glyphs.FindNode(code);
      if (other != fallback->glyphs.end()) return other.value();
    }
    RenderGlyph(code, nullptr);
    // RenderGlyph enters nothing for line breaks, so another round would not find them either.
    if (code == 10 || code == 13) return kEmptyGlyph;
    if (code == 32) {
      auto space = glyphs.FindNode(32);
      if (space != glyphs.end() && space.value().advance == 0) {
        // Gives a space without an advance a width from the font size: size 20 with spacing 1
        // makes 4.76 + 1, cut to 5.
        space.value().advance = static_cast<int32_t>(pixelSize / 4.2 + letterSpacing);
      }
    }
    if (code == 9) {
      // A tab without its own advance is two spaces wide plus the spacing: 11 for a space of 5 and
      // spacing 1. The record goes into the own table, which is searched first, so it also wins
      // over a tab from the fallback.
      int32_t tabAdvance = letterSpacing + 2 * GetGlyph(32).advance;
      auto tab = glyphs.FindNode(9);
      if (tab != glyphs.end()) {
        if (tab.value().advance == 0) tab.value().advance = tabAdvance;
      } else {
        TGlyphRecord record;
        record.code = 9;
        record.advance = tabAdvance;
        glyphs.Set(9, record);
      }
    }
  }
  return kEmptyGlyph;
}

void TFreetypeFont::LoadFallback() {
  // Made before the search, so a failed one is not repeated for each missing glyph. An unloaded
  // fallback still enters empty records, which GetGlyph then finds.
  fallback = std::make_unique<TFreetypeFont>();
  std::string file = FindSystemFontFile("Arial Unicode MS");
  if (file.empty()) file = FindSystemFontFile("Arial");
  // Systems without either name still get fontconfig's nearest font, so that
  // missing glyphs show.
  for (const char* family : {"Arial Unicode MS", "Arial", "sans-serif"}) {
    if (file.empty()) file = MatchSystemFontFile(family);
  }
  if (file.empty()) return;
  fallback->Load(TString::ConstructFromUtf8(file), static_cast<float>(pixelSize), colour, border, borderSize,
                 borderColour, shadow, shadowOffset);
}

// Returns false when there is no outline or nothing to fill, as with a space; the caller then
// enters a blank record. An image too large for the atlas returns true with its size set and no
// pixels. If stroking fails, the glyph is drawn without its border.
bool TFreetypeFont::MakeBorderedImage(std::vector<uint8_t>& image, int32_t& w, int32_t& h,
                                      const TSpritePartTexture& into) {
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  std::vector<TSpan> fill, edge;
  RenderSpans(&slot->outline, fill);
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(Library(), &stroker) == 0) {
    // The radius is in 64ths of a pixel too: 1.5 becomes 96.
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(borderSize * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                   0);
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(slot, &glyph) == 0) {
      // Works on a copy of the slot's glyph, so the metrics EnterGlyph reads stay as loaded. The 0
      // asks for the outer border. The 1 frees the copy when the stroked glyph replaces it, so the
      // single FT_Done_Glyph below is right either way.
      if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        RenderSpans(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, edge);
      }
      FT_Done_Glyph(glyph);
    }
    FT_Stroker_Done(stroker);
  }
  if (fill.empty()) return false;
  int64_t left = fill[0].x, top = fill[0].y, right = left, bottom = top;
  for (const auto* list : {&fill, &edge}) {
    for (const TSpan& s : *list) {
      left = std::min<int64_t>(left, s.x);
      top = std::min<int64_t>(top, s.y);
      // One column beyond the span's end: a lone span at x 2 of length 3 gives right 6 and a width
      // of 4, the last column staying blank.
      right = std::max<int64_t>(right, int64_t(s.x) + s.length + 1);
      bottom = std::max<int64_t>(bottom, int64_t(s.y) + 1);
    }
  }
  w = static_cast<int32_t>(std::min<int64_t>(right - left, INT32_MAX));
  h = static_cast<int32_t>(std::min<int64_t>(bottom - top, INT32_MAX));
  if (!FitsAtlas(into, w, h)) return true;
  image.assign(static_cast<size_t>(w) * h * 4, 0);
  auto at = [&](const TSpan& s, int32_t px) {
    // Row 0 is the lowest y, so the image is stored bottom row first, the order MakePlainImage
    // produces as well.
    return &image[((static_cast<size_t>(s.y - top) * w) + static_cast<size_t>(px - left)) * 4];
  };
  // Border first, because it overwrites whole pixels while the fill blends into them. Border
  // coverage goes to channel 1, fill coverage to channel 0.
  for (const TSpan& s : edge) {
    for (int32_t px = s.x; px < s.x + s.length; ++px) {
      uint8_t* p = at(s, px);
      p[0] = 0;
      p[1] = static_cast<uint8_t>(s.coverage);
      p[2] = 0;
      p[3] = static_cast<uint8_t>(s.coverage);
    }
  }
  for (const TSpan& s : fill) {
    for (int32_t px = s.x; px < s.x + s.length; ++px) {
      uint8_t* p = at(s, px);
      // The fill takes its share from the border: fill 100 over border 255 leaves 155 in channel
      // 1, 100 in channel 0 and 255 in alpha.
      p[1] = static_cast<uint8_t>((255 - s.coverage) * p[1] / 255);
      p[0] = static_cast<uint8_t>(s.coverage);
      p[3] = static_cast<uint8_t>(std::min(p[3] + s.coverage, 255));
    }
  }
  return true;
}

void TFreetypeFont::MakePlainImage(std::vector<uint8_t>& image, int32_t& w, int32_t& h,
                                   const TSpritePartTexture& into) const {
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  const bool lcdBitmap = lcd && bitmap.pixel_mode == FT_PIXEL_MODE_LCD;
  // An LCD bitmap has three bytes to a pixel, so a width of 30 bytes is 10 pixels.
  w = static_cast<int32_t>(lcdBitmap ? bitmap.width / 3 : bitmap.width);
  h = static_cast<int32_t>(bitmap.rows);
  const size_t pitch = static_cast<size_t>(std::abs(bitmap.pitch));
  const bool bytes = lcdBitmap || bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
  const bool bits = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // Colour and 2- or 4-bit bitmaps are not glyph images this atlas shows.
  if (!bitmap.buffer || w <= 0 || h <= 0 || !(bytes || bits) || (bytes && pitch < bitmap.width) ||
      (bits && pitch * 8 < bitmap.width)) {
    // A size of 0 makes EnterGlyph store the metrics without a picture.
    w = h = 0;
    return;
  }
  if (!FitsAtlas(into, w, h)) return;
  image.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* row = bitmap.buffer + static_cast<size_t>(r) * pitch;
    // FreeType's first row is the top one and goes last here: with 10 rows, row 0 lands in row 9.
    uint8_t* out = &image[static_cast<size_t>(h - 1 - r) * w * 4];
    for (int32_t i = 0; i < w; ++i, out += 4) {
      if (lcdBitmap) {
        out[0] = row[3 * i];
        out[1] = row[3 * i + 1];
        out[2] = row[3 * i + 2];
        // The mean of the three subpixels serves as alpha: 255, 255 and 0 give 170.
        out[3] = static_cast<uint8_t>((row[3 * i] + row[3 * i + 1] + row[3 * i + 2]) / 3);
      } else {
        // One-bit rows are packed from the high bit down: pixel 10 is bit 5 of byte 1.
        uint8_t c = bytes ? row[i] : ((row[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0);
        out[0] = out[1] = out[2] = out[3] = c;
      }
    }
  }
}

// The record goes into this font's table but the pixels into the owner's atlas. The two differ
// when a fallback renders for another font.
void TFreetypeFont::EnterGlyph(int32_t code, TFreetypeFont* owner, int32_t w, int32_t h,
                               const std::vector<uint8_t>& image) {
  TAtlasRect place;
  if (w > 0 && h > 0 && !image.empty()) {
    place = owner->atlas.AddImage(w, h, image.data());
    // The atlas is full. The glyph keeps its advance but has no picture until CheckAtlas has made
    // room and it is rendered again.
    if (place.width == 0 && place.height == 0) owner->resetRequested = true;
  }
  // A glyph larger than the atlas has no image and asks for no reset: a reset
  // would not make room for it, and would come again every frame.
  const FT_Glyph_Metrics& metrics = face->glyph->metrics;
  TGlyphRecord record;
  record.code = code;
  record.x0 = static_cast<int32_t>(place.x);
  record.x1 = record.x0 + static_cast<int32_t>(place.width);
  record.y0 = static_cast<int32_t>(place.y);
  record.y1 = record.y0 + static_cast<int32_t>(place.height);
  // Metrics are in 64ths of a pixel and lose their fraction: an advance of 672 is 10.5 and becomes
  // 10.
  record.bearingX = static_cast<int32_t>(metrics.horiBearingX / 64);
  record.bearingY = static_cast<int32_t>(metrics.horiBearingY / 64);
  record.advance = static_cast<int32_t>(metrics.horiAdvance / 64);
  glyphs.Set(code, record);
  if (!fixedLineHeight) {
    ascent = std::max(ascent, record.bearingY);
    lineHeight = std::max(lineHeight, h + 1);
  }
}

// The target is null when the font renders for itself. Otherwise it is the font that asked, and
// this one is its fallback, which must enter a record even on failure so that the caller's next
// look-up ends.
bool TFreetypeFont::RenderGlyph(int32_t code, TFreetypeFont* target) {
  if (code == 10 || code == 13) return false;
  if (!loaded) {
    if (target) glyphs.Set(code, kEmptyGlyph);
    return false;
  }
  // A fallback draws into the target's atlas and so needs no texture of its own.
  if (!target && !atlas.texture) atlas.Create(atlasWidth, atlasHeight);
  const FT_ULong charCode = static_cast<FT_ULong>(static_cast<uint32_t>(code));
  FT_Error error;
  if (lcd) {
    error = FT_Load_Char(face, charCode, FT_LOAD_NO_BITMAP);
    if (error == 0) error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LCD);
  } else {
    // A bordered glyph is loaded unrendered, because MakeBorderedImage needs the outline.
    error = FT_Load_Char(face, charCode, border ? FT_LOAD_NO_BITMAP : FT_LOAD_RENDER);
  }
  // Asked for separately because FT_Load_Char succeeds for an unknown character too, with the
  // font's missing-glyph shape at index 0.
  const FT_UInt index = FT_Get_Char_Index(face, charCode);
  if (error == 0 && index != 0) {
    TFreetypeFont* owner = target ? target : this;
    std::vector<uint8_t> image;
    int32_t w = 0, h = 0;
    if (border) {
      if (!MakeBorderedImage(image, w, h, owner->atlas)) {
        TGlyphRecord record;
        record.code = code;
        glyphs.Set(code, record);
        return true;
      }
    } else {
      MakePlainImage(image, w, h, owner->atlas);
    }
    EnterGlyph(code, owner, w, h, image);
    return true;
  }
  // A fallback does not look for a further fallback. The empty record keeps the search from being
  // repeated on each use.
  if (target || ScriptDebugging) {
    glyphs.Set(code, kEmptyGlyph);
    return false;
  }
  if (!fallback) LoadFallback();
  return fallback->RenderGlyph(code, this);
}

void TFreetypeFont::CheckAtlas() {
  if (!loaded) return;
  // Resets above nine tenths: for 512 by 512 pixels, once more than 235,929 are used. Records and
  // pixels go together, and GetGlyph renders again what is still needed.
  if (atlas.usedArea > static_cast<int32_t>(atlas.width * atlas.height * 0.9) || resetRequested) {
    resetRequested = false;
    atlas.Reset();
    glyphs.RemoveAll();
    // The fallback's glyphs lie in this atlas too; kept, they would point at
    // space that new glyphs take.
    if (fallback) fallback->glyphs.RemoveAll();
  }
}

int32_t TFreetypeFont::GetTextWidth(const std::string& text) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  return GetRangeWidth(begin, begin + text.size());
}

// The width of the widest line in the range; the last line has no break to close it and is
// compared at the end.
int32_t TFreetypeFont::GetRangeWidth(const uint8_t* begin, const uint8_t* end) {
  if (!loaded || end < begin) return 0;
  int32_t widest = 0, line = 0;
  for (const uint8_t* p = begin; p < end;) {
    const uint32_t c = NextUtf8CodePoint(p, end);
    const int32_t advance = GetGlyph(static_cast<int32_t>(c)).advance;
    if (c == 10) {
      if (line >= widest) widest = line;
      line = 0;
    }
    if (c != 32 || advance != 0) {
      line += letterSpacing + advance;
    } else {
      // The sum is cut to whole pixels after adding: size 20, spacing 1 and a line of 30 give 35.
      line = static_cast<int32_t>(pixelSize / 4.2 + letterSpacing + line);
    }
  }
  return std::max(widest, line);
}

// Adds the advances of the characters that start within the first count bytes, without letter
// spacing.
int32_t TFreetypeFont::GetSubstringWidth(const std::string& text, int32_t offset, int32_t length, int32_t count) {
  if (count <= 0 || !loaded) return 0;
  const auto* base = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t from = std::clamp<int64_t>(offset, 0, size);
  const int64_t limit = std::clamp<int64_t>(int64_t(offset) + length + 1, from, size);
  const int64_t stop = std::clamp<int64_t>(int64_t(offset) + count, from, limit);
  int32_t sum = 0;
  for (const uint8_t* p = base + from; p < base + stop;) {
    // Decodes up to limit and not stop, so a two-byte character counts in full even when count
    // ends after its first byte.
    sum += GetGlyph(static_cast<int32_t>(NextUtf8CodePoint(p, base + limit))).advance;
  }
  return sum;
}

// Returns the byte offset of the character under x. With two advances of 10, x 9 gives the first
// character, 10 the second, and 20 or more the end.
int32_t TFreetypeFont::GetPositionAtX(const std::string& text, int32_t offset, int32_t length, int32_t x) {
  const auto* base = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t from = std::clamp<int64_t>(offset, 0, size);
  int64_t stop = std::clamp<int64_t>(int64_t(offset) + length, from, size);
  // A click past a line's end lands before its line break.
  if (stop > from && base[stop - 1] == '\n') --stop;
  if (x < 0 || !loaded) return static_cast<int32_t>(from);
  int32_t sum = 0;
  for (const uint8_t* p = base + from; p < base + stop;) {
    const uint8_t* start = p;
    sum += GetGlyph(static_cast<int32_t>(NextUtf8CodePoint(p, base + stop))).advance;
    if (x < sum) return static_cast<int32_t>(start - base);
  }
  return static_cast<int32_t>(stop);
}

// Returns an offset into the text, not a count. An exact fit stays in: with advances of 10, a
// maximum of 20 takes two characters, and so does 25. If even the first is too wide the result is
// the start, so a caller that loops must move on by itself.
int32_t TFreetypeFont::FitBytes(const std::string& text, int32_t offset, int32_t length, int32_t maximumWidth) {
  if (maximumWidth <= 0) return offset;
  const auto* base = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t size = static_cast<int64_t>(text.size());
  const int64_t from = std::clamp<int64_t>(offset, 0, size);
  const uint8_t* end = base + std::clamp<int64_t>(int64_t(offset) + length, from, size);
  int32_t sum = 0;
  for (const uint8_t* p = base + from; p < end;) {
    const uint8_t* start = p;
    const uint32_t c = NextUtf8CodePoint(p, end);
    sum += GetGlyph(static_cast<int32_t>(c)).advance;
    // A line break as the range's last character is left out even when it fits.
    if (sum > maximumWidth || (c == 10 && p == end)) return static_cast<int32_t>(start - base);
  }
  return offset + length;
}
