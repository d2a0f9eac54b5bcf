// Scripts' files served by a stand-in editor over the editor link, with
// network files on: the requests each road sends, reads, seeks and writes on
// remote files, the io library on them, require and dofile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "foundation/io/file_handle.h"
#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"
#include "foundation/log.h"
#include "lua/host/file_access.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

class FileAccessLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in editor logs through this process's log, whose
    // link-and-file mutex a waiting request holds: its Info lines stay off.
    SetLogLevel(kLogError);
    ASSERT_TRUE(editor_.listening()) << ListenFailure(editor_.port());
    ASSERT_TRUE(GetEditorLink().Connect("127.0.0.1", editor_.port()));
    ASSERT_TRUE(editor_.WaitForClient());
    SetNetworkFiles(true);
    ClearRemoteExistenceCache();
    InstallLuaFileOverrides(session_.L());
    Serve({});
  }
  void TearDown() override {
    SetNetworkFiles(false);
    SetLogLevel(kLogMax);
  }

  // The editor has these files; each open gets its own id, content comes by READ.
  void Serve(std::map<std::string, std::string> files) {
    editor_.SetHandler([files](const ScriptedEditor::Request& r) -> std::optional<std::string> {
      if (r.id == "OPEN") {
        std::string path = r.payload.substr(r.payload.find(';') + 1);
        path.pop_back();
        auto it = files.find(path);
        if (it == files.end()) return std::string();
        const int index = int(std::distance(files.begin(), it)) + 1;
        return std::to_string(index) + ";" + std::to_string(it->second.size()) + ";";
      }
      if (r.id == "READ") {
        int index = 0, position = 0, count = 0;
        std::sscanf(r.payload.c_str(), "%d;%d;%d;", &index, &position, &count);
        if (index < 1 || index > int(files.size())) return std::string();
        const std::string& content = std::next(files.begin(), index - 1)->second;
        if (position >= int(content.size())) return std::string();
        return content.substr(size_t(position), size_t(count));
      }
      return std::nullopt;
    });
  }
  std::vector<std::string> RequestsOf(const char* kind) {
    std::vector<std::string> out;
    for (const auto& r : editor_.Requests())
      if (r.id == kind) out.push_back(r.payload);
    return out;
  }
  std::string Expr(const std::string& e) { return session_.Expr(e); }
  std::string Eval(const std::string& code) { return session_.Eval(code); }

  ScriptedEditor editor_{FreeLoopbackPort()};
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(FileAccessLink, RelativePathsAreAskedOfTheEditor) {
  Serve({{"data.txt", "served"}});
  // Opening for writing goes the engine's road too; the editor has no such file.
  EXPECT_EQ(Expr("select(2, io.open('saves/a.txt', 'w'))"), "saves/a.txt: No such file or directory");
  EXPECT_EQ(Expr("io.open('./data.txt'):read(100)"), "served");
  EXPECT_EQ(RequestsOf("OPEN"), (std::vector<std::string>{"11;saves/a.txt;", "8;data.txt;"}));
}

TEST_F(FileAccessLink, ReadSeekAndWriteOnARemoteFile) {
  Serve({{"r.txt", "hello\r\nworld\n"}, {"w.txt", "old"}});
  Eval("f = io.open('r.txt')");
  EXPECT_EQ(Expr("f:read(3)"), "hel");
  EXPECT_EQ(Expr("select('#', f:seek('set', 0))"), "0");
  EXPECT_EQ(Expr("f:read(2)"), "lo");
  EXPECT_EQ(Expr("(function() local t = {} for l in f:lines() do t[#t + 1] = l end return table.concat(t, '|') end)()"),
            "\r|world");
  EXPECT_EQ(Expr("f:read(4)"), "");
  EXPECT_EQ(Expr("f:close()"), "true");
  // The file came in a few requests, not one per byte.
  const std::vector<std::string> reads = RequestsOf("READ");
  ASSERT_FALSE(reads.empty());
  EXPECT_LE(reads.size(), 3u);
  EXPECT_EQ(reads.front().rfind("1;0;", 0), 0u) << reads.front();

  // The editor serves for reading only: a write reports its failure.
  Eval("w = io.open('w.txt', 'w')");
  EXPECT_EQ(Expr("select('#', w:write('x'))"), "3");
  EXPECT_EQ(Expr("select(2, w:write('x'))"), "Read-only file system");
  EXPECT_EQ(Expr("w:close()"), "true");
  // Closing tells the editor.
  for (int i = 0; i < 100 && RequestsOf("CLOS").size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RequestsOf("CLOS"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(OpenEngineFileCount(), 0u);
}

TEST_F(FileAccessLink, TheIoLibraryOnARemoteFile) {
  Serve({{"in.txt", "one\n2 three\nfour\n"}});
  Eval("f = io.open('in.txt') io.input(f)");
  EXPECT_EQ(Expr("io.read('l')"), "one");
  EXPECT_EQ(Expr("io.read('n')"), "2");
  EXPECT_EQ(Expr("(function() local t = {} for l in io.lines() do t[#t + 1] = l end return table.concat(t, '|') end)()"),
            " three|four");
  EXPECT_EQ(Expr("f:flush()"), "true");
  EXPECT_EQ(Expr("io.close(f)"), "true");
  // io.write buffers; the editor's refusal shows when the file is closed.
  Eval("o = io.open('in.txt', 'w') io.output(o)");
  EXPECT_EQ(Expr("io.write('x', 1) == o"), "true");
  EXPECT_EQ(Expr("select(2, io.close(o))"), "Read-only file system");
  Eval("io.output(io.stdout)");
  // A remote file that nobody closes is closed by the collector.
  Eval("do local h = io.open('in.txt') end collectgarbage() collectgarbage() io.input(io.stdin)");
  EXPECT_EQ(OpenEngineFileCount(), 0u);
  for (int i = 0; i < 100 && RequestsOf("CLOS").size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RequestsOf("CLOS").size(), 3u);
}

TEST_F(FileAccessLink, RequireAndDoFileReadThroughTheEditor) {
  Serve({{"mod.lua", "return {name = ...}"},
         {"bad.lua", "return {"},
         {"scripts/s.lua", "fromEditor = 'yes'"},
         {"broken.lua", "x = = 1"}});
  EXPECT_EQ(Expr("require('mod').name"), "mod");
  const std::string missing = Expr("select(2, pcall(require, 'foo.bar'))");
  EXPECT_NE(missing.find("no file 'foo.bar'"), std::string::npos) << missing;
  EXPECT_NE(Expr("select(2, pcall(require, 'bad'))").find("error loading module 'bad':\n\tbad:2:"), std::string::npos);
  EXPECT_EQ(Expr("select('#', dofile('/tmp/res/scripts/s.lua'))"), "0");
  EXPECT_EQ(Expr("fromEditor"), "yes");
  {
    TLogCapture log;
    EXPECT_EQ(Expr("select('#', dofile('broken.lua'))"), "0");
    EXPECT_EQ(log.Count("Failed to run string in Lua:"), 1) << log.Joined();
    EXPECT_EQ(log.Count("String content: x = = 1"), 1) << log.Joined();
  }
  std::vector<std::string> opened = RequestsOf("OPEN");
  EXPECT_EQ(opened[0], "7;mod.lua;");
  EXPECT_EQ(opened[1], "11;foo.bar.lua;");
  EXPECT_NE(std::find(opened.begin(), opened.end(), "13;scripts/s.lua;"), opened.end());
}

}  // namespace
