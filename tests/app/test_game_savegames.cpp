// Saving and restoring the game state through the game control: the
// registration string, a round trip with the runtime, damaged savegames and
// script code a savegame must not bring in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/handler_registrations.h"
#include "app/savegame.h"
#include "app/support/game_control_fixture.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "objectmodel/xml_writer.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace apptest;

namespace {

// ---- the registration string -----------------------------------------------------------

TEST(RegistrationString, TheWrittenFormInSectionOrder) {
  // One record is filled in two steps. Here only the two list kinds mainLoop and mouse hold
  // entries, so the other seven sections must still be written, each as its name and a colon with
  // nothing after it.
  TRegisteredHandlers h;
  h.mainLoop = {"a", "b"};
  h.mouse.push_back({TString(u"onClick"), {1, 4}});
  EXPECT_EQ(U(WriteRegistrationString(h)),
            "mainLoop:a,b;mouseEvent:onClick|1|4;keyEvent:;engineEvent:;actionArea:;animationStarted:;"
            "animationStopped:;textStarted:;textStopped:");
  // The rest is added to the same record, so "a", "b" and onClick stay. The second mouse entry
  // lands behind onClick, and its negative code must come through with its sign, as drag|-3.
  h.key = {TString(u"k1"), TString(u"k2")};
  h.engine = {"e"};
  h.actionArea = {"area"};
  h.animationStarted = u"as";
  h.animationStopped = u"ao";
  h.textStarted = u"ts";
  h.textStopped = u"to";
  h.mouse.push_back({TString(u"drag"), {-3}});
  const TString written = WriteRegistrationString(h);
  EXPECT_EQ(U(written),
            "mainLoop:a,b;mouseEvent:onClick|1|4,drag|-3;keyEvent:k1,k2;engineEvent:e;actionArea:area;"
            "animationStarted:as;animationStopped:ao;textStarted:ts;textStopped:to");
  // And back.
  TParsedRegistrations parsed;
  ASSERT_TRUE(ParseRegistrationString(written, parsed));
  // Every section holds something by now, which is why each flag must be set. A section with an
  // empty list would parse as not present.
  for (bool present : parsed.present) EXPECT_TRUE(present);
  EXPECT_EQ(parsed.handlers.mainLoop, h.mainLoop);
  ASSERT_EQ(parsed.handlers.mouse.size(), 2u);
  EXPECT_EQ(parsed.handlers.mouse[1].codes, std::vector<int32_t>{-3});
  EXPECT_EQ(parsed.handlers.key, h.key);
  EXPECT_EQ(parsed.handlers.engine, h.engine);
  EXPECT_EQ(parsed.handlers.actionArea, h.actionArea);
  EXPECT_EQ(U(parsed.handlers.textStopped), "to");
}

// Each row gives a text, whether it is accepted, which sections count as present and the handlers
// expected from them. Key handlers are checked through the presence flag only, as the row has no
// column for them.
TEST(RegistrationString, ParsedSections) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::vector<int> present;  // sections present
    std::vector<std::string> mainLoop;
    std::vector<std::pair<std::string, std::vector<int32_t>>> mouse;
  } const cases[] = {
      // The example.
      {u"mainLoop:a,b;mouseEvent:onClick|1|4;keyEvent:;engineEvent:;actionArea:;animationStarted:;"
       u"animationStopped:;textStarted:;textStopped:",
       true, {kRegMainLoop, kRegMouseEvent}, {"a", "b"}, {{"onClick", {1, 4}}}},
      // Nothing at all: every registration stays.
      {u"", true, {}, {}, {}},
      // An empty list keeps that kind; a non-empty one replaces.
      {u"mainLoop:;keyEvent:k", true, {kRegKeyEvent}, {}, {}},
      // Letters read as 0, digits after letters are not read; an entry
      // without codes is dropped, an empty code piece reads 0.
      {u"mouseEvent:onClick|x|2,bare,tail|,gap||7,mixed|12ab", true, {kRegMouseEvent}, {},
       {{"onClick", {0, 2}}, {"gap", {0, 7}}, {"mixed", {12}}}},
      // Unknown sections are skipped, the known ones still count.
      {u"future:x;mainLoop:m", true, {kRegMainLoop}, {"m"}, {}},
      // Damaged sections (a name with more than one list, no name) are skipped.
      {u"mainLoop:a:b;:x;mouseEvent:h|1", true, {kRegMouseEvent}, {}, {{"h", {1}}}},
      // Empty sections between separators, and a trailing separator.
      {u";;mainLoop:a;", true, {kRegMainLoop}, {"a"}, {}},
      // No known section at all, or text no writer makes: refused.
      {u"future:x;other:y", false, {}, {}, {}},
      {u"zzz", false, {}, {}, {}},
      {u"mainLoop:a\nb", false, {}, {}, {}},
      {u"mainLoop:\xD800" u"a", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U(TString(c.text)));
    TParsedRegistrations parsed;
    // A refused text ends its row here, since nothing is promised about what the parser leaves in
    // the handlers then.
    ASSERT_EQ(ParseRegistrationString(TString(c.text), parsed), c.ok);
    if (!c.ok) continue;
    for (int s = 0; s < kRegSectionCount; ++s) {
      // The kReg constants serve as indexes into the present array, so a section missing from the
      // row's list must read false. This also catches a section that is switched on by mistake.
      const bool want = std::find(c.present.begin(), c.present.end(), s) != c.present.end();
      EXPECT_EQ(parsed.present[s], want) << s;
    }
    EXPECT_EQ(parsed.handlers.mainLoop, c.mainLoop);
    // The sizes must agree before the loop below indexes both lists with the same i.
    ASSERT_EQ(parsed.handlers.mouse.size(), c.mouse.size());
    for (size_t i = 0; i < c.mouse.size(); ++i) {
      EXPECT_EQ(U(parsed.handlers.mouse[i].name), c.mouse[i].first);
      EXPECT_EQ(parsed.handlers.mouse[i].codes, c.mouse[i].second);
    }
  }
}

