#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"

namespace frame_profiler_test {

namespace {

// Microsecond ticks that the tests set.
uint64_t now = 0;
uint64_t FakeCounter() { return now; }

class FrameProfiler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor.ok()) << ListenFailure(editor.port());
    ASSERT_TRUE(GetEditorLink().Connect("127.0.0.1", editor.port()));
    ASSERT_TRUE(editor.Accept());
    now = 0;
    SetProfilerCounter(&FakeCounter, 1000000);
    SetFrameProfilingOn(true);
  }
  void TearDown() override {
    SetFrameProfilingOn(false);
    SetProfilerCounter(nullptr, 0);
  }
  // The payload of the next message, which must be a PFFR.
  std::string NextProfile() {
    const std::string header = editor.Read(8);
    if (header.size() != 8 || header.compare(0, 4, "PFFR") != 0) return "<no PFFR: " + header + ">";
    uint32_t length = 0;
    std::memcpy(&length, header.data() + 4, 4);
    return editor.Read(length);
  }
  void At(uint64_t micros) { now = micros; }

  RawListener editor{FreeLoopbackPort()};
};

TEST_F(FrameProfiler, AFrameOfNestedSectionsIsSentInFallingDuration) {
  At(250);
  TEditorLink::BeginSample(4, "", -1);
  At(1500);
  TEditorLink::BeginSample(4, "Door", -1);
  At(3500);
  TEditorLink::EndSample(4, -1);
  At(12750);
  TEditorLink::EndSample(4, -1);
  At(12800);
  TEditorLink::BeginSample(3, "", -1);
  At(15800);
  TEditorLink::EndSample(3, -1);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(),
            "15.500000;2;4;12.500000;0.250000;0;;1;4;2.000000;1.500000;4;Door;0;3;3.000000;12.800000;0;;0;0;");

  // The next frame starts at the report; without sections it sends nothing
  // but the counts.
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "0.000000;0;0;");
}

TEST_F(FrameProfiler, RootsAndChildListsAreSortedLongestFirst) {
  // Root a (5 ms) holds c1 (1 ms) then c2 (3 ms); root b (9 ms) follows.
  TEditorLink::BeginSample(4, "a", -1);
  TEditorLink::BeginSample(2, "c1", -1);
  At(1000);
  TEditorLink::EndSample(2, -1);
  TEditorLink::BeginSample(2, "c2", -1);
  At(4000);
  TEditorLink::EndSample(2, -1);
  At(5000);
  TEditorLink::EndSample(4, -1);
  TEditorLink::BeginSample(3, "b", -1);
  At(14000);
  TEditorLink::EndSample(3, -1);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(),
            "14.000000;2;3;9.000000;5.000000;1;b;0;4;5.000000;0.000000;1;a;2;2;3.000000;1.000000;2;c2;0;2;"
            "1.000000;0.000000;2;c1;0;0;");
}

TEST_F(FrameProfiler, LaneSectionsCloseTheirOwnLatestOpenSection) {
  // Two threads whose sections overlap: ending lane 0 leaves lane 1 open.
  At(1000);
  std::thread([] { TEditorLink::BeginSample(1, "a.png", 0); }).join();
  At(2000);
  std::thread([] { TEditorLink::BeginSample(1, "b.png", 1); }).join();
  At(4000);
  std::thread([] { TEditorLink::EndSample(1, 0); }).join();
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "0.000000;0;2;1;0;3.000000;1.000000;5;a.png;1;1;0.000000;2.000000;5;b.png;");

  // Two open on one lane: the first end closes the later, the second the
  // earlier; a third has nothing left to close.
  const uint64_t base = now;
  At(base + 1000);
  TEditorLink::BeginSample(1, "x", 2);
  At(base + 2000);
  TEditorLink::BeginSample(1, "y", 2);
  At(base + 5000);
  TEditorLink::EndSample(1, 2);
  At(base + 6000);
  TEditorLink::EndSample(1, 2);
  At(base + 9000);
  TEditorLink::EndSample(1, 2);
  TEditorLink::EndSample(1, 7);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "0.000000;0;2;1;2;5.000000;1.000000;1;x;1;2;3.000000;2.000000;1;y;");
}

TEST_F(FrameProfiler, NamesAreSentWholeWithTheirByteCount) {
  TEditorLink::BeginSample(2, "a;b", -1);
  At(500);
  TEditorLink::EndSample(2, -1);
  TEditorLink::BeginSample(1, "\xC3\xA4.png", 0);
  TEditorLink::EndSample(1, 0);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "0.500000;1;2;0.500000;0.000000;3;a;b;0;1;1;0;0.000000;0.500000;6;\xC3\xA4.png;");
}

TEST_F(FrameProfiler, UnbalancedCallsLeaveTheNextFrameClean) {
  // An end with nothing open does nothing.
  TEditorLink::EndSample(4, -1);
  // A section left open is closed by the report ...
  At(1000);
  TEditorLink::BeginSample(4, "open", -1);
  At(4000);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "3.000000;1;4;3.000000;1.000000;4;open;0;0;");
  // ... so the next frame's section is a root of its own, not a child of
  // the freed one.
  TEditorLink::BeginSample(3, "next", -1);
  At(6000);
  TEditorLink::EndSample(3, -1);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "2.000000;1;3;2.000000;0.000000;4;next;0;0;");
}

TEST_F(FrameProfiler, NothingIsMeasuredOrSentWhileOff) {
  SetFrameProfilingOn(false);
  TEditorLink::BeginSample(4, "off", -1);
  At(1000);
  TEditorLink::EndSample(4, -1);
  TEditorLink::BeginSample(1, "off.png", 0);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(editor.Read(1, 200), "");
  // Switched on again, the frame starts empty.
  SetFrameProfilingOn(true);
  TEditorLink::SendFrameProfile();
  EXPECT_EQ(NextProfile(), "0.000000;0;0;");
}

}  // namespace

}  // namespace frame_profiler_test
