/*
 * Lets scripts read and change the mouse position, the window, screenshots, the browser and the
 * running game file. ReadArguments checks what the script gave, stores it in fields and calls
 * Execute, which does the work through SDL, the graphics manager, the store hooks or the script
 * game services. Two kinds of result are kept apart: the bool returned by Execute says whether the
 * command itself worked, while a pushed value is the answer the script sees. Several commands
 * therefore push false and still return true. A missing window or graphics manager is tested
 * before use.
 */
#include "lua/commands/window_commands.h"

#include <SDL.h>

#include <cmath>
#include <limits>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/store_hooks.h"
#include "foundation/platform/system.h"
#include "foundation/text/text_convert.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"
#include "lua/modules/script_game_services.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"

using namespace cmdargs;

namespace {

// Largest width or height a script may ask for, itself included.
constexpr int32_t kMaxWindowSide = 16384;

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// To be asked before a double is cast to int32_t, since casting a value outside the range is
// undefined. Both limits are exact in a double, and NaN fails both comparisons.
bool FitsInt(double v) {
  return v >= double(std::numeric_limits<int32_t>::min()) && v <= double(std::numeric_limits<int32_t>::max());
}
// Changes A to Z only, independent of the locale; other characters come back as they are.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Compares a with the null-terminated b, ignoring case for ASCII letters only.
bool EqualsNoCase(const TString& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  // The loop stops at the end of the shorter text, so both must have ended. "PNG" and "png" both
  // end at 3 and match; "pngx" has one character left and does not.
  return i == a.size() && !b[i];
}

}  // namespace

bool IsOpenableUrl(const TString& url) {
  // The whole address is searched, not just the scheme, so a line break or tab anywhere refuses
  // it.
  for (char16_t c : url)
    if (c < 0x20 || c == 0x7f) return false;
  const size_t colon = url.find(u':');
  // The first colon ends the scheme. An empty text has no colon and is refused before url[0] is
  // read, and a colon at the very start or end leaves no scheme or nothing after it.
  if (colon == TString::npos || colon == 0 || colon + 1 >= url.size() || !IsAsciiLetter(url[0])) return false;
  // Starts at 1 because the first character has already been tested, more strictly, as a letter.
  for (size_t i = 1; i < colon; ++i) {
    const char16_t c = url[i];
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'.' && c != u'-') return false;
  }
  // The case is ignored, so "FILE" is refused like "file". In "mygame:x" the colon is at 6, the
  // scheme is "mygame" and the address passes.
  return !EqualsNoCase(url.substr(0, colon), u"file");
}

// ---- the cursor ------------------------------------------------------------

void CmdGetCursorPos::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"3.3");
  syntax.SetDescription(u"Returns the current absolute cursor position.");
  syntax.AddReturnValue(u"pos", u"Table with x and y values containing cursor position.");
  syntax.AddExample(u"", u"local pos = getCursorPos()\nif pos.x > 200 and pos.y < 400 then\n  -- do something\nend");
  syntax.SetGroup(u"getCursorPos", kPlayerGroup);
}

bool CmdGetCursorPos::ReadArguments() { return Execute(); }

bool CmdGetCursorPos::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("getCursorPos");
  if (!services) return false;
  PushPoint(services->GetLastMousePosition());
  return true;
}

void CmdSetCursorPos::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"3.3");
  syntax.SetDescription(u"Sets the absolute cursor position.");
  syntax.AddArgument(kArgPoint, true);
  syntax.AddArgumentDoc(u"pos", u"The position where the cursor will be set to.");
  syntax.AddExample(u"", u"setCursorPos({x=240,y=480})");
  syntax.AddExample(u"", u"local cPos = {x=240,y=480}\nsetCursorPos(cPos)");
  syntax.SetGroup(u"setCursorPos", kPlayerGroup);
}

// A missing position reads as (0, 0).
bool CmdSetCursorPos::ReadArguments() {
  const TPoint p = Point(parser, 0, TPoint(0, 0));
  x_ = p.x;
  y_ = p.y;
  return Execute();
}

