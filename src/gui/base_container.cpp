/*
 * Routes events, painting and clipping through the root of a component tree with a stack of popups
 * above it. An event is offered to the popups from the top down and then to the child tree;
 * painting goes the other way, so the last popup lies on top. Objects queued for deletion die when
 * the next routed event starts, not inside the handler that released them. popups_ and modal_ are
 * parallel vectors and have to change together. hovered_, focused_ and captured_ do not own their
 * targets and must be cleared before a target dies.
 */
#include "gui/base_container.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "gui/draw_list.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

namespace {

BaseContainer* g_root = nullptr;

// The list is allocated once and never freed, so it can still be used while static objects are
// destroyed at exit.
std::vector<std::pair<const void*, std::function<void()>>>& GlobalDeferred() {
  static auto* list = new std::vector<std::pair<const void*, std::function<void()>>>();
  return *list;
}

// A destroy function may queue further objects. Each round therefore runs on a moved-out batch,
// and rounds repeat until nothing new was queued.
void DeleteGlobalDeferred() {
  auto& list = GlobalDeferred();
  while (!list.empty()) {
    auto batch = std::move(list);
    list.clear();
    for (auto& entry : batch) entry.second();
  }
}

// Each system cursor is made once and kept for the process.
class SdlCursorSink final : public CursorSink {
 public:
  void SetSystemCursor(int32_t kind) override {
    static constexpr std::array<SDL_SystemCursor, 13> kShapes = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEALL,   SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_HAND};
    // SDL needs its video part running to make cursors, so before that the call does nothing. The
    // range check also keeps kCursorCustom, 13, from indexing past the 13 entries 0 to 12.
    if (kind < 0 || kind >= int32_t(kShapes.size()) || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // A reference into the cache: a cursor that could not be made stays null and is tried again at
    // the next call.
    SDL_Cursor*& cursor = cursors_[size_t(kind)];
    if (!cursor) cursor = SDL_CreateSystemCursor(kShapes[size_t(kind)]);
    if (cursor) SDL_SetCursor(cursor);
  }
  void ShowSystemPointer(bool shown) override {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  }

 private:
  std::array<SDL_Cursor*, 13> cursors_{};
};

SdlCursorSink& DefaultSink() {
  static auto* sink = new SdlCursorSink();
  return *sink;
}
CursorSink* g_sink = nullptr;

bool IsKeyType(int32_t t) {
  return t == EventType::KeyDown || t == EventType::KeyRepeat || t == EventType::KeyUp || t == EventType::Char;
}
bool IsPointerType(int32_t t) { return (t >= EventType::LeftDown && t <= EventType::RightUp) || t == 12 || t == 13; }

}  // namespace

bool GuiRootOffsetOn = false;

void SetCursorSink(CursorSink* sink) { g_sink = sink; }
CursorSink* GetCursorSink() { return g_sink ? g_sink : &DefaultSink(); }

BaseContainer::BaseContainer() : Container("basecontainer") {
  dirty_ = true;
  g_root = this;
}

BaseContainer::~BaseContainer() {
  // From here on RemovePopup returns at once, so a component that takes itself off the layer in
  // its destructor does not touch lists that are being emptied.
  tornDown_ = true;
  DeleteGlobalDeferred();
  std::vector<Component*> popups;
  // Swapped into a local because each delete comes back through ChildRemoved, which erases from
  // the members.
  popups.swap(popups_);
  modal_.clear();
  hovered_ = focused_ = captured_ = nullptr;
  // Deleted with their parent still set, so that menu records that hold
  // them let go (ChildRemoved).
  for (Component* popup : popups) delete popup;
  // Taken only after the popups are gone: a popup that was also queued here has been erased by
  // ChildRemoved, so it is not deleted twice.
  std::vector<Component*> deferred;
  deferred.swap(deferred_);
  for (Component* component : deferred) delete component;
  auto menus = std::move(menusToDelete_);
  for (auto* list : {&menus, &menus_}) {
    for (auto& record : *list) {
      Component* component = record->component;
      // Cleared before the delete, so that nothing called from the destructor finds a record still
      // holding the dying component.
      record->component = nullptr;
      delete component;
    }
  }
  menus_.clear();
  // A root made later may have taken this place, and its pointer has to survive the end of this
  // one.
  if (g_root == this) g_root = nullptr;
}

