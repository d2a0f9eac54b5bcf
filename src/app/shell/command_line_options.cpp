/*
 * Defines the player's command line and carries its values into the start-up settings. One table
 * drives the parser, the usage text and the hints for mistyped options. BuildCommandLineOptions
 * must fill the parser before ApplyCommandLineOptions reads it; that function validates each
 * value, logs a warning for a bad one and otherwise keeps the setting it found. Some options act
 * beyond the settings and the player state: the password, the network file mode and the folder
 * choices are handed straight to the modules that use them.
 */
#include "app/shell/command_line_options.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/text/near_names.h"
#include "foundation/text/parsers.h"

// The loops over this table stop at the kCmdLineEnd row, whose names are null and must not be
// read, so it has to stay last. The row for the input file has empty names, which the loops skip
// or test for. A new option needs its row here, the array size raised, a line in `kOptionHelp` and
// its handling in ApplyCommandLineOptions.
const TCmdLineEntry kCommandLineOptions[23] = {
    {kCmdLineSwitch, "w", "window", "no full screen", 0, 0},
    {kCmdLineSwitch, "re", "resizeable", "window is resizeable", 0, 0},
    {kCmdLineSwitch, "tc", "compression", "texture compression", 0, 0},
    {kCmdLineSwitch, "ns", "nosounds", "disable sounds", 0, 0},
    {kCmdLineSwitch, "nv", "novideos", "disable videos", 0, 0},
    {kCmdLineOption, "prof", "profile", "profiling mode", 0, 0},
    {kCmdLineOption, "r", "resolution",
     "resolution of full screen mode (game|auto|desktop) or window size in windowed mode (e.g. "
     "640x480 for a game with resolution 320x240)",
     0, 0},
    {kCmdLineOption, "utw", "usetexforwidescreen",
     "Defines if internally a texture is used for widescreen support (r=auto|desktop). Currently "
     "in development because both techniques make problem on some hardware. Possible settings: "
     "true|false",
     0, 0},
    {kCmdLineOption, "ll", "loglevel", "log level for log messages (error|warning|info)", 0, 0},
    {kCmdLineOption, "lf", "logfile",
     "optional path and filename for log file. this can be useful to create a log file before the "
     "input file is loaded. Otherwise the log file is created after the input file was loaded.",
     0, 0},
    {kCmdLineOption, "s", "savegame", "load savegame", 1, 0},
    {kCmdLineOption, "g", "graphics", "graphics interface", 0, 0},
    {kCmdLineOption, "l", "language", "game language", 0, 0},
    {kCmdLineOption, "uld", "uselocaldir",
     "use local directory (default) for savegames, otherwise a common directory will be used "
     "(true|false)",
     0, 0},
    {kCmdLineOption, "dbo", "depthbufferopt", "", 0, 0},
    {kCmdLineOption, "dev", "device", "graphics device: dx11 | dx9 | gl", 0, 0},
    {kCmdLineOption, "p", "password", "", 0, 0},
    {kCmdLineOption, "sc", "scene", "name of start scene", 0, 0},
    {kCmdLineOption, "deb", "debugger", "debugger adress", 0, 0},
    {kCmdLineSwitch, "net", "network", "network files", 0, 0},
    {kCmdLineOption, "sp", "savepath", "override save path", 0, 0},
    {kCmdLineParameter, "", "", "input file", 0, 0},
    {kCmdLineEnd, nullptr, nullptr, nullptr, 0, 0},
};

