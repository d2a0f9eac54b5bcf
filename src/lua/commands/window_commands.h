#pragma once
// The window, cursor and screenshot commands: getCursorPos, setCursorPos,
// getWindowBrightness, setWindowBrightness, getWindowMode,
// toggleWindowMode, setWindowSize, setWindowTitle, createScreenshot,
// startDefaultBrowser and replaceGame.
#include <cstdint>

#include "foundation/io/file_name.h"
#include "foundation/values/geometry.h"
#include "lua/commands/command_class.h"

// Whether a script's address may go to the desktop's opener: an absolute
// URL (a scheme of [A-Za-z][A-Za-z0-9+.-]*, a colon, more text) whose
// scheme is not "file", without control characters.
bool IsOpenableUrl(const TString& url);

KES_DECLARE_COMMAND(CmdGetCursorPos, "getCursorPos")
KES_DECLARE_COMMAND(CmdSetCursorPos, "setCursorPos", int32_t x_ = 0; int32_t y_ = 0;)
KES_DECLARE_COMMAND(CmdGetWindowBrightness, "getWindowBrightness", int32_t brightness_ = 0;)
KES_DECLARE_COMMAND(CmdSetWindowBrightness, "setWindowBrightness", int32_t brightness_ = 0;)
KES_DECLARE_COMMAND(CmdGetWindowMode, "getWindowMode")
KES_DECLARE_COMMAND(CmdToggleWindowMode, "toggleWindowMode")
KES_DECLARE_COMMAND(CmdSetWindowSize, "setWindowSize", int32_t width_ = 0; int32_t height_ = 0;)
KES_DECLARE_COMMAND(CmdSetWindowTitle, "setWindowTitle", TString title_;)
KES_DECLARE_COMMAND(CmdCreateScreenshot, "createScreenshot", TFileName saveTo_; bool saveToGiven_ = false;
                    bool clear_ = false;)
KES_DECLARE_COMMAND(CmdStartDefaultBrowser, "startDefaultBrowser", TString url_;)
KES_DECLARE_COMMAND(CmdReplaceGame, "replaceGame", TFileName path_;)
