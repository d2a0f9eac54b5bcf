/*
 * Tests building, writing and reading back containers that hold many entries in one file. A
 * builder gets its kind and part, takes entries from disk files or memory buffers and writes them;
 * a second object opens the result and finds the entries through the index, which the password
 * descrambles. The helpers decode the raw index or assemble a container byte by byte, so the
 * layout is checked without the reader and damaged files can be made. Without a prefix file, eight
 * header bytes are followed by an index region of 16 * n + 6 bytes, so the data area starts at 16
 * * n + 14.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/support/container_fixtures.h"
#include "foundation/support/durable_recorder.h"
#include "support/log_capture.h"

namespace composed_file_test {

using namespace container_fixtures;

namespace {

// Upper bound for the packed size of one chunk. A chunk of exactly this size is still allowed; the
// damaged-container test uses one byte more to provoke the refusal.
constexpr uint32_t kChunkLimit = 2097152;

size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Copies the bytes out, so the result stays valid when the buffer is changed or destroyed.
Bytes Content(const TMemoryBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetLength()); }

TString Backslashed(const std::string& posix) {
  TString out;
  // The detour through uint8_t keeps a byte above 127 from being sign-extended into a wrong code
  // unit. Bytes are widened one by one without decoding, so the result is the same text only for
  // ASCII paths.
  for (char c : posix) out += c == '/' ? u'\\' : char16_t(uint8_t(c));
  return out;
}

// The index region as the file holds it, descrambled.
Bytes IndexRegion(const Bytes& file, const TString& password) {
  // The count at byte 4 is stored in the clear, so the length of the scrambled region is known
  // before the password is applied. Two entries give 16 * 2 + 6 = 38 bytes, from byte 8 up to byte
  // 46.
  uint32_t n = BE32(file.data() + 4);
  Bytes region(file.begin() + 8, file.begin() + 8 + 16 * n + 6);
  ApplyPasswordXorBytes(region.data(), uint32_t(region.size()), password);
  return region;
}

// The four fields of one index record in their order on disk, 16 bytes together. The offset counts
// from the start of the data area, not from the start of the file.
struct Record {
  uint32_t offset, stored, size, flags;
};

Record RecordOf(const Bytes& region, uint32_t i) {
  // Skips the three bytes of "HDR"; record 1 therefore starts at byte 3 + 16 = 19 of the region.
  // The region must be descrambled already, and i is not checked against the count.
  const uint8_t* r = region.data() + 3 + 16 * i;
  return {BE32(r), BE32(r + 4), BE32(r + 8), BE32(r + 12)};
}

// A container written by hand: records as given, then the data bytes.
Bytes HandMade(const std::vector<Record>& records, const Bytes& data, const TString& password, uint32_t count) {
  // The count comes in as its own argument instead of being taken from the records, so a test can
  // announce entries that the index does not hold. PutBE32 is called at the current end of the
  // vector here and is relied on to grow it.
  Bytes out = {'K', 'E', 'S', '3'};
  PutBE32(out, 4, count);
  Bytes region = {'H', 'D', 'R'};
  for (const Record& r : records) {
    size_t at = region.size();
    PutBE32(region, at, r.offset);
    PutBE32(region, at + 4, r.stored);
    PutBE32(region, at + 8, r.size);
    PutBE32(region, at + 12, r.flags);
  }
  region.insert(region.end(), {'E', 'N', 'D'});
  // The markers are scrambled together with the records in one run, just as IndexRegion undoes
  // them in one run. A wrong password therefore shows up as a missing "HDR". With an empty
  // password the region stays plain.
  ApplyPasswordXorBytes(region.data(), uint32_t(region.size()), password);
  out.insert(out.end(), region.begin(), region.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The usual case, in which the announced count agrees with the records.
Bytes HandMade(const std::vector<Record>& records, const Bytes& data, const TString& password = u"") {
  return HandMade(records, data, password, uint32_t(records.size()));
}

// What readers see for an entry written from source with the given flags.
Bytes Expected(const Bytes& source, int32_t flags, const Bytes& companion, const TString& name) {
  Bytes out = source;
  // The companion goes in first, behind a single zero byte, because the size test below has to see
  // the joined length. A 1000-byte source with a 50-byte companion becomes 1051 bytes.
  if (flags & kEntryWithCompanion) {
    out.push_back(0);
    out.insert(out.end(), companion.begin(), companion.end());
  }
  if ((flags & kEntryHeaderScrambled) && out.size() >= 24) {
    // Running the XOR over eight zero bytes yields the bare key stream for the entry's name, which
    // is then laid over bytes 16 to 23. Content shorter than 24 bytes has no complete range there
    // and stays as it is.
    Bytes mask(8, 0);
    ApplyPasswordXorBytes(mask.data(), 8, name);
    for (int i = 0; i < 8; ++i) out[16 + i] ^= mask[i];
  }
  return out;
}

// The test framework creates a new fixture object for each test, so each one works in its own dir_
// and can reuse simple file names.
class ComposedFileTest : public testing::Test {
 protected:
  void TearDown() override {
    // The hooks are global and the tests fill them with lambdas that capture local variables by
    // reference. They have to be emptied after each test, or a later missing container would call
    // into variables that no longer exist.
    ComposedFileMissingHook = nullptr;
    ComposedFileRecoveredHook = nullptr;
  }
  TempDir dir_;
};

// Builds four containers, one for each pairing of password and source, and reads them back. Every
// container holds 30 entries: 15 flag sets, each applied to a small file and to a longer text
// file.
TEST_F(ComposedFileTest, RoundTripEveryFlagFromDiskAndMemoryWithAndWithoutPassword) {
  const Bytes small = MakeBytes(1000, 11);
  const Bytes text = MakeBytes(300000, 12, true);
  const Bytes companion = MakeBytes(50, 13, true);
  WriteBytes(dir_.Posix("small.png"), small);
  WriteBytes(dir_.Posix("small.png.tsv"), companion);
  WriteBytes(dir_.Posix("text.txt"), text);
  WriteBytes(dir_.Posix("text.txt.tsv"), companion);

  // The empty set and the single bits come first, then combinations, since the steps behind the
  // flags must also be undone in the right order when several apply to one entry.
  const int32_t flagSets[] = {0, 1, 2, 4, 8, 16, 32, 64, 1 | 2, 16 | 2, 2 | 8, 1 | 4, 16 | 64, 1 | 2 | 64, 4 | 8 | 64};
  for (const TString& password : {TString(u""), TString(u"Pass\u00e9word")}) {
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "memory" : "disk");
      TComposedFile builder;
      builder.BeginBuild(-1, kContainerGame, true);
      TAddedFiles added(64);
      std::vector<std::unique_ptr<TMemoryBuffer>> buffers;
      std::vector<Bytes> expected;
      std::vector<int32_t> storedFlags;
      for (int32_t flags : flagSets) {
        for (const char* file : {"small.png", "text.txt"}) {
          const Bytes& source = std::string(file) == "small.png" ? small : text;
          TString qn;
          if (fromMemory) {
            auto b = std::make_unique<TMemoryBuffer>();
            b->AddData(source.data(), uint32_t(source.size()));
            ASSERT_TRUE(builder.AddBuffer(b.get(), Wide(file), flags, qn));
            // The builder was handed a plain pointer, so the vector keeps the buffer alive until
            // after Write, which comes once the loops have ended.
            buffers.push_back(std::move(b));
            // Companions and disk sizes belong to disk files.
            int32_t kept = flags & ~(kEntryWithCompanion | kEntrySizeFromDisk);
            // The key for the header scramble is the file name without its four-character
            // extension: "small.png" gives "small".
            expected.push_back(Expected(source, kept, companion, Wide(file).substr(0, std::strlen(file) - 4)));
            storedFlags.push_back(kept);
          } else {
            // A separate added-map per entry: the same file is stored again.
            TAddedFiles fresh(8);
            ASSERT_TRUE(builder.AddFile(dir_.Path(file), qn, fresh, flags));
            TString name = Wide(file);
            expected.push_back(Expected(source, flags, companion, name.substr(0, name.size() - 4)));
            // The size-from-disk flag matters only while building and is not expected in the
            // index. The companion flag stays, unlike in the memory branch above.
            storedFlags.push_back(flags & ~kEntrySizeFromDisk);
          }
        }
      }
      // The same path is written in every round, so each Write also has to replace the container
      // of the round before.
      ASSERT_TRUE(builder.Write(dir_.Path("round.kes"), password));

      TComposedFile reader;
      ASSERT_TRUE(reader.Open(dir_.Path("round.kes"), password, -1));
      ASSERT_EQ(reader.GetEntryCount(), int32_t(expected.size()));
      for (int32_t i = 0; i < reader.GetEntryCount(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + " flags " + std::to_string(storedFlags[size_t(i)]));
        TComposedEntry* e = reader.GetEntry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(int32_t(e->flags), storedFlags[size_t(i)]);
        EXPECT_EQ(e->uncompressedSize, expected[size_t(i)].size());
        TMemoryBuffer content;
        ASSERT_TRUE(reader.LoadEntryContent(i, content));
        EXPECT_TRUE(Content(content) == expected[size_t(i)]);
        if (storedFlags[size_t(i)] & (kEntryCompressed | kEntryChunked)) {
          // Random-looking data can grow a little when packed, so the bound leaves room for one
          // percent and 64 bytes of overhead. An entry of 1000 bytes has to stay below 1000 + 10 +
          // 64 = 1074 stored bytes.
          EXPECT_LT(e->storedSize, e->uncompressedSize + (e->uncompressedSize / 100) + 64);
        }
      }
    }
  }
}

TEST_F(ComposedFileTest, LargeEntriesStreamAndChunksNeverExceedTheReaderLimit) {
  // Incompressible data is the worst case for the stored chunk size.
  const Bytes big = MakeBytes(9u * 1024 * 1024 + 77, 21);
  WriteBytes(dir_.Posix("big.bin"), big);
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerGame, true);
  TAddedFiles added(64);
  TString qn;
  for (int32_t flags :
       {kEntryChunked | kEntryScrambled, kEntryCompressed | kEntryScrambled, int32_t(kEntryScrambled)}) {
    TAddedFiles fresh(8);
    ASSERT_TRUE(builder.AddFile(dir_.Path("big.bin"), qn, fresh, flags));
  }
  ASSERT_TRUE(builder.Write(dir_.Path("big.kes"), u"pw"));

  Bytes file = ReadBytes(dir_.Posix("big.kes"));
  Bytes region = IndexRegion(file, u"pw");
  Record chunked = RecordOf(region, 0);
  // Three entries put the data area at 16 * 3 + 14 = 62, and the record's offset counts from
  // there.
  size_t pos = 62 + chunked.offset;
  size_t end = pos + chunked.stored;
  int chunks = 0;
  uint64_t content = 0;
  // Walks the chunks as they lie in the file: four bytes of raw size, four of packed size, then
  // the packed bytes. The headers can be read directly although the entry is scrambled. A raw size
  // of 0xFFEEFFEE with a packed size of zero marks the end.
  for (;;) {
    // Stops the test before a header is read from beyond the entry, which would happen if the end
    // header were missing or a packed size were wrong.
    ASSERT_LE(pos + 8, end);
    uint32_t raw = BE32(file.data() + pos), packed = BE32(file.data() + pos + 4);
    pos += 8;
    if (raw == 0xFFEEFFEE) {
      EXPECT_EQ(packed, 0u);
      break;
    }
    EXPECT_LE(packed, kChunkLimit);
    content += raw;
    pos += packed;
    ++chunks;
  }
  EXPECT_EQ(pos, end) << "the stored size covers every header and the end header";
  EXPECT_EQ(content, big.size());
  // Four chunks at the limit hold 8388608 bytes, less than the source, and this data does not
  // shrink when packed, so a fifth is needed.
  EXPECT_GE(chunks, 5);

  TComposedFile reader;
  ASSERT_TRUE(reader.Open(dir_.Path("big.kes"), u"pw", -1));
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TMemoryBuffer out;
    ASSERT_TRUE(reader.LoadEntryContent(i, out));
    EXPECT_TRUE(Content(out) == big);
  }
}

// Pins the naming scheme for each kind. Kinds 0 to 6 put a letter, the part and a five-digit index
// behind the name, with a missing part shown as -01. Kind 7 has no letter and six digits, and kind
// 8 gives the same name to every entry tested.
TEST_F(ComposedFileTest, KindsGiveTheirLettersExtensionsAndNames) {
  struct Case {
    int32_t kind, part;
    const char* ext;
    const char* name0;  // qualified name of entry 0 "bg.png"
    const char* name3;
  } cases[] = {
      {0, -1, "kes", "bg.png#k#-01#00000#", "bg.png#k#-01#00003#"},
      {1, -1, "ks", "bg.png#s#-01#00000#", "bg.png#s#-01#00003#"},
      {1, 2, "ks002", "bg.png#s#002#00000#", "bg.png#s#002#00003#"},
      {2, 10, "kc010", "bg.png#c#010#00000#", "bg.png#c#010#00003#"},
      {3, 1, "kv001", "bg.png#m#001#00000#", "bg.png#m#001#00003#"},
      {4, -1, "", "bg.png#g#-01#00000#", "bg.png#g#-01#00003#"},
      {5, 0, "ki000", "bg.png#i#000#00000#", "bg.png#i#000#00003#"},
      {6, 4, "ko", "bg.png#o#004#00000#", "bg.png#o#004#00003#"},
      {7, 3, "", "bg.png#003#000000#", "bg.png#003#000003#"},
      {8, 2, "", "bg.png#002#m00000#", "bg.png#002#m00000#"},
  };
  Bytes data = MakeBytes(64, 31);
  TMemoryBuffer buffer;
  buffer.AddData(data.data(), 64);
  for (const TString& password : {TString(), TString(u"k")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      TComposedFile builder;
      if (c.kind >= 7)
        builder.BeginListBuild(c.part, dir_.Path("list.pak"), true, c.kind == 8);
      else
        builder.BeginBuild(c.part, c.kind, true);
      EXPECT_EQ(builder.GetKind(), c.kind);
      EXPECT_EQ(builder.GetExtension(), Wide(c.ext));
      TString qn;
      ASSERT_TRUE(builder.AddBuffer(&buffer, u"bg.png", 0, qn));
      EXPECT_EQ(qn, Wide(c.name0));
      // Adds entries 1 to 3 under the same name. The variable qn is overwritten by each call, so
      // afterwards it holds the name of entry 3.
      for (int k = 0; k < 3; ++k) builder.AddBuffer(&buffer, u"bg.png", kEntryScrambled, qn);
      EXPECT_EQ(qn, Wide(c.name3));

      ASSERT_TRUE(builder.Write(dir_.Path("out.pak"), password));
      // A kind with an extension replaces the one in the given path, so kind 1 with part 2 turns
      // "out.pak" into "out.ks002". A kind without one leaves the path alone.
      std::string written = *c.ext ? "out." + std::string(c.ext) : "out.pak";
      struct stat st;
      ASSERT_EQ(stat(dir_.Posix(written).c_str(), &st), 0) << written;
      TComposedFile reader;
      ASSERT_TRUE(reader.Open(dir_.Path(written), password, -1));
      ASSERT_EQ(reader.GetEntryCount(), 4);
      TMemoryBuffer out;
      ASSERT_TRUE(reader.LoadEntryContent(3, out));
      EXPECT_EQ(Content(out), data);
      // Kinds 4, 7 and 8 write to the same "out.pak", and the kinds repeat with the second
      // password. Removing the file makes the stat above prove that the current round wrote it.
      unlink(dir_.Posix(written).c_str());
    }
  }
  TComposedFile other;
  other.BeginBuild(1, 42, true);
  EXPECT_EQ(other.FormatQualifiedName(u"x.wav", 7), u"x.wav#k#001#00007#") << "unknown kinds use 'k'";
}

TEST_F(ComposedFileTest, LayoutOfTheIndexAndTheDataArea) {
  TMemoryBuffer a, b, c;
  Bytes ten = MakeBytes(10, 1), twenty = MakeBytes(20, 2);
  a.AddData(ten.data(), 10);
  b.AddData(twenty.data(), 20);
  TComposedFile two;
  two.BeginBuild(-1, 0, true);
  TString qn;
  two.AddBuffer(&a, u"a", 0, qn);
  two.AddBuffer(&b, u"b", 0, qn);
  ASSERT_TRUE(two.Write(dir_.Path("two.kes"), u""));
  Bytes file = ReadBytes(dir_.Posix("two.kes"));
  // Two records and the fixed parts take 16 * 2 + 14 = 46 bytes, followed by 10 + 20 bytes of
  // data. The second entry thus starts at byte 46 + 10 = 56, which is used further down.
  ASSERT_EQ(file.size(), 16u * 2 + 14 + 30);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KES3");
  EXPECT_EQ(BE32(file.data() + 4), 2u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 11), "HDR") << "an empty password leaves it plain";
  Bytes region = IndexRegion(file, u"");
  EXPECT_EQ(RecordOf(region, 0).offset, 0u);
  EXPECT_EQ(RecordOf(region, 1).offset, 10u);
  EXPECT_EQ(RecordOf(region, 1).stored, 20u);
  EXPECT_EQ(RecordOf(region, 1).size, 20u);
  EXPECT_EQ(std::string(region.end() - 3, region.end()), "END");
  EXPECT_EQ(Bytes(file.begin() + 56, file.end()), twenty);
  EXPECT_EQ(two.GetEntries()[1].offset, 10u) << "the builder's entries describe the index";

  TComposedFile three;
  three.BeginBuild(-1, 0, true);
  // The third buffer is empty, so this container also has an entry of zero length at its end.
  for (TMemoryBuffer* m : {&a, &b, &c}) three.AddBuffer(m, u"x", 0, qn);
  ASSERT_TRUE(three.Write(dir_.Path("three.kes"), u"secret"));
  Bytes scrambled = ReadBytes(dir_.Posix("three.kes"));
  EXPECT_NE(std::string(scrambled.begin() + 8, scrambled.begin() + 11), "HDR");
  TComposedFile reader;
  ASSERT_TRUE(reader.Open(dir_.Path("three.kes"), u"secret", -1));
  // A reader turns the relative offsets of the index into positions in the file: 62 + 0 for the
  // first entry and 62 + 10 for the second. The builder's entries above keep the relative form.
  EXPECT_EQ(reader.GetEntry(0)->offset, 62u);
  EXPECT_EQ(reader.GetEntry(1)->offset, 72u);
  TFile entry;
  ASSERT_TRUE(reader.OpenEntry(entry, u"x#k#-01#00001#", 1));
  // The opened entry is a window into the container: it starts at the entry's absolute position,
  // reports the entry's size instead of the container's, and carries the requested name and the
  // password.
  EXPECT_EQ(entry.GetBaseOffset(), 72);
  EXPECT_EQ(entry.GetSize(), 20u);
  EXPECT_EQ(entry.GetFileName(), u"x#k#-01#00001#");
  EXPECT_EQ(entry.GetPassword(), u"secret");
}

TEST_F(ComposedFileTest, EntryCountLimits) {
  // N = 0: "HDR" + "END" only; the data area starts at 14.
  TComposedFile empty;
  empty.BeginBuild(-1, 0, true);
  ASSERT_TRUE(empty.Write(dir_.Path("empty.kes"), u"pw"));
  EXPECT_EQ(ReadBytes(dir_.Posix("empty.kes")).size(), 14u);
  TComposedFile r0;
  ASSERT_TRUE(r0.Open(dir_.Path("empty.kes"), u"pw", -1));
  EXPECT_EQ(r0.GetEntryCount(), 0);
  TFile f;
  // With no entries even index 0 is out of range.
  EXPECT_FALSE(r0.OpenEntry(f, u"a", 0));

  // N = 99999 with empty entries: accepted (a region of 1599990 bytes).
  std::vector<Record> many(99999, Record{0, 0, 0, 0});
  Bytes file = HandMade(many, {}, u"pw");
  EXPECT_EQ(file.size(), 8u + 1599990u);
  WriteBytes(dir_.Posix("many.kes"), file);
  TComposedFile r1;
  ASSERT_TRUE(r1.Open(dir_.Path("many.kes"), u"pw", -1));
  EXPECT_EQ(r1.GetEntryCount(), 99999);
  // An empty data area starts exactly where the file ends. An entry of zero length at that
  // position is accepted, so the range check must not refuse an offset equal to the file size.
  EXPECT_EQ(r1.GetEntry(99998)->offset, 8u + 1599990u);

  // N = 100000 is refused like a missing file.
  many.push_back(Record{0, 0, 0, 0});
  WriteBytes(dir_.Posix("toomany.kes"), HandMade(many, {}, u"pw"));
  std::vector<std::string> reasons;
  // Records the reason given to the hook. An excessive count is reported there as "not found", the
  // same as an absent file, while the log carries the real cause.
  ComposedFileMissingHook = [&](TComposedFile*, const char* reason) { reasons.push_back(reason); };
  TComposedFile r2;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r2.Open(dir_.Path("toomany.kes"), u"pw", -1));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Failed to initialize the composed file '" + dir_.Posix("toomany.kes") + "'. Could not open."),
            std::string::npos)
      << log;
  // The reason is said too: the file is there, only its count is too large.
  EXPECT_NE(log.find("The composed file '" + dir_.Posix("toomany.kes") +
                     "' announces 100000 entries; a container holds at most 99999."),
            std::string::npos)
      << log;
  EXPECT_EQ(reasons, std::vector<std::string>{"not found"});
  EXPECT_EQ(r2.GetEntryCount(), 0);

  // And the writer never writes more than a reader accepts.
  TComposedFile big;
  big.BeginBuild(-1, 0, true);
  TMemoryBuffer none;
  TString qn;
  // One entry more than the 99999 a reader accepts. The return values are ignored here because the
  // refusal is expected from Write, which must also leave no file behind.
  for (int i = 0; i < 100000; ++i) big.AddBuffer(&none, u"e", 0, qn);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(big.Write(dir_.Path("big.kes"), u""));
  testing::internal::GetCapturedStdout();
  struct stat st;
  EXPECT_NE(stat(dir_.Posix("big.kes").c_str(), &st), 0);
}

// Feeds one damaged file after another to a reader and checks at which stage it fails and with
// what message. Damage to the header or index must fail Open; damage inside an entry must let the
// index load and fail the loading of that entry.
TEST_F(ComposedFileTest, DamagedContainersAreRefusedWithTheirError) {
  const Bytes payload = MakeBytes(4000, 41, true);
  TMemoryBuffer packed;
  packed.AddData(payload.data(), uint32_t(payload.size()));
  ASSERT_TRUE(packed.Compress());
  // Compress has replaced the buffer's content, so this is the zlib stream of the payload and no
  // longer the payload itself.
  const Bytes zlib = Content(packed);
  const uint32_t z = uint32_t(zlib.size());

  Bytes oversizedChunk;
  PutBE32(oversizedChunk, 0, 4000);
  // One above the limit, with just 100 bytes behind the header. The chunk is both too large and
  // cut short, and the case expects the message about the limit, so that check has to come before
  // the one for the end of the entry.
  PutBE32(oversizedChunk, 4, kChunkLimit + 1);
  oversizedChunk.resize(oversizedChunk.size() + 100, 0);
  Bytes cutChunk;
  PutBE32(cutChunk, 0, 4000);
  PutBE32(cutChunk, 4, z);
  // The header announces z packed bytes but half of them follow, which leaves the chunk's size
  // within the limit and its end beyond the entry.
  cutChunk.insert(cutChunk.end(), zlib.begin(), zlib.begin() + z / 2);
  Bytes badZlib = zlib;
  // Starts at byte 2 to keep the two-byte zlib header intact, so the damage is met in the
  // compressed data and not at the first look at the stream.
  for (size_t i = 2; i < badZlib.size(); i += 3) badZlib[i] ^= 0x5A;

  const std::string path = dir_.Posix("bad.kes");
  struct Case {
    const char* what;
    Bytes file;
    bool indexFails;  // else the index loads and the entry fails
    // A part of the expected log line, chosen so that it tells this failure from its neighbours.
    // Three announced entries in a 14-byte file, for example, must be reported as an index past
    // the end, not as an invalid header.
    const char* message;
  } cases[] = {
      {"wrong magic", {'K', 'E', 'S', '4', 0, 0, 0, 0, 'H', 'D', 'R', 'E', 'N', 'D'}, true, " is not a composed file."},
      {"short header", {'K', 'E', 'S', '3', 0}, true, " is not a composed file."},
      {"count above the limit", HandMade({}, {}, u"", 0xFFFFFFFF), true, "'. Could not open."},
      {"index region cut short", HandMade({}, {}, u"", 3), true,
       "'. Its index of 3 entries reaches past the end of the file."},
      {"no HDR", HandMade({Record{0, 1, 1, 0}}, {'x'}, u"other password"), true, "'. Invalid header."},
      {"offset past the end", HandMade({Record{5, 1, 1, 0}}, {'x'}), true, "Entry 0 reaches past the end"},
      {"size past the end", HandMade({Record{0, 2, 2, 0}}, {'x'}), true, "Entry 0 reaches past the end"},
      {"zlib does not inflate", HandMade({Record{0, z, 4000, 1}}, badZlib), false, "does not inflate"},
      {"zlib inflates to less", HandMade({Record{0, z, 4001, 1}}, zlib), false, "does not inflate to the 4001 bytes"},
      {"zlib inflates to more", HandMade({Record{0, z, 3999, 1}}, zlib), false, "does not inflate to the 3999 bytes"},
      {"claimed size beyond any inflation", HandMade({Record{0, z, 0xFFFFFFF0u, 1}}, zlib), false, "cannot come from"},
      {"chunk above the limit", HandMade({Record{0, uint32_t(oversizedChunk.size()), 4000, 16}}, oversizedChunk), false,
       "chunk size 2097153 is above the limit of 2097152"},
      {"chunk cut short", HandMade({Record{0, uint32_t(cutChunk.size()), 4000, 16}}, cutChunk), false,
       "reaches past the end of the entry"},
  };
  // END missing: a correct region with its last byte changed.
  Bytes noEnd = HandMade({Record{0, 1, 1, 0}}, {'x'});
  // Byte 8 + 3 + 16 + 2 = 29 is the last letter of "END". The empty password leaves the region
  // plain, so one flipped bit damages that marker and nothing else.
  noEnd[8 + 3 + 16 + 2] ^= 1;

  auto check = [&](const char* what, const Bytes& file, bool indexFails, const char* message) {
    SCOPED_TRACE(what);
    WriteBytes(path, file);
    TComposedFile c;
    // Every line, also one equal to the case before's (the console has it once).
    TLogCapture capture;
    // Held in the backslash form, as the player holds every path; the log
    // names the file in the system's form.
    bool opened = c.Open(TFileName(dir_.Path("bad.kes")), u"", -1);
    bool loaded = false;
    TMemoryBuffer out;
    // Content is requested only after a successful Open. For a refused container loaded keeps its
    // initial false, so the same checks serve both kinds of failure.
    if (opened) loaded = c.LoadEntryContent(0, out);
    std::string log = capture.Joined();
    EXPECT_EQ(opened, !indexFails);
    EXPECT_FALSE(loaded);
    // A failed load must not leave partly unpacked bytes in the caller's buffer.
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_NE(log.find(message), std::string::npos) << log;
    if (indexFails) {
      // A refused index leaves no entries behind, and opening one afterwards fails as well.
      EXPECT_EQ(c.GetEntryCount(), 0);
      EXPECT_NE(log.find(path), std::string::npos) << "the line names the file";
      TFile f;
      EXPECT_FALSE(c.OpenEntry(f, u"a", 0));
    }
  };
  for (const Case& c : cases) check(c.what, c.file, c.indexFails, c.message);
  check("no END", noEnd, true, "'. Invalid header.");
}

// Follows one object from a missing file to its recovery. A missing container is looked for again
// on access, without another Open, and the hooks report the failed attempts and the one that
// succeeds.
TEST_F(ComposedFileTest, MissingContainersAreRetriedAndRecovered) {
  std::vector<std::string> reasons;
  std::vector<TComposedFile*> who;
  int recovered = 0;
  ComposedFileMissingHook = [&](TComposedFile* c, const char* reason) {
    who.push_back(c);
    reasons.push_back(reason);
  };
  ComposedFileRecoveredHook = [&] { ++recovered; };

  TComposedFile c;
  std::string log;
  {
    // Every line: the console has a repeated one once.
    TLogCapture capture;
    EXPECT_FALSE(c.Open(dir_.Path("later.kes"), u"pw", -1));
    TFile f;
    EXPECT_FALSE(c.OpenEntry(f, u"a", 0));
    log = capture.Joined();
  }
  TFile f;
  // The two attempts are the Open and the OpenEntry after it. Each calls the hook and writes its
  // own log line.
  EXPECT_EQ(reasons.size(), 2u) << "every access retries";
  EXPECT_EQ(who[0], &c);
  EXPECT_EQ(CountOf(log, "Could not open."), 2u);
  EXPECT_TRUE(c.IsMissing());

  TMemoryBuffer buffer;
  buffer.AddString("payload");
  TComposedFile builder;
  builder.BeginBuild(-1, 0, true);
  TString qn;
  builder.AddBuffer(&buffer, u"a.txt", 0, qn);
  ASSERT_TRUE(builder.Write(dir_.Path("later.kes"), u"pw"));

  // The file exists by now, so this access loads the index on its own and calls the recovery hook.
  // The path and password from the earlier Open are still in use.
  ASSERT_TRUE(c.OpenEntry(f, u"a.txt", 0));
  EXPECT_EQ(recovered, 1);
  EXPECT_FALSE(c.IsMissing());
  ASSERT_TRUE(c.OpenEntry(f, u"a.txt", 0));
  EXPECT_EQ(recovered, 1) << "only the recovery itself is reported";
  TMemoryBuffer out;
  EXPECT_EQ(f.ReadAll(out), 7u);

  // A wrong magic is not retried until the next Open.
  WriteBytes(dir_.Posix("plain.kes"), Bytes{'P', 'K', 3, 4, 0, 0, 0, 0});
  TComposedFile p;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(p.Open(dir_.Path("plain.kes"), u"", -1));
  // The file is there but is no container. This second access fails without another complaint,
  // which is why the message is counted once below.
  EXPECT_FALSE(p.OpenEntry(f, u"a", 0));
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(log, " is not a composed file."), 1u);
}

// Covers opening with a part number or with -2. Both succeed for paths that do not exist, so
// success here does not mean that the file was found, unlike with -1 in the tests above.
TEST_F(ComposedFileTest, OpenPartsAndEntryRange) {
  TComposedFile c;
  EXPECT_TRUE(c.Open(u"/nowhere/data.ks", u"", 7));
  // A part number is appended to the extension with three digits, so 7 turns ".ks" into ".ks007",
  // while -2 leaves the path unchanged.
  EXPECT_EQ(c.GetPath(), u"/nowhere/data.ks007");
  EXPECT_TRUE(c.Open(u"/nowhere/list.pak", u"", -2));
  EXPECT_EQ(c.GetPath(), u"/nowhere/list.pak");

  TMemoryBuffer buffer;
  buffer.AddString("x");
  TComposedFile builder;
  builder.BeginBuild(-1, 0, true);
  TString qn;
  builder.AddBuffer(&buffer, u"x", 0, qn);
  builder.AddBuffer(&buffer, u"y", 0, qn);
  ASSERT_TRUE(builder.Write(dir_.Path("r.kes"), u""));
  TComposedFile r;
  ASSERT_TRUE(r.Open(dir_.Path("r.kes"), u"", -2));
  TFile f;
  EXPECT_FALSE(r.OpenEntry(f, u"x", -1));
  EXPECT_FALSE(r.OpenEntry(f, u"x", 2));
  // A refused index must leave the caller's file closed; the valid index on the next line then
  // opens it.
  EXPECT_FALSE(f.IsOpened());
  EXPECT_TRUE(r.OpenEntry(f, u"y", 1));
  EXPECT_EQ(r.GetEntry(5), nullptr);
}

TEST_F(ComposedFileTest, TwoThreadsOpeningEntriesLoadTheIndexOnce) {
  TMemoryBuffer buffer;
  buffer.AddString("shared");
  TComposedFile builder;
  builder.BeginBuild(-1, 0, true);
  TString qn;
  for (int i = 0; i < 3; ++i) builder.AddBuffer(&buffer, u"e", 0, qn);
  ASSERT_TRUE(builder.Write(dir_.Path("shared.kes"), u"pw"));

  const int kRounds = 25;
  const int kThreads = 4;
  int opened = 0;
  // Every line: the console has a repeated one once.
  auto capture = std::make_unique<TLogCapture>();
  for (int round = 0; round < kRounds; ++round) {
    TComposedFile c;
    // Opening with -2 leaves the index unread, so the threads below compete to load it with their
    // first OpenEntry. With -1 it would be loaded here and there would be no race to test.
    ASSERT_TRUE(c.Open(dir_.Path("shared.kes"), u"pw", -2));
    std::atomic<int> ready{0};
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        // Holds the threads until all four have started, so that they reach OpenEntry as close
        // together as possible. The wait is a busy loop, short enough for a test.
        while (ready.load() < kThreads) {
        }
        TFile f;
        TMemoryBuffer out;
        // With four threads and three entries, threads 0 and 3 open the same entry while the
        // others use different ones. "shared" has 6 bytes, so a short or misplaced read is not
        // counted.
        if (c.OpenEntry(f, u"e", t % 3) && f.ReadAll(out) == 6) ok.fetch_add(1);
      });
    }
    // The threads use the container and the counters by reference, so they must have ended before
    // this round's variables go away.
    for (std::thread& t : threads) t.join();
    opened += ok.load();
  }
  std::string log = capture->Joined();
  capture.reset();
  EXPECT_EQ(opened, kRounds * kThreads);
  // One index load in each of 25 rounds gives 25 lines, although four threads asked for it; the
  // entries themselves give 25 * 4 = 100 lines.
  EXPECT_EQ(CountOf(log, "' contains 3 files."), size_t(kRounds)) << "one index load per container";
  EXPECT_EQ(CountOf(log, "Loading file 'e' from composed file"), size_t(kRounds * kThreads));
}

TEST_F(ComposedFileTest, AddFileStoresAFileOncePerContainer) {
  WriteBytes(dir_.Posix("a.png"), MakeBytes(30, 1));
  TComposedFile b;
  b.BeginBuild(1, kContainerScenes, true);
  TAddedFiles added(64);
  TString first, second;
  ASSERT_TRUE(b.AddFile(dir_.Path("a.png"), first, added, 0));
  // The shared added map recognises the path, so the second call returns the first name and adds
  // no entry.
  ASSERT_TRUE(b.AddFile(dir_.Path("a.png"), second, added, 0));
  EXPECT_EQ(first, second);
  EXPECT_EQ(b.GetEntries().size(), 1u);
  EXPECT_EQ(first, Backslashed(dir_.Posix("a.png")) + u"#s#001#00000#");

  testing::internal::CaptureStdout();
  TString qn;
  EXPECT_FALSE(b.AddFile(dir_.Path("missing.png"), qn, added, 0));
  // An empty path is refused silently: the two failing calls together produce a single log line,
  // the one for the missing file.
  EXPECT_FALSE(b.AddFile(u"", qn, added, 0));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(log, "Failed to load file '"), 1u) << log;
  EXPECT_EQ(CountOf(log, "missing.png'. File was not added."), 1u);

  // Flag 32: the file may appear before the container is written.
  ASSERT_TRUE(b.AddFile(dir_.Path("late.png"), qn, added, kEntrySizeFromDisk));
  // The failed calls took no index, so the late file becomes entry 1.
  EXPECT_EQ(b.GetEntries().size(), 2u);
  Bytes late = MakeBytes(77, 5);
  WriteBytes(dir_.Posix("late.png"), late);
  ASSERT_TRUE(b.Write(dir_.Path("parts.ks"), u"pw"));
  // The size is unknown when the entry is added and is filled in by Write from the file as it is
  // then.
  EXPECT_EQ(b.GetEntries()[1].uncompressedSize, 77u);
  EXPECT_EQ(b.GetEntries()[1].flags, 0u) << "flag 32 is not written";
  TComposedFile r;
  // The builder has kind 1 and part 1, so writing to "parts.ks" produced "parts.ks001".
  ASSERT_TRUE(r.Open(dir_.Path("parts.ks001"), u"pw", -1));
  TMemoryBuffer out;
  ASSERT_TRUE(r.LoadEntryContent(1, out));
  EXPECT_EQ(Content(out), late);
}

TEST_F(ComposedFileTest, HeadScrambleAndCompanionLayout) {
  Bytes source = MakeBytes(1000, 51);
  WriteBytes(dir_.Posix("movie.ogv"), source);
  Bytes src200 = MakeBytes(200, 52);
  Bytes companion = MakeBytes(50, 53);
  WriteBytes(dir_.Posix("table.csv"), src200);
  WriteBytes(dir_.Posix("table.csv.tsv"), companion);

  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  TAddedFiles added(64);
  TString qn;
  ASSERT_TRUE(b.AddFile(dir_.Path("movie.ogv"), qn, added, kEntryHeadScrambled));
  ASSERT_TRUE(b.AddFile(dir_.Path("table.csv"), qn, added, kEntryWithCompanion));
  // 200 bytes of source, one zero byte and 50 bytes of companion. The size is known as soon as the
  // file is added.
  EXPECT_EQ(b.GetEntries()[1].uncompressedSize, 251u);
  ASSERT_TRUE(b.Write(dir_.Path("h.kes"), u"movie"));

  Bytes file = ReadBytes(dir_.Posix("h.kes"));
  const size_t start = 16 * 2 + 14;
  Bytes stored(file.begin() + start, file.begin() + start + 1000);
  // The head scramble covers the first 300 bytes; from there on the stored bytes must equal the
  // source.
  for (size_t i = 300; i < 1000; ++i) ASSERT_EQ(stored[i], source[i]) << i;
  size_t differing = 0;
  for (size_t i = 0; i < 300; ++i) differing += stored[i] != source[i];
  // Not all 300 bytes need to differ, because a zero byte in the key stream leaves its source byte
  // unchanged.
  EXPECT_GT(differing, 250u);
  // XOR with the same password undoes itself. Starting at the entry's first byte works because the
  // key runs from the start of the entry, not from its position in the container.
  ApplyPasswordXorBytes(stored.data(), 300, u"movie");
  EXPECT_EQ(stored, source);

  Bytes second(file.begin() + start + 1000, file.end());
  Bytes expected = src200;
  expected.push_back(0);
  expected.insert(expected.end(), companion.begin(), companion.end());
  EXPECT_EQ(second, expected);
}

// With a prefix file the container starts behind foreign bytes, and a trailer tells where. The
// sizes add up from 100 bytes of prefix, 8 of header, 22 of index, 5 of data and 7 of trailer.
TEST_F(ComposedFileTest, PrefixFileTrailerAndIndexPlacement) {
  Bytes prefix = MakeBytes(100, 61);
  WriteBytes(dir_.Posix("prefix.bin"), prefix);
  TMemoryBuffer buffer;
  buffer.AddString("entry");
  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  b.SetPrefixFile(dir_.Path("prefix.bin"));
  TString qn;
  b.AddBuffer(&buffer, u"e", 0, qn);
  ASSERT_TRUE(b.Write(dir_.Path("p.kes"), u""));
  Bytes file = ReadBytes(dir_.Posix("p.kes"));
  ASSERT_EQ(file.size(), 100u + 8 + 22 + 5 + 7);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 100), prefix);
  EXPECT_EQ(std::string(file.begin() + 100, file.begin() + 104), "KES3");
  EXPECT_EQ(std::string(file.begin() + 108, file.begin() + 111), "HDR");
  EXPECT_EQ(std::string(file.begin() + 130, file.begin() + 135), "entry");
  // The trailer is a big-endian position followed by "COM". The value 100 is where "KES3" begins,
  // so the container can be found from the end of the file.
  EXPECT_EQ(BE32(file.data() + 135), 100u);
  EXPECT_EQ(std::string(file.end() - 3, file.end()), "COM");
}

TEST_F(ComposedFileTest, ProgressEventsAndReport) {
  TMemoryBuffer buffer;
  buffer.AddString("abc");
  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  TString qn;
  for (int i = 0; i < 3; ++i) b.AddBuffer(&buffer, u"dir/e.txt", 0, qn);
  struct Receiver : EventHandler {
    void QueueEvent(std::unique_ptr<Event> event) override {
      auto* e = dynamic_cast<BuildProgressEvent*>(event.get());
      ASSERT_NE(e, nullptr);
      // The event is owned by the parameter and destroyed when this call returns, so a copy is
      // kept for the checks after Write.
      events.push_back(*e);
    }
    bool HandleEvent(Event*) override { return false; }
    std::vector<BuildProgressEvent> events;
  } progress;
  std::vector<BuildProgressEvent>& events = progress.events;
  TTextFile report;
  ASSERT_TRUE(report.Create(dir_.Path("report.txt")));
  ASSERT_TRUE(b.Write(dir_.Path("e.kes"), u"", &report, &progress));
  // The report is closed before it is read back, so no text can still be waiting in a buffer.
  report.Close();
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[size_t(i)].type, 29);
    // Every event carries the total of 3 in number and its entry's zero-based index in values[2],
    // and they must arrive in entry order.
    EXPECT_EQ(events[size_t(i)].number, 3);
    EXPECT_EQ(events[size_t(i)].values[2], i);
    EXPECT_EQ(events[size_t(i)].values[0], 0);
  }
  Bytes text = ReadBytes(dir_.Posix("report.txt"));
  std::string target;
  for (char ch : dir_.Posix("e.kes")) target += ch == '/' ? '\\' : ch;
  // The report ends its lines with CR LF and shows paths with backslashes, even for an entry added
  // as "dir/e.txt". The rule below the title has 79 dashes, the closing one 80.
  std::string expected = "Container '" + target + "'\r\n" + std::string(79, '-') + "\r\n";
  for (int i = 0; i < 3; ++i) expected += "dir\\e.txt\r\n";
  expected += std::string(80, '-') + "\r\n";
  EXPECT_EQ(std::string(text.begin(), text.end()), expected);
}

TEST_F(ComposedFileTest, FailedWritesAreReportedAndKeepTheOldFile) {
  TMemoryBuffer buffer;
  Bytes data = MakeBytes(300000, 71);
  buffer.AddData(data.data(), uint32_t(data.size()));
  TComposedFile old;
  old.BeginBuild(-1, 0, true);
  TString qn;
  old.AddBuffer(&buffer, u"old", 0, qn);
  ASSERT_TRUE(old.Write(dir_.Path("keep.kes"), u""));
  const Bytes before = ReadBytes(dir_.Posix("keep.kes"));

  // The disk refuses to grow the file beyond 64 KiB.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error that the code under test can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStdout();
  bool written = old.Write(dir_.Path("keep.kes"), u"");
  std::string log = testing::internal::GetCapturedStdout();
  // The limit holds for the whole process, so it is lifted and the signal handler put back before
  // the checks, which may themselves write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  // The line names the file as the system spells it.
  EXPECT_NE(log.find("Failed to write the composed file '" + dir_.Posix("keep.kes") + "'."), std::string::npos) << log;
  EXPECT_EQ(ReadBytes(dir_.Posix("keep.kes")), before);
  // The new content goes to a ".part" file beside the target, which is how the old container
  // survives a failure; that file has to be removed again.
  struct stat st;
  EXPECT_NE(stat(dir_.Posix("keep.kes.part").c_str(), &st), 0) << "nothing is left beside it";

  // A regular file stands where the path needs a folder, so the container cannot be created at
  // all.
  WriteBytes(dir_.Posix("blocker"), Bytes{1});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(old.Write(dir_.Path("blocker/x.kes"), u"")) << "cannot create";
  testing::internal::GetCapturedStdout();
}

// The file is synced after its last change (the cut of a dropped last
// entry's bytes included), renamed, and its folder synced after the rename;
// a failing rename or sync fails the write with its reason and keeps the
// old file.
TEST_F(ComposedFileTest, TheWriteIsSyncedRenamedAndItsFolderSynced) {
  WriteBytes(dir_.Posix("a.bin"), MakeBytes(5000, 91));
  WriteBytes(dir_.Posix("gone.bin"), MakeBytes(40000, 92));
  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  TAddedFiles added(64);
  TString qn;
  ASSERT_TRUE(b.AddFile(dir_.Path("a.bin"), qn, added, 0));
  ASSERT_TRUE(b.AddFile(dir_.Path("gone.bin"), qn, added, 0));
  // Removed after it was added, so Write meets an entry whose bytes it cannot read and has to cut
  // them off again before the sync.
  unlink(dir_.Posix("gone.bin").c_str());
  {
    TDurableRecorder recorder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(b.Write(dir_.Path("d.kes"), u""));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder.CheckDurable(dir_.Posix("d.kes")), "") << recorder.Joined();
  }
  const Bytes before = ReadBytes(dir_.Posix("d.kes"));
  // Replaces one of the two system calls with a version that sets errno and returns -1, while the
  // other stays real. The two use different error codes, so the check shows which call the
  // reported reason came from.
  struct Fault {
    const char* name;
    TDurableCalls calls;
  };
  const Fault faults[] = {
      {"rename", {::fsync, [](const char*, const char*) { return errno = EIO, -1; }}},
      {"sync", {[](int) { return errno = ENOSPC, -1; }, ::rename}},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    DurableCalls() = fault.calls;
    errno = 0;
    testing::internal::CaptureStdout();
    const bool written = b.Write(dir_.Path("d.kes"), u"");
    // Read directly after Write, before the capture and the checks can make calls that change
    // errno. It was cleared beforehand so that an older value cannot pass for the reason.
    const int reason = errno;
    std::string log = testing::internal::GetCapturedStdout();
    // The table of calls is shared, so the real ones are put back before anything else in the
    // process needs them.
    DurableCalls() = SystemDurableCalls();
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, fault.name == std::string("rename") ? EIO : ENOSPC);
    EXPECT_NE(log.find("Failed to write the composed file"), std::string::npos) << log;
    EXPECT_EQ(ReadBytes(dir_.Posix("d.kes")), before);
    struct stat st;
    EXPECT_NE(stat(dir_.Posix("d.kes.part").c_str(), &st), 0);
  }
  // Only the folder's sync after the rename fails (a failing disk): the new
  // file is in place, and the write says so instead of failing.
  TComposedFile other;
  other.BeginBuild(-1, 0, true);
  TMemoryBuffer text;
  text.AddString("a newer file");
  ASSERT_TRUE(other.AddBuffer(&text, u"newer", 0, qn));
  DurableCalls() = TDurableCalls{[](int fd) {
                                   struct stat st {};
                                   // Fails the sync for folders alone. The sync of the file itself
                                   // and the rename go through, so the error arises when the new
                                   // container is already in place.
                                   if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
                                   return ::fsync(fd);
                                 },
                                 ::rename};
  testing::internal::CaptureStdout();
  const bool written = other.Write(dir_.Path("d.kes"), u"");
  std::string log = testing::internal::GetCapturedStdout();
  DurableCalls() = SystemDurableCalls();
  EXPECT_TRUE(written);
  EXPECT_EQ(other.FolderSyncError(), EIO);
  EXPECT_NE(log.find("The composed file '" + dir_.Posix("d.kes") +
                     "' is in place, but its folder could not be synced to the disk (" + std::strerror(EIO) +
                     "); a power cut may still undo the write."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Failed to write"), std::string::npos) << log;
  // The old bytes are gone, which shows that the rename took effect despite the error; the reread
  // below confirms that the new container is complete.
  EXPECT_NE(ReadBytes(dir_.Posix("d.kes")), before);
  TComposedFile reread;
  ASSERT_TRUE(reread.Open(dir_.Path("d.kes"), u"", -1));
  EXPECT_EQ(reread.GetEntryCount(), 1);
  // A write that syncs its folder again says nothing was left.
  ASSERT_TRUE(other.Write(dir_.Path("d.kes"), u""));
  EXPECT_EQ(other.FolderSyncError(), 0);
}

TEST_F(ComposedFileTest, AnUnreadableSourceIsDroppedAndTheRestIsWritten) {
  Bytes a = MakeBytes(100, 81), c = MakeBytes(50, 82);
  WriteBytes(dir_.Posix("a.bin"), a);
  WriteBytes(dir_.Posix("gone.bin"), MakeBytes(40, 83));
  WriteBytes(dir_.Posix("c.bin"), c);
  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  TAddedFiles added(64);
  TString qn;
  ASSERT_TRUE(b.AddFile(dir_.Path("a.bin"), qn, added, 0));
  ASSERT_TRUE(b.AddFile(dir_.Path("gone.bin"), qn, added, 0));
  ASSERT_TRUE(b.AddFile(dir_.Path("c.bin"), qn, added, 0));
  // This file never existed. The flag lets it be added unseen, so its absence is noticed when
  // writing, like that of the file removed below.
  ASSERT_TRUE(b.AddFile(dir_.Path("gone2.bin"), qn, added, kEntrySizeFromDisk));
  unlink(dir_.Posix("gone.bin").c_str());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(b.Write(dir_.Path("d.kes"), u"pw"));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(log, "Failed to paste file '"), 2u) << log;
  TComposedFile r;
  ASSERT_TRUE(r.Open(dir_.Path("d.kes"), u"pw", -1));
  // Dropped sources keep their place in the index with a stored size of zero. Otherwise the later
  // entries would move up and the names given out when adding would point to the wrong content.
  ASSERT_EQ(r.GetEntryCount(), 4);
  EXPECT_EQ(r.GetEntry(1)->storedSize, 0u);
  EXPECT_EQ(r.GetEntry(3)->storedSize, 0u);
  TMemoryBuffer out;
  ASSERT_TRUE(r.LoadEntryContent(2, out));
  EXPECT_EQ(Content(out), c);
  // Four records and the fixed parts take 78 bytes, followed by the 100 and 50 bytes of the two
  // readable files. Nothing of the dropped ones remains.
  EXPECT_EQ(ReadBytes(dir_.Posix("d.kes")).size(), 16u * 4 + 14 + 150);
}

// The writer holds its paths in the backslash form, as the player holds
// every path (a savegame, a bookmark); each line of a failed build names
// them in the system's form.
TEST_F(ComposedFileTest, TheLinesOfAFailedBuildShowPathsInTheSystemsForm) {
  auto backslashed = [&](const std::string& name) {
    TString path = dir_.Path(name);
    for (char16_t& unit : path)
      if (unit == u'/') unit = u'\\';
    return path;
  };
  WriteBytes(dir_.Posix("blocker"), Bytes{1});
  TComposedFile b;
  b.BeginBuild(-1, kContainerSavegame, true);
  TAddedFiles added(4);
  TString qn;
  TLogCapture capture;
  EXPECT_FALSE(b.AddFile(backslashed("gone.bin"), qn, added, 0));
  EXPECT_FALSE(b.Write(backslashed("blocker/bookmark00.dat"), u""));
  const std::string log = capture.Joined();
  EXPECT_NE(log.find("Failed to load file '" + dir_.Posix("gone.bin") + "'. File was not added."), std::string::npos)
      << log;
  EXPECT_NE(log.find("Could not create the composed file '" + dir_.Posix("blocker/bookmark00.dat") + "'."),
            std::string::npos)
      << log;
  // Searches the whole log, so a further line that shows the stored form of a path would fail here
  // too.
  EXPECT_EQ(log.find('\\'), std::string::npos) << log;
}

TEST_F(ComposedFileTest, MemoryLoadsAndTemporaryExtraction) {
  Bytes data = MakeBytes(5000, 91);
  TMemoryBuffer buffer;
  buffer.AddData(data.data(), uint32_t(data.size()));
  TComposedFile b;
  b.BeginBuild(-1, 0, true);
  TString qn;
  b.AddBuffer(&buffer, u"sound.wav", 0, qn);
  b.AddBuffer(&buffer, u"packed.wav", kEntryCompressed, qn);
  ASSERT_TRUE(b.Write(dir_.Path("m.kes"), u"pw"));

  TComposedFile r;
  ASSERT_TRUE(r.Open(dir_.Path("m.kes"), u"pw", -1));
  TMemoryFile mem;
  ASSERT_TRUE(r.LoadEntryToMemory(mem, u"sound.wav", 0));
  ASSERT_EQ(mem.GetSize(), 5000);
  EXPECT_EQ(0, std::memcmp(mem.GetBuffer(), data.data(), 5000));
  ASSERT_TRUE(r.LoadEntryToMemory(mem, u"packed.wav", 1));
  // Loading to memory hands out an entry as it is stored, so the compressed one arrives with its
  // packed size, whereas LoadEntryContent unpacks.
  EXPECT_EQ(uint32_t(mem.GetSize()), r.GetEntry(1)->storedSize) << "the stored bytes, unchanged";

  TString temp;
  ASSERT_TRUE(r.ExtractEntryToTempFile(0, temp, u"kes-extract-test", u".wav"));
  std::string posix;
  // Turns the returned path back into the system's form, since the test opens the file directly.
  // Narrowing each unit to char is enough for an ASCII path.
  for (char16_t ch : temp) posix += ch == u'\\' ? '/' : char(ch);
  EXPECT_EQ(ReadBytes(posix), data);
  EXPECT_FALSE(r.ExtractEntryToTempFile(2, temp, u"x", u".y"));
  // Removes the files extracted so far; the stat below checks that the one above is gone.
  DeleteTemporaryFiles();
  struct stat st;
  EXPECT_NE(stat(posix.c_str(), &st), 0);

  // The container is cut short after its index was read: a failure.
  Bytes file = ReadBytes(dir_.Posix("m.kes"));
  // Cuts off the whole second entry and the last 10 bytes of the first, leaving 4990 of its 5000
  // bytes. The reader still holds the old index, so the loss has to be noticed while reading.
  file.resize(file.size() - r.GetEntry(1)->storedSize - 10);
  WriteBytes(dir_.Posix("m.kes"), file);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r.LoadEntryToMemory(mem, u"sound.wav", 0));
  EXPECT_FALSE(r.LoadEntryContent(0, buffer));
  testing::internal::GetCapturedStdout();
  // The buffer still held the packed entry from the earlier load, so a failed load has to empty it
  // and not leave old content behind.
  EXPECT_EQ(mem.GetSize(), 0);
}

}  // namespace

}  // namespace composed_file_test
