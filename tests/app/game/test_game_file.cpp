// Opening a game file: the kinds by extension and magic, the composed
// container with its project as the last entry, bare project files, the
// refusals, the further containers and the names a switch accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game/game_file.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/project_reader.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace game_file_test {

namespace {

namespace id = schema::id;

// Reads the fixture from disk on each call, so game.xod and game.data hold the same bytes and any
// difference between them in a test comes from their names.
std::string Fixture() { return TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"); }

std::string Utf(const TString& s) { return WideToUtf8(s); }

// Builds a folder of sample games for each test: bare projects, a text file, an empty file and
// containers made by Pack. Opening a game can make its folder the process's current folder, which
// would carry over into later tests, so the fixture saves the current folder in SetUp and goes
// back to it in TearDown.
class GameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    cwd_ = buffer;
    tree.WriteFile("game.xod", Fixture());
    // Carries the project text under another extension. The opening test still expects an XML
    // project, as the first four bytes are "<?xm".
    tree.WriteFile("game.data", Fixture());
    // Neither the .txt extension nor the first four bytes, "hell", names a kind, so this one stays
    // unrecognised.
    tree.WriteFile("notes.txt", "hello, not a game");
    tree.WriteFile("empty.xod", "");
    // A composed game: a picture first, the project last.
    tree.WriteFile("picture.png", "not really a picture");
    // List order is entry order: the picture becomes entry 0 and the project entry 1, which is why
    // the opening test expects a project path ending in "#00001#".
    Pack("game.kes", {"picture.png", "game.xod"});
    Pack("game.exe", {"picture.png", "game.xod"});
    Pack("game.bin", {"picture.png", "game.xod"});
    // A container without entries: its kind is recognised, but there is no project to load, so
    // opening it must fail.
    Pack("nothing.kes", {});
  }
  // Runs before the fixture's members are destroyed, so the process has already left the tree's
  // folder when `tree` goes away.
  void TearDown() override { ASSERT_EQ(chdir(cwd_.c_str()), 0); }

  // Adds the files to a new container in the order given, writes it with the game data password
  // and renames it to `name`. A failed ASSERT here ends Pack alone; SetUp goes on with its next
  // line.
  void Pack(const std::string& name, const std::vector<std::string>& files) {
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerGame, true);
    for (const std::string& file : files) {
      TAddedFiles added(1);
      TString qualified;
      ASSERT_TRUE(builder.AddFile(tree.Wide(file), qualified, added, 0)) << file;
    }
    // The writer gives a game container "kes"; the test keeps its own name.
    ASSERT_TRUE(builder.Write(tree.Wide("packed.kes"), GetGameDataPassword())) << name;
    // Moving the file away also frees the name packed.kes for the next call.
    ASSERT_EQ(rename(tree.At("packed.kes").c_str(), tree.At(name).c_str()), 0);
  }

  TempTree tree;
  // The process's folder as it was before the test, given back by TearDown.
  std::string cwd_;
};

// A known extension settles the kind in any letter case, even when the magic is "EOF_". Otherwise
// the magic decides: game.txt is an XML project with "<?xm" and unrecognised with "<xml". The
// extension has to match whole and needs its dot, so "kes" and "game.kes3" are both refused.
TEST_F(GameFileTest, KindsByExtensionAndMagic) {
  const struct {
    const char16_t* path;
    const char* magic;
    TGameFileKind kind;
  } cases[] = {
      {u"game.kes", "EOF_", TGameFileKind::kComposed},     {u"GAME.EXE", "MZ\x90\0", TGameFileKind::kComposed},
      {u"game.dat", "KES3", TGameFileKind::kComposed},     {u"game.xod", "EOF_", TGameFileKind::kXmlProject},
      {u"game.txt", "<?xm", TGameFileKind::kXmlProject},   {u"game.XOB", "EOF_", TGameFileKind::kBinaryProject},
      {u"game", "KBIN", TGameFileKind::kBinaryProject},    {u"game.txt", "<xml", TGameFileKind::kUnrecognised},
      {u"kes", "EOF_", TGameFileKind::kUnrecognised},      {u"game.kes3", "EOF_", TGameFileKind::kUnrecognised},
  };
  for (const auto& c : cases) {
    // The length 4 is given because "MZ\x90\0" holds a NUL; built from the pointer alone, the
    // string would stop after three characters.
    EXPECT_EQ(GameFileKindOf(c.path, std::string(c.magic, 4)), c.kind) << Utf(c.path) << " " << c.magic;
  }
  EXPECT_EQ(ReadGameFileMagic(tree.Wide("game.kes")), "KES3");
  EXPECT_EQ(ReadGameFileMagic(tree.Wide("game.xod")), "<?xm");
  // An empty file and a missing one both give "EOF_", so the magic cannot tell them apart.
  EXPECT_EQ(ReadGameFileMagic(tree.Wide("empty.xod")), "EOF_");
  EXPECT_EQ(ReadGameFileMagic(tree.Wide("missing.xod")), "EOF_");
}

