#pragma once
// The scene debug overlays: the interaction areas of the scene's entities
// and the way system of the shown scene with each character's position,
// destination and path. Drawn over the finished scene, under its projection.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"

class TDevToolsServices;
class TGCharacter;
class TOverlayCanvas;
struct RSceneScroll;

// Set by the tool window, read once per frame.
extern bool ShowInteractionAreaOverlay;
extern bool ShowWaySystemOverlay;

// Through the installed services and the graphics manager.
void DrawDebugOverlays();
void DrawDebugOverlays(TDevToolsServices& services, TOverlayCanvas& canvas);

// The two overlays on their own, whatever the switches say. The interaction
// areas test the cursor; the way system (of the first character) the last
// mouse move, under the scene's scroll (null: none).
void DrawInteractionAreaOverlay(TOverlayCanvas& canvas, const TPoint& cursor);
void DrawWaySystemOverlay(TOverlayCanvas& canvas, const RSceneScroll* scroll,
                          const std::vector<TGCharacter*>& characters, const TPoint& lastMouseMove);

// For tests: the milliseconds the walk-target cross blinks by; null restores
// the monotonic clock.
void SetOverlayBlinkClock(int64_t (*milliseconds)());
