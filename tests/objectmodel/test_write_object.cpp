/*
 * Checks which calls an object and a table make on a file writer when they are saved, and in what
 * order, without producing a real file. A recording writer appends a token for each call to one
 * string. The tests build objects in a small two-table database, collect the stored fields of the
 * type group, run the save and compare parts of the string. In the expected text, a number before
 * an equals sign or a colon is a name id, not a value.
 */
#include <gtest/gtest.h>

#include <string>

#include "objectmodel/project_writer.h"
#include "objectmodel/support/two_table_db.h"

namespace write_object_test {

using namespace testdb;

namespace {

// Writes each call as one short token, so a test can compare the sequence.
class TTraceWriter : public TProjectFileWriter {
 public:
  // Grows with each call and is not cleared here, so each test starts with a fresh writer.
  std::string out;
  bool Finish() override { return true; }
  void BeginElement(int32_t id) override { out += "<" + std::to_string(id); }
  void BeginListElement(int32_t id) override { out += "<list" + std::to_string(id) + ">"; }
  // The value is dropped and v stands in its place, so a trace shows only that the call was made
  // for this id.
  void WriteValueAttribute(int32_t id, const TAttributeValue&) override { Attr(id, "v"); }
  void WriteBoolAttribute(int32_t id, bool v) override { Attr(id, v ? "T" : "F"); }
  void WriteFloatAttribute(int32_t id, float v) override { Attr(id, std::to_string(v)); }
  void WriteIntAttribute(int32_t id, int32_t v) override { Attr(id, std::to_string(v)); }
  void WriteStringAttribute(int32_t id, const TCompactString& v) override {
    Attr(id, "'" + std::string(v.c_str()) + "'");
  }
  // BeginElement leaves its tag open for attributes; this call closes it, with /> when no content
  // follows.
  void EndAttributes(bool open) override { out += open ? ">" : "/>"; }
  void EndElement(int32_t id) override { out += "</" + std::to_string(id) + ">"; }
  void WriteBoolList(int32_t id, const TBoolList&) override { Elem(id, "bools"); }
  void WriteTextList(int32_t id, const TTextList&) override { Elem(id, "texts"); }
  void WriteFloatList(int32_t id, const TFloatList&) override { Elem(id, "floats"); }
  // The size is part of the token, so an empty list still leaves a mark: ints0.
  void WriteIntList(int32_t id, const TIntList& v) override { Elem(id, "ints" + std::to_string(v.size())); }
  void WritePointList(int32_t id, const TPointList&) override { Elem(id, "points"); }
  void WritePathList(int32_t id, const TStringList& v) override { Elem(id, "paths" + std::to_string(v.size())); }
  void WriteSpriteList(int32_t id, const TSpriteList&) override { Elem(id, "sprites"); }
  void WriteRectList(int32_t id, const TRectList&) override { Elem(id, "rects"); }
  void WriteSprite(int32_t id, const TSprite&) override { Elem(id, "sprite"); }
  void WriteRect(int32_t id, const TRect&) override { Elem(id, "rect"); }
  void WritePoint(int32_t id, const TPoint& p) override {
    Elem(id, "point" + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void WritePathString(int32_t id, const TString&) override { Elem(id, "pathstr"); }

 private:
  void Attr(int32_t id, const std::string& v) { out += " " + std::to_string(id) + "=" + v; }
  void Elem(int32_t id, const std::string& what) { out += "[" + std::to_string(id) + ":" + what + "]"; }
};

TEST(WriteObject, AttributesThenChildElementsInLayoutOrder) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  room.SetName(TString(u"Hall"));
  room.SetInt(RoomInt, 4, kSetSilent);
  room.SetPoint(RoomPoint, TPoint(3, 9), kSetSilent);
  room.SetRevision(12);
  TTypeGroup* layout = db.Rooms()->GetTypeGroup();
  layout->CollectStoredFields(false, false, false);
  TTraceWriter w;
  // Fields 211, 212 and 213 are not set above, yet the trace must hold them with the values they
  // start with, such as -1.000000.
  EXPECT_TRUE(room->GetDataGroup()->WriteObject(w));
  // Links go through the link helpers in between; compare the parts around them.
  EXPECT_EQ(w.out.rfind("<102 12='Hall' 13=0 14=0 55=12 210=4 211=-1.000000 212='' 213=''>[214:point3,9]", 0), 0u)
      << w.out;
  // Empty int and path lists are still handed to the writer; what an empty list looks like in the
  // file is the writer's choice.
  EXPECT_NE(w.out.find("[218:ints0][219:paths0]</102>"), std::string::npos) << w.out;
}

TEST(WriteObject, TablesSkipTemporaryObjectsAndFilesWithoutThem) {
  TTwoTableDb db;
  // The declarators run in order, so kept gets id 0 and temp gets id 1.
  TKesObjRef kept = db.NewThing(), temp = db.NewThing();
  temp.SetTemporary(true);
  db.Things()->GetTypeGroup()->CollectStoredFields(false, false, false);
  TTraceWriter w;
  EXPECT_TRUE(db.Things()->WriteTable(w, false, kProgramVersion));
  // Attribute 18 is 2 although one object is written: the temporary one has used up an id. rfind
  // with position 0 tests for a prefix.
  EXPECT_EQ(w.out.rfind("<103 18=2 52=-1 19=1><104 12='Unnamed' 13=0 ", 0), 0u) << w.out;
  // Id 1 belongs to the temporary object; the trailing space keeps ids such as 10 from matching.
  EXPECT_EQ(w.out.find("13=1 "), std::string::npos) << w.out;
  // The two closing tags have six characters each, hence 12.
  EXPECT_EQ(w.out.substr(w.out.size() - 12), "</104></103>");
}

}  // namespace

}  // namespace write_object_test
