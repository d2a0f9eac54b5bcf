// The Overview page: its four switches show and set process-wide flags
// that outlive the page and the window; the labels follow the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/null_services.h"
#include "devtools/console/debug_overlays.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/developer_tool.h"
#include "foundation/gui_event.h"
#include "gui/component.h"
#include "gui/widgets.h"

namespace overview_page_test {

namespace {

// Keeps the physics debug switch in a plain bool, so a test can read directly what the page wrote
// through the services interface.
class PhysicsServices : public TNullDevToolsServices {
 public:
  void SetDevToolsPhysicsDebug(bool on) override { physics = on; }
  bool GetDevToolsPhysicsDebug() override { return physics; }
  bool physics = false;
};

// Looks only at the direct children of the open page and keeps their order, which the tests use as
// the switch index. A page that is null or not a Container gives an empty list.
std::vector<CheckBox*> Switches(TDeveloperTool& tool) {
  std::vector<CheckBox*> boxes;
  auto* page = dynamic_cast<Container*>(tool.GetPage());
  if (!page) return boxes;
  for (Component* child : page->GetChildren())
    if (auto* box = dynamic_cast<CheckBox*>(child)) boxes.push_back(box);
  return boxes;
}

std::vector<bool> States(const std::vector<CheckBox*>& boxes) {
  std::vector<bool> states;
  for (CheckBox* box : boxes) states.push_back(box->IsChecked());
  return states;
}

// A release event alone flips the box; no press is sent before it.
void Toggle(CheckBox* box) {
  Event release(EventType::LeftUp);
  box->HandleEvent(&release);
}

class OverviewPageTest : public ::testing::Test {
 protected:
  // The overlay flags are globals, so they are cleared before the page is built. The services are
  // installed first as well, so that Build already finds them.
  void SetUp() override {
    ShowWaySystemOverlay = false;
    ShowInteractionAreaOverlay = false;
    SetDevToolsServices(&services);
    tool.Build(1000, 800);
  }
  // Takes the pointer to the fixture's services away before that member is destroyed, and clears
  // the globals so that no state reaches the next test.
  void TearDown() override {
    SetDevToolsServices(nullptr);
    ShowWaySystemOverlay = false;
    ShowInteractionAreaOverlay = false;
  }
  PhysicsServices services;
  TDeveloperTool tool;
};

TEST_F(OverviewPageTest, SwitchesInOrderSetOnlyTheirOwnFlag) {
  std::vector<CheckBox*> boxes = Switches(tool);
  // An assertion rather than an expectation, because the indexes 0 to 3 below need all four boxes.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0]->GetText(), "display waysystem");
  EXPECT_EQ(boxes[1]->GetText(), "display interaction area");
  EXPECT_EQ(boxes[2]->GetText(), "always show stats");
  EXPECT_EQ(boxes[3]->GetText(), "show box2d debug");
  EXPECT_EQ(States(boxes), (std::vector<bool>{false, false, false, false}));

  Toggle(boxes[1]);
  EXPECT_TRUE(ShowInteractionAreaOverlay);
  EXPECT_FALSE(ShowWaySystemOverlay);
  Toggle(boxes[3]);
  EXPECT_TRUE(services.physics);
  EXPECT_FALSE(tool.GetAlwaysShowStats());
  Toggle(boxes[2]);
  EXPECT_TRUE(tool.GetAlwaysShowStats());
  EXPECT_TRUE(services.physics);
  // The second toggle of the same box turns physics off again while the stats switch stays on.
  Toggle(boxes[3]);
  EXPECT_FALSE(services.physics);
  EXPECT_TRUE(tool.GetAlwaysShowStats());
}

TEST_F(OverviewPageTest, SwitchesSurviveOtherTabsAndClosingTheWindow) {
  std::vector<CheckBox*> boxes = Switches(tool);
  ASSERT_EQ(boxes.size(), 4u);
  Toggle(boxes[1]);
  Toggle(boxes[2]);
  Toggle(boxes[3]);
  // The boxes collected above belong to the page being left, so from here on they are collected
  // again instead of reused.
  tool.OpenTab(5);
  EXPECT_TRUE(Switches(tool).empty());
  EXPECT_FALSE(tool.pageRefreshActive);
  tool.SetVisible(false);
  tool.OpenTab(0);
  // Only box 0 was left alone, hence the single false in front.
  EXPECT_EQ(States(Switches(tool)), (std::vector<bool>{false, true, true, true}));
  EXPECT_TRUE(ShowInteractionAreaOverlay);
  EXPECT_TRUE(tool.GetAlwaysShowStats());
  EXPECT_TRUE(services.physics);
}

TEST_F(OverviewPageTest, LabelsAreEmptyWithoutAGameAndRefreshEachFrame) {
  auto* page = dynamic_cast<Container*>(tool.GetPage());
  ASSERT_NE(page, nullptr);
  std::vector<Label*> labels;
  for (Component* child : page->GetChildren())
    if (auto* label = dynamic_cast<Label*>(child)) labels.push_back(label);
  ASSERT_EQ(labels.size(), 2u);
  // The planted text shows that the refresh really writes the label, since an untouched label
  // would still read "stale".
  labels[0]->SetText("stale");
  ASSERT_TRUE(tool.pageRefreshActive);
  tool.pageRefresh();
  EXPECT_EQ(labels[0]->GetText(), "");
  EXPECT_EQ(labels[1]->GetText(), "");
}

}  // namespace

}  // namespace overview_page_test
