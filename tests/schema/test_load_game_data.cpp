// Loading a project file and a savegame into the game database: the order of
// load, upgrade and new layout, the progress events and the modified flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/object_ref.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace load_game_data_test {

using namespace schema::id;
namespace table = schema::table;
namespace fs = std::filesystem;

namespace {

// A copy of one progress event's data, kept because the event itself does not outlive the call
// that delivers it.
struct Posted {
  int32_t type;
  std::u16string text;
  int32_t tableIndex;
  int32_t perTable;
};

// The event handler passed to the loads under test. It keeps the events in the order they were
// posted, so a test can check both the sequence and its first and last entries.
class Recorder : public EventHandler {
 public:
  // The handler takes ownership and the event is destroyed on return, hence the copied fields.
  void QueueEvent(std::unique_ptr<::Event> event) override {
    auto* progress = dynamic_cast<LoadSaveProgressEvent*>(event.get());
    // A failed ASSERT returns from this function, so the null pointer is not used in the next
    // line.
    ASSERT_NE(progress, nullptr);
    events.push_back({event->GetEventType(), progress->Text, progress->TableIndex, progress->PerTable});
  }
  bool HandleEvent(::Event*) override { return false; }
  // The events this operation posts itself (the reader posts its own
  // per-table events in between).
  std::vector<std::u16string> Steps() const {
    // A perTable of 0 marks the operation's own steps. Other values belong to the reader's table
    // events and are left out.
    std::vector<std::u16string> steps;
    for (const Posted& p : events)
      if (p.perTable == 0) steps.push_back(p.text);
    return steps;
  }
  std::vector<Posted> events;
};

// Each byte becomes one UTF-16 unit, so names and paths passed here have to be ASCII.
TString Wide(const std::string& s) { return TString(std::u16string(s.begin(), s.end())); }

// A folder of its own for each test, the current folder while it lives.
class TempFolder {
 public:
  // before_ is read in the initializer list, ahead of the folder change in the body. Otherwise the
  // destructor would return to the test folder itself.
  explicit TempFolder(const std::string& name) : path_(fs::path(tree_.At(name))), before_(fs::current_path()) {
    fs::create_directories(path_ / "sub");
    fs::current_path(path_);
  }
  // The old folder is made current again before the members, tree_ among them, are destroyed.
  ~TempFolder() { fs::current_path(before_); }
  const fs::path& Path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const {
    // Binary mode writes the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete when a load opens it.
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  // Must stay the first member: members are initialized in the order of declaration, and path_ is
  // computed from tree_.
  TempTree tree_;
  fs::path path_;
  fs::path before_;
};

// A project of the given data version: a scene, a character as first
// character, and settings that steps of older versions would overwrite.
std::string Project(int32_t version, bool withFirstCharacter = true) {
  // The escaped GameAbout text reads back as "a<br>b", and the auto-hide flag is stored as false.
  // An upgrade step that rewrites either one therefore leaves a visible trace.
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    << "<KestraluneAdventure projectType=\"-1\" revision=\"-1\" version=\"" << version << "\">\n"
    << "\t<Game name=\"\" id=\"1\" order=\"1\" lastModified=\"-1\" GameAutoHideInterfacesInMenu=\"F\" "
       "GameAbout=\"a&lt;br&gt;b\">\n"
    << "\t\t<GameSceneLinks>\n\t\t\t<Link parentLink=\"T\" id=\"0\" tableId=\"4\" LinkAny=\"F\"/>\n"
       "\t\t</GameSceneLinks>\n"
    << "\t\t<GameCharacterLinks>\n\t\t\t<Link parentLink=\"T\" id=\"0\" tableId=\"0\" LinkAny=\"F\"/>\n"
       "\t\t</GameCharacterLinks>\n";
  // Without this element the project has a character but names none as its first, which the
  // refusal test needs.
  if (withFirstCharacter) x << "\t\t<GameFirstCharacter parentLink=\"F\" id=\"0\" tableId=\"0\" LinkAny=\"F\"/>\n";
  x << "\t</Game>\n"
    << "\t<Characters newId=\"1\" versionedId=\"-1\" tableId=\"0\">\n\t\t<Character name=\"Hero\" id=\"0\" order=\"1\" "
       "lastModified=\"-1\"/>\n\t</Characters>\n"
    << "\t<Scenes newId=\"1\" versionedId=\"-1\" tableId=\"4\">\n\t\t<Scene name=\"Shore\" id=\"0\" order=\"1\" "
       "lastModified=\"-1\"/>\n\t</Scenes>\n"
    << "</KestraluneAdventure>\n";
  return x.str();
}

// Start-up's order: the first phase reads the game object and the loading
// screens, then the project load reads the rest from the kept document.
bool LoadInTwoPhases(TKestraluneGame& game, const TString& path, EventHandler* handler) {
  // Both calls must be made on the same game object, as the second continues from what the first
  // kept. If the first one fails, the handler receives no event, because it is passed to
  // LoadProject alone.
  int32_t version = -1;
  if (!game.Load(path, TString(), false, 0, &version, nullptr, nullptr)) return false;
  return game.LoadProject(path, TString(), 1, false, nullptr, handler);
}

int32_t Busses(const TKestralune& db) { return db.GetObjectCount(table::AudioBusses); }

}  // namespace

TEST(LoadGameData, VersionsEventsAndLayout) {
  // Versions 98 and 99 lie on both sides of the oldest version accepted, while 110 and 198 load
  // without the old steps. Versions 98 and 198 are repeated without a handler, since events must
  // not affect the result.
  struct Row {
    int32_t version;
    bool handler;
    bool result;
    bool upgraded;  // a step of data below 100 ran
  } const rows[] = {
      {98, true, false, false}, {98, false, false, false}, {99, true, true, true},
      {110, true, true, false}, {198, true, true, false},  {198, false, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + (r.handler ? " with events" : " without events"));
    TempFolder folder("versions");
    folder.Write("game.xml", Project(r.version));
    TKestraluneGame game;
    Recorder recorder;
    // Has to exist before the load so that the version warning is caught.
    TLogCapture log(kLogWarning);
    EXPECT_EQ(LoadInTwoPhases(game, Wide("game.xml"), r.handler ? &recorder : nullptr), r.result);
    if (r.handler) {
      // Even version 98 passes through the three steps, so a refused project posts the same
      // sequence as a loaded one and just the return value tells them apart.
      EXPECT_EQ(recorder.Steps(),
                (std::vector<std::u16string>{u"ProgressLoad", u"ProgressUpdateVersion", u"ProgressLoadFinalizing"}));
      // This loop covers the reader's table events too, not just the steps.
      for (const Posted& p : recorder.events) EXPECT_EQ(p.type, 38);
      ASSERT_FALSE(recorder.events.empty());
      EXPECT_EQ(recorder.events.front().text, u"ProgressLoad");
      EXPECT_EQ(recorder.events.front().tableIndex, 0);
      EXPECT_EQ(recorder.events.back().text, u"ProgressLoadFinalizing");
    } else {
      EXPECT_TRUE(recorder.events.empty());
    }
    // Has gives a bool, so the comparison demands the message for version 98 and its absence for
    // the other rows.
    EXPECT_EQ(log.Has("only games in Version >= 99 are supported... (please convert your game from 2.x to 3.0 "
                      "with the converter tool)"),
              r.version < 99);
    // Laid out for the program's version whatever the file had, and clean.
    EXPECT_EQ(game.GetDataVersion(), schema::kProgramDataVersion);
    EXPECT_FALSE(game.IsModified());
    const TKesObjRef gameObject = game.GetGameObject();
    // For 99 the upgrade turns the stored false into true and "<br>" into "<br/>". The other rows,
    // the refused 98 included, keep what the file said.
    EXPECT_EQ(gameObject.GetBool(GameAutoHideInterfacesInMenu), r.upgraded);
    EXPECT_EQ(gameObject.GetStr(GameAbout), Wide(r.upgraded ? "a<br/>b" : "a<br>b"));
    // The every-load fix-ups ran unless the data was refused.
    EXPECT_EQ(Busses(game), r.result ? 3 : 0);
    // The character is there in the refused rows as well, as a refusal does not empty the
    // database.
    EXPECT_EQ(game.GetObjectCount(table::Characters), 1);
  }
}

TEST(LoadGameData, FolderAndFileName) {
  TempFolder folder("folders");
  folder.Write("sub/game.xml", Project(198));
  // A full path, so the two values of changeFolder can be compared on the same file.
  const TString inSub = Wide((folder.Path() / "sub" / "game.xml").string());
  {
    // Without changeFolder the bare name is opened in the current folder.
    TKestraluneGame game;
    Recorder recorder;
    // The folder part is dropped and no game.xml lies in the current folder yet. The load fails
    // after its first event, so the step list ends with "ProgressLoad".
    EXPECT_FALSE(game.LoadProject(inSub, TString(), 2, false, nullptr, &recorder));
    EXPECT_EQ(recorder.Steps(), (std::vector<std::u16string>{u"ProgressLoad"}));
    // With a copy in the current folder the bare name can be found.
    folder.Write("game.xml", Project(198));
    EXPECT_TRUE(game.LoadProject(Wide("sub/game.xml"), TString(), 2, false, nullptr, nullptr));
  }
  {
    // changeFolder makes the file's folder current first.
    TKestraluneGame game;
    EXPECT_TRUE(game.LoadProject(inSub, TString(), 2, true, nullptr, nullptr));
    EXPECT_EQ(fs::current_path(), folder.Path() / "sub");
    // The load left "sub" as the current folder. The next block expects to start from the test
    // folder, so it is set back here.
    fs::current_path(folder.Path());
  }
  {
    // A missing file with changeFolder: nothing at all happens.
    TKestraluneGame game;
    Recorder recorder;
    const TString missing = Wide((folder.Path() / "sub" / "none.xml").string());
    // The load gives up before its first event and before the folder change, unlike the first
    // block, where "ProgressLoad" had already been posted.
    EXPECT_FALSE(game.LoadProject(missing, TString(), 2, true, nullptr, &recorder));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(fs::current_path(), folder.Path());
  }
}

TEST(LoadGameData, RefusalsKeepTheDataLoaded) {
  // A mode of 2 loads the file with one LoadProject call, and 0 goes through both phases. The
  // steps show how far a load got before it was refused.
  struct Row {
    const char* what;
    std::string text;
    int32_t mode;
    bool result;
    std::vector<std::u16string> steps;
  };
  const std::vector<std::u16string> all = {u"ProgressLoad", u"ProgressUpdateVersion", u"ProgressLoadFinalizing"};
  // A missing first character is noticed after the whole sequence has run, and mode 2 accepts it.
  // A file without a version or with a foreign root element stops after the first step, even in
  // mode 2.
  const Row rows[] = {
      {"no first character", Project(198, false), 0, false, all},
      {"no first character, checks skipped", Project(198, false), 2, true, all},
      {"no version", std::regex_replace(Project(198), std::regex(" version=\"198\""), ""), 2, false, {u"ProgressLoad"}},
      {"not a project", "<nothing/>", 2, false, {u"ProgressLoad"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempFolder folder("refusals");
    folder.Write("game.xml", r.text);
    TKestraluneGame game;
    Recorder recorder;
    // The mode picks the route, because the one-call load skips the first-character check that the
    // two-phase load makes.
    const bool loaded = r.mode == 2 ? game.LoadProject(Wide("game.xml"), TString(), 2, false, nullptr, &recorder)
                                    : LoadInTwoPhases(game, Wide("game.xml"), &recorder);
    EXPECT_EQ(loaded, r.result);
    EXPECT_EQ(recorder.Steps(), r.steps);
    // Three steps mean that the data was read, so the scene must be present and unmodified even
    // where the result is false. The shorter rows have no data to check.
    if (r.steps.size() == 3) {
      EXPECT_EQ(game.GetObjectCount(table::Scenes), 1);  // the data stays loaded
      EXPECT_FALSE(game.IsModified());
    }
  }
}

TEST(LoadGameData, FixtureProjectLoadsWithItsEventsInOrder) {
  const std::string fixture = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
  std::ifstream in(fixture, std::ios::binary);
  ASSERT_TRUE(in.good()) << fixture;
  std::stringstream text;
  text << in.rdbuf();
  TempFolder folder("fixture");
  // The fixture is copied because the load opens a bare file name in the current folder, and so
  // that the test works away from the source data.
  folder.Write("game_fixture.xml", text.str());

  // The same file read without upgrade: the upgrade of version 198 may only
  // run its every-load fix-ups, so everything else reads back the same.
  TKestraluneGame plain;
  int32_t version = -1;
  // Load with mode 2 reads the whole file in one call and leaves out the upgrade that LoadProject
  // adds, which makes this the reference copy.
  ASSERT_TRUE(plain.Load(Wide("game_fixture.xml"), TString(), false, 2, &version, nullptr, nullptr));
  // The comparison below holds for this version alone. An older fixture would run more upgrade
  // steps and could differ in other tables.
  ASSERT_EQ(version, 198);

  TKestraluneGame game;
  Recorder recorder;
  ASSERT_TRUE(LoadInTwoPhases(game, Wide("game_fixture.xml"), &recorder));
  EXPECT_EQ(recorder.Steps(),
            (std::vector<std::u16string>{u"ProgressLoad", u"ProgressUpdateVersion", u"ProgressLoadFinalizing"}));
  EXPECT_FALSE(game.IsModified());
  for (int t = 0; t < schema::kGameTableCount; ++t) {
    // The load adds busses of its own, so this table may differ from the plain copy and is checked
    // after the loop.
    if (t == table::AudioBusses) continue;
    EXPECT_EQ(game.GetObjectCount(t), plain.GetObjectCount(t)) << t;
  }
  // At least 3 and not exactly 3, as the fixture may bring further busses.
  EXPECT_GE(Busses(game), 3);
}

TEST(LoadSavegame, UpgradeChainByVersion) {
  // Versions 154 and 155 lie on both sides of the step that resets the text alignment, so the
  // stored 3 becomes 0 for 154 and stays 3 from 155 on.
  struct Row {
    int32_t version;
    bool alignmentReset;
  } const rows[] = {{154, true}, {155, false}, {198, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    TempFolder folder("savegame");
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      << "<SaveGame projectType=\"-1\" revision=\"-1\" version=\"" << r.version << "\">\n"
      << "\t<Game name=\"\" id=\"1\" order=\"1\" lastModified=\"-1\"/>\n"
      << "\t<ActiveTexts newId=\"1\" versionedId=\"-1\" tableId=\"24\">\n"
      << "\t\t<ActiveText name=\"line\" id=\"0\" order=\"1\" lastModified=\"-1\" TextAlignment=\"3\"/>\n"
      << "\t</ActiveTexts>\n</SaveGame>\n";
    folder.Write("save.xml", x.str());
    TKestraluneGame game;
    ASSERT_TRUE(game.LoadSavegame(Wide("save.xml"), TString()));
    TKesObjRefList texts;
    game.GetTableObjects(table::ActiveTexts, texts, false);
    // Stops the test here if the text was not loaded, since the next line reads texts[0].
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].GetInt(TextAlignment), r.alignmentReset ? 0 : 3);
    EXPECT_EQ(game.GetDataVersion(), r.version);  // a savegame keeps its own layout
  }
  TKestraluneGame game;
  // A file that cannot be opened gives false.
  EXPECT_FALSE(game.LoadSavegame(Wide("/nonexistent/save.xml"), TString()));
}

TEST(LoadSavegame, DataOfANewerProgramIsRefused) {
  // The upgrade cannot bring later data down to this program's version.
  for (const int32_t version : {schema::kProgramDataVersion, schema::kProgramDataVersion + 1}) {
    SCOPED_TRACE(version);
    TempFolder folder("newer");
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      << "<SaveGame projectType=\"-1\" revision=\"-1\" version=\"" << version << "\">\n"
      << "\t<Game name=\"\" id=\"1\" order=\"1\" lastModified=\"-1\"/>\n</SaveGame>\n";
    folder.Write("save.xml", x.str());
    TKestraluneGame game;
    TLogCapture log(kLogError);
    EXPECT_EQ(game.LoadSavegame(Wide("save.xml"), TString()), version == schema::kProgramDataVersion);
    // The refusal must be logged once, and the accepted version must not log it at all.
    EXPECT_EQ(log.Count("is newer than this program"), version == schema::kProgramDataVersion ? 0 : 1);
  }
}

TEST(LoadSavegame, OldestStepsWriteOnlyFieldsTheLayoutHas) {
  // The alpha and brightness fields come with version 47; the steps for
  // older data must leave them alone instead of warning once per object.
  struct Row {
    int32_t version;
    bool scrollCenterSet;  // a later step that does write, below 50
  } const rows[] = {{1, true}, {41, true}, {42, true}, {46, true}, {47, true}, {50, false}};
  // The rows surround the versions where the layout or the steps change: 46 and 47 for the new
  // fields, 47 and 50 for the scroll setting.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    TempFolder folder("oldsave");
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      << "<SaveGame projectType=\"-1\" revision=\"-1\" version=\"" << r.version << "\">\n"
      << "\t<Game name=\"\" id=\"1\" order=\"1\" lastModified=\"-1\"/>\n"
      << "\t<Characters newId=\"2\" versionedId=\"-1\" tableId=\"0\">\n"
      << "\t\t<Character name=\"a\" id=\"0\" order=\"1\" lastModified=\"-1\"/>\n"
      << "\t\t<Character name=\"b\" id=\"1\" order=\"2\" lastModified=\"-1\"/>\n"
      << "\t</Characters>\n"
      << "\t<ActiveAnimations newId=\"1\" versionedId=\"-1\" tableId=\"26\">\n"
      << "\t\t<ActiveAnimation name=\"run\" id=\"0\" order=\"1\" lastModified=\"-1\"/>\n"
      << "\t</ActiveAnimations>\n</SaveGame>\n";
    folder.Write("save.xml", x.str());
    TKestraluneGame game;  // the project's characters, which the savegame updates
    // The savegame names characters 0 and 1, so two are created beforehand to take those ids.
    TKesObjRef first = game.CreateObject(table::Characters, game.GetGameObject(), GameCharacterLinks, false);
    TKesObjRef second = game.CreateObject(table::Characters, game.GetGameObject(), GameCharacterLinks, false);
    // The ids are written out in the file above. With other ids the load would not meet these two
    // characters, and the count below would prove nothing.
    ASSERT_EQ(first.GetId().GetObjectId(), 0);
    ASSERT_EQ(second.GetId().GetObjectId(), 1);
    // Capturing starts after the project objects are made, so the count covers warnings from the
    // savegame load alone.
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(game.LoadSavegame(Wide("save.xml"), TString()));
    // Still 2, because the savegame updates the existing characters instead of adding its own. The
    // animation in the next check had no counterpart, so it comes from the file.
    EXPECT_EQ(game.GetObjectCount(table::Characters), 2);
    EXPECT_EQ(game.GetObjectCount(table::ActiveAnimations), 1);
    // Two characters and one animation are loaded, so a step that wrote a field the layout lacks
    // would show up here. The first captured line is printed to help find it.
    EXPECT_EQ(log.Count("invalid field"), 0) << (log.lines.empty() ? "" : log.lines[0]);
    // Shows that the later step did run for the rows below 50, so the absence of warnings does not
    // come from skipping the upgrade.
    EXPECT_EQ(game.GetGameObject().GetBool(GameScrollCenterCharacter), r.scrollCenterSet);
  }
}

}  // namespace load_game_data_test
