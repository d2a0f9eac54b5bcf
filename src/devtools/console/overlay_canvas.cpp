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
