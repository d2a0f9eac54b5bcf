/*
 * Provides clickable tabs, the bar that arranges them, a notebook that shows one page below a
 * strip of tabs, and a wrapper whose content can be exchanged. A tab only runs its callbacks; the
 * bar and the notebook hand it lambdas that record the chosen index. The notebook passes input to
 * the strip first and then to the current page, so a click on a tab takes effect before the page
 * is looked up. The wrapper gives its content its own parent and rectangle, so to that parent the
 * content stands in the wrapper's place.
 */
#include "gui/tabs.h"

#include <algorithm>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"

namespace {

// Icon zones, from the tab's right edge.
constexpr float kCloseZone = 13;
// The pin's zone lies between this distance and kCloseZone, so it is 11 wide and the two never
// overlap.
constexpr float kPinZone = 24;
constexpr int32_t kIconHovered = 0x999999;
constexpr int32_t kIconNormal = 0x555555;
constexpr float kBarBreadth = 23;

void Call(const std::vector<TabButton::Callback>& callbacks) {
  // A copy: a callback may add more or remove the tab's page.
  const std::vector<TabButton::Callback> list = callbacks;
  for (const TabButton::Callback& callback : list) callback(0);
}

// Gives -1, meaning no background set, also for a null component or one without a skin, so callers
// need no check of their own.
int32_t SkinnedBackground(Component* component) {
  auto* skinned = dynamic_cast<CssSkinnedObject*>(component);
  return skinned ? skinned->GetTextBackground() : -1;
}

}  // namespace

// ---- TabButton

TabButton::TabButton(const std::string& title, const std::string& typeName, Callback click, int32_t indent)
    : Component(typeName), title_(title), indent_(indent) {
  if (click) clicks_.push_back(std::move(click));
}

bool TabButton::HandleEvent(Event* event) {
  switch (event->type) {
    case EventType::MouseEnter:
      Invalidate();
      break;
    case EventType::MouseLeave:
      Invalidate();
      pinHovered_ = closeHovered_ = false;
      break;
    // An icon's callbacks run instead of the click callbacks, and only if the tab has that icon
    // enabled; otherwise the same spot counts as an ordinary click. No member is used after the
    // call, which has to stay so because a callback may remove the tab.
    case EventType::LeftDown:
      if (pinnable_ && pinHovered_)
        Call(pins_);
      else if (closable_ && closeHovered_)
        Call(closes_);
      else
        Call(clicks_);
      break;
    case EventType::MouseMove: {
      // The zones count whether or not the icons are shown.
      const float x = float(event->x), w = width_;
      // In a tab 100 wide the close zone is x above 87 and the pin zone lies between 76 and 87.
      // Exactly 87 belongs to neither.
      closeHovered_ = x > w - kCloseZone;
      pinHovered_ = w - kPinZone < x && x < w - kCloseZone;
      break;
    }
    default:
      break;
  }
  return true;
}

void TabButton::Measure() {
  // Measure runs repeatedly, so the flag keeps the indent from being added to the margin each
  // time. Until the normal face exists the indent is put off to a later call.
  if (!indentApplied_ && indent_ > 0 && GetFace(Normal)) {
    margin[0] += float(indent_) * GetUiScale();
    indentApplied_ = true;
  }
  TFreetypeFont* font = GetFont();
  minWidth_ = preferredWidth_ = padding[0] + cache_.Width(font, title_) + padding[2];
  minHeight_ = preferredHeight_ = (font ? float(font->lineHeight) : 0) + padding[1] + padding[3];
}

void TabButton::Paint() {
  const float left = PaintOrigin.x, top = PaintOrigin.y;
  const bool enabled = IsEnabled(), hovered = IsHovered(), down = selected != 0;
  DrawFace({left, top, width_, height_}, enabled, hovered, down);
  if (TFreetypeFont* font = GetFont()) {
    if (textBackground_ == -1) {
      const int32_t inherited = SkinnedBackground(parent_);
      // The font object carries the background and colour used for drawing, so both are set just
      // before the title is drawn. The parent's background is asked for only when the tab has none
      // itself.
      if (inherited != -1) font->lcdBackground = inherited;
    }
    font->colour = GetTextColor(enabled, hovered, down);
    cache_.Draw(*font, left + padding[0], top + padding[1], title_);
  }
  GuiSkin* skin = GetGuiSkin();
  if (!skin) return;
  if (closable_)
    skin->DrawImage(left + width_ - kCloseZone, top + 5, "close_small.png", closeHovered_ ? kIconHovered : kIconNormal);
  if (pinnable_)
    skin->DrawImage(left + width_ - kPinZone, top + 5, "pin_small.png", pinHovered_ ? kIconHovered : kIconNormal);
}

// ---- TabBar

