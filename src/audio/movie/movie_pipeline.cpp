// Starting and stopping a player, opening streams and the decoder threads.
#include <SDL.h>

#include <cmath>
#include <cstring>

#include "audio/engine/ffmpeg_lock.h"
#include "audio/movie/movie_output.h"
#include "audio/movie/movie_state.h"
#include "foundation/io/file.h"
#include "foundation/log.h"
#include "foundation/platform/thread.h"

#include "foundation/platform/ffmpeg_api.h"

namespace {

// Turns a movie's packets into queued frames, with one decoder thread per open stream.
// OpenMovieStream sets up queues and clocks and then starts the read thread; OpenStreamComponent
// opens a codec and starts a thread that calls DecodeFrame and pushes the results to that stream's
// frame queue. Serials tie packets, frames and clocks to one stretch of playback, so what was
// queued before a flush can be told apart and dropped. Stopping runs in a fixed order: set the
// abort flags, wake the waiters, join the threads, then free what they used.
constexpr int kTargetRate = 44100;

// The decoder takes over `avctx`, which DestroyDecoder frees, but just borrows the queue and the
// condition. pkt_serial starts at -1, so DecodeFrame fetches a packet before it asks the codec for
// frames.
void InitDecoder(TMovieDecoder& d, AVCodecContext* avctx, TMoviePacketQueue& queue, std::condition_variable& empty) {
  d.pkt = av_packet_alloc();
  d.queue = &queue;
  d.avctx = avctx;
  d.pkt_serial = -1;
  d.finished = 0;
  d.packet_pending = false;
  d.empty_queue_cond = &empty;
  d.start_pts = AV_NOPTS_VALUE;
  d.next_pts = AV_NOPTS_VALUE;
  d.thread = nullptr;
}

// The queue is started before the thread, because DecodeFrame gives up as soon as it sees the
// queue's abort flag.
bool StartDecoder(TMovieDecoder& d, SDL_ThreadFunction fn, TMovieState* is) {
  PacketQueueStart(*d.queue);
  d.thread = SDL_CreateThread(fn, "ffmpeg Decoder", is);
  if (!d.thread) {
    KES_LOG(kLogError, "SDL_CreateThread(): %s", SDL_GetError());
    return false;
  }
  return true;
}

// The thread may be waiting for a packet or for a free frame entry, so both queues are signalled
// before the join. The packets are flushed after it, when this decoder no longer reads them.
void AbortDecoder(TMovieDecoder& d, TMovieFrameQueue& fq) {
  PacketQueueAbort(*d.queue);
  FrameQueueSignal(fq);
  if (d.thread) SDL_WaitThread(d.thread, nullptr);
  d.thread = nullptr;
  FlushPacketQueue(*d.queue);
}

// Call it after AbortDecoder: until the join the thread still uses the packet and the codec.
void DestroyDecoder(TMovieDecoder& d) {
  av_packet_free(&d.pkt);
  avcodec_free_context(&d.avctx);
}

// One frame (or subtitle) of the decoder: 1 when one was made, 0 when the
// codec has been drained, -1 on abort.
int DecodeFrame(TMovieDecoder& d, AVFrame* frame, AVSubtitle* sub) {
  TMoviePacketQueue& q = *d.queue;
  for (;;) {
    // Frames are asked for while the last packet belongs to the current serial; after a change the
    // codec holds old data. Subtitles skip this part, as they have a decode call of their own
    // further down.
    if (q.serial.load() == d.pkt_serial && d.avctx->codec_type != AVMEDIA_TYPE_SUBTITLE) {
      int ret;
      do {
        if (q.abort.load()) return -1;
        ret = avcodec_receive_frame(d.avctx, frame);
        if (ret >= 0) {
          if (d.avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
            frame->pts = frame->best_effort_timestamp;
          } else {
            // Audio times are counted in samples: a pts of 2000 in a time base of 1/1000 becomes
            // 96000 at 48000 Hz. A rate of 0 is replaced by 1 to avoid a zero denominator.
            const AVRational tb{1, frame->sample_rate > 0 ? frame->sample_rate : 1};
            if (frame->pts != AV_NOPTS_VALUE)
              frame->pts = av_rescale_q(frame->pts, d.avctx->pkt_timebase, tb);
            else if (d.next_pts != AV_NOPTS_VALUE)
              frame->pts = av_rescale_q(d.next_pts, d.next_pts_tb, tb);
            if (frame->pts != AV_NOPTS_VALUE) {
              // Where the next frame should begin, used if it carries no pts: 96000 plus 1024
              // samples gives 97024.
              d.next_pts = frame->pts + frame->nb_samples;
              d.next_pts_tb = tb;
            }
          }
          return 1;
        }
        if (ret == AVERROR_EOF) {
          // Records which serial was played to its end. The flush lets a drained codec accept
          // packets again, which it would otherwise refuse.
          d.finished = d.pkt_serial;
          avcodec_flush_buffers(d.avctx);
          return 0;
        }
      } while (ret != AVERROR(EAGAIN));
    }

    // The next packet of the current serial; a flush marker resets the codec.
    for (;;) {
      if (q.abort.load()) return -1;
      // Wakes the reader, which waits on this condition, as soon as the queue runs dry.
      if (q.nb_packets.load() == 0) d.empty_queue_cond->notify_all();
      // The packet kept from the last round is still in d.pkt and must be used before another one
      // overwrites it.
      if (d.packet_pending) {
        d.packet_pending = false;
      } else {
        bool flush = false;
        int serial = 0;
        if (GetPacket(q, d.pkt, flush, serial) < 0) return -1;
        d.pkt_serial = serial;
        if (flush) {
          avcodec_flush_buffers(d.avctx);
          d.finished = 0;
          // After a flush the predicted time is no longer valid; it returns to the stream's start,
          // or to no value if none was set.
          d.next_pts = d.start_pts;
          d.next_pts_tb = d.start_pts_tb;
          continue;
        }
      }
      // Packets from before a change of serial are released unread. This covers a kept packet as
      // well.
      if (q.serial.load() == d.pkt_serial) break;
      av_packet_unref(d.pkt);
    }

    if (d.avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      int got = 0;
      // A packet without data asks the codec to hand out what it still holds.
      const bool drain = d.pkt->data == nullptr;
      int ret = avcodec_decode_subtitle2(d.avctx, sub, &got, d.pkt);
      if (ret < 0) {
        av_packet_unref(d.pkt);
        continue;
      }
      if (got) {
        // A drain may give more than one subtitle.
        if (drain)
          d.packet_pending = true;
        else
          av_packet_unref(d.pkt);
        return 1;
      }
      av_packet_unref(d.pkt);
      if (drain) d.finished = d.pkt_serial;
      continue;
    }
    // EAGAIN means the codec wants its frames collected first, so the packet is kept and sent
    // again after the receive loop. On success or another error it is released, and decoding goes
    // on with the next one.
    const int sent = avcodec_send_packet(d.avctx, d.pkt);
    if (sent == AVERROR(EAGAIN))
      d.packet_pending = true;
    else
      av_packet_unref(d.pkt);
  }
}

// Runs until DecodeFrame reports an abort or the frame queue gives no entry. A drained codec does
// not end it, since a later seek or loop may bring more packets.
int AudioDecodeThread(void* arg) {
  auto* is = static_cast<TMovieState*>(arg);
  AVFrame* frame = av_frame_alloc();
  if (!frame) return AVERROR(ENOMEM);
  for (;;) {
    const int got = DecodeFrame(is->auddec, frame, nullptr);
    if (got < 0) break;
    if (got == 0) continue;
    TMovieFrame* af = PeekWritableFrame(is->sampq);
    if (!af) break;
    const double rate = frame->sample_rate > 0 ? frame->sample_rate : 1;
    // DecodeFrame left the pts in samples, so dividing by the rate gives seconds: 96000 at 48000
    // Hz is 2.0. NaN marks an unknown time.
    af->pts = frame->pts == AV_NOPTS_VALUE ? NAN : double(frame->pts) / rate;
    af->pos = frame->pkt_pos;
    af->serial = is->auddec.pkt_serial;
    af->duration = double(frame->nb_samples) / rate;
    // Moves the sample buffers to the queue entry and leaves `frame` blank for the next round,
    // with no copy.
    av_frame_move_ref(af->frame, frame);
    PushFrame(is->sampq);
  }
  av_frame_free(&frame);
  return 0;
}

int VideoDecodeThread(void* arg) {
  auto* is = static_cast<TMovieState*>(arg);
  AVFrame* frame = av_frame_alloc();
  if (!frame) return AVERROR(ENOMEM);
  AVFormatContext* ic = is->inputs.front();
  AVStream* st = is->video_st;
  const AVRational tb = st->time_base;
  const AVRational frameRate = av_guess_frame_rate(ic, st, nullptr);
  for (;;) {
    const int got = DecodeFrame(is->viddec, frame, nullptr);
    if (got < 0) break;
    if (got == 0) continue;
    const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : double(frame->pts) * av_q2d(tb);
    frame->sample_aspect_ratio = av_guess_sample_aspect_ratio(ic, st, frame);
    const bool dropping =
        is->framedrop > 0 || (is->framedrop != 0 && GetMasterSyncType(is) != TMovieSync::kVideoMaster);
    // Drops a late picture before the cost of converting and queuing it. It has to be behind the
    // master by less than 10 seconds, share the video clock's serial and have more packets behind
    // it. A pts of 5.00 against a master at 5.10 qualifies; a difference of 10 or more is taken
    // for a jump, not lateness.
    if (dropping && frame->pts != AV_NOPTS_VALUE) {
      const double diff = pts - GetMasterClock(is);
      if (!std::isnan(diff) && std::fabs(diff) < 10.0 && diff < 0 &&
          is->viddec.pkt_serial == GetClockSerial(is->vidclk) && is->videoq.nb_packets.load() > 0) {
        ++is->frame_drops_early;
        av_frame_unref(frame);
        continue;
      }
    }
    // The inverse of the frame rate: 25/1 gives 0.04 seconds. An unknown rate gives 0.
    const double duration = frameRate.num && frameRate.den ? av_q2d(AVRational{frameRate.den, frameRate.num}) : 0;
    const int ret = QueuePicture(is, frame, pts, duration, frame->pkt_pos, is->viddec.pkt_serial);
    // QueuePicture has copied the pixels or failed; either way the reference is given up here.
    av_frame_unref(frame);
    if (ret < 0) break;
  }
  av_frame_free(&frame);
  return 0;
}

int SubtitleDecodeThread(void* arg) {
  auto* is = static_cast<TMovieState*>(arg);
  for (;;) {
    // The entry is claimed before decoding because DecodeFrame writes straight into its `sub`.
    // Without a push it stays free, and the next round uses it again.
    TMovieFrame* sp = PeekWritableFrame(is->subpq);
    if (!sp) break;
    const int got = DecodeFrame(is->subdec, nullptr, &sp->sub);
    if (got < 0) break;
    if (got == 0) continue;
    // Format 0 is a bitmap. For text, the pts is in AV_TIME_BASE units, so 2500000 becomes 2.5
    // seconds, and a missing one counts as 0.
    if (sp->sub.format != 0) {
      // Text subtitles only; bitmaps are dropped at once.
      sp->pts = sp->sub.pts != AV_NOPTS_VALUE ? double(sp->sub.pts) / AV_TIME_BASE : 0;
      sp->serial = is->subdec.pkt_serial;
      sp->width = is->subdec.avctx->width;
      sp->height = is->subdec.avctx->height;
      sp->hasSub = true;
      PushFrame(is->subpq);
    } else {
      avsubtitle_free(&sp->sub);
    }
  }
  return 0;
}

}  // namespace

