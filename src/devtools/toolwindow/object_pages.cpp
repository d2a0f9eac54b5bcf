// The object browser pages. Each build makes a fresh page whose callbacks
// hold plain pointers to widgets and row models of that page only: the
// widgets belong to the page root, each row model to its list, and the page
// refresh is switched off before the next page replaces this one.
#include "devtools/toolwindow/object_pages.h"

#include <memory>
#include <utility>

#include "devtools/devtools_services.h"
#include "devtools/toolwindow/data_providers.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/small_components.h"
#include "foundation/gui_event.h"
#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/text_box.h"
#include "gui/value_controls.h"
#include "gui/widgets.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "runtime/characters/character.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using schema::id::GameSceneLinks;
using schema::id::GameCharacterLinks;
using schema::id::GameItems;
using schema::id::GameCurrentCharacter;
using schema::id::GameCurrentScene;
using schema::id::SceneObjects;
using schema::id::ObjectPosition;
using schema::id::SceneWaySystems;
using schema::id::SceneCurrentWaySystem;
using schema::id::CharacterCurrentOutfit;
using schema::id::CharacterOutfits;
using schema::id::CharacterItems;
using schema::id::ValueInt;
using schema::id::SceneConditions;
using schema::id::ConditionValue;
using schema::id::ActionSavedObject;
using schema::id::ActionActionParts;
using schema::id::ActionActionPartIndex;

bool ConditionsCurrentSceneOnly = true;
// Starting at -1 makes the first refresh with the check box on see a linked scene's id as new and
// fill the list for it.
int32_t ConditionsListedScene = -1;

namespace {

// The game object; a null handle without a loaded game.
TKesObjRef GameObject() {
  // Looked up anew at each call instead of being kept, so the page callbacks work on the database
  // the services give at that moment. Callers chain GetLink on the result without testing it.
  TDevToolsServices* services = GetDevToolsServices();
  TKestralune* game = services ? services->GetDevToolsDatabase() : nullptr;
  return game ? game->GetGameObject() : TKesObjRef();
}

TKesObjRefList SortedLinks(const TKesObjRef& object, int32_t field) {
  TKesObjRefList list;
  object.GetLinks(field, list, true);
  return list;
}

// Every object of the table in id order.
TKesObjRefList TableObjects(int32_t table) {
  TKesObjRefList list;
  TDevToolsServices* services = GetDevToolsServices();
  if (TKestralune* game = services ? services->GetDevToolsDatabase() : nullptr)
    game->GetTableObjects(table, list, false);
  return list;
}

// The object of the list's first selected row; a null handle when that row
// is not among the rows (none selected, or a search left it behind).
TKesObjRef Selected(const ListBox* list, const std::vector<TKesObjRef>& rows) {
  // The row is tested against the model's rows, not trusted from the list. With row 7 selected and
  // 3 rows left after a search, 7 < 3 fails and the caller gets a null handle. The test for >= 0
  // comes first because -1 cast to size_t would be a huge index.
  const int32_t row = list->GetSelection();
  return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : TKesObjRef();
}

// The row that holds the object; -1 for a null object or one not among the rows. `last` decides
// between duplicates: for rows A, B, A, looking for A gives 0 when it is false and 2 when it is
// true, since the search then runs on to the end.
int32_t RowOf(const std::vector<TKesObjRef>& rows, const TKesObjRef& object, bool last) {
  if (object.IsNull()) return -1;
  int32_t found = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].Equals(object)) continue;
    found = int32_t(i);
    if (!last) break;
  }
  return found;
}

// Replaces the rows and nothing else: the list is not told and currentRow keeps its value, so
// callers invalidate the list themselves.
void SetRows(std::vector<TKesObjRef>& rows, const TKesObjRefList& objects) {
  rows.clear();
  for (const TKesObjRef& object : objects) rows.push_back(object);
}

// A list over its row model, which it owns from now on, in a scroll pane
// placed in the sizer.
template <class Provider>
ListBox* AddList(AlignSizer* sizer, Provider*& model, float height = kFreeSize) {
  // The plain pointer is taken before the move, because `owned` is empty afterwards. Both `model`
  // and the returned list are for the page's callbacks to use, not to delete. A height other than
  // kFreeSize goes to the list and its pane alike; the Waysystems list asks for 100.
  auto owned = std::make_unique<Provider>();
  model = owned.get();
  auto* list = new ListBox(std::move(owned));
  if (height != kFreeSize) list->SetPreferredSize(kFreeSize, height);
  auto* pane = new ScrollPane(list);
  if (height != kFreeSize) pane->SetPreferredSize(kFreeSize, height);
  sizer->Add(pane);
  return list;
}

