/*
 * Shows a help text once the pointer has rested over a widget, and paints a one-line status strip.
 * Pointer events arm the holder and restart its frame count, painting advances the count, and past
 * the limit the tooltip joins the root's popups, where it is split into lines and sized. Holder
 * and tooltip point at each other, and the one destroyed first clears the other's pointer, because
 * the root may delete a tooltip that the holder made.
 */
#include "gui/tooltip.h"

#include <algorithm>
#include <cmath>

#include "gui/base_container.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

namespace {

// Tooltip lines break at this width, paddings included.
constexpr float kTooltipWrapWidth = 500;

// Without a font every width is 0, so only line breaks split the text.
RangeWidth FontWidth(TFreetypeFont* font) {
  return [font](const uint8_t* begin, const uint8_t* end) { return font ? font->GetRangeWidth(begin, end) : 0; };
}

}  // namespace

float SkinLineAdvance(const CssSkinnedObject& skinned) {
  TFreetypeFont* font = skinned.GetFont();
  return float((font ? font->lineHeight : 0) + skinned.lineSpacing);
}

// Components without a skin count towards the limit too: a colour on the seventh component from
// the start is not found.
int32_t NearestTextBackground(Component* from) {
  int32_t depth = 0;
  for (Component* c = from; c && depth < 6; c = c->GetParent(), ++depth)
    if (CssSkinnedObject* skinned = c->GetSkinned())
      if (skinned->GetTextBackground() != -1) return skinned->GetTextBackground();
  return -1;
}

Tooltip::Tooltip() : Component("tooltip") {}

Tooltip::~Tooltip() {
  if (holder_) {
    holder_->tooltip_ = nullptr;
    holder_->shown_ = false;
    holder_->root_ = nullptr;
  }
}

void Tooltip::SplitLines() {
  // Paddings run left, top, right, bottom; with 4 on the left and right, the text wraps at 492.
  lines_ = SplitTextLines(text_, true, kTooltipWrapWidth - padding[0] - padding[2], FontWidth(GetFont()));
  for (auto& cache : lineCaches_) cache->Reset();
}

void Tooltip::SetText(const std::string& text) {
  text_ = text;
  SplitLines();
}

void Tooltip::UpdateSize() {
  Layout();
  // Nothing is measured without a parent, which is why ShowNow adds the popup before it calls
  // this.
  if (!parent_) return;
  TFreetypeFont* font = GetFont();
  // An empty text has no lines but still gets the height of one row.
  const float rows = float(std::max<size_t>(1, lines_.size()));
  tipHeight_ = int32_t(rows * SkinLineAdvance(*this) + padding[1] + padding[3]);
  if (lines_.size() < 2) {
    tipWidth_ = int32_t(padding[0] + float(font ? font->GetTextWidth(text_) : 0) + padding[2]);
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
    float widest = 0;
    for (const TextLineRange& line : lines_) {
      const float w = float(font ? font->GetRangeWidth(bytes + line.start, bytes + line.start + line.length) : 0);
      widest = std::max(widest, padding[0] + w + padding[2]);
    }
    tipWidth_ = int32_t(widest);
  }
  if (BaseContainer* root = GetRoot()) {
    float x = x_, y = y_;
    // Shifts the tooltip back from the edge: in a root 800 wide, a 150 wide tooltip at 700 moves
    // to 650.
    if (x + float(tipWidth_) >= root->GetWidth()) x = root->GetWidth() - float(tipWidth_);
    if (y + float(tipHeight_) >= root->GetHeight()) y = root->GetHeight() - float(tipHeight_);
    // Only the position changes here; Paint takes its size from tipWidth_ and tipHeight_.
    SetRect(x, y, width_, height_);
  }
}

