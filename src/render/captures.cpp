// Screen captures, window mode and the texture statistics of the developer
// tools.
#include <SDL.h>

#include <algorithm>

#include "foundation/log.h"
#include "foundation/text/format.h"
#include "render/graphics_manager.h"

namespace {

// Red sits in the lowest byte, then green, then blue: kYellow, red plus green, is 0x00FFFF.
constexpr int32_t kGrey = 0xCCCCCC, kRed = 0x0000FF, kMagenta = 0xFF00FF, kYellow = 0x00FFFF;

// SDL's desktop fullscreen flag contains the plain fullscreen bit, so both kinds count. Without a
// window the answer is false.
bool WindowIsFullscreen() {
  if (!MainWindow) return false;
  const uint32_t flags = SDL_GetWindowFlags(MainWindow);
  return (flags & SDL_WINDOW_FULLSCREEN) != 0 ||
         (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// Callers check MainWindow first. The position is on display 0, wherever the window was before.
void CentreWindow() {
  SDL_SetWindowPosition(MainWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0));
}

TString Text(const char16_t* text) { return TString(text); }

}  // namespace

// Declared outside the unnamed namespace, so it has external linkage, unlike the helpers above.
void AppendDecimal(TString& text, int32_t value) { text += FormatWide(u"%i", value); }

// Width and height are set only on success. The returned pointer is the block's own memory, so the
// next read into the same block overwrites these pixels, and the caller must not free them.
uint8_t* TGraphicsManager::ReadViewportPixels(int32_t& width, int32_t& height, bool intoScreenshotBlock) {
  TMemoryBlock* block = intoScreenshotBlock ? screenshotBlock.get() : captureBlock.get();
  if (!block || !block->buffer || !GraphicsDevice) return nullptr;
  // The viewport belongs to the current target, so a capture made while another target is set
  // reads that target's rectangle.
  const TRect& v = viewports[static_cast<size_t>(currentTarget)];
  if (!GraphicsDevice->ReadPixels(v.x, v.y, v.width, v.height, block->buffer.get())) return nullptr;
  width = v.width;
  height = v.height;
  return block->buffer.get();
}

// An unlocked screenshot is replaced by any call; a locked one only by a call that asks for the
// lock again, while a call without it returns false and leaves the picture alone. If reading the
// pixels fails, the old screenshot is already gone.
bool TGraphicsManager::CaptureScreenshot(bool lock) {
  if (!screenshot) return false;
  if (!screenshotLocked) {
    // The old capture is dropped before the read below writes into screenshotBlock, the block that
    // AttachCapture is handed.
    screenshot->Unload();
    screenshotAttached = false;
    heldScreenshotBlock.reset();
  } else if (!lock) {
    return false;
  } else {
    screenshot->Unload();
    screenshotAttached = false;
    heldScreenshotBlock.reset();
  }
  int32_t width = 0, height = 0;
  uint8_t* pixels = ReadViewportPixels(width, height, true);
  if (!pixels) return false;
  screenshotAttached = screenshot->AttachCapture(pixels, width, height, screenshotBlock.get());
  if (lock) screenshotLocked = true;
  return screenshotAttached;
}

// While the screenshot is locked, only a forced call gets past the first line, and that call also
// takes the lock away.
void TGraphicsManager::ReleaseScreenshot(bool force) {
  if (screenshotLocked && !force) return;
  if (screenshot) screenshot->Unload();
  screenshotAttached = false;
  heldScreenshotBlock.reset();
  if (force) screenshotLocked = false;
}

// Reads into captureBlock rather than screenshotBlock, so a held screenshot keeps its pixels. The
// next capture through captureBlock writes over this one.
bool TGraphicsManager::CaptureScreenToPicture(TShaderPicture* picture) {
  if (!picture) return false;
  int32_t width = 0, height = 0;
  uint8_t* pixels = ReadViewportPixels(width, height, false);
  if (!pixels) return false;
  return picture->AttachCapture(pixels, width, height, captureBlock.get());
}

// Turns the image upside down in place before making the texture entry, with rowBuffer as the
// spare row for each swap. It fails without touching `out` when the buffer is empty or shorter
// than one row.
bool TGraphicsManager::CaptureScreenToTextureEntry(TTextureEntry*& out) {
  if (rowBuffer.empty()) return false;
  int32_t width = 0, height = 0;
  uint8_t* pixels = ReadViewportPixels(width, height, false);
  if (!pixels) return false;
  // Three bytes per pixel without padding: a viewport 1920 wide needs 5760 bytes in rowBuffer.
  const size_t row = static_cast<size_t>(width) * 3;
  if (rowBuffer.size() < row) return false;
  // Row i changes places with row height - 1 - i. With height 5 the pairs are 0 and 4, then 1 and
  // 3; row 2 stays. Running to the full height would swap every pair back.
  for (int32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels + static_cast<size_t>(i) * row;
    uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - i) * row;
    std::copy_n(top, row, rowBuffer.data());
    std::copy_n(bottom, row, top);
    std::copy_n(rowBuffer.data(), row, bottom);
  }
  return CreateTextureEntry(out, pixels, width, height, 3, width * 3, false);
}