// Builds the box without behaviour. A page passes it to SetObjects as the filter and adds its own
// change handler, which fills the rows again.
TextBox* AddSearchBox(AlignSizer* sizer) {
  auto* box = new TextBox();
  box->SetSingleLine();
  box->SetPlaceholder("Search");
  sizer->Add(box);
  return box;
}

// A double click on the list runs `act` and is always consumed.
void OnDoubleClick(ListBox* list, std::function<void()> act) {
  list->AddHandler(EventType::DoubleClick, [act = std::move(act)](Event*) {
    act();
    return true;
  });
}

// The page root: a row of the given columns.
struct PageFrame {
  Container* page;
  AlignSizer* row;
};
// The page is not on screen yet. The builders below fill it, attach the handlers and hand it to
// the page switcher as their last step.
PageFrame NewPage() {
  auto* page = new Container("");
  auto* row = new AlignSizer(AlignSizer::kHorizontal);
  page->SetSizer(row);
  return {page, row};
}
AlignSizer* AddColumn(AlignSizer* row) {
  auto* column = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(column);
  return column;
}

// The object id of the current scene; -1 when none is linked.
int32_t CurrentSceneId() {
  // Gives -1 without a scene, the same number ConditionsListedScene uses for "no scene's list", so
  // the Conditions refresh sees no change while no scene is linked.
  const TKesObjRef scene = GameObject().GetLink(GameCurrentScene);
  return scene.IsNull() ? -1 : scene.GetId().GetObjectId();
}

}  // namespace

// Builds the page of a tab index from 2 to 7 and tells the caller whether the index was one of
// these. The numbers must agree with the SelectTab call in each builder. The builders ignore their
// argument, so the 0 has no effect.
bool TDeveloperTool::ShowObjectBrowserPage(int32_t index) {
  switch (index) {
    case 2: ShowScenesPage(0); return true;
    case 3: ShowCharactersPage(0); return true;
    case 4: ShowItemsPage(0); return true;
    case 5: ShowValuesPage(0); return true;
    case 6: ShowConditionsPage(0); return true;
    case 7: ShowActionsPage(0); return true;
    default: return false;
  }
}

// Selecting a scene fills the waysystem list below it. A double click or "Show scene" shows the
// selected scene, while "Change to scene" moves the game there by way of one of the scene's
// objects.
void TDeveloperTool::ShowScenesPage(int32_t) {
  SelectTab(2);
  PageFrame frame = NewPage();
  AlignSizer* column = AddColumn(frame.row);
  TextBox* search = AddSearchBox(column);
  auto* buttons = new AlignSizer(AlignSizer::kHorizontal);
  column->AddSizer(buttons);
  auto* change = new Button("Change to scene");
  auto* show = new Button("Show scene");
  buttons->Add(change);
  buttons->Add(show);
  SearchableKesObjProvider* scenes = nullptr;
  ListBox* sceneList = AddList(column, scenes);
  column->Add(new Label("Waysystems"));
  SearchableKesObjProvider* waySystems = nullptr;
  ListBox* wayList = AddList(column, waySystems, 100);

  // Captures nothing, so it can be copied into the search handler. Each change of the search text
  // reads the game's links again instead of filtering a kept list, and scenes linked since the
  // last fill turn up too.
  auto source = [] { return SortedLinks(GameObject(), GameSceneLinks); };
  scenes->SetObjects(source(), search);
  search->AddChangeHandler([scenes, search, source](int32_t) { scenes->SetObjects(source(), search); });
  scenes->selectionListeners.push_back(
      [waySystems](TKesObjRef scene) { waySystems->SetObjects(SortedLinks(scene, SceneWaySystems), nullptr); });

  auto showScene = [sceneList, scenes] {
    const TKesObjRef scene = Selected(sceneList, scenes->rows);
    TDevToolsServices* services = GetDevToolsServices();
    if (!scene.IsNull() && services) services->ShowSceneOf(scene);
  };
  OnDoubleClick(sceneList, showScene);
  show->AddClickHandler([showScene](Button*) { showScene(); });
  // The change needs an object to arrive at, so the first one with both coordinates above zero is
  // used and the loop ends there. An object at (0, 120) is passed over, one at (340, 210) is
  // taken. If no object qualifies, nothing happens.
  change->AddClickHandler([sceneList, scenes](Button*) {
    const TKesObjRef scene = Selected(sceneList, scenes->rows);
    TDevToolsServices* services = GetDevToolsServices();
    if (scene.IsEmpty() || !services) return;
    TKesObjRefList objects;
    scene.GetLinks(SceneObjects, objects, false);
    for (const TKesObjRef& object : objects) {
      const TPoint& at = object.GetPoint(ObjectPosition);
      if (at.x <= 0 || at.y <= 0) continue;
      const TGCharacter* runtime = services->GetCurrentRuntimeCharacter();
      // The runtime character is itself an object handle and is passed as one. When there is none,
      // a null handle takes its place and the change still goes ahead.
      services->ChangeSceneOntoObject(runtime ? static_cast<const TKesObjRef&>(*runtime) : TKesObjRef(), object, -1);
      return;
    }
  });
  // The link is set on the waysystem's parent, not on the scene selected above, so the handler
  // needs no scene selection.
  OnDoubleClick(wayList, [wayList, waySystems] {
    const TKesObjRef waySystem = Selected(wayList, waySystems->rows);
    if (waySystem.IsNull()) return;
    waySystem.GetParent().SetLink(SceneCurrentWaySystem, waySystem, true);
  });

  // Writes the model's currentRow and leaves the list's selection alone, so following the game
  // does not disturb what the user picked. If the scene is listed more than once, the last row
  // counts.
  pageRefresh = [scenes] {
    const int32_t row = RowOf(scenes->rows, GameObject().GetLink(GameCurrentScene), true);
    if (row != -1) scenes->currentRow = row;
  };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(frame.page);
}

