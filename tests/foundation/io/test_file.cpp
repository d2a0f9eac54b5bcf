/*
 * Tests reading and writing through TFile and the extra checks of TXodFile, using a known
 * 2000-byte file that the fixture writes anew for each test. A file can be opened on a range,
 * after which size, position and seeking refer to that range alone. ReadAll returns bytes as
 * stored, so unscrambling and inflating are separate steps for the caller.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/support/container_fixtures.h"

namespace file_test {

using namespace container_fixtures;

namespace {

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    data_ = MakeBytes(2000, 7);
    WriteBytes(dir_.Posix("data.bin"), data_);
  }
  TempDir dir_;
  Bytes data_;
};

TEST_F(FileTest, RangeReadsStayInsideTheRange) {
  TFile f;
  // The range starts at byte 100 and is 10 long, so position 0 is byte 100 of the file.
  ASSERT_TRUE(f.OpenWithPassword(dir_.Path("data.bin"), u"pw", 100, 10));
  EXPECT_EQ(f.GetPassword(), u"pw");
  EXPECT_EQ(f.GetSize(), 10u);
  TMemoryBuffer all;
  ASSERT_EQ(f.ReadAll(all), 10u);
  EXPECT_EQ(Bytes(all.GetData(), all.GetData() + 10), Bytes(data_.begin() + 100, data_.begin() + 110));
  uint8_t b[4];
  EXPECT_EQ(f.Read(b, 4), 0);
  EXPECT_TRUE(f.Eof());

  ASSERT_TRUE(f.Seek(5, SEEK_SET));
  uint8_t twenty[20];
  // From position 5 of 10 only five bytes are left, whatever the caller asks for.
  EXPECT_EQ(f.Read(twenty, 20), 5) << "a read is cut at the end of the range";
  EXPECT_EQ(0, std::memcmp(twenty, data_.data() + 105, 5));
}

TEST_F(FileTest, SeekModes) {
  TFile f;
  EXPECT_EQ(f.GetPosition(), 0);
  EXPECT_FALSE(f.Seek(0, SEEK_SET)) << "closed";
  ASSERT_TRUE(f.OpenForRead(dir_.Path("data.bin")));
  // The offset is added to the end: 2000 - 769 = 1231.
  ASSERT_TRUE(f.Seek(-769, SEEK_END));
  EXPECT_EQ(f.GetPosition(), 1231);
  ASSERT_TRUE(f.Seek(4, SEEK_CUR));
  EXPECT_EQ(f.GetPosition(), 1235);
  f.Seek(5, 7);
  EXPECT_EQ(f.GetPosition(), 1235) << "unknown mode keeps the position";
  uint8_t b = 0;
  ASSERT_TRUE(f.ReadByte(&b));
  EXPECT_EQ(b, data_[1235]) << "and the handle still stands on it";
  EXPECT_FALSE(f.Seek(-1, SEEK_SET)) << "before the start";
  // ReadByte moved from 1235 to 1236, and the refused seek must not move it again.
  EXPECT_EQ(f.GetPosition(), 1236);
  f.Close();
  EXPECT_EQ(f.GetPosition(), 0);
}

TEST_F(FileTest, TypedReadersAreBigEndian) {
  Bytes bytes = {0x00, 0x00, 0x01, 0x02, 0xFF, 0xFE, 0x80, 0x01, 0x02, 0x03};
  WriteBytes(dir_.Posix("typed.bin"), bytes);
  TFile f;
  ASSERT_TRUE(f.OpenForRead(dir_.Path("typed.bin")));
  int32_t i32 = 0;
  ASSERT_TRUE(f.ReadInt32(&i32));
  // 00 00 01 02 is 1 * 256 + 2 = 258 with the high byte first.
  EXPECT_EQ(i32, 258);
  int16_t i16 = 0;
  ASSERT_TRUE(f.ReadInt16(&i16));
  EXPECT_EQ(i16, -2);
  uint16_t u16 = 0;
  ASSERT_TRUE(f.ReadUInt16(&u16));
  EXPECT_EQ(u16, 0x8001);
  uint32_t u32 = 0;
  EXPECT_FALSE(f.ReadUInt32(&u32)) << "only three bytes remain";
  char c = 0;
  // Even a single byte fails now, because the short read before it used up what was left.
  EXPECT_FALSE(f.ReadChar(&c));
}

TEST_F(FileTest, ReadAllHonoursMaxBytesAndPosition) {
  TFile f;
  ASSERT_TRUE(f.OpenForRead(dir_.Path("data.bin")));
  TMemoryBuffer out;
  EXPECT_EQ(f.ReadAll(out, 8), 8u);
  EXPECT_EQ(0, std::memcmp(out.GetData(), data_.data(), 8));
  // Reading goes on from position 8, so 2000 - 8 bytes follow, and they replace the buffer's old
  // content.
  EXPECT_EQ(f.ReadAll(out), 1992u);
  EXPECT_EQ(0, std::memcmp(out.GetData(), data_.data() + 8, 1992));
}

TEST_F(FileTest, CopyToCopiesTheRangeAndReportsMissingDestinations) {
  TFile f;
  ASSERT_TRUE(f.OpenWithPassword(dir_.Path("data.bin"), u"", 1000, 500));
  // CopyTo must copy the whole range from its start, so the position is moved first to show that
  // it has no influence.
  f.Seek(100, SEEK_SET);
  ASSERT_TRUE(f.CopyTo(dir_.Path("copy.bin")));
  EXPECT_EQ(ReadBytes(dir_.Posix("copy.bin")), Bytes(data_.begin() + 1000, data_.begin() + 1500));
  EXPECT_FALSE(f.CopyTo(dir_.Path("no-such-dir/copy.bin")));

  // A range that claims more than the file holds is cut short: a failure.
  TFile cut;
  // Opening succeeds although 1900 + 500 goes past 2000. The shortage is noticed only when
  // copying.
  ASSERT_TRUE(cut.OpenWithPassword(dir_.Path("data.bin"), u"", 1900, 500));
  EXPECT_FALSE(cut.CopyTo(dir_.Path("cut.bin")));
}

TEST_F(FileTest, WritingAndEntryState) {
  TFile w;
  ASSERT_TRUE(w.OpenForWrite(dir_.Path("out.bin")));
  // A file open for writing has no known size and reports the highest 32-bit value.
  EXPECT_EQ(w.GetSize(), 0xFFFFFFFFu);
  TMemoryBuffer b;
  b.AddString("plain");
  EXPECT_EQ(w.Write(b), 5);
  EXPECT_EQ(w.GetPosition(), 5);
  TMemoryBuffer packed;
  Bytes text = MakeBytes(1000, 9, true);
  packed.AddData(text.data(), 1000);
  int32_t stored = -1;
  ASSERT_TRUE(w.WriteBuffer(packed, u"pw", kEntryCompressed | kEntryScrambled, &stored));
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 1000);
  // The position advances by the stored size, not by the 1000 bytes handed in.
  EXPECT_EQ(w.GetPosition(), 5 + stored);
  w.Close();

  TFile r;
  ASSERT_TRUE(r.OpenWithPassword(dir_.Path("out.bin"), u"pw", 5, stored));
  TMemoryBuffer back;
  ASSERT_EQ(r.ReadAll(back), uint32_t(stored));
  // Writing compresses first and scrambles second, so reading has to undo the XOR before
  // inflating.
  back.ApplyPasswordXor(u"pw");
  ASSERT_TRUE(back.Deompress(1000));
  EXPECT_EQ(Bytes(back.GetData(), back.GetData() + 1000), text);

  r.SetFlags(kEntryCompressed | kEntryHeaderScrambled | kEntryChunked);
  EXPECT_TRUE(r.IsCompressed());
  // Scrambling of the whole entry and of its header are separate flags, so setting one must not
  // report the other.
  EXPECT_FALSE(r.IsScrambled());
  EXPECT_TRUE(r.IsHeaderScrambled());
  EXPECT_TRUE(r.IsChunked());
  r.SetEntryName(u"scenes/hall//bg.png");
  // Forward slashes become backslashes, and a doubled separator shrinks to one.
  EXPECT_EQ(r.GetFileName(), u"scenes\\hall\\bg.png");
  r.Close();
  EXPECT_TRUE(r.IsChunked()) << "flags survive a close";
}

TEST_F(FileTest, XodFileMagicAndVersions) {
  WriteBytes(dir_.Posix("bin.xod"), Bytes{'K', 'B', 'I', 'N', 1, 2});
  WriteBytes(dir_.Posix("xml.xod"), Bytes{'<', '?', 'x', 'm', 'l'});
  struct Case {
    const char* file;
    bool binary;
  } cases[] = {{"bin.xod", true}, {"xml.xod", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXodFile x;
    EXPECT_FALSE(x.IsBinary());
    ASSERT_TRUE(x.OpenForRead(dir_.Path(c.file)));
    x.CheckBinaryMagic();
    EXPECT_EQ(x.IsBinary(), c.binary);
    // Checking the magic reads from the file but must go back to the start, so the next reader
    // still gets the first byte.
    EXPECT_EQ(x.GetPosition(), 0);
    uint8_t first = 0;
    ASSERT_TRUE(x.ReadByte(&first));
    EXPECT_EQ(first, c.binary ? 'K' : '<');
  }

  TXodFile v;
  // The first number applies to reading and the second to writing. A range includes its lower end,
  // and -1 as the upper end means no limit.
  v.SetVersions(150, 198);
  EXPECT_TRUE(v.IsVersionInRange(100, 151)) << "closed files use the read version";
  EXPECT_FALSE(v.IsVersionInRange(151, -1));
  EXPECT_FALSE(v.IsVersionInRange(100, 150)) << "the end is exclusive";
  ASSERT_TRUE(v.OpenForWrite(dir_.Path("w.xod")));
  EXPECT_TRUE(v.IsVersionInRange(198, -1)) << "writing uses the write version";
  EXPECT_FALSE(v.IsVersionInRange(100, 198));
}

TEST_F(FileTest, ModificationTime) {
  EXPECT_GT(GetFileModificationTime(dir_.Path("data.bin")), 1600000000);
  // Zero stands for a file that is not there.
  EXPECT_EQ(GetFileModificationTime(dir_.Path("missing.bin")), 0);
}

}  // namespace

}  // namespace file_test
