/*
 * Turns argument lists into startup settings, player state and warnings, and compares all three
 * with what is expected. A helper goes the way of a real start: the parser is filled from the
 * arguments, then its contents are applied to fresh settings and state while warnings are
 * captured. The option table and the usage text are checked directly. Network files and the
 * container password are process-wide, so they are put back after use. A bad value or an unknown
 * option leads to a warning and a default, never to a failed parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/command_line_options.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "support/log_capture.h"

namespace command_line_options_test {

namespace {

// The result of one command line. The warnings keep the order in which they were logged, so tests
// can compare the whole list and also notice one too many.
struct TParsed {
  TStartupSettings settings;
  TPlayerState state;
  std::vector<std::string> warnings;
};

TParsed Parse(std::vector<std::string> arguments) {
  // The parser expects the program name first, as in argv. It is inserted before the pointers are
  // taken, because inserting moves the strings and would leave earlier pointers dangling.
  arguments.insert(arguments.begin(), "kesplayer");
  // Holds pointers into the strings of arguments, which therefore must stay unchanged until the
  // options have been applied.
  std::vector<const char*> vector;
  for (const std::string& argument : arguments) vector.push_back(argument.c_str());
  TParsed parsed;
  // Opened before the parser is filled, so that warnings from both building and applying are
  // caught.
  TLogCapture capture(kLogWarning);
  TCmdLineParser parser;
  // Expected to succeed for every list given here, even with unknown options or bad values; those
  // show in the warnings only.
  EXPECT_TRUE(BuildCommandLineOptions(int32_t(vector.size()), vector.data(), parser));
  ApplyCommandLineOptions(parser, parsed.settings, parsed.state);
  parsed.warnings = capture.lines;
  // The option -net switches this on for the whole process. Without the reset, later tests would
  // run with it; the copy in parsed.state keeps the value for the caller.
  SetNetworkFiles(false);
  return parsed;
}

}  // namespace

// Pins rows to their indices, so an inserted or moved row fails here first. Row 10 is the one with
// value type 1, row 21 takes the positional parameter, and row 22 ends the table for loops that
// walk it.
TEST(CommandLineOptions, TableHasTheRowsInOrderAndEndsWithTheEndRow) {
  EXPECT_STREQ(kCommandLineOptions[0].shortName, "w");
  EXPECT_STREQ(kCommandLineOptions[10].shortName, "s");
  EXPECT_EQ(kCommandLineOptions[10].valueType, 1);
  EXPECT_EQ(kCommandLineOptions[21].kind, kCmdLineParameter);
  EXPECT_EQ(kCommandLineOptions[22].kind, kCmdLineEnd);
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(kCommandLineOptions[row].flags, 0) << row;
    if (row != 10) {
      EXPECT_EQ(kCommandLineOptions[row].valueType, 0) << row;
    }
  }
}

// Calls the two steps directly, because the parser itself is looked at: the program name must not
// count as a parameter. A slot of -1 means that no savegame was asked for.
TEST(CommandLineOptions, OnlyTheProgramNameKeepsEveryDefault) {
  const char* only[] = {"kesplayer"};
  TCmdLineParser parser;
  EXPECT_TRUE(BuildCommandLineOptions(1, only, parser));
  EXPECT_EQ(parser.GetParamCount(), 0);
  TStartupSettings settings;
  TPlayerState state;
  ApplyCommandLineOptions(parser, settings, state);
  EXPECT_TRUE(settings.fullscreen);
  EXPECT_EQ(settings.resolutionMode, kResolutionAuto);
  EXPECT_EQ(settings.savegameSlot, -1);
  EXPECT_FALSE(settings.givenGameFile || settings.givenWindow || settings.givenLogLevel);
}

// Switches and names: short names are case-sensitive, long names never match
// (and are named in a warning, with the short name when it is one's long name).
TEST(CommandLineOptions, SwitchNamesAreMatchedExactly) {
  struct Row {
    std::vector<std::string> arguments;
    // Stands for two settings at once: full screen switched off, and the window marked as given.
    bool windowed;
    const char* warning;
  };
  // A long name gets its short name as the answer, with one dash or two. A misspelt long name is
  // also traced back, as -resolutoin to -r. With -zz nothing is near enough, so the warning makes
  // no suggestion.
  const Row rows[] = {
      {{"-w"}, true, nullptr},
      {{"-W"}, false, "Unknown command line option '-W' is ignored."},
      {{"--window"},
       false,
       "Unknown command line option '--window' is ignored; the player takes short names only: -w."},
      {{"-window"}, false, "Unknown command line option '-window' is ignored; the player takes short names only: -w."},
      {{"--resizeable"},
       false,
       "Unknown command line option '--resizeable' is ignored; the player takes short names only: -re."},
      // A typo near one option is answered with it; one as near to several
      // (-W: -w, -r, -s, ...) is not.
      {{"--windows"}, false, "Unknown command line option '--windows' is ignored; did you mean -w?"},
      {{"-ww"}, false, "Unknown command line option '-ww' is ignored; did you mean -w?"},
      {{"-resolutoin"}, false, "Unknown command line option '-resolutoin' is ignored; did you mean -r?"},
      {{"-nss"}, false, "Unknown command line option '-nss' is ignored; did you mean -ns?"},
      {{"-zz"}, false, "Unknown command line option '-zz' is ignored."},
  };
  for (const Row& row : rows) {
    const TParsed parsed = Parse(row.arguments);
    EXPECT_EQ(!parsed.settings.fullscreen, row.windowed) << row.arguments[0];
    EXPECT_EQ(parsed.settings.givenWindow, row.windowed) << row.arguments[0];
    // Compares the whole list, so a second warning for the same argument would fail too.
    EXPECT_EQ(parsed.warnings, row.warning ? std::vector<std::string>{row.warning} : std::vector<std::string>{})
        << row.arguments[0];
  }
}

// The usage gives each option's value form and a text of its own; none reads
// like a long name the player would take.
TEST(CommandLineOptions, TheUsageGivesEachOptionItsValuesAndAText) {
  const std::string usage = UsageText();
  for (const char* row :
       {"  -w                            in a window instead of full screen\n",
        "  -ll error|warning|info|max    how much the log says", "  -p PASSWORD ", "  -dbo VALUE ",
        "  -prof lua|frame ", "  -r game|auto|desktop|WxH ", "  -h, --help                    this text\n"}) {
    EXPECT_NE(usage.find(row), std::string::npos) << row << "\n" << usage;
  }
  for (const char* wrong : {"adress", "resizeable", "(window)", "(error|warning|info)"}) {
    EXPECT_EQ(usage.find(wrong), std::string::npos) << wrong << "\n" << usage;
  }
  // Every option of the table has its line, with a text after its form.
  for (const TCmdLineEntry* entry = kCommandLineOptions; entry->kind != kCmdLineEnd; ++entry) {
    // The positional parameter has no short name to look for.
    if (entry->kind == kCmdLineParameter) continue;
    // The line break in front and the blank behind make the match exact: -s does not find the line
    // of -sc, and an option mentioned within a text does not count.
    const std::string start = std::string("\n  -") + entry->shortName + " ";
    const size_t at = usage.find(start);
    ASSERT_NE(at, std::string::npos) << entry->shortName << "\n" << usage;
    // Cuts out the line without its line breaks. With the match at 100 and the next break at 180,
    // it takes 79 characters from 101 on.
    const std::string line = usage.substr(at + 1, usage.find('\n', at + 1) - at - 1);
    // Texts start after 32 characters, as in the -ll row above, so a longer line than 34 has at
    // least three characters of text and is not just a form with padding.
    EXPECT_GT(line.size(), 34u) << line;
  }
}

// Separates two kinds of bad value. A malformed one still marks the resolution as given and sets
// resolutionMalformed; a well-formed size outside 1 to 16384 is treated as not given. Both keep
// the automatic mode and a size of 0, 0.
TEST(CommandLineOptions, ResolutionValues) {
  struct Row {
    const char* value;
    int32_t mode;
    TPoint size;
    bool warns;
    const char* outOfRange = nullptr;  // a size no window can have: its own warning, and not given
  };
  // Words match in any case, but the size needs a small x, so 640X480 is malformed. 16384 is the
  // last side allowed and 16385 the first refused. 99999999999 does not fit into int32 and must
  // still be reported as out of range, with its digits as typed.
  const Row rows[] = {
      {"desktop", kResolutionDesktop, {0, 0}, false},
      {"DESKTOP", kResolutionDesktop, {0, 0}, false},
      {"Game", kResolutionGame, {0, 0}, false},
      {"auto", kResolutionAuto, {0, 0}, false},
      {"640x480", kResolutionCustom, {640, 480}, false},
      {"16384x1", kResolutionCustom, {16384, 1}, false},
      {"640X480", kResolutionAuto, {0, 0}, true},
      {"x480", kResolutionAuto, {0, 0}, true},
      {"640x", kResolutionAuto, {0, 0}, true},
      {"0x0", kResolutionAuto, {0, 0}, true, "0x0"},
      {"16385x100", kResolutionAuto, {0, 0}, true, "16385x100"},
      {"99999999999x1", kResolutionAuto, {0, 0}, true, "99999999999x1"},
      {"-640x480", kResolutionAuto, {0, 0}, true},
      {"1280", kResolutionAuto, {0, 0}, true},
  };
  for (const Row& row : rows) {
    // The argument after -r is its value even when it begins with a dash, so -640x480 is judged as
    // a size and not as an unknown option.
    const TParsed parsed = Parse({"-r", row.value});
    EXPECT_EQ(parsed.settings.resolutionMode, row.mode) << row.value;
    EXPECT_EQ(parsed.settings.windowSize.x, row.size.x) << row.value;
    EXPECT_EQ(parsed.settings.windowSize.y, row.size.y) << row.value;
    EXPECT_EQ(parsed.settings.givenResolution, row.outOfRange == nullptr) << row.value;
    // An assertion that ends the test, because the lines below read the first warning and would go
    // past the end of an empty list.
    ASSERT_EQ(parsed.warnings.size(), row.warns ? 1u : 0u) << row.value;
    if (row.outOfRange != nullptr) {
      EXPECT_EQ(parsed.warnings[0],
                "Invalid value for command line parameter 'resolution': " + std::string(row.outOfRange) +
                    " is out of range (each side 1 to 16384). Parameter is ignored.");
    } else if (row.warns) {
      EXPECT_EQ(parsed.warnings[0], "Invalid value for command line parameter 'resolution': '" +
                                        std::string(row.value) +
                                        "' is none of game, auto, desktop or a size WIDTHxHEIGHT (such as 1280x960, "
                                        "which with -w is the window's size). Parameter is ignored.");
      EXPECT_TRUE(parsed.settings.resolutionMalformed) << row.value;
    }
  }
}

// Every word option with a valid and an invalid value; an invalid value
// keeps the default and still marks the option as given.
TEST(CommandLineOptions, WordOptions) {
  struct Row {
    const char* option;
    const char* value;
    const char* message;  // null: valid
  };
  // The words are matched without regard to case, as FALSE and DX11 show. The warning names the
  // long form of the option, although the command line takes the short one.
  const Row rows[] = {
      {"-utw", "FALSE", nullptr},
      {"-utw", "maybe", "Invalid value for command line parameter 'usetexforwidescreen'."},
      {"-ll", "warning", nullptr},
      {"-ll", "verbose", "Invalid value for command line parameter 'loglevel'."},
      {"-uld", "false", nullptr},
      {"-uld", "no", "Invalid value for command line parameter 'uselocaldir'."},
      {"-dev", "DX11", nullptr},
      {"-dev", "vulkan", "Invalid value for command line parameter 'device'."},
  };
  for (const Row& row : rows) {
    const TParsed parsed = Parse({row.option, row.value});
    const std::string label = std::string(row.option) + " " + row.value;
    if (row.message) {
      ASSERT_EQ(parsed.warnings.size(), 1u) << label;
      EXPECT_EQ(parsed.warnings[0], row.message) << label;
    } else {
      EXPECT_TRUE(parsed.warnings.empty()) << label;
    }
  }
  EXPECT_FALSE(Parse({"-utw", "FALSE"}).settings.useTextureForWidescreen);
  // The default is true, so a bad word that counted as false would show here.
  EXPECT_TRUE(Parse({"-utw", "maybe"}).settings.useTextureForWidescreen);
  EXPECT_TRUE(Parse({"-utw", "maybe"}).settings.givenWidescreen);
  EXPECT_EQ(Parse({"-ll", "warning"}).settings.logLevel, kLogWarning);
  EXPECT_EQ(Parse({"-ll", "Max"}).settings.logLevel, kLogMax);
  // A bad level falls back to kLogInfo and yet counts as given, so whoever reads the settings can
  // tell it from a level that was never mentioned.
  const TParsed badLevel = Parse({"-ll", "verbose"});
  EXPECT_EQ(badLevel.settings.logLevel, kLogInfo);
  EXPECT_TRUE(badLevel.settings.givenLogLevel);
  EXPECT_FALSE(Parse({"-uld", "false"}).settings.useLocalDir);
  EXPECT_EQ(Parse({"-dev", "DX11"}).settings.deviceCode, kDeviceDirect3D11);
  EXPECT_EQ(Parse({"-dev", "dx9"}).settings.deviceCode, kDeviceDirect3D9);
  EXPECT_EQ(Parse({"-dev", "gl"}).settings.deviceCode, kDeviceOpenGL);
  EXPECT_EQ(Parse({"-dev", "metal"}).settings.deviceCode, kDeviceMetal);
  // An unknown device leaves the choice automatic and does not stop the start.
  EXPECT_EQ(Parse({"-dev", "vulkan"}).settings.deviceCode, kDeviceAutomatic);
}

// The host is the part before the colon, so editor.local:1234 gives editor.local. Profiling
// depends on it: without a host both profile flags stay false, however well -prof is written.
TEST(CommandLineOptions, DebuggerAndProfiling) {
  const TParsed both = Parse({"-deb", "editor.local:1234", "-prof", "lua"});
  EXPECT_EQ(both.state.EditorHost, "editor.local");
  EXPECT_TRUE(both.state.ProfileLua);
  EXPECT_FALSE(both.state.ProfileFrame);
  EXPECT_TRUE(Parse({"-deb", "h:1", "-prof", "frame"}).state.ProfileFrame);
  // Case-sensitive, and only with a debugger host.
  EXPECT_FALSE(Parse({"-deb", "h:1", "-prof", "Lua"}).state.ProfileLua);
  EXPECT_FALSE(Parse({"-prof", "lua"}).state.ProfileLua);
  // Without a colon no host is set, so start-up does not wait for an editor.
  const TParsed noColon = Parse({"-deb", "editor.local", "-prof", "lua"});
  // An empty host is what marks the debugger as not wanted, so profiling falls away here as well,
  // although lua is a valid word.
  EXPECT_TRUE(noColon.state.EditorHost.empty());
  EXPECT_FALSE(noColon.state.ProfileLua);
  // ... and says so in one line, naming what was given.
  ASSERT_EQ(noColon.warnings.size(), 1u);
  EXPECT_NE(noColon.warnings[0].find("'editor.local' names no HOST:PORT"), std::string::npos) << noColon.warnings[0];
  EXPECT_TRUE(both.warnings.empty());
}

TEST(CommandLineOptions, SavegameParametersAndTheRest) {
  // The option takes exactly one argument, so 3 is the slot and game.kes is left over as the game
  // file.
  const TParsed slot = Parse({"-s", "3", "game.kes"});
  EXPECT_EQ(slot.settings.savegameSlot, 3);
  EXPECT_TRUE(slot.settings.givenSavegame);
  EXPECT_EQ(slot.settings.gameFile, u"game.kes");
  // An `s` without its value is dropped.
  const TParsed last = Parse({"game.kes", "-s"});
  // A missing value differs from a bad one: here the option is dropped and not marked as given,
  // while a bad slot does count as given.
  EXPECT_EQ(last.settings.savegameSlot, -1);
  EXPECT_FALSE(last.settings.givenSavegame);
  // The first positional is the game file; a second one is ignored.
  const TParsed two = Parse({"first.kes", "second.kes"});
  EXPECT_EQ(two.settings.gameFile, u"first.kes");
  EXPECT_EQ(two.warnings, std::vector<std::string>{"Only one game file can be played; 'second.kes' is ignored."});

  // Mixes switches with options that take a value. If a switch swallowed its neighbour, or a value
  // were read as an option, the settings after it would be wrong.
  const TParsed rest = Parse({"-re", "-tc", "-ns", "-nv", "-l", "de", "-lf", "/tmp/x.log", "-sc",
                            "Hall", "-net"});
  EXPECT_TRUE(rest.settings.resizable && rest.settings.givenResizable);
  EXPECT_TRUE(rest.settings.textureCompression);
  EXPECT_TRUE(rest.settings.soundDisabled);
  EXPECT_TRUE(rest.settings.videosDisabled);
  EXPECT_EQ(rest.settings.language, u"de");
  EXPECT_TRUE(rest.settings.givenLanguage);
  EXPECT_EQ(rest.settings.logFile, u"/tmp/x.log");
  EXPECT_TRUE(rest.settings.givenLogFile);
  EXPECT_EQ(rest.state.StartSceneName, u"Hall");
  // Read from the state returned by Parse, which still holds the value after the process-wide
  // switch was set back.
  EXPECT_TRUE(rest.state.NetworkFiles);
}

// The password does not end up in the settings but in the container service, which keeps it for
// the whole process. The value found before is therefore saved and set again at the end.
TEST(CommandLineOptions, PasswordGoesToTheContainerService) {
  const TString before = GetGameDataPassword();
  // Captures at the most detailed level, so that the check below also covers lines that a normal
  // log would leave out.
  TLogCapture all(kLogMax);
  Parse({"-p", "s3cret-value"});
  EXPECT_EQ(GetGameDataPassword(), u"s3cret-value");
  EXPECT_EQ(all.Count("s3cret-value"), 0);
  SetGameDataPassword(before);
}

// A slot is decimal digits within int32; anything else is an invalid value,
// no savegame is loaded and the warning says that the game starts from its
// beginning. Unknown options are named in a warning.
TEST(CommandLineOptions, SlotNumbersAndUnknownOptions) {
  // Builds the complete expected text around the value as typed, so blanks and an empty value must
  // appear unchanged between the quotes.
  auto invalid = [](const std::string& value) {
    return "Invalid value for command line parameter 'savegame': '" + value +
           "' is no place number (0 or more); the game starts from its beginning.";
  };
  const struct {
    const char* value;
    // 2147483647 is the largest int32 and still valid; 2147483648 is one more and refused, not
    // wrapped to a negative slot. A leading blank or trailing letter spoils the value as well, and
    // -1 is read as a value, not as an option.
    int32_t slot;
  } slots[] = {{"0", 0},   {"12", 12},          {"2147483647", 2147483647}, {"abc", -1}, {"-1", -1},
               {"3x", -1}, {"99999999999", -1}, {"2147483648", -1},         {"", -1},    {" 4", -1}};
  for (const auto& row : slots) {
    const TParsed parsed = Parse({"-s", row.value, "game.kes"});
    EXPECT_EQ(parsed.settings.savegameSlot, row.slot) << row.value;
    // True for bad values too, so the start can tell a failed request for a savegame from none.
    EXPECT_TRUE(parsed.settings.givenSavegame) << row.value;
    EXPECT_EQ(parsed.warnings, row.slot < 0 ? std::vector<std::string>{invalid(row.value)} : std::vector<std::string>{})
        << row.value;
  }
  // Unknown options take no value with them: -w still works and game.kes is still the game file.
  // The warnings come in the order of the command line.
  const TParsed unknown = Parse({"-x", "--full", "-window", "-w", "game.kes"});
  EXPECT_EQ(unknown.warnings, (std::vector<std::string>{"Unknown command line option '-x' is ignored.",
                                                        "Unknown command line option '--full' is ignored.",
                                                        "Unknown command line option '-window' is ignored; the "
                                                        "player takes short names only: -w."}));
  EXPECT_FALSE(unknown.settings.fullscreen);
  EXPECT_EQ(unknown.settings.gameFile, u"game.kes");
}

}  // namespace command_line_options_test
