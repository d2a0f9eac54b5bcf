/*
 * Runs dialogs as popups of a root container. Showing a dialog puts it on the popup layer and
 * centres it; from then on events drag, resize or close it, Layout turns the styles into a title
 * height and a content rectangle, and Paint draws face, title and close face before the children.
 * A press stores the drag mode that later moves and the release act on, while the last move's
 * position serves the close test in events and painting alike. The message dialogs fill the
 * content with a column of text and buttons whose clicks end in Close.
 */
#include "gui/dialog.h"

#include <algorithm>
#include <cmath>

#include "gui/base_container.h"
#include "gui/sizer.h"
#include "gui/tooltip.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

namespace {

// Within this many pixels of an edge a press resizes.
constexpr float kEdgeZone = 4;
constexpr float kMinimumWidth = 100;
constexpr float kMinimumHeight = 300;
constexpr float kResizedMinimum = 300;
constexpr int32_t kKeyEscape = 36;

constexpr int32_t kCursorArrow = 1;
constexpr int32_t kCursorSizeWE = 8;
constexpr int32_t kCursorSizeNS = 9;

struct Captions {
  std::string single, first, second;
};
// Allocated once and not destroyed, so the references handed out by the caption getters stay valid
// until the process ends.
Captions& ButtonCaptions() {
  static auto* captions = new Captions();
  return *captions;
}

}  // namespace

// ---- Dialog

Dialog::Dialog() : Container("dialog"), content_(new CssContainer("content")) {
  const float scale = GetUiScale();
  SetRect(0, 0, 600 * scale, 600 * scale);
  AddChild(content_);
}

// The styles name the dialog as parent without being children; their own
// destructors tell it, which is harmless while the dialog still exists.
Dialog::~Dialog() = default;

// The cache holds the title as last drawn, so it is reset for the next Paint to build the new
// text.
void Dialog::SetTitle(const std::string& title) {
  title_ = title;
  titleCache_.Reset();
}

void Dialog::SetContentSizer(Sizer* sizer) { content_->SetSizer(sizer); }

void Dialog::SetScaledRect(float x, float y, float width, float height) {
  const float scale = GetUiScale();
  SetRect(x * scale, y * scale, width * scale, height * scale);
}

// A 600 wide dialog on an 800 wide root lands at x = 100; one larger than the root gets a negative
// position.
void Dialog::CentreOn(BaseContainer* root) {
  SetRect(root->GetWidth() * 0.5f - width_ * 0.5f, root->GetHeight() * 0.5f - height_ * 0.5f, width_, height_);
}

void Dialog::Show(BaseContainer* root) {
  if (!root) return;
  root->AddPopup(this);
  CentreOn(root);
}

// With a null root nothing is stored, so the callback is not called.
void Dialog::ShowModal(BaseContainer* root, CloseCallback callback) {
  if (!root) return;
  closeCallback_ = std::move(callback);
  root->AddModalPopup(this);
  // Layout must precede centring: a dialog fitted to its content gets its height there.
  Layout();
  CentreOn(root);
}

void Dialog::ShowModalSmall(BaseContainer* root, CloseCallback callback) {
  const float scale = GetUiScale();
  // Only the size matters here, as ShowModal centres the dialog afterwards.
  SetRect(x_, y_, 400 * scale, 200 * scale);
  ShowModal(root, std::move(callback));
}

void Dialog::ShowModalLarge(BaseContainer* root, CloseCallback callback) {
  const float scale = GetUiScale();
  SetRect(x_, y_, 600 * scale, 600 * scale);
  ShowModal(root, std::move(callback));
}

void Dialog::Close(bool result) {
  // Taken before leaving the popup layer, which clears the parent.
  BaseContainer* root = GetRoot();
  // The callback runs while the dialog is still alive and on the popup layer, so it can read the
  // dialog's state.
  if (closeCallback_) closeCallback_(result);
  if (!root) return;
  root->RemovePopup(this);
  // Deletion is deferred because Close is often reached from the dialog's own event handler or a
  // button's click, which still has to return through this object.
  root->DeleteLater(this);
}

