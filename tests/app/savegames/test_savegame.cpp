// Savegame and bookmark slots: file names, the listing of the savegame
// folder, default names, writing (bookmarks without a screenshot, the
// screenshot as a WebP entry made in memory, failures that keep the old
// file), captions read from the game object, and the game control's
// existence test and deletion.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/savegames/savegame.h"
#include "app/support/game_control_fixture.h"
#include "foundation/platform/store_hooks.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/standard_paths.h"
#include "foundation/support/durable_recorder.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/xml_writer.h"
#include "pictures/picture_io.h"
#include "scene/scenes/scene.h"
#include "schema/texts.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace savegame_test {

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// Runs the savegame code against real files in a temporary folder and compares what ends up on
// disk, inside the container and in the log. The name tests set the savegame folder themselves,
// while the later ones share the SavegameTest fixture, which supplies a running game with one
// scene and a caption. There the path is usually the same: the game's state is serialised into a
// writer, a slot writes it into a container, and a fresh slot or a container call reads it back. A
// savegame slot needs a capture attached before it is written; a bookmark does not. The folder,
// current language, time source and store hooks are shared global state, so the order of setting
// and resetting them matters.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the last n bytes, or the whole string when it is shorter, since substr with a wrapped
// start position would throw. It lets a test compare a file name without its folder.
std::string Tail(const TString& path, size_t n) {
  const std::string s = U(path);
  return s.size() <= n ? s : s.substr(s.size() - n);
}

// ---- names ----------------------------------------------------------------------

TEST(SavegameNames, SlotsAndBookmarksAreNumberedWithTwoDigitsAtLeast) {
  SetSavegameDirectory(W("saves"));
  struct Case {
    bool bookmark;
    int32_t number;
    const char* file;
  };
  // Two digits are a minimum, not a limit: 7 becomes 07, 10 stays 10 and 105 keeps its three
  // digits. Bookmarks and savegames differ only in the stem.
  const Case cases[] = {{false, 0, "saves/savegame00.dat"},    {false, 7, "saves/savegame07.dat"},
                        {false, 9, "saves/savegame09.dat"},    {false, 10, "saves/savegame10.dat"},
                        {false, 105, "saves/savegame105.dat"}, {true, 3, "saves/bookmark03.dat"},
                        {true, 12, "saves/bookmark12.dat"}};
  for (const Case& c : cases) {
    TMSavegame slot(c.bookmark, c.number, 0, 0, nullptr);
    EXPECT_EQ(U(slot.GetFileName()), c.file);
    EXPECT_EQ(slot.GetNumber(), c.number);
  }
}

TEST(SavegameNames, TheListingTakesEachNumberOnceAndOnlyFromItsOwnFile) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<int32_t> listed;
  };
  // A number counts only if the file has exactly the name that its slot would build. So
  // savegame5.dat adds nothing to savegame05.dat, and savegame007.dat does not list 7, whose own
  // file is savegame07.dat. Number 20 is absent because that name belongs to a folder. In the
  // third case 4294967301 is 2^32 + 5, which would turn into 5 if it were cut to 32 bits.
  const std::vector<Case> cases = {
      {"mixed",
       {"savegame00.dat", "savegame05.dat", "savegame5.dat", "savegame12.dat", "savegame12b.dat", "savegameXY.dat",
        "savegame.dat", "savegame007.dat", "savegame105.dat", "savegame03.txt", "bookmark03.dat", "savegame-1.dat",
        "savegame 4.dat"},
       {"savegame20.dat"},
       {0, 5, 12, 105}},
      // Names that the old reading took as slots 5, 12 and 0.
      {"no own files", {"savegame5.dat", "savegame12b.dat", "savegameXY.dat", "bookmark01.dat"}, {}, {}},
      {"too long a number", {"savegame99999999999.dat", "savegame4294967301.dat"}, {}, {}},
      {"empty folder", {}, {}, {}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.MakeDir("saves");
    for (const std::string& f : c.files) tree.WriteFile("saves/" + f, "x");
    for (const std::string& d : c.folders) tree.MakeDir("saves/" + d);
    SetSavegameDirectory(tree.Wide("saves"));
    // The list starts with a stale 99, so the comparison also proves that the call replaces the
    // old content rather than adding to it, even when it finds nothing and returns false.
    std::vector<int32_t> numbers{99};
    EXPECT_EQ(ListSavegameNumbers(numbers), !c.listed.empty()) << c.what;
    EXPECT_EQ(numbers, c.listed) << c.what;
    EXPECT_EQ(AnySavegameExists(), !c.listed.empty()) << c.what;
    // Every listed number's slot finds its file.
    for (int32_t n : numbers) EXPECT_TRUE(TMSavegame(false, n, 0, 0, nullptr).Exists()) << c.what << " " << n;
  }
  TempTree tree;
  // A folder that does not exist counts as one without savegames: the result is false and the
  // stale 1 is cleared, with no exception.
  SetSavegameDirectory(tree.Wide("absent"));
  std::vector<int32_t> numbers{1};
  EXPECT_FALSE(ListSavegameNumbers(numbers));
  EXPECT_TRUE(numbers.empty());
  EXPECT_FALSE(AnySavegameExists());
}