namespace {

// The usage's own words for each option: the table's descriptions are the
// game data's documentation, written for another system.
struct TOptionHelp {
  // Has to equal the short name in the option table exactly, since HelpFor compares with case.
  const char* shortName;
  const char* value;  // the value's form; empty for a switch
  const char* text;
};

constexpr TOptionHelp kOptionHelp[] = {
    {"w", "", "in a window instead of full screen"},
    {"re", "", "the window can be resized"},
    {"tc", "", "texture compression"},
    {"ns", "", "no sounds: no sound device is opened"},
    {"nv", "", "no videos"},
    {"prof", "lua|frame", "with -deb: profile the Lua functions or the frames"},
    {"r", "game|auto|desktop|WxH", "the full-screen resolution; with -w the window's size (-r 1280x960)"},
    {"utw", "true|false", "use a texture for wide screens (with -r auto or desktop)"},
    {"ll", "error|warning|info|max", "how much the log says (info by default)"},
    {"lf", "FILE", "the log in FILE, from its first line on"},
    {"s", "N", "start from the savegame in place 0 (savegame00.dat), whatever the number N (0 or more)"},
    {"g", "VALUE", "taken and not used"},
    {"l", "LANGUAGE", "the game's language by name"},
    {"uld", "true|false", "the user folder under ~/.local/share (true, the default) or ~/.config (false)"},
    {"dbo", "VALUE", "taken and not used"},
    {"dev", "gl|dx9|dx11|metal", "the graphics device"},
    {"p", "PASSWORD", "the password of the game's containers, when it is not the default"},
    {"sc", "SCENE", "start in the scene of that name"},
    {"deb", "HOST:PORT", "connect to the editor on HOST (port 40001 whatever PORT says); it gets full control"},
    {"net", "", "read the game's files over the editor link"},
    {"sp", "FOLDER", "the user folder (log, savegames, settings) is FOLDER"},
};

// Null when an option has no help row; UsageText then prints `VALUE` as its form and the table's
// description as its text.
const TOptionHelp* HelpFor(const char* shortName) {
  for (const TOptionHelp& help : kOptionHelp) {
    if (std::strcmp(help.shortName, shortName) == 0) return &help;
  }
  return nullptr;
}

}  // namespace

std::string UsageText() {
  std::string text =
      "Usage: kesplayer [options] GAME-FILE\n"
      "Plays GAME-FILE, a packed game (.kes) or a project file (.xod, .xob). A relative path is taken from\n"
      "the current folder when the file is there, else from the player's folder.\n\n"
      "Options (short names only, each on its own: -w -re, not -wre or --window):\n";
  for (const TCmdLineEntry* entry = kCommandLineOptions; entry->kind != kCmdLineEnd; ++entry) {
    if (entry->kind == kCmdLineParameter) continue;
    const TOptionHelp* help = HelpFor(entry->shortName);
    std::string form = std::string("-") + entry->shortName;
    if (entry->kind == kCmdLineOption) form += std::string(" ") + (help ? help->value : "VALUE");
    // Pads to a column of 28 characters. The max keeps a longer form whole, where a plain resize
    // to 28 would cut it off; `-ll error|warning|info|max` takes 26.
    form.resize(std::max<size_t>(form.size(), 28), ' ');
    text += "  " + form + "  " + (help ? help->text : entry->description) + "\n";
  }
  text += "  -h, --help                    this text\n";
  return text;
}

// With no arguments the parser stays empty and the answer is still true, so a start without a game
// file is no error here.
bool BuildCommandLineOptions(int32_t argc, const char* const* argv, TCmdLineParser& parser) {
  if (argc < 2) return true;
  parser.AddArguments(argc, argv);
  parser.AddOptions(kCommandLineOptions);
  return parser.Parse() == 0;  // 0 is success
}

