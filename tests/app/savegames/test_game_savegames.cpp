// Saving and restoring the game state through the game control: the
// registration string, a round trip with the runtime, damaged savegames and
// script code a savegame must not bring in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/savegames/handler_registrations.h"
#include "app/savegames/savegame.h"
#include "app/support/game_control_fixture.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/platform/thread_activity.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/xml_writer.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"
#include "scene/scenes/scene.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace game_savegames_test {

using namespace apptest;

namespace {

// ---- the registration string -----------------------------------------------------------

TEST(RegistrationString, TheWrittenFormInSectionOrder) {
  TRegisteredHandlers h;
  h.mainLoop = {"a", "b"};
  h.mouse.push_back({TString(u"onClick"), {1, 4}});
  // Kinds without handlers still write their name and colon, so the text has nine sections
  // whatever is registered. Semicolons separate sections, commas separate entries, and bars put
  // the codes behind a mouse handler's name; nothing follows the last section.
  EXPECT_EQ(U(WriteRegistrationString(h)),
            "mainLoop:a,b;mouseEvent:onClick|1|4;keyEvent:;engineEvent:;actionArea:;animationStarted:;"
            "animationStopped:;textStarted:;textStopped:");
  h.key = {TString(u"k1"), TString(u"k2")};
  h.engine = {"e"};
  h.actionArea = {"area"};
  h.animationStarted = u"as";
  h.animationStopped = u"ao";
  h.textStarted = u"ts";
  h.textStopped = u"to";
  // A second mouse handler with a negative code: it is joined with a comma as "drag|-3", and the
  // sign has to survive the parse below.
  h.mouse.push_back({TString(u"drag"), {-3}});
  const TString written = WriteRegistrationString(h);
  EXPECT_EQ(U(written),
            "mainLoop:a,b;mouseEvent:onClick|1|4,drag|-3;keyEvent:k1,k2;engineEvent:e;actionArea:area;"
            "animationStarted:as;animationStopped:ao;textStarted:ts;textStopped:to");
  // And back.
  TParsedRegistrations parsed;
  ASSERT_TRUE(ParseRegistrationString(written, parsed));
  // Every kind has at least one handler by now, which is why each section counts as present.
  // Written with empty lists, the same sections would parse as not present.
  for (bool present : parsed.present) EXPECT_TRUE(present);
  EXPECT_EQ(parsed.handlers.mainLoop, h.mainLoop);
  ASSERT_EQ(parsed.handlers.mouse.size(), 2u);
  EXPECT_EQ(parsed.handlers.mouse[1].codes, std::vector<int32_t>{-3});
  EXPECT_EQ(parsed.handlers.key, h.key);
  EXPECT_EQ(parsed.handlers.engine, h.engine);
  EXPECT_EQ(parsed.handlers.actionArea, h.actionArea);
  EXPECT_EQ(U(parsed.handlers.textStopped), "to");
}

// Each row gives a text, whether it is accepted, and what it must yield. A section is expected as
// present only when something usable came out of it, so "mainLoop:" and the damaged "mainLoop:a:b"
// both count as absent while the rest of their text is still read.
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
    ASSERT_EQ(ParseRegistrationString(TString(c.text), parsed), c.ok);
    // For refused text only the return value is checked; what the parser left in its output is not
    // looked at.
    if (!c.ok) continue;
    // The section constants serve as indexes into the present array, so a section that is present
    // without being listed in the row fails too.
    for (int s = 0; s < kRegSectionCount; ++s) {
      const bool want = std::find(c.present.begin(), c.present.end(), s) != c.present.end();
      EXPECT_EQ(parsed.present[s], want) << s;
    }
    EXPECT_EQ(parsed.handlers.mainLoop, c.mainLoop);
    ASSERT_EQ(parsed.handlers.mouse.size(), c.mouse.size());
    for (size_t i = 0; i < c.mouse.size(); ++i) {
      EXPECT_EQ(U(parsed.handlers.mouse[i].name), c.mouse[i].first);
      EXPECT_EQ(parsed.handlers.mouse[i].codes, c.mouse[i].second);
    }
  }
}

// ---- the game control with the fixture game ---------------------------------------------

std::string FileNamePartForTest(const TString& path) {
  // Cuts after the last separator of either kind, so "a\b/second.kes" gives "second.kes"; a path
  // without a separator is returned whole.
  const size_t cut = path.find_last_of(u"\\/");
  return U(cut == TString::npos ? path : TString(path.substr(cut + 1)));
}

// Copies by length and not up to a zero byte, because the binary savegames pass through here as
// well as the XML ones.
std::string BufferText(TMemoryBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), static_cast<size_t>(buffer.GetLength()));
}

// Every table and field as a savegame stores them, as XML text.
std::string Dump(TKestralune& db) {
  // The writer is put in savegame mode before the database is written, which limits the dump to
  // what a savegame stores. Finish has to succeed too before the buffer is read.
  TXMLStringWriter writer;
  writer.SetSavegame(true);
  if (!db.WriteXML(writer, nullptr, true) || !writer.Finish()) return "(failed)";
  return BufferText(writer.GetBuffer());
}

// The dump without the running animations' frame state, which the restored
// animations set again as they start; their saved times are compared apart.
std::string StableDump(TKestralune& db) {
  std::string text = Dump(db);
  const size_t from = text.find("<ActiveAnimations");
  const size_t to = text.find("</ActiveAnimations>");
  // Removes the table from its opening tag up to its closing tag, which stays in the text. When
  // either tag is missing the dump is returned unchanged.
  if (from != std::string::npos && to != std::string::npos) text.erase(from, to - from);
  return text;
}

// Lists every active animation as name=time; in table order. Tests compare this beside StableDump,
// which leaves that table out.
std::string AnimationTimes(TKestralune& db) {
  TKesObjRefList actives;
  db.GetTableObjects(table::ActiveAnimations, actives, false);
  std::string out;
  for (const TKesObjRef& a : actives)
    out += std::string(a.GetName().c_str()) + "=" + std::to_string(a.GetInt(AnimationCalledTime)) + ";";
  return out;
}

// The first line where two texts differ, or "" when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l, r;
  for (int n = 1;; ++n) {
    const bool more = static_cast<bool>(std::getline(x, l));
    const bool other = static_cast<bool>(std::getline(y, r));
    if (!more && !other) return "";
    if (!more || !other || l != r) return "line " + std::to_string(n) + ": " + l + " | " + r;
  }
}

