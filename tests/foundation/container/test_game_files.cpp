/*
 * Exercises how names that point into containers are parsed, resolved to an open container, read
 * back and worded in log messages. The tests write real containers into a temporary directory with
 * BuildContainer, open or register them, and read entries through ReadEntry, whose result tells
 * which container and entry answered. Order matters within a test: a game container is opened
 * first, then its series or list is registered, and only then do names resolve. Movies take a
 * separate path, because their names lead to a whole file on disk that is scrambled and restored
 * in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/support/container_fixtures.h"

namespace game_files_test {

using namespace container_fixtures;

namespace {

// The first form is #letter#part#entry#, where the letter picks the kind and part -1 means an
// unnumbered container. The second is #container#entry#, which gives kind 7, and the third puts an
// m before the entry number, which gives kind 8. Digits may vary in number, so #003# and #0003#
// both give 3. A letter must be a known lower-case one, and some file name has to stand before the
// first mark.
TEST(ContainerNames, ParseTheThreeForms) {
  struct Case {
    const char16_t* name;
    bool parses;
    int32_t kind, container, entry;
  } cases[] = {
      {u"scenes\\hall\\bg.png#s#001#00042#", true, 1, 1, 42},
      {u"intro.ogv#002#m00000#", true, 8, 2, 0},
      {u"a.wav#003#000017#", true, 7, 3, 17},
      {u"a.wav#0003#000017#", true, 7, 3, 17},
      {u"save.xml#g#-01#00000#", true, 4, -1, 0},
      {u"bg#s#001#00042#", true, 1, 1, 42},
      {u"a.png#001#000042#", true, 7, 1, 42},
      {u"x.kes#k#-01#00007#", true, 0, -1, 7},
      {u"x.png#c#012#00100#", true, 2, 12, 100},
      {u"x.png#m#003#00000#", true, 3, 3, 0},
      {u"x.png#i#000#00001#", true, 5, 0, 1},
      {u"x.png#o#-01#00002#", true, 6, -1, 2},
      {u"#001#000042#", false, 0, 0, 0},
      {u"bg.png#x#001#00042#", false, 0, 0, 0},
      {u"bg.png#S#001#00042#", false, 0, 0, 0},
      {u"scenes\\hall\\bg.png", false, 0, 0, 0},
      {u"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Utf8FromWide(c.name)));
    TContainerRef ref;
    // No case expects -99, so a field that the parser forgets to fill shows up as a mismatch.
    ref.kind = ref.container = ref.entry = -99;
    EXPECT_EQ(ParseContainerName(c.name, ref), c.parses);
    // For a rejected name only the return value is checked, and the contents of ref are left open.
    if (!c.parses) continue;
    EXPECT_EQ(ref.kind, c.kind);
    EXPECT_EQ(ref.container, c.container);
    EXPECT_EQ(ref.entry, c.entry);
  }
}

// Builds a container of the given kind and part whose entry i holds "<tag>:i".
TString BuildContainer(const TempDir& dir, const std::string& file, int32_t kind, int32_t part, const std::string& tag,
                       int entries, const TString& password) {
  TComposedFile b;
  b.BeginBuild(part, kind, true);
  // AddBuffer gets raw pointers, so the buffers must live until Write. Holding them through
  // unique_ptr keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<TMemoryBuffer>> buffers;
  TString qn;
  for (int i = 0; i < entries; ++i) {
    buffers.push_back(std::make_unique<TMemoryBuffer>());
    buffers.back()->AddString((tag + ":" + std::to_string(i)).c_str());
    // Odd entries are compressed and even ones stored as they are, so any container with two
    // entries covers both ways of reading. Later checks on entry 1's flags and entry 0's raw bytes
    // depend on this.
    b.AddBuffer(buffers.back().get(), u"f.txt", i % 2 ? kEntryCompressed : 0, qn);
  }
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a string.
  EXPECT_TRUE(b.Write(dir.Path(file), password));
  // This is the path that was asked for, not always the file that was written: part 1 of chars.kc
  // ends up in chars.kc001. Callers use the result only for containers without a part number and
  // for list containers.
  return dir.Path(file);
}

std::string ReadEntry(const TString& name) {
  TFile f;
  if (!OpenFileInContainer(f, name)) return "<none>";
  TMemoryBuffer b;
  f.ReadAll(b);
  // Readers inflate compressed entries to the size the index gives.
  if (f.IsCompressed() && !b.Deompress(int32_t(GetContainerEntry(name)->uncompressedSize))) return "<damaged>";
  return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

// The registry is process-wide, so its life is one test in steps.
TEST(ContainerRegistry, AGameFromStartToRelease) {
  TempDir dir;
  const TString pw = u"GAMEPW";
  WriteBytes(dir.Posix("plain.txt"), Bytes{'d', 'i', 's', 'k'});

  // A game that is not composed: plain paths only, registration does nothing.
  EXPECT_FALSE(IsGameFileComposed());
  // With no composed game open, the name is checked as an ordinary path, and no such file exists.
  // The same kind of name is accepted without a look at the disk once a game container is open.
  EXPECT_FALSE(GameFileExists(u"x#y"));
  EXPECT_TRUE(GameFileExists(dir.Path("plain.txt")));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(OpenGameContainer(dir.Path("plain.txt"), pw));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(" is not a composed file."), std::string::npos);
  EXPECT_FALSE(IsComposedFile(dir.Path("plain.txt")));
  // Each number is the count of containers in a series, and the path after it is the base name
  // they share. One scenes container is announced here, yet nothing may be registered before a
  // composed game is open.
  RegisterContainers(pw, 0, u"", 1, dir.Path("scenes.ks"), 0, u"", 0, u"", 0, u"");
  TContainerRef scene{0, 0, kContainerScenes};
  EXPECT_EQ(GetContainerFor(scene), nullptr);

  // The composed game.
  TString game = BuildContainer(dir, "game.kes", kContainerGame, -1, "game", 2, pw);
  BuildContainer(dir, "scenes.ks", kContainerScenes, -1, "scene", 1, pw);
  // The tag carries the part number, so a read such as "char2:1" proves that part 2 answered and
  // not a neighbour.
  for (int part = 0; part < 3; ++part)
    BuildContainer(dir, "chars.kc", kContainerCharacters, part, "char" + std::to_string(part), 2, pw);
  BuildContainer(dir, "other.ko", kContainerOther, -1, "other", 1, pw);
  EXPECT_TRUE(IsComposedFile(game));
  ASSERT_TRUE(OpenGameContainer(game, pw));
  EXPECT_TRUE(IsGameFileComposed());
  EXPECT_TRUE(GameFileExists(u"anything#at-all")) << "no disk access for composed games";
  // plain.txt is still on disk, but for a composed game a plain path counts as missing here.
  // Opening it is another matter: ReadEntry still reads it further down.
  EXPECT_FALSE(GameFileExists(dir.Path("plain.txt")));

  RegisterContainers(pw, 1, dir.Path("other.ko"), 1, dir.Path("scenes.ks"), 3, dir.Path("chars.kc"), 0, u"", 1,
                     dir.Path("movies.kv"));
  // Entry 1 is compressed, so this read also covers inflating to the size kept in the index.
  EXPECT_EQ(ReadEntry(u"f.txt#k#-01#00001#"), "game:1");
  EXPECT_EQ(ReadEntry(u"f.txt#o#-01#00000#"), "other:0");
  // A series of one answers to -1 and 0.
  EXPECT_EQ(ReadEntry(u"f.txt#s#-01#00000#"), "scene:0");
  EXPECT_EQ(ReadEntry(u"f.txt#s#000#00000#"), "scene:0");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadEntry(u"f.txt#s#001#00000#"), "<none>");
  // A series of three answers to 0 to 2, each its own numbered file.
  EXPECT_EQ(ReadEntry(u"f.txt#c#-01#00000#"), "<none>");
  log = testing::internal::GetCapturedStdout();
  // A name inside a packed game is told as a person reads it, not in the
  // player's own form.
  EXPECT_EQ(log.find("Could not find container for file 'f.txt, packed entry 0'") != std::string::npos, true) << log;
  EXPECT_EQ(log.find("#s#"), std::string::npos) << log;
  EXPECT_EQ(ReadEntry(u"f.txt#c#002#00001#"), "char2:1");
  EXPECT_EQ(ReadEntry(u"f.txt#c#000#00000#"), "char0:0");
  // The second value is the part number, so this refers to the file chars.kc001.
  TContainerRef chars{0, 1, kContainerCharacters};
  ASSERT_NE(GetContainerFor(chars), nullptr);
  EXPECT_EQ(GetContainerFor(chars)->GetPath(), dir.Path("chars.kc001"));

  // Entries out of range and failed opens are logged after the container's own line.
  testing::internal::CaptureStdout();
  // The game holds entries 0 and 1, so 2 is the first number out of range. The container itself is
  // found, which is why the message can name it, unlike the message for a container that is not
  // loaded.
  EXPECT_EQ(ReadEntry(u"f.txt#k#-01#00002#"), "<none>");
  // The letter x is no known kind, so the whole text is treated as a plain file name and logged
  // unchanged.
  EXPECT_EQ(ReadEntry(u"bg.png#x#001#00042#"), "<none>");
  // A file the game names is named as the system spells it, not as held.
  EXPECT_EQ(ReadEntry(u"scenes\\none.png"), "<none>");
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("scenes/none.png could not be opened"), std::string::npos) << log;
  EXPECT_EQ(log.find("scenes\\none.png"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not open file 'f.txt, entry 2' in container '" + dir.Posix("game.kes") + "'"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("#k#"), std::string::npos) << log;
  EXPECT_NE(log.find("bg.png#x#001#00042# could not be opened"), std::string::npos) << log;
  EXPECT_EQ(ReadEntry(dir.Path("plain.txt")), "disk");
  EXPECT_EQ(GetContainerEntry(u"f.txt#k#-01#00009#"), nullptr);
  ASSERT_NE(GetContainerEntry(u"f.txt#k#-01#00001#"), nullptr);
  // The comparison is exact: building with a password does not add a scramble flag by itself.
  EXPECT_EQ(GetContainerEntry(u"f.txt#k#-01#00001#")->flags, uint32_t(kEntryCompressed));

  // Memory files from containers (stored bytes) and from disk.
  TMemoryFile mem;
  ASSERT_TRUE(LoadMemoryFile(mem, u"f.txt#k#-01#00000#"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem.GetBuffer()), size_t(mem.GetSize())), "game:0");
  // The same object is loaded a second time. Its size must drop from the six bytes of "game:0" to
  // the four of "disk", with nothing left over.
  ASSERT_TRUE(LoadMemoryFile(mem, dir.Path("plain.txt")));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem.GetBuffer()), size_t(mem.GetSize())), "disk");
  testing::internal::CaptureStdout();
  // Two different failures: a disk file that does not exist, and a name whose kind has no
  // container loaded. Each has its own message.
  EXPECT_FALSE(LoadMemoryFile(mem, dir.Path("none.txt")));
  EXPECT_FALSE(LoadMemoryFile(mem, u"f.txt#i#000#00000#"));
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Could not open file '" + dir.Posix("none.txt") + "'"), std::string::npos);
  EXPECT_NE(log.find("Could not find container for file 'f.txt, packed entry 0'"), std::string::npos) << log;

  // Temporary copies keep the extension with its dot.
  TString temp;
  ASSERT_TRUE(ExtractToTempFile(u"f.txt#k#-01#00000#", u"sub\\voice.ogg", temp));
  // The last ten characters are the separator and the file name. The directory in front of them is
  // not fixed by this test.
  EXPECT_EQ(temp.substr(temp.size() - 10), u"\\voice.ogg");
  DeleteTemporaryFiles();

  // The container list replaces the series in newer games.
  TString l1 = BuildContainer(dir, "one.pak", kContainerListEntries, 1, "one", 1, pw);
  TString l2 = BuildContainer(dir, "two.pak", kContainerListEntries, 2, "two", 3, pw);
  RegisterContainerList(pw, {l1, l2});
  // Numbers in list names count from 1, while entries count from 0, so this is the third entry of
  // two.pak.
  EXPECT_EQ(ReadEntry(u"a.wav#002#000002#"), "two:2");
  EXPECT_EQ(ReadEntry(u"a.wav#0001#000000#"), "one:0");
  TString moviePath;
  EXPECT_TRUE(GetMovieFilePath(u"intro.ogv#002#m00000#", moviePath));
  EXPECT_EQ(moviePath, l2);
  // The list form needs a loaded container, and there is no third one.
  EXPECT_FALSE(GetMovieFilePath(u"intro.ogv#003#m00000#", moviePath));
  // The series form builds its path from the base name and the part number, so 4 gives kv004
  // although one movie container was registered and none was written. It still answers after a
  // list has been registered.
  EXPECT_TRUE(GetMovieFilePath(u"intro.ogv#m#004#00000#", moviePath));
  EXPECT_EQ(moviePath, dir.Path("movies.kv004"));
  // A new list replaces the earlier one instead of adding to it, so number 2 stops resolving.
  RegisterContainerList(pw, {l1});
  EXPECT_FALSE(GetMovieFilePath(u"intro.ogv#002#m00000#", moviePath));

  // Savegames.
  TString save = BuildContainer(dir, "slot1.sav", kContainerSavegame, -1, "save", 1, GetSavegamePassword());
  EXPECT_EQ(save, dir.Path("slot1.sav")) << "savegames keep their extension";
  // Building and opening both ask for the current savegame password, so this step does not depend
  // on what the setting holds when it runs.
  ASSERT_TRUE(OpenSavegameContainer(save, GetSavegamePassword()));
  EXPECT_EQ(ReadEntry(u"save.xml#g#-01#00000#"), "save:0");

  ReleaseContainers();
  // This reference resolved earlier, so a null result now shows that the release dropped the
  // container.
  EXPECT_EQ(GetContainerFor(chars), nullptr);
  EXPECT_EQ(GetContainerFor(scene), nullptr);
}

// A message names a file inside a packed game by the entry's own name, the
// container's file and the entry's number, never in the player's own form.
TEST(ContainerNames, AreShownAsAPersonReadsThem) {
  TempDir dir;
  // Five entries are numbered 0 to 4, so the highest number used with this container below is its
  // last entry.
  ASSERT_TRUE(OpenGameContainer(BuildContainer(dir, "g.kes", kContainerGame, -1, "g", 5, u""), u""));
  RegisterContainerList(u"", {BuildContainer(dir, "one.pak", kContainerListEntries, 1, "one", 1, u"")});
  const std::string game = dir.Posix("g.kes"), list = dir.Posix("one.pak");
  struct Case {
    TString name;
    std::string shown;
  };
  // A loaded container is named by its path and an unloaded one only as packed. Movie names show
  // no entry number, because the whole container file is the movie. Text that does not parse as a
  // container name keeps its marks.
  const Case cases[] = {
      {u"music\\shore.wav#k#-01#00001#", "music/shore.wav in " + game + ", entry 1"},
      // A game's project is named after its container.
      {dir.Path("g.kes") + u"#k#-01#00004#", "the project in " + game + ", entry 4"},
      {u"a.wav#001#000000#", "a.wav in " + list + ", entry 0"},
      {u"a.wav#0001#000000#", "a.wav in " + list + ", entry 0"},
      {u"intro.ogv#001#m00000#", "intro.ogv in " + list},
      // Containers the game has not loaded.
      {u"scenes\\bg.png#s#001#00042#", "scenes/bg.png, packed entry 42"},
      {u"intro.ogv#009#m00000#", "intro.ogv (a packed container)"},
      // Names that are no entry's.
      {u"scenes\\hall\\bg.png", "scenes/hall/bg.png"},
      {u"bg.png#x#001#00042#", "bg.png#x#001#00042#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Utf8FromWide(c.name.c_str())));
    EXPECT_EQ(Utf8FromWide(ShownPath(c.name).c_str()), c.shown);
  }
  // Where the message names the container itself, the entry alone.
  EXPECT_EQ(Utf8FromWide(ShownEntryName(u"fonts\\a.ttf#c#002#00003#")), "fonts/a.ttf, entry 3");
  EXPECT_EQ(Utf8FromWide(ShownEntryName(u"intro.ogv#001#m00000#")), "intro.ogv");
  EXPECT_EQ(Utf8FromWide(ShownEntryName(u"fonts\\a.ttf")), "fonts/a.ttf");
  // Empties the shared registry, so these containers do not answer names in a later test.
  ReleaseContainers();
}

// One function both scrambles and restores: a second call with the same password undoes the first.
// There is no record here of which state a file is in, so calls have to come in pairs.
TEST(MovieFiles, HeadScrambleTogglesInPlace) {
  TempDir dir;
  const Bytes hundred = MakeBytes(100, 3), thousand = MakeBytes(1000, 4);
  WriteBytes(dir.Posix("a.kv000"), hundred);
  WriteBytes(dir.Posix("b.kv"), thousand);
  ASSERT_TRUE(ToggleFileHeadScramble(dir.Path("a.kv000"), u"movie"));
  Bytes once = ReadBytes(dir.Posix("a.kv000"));
  // The size must not change, and the loop below indexes both arrays up to 99.
  ASSERT_EQ(once.size(), 100u);
  size_t differing = 0;
  for (size_t i = 0; i < 100; ++i) differing += once[i] != hundred[i];
  // A scrambled byte may happen to equal the original, so a few matches are allowed.
  EXPECT_GT(differing, 90u);
  ASSERT_TRUE(ToggleFileHeadScramble(dir.Path("a.kv000"), u"movie"));
  EXPECT_EQ(ReadBytes(dir.Posix("a.kv000")), hundred);

  ASSERT_TRUE(ToggleFileHeadScramble(dir.Path("b.kv"), GetMoviePassword()));
  Bytes b = ReadBytes(dir.Posix("b.kv"));
  // Everything from byte 300 on must be untouched. The check after it only asks that something
  // before that point changed, so the exact length of the head is not pinned down.
  EXPECT_EQ(Bytes(b.begin() + 300, b.end()), Bytes(thousand.begin() + 300, thousand.end()));
  EXPECT_NE(Bytes(b.begin(), b.begin() + 300), Bytes(thousand.begin(), thousand.begin() + 300));

  WriteBytes(dir.Posix("empty.kv"), {});
  // A file without any bytes is reported as a failure, just like a missing one.
  EXPECT_FALSE(ToggleFileHeadScramble(dir.Path("empty.kv"), u"movie"));
  EXPECT_FALSE(ToggleFileHeadScramble(dir.Path("missing.kv"), u"movie"));

  // Through the movie names: the base path's extension becomes kv%03d.
  ASSERT_TRUE(OpenGameContainer(BuildContainer(dir, "g.kes", kContainerGame, -1, "g", 1, u""), u""));
  RegisterContainers(u"", 0, u"", 0, u"", 0, u"", 0, u"", 1, dir.Path("a.kv"));
  TString path;
  // Preparing returns the path and also changes the file on disk, so RestoreMovieFile must follow
  // with the same password to bring back the old bytes.
  ASSERT_TRUE(PrepareMovieFile(u"x.ogv#m#000#00000#", path, u"movie"));
  EXPECT_EQ(path, dir.Path("a.kv000"));
  EXPECT_NE(ReadBytes(dir.Posix("a.kv000")), hundred);
  ASSERT_TRUE(RestoreMovieFile(u"x.ogv#m#000#00000#", u"movie"));
  EXPECT_EQ(ReadBytes(dir.Posix("a.kv000")), hundred);
  // A movie needs a real part number, so -1 is refused, and so is a name of another kind.
  EXPECT_FALSE(PrepareMovieFile(u"x.ogv#m#-01#00000#", path, u"movie"));
  EXPECT_FALSE(PrepareMovieFile(u"x.ogv#s#000#00000#", path, u"movie"));
}

}  // namespace

}  // namespace game_files_test
