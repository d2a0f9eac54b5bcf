// The main thread's half of the player: the event stack, picture buffers and
// the texture, the refresh loop that shows pictures when they are due, and
// the drawing of the picture, the pause picture and the subtitles.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/movie/movie_output.h"
#include "audio/movie/movie_settings.h"
#include "audio/movie/movie_state.h"
#include "foundation/log.h"
#include "objectmodel/load_progress.h"

#include "foundation/platform/ffmpeg_api.h"

namespace {

// Each call to RefreshMovie pushes a refresh event and pops the event stack until something has
// been drawn or the movie quits; a refresh goes through RefreshVideo, which compares clocks, picks
// the picture that is due and has it drawn. QueuePicture runs on the video decoder's thread: it
// takes a free entry of pictq, posts an allocate event, waits until HandleAllocatePicture has
// given the entry a buffer, then fills and publishes it. The two threads share the entry's
// allocated flag under pictq.mutex. Subtitles come from a queue of their own, are reduced to plain
// text and go to the font manager as a signal.
constexpr double kSyncThresholdMin = 0.04;
// In seconds. TargetDelay keeps its threshold between these two bounds, so a delay of 0.033 gives
// 0.04 and one of 0.2 gives 0.1. RefreshVideo uses the upper bound too, as the lag at which it
// gives up catching up.
constexpr double kSyncThresholdMax = 0.1;
// A picture ahead of the master with a longer delay than this is held by the exact difference;
// with a shorter one its delay is doubled.
constexpr double kFrameDupThreshold = 0.1;

// Gives the pts as it was last stored, with no elapsed time added. It may be NaN, which the
// subtitle comparisons below allow for.
double ClockPts(const TMovieClock& c) {
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.pts;
}

// Last in, first out: an allocate event pushed after a refresh is handled before it. On an empty
// stack `code` is left as it was.
bool PopMovieEvent(TMovieState* is, uint32_t& code) {
  std::lock_guard<std::mutex> hold(is->events.mutex);
  if (is->events.count == 0) return false;
  code = is->events.codes[--is->events.count];
  return true;
}

// Called on many refreshes but acts once per opened movie. The flag is set even when the thread
// could not be made, so a failure is logged once and not tried again at each refresh.
void StartAudioOutput(TMovieState* is) {
  if (is->audio_output_started.load() || is->audio_stream.load() < 0) return;
  is->audio_output_tid = SDL_CreateThread(MovieAudioOutputThread, "ffmpeg AL", is);
  if (!is->audio_output_tid) KES_LOG(kLogError, "SDL_CreateThread(): %s", SDL_GetError());
  is->audio_output_started = true;
}

// Serves the entry at the write index, the one QueuePicture is waiting for. An early return leaves
// `allocated` false, and the waiting decoder then posts the event again.
void HandleAllocatePicture(TMovieState* is) {
  StartAudioOutput(is);
  if (is->quit.load()) return;
  TMovieFrame* vp;
  {
    // A stale event can come after the entry was allocated.
    std::lock_guard<std::mutex> hold(is->pictq.mutex);
    vp = &is->pictq.entries[is->pictq.windex];
    if (vp->allocated) return;
  }
  if (vp->picture && (vp->buffer_width != vp->width || vp->buffer_height != vp->height)) {
    // The picture size changed: the entry gets a buffer of the new size.
    for (auto it = is->picture_buffers.begin(); it != is->picture_buffers.end(); ++it) {
      if (*it == vp->picture) {
        av_free(*it);
        // picture_buffers owns the buffers and CloseMovieStream frees what it still lists, so a
        // buffer freed here has to leave the list or it would be freed twice.
        is->picture_buffers.erase(it);
        break;
      }
    }
    vp->picture = nullptr;
  }
  if (!vp->picture) {
    if (int(is->picture_buffers.size()) >= kMaxPictureBuffers) return;
    // Sized for RGB24 without row padding, which also holds the smaller planar layout: 640 x 360
    // takes 691200 bytes as RGB and 345600 as YUV 4:2:0. QueuePicture can therefore write either
    // kind without a new allocation.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGB24, vp->width, vp->height, 1);
    if (bytes <= 0) return;
    auto* buffer = static_cast<uint8_t*>(av_malloc(size_t(bytes)));
    if (!buffer) return;
    is->picture_buffers.push_back(buffer);
    vp->picture = buffer;
    vp->buffer_width = vp->width;
    vp->buffer_height = vp->height;
  }
  // Made once here; DisplayVideoFrame replaces it when a picture of another size is shown.
  if (!is->texture && is->output) {
    is->texture = is->output->CreateVideoFrame(vp->width, vp->height, true);
    is->texture_width = vp->width;
    is->texture_height = vp->height;
    is->texture_created = true;
  }
  {
    // QueuePicture tests the flag under this mutex, so setting it under the same one means the
    // wake-up below cannot fall between its test and its wait.
    std::lock_guard<std::mutex> hold(is->pictq.mutex);
    vp->allocated = true;
  }
  is->pictq.cond.notify_all();
}

// Values other than 1 and 2 draw opaque. Callers put kNormal back after drawing the picture.
void ApplyBlend(TMovieState* is) {
  switch (is->blend) {
    case 1:
      is->output->SetBlend(TMovieBlend::kAdditive);
      break;
    case 2:
      is->output->SetBlend(TMovieBlend::kSourceColour);
      break;
    default:
      is->output->SetBlend(TMovieBlend::kOpaque);
      break;
  }
}

// Plain text is preferred to ASS. An ASS string with a "Dialogue:" marker is read as script lines,
// any other as a bare event, because the two have a different number of fields before the text.
void DrawSubtitleRect(TMovieState* is, const AVSubtitleRect* rect, const TMovieSettings& settings) {
  TString text;
  if (rect->text && *rect->text)
    text = WideFromUtf8(rect->text);
  else if (rect->ass)
    text = std::strstr(rect->ass, "Dialogue:") ? ExtractAssText(rect->ass) : ExtractAssEventText(rect->ass);
  if (text.empty() || !settings.fontManager) return;
  TSignalRecord record;
  record.code = kSignalDrawTextLines;
  record.text = text;
  // Both coordinates at -1 ask for the default place, the middle of the width and 100 pixels above
  // the bottom: (640, 620) on a 1280 x 720 screen. If just one is -1, both are used as given.
  if (settings.subtitleX == -1 && settings.subtitleY == -1) {
    record.a = is->screen_width.load() / 2;
    record.b = is->screen_height.load() - 100;
  } else {
    record.a = settings.subtitleX;
    record.b = settings.subtitleY;
  }
  record.c = settings.subtitleFontId;
  record.d = -1;
  TSignalAnswer answer;
  settings.fontManager->Receive(record, answer);
}

// The queued subtitle that has begun by `pts`.
void DrawSubtitles(TMovieState* is, double pts, const TMovieSettings& settings) {
  if (is->subtitle_stream.load() < 0 || FrameQueueRemaining(is->subpq) <= 0) return;
  TMovieFrame* sp = FramePeek(is->subpq);
  if (!sp->hasSub) return;
  // Display times are milliseconds relative to the subtitle's pts, so a pts of 12.0 with a start
  // of 500 shows from 12.5. With a NaN clock the subtitle is drawn at once. The end is not tested
  // here; DropExpiredSubtitles removes what is over.
  if (!std::isnan(pts) && pts < sp->pts + sp->sub.start_display_time / 1000.0) return;
  for (unsigned i = 0; i < sp->sub.num_rects; ++i) DrawSubtitleRect(is, sp->sub.rects[i], settings);
}

// Removes entries from the head of the queue until one is still valid, so after a jump in time
// several may go in one call.
void DropExpiredSubtitles(TMovieState* is, double clockPts) {
  if (is->subtitle_stream.load() < 0) return;
  while (FrameQueueRemaining(is->subpq) > 0) {
    TMovieFrame* sp = FramePeek(is->subpq);
    TMovieFrame* sp2 = FrameQueueRemaining(is->subpq) > 1 ? FramePeekNext(is->subpq) : nullptr;
    // An entry stays while it belongs to the current serial, its end has not passed and its
    // successor has not begun. With a pts of 10 and an end of 3000 it goes once the clock passes
    // 13, or already after 12 if the next one starts there. Comparisons with a NaN clock are
    // false, so time alone then removes nothing.
    const bool keep = sp->serial == is->subtitleq.serial.load() &&
                      !(clockPts > sp->pts + sp->sub.end_display_time / 1000.0) &&
                      (!sp2 || !(clockPts > sp2->pts + sp2->sub.start_display_time / 1000.0));
    if (keep) break;
    FrameQueueNext(is->subpq);
  }
}

// A full-screen frame without a picture: cleared, the subtitles and the
// pause picture. Movies without pictures (and a paused movie before its
// first picture) show these, one per refresh.
void PresentWithoutPicture(TMovieState* is) {
  // An embedded movie draws inside its caller's frame, so it must not begin or end one of its own.
  if (!is->output || is->embedded) return;
  const TMovieSettings settings = GetMovieSettings();
  is->output->LockRenderer();
  is->output->BeginFrame();
  // This flag ends the loop in RefreshMovie; without it the call would go on refreshing.
  is->drawn = true;
  DrawSubtitles(is, ClockPts(is->audclk), settings);
  if (is->paused.load() && settings.pausePicture) is->output->DrawPausePicture(*settings.pausePicture);
  is->output->EndFrame();
  SetLastPresentedFrameTime(SDL_GetTicks());
  is->output->UnlockRenderer();
}

// Full screen, the picture gets a locked renderer frame of its own; embedded, it goes into the
// frame already begun, at the movie's rectangle. The early return leaves `drawn` false, so
// RefreshMovie keeps trying.
void DisplayVideoFrame(TMovieState* is, TMovieFrame* vp) {
  if (!vp->picture || !vp->allocated || !is->output) return;
  TMovieOutput& out = *is->output;
  const bool fullScreen = !is->embedded;
  if (fullScreen) {
    out.LockRenderer();
    out.BeginFrame();
  }
  is->drawn = true;
  out.SetBlend(TMovieBlend::kOpaque);
  out.DisableScissor();
  // The texture has to match the picture's size, which can change within a movie, so it is rebuilt
  // here before anything is written to it.
  if (!is->texture || is->texture_width != vp->width || is->texture_height != vp->height) {
    if (is->texture) out.DestroyVideoFrame(is->texture);
    is->texture = out.CreateVideoFrame(vp->width, vp->height, true);
    is->texture_width = vp->width;
    is->texture_height = vp->height;
    is->texture_created = true;
  }
  if (is->texture) {
    // A planar picture is converted into the texture first and drawn with null pixels; an RGB
    // picture is handed to the draw call itself.
    if (!vp->rgb) out.ConvertVideoFrameYUV(is->texture, vp->picture);
    ApplyBlend(is);
    if (fullScreen)
      out.DrawVideoFrame(is->texture, vp->rgb ? vp->picture : nullptr, -1, -1, -2, -2, is->colour);
    else
      out.DrawVideoFrame(is->texture, vp->rgb ? vp->picture : nullptr, is->rect_x, is->rect_y, is->rect_w, is->rect_h,
                         is->colour);
    // The overlay, the pause picture and the subtitles that follow must not inherit the movie's
    // own blend.
    out.SetBlend(TMovieBlend::kNormal);
  }
  if (is->onDrawOverlay) is->onDrawOverlay();
  if (is->onFrameDrawn) is->onFrameDrawn();
  const TMovieSettings settings = GetMovieSettings();
  if (is->paused.load() && settings.pausePicture) out.DrawPausePicture(*settings.pausePicture);
  DrawSubtitles(is, vp->pts, settings);
  if (fullScreen) {
    out.EndFrame();
    SetLastPresentedFrameTime(SDL_GetTicks());
    out.UnlockRenderer();
  }
}

// The time from one picture to the next, taken from their pts: 1.00 and 1.04 give 0.04. A change
// of serial gives 0, so the first picture after it is not held back. A NaN, backward or too large
// step falls back on the duration stored with the picture.
double FrameDuration(TMovieState* is, const TMovieFrame* vp, const TMovieFrame* nextvp) {
  if (vp->serial != nextvp->serial) return 0.0;
  const double duration = nextvp->pts - vp->pts;
  if (std::isnan(duration) || duration <= 0 || duration > is->max_frame_duration) return vp->duration;
  return duration;
}

// Corrects the delay when the video strays from the master clock. With a delay of 0.04 the
// threshold is 0.04: 0.05 behind gives 0, 0.05 ahead gives 0.08. With a delay of 0.2 the threshold
// is 0.1, and 0.15 ahead gives 0.35. A NaN difference, or one of max_frame_duration or more, is
// ignored.
double TargetDelay(TMovieState* is, double delay) {
  if (GetMasterSyncType(is) == TMovieSync::kVideoMaster) return delay;
  const double diff = GetClock(is->vidclk) - GetMasterClock(is);
  const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
  if (!std::isnan(diff) && std::fabs(diff) < is->max_frame_duration) {
    if (diff <= -threshold)
      delay = std::max(0.0, delay + diff);
    else if (diff >= threshold && delay > kFrameDupThreshold)
      delay = delay + diff;
    else if (diff >= threshold)
      delay = 2 * delay;
  }
  return delay;
}

// Matches the external clock to the rate at which a realtime source delivers. One short queue is
// enough to slow it, down to 0.9; speeding up, to at most 1.01, needs more than 40 packets in the
// queue of each open stream.
void UpdateExternalClockSpeed(TMovieState* is) {
  const bool audio = is->audio_stream.load() >= 0, video = is->video_stream.load() >= 0;
  const double speed = GetClockSpeed(is->extclk);
  if ((video && is->videoq.nb_packets.load() <= 10) || (audio && is->audioq.nb_packets.load() <= 10)) {
    SetClockSpeed(is->extclk, std::max(0.9, speed - 0.001));
  } else if ((!video || is->videoq.nb_packets.load() > 40) && (!audio || is->audioq.nb_packets.load() > 40)) {
    SetClockSpeed(is->extclk, std::min(1.01, speed + 0.001));
  } else if (speed != 1.0) {
    // The quotient is just the sign, so the speed moves 0.001 towards normal: 0.95 becomes 0.951
    // and 1.005 becomes 1.004. The test above keeps the divisor from being zero.
    SetClockSpeed(is->extclk, speed + 0.001 * (1.0 - speed) / std::fabs(1.0 - speed));
  }
}

void RefreshVideo(TMovieState* is) {
  std::lock_guard<std::recursive_mutex> hold(is->control_mutex);
  if (!is->paused.load() && GetMasterSyncType(is) == TMovieSync::kExternalMaster && is->realtime)
    UpdateExternalClockSpeed(is);

  // With no video stream the stored audio time drives the subtitles, and a frame without a picture
  // is shown once the streams are open.
  if (is->video_stream.load() < 0) {
    DropExpiredSubtitles(is, ClockPts(is->audclk));
    if (is->streams_opened.load()) {
      StartAudioOutput(is);
      PresentWithoutPicture(is);
    }
    is->force_refresh = false;
    return;
  }

  bool forced = is->force_refresh.load();
  if (forced) {
    std::lock_guard<std::mutex> q(is->pictq.mutex);
    // Makes the picture last shown count as not yet shown, so that it is drawn again, for example
    // when the movie is paused or the render size has changed.
    is->pictq.rindex_shown = 0;
  }
  for (;;) {
    if (FrameQueueRemaining(is->pictq) <= 0) {
      if (forced && is->paused.load() && !is->drawn) PresentWithoutPicture(is);
      break;
    }
    TMovieFrame* lastvp = FramePeekLast(is->pictq);
    TMovieFrame* vp = FramePeek(is->pictq);
    // The packet queue has moved on to a new serial, so this picture belongs to the old position
    // and is skipped without being shown.
    if (vp->serial != is->videoq.serial.load()) {
      FrameQueueNext(is->pictq);
      forced = false;
      continue;
    }
    if (!is->paused.load()) {
      // The first picture of a new serial starts the timing afresh; the old timer has no relation
      // to it.
      if (lastvp->serial != vp->serial && !forced) is->frame_timer = MovieNow();
      const double lastDuration = FrameDuration(is, lastvp, vp);
      const double delay = forced ? 0.0 : TargetDelay(is, lastDuration);
      const double time = MovieNow();
      // frame_timer is when the shown picture was due. With 100.00 and a delay of 0.04, a call at
      // 100.03 leaves the loop and one at 100.05 goes on.
      if (time < is->frame_timer + delay && !forced) break;  // not due yet
      // Adding the delay, instead of taking the present time, keeps small lateness from piling up:
      // the call at 100.05 sets 100.04. After a lag of more than 0.1 the next line starts again
      // from now, so a backlog is not rushed through.
      is->frame_timer += delay;
      if (delay > 0 && time - is->frame_timer > kSyncThresholdMax) is->frame_timer = time;
      {
        std::lock_guard<std::mutex> q(is->pictq.mutex);
        // A forced redraw shows an old picture again and must not set the clocks back to it.
        if (!forced && !std::isnan(vp->pts)) {
          SetClock(is->vidclk, vp->pts, vp->serial);
          SyncClockToSlave(is->extclk, is->vidclk);
        }
      }
      if (FrameQueueRemaining(is->pictq) > 1) {
        TMovieFrame* nextvp = FramePeekNext(is->pictq);
        const double duration = FrameDuration(is, vp, nextvp);
        const bool dropping =
            forced || is->framedrop > 0 || (is->framedrop != 0 && GetMasterSyncType(is) != TMovieSync::kVideoMaster);
        // A picture whose whole time has passed is skipped if another one waits: with a timer of
        // 100.04 and a duration of 0.04, it is dropped at 100.09. Stepping is exempt, since it has
        // to show the very next picture. A negative framedrop allows dropping unless video is the
        // master.
        if (!is->step.load() && dropping && time > is->frame_timer + duration) {
          if (!forced) ++is->frame_drops_late;
          FrameQueueNext(is->pictq);
          forced = false;
          continue;
        }
      }
      DropExpiredSubtitles(is, ClockPts(is->vidclk));
    }
    DisplayVideoFrame(is, vp);
    FrameQueueNext(is->pictq);
    // A step lets the movie run for one picture and pauses it again here.
    if (is->step.load() && !is->paused.load()) {
      TogglePause(is);
      is->step = false;
    }
    break;
  }
  is->force_refresh = false;
}

// Appends the text of one or more ASS lines to `result`. After the marker it skips `commas`
// fields, so commas in the text itself survive. With "Dialogue:" and 9, "Dialogue:
// 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Hi, you" gives "Hi, you". An empty marker takes a single
// line from the start of the text.
void AppendAssLines(const char* text, const char* marker, int commas, std::string& result, bool& any, bool& bad) {
  const size_t markerLength = std::strlen(marker);
  const char* p = text;
  while (true) {
    const char* at = markerLength ? std::strstr(p, marker) : (p == text ? p : nullptr);
    if (!at) return;
    p = at + markerLength;
    int seen = 0;
    while (*p && seen < commas) {
      if (*p == ',') ++seen;
      ++p;
    }
    // Too few fields: the callers then discard the whole result, including lines already appended.
    if (seen < commas) {
      bad = true;
      return;
    }
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    std::string line;
    int depth = 0;
    for (const char* q = p; q < end; ++q) {
      const char c = *q;
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        // A closing brace without an opening one is left out of the text and does not take the
        // depth below zero.
        if (depth > 0) --depth;
      } else if (depth > 0) {
        // inside an override block
      } else if (c == '\\') {
        // \N and \n break the line and \h gives a space; for other escapes the backslash and the
        // character after it both vanish.
        if (q + 1 < end) {
          const char n = q[1];
          if (n == 'N' || n == 'n')
            line += '\n';
          else if (n == 'h')
            line += ' ';
          ++q;
        }
      } else {
        line += c;
      }
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // `any` and not an empty `result` decides on the separator, so an empty first line still
    // counts as a line.
    if (any) result += '\n';
    result += line;
    any = true;
    p = end;
    if (!markerLength) return;
  }
}

}  // namespace

