#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/platform/process_statistics.h"

namespace process_statistics_test {

namespace {

uint32_t ticks = 0;
uint32_t FakeTicks() { return ticks; }
uint64_t privateBytes = 0;
uint64_t FakePrivateBytes() { return privateBytes; }

class ProcessStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessStatistics();
    ticks = 0;
    privateBytes = 100u << 20;
    SetStatisticsClock(&FakeTicks);
    SetPrivateBytesSource(&FakePrivateBytes);
  }
  void TearDown() override {
    SetStatisticsClock(nullptr);
    SetPrivateBytesSource(nullptr);
    ResetProcessStatistics();
  }
  // One frame start as the graphics manager makes it, `ms` after the last.
  void Frame(uint32_t ms) {
    ticks += ms;
    StopFrameTimer(3);
    StartFrameTimer(3);
  }
};

TEST_F(ProcessStatistics, FrameRowsWrapKeepingTheLast300) {
  StartFrameTimer(3);
  // Row r gets a frame of r % 97 + 1 ms, so every row differs from its neighbours.
  for (int32_t r = 0; r < 1200; ++r) {
    EXPECT_EQ(GetFrameTimeRow(), r);
    Frame(uint32_t(r % 97 + 1));
  }
  EXPECT_EQ(GetFrameTimeRow(), 300);
  const auto& table = GetFrameTimeTable();
  for (int32_t r = 0; r < 300; ++r) EXPECT_EQ(table[size_t(r)][3], (r + 900) % 97 + 1) << r;
  // The new current row holds only the start tick; the rest are clear.
  EXPECT_EQ(table[300][3], int32_t(ticks));
  for (int32_t r = 301; r < kFrameTimeRows; ++r) EXPECT_EQ(table[size_t(r)][3], 0) << r;
  EXPECT_EQ(GetLastFrameTimes()[3], 1199 % 97 + 1);

  // Values set by slot: slot 3 completes the row as a stop does; slot 2 of
  // the next row starts at 0, out-of-range slots change nothing.
  SetFrameTimerValue(2, 7);
  SetFrameTimerValue(3, 40);
  EXPECT_EQ(GetFrameTimeRow(), 301);
  EXPECT_EQ(table[300][2], 7);
  EXPECT_EQ(table[300][3], 40);
  SetFrameTimerValue(4, 1);
  SetFrameTimerValue(-1, 1);
  StopFrameTimer(9);
  EXPECT_EQ(GetFrameTimeRow(), 301);
}

TEST_F(ProcessStatistics, SixteenMillisecondFramesAverageSixteen) {
  UpdateFrameTimeAverage();  // starts the stopwatch: a frame of 0 ms
  EXPECT_EQ(GetAverageFrameMs(), 0.0f);
  // 0 + 31 * 16 = 496 is not yet more than 500; the 32nd frame completes it.
  for (int i = 0; i < 31; ++i) {
    ticks += 16;
    UpdateFrameTimeAverage();
  }
  EXPECT_EQ(GetAverageFrameMs(), 0.0f);
  ticks += 16;
  UpdateFrameTimeAverage();
  EXPECT_FLOAT_EQ(GetAverageFrameMs(), 512.0f / 33.0f);
  // Later windows are 32 frames of 16 ms each.
  for (int i = 0; i < 32; ++i) {
    ticks += 16;
    UpdateFrameTimeAverage();
  }
  EXPECT_FLOAT_EQ(GetAverageFrameMs(), 16.0f);
}

