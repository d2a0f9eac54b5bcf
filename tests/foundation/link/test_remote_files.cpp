#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "foundation/io/file_handle.h"
#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"
#include "foundation/log.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace remote_files_test {

namespace {

// The process's link, connected to a scripted editor for each test.
class RemoteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in editor runs in this process and logs through the same
    // log, whose link-and-file mutex a waiting request holds: keep its Info
    // lines quiet so that it never waits for the player it is to answer.
    SetLogLevel(kLogError);
    ASSERT_TRUE(editor.listening()) << ListenFailure(editor.port());
    ASSERT_TRUE(GetEditorLink().Connect("127.0.0.1", editor.port()));
    ASSERT_TRUE(editor.WaitForClient());
    SetNetworkFiles(true);
    ClearRemoteExistenceCache();
  }
  void TearDown() override {
    SetNetworkFiles(false);
    SetLogLevel(kLogMax);
  }

  // Serves files from a map: OPEN answers "id;size;" (content only when
  // preload is set), READ answers from the position.
  void ServeFiles(std::map<std::string, std::string> files, bool preload) {
    editor.SetHandler([files, preload](const ScriptedEditor::Request& r) -> std::optional<std::string> {
      if (r.id == "OPEN") {
        std::string path = r.payload.substr(r.payload.find(';') + 1);
        path.pop_back();
        auto it = files.find(path);
        if (it == files.end()) return std::string();
        return "7;" + std::to_string(it->second.size()) + ";" + (preload ? it->second : "");
      }
      if (r.id == "READ") {
        int id = 0, pos = 0, count = 0;
        sscanf(r.payload.c_str(), "%d;%d;%d;", &id, &pos, &count);
        const std::string& content = files.begin()->second;
        if (pos >= int(content.size())) return std::string();
        return content.substr(size_t(pos), size_t(count));
      }
      if (r.id == "EXIS") {
        std::string path = r.payload.substr(r.payload.find(';') + 1);
        path.pop_back();
        return files.count(path) ? std::string("1") : std::string();
      }
      return std::nullopt;
    });
  }

  std::vector<std::string> RequestsOf(const char* id) {
    std::vector<std::string> out;
    for (auto& r : editor.Requests())
      if (r.id == id) out.push_back(r.payload);
    return out;
  }

  ScriptedEditor editor{FreeLoopbackPort()};
};

TEST_F(RemoteFiles, OpenWithPreloadedContent) {
  ServeFiles({{"é.png", "hello"}}, true);
  TFileHandle h;
  ASSERT_TRUE(h.Open(W("é.png"), u"rb"));
  EXPECT_TRUE(h.IsRemote());
  EXPECT_TRUE(h.IsOpen());
  EXPECT_EQ(RequestsOf("OPEN"), std::vector<std::string>{"6;é.png;"});
  EXPECT_EQ(h.GetSize(), 5);
  char buf[10];
  EXPECT_EQ(h.Read(buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(h.Read(buf, 10), 0);
  EXPECT_TRUE(h.Eof());
  EXPECT_TRUE(RequestsOf("READ").empty());
  EXPECT_EQ(h.Write("x", 1), 0);
  h.Close();
  EXPECT_FALSE(h.IsRemote());
  ASSERT_TRUE(editor.WaitForRequests(2));
  EXPECT_EQ(RequestsOf("CLOS"), std::vector<std::string>{"7"});
}

TEST_F(RemoteFiles, ReadInPiecesAndSeek) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += char('a' + i % 26);
  ServeFiles({{"data\\big.bin", content}}, false);
  TFileHandle h;
  ASSERT_TRUE(h.OpenKind(u"data\\big.bin", kOpenRead));
  EXPECT_EQ(h.GetSize(), 1000);
  std::string got;
  char buf[300];
  for (int32_t n; (n = h.Read(buf, 300)) > 0;) got.append(buf, size_t(n));
  EXPECT_EQ(got, content);
  EXPECT_EQ(RequestsOf("READ"), (std::vector<std::string>{"7;0;300;", "7;300;300;", "7;600;300;", "7;900;300;"}));
  EXPECT_TRUE(h.Eof());

  EXPECT_TRUE(h.Seek(-769, SEEK_END));
  EXPECT_EQ(h.Tell(), 231);
  EXPECT_TRUE(h.Seek(5, 7));
  EXPECT_EQ(h.Tell(), 231);
  EXPECT_TRUE(h.Seek(-31, SEEK_CUR));
  EXPECT_EQ(h.Tell(), 200);
  EXPECT_EQ(h.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), content.substr(200, 3));
  h.Close();
}