// Empty for null or empty input, when no dialogue line is found, or when one of them has too few
// fields.
TString ExtractAssText(const char* ass) {
  if (!ass || !*ass) return {};
  std::string result;
  bool any = false, bad = false;
  AppendAssLines(ass, "Dialogue:", 9, result, any, bad);
  if (bad || !any) return {};
  return WideFromUtf8(result.c_str());
}

// A bare event has 8 fields before the text, as in "0,0,Default,,0,0,0,,Hi", which gives "Hi".
TString ExtractAssEventText(const char* event) {
  if (!event || !*event) return {};
  std::string result;
  bool any = false, bad = false;
  AppendAssLines(event, "", 8, result, any, bad);
  if (bad || !any) return {};
  return WideFromUtf8(result.c_str());
}

// A code already on the stack is not added again, so repeated requests from the waiting decoder do
// not fill it. When the stack is full the code is dropped.
void PushMovieEvent(TMovieState* is, TMovieEventCode code) {
  std::lock_guard<std::mutex> hold(is->events.mutex);
  for (int i = 0; i < is->events.count; ++i)
    if (is->events.codes[i] == code) return;
  if (is->events.count < int(sizeof is->events.codes / sizeof is->events.codes[0]))
    is->events.codes[is->events.count++] = code;
}

