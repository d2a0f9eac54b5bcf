// Linked programs kept between runs: the entry files on their own, then
// shaders that link from them on a live device.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>

#include "render/gl/program_cache.h"
#include "render/gl/support/gl_fixture.h"
#include "support/temp_tree.h"

namespace program_cache_test {

namespace {

// The bytes include 0 and 255, so a cache that stopped at a zero byte or changed high ones would
// fail the comparison after Find.
TProgramBinary SampleBinary() {
  TProgramBinary b;
  b.format = 0x8740;
  b.bytes = {1, 2, 3, 0, 255, 7};
  b.logs = {"", "0:1(10): warning: extension `GL_KES_none' unsupported", "linked"};
  return b;
}

std::string ReadBytes(const std::string& path) { return TempTree::ReadFile(path); }

// The file is replaced whole and in binary mode, so what lies on disk is exactly the given bytes,
// with no tail of an earlier text and no newline conversion.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder that cannot be opened counts as zero entries, so a test may ask before anything has
// been stored there.
int CountEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int n = 0;
  while (const dirent* e = readdir(dir)) n += std::string(e->d_name).find(".glprog") != std::string::npos;
  closedir(dir);
  return n;
}

// Round trip first, then a rename that puts the entry for one key at the path of another. The file
// is whole and readable there, so only a comparison with the key kept inside it can make Find
// refuse it.
TEST(ProgramBinaryCache, AnEntryComesBackAsItWasStoredAndOnlyForItsOwnKey) {
  TempTree tree;
  // Folders that do not exist yet are made.
  TProgramBinaryCache cache(tree.At("a/b/programs"));
  const TProgramBinary stored = SampleBinary();
  ASSERT_TRUE(cache.Store("key one", stored));
  TProgramBinary found;
  ASSERT_TRUE(cache.Find("key one", found));
  EXPECT_EQ(found.format, stored.format);
  EXPECT_EQ(found.bytes, stored.bytes);
  EXPECT_EQ(found.logs, stored.logs);
  EXPECT_FALSE(cache.Find("key two", found));
  // An entry that lies where another key's would (a hash that matches)
  // belongs to its own key only.
  ASSERT_EQ(0, rename(cache.PathFor("key one").c_str(), cache.PathFor("key two").c_str()));
  EXPECT_FALSE(cache.Find("key two", found));
  // Nothing is left beside the entries.
  EXPECT_EQ(CountEntries(cache.Folder()), 1);
  DIR* dir = opendir(cache.Folder().c_str());
  // This counts every name that does not begin with a dot, so a leftover without .glprog in its
  // name, which CountEntries would pass over, shows up here.
  int files = 0;
  while (const dirent* e = readdir(dir)) files += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(files, 1);
}

// Each round damages a fresh copy of the same good bytes, so one kind of damage never hides
// another.
TEST(ProgramBinaryCache, DamagedEntriesAreMissesAndNeverReadPastTheirBytes) {
  TempTree tree;
  TProgramBinaryCache cache(tree.Root());
  ASSERT_TRUE(cache.Store("k", SampleBinary()));
  const std::string path = cache.PathFor("k");
  const std::string good = ReadBytes(path);
  TProgramBinary found;
  // Every shorter file, and one with a byte more.
  for (size_t length = 0; length < good.size(); ++length) {
    WriteBytes(path, good.substr(0, length));
    EXPECT_FALSE(cache.Find("k", found)) << "cut at " << length;
  }
  // One byte too many has to be a miss as well: an entry must end exactly where its last field
  // does.
  WriteBytes(path, good + "x");
  EXPECT_FALSE(cache.Find("k", found));
  // Magic, version, then the key's, the log count's and the first log's
  // length words made huge, one at a time.
  const size_t keyLength = 8 + 4 + 4, logCount = keyLength + 4 + 1, firstLog = logCount + 4;
  // With the one-letter key "k" the offsets come to 16 for the key's length, 16 + 4 + 1 = 21 for
  // the log count and 25 for the first log's length. A longer key would move the last two.
  for (size_t at : {size_t{0}, size_t{8}, keyLength, logCount, firstLog}) {
    std::string bad = good;
    // Four bytes of 0xff read as 4294967295 in either byte order, a length far beyond the end of
    // the file.
    for (size_t i = 0; i < 4; ++i) bad[at + i] = '\xff';
    WriteBytes(path, bad);
    EXPECT_FALSE(cache.Find("k", found)) << "damaged at " << at;
  }
  // The good bytes are found again, which shows that the misses came from the damage and not from
  // the path or the cache object.
  WriteBytes(path, good);
  EXPECT_TRUE(cache.Find("k", found));
}

TEST(ProgramBinaryCache, OffWithoutAFolderAndFailsWhereTheFolderCannotBe) {
  // The braces matter: with round brackets this line would declare a function that returns a
  // cache.
  TProgramBinaryCache off{std::string()};
  TProgramBinary found;
  EXPECT_FALSE(off.Enabled());
  EXPECT_FALSE(off.Store("k", SampleBinary()));
  EXPECT_FALSE(off.Find("k", found));
  TempTree tree;
  // A plain file stands where a parent folder is needed, so making the folder fails whatever
  // rights the test runs with.
  tree.WriteFile("file", "in the way");
  TProgramBinaryCache blocked(tree.At("file/programs"));
  EXPECT_FALSE(blocked.Store("k", SampleBinary()));
  // A program without bytes is not kept.
  TProgramBinaryCache cache(tree.At("programs"));
  EXPECT_FALSE(cache.Store("k", TProgramBinary{}));
}

// The limit is approached from below: one short of it, exactly at it, then one past it. The store
// past the limit drops all the older entries, not just the oldest, and leaves its own as the only
// one.
TEST(ProgramBinaryCache, AFullFolderIsEmptiedBeforeTheNextEntry) {
  TempTree tree;
  TProgramBinaryCache cache(tree.Root());
  // The loop stores one entry fewer than the limit; were the limit 4, it would write keys 0 to 2,
  // "one more" would make four and "the last" would leave one.
  for (size_t i = 0; i + 1 < TProgramBinaryCache::kMaxEntries; ++i)
    ASSERT_TRUE(cache.Store("key " + std::to_string(i), SampleBinary()));
  EXPECT_EQ(CountEntries(tree.Root()), static_cast<int>(TProgramBinaryCache::kMaxEntries) - 1);
  ASSERT_TRUE(cache.Store("one more", SampleBinary()));
  EXPECT_EQ(CountEntries(tree.Root()), static_cast<int>(TProgramBinaryCache::kMaxEntries));
  ASSERT_TRUE(cache.Store("the last", SampleBinary()));
  EXPECT_EQ(CountEntries(tree.Root()), 1);
  TProgramBinary found;
  EXPECT_TRUE(cache.Find("the last", found));
  EXPECT_FALSE(cache.Find("key 0", found));
}

// Sets an environment variable for one scope.
class TEnvironment {
 public:
  // The old value is copied into a string before the change, because the pointer from getenv may
  // not outlive a setenv or unsetenv of the same name. A null value unsets the variable.
  TEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TEnvironment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  // Empty when the variable was not set, so that the destructor unsets it again instead of leaving
  // it set to nothing.
  std::optional<std::string> old_;
};

// An absolute cache directory wins, a relative or unset one falls back to .cache under the home
// directory, and with no absolute path from either the result is empty.
TEST(ProgramBinaryCache, TheDefaultFolderFollowsTheBaseDirectories) {
  const struct {
    const char* cache;
    const char* home;
    const char* want;
  } cases[] = {
      {"/c", "/h", "/c/kesplayer/gl-programs"},
      {"relative", "/h", "/h/.cache/kesplayer/gl-programs"},
      {nullptr, "/h", "/h/.cache/kesplayer/gl-programs"},
      {"", "relative", ""},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Both guards live for one pass of the loop, so each case starts from the real environment and
    // not from the case before.
    TEnvironment cache("XDG_CACHE_HOME", c.cache), home("HOME", c.home);
    EXPECT_EQ(TProgramBinaryCache::DefaultFolder(), c.want) << (c.cache ? c.cache : "(unset)");
  }
}

// The shared cache pointed at a folder of the test's own.
class GLProgramCache : public GLDeviceTest {
 public:
  void SetUp() override {
    GLDeviceTest::SetUp();
    // The shared cache outlives the test, so its folder is noted before it is replaced and
    // TearDown can put it back.
    saved_ = TProgramBinaryCache::Shared().Folder();
    TProgramBinaryCache::Shared().SetFolder(tree_.At("programs"));
    GLint formats = 0;
    // The count is asked for only where the driver knows the query; elsewhere formats stays 0 and
    // the test is skipped.
    if (GLEW_VERSION_4_1 || GLEW_ARB_get_program_binary) glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats <= 0) GTEST_SKIP() << "the driver keeps no program binaries";
  }
  // GoogleTest runs this after a skip in SetUp too, so the shared folder is restored in that case
  // as well.
  void TearDown() override {
    TProgramBinaryCache::Shared().SetFolder(saved_);
    GLDeviceTest::TearDown();
  }

