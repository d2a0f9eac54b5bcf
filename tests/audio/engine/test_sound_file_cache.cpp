// The sound-file cache: counting users, the trim rule, exact names, and two
// threads sharing it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/sound_file_cache.h"
#include "foundation/io/memory_buffer.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// Writes small files into a temporary tree, acquires them by full path and checks the pointers and
// counts the cache gives back. A pointer goes back through Release, and GetCount then tells the
// states apart: above 0 in use, 0 cached but idle, -1 not cached. Idle files stay until a release
// makes the trim rule drop the oldest. The last two tests run threads against one cache and
// against the process-wide one.
constexpr int64_t kMiB = 1024 * 1024;

// Files a.bin, b.bin ... of the given sizes in MiB.
std::vector<std::string> MakeFiles(const TempTree& tree, const std::vector<double>& mib) {
  std::vector<std::string> names;
  for (size_t i = 0; i < mib.size(); ++i) {
    const std::string name = std::string(1, char('a' + i)) + ".bin";
    // The size is cut to whole bytes, so 0.001 MiB is 1048.576 and gives 1048. The fill character
    // differs per file, '0' for a.bin and '1' for b.bin.
    tree.WriteFile(name, std::string(size_t(mib[i] * kMiB), char('0' + i)));
    names.push_back(tree.At(name));
  }
  return names;
}

}  // namespace

