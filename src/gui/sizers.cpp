/*
 * Measures the items of a container into preferred sizes and hands out rectangles to them. Sizes
 * come up the tree: a sizer measures its visible components and nested sizers and combines their
 * sizes, where kFreeSize stands for an item that takes whatever it gets. Rectangles go down: Place
 * divides the space, calls SetRect on each item and then Layout or the nested Place, which reads
 * that rectangle. The owner must be set before items are added, since only then do components
 * become its children and nested sizers learn of it. BuildLayout turns a tree of LayoutNode into
 * such sizers.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/values/geometry.h"
#include "gui/base_container.h"
#include "gui/component.h"
#include "gui/sizer.h"
#include "gui/skin_model.h"
#include "gui/tabs.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

namespace {

// left, top, right, bottom; all 0 for a component that is not skinned.
void MarginsOf(Component* c, float m[4]) {
  CssSkinnedObject* skinned = c->GetSkinned();
  for (int i = 0; i < 4; ++i) m[i] = skinned ? skinned->margin[i] : 0;
}

float PrefW(Component* c) {
  float w, h;
  c->GetPreferredSize(w, h);
  return w;
}
float PrefH(Component* c) {
  float w, h;
  c->GetPreferredSize(w, h);
  return h;
}

// A pass that summed to exactly the free value without meeting a free item.
float Settle(float value, bool metFree) { return !metFree && value == kFreeSize ? 0 : value; }

void DebugText(float x, float y, const char* label, float a, float b) {
  if (TFreetypeFont* font = GetGuiDebugFont()) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %d", label, int(a), int(b));
    font->DrawText(x, y, text, 1.0f, -1, -1, nullptr, false);
  }
}

// The debug look shared by the sizer kinds: the rectangle in blue, each
// component and each nested sizer with its preferred size.
void DebugItems(const Sizer& sizer, const std::vector<std::pair<Component*, Sizer*>>& items) {
  if (!GraphicsManager) return;
  TRect outline(int32_t(PaintOrigin.x) + sizer.GetX(), int32_t(PaintOrigin.y) + sizer.GetY(), sizer.GetWidth(),
                sizer.GetHeight());
  GraphicsManager->DrawRect(&outline, 0xff, 1.0f);
  for (const auto& [component, nested] : items) {
    if (component) {
      if (!component->IsVisible()) continue;
      // PaintOrigin is shared state, so each shift is undone before the next item. Components
      // paint from their own corner, while nested sizers keep the origin because their rectangles
      // are already relative to the same owner.
      const float dx = component->GetX() + 1, dy = component->GetY() + 1;
      PaintOrigin.x += dx;
      PaintOrigin.y += dy;
      component->DebugPaint();
      DebugText(PaintOrigin.x + 5, PaintOrigin.y + 20, "c", PrefW(component), PrefH(component));
      PaintOrigin.x -= dx;
      PaintOrigin.y -= dy;
    } else if (nested && nested->HasVisibleItems()) {
      TRect fill(int32_t(PaintOrigin.x) + nested->GetX() + 5, int32_t(PaintOrigin.y) + nested->GetY() + 5,
                 nested->GetWidth() - 10, nested->GetHeight() - 10);
      GraphicsManager->FillRect(&fill, 0xff0000, 0.1f);
      nested->DebugPaint();
      DebugText(PaintOrigin.x + float(nested->GetX()) + 5, PaintOrigin.y + float(nested->GetY()) + 20, "q",
                nested->GetPreferredWidth(), nested->GetPreferredHeight());
    }
  }
}

}  // namespace

// ---- Sizer

void Sizer::DebugPaint() {}

void Sizer::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
}

void Sizer::SetInnerBorder(float left, float top, float right, float bottom) {
  border_[0] = left;
  border_[1] = top;
  border_[2] = right;
  border_[3] = bottom;
}

void Sizer::SetPreferredSize(float width, float height) {
  preferredWidth_ = width;
  preferredHeight_ = height;
}

// The top sizer reads the owner's current size; a nested one depends on the SetRect its parent
// made before Place. With an owner 400 wide and borders of 10 left and 20 right, x is 10 and w is
// 370.
void Sizer::ContentRect(float& x, float& y, float& w, float& h) const {
  if (!parent_ && owner_) {
    x = border_[0];
    y = border_[1];
    w = owner_->GetWidth() - border_[0] - border_[2];
    h = owner_->GetHeight() - border_[1] - border_[3];
  } else {
    x = float(x_) + border_[0];
    y = float(y_) + border_[1];
    w = float(width_) - border_[0] - border_[2];
    h = float(height_) - border_[1] - border_[3];
  }
}

// ---- AlignSizer

AlignSizer::~AlignSizer() { ClearSizers(); }

void AlignSizer::Add(Component* component, int32_t order, int32_t group) {
  if (!component) return;
  items_.push_back({component, nullptr, order == -1 ? int32_t(items_.size()) : order, group});
  if (owner_) owner_->AddChild(component);
}

// The owner is copied at this moment; a later SetOwner on the outer sizer does not reach the
// nested one.
void AlignSizer::AddSizer(Sizer* sizer, int32_t order, int32_t group) {
  if (!sizer) return;
  sizer->SetOwner(owner_);
  sizer->SetParentSizer(this);
  items_.push_back({nullptr, sizer, order == -1 ? int32_t(items_.size()) : order, group});
}

void AlignSizer::ClearSizers() {
  for (Item& item : items_) delete item.sizer;
  items_.clear();
}

bool AlignSizer::HasVisibleItems() const {
  for (const Item& item : items_)
    if ((item.component && item.component->IsVisible()) || (item.sizer && item.sizer->HasVisibleItems())) return true;
  return false;
}

// Runs two passes, each ending at the first item that is free in its direction, because one free
// item makes the whole sizer free there.
void AlignSizer::Measure() {
  const bool horizontal = orientation_ == kHorizontal;
  // Across the axis: the largest item; along it: the sum.
  float across = horizontal ? -1 : 0;
  bool acrossFree = false;
  for (const Item& item : items_) {
    float m[4] = {0, 0, 0, 0};
    float p;
    if (item.component) {
      Component* c = item.component;
      if (!c->IsVisible()) continue;
      if (horizontal && c->IsFixedSize() && PrefH(c) == kFreeSize) {
        acrossFree = true;
        break;
      }
      c->Measure();
      MarginsOf(c, m);
      p = horizontal ? PrefH(c) : PrefW(c);
      if (p == kFreeSize) {
        acrossFree = true;
        break;
      }
      // The borders are added to each candidate, which gives the same maximum as adding them once.
      // With borders 5 and 5, a height of 20 with margins 2 and 2 counts as 34, a height of 30
      // without margins as 40, and the row becomes 40 high.
      p += horizontal ? border_[1] + border_[3] + m[1] + m[3] : border_[0] + border_[2] + m[0] + m[2];
    } else {
      if (!item.sizer->HasVisibleItems()) continue;
      item.sizer->Measure();
      p = horizontal ? item.sizer->GetPreferredHeight() : item.sizer->GetPreferredWidth();
      if (p == kFreeSize) {
        acrossFree = true;
        break;
      }
      p += horizontal ? border_[1] + border_[3] : border_[0] + border_[2];
    }
    across = std::max(across, p);
  }
  if (acrossFree) across = kFreeSize;
  across = Settle(across, acrossFree);
  // Still -1: a horizontal sizer met no visible item, and its height becomes free. An empty
  // vertical sizer started at 0 and keeps width 0.
  if (across == -1) across = kFreeSize;

  float along = horizontal ? border_[0] + border_[2] : border_[1] + border_[3];
  bool alongFree = false;
  for (const Item& item : items_) {
    float m[4] = {0, 0, 0, 0};
    float p;
    if (item.component) {
      if (!item.component->IsVisible()) continue;
      item.component->Measure();
      MarginsOf(item.component, m);
      p = horizontal ? PrefW(item.component) : PrefH(item.component);
      if (p == kFreeSize) {
        alongFree = true;
        break;
      }
      p += horizontal ? m[0] + m[2] : m[1] + m[3];
    } else {
      if (!item.sizer->HasVisibleItems()) continue;
      item.sizer->Measure();
      p = horizontal ? item.sizer->GetPreferredWidth() : item.sizer->GetPreferredHeight();
      if (p == kFreeSize) {
        alongFree = true;
        break;
      }
    }
    along += p;
  }
  if (alongFree) along = kFreeSize;
  along = Settle(along, alongFree);
  preferredWidth_ = horizontal ? along : across;
  preferredHeight_ = horizontal ? across : along;
}

void AlignSizer::Place() {
  const bool horizontal = orientation_ == kHorizontal;
  struct Entry {
    const Item* item;
    float preferred;  // along the axis, margins included
  };
  std::vector<Entry> entries;
  for (const Item& item : items_) {
    if (item.component) {
      Component* c = item.component;
      c->Measure();
      if (!c->IsVisible()) continue;
      float m[4];
      MarginsOf(c, m);
      float p = horizontal ? PrefW(c) : PrefH(c);
      if (p != kFreeSize) p += horizontal ? m[0] + m[2] : m[1] + m[3];
      entries.push_back({&item, p});
    } else {
      item.sizer->Measure();
      if (!item.sizer->HasVisibleItems()) continue;
      entries.push_back(
          {&item, horizontal ? item.sizer->GetPreferredWidth() : item.sizer->GetPreferredHeight()});
    }
  }
  // The group decides before the order: group 0 order 5 comes before group 1 order 0. Items equal
  // in both keep the sequence in which they were added.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.item->group != b.item->group) return a.item->group < b.item->group;
    return a.item->order < b.item->order;
  });
  float fx, fy, fw, fh;
  ContentRect(fx, fy, fw, fh);
  const int32_t cx = int32_t(fx), cy = int32_t(fy), cw = int32_t(fw), ch = int32_t(fh);
  int32_t remaining = horizontal ? cw : ch;
  int32_t free = int32_t(entries.size());
  std::vector<int32_t> size(entries.size(), -1);
  // Each round fixes at most one item and starts again, since the space it leaves raises the share
  // of the others. With 300 pixels and wishes of 50, 120 and free, the share is 100 and 50 is
  // fixed; then 250 / 2 = 125 fixes 120; the free item gets the last 130.
  for (bool fixed = true; fixed;) {
    fixed = false;
    const int32_t share = free ? remaining / free : remaining;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (size[i] != -1) continue;
      const float p = entries[i].preferred;
      if (p != kFreeSize && float(share) > p) {
        size[i] = int32_t(p);
        --free;
        remaining -= size[i];
        fixed = true;
        break;
      }
    }
  }
  // The division drops the remainder: 100 pixels for three open items give 33 each and one pixel
  // stays empty at the end. With no open item the value is not used.
  const int32_t share = free ? remaining / free : remaining;
  int32_t offset = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int32_t length = size[i] == -1 ? share : size[i];
    const Item& item = *entries[i].item;
    const int32_t ix = horizontal ? cx + offset : cx, iy = horizontal ? cy : cy + offset;
    const int32_t iw = horizontal ? length : cw, ih = horizontal ? ch : length;
    if (item.component) {
      float m[4];
      MarginsOf(item.component, m);
      // The slot includes the margins, which come off inside it: a slot of 130 with margins 5 and
      // 5 leaves 120. The rectangle must be set before Layout, which arranges the component's
      // inside within it.
      item.component->SetRect(float(ix) + m[0], float(iy) + m[1], float(iw) - m[0] - m[2], float(ih) - m[1] - m[3]);
      item.component->Layout();
    } else {
      item.sizer->SetRect(ix, iy, iw, ih);
      item.sizer->Place();
    }
    offset += length;
  }
}

// Follows the sequence of adding, not group and order. Null comes back when the next item is a
// nested sizer, and also from the base NextAfterSizer after the last item.
Component* AlignSizer::NextComponent(Component* component) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].component != component) continue;
    if (i + 1 < items_.size()) return items_[i + 1].component;
    return parent_ ? parent_->NextAfterSizer(this) : nullptr;
  }
  return nullptr;
}

void AlignSizer::DebugPaint() {
  // Place does not store a rectangle in the top sizer, so the outline is taken from the owner
  // here.
  if (!parent_ && owner_) SetRect(0, 0, int32_t(owner_->GetWidth()), int32_t(owner_->GetHeight()));
  std::vector<std::pair<Component*, Sizer*>> list;
  for (const Item& item : items_) list.emplace_back(item.component, item.sizer);
  DebugItems(*this, list);
}

// ---- GridSizer

GridSizer::~GridSizer() { ClearSizers(); }

void GridSizer::Add(Component* component, int32_t row, int32_t column, int32_t flags) {
  if (!component) return;
  items_.push_back({column, row, flags, component, nullptr});
  if (owner_) owner_->AddChild(component);
}

void GridSizer::AddSizer(Sizer* sizer, int32_t row, int32_t column, int32_t flags) {
  if (!sizer) return;
  sizer->SetOwner(owner_);
  sizer->SetParentSizer(this);
  items_.push_back({column, row, flags, nullptr, sizer});
}

void GridSizer::ClearSizers() {
  for (Item& item : items_) delete item.sizer;
  items_.clear();
}

// Components inside a nested sizer are not deleted: the sizer destructors leave components alone,
// and those stay with the owner.
void GridSizer::Clear() {
  for (Item& item : items_) {
    delete item.sizer;
    if (item.component) {
      if (Container* parent = item.component->GetParent()) parent->RemoveChild(item.component);
      // Out of the tree: its later deletion must not reach a parent that
      // may be gone by then.
      item.component->SetParent(nullptr);
      DeleteLaterGlobal(item.component);
    }
  }
  items_.clear();
}

bool GridSizer::HasVisibleItems() const {
  for (const Item& item : items_)
    if ((item.component && item.component->IsVisible()) || (item.sizer && item.sizer->HasVisibleItems())) return true;
  return false;
}

void GridSizer::Measure() { Lay(false); }
void GridSizer::Place() { Lay(true); }

// Measuring and placing share this one pass, so Place works out the sizes anew and does not depend
// on an earlier Measure.
void GridSizer::Lay(bool place) {
  struct Entry {
    const Item* item;
    float w, h;  // preferred, margins included
    float m[4];
  };
  std::vector<Entry> entries;
  int32_t columns = 1;
  std::map<int32_t, int32_t> rowIndex;
  for (const Item& item : items_) {
    Entry e{&item, 0, 0, {0, 0, 0, 0}};
    if (item.component) {
      if (!item.component->IsVisible()) continue;
      item.component->Measure();
      MarginsOf(item.component, e.m);
      e.w = PrefW(item.component);
      e.h = PrefH(item.component);
      if (e.w != kFreeSize) e.w += e.m[0] + e.m[2];
      if (e.h != kFreeSize) e.h += e.m[1] + e.m[3];
    } else {
      if (!item.sizer->HasVisibleItems()) continue;
      item.sizer->Measure();
      e.w = item.sizer->GetPreferredWidth();
      e.h = item.sizer->GetPreferredHeight();
    }
    columns = std::max(columns, item.column + 1);
    rowIndex[item.row] = 0;
    entries.push_back(e);
  }
  int32_t rows = 0;
  // The map is sorted, so used rows close up in order: rows 2, 7 and 9 become 0, 1 and 2. Columns
  // are not closed up; an unused one below the highest keeps width 0 until the sharing step.
  for (auto& [row, index] : rowIndex) index = rows++;
  rows = std::max(rows, 1);
  std::vector<float> colW(size_t(columns), 0), rowH(size_t(rows), 0);
  for (const Entry& e : entries) {
    // A negative column would index outside colW; such an item is measured but gets no place.
    if (e.item->column < 0) continue;
    float& cw = colW[size_t(e.item->column)];
    float& rh = rowH[size_t(rowIndex[e.item->row])];
    cw = std::max(cw, std::trunc(e.w));
    rh = std::max(rh, std::trunc(e.h));
  }
  if (!place) {
    auto sum = [](const std::vector<float>& v) {
      float total = 0;
      for (float x : v) {
        if (x == kFreeSize) return kFreeSize;
        total += x;
      }
      return total;
    };
    preferredWidth_ = sum(colW);
    preferredHeight_ = sum(rowH);
    return;
  }
  float fx, fy, fw, fh;
  ContentRect(fx, fy, fw, fh);
  // Fixed lengths stay, and the rest is split among entries that are free or 0, unused columns
  // included. A total of 400 with 100, free and free gives 100, 150 and 150. The max only prevents
  // a division by zero when nothing is open.
  auto share = [](std::vector<float>& v, float total) {
    float fixed = 0;
    int32_t open = 0;
    for (float& x : v) {
      if (x == kFreeSize) x = 0;
      if (x == 0)
        ++open;
      else
        fixed += x;
    }
    const float each = std::trunc((total - fixed) / float(std::max(open, 1)));
    for (float& x : v)
      if (x == 0) x = each;
  };
  share(colW, fw);
  share(rowH, fh);
  // One entry more than there are cells, so that left[c + 1] is also the right edge of the last
  // column: widths 100, 150, 150 give edges 0, 100, 250, 400.
  std::vector<float> left(size_t(columns) + 1, 0), top(size_t(rows) + 1, 0);
  for (size_t i = 0; i < colW.size(); ++i) left[i + 1] = left[i] + colW[i];
  for (size_t i = 0; i < rowH.size(); ++i) top[i + 1] = top[i] + rowH[i];
  for (const Entry& e : entries) {
    if (e.item->column < 0) continue;
    const size_t c = size_t(e.item->column), r = size_t(rowIndex[e.item->row]);
    const float x = fx + left[c], y = fy + top[r], w = left[c + 1] - left[c], h = top[r + 1] - top[r];
    if (e.item->sizer) {
      e.item->sizer->SetRect(int32_t(x), int32_t(y), int32_t(w), int32_t(h));
      e.item->sizer->Place();
      continue;
    }
    Component* comp = e.item->component;
    float pw, ph;
    comp->GetPreferredSize(pw, ph);
    // A component is cut to its cell but not stretched past its preferred size, while a nested
    // sizer fills the cell. With 80 preferred and margins 5 and 5, a cell of 150 gives min(150,
    // 90) - 10 = 80 and a cell of 60 gives 50.
    float cw = std::min(w, e.w), chh = std::min(h, e.h);
    cw = std::min(cw - e.m[0] - e.m[2], pw);
    chh = std::min(chh - e.m[1] - e.m[3], ph);
    comp->SetRect(x + e.m[0], y + e.m[1], cw, chh);
    comp->Layout();
  }
}

void GridSizer::DebugPaint() {
  if (!parent_ && owner_) SetRect(0, 0, int32_t(owner_->GetWidth()), int32_t(owner_->GetHeight()));
  std::vector<std::pair<Component*, Sizer*>> list;
  for (const Item& item : items_) list.emplace_back(item.component, item.sizer);
  DebugItems(*this, list);
}

// ---- FormSizer

FormSizer::~FormSizer() {
  for (Item& item : items_) delete item.sizer;
}

void FormSizer::Add(Component* field, Component* label) {
  if (!field) return;
  items_.push_back({label, field, nullptr});
  if (owner_) {
    owner_->AddChild(field);
    if (label) owner_->AddChild(label);
  }
  // Each addition lays the whole form out again; Place returns early while the owner has no size.
  Place();
}

void FormSizer::AddSizer(Sizer* sizer, Component* label) {
  if (!sizer) return;
  sizer->SetOwner(owner_);
  sizer->SetParentSizer(this);
  items_.push_back({label, nullptr, sizer});
  if (owner_ && label) owner_->AddChild(label);
  Place();
}

void FormSizer::Place() {
  if (!owner_ || owner_->GetWidth() == 0 || owner_->GetHeight() == 0) return;
  float x, y, w, h;
  if (!parent_) {
    x = 0, y = 0, w = owner_->GetWidth(), h = owner_->GetHeight();
  } else {
    x = float(x_), y = float(y_), w = float(width_), h = float(height_);
  }
  x += float(border_px_);
  y += float(border_px_);
  w -= 2.0f * float(border_px_);
  h -= 2.0f * float(border_px_);
  // Nothing fits a rectangle without height, and columns need a divisor.
  if (h <= 0) return;
  // The field or nested sizer alone decides whether a row counts; the label is not asked, and a
  // hidden row's label is not moved.
  auto visible = [](const Item& item) {
    return item.field ? item.field->IsVisible() : item.sizer->HasVisibleItems();
  };
  auto preferredHeight = [](const Item& item) {
    return item.field ? PrefH(item.field) : item.sizer->GetPreferredHeight();
  };
  // Starting at 1 makes rows that fill the height exactly ask for a second column: 200 of rows in
  // a height of 200 gives 201 / 200, rounded up to 2. The limit maxColumns_ still applies.
  float total = 1;
  for (const Item& item : items_) {
    if (!visible(item)) continue;
    if (item.field)
      item.field->Measure();
    else
      item.sizer->Measure();
    const float p = preferredHeight(item);
    total += (p == kFreeSize ? 0 : p) + float(spacing_);
    if (item.label) item.label->Measure();
  }
  int32_t columns = std::min(maxColumns_, int32_t(std::ceil(total / h)));
  columns = std::max(columns, 1);
  const float columnWidth = std::trunc(w / float(columns));
  float cx = x, cy = y;
  int32_t columnsLeft = columns;
  for (const Item& item : items_) {
    if (!visible(item)) continue;
    float rowHeight = preferredHeight(item);
    if (rowHeight == kFreeSize) rowHeight = 30;
    // The last column does not wrap; rows that still do not fit run on below the rectangle.
    if (cy + rowHeight >= h && columnsLeft > 1) {
      cx += columnWidth;
      cy = y;
      --columnsLeft;
    }
    float fieldX = cx, fieldWidth = columnWidth - 20;
    if (item.label) {
      float lw, lh;
      item.label->GetPreferredSize(lw, lh);
      // Centred on the row: in a row of 30 a label 14 high starts 15 - 7 = 8 pixels down.
      item.label->SetRect(cx, cy + rowHeight / 2 - lh * 0.5f, lw, lh);
      item.label->Layout();
      fieldX = cx + lw + float(spacing_);
      // Label, gap and field together leave 20 pixels of the column empty on the right: 300 - 20 -
      // 80 - 10 = 190 for a label of 80 and spacing 10.
      fieldWidth = columnWidth - 20 - lw - float(spacing_);
    }
    if (item.field) {
      item.field->SetRect(fieldX, cy, fieldWidth, rowHeight);
      item.field->Layout();
    } else {
      item.sizer->SetRect(int32_t(fieldX), int32_t(cy), int32_t(fieldWidth), int32_t(rowHeight));
      item.sizer->Place();
    }
    cy += rowHeight + float(spacing_);
  }
}

void FormSizer::DebugPaint() {
  if (!parent_ && owner_) SetRect(0, 0, int32_t(owner_->GetWidth()), int32_t(owner_->GetHeight()));
  std::vector<std::pair<Component*, Sizer*>> list;
  for (const Item& item : items_) list.emplace_back(item.field, item.sizer);
  DebugItems(*this, list);
}

// ---- layout descriptions

LayoutNode::~LayoutNode() {
  for (LayoutItem& item : children) delete item.node;
}

namespace {

void BuildInto(Container* container, AlignSizer* parent, const LayoutNode& node);

// One page per item node, named after it; the page holds what the node's
// first item describes. The notebook owns the pages it makes.
void BuildNotebook(AlignSizer* sizer, const LayoutNode& node) {
  auto* notebook = new Notebook();
  sizer->Add(notebook, -1, 0);
  for (const LayoutItem& item : node.children) {
    if (!item.node) continue;
    auto* page = new Container("tab");
    notebook->AddOwnedPage(item.node->name, page);
    if (item.node->children.empty()) continue;
    const LayoutItem& first = item.node->children.front();
    if (first.node) {
      page->BuildLayout(first.node);
    } else if (first.component) {
      auto* column = new AlignSizer(AlignSizer::kVertical);
      // The sizer is attached first: Add makes the component a child only when the sizer has an
      // owner.
      page->SetSizer(column);
      column->Add(first.component, -1, 0);
    }
  }
}

void BuildInto(Container* container, AlignSizer* parent, const LayoutNode& node) {
  int32_t orientation;
  const bool notebook = node.name == "notebook";
  if (node.name == "v") {
    orientation = AlignSizer::kVertical;
  } else if (node.name == "h" || notebook) {
    // A notebook node gets a sizer too, with the notebook as its single item, so the notebook can
    // take the whole area.
    orientation = AlignSizer::kHorizontal;
  } else {
    return;  // other names build nothing
  }
  auto* sizer = new AlignSizer(orientation);
  // Attached before it is filled, since the items added below need the owner it gets this way. A
  // "v" node with a component and an "h" node of two gives two slots, the lower one split side by
  // side.
  if (parent)
    parent->AddSizer(sizer, -1, 0);
  else
    container->SetSizer(sizer);
  if (notebook) {
    BuildNotebook(sizer, node);
    return;
  }
  for (const LayoutItem& item : node.children) {
    if (item.node)
      BuildInto(container, sizer, *item.node);
    else if (item.component)
      sizer->Add(item.component, -1, 0);
  }
}

}  // namespace

// The description is only read, neither kept nor deleted, so the caller still owns it afterwards.
// The null parent makes the first sizer the container's own.
void Container::BuildLayout(LayoutNode* node) {
  if (node) BuildInto(this, nullptr, *node);
}
