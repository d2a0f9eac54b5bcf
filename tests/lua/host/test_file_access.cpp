// Scripts' file access through the engine's file layer, on local files: which
// paths take the engine's road, the file methods the overrides replace, the
// rest of the io library on engine files, the engine's module searcher and
// dofile with network files on and off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "foundation/io/file_handle.h"
#include "foundation/log.h"
#include "lua/host/file_access.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "lua/support/working_folder.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;
using luatest::TWorkingFolder;

class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.entered());
    InstallLuaFileOverrides(session_.L());
    SetNetworkFiles(true);
  }
  void TearDown() override {
    SetNetworkFiles(false);
    SetLogLevel(kLogMax);
  }
  std::string Expr(const std::string& e) { return session_.Expr(e); }
  std::string Eval(const std::string& code) { return session_.Eval(code); }

  TempTree tree_;
  TWorkingFolder folder_{tree_.Root()};
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(FileAccess, RelativeAndSaveFolderPathsTakeTheEngineRoad) {
  tree_.MakeDir("savedata0");
  struct Case {
    std::string path;
    bool engine;
    std::string created;  // where the file appears
  } cases[] = {
      {"rel.txt", true, tree_.At("rel.txt")},
      {"./dot.txt", true, tree_.At("dot.txt")},
      {tree_.At("savedata0/s.txt"), true, tree_.At("savedata0/s.txt")},
      {tree_.At("plain.txt"), false, tree_.At("plain.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TLogCapture log;
    const size_t before = OpenEngineFileCount();
    EXPECT_EQ(Eval("f = io.open('" + c.path + "', 'w') return io.type(f)"), "file");
    EXPECT_EQ(OpenEngineFileCount(), before + (c.engine ? 1 : 0));
    // The engine's line names the path it opened, without "./".
    const std::string shown = c.path.rfind("./", 0) == 0 ? c.path.substr(2) : c.path;
    EXPECT_EQ(log.Has(shown + " w "), c.engine) << log.Joined();
    EXPECT_EQ(Expr("f:write('x') == f"), "true");
    EXPECT_EQ(Expr("f:close()"), "true");
    EXPECT_EQ(OpenEngineFileCount(), before);
    EXPECT_EQ(TempTree::ReadFile(c.created), "x");
  }
}

TEST_F(FileAccess, FailedOpensAnswerAsLuasOwnIoOpen) {
  EXPECT_EQ(Expr("select('#', io.open('missing/x.txt'))"), "3");
  EXPECT_EQ(Expr("select(2, io.open('missing/x.txt'))"), "missing/x.txt: No such file or directory");
  EXPECT_EQ(Expr("select(3, io.open('missing/x.txt'))"), "2");
  EXPECT_EQ(Expr("select(2, io.open('/no/such/dir/x.txt'))"), "/no/such/dir/x.txt: No such file or directory");
  EXPECT_NE(Expr("select(2, pcall(io.open, 'a.txt', 'rw'))").find("invalid mode"), std::string::npos);
  EXPECT_EQ(OpenEngineFileCount(), 0u);
}

TEST_F(FileAccess, EngineFileMethods) {
  tree_.WriteFile("lines.txt", "a\r\nb\n\nlast");
  EXPECT_EQ(Expr("(function() local t = {} for l in io.open('lines.txt'):lines('n', 'L') do t[#t + 1] = l end "
                 "return table.concat(t, '|') end)()"),
            "a\r|b||last");
  Eval("f = io.open('lines.txt', 'rb')");
  // A format is refused; a count near the end gives what is left, then "".
  EXPECT_NE(Expr("select(2, pcall(f.read, f, 'l'))").find("number expected, got string"), std::string::npos);
  EXPECT_EQ(Expr("f:read(3)"), "a\r\n");
  // seek gives nothing back and leaves the position where it was.
  EXPECT_EQ(Expr("select('#', f:seek('set', 0))"), "0");
  EXPECT_EQ(Expr("f:read(1)"), "b");
  // A count far beyond the file reads what is there without reserving the count.
  EXPECT_EQ(Expr("f:read(1 << 50)"), "\n\nlast");
  EXPECT_EQ(Expr("f:read(4)"), "");
  EXPECT_EQ(Expr("f:read(-1)"), "");
  EXPECT_EQ(Expr("f:write('x') == nil"), "true");  // opened for reading
  EXPECT_EQ(Expr("f:close()"), "true");
  EXPECT_NE(Expr("select(2, pcall(f.read, f, 1))").find("attempt to use a closed file"), std::string::npos);
  EXPECT_EQ(Expr("tostring(f)"), "file (closed)");

  // write takes its second argument only, numbers as text.
  Eval("g = io.open('out.txt', 'w') g:write(12, 'dropped') g:write('a', 'b') g:close()");
  EXPECT_EQ(TempTree::ReadFile(tree_.At("out.txt")), "12a");
  // A device that takes no bytes: the write says so, and so does the close
  // that writes what io.write left in the buffer.
  ASSERT_EQ(::symlink("/dev/full", tree_.At("full").c_str()), 0);
  Eval("full = io.open('full', 'w')");
  EXPECT_EQ(Expr("select(2, full:write('x'))"), "No space left on device");
  Eval("io.output(full) io.write('buffered') io.output(io.stdout)");
  EXPECT_EQ(Expr("select(2, full:close())"), "No space left on device");
  EXPECT_EQ(Expr("io.type(full)"), "closed file");

  // The file that only its line iterator held goes with the iterator.
  Eval("collectgarbage() collectgarbage()");
  EXPECT_EQ(OpenEngineFileCount(), 0u);
}

TEST_F(FileAccess, TheRestOfTheIoLibraryWorksOnEngineFiles) {
  tree_.WriteFile("in.txt", "first\n42 tail\nsecond\nthird\n");
  Eval("f = io.open('in.txt') io.input(f)");
  EXPECT_EQ(Expr("io.read('l')"), "first");
  EXPECT_EQ(Expr("io.read('n')"), "42");
  EXPECT_EQ(Expr("io.read('l')"), " tail");
  EXPECT_EQ(Expr("(function() local t = {} for l in io.lines() do t[#t + 1] = l end return table.concat(t, '|') end)()"),
            "second|third");
  EXPECT_EQ(Expr("io.type(f) .. ' ' .. tostring(io.close(f)) .. ' ' .. io.type(f)"), "file true closed file");

  Eval("g = io.open('io.txt', 'w') io.output(g)");
  EXPECT_EQ(Expr("io.write('x', 1, 2.5) == g"), "true");
  EXPECT_EQ(Expr("g:flush()"), "true");
  EXPECT_EQ(Expr("g:setvbuf('full')"), "true");
  Eval("io.write('!') io.close(g) io.output(io.stdout)");
  EXPECT_EQ(TempTree::ReadFile(tree_.At("io.txt")), "x12.5!");

  // An engine file that nobody closes is closed by the collector.
  Eval("do local h = io.open('gc.txt', 'w') h:write('kept') end");
  EXPECT_EQ(OpenEngineFileCount(), 1u);
  Eval("collectgarbage() collectgarbage()");
  EXPECT_EQ(OpenEngineFileCount(), 0u);
  EXPECT_EQ(TempTree::ReadFile(tree_.At("gc.txt")), "kept");

  // Lua's own files keep their own methods.
  EXPECT_EQ(Expr("(function() local h = io.tmpfile() h:write('abc') h:seek('set', 1) local s = h:read('a') "
                 "h:close() return s end)()"),
            "bc");
}

TEST_F(FileAccess, TheEngineSearcherComesFirst) {
  tree_.WriteFile("foo.bar.lua", "return 'fb', ...");
  tree_.WriteFile("pre.lua", "return 'file'");
  tree_.WriteFile("one.lua", "x");
  tree_.WriteFile("bad.lua", "return {");
  EXPECT_EQ(Expr("require('foo.bar')"), "fb");
  EXPECT_EQ(Expr("debug.getinfo(package.searchers[1]).what"), "C");
  // Before the preload searcher too.
  Eval("package.preload.pre = function() return 'preload' end");
  EXPECT_EQ(Expr("require('pre')"), "file");
  const std::string missing = Expr("select(2, pcall(require, 'nope.x'))");
  EXPECT_NE(missing.find("\n\tno file 'nope.x'\n"), std::string::npos) << missing;
  EXPECT_NE(missing.find("nope/x.lua"), std::string::npos) << "the standard searchers follow";
  // A one-byte text counts as no file: Lua's own searcher finds it next.
  EXPECT_NE(Expr("select(2, pcall(require, 'one'))").find("from file './one.lua'"), std::string::npos);
  // The text is compiled with a line feed appended, under "@" and the name.
  // Compiled chunks are refused: module texts load as text only.
  Eval("local f = io.open('bin.lua', 'wb') f:write(string.dump(function() return 1 end)) f:close()");
  EXPECT_NE(Expr("select(2, pcall(require, 'bin'))").find("attempt to load a binary chunk (mode is 't')"),
            std::string::npos);
  const std::string broken = Expr("select(2, pcall(require, 'bad'))");
  EXPECT_EQ(broken.rfind("error loading module 'bad':\n\tbad:2: unexpected symbol near <eof>", 0), 0u) << broken;
}

TEST_F(FileAccess, DoFileWithNetworkFilesOnNeverRaises) {
  tree_.MakeDir("scripts");
  tree_.WriteFile("scripts/d.lua", "ran = (ran or 0) + 1 return 1, 2");
  tree_.WriteFile("broken.lua", "ran = ");
  // localResourcesDir ("/tmp/res") is taken out of the name, then a leading slash.
  EXPECT_EQ(Expr("select('#', dofile('/tmp/res/scripts/d.lua'))"), "0");
  EXPECT_EQ(Expr("select('#', dofile('scripts/d.lua/tmp/res'))"), "0");
  EXPECT_EQ(Expr("ran"), "2");
  {
    TLogCapture log;
    EXPECT_EQ(Expr("select('#', dofile('broken.lua'))"), "0");
    EXPECT_EQ(log.Count("Failed to run string in Lua:"), 1) << log.Joined();
    EXPECT_EQ(log.Count("String content: ran = "), 1) << log.Joined();
  }
  {
    TLogCapture log;
    EXPECT_EQ(Expr("select('#', dofile('absent.lua'))"), "0");
    EXPECT_TRUE(log.Has("dofile: 'absent.lua' is missing or empty")) << log.Joined();
  }
}

TEST_F(FileAccess, WithNetworkFilesOffLuasOwnDoFile) {
  SetNetworkFiles(false);
  tree_.WriteFile("d.lua", "return 1, 2");
  EXPECT_EQ(Expr("select('#', dofile('d.lua'))"), "2");
  EXPECT_NE(Expr("select(2, pcall(dofile, 'absent.lua'))").find("cannot open absent.lua"), std::string::npos);
}

TEST_F(FileAccess, InstallingTwiceChangesNothing) {
  const std::string searchers = Expr("#package.searchers");
  InstallLuaFileOverrides(session_.L());
  EXPECT_EQ(Expr("#package.searchers"), searchers);
  tree_.WriteFile("twice.txt", "ok");
  EXPECT_EQ(Expr("io.open('twice.txt'):read(2)"), "ok");
}

TEST(FileAccessOff, AStateWithoutOverridesKeepsLuasIo) {
  TempTree tree;
  TWorkingFolder folder(tree.Root());
  tree.WriteFile("plain.txt", "a\nb");
  TLuaSession session(TSessionData::kEmptyGame);
  TLogCapture log;
  EXPECT_EQ(session.Expr("io.open('plain.txt'):read('l')"), "a");
  EXPECT_EQ(OpenEngineFileCount(), 0u);
  EXPECT_FALSE(log.Has("plain.txt r"));
  EXPECT_EQ(session.Expr("#package.searchers"), "4");
}

}  // namespace