BaseContainer* BaseContainer::GetGlobalRoot() { return g_root; }

// The address is the key: queuing an object a second time is ignored, so it is destroyed once.
void BaseContainer::DeferGlobal(const void* object, std::function<void()> destroy) {
  auto& list = GlobalDeferred();
  for (auto& entry : list)
    if (entry.first == object) return;
  list.emplace_back(object, std::move(destroy));
}

// Has to come before a delete, or the next event would go through a dangling pointer.
void BaseContainer::Forget(Component* component) {
  if (hovered_ == component) hovered_ = nullptr;
  if (focused_ == component) focused_ = nullptr;
  if (captured_ == component) captured_ = nullptr;
}

void BaseContainer::DeleteDeferred() {
  DeleteGlobalDeferred();
  std::vector<Component*> deferred;
  // Emptied before the loop, because a destructor may call DeleteLater. What it adds waits for the
  // next event.
  deferred.swap(deferred_);
  for (Component* component : deferred) {
    Forget(component);
    delete component;
  }
  auto menus = std::move(menusToDelete_);
  menusToDelete_.clear();
  for (auto& record : menus) {
    Component* component = record->component;
    record->component = nullptr;
    // ChildRemoved empties the record of a component that has already gone; there is nothing left
    // to delete.
    if (!component) continue;
    Forget(component);
    delete component;
  }
}

// Events carry coordinates relative to their receiver: with the mouse at x 120 and the popup at x
// 100, the popup gets 20.
void BaseContainer::SendMoveAtMouse(Component* popup) {
  Event move(EventType::MouseMove);
  move.x = int32_t(mouseX_ - popup->GetX());
  move.y = int32_t(mouseY_ - popup->GetY());
  popup->SendEvent(&move);
}

void BaseContainer::AddPopup(Component* popup) {
  if (!popup || IsPopup(popup)) return;
  float x = popup->GetX(), y = popup->GetY();
  // Pushes the popup back inside the right edge. In a root 800 wide, a popup 200 wide at x 700
  // moves to 600. One wider than the root gets a negative x.
  if (x + popup->GetWidth() > width_) x = width_ - popup->GetWidth();
  if (y + popup->GetHeight() > height_) y = height_ - popup->GetHeight();
  popup->SetRect(x, y, popup->GetWidth(), popup->GetHeight());
  popups_.push_back(popup);
  modal_.push_back(false);
  popup->SetParent(this);
  // If HandleEvent is looping over the stack right now, this makes it stop, as its index may no
  // longer fit.
  popupsChanged_ = true;
  popup->Layout();
  // The popup can open under a mouse that stands still. No move would arrive then, so the hover is
  // handed over here, with a leave for the old component and a move for the new one.
  if (popup->GetRect().Contains(mouseX_, mouseY_)) {
    if (hovered_ && hovered_ != popup) {
      Event leave(EventType::MouseLeave);
      hovered_->HandleEvent(&leave);
    }
    hovered_ = popup;
    SendMoveAtMouse(popup);
  }
}

// Unlike AddPopup, this leaves the popup where it is, even past an edge, gives it the focus, and
// lays it out only when it opens under the mouse.
void BaseContainer::AddModalPopup(Component* popup) {
  if (!popup || IsPopup(popup)) return;
  popup->SetParent(this);
  popups_.push_back(popup);
  modal_.push_back(true);
  popup->SetFocus();
  if (popup->GetRect().Contains(mouseX_, mouseY_)) {
    if (hovered_ && hovered_ != popup) {
      Event leave(EventType::MouseLeave);
      hovered_->HandleEvent(&leave);
    }
    hovered_ = popup;
    popup->Layout();
    SendMoveAtMouse(popup);
  }
}