  // A colour quad over the whole target through a shader of these sources.
  std::vector<TRgba> Draw(GLShader& shader) {
    shader.Use();
    SetStandardUniforms(shader);
    shader.SetVec4("color", 0.25f, 0.5f, 0.75f, 1.0f);
    DrawQuad(shader, 0, 0, 4, 4);
    return ReadTarget(4, 4);
  }

  // Each test gets a new fixture object and with it a tree of its own, so the entry counts start
  // from zero.
  TempTree tree_;
  std::string saved_;
};

constexpr char kVertex[] =
    "#version 110\n"
    "uniform mat4 mvp_mat;\n"
    "attribute vec2 uv;\n"
    "attribute vec2 position;\n"
    "varying vec2 t;\n"
    "void main() { t = uv; gl_Position = mvp_mat * vec4(position, 0.0, 1.0); }\n";

// The unknown extension gives the compile a log to keep. The driver keeps a
// cache of its own that skips compiles, and their logs, of sources it has
// seen: the comment makes these new to it in every run.
std::string PixelSource() {
  // Built once per process: the time is part of the text, and a second call after the clock moved
  // on would otherwise give other sources and miss the entry. The step yields 1 for t.x of -1 or
  // more, which leaves alpha alone but keeps t, and through it uv, in use, so the linker has no
  // reason to drop that attribute.
  static const std::string source = "#version 110\n#extension GL_KES_none : warn\n// run " + std::to_string(getpid()) +
                                    " " + std::to_string(time(nullptr)) +
                                    "\n"
                                    "uniform vec4 color;\n"
                                    "varying vec2 t;\n"
                                    "void main() { gl_FragColor = vec4(color.rgb, color.a * step(-1.0, t.x)); }\n";
  return source;
}