std::tm Time(int year, int month, int day, int hour, int minute) {
  // The rest of the structure stays zero. std::tm counts years from 1900 and months from 0, so
  // March 2021 is stored as 121 and 2.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(SavegameNames, DefaultNamesGiveTheSceneAndTheLocalTime) {
  TKestraluneGame db;
  const TKesObjRef english = db.CreateObject(schema::table::Languages, db.GetGameObject(), GameLanguages, true);
  // The scene's name is a text with one entry per language, so the language must be current and
  // its object id must be the one in the entry below. Otherwise the name would not be found as
  // "Harbour".
  SetCurrentLanguage(english);
  TKesObjRef scene = db.CreateObject(schema::table::Scenes, db.GetGameObject(), GameSceneLinks, true);
  TKesObjRef name = db.CreateObject(schema::table::Texts, scene, -1, true);
  TLanguageText entry;
  entry.text = TCompactString("Harbour");
  entry.language = english.GetId().GetObjectId();
  name.Get()->SetTexts(TextTextLanguages, TTextList{entry}, kSetSilent);
  scene.SetLink(SceneName, name, false);
  struct Case {
    bool withScene;
    std::tm time;
    const char* expected;
  };
  // Day, month and hour are written without padding but the minute always has two digits, as 9:07
  // and 0:00 show. Without a scene the name part is empty while the space after it stays, so the
  // expected text starts with a blank.
  const Case cases[] = {
      {true, Time(2021, 3, 5, 9, 7), "Harbour 5.3.2021, 9:07h"},
      {true, Time(2022, 1, 1, 0, 0), "Harbour 1.1.2022, 0:00h"},
      {true, Time(2023, 12, 31, 13, 0), "Harbour 31.12.2023, 13:00h"},
      {true, Time(2023, 10, 15, 23, 59), "Harbour 15.10.2023, 23:59h"},
      {false, Time(2021, 3, 5, 9, 7), " 5.3.2021, 9:07h"},
  };
  for (const Case& c : cases) {
    // The source holds a reference to the loop's current case, so it may only be called during
    // this pass. That is why it is taken away again right after the loop.
    SetLocalTimeSource([&c] { return c.time; });
    EXPECT_EQ(U(MakeDefaultSavegameName(c.withScene ? scene : TKesObjRef())), c.expected);
  }
  SetLocalTimeSource(nullptr);
  // The system clock: the year of now.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Only the year is compared, in the form ".2021, ", because the minute may change between the
  // two readings of the clock.
  EXPECT_NE(U(MakeDefaultSavegameName(scene)).find("." + std::to_string(local.tm_year + 1900) + ", "),
            std::string::npos);
  // The current language is global and refers to an object in the local database, so it is reset
  // before that database goes out of scope.
  SetCurrentLanguage(TKesObjRef());
}

// ---- writing and reading -----------------------------------------------------------

