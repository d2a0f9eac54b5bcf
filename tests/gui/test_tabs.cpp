// Tabs, tab bars, notebooks with their "notebook" layout node, and the
// switchable holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "support/gui_probe.h"

namespace tabs_test {

namespace {

// A page that records what reaches it and where it is painted.
class ProbePage : public Container {
 public:
  // The log is held by reference, so it must outlive the page. Tests here declare it before the
  // pages, because locals are destroyed in reverse order.
  explicit ProbePage(ProbeLog& log) : Container("page"), log_(log) {}
  bool HandleEvent(Event* e) override {
    // The line is written before the container handles the event, so the page's own entry comes
    // ahead of anything its children record.
    log_.lines.push_back(ProbeLine("page", e));
    // A left press counts as handled even when no child takes it. That lets a test tell a press
    // that reached a page (true) from one that found no page (false).
    return Container::HandleEvent(e) || e->type == EventType::LeftDown;
  }
  void Paint() override {
    log_.lines.push_back("painted@" + std::to_string(int32_t(PaintOrigin.x)) + "," +
                         std::to_string(int32_t(PaintOrigin.y)));
  }

 private:
  ProbeLog& log_;
};

TEST(TabButtonTest, PressesHitTheIconZonesOnlyWhenTheIconsAreOn) {
  struct Case {
    int32_t x;
    bool pinnable;
    const char* want;
  };
  // The tab is 100 wide, so x = 90 lies in the close zone, 80 in the pin zone and 50 in neither.
  // Without the pin, 80 is an ordinary click.
  const Case cases[] = {
      {90, true, "close"},  {80, true, "pin"},
      {50, true, "click"},  {80, false, "click"},  // a closable tab without a pin
      {90, false, "close"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    TabButton tab("Scenes", "tab", [&calls](int32_t v) { calls.push_back("click" + std::to_string(v)); });
    tab.SetRect(0, 0, 100, 20);
    tab.SetClosable();
    if (c.pinnable) tab.SetPinnable();
    tab.AddPinHandler([&calls](int32_t v) { calls.push_back("pin" + std::to_string(v)); });
    tab.AddCloseHandler([&calls](int32_t v) { calls.push_back("close" + std::to_string(v)); });
    Event move = At(EventType::MouseMove, c.x, 10), press = At(EventType::LeftDown, c.x, 10);
    EXPECT_TRUE(tab.HandleEvent(&move));
    EXPECT_TRUE(tab.HandleEvent(&press));
    // The whole list is compared, so exactly one handler may run: a press at 90 must give "close0"
    // and no click or pin beside it.
    EXPECT_EQ(calls, std::vector<std::string>{std::string(c.want) + "0"}) << c.x << " " << c.pinnable;
  }
  // Leaving clears both zones.
  TabButton tab("x", "tab", nullptr);
  tab.SetRect(0, 0, 100, 20);
  // SetClosable is not called on this tab, yet the move to x = 95 marks the close zone as hovered.
  // The hover flag alone therefore does not show that an icon is on.
  Event move = At(EventType::MouseMove, 95, 5), leave = At(EventType::MouseLeave, 0, 0);
  tab.HandleEvent(&move);
  EXPECT_TRUE(tab.IsCloseHovered());
  tab.HandleEvent(&leave);
  EXPECT_FALSE(tab.IsCloseHovered());
  EXPECT_FALSE(tab.IsPinHovered());
}

TEST(TabBarTest, PressingTheSecondOfThreeTabsSelectsOne) {
  TabBar bar(false, "tabbar", "tab");
  float w, h;
  // The bar is still empty here, so the height of 23 does not depend on any tab.
  bar.GetMinimumSize(w, h);
  EXPECT_EQ(h, 23);
  std::vector<TabButton*> tabs;
  for (const char* title : {"A", "B", "C"}) {
    // The tabs get no handler of their own, so the selection changes checked below must come from
    // what AddTab sets up.
    tabs.push_back(new TabButton(title, bar.GetTabTypeName(), nullptr));
    bar.AddTab(tabs.back());
  }
  EXPECT_EQ(bar.GetChildren().size(), 3u);
  Event press = At(EventType::LeftDown, 1, 1);
  // The press goes straight to the tab, bypassing the bar's own routing, so the tabs need no
  // layout or rectangles first.
  tabs[1]->HandleEvent(&press);
  EXPECT_EQ(bar.selection, 1);
  tabs[2]->HandleEvent(&press);
  EXPECT_EQ(bar.selection, 2);
  // A button goes after every tab, in group 1.
  auto* button = new Button("+");
  bar.AddButton(button);
  EXPECT_EQ(button->GetParent(), &bar);
}

TEST(NotebookTest, RoutesAndPaintsTheCurrentPageBelowTheStrip) {
  BaseContainer root;
  root.SetSize(400, 300);
  auto* notebook = new Notebook();
  root.AddChild(notebook);
  notebook->SetRect(10, 20, 300, 200);
  ProbeLog log;
  ProbePage first(log), second(log);
  notebook->AddPage("One", &first);
  notebook->AddPage("Two", &second);
  notebook->Layout();
  // Page and strip rectangles are relative to the notebook, not the root: the strip takes the top
  // 25 of 200, which leaves 175 for the page.
  EXPECT_EQ(first.GetRect(), (GuiRect{0, 25, 300, 175}));
  EXPECT_EQ(notebook->GetTabStrip().GetRect(), (GuiRect{0, 0, 300, 25}));

  Event press = At(EventType::LeftDown, 50, 100);
  EXPECT_TRUE(notebook->HandleEvent(&press));
  // The strip's height is taken off on the way to the page, so y = 100 arrives as 75. Both pages
  // log under the same name, so the single entry also shows that only one of them was reached.
  EXPECT_EQ(log.OfType(EventType::LeftDown), std::vector<std::string>{"page:5@50,75"});
  log.Clear();
  // Paint is called directly rather than through the root, so the test sets the origin to the
  // notebook's position itself. The page then paints at 20 + 25 = 45, and the origin must be back
  // at 20 afterwards.
  PaintOrigin = {10, 20};
  notebook->Paint();
  EXPECT_EQ(log.lines, std::vector<std::string>{"painted@10,45"});
  EXPECT_EQ(PaintOrigin.y, 20);

  // The second tab's press switches page and strip selection.
  const std::vector<Component*>& tabs = notebook->GetTabStrip().GetChildren();
  ASSERT_EQ(tabs.size(), 2u);
  tabs[1]->HandleEvent(&press);
  EXPECT_EQ(notebook->GetPage(), 1);
  EXPECT_EQ(notebook->GetTabStrip().selection, 1);

  // Any index is taken; one past the pages routes and paints nothing below.
  notebook->SetPage(5);
  log.Clear();
  EXPECT_FALSE(notebook->HandleEvent(&press));
  notebook->Paint();
  EXPECT_TRUE(log.OfType(EventType::LeftDown).empty());
  for (const std::string& line : log.lines) EXPECT_EQ(line.find("painted"), std::string::npos) << line;
  EXPECT_EQ(notebook->HitTest(50, 100), notebook);
  // The caller's pages outlive the notebook.
  root.RemoveChild(notebook);
  // The notebook is detached from the root and deleted while both pages are alive. They are
  // locals, so it must only clear their parent and never delete them.
  notebook->SetParent(nullptr);
  delete notebook;
  EXPECT_EQ(first.GetParent(), nullptr);
  EXPECT_EQ(second.GetParent(), nullptr);
}

TEST(NotebookTest, APressRoutedFromTheRootOnTheSecondTabShowsTheSecondPage) {
  TFreetypeFont font;
  ASSERT_TRUE(
      font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0)));
  TFreetypeFont* previous = GetGuiDefaultFont();
  // The font is a local of this test, so the previous default is put back before it goes out of
  // scope. The inner block destroys the widgets while the font is still set.
  SetGuiDefaultFont(&font);
  {
    BaseContainer root;
    root.SetSize(400, 300);
    auto* notebook = new Notebook();
    root.AddChild(notebook);
    notebook->SetRect(10, 20, 300, 200);
    ProbeLog log;
    ProbePage first(log), second(log);
    notebook->AddPage("One", &first);
    notebook->AddPage("Two", &second);
    notebook->Layout();
    const std::vector<Component*>& tabs = notebook->GetTabStrip().GetChildren();
    ASSERT_EQ(tabs.size(), 2u);
    const GuiRect tab = tabs[1]->GetRect();
    ASSERT_GT(tab.width, 0);
    // The tabs must not overlap, or the centre of the second could belong to the first.
    ASSERT_GE(tab.x, tabs[0]->GetRect().x + tabs[0]->GetRect().width);
    // Root coordinates are the notebook's 10, 20 plus the tab's place in the strip, which itself
    // sits at 0, 0 in the notebook.
    const int32_t x = 10 + int32_t(tab.x + tab.width / 2), y = 20 + int32_t(tab.y + tab.height / 2);
    Event move = At(EventType::MouseMove, x, y), press = At(EventType::LeftDown, x, y);
    root.HandleEvent(&move);
    root.HandleEvent(&press);
    EXPECT_EQ(notebook->GetPage(), 1);
    EXPECT_EQ(notebook->GetTabStrip().selection, 1);
    EXPECT_EQ(root.HitTest(float(x), float(y)), tabs[1]);
    // Root point 50, 100 is 40, 80 inside the notebook, below the strip, so it lands on the page
    // now shown.
    EXPECT_EQ(root.HitTest(50, 100), &second);
    root.RemoveChild(notebook);
    notebook->SetParent(nullptr);
    delete notebook;
  }
  SetGuiDefaultFont(previous);
}

TEST(NotebookTest, AnEmptyNotebookPaintsOnlyItsStripAndAPageDeletedFirstLeavesIt) {
  Notebook empty;
  empty.SetSize(200, 100);
  Event press = At(EventType::LeftDown, 20, 50);
  EXPECT_FALSE(empty.HandleEvent(&press));
  PaintOrigin = {0, 0};
  empty.Paint();
  EXPECT_EQ(empty.HitTest(20, 50), &empty);

  Notebook notebook;
  auto* page = new Container("tab");
  notebook.AddPage("Gone", page);
  // Deleting the page has to take it out of the notebook's list, otherwise the press below would
  // be routed to a dead pointer.
  delete page;
  EXPECT_TRUE(notebook.GetPages().empty());
  EXPECT_FALSE(notebook.HandleEvent(&press));
}

TEST(NotebookTest, TheLayoutNodeBuildsAPagePerItemNode) {
  Container holder("holder");
  auto* label = new Label("in the first page");
  auto* button = new Button("in the second");
  // Each child of the notebook node gives a page and its title. The three cover content inside a
  // sizer node, a component placed directly, and no content at all.
  LayoutNode node("notebook", {new LayoutNode("First", {new LayoutNode("v", {label})}),
                               new LayoutNode("Second", {button}), new LayoutNode("Third", {})});
  holder.BuildLayout(&node);
  auto* sizer = dynamic_cast<AlignSizer*>(holder.GetSizer());
  ASSERT_NE(sizer, nullptr);
  EXPECT_EQ(sizer->GetOrientation(), AlignSizer::kHorizontal);
  ASSERT_EQ(holder.GetChildren().size(), 1u);
  auto* notebook = dynamic_cast<Notebook*>(holder.GetChildren()[0]);
  ASSERT_NE(notebook, nullptr);
  ASSERT_EQ(notebook->GetPages().size(), 3u);
  for (Container* page : notebook->GetPages()) EXPECT_EQ(page->GetTypeName(), "tab");
  std::vector<std::string> titles;
  // The cast in the loop relies on the strip holding tabs only, which is true as long as no plain
  // button is added to it.
  for (Component* tab : notebook->GetTabStrip().GetChildren())
    titles.push_back(static_cast<TabButton*>(tab)->GetTitle());
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third"}));
  // The "v" node becomes the page's sizer and not a component, so the label's parent is the page
  // itself.
  EXPECT_EQ(label->GetParent(), notebook->GetPages()[0]);
  EXPECT_EQ(button->GetParent(), notebook->GetPages()[1]);
  auto* inner = dynamic_cast<AlignSizer*>(notebook->GetPages()[0]->GetSizer());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetOrientation(), AlignSizer::kVertical);
  // Nested as an item of a "v" node the notebook joins that sizer.
  Container outer("outer");
  LayoutNode nested("v", {new LayoutNode("notebook", {new LayoutNode("Only", {})})});
  outer.BuildLayout(&nested);
  ASSERT_EQ(outer.GetChildren().size(), 1u);
  EXPECT_NE(dynamic_cast<Notebook*>(outer.GetChildren()[0]), nullptr);
}

