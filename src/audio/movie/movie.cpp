/*
 * Runs a movie from the owner's side: each TMovie wraps a TMovieState, which Init allocates, Open
 * fills and hands to the stream code, and Close or the destructor tears down. Init has to come
 * first, because Open refuses a null State. Draw and Refresh both advance the player through
 * RefreshMovie and close the movie themselves once that reports the end. A process-wide list holds
 * the movies from construction until they are closed or destroyed, and a separate static record
 * holds the preview window.
 */
#include "audio/movie/movie.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie_settings.h"
#include "audio/movie/movie_state.h"
#include "audio/sound/audio_device.h"
#include "audio/sound/sound_interface.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "objectmodel/load_progress.h"
#include "render/gl/gl_device.h"
#include "render/graphics_manager.h"

#include "foundation/platform/ffmpeg_api.h"

namespace {

constexpr int kPreviewWidth = 854;
constexpr int kPreviewHeight = 510;
constexpr const char* kPreviewTitle = "kesplayer - simple preview player";

// A function-local static is built on first use, so the list exists even for a movie constructed
// during static initialization.
std::vector<TMovie*>& MovieList() {
  static std::vector<TMovie*> list;
  return list;
}

// A volume (0..100) the sound interface answers; full when it does not.
int32_t AskVolume(TSoundInterface& sound, uint32_t code) {
  TSignalRecord record;
  record.code = code;
  TSignalAnswer answer;
  sound.HandleSignal(record, answer);
  // Only an answer carrying the asked code counts; an interface that leaves the signal unanswered
  // must not silence the movie.
  return answer.code == code ? answer.value : 100;
}

// A movie-container name (kind 3, a container number of 0 or more) of a
// protected game: its file's head is scrambled.
bool IsProtectedMovieName(const TString& name) {
  TContainerRef ref;
  return ParseContainerName(name, ref) && ref.kind == kContainerMovies && ref.container >= 0;
}

struct TPreview {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  TGraphicsManager* manager = nullptr;
  bool sdlStarted = false;
};

TPreview& Preview() {
  static TPreview preview;
  return preview;
}

}  // namespace

const std::vector<TMovie*>& OpenedVideos() { return MovieList(); }

TMovie::TMovie() { MovieList().push_back(this); }

// A movie destroyed without Close would leave its pointer in the list and
// its threads running on a freed state: both are stopped here.
TMovie::~TMovie() {
  std::vector<TMovie*>& list = MovieList();
  const auto at = std::find(list.begin(), list.end(), this);
  if (at != list.end()) list.erase(at);
  if (State) {
    CloseMovieStream(State.get());
    if (State->texture && State->output) State->output->DestroyVideoFrame(State->texture);
  }
}

bool TMovie::Init(bool embedded) {
  // Every later call goes through State, so a movie without FFmpeg stops here.
  if (!kes::ffmpeg::Load()) return false;
  // With nothrow a failed allocation becomes a null State and a false result instead of an
  // exception.
  State.reset(new (std::nothrow) TMovieState);
  if (!State) return false;
  State->embedded = embedded;
  return true;
}

