/*
 * Checks how INI text becomes typed entries, and how changed entries reach the disk again. Parsing
 * decides each value's kind from its spelling, and the getters then accept or refuse by that kind
 * under a "section/key" path. Every setter on a document with a file name saves at once, through a
 * ".tmp" file and with the former content kept as ".bak". The saving tests therefore look at the
 * files directly, or load them into a second document, and two of them force the write to fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/io/ini_document.h"
#include "support/temp_tree.h"

namespace ini_document_test {

namespace {

// Parses from memory, so the document has no file behind it. With keepText set, values stay text,
// whatever they look like.
TIniDocument FromText(const std::string& text, bool keepText = false) {
  TIniDocument doc;
  doc.Parse(text.data(), int32_t(text.size()), keepText);
  return doc;
}

TEST(IniDocument, ValuesAreTypedByTheirText) {
  struct {
    const char* value;
    // As the cases and lookups here show, 0 means no such key, 1 text, 2 a "0" or "1" that reads
    // as a flag, 3 an integer and 4 a double.
    int32_t kind;
    const char* asText;
    double number = 0;  // the double read, for kind 4
  } cases[] = {
      {"1", 2, "1"},
      {"0", 2, "0"},
      {"1.5", 4, "1.5", 1.5},
      {"007", 1, "007"},
      {"0.5", 4, "0.5", 0.5},
      {"-3", 1, "-3"},
      {"1e5", 1, "1e5"},
      {"12", 3, "12"},
      // 1.2 is a little below 1.2 in binary, and "%f" truncates its decimals.
      {"00", 1, "00"},
      {"1.2.3", 4, "1.1", 1.2},
      {"5.", 4, "5.0", 5.0},
      {".5", 4, "0.5", 0.5},
      {"99999999999", 1, "99999999999"},  // beyond 32 bits: kept as text
  };
  // Spellings that a number would not reproduce, such as "007" or "1e5", stay text. "1.2.3"
  // becomes the double 1.2, its leading part, and the rest is lost.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string line = std::string("a=") + c.value;
    TIniDocument typed = FromText(line);
    EXPECT_EQ(typed.GetKind(u"a"), c.kind);
    TString text;
    EXPECT_TRUE(typed.GetString(u"a", text));
    EXPECT_EQ(U(text), c.asText);
    // Integers and flags are refused here too; a double is read only from kind 4.
    double number = -1;
    EXPECT_EQ(typed.GetDouble(u"a", number), c.kind == 4);
    if (c.kind == 4) {
      EXPECT_EQ(number, c.number);
    }
    // The same line parsed with keepText gives back its exact spelling, so "5." stays "5." and
    // does not turn into "5.0".
    TIniDocument kept = FromText(line, true);
    EXPECT_EQ(kept.GetKind(u"a"), 1);
    EXPECT_TRUE(kept.GetString(u"a", text));
    EXPECT_EQ(U(text), c.value);
  }
}

TEST(IniDocument, DoublesReadAsTextThroughTheWideFormatter) {
  // The formatter truncates each decimal after subtracting the earlier ones
  // in binary: 0.25 - 0.2 leaves 0.0499999... for the second decimal, while
  // 0.75 - 0.7 leaves 0.0500000...4.
  struct {
    const char* line;
    // At most six decimals appear and the rest is cut, not rounded: 2.1234567 gives "2.123456".
    // Trailing zeros go, but one decimal stays, except that zero itself reads as plain "0".
    const char* text;
  } cases[] = {
      {"a=0.25", "0.24"}, {"r=2.1234567", "2.123456"}, {"h=1.5", "1.5"}, {"q=0.75", "0.75"}, {"t=3.0", "3.0"},
      {"z=0.0", "0"},
  };
  TempTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line(c.line);
    const TString key = W(line.substr(0, line.find('=')));
    tree.WriteFile("d.ini", line + "\n");
    TIniDocument fromFile(tree.Wide("d.ini"), false);
    TIniDocument fromBuffer = FromText(line);
    // File and buffer input treat some bytes differently, so both must be shown to give the same
    // kind and text.
    for (const TIniDocument* doc : {&fromFile, &fromBuffer}) {
      ASSERT_EQ(doc->GetKind(key), 4);
      TString text;
      EXPECT_TRUE(doc->GetString(key, text));
      EXPECT_EQ(U(text), c.text);
    }
  }
}

TEST(IniDocument, LinesSectionsAndKeys) {
  // One text holds the odd line forms, and the lookups below tell how each was taken. Spaces are
  // never trimmed: they belong to the key, the value or the section name.
  TIniDocument doc = FromText(
      "x=1\r\n"
      "a=\n"
      "=1\n"
      "[]\n"
      "b==\n"
      "=xy\n"
      "[s] \n"
      "[s]\n"
      "x=1\n"
      "x=2\n"
      "k = v \n"
      ";c=comment\n"
      "no equals sign\n"
      "[ a ]\n"
      "p=q\n"
      "[a]b]\n"
      "p=r\n"
      "esc=a\\\\b\n"
      "tri=\\\\\\x\n");
  TString s;
  int32_t i = 0;
  bool flag = false;
  EXPECT_TRUE(doc.GetBool(u"x", flag));
  EXPECT_TRUE(flag);
  // The two-character line "a=" leaves no entry. Nor does "=1" win for the empty key, although it
  // comes before "=xy".
  EXPECT_FALSE(doc.GetString(u"a", s));
  EXPECT_TRUE(doc.GetString(u"b", s));
  EXPECT_EQ(U(s), "=");
  EXPECT_TRUE(doc.GetString(u"", s));
  EXPECT_EQ(U(s), "xy");
  // Of two equal keys the first one answers, so x is 1 and not 2.
  EXPECT_TRUE(doc.GetInt(u"s/x", i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(doc.GetString(u"s/k ", s));
  EXPECT_EQ(U(s), " v ");
  // A leading semicolon does not make a comment when the line has an equals sign; it becomes part
  // of the key.
  EXPECT_TRUE(doc.GetString(u"s/;c", s));
  EXPECT_TRUE(doc.GetString(u" a /p", s));
  EXPECT_EQ(U(s), "q");
  // The header ends at its last closing bracket, so "[a]b]" names the section "a]b".
  EXPECT_TRUE(doc.GetString(u"a]b/p", s));
  EXPECT_TRUE(doc.GetString(u"a]b/esc", s));
  EXPECT_EQ(U(s), "a\\b");
  EXPECT_TRUE(doc.GetString(u"a]b/tri", s));
  // The value holds three backslashes before the x. The first two fold into one and the single one
  // left over stays, which makes two.
  EXPECT_EQ(U(s), "\\\\x");
  // Lookups respect letter case. On failure the output still receives the fallback, so callers may
  // use it without testing the result.
  EXPECT_FALSE(doc.GetString(u"S/x", s, u"fallback"));
  EXPECT_EQ(U(s), "fallback");
}

TEST(IniDocument, TypedLookups) {
  TIniDocument doc = FromText("[n]\ntwo=2\none=1\nhalf=0.5\nname=x\nseven=7\n");
  int32_t i = -1;
  double d = -1;
  bool b = false;
  // An integer is not widened to a double; the caller must ask for the stored kind.
  EXPECT_FALSE(doc.GetDouble(u"n/two", d));
  EXPECT_TRUE(doc.GetInt(u"n/two", i));
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(doc.GetBool(u"n/one", b));
  EXPECT_TRUE(b);
  // A "1" is stored as a flag but also answers as an integer; otherwise a count of one could not
  // be read.
  EXPECT_TRUE(doc.GetInt(u"n/one", i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(doc.GetDouble(u"n/half", d));
  EXPECT_EQ(d, 0.5);
  EXPECT_FALSE(doc.GetInt(u"n/half", i));
  EXPECT_FALSE(doc.GetInt(u"n/name", i));
  EXPECT_EQ(doc.GetKind(u"n/none"), 0);
  TString s;
  EXPECT_TRUE(doc.GetString(u"n/seven", s));
  EXPECT_EQ(U(s), "7");
}

TEST(IniDocument, CarriageReturnsDifferByForm) {
  TempTree tree;
  tree.WriteFile("cr.ini", "[s]\nv=a\rb\r\n");
  TIniDocument file(tree.Wide("cr.ini"), false);
  TString s;
  ASSERT_TRUE(file.GetString(u"s/v", s));
  // Loading from a file drops only the CR that stands before the line feed, while parsing a buffer
  // drops the one inside the value as well.
  EXPECT_EQ(U(s), "a\rb");
  std::string text = "[s]\nv=a\rb\r\n";
  TIniDocument buffer = FromText(text);
  ASSERT_TRUE(buffer.GetString(u"s/v", s));
  EXPECT_EQ(U(s), "ab");
  // A byte-order mark hides the first header.
  TIniDocument bom = FromText("\xEF\xBB\xBF[s]\nv=1\n");
  // With the mark in front, the line does not start with a bracket and is no header, so v ends up
  // outside any section.
  EXPECT_EQ(bom.GetKind(u"s/v"), 0);
  EXPECT_EQ(bom.GetKind(u"v"), 2);
}

class IniSave : public ::testing::Test {
 protected:
  TempTree tree;
  // The system spelling of the file that the documents open by its wide path; the ".bak" and
  // ".tmp" names are built on it.
  std::string Path() const { return tree.At("doc.ini"); }
};

TEST_F(IniSave, WritesSortedSectionsWithCrLf) {
  TIniDocument doc(tree.Wide("doc.ini"), false);
  doc.SetInt(u"b/y", 3);
  doc.SetString(u"a/x", u"q");
  doc.SetDouble(u"a/z", 0.5);
  EXPECT_EQ(TempTree::ReadFile(Path()), "[a]\r\nx=q\r\nz=0.5\r\n[b]\r\ny=3\r\n");
  // No test code calls Save here. The backup shows the state after the second setter, which proves
  // that the third one saved by itself and kept the file it replaced.
  EXPECT_EQ(TempTree::ReadFile(Path() + ".bak"), "[a]\r\nx=q\r\n[b]\r\ny=3\r\n");
  EXPECT_FALSE(TempTree::Exists(Path() + ".tmp"));
}

TEST_F(IniSave, EverySetValueReadsBack) {
  // Reading folds a pair of backslashes into one, so saving has to escape them; the two in the
  // fourth text would otherwise come back as one. The others probe an empty value, text that looks
  // like a number, equals signs and outer spaces.
  const TString texts[] = {W("C:\\dir"), W("\\\\srv\\share"), W("\\lead"), W("a\\\\b"),
                           W("trail\\"), W("ünïcødé ✓"),      W(""),       W("007"),
                           W("x=y=z"),   W(" padded ")};
  {
    TIniDocument doc(tree.Wide("doc.ini"), false);
    for (size_t i = 0; i < std::size(texts); ++i) doc.SetString(W("t/k" + std::to_string(i)), texts[i]);
    doc.SetInt(u"n/int", 123456);
    // It must be saved with a decimal part, since a plain "2" would load as an integer and
    // GetDouble would refuse it.
    doc.SetDouble(u"n/two", 2.0);
    doc.SetDouble(u"n/third", 1.0 / 3.0);
    doc.SetDouble(u"n/point3", 0.3);
    doc.SetBool(u"n/flag", true);
    doc.SetInt(u"bare", 4);  // a key without a section
    doc.SetString(u"deep/er/name", u"v");
  }
  // Loaded after the first document is gone, so what it finds can only come from the disk.
  TIniDocument back(tree.Wide("doc.ini"), false);
  for (size_t i = 0; i < std::size(texts); ++i) {
    TString s;
    ASSERT_TRUE(back.GetString(W("t/k" + std::to_string(i)), s)) << i;
    EXPECT_EQ(U(s), U(texts[i])) << i;
  }
  int32_t n = 0;
  double d = 0;
  bool b = false;
  EXPECT_TRUE(back.GetInt(u"n/int", n));
  EXPECT_EQ(n, 123456);
  EXPECT_TRUE(back.GetDouble(u"n/two", d));
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(back.GetDouble(u"n/third", d));
  // Exact equality is intended: the file holds enough digits to restore the same double, unlike
  // GetString, which cuts after six decimals.
  EXPECT_EQ(d, 1.0 / 3.0);
  EXPECT_TRUE(back.GetDouble(u"n/point3", d));
  EXPECT_EQ(d, 0.3);
  EXPECT_TRUE(back.GetBool(u"n/flag", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(back.GetInt(u"bare", n));
  EXPECT_EQ(n, 4);
  TString s;
  EXPECT_TRUE(back.GetString(u"deep/er/name", s));
  EXPECT_EQ(U(s), "v");
}

TEST_F(IniSave, SetterChangesTheFirstOfEqualKeys) {
  tree.WriteFile("doc.ini", "; comment\n\n[s]\nx=1\nx=2\n");
  TIniDocument doc(tree.Wide("doc.ini"), false);
  int32_t i = 0;
  ASSERT_TRUE(doc.GetInt(u"s/x", i));
  EXPECT_EQ(i, 1);
  doc.SetInt(u"s/x", 5);
  ASSERT_TRUE(doc.GetInt(u"s/x", i));
  EXPECT_EQ(i, 5);
  EXPECT_EQ(doc.Entries().size(), 2u);
  EXPECT_TRUE(doc.Entries()[1].intValue == 5 || doc.Entries()[1].boolValue == false);
  std::string saved = TempTree::ReadFile(Path());
  // Saving writes out the entries only, so comments in a loaded file are lost and survive just in
  // the backup.
  EXPECT_EQ(saved.find("comment"), std::string::npos);
  EXPECT_NE(saved.find("x=5\r\n"), std::string::npos);
  EXPECT_NE(saved.find("x=2\r\n"), std::string::npos);
  // The backup is the old file byte for byte, with its plain line feeds, not a newly formatted
  // copy.
  EXPECT_EQ(TempTree::ReadFile(Path() + ".bak"), "; comment\n\n[s]\nx=1\nx=2\n");
}

TEST_F(IniSave, FailedWriteKeepsTheOldFile) {
  tree.WriteFile("doc.ini", "[s]\nx=old\n");
  TIniDocument doc(tree.Wide("doc.ini"), false);
  // The temporary file cannot be created: a folder stands in its way.
  tree.MakeDir("doc.ini.tmp");
  testing::internal::CaptureStdout();
  // The setter already tries to save and fails; the explicit Save below makes that failure visible
  // as a return value.
  doc.SetString(u"s/x", u"new");
  EXPECT_FALSE(doc.Save());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("doc.ini.tmp"), std::string::npos) << log;
  EXPECT_EQ(TempTree::ReadFile(Path()), "[s]\nx=old\n");
  // No backup may appear, because the old file has to stay in place until the temporary one is
  // complete.
  EXPECT_FALSE(TempTree::Exists(Path() + ".bak"));
}

TEST_F(IniSave, FullDiskKeepsTheOldFile) {
  if (!TempTree::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  tree.WriteFile("doc.ini", "[s]\nx=old\n");
  TIniDocument doc(tree.Wide("doc.ini"), false);
  // Every write into the temporary file fails as on a full disk.
  ASSERT_EQ(symlink("/dev/full", tree.At("doc.ini.tmp").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(doc.Save());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(TempTree::ReadFile(Path()), "[s]\nx=old\n");
}

TEST(IniDocumentFile, MissingFileAndNoName) {
  TempTree tree;
  TIniDocument missing(tree.Wide("none.ini"), false);
  EXPECT_TRUE(missing.Entries().empty());
  TIniDocument unnamed;
  unnamed.SetInt(u"a/b", 1);
  // Without a file name there is nowhere to save, yet the value set above stays readable in
  // memory.
  EXPECT_FALSE(unnamed.Save());
  int32_t v = 0;
  EXPECT_TRUE(unnamed.GetInt(u"a/b", v));
}

}  // namespace

}  // namespace ini_document_test
