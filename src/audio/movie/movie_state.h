#pragma once
// The player behind a movie: one TMovieState per open movie with its packet
// queues, frame queues, clocks and threads. The read thread (movie_read.cpp)
// fills the packet queues, one decoder thread per stream (movie_pipeline.cpp)
// turns packets into frames, the audio output (movie_audio.cpp) plays the
// samples and moves the audio clock, and the refresh loop on the main thread
// (movie_display.cpp) shows the pictures when they are due.
//
// Flags and clocks that several threads touch are atomics or held under a
// lock; the FFmpeg objects of a stream belong to the thread that uses them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

#include "foundation/platform/ffmpeg_api.h"

struct SDL_Thread;
struct SwrContext;
struct SwsContext;
struct TVideoFrame;
class TFile;
class TMovieOutput;

// ---- packet queues ---------------------------------------------------------

struct TMoviePacketEntry {
  AVPacket* packet = nullptr;  // null for the flush marker
  bool flush = false;          // a discontinuity (after a seek)
  int serial = 0;
  TMoviePacketEntry* next = nullptr;
};

struct TMoviePacketQueue {
  TMoviePacketEntry* first = nullptr;
  TMoviePacketEntry* last = nullptr;
  std::atomic<int> nb_packets{0};
  std::atomic<int> size{0};  // payload bytes plus 88 per entry
  std::atomic<bool> abort{true};
  std::atomic<int> serial{0};
  std::mutex mutex;
  std::condition_variable cond;
};

void PacketQueueInit(TMoviePacketQueue& q);
// Clears abort and puts the flush marker.
void PacketQueueStart(TMoviePacketQueue& q);
void PacketQueueAbort(TMoviePacketQueue& q);
void FlushPacketQueue(TMoviePacketQueue& q);
// A copy of the packet goes in (the caller keeps its own); false when the
// queue is aborted.
bool PutPacket(TMoviePacketQueue& q, AVPacket* packet);
bool PutFlushPacket(TMoviePacketQueue& q);
// An empty packet: the decoder drains its codec.
bool PutNullPacket(TMoviePacketQueue& q, int streamIndex);
// Blocks until an entry or abort: 1 with the entry's packet moved into
// `out` (`flush` set for the marker), -1 on abort.
int GetPacket(TMoviePacketQueue& q, AVPacket* out, bool& flush, int& serial);

// ---- frame queues ------------------------------------------------------------

constexpr int kPictureQueueSize = 3;
constexpr int kSubtitleQueueSize = 16;
constexpr int kSampleQueueSize = 9;
constexpr int kFrameQueueMax = 16;
constexpr int kMaxPictureBuffers = 4;

struct TMovieFrame {
  AVFrame* frame = nullptr;
  AVSubtitle sub{};
  bool hasSub = false;
  int serial = 0;
  double pts = 0;
  double duration = 0;
  int64_t pos = 0;
  // The converted picture: RGB or the three I420 planes, in one of the
  // state's picture buffers.
  uint8_t* picture = nullptr;
  int buffer_width = 0;  // the size the picture buffer was made for
  int buffer_height = 0;
  bool rgb = false;
  bool allocated = false;
  bool reallocate = false;
  int width = 0;
  int height = 0;
  int format = -1;
  AVRational sar{0, 1};
};

struct TMovieFrameQueue {
  TMovieFrame entries[kFrameQueueMax];
  int rindex = 0;
  int windex = 0;
  int size = 0;
  int max_size = 0;
  bool keep_last = false;
  int rindex_shown = 0;
  std::mutex mutex;
  std::condition_variable cond;
  TMoviePacketQueue* pktq = nullptr;
};

bool InitFrameQueue(TMovieFrameQueue& f, TMoviePacketQueue* pktq, int maxSize, bool keepLast);
void DestroyFrameQueue(TMovieFrameQueue& f);
void FrameQueueSignal(TMovieFrameQueue& f);
// Waits (1000 ms steps re-checking abort) while full; null on abort.
TMovieFrame* PeekWritableFrame(TMovieFrameQueue& f);
void PushFrame(TMovieFrameQueue& f);
// Waits for a readable entry; null on abort.
TMovieFrame* PeekReadableFrame(TMovieFrameQueue& f);
// The entry about to be shown, the one after it, and the last shown.
TMovieFrame* FramePeek(TMovieFrameQueue& f);
TMovieFrame* FramePeekNext(TMovieFrameQueue& f);
TMovieFrame* FramePeekLast(TMovieFrameQueue& f);
void FrameQueueNext(TMovieFrameQueue& f);
int FrameQueueRemaining(TMovieFrameQueue& f);

// ---- clocks ----------------------------------------------------------------------

