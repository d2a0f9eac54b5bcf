// Measuring, line breaking, alignment and drawing of game fonts. A font with
// a base font hands the work to the end of its chain; a TrueType font works
// on UTF-8, a bitmap font on UTF-16 code units.
#include <algorithm>
#include <cmath>

#include "foundation/text/text_convert.h"
#include "pictures/fonts/game_font.h"
#include "render/graphics_manager.h"
#include "schema/game_ids.h"

namespace {

constexpr char16_t kLineFeed = 10;
constexpr char16_t kReturn = 13;

bool IsBreak(uint32_t c) { return c == kLineFeed || c == kReturn; }
// The other half of a two-unit line break. CR LF and LF CR thus count as one break, LF LF as two.
// The result has meaning only for a unit that IsBreak accepts.
char16_t Complement(char16_t c) { return c == kReturn ? kLineFeed : kReturn; }

// The first line's start point of a draw: only the point is transformed.
void StartPoint(const TMatrix3& transform, const TPoint& position, float& x, float& y) {
  // The third component of 1 lets the translation of the matrix take effect. Its scale and
  // rotation move the start point but do not reach the letters.
  const TVector3 p =
      TMatrix3::Transform(transform, TVector3(static_cast<float>(position.x), static_cast<float>(position.y), 1));
  x = p.x;
  y = p.y;
}

// Takes byte offsets, not characters; callers pass positions between whole code points, so no
// sequence is cut. An empty or reversed range gives an empty string.
TString FromUtf8Range(const std::string& text, size_t from, size_t to) {
  if (to <= from) return TString();
  return TString::ConstructFromUtf8(text.substr(from, to - from));
}

}  // namespace

// With x 100, line width 30 and block width 50, alignments 0 to 5 give 100, 70, 85, 75, 95 and
// 110. Only 3, 4 and 5 use the block width, so callers may leave it at 0 for the others.
int32_t TCFont::AlignX(int32_t alignment, int32_t x, int32_t w, int32_t b) {
  switch (alignment) {
    case 0: return x;
    case 1: return x - w;
    case 2: return x - (w >> 1);
    case 3: return x - (b >> 1);
    case 4: return x + (b >> 1) - w;
    case 5: return x + ((b - w) >> 1);
    default: return 0;
  }
}

// ---------------------------------------------------------------- measuring

void TCFont::MeasureText(const TString& text, int32_t& width, int32_t& height) {
  TCFont* linker = nullptr;
  bool cycle = false;
  TCFont* font = Resolve(linker, cycle);
  if (!font) {
    // A loop measures as zero, but for a base font that is not registered the caller's values stay
    // untouched, so callers should initialise them.
    if (cycle) width = height = 0;
    return;
  }
  font->MeasureOwn(text, width, height);
}

void TCFont::MeasureOwn(const TString& text, int32_t& width, int32_t& height) {
  if (trueType) {
    width = trueType->GetTextWidth(WideToUtf8(text));
    height = trueType->lineHeight + VerticalSpacing();
    return;
  }
  // Read again on each use because a bitmap font does not listen for field changes, and GetKerning
  // takes the spacing from this member.
  letterSpacing = fontObject.GetInt(schema::id::FontLetterSpacing);
  const int32_t spacing = VerticalSpacing();
  int32_t widest = 0, line = 0;
  // Starts at one line, so an empty text still has a height. With letter height 20 and spacing 2,
  // a text with one break measures 20 + 22 = 42.
  height = letterHeight;
  char16_t p = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsBreak(c)) {
      widest = std::max(widest, line);
      height += spacing + letterHeight;
      // Clearing the previous unit keeps kerning from reaching across the break.
      p = 0;
      line = 0;
      if (i + 1 < text.size() && text[i + 1] == Complement(c)) ++i;
      continue;
    }
    if (p != 0) line += GetKerning(c, p);
    line += GetLetter(c).advance;
    p = c;
  }
  // The last line has no break after it to fold its width in, so that happens here.
  width = std::max(widest, line);
}