class SavegameTest : public GameControlTest {
 public:
  void SetUp() override {
    // The base class comes first because the control, its game and the game object used below are
    // its work.
    GameControlTest::SetUp();
    SetSavegameDirectory(tree.Wide("saves"));
    folder = tree.At("saves");
    TKestraluneGame& db = *control->GetGame();
    scene = db.CreateObject(schema::table::Scenes, Game(), GameSceneLinks, true);
    scene.SetName(TString(u"Harbour"));
    Game().SetStr(GameSaveGameName, TString(u"Before the storm"), kSetSilent);
    // The path is stored with a folder and a backslash on purpose: the caption tests expect only
    // "harbour.kes" back.
    Game().SetPath(GameComposedFile, TString(u"games\\harbour.kes"), kSetSilent);
    Game().SetLink(GameCurrentScene, scene, false);
  }
  void TearDown() override {
    // The immutable flag has to go before the chmod, since an immutable folder refuses a change of
    // mode even from root. This runs after a skipped or failed test too, and the descriptor is
    // closed even if the flag was never set.
    if (immutable >= 0) {
      int flags = 0;
      ioctl(immutable, FS_IOC_GETFLAGS, &flags);
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(immutable, FS_IOC_SETFLAGS, &flags);
      close(immutable);
    }
    chmod(folder.c_str(), 0755);
    GameControlTest::TearDown();
  }
  // The running game's state in the savegame form.
  void Serialise(TXMLStringWriter& writer) { ASSERT_TRUE(control->GetGame()->WriteSavegame(writer)); }
  // A capture of w x h pixels of one colour, as the manager holds one.
  void Capture(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    // Three bytes per pixel without row padding, so 64 x 48 takes 9216 bytes. The pixels live in a
    // fixture member, which keeps the pointer handed to AttachCapture valid after this helper
    // returns.
    capture.assign(size_t(w) * size_t(h) * 3, 0);
    for (size_t i = 0; i < capture.size(); i += 3) {
      capture[i] = r;
      capture[i + 1] = g;
      capture[i + 2] = b;
    }
    ASSERT_TRUE(manager->GetScreenshotPicture()->AttachCapture(capture.data(), w, h, nullptr));
  }
  std::string Bytes(const std::string& file) const { return TempTree::ReadFile(file); }
  // Makes the folder refuse new files, also for root.
  bool LockFolder() {
    // For an ordinary user mode 0555 is enough: files can still be listed and read but not created
    // or renamed. Root ignores the mode bits, so there the folder gets the immutable flag, which
    // not every file system supports. A false result makes the caller skip its test. The
    // descriptor stays open because TearDown clears the flag through it.
    if (geteuid() != 0) return chmod(folder.c_str(), 0555) == 0;
    immutable = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (immutable < 0 || ioctl(immutable, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags |= FS_IMMUTABLE_FL;
    return ioctl(immutable, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // The entry's content as the savegame container gives it.
  bool Entry(const TString& file, const char* name, TMemoryBuffer& out) {
    // Opening makes this the container in which LoadMemoryFile then looks up the name, so the
    // order is fixed. An entry of zero bytes still counts as found and leaves the output empty.
    if (!OpenSavegameContainer(file, GetSavegamePassword())) return false;
    TMemoryFile memory;
    if (!LoadMemoryFile(memory, W(name))) return false;
    out.Clear();
    if (memory.GetSize() > 0) out.AddData(memory.GetBuffer(), uint32_t(memory.GetSize()));
    return true;
  }
  // The screenshot entry decoded to RGB rows; empty when it is missing or
  // does not decode.
  std::vector<uint8_t> Screenshot(const TString& file, const char* name, int* w, int* h) {
    TMemoryBuffer picture;
    if (!Entry(file, name, picture)) return {};
    // The decoder allocates the pixels itself and sets the width and height. They are copied into
    // a vector, w * h * 3 bytes with no gaps between rows, and then released with WebPFree, the
    // counterpart of that allocation.
    uint8_t* rgb = WebPDecodeRGB(picture.GetData(), size_t(picture.GetLength()), w, h);
    if (rgb == nullptr) return {};
    std::vector<uint8_t> out(rgb, rgb + size_t(*w) * size_t(*h) * 3);
    WebPFree(rgb);
    return out;
  }
  int32_t EntryCount(const TString& file) {
    TComposedFile container;
    // A container that does not open gives -1, which cannot be mistaken for a count of entries.
    return container.Open(file, GetSavegamePassword(), -1) ? container.GetEntryCount() : -1;
  }

  // Fixture members are destroyed after TearDown, so the folder is writable again by the time the
  // tree is removed.
  TempTree tree;
  std::string folder;
  TKesObjRef scene;
  std::vector<uint8_t> capture;
  int immutable = -1;
};

TEST_F(SavegameTest, ABookmarkIsWrittenWithoutAScreenshotAndReadsBackItsCaption) {
  TXMLStringWriter writer;
  Serialise(writer);
  TMSavegame bookmark(true, 3, 0, 0, control->GetGame());
  EXPECT_FALSE(bookmark.Exists());
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(bookmark.Write(writer));  // no screenshot was ever taken
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_TRUE(bookmark.Exists());
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"bookmark03.dat"});
  // The saved data, then the game's identity.
  EXPECT_EQ(EntryCount(bookmark.GetFileName()), 2);
  {
    // The identity is read from the container opened last, so this call must come first. The
    // values are compared with those taken from the running game, not with constants.
    ASSERT_TRUE(OpenSavegameContainer(bookmark.GetFileName(), GetSavegamePassword()));
    TSavegameIdentity identity;
    ASSERT_TRUE(ReadSavegameIdentity(identity));
    const TSavegameIdentity own = IdentityOfGame(control->GetGameObject());
    EXPECT_EQ(identity.gameId, own.gameId);
    EXPECT_EQ(identity.company, own.company);
    EXPECT_EQ(identity.gameName, own.gameName);
  }
  // Bookmarks never list as savegames.
  std::vector<int32_t> numbers;
  EXPECT_FALSE(ListSavegameNumbers(numbers));

  // A second slot object with the same number is used, so the caption can only come from the file
  // and not from what the writing object remembers.
  TMSavegame reader(true, 3, 0, 0, control->GetGame());
  reader.ReadInfo();
  EXPECT_EQ(U(reader.GetSavedName()), "Before the storm");
  EXPECT_EQ(U(reader.GetGameFileName()), "harbour.kes");
  EXPECT_TRUE(reader.GetSavedScene().Equals(scene.GetId()));
  // On a bookmark SetActive changes nothing.
  reader.SetActive(true);
  EXPECT_FALSE(reader.IsActive());
}

TEST_F(SavegameTest, TheScreenshotIsEntryOneAsWebPMadeInMemory) {
  Capture(64, 48, 250, 20, 10);
  TXMLStringWriter writer;
  Serialise(writer);
  TMSavegame slot(false, 5, 32, 24, control->GetGame());
  // This is where a screenshot file of slot 5 would lie in the system's temporary folder. Any
  // leftover is removed before the write, so finding one afterwards could only mean that this
  // write made it.
  const std::string temporary = U(TStandardPaths().GetTempDir()) + "/ktp_savepic5.webp";
  ::unlink(temporary.c_str());
  ASSERT_TRUE(slot.Write(writer));
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"savegame05.dat"});
  EXPECT_FALSE(fs::exists(temporary));
  // The saved data, the screenshot, the game's identity.
  EXPECT_EQ(EntryCount(slot.GetFileName()), 3);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = Screenshot(slot.GetFileName(), "ktp_savepic5.webp#g#-01#00001#", &w, &h);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  // The sample is the pixel in row 12, column 16, the middle of the 32 x 24 picture, at byte (12 *
  // 32 + 16) * 3 = 1200. The tolerance of 12 leaves room for losses in scaling and coding.
  EXPECT_NEAR(rgb[(12 * 32 + 16) * 3 + 0], 250, 12);
  EXPECT_NEAR(rgb[(12 * 32 + 16) * 3 + 1], 20, 12);
  EXPECT_NEAR(rgb[(12 * 32 + 16) * 3 + 2], 10, 12);
  // The state is entry 0, whole.
  TMemoryBuffer state;
  ASSERT_TRUE(Entry(slot.GetFileName(), "ktp_savedata5.xml#g#-01#00000#", state));
  // The lengths must agree before the bytes are compared, because std::equal reads both buffers up
  // to the first one's length.
  ASSERT_EQ(state.GetLength(), writer.GetBuffer().GetLength());
  EXPECT_TRUE(std::equal(state.GetData(), state.GetData() + state.GetLength(), writer.GetBuffer().GetData()));
  // The same picture through SaveScreenshot, to a file.
  const std::string file = tree.At("shot.webp");
  ASSERT_TRUE(slot.SaveScreenshot(W(file)));
  const std::string bytes = Bytes(file);
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
}

