/*
 * Shows a colour swatch that opens a popup with a saturation and value square, a hue bar and a hex
 * text box. Both sides keep the colour as three floats, nominally 0 to 1, where the hue is the
 * position down the bar and so runs against the hue of the conversion functions. A drag or typed
 * text changes the popup's copy first and then reaches the picker through SetHSV, which calls the
 * change handlers. Picker and popup point at each other, and whichever dies first clears the
 * other's pointer. Packed colours hold red in the lowest byte.
 */
#include "gui/color_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/base_container.h"
#include "gui/text_box.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "render/stroke_vertex_array.h"

namespace {

// Hues run from 0 to 255 for the full circle: 360 / 255 here, and its inverse below.
constexpr float kDegreesPerHueUnit = 1.4117647f;
constexpr float kHueUnitsPerDegree = 0.7083333f;
constexpr int32_t kPopupGrey = 0xCCCCCC;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

int32_t Pack(float red, float green, float blue) {
  // Clamped, then cut to a whole number. Red 255, green 128, blue 0 packs to 0x0080FF.
  auto byte = [](float c) { return int32_t(std::clamp(c, 0.0f, 255.0f)); };
  return byte(red) | byte(green) << 8 | byte(blue) << 16;
}

// One shader object per device, for all popups.
TShader* SquareShader() {
  static TShader* shader = nullptr;
  static TGraphicsSubSystem* madeFor = nullptr;
  if (!GraphicsDevice) return nullptr;
  if (madeFor != GraphicsDevice) {
    shader = GraphicsDevice->CreateShader();
    madeFor = GraphicsDevice;
  }
  // A shader that is not valid yet is loaded again at each call until it succeeds.
  if (shader && !shader->IsValid()) shader->Load("colorinterpolate.bin");
  return shader;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Takes hex digits only, so IsHexDigit has to be asked first. Setting bit 0x20 turns a capital
// into a small letter: 'B' becomes 'b' and gives 11.
uint32_t HexValue(char c) { return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }

}  // namespace

int32_t LerpColor(int32_t a, int32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((uint32_t(a) >> shift) & 0xFF), cb = float((uint32_t(b) >> shift) & 0xFF);
    // Each of the four bytes is blended by itself and cut to a whole number: from 0 to 200 at t
    // 0.25 gives 50. t is expected within 0 to 1, as the mask would wrap a byte that overflows.
    out |= (uint32_t(int32_t(ca * (1 - t) + cb * t)) & 0xFF) << shift;
  }
  return int32_t(out);
}

void GuiHsvToRgb(float hue, float saturation, float value, float& red, float& green, float& blue) {
  if (saturation == 0) {
    red = green = blue = value;  // the hue is undefined
    return;
  }
  float degrees = hue * kDegreesPerHueUnit;
  // The end of the circle is its start, so hue 255 gives the same red as hue 0.
  if (degrees >= 360) degrees = 0;
  const float sector = std::floor(degrees / 60);
  const float f = degrees / 60 - sector;
  const float s = saturation / 255, v = value / 255;
  // Hue 25.5 is 36 degrees, so sector 0 with f 0.6. At full saturation and value, p is 0, q is 0.4
  // and t is 0.6.
  const float p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
  // A negative hue from a caller lands in the sector it names on the circle.
  const int32_t i = ((int32_t(sector) % 6) + 6) % 6;
  float r, g, b;
  HsvSectorToRgb(i, v, p, q, t, r, g, b);
  red = r * 255;
  green = g * 255;
  blue = b * 255;
}

