/*
 * Forwards overlay drawing to the graphics and font managers, and trims texts that would leave a
 * window. The graphics canvas checks its manager on each call, so a missing one turns the call
 * into a no-op or a zero result. The clipping canvas sends both text calls through Fit, which
 * measures with the inner canvas; the wanted font must therefore be selected before a text is
 * drawn.
 */
#include "devtools/console/overlay_canvas.h"

#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "render/vector_math.h"

void TGraphicsCanvas::FillRect(const TRect& rect, int32_t colour, float alpha) {
  if (graphics_) graphics_->FillRect(&rect, colour, alpha);
}

void TGraphicsCanvas::DrawRect(const TRect& rect, int32_t colour, float alpha) {
  if (graphics_) graphics_->DrawRect(&rect, colour, alpha);
}

void TGraphicsCanvas::DrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) {
  if (graphics_) graphics_->DrawLine(&a, &b, colour, alpha);
}

void TGraphicsCanvas::DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) {
  if (graphics_) graphics_->DrawPolygon(points, colour, alpha);
}

void TGraphicsCanvas::FillTriangle(const TPoint& a, const TPoint& b, const TPoint& c, int32_t colour, float alpha) {
  if (graphics_) graphics_->FillTriangle(&a, &b, &c, colour, alpha);
}

void TGraphicsCanvas::DrawText(const TString& text, const TPoint& at) {
  if (fonts_) fonts_->DrawText(TMatrix3(), text, 0, at, 1.0f);
}

void TGraphicsCanvas::DrawTextAlpha(const TString& text, const TPoint& at, float alpha) {
  if (fonts_) fonts_->DrawText(TMatrix3(), text, 0, at, alpha);
}

int32_t TGraphicsCanvas::MeasureText(const TString& text) {
  int32_t width = 0, height = 0;
  if (fonts_) fonts_->MeasureText(text, width, height);
  return width;
}

int32_t TGraphicsCanvas::SelectFont(int32_t index) {
  if (!fonts_) return 0;
  fonts_->SelectFontByIndex(index);
  // Read after the switch, so the height belongs to the newly selected font.
  return fonts_->GetLineHeight();
}

void TGraphicsCanvas::SetProjection(float scrollX, float scrollY) {
  if (graphics_) graphics_->SetProjection(scrollX, scrollY);
}

void TGraphicsCanvas::BeginBatch() {
  if (graphics_) graphics_->BeginBatch();
}

void TGraphicsCanvas::EndBatch() {
  if (graphics_) graphics_->EndBatch();
}

TString TClippingCanvas::Fit(const TString& text, const TPoint& at) {
  if (text.empty() || at.y >= height_ || at.x >= width_) return TString();
  // A start left of the window leaves more than its width: at width 640, x 600 leaves 40 and x -10
  // leaves 650.
  const int32_t room = width_ - at.x;
  if (inner_.MeasureText(text) <= room) return text;
  // The longest prefix that fits, by halving: a text is measured a few times only.
  size_t low = 0, high = text.size();
  while (low < high) {
    // low is 0 or a length that was measured to fit. Rounding up keeps the loop moving: at low 3
    // and high 4 it tries 4, where rounding down would try 3 forever. The search relies on longer
    // prefixes not measuring narrower.
    const size_t middle = (low + high + 1) / 2;
    if (inner_.MeasureText(TString(text.substr(0, middle))) <= room)
      low = middle;
    else
      high = middle - 1;
  }
  // A surrogate pair is not split.
  if (low > 0 && low < text.size() && text[low - 1] >= 0xD800 && text[low - 1] <= 0xDBFF) --low;
  return TString(text.substr(0, low));
}

void TClippingCanvas::DrawText(const TString& text, const TPoint& at) {
  const TString shown = Fit(text, at);
  if (!shown.empty()) inner_.DrawText(shown, at);
}

void TClippingCanvas::DrawTextAlpha(const TString& text, const TPoint& at, float alpha) {
  const TString shown = Fit(text, at);
  if (!shown.empty()) inner_.DrawTextAlpha(shown, at, alpha);
}
