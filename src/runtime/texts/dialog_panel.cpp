/*
 * Shows the offered lines of a dialog, lets the player scroll and pick one, and turns the pick
 * into a dialog action. Start collects the visible parts and lays out their wrapped lines; the
 * text, rectangle and part number of a line share one index across three vectors. Mouse movement
 * sets the selection and hover flags, which Draw and Click then read, so a move has to come before
 * the click it belongs to. Scrolling shifts the rectangles themselves, and drawing and hit tests
 * follow without further conversion.
 */
#include "runtime/texts/dialog_panel.h"

#include <chrono>

#include "objectmodel/database.h"
#include "pictures/fonts/font_manager.h"
#include "render/vector_math.h"
#include "runtime/texts/dialog_action.h"
#include "runtime/texts/displayed_text.h"
#include "runtime/texts/text_presentation.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace id = schema::id;
namespace tb = schema::table;

namespace {

uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Shared by all panels; replaceable, so that the wheel interval can run on another clock.
TDialogPanel::TTickSource tickSource = SteadyMs;

bool Compare(int32_t value, int32_t with, int32_t op) {
  switch (op) {
    case 0: return value == with;
    case 1: return value != with;
    case 2: return value <= with;
    case 3: return value < with;
    case 4: return value >= with;
    case 5: return value > with;
    // An unknown operator makes the comparison fail instead of showing the part.
    default: return false;
  }
}

// The part's line as the panel shows it: line breaks, values, and nothing
// from the first page tag on.
TString PartText(const TKesObjRef& part) {
  TString text = TTextRef(part.GetLink(id::DialogPartText)).GetText();
  // Each tag shrinks to one character, so searching on from the next position also finds a tag
  // that follows directly.
  for (size_t at = text.find(u"<br/>"); at != TString::npos; at = text.find(u"<br/>", at + 1))
    text.replace(at, 5, u"\n");
  ReplaceValueTags(text, part.GetOwner());
  // The cut comes after the values are filled in, so a value containing this sequence also ends
  // the text.
  const size_t page = text.find(u"<p");
  if (page != TString::npos) text.resize(page);
  return text;
}

// Returns at least one line, even for empty text, and drops a carriage return before the break:
// "a\r\nb" gives "a" and "b", "a\n" gives "a" and an empty line.
std::vector<TString> SplitLines(const TString& text) {
  std::vector<TString> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'\n', start);
    TString line = text.substr(start, end == TString::npos ? TString::npos : end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(line);
    if (end == TString::npos) return lines;
    start = end + 1;
  }
}

void LoadPicture(TPictureIO& picture, const TSprite& sprite) {
  picture.Assign(sprite);
  if (sprite.IsEmpty()) return;
  // Without a device the size still serves the hit tests.
  if (!picture.WaitForTexture(0)) picture.ReadSize();
}

bool Contains(const TPictureIO& picture, const TPoint& p) {
  // The right and lower edges are outside, so a picture without size contains no point. The sums
  // use 64 bits because position plus size could overflow 32.
  const TPoint& at = picture.GetPosition();
  return p.x >= at.x && p.y >= at.y && int64_t{p.x} < int64_t{at.x} + picture.GetWidth() &&
         int64_t{p.y} < int64_t{at.y} + picture.GetHeight();
}

bool Contains(const TRect& r, const TPoint& p) {
  return p.x >= r.x && p.y >= r.y && int64_t{p.x} < int64_t{r.x} + r.width && int64_t{p.y} < int64_t{r.y} + r.height;
}

}  // namespace

bool IsDialogPartVisible(const TKesObjRef& part) {
  const TKesObjRef condition = part.GetLink(id::DialogPartCondition);
  const TKesObjRef value = part.GetLink(id::DialogPartValue);
  bool visible = false;
  // With a value but no condition, the value alone decides. With both, either one is enough: a
  // value of 5 compared with 3 by operator 5 shows the part even if the condition fails.
  if (!(condition.IsEmpty() && !value.IsEmpty()))
    visible = TConditionRef(condition).IsTrue() != part.GetBool(id::DialogPartConditionNegate);
  if (!value.IsEmpty())
    visible = visible || Compare(value.GetInt(id::ValueInt), part.GetInt(id::DialogPartValueInt),
                                 part.GetInt(id::DialogPartValueOperator));
  return visible;
}

void TDialogPanel::SetTickSource(TTickSource source) { tickSource = source ? source : SteadyMs; }