void GuiRgbToHsv(int32_t red, int32_t green, int32_t blue, float& hue, float& saturation, float& value) {
  const float r = float(red), g = float(green), b = float(blue);
  const float maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
  const float delta = maximum - minimum;
  value = maximum;
  const float s = maximum == 0 ? 0 : delta / maximum;
  float degrees = -1;  // grey: no hue
  if (s != 0) {
    // The largest channel picks the third of the circle. For 255, 128, 0 that is red: 128 / 255 *
    // 60 gives about 30 degrees, or a hue of 21.3.
    if (r == maximum)
      degrees = (g - b) / delta;
    else if (g == maximum)
      degrees = 2 + (b - r) / delta;
    else
      degrees = 4 + (r - g) / delta;
    degrees *= 60;
    // Reds that lean to blue come out negative: 255, 0, 128 gives about -30, which becomes 330.
    if (degrees < 0) degrees += 360;
  }
  hue = degrees * kHueUnitsPerDegree;
  saturation = s * 255;
}

std::string ColorText(int32_t red, int32_t green, int32_t blue) {
  char text[8];
  // The masks hold each channel to two digits, so six digits and the ending zero fit the buffer.
  std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned(red & 0xFF), unsigned(green & 0xFF), unsigned(blue & 0xFF));
  return text;
}

int32_t ColorOfHsvPosition(float huePosition, float saturation, float value) {
  float r, g, b;
  // The bar runs backwards through the hues: position 0 is hue 255 and position 1 is hue 0, both
  // red, and 0.5 is cyan.
  GuiHsvToRgb(255 - 255 * huePosition, 255 * saturation, 255 * value, r, g, b);
  return Pack(r, g, b);
}

