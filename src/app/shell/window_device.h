#pragma once
// The graphics device and the game window: which device the player runs
// on, the window made for it, and the fallback to OpenGL when a Direct3D
// device does not come up.
#include <cstdint>
#include <memory>

#include "foundation/values/geometry.h"

class TGraphicsManager;
class TGraphicsSubSystem;

// Makes the device for the code (0 automatic, 1 OpenGL, 2 Direct3D 9,
// 3 Direct3D 11, 5 Metal) and makes it the render library's GraphicsDevice.
// There is no Metal here: code 5 is chosen as automatic, with a warning.
void ChooseGraphicsDevice(int32_t deviceCode);
bool IsOpenGLDevice();
// Deletes the device (when the graphics manager has not), the GL context and
// the window.
void DestroyWindowAndDevice();

// The window size of a resolution mode: the game resolution, the desktop
// size (Auto and Desktop in fullscreen) or the custom size.
TPoint WindowSizeForMode(int32_t resolutionMode, bool fullscreen, const TPoint& customSize,
                         const TPoint& gameResolution, const TPoint& desktopSize);
// A window of the requested size within what the display reports (when it
// reports a size) and at most 16384 per axis: a window far beyond the screen
// only costs memory and frames. Logs one warning when the size changes.
TPoint LimitWindowSize(const TPoint& requested, const TPoint& display);

// The render size is the game's resolution: its render targets must be
// textures the device can make, at most 16384 per axis. A game whose
// resolution does not fit is refused at start-up with an error line.
constexpr int32_t kLargestRenderAxis = 16384;
bool RenderSizeFitsDevice(const TPoint& renderSize, int32_t deviceLimit);

// SHOWN and ALLOW_HIGHDPI, with FULLSCREEN, RESIZABLE and OPENGL as asked.
uint32_t WindowFlagsFor(bool fullscreen, bool resizable, bool openGL);

// Opens PlayerState.Window with PlayerState.WindowFlags and the game name
// as title, initialises the manager on GraphicsDevice (falling back from
// Direct3D to OpenGL in a new window), sets the icon and the brightness.
// False (logged) when no window or no device comes up.
bool OpenWindowAndDevice(const TPoint& windowSize, const TPoint& gameResolution, int32_t brightness,
                         int32_t deviceCode, TGraphicsManager& manager);

// The window's drawable size changed: the device takes the new size,
// PlayerState.GameResolution becomes the game's resolution again and the
// manager fits PlayerState.GameViewport into the new size.
void ResizeWindowDevice(TGraphicsManager& manager, int32_t width, int32_t height, bool fullscreen,
                        const TPoint& gameResolution);
