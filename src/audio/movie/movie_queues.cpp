// Packet queues with serials, frame rings and the three clocks.
#include <chrono>
#include <cmath>

#include "audio/movie/movie_state.h"

#include "foundation/platform/ffmpeg_api.h"

namespace {
// What an entry counts towards the queue's size besides its payload.
constexpr int kEntryOverhead = 88;

// Takes over the packet only when it returns true. On an aborted queue the new entry is deleted,
// but the packet still belongs to the caller, who must free it.
bool Append(TMoviePacketQueue& q, AVPacket* packet, bool flush) {
  auto* entry = new TMoviePacketEntry;
  entry->packet = packet;
  entry->flush = flush;
  {
    std::lock_guard<std::mutex> hold(q.mutex);
    if (q.abort.load()) {
      delete entry;
      return false;
    }
    // The serial rises before the entry is stamped. With the serial at 3, a flush entry and the
    // packets queued after it carry 4, so anything still marked 3 can be recognised as stale.
    if (flush) q.serial.fetch_add(1);
    entry->serial = q.serial.load();
    if (q.last)
      q.last->next = entry;
    else
      q.first = entry;
    q.last = entry;
    q.nb_packets.fetch_add(1);
    // GetPacket subtracts the same sum, so the two must change together. A 1000 byte packet counts
    // 1088; a flush entry or an empty packet counts 88.
    q.size.fetch_add((packet ? packet->size : 0) + kEntryOverhead);
  }
  q.cond.notify_all();
  return true;
}
}  // namespace

// Leaves the queue aborted: puts are refused and GetPacket returns -1 until PacketQueueStart. The
// list must already be empty or valid, because the flush walks it.
void PacketQueueInit(TMoviePacketQueue& q) {
  FlushPacketQueue(q);
  q.abort = true;
}

void PacketQueueStart(TMoviePacketQueue& q) {
  {
    std::lock_guard<std::mutex> hold(q.mutex);
    q.abort = false;
  }
  // Must come after abort is cleared, since Append refuses entries on an aborted queue.
  PutFlushPacket(q);
}

void PacketQueueAbort(TMoviePacketQueue& q) {
  {
    // The flag changes under the mutex so that a GetPacket between its abort test and its wait
    // cannot miss the notification.
    std::lock_guard<std::mutex> hold(q.mutex);
    q.abort = true;
  }
  q.cond.notify_all();
}

// Frees what is queued but leaves the serial alone. A seek must follow it with PutFlushPacket to
// make already decoded data stale as well.
void FlushPacketQueue(TMoviePacketQueue& q) {
  std::lock_guard<std::mutex> hold(q.mutex);
  for (TMoviePacketEntry* e = q.first; e;) {
    TMoviePacketEntry* next = e->next;
    av_packet_free(&e->packet);
    delete e;
    e = next;
  }
  q.first = q.last = nullptr;
  q.nb_packets = 0;
  q.size = 0;
}

// Queues a reference of its own, so the caller keeps its packet and still has to unref it.
bool PutPacket(TMoviePacketQueue& q, AVPacket* packet) {
  AVPacket* copy = av_packet_alloc();
  if (!copy) return false;
  if (av_packet_ref(copy, packet) < 0) {
    av_packet_free(&copy);
    return false;
  }
  if (!Append(q, copy, false)) {
    av_packet_free(&copy);
    return false;
  }
  return true;
}

bool PutFlushPacket(TMoviePacketQueue& q) { return Append(q, nullptr, true); }

// An empty packet is FFmpeg's signal to drain a decoder. Unlike a flush entry it keeps the current
// serial.
bool PutNullPacket(TMoviePacketQueue& q, int streamIndex) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  packet->stream_index = streamIndex;
  if (!Append(q, packet, false)) {
    av_packet_free(&packet);
    return false;
  }
  return true;
}

// Blocks until there is an entry (1) or the queue is aborted (-1). Abort wins even when entries
// remain. For a flush entry, out comes back blank.
int GetPacket(TMoviePacketQueue& q, AVPacket* out, bool& flush, int& serial) {
  std::unique_lock<std::mutex> hold(q.mutex);
  for (;;) {
    if (q.abort.load()) return -1;
    TMoviePacketEntry* e = q.first;
    if (e) {
      q.first = e->next;
      if (!q.first) q.last = nullptr;
      q.nb_packets.fetch_sub(1);
      q.size.fetch_sub((e->packet ? e->packet->size : 0) + kEntryOverhead);
      flush = e->flush;
      serial = e->serial;
      av_packet_unref(out);
      if (e->packet) {
        av_packet_move_ref(out, e->packet);
        av_packet_free(&e->packet);
      }
      delete e;
      return 1;
    }
    q.cond.wait(hold);
  }
}

