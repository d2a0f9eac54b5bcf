#pragma once
// TCFont: the runtime font of one object of the game's fonts table. It is a
// bitmap font (cells of one picture, packed into a letter texture of its own
// before the first draw), a TrueType font (a TFreetypeFont) or a font that
// draws through a linked base font, found through the font manager.
// Main thread only.
//
// game_font.cpp: set-up, letters, kerning, the letter texture, field changes;
// game_font_text.cpp: measuring, line breaking, alignment and drawing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "objectmodel/object_ref.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/picture_io.h"
#include "render/vector_math.h"

class TFontManager;

// One letter of a bitmap font. The advance and offsets are full ints: a cell
// wider than 127 pixels advances by its width.
struct TFontLetter {
  uint16_t character = 0;
  // The cell in the font picture; once packed, the place in the letter texture.
  TRect rect;
  int32_t advance = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

class TCFont : public TKesObjRef, public TEventHandlerInterface {
 public:
  // Size of the letter texture's packer.
  static constexpr int32_t kLetterTextureWidth = 512;
  static constexpr int32_t kLetterTextureHeight = 4096;

  TCFont(const TKesObjRef& fontObject, TFontManager* manager);
  virtual ~TCFont();
  TCFont(const TCFont&) = delete;
  TCFont& operator=(const TCFont&) = delete;

  // The font key of an object: its 24-bit object id, sign-extended.
  static int32_t KeyOf(const TKesObjRef& object);

  // ---- letters and set-up
  // The letter of the code unit, else the one with the smallest code unit.
  TFontLetter GetLetter(uint16_t code) const;
  int32_t GetLetterWidth(uint16_t code) const { return GetLetter(code).advance; }
  // What goes between the previous unit p and c.
  int32_t GetKerning(uint16_t c, uint16_t p) const;
  int32_t GetLineHeight() const;
  // Packs the cells into the letter texture when the picture has none.
  void BuildLetterTexture();
  void CheckGlyphAtlas();
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;

  // ---- text (game_font_text.cpp). Alignment values as AlignX's.
  void MeasureText(const TString& text, int32_t& width, int32_t& height);
  void MeasureLines(const std::vector<TString>& lines, int32_t& width, int32_t& height);
  // Appends the lines; maximum -1 is no limit.
  void BreakLines(const TString& text, std::vector<TString>& lines, int32_t maximumWidth);
  // 0 left at x, 1 ending at x, 2 centred on x, 3 block centred with lines
  // left in it, 4 block centred with lines right in it, 5 block from x with
  // lines centred in it; any other value starts at 0.
  static int32_t AlignX(int32_t alignment, int32_t x, int32_t lineWidth, int32_t blockWidth);
  // Colour 0xBBGGRR, -1 for the font's own.
  void DrawText(const TMatrix3& transform, const TString& text, int32_t alignment, const TPoint& position,
                float alpha, int32_t colour);
  // One width per line; missing widths are measured.
  void DrawLines(const TMatrix3& transform, const std::vector<TString>& lines, const std::vector<int32_t>& widths,
                 int32_t alignment, const TPoint& position, float alpha, int32_t colour);

  // ---- state
  std::unique_ptr<TFreetypeFont> trueType;
  TKesObjRef baseFont;
  TKesObjRef fontObject;
  TPictureIO picture;
  std::map<uint16_t, TFontLetter> letters;
  // The cells as the font object gives them; every build crops its own copy,
  // so a rebuilt texture keeps the offsets.
  std::vector<TRect> cells;
  // The places of the letters in the letter texture, in cell order.
  std::vector<TRect> placed;
  int32_t textureHeight = 0;
  int32_t letterSpacing = 0;
  int32_t letterHeight = 0;
  std::map<int32_t, int32_t> kerning;
  TFontManager* manager = nullptr;

 private:
  // The font that does the work: this one, or the end of the base-font
  // chain; null when a linked font is not registered or the chain loops.
  // `linker` becomes the font that links to the returned one (this when none
  // does), whose colour a base font draws in.
  TCFont* Resolve(TCFont*& linker, bool& cycle);
  void WarnCycle();
  void ReadKerning();
  void LoadTrueType();
  int32_t VerticalSpacing() const;
  int32_t FontColour() const;
  TString DisplayName() const;

  // Own-kind operations of a font without a base font.
  void MeasureOwn(const TString& text, int32_t& width, int32_t& height);
  void BreakOwn(const TString& text, std::vector<TString>& lines, int32_t maximumWidth);
  void DrawOwn(const TMatrix3& transform, const TString& text, int32_t alignment, const TPoint& position,
               float alpha, int32_t colour);
  void DrawLinesOwn(const TMatrix3& transform, const std::vector<TString>& lines, std::vector<int32_t> widths,
                    int32_t alignment, const TPoint& position, float alpha, int32_t colour);
  void ResetTrueTypeColour();

  // The font picture's sprite value; the letter texture is cached under a
  // key of this font's own, so it never stands in for the font picture.
  TSprite sprite_;
  uint32_t serial_ = 0;
  bool listening_ = false;
  bool cycleWarned_ = false;
};
