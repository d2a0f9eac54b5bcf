#include <gtest/gtest.h>

#include <string>

#include "objectmodel/project_tools.h"
#include "objectmodel/support/two_table_db.h"

using namespace testdb;

namespace {

// Game object, one room "Hall" with a thing "Lamp" that points back at it.
struct TinyDb {
  TTwoTableDb db;
  TKesObjRef hall, lamp;
  TinyDb() {
    db.GetGameObject()->SetName(TString(u"Game"));
    db.GetGameObject()->SetStr(GameTitle, TString(u"Two\nlines"), kSetSilent);
    hall = db.NewRoom();
    hall->SetName(TString(u"Hall"));
    hall->SetInt(RoomInt, 7, kSetSilent);
    hall->SetStr(RoomStr, TString(u"dusty"), kSetSilent);
    hall->SetRevision(4);
    lamp = db.NewThing(hall, RoomThings);
    lamp->SetName(TString(u"Lamp"));
    lamp->SetLinkValue(ThingOwner, hall.GetId(), false);
    hall->SetLinkValue(RoomFavorite, lamp.GetId(), false);
  }
};

TEST(ProjectTools, DumpListsTablesObjectsAndFields) {
  TinyDb t;
  std::string out, error;
  ASSERT_TRUE(DumpDatabase(t.db, out, "", "", &error)) << error;
  EXPECT_EQ(out, "-1 Game 1\n0 Rooms 1\n1 Things 1\n");

  out.clear();
  ASSERT_TRUE(DumpDatabase(t.db, out, "Things", "", &error)) << error;
  EXPECT_EQ(out, "0 0 (0,0) Lamp\n");

  // Fields by name (T and the id when the name table has none) and value;
  // links show the target's name.
  const std::string hall =
      "id 0\nname Hall\norder 0\nparent (-1,1)\nrevision 4\nT210 7\nT211 -1.0\nT212 dusty\nT213 \n"
      "T214 0,0\nT215 Lamp\nT216 Lamp\nT218 \nT219 \n";
  const std::string game = "id 1\nname Game\norder 1\nparent (-1,-1)\nrevision -1\nT200 Hall\nT201 Two\\nlines\n";
  struct Case {
    const char* table;
    const char* object;
    bool ok;
    std::string text;  // the output, or the error
  } cases[] = {
      {"Rooms", "Hall", true, hall},
      {"Room", "0", true, hall},
      {"eRooms", "Hall", true, hall},
      {"0", "Hall", true, hall},
      {"Game", "1", true, game},
      {"-1", "Game", true, game},
      {"Game", "", true, "1 1 (-1,-1) Game\n"},
      {"Rooms", "Attic", false, "table 'Rooms' has no object 'Attic'"},
      {"Rooms", "1", false, "table 'Rooms' has no object '1'"},
      {"Rooms", "-", false, "table 'Rooms' has no object '-'"},
      {"Cellars", "", false, "no table 'Cellars'"},
      {"2", "", false, "no table '2'"},
      {"-2", "", false, "no table '-2'"},
      {"99999999999", "", false, "no table '99999999999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + c.object);
    out.clear();
    error.clear();
    EXPECT_EQ(DumpDatabase(t.db, out, c.table, c.object, &error), c.ok);
    EXPECT_EQ(c.ok ? out : error, c.text);
  }
}

}  // namespace