void Tooltip::Paint() {
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, float(tipWidth_), float(tipHeight_)};
  DrawFace(rect, true, false, false);
  TFreetypeFont* font = GetFont();
  if (!font) return;
  // The colour is a field of the font itself, so it is put back after drawing.
  const int32_t previous = font->colour;
  font->colour = GetTextColor(true, false, false);
  while (lineCaches_.size() < lines_.size()) lineCaches_.push_back(std::make_unique<TextCache>());
  const float advance = SkinLineAdvance(*this);
  for (size_t i = 0; i < lines_.size(); ++i)
    lineCaches_[i]->DrawRange(*font, rect.x + padding[0], rect.y + padding[1] + float(i) * advance, text_,
                              size_t(lines_[i].start), size_t(lines_[i].length));
  font->colour = previous;
}

// The popup leaves the root before it is deleted, and its holder_ is cleared first so that its
// destructor does not write back into this object.
TooltipHolder::~TooltipHolder() {
  if (!tooltip_) return;
  if (shown_ && root_) root_->RemovePopup(tooltip_);
  tooltip_->holder_ = nullptr;
  delete tooltip_;
}

Tooltip& TooltipHolder::GetTooltip() {
  if (!tooltip_) {
    tooltip_ = new Tooltip();
    tooltip_->holder_ = this;
    tooltip_->SetText(text_);
  }
  return *tooltip_;
}

void TooltipHolder::SetTooltip(const std::string& text) {
  text_ = text;
  GetTooltip().SetText(text);
}

void TooltipHolder::TrackPointer(const Event* event) {
  if (event->IsMouseMove()) {
    const float x = float(event->x), y = float(event->y);
    // The distance is taken from the last accepted point, so jitter up to 4 pixels keeps the count
    // while slow drift adds up: from 10, moves to 12 and 14 pass, 16 restarts it.
    if (std::fabs(x - lastX_) > 4 || std::fabs(y - lastY_) > 4) {
      frames_ = 0;
      lastX_ = x;
      lastY_ = y;
    }
  } else if (event->IsMouseLeave()) {
    Hide();
  } else if (event->IsMouseEnter()) {
    armed_ = true;
  }
}

void TooltipHolder::Tick() {
  if (!armed_ || text_.empty()) return;
  ++frames_;
  // With a limit of 30, the 31st counted frame shows the tooltip.
  if (frames_ > kRestFrames && !shown_) ShowNow();
}

void TooltipHolder::ShowNow() {
  if (shown_) return;
  BaseContainer* root = widget_->GetRoot();
  if (!root) return;
  root_ = root;
  // The point is in the widget's own coordinates until ToScreen converts it in place.
  int32_t x = int32_t(lastX_), y = int32_t(lastY_);
  widget_->ToScreen(x, y);
  Tooltip& tip = GetTooltip();
  tip.SetRect(float(x), float(y), 0, 0);
  root->AddPopup(&tip);
  tip.SetText(text_);
  tip.UpdateSize();
  shown_ = true;
}

// The tooltip object is kept for the next showing. Disarming means the pointer must enter the
// widget again before frames count.
void TooltipHolder::Hide() {
  if (shown_ && root_ && tooltip_) root_->RemovePopup(tooltip_);
  shown_ = armed_ = false;
  frames_ = 0;
}

StatusBar::StatusBar() : Container("statusbar") {
  const float h = 20 * GetUiScale();
  minHeight_ = preferredHeight_ = h;
}

void StatusBar::SetText(const std::string& text) {
  text_ = text;
  cache_.Reset();
}

void StatusBar::Paint() {
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  DrawFace(rect, true, false, false);
  TFreetypeFont* font = GetFont();
  // The fill covers the skin's face and the text is then drawn in colour 0; with -1 the font's
  // fields stay untouched.
  if (background_ != -1) {
    if (GraphicsManager) GraphicsManager->FillRectF(rect.x, rect.y, rect.width, rect.height, background_, 1.0f);
    if (font) {
      font->colour = 0;
      font->lcdBackground = background_;
    }
  }
  if (font) cache_.Draw(*font, rect.x + padding[0], rect.y + padding[1], text_);
}