// ---- frame queues ----

bool InitFrameQueue(TMovieFrameQueue& f, TMoviePacketQueue* pktq, int maxSize, bool keepLast) {
  f.pktq = pktq;
  f.max_size = std::min(maxSize, kFrameQueueMax);
  f.keep_last = keepLast;
  f.rindex = f.windex = f.size = f.rindex_shown = 0;
  for (int i = 0; i < f.max_size; ++i) {
    if (!f.entries[i].frame && !(f.entries[i].frame = av_frame_alloc())) return false;
  }
  return true;
}

static void UnrefFrame(TMovieFrame& vp) {
  if (vp.frame) av_frame_unref(vp.frame);
  if (vp.hasSub) {
    avsubtitle_free(&vp.sub);
    vp.hasSub = false;
  }
}

void DestroyFrameQueue(TMovieFrameQueue& f) {
  for (TMovieFrame& vp : f.entries) {
    UnrefFrame(vp);
    av_frame_free(&vp.frame);
  }
  f.size = 0;
}

// The empty locked block matters: a waiter that has just tested its condition is inside the wait
// before the notification goes out, so it cannot miss it.
void FrameQueueSignal(TMovieFrameQueue& f) {
  { std::lock_guard<std::mutex> hold(f.mutex); }
  f.cond.notify_all();
}

// Returns the next free slot without counting it; the caller fills it and then calls PushFrame.
// Null means the packet queue was aborted.
TMovieFrame* PeekWritableFrame(TMovieFrameQueue& f) {
  std::unique_lock<std::mutex> hold(f.mutex);
  while (f.size >= f.max_size && !f.pktq->abort.load()) f.cond.wait_for(hold, std::chrono::milliseconds(1000));
  if (f.pktq->abort.load()) return nullptr;
  return &f.entries[f.windex];
}

TMovieFrame* PeekReadableFrame(TMovieFrameQueue& f) {
  std::unique_lock<std::mutex> hold(f.mutex);
  while (f.size - f.rindex_shown <= 0 && !f.pktq->abort.load()) f.cond.wait_for(hold, std::chrono::milliseconds(10));
  if (f.pktq->abort.load()) return nullptr;
  return &f.entries[(f.rindex + f.rindex_shown) % f.max_size];
}

void PushFrame(TMovieFrameQueue& f) {
  {
    std::lock_guard<std::mutex> hold(f.mutex);
    if (++f.windex == f.max_size) f.windex = 0;
    ++f.size;
  }
  f.cond.notify_all();
}

// Takes no lock and checks nothing, so FrameQueueRemaining should be above 0 first. With rindex 2,
// rindex_shown 1 and max_size 3 it gives entry 0.
TMovieFrame* FramePeek(TMovieFrameQueue& f) { return &f.entries[(f.rindex + f.rindex_shown) % f.max_size]; }
TMovieFrame* FramePeekNext(TMovieFrameQueue& f) { return &f.entries[(f.rindex + f.rindex_shown + 1) % f.max_size]; }
TMovieFrame* FramePeekLast(TMovieFrameQueue& f) { return &f.entries[f.rindex]; }

void FrameQueueNext(TMovieFrameQueue& f) {
  std::unique_lock<std::mutex> hold(f.mutex);
  // The first call only marks the frame as shown, which keeps it for FramePeekLast. From size 2,
  // that call leaves 1 remaining; the next releases the older frame and leaves size 1 with 0
  // remaining.
  if (f.keep_last && !f.rindex_shown) {
    f.rindex_shown = 1;
    return;
  }
  TMovieFrame& vp = f.entries[f.rindex];
  // The picture buffer stays with the entry; only the decoded data goes.
  UnrefFrame(vp);
  if (++f.rindex == f.max_size) f.rindex = 0;
  --f.size;
  hold.unlock();
  f.cond.notify_all();
}

int FrameQueueRemaining(TMovieFrameQueue& f) {
  std::lock_guard<std::mutex> hold(f.mutex);
  return f.size - f.rindex_shown;
}

// ---- clocks ----

double MovieNow() { return double(av_gettime_relative()) / 1000000.0; }

void InitClock(TMovieClock& c, const std::atomic<int>* queueSerial) {
  std::lock_guard<std::mutex> hold(c.mutex);
  c.speed = 1;
  c.paused = false;
  c.queue_serial = queueSerial;
  c.pts = NAN;
  c.serial = -1;
  c.last_updated = MovieNow();
  c.pts_drift = c.pts - c.last_updated;
}