namespace {

bool Is(const TString& value, const char16_t* word) { return value.CmpNoCase(word) == 0; }

// "true"/"false" in any case; false when the text is neither.
bool ParseTrueFalse(const TString& value, bool& out) {
  // Neither word leaves `out` as it was, which is how callers keep their default after a bad
  // value.
  if (Is(value, u"true")) {
    out = true;
    return true;
  }
  if (Is(value, u"false")) {
    out = false;
    return true;
  }
  return false;
}

// A size that overflows or is 0 would reach the window as garbage.
constexpr int32_t kLargestAxis = 16384;

// The option a mistyped one most likely meant: one edit from a short name,
// or up to two from a long name of five or more letters; null when no
// option, or more than one, is that near.
const char* NearOption(const TString& unknown) {
  std::string name = Utf8FromWide(unknown);
  // Text made of dashes alone ends up empty here and gets no suggestion.
  name.erase(0, name.find_first_not_of('-'));
  if (name.empty()) return nullptr;
  const char* best = nullptr;
  // One more than the largest distance accepted, so the first near option becomes the best.
  size_t bestDistance = 3;
  bool tie = false;
  for (const TCmdLineEntry* entry = kCommandLineOptions; entry->kind != kCmdLineEnd; ++entry) {
    if (*entry->shortName == 0) continue;
    size_t distance = EditDistance(name, entry->shortName);
    // A short name more than one edit away is put out of range, because two edits would turn
    // nearly anything into a one- or two-letter name. A long name may still bring the distance
    // down: `-savegam` is one edit from `savegame` and suggests `s`.
    if (distance > 1) distance = 3;
    const std::string longName = entry->longName;
    if (longName.size() >= 5) distance = std::min(distance, EditDistance(name, longName));
    if (distance > 2) continue;
    if (distance < bestDistance) {
      best = entry->shortName;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && best != entry->shortName) {
      // Two options equally near give no suggestion: `-x` is one edit from both `w` and `r`. A
      // strictly nearer option found later clears the tie.
      tie = true;
    }
  }
  return tie ? nullptr : best;
}

void WarnInvalid(const char* parameter) {
  KES_LOG(kLogWarning, "Invalid value for command line parameter '%s'.", parameter);
}

// Decimal digits only, within int32: "abc" or 99999999999 are no slot.
bool ParseSlotNumber(const TString& text, int32_t& slot) {
  // Ten digits are as many as INT32_MAX has, and they fit in 64 bits, so the sum cannot overflow
  // before the range check: 4000000000 gets through the loop and is refused after it. Leading
  // zeros count toward the ten.
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return false;
    value = value * 10 + (unit - u'0');
  }
  if (value > INT32_MAX) return false;
  slot = int32_t(value);
  return true;
}

}  // namespace

// Accepts a word in any case or a size. `size` is written only for a custom size, and on failure
// neither output changes, so the caller can pass its settings directly.
bool ParseResolution(const TString& text, int32_t& mode, TPoint& size) {
  if (Is(text, u"Desktop")) {
    mode = kResolutionDesktop;
    return true;
  }
  if (Is(text, u"Game")) {
    mode = kResolutionGame;
    return true;
  }
  if (Is(text, u"Auto")) {
    mode = kResolutionAuto;
    return true;
  }
  // Parsed into a local first, so that a size out of range never reaches the caller.
  TPoint parsed{0, 0};
  if (!ParseSize(text, parsed) || parsed.x < 1 || parsed.y < 1 || parsed.x > kLargestAxis ||
      parsed.y > kLargestAxis) {
    return false;
  }
  mode = kResolutionCustom;
  size = parsed;
  return true;
}

// An unknown word leaves `level` unchanged.
bool ParseLogLevel(const TString& text, int32_t& level) {
  static constexpr struct {
    const char16_t* word;
    int32_t level;
  } kLevels[] = {{u"Error", kLogError}, {u"Warning", kLogWarning}, {u"Info", kLogInfo}, {u"Max", kLogMax}};
  for (const auto& entry : kLevels) {
    if (Is(text, entry.word)) {
      level = entry.level;
      return true;
    }
  }
  return false;
}

// Fixes a relative path to the folder that is current now, so a later change of folder cannot move
// it. An absolute or empty path comes back unchanged, as does any path when the current folder
// cannot be told.
TString FromCurrentFolder(const TString& path) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  const TString current = GetCwd();
  if (current.empty()) return path;
  TString joined = current;
  if (joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
  return CanonicalizePath(joined + path);
}

