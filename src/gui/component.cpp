/*
 * Carries events, painting and layout through a tree of nested rectangles. Mouse, key and focus
 * events enter a container, run its own handlers and go on to a child picked by capture, hover or
 * focus, while focus, capture and clip requests climb through parent_. Painting shifts the shared
 * PaintOrigin by a child's position before drawing it and takes the shift back afterwards. Layout
 * styles first, then lets the sizer place the children, then sends Resized down the tree. A
 * container owns its children, and a dying child reports to its parent so that list and routing
 * pointers drop it.
 */
#include "gui/component.h"

#include <algorithm>

#include "foundation/values/geometry.h"
#include "gui/base_container.h"
#include "gui/sizer.h"
#include "gui/skin_model.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

GuiPaintOrigin PaintOrigin;

namespace {
// Read when SetPreferredSize runs, so a later change does not rescale sizes already stored.
float g_uiScale = 1.0f;
TFreetypeFont* g_debugFont = nullptr;

// The component field says whom the event is about; a container receiving it stores that pointer
// as its focused or captured child.
Event MakeNamed(int32_t type, Component* component) {
  Event e(type);
  e.component = component;
  return e;
}
}  // namespace

float GetUiScale() { return g_uiScale; }
void SetUiScale(float scale) { g_uiScale = scale; }
TFreetypeFont* GetGuiDebugFont() { return g_debugFont; }
void SetGuiDebugFont(TFreetypeFont* font) { g_debugFont = font; }

// ---- Component

Component::Component(const std::string& typeName) : typeName_(typeName) {}

// The derived parts are already destroyed here, so ChildRemoved may compare the pointer but must
// not use the child. A parent being destroyed sets parent_ to null first to skip this call.
Component::~Component() {
  if (parent_) parent_->ChildRemoved(this);
}

bool Component::RunHandlers(Event* event) {
  // By index: a handler may add handlers while it runs.
  for (size_t i = 0; i < handlers_.size(); ++i) {
    if (handlers_[i].type != -1 && handlers_[i].type != event->type) continue;
    // A copy, because a handler that adds another can make the vector reallocate and destroy the
    // stored callback while it runs.
    EventCallback callback = handlers_[i].callback;
    if (callback && callback(event)) return true;
  }
  return false;
}

bool Component::HandleEvent(Event* event) { return RunHandlers(event); }

void Component::Layout() { ApplyStyleIfSkinned(this); }

CssSkinnedObject* Component::GetSkinned() {
  // A null is not kept: during construction the skinned part is not seen yet.
  if (!skinned_) skinned_ = dynamic_cast<CssSkinnedObject*>(this);
  return skinned_;
}
void Component::ApplySkin() { RestyleIfSkinned(this); }

// Each level adds its own position, cut to whole pixels, and passes the point up. Point (3, 4) in
// a component at (10.7, 20) whose topmost parent is at (100, 50) becomes (113, 74).
void Component::ToScreen(int32_t& x, int32_t& y) {
  x += int32_t(x_);
  y += int32_t(y_);
  if (parent_) parent_->ToScreen(x, y);
}

// The parent hears first, so the child that had the focus gets FocusLost before this one gets
// FocusGained. The parent is skipped when it already has this child focused.
void Component::SetFocus() {
  Event focus = MakeNamed(EventType::FocusGained, this);
  if (parent_ && parent_->GetFocusedChild() != this) parent_->SendEvent(&focus);
  SendEvent(&focus);
}

void Component::GetPath(std::vector<std::string>& path) {
  if (parent_) parent_->GetPath(path);
  path.push_back(typeName_);
}

int32_t Component::GetCursor(CustomPointer*& custom) {
  custom = customCursor_;
  return cursor_;
}

// The rectangle arrives in this component's coordinates and leaves in its parent's, one level per
// call.
void Component::PushClipRect(GuiRect rect) {
  if (!parent_) return;
  rect.x += x_;
  rect.y += y_;
  parent_->PushClipRect(rect);
}

BaseContainer* Component::GetRoot() { return parent_ ? parent_->GetRoot() : BaseContainer::GetGlobalRoot(); }

void Component::Invalidate() {
  dirty_ = true;
  BaseContainer* root = GetRoot();
  // GetRoot on the root can return the root itself; without the comparison Invalidate would then
  // call itself without end.
  if (root && root != static_cast<Component*>(this)) root->Invalidate();
}

void Component::DebugOutline(const std::string& text) {
  if (!GraphicsManager) return;
  TRect outline(int32_t(PaintOrigin.x), int32_t(PaintOrigin.y), int32_t(width_) - 2, int32_t(height_) - 2);
  GraphicsManager->DrawRect(&outline, 0xffff, 0.7f);
  if (TFreetypeFont* font = GetGuiDebugFont()) {
    font->DrawText(PaintOrigin.x + 5, PaintOrigin.y + 5, text, 1.0f, -1, -1, nullptr, false);
  }
}