TEST_F(SavegameTest, TheScreenshotKeepsTheTopOfTheScreenAtTheTop) {
  // A capture holds the bottom row first: red rows below, blue rows above.
  const int32_t w = 64, h = 48;
  capture.assign(size_t(w) * size_t(h) * 3, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) capture[(size_t(y) * w + x) * 3 + (y < h / 2 ? 0 : 2)] = 255;
  ASSERT_TRUE(manager->GetScreenshotPicture()->AttachCapture(capture.data(), w, h, nullptr));
  TXMLStringWriter writer;
  Serialise(writer);
  TMSavegame slot(false, 2, 32, 24, control->GetGame());
  ASSERT_TRUE(slot.Write(writer));
  int pw = 0, ph = 0;
  const std::vector<uint8_t> rgb = Screenshot(slot.GetFileName(), "ktp_savepic2.webp#g#-01#00001#", &pw, &ph);
  ASSERT_FALSE(rgb.empty());
  ASSERT_EQ(pw, 32);
  ASSERT_EQ(ph, 24);
  // The WebP's first row is the top of the screen.
  const uint8_t* top = rgb.data() + (2 * 32 + 16) * 3;
  // Rows 2 and 21 of 24 are sampled, well away from row 12, where the halves meet and scaling may
  // mix the colours. A flipped picture would be red at the top and fail all four checks below.
  const uint8_t* bottom = rgb.data() + (21 * 32 + 16) * 3;
  EXPECT_LT(top[0], 40);
  EXPECT_GT(top[2], 215);
  EXPECT_GT(bottom[0], 215);
  EXPECT_LT(bottom[2], 40);
}

