/*
 * Sizes widgets from their text and padding, draws them from the skin, and reports releases of the
 * left button to lists of callbacks. Event handlers pass the event to TrackPointer first, and
 * Paint later reads the hover state for the face and text colours. Text colours are set on the
 * font object itself, so they outlast a single draw call. A label splits its text at its current
 * width, and both Measure and Paint rely on those lines. The option group gives its buttons
 * callbacks that lead back to Select, which keeps one choice and passes it on.
 */
#include "gui/widgets.h"

#include <algorithm>

#include "gui/base_container.h"
#include "pictures/fonts/freetype_font.h"

namespace {

// Points the font at the colours a widget's text is drawn in; gives back the
// colour to restore.
int32_t SetTextColours(TFreetypeFont& font, int32_t background, int32_t colour) {
  const int32_t previous = font.colour;
  // -1 stands for no known background and leaves the font's earlier one in place. The caller gets
  // back only the text colour, not this.
  if (background != -1) font.lcdBackground = background;
  font.colour = colour;
  return previous;
}

// Without a font both helpers give 0, so measuring still works and leaves just the padding.
float TextWidth(TFreetypeFont* font, const std::string& text) { return font ? float(font->GetTextWidth(text)) : 0; }
float LineHeight(TFreetypeFont* font) { return font ? float(font->lineHeight) : 0; }

}  // namespace

// "&Open" becomes "Open", but the two-byte "&A" stays as it is. An ampersand further on is kept.
std::string StripAccelerator(const std::string& caption) {
  return caption.size() >= 3 && caption[0] == '&' ? caption.substr(1) : caption;
}

// --- Button

Button::Button(const std::string& caption)
    : Component("button"), TooltipHolder(this), text_(StripAccelerator(caption)) {
  preferredHeight_ = 30;
}

void Button::SetText(const std::string& caption) {
  text_ = StripAccelerator(caption);
  // The cache was filled from the old caption, so its width and drawing must not be used for the
  // new one.
  cache_.Reset();
}

bool Button::HandleEvent(Event* event) {
  // Runs before the enabled test, so a disabled button is tracked too.
  TrackPointer(event);
  if (IsEnabled() && event->IsLeftUp()) {
    // A copy, so that a callback may add more without breaking the walk.
    const std::vector<ClickCallback> clicks = clicks_;
    for (const ClickCallback& click : clicks) click(this);
    return true;
  }
  return RunHandlers(event);
}

void Button::Measure() {
  if (fixedSize_) return;
  TFreetypeFont* font = GetFont();
  preferredWidth_ = padding[0] + cache_.Width(font, text_) + padding[2];
  preferredHeight_ = LineHeight(font) + padding[1] + padding[3];
}

void Button::Paint() {
  Tick();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  const bool enabled = IsEnabled(), hovered = IsHovered();
  DrawFace(rect, enabled, hovered, false);
  TFreetypeFont* font = GetFont();
  if (!font) return;
  // The background search starts at the button itself; the check box, option button and label
  // start at their parent.
  SetTextColours(*font, NearestTextBackground(this), GetTextColor(enabled, hovered, false));
  // Centres the text: a button 100 wide at x 20 with a text of 40 starts it at 20 + 50 - 20 = 50.
  cache_.Draw(*font, rect.x + rect.width / 2 - cache_.Width(font, text_) / 2,
              rect.y + rect.height / 2 - LineHeight(font) / 2, text_);
}

// --- CheckBox

CheckBox::CheckBox(const std::string& caption) : Component("checkbox"), TooltipHolder(this), text_(caption) {}

CheckBox::CheckBox() : Component("checkbox"), TooltipHolder(this) { minHeight_ = preferredHeight_ = 30; }

bool CheckBox::HandleEvent(Event* event) {
  TrackPointer(event);
  const bool enabled = IsEnabled();
  if (event->IsLeftDown() && enabled) {
    Invalidate();
  } else if (event->IsLeftUp() && enabled) {
    // No press is needed first: a release over the box toggles it.
    checked_ = !checked_;
    const std::vector<ChangeCallback> changes = changes_;
    // checked_ already holds the new state and is read afresh for each callback, so one that calls
    // SetChecked changes what the later ones receive.
    for (const ChangeCallback& change : changes) change(checked_);
    Invalidate();
  } else if (event->IsMouseEnter() || event->IsMouseLeave()) {
    Invalidate();
  }
  return true;
}