// Loads the fixture game from a temporary folder, with savegames going to its "saves" subfolder
// and engine events collected in a list. Tests build a state with SetUpState, save it, disturb it
// with ChangeEverything or by hand, load it and compare. Dump covers the database and Runtime
// covers the live control objects, so the two together show whether a load restored or left alone
// both sides.
class SavegameTest : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    control->realTexts = true;
    InstallGameControlServices(*control);
    // The current folder belongs to the whole process. It is remembered before the change so that
    // TearDown can put it back before the temporary tree is removed.
    before_ = std::filesystem::current_path();
    fixture = TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml");
    tree.WriteFile("game.xod", fixture);
    tree.MakeDir("saves");
    std::filesystem::current_path(tree.Root());
    SetSavegameDirectory(tree.Wide("saves"));
    // A fixed clock makes the time stored with a save the same in every run. In std::tm the year
    // counts from 1900 and the month from 0, so tm_mon 2 is March.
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
    // The game is named relative to the current folder, which therefore has to be the temporary
    // tree by this point.
    ASSERT_TRUE(control->LoadGameData(TString(u"game.xod"), TString(), TString(), false));
    // Hooked up after the game has loaded, so the list starts without that load's events. Each
    // entry is the event name, a space and its data.
    control->onEngineEvent = [this](const std::string& name, const std::string& data) {
      events.push_back(name + " " + data);
    };
  }
  void TearDown() override {
    // Running actions and animations are reached through free functions and not through the
    // control, so they are emptied here before the base fixture takes the control down.
    DeleteAllActions();
    DeleteAllAnimations();
    SetLocalTimeSource(nullptr);
    std::filesystem::current_path(before_);
    GameControlTest::TearDown();
  }

  // Returns the first object of the table with this exact name, or an empty reference when there
  // is none. Tests that go on to change the object check IsEmpty first.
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
  // The marks of running the action "Step back" alone.
  std::vector<std::string> MarksOfStepBack() {
    // Actions left over from the test or from a restored savegame are dropped first, so their
    // script marks do not mix with those of the one action under test.
    DeleteAllActions();
    Reset();
    AddAction(Find(table::Actions, "Step back"));
    RunActions(0, false);
    return Marks();
  }
  // Pads the number to two digits, as the slots name their files: 7 gives bookmark07.dat and 12
  // gives bookmark12.dat.
  std::string BookmarkPath(int n) { return tree.At("saves/bookmark" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".dat"); }

  // What the runtime shows, as one text.
  std::string Runtime() {
    // Flattens the live state into one line, so that two moments can be compared with a single
    // string check and a failure shows both. Absent objects appear as "-" and a missing current
    // text has the elapsed time -1, so that "none" differs from a text that has just begun.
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
    o << " shake=" << control->IsShaking();
    o << " actions=" << GetRunningActions().size();
    // An action is named by the object its active record links to, since the record itself is
    // created anew when a savegame is restored.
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
    // The state is put both into database fields and into the running control, because a savegame
    // holds the fields while Runtime reads the control. After a load both have to agree again.
    TKesObjRef game = Game();
    control->StartDialog(FirstOf(table::Dialogs));
    TKesObjRefList texts;
    control->GetGame()->GetTableObjects(table::Texts, texts, true);
    // The first text becomes the current one and the second the background one, so two are needed
    // before the list is indexed.
    ASSERT_GE(texts.size(), 2u);
    control->ShowText(texts[0], control->GetCurrentCharacter(), TPoint(10, 20), 0, TKesObjRef());
    control->AddBackgroundText(texts[1], nullptr, TPoint(30, 40), 0, TKesObjRef());
    // Moves both texts off zero, so that a restored text which simply starts again would be
    // noticed. Later checks expect exactly this 120.
    control->UpdateTexts(120);
    AddAction(Find(table::Actions, "Step back"));
    control->AddMainLoopHandler("a");
    control->AddMainLoopHandler("b");
    control->AddMouseEventHandler(TString(u"onClick"), {1, 4});
    SetTextStoppedHandler(TString(u"stopped"));
    game.SetBool(GameQuake, true, kSetSilent);
    game.SetInt(GameQuakeForce, 5, kSetSilent);
    game.SetInt(GameQuakeSpeed, 40, kSetSilent);
    // The running shake gets the same force and speed as the two fields above, as a game that is
    // already shaking would have them.
    control->StartShake(5, 40);
    // The field holds a thousand times the running speed: 2500 goes with 2.5 on the next line, and
    // ChangeEverything pairs 9000 with 9.0 in the same way.
    game.SetInt(GameScrollSpeed, 2500, kSetSilent);
    control->SetEdgeScrollSpeed(2.5f);
  }

  // Everything changed after the save.
  void ChangeEverything() {
    // Touches each group of the saved state in a way that a dump or Runtime shows. The main loop
    // handlers, for one, go from a,b to b,z: a load that only added the saved ones, or only
    // removed the new one, would still give a different list.
    TKesObjRef game = Game();
    control->EndDialog();
    control->ClearAllTexts();
    DeleteAllActions();
    control->RemoveMainLoopHandler("a");
    control->AddMainLoopHandler("z");
    control->RemoveMouseEventHandler(TString(u"onClick"));
    SetTextStoppedHandler(TString(u"other"));
    control->StopShake();
    control->SetEdgeScrollSpeed(9.0f);
    game.SetInt(GameScrollSpeed, 9000, kSetSilent);
    game.SetStr(GameSaveGameName, TString(u"changed"), kSetSilent);
    FirstOf(table::Characters).SetInt(CharacterAlpha, 17, kSetSilent);
    // Position is moved through the live characters and not the table, as Runtime reads it from
    // them. The scene stays the same, so only the place and direction differ.
    for (TGCharacter* c : control->GetCharacters()) c->PlaceOnScene(c->GetLink(CharacterScene), TPoint(999, 888), 90);
  }

  TempTree tree;
  std::string fixture;
  std::filesystem::path before_;
  std::vector<std::string> events;
};