void BaseContainer::RemovePopup(Component* popup) {
  if (tornDown_ || !popup) return;
  if (focused_ == popup) focused_ = nullptr;
  auto it = std::find(popups_.begin(), popups_.end(), popup);
  if (it != popups_.end()) {
    popupsChanged_ = true;
    // The flag goes first: its index is computed from the iterator, which the erase from popups_
    // makes invalid.
    modal_.erase(modal_.begin() + (it - popups_.begin()));
    popups_.erase(it);
    // Its parent is cleared, so it could not tell the root when it is
    // deleted later: no pointer may stay on it.
    if (hovered_ == popup) hovered_ = nullptr;
    if (captured_ == popup) captured_ = nullptr;
    popup->SetParent(nullptr);
  }
  // A component shown by ShowAtMouse belongs to its record. Moving the record to the deletion list
  // keeps the component alive until the next event, since this call may come from its own handler.
  for (size_t i = 0; i < menus_.size(); ++i) {
    if (menus_[i]->component != popup) continue;
    menusToDelete_.push_back(std::move(menus_[i]));
    menus_.erase(menus_.begin() + ptrdiff_t(i));
    break;
  }
}

bool BaseContainer::IsPopup(const Component* component) const {
  return std::find(popups_.begin(), popups_.end(), component) != popups_.end();
}

bool BaseContainer::HasVisibleModalPopup() const {
  for (size_t i = 0; i < popups_.size(); ++i)
    if (modal_[i] && popups_[i]->IsVisible()) return true;
  return false;
}

void BaseContainer::ShowAtMouse(Component* component) {
  if (!component) return;
  component->SetRect(mouseX_, mouseY_, component->GetWidth(), component->GetHeight());
  component->SetParent(this);
  component->Measure();
  Event press(EventType::LeftDown);
  component->SendEvent(&press);
  // From here the root owns the component: the record is deleted with the root, or earlier once
  // RemovePopup has moved it to the deletion list.
  auto record = std::make_unique<MenuRecord>();
  record->component = component;
  menus_.push_back(std::move(record));
}

void BaseContainer::DeleteLater(Component* component) {
  // A component already queued is not added again, as a second entry would delete it twice.
  if (!component || std::find(deferred_.begin(), deferred_.end(), component) != deferred_.end()) return;
  deferred_.push_back(component);
}

// Lets go of a child wherever the root could still paint, route to or delete it. Menu records stay
// in their lists with a null component, which DeleteDeferred skips.
void BaseContainer::ChildRemoved(Component* child) {
  auto it = std::find(popups_.begin(), popups_.end(), child);
  if (it != popups_.end()) {
    modal_.erase(modal_.begin() + (it - popups_.begin()));
    popups_.erase(it);
  }
  for (auto* list : {&menus_, &menusToDelete_})
    for (auto& record : *list)
      if (record->component == child) record->component = nullptr;
  std::erase(deferred_, child);
  Container::ChildRemoved(child);
}

bool BaseContainer::HandleEvent(Event* event) {
  const int32_t type = event->type;
  // These go straight to the child tree: they trigger no deferred deletion and are not offered to
  // the popups.
  if (type == EventType::FocusGained || type == EventType::FocusLost || type == EventType::Resized)
    return Container::HandleEvent(event);
  // Comes before any popup is looked at, so nothing queued during an earlier event is routed to
  // again.
  DeleteDeferred();
  popupsChanged_ = false;
  if (type == EventType::MouseMove) {
    mouseX_ = float(event->x);
    mouseY_ = float(event->y);
  }
  for (size_t i = popups_.size(); i-- > 0;) {
    // A handler may have shortened the stack since the last step, so the index is checked again
    // before use.
    if (i >= popups_.size()) continue;
    Component* popup = popups_[i];
    const bool modal = modal_[i];
    if (!popup->IsVisible()) continue;
    if (IsKeyType(type)) {
      // Without a focused component the key falls through to the checks below: a modal popup
      // swallows it, otherwise the next popup down and finally the child tree get their turn.
      if (focused_) {
        focused_->HandleEvent(event);
        return true;
      }
    } else if (IsPointerType(type)) {
      // Capture wins over position, so a drag keeps reaching its component after the mouse has
      // left the rectangle.
      if (captured_) {
        DeliverTo(captured_, event);
        return true;
      }
      if (popup->GetRect().Contains(float(event->x), float(event->y))) {
        if (hovered_ != popup) {
          if (hovered_) {
            Event leave(EventType::MouseLeave);
            hovered_->HandleEvent(&leave);
          }
          Event enter(EventType::MouseEnter);
          popup->HandleEvent(&enter);
          hovered_ = popup;
        }
        const bool handled = DeliverTo(popup, event);
        // The event normally ends here even if the popup did not handle it. It goes further only
        // when the handler changed hovered_, for example by removing the popup, and reported the
        // event unhandled.
        if (hovered_ == popup || handled) return true;
      } else if (modal && hovered_ == popup) {
        Event leave(EventType::MouseLeave);
        // Cleared before the leave is sent, so the handler already sees the popup as no longer
        // hovered.
        hovered_ = nullptr;
        popup->HandleEvent(&leave);
      }
    } else if (type == EventType::CaptureMouse) {
      captured_ = event->component;
    } else if (type == EventType::ReleaseMouse) {
      captured_ = nullptr;
    } else if (popup->HandleEvent(event)) {
      return true;
    }
    if (popupsChanged_) break;
    // A visible modal popup hides everything below it from the event, whether or not it was hit.
    if (modal) return true;
  }
  return Container::HandleEvent(event);
}

