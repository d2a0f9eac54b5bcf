/*
 * Draws memory use, sounds and frame times as texts and bars at fixed pixel positions. The entry
 * without arguments builds a canvas from the installed services and hands it to the other one,
 * which selects the font and then draws the parts in turn. The sound list comes before the memory
 * column because it also adds up the sound bytes shown there. Both memory columns are 500 pixels
 * high from y 40, each scaled so that its own total fills it. The memory column borrows the shared
 * ledger and must leave it with the entries it came with.
 */
#include "devtools/console/performance_overlay.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/engine/audio_voice.h"
#include "audio/engine/source_bus.h"
#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"
#include "devtools/console/overlay_canvas.h"
#include "devtools/devtools_services.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/platform/thread.h"
#include "gui/gui_skin.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/fonts/system_fonts.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"

namespace {

constexpr int32_t kLedgerColours[10] = {0xFF0000, 0xFFFF00, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00, 0, 0, 0, 0};
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kYellow = 0x00FFFF;
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kGrey = 0xCCCCCC;
constexpr int64_t kMiB = 1048576;

template <class... A>
TString Format(const char* format, A... values) {
  // snprintf cuts longer output to 159 characters and still terminates it.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return TString::ConstructFromUtf8(buffer);
}

TString Megabytes(const char* label, int64_t megabytes) {
  return TString::ConstructFromUtf8(label) + Format(" %dMB", int32_t(megabytes));
}

// Counts only sounds that play straight from a memory file; with no voice, another kind of root or
// no file the result is 0.
int64_t SoundDataBytes(const TSoundItem& item) {
  if (!item.voice) return 0;
  const auto* source = dynamic_cast<const soundengine::AudioSourceBus*>(item.voice->GetRoot());
  const TMemoryFile* file = source ? source->GetMemoryFile() : nullptr;
  return file ? int64_t(file->GetSize()) : 0;
}

const char* StateWord(int32_t state) {
  switch (state) {
    case 0:
      return "Stopped";
    case 1:
      return "Pause";
    case 2:
      return "Plays";
    default:
      return "";
  }
}

// One line per sound item at x 400; returns the bytes of their data in memory.
int64_t DrawSounds(TSoundInterface* sound, TOverlayCanvas& canvas) {
  if (!sound) return 0;
  int64_t bytes = 0;
  int32_t y = 0;
  // The audio thread changes the list under this lock.
  TMutexLocker lock(sound->GetListMutex());
  for (const auto& owned : sound->GetSoundItems()) {
    // The lock is held until the function returns, so the item and its voice are used under it,
    // drawing included.
    TSoundItem& item = *owned;
    bytes += SoundDataBytes(item);
    const soundengine::AudioVoice* voice = item.voice.get();
    TString line = item.fileName;
    line += TString::ConstructFromUtf8(" ");
    line += Format("%f %f %d %d", 0.0, double(item.GetVolume()), voice ? voice->GetPosition() : 0,
                   voice ? voice->GetLength() : 0);
    line += TString::ConstructFromUtf8(" ");
    if (item.IsPlaying()) line += TString::ConstructFromUtf8(" true");
    if (item.IsLooping()) line += TString::ConstructFromUtf8(" loop");
    if (voice) line += TString::ConstructFromUtf8(StateWord(voice->GetState()));
    canvas.DrawText(line, TPoint(400, y));
    y += 30;
  }
  return bytes;
}

int64_t LuaHeapBytes() {
  lua_State* L = GetLuaState();
  // LUA_GCCOUNT answers in units of 1024 bytes: 2048 becomes 2097152 bytes. Without a Lua state
  // the entry is 0.
  return L ? int64_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 : 0;
}

// Stacks one bar per ledger entry, scaled so that the private bytes fill 500 pixels. With 200 MiB
// private, an entry of 50 MiB has share 0.25: its bar is 125 pixels high, and the next starts 122
// pixels further down.
void DrawMemoryColumn(TOverlayCanvas& canvas, int32_t lineHeight, int64_t soundBytes) {
  const int64_t privateBytes = int64_t(GetPrivateBytes());
  // Unreadable private bytes leave nothing to divide by.
  if (privateBytes <= 0) return;
  canvas.FillRect(TRect(10, 40, 30, 500), kGrey, 0.5f);
  // A reference to the shared ledger, not a copy: the two entries pushed here are popped after the
  // loop. A return added in between would leave them in, and they would pile up with each drawing.
  std::vector<TMemoryLedgerEntry>& ledger = GetMemoryLedger();
  ledger.push_back({LuaHeapBytes(), TString::ConstructFromUtf8("LUA")});
  ledger.push_back({soundBytes, TString::ConstructFromUtf8("Sounds")});
  const double perByte = 1.0 / double(privateBytes);
  int32_t barTop = 0, previousLabelY = 0;
  for (size_t i = 0; i < ledger.size(); ++i) {
    TMemoryLedgerEntry& entry = ledger[i];
    // Keeps the bar height from going negative; one byte shows as 0MB. The value is written into
    // the ledger entry itself.
    if (entry.bytes < 0) entry.bytes = 1;
    const int32_t colour = kLedgerColours[i % 10];
    int32_t labelY = barTop + 40;
    // Labels of thin bars are pushed down so that they do not overlap: at line height 20, a label
    // wanted at 42 after one at 40 moves to 60.
    if (labelY - previousLabelY < lineHeight) labelY = previousLabelY + lineHeight;
    canvas.FillRect(TRect(45, labelY + 15, 15, 20), colour, 1.0f);
    canvas.DrawText(entry.name + Format(" %dMB", int32_t(entry.bytes / kMiB)), TPoint(60, labelY));
    const double share = double(entry.bytes) * perByte;
    canvas.FillRect(TRect(10, barTop + 40, 30, int32_t(share * 500)), colour, 0.8f);
    // The next bar starts a little above this one's end: neighbours overlap.
    barTop = int32_t(share * 490 + barTop);
    previousLabelY = labelY;
  }
  ledger.pop_back();
  ledger.pop_back();
  canvas.DrawText(Megabytes("Private Bytes ", privateBytes >> 20), TPoint(40, 540 - 2 * lineHeight));
}

void DrawVideoMemoryColumn(TOverlayCanvas& canvas, int32_t lineHeight) {
  const uint64_t video = GetVideoMemoryEstimate();
  TGraphicsManager* graphics = GraphicsManager;
  const double cached = graphics ? graphics->GetIdleCacheBytes() : 0;
  const double used = graphics ? graphics->GetUsedCacheBytes() : 0;
  // Pixels per byte. At an estimate of 1000000000 bytes, 200000000 cached bytes make a bar of 100
  // pixels, and the used bytes start below it at y 140.
  const double s = 500.0 / double(video);
  canvas.FillRect(TRect(460, 40, 30, 500), kGrey, 0.5f);
  canvas.FillRect(TRect(460, 40, 30, int32_t(cached * s)), kRed, 0.5f);
  canvas.FillRect(TRect(460, int32_t(cached * s + 40), 30, int32_t(used * s)), kYellow, 0.5f);
  // The draw buffers count as a fixed 10000000 bytes, the same amount the next bar adds to its
  // start; change both together, and the 9 in the legend (10000000 / 1048576, rounded down).
  canvas.FillRect(TRect(460, int32_t((cached + used) * s + 40), 30, int32_t(s * 200000 * 50)), kBlue, 0.5f);
  // A fixed 1920 x 1080 frame at 4 bytes per pixel: 8294400 bytes, the 7 in the legend. Starting
  // with the double s keeps the product out of integer arithmetic.
  canvas.FillRect(TRect(460, int32_t((cached + used + 10000000) * s + 40), 30, int32_t(s * 1920 * 1080 * 4)), kGreen,
                  0.5f);
  canvas.DrawText(Megabytes("VRAM Bytes ", int64_t(video >> 20)), TPoint(490, 40));
  // The swatches take their bars' colours.
  struct TLegend {
    int32_t colour;
    const char* label;
    int64_t megabytes;
  };
  const TLegend legend[] = {{kRed, "Cached ", int64_t(cached) / kMiB},
                            {kYellow, "Used  ", int64_t(used) / kMiB},
                            {kBlue, "Draw Buffers ", 9},
                            {kGreen, "Framebuffer ", 7}};
  for (int32_t i = 0; i < 4; ++i) {
    // The legend begins two lines below the total: at line height 20 its first text is at y 80 and
    // the swatch at 95.
    const int32_t line = (i + 2) * lineHeight;
    canvas.FillRect(TRect(495, line + 55, 10, 20), legend[i].colour, 0.8f);
    canvas.DrawText(Megabytes(legend[i].label, legend[i].megabytes), TPoint(510, line + 40));
  }
}

// The limits are exclusive: 20 is still green, 21 to 50 yellow, 51 to 400 red.
int32_t FrameColour(int32_t ms) {
  if (ms > 400) return 0x7F00FF;
  if (ms > 50) return kRed;
  if (ms > 20) return kYellow;
  return kGreen;
}

void DrawFrameGraph(TOverlayCanvas& canvas) {
  const auto& table = GetFrameTimeTable();
  canvas.BeginBatch();
  // Every completed row but the newest.
  for (int32_t r = 0; r + 2 <= GetFrameTimeRow(); ++r) {
    const TFrameTimeRow& row = table[size_t(r)];
    const int32_t x = 10 + r;
    // One pixel column per row, rising from the base line at y 960. The blue line of row[2] is
    // drawn afterwards and covers the lower part of this one; row[0] hangs below the base line.
    canvas.DrawLine(TPoint(x, 960 - row[3]), TPoint(x, 960), FrameColour(row[3]), 1.0f);
    canvas.DrawLine(TPoint(x, 960 - row[2]), TPoint(x, 960), kBlue, 1.0f);
    canvas.DrawLine(TPoint(x, 960 + row[0]), TPoint(x, 960), kBlue, 1.0f);
  }
  canvas.EndBatch();
}

// The developer GUI's shared font, when nothing has loaded it yet: the
// installed Arial at 15 pixels. A failure is not tried again.
void LoadSharedGuiFont() {
  static bool failed = false;
  TFreetypeFont& font = GuiDefaultFont();
  if (font.loaded || failed) return;
  const std::string file = FindSystemFontFile("Arial");
  if (file.empty() ||
      !font.Load(TString::ConstructFromUtf8(file), 15.0f, 0xFFFFFF, false, 0.0f, 0, false, TPoint(0, 0)))
    failed = true;
}

}  // namespace

