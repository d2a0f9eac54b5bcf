#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/support/container_fixtures.h"
#include "tools/kestool_run.h"

using namespace container_fixtures;

namespace {

ToolRun Kestool(const TempDir& dir, const std::vector<std::string>& args) { return RunKestool(dir.Posix(""), args); }

const char* const kListHeader = "entry        offset     stored       size  flags  name\n";

std::string ListLine(int entry, uint64_t offset, uint32_t stored, uint32_t size, uint32_t flags,
                     const std::string& name) {
  char line[256];
  std::snprintf(line, sizeof line, "%-6d %12llu %10u %10u %6u  %s\n", entry, static_cast<unsigned long long>(offset),
                stored, size, flags, name.c_str());
  return line;
}

TEST(Kestool, PackListExtractRoundTrip) {
  TempDir dir;
  const Bytes a = MakeBytes(5000, 1), b = MakeBytes(20000, 2, true), tsv = MakeBytes(30, 3, true);
  WriteBytes(dir.Posix("a.bin"), a);
  WriteBytes(dir.Posix("b.txt"), b);
  WriteBytes(dir.Posix("b.txt.tsv"), tsv);

  ToolRun pack =
      Kestool(dir, {"pack", "out.kes", "--kind", "6", "--password", "pw", "a.bin", "b.txt:65", "a.bin:6", "b.txt:18"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.out, "");

  // The same container read by the library.
  TComposedFile c;
  ASSERT_TRUE(c.Open(dir.Path("out.kes"), u"pw", -1));
  ASSERT_EQ(c.GetEntryCount(), 4);
  // No project names these entries: each is named by what it holds.
  std::string expected = kListHeader;
  for (int i = 0; i < 4; ++i) {
    const TComposedEntry* e = c.GetEntry(i);
    expected += ListLine(i, e->offset, e->storedSize, e->uncompressedSize, e->flags, "-");
  }
  ToolRun list = Kestool(dir, {"list", "out.kes", "--password", "pw"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, expected);
  EXPECT_EQ(list.out.substr(std::string(kListHeader).size(), 50), ListLine(0, 78, 5000, 5000, 0, "-").substr(0, 50))
      << "4 entries: the data area starts at 78";

  Bytes withCompanion = b;
  withCompanion.push_back(0);
  withCompanion.insert(withCompanion.end(), tsv.begin(), tsv.end());
  struct Case {
    const char* entry;
    bool raw;
    Bytes expected;
  } cases[] = {{"0", false, a}, {"1", false, withCompanion}, {"2", false, a}, {"3", false, b}, {"0", true, a}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.entry) + (k.raw ? " raw" : ""));
    std::vector<std::string> args = {"extract", "out.kes", k.entry, "x.out", "--password", "pw"};
    if (k.raw) args.push_back("--raw");
    ToolRun r = Kestool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadBytes(dir.Posix("x.out")) == k.expected);
  }
  // --raw gives the stored bytes: scrambled ones differ from the file.
  ToolRun raw = Kestool(dir, {"extract", "out.kes", "2", "r.out", "--password", "pw", "--raw"});
  ASSERT_EQ(raw.status, 0);
  Bytes stored = ReadBytes(dir.Posix("r.out"));
  ASSERT_EQ(stored.size(), a.size());
  EXPECT_NE(stored, a);
  ApplyPasswordXorBytes(stored.data(), uint32_t(stored.size()), u"pw");
  EXPECT_EQ(stored, a);
}