bool TGraphicsManager::IsFullscreen() const { return WindowIsFullscreen(); }

// In fullscreen nothing changes, not even the remembered size, and the call still reports true.
// Without a window the size is only remembered.
bool TGraphicsManager::SetWindowSize(int32_t width, int32_t height) {
  if (WindowIsFullscreen()) return true;
  windowWidth = width;
  windowHeight = height;
  if (MainWindow) {
    SDL_SetWindowSize(MainWindow, width, height);
    CentreWindow();
  }
  return true;
}

void TGraphicsManager::ToggleFullscreen() {
  if (!MainWindow) return;
  if (WindowIsFullscreen()) {
    SDL_SetWindowFullscreen(MainWindow, 0);
    // The flags are read again because the switch can fail; the window size is then left alone.
    if (WindowIsFullscreen()) return;
    // windowWidth and windowHeight still hold the last windowed size, since entering fullscreen
    // does not store the display's size in them.
    SDL_SetWindowSize(MainWindow, windowWidth, windowHeight);
    CentreWindow();
    return;
  }
  SDL_DisplayMode mode;
  // SDL picks the mode for real fullscreen from the window's size, so the window first takes the
  // size of display 0. If the query fails, the switch goes ahead with the present size.
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0) SDL_SetWindowSize(MainWindow, mode.w, mode.h);
  SDL_SetWindowFullscreen(MainWindow, SDL_WINDOW_FULLSCREEN);
}

void TGraphicsManager::PrintTextures(std::vector<TString>& lines) const {
  // `idle` adds bytes and becomes KB when printed; `used` adds whole KB per entry. Three entries
  // of 1500 bytes give 4 KB as idle but 3 KB as used.
  int64_t idle = 0, used = 0;
  for (const auto& [key, cached] : cacheIndex) {
    if (!cached.entry) continue;
    if (cached.entry->GetRefCount() == 1)
      idle += cached.entry->byteSize;
    else if (cached.entry->GetRefCount() > 1)
      used += cached.entry->byteSize >> 10;
  }
  TString line = Text(u"Total number of sprites in cache: ");
  AppendDecimal(line, GetCachedTextureCount());
  lines.push_back(line);
  lines.emplace_back();
  lines.push_back(Text(u"Sprites which are not used anymore but still in cache:"));
  line = Text(u"Used: ");
  AppendDecimal(line, SaturateToInt32(idle >> 10));
  line += u" KB, Free: ";
  // Only entries with a reference count of 1 are set against cacheLimit here, so the figure turns
  // negative once they exceed it.
  line += FormatWide(u"%i", SaturateToInt32((cacheLimit - idle) >> 10));
  line += u" KB";
  lines.push_back(line);
  auto entryLine = [](const TString& key, const TTextureEntry* entry) {
    TString text = key;
    text += u" (";
    text += FormatWide(u"%d", SaturateToInt32(entry->byteSize >> 10));
    text += u" KB)";
    return text;
  };
  for (const auto& element : ageList)
    if (element->second.entry && element->second.entry->GetRefCount() == 1)
      lines.push_back(entryLine(element->first, element->second.entry));
  lines.emplace_back();
  lines.push_back(Text(u"Sprites which are currently used:"));
  line = Text(u"Used: ");
  AppendDecimal(line, SaturateToInt32(used));
  line += u" KB";
  lines.push_back(line);
  for (const auto& element : ageList)
    if (element->second.entry && element->second.entry->GetRefCount() >= 2)
      lines.push_back(entryLine(element->first, element->second.entry));
}

// Pages without a texture are only counted. For the others, a 1024 by 1024 page with 4 channels
// needs 4096 KB; with usedArea 524288 it adds 2048 KB as used, a fill ratio of 50 %.
void TGraphicsManager::PrintCacheStatistics(std::vector<TString>& lines) const {
  int32_t textures = 0, unused = 0;
  int64_t needed = 0, used = 0;
  for (const auto& page : GetTexturePages()) {
    if (!page->texture) {
      ++unused;
      continue;
    }
    ++textures;
    // The casts make the product 64-bit, so large pages cannot overflow 32 bits.
    const int64_t need =
        static_cast<int64_t>(page->textureWidth) * page->channels * static_cast<int64_t>(page->textureHeight);
    needed += need;
    const double area = static_cast<double>(page->textureWidth) * page->textureHeight;
    if (area > 0) used += static_cast<int64_t>(page->usedArea / area * static_cast<double>(need));
  }
  TString line = Text(u"Total Number Of Used Textures: ");
  AppendDecimal(line, textures);
  line += u" (Unused: ";
  AppendDecimal(line, unused);
  line += u")";
  lines.push_back(line);
  lines.push_back(Text(u"Total Needed Texture Size: ") + FormatWide(u"%i", SaturateToInt32(needed >> 10)) + u" KB");
  lines.push_back(Text(u"Total Used Texture Size: ") + FormatWide(u"%i", SaturateToInt32(used >> 10)) + u" KB");
  // Without page textures nothing is filled: the ratio is 0.
  const double ratio = needed > 0 ? static_cast<double>(used) / static_cast<double>(needed) * 100.0 : 0.0;
  lines.push_back(Text(u"Average Fill Ratio: ") + FormatWide(u"%g", ratio) + u" %");
  lines.emplace_back();
}