TEST_F(SavegameTest, ABookmarkIsWrittenAndRestoresTheWholeState) {
  SetUpState();
  // The dump below reads only the database, so the running state is stored there first. Otherwise
  // the dump would lack texts, handlers and other state that SaveGame brings in later.
  control->StoreRuntimeState();
  const std::string saved = StableDump(*control->GetGame());
  const std::string times = AnimationTimes(*control->GetGame());
  const std::string runtime = Runtime();
  control->SaveGame(7);
  ASSERT_TRUE(TempTree::Exists(BookmarkPath(7)));
  // Saving empties the script globals' records again.
  EXPECT_EQ(control->GetGame()->GetObjectCount(table::ScriptVariables), 0);

  ChangeEverything();
  // Confirms that both views really notice the changes. Without these two checks, the equalities
  // after the load could hold because nothing had changed.
  ASSERT_NE(FirstDifference(StableDump(*control->GetGame()), saved), "");
  ASSERT_NE(Runtime(), runtime);
  ASSERT_TRUE(control->LoadSavegame(7));
  // The event carries the savegame's file name, taken here from a slot object for bookmark 7 and
  // not spelled out.
  EXPECT_EQ(events.back(), "LoadingSavegameSuccess " + U(TMSavegame(true, 7, 0, 0, control->GetGame()).GetFileName()));
  EXPECT_FALSE(control->IsShuttingDown());
  EXPECT_EQ(Runtime(), runtime);
  EXPECT_EQ(FirstDifference(StableDump(*control->GetGame()), saved), "");
  EXPECT_EQ(AnimationTimes(*control->GetGame()), times);
  // Follows from the saved field: 2500 / 1000 = 2.5, not the 9.0 set after the save.
  EXPECT_FLOAT_EQ(control->GetEdgeScrollSpeed(), 2.5f);
}

// What the quit's backstop names while a save holds the frame's thread: the
// savegame being written, down to the syncs of its file and its folder.
std::vector<std::string> namedAtSync;
// Stands in for the file sync during a save. It notes what the watched thread is said to be doing
// at that instant, then performs the real sync, so the savegame is still written properly.
int RecordingFsync(int fd) {
  namedAtSync.push_back(DescribeWatchedThread());
  return SystemDurableCalls().fsync(fd);
}

TEST_F(SavegameTest, TheSaveNamesTheSavegameItWritesForAsLongAsItHoldsTheThread) {
  SetUpState();
  // The test's own thread has to be the watched one before the save, as the description asked for
  // inside the sync refers to that thread.
  WatchThisThreadsActivity();
  namedAtSync.clear();
  // Only the sync is replaced and the rename stays the system's. This table is shared by all file
  // writing, so it is put back right after the save, before any assertion could leave the test
  // early.
  DurableCalls() = TDurableCalls{RecordingFsync, SystemDurableCalls().rename};
  control->SaveGame(7);
  DurableCalls() = SystemDurableCalls();
  ASSERT_TRUE(TempTree::Exists(BookmarkPath(7)));
  ASSERT_GE(namedAtSync.size(), 2u) << "the file's sync and its folder's";
  for (const std::string& named : namedAtSync) {
    EXPECT_EQ(named, "the saving of the game to '" + BookmarkPath(7) + "'");
  }
  // Once the save is over the thread has no activity to name, so the description does not linger
  // into later work.
  EXPECT_EQ(DescribeWatchedThread(), "");
}

// A container of savegame entries as the slots write them.
void WriteContainer(const std::string& path, const std::vector<std::string>& entries, const TString& password) {
  // Puts the given texts into a container under the given password, in order, so entries[0]
  // becomes entry 0. An empty list makes a valid container without any entry. This lets tests
  // damage the content while the container around it stays intact.
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerSavegame, true);
  // Sized once up front, so the buffers do not move after their addresses are handed to the
  // builder, and they outlive the Write below.
  std::vector<TMemoryBuffer> buffers(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    for (char c : entries[i]) buffers[i].PushByte(static_cast<unsigned char>(c));
    TString qualified;
    ASSERT_TRUE(builder.AddBuffer(&buffers[i], TString(u"ktp_savedata7.xml"), 0, qualified));
  }
  ASSERT_TRUE(builder.Write(WideFromUtf8(path.c_str()), password));
}