namespace {
std::string TextOf(float huePosition, float saturation, float value) {
  const int32_t c = ColorOfHsvPosition(huePosition, saturation, value);
  return ColorText(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
}  // namespace

// ---- ColorPicker

ColorPicker::ColorPicker() : Component("colorpicker") {
  const float scale = GetUiScale();
  preferredWidth_ = 30 * scale;
  preferredHeight_ = 20 * scale;
}

ColorPicker::~ColorPicker() {
  if (!popup_) return;
  ColorPickerPopup* popup = popup_;
  // Both links are cut before the delete, so the popup's destructor does not write to a picker
  // that is being destroyed.
  popup_ = nullptr;
  popup->owner_ = nullptr;
  if (BaseContainer* root = popup->GetRoot(); root && root->IsPopup(popup)) root->RemovePopup(popup);
  delete popup;
}

int32_t ColorPicker::GetColor() const {
  // The top byte is set to 0xFF whatever colour was given to SetColor; Paint masks it off again.
  return int32_t(uint32_t(ColorOfHsvPosition(hue_, saturation_, value_)) | 0xFF000000u);
}

// Does not call the change handlers, unlike SetHSV.
void ColorPicker::SetColor(int32_t colour) {
  float h, s, v;
  GuiRgbToHsv(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, h, s, v);
  hue_ = 1 - h / 255;
  saturation_ = s / 255;
  value_ = v / 255;
}

void ColorPicker::SetHSV(float huePosition, float saturation, float value) {
  hue_ = huePosition;
  saturation_ = saturation;
  value_ = value;
  // A copy, so a handler may add further handlers while the loop runs.
  const std::vector<ChangeCallback> changes = changes_;
  for (const ChangeCallback& change : changes) change(0);
}

bool ColorPicker::HandleEvent(Event* event) {
  if (event->type == EventType::LeftUp && !open_) Open();
  return true;
}

void ColorPicker::Open() {
  BaseContainer* root = GetRoot();
  if (!root) return;
  open_ = true;
  // Made at the first opening and kept for later ones, so its colour has to be copied in again
  // each time.
  if (!popup_) popup_ = new ColorPickerPopup();
  popup_->hue_ = hue_;
  popup_->saturation_ = saturation_;
  popup_->value_ = value_;
  popup_->owner_ = this;
  popup_->UpdateHueColor();
  int32_t x = 0, y = 20;
  ToScreen(x, y);
  const float scale = GetUiScale();
  // Set before AddPopup, which uses the rectangle to keep the popup inside the root.
  popup_->SetRect(float(x), float(y), 230 * scale, 230 * scale);
  root->AddPopup(popup_);
  popup_->SetFocus();
  popup_->text_->SetText(TextOf(hue_, saturation_, value_));
}

void ColorPicker::Paint() {
  if (!GraphicsManager) return;
  const float scale = GetUiScale();
  const TRect swatch(int32_t(PaintOrigin.x), int32_t(PaintOrigin.y), int32_t(30 * scale), int32_t(20 * scale));
  GraphicsManager->FillRect(&swatch, GetColor() & 0xFFFFFF, 1.0f);
}

// ---- ColorPickerPopup

ColorPickerPopup::ColorPickerPopup() : Container("colorpickerpopup"), text_(new TextBox()) {
  const float s = GetUiScale();
  squareWidth_ = squareHeight_ = int32_t(200 * s);
  barHeight_ = int32_t(200 * s);
  barWidth_ = int32_t(20 * s);
  segmentHeight_ = barHeight_ / 6;
  AddChild(text_);
  text_->SetRect(0, 200 * s, 200 * s, 30 * s);
  text_->AddChangeHandler([this](int32_t) { ParseText(); });
}

ColorPickerPopup::~ColorPickerPopup() {
  // When the popup dies first, the picker must forget it, or the picker's destructor would delete
  // it a second time.
  if (owner_ && owner_->popup_ == this) {
    owner_->popup_ = nullptr;
    owner_->open_ = false;
  }
}

void ColorPickerPopup::UpdateHueColor() { hueColour_ = ColorOfHsvPosition(hue_, 1, 1); }

void ColorPickerPopup::Drag(const Event* event) {
  const bool held = event->leftButton || event->type == EventType::LeftDown;
  if (!held) return;
  if (draggingInSquare_) {
    // In a square 200 wide and high, a mouse at 50, 50 gives saturation 0.25 and value 0.75. The
    // clamp matters because a captured mouse may be far outside, and the 1 avoids a division by
    // zero.
    saturation_ = Clamp01(float(event->x) / float(std::max(1, squareWidth_)));
    value_ = Clamp01(1 - float(event->y) / float(std::max(1, squareHeight_)));
    // A grey from SetColor or ParseText has hue -0.708, which makes the position about 1.0028. It
    // is brought back into range before the saturation gives it a meaning.
    hue_ = Clamp01(hue_);
  } else {
    hue_ = Clamp01(float(event->y) / float(std::max(1, barHeight_)));
  }
  UpdateHueColor();
  text_->SetText(TextOf(hue_, saturation_, value_));
  if (owner_) owner_->SetHSV(hue_, saturation_, value_);
}

bool ColorPickerPopup::HandleEvent(Event* event) {
  // The text box gets its chance first; only what it leaves unhandled reaches the square and the
  // bar.
  if (Container::HandleEvent(event)) return true;
  switch (event->type) {
    case EventType::FocusLost:
      // Closes the popup without deleting it: the picker still owns it and shows it again at the
      // next opening.
      if (owner_) owner_->open_ = false;
      if (BaseContainer* root = GetRoot()) root->RemovePopup(this);
      break;
    case EventType::LeftDown:
      // The press decides between square and bar, and the choice holds until the release, so a
      // drag that strays from one into the other keeps changing the same values.
      if (event->x <= squareWidth_) draggingInSquare_ = true;
      CapturePointer();
      Drag(event);
      break;
    case EventType::LeftUp:
      draggingInSquare_ = false;
      ReleasePointer();
      break;
    case EventType::MouseMove:
      Drag(event);
      break;
    default:
      break;
  }
  return true;
}

void ColorPickerPopup::ParseText() {
  std::string text = text_->GetWidgetText();
  if (text.size() != 6) return;
  // Swaps the red and blue pairs so that red ends up in the lowest byte: "ff8000" becomes "0080ff"
  // and is read as 0x0080FF.
  std::swap(text[0], text[4]);
  std::swap(text[1], text[5]);
  // Blue, green, red now; the digits before the first other character count.
  uint32_t number = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) break;
    number = number * 16 + HexValue(c);
  }
  float h, s, v;
  GuiRgbToHsv(int32_t(number & 0xFF), int32_t((number >> 8) & 0xFF), int32_t((number >> 16) & 0xFF), h, s, v);
  hue_ = 1 - h / 255;
  saturation_ = s / 255;
  value_ = v / 255;
  // The text box is not written back here, so the typed text stays as the user left it.
  if (owner_) owner_->SetHSV(hue_, saturation_, value_);
  UpdateHueColor();
}