// Draws one page with its tiles and free rectangles marked, and builds its text line. `zoom`
// divides, so 2 draws at half size, and 0 or less counts as 1. A bad index or a page without a
// texture returns false before anything is drawn or `position` moves.
bool TGraphicsManager::FormatTextureInfo(int32_t pageIndex, TPoint& position, int32_t backColour, float backAlpha,
                                         TString& text, float zoom, TPoint mouse) {
  const auto& pages = GetTexturePages();
  if (pageIndex < 0 || pageIndex >= static_cast<int32_t>(pages.size())) return false;
  const TTexturePage& page = *pages[static_cast<size_t>(pageIndex)];
  if (!page.texture) return false;
  const float z = zoom > 0 ? zoom : 1.0f;
  const int32_t W = static_cast<int32_t>(page.textureWidth), H = static_cast<int32_t>(page.textureHeight);

  // A temporary entry with one tile over the whole page lets DrawTextureEntry draw the page like
  // any sprite. It is deleted at the end, so a new return in between must delete it too.
  TTextureEntry* shown = new TTextureEntry();
  TTextureTile whole;
  whole.srcX0 = whole.srcY0 = 0;
  whole.srcX1 = W;
  whole.srcY1 = H;
  whole.pageX0 = whole.pageY0 = 0;
  whole.pageX1 = W;
  whole.pageY1 = H;
  whole.pageIndex = pageIndex;
  shown->AddTile(whole);
  shown->width = W;
  shown->height = H;

  // F is one pixel larger on each side: a page 256 wide at x 10 gives F x 9 and width 258. It is
  // filled first, so the page lies on top of it.
  TRect P(position.x, position.y, W, H), F(P.x - 1, P.y - 1, W + 2, H + 2);
  P.width = static_cast<int32_t>(P.width / z);
  P.height = static_cast<int32_t>(P.height / z);
  F.width = static_cast<int32_t>(F.width / z);
  F.height = static_cast<int32_t>(F.height / z);
  FillRect(&F, backColour, backAlpha);
  const TRect source(0, 0, W, H);
  const float destination[4] = {static_cast<float>(P.x), static_cast<float>(P.y), static_cast<float>(P.width),
                                static_cast<float>(P.height)};
  TMatrix3 identity;
  const int32_t white = 0xFFFFFF;
  DrawTextureEntry(shown, &identity, &source, destination, 1.0f, false, &white, nullptr, false);

  // Turns page texels into screen coordinates: with zoom 2 and position.x 100, texels 64 to 128
  // become x 132 and width 32. `position` is captured by reference, so it may move only after the
  // last call.
  auto mapped = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return TRect(static_cast<int32_t>(x0 / z + position.x), static_cast<int32_t>(y0 / z + position.y),
                 static_cast<int32_t>((x1 - x0) / z), static_cast<int32_t>((y1 - y0) / z));
  };
  for (TTextureEntry* entry : GetTextureEntries()) {
    // The temporary entry covers the whole page and would otherwise be marked as a tile itself.
    if (entry == shown) continue;
    for (const TTextureTile& tile : entry->tiles) {
      if (tile.pageIndex != pageIndex) continue;
      TRect r = mapped(tile.pageX0, tile.pageY0, tile.pageX1, tile.pageY1);
      if (entry->GetRefCount() == 1) {
        FillRect(&r, kGrey, 0.5f);
      } else {
        FillRect(&r, kRed, 0.2f);
        DrawRect(&r, kMagenta, 1.0f);
      }
    }
  }
  for (const TRect& free : page.packer.freeRects) {
    TRect r = mapped(free.x, free.y, free.x + free.width, free.y + free.height);
    // The comparison is in screen coordinates, so `mouse` must be in the same space as `position`.
    if (r.Contains(mouse))
      FillRect(&r, kYellow, 0.4f);
    else
      DrawRect(&r, kYellow, 0.6f);
  }
  // The caller's position moves by the unzoomed page height.
  position.x += 300;
  position.y += H;

  const double area = static_cast<double>(W) * H;
  const double fill = area > 0 ? page.usedArea / area : 0.0;
  // A 1024 by 1024 page with 4 channels is 4096 KB; filled to a quarter it reads 1024/4096 KB.
  const int32_t kb = SaturateToInt32((static_cast<int64_t>(H) * W * page.channels) >> 10);
  text = Text(u"Ratio: ") + FormatWide(u"%g", fill * 100.0) + u"%, Memory Size: " +
         FormatWide(u"%i", static_cast<int32_t>(kb * fill)) + u"/" + FormatWide(u"%i", kb) + u" KB" + u", Byte/Texel: ";
  AppendDecimal(text, page.channels);
  delete shown;
  return true;
}
