#pragma once
// The player's start-up, its run and its shutdown: `Main` opens the log,
// parses the command line, guards against a second instance, starts SDL,
// builds the game with `InitPlayer` and runs the frame loop until the game
// ends; `ShutdownPlayer` takes everything down again. The bodies of
// `InitPlayer` and `ShutdownPlayer` are the lists of their steps in order; a
// new step goes in at its place, with a line on why it stands there.
#include <cstdint>

#include <memory>
#include <string>

#include "app/shell/command_line_options.h"
#include "app/shell/frame_loop.h"
#include "app/shell/startup_settings.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

// 0 after the frame loop ended, -1 when start-up stopped.
int Main(int argc, const char* const* argv);

// True when the game is loaded and the window is open.
bool InitPlayer(const TString& executablePath, TPoint& windowSize, TPoint& gameResolution, int argc,
                const char* const* argv, const TCmdLineParser& parser);

// With `writeVolumes` the five volumes go back into the user's "config.ini".
void ShutdownPlayer(bool writeVolumes);

// Why the last InitPlayer failed, for the user: which file and what is wrong
// with it, or which step of the start failed and its first error line.
// Empty after a start that succeeded.
const std::string& GetStartFailure();

// What start-up collected; kept for the frame loop and the tests.
const TStartupSettings& GetStartupSettings();

// The frame loop's view of the started player, for `RunFrame`; the automatic
// play-through drives the frames itself.
std::unique_ptr<TFrameClient> MakePlayerFrameClient();