void Component::DebugPaint() { DebugOutline(typeName_); }

void Component::SetRect(float x, float y, float width, float height) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
}

void Component::SetPosition(int32_t x, int32_t y) {
  x_ = float(x);
  y_ = float(y);
}

void Component::GetSize(float& width, float& height) const {
  width = width_;
  height = height_;
}

void Component::GetPreferredSize(float& width, float& height) const {
  width = preferredWidth_;
  height = preferredHeight_;
}

// A free side must keep its exact value to be recognised: at scale 1.5, 200 by kFreeSize becomes
// 300 by 10000, not 15000. The fixed flag makes Container::Measure return early, so the sizer
// cannot overwrite these sizes.
void Component::SetPreferredSize(float width, float height) {
  fixedSize_ = true;
  preferredWidth_ = width != kFreeSize ? width * GetUiScale() : width;
  preferredHeight_ = height != kFreeSize ? height * GetUiScale() : height;
}

void Component::GetMinimumSize(float& width, float& height) const {
  width = minWidth_;
  height = minHeight_;
}

void Component::SetMinimumSize(float width, float height) {
  minWidth_ = width;
  minHeight_ = height;
}

bool Component::IsEnabled() const {
  for (const Component* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

// Hover, focus and capture are stored in the parent, so a component without one answers false to
// all three.
bool Component::IsHovered() const { return parent_ && parent_->GetHoveredChild() == this; }
bool Component::HasFocus() const { return parent_ && parent_->GetFocusedChild() == this; }
bool Component::HasCapture() const { return parent_ && parent_->GetCapturedChild() == this; }

void Component::SetCustomCursor(CustomPointer* pointer) {
  customCursor_ = pointer;
  cursor_ = 13;
}

// Container uses the offset only while scroller_ is set: it is added when painting and subtracted
// from event positions.
void Component::SetContentOffset(int32_t x, int32_t y) {
  contentOffsetX_ = x;
  contentOffsetY_ = y;
}

void Component::AddHandler(int32_t type, const EventCallback& callback) { handlers_.push_back({type, callback}); }
void Component::AddHandler(int32_t type, EventCallback&& callback) {
  handlers_.push_back({type, std::move(callback)});
}

// An exact match: -1 removes just the records that see every event, and removing another type
// leaves those in place.
void Component::RemoveHandlers(int32_t type) {
  std::erase_if(handlers_, [type](const HandlerRecord& r) { return r.type == type; });
}

void Component::CapturePointer() {
  if (!parent_) return;
  Event e = MakeNamed(EventType::CaptureMouse, this);
  parent_->SendEvent(&e);
}

void Component::ReleasePointer() {
  if (!parent_) return;
  Event e = MakeNamed(EventType::ReleaseMouse, this);
  parent_->SendEvent(&e);
}

void Component::NotifyParent() {
  if (parent_) parent_->PushClipRect(GetRect());
}

// ---- Container

Container::Container(const std::string& typeName) : Component(typeName) {}

Container::~Container() {
  std::vector<Component*> children;
  // The list and routing pointers are emptied before any child dies, so a child's destructor
  // reaching back here finds nothing stale.
  children.swap(children_);
  hovered_ = focused_ = captured_ = nullptr;
  for (Component* child : children) {
    // Already leaving: the child need not report back.
    if (child->GetParent() == this) child->SetParent(nullptr);
    delete child;
  }
  delete sizer_;
}

// A child at (40, 10) sees an event at (55, 12) as (15, 2). The saved numbers are put back instead
// of adding the position again, so the result holds even if the child moves or changes the event.
bool Container::DeliverTo(Component* child, Event* event) {
  const int32_t x = event->x, y = event->y;
  event->x -= int32_t(child->GetX());
  event->y -= int32_t(child->GetY());
  const bool handled = child->HandleEvent(event);
  event->x = x;
  event->y = y;
  return handled;
}

bool Container::HandleEvent(Event* event) {
  const bool scrolled = scroller_ != nullptr;
  // Read once, so the amount put back at the end equals the amount taken off even if a handler
  // scrolls meanwhile. With an offset of -30, y 10 becomes 40 in the content.
  const int32_t offsetX = contentOffsetX_, offsetY = contentOffsetY_;
  if (scrolled) {
    event->x -= offsetX;
    event->y -= offsetY;
  }
  // A handler returning true ends only the handler walk; the event is still routed to the
  // children.
  RunHandlers(event);
  bool result = false;
  switch (event->type) {
    case EventType::FocusGained: {
      Component* named = event->component;
      // This is the second half of the container's own SetFocus: the parent has been told already
      // and no child changes.
      if (named == this) {
        result = true;
        break;
      }
      Component* old = focused_;
      // Set before FocusLost goes out, so the old child's HasFocus is already false when it hears
      // of the loss.
      focused_ = named;
      if (old && old != named) {
        Event lost(EventType::FocusLost);
        old->SendEvent(&lost);
      }
      // The claim climbs with this container named in place of the child, until a level already
      // has that branch focused.
      if (parent_ && parent_->GetFocusedChild() != this) {
        Event up(EventType::FocusGained);
        up.component = this;
        parent_->SendEvent(&up);
      }
      break;
    }
    case EventType::FocusLost:
      if (focused_) focused_->HandleEvent(event);
      focused_ = nullptr;
      break;
    case EventType::KeyDown:
    case EventType::KeyRepeat:
    case EventType::KeyUp:
    case EventType::Char:
      if (focused_) focused_->HandleEvent(event);
      break;
    case EventType::LeftDown:
    case EventType::LeftUp:
    case EventType::MiddleDown:
    case EventType::MiddleUp:
    case EventType::RightDown:
    case EventType::RightUp:
    case EventType::DoubleClick:
      // Capture outranks hover: the captured child gets the button wherever the pointer is, and
      // its answer is replaced by true.
      if (captured_) {
        DeliverTo(captured_, event);
        result = true;
      } else if (hovered_) {
        Component* target = hovered_;
        // Focus moves before the press is delivered. A container with children is passed over,
        // because the same test runs again inside it for its own hovered child.
        if (event->type == EventType::LeftDown && !target->IsSwitchable() && !target->HasChildren())
          target->SetFocus();
        result = DeliverTo(target, event);
      } else if (event->type == EventType::LeftDown) {
        SetFocus();
      }
      break;
    case EventType::MouseMove: {
      if (captured_) {
        DeliverTo(captured_, event);
        result = true;
        break;
      }
      for (Component* child : children_) {
        if (!child->IsVisible() || !child->GetRect().Contains(float(event->x), float(event->y))) continue;
        // Crossing to another child sends leave to the old one, then enter to the new one, and
        // only then the move itself.
        if (child != hovered_) {
          if (hovered_) {
            Event leave(EventType::MouseLeave);
            hovered_->HandleEvent(&leave);
          }
          Event enter(EventType::MouseEnter);
          child->HandleEvent(&enter);
        }
        hovered_ = child;
        result = DeliverTo(child, event);
        break;
      }
      // Acts mainly when the pointer has left the hovered child without reaching another; hovered_
      // is cleared first, so IsHovered is false during the leave.
      if (hovered_ && !hovered_->GetRect().Contains(float(event->x), float(event->y))) {
        Event leave(EventType::MouseLeave);
        Component* old = hovered_;
        hovered_ = nullptr;
        old->HandleEvent(&leave);
      }
      break;
    }
    case EventType::MouseLeave:
      if (hovered_) {
        Component* old = hovered_;
        hovered_ = nullptr;
        old->HandleEvent(event);
      }
      break;
    case EventType::WheelForward:
    case EventType::WheelBackward:
    case EventType::Pointer25:
    case EventType::Pointer26:
    case EventType::FileDropped:
      if (hovered_) hovered_->HandleEvent(event);
      break;
    case EventType::Resized: {
      // A copy: a child's relayout may add or remove children.
      std::vector<Component*> children = children_;
      for (size_t i = 0; i < children.size(); ++i) {
        Component* child = children[i];
        // Where it was, it is still listed; only after a change is the list searched.
        if ((i < children_.size() && children_[i] == child) || HasChild(child)) child->HandleEvent(event);
      }
      break;
    }
    // Every ancestor container stores the branch below it, so later mouse events follow captured_
    // down to the component that asked.
    case EventType::CaptureMouse:
      captured_ = event->component;
      if (parent_) {
        Event up(EventType::CaptureMouse);
        up.component = this;
        parent_->SendEvent(&up);
      }
      break;
    case EventType::ReleaseMouse:
      captured_ = nullptr;
      if (parent_) {
        Event up(EventType::ReleaseMouse);
        up.component = this;
        parent_->SendEvent(&up);
      }
      break;
    default:
      break;
  }
  if (scrolled) {
    event->x += offsetX;
    event->y += offsetY;
  }
  return result;
}

void Container::PaintChildren() {
  for (size_t i = 0; i < children_.size(); ++i) {
    Component* child = children_[i];
    if (!child->IsVisible()) continue;
    // Kept in locals so that the same shift is taken back even if Paint moves the child.
    const float cx = child->GetX(), cy = child->GetY();
    PaintOrigin.x += cx;
    PaintOrigin.y += cy;
    child->Paint();
    PaintOrigin.x -= cx;
    PaintOrigin.y -= cy;
  }
}

void Container::Paint() {
  const bool scrolled = scroller_ != nullptr;
  const int32_t offsetX = contentOffsetX_, offsetY = contentOffsetY_;
  if (scrolled) {
    // The clip is this container's own rectangle and does not scroll; only the origin of the
    // children does. The PopClipRect below ends it.
    NotifyParent();
    PaintOrigin.x += float(offsetX);
    PaintOrigin.y += float(offsetY);
  }
  PaintChildren();
  if (scrolled) {
    if (BaseContainer* root = GetRoot()) root->PopClipRect();
    PaintOrigin.x -= float(offsetX);
    PaintOrigin.y -= float(offsetY);
  }
}

void Container::SetSize(int32_t w, int32_t h) {
  width_ = float(w);
  height_ = float(h);
  Layout();
}

void Container::StyleSelfAndChildren() {
  ApplyStyleIfSkinned(this);
  for (Component* child : children_) ApplyStyleIfSkinned(child);
}

void Container::Layout() {
  StyleSelfAndChildren();
  if (sizer_) {
    // Scrolled content grows to its preferred size but does not shrink: 200 wide with 350
    // preferred becomes 350, while 400 stays. A free side is left out, or it would grow to 10000.
    if (scroller_) {
      Measure();
      if (preferredWidth_ != kFreeSize && width_ < preferredWidth_) width_ = preferredWidth_;
      if (preferredHeight_ != kFreeSize && height_ < preferredHeight_) height_ = preferredHeight_;
    }
    sizer_->Place();
  }
  Event relayout(EventType::Resized);
  SendEvent(&relayout);
}

void Container::ApplySkin() {
  Component::ApplySkin();
  // A copy, so the loop holds if restyling a child changes the list.
  std::vector<Component*> children = children_;
  for (Component* child : children) child->ApplySkin();
}

void Container::Measure() {
  if (!sizer_ || fixedSize_) return;
  StyleSelfAndChildren();
  sizer_->Measure();
  preferredWidth_ = sizer_->GetPreferredWidth();
  preferredHeight_ = sizer_->GetPreferredHeight();
}

// Only compares and clears, sending no leave or focus events, since the child may be half
// destroyed.
void Container::ForgetChild(Component* child) {
  if (hovered_ == child) hovered_ = nullptr;
  if (focused_ == child) focused_ = nullptr;
  if (captured_ == child) captured_ = nullptr;
}

void Container::ChildRemoved(Component* child) {
  ForgetChild(child);
  // A child deleted while still listed would leave a dangling entry.
  std::erase(children_, child);
}

int32_t Container::GetCursor(CustomPointer*& custom) {
  if (hovered_) {
    CustomPointer* childCustom = nullptr;
    const int32_t kind = hovered_->GetCursor(childCustom);
    // Kind 0 means the child has no wish, so this container's own cursor is used instead.
    if (kind != 0) {
      custom = childCustom;
      return kind;
    }
  }
  return Component::GetCursor(custom);
}

Component* Container::HitTest(float x, float y) {
  // Backwards, because children painted later lie on top.
  for (size_t i = children_.size(); i-- > 0;) {
    Component* child = children_[i];
    if (child->IsVisible() && child->GetRect().Contains(x, y)) return child->HitTest(x - child->GetX(), y - child->GetY());
  }
  return this;
}

Component* Container::GetFocused() { return focused_ ? focused_->GetFocused() : this; }

void Container::DebugPaint() {
  if (sizer_) {
    sizer_->DebugPaint();
    return;
  }
  DebugOutline("Empty");
  for (Component* child : children_) {
    PaintOrigin.x += child->GetX();
    PaintOrigin.y += child->GetY();
    child->DebugPaint();
    PaintOrigin.x -= child->GetX();
    PaintOrigin.y -= child->GetY();
  }
}

// A former parent is not told, so the child must be taken off its list first, or both would own
// it.
void Container::AddChild(Component* child) {
  if (!child) return;
  children_.push_back(child);
  child->SetParent(this);
}

// Ownership goes to the caller. The child's parent_ still points here until it is given another.
void Container::RemoveChild(Component* child) {
  std::erase(children_, child);
  ForgetChild(child);
}

bool Container::HasChild(const Component* child) const {
  return std::find(children_.begin(), children_.end(), child) != children_.end();
}

void Container::DetachAll() { children_.clear(); }

void Container::SetSizer(Sizer* sizer) {
  // Setting the same sizer again keeps it; null deletes the old one and leaves the container
  // without.
  if (sizer_ != sizer) delete sizer_;
  sizer_ = sizer;
  if (sizer_) sizer_->SetOwner(this);
}