TabBar::TabBar(bool vertical, const std::string& typeName, const std::string& tabTypeName)
    : Container(typeName),
      align_(new AlignSizer(vertical ? AlignSizer::kVertical : AlignSizer::kHorizontal)),
      tabTypeName_(tabTypeName) {
  SetSizer(align_);
  if (vertical)
    minWidth_ = preferredWidth_ = kBarBreadth;
  else
    minHeight_ = preferredHeight_ = kBarBreadth;
}

void TabBar::AddTab(TabButton* tab) {
  // The index among the bar's children, which may include other components than tabs. It is
  // captured by value, so the tab keeps selecting this number later on.
  const int32_t before = int32_t(children_.size());
  tab->AddClickHandler([this, before](int32_t) { selection = before; });
  align_->Add(tab, before, 0);
  align_->Place();
}

void TabBar::AddComponent(Component* component, int32_t group) {
  align_->Add(component, int32_t(children_.size()), group);
  Invalidate();
}

void TabBar::AddButton(Button* button) {
  // With 3 children the button gets 103, above the numbers AddTab passes until the child count
  // itself grows past that.
  align_->Add(button, int32_t(children_.size()) + 100, 1);
  align_->Place();
}

// Works out the breadth across the bar and leaves the length free. An empty bar keeps the size set
// in the constructor.
void TabBar::Measure() {
  if (children_.empty()) return;
  StyleSelfAndChildren();
  Component* first = children_.front();
  auto* skinnedFirst = dynamic_cast<CssSkinnedObject*>(first);
  float w, h;
  if (align_->GetOrientation() == AlignSizer::kVertical) {
    float widest = 0;
    for (Component* child : children_) {
      child->Measure();
      child->GetPreferredSize(w, h);
      widest = std::max(widest, w);
    }
    // Only the first child's margins count, added once after the search: widths of 60 and 80 with
    // margins of 2 and 2 give 84.
    if (skinnedFirst) widest += skinnedFirst->margin[0] + skinnedFirst->margin[2];
    preferredWidth_ = widest;
    preferredHeight_ = kFreeSize;
  } else {
    // A horizontal bar measures its first child alone and takes that height for the whole row.
    first->Measure();
    first->GetPreferredSize(w, h);
    if (skinnedFirst) h += skinnedFirst->margin[1] + skinnedFirst->margin[3];
    preferredHeight_ = h;
    preferredWidth_ = kFreeSize;
  }
}

void TabBar::Paint() {
  DrawFace({PaintOrigin.x, PaintOrigin.y, width_, height_}, true, false, false);
  // Stored before the children paint, because a tab without a background asks its parent for one
  // while painting. Once found, the value is kept and not looked up again.
  if (textBackground_ == -1) textBackground_ = SkinnedBackground(parent_);
  Container::Paint();
}

// ---- Notebook

Notebook::Notebook() : Container("notebook"), strip_(false, "notebookTab", "notebookButton") { strip_.SetParent(this); }

Notebook::~Notebook() {
  std::vector<Container*> pages;
  // Both lists are emptied first, so a page that reports its removal while being deleted finds
  // nothing to erase and the loop below isn't disturbed. Pages that were not added as owned are
  // only detached.
  pages.swap(pages_);
  std::vector<Container*> owned;
  owned.swap(owned_);
  for (Container* page : pages) {
    if (page->GetParent() == this) page->SetParent(nullptr);
    if (std::find(owned.begin(), owned.end(), page) != owned.end()) delete page;
  }
  // The strip is a member; its own destructor must not call back in here.
  strip_.SetParent(nullptr);
}

Container* Notebook::CurrentPage() const {
  // The index can be out of range, as when pages have been removed, and then there is no current
  // page. Callers must expect null.
  return current_ >= 0 && size_t(current_) < pages_.size() ? pages_[size_t(current_)] : nullptr;
}

void Notebook::PlacePage(Container* page) {
  page->SetPosition(0, int32_t(kStripHeight));
  page->SetSize(int32_t(width_), int32_t(height_ - kStripHeight));
}

void Notebook::AddPage(const std::string& title, Container* page) {
  if (!page) return;
  const int32_t pagesBefore = int32_t(pages_.size());
  const int32_t tabsBefore = int32_t(strip_.GetChildren().size());
  // AddTab isn't used because a click has to set two numbers: the page's index here and the tab's
  // index in the strip. Adding a page doesn't select it.
  auto* tab = new TabButton(title, strip_.GetTabTypeName(), [this, pagesBefore, tabsBefore](int32_t) {
    current_ = pagesBefore;
    strip_.selection = tabsBefore;
  });
  strip_.GetAlignSizer()->Add(tab, tabsBefore, 0);
  strip_.GetAlignSizer()->Place();
  page->SetParent(this);
  pages_.push_back(page);
  PlacePage(page);
}

void Notebook::AddOwnedPage(const std::string& title, Container* page) {
  // Tested here as well, since AddPage silently ignores null and the null would otherwise land in
  // the owned list.
  if (!page) return;
  AddPage(title, page);
  owned_.push_back(page);
}

void Notebook::Layout() {
  strip_.SetRect(0, 0, width_, kStripHeight);
  strip_.Layout();
  for (Container* page : pages_) PlacePage(page);
}

