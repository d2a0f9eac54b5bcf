/*
 * Pins the exact bytes that the XML writers produce: declaration, indentation, escaping, number
 * formats and the layout of composite values. Elements and attributes are given as name ids, which
 * the writer looks up in the shared name table, so the fixture fills that table first. A caller
 * begins an element, writes its attributes, ends them as open or self-closing, and ends the
 * element only if it was left open. Most checks read the string writer's output in memory; the
 * last test goes through a real file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/text/tstring.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"
#include "support/temp_tree.h"

namespace xml_writer_test {

namespace {

// An array rather than a pointer, so sizeof gives the text length plus one for the terminating
// zero.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

class XmlWriterTest : public ::testing::Test {
 protected:
  // The name table is process-wide and takes ids strictly in sequence, so these names must be
  // added in ascending order. The count checks skip a name whose id is already taken.
  static void SetUpTestSuite() {
    RegisterGenericXMLNames();
    // A small data model of our own above the generic ids.
    if (XMLNameCount() < 100) AddXMLName(u"Root", 100);
    if (XMLNameCount() < 101) AddXMLName(u"Things", 101);
    if (XMLNameCount() < 102) AddXMLName(u"Thing", 102);
    if (XMLNameCount() < 103) AddXMLName(u"Label", 103);
  }
  // The length comes from the buffer, so this also works for packed bytes, which may contain
  // zeros.
  static std::string Text(TXMLWriter& w) {
    return std::string(reinterpret_cast<const char*>(w.GetOutput().GetData()), size_t(w.GetOutput().GetLength()));
  }
  // Expects the declaration to be in the output already; substr throws if the text is shorter than
  // that.
  static std::string Body(TXMLWriter& w) { return Text(w).substr(sizeof kDecl - 1); }
};

// The same name table serves elements and attributes: id 103 is used here as an attribute. A
// single quote stays as it is because values stand in double quotes. An element left open gets its
// closing tag on a line of its own even without children.
TEST_F(XmlWriterTest, DocumentLayoutWithDepthAndLineEnds) {
  TXMLStringWriter w;
  w.BeginElement(100);
  w.WriteIntAttribute(53, 0);
  w.WriteIntAttribute(54, -15);
  w.WriteIntAttribute(17, 198);
  w.EndAttributes(true);
  w.BeginElement(101);
  w.WriteIntAttribute(18, 5);
  w.EndAttributes(true);
  w.BeginElement(102);
  w.WriteStringAttribute(12, TCompactString("a<b&\"c\">d'"));
  w.WriteBoolAttribute(103, true);
  w.WriteFloatAttribute(34, 0.1f);
  w.EndAttributes(true);
  w.EndElement(102);
  w.EndElement(101);
  w.EndElement(100);
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(Text(w).substr(0, sizeof kDecl - 1), kDecl);
  EXPECT_EQ(Body(w),
            "<Root projectType=\"0\" revision=\"-15\" version=\"198\">\r\n"
            "\t<Things newId=\"5\">\r\n"
            "\t\t<Thing name=\"a&lt;b&amp;&quot;c&quot;&gt;d'\" Label=\"T\" float=\"0.100000\">\r\n"
            "\t\t</Thing>\r\n"
            "\t</Things>\r\n"
            "</Root>\r\n");
  EXPECT_EQ(w.GetDepth(), 0);
}

TEST_F(XmlWriterTest, ValueTexts) {
  struct Case {
    float f;
    const char* text;
  };
  for (Case c : {Case{1.5f, "1.500000"}, Case{0.1f, "0.100000"}, Case{-2.0f, "-2.000000"}, Case{0.0f, "0.000000"}}) {
    EXPECT_EQ(FormatXmlFloat(c.f), c.text);
  }
  // 2147483647, the largest signed 32-bit value, prints as itself, while 4278190335 lies above it
  // and gives 0.
  EXPECT_EQ(FormatTranspColor(16711935u), "16711935");
  EXPECT_EQ(FormatTranspColor(4278190335u), "0");
  EXPECT_EQ(FormatTranspColor(0u), "0");
  EXPECT_EQ(FormatTranspColor(2147483647u), "2147483647");

  TXMLStringWriter w;
  w.BeginElement(102);
  w.WriteIntAttribute(13, 2147483647);
  w.WriteIntAttribute(14, INT32_MIN);
  w.WriteBoolAttribute(44, false);
  w.WriteStringAttribute(12, TCompactString());
  // The backslash is kept, the ampersand is escaped, and the accented letter becomes its two UTF-8
  // bytes.
  w.WriteValueAttribute(7, TAttributeValue::Path(u"a&b\\c\u00e9.png"));
  w.WriteValueAttribute(27, TAttributeValue(int32_t(-7)));
  // Passing false closes the element with />, so no EndElement call follows.
  w.EndAttributes(false);
  EXPECT_EQ(Body(w),
            "<Thing id=\"2147483647\" order=\"-2147483648\" value=\"F\" name=\"\" path=\"a&amp;b\\c\xc3\xa9.png\" "
            "int=\"-7\"/>\r\n");
}

TEST_F(XmlWriterTest, CompositeElements) {
  TXMLStringWriter w;
  w.WriteBoolList(103, TBoolList());
  w.WriteTextList(103, TTextList());
  EXPECT_EQ(Body(w), "") << "empty bool and text lists write nothing";

  // Unlike the bool and text lists, an empty int list still writes its element.
  w.WriteIntList(103, TIntList());
  // The rectangle is given as left, top, width and height but written with inclusive edges: right
  // is 10 + 5 - 1 = 14 and bottom is 20 + 3 - 1 = 22.
  w.WriteRect(22, TRect{10, 20, 5, 3});
  TSprite colourKey;
  colourKey.GetName() = "n";
  colourKey.GetPath() = "p.png";
  // With transparency 1 the colour is written too; the default sprite below has transparency 2 and
  // gets no TranspColor attribute.
  colourKey.SetTransparency(1, int32_t(16711935));
  colourKey.SetPosition(TPoint(3, 4));
  colourKey.SetPause(7);
  w.WriteSprite(29, colourKey);
  TSprite alpha;
  w.WriteSpriteList(103, TSpriteList{alpha});
  TBoolList bits;
  bits.PushBack(true);
  bits.PushBack(false);
  w.WriteBoolList(103, bits);
  // Each text entry becomes one element, with the sound under the name path and the language under
  // the name int.
  TTextList texts(1);
  texts[0].text = "hi";
  texts[0].sound = "s.ogg";
  texts[0].language = 2;
  w.WriteTextList(103, texts);
  w.WritePathList(103, TStringList{TCompactString("x\\y")});
  w.WritePointList(103, TPointList{TPoint(1, -1)});
  w.WriteFloatList(103, TFloatList{2.25f});
  EXPECT_EQ(Body(w),
            "<Label>\r\n</Label>\r\n"
            "<rect top=\"20\" left=\"10\" bottom=\"22\" right=\"14\"/>\r\n"
            "<sprite name=\"n\" pause=\"7\" path=\"p.png\" Transparency=\"1\" TranspColor=\"16711935\">\r\n"
            "\t<position x=\"3\" y=\"4\"/>\r\n</sprite>\r\n"
            "<Label>\r\n\t<sprite name=\"\" pause=\"-1\" path=\"\" Transparency=\"2\">\r\n"
            "\t\t<position x=\"0\" y=\"0\"/>\r\n\t</sprite>\r\n</Label>\r\n"
            "<Label>\r\n\t<value value=\"T\"/>\r\n\t<value value=\"F\"/>\r\n</Label>\r\n"
            "<Label>\r\n\t<text Text=\"hi\" path=\"s.ogg\" int=\"2\"/>\r\n</Label>\r\n"
            "<Label>\r\n\t<path path=\"x\\y\"/>\r\n</Label>\r\n"
            "<Label>\r\n\t<point x=\"1\" y=\"-1\"/>\r\n</Label>\r\n"
            "<Label>\r\n\t<float float=\"2.250000\"/>\r\n</Label>\r\n");
}

TEST_F(XmlWriterTest, StringWriterCompressesAndScramblesOnRequest) {
  TXMLStringWriter plain;
  plain.BeginElement(102);
  plain.EndAttributes(false);
  ASSERT_TRUE(plain.Finish());
  const std::string expected = Text(plain);

  TXMLStringWriter packed;
  packed.SetFlags(kEntryCompressed | kEntryScrambled);
  packed.SetPassword(u"secret");
  packed.BeginElement(102);
  packed.EndAttributes(false);
  ASSERT_TRUE(packed.Finish());
  // A reference to the writer's own buffer, so undoing the packing in place changes what
  // Text(packed) reads next.
  TMemoryBuffer& b = packed.GetBuffer();
  EXPECT_NE(Text(packed), expected);
  // The steps are undone in reverse: Finish compresses first and scrambles afterwards, so the XOR
  // has to come off before decompression.
  b.ApplyPasswordXor(u"secret");
  ASSERT_TRUE(b.Deompress(1000));
  EXPECT_EQ(Text(packed), expected);
}

TEST_F(XmlWriterTest, FileWriterWritesTheDocumentAndReportsFailures) {
  TempTree tree;
  std::string path = tree.At("xml_writer_test.xml");
  // Removes a leftover, so the comparison below cannot pass on an older file; a missing file is
  // fine, as the result is ignored.
  std::remove(path.c_str());
  {
    // The inner scope destroys the writer before the file is read back.
    TXMLFileWriter w;
    ASSERT_TRUE(w.Open(WideFromUtf8(path.c_str())));
    w.BeginElement(102);
    w.EndAttributes(false);
    EXPECT_TRUE(w.Finish());
  }
  // Binary mode keeps the \r\n line ends as they were written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), std::string(kDecl) + "<Thing/>\r\n");

  TXMLFileWriter bad;
  EXPECT_FALSE(bad.Open(u"/nonexistent-folder/x.xml"));
  // Writing after a failed Open must be harmless; the failure is reported again by Finish.
  bad.BeginElement(102);
  bad.EndAttributes(false);
  EXPECT_FALSE(bad.Finish()) << "a document that reached no file is not saved";
}

}  // namespace

}  // namespace xml_writer_test
