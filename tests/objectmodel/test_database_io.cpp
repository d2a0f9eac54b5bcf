/*
 * Checks loading and saving of whole databases, as XML and in the binary form. FixtureText fills a
 * database with edge values and saves it to a string; tests write such text to a temporary file,
 * read it through LoadFile and save again, so that equal text stands for equal content. A load
 * runs in one pass or two phases, may be a savegame laid over a loaded project, and may fail, in
 * which case the earlier content has to come back. The log level, the table-order switch and the
 * defaults counter are shared by the process, so tests restore them or allow for their earlier
 * value.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/log.h"
#include "foundation/values/value_memory.h"
#include "objectmodel/data_group.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/support/every_kind_db.h"
#include "objectmodel/support/project_files.h"
#include "objectmodel/support/two_table_db.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_writer.h"
#include "support/log_capture.h"

namespace database_io_test {

using namespace everykind;
using namespace projfiles;

namespace {

std::string Utf8(const TString& s) { return Utf8FromWide(s); }

std::string FixtureText() {
  TEveryKindDb db;
  FillEdgeValues(db);
  return Utf8(db.SaveToString());
}

// The defaults give a project load in a single pass. The result is that of Load itself, and
// version is written through when a pointer is passed.
bool LoadFile(TEveryKindDb& db, const std::string& path, int32_t phase = kLoadPhaseSingle, bool savegame = false,
              int32_t* version = nullptr) {
  return db.Load(Wide(path), TString(), savegame, phase, version, nullptr, nullptr);
}

TEST(DatabaseIo, FixtureUsesEveryFieldKind) {
  const std::string text = FixtureText();
  // Every field of the schema that the program version stores in projects is written.
  for (const char* name : {"Flag=",      "Count=",        "Label=",
                           "File=",      "Scale=",        "<Areas>",
                           "<Frames>",   "<Spots>",       "<Words>",
                           "<Numbers>",  "<Files>",       "<Weights>",
                           "<Anchor ",   "<Bounds ",      "<Picture ",
                           "<Favorite ", "<PropList>",    "<Children>",
                           "<Lines>",    "<Switches>",    "<Refs>",
                           "Note=",      "Title=",        "<SceneList>",
                           "Ready=",     "<LoadingList>", "Image=",
                           "Rank=",      "Weight=",       "<Home ",
                           "Caption=",   "LinkAny=\"T\"", "TranspColor=\"2130771712\""}) {
    // The names are searched for with their bracket or equals sign, so that a word inside a value
    // is less likely to pass for an element or attribute.
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  }
  // The savegame-only fields and table are not.
  for (const char* name : {"Visits=", "Score=", "<Saves "}) {
    EXPECT_EQ(text.find(name), std::string::npos) << name << "\n" << text;
  }
}

TEST(DatabaseIo, XmlToDatabaseToXmlIsByteIdentical) {
  const std::string first = FixtureText();
  const std::string path = TempPath("roundtrip.xod");
  WriteText(path, first);
  TEveryKindDb db;
  // Starts at a value that differs from the program version, so the check below shows that Load
  // wrote it.
  int32_t version = -7;
  ASSERT_TRUE(LoadFile(db, path, kLoadPhaseSingle, false, &version));
  EXPECT_EQ(version, kProgramVersion);
  EXPECT_EQ(Utf8(db.SaveToString()), first);

  // Values arrived as values, not only as text.
  TKesObjRef hall = db.Scene(0), cellar = db.Scene(1);
  ASSERT_TRUE(hall && cellar);
  EXPECT_EQ(hall.GetInt(SceneInt), INT_MIN);
  EXPECT_EQ(cellar.GetInt(SceneInt), INT_MAX);
  // This is the number the fixture writes in decimal as TranspColor: 0x7F00FF00 = 2130771712.
  EXPECT_EQ(hall.GetSprite(SceneSprite).GetTranspColor(), 0x7F00FF00u);
  EXPECT_EQ(hall.GetSprite(SceneSprite).GetPosition(), TPoint(3, -4));
  EXPECT_EQ(hall.GetRect(SceneRect).width, 30);
  EXPECT_EQ(cellar->GetParentId(), hall.GetId());  // parents set up after a single pass
  EXPECT_EQ(db.GetRevision(), 5);
  EXPECT_EQ(db.GetProjectType(), 0);
  EXPECT_EQ(db.TableAt(kScenes)->GetVersionedId(), 2);
  // Three scenes are loaded, so a next id below 3 could hand out an id that is in use.
  EXPECT_GE(db.TableAt(kScenes)->GetNextId(), 3);
  // Reference links are in the link index, sorted.
  std::vector<TLinkRecord> records;
  db.GetLinkRecords(cellar.GetId(), records);
  bool fromRefs = false;
  // Several fields may link to the cellar, so the record from SceneRefs is searched for and not
  // expected at a fixed position.
  for (const TLinkRecord& r : records) fromRefs = fromRefs || (r.referring == hall.GetId() && r.fieldId == SceneRefs);
  EXPECT_TRUE(fromRefs);
}

TEST(DatabaseIo, PhasesSplitTheLoadAndOnlyTheSecondSetsUpParents) {
  const std::string first = FixtureText();
  const std::string path = TempPath("phases.xod");
  WriteText(path, first);
  TEveryKindDb db;
  // The counter is static and other tests raise it too, so it is zeroed before the two phases are
  // counted.
  TEveryKindDb::stateDefaultsRuns = 0;
  ASSERT_TRUE(LoadFile(db, path, kLoadPhaseFirst));
  // The first phase keeps the parsed document for the second, which uses it up. That is why a
  // further second phase at the end of the test fails although the file is still there.
  EXPECT_TRUE(TProjectFileReader::HasKeptDocument());
  EXPECT_EQ(db.GetObjectCount(kLoadings), 1);
  EXPECT_EQ(db.GetObjectCount(kScenes), 0);
  EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), TString(u"Quest & <\"Co\"> \u00e9t\u00e9"));
  TKesObjRef loading(db.FindObject(TObjectId(0, kLoadings)));
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->GetParentId().IsNone());

  ASSERT_TRUE(LoadFile(db, path, kLoadPhaseSecond));
  EXPECT_FALSE(TProjectFileReader::HasKeptDocument());
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);
  EXPECT_EQ(TEveryKindDb::stateDefaultsRuns, 3);
  // The loading object was made by the first phase and had no parent then. The second phase sets
  // up parents for the objects of both.
  EXPECT_EQ(loading->GetParentId(), TObjectId::GameObject());
  EXPECT_EQ(db.Scene(1)->GetParentId(), db.Scene(0).GetId());
  EXPECT_EQ(Utf8(db.SaveToString()), first);

  // The kept document is gone: another second phase has nothing to read.
  EXPECT_FALSE(LoadFile(db, path, kLoadPhaseSecond));
}

TEST(DatabaseIo, LoadLogsItsThreeTimedStages) {
  const std::string path = TempPath("stages.xod");
  WriteText(path, FixtureText());
  TEveryKindDb db;
  TLogCapture log;
  ASSERT_TRUE(LoadFile(db, path));
  // The elapsed times differ from run to run, so just the fixed start of each line is looked for.
  const std::string text = log.Joined();
  for (const char* line : {"Serialization finished. Needed time: ", "SetupParents finished. Needed time: ",
                           "SortLinks finished. Needed time: "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Reduces the link index to tuples that can be compared. The index order is kept, so two results
// are equal only when the records also stand in the same order.
std::vector<std::tuple<uint64_t, uint64_t, int32_t>> Records(const TKestralune& db) {
  std::vector<std::tuple<uint64_t, uint64_t, int32_t>> out;
  for (const TLinkRecord& r : db.LinkIndex()) out.emplace_back(r.referring.OrderKey(), r.target.OrderKey(), r.fieldId);
  return out;
}

// A load that fails only at the end of the document has already built new
// objects: the old ones come back, the very same objects, with their link
// records and id state; a load that succeeds retires them.
TEST(DatabaseIo, AFailedLoadPutsBackTheSameObjects) {
  TEveryKindDb source;
  FillEdgeValues(source);
  const std::string good = Utf8(source.SaveToString());
  std::string lateFault = good;
  // The faulty table goes in just before the closing root tag, so the reader has been through all
  // of the good content before it meets tableId 9 where 0 is expected.
  lateFault.insert(lateFault.rfind("</KestraluneAdventure>"), "<Scenes tableId=\"9\"/>");
  const std::string path = TempPath("aside.xod");
  WriteText(path, good);
  TEveryKindDb db;
  ASSERT_TRUE(LoadFile(db, path));
  db.GameObject()->GetDataGroup()->SetModified(true);
  // The two flags are set to opposite values, so that a failed load which raised or lowered both
  // alike would be noticed.
  db.SetModified(false);
  // The handle keeps the scene in memory for the whole test, so no new object can turn up at its
  // address and make the pointer comparisons below come out equal by chance.
  const TKesObjRef scene = db.Scene(0);
  ASSERT_TRUE(scene);
  const std::string before = Utf8(db.SaveToString());
  const auto records = Records(db);
  ASSERT_FALSE(records.empty());
  const int32_t nextId = db.TableAt(kScenes)->GetNextId();
  const int32_t objects = db.GetObjectCount(kScenes);

  WriteText(path, lateFault);
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(LoadFile(db, path));
  EXPECT_TRUE(log.Has("Table Scenes has invalid identifier. Expected identifier 0 but found 9."));
  EXPECT_EQ(db.Scene(0).Get(), scene.Get());
  EXPECT_TRUE(scene->IsUsable());
  EXPECT_EQ(db.GetObjectCount(kScenes), objects);
  EXPECT_EQ(db.TableAt(kScenes)->GetNextId(), nextId);
  EXPECT_EQ(Records(db), records);
  EXPECT_TRUE(db.GameObject()->GetDataGroup()->IsModified());
  EXPECT_FALSE(db.IsModified());
  EXPECT_EQ(Utf8(db.SaveToString()), before);

  // Whole again: the old objects are retired and the records are those of a
  // fresh load.
  WriteText(path, good);
  ASSERT_TRUE(LoadFile(db, path));
  // The handle still reaches the old scene, but the successful load has retired it; the table now
  // holds another object under the same id.
  EXPECT_FALSE(scene->IsUsable());
  EXPECT_NE(db.Scene(0).Get(), scene.Get());
  TEveryKindDb fresh;
  ASSERT_TRUE(LoadFile(fresh, path));
  // Comparing with a database that has loaded once shows that no record of the replaced objects
  // stayed behind and none was added twice.
  EXPECT_EQ(Records(db), Records(fresh));
  EXPECT_EQ(Utf8(db.SaveToString()), Utf8(fresh.SaveToString()));
}

// Every damaged form of the fixture either loads or fails, and a failure
// leaves the database exactly as it was.
TEST(DatabaseIo, DamagedFilesFailCleanlyAndChangeNothing) {
  const std::string good = FixtureText();
  std::vector<std::pair<std::string, std::string>> variants;
  const size_t rootEnd = good.rfind("</KestraluneAdventure>");
  // Each cut ends before the closing root tag, so none of these texts is a complete document. The
  // first cut, at 0, is the empty file.
  for (size_t cut = 0; cut < rootEnd; cut += 10)
    variants.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
  for (size_t at = 0; at < good.size(); at += 13) {
    std::string flipped = good;
    // XOR with a value other than zero changes the byte for certain. A change inside a text value
    // may still leave a file that loads, with other content.
    flipped[at] = char(flipped[at] ^ 0x5A);
    variants.push_back({"flip at " + std::to_string(at), flipped});
  }
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    // Replaces the first place where the text occurs. If the fixture no longer contained it, find
    // would give npos and replace would throw, so a variant cannot silently stay undamaged.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  variants.push_back({"huge object id", replaced("&gt;\" id=\"1\"", "&gt;\" id=\"99999999999999\"")});
  // 16777216 is 2 to the power of 24, the first number that does not fit into 24 bits.
  variants.push_back({"object id beyond 24 bits", replaced("&gt;\" id=\"1\"", "&gt;\" id=\"16777216\"")});
  variants.push_back({"duplicate object id", replaced("&gt;\" id=\"1\"", "&gt;\" id=\"0\"")});
  // Cut down to 32 bits this would be 1, a small and plausible index: 1000 * 4294967296 + 1 =
  // 4294967296001. The reader has to refuse it before any such cut.
  variants.push_back(
      {"huge table id", replaced("versionedId=\"2\" tableId=\"0\"", "versionedId=\"2\" tableId=\"4294967296001\"")});
  variants.push_back({"huge version", replaced("version=\"198\"", "version=\"99999999999999999999\"")});
  variants.push_back({"deep nesting", replaced("<Areas>", "<Areas>" + std::string(5000, '<') + "a")});
  std::string deep = "<KestraluneAdventure version=\"198\">";
  // These 200 elements are opened and not closed, so the text is refused at the latest when it
  // ends.
  for (int i = 0; i < 200; ++i) deep += "<Scenes tableId=\"0\">";
  variants.push_back({"nesting within the parser's bound", deep});
  std::string deepClosed = "<KestraluneAdventure version=\"198\">";
  // Here each element is closed, so the depth of 100 is what has to be refused and not the syntax.
  for (int i = 0; i < 100; ++i) deepClosed += "<Children>";
  for (int i = 0; i < 100; ++i) deepClosed += "</Children>";
  deepClosed += "</KestraluneAdventure>";
  variants.push_back({"well formed but deeper than documents nest", deepClosed});
  variants.push_back({"empty", ""});
  // The length is passed because the literal begins with a zero byte, at which a plain C string
  // would already end.
  variants.push_back({"binary noise", std::string("\x00\xff\x13KBIN\x01", 9)});

  TEveryKindDb db;
  const std::string path = TempPath("damaged.xod");
  WriteText(path, good);
  ASSERT_TRUE(LoadFile(db, path));
  SetLogLevel(-1);  // thousands of expected error lines
  int failures = 0;
  std::string before = Utf8(db.SaveToString());
  for (const auto& [name, bytes] : variants) {
    const size_t linksBefore = db.LinkIndex().size();
    WriteText(path, bytes);
    if (!LoadFile(db, path)) {
      ++failures;
      EXPECT_EQ(db.LinkIndex().size(), linksBefore) << name;
      const std::string after = Utf8(db.SaveToString());
      EXPECT_EQ(after, before) << name;
      // After a mismatch the changed state becomes the new reference, so one faulty variant is
      // reported once and not again for the variants after it.
      if (after != before) before = after;
    } else {
      // A changed byte may still give a readable file, but a text without its end must not load.
      EXPECT_EQ(name.rfind("cut at ", 0), std::string::npos) << name << " loaded";
      // The variant that loaded has replaced the content, so the next failure is measured against
      // this state and not against the first file.
      before = Utf8(db.SaveToString());
    }
  }
  SetLogLevel(3);
  // There is about one cut for every 10 bytes and all of them must fail. The flipped and hand-made
  // variants supply the failures beyond that.
  EXPECT_GT(failures, int(good.size() / 10));
  // The named damages are all refused.
  for (const char* name :
       {"huge object id", "object id beyond 24 bits", "duplicate object id", "huge table id", "deep nesting",
        "nesting within the parser's bound", "well formed but deeper than documents nest", "empty", "binary noise"}) {
    std::string bytes;
    for (const auto& v : variants) {
      if (v.first == name) bytes = v.second;
    }
    WriteText(path, bytes);
    SetLogLevel(-1);
    // The loop above accepts either outcome for these variants, so they are loaded once more, and
    // this time failure is required.
    EXPECT_FALSE(LoadFile(db, path)) << name;
    SetLogLevel(3);
  }
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);
}

TEST(DatabaseIo, SavegameUpdatesObjectsAndReplacesTheirLinks) {
  const std::string path = TempPath("savegame_base.xod");
  WriteText(path, FixtureText());
  TEveryKindDb db;
  ASSERT_TRUE(LoadFile(db, path));
  TKesObjRef hall = db.Scene(0);
  // Counts the records that lead from the hall's SceneRefs to one scene; a count of 2 would mean a
  // record entered twice.
  auto refsFromHall = [&](int32_t target) {
    std::vector<TLinkRecord> records;
    db.GetLinkRecords(TObjectId(target, kScenes), records);
    int n = 0;
    for (const TLinkRecord& r : records) n += r.referring == hall.GetId() && r.fieldId == SceneRefs;
    return n;
  };
  ASSERT_EQ(refsFromHall(1), 1);
  ASSERT_EQ(refsFromHall(2), 1);
  ASSERT_EQ(refsFromHall(0), 0);
  // Remembers the counter instead of zeroing it, since the check is that the savegame adds nothing
  // to it.
  const int32_t runs = TEveryKindDb::stateDefaultsRuns;
  // Scene 0 exists in the project and gets a new list of links; scene 77 does not exist there. The
  // text record is new and belongs to a table that projects do not store.
  const std::string save =
      "<SaveGame version=\"198\">\r\n"
      "<Scenes newId=\"3\" versionedId=\"-1\" tableId=\"0\">"
      "<Scene id=\"0\" Visits=\"9\"><Refs><Link id=\"0\" tableId=\"0\"/><Link id=\"1\" tableId=\"0\"/>"
      "<Link id=\"2\" tableId=\"0\"/></Refs></Scene>"
      "<Scene id=\"77\" Visits=\"1\"><Refs><Link id=\"0\" tableId=\"0\"/></Refs></Scene>"
      "</Scenes>"
      "<TextsSave newId=\"1\" versionedId=\"-1\" tableId=\"24\">"
      "<TextSave name=\"t\" id=\"0\" order=\"0\" lastModified=\"-1\" Message=\"hi\">"
      "<Speaker id=\"0\" tableId=\"0\"/></TextSave></TextsSave>"
      "</SaveGame>";
  const std::string savePath = TempPath("savegame.xml");
  WriteText(savePath, save);
  int32_t version = -1;
  ASSERT_TRUE(LoadFile(db, savePath, kLoadPhaseSingle, true, &version));
  EXPECT_EQ(version, 198);
  EXPECT_EQ(hall.GetInt(SceneVisits), 9);
  // The project linked the hall to scenes 1 and 2, the savegame to 0, 1 and 2. Three entries and
  // one record each show that the list was replaced; adding to the old one would give five.
  EXPECT_EQ(hall.GetListCount(SceneRefs), 3);
  EXPECT_EQ(refsFromHall(0), 1);
  EXPECT_EQ(refsFromHall(1), 1);
  EXPECT_EQ(refsFromHall(2), 1);
  EXPECT_EQ(db.GetObjectCount(kScenes), 3);  // the unknown scene 77 was skipped
  ASSERT_EQ(db.GetObjectCount(kSaves), 1);
  TKesObjRef text(db.FindObject(TObjectId(0, kSaves)));
  // The attribute Message and the element Speaker in the savegame arrive in the fields SaveLabel
  // and SaveScene.
  EXPECT_EQ(text.GetStr(SaveLabel), TString(u"hi"));
  EXPECT_EQ(text.GetLinkValue(SaveScene).GetTarget(), hall.GetId());
  EXPECT_EQ(TEveryKindDb::stateDefaultsRuns, runs);  // savegames keep their state
  // The project's other content is untouched by the savegame.
  EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), TString(u"Quest & <\"Co\"> \u00e9t\u00e9"));
}

// ---- saving -------------------------------------------------------------------------

struct SaveDir {
  std::string dir;
  // The result of mkdir is ignored, so a directory from an earlier run is used again with the
  // files in it. Tests therefore remove or write the files they depend on first.
  explicit SaveDir(const std::string& name) : dir(TempPath(name)) { ::mkdir(dir.c_str(), 0755); }
  std::string operator/(const std::string& file) const { return dir + "/" + file; }
};

TEST(DatabaseIo, SaveToANewFileWritesItDirectly) {
  SaveDir d("save_new");
  Remove(d / "data.xod");
  TEveryKindDb db;
  FillEdgeValues(db);
  // The flag is raised by hand so that the check after the save shows that a successful XML save
  // lowers it.
  db.SetModified(true);
  ASSERT_TRUE(db.Save(Wide(d / "data.xod"), nullptr));
  EXPECT_FALSE(db.IsModified());
  EXPECT_FALSE(Exists(d / "data.xod.tmp"));
  EXPECT_FALSE(Exists(d / "data.xod.bak"));
  EXPECT_EQ(ReadText(d / "data.xod"), Utf8(db.SaveToString()));
  EXPECT_EQ(Utf8(db.GetFilePath()).find("data.xod") != std::string::npos, true);
}

TEST(DatabaseIo, SaveOverAnExistingFileKeepsTheOldOneAsBackup) {
  SaveDir d("save_rotate");
  WriteText(d / "data.xod", "previous");
  WriteText(d / "data.xod.bak", "older");
  TEveryKindDb db;
  FillEdgeValues(db);
  // The files move up by one place: previous becomes the backup, older is lost, and the temporary
  // file takes the name of the data file.
  ASSERT_TRUE(db.Save(Wide(d / "data.xod"), nullptr));
  EXPECT_EQ(ReadText(d / "data.xod.bak"), "previous");
  EXPECT_EQ(ReadText(d / "data.xod"), Utf8(db.SaveToString()));
  EXPECT_FALSE(Exists(d / "data.xod.tmp"));
}

TEST(DatabaseIo, TheBinaryExtensionIsCaseSensitive) {
  SaveDir d("save_case");
  Remove(d / "data.XOB");
  TEveryKindDb db;
  FillEdgeValues(db);
  ASSERT_TRUE(db.Save(Wide(d / "data.XOB"), nullptr));
  // Searching backwards from position 0 tests the start of the text alone. The file begins as XML,
  // so the upper-case extension did not select the binary form.
  EXPECT_EQ(ReadText(d / "data.XOB").rfind("<?xml", 0), 0u);
}

TEST(DatabaseIo, XmlThroughTheBinaryFormGivesAnEqualDatabase) {
  SaveDir d("save_binary");
  WriteText(d / "data.xob", "previous");
  Remove(d / "data.xob.bak");
  const std::string xml = FixtureText();
  WriteText(d / "in.xod", xml);
  TEveryKindDb db;
  ASSERT_TRUE(LoadFile(db, d / "in.xod"));
  db.SetModified(true);
  ASSERT_TRUE(db.Save(Wide(d / "data.xob"), nullptr));
  EXPECT_TRUE(db.IsModified());  // the binary save leaves the flag
  EXPECT_EQ(ReadText(d / "data.xob").substr(0, 4), "KBIN");
  // The binary form rotates files as the XML form does, with the old content in the backup and no
  // temporary file left.
  EXPECT_EQ(ReadText(d / "data.xob.bak"), "previous");
  EXPECT_FALSE(Exists(d / "data.xob.tmp"));
  TEveryKindDb back;
  ASSERT_TRUE(LoadFile(back, d / "data.xob"));
  // The content has gone from XML to a database, to the binary file, to a second database and back
  // to XML, so a value lost on any of these steps shows up here.
  EXPECT_EQ(Utf8(back.SaveToString()), xml);
}

// A project's objects and values are carved from value memory; whatever
// replaces or ends them gives every block back, in both forms. Leak checking
// does not see inside the blocks, so this is what shows a value that a
// load makes and nothing destroys.
TEST(DatabaseIo, AProjectsValuesGiveBackTheirMemory) {
  SaveDir d("value_memory");
  TEveryKindDb source;
  Fill(source, 300, 3, false);
  ASSERT_TRUE(source.Save(Wide(d / "many.xod"), nullptr));
  ASSERT_TRUE(source.Save(Wide(d / "many.xob"), nullptr));
  for (const char* name : {"many.xod", "many.xob"}) {
    SCOPED_TRACE(name);
    // The source database is still alive and may hold blocks itself, so all counts below are
    // differences from this number.
    const size_t base = valuememory::BlocksInUse();
    auto db = std::make_unique<TEveryKindDb>();
    ASSERT_TRUE(LoadFile(*db, d / name));
    const size_t loaded = valuememory::BlocksInUse() - base;
    EXPECT_GE(loaded, 1u);
    TKesObjRef scene = db->Scene(7);
    ASSERT_TRUE(scene);
    // The object, the numbers of its list and the characters of its path are each checked to lie
    // in blocks.
    EXPECT_TRUE(valuememory::InBlocks(scene.Get()));
    const TDataGroup* group = scene->GetDataGroup();
    const TFieldDescriptor* ints = group->GetTypeGroup()->FindField(SceneInts);
    ASSERT_NE(ints, nullptr);
    EXPECT_TRUE(valuememory::InBlocks(SlotIntList(group->GetSlot(*ints)).data()));
    EXPECT_TRUE(valuememory::InBlocks(scene.GetStringValue(ScenePath).c_str()));
    // A replacing load hands the old blocks back.
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(LoadFile(*db, d / name));
    // If loaded is 1, three loads that gave nothing back would leave 4 blocks in use against the 2
    // allowed. The one extra leaves room for a block kept by scene, which still holds an object
    // from the first load.
    EXPECT_LE(valuememory::BlocksInUse() - base, loaded + 1);
    EXPECT_TRUE(scene->IsDeleted());
    scene = db->Scene(7);
    // The text is copied out, so the comparison after the failed load does not read the same
    // memory on both sides.
    const std::string path = scene.GetStringValue(ScenePath).c_str();
    EXPECT_EQ(path.rfind("rooms/room", 0), 0u) << path;
    // A failed load keeps the objects and the memory they live in.
    WriteText(d / "cut", ReadText(d / name).substr(0, 3000));
    EXPECT_FALSE(LoadFile(*db, d / "cut"));
    EXPECT_EQ(db->Scene(7).Get(), scene.Get());
    EXPECT_EQ(scene.GetStringValue(ScenePath).c_str(), path);
    // A value changed after the load lives on the heap, and the handle
    // keeps its object past the database.
    scene.SetInts(SceneInts, TIntList(40, 9), kSetSilent);
    db.reset();
    // The database is gone, but the handle's object lives in a block, so that block cannot be
    // returned until the handle is cleared.
    EXPECT_GE(valuememory::BlocksInUse() - base, 1u);
    scene.Clear();
    EXPECT_EQ(valuememory::BlocksInUse(), base);
  }
}

TEST(DatabaseIo, SavegamesAreWrittenInTheBinaryFormAndReadBack) {
  const std::string base = TempPath("savegame_binary_base.xod");
  WriteText(base, FixtureText());
  TEveryKindDb db;
  ASSERT_TRUE(LoadFile(db, base));
  // SceneVisits is stored in savegames but not in projects, so the 41 cannot reach the other
  // database through the base file.
  db.Scene(0).SetInt(SceneVisits, 41, kSetSilent);
  TXMLStringWriter writer;
  ASSERT_TRUE(db.WriteSavegame(writer));
  // The length comes from the buffer, because binary data may contain zero bytes that would end a
  // plain C string early.
  const std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer().GetData()),
                          size_t(writer.GetBuffer().GetLength()));
  EXPECT_EQ(bytes.substr(0, 4), "KBIN");
  EXPECT_EQ(bytes.find("<SaveGame"), std::string::npos);
  const std::string path = TempPath("savegame_binary.sav");
  WriteText(path, bytes);
  TEveryKindDb other;
  // The project is loaded first, since a savegame updates scenes that exist and skips those it
  // does not find.
  ASSERT_TRUE(LoadFile(other, base));
  ASSERT_TRUE(LoadFile(other, path, kLoadPhaseSingle, true));
  EXPECT_EQ(other.Scene(0).GetInt(SceneVisits), 41);
}

TEST(DatabaseIo, NameAnimationsRefusalWritesNothing) {
  SaveDir d("save_refused");
  Remove(d / "data.xod");
  TEveryKindDb db;
  FillEdgeValues(db);
  // With this switch off the database refuses to be written. The refusal comes before any file is
  // made, and saving to a string gives an empty one.
  db.nameAnimations = false;
  EXPECT_FALSE(db.Save(Wide(d / "data.xod"), nullptr));
  EXPECT_FALSE(Exists(d / "data.xod"));
  EXPECT_TRUE(db.SaveToString().empty());
}

TEST(DatabaseIo, AFailedWriteKeepsTheOriginalAndMakesNoBackup) {
  SaveDir d("save_fail");
  TEveryKindDb db;
  FillEdgeValues(db);
  {
    // The temporary file cannot be created.
    Remove(d / "open.xod.bak");
    WriteText(d / "open.xod", "original");
    // A directory takes the name of the temporary file, so opening that file for writing fails
    // while the original stays within reach.
    Remove(d / "open.xod.tmp");
    ::mkdir((d / "open.xod.tmp").c_str(), 0755);
    TLogCapture log(kLogWarning);
    db.SetModified(true);
    EXPECT_FALSE(db.Save(Wide(d / "open.xod"), nullptr));
    EXPECT_TRUE(log.Has("failed to open file")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(ReadText(d / "open.xod"), "original");
    EXPECT_FALSE(Exists(d / "open.xod.bak"));
    // The changes are still unsaved after the failure, so the flag must stay up.
    EXPECT_TRUE(db.IsModified());
    Remove(d / "open.xod.tmp");
  }
  {
    // The bytes do not all reach the disk.
    Remove(d / "full.xod.bak");
    WriteText(d / "full.xod", "original");
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // By default this signal ends the process. Ignored, it lets the write that goes past the limit
    // fail with an error that Save can report.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowers the soft limit to 64 bytes, far less than the fixture needs. The hard limit stays as
    // it was, which allows the old soft limit to be set again.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later, because the limit and the signal handling apply to the
    // whole process and have to be restored before anything else writes.
    const bool saved = db.Save(Wide(d / "full.xod"), nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadText(d / "full.xod"), "original");
    EXPECT_FALSE(Exists(d / "full.xod.bak"));
  }
}

TEST(DatabaseIo, FixedTableOrder) {
  testdb::TTwoTableDb owner;
  auto table = [&](int32_t index) {
    return std::make_unique<TTable>(&owner, 900 + index, index, TString(u"t"), 0, new TTypeGroup(), -1, false);
  };
  struct Case {
    int32_t a, b;
    // The order is not that of the indices: 40 goes before 3 and 31 before 14. Pairs tried both
    // ways round, and 3 against itself, check that the comparison is strict, as sorting requires.
    bool less;
  } cases[] = {
      {3, 16, true}, {16, 3, false},  {40, 3, true},  {3, 40, false}, {40, 41, false},
      {0, 25, true}, {33, 32, false}, {31, 14, true}, {21, 34, true}, {3, 3, false},
  };
  for (const Case& c : cases) {
    auto a = table(c.a), b = table(c.b);
    EXPECT_EQ(TKestralune::CompareTableOrder(a.get(), b.get()), c.less) << c.a << " against " << c.b;
  }
}

TEST(DatabaseIo, OrderedModeWritesTablesInTheFixedOrderAndReadsItBack) {
  TEveryKindDb db;
  FillEdgeValues(db);
  const std::string unordered = Utf8(db.SaveToString());
  EXPECT_LT(unordered.find("<Loadings "), unordered.find("<Scenes "));  // registration order
  // The switch is global and stays on through the save, the load and the second save, so that
  // writer and reader agree on the order.
  SetOrderedTablesSwitch(true);
  const std::string ordered = Utf8(db.SaveToString());
  EXPECT_LT(ordered.find("<Scenes "), ordered.find("<Loadings "));
  const std::string path = TempPath("ordered.xod");
  WriteText(path, ordered);
  TEveryKindDb other;
  // The outcome is stored and asserted after the switch is off again; an assertion here would
  // leave the test early with the switch still on.
  const bool loaded = LoadFile(other, path);
  const std::string again = Utf8(other.SaveToString());
  SetOrderedTablesSwitch(false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(again, ordered);
}

}  // namespace

}  // namespace database_io_test
