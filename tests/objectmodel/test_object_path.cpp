/*
 * Resolves text references to objects in a small two-table database and checks the result, the
 * handle and the lines logged. A reference is either a path, which starts at a table or the game
 * object and follows link fields with object names in brackets, or a pair of numbers giving table
 * and object id. The fixture registers the field words the paths use and builds a hall that holds
 * a lamp that holds a bulb; the case tables walk that graph. Log level and log hook are shared by
 * the whole process, so the test that sets them directly also puts them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/object_path.h"
#include "objectmodel/support/two_table_db.h"
#include "objectmodel/xml_names.h"
#include "support/log_capture.h"

namespace object_path_test {

using namespace testdb;

namespace {

// Fills the word list up to id 232. The ids in the table get the words that the paths use, the
// others a filler such as Unused202. The loop starts one past the present count, so no id is
// skipped, and nothing is added if the list already reaches 232.
void RegisterFieldNames() {
  RegisterGenericXMLNames();
  struct Name {
    int32_t id;
    const char16_t* word;
  };
  const Name names[] = {{200, u"GameRooms"},    {201, u"GameTitle"},  {210, u"RoomInt"},    {215, u"RoomThings"},
                        {216, u"RoomFavorite"}, {230, u"ThingOwner"}, {231, u"ThingChild"}, {232, u"ThingParts"}};
  for (int32_t id = XMLNameCount() + 1; id <= 232; ++id) {
    const char16_t* word = nullptr;
    for (const Name& n : names)
      if (n.id == id) word = n.word;
    // The id in the filler keeps these words distinct.
    AddXMLName(word ? TString(word) : TString(u"Unused") + WideFromUtf8(std::to_string(id).c_str()), id);
  }
}

// Builds a new database for each test. The cases spell out identities that follow the order of
// creation within a table: hall is (0,0), the cellar (0,1), lamp (1,0) and bulb (1,1). A further
// object should therefore be made after these, or the number pairs in the cases shift.
class ObjectPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFieldNames();
    hall = db.NewRoom();
    hall.SetName(TString(u"Hall"));
    TKesObjRef cellar = db.NewRoom();
    // The dot in the name shows that a path is not split inside brackets.
    cellar.SetName(TString(u"Cel.lar"));
    lamp = db.NewThing(hall, RoomThings);
    lamp.SetName(TString(u"Lamp"));
    bulb = db.NewThing(lamp, ThingParts);
    bulb.SetName(TString(u"Bulb"));
    // These two links lead to the lamp and back, so Favorite.Owner from the hall ends at the hall.
    // The lamp's ThingChild stays unset for the cases that need an empty link.
    hall.SetLink(RoomFavorite, lamp, false);
    lamp.SetLink(ThingOwner, hall, false);
  }
  // Declared before the handles so that it is destroyed after them.
  TTwoTableDb db;
  TKesObjRef hall, lamp, bulb;
};

TEST_F(ObjectPathTest, ResolvesTextsToObjects) {
  // "kept" means the handle still holds the bulb it came in with, "null" that it was cleared. The
  // return value is separate from this: (-1,-1) succeeds and keeps, an empty text fails and keeps,
  // and (0,99) fails and clears.
  struct Case {
    const char16_t* text;
    bool ok;
    const char* expected;  // "hall", "lamp", "bulb", "game", "null", "kept", "cellar"
    const char* warning;   // part of the logged line, or null
  };
  // A field may be named in full, without its table's prefix, or with a K in front, so RoomThings,
  // Things and KRoomThings are the same field. An unset link at the end of a path is a valid null
  // result, but following a further field through it fails. A number too large for 32 bits leaves
  // the handle alone and still succeeds.
  const Case cases[] = {
      {u"Rooms[Hall]", true, "hall", nullptr},
      {u"Rooms[Cel.lar]", true, "cellar", nullptr},
      {u"Rooms[Hall].RoomThings[Lamp]", true, "lamp", nullptr},
      {u"Rooms[Hall].Things[Lamp]", true, "lamp", nullptr},
      {u"Rooms[Hall].KRoomThings[Lamp].ThingParts[Bulb]", true, "bulb", nullptr},
      {u"Rooms[Hall].Favorite.Owner", true, "hall", nullptr},
      {u"Rooms[Hall].Favorite.Child", true, "null", nullptr},
      {u"Game", true, "game", nullptr},
      {u"Game.GameRooms[Hall]", true, "hall", nullptr},
      {u"(-1,-1)", true, "kept", nullptr},
      {u"(-1,77)", true, "game", nullptr},
      {u"(0,0)", true, "hall", nullptr},
      {u"(0,1)", true, "cellar", nullptr},
      {u"(1,0)", true, "lamp", nullptr},
      {u"(1,1)", true, "bulb", nullptr},
      {u"", false, "kept", nullptr},
      {u"(0,99)", false, "null", nullptr},
      {u"(5,1)", false, "null", nullptr},
      {u"(99999999999,1)", true, "kept", nullptr},
      {u"Game[1]", false, "null", "must not be indexed. There is only one game-object."},
      {u"Nowhere[1]", false, "null", "Path must start with a valid table-name."},
      {u"Rooms", false, "null", "Table is missing \"index\"."},
      {u"Rooms.RoomInt", false, "null", "Table is missing \"index\"."},
      {u"Rooms[Hall", false, "null", "Missing closing bracket."},
      {u"Rooms[Attic]", false, "null", "Can't find object \"Attic\" in table \"Rooms\"."},
      {u"Rooms[Hall]RoomInt", false, "null", "Expecting '.' before next field-name in path."},
      {u"Rooms[Hall].Nothing", false, "null", "Unknown data-field \"Nothing\"."},
      {u"Rooms[Hall].RoomInt", false, "null", "Field \"RoomInt\" is not a link-field."},
      {u"Rooms[Hall].Favorite[x]", false, "null", "Field \"Favorite\" must not be indexed."},
      {u"Rooms[Hall].Things", false, "null", "Field is missing \"index\"."},
      {u"Rooms[Hall].Things[Lamp", false, "null", "Missing closing bracket."},
      {u"Rooms[Hall].Things[Sofa]", false, "null", "Can't find object \"Sofa\" in field \"Things\"."},
      {u"Rooms[Hall].Favorite.Child.Owner", false, "null", "empty link"},
      {u"Rooms[Hall].", false, "null", "Unknown data-field \"\"."},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps a line logged by an earlier one from satisfying the check.
    TLogCapture log(kLogWarning);
    // Starting from the bulb is what tells a kept handle from a cleared one.
    TKesObjRef handle = bulb;  // something to keep or clear
    bool ok = ResolveObjectReference(db, c.text, handle, true);
    std::string text = Utf8FromWide(c.text);
    EXPECT_EQ(ok, c.ok) << text;
    std::string what = c.expected;
    TKesObjRef cellar;
    // The fixture keeps no handle to the cellar, so it is looked up by name.
    db.FindObjectByName(kRooms, u"Cel.lar", cellar);
    // "null" has no branch of its own; it falls through to nullptr, as would a word not listed
    // here.
    TKestraluneObject* want = what == "hall"                     ? hall.Get()
                              : what == "lamp"                   ? lamp.Get()
                              : what == "bulb" || what == "kept" ? bulb.Get()
                              : what == "game"                   ? db.GameObject()
                              : what == "cellar"                 ? cellar.Get()
                                                                 : nullptr;
    EXPECT_EQ(handle.Get(), want) << text;
    if (c.warning) {
      EXPECT_TRUE(log.Has(c.warning)) << text;
    }
  }
}

TEST_F(ObjectPathTest, GameFieldsResolveWithOrWithoutTheGamePrefix) {
  // The Game prefix may be left off a field of the game object: Game.Rooms finds GameRooms, and K
  // may precede either form. The prefix is supplied once at most, so GameGameRooms stays unknown,
  // and the message quotes the name as written in the path.
  struct Case {
    const char16_t* text;
    bool ok;
    const char* unknown;  // the name in the "Unknown data-field" line, or null
  };
  const Case cases[] = {
      {u"Game.GameRooms[Hall]", true, nullptr},
      {u"Game.Rooms[Hall]", true, nullptr},
      {u"Game.KRooms[Hall]", true, nullptr},
      {u"Game.KGameRooms[Hall].Things[Lamp]", true, nullptr},
      {u"Game.Rooms[Hall].Things[Lamp]", true, nullptr},
      {u"Game.GameGameRooms[Hall]", false, "GameGameRooms"},
      {u"Game.Halls[Hall]", false, "Halls"},
  };
  for (const Case& c : cases) {
    const std::string text = Utf8FromWide(c.text);
    TLogCapture log(kLogWarning);
    TKesObjRef handle;
    EXPECT_EQ(ResolveObjectReference(db, c.text, handle, true), c.ok) << text;
    if (c.ok) {
      // The good paths end at either the lamp or the hall, so the last bracket decides which one
      // to expect.
      const bool toLamp = std::u16string_view(c.text).ends_with(u"[Lamp]");
      EXPECT_EQ(handle.Get(), toLamp ? lamp.Get() : hall.Get()) << text;
      EXPECT_TRUE(log.lines.empty()) << text;
    } else {
      EXPECT_TRUE(handle.IsNull()) << text;
      EXPECT_TRUE(log.Has("Unknown data-field \"" + std::string(c.unknown) + "\".")) << text;
    }
  }
}

// A path that is malformed or names an unknown table or field is an error and shows at level 0. A
// sound path to an object that does not exist is only a warning, which needs level 1. At level -1
// even the errors are silent.
TEST_F(ObjectPathTest, MalformedPathsLogErrorsWhileCantFindIsAWarning) {
  struct Case {
    const char16_t* text;
    int32_t logLevel;
    int32_t lineLevel;  // the level of the one line logged, -1 for none
    const char* part;
  };
  const Case cases[] = {
      {u"Game[1]", 0, kLogError, "must not be indexed. There is only one game-object."},
      {u"Nowhere[1]", 0, kLogError, "Path must start with a valid table-name."},
      {u"Rooms", 0, kLogError, "Table is missing \"index\"."},
      {u"Rooms[Hall", 0, kLogError, "Missing closing bracket."},
      {u"Rooms[Hall]RoomInt", 0, kLogError, "Expecting '.' before next field-name in path."},
      {u"Rooms[Hall].Nothing", 0, kLogError, "Unknown data-field \"Nothing\"."},
      {u"Rooms[Hall].RoomInt", 0, kLogError, "Field \"RoomInt\" is not a link-field."},
      {u"Rooms[Hall].Favorite[x]", 0, kLogError, "Field \"Favorite\" must not be indexed."},
      {u"Rooms[Hall].Things", 0, kLogError, "Field is missing \"index\"."},
      {u"Rooms[Hall].Things[Lamp", 0, kLogError, "Missing closing bracket."},
      {u"Rooms[Attic]", 0, -1, nullptr},
      {u"Rooms[Hall].Things[Sofa]", 0, -1, nullptr},
      {u"Rooms[Attic]", 1, kLogWarning, "Can't find object \"Attic\" in table \"Rooms\"."},
      {u"Rooms[Hall].Things[Sofa]", 1, kLogWarning, "Can't find object \"Sofa\" in field \"Things\"."},
      {u"Rooms[Hall].Nothing", -1, -1, nullptr},
  };
  const int32_t saved = LogLevel;
  for (const Case& c : cases) {
    const std::string text = Utf8FromWide(c.text);
    std::vector<std::pair<int32_t, std::string>> lines;
    SetLogHook([&](int32_t level, const std::string& line) { lines.emplace_back(level, line); });
    SetLogLevel(c.logLevel);
    TKesObjRef handle;
    EXPECT_FALSE(ResolveObjectReference(db, c.text, handle, true)) << text;
    // Level and hook are put back before the checks, because a failing ASSERT leaves the test at
    // once. The hook also refers to the local lines, so it must be gone before this pass of the
    // loop ends.
    SetLogLevel(saved);
    SetLogHook(nullptr);
    if (c.lineLevel < 0) {
      EXPECT_TRUE(lines.empty()) << text;
      continue;
    }
    // One failure gives one line; a second message from an outer step would fail here.
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].first, c.lineLevel) << text;
    EXPECT_NE(lines[0].second.find(c.part), std::string::npos) << text << ": " << lines[0].second;
  }
}

// With false as the last argument a missing object is still reported by the return value, but the
// warning is left out. The capture listens at warning level, where the same texts do log that line
// when the argument is true.
TEST_F(ObjectPathTest, QuietLookupsLogNothingForMissingObjects) {
  TLogCapture log(kLogWarning);
  TKesObjRef handle;
  EXPECT_FALSE(ResolveObjectReference(db, u"Rooms[Attic]", handle, false));
  EXPECT_FALSE(ResolveObjectReference(db, u"Rooms[Hall].Things[Sofa]", handle, false));
  EXPECT_FALSE(log.Has("Can't find object"));
}

// Table comes first here as well, so the lamp, object 0 of table 1, is (1,0). A null handle and a
// null pointer give the same text.
TEST_F(ObjectPathTest, IdentityTexts) {
  EXPECT_EQ(ObjectRefToText(TKesObjRef()), u"(-1,-1)");
  EXPECT_EQ(ObjectRefToText(db.GetGameObject()), u"(-1,1)");
  EXPECT_EQ(ObjectRefToText(db.GetAnyObject()), u"(-2,-2)");
  EXPECT_EQ(ObjectRefToText(lamp), u"(1,0)");
  EXPECT_EQ(ObjectToText(hall.Get()), u"(0,0)");
  EXPECT_EQ(ObjectToText(nullptr), u"(-1,-1)");
  // Every identity text resolves back to its object.
  for (const TKesObjRef& r : {hall, lamp, bulb}) {
    // The null text has no place in this loop, as resolving it keeps whatever the handle held.
    TKesObjRef back;
    EXPECT_TRUE(ResolveObjectReference(db, ObjectRefToText(r), back, true));
    EXPECT_EQ(back.Get(), r.Get());
  }
}

}  // namespace

}  // namespace object_path_test
