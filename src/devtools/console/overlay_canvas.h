#pragma once
// The drawing the overlays do, as one narrow surface: the player draws it
// through the graphics manager and the font manager; tests record it.
// Colours are 0x00BBGGRR; texts use the current font, an identity matrix
// and alpha 1.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

class TFontManager;
class TGraphicsManager;

class TOverlayCanvas {
 public:
  virtual ~TOverlayCanvas() = default;
  virtual void FillRect(const TRect& rect, int32_t colour, float alpha) = 0;
  virtual void DrawRect(const TRect& rect, int32_t colour, float alpha) = 0;
  virtual void DrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) = 0;
  virtual void DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) = 0;
  virtual void FillTriangle(const TPoint& a, const TPoint& b, const TPoint& c, int32_t colour, float alpha) = 0;
  virtual void DrawText(const TString& text, const TPoint& at) = 0;
  virtual void DrawTextAlpha(const TString& text, const TPoint& at, float alpha) = 0;
  // The width of the text in the current font.
  virtual int32_t MeasureText(const TString& text) = 0;
  // Makes the font of that index current; its line height, 0 without fonts.
  virtual int32_t SelectFont(int32_t index) = 0;
  virtual void SetProjection(float scrollX, float scrollY) = 0;
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
};

// The player's canvas; a null manager draws nothing, a null font manager no text.
class TGraphicsCanvas : public TOverlayCanvas {
 public:
  TGraphicsCanvas(TGraphicsManager* graphics, TFontManager* fonts) : graphics_(graphics), fonts_(fonts) {}
  void FillRect(const TRect& rect, int32_t colour, float alpha) override;
  void DrawRect(const TRect& rect, int32_t colour, float alpha) override;
  void DrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) override;
  void DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) override;
  void FillTriangle(const TPoint& a, const TPoint& b, const TPoint& c, int32_t colour, float alpha) override;
  void DrawText(const TString& text, const TPoint& at) override;
  void DrawTextAlpha(const TString& text, const TPoint& at, float alpha) override;
  int32_t MeasureText(const TString& text) override;
  int32_t SelectFont(int32_t index) override;
  void SetProjection(float scrollX, float scrollY) override;
  void BeginBatch() override;
  void EndBatch() override;

 private:
  TGraphicsManager* graphics_;
  TFontManager* fonts_;
};

// Passes every call on to another canvas, but keeps texts inside a window of
// the given size: a text is cut at the right edge (whole UTF-16 units), and
// one that starts below the bottom edge or right of the right edge is left
// out. The overlays are laid out for large windows; at 640 x 480 their texts
// would otherwise run off the edge.
class TClippingCanvas : public TOverlayCanvas {
 public:
  TClippingCanvas(TOverlayCanvas& inner, int32_t width, int32_t height)
      : inner_(inner), width_(width), height_(height) {}
  void FillRect(const TRect& rect, int32_t colour, float alpha) override { inner_.FillRect(rect, colour, alpha); }
  void DrawRect(const TRect& rect, int32_t colour, float alpha) override { inner_.DrawRect(rect, colour, alpha); }
  void DrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) override {
    inner_.DrawLine(a, b, colour, alpha);
  }
  void DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) override {
    inner_.DrawPolygon(points, colour, alpha);
  }
  void FillTriangle(const TPoint& a, const TPoint& b, const TPoint& c, int32_t colour, float alpha) override {
    inner_.FillTriangle(a, b, c, colour, alpha);
  }
  void DrawText(const TString& text, const TPoint& at) override;
  void DrawTextAlpha(const TString& text, const TPoint& at, float alpha) override;
  int32_t MeasureText(const TString& text) override { return inner_.MeasureText(text); }
  int32_t SelectFont(int32_t index) override { return inner_.SelectFont(index); }
  void SetProjection(float scrollX, float scrollY) override { inner_.SetProjection(scrollX, scrollY); }
  void BeginBatch() override { inner_.BeginBatch(); }
  void EndBatch() override { inner_.EndBatch(); }

  // The longest start of the text that fits between x and the right edge;
  // empty when nothing of it may be drawn at (x, y).
  TString Fit(const TString& text, const TPoint& at);

 private:
  TOverlayCanvas& inner_;
  int32_t width_;
  int32_t height_;
};
