#pragma once
// A pane that shows one content component larger than itself and adds a
// vertical and a horizontal scroll bar when the content's preferred size
// exceeds it. It scrolls by setting the content's content offset, which the
// content applies to its own painting and events. Content and pane share one
// position in the pane's parent.
#include <cstdint>

#include "gui/component.h"
#include "gui/skin_model.h"

class ScrollBar;

class ScrollPane : public Container, public CssSkinnedObject {
 public:
  // Pixels per wheel notch at construction.
  static constexpr int32_t kDefaultWheelStep = 50;

  // The pane takes the content's preferred and minimum size and owns it.
  explicit ScrollPane(Component* content);
  // No content and no bars until SetContent.
  ScrollPane();
  // Bars not shown are not children: the pane deletes them itself.
  ~ScrollPane() override;

  // Empties the child list without deleting; a null content leaves the pane
  // empty.
  void SetContent(Component* content);
  Component* GetContent() const { return content_; }
  // The content offsets become the negated bar positions.
  void SyncOffsets();
  // -1 leaves that axis alone; each axis relays the pane out.
  void ScrollTo(int32_t x, int32_t y);
  void GetContentOffset(int32_t& x, int32_t& y) const;
  void SetWheelStep(int32_t step) { wheelStep_ = step; }
  int32_t GetWheelStep() const { return wheelStep_; }
  ScrollBar* GetHorizontalBar() const { return horizontal_; }
  ScrollBar* GetVerticalBar() const { return vertical_; }
  bool IsHorizontalBarShown() const { return horizontalShown_; }
  bool IsVerticalBarShown() const { return verticalShown_; }

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Layout() override;
  void Measure() override;
  void ToScreen(int32_t& x, int32_t& y) override;
  void PushClipRect(GuiRect rect) override;
  Component* HitTest(float x, float y) override;
  void DebugPaint() override;

 private:
  void Adopt(Component* content);
  void DeleteHiddenBars();
  bool RelayoutPane(Event* event);
  // Shows or hides one bar for the content's preferred length on its axis.
  void PlaceBar(ScrollBar* bar, bool& shown, float contentLength, bool vertical);
  bool RouteShifted(Event* event);

  int32_t wheelStep_ = kDefaultWheelStep;
  Component* content_ = nullptr;
  bool horizontalShown_ = false;
  bool verticalShown_ = false;
  ScrollBar* horizontal_ = nullptr;
  ScrollBar* vertical_ = nullptr;
};