struct TMovieClock {
  mutable std::mutex mutex;
  double pts = NAN;
  double pts_drift = 0;
  double last_updated = 0;
  double speed = 1;
  int serial = -1;
  bool paused = false;
  const std::atomic<int>* queue_serial = nullptr;  // its own serial when null
};

// Seconds of av_gettime_relative.
double MovieNow();
void InitClock(TMovieClock& c, const std::atomic<int>* queueSerial);
double GetClock(const TMovieClock& c);
void SetClockAt(TMovieClock& c, double pts, int serial, double time);
void SetClock(TMovieClock& c, double pts, int serial);
void SetClockSpeed(TMovieClock& c, double speed);
void SetClockPaused(TMovieClock& c, bool paused);
int GetClockSerial(const TMovieClock& c);
double GetClockLastUpdated(const TMovieClock& c);
double GetClockSpeed(const TMovieClock& c);
void SyncClockToSlave(TMovieClock& c, const TMovieClock& slave);

// ---- decoders --------------------------------------------------------------------

struct TMovieState;

struct TMovieDecoder {
  AVPacket* pkt = nullptr;
  TMoviePacketQueue* queue = nullptr;
  AVCodecContext* avctx = nullptr;
  int pkt_serial = -1;
  std::atomic<int> finished{0};
  bool packet_pending = false;
  std::condition_variable* empty_queue_cond = nullptr;
  int64_t start_pts = AV_NOPTS_VALUE;
  AVRational start_pts_tb{0, 1};
  int64_t next_pts = AV_NOPTS_VALUE;
  AVRational next_pts_tb{0, 1};
  SDL_Thread* thread = nullptr;
};

// ---- the event stack ---------------------------------------------------------------

enum TMovieEventCode : uint32_t {
  kMovieEventAllocatePicture = 32768,
  kMovieEventRefresh = 32769,
  kMovieEventQuit = 32770,
};

// Last in, first out; at most one pending event of each code.
struct TMovieEventStack {
  std::mutex mutex;
  int count = 0;
  uint32_t codes[10] = {};
};

// ---- the state ---------------------------------------------------------------------

enum class TMovieSync { kAudioMaster, kVideoMaster, kExternalMaster };

struct TMovieState {
  // control
  std::atomic<bool> abort_request{false};
  std::atomic<bool> paused{false};
  bool last_paused = false;
  std::atomic<bool> force_refresh{false};
  std::atomic<bool> step{false};
  std::atomic<bool> quit{false};
  std::atomic<bool> eof{false};
  bool drawn = false;
  std::atomic<bool> audio_output_started{false};
  bool texture_created = false;
  // The read thread has chosen and opened its streams (or given up).
  std::atomic<bool> streams_opened{false};

  // threads
  SDL_Thread* read_tid = nullptr;
  SDL_Thread* audio_output_tid = nullptr;
  bool closed = false;

  // input
  std::vector<AVFormatContext*> inputs;
  std::vector<TFile*> files;
  std::string filename;
  std::string second_input;  // an audio-only second input; never opened here
  // Protected movies: the first 300 bytes of the file are unscrambled with
  // this password as they are read. Never logged.
  TString password;
  std::atomic<int64_t> duration{AV_NOPTS_VALUE};  // of the container, microseconds

  // seeking
  std::atomic<bool> seek_req{false};
  int seek_flags = 0;
  int64_t seek_pos = 0;
  int64_t seek_rel = 0;
  std::mutex seek_mutex;
  std::atomic<bool> queue_attachments_req{false};
  std::atomic<bool> realtime{false};
  std::atomic<int> read_pause_return{0};

  // clocks
  TMovieClock audclk;
  TMovieClock vidclk;
  TMovieClock extclk;
  double frame_timer = 0;
  std::atomic<double> max_frame_duration{3600};
  int frame_drops_early = 0;
  int frame_drops_late = 0;

  // streams
  std::atomic<int> audio_stream{-1};
  std::atomic<int> video_stream{-1};
  std::atomic<int> subtitle_stream{-1};
  AVStream* audio_st = nullptr;
  AVStream* video_st = nullptr;
  AVStream* subtitle_st = nullptr;
  TMoviePacketQueue audioq, videoq, subtitleq;
  TMovieDecoder auddec, viddec, subdec;
  TMovieFrameQueue pictq, subpq, sampq;

