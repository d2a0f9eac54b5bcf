// The read thread: the file through the engine's file layer, the choice of
// streams by language, and the packets into the queues, with seeking,
// looping and the end of the movie.
#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/engine/ffmpeg_lock.h"
#include "audio/movie/movie_io.h"
#include "audio/movie/movie_settings.h"
#include "audio/movie/movie_state.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "foundation/platform/thread.h"

namespace {

// One language with its codes. The name is the common form that NormalizeLanguage returns; alpha2
// and terminology may be empty strings.
struct TLanguage {
  const char* name;  // English, UTF-8
  const char* bibliographic;
  const char* alpha2;
  const char* terminology;
};

const TLanguage kLanguages[] = {
#include "audio/movie/movie_languages.inc"
};

constexpr size_t kLanguageCompareBytes = 99;
constexpr int kIoBufferBytes = 32768;
constexpr int kHeadBytes = kMovieHeadBytes;
// Limit for the audio, video and subtitle queues together, 15,728,640 bytes, with the overhead of
// each entry counted in.
constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int kMinFrames = 20;

// The engine's file layer as a movie source.
class TFileMovieSource final : public TMovieSource {
 public:
  // Borrows the file. The read thread keeps it in the state's file list and deletes it after the
  // inputs are closed.
  explicit TFileMovieSource(TFile* file) : file_(file) {}
  int64_t GetPosition() override { return file_->GetPosition(); }
  int32_t Read(uint8_t* buffer, uint32_t count) override { return file_->Read(buffer, count); }
  bool Seek(int64_t offset, int origin) override { return file_->Seek(offset, origin); }
  int64_t GetSize() override { return file_->GetSizeLimit(); }

 private:
  TFile* file_;
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<TMovieIo*>(opaque);
  // The position must be taken before the read moves it, because it is the index into the key.
  const int64_t at = io->source->GetPosition();
  const int32_t n = io->source->Read(buf, uint32_t(size > 0 ? size : 0));
  // A failed read and the end of the file both reach FFmpeg as the end of the file.
  if (n <= 0) return AVERROR_EOF;
  if (io->unscramble && at >= 0 && at < kHeadBytes) {
    const int64_t end = std::min<int64_t>(at + n, kHeadBytes);
    // The key follows the file offset, not the buffer: a read at offset 100 starts with key[100].
    // The result is therefore the same however FFmpeg splits its reads or seeks. Bytes from
    // kHeadBytes on pass unchanged.
    for (int64_t i = at; i < end; ++i) buf[i - at] ^= io->key[i];
  }
  return n;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<TMovieIo*>(opaque);
  // FFmpeg asks for the size through the seek callback; this must answer without moving the
  // position.
  if (whence & AVSEEK_SIZE) return io->source->GetSize();
  int origin = SEEK_SET;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      origin = SEEK_SET;
      break;
    case SEEK_END:
      origin = SEEK_END;
      break;
    default:
      origin = SEEK_CUR;
      break;
  }
  if (!io->source->Seek(offset, origin)) return -1;
  return io->source->GetPosition();
}

// Movie files are outside data: a playlist or concat file must not make
// FFmpeg open other files or the network.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// FFmpeg polls this during blocking calls and gives up on a non-zero result, so a close need not
// wait for a long read.
int InterruptCallback(void* opaque) { return static_cast<TMovieState*>(opaque)->abort_request.load() ? 1 : 0; }