// The second argument is the number of entries, and the path names the last one by its index from
// zero in five digits: 13 entries give "#00012#". A count of 0 gives index 0 as well, not -1.
TEST_F(GameFileTest, ProjectOfAComposedGameIsItsLastEntry) {
  EXPECT_EQ(Utf(ComposedProjectPath(u"\\games\\game.kes", 13)), "\\games\\game.kes#k#-01#00012#");
  EXPECT_EQ(Utf(ComposedProjectPath(u"game.exe", 1)), "game.exe#k#-01#00000#");
  EXPECT_EQ(Utf(ComposedProjectPath(u"game.kes", 0)), "game.kes#k#-01#00000#");
}

// A leading slash of either sort makes a path absolute. ResolveGamePath puts the data folder
// before a relative path unless its second argument, for files over the network, is true.
TEST_F(GameFileTest, RelativePathsLieInTheDataFolderUnlessFilesComeOverTheNetwork) {
  EXPECT_TRUE(IsAbsoluteGamePath(u"/games/a.kes"));
  EXPECT_TRUE(IsAbsoluteGamePath(u"\\games\\a.kes"));
  EXPECT_FALSE(IsAbsoluteGamePath(u"games\\a.kes"));
  EXPECT_FALSE(IsAbsoluteGamePath(u""));
  EXPECT_EQ(Utf(ResolveGamePath(u"a.kes", true, u"\\data\\")), "a.kes");
  EXPECT_EQ(Utf(ResolveGamePath(u"a.kes", false, u"\\data\\")), "\\data\\a.kes");
  // The data folder has no closing separator here, so one is added, and "sub\\.." cancels out:
  // "\\data" and "sub\\..\\a.kes" give "\\data\\a.kes".
  EXPECT_EQ(Utf(ResolveGamePath(u"sub\\..\\a.kes", false, u"\\data")), "\\data\\a.kes");
  EXPECT_EQ(Utf(ResolveGamePath(u"\\other\\a.kes", false, u"\\data\\")), "\\other\\a.kes");
  // An empty path stays empty instead of turning into the data folder itself.
  EXPECT_EQ(Utf(ResolveGamePath(u"", false, u"\\data\\")), "");
  // Forward slashes come back as backslashes, even in a path that was absolute already.
  EXPECT_EQ(Utf(ResolveGamePath(u"/other/games/a.kes", false, u"\\data\\")), "\\other\\games\\a.kes");
}

TEST_F(GameFileTest, AnAbsolutePathWithForwardSlashesMakesTheGameFolderCurrent) {
  // As a shell gives it: the project is read again later by its bare name,
  // from the game's folder.
  ASSERT_EQ(chdir("/"), 0);
  TKestraluneGame db;
  TOpenedGameFile opened;
  // The path goes in with the separators the system uses, not through tree.Wide as in the other
  // tests, because the handling of forward slashes is what is tested.
  ASSERT_TRUE(OpenGameFileInto(db, WideFromUtf8(tree.At("game.xod").c_str()), false, TString(), opened));
  char buffer[PATH_MAX];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer) + "/game.xod", tree.At("game.xod"));
  // The bare name can be found only if the opening changed the current folder, which was "/"
  // before. The password comes from the opening, as in any second phase.
  EXPECT_TRUE(db.LoadProject(u"game.xod", opened.password, kLoadPhaseSecond, false, nullptr, nullptr));
}

