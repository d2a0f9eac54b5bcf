// The activity record: the watched thread's markers, innermost first, read
// from another thread; a marker's end takes its text out; texts are cut to
// fit and markers past the kept ones leave the outer ones as they are.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/platform/thread_activity.h"

namespace thread_activity_test {

// What the watched thread does, as another thread reads it.
std::string ReadFromAnotherThread() {
  std::string seen;
  std::thread reader([&] { seen = DescribeWatchedThread(); });
  reader.join();
  return seen;
}

TEST(ThreadActivity, NamesTheWatchedThreadsMarkersInnermostFirst) {
  WatchThisThreadsActivity();
  EXPECT_EQ(ReadFromAnotherThread(), "");
  {
    const TThreadActivity outer("the player's shutdown");
    EXPECT_EQ(ReadFromAnotherThread(), "the player's shutdown");
    {
      const TThreadActivity inner("the Lua hook function", "onMainLoop");
      EXPECT_EQ(ReadFromAnotherThread(), "the Lua hook function 'onMainLoop', within the player's shutdown");
    }
    EXPECT_EQ(ReadFromAnotherThread(), "the player's shutdown");
    PushThreadActivity("a wait for", "the editor");
    EXPECT_EQ(ReadFromAnotherThread(), "a wait for 'the editor', within the player's shutdown");
    PopThreadActivity();
  }
  EXPECT_EQ(ReadFromAnotherThread(), "");
}

TEST(ThreadActivity, OnlyTheWatchedThreadIsRead) {
  WatchThisThreadsActivity();
  const TThreadActivity here("the frame");
  std::thread other([] {
    const TThreadActivity elsewhere("a preload worker's decode");
    EXPECT_EQ(DescribeWatchedThread(), "the frame");
  });
  other.join();
}

TEST(ThreadActivity, LongTextsAreCutAndDeepMarkersLeaveTheOuterOnes) {
  WatchThisThreadsActivity();
  const std::string longName(1000, 'x');
  {
    const TThreadActivity marker("the decoding of the picture", longName);
    const std::string seen = ReadFromAnotherThread();
    EXPECT_EQ(seen.rfind("the decoding of the picture 'xxx", 0), 0u) << seen;
    EXPECT_LT(seen.size(), 200u);
  }
  const TThreadActivity first("level 1");
  {
    // Past what the record keeps: the outer ones stay named, and every
    // end still takes out its own.
    for (int i = 2; i <= 10; ++i) PushThreadActivity("level " + std::to_string(i));
    const std::string deep = ReadFromAnotherThread();
    EXPECT_NE(deep.find("within level 1"), std::string::npos) << deep;
    EXPECT_EQ(deep.find("level 10"), std::string::npos) << deep;
    for (int i = 2; i <= 10; ++i) PopThreadActivity();
  }
  EXPECT_EQ(ReadFromAnotherThread(), "level 1");
}

}  // namespace thread_activity_test
