// Reading a 200 MB container entry through TFile against plain read(2) of
// the same bytes, and the cost of opening an entry.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/container/composed_file.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"

namespace {

// Compares container access with raw system calls on files made by one shared fixture. The fixture
// writes two containers: one with a single large entry for the four throughput rows, and one with
// 1000 tiny entries for the open and index rows. The raw rows read the container file itself from
// the entry's offset, so both sides fetch their bytes from the same file. Each row calls Data()
// before its loop, which keeps the building out of the timing.
constexpr size_t kEntryBytes = 200u * 1000u * 1000u;
// The entry is not a whole number of these blocks: 190 full ones make 199,229,440 bytes and leave
// 770,560, so loops over it must cap the last step.
constexpr uint32_t kBlock = 1u << 20;

// One container in a temporary folder, made on first use and removed at exit.
struct Fixture {
  std::string dir;
  std::string source;
  std::string container;
  std::string many;
  // Where the raw rows seek to in the container before reading kEntryBytes.
  uint64_t offset = 0;

  Fixture() {
    SetLogLevel(0);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kes-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    dir = buf.data();
    source = dir + "/entry.bin";
    container = dir + "/data.kes";
    many = dir + "/many.kes";
    FILE* f = std::fopen(source.c_str(), "wb");
    std::vector<uint8_t> block(kBlock);
    uint32_t x = 1;
    for (size_t done = 0; done < kEntryBytes; done += block.size()) {
      // Unsigned overflow wraps by definition, so the sequence is the same on each run. The top
      // byte is kept because the low bits of such a generator repeat after short periods; the
      // first byte is 65. x carries on from block to block, so blocks are not copies of one
      // another.
      for (uint8_t& b : block) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
      std::fwrite(block.data(), 1, std::min(block.size(), kEntryBytes - done), f);
    }
    // Closing flushes the buffered tail to disk, which has to happen before the builder is given
    // the file.
    std::fclose(f);

    TComposedFile builder;
    builder.BeginBuild(-1, 0, true);
    TAddedFiles added(4);
    TString qn;
    builder.AddFile(WideFromUtf8(source.c_str()), qn, added, 0);
    if (!builder.Write(WideFromUtf8(container.c_str()), u"pw")) std::abort();
    // Tied to the layout the builder writes: if the bytes ahead of the first entry change, this
    // must change too, or the raw rows read a different range.
    offset = 16 + 14;

    TComposedFile small;
    small.BeginBuild(-1, 0, true);
    TMemoryBuffer payload;
    payload.AddString("entry");
    // All 1000 entries share one name and payload, so BM_EntryOpen tells them apart by the index
    // it passes.
    for (int i = 0; i < 1000; ++i) small.AddBuffer(&payload, u"e.png", 0, qn);
    if (!small.Write(WideFromUtf8(many.c_str()), u"pw")) std::abort();
  }
  // rmdir removes just an empty folder, so the three files go first.
  ~Fixture() {
    unlink(source.c_str());
    unlink(container.c_str());
    unlink(many.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_PlainRead(benchmark::State& state) {
  Fixture& d = Data();
  std::vector<uint8_t> block(kBlock);
  for (auto _ : state) {
    // Opening and seeking are timed along with the reads, as the TFile rows time OpenEntry.
    int fd = open(d.container.c_str(), O_RDONLY);
    lseek(fd, off_t(d.offset), SEEK_SET);
    size_t total = 0;
    while (total < kEntryBytes) {
      // The cap keeps the last read from running past the entry into whatever follows it in the
      // container.
      ssize_t n = read(fd, block.data(), std::min<size_t>(kBlock, kEntryBytes - total));
      // An error and an early end of file both leave the loop here; the total then falls short and
      // the row is marked as skipped.
      if (n <= 0) break;
      total += size_t(n);
    }
    close(fd);
    if (total != kEntryBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}

// The fair partner of ReadAll: read(2) into a new block of the entry's size.
void BM_PlainReadIntoNewBlock(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    // new without an initialiser leaves the bytes unset, so no pass of zeroing is added to the
    // time; allocation and first use of the memory are.
    std::unique_ptr<uint8_t[]> block(new uint8_t[kEntryBytes]);
    int fd = open(d.container.c_str(), O_RDONLY);
    lseek(fd, off_t(d.offset), SEEK_SET);
    size_t total = 0;
    while (total < kEntryBytes) {
      // Asks for TFile's own transfer size and advances through the block, so the whole entry ends
      // up in memory.
      ssize_t n = read(fd, block.get() + total, std::min<size_t>(TFile::kTransferBlock, kEntryBytes - total));
      if (n <= 0) break;
      total += size_t(n);
    }
    close(fd);
    if (total != kEntryBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(block.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}

void BM_EntryReadThroughTFile(benchmark::State& state) {
  Fixture& d = Data();
  TComposedFile c;
  // The container is opened once, outside the loop, so loading its index is not part of this row.
  c.Open(WideFromUtf8(d.container.c_str()), u"pw", -1);
  std::vector<uint8_t> block(kBlock);
  for (auto _ : state) {
    TFile f;
    if (!c.OpenEntry(f, u"entry.bin#k#-01#00000#", 0)) state.SkipWithError("open failed");
    size_t total = 0;
    // Stops at zero or a negative count; the comparison with kEntryBytes below catches an entry
    // that ended early.
    for (int32_t n; (n = f.Read(block.data(), kBlock)) > 0;) total += size_t(n);
    if (total != kEntryBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}

void BM_EntryReadAllThroughTFile(benchmark::State& state) {
  Fixture& d = Data();
  TComposedFile c;
  c.Open(WideFromUtf8(d.container.c_str()), u"pw", -1);
  for (auto _ : state) {
    // A new buffer for each iteration, so its allocation and growth are timed, as the new block is
    // in BM_PlainReadIntoNewBlock.
    TMemoryBuffer out;
    TFile f;
    if (!c.OpenEntry(f, u"entry.bin#k#-01#00000#", 0)) state.SkipWithError("open failed");
    if (f.ReadAll(out) != kEntryBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(out.GetData());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntryBytes));
}

void BM_EntryOpen(benchmark::State& state) {
  Fixture& d = Data();
  TComposedFile c;
  c.Open(WideFromUtf8(d.many.c_str()), u"pw", -1);
  int32_t i = 0;
  for (auto _ : state) {
    TFile f;
    if (!c.OpenEntry(f, u"e.png#k#-01#00000#", i)) state.SkipWithError("open failed");
    // Steps through 0 to 999 and wraps, which keeps the index within the entries written and
    // spreads the opens over all of them.
    i = (i + 1) % 1000;
  }
}

void BM_IndexLoad(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    // A new object for each iteration makes Open start from nothing; its construction and
    // destruction are timed too.
    TComposedFile c;
    if (!c.Open(WideFromUtf8(d.many.c_str()), u"pw", -1)) state.SkipWithError("index failed");
  }
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadIntoNewBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryReadThroughTFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryReadAllThroughTFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMicrosecond);