void BaseContainer::Paint() {
  const GuiPaintScope collecting;
  const float offset = GuiRootOffsetOn ? kGuiRootOffset : 0;
  PaintOrigin = {offset, offset};
  // Cleared before the drawing, so an Invalidate made by a component while it paints is not lost.
  dirty_ = false;
  Container::Paint();
  // Painting may change the popup layer. The loop walks a copy and asks IsPopup before touching
  // each pointer, which skips those removed meanwhile.
  std::vector<Component*> popups = popups_;
  for (Component* popup : popups) {
    if (!IsPopup(popup) || !popup->IsVisible()) continue;
    PaintOrigin.x += popup->GetX();
    PaintOrigin.y += popup->GetY();
    popup->Paint();
    // The origin is restored by subtracting the position again, so a popup must not move while it
    // paints or later ones would be drawn shifted.
    PaintOrigin.x -= popup->GetX();
    PaintOrigin.y -= popup->GetY();
  }
  PaintOrigin = {0, 0};
  // A copy, because a callback may call SetPaintCallback and change the list.
  auto callbacks = paintCallbacks_;
  for (auto& entry : callbacks) entry.second();
  // Actions queued by these actions wait for the next paint.
  auto actions = std::move(afterPaint_);
  afterPaint_.clear();
  // The action queued last runs first.
  for (size_t i = actions.size(); i-- > 0;) actions[i]();
  ApplyCursor();
}

void BaseContainer::ApplyCursor() {
  CustomPointer* custom = nullptr;
  const int32_t kind = GetCursor(custom);
  if (kind != shownKind_ || custom != shownCustom_) {
    CursorSink* sink = GetCursorSink();
    // The system pointer is switched only on entering or leaving the custom shape. Going from 2 to
    // 13 hides it; going from 13 to 0 shows it and then sets shape 0.
    if (kind == kCursorCustom && shownKind_ != kCursorCustom) sink->ShowSystemPointer(false);
    if (kind != kCursorCustom && shownKind_ == kCursorCustom) sink->ShowSystemPointer(true);
    shownKind_ = kind;
    shownCustom_ = custom;
    if (kind >= 0 && kind < kCursorCustom) sink->SetSystemCursor(kind);
  }
  if (shownKind_ == kCursorCustom && shownCustom_ && shownCustom_->picture) {
    TPictureIO* picture = shownCustom_->picture;
    if (picture->WaitForTexture(0)) {
      // Drawn at each paint, as the mouse moves without the shape changing. The hot spot lands on
      // the mouse: at x 100 with hotX 4 the picture starts at 96.
      TRect at(int32_t(mouseX_) - shownCustom_->hotX, int32_t(mouseY_) - shownCustom_->hotY, picture->GetWidth(),
               picture->GetHeight());
      picture->DrawInRect(at, 1.0f, -1);
    }
  }
}

