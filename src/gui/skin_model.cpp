/*
 * Turns style sheet declarations into drawable faces and manages the look of a skinned widget.
 * ApplyStyle finds the component's path from the root, queries the sheet once per state and glyph,
 * builds a face from each answer and then picks a font. DrawFace later selects the face for the
 * current state, prepares the font for the text that follows and lets the face paint fill, picture
 * and borders in that order. Fonts live in one cache shared by all skinned objects, so colour and
 * alpha set on a font for one widget are seen by others using it.
 */
#include "gui/skin_model.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/values/geometry.h"
#include "gui/component.h"
#include "gui/draw_list.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/fonts/system_fonts.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

namespace {

// Borrowed pointer: nothing here deletes it, so whoever sets it must keep the font alive while
// objects use it.
TFreetypeFont* g_defaultFont = nullptr;
// Allocated on first use and never deleted, so it stays usable while other static objects are
// destroyed at exit.
std::string& FontFolder() {
  static auto* folder = new std::string();
  return *folder;
}
// Owns the style fonts. Entries are never erased here, which keeps the raw pointers held in font_
// valid.
std::map<std::string, std::unique_ptr<TFreetypeFont>>& FontCache() {
  static auto* cache = new std::map<std::string, std::unique_ptr<TFreetypeFont>>();
  return *cache;
}

// The glyphs a font renders into its atlas before any text is drawn.
const char kPreloadText[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW!\xC2\xA7$%&/()=?\xC3\x9F*+~#'";

double FirstNumber(const StyleDeclaration& d) { return d.values.empty() ? 0 : d.values[0].number; }

}  // namespace

// Halving before adding keeps each channel within its byte: 255 and 255 give 127 + 127 = 254, so
// nothing carries into the next channel.
int32_t AverageColor(int32_t a, int32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t ca = (uint32_t(a) >> shift) & 0xFF, cb = (uint32_t(b) >> shift) & 0xFF;
    out |= ((ca / 2 + cb / 2) & 0xFF) << shift;
  }
  return int32_t(out);
}

int32_t FirstColor(const std::vector<StyleValue>& values) {
  for (const StyleValue& v : values)
    if (v.kind == StyleValueKind::Color) return int32_t(v.colour);
  return -1;
}

TFreetypeFont* GetGuiDefaultFont() { return g_defaultFont; }
void SetGuiDefaultFont(TFreetypeFont* font) { g_defaultFont = font; }
const std::string& GetSkinFontFolder() { return FontFolder(); }
void SetSkinFontFolder(const std::string& folder) { FontFolder() = folder; }

// ---- CssFace

CssFace::CssFace() = default;
CssFace::~CssFace() = default;