// "Spanish; Castilian" gives "Spanish" and "Castilian". An empty string gives one empty name,
// which LanguagesMatch skips.
void SplitNames(const std::string& name, std::vector<std::string>& out) {
  size_t from = 0;
  for (;;) {
    size_t at = name.find("; ", from);
    out.push_back(name.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
}

bool LanguagesMatch(const std::string& tag, const std::string& wanted) {
  const std::string a = NormalizeLanguage(tag);
  // Only the wanted language is cut, to 99 bytes, and before it is looked up. An unknown code
  // stays as it is, so two equal unknown tags still match.
  const std::string b = NormalizeLanguage(wanted.substr(0, kLanguageCompareBytes));
  if (a == b) return true;
  // iso-codes gives some languages several English names ("Spanish;
  // Castilian"); any one of them names the language.
  std::vector<std::string> as, bs;
  SplitNames(a, as);
  SplitNames(b, bs);
  for (const std::string& x : as)
    for (const std::string& y : bs)
      if (!x.empty() && x == y) return true;
  return false;
}

// A stream is finished when its decoder reached the end under the current serial and no frame is
// left to show. A flush raises the serial, so an end reached before a seek no longer counts. A
// missing stream counts as finished.
bool StreamFinished(TMoviePacketQueue& q, TMovieDecoder& d, TMovieFrameQueue& f, int stream) {
  return stream < 0 || (d.finished.load() == q.serial.load() && FrameQueueRemaining(f) == 0);
}

// Missing, aborted and attached picture streams count as full, or they would keep the reader going
// forever. Others need at least 21 packets.
bool QueueHasEnough(TMoviePacketQueue& q, int stream, AVStream* st) {
  return stream < 0 || q.abort.load() || (st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
         q.nb_packets.load() > kMinFrames;
}

void WaitForReadWakeUp(TMovieState* is, int ms) {
  std::unique_lock<std::mutex> hold(is->wait_mutex);
  // No condition is tested, so it may return early; the read loop checks its whole state again on
  // each pass.
  is->continue_read_thread.wait_for(hold, std::chrono::milliseconds(ms));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The context keeps io for its callbacks, so io and its source must outlive it. The buffer comes
// from av_malloc because FFmpeg may replace it, and FreeMovieIo releases it.
AVIOContext* CreateMovieIo(TMovieIo* io) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return nullptr;
  AVIOContext* avio = avio_alloc_context(buffer, kIoBufferBytes, 0, io, ReadPacket, nullptr, SeekPacket);
  if (!avio) av_free(buffer);
  return avio;
}

void FreeMovieIo(AVIOContext** avio) {
  if (!*avio) return;
  // FFmpeg may have replaced the buffer; free the one it holds now.
  av_freep(&(*avio)->buffer);
  avio_context_free(avio);
}

int OpenMovieInput(AVFormatContext** ic, AVIOContext* avio) {
  (*ic)->pb = avio;
  (*ic)->flags |= AVFMT_FLAG_CUSTOM_IO;
  (*ic)->io_open = RefuseNestedOpen;
  // The I/O context, flag and open hook must be set before this call, which already reads through
  // them. The custom I/O flag leaves pb to the caller, who frees it after closing the input.
  return avformat_open_input(ic, "", nullptr, nullptr);
}

int MovieLanguageCount() { return int(sizeof kLanguages / sizeof kLanguages[0]); }

// Compares codes exactly, including case. Anything that matches no code, such as a full English
// name, is returned unchanged.
std::string NormalizeLanguage(const std::string& language) {
  for (const TLanguage& l : kLanguages) {
    if (language == l.bibliographic || (*l.alpha2 && language == l.alpha2) ||
        (*l.terminology && language == l.terminology))
      return l.name;
  }
  return language;
}

bool StreamHasLanguage(AVFormatContext* ic, int streamIndex, AVMediaType kind, const std::string& language) {
  if (streamIndex < 0 || streamIndex >= int(ic->nb_streams)) return false;
  AVStream* st = ic->streams[streamIndex];
  if (st->codecpar->codec_type != kind) return false;
  // AV_DICT_IGNORE_SUFFIX also accepts keys that merely begin with "language". A stream with no
  // such tag never matches.
  const AVDictionaryEntry* tag = av_dict_get(st->metadata, "language", nullptr, AV_DICT_IGNORE_SUFFIX);
  return tag && tag->value && LanguagesMatch(tag->value, language);
}

// Runs the movie from opening to clean-up. The return value is 0 on every path; a failed set-up is
// reported by kMovieEventQuit instead.
int MovieReadThread(void* arg) {
  auto* is = static_cast<TMovieState*>(arg);
  // Set before the first jump to fail, where any index that is not negative is taken for an open
  // stream and closed.
  is->audio_stream = -1;
  is->video_stream = -1;
  is->subtitle_stream = -1;
  is->eof = false;

  int result = 0;
  AVFormatContext* ic = nullptr;
  AVIOContext* avio = nullptr;
  AVPacket* pkt = av_packet_alloc();
  auto* io = new TMovieIo;
  auto* file = new TFile;
  is->files.push_back(file);
  TFileMovieSource source(file);
  io->source = &source;
  const TString wideName = WideFromUtf8(is->filename.c_str());
  OpenFileInContainer(*file, wideName);
  if (!is->password.empty()) {
    io->unscramble = true;
    // The key has to be ready before the input is opened, since probing reads the head of the
    // file.
    ApplyPasswordXorBytes(io->key, kHeadBytes, is->password);
  }
  const TMovieSettings settings = GetMovieSettings();
  const std::string audioLanguage = Utf8FromWide(settings.audioLanguage);
  const std::string subtitleLanguage = Utf8FromWide(settings.subtitleLanguage);
  bool inputEnded = false;
  bool added = false;  // ic is in the input list, which closes it

  ic = avformat_alloc_context();
  if (!ic || !pkt) {
    KES_LOG(kLogError, "Could not allocate context (ffmpeg)");
    result = AVERROR(ENOMEM);
    goto fail;
  }
  if (!file->IsOpened()) {
    KES_LOG(kLogError, "Could not open file %s", is->filename);
    result = AVERROR(EINVAL);
    goto fail;
  }
  avio = CreateMovieIo(io);
  if (!avio) {
    KES_LOG(kLogError, "Could not allocate context (ffmpeg)");
    result = AVERROR(ENOMEM);
    goto fail;
  }
  ic->interrupt_callback.callback = InterruptCallback;
  ic->interrupt_callback.opaque = is;
  if (OpenMovieInput(&ic, avio) < 0) {
    // A failed open frees the context.
    ic = nullptr;
    KES_LOG(kLogWarning, "Could not open video file '%s'", is->filename);
    result = -1;
    goto fail;
  }
  is->inputs.push_back(ic);
  added = true;
  av_format_inject_global_side_data(ic);
  {
    // Held only while the codecs are probed; the jump to fail leaves this block and so releases
    // it.
    TMutexLocker codecLock(GetFFmpegLock());
    if (avformat_find_stream_info(ic, nullptr) < 0) {
      KES_LOG(kLogError, "Could not find codec parameters '%s'", is->filename);
      result = -1;
      goto fail;
    }
  }
  // Probing may have run into the end of the file. Left set, the flag would make a later read
  // error look like the end of the movie.
  if (ic->pb) ic->pb->eof_reached = 0;
  is->duration = ic->duration;

  // A negative value means undecided; a choice made earlier is kept.
  if (is->seek_by_bytes < 0)
    is->seek_by_bytes = (ic->iformat->flags & AVFMT_TS_DISCONT) && std::strcmp("ogg", ic->iformat->name) != 0;
  is->max_frame_duration = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 10.0 : 3600.0;
  is->realtime = !std::strcmp(ic->iformat->name, "rtp") || !std::strcmp(ic->iformat->name, "rtsp") ||
                 !std::strcmp(ic->iformat->name, "sdp") || is->filename.rfind("rtp:", 0) == 0 ||
                 is->filename.rfind("udp:", 0) == 0;

  // Discards everything at first, so that streams nobody chose do not produce packets.
  for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
  {
    int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) video = -1;
    int audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio < 0) audio = -1;
    int subtitle = -1;
    for (int i = 0; i < int(ic->nb_streams); ++i) {
      // A language match overrides FFmpeg's best audio stream, and the last match wins: if streams
      // 1 and 3 both match, 3 is used. Subtitles have no default and need a match.
      if (!audioLanguage.empty() && StreamHasLanguage(ic, i, AVMEDIA_TYPE_AUDIO, audioLanguage)) audio = i;
      if (!subtitleLanguage.empty() && StreamHasLanguage(ic, i, AVMEDIA_TYPE_SUBTITLE, subtitleLanguage)) subtitle = i;
    }
    // A close during the set-up needs no decoders started.
    if (is->abort_request.load()) goto fail;
    if (audio >= 0) OpenStreamComponent(is, 0, audio);
    if (video >= 0) OpenStreamComponent(is, 0, video);
    if (subtitle >= 0) OpenStreamComponent(is, 0, subtitle);
  }
  if (is->abort_request.load()) goto fail;
  // Subtitles alone are not enough to play.
  if (is->video_stream.load() < 0 && is->audio_stream.load() < 0) {
    KES_LOG(kLogError, "%s: could not open codecs", is->filename);
    result = -1;
    goto fail;
  }
  if (is->infinite_buffer < 0 && is->realtime) is->infinite_buffer = 1;
  is->streams_opened = true;

  while (!is->abort_request.load()) {
    const bool paused = is->paused.load();
    if (paused != is->last_paused) {
      is->last_paused = paused;
      if (paused)
        av_read_pause(ic);
      else
        is->read_pause_return = av_read_play(ic);
    }
    if (is->seek_req.load()) {
      int64_t target, rel;
      int flags;
      {
        // Copies the request under the mutex so that position, distance and flags belong to the
        // same seek.
        std::lock_guard<std::mutex> hold(is->seek_mutex);
        target = is->seek_pos;
        rel = is->seek_rel;
        flags = is->seek_flags;
      }
      // Keeps a relative seek from landing on the wrong side of its start. Jumping 10 s forward to
      // 30 s (target 30000000, rel 10000000) sets the lower bound to 20000002. With rel 0 neither
      // side is bounded.
      const int64_t lo = rel > 0 ? target - rel + 2 : INT64_MIN;
      const int64_t hi = rel < 0 ? target - rel - 2 : INT64_MAX;
      if (avformat_seek_file(ic, -1, lo, target, hi, flags) < 0) {
        KES_LOG(kLogError, "%s: error while seeking", is->filename);
      } else {
        if (is->audio_stream.load() >= 0) {
          // Old packets go first, then the flush entry raises the serial. In the other order the
          // flush entry would be thrown away with them.
          FlushPacketQueue(is->audioq);
          PutFlushPacket(is->audioq);
        }
        if (is->subtitle_stream.load() >= 0) {
          FlushPacketQueue(is->subtitleq);
          PutFlushPacket(is->subtitleq);
        }
        if (is->video_stream.load() >= 0) {
          FlushPacketQueue(is->videoq);
          PutFlushPacket(is->videoq);
        }
        // A byte offset says nothing about time, so the clock becomes unset; a target of 30000000
        // microseconds becomes 30.0.
        SetClock(is->extclk, (flags & AVSEEK_FLAG_BYTE) ? NAN : double(target) / 1000000.0, 0);
      }
      {
        std::lock_guard<std::mutex> hold(is->seek_mutex);
        // Cleared after a failed seek too, so the same request is not tried again on every pass.
        is->seek_req = false;
      }
      is->queue_attachments_req = true;
      is->eof = false;
      inputEnded = false;
      if (is->paused.load()) {
        // The lock covers both changes, so no other holder sees playback resumed without the step
        // flag. TogglePause takes it again, which a recursive mutex allows.
        std::lock_guard<std::recursive_mutex> hold(is->control_mutex);
        TogglePause(is);
        is->step = true;
      }
    }
    if (is->queue_attachments_req.load()) {
      if (is->video_st && (is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        // An attached picture is queued here because the read branch below skips its stream. The
        // empty packet after it drains the decoder. A seek asks for this again, since the flush
        // discarded the picture.
        PutPacket(is->videoq, &is->video_st->attached_pic);
        PutNullPacket(is->videoq, is->video_stream.load());
      }
      is->queue_attachments_req = false;
    }
    if (is->infinite_buffer < 1 &&
        (is->audioq.size.load() + is->videoq.size.load() + is->subtitleq.size.load() > kMaxQueueBytes ||
         (QueueHasEnough(is->audioq, is->audio_stream.load(), is->audio_st) &&
          QueueHasEnough(is->videoq, is->video_stream.load(), is->video_st) &&
          QueueHasEnough(is->subtitleq, is->subtitle_stream.load(), is->subtitle_st)))) {
      // Waits when the queues exceed the byte limit together or when each one has enough. An
      // infinite_buffer of 1 turns both limits off.
      WaitForReadWakeUp(is, 10);
      continue;
    }
    const bool audioDone = StreamFinished(is->audioq, is->auddec, is->sampq, is->audio_stream.load());
    const bool videoDone = StreamFinished(is->videoq, is->viddec, is->pictq, is->video_stream.load());
    if (!is->paused.load() && audioDone && videoDone && is->loop.load()) {
      // Only files the request; the next pass carries out the seek. Without a start time the loop
      // goes back to 0.
      RequestSeek(is, is->start_time != AV_NOPTS_VALUE ? is->start_time : 0, 0, false);
      continue;
    }

    // One input in this system; it is skipped while its queues are full.
    bool readOne = false;
    bool endedThisPass = false;
    const bool hasVideo = is->video_stream.load() >= 0, hasAudio = is->audio_stream.load() >= 0;
    bool skip = false;
    if (hasVideo && hasAudio) {
      skip = is->subtitle_stream.load() >= 0 && is->subtitleq.nb_packets.load() > kMinFrames;
    } else if (hasVideo) {
      skip = is->videoq.nb_packets.load() > kMinFrames;
    } else if (hasAudio) {
      skip = is->audioq.nb_packets.load() > kMinFrames;
    }
    if (!skip) {
      readOne = true;
      const int ret = av_read_frame(ic, pkt);
      if (ret >= 0) {
        is->eof = false;
        inputEnded = false;
        if (pkt->stream_index == is->audio_stream.load()) {
          PutPacket(is->audioq, pkt);
        } else if (pkt->stream_index == is->video_stream.load() && is->video_st &&
                   !(is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
          PutPacket(is->videoq, pkt);
        } else if (pkt->stream_index == is->subtitle_stream.load()) {
          PutPacket(is->subtitleq, pkt);
        }
        // The queues hold their own references, so this releases only the reader's. Packets from
        // other streams are dropped here.
        av_packet_unref(pkt);
      } else {
        if (ret == AVERROR_EOF || avio_feof(ic->pb)) {
          if (!inputEnded) {
            // The decoders drain their codecs once per end.
            if (is->video_stream.load() >= 0) PutNullPacket(is->videoq, is->video_stream.load());
            if (is->audio_stream.load() >= 0) PutNullPacket(is->audioq, is->audio_stream.load());
            if (is->subtitle_stream.load() >= 0) PutNullPacket(is->subtitleq, is->subtitle_stream.load());
            inputEnded = true;
          }
          endedThisPass = true;
        }
        // Any other failure (an I/O error included) ends this pass's reading.
        if (!endedThisPass) WaitForReadWakeUp(is, 10);
      }
    }
    if (endedThisPass) {
      SleepMs(2);
      // Once everything has been shown, the thread stays here and marks the end until the movie
      // loops, pauses, quits or is aborted. Frames still waiting send it back to the main loop.
      while (!is->quit.load() && !is->paused.load() && !is->abort_request.load() &&
             StreamFinished(is->audioq, is->auddec, is->sampq, is->audio_stream.load()) &&
             StreamFinished(is->videoq, is->viddec, is->pictq, is->video_stream.load())) {
        if (is->loop.load()) {
          RequestSeek(is, is->start_time != AV_NOPTS_VALUE ? is->start_time : 0, 0, false);
          break;
        }
        is->eof = true;
        SleepMs(1);
      }
    }
    if (!readOne) SleepMs(1);
  }

// The order matters: stream components close before the input they use, the input before its I/O
// context, and that before the files and io its callbacks reach.
fail:
  if (is->audio_stream.load() >= 0) CloseStreamComponent(is, 0, is->audio_stream.load());
  if (is->video_stream.load() >= 0) CloseStreamComponent(is, 0, is->video_stream.load());
  if (is->subtitle_stream.load() >= 0) CloseStreamComponent(is, 0, is->subtitle_stream.load());
  for (AVFormatContext*& input : is->inputs) avformat_close_input(&input);
  is->inputs.clear();
  FreeMovieIo(&avio);
  // Covers a context that was allocated but never opened; one in the input list was already closed
  // above.
  if (ic && !added) avformat_free_context(ic);
  for (TFile* f : is->files) delete f;
  is->files.clear();
  delete io;
  av_packet_free(&pkt);
  // Also set on failure, so the flag says that set-up is over, not that a stream is open.
  is->streams_opened = true;
  // An abort leaves result at 0 and sends no event.
  if (result != 0) PushMovieEvent(is, kMovieEventQuit);
  return 0;
}