// The interval counts from construction, so a wheel event right after it is ignored.
TDialogPanel::TDialogPanel() : wheelStart_(tickSource()) {}

void TDialogPanel::Reset() {
  dialog_ = TKesObjRef();
  selected_ = -1;
  scrollOffset_ = 0;
  lines_.clear();
  lineRects_.clear();
  lineParts_.clear();
  parts_.clear();
  scrollUpShown_ = scrollDownShown_ = false;
  scrollUpHovered_ = scrollDownHovered_ = false;
}

void TDialogPanel::Start(const TKesObjRef& dialog) {
  // Done before the test for an empty dialog, so starting with none leaves an empty panel and not
  // the previous lines.
  Reset();
  if (dialog.IsEmpty()) return;
  TTextServices& services = GetTextServices();
  TKestralune* db = dialog.GetOwner();
  dialog_ = dialog;
  character_ = services.GetCurrentCharacter(db ? db->GetGameObject() : TKesObjRef());
  activeFont_ = character_.GetLink(id::CharacterActiveDialogFont);
  inactiveFont_ = character_.GetLink(id::CharacterInactiveDialogFont);
  area_ = character_.GetRect(id::CharacterDialogArea);
  LoadPicture(scrollUpActive_, character_.GetSprite(id::CharacterDialogActiveScrollUp));
  LoadPicture(scrollUpInactive_, character_.GetSprite(id::CharacterDialogInactiveScrollUp));
  LoadPicture(scrollDownActive_, character_.GetSprite(id::CharacterDialogActiveScrollDown));
  LoadPicture(scrollDownInactive_, character_.GetSprite(id::CharacterDialogInactiveScrollDown));
  // Only drawn and not hit-tested, so its size is not loaded ahead as it is for the buttons.
  background_.Assign(character_.GetSprite(id::CharacterDialogSprite));
  verticalSpace_ = character_.GetInt(id::CharacterDialogVerticalSpace);

  // An x of -1 or a height of at most 1 counts as no area, and the whole screen is used.
  if (area_.x == -1 || int64_t{area_.y} + area_.height - 1 <= area_.y) {
    const TPoint resolution = services.GetResolution();
    area_ = TRect(0, 0, resolution.x, resolution.y);
  }

  TFontManager* fonts = services.GetFontManager();
  // Wrapping and measuring below use the current font, so it must be set first. Rectangles keep
  // these sizes even when a line is later drawn in the active font.
  if (fonts) fonts->SetCurrentFont(inactiveFont_, true);
  TKesObjRefList all;
  dialog.GetLinks(id::DialogDialogParts, all, true);
  int32_t listed = 0;
  for (const TKesObjRef& part : all) {
    if (!part.GetBool(id::DialogPartAvailable) || !IsDialogPartVisible(part)) continue;
    std::vector<TString> lines = SplitLines(PartText(part));
    if (fonts) fonts->WrapLines(lines, area_.width);
    for (TString& line : lines) {
      lines_.push_back(std::move(line));
      lineRects_.push_back(TRect());
      // Numbers count listed parts only and index parts_. With A on two lines, B hidden and C on
      // one line, lineParts_ holds 0, 0, 1.
      lineParts_.push_back(listed);
    }
    parts_.PushBack(part, false);
    ++listed;
  }

  const int32_t lineHeight = fonts ? fonts->GetLineHeight() : 0;
  int64_t y = area_.y;
  for (size_t i = 0; i < lines_.size(); ++i) {
    int32_t w = 0, h = 0;
    if (fonts) fonts->MeasureText(lines_[i], w, h);
    lineRects_[i] = TRect(area_.x, static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), w, h);
    if (i + 1 < lines_.size())
      y += lineParts_[i + 1] == lineParts_[i] ? lineHeight : int64_t{lineHeight} + verticalSpace_;
  }
  UpdateScrollButtons();
}

void TDialogPanel::UpdateScrollButtons() {
  scrollUpShown_ = scrollOffset_ > 0;
  // Compares the last pixel rows: an area at 100 with height 60 ends at 159, a last line at 145
  // with height 20 ends at 164, so there is more to scroll to.
  scrollDownShown_ = !lineRects_.empty() && int64_t{area_.y} + area_.height - 1 <
                                                int64_t{lineRects_.back().y} + lineRects_.back().height - 1;
}

// A line must fit vertically as a whole; one cut by the edge is neither drawn nor selectable.
bool TDialogPanel::LineInArea(size_t i) const {
  const TRect& r = lineRects_[i];
  return r.y >= area_.y && int64_t{r.y} + r.height <= int64_t{area_.y} + area_.height;
}

