#pragma once
// Layout managers of a container: they measure its items into a preferred
// size and place them in the container or in the rectangle a parent sizer
// gives them. Items are components (children of the owner) or nested sizers.
#include <cstdint>
#include <string>
#include <vector>

class Component;
class Container;

class Sizer {
 public:
  Sizer() = default;
  Sizer(const Sizer&) = delete;
  Sizer& operator=(const Sizer&) = delete;
  virtual ~Sizer() = default;

  virtual void Place() = 0;
  virtual void Measure() = 0;
  virtual bool HasVisibleItems() const { return false; }
  virtual void DebugPaint();
  virtual Component* NextAfterSizer(Sizer*) { return nullptr; }
  virtual Component* NextComponent(Component*) { return nullptr; }

  void SetOwner(Container* owner) { owner_ = owner; }
  Container* GetOwner() const { return owner_; }
  void SetParentSizer(Sizer* parent) { parent_ = parent; }
  Sizer* GetParentSizer() const { return parent_; }
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t GetX() const { return x_; }
  int32_t GetY() const { return y_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  void SetInnerBorder(float left, float top, float right, float bottom);
  void SetInnerBorder(float all) { SetInnerBorder(all, all, all, all); }
  void SetPreferredSize(float width, float height);
  float GetPreferredWidth() const { return preferredWidth_; }
  float GetPreferredHeight() const { return preferredHeight_; }

 protected:
  // The rectangle inside the inner borders: of the owner for its own sizer,
  // of the placed rectangle for a nested one.
  void ContentRect(float& x, float& y, float& w, float& h) const;

  Container* owner_ = nullptr;
  Sizer* parent_ = nullptr;
  int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  float border_[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float preferredWidth_ = 10000;
  float preferredHeight_ = 10000;
};

// Items along one axis; the free space is shared equally among the items
// that do not ask for less.
class AlignSizer : public Sizer {
 public:
  static constexpr int32_t kHorizontal = 0;
  static constexpr int32_t kVertical = 1;

  explicit AlignSizer(int32_t orientation) : orientation_(orientation) {}
  ~AlignSizer() override;

  void Place() override;
  void Measure() override;
  bool HasVisibleItems() const override;
  void DebugPaint() override;
  Component* NextComponent(Component* component) override;

  // Order -1: the number of items so far. The component becomes a child of
  // the owner; the nested sizer is owned.
  void Add(Component* component, int32_t order = -1, int32_t group = 0);
  void AddSizer(Sizer* sizer, int32_t order = -1, int32_t group = 0);
  // Deletes the nested sizers and forgets the items; components stay.
  void ClearSizers();
  int32_t GetOrientation() const { return orientation_; }

 private:
  struct Item {
    Component* component;
    Sizer* sizer;
    int32_t order;
    int32_t group;
  };
  std::vector<Item> items_;
  int32_t orientation_;
};

// Items in rows and columns; only the row numbers that occur are laid out.
class GridSizer : public Sizer {
 public:
  ~GridSizer() override;
  void Place() override;
  void Measure() override;
  bool HasVisibleItems() const override;
  void DebugPaint() override;

  void Add(Component* component, int32_t row, int32_t column, int32_t flags = 0);
  void AddSizer(Sizer* sizer, int32_t row, int32_t column, int32_t flags = 0);
  void ClearSizers();
  // Also takes the components out of the owner and deletes them later.
  void Clear();

 private:
  struct Item {
    int32_t column;
    int32_t row;
    int32_t flags;
    Component* component;
    Sizer* sizer;
  };
  // Column widths, row heights and each placed item's row index.
  void Lay(bool place);
  std::vector<Item> items_;
};

// Label and field rows, wrapped into columns when they do not fit.
class FormSizer : public Sizer {
 public:
  ~FormSizer() override;
  void Place() override;
  void Measure() override {}
  bool HasVisibleItems() const override { return true; }
  void DebugPaint() override;

  void Add(Component* field, Component* label);
  void AddSizer(Sizer* sizer, Component* label);
  void SetBorder(int32_t border) { border_px_ = border; }
  void SetSpacing(int32_t spacing) { spacing_ = spacing; }
  void SetMaximumColumns(int32_t columns) { maxColumns_ = columns; }

 private:
  struct Item {
    Component* label;
    Component* field;
    Sizer* sizer;
  };
  std::vector<Item> items_;
  int32_t border_px_ = 0;
  int32_t maxColumns_ = 1;
  int32_t spacing_ = 0;
};

// A layout description: "v" and "h" build aligned sizers, "notebook" a
// notebook with a page per item node; items are components or nested nodes.
struct LayoutNode;
struct LayoutItem {
  LayoutItem(Component* component) : component(component) {}
  LayoutItem(LayoutNode* node) : node(node) {}
  Component* component = nullptr;  // not owned
  LayoutNode* node = nullptr;       // owned by the node that holds the item
};

struct LayoutNode {
  LayoutNode(std::string nodeName, std::vector<LayoutItem> nodeChildren)
      : name(std::move(nodeName)), children(std::move(nodeChildren)) {}
  ~LayoutNode();
  LayoutNode(const LayoutNode&) = delete;
  LayoutNode& operator=(const LayoutNode&) = delete;

  std::string name;
  int32_t number = 0;
  std::vector<LayoutItem> children;
};