TEST_F(SavegameTest, WithoutAScreenshotASavegameFailsAndTheOldFileStays) {
  Capture(64, 48, 0, 0, 255);
  TXMLStringWriter first;
  Serialise(first);
  TMSavegame slot(false, 1, 32, 24, control->GetGame());
  ASSERT_TRUE(slot.Write(first));
  const std::string file = folder + "/savegame01.dat";
  const std::string before = Bytes(file);
  ASSERT_FALSE(before.empty());

  // The new name makes the second state differ from the first, so a replaced file would show up in
  // the byte comparison.
  Game().SetStr(GameSaveGameName, TString(u"After the storm"), kSetSilent);
  TXMLStringWriter second;
  Serialise(second);
  struct Case {
    const char* what;
    bool release;
    int32_t width, height;
  };
  const Case cases[] = {{"no capture held", true, 32, 24}, {"a slot without a screenshot size", false, -1, -1}};
  for (const Case& c : cases) {
    if (c.release) manager->ReleaseScreenshot(true);
    TMSavegame again(false, 1, c.width, c.height, control->GetGame());
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(again.Write(second)) << c.what;
    EXPECT_EQ(log.Count("SaveGame: Saving snapshot failed"), 1) << c.what << "\n" << log.Joined();
    EXPECT_EQ(Bytes(file), before) << c.what;
    // The folder must hold the old file alone, which also rules out a partial file left by the
    // failed write.
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"savegame01.dat"}) << c.what;
  }
}

TEST_F(SavegameTest, AnUnwritableFolderFailsKeepsTheOldFileAndLeavesNoTemporaryFiles) {
  Capture(64, 48, 0, 255, 0);
  TXMLStringWriter first;
  Serialise(first);
  TMSavegame slot(false, 2, 32, 24, control->GetGame());
  ASSERT_TRUE(slot.Write(first));
  TMSavegame bookmark(true, 2, 0, 0, control->GetGame());
  ASSERT_TRUE(bookmark.Write(first));
  const std::vector<std::string> files = {"bookmark02.dat", "savegame02.dat"};
  ASSERT_EQ(Listing(folder), files);
  const std::string savegame = Bytes(folder + "/savegame02.dat");
  const std::string saved = Bytes(folder + "/bookmark02.dat");
  // Both files have to exist before the folder is locked. A skip returns from the test here, and
  // TearDown undoes whatever part of the locking succeeded.
  if (!LockFolder()) GTEST_SKIP() << "the folder cannot be made read-only here";

  Game().SetStr(GameSaveGameName, TString(u"After the storm"), kSetSilent);
  TXMLStringWriter second;
  Serialise(second);
  // The savegame slot still has its capture, so it gets past the screenshot step and fails at the
  // disk like the bookmark. Each target has its own log capture, so each must report exactly one
  // failure.
  for (TMSavegame* target : {&slot, &bookmark}) {
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(target->Write(second));
    EXPECT_EQ(log.Count("SaveGame: Write to disk failed"), 1) << log.Joined();
  }
  EXPECT_EQ(Listing(folder), files);
  EXPECT_EQ(Bytes(folder + "/savegame02.dat"), savegame);
  EXPECT_EQ(Bytes(folder + "/bookmark02.dat"), saved);
  const std::string temporary = U(TStandardPaths().GetTempDir()) + "/ktp_savepic2.webp";
  EXPECT_FALSE(fs::exists(temporary));
}

// A save killed before its rename leaves its partial file; the next save of
// any slot removes the slots' partial files and nothing else.
TEST_F(SavegameTest, TheNextSaveRemovesPartialFilesThatAKillLeft) {
  // The folder is made here because the test puts files into it before any save has run.
  fs::create_directories(folder);
  for (const char* name : {"savegame04.dat.part", "bookmark01.dat.part", "notes.dat.part", "savegame04.datpart"})
    tree.WriteFile("saves/" + std::string(name), "cut short");
  TXMLStringWriter writer;
  Serialise(writer);
  TLogCapture log(kLogWarning);
  // Bookmark 2 is none of the slots with a partial file, which shows that the clean-up covers
  // other numbers and both kinds. "notes.dat.part" is no slot name and "savegame04.datpart" lacks
  // the dot before its ending, so both stay and exactly two warnings are expected.
  ASSERT_TRUE(TMSavegame(true, 2, 0, 0, control->GetGame()).Write(writer));
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"bookmark02.dat", "notes.dat.part", "savegame04.datpart"}));
  EXPECT_EQ(log.Count("left by a save that did not finish"), 2) << log.Joined();
  EXPECT_EQ(log.Count("savegame04.dat.part"), 1) << log.Joined();
  // Named as the system spells it.
  EXPECT_EQ(log.Count("'" + folder + "/savegame04.dat.part'"), 1) << log.Joined();
}

// A power cut keeps the old savegame or the new one whole: the new file is
// synced after its last change, renamed over its place, and the folder is
// synced after the rename.
TEST_F(SavegameTest, TheWriteIsSyncedRenamedAndItsFolderSynced) {
  Capture(64, 48, 250, 20, 10);
  TXMLStringWriter writer;
  Serialise(writer);
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "over an old file" : "a new file");
    // A new recorder for each pass sees only that pass's file operations. CheckDurable gives an
    // empty text when the order holds, so a failure prints its reason.
    TDurableRecorder recorder;
    ASSERT_TRUE(TMSavegame(false, 4, 32, 24, control->GetGame()).Write(writer));
    EXPECT_EQ(recorder.CheckDurable(folder + "/savegame04.dat"), "") << recorder.Joined();
  }
}

