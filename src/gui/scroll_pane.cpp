/*
 * Scrolls one content component inside a pane by setting an offset on it. A Resized event drives
 * the layout: the content gets the pane's full rectangle and is measured, PlaceBar shows or hides
 * each bar, and the content is then narrowed by the bars in view. Bar positions are the source of
 * the offsets; after a change SyncOffsets copies both to the content. Bars sit in children_ only
 * while shown, and the two shown flags must agree with that list.
 */
#include "gui/scroll_pane.h"

#include <algorithm>

#include "gui/base_container.h"
#include "gui/value_controls.h"

namespace {

// The wheel event that a pane used last. A pane routes a turn to its
// children first; a nested pane that took it marks it here, also when
// containers between the two report nothing, so the outer pane leaves it.
const Event* g_wheelTaken = nullptr;

}  // namespace

ScrollPane::ScrollPane(Component* content) : Container("scrollpane") { Adopt(content); }

ScrollPane::ScrollPane() : Container("scrollpane") {}

ScrollPane::~ScrollPane() { DeleteHiddenBars(); }

// A shown bar is in children_ and is left to the container; only the pointer is dropped. A hidden
// bar is in no list, so it is deleted here.
void ScrollPane::DeleteHiddenBars() {
  for (ScrollBar** bar : {&vertical_, &horizontal_}) {
    if (!*bar) continue;
    // In the second round vertical_ is already null while *bar is not, so the comparison still
    // picks the horizontal flag.
    const bool shown = *bar == vertical_ ? verticalShown_ : horizontalShown_;
    if (!shown) {
      (*bar)->SetParent(nullptr);
      delete *bar;
    }
    *bar = nullptr;
  }
}

void ScrollPane::Adopt(Component* content) {
  content_ = content;
  if (!content) return;
  content->SetScroller(this);
  content->GetPreferredSize(preferredWidth_, preferredHeight_);
  content->GetMinimumSize(minWidth_, minHeight_);
  horizontalShown_ = verticalShown_ = false;
  vertical_ = new ScrollBar(ScrollBar::kVertical);
  horizontal_ = new ScrollBar(ScrollBar::kHorizontal);
  for (ScrollBar* bar : {vertical_, horizontal_}) {
    bar->AddChangeHandler([this](int32_t) { SyncOffsets(); });
    // The parent is set while the bar is hidden, because PlaceBar later puts it into children_
    // directly and not through AddChild.
    bar->SetParent(this);
  }
  AddChild(content);
}

void ScrollPane::SetContent(Component* content) {
  // Shown bars are in the list; once it is emptied no bar is shown, and the
  // pane's old bars would belong to nobody.
  for (ScrollBar* bar : {vertical_, horizontal_}) RemoveChild(bar);
  // With both flags false DeleteHiddenBars deletes both bars, so the flags are reset after the
  // bars left the list and before that call.
  horizontalShown_ = verticalShown_ = false;
  DeleteHiddenBars();
  for (Component* child : children_) ForgetChild(child);
  DetachAll();
  if (content_ && content_ != content && content_->GetParent() == this) {
    content_->SetParent(nullptr);
    content_->SetScroller(nullptr);
  }
  content_ = nullptr;
  Adopt(content);
}

void ScrollPane::SyncOffsets() {
  if (!content_ || !vertical_ || !horizontal_) return;
  content_->SetContentOffset(-horizontal_->position, -vertical_->position);
}

void ScrollPane::ScrollTo(int32_t x, int32_t y) {
  if (!content_ || !vertical_ || !horizontal_) return;
  for (int32_t axis = 0; axis < 2; ++axis) {
    const int32_t coordinate = axis == 0 ? x : y;
    if (coordinate == -1) continue;
    content_->Measure();
    float contentWidth = 0, contentHeight = 0;
    content_->GetPreferredSize(contentWidth, contentHeight);
    ScrollBar* bar = axis == 0 ? horizontal_ : vertical_;
    bar->page = int32_t(axis == 0 ? width_ : height_);
    bar->total = int32_t(axis == 0 ? contentWidth : contentHeight);
    bar->position = coordinate;
    bar->ClampPosition();
    if (axis == 0) {
      content_->SetContentOffset(-bar->position, content_->GetContentOffsetY());
    } else {
      content_->SetContentOffset(content_->GetContentOffsetX(), -bar->position);
    }
    Event relayout(EventType::Resized);
    HandleEvent(&relayout);
  }
}

