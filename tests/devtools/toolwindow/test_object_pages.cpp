// The object browser pages on the fixture game: the tab marks, the page
// refresh switch, the scene change onto an object, outfits, the inventory,
// the Values spinner, the Conditions list by scene and the running actions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devtools/null_services.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/data_providers.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/object_pages.h"
#include "foundation/gui_event.h"
#include "foundation/text/tstring.h"
#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/tabs.h"
#include "gui/text_box.h"
#include "gui/value_controls.h"
#include "gui/widgets.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/test_paths.h"

namespace object_pages_test {

using schema::id::GameCurrentCharacter;
using schema::id::GameCurrentScene;
using schema::id::GameItems;
using schema::id::GameSceneLinks;
using schema::id::CharacterItems;
using schema::id::CharacterOutfits;
using schema::id::CharacterCurrentOutfit;
using schema::id::SceneObjects;
using schema::id::SceneCurrentWaySystem;
using schema::id::ObjectPosition;
using schema::id::ValueInt;
using schema::id::ConditionValue;
using schema::id::ActionSavedObject;
using schema::id::ActionActionPartIndex;
namespace table = schema::table;

namespace {

// The game's side as the pages see it: the fixture's database, and the
// requests a page makes of the game control, written down in order.
class PageServices : public TNullDevToolsServices {
 public:
  // SetUp points game at the fixture's database before the tool is built, so pages that ask for
  // the database get the loaded one.
  TKestralune* GetDevToolsDatabase() override { return game; }
  void SetCurrentCharacterTo(const TKesObjRef& character) override { Note("character", character); }
  void ShowSceneOf(const TKesObjRef& scene) override { Note("show", scene); }
  // Records one entry per request, for example "onto - o1 -1" for a null character, the object o1
  // and direction -1. The object's name is read without a null check, so a call needs a real
  // object.
  void ChangeSceneOntoObject(const TKesObjRef& character, const TKesObjRef& object, int32_t direction) override {
    calls.push_back("onto " + std::string(character.IsNull() ? "-" : character.GetName().c_str()) + " " +
                    object.GetName().c_str() + " " + std::to_string(direction));
  }
  // A null handle is written as "-", so a request made with nothing selected still leaves an
  // entry. That lets the tests tell "asked with null" from "did not ask".
  void Note(const char* what, const TKesObjRef& object) {
    calls.push_back(std::string(what) + " " + (object.IsNull() ? "-" : object.GetName().c_str()));
  }
  TKestralune* game = nullptr;
  // Entries pile up until a test clears them, so a test that compares the whole vector clears it
  // first or relies on nothing having been asked before.
  std::vector<std::string> calls;
};

// The components of a type below `root`, in tree order, scroll pane contents
// included.
template <class T>
void Collect(Component* root, std::vector<T*>& out) {
  if (!root) return;
  // A hit is stored before its children are visited, and the walk continues below it. Tests index
  // the result, such as list 0 and list 1 of a page, so this order matters.
  if (auto* hit = dynamic_cast<T*>(root)) out.push_back(hit);
  // A pane is entered through its content alone. The return keeps it from also being walked as a
  // container, which could collect the same widgets twice.
  if (auto* pane = dynamic_cast<ScrollPane*>(root)) {
    Collect(pane->GetContent(), out);
    return;
  }
  if (auto* container = dynamic_cast<Container*>(root))
    for (Component* child : container->GetChildren()) Collect(child, out);
}

// Keeps one entry per row, with "-" for a null row, so positions in the result match the row
// numbers of the list.
std::vector<std::string> Names(const std::vector<TKesObjRef>& rows) {
  std::vector<std::string> names;
  for (const TKesObjRef& row : rows) names.push_back(row.IsNull() ? "-" : row.GetName().c_str());
  return names;
}

std::vector<std::string> Names(const TKesObjRefList& list) {
  std::vector<std::string> names;
  for (const TKesObjRef& row : list) names.push_back(row.GetName().c_str());
  return names;
}

// Sends the release alone, with no press before it, which is enough to trigger the buttons and
// check boxes used here. The widget is dereferenced at once, so a failed ButtonNamed lookup must
// not be passed in.
void Release(Component* widget) {
  Event up(EventType::LeftUp);
  widget->HandleEvent(&up);
}

// The event carries no position, so the list acts on its present selection and a test picks a row
// first. The result tells whether the list took the event, which the tests expect even with
// nothing selected.
bool DoubleClick(ListBox* list) {
  Event click(EventType::DoubleClick);
  return list->HandleEvent(&click);
}

// Only this row selected, with the list's notification.
void Pick(ListBox* list, int32_t row) {
  // Select adds to the selection when the list allows several rows: the Values test calls it alone
  // to get two. Without this clearing, earlier picks would stay selected.
  list->ClearSelection();
  list->Select(row, true);
}

// Gives each test a freshly loaded database, a recording service and a built tool. Members are
// destroyed in reverse order, so the tool goes before the services and the database it works on.
class ObjectPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    // A failed load is fatal: SetUp returns here and the test body is not run, so no test works on
    // an empty database. TearDown still runs.
    ASSERT_TRUE(db.Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
    services.game = &db;
    SetDevToolsServices(&services);
    // These two are globals that outlive a test. They get fixed starting values here, so a result
    // does not depend on which test ran before.
    ConditionsCurrentSceneOnly = true;
    ConditionsListedScene = -1;
    tool.Build(1000, 800);
  }
  void TearDown() override {
    // Unregisters the services while the member is still alive, so the global pointer does not
    // outlast the object it points to.
    SetDevToolsServices(nullptr);
    ConditionsCurrentSceneOnly = true;
    ConditionsListedScene = -1;
  }