namespace {
// A style without declarations still builds an empty face; it draws nothing
// and places nothing.
bool IsDeclared(const CssFace* face) {
  // One declared value is enough. A face that only sets left to 0 counts, since values are
  // compared with their unset markers and not with zero.
  return face && (!face->picturePath.empty() || !face->stops.empty() || face->fill != -1 || face->width != -1 ||
                  face->height != -1 || face->left != kUnsetPosition || face->right != kUnsetPosition ||
                  face->top != kUnsetPosition || face->bottom != kUnsetPosition || face->topLine != -1 ||
                  face->bottomLine != -1 || face->leftLine != -1 || face->rightLine != -1);
}
}  // namespace

bool Dialog::GetCloseRect(GuiRect& rect) const {
  CssFace* face = closeStyle_.GetFace(CssSkinnedObject::Normal);
  if (!IsDeclared(face)) return false;
  // Placed against a box at 0, 0, so the result is in the dialog's own coordinates, like the
  // pointer position it is tested with.
  rect = face->PlaceRect({0, 0, width_, height_});
  return true;
}

// Tests the position of the last MouseMove, which lets Paint ask for the hover state without an
// event.
bool Dialog::PointerOnClose() const {
  GuiRect close;
  return GetCloseRect(close) && close.Contains(lastX_, lastY_);
}

void Dialog::SetRootCursor(int32_t kind) {
  if (BaseContainer* root = GetRoot()) root->SetCursor(kind);
}

bool Dialog::HandleEvent(Event* event) {
  const float ex = float(event->x), ey = float(event->y);
  // Edges are measured inside the margins. With a left margin of 10 the zone is x below 14; with a
  // width of 600 and a right margin of 10 it is x above 586.
  const bool inLeft = ex - margin[0]<kEdgeZone, inRight = ex> width_ - margin[2] - kEdgeZone;
  const bool inTop = ey - margin[1]<kEdgeZone, inBottom = ey> height_ - margin[3] - kEdgeZone;
  switch (event->type) {
    case EventType::KeyUp:
      if (event->key == kKeyEscape && closable_) {
        Close(false);
        return true;
      }
      break;
    case EventType::LeftDown: {
      if (!fitToContent_) {
        // Left and right win over top and bottom, so a press in a corner resizes the width only.
        // The cursor choice on moves follows the same order.
        const int32_t mode = inLeft ? kLeftEdge : inRight ? kRightEdge : inTop ? kTopEdge : inBottom ? kBottomEdge : 0;
        if (mode != kNoDrag) {
          CapturePointer();
          dragMode_ = mode;
          return true;
        }
      }
      // Tested before the title bar, because a close face lying in the bar would otherwise start a
      // move.
      if (closable_ && PointerOnClose()) {
        dragMode_ = kNoDrag;  // closes on the release
        return true;
      }
      if (ey < float(titleHeight_) + padding[1]) {
        CapturePointer();
        dragMode_ = kMoving;
        anchorX_ = ex;
        anchorY_ = ey;
        return true;
      }
      break;
    }
    case EventType::MouseLeave:
      SetRootCursor(kCursorArrow);
      break;
    case EventType::MouseMove:
      lastX_ = ex;
      lastY_ = ey;
      if (dragMode_ > kNoDrag) {
        switch (dragMode_) {
          case kLeftEdge: {
            // Event positions are relative to the dialog, so d is how far the edge has to travel.
            // Dragging 20 inwards at width 500 moves x_ by 20 and leaves 480, which keeps the
            // right edge in place.
            const float d = ex - margin[0];
            x_ += d;
            width_ -= d;
            if (width_ < kMinimumWidth) {
              x_ -= kMinimumWidth - width_;
              width_ = kMinimumWidth;
            }
            break;
          }
          case kRightEdge:
            // The left side stays put, so the width follows directly from the pointer; adding the
            // margin mirrors the edge test above.
            width_ = ex + margin[2];
            break;
          case kTopEdge: {
            const float d = ey - margin[1];
            y_ += d;
            height_ -= d;
            if (height_ < kMinimumHeight) {
              y_ -= kMinimumHeight - height_;
              height_ = kMinimumHeight;
            }
            break;
          }
          case kBottomEdge:
            height_ = ey + margin[3];
            break;
          case kMoving:
            // The anchor is not updated: once the dialog has moved by the difference, the pointer
            // is back at the anchor in local coordinates. Anchor 50 and pointer 58 move it by 8.
            x_ += ex - anchorX_;
            y_ += ey - anchorY_;
            break;
          default:
            break;
        }
        // A dialog fitted to its content is exempt, since Layout derives its height.
        if (!fitToContent_) {
          width_ = std::max(width_, kResizedMinimum);
          height_ = std::max(height_, kResizedMinimum);
        }
        Layout();
        return true;
      }
      if (!fitToContent_)
        SetRootCursor((inLeft || inRight) ? kCursorSizeWE : (inTop || inBottom) ? kCursorSizeNS : kCursorArrow);
      break;
    case EventType::LeftUp:
      // Requires that no drag is active, so ending a move or resize over the close face does not
      // close the dialog.
      if (dragMode_ == kNoDrag && closable_ && PointerOnClose()) {
        Close(false);
        return true;
      }
      if (dragMode_ != kNoDrag) {
        dragMode_ = kNoDrag;
        ReleasePointer();
        SetRootCursor(kCursorArrow);
        return true;
      }
      break;
    default:
      break;
  }
  return Container::HandleEvent(event);
}