// ---- the game control with the fixture game ---------------------------------------------

std::string BufferText(TMemoryBuffer& buffer) {
  // The length is passed along, so the copy doesn't depend on a terminating zero in the buffer.
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), static_cast<size_t>(buffer.GetLength()));
}

// Every table and field as a savegame stores them, as XML text.
std::string Dump(TKestralune& db) {
  // Two dumps are compared as plain text, so a difference in any stored field or in the order of
  // the records shows up as a mismatch.
  TXMLStringWriter writer;
  writer.SetSavegame(true);
  if (!db.WriteXML(writer, nullptr, true) || !writer.Finish()) return "(failed)";
  return BufferText(writer.GetBuffer());
}

std::string ReadAll(const std::string& path) { return TempTree::ReadFile(path); }

class SavegameTest : public GameControlTest {
 public:
  // The working directory is remembered before it moves into the temporary tree, and the fixture
  // is read before that move. The savegame folder and the clock are set ahead of LoadGameData, so
  // the game runs with them from the start.
  void SetUp() override {
    GameControlTest::SetUp();
    control->realTexts = true;
    InstallGameControlServices(*control);
    before_ = std::filesystem::current_path();
    std::ifstream in(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    fixture = text.str();
    tree.WriteFile("game.xod", fixture);
    tree.MakeDir("saves");
    std::filesystem::current_path(tree.Root());
    SetSavegameDirectory(tree.Wide("saves"));
    // A fixed clock keeps anything derived from the local time the same on each run. In std::tm
    // the years count from 1900 and the months from 0.
    SetLocalTimeSource([] {
      std::tm t{};
      t.tm_year = 121;
      t.tm_mon = 2;
      t.tm_mday = 5;
      t.tm_hour = 9;
      t.tm_min = 7;
      return t;
    });
    control->m_gamePath = TFileName(tree.Wide("game.xod"));
    ASSERT_TRUE(control->LoadGameData(TString(u"game.xod"), TString(), TString(), false));
    // Installed after the game is loaded, so events holds only what is raised from here on. Each
    // entry is the event's name, a space and its data.
    control->onEngineEvent = [this](const std::string& name, const std::string& data) {
      events.push_back(name + " " + data);
    };
  }
  // Actions and animations are reached through free functions and not through the control, so they
  // are deleted here before the base class takes the control down. The working directory leaves
  // the tree before the tree member is destroyed.
  void TearDown() override {
    DeleteAllActions();
    DeleteAllAnimations();
    SetLocalTimeSource(nullptr);
    std::filesystem::current_path(before_);
    GameControlTest::TearDown();
  }

  // Returns the first object of the table with exactly that name, or an empty reference when there
  // is none.
  TKesObjRef Find(int32_t tableIndex, const char* name) {
    TKesObjRefList objects;
    control->GetGame()->GetTableObjects(tableIndex, objects, true);
    for (size_t i = 0; i < objects.size(); ++i)
      if (std::string(objects[i].GetName().c_str()) == name) return objects[i];
    return TKesObjRef();
  }
  TKesObjRef FirstOf(int32_t tableIndex) {
    TKesObjRefList objects;
    control->GetGame()->GetTableObjects(tableIndex, objects, true);
    return objects.empty() ? TKesObjRef() : objects[0];
  }
  // Numbers below ten get a leading zero: 7 gives saves/bookmark07.dat, 12 gives
  // saves/bookmark12.dat.
  std::string BookmarkPath(int n) { return tree.At("saves/bookmark" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".dat"); }

  // What the runtime shows, as one text.
  std::string Runtime() {
    // Two states count as equal when these texts match, so whatever a savegame should bring back
    // has to be written here. Missing objects print as "-" and a missing current text has an
    // elapsed time of -1, which keeps them apart from a text at time 0.
    std::ostringstream o;
    THText* current = control->GetCurrentText();
    o << "current=" << (current ? current->GetText().GetName().c_str() : "-") << "/"
      << (current ? current->GetElapsed() : -1);
    o << " background=" << control->GetBackgroundTexts().size();
    for (const auto& t : control->GetBackgroundTexts()) o << "," << t->GetElapsed();
    o << " objects=" << control->GetObjectTexts().size();
    o << " dialog=" << control->GetDialogObject().GetName().c_str();
    o << " character=" << (control->GetCurrentCharacter() ? control->GetCurrentCharacter()->GetName().c_str() : "-");
    o << " scroll=" << (control->GetScrollCharacter() ? control->GetScrollCharacter()->GetName().c_str() : "-");
    o << " speed=" << control->GetEdgeScrollSpeed();
    o << " shake=" << control->GetShakeInterval();
    o << " actions=" << GetRunningActions().size();
    // An action is identified by the name of the object its active copy links to through
    // ActionSavedObject.
    for (const TGAction* a : GetRunningActions()) o << "," << a->GetActiveObject().GetLink(ActionSavedObject).GetName().c_str();
    o << " animations=" << GetRunningAnimationCount();
    o << " mainLoop=";
    for (const auto& n : control->GetMainLoopHandlers()) o << n << ",";
    o << " mouse=";
    for (const auto& m : control->GetMouseEventHandlers()) {
      o << U(m.name);
      for (int32_t c : m.codes) o << "|" << c;
      o << ",";
    }
    o << " textStopped=" << U(GetTextStoppedHandler());
    for (TGCharacter* c : control->GetCharacters()) {
      const TPoint p = c->GetPosition();
      o << " at=" << p.x << "," << p.y;
    }
    return o.str();
  }

  // A state worth saving: a dialog, a current and a background text, a
  // running action, script handlers, quake and scroll fields.
  void SetUpState() {
    TKesObjRef game = Game();
    control->StartDialog(FirstOf(table::Dialogs));
    TKesObjRefList texts;
    control->GetGame()->GetTableObjects(table::Texts, texts, true);
    // Both texts[0] and texts[1] are used below, one as the current and one as the background
    // text.
    ASSERT_GE(texts.size(), 2u);
    control->ShowText(texts[0], control->GetCurrentCharacter(), TPoint(10, 20), 0, TKesObjRef());
    control->AddBackgroundText(texts[1], nullptr, TPoint(30, 40), 0, TKesObjRef());
    // Time advances only after both texts are up, so the elapsed times in Runtime() belong to
    // texts already under way and not to freshly started ones.
    control->UpdateTexts(120);
    AddAction(Find(table::Actions, "Step back"));
    control->AddMainLoopHandler("a");
    control->AddMainLoopHandler("b");
    control->AddMouseEventHandler(TString(u"onClick"), {1, 4});
    SetTextStoppedHandler(TString(u"stopped"));
    // Quake and scrolling live twice, as fields of the game object and as values in the control,
    // and both are set to match. The scroll field holds thousandths: 2500 there stands beside 2.5
    // in the control.
    game.SetBool(GameQuake, true, kSetSilent);
    game.SetInt(GameQuakeForce, 5, kSetSilent);
    game.SetInt(GameQuakeSpeed, 40, kSetSilent);
    control->StartShake(5, 40);
    game.SetInt(GameScrollSpeed, 2500, kSetSilent);
    control->SetEdgeScrollSpeed(2.5f);
  }

  // Everything changed after the save.
  void ChangeEverything() {
    // Touches both the tables and the runtime, so that a restore which skips one of them is
    // noticed. The main loop list, for example, goes from "a,b," to "b,z,", which shows a wrong
    // entry, a missing one and a wrong order.
    TKesObjRef game = Game();
    control->EndDialog();
    control->ClearAllTexts();
    DeleteAllActions();
    control->RemoveMainLoopHandler("a");
    control->AddMainLoopHandler("z");
    control->RemoveMouseEventHandler(TString(u"onClick"));
    SetTextStoppedHandler(TString(u"other"));
    game.SetBool(GameQuake, false, kSetSilent);
    control->StopShake();
    control->SetEdgeScrollSpeed(9.0f);
    game.SetInt(GameScrollSpeed, 9000, kSetSilent);
    game.SetStr(GameSaveGameName, TString(u"changed"), kSetSilent);
    FirstOf(table::Characters).SetInt(CharacterAlpha, 17, kSetSilent);
    // The character stays linked to its own scene; only the place and the direction change, and
    // the position is what Runtime() reports.
    for (TGCharacter* c : control->GetCharacters()) c->PlaceOnScene(c->GetLink(CharacterScene), TPoint(999, 888), 90);
  }

  TempTree tree;
  std::string fixture;
  std::filesystem::path before_;
  std::vector<std::string> events;
};

TEST_F(SavegameTest, ABookmarkIsWrittenAndRestoresTheWholeState) {
  SetUpState();
  // The runtime state is written into the tables before the dump is taken, so the reference text
  // includes the running texts, actions and handlers as records and fields.
  control->StoreRuntimeState();
  const std::string saved = Dump(*control->GetGame());
  const std::string runtime = Runtime();
  control->SaveGame(7);
  ASSERT_TRUE(TempTree::Exists(BookmarkPath(7)));
  // Saving empties the script globals' records again.
  EXPECT_EQ(control->GetGame()->GetObjectCount(table::ScriptVariables), 0);

  ChangeEverything();
  // Without these two checks the comparisons after loading could pass on a state that had never
  // changed.
  ASSERT_NE(Dump(*control->GetGame()), saved);
  ASSERT_NE(Runtime(), runtime);
  ASSERT_TRUE(control->LoadSavegame(7));
  // The success event must be the last one raised, and its data is the full path of the bookmark
  // that was read.
  EXPECT_EQ(events.back(), "LoadingSavegameSuccess " + U(TString(TFileName(tree.Wide("saves/bookmark07.dat")))));
  EXPECT_FALSE(control->IsShuttingDown());
  // The runtime and the tables are compared separately, because fields could be restored while the
  // control still runs with the changed values.
  EXPECT_EQ(Runtime(), runtime);
  EXPECT_EQ(Dump(*control->GetGame()), saved);
  // ChangeEverything left 9.0 here, so 2.5 can only come from the savegame.
  EXPECT_FLOAT_EQ(control->GetEdgeScrollSpeed(), 2.5f);
  EXPECT_TRUE(Game().GetBool(GameQuake));
}

}  // namespace
