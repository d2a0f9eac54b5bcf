/*
 * Runs kestool on small project files and checks its exit status, its output and the exact wording
 * of its error text. Each test makes a Folder, puts a project in it, either through the database
 * API with SaveGameProject or as XML text, and then calls Kestool with bare file names and
 * inspects the ToolRun. Across the tests, status 0 goes with a run that did its work, warnings
 * included, 1 with input that is refused or missing, and 2 with arguments that do not fit the
 * command. Many expected messages carry a line and column, so the line breaks and attribute order
 * of the XML texts belong to what is tested.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/project_tools.h"
#include "schema/game_database.h"
#include "schema/schema_data.h"
#include "support/test_paths.h"
#include "tools/kestool_run.h"

namespace kestool_project_test {

namespace {

// A folder of its own under the build tree, removed with its files.
struct Folder {
  // Empty when the directory could not be made. A Folder is handed on by reference, because a
  // copy's destructor would delete the directory while the first one still uses it.
  std::string path;
  Folder() {
    // mkdtemp needs the name to end in six X characters and overwrites them in place, so the
    // pattern has to be a writable string and not a literal.
    std::string pattern = std::string(KES_BINARY_DIR) + "/kestool_project_XXXXXX";
    // On success the pattern now holds the name of the new directory; on failure mkdtemp returns
    // null and the path stays empty, which each test checks before it writes anything.
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Folder() {
    // The check for an empty path keeps a failed mkdtemp from turning into an rm of ''. The single
    // quotes let the build path hold spaces, though not a single quote.
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  // Plain joining with a slash. With an empty path it would give a name in the root directory,
  // such as /game.xod, which is why the tests stop first when the path is empty.
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The tests write files as dir / "game.xod" but pass just "game.xod" here, so the folder given to
// RunKestool is where those bare names are looked up. The messages then quote the bare name too,
// which keeps the expected texts free of the random folder name.
ToolRun Kestool(const Folder& dir, const std::vector<std::string>& args) { return RunKestool(dir.path, args); }

// Paths are held as UTF-8 strings in these tests; the project writer takes a TString, so the path
// is converted at that call.
TString Wide(const std::string& s) { return WideFromUtf8(s.c_str()); }

// A game with two scenes, saved as a project file.
std::string SaveGameProject(const Folder& dir) {
  TKestraluneGame db;
  // The binary form keeps no name for the game object.
  db.GetGameObject()->SetName(TString());
  // The order matters to the dump test: Lighthouse is made second and is expected to have id 1.
  for (const char16_t* name : {u"Harbour", u"Lighthouse"}) {
    TKesObjRef scene = db.CreateObject(schema::table::Scenes, db.GetGameObject(), -1, false);
    scene->SetName(TString(name));
  }
  std::string error;
  const std::string path = dir / "game.xod";
  // EXPECT and not ASSERT, because the ASSERT macros of gtest return without a value and cannot be
  // used in a function that returns a string. After a failed write the path is still returned, and
  // the caller's next steps fail in turn.
  EXPECT_TRUE(WriteProjectFile(db, Wide(path), false, TProjectForm::Xml, &error)) << error;
  return path;
}

// Walks through the three depths of dump, from the list of tables to the objects of one table to
// the fields of one object, and ends with an object that does not exist.
TEST(KestoolProject, DumpShowsTablesObjectsAndFields) {
  Folder dir;
  // ASSERT, so that the test ends here instead of writing to the root directory through an empty
  // path.
  ASSERT_FALSE(dir.path.empty());
  const std::string project = SaveGameProject(dir);

  ToolRun tables = Kestool(dir, {"dump", "game.xod"});
  ASSERT_EQ(tables.status, 0) << tables.err;
  EXPECT_NE(tables.out.find("-1 Game 1\n"), std::string::npos) << tables.out;
  // The line break in front pins the whole line: without it, a line such as "14 Scenes 2" would
  // match as well. The 2 counts the scenes SaveGameProject makes.
  EXPECT_NE(tables.out.find("\n4 Scenes 2\n"), std::string::npos) << tables.out;

  ToolRun objects = Kestool(dir, {"dump", "game.xod", "Scenes"});
  ASSERT_EQ(objects.status, 0) << objects.err;
  EXPECT_NE(objects.out.find(" Harbour\n"), std::string::npos) << objects.out;
  EXPECT_NE(objects.out.find(" Lighthouse\n"), std::string::npos) << objects.out;

  ToolRun fields = Kestool(dir, {"dump", "game.xod", "Scenes", "Lighthouse"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  // rfind with position 0 can match only at the very start, so this is a test for a prefix: the id
  // and name lines have to come first.
  EXPECT_EQ(fields.out.rfind("id 1\nname Lighthouse\n", 0), 0u) << fields.out;
  // Fields appear by their names in the project file, never as bare ids.
  EXPECT_EQ(fields.out.find("\nT"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("\nSceneSprite {path="), std::string::npos) << fields.out;

  ToolRun missing = Kestool(dir, {"dump", "game.xod", "Scenes", "Attic"});
  // An unknown object is a failure of the run, status 1, and the message names both the table and
  // the object asked for.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("table 'Scenes' has no object 'Attic'"), std::string::npos) << missing.err;
}

// Takes one project from XML to binary and back, then reads it out of a container. The round trip
// is compared byte for byte, so it also covers the order and layout of what the XML writer puts
// out.
TEST(KestoolProject, ConvertBetweenTheFormsAndFromAContainer) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  SaveGameProject(dir);
  // Read before any conversion, as the text the round trip has to give back. It can match only
  // because SaveGameProject clears the game object's name, which the binary form would lose.
  const std::string original = ReadWholeFile(dir / "game.xod");

  ToolRun toBinary = Kestool(dir, {"convert", "game.xod", "game.xob"});
  ASSERT_EQ(toBinary.status, 0) << toBinary.err;
  // The first four bytes show that the output really is the binary form; a convert that just
  // copied the XML would start with "<?xm" and fail here.
  EXPECT_EQ(ReadWholeFile(dir / "game.xob").substr(0, 4), "KBIN");
  ToolRun toXml = Kestool(dir, {"convert", "game.xob", "back.xod"});
  ASSERT_EQ(toXml.status, 0) << toXml.err;
  EXPECT_EQ(ReadWholeFile(dir / "back.xod"), original);

  // The project file packed as entry 1 of a container, chunked and scrambled.
  ToolRun pack = Kestool(dir, {"pack", "data.kes", "game.xob", "game.xod:18"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  // Entries count from 0 in the order given to pack: game.xob is entry 0 and game.xod is entry 1.
  // With --entry, the table name follows the entry number as it would follow a plain project file.
  ToolRun fromEntry = Kestool(dir, {"dump", "data.kes", "--entry", "1", "Scenes"});
  ASSERT_EQ(fromEntry.status, 0) << fromEntry.err;
  EXPECT_NE(fromEntry.out.find(" Lighthouse\n"), std::string::npos) << fromEntry.out;
  // The container holds entries 0 and 1, so 7 is out of range; the message gives the number of
  // entries there are.
  ToolRun badEntry = Kestool(dir, {"dump", "data.kes", "--entry", "7"});
  EXPECT_EQ(badEntry.status, 1);
  EXPECT_NE(badEntry.err.find("has 2 entries"), std::string::npos) << badEntry.err;

  // Status 2 is for calls that are wrong in themselves, such as convert without an output or two
  // options that exclude each other; status 1 is for well-formed calls whose file is not there.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"convert", "game.xod"}, 2},
      {{"convert", "game.xod", "x.xod", "--xml", "--binary"}, 2},
      {{"dump", "game.xod", "--savegame", "--project"}, 2},
      {{"dump", "missing.xod"}, 1},
      {{"convert", "missing.xod", "x.xod"}, 1},
  };
  for (const Case& c : cases) {
    // Reads the first two arguments, so a new case needs at least two or this line runs past the
    // end of its list.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(Kestool(dir, c.args).status, c.status);
  }
}

// A hand-written game whose values the player would take silently; line by
// line, so each warning's place is known.
const std::vector<std::string> kHandWritten = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<KestraluneAdventure version=\"198\">",
    "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Hand\">",
    "<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>",
    "<GameFirstScene id=\"5\" tableId=\"4\"/>",
    "</Game>",
    "<Fonts newId=\"1\" tableId=\"3\">",
    "<Font name=\"Text\" id=\"0\" order=\"0\" FontTrueTypeFont=\"maybe\"/>",
    "</Fonts>",
    "<Scenes newId=\"1\" tableId=\"4\">",
    "<Scene name=\"Room\" id=\"0\" order=\"0\"><SceneObjects><Link parentLink=\"T\" id=\"0\" tableId=\"6\"/>"
    "</SceneObjects></Scene>",
    "</Scenes>",
    "<Objects newId=\"1\" tableId=\"6\">",
    "<Object name=\"Sign\" id=\"0\" order=\"0\" ObjectFlavour=\"7\" ObjectScrollFactorX=\"4.5\" "
    "ObjectScrollFactorY=\" 40\">",
    "<ObjectPosition x=\"left\" y=\"420\"/>",
    "</Object>",
    "</Objects>",
    "<ActionParts newId=\"3\" tableId=\"8\">",
    "<ActionPart name=\"a\" id=\"0\" order=\"0\" ActionPartCommand=\"71\" ActionPartInt=\"forty\"/>",
    "<ActionPart name=\"b\" id=\"1\" order=\"1\" ActionPartCommand=\"71\" ActionPartInt=\"40x\"/>",
    "<ActionPart name=\"c\" id=\"2\" order=\"2\" ActionPartCommand=\"71\" ActionPartInt=\"0x10\"/>",
    "</ActionParts>",
    "</KestraluneAdventure>",
};

// Puts one element on each line of the file, so element i becomes file line i + 1. Neighbouring
// string literals without a comma between them are one element and therefore one line; a comma
// added there would shift the places of all that follows.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each value, attribute and link the player would take silently is one warning
// with its file, line, column, field and text, in validate, dump and pack; a
// first scene that does not exist is refused by validate and pack.
TEST(KestoolProject, HandWrittenMistakesAreWarnedWithTheirPlace) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  // The numbers come from taking each character's code less that of '0' as a decimal digit,
  // whatever the character is. For "4.5" the digits are 4, -2 and 5: 4, then 40 - 2 = 38, then 380
  // + 5 = 385. For " 40" the space counts as -16, giving -16, -156, -1560. For "40x" the x counts
  // as 72: 400 + 72 = 472.
  const struct {
    std::string text;  // field and text, as the line shows them and the file holds them
    std::string problem;
  } warnings[] = {
      {"FontTrueTypeFont=\"maybe\"", "is neither T nor F; it is read as false"},
      {"ObjectFlavour=\"7\"", "is no field of the table Objects; it is ignored"},
      {"ObjectScrollFactorX=\"4.5\"", "is not a whole number of 32 bits; it is read as 385"},
      {"ObjectScrollFactorY=\" 40\"", "is not a whole number of 32 bits; it is read as -1560"},
      {"x=\"left\"", "is not a whole number of 32 bits; it is read as 65908"},
      {"ActionPartInt=\"forty\"", "is not a whole number of 32 bits; it is read as 610353"},
      {"ActionPartInt=\"40x\"", "is not a whole number of 32 bits; it is read as 472"},
      {"ActionPartInt=\"0x10\"", "is not a whole number of 32 bits; it is read as 7210"},
      {"GameFirstScene", "(id=\"5\" tableId=\"4\") names no object: Scenes has no object 5"},
  };
  // Checks one run against the whole table: first that the number of warnings matches, then that
  // each one is there with its place. It counts only lines with the reader's prefix, so warnings
  // that start with "kestool: warning:" do not add to n.
  auto expectWarnings = [&](const ToolRun& run) {
    int n = 0;
    // Each search starts one character past the last hit, so the same warning is not counted
    // twice.
    for (size_t at = run.err.find("Warning reading project file: "); at != std::string::npos;
         at = run.err.find("Warning reading project file: ", at + 1))
      ++n;
    EXPECT_EQ(n, int(std::size(warnings))) << run.err;
    for (const auto& w : warnings) {
      // Finds the place from kHandWritten itself, so that no line or column has to be kept by hand
      // beside the table.
      size_t line = 0, column = std::string::npos;
      for (; line < kHandWritten.size() && column == std::string::npos; ++line)
        column = kHandWritten[line].find(w.text);
      // Catches a table entry whose text is not in kHandWritten. Inside the lambda, ASSERT leaves
      // only the lambda, and the test goes on with its next run.
      ASSERT_NE(column, std::string::npos) << w.text;
      const std::string place = "(hand.xod, line " + std::to_string(line) + ", column " + std::to_string(column + 1);
      // The name x alone would not tell which field is meant, so the message puts the element in
      // front of it. The search above still uses the bare attribute, and so the column is that of
      // x and not of ObjectPosition.
      const std::string shown = w.text == "x=\"left\"" ? "ObjectPosition " + w.text : w.text;
      EXPECT_NE(run.err.find("Warning reading project file: " + shown + " " + w.problem + " " + place + ")"),
                std::string::npos)
          << w.text << "\n"
          << run.err;
    }
  };
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // kestool is started. Opening the same name again later replaces the old content.
  std::ofstream(dir / "hand.xod") << Joined(kHandWritten);
  const std::string refusal = "The game's first scene (GameFirstScene) names object 5 of Scenes, which does not exist";

  ToolRun validate = Kestool(dir, {"validate", "hand.xod"});
  EXPECT_EQ(validate.status, 1);
  EXPECT_NE(validate.err.find("kestool: " + refusal), std::string::npos) << validate.err;
  expectWarnings(validate);

  // dump lists a table even though the first scene is missing: the status is 0 here, where
  // validate and pack give 1 for the same file.
  ToolRun dump = Kestool(dir, {"dump", "hand.xod", "ActionParts"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find(" a\n"), std::string::npos) << dump.out;
  expectWarnings(dump);

  ToolRun pack = Kestool(dir, {"pack", "hand.kes", "hand.xod"});
  EXPECT_EQ(pack.status, 1);
  EXPECT_NE(pack.err.find(refusal), std::string::npos) << pack.err;
  // A refused pack must leave no container behind, not even a partial one.
  EXPECT_FALSE(std::ifstream(dir / "hand.kes").good());
  expectWarnings(pack);

  // With the first scene there, the game validates and packs, warnings and
  // all; the hold time it leaves out is one of them.
  std::vector<std::string> fixed = kHandWritten;
  // Element 4 is the GameFirstScene line; an element added before it in kHandWritten means
  // changing this index. Object 0 of table 4 is the scene Room.
  fixed[4] = "<GameFirstScene id=\"0\" tableId=\"4\"/>";
  std::ofstream(dir / "hand.xod") << Joined(fixed);
  validate = Kestool(dir, {"validate", "hand.xod"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  EXPECT_NE(validate.err.find("kestool: warning: GameHoldTime is -1 in 'hand.xod': every click counts as a hold"),
            std::string::npos)
      << validate.err;
  // Still 9, but not the same 9: the warning about GameFirstScene is gone, which leaves 8 from the
  // reader, and the one about the hold time is added.
  EXPECT_NE(validate.err.find("'hand.xod' loads with 9 warning(s)"), std::string::npos) << validate.err;
  pack = Kestool(dir, {"pack", "hand.kes", "hand.xod"});
  EXPECT_EQ(pack.status, 0) << pack.err;
  // The warnings are shown by pack also when it succeeds.
  EXPECT_NE(pack.err.find("ActionPartInt=\"forty\" is not a whole number"), std::string::npos) << pack.err;

  // A file the program wrote validates without a line.
  SaveGameProject(dir);
  validate = Kestool(dir, {"validate", "game.xod"});
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.err, "");
}

// A colour written in another form than decimal and a misspelt attribute
// name: the warning says how a colour is written, or which field of the table
// was meant; the value stays as the reader's rules read it.
TEST(KestoolProject, MalformedColoursAndMisspeltFieldsSayWhatWasMeant) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  // Expected only behind values of colour fields. The examples follow from red being in the low
  // byte: red is 0x0000FF = 255 and blue is 0xFF0000 = 16711680.
  const std::string colourHint =
      "; a colour is written as the decimal value of 0xBBGGRR, red in the low byte (white 16777215, red 255, blue "
      "16711680)";
  // A case fills one of the three attribute slots and leaves the others empty. The colour values
  // follow the same digit rule as above: in "#ffffff" the # counts as -13 and each f as 54, giving
  // -13, -76, -706 and so on to -7000006.
  const struct {
    std::string font, object, game;  // attributes of the font, the object and the game
    std::string warning;             // its text after "Warning reading project file: "; empty: none
    std::string table, name, field;  // the value as dump lists it
  } cases[] = {
      {"FontColor=\"0xFFFFFF\"", "", "",
       "FontColor=\"0xFFFFFF\" is not a whole number of 32 bits; it is read as 74444442" + colourHint, "Fonts", "Text",
       "FontColor 74444442"},
      {"FontColor=\"#ffffff\"", "", "",
       "FontColor=\"#ffffff\" is not a whole number of 32 bits; it is read as -7000006" + colourHint, "Fonts", "Text",
       "FontColor -7000006"},
      {"FontColor=\"16777215\"", "", "", "", "Fonts", "Text", "FontColor 16777215"},
      // Not a colour: no word about colours.
      {"FontSize=\"0x10\"", "", "", "FontSize=\"0x10\" is not a number; it is read as 0", "Fonts", "Text",
       "FontSize 0"},
      {"", "ObjectConditonNegate=\"T\"", "",
       "ObjectConditonNegate=\"T\" is no field of the table Objects; it is ignored; did you mean "
       "ObjectConditionNegate?",
       "Objects", "Sign", "ObjectConditionNegate false"},
      {"", "objectconditionnegate=\"T\"", "",
       "objectconditionnegate=\"T\" is no field of the table Objects; it is ignored; did you mean "
       "ObjectConditionNegate?",
       "Objects", "Sign", "ObjectConditionNegate false"},
      {"", "", "GameGameNme=\"Mine\"",
       "GameGameNme=\"Mine\" is no field of the game; it is ignored; did you mean GameGameName?", "", "", ""},
      // Nothing is that near: no guess.
      {"", "ObjectFlavour=\"7\"", "", "ObjectFlavour=\"7\" is no field of the table Objects; it is ignored (", "", "",
       ""},
  };
  // Each case writes the file anew with a single odd attribute. GameHoldTime is set to 600 and the
  // first scene exists, so that no other warning can join the one that is counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font + c.object + c.game);
    std::ofstream(dir / "colour.xod")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
           "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Colours\" GameHoldTime=\"600\" "
        << c.game
        << ">\n<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
           "<GameFirstScene id=\"0\" tableId=\"4\"/>\n</Game>\n"
           "<Fonts newId=\"1\" tableId=\"3\">\n<Font name=\"Text\" id=\"0\" order=\"0\" "
        << c.font
        << "/>\n</Fonts>\n<Scenes newId=\"1\" tableId=\"4\">\n<Scene name=\"Room\" id=\"0\" order=\"0\"/>\n"
           "</Scenes>\n<Objects newId=\"1\" tableId=\"6\">\n<Object name=\"Sign\" id=\"0\" order=\"0\" "
        << c.object << "/>\n</Objects>\n</KestraluneAdventure>\n";
    const ToolRun validate = Kestool(dir, {"validate", "colour.xod"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    if (c.warning.empty()) {
      EXPECT_EQ(validate.err, "");
    } else {
      EXPECT_NE(validate.err.find("Warning reading project file: " + c.warning), std::string::npos) << validate.err;
      EXPECT_NE(validate.err.find("'colour.xod' loads with 1 warning(s)"), std::string::npos) << validate.err;
    }
    // Cases without a table have no stored value to look up, since the odd attribute was ignored;
    // they end with the check of the warning.
    if (c.table.empty()) continue;
    const ToolRun dump = Kestool(dir, {"dump", "colour.xod", c.table, c.name});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // The line breaks on both sides make this match a whole line, so a longer number that starts
    // with the same digits does not pass.
    EXPECT_NE(dump.out.find("\n" + c.field + "\n"), std::string::npos) << dump.out;
  }
}

// What the player would meet past the reader: a picture or sound the
// project names that is not there, a Lua text that does not compile, a
// listed script block without code. Each is one warning naming the file,
// the object and, for Lua, the script's name and line; with every file in
// place and the texts mended, validate says nothing.
TEST(KestoolProject, ValidateNamesMissingFilesLuaThatDoesNotCompileAndBlocksWithoutCode) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  // Builds the project from three varying parts. The script and part texts land inside quoted
  // attributes and must come already escaped for XML; block follows directly after order="0", so
  // it has to be empty or start with a space.
  const auto project = [](const std::string& script, const std::string& part, const std::string& block) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
           "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Checks\" GameHoldTime=\"600\">\n"
           "<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
           "<GameFirstScene id=\"0\" tableId=\"4\"/>\n"
           "<GameScriptLinks><Link parentLink=\"T\" id=\"0\" tableId=\"30\"/></GameScriptLinks>\n"
           "<GameBlockContainers><Link parentLink=\"T\" id=\"0\" tableId=\"40\"/></GameBlockContainers>\n"
           "</Game>\n<Scenes newId=\"1\" tableId=\"4\">\n<Scene name=\"Room\" id=\"0\" order=\"0\">"
           "<SceneSprite path=\"scenes/room.png\" Transparency=\"2\"/></Scene>\n</Scenes>\n"
           "<ActionParts newId=\"2\" tableId=\"8\">\n"
           "<ActionPart name=\"Knock\" id=\"0\" order=\"0\" ActionPartCommand=\"24\" "
           "ActionPartPath=\"sounds/Knock.wav\"/>\n"
           "<ActionPart name=\"Count\" id=\"1\" order=\"1\" ActionPartCommand=\"138\" ActionPartString=\"" +
           part +
           "\"/>\n</ActionParts>\n<Scripts newId=\"1\" tableId=\"30\">\n"
           "<Script name=\"Start-up\" id=\"0\" order=\"0\" ScriptType=\"1\" ScriptScript=\"" +
           script +
           "\"/>\n</Scripts>\n<BlockContainers newId=\"1\" tableId=\"40\">\n"
           "<BlockContainer name=\"Movers\" id=\"0\" order=\"0\"" +
           block + "/>\n</BlockContainers>\n</KestraluneAdventure>\n";
  };
  std::ofstream(dir / "checks.xod") << project("x = 1&lt;br/&gt;y = 2&lt;br/&gt;z = {.}", "count = count +", "");
  const ToolRun run = Kestool(dir, {"validate", "checks.xod"});
  // All five findings are warnings, so validate still passes.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string warnings[] = {
      "kestool: warning: 'scenes/room.png' (named by Scenes 'Room' in 'checks.xod') does not exist; the player "
      "cannot open it\n",
      "kestool: warning: 'sounds/Knock.wav' (named by ActionParts 'Knock' in 'checks.xod') does not exist; the player "
      "cannot open it\n",
      "kestool: warning: the Lua script 'Start-up' (Scripts, id 0) in 'checks.xod' does not compile as Lua, at line 3: "
      "unexpected symbol near '.'\n",
      "kestool: warning: the Lua text of the action part 'Count' (ActionParts, id 1) in 'checks.xod' does not compile "
      "as Lua, at line 1: unexpected symbol near <eof>\n",
      "kestool: warning: the script block 'Movers' (BlockContainers, id 0) in 'checks.xod' has no code; name its Tavro "
      "source as BlockContainerCode=\"tavro:FILE.tav\", which pack compiles\n",
      "kestool: 'checks.xod' loads with 5 warning(s)\n",
  };
  for (const std::string& w : warnings) EXPECT_NE(run.err.find(w), std::string::npos) << w << run.err;

  // Source text where compiled code belongs is named too.
  std::ofstream(dir / "checks.xod") << project("x = 1", "count = 1", " BlockContainerCode=\"class Mover { }\"");
  const ToolRun source = Kestool(dir, {"validate", "checks.xod"});
  EXPECT_NE(source.err.find("kestool: warning: the script block 'Movers' (BlockContainers, id 0) in 'checks.xod' "
                            "holds no compiled code, which starts with '#'"),
            std::string::npos)
      << source.err;
  // Script and action part compile now, so what remains is the missing picture, the missing sound
  // and the block.
  EXPECT_NE(source.err.find("loads with 3 warning(s)"), std::string::npos) << source.err;

  // The files there (a name in another letter case is found as the player
  // finds it), the texts mended, the block's source compiled: nothing to say.
  ASSERT_EQ(std::system(("mkdir -p '" + dir / "scenes" + "' '" + dir / "sounds" + "'").c_str()), 0);
  std::ofstream(dir / "scenes/room.png") << "a picture";
  // Written in lower case on purpose, while the project names sounds/Knock.wav; validate must find
  // it all the same.
  std::ofstream(dir / "sounds/knock.wav") << "a sound";
  std::ofstream(dir / "movers.tav") << "class Mover { }\n";
  std::ofstream(dir / "checks.xod") << project("x = 1&lt;br/&gt;y = 2", "count = 1",
                                               " BlockContainerCode=\"tavro:movers.tav\"");
  const ToolRun clean = Kestool(dir, {"validate", "checks.xod"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

// A hand-written game whose GameHoldTime, as the file gives it.
std::string HoldProject(const std::string& holdTime) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
         "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Hold\"" +
         holdTime +
         ">\n<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
         "<GameFirstScene id=\"0\" tableId=\"4\"/>\n</Game>\n"
         "<Scenes newId=\"1\" tableId=\"4\">\n<Scene name=\"Room\" id=\"0\" order=\"0\"/>\n</Scenes>\n"
         "</KestraluneAdventure>\n";
}

// A hold time of 0 or less (left out, the file's -1) keeps the value read,
// where every click counts as a hold: validate says so once, and passes.
TEST(KestoolProject, ValidateWarnsOnceOfAHoldTimeOfZeroOrLess) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  // The cases lie on both sides of the limit: 0 is warned about and 1 is not. Without the
  // attribute the value is -1.
  const struct {
    std::string attribute;
    std::string warned;  // the value the warning names; empty: none
  } cases[] = {
      {"", "-1"},
      {" GameHoldTime=\"0\"", "0"},
      {" GameHoldTime=\"-20\"", "-20"},
      {" GameHoldTime=\"1\"", ""},
      {" GameHoldTime=\"600\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    std::ofstream(dir / "hold.xod") << HoldProject(c.attribute);
    const ToolRun validate = Kestool(dir, {"validate", "hold.xod"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    if (c.warned.empty()) {
      EXPECT_EQ(validate.err, "");
      continue;
    }
    // Compares the whole error text and not just a part of it, which is what shows that the
    // warning comes once and nothing else is printed.
    EXPECT_EQ(validate.err, "kestool: warning: GameHoldTime is " + c.warned +
                                " in 'hold.xod': every click counts as a hold: buttons and dialog choices take no "
                                "click; a new game's value is 600\nkestool: 'hold.xod' loads with 1 warning(s)\n");
  }
}

// An element whose name is no word of the format ends the reading of what
// follows it where it stands. The error gives the name it most likely
// meant there and what was not read, and validate fails on it.
TEST(KestoolProject, AMisspeltElementIsNamedWithWhatItMeantAndValidateFails) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  const auto project = [](const std::string& scenes, const std::string& object) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
           "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Typo\" GameHoldTime=\"600\">\n"
           "<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
           "<GameFirstScene id=\"0\" tableId=\"4\"/>\n</Game>\n" +
           scenes + "\n<Objects newId=\"1\" tableId=\"6\">\n" + object + "\n</Objects>\n</KestraluneAdventure>\n";
  };
  const std::string scenes =
      "<Scenes newId=\"1\" tableId=\"4\"><Scene name=\"Room\" id=\"0\" order=\"0\"><SceneObjects><Link "
      "parentLink=\"T\" id=\"0\" tableId=\"6\"/></SceneObjects></Scene></Scenes>";
  // This tag is 37 characters long. An element right after it has its < in column 38 and its name
  // in column 39, the column the messages give; <ObjectPolygon> takes 15 more, which puts piont in
  // column 54.
  const std::string sign = "<Object name=\"Sign\" id=\"0\" order=\"0\">";
  const std::string fields =
      "<ObjectPosition x=\"320\" y=\"420\"/><ObjectPolygon><point x=\"1\" y=\"1\"/></ObjectPolygon></Object>";
  const struct {
    const char* what;
    std::string scenes, object;
    std::string error;  // after "Error reading project file. Found unknown tag: "
    // True unless a case says otherwise; only the misspelt table sets it to false, since there the
    // whole file is refused and not just a part left out.
    bool loads = true;  // false: a structural error refuses the whole file
  } cases[] = {
      {"a field", scenes, sign + "<ObjectConditon id=\"0\" tableId=\"10\"/>" + fields,
       "ObjectConditon; did you mean ObjectCondition? What follows it in Object 'Sign' is not read: ObjectPosition, "
       "ObjectPolygon. (typo.xod, line 9, column 39)"},
      {"a table", "<Scens newId=\"1\" tableId=\"4\"/>", sign + fields,
       "Scens; did you mean Scenes? What follows it in KestraluneAdventure is not read: Objects. (typo.xod, line 7, "
       "column 2)",
       false},
      {"an object", scenes, "<Objet name=\"Sign\" id=\"0\" order=\"0\"/>",
       "Objet; did you mean Object? (typo.xod, line 9, column 2)"},
      {"an item of a list", scenes,
       sign + "<ObjectPolygon><piont x=\"1\" y=\"1\"/><point x=\"2\" y=\"2\"/>"
              "</ObjectPolygon></Object>",
       "piont; did you mean point? What follows it in ObjectPolygon is not read: point. (typo.xod, line 9, column "
       "54)"},
      {"nothing near", scenes, sign + "<Flavour/>" + fields,
       "Flavour. What follows it in Object 'Sign' is not read: ObjectPosition, ObjectPolygon. (typo.xod, line 9, "
       "column 39)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "typo.xod") << project(c.scenes, c.object);
    const ToolRun validate = Kestool(dir, {"validate", "typo.xod"});
    EXPECT_EQ(validate.status, 1) << validate.err;
    // The line break after the error text pins its end, so a suggestion or a list of unread
    // elements that should not be there makes the check fail.
    EXPECT_NE(validate.err.find("Error reading project file. Found unknown tag: " + c.error + "\n"), std::string::npos)
        << validate.err;
    if (!c.loads) {
      EXPECT_NE(validate.err.find("kestool: cannot load 'typo.xod' as a project\n"), std::string::npos) << validate.err;
      continue;
    }
    // The text stops before the number of warnings, which this loop leaves open; the number of
    // errors has to be exactly one.
    EXPECT_NE(validate.err.find("kestool: 'typo.xod' loads with 1 error(s) and "), std::string::npos) << validate.err;
    EXPECT_NE(validate.err.find("kestool: 'typo.xod' is not whole: what the error(s) above name as not read is left "
                                "out of the game\n"),
              std::string::npos)
        << validate.err;
  }
  // A misspelt object leaves its table's later objects unread, and no more:
  // the tables after it are read whole.
  const std::string tablesAfter =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
      "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Typo\" GameHoldTime=\"600\">\n"
      "<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
      "<GameFirstScene id=\"0\" tableId=\"4\"/>\n</Game>\n"
      "<Objects newId=\"2\" tableId=\"6\">\n<Objet name=\"Sign\" id=\"0\" order=\"0\"><ObjectPosition x=\"1\" "
      "y=\"2\"/></Objet>\n<Object name=\"Door\" id=\"1\" order=\"1\"/>\n</Objects>\n"
      "<Scenes newId=\"1\" tableId=\"4\"><Scene name=\"Room\" id=\"0\" order=\"0\"/></Scenes>\n"
      "<Characters newId=\"1\" tableId=\"0\"><Character name=\"Hero\" id=\"0\" order=\"0\"/></Characters>\n"
      "</KestraluneAdventure>\n";
  std::ofstream(dir / "typo.xod") << tablesAfter;
  const ToolRun misspeltObject = Kestool(dir, {"validate", "typo.xod"});
  EXPECT_EQ(misspeltObject.status, 1) << misspeltObject.err;
  EXPECT_NE(misspeltObject.err.find("Found unknown tag: Objet; did you mean Object? What follows it in Objects is not "
                                    "read: Object. (typo.xod, line 8, column 2)\n"),
            std::string::npos)
      << misspeltObject.err;
  // The misspelt element has an ObjectPosition inside it. With no object made for it, that child
  // must not bring up a second error.
  EXPECT_EQ(misspeltObject.err.find("Tried to access invalid field"), std::string::npos) << misspeltObject.err;
  EXPECT_NE(misspeltObject.err.find("loads with 1 error(s) and 0 warning(s)"), std::string::npos) << misspeltObject.err;
  for (const char* table : {"Objects", "Scenes", "Characters"}) {
    SCOPED_TRACE(table);
    const ToolRun dump = Kestool(dir, {"dump", "typo.xod", table});
    EXPECT_EQ(dump.status, 0) << dump.err;
    // An empty name stands for a table that must come out empty. That is Objects, where Door is
    // lost too because it follows the misspelt element.
    const std::string name = std::string(table) == "Scenes"       ? " Room\n"
                             : std::string(table) == "Characters" ? " Hero\n"
                                                                  : "";
    if (!name.empty()) EXPECT_NE(dump.out.find(name), std::string::npos) << dump.out;
    if (name.empty()) EXPECT_EQ(dump.out, "") << "no object is made of the misspelt one, nor of those after it";
  }

  // Spelt right, the same game validates without a word.
  std::ofstream(dir / "typo.xod") << project(scenes, sign + "<ObjectCondition id=\"0\" tableId=\"10\"/>" + fields);
  const ToolRun fixed = Kestool(dir, {"validate", "typo.xod"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  // One kind of warning is still expected: ObjectCondition names object 0 of table 10, and this
  // project has no such table. It does not change the status.
  EXPECT_NE(fixed.err.find("names no object"), std::string::npos) << fixed.err;
  // Leaving off the first letter makes one search cover both "Error" and "error".
  EXPECT_EQ(fixed.err.find("rror"), std::string::npos) << fixed.err;
}

// XML that ends inside an element left open names that element, where it
// opened, on one line; validate fails on it.
TEST(KestoolProject, AnElementLeftOpenIsNamedWhereItOpened) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  std::string text = HoldProject(" GameHoldTime=\"600\"");
  // Has to be the same, character for character, as the element in HoldProject. If it is not
  // found, find gives npos and replace throws std::out_of_range.
  const std::string scene = "<Scene name=\"Room\" id=\"0\" order=\"0\"/>";
  // Turns the self-closing element into an opening tag, so the next thing to close is Scenes while
  // Scene is still open.
  text.replace(text.find(scene), scene.size(), "<Scene name=\"Room\" id=\"0\" order=\"0\">");
  std::ofstream(dir / "open.xod") << text;
  const ToolRun validate = Kestool(dir, {"validate", "open.xod"});
  EXPECT_EQ(validate.status, 1) << validate.err;
  EXPECT_NE(validate.err.find("Failed to read buffer of project file. File is corrupt. Error: the element Scene is "
                              "not closed; the file ends inside it ("),
            std::string::npos)
      << validate.err;
  // Here the column is that of the < itself, 1, while the message about an unknown tag counts from
  // the name behind it. The place is checked apart from the message above, so whatever stands
  // between the bracket and the file name is left open.
  EXPECT_NE(validate.err.find("open.xod, line 8, column 1)\n"), std::string::npos) << validate.err;
  EXPECT_EQ(validate.err.find("Position:"), std::string::npos) << validate.err;
}

}  // namespace

}  // namespace kestool_project_test