bool TMovie::Open(const TMovieOptions& options) {
  // A running player would get a second read thread on the same state.
  if (!State || State->read_tid) return false;
  TMovieState* is = State.get();
  // Both callbacks look up the member when they run, so a handler assigned after Open is still
  // called. Capturing this is possible because a TMovie can be neither copied nor moved.
  is->onDrawOverlay = [this] {
    if (OnDrawOverlay) OnDrawOverlay();
  };
  is->onFrameDrawn = [this] {
    if (OnFrameDrawn) OnFrameDrawn();
  };
  {
    // Events queued before this opening must not act on the new stream.
    std::lock_guard<std::mutex> hold(is->events.mutex);
    is->events.count = 0;
  }
  ResetMovieOptions(is);
  BlackScreenAfter = options.blackScreenAfter;
  Unprotected = false;

  // Starts from the stored settings, so a field that is not assigned below keeps its value from
  // the previous opening.
  TMovieSettings settings = GetMovieSettings();
  if (options.soundInterface) {
    const int32_t movie = AskVolume(*options.soundInterface, soundsignal::kMovieVolume);
    const int32_t global = AskVolume(*options.soundInterface, soundsignal::kGlobalVolume);
    // With a movie volume of 80 and a global volume of 50 this stores 50. MovieGain relies on the
    // smaller value being stored here: it divides by the listener gain, 0.5 / 0.5 = 1.
    settings.movieVolume = std::min(movie, global);
    settings.soundInterface = options.soundInterface;
  }
  settings.fontManager = options.fontManager;
  settings.subtitleX = options.subtitleX;
  settings.subtitleY = options.subtitleY;
  settings.subtitleLanguage = options.subtitleLanguage;
  settings.audioLanguage = options.audioLanguage;
  settings.windowWidth = options.width;
  settings.windowHeight = options.height;
  settings.pausePicture = options.pausePicture;
  settings.subtitleFontId = options.subtitleFontId;
  // The settings are shared by all movies, and the sound thread reads them again on every pass, so
  // this also reaches a movie that is already playing.
  SetMovieSettings(settings);
  av_log_set_flags(AV_LOG_SKIP_REPEATED);

  TString name = options.fileName;
  NormalizePath(name);
  // A protected movie is unscrambled as it is read: the file on disk is
  // never changed, so a crash cannot leave it half protected, two movies of
  // one container cannot undo each other, and read-only installs play.
  TString containerPath;
  is->password.clear();
  if (options.isProtected && IsProtectedMovieName(name) && GetMovieFilePath(name, containerPath)) {
    PlayingPath = GetFullPath(containerPath);
    is->password = GetMoviePassword();
  } else if (GetMovieFilePath(name, containerPath)) {
    PlayingPath = GetFullPath(containerPath);
  } else {
    // The name does not resolve to a movie file, so it is taken as an ordinary path.
    PlayingPath = GetFullPath(name);
  }
  // Stored before the stream opens and kept with the state: the texture is later destroyed through
  // this pointer, whatever output is installed by then.
  is->output = &GetMovieOutput();

  const std::string path = Utf8FromWide(PlayingPath);
  // After a failure the local pointer dangles, so nothing may use it before the State test below.
  // Another attempt needs Init again.
  if (!OpenMovieStream(is, path.c_str(), nullptr)) State.reset();
  GivenName = options.fileName;
  if (!State) return false;
  EnsureAudioDevice();
  is->width = options.width;
  is->height = options.height;
  return true;
}

bool TMovie::Draw(float x, float y, float width, float height) {
  if (!State) return false;
  // RefreshMovie takes no coordinates, so the rectangle has to be in the state before the call.
  State->rect_x = x;
  State->rect_y = y;
  State->rect_w = width;
  State->rect_h = height;
  if (RefreshMovie(State.get(), true)) return true;
  Close();
  return false;
}

bool TMovie::Refresh() {
  if (!State) return false;
  if (RefreshMovie(State.get(), false)) return true;
  Close();
  return false;
}

void TMovie::Close() {
  std::vector<TMovie*>& list = MovieList();
  const auto at = std::find(list.begin(), list.end(), this);
  if (at != list.end()) list.erase(at);
  if (State) {
    // The stream goes first, so that its threads have stopped before the texture and then the
    // state they work on are released.
    CloseMovieStream(State.get());
    if (State->texture && State->output) State->output->DestroyVideoFrame(State->texture);
    State->texture = nullptr;
    State.reset();
  }
  // Beginning and ending a frame with nothing drawn between them replaces the last picture. The
  // output is asked for anew because the state that held its pointer is gone by now.
  if (BlackScreenAfter) {
    TMovieOutput& output = GetMovieOutput();
    output.LockRenderer();
    output.BeginFrame();
    output.EndFrame();
    output.UnlockRenderer();
  }
}

void TMovie::Pause() {
  // TogglePause flips the state, so without this test a second Pause would resume the movie.
  if (!State || State->paused.load()) return;
  TogglePause(State.get());
  State->step = false;
}

void TMovie::Resume() {
  if (!State || !State->paused.load()) return;
  TogglePause(State.get());
  State->step = false;
}

void TMovie::Seek(float seconds) {
  // While an earlier seek is still pending, a new one is dropped, not queued.
  if (!State || State->seek_req.load()) return;
  // Milliseconds, truncated; a time that is not a number (or beyond any
  // movie's length) has no target to seek to.
  const float ms = seconds * 1000.0f;
  // The bound also keeps the product below in range: 9.0e15 * 1000 is 9.0e18, under the 64-bit
  // limit of about 9.22e18.
  if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15f) return;
  // The cast comes before the multiplication, so the target is a whole millisecond in
  // microseconds: 12.3456 s gives 12345 ms and then 12345000.
  RequestSeek(State.get(), int64_t(ms) * 1000, 0, false);
}