// Sets the options back to their defaults: audio as master clock, no loop, and the full fitted
// picture. OpenMovieStream leaves these fields alone, so options set between the two calls hold.
void ResetMovieOptions(TMovieState* is) {
  is->av_sync_type = TMovieSync::kAudioMaster;
  is->start_time = AV_NOPTS_VALUE;
  is->loop = false;
  // Negative lets late pictures be dropped unless video is the master; a positive value drops in
  // any case and 0 turns dropping off.
  is->framedrop = -1;
  is->infinite_buffer = -1;
  is->decoder_threads = "auto";
  is->seek_by_bytes = -1;
  is->embedded = false;
  // The position values of -1 and the sizes of -2 ask DrawVideoFrame for the fitted position and
  // extent.
  is->rect_x = -1;
  is->rect_y = -1;
  is->rect_w = -2;
  is->rect_h = -2;
  is->blend = 0;
  // Opaque white, which leaves the picture's colours unchanged.
  is->colour = int32_t(0xFFFFFFFF);
  is->second_input.clear();
}

// Returns `is` when the read thread is running. On failure it closes what was set up and returns
// null; the state itself stays with the caller.
TMovieState* OpenMovieStream(TMovieState* is, const char* filename, const AVInputFormat*) {
  if (!is) return nullptr;
  // At most 1023 bytes of the name are kept, and null becomes an empty name.
  is->filename.assign(filename ? filename : "", 0, std::min<size_t>(filename ? std::strlen(filename) : 0, 1023));
  is->texture_created = false;
  is->audio_output_started = false;
  is->closed = false;
  is->abort_request = false;
  is->quit = false;
  is->eof = false;
  is->streams_opened = false;
  for (TMovieFrame& e : is->pictq.entries) e = TMovieFrame{};
  // The first failure stops the chain. The packet queues and clocks below are set up all the same,
  // because CloseMovieStream uses the packet queues on the failure path too.
  const bool queuesMade = InitFrameQueue(is->pictq, &is->videoq, kPictureQueueSize, true) &&
                          InitFrameQueue(is->subpq, &is->subtitleq, kSubtitleQueueSize, false) &&
                          InitFrameQueue(is->sampq, &is->audioq, kSampleQueueSize, true);
  PacketQueueInit(is->videoq);
  PacketQueueInit(is->audioq);
  PacketQueueInit(is->subtitleq);
  // The video and audio clocks watch the serial of their packet queue; the external clock belongs
  // to no queue.
  InitClock(is->vidclk, &is->videoq.serial);
  InitClock(is->audclk, &is->audioq.serial);
  InitClock(is->extclk, nullptr);
  is->audio_clock_serial = -1;
  is->staging[0].assign(4096, 0);
  is->staging[1].assign(4096, 0);
  is->staging_index = 0;
  // Started last, since the thread may use the queues, clocks and flags above from its first
  // moment.
  if (queuesMade) is->read_tid = SDL_CreateThread(MovieReadThread, "ffmpeg Read", is);
  if (!is->read_tid) {
    if (queuesMade) KES_LOG(kLogError, "SDL_CreateThread(): %s", SDL_GetError());
    CloseMovieStream(is);
    return nullptr;
  }
  return is;
}

