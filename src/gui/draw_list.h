#pragma once
// A root's painting as one list of quads. Fills and lines along an axis
// become quads on a white patch of a font atlas, beside the glyph quads of
// the texts, all through one texture x vertex-colour program, so that the
// faces and texts of a whole root go out in as few draws as atlases and
// clips allow (llvmpipe spends 8 to 12 us on every draw, whatever its size).
//
// The list is the device's held draws: any other use of the device sends it
// first, so whatever is drawn otherwise (pictures, clips, other shapes, a
// caller's own drawing) keeps its place in the order. Outside a root's
// painting, and on devices that do not send held draws, everything is drawn
// at once as the renderer's calls draw it. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"

class TFreetypeFont;

// Open while a root paints; the end of the outermost scope sends the list.
class GuiPaintScope {
 public:
  GuiPaintScope();
  ~GuiPaintScope();
  GuiPaintScope(const GuiPaintScope&) = delete;
  GuiPaintScope& operator=(const GuiPaintScope&) = delete;
};

// On by default; off, every face and text is drawn at once, as on devices
// without held draws. For comparing the two.
void SetGuiDrawListEnabled(bool on);

// TGraphicsManager::FillRect and DrawLine, collected into the list when it
// takes them. Gradients and large fills are drawn at once: they cover much,
// and the plain colour programs fill faster than the textured one.
void GuiFillRect(const TRect& box, int32_t colour, float alpha);
void GuiDrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha);
// Whether lines along an axis are collected now (a caller may then skip its
// own batch).
bool GuiCollectsLines();

// Whether the font's text is collected now: a plain font (no LCD, border,
// shadow or script shader) with a usable atlas.
bool GuiCollectsText(const TFreetypeFont& font);
// Glyph quads of TFreetypeFont::AppendGlyphQuads for a text whose first line
// has its top left at (x, y), in the font's colour and opacity. Only while
// GuiCollectsText(font).
void GuiAddGlyphs(TFreetypeFont& font, float x, float y, const std::vector<float>& quads);