// Damages a savegame layer by layer: the file's bytes, the container, its password, the entry's
// text and single values in it. After every refused load the database, the running state and the
// events are compared with what they were before. At the end the undamaged entries load, in both
// XML and binary form.
TEST_F(SavegameTest, DamagedSavegamesFailAndLeaveTheGameAsItWas) {
  SetUpState();
  control->SaveGame(7);
  const std::string path = BookmarkPath(7);
  const std::string real = TempTree::ReadFile(path);
  ASSERT_GT(real.size(), 100u);
  // The saved state in its XML form, for the entries made by hand.
  auto xmlWith = [&](int32_t field, const TString& value, bool path = false) {
    // Puts the value into the running game just long enough to dump it, then sets the old one
    // back, so every entry differs from the real state in one field only. The last argument
    // chooses between path and string access, which the field's type requires.
    TKesObjRef game = Game();
    const TString old = path ? game.GetPath(field) : game.GetStr(field);
    path ? game.SetPath(field, value, kSetSilent) : game.SetStr(field, value, kSetSilent);
    const std::string text = Dump(*control->GetGame());
    path ? game.SetPath(field, old, kSetSilent) : game.SetStr(field, old, kSetSilent);
    return text;
  };
  const std::string xml = Dump(*control->GetGame());
  std::string newer = xml;
  const size_t version = newer.find("version=\"198\"");
  ASSERT_NE(version, std::string::npos);
  // The 13 characters replaced are version="198" including its quotes. The result claims a data
  // version one above the one this game writes.
  newer.replace(version, 13, "version=\"199\"");

  // The game is moved away from the saved state before the baseline is taken. A load that applied
  // part of a damaged savegame would then bring back old values and show up in the comparison.
  ChangeEverything();
  const std::string dump = Dump(*control->GetGame());
  const std::string runtime = Runtime();
  const std::string failed = "LoadingSavegameFailed " + U(TMSavegame(true, 7, 0, 0, control->GetGame()).GetFileName());
  // Expects exactly one event, the failure for this slot, and no difference in either view. The
  // events are cleared first because the check runs many times in one test.
  auto expectUnchanged = [&](const std::string& what) {
    SCOPED_TRACE(what);
    events.clear();
    EXPECT_FALSE(control->LoadSavegame(7));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], failed);
    EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), dump), "");
    EXPECT_EQ(Runtime(), runtime);
  };

  // Cut at every tenth byte.
  for (size_t n = 0; n < real.size(); n += 10) {
    // Lengths run 0, 10, 20 and so on below the full size, so the first file is empty and the
    // whole savegame is never among them.
    tree.WriteFile("saves/bookmark07.dat", real.substr(0, n));
    expectUnchanged("cut at " + std::to_string(n));
  }
  // Flipped bytes in the magic, the entry count and the index's "HDR" mark.
  // (Entries are stored as they are, without a checksum: a flip inside a
  // value reads as another value.)
  for (size_t at : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 10u}) {
    // Each round starts from the real bytes, so just one byte is wrong at a time. The mask is not
    // zero, so the byte does change.
    std::string bytes = real;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    tree.WriteFile("saves/bookmark07.dat", bytes);
    expectUnchanged("flipped at " + std::to_string(at));
  }
  tree.WriteFile("saves/bookmark07.dat", "this is no container at all");
  expectUnchanged("not a container");
  // The entry itself is good here; only the password differs from the one the game opens savegames
  // with.
  WriteContainer(path, {xml}, TString(u"another password"));
  expectUnchanged("wrong password");
  WriteContainer(path, {}, GetSavegamePassword());
  expectUnchanged("no entry 0");
  WriteContainer(path, {xml.substr(0, xml.size() / 2)}, GetSavegamePassword());
  expectUnchanged("truncated XML");
  WriteContainer(path, {newer}, GetSavegamePassword());
  expectUnchanged("an upgrade that fails: a newer data version");
  // None of these is a plain file name: two end in a parent folder, one has a drive prefix and one
  // is only a separator. A savegame with such a value is refused instead of having the game file
  // looked up under it.
  for (const char16_t* name : {u"..", u"saves\\..", u"C:evil.kes", u"/"}) {
    WriteContainer(path, {xmlWith(GameComposedFile, TString(name), true)}, GetSavegamePassword());
    expectUnchanged("GameComposedFile " + U(TString(name)));
  }
  // Neither piece is a known section, so ParseRegistrationString refuses the text. The load has to
  // fail as a whole and not go on without the handlers.
  WriteContainer(path, {xmlWith(GameRegisteredEventHandlers, TString(u"zzz;yyy"))}, GetSavegamePassword());
  expectUnchanged("garbage registrations");
  // The same checks on savegames in the binary form that the game writes,
  // which are read once, straight into the running game.
  auto binaryWith = [&](int32_t field, const TString& value, bool path = false) {
    // Works like xmlWith but writes with WriteSavegame, which gives the binary form. As that form
    // is read straight into the running game, a late refusal is where leftovers would be most
    // likely to show.
    TKesObjRef game = Game();
    const TString old = path ? game.GetPath(field) : game.GetStr(field);
    path ? game.SetPath(field, value, kSetSilent) : game.SetStr(field, value, kSetSilent);
    TXMLStringWriter writer;
    EXPECT_TRUE(control->GetGame()->WriteSavegame(writer));
    path ? game.SetPath(field, old, kSetSilent) : game.SetStr(field, old, kSetSilent);
    return BufferText(writer.GetBuffer());
  };
  for (const char16_t* name : {u"..", u"saves\\..", u"C:evil.kes", u"/"}) {
    WriteContainer(path, {binaryWith(GameComposedFile, TString(name), true)}, GetSavegamePassword());
    expectUnchanged("binary, GameComposedFile " + U(TString(name)));
  }
  WriteContainer(path, {binaryWith(GameRegisteredEventHandlers, TString(u"zzz;yyy"))}, GetSavegamePassword());
  expectUnchanged("binary, garbage registrations");
  // The name differs from the "changed" the game holds now, so the last check of this test can
  // tell that this very entry was read.
  const std::string binary = binaryWith(GameSaveGameName, TString(u"intact"));
  for (size_t n = 0; n < binary.size(); n += 10) {
    // The container is rebuilt around each shortened entry, so it opens normally and the refusal
    // has to come from reading the entry.
    WriteContainer(path, {binary.substr(0, n)}, GetSavegamePassword());
    expectUnchanged("binary cut at " + std::to_string(n));
  }

  // The same hand-made entry, intact, loads: the refusals above are the damage.
  WriteContainer(path, {xml}, GetSavegamePassword());
  events.clear();
  EXPECT_TRUE(control->LoadSavegame(7));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("LoadingSavegameSuccess", 0), 0u);
  WriteContainer(path, {binary}, GetSavegamePassword());
  events.clear();
  EXPECT_TRUE(control->LoadSavegame(7));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("LoadingSavegameSuccess", 0), 0u);
  EXPECT_EQ(U(Game().GetStr(GameSaveGameName)), "intact");
}

