// The tool window as the game control's member: hidden until Tab opens it,
// drawn by the frame's debug tools, its Overview page following the running
// game's current scene and character, and the Lua Handlers page listing the
// game control's script registrations.
#include <gtest/gtest.h>

#include <vector>

#include "app/support/game_control_fixture.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/lua_pages.h"
#include "effects/tweens/easing.h"
#include "gui/list_box.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "gui/component.h"
#include "gui/widgets.h"

namespace apptest {
namespace developer_tool_game_test {
namespace {

// Works on the tool window owned by the fixture's game control, so what its pages show comes from
// the game the test has just changed.
class DeveloperToolGameTest : public GameControlTest {
 public:
  TDeveloperTool& Tool() { return control->GetDeveloperTool(); }
  // Collects the labels in the order the page holds them, looking only at its direct children. A
  // page that is missing or is no container gives an empty list, so callers check the size before
  // they index.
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
  // A frame's debug tools run while the window is hidden; they must leave it unbuilt, so that a
  // player who never opens it does not pay for it.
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
  // No scene or character is current yet, and the page shows this as empty texts.
  EXPECT_EQ(labels[0]->GetText(), "");
  EXPECT_EQ(labels[1]->GetText(), "");
  TKesObjRef scene = Make(table::Scenes, Game(), -1, u"Harbour");
  TKesObjRef hero = Make(table::Characters, Game(), -1, u"Ada");
  Game().SetLink(GameCurrentScene, scene, false);
  Game().SetLink(GameCurrentCharacter, hero, false);
  ASSERT_TRUE(Tool().pageRefreshActive);
  // Calls the page's refresh by hand instead of waiting for it. The label pointers were taken
  // before, so the refresh has to change the existing labels and not build new ones.
  Tool().pageRefresh();
  EXPECT_EQ(labels[0]->GetText(), "Harbour");
  EXPECT_EQ(labels[1]->GetText(), "Ada");
}

TEST_F(DeveloperToolGameTest, LuaHandlersListTheSevenGroupsOfTheGameControlInOrder) {
  const TTween tween(0, 1, 10000, EasingFunction(kEaseLinearInOut), true, false);
  TKesObjRef door = Make(table::Scenes, Game(), -1, u"Door");
  TKesObjRef gate = Make(table::Scenes, Game(), -1, u"Gate");
  // The registrations give ten rows: two main loop handlers, one each for mouse, key and engine
  // events, one variable tween, two field tweens and two callback tweens.
  control->AddMainLoopHandler("onTick");
  control->AddMainLoopHandler("onDraw");
  control->AddMouseEventHandler(u"onMouse", {1});
  control->AddKeyEventHandler(u"onKey");
  control->AddEngineEventHandler("onEngine");
  ASSERT_TRUE(control->AddVariableTween(tween, "fade.alpha"));
  control->AddFieldTween({tween, tween, door, GameDescription});
  control->AddFieldTween({tween, tween, gate, GameDescription});
  lua_State* L = GetLuaState();
  ASSERT_TRUE(RunLuaString("function pulse() end"));
  lua_getglobal(L, "pulse");
  // luaL_ref takes the function off the stack and returns a number. The page has to find its way
  // back from that number to the global name "pulse".
  control->AddCallbackTween(tween, luaL_ref(L, LUA_REGISTRYINDEX));
  // A function no global holds is named by where it was defined.
  ASSERT_TRUE(RunLuaString("local f = function() end return f"));
  control->AddCallbackTween(tween, luaL_ref(L, LUA_REGISTRYINDEX));
  // Taken after both references are made, so that any difference at the end comes from the page,
  // which has to look through Lua's globals to name the callbacks.
  const int top = lua_gettop(L);

  Tool().Build(1000, 800);
  Tool().OpenTab(12);
  auto* page = dynamic_cast<LuaHandlersPage*>(Tool().GetPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Tool().pageRefreshActive);
  Tool().pageRefresh();
  const std::vector<std::string>& rows = page->rows->GetItems();
  ASSERT_EQ(rows.size(), 10u);
  // The last row is left out because its text contains the name of the chunk, which the test does
  // not fix.
  const std::vector<std::string> named(rows.begin(), rows.begin() + 9);
  EXPECT_EQ(named, (std::vector<std::string>{"onTick", "onDraw", "onMouse", "onKey", "onEngine", "fade.alpha",
                                             "Door", "Gate", "pulse"}));
  EXPECT_TRUE(rows[9].starts_with("function ")) << rows[9];
  // The function was defined on the first line of its chunk.
  EXPECT_TRUE(rows[9].ends_with(":1")) << rows[9];
  EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
}  // namespace developer_tool_game_test
}  // namespace apptest
