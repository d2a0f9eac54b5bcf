/*
 * Checks that the binary project form brings databases back whole and that a refused document
 * leaves the target as it was. Most tests fill a TEveryKindDb, turn it into bytes with
 * WriteToMemory and load those through a temporary file with ReadBytes. To damage a document
 * behind its compression, they inflate it with Payload, change bytes and wrap the result with
 * StoredPlain. Databases are compared as text: Dump covers objects and values, and LinkIndexText
 * adds the link records, which Dump leaves out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/kbin_stream.h"
#include "objectmodel/support/every_kind_db.h"
#include "objectmodel/xml_writer.h"
#include "support/log_capture.h"

namespace binary_project_test {

using namespace everykind;

namespace {

using Bytes = std::vector<uint8_t>;

// Works only inside a running test, since current_test_info returns null elsewhere. The tag keeps
// files of one test apart and the process id those of parallel runs. Slashes, which occur in the
// names of parameterised tests, become underscores because they would otherwise name folders.
std::string TempPath(const std::string& tag) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->name()) + "_" + tag;
  std::replace(name.begin(), name.end(), '/', '_');
  return "/tmp/kes_binary_" + name + "_" + std::to_string(getpid()) + ".xob";
}

TString Wide(const std::string& s) { return WideFromUtf8(s.c_str()); }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The document's bytes as the savegame code receives them.
Bytes WriteToMemory(TKestralune& db, bool savegame) {
  TXMLStringWriter writer;
  // The path is empty because the document goes to the writer. A failed write is reported here but
  // doesn't stop the test, so the caller still gets whatever bytes there are.
  EXPECT_TRUE(WriteBinaryProject(db, TString(), nullptr, savegame, &writer));
  TMemoryBuffer& out = writer.GetBuffer();
  // Copies the bytes, since the buffer belongs to the writer, which ends with this function.
  return Bytes(out.GetData(), out.GetData() + out.GetLength());
}

// Reads a document from bytes through a temporary file.
bool ReadBytes(TKestralune& db, const Bytes& bytes, bool savegame, int32_t phase, int32_t* version = nullptr,
               EventHandler* progress = nullptr, const std::string& tag = "in") {
  const std::string path = TempPath(tag);
  WriteFileBytes(path, bytes);
  TXodFile file;
  // By the backslash form the player holds; the log names the system's form.
  EXPECT_TRUE(file.OpenForRead(TFileName(Wide(path))));
  // Has to be set before the read: ReadBinaryProject has no parameter for the kind of document and
  // gets it with the file.
  file.SetSavegame(savegame);
  // The result is kept rather than returned at once, so the file is closed and removed after a
  // refused document too. The damage tests come through here many hundreds of times.
  bool ok = ReadBinaryProject(db, file, phase, nullptr, version, progress);
  file.Close();
  std::remove(path.c_str());
  return ok;
}

// Lowest byte first, whatever the machine's own order: 54 53 52 51 in hex reads as 0x51525354.
// There is no range check, so four bytes must exist from `at` on.
uint32_t LE32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// Overwrites four bytes in place and doesn't grow the vector, so the caller must have sized it.
void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The inflated payload of a document's bytes.
Bytes Payload(const Bytes& file) {
  // The header takes 16 bytes: "KBIN", the object count at 4, the inflated size at 8 and the
  // stored size at 12. The payload follows at 16.
  const uint32_t size = LE32(file, 8), stored = LE32(file, 12);
  TMemoryBuffer buffer;
  buffer.AddData(file.data() + 16, stored);
  // Equal sizes mean that the payload was stored uncompressed, and then there is nothing to
  // inflate.
  if (size != stored) {
    EXPECT_TRUE(buffer.Deompress(int32_t(size)));
  }
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// A document with its payload stored as it is (both sizes equal).
Bytes StoredPlain(const Bytes& payload) {
  // The object count at offset 4 stays 0. Documents built here still load, so the reader doesn't
  // hold that count against the objects it finds.
  Bytes out = {'K', 'B', 'I', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLE32(out, 8, uint32_t(payload.size()));
  PutLE32(out, 12, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// An empty needle is found in any bytes, so a caller that expects absence must leave empty needles
// out.
bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The size counts the closing zero: "abc" becomes 4, 0, 0, 0, 'a', 'b', 'c', 0. Don't use it for
// an empty string, which the format stores as size 0 with no bytes, while this would give size 1
// and a zero.
Bytes CountedString(const std::string& s) {
  Bytes out(4);
  PutLE32(out, 0, uint32_t(s.size() + 1));
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
  return out;
}

// Null when the object's layout has no such field. The pointer leads straight into the object's
// data, so tests can set what the reference's own setters don't offer, such as the flags of a
// link.
void* SlotOf(const TKesObjRef& object, int32_t field) {
  const TFieldDescriptor* d = object->GetTypeGroup()->FindField(field);
  return d ? object->GetDataGroup()->GetSlot(*d) : nullptr;
}

// ---- a full dump of a database's state, to compare databases ----------------------

std::string Str(const TCompactString& s) { return s.IsSet() ? "\"" + std::string(s.c_str()) + "\"" : "<>"; }

// The field id of an any link or an empty one takes no part in what it means.
std::string LinkText(const TLink& l) {
  return "L(" + std::to_string(l.GetTarget().GetObjectId()) + "," + std::to_string(l.GetTarget().GetTableIndex()) +
         ",f" + (l.IsAny() || l.IsEmpty() ? std::string("*") : std::to_string(l.GetFieldId())) + ",p" +
         std::to_string(l.IsParentLink()) + ",a" + std::to_string(l.IsAny()) + ")";
}

std::string SpriteText(const TSprite& s) {
  return "S(" + Str(s.GetPath()) + "," + std::to_string(s.GetPause()) + "," + Str(s.GetName()) + "," +
         std::to_string(s.GetPosition().x) + "," + std::to_string(s.GetPosition().y) + "," +
         std::to_string(s.GetTransparency()) + "," + std::to_string(s.GetTranspColor()) + ")";
}

// Puts a semicolon after each item instead of between items, so a list holding one empty text,
// "[;]", differs from an empty list, "[]".
template <typename T, typename F>
std::string Items(const TValueVector<T>& v, F f) {
  std::string out = "[";
  for (const T& x : v) out += f(x) + ";";
  return out + "]";
}

std::string RectText(const TRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}
std::string PointText(const TPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
// Hexadecimal notation is exact, so floats that differ in their last bit give different text.
// std::to_string stops at six decimals and would show 1e-7 as 0.000000, hiding such a difference.
std::string FloatText(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%a", double(f));
  return buf;
}

// The kind must be the one the slot was laid out for, since it alone decides how the untyped
// pointer is read. Strings and paths share one slot type, and so do their lists.
std::string ValueText(int32_t kind, void* slot) {
  switch (kind) {
    case kFieldBool:
      return SlotBool(slot) ? "T" : "F";
    case kFieldInt:
      return std::to_string(SlotInt(slot));
    case kFieldFloat:
      return FloatText(SlotFloat(slot));
    case kFieldString:
    case kFieldPath:
      return Str(SlotString(slot));
    case kFieldPoint:
      return PointText(SlotPoint(slot));
    case kFieldRect:
      return RectText(SlotRect(slot));
    case kFieldSprite:
      return SpriteText(SlotSprite(slot));
    case kFieldLink:
      return LinkText(SlotLink(slot));
    case kFieldRectList:
      return Items(SlotRectList(slot), RectText);
    case kFieldSpriteList:
      return Items(SlotSpriteList(slot), SpriteText);
    case kFieldPointList:
      return Items(SlotPointList(slot), PointText);
    case kFieldStringList:
    case kFieldPathList:
      return Items(SlotStringList(slot), Str);
    case kFieldIntList:
      return Items(SlotIntList(slot), [](int32_t v) { return std::to_string(v); });
    case kFieldFloatList:
      return Items(SlotFloatList(slot), FloatText);
    case kFieldLinkList:
      return Items(SlotLinkList(slot), LinkText);
    case kFieldTextList:
      return Items(SlotTextList(slot), [](const TLanguageText& t) {
        return Str(t.text) + "/" + Str(t.sound) + "/" + std::to_string(t.language);
      });
    case kFieldBoolList: {
      std::string out;
      const TBoolList& bits = SlotBoolList(slot);
      // One digit per bit with no separator: true, false, true, true gives "1011".
      for (int32_t i = 0; i < bits.Size(); ++i) out += bits.Get(i) ? '1' : '0';
      return out;
    }
    // A kind without a case prints the same for any value, so a new field kind needs its own case
    // before Dump can tell two of its values apart.
    default:
      return "?";
  }
}

// Prints the object's identity, name, revision, parent and parent field, then one line per field
// of its layout. Two databases on different data versions can therefore differ in their lines as
// well as in their values.
std::string ObjectText(const TKestraluneObject* object) {
  const TDataGroup* group = object->GetDataGroup();
  std::string out = "  #" + std::to_string(object->GetId().GetObjectId()) + " o" + std::to_string(object->GetOrder()) +
                    " " + Str(group->GetName()) + " r" + std::to_string(group->GetRevision()) + " parent " +
                    std::to_string(object->GetParentId().GetObjectId()) + "/" +
                    std::to_string(object->GetParentId().GetTableIndex()) + " f" +
                    std::to_string(object->GetParentField()) + "\n";
  for (const TFieldDescriptor& d : group->GetTypeGroup()->Fields()) {
    void* slot = group->GetSlot(d);
    // A field without a slot prints "-", which sets it apart from one that has a slot holding a
    // default value.
    out += "    " + std::to_string(d.GetFieldId()) + "=" + (slot ? ValueText(d.GetKind(), slot) : "-") + "\n";
  }
  return out;
}

// Tables follow the database's own order and objects their position in the table, so objects that
// come back in another sequence count as a difference. Next ids and versioned ids are included
// because a load has to restore them too.
std::string Dump(const TKestralune& db) {
  std::string out = "type " + std::to_string(db.GetProjectType()) + " revision " + std::to_string(db.GetRevision()) +
                    " version " + std::to_string(db.GetDataVersion()) + "\n";
  out += ObjectText(db.GameObject());
  for (const TTable* table : db.TableOrder()) {
    out += "table " + std::to_string(table->GetDescriptionId()) + " next " + std::to_string(table->GetNextId()) +
           " versioned " + std::to_string(table->GetVersionedId()) + "\n";
    for (int32_t i = 0; i < table->GetObjectCount(); ++i) out += ObjectText(table->ObjectAt(i));
  }
  return out;
}

// Sorts the records before printing, which is why the database can't be const here. Callers that
// only want to look at a database still have its link index sorted.
std::string LinkIndexText(TKestralune& db) {
  db.SortLinkRecords();
  std::string out;
  for (const TLinkRecord& r : db.LinkIndex()) {
    out += std::to_string(r.referring.GetObjectId()) + "/" + std::to_string(r.referring.GetTableIndex()) + "->" +
           std::to_string(r.target.GetObjectId()) + "/" + std::to_string(r.target.GetTableIndex()) + " f" +
           std::to_string(r.fieldId) + "\n";
  }
  return out;
}

// Turns each queued progress event into "text:table index:per table", for example
// "ProgressLoad%s:21:1", so a test can compare the whole sequence with a list of strings.
class TRecordingHandler : public EventHandler {
 public:
  bool HandleEvent(Event*) override { return false; }
  void QueueEvent(std::unique_ptr<Event> event) override {
    auto* e = dynamic_cast<LoadSaveProgressEvent*>(event.get());
    // Guards the lines below from a null pointer when another kind of event arrives. It leaves
    // only this method; the test itself goes on and is marked as failed.
    ASSERT_NE(e, nullptr);
    seen.push_back(Utf8FromWide(e->Text) + ":" + std::to_string(e->TableIndex) + ":" + std::to_string(e->PerTable));
  }
  std::vector<std::string> seen;
};

// Savegame-only values are not in a project document.
// The game object's name is not stored either: a loaded one has none.
void DropSavegameValues(TEveryKindDb& db) {
  // Brings a source database down to what a project document holds, so its Dump can be compared
  // with a loaded copy. Call it after writing the bytes if the test also needs the savegame
  // values.
  db.TableAt(kSaves)->Clear();
  ResetValue(kFieldInt, SlotOf(db.GetGameObject(), GameScore));
  for (int32_t i = 0; i < db.TableAt(kScenes)->GetObjectCount(); ++i) {
    ResetValue(kFieldInt, SlotOf(TKesObjRef(db.TableAt(kScenes)->ObjectAt(i)), SceneVisits));
  }
  TDataGroup* game = db.GameObject()->GetDataGroup();
  // Hands the group's own revision back, so that clearing the name doesn't change the revision
  // Dump prints.
  game->SetLoadedIdentity(1, 1, game->GetRevision(), TCompactString());
}

// ---- tests ------------------------------------------------------------------------------

TEST(BinaryProject, ProjectComesBackWithEveryKindAndTheLinkIndex) {
  TEveryKindDb source;
  // Gives 12 scenes, 36 props and, at one loading screen per ten scenes begun, 2 loading screens:
  // the 50 objects expected below. The save records are made as well, to show that a project
  // leaves them out.
  Fill(source, 12, 3, true);
  const std::string path = TempPath("project");
  ASSERT_TRUE(WriteBinaryProject(source, Wide(path), nullptr, false, nullptr));
  const Bytes bytes = ReadFileBytes(path);
  std::remove(path.c_str());
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KBIN");
  // Objects written: 12 scenes, 36 props, 2 loadings (saves are savegame-only).
  EXPECT_EQ(LE32(bytes, 4), 50u);
  EXPECT_NE(LE32(bytes, 8), LE32(bytes, 12)) << "the payload is compressed";

  TEveryKindDb copy;
  int32_t version = -1;
  ASSERT_TRUE(ReadBytes(copy, bytes, false, 2, &version));
  EXPECT_EQ(version, kProgramVersion);
  // Dump prints each object's parent, so the parents are set up before the comparison.
  copy.SetupParents();
  // Comes after the write, so the document was made from a source that still had its savegame
  // values.
  DropSavegameValues(source);
  EXPECT_EQ(Dump(copy), Dump(source));
  EXPECT_EQ(LinkIndexText(copy), LinkIndexText(source));
  EXPECT_FALSE(LinkIndexText(copy).empty());
}

// Each case sets one value in the same database and looks for its exact bytes in the inflated
// payload. Values set by earlier cases stay in place, so a new case must not expect bytes that an
// older one already put there.
TEST(BinaryProject, EncodingsInThePayload) {
  TEveryKindDb db;
  Fill(db, 2, 0, false);
  TKesObjRef scene(db.TableAt(kScenes)->ObjectAt(1));
  TKesObjRef game = db.GetGameObject();
  struct Case {
    const char* what;
    std::function<void()> set;
    Bytes expected;
    Bytes absent;
  };
  const Case cases[] = {
      {"abc as size 4 and the bytes with the zero",
       [&] { game.SetStr(GameTitle, u"abc", kSetSilent); },
       CountedString("abc"),
       {}},
      {"empty string as size 0 and no bytes",
       [&] {
         // Three neighbouring fields pin the place down. The int 0x51525354 makes the run easy to
         // tell from other bytes, size 0 is the empty string, and the 8 after it is the path's
         // size: seven characters of "a/b.png" and the zero.
         scene.SetStr(SceneString, u"", kSetSilent);
         scene.SetInt(SceneInt, 0x51525354, kSetSilent);
       },
       // bool, int, then the empty string's size 0 right before the path's size
       Bytes{0x54, 0x53, 0x52, 0x51, 0, 0, 0, 0, 8, 0, 0, 0, 'a', '/', 'b', '.', 'p', 'n', 'g', 0},
       {}},
      {"path field with backslashes goes out with slashes", [&] { scene.SetPath(ScenePath, u"a\\b.png", kSetSilent); },
       CountedString("a/b.png"), CountedString("a\\b.png")},
      {"path-list item keeps its backslashes",
       [&] { scene.SetPaths(ScenePaths, {TCompactString("c\\d.png")}, kSetSilent); }, CountedString("c\\d.png"),
       CountedString("c/d.png")},
      {"link with the any and the parent flag",
       [&] { SlotLink(SlotOf(scene, SceneLink)).SetFromAttributes(0x77, 0, SceneLink, true, true); },
       Bytes{0x77, 0, 0, 0, 0, 0, 0, 0, 1, 1},
       {}},
      {"link target ids sign-extended",
       [&] { SlotLink(SlotOf(scene, SceneLink)).SetFromAttributes(-1, -1, SceneLink, false, false); },
       Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
       {}},
      {"bool list one byte per bit",
       [&] {
         TBoolList bits;
         for (bool b : {true, false, true, true}) bits.PushBack(b);
         scene.SetBools(SceneBools, bits, kSetSilent);
       },
       Bytes{4, 0, 0, 0, 1, 0, 1, 1},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back before each case because writing turns the stored value itself into slashes. The
    // empty-string case also needs this very path, as its expected bytes run on into it.
    scene.SetPath(ScenePath, u"a\\b.png", kSetSilent);
    c.set();
    const Bytes payload = Payload(WriteToMemory(db, false));
    EXPECT_TRUE(Contains(payload, c.expected));
    // An empty list means that the case forbids nothing. Without this test Contains would find the
    // empty needle and the check would fail.
    if (!c.absent.empty()) {
      EXPECT_FALSE(Contains(payload, c.absent));
    }
  }
  // The path's own value was turned into the stored form.
  EXPECT_EQ(scene.GetStringValue(ScenePath), "a/b.png");

  // Reading sets both flags of the link and the holding field's id.
  SlotLink(SlotOf(scene, SceneLink)).SetFromAttributes(5, 0, SceneLink, true, true);
  TEveryKindDb copy;
  ASSERT_TRUE(ReadBytes(copy, WriteToMemory(db, false), false, 2));
  const TLink& link = SlotLink(SlotOf(TKesObjRef(copy.TableAt(kScenes)->ObjectAt(1)), SceneLink));
  EXPECT_TRUE(link.IsAny());
  EXPECT_TRUE(link.IsParentLink());
  // A written link consists of two ids and two flag bytes, ten bytes in all, as the cases above
  // show. The field id isn't among them, so the reader has to take it from the field being read.
  EXPECT_EQ(link.GetFieldId(), SceneLink);
}

// Reads back the schema, the tree of ids ahead of the values, and compares its nodes in order. The
// order matters as much as the set, because the values that follow carry no ids of their own.
TEST(BinaryProject, SchemaOfProjectsAndSavegames) {
  TEveryKindDb db;
  Fill(db, 1, 1, true);
  struct Case {
    bool savegame;
    std::vector<uint16_t> rootChildren;
    std::vector<uint16_t> gameLeaves;
    std::vector<uint16_t> sceneLeaves;
  };
  std::vector<uint16_t> sceneBoth;
  // Relies on the enum running without a gap from SceneBool, 310, to SceneProps, 326, which gives
  // 17 ids. A field put between them joins both expected lists by itself.
  for (uint16_t id = SceneBool; id <= SceneProps; ++id) sceneBoth.push_back(id);
  sceneBoth.push_back(SceneTexts);
  sceneBoth.push_back(SceneBools);
  // The four leading leaves are an object's name, id, order and revision, in the order in which
  // HandMadePayload writes their values. Scenes in a savegame keep just 13 and 14, the id and the
  // order.
  std::vector<uint16_t> projectScene = {12, 13, 14, 55};
  projectScene.insert(projectScene.end(), sceneBoth.begin(), sceneBoth.end());
  projectScene.push_back(SceneNote);
  // SceneChildren, 328, comes after SceneNote, 332: leaves are expected in the layout's order, not
  // sorted by id.
  projectScene.push_back(SceneChildren);
  projectScene.push_back(SceneRefs);
  std::vector<uint16_t> savegameScene = {13, 14};
  savegameScene.insert(savegameScene.end(), sceneBoth.begin(), sceneBoth.end());
  savegameScene.push_back(SceneVisits);
  savegameScene.push_back(SceneRefs);
  // Both kinds begin with the same three leaves and the game object. A project then has the
  // loading screens ahead of the other tables, while a savegame leaves out loading screens and
  // props and ends with the saves.
  const Case cases[] = {
      {false,
       {53, 54, 17, 116, kLoadingsDescription, kScenesDescription, kPropsDescription},
       {GameTitle, GameScenes, GameFlag, GameLoadings},
       projectScene},
      {true,
       {53, 54, 17, 116, kScenesDescription, kSavesDescription},
       {GameTitle, GameScenes, GameScore},
       savegameScene},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.savegame ? "savegame" : "project");
    const Bytes payload = Payload(WriteToMemory(db, c.savegame));
    TKbinReader r(payload.data(), payload.size());
    TKbinSchemaNode root;
    ASSERT_TRUE(ReadKbinSchema(r, root)) << r.Error();
    EXPECT_EQ(root.id, 100);
    std::vector<uint16_t> ids;
    for (const TKbinSchemaNode& n : root.children) ids.push_back(n.id);
    EXPECT_EQ(ids, c.rootChildren);
    std::vector<uint16_t> game;
    // Index 3 is the game object, behind the three leaves 53, 54 and 17.
    for (const TKbinSchemaNode& n : root.children[3].children) game.push_back(n.id);
    EXPECT_EQ(game, c.gameLeaves);
    // The loading screens take index 4 in a project and push the scenes to 5. A savegame has no
    // such table, so its scenes stand at 4.
    const TKbinSchemaNode& scenes = root.children[c.savegame ? 4 : 5];
    ASSERT_EQ(scenes.children.size(), 1u);
    EXPECT_EQ(scenes.children[0].id, kSceneElement);
    std::vector<uint16_t> leaves;
    for (const TKbinSchemaNode& n : scenes.children[0].children) leaves.push_back(n.id);
    EXPECT_EQ(leaves, c.sceneLeaves);
    if (c.savegame) {
      // The savegame-only table keeps names and revisions.
      const TKbinSchemaNode& saves = root.children[5];
      ASSERT_EQ(saves.children.size(), 1u);
      std::vector<uint16_t> saveLeaves;
      for (const TKbinSchemaNode& n : saves.children[0].children) saveLeaves.push_back(n.id);
      EXPECT_EQ(saveLeaves, (std::vector<uint16_t>{12, 13, 14, 55, SaveInt, SaveScene, SaveLabel}));
    }
    // Read with the same reader, so this also proves that the schema was used up to its last byte:
    // the first word of values must follow at once.
    int32_t marker;
    ASSERT_TRUE(r.Int32(marker));
    EXPECT_EQ(uint32_t(marker), kKbinSectionMarker);
  }
  // Names of savegame objects of project tables are not written at all.
  const Bytes savegame = Payload(WriteToMemory(db, true));
  // Save0 in the next check shows that the search does find names, so a miss here means that the
  // name is really absent.
  EXPECT_FALSE(Contains(savegame, CountedString("Scene0")));
  EXPECT_TRUE(Contains(savegame, CountedString("Save0")));
}

TEST(BinaryProject, SavegameIntoTheLoadedProject) {
  // The running game: values changed since the project was loaded, a scene
  // created while playing, its own save records.
  TEveryKindDb game;
  Fill(game, 4, 1, true);
  TKesObjRef scene2(game.TableAt(kScenes)->ObjectAt(2));
  TKesObjRef scene3(game.TableAt(kScenes)->ObjectAt(3));
  scene2.SetInt(SceneVisits, 99, kSetSilent);
  scene2.SetStr(SceneString, u"changed while playing", kSetSilent);
  // Filling had linked scene 2 to the first scene. Moving the link means that the load must
  // replace a link record as well as a value.
  scene2.SetLink(SceneLink, scene3, false);
  game.GetGameObject().SetInt(GameScore, 1234, kSetSilent);
  TKesObjRef extra = game.CreateObject(kScenes, game.GetGameObject(), GameScenes, false);
  extra.SetInt(SceneInt, 555, kSetSilent);
  const Bytes savegame = WriteToMemory(game, true);

  // The project as loaded afresh, with a stale save record; then the savegame.
  TEveryKindDb loaded;
  Fill(loaded, 4, 1, false);
  TKesObjRef target(loaded.TableAt(kScenes)->ObjectAt(2));
  target.SetStr(SceneNote, u"project only", kSetSilent);
  // This record has no match in the savegame. It must be gone afterwards, which the comparison of
  // the two save tables at the end would show.
  loaded.CreateObject(kSaves, TKesObjRef(), -1, false).SetName(TCompactString("stale"));
  const TObjectId firstScene = loaded.TableAt(kScenes)->ObjectAt(0)->GetId();
  // Counts the link records that lead from scene 2's SceneLink to the given object, leaving out
  // records of other fields and other objects.
  auto recordsTo = [&](const TObjectId& to) {
    std::vector<TLinkRecord> records;
    loaded.GetLinkRecords(to, records);
    return std::count_if(records.begin(), records.end(),
                         [&](const TLinkRecord& r) { return r.referring == target.GetId() && r.fieldId == SceneLink; });
  };
  // Makes sure that the old record exists before the load. Without it the later count of 0 would
  // prove nothing.
  ASSERT_EQ(recordsTo(firstScene), 1);

  loaded.SortLinkRecords();
  ASSERT_TRUE(ReadBytes(loaded, savegame, true, 2));
  loaded.SortLinkRecords();
  EXPECT_EQ(target.GetInt(SceneVisits), 99);
  EXPECT_EQ(target.GetStr(SceneString), u"changed while playing");
  EXPECT_EQ(target.GetStr(SceneNote), u"project only");
  EXPECT_EQ(target.GetName(), "Scene2") << "savegames carry no names of project objects";
  // The expected id comes from the other database. That works because both were filled alike, so
  // the scene at the same position has the same id.
  EXPECT_EQ(target.GetLinkValue(SceneLink).GetTarget(), scene3.GetId());
  EXPECT_EQ(recordsTo(firstScene), 0) << "the replaced link's record is gone";
  EXPECT_EQ(recordsTo(scene3.GetId()), 1);
  EXPECT_EQ(loaded.GetGameObject().GetInt(GameScore), 1234);
  // The flag is a projects-only field, so the savegame doesn't carry it and the value from the
  // loaded project has to survive.
  EXPECT_TRUE(loaded.GetGameObject().GetBool(GameFlag));

  // Every value a savegame holds is the game's; the saves are the game's.
  ASSERT_EQ(loaded.TableAt(kScenes)->GetObjectCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    TKesObjRef a(game.TableAt(kScenes)->ObjectAt(i));
    TKesObjRef b(loaded.TableAt(kScenes)->ObjectAt(i));
    for (const TFieldDescriptor& d : a->GetTypeGroup()->Fields()) {
      // Leaves out fields that a savegame doesn't carry. Those may differ, as SceneNote does for
      // scene 2.
      if (!d.IsForFileKind(true)) continue;
      SCOPED_TRACE(std::to_string(i) + " field " + std::to_string(d.GetFieldId()));
      EXPECT_EQ(ValueText(d.GetKind(), SlotOf(b, d.GetFieldId())), ValueText(d.GetKind(), SlotOf(a, d.GetFieldId())));
    }
  }
  // Four scenes came from the project. The fifth exists only in the savegame, so the load has to
  // create it rather than just update objects already there.
  EXPECT_EQ(TKesObjRef(loaded.TableAt(kScenes)->ObjectAt(4)).GetInt(SceneInt), 555);
  std::string savesA, savesB;
  for (int32_t i = 0; i < game.TableAt(kSaves)->GetObjectCount(); ++i)
    savesA += ObjectText(game.TableAt(kSaves)->ObjectAt(i));
  for (int32_t i = 0; i < loaded.TableAt(kSaves)->GetObjectCount(); ++i) {
    savesB += ObjectText(loaded.TableAt(kSaves)->ObjectAt(i));
  }
  EXPECT_EQ(savesB, savesA);
}

// A gate that records what it was shown and answers as told.
class TRecordingGate : public TLoadGate {
 public:
  // Asking for GameTitle here makes it entry 0 of the fields passed to Accept, so Accept can use
  // that entry without looking for an id.
  explicit TRecordingGate(bool answer) : answer_(answer) { gameFields = {TBinaryGameField(GameTitle)}; }
  bool Accept(int32_t v, const std::vector<TBinaryGameField>& fields, const TCarries& carries) override {
    ++calls;
    version = v;
    title = fields[0].found ? std::string(fields[0].text.c_str()) : "(none)";
    carriesVisits = carries(kScenes, SceneVisits);
    carriesNote = carries(kScenes, SceneNote);
    return answer_;
  }
  int calls = 0;
  int32_t version = -1;
  std::string title;
  // Both start as the opposite of what the test expects, so a gate that was not asked can't pass
  // by its starting values.
  bool carriesVisits = false, carriesNote = true;

 private:
  bool answer_;
};

// Loads the bytes as a savegame in a single phase, with the gate as the last word before the
// database changes. A false result can come from the reader or from the gate; the gate's call
// count tells which.
bool ReadBytesThroughGate(TKestralune& db, const Bytes& bytes, TLoadGate& gate) {
  const std::string path = TempPath("gate");
  WriteFileBytes(path, bytes);
  TXodFile file;
  EXPECT_TRUE(file.OpenForRead(Wide(path)));
  file.SetSavegame(true);
  const bool ok = ReadBinaryProject(db, file, 2, nullptr, nullptr, nullptr, &gate);
  file.Close();
  std::remove(path.c_str());
  return ok;
}

TEST(BinaryProject, AGateSeesTheCheckedSavegameBeforeAnythingChanges) {
  TEveryKindDb game;
  Fill(game, 4, 1, true);
  game.GetGameObject().SetStr(GameTitle, u"saved title", kSetSilent);
  game.GetGameObject().SetInt(GameScore, 1234, kSetSilent);
  TKesObjRef(game.TableAt(kScenes)->ObjectAt(2)).SetInt(SceneVisits, 99, kSetSilent);
  const Bytes savegame = WriteToMemory(game, true);

  TEveryKindDb loaded;
  Fill(loaded, 4, 1, false);
  loaded.SortLinkRecords();
  // Taken once and used for both the refused load and all the cut documents, so a small change
  // left by any one of them would show.
  const std::string before = Dump(loaded) + LinkIndexText(loaded);

  // Refused: shown the whole document's facts, and nothing changed.
  TRecordingGate refuse(false);
  EXPECT_FALSE(ReadBytesThroughGate(loaded, savegame, refuse));
  EXPECT_EQ(refuse.calls, 1);
  EXPECT_EQ(refuse.version, kProgramVersion);
  EXPECT_EQ(refuse.title, "saved title");
  EXPECT_TRUE(refuse.carriesVisits);
  EXPECT_FALSE(refuse.carriesNote) << "a projects-only field is not in a savegame";
  EXPECT_EQ(Dump(loaded) + LinkIndexText(loaded), before);

  // A document cut anywhere never reaches the gate.
  TLogCapture quiet(kLogWarning);
  // Cuts at 0, 7, 14 and so on, always short of the whole length. The gate would accept, so a
  // failed load here must come from the reader's own checks, made before the gate is asked.
  for (size_t cut = 0; cut < savegame.size(); cut += 7) {
    TRecordingGate gate(true);
    EXPECT_FALSE(ReadBytesThroughGate(loaded, Bytes(savegame.begin(), savegame.begin() + std::ptrdiff_t(cut)), gate));
    EXPECT_EQ(gate.calls, 0) << "cut at " << cut;
  }
  EXPECT_EQ(Dump(loaded) + LinkIndexText(loaded), before);

  // Accepted: the same load as without a gate.
  TRecordingGate accept(true);
  // Uses the same database that the refused and cut documents were tried on, which shows that
  // those attempts don't stand in the way of a good load.
  ASSERT_TRUE(ReadBytesThroughGate(loaded, savegame, accept));
  EXPECT_EQ(accept.calls, 1);
  EXPECT_EQ(loaded.GetGameObject().GetInt(GameScore), 1234);
  EXPECT_EQ(TKesObjRef(loaded.TableAt(kScenes)->ObjectAt(2)).GetInt(SceneVisits), 99);
}

TEST(BinaryProject, PhaseZeroThenPhaseOne) {
  TEveryKindDb source;
  // 25 scenes give three loading screens, one for each ten begun, which is the count phase 0 must
  // bring.
  Fill(source, 25, 2, false);
  const Bytes bytes = WriteToMemory(source, false);
  DropSavegameValues(source);

  TEveryKindDb db;
  Fill(db, 2, 1, false);                                         // what phase 0 replaces
  ResetValue(kFieldInt, SlotOf(db.GetGameObject(), GameScore));  // a project load keeps savegame values
  ASSERT_TRUE(ReadBytes(db, bytes, false, 0));
  EXPECT_EQ(db.TableAt(kLoadings)->GetObjectCount(), 3);
  // Phase 0 clears the scenes and props that the database held, although it reads none of its own.
  // Until phase 1 has run, the database holds the loading screens and the game object alone.
  EXPECT_EQ(db.TableAt(kScenes)->GetObjectCount(), 0);
  EXPECT_EQ(db.TableAt(kProps)->GetObjectCount(), 0);
  EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), source.GetGameObject().GetStr(GameTitle));
  EXPECT_EQ(TKesObjRef(db.TableAt(kLoadings)->ObjectAt(1)).GetStringValue(LoadingPath), "screens/l10.png");

  // Phase 1 takes the kept payload, not the file.
  ASSERT_TRUE(ReadBytes(db, Bytes{'n', 'o', 'n', 'e'}, false, 1));
  db.SetupParents();
  EXPECT_EQ(Dump(db), Dump(source));
  EXPECT_EQ(LinkIndexText(db), LinkIndexText(source));

  // Nothing is kept after phase 1.
  TLogCapture log(kLogWarning);
  const std::string before = Dump(db);
  // The bytes are a good document this time, but phase 1 doesn't turn to the file. The payload was
  // used up by the first phase 1, so the load must be refused.
  EXPECT_FALSE(ReadBytes(db, bytes, false, 1));
  EXPECT_TRUE(log.Has("no payload kept")) << log.Joined();
  EXPECT_EQ(Dump(db), before);
}

// A hand-made document: the schema's fixed part, two scenes and a loading
// screen; `at` records where the parts that the damage cases change lie.
Bytes HandMadePayload(bool markers, std::map<std::string, size_t>& at) {
  TMemoryBuffer out;
  TKbinWriter w(out);
  // Notes the length written so far, which is the offset of the next value. A mark must therefore
  // stand directly before the write it names.
  auto mark = [&](const char* name) { at[name] = size_t(out.GetLength()); };
  // A schema node is an id and a child count, and a leaf has the count 0.
  auto leaf = [&](uint16_t id) {
    w.UInt16(id);
    w.UInt16(0);
  };
  w.UInt16(100);
  mark("root children");
  // Three leaves, the game object and two tables. The count has to agree with the nodes written
  // below, since the reader learns from it where a node's children end.
  w.UInt16(6);
  leaf(53);
  leaf(54);
  leaf(17);
  w.UInt16(116);
  w.UInt16(1);
  mark("game leaf");
  leaf(GameTitle);
  mark("scene table");
  w.UInt16(kScenesDescription);
  w.UInt16(1);
  w.UInt16(kSceneElement);
  w.UInt16(6);
  for (uint16_t id : {12, 13, 14, 55}) leaf(id);
  mark("scene field");
  leaf(SceneInt);
  leaf(SceneStrings);
  w.UInt16(kLoadingsDescription);
  w.UInt16(1);
  w.UInt16(kLoadingElement);
  w.UInt16(5);
  for (uint16_t id : {12, 13, 14, 55}) leaf(id);
  leaf(LoadingInt);

  // The older form has no marker here and no revision for the game object. Leaving out one without
  // the other would shift all the values behind them.
  if (markers) w.Int32(int32_t(kKbinSectionMarker));
  w.Int32(3);  // project type
  w.Int32(9);  // revision
  mark("version");
  w.Int32(kProgramVersion);
  if (markers) w.Int32(6);  // the game object's revision
  mark("title");
  w.String(TCompactString("Old"));

  // Both forms have a word at the start of a table. In the older one it is not the marker, and no
  // versioned id follows; here it is 0x1234 and for the next table 0.
  w.Int32(markers ? int32_t(kKbinSectionMarker) : 0x1234);
  if (markers) w.Int32(2);  // versioned id
  mark("scene count");
  w.Int32(2);
  mark("name");
  w.String(TCompactString("Hall"));
  mark("id 1");
  // Name, id, order, revision, then the two fields: scene 3 with the int 77 and a list of one
  // string. The values follow the order of the schema's leaves.
  w.Int32(3);
  w.Int32(4);  // order
  w.Int32(5);  // revision
  w.Int32(77);
  mark("list count");
  w.Int32(1);
  w.String(TCompactString("x"));
  w.String(TCompactString("Yard"));
  // The second scene has id 8, the highest in its table, so the next id after loading must be 9.
  // The negative revision and int show that both are signed, and its string list is empty.
  mark("id 2");
  w.Int32(8);
  w.Int32(1);
  w.Int32(-1);
  w.Int32(-3);
  w.Int32(0);

  w.Int32(markers ? int32_t(kKbinSectionMarker) : 0);
  if (markers) w.Int32(0);
  w.Int32(1);
  w.String(TCompactString("Screen"));
  w.Int32(1);
  w.Int32(1);
  w.Int32(0);
  w.Int32(12);
  return Bytes(out.GetData(), out.GetData() + out.GetLength());
}

Bytes Compressed(const Bytes& payload) {
  TMemoryBuffer p, file;
  p.AddData(payload.data(), uint32_t(payload.size()));
  WriteKbinFile(file, 3, p);
  // The 3 is the number of objects in the hand-made document: two scenes and one loading screen.
  return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

TEST(BinaryProject, HandMadeDocumentsWithAndWithoutMarkers) {
  struct Case {
    bool markers;
    bool compressed;
  };
  for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.markers ? "markers" : "older form") + (c.compressed ? ", compressed" : ", stored"));
    std::map<std::string, size_t> at;
    const Bytes payload = HandMadePayload(c.markers, at);
    const Bytes file = c.compressed ? Compressed(payload) : StoredPlain(payload);
    // Proves that the two forms differ as intended. If compression left the size alone, the
    // compressed cases would quietly repeat the stored ones.
    EXPECT_EQ(LE32(file, 8) == LE32(file, 12), !c.compressed);
    TEveryKindDb db;
    int32_t version = 0;
    ASSERT_TRUE(ReadBytes(db, file, false, 2, &version));
    EXPECT_EQ(version, kProgramVersion);
    EXPECT_EQ(db.GetProjectType(), 3);
    EXPECT_EQ(db.GetRevision(), 9);
    EXPECT_EQ(db.GetGameObject().GetStr(GameTitle), u"Old");
    // The older form has no revision for the game object, so it becomes 0. In the same way the
    // table's versioned id below becomes -1.
    EXPECT_EQ(db.GameObject()->GetRevision(), c.markers ? 6 : 0);
    TTable* scenes = db.TableAt(kScenes);
    ASSERT_EQ(scenes->GetObjectCount(), 2);
    TKesObjRef hall(scenes->ObjectAt(0));
    EXPECT_EQ(hall.GetId(), TObjectId(3, kScenes));
    EXPECT_EQ(hall.GetName(), "Hall");
    EXPECT_EQ(hall.GetOrder(), 4);
    EXPECT_EQ(hall.GetRevision(), 5);
    EXPECT_EQ(hall.GetInt(SceneInt), 77);
    TStringList strings;
    EXPECT_EQ(hall.GetStrs(SceneStrings, strings), 1);
    EXPECT_EQ(TKesObjRef(scenes->ObjectAt(1)).GetInt(SceneInt), -3);
    EXPECT_EQ(scenes->GetNextId(), 9);
    EXPECT_EQ(scenes->GetVersionedId(), c.markers ? 2 : -1);
    EXPECT_EQ(db.TableAt(kLoadings)->GetObjectCount(), 1);
  }
}

// Each case changes one marked value in a document that is otherwise good, then expects a refusal,
// its own log message and a database that is still the same. The messages keep a case from passing
// because of some other error.
TEST(BinaryProject, DamagedHandMadeDocumentsChangeNothing) {
  struct Case {
    const char* what;
    const char* where;
    int width;  // 2 or 4 bytes
    uint32_t value;
    const char* error;
  };
  // The first case changes nothing and must load, which shows that the refusals in the others come
  // from their damage. A case with width 2 changes a schema word and one with width 4 a value.
  const Case cases[] = {
      {"good document", nullptr, 0, 0, nullptr},
      {"huge object count", "scene count", 4, 0x7FFFFFFF, "count 2147483647 beyond the payload"},
      {"negative object count", "scene count", 4, 0xFFFFFFFF, "count -1 beyond the payload"},
      {"huge string size", "title", 4, 0x7FFFFFFF, "string size 2147483647 beyond the payload"},
      {"negative name size", "name", 4, 0x80000000, "string size -2147483648 beyond the payload"},
      {"huge list count", "list count", 4, 0x10000000, "count 268435456 beyond the payload"},
      {"schema child count 1000", "root children", 2, 1000, "schema node 100 with 1000 children refused"},
      {"schema node id 905", "game leaf", 2, 905, "schema node 905 with 0 children refused"},
      {"unknown table description", "scene table", 2, 777, "unknown table description 777"},
      {"leaf the layout lacks", "scene field", 2, 305, "field 305 that the layout of element 121 lacks"},
      {"object id twice", "id 2", 4, 3, "object id 3 twice in table description 120"},
      {"object id beyond 24 bits", "id 1", 4, 0x00800000, "object id 8388608 out of range"},
      {"negative object id", "id 1", 4, 0xFFFFFFFE, "object id -2 out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, size_t> at;
    Bytes payload = HandMadePayload(true, at);
    if (c.where) {
      ASSERT_TRUE(at.count(c.where));
      const size_t p = at[c.where];
      // Writes the value lowest byte first, as the format does: 1000 with width 2 becomes E8 03 in
      // hex.
      for (int i = 0; i < c.width; ++i) payload[p + size_t(i)] = uint8_t(c.value >> (8 * i));
    }
    TEveryKindDb db;
    Fill(db, 3, 1, true);
    const std::string before = Dump(db) + LinkIndexText(db);
    TLogCapture log(kLogWarning);
    const bool ok = ReadBytes(db, StoredPlain(payload), false, 2);
    if (!c.error) {
      EXPECT_TRUE(ok) << log.Joined();
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has(c.error)) << log.Joined();
    EXPECT_TRUE(log.Has("Error reading binary project file '/tmp/kes_binary_")) << log.Joined();
    EXPECT_TRUE(log.Has(" of the payload")) << log.Joined();
    EXPECT_EQ(Dump(db) + LinkIndexText(db), before);
  }

  // The layout's own warning names a leaf it lacks.
  std::map<std::string, size_t> at;
  Bytes payload = HandMadePayload(true, at);
  // Stored lowest byte first, the two bytes give 44 + 1 * 256 = 300. SceneInt, 311, had been 55
  // and 1.
  payload[at["scene field"]] = 44;
  payload[at["scene field"] + 1] = 1;  // field id 300: the game's, not the scene's
  TEveryKindDb db;
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(ReadBytes(db, StoredPlain(payload), false, 2));
  EXPECT_TRUE(log.Has("Tried to access invalid field.")) << log.Joined();

  // Cut anywhere, the hand-made document fails and changes nothing.
  const Bytes whole = StoredPlain(HandMadePayload(false, at));
  // Steps through every length short of the whole, which the small document makes affordable. The
  // form without markers is used, where fewer fixed words could give a cut away.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    // A shorter piece has no complete header whose sizes could be adjusted, so it is tried as it
    // is. A cut at 20 leaves 4 payload bytes, and both sizes are set to 4.
    if (part.size() >= 16) {
      const uint32_t rest = uint32_t(part.size() - 16);
      PutLE32(part, 8, rest);
      PutLE32(part, 12, rest);  // sizes that agree with the cut, so the decoder meets the end
    }
    TEveryKindDb target;
    Fill(target, 1, 0, false);
    const std::string before = Dump(target);
    TLogCapture quiet(kLogWarning);
    EXPECT_FALSE(ReadBytes(target, part, false, 2)) << "cut at " << cut;
    EXPECT_EQ(Dump(target), before) << "cut at " << cut;
  }
}

// Decoded once, a project that fails at its end has already made new
// objects: the old ones come back, the very same, and a whole load retires
// them.
TEST(BinaryProject, AFailedLoadPutsBackTheSameObjects) {
  TEveryKindDb source;
  Fill(source, 3, 1, false);
  const Bytes payload = Payload(WriteToMemory(source, false));
  TEveryKindDb db;
  ASSERT_TRUE(ReadBytes(db, StoredPlain(payload), false, 2));
  db.SortLinkRecords();
  // This reference keeps the old object alive throughout, so its address can't be reused and the
  // comparison of pointers below means the very same object.
  const TKesObjRef scene(db.TableAt(kScenes)->ObjectAt(0));
  ASSERT_TRUE(scene);
  const std::string before = Dump(db) + LinkIndexText(db);
  const int32_t nextId = db.TableAt(kScenes)->GetNextId();
  {
    TLogCapture log(kLogWarning);
    // StoredPlain writes sizes that agree with the shortened payload. The header therefore passes,
    // and the error appears only at the end of decoding, when new objects already exist.
    EXPECT_FALSE(ReadBytes(db, StoredPlain(Bytes(payload.begin(), payload.end() - 3)), false, 2));
    EXPECT_TRUE(log.Has("beyond the payload at byte")) << log.Joined();
  }
  EXPECT_EQ(db.TableAt(kScenes)->ObjectAt(0), scene.Get());
  EXPECT_TRUE(scene->IsUsable());
  // The failed load had made objects of its own, so their ids must not have moved the table's next
  // id.
  EXPECT_EQ(db.TableAt(kScenes)->GetNextId(), nextId);
  EXPECT_EQ(Dump(db) + LinkIndexText(db), before);

  ASSERT_TRUE(ReadBytes(db, StoredPlain(payload), false, 2));
  db.SortLinkRecords();
  // After a whole load the old object still exists through the reference but is no longer usable.
  // Code that keeps references across a load has to check IsUsable.
  EXPECT_FALSE(scene->IsUsable());
  TEveryKindDb fresh;
  ASSERT_TRUE(ReadBytes(fresh, StoredPlain(payload), false, 2));
  fresh.SortLinkRecords();
  // Loading over a used database must give the same result as loading into a new one, with nothing
  // left of the earlier objects.
  EXPECT_EQ(Dump(db) + LinkIndexText(db), Dump(fresh) + LinkIndexText(fresh));
}

TEST(BinaryProject, DamagedWrittenDocumentsChangeNothing) {
  TEveryKindDb source;
  Fill(source, 3, 1, false);
  const Bytes compressed = WriteToMemory(source, false);
  const Bytes plain = StoredPlain(Payload(compressed));

  auto fresh = [] {
    auto db = std::make_unique<TEveryKindDb>();
    Fill(*db, 1, 1, true);
    return db;
  };
  std::unique_ptr<TEveryKindDb> db = fresh();
  const std::string before = Dump(*db) + LinkIndexText(*db);
  TLogCapture quiet(kLogWarning);
  int32_t refused = 0, loaded = 0;
  // Tries one document on the shared database. After a refusal the same database is used again, so
  // it must still match `before`; after a load it is replaced by a newly filled one.
  auto attempt = [&](const Bytes& bytes, bool mustFail, const std::string& what) {
    const bool ok = ReadBytes(*db, bytes, false, 2);
    if (mustFail) {
      EXPECT_FALSE(ok) << what;
    }
    if (ok) {
      // A damaged value can still be a value; go on from the same state.
      ++loaded;
      db = fresh();
    } else {
      ++refused;
      // Ends only the lambda, not the test, so the remaining documents are still tried after a
      // failure.
      ASSERT_EQ(Dump(*db) + LinkIndexText(*db), before) << what;
    }
  };
  for (const Bytes* form : {&compressed, &plain}) {
    const std::string name = form == &plain ? "stored" : "compressed";
    // Any cut must fail in both forms, because the header keeps the sizes of the whole document
    // while the file has become shorter.
    for (size_t cut = 0; cut < form->size(); cut += 10) {
      attempt(Bytes(form->begin(), form->begin() + std::ptrdiff_t(cut)), true, name + " cut at " + std::to_string(cut));
    }
  }
  // Flipped bytes at every offset of the stored form, huge or negative words at every third.
  for (size_t at = 16; at < plain.size(); ++at) {
    Bytes flipped = plain;
    flipped[at] ^= 0xFF;
    attempt(flipped, false, "flipped " + std::to_string(at));
    if (at % 3 == 0 && at + 4 <= plain.size()) {
      // As signed numbers these are the largest value, 2147483647, and -1, so a count or size hit
      // by them is either far too large or negative.
      for (uint32_t word : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes huge = plain;
        PutLE32(huge, at, word);
        attempt(huge, false, "word " + std::to_string(word) + " at " + std::to_string(at));
      }
    }
  }
  // Header sizes beyond the file.
  for (size_t field : {8u, 12u}) {
    Bytes header = compressed;
    PutLE32(header, field, 0x7FFFFFFF);
    attempt(header, true, "header size at " + std::to_string(field));
  }
  // Only shows that some damage was noticed at all. The two totals are recorded for information
  // and not held to fixed numbers.
  EXPECT_GT(refused, 0);
  RecordProperty("refused", refused);
  RecordProperty("loaded", loaded);
  std::printf("damaged documents: %d refused, %d still decodable\n", refused, loaded);
}

TEST(BinaryProject, OlderDataVersionBringsItsLegacyFields) {
  TEveryKindDb old;
  // Version 120 lies below the end of the legacy fields. The game object already exists by now, so
  // the legacy blocks are rebuilt after the switch and before GameOld gets its value.
  old.SetDataVersion(kOldVersion);
  old.RebuildLegacyBlocks();
  Fill(old, 2, 0, false);
  old.GetGameObject().SetStr(GameOld, u"old game", kSetSilent);
  TKesObjRef(old.TableAt(kScenes)->ObjectAt(1)).SetStr(SceneOld, u"old scene", kSetSilent);
  const Bytes bytes = WriteToMemory(old, false);

  // A damaged copy of it leaves the database on its own version.
  TEveryKindDb db;
  Fill(db, 1, 0, false);
  const std::string before = Dump(db);
  Bytes cut(bytes.begin(), bytes.end() - 5);
  {
    TLogCapture quiet(kLogWarning);
    EXPECT_FALSE(ReadBytes(db, cut, false, 2));
  }
  // The document's older version must not stick to the database when the load fails, since the
  // objects it keeps are laid out for the version it had.
  EXPECT_EQ(db.GetDataVersion(), kProgramVersion);
  EXPECT_EQ(Dump(db), before);

  int32_t version = 0;
  ASSERT_TRUE(ReadBytes(db, bytes, false, 2, &version));
  EXPECT_EQ(version, kOldVersion);
  // A whole load does take over the document's version, and with it the layout that gives the
  // legacy fields a place.
  EXPECT_EQ(db.GetDataVersion(), kOldVersion);
  EXPECT_EQ(db.GetGameObject().GetStr(GameOld), u"old game");
  EXPECT_EQ(TKesObjRef(db.TableAt(kScenes)->ObjectAt(1)).GetStr(SceneOld), u"old scene");

  // Phase 0 drops the game object's legacy block; phase 1 still reads past its values.
  TEveryKindDb phased;
  ASSERT_TRUE(ReadBytes(phased, bytes, false, 0));
  EXPECT_FALSE(phased.GameObject()->GetDataGroup()->HasLegacyBlock());
  ASSERT_TRUE(ReadBytes(phased, bytes, false, 1));
  EXPECT_EQ(TKesObjRef(phased.TableAt(kScenes)->ObjectAt(1)).GetStr(SceneOld), u"old scene");
}

TEST(BinaryProject, WriteFailuresAreReported) {
  TEveryKindDb db;
  Fill(db, 2, 0, false);
  struct Case {
    const char* path;
    const char* line;
  };
  // The two paths fail at different points. The first can't be opened because its folder doesn't
  // exist; on Linux /dev/full opens normally and then refuses the written data as if the disk were
  // full.
  const Case cases[] = {
      {"/nonexistent-kes-folder/game.xob", "can't open /nonexistent-kes-folder/game.xob"},
      {"/dev/full", "failed to write file '/dev/full'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(WriteBinaryProject(db, Wide(c.path), nullptr, false, nullptr));
    EXPECT_TRUE(log.Has(c.line)) << log.Joined();
  }
}

TEST(BinaryProject, ProgressEventsAndTheLoadingSignal) {
  TEveryKindDb db;
  Fill(db, 2, 1, true);
  TRecordingHandler saving;
  TXMLStringWriter writer;
  ASSERT_TRUE(WriteBinaryProject(db, TString(), &saving, false, &writer));
  // The game object, with table index -1, reports once and each written table twice, in the order
  // of the document: loading screens, scenes, props. The saves report nothing, as this is a
  // project.
  EXPECT_EQ(saving.seen, (std::vector<std::string>{"ProgressSave%s:-1:1", "ProgressSave%s:21:1", "ProgressSave%s:21:1",
                                                   "ProgressSave%s:0:1", "ProgressSave%s:0:1", "ProgressSave%s:1:1",
                                                   "ProgressSave%s:1:1", "Saving:1:0"}));
  const Bytes bytes(writer.GetBuffer().GetData(), writer.GetBuffer().GetData() + writer.GetBuffer().GetLength());

  struct Receiver : TSignalSlot {
    // Keeps each signal for the checks below and answers with code 0.
    void Receive(const TSignalRecord& record, TSignalAnswer& answer) override {
      got.push_back(record);
      answer.code = 0;
    }
    std::vector<TSignalRecord> got;
  };
  struct Case {
    int32_t phase;
    std::vector<std::string> events;
  };
  // The events of phases 0 and 1 together cover the tables of phase 2. The game object reports in
  // both phases, because each goes through its values again.
  const Case cases[] = {
      {0, {"ProgressLoad%s:-1:1", "ProgressLoad%s:21:1"}},
      {1, {"ProgressLoad%s:-1:1", "ProgressLoad%s:0:1", "ProgressLoad%s:1:1"}},
      {2, {"ProgressLoad%s:-1:1", "ProgressLoad%s:21:1", "ProgressLoad%s:0:1", "ProgressLoad%s:1:1"}},
  };
  // Shared by the cases, which must stay in this order: phase 1 needs the payload that phase 0
  // kept in this same database.
  TEveryKindDb copy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    TRecordingHandler loading;
    Receiver receiver;
    const std::string path = TempPath("events");
    WriteFileBytes(path, bytes);
    TXodFile file;
    ASSERT_TRUE(file.OpenForRead(Wide(path)));
    ASSERT_TRUE(ReadBinaryProject(copy, file, c.phase, &receiver, nullptr, &loading));
    std::remove(path.c_str());
    EXPECT_EQ(loading.seen, c.events);
    // One signal per load, whatever the phase, and with the same code and values each time.
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0].code, 256u);
    EXPECT_EQ(receiver.got[0].a, 0);
    EXPECT_EQ(receiver.got[0].b, 12);
  }
}

TEST(BinaryProject, XmlThroughTheBinaryFormGivesTheSameXml) {
  TEveryKindDb source;
  Fill(source, 9, 2, true);
  const std::string xml = TempPath("source.xod"), binary = TempPath("copy.xob");
  ASSERT_TRUE(source.Save(Wide(xml), nullptr));

  TEveryKindDb fromXml;
  ASSERT_TRUE(fromXml.Load(Wide(xml), TString(), false, 2, nullptr, nullptr, nullptr));
  // The reference text comes from the reloaded database and not from the source, which also holds
  // save records that a project file doesn't carry.
  const TString text = fromXml.SaveToString();
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(fromXml.Save(Wide(binary), nullptr));
  const Bytes written = ReadFileBytes(binary);
  ASSERT_GT(written.size(), 4u);
  EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "KBIN");

  TEveryKindDb fromBinary;
  ASSERT_TRUE(fromBinary.Load(Wide(binary), TString(), false, 2, nullptr, nullptr, nullptr));
  // Compares the written text first, then the state in memory. The dumps would also catch a
  // difference that the text form doesn't show.
  EXPECT_EQ(Utf8FromWide(fromBinary.SaveToString()), Utf8FromWide(text));
  EXPECT_EQ(Dump(fromBinary), Dump(fromXml));
  EXPECT_EQ(LinkIndexText(fromBinary), LinkIndexText(fromXml));
  std::remove(xml.c_str());
  std::remove(binary.c_str());
}

TEST(BinaryProject, SavegameWrittenAndLoadedBack) {
  TEveryKindDb game;
  Fill(game, 5, 1, true);
  TKesObjRef(game.TableAt(kScenes)->ObjectAt(3)).SetInt(SceneVisits, 17, kSetSilent);
  const std::string path = TempPath("game.sav");
  {
    // Nothing closes the writer by name, so the inner block ends its life before the file is read
    // back.
    TXMLFileWriter writer;
    ASSERT_TRUE(writer.Open(Wide(path)));
    ASSERT_TRUE(game.WriteSavegame(writer));
  }
  const Bytes bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KBIN") << "savegames are written in the binary form";

  TEveryKindDb loaded;
  // Filled without save records, so those compared at the end can only have come from the
  // savegame.
  Fill(loaded, 5, 1, false);
  int32_t version = 0;
  ASSERT_TRUE(loaded.Load(Wide(path), TString(), true, 2, &version, nullptr, nullptr));
  EXPECT_EQ(version, kProgramVersion);
  EXPECT_EQ(TKesObjRef(loaded.TableAt(kScenes)->ObjectAt(3)).GetInt(SceneVisits), 17);
  std::string savesA, savesB;
  for (int32_t i = 0; i < game.TableAt(kSaves)->GetObjectCount(); ++i)
    savesA += ObjectText(game.TableAt(kSaves)->ObjectAt(i));
  for (int32_t i = 0; i < loaded.TableAt(kSaves)->GetObjectCount(); ++i) {
    savesB += ObjectText(loaded.TableAt(kSaves)->ObjectAt(i));
  }
  EXPECT_EQ(savesB, savesA);
  // Two empty tables would also compare as equal, so this makes sure that there were records to
  // bring back.
  EXPECT_FALSE(savesA.empty());
  std::remove(path.c_str());
}

}  // namespace

}  // namespace binary_project_test