  TKesObjRef Game() { return db.GetGameObject(); }
  // Returns the first object of the table with exactly this name. A miss marks the test as failed
  // but does not stop it; the caller goes on with a null handle.
  TKesObjRef Find(int32_t tableIndex, const char* name) {
    TKesObjRefList all;
    db.GetTableObjects(tableIndex, all, false);
    for (const TKesObjRef& o : all)
      if (std::string(o.GetName().c_str()) == name) return o;
    ADD_FAILURE() << "no " << name;
    return TKesObjRef();
  }
  // The field is the parent's link field that is to hold the new object, such as GameItems.
  // Callers pass -1 where they name no such field.
  TKesObjRef Make(int32_t tableIndex, const char16_t* name, const TKesObjRef& parent, int32_t field) {
    TKesObjRef o = db.CreateObject(tableIndex, parent, field, false);
    o.SetName(TString(name));
    return o;
  }

  // Searches the page shown now. OpenTab builds a new page, so widget pointers obtained before it
  // must be fetched again afterwards.
  template <class T>
  std::vector<T*> On() {
    std::vector<T*> out;
    Collect(tool.GetPage(), out);
    return out;
  }
  std::vector<ListBox*> Lists() { return On<ListBox>(); }
  // Gives the provider behind the n-th list of the page in tree order. The result is null if there
  // are fewer lists or the provider is of another type, so a wrong P shows up as null.
  template <class P>
  P* Model(size_t list) {
    std::vector<ListBox*> lists = Lists();
    return list < lists.size() ? dynamic_cast<P*>(lists[list]->GetProvider()) : nullptr;
  }
  // Compares the whole caption and returns the first match, or null if the page has no such
  // button.
  Button* ButtonNamed(const std::string& caption) {
    for (Button* b : On<Button>())
      if (b->GetText() == caption) return b;
    return nullptr;
  }