GuiRect ColorPickerPopup::SquareMarker() const {
  // Three pixels wide and centred: saturation 0.25 on a width of 200 covers 49 to 51. The value
  // grows upwards, hence 1 - value_.
  return {float(squareWidth_) * saturation_ - 1, (1 - value_) * float(squareHeight_) - 1, 3, 3};
}

GuiRect ColorPickerPopup::BarMarker() const {
  return {float(squareWidth_) - 1, float(barHeight_) * hue_ - 1, float(barWidth_ + 2), 3};
}

void ColorPickerPopup::DrawSquare(float left, float top) {
  TGraphicsSubSystem* device = GraphicsDevice;
  TShader* shader = SquareShader();
  if (!device || !shader || !shader->IsValid()) return;
  TBuffer* buffer = GraphicsManager->StreamVertexBuffer();
  if (!buffer) return;
  const float right = left + float(squareWidth_), bottom = top + float(squareHeight_);
  // Two triangles, each corner as x, y and its place in the square from 0 to 1. That makes 16
  // bytes per corner with the second pair at offset 8, as the vertex layout below states.
  const float vertices[24] = {left, top, 0, 0, right, top,    1, 0, right, bottom, 1, 1,
                              left, top, 0, 0, right, bottom, 1, 1, left,  bottom, 0, 1};
  shader->Use();
  shader->SetVec3("color", float(hueColour_ & 0xFF) / 255, float((hueColour_ >> 8) & 0xFF) / 255,
                  float((hueColour_ >> 16) & 0xFF) / 255);
  shader->SetMat4("mvp_mat", MakeOrthoMatrix(*device, 0, float(GraphicsManager->GetRenderWidth()),
                                             float(GraphicsManager->GetRenderHeight()), 0));
  buffer->Upload(int32_t(sizeof vertices), vertices);
  buffer->Bind();
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendInvSrcAlpha);
  device->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, 16, 2),
                          VertexAttribute(shader->GetAttribLocation("interpolate"), 8, 16, 2));
  device->DrawTriangles(0, 6);
}

void ColorPickerPopup::Paint() {
  TGraphicsManager* gm = GraphicsManager;
  if (gm) {
    const float left = PaintOrigin.x, top = PaintOrigin.y;
    const TRect whole{int32_t(left), int32_t(top), int32_t(width_), int32_t(height_)};
    gm->FillRect(&whole, kPopupGrey, 1.0f);
    DrawSquare(left, top);
    // Red, magenta, blue, cyan, green, yellow and back to red, top to bottom.
    static constexpr int32_t kStops[7] = {0x0000FF, 0xFF00FF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF};
    for (int32_t i = 0; i < 6; ++i) {
      const TRect piece(int32_t(left) + squareWidth_, int32_t(top) + i * segmentHeight_, barWidth_, segmentHeight_);
      gm->DrawGradientRect(&piece, kStops[i], kStops[i + 1], 1.0f, 1.0f);
    }
    const GuiRect square = SquareMarker(), bar = BarMarker();
    const TRect squareMark(int32_t(left + square.x), int32_t(top + square.y), 3, 3);
    // White on the dark lower half and black on the upper half, so the marker stands out.
    gm->DrawRect(&squareMark, value_ < 0.5f ? 0xFFFFFF : 0x000000, 1.0f);
    const TRect barMark(int32_t(left + bar.x), int32_t(top + bar.y), int32_t(bar.width), 3);
    gm->DrawRect(&barMark, 0x000000, 1.0f);
  }
  // The children come last, or the grey fill would cover the text box.
  Container::Paint();
}