void CheckBox::Measure() {
  TFreetypeFont* font = GetFont();
  // Minimum and preferred size are the same, so the caption's full width is also the least width.
  // Unlike the button, this does not look at fixedSize_.
  minWidth_ = preferredWidth_ = padding[0] + textWidth_.Width(font, text_) + padding[2];
  minHeight_ = preferredHeight_ = LineHeight(font) + padding[1] + padding[3];
}

void CheckBox::Paint() {
  Tick();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  const bool enabled = IsEnabled(), hovered = IsHovered();
  DrawFace(rect, enabled, hovered, false);
  if (checked_) DrawGlyph(rect, false);
  TFreetypeFont* font = GetFont();
  if (!font) return;
  const int32_t previous = SetTextColours(*font, NearestTextBackground(parent_), GetTextColor(enabled, hovered, false));
  DrawUncachedText(*font, rect.x + padding[0], rect.y + padding[1], text_);
  // The font object outlives this paint, so its colour is put back for whatever is drawn with it
  // next.
  font->colour = previous;
}

// --- RadioButton

RadioButton::RadioButton(const std::string& caption) : Component("option"), TooltipHolder(this), text_(caption) {
  preferredHeight_ = 20;
}

void RadioButton::SetText(const std::string& caption) {
  text_ = caption;
  cache_.Reset();
}

bool RadioButton::HandleEvent(Event* event) {
  TrackPointer(event);
  if (event->IsLeftUp() && IsEnabled()) {
    // A release only ever checks the button, and reports again even if it was checked already.
    // Unchecking the others is left to the callback, which in a group leads to
    // RadioButtonCollector::Select.
    checked_ = true;
    const std::vector<ChangeCallback> changes = changes_;
    for (const ChangeCallback& change : changes) change(true);
  }
  return false;
}

void RadioButton::Measure() {
  if (fixedSize_) return;
  TFreetypeFont* font = GetFont();
  minWidth_ = preferredWidth_ = padding[0] + cache_.Width(font, text_) + padding[2];
  minHeight_ = preferredHeight_ = LineHeight(font) + padding[1] + padding[3];
}

void RadioButton::Paint() {
  Tick();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  const bool enabled = IsEnabled(), hovered = IsHovered();
  DrawFace(rect, enabled, hovered, false);
  if (checked_) DrawGlyph(rect, false);
  TFreetypeFont* font = GetFont();
  if (!font) return;
  const int32_t previous = SetTextColours(*font, NearestTextBackground(parent_), GetTextColor(enabled, hovered, false));
  cache_.Draw(*font, rect.x + padding[0], rect.y + padding[1], text_);
  font->colour = previous;
}

// --- RadioButtonCollector

RadioButtonCollector::RadioButtonCollector(int32_t columns)
    : Container("radiobuttons"), columns_(std::max(1, columns)), title_(new Label("")), grid_(new GridSizer()) {
  SetSizer(grid_);
  AddChild(title_);
}

void RadioButtonCollector::SetOptions(const std::string& title, const std::vector<std::string>& texts) {
  // Each old button is detached from the container before it is deleted, so that no child entry is
  // left pointing at freed memory.
  for (RadioButton* option : options_) {
    RemoveChild(option);
    option->SetParent(nullptr);
    delete option;
  }
  options_.clear();
  // The title is taken out but not deleted: title_ still points to it, and it is added to the grid
  // again below.
  RemoveChild(title_);
  grid_->ClearSizers();
  title_->SetText(title);
  // Cell flags: centred in the cell.
  constexpr int32_t kCellFlags = 2;
  grid_->Add(title_, 0, 0, kCellFlags);
  for (size_t i = 0; i < texts.size(); ++i) {
    const int32_t index = int32_t(i);
    auto* option = new RadioButton(texts[i]);
    // The index is captured by value, since the loop variable is gone by the time a click arrives.
    option->AddChangeHandler([this, index](bool) { Select(index); });
    // selection_ survives a rebuild. If it was 2 and only two texts are given now, no button is
    // checked.
    option->SetChecked(index == selection_);
    // Row 0 belongs to the title. With three columns, option 4 lands in row 2, column 1. The
    // constructor holds columns_ to at least 1, so the division is defined.
    grid_->Add(option, index / columns_ + 1, index % columns_, kCellFlags);
    options_.push_back(option);
  }
}