void TCFont::MeasureLines(const std::vector<TString>& lines, int32_t& width, int32_t& height) {
  TCFont* linker = nullptr;
  bool cycle = false;
  TCFont* font = Resolve(linker, cycle);
  if (!font) {
    if (cycle) width = height = 0;
    return;
  }
  // From here on the outputs are sums, so no lines at all gives zero for both.
  width = height = 0;
  const int32_t spacing = font->VerticalSpacing();
  for (size_t k = 0; k < lines.size(); ++k) {
    int32_t w = 0, h = 0;
    font->MeasureOwn(lines[k], w, h);
    width = std::max(width, w);
    // Spacing goes between lines only. Three bitmap lines of height 20 with spacing 2 give 20 + 22
    // + 22 = 64.
    height += h + (k > 0 ? spacing : 0);
  }
}

// ---------------------------------------------------------------- line breaking

void TCFont::BreakLines(const TString& text, std::vector<TString>& lines, int32_t maximumWidth) {
  TCFont* linker = nullptr;
  bool cycle = false;
  // When the chain does not resolve, nothing is appended, not even an empty line.
  if (TCFont* font = Resolve(linker, cycle)) font->BreakOwn(text, lines, maximumWidth);
}

// Fills each line greedily and, once the width reaches the maximum, goes back to the last space.
// With advances of 10, no extra spacing and maximum 50, "aaa bbb" reaches 50 at the first b, so
// "aaa" is stored and reading resumes after the space.
void TCFont::BreakOwn(const TString& text, std::vector<TString>& lines, int32_t maximum) {
  if (trueType) {
    const std::string utf8 = WideToUtf8(text);
    const auto* begin = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = begin + utf8.size();
    const uint8_t* cursor = begin;
    size_t start = 0;
    // -1 means the line has no space yet. A word that is too wide then runs on unbroken, and the
    // line is cut at the first space after it.
    int64_t lastSpace = -1;
    int32_t width = 0;
    while (cursor < end) {
      const size_t offset = static_cast<size_t>(cursor - begin);
      const uint32_t code = NextUtf8CodePoint(cursor, end);
      // Here the letter spacing counts for every code point, including the first of a line; the
      // bitmap branch adds kerning only between two units.
      width += trueType->letterSpacing + trueType->GetGlyph(static_cast<int32_t>(code)).advance;
      if (width < maximum || maximum == -1 || lastSpace == -1) {
        if (IsBreak(code)) {
          // Each CR and each LF ends a line, as TrueType drawing has it.
          lines.push_back(FromUtf8Range(utf8, start, offset));
          start = static_cast<size_t>(cursor - begin);
          width = 0;
          lastSpace = -1;
        } else if (code == 32) {
          lastSpace = static_cast<int64_t>(offset);
        }
      } else {
        // The space at the cut belongs to neither line. Since it lies at or after start, start
        // moves forward with every cut and the loop ends.
        lines.push_back(FromUtf8Range(utf8, start, static_cast<size_t>(lastSpace)));
        start = static_cast<size_t>(lastSpace) + 1;
        // Going back makes the code points after the space count towards the new line, whose width
        // starts again at zero.
        cursor = begin + start;
        width = 0;
        lastSpace = -1;
      }
    }
    // The rest is stored even when empty: an empty text gives one empty line, and a text ending in
    // a break gives an empty last line.
    lines.push_back(FromUtf8Range(utf8, start, utf8.size()));
    return;
  }

  letterSpacing = fontObject.GetInt(schema::id::FontLetterSpacing);
  size_t start = 0;
  int64_t lastSpace = -1;
  int32_t width = 0;
  char16_t p = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    // The unit is counted before the test below, so a line is cut when its width equals the
    // maximum, not only when it exceeds it.
    if (p != 0) width += GetKerning(c, p);
    width += GetLetter(c).advance;
    if (width < maximum || maximum == -1 || lastSpace == -1) {
      if (IsBreak(c)) {
        lines.push_back(text.substr(start, i - start));
        // Only the complement belongs to the same break, as in measuring and
        // drawing: two line feeds are two breaks.
        if (i + 1 < text.size() && text[i + 1] == Complement(c)) ++i;
        start = i + 1;
        width = 0;
        p = 0;
        lastSpace = -1;
      } else {
        // Remembered only while the line goes on; after a break or a cut p is 0, so a line's first
        // unit gets no kerning.
        p = c;
        if (c == 32) lastSpace = static_cast<int64_t>(i);
      }
      ++i;
    } else {
      lines.push_back(text.substr(start, static_cast<size_t>(lastSpace) - start));
      // The units after the space are read a second time, now measured as the start of the next
      // line.
      i = static_cast<size_t>(lastSpace) + 1;
      start = i;
      width = 0;
      p = 0;
      lastSpace = -1;
    }
  }
  // After a final break start equals the text's size, which makes the last line empty.
  lines.push_back(text.substr(std::min(start, text.size())));
}