// Another game's savegame mixes two games: it is refused by the identity
// it carries, and one without that entry by a scene the game does not have.
TEST_F(SavegameTest, AnotherGamesSavegameIsRefusedAndTheGameStaysAsItWas) {
  TKesObjRef game = Game();
  const TKesObjRef shore = Find(table::Scenes, "Shore");
  ASSERT_FALSE(shore.IsEmpty());
  // The game stands in a scene of its own, so in the rows below the identity alone decides, and
  // not the check of the current scene.
  game.SetLink(GameCurrentScene, shore, false);
  const std::string path = BookmarkPath(7);
  // A bookmark written while the game's identity fields read as given.
  auto saveAs = [&](const char16_t* gameId, const char16_t* company, const char16_t* name) {
    // Lends the game another identity while it saves and then restores its own. The scroll speed
    // 4321 is saved along as a marker for a load that took effect.
    const TSavegameIdentity own = IdentityOfGame(game);
    game.SetStr(GameId, TString(gameId), kSetSilent);
    game.SetStr(GameCompanyName, TString(company), kSetSilent);
    game.SetStr(GameGameName, TString(name), kSetSilent);
    game.SetInt(GameScrollSpeed, 4321, kSetSilent);
    control->SaveGame(7);
    game.SetStr(GameId, own.gameId, kSetSilent);
    game.SetStr(GameCompanyName, own.company, kSetSilent);
    game.SetStr(GameGameName, own.gameName, kSetSilent);
    game.SetLink(GameCurrentScene, shore, false);
  };
  const TSavegameIdentity own = IdentityOfGame(game);
  // The rows below are written against these values, so a changed fixture should stop here and not
  // in a confusing row.
  ASSERT_EQ(U(own.gameId), "1789456123");
  ASSERT_EQ(U(own.gameName), "Lighthouse");

  struct Row {
    const char16_t* gameId;
    const char16_t* company;
    const char16_t* name;
    bool loads;
  };
  const Row rows[] = {
      {u"1789456123", u"Kestrel Works", u"Lighthouse", true},
      // The GameId decides when both games have one: a renamed game keeps its saves.
      {u"1789456123", u"Kestrel Works", u"Lighthouse II", true},
      {u"42", u"Kestrel Works", u"Lighthouse", false},
      // Without a GameId, company and name decide.
      {u"", u"Kestrel Works", u"Lighthouse", true},
      {u"", u"Kestrel Works", u"Demo", false},
      {u"", u"Other Studio", u"Lighthouse", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U(TString(row.name)) + "/" + U(TString(row.gameId)));
    saveAs(row.gameId, row.company, row.name);
    const std::string saved = TempTree::ReadFile(path);
    // Set after the save, so that 4321 after the load proves the savegame was applied; in a
    // refused row the dump still holds 1234.
    game.SetInt(GameScrollSpeed, 1234, kSetSilent);
    const std::string dump = Dump(*control->GetGame());
    events.clear();
    TLogCapture capture(kLogError);
    EXPECT_EQ(control->LoadSavegame(7), row.loads);
    ASSERT_FALSE(events.empty());
    if (row.loads) {
      EXPECT_EQ(events.back().rfind("LoadingSavegameSuccess", 0), 0u);
      EXPECT_EQ(game.GetInt(GameScrollSpeed), 4321);
    } else {
      EXPECT_EQ(events.back().rfind("LoadingSavegameFailed", 0), 0u);
      EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), dump), "");
      EXPECT_EQ(capture.Count("failed: it belongs to another game"), 1);
    }
    // A refused load changes no file.
    EXPECT_EQ(TempTree::ReadFile(path), saved);
  }

  // Savegames written before the identity entry: a current scene that is
  // not one of this game's scenes, in both forms a savegame can have.
  const std::string xml = Dump(*control->GetGame());
  // The fixture's scene "Shore" has id 0 in this link. Changing it to 77 names a scene this game
  // does not have, while the rest of the entry stays valid.
  const std::string link = "<GameCurrentScene parentLink=\"F\" id=\"0\" tableId=\"4\"";
  const size_t at = xml.find(link);
  ASSERT_NE(at, std::string::npos);
  std::string foreign = xml;
  foreign.replace(at, link.size(), "<GameCurrentScene parentLink=\"F\" id=\"77\" tableId=\"4\"");
  // For the binary form the text cannot be edited, so the link is pointed at a character while
  // writing. It then leads to an object, but not to a scene of this game.
  game.SetLink(GameCurrentScene, FirstOf(table::Characters), false);
  TXMLStringWriter writer;
  ASSERT_TRUE(control->GetGame()->WriteSavegame(writer));
  const std::string binary = BufferText(writer.GetBuffer());
  game.SetLink(GameCurrentScene, shore, false);
  game.SetInt(GameScrollSpeed, 1234, kSetSilent);
  const std::string dump = Dump(*control->GetGame());
  // The cast gives both pointers the same type; one string is const and the other is not, and the
  // braced list needs a single type.
  for (const std::string* entry : {static_cast<const std::string*>(&foreign), &binary}) {
    SCOPED_TRACE(entry == &binary ? "binary" : "xml");
    WriteContainer(path, {*entry}, GetSavegamePassword());
    TLogCapture capture(kLogError);
    EXPECT_FALSE(control->LoadSavegame(7));
    EXPECT_EQ(capture.Count("its scene is not in this one"), 1);
    EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), dump), "");
  }
  // The same entry with the game's own scene loads.
  WriteContainer(path, {xml}, GetSavegamePassword());
  EXPECT_TRUE(control->LoadSavegame(7));

  // Another game's savegame whose scene this game also has: it holds
  // objects this game does not have (a character written while it existed).
  {
    TKestraluneGame& db = *control->GetGame();
    // The extra character exists only while the savegame is written and is deleted before the
    // load. The scene is valid this time, so it is the unknown object that has to cause the
    // refusal.
    TKesObjRef stranger = db.CreateObject(table::Characters, game, GameCharacterLinks, true);
    ASSERT_FALSE(stranger.IsEmpty());
    stranger.SetName(TString(u"Stranger"));
    TXMLStringWriter strangerWriter;
    ASSERT_TRUE(db.WriteSavegame(strangerWriter));
    WriteContainer(path, {BufferText(strangerWriter.GetBuffer())}, GetSavegamePassword());
    ASSERT_TRUE(db.DeleteObject(stranger.Get(), false, true));
  }
  game.SetLink(GameCurrentScene, shore, false);
  game.SetInt(GameScrollSpeed, 1234, kSetSilent);
  const std::string before = Dump(*control->GetGame());
  const std::string file = TempTree::ReadFile(path);
  {
    TLogCapture capture(kLogError);
    // The log text differs from the one for a missing scene, which shows that this check refused
    // the load and not the earlier one.
    EXPECT_FALSE(control->LoadSavegame(7));
    EXPECT_EQ(capture.Count("it holds objects this one does not have"), 1) << capture.Joined();
  }
  EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), before), "");
  EXPECT_EQ(TempTree::ReadFile(path), file);
  // The game's own binary savegame without the entry still loads.
  TXMLStringWriter ownWriter;
  ASSERT_TRUE(control->GetGame()->WriteSavegame(ownWriter));
  WriteContainer(path, {BufferText(ownWriter.GetBuffer())}, GetSavegamePassword());
  EXPECT_TRUE(control->LoadSavegame(7));
}

