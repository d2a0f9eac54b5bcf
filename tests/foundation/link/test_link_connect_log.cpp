// A failed connect says why in the log, but a start-up that retries every
// 200 ms while no editor listens writes the same failure once a second only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"
#include "foundation/log.h"
#include "support/log_capture.h"

namespace link_connect_log_test {

namespace {

class ConnectLog : public ::testing::Test {
 protected:
  void SetUp() override { LogLevel.store(kLogMax); }
  void TearDown() override { LogLevel.store(saved_); }

 private:
  int32_t saved_ = LogLevel.load();
};

TEST_F(ConnectLog, TheSameFailureIsWrittenOnceASecondAnotherAtOnce) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  TEditorLink link;
  TLogCapture capture;
  // Five tries at the start-up's pace in well under a second: one line.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(link.Connect("127.0.0.1", port, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(capture.Count("connection refused"), 1) << capture.Joined();
  // Another failure is new: said at once.
  EXPECT_FALSE(link.Connect("no-such-host.invalid", port, 100));
  EXPECT_EQ(capture.Count("host not found"), 1) << capture.Joined();
  EXPECT_FALSE(link.Connect("127.0.0.1", port, 100));
  EXPECT_EQ(capture.Count("connection refused"), 2) << capture.Joined();
  // The same again after a second: said again.
  EXPECT_FALSE(link.Connect("127.0.0.1", port, 100));
  EXPECT_EQ(capture.Count("connection refused"), 2) << capture.Joined();
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  EXPECT_FALSE(link.Connect("127.0.0.1", port, 100));
  EXPECT_EQ(capture.Count("connection refused"), 3) << capture.Joined();
  EXPECT_FALSE(link.IsConnected());
}

}  // namespace

}  // namespace link_connect_log_test