TEST_F(SavegameTest, CaptionsFromTheGameObjectAgreeWithAWholeLoad) {
  // The binary form the game writes and the XML form, which is read through
  // a whole database.
  TXMLStringWriter binary;
  Serialise(binary);
  TXMLStringWriter xml;
  xml.SetSavegame(true);
  ASSERT_TRUE(control->GetGame()->WriteXML(xml, nullptr, true));
  ASSERT_TRUE(xml.Finish());
  // This guards the next two lines, which read the first four bytes of each buffer. The marker
  // "KBIN" tells the binary form from the XML form.
  ASSERT_GT(xml.GetBuffer().GetLength(), 5);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(binary.GetBuffer().GetData()), 4), "KBIN");
  ASSERT_NE(std::string(reinterpret_cast<const char*>(xml.GetBuffer().GetData()), 4), "KBIN");
  int32_t number = 10;
  for (TXMLStringWriter* writer : {&binary, &xml}) {
    TMSavegame bookmark(true, number, 0, 0, control->GetGame());
    ASSERT_TRUE(bookmark.Write(*writer));
    // Reference: the whole savegame loaded into a database of its own.
    ASSERT_TRUE(OpenSavegameContainer(bookmark.GetFileName(), GetSavegamePassword()));
    TKestraluneGame whole;
    ASSERT_TRUE(
        whole.LoadSavegame(W("ktp_savedata" + std::to_string(number) + ".xml#g#-01#00000#"), GetSavegamePassword()));
    // Only the binary form is read without a database.
    {
      // Each field goes in as an id and comes back with its found mark and its text or link, in
      // the order requested. For the XML form the call returns false and finds nothing, so
      // ReadInfo needs another way to reach the same caption.
      std::vector<TBinaryGameField> fields{{GameSaveGameName}, {GameCurrentScene}};
      TFile entry;
      ASSERT_TRUE(OpenFileInContainer(entry, W("ktp_savedata" + std::to_string(number) + ".xml#g#-01#00000#")));
      EXPECT_EQ(ReadBinaryGameFields(*control->GetGame(), entry, fields), writer == &binary);
      EXPECT_EQ(fields[0].found, writer == &binary);
      if (writer == &binary) {
        EXPECT_EQ(U(fields[0].text.ToWide()), "Before the storm");
        EXPECT_TRUE(TObjectId(fields[1].linkId, fields[1].linkTable).Equals(scene.GetId()));
      }
    }
    TMSavegame reader(true, number, 0, 0, control->GetGame());
    // The reader's database is global and the load into the scratch database above may have moved
    // it. Setting it here gives the check after ReadInfo a known starting point.
    TProjectFileReader::SetDatabase(control->GetGame());
    reader.ReadInfo();
    // A whole load into a scratch database leaves the reader on the game's.
    EXPECT_EQ(TProjectFileReader::GetDatabase(), control->GetGame()) << number;
    EXPECT_EQ(U(reader.GetSavedName()), U(whole.GetGameObject().GetStr(GameSaveGameName))) << number;
    EXPECT_EQ(U(reader.GetSavedName()), "Before the storm") << number;
    EXPECT_EQ(U(reader.GetGameFileName()), "harbour.kes") << number;
    EXPECT_TRUE(reader.GetSavedScene().Equals(whole.GetGameObject().Get()->GetLinkValue(GameCurrentScene).GetTarget()))
        << number;
    EXPECT_TRUE(reader.GetSavedScene().Equals(scene.GetId())) << number;
    // Without a running game the reader brings its own layout.
    TMSavegame alone(true, number, 0, 0, nullptr);
    alone.ReadInfo();
    EXPECT_EQ(U(alone.GetSavedName()), "Before the storm") << number;
    ++number;
  }
}