// Writes an identity with a non-ASCII name and reads it back, then feeds the parser bytes that are
// cut short, too long, or start differently. The second half covers the comparison of two
// identities.
TEST(SavegameIdentity, TheEntryRoundTripsAndDamagedBytesAreNoIdentity) {
  const TSavegameIdentity identity{u"17", u"Kestrel Works", u"Le phare \u00e9"};
  TMemoryBuffer buffer;
  WriteSavegameIdentity(identity, buffer);
  const std::string bytes = BufferText(buffer);
  TSavegameIdentity read;
  ASSERT_TRUE(ParseSavegameIdentity(buffer.GetData(), bytes.size(), read));
  EXPECT_EQ(read.gameId, identity.gameId);
  EXPECT_EQ(read.company, identity.company);
  EXPECT_EQ(read.gameName, identity.gameName);
  // Both changed beginnings keep the original length: 4 characters replace 4 and 10 replace 10.
  // Only the start is wrong in them, not the size.
  const std::string damaged[] = {
      "",
      bytes.substr(0, bytes.size() - 1),  // the last field unended
      bytes + "x",                        // bytes after the fields
      "RIFF" + bytes.substr(4),           // a screenshot entry's start
      "KESGAMEID2" + bytes.substr(10),
  };
  for (const std::string& text : damaged) {
    TSavegameIdentity untouched{u"a", u"b", u"c"};
    EXPECT_FALSE(ParseSavegameIdentity(reinterpret_cast<const uint8_t*>(text.data()), text.size(), untouched))
        << text.size();
    // The output starts with recognisable values, so a parser that filled the first field before
    // finding the damage would be caught.
    EXPECT_EQ(untouched.gameId, u"a");
  }
  // With an id on both sides only the ids count, so differing names do not matter and equal names
  // do not help. As soon as one side has no id, company and name must both match, which is why the
  // third line is true although only one id is set.
  EXPECT_TRUE(IsSameGame({u"1", u"A", u"B"}, {u"1", u"X", u"Y"}));
  EXPECT_FALSE(IsSameGame({u"1", u"A", u"B"}, {u"2", u"A", u"B"}));
  EXPECT_TRUE(IsSameGame({u"", u"A", u"B"}, {u"2", u"A", u"B"}));
  EXPECT_FALSE(IsSameGame({u"", u"A", u"B"}, {u"", u"A", u"C"}));
}