// Maps a position in game resolution to one in the window, moves the pointer there and queues a
// matching motion event.
bool CmdSetCursorPos::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("setCursorPos");
  if (!services) return false;
  const TPoint resolution = services->GetGameResolution();
  const TRect viewport = services->GetGameDisplayRect();
  // No resolution or no viewport: there is no window position to go to.
  if (resolution.x <= 0 || resolution.y <= 0 || viewport.width <= 0 || viewport.height <= 0) return true;
  // A script may name any int: scaled to the window it can leave an int's range.
  const double fx = std::trunc(double(x_) / resolution.x * viewport.width) + viewport.x;
  // The division is done in double, so no fraction is lost before scaling, and the viewport's
  // offset is added last. With a resolution of 1280x720 and a viewport of 1920x1080 at (0, 60),
  // the position (240, 360) becomes 240 / 1280 * 1920 + 0 = 360 and 360 / 720 * 1080 + 60 = 600.
  const double fy = std::trunc(double(y_) / resolution.y * viewport.height) + viewport.y;
  // Must stay ahead of the casts below, which are only defined for values in range.
  if (!FitsInt(fx) || !FitsInt(fy)) {
    KES_LOG(kLogWarning, "Cursor position %d,%d is out of range.", x_, y_);
    return false;
  }
  const int32_t wx = int32_t(fx);
  const int32_t wy = int32_t(fy);
  if (MainWindow) SDL_WarpMouseInWindow(MainWindow, wx, wy);
  // The game handles the new position as a real move.
  SDL_Event event;
  // Zeroed first, so that the fields not set here, such as the relative motion and the button
  // state, hold 0 and not stack contents.
  SDL_zero(event);
  event.type = SDL_MOUSEMOTION;
  event.motion.x = wx;
  event.motion.y = wy;
  // SDL copies the event into its queue, so the local may go out of scope. It is queued even when
  // there is no window to warp in.
  SDL_PushEvent(&event);
  return true;
}

// ---- brightness ------------------------------------------------------------

void CmdGetWindowBrightness::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(
      u"Returns the brightness (gamma) for the window.\n\nNote: 0 is completely dark and 100 is normal brightness.");
  syntax.SetGroup(u"getWindowBrightness", kPlayerGroup);
}

bool CmdGetWindowBrightness::ReadArguments() { return Execute(); }

bool CmdGetWindowBrightness::Execute() {
  // SDL's 1.0 is the script's 100, and a fraction left after scaling is cut off. Without a window
  // the normal brightness, 100, is reported.
  brightness_ = MainWindow ? int32_t(SDL_GetWindowBrightness(MainWindow) * 100.0f) : 100;
  PushInt(brightness_);
  return true;
}

void CmdSetWindowBrightness::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Sets the brightness (gamma) for the window.");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"Brightness",
                        u"The brightness (gamma) value. 0 is completely dark and 100 is normal brightness.\n\n"
                        u"Returns false if not supported otherwise true.");
  syntax.AddExample(u"basic set brightness command", u"setWindowBrightness(100)");
  syntax.SetGroup(u"setWindowBrightness", kPlayerGroup);
}

bool CmdSetWindowBrightness::ReadArguments() {
  // A missing value reads as -1, which the range check refuses. The accepted 0 to 200 become a
  // gamma of 0.0 to 2.0 in Execute.
  brightness_ = Int(parser, 0, -1);
  if (brightness_ < 0 || brightness_ > 200) {
    KES_LOG(kLogWarning, "Window brightness is out of range.");
    return false;
  }
  return Execute();
}

// Pushes whether the window has the wanted brightness. Having no window or being refused by SDL is
// logged and pushed as false.
bool CmdSetWindowBrightness::Execute() {
  const float gamma = float(brightness_) / 100.0f;
  bool set = false;
  if (!MainWindow) {
    KES_LOG(kLogError, "Unable to set brightness: %s", "no window");
  } else if (gamma == SDL_GetWindowBrightness(MainWindow)) {
    // The window already has this gamma, which counts as success without asking SDL to set it
    // again.
    set = true;
  } else if (SDL_SetWindowBrightness(MainWindow, gamma) == 0) {
    set = true;
  } else {
    // Many desktops (Wayland, virtual displays) refuse gamma: the script
    // is told so instead of failing.
    KES_LOG(kLogError, "Unable to set brightness: %s", SDL_GetError());
  }
  PushBool(set);
  return true;
}

// ---- window mode, size and title -------------------------------------------

void CmdGetWindowMode::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.1");
  syntax.SetDescription(
      u"Returns the window mode (fullscreen or not).\n\nNote: true is fullscreen and false is windowed.");
  syntax.SetGroup(u"getWindowMode", kPlayerGroup);
}

bool CmdGetWindowMode::ReadArguments() { return Execute(); }

bool CmdGetWindowMode::Execute() {
  // Without a graphics manager the answer is false, the same as for windowed mode.
  PushBool(GraphicsManager && GraphicsManager->IsFullscreen());
  return true;
}

void CmdToggleWindowMode::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.1");
  syntax.SetDescription(u"Toggle the window mode to fullscreen or windowed.");
  syntax.AddExample(u"basic toggle window mode command", u"toggleWindowMode()");
  syntax.SetGroup(u"toggleWindowMode", kPlayerGroup);
}

bool CmdToggleWindowMode::ReadArguments() { return Execute(); }

bool CmdToggleWindowMode::Execute() {
  // Without a graphics manager nothing is toggled and the command still succeeds.
  if (GraphicsManager) GraphicsManager->ToggleFullscreen();
  return true;
}

