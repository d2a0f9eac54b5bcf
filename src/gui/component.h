#pragma once
// The GUI tree: components that receive events, paint relative to the paint
// origin and are measured and laid out; containers route events to their
// children by hover, focus and pointer capture.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/gui_event.h"
#include "gui/gui_rect.h"

class BaseContainer;
class Container;
class CssSkinnedObject;
class ScrollPane;
class Sizer;
struct LayoutNode;
class TFreetypeFont;
class TPictureIO;

// A preferred width or height of this much leaves it to the layout.
constexpr float kFreeSize = 10000;

// A pointer drawn by the GUI itself (pointer shape 13).
struct CustomPointer {
  TPictureIO* picture = nullptr;  // not owned
  int32_t hotX = 0;
  int32_t hotY = 0;
};

// The window position of the top-left corner of the component being
// painted; containers move it around each child's Paint.
struct GuiPaintOrigin {
  float x = 0;
  float y = 0;
};
extern GuiPaintOrigin PaintOrigin;

// Sizes given at scale 1 are multiplied by this; the skin sets it.
float GetUiScale();
void SetUiScale(float scale);

// The font of debug painting; none draws outlines only. The skin sets it.
TFreetypeFont* GetGuiDebugFont();
void SetGuiDebugFont(TFreetypeFont* font);

using EventCallback = std::function<bool(Event*)>;

class Component : public EventHandler {
 public:
  explicit Component(const std::string& typeName);
  // Tells the parent, so that no routing pointer is left on this component.
  ~Component() override;

  bool HandleEvent(Event* event) override;
  virtual void Paint() {}
  virtual void SetSize(int32_t /*w*/, int32_t /*h*/) {}
  // Styles a skinned component.
  virtual void Layout();
  // Restyles a skinned component.
  virtual void ApplySkin();
  virtual void ToScreen(int32_t& x, int32_t& y);
  virtual void SetFocus();
  virtual bool SendEvent(Event* event) { return HandleEvent(event); }
  virtual void Measure() {}
  virtual void ChildRemoved(Component* /*child*/) {}
  virtual void GetPath(std::vector<std::string>& path);
  virtual int32_t GetCursor(CustomPointer*& custom);
  virtual void PushClipRect(GuiRect rect);
  virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
  virtual Component* HitTest(float /*x*/, float /*y*/) { return this; }
  virtual Component* GetFocused() { return this; }
  virtual BaseContainer* GetRoot();
  virtual void Invalidate();
  virtual void DebugPaint();
  // A left press on a hovered component moves the focus to it unless it
  // says otherwise: containers with children and switchable components.
  virtual bool HasChildren() const { return false; }
  virtual bool IsSwitchable() const { return false; }

  void SetRect(float x, float y, float width, float height);
  void SetPosition(int32_t x, int32_t y);
  GuiRect GetRect() const { return {x_, y_, width_, height_}; }
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetWidth() const { return width_; }
  float GetHeight() const { return height_; }
  void GetSize(float& width, float& height) const;
  void GetPreferredSize(float& width, float& height) const;
  // Marks the size fixed; each side that is not free is scaled by the UI scale.
  void SetPreferredSize(float width, float height);
  // In pixels as given; the size stays as fixed or free as it was.
  void ResizePreferredWidth(float width) { preferredWidth_ = width; }
  void GetMinimumSize(float& width, float& height) const;
  void SetMinimumSize(float width, float height);
  bool IsFixedSize() const { return fixedSize_; }
  // The component's skinned side, or null; the cast is made once.
  CssSkinnedObject* GetSkinned();

  void SetVisible(bool visible) { visible_ = visible; }
  bool IsVisible() const { return visible_; }
  void Hide() { visible_ = false; }
  void Disable() { enabled_ = false; }
  // Its own flag and every ancestor's.
  bool IsEnabled() const;
  bool IsHovered() const;
  bool HasFocus() const;
  bool HasCapture() const;

