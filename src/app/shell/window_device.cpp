/*
 * Picks the graphics device, opens the window for it and brings the graphics manager up on the
 * pair. ChooseGraphicsDevice has to come first, since OpenWindowAndDevice works on the global
 * GraphicsDevice and on the window flags already in PlayerState. When a device does not start, the
 * opening goes on from Direct3D 11 to Direct3D 9 and from there to OpenGL, which gets a new
 * window. A refused render size ends this chain at once. The window is held in both
 * PlayerState.Window and MainWindow, which are set and cleared together.
 */
#include "app/shell/window_device.h"

#include <SDL.h>

#include <algorithm>

#include "app/shell/player_state.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/log.h"
#include "render/d3d/d3d11_api.h"
#include "render/d3d11/d3d11_device.h"
#include "render/d3d9/d3d9_device.h"
#include "render/gl/gl_device.h"
#include "render/graphics_manager.h"

namespace {

#include "app/shell/window_icon.inc"

// GraphicsDevice owns its device until the graphics manager's destructor
// deletes it.
void SetDevice(TGraphicsSubSystem* device) {
  // Callers pass a device that is already constructed, so the old and the new one exist together
  // for a moment. Passing null deletes the old one; deleting a null device does nothing.
  delete GraphicsDevice;
  GraphicsDevice = device;
}

// Whether Direct3D 11 is there. On this platform the loader finds nothing
// and loads nothing; a module that a test installed is kept until the next
// probe, as the library would stay loaded.
bool Direct3D11Available() {
  static std::unique_ptr<d3d11::TModule> module;
  module = d3d11::LoadModule("d3d11.dll");
  return module != nullptr;
}

void ChooseAutomatically() {
  if (Direct3D11Available()) {
    KES_LOG(kLogInfo, "Using DX11 Subsystem");
    SetDevice(new TGraphicsSubSystemDX11());
  } else {
    KES_LOG(kLogInfo, "Using GL Subsystem as fallback");
    SetDevice(new TGraphicsSubSystemGL());
  }
}

bool CreateWindow(const TPoint& size, uint32_t flags) {
  const std::string title = Utf8FromWide(PlayerState.GameName);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                        SDL_WINDOWPOS_CENTERED_DISPLAY(0), size.x, size.y, flags);
  // Both pointers are set even when creation failed, so that null then stands for "no window" in
  // each of them.
  PlayerState.Window = window;
  MainWindow = window;
  if (!window) {
    KES_LOG(kLogError,
            "problem with SDL_SetVideoMode (%d, %d): %s. Make sure your screen color depth is set to 32 "
            "bit.",
            size.x, size.y, SDL_GetError());
    return false;
  }
  return true;
}

bool CreateGLContext() {
  // May be called repeatedly: a context that exists is kept. DestroyWindow clears the pointer, so
  // that the next window gets a context of its own.
  if (PlayerState.GLContext) return true;
  PlayerState.GLContext = SDL_GL_CreateContext(PlayerState.Window);
  return PlayerState.GLContext != nullptr;
}

void DestroyWindow() {
  // The context goes before the window it was made for. The pointers are cleared afterwards, which
  // makes a second call do nothing.
  if (PlayerState.GLContext) {
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(PlayerState.GLContext));
    PlayerState.GLContext = nullptr;
  }
  if (PlayerState.Window) SDL_DestroyWindow(PlayerState.Window);
  PlayerState.Window = nullptr;
  MainWindow = nullptr;
}

// Set when the render size was refused: another device would refuse it too.
bool renderSizeRefused = false;

bool InitManager(TGraphicsManager& manager, const TPoint& windowSize, const TPoint& gameResolution) {
  // The device reports its limit only once it runs; the render targets of
  // the game's size are made after this check.
  if (!manager.CreateDeviceObjects()) return false;
  // Without a device the limit is 0, and RenderSizeFitsDevice then refuses every size.
  const int32_t limit = GraphicsDevice ? GraphicsDevice->GetMaxTextureSize() : 0;
  if (!RenderSizeFitsDevice(gameResolution, limit)) {
    KES_LOG(kLogError,
            "The game's resolution %dx%d cannot be rendered: the graphics device takes 1 to %d pixels per side.",
            gameResolution.x, gameResolution.y, std::min(limit, kLargestRenderAxis));
    // Tells OpenWindowAndDevice that the size was at fault and not the device, so that it does not
    // try the next device.
    renderSizeRefused = true;
    return false;
  }
  TPoint renderSize = gameResolution;
  return manager.Init(windowSize, renderSize, PlayerState.GameViewport);
}