// ---------------------------------------------------------------- drawing

void TCFont::DrawText(const TMatrix3& transform, const TString& text, int32_t alignment, const TPoint& position,
                      float alpha, int32_t colour) {
  TCFont* linker = nullptr;
  bool cycle = false;
  // In a chain A to B to C, text drawn through A takes B's colour, since B is the linker. The
  // colour passed in counts only for a font without a base font.
  TCFont* font = Resolve(linker, cycle);
  if (!font) return;
  // A base font draws in the colour of the font that links to it.
  if (font != this) colour = linker->FontColour();
  font->DrawOwn(transform, text, alignment, position, alpha, colour);
}

// Runs after each TrueType draw, so a colour given for one text does not carry over to the next.
// The font's own colour is read from the object again, which also picks up a changed field.
void TCFont::ResetTrueTypeColour() {
  trueType->previousColour = trueType->colour;
  trueType->colour = FontColour();
}

void TCFont::DrawOwn(const TMatrix3& transform, const TString& text, int32_t alignment, const TPoint& position,
                     float alpha, int32_t colour) {
  float x = 0, y = 0;
  StartPoint(transform, position, x, y);
  if (trueType) {
    if (colour != -1) {
      trueType->previousColour = trueType->colour;
      trueType->colour = colour;
    }
    trueType->alpha = alpha;
    const std::string utf8 = WideToUtf8(text);
    // The width of the whole text moves the start point for alignments 1 and 2; other values begin
    // at x. The integer halving keeps the shift in whole pixels, so a width of 31 moves it by 15.
    const int32_t w = trueType->GetTextWidth(utf8);
    if (alignment == 2)
      x -= static_cast<float>(w / 2);
    else if (alignment == 1)
      x -= static_cast<float>(w);
    trueType->DrawText(x, y, utf8, 1.0f, 0, 0, nullptr, false);
    ResetTrueTypeColour();
    return;
  }

  // Must come before any letter is read: until the build, the rectangles refer to the font picture
  // and the offsets are zero.
  BuildLetterTexture();
  // Without a letter texture the letters draw nothing; the font picture
  // itself must not be drawn in its place.
  if (!picture.GetTextureEntry()) return;
  letterSpacing = fontObject.GetInt(schema::id::FontLetterSpacing);
  std::vector<int32_t> lineWidths;
  int32_t block = 0;
  // Left alignment needs neither line nor block widths, so measuring the text a second time is
  // avoided.
  if (alignment != 0) {
    int32_t h = 0;
    MeasureOwn(text, block, h);
    size_t from = 0;
    // Runs one step past the end so that the last line is measured too; the test for the end comes
    // first and keeps text[i] in range. Lines must be split exactly as in the draw loop below, or
    // widths would go to the wrong lines.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || IsBreak(text[i])) {
        int32_t w = 0;
        MeasureOwn(text.substr(from, i - from), w, h);
        lineWidths.push_back(w);
        if (i < text.size() && i + 1 < text.size() && text[i + 1] == Complement(text[i])) ++i;
        from = i + 1;
      }
    }
  }
  auto widthOf = [&](size_t line) { return line < lineWidths.size() ? lineWidths[line] : 0; };
  const int32_t spacing = VerticalSpacing();
  // Alignment works in whole pixels, so the fraction of x is dropped here; that of y stays until a
  // letter is placed.
  const auto x0 = static_cast<int32_t>(x);
  size_t line = 0;
  float penX = static_cast<float>(AlignX(alignment, x0, widthOf(0), block));
  float penY = y;
  char16_t p = 0;
  TGraphicsManager* graphics = GraphicsManager;
  // The batch must be closed again, so a return added between here and EndBatch would leave it
  // open.
  if (graphics) graphics->BeginBatch();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsBreak(c)) {
      if (i + 1 < text.size() && text[i + 1] == Complement(c)) ++i;
      penY += static_cast<float>(spacing + letterHeight);
      penX = static_cast<float>(AlignX(alignment, x0, widthOf(++line), block));
      p = 0;
      continue;
    }
    const TFontLetter letter = GetLetter(c);
    const float kern = p != 0 ? static_cast<float>(GetKerning(c, p)) : 0.0f;
    // Spaces and letters without a place in the texture are not drawn, but the pen still moves
    // past them below.
    if (letter.character != 32 && letter.rect.width > 0 && letter.rect.height > 0) {
      // The offsets put the cropped letter back where it stood in its cell: pen 100, kerning -2
      // and offset 3 draw at 101.
      picture.SetPosition(TPoint(static_cast<int32_t>(penX + kern + static_cast<float>(letter.offsetX)),
                                 static_cast<int32_t>(penY + static_cast<float>(letter.offsetY))));
      picture.DrawPart(letter.rect, alpha, colour);
    }
    penX += kern + static_cast<float>(letter.advance);
    p = c;
  }
  if (graphics) graphics->EndBatch();
}

