/*
 * Test doubles for the console: a canvas that paints nothing and appends each drawing call to
 * `calls`, and services that answer from plain public fields. Code under test draws through the
 * TOverlayCanvas interface, and the test then compares the recorded lines, whole or picked out by
 * With(). Text width and line height are fixed figures, so the positions in those lines do not
 * depend on a real font. `calls` keeps growing across frames, so a test that draws twice clears it
 * in between to see the second frame alone.
 */
#pragma once
// A canvas that writes each drawing call as one line of text, colours in
// hex as the renderer takes them ("fill 0,0 300x30 #343434 1").
#include <cstdio>
#include <string>
#include <vector>

#include "devtools/console/overlay_canvas.h"
#include "devtools/devtools_services.h"

class TRecordingCanvas : public TOverlayCanvas {
 public:
  void FillRect(const TRect& r, int32_t colour, float alpha) override { Add("fill", r, colour, alpha); }
  void DrawRect(const TRect& r, int32_t colour, float alpha) override { Add("rect", r, colour, alpha); }
  void DrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) override {
    calls.push_back("line " + P(a) + " " + P(b) + " " + C(colour, alpha));
  }
  void DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) override {
    std::string line = "polygon";
    for (const TPoint& p : points) line += " " + P(p);
    calls.push_back(line + " " + C(colour, alpha));
  }
  void FillTriangle(const TPoint& a, const TPoint& b, const TPoint& c, int32_t colour, float alpha) override {
    calls.push_back("triangle " + P(a) + " " + P(b) + " " + P(c) + " " + C(colour, alpha));
  }
  // Has no alpha at the end, unlike DrawTextAlpha, so the line shows which of the two was called;
  // both are found by With("text").
  void DrawText(const TString& text, const TPoint& at) override {
    calls.push_back("text " + P(at) + " '" + text.ToStdString() + "'");
  }
  void DrawTextAlpha(const TString& text, const TPoint& at, float alpha) override {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %g", double(alpha));
    calls.push_back("text " + P(at) + " '" + text.ToStdString() + "'" + buffer);
  }
  // Eight pixels a UTF-16 unit: enough to place what follows.
  int32_t MeasureText(const TString& text) override { return int32_t(text.size()) * 8; }
  // Answers the same height for any index; a test changes `lineHeight` before drawing to get
  // another row spacing.
  int32_t SelectFont(int32_t index) override {
    calls.push_back("font " + std::to_string(index));
    return lineHeight;
  }
  void SetProjection(float x, float y) override {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "projection %g,%g", double(x), double(y));
    calls.push_back(buffer);
  }
  void BeginBatch() override { calls.push_back("begin batch"); }
  void EndBatch() override { calls.push_back("end batch"); }

  // The calls that begin with `prefix`, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    // Copies the matches, so the result stays valid after `calls` is cleared. An empty prefix
    // matches every call.
    std::vector<std::string> out;
    for (const std::string& call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
  }

  std::vector<std::string> calls;
  int32_t lineHeight = 16;

 private:
  static std::string P(const TPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  // Pads to six digits, so 0xD0 at alpha 0.9f gives "#0000D0 0.9"; %g rounds to six significant
  // digits, which hides the float's widening to double. Bits above the low 24 would print as extra
  // digits.
  static std::string C(int32_t colour, float alpha) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "#%06X %g", unsigned(colour), double(alpha));
    return buffer;
  }
  void Add(const char* what, const TRect& r, int32_t colour, float alpha) {
    calls.push_back(std::string(what) + " " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                    std::to_string(r.width) + "x" + std::to_string(r.height) + " " + C(colour, alpha));
  }
};

// Services with what a test sets.
class TFakeDevToolsServices : public TDevToolsServices {
 public:
  TGScene* GetShownScene() override { return scene; }
  TPoint GetCursorPosition() override { return cursor; }
  TPoint GetLastMouseMovePosition() override { return lastMove; }
  TGCharacter* GetCurrentRuntimeCharacter() override { return nullptr; }
  TFontManager* GetDevToolsFontManager() override { return nullptr; }
  TSoundInterface* GetDevToolsSoundInterface() override { return sound; }

  // Both pointers are borrowed: the test keeps the objects alive and frees them.
  TGScene* scene = nullptr;
  TSoundInterface* sound = nullptr;
  TPoint cursor{0, 0};
  TPoint lastMove{0, 0};
};