// Reports nothing, unlike Select. An index that matches no option, such as -1, unchecks them all.
void RadioButtonCollector::SetSelection(int32_t index) {
  selection_ = index;
  for (size_t i = 0; i < options_.size(); ++i) options_[i]->SetChecked(int32_t(i) == index);
}

void RadioButtonCollector::Select(int32_t index) {
  SetSelection(index);
  const std::vector<SelectionCallback> selections = selections_;
  for (const SelectionCallback& selection : selections) selection(index);
}

// --- Label

Label::Label(const std::string& text, const std::string& typeName) : Component(typeName), TooltipHolder(this) {
  text_ = text;
  TFreetypeFont* font = GetFont();
  minWidth_ = 10;
  minHeight_ = LineHeight(font);
  preferredHeight_ = kFreeSize;
  preferredWidth_ = TextWidth(font, text_);
  SplitLines();
}

void Label::SplitLines() {
  if (width_ == 0) return;
  // The line ranges are about to change, so what was cached for each line no longer applies.
  for (auto& cache : lineCaches_) cache->Reset();
  TFreetypeFont* font = GetFont();
  lines_ = SplitTextLines(text_, wrap_, width_ - padding[0] - padding[2],
                          [font](const uint8_t* begin, const uint8_t* end) {
                            return font ? font->GetRangeWidth(begin, end) : 0;
                          });
}

void Label::SetText(const std::string& text) {
  text_ = text;
  textWidth_.Reset();
  // The lines are offsets into text_, so they are split again after the text is replaced.
  SplitLines();
  if (!fixedSize_) {
    TFreetypeFont* font = GetFont();
    preferredHeight_ = LineHeight(font);
    preferredWidth_ = textWidth_.Width(font, text_);
  }
}

void Label::Layout() {
  Component::Layout();
  // Must follow Component::Layout, because the break points depend on the width the label has
  // after it.
  SplitLines();
}

void Label::Measure() {
  if (fixedSize_) return;
  TFreetypeFont* font = GetFont();
  // Counts the lines of the last split, and an empty text as one line. Three lines with an advance
  // of 18 and padding of 2 above and below give 58.
  preferredHeight_ = float(std::max<size_t>(1, lines_.size())) * SkinLineAdvance(*this) + padding[1] + padding[3];
  // A fixed width is that of the text alone, so padding comes on top: 200 with 5 on either side
  // gives 210.
  preferredWidth_ = fixedWidth_ != -1 ? float(fixedWidth_) + padding[0] + padding[2]
                                      : padding[0] + textWidth_.Width(font, text_) + padding[2];
}

bool Label::HandleEvent(Event* event) {
  TrackPointer(event);
  if (event->IsLeftUp()) {
    const std::vector<ClickCallback> clicks = clicks_;
    for (const ClickCallback& click : clicks) click(0);
  }
  return true;
}

