#pragma once
// A colour swatch that opens a popup with a saturation-value square, a hue
// bar and the colour as six hexadecimal digits; and the colour operations of
// the toolkit. Colours are 0xAABBGGRR; the picker keeps hue, saturation and
// value, with hue in units of 255 to the circle.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"

class TextBox;
class ColorPickerPopup;

// Each of the four bytes blended: a x (1 - t) + b x t, truncated.
int32_t LerpColor(int32_t a, int32_t b, float t);
// Hue in hue units, saturation and value 0 to 255; channels 0 to 255.
void GuiHsvToRgb(float hue, float saturation, float value, float& red, float& green, float& blue);
// Channels 0 to 255; hue in hue units (-1 degree for grey), saturation and
// value 0 to 255.
void GuiRgbToHsv(int32_t red, int32_t green, int32_t blue, float& hue, float& saturation, float& value);
// Six lower-case hexadecimal digits, red first.
std::string ColorText(int32_t red, int32_t green, int32_t blue);
// The colour of a hue-bar position and saturation and value in [0, 1], as
// the picker shows it: red in the low byte, each channel truncated.
int32_t ColorOfHsvPosition(float huePosition, float saturation, float value);

class ColorPicker : public Component, public CssSkinnedObject {
 public:
  using ChangeCallback = std::function<void(int32_t)>;
  ColorPicker();
  // Takes an open popup off the root's popup layer and deletes it.
  ~ColorPicker() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;

  // With alpha 255.
  int32_t GetColor() const;
  // No callbacks.
  void SetColor(int32_t colour);
  void SetHSV(float huePosition, float saturation, float value);
  void AddChangeHandler(ChangeCallback callback) { changes_.push_back(std::move(callback)); }

  float GetHuePosition() const { return hue_; }
  float GetSaturation() const { return saturation_; }
  float GetValue() const { return value_; }
  bool IsOpen() const { return open_; }
  ColorPickerPopup* GetPopup() const { return popup_; }

 private:
  friend class ColorPickerPopup;
  void Open();

  float hue_ = 0, saturation_ = 0, value_ = 1;
  bool open_ = false;
  std::vector<ChangeCallback> changes_;
  ColorPickerPopup* popup_ = nullptr;  // owned; made at the first opening
};

class ColorPickerPopup : public Container {
 public:
  ColorPickerPopup();
  // A root going first deletes its popups: the owner forgets this one.
  ~ColorPickerPopup() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  // The text box's change handler: six digits become the colour.
  void ParseText();

  TextBox& GetTextBox() { return *text_; }
  int32_t GetSquareWidth() const { return squareWidth_; }
  int32_t GetSquareHeight() const { return squareHeight_; }
  int32_t GetBarWidth() const { return barWidth_; }
  int32_t GetBarHeight() const { return barHeight_; }
  // Red in the low byte.
  int32_t GetHueColor() const { return hueColour_; }
  float GetHuePosition() const { return hue_; }
  float GetSaturation() const { return saturation_; }
  float GetValue() const { return value_; }
  // Where the markers are drawn, relative to the popup.
  GuiRect SquareMarker() const;
  GuiRect BarMarker() const;

 private:
  friend class ColorPicker;
  void Drag(const Event* event);
  void UpdateHueColor();
  void DrawSquare(float left, float top);

  int32_t squareWidth_, squareHeight_;
  int32_t barHeight_, barWidth_;
  int32_t segmentHeight_;
  int32_t hueColour_ = 0x0000FF;
  float hue_ = 0, saturation_ = 0, value_ = 1;
  bool draggingInSquare_ = false;
  TextBox* text_;  // a child
  ColorPicker* owner_ = nullptr;
};