TEST(SwitchableTest, StandsInForItsContentAndSwapsIt) {
  // Declared before the root because the probes also log their deletion, which for the last
  // content happens when the root is destroyed.
  ProbeLog log;
  BaseContainer root;
  root.SetSize(300, 200);
  auto* holder = new ProbeBox(log, "holder", 0, 0, 300, 200);
  root.AddChild(holder);
  auto* first = new ProbeLeaf(log, "first", 0, 0, 0, 0);
  auto* switcher = new SwitchableComponent(first, true);
  holder->AddChild(switcher);
  switcher->SetRect(20, 30, 100, 50);
  switcher->Layout();
  EXPECT_EQ(first->GetRect(), (GuiRect{20, 30, 100, 50}));
  // The content becomes a child of the switcher's parent, not of the switcher, which is why it
  // takes the same rectangle in the holder's coordinates.
  EXPECT_EQ(first->GetParent(), holder);
  EXPECT_TRUE(switcher->IsSwitchable());

  Event move = At(EventType::MouseMove, 25, 35);
  root.HandleEvent(&move);
  // The leaf sees 25 - 20 and 35 - 30, and the exact list shows that the event reaches it only
  // once.
  EXPECT_EQ(log.OfType(EventType::MouseMove), (std::vector<std::string>{"holder:13@25,35", "first:13@5,5"}));
  EXPECT_EQ(switcher->HitTest(5, 5), first);

  log.Clear();
  auto* second = new ProbeLeaf(log, "second", 0, 0, 0, 0);
  switcher->SetContent(second);
  // The parent lost the focus; the old content goes before the next event.
  EXPECT_EQ(log.OfType(EventType::FocusLost), std::vector<std::string>{"holder:1@0,0"});
  // The old content is detached at once but not yet deleted, so reading it is still valid here.
  // The next event through the root deletes it, before that event is delivered, and the pointer
  // must not be used after that.
  EXPECT_EQ(first->GetParent(), nullptr);
  EXPECT_EQ(second->GetRect(), (GuiRect{20, 30, 100, 50}));
  log.Clear();
  root.HandleEvent(&move);
  EXPECT_EQ(log.lines.front(), "first:deleted");
  EXPECT_EQ(log.OfType(EventType::MouseMove).back(), "second:13@5,5");
  // Destroyed with its parent: the owned content goes too.
  log.Clear();
}

TEST(SwitchableTest, AContentItDoesNotOwnSurvivesIt) {
  ProbeLog log;
  Container holder("holder");
  // With false passed below, the switcher must not delete this local; it only clears its parent. A
  // deletion would show up as a line in the log.
  ProbeLeaf kept(log, "kept", 0, 0, 0, 0);
  {
    auto* switcher = new SwitchableComponent(&kept, false);
    holder.AddChild(switcher);
    switcher->SetSize(40, 40);
    EXPECT_EQ(kept.GetParent(), &holder);
    holder.RemoveChild(switcher);
    delete switcher;
  }
  EXPECT_EQ(kept.GetParent(), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace

}  // namespace tabs_test