// With pts 10 set at time 100 the drift is -90. At time 104 this gives 14 at speed 1, and 12 at
// speed 0.5. A clock whose serial differs from its queue's reads NAN.
double GetClock(const TMovieClock& c) {
  std::lock_guard<std::mutex> hold(c.mutex);
  const int followed = c.queue_serial ? c.queue_serial->load() : c.serial;
  if (followed != c.serial) return NAN;
  if (c.paused) return c.pts;
  const double now = MovieNow();
  return c.pts_drift + now - (now - c.last_updated) * (1.0 - c.speed);
}

void SetClockAt(TMovieClock& c, double pts, int serial, double time) {
  std::lock_guard<std::mutex> hold(c.mutex);
  c.pts = pts;
  c.last_updated = time;
  c.pts_drift = pts - time;
  c.serial = serial;
}

void SetClock(TMovieClock& c, double pts, int serial) { SetClockAt(c, pts, serial, MovieNow()); }

void SetClockSpeed(TMovieClock& c, double speed) {
  int serial;
  {
    std::lock_guard<std::mutex> hold(c.mutex);
    serial = c.serial;
  }
  // Restarts the clock from its present value before the speed changes; otherwise the new speed
  // would also apply to time already elapsed. The lock is released first because both calls take
  // the same non-recursive mutex.
  SetClock(c, GetClock(c), serial);
  std::lock_guard<std::mutex> hold(c.mutex);
  c.speed = speed;
}

void SetClockPaused(TMovieClock& c, bool paused) {
  std::lock_guard<std::mutex> hold(c.mutex);
  c.paused = paused;
}

int GetClockSerial(const TMovieClock& c) {
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.serial;
}

double GetClockLastUpdated(const TMovieClock& c) {
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.last_updated;
}

double GetClockSpeed(const TMovieClock& c) {
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.speed;
}

void SyncClockToSlave(TMovieClock& c, const TMovieClock& slave) {
  const double clock = GetClock(c);
  const double slaveClock = GetClock(slave);
  // Small differences are left alone: 50 against 53 stays, 50 against 61 jumps. An unset slave
  // clock is ignored.
  if (!std::isnan(slaveClock) && (std::isnan(clock) || std::fabs(clock - slaveClock) > 10.0))
    SetClock(c, slaveClock, GetClockSerial(slave));
}

TMovieSync GetMasterSyncType(TMovieState* is) {
  if (is->av_sync_type == TMovieSync::kVideoMaster)
    return is->video_stream.load() >= 0 ? TMovieSync::kVideoMaster : TMovieSync::kAudioMaster;
  if (is->av_sync_type == TMovieSync::kAudioMaster)
    return is->audio_stream.load() >= 0 ? TMovieSync::kAudioMaster : TMovieSync::kExternalMaster;
  return TMovieSync::kExternalMaster;
}

double GetMasterClock(TMovieState* is) {
  switch (GetMasterSyncType(is)) {
    case TMovieSync::kVideoMaster:
      return GetClock(is->vidclk);
    case TMovieSync::kAudioMaster:
      return GetClock(is->audclk);
    default:
      return GetClock(is->extclk);
  }
}

void TogglePause(TMovieState* is) {
  std::lock_guard<std::recursive_mutex> hold(is->control_mutex);
  if (is->paused.load()) {
    // Moves the frame timer past the pause: last updated at 100 and resumed at 107 adds 7 seconds.
    // It has to run before SetClock below overwrites that update time.
    is->frame_timer += MovieNow() - GetClockLastUpdated(is->vidclk);
    // While read_pause_return is AVERROR(ENOSYS) the clock stays paused here, so GetClock gives
    // the held pts. Otherwise it is running again and the value includes the time spent paused.
    if (is->read_pause_return != AVERROR(ENOSYS)) SetClockPaused(is->vidclk, false);
    SetClock(is->vidclk, GetClock(is->vidclk), GetClockSerial(is->vidclk));
  }
  // Done before the flag flips: when pausing it stores the running value as pts, and when resuming
  // it dates the held pts from now.
  SetClock(is->extclk, GetClock(is->extclk), GetClockSerial(is->extclk));
  const bool paused = !is->paused.load();
  is->paused = paused;
  SetClockPaused(is->audclk, paused);
  SetClockPaused(is->vidclk, paused);
  SetClockPaused(is->extclk, paused);
}
