#pragma once
// What start-up shows the user when it fails: an error box and the log in
// the desktop's viewer. Both are replaceable, so headless runs and tests get
// the texts without a blocking window or a spawned viewer.
#include <cstddef>
#include <functional>
#include <string>

#include "foundation/text/tstring.h"

// An error box with one "OK" button and no parent window, through the
// message-box hook of the graphics façade; logged when it cannot be shown.
// SDL's box runs in a helper process of ours that ends with the player: a
// SIGTERM or SIGINT while it waits closes the box, and then the result is
// false (the player was asked to end, so it shows nothing more).
bool ShowErrorBox(const TString& title, const TString& text);
// The helper is the player started again with arguments of its own, so that
// the box has a display connection of its own: Main hands such a start to
// RunErrorBoxHelper before anything else, and its result is the exit status.
bool IsErrorBoxHelper(int argc, const char* const* argv);
int RunErrorBoxHelper(int argc, const char* const* argv);

// The text with its lines broken at blanks (a longer word, such as a path,
// after a '/' where it has one) to at most `columns` characters, so that a
// box, which does not wrap, fits the screen. Line breaks of the text stay.
std::string WrapForBox(const std::string& text, size_t columns = 64);

// Opens the file with the desktop's program for it (xdg-open by default);
// the program, and the hook, get the path in the system's form.
void OpenInViewer(const TString& path);
using TViewerHook = std::function<void(const TString& path)>;
// Null restores the desktop's program.
void SetViewerHook(TViewerHook hook);
