/*
 * Checks the binary stream code in both directions: values written to a memory buffer must have an
 * exact byte layout and read back unchanged, and damaged input must be refused with an error. The
 * tests build up from single values, through a recursive schema tree, to a whole file with header
 * and payload. The reader consumes its bytes in order, so reads have to follow the order of the
 * writes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "objectmodel/kbin_stream.h"
#include "support/temp_tree.h"

namespace kbin_stream_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(TMemoryBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetLength()); }

TEST(KbinStream, EncodingsAreLittleEndianWithCountedStrings) {
  TMemoryBuffer out;
  TKbinWriter w(out);
  w.String(TCompactString());
  w.String(TCompactString("abc"));
  w.Int32(-2);
  w.UInt16(0x0102);
  w.Byte(1);
  w.Float(1.0f);
  // A string's size counts its terminating zero, so "abc" is stored as 4 plus four bytes, while
  // the empty string is just a zero size. The total is 4+8+4+2+1+4 = 23 bytes.
  EXPECT_EQ(Of(out),
            (Bytes{0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0, 0xFE, 0xFF, 0xFF, 0xFF, 2, 1, 1, 0, 0, 0x80, 0x3F}));

  TKbinReader r(out.GetData(), size_t(out.GetLength()));
  TCompactString a, b;
  int32_t i;
  uint16_t s;
  bool flag;
  float f;
  ASSERT_TRUE(r.String(a) && r.String(b) && r.Int32(i) && r.UInt16(s) && r.Bool(flag) && r.Float(f));
  EXPECT_STREQ(a.c_str(), "");
  EXPECT_STREQ(b.c_str(), "abc");
  EXPECT_EQ(i, -2);
  EXPECT_EQ(s, 0x0102);
  EXPECT_TRUE(flag);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(r.Remaining(), 0u);
  // Here i is only scratch space for a byte; the read must fail because all 23 bytes are used up.
  EXPECT_FALSE(r.Byte(*reinterpret_cast<uint8_t*>(&i)));
  EXPECT_EQ(r.Error(), "payload cut short at byte 23");
}

TEST(KbinStream, DamagedValuesAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool (*read)(TKbinReader&);
    const char* error;
  };
  auto str = [](TKbinReader& r) {
    TCompactString s;
    return r.String(s);
  };
  auto count = [](TKbinReader& r) {
    int32_t n;
    return r.Count(n, 4);
  };
  // The positions show how far the reader got: a bad size or count is reported after its four
  // bytes, a cut one at its start. The huge count times the element size of 4 would overflow 32
  // bits, so it also guards the bounds arithmetic.
  const Case cases[] = {
      {"string size past the end", {9, 0, 0, 0, 'a', 0}, str, "string size 9 beyond the payload at byte 4"},
      {"negative string size", {0xFF, 0xFF, 0xFF, 0xFF}, str, "string size -1 beyond the payload at byte 4"},
      {"string without zero", {2, 0, 0, 0, 'a', 'b'}, str, "string without its terminating zero at byte 6"},
      {"cut size", {2, 0}, str, "payload cut short at byte 0"},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, count, "count 2147483647 beyond the payload at byte 4"},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, count, "count -1 beyond the payload at byte 4"},
  };
  for (const Case& c : cases) {
    TKbinReader r(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_EQ(r.Error(), c.error) << c.what;
  }
  // The exact limit is accepted: two elements of 4 bytes need the 8 bytes that remain.
  Bytes two = {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  TKbinReader ok(two.data(), two.size());
  int32_t n;
  EXPECT_TRUE(ok.Count(n, 4));
  EXPECT_EQ(n, 2);
}

TEST(KbinStream, SchemaTree) {
  TKbinSchemaNode root{100, {{53, {}}, {54, {}}, {17, {}}, {116, {{200, {}}}}, {101, {{102, {{12, {}}, {13, {}}}}}}}};
  TMemoryBuffer out;
  TKbinWriter w(out);
  WriteKbinSchema(w, root);
  TKbinReader r(out.GetData(), size_t(out.GetLength()));
  TKbinSchemaNode back;
  ASSERT_TRUE(ReadKbinSchema(r, back));
  ASSERT_EQ(back.children.size(), 5u);
  EXPECT_EQ(back.children[4].children[0].children[1].id, 13);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each node is a 16-bit id, a 16-bit child count, then its children. E8 03 is 1000 and 89 03 is
  // 905. The last case nests five levels, one more than the tree accepted above.
  const Case bad[] = {
      {"child count 1000", {100, 0, 0xE8, 0x03}},
      {"id 905", {0x89, 0x03, 0, 0}},
      {"more children than bytes", {100, 0, 5, 0, 53, 0, 0, 0}},
      {"cut", {100, 0, 1, 0, 53}},
      {"too deep", {100, 0, 1, 0, 101, 0, 1, 0, 102, 0, 1, 0, 12, 0, 1, 0, 13, 0, 0, 0}},
  };
  for (const Case& c : bad) {
    TKbinReader rr(c.bytes.data(), c.bytes.size());
    TKbinSchemaNode n;
    EXPECT_FALSE(ReadKbinSchema(rr, n)) << c.what;
    EXPECT_TRUE(rr.Failed()) << c.what;
  }
}

TEST(KbinStream, FileHeaderAndPayload) {
  TempTree tree;
  const std::string path = tree.At("kbin_stream.xob");
  auto load = [&](const Bytes& file, TMemoryBuffer& payload, TString& error) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is opened for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    TFile f;
    EXPECT_TRUE(f.OpenForRead(WideFromUtf8(path.c_str())));
    std::string text;
    const bool ok = ReadKbinPayload(f, payload, &text);
    error = WideFromUtf8(text.c_str());
    return ok;
  };
  TMemoryBuffer payload;
  for (int i = 0; i < 1000; ++i) payload.PushByte(i % 7);
  TMemoryBuffer file;
  WriteKbinFile(file, 3, payload);
  Bytes good = Of(file);
  ASSERT_EQ(Bytes(good.begin(), good.begin() + 4), (Bytes{'K', 'B', 'I', 'N'}));
  TMemoryBuffer back;
  TString error;
  ASSERT_TRUE(load(good, back, error)) << Utf8FromWide(error);
  ASSERT_EQ(back.GetLength(), 1000);
  EXPECT_EQ(back.GetData()[999], 999 % 7);

  // Stored without compression when both sizes match.
  Bytes raw = {'K', 'B', 'I', 'N', 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9};
  ASSERT_TRUE(load(raw, back, error));
  EXPECT_EQ(Of(back), (Bytes{7, 8, 9}));

  // Every cut fails cleanly and names the file.
  for (size_t n = 0; n < good.size(); n += 10) {
    EXPECT_FALSE(load(Bytes(good.begin(), good.begin() + long(n)), back, error)) << n;
    EXPECT_NE(error.find(u"kbin_stream.xob"), TString::npos);
  }
  Bytes huge = raw;
  // With the next line this makes the stored size 0x3FFFFFFF, though only three bytes follow the
  // header.
  huge[12] = huge[13] = huge[14] = 0xFF;
  huge[15] = 0x3F;
  EXPECT_FALSE(load(huge, back, error));
  Bytes bomb = good;
  bomb[11] = 0x3F;  // payload size far beyond what the stored bytes can give
  EXPECT_FALSE(load(bomb, back, error));
  Bytes flipped = good;
  // Both changed bytes lie past the 16-byte header, so the sizes stay plausible and the damage has
  // to be noticed while unpacking.
  flipped[20] ^= 0xFF;
  flipped[21] ^= 0x55;
  EXPECT_FALSE(load(flipped, back, error));
}

}  // namespace

}  // namespace kbin_stream_test
