// The tool window as the game control's member: hidden until Tab opens it,
// drawn by the frame's debug tools, and its Overview page following the
// running game's current scene and character.
#include <gtest/gtest.h>

#include <vector>

#include "app/support/game_control_fixture.h"
#include "devtools/toolwindow/developer_tool.h"
#include "gui/component.h"
#include "gui/widgets.h"

namespace apptest {
namespace {

class DeveloperToolGameTest : public GameControlTest {
 public:
  TDeveloperTool& Tool() { return control->GetDeveloperTool(); }
  std::vector<Label*> Labels() {
    std::vector<Label*> labels;
    if (auto* page = dynamic_cast<::Container*>(Tool().GetPage()))
      for (::Component* child : page->GetChildren())
        if (auto* label = dynamic_cast<Label*>(child)) labels.push_back(label);
    return labels;
  }
};

TEST_F(DeveloperToolGameTest, HiddenUntilTabAndNotBuiltByHiddenFrames) {
  EXPECT_FALSE(Tool().IsVisible());
  control->UpdateDebugTools();
  EXPECT_FALSE(Tool().IsBuilt());
  SDL_Event tab{};
  tab.type = SDL_KEYDOWN;
  tab.key.keysym.sym = SDLK_TAB;
  Tool().HandleSdlEvent(tab);
  EXPECT_TRUE(Tool().IsVisible());
}

TEST_F(DeveloperToolGameTest, OverviewFollowsTheCurrentSceneAndCharacter) {
  Tool().Build(1000, 800);
  Tool().SetVisible(true);
  std::vector<Label*> labels = Labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->GetText(), "");
  EXPECT_EQ(labels[1]->GetText(), "");
  TKesObjRef scene = Make(table::Scenes, Game(), -1, u"Harbour");
  TKesObjRef hero = Make(table::Characters, Game(), -1, u"Ada");
  Game().SetLink(GameCurrentScene, scene, false);
  Game().SetLink(GameCurrentCharacter, hero, false);
  ASSERT_TRUE(Tool().pageRefreshActive);
  Tool().pageRefresh();
  EXPECT_EQ(labels[0]->GetText(), "Harbour");
  EXPECT_EQ(labels[1]->GetText(), "Ada");
}

}  // namespace
}  // namespace apptest