// Does its work once per opened movie: the quit event, the Escape key and a failed open can all
// lead here, and `closed` turns later calls into no-ops.
void CloseMovieStream(TMovieState* is) {
  if (!is || is->closed) return;
  is->closed = true;
  if (is->read_tid) {
    if (is->paused.load()) {
      TogglePause(is);
      is->step = false;
    }
    // Set before the wake-ups, so that a thread that wakes finds the flag and does not go back to
    // waiting.
    is->abort_request = true;
    PacketQueueAbort(is->videoq);
    PacketQueueAbort(is->audioq);
    PacketQueueAbort(is->subtitleq);
    FrameQueueSignal(is->pictq);
    is->continue_read_thread.notify_all();
    // If the video decoder is in QueuePicture waiting for a buffer, this thread cannot serve it
    // during the join; the abort flags end that wait instead.
    SDL_WaitThread(is->read_tid, nullptr);
    is->read_tid = nullptr;
  }
  // Repeated for the case without a read thread, so the audio output is not joined with the flag
  // unset.
  is->abort_request = true;
  if (is->audio_output_tid) {
    SDL_WaitThread(is->audio_output_tid, nullptr);
    is->audio_output_tid = nullptr;
  }
  // The resampler and its buffer are used by the audio output thread, so they are freed after it
  // has been joined.
  swr_free(&is->swr_ctx);
  av_freep(&is->audio_buf1);
  is->audio_buf1_size = 0;
  is->audio_buf = nullptr;
  FlushPacketQueue(is->videoq);
  FlushPacketQueue(is->audioq);
  FlushPacketQueue(is->subtitleq);
  // The entries merely point at the buffers, which picture_buffers owns. Clearing them first
  // leaves no entry with a pointer to freed memory.
  for (TMovieFrame& e : is->pictq.entries) {
    e.picture = nullptr;
    e.allocated = false;
  }
  for (uint8_t* b : is->picture_buffers) av_free(b);
  is->picture_buffers.clear();
  DestroyFrameQueue(is->pictq);
  DestroyFrameQueue(is->sampq);
  DestroyFrameQueue(is->subpq);
  sws_freeContext(is->img_convert_ctx);
  is->img_convert_ctx = nullptr;
  {
    std::lock_guard<std::mutex> hold(is->events.mutex);
    // Events left over from this movie must not reach a later one opened on the same state.
    is->events.count = 0;
  }
}

