// Sizers: sharing along an axis, groups and orders, measuring, grids, forms
// and layout descriptions.
#include <gtest/gtest.h>

#include <memory>

#include "gui/component.h"
#include "gui/sizer.h"
#include "gui/skin_model.h"

namespace sizers_test {

namespace {

// Each test fills a small container through a sizer, runs a layout or a measuring pass, and
// compares the exact rectangles or preferred sizes that result. Components reach the container
// only by way of the sizer or a layout description, so the container's child list doubles as the
// record of what was added and in which order. Preferred sizes left at kFreeSize mark items that
// share leftover space, while other values act as fixed requests. Align and grid sizers place
// their items when the container's Layout runs; the form test reads rectangles straight after
// adding, without a Layout call.
Component* Leaf(float w = kFreeSize, float h = kFreeSize) {
  auto* c = new Component("leaf");
  if (w != kFreeSize || h != kFreeSize) c->SetPreferredSize(w, h);
  return c;
}

// The container sits at the origin, so expected rectangles equal offsets inside it. Sizers and
// leaves are allocated with new and not deleted by the tests; the one exception is a leaf that
// never reached a container.
struct Box {
  Box(float w, float h) { container.SetRect(0, 0, w, h); }
  std::vector<GuiRect> Rects() const {
    std::vector<GuiRect> out;
    for (Component* c : container.GetChildren()) out.push_back(c->GetRect());
    return out;
  }
  Container container{"box"};
};

// 100 / 3 is cut to 33 whole pixels, three items cover 99, and the last pixel is given to nobody.
TEST(AlignSizerPlace, FreeItemsShareAndTheRemainderStaysUnused) {
  Box box(100, 20);
  auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
  box.container.SetSizer(sizer);
  for (int i = 0; i < 3; ++i) sizer->Add(Leaf());
  box.container.Layout();
  EXPECT_EQ(box.Rects(), (std::vector<GuiRect>{{0, 0, 33, 20}, {33, 0, 33, 20}, {66, 0, 33, 20}}));
}

TEST(AlignSizerPlace, ItemsAskingLessThanTheShareKeepTheirSize) {
  struct Case {
    float first;
    std::vector<GuiRect> want;
  };
  // The even share of 100 is 50. A request of 30 is below it, so it is kept and the free item gets
  // the other 70; a request of 70 is above it and is held to 50.
  for (const Case& c : {Case{30, {{0, 0, 30, 10}, {30, 0, 70, 10}}}, Case{70, {{0, 0, 50, 10}, {50, 0, 50, 10}}}}) {
    Box box(100, 10);
    auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
    box.container.SetSizer(sizer);
    sizer->Add(Leaf(c.first, kFreeSize));
    sizer->Add(Leaf());
    box.container.Layout();
    EXPECT_EQ(box.Rects(), c.want) << c.first;
  }
  // Vertically, with inner borders and a nested sizer.
  Box box(50, 100);
  auto* sizer = new AlignSizer(AlignSizer::kVertical);
  box.container.SetSizer(sizer);
  sizer->SetInnerBorder(5);
  sizer->Add(Leaf(kFreeSize, 20));
  auto* nested = new AlignSizer(AlignSizer::kHorizontal);
  sizer->AddSizer(nested);
  nested->Add(Leaf());
  nested->Add(Leaf());
  box.container.Layout();
  // The border leaves 40 x 90 at (5, 5). The first leaf takes 20 of the height, the nested sizer
  // gets the remaining 70 from y = 25, and its two free leaves split the width into 20 each.
  EXPECT_EQ(box.Rects(), (std::vector<GuiRect>{{5, 5, 40, 20}, {5, 25, 20, 70}, {25, 25, 20, 70}}));
  // A nested sizer reports the same owner as the outer one, and its leaves become children of that
  // container. That is why Rects lists three entries in one flat list.
  EXPECT_EQ(nested->GetOwner(), &box.container);
  EXPECT_EQ(nested->GetParentSizer(), sizer);
}

TEST(AlignSizerPlace, GroupsComeFirstThenOrders) {
  Box box(40, 10);
  auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
  box.container.SetSizer(sizer);
  Component* a = Leaf();
  Component* b = Leaf();
  Component* c = Leaf();
  Component* d = Leaf();
  // The second argument is the order and the third the group, and the group is compared first.
  // Group 0 gives b, d and group 1 gives c (1) before a (5), each 10 wide.
  sizer->Add(a, 5, 1);
  sizer->Add(b, 9, 0);
  sizer->Add(c, 1, 1);
  sizer->Add(d, 9, 0);  // equal keys keep their list order
  box.container.Layout();
  EXPECT_EQ(b->GetX(), 0);
  EXPECT_EQ(d->GetX(), 10);
  EXPECT_EQ(c->GetX(), 20);
  EXPECT_EQ(a->GetX(), 30);
  // Hidden items take no place.
  b->Hide();
  // Hiding alone moves nothing in this test until the next layout. Three items then share 40,
  // which gives 13 after the fraction is dropped.
  box.container.Layout();
  EXPECT_EQ(d->GetX(), 0);
  EXPECT_EQ(d->GetWidth(), 13);
}

TEST(AlignSizerMeasure, SumsAlongAndTheLargestAcross) {
  struct Case {
    int32_t orientation;
    std::vector<std::pair<float, float>> items;
    float w, h;
  };
  // The borders add 1 + 2 = 3 to the width and 3 + 4 = 7 to the height. Two items of 10 x 5 and 20
  // x 8 in a row thus measure 30 + 3 by 8 + 7. One free item makes that whole axis free. With no
  // items only the sizer's own axis carries the border.
  for (const Case& c : {Case{AlignSizer::kHorizontal, {}, 3, kFreeSize}, Case{AlignSizer::kVertical, {}, 0, 7},
                        Case{AlignSizer::kHorizontal, {{10, 5}, {20, 8}}, 33, 15},
                        Case{AlignSizer::kVertical, {{10, 5}, {20, 8}}, 23, 20},
                        Case{AlignSizer::kHorizontal, {{10, 5}, {kFreeSize, 8}}, kFreeSize, 15},
                        Case{AlignSizer::kVertical, {{10, kFreeSize}, {20, 8}}, 23, kFreeSize}}) {
    Box box(100, 100);
    auto* sizer = new AlignSizer(c.orientation);
    box.container.SetSizer(sizer);
    sizer->SetInnerBorder(1, 3, 2, 4);
    for (auto [w, h] : c.items) {
      Component* leaf = Leaf();
      sizer->Add(leaf);
      // The size is set after the leaf was added, so the sizer has to read it during Measure and
      // not at Add.
      leaf->SetPreferredSize(w, h);
    }
    sizer->Measure();
    EXPECT_EQ(sizer->GetPreferredWidth(), c.w) << c.orientation << " " << c.items.size();
    EXPECT_EQ(sizer->GetPreferredHeight(), c.h) << c.orientation << " " << c.items.size();
  }
}

// Margins live in the skinned base, not in Component, so a plain leaf in the same sizer fills its
// cell to the edges.
class SkinnedLeaf : public Component, public CssSkinnedObject {
 public:
  SkinnedLeaf() : Component("skinned") {}
};

TEST(AlignSizerPlace, MarginsOfSkinnedComponentsSurroundThem) {
  Box box(100, 40);
  auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
  box.container.SetSizer(sizer);
  auto* skinned = new SkinnedLeaf();
  skinned->margin[0] = 2, skinned->margin[1] = 3, skinned->margin[2] = 4, skinned->margin[3] = 5;
  skinned->SetPreferredSize(20, 10);
  sizer->Add(skinned);
  sizer->Add(Leaf());
  // Margins run left, top, right, bottom. Across the axis the preferred height of 10 is not kept:
  // the component is stretched to 40 - 3 - 5 = 32.
  box.container.Layout();
  // 20 + 2 + 4 = 26 along the axis.
  EXPECT_EQ(skinned->GetRect(), (GuiRect{2, 3, 20, 32}));
  EXPECT_EQ(box.container.GetChildren()[1]->GetRect(), (GuiRect{26, 0, 74, 40}));
  sizer->Measure();
  // The second leaf has a free height, which outweighs the known height of the skinned one.
  EXPECT_EQ(sizer->GetPreferredHeight(), kFreeSize);
}

TEST(GridSizer, RowsThatOccurAndCellsLimitedToThePreferredSize) {
  Box box(400, 300);
  auto* grid = new GridSizer();
  box.container.SetSizer(grid);
  Component* a = Leaf(50, 20);
  Component* b = Leaf(100, 30);
  Component* c = Leaf();
  // The arguments after the component are row and column. Rows 0, 2 and 7 are used, and the
  // numbers between them take no space, so b starts at y = 20 and c at y = 50.
  grid->Add(a, 0, 0);
  grid->Add(b, 2, 1);
  grid->Add(c, 7, 0);
  grid->Measure();
  EXPECT_EQ(grid->GetPreferredWidth(), kFreeSize);
  box.container.Layout();
  // The free item makes column 0 share what column 1 (100) leaves; rows
  // 20 and 30, and the last takes the rest. Components keep their size.
  EXPECT_EQ(a->GetRect(), (GuiRect{0, 0, 50, 20}));
  EXPECT_EQ(b->GetRect(), (GuiRect{300, 20, 100, 30}));
  EXPECT_EQ(c->GetRect(), (GuiRect{0, 50, 300, 250}));
  c->Hide();
  grid->Measure();
  // Without the hidden free item both axes are known again: columns 50 + 100 and rows 20 + 30.
  EXPECT_EQ(grid->GetPreferredWidth(), 150);
  EXPECT_EQ(grid->GetPreferredHeight(), 50);
  // One component of 50 x 20 in a 200 x 100 grid keeps its size at the corner.
  Box single(200, 100);
  auto* one = new GridSizer();
  single.container.SetSizer(one);
  Component* small = Leaf(50, 20);
  one->Add(small, 0, 0);
  single.container.Layout();
  EXPECT_EQ(small->GetRect(), (GuiRect{0, 0, 50, 20}));
  // Clear takes the components out of the container as well as out of the sizer.
  one->Clear();
  EXPECT_TRUE(single.container.GetChildren().empty());
}

TEST(FormSizer, RowsLabelsColumnsAndSmallOwners) {
  Box box(300, 100);
  auto* form = new FormSizer();
  box.container.SetSizer(form);
  form->SetSpacing(4);
  Component* label = Leaf(40, 10);
  Component* field = Leaf();
  form->Add(field, label);
  // Rows span 280 of the 300 pixels here. The label's 40 and the spacing of 4 come first, which
  // leaves 236 for the field. The label is centred in the row: (30 - 10) / 2 = 10.
  EXPECT_EQ(field->GetRect(), (GuiRect{44, 0, 236, 30}));  // a free height makes a 30 high row
  EXPECT_EQ(label->GetRect(), (GuiRect{0, 10, 40, 10}));
  Component* second = Leaf(kFreeSize, 50);
  form->Add(second, nullptr);
  EXPECT_EQ(second->GetRect(), (GuiRect{0, 34, 280, 50}));
  // Two columns allowed: rows that reach the bottom start the next column.
  form->SetMaximumColumns(2);
  // The second row ends at 84, so a row of 40 no longer fits in 100 and goes to the other column,
  // at 300 / 2.
  Component* third = Leaf(kFreeSize, 40);
  form->Add(third, nullptr);
  EXPECT_EQ(third->GetX(), 150);
  EXPECT_EQ(third->GetY(), 0);
  // No maximum and an owner smaller than its border: nothing is placed.
  form->SetMaximumColumns(0);
  form->SetBorder(60);
  // An arbitrary rectangle that no placement would produce, so finding it unchanged shows that
  // Place left the component alone.
  third->SetRect(1, 2, 3, 4);
  form->Place();
  EXPECT_EQ(third->GetRect(), (GuiRect{1, 2, 3, 4}));
  form->SetBorder(0);
  form->Place();
  EXPECT_EQ(third->GetX(), 0);  // at least one column
}

TEST(LayoutDescription, NestedNodesBuildNestedSizers) {
  Box box(100, 60);
  Component* top = Leaf(kFreeSize, 20);
  Component* left = Leaf();
  Component* right = Leaf();
  auto* row = new LayoutNode("h", {left, right});
  LayoutNode root("v", {top, row});
  box.container.BuildLayout(&root);
  ASSERT_NE(dynamic_cast<AlignSizer*>(box.container.GetSizer()), nullptr);
  EXPECT_EQ(static_cast<AlignSizer*>(box.container.GetSizer())->GetOrientation(), AlignSizer::kVertical);
  // The top leaf keeps its 20, the inner row receives the remaining 40, and its two free leaves
  // halve the width.
  box.container.Layout();
  EXPECT_EQ(top->GetRect(), (GuiRect{0, 0, 100, 20}));
  EXPECT_EQ(left->GetRect(), (GuiRect{0, 20, 50, 40}));
  EXPECT_EQ(right->GetRect(), (GuiRect{50, 20, 50, 40}));
  Box other(10, 10);
  LayoutNode unknown("grid", {Leaf()});
  other.container.BuildLayout(&unknown);
  EXPECT_EQ(other.container.GetSizer(), nullptr);
  // An unknown node type builds no sizer, so this leaf was never handed to a container and the
  // test has to delete it.
  delete unknown.children[0].component;
}

TEST(AlignSizerNext, NextComponentWalksTheItems) {
  Box box(10, 10);
  auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
  box.container.SetSizer(sizer);
  Component* a = Leaf();
  Component* b = Leaf();
  sizer->Add(a);
  sizer->Add(b);
  EXPECT_EQ(sizer->NextComponent(a), b);
  EXPECT_EQ(sizer->NextComponent(b), nullptr);
  Component stranger("x");
  // A component that is not in the list gives null, the same answer as for the last item, so
  // callers cannot tell the two apart.
  EXPECT_EQ(sizer->NextComponent(&stranger), nullptr);
}

}  // namespace

}  // namespace sizers_test