// The left list holds the game's characters, the right one the outfits of whichever character is
// selected there. Double clicks switch the character or the selected character's outfit.
void TDeveloperTool::ShowCharactersPage(int32_t) {
  SelectTab(3);
  PageFrame frame = NewPage();
  AlignSizer* column = AddColumn(frame.row);
  TextBox* search = AddSearchBox(column);
  SearchableKesObjProvider* characters = nullptr;
  ListBox* characterList = AddList(column, characters);
  SearchableKesObjProvider* outfits = nullptr;
  ListBox* outfitList = AddList(frame.row, outfits);

  auto source = [] { return SortedLinks(GameObject(), GameCharacterLinks); };
  characters->SetObjects(source(), search);
  search->AddChangeHandler([characters, search, source](int32_t) { characters->SetObjects(source(), search); });
  characters->selectionListeners.push_back([outfits](TKesObjRef character) {
    // Without a box every outfit stays; the list's rows are invalidated too.
    outfits->SetObjects(SortedLinks(character, CharacterOutfits), nullptr);
  });
  OnDoubleClick(characterList, [characterList, characters] {
    SelectCharacter(Selected(characterList, characters->rows));
  });
  // Needs a selection in both lists. The outfit goes to the character selected on the left, who
  // need not be the one the game is playing.
  OnDoubleClick(outfitList, [characterList, characters, outfitList, outfits] {
    TKesObjRef character = Selected(characterList, characters->rows);
    const TKesObjRef outfit = Selected(outfitList, outfits->rows);
    if (character.IsNull() || outfit.IsNull()) return;
    character.SetLink(CharacterCurrentOutfit, outfit, true);
  });

  // Two separate marks: the character row follows the game's current character, but the outfit row
  // follows the character selected in the list, because that is whose outfits are shown. Without a
  // selected character the outfit mark is left as it is.
  pageRefresh = [characters, characterList, outfits] {
    const int32_t row = RowOf(characters->rows, GameObject().GetLink(GameCurrentCharacter), false);
    if (row != -1) characters->currentRow = row;
    const TKesObjRef character = Selected(characterList, characters->rows);
    if (character.IsNull()) return;
    const int32_t outfit = RowOf(outfits->rows, character.GetLink(CharacterCurrentOutfit), false);
    if (outfit != -1) outfits->currentRow = outfit;
  };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(frame.page);
}