float TMovie::GetTime() {
  if (!State || State->video_stream.load() < 0) return 0;
  // The audio clock when the movie has sound, else the clock that stands in
  // for it; none is running yet right after a start or a seek.
  const double time = GetMasterClock(State.get());
  return std::isnan(time) ? 0.0f : float(time);
}

float TMovie::GetDuration() {
  if (!State || State->eof.load()) return 0;
  const int64_t duration = State->duration.load();
  if (duration == AV_NOPTS_VALUE || duration <= 0) return 0;
  // The integer division drops the part below a millisecond: 12345678 microseconds become 12345
  // and then 12.345 seconds.
  return float(duration / 1000) / 1000.0f;
}

int32_t TMovie::GetWidth() { return State ? State->width.load() : 0; }

int32_t TMovie::GetHeight() { return State ? State->height.load() : 0; }

void TMovie::SetBlend(int32_t mode) {
  if (State) State->blend = mode;
}

void TMovie::SetColor(const TColor& colour) {
  if (!State) return;
  // Red ends up in the lowest byte and alpha in the highest: r 0x11, g 0x22, b 0x33, a 0x44 give
  // 0x44332211. The shifts are done unsigned so that a large alpha does not overflow a signed int.
  State->colour = int32_t(uint32_t(colour.r) | uint32_t(colour.g) << 8 | uint32_t(colour.b) << 16 |
                          uint32_t(colour.a) << 24);
}

void TMovie::SetLoop(bool loop) {
  if (State) State->loop = loop;
}

bool TMovie::HandleEvent(const SDL_Event& event) {
  if (!State) return false;
  return HandleMovieEvent(State.get(), event, EngineSettings.moviePauseAllowed);
}

bool TMovie::OpenPreviewWindow() {
  TPreview& p = Preview();
  if (SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
    KES_LOG(kLogError, "Unable to open SDL: %s", SDL_GetError());
    return false;
  }
  if (p.window || p.context) {
    // SDL counts the starts of a subsystem, so this only balances the call above and leaves the
    // existing window's subsystems running.
    SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    KES_LOG(kLogError, "problem to create SDL window - already exists");
    return false;
  }
  // Set before the window is made, so that ClosePreviewWindow shuts SDL down even when the
  // creation fails.
  p.sdlStarted = true;
  p.window = SDL_CreateWindow(kPreviewTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPreviewWidth,
                              kPreviewHeight, SDL_WINDOW_OPENGL);
  if (!p.window) {
    KES_LOG(kLogError, "problem with SDL_SetVideoMode: %s", SDL_GetError());
    return false;
  }
  p.context = SDL_GL_CreateContext(p.window);
  if (!p.context) {
    KES_LOG(kLogError, "problem with SDL_Context: %s", SDL_GetError());
    SDL_DestroyWindow(p.window);
    p.window = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(p.window, p.context);
  SDL_GL_SetSwapInterval(1);
  MainWindow = p.window;
  delete GraphicsDevice;
  GraphicsDevice = new TGraphicsSubSystemGL();
  p.manager = new TGraphicsManager(false, false, 0, 1, 0, false, false, false, kPreviewWidth, kPreviewHeight);
  GraphicsManager = p.manager;
  TPoint renderSize{kPreviewWidth, kPreviewHeight};
  TRect viewport;
  // On failure the window, context and manager stay in the record; ClosePreviewWindow releases
  // them, and until then another opening is refused.
  if (!p.manager->Init({kPreviewWidth, kPreviewHeight}, renderSize, viewport)) {
    KES_LOG(kLogError, "problem with initialization of graphics interface: %s", SDL_GetError());
    return false;
  }
  return true;
}

// Undoes as much of OpenPreviewWindow as succeeded, in reverse order. The manager goes first
// because releasing GL objects needs the context, and the context goes before its window. Clearing
// each field makes a second call harmless.
void TMovie::ClosePreviewWindow() {
  TPreview& p = Preview();
  // The manager deletes the device with it.
  delete p.manager;
  p.manager = nullptr;
  if (p.context) SDL_GL_DeleteContext(p.context);
  p.context = nullptr;
  if (p.window) {
    if (MainWindow == p.window) MainWindow = nullptr;
    SDL_DestroyWindow(p.window);
  }
  p.window = nullptr;
  if (p.sdlStarted) SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  p.sdlStarted = false;
}
