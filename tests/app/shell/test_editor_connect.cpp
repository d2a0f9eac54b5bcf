#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "app/shell/editor_connect.h"
#include "app/shell/player_clock.h"
#include "foundation/link/editor_link.h"
#include "support/log_capture.h"

namespace editor_connect_test {

namespace {

// A loopback listener on a port the system picks; backlog as given, never
// accepting.
struct TListener {
  int fd = -1;
  int32_t port = 0;
  explicit TListener(int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    ::listen(fd, backlog);
  }
  ~TListener() { ::close(fd); }
};

int ListenOn(int32_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port nobody listens on: bound once, closed again.
int32_t ClosedPort() {
  TListener probe(1);
  return probe.port;
}

class EditorConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlayerTickSource([this] { return now; });
    savedLevel = LogLevel;
    LogLevel = kLogMax;
  }
  void TearDown() override {
    SetPlayerTickSource(nullptr);
    LogLevel = savedLevel;
  }
  std::function<void(uint32_t)> Sleeper() {
    return [this](uint32_t ms) {
      sleeps.push_back(ms);
      now += ms;
    };
  }
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  int32_t savedLevel = 0;
};

TEST_F(EditorConnect, AListeningEditorIsReachedAtOnce) {
  TListener editor(4);
  ASSERT_GT(editor.port, 0);
  TEditorLink link;
  TLogCapture capture(kLogError);
  EXPECT_TRUE(ConnectEditorLinkWithin(link, "127.0.0.1", editor.port, kDefaultEditorConnectLimitMs, Sleeper()));
  EXPECT_TRUE(link.IsConnected());
  EXPECT_TRUE(sleeps.empty());
  EXPECT_TRUE(capture.lines.empty());
}

TEST_F(EditorConnect, RetriesEvery200MsUntilTheLimitThenGoesOnWithoutTheLink) {
  const int32_t port = ClosedPort();
  // sleeps + 1 tries. They take far less than a second of real time, and the
  // same failure is logged once a second: one line at most for each row (the
  // first row's line may be the only one of them all).
  struct Row {
    int32_t limitMs;
    size_t sleeps;
  } rows[] = {{1000, 5}, {1100, 5}, {199, 0}, {0, 0}, {-5, 0}};
  int refusals = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limitMs);
    sleeps.clear();
    TEditorLink link;
    TLogCapture capture;
    EXPECT_FALSE(ConnectEditorLinkWithin(link, "127.0.0.1", port, row.limitMs, Sleeper()));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(sleeps.size(), row.sleeps);
    for (uint32_t ms : sleeps) EXPECT_EQ(ms, uint32_t(kEditorConnectRetryMs));
    EXPECT_LE(capture.Count("connection refused"), 1) << capture.Joined();
    refusals += capture.Count("connection refused");
    EXPECT_EQ(capture.Count("starts without the editor link"), 1);
  }
  EXPECT_GE(refusals, 1);
}

TEST_F(EditorConnect, AnEditorThatComesUpLaterIsReached) {
  const int32_t port = ClosedPort();
  int late = -1;
  auto sleeper = [&](uint32_t ms) {
    sleeps.push_back(ms);
    now += ms;
    // The editor starts listening during the third wait.
    if (sleeps.size() == 3) late = ListenOn(port);
  };
  TEditorLink link;
  EXPECT_TRUE(ConnectEditorLinkWithin(link, "127.0.0.1", port, kDefaultEditorConnectLimitMs, sleeper));
  EXPECT_GE(late, 0);
  EXPECT_EQ(sleeps.size(), 3u);
  ::close(late);
}

// A peer that never answers the handshake: without a connect timeout each
// attempt would wait for the system's whole SYN timeout.
TEST(EditorLinkConnect, AnUnansweredConnectTimesOut) {
  TListener editor(0);
  ASSERT_GT(editor.port, 0);
  // Fill the accept queue so that further handshakes go unanswered.
  std::vector<int> fillers;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(editor.port));
  bool stalled = false;
  for (int i = 0; i < 8 && !stalled; ++i) {
    TEditorLink probe;
    int savedLevel = LogLevel;
    LogLevel = kLogMax;
    TLogCapture capture;
    const bool connected = probe.Connect("127.0.0.1", editor.port, 300);
    LogLevel = savedLevel;
    if (!connected) {
      EXPECT_TRUE(capture.Has("timeout")) << capture.Joined();
      stalled = true;
      break;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  EXPECT_TRUE(stalled);
  for (int fd : fillers) ::close(fd);
}

}  // namespace

}  // namespace editor_connect_test
