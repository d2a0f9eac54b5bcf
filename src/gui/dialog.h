#pragma once
// Movable, resizable windows on the root's popup layer: a title bar, an
// optional close button and a content container laid out by a sizer; and
// the message and option dialogs built on them.
#include <cstdint>
#include <functional>
#include <string>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"
#include "gui/widgets.h"

class BaseContainer;

// The look of a dialog's title bar; styled under the dialog, never placed.
class DialogTitle : public CssSkinnedObject, public Component {
 public:
  DialogTitle() : Component("dialogtitle") {}
};

class Dialog : public CssSkinnedObject, public Container {
 public:
  using CloseCallback = std::function<void(bool)>;
  enum DragMode : int32_t { kNoDrag = 0, kLeftEdge = 1, kRightEdge = 2, kTopEdge = 3, kBottomEdge = 4, kMoving = 5 };

  Dialog();
  ~Dialog() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Layout() override;
  void Measure() override {}
  void DebugPaint() override;

  void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return title_; }
  void SetClosable(bool closable) { closable_ = closable; }
  bool IsClosable() const { return closable_; }
  void SetFitToContent() { fitToContent_ = true; }
  bool IsFitToContent() const { return fitToContent_; }
  void SetContentSizer(Sizer* sizer);
  CssContainer* GetContent() const { return content_; }
  void SetScaledRect(float x, float y, float width, float height);

  void Show(BaseContainer* root);
  void ShowModal(BaseContainer* root, CloseCallback callback);
  void ShowModalSmall(BaseContainer* root, CloseCallback callback);
  void ShowModalLarge(BaseContainer* root, CloseCallback callback);
  // Reports the result, leaves the popup layer and is deleted before the
  // next routed event.
  void Close(bool result);

  int32_t GetDragMode() const { return dragMode_; }
  int32_t GetTitleHeight() const { return titleHeight_; }
  // Where the close style's face places itself; none without that face.
  bool GetCloseRect(GuiRect& rect) const;
  DialogTitle& GetTitleStyle() { return titleStyle_; }
  ItemStyle& GetCloseStyle() { return closeStyle_; }

 private:
  void CentreOn(BaseContainer* root);
  bool PointerOnClose() const;
  void SetRootCursor(int32_t kind);

  DialogTitle titleStyle_;
  ItemStyle closeStyle_{"close"};
  CloseCallback closeCallback_;
  TextCache titleCache_;
  std::string title_ = "Dialog";
  float anchorX_ = 0, anchorY_ = 0;
  float lastX_ = 0, lastY_ = 0;
  int32_t titleHeight_ = 0;
  int32_t dragMode_ = kNoDrag;
  bool fitToContent_ = false;
  CssContainer* content_;  // the only initial child
  bool closable_ = true;
};

// A message with one button (true) or two (true, false).
class MessageDialog : public Dialog {
 public:
  MessageDialog(const std::string& message, const std::string& title, bool twoButtons);
  // Process-wide captions; empty until set.
  static void SetButtonCaptions(const std::string& single, const std::string& first, const std::string& second);
  static const std::string& SingleCaption();
  static const std::string& FirstCaption();
  static const std::string& SecondCaption();

 protected:
  // Content of both kinds of message dialog: the wrapped message and an
  // empty row for the buttons.
  MessageDialog(const std::string& message, const std::string& title);
  void AddButton(const std::string& caption, const std::function<void()>& click);

 private:
  AlignSizer* buttons_ = nullptr;
};

// A message with up to four choices; an empty caption gives no button.
class OptionDialog : public MessageDialog {
 public:
  OptionDialog(const std::string& message, const std::string& title, const std::string& caption1,
               const std::string& caption2, const std::string& caption3, const std::string& caption4);
  // 0 to 3, or -1 when closed otherwise.
  int32_t GetChosenOption() const { return chosen_; }

 private:
  int32_t chosen_ = -1;
};