void TCFont::DrawLines(const TMatrix3& transform, const std::vector<TString>& lines,
                       const std::vector<int32_t>& widths, int32_t alignment, const TPoint& position, float alpha,
                       int32_t colour) {
  TCFont* linker = nullptr;
  bool cycle = false;
  TCFont* font = Resolve(linker, cycle);
  if (!font) return;
  if (font != this) colour = linker->FontColour();
  // The lines are drawn by the resolved font, so widths passed in have to be measured with that
  // font, as MeasureLines does.
  font->DrawLinesOwn(transform, lines, widths, alignment, position, alpha, colour);
}

void TCFont::DrawLinesOwn(const TMatrix3& transform, const std::vector<TString>& lines, std::vector<int32_t> widths,
                          int32_t alignment, const TPoint& position, float alpha, int32_t colour) {
  // A caller that passes fewer widths than lines gets the rest measured.
  for (size_t k = widths.size(); k < lines.size(); ++k) {
    int32_t w = 0, h = 0;
    MeasureOwn(lines[k], w, h);
    widths.push_back(w);
  }
  int32_t block = 0;
  // Only widths that belong to a line count, so surplus entries from the caller cannot widen the
  // block.
  for (size_t k = 0; k < lines.size(); ++k) block = std::max(block, widths[k]);
  float x = 0, y = 0;
  StartPoint(transform, position, x, y);
  const auto x0 = static_cast<int32_t>(x);
  const int32_t spacing = VerticalSpacing();

  if (trueType) {
    if (colour != -1) {
      trueType->previousColour = trueType->colour;
      trueType->colour = colour;
    }
    trueType->alpha = alpha;
    float penY = y;
    for (size_t k = 0; k < lines.size(); ++k) {
      const int32_t lineX = AlignX(alignment, x0, widths[k], block);
      // Each line gets its own call because AlignX places it separately. The final true makes the
      // font ignore line breaks, as the text is already split.
      trueType->DrawText(static_cast<float>(lineX), penY, WideToUtf8(lines[k]), 1.0f, 0, 0, nullptr, true);
      penY += static_cast<float>(trueType->lineHeight + spacing);
    }
    ResetTrueTypeColour();
    return;
  }

  BuildLetterTexture();
  if (!picture.GetTextureEntry()) return;
  letterSpacing = fontObject.GetInt(schema::id::FontLetterSpacing);
  // The pen is kept in whole pixels here, so the fraction of y is dropped once, before the first
  // line.
  auto penY = static_cast<int32_t>(y);
  TGraphicsManager* graphics = GraphicsManager;
  if (graphics) graphics->BeginBatch();
  for (size_t k = 0; k < lines.size(); ++k) {
    int32_t penX = AlignX(alignment, x0, widths[k], block);
    char16_t p = 0;
    // Break units get no special treatment here: one left inside a line is looked up like any
    // other letter, so lines should come already split.
    for (char16_t c : lines[k]) {
      const TFontLetter letter = GetLetter(c);
      // Kerning moves the pen before the letter is placed, which puts it where DrawOwn does by
      // adding the kerning to the position.
      if (p != 0) penX += GetKerning(c, p);
      if (letter.character != 32 && letter.rect.width > 0 && letter.rect.height > 0) {
        picture.SetPosition(TPoint(penX + letter.offsetX, penY + letter.offsetY));
        picture.DrawPart(letter.rect, alpha, colour);
      }
      penX += letter.advance;
      p = c;
    }
    penY += spacing + letterHeight;
  }
  if (graphics) graphics->EndBatch();
}