void CmdSetWindowSize::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.1");
  syntax.SetDescription(u"Sets the size of the window.");
  syntax.AddArgument(kArgPoint, true);
  syntax.AddArgumentDoc(u"size", u"The size of the window (available in windowed mode).");
  syntax.AddExample(u"", u"setWindowSize({x=640,y=480})");
  syntax.SetGroup(u"setWindowSize", kPlayerGroup);
}

bool CmdSetWindowSize::ReadArguments() {
  // A missing size reads as (0, 0) and is refused by the check below, as its sides are under 1.
  const TPoint size = Point(parser, 0, TPoint(0, 0));
  width_ = size.x;
  height_ = size.y;
  // The graphics manager would keep any size as the windowed size.
  if (width_ < 1 || width_ > kMaxWindowSide || height_ < 1 || height_ > kMaxWindowSide) {
    KES_LOG(kLogWarning, "Window size %dx%d is out of range.", width_, height_);
    return false;
  }
  return Execute();
}

bool CmdSetWindowSize::Execute() {
  if (GraphicsManager) GraphicsManager->SetWindowSize(width_, height_);
  return true;
}

void CmdSetWindowTitle::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Sets the window title.");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"WindowTitle", u"Title bar name of display window.");
  syntax.AddExample(u"basic set window title command", u"setWindowTitle(\"My Adventure\")");
  syntax.AddExample(u"set window title based on current users system language",
                    u"if getProperty(\"system_language\") == \"German\" then\n  setWindowTitle(\"Mein Abenteuer\")\n"
                    u"else\n  setWindowTitle(\"My Adventure\")\nend");
  syntax.SetGroup(u"setWindowTitle", kPlayerGroup);
}

bool CmdSetWindowTitle::ReadArguments() {
  title_ = String(parser, 0);
  return Execute();
}

bool CmdSetWindowTitle::Execute() {
  // An empty title leaves the current one in place. The temporary UTF-8 string lives until the end
  // of the statement, so its pointer is valid throughout the call.
  if (!title_.empty() && MainWindow) SDL_SetWindowTitle(MainWindow, WideToUtf8(title_).c_str());
  return true;
}

// ---- screenshots -----------------------------------------------------------

void CmdCreateScreenshot::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"3.7");
  syntax.SetDescription(u"Creates a new screenshot which is either used for a savegame or stored to a file.");
  syntax.AddArgument(kArgString, false);
  syntax.AddArgumentDoc(u"saveTo",
                        u"If specified the screenshot will be saved to the given path. Otherwise the screenshot will "
                        u"be used for the next savegame(s), as long as a new screenshot is created or the current "
                        u"screenshot is cleared. If a screenshot for a savegame was created before it will be "
                        u"overwritten by the new screenshot.");
  syntax.AddFlag(u"clr", u"clear", kArgBool, false);
  syntax.AddFlagDoc(u"clr",
                    u"If true the screenshot will be cleared. Default value is false. If the screenshot is cleared "
                    u"it will be generated automatically by the engine again, everytime the scene is changed from "
                    u"a playable scene to a menu.",
                    u"", u"");
  syntax.AddReturnValue(u"status", u"True if the screenshot was created (or cleared), false if it failed.");
  syntax.AddExample(u"basic save screenshot (if a file with the same name exists it will be automatically "
                    u"overwritten)",
                    u"createScreenshot(\"screenshots/filename.png\")");
  syntax.AddExample(u"save screenshot with both file name + time stamp",
                    u"createScreenshot(\"screenshots/screen_\" .. os.date(\"%Y-%m-%d_%H-%M-%S\") .. \".png\")");
  syntax.SetGroup(u"createScreenshot", kPlayerGroup);
}

// Sorts the call into one of three uses: a file name saves to that file, a true clear flag drops
// the kept screenshot, and neither takes a new one for savegames.
bool CmdCreateScreenshot::ReadArguments() {
  // Reset here because it is set only when a name is given; a value left from an earlier reading
  // would send Execute to the file branch.
  saveToGiven_ = false;
  if (TScriptValue* value = Argument(parser, 0)) {
    saveToGiven_ = true;
    const TString given = value->GetString();
    saveTo_ = TFileName(given);
    // Scripts reach every file through io and os anyway: any name that is
    // a PNG file's is taken.
    if (saveTo_.empty()) {
      KES_LOG(kLogError, u"'%s' is not a valid path.", given);
      return false;
    }
    // Only the extension is compared, and without case, so "shot.PNG" is accepted and "shot.jpg"
    // is not.
    if (!EqualsNoCase(GetExt(saveTo_), u"png")) {
      KES_LOG(kLogError, "Screenshot can only be saved to a file with .png file extension.");
      return false;
    }
  }
  TScriptValue* clear = Flag(parser, u"clear");
  // The presence of the flag is what counts, not its value: a name together with clear = false is
  // refused as well.
  if (clear && saveToGiven_) {
    KES_LOG(kLogError, "When the flag '%s' is specified the 'saveTo' Parameter is not allowed.", "clear");
    return false;
  }
  // A missing flag means false.
  clear_ = clear && clear->GetBool();
  return Execute();
}

