#pragma once
// The look of a skinned widget: a face per state built from the style sheet
// for the widget's style path, glyph faces, paddings, margins, text colours
// and a font shared through the style font cache.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui_rect.h"
#include "gui/style_sheet.h"

class Component;
class TFreetypeFont;
class TPictureIO;

// Unset face positions; unset colours, widths and heights are -1.
constexpr int32_t kUnsetPosition = -90000;

// Each 8-bit channel of a and b halved (rounding down) and summed.
int32_t AverageColor(int32_t a, int32_t b);
// The colour of the first Color value; -1 when there is none.
int32_t FirstColor(const std::vector<StyleValue>& values);

// The font every skinned object uses until its style names one; the skin
// loads it. Null until then.
TFreetypeFont* GetGuiDefaultFont();
void SetGuiDefaultFont(TFreetypeFont* font);
// The skin folder (UTF-8, with a trailing separator) that fonts named by
// file are read from.
const std::string& GetSkinFontFolder();
void SetSkinFontFolder(const std::string& folder);

struct GradientStop {
  int32_t colour;
  float position;
};

class CssFace {
 public:
  CssFace();
  virtual ~CssFace();
  CssFace(const CssFace&) = delete;
  CssFace& operator=(const CssFace&) = delete;

  static std::unique_ptr<CssFace> Build(const StyleDeclarations& declarations);
  virtual void Draw(float x, float y, float w, float h);
  // The rectangle after the face's placement.
  GuiRect PlaceRect(GuiRect rect) const;

  float insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
  std::string picturePath;
  bool tiled = false;
  std::unique_ptr<TPictureIO> picture;
  std::vector<GradientStop> stops;
  int32_t leftLine = -1, rightLine = -1, bottomLine = -1, topLine = -1;
  int32_t fill = -1;
  int32_t textColour = -1;
  int32_t right = kUnsetPosition, left = kUnsetPosition, top = kUnsetPosition, bottom = kUnsetPosition;
  int32_t textBackground = -1;
  int32_t width = -1, height = -1;
  float opacity = 1.0f;
  std::string fontFamily;
  double fontSize = -1.0;

 private:
  void LoadPicture();
  void DrawPicture(const GuiRect& given, const GuiRect& placed);
};

class CssSkinnedObject {
 public:
  enum Face { Normal, Disabled, Hover, Down, Glyph, GlyphChecked, Glyph2, kFaceCount };

  CssSkinnedObject();
  virtual ~CssSkinnedObject();
  CssSkinnedObject(const CssSkinnedObject&) = delete;
  CssSkinnedObject& operator=(const CssSkinnedObject&) = delete;

  // Styles the object once, when its component is under the root.
  void ApplyStyle();
  // Drops the faces and styles again; paddings and margins stay unless the
  // new style declares them.
  void Restyle();
  void DrawFace(const GuiRect& rect, bool enabled, bool hovered, bool down);
  void DrawGlyph(const GuiRect& rect, bool alternate);
  int32_t GetTextColor(bool enabled, bool hovered, bool down) const;

  bool IsStyled() const { return faces_[Normal] != nullptr; }
  CssFace* GetFace(Face face) const { return faces_[face].get(); }
  TFreetypeFont* GetFont() const { return font_; }
  int32_t GetTextBackground() const { return textBackground_; }

  float padding[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float margin[4] = {0, 0, 0, 0};
  int32_t textColours[4] = {-1, -1, -1, -1};  // normal, disabled, hover, down
  float opacity = 1.0f;
  int32_t lineSpacing = 0;
  int32_t minimumHeight = 0;

 protected:
  int32_t textBackground_ = -1;
  TFreetypeFont* font_;
  std::unique_ptr<CssFace> faces_[kFaceCount];
  Component* component_ = nullptr;

 private:
  void ChooseFont();
};

// Styles the component when it is a skinned one.
void ApplyStyleIfSkinned(Component* component);
void RestyleIfSkinned(Component* component);
// The style path of the component from the root, every state Any; empty
// when it is not under the root.
StylePath StylePathOf(Component* component);
// The rules that style the component, for people; "" when it is not under
// the root.
std::string DumpForComponent(Component* component);
// Fonts made for styles, by "family;size"; kept for the process.
TFreetypeFont* FindStyleFont(const std::string& key);
size_t StyleFontCount();