TEST_F(SavegameTest, ALongGameObjectIsReadPastTheFirstInflatedPiece) {
  // Far more than the first piece of the payload that is read and
  // inflated, and hardly compressible.
  std::string name(300000, 'x');
  uint32_t seed = 12345;
  // A small generator with a fixed seed gives the same text on every run. The unsigned seed wraps
  // by definition, and the letter is taken from bit 16 upwards because the low bits of such a
  // generator repeat quickly.
  for (char& c : name) {
    seed = seed * 1103515245u + 12345u;
    c = char('a' + (seed >> 16) % 26);
  }
  // The ending stands behind the 300000 random letters, so a read that stops early loses it and
  // fails the comparison.
  name += " end";
  Game().SetStr(GameSaveGameName, W(name), kSetSilent);
  TXMLStringWriter writer;
  Serialise(writer);
  TMSavegame bookmark(true, 1, 0, 0, control->GetGame());
  ASSERT_TRUE(bookmark.Write(writer));
  ASSERT_TRUE(OpenSavegameContainer(bookmark.GetFileName(), GetSavegamePassword()));
  std::vector<TBinaryGameField> fields{{GameSaveGameName}, {GameCurrentScene}};
  TFile entry;
  ASSERT_TRUE(OpenFileInContainer(entry, W("ktp_savedata1.xml#g#-01#00000#")));
  ASSERT_TRUE(ReadBinaryGameFields(*control->GetGame(), entry, fields));
  EXPECT_EQ(U(fields[0].text.ToWide()), name);
  EXPECT_TRUE(TObjectId(fields[1].linkId, fields[1].linkTable).Equals(scene.GetId()));
  bookmark.ReadInfo();
  EXPECT_EQ(U(bookmark.GetSavedName()), name);
  // The compressed state spans several pieces of the file.
  EXPECT_GT(TempTree::ReadFile(folder + "/bookmark01.dat").size(), 150000u);
}

TEST_F(SavegameTest, UnreadableFilesLeaveTheCaptionAsItWas) {
  TXMLStringWriter writer;
  Serialise(writer);
  TMSavegame good(true, 1, 0, 0, control->GetGame());
  ASSERT_TRUE(good.Write(writer));
  const std::string bytes = Bytes(folder + "/bookmark01.dat");
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"not a container", "this is no savegame at all"},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"empty", ""},
  };
  // Every case overwrites the same bookmark 7 and reads it with a new slot, so an empty caption
  // means that nothing was taken from the damaged file.
  for (const Case& c : cases) {
    tree.WriteFile("saves/bookmark07.dat", c.content);
    TMSavegame reader(true, 7, 0, 0, control->GetGame());
    TLogCapture quiet;
    reader.ReadInfo();
    EXPECT_TRUE(reader.GetSavedName().empty()) << c.what;
    EXPECT_TRUE(reader.GetGameFileName().empty()) << c.what;
  }
  // Containers whose entry 0 is no game state: a binary header that
  // announces too much, and one whose compressed bytes are no zlib stream.
  auto header = [](uint32_t size, uint32_t stored) {
    // The header is the marker and three 32-bit numbers, lowest byte first, 16 bytes in all. A
    // size of 100 becomes 64 00 00 00 in hex, and 0x7fffffff becomes ff ff ff 7f.
    std::string h = "KBIN";
    for (uint32_t v : {0u, size, stored})
      for (int i = 0; i < 4; ++i) h += char(v >> (8 * i));
    return h;
  };
  // The second number is checked against what follows: "cut short" announces 100 stored bytes but
  // brings 4, while the last case brings exactly the 10 it announces and fails only when they are
  // inflated.
  const std::vector<Case> entries = {
      {"announces more than a payload may hold", header(0x7fffffff, 4) + "abcd"},
      {"cut short", header(100, 100) + "abcd"},
      {"no zlib stream", header(100, 10) + "0123456789"},
  };
  for (const Case& c : entries) {
    // The container is built directly, with the right kind, password and entry name for slot 7, so
    // it opens normally and only the content of its entry is bad. The buffer is handed over by
    // pointer and stays in scope until the container is written.
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerSavegame, true);
    TMemoryBuffer junk;
    junk.AddData(c.content.data(), uint32_t(c.content.size()));
    TString qualified;
    builder.AddBuffer(&junk, W("ktp_savedata7.xml"), 0, qualified);
    ASSERT_TRUE(builder.Write(W(folder + "/bookmark07.dat"), GetSavegamePassword()));
    TMSavegame reader(true, 7, 0, 0, control->GetGame());
    TLogCapture quiet;
    reader.ReadInfo();
    EXPECT_TRUE(reader.GetSavedName().empty()) << c.what;
  }
}

