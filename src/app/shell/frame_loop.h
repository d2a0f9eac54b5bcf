#pragma once
// One iteration of the main loop: the SDL events become mouse codes, key
// events and controller calls, the sticks move the cursor and the current
// character, then the game is updated and drawn.
#include <SDL.h>

#include <cstdint>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

// The mouse codes of the frame loop, the game control and the script API.
enum TMouseCode : int32_t {
  kMousePosition = 1,
  kMouseDoubleClick = 2,
  kMouseLeftDown = 3,
  kMouseLeftUp = 4,
  kMouseLeftUpAfterHold = 5,
  kMouseHoldReached = 6,
  kMouseRightDown = 8,
  kMouseRightUp = 9,
  kMouseMiddleDown = 10,
  kMouseMiddleUp = 11,
  kMouseWheelUp = 12,
  kMouseWheelDown = 13,
};

// Key-event kinds that the frame loop sends.
enum TKeyEventKind : int32_t {
  kKeyDown = 1,
  kKeyUp = 2,
  kKeyTextInput = 3,
  kKeyControllerAdded = 7,
  kKeyControllerRemoved = 8,
  kKeyControllerRemapped = 9,
};

// What the frame loop drives: the master control and the game control with
// their tool window, video, sound and characters. The master control
// implements it; tests record what reaches it.
class TFrameClient {
 public:
  virtual ~TFrameClient() = default;

  virtual void PollEditorLink() {}
  virtual void RunFontHousekeeping() {}
  // True when the developer tool window or a full-screen video took the event.
  // The tool window may clear the event's type so that nobody else handles it.
  virtual bool ToolWindowTakesEvent(SDL_Event&) { return false; }
  virtual bool RouteVideoEvent(const SDL_Event&) { return false; }

  virtual void KeyEventHandler(int32_t kind, const TString& text, int32_t value, int32_t extra,
                               bool repeat) = 0;
  virtual void ControllerAxisEvent(int32_t axis, int32_t value, int32_t instanceId) = 0;
  virtual void ControllerButtonDown(const SDL_ControllerButtonEvent& event) = 0;
  virtual void ControllerButtonUp(const SDL_ControllerButtonEvent& event) = 0;
  virtual void ToggleFullscreen() = 0;
  // The drawable size changed: the device, the viewport and the game
  // control's resolution follow it.
  virtual void Resize(int32_t width, int32_t height, bool fullscreen) = 0;

  virtual void MouseMoveHandler(int32_t code, const TPoint& position) = 0;
  // True when the pending button code of this frame is to be dropped.
  virtual bool TakeDropPendingMouseCode() { return false; }

  // Walking by stick: false when there is no current character or a
  // cutscene runs; else the character's position, outfit speed and size.
  virtual bool GetStickWalker(TPoint& position, int32_t& speed, float& size) = 0;
  virtual void StickWalkTo(const TPoint& target) = 0;

  virtual void Update() = 0;
  virtual void Tick(bool present) = 0;
  virtual bool IsQuitRequested() { return false; }
  virtual bool IsVideoPlaying() { return false; }
  virtual void StopVideo() {}

  virtual void PauseAllSounds() {}
  virtual void ResumeAllSounds() {}
  virtual void UpdateSound() {}
  // The loop has ended: shut the player down, writing the volumes.
  virtual void Shutdown() = 0;
};

// One frame; nothing when PlayerState.Running is false. Ends the player
// (Shutdown, SDL_Quit) in the frame that stops it.
void RunFrame(TFrameClient& client);

// The game-coordinate position of a window position; warps the system mouse
// back onto the picture when the position lies outside it. With an empty
// viewport (a minimised window) the position stays as it was.
void UpdateMousePosition(int32_t x, int32_t y);

// The target of one frame of stick walking.
TPoint StickWalkTarget(const TPoint& position, int32_t speed, float size, const TPoint& vector);