void ApplySavePathOption(const TCmdLineParser& parser) {
  TString value;
  if (!parser.GetOption(u"sp", value)) return;
  // Slashes become backslashes, the separator FromCurrentFolder joins with.
  for (char16_t& unit : value) {
    if (unit == u'/') unit = u'\\';
  }
  // Opening the game changes the current folder: a relative folder taken
  // later would put the settings and savegames beside the game instead.
  TStandardPaths::SetSavePath(FromCurrentFolder(CanonicalizePath(value)));
}

// The `given` flags record that the player named an option, which the value alone cannot show when
// it equals the default. The order of the blocks matters where one reads what another stored, as
// profiling does with the editor host.
void ApplyCommandLineOptions(const TCmdLineParser& parser, TStartupSettings& settings,
                             TPlayerState& state) {
  if (parser.GetParamCount() > 0) {
    settings.gameFile = parser.GetFirstParam();
    settings.givenGameFile = true;
  }
  for (size_t i = 1; i < parser.GetParams().size(); ++i) {
    KES_LOG(kLogWarning, u"Only one game file can be played; '%s' is ignored.", parser.GetParams()[i]);
  }
  for (const TString& unknown : parser.GetUnknownOptions()) {
    // A long name is taken for one by many programs; say which short one it is.
    const char* shortName = nullptr;
    for (const TCmdLineEntry* entry = kCommandLineOptions; entry->kind != kCmdLineEnd && !shortName; ++entry) {
      const TString dashes = u"--" + WideFromUtf8(entry->longName), dash = u"-" + WideFromUtf8(entry->longName);
      // Without the test for an empty long name, a bare `--` or `-` would match the input file's
      // row and be reported with an empty short name.
      if (*entry->longName != 0 && (unknown == dashes || unknown == dash)) shortName = entry->shortName;
    }
    if (shortName) {
      KES_LOG(kLogWarning, u"Unknown command line option '%s' is ignored; the player takes short names only: -%s.",
              unknown, WideFromUtf8(shortName));
    } else if (const char* near = NearOption(unknown)) {
      KES_LOG(kLogWarning, u"Unknown command line option '%s' is ignored; did you mean -%s?", unknown,
              WideFromUtf8(near));
    } else {
      KES_LOG(kLogWarning, u"Unknown command line option '%s' is ignored.", unknown);
    }
  }
  // The warning says what was wrong; the usage, what would be right.
  if (!parser.GetUnknownOptions().empty()) std::fputs(UsageText().c_str(), stderr);
  if (parser.HasOption(u"w")) {
    settings.fullscreen = false;
    settings.givenWindow = true;
  }
  if (parser.HasOption(u"re")) {
    settings.resizable = true;
    settings.givenResizable = true;
  }
  if (parser.HasOption(u"tc")) settings.textureCompression = true;
  if (parser.HasOption(u"ns")) settings.soundDisabled = true;
  if (parser.HasOption(u"nv")) settings.videosDisabled = true;

  TString value;
  // Handed over at once and not kept in the settings.
  if (parser.GetOption(u"p", value)) SetGameDataPassword(value);
  if (parser.GetOption(u"r", value)) {
    settings.givenResolution = true;
    TPoint size;
    // Three outcomes. `1280x960` sets the custom mode and the size. `20000x600` reads as a size
    // but exceeds the largest axis, so the option counts as not given. `big` is neither word nor
    // size: the option still counts as given and is marked malformed.
    if (ParseResolution(value, settings.resolutionMode, settings.windowSize)) {
      // taken
    } else if (ParseSize(value, size)) {
      // A size, but not one a window can have: the option is ignored as a
      // whole, so no line about fullscreen mode follows as for a bad word.
      settings.givenResolution = false;
      KES_LOG(kLogWarning,
              u"Invalid value for command line parameter 'resolution': %s is out of range (each side 1 to %d). "
              u"Parameter is ignored.",
              value, kLargestAxis);
    } else {
      // One line that says what is taken; the line about full screen that
      // follows a valid word in a window does not follow a malformed value.
      settings.resolutionMalformed = true;
      KES_LOG(kLogWarning,
              u"Invalid value for command line parameter 'resolution': '%s' is none of game, auto, desktop or a "
              u"size WIDTHxHEIGHT (such as 1280x960, which with -w is the window's size). Parameter is ignored.",
              value);
    }
  }
  if (parser.GetOption(u"utw", value)) {
    settings.givenWidescreen = true;
    if (!ParseTrueFalse(value, settings.useTextureForWidescreen)) WarnInvalid("usetexforwidescreen");
  }
  if (parser.GetOption(u"ll", value)) {
    // Set before the value is checked, so a bad level still counts as given while `logLevel` keeps
    // its value.
    settings.givenLogLevel = true;
    if (!ParseLogLevel(value, settings.logLevel)) WarnInvalid("loglevel");
  }
  if (parser.GetOption(u"lf", value)) {
    // Made absolute here for the same reason as the save path: opening the game changes the
    // current folder.
    settings.logFile = FromCurrentFolder(value);
    settings.givenLogFile = true;
  }
  if (parser.GetOption(u"s", value)) {
    settings.givenSavegame = true;
    int32_t slot = 0;
    // A refused number leaves `savegameSlot` alone although the option counts as given, so the two
    // have to be read together.
    if (ParseSlotNumber(value, slot)) {
      settings.savegameSlot = slot;
    } else {
      KES_LOG(kLogWarning,
              u"Invalid value for command line parameter 'savegame': '%s' is no place number (0 or more); the game "
              u"starts from its beginning.",
              value);
    }
  }
  if (parser.GetOption(u"l", value)) {
    settings.language = value;
    settings.givenLanguage = true;
  }
  if (parser.GetOption(u"uld", value)) {
    if (!ParseTrueFalse(value, settings.useLocalDir)) WarnInvalid("uselocaldir");
  }
  // Runs with or without the option, so the path module gets the default as well.
  TStandardPaths::SetUseLocalDir(settings.useLocalDir);
  if (parser.GetOption(u"dev", value)) {
    if (Is(value, u"dx9")) {
      settings.deviceCode = kDeviceDirect3D9;
    } else if (Is(value, u"dx11")) {
      settings.deviceCode = kDeviceDirect3D11;
    } else if (Is(value, u"gl")) {
      settings.deviceCode = kDeviceOpenGL;
    } else if (Is(value, u"metal")) {
      settings.deviceCode = kDeviceMetal;
    } else {
      WarnInvalid("device");
    }
  }
  if (parser.GetOption(u"deb", value)) {
    // Only the text before the first colon is kept: `localhost:40001` gives `localhost`. Without a
    // colon the host stays as it was, and the warning tells the player that no link is made.
    const int colon = value.Find(u":");
    // The port after the colon is read by nobody: the link has one port.
    if (colon >= 0) {
      state.EditorHost = Utf8FromWide(TString(value.substr(0, size_t(colon))));
    } else {
      KES_LOG(kLogWarning, u"The option debugger '%s' names no HOST:PORT; the game starts without the editor link.",
              value);
    }
  }
  if (parser.HasOption(u"net")) {
    // Kept in the player state and also switched on in the file layer.
    state.NetworkFiles = true;
    SetNetworkFiles(true);
  }
  ApplySavePathOption(parser);
  // Profiling needs the editor link, so this has to come after the `deb` block that sets the host.
  // Without a host the option is passed over silently, as is an unknown word.
  if (parser.GetOption(u"prof", value) && !state.EditorHost.empty()) {
    // Case-sensitive, unlike the other words.
    if (value == u"lua") state.ProfileLua = true;
    if (value == u"frame") state.ProfileFrame = true;
  }
  // Only stored; whether a scene of that name exists is not checked here.
  if (parser.GetOption(u"sc", value)) state.StartSceneName = value;
}