TEST_F(RemoteFiles, TextFileOverTheLink) {
  ServeFiles({{"script.lua", "a\r\nb\n\nc"}}, false);
  TTextFile f;
  ASSERT_TRUE(f.Open(u"script.lua"));
  ASSERT_EQ(f.GetLineCount(), 4);
  EXPECT_EQ(U(f.GetLine(0)), "a");
  EXPECT_EQ(U(f.GetLine(3)), "c");
  EXPECT_EQ(f.WriteLine(u"x"), 0);  // remote files are read-only
  f.Close();
}

TEST_F(RemoteFiles, RefusedOpenAndLocalRoads) {
  ServeFiles({}, true);
  TFileHandle h;
  EXPECT_FALSE(h.Open(u"missing.png", u"rb"));
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(RequestsOf("OPEN").size(), 1u);

  // Absolute paths and a switched-off network never ask the editor.
  TempTree tree;
  tree.WriteFile("local.txt", "L");
  editor.ClearRequests();
  EXPECT_TRUE(h.Open(tree.Wide("local.txt"), u"rb"));
  EXPECT_FALSE(h.IsRemote());
  h.Close();
  EXPECT_TRUE(FileExists(tree.Wide("local.txt")));
  SetNetworkFiles(false);
  EXPECT_FALSE(h.Open(u"missing.png", u"rb"));
  EXPECT_FALSE(FileExists(u"missing.png"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(editor.Requests().empty());
}

TEST_F(RemoteFiles, ExistenceIsAskedOnceAndCached) {
  ServeFiles({{"x.png", "1"}}, true);
  EXPECT_TRUE(FileExists(u"x.png"));
  EXPECT_TRUE(FileExists(u"x.png"));
  EXPECT_EQ(RequestsOf("EXIS"), std::vector<std::string>{"5;x.png;"});
  EXPECT_FALSE(FileExists(u"X.png"));  // another spelling is asked again
  EXPECT_FALSE(FileExists(u"X.png"));
  EXPECT_EQ(RequestsOf("EXIS").size(), 2u);
  // The cache holds even when the editor's answer would change.
  ServeFiles({}, true);
  EXPECT_TRUE(FileExists(u"x.png"));
  EXPECT_EQ(RequestsOf("EXIS").size(), 2u);
}

TEST_F(RemoteFiles, OtherMessagesDuringTheWaitAreDropped) {
  ServeFiles({{"n.txt", "noise"}}, true);
  editor.SetNoise("not the reply");
  TFileHandle h;
  ASSERT_TRUE(h.Open(u"n.txt", u"rb"));
  char buf[8];
  EXPECT_EQ(h.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "noise");
}

TEST_F(RemoteFiles, LyingRepliesFailTheOpen) {
  struct {
    const char* reply;
    bool opens;
    int64_t size;
  } cases[] = {
      {"7;100;short", false, 0},  // announces more than it sent
      {"7;-5;", false, 0},        // negative size
      {"garbage", false, 0},      // no fields
      {"7;", false, 0},           // no size
      {"7;3;abcdef", true, 3},    // more content than size: only size bytes are kept
      {" +9;4;", true, 4},        // atol-style numbers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string reply = c.reply;
    editor.SetHandler([reply](const ScriptedEditor::Request& r) -> std::optional<std::string> {
      if (r.id == "OPEN") return reply;
      if (r.id == "READ") return std::string(64, 'r');  // more than asked
      return std::nullopt;
    });
    TFileHandle h;
    std::string log;
    {
      // Every line, also one equal to the case before's (the console has it once).
      TLogCapture capture;
      EXPECT_EQ(h.Open(u"lie.bin", u"rb"), c.opens);
      log = capture.Joined();
    }
    if (!c.opens) {
      EXPECT_FALSE(h.IsOpen());
      EXPECT_NE(log.find("lie.bin"), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(h.GetSize(), c.size);
    char buf[16];
    int32_t n = h.Read(buf, 16);
    EXPECT_LE(n, 16);
    if (std::string(c.reply) == "7;3;abcdef") {
      EXPECT_EQ(n, 3);
      EXPECT_EQ(std::string(buf, 3), "abc");
    } else {
      EXPECT_EQ(n, 16);  // a READ reply longer than asked is cut to the count
    }
    h.Close();
  }
}

// A person may hold the editor: a reply that takes 15 s is still the answer
// (the link has no time limit of its own; a quit ends the player instead).
TEST_F(RemoteFiles, ALateReplyIsWaitedFor) {
  editor.SetHandler([](const ScriptedEditor::Request& r) -> std::optional<std::string> {
    if (r.id != "EXIS") return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(15));
    return std::string("1");
  });
  TLogCapture log(kLogError);
  EXPECT_TRUE(FileExists(u"late.png"));
  EXPECT_FALSE(log.Has("no reply")) << log.Joined();
  ASSERT_EQ(editor.Requests().size(), 1u);
  EXPECT_EQ(editor.Requests()[0].id, "EXIS");
}

}  // namespace

}  // namespace remote_files_test