  void SetTypeName(const std::string& name) { typeName_ = name; }
  const std::string& GetTypeName() const { return typeName_; }
  void SetStyleClass(const std::string& name) { styleClass_ = name; }
  const std::string& GetStyleClass() const { return styleClass_; }
  Container* GetParent() const { return parent_; }
  void SetParent(Container* parent) { parent_ = parent; }
  void SetCursor(int32_t kind) { cursor_ = kind; }
  void SetCustomCursor(CustomPointer* pointer);
  void SetFocusable(bool focusable) { focusable_ = focusable; }
  bool IsFocusable() const { return focusable_; }
  ScrollPane* GetScroller() const { return scroller_; }
  void SetScroller(ScrollPane* scroller) { scroller_ = scroller; }
  void SetContentOffset(int32_t x, int32_t y);
  int32_t GetContentOffsetX() const { return contentOffsetX_; }
  int32_t GetContentOffsetY() const { return contentOffsetY_; }
  bool IsDirty() const { return dirty_; }

  // Type -1 sees every event.
  void AddHandler(int32_t type, const EventCallback& callback);
  void AddHandler(int32_t type, EventCallback&& callback);
  void RemoveHandlers(int32_t type);

  void CapturePointer();
  void ReleasePointer();
  // Clips to this component's rectangle; the root's PopClipRect ends it.
  void NotifyParent();

 protected:
  // The handler records in order; the first true ends the walk.
  bool RunHandlers(Event* event);
  // Outline and name at the paint origin.
  void DebugOutline(const std::string& text);

  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  float minWidth_ = 0, minHeight_ = 0;
  float preferredWidth_ = kFreeSize, preferredHeight_ = kFreeSize;
  struct HandlerRecord {
    int32_t type;
    EventCallback callback;
  };
  std::vector<HandlerRecord> handlers_;
  Container* parent_ = nullptr;
  int32_t contentOffsetX_ = 0, contentOffsetY_ = 0;
  ScrollPane* scroller_ = nullptr;
  int32_t cursor_ = 0;
  CustomPointer* customCursor_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  bool dirty_ = false;
  bool fixedSize_ = false;
  bool focusable_ = false;
  std::string typeName_;
  std::string styleClass_;
  CssSkinnedObject* skinned_ = nullptr;
};

class Container : public Component {
 public:
  explicit Container(const std::string& typeName);
  // Deletes the children, then the sizer.
  ~Container() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void SetSize(int32_t w, int32_t h) override;
  void Layout() override;
  void ApplySkin() override;
  void Measure() override;
  void ChildRemoved(Component* child) override;
  int32_t GetCursor(CustomPointer*& custom) override;
  Component* HitTest(float x, float y) override;
  Component* GetFocused() override;
  void DebugPaint() override;
  bool HasChildren() const override { return !children_.empty(); }

  // Appends the child and becomes its parent; the container owns it.
  void AddChild(Component* child);
  // Takes every occurrence out of the list without deleting it.
  void RemoveChild(Component* child);
  bool HasChild(const Component* child) const;
  // Empties the list without deleting the children.
  void DetachAll();
  const std::vector<Component*>& GetChildren() const { return children_; }
  // Owned from now on.
  void SetSizer(Sizer* sizer);
  // Nested aligned sizers and notebooks from a layout description ("v",
  // "h", "notebook").
  void BuildLayout(LayoutNode* node);
  Sizer* GetSizer() const { return sizer_; }
  Component* GetHoveredChild() const { return hovered_; }
  Component* GetFocusedChild() const { return focused_; }
  Component* GetCapturedChild() const { return captured_; }

 protected:
  // The child handles the event in its own coordinates; the sender's
  // coordinates are back when it returns.
  static bool DeliverTo(Component* child, Event* event);
  void PaintChildren();
  // This container and each direct child that is skinned.
  void StyleSelfAndChildren();
  void ForgetChild(Component* child);

  Sizer* sizer_ = nullptr;
  std::vector<Component*> children_;
  Component* hovered_ = nullptr;
  Component* focused_ = nullptr;
  Component* captured_ = nullptr;
};