TEST_F(ProcessStatistics, CheckpointsRecordGrowthsOfAtLeastOneMebibyte) {
  struct Case {
    const char16_t* name;
    int64_t growth;
    bool recorded;
  };
  const Case cases[] = {
      {u"Small", 900 * 1024, false},
      {u"Grown", 3 * 512 * 1024, true},
      {u"Freed", -2 * 1024 * 1024, true},
  };
  for (const Case& c : cases) {
    BeginMemoryCheckpoint(c.name);
    privateBytes = uint64_t(int64_t(privateBytes) + c.growth);
    EndMemoryCheckpoint();
    EXPECT_EQ(GetCheckpointName(), TString(u"After ") + c.name);
  }
  ASSERT_EQ(GetMemoryLedger().size(), 2u);
  EXPECT_EQ(GetMemoryLedger()[0].name, TString(u"Grown"));
  EXPECT_EQ(GetMemoryLedger()[0].bytes, 3 * 512 * 1024);
  EXPECT_EQ(GetMemoryLedger()[1].name, TString(u"Freed"));
  EXPECT_EQ(GetMemoryLedger()[1].bytes, -2 * 1024 * 1024);
}

TEST_F(ProcessStatistics, ANewCheckpointEndsTheRunningOne) {
  BeginMemoryCheckpoint(u"GL Window");
  privateBytes += 4u << 20;
  BeginMemoryCheckpoint(u"Struktur");
  privateBytes += 2u << 20;
  EndMemoryCheckpoint();
  // The growth after "GL Window" ended counts under its "After" name.
  privateBytes += 1u << 20;
  BeginMemoryCheckpoint(u"Next");
  ASSERT_EQ(GetMemoryLedger().size(), 3u);
  EXPECT_EQ(GetMemoryLedger()[0].name, TString(u"GL Window"));
  EXPECT_EQ(GetMemoryLedger()[0].bytes, 4 << 20);
  EXPECT_EQ(GetMemoryLedger()[1].name, TString(u"Struktur"));
  EXPECT_EQ(GetMemoryLedger()[1].bytes, 2 << 20);
  EXPECT_EQ(GetMemoryLedger()[2].name, TString(u"After Struktur"));
  EXPECT_EQ(GetMemoryLedger()[2].bytes, 1 << 20);
  EXPECT_EQ(GetCheckpointName(), TString(u"Next"));

  // Ending into an entry adds any growth to the entry of that name and
  // stops measuring.
  privateBytes += 10;
  BeginMemoryCheckpoint(u"Struktur");
  privateBytes += 5;
  EndMemoryCheckpointInto();
  EXPECT_EQ(GetMemoryLedger()[1].bytes, (2 << 20) + 5);
  EXPECT_TRUE(GetCheckpointName().empty());
}

TEST_F(ProcessStatistics, LedgerEntriesAreAddedAndChangedByName) {
  AddMemoryEntry(100, u"Texture Memory");
  AddMemoryEntry(7, u"Texture Memory");
  AddToMemoryEntry(u"Texture Memory", 50);
  AddToMemoryEntry(u"Sounds", 20);
  SubtractFromMemoryEntry(u"Sounds", 5);
  SubtractFromMemoryEntry(u"Unknown", 5);
  const auto& ledger = GetMemoryLedger();
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].bytes, 150) << "the first entry of the name takes the bytes";
  EXPECT_EQ(ledger[1].bytes, 7);
  EXPECT_EQ(ledger[2].name, TString(u"Sounds"));
  EXPECT_EQ(ledger[2].bytes, 15);
}

TEST(ProcessStatisticsOfThisProcess, CpuLoadAndPrivateBytes) {
  ResetProcessStatistics();
  EXPECT_EQ(GetCpuUsage(), -1.0f) << "one sample gives no load";
  // Busy for a while, so that the process used some processor time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  volatile uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < end) spin = spin + 1;
  const float load = GetCpuUsage();
  EXPECT_GT(load, 0.0f);
  EXPECT_LE(load, 100.0f);
  // Within 500 ms of the last sample the value is kept.
  EXPECT_EQ(GetCpuUsage(), load);

  // Resident pages of our own: at least what a fresh megabyte of touched
  // memory adds.
  const uint64_t before = GetPrivateBytes();
  EXPECT_GT(before, 0u);
  std::vector<char> block(8 << 20, 1);
  EXPECT_GE(GetPrivateBytes(), before + (4u << 20)) << int(block[100]);
  ResetProcessStatistics();
}

}  // namespace

}  // namespace process_statistics_test
