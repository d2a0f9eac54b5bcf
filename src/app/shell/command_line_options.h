#pragma once
// The player's command line: the option table, the parse, and the effect of
// each option on the start-up settings and the player state.
#include <cstdint>
#include <string>

#include "app/shell/player_state.h"
#include "app/shell/startup_settings.h"
#include "foundation/platform/cmdline.h"

// 22 rows and the end row.
extern const TCmdLineEntry kCommandLineOptions[23];

// With only the program name nothing is parsed and the parser stays empty.
bool BuildCommandLineOptions(int32_t argc, const char* const* argv, TCmdLineParser& parser);

// The options in start-up's order. A bad word value logs its warning and
// keeps the earlier setting. Side effects on other services: `p` sets the
// container password, `uld` and `sp` go to the standard paths.
void ApplyCommandLineOptions(const TCmdLineParser& parser, TStartupSettings& settings, TPlayerState& state);

// A relative path from the current folder, in the engine's form; an absolute
// or empty one as it is.
TString FromCurrentFolder(const TString& path);

// Option `sp` alone, to the standard paths: the log is in that folder from
// its first line on. ApplyCommandLineOptions applies it again.
void ApplySavePathOption(const TCmdLineParser& parser);

// The usage text of the table: each option's short name (the form matched),
// its value, long name and description, and -h/--help, which print it.
std::string UsageText();

// Resolution words and sizes as both the option and the key accept them:
// "Desktop", "Game", "Auto" in any case, or a size of 1..16384 per axis.
bool ParseResolution(const TString& text, int32_t& mode, TPoint& size);

// "Error", "Warning", "Info", "Max" in any case: levels 0 to 3.
bool ParseLogLevel(const TString& text, int32_t& level);
