#pragma once
// The performance overlay: the frame-time average and memory in a header,
// the playing sounds, the memory ledger as a column of bars, the video
// memory estimate with its legend and the graph of recent frame times.
#include <cstdint>

class TDevToolsServices;
class TOverlayCanvas;

// Through the installed services and the graphics manager, its texts kept
// inside the drawing area.
void DrawPerformanceOverlay();
// Its texts kept inside a window of width x height; 0 for either draws them
// as laid out.
void DrawPerformanceOverlay(TDevToolsServices& services, TOverlayCanvas& canvas, int32_t width = 0, int32_t height = 0);
