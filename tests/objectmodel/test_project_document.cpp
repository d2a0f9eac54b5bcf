#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/text/tstring.h"
#include "objectmodel/project_document.h"
#include "support/test_paths.h"

namespace project_document_test {

namespace {

using Bytes = std::vector<uint8_t>;

// CTest runs every test of this file as its own process, in parallel: the
// process id keeps their files apart.
std::string TempPath(const char* name) {
  return std::string(KES_BINARY_DIR) + "/" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void PutBE(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

Bytes Deflate(const std::string& text) {
  TMemoryBuffer b;
  b.AddData(text.data(), uint32_t(text.size()));
  EXPECT_TRUE(b.Compress());
  return Bytes(b.GetData(), b.GetData() + b.GetLength());
}

void AddChunk(Bytes& file, uint32_t declared, const Bytes& stored, const TString& password = TString()) {
  PutBE(file, declared);
  PutBE(file, uint32_t(stored.size()));
  Bytes s = stored;
  if (!password.empty()) ApplyPasswordXorBytes(s.data(), uint32_t(s.size()), password);
  file.insert(file.end(), s.begin(), s.end());
}

struct Outcome {
  bool ok = false;
  TString error;
  std::string text;
};

Outcome ReadText(const Bytes& bytes, int32_t flags, const TString& password = TString()) {
  std::string path = TempPath("project_document.bin");
  WriteFile(path, bytes);
  TFile f;
  // By the backslash form the player holds; the error names the system's form.
  EXPECT_TRUE(f.OpenForRead(TFileName(WideFromUtf8(path.c_str()))));
  f.SetFlags(flags);
  TMemoryBuffer text;
  Outcome o;
  std::string error;
  o.ok = ReadProjectText(f, password, text, &error);
  o.error = WideFromUtf8(error.c_str());
  if (o.ok) o.text.assign(reinterpret_cast<const char*>(text.GetData()), size_t(text.GetLength()) - 1);
  return o;
}

// LoadText with its error as a TString.
bool LoadText(TProjectDocument& doc, const char* utf8, size_t length, TString* error) {
  std::string text;
  const bool ok = doc.LoadText(utf8, length, &text);
  *error = WideFromUtf8(text.c_str());
  return ok;
}

bool StartsWith(const TString& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

const std::string kDoc = "<Root version=\"198\"><Thing name=\"a\"/></Root>";

TEST(ProjectText, ChunkedForms) {
  const std::string a = kDoc.substr(0, 10), b = kDoc.substr(10);
  Bytes twoChunks;
  AddChunk(twoChunks, uint32_t(a.size()), Deflate(a));
  AddChunk(twoChunks, uint32_t(b.size()), Deflate(b));

  Bytes withMarker = twoChunks;
  for (uint8_t x : {0xFF, 0xEE, 0xFF, 0xEE, 1, 2, 3, 4, 0x99, 0x98}) withMarker.push_back(x);

  Bytes scrambled;
  AddChunk(scrambled, uint32_t(a.size()), Deflate(a), u"pw");
  AddChunk(scrambled, uint32_t(b.size()), Deflate(b), u"pw");

  // Inflating to fewer bytes than declared keeps what there is.
  Bytes shortDeclared;
  AddChunk(shortDeclared, 1000, Deflate(kDoc));

  for (const Bytes* f : {&twoChunks, &withMarker, &shortDeclared}) {
    Outcome o = ReadText(*f, kEntryChunked);
    EXPECT_TRUE(o.ok) << Utf8FromWide(o.error);
    EXPECT_EQ(o.text, kDoc);
  }
  Outcome o = ReadText(scrambled, kEntryChunked | kEntryScrambled, u"pw");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.text, kDoc);

  // One key stream across both chunks is not the form.
  Bytes continuous;
  Bytes sa = Deflate(a), sb = Deflate(b);
  Bytes joined = sa;
  joined.insert(joined.end(), sb.begin(), sb.end());
  ApplyPasswordXorBytes(joined.data(), uint32_t(joined.size()), u"pw");
  AddChunk(continuous, uint32_t(a.size()), Bytes(joined.begin(), joined.begin() + long(sa.size())));
  AddChunk(continuous, uint32_t(b.size()), Bytes(joined.begin() + long(sa.size()), joined.end()));
  Outcome c = ReadText(continuous, kEntryChunked | kEntryScrambled, u"pw");
  EXPECT_TRUE(!c.ok || c.text != kDoc);
}

TEST(ProjectText, DamagedChunks) {
  Bytes good;
  AddChunk(good, uint32_t(kDoc.size()), Deflate(kDoc));
  struct Case {
    const char* what;
    Bytes bytes;
    const char16_t* message;
  };
  std::vector<Case> cases;
  for (size_t n = 1; n < 8; ++n)
    cases.push_back({"cut header", Bytes(good.begin(), good.begin() + long(n)), u"Invalid chunk, file is corrupt."});
  cases.push_back(
      {"cut stored bytes", Bytes(good.begin(), good.end() - 3), u"Invalid chunk size, expected chunk size is "});
  Bytes tooBig = Bytes(good.begin(), good.end() - 1);  // inflates past its declared size
  tooBig = {};
  AddChunk(tooBig, 5, Deflate(kDoc));
  cases.push_back(
      {"inflates past declared size", tooBig, u"Failed to uncompress buffer of project file. File is corrupt."});
  Bytes garbage;
  AddChunk(garbage, 100, Bytes{1, 2, 3, 4, 5, 6});
  cases.push_back({"not zlib", garbage, u"Failed to uncompress buffer of project file. File is corrupt."});
  Bytes empty;
  AddChunk(empty, 100, Bytes{});
  cases.push_back({"empty stored bytes", empty, u"Failed to uncompress buffer of project file. File is corrupt."});
  Bytes huge;
  PutBE(huge, 0xFFFFFFF0u);
  PutBE(huge, 0xFFFFFFF0u);
  cases.push_back(
      {"huge sizes", huge, u"Invalid chunk size, compressed chunk size is -16, maximum chunk size is 2097152."});
  for (const Case& c : cases) {
    Outcome o = ReadText(c.bytes, kEntryChunked);
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_TRUE(StartsWith(o.error, c.message)) << c.what << ": " << Utf8FromWide(o.error);
    EXPECT_NE(o.error.find(WideFromUtf8(TempPath("project_document.bin").c_str()) + u", byte "), TString::npos)
        << c.what << ": " << Utf8FromWide(o.error);
  }
}

TEST(ProjectText, StoredChunkLimitIsTwoMebibytes) {
  // Random bytes do not compress; search the input length whose zlib stream
  // is exactly the limit.
  std::mt19937 rng(7);
  std::string noise(kMaxStoredChunk, '\0');
  for (char& ch : noise) ch = char(rng());
  size_t lo = kMaxStoredChunk - 2000, hi = kMaxStoredChunk;
  Bytes stored;
  size_t n = 0;
  while (lo <= hi) {
    n = (lo + hi) / 2;
    stored = Deflate(noise.substr(0, n));
    if (stored.size() == kMaxStoredChunk) break;
    if (stored.size() < kMaxStoredChunk)
      lo = n + 1;
    else
      hi = n - 1;
  }
  ASSERT_EQ(stored.size(), size_t(kMaxStoredChunk));
  Bytes file;
  AddChunk(file, uint32_t(n), stored);
  Outcome o = ReadText(file, kEntryChunked);
  EXPECT_TRUE(o.ok) << Utf8FromWide(o.error);
  EXPECT_EQ(o.text.size(), n);

  Bytes over;
  stored.push_back(0);
  AddChunk(over, uint32_t(n), stored);
  Outcome r = ReadText(over, kEntryChunked);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(StartsWith(
      r.error,
      u"Invalid chunk size, compressed chunk size is 2097153, maximum chunk size is 2097152. File is corrupt."))
      << Utf8FromWide(r.error);
}

TEST(ProjectText, WholeForm) {
  Bytes plain(kDoc.begin(), kDoc.end());
  Outcome o = ReadText(plain, 0);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.text, kDoc);
  Bytes scrambled = plain;
  ApplyPasswordXorBytes(scrambled.data(), uint32_t(scrambled.size()), u"key");
  Outcome s = ReadText(scrambled, kEntryScrambled, u"key");
  EXPECT_EQ(s.text, kDoc);
}

// A project stored in a form it is not read from is refused by that form,
// and bytes that are no text are named, never quoted.
TEST(ProjectText, FormsAProjectIsNotReadFromAreNamed) {
  const Bytes deflated = Deflate(kDoc);
  const struct {
    int32_t flags;
    const char16_t* form;
  } refused[] = {
      {kEntryCompressed, u"The project is stored compressed as a whole (flag 1), a form a project is not read from"},
      {kEntryCompressed | kEntryScrambled, u"The project is stored compressed as a whole (flag 1)"},
      {kEntryHeadScrambled, u"The project is stored with its first 300 bytes scrambled (flag 4)"},
      {kEntryHeaderScrambled, u"The project is stored with a scrambled picture header (flag 8)"},
      {kEntryHeaderScrambled | kEntryChunked, u"The project is stored with a scrambled picture header (flag 8)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.flags);
    const Outcome o = ReadText(deflated, c.flags);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(StartsWith(o.error, c.form)) << Utf8FromWide(o.error);
  }
  // Chunks carry compression and head scrambling.
  Bytes chunked;
  AddChunk(chunked, uint32_t(kDoc.size()), deflated);
  EXPECT_EQ(ReadText(chunked, kEntryChunked | kEntryCompressed | kEntryHeadScrambled).text, kDoc);

  const struct {
    Bytes bytes;
    const char16_t* shown;
  } binary[] = {
      {Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
       u"(a PNG picture, not XML text)"},
      {deflated, u"(a zlib stream, not XML text)"},
      {Bytes{'<', 'R', 0x01, 0x02, 0xFF, '>'}, u"(binary data, not XML text)"},
  };
  for (const auto& c : binary) {
    TProjectDocument doc;
    TString error;
    EXPECT_FALSE(LoadText(doc, reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size(), &error));
    EXPECT_NE(error.find(c.shown), TString::npos) << Utf8FromWide(error);
    for (char16_t ch : error) EXPECT_TRUE(ch >= 0x20 || ch == u'\n') << "a raw byte in: " << Utf8FromWide(error);
  }
}

TEST(ProjectDocument, ParseErrorsKeepThePreviousDocument) {
  TProjectDocument doc;
  ASSERT_TRUE(doc.LoadText(kDoc.data(), kDoc.size()));
  ASSERT_NE(doc.GetFirstNode(), nullptr);
  EXPECT_STREQ(doc.GetFirstNode()->name(), "Root");

  TString error;
  EXPECT_FALSE(LoadText(doc, "", 0, &error));
  EXPECT_TRUE(StartsWith(error, u"Failed to read buffer of project file. File is empty."));
  EXPECT_STREQ(doc.GetFirstNode()->name(), "Root");

  // The error position and the context from four bytes before it (up to
  // where the in-place parse had already cut the text).
  const std::string bad = "<Root><Thing a=1/></Root>";
  EXPECT_FALSE(LoadText(doc, bad.data(), bad.size(), &error));
  EXPECT_TRUE(StartsWith(error, u"Failed to read buffer of project file. File is corrupt. Error: "))
      << Utf8FromWide(error);
  EXPECT_NE(error.find(u"Position: 15 g a"), TString::npos) << Utf8FromWide(error);
  // An error at the first byte shows the text from its start, not before it.
  const std::string early = "<";
  EXPECT_FALSE(LoadText(doc, early.data(), early.size(), &error));
  EXPECT_NE(error.find(u"Position: 1 <"), TString::npos) << Utf8FromWide(error);
  // The line and column of the error, counted in the text as it was: the
  // parse has written terminators over the breaks after "Root" and "Thing",
  // and the column counts characters, not bytes.
  const std::string lines = "<Root\n>\n<Thing\n/>\n<Bad name=\"a&amp;b\"\nx=\"\xC3\x84\" b=1/>\n</Root>";
  const struct {
    std::string text;
    const char16_t* place;
  } kPlaces[] = {
      {lines, u" (line 6, column 9)"},
      {bad, u" (line 1, column 16)"},
      // The file ends inside A: its place is where A opened.
      {"<Root>\n<A>\n", u" (line 2, column 1)"},
  };
  for (const auto& c : kPlaces) {
    EXPECT_FALSE(LoadText(doc, c.text.data(), c.text.size(), &error));
    EXPECT_TRUE(error.size() >= std::char_traits<char16_t>::length(c.place) &&
                error.compare(error.size() - std::char_traits<char16_t>::length(c.place), TString::npos, c.place) == 0)
        << Utf8FromWide(error);
  }
  EXPECT_STREQ(doc.GetFirstNode()->name(), "Root");

  // Entities are translated, a byte-order mark skipped.
  const std::string bom = "\xEF\xBB\xBF<R a=\"x&amp;&lt;&#65;\"/>";
  ASSERT_TRUE(doc.LoadText(bom.data(), bom.size()));
  EXPECT_STREQ(doc.GetFirstNode()->first_attribute("a")->value(), "x&<A");
}

// A file that ends inside an element names that element and where it
// opened, on one line, not the end of the file: the parser takes any end tag
// as the end of the element opened last, so end tags are matched by name.
TEST(ProjectDocument, AnElementLeftOpenIsNamedWhereItOpened) {
  const struct {
    const char* what;
    std::string text;
    const char16_t* element;  // null: the parser's own message
    const char16_t* place;
  } cases[] = {
      {"at the end", "<Root>\n<A>\n", u"A", u"line 2, column 1"},
      {"in the middle, its end tag left out",
       "<Root>\n  <Objects>\n    <Object name=\"Sign\">\n      <ObjectPosition x=\"1\"/>\n  </Objects>\n</Root>\n",
       u"Object", u"line 3, column 5"},
      {"the outer of two left open", "<Root><T>\n<O><P>\n<Q/></T></Root>", u"O", u"line 2, column 1"},
      {"markup that looks like tags", "<Root><!-- <Fake> -->\n<A v=\"x>y\" w='<B>'><?pi <C> ?><![CDATA[<D>]]>\n</Root>",
       u"A", u"line 2, column 1"},
      {"the root itself", "<Root>\n<A/>\n<B></B>\n", u"Root", u"line 1, column 1"},
      // Cut inside markup: the parser's message, its context on the same line.
      {"inside a value", "<Root>\n<A v=\"open\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TProjectDocument doc;
    TString error;
    EXPECT_FALSE(LoadText(doc, c.text.data(), c.text.size(), &error));
    EXPECT_EQ(error.find(u'\n'), TString::npos) << Utf8FromWide(error);
    if (!c.element) {
      EXPECT_NE(error.find(u" Position: 18 pen  (line 3, column 1)"), TString::npos) << Utf8FromWide(error);
      continue;
    }
    EXPECT_EQ(error, TString(u"Failed to read buffer of project file. File is corrupt. Error: the element ") +
                         c.element + u" is not closed; the file ends inside it (" + c.place + u")");
  }
  // Read from a file, the message names the file too.
  const std::string path = TempPath("project_document_open.xod");
  const std::string text = "<Root>\n<Scenes>\n<Scene name=\"Room\">\n</Scenes>\n</Root>\n";
  WriteFile(path, Bytes(text.begin(), text.end()));
  TFile f;
  ASSERT_TRUE(f.OpenForRead(WideFromUtf8(path.c_str())));
  TProjectDocument doc;
  std::string error;
  EXPECT_FALSE(doc.Load(f, TString(), &error));
  EXPECT_NE(
      error.find("Error: the element Scene is not closed; the file ends inside it (" + path + ", line 3, column 1)"),
      std::string::npos)
      << error;
}

TEST(ProjectDocument, LoadsFromAFile) {
  Bytes file;
  AddChunk(file, uint32_t(kDoc.size()), Deflate(kDoc));
  std::string path = TempPath("project_document_load.xod");
  WriteFile(path, file);
  TFile f;
  ASSERT_TRUE(f.OpenForRead(WideFromUtf8(path.c_str())));
  f.SetFlags(kEntryChunked);
  TProjectDocument doc;
  ASSERT_TRUE(doc.Load(f, TString()));
  EXPECT_STREQ(doc.GetFirstNode()->first_node()->name(), "Thing");
  doc.Release();
  EXPECT_EQ(doc.GetFirstNode(), nullptr);
}

}  // namespace

}  // namespace project_document_test