// Declarations are applied in order, so a later one overrides an earlier one for the same
// property, and properties not mentioned keep the member defaults. No picture is loaded here; only
// its path is stored.
std::unique_ptr<CssFace> CssFace::Build(const StyleDeclarations& declarations) {
  auto face = std::make_unique<CssFace>();
  for (const StyleDeclaration& d : declarations) {
    const bool any = !d.values.empty();
    const StyleValue* first = any ? &d.values[0] : nullptr;
    switch (d.id) {
      case StyleProperty::BackgroundImage:
        if (!first) break;
        // Only the first two stops are used, placed at 0 and 1. A gradient leaves an earlier
        // picture path in place, and a path leaves earlier stops, so a face can have both.
        if (first->kind == StyleValueKind::LinearGradient) {
          // Fewer than two stops: one fills solid, none draws nothing.
          face->stops.clear();
          if (first->children.size() >= 1) face->stops.push_back({int32_t(first->children[0].colour), 0.0f});
          if (first->children.size() >= 2) face->stops.push_back({int32_t(first->children[1].colour), 1.0f});
        } else {
          face->picturePath = first->text;
        }
        break;
      // The declaration's presence turns tiling on; its value is not examined.
      case StyleProperty::BackgroundRepeat: face->tiled = true; break;
      case StyleProperty::BackgroundColor:
        // A value that is not a colour leaves the earlier fill alone, whereas a border without a
        // colour goes back to -1.
        if (first && first->kind == StyleValueKind::Color) face->fill = int32_t(first->colour);
        break;
      case StyleProperty::BorderTop: face->topLine = FirstColor(d.values); break;
      case StyleProperty::BorderLeft: face->leftLine = FirstColor(d.values); break;
      case StyleProperty::BorderBottom: face->bottomLine = FirstColor(d.values); break;
      case StyleProperty::BorderRight: face->rightLine = FirstColor(d.values); break;
      case StyleProperty::Right: face->right = int32_t(FirstNumber(d)); break;
      case StyleProperty::Left: face->left = int32_t(FirstNumber(d)); break;
      case StyleProperty::Top: face->top = int32_t(FirstNumber(d)); break;
      case StyleProperty::Bottom: face->bottom = int32_t(FirstNumber(d)); break;
      case StyleProperty::Width: face->width = int32_t(FirstNumber(d)); break;
      case StyleProperty::Height: face->height = int32_t(FirstNumber(d)); break;
      case StyleProperty::Color:
        if (first && first->kind == StyleValueKind::Color) face->textColour = FirstColor(d.values);
        break;
      case StyleProperty::FontFamily:
        if (first) face->fontFamily = first->text;
        break;
      case StyleProperty::FontSize: face->fontSize = FirstNumber(d); break;
      case StyleProperty::Opacity: face->opacity = float(FirstNumber(d)); break;
      // One value sets all four insets, two set left/right then top/bottom, four go left, top,
      // right, bottom. So 4 and 8 give 4, 8, 4, 8. Any other count leaves the insets unchanged.
      case StyleProperty::NineRect: {
        const size_t n = d.values.size();
        auto num = [&](size_t i) { return float(d.values[i].number); };
        if (n == 1) {
          for (float& inset : face->insets) inset = num(0);
        } else if (n == 2) {
          face->insets[0] = face->insets[2] = num(0);
          face->insets[1] = face->insets[3] = num(1);
        } else if (n == 4) {
          for (size_t i = 0; i < 4; ++i) face->insets[i] = num(i);
        }
        break;
      }
      case StyleProperty::TextBackgroundColor: face->textBackground = FirstColor(d.values); break;
      default: break;
    }
  }
  return face;
}

// Positions are resolved against the incoming size, so width and height are replaced last. A 100
// wide rectangle at 0 with right 5 and width 20 gives x = 100 - 5 - 20 = 75. Setting both left and
// right adds both shifts; it does not stretch the face.
GuiRect CssFace::PlaceRect(GuiRect r) const {
  if (right != kUnsetPosition) r.x = r.x + r.width - float(right) - float(width);
  if (top != kUnsetPosition) r.y = r.y + float(top);
  if (bottom != kUnsetPosition) r.y = r.y + r.height - float(bottom) - float(height);
  if (left != kUnsetPosition) r.x = r.x + float(left);
  if (width != -1) r.width = float(width);
  if (height != -1) r.height = float(height);
  return r;
}

// Runs once per face, so the picture keeps the UI scale in force at that moment; Restyle builds
// new faces, which load again.
void CssFace::LoadPicture() {
  picture = std::make_unique<TPictureIO>();
  picture->SetScale(GetUiScale());
  picture->Load(TString::ConstructFromUtf8(picturePath), 0);
  picture->WaitForTexture(0);
}

