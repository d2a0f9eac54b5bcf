/*
 * Checks the sequence of writer calls made when links, link lists and field values are stored. The
 * writing functions run against a writer that produces no file and keeps calls as lines of text,
 * and the tests compare that whole log. Order therefore counts as much as content: an attribute
 * written too early fails just like a wrong value. The log grows and is not cleared, so each
 * scenario takes a fresh writer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectmodel/project_writer.h"
#include "objectmodel/xml_names.h"

namespace project_writer_test {

namespace {

// Records every call as one line.
class RecordingWriter : public TProjectFileWriter {
 public:
  std::vector<std::string> calls;

  bool Finish() override { return true; }
  void BeginElement(int32_t id) override { Add("begin " + std::to_string(id)); }
  void BeginListElement(int32_t id) override { Add("list " + std::to_string(id)); }
  void WriteValueAttribute(int32_t id, const TAttributeValue&) override { Add("value " + std::to_string(id)); }
  void WriteBoolAttribute(int32_t id, bool v) override { Add("bool " + std::to_string(id) + (v ? " T" : " F")); }
  // std::to_string prints six decimals, so 1.5 is logged as 1.500000.
  void WriteFloatAttribute(int32_t id, float v) override {
    Add("float " + std::to_string(id) + " " + std::to_string(v));
  }
  void WriteIntAttribute(int32_t id, int32_t v) override { Add("int " + std::to_string(id) + " " + std::to_string(v)); }
  void WriteStringAttribute(int32_t id, const TCompactString& v) override {
    Add("string " + std::to_string(id) + " " + v.c_str());
  }
  // True leaves the element open for children; false closes it on the spot, so no end line
  // follows.
  void EndAttributes(bool open) override { Add(open ? ">" : "/>"); }
  void EndElement(int32_t id) override { Add("end " + std::to_string(id)); }
  // The list overrides from here on log the element count in place of the contents.
  void WriteBoolList(int32_t id, const TBoolList& b) override {
    Add("bools " + std::to_string(id) + " " + std::to_string(b.Size()));
  }
  void WriteTextList(int32_t id, const TTextList& t) override {
    Add("texts " + std::to_string(id) + " " + std::to_string(t.size()));
  }
  void WriteFloatList(int32_t id, const TFloatList& f) override {
    Add("floats " + std::to_string(id) + " " + std::to_string(f.size()));
  }
  void WriteIntList(int32_t id, const TIntList& i) override {
    Add("ints " + std::to_string(id) + " " + std::to_string(i.size()));
  }
  void WritePointList(int32_t id, const TPointList& p) override {
    Add("points " + std::to_string(id) + " " + std::to_string(p.size()));
  }
  void WritePathList(int32_t id, const TStringList& p) override {
    Add("paths " + std::to_string(id) + " " + std::to_string(p.size()));
  }
  void WriteSpriteList(int32_t id, const TSpriteList& s) override {
    Add("sprites " + std::to_string(id) + " " + std::to_string(s.size()));
  }
  void WriteRectList(int32_t id, const TRectList& r) override {
    Add("rects " + std::to_string(id) + " " + std::to_string(r.size()));
  }
  void WriteSprite(int32_t id, const TSprite& s) override {
    Add("sprite " + std::to_string(id) + " " + s.GetPath().c_str());
  }
  void WriteRect(int32_t id, const TRect& r) override {
    Add("rect " + std::to_string(id) + " " + std::to_string(r.width));
  }
  void WritePoint(int32_t id, const TPoint& p) override {
    Add("point " + std::to_string(id) + " " + std::to_string(p.x));
  }
  void WritePathString(int32_t id, const TString&) override { Add("pathstring " + std::to_string(id)); }

 private:
  void Add(const std::string& line) { calls.push_back(line); }
};

using Lines = std::vector<std::string>;

TEST(LinkStoredForm, OneLink) {
  RecordingWriter w;
  TLink l;
  // The fourth argument comes out as attribute 21 and the fifth as attribute 36. The third, 300,
  // appears in none of the expected lines.
  l.SetFromAttributes(8388607, 5, 300, true, false);
  l.Write(w, 400);
  EXPECT_EQ(w.calls, (Lines{"begin 400", "bool 21 T", "int 13 8388607", "int 19 5", "bool 36 F", "/>"}));

  RecordingWriter a;
  TLink any;
  // After MakeAny both ids are written as -1 and attribute 36 turns true.
  any.MakeAny(true);
  WriteLink(a, 401, any);
  EXPECT_EQ(a.calls, (Lines{"begin 401", "bool 21 F", "int 13 -1", "int 19 -1", "bool 36 T", "/>"}));
}

TEST(LinkStoredForm, Lists) {
  RecordingWriter w;
  TLinkList links(3);
  links[0].Set(TObjectId(1, 2), 300, false);
  links[1].Set(TObjectId(2, 2), 300, true);
  links[2].Set(TObjectId(3, 2), 300, false);
  WriteLinkList(w, 410, links);
  // Each link becomes an element 15, while the list's own id 410 appears just at the two ends.
  // Links in the wrong order would show through the ids 1, 2, 3 and the single true flag.
  const Lines expected = {"list 410",  "begin 15",  "bool 21 F", "int 13 1",  "int 19 2",  "bool 36 F", "/>",
                          "begin 15",  "bool 21 T", "int 13 2",  "int 19 2",  "bool 36 F", "/>",        "begin 15",
                          "bool 21 F", "int 13 3",  "int 19 2",  "bool 36 F", "/>",        "end 410"};
  EXPECT_EQ(w.calls, expected);

  RecordingWriter e;
  // An empty list still writes its opening and closing lines.
  WriteLinkList(e, 411, {});
  EXPECT_EQ(e.calls, (Lines{"list 411", "end 411"}));
}

TEST(ValueStoredForm, ScalarsAndComposites) {
  bool b = true;
  int32_t i = -7;
  float f = 1.5f;
  TCompactString s("Door"), p("a/b.png");
  RecordingWriter w;
  EXPECT_TRUE(WriteScalarAttribute(w, kFieldBool, 200, &b));
  EXPECT_TRUE(WriteScalarAttribute(w, kFieldInt, 201, &i));
  EXPECT_TRUE(WriteScalarAttribute(w, kFieldString, 202, &s));
  EXPECT_TRUE(WriteScalarAttribute(w, kFieldPath, 203, &p));
  EXPECT_TRUE(WriteScalarAttribute(w, kFieldFloat, 204, &f));
  TPoint pt(3, 4);
  // A point is not a scalar: the call returns false and must write nothing, which the five-line
  // log below confirms. A path, in contrast, goes out as a plain string attribute.
  EXPECT_FALSE(WriteScalarAttribute(w, kFieldPoint, 205, &pt));
  EXPECT_EQ(w.calls,
            (Lines{"bool 200 T", "int 201 -7", "string 202 Door", "string 203 a/b.png", "float 204 1.500000"}));

  // The log shows these sizes, so they differ from list to list, apart from sprites and texts,
  // which both have one element.
  TRectList rects(2);
  TSpriteList sprites(1);
  TPointList points(3);
  TStringList strings(4);
  TIntList ints(5);
  TFloatList floats(6);
  TRect rect(0, 0, 9, 9);
  TSprite sprite{TCompactString("s.png")};
  TLink link;
  TLinkList linkList;
  TTextList texts(1);
  TBoolList bits;
  bits.Resize(7);
  RecordingWriter c;
  struct Case {
    int32_t kind;
    // Untyped, so the kind beside it must match the object it points to.
    const void* slot;
  } cases[] = {{kFieldRectList, &rects},     {kFieldSpriteList, &sprites}, {kFieldPointList, &points},
               {kFieldStringList, &strings}, {kFieldIntList, &ints},       {kFieldPathList, &strings},
               {kFieldFloatList, &floats},   {kFieldPoint, &pt},           {kFieldRect, &rect},
               {kFieldSprite, &sprite},      {kFieldLink, &link},          {kFieldLinkList, &linkList},
               {kFieldTextList, &texts},     {kFieldBoolList, &bits},      {19, &i}};
  // Ids count up with the cases, so the number in a log line leads back to its row: 307 is the
  // eighth case, the point.
  int32_t id = 300;
  for (const auto& k : cases) EXPECT_TRUE(WriteCompositeValue(c, k.kind, id++, k.slot));
  // String lists and path lists both arrive at WritePathList. The last case, kind 19 with id 314,
  // returns true yet adds no line, so the log ends at 313.
  const Lines expected = {"rects 300 2", "sprites 301 1", "points 302 3", "paths 303 4", "ints 304 5",
                          "paths 305 4", "floats 306 6",  "point 307 3",  "rect 308 9",  "sprite 309 s.png",
                          "begin 310",   "bool 21 F",     "int 13 -1",    "int 19 -1",   "bool 36 F",
                          "/>",          "list 311",      "end 311",      "texts 312 1", "bools 313 7"};
  EXPECT_EQ(c.calls, expected);
}

}  // namespace

}  // namespace project_writer_test