void BaseContainer::SetSize(int32_t w, int32_t h) {
  dirty_ = true;
  width_ = float(w);
  height_ = float(h);
  Layout();
}

void BaseContainer::Layout() {
  dirty_ = true;
  Container::Layout();
}

// The topmost visible popup under the point answers, in its own coordinates, even when its answer
// is null.
Component* BaseContainer::HitTest(float x, float y) {
  for (size_t i = popups_.size(); i-- > 0;) {
    Component* popup = popups_[i];
    if (popup->IsVisible() && popup->GetRect().Contains(x, y)) return popup->HitTest(x - popup->GetX(), y - popup->GetY());
  }
  return Container::HitTest(x, y);
}

void BaseContainer::ApplyClip(const GuiRect& rect) {
  if (!GraphicsDevice) return;
  const TRect box = DeviceBox(rect);
  GraphicsDevice->EnableScissor(box.x, box.y, box.width, box.height);
}

// Clips follow the drawing when the roots are drawn offset.
TRect BaseContainer::DeviceBox(const GuiRect& r) const {
  const float offset = GuiRootOffsetOn ? kGuiRootOffset : 0;
  // The device counts y from the bottom. In a root 600 high, a rectangle at y 100 and 50 high
  // starts at 600 - 50 - 100 = 450.
  return TRect(int32_t(r.x + offset), int32_t(height_ - r.height - r.y - offset), int32_t(r.width), int32_t(r.height));
}

void BaseContainer::PushClipRect(GuiRect rect) {
  if (clips_.empty()) {
    // Only the outermost clip is grown: 10, 10, 100, 50 becomes 9, 9, 101, 52. The right edge
    // stays at 110, while the other three move out by one.
    rect = {rect.x - 1, rect.y - 1, rect.width + 1, rect.height + 2};
  } else {
    IntersectRect(rect, clips_.back());
  }
  ApplyClip(rect);
  // Pushed even when there is no device, so that pushes and pops stay paired.
  clips_.push_back(rect);
}

void BaseContainer::PopClipRect() {
  if (clips_.empty()) return;
  clips_.pop_back();
  if (clips_.empty()) {
    if (GraphicsDevice) GraphicsDevice->DisableScissor();
    return;
  }
  // The entry below was grown or intersected when it was pushed; pushing
  // it again would grow the outermost one a second time.
  ApplyClip(clips_.back());
}

void BaseContainer::ReapplyClip() {
  if (!clips_.empty()) ApplyClip(clips_.back());
}

TRect BaseContainer::GetDeviceClipRect() const {
  if (clips_.empty()) return TRect(0, 0, int32_t(width_), int32_t(height_));
  return DeviceBox(clips_.back());
}

void BaseContainer::SetPaintCallback(const void* key, std::function<void()> callback) {
  // A key has one callback. Setting it again replaces the old one and moves it to the end of the
  // running order.
  std::erase_if(paintCallbacks_, [key](const auto& entry) { return entry.first == key; });
  paintCallbacks_.emplace_back(key, std::move(callback));
}

void BaseContainer::RunAfterPaint(std::function<void()> action) { afterPaint_.push_back(std::move(action)); }

void BaseContainer::DebugPaint() {
  TFreetypeFont* font = GetGuiDebugFont();
  if (font) font->colour = 0xFFFFFF;
  PaintOrigin = {0, 0};
  Container::DebugPaint();
  for (size_t i = 0; i < popups_.size(); ++i) {
    Component* popup = popups_[i];
    if (!popup->IsVisible()) continue;
    if (GraphicsManager) {
      TRect area(int32_t(popup->GetX()), int32_t(popup->GetY()), int32_t(popup->GetWidth()),
                 int32_t(popup->GetHeight()));
      // Blacks out what was drawn beneath the popup, so its own debug drawing stays readable.
      GraphicsManager->FillRect(&area, 0, 1.0f);
    }
    PushClipRect(popup->GetRect());
    PaintOrigin = {popup->GetX(), popup->GetY()};
    popup->DebugPaint();
    PaintOrigin = {0, 0};
    PopClipRect();
  }
}