TEST(Kestool, PasswordsKindsAndErrors) {
  TempDir dir;
  WriteBytes(dir.Posix("a.png"), MakeBytes(100, 5));

  // Default password: the game data's; --password "" means none.
  ASSERT_EQ(Kestool(dir, {"pack", "game.kes", "--kind", "6", "a.png"}).status, 0);
  TComposedFile c;
  ASSERT_TRUE(c.Open(dir.Path("game.kes"), DefaultGameDataPassword(), -1));
  ASSERT_EQ(Kestool(dir, {"pack", "plain.kes", "--kind", "6", "--password", "", "a.png:1"}).status, 0);
  Bytes plain = ReadBytes(dir.Posix("plain.kes"));
  EXPECT_EQ(std::string(plain.begin() + 8, plain.begin() + 11), "HDR");
  EXPECT_EQ(Kestool(dir, {"list", "plain.kes", "--password", ""}).out,
            kListHeader + ListLine(0, 30, uint32_t(plain.size() - 30), 100, 1, "-"));

  // A kind changes the names inside, not the file name asked for.
  ASSERT_EQ(Kestool(dir, {"pack", "scenes.kes", "--kind", "1", "a.png"}).status, 0);
  EXPECT_FALSE(ReadBytes(dir.Posix("scenes.kes")).empty());
  EXPECT_TRUE(ReadBytes(dir.Posix("scenes.ks")).empty());

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"pack"}, 2},
      {{"pack", "x.kes", "--raw"}, 2},
      {{"pack", "x.kes", "--kind", "6", "missing.png"}, 1},
      {{"pack", "x.kes", "--kind", "9", "a.png"}, 1},
      {{"pack", "x.kes", "--kind", "6", "a.png:128"}, 1},
      {{"list", "missing.kes"}, 1},
      {{"list", "plain.kes"}, 1},
      {{"list", "a.png", "--password", ""}, 1},
      {{"extract", "plain.kes", "1", "o", "--password", ""}, 1},
      {{"extract", "plain.kes", "-1", "o", "--password", ""}, 1},
      {{"extract", "plain.kes", "0", "no-dir/o", "--password", ""}, 1},
      {{"list", "plain.kes", "--password"}, 2},
  };
  for (const Case& k : cases) {
    std::string joined;
    for (const std::string& a : k.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ToolRun r = Kestool(dir, k.args);
    EXPECT_EQ(r.status, k.status) << r.err;
    EXPECT_EQ(r.out, "") << "errors go to standard error only";
    EXPECT_FALSE(r.err.empty());
  }
}

