// The Overview page: the current scene and character, and the switches of
// the debug displays. The switches are process-wide; the page only shows
// and sets them, so they survive leaving the tab and closing the window.
#include "devtools/console/debug_overlays.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/developer_tool.h"
#include "foundation/text/text_convert.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/widgets.h"
#include "objectmodel/database.h"
#include "schema/game_ids.h"

namespace {

// The name of what the game object links by the field; "" when nothing.
std::string CurrentName(int32_t field) {
  TDevToolsServices* services = GetDevToolsServices();
  TKestralune* game = services ? services->GetDevToolsDatabase() : nullptr;
  if (!game) return std::string();
  const TKesObjRef linked = game->GetGameObject().GetLink(field);
  return !linked.IsNull() ? WideToUtf8(linked.GetName().ToWide()) : std::string();
}

}  // namespace

void TDeveloperTool::ShowOverviewPage(int32_t) {
  SelectTab(0);
  auto* page = new Container("");
  auto* column = new AlignSizer(AlignSizer::kVertical);
  page->SetSizer(column);
  auto* scene = new Label(CurrentName(schema::id::GameCurrentScene));
  auto* character = new Label(CurrentName(schema::id::GameCurrentCharacter));
  column->Add(scene);
  column->Add(character);

  auto addSwitch = [column](const char* text, bool value, std::function<void(bool)> store) {
    auto* box = new CheckBox(text);
    box->SetChecked(value);
    box->AddChangeHandler(std::move(store));
    column->Add(box);
  };
  addSwitch("display waysystem", ShowWaySystemOverlay, [](bool on) { ShowWaySystemOverlay = on; });
  addSwitch("display interaction area", ShowInteractionAreaOverlay, [](bool on) { ShowInteractionAreaOverlay = on; });
  addSwitch("always show stats", alwaysShowStats_, [this](bool on) { alwaysShowStats_ = on; });
  TDevToolsServices* services = GetDevToolsServices();
  addSwitch("show box2d debug", services && services->GetDevToolsPhysicsDebug(), [](bool on) {
    if (TDevToolsServices* s = GetDevToolsServices()) s->SetDevToolsPhysicsDebug(on);
  });

  pageRefresh = [scene, character] {
    scene->SetText(CurrentName(schema::id::GameCurrentScene));
    character->SetText(CurrentName(schema::id::GameCurrentCharacter));
  };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}
