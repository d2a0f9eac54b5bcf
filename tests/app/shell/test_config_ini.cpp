/*
 * Checks the reading and rewriting of config.ini by running the real functions on files in
 * temporary folders. The read tests compare the settings, the returned flag and the captured log
 * lines together, since a bad value may show in just one of them. Many rewrite tests compare the
 * whole file, byte for byte. Settings objects start from their defaults, so an untouched field
 * shows its default value. The game data password and the table of durable calls are shared by the
 * whole process, so a test that changes them puts them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/command_line_options.h"
#include "app/shell/config_ini.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/support/durable_recorder.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace config_ini_test {

namespace {

// With all bits set no key is blocked: the file may settle each one, as if the command line had
// settled none.
TConfigKeySet AllKeys() {
  TConfigKeySet keys;
  keys.set();
  return keys;
}

struct TRead {
  // Starts from the defaults, so a key that the text does not name, or whose value is refused,
  // still shows its default here.
  TStartupSettings settings;
  bool ok = false;
  std::vector<std::string> lines;
};

// Each call works in a folder of its own, so texts cannot influence one another. The capture has
// to stand before the read, or the lines logged during it are missed; they are copied out before
// the capture ends with this function.
TRead ReadText(const std::string& text, const TConfigKeySet& keys = AllKeys()) {
  TempTree tree;
  tree.WriteFile("config.ini", text);
  TRead read;
  TLogCapture capture(kLogInfo);
  read.ok = ReadConfigIni(tree.Wide("config.ini"), read.settings, keys);
  read.lines = capture.lines;
  return read;
}

}  // namespace

TEST(ConfigIni, MissingFileKeepsEverythingAndSaysSo) {
  TempTree tree;
  TStartupSettings settings;
  TLogCapture capture(kLogInfo);
  EXPECT_FALSE(ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys()));
  ASSERT_EQ(capture.lines.size(), 1u);
  // The path as the system shows it.
  EXPECT_EQ(capture.lines[0], "No config.ini in " + tree.At("config.ini"));
  // 100 is the default: a missing file must not reset or zero the settings it was handed.
  EXPECT_EQ(settings.musicVolume, 100);
}

TEST(ConfigIni, ReadsEveryKeyWithoutRegardToCase) {
  // The text mixes the forms a line may take: both comment signs, an empty line, blanks around the
  // equals sign or none, a quoted path with a space in it, a remark after a value, and keys and
  // switch words in varying case.
  const TRead read = ReadText(
      "' a comment\r\n"
      "# another\r\n"
      "\r\n"
      "language=fr\r\n"
      "File = \"C:\\Games\\My Game\\game.kes\"\r\n"
      "musicvolume=50\r\n"
      "SoundVolume = 40 # loud\r\n"
      "SpeechVolume = 130\r\n"
      "MovieVolume = abc\r\n"
      "GlobalVolume = -5\r\n"
      "Fullscreen = no\r\n"
      "Resizeable = YES\r\n"
      "Intro = No\r\n"
      "Resolution = 1280x720\r\n"
      "UseTextureCompression = enabled\r\n"
      "UseTextureForWidescreen = No\r\n"
      "Brightness = 70\r\n"
      "LogLevel = warning\r\n"
      "LockCursor = Enabled\r\n"
      "Device = ogl\r\n"
      "scriptmemory = 256\r\n");
  // Volumes out of range or without digits do not make the read fail; the flag turns false for
  // malformed lines and unknown keys.
  EXPECT_TRUE(read.ok);
  const TStartupSettings& s = read.settings;
  EXPECT_EQ(s.language, u"fr");
  EXPECT_EQ(s.gameFile, u"C:\\Games\\My Game\\game.kes");
  EXPECT_EQ(s.musicVolume, 50);
  EXPECT_EQ(s.soundVolume, 40);
  EXPECT_EQ(s.speechVolume, 100);  // clamped
  EXPECT_EQ(s.movieVolume, 0);     // no digits read as 0
  EXPECT_EQ(s.globalVolume, 0);    // clamped
  EXPECT_FALSE(s.fullscreen);
  EXPECT_TRUE(s.resizable);
  EXPECT_FALSE(s.intro);
  // One key fills two fields: 1280x720 switches the mode to custom and gives the window its size.
  EXPECT_EQ(s.resolutionMode, kResolutionCustom);
  EXPECT_EQ(s.windowSize.x, 1280);
  EXPECT_EQ(s.windowSize.y, 720);
  EXPECT_TRUE(s.textureCompression);
  EXPECT_FALSE(s.useTextureForWidescreen);
  EXPECT_EQ(s.brightness, 70);
  EXPECT_EQ(s.logLevel, kLogWarning);
  EXPECT_TRUE(s.lockCursor);
  EXPECT_EQ(s.deviceCode, kDeviceOpenGL);
  EXPECT_EQ(s.scriptMemoryMiB, 256);
  // Only the beginning is compared, since the rest of the line names a folder that differs from
  // run to run.
  EXPECT_EQ(read.lines[0].rfind("Loading from ", 0), 0u);
}

// Bad lines are logged, the rest still applies, and the result says so.
TEST(ConfigIni, BadLinesAndBadValues) {
  // The flag and the message are independent. A line without a known key makes the read fail, a
  // refused value is logged but leaves the result true, and a null message stands for a value that
  // is passed over without a word.
  struct Row {
    const char* line;
    const char* message;  // the one line logged after "Loading from"
    bool ok;
  };
  // The name before the equals sign keeps its place on the line: with two leading blanks, "
  // MusicVolume = 20" yields an empty field name, so nothing follows the colon in its message. A
  // width of 0, as in 0x720, is refused like a malformed size.
  const Row rows[] = {
      {"no equals sign", "config.ini: Missing =: no equals sign", false},
      {"  MusicVolume = 20", "config.ini: Unknown Field: ", false},
      {"Colour = red", "config.ini: Unknown Field: Colour", false},
      {"Resolution = 1280*720", "Invalid value for parameter Resolution in config file.", true},
      {"Resolution = 0x720", "Invalid value for parameter Resolution in config file.", true},
      {"Brightness = 101", "Invalid value for parameter Brightness in config file.", true},
      {"LogLevel = loud", "Invalid value for parameter LogLevel in config file.", true},
      {"Fullscreen = maybe", nullptr, true},
      {"Device = Vulkan", nullptr, true},
      {"ScriptMemory = 15",
       "Invalid value for parameter ScriptMemory in config file: 15 (MiB, 16 to 1048576); it stays 1024.", true},
      {"ScriptMemory = 1048577",
       "Invalid value for parameter ScriptMemory in config file: 1048577 (MiB, 16 to 1048576); it stays 1024.", true},
      {"ScriptMemory = lots",
       "Invalid value for parameter ScriptMemory in config file: lots (MiB, 16 to 1048576); it stays 1024.", true},
  };
  for (const Row& row : rows) {
    // The valid line comes after the bad one, so a volume of 7 proves that reading went on past
    // it.
    const TRead read = ReadText(std::string(row.line) + "\nSoundVolume = 7\n");
    EXPECT_EQ(read.ok, row.ok) << row.line;
    EXPECT_EQ(read.settings.soundVolume, 7) << row.line;
    // This has to be an ASSERT: the next check indexes the second line, which must exist.
    ASSERT_EQ(read.lines.size(), row.message ? 2u : 1u) << row.line;
    if (row.message) {
      EXPECT_EQ(read.lines[1], row.message) << row.line;
    }
    // From here on the defaults are expected in each row, so a refused value must leave its field
    // alone, and no row may disturb the field of another.
    EXPECT_TRUE(read.settings.fullscreen) << row.line;
    EXPECT_EQ(read.settings.brightness, 100) << row.line;
    EXPECT_EQ(read.settings.deviceCode, kDeviceAutomatic) << row.line;
    EXPECT_EQ(read.settings.resolutionMode, kResolutionAuto) << row.line;
    EXPECT_EQ(read.settings.scriptMemoryMiB, 1024) << row.line;
  }
  // Without digits the number reads as 0, which lies within the range and is therefore taken,
  // while 101 above is refused and leaves the default.
  EXPECT_EQ(ReadText("Brightness = dim\n").settings.brightness, 0);
  // The least and the most are taken.
  EXPECT_EQ(ReadText("ScriptMemory = 16\n").settings.scriptMemoryMiB, 16);
  EXPECT_EQ(ReadText("ScriptMemory = 1048576\n").settings.scriptMemoryMiB, 1048576);
}

// Option x file x key: a key the command line settled is read from neither
// file; `File` and `Password` only from the data folder; the keys the
// command line never blocks override it.
TEST(ConfigIni, PrecedenceOfCommandLineDataFolderAndUserFolder) {
  // One text serves all the rows, so differences between their results come from the options and
  // the folder alone.
  const std::string file =
      "Fullscreen = No\nResizeable = Yes\nResolution = Game\nUseTextureForWidescreen = No\n"
      "LogLevel = Error\nLanguage = it\nFile = other.kes\nPassword = fromfile\n"
      "UseTextureCompression = Disabled\nDevice = DX9\nIntro = No\n";
  // The options and the folder are the input; the other fields are the settings expected once both
  // the command line and the file have been applied.
  struct Row {
    std::vector<std::string> options;
    bool userFolder;
    bool fullscreen, resizable;
    int32_t mode;
    bool widescreen;
    int32_t logLevel;
    const char16_t* language;
    const char16_t* gameFile;
    bool passwordFromFile;
    bool compression;
    int32_t device;
  };
  // In the third row the options win for resolution (desktop over Game), log level (max over
  // Error) and language (en over it), while -tc and -dev gl lose to the file's Disabled and DX9.
  // In the fourth, "huge" is refused and the mode stays automatic, yet the file's Game is not
  // taken either. The empty game file in the user folder rows shows that File was skipped there.
  const Row rows[] = {
      {{}, false, false, true, kResolutionGame, false, kLogError, u"it", u"other.kes", true,
       false, kDeviceDirect3D9},
      {{}, true, false, true, kResolutionGame, false, kLogError, u"it", u"", false, false,
       kDeviceDirect3D9},
      {{"-w", "-re", "-r", "desktop", "-utw", "true", "-ll", "max", "-l", "en", "-tc", "-dev",
        "gl"},
       false, false, true, kResolutionDesktop, true, kLogMax, u"en", u"other.kes", true, false,
       kDeviceDirect3D9},
      // Invalid values block the keys as well.
      {{"-r", "huge", "-utw", "perhaps", "-ll", "chatty"}, true, false, true, kResolutionAuto,
       true, kLogInfo, u"it", u"", false, false, kDeviceDirect3D9},
  };
  // The password lives outside the settings object, in state shared by the process, so it is saved
  // here and restored after the last row.
  const TString before = GetGameDataPassword();
  for (const Row& row : rows) {
    // Set anew for each row; otherwise "fromfile" left by an earlier row would look as if this row
    // had read it.
    SetGameDataPassword(u"default");
    // The first element stands where a program finds its own name. The pointers added after it
    // belong to the strings in the row, which outlive the parsing.
    std::vector<const char*> vector{"kesplayer"};
    for (const std::string& option : row.options) vector.push_back(option.c_str());
    TCmdLineParser parser;
    BuildCommandLineOptions(int32_t(vector.size()), vector.data(), parser);
    TStartupSettings settings;
    TPlayerState state;
    ApplyCommandLineOptions(parser, settings, state);
    // The order matters: the key set is worked out from the settings, so the options must have
    // been applied before, and the file is read into the same object afterwards.
    const TConfigKeySet keys =
        row.userFolder ? UserFolderConfigKeys(settings) : DataFolderConfigKeys(settings);
    TempTree tree;
    tree.WriteFile("config.ini", file);
    ReadConfigIni(tree.Wide("config.ini"), settings, keys);
    const std::string label = std::to_string(&row - rows);
    // -w gives windowed; otherwise the file's "No" wins.
    EXPECT_EQ(settings.fullscreen, row.fullscreen) << label;
    EXPECT_EQ(settings.resizable, row.resizable) << label;
    EXPECT_EQ(settings.resolutionMode, row.mode) << label;
    EXPECT_EQ(settings.useTextureForWidescreen, row.widescreen) << label;
    EXPECT_EQ(settings.logLevel, row.logLevel) << label;
    EXPECT_EQ(settings.language, row.language) << label;
    EXPECT_EQ(settings.gameFile, row.gameFile) << label;
    // Compares two truth values, so the rows for the user folder also prove that the password was
    // not taken from there.
    EXPECT_EQ(GetGameDataPassword() == u"fromfile", row.passwordFromFile) << label;
    EXPECT_EQ(settings.textureCompression, row.compression) << label;
    EXPECT_EQ(settings.deviceCode, row.device) << label;
    EXPECT_FALSE(settings.intro) << label;
  }
  SetGameDataPassword(before);
}

// Lines are dropped by the name they begin with, in any case: GLOBALVOLUME=1 goes, and so does
// musicvolumeold=3, which begins with MusicVolume. The others keep their order and the five
// volumes follow in a fixed one.
TEST(ConfigIni, RewriteKeepsOtherLinesAndPutsTheVolumesLast) {
  TempTree tree;
  tree.WriteFile("config.ini",
                 "# my settings\r\nMusicVolume = 10\r\nLanguage = de\r\nmusicvolumeold=3\r\n"
                 "Colour = red\r\nGLOBALVOLUME=1\r\nSoundVolume = 2\r\n");
  ASSERT_TRUE(WriteConfigVolumes(tree.Wide() + u"\\", 11, 22, 33, 44, 55));
  EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")),
            "# my settings\r\nLanguage = de\r\nColour = red\r\n"
            "MusicVolume = 11\r\nSoundVolume = 22\r\nSpeechVolume = 33\r\nMovieVolume = 44\r\n"
            "GlobalVolume = 55\r\n");
  // The new text is first written under this name, so a finished rewrite must leave nothing there.
  EXPECT_FALSE(TempTree::Exists(tree.At("config.tmp")));
}

// The new file is synced after its last byte, renamed over the old one, and
// the folder synced after the rename, so that a power cut keeps one whole.
TEST(ConfigIni, TheRewriteIsSyncedRenamedAndItsFolderSynced) {
  TempTree tree;
  tree.WriteFile("config.ini", "Language = de\r\n");
  TDurableRecorder recorder;
  ASSERT_TRUE(WriteConfigVolumes(tree.Wide() + u"\\", 11, 22, 33, 44, 55));
  // An empty text means that the recorded calls came in the required order; the joined calls are
  // printed when they did not.
  EXPECT_EQ(recorder.CheckDurable(tree.At("config.ini")), "") << recorder.Joined();
}

// A folder that cannot be synced after the rename (a failing disk): the new
// settings are in place, so the write is no failure, and a warning says what
// a power cut may still do.
TEST(ConfigIni, AFolderSyncThatFailsAfterTheRenameKeepsTheNewFileAndSaysSo) {
  TempTree tree;
  tree.WriteFile("config.ini", "Language = de\r\n");
  // Replaces the process-wide calls with a sync that fails for folders only. Files still reach the
  // real fsync, and the rename is the real one, so the failure strikes just after the new file is
  // in place. The comma expression sets errno before it gives -1, as a failing system call would.
  DurableCalls() = TDurableCalls{[](int fd) {
                                   struct stat st {};
                                   if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
                                   return ::fsync(fd);
                                 },
                                 ::rename};
  TLogCapture capture(kLogInfo);
  const bool written = WriteConfigVolumes(tree.Wide() + u"\\", 11, 22, 33, 44, 55);
  // Restored before the first check, so that neither the checks nor later tests run with the
  // failing sync.
  DurableCalls() = SystemDurableCalls();
  EXPECT_TRUE(written);
  EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")),
            "Language = de\r\nMusicVolume = 11\r\nSoundVolume = 22\r\nSpeechVolume = 33\r\nMovieVolume = 44\r\n"
            "GlobalVolume = 55\r\n");
  EXPECT_EQ(capture.lines, std::vector<std::string>{"The settings are written to " + tree.At("config.ini") +
                                                    ", but its folder could not be synced to the disk (" +
                                                    std::strerror(EIO) + "); a power cut may still undo the write."});
}

// The last kept line is ended before the volumes follow it, whatever it
// ended in; the volumes then read back.
TEST(ConfigIni, RewriteEndsALastLineWithoutItsLineFeed) {
  // Only what is missing is added: "de" gets both characters, "de\r" just the line feed, "de\n"
  // nothing. When the unended last line is itself a volume line it is dropped, and the line before
  // it already has its end. A lone carriage return counts as a line to keep.
  const struct {
    const char* file;
    const char* kept;
  } cases[] = {
      {"Language = de", "Language = de\r\n"},
      {"Language = de\r", "Language = de\r\n"},
      {"Language = de\r\r", "Language = de\r\r\n"},
      {"Language = de\n", "Language = de\n"},
      {"Language = de\r\nMusicVolume = 3\r", "Language = de\r\n"},
      {"\r", "\r\n"},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.WriteFile("config.ini", c.file);
    ASSERT_TRUE(WriteConfigVolumes(tree.Wide() + u"\\", 11, 22, 33, 44, 55));
    EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")),
              std::string(c.kept) +
                  "MusicVolume = 11\r\nSoundVolume = 22\r\nSpeechVolume = 33\r\nMovieVolume = 44\r\n"
                  "GlobalVolume = 55\r\n")
        << c.file;
    TStartupSettings settings;
    ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys());
    // If the kept line ran on into the first volume, MusicVolume would be lost in it and the
    // default of 100 would show here.
    EXPECT_EQ(settings.musicVolume, 11) << c.file;
    EXPECT_EQ(settings.globalVolume, 55) << c.file;
  }
}

// Neither folder level exists beforehand, so both have to be made before the temporary file can be
// written.
TEST(ConfigIni, RewriteCreatesTheFolderAndTheFile) {
  TempTree tree;
  ASSERT_TRUE(WriteConfigVolumes(tree.Wide("new\\user\\"), 1, 2, 3, 4, 5));
  EXPECT_EQ(TempTree::ReadFile(tree.At("new/user/config.ini")),
            "MusicVolume = 1\r\nSoundVolume = 2\r\nSpeechVolume = 3\r\nMovieVolume = 4\r\n"
            "GlobalVolume = 5\r\n");
}

TEST(ConfigIni, FailedRewriteLeavesTheFileAsItWas) {
  const std::string original = "Language = de\r\nMusicVolume = 10\r\n";
  {
    // The temporary name is taken by a folder.
    TempTree tree;
    tree.WriteFile("config.ini", original);
    tree.MakeDir("config.tmp");
    EXPECT_FALSE(WriteConfigVolumes(tree.Wide() + u"\\", 1, 2, 3, 4, 5));
    EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")), original);
  }
  // Root may write whatever the permission bits say, so for root the rewrite would succeed and the
  // case proves nothing.
  if (geteuid() != 0) {
    // A folder nobody may write into.
    TempTree tree;
    tree.WriteFile("config.ini", original);
    // The folder can still be entered and listed, but no name can be created in it or renamed.
    ASSERT_EQ(chmod(tree.Root().c_str(), 0555), 0);
    EXPECT_FALSE(WriteConfigVolumes(tree.Wide() + u"\\", 1, 2, 3, 4, 5));
    EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")), original);
    // Without write permission on the folder its entries could not be removed when the tree is
    // cleared away.
    chmod(tree.Root().c_str(), 0755);
  }
}

// A backslash is added only when the folder ends in neither kind of slash. An empty folder gives
// the bare name, not one at the root.
TEST(ConfigIni, TheFileNameJoinsTheFolderWithOneSeparator) {
  EXPECT_EQ(ConfigIniIn(u"\\home\\me\\game"), u"\\home\\me\\game\\config.ini");
  EXPECT_EQ(ConfigIniIn(u"\\home\\me\\game\\"), u"\\home\\me\\game\\config.ini");
  EXPECT_EQ(ConfigIniIn(u"/home/me/"), u"/home/me/config.ini");
  EXPECT_EQ(ConfigIniIn(u""), u"config.ini");
  // A folder as the current folder names it (without a separator at its end).
  TempTree tree;
  tree.WriteFile("config.ini", "MusicVolume = 33\n");
  TStartupSettings settings;
  EXPECT_TRUE(ReadConfigIni(ConfigIniIn(tree.Wide()), settings, AllKeys()));
  EXPECT_EQ(settings.musicVolume, 33);
}

// Volumes outside 0..100 are clamped in their own type, with one warning
// for the whole file.
TEST(ConfigIni, OutOfRangeVolumesAreClampedWithOneWarning) {
  // -2147483649 is one below the least 32-bit value. Cut to 32 bits before the clamp it would turn
  // into 2147483647 and end as 100, while 0 is expected.
  const TRead read = ReadText(
      "MusicVolume = -100\nSoundVolume = 99999999999\nSpeechVolume = -2147483649\n"
      "MovieVolume = 101\nGlobalVolume = 100\n");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.settings.musicVolume, 0);
  EXPECT_EQ(read.settings.soundVolume, 100);
  EXPECT_EQ(read.settings.speechVolume, 0);
  EXPECT_EQ(read.settings.movieVolume, 100);
  EXPECT_EQ(read.settings.globalVolume, 100);
  // Four of the five volumes are out of range, yet just one warning follows the "Loading from"
  // line.
  ASSERT_EQ(read.lines.size(), 2u);
  EXPECT_EQ(read.lines[1], "Volumes outside 0 to 100 in config file were clamped.");
  // The limits themselves are in range, so only the loading line is logged.
  EXPECT_EQ(ReadText("MusicVolume = 0\nSoundVolume = 100\n").lines.size(), 1u);
}

// Bytes that are not UTF-8, comments, foreign keys and the file's own line
// ends come back unchanged; only the volume lines are the player's.
TEST(ConfigIni, RewriteKeepsOtherLinesByteForByteAndClampsVolumes) {
  TempTree tree;
  // The last line has no end of its own, so the rewrite must add one there while leaving the mixed
  // ends of the others alone.
  const std::string kept =
      "# caf\xe9 in Latin-1\r\n"
      "Language = d\xff\xfe\n"
      "' note\xc3\r\n"
      "Colour = red";
  tree.WriteFile("config.ini", "MusicVolume = -100\r\n" + kept);
  TLogCapture capture(kLogWarning);
  // The arguments take the same limits as values read from a file: -100 and INT32_MIN become 0,
  // 99999 and INT32_MAX become 100, and 50 passes through.
  ASSERT_TRUE(WriteConfigVolumes(tree.Wide() + u"\\", -100, 99999, 50, INT32_MIN, INT32_MAX));
  EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")),
            kept +
                "\r\nMusicVolume = 0\r\nSoundVolume = 100\r\nSpeechVolume = 50\r\nMovieVolume = 0\r\n"
                "GlobalVolume = 100\r\n");
  EXPECT_EQ(capture.lines,
            std::vector<std::string>{"Volumes outside 0 to 100 were clamped before writing config.ini."});
}

// A FIFO would block the start in open; a huge file would hold it while it
// is read and logged line by line. Both are refused before reading, and a
// rewrite does not replace them.
TEST(ConfigIni, FilesThatAreNoSettingsFileAreRefused) {
  {
    TempTree tree;
    ASSERT_EQ(mkfifo(tree.At("config.ini").c_str(), 0600), 0);
    TStartupSettings settings;
    TLogCapture capture(kLogInfo);
    EXPECT_FALSE(ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys()));
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "config.ini: " + tree.At("config.ini") + " is not a regular file; it is not read");
    EXPECT_FALSE(WriteConfigVolumes(tree.Wide() + u"\\", 1, 2, 3, 4, 5));
    // A rename onto the name would have left a regular file, so the type tells whether the FIFO
    // survived.
    struct stat st;
    ASSERT_EQ(stat(tree.At("config.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  {
    TempTree tree;
    tree.MakeDir("config.ini");
    TStartupSettings settings;
    EXPECT_FALSE(ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys()));
  }
  {
    TempTree tree;
    std::string big = "MusicVolume = 7\n";
    // 4 * 1024 * 1024 + 1 is 4194305 bytes, one more than the limit named in the message. The
    // valid first line would set the volume to 7, so the default of 100 below shows that not even
    // the beginning was applied.
    big.resize(4 * 1024 * 1024 + 1, '#');
    tree.WriteFile("config.ini", big);
    TStartupSettings settings;
    TLogCapture capture(kLogInfo);
    EXPECT_FALSE(ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys()));
    EXPECT_EQ(settings.musicVolume, 100);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find("is larger than 4194304 bytes"), std::string::npos);
    EXPECT_FALSE(WriteConfigVolumes(tree.Wide() + u"\\", 1, 2, 3, 4, 5));
    EXPECT_EQ(TempTree::ReadFile(tree.At("config.ini")), big);
  }
  {
    // At the limit the file is read; its bad lines are logged up to a count.
    TempTree tree;
    std::string many;
    // One hundred unknown keys, then a good line: the limit is on logging, not on reading, so the
    // last line must still apply.
    for (int i = 0; i < 100; ++i) many += "Junk" + std::to_string(i) + " = 1\n";
    many += "SoundVolume = 9\n";
    tree.WriteFile("config.ini", many);
    TStartupSettings settings;
    TLogCapture capture(kLogInfo);
    EXPECT_FALSE(ReadConfigIni(tree.Wide("config.ini"), settings, AllKeys()));
    EXPECT_EQ(settings.soundVolume, 9);
    // One loading line, 20 bad lines (Junk0 to Junk19 at indices 1 to 20) and one closing line for
    // the other 100 - 20 = 80 make 22.
    ASSERT_EQ(capture.lines.size(), 22u);
    EXPECT_EQ(capture.lines[20], "config.ini: Unknown Field: Junk19");
    EXPECT_EQ(capture.lines[21], "config.ini: 80 more bad lines were not logged");
  }
}

// A game path that is not UTF-8 names the same bytes on the way to the system.
TEST(ConfigIni, AFilePathThatIsNotUtf8KeepsItsBytes) {
  const TRead read = ReadText("File = \"/games/caf\xe9 \xff.kes\"\n");
  EXPECT_TRUE(read.ok);
  // The setting holds 16-bit characters, so the bytes e9 and ff have to survive the way in,
  // through the reader, and the way out, through PosixPath.
  EXPECT_EQ(PosixPath(read.settings.gameFile), "/games/caf\xe9 \xff.kes");
}

}  // namespace config_ini_test