// Picture loading and size deduction come before the graphics manager check, so they happen even
// when nothing can be painted.
void CssFace::Draw(float x, float y, float w, float h) {
  TGraphicsManager* gm = GraphicsManager;
  const float scale = GetUiScale();
  if (!picturePath.empty() && !picture) LoadPicture();
  TTextureEntry* entry = picture ? picture->GetTextureEntry() : nullptr;
  auto setRepeat = [&] {
    if (gm && entry)
      if (TTexture* texture = gm->GetEntryTexture(entry)) texture->SetWrap(WrapRepeat, 0, 0, 0, 0);
  };
  if (tiled) setRepeat();
  const bool positioned =
      right != kUnsetPosition || top != kUnsetPosition || bottom != kUnsetPosition || left != kUnsetPosition;
  // A positioned face with no declared size takes the picture's scaled size, since PlaceRect needs
  // a width and height to measure from the right or bottom. At scale 1.5 a 20 by 10 picture gives
  // 30 by 15. The values are stored, so later draws skip this step.
  if (positioned && width == -1 && height == -1 && picture) {
    width = int32_t(scale * float(picture->GetWidth()));
    height = int32_t(scale * float(picture->GetHeight()));
  }
  const GuiRect placed = PlaceRect({x, y, w, h});
  if (!gm) return;
  TRect box(int32_t(placed.x), int32_t(placed.y), int32_t(placed.width), int32_t(placed.height));
  // Only one background is painted: a gradient beats a single stop, which beats the plain fill.
  if (stops.size() >= 2) {
    gm->DrawGradientRect(&box, stops[0].colour, stops[1].colour, 1.0f, opacity);
  } else if (stops.size() == 1) {
    GuiFillRect(box, stops[0].colour, opacity);
  } else if (fill != -1) {
    GuiFillRect(box, fill, opacity);
  }
  // Both rectangles are passed because the nine-slice fills the given one, while the other modes
  // use the placed one.
  if (picture && entry) DrawPicture({x, y, w, h}, placed);
  // Corners in order: top left, top right, bottom left, bottom right.
  const TPoint a(box.x, box.y), b(box.x + box.width, box.y), c(box.x, box.y + box.height),
      d(box.x + box.width, box.y + box.height);
  // The borders go out as one draw unless a caller's batch or the root's
  // draw list is collecting.
  const bool batch =
      !gm->batching && !GuiCollectsLines() && topLine != -1 && bottomLine != -1 && leftLine != -1 && rightLine != -1;
  // The same flag guards BeginBatch and EndBatch, so a batch opened by a caller is never closed
  // here.
  if (batch) gm->BeginBatch();
  if (topLine != -1) GuiDrawLine(a, b, topLine, opacity);
  if (bottomLine != -1) GuiDrawLine(c, d, bottomLine, opacity);
  if (leftLine != -1) GuiDrawLine(a, c, leftLine, opacity);
  if (rightLine != -1) GuiDrawLine(b, d, rightLine, opacity);
  if (batch) gm->EndBatch();
}