TEST_F(SavegameTest, DeleteRemovesTheFileAndAsksTheCloudOnlyWhenSteamIsThere) {
  TXMLStringWriter writer;
  Serialise(writer);
  static std::vector<std::string> deleted;
  static bool steam = false;
  // The lists are static so that the hooks can use them without capturing anything. They keep
  // their content between runs in one process, so the test clears them first.
  deleted.clear();
  TStoreClientHooks hooks;
  hooks.steamAvailable = [] { return steam; };
  hooks.deleteCloudFile = [](const TString& path) { deleted.push_back(U(path)); };
  SetStoreClientHooks(hooks);
  for (bool ready : {false, true}) {
    steam = ready;
    TMSavegame bookmark(true, 4, 0, 0, control->GetGame());
    ASSERT_TRUE(bookmark.Write(writer));
    EXPECT_TRUE(bookmark.Delete());
    EXPECT_FALSE(bookmark.Exists());
    TLogCapture quiet;
    EXPECT_FALSE(bookmark.Delete());  // gone already
  }
  // Both calls in the ready pass ask the cloud, even the second one, which returns false because
  // the local file is gone. The pass without Steam adds nothing.
  EXPECT_EQ(deleted.size(), 2u);  // the ready pass, twice
  for (const std::string& d : deleted) EXPECT_EQ(Tail(W(d), 14), "bookmark04.dat");
  // No hooks: the file still goes.
  SetStoreClientHooks(TStoreClientHooks());
  TMSavegame bookmark(true, 4, 0, 0, control->GetGame());
  ASSERT_TRUE(bookmark.Write(writer));
  EXPECT_TRUE(bookmark.Delete());
  EXPECT_FALSE(bookmark.Exists());
}

// ---- the game control ---------------------------------------------------------------

TEST_F(SavegameTest, TheGameControlTestsAndDeletesBookmarksAndMenuSlots) {
  InstallGameControlServices(*control);
  TXMLStringWriter writer;
  Serialise(writer);
  ASSERT_TRUE(TMSavegame(true, 6, 0, 0, control->GetGame()).Write(writer));
  // A positive number means a bookmark. Of the negative ones, -1 is the selected slot of the shown
  // scene, -2 the slot under the mouse, and -3 savegame 0, as the checks further down show.
  EXPECT_TRUE(control->SavegameExists(6));
  EXPECT_FALSE(control->SavegameExists(7));
  EXPECT_FALSE(control->SavegameExists(-3));  // a bookmark is no savegame
  EXPECT_FALSE(control->SavegameExists(-4));
  EXPECT_FALSE(control->SavegameExists(-1));  // no scene shown
  control->DeleteSavegame(6);
  EXPECT_FALSE(control->SavegameExists(6));

  // Savegames 0 and 3 in a menu scene with two areas.
  Capture(64, 48, 10, 10, 10);
  for (int32_t n : {0, 3}) ASSERT_TRUE(TMSavegame(false, n, 40, 30, control->GetGame()).Write(writer));
  // If this file were taken for slot 3, or listed as a savegame of its own, the slot checks below
  // would not come out as exactly 0 and 3.
  tree.WriteFile("saves/savegame3.dat", "x");  // not slot 3's file
  EXPECT_TRUE(control->SavegameExists(-3));
  TKesObjRef menu = Make(table::Scenes, Game(), GameSceneLinks, u"Menu");
  menu.SetBool(SceneIsMenu, true, kSetSilent);
  // Two areas for two savegames, filled in ascending order of number. The second spans x 60 to 100
  // and y 10 to 40, so the points (70, 20) and (65, 15) hit savegame 3, while (200, 200) hits
  // neither.
  menu.SetRects(SceneSavegameAreas, TRectList{TRect(10, 10, 40, 30), TRect(60, 10, 40, 30)}, kSetSilent);
  THScene shown(menu);
  shown.BuildObjects();
  control->scene = &shown;
  ASSERT_EQ(shown.GetSavegameSlots().size(), 2u);
  EXPECT_EQ(shown.GetSavegameSlots()[0]->GetNumber(), 0);
  EXPECT_EQ(shown.GetSavegameSlots()[1]->GetNumber(), 3);

  EXPECT_FALSE(control->SavegameExists(-1));  // nothing selected
  control->GetMousePosition() = TPoint(70, 20);
  EXPECT_TRUE(control->SavegameExists(-2));  // the slot under the mouse
  control->GetMousePosition() = TPoint(200, 200);
  EXPECT_FALSE(control->SavegameExists(-2));
  shown.SelectSavegameAt(TPoint(65, 15));
  EXPECT_TRUE(control->SavegameExists(-1));
  // Deleting the selected slot removes the file and also takes the slot out of the shown scene,
  // which drops from two slots to one. Savegame 0 must then be selected anew before it can be
  // deleted the same way.
  control->DeleteSavegame(-1);
  EXPECT_FALSE(fs::exists(folder + "/savegame03.dat"));
  ASSERT_EQ(shown.GetSavegameSlots().size(), 1u);
  EXPECT_EQ(shown.GetSavegameSlots()[0]->GetNumber(), 0);
  shown.SelectSavegameAt(TPoint(15, 15));
  control->DeleteSavegame(-1);
  EXPECT_TRUE(shown.GetSavegameSlots().empty());
  EXPECT_FALSE(control->SavegameExists(-3));
  // The control holds a plain pointer to the local scene, so it is cleared before that scene is
  // destroyed and before TearDown uses the control.
  control->scene = nullptr;
}

}  // namespace

}  // namespace savegame_test