// Settles the title height first, because the content starts below the bar. Without a content
// sizer only the styles are applied.
void Dialog::Layout() {
  ApplyStyle();
  titleStyle_.SetParent(this);
  closeStyle_.SetParent(this);
  titleStyle_.ApplyStyle();
  closeStyle_.ApplyStyle();
  // A face without a height of its own keeps the bar as it was.
  if (CssFace* face = titleStyle_.GetFace(Normal); face && face->height >= 0) titleHeight_ = face->height;
  if (!content_->GetSizer()) return;
  auto placeContent = [this] {
    content_->SetRect(padding[0], padding[1] + float(titleHeight_), width_ - padding[0] - padding[2],
                      height_ - float(titleHeight_) - padding[1] - padding[3]);
    content_->Layout();
  };
  content_->ApplyStyle();
  content_->Measure();
  placeContent();
  if (CssFace* face = GetFace(Normal)) textBackground_ = face->fill;
  if (!fitToContent_) return;
  // The content already has its final width here, so this pass finds the height it needs at that
  // width.
  content_->Measure();
  content_->Layout();
  content_->Measure();
  float preferredWidth, preferredHeight;
  content_->GetPreferredSize(preferredWidth, preferredHeight);
  // Title 30, preferred height 120.6 and paddings of 10 and 10 give 170.6, cut to 170. The content
  // is then placed again to take up the new height.
  height_ = std::trunc(float(titleHeight_) + preferredHeight + padding[1] + padding[3]);
  placeContent();
}