void ScrollPane::GetContentOffset(int32_t& x, int32_t& y) const {
  x = content_ ? content_->GetContentOffsetX() : 0;
  y = content_ ? content_->GetContentOffsetY() : 0;
}

// The content and the bars are placed in the coordinates of the pane's parent, so the event is
// shifted by the pane's position: with the pane at 30, 40 a click at 5, 6 is routed as 35, 46. The
// locals make sure the same amount comes off again, even if the pane moves meanwhile.
bool ScrollPane::RouteShifted(Event* event) {
  const int32_t dx = int32_t(x_), dy = int32_t(y_);
  event->x += dx;
  event->y += dy;
  Container::HandleEvent(event);
  event->x -= dx;
  event->y -= dy;
  return true;
}

void ScrollPane::PlaceBar(ScrollBar* bar, bool& shown, float contentLength, bool vertical) {
  const float paneLength = vertical ? height_ : width_;
  // Content of free size takes what it gets and needs no bar. A pane 200 high with content 500
  // high shows the bar with page 200 and total 500; content of exactly 200 shows none.
  if (contentLength != kFreeSize && contentLength > paneLength) {
    if (!shown) children_.insert(children_.begin(), bar);
    float barWidth = 0, barHeight = 0;
    bar->GetPreferredSize(barWidth, barHeight);
    if (vertical) {
      bar->SetRect(x_ + width_ - barWidth, y_, barWidth, height_);
    } else {
      bar->SetRect(x_, y_ + height_ - barHeight, width_, barHeight);
    }
    shown = true;
    bar->page = int32_t(paneLength);
    bar->total = int32_t(contentLength);
    // A content that shrank but still overflows keeps no offset past its end.
    const int32_t before = bar->position;
    bar->ClampPosition();
    if (bar->position != before) SyncOffsets();
  } else if (shown) {
    RemoveChild(bar);
    bar->position = 0;
    bar->ClampPosition();
    shown = false;
    SyncOffsets();
  }
}

bool ScrollPane::RelayoutPane(Event* event) {
  if (!content_) return true;
  content_->SetRect(x_, y_, width_, height_);
  content_->HandleEvent(event);
  content_->Measure();
  if (auto* skinned = dynamic_cast<CssSkinnedObject*>(content_))
    std::copy(std::begin(skinned->margin), std::end(skinned->margin), std::begin(margin));
  float contentWidth = 0, contentHeight = 0;
  content_->GetPreferredSize(contentWidth, contentHeight);
  // Each bar is decided against the full pane, so the strip one bar takes does not bring up the
  // other. With a bar 16 wide a pane 200 wide leaves the content 184.
  PlaceBar(vertical_, verticalShown_, contentHeight, true);
  PlaceBar(horizontal_, horizontalShown_, contentWidth, false);
  float w = 0, h = 0;
  content_->GetSize(w, h);
  if (verticalShown_) w -= vertical_->GetWidth();
  if (horizontalShown_) h -= horizontal_->GetHeight();
  content_->SetRect(content_->GetX(), content_->GetY(), w, h);
  return true;
}