void TDialogPanel::Draw() {
  const TMatrix3 identity;
  TPictureDrawParams params;
  params.transform = &identity;
  params.alpha = 1.0f;
  if (!background_.IsEmpty()) background_.Draw(params);
  if (TFontManager* fonts = GetTextServices().GetFontManager()) {
    // While a scroll button is hovered no line is highlighted, matching Click, which serves the
    // buttons before the selection.
    const bool overButton = scrollUpHovered_ || scrollDownHovered_;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!LineInArea(i)) continue;
      const bool active = lineParts_[i] == selected_ && !overButton;
      fonts->SetCurrentFont(active ? activeFont_ : inactiveFont_, true);
      fonts->DrawText(identity, lines_[i], 0, TPoint(lineRects_[i].x, lineRects_[i].y), 1.0f);
    }
  }
  const auto drawButton = [&params](TPictureIO& picture) {
    if (!picture.IsEmpty()) picture.Draw(params);
  };
  if (scrollUpShown_) drawButton(scrollUpHovered_ ? scrollUpActive_ : scrollUpInactive_);
  if (scrollDownShown_) drawButton(scrollDownHovered_ ? scrollDownActive_ : scrollDownInactive_);
}

void TDialogPanel::MouseMove(const TPoint& point) {
  selected_ = -1;
  // Buttons are tested before the area check because they may lie outside the area. The active
  // picture's bounds count even while the inactive one is shown.
  scrollUpHovered_ = scrollUpShown_ && Contains(scrollUpActive_, point);
  scrollDownHovered_ = scrollDownShown_ && Contains(scrollDownActive_, point);
  if (!Contains(area_, point)) return;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (Contains(lineRects_[i], point) && LineInArea(i)) {
      selected_ = lineParts_[i];
      return;
    }
  }
}

void TDialogPanel::Wheel(int32_t code) {
  const uint64_t now = tickSource();
  // Events that come too early are dropped without restarting the interval, so steady turning
  // still scrolls once per interval.
  if (now - wheelStart_ < kWheelIntervalMs) return;
  // Setting the hover flag lets Click do the scrolling, as if the button had been pressed.
  if (code == 12 && scrollUpShown_) scrollUpHovered_ = true;
  if (code == 13 && scrollDownShown_) scrollDownHovered_ = true;
  if (scrollUpHovered_ || scrollDownHovered_) Click();
  wheelStart_ = now;
}

void TDialogPanel::Click() {
  const int32_t count = static_cast<int32_t>(lines_.size());
  if (scrollUpHovered_) {
    if (scrollOffset_ >= 1 && scrollOffset_ <= count) {
      // Takes the height of the line that the last step down moved past, so one step up undoes
      // exactly one step down.
      const int32_t step = lineRects_[static_cast<size_t>(scrollOffset_ - 1)].height + verticalSpace_;
      for (TRect& r : lineRects_) r.y += step;
      --scrollOffset_;
    }
    UpdateScrollButtons();
    return;
  }
  if (scrollDownHovered_) {
    if (scrollOffset_ < count) {
      const int32_t step = lineRects_[static_cast<size_t>(scrollOffset_)].height + verticalSpace_;
      for (TRect& r : lineRects_) r.y -= step;
      ++scrollOffset_;
    }
    UpdateScrollButtons();
    return;
  }
  // The selection is -1 when the mouse is over no line, and the click then does nothing.
  if (selected_ >= 0 && static_cast<size_t>(selected_) < parts_.size()) Choose();
}

void TDialogPanel::Choose() {
  // Copies: ending the dialog resets the panel.
  const TKesObjRef owner = FindOwnerCharacter();
  const TKesObjRef part = parts_[static_cast<size_t>(selected_)];
  const TKesObjRef dialog = dialog_;
  const TKesObjRef speaker = character_;
  // Null when no action could be built; the dialog is ended all the same.
  lastRun_ = StartDialogChoice(dialog, part, speaker, owner);
  GetTextServices().EndDialog();
}

// Climbs from the dialog through its parents, since dialogs can be nested in dialogs. With no
// character above, the result is null and the answer gets no speaker.
TKesObjRef TDialogPanel::FindOwnerCharacter() const {
  for (TKesObjRef o = dialog_; !o.IsNull(); o = o.GetParent())
    if (o.GetId().GetTableIndex() == tb::Characters) return o;
  return TKesObjRef();
}
