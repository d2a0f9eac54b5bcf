#pragma once
// The root of a GUI: the child tree plus a popup layer (some entries
// modal), deletion deferred until the current event is done, the clip
// stack every component pushes to, paint callbacks and the pointer shape.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/values/geometry.h"
#include "gui/component.h"

// Pointer shapes 0 to 12 are system cursors; 13 is drawn by the GUI with the
// system pointer hidden.
constexpr int32_t kCursorCustom = 13;

// Where pointer shapes go; the default one drives SDL's cursors.
class CursorSink {
 public:
  virtual ~CursorSink() = default;
  virtual void SetSystemCursor(int32_t kind) = 0;
  virtual void ShowSystemPointer(bool shown) = 0;
};
// While set, every root is drawn (and clipped) 8 pixels right and down.
extern bool GuiRootOffsetOn;
constexpr float kGuiRootOffset = 8;

// Null puts the SDL sink back.
void SetCursorSink(CursorSink* sink);
CursorSink* GetCursorSink();

// Deletes the object before the next event that a root routes.
template <class T>
void DeleteLaterGlobal(T* object);

class BaseContainer : public Container {
 public:
  BaseContainer();
  ~BaseContainer() override;
  BaseContainer(const BaseContainer&) = delete;
  BaseContainer& operator=(const BaseContainer&) = delete;

  // The root made last and not yet destroyed.
  static BaseContainer* GetGlobalRoot();

  bool HandleEvent(Event* event) override;
  bool SendEvent(Event* event) override { return HandleEvent(event); }
  void Paint() override;
  void SetSize(int32_t w, int32_t h) override;
  void Layout() override;
  void ToScreen(int32_t&, int32_t&) override {}
  Component* HitTest(float x, float y) override;
  void PushClipRect(GuiRect rect) override;
  BaseContainer* GetRoot() override { return this; }
  void Invalidate() override { dirty_ = true; }
  void ChildRemoved(Component* child) override;
  void DebugPaint() override;

  void AddPopup(Component* popup);
  void AddModalPopup(Component* popup);
  // Off the popup layer, not deleted.
  void RemovePopup(Component* popup);
  bool IsPopup(const Component* component) const;
  bool HasVisibleModalPopup() const;
  const std::vector<Component*>& GetPopups() const { return popups_; }
  // At the mouse, measured, sent a left press; deleted once taken off the
  // popup layer.
  void ShowAtMouse(Component* component);
  void DeleteLater(Component* component);

  void SetPaintCallback(const void* key, std::function<void()> callback);
  void RunAfterPaint(std::function<void()> action);

  void PopClipRect();
  void ReapplyClip();
  // The top clip rectangle as the device takes it (y from the bottom); the
  // whole root with none.
  TRect GetDeviceClipRect() const;
  size_t GetClipDepth() const { return clips_.size(); }

  float GetMouseX() const { return mouseX_; }
  float GetMouseY() const { return mouseY_; }
  int32_t GetShownCursor() const { return shownKind_; }

  static void DeferGlobal(const void* object, std::function<void()> destroy);

 private:
  struct MenuRecord {
    Component* component = nullptr;  // owned
  };
  void DeleteDeferred();
  void Forget(Component* component);
  void ApplyClip(const GuiRect& rect);
  TRect DeviceBox(const GuiRect& rect) const;
  void ApplyCursor();
  void SendMoveAtMouse(Component* popup);

  std::vector<Component*> popups_;
  std::vector<Component*> deferred_;
  std::vector<bool> modal_;
  std::vector<std::unique_ptr<MenuRecord>> menus_;
  std::vector<std::unique_ptr<MenuRecord>> menusToDelete_;
  bool popupsChanged_ = false;
  CustomPointer* shownCustom_ = nullptr;
  int32_t shownKind_ = 0;
  float mouseX_ = 0, mouseY_ = 0;
  std::vector<std::pair<const void*, std::function<void()>>> paintCallbacks_;
  std::vector<std::function<void()>> afterPaint_;
  std::vector<GuiRect> clips_;
  bool tornDown_ = false;
};

template <class T>
void DeleteLaterGlobal(T* object) {
  if (object) BaseContainer::DeferGlobal(object, [object] { delete object; });
}
