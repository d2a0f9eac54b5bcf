/*
 * Runs project documents through the reader and checks the return value, the captured log and what
 * the database holds afterwards. Most tests wrap an XML fragment with Project and Scenes, write it
 * to a temporary file and load it with db.Load into a TEveryKindDb. Tests that call
 * TProjectFileReader directly must name the target with SetDatabase first, because the reader
 * keeps its database and the first phase's document in static state. A second-phase read works on
 * the document kept by a successful first phase. The remaining tests call the value parsers,
 * LoadXMLDocument and the nesting check XmlNestingWithin on their own.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "objectmodel/data_group.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/project_document.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/support/every_kind_db.h"
#include "objectmodel/support/project_files.h"
#include "objectmodel/support/two_table_db.h"
#include "objectmodel/table.h"
#include "support/log_capture.h"

namespace project_reader_test {

using namespace everykind;
using namespace projfiles;

namespace {

// Narrow form, so that texts can be compared with std::string and printed in failure messages.
std::string Utf8(const TString& s) { return Utf8FromWide(s); }

// One leading minus is taken as the sign; after it each character c adds c - '0' to ten times the
// value so far, digit or not. "12a" gives 12 * 10 + 49 = 169, and " 1" gives -16 * 10 + 1 = -159.
// In "--1" the second minus counts as the digit -3, so -29 is negated to 29. An empty text or a
// lone minus gives 0.
TEST(ProjectReader, StringToIntTakesEveryCharacterAsADigit) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"-45", -45},
      {"", 0},
      {"-", 0},
      {"007", 7},
      {"12a", 169},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      // Beyond 32 bits the value wraps, as the colour texts above 2^31 rely on.
      {"2147483648", INT_MIN},
      {"4294967295", -1},
      {"4294967296001", 1},
      {"99999999999999999999", 1661992959},
      {" 1", (' ' - '0') * 10 + 1},
      {"+1", ('+' - '0') * 10 + 1},
      {"--1", -((('-' - '0') * 10) + 1)},
  };
  for (const Case& c : cases) {
    // The text is passed as a begin and an end pointer, so the end is given by the caller.
    EXPECT_EQ(StringToInt(c.text, c.text + std::strlen(c.text)), c.value) << "'" << c.text << "'";
  }
}

TEST(ProjectReader, ScalarTexts) {
  struct BoolCase {
    const char* text;
    bool value;
  } bools[] = {{"T", true}, {"t", true}, {"true", false}, {"1", false}, {"F", false}, {"", false}, {"TT", false}};
  // Only the single letters T and t are true; "TT" and "true" are false. The variable starts as
  // the opposite of the expected value, so a parse that wrote nothing would fail the check.
  for (const BoolCase& c : bools) {
    bool v = !c.value;
    ParseLoadedScalar(c.text, c.text + std::strlen(c.text), kFieldBool, &v);
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct FloatCase {
    const char* text;
    float value;
  } floats[] = {{"1.5", 1.5f},  {"-0.250000", -0.25f}, {"", 0.0f},  {"abc", 0.0f},      {"2.5x", 2.5f},
                {"  +3", 3.0f}, {"1e3", 1000.0f},      {"-", 0.0f}, {"1e999", INFINITY}};
  // Reading stops at the first character that fits no number, so "2.5x" gives 2.5. Starting from 7
  // shows that "" and "abc" do store 0 instead of leaving the variable alone. Too large a value
  // becomes infinity. The expected values are exact in binary, which is why plain equality works.
  for (const FloatCase& c : floats) {
    float v = 7.0f;
    ParseLoadedScalar(c.text, c.text + std::strlen(c.text), kFieldFloat, &v);
    EXPECT_EQ(v, c.value) << c.text;
  }
  // The field kind decides about separators: a path has its backslashes turned into slashes, while
  // a string keeps the same text unchanged.
  TCompactString path;
  const char text[] = "a\\b\\c.png";
  ParseLoadedScalar(text, text + std::strlen(text), kFieldPath, &path);
  EXPECT_STREQ(path.c_str(), "a/b/c.png");
  TCompactString plain;
  ParseLoadedScalar(text, text + std::strlen(text), kFieldString, &plain);
  EXPECT_STREQ(plain.c_str(), text);
}

// Documents written for one case each: the outcome, a log line and what the
// database holds afterwards.
struct WalkCase {
  const char* name;
  std::string xml;
  bool ok;
  std::string logPart;  // empty: no line expected
  // Runs only after a successful load; the refused documents leave it null.
  std::function<void(TEveryKindDb&)> check;
};

std::string Project(const std::string& scenes, const std::string& rootAttributes = "version=\"198\"") {
  return "<KestraluneAdventure projectType=\"0\" revision=\"1\" " + rootAttributes + ">" + "<Game Title=\"g\"/>" +
         scenes + "</KestraluneAdventure>";
}
// Table id 0 is the one the reader expects for Scenes; without it the whole document is refused.
std::string Scenes(const std::string& objects) {
  return "<Scenes newId=\"0\" versionedId=\"-1\" tableId=\"0\">" + objects + "</Scenes>";
}

// An error of the document's structure names the file, the line and the
// column of the element it is about.
TEST(ProjectReader, StructureErrorsNameTheirPlace) {
  const std::string path = TempPath("place.xod");
  // The column is that of the element's name, not of its opening bracket: with two spaces before
  // it, "<SaveGame" has the bracket in column 3 and is reported at column 4. A missing tableId
  // shows up in the messages as -2.
  const struct {
    std::string xml;
    std::string line;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n  <SaveGame version=\"198\"/>\n",
       "Expected tag KestraluneAdventure but found SaveGame (" + path + ", line 2, column 4)"},
      {Project("\n<Scenes newId=\"0\">\n</Scenes>"),
       "Table Scenes has invalid identifier. Expected identifier 0 but found -2. (" + path + ", line 2, column 2)"},
      {Project("\n\n  <Scene tableId=\"0\"></Scene>"),
       "Failed to get table Scene (identifier -2). (" + path + ", line 3, column 4)"},
  };
  for (const auto& c : cases) {
    TEveryKindDb db;
    WriteText(path, c.xml);
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has("Error reading project file. " + c.line)) << log.Joined();
  }
}

TEST(ProjectReader, WalkEdgeCases) {
  const std::string prefix = "Error reading project file. ";
  // Each case can look for one log line, which is why the first two load the same document: one
  // looks for the wrong tag, the other for the missing version. A refused document has no check,
  // because the loop below compares the whole database instead.
  std::vector<WalkCase> cases = {
      {"root without version", "<KestraluneAdventure><Game/></KestraluneAdventure>", false,
       prefix + "Expected tag KestraluneAdventure but found Game", nullptr},
      {"root without version says so", "<KestraluneAdventure><Game/></KestraluneAdventure>", false,
       prefix + "Missing file version.", nullptr},
      {"wrong root", "<SaveGame version=\"198\"/>", false,
       prefix + "Expected tag KestraluneAdventure but found SaveGame", nullptr},
      {"table without tableId", Project("<Scenes newId=\"0\"></Scenes>"), false,
       prefix + "Table Scenes has invalid identifier. Expected identifier 0 but found -2.", nullptr},
      {"table id of another table", Project("<Scenes tableId=\"21\"></Scenes>"), false,
       prefix + "Table Scenes has invalid identifier. Expected identifier 0 but found 21.", nullptr},
      {"unknown table", Project("<Scene tableId=\"0\"></Scene>"), false,
       prefix + "Failed to get table Scene (identifier -2).", nullptr},
      {"unknown field attribute", Project(Scenes("<Scene id=\"4\" name=\"r\" Image=\"x\" Count=\"5\"/>")), true,
       "Tried to access invalid field",
       [](TEveryKindDb& db) {
         // Image is no field of the table, yet it costs only itself: the name before it and Count
         // after it are both read.
         ASSERT_TRUE(db.Scene(4));
         EXPECT_EQ(db.Scene(4).GetInt(SceneInt), 5);
         EXPECT_EQ(db.Scene(4).GetName(), TCompactString("r"));
       }},
      {"bool texts",
       Project(Scenes("<Scene id=\"0\" Flag=\"t\"><Switches><value value=\"t\"/><value value=\"T\"/>"
                      "<value value=\"true\"/></Switches></Scene><Scene id=\"1\" Flag=\"true\"/>"
                      "<Scene id=\"2\" Flag=\"1\"/>")),
       true, "",
       [](TEveryKindDb& db) {
         // As an attribute the lower-case "t" is true, but "true" and "1" are not.
         EXPECT_TRUE(db.Scene(0).GetBool(SceneBool));
         EXPECT_FALSE(db.Scene(1).GetBool(SceneBool));
         EXPECT_FALSE(db.Scene(2).GetBool(SceneBool));
         TBoolList bits;
         ASSERT_EQ(db.Scene(0).GetBools(SceneBools, bits), 3);
         // List items are stricter than attributes: here the lower-case "t" is false and only "T"
         // sets the bit.
         EXPECT_FALSE(bits.Get(0));
         EXPECT_TRUE(bits.Get(1));
         EXPECT_FALSE(bits.Get(2));
       }},
      {"integer texts", Project(Scenes("<Scene id=\"0\" Count=\"12a\"/><Scene id=\"1\" Count=\"-\"/>")), true, "",
       [](TEveryKindDb& db) {
         EXPECT_EQ(db.Scene(0).GetInt(SceneInt), 169);
         EXPECT_EQ(db.Scene(1).GetInt(SceneInt), 0);
       }},
      {"inverted rectangle keeps the previous width",
       Project(Scenes("<Scene id=\"0\"><Bounds top=\"1\" left=\"10\" bottom=\"5\" right=\"9\"/>"
                      "<Areas><rect top=\"0\" left=\"3\" bottom=\"-5\" right=\"4\"/></Areas></Scene>")),
       true, "",
       [](TEveryKindDb& db) {
         // Edges are inclusive, so top 1 and bottom 5 give height 5 - 1 + 1 = 5, and left 3 and
         // right 4 give width 2. An inverted pair doesn't give a negative size: top 0 with bottom
         // -5 leaves the height at 0 where the formula would give -4.
         const TRect& r = db.Scene(0).GetRect(SceneRect);
         EXPECT_EQ(r.x, 10);
         EXPECT_EQ(r.y, 1);
         EXPECT_EQ(r.width, 0);
         EXPECT_EQ(r.height, 5);
         TRectList areas;
         ASSERT_EQ(db.Scene(0).GetRects(SceneRects, areas), 1);
         EXPECT_EQ(areas[0].width, 2);
         EXPECT_EQ(areas[0].height, 0);
       }},
      {"rectangle edges at the limits",
       Project(Scenes("<Scene id=\"0\"><Bounds top=\"-2147483648\" left=\"-2147483648\" bottom=\"2147483647\" "
                      "right=\"2147483647\"/></Scene>")),
       true, "", [](TEveryKindDb& db) { EXPECT_EQ(db.Scene(0).GetRect(SceneRect).width, 0); }},
      {"sprite with a transparent child",
       Project(Scenes(
           "<Scene id=\"0\"><Picture path=\"a\\b.png\" pause=\"3\" Transparency=\"1\" TranspColor=\"4294967295\">"
           "<position x=\"5\"/><transparent/><cutting/></Picture></Scene>")),
       true, "",
       [](TEveryKindDb& db) {
         // The colour 4294967295 doesn't fit a signed 32-bit integer; it wraps to -1, whose bits
         // are the expected 0xFFFFFFFF. The position has no y, which counts as 0 here, and the
         // transparent and cutting children are accepted beside it.
         const TSprite& s = db.Scene(0).GetSprite(SceneSprite);
         EXPECT_STREQ(s.GetPath().c_str(), "a/b.png");
         EXPECT_EQ(s.GetPause(), 3);
         EXPECT_EQ(s.GetTranspColor(), 0xFFFFFFFFu);
         EXPECT_EQ(s.GetPosition(), TPoint(5, 0));
       }},
      {"sprite with another child", Project(Scenes("<Scene id=\"0\"><Picture><frame/></Picture></Scene>")), false,
       prefix + "Failed to read sprite. Expected tag position but found frame.", nullptr},
      {"sprite list items",
       Project(Scenes("<Scene id=\"0\"><Frames><sprite name=\"a\"><position x=\"1\" y=\"2\"/></sprite>"
                      "<sprite path=\"c\\d\"/></Frames></Scene>")),
       true, "",
       [](TEveryKindDb& db) {
         // Every item starts from defaults: the second sprite has no pause and gets 0, and nothing
         // of the first item carries over to it.
         TSpriteList frames;
         ASSERT_EQ(db.Scene(0).GetSprites(SceneSprites, frames), 2);
         EXPECT_EQ(frames[0].GetPosition(), TPoint(1, 2));
         EXPECT_STREQ(frames[1].GetPath().c_str(), "c/d");
         EXPECT_EQ(frames[1].GetPause(), 0);
       }},
      {"list items by their attributes",
       Project(Scenes("<Scene id=\"0\"><Numbers><int int=\"4\"/><int value=\"9\"/><x int=\"-3\"/></Numbers>"
                      "<Words><path text=\"a\\b\"/><path path=\"c\"/><path/></Words>"
                      "<Files><path path=\"x\\y\"/><path text=\"no\"/></Files>"
                      "<Weights><float float=\"0.5\"/></Weights><Spots><point x=\"3\"/></Spots>"
                      "<Lines><text Text=\"hi\" path=\"s.ogg\" int=\"2\"/><text/></Lines></Scene>")),
       true, "",
       [](TEveryKindDb& db) {
         // An item counts by its attribute, not by its element name: <x int="-3"/> is taken, while
         // <int value="9"/> lacks the expected attribute and is dropped without leaving a gap.
         TKesObjRef r = db.Scene(0);
         TIntList ints;
         r.GetInts(SceneInts, ints);
         EXPECT_EQ(ints, (TIntList{4, -3}));
         TStringList words, files;
         // A string item may carry its text in either text or path and keeps its backslash; the
         // item with neither is dropped. The path list below takes only path and turns the
         // backslash into a slash.
         ASSERT_EQ(r.GetStrs(SceneStrings, words), 2);
         EXPECT_STREQ(words[0].c_str(), "a\\b");
         ASSERT_EQ(r.GetPaths(ScenePaths, files), 1);
         EXPECT_STREQ(files[0].c_str(), "x/y");
         TFloatList weights;
         r.GetFloats(SceneFloats, weights);
         EXPECT_EQ(weights, (TFloatList{0.5f}));
         TPointList spots;
         r.GetPoints(ScenePoints, spots);
         ASSERT_EQ(spots.size(), 1u);
         // A coordinate missing from a point list item is -1, unlike the 0 of a sprite's position.
         EXPECT_EQ(spots[0], TPoint(3, -1));
         TTextList lines;
         // Text lists drop nothing: the empty <text/> still makes an entry, with language -1. For
         // the first entry the language comes from the attribute int.
         ASSERT_EQ(r.GetTexts(SceneTexts, lines), 2);
         EXPECT_STREQ(lines[0].text.c_str(), "hi");
         EXPECT_STREQ(lines[0].sound.c_str(), "s.ogg");
         EXPECT_EQ(lines[0].language, 2);
         EXPECT_EQ(lines[1].language, -1);
       }},
      {"unknown element ends its sibling list",
       Project(Scenes("<Scene id=\"0\" Count=\"1\"><Mystery/><Anchor x=\"4\" y=\"4\"/></Scene><Scene id=\"1\"/>")),
       true, prefix + "Found unknown tag: Mystery.",
       [](TEveryKindDb& db) {
         // The object's attributes are read although one of its children is unknown, and the load
         // as a whole still succeeds.
         EXPECT_EQ(db.Scene(0).GetInt(SceneInt), 1);
         EXPECT_NE(db.Scene(0).GetPoint(ScenePoint), TPoint(4, 4));  // after the unknown element: not read
         EXPECT_TRUE(db.Scene(1));                                   // the caller's list goes on
       }},
      {"text between elements carries nothing", Project("\n  words  " + Scenes("<Scene id=\"0\">text</Scene>")), true,
       "", [](TEveryKindDb& db) { EXPECT_TRUE(db.Scene(0)); }},
      {"an object with many value attributes reads them all",
       Project(Scenes("<Scene id=\"0\"" +
                      [] {
                        std::string s;
                        for (int i = 0; i < 40; ++i) s += " Count=\"" + std::to_string(i) + "\" Flag=\"T\"";
                        return s;
                      }() +
                      " Label=\"last\"/>")),
       true, "",
       [](TEveryKindDb& db) {
         // Repeated attributes are applied in order, so Count ends at the last value, 39. Label
         // comes after 80 other value attributes, so it would be lost if the reader took only a
         // limited number of them.
         EXPECT_EQ(db.Scene(0).GetInt(SceneInt), 39);
         EXPECT_TRUE(db.Scene(0).GetBool(SceneBool));
         EXPECT_EQ(db.Scene(0).GetStr(SceneString), TString(u"last"));
       }},
      {"duplicate object ids", Project(Scenes("<Scene id=\"0\"/><Scene id=\"0\"/>")), false,
       prefix + "Could not create object Scene (id: 0) in table Scenes.", nullptr},
      {"object without an id", Project(Scenes("<Scene name=\"x\"/>")), false,
       prefix + "Could not create object Scene (id: -1) in table Scenes.", nullptr},
      {"objects out of id order", Project(Scenes("<Scene id=\"5\"/><Scene id=\"2\"/>")), true, "",
       [](TEveryKindDb& db) {
         // The next id follows the highest id read, 5 + 1 = 6, not the id read last, which would
         // give 3 and later run into object 5.
         EXPECT_TRUE(db.Scene(2) && db.Scene(5));
         EXPECT_EQ(db.TableAt(kScenes)->GetNextId(), 6);
       }},
      {"nesting deeper than documents do",
       Project(Scenes("<Scene id=\"0\">" +
                      [] {
                        // The tags are balanced, so the document is well formed and only its depth
                        // can refuse it: the root, Scenes, Scene and 70 nested elements make 73
                        // levels.
                        std::string s;
                        for (int i = 0; i < 70; ++i) s += "<Children>";
                        for (int i = 0; i < 70; ++i) s += "</Children>";
                        return s;
                      }() +
                      "</Scene>")),
       false, prefix + "Elements are nested deeper than 64 levels.", nullptr},
      {"old data version switches the layouts first",
       Project(Scenes("<Scene id=\"0\" OldLabel=\"kept\"/>"), "version=\"197\""), true, "",
       [](TEveryKindDb& db) {
         // OldLabel is a field only in the layouts of data version 197, so these must be in place
         // before the first object is read. The next case has the same attribute under 198, where
         // it is an invalid field.
         EXPECT_EQ(db.GetDataVersion(), 197);
         EXPECT_EQ(db.Scene(0).GetStr(SceneOld), TString(u"kept"));
       }},
      {"program version leaves the layouts", Project(Scenes("<Scene id=\"0\" OldLabel=\"dropped\"/>")), true,
       "Tried to access invalid field", [](TEveryKindDb& db) { EXPECT_EQ(db.GetDataVersion(), 198); }},
      {"links and pending parents",
       Project(Scenes("<Scene id=\"0\"><Children><Link parentLink=\"T\" id=\"1\" tableId=\"0\"/></Children>"
                      "<Favorite id=\"1\" tableId=\"0\"/></Scene><Scene id=\"1\"><Favorite LinkAny=\"T\"/></Scene>")),
       true, "",
       [](TEveryKindDb& db) {
         // Scene 0 names scene 1 as its child before scene 1 has been read, so the parent has to
         // be held back until the child exists.
         EXPECT_EQ(db.Scene(1)->GetParentId(), db.Scene(0).GetId());
         EXPECT_TRUE(db.Scene(1).GetLinkValue(SceneLink).IsAny());
         std::vector<TLinkRecord> records;
         db.GetLinkRecords(db.Scene(1).GetId(), records);
         // The one record belongs to the field Favorite; the parent link under Children adds none
         // here.
         ASSERT_EQ(records.size(), 1u);
         EXPECT_EQ(records[0].fieldId, SceneLink);
       }},
  };
  for (const WalkCase& c : cases) {
    TEveryKindDb db;
    // The database is filled before the snapshot is taken, so a refused load has contents it could
    // damage. With an empty database the comparison after a failure would show little.
    FillEdgeValues(db);
    const std::string before = Utf8(db.SaveToString());
    const std::string path = TempPath("walk.xod");
    WriteText(path, c.xml);
    TLogCapture log(kLogWarning);
    // A null signal slot, event handler and version pointer are all accepted by a load in a single
    // phase.
    const bool ok = db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.logPart.empty()) {
      EXPECT_TRUE(log.Has(c.logPart)) << c.name << ": " << (log.lines.empty() ? "no lines" : log.lines[0]);
    }
    if (!ok) {
      EXPECT_TRUE(log.Has("Failed to load xod file")) << c.name;
      // Comparing the saved text covers all that the writer stores, so a document that fails
      // halfway, such as at its second duplicate id, must not leave its first objects behind.
      EXPECT_EQ(Utf8(db.SaveToString()), before) << c.name << ": a refused document changed the database";
    } else if (c.check) {
      // Names the case in failures raised inside the check, which doesn't know the name itself.
      SCOPED_TRACE(c.name);
      c.check(db);
    }
  }
}

TEST(ProjectReader, UnknownTagIsReportedOnce) {
  TEveryKindDb db;
  const std::string path = TempPath("unknown_once.xod");
  WriteText(path, Project(Scenes("<Scene id=\"0\"><Mystery/></Scene>")));
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
  int n = 0;
  // Each comparison adds 1 for a line that holds the message and 0 for any other line.
  for (const std::string& line : log.lines) n += line.find("Found unknown tag: Mystery.") != std::string::npos;
  EXPECT_EQ(n, 1);
}

// ---- hand-written values -------------------------------------------------------

const char kWarned[] = "Warning reading project file: ";

// Counts only lines with the reader's warning prefix, so that other log lines don't disturb the
// exact counts below.
int WarningCount(const TLogCapture& log) { return log.Count(kWarned); }

// A value the writer would not have written keeps what the reader's rules make
// of it, and one warning names the file, line, column, field and text.
TEST(ProjectReader, MalformedValuesAreKeptAndWarnedWithTheirPlace) {
  // The numbers come from taking each character as a digit: "40x" is 40 * 10 + 72 = 472, "4.5" is
  // 4 * 100 - 2 * 10 + 5 = 385, and " 40" is -16 * 100 + 40 = -1560. "99999999999" wraps at 32
  // bits, which leaves 1215752191.
  const struct {
    std::string scene;  // the attributes and children of scene 0
    std::string shown;  // the field and text as the warning shows them
    // Has to reach the end of the message, because the test looks for it joined directly to the
    // place. Most cases give only the closing words.
    std::string problem;
    std::function<void(const TKesObjRef&)> check;
  } cases[] = {
      {"Count=\"forty\"/>", "Count=\"forty\"", "is not a whole number of 32 bits; it is read as 610353",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), 610353); }},
      {"Count=\"40x\"/>", "Count=\"40x\"", "it is read as 472",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), 472); }},
      {"Count=\"4.5\"/>", "Count=\"4.5\"", "it is read as 385",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), 385); }},
      {"Count=\"0x10\"/>", "Count=\"0x10\"", "it is read as 7210",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), 7210); }},
      {"Count=\" 40\"/>", "Count=\" 40\"", "it is read as -1560",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), -1560); }},
      {"Count=\"99999999999\"/>", "Count=\"99999999999\"", "it is read as 1215752191",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetInt(SceneInt), 1215752191); }},
      {"><Anchor x=\"left\" y=\"3\"/></Scene>", "Anchor x=\"left\"", "it is read as 65908",
       [](const TKesObjRef& s) {
         // The digits of "left" are 60, 53, 54 and 68: 60000 + 5300 + 540 + 68 = 65908. The bad x
         // doesn't keep y from being read.
         EXPECT_EQ(s.GetPoint(ScenePoint).x, 65908);
         EXPECT_EQ(s.GetPoint(ScenePoint).y, 3);
       }},
      {"Flag=\"maybe\"/>", "Flag=\"maybe\"", "is neither T nor F; it is read as false",
       [](const TKesObjRef& s) { EXPECT_FALSE(s.GetBool(SceneBool)); }},
      {"Flag=\"true\"/>", "Flag=\"true\"", "is neither T nor F; it is read as false",
       [](const TKesObjRef& s) { EXPECT_FALSE(s.GetBool(SceneBool)); }},
      {"Scale=\"2.5cm\"/>", "Scale=\"2.5cm\"", "is not a number; it is read as 2.5",
       [](const TKesObjRef& s) { EXPECT_EQ(s.GetFloat(SceneFloat), 2.5f); }},
      {"><Numbers><int int=\"7q\"/></Numbers></Scene>", "int int=\"7q\"", "it is read as 135",
       [](const TKesObjRef& s) {
         // The item stays in the list with 7 * 10 + 65 = 135; a malformed number doesn't drop it
         // as a missing attribute would.
         TIntList numbers;
         ASSERT_EQ(s.GetInts(SceneInts, numbers), 1);
         EXPECT_EQ(numbers[0], 135);
       }},
  };
  const std::string path = TempPath("malformed.xod");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    const std::string line2 = "<Scenes newId=\"0\" versionedId=\"-1\" tableId=\"0\"><Scene id=\"0\" " + c.scene;
    WriteText(path, Project("\n" + line2 + "</Scenes>"));
    TEveryKindDb db;
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
    // Columns count from 1, at the attribute's name.
    const size_t space = c.shown.find(' ');
    // A space before the equals sign means that shown starts with the element's name, as in
    // "Anchor x=", and only the part after the space is an attribute. In Count=" 40" the space
    // comes after the equals sign, so the text is used whole. A text without a space gives npos,
    // which also takes the second branch.
    const std::string attribute = space < c.shown.find('=') ? c.shown.substr(space + 1) : c.shown;
    const size_t nameAt = line2.find(attribute);
    ASSERT_NE(nameAt, std::string::npos);
    const std::string place = " (" + path + ", line 2, column " + std::to_string(nameAt + 1) + ")";
    // Exactly one, so a warning repeated for the same value would fail as well.
    EXPECT_EQ(WarningCount(log), 1) << log.Joined();
    EXPECT_TRUE(log.Has(kWarned + c.shown + " ")) << log.Joined();
    EXPECT_TRUE(log.Has(c.problem + place)) << log.Joined();
    c.check(db.Scene(0));
  }
}

// Attributes nobody reads are named, on an object and on a field's element;
// the rest of the element is read as before.
TEST(ProjectReader, UnknownAttributesAreWarnedAndTheRestRead) {
  const std::string path = TempPath("unknown_attribute.xod");
  // Five attributes are stray, one at each level the reader passes: flavour on the root, Flavour
  // on the scene, z on Anchor, note on a list item and colour on the table Props. The line breaks
  // spread them over four lines so that the places can be told apart.
  WriteText(path, Project(Scenes("<Scene id=\"0\" Flavour=\"7\" Count=\"5\">\n"
                                 "<Anchor x=\"1\" z=\"9\" y=\"2\"/>\n"
                                 "<Numbers><int int=\"3\" note=\"x\"/></Numbers></Scene>") +
                              "\n<Props tableId=\"1\" colour=\"2\"/>",
                          "version=\"198\" flavour=\"1\""));
  TEveryKindDb db;
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
  EXPECT_EQ(WarningCount(log), 5) << log.Joined();
  // Column 23 is where note starts: <Numbers> takes columns 1 to 9, and <int int="3" with the
  // space after it runs to column 22.
  EXPECT_TRUE(
      log.Has(std::string(kWarned) + "int note=\"x\" is not read; it is ignored (" + path + ", line 3, column 23)"))
      << log.Joined();
  EXPECT_TRUE(
      log.Has(std::string(kWarned) + "Props colour=\"2\" is not read; it is ignored (" + path + ", line 4, column 20)"))
      << log.Joined();
  EXPECT_TRUE(log.Has(std::string(kWarned) + "KestraluneAdventure flavour=\"1\" is not read; it is ignored (" + path +
                      ", line 1, column "))
      << log.Joined();
  TIntList numbers;
  ASSERT_EQ(db.Scene(0).GetInts(SceneInts, numbers), 1);
  EXPECT_EQ(numbers[0], 3);
  // On an object the attributes name fields, so the warning speaks of the table; on other elements
  // it only says that the attribute is not read.
  EXPECT_TRUE(log.Has(std::string(kWarned) + "Flavour=\"7\" is no field of the table Scenes; it is ignored (" + path +
                      ", line 1, column "))
      << log.Joined();
  EXPECT_TRUE(
      log.Has(std::string(kWarned) + "Anchor z=\"9\" is not read; it is ignored (" + path + ", line 2, column 15)"))
      << log.Joined();
  EXPECT_EQ(db.Scene(0).GetInt(SceneInt), 5);
  EXPECT_EQ(db.Scene(0).GetPoint(ScenePoint).x, 1);
  EXPECT_EQ(db.Scene(0).GetPoint(ScenePoint).y, 2);
}

// What the writer writes, edge values included, loads without one warning.
TEST(ProjectReader, StoredFilesLoadWithoutWarnings) {
  TEveryKindDb source;
  FillEdgeValues(source);
  Fill(source, 3, 2, false);
  const std::string path = TempPath("stored.xod");
  WriteText(path, Utf8(source.SaveToString()));
  TEveryKindDb db;
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr));
  EXPECT_EQ(WarningCount(log), 0) << log.Joined();
  // Guards against an empty success: without objects there would be no warnings either. More than
  // three scenes shows that those added by Fill came through too.
  EXPECT_GT(db.GetObjectCount(kScenes), 3);
}

// A link to no object is kept and warned once the whole project is in: a
// first phase reads the game object before the scenes it names, so only the
// second phase can tell.
TEST(ProjectReader, DanglingLinksAreWarnedOnceEverythingIsRead) {
  const std::string path = TempPath("dangling.xod");
  // Four links, two of them dangling: scene 9 in the game object's list and prop 5 in scene 1. The
  // two links to scene 0 can be resolved once the scenes are in, and they must stay silent.
  WriteText(path,
            "<KestraluneAdventure projectType=\"0\" revision=\"1\" version=\"198\">"
            "<Game Title=\"g\">\n<SceneList><Link parentLink=\"T\" id=\"0\" tableId=\"0\"/>"
            "<Link parentLink=\"T\" id=\"9\" tableId=\"0\"/></SceneList></Game>\n" +
                Scenes("<Scene id=\"0\"><Favorite id=\"0\" tableId=\"0\"/></Scene>\n"
                       "<Scene id=\"1\"><Favorite id=\"5\" tableId=\"1\"/></Scene>") +
                "</KestraluneAdventure>");
  TEveryKindDb db;
  // Read is called directly here, so the reader has to be told its database; db.Load isn't
  // involved.
  TProjectFileReader::SetDatabase(&db);
  TXodFile file;
  ASSERT_TRUE(file.OpenForRead(Wide(path)));
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(TProjectFileReader::Read(file, TString(), kProjectRootId, kLoadPhaseFirst, nullptr, nullptr, nullptr, 3));
  // Even the link to scene 0 has no target at this point, so a check made now would warn about a
  // good link.
  EXPECT_EQ(WarningCount(log), 0) << log.Joined();
  ASSERT_TRUE(
      TProjectFileReader::Read(file, TString(), kProjectRootId, kLoadPhaseSecond, nullptr, nullptr, nullptr, 3));
  EXPECT_EQ(WarningCount(log), 2) << log.Joined();
  // The message names the field SceneList, but the place is that of the second Link: <SceneList>
  // takes 11 columns and the first Link 41, so the bracket is in column 53 and the name in column
  // 54.
  EXPECT_TRUE(log.Has(std::string(kWarned) +
                      "SceneList (id=\"9\" tableId=\"0\") names no object: Scenes has no object 9 (" + path +
                      ", line 2, column 54)"))
      << log.Joined();
  // The table is the one the link names, Props, not the table of the scene that holds the link.
  EXPECT_TRUE(log.Has("Favorite (id=\"5\" tableId=\"1\") names no object: Props has no object 5 (" + path +
                      ", line 4, column 16)"))
      << log.Joined();
  // Kept as written.
  EXPECT_EQ(db.Scene(1).GetLinkValue(SceneLink).GetTarget(), TObjectId(5, kProps));
}

// ---- the chunked container in two phases ----------------------------------------

class TSignals : public TSignalSlot {
 public:
  // Copies the record, so the test can look at it after the read has returned, and answers with
  // code 0.
  void Receive(const TSignalRecord& r, TSignalAnswer& answer) override {
    records.push_back(r);
    answer.code = 0;
  }
  std::vector<TSignalRecord> records;
};

// Records progress events as "text:table index:per table" strings, so that a whole sequence can be
// compared at once.
class TEvents : public EventHandler {
 public:
  bool HandleEvent(Event*) override { return false; }
  void QueueEvent(std::unique_ptr<Event> event) override {
    // The event is owned here and freed on return, so only its text form is kept. An event of
    // another type fails the test and leaves the function before the null pointer is used.
    auto* e = dynamic_cast<LoadSaveProgressEvent*>(event.get());
    ASSERT_NE(e, nullptr);
    seen.push_back(Utf8(e->Text) + ":" + std::to_string(e->TableIndex) + ":" + std::to_string(e->PerTable));
  }
  std::vector<std::string> seen;
};

// Builds the chunked container: each piece has an 8-byte header with its plain length and its
// stored length, followed by the stored bytes. Each piece is compressed first and scrambled
// afterwards, with a call of its own, so the key starts afresh at each chunk. A reader has to undo
// this in reverse: unscramble, then inflate. The sequence ends with a marker and a zero.
std::string ChunkedFile(const std::string& text, size_t piece, const TString& password) {
  std::string out;
  // Writes the most significant byte first, whatever the byte order of the machine.
  auto be = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char(v >> s));
  };
  for (size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    TMemoryBuffer b;
    b.AddData(part.data(), uint32_t(part.size()));
    EXPECT_TRUE(b.Compress());
    b.ApplyPasswordXor(password);
    be(uint32_t(part.size()));
    be(uint32_t(b.GetLength()));
    out.append(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
  }
  be(0xFFEEFFEEu);
  be(0);
  return out;
}

TEST(ProjectReader, ChunkedScrambledFileInTwoPhases) {
  TEveryKindDb source;
  FillEdgeValues(source);
  const std::string text = Utf8(source.SaveToString());
  const TString password(u"secret");
  const std::string path = TempPath("chunked.bin");
  // Pieces of 700 bytes cut the text without regard to tags or characters, so it can be parsed
  // only after the chunks have been joined.
  WriteText(path, ChunkedFile(text, 700, password));

  TEveryKindDb db;
  TProjectFileReader::SetDatabase(&db);
  TSignals signals;
  TEvents events;
  TXodFile file;
  ASSERT_TRUE(file.OpenForRead(Wide(path)));
  file.SetFlags(kEntryChunked | kEntryScrambled);
  int32_t version = -1;
  int prepared = 0;
  ASSERT_TRUE(
      TProjectFileReader::Read(file, password, kProjectRootId, kLoadPhaseFirst, &version, &signals, &events, 3, [&] {
        // The caller clears the database from this callback, and the count of 1 below shows that
        // it runs once in the first phase.
        ++prepared;
        db.ClearAll();
      }));
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(version, 198);
  ASSERT_EQ(signals.records.size(), 1u);
  EXPECT_EQ(signals.records[0].code, 256u);
  EXPECT_EQ(signals.records[0].a, 0);
  EXPECT_EQ(signals.records[0].b, 12);
  // The first phase fills the game object and the loadings only; the scenes stay in the kept
  // document until the second phase.
  EXPECT_EQ(db.GetObjectCount(kLoadings), 1);
  EXPECT_EQ(db.GetObjectCount(kScenes), 0);
  EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), source.GetGameObject().GetStr(GameTitle));
  // Progress is reported for table 0, the scenes, as well, although the first phase has put no
  // scene into the database.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"ProgressLoad%s:-1:1", "ProgressLoad%s:21:1", "ProgressLoad%s:0:1",
                                                   "ProgressLoad%s:1:1"}));

  // The second phase reads no file: a closed one will do.
  file.Close();
  events.seen.clear();
  // Changes a value the first phase has read. If the second phase read the game object again, the
  // title from the file would replace it.
  db.GetGameObject().SetStr(GameTitle, TString(u"kept from phase 0"), kSetSilent);
  ASSERT_TRUE(TProjectFileReader::Read(file, password, kProjectRootId, kLoadPhaseSecond, nullptr, nullptr, &events, 3));
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);
  // Still 1: the loadings of the first phase are not read a second time.
  EXPECT_EQ(db.GetObjectCount(kLoadings), 1);
  EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), TString(u"kept from phase 0"));
  // The phases were run without db.Load, so the test sets up the parents and sorts the link
  // records itself before it compares the saved texts.
  db.SetupParents();
  db.SortLinkRecords();
  // Puts back the title changed above, the one intended difference, so that the result of both
  // phases must match the source text exactly.
  db.GetGameObject().SetStr(GameTitle, source.GetGameObject().GetStr(GameTitle), kSetSilent);
  EXPECT_EQ(Utf8(db.SaveToString()), text);

  // Chunks scrambled with one running key stream do not load.
  std::string running;
  {
    TMemoryBuffer whole;
    const std::string plain = ChunkedFile(text, 700, TString());
    std::string stream;
    // Re-scramble the stored bytes of all chunks as one stream.
    size_t at = 0;
    std::vector<std::pair<size_t, size_t>> spans;
    // Walks from header to header and needs all 8 bytes of one before it reads it. The end marker
    // is recognised by its first two bytes; without that check it would be taken for a chunk.
    while (at + 8 <= plain.size()) {
      const uint8_t* h = reinterpret_cast<const uint8_t*>(plain.data() + at);
      if (h[0] == 0xFF && h[1] == 0xEE) break;
      const size_t stored = (size_t(h[4]) << 24) | (size_t(h[5]) << 16) | (size_t(h[6]) << 8) | h[7];
      // Remembers where the stored bytes lie, behind the header, so that the scrambled ones can be
      // put back in the same places.
      spans.push_back({at + 8, stored});
      stream += plain.substr(at + 8, stored);
      at += 8 + stored;
    }
    whole.AddData(stream.data(), uint32_t(stream.size()));
    // One call over the joined bytes lets the key run on across the chunk borders, where
    // ChunkedFile starts it anew for each chunk.
    whole.ApplyPasswordXor(password);
    running = plain;
    size_t from = 0;
    for (const auto& [offset, size] : spans) {
      // Scrambling keeps the length, so each replacement has the size of what it replaces and the
      // headers and offsets stay valid.
      running.replace(offset, size, reinterpret_cast<const char*>(whole.GetData()) + from, size);
      from += size;
    }
  }
  WriteText(path, running);
  TEveryKindDb other;
  TProjectFileReader::SetDatabase(&other);
  TXodFile again;
  ASSERT_TRUE(again.OpenForRead(Wide(path)));
  again.SetFlags(kEntryChunked | kEntryScrambled);
  // Changes the log level around a failure that is expected; it is put back afterwards, because
  // the level is global and would affect later tests in the same process.
  SetLogLevel(-1);
  EXPECT_FALSE(
      TProjectFileReader::Read(again, password, kProjectRootId, kLoadPhaseSingle, nullptr, nullptr, nullptr, 3));
  SetLogLevel(3);
  EXPECT_EQ(other.GetObjectCount(kLoadings), 0);
}

TEST(ProjectReader, FirstPhaseThatFailsKeepsNoDocument) {
  TEveryKindDb db;
  TProjectFileReader::SetDatabase(&db);
  const std::string path = TempPath("phase_fail.xod");
  // The document is well formed; only the repeated scene id is wrong. It fails the first phase
  // already, although that phase leaves the scenes of a good document out of the database.
  WriteText(path, Project(Scenes("<Scene id=\"0\"/><Scene id=\"0\"/>")));
  TXodFile file;
  ASSERT_TRUE(file.OpenForRead(Wide(path)));
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(
      TProjectFileReader::Read(file, TString(), kProjectRootId, kLoadPhaseFirst, nullptr, nullptr, nullptr, 3));
  EXPECT_FALSE(TProjectFileReader::HasKeptDocument());
  // With nothing kept, a second phase must fail with its own message and not read the file,
  // although that file is still open.
  EXPECT_FALSE(
      TProjectFileReader::Read(file, TString(), kProjectRootId, kLoadPhaseSecond, nullptr, nullptr, nullptr, 3));
  EXPECT_TRUE(log.Has("No document kept from the first load phase."));
}

// ---- the clipboard and other documents ---------------------------------------------

TEST(ProjectReader, Clipboard) {
  TEveryKindDb source;
  FillEdgeValues(source);
  const TString text = source.SaveToString();
  TEveryKindDb db;
  TProjectFileReader::SetDatabase(&db);
  // An empty clipboard is a success that reads nothing, not a parse error.
  EXPECT_TRUE(TProjectFileReader::ReadClipboard(TString()));
  EXPECT_EQ(db.GetObjectCount(kScenes), 0);
  ASSERT_TRUE(TProjectFileReader::ReadClipboard(text));
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);
  EXPECT_EQ(db.Scene(0).GetStr(SceneString), source.Scene(0).GetStr(SceneString));

  TEveryKindDb broken;
  TProjectFileReader::SetDatabase(&broken);
  TLogCapture log(kLogWarning);
  // The text ends inside a start tag, so the parser itself fails, and its message gives the
  // position. No object may have been made by then.
  EXPECT_FALSE(TProjectFileReader::ReadClipboard(TString(u"<KestraluneAdventure version=\"198\"><Game")));
  EXPECT_TRUE(log.Has("Failed to read buffer from clipboard. Error: ")) << (log.lines.empty() ? "" : log.lines[0]);
  EXPECT_TRUE(log.Has("Position: "));
  EXPECT_EQ(broken.GetObjectCount(kScenes), 0);
}

TEST(ProjectReader, ClipboardLeavesAKeptFirstPhaseAlone) {
  TEveryKindDb source;
  FillEdgeValues(source);
  const std::string path = TempPath("kept.xod");
  WriteText(path, Utf8(source.SaveToString()));
  TEveryKindDb db;
  ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseFirst, nullptr, nullptr, nullptr));
  TEveryKindDb clip;
  TProjectFileReader::SetDatabase(&clip);
  // The clipboard text goes into another database between the two phases of db. Keeping its
  // document in the place of the first phase's would leave db without its scenes.
  ASSERT_TRUE(TProjectFileReader::ReadClipboard(TString(u"<KestraluneAdventure version=\"198\"/>")));
  // SetDatabase named clip last, so this load has to turn the reader back to db; the three scenes
  // checked below are those of db.
  ASSERT_TRUE(db.Load(Wide(path), TString(), false, kLoadPhaseSecond, nullptr, nullptr, nullptr));
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);
}

TEST(ProjectReader, LoadXMLDocument) {
  const std::string good = TempPath("skin.xml"), bad = TempPath("skin_bad.xml"), deep = TempPath("skin_deep.xml");
  WriteText(good, "<skin><button name=\"ok\"/></skin>");
  WriteText(bad, "<skin><button name=\"ok\"></skin");
  // A long run of bare opening brackets must give no document, just like the damaged file and the
  // missing one.
  WriteText(deep, std::string(100000, '<'));
  auto doc = LoadXMLDocument(good);
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->first_node("skin"), nullptr);
  EXPECT_STREQ(doc->first_node("skin")->first_node("button")->first_attribute("name")->value(), "ok");
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(LoadXMLDocument(bad));
  EXPECT_FALSE(LoadXMLDocument(deep));
  EXPECT_FALSE(LoadXMLDocument(TempPath("no_such_file.xml")));
  EXPECT_TRUE(log.Has("Failed to parse XML file"));
}

// XmlNestingWithin scans the raw text, so it has to tell tags from what only looks like them:
// comments, CDATA and quoted values open no level. Bare brackets such as "<<<x" don't count as
// nested elements either. The bound is 2 throughout.
TEST(ProjectReader, NestingBoundOfTheParser) {
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"<a><b/><c></c></a>", true},
      {std::string(3, '<') + "x", true},
      {"<a>" + std::string(300, ' ') + "</a>", true},
      {"<a b=\"/>\">", true},  // a quoted "/>" neither opens nor closes
      {"<!-- <a><a><a> --><a/>", true},
      {"<![CDATA[<a><a><a>]]>", true},
  };
  for (const Case& c : cases) {
    size_t where = 99;
    EXPECT_EQ(XmlNestingWithin(c.text.c_str(), 2, &where), c.within) << c.text;
  }
  size_t where = 0;
  EXPECT_FALSE(XmlNestingWithin("<a><b><c/><d>", 2, &where));
  // The offset is that of the tag that goes too deep. <c/> at offset 6 closes itself and is
  // allowed below two open elements, while <d> at offset 10 opens a third level.
  EXPECT_EQ(where, 10u);
  EXPECT_FALSE(XmlNestingWithin("<a b='x'><b><c>", 2, &where));
  EXPECT_EQ(where, 12u);
  // Quoted "/>" and '>' do not end a start tag, in either kind of quote.
  EXPECT_FALSE(XmlNestingWithin("<a b=\"/>\"><c d='/>'><e f=\"'/>\" g='\"/>'>", 2, &where));
  // <a b="/>"> and <c d='/>'> take 10 bytes each, so the third element starts at 20. Ending a tag
  // at the quoted "/>" would count the first two as closed and miss the error.
  EXPECT_EQ(where, 20u);
  EXPECT_TRUE(XmlNestingWithin("<a b=\"/>\"><c d='/>'/><e f=\"x\"/>", 2, &where));
  // Cut inside a quoted value or a tag.
  EXPECT_TRUE(XmlNestingWithin("<a><b><c d=\"<e><f><g>", 2, &where));
}

// Long texts are scanned in two halves at once; the verdict and the offset
// must be those of one scan, wherever the middle falls.
TEST(ProjectReader, NestingBoundOfLongTexts) {
  // At least 5 MiB of elements that close themselves, so it adds length but no depth. The quoted
  // "/>" and the line breaks make it harder to scan from an arbitrary starting point.
  std::string filler;
  while (filler.size() < (size_t(5) << 20)) filler += "<a x=\"1\" y='/>'/>\r\n\t";
  // About four million opening tags that are only text inside a comment, a quoted value or CDATA.
  // A second half scanned without knowing what surrounds it would count them as levels.
  std::string markup;  // '<' and '>' that are no markup, across the middle
  while (markup.size() < (size_t(12) << 20)) markup += "<x><x><x>";
  struct Case {
    const char* what;
    std::string text;
    int32_t limit;
    bool within;
    // The offset of the first tag beyond the limit; it is compared only when the text isn't within
    // the limit.
    size_t where;
  };
  // Offsets are summed from the parts: in the second case "<r>" and "<b>" add 3 each around the
  // filler, and <c> is the third level. In the case with extra closings, the depth must not fall
  // below zero: a count that went to -2 after three </r> would see <c> at level 1 and miss it.
  const std::vector<Case> cases = {
      {"deepest in the second half, within", "<r>" + filler + "<b><c>" + filler + "</c></b></r>", 3, true, 0},
      {"deepest in the second half, too deep", "<r>" + filler + "<b><c>" + filler + "</c></b></r>", 2, false,
       3 + filler.size() + 3},
      {"deep in the first half, deeper in the second", "<r><b>" + filler + filler + "<c>", 2, false,
       6 + 2 * filler.size()},
      {"too deep in the first half", "<r><b><c>" + filler + filler, 2, false, 6},
      {"middle inside a comment", "<r>" + filler + "<!-- " + markup + " --></r>", 1, true, 0},
      {"middle inside a quoted value", "<r><a v=\"" + markup + "\"/></r>", 1, true, 0},
      {"middle inside CDATA", "<r><![CDATA[" + markup + "]]><b/></r>", 1, true, 0},
      {"closings below the root, then opens", "<r>" + filler + "</r></r></r><a><b><c>", 2, false,
       3 + filler.size() + 12 + 6},
      {"cut inside a tag in the second half", "<r>" + filler + "<b c=\"", 1, true, 0},
  };
  for (const Case& c : cases) {
    size_t where = 1;
    // This form takes the length from the caller, unlike the calls in the test above.
    EXPECT_EQ(XmlNestingWithin(c.text.c_str(), c.text.size(), c.limit, &where), c.within) << c.what;
    if (!c.within) {
      EXPECT_EQ(where, c.where) << c.what;
    }
  }
}

}  // namespace

}  // namespace project_reader_test