void Label::Paint() {
  Tick();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  const bool hovered = ShowsHover();
  DrawFace(rect, enabled_, hovered, false);
  DrawGlyph(rect, false);
  TFreetypeFont* font = GetFont();
  if (!font) return;
  SetTextColours(*font, NearestTextBackground(parent_), GetTextColor(enabled_, hovered, false));
  while (lineCaches_.size() < lines_.size()) lineCaches_.push_back(std::make_unique<TextCache>());
  const float advance = SkinLineAdvance(*this);
  // A text wider or taller than the label is cut at its edges, and at those
  // of every container it lies in: a long message must not run across the
  // dialog's border.
  const bool overflows = float(textWidth_.Width(font, text_)) > width_ - padding[0] - padding[2] ||
                         float(lines_.size()) * advance > height_ - padding[1] - padding[3];
  BaseContainer* root = overflows && parent_ ? GetRoot() : nullptr;
  // The rectangle is in the parent's coordinates, so the push goes through the parent. A null root
  // means the text fits, and then neither push nor pop happens.
  if (root) parent_->PushClipRect(VisibleRectInParent());
  for (size_t i = 0; i < lines_.size(); ++i)
    lineCaches_[i]->DrawRange(*font, rect.x + padding[0], rect.y + padding[1] + float(i) * advance, text_,
                              size_t(lines_[i].start), size_t(lines_[i].length));
  if (root) root->PopClipRect();
}

GuiRect Label::VisibleRectInParent() const {
  GuiRect visible = GetRect();
  // The offset of the parent's origin within the ancestor looked at.
  float dx = 0, dy = 0;
  // Walks up until an ancestor has no parent; that topmost one is not cut against. A label
  // spanning x 20 to 100, in a parent 100 wide placed at x 10 of a container 60 wide, keeps 20 to
  // 50, since that container spans -10 to 50 in the parent's coordinates.
  for (const Component* ancestor = parent_; ancestor && ancestor->GetParent(); ancestor = ancestor->GetParent()) {
    IntersectRect(visible, GuiRect{-dx, -dy, ancestor->GetWidth(), ancestor->GetHeight()});
    dx += ancestor->GetX();
    dy += ancestor->GetY();
  }
  return visible;
}

// --- Boxes and spacers

StaticBox::StaticBox(const std::string& title) : Container("staticbox"), title_(title) {}

void StaticBox::Measure() {
  Container::Measure();
  // Room for the title above the group.
  margin[0] = margin[2] = margin[3] = 5;
  // A line height of 16 gives a margin of 21. Paint puts the title 18 above the box's origin,
  // which leaves 3 free above it.
  margin[1] = LineHeight(GetFont()) + 5;
}

void StaticBox::Paint() {
  // Stored before Container::Paint, so that it is up to date when the contents are drawn.
  textBackground_ = NearestTextBackground(parent_);
  if (TFreetypeFont* font = GetFont()) {
    if (textBackground_ != -1) font->lcdBackground = textBackground_;
    DrawUncachedText(*font, PaintOrigin.x, PaintOrigin.y - 2 - LineHeight(font), title_);
  }
  Container::Paint();
}

StaticLine::StaticLine() : Component("staticline") { preferredHeight_ = 5; }

EmptySpace::EmptySpace(int32_t width, int32_t height) : Component("emptyspace") {
  minWidth_ = preferredWidth_ = float(width);
  minHeight_ = preferredHeight_ = float(height);
}

CssContainer::CssContainer(const std::string& typeName) : Container(typeName) {}

void CssContainer::Measure() {
  // The sizer needs the padding before Container::Measure runs, or the size would be worked out
  // with the earlier border.
  if (sizer_) sizer_->SetInnerBorder(padding[0], padding[1], padding[2], padding[3]);
  Container::Measure();
  // Comes last to override the measured width. Padding is not added here, unlike for a label.
  if (fixedWidth_ != -1) preferredWidth_ = float(fixedWidth_);
}

void CssContainer::Paint() {
  // Drawn before the contents, which it would otherwise cover.
  DrawFace({PaintOrigin.x, PaintOrigin.y, width_, height_}, IsEnabled(), false, false);
  Container::Paint();
}

Bar::Bar(bool vertical) : Container("bar") {
  SetSizer(new AlignSizer(vertical ? AlignSizer::kVertical : AlignSizer::kHorizontal));
  minWidth_ = preferredWidth_ = 25;
}

void Viewport::Paint() {
  DrawFace({PaintOrigin.x, PaintOrigin.y, width_, height_}, IsEnabled(), IsHovered(), false);
  // The function is null until one is set, and then only the face appears. It runs after the face,
  // so its drawing lies on top.
  if (paint_) paint_(this);
}