void Notebook::SetSize(int32_t w, int32_t h) {
  width_ = float(w);
  height_ = float(h);
  Layout();
}

void Notebook::ApplySkin() {
  strip_.ApplySkin();
  for (Container* page : pages_) page->ApplySkin();
}

bool Notebook::HandleEvent(Event* event) {
  switch (event->type) {
    // Notifications from inside keep the routing pointers; they are not input
    // for the strip or the page.
    case EventType::FocusGained:
    case EventType::FocusLost:
    case EventType::CaptureMouse:
    case EventType::ReleaseMouse:
      return Container::HandleEvent(event);
    default:
      break;
  }
  // Remembered for GetCursor, which is given no coordinates.
  if (event->type == EventType::MouseMove) pointerOnStrip_ = float(event->y) < kStripHeight;
  DeliverTo(&strip_, event);
  // Read only after the strip had the event, because a tab's callback may just have changed the
  // page. The page's answer is returned and the strip's is dropped.
  Container* page = CurrentPage();
  return page ? DeliverTo(page, event) : false;
}

void Notebook::Paint() {
  strip_.Paint();
  if (Container* page = CurrentPage()) {
    // The origin is shared by everything that paints, so the shift below the strip has to be taken
    // back exactly.
    PaintOrigin.y += kStripHeight;
    page->Paint();
    PaintOrigin.y -= kStripHeight;
  }
}

void Notebook::ChildRemoved(Component* child) {
  // Removed from both lists, so a page that goes away on its own isn't deleted a second time by
  // the destructor.
  std::erase(pages_, child);
  std::erase(owned_, child);
  Container::ChildRemoved(child);
}

int32_t Notebook::GetCursor(CustomPointer*& custom) {
  Container* page = CurrentPage();
  if (page && !pointerOnStrip_) return page->GetCursor(custom);
  return strip_.GetCursor(custom);
}

Component* Notebook::HitTest(float x, float y) {
  if (y < kStripHeight) return strip_.HitTest(x, y);
  // Converts to the page's coordinates: a point just at kStripHeight becomes y = 0.
  if (Container* page = CurrentPage()) return page->HitTest(x, y - kStripHeight);
  return this;
}

// ---- SwitchableComponent

SwitchableComponent::SwitchableComponent(Component* content, bool owns)
    : Component("switchable"), content_(content), owns_(owns) {}

SwitchableComponent::~SwitchableComponent() {
  if (!content_) return;
  // The content's parent is the wrapper's own parent, which may still point to the content. It is
  // told before the content is detached or deleted.
  if (Container* parent = content_->GetParent()) parent->ChildRemoved(content_);
  content_->SetParent(nullptr);
  if (owns_) delete content_;
}

bool SwitchableComponent::HandleEvent(Event* event) { return content_ ? content_->HandleEvent(event) : false; }
bool SwitchableComponent::SendEvent(Event* event) { return content_ ? content_->SendEvent(event) : false; }
Component* SwitchableComponent::HitTest(float x, float y) { return content_ ? content_->HitTest(x, y) : this; }

int32_t SwitchableComponent::GetCursor(CustomPointer*& custom) {
  return content_ ? content_->GetCursor(custom) : Component::GetCursor(custom);
}

void SwitchableComponent::ApplySkin() {
  if (content_) content_->ApplySkin();
}

void SwitchableComponent::DebugPaint() {
  if (content_) content_->DebugPaint();
}

// Needs a content; the callers test for it. Repeated on each layout and resize because the
// wrapper's parent and rectangle may have changed since.
void SwitchableComponent::AdoptContent() {
  content_->SetRect(x_, y_, width_, height_);
  content_->SetParent(parent_);
}

void SwitchableComponent::SetSize(int32_t w, int32_t h) {
  width_ = float(w);
  height_ = float(h);
  if (!content_) return;
  AdoptContent();
  content_->SetSize(w, h);
}

void SwitchableComponent::Layout() {
  if (!content_) return;
  AdoptContent();
  content_->Layout();
}

void SwitchableComponent::Paint() {
  if (content_) content_->Paint();
}

void SwitchableComponent::SetContent(Component* content) {
  if (parent_) {
    // Sent while the old content is still in place, so the loss of focus can still reach it before
    // it is detached.
    Event lost(EventType::FocusLost);
    parent_->SendEvent(&lost);
  }
  if (Component* old = content_) {
    // No routing pointer of the parent may stay on the old content.
    if (Container* holder = old->GetParent()) holder->ChildRemoved(old);
    old->SetParent(nullptr);
    // Handed over for later deletion, unlike in the destructor, which deletes at once. A content
    // that isn't owned is only detached and stays with the caller.
    if (owns_) DeleteLaterGlobal(old);
  }
  content_ = content;
  // In place at once, also under a parent without a sizer.
  if (content_) AdoptContent();
  if (parent_) {
    parent_->Layout();
    parent_->Layout();
  }
}