// Runs each sample through OpenGameFileInto with a fresh database. The kind is reported for
// refused files too: missing.xod still counts as an XML project by its extension. The password is
// filled in for the composed kind even when the file does not exist, and stays empty for the other
// kinds.
TEST_F(GameFileTest, OpensEveryKindAndRefusesWhatCannotBeRead) {
  const struct {
    std::string name;
    bool opens;
    TGameFileKind kind;
    std::string projectSuffix;  // after the game path; "" for the file itself
    bool password;
  } cases[] = {
      {"game.kes", true, TGameFileKind::kComposed, "#k#-01#00001#", true},
      {"game.exe", true, TGameFileKind::kComposed, "#k#-01#00001#", true},
      {"game.bin", true, TGameFileKind::kComposed, "#k#-01#00001#", true},
      {"game.xod", true, TGameFileKind::kXmlProject, "", false},
      {"game.data", true, TGameFileKind::kXmlProject, "", false},
      {"notes.txt", false, TGameFileKind::kUnrecognised, "", false},
      {"empty.xod", false, TGameFileKind::kXmlProject, "", false},
      {"missing.xod", false, TGameFileKind::kXmlProject, "", false},
      {"missing.kes", false, TGameFileKind::kComposed, "", true},
      {"nothing.kes", false, TGameFileKind::kComposed, "#k#-01#00000#", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKestraluneGame db;
    TOpenedGameFile opened;
    TLogCapture quiet;
    const bool ok = OpenGameFileInto(db, tree.Wide(c.name), false, TString(), opened);
    EXPECT_EQ(ok, c.opens);
    EXPECT_EQ(opened.kind, c.kind);
    EXPECT_EQ(opened.password.empty(), !c.password);
    // A refused file is checked for its kind and password alone, since the project path and the
    // game object matter after a successful opening.
    if (c.opens) {
      EXPECT_EQ(Utf(opened.projectPath), Utf(tree.Wide(c.name)) + c.projectSuffix);
      // The first phase read the game object.
      EXPECT_EQ(db.GetGameObject().GetInt(id::GameFadeDelay), 500);
    }
  }
  TKestraluneGame db;
  TOpenedGameFile opened;
  // An empty path is refused as well, although it names no file whose kind could be looked up.
  EXPECT_FALSE(OpenGameFileInto(db, TString(), false, TString(), opened));
}

// Loading has two phases. Opening reads the game object and leaves the characters table empty;
// LoadProject with kLoadPhaseSecond then brings in the one character, and the fade delay of 500
// from the first phase must survive it.
TEST_F(GameFileTest, TheWholeGameLoadsAfterTheFirstPhase) {
  for (const char* name : {"game.kes", "game.xod"}) {
    SCOPED_TRACE(name);
    TKestraluneGame db;
    TOpenedGameFile opened;
    ASSERT_TRUE(OpenGameFileInto(db, tree.Wide(name), false, TString(), opened));
    EXPECT_EQ(db.GetObjectCount(schema::table::Characters), 0);
    // The second phase takes the project path and password that the opening stored, so the same
    // call serves a container entry and a bare file.
    ASSERT_TRUE(db.LoadProject(opened.projectPath, opened.password, kLoadPhaseSecond, false, nullptr, nullptr));
    EXPECT_EQ(db.GetObjectCount(schema::table::Characters), 1);
    EXPECT_EQ(db.GetGameObject().GetInt(id::GameFadeDelay), 500);
  }
}

// The fourth argument is the data folder. With the network flag off, "game.xod" is looked up there
// and gamePath holds the joined path.
TEST_F(GameFileTest, ARelativePathOpensFromTheDataFolder) {
  TKestraluneGame db;
  TOpenedGameFile opened;
  ASSERT_TRUE(OpenGameFileInto(db, u"game.xod", false, tree.Wide(), opened));
  EXPECT_EQ(Utf(opened.gamePath), Utf(tree.Wide("game.xod")));
  // With network files the path stays as given, and is not found here.
  ASSERT_EQ(chdir("/"), 0);
  // The database is new but `opened` is used again. It still holds the full path from the first
  // opening, so the last check shows that gamePath is set even when the opening fails.
  TKestraluneGame other;
  EXPECT_FALSE(OpenGameFileInto(other, u"game.xod", true, tree.Wide(), opened));
  EXPECT_EQ(Utf(opened.gamePath), "game.xod");
}

// A game can name its further containers by the older pairs of path and count or by the
// GameContainers list. The test registers the pairs first, then sets the list on the same game
// object and registers again: the list must win although the pairs are still set.
TEST_F(GameFileTest, GameContainersReplaceTheLegacyPairs) {
  // The further containers are registered only for a composed game.
  ASSERT_TRUE(OpenGameContainer(tree.Wide("game.kes"), GetGameDataPassword()));
  gametest::TGameDb db;
  TKesObjRef game = db.GetGameObject();
  game.SetPath(id::GameSceneComposedFile, tree.Wide("scenes.ks"), kSetSilent);
  // With a count of 2 the scenes are found under index 1 but not under 2; the single character
  // container below is found under -1 instead.
  game.SetInt(id::GameSceneComposedFiles, 2, kSetSilent);
  game.SetPath(id::GameCharacterComposedFile, tree.Wide("people.kc"), kSetSilent);
  game.SetInt(id::GameCharacterComposedFiles, 1, kSetSilent);
  RegisterFurtherContainers(game, GetGameDataPassword());
  ASSERT_NE(GetContainerFor({0, 1, kContainerScenes}), nullptr);
  EXPECT_EQ(GetContainerFor({0, 2, kContainerScenes}), nullptr);
  ASSERT_NE(GetContainerFor({0, -1, kContainerCharacters}), nullptr);
  EXPECT_EQ(Utf(GetContainerFor({0, -1, kContainerCharacters})->GetPath()), Utf(tree.Wide("people.kc")));
  // No list has been set so far, so nothing is registered under the list's kind.
  EXPECT_EQ(GetContainerFor({0, 1, kContainerListEntries}), nullptr);

  TStringList containers;
  containers.push_back(TCompactString(tree.Wide("one.kes")));
  containers.push_back(TCompactString(tree.Wide("two.kes")));
  game.SetStrs(id::GameContainers, containers, kSetSilent);
  // Registering again also drops what the first call registered: the scene and character lookups
  // that worked above give null afterwards.
  RegisterFurtherContainers(game, GetGameDataPassword());
  ASSERT_NE(GetContainerFor({0, 2, kContainerListEntries}), nullptr);
  // List containers are numbered from 1, so index 2 is the second element, two.kes.
  EXPECT_EQ(Utf(GetContainerFor({0, 2, kContainerListEntries})->GetPath()), Utf(tree.Wide("two.kes")));
  // The pairs are not read at all then.
  EXPECT_EQ(GetContainerFor({0, 1, kContainerScenes}), nullptr);
  EXPECT_EQ(GetContainerFor({0, -1, kContainerCharacters}), nullptr);
}

// Without a Loadings object there is nothing to read and the call returns false. With two, the
// settings come from the first one made.
TEST_F(GameFileTest, LoadingScreenOfTheFirstLoadingsObject) {
  gametest::TGameDb db;
  TLoadingSettings settings;
  EXPECT_FALSE(ReadLoadingSettings(db, settings));
  TKesObjRef loading = db.Make(schema::table::Loadings, u"Start");
  TSprite background(TCompactString("back.png"));
  TSprite status(TCompactString("bar.png"));
  // The status position is not a field of its own; it is read from the status sprite's position.
  status.SetPosition({12, 300});
  loading.SetSprite(id::LoadingSprite, background, kSetSilent);
  loading.SetSprite(id::LoadingStatusSprite, status, kSetSilent);
  loading.SetBool(id::LoadingStatusCover, true, kSetSilent);
  loading.SetPath(id::LoadingMusic, u"load.ogg", kSetSilent);
  // A second object with other music: if it were read, the music below would be other.ogg.
  db.Make(schema::table::Loadings, u"Later").SetPath(id::LoadingMusic, u"other.ogg", kSetSilent);
  ASSERT_TRUE(ReadLoadingSettings(db, settings));
  EXPECT_STREQ(settings.background.GetPath().c_str(), "back.png");
  EXPECT_STREQ(settings.status.GetPath().c_str(), "bar.png");
  EXPECT_EQ(settings.statusPosition, (TPoint{12, 300}));
  EXPECT_FALSE(settings.cover);
  EXPECT_EQ(Utf(settings.music), "load.ogg");
}

TEST_F(GameFileTest, ReadabilityIsCheckedWithoutTouchingTheRunningGame) {
  // The running game's container stays registered whatever is checked.
  ASSERT_TRUE(OpenGameContainer(tree.Wide("game.kes"), GetGameDataPassword()));
  // The first 40 bytes keep the magic and the name keeps its extension, so the file still counts
  // as composed, and the refusal has to come from reading its contents.
  tree.WriteFile("cut.kes", tree.ReadFile(tree.At("game.kes")).substr(0, 40));
  TLogCapture quiet;
  const struct {
    const char* name;
    bool readable;
  } cases[] = {{"game.kes", true}, {"game.exe", true}, {"game.xod", true},   {"game.data", true},
               {"notes.txt", false}, {"empty.xod", false}, {"missing.kes", false}, {"nothing.kes", false},
               {"cut.kes", false}};
  for (const auto& c : cases) EXPECT_EQ(CheckGameFileReadable(tree.Wide(c.name)), c.readable) << c.name;
  // Eight other files, several of them containers, were checked in between, and the registered
  // container must still be the one opened at the start.
  EXPECT_EQ(Utf(GetGameContainer().GetPath()), Utf(tree.Wide("game.kes")));
  EXPECT_FALSE(CheckGameFileReadable(TString()));
}

// A FIFO would hold the opening until some writer came, and a device such
// as /dev/zero never ends: each is refused, by name, before it is opened.
// Every case runs in a child process that an alarm ends, so a path that is
// opened after all fails the test instead of holding it.
TEST_F(GameFileTest, APathThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
  ASSERT_EQ(mkfifo(tree.At("fifo.kes").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(tree.At("folder.xod").c_str(), 0700), 0);
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {{tree.At("fifo.kes"), "a FIFO"}, {tree.At("folder.xod"), "a folder"}, {"/dev/zero", "a device"}};
  // In this style the child starts the test program anew and runs the test up to the death test,
  // so SetUp, the FIFO and the folder are made again for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The exact text is compared, so both the path and the kind of thing found there must be in
    // the log.
    const std::string message = "The game file " + c.path + " is " + c.kind + ", not a regular file";
    const TString path = WideFromUtf8(c.path.c_str());
    // Opening and CheckGameFileReadable must both refuse the path. The second log capture starts
    // empty, so the message has to be logged again for the second call. A child ended by the alarm
    // dies by a signal, which does not count as exit code 0.
    EXPECT_EXIT(
        {
          alarm(20);
          TLogCapture log(kLogError);
          TKestraluneGame db;
          TOpenedGameFile opened;
          const bool refused = !OpenGameFileInto(db, path, false, TString(), opened) && log.Has(message);
          TLogCapture again(kLogError);
          _exit(refused && !CheckGameFileReadable(path) && again.Has(message) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// The new game is looked for in the folder of the current one, so "second.kes" beside
// "\\games\\first.kes" becomes "\\games\\second.kes".
TEST_F(GameFileTest, ASwitchTakesOnlyAPlainNameBesideTheGame) {
  TString path;
  ASSERT_TRUE(GameFileBeside(u"\\games\\first.kes", u"second.kes", path));
  EXPECT_EQ(Utf(path), "\\games\\second.kes");
  // Each of these could lead out of the folder or names no file: the empty name, the dot names,
  // names with either separator and one with a drive letter.
  for (const char16_t* bad : {u"", u".", u"..", u"..\\x.kes", u"sub/x.kes", u"\\abs.kes", u"c:x.kes"}) {
    EXPECT_FALSE(GameFileBeside(u"\\games\\first.kes", bad, path)) << Utf(bad);
  }
}

}  // namespace

}  // namespace game_file_test
