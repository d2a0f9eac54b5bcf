// Packet queues with serials, frame rings and the clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/movie/movie_state.h"

namespace {

// Drives the packet queue, the frame ring and the clocks directly, with no movie open, so that
// each rule shows on its own. Packets come out in the order they went in, each with the serial in
// force when it was put. A ring is tied to a packet queue by pointer, and aborting that queue is
// what ends a writer's wait for a free slot. A clock can likewise be tied to a queue's serial and
// gives NaN while its own serial differs. The blocking cases run on a second thread and are joined
// before the queues are torn down.
AVPacket* MakePacket(int size, int stream) {
  AVPacket* p = av_packet_alloc();
  av_new_packet(p, size);
  p->stream_index = stream;
  return p;
}

}  // namespace

TEST(MoviePacketQueue, FlushMarkersNumberTheSerials) {
  TMoviePacketQueue q;
  PacketQueueInit(q);
  AVPacket* p = MakePacket(100, 0);
  // The refusal has to leave the packet intact, because the same one is put again below and its
  // 100 bytes are expected back.
  EXPECT_FALSE(PutPacket(q, p)) << "an aborted queue refuses";
  PacketQueueStart(q);
  EXPECT_EQ(q.serial.load(), 1);
  EXPECT_TRUE(PutPacket(q, p));
  EXPECT_TRUE(PutNullPacket(q, 3));
  EXPECT_EQ(q.nb_packets.load(), 3);
  // Each entry counts 88 bytes on top of its payload. The start's own flush marker, the packet and
  // the null packet make 100 + 264 = 364.
  EXPECT_EQ(q.size.load(), 100 + 3 * 88);
  PutFlushPacket(q);
  EXPECT_EQ(q.serial.load(), 2);

  AVPacket* out = av_packet_alloc();
  bool flush = false;
  int serial = 0;
  struct Expect {
    bool flush;
    int serial;
    int size;
    int stream;
  } expected[] = {{true, 1, 0, -1}, {false, 1, 100, 0}, {false, 1, 0, 3}, {true, 2, 0, -1}};
  for (const Expect& e : expected) {
    ASSERT_EQ(GetPacket(q, out, flush, serial), 1);
    EXPECT_EQ(flush, e.flush);
    EXPECT_EQ(serial, e.serial);
    // A flush marker brings no packet, so the size and stream in its row are not compared.
    if (!e.flush) {
      EXPECT_EQ(out->size, e.size);
      EXPECT_EQ(out->stream_index, e.stream);
    }
  }
  EXPECT_EQ(q.nb_packets.load(), 0);
  EXPECT_EQ(q.size.load(), 0);

  // A blocked reader wakes at abort.
  std::thread reader([&] {
    AVPacket* o = av_packet_alloc();
    bool f;
    int s;
    EXPECT_EQ(GetPacket(q, o, f, s), -1);
    av_packet_free(&o);
  });
  // Gives the reader time to block on the drained queue, so the abort has to wake it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PacketQueueAbort(q);
  reader.join();
  FlushPacketQueue(q);
  av_packet_free(&out);
  av_packet_free(&p);
}

TEST(MovieFrameQueue, KeepLastAndWritableWaitEndsAtAbort) {
  TMoviePacketQueue pq;
  PacketQueueInit(pq);
  PacketQueueStart(pq);
  TMovieFrameQueue f;
  ASSERT_TRUE(InitFrameQueue(f, &pq, 3, true));
  for (int i = 0; i < 3; ++i) {
    TMovieFrame* w = PeekWritableFrame(f);
    ASSERT_NE(w, nullptr);
    w->serial = i;
    PushFrame(f);
  }
  EXPECT_EQ(FrameQueueRemaining(f), 3);
  // Keep last: the first next only marks the entry shown; it stays readable.
  FrameQueueNext(f);
  // The entry being shown no longer counts, though it still holds its slot.
  EXPECT_EQ(FrameQueueRemaining(f), 2);
  EXPECT_EQ(FramePeekLast(f)->serial, 0);
  EXPECT_EQ(FramePeek(f)->serial, 1);
  FrameQueueNext(f);
  // The second next releases the slot of serial 0, which leaves one of the three free for the
  // write below.
  EXPECT_EQ(FramePeekLast(f)->serial, 1);
  EXPECT_EQ(FramePeek(f)->serial, 2);

  // Fill it again, then a writer blocked on the full queue returns null
  // soon after the packet queue aborts.
  ASSERT_NE(PeekWritableFrame(f), nullptr);
  PushFrame(f);
  std::atomic<bool> gotNull{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { gotNull = PeekWritableFrame(f) == nullptr; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PacketQueueAbort(pq);
  writer.join();
  EXPECT_TRUE(gotNull.load());
  // Measured from before the writer started, so it includes the 50 ms sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  DestroyFrameQueue(f);
  FlushPacketQueue(pq);
}

TEST(MovieFrameQueue, SubtitlesDoNotKeepTheLast) {
  TMoviePacketQueue pq;
  PacketQueueInit(pq);
  PacketQueueStart(pq);
  TMovieFrameQueue f;
  ASSERT_TRUE(InitFrameQueue(f, &pq, 16, false));
  PeekWritableFrame(f)->serial = 5;
  PushFrame(f);
  FrameQueueNext(f);
  // With keep last, this entry would have stayed in its slot as the one shown.
  EXPECT_EQ(FrameQueueRemaining(f), 0);
  DestroyFrameQueue(f);
  FlushPacketQueue(pq);
}

TEST(MovieClock, ValuesAsTheyRun) {
  std::atomic<int> queueSerial{1};
  TMovieClock c;
  InitClock(c, &queueSerial);
  EXPECT_TRUE(std::isnan(GetClock(c))) << "no time yet";
  SetClock(c, 5.0, 2);
  EXPECT_TRUE(std::isnan(GetClock(c))) << "serial of an old queue";
  SetClock(c, 5.0, 1);
  EXPECT_NEAR(GetClock(c), 5.0, 0.01);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NEAR(GetClock(c), 5.1, 0.05) << "runs with the time";
  SetClockPaused(c, true);
  // Set while paused, so the 50 ms that follow must not be added to it.
  SetClock(c, 7.0, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_DOUBLE_EQ(GetClock(c), 7.0) << "paused gives its pts";
  SetClockPaused(c, false);
  SetClockSpeed(c, 0.5);
  const double before = GetClock(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NEAR(GetClock(c) - before, 0.1, 0.05) << "half speed";

  struct Case {
    double clock;
    double slave;
    // A clock without a time takes the slave's, and so does one 11.5 s away. A gap of 2 s is left
    // alone, and a slave without a time moves nothing.
    bool moves;
  } cases[] = {{NAN, 3.0, true}, {1.0, 12.5, true}, {1.0, 3.0, false}, {1.0, NAN, false}};
  for (const Case& k : cases) {
    TMovieClock a, b;
    InitClock(a, nullptr);
    InitClock(b, nullptr);
    // Both clocks are paused so that their values stand still and can be compared exactly.
    SetClockPaused(a, true);
    SetClockPaused(b, true);
    SetClock(a, k.clock, -1);
    SetClock(b, k.slave, 4);
    SyncClockToSlave(a, b);
    if (k.moves) {
      EXPECT_DOUBLE_EQ(GetClock(a), k.slave);
      EXPECT_EQ(GetClockSerial(a), 4);
    } else {
      EXPECT_EQ(GetClockSerial(a), -1);
    }
  }
}
