/*
 * Checks a growing byte buffer, with its zlib packing and password XOR, and a simpler block of
 * memory that stands for a file. Expected values are exact, down to capacities and block
 * addresses, because the tests fix when a block is reallocated and when its content survives.
 * Packing and XOR work in place on the buffer's current length. Failed unpacking must leave the
 * bytes as they were, so copies taken beforehand serve for comparison.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/memory_buffer.h"
#include "foundation/support/container_fixtures.h"
#include "support/log_capture.h"

namespace memory_buffer_test {

using container_fixtures::Bytes;
using container_fixtures::MakeBytes;

namespace {

// Copies the used bytes, not the whole capacity, so the result stays valid after the buffer
// changes or reallocates.
Bytes Content(const TMemoryBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetLength()); }

TEST(MemoryBuffer, BigEndianAppendsAndGrowthStep) {
  TMemoryBuffer b;
  b.AddUInt32(0x01020304);
  EXPECT_EQ(Content(b), (Bytes{1, 2, 3, 4}));
  // The first append allocates 4 MiB (4194304 bytes), although only 4 are needed.
  EXPECT_EQ(b.GetCapacity(), 4194304u);

  // Values are cut to their width: 0x1FF leaves 0xFF, and -2 goes out as its two's complement,
  // high byte first.
  b.AddUInt16(0xA0B0).AddByte(0x1FF).AddChar('z').AddInt32(-2);
  EXPECT_EQ(Content(b), (Bytes{1, 2, 3, 4, 0xA0, 0xB0, 0xFF, 'z', 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(b.GetCapacity(), 4194304u) << "appends within the block do not reallocate";

  b.AddCountedString(u"h\u00e9");
  // 4 + 2 + 1 + 1 + 4 = 12 bytes come before the string. Its 16-bit count is in UTF-8 bytes, 3 for
  // two characters.
  Bytes tail(b.GetData() + 12, b.GetData() + b.GetLength());
  EXPECT_EQ(tail, (Bytes{0, 3, 'h', 0xC3, 0xA9}));
}

TEST(MemoryBuffer, GrowthDecisionsAtTheEdges) {
  // AddUInt16 needs length + 2 below the capacity: 6 + 2 == 8 grows.
  TMemoryBuffer b;
  ASSERT_TRUE(b.Reserve(8));
  b.AddData("abcdef", 6);
  EXPECT_EQ(b.GetCapacity(), 8u);
  b.AddUInt16(0x4142);
  // The new capacity is the length plus 4 MiB, 6 + 4194304, and does not build on the old capacity
  // of 8.
  EXPECT_EQ(b.GetCapacity(), 4194310u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetData()), 8), "abcdefAB");

  // AddData fits when length + n <= capacity.
  TMemoryBuffer exact;
  ASSERT_TRUE(exact.Reserve(10));
  uint8_t* block = exact.GetData();
  EXPECT_EQ(exact.AddData("0123456789", 10), 10);
  // The same address proves that filling the block to its last byte moved nothing, so pointers
  // taken earlier still hold here.
  EXPECT_EQ(exact.GetData(), block);
  EXPECT_EQ(exact.GetCapacity(), 10u);
  // One more byte grows to length + n + 4 MiB for data appends.
  exact.AddData("x", 1);
  EXPECT_EQ(exact.GetCapacity(), 10u + 1u + 4194304u);
  EXPECT_EQ(exact.GetLength(), 11);
}

TEST(MemoryBuffer, ResetEnsureReserveKeepOrDropContent) {
  TMemoryBuffer b;
  b.AddString("hello");
  // 96 bytes more than the first 4 MiB block, so this call really has to move the content.
  ASSERT_TRUE(b.Reserve(4194400));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetData()), 5), "hello") << "Reserve keeps content";
  ASSERT_TRUE(b.EnsureCapacity(16));
  EXPECT_EQ(b.GetLength(), 5) << "a large enough block keeps its length";
  // Growing through this call drops the content, unlike Reserve; use it only when the old bytes
  // are no longer needed.
  ASSERT_TRUE(b.EnsureCapacity(5000000));
  EXPECT_EQ(b.GetLength(), 0);
  EXPECT_EQ(b.GetCapacity(), 5000000u);
  b.AddString("abc");
  ASSERT_TRUE(b.Reset(10));
  EXPECT_EQ(b.GetLength(), 0);
  // Reset asks for 10 bytes but keeps the larger block and only sets the length back.
  EXPECT_EQ(b.GetCapacity(), 5000000u);
  b.Free();
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetCapacity(), 0u);
}

TEST(MemoryBuffer, CompressRoundTripsIncludingEmptyAndIncompressible) {
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", MakeBytes(100000, 1, true)},
      {"random", MakeBytes(70000, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryBuffer b;
    b.AddData(c.data.data(), uint32_t(c.data.size()));
    ASSERT_TRUE(b.Compress());
    // A real zlib stream: zlib itself inflates it.
    Bytes check(c.data.size() + 1);
    uLongf n = uLongf(check.size());
    ASSERT_EQ(uncompress(check.data(), &n, b.GetData(), uLong(b.GetLength())), Z_OK);
    EXPECT_EQ(n, c.data.size());

    // The argument is the room allowed for the content; exactly the content's size is enough, even
    // 0.
    ASSERT_TRUE(b.Deompress(int32_t(c.data.size())));
    EXPECT_EQ(Content(b), c.data);
  }
}

TEST(MemoryBuffer, DecompressFailuresKeepTheContent) {
  TMemoryBuffer b;
  Bytes text = MakeBytes(5000, 3, true);
  b.AddData(text.data(), uint32_t(text.size()));
  ASSERT_TRUE(b.Compress());
  Bytes packed = Content(b);

  // One byte short of the 5000 packed above.
  EXPECT_FALSE(b.Deompress(4999)) << "content larger than the room";
  EXPECT_EQ(Content(b), packed);

  // A stream cut short, and one whose checksum does not match its content.
  for (const bool cut : {true, false}) {
    Bytes damaged = packed;
    if (cut) {
      damaged.resize(damaged.size() / 2);
    } else {
      // A zlib stream ends with its checksum, so a flipped bit in the last byte leaves the packed
      // data whole and only the final check can fail.
      damaged.back() = uint8_t(damaged.back() ^ 0x01);
    }
    TMemoryBuffer d;
    d.AddData(damaged.data(), uint32_t(damaged.size()));
    EXPECT_FALSE(d.Deompress(5000)) << (cut ? "cut short" : "bad checksum");
    EXPECT_EQ(Content(d), damaged);
  }

  TMemoryBuffer garbage;
  garbage.AddString("this is no zlib stream");
  EXPECT_FALSE(garbage.Deompress(100));
  EXPECT_EQ(garbage.GetLength(), 22);

  TMemoryBuffer dest;
  dest.AddString("keep");
  ASSERT_TRUE(b.Decompress(dest, 6000));
  // The unpacked bytes begin at offset 0, so they replace "keep" and are not appended to it.
  EXPECT_EQ(0, std::memcmp(dest.GetData(), text.data(), text.size()));
  EXPECT_FALSE(garbage.Decompress(dest, 6000));
}

TEST(MemoryBuffer, PasswordXorIsItsOwnInverseAndCyclesEvery16Bytes) {
  Bytes data = MakeBytes(100, 4);
  TMemoryBuffer b;
  b.AddData(data.data(), uint32_t(data.size()));

  EXPECT_TRUE(b.ApplyPasswordXor(u""));
  EXPECT_EQ(Content(b), data) << "an empty password changes nothing";

  EXPECT_TRUE(b.ApplyPasswordXor(u"secret"));
  Bytes scrambled = Content(b);
  EXPECT_NE(scrambled, data);
  for (size_t i = 0; i + 16 < data.size(); ++i)
    EXPECT_EQ(scrambled[i] ^ data[i], scrambled[i + 16] ^ data[i + 16]) << i;
  EXPECT_TRUE(b.ApplyPasswordXor(u"secret"));
  EXPECT_EQ(Content(b), data);
}

TEST(MemoryBuffer, PasswordKeyIsTheMd5HexOfTheUtf8Password) {
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72: the first 16 characters
  // form the key cycle.
  const std::string key = "900150983cd24fb0";
  TMemoryBuffer b;
  // XOR with zero gives the key itself, so the buffer shows the key's characters directly. Forty
  // bytes cover two full cycles and half of a third.
  Bytes zeros(40, 0);
  b.AddData(zeros.data(), 40);
  b.ApplyPasswordXor(u"abc");
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(b.GetData()[i], uint8_t(key[i % 16])) << i;
}

TEST(MemoryBuffer, ResumedStateRestartsTheKeyButContinuesTheCounter) {
  const std::string key = "900150983cd24fb0";
  TMemoryBuffer b;
  Bytes zeros(20, 0);
  b.AddData(zeros.data(), 20);
  int32_t state = 5;
  b.ApplyPasswordXor(u"abc", &state, 0);
  // Counter 5: 11 bytes use key 0..10, then the cycle realigns at key 0.
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(b.GetData()[i], uint8_t(key[i])) << i;
  for (size_t i = 11; i < 20; ++i) EXPECT_EQ(b.GetData()[i], uint8_t(key[i - 11])) << i;
  // The counter runs on modulo 16: 5 + 20 = 25, which leaves 9.
  EXPECT_EQ(state, 9);

  // Pieces of 16 with a state give the same stream as one call.
  TMemoryBuffer whole, piece;
  Bytes data = MakeBytes(48, 5);
  whole.AddData(data.data(), 48);
  whole.ApplyPasswordXor(u"pw");
  int32_t s = 0;
  Bytes joined;
  // Each piece starts the key afresh, and this matches the single call only because 16 bytes bring
  // the counter back to 0. Pieces of other lengths would break the match.
  for (int k = 0; k < 3; ++k) {
    piece.Clear();
    piece.AddData(data.data() + 16 * k, 16);
    piece.ApplyPasswordXor(u"pw", &s, 0);
    joined.insert(joined.end(), piece.GetData(), piece.GetData() + 16);
  }
  EXPECT_EQ(joined, Content(whole));
}

TEST(MemoryFile, AllocateKeepsALargeEnoughBlock) {
  TMemoryFile f;
  EXPECT_EQ(f.GetSize(), 0);
  {
    // Every line: the console has a repeated one once.
    TLogCapture log;
    EXPECT_EQ(f.GetBuffer(), nullptr);
    EXPECT_EQ(f.GetBuffer(), nullptr);
    EXPECT_EQ(log.Count("Accessing buffer of memory file but buffer does not exist"), 2) << "logged on every call";
  }

  ASSERT_TRUE(f.Allocate(200));
  uint8_t* block = f.GetBuffer();
  ASSERT_TRUE(f.Allocate(100));
  // A smaller request keeps the block, while the reported size follows the request and not the
  // room available.
  EXPECT_EQ(f.GetBuffer(), block);
  EXPECT_EQ(f.GetSize(), 100);
  EXPECT_FALSE(f.Allocate(-1));
  // A refused size also resets the size, so the former 100 no longer counts.
  EXPECT_EQ(f.GetSize(), 0);
  f.Free();
  EXPECT_EQ(f.GetSize(), 0);
}

}  // namespace

}  // namespace memory_buffer_test