  TKestraluneGame db;
  PageServices services;
  TDeveloperTool tool;
};

TEST_F(ObjectPagesTest, EachBrowserHasItsLayoutAndATabChosenTwiceMarksOnlyItself) {
  struct Row {
    int32_t tab;
    size_t lists;
    size_t searchBoxes;
    // Captions in tree order. Tab 6 expects none although it holds two radio buttons and a check
    // box, because those are not of type Button and the cast skips them.
    std::vector<std::string> buttons;
    bool refresh;
  } rows[] = {
      {2, 2, 1, {"Change to scene", "Show scene"}, true},
      {3, 2, 1, {}, true},
      {4, 2, 1, {"Remove Item"}, true},
      {5, 1, 1, {}, false},
      {6, 1, 1, {}, true},
      {7, 2, 0, {}, true},
  };
  for (const Row& row : rows) {
    // The second pass opens the tab that is already shown. It must still build a new page, and the
    // mark must stay on that one tab instead of being toggled off.
    for (int pass = 0; pass < 2; ++pass) {
      // Kept only to compare addresses; the old page is not used through this pointer once OpenTab
      // has replaced it.
      const Component* before = tool.GetPage();
      tool.OpenTab(row.tab);
      EXPECT_NE(tool.GetPage(), before) << row.tab << " builds a new page each time";
      EXPECT_EQ(tool.GetShownTab(), row.tab);
      const std::vector<Component*>& tabs = tool.GetSideTabs()->GetChildren();
      // Fatal, because the press further down takes child 6 of the same strip without checking the
      // count again.
      ASSERT_EQ(tabs.size(), 15u);
      for (size_t i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(static_cast<TabButton*>(tabs[i])->selected != 0, int32_t(i) == row.tab) << row.tab << " tab " << i;
      EXPECT_EQ(tool.pageRefreshActive, row.refresh) << row.tab;
    }
    EXPECT_EQ(Lists().size(), row.lists) << row.tab;
    size_t boxes = 0;
    // Boxes are counted by their placeholder, so a text box that serves another purpose on the
    // page does not change the number.
    for (TextBox* box : On<TextBox>())
      if (box->GetPlaceholder() == "Search") ++boxes;
    EXPECT_EQ(boxes, row.searchBoxes) << row.tab;
    std::vector<std::string> captions;
    for (Button* b : On<Button>()) captions.push_back(b->GetText());
    EXPECT_EQ(captions, row.buttons) << row.tab;
  }
  // A press on a tab button goes the same way.
  Event press(EventType::LeftDown);
  // The press alone changes the tab, unlike the page buttons, which are driven by a release. The
  // loop ended on tab 7, so showing 6 is a real change.
  tool.GetSideTabs()->GetChildren()[6]->HandleEvent(&press);
  EXPECT_EQ(tool.GetShownTab(), 6);
  EXPECT_EQ(On<CheckBox>().size(), 1u);
}

TEST_F(ObjectPagesTest, ValuesAfterItemsSwitchesTheInventoryRefreshOff) {
  TKesObjRef keeper = Find(table::Characters, "Keeper");
  Game().SetLink(GameCurrentCharacter, keeper, false);
  tool.OpenTab(4);
  ASSERT_TRUE(tool.pageRefreshActive);
  // Values installs no refresh of its own, so the flag left on by Items has to be cleared on the
  // way. Otherwise the old page's refresh would go on running after its page is gone.
  tool.OpenTab(5);
  EXPECT_FALSE(tool.pageRefreshActive);
  // Back on Items the refresh is the new page's own and fills its inventory.
  TKesObjRefList items;
  Game().GetLinks(GameItems, items, true);
  ASSERT_EQ(Names(items), (std::vector<std::string>{"Key"}));
  // Fills the inventory in the database while no Items page is open, so the row seen later can
  // only come from the new page.
  keeper.SetLinks(CharacterItems, items, false);
  tool.OpenTab(4);
  ASSERT_TRUE(tool.pageRefreshActive);
  tool.pageRefresh();
  EXPECT_EQ(Names(Model<KesObjProvider>(1)->rows), (std::vector<std::string>{"Key"}));
}

TEST_F(ObjectPagesTest, ChangeToSceneTakesTheFirstObjectInsideBothAxes) {
  TKesObjRef shore = Find(table::Scenes, "Shore");
  TKesObjRef cove = Make(table::Scenes, u"Cove", Game(), GameSceneLinks);
  // An object counts when both coordinates are above zero. In the third row o0 at (0, 5) fails on
  // x, o1 at (7, 9) passes, and o2 at (8, 8) is not reached. Where none passes, nothing is
  // requested.
  struct Row {
    std::vector<TPoint> positions;  // of the objects o0, o1, ... in stored order
    std::vector<std::string> calls;
  } rows[] = {
      {{{0, 5}}, {}},
      {{{5, 0}, {0, 0}, {-3, 9}}, {}},
      {{{0, 5}, {7, 9}, {8, 8}}, {"onto - o1 -1"}},
      {{{1, 1}}, {"onto - o0 -1"}},
  };
  int32_t round = 0;
  for (const Row& row : rows) {
    // A fresh scene each round, so only this row's objects are in it.
    TKesObjRef scene = Make(table::Scenes, u"Round", Game(), GameSceneLinks);
    // The counter goes up here, so the failure message below shows 1 for the first row of the
    // table.
    scene.SetName(TString::ConstructFromUtf8("Round" + std::to_string(round++)));
    for (size_t i = 0; i < row.positions.size(); ++i) {
      TKesObjRef o = Make(table::Objects, u"o", scene, SceneObjects);
      o.SetName(TString::ConstructFromUtf8("o" + std::to_string(i)));
      o.SetPoint(ObjectPosition, row.positions[i], kSetSilent);
    }
    // Opened after the scene and its objects exist, so the new page's list includes this round's
    // scene.
    tool.OpenTab(2);
    SearchableKesObjProvider* scenes = Model<SearchableKesObjProvider>(0);
    ASSERT_NE(scenes, nullptr);
    int32_t at = -1;
    // Finds the row by object identity, so the test does not depend on where the list puts a new
    // scene.
    for (size_t i = 0; i < scenes->rows.size(); ++i)
      if (scenes->rows[i].Equals(scene)) at = int32_t(i);
    ASSERT_NE(at, -1);
    Pick(Lists()[0], at);
    services.calls.clear();
    Release(ButtonNamed("Change to scene"));
    EXPECT_EQ(services.calls, row.calls) << round;
  }
  // Without a selection neither button asks for anything; Show scene and a
  // double click ask for the selected scene itself.
  tool.OpenTab(2);
  services.calls.clear();
  Release(ButtonNamed("Change to scene"));
  Release(ButtonNamed("Show scene"));
  EXPECT_TRUE(DoubleClick(Lists()[0]));
  EXPECT_TRUE(services.calls.empty());
  Pick(Lists()[0], 1);
  EXPECT_EQ(Names(Model<SearchableKesObjProvider>(0)->rows)[1], "Cove");
  Release(ButtonNamed("Show scene"));
  EXPECT_TRUE(DoubleClick(Lists()[0]));
  EXPECT_EQ(services.calls, (std::vector<std::string>{"show Cove", "show Cove"}));
  // Selecting Shore lists its way system; a double click makes it current.
  Pick(Lists()[0], 0);
  SearchableKesObjProvider* ways = Model<SearchableKesObjProvider>(1);
  EXPECT_EQ(Names(ways->rows), (std::vector<std::string>{"Beach path"}));
  // Removes the link first, so finding "Beach path" afterwards proves that the double click stored
  // it.
  shore.ClearLink(SceneCurrentWaySystem, false);
  Pick(Lists()[1], 0);
  EXPECT_TRUE(DoubleClick(Lists()[1]));
  EXPECT_EQ(std::string(shore.GetLink(SceneCurrentWaySystem).GetName().c_str()), "Beach path");
  // The current scene's row is marked; a scene not listed keeps the mark.
  Game().SetLink(GameCurrentScene, cove, false);
  // The mark is updated by the refresh, not by the link change itself. After the link is cleared
  // below, the refresh finds no matching row and leaves the mark on 1.
  tool.pageRefresh();
  EXPECT_EQ(Model<SearchableKesObjProvider>(0)->currentRow, 1);
  Game().ClearLink(GameCurrentScene, false);
  tool.pageRefresh();
  EXPECT_EQ(Model<SearchableKesObjProvider>(0)->currentRow, 1);
}

TEST_F(ObjectPagesTest, OutfitsChangeOnlyWithACharacterSelected) {
  TKesObjRef keeper = Find(table::Characters, "Keeper");
  Make(table::Outfits, u"Hat", keeper, CharacterOutfits);
  Game().SetLink(GameCurrentCharacter, keeper, false);
  tool.OpenTab(3);
  ListBox* characterList = Lists()[0];
  ListBox* outfitList = Lists()[1];
  auto* outfits = Model<SearchableKesObjProvider>(1);
  // The current character is already set, but the outfits follow the selected row of the character
  // list, and none is selected yet.
  EXPECT_TRUE(outfits->rows.empty());
  Pick(characterList, 0);
  EXPECT_EQ(Names(outfits->rows), (std::vector<std::string>{"Coat", "Hat"}));
  Pick(outfitList, 1);

  // Hat stays selected in the outfit list while no character is. The double click must therefore
  // store nothing, and the fixture's outfit Coat stays current.
  characterList->ClearSelection();
  EXPECT_TRUE(DoubleClick(outfitList));
  EXPECT_EQ(std::string(keeper.GetLink(CharacterCurrentOutfit).GetName().c_str()), "Coat");
  EXPECT_TRUE(DoubleClick(characterList));
  EXPECT_TRUE(services.calls.empty());

  // Only the character is picked again. The outfit list still has row 1 selected, so the next
  // double click stores Hat.
  Pick(characterList, 0);
  EXPECT_TRUE(DoubleClick(outfitList));
  EXPECT_EQ(std::string(keeper.GetLink(CharacterCurrentOutfit).GetName().c_str()), "Hat");
  EXPECT_TRUE(DoubleClick(characterList));
  EXPECT_EQ(services.calls, (std::vector<std::string>{"character Keeper"}));
  // One refresh sets both marks: Keeper at row 0 in the characters and Hat at row 1 in the
  // outfits.
  tool.pageRefresh();
  EXPECT_EQ(Model<SearchableKesObjProvider>(0)->currentRow, 0);
  EXPECT_EQ(outfits->currentRow, 1);
}

TEST_F(ObjectPagesTest, ItemsAreAddedOnceAndShownFromTheNextFrame) {
  TKesObjRef keeper = Find(table::Characters, "Keeper");
  TKesObjRef rope = Make(table::Objects, u"Rope", Game(), GameItems);
  tool.OpenTab(4);
  ListBox* itemList = Lists()[0];
  ListBox* inventoryList = Lists()[1];
  auto* inventory = Model<KesObjProvider>(1);
  // Reads the links straight from the database, so the stored inventory can be compared with the
  // rows the page shows.
  auto carried = [&] {
    TKesObjRefList list;
    keeper.GetLinks(CharacterItems, list, false);
    return Names(list);
  };
  // No current character: nothing to add to.
  Pick(itemList, 0);
  EXPECT_TRUE(DoubleClick(itemList));
  EXPECT_TRUE(carried().empty());

  Game().SetLink(GameCurrentCharacter, keeper, false);
  // Traced: the first double click stores Key while the list is still empty, and the second leaves
  // a single Key. Rope is then added, and removing inventory row 0 takes Key out, which leaves
  // Rope. The list lags one refresh behind each time.
  struct Step {
    int32_t itemRow;  // -1 presses "Remove Item" on inventory row 0 instead
    std::vector<std::string> carried;
    std::vector<std::string> shownBefore;  // the inventory list before the next frame
  } steps[] = {
      {0, {"Key"}, {}},
      {0, {"Key"}, {"Key"}},
      {1, {"Key", "Rope"}, {"Key"}},
      {-1, {"Rope"}, {"Key", "Rope"}},
  };
  for (const Step& step : steps) {
    if (step.itemRow >= 0) {
      Pick(itemList, step.itemRow);
      EXPECT_TRUE(DoubleClick(itemList));
    } else {
      Pick(inventoryList, 0);
      Release(ButtonNamed("Remove Item"));
    }
    EXPECT_EQ(carried(), step.carried) << step.itemRow;
    EXPECT_EQ(Names(inventory->rows), step.shownBefore) << step.itemRow;
    // Stands for the next frame, after which the shown rows must match the stored links.
    tool.pageRefresh();
    EXPECT_EQ(Names(inventory->rows), step.carried) << step.itemRow;
  }
  // A selection beyond the shown rows removes nothing.
  Pick(inventoryList, 0);
  keeper.SetLinks(CharacterItems, TKesObjRefList(), false);
  tool.pageRefresh();
  EXPECT_TRUE(inventory->rows.empty());
  TKesObjRefList ropeOnly;
  ropeOnly.PushBack(rope, false);
  keeper.SetLinks(CharacterItems, ropeOnly, false);
  Release(ButtonNamed("Remove Item"));
  EXPECT_EQ(carried(), (std::vector<std::string>{"Rope"}));
}

TEST_F(ObjectPagesTest, ValuesSpinnerRangeAndNoWriteOnSelection) {
  TKesObjRef knocks = Find(table::Values, "Knocks");
  TKesObjRef tide = Make(table::Values, u"Tide", Game(), -1);
  tide.SetInt(ValueInt, 42, kSetSilent);
  knocks.SetInt(ValueInt, 7, kSetSilent);
  tool.OpenTab(5);
  std::vector<Spinner*> spinners = On<Spinner>();
  ASSERT_EQ(spinners.size(), 1u);
  Spinner* spinner = spinners[0];
  EXPECT_EQ(spinner->GetMinimum(), -9999999);
  EXPECT_EQ(spinner->GetMaximum(), 9999999);
  EXPECT_EQ(spinner->GetValue(), 0);
  // Counts value notifications. Selecting a row sets the spinner without one; if it raised one,
  // showing a value would count as an edit and could be written back.
  int32_t reported = 0;
  spinner->AddValueHandler([&](int32_t) { ++reported; });
  ListBox* list = Lists()[0];
  EXPECT_EQ(Names(Model<SearchableKesObjProvider>(0)->rows), (std::vector<std::string>{"Knocks", "Tide"}));

  Pick(list, 1);
  EXPECT_EQ(spinner->GetValue(), 42);
  // Going from Tide back to Knocks is where a wrong write would show: 42 or 7 could land in the
  // other object. Tide is checked again below for that reason.
  Pick(list, 0);
  EXPECT_EQ(spinner->GetValue(), 7);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(tide.GetInt(ValueInt), 42);

  struct Typed {
    const char* text;
    int32_t stored;
  } typed[] = {{"123", 123}, {"99999999", 9999999}, {"-99999999", -9999999}, {"-9999999", -9999999}, {"0", 0}};
  // SetText with ParseText stands for typing. Input outside the range is clamped before it is
  // stored: 99999999 becomes 9999999, while -9999999 lies exactly on the limit and is kept.
  for (const Typed& t : typed) {
    spinner->SetText(t.text);
    spinner->ParseText(0);
    EXPECT_EQ(knocks.GetInt(ValueInt), t.stored) << t.text;
  }
  EXPECT_EQ(tide.GetInt(ValueInt), 42);

  // Two rows selected: the spinner shows -1 and nothing is written.
  knocks.SetInt(ValueInt, 5, kSetSilent);
  // Adds row 1 to the selected row 0, since the selection is not cleared first. The -1 the spinner
  // then shows must not reach either object, so both stored values are checked.
  list->Select(1, true);
  ASSERT_EQ(list->GetSelectedRows().size(), 2u);
  EXPECT_EQ(spinner->GetValue(), -1);
  EXPECT_EQ(knocks.GetInt(ValueInt), 5);
  EXPECT_EQ(tide.GetInt(ValueInt), 42);
}

TEST_F(ObjectPagesTest, ConditionsFollowTheCheckBoxAndTheCurrentScene) {
  TKesObjRef shore = Find(table::Scenes, "Shore");
  Make(table::Conditions, u"Loose", Game(), -1);
  const std::vector<std::string> all = {"HasKey", "DoorOpen", "CanLeave", "Loose"};
  const std::vector<std::string> shoreOnly = {"HasKey", "DoorOpen", "CanLeave"};
  const int32_t shoreId = shore.GetId().GetObjectId();
  tool.OpenTab(6);
  CheckBox* box = On<CheckBox>()[0];
  EXPECT_EQ(box->GetText(), "current scene only");
  EXPECT_TRUE(box->IsChecked());
  auto* conditions = Model<SearchableKesObjProvider>(0);
  // The box is checked, yet a new page lists everything; the filter takes effect only in the
  // refresh.
  EXPECT_EQ(Names(conditions->rows), all);

  enum Act { kFrame, kToggle, kSceneShore, kSceneNone };
  // A refresh relists only when the wanted scene id differs from ConditionsListedScene. The wanted
  // id is the current scene's while the box is checked, and -1 without a scene or with the box
  // off. Hence the first frame keeps all rows, as -1 is already listed, while the last goes from
  // Shore's id to -1 and empties the list.
  struct Step {
    Act act;
    std::vector<std::string> shown;
    bool only;
    int32_t listed;
  } steps[] = {
      {kFrame, all, true, -1},  // no current scene: -1 is already listed
      {kSceneShore, all, true, -1},
      {kFrame, shoreOnly, true, shoreId},
      {kFrame, shoreOnly, true, shoreId},
      {kToggle, shoreOnly, false, shoreId},
      {kFrame, all, false, -1},
      {kToggle, all, true, -1},
      {kFrame, shoreOnly, true, shoreId},
      {kSceneNone, shoreOnly, true, shoreId},
      {kFrame, {}, true, -1},
  };
  int32_t n = 0;
  for (const Step& step : steps) {
    switch (step.act) {
      case kFrame: tool.pageRefresh(); break;
      // Toggling changes only the flag. The rows and the listed scene stay as they were until the
      // next frame.
      case kToggle: Release(box); break;
      case kSceneShore: Game().SetLink(GameCurrentScene, shore, false); break;
      case kSceneNone: Game().ClearLink(GameCurrentScene, false); break;
    }
    EXPECT_EQ(Names(conditions->rows), step.shown) << "step " << n;
    EXPECT_EQ(ConditionsCurrentSceneOnly, step.only) << "step " << n;
    EXPECT_EQ(ConditionsListedScene, step.listed) << "step " << n;
    ++n;
  }
  // A new page starts from all conditions and keeps the box's state.
  ConditionsCurrentSceneOnly = false;
  tool.OpenTab(6);
  EXPECT_FALSE(On<CheckBox>()[0]->IsChecked());
  EXPECT_EQ(Names(Model<SearchableKesObjProvider>(0)->rows), all);
  EXPECT_EQ(ConditionsListedScene, -1);
}

TEST_F(ObjectPagesTest, ConditionButtonsStoreTheSelectedConditionOnly) {
  ConditionsCurrentSceneOnly = false;
  tool.OpenTab(6);
  // Collected in tree order, so "true" comes first; the captions are checked before the two are
  // used by role.
  std::vector<RadioButton*> buttons = On<RadioButton>();
  ASSERT_EQ(buttons.size(), 2u);
  RadioButton* yes = buttons[0];
  RadioButton* no = buttons[1];
  EXPECT_EQ(yes->GetText(), "true");
  EXPECT_EQ(no->GetText(), "false");
  TKesObjRefList before;
  db.GetTableObjects(table::Conditions, before, false);
  // Nothing selected: no condition changes, the button keeps its own click.
  Release(yes);
  for (const TKesObjRef& c : before) EXPECT_FALSE(c.GetBool(ConditionValue)) << c.GetName().c_str();
  EXPECT_TRUE(yes->IsChecked());

  TKesObjRef doorOpen = Find(table::Conditions, "DoorOpen");
  ListBox* list = Lists()[0];
  // Selecting DoorOpen sets the buttons from its stored value, false. This also clears the "true"
  // mark left by the click made with nothing selected.
  Pick(list, 1);
  EXPECT_FALSE(yes->IsChecked());
  EXPECT_TRUE(no->IsChecked());
  Release(yes);
  EXPECT_TRUE(doorOpen.GetBool(ConditionValue));
  EXPECT_TRUE(yes->IsChecked());
  EXPECT_FALSE(no->IsChecked());
  // HasKey is the row next to the selected one and must not take the value.
  EXPECT_FALSE(Find(table::Conditions, "HasKey").GetBool(ConditionValue));
  Release(no);
  EXPECT_FALSE(doorOpen.GetBool(ConditionValue));
  EXPECT_FALSE(yes->IsChecked());
  EXPECT_TRUE(no->IsChecked());
}

TEST_F(ObjectPagesTest, ActionsFollowTheRunningActionFromFrameToFrame) {
  tool.OpenTab(7);
  EXPECT_TRUE(Model<SearchableKesObjProvider>(0)->rows.empty());
  EXPECT_TRUE(Model<KesObjProvider>(1)->rows.empty());
  // A refresh with no running action must cope with the empty list and leave the parts empty.
  tool.pageRefresh();
  EXPECT_TRUE(Model<KesObjProvider>(1)->rows.empty());

  TKesObjRef use = Find(table::Actions, "Use");
  TKesObjRef back = Find(table::Actions, "Step back");
  // A running action is its own object: it links to the saved action, whose parts are listed, and
  // holds the index of the part being carried out.
  TKesObjRef first = Make(table::ActiveActions, u"running Use", Game(), -1);
  first.SetLink(ActionSavedObject, use, false);
  first.SetInt(ActionActionPartIndex, 1, kSetSilent);
  TKesObjRef second = Make(table::ActiveActions, u"running Step back", Game(), -1);
  second.SetLink(ActionSavedObject, back, false);
  second.SetInt(ActionActionPartIndex, 0, kSetSilent);

  // Opened again so that the new page lists both running actions. It selects row 0 by itself,
  // which fills the parts without a pick.
  tool.OpenTab(7);
  ListBox* runningList = Lists()[0];
  auto* running = Model<SearchableKesObjProvider>(0);
  auto* parts = Model<KesObjProvider>(1);
  EXPECT_EQ(Names(running->rows), (std::vector<std::string>{"running Use", "running Step back"}));
  EXPECT_EQ(runningList->GetSelection(), 0);
  EXPECT_EQ(Names(parts->rows), (std::vector<std::string>{"If HasKey", "Set DoorOpen", "Say"}));
  EXPECT_EQ(parts->currentRow, 1);

  // Only the index changes, so the refresh has to move the mark from 1 to 2 even though the
  // running list and its selection stay the same.
  first.SetInt(ActionActionPartIndex, 2, kSetSilent);
  tool.pageRefresh();
  EXPECT_EQ(parts->currentRow, 2);

  // The selected action ends: row 0 is now the other one, which the parts follow.
  first.DeleteObject();
  tool.pageRefresh();
  EXPECT_EQ(Names(running->rows), (std::vector<std::string>{"running Step back"}));
  EXPECT_EQ(Names(parts->rows), (std::vector<std::string>{"Walk to steps"}));
  EXPECT_EQ(parts->currentRow, 0);

  // The last one ends: the listeners get a null handle and the parts stay.
  second.DeleteObject();
  tool.pageRefresh();
  EXPECT_TRUE(running->rows.empty());
  EXPECT_EQ(Names(parts->rows), (std::vector<std::string>{"Walk to steps"}));
}

}  // namespace

}  // namespace object_pages_test
