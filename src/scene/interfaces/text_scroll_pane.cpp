/*
 * Lays out rows of wrapped text, scrolls them by pixels and draws them with a nine-part background
 * and a scroll bar. Rows gain their lines lazily: LayoutRows fills a row with no lines yet, and
 * heights, clamping and the thumb depend on those lines, so layout comes before measuring. Mouse
 * moves set the hover flags, and later clicks and releases act on those flags. scrollPosition is
 * the shared state: handlers change it freely and Refresh brings it back into range. The shown
 * list and the button's entities hold raw pointers to a pane, which its destructor removes.
 */
#include "scene/interfaces/text_scroll_pane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/io/file_name.h"
#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "render/vector_math.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"
#include "schema/texts.h"

namespace {

constexpr int32_t kMouseMove = 1;
constexpr int32_t kDoubleClick = 2;
constexpr int32_t kLeftDown = 3;
constexpr int32_t kLeftUp = 4;
constexpr int32_t kLeftUpAfterHold = 5;
constexpr int32_t kWheelUp = 12;
constexpr int32_t kWheelDown = 13;
// Buttons, double clicks and the wheel move by this many line steps.
constexpr int32_t kStepLines = 3;

// A finite double to int32, saturated; NaN gives 0.
int32_t ToInt(double value) {
  // Infinities and NaN are settled first; both comparisons are false for NaN, which leaves 0.
  if (!std::isfinite(value)) return value > 0 ? std::numeric_limits<int32_t>::max()
                                              : (value < 0 ? std::numeric_limits<int32_t>::min() : 0);
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Half-open: the right and bottom edges lie outside.
bool Inside(const TRect& r, const TPoint& p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

void DrawPart(TTextureEntry* entry, const TMatrix3& identity, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
              float dx, float dy, float dw, float dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  static const int32_t white = 0xffffff;
  const TRect source(sx, sy, sw, sh);
  const float destination[4] = {dx, dy, dw, dh};
  GraphicsManager->DrawTextureEntry(entry, &identity, &source, destination, 1.0f, false, &white, nullptr, false);
}

}  // namespace

std::vector<TextScrollPane*>& ShownTextScrollPanes() {
  static std::vector<TextScrollPane*> panes;
  return panes;
}

void DrawNineSlice(TPictureIO& picture, const TRect& slices, const TRect& destination) {
  if (!GraphicsManager || !picture.WaitForTexture(0)) return;
  TTextureEntry* entry = picture.GetTextureEntry();
  if (!entry) return;
  const int32_t w = picture.GetWidth(), h = picture.GetHeight();
  const int32_t sx[3] = {0, slices.x, slices.x + slices.width};
  const int32_t sw[3] = {slices.x, slices.width, w - slices.x - slices.width};
  const int32_t sy[3] = {0, slices.y, slices.y + slices.height};
  const int32_t sh[3] = {slices.y, slices.height, h - slices.y - slices.height};
  // Borders wider than the destination shrink to share it, so that no part
  // is drawn outside it (a short thumb would otherwise cover the buttons).
  auto fit = [](float first, float last, int32_t size, float out[3]) {
    const float fixed = first + last;
    const float room = static_cast<float>(std::max(size, 0));
    // Borders of 10 and 10 in a room of 12 scale by 0.6 to 6 and 6, leaving 0 for the middle. The
    // source parts keep their size, so a border is squeezed rather than cropped.
    if (fixed > room && fixed > 0) {
      first *= room / fixed;
      last *= room / fixed;
    }
    out[0] = first;
    out[1] = std::max(room - first - last, 0.0f);
    out[2] = last;
  };
  float dw[3], dh[3];
  fit(float(sw[0]), float(sw[2]), destination.width, dw);
  fit(float(sh[0]), float(sh[2]), destination.height, dh);
  const float dx[3] = {float(destination.x), float(destination.x) + dw[0], float(destination.x) + dw[0] + dw[1]};
  const float dy[3] = {float(destination.y), float(destination.y) + dh[0], float(destination.y) + dh[0] + dh[1]};
  TMatrix3 identity;
  SetIdentity(identity);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      DrawPart(entry, identity, sx[column], sy[row], sw[column], sh[row], dx[column], dy[row], dw[column], dh[row]);
}

TextScrollPane::TextScrollPane() = default;

TextScrollPane::~TextScrollPane() {
  std::vector<TextScrollPane*>& shown = ShownTextScrollPanes();
  shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
  if (button.Get()) {
    std::vector<TEntity> entities;
    GetSceneGameServices().FindButtonEntities(button, entities);
    TEntityWorld& world = GetEntityWorld();
    for (TEntity e : entities) {
      // Another pane may have been attached to the same button since; only an entity that still
      // points here loses its component.
      TextScrollPane** held = world.TryGet<TextScrollPane*>(e);
      if (held && *held == this) world.Remove<TextScrollPane*>(e);
    }
  }
}

// Only stores the row. Its lines stay empty until the next LayoutRows, so until then it adds
// nothing but its space above to the content height.
void TextScrollPane::AddText(const TKesObjRef& text, const TKesObjRef& font, int32_t colour, int32_t indent,
                             int32_t spaceAbove, const TString& picturePath, const TPoint& pictureOffset,
                             int32_t alignment) {
  TRow row;
  row.text = text;
  row.font = font;
  row.colour = colour;
  row.indent = indent;
  row.spaceAbove = spaceAbove;
  row.pictureOffset = pictureOffset;
  row.alignment = alignment;
  TSprite sprite;
  if (!picturePath.empty()) sprite.SetPath(TCompactString(TString(TFileName(picturePath))));
  row.picture = std::make_unique<TPictureIO>(sprite, false);
  rows.push_back(std::move(row));
}

void TextScrollPane::Show() {
  std::vector<TextScrollPane*>& shown = ShownTextScrollPanes();
  // A pane already listed returns here, so `button` has to be set before the first Show; calling
  // Show again does not attach one set later.
  if (std::find(shown.begin(), shown.end(), this) != shown.end()) return;
  shown.push_back(this);
  if (!button.Get()) return;
  std::vector<TEntity> entities;
  GetSceneGameServices().FindButtonEntities(button, entities);
  TEntityWorld& world = GetEntityWorld();
  for (TEntity e : entities) {
    // Replacing a pane goes through the callbacks, as a new one does.
    world.Remove<TextScrollPane*>(e);
    world.Emplace<TextScrollPane*>(e, this);
    if (!world.Has<ERenderable>(e)) world.Emplace<ERenderable>(e);
  }
}

// Null without a font manager or with an empty reference. Layout, height and drawing all skip a
// row whose font is null, which keeps the three in step.
TCFont* TextScrollPane::FindFont(const TKesObjRef& font) const {
  TFontManager* manager = GetSceneGameServices().GetFontManager();
  return manager && font.Get() ? manager->FindFont(font) : nullptr;
}

// The font's own spacing comes on top of the line height, which has it
// already: scripts read this step as the pane's line height.
int32_t TextScrollPane::LineStep(const TKesObjRef& fontObject) const {
  TCFont* font = FindFont(fontObject);
  return font ? fontObject.GetInt(schema::id::VerticalLetterSpacing) + font->GetLineHeight() : 0;
}

void TextScrollPane::LayoutRows() {
  for (TRow& row : rows) {
    // Wrapped lines are kept: a later change of the rectangle, padding or text shows only after
    // the row's lines are cleared.
    if (!row.lines.empty()) continue;
    TCFont* font = FindFont(row.font);
    if (!font) continue;
    TString text = TTextRef(row.text).GetText();
    text.Replace(TString(u"<br/>"), TString(u"\n"), true);
    thumbPicture.WaitForTexture(0);
    // A pane narrower than its margins still wraps, one piece at a time.
    const int32_t width = std::max(1, rect.width - 2 * padding - row.indent - thumbPicture.GetWidth());
    // A pane 200 wide with padding 10, indent 20 and a thumb 16 wide wraps at 144.
    font->BreakLines(text, row.lines, width);
    row.lineWidths.clear();
    for (const TString& line : row.lines) {
      int32_t w = 0, h = 0;
      font->MeasureText(line, w, h);
      row.lineWidths.push_back(w);
    }
  }
}

int32_t TextScrollPane::GetContentHeight() const {
  int32_t height = 0;
  for (const TRow& row : rows) {
    if (!FindFont(row.font)) continue;
    height += row.spaceAbove + static_cast<int32_t>(row.lines.size()) * LineStep(row.font);
  }
  return height;
}

int32_t TextScrollPane::GetLineHeight(int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(rows.size())) return 0;
  return LineStep(rows[static_cast<size_t>(row)].font);
}

void TextScrollPane::ClampScroll() {
  // Content of 300 with padding 10 in a pane 120 high ends at 200. Short content makes `end`
  // negative, and taking the maximum last then gives 0.
  const int32_t end = GetContentHeight() + 2 * padding - rect.height;
  scrollPosition = std::max(0, std::min(scrollPosition, end));
}

void TextScrollPane::Refresh() {
  LayoutRows();
  ClampScroll();
}

void TextScrollPane::ScrollBy(int32_t pixels) {
  scrollPosition += pixels;
  Refresh();
}

void TextScrollPane::ClearHover() { thumbHover = upHover = downHover = false; }

TRect TextScrollPane::GetInnerRect() const {
  return TRect(rect.x + padding, rect.y + padding, rect.width - 2 * padding, rect.height - 2 * padding);
}

// An inner height of 200 with two buttons 20 high leaves 160; a low pane can give a negative
// track.
int32_t TextScrollPane::GetTrack() {
  ReadBarSizes();
  return GetInnerRect().height - downPicture.GetHeight() - upPicture.GetHeight();
}

// Without anything to scroll (or without content) the thumb fills the track
// and sits at its top; a track of 0 or less has no thumb. Only then is the
// content height divided by.
TextScrollPane::TThumb TextScrollPane::GetThumb() {
  TThumb thumb;
  const int32_t track = GetTrack();
  if (track <= 0) return thumb;
  const int32_t content = GetContentHeight();
  const int32_t inner = GetInnerRect().height;
  if (content <= inner) {
    thumb.length = track;
    return thumb;
  }
  // With an inner height of 200, content of 800 and a track of 160 the thumb is 40 long. Scroll
  // position 300 puts it at 60, and the last position, 600, at 120, where it meets the track's
  // end.
  thumb.length = ToInt(double(inner) / double(content) * double(track));
  const int32_t offset = ToInt(double(scrollPosition) / double(content) * double(track));
  thumb.offset = std::max(0, std::min(track - thumb.length, offset));
  return thumb;
}

// The scroll bar's geometry needs the sizes of its pictures before their
// first draw.
void TextScrollPane::ReadBarSizes() {
  // A width of 0 stands for a size not read yet. Hover pictures are left out, as the normal ones
  // set the bar's layout.
  for (TPictureIO* picture : {&thumbPicture, &upPicture, &downPicture})
    if (!picture->IsEmpty() && picture->GetWidth() == 0) picture->ReadSize();
}

bool TextScrollPane::HandleMouse(int32_t code, const TPoint& p) {
  ReadBarSizes();
  if (!Inside(rect, p) && !dragging) {
    ClearHover();
    return false;
  }
  const TRect inner = GetInnerRect();
  const int32_t innerRight = inner.x + inner.width, innerBottom = inner.y + inner.height;
  const int32_t upHeight = upPicture.GetHeight(), downHeight = downPicture.GetHeight();
  const int32_t track = GetTrack();
  const TThumb thumb = GetThumb();
  // One step serves the whole pane, taken from the first row's font; without rows it is 0 and
  // stepping moves nothing.
  const int32_t step = rows.empty() ? 0 : LineStep(rows.front().font);
  const bool inColumn = Inside(inner, p) && p.x > innerRight - thumbPicture.GetWidth();
  const int32_t thumbTop = inner.y + upHeight + thumb.offset;
  switch (code) {
    case kMouseMove:
      if (dragging) {
        // The rectangle may have shrunk under a running drag.
        if (track <= 0) {
          dragging = false;
          return true;
        }
        // The inverse of the offset in GetThumb. With a track of 160 and content of 800, a press
        // at y 100 on a thumb at offset 60 stored 40; moving to y 120 gives 80 / 160 * 800 = 400.
        const double scroll = double(p.y - dragOffset.y) / double(track) * double(GetContentHeight());
        scrollPosition = ToInt(scroll);
        Refresh();
        return true;
      }
      ClearHover();
      if (inColumn) {
        // The order settles shared borders: the down button comes first, and at the top of the
        // track the thumb wins over the up button.
        if (p.y >= innerBottom - downHeight) {
          downHover = true;
        } else if (track > 0 && p.y >= thumbTop && p.y <= thumbTop + thumb.length) {
          thumbHover = true;
        } else if (p.y <= inner.y + upHeight) {
          upHover = true;
        }
      }
      return true;
    case kDoubleClick:
      if (downHover) ScrollBy(kStepLines * step);
      else if (upHover) ScrollBy(-kStepLines * step);
      return true;
    case kLeftDown:
      if (thumbHover && track > 0) {
        // Subtracting this y from a later pointer y yields the thumb's offset, so a drag starts
        // without a jump.
        dragOffset = TPoint(p.x, p.y - thumb.offset);
        dragging = true;
      }
      return true;
    case kLeftUp:
    case kLeftUpAfterHold:
      // Moves during a drag leave thumbHover set, so the release that ends a drag does not page
      // below.
      dragging = false;
      if (downHover) {
        scrollPosition += kStepLines * step;
      } else if (upHover) {
        scrollPosition -= kStepLines * step;
      } else if (!thumbHover && inColumn && track > 0) {
        // A click on the bare track pages by the share of content the thumb stands for, about one
        // inner height: 40 / 160 * 800 = 200.
        const int32_t page = ToInt(double(thumb.length) / double(track) * double(GetContentHeight()));
        scrollPosition += p.y < thumbTop ? -page : page;
      }
      Refresh();
      return true;
    case kWheelUp:
      ScrollBy(-kStepLines * step);
      return true;
    case kWheelDown:
      ScrollBy(kStepLines * step);
      return true;
    default:
      return false;
  }
}

void TextScrollPane::Draw() {
  DrawNineSlice(backgroundPicture, backgroundSlices, rect);
  ReadBarSizes();
  LayoutRows();
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return;
  const TRect inner = GetInnerRect();
  const int32_t innerRight = inner.x + inner.width, innerBottom = inner.y + inner.height;
  int32_t y = rect.y + padding - scrollPosition;
  manager->SetProjection(0, 0);
  // The scissor's y counts from the bottom of the render area: at a height of 600, an inner
  // rectangle at y 100 and 200 high starts at 300. It cuts lines that are partly scrolled out.
  if (GraphicsDevice)
    GraphicsDevice->EnableScissor(inner.x, manager->GetRenderHeight() - inner.height - inner.y, inner.width,
                                  inner.height);
  TMatrix3 identity;
  SetIdentity(identity);
  const int32_t thumbWidth = thumbPicture.GetWidth();
  for (TRow& row : rows) {
    TCFont* font = FindFont(row.font);
    if (!font) continue;
    y += row.spaceAbove;
    if (row.picture && row.picture->WaitForTexture(0) && row.picture->GetTextureEntry()) {
      // The picture's right edge meets the indent: 32 wide at indent 40, it starts 8 right of the
      // inner edge, before its offset.
      row.picture->SetPosition(TPoint(inner.x + row.indent - row.picture->GetWidth() + row.pictureOffset.x,
                                      y + row.pictureOffset.y));
      TPictureDrawParams params;
      params.transform = &identity;
      params.tint = 0xffffff;
      row.picture->Draw(params);
    }
    const int32_t step = LineStep(row.font);
    for (size_t i = 0; i < row.lines.size(); ++i) {
      // Lines wholly above the inner top are not drawn but still move y.
      if (y + step >= rect.y + padding) {
        const int32_t width = i < row.lineWidths.size() ? row.lineWidths[i] : 0;
        int32_t x = inner.x + row.indent;
        if (row.alignment == 1) {
          x = (inner.width - row.indent - thumbWidth) / 2 + inner.x + row.indent - width / 2;
        } else if (row.alignment == 2) {
          // Ends at the thumb's column; the indent plays no part.
          x = inner.width + inner.x - width - thumbWidth;
        }
        font->DrawText(identity, row.lines[i], 0, TPoint(x, y), 1.0f, row.colour);
      }
      y += step;
      // Leaves this row only; later rows go on from below the inner rectangle, where the scissor
      // hides them.
      if (y - step > innerBottom) break;
    }
  }
  // Turned off before the bar is drawn. A return added inside the loop above would leave later
  // drawing clipped.
  if (GraphicsDevice) GraphicsDevice->DisableScissor();

  const int32_t content = GetContentHeight();
  if (content <= inner.height && !alwaysShowScrollbar) return;
  TPictureIO& up = upHover ? upHoverPicture : upPicture;
  up.DrawInRect(TRect(innerRight - upPicture.GetWidth(), inner.y, upPicture.GetWidth(), upPicture.GetHeight()), 1.0f,
                0xffffff);
  TPictureIO& down = downHover ? downHoverPicture : downPicture;
  const TRect downRect(innerRight - downPicture.GetWidth(), innerBottom - downPicture.GetHeight(),
                       downPicture.GetWidth(), downPicture.GetHeight());
  down.DrawInRect(downRect, 1.0f, 0xffffff);
  const int32_t track = GetTrack();
  if (track <= 0) return;
  const TThumb thumb = GetThumb();
  const TRect thumbRect(innerRight - thumbWidth, inner.y + upPicture.GetHeight() + thumb.offset, thumbWidth,
                        thumb.length);
  DrawNineSlice(thumbHover ? thumbHoverPicture : thumbPicture, thumbSlices, thumbRect);
}