// Loads while a third text is on screen. The saved text has to take its place as the current one,
// with its elapsed time, and the background text has to come back exactly once.
TEST_F(SavegameTest, TheCurrentTextIsRestoredAlsoWhenOneIsShownAtLoad) {
  SetUpState();
  const std::string saved = Runtime();
  control->SaveGame(3);
  // Another text is current at load time.
  TKesObjRefList texts;
  control->GetGame()->GetTableObjects(table::Texts, texts, true);
  control->ShowText(texts[2], nullptr, TPoint(1, 2), 0, TKesObjRef());
  ASSERT_NE(control->GetCurrentText(), nullptr);
  ASSERT_TRUE(control->LoadSavegame(3));
  ASSERT_NE(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(control->GetCurrentText()->GetText().Equals(texts[0]));
  // The game's link and the control's pointer must name the same active text. If they differed,
  // the database would still refer to a text that is no longer shown.
  EXPECT_TRUE(Game().GetLink(GameCurrentText).Equals(*control->GetCurrentText()));
  EXPECT_EQ(control->GetCurrentText()->GetElapsed(), 120);
  ASSERT_EQ(control->GetBackgroundTexts().size(), 1u);
  EXPECT_TRUE(control->GetBackgroundTexts()[0]->GetText().Equals(texts[1]));
  (void)saved;
}

// The two kinds go different ways: "mainLoop:" is an empty list and leaves "kept" registered,
// whereas the mouse list holds an entry and replaces "old". In that entry the letter x reads as 0,
// giving the codes 0 and 2, and "bare" is dropped because it has no code.
TEST_F(SavegameTest, AnEmptyListKeepsTheRegistrationsOfItsKind) {
  control->AddMainLoopHandler("kept");
  control->AddMouseEventHandler(TString(u"old"), {3});
  Game().SetStr(GameRegisteredEventHandlers, TString(u"mainLoop:;mouseEvent:onClick|x|2,bare"), kSetSilent);
  control->RestoreEventHandlers();
  EXPECT_EQ(control->GetMainLoopHandlers(), std::vector<std::string>{"kept"});
  ASSERT_EQ(control->GetMouseEventHandlers().size(), 1u);
  EXPECT_EQ(U(control->GetMouseEventHandlers()[0].name), "onClick");
  EXPECT_EQ(control->GetMouseEventHandlers()[0].codes, (std::vector<int32_t>{0, 2}));
}

// Plants foreign script code in a savegame in three places, shows that the plain reader accepts
// it, and then checks that loading through the game control keeps the game's own code and runs it.
TEST_F(SavegameTest, ScriptCodeComesFromTheGameNotFromTheSavegame) {
  // The game's own code: a part that runs script text, and a script.
  TKesObjRef part = Find(table::ActionParts, "Walk to steps");
  ASSERT_FALSE(part.IsEmpty());
  part.SetInt(ActionPartCommand, 138, kSetSilent);
  part.SetStr(ActionPartString, TString(u"mark('game')"), kSetSilent);
  TKesObjRef script = Find(table::Scripts, "definitions");
  ASSERT_FALSE(script.IsEmpty());
  const TString gameScript = script.GetStr(ScriptScript);
  TKesObjRef other = Find(table::ActionParts, "Say");
  // Kept because the savegame below also tries to change this part's command, which would turn a
  // part that runs no script into one that does.
  const int32_t otherCommand = other.GetInt(ActionPartCommand);
  // Our savegames do not carry these fields; a savegame shared by someone
  // else may: one with other code in all three places.
  std::string xml = Dump(*control->GetGame());
  // The ids are taken from the live objects, so the entries address existing parts and the
  // existing script and do not add new ones. "Say" gets a new command and text, "Walk to steps"
  // only a new text, and "definitions" a new script.
  const std::string code =
      "\t<ActionParts newId=\"5\" versionedId=\"-1\" tableId=\"8\">\r\n"
      "\t\t<ActionPart name=\"Say\" id=\"" + std::to_string(other.GetId().GetObjectId()) +
      "\" order=\"2\" lastModified=\"-1\" ActionPartCommand=\"138\" ActionPartString=\"mark('save other')\">\r\n"
      "\t\t</ActionPart>\r\n"
      "\t\t<ActionPart name=\"Walk to steps\" id=\"" + std::to_string(part.GetId().GetObjectId()) +
      "\" order=\"0\" lastModified=\"-1\" ActionPartString=\"mark('save')\">\r\n"
      "\t\t</ActionPart>\r\n\t</ActionParts>\r\n"
      "\t<Scripts newId=\"1\" versionedId=\"-1\" tableId=\"30\">\r\n"
      "\t\t<Script name=\"definitions\" id=\"" + std::to_string(script.GetId().GetObjectId()) +
      "\" order=\"0\" lastModified=\"-1\" ScriptScript=\"mark('save script')\">\r\n"
      "\t\t</Script>\r\n\t</Scripts>\r\n";
  const size_t at = xml.find("\t<ActiveTexts");
  ASSERT_NE(at, std::string::npos);
  xml.insert(at, code);
  WriteContainer(BookmarkPath(4), {xml}, GetSavegamePassword());

  // The reader takes such fields: shown on a database of its own.
  {
    // Proves that the planted fields are readable at all. If the reader skipped them, the checks
    // on the game control would pass without its own handling being tested.
    TKestraluneGame plain;
    ASSERT_TRUE(plain.LoadProject(TString(u"game.xod"), TString(), 2, false, nullptr, nullptr));
    ASSERT_TRUE(OpenSavegameContainer(WideFromUtf8(BookmarkPath(4).c_str()), GetSavegamePassword()));
    ASSERT_TRUE(plain.LoadSavegame(TString(u"ktp_savedata.xml#g#-01#00000#"), GetSavegamePassword()));
    TKesObjRefList parts;
    plain.GetTableObjects(table::ActionParts, parts, false);
    bool taken = false;
    for (size_t i = 0; i < parts.size(); ++i) taken = taken || U(parts[i].GetStr(ActionPartString)) == "mark('save')";
    ASSERT_TRUE(taken);
  }

  TLogCapture log(kLogWarning);
  ASSERT_TRUE(control->LoadSavegame(4));
  // One warning for the whole savegame, although three of its objects carried other code.
  EXPECT_EQ(log.Count("holds script code other than the game's"), 1);
  EXPECT_EQ(U(part.GetStr(ActionPartString)), "mark('game')");
  EXPECT_EQ(U(script.GetStr(ScriptScript)), U(gameScript));
  EXPECT_EQ(other.GetInt(ActionPartCommand), otherCommand);
  // Running the action runs the game's text.
  const std::vector<std::string> marks = MarksOfStepBack();
  EXPECT_NE(std::find(marks.begin(), marks.end(), "game"), marks.end());
  EXPECT_EQ(std::find(marks.begin(), marks.end(), "save"), marks.end());
  EXPECT_EQ(std::find(marks.begin(), marks.end(), "save other"), marks.end());
  // A savegame with the game's own code logs nothing.
  control->SaveGame(5);
  ASSERT_TRUE(control->LoadSavegame(5));
  // The same capture is still open, so a count that stays at 1 means that this second load added
  // no warning.
  EXPECT_EQ(log.Count("holds script code other than the game's"), 1);
}

// The same rule for the binary form. The part holds the foreign text only while the document is
// written and gets the game's text back before the load, so the two sides differ just as in the
// XML test.
TEST_F(SavegameTest, ScriptCodeOfABinarySavegameIsTheGames) {
  TKesObjRef part = Find(table::ActionParts, "Walk to steps");
  ASSERT_FALSE(part.IsEmpty());
  part.SetInt(ActionPartCommand, 138, kSetSilent);
  // A binary document that carries every field, code too, as a shared
  // savegame may: the database in its project form.
  part.SetStr(ActionPartString, TString(u"mark('save')"), kSetSilent);
  TXMLStringWriter writer;
  // Writes a project and not a savegame, because the project form includes the script fields that
  // WriteSavegame leaves out.
  ASSERT_TRUE(WriteBinaryProject(*control->GetGame(), TString(), nullptr, false, &writer));
  part.SetStr(ActionPartString, TString(u"mark('game')"), kSetSilent);
  WriteContainer(BookmarkPath(4), {BufferText(writer.GetBuffer())}, GetSavegamePassword());

  TLogCapture log(kLogWarning);
  ASSERT_TRUE(control->LoadSavegame(4));
  EXPECT_EQ(log.Count("holds script code other than the game's"), 1);
  EXPECT_EQ(U(part.GetStr(ActionPartString)), "mark('game')");
  const std::vector<std::string> marks = MarksOfStepBack();
  EXPECT_NE(std::find(marks.begin(), marks.end(), "game"), marks.end());
  EXPECT_EQ(std::find(marks.begin(), marks.end(), "save"), marks.end());
}

// Save and Load buttons pressed before a place was clicked do nothing, and
// the log says why.
TEST_F(SavegameTest, WithoutASelectedSlotNothingIsSavedOrLoaded) {
  TLogCapture log(kLogWarning);
  // -1 asks for the place chosen in the scene. With none chosen, loading and saving each log one
  // warning and touch no file; the bookmark 12 further down is a real request and so fails with an
  // event.
  EXPECT_FALSE(control->LoadSavegame(-1));
  control->SaveGame(-1);
  EXPECT_TRUE(std::filesystem::is_empty(tree.At("saves")));
  EXPECT_EQ(log.Count("Nothing was loaded: no savegame place is chosen"), 1) << log.Joined();
  EXPECT_EQ(log.Count("Nothing was saved: no savegame place is chosen"), 1) << log.Joined();
  EXPECT_FALSE(control->LoadSavegame(12));  // no such bookmark
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("LoadingSavegameFailed", 0), 0u);
}

// Load on a chosen place that holds no savegame: a place past the last slot,
// and a slot whose file is not there.
TEST_F(SavegameTest, LoadingAnEmptyPlaceSaysSo) {
  THScene shown(FirstOf(table::Scenes));
  // The control only borrows this local scene, so the pointer is taken back at the end, before the
  // scene is destroyed.
  control->scene = &shown;
  for (const bool withSlot : {false, true}) {
    SCOPED_TRACE(withSlot ? "a slot without its file" : "no slot");
    shown.SetSelectedSavegame(0);
    if (withSlot) {
      // Asking with true gives the scene a slot object although no file exists for it. The pass
      // without this call leaves the chosen place without any slot, and both must end in the same
      // log line.
      ASSERT_NE(shown.GetSelectedSavegame(true), nullptr);
    }
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(control->LoadSavegame(-1));
    EXPECT_EQ(log.Count("Nothing was loaded: the chosen savegame place is empty"), 1) << log.Joined();
  }
  EXPECT_TRUE(std::filesystem::is_empty(tree.At("saves")));
  control->scene = nullptr;
}