// Returns 0 once the picture is queued and -1 on abort or failure, on which VideoDecodeThread
// ends. The pixels are copied, so the caller keeps its frame and must release it.
int QueuePicture(TMovieState* is, AVFrame* frame, double pts, double duration, int64_t pos, int serial) {
  TMovieFrame* vp = PeekWritableFrame(is->pictq);
  if (!vp) return -1;
  vp->sar = frame->sample_aspect_ratio;
  bool allocate;
  {
    std::lock_guard<std::mutex> hold(is->pictq.mutex);
    allocate =
        !vp->picture || vp->reallocate || !vp->allocated || vp->width != frame->width || vp->height != frame->height;
  }
  if (allocate) {
    {
      std::lock_guard<std::mutex> hold(is->pictq.mutex);
      // Cleared together with the change of size, under the lock, so the main thread sees an
      // unallocated entry with its new dimensions.
      vp->allocated = false;
      vp->reallocate = false;
      vp->width = frame->width;
      vp->height = frame->height;
      vp->format = frame->format;
    }
    is->width = frame->width;
    is->height = frame->height;
    PushMovieEvent(is, kMovieEventAllocatePicture);
    std::unique_lock<std::mutex> hold(is->pictq.mutex);
    // The wait is limited to 100 ms a turn so that an abort is noticed even without a wake-up. The
    // lock is let go around the push, which takes the event mutex.
    while (!vp->allocated && !is->videoq.abort.load() && !is->abort_request.load()) {
      is->pictq.cond.wait_for(hold, std::chrono::milliseconds(100));
      // The main thread may have taken the event while another was pending.
      if (!vp->allocated) {
        hold.unlock();
        PushMovieEvent(is, kMovieEventAllocatePicture);
        hold.lock();
      }
    }
    if (is->videoq.abort.load() || is->abort_request.load()) return -1;
  }
  if (!vp->picture) return -1;
  vp->format = frame->format;
  const int w = vp->width, h = vp->height;
  if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
    // Bicubic filtering is chosen for a picture narrower than the screen, bilinear for the rest.
    const int filter = w < is->screen_width.load() ? SWS_BICUBIC : SWS_BILINEAR;
    is->img_convert_ctx = sws_getCachedContext(is->img_convert_ctx, w, h, AVPixelFormat(frame->format), w, h,
                                               AV_PIX_FMT_RGB24, filter, nullptr, nullptr, nullptr);
    if (!is->img_convert_ctx) {
      KES_LOG(kLogError, "Cannot initialize the conversion context");
      is->quit = true;
      return -1;
    }
    uint8_t* dst[4] = {vp->picture, nullptr, nullptr, nullptr};
    const int dstLines[4] = {w * 3, 0, 0, 0};
    sws_scale(is->img_convert_ctx, frame->data, frame->linesize, 0, h, dst, dstLines);
    vp->rgb = true;
  } else {
    uint8_t* out = vp->picture;
    // Rows are copied one by one because FFmpeg's rows may be longer than the picture is wide,
    // while the buffer is packed: for 640 x 360, 230400 bytes of Y, then 57600 each of U and V.
    for (int y = 0; y < h; ++y, out += w)
      std::memcpy(out, frame->data[0] + ptrdiff_t(y) * frame->linesize[0], size_t(w));
    for (int plane = 1; plane <= 2; ++plane) {
      for (int y = 0; y < h / 2; ++y, out += w / 2)
        std::memcpy(out, frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], size_t(w / 2));
    }
    vp->rgb = false;
  }
  vp->pts = pts;
  vp->duration = duration;
  vp->pos = pos;
  vp->serial = serial;
  // PushFrame makes the entry visible to the main thread, so the pixels and the fields above have
  // to be complete before it.
  PushFrame(is->pictq);
  return 0;
}