// Needs a loaded picture and a graphics manager, both checked by Draw. Tiling is tried first, then
// the nine-slice, then a plain stretch.
void CssFace::DrawPicture(const GuiRect& given, const GuiRect& placed) {
  TGraphicsManager* gm = GraphicsManager;
  TTextureEntry* entry = picture->GetTextureEntry();
  const float scale = GetUiScale();
  TMatrix3 identity;
  SetIdentity(identity);
  const int32_t white = 0xFFFFFF;
  const int32_t pw = int32_t(scale * float(picture->GetWidth()));
  const int32_t ph = int32_t(scale * float(picture->GetHeight()));
  if (tiled) {
    if (TTexture* texture = gm->GetEntryTexture(entry)) texture->SetWrap(WrapRepeat, 0, 0, 0, 0);
    // Repeat is switched on for this one draw and must be switched off again, or later textures
    // would be drawn with it.
    gm->SetTextureRepeat(true);
    // The source is twice the target size, so a 100 wide target samples 200 units of the repeating
    // texture and the pattern appears at half size.
    const TRect source(0, 0, int32_t(2 * placed.width), int32_t(2 * placed.height));
    const float destination[4] = {placed.x, placed.y, placed.width, placed.height};
    gm->DrawTextureEntry(entry, &identity, &source, destination, opacity, false, &white, nullptr, false);
    gm->SetTextureRepeat(false);
    return;
  }
  // The left inset alone selects the nine-slice; with it at 0 the other insets have no effect.
  if (insets[0] > 0) {
    // A fill also tints the slices, with its top byte forced to FF: 0x203040 becomes 0xFF203040.
    // Without a fill the tint is all ones.
    const int32_t tint = fill == -1 ? int32_t(0xFFFFFFFF) : int32_t(uint32_t(fill) | 0xFF000000u);
    const int32_t L = int32_t(scale * insets[0]), T = int32_t(scale * insets[1]);
    // The middle is what remains after both insets. At scale 2, a 24 wide picture with insets 6
    // and 8 has L 12 and MW 48 - 16 - 12 = 20, so the source cuts are 0, 12, 32, 48. A target 100
    // wide at 0 is cut at 0, 12, 84, 100: the edges keep 12 and 16 and the middle grows to 72.
    const int32_t MW = int32_t(scale * float(picture->GetWidth()) - scale * insets[2] - float(L));
    const int32_t MH = int32_t(scale * float(picture->GetHeight()) - scale * insets[3] - float(T));
    const int32_t sx[4] = {0, L, L + MW, pw}, sy[4] = {0, T, T + MH, ph};
    const float tx[4] = {given.x, given.x + float(L), given.x + float(L) + std::max(0.0f, given.width - float(pw - MW)),
                         given.x + given.width};
    const float ty[4] = {given.y, given.y + float(T),
                         given.y + float(T) + std::max(0.0f, given.height - float(ph - MH)), given.y + given.height};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        const TRect source(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
        const float destination[4] = {tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]};
        gm->DrawTextureEntry(entry, &identity, &source, destination, opacity, false, &tint, nullptr, false);
      }
    return;
  }
  const TRect source(0, 0, pw, ph);
  const float destination[4] = {placed.x, placed.y, placed.width, placed.height};
  gm->DrawTextureEntry(entry, &identity, &source, destination, opacity, false, &white, nullptr, false);
}

// ---- CssSkinnedObject

CssSkinnedObject::CssSkinnedObject() : font_(GetGuiDefaultFont()) {}
CssSkinnedObject::~CssSkinnedObject() = default;

// A component counts as attached only when the first name on its path is "basecontainer";
// otherwise the empty path tells callers not to style it yet.
StylePath StylePathOf(Component* component) {
  if (!component) return {};
  std::vector<std::string> names;
  component->GetPath(names);
  if (names.empty() || names[0] != "basecontainer") return {};
  StylePath path;
  for (const std::string& name : names) path.push_back({name, StyleState::Any});
  return path;
}

std::string DumpForComponent(Component* component) {
  StylePath path = StylePathOf(component);
  if (path.empty()) return std::string();
  return GetStyleSheet().Dump(path);
}