// Two composed games beside each other, told apart by their script text.
class SavegameSwitchTest : public SavegameTest {
 public:
  void SetUp() override {
    SavegameTest::SetUp();
    // A failed assertion in the base SetUp only returns from that function, so it has to be asked
    // for here before its results are used.
    if (HasFatalFailure()) return;
    for (const char* name : {"first", "second"}) {
      std::string text = fixture;
      const size_t at = text.find("ScriptScript=\"");
      ASSERT_NE(at, std::string::npos);
      // 14 is the length of ScriptScript=" so the comment lands right at the start of the value.
      // The line break is written as a character reference because a plain one in an XML attribute
      // would be read as a space.
      text.insert(at + 14, std::string("-- ") + name + "&#10;");
      tree.WriteFile(std::string(name) + ".xod", text);
      TComposedFile builder;
      builder.BeginBuild(-1, kContainerGame, true);
      TAddedFiles added(1);
      TString qualified;
      ASSERT_TRUE(builder.AddFile(tree.Wide(std::string(name) + ".xod"), qualified, added, 0));
      ASSERT_TRUE(builder.Write(tree.Wide("packed.kes"), GetGameDataPassword()));
      // Moves the finished container to its own name, which leaves packed.kes free for the second
      // round.
      std::filesystem::rename(tree.At("packed.kes"), tree.At(std::string(name) + ".kes"));
    }
    TString path = tree.Wide("first.kes");
    TString password;
    ASSERT_TRUE(control->OpenGameFile(path, password, false));
    ASSERT_TRUE(control->LoadGameData(path, password, TString(), false));
    ASSERT_TRUE(IsGameFileComposed());
    Game().SetPath(GameComposedFile, TString(u"first.kes"), kSetSilent);
  }
  // Nine characters are enough to tell the files apart: "-- first" with its line break and "--
  // second" are both nine long.
  std::string Script() { return U(Find(table::Scripts, "definitions").GetStr(ScriptScript)).substr(0, 9); }
};

// The savegame names second.kes while first.kes is loaded. The load has to change the game file
// first and then apply the saved values, so afterwards the script is the second file's and the
// value is the saved one.
TEST_F(SavegameSwitchTest, ASavegameOfAnotherGameFileSwitchesFirst) {
  ASSERT_EQ(Script(), "-- first\n");
  // Saved in the second game file.
  Game().SetPath(GameComposedFile, TString(u"second.kes"), kSetSilent);
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"saved"), kSetSilent);
  control->SaveGame(8);
  Game().SetPath(GameComposedFile, TString(u"first.kes"), kSetSilent);
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"changed"), kSetSilent);
  ASSERT_TRUE(control->LoadSavegame(8));
  EXPECT_EQ(Script(), "-- second");
  EXPECT_EQ(U(Find(table::Values, "Knocks").GetStr(ValueString)), "saved");
  EXPECT_EQ(FileNamePartForTest(control->m_gamePath), "second.kes");
}

// The counterpart: the savegame names the file that is already open, so only the saved values
// return. The info log shows that no game data was read again.
TEST_F(SavegameSwitchTest, ASavegameOfTheSameFileDoesNotSwitch) {
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"saved"), kSetSilent);
  control->SaveGame(8);
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"changed"), kSetSilent);
  TLogCapture log(kLogInfo);
  ASSERT_TRUE(control->LoadSavegame(8));
  EXPECT_EQ(Script(), "-- first\n");
  EXPECT_EQ(U(Find(table::Values, "Knocks").GetStr(ValueString)), "saved");
  EXPECT_EQ(log.Count("Interfaces loaded"), 0);  // no game data was loaded again
}

// The savegame asks for second.kes but has a scene neither file knows. The refusal must come while
// the first game is still loaded, since a switch made before the check would have replaced it
// already.
TEST_F(SavegameSwitchTest, AScenelessOtherGameFileIsRefusedBeforeTheSwitch) {
  // A savegame of the second game file whose scene neither game file has.
  Game().SetLink(GameCurrentScene, Find(table::Scenes, "Shore"), false);
  Game().SetPath(GameComposedFile, TString(u"second.kes"), kSetSilent);
  std::string xml = Dump(*control->GetGame());
  const std::string link = "<GameCurrentScene parentLink=\"F\" id=\"";
  const size_t at = xml.find(link);
  ASSERT_NE(at, std::string::npos);
  // Finds the quote that closes the id, so the whole number is replaced by 77 however many digits
  // it has.
  const size_t end = xml.find('"', at + link.size());
  xml.replace(at + link.size(), end - at - link.size(), "77");
  WriteContainer(BookmarkPath(8), {xml}, GetSavegamePassword());
  Game().SetPath(GameComposedFile, TString(u"first.kes"), kSetSilent);
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"changed"), kSetSilent);
  const std::string saved = TempTree::ReadFile(BookmarkPath(8));
  const std::string dump = Dump(*control->GetGame());
  events.clear();
  TLogCapture log(kLogError);
  EXPECT_FALSE(control->LoadSavegame(8));
  EXPECT_EQ(log.Count("its scene is not in this one"), 1) << log.Joined();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("LoadingSavegameFailed", 0), 0u);
  // Still the first game file, as it was.
  EXPECT_EQ(Script(), "-- first\n");
  // Script, path and dump together show that no switch was begun: the data in memory, the file the
  // control names and all stored values are still those of the first game.
  EXPECT_EQ(FileNamePartForTest(control->m_gamePath), "first.kes");
  EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), dump), "");
  EXPECT_EQ(TempTree::ReadFile(BookmarkPath(8)), saved);
}

// No gone.kes is ever made, so the switch itself fails. The game file already open has to stay
// loaded with its values, including the "changed" set after the save.
TEST_F(SavegameSwitchTest, AGameFileThatCannotBeOpenedFailsTheLoad) {
  Game().SetPath(GameComposedFile, TString(u"gone.kes"), kSetSilent);
  control->SaveGame(8);
  Game().SetPath(GameComposedFile, TString(u"first.kes"), kSetSilent);
  Find(table::Values, "Knocks").SetStr(ValueString, TString(u"changed"), kSetSilent);
  const std::string dump = Dump(*control->GetGame());
  events.clear();
  EXPECT_FALSE(control->LoadSavegame(8));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("LoadingSavegameFailed", 0), 0u);
  EXPECT_EQ(FirstDifference(Dump(*control->GetGame()), dump), "");
  EXPECT_EQ(Script(), "-- first\n");
}

}  // namespace

}  // namespace game_savegames_test