  // audio (movie_audio.cpp)
  struct TAudioFormat {
    int freq = 0;
    AVChannelLayout ch_layout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frame_size = 0;
    int bytes_per_sec = 0;
  };
  TAudioFormat audio_src, audio_tgt;
  SwrContext* swr_ctx = nullptr;
  const uint8_t* audio_buf = nullptr;
  uint8_t* audio_buf1 = nullptr;
  unsigned int audio_buf1_size = 0;
  int audio_buf_size = 0;
  int audio_buf_index = 0;
  int audio_write_buf_size = 0;
  uint8_t silence_buf[512] = {};
  double audio_clock = NAN;
  int audio_clock_serial = -1;
  double audio_diff_cum = 0;
  double audio_diff_avg_coef = 0;
  double audio_diff_threshold = 0;
  int audio_diff_avg_count = 0;
  int audio_hw_buf_size = 0;
  std::atomic<bool> muted{false};
  std::vector<uint8_t> staging[2];
  int staging_index = 0;

  // pictures
  SwsContext* img_convert_ctx = nullptr;
  std::vector<uint8_t*> picture_buffers;
  TVideoFrame* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  std::atomic<int> width{0};
  std::atomic<int> height{0};

  // drawing
  std::atomic<int> screen_width{0};
  std::atomic<int> screen_height{0};
  bool embedded = false;
  float rect_x = -1, rect_y = -1, rect_w = -2, rect_h = -2;
  int blend = 0;
  int32_t colour = int32_t(0xFFFFFFFF);  // 0xAABBGGRR
  TMovieOutput* output = nullptr;
  std::function<void()> onDrawOverlay;
  std::function<void()> onFrameDrawn;
  TMovieEventStack events;

  // options
  TMovieSync av_sync_type = TMovieSync::kAudioMaster;
  int64_t start_time = AV_NOPTS_VALUE;
  std::atomic<bool> loop{false};
  int framedrop = -1;
  int infinite_buffer = -1;
  int seek_by_bytes = -1;
  // The codecs' "threads" option; "1" keeps each decoder on its own thread.
  std::string decoder_threads = "auto";

  std::condition_variable continue_read_thread;
  std::mutex wait_mutex;
  // Pausing moves the frame timer and the clocks; the read thread pauses
  // after a seek while the main thread refreshes.
  std::recursive_mutex control_mutex;
};

// ---- the pipeline (movie_pipeline.cpp) -------------------------------------------

// Starts the read thread for the file (UTF-8, at most 1023 bytes kept);
// null after CloseMovieStream when anything cannot be made.
TMovieState* OpenMovieStream(TMovieState* state, const char* filename, const AVInputFormat* format);
// Stops and joins every thread and frees queues and picture buffers; the
// texture and the state stay the caller's. Safe to call again.
void CloseMovieStream(TMovieState* state);
void RequestSeek(TMovieState* state, int64_t pos, int64_t rel, bool byBytes);
int OpenStreamComponent(TMovieState* state, int inputIndex, int streamIndex);
void CloseStreamComponent(TMovieState* state, int inputIndex, int streamIndex);
// Sets the options to their defaults and the drawing to full screen.
void ResetMovieOptions(TMovieState* state);

// ---- the read thread (movie_read.cpp) --------------------------------------------

int MovieReadThread(void* state);
bool StreamHasLanguage(AVFormatContext* input, int streamIndex, AVMediaType kind, const std::string& language);
// The English name of a language given by any of its ISO 639 codes, or the
// text itself.
std::string NormalizeLanguage(const std::string& language);
// How many languages the table holds.
int MovieLanguageCount();

// ---- clocks, pictures, display (movie_clock.cpp, movie_display.cpp) ---------------

TMovieSync GetMasterSyncType(TMovieState* state);
double GetMasterClock(TMovieState* state);
void TogglePause(TMovieState* state);
int QueuePicture(TMovieState* state, AVFrame* frame, double pts, double duration, int64_t pos, int serial);
// The refresh loop; true while the movie goes on.
bool RefreshMovie(TMovieState* state, bool embeddedDraw);
void PushMovieEvent(TMovieState* state, TMovieEventCode code);
// Window focus and the keys of a full-screen movie; true when consumed.
bool HandleMovieEvent(TMovieState* state, const union SDL_Event& event, bool pauseAllowed);
// The subtitle text of an ASS event; empty when there is none.
TString ExtractAssText(const char* ass);
// The same for FFmpeg's decoded form of an event, which has no "Dialogue:"
// and one field fewer before the text.
TString ExtractAssEventText(const char* event);

// ---- audio (movie_audio.cpp) -----------------------------------------------------------

int MovieAudioOutputThread(void* state);
int DecodeAudioFrame(TMovieState* state);
int SynchronizeAudio(TMovieState* state, int sampleCount);
// Fills `bytes` of the next staging buffer with sound (silence where there
// is none); false on abort. The buffer is then staging[staging_index].
bool FillAudioBuffer(TMovieState* state, int bytes);