void CssSkinnedObject::ApplyStyle() {
  // The normal face doubles as the styled marker. It is set only after a path was found, so a call
  // made before the widget is attached does nothing and can be repeated later.
  if (faces_[Normal]) return;
  // Casts across to the Component side of the same object. If there is none, the pointer is null,
  // the path comes back empty and the method returns before using it.
  component_ = dynamic_cast<Component*>(this);
  StylePath path = StylePathOf(component_);
  if (path.empty()) return;
  StyleSheet& sheet = GetStyleSheet();
  StyleDeclarations normal = sheet.Query(path);
  // The style class is merged into the normal declarations only; the state and glyph queries below
  // go without it.
  if (!component_->GetStyleClass().empty()) sheet.ApplyStyleClass(normal, path, component_->GetStyleClass());
  faces_[Normal] = CssFace::Build(normal);
  // Layout values are read from the normal declarations alone, so hovering or pressing does not
  // change paddings, margins or line spacing.
  for (const StyleDeclaration& d : normal) {
    const double n = FirstNumber(d);
    switch (d.id) {
      case StyleProperty::PaddingLeft: padding[0] = float(n); break;
      case StyleProperty::PaddingTop: padding[1] = float(n); break;
      case StyleProperty::PaddingRight: padding[2] = float(n); break;
      case StyleProperty::PaddingBottom: padding[3] = float(n); break;
      case StyleProperty::MarginLeft: margin[0] = float(n); break;
      case StyleProperty::MarginTop: margin[1] = float(n); break;
      case StyleProperty::MarginRight: margin[2] = float(n); break;
      case StyleProperty::MarginBottom: margin[3] = float(n); break;
      case StyleProperty::LineHeight: lineSpacing = int32_t(n); break;
      case StyleProperty::MinHeight: minimumHeight = int32_t(n); break;
      default: break;
    }
  }
  // The reference points into the path's storage and is valid only until the push_back below,
  // which may reallocate; after that the code goes through path.back().
  SelectorPart& last = path.back();
  last.state = StyleState::Hover;
  faces_[Hover] = CssFace::Build(sheet.Query(path));
  last.state = StyleState::Disabled;
  faces_[Disabled] = CssFace::Build(sheet.Query(path));
  last.state = StyleState::Down;
  faces_[Down] = CssFace::Build(sheet.Query(path));
  // Reset to Any so that the glyph's parent is not queried in the Down state.
  path.back().state = StyleState::Any;
  path.push_back({"glyph", StyleState::Any});
  faces_[Glyph] = CssFace::Build(sheet.Query(path));
  path.back().state = StyleState::Checked;
  faces_[GlyphChecked] = CssFace::Build(sheet.Query(path));
  // Replaces the glyph part instead of adding to it, making glyph2 a sibling under the same
  // widget.
  path.back() = {"glyph2", StyleState::Any};
  faces_[Glyph2] = CssFace::Build(sheet.Query(path));
  textColours[0] = faces_[Normal]->textColour;
  textColours[1] = faces_[Disabled]->textColour;
  textColours[2] = faces_[Hover]->textColour;
  textColours[3] = faces_[Down]->textColour;
  // Must precede ChooseFont, which copies this opacity into the alpha of a newly made font.
  opacity = faces_[Normal]->opacity;
  ChooseFont();
}

// Uses the default font when neither family nor size is declared. Otherwise it looks in the shared
// cache and creates the font only on a miss, so widgets with equal family and size share one
// object.
void CssSkinnedObject::ChooseFont() {
  const CssFace& face = *faces_[Normal];
  if (face.fontFamily.empty() && face.fontSize == -1.0) {
    font_ = GetGuiDefaultFont();
    return;
  }
  char size[64];
  // %f prints six decimals, so Arial at 12 gives the key "Arial;12.000000". An unset size stays in
  // the key as -1.000000, although the font is then loaded at 12.
  std::snprintf(size, sizeof size, "%f", face.fontSize);
  const std::string key = face.fontFamily + ";" + size;
  auto& cache = FontCache();
  auto found = cache.find(key);
  if (found != cache.end()) {
    font_ = found->second.get();
    return;
  }
  std::string file;
  // A family containing ".ttf" is read as a file in the skin folder; other names are looked up
  // among the system fonts, with Arial standing in for an empty family.
  if (face.fontFamily.find(".ttf") != std::string::npos) {
    file = GetSkinFontFolder() + face.fontFamily;
  } else {
    const std::string family = face.fontFamily.empty() ? "Arial" : face.fontFamily;
    file = FindSystemFontFile(family);
    // Families the system lacks (Arial on Debian) come from fontconfig's
    // match, a metric-compatible face.
    if (file.empty()) file = MatchSystemFontFile(family);
  }
  auto font = std::make_unique<TFreetypeFont>();
  font->Load(TString::ConstructFromUtf8(file), float(face.fontSize == -1.0 ? 12.0 : face.fontSize), 0xFFFFFF, false,
             10.0f, 0xFF0000, false, TPoint(1, 1));
  font->pixelSnap = true;
  font->lcdBackground = 0xFFFFFF;
  // Called for its effect on the glyph atlas; the measured width is not used.
  font->GetTextWidth(kPreloadText);
  font->fixedLineHeight = true;
  font->alpha = opacity;
  // The raw pointer is taken before the move, after which the cache owns the font and the local
  // pointer is empty.
  font_ = font.get();
  cache.emplace(key, std::move(font));
}