// Blocks until something has been drawn, and returns false once the movie is over or null was
// passed.
bool RefreshMovie(TMovieState* is, bool embeddedDraw) {
  if (!is) return false;
  is->embedded = embeddedDraw;
  if (is->output) {
    const int rw = is->output->GetRenderWidth(), rh = is->output->GetRenderHeight();
    if (rw != is->screen_width.load() || rh != is->screen_height.load()) {
      is->screen_width = rw;
      is->screen_height = rh;
      is->force_refresh = true;
    }
  }
  is->drawn = false;
  while (!is->drawn && !is->quit.load()) {
    // A paused movie is drawn again on each call, so the screen still gets its frame.
    if (is->paused.load() && !is->force_refresh.load()) is->force_refresh = true;
    PushMovieEvent(is, kMovieEventRefresh);
    uint32_t code = 0;
    while (PopMovieEvent(is, code)) {
      if (code == kMovieEventAllocatePicture) {
        HandleAllocatePicture(is);
      } else if (code == kMovieEventRefresh) {
        if (is->quit.load()) return false;
        if (!is->paused.load() || is->force_refresh.load()) RefreshVideo(is);
      } else if (code == kMovieEventQuit) {
        CloseMovieStream(is);
        is->quit = true;
      }
    }
    // No picture was due, but the caller's frame still needs the movie: the texture is drawn with
    // what it already holds, and an embedded call never waits for the next picture.
    if (embeddedDraw && !is->drawn && !is->quit.load()) {
      if (is->output && is->texture) {
        ApplyBlend(is);
        is->output->DrawVideoFrame(is->texture, nullptr, is->rect_x, is->rect_y, is->rect_w, is->rect_h, is->colour);
        is->output->SetBlend(TMovieBlend::kNormal);
      }
      DrawSubtitles(is, ClockPts(is->vidclk), GetMovieSettings());
      is->drawn = true;
    }
    // Full screen, the next picture is not due yet; the short sleep keeps the loop from using a
    // whole core.
    if (!is->drawn && !is->quit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (is->eof.load() && !is->loop.load()) {
      is->quit = true;
      break;
    }
  }
  return !is->quit.load();
}

// True means the event is used up. Focus changes act on the pause state but return false, so
// others can still handle them. Space is used up even when pausing is not allowed.
bool HandleMovieEvent(TMovieState* is, const SDL_Event& event, bool pauseAllowed) {
  if (!is) return false;
  if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && is->paused.load()) {
      TogglePause(is);
      // Clears a pending step, which would otherwise pause the movie again after one picture.
      is->step = false;
    } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !is->paused.load()) {
      TogglePause(is);
      is->step = false;
    }
    return false;
  }
  if (event.type == SDL_KEYUP) {
    if (event.key.keysym.sym == SDLK_ESCAPE) {
      CloseMovieStream(is);
      is->quit = true;
      return true;
    }
    if (event.key.keysym.sym == SDLK_SPACE) {
      if (pauseAllowed) {
        TogglePause(is);
        is->step = false;
      }
      return true;
    }
  }
  return false;
}