bool ScrollPane::HandleEvent(Event* event) {
  switch (event->type) {
    case EventType::KeyDown:
    case EventType::KeyRepeat:
    case EventType::KeyUp:
    case EventType::Char:
      if (content_) content_->HandleEvent(event);
      return true;
    case EventType::LeftDown:
    case EventType::LeftUp:
    case EventType::MiddleDown:
    case EventType::MiddleUp:
    case EventType::RightDown:
    case EventType::RightUp:
    case EventType::DoubleClick:
    case EventType::MouseMove:
    case EventType::MouseEnter:
    case EventType::MouseLeave: return RouteShifted(event);
    case EventType::WheelForward:
    case EventType::WheelBackward: {
      RunHandlers(event);
      // Cleared before the child runs: a later event can have the address of an earlier one, and
      // an old mark would then match.
      g_wheelTaken = nullptr;
      const bool childTook = hovered_ && hovered_->HandleEvent(event);
      if (childTook || g_wheelTaken == event) {
        g_wheelTaken = event;
        return true;
      }
      ScrollBar* bar = nullptr;
      if (event->alt && horizontalShown_) {
        bar = horizontal_;
      } else if (verticalShown_) {
        bar = vertical_;
      }
      if (bar) {
        bar->position -= wheelStep_ * event->wheel;
        bar->ClampPosition();
        SyncOffsets();
      }
      // Taken also when no bar is shown or the bar is at its end, so an outer pane does not scroll
      // instead.
      g_wheelTaken = event;
      return true;
    }
    case EventType::Resized: return RelayoutPane(event);
    default: return Container::HandleEvent(event);
  }
}

void ScrollPane::Paint() {
  if (!content_) return;
  float oldWidth = 0, oldHeight = 0;
  content_->GetPreferredSize(oldWidth, oldHeight);
  Measure();
  float newWidth = 0, newHeight = 0;
  content_->GetPreferredSize(newWidth, newHeight);
  // Content that changed since the last layout gets its bars in this frame. Whole pixels are
  // compared, so a change from 80.2 to 80.4 costs no relayout.
  if (int32_t(oldWidth) != int32_t(newWidth) || int32_t(oldHeight) != int32_t(newHeight)) {
    Event relayout(EventType::Resized);
    HandleEvent(&relayout);
  }
  PushClipRect(GetRect());
  content_->Paint();
  // Without a parent no clip was pushed.
  if (parent_)
    if (BaseContainer* root = GetRoot()) root->PopClipRect();
  for (ScrollBar* bar : {vertical_, horizontal_}) {
    const bool shown = bar == vertical_ ? verticalShown_ : horizontalShown_;
    if (!shown) continue;
    // Bar rectangles are in the parent's coordinates but PaintOrigin stands at the pane, so only
    // the difference is added: pane at 30, bar at 214, shift 184.
    const float dx = bar->GetX() - x_, dy = bar->GetY() - y_;
    PaintOrigin.x += dx;
    PaintOrigin.y += dy;
    bar->Paint();
    PaintOrigin.x -= dx;
    PaintOrigin.y -= dy;
  }
}

void ScrollPane::Layout() {
  Event relayout(EventType::Resized);
  HandleEvent(&relayout);
  ApplyStyleIfSkinned(this);
  if (content_) content_->Layout();
}

void ScrollPane::Measure() {
  if (vertical_) ApplyStyleIfSkinned(vertical_);
  if (horizontal_) ApplyStyleIfSkinned(horizontal_);
  if (content_) content_->Measure();
}

void ScrollPane::ToScreen(int32_t& x, int32_t& y) {
  // A list box scrolls its rows itself.
  if (content_ && content_->GetTypeName() != "listbox") {
    x += content_->GetContentOffsetX();
    y += content_->GetContentOffsetY();
  }
  if (parent_) parent_->ToScreen(x, y);
}

void ScrollPane::PushClipRect(GuiRect rect) {
  if (!parent_) return;
  if (content_) {
    // Scrolling must not move the clip past the content's top left: a rectangle at y 40 with an
    // offset of -120 would start at -80 and is held at the content's y.
    rect.x = std::max(rect.x + float(content_->GetContentOffsetX()), content_->GetX());
    rect.y = std::max(rect.y + float(content_->GetContentOffsetY()), content_->GetY());
  }
  parent_->PushClipRect(rect);
}

Component* ScrollPane::HitTest(float x, float y) { return content_ ? content_->HitTest(x, y) : this; }

void ScrollPane::DebugPaint() {
  if (content_) content_->DebugPaint();
}