// Clearing the faces is what lets ApplyStyle run again. If the widget is no longer under the root,
// it stays unstyled with the default font.
void CssSkinnedObject::Restyle() {
  for (auto& face : faces_) face.reset();
  textBackground_ = 0;
  for (int32_t& c : textColours) c = -1;
  font_ = GetGuiDefaultFont();
  ApplyStyle();
}

// Disabled wins over down, and down over hover. The text background is worked out before painting
// so that the text drawn afterwards can blend against it.
void CssSkinnedObject::DrawFace(const GuiRect& rect, bool enabled, bool hovered, bool down) {
  CssFace* face = !enabled ? faces_[Disabled].get() : down ? faces_[Down].get() : hovered ? faces_[Hover].get()
                                                                                              : faces_[Normal].get();
  if (!face) face = faces_[Normal].get();
  if (!face) {
    textBackground_ = -1;
  } else {
    // The background behind the text is estimated as one colour: the average of two stops, a
    // single stop, or the fill, which may be -1. A declared text background overrides all of
    // these.
    if (face->stops.size() >= 2)
      textBackground_ = AverageColor(face->stops[0].colour, face->stops[1].colour);
    else if (face->stops.size() == 1)
      textBackground_ = face->stops[0].colour;
    else
      textBackground_ = face->fill;
    if (face->textBackground != -1) textBackground_ = face->textBackground;
    // The font may be shared, so its state is set again on each draw, and text belonging to this
    // face should be drawn before another widget's DrawFace changes it. An unknown background
    // leaves the previous lcdBackground in place.
    if (font_) {
      if (textBackground_ != -1) font_->lcdBackground = textBackground_;
      font_->previousColour = font_->colour;
      font_->colour = face->textColour;
      font_->alpha = opacity;
    }
    face->Draw(rect.x, rect.y, rect.width, rect.height);
    opacity = face->opacity;
  }
  // The glyph face is painted last, over whichever state face was chosen.
  if (faces_[Glyph]) faces_[Glyph]->Draw(rect.x, rect.y, rect.width, rect.height);
}

// The alternate glyph is Glyph2. Otherwise the checked glyph is used, falling back to Glyph2 when
// that face is missing; an unstyled object draws nothing.
void CssSkinnedObject::DrawGlyph(const GuiRect& rect, bool alternate) {
  CssFace* face = alternate ? nullptr : faces_[GlyphChecked].get();
  if (!face) face = faces_[Glyph2].get();
  if (face) face->Draw(rect.x, rect.y, rect.width, rect.height);
}

// Hover is tested before down here, while DrawFace tests down first. A state without its own
// colour takes the default font's current colour, or -1 when there is no default font.
int32_t CssSkinnedObject::GetTextColor(bool enabled, bool hovered, bool down) const {
  const int32_t c = !enabled ? textColours[1] : hovered ? textColours[2] : down ? textColours[3] : textColours[0];
  if (c != -1) return c;
  TFreetypeFont* font = GetGuiDefaultFont();
  return font ? font->colour : -1;
}

void ApplyStyleIfSkinned(Component* component) {
  if (CssSkinnedObject* skinned = component ? component->GetSkinned() : nullptr) skinned->ApplyStyle();
}

void RestyleIfSkinned(Component* component) {
  if (CssSkinnedObject* skinned = component ? component->GetSkinned() : nullptr) skinned->Restyle();
}

// Only looks up and never creates. The key must match the form built in ChooseFont, six decimals
// included.
TFreetypeFont* FindStyleFont(const std::string& key) {
  auto it = FontCache().find(key);
  return it == FontCache().end() ? nullptr : it->second.get();
}

size_t StyleFontCount() { return FontCache().size(); }