TEST(SoundFileCache, AcquireTwiceLoadsOnce) {
  TempTree tree;
  const std::vector<std::string> names = MakeFiles(tree, {0.001});
  SoundFileCache cache;
  TMemoryFile* first = cache.Acquire(names[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSize(), 1048);
  EXPECT_EQ(first->GetBuffer()[0], '0');
  tree.WriteFile("a.bin", "changed on disk");  // not read again
  EXPECT_EQ(cache.Acquire(names[0]), first);
  EXPECT_EQ(cache.GetCount(names[0]), 2);
  cache.Release(first);
  cache.Release(first);
  EXPECT_EQ(cache.GetCount(names[0]), 0);
  EXPECT_EQ(cache.GetIdleBytes(), 1048);
  // Once too often, or a file it never held: nothing changes.
  cache.Release(first);
  TMemoryFile stranger;
  cache.Release(&stranger);
  cache.Release(nullptr);
  EXPECT_EQ(cache.GetCount(names[0]), 0);
  // The same pointer shows that the idle file was kept in memory. A count of 1 also shows that the
  // surplus release stopped at 0; from -1 this would give 0.
  EXPECT_EQ(cache.Acquire(names[0]), first);
  EXPECT_EQ(cache.GetCount(names[0]), 1);
}

TEST(SoundFileCache, MissingAndEmptyFilesAreNotCached) {
  TempTree tree;
  tree.WriteFile("empty.wav", "");
  SoundFileCache cache;
  TLogCapture log;
  EXPECT_EQ(cache.Acquire(tree.At("missing.wav")), nullptr);
  EXPECT_TRUE(log.Has("Could not open file")) << log.Joined();
  EXPECT_EQ(cache.Acquire(tree.At("empty.wav")), nullptr);
  // A failed load must leave no entry behind, or the next acquisition would find it instead of
  // trying the disk.
  EXPECT_TRUE(cache.GetNames().empty());
  // Tried again on the next acquisition.
  tree.WriteFile("missing.wav", "now here");
  TMemoryFile* file = cache.Acquire(tree.At("missing.wav"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 8);
}

TEST(SoundFileCache, NamesAreExact) {
  TempTree tree;
  tree.MakeDir("sub");
  tree.WriteFile("sub/x.ogg", "12345");
  const std::string slash = tree.At("sub/x.ogg");
  std::string backslash = slash;
  backslash[backslash.rfind('/')] = '\\';
  std::string doubled = slash;
  // Gives sub//x.ogg. All three spellings open the same 5 bytes, yet each gets its own entry.
  doubled.insert(doubled.rfind('/'), "/");
  SoundFileCache cache;
  TMemoryFile* a = cache.Acquire(slash);
  TMemoryFile* b = cache.Acquire(backslash);
  TMemoryFile* c = cache.Acquire(doubled);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(b->GetSize(), 5);
  EXPECT_EQ(c->GetSize(), 5);
  EXPECT_EQ(cache.GetNames(), (std::vector<std::string>{slash, backslash, doubled}));
}

// Files are acquired in order and then released in `releases` order; after
// each release the cached names are checked.
TEST(SoundFileCache, TrimRemovesIdleFilesOldestFirst) {
  struct Case {
    const char* what;
    std::vector<double> mib;
    std::vector<int> releases;
    std::vector<std::string> left;  // cached afterwards, oldest first
  };
  // The rows fit one rule: a release that brings the idle bytes to 5 MiB or more removes the
  // oldest idle file, then goes on while more than 10 MiB are idle. With 1, 1, 1, 1 and 7 the last
  // release makes 11, removing a leaves 10 and the trim stops. With 4.5 and 20 it makes 24.5, then
  // 20, then 0. Files in use do not count: the 6 MiB file leaves only 2 idle.
  const Case cases[] = {
      {"below 5 MiB idle nothing goes", {1, 1, 1, 1}, {0, 1, 2, 3}, {"a", "b", "c", "d"}},
      {"the fifth of five 1 MiB files starts a trim of the oldest",
       {1, 1, 1, 1, 1},
       {0, 1, 2, 3, 4},
       {"b", "c", "d", "e"}},
      {"2 and 2.5 idle, then 5 released: 9.5 idle, only the 2 goes", {2, 2.5, 5}, {0, 1, 2}, {"b", "c"}},
      {"the next trim takes the next oldest", {2, 2.5, 5, 0.5}, {0, 1, 2, 3}, {"c", "d"}},
      {"files in use stay, however old", {6, 1, 1}, {1, 2}, {"a", "b", "c"}},
      {"a trim stops as soon as 10 MiB are idle", {1, 1, 1, 1, 7}, {0, 1, 2, 3, 4}, {"b", "c", "d", "e"}},
      {"idle files far above the limit all go", {4.5, 20}, {0, 1}, {}},
      {"the oldest idle file goes, not the first released", {2, 2, 2, 2}, {3, 1, 2}, {"a", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::vector<std::string> names = MakeFiles(tree, c.mib);
    SoundFileCache cache;
    std::vector<TMemoryFile*> files;
    for (const std::string& name : names) files.push_back(cache.Acquire(name));
    for (TMemoryFile* f : files) ASSERT_NE(f, nullptr);
    EXPECT_EQ(cache.GetNames(), names);
    for (int i : c.releases) cache.Release(files[size_t(i)]);
    std::vector<std::string> left;
    for (const std::string& name : c.left) left.push_back(tree.At(name + ".bin"));
    EXPECT_EQ(cache.GetNames(), left);
    // The index follows the removals: every name left is found with its count.
    for (size_t i = 0; i < names.size(); ++i) {
      const bool cached = std::find(left.begin(), left.end(), names[i]) != left.end();
      const bool released = std::find(c.releases.begin(), c.releases.end(), int(i)) != c.releases.end();
      // -1 for a trimmed file, 0 for one released but kept, 1 for one never released.
      EXPECT_EQ(cache.GetCount(names[i]), cached ? (released ? 0 : 1) : -1) << names[i];
    }
  }
}

TEST(SoundFileCache, TwoThreadsKeepTheCountsRight) {
  TempTree tree;
  const std::vector<std::string> names = MakeFiles(tree, {0.01, 0.01, 0.01});
  SoundFileCache cache;
  std::atomic<int> nulls{0};
  auto work = [&](int seed) {
    std::vector<TMemoryFile*> held;
    for (int i = 0; i < 2000; ++i) {
      // 7 leaves 1 when divided by 3, so the index is (i + seed) % 3, while every third step
      // releases the newest pointer. Seed 0 ends with 667 holds on a.bin and 1 on b.bin, seed 1
      // with 667 on b.bin and 1 on c.bin, so all three names are still in use at the end.
      const std::string& name = names[size_t((i * 7 + seed) % 3)];
      if (i % 3 != 2) {
        TMemoryFile* f = cache.Acquire(name);
        if (f == nullptr) ++nulls;
        held.push_back(f);
      } else if (!held.empty()) {
        cache.Release(held.back());
        held.pop_back();
      }
    }
    // Each thread keeps what it still holds: a count per name is checked.
    return held;
  };
  std::vector<TMemoryFile*> heldA, heldB;
  std::thread a([&] { heldA = work(0); });
  std::thread b([&] { heldB = work(1); });
  a.join();
  b.join();
  EXPECT_EQ(nulls.load(), 0);
  ASSERT_EQ(cache.GetNames().size(), 3u);
  for (const std::string& name : names) {
    // Acquiring once more is how the test learns the pointer behind the name; it adds the 1
    // expected below and is given back afterwards.
    TMemoryFile* file = cache.Acquire(name);
    int held = 0;
    for (TMemoryFile* f : heldA) held += f == file;
    for (TMemoryFile* f : heldB) held += f == file;
    EXPECT_EQ(cache.GetCount(name), held + 1) << name;
    cache.Release(file);
  }
}

TEST(SoundFileCache, OneCacheForTheProcess) {
  SoundFileCache* seen[4] = {};
  std::thread threads[4];
  // i is copied, since the loop changes it while the threads run; each thread writes its own
  // element.
  for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = &GetSoundFileCache(); });
  for (std::thread& t : threads) t.join();
  for (SoundFileCache* s : seen) EXPECT_EQ(s, &GetSoundFileCache());
}