void Dialog::Paint() {
  // Laid out on each paint, so the height follows content that has changed since.
  if (fitToContent_) Layout();
  const float ox = PaintOrigin.x, oy = PaintOrigin.y;
  DrawFace({ox, oy, width_, height_}, true, false, false);
  titleStyle_.DrawFace({ox + padding[0], oy + padding[1], width_ - padding[0] - padding[2], float(titleHeight_)}, true,
                       false, false);
  if (TFreetypeFont* font = titleStyle_.GetFont()) {
    const int32_t background = NearestTextBackground(&titleStyle_);
    // -1 means no background was found, and the font keeps the one it had.
    if (background != -1) font->lcdBackground = background;
    font->previousColour = font->colour;
    font->colour = titleStyle_.GetTextColor(true, false, false);
    titleCache_.Draw(*font, ox + 10 + padding[0] + titleStyle_.padding[0], oy + 5 + padding[1] + titleStyle_.padding[1],
                     title_);
  }
  // Given the whole dialog box, as in GetCloseRect, so the drawn face and the clickable area share
  // one reference.
  if (closable_ && IsDeclared(closeStyle_.GetFace(Normal)))
    closeStyle_.DrawFace({ox, oy, width_, height_}, true, PointerOnClose(), false);
  Container::Paint();
}

void Dialog::DebugPaint() {
  if (GraphicsManager) {
    const TRect area(int32_t(PaintOrigin.x), int32_t(PaintOrigin.y), int32_t(width_), int32_t(height_));
    GraphicsManager->FillRect(&area, 0, 0.9f);
  }
  for (Component* child : children_) {
    // PaintOrigin is shared by all components, so each child's offset is taken off again before
    // the next sibling.
    PaintOrigin.x += child->GetX();
    PaintOrigin.y += child->GetY();
    child->DebugPaint();
    PaintOrigin.x -= child->GetX();
    PaintOrigin.y -= child->GetY();
  }
}

// ---- MessageDialog

void MessageDialog::SetButtonCaptions(const std::string& single, const std::string& first, const std::string& second) {
  ButtonCaptions() = {single, first, second};
}
const std::string& MessageDialog::SingleCaption() { return ButtonCaptions().single; }
const std::string& MessageDialog::FirstCaption() { return ButtonCaptions().first; }
const std::string& MessageDialog::SecondCaption() { return ButtonCaptions().second; }

MessageDialog::MessageDialog(const std::string& message, const std::string& title) {
  SetTypeName("messagedialog");
  SetScaledRect(0, 0, 600, 600);
  // From here the 600 height is only a starting value; the width stays.
  SetFitToContent();
  SetTitle(title);
  auto* column = new AlignSizer(AlignSizer::kVertical);
  SetContentSizer(column);
  auto* text = new Label(message);
  text->SetWordWrap();
  column->Add(text, -1, 0);
  buttons_ = new AlignSizer(AlignSizer::kHorizontal);
  column->AddSizer(buttons_, -1, 0);
}

// The delegated constructor has to run first, as it creates the button row that AddButton fills.
MessageDialog::MessageDialog(const std::string& message, const std::string& title, bool twoButtons)
    : MessageDialog(message, title) {
  if (twoButtons) {
    AddButton(FirstCaption(), [this] { Close(true); });
    AddButton(SecondCaption(), [this] { Close(false); });
  } else {
    AddButton(SingleCaption(), [this] { Close(true); });
  }
}

void MessageDialog::AddButton(const std::string& caption, const std::function<void()>& click) {
  auto* button = new Button(caption);
  // Captures a copy, because the parameter refers to a temporary that is gone when the click
  // comes.
  button->AddClickHandler([click](Button*) { click(); });
  buttons_->Add(button, -1, 0);
}

// ---- OptionDialog

OptionDialog::OptionDialog(const std::string& message, const std::string& title, const std::string& caption1,
                           const std::string& caption2, const std::string& caption3, const std::string& caption4)
    : MessageDialog(message, title) {
  const std::string* captions[] = {&caption1, &caption2, &caption3, &caption4};
  for (int32_t i = 0; i < 4; ++i) {
    // Skipped captions keep their index: with only the first and third given, the choices are 0
    // and 2.
    if (captions[i]->empty()) continue;
    AddButton(*captions[i], [this, i] {
      // Set before Close, whose callback may already read the choice.
      chosen_ = i;
      Close(true);
    });
  }
}