// One seek at a time: while a request is pending a new one is ignored, not merged. The flag is set
// after the values, under the lock, and the reader is then woken so that it need not wait out its
// pause.
void RequestSeek(TMovieState* is, int64_t pos, int64_t rel, bool byBytes) {
  {
    std::lock_guard<std::mutex> hold(is->seek_mutex);
    if (is->seek_req.load()) return;
    is->seek_pos = pos;
    is->seek_rel = rel;
    is->seek_flags = byBytes ? AVSEEK_FLAG_BYTE : 0;
    is->seek_req = true;
  }
  is->continue_read_thread.notify_all();
}

// Returns 0 when the stream's decoder runs and a negative value otherwise. The global FFmpeg lock
// is held throughout, as it is when a component is closed.
int OpenStreamComponent(TMovieState* is, int inputIndex, int streamIndex) {
  TMutexLocker codecLock(GetFFmpegLock());
  if (is->abort_request.load()) return -1;
  if (inputIndex < 0 || inputIndex >= int(is->inputs.size())) return -1;
  AVFormatContext* ic = is->inputs[size_t(inputIndex)];
  if (streamIndex < 0 || streamIndex >= int(ic->nb_streams)) return -1;
  AVStream* st = ic->streams[streamIndex];
  AVCodecContext* avctx = avcodec_alloc_context3(nullptr);
  if (!avctx) return AVERROR(ENOMEM);
  int ret = avcodec_parameters_to_context(avctx, st->codecpar);
  if (ret < 0) {
    avcodec_free_context(&avctx);
    return ret;
  }
  // DecodeFrame rescales audio times from this base, so it has to be set before decoding starts.
  avctx->pkt_timebase = st->time_base;
  const AVCodec* codec = avcodec_find_decoder(avctx->codec_id);
  if (!codec) {
    KES_LOG(kLogError, "No codec could be found with id %d", int32_t(avctx->codec_id));
    avcodec_free_context(&avctx);
    return -1;
  }
  avctx->codec_id = codec->id;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "threads", is->decoder_threads.c_str(), 0);
  ret = avcodec_open2(avctx, codec, &opts);
  if (ret >= 0) {
    // avcodec_open2 takes the options it knows out of the dictionary, so an entry left over is one
    // it did not recognise. That counts as a failure, and the codec is freed below.
    if (const AVDictionaryEntry* left = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
      KES_LOG(kLogError, "Option %s not found.", left->key);
      ret = AVERROR_OPTION_NOT_FOUND;
    }
  }
  av_dict_free(&opts);
  if (ret < 0) {
    avcodec_free_context(&avctx);
    return ret;
  }
  is->eof = false;
  // Undoes the AVDISCARD_ALL that CloseStreamComponent sets, so the demuxer delivers this stream's
  // packets again.
  st->discard = AVDISCARD_DEFAULT;

  switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      const int channels = avctx->ch_layout.nb_channels;
      AVChannelLayout layout{};
      // The output has one or two channels. More than two are mixed down to stereo, a known mono
      // or stereo layout is kept, and an unspecified one is chosen by the channel count.
      if (channels > 2) {
        layout = AV_CHANNEL_LAYOUT_STEREO_DOWNMIX;
      } else if (avctx->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && channels > 0) {
        av_channel_layout_copy(&layout, &avctx->ch_layout);
      } else if (channels == 1) {
        layout = AV_CHANNEL_LAYOUT_MONO;
      } else {
        layout = AV_CHANNEL_LAYOUT_STEREO;
      }
      auto& tgt = is->audio_tgt;
      tgt.fmt = AV_SAMPLE_FMT_S16;
      tgt.freq = kTargetRate;
      av_channel_layout_uninit(&tgt.ch_layout);
      // The old layout was released just above, and the assignment hands the new one over, so
      // `layout` is not released separately.
      tgt.ch_layout = layout;
      // For 16-bit stereo a sample frame is 4 bytes and a second is 176400; for mono they are 2
      // and 88200.
      tgt.frame_size = av_samples_get_buffer_size(nullptr, layout.nb_channels, 1, tgt.fmt, 1);
      tgt.bytes_per_sec = av_samples_get_buffer_size(nullptr, layout.nb_channels, tgt.freq, tgt.fmt, 1);
      if (tgt.frame_size < 1 || tgt.bytes_per_sec < 1) {
        KES_LOG(kLogError, "av_samples_get_buffer_size failed");
        avcodec_free_context(&avctx);
        return -1;
      }
      is->audio_hw_buf_size = 1024;
      av_channel_layout_uninit(&is->audio_src.ch_layout);
      is->audio_src.fmt = tgt.fmt;
      is->audio_src.freq = tgt.freq;
      av_channel_layout_copy(&is->audio_src.ch_layout, &tgt.ch_layout);
      is->audio_buf_size = 0;
      is->audio_buf_index = 0;
      // About 0.794, the factor whose 20th power is 0.01: a difference measured 20 rounds ago
      // keeps a hundredth of its weight in the average.
      is->audio_diff_avg_coef = std::exp(std::log(0.01) / 20);
      is->audio_diff_avg_count = 0;
      // The buffer's length in seconds: 1024 / 176400 is about 0.0058 for stereo.
      is->audio_diff_threshold = double(is->audio_hw_buf_size) / tgt.bytes_per_sec;
      is->audio_st = st;
      InitDecoder(is->auddec, avctx, is->audioq, is->continue_read_thread);
      // For formats with these seek limits and no read_seek of their own, the stream's start time
      // becomes the pts from which DecodeFrame counts after a flush.
      if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
          !ic->iformat->read_seek) {
        is->auddec.start_pts = st->start_time;
        is->auddec.start_pts_tb = st->time_base;
      }
      if (!StartDecoder(is->auddec, AudioDecodeThread, is)) return -1;
      // Set once the decoder runs, because StartAudioOutput on the main thread takes an index of 0
      // or more as leave to start the output.
      is->audio_stream = streamIndex;
      break;
    }
    case AVMEDIA_TYPE_VIDEO:
      // VideoDecodeThread reads video_st as it begins, so it is set before the thread starts. The
      // stream index is set early too, and taken back if the start fails.
      is->video_st = st;
      InitDecoder(is->viddec, avctx, is->videoq, is->continue_read_thread);
      is->video_stream = streamIndex;
      if (!StartDecoder(is->viddec, VideoDecodeThread, is)) {
        is->video_stream = -1;
        return -1;
      }
      is->queue_attachments_req = true;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      is->subtitle_st = st;
      InitDecoder(is->subdec, avctx, is->subtitleq, is->continue_read_thread);
      if (!StartDecoder(is->subdec, SubtitleDecodeThread, is)) return -1;
      is->subtitle_stream = streamIndex;
      break;
    default:
      avcodec_free_context(&avctx);
      return -1;
  }
  return 0;
}