// A game's entries are named by its project, the last entry; other entries
// by what they hold.
TEST(Kestool, ListNamesEntriesFromTheProjectOrByTheirContent) {
  TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  WriteBytes(dir.Posix("shore.png"), png);
  const std::string wave = std::string("RIFF") + std::string(4, '\0') + "WAVEfmt ";
  WriteBytes(dir.Posix("chime.wav"), Bytes(wave.begin(), wave.end()));
  const std::string project =
      "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"><Scenes newId=\"1\" tableId=\"4\">"
      "<Scene name=\"Shore\" id=\"0\" order=\"0\"><SceneSprite path=\"scenes\\shore.png#k#-01#00000#\"/></Scene>"
      "</Scenes><Texts newId=\"1\" tableId=\"14\"><Text name=\"Chime\" id=\"0\" order=\"0\"><TextTextLanguages>"
      "<text Text=\"\" int=\"0\" path=\"sounds\\chime.wav#k#-01#00001#\"/></TextTextLanguages></Text></Texts>"
      "</KestraluneAdventure>\n";
  WriteBytes(dir.Posix("game.xod"), Bytes(project.begin(), project.end()));
  // Names the project gives already are kept as they are, without a warning.
  const ToolRun packed = Kestool(dir, {"pack", "game.kes", "shore.png", "chime.wav", "game.xod"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // A game's pack says what it leaves to validate; other files' packs hold no scripts.
  EXPECT_EQ(packed.err, kPackLeavesScriptsToValidate);
  const ToolRun loose = Kestool(dir, {"pack", "loose.kes", "--kind", "6", "shore.png", "chime.wav"});
  ASSERT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(loose.err, "");
  auto names = [&](const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"list", file};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = Kestool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line + "\n", kListHeader);
    while (std::getline(in, line)) out.push_back(line.substr(line.find("  ", 47) + 2));
    return out;
  };
  EXPECT_EQ(names("game.kes"), (std::vector<std::string>{"scenes\\shore.png", "sounds\\chime.wav", "(the project)"}));
  EXPECT_EQ(names("loose.kes"), (std::vector<std::string>{"(PNG picture)", "(WAVE sound)"}));

  // A savegame is the player's, under the savegames' password.
  const std::string data = "<?xml version=\"1.0\"?><KestraluneSavegame/>";
  WriteBytes(dir.Posix("data.xml"), Bytes(data.begin(), data.end()));
  // Built as the player builds its savegames.
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerSavegame, true);
  TAddedFiles added(1);
  TString qualified;
  ASSERT_TRUE(builder.AddFile(dir.Path("data.xml"), qualified, added, 0));
  ASSERT_TRUE(builder.Write(dir.Path("savegame01.dat"), DefaultSavegamePassword()));
  const ToolRun refused = Kestool(dir, {"list", "savegame01.dat"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--savegame"), std::string::npos) << refused.err;
  EXPECT_EQ(names("savegame01.dat", {"--savegame"}), std::vector<std::string>{"(XML)"});
  const ToolRun extract = Kestool(dir, {"extract", "savegame01.dat", "0", "back.xml", "--savegame"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(ReadBytes(dir.Posix("back.xml")), Bytes(data.begin(), data.end()));
}

// A folder packs the files under it, sorted by path; an empty one is refused.
TEST(Kestool, AFolderPacksEveryFileUnderIt) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.Posix("assets").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.Posix("assets/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.Posix("empty").c_str(), 0755), 0);
  const Bytes one = MakeBytes(300, 1), two = MakeBytes(500, 2), three = MakeBytes(700, 3);
  WriteBytes(dir.Posix("assets/b/two.bin"), two);
  WriteBytes(dir.Posix("assets/a.bin"), one);
  WriteBytes(dir.Posix("last.bin"), three);
  const ToolRun pack = Kestool(dir, {"pack", "out.kes", "--kind", "6", "assets", "last.bin"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  for (const auto& [entry, bytes] : std::vector<std::pair<std::string, Bytes>>{{"0", one}, {"1", two}, {"2", three}}) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(Kestool(dir, {"extract", "out.kes", entry, "x.out"}).status, 0);
    EXPECT_EQ(ReadBytes(dir.Posix("x.out")), bytes);
  }
  EXPECT_EQ(Kestool(dir, {"extract", "out.kes", "3", "x.out"}).status, 1);
  const ToolRun empty = Kestool(dir, {"pack", "none.kes", "empty"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("the folder 'empty' holds no files"), std::string::npos) << empty.err;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

// A project as the last FILE: each file it names is named by its entry in the
// packed project, found whatever the separators and the letter case; values
// that only look like a packed path, and files that were not packed, stay.
TEST(Kestool, PackOfAProjectNamesItsFilesByTheirEntries) {
  TempDir dir;
  for (const char* folder : {"game", "game/scenes", "game/music", "game/sounds", "game/skel"})
    ASSERT_EQ(mkdir(dir.Posix(folder).c_str(), 0755), 0);
  WriteText(dir.Posix("game/scenes/shore.png"), "shore");
  WriteText(dir.Posix("game/music/shore.wav"), "music");
  WriteText(dir.Posix("game/sounds/chime.wav"), "chime");
  WriteText(dir.Posix("game/skel/bird.png"), "page");
  WriteText(dir.Posix("game/skel/bird.json"), "{\"bones\":[]}");
  WriteText(dir.Posix("game/skel/bird.atlas"), "bird.png\nsize: 4,4\n\nother.png\nsize: 2,2\n");
  const std::string head =
      "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\">\n"
      "<Scenes newId=\"1\" tableId=\"4\">"
      "<Scene name=\"Shore\" id=\"0\" order=\"0\" SceneBackgroundMusic=\"%s\"><SceneSprite path=\"%s\"/></Scene>"
      "</Scenes>\n<Objects newId=\"1\" tableId=\"6\">"
      "<Object name=\"scenes/shore.png\" id=\"0\" order=\"0\" ObjectModel=\"%s\"/></Objects>\n"
      "<Scripts newId=\"1\" tableId=\"30\"><Script name=\"Start\" id=\"0\" order=\"0\" ScriptType=\"1\" "
      "ScriptScript=\"startSound('kespath:%s') startSound('kespath:sounds/gone.wav')\"/></Scripts>\n"
      "<Texts newId=\"1\" tableId=\"14\"><Text name=\"Hum\" id=\"0\" order=\"0\"><TextTextLanguages>"
      "<text Text=\"scenes/shore.png\" int=\"0\" path=\"speech/hum.wav\"/></TextTextLanguages></Text></Texts>\n"
      "</KestraluneAdventure>\n";
  auto project = [&](const char* music, const char* sprite, const char* model, const char* chime) {
    char text[2048];
    std::snprintf(text, sizeof text, head.c_str(), music, sprite, model, chime);
    return std::string(text);
  };
  // A file may be named by its absolute path too.
  const std::string chime = dir.Posix("game/sounds/chime.wav");
  WriteText(dir.Posix("game/game.xod"),
            project("Music\\Shore.WAV", "./scenes/shore.png", "skel/bird.json", chime.c_str()));
  // Run from outside the project's folder: names are relative to the project.
  const ToolRun pack = Kestool(dir, {"pack", "out.kes", "game/scenes", "game/music/shore.wav", "game/sounds",
                                     "game/skel/bird.json", "game/skel/bird.png", "game/game.xod:16"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  ASSERT_EQ(Kestool(dir, {"extract", "out.kes", "5", "project.xod"}).status, 0);
  EXPECT_EQ(Text(ReadBytes(dir.Posix("project.xod"))),
            project("music\\shore.wav#k#-01#00001#", "scenes\\shore.png#k#-01#00000#", "skel\\bird.json#k#-01#00003#",
                    "sounds\\\\chime.wav#k#-01#00002#"));
  // A skeleton's entry is its container form, the atlas naming its packed page.
  ASSERT_EQ(Kestool(dir, {"extract", "out.kes", "3", "bird.out"}).status, 0);
  EXPECT_EQ(Text(ReadBytes(dir.Posix("bird.out"))),
            std::string("{\"bones\":[]}\x01") + "bird.png#k#-01#00004#\nsize: 4,4\n\nother.png\nsize: 2,2\n");
  // One line for each file left out, naming it and what names it.
  EXPECT_EQ(
      pack.err,
      "kestool: warning: 'speech/hum.wav' (named by Texts 'Hum' in 'game/game.xod') is not packed; the packed "
      "game cannot read it\n"
      "kestool: warning: 'sounds/gone.wav' (named by a script text in 'game/game.xod') is not packed; the packed "
      "game cannot read it\n"
      "kestool: warning: the atlas 'game/skel/bird.atlas' names the page 'skel/other.png', which is not packed\n" +
          std::string(kPackLeavesScriptsToValidate));
  // The project on disk is left as it was.
  EXPECT_EQ(Text(ReadBytes(dir.Posix("game/game.xod"))),
            project("Music\\Shore.WAV", "./scenes/shore.png", "skel/bird.json", chime.c_str()));
}

// A project that does not load is not packed; the error names its place.
TEST(Kestool, PackOfABrokenProjectNamesTheFileAndTheLine) {
  TempDir dir;
  WriteText(dir.Posix("shore.png"), "shore");
  WriteText(dir.Posix("game.xod"), "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\">\n  <Scenes>\n");
  const ToolRun pack = Kestool(dir, {"pack", "out.kes", "shore.png", "game.xod"});
  EXPECT_EQ(pack.status, 1);
  // The element left open, where it opened, not the end of the file.
  EXPECT_NE(pack.err.find("the element Scenes is not closed; the file ends inside it (game.xod, line 3, column 3)"),
            std::string::npos)
      << pack.err;
  EXPECT_NE(pack.err.find("kestool: cannot load 'game.xod' as a project"), std::string::npos) << pack.err;
  EXPECT_NE(access(dir.Posix("out.kes").c_str(), F_OK), 0);
}

// A game whose last FILE is no project (as a folder packed whole may end) is
// refused with a line: the player would read a picture as its project. A
// container of another kind holds any files.
TEST(Kestool, AGameWhoseLastFileIsNoProjectIsRefused) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.Posix("game").c_str(), 0755), 0);
  WriteText(dir.Posix("game/a.xod"), "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"/>\n");
  WriteText(dir.Posix("game/b.png"), "picture");
  const ToolRun pack = Kestool(dir, {"pack", "out.kes", "game"});
  EXPECT_EQ(pack.status, 1);
  EXPECT_EQ(pack.err.rfind("kestool: the last FILE 'game/b.png' is no project (.xod, .xml), and the player reads the "
                           "last entry of a game as its project; name the project last, or pack a container of another "
                           "kind with --kind",
                           0),
            0u)
      << pack.err;
  EXPECT_NE(access(dir.Posix("out.kes").c_str(), F_OK), 0);
  const ToolRun other = Kestool(dir, {"pack", "scenes.kes", "--kind", "1", "game"});
  EXPECT_EQ(other.status, 0) << other.err;
  // Named last, the project is read; a project before it is named.
  const ToolRun again = Kestool(dir, {"pack", "out.kes", "game/a.xod", "game/b.png", "game/a.xod"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("kestool: warning: the project 'game/a.xod' is not the last FILE"), std::string::npos)
      << again.err;
}

// A project entry is packed only in a form the player reads it from: the flags
// that only chunks carry are refused outside them; what is packed loads from
// its entry as the player loads it.
TEST(Kestool, AProjectEntryIsPackedOnlyInAFormThePlayerReads) {
  TempDir dir;
  WriteText(dir.Posix("game.xod"),
            "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"><Scenes newId=\"1\" tableId=\"4\">"
            "<Scene name=\"Shore\" id=\"0\" order=\"0\"/></Scenes></KestraluneAdventure>\n");
  const struct {
    const char* flags;
    bool packed;
  } cases[] = {{"0", true},  {"2", true},  {"16", true}, {"17", true}, {"18", true},  {"20", true}, {"19", true},
               {"1", false}, {"3", false}, {"4", false}, {"8", false}, {"24", false}, {"65", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::remove(dir.Posix("out.kes").c_str());
    const ToolRun pack = Kestool(dir, {"pack", "out.kes", std::string("game.xod:") + c.flags});
    if (c.packed) {
      EXPECT_EQ(pack.status, 0) << pack.err;
      const ToolRun dump = Kestool(dir, {"dump", "out.kes", "--entry", "0", "Scenes"});
      EXPECT_EQ(dump.status, 0) << dump.err;
      EXPECT_NE(dump.out.find(" Shore\n"), std::string::npos) << dump.out;
    } else {
      EXPECT_EQ(pack.status, 1);
      EXPECT_EQ(pack.err, std::string("kestool: the project 'game.xod' cannot be packed with the flags ") + c.flags +
                              ": the player reads a project entry plain or scrambled (2), or chunked (16) and "
                              "then also compressed (1) or head-scrambled (4), never header-scrambled (8)\n");
      EXPECT_NE(access(dir.Posix("out.kes").c_str(), F_OK), 0);
    }
  }
}

// The base names of further containers stand beside the game file, never in
// it: naming one is no file left out.
TEST(Kestool, FurtherContainerNamesAreNoFilesLeftOut) {
  TempDir dir;
  WriteText(dir.Posix("shore.png"), "shore");
  WriteText(dir.Posix("game.xod"),
            "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\">"
            "<Game name=\"\" id=\"1\" order=\"1\" GameMovieComposedFiles=\"1\" GameMovieComposedFile=\"keeper\" "
            "GameSceneComposedFile=\"rooms\" GameIntro=\"videos/intro.ogv\"/></KestraluneAdventure>\n");
  const ToolRun pack = Kestool(dir, {"pack", "out.kes", "shore.png", "game.xod"});
  EXPECT_EQ(pack.status, 0) << pack.err;
  // The one file the project names that is not packed.
  EXPECT_EQ(pack.err,
            "kestool: warning: 'videos/intro.ogv' (named by the game object in 'game.xod') is not packed; the packed "
            "game cannot read it\n" +
                std::string(kPackLeavesScriptsToValidate));
}

// An unknown command is named before the usage.
TEST(Kestool, AnUnknownCommandIsNamed) {
  TempDir dir;
  const ToolRun run = Kestool(dir, {"frobnicate"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("kestool: unknown command 'frobnicate'\nusage:\n", 0), 0u) << run.err;
}

// Asked for with --help, -h or help, the usage is printed on standard output
// and is no failure; without a command it stays the answer on standard error.
TEST(Kestool, HelpPrintsTheUsageOnStandardOutput) {
  TempDir dir;
  const ToolRun bare = Kestool(dir, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  ASSERT_EQ(bare.err.rfind("usage:\n  kestool pack ", 0), 0u) << bare.err;
  for (const char* asked : {"--help", "-h", "help"}) {
    const ToolRun help = Kestool(dir, {asked});
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_EQ(help.err, "") << asked;
    EXPECT_EQ(help.out, bare.err) << asked;
  }
}

}  // namespace