void SetIcon() {
  // The surface uses the icon's array in place, with rows of 4 bytes per pixel. SDL_FreeSurface
  // therefore frees the surface but not the pixels.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<unsigned char*>(kWindowIconPixels), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  // A missing icon is no reason to end the start.
  if (!icon) return;
  SDL_SetWindowIcon(PlayerState.Window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

void ChooseGraphicsDevice(int32_t deviceCode) {
  switch (deviceCode) {
    case 1:
      KES_LOG(kLogInfo, "Using GL Subsystem");
      SetDevice(new TGraphicsSubSystemGL());
      return;
    case 2:
      KES_LOG(kLogInfo, "Using DX9 Subsystem");
      SetDevice(new TGraphicsSubSystemDX9());
      return;
    case 3:
      KES_LOG(kLogInfo, "Using DX11 Subsystem");
      if (Direct3D11Available()) {
        SetDevice(new TGraphicsSubSystemDX11());
      } else {
        KES_LOG(kLogInfo, "Cant load DX11, falling back to GL");
        SetDevice(new TGraphicsSubSystemGL());
      }
      return;
    case 5:
      KES_LOG(kLogWarning, "There is no Metal device on this system; choosing the device automatically");
      ChooseAutomatically();
      return;
    default:
      ChooseAutomatically();
      return;
  }
}

// The cast of a null pointer gives null, so the answer is false while there is no device.
bool IsOpenGLDevice() { return dynamic_cast<TGraphicsSubSystemGL*>(GraphicsDevice) != nullptr; }

void DestroyWindowAndDevice() {
  // The device is deleted while the window and the GL context it may draw to still exist.
  SetDevice(nullptr);
  DestroyWindow();
}

TPoint WindowSizeForMode(int32_t resolutionMode, bool fullscreen, const TPoint& customSize,
                         const TPoint& gameResolution, const TPoint& desktopSize) {
  switch (resolutionMode) {
    case 3:
      return customSize;
    case 1:
    case 2:
      // A game of 1280x720 on a desktop of 1920x1080 gets a window of 1920x1080 in fullscreen and
      // of 1280x720 otherwise.
      return fullscreen ? desktopSize : gameResolution;
    default:
      return gameResolution;
  }
}

uint32_t WindowFlagsFor(bool fullscreen, bool resizable, bool openGL) {
  uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  if (resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (openGL) flags |= SDL_WINDOW_OPENGL;
  return flags;
}

bool RenderSizeFitsDevice(const TPoint& renderSize, int32_t deviceLimit) {
  // The smaller of the two limits holds: a device that takes 8192 refuses 10000x1000, and one that
  // takes 32768 is still held to 16384.
  const int32_t limit = std::min(deviceLimit, kLargestRenderAxis);
  return renderSize.x >= 1 && renderSize.y >= 1 && renderSize.x <= limit && renderSize.y <= limit;
}

TPoint LimitWindowSize(const TPoint& requested, const TPoint& display) {
  const auto axis = [](int32_t wanted, int32_t shown) {
    constexpr int32_t kLargestAxis = 16384;
    // A display that reports 0 or less sets no bound of its own. The limit is therefore at least
    // 1, which std::clamp needs, as its lower bound must not exceed its upper one.
    const int32_t limit = shown > 0 ? std::min<int32_t>(shown, kLargestAxis) : kLargestAxis;
    return std::clamp(wanted, 1, limit);
  };
  // Each axis is limited alone, so the proportions may change: 3000x0 on a display of 1920x1080
  // becomes 1920x1.
  const TPoint limited{axis(requested.x, display.x), axis(requested.y, display.y)};
  if (limited != requested) {
    KES_LOG(kLogWarning, "The window size %dx%d does not fit the display; the window is %dx%d.", requested.x,
            requested.y, limited.x, limited.y);
  }
  return limited;
}

bool OpenWindowAndDevice(const TPoint& windowSize, const TPoint& gameResolution, int32_t brightness,
                         int32_t deviceCode, TGraphicsManager& manager) {
  (void)deviceCode;  // the device was made from it already; kept for the caller's record
  const float brightnessFactor = float(brightness) / 100.0f;
  BeginMemoryCheckpoint(u"GL Window");
  // SDL reads these attributes when it creates the window and the context, so they have to be set
  // before CreateWindow. They are requests; what was really obtained is logged further down.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  if (!CreateWindow(windowSize, PlayerState.WindowFlags)) {
    EndMemoryCheckpoint();
    return false;
  }
  // The context has to be there before InitManager, because the OpenGL device can make its objects
  // only with a current context. A failure here is not checked; CreateGLContext is tried again
  // below.
  if (IsOpenGLDevice()) CreateGLContext();
  EndMemoryCheckpoint();

  // The flag is file-wide, so a refusal from an earlier opening would otherwise end this one.
  renderSizeRefused = false;
  bool ready = InitManager(manager, windowSize, gameResolution);
  if (renderSizeRefused) return false;
  // Direct3D 9 is tried in the same window; only the step to OpenGL needs another one.
  if (!ready && dynamic_cast<TGraphicsSubSystemDX11*>(GraphicsDevice)) {
    KES_LOG(kLogInfo, "DX11 failed to initialize, trying DX9");
    SetDevice(new TGraphicsSubSystemDX9());
    ready = InitManager(manager, windowSize, gameResolution);
  }
  // Direct3D 9 cannot run here either, so a chosen Direct3D 9 takes the
  // same road to OpenGL instead of ending start-up.
  if (!ready && dynamic_cast<TGraphicsSubSystemDX9*>(GraphicsDevice)) {
    KES_LOG(kLogInfo, "DX9 failed to initialize, trying GL");
    // The device goes before its window. The window is made anew because SDL_WINDOW_OPENGL has to
    // be given at its creation.
    SetDevice(nullptr);
    DestroyWindow();
    if (!CreateWindow(windowSize, PlayerState.WindowFlags | SDL_WINDOW_OPENGL)) return false;
    SetDevice(new TGraphicsSubSystemGL());
    CreateGLContext();
    ready = InitManager(manager, windowSize, gameResolution);
  }
  if (!ready) {
    KES_LOG(kLogError, "problem with initialization of graphics interface: %s", SDL_GetError());
    KES_LOG(kLogError, "Make sure graphics driver is up-to-date.");
    return false;
  }

  SetIcon();
  if (IsOpenGLDevice()) {
    // Does nothing when the context already exists.
    CreateGLContext();
    // One buffer swap per vertical retrace. The setting belongs to the current context, so it has
    // to follow the context's creation.
    SDL_GL_SetSwapInterval(1);
  }
  EndMemoryCheckpoint();
  if (IsOpenGLDevice()) {
    int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, doubleBuffer = 0, accelerated = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
    SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &accelerated);
    KES_LOG(kLogInfo,
            "red, green, blue, alpha, depth size: <%d, %d, %d, %d, %d>, doublebuffer <%d>, accelerated <%d>",
            red, green, blue, alpha, depth, doubleBuffer, accelerated);
  }
  // A brightness of 100 gives exactly 1.0 and leaves the window untouched. A failure is logged but
  // does not end the start.
  if (brightnessFactor != 1.0f && SDL_SetWindowBrightness(PlayerState.Window, brightnessFactor) != 0) {
    KES_LOG(kLogError, "Unable to set brightness: %s", SDL_GetError());
  }
  return true;
}

void ResizeWindowDevice(TGraphicsManager& manager, int32_t width, int32_t height, bool fullscreen,
                        const TPoint& gameResolution) {
  // The device learns its new size before the manager fits the viewport into it.
  if (GraphicsDevice) GraphicsDevice->SetSize(width, height, fullscreen);
  PlayerState.GameResolution = gameResolution;
  TPoint renderSize = gameResolution;
  manager.SetRenderSize(TPoint{width, height}, renderSize, PlayerState.GameViewport);
}