// Stops one stream and leaves the others running. An index out of range is ignored. The decoder is
// joined before its codec is freed, and the stream's index and pointer are cleared after that.
void CloseStreamComponent(TMovieState* is, int inputIndex, int streamIndex) {
  TMutexLocker codecLock(GetFFmpegLock());
  if (inputIndex < 0 || inputIndex >= int(is->inputs.size())) return;
  AVFormatContext* ic = is->inputs[size_t(inputIndex)];
  if (streamIndex < 0 || streamIndex >= int(ic->nb_streams)) return;
  AVStream* st = ic->streams[streamIndex];
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      AbortDecoder(is->auddec, is->sampq);
      DestroyDecoder(is->auddec);
      // The resampler and its buffer belong to the audio output, which
      // CloseMovieStream joins before it frees them.
      is->audio_stream = -1;
      is->audio_st = nullptr;
      break;
    case AVMEDIA_TYPE_VIDEO:
      AbortDecoder(is->viddec, is->pictq);
      DestroyDecoder(is->viddec);
      is->video_stream = -1;
      is->video_st = nullptr;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      AbortDecoder(is->subdec, is->subpq);
      DestroyDecoder(is->subdec);
      is->subtitle_stream = -1;
      is->subtitle_st = nullptr;
      break;
    default:
      break;
  }
  // Tells the demuxer to skip this stream's packets, which no decoder would take any more.
  st->discard = AVDISCARD_ALL;
}