// The left side lists all of the game's items, the right side what the current character carries.
// Adding and removing change the character only; the inventory rows catch up at the next refresh.
void TDeveloperTool::ShowItemsPage(int32_t) {
  SelectTab(4);
  PageFrame frame = NewPage();
  AlignSizer* left = AddColumn(frame.row);
  TextBox* search = AddSearchBox(left);
  SearchableKesObjProvider* items = nullptr;
  ListBox* itemList = AddList(left, items);
  AlignSizer* right = AddColumn(frame.row);
  auto* remove = new Button("Remove Item");
  right->Add(remove);
  KesObjProvider* inventory = nullptr;
  ListBox* inventoryList = AddList(right, inventory);

  auto source = [] { return SortedLinks(GameObject(), GameItems); };
  items->SetObjects(source(), search);
  search->AddChangeHandler([items, search, source](int32_t) { items->SetObjects(source(), search); });
  // The current character is looked up at the double click, so an item goes to whoever is current
  // then, not to the character from when the page was built.
  OnDoubleClick(itemList, [itemList, items] {
    const TKesObjRef item = Selected(itemList, items->rows);
    if (item.IsNull()) return;
    TCharacterRef(GameObject().GetLink(GameCurrentCharacter)).AddItem(item, false);
  });
  remove->AddClickHandler([inventoryList, inventory](Button*) {
    const TKesObjRef item = Selected(inventoryList, inventory->rows);
    if (item.IsNull()) return;
    TCharacterRef(GameObject().GetLink(GameCurrentCharacter)).RemoveItem(item);
  });

  // Fills the inventory from scratch each time, since the page listens for no inventory changes.
  // This also switches it to another character's items when the current character changes. SetRows
  // does not tell the list, hence the call to InvalidateRow.
  pageRefresh = [inventory, inventoryList] {
    inventoryList->InvalidateRow(-1);
    SetRows(inventory->rows, SortedLinks(GameObject().GetLink(GameCurrentCharacter), CharacterItems));
  };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(frame.page);
}

// Sets no refresh: the spinner takes a value's number when its row is selected and does not follow
// later changes made by the game.
void TDeveloperTool::ShowValuesPage(int32_t) {
  SelectTab(5);
  PageFrame frame = NewPage();
  AlignSizer* left = AddColumn(frame.row);
  TextBox* search = AddSearchBox(left);
  SearchableKesObjProvider* values = nullptr;
  ListBox* valueList = AddList(left, values);
  AlignSizer* right = AddColumn(frame.row);
  auto* spinner = new Spinner(9999999, -9999999, 0);
  right->Add(spinner);

  auto source = [] { return TableObjects(schema::table::Values); };
  values->SetObjects(source(), search);
  search->AddChangeHandler([values, search, source](int32_t) { values->SetObjects(source(), search); });
  // Showing a value is not a change: SetValue calls no value handler.
  values->selectionListeners.push_back([spinner](TKesObjRef value) { spinner->SetValue(value.GetInt(ValueInt)); });
  // The target is looked up at the moment of the change, so the number goes to the row selected
  // then. Without a selection it is dropped.
  spinner->AddValueHandler([valueList, values](int32_t number) {
    TKesObjRef value = Selected(valueList, values->rows);
    if (value.IsEmpty()) return;
    value.SetInt(ValueInt, number, kSetNotifyIfChanged);
  });
  pageSwitcher_->SetContent(frame.page);
}

