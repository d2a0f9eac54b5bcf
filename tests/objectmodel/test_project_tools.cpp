/*
 * Checks the project tools end to end: dumping a database as text, converting project files
 * between XML and binary, and telling savegames from projects. The dump test compares exact text
 * from a tiny in-memory database built by one fixture. The file tests fill a second fixture's
 * database, write it to temporary paths, run the tool on those paths and then read the bytes back.
 * Failures are judged by the returned flag together with a fragment or the whole of the error
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "objectmodel/project_tools.h"
#include "objectmodel/support/every_kind_db.h"
#include "objectmodel/support/project_files.h"
#include "objectmodel/support/two_table_db.h"

namespace project_tools_test {

using namespace testdb;

namespace {

// Game object, one room "Hall" with a thing "Lamp" that points back at it.
struct TinyDb {
  // Declared before the references, so it is destroyed after them.
  TTwoTableDb db;
  TKesObjRef hall, lamp;
  TinyDb() {
    db.GetGameObject()->SetName(TString(u"Game"));
    // The line break is deliberate: the dump prints one field per line, so it has to come out
    // escaped.
    db.GetGameObject()->SetStr(GameTitle, TString(u"Two\nlines"), kSetSilent);
    hall = db.NewRoom();
    hall->SetName(TString(u"Hall"));
    hall->SetInt(RoomInt, 7, kSetSilent);
    hall->SetStr(RoomStr, TString(u"dusty"), kSetSilent);
    // Differs from the -1 that the untouched game object shows, so the dump must read the stored
    // value.
    hall->SetRevision(4);
    lamp = db.NewThing(hall, RoomThings);
    lamp->SetName(TString(u"Lamp"));
    lamp->SetLinkValue(ThingOwner, hall.GetId(), false);
    // Hall now reaches Lamp twice, as a child and as a favourite, which is why the expected dump
    // shows Lamp on two lines.
    hall->SetLinkValue(RoomFavorite, lamp.GetId(), false);
  }
};

TEST(ProjectTools, DumpListsTablesObjectsAndFields) {
  TinyDb t;
  std::string out, error;
  ASSERT_TRUE(DumpDatabase(t.db, out, "", "", &error)) << error;
  EXPECT_EQ(out, "-1 Game 1\n0 Rooms 1\n1 Things 1\n");

  // Emptied so that the comparison sees the output of this call alone.
  out.clear();
  ASSERT_TRUE(DumpDatabase(t.db, out, "Things", "", &error)) << error;
  EXPECT_EQ(out, "0 0 (0,0) Lamp\n");

  // Fields by name (T and the id when the name table has none) and value;
  // links show the target's name.
  const std::string hall =
      "id 0\nname Hall\norder 0\nparent (-1,1)\nrevision 4\nT210 7\nT211 -1.0\nT212 dusty\nT213 \n"
      "T214 0,0\nT215 Lamp\nT216 Lamp\nT218 \nT219 \n";
  // In the C++ literal \\n is a backslash and an n, so the title stays on one output line.
  const std::string game = "id 1\nname Game\norder 1\nparent (-1,-1)\nrevision -1\nT200 Hall\nT201 Two\\nlines\n";
  // One lookup by table and object. A table may be given by name, singular, with an e prefix, or
  // by number; an object by name or id. The failing rows probe the edges: tables run from -1 to 1,
  // so -2 and 2 are refused, and 99999999999, too big for 32 bits, must be reported as typed, not
  // wrapped to some valid number.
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
    // Only one of the two strings is compared: the dump on success, the message on failure.
    EXPECT_EQ(c.ok ? out : error, c.text);
  }
}

// A small project of the every-kind schema.
struct KindsProject {
  everykind::TEveryKindDb db;
  KindsProject() {
    // The binary form keeps no name for the game object.
    db.GetGameObject()->SetName(TString());
    db.GetGameObject()->SetStr(everykind::GameTitle, TString(u"Lighthouse"), kSetSilent);
    TKesObjRef hall = db.NewScene();
    hall->SetName(TString(u"Hall"));
    hall->SetInt(everykind::SceneInt, -12, kSetSilent);
    // The ampersand and quotes need escaping in XML, so a round trip also proves the escaping.
    hall->SetStr(everykind::SceneString, TString(u"salt & \"spray\""), kSetSilent);
    // Both values are exact in binary floating point, so converting to text and back cannot shift
    // them.
    hall->SetFloats(everykind::SceneFloats, {0.5f, -2.25f}, kSetSilent);
    TKesObjRef tower = db.NewScene(hall);
    tower->SetName(TString(u"Tower"));
    tower->SetLinkValue(everykind::SceneLink, hall.GetId(), false);
    db.NewLoading()->SetPath(everykind::LoadingPath, TString(u"pictures/dawn.png"), kSetSilent);
  }
};

TEST(ProjectTools, ConvertRoundTripsBetweenTheForms) {
  everykind::RegisterNames();
  KindsProject source;
  const std::string xml = projfiles::TempPath("convert_a.xod");
  const std::string xob = projfiles::TempPath("convert_b.xob");
  const std::string back = projfiles::TempPath("convert_c.xod");
  std::string error;
  // The first flag is false for a project and true for a savegame; here the .xod extension selects
  // XML.
  ASSERT_TRUE(WriteProjectFile(source.db, projfiles::Wide(xml), false, TProjectForm::ByExtension, &error)) << error;
  const std::string original = projfiles::ReadText(xml);
  // Guards the later equality check, which two empty files would also pass.
  ASSERT_NE(original.find("Lighthouse"), std::string::npos);

  TConvertOptions options;
  {
    // Each conversion loads into a fresh database, so nothing left from an earlier load can hide
    // data lost in the file.
    everykind::TEveryKindDb db;
    ASSERT_TRUE(ConvertProjectFile(db, projfiles::Wide(xml), projfiles::Wide(xob), options, &error)) << error;
  }
  EXPECT_EQ(projfiles::ReadText(xob).substr(0, 4), "KBIN");
  {
    everykind::TEveryKindDb db;
    ASSERT_TRUE(ConvertProjectFile(db, projfiles::Wide(xob), projfiles::Wide(back), options, &error)) << error;
  }
  // Compares the whole text, so XML to binary to XML must reproduce the first file exactly.
  EXPECT_EQ(projfiles::ReadText(back), original);
  // The form by flag, whatever the extension.
  {
    everykind::TEveryKindDb db;
    // The target still ends in .xod, which gave XML above, so a KBIN start shows that the flag
    // outranks the extension. It also replaces the XML already at that path.
    options.form = TProjectForm::Binary;
    ASSERT_TRUE(ConvertProjectFile(db, projfiles::Wide(xml), projfiles::Wide(back), options, &error)) << error;
    EXPECT_EQ(projfiles::ReadText(back).substr(0, 4), "KBIN");
  }
  EXPECT_FALSE(projfiles::Exists(back + ".tmp"));
  for (const std::string& p : {xml, xob, back}) projfiles::Remove(p);
}

TEST(ProjectTools, SavegamesAreToldByTheirRoot) {
  everykind::RegisterNames();
  KindsProject source;
  // Both files end in .xml, so the name's extension cannot tell them apart and the content has to.
  const std::string save = projfiles::TempPath("kind_save.xml");
  const std::string project = projfiles::TempPath("kind_project.xml");
  std::string error;
  ASSERT_TRUE(WriteProjectFile(source.db, projfiles::Wide(save), true, TProjectForm::Xml, &error)) << error;
  ASSERT_TRUE(WriteProjectFile(source.db, projfiles::Wide(project), false, TProjectForm::Xml, &error)) << error;
  ASSERT_NE(projfiles::ReadText(save).find("<SaveGame"), std::string::npos);
  // Starts as false so the first call must set it to true; it then enters the second call as true,
  // which must reset it.
  bool savegame = false;
  ASSERT_TRUE(DetectProjectKind(projfiles::Wide(save), TString(), savegame, &error)) << error;
  EXPECT_TRUE(savegame);
  ASSERT_TRUE(DetectProjectKind(projfiles::Wide(project), TString(), savegame, &error)) << error;
  EXPECT_FALSE(savegame);
  EXPECT_FALSE(
      DetectProjectKind(projfiles::Wide(projfiles::TempPath("kind_missing.xml")), TString(), savegame, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  projfiles::Remove(save);
  projfiles::Remove(project);
}

TEST(ProjectTools, AFailedConvertLeavesTheOutputAlone) {
  everykind::RegisterNames();
  const std::string bad = projfiles::TempPath("convert_bad.xod");
  const std::string out = projfiles::TempPath("convert_out.xod");
  // Cut off in the middle of a tag, so loading fails before there is anything to write.
  projfiles::WriteText(bad, "<?xml version=\"1.0\"?>\r\n<KestraluneAdventure version=\"198\"><Gam");
  projfiles::WriteText(out, "keep me");
  everykind::TEveryKindDb db;
  std::string error;
  EXPECT_FALSE(ConvertProjectFile(db, projfiles::Wide(bad), projfiles::Wide(out), TConvertOptions(), &error));
  EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
  // The earlier content must survive a failed load, so the target may not be opened for writing
  // first.
  EXPECT_EQ(projfiles::ReadText(out), "keep me");
  // A target that cannot be written.
  KindsProject source;
  // The database is fine here; the missing directory alone makes the write fail.
  EXPECT_FALSE(WriteProjectFile(source.db, projfiles::Wide(projfiles::TempPath("no_such_dir/x.xod")), false,
                                TProjectForm::Xml, &error));
  EXPECT_NE(error.find("failed"), std::string::npos) << error;
  projfiles::Remove(bad);
  projfiles::Remove(out);
}

}  // namespace

}  // namespace project_tools_test