// The shader objects tell the two paths apart: vertexShader is nonzero after a compile and zero
// after a link from the entry.
TEST_F(GLProgramCache, ASecondShaderOfTheSameSourcesLinksFromTheEntryAndDrawsTheSame) {
  MakeTarget(4, 4);
  GLShader first;
  first.attributeOrder = {"position", "uv"};
  std::vector<std::string> firstLogs;
  {
    TLogCapture log;
    ASSERT_TRUE(first.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
    for (const std::string& line : log.lines)
      if (line.find("log: ") != std::string::npos) firstLogs.push_back(line);
  }
  EXPECT_NE(first.vertexShader, 0u);
  ASSERT_EQ(CountEntries(tree_.At("programs")), 1);
  const std::vector<TRgba> want = Draw(first);
  ExpectNear(Pixel(want, 4, 1, 1), {0.25f, 0.5f, 0.75f, 1.0f}, 1.5f / 255, "compiled", 1, 1);

  GLShader second;
  second.attributeOrder = {"position", "uv"};
  {
    TLogCapture log;
    ASSERT_TRUE(second.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
    std::vector<std::string> logs;
    for (const std::string& line : log.lines)
      if (line.find("log: ") != std::string::npos) logs.push_back(line);
    // What the compile logged is logged again, in the same order.
    EXPECT_EQ(logs, firstLogs);
    // Two empty lists would also compare equal, so the first compile must have logged something.
    EXPECT_FALSE(firstLogs.empty());
  }
  EXPECT_EQ(second.vertexShader, 0u);
  EXPECT_EQ(second.fragmentShader, 0u);
  ASSERT_TRUE(second.IsValid());
  EXPECT_EQ(second.GetAttribLocation("position"), 0);
  EXPECT_EQ(second.GetAttribLocation("uv"), 1);
  const std::vector<TRgba> got = Draw(second);
  // The tolerance is zero here, as both images come from the same program; index 6 is reported as
  // x 2, y 1.
  for (int i = 0; i < 16; ++i)
    ExpectNear(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 0, "cached", i % 4, i / 4);

  // Other bindings make another program.
  GLShader swapped;
  // The sources are unchanged and only the attribute order differs, so the entry's key has to
  // cover the bindings, or position would come back at 0 instead of 1.
  swapped.attributeOrder = {"uv", "position"};
  ASSERT_TRUE(swapped.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
  EXPECT_NE(swapped.vertexShader, 0u);
  EXPECT_EQ(swapped.GetAttribLocation("position"), 1);
  EXPECT_EQ(CountEntries(tree_.At("programs")), 2);
}

TEST_F(GLProgramCache, ARefusedBinaryIsCompiledAgainAndItsEntryWrittenAnew) {
  MakeTarget(4, 4);
  {
    GLShader first;
    ASSERT_TRUE(first.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
  }
  // The test does not know the key the shader stored under, so it finds the file by listing the
  // folder, which holds a single entry.
  DIR* dir = opendir(tree_.At("programs").c_str());
  std::string entry;
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') entry = tree_.At("programs/") + e->d_name;
  closedir(dir);
  ASSERT_FALSE(entry.empty());
  // The driver's bytes at the end of the entry, turned over.
  std::string bytes = ReadBytes(entry);
  const std::string good = bytes;
  // Flipping bits keeps the file's size and leaves the fields before the last 64 bytes as they
  // were.
  for (size_t i = bytes.size() - 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
  WriteBytes(entry, bytes);

  GLShader again;
  ASSERT_TRUE(again.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
  EXPECT_NE(again.vertexShader, 0u);
  const std::vector<TRgba> got = Draw(again);
  ExpectNear(Pixel(got, 4, 2, 2), {0.25f, 0.5f, 0.75f, 1.0f}, 1.5f / 255, "recompiled", 2, 2);
  EXPECT_NE(ReadBytes(entry), bytes);

  GLShader fromEntry;
  ASSERT_TRUE(fromEntry.CompileSource(PixelSource().c_str(), kVertex, nullptr, nullptr));
  // A zero here means that the rewritten entry was accepted and nothing was compiled.
  EXPECT_EQ(fromEntry.vertexShader, 0u);
}

// The pixel source uses an undeclared name, so the compile fails before there is a program to
// store.
TEST_F(GLProgramCache, SourcesThatFailAreNotKept) {
  GLShader broken;
  TLogCapture log;
  EXPECT_FALSE(
      broken.CompileSource("#version 110\nvoid main() { gl_FragColor = nonsense; }\n", kVertex, nullptr, nullptr));
  EXPECT_EQ(CountEntries(tree_.At("programs")), 0);
}

}  // namespace

}  // namespace program_cache_test
