#pragma once
// The dialog panel: while a dialog runs, the lines the current character may
// say, wrapped into the character's dialog area, drawn in an active font for
// the hovered line and an inactive one for the rest, scrolled by two buttons
// or the wheel. A click on a line builds the dialog action of that choice,
// starts it and ends the dialog. The game control embeds one panel; its
// StartDialog and EndDialog call Start and Reset.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"

class TGAction;

// Whether a dialog part is offered: its condition and value test (the part
// need not be available).
bool IsDialogPartVisible(const TKesObjRef& part);

class TDialogPanel {
 public:
  TDialogPanel();
  TDialogPanel(const TDialogPanel&) = delete;
  TDialogPanel& operator=(const TDialogPanel&) = delete;

  void Start(const TKesObjRef& dialog);
  void Reset();
  void Draw();
  void MouseMove(const TPoint& point);
  void Click();
  // Codes 12 (wheel up) and 13 (wheel down).
  void Wheel(int32_t code);
  bool HasSelection() const { return selected_ != -1; }
  int32_t GetSelected() const { return selected_; }
  void UpdateScrollButtons();
  // The first object from the dialog up through its parents that is a
  // character; empty when none.
  TKesObjRef FindOwnerCharacter() const;

  const TKesObjRef& GetDialog() const { return dialog_; }
  const std::vector<TString>& GetLines() const { return lines_; }
  const std::vector<TRect>& GetLineRects() const { return lineRects_; }
  const std::vector<int32_t>& GetLineParts() const { return lineParts_; }
  const TKesObjRefList& GetParts() const { return parts_; }
  const TRect& GetArea() const { return area_; }
  int32_t GetScrollOffset() const { return scrollOffset_; }
  bool IsScrollUpShown() const { return scrollUpShown_; }
  bool IsScrollDownShown() const { return scrollDownShown_; }
  bool IsScrollUpHovered() const { return scrollUpHovered_; }
  bool IsScrollDownHovered() const { return scrollDownHovered_; }
  // The run the last choice started; null when none was started.
  TGAction* GetLastChoiceRun() const { return lastRun_; }

  // The wheel acts at most once in this many milliseconds.
  static constexpr uint64_t kWheelIntervalMs = 10;
  // Where the wheel reads the time; milliseconds of any monotonic clock.
  using TTickSource = uint64_t (*)();
  static void SetTickSource(TTickSource source);

 private:
  // The line is wholly inside the area from top to bottom.
  bool LineInArea(size_t line) const;
  void Choose();

  TKesObjRef dialog_;
  std::vector<TString> lines_;
  std::vector<TRect> lineRects_;
  std::vector<int32_t> lineParts_;
  TKesObjRefList parts_;
  int32_t selected_ = -1;
  bool scrollUpShown_ = false;
  bool scrollDownShown_ = false;
  bool scrollUpHovered_ = false;
  bool scrollDownHovered_ = false;
  TKesObjRef activeFont_;
  TKesObjRef inactiveFont_;
  TKesObjRef character_;
  uint64_t wheelStart_ = 0;
  TRect area_;
  TPictureIO scrollUpActive_;
  TPictureIO scrollUpInactive_;
  TPictureIO scrollDownActive_;
  TPictureIO scrollDownInactive_;
  TPictureIO background_;
  int32_t scrollOffset_ = 0;
  int32_t verticalSpace_ = 0;
  TGAction* lastRun_ = nullptr;
};