bool CmdCreateScreenshot::Execute() {
  // A failed capture or write is logged and answered with false; the
  // command itself succeeds.
  bool done = true;
  // Only this branch needs the game services, for the per-user folder; the two savegame branches
  // work with the graphics manager alone.
  if (saveToGiven_) {
    TScriptGameServices* services = RequireScriptGameServices("createScreenshot");
    if (!services) return false;
    // A relative name is taken in the game's per-user folder.
    const bool absolute = IsAbsolutePath(saveTo_);
    const TString folder = absolute ? TString() : services->GetUserFolder();
    // An absolute name is used unchanged. A relative one such as "screenshots/filename.png" is
    // appended to the user folder, subfolder included.
    const TFileName path(absolute ? TString(saveTo_) : folder + saveTo_);
    // Lives only for this branch. The steps run in order and the first failure ends them: capture,
    // then create the folders, then write. A failed capture therefore creates no folders.
    TPictureIO picture;
    if (!absolute && folder.empty()) {
      // Without the per-user folder the name would land in the current folder.
      KES_LOG(kLogError, "Saving screenshot failed.");
      done = false;
    } else if (!GraphicsManager || !GraphicsManager->CaptureScreenToPicture(&picture)) {
      KES_LOG(kLogError, "Creating screenshot failed.");
      done = false;
    } else if (!MakePathDirs(path) || !picture.SaveToFile(path, false)) {
      KES_LOG(kLogError, "Saving screenshot failed.");
      done = false;
    }
  } else if (!GraphicsManager) {
    done = false;
  } else if (clear_) {
    // Clearing leaves done at true, so the script is answered with true.
    GraphicsManager->ReleaseScreenshot(true);
  } else {
    done = GraphicsManager->CaptureScreenshot(true);
  }
  PushBool(done);
  return true;
}

// ---- web pages -------------------------------------------------------------

void CmdStartDefaultBrowser::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.3");
  syntax.SetDescription(u"Open an url in user's default browser or in the steam overlay (if active).");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"Url", u"The url which should be opened");
  syntax.AddReturnValue(u"status", u"True if browser was successfully launched, false otherwise.");
  syntax.AddExample(u"launch default browser & open included link, if browser is already running then open link in "
                    u"a new tab",
                    u"startDefaultBrowser(\"https://www.example.com\")\n"
                    u"local launched = startDefaultBrowser(\"mygame://start\")");
  syntax.SetGroup(u"startDefaultBrowser", kPlayerGroup);
}

bool CmdStartDefaultBrowser::ReadArguments() {
  url_ = String(parser, 0);
  return Execute();
}

// Tries the store clients' overlays first and turns to the desktop when status is still false
// after them. The script gets the final status.
bool CmdStartDefaultBrowser::Execute() {
  // The hooks are function pointers that may be unset, so each is tested before its call. A client
  // must also report itself ready or available before its overlay is asked.
  const TStoreClientHooks& store = GetStoreClientHooks();
  bool status = false;
  if (store.steamReady && store.steamReady() && store.steamOpenOverlayWebPage)
    status = store.steamOpenOverlayWebPage(url_);
  if (store.galaxyAvailable && store.galaxyAvailable() && store.galaxyOpenOverlayWebPage)
    status = store.galaxyOpenOverlayWebPage(url_);
  if (!status) {
    // The desktop's opener would also run local files and programs.
    if (IsOpenableUrl(url_)) {
      // The address has passed the scheme check, and the opener's own result becomes the status.
      status = ShellOpen(url_);
    } else {
      KES_LOG(kLogWarning, u"'%s' is no web address; it is not opened.", url_);
    }
  }
  PushBool(status);
  return true;
}

// ---- replacing the game ----------------------------------------------------

void CmdReplaceGame::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Replaces the game with a file relative from the current file.");
  syntax.AddArgument(kArgPath, true);
  syntax.AddArgumentDoc(u"path", u"Relative filename of game file.");
  syntax.AddExample(u"", u"replaceGame('load.kes')");
  syntax.SetGroup(u"replaceGame", kPlayerGroup);
}

bool CmdReplaceGame::ReadArguments() {
  TScriptValue* value = Argument(parser, 0);
  // A missing argument gives an empty file name, which is handed on to ReplaceGame like any other.
  path_ = TFileName(value ? value->GetPath() : TString());
  return Execute();
}

bool CmdReplaceGame::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("replaceGame");
  // The command succeeds only if the services are there and ReplaceGame reports success.
  return services && services->ReplaceGame(path_);
}
