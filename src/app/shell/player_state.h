#pragma once
// The process-wide state of the player that start-up, the frame loop and
// the crash handler share.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/shell/player_clock.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

struct SDL_Window;

struct TPlayerState {
  bool Running = true;
  // The game window; the render library's MainWindow always names the same
  // one. The device is the render library's GraphicsDevice.
  SDL_Window* Window = nullptr;
  void* GLContext = nullptr;  // an SDL_GLContext, made only for OpenGL
  uint32_t WindowFlags = 0;
  TRect GameViewport{0, 0, 0, 0};
  TPoint WindowSize{1280, 720};
  TPoint GameResolution{1280, 720};
  TString GameName = u"Kestralune Player";
  TString StartSceneName;
  std::string EditorHost;  // UTF-8
  // How long start-up keeps trying to reach the editor.
  int32_t EditorConnectLimitMs = 30000;
  // How long shutdown waits after sending the Lua profile, so that the
  // editor takes it before the connection ends with the process.
  int32_t LuaProfileWaitMs = 5000;
  bool NetworkFiles = false;
  bool ProfileLua = false;
  bool ProfileFrame = false;
  TString LogPath;
  FILE* LogFile = nullptr;
  // Started after a crash dump; empty when there is no updater.
  TString CrashCommand;

  // The frame loop's input state.
  int32_t HoldTime = 500;  // ms; the game's hold time
  bool WindowShown = true;
  bool HasFocus = true;
  bool SavedPauseEngineUpdate = false;
  int32_t PendingMouseCode = 0;
  // A press whose own release came in the same frame (a tap): delivered
  // before the release, so that what acts on the press still sees it.
  int32_t PendingPressCode = 0;
  bool LeftHeld = false;
  TPlayerStopwatch HoldTimer;
  TPlayerStopwatch DoubleClickTimer;
  TPoint MousePosition{0, 0};  // game coordinates
  // Set by the cursor's drawing while the game has no cursor of its own to
  // show; the frame loop shows the system pointer then.
  bool SystemPointerShown = false;

  // Analog sticks, kept by the game controllers and read by the frame loop.
  TPoint StickWalkVector{0, 0};  // left stick, 0 inside the dead zone
  bool StickWalkReleased = false;
  TPoint StickCursorVelocity{0, 0};  // right stick
};

extern TPlayerState PlayerState;