void DrawPerformanceOverlay(TDevToolsServices& services, TOverlayCanvas& whole, int32_t width, int32_t height) {
  // A size of 0 in just one direction becomes INT32_MAX, which leaves that direction unlimited
  // while the other still clips.
  TClippingCanvas clipped(whole, width > 0 ? width : INT32_MAX, height > 0 ? height : INT32_MAX);
  TOverlayCanvas& canvas = width > 0 || height > 0 ? static_cast<TOverlayCanvas&>(clipped) : whole;
  LoadSharedGuiFont();
  const int32_t lineHeight = canvas.SelectFont(0);
  canvas.FillRect(TRect(0, 0, 300, 30), 0x343434, 1.0f);
  canvas.DrawText(Format("%.1f ms %dM %dM", double(GetAverageFrameMs()), int32_t(GetVideoMemoryEstimate() >> 20),
                         int32_t(GetPrivateBytes() >> 20)),
                  TPoint(5, 0));
  const int64_t soundBytes = DrawSounds(services.GetDevToolsSoundInterface(), canvas);
  DrawMemoryColumn(canvas, lineHeight, soundBytes);
  DrawVideoMemoryColumn(canvas, lineHeight);
  DrawFrameGraph(canvas);
}

void DrawPerformanceOverlay() {
  TDevToolsServices* services = GetDevToolsServices();
  // A missing font manager does not stop the drawing: the bars and graph still appear, without
  // texts.
  if (!services || !GraphicsManager) return;
  TGraphicsCanvas canvas(GraphicsManager, services->GetDevToolsFontManager());
  DrawPerformanceOverlay(*services, canvas, GraphicsManager->GetSurfaceWidth(), GraphicsManager->GetSurfaceHeight());
}