// The check box, the search box and the refresh work together through two globals:
// ConditionsCurrentSceneOnly says what is wanted, ConditionsListedScene what the list holds. The
// refresh compares them and fills the list again when they disagree.
void TDeveloperTool::ShowConditionsPage(int32_t) {
  SelectTab(6);
  PageFrame frame = NewPage();
  AlignSizer* left = AddColumn(frame.row);
  TextBox* search = AddSearchBox(left);
  auto* sceneOnly = new CheckBox("current scene only");
  left->Add(sceneOnly);
  SearchableKesObjProvider* conditions = nullptr;
  ListBox* conditionList = AddList(left, conditions);
  AlignSizer* right = AddColumn(frame.row);
  auto* trueButton = new RadioButton("true");
  auto* falseButton = new RadioButton("false");
  right->Add(trueButton);
  right->Add(falseButton);

  // The list starts with all conditions, and -1 records that. With the box off this already
  // matches, so the refresh leaves the list alone; with the box on and a scene linked, the first
  // refresh replaces it.
  ConditionsListedScene = -1;
  conditions->SetObjects(TableObjects(schema::table::Conditions), nullptr);
  // Set before the handler is added, so showing the stored choice cannot run the handler.
  sceneOnly->SetChecked(ConditionsCurrentSceneOnly);
  // Does not touch the list itself. Ticking sets -1 so that the next refresh sees the scene's id
  // as new; unticking leaves the old id in place, which the refresh takes as the sign to list
  // everything.
  sceneOnly->AddChangeHandler([](bool checked) {
    ConditionsCurrentSceneOnly = checked;
    if (checked) ConditionsListedScene = -1;
  });
  auto source = [] {
    return ConditionsCurrentSceneOnly ? SortedLinks(GameObject().GetLink(GameCurrentScene), SceneConditions)
                                      : TableObjects(schema::table::Conditions);
  };
  search->AddChangeHandler([conditions, search, source](int32_t) { conditions->SetObjects(source(), search); });
  conditions->selectionListeners.push_back([trueButton, falseButton](TKesObjRef condition) {
    if (condition.IsEmpty()) return;
    const bool value = condition.GetBool(ConditionValue);
    trueButton->SetChecked(value);
    falseButton->SetChecked(!value);
  });
  // Each button stores its own fixed value and ignores the state its handler is given. Running the
  // listeners afterwards reads the condition back and sets both buttons from it, which keeps them
  // opposite.
  auto store = [conditionList, conditions](bool value) {
    TKesObjRef condition = Selected(conditionList, conditions->rows);
    if (!condition.IsEmpty()) condition.SetBool(ConditionValue, value, kSetNotifyIfChanged);
    // The buttons follow what was stored, or keep their own click.
    conditions->NotifyListeners(condition);
  };
  trueButton->AddChangeHandler([store](bool) { store(true); });
  falseButton->AddChangeHandler([store](bool) { store(false); });

  // Fills the list only on a change. Going from scene 12 to 15 with the box on gives 15 != 12: the
  // list is filled and 15 recorded, so the next refresh does nothing. With the box off, any id but
  // -1 brings back all conditions once, and setting -1 stops the repeat.
  SetPageRefresh([conditions, search] {
    const TKesObjRef scene = GameObject().GetLink(GameCurrentScene);
    const int32_t id = CurrentSceneId();
    if (ConditionsCurrentSceneOnly && id != ConditionsListedScene) {
      ConditionsListedScene = id;
      conditions->SetObjects(SortedLinks(scene, SceneConditions), search);
    } else if (!ConditionsCurrentSceneOnly && ConditionsListedScene != -1) {
      conditions->SetObjects(TableObjects(schema::table::Conditions), search);
      ConditionsListedScene = -1;
    }
  });
  pageSwitcher_->SetContent(frame.page);
}

void TDeveloperTool::ShowActionsPage(int32_t) {
  SelectTab(7);
  PageFrame frame = NewPage();
  SearchableKesObjProvider* running = nullptr;
  ListBox* runningList = AddList(AddColumn(frame.row), running);
  KesObjProvider* parts = nullptr;
  ListBox* partList = AddList(AddColumn(frame.row), parts);

  // Added before the first fill and selection below, so it is in place for whatever they announce.
  // An empty handle returns before anything is cleared, which leaves the parts of the last action
  // on show.
  running->selectionListeners.push_back([parts, partList](TKesObjRef active) {
    if (active.IsEmpty()) return;
    partList->InvalidateRow(-1);
    // The parts belong to the saved action the running one links to, while the index of the
    // current part is kept on the running one. Using the index as a row, so that 2 marks the third
    // part, relies on the sorted links having the order the index counts in.
    SetRows(parts->rows, SortedLinks(active.GetLink(ActionSavedObject), ActionActionParts));
    parts->currentRow = active.GetInt(ActionActionPartIndex);
  });
  running->SetObjects(TableObjects(schema::table::ActiveActions), nullptr);
  // An empty table has no row 0 to select.
  if (running->GetCount() > 0) runningList->Select(0, true);

  // The rows must be new before the listeners run, because Selected reads them. The selection is a
  // row number, so the parts shown are those of the action now in that row. Notifying each time
  // also moves the mark as the action advances.
  pageRefresh = [running, runningList] {
    running->SetObjects(TableObjects(schema::table::ActiveActions), nullptr);
    runningList->InvalidateRow(-1);
    running->NotifyListeners(Selected(runningList, running->rows));
  };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(frame.page);
}
