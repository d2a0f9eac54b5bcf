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
