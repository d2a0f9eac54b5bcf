#pragma once
// The performance overlay: the frame-time average and memory in a header,
// the playing sounds, the memory ledger as a column of bars, the video
// memory estimate with its legend and the graph of recent frame times.
class TDevToolsServices;
class TOverlayCanvas;

// Through the installed services and the graphics manager.
void DrawPerformanceOverlay();
void DrawPerformanceOverlay(TDevToolsServices& services, TOverlayCanvas& canvas);
