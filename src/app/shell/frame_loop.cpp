/*
 * Reduces the events of a frame to a few values in PlayerState, chiefly one pending button or
 * wheel code with the press it may end, and then hands them to the client ahead of its update and
 * drawing. RunFrame surrounds that work with checks for the end of the player and shuts everything
 * down in the frame where Running turns false. Window focus and visibility decide how much of the
 * frame runs.
 */
#include "app/shell/frame_loop.h"

#include <algorithm>
#include <cmath>

#include "app/shell/game_controller.h"
#include "app/shell/player_state.h"
#include "app/shell/quit_watchdog.h"
#include "foundation/link/editor_link.h"
#include "foundation/platform/process_globals.h"

namespace {

// SDL gives touch input its own mouse id; the game gets no button codes
// from it.
bool FromTouch(uint32_t which) { return which == SDL_TOUCH_MOUSEID; }

// The press that a release code ends; 0 for a code that is no release.
int32_t PressOf(int32_t code) {
  // The double click counts as a release because HandleButtonUp sends it when the button comes up,
  // in place of kMouseLeftUp.
  switch (code) {
    case kMouseDoubleClick:
    case kMouseLeftUp:
    case kMouseLeftUpAfterHold:
      return kMouseLeftDown;
    case kMouseRightUp:
      return kMouseRightDown;
    case kMouseMiddleUp:
      return kMouseMiddleDown;
    default:
      return 0;
  }
}

// A later button or wheel code of the same frame replaces an earlier one,
// except that a press followed by its own release in one frame (a tap, as a
// touchpad sends it) keeps the press, delivered first.
void SetPending(int32_t code) {
  TPlayerState& state = PlayerState;
  const int32_t press = PressOf(code);
  // This must read PendingMouseCode before the next line overwrites it. Left down and then left up
  // gives press 3 and code 4; left down and then wheel up leaves just code 12.
  state.PendingPressCode = press != 0 && state.PendingMouseCode == press ? press : 0;
  state.PendingMouseCode = code;
}

constexpr uint32_t kDoubleClickMs = 450;

// The profiler's categories of the game's update and of drawing the frame.
constexpr int32_t kProfileUpdate = 4;
constexpr int32_t kProfileDraw = 3;

void HandleWindowEvent(TFrameClient& client, const SDL_WindowEvent& event) {
  TPlayerState& state = PlayerState;
  switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
      state.WindowShown = true;
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      state.WindowShown = false;
      break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      SDL_Window* window = SDL_GetWindowFromID(event.windowID);
      // SDL finds no window for an id that is gone, so the player's own window stands in.
      if (!window) window = state.Window;
      if (!window) break;
      int width = 0, height = 0;
      SDL_GetWindowSize(window, &width, &height);
      // The client gets the size in pixels, which on a high-density display can exceed the
      // window's size in its own units.
      SDL_GL_GetDrawableSize(window, &width, &height);
      const uint32_t flags = SDL_GetWindowFlags(window);
      client.Resize(width, height, (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0);
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      state.HasFocus = true;
      if (!state.SavedPauseEngineUpdate) {
        EngineSettings.pauseEngineUpdate = false;
        EngineSettings.pauseMainLoops = false;
      }
      client.ResumeAllSounds();
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // The player's one window: its close request is the user's quit.
      state.Running = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // With this setting off HasFocus is left alone too, so the wheel still works and
      // RunFrameBody does not force the engine's pause.
      if (!EngineSettings.pauseOnFocusLost) break;
      state.HasFocus = false;
      client.PauseAllSounds();
      // Saved before it is overwritten, so that regaining the focus does not start an engine that
      // was already paused.
      state.SavedPauseEngineUpdate = EngineSettings.pauseEngineUpdate;
      EngineSettings.pauseEngineUpdate = true;
      EngineSettings.pauseMainLoops = true;
      break;
    default:
      break;
  }
}

void HandleButtonDown(const SDL_MouseButtonEvent& event) {
  if (FromTouch(event.which)) return;
  TPlayerState& state = PlayerState;
  switch (event.button) {
    case SDL_BUTTON_LEFT:
      // Ctrl with the left button stands for the right button, so it starts neither LeftHeld nor
      // the hold timer.
      if (SDL_GetModState() & KMOD_CTRL) {
        SetPending(kMouseRightDown);
      } else if (event.clicks % 2 == 1) {
        // The second press of a double click is no new press.
        state.LeftHeld = true;
        // Both the release and the hold check in RunFrameBody measure from this moment.
        state.HoldTimer.Restart();
        SetPending(kMouseLeftDown);
      }
      break;
    case SDL_BUTTON_RIGHT:
      SetPending(kMouseRightDown);
      break;
    case SDL_BUTTON_MIDDLE:
      SetPending(kMouseMiddleDown);
      break;
    default:
      break;
  }
}

void HandleButtonUp(const SDL_MouseButtonEvent& event) {
  if (FromTouch(event.which)) return;
  TPlayerState& state = PlayerState;
  switch (event.button) {
    case SDL_BUTTON_LEFT:
      if (SDL_GetModState() & KMOD_CTRL) {
        SetPending(kMouseRightUp);
        break;
      }
      state.LeftHeld = false;
      // A negative HoldTime counts as 0. Cast directly to unsigned, -1 would become 4294967295 ms
      // and a hold would be all but unreachable.
      if (state.HoldTimer.Elapsed() >= uint32_t(std::max(state.HoldTime, 0))) {
        SetPending(kMouseLeftUpAfterHold);
      } else {
        // Either measure is enough: releases less than 450 ms apart, or an even click count from
        // SDL. The timer restarts after a double click as well, so short clicks released at 0, 300
        // and 600 ms make both the second and the third a double click.
        const bool doubleClick = state.DoubleClickTimer.Elapsed() < kDoubleClickMs || event.clicks % 2 == 0;
        SetPending(doubleClick ? kMouseDoubleClick : kMouseLeftUp);
        state.DoubleClickTimer.Restart();
      }
      break;
    case SDL_BUTTON_RIGHT:
      SetPending(kMouseRightUp);
      break;
    case SDL_BUTTON_MIDDLE:
      SetPending(kMouseMiddleUp);
      break;
    default:
      break;
  }
}

void Dispatch(TFrameClient& client, const SDL_Event& event) {
  TPlayerState& state = PlayerState;
  switch (event.type) {
    case SDL_QUIT:
      state.Running = false;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(client, event.window);
      break;
    case SDL_KEYDOWN:
      // Alt+Return also goes on to the key handler below, like other keys.
      if (event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)) client.ToggleFullscreen();
      client.KeyEventHandler(kKeyDown, TString(), event.key.keysym.sym, event.key.keysym.mod,
                             event.key.repeat != 0);
      break;
    case SDL_KEYUP:
      client.KeyEventHandler(kKeyUp, TString(), event.key.keysym.sym, event.key.keysym.mod, false);
      break;
    case SDL_TEXTINPUT:
      client.KeyEventHandler(kKeyTextInput, TString::ConstructFromUtf8(event.text.text), 0, 0, false);
      break;
    case SDL_MOUSEMOTION:
      UpdateMousePosition(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      HandleButtonDown(event.button);
      break;
    case SDL_MOUSEBUTTONUP:
      HandleButtonUp(event.button);
      break;
    case SDL_MOUSEWHEEL:
      if (!state.HasFocus) break;
      // A purely sideways scroll has y 0 and sets no code.
      if (event.wheel.y > 0) SetPending(kMouseWheelUp);
      if (event.wheel.y < 0) SetPending(kMouseWheelDown);
      break;
    case SDL_CONTROLLERAXISMOTION:
      // SDL numbers the four stick axes and the two triggers 0 to 5.
      if (event.caxis.axis < 6) client.ControllerAxisEvent(event.caxis.axis, event.caxis.value, event.caxis.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      client.ControllerButtonDown(event.cbutton);
      break;
    case SDL_CONTROLLERBUTTONUP:
      client.ControllerButtonUp(event.cbutton);
      break;
    case SDL_CONTROLLERDEVICEADDED: {
      // For an added device SDL sends a device index, but for a removed or remapped one an
      // instance id. AddController turns the first into the second, so the client is given
      // instance ids in all three cases, or -1 when the device was not opened.
      const int32_t id = TGameController::AddController(event.cdevice.which);
      client.KeyEventHandler(kKeyControllerAdded, TString(), 0, id, false);
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
      // The client hears of the removal first, while the controller can still be found by its id.
      client.KeyEventHandler(kKeyControllerRemoved, TString(), 0, event.cdevice.which, false);
      TGameController::RemoveController(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMAPPED:
      client.KeyEventHandler(kKeyControllerRemapped, TString(), 0, event.cdevice.which, false);
      break;
    default:
      break;
  }
}

void WalkByStick(TFrameClient& client) {
  TPlayerState& state = PlayerState;
  TPoint& vector = state.StickWalkVector;
  // StickWalkReleased lets one more pass through after the stick comes to rest. The vector is zero
  // then, so the walk target becomes the character's own position.
  if ((vector.x == 0 && vector.y == 0) && !state.StickWalkReleased) return;
  TPoint position{0, 0};
  int32_t speed = 0;
  float size = 1.0f;
  // Without a current character (or in a cutscene) the stick moves nobody.
  if (!client.GetStickWalker(position, speed, size)) return;
  // Brings the vector to a length of about 100 however far the stick is pushed: (3000, 4000) is
  // 5000 long, is divided by 50 and becomes (60, 80). The squares are taken in double because they
  // could overflow int32_t.
  const double length = std::sqrt(double(vector.x) * vector.x + double(vector.y) * vector.y) / 100.0;
  if (length == 0.0) {
    vector = TPoint{0, 0};
  } else {
    vector = TPoint{int32_t(vector.x / length), int32_t(vector.y / length)};
  }
  // Cleared only here, so a release that finds no walker waits until there is one.
  state.StickWalkReleased = false;
  client.StickWalkTo(StickWalkTarget(position, speed, size, vector));
}

// The user's quit: whatever the tool window or a video does with other
// events, these always reach the loop.
bool IsQuitEvent(const SDL_Event& event) {
  return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// Something inside the frame asked for the end (the editor went away or
// said exit, a script called os.exit): the loop ends the player.
void EndWhenAsked() {
  if (IsPlayerExitRequested()) PlayerState.Running = false;
}

}  // namespace

TPoint StickWalkTarget(const TPoint& position, int32_t speed, float size, const TPoint& vector) {
  auto axis = [&](int32_t origin, int32_t component) {
    // A speed of 3000, a size of 1 and a component of 100 give 300000 * 0.02 / 30 / 100, a step of
    // 2. The fraction is cut off once, after the origin has been added.
    const float scaled = size * float(speed * component);
    return int32_t(origin + double(scaled) * 0.02 / 30.0 / 100.0);
  };
  return TPoint{axis(position.x, vector.x), axis(position.y, vector.y)};
}

void UpdateMousePosition(int32_t x, int32_t y) {
  TPlayerState& state = PlayerState;
  const TRect& view = state.GameViewport;
  // A minimised window has no picture to point into.
  if (view.width <= 0 || view.height <= 0) return;
  // The upper limit is the last pixel, which keeps the scaled position below the game's
  // resolution. With a view 960 wide at x 0 and a game 480 wide, x 2000 is clamped to 959 and
  // becomes 479. The check above also gives std::clamp the ordered limits it needs.
  const int32_t cx = std::clamp(x - view.x, 0, view.width - 1);
  const int32_t cy = std::clamp(y - view.y, 0, view.height - 1);
  // Only a position that was clamped causes a warp. SDL reports the warp as a motion event of its
  // own, which then lies inside the view and ends the exchange.
  if ((cx != x - view.x || cy != y - view.y) && state.Window) {
    SDL_WarpMouseInWindow(state.Window, view.x + cx, view.y + cy);
  }
  // In whole numbers: through doubles, 480 * (245 / 480.0) is 244.99999999999997, so
  // that even a window of the game's own size would not map each pixel to itself.
  auto scale = [](int32_t at, int32_t game, int32_t window) { return int32_t(int64_t(at) * game / window); };
  state.MousePosition =
      TPoint{scale(cx, state.GameResolution.x, view.width), scale(cy, state.GameResolution.y, view.height)};
}

namespace {
void RunFrameBody(TFrameClient& client);
}  // namespace

void RunFrame(TFrameClient& client) {
  TPlayerState& state = PlayerState;
  if (!state.Running) return;
  NoteFrameStart();
  // Asked on entry, after the editor link and after the body, so that a request skips the steps
  // still to come and ends the player in this same frame.
  EndWhenAsked();
  if (state.Running) {
    client.PollEditorLink();
    EndWhenAsked();
  }
  if (state.Running) RunFrameBody(client);
  EndWhenAsked();

  // SDL_Quit comes last because the client may still use SDL while it shuts down. With Running
  // false, a further call returns at the top and does not repeat this.
  if (!state.Running) {
    NoteQuitTaken();
    if (client.IsVideoPlaying()) client.StopVideo();
    client.Shutdown();
    SDL_Quit();
  }
}

namespace {

void RunFrameBody(TFrameClient& client) {
  TPlayerState& state = PlayerState;
  client.RunFontHousekeeping();

  SDL_ShowCursor(state.SystemPointerShown ? SDL_ENABLE : SDL_DISABLE);
  // SDL_PeepEvents only reads the queue; without the pump no new input would get into it.
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    // A dropped file's path is SDL's to free, once, after the whole dispatch.
    char* dropped = event.type == SDL_DROPFILE ? event.drop.file : nullptr;
    // The order of evaluation matters: a quit event skips both questions, and an event that the
    // tool window takes is not offered to the video.
    if (IsQuitEvent(event) || (!client.ToolWindowTakesEvent(event) && !client.RouteVideoEvent(event))) {
      Dispatch(client, event);
    }
    // The pointer was taken before the tool window could clear the event's type. For other events
    // it is null, which SDL_free ignores.
    SDL_free(dropped);
  }

  // Given null, SDL_WaitEvent leaves the event in the queue for the next frame to read. A quit
  // that was just handled must skip the wait, or the player might not end until some other event
  // came.
  if (!state.WindowShown) {
    // A hidden window costs nothing until something happens.
    if (state.Running) SDL_WaitEvent(nullptr);
  } else {
    // The velocity is in game pixels per frame. std::max keeps the upper limit from falling below
    // the lower one, which std::clamp does not allow.
    state.MousePosition.x = std::clamp(state.MousePosition.x + state.StickCursorVelocity.x, 0,
                                       std::max(state.GameResolution.x, 0));
    state.MousePosition.y = std::clamp(state.MousePosition.y + state.StickCursorVelocity.y, 0,
                                       std::max(state.GameResolution.y, 0));
    WalkByStick(client);
    client.MouseMoveHandler(kMousePosition, state.MousePosition);
    // Clearing LeftHeld sends the hold code once per press. HoldTimer runs on, so the release
    // still becomes kMouseLeftUpAfterHold.
    if (state.LeftHeld && state.HoldTimer.Elapsed() >= uint32_t(std::max(state.HoldTime, 0))) {
      state.LeftHeld = false;
      client.MouseMoveHandler(kMouseHoldReached, state.MousePosition);
    }
    if (!client.TakeDropPendingMouseCode() && state.PendingMouseCode != 0) {
      if (state.PendingPressCode != 0) client.MouseMoveHandler(state.PendingPressCode, state.MousePosition);
      client.MouseMoveHandler(state.PendingMouseCode, state.MousePosition);
    }
    // Cleared even when the client dropped the code, so that it does not turn up again in the next
    // frame.
    state.PendingMouseCode = 0;
    state.PendingPressCode = 0;

    TEditorLink::BeginSample(kProfileUpdate, "", -1);
    // Put back after the drawing, so that the pause forced for lack of focus lasts only for this
    // update and draw.
    const bool pauseEngineUpdate = EngineSettings.pauseEngineUpdate;
    if (!state.HasFocus) EngineSettings.pauseEngineUpdate = true;
    client.Update();
    TEditorLink::EndSample(kProfileUpdate, -1);
    TEditorLink::BeginSample(kProfileDraw, "", -1);
    client.Tick(true);
    TEditorLink::EndSample(kProfileDraw, -1);
    EngineSettings.pauseEngineUpdate = pauseEngineUpdate;
    client.UpdateSound();
    TEditorLink::SendFrameProfile();
    // A quit requested during the update still lets the frame finish; RunFrame then sees Running
    // and shuts down.
    if (client.IsQuitRequested()) state.Running = false;
    // A minimised window is still updated, but at no more than about 20 frames a second.
    if (state.Window && (SDL_GetWindowFlags(state.Window) & SDL_WINDOW_MINIMIZED)) SDL_Delay(50);
  }
}

}  // namespace
