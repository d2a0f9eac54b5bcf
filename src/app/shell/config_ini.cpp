/*
 * Reads the settings file into the start-up settings and writes the five volumes back to it. A key
 * set, built from what was already given, tells ReadConfigIni which settings a file may change.
 * ReadConfigIni loads the file whole, cuts it into raw lines, looks each key up in one name table
 * and hands the value to a single switch. WriteConfigVolumes shares the loading and the line
 * cutting, drops the old volume lines, adds new ones at the end and puts the result in place by a
 * rename. No state is kept here between calls.
 */
#include "app/shell/config_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/game/engine_hooks.h"
#include "app/shell/command_line_options.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/platform/sys_bridge.h"
#include "foundation/text/parsers.h"

// Starts from the full set and takes out each key whose given flag is set, so a value that was
// given earlier wins over the file. A new given flag needs its own line here, or the file would
// overwrite that setting.
TConfigKeySet DataFolderConfigKeys(const TStartupSettings& settings) {
  TConfigKeySet keys;
  keys.set();
  if (settings.givenWindow) keys.reset(kConfigFullscreen);
  if (settings.givenResizable) keys.reset(kConfigResizeable);
  if (settings.givenResolution) keys.reset(kConfigResolution);
  if (settings.givenWidescreen) keys.reset(kConfigUseTextureForWidescreen);
  if (settings.givenLogLevel) keys.reset(kConfigLogLevel);
  if (settings.givenLanguage) keys.reset(kConfigLanguage);
  return keys;
}

// Also holds back File and Password: a file read with this set can change neither the game file
// nor the container password.
TConfigKeySet UserFolderConfigKeys(const TStartupSettings& settings) {
  TConfigKeySet keys = DataFolderConfigKeys(settings);
  keys.reset(kConfigFile);
  keys.reset(kConfigPassword);
  return keys;
}

namespace {

// Larger files are no settings file; reading one whole would hold the start.
constexpr off_t kConfigSizeLimit = 4 * 1024 * 1024;
// The scripts' memory ceiling may be set within these, in MiB: below, the
// scripts could not even start; 1 TiB is more than any machine gives them.
constexpr int32_t kLeastScriptMemoryMiB = 16;
constexpr int32_t kMostScriptMemoryMiB = 1 << 20;
// Bad lines logged per file; a damaged file must not flood the log.
constexpr int32_t kBadLinesLogged = 20;

// Both callers go on only with kRead. kMissing is kept apart so that ReadConfigIni can log an
// absent file as information, not as an error.
enum class TReadResult { kRead, kMissing, kRefused };

// The whole file, only when it is a regular file within the limit (a FIFO
// would block the start in open, so it is opened without waiting and
// checked before any read). Configuration files are always local, whatever
// the network-files mode says about game files.
TReadResult ReadLocalBytes(const TString& path, std::string& data) {
  const std::string posix = ResolvePath(path);
  const int fd = ::open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOTDIR means that a part of the path is a plain file, so config.ini cannot exist there
  // either: it counts as missing.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TReadResult::kMissing : TReadResult::kRefused;
  struct stat st;
  // The check is made on the open descriptor, not on the path, so it holds for the very file that
  // is read below even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    KES_LOG(kLogError, u"config.ini: %s is not a regular file; it is not read", ShownPath(path));
    return TReadResult::kRefused;
  }
  if (st.st_size > kConfigSizeLimit) {
    ::close(fd);
    KES_LOG(kLogError, u"config.ini: %s is larger than %d bytes; it is not read", ShownPath(path),
            int32_t(kConfigSizeLimit));
    return TReadResult::kRefused;
  }
  data.clear();
  char chunk[16384];
  bool failed = false;
  // The size is tested again while reading, because the file may grow after fstat. A file of
  // exactly 4 MiB fills 256 chunks and still gets one more read, which finds the end; a single
  // byte more ends the loop and is refused below.
  while (off_t(data.size()) <= kConfigSizeLimit) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    data.append(chunk, size_t(got));
  }
  ::close(fd);
  // After a failed read, data may hold the first part of the file, so callers must not use it
  // unless the result is kRead.
  if (failed || off_t(data.size()) > kConfigSizeLimit) return TReadResult::kRefused;
  return TReadResult::kRead;
}

// The raw lines, each with its own line end ("" for the last line without).
std::vector<std::pair<std::string, std::string>> SplitRawLines(const std::string& data) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  while (start < data.size()) {
    const size_t lf = data.find('\n', start);
    size_t end = lf == std::string::npos ? data.size() : lf;
    const size_t next = lf == std::string::npos ? data.size() : lf + 1;
    // A CR before the LF belongs to the line end: "a=1\r\n" gives "a=1" and "\r\n". The test end >
    // start keeps an empty line from looking back into the line before it, or before the start of
    // the data. Joining all pairs gives the data back unchanged, which WriteConfigVolumes relies
    // on.
    if (end > start && data[end - 1] == '\r') --end;
    lines.emplace_back(data.substr(start, end - start), data.substr(end, next - end));
    start = next;
  }
  return lines;
}

// A volume is 0 to 100; what lies outside is clamped, and one warning per
// file says so.
int32_t ClampedVolume(const TString& value, bool& clamped) {
  const int32_t read = StringToIntBase10(value);
  const int32_t volume = std::clamp(read, 0, 100);
  // 150 becomes 100 and sets the flag, 70 leaves it alone. The flag is never reset here, so one
  // variable can gather the result of several volume lines.
  if (volume != read) clamped = true;
  return volume;
}

struct TKeyName {
  const char16_t* name;
  TConfigKey key;
};

// ReadConfigIni compares these names without regard to case and treats a name not listed as a bad
// line. A new key needs a row here and a case in Apply.
constexpr TKeyName kKeyNames[] = {
    {u"Language", kConfigLanguage},
    {u"File", kConfigFile},
    {u"MusicVolume", kConfigMusicVolume},
    {u"SoundVolume", kConfigSoundVolume},
    {u"SpeechVolume", kConfigSpeechVolume},
    {u"MovieVolume", kConfigMovieVolume},
    {u"GlobalVolume", kConfigGlobalVolume},
    {u"Fullscreen", kConfigFullscreen},
    {u"Resizeable", kConfigResizeable},
    {u"Intro", kConfigIntro},
    {u"Resolution", kConfigResolution},
    {u"UseTextureCompression", kConfigUseTextureCompression},
    {u"UseTextureForWidescreen", kConfigUseTextureForWidescreen},
    {u"Brightness", kConfigBrightness},
    {u"LogLevel", kConfigLogLevel},
    {u"LockCursor", kConfigLockCursor},
    {u"Device", kConfigDevice},
    {u"Password", kConfigPassword},
    {u"ScriptMemory", kConfigScriptMemory},
};

bool Is(const TString& value, const char16_t* word) { return value.CmpNoCase(word) == 0; }

// A two-word flag; any other value leaves it as it was.
void ReadFlag(const TString& value, const char16_t* on, const char16_t* off, bool& out) {
  if (Is(value, on)) out = true;
  if (Is(value, off)) out = false;
}

// The text between the first two double quotes, spaces kept; the plain
// value when the line has none.
TString FileValue(const TString& line, const TString& value) {
  // The whole line is searched because value already ends at its first space: for File = "My
  // Game", value is only "My with its opening quote, while this gives My Game.
  const size_t first = line.find(u'"');
  if (first == TString::npos) return value;
  const size_t second = line.find(u'"', first + 1);
  // Without a closing quote the rest of the line is taken, trailing spaces included.
  if (second == TString::npos) return TString(line.substr(first + 1));
  return TString(line.substr(first + 1, second - first - 1));
}

// A value that a case does not accept leaves the setting as it was and does not make ReadConfigIni
// return false. The full line is needed only for File.
void Apply(TConfigKey key, const TString& line, const TString& value, TStartupSettings& s, bool& clamped) {
  switch (key) {
    case kConfigLanguage:
      s.language = value;
      break;
    case kConfigFile:
      s.gameFile = FileValue(line, value);
      break;
    case kConfigMusicVolume:
      s.musicVolume = ClampedVolume(value, clamped);
      break;
    case kConfigSoundVolume:
      s.soundVolume = ClampedVolume(value, clamped);
      break;
    case kConfigSpeechVolume:
      s.speechVolume = ClampedVolume(value, clamped);
      break;
    case kConfigMovieVolume:
      s.movieVolume = ClampedVolume(value, clamped);
      break;
    case kConfigGlobalVolume:
      s.globalVolume = ClampedVolume(value, clamped);
      break;
    case kConfigFullscreen:
      ReadFlag(value, u"Yes", u"No", s.fullscreen);
      break;
    case kConfigResizeable:
      ReadFlag(value, u"Yes", u"No", s.resizable);
      break;
    case kConfigIntro:
      ReadFlag(value, u"Yes", u"No", s.intro);
      break;
    case kConfigResolution:
      // A size has to be written without spaces, since value stops at the first one: "1280 x 720"
      // arrives here as "1280".
      if (!ParseResolution(value, s.resolutionMode, s.windowSize)) {
        KES_LOG(kLogWarning, "Invalid value for parameter Resolution in config file.");
      }
      break;
    case kConfigUseTextureCompression:
      ReadFlag(value, u"Enabled", u"Disabled", s.textureCompression);
      break;
    case kConfigUseTextureForWidescreen:
      ReadFlag(value, u"Yes", u"No", s.useTextureForWidescreen);
      break;
    case kConfigBrightness: {
      const int32_t brightness = StringToIntBase10(value);
      // Unlike a volume, brightness is not clamped: 120 is refused with a warning and the earlier
      // value stays.
      if (brightness >= 0 && brightness <= 100) {
        s.brightness = brightness;
      } else {
        KES_LOG(kLogWarning, "Invalid value for parameter Brightness in config file.");
      }
      break;
    }
    case kConfigLogLevel:
      if (!ParseLogLevel(value, s.logLevel)) {
        KES_LOG(kLogWarning, "Invalid value for parameter LogLevel in config file.");
      }
      break;
    case kConfigLockCursor:
      ReadFlag(value, u"Enabled", u"Disabled", s.lockCursor);
      break;
    case kConfigDevice:
      if (Is(value, u"DX9")) s.deviceCode = kDeviceDirect3D9;
      if (Is(value, u"DX11")) s.deviceCode = kDeviceDirect3D11;
      if (Is(value, u"OGL")) s.deviceCode = kDeviceOpenGL;
      if (Is(value, u"Metal")) s.deviceCode = kDeviceMetal;
      break;
    // Takes effect at once and outside s, so a caller can keep a file from setting the password
    // only by leaving this key out of the set.
    case kConfigPassword:
      // Straight to the container service: the secret is kept in one place.
      SetGameDataPassword(value);
      break;
    case kConfigScriptMemory: {
      // MiB; at least a few, so that the scripts' own start still fits.
      const int32_t mib = StringToIntBase10(value);
      // Both bounds are allowed: 16 and 1048576 are taken, 15 keeps the earlier ceiling.
      if (mib >= kLeastScriptMemoryMiB && mib <= kMostScriptMemoryMiB) {
        s.scriptMemoryMiB = mib;
      } else {
        KES_LOG(kLogWarning,
                u"Invalid value for parameter ScriptMemory in config file: %s (MiB, %d to %d); it stays %d.", value,
                kLeastScriptMemoryMiB, kMostScriptMemoryMiB, s.scriptMemoryMiB);
      }
      break;
    }
    // The count is no real key and no table row carries it. It is listed in place of a default, so
    // that a compiler's switch warning can still point out a key without a case.
    case kConfigKeyCount:
      break;
  }
}

}  // namespace

// Either kind of slash counts as a separator, and an empty folder gives the bare file name. The
// result always ends in "config.ini", and WriteConfigVolumes cuts off exactly those ten
// characters.
TString ConfigIniIn(const TString& folder) {
  if (folder.empty() || folder.back() == u'\\' || folder.back() == u'/') return folder + u"config.ini";
  return folder + u"\\config.ini";
}

// Lines take effect in file order, so the last of several lines with the same key wins. A missing
// or refused file also returns false, with the settings untouched.
bool ReadConfigIni(const TString& path, TStartupSettings& settings, const TConfigKeySet& keys) {
  std::string data;
  const TReadResult result = ReadLocalBytes(path, data);
  if (result != TReadResult::kRead) {
    if (result == TReadResult::kMissing) KES_LOG(kLogInfo, u"No config.ini in %s", ShownPath(path));
    return false;
  }
  KES_LOG(kLogInfo, u"Loading from %s", ShownPath(path));
  bool ok = true;
  bool clamped = false;
  int32_t bad = 0;
  // True while bad lines are still logged.
  auto badLine = [&] {
    ok = false;
    // Counting goes on after the limit for the summary below: with 25 bad lines, 20 are logged and
    // the summary reports 5 more. Both kinds of bad line share the count.
    return ++bad <= kBadLinesLogged;
  };
  for (const auto& raw : SplitRawLines(data)) {
    const TString line = sysbridge::FromSystemBytes(raw.first);
    // The comment signs count only in the first column. A line of spaces alone is not empty, so it
    // ends up as a bad line without "=".
    if (line.empty() || line[0] == u'\'' || line[0] == u'#') continue;
    const size_t equals = line.find(u'=');
    if (equals == TString::npos) {
      if (badLine()) KES_LOG(kLogError, u"config.ini: Missing =: %s", line);
      continue;
    }
    // In "MusicVolume = 70" the space is at 11 and the "=" at 12, so the key is the first 11
    // characters; without a space, npos loses to equals. A line that begins with a space gets an
    // empty key and is reported as unknown. Only spaces separate: a tab stays part of the key or
    // value.
    const size_t keyEnd = std::min(equals, line.find(u' '));
    const TString key(line.substr(0, keyEnd));
    size_t valueStart = line.find_first_not_of(u' ', equals + 1);
    // With nothing after the "=" the value is empty, not an error, and it is still applied:
    // "Language =" clears the language.
    if (valueStart == TString::npos) valueStart = line.size();
    // The value ends at the next space, so anything after it is ignored: "MusicVolume = 50 # loud"
    // reads as 50.
    size_t valueEnd = line.find(u' ', valueStart);
    if (valueEnd == TString::npos) valueEnd = line.size();
    const TString value(line.substr(valueStart, valueEnd - valueStart));

    const TKeyName* found = nullptr;
    for (const TKeyName& entry : kKeyNames) {
      if (Is(key, entry.name)) found = &entry;
    }
    if (!found) {
      if (badLine()) KES_LOG(kLogError, u"config.ini: Unknown Field: %s", key);
      continue;
    }
    // Tested only after the name was found, so a key held back by the set is still a good line;
    // its value is not looked at.
    if (keys.test(size_t(found->key))) Apply(found->key, line, value, settings, clamped);
  }
  if (bad > kBadLinesLogged) {
    KES_LOG(kLogError, "config.ini: %d more bad lines were not logged", bad - kBadLinesLogged);
  }
  if (clamped) KES_LOG(kLogWarning, "Volumes outside 0 to 100 in config file were clamped.");
  return ok;
}

namespace {

// The key names are ASCII, so the raw bytes are compared.
bool IsVolumeLine(const std::string& line) {
  // Only the line's bytes are lowered, so the prefixes must be in lower case. The match starts in
  // the first column, so a volume line behind a comment sign is not taken for one and stays in the
  // file.
  for (const char* prefix : {"musicvolume", "soundvolume", "speechvolume", "movievolume", "globalvolume"}) {
    const size_t length = std::char_traits<char>::length(prefix);
    if (line.size() < length) continue;
    bool same = true;
    // tolower is undefined for negative values other than EOF, and bytes above 127 can be negative
    // as plain char, hence the cast.
    for (size_t i = 0; i < length && same; ++i) same = std::tolower(static_cast<unsigned char>(line[i])) == prefix[i];
    if (same) return true;
  }
  return false;
}

// write may take only part of the bytes, so the loop goes on from what was accepted. A result of 0
// counts as failure, or the loop might never end.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool WriteConfigVolumes(const TString& folder, int32_t music, int32_t sound, int32_t speech,
                        int32_t movie, int32_t global) {
  const TString file = ConfigIniIn(folder);
  // The temporary file lies in the same folder, so the rename stays within one directory:
  // "\game\config.ini" gives "\game\config.tmp".
  const TString temporary = TString(file.substr(0, file.size() - 10)) + u"config.tmp";
  std::string text;
  const std::string filePath = ResolvePath(file);
  if (::access(filePath.c_str(), F_OK) == 0) {
    // A file that exists but cannot be read must not be replaced by five
    // lines; the lines the player does not own go back byte for byte.
    std::string data;
    // A file that disappears after the access check gives kMissing and also stops here; the next
    // call then starts a new one.
    if (ReadLocalBytes(file, data) != TReadResult::kRead) return false;
    for (const auto& line : SplitRawLines(data)) {
      // Every old volume line goes, repeated ones included; the five new ones follow at the end of
      // the file, wherever the old ones stood.
      if (IsVolumeLine(line.first)) continue;
      text += line.first;
      // Only the last line can lack its LF (a bare CR, or nothing at all):
      // it is ended here, or the volume written next would join it.
      text += line.second;
      // A lone CR gets the LF that completes it; a line with no end at all gets both.
      if (line.second.empty() || line.second.back() != '\n') text += line.second.empty() ? "\r\n" : "\n";
    }
  } else if (!DirExists(folder) && !MakeDirectoriesUnlogged(folder)) {
    KES_LOG(kLogError, u"The volumes cannot be written to %s: its folder cannot be made (%s).", ShownPath(file),
            WideFromUtf8(std::strerror(errno)));
    return false;
  }
  bool clamped = false;
  // The pointers change the parameters themselves, so this must run before the table below copies
  // them.
  for (int32_t* volume : {&music, &sound, &speech, &movie, &global}) {
    const int32_t kept = std::clamp(*volume, 0, 100);
    clamped = clamped || kept != *volume;
    *volume = kept;
  }
  if (clamped) KES_LOG(kLogWarning, "Volumes outside 0 to 100 were clamped before writing config.ini.");
  char line[64];
  const struct {
    const char* key;
    int32_t value;
  } volumes[] = {{"MusicVolume", music},
                 {"SoundVolume", sound},
                 {"SpeechVolume", speech},
                 {"MovieVolume", movie},
                 {"GlobalVolume", global}};
  for (const auto& volume : volumes) {
    // The longest line, "SpeechVolume = 100" with its CR LF, has 20 characters, well within the
    // buffer, because the values were clamped above.
    std::snprintf(line, sizeof line, "%s = %d\r\n", volume.key, volume.value);
    text += line;
  }

  const std::string temporaryPath = ResolvePath(temporary);
  // O_TRUNC empties a config.tmp left by an earlier run that was cut off.
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text);
  // The bytes must reach the disk before the rename; otherwise a power cut could leave the name
  // config.ini on an empty or partial file.
  written = written && SyncDescriptor(fd);
  // close stands first in the expression so that the descriptor is closed even after a failed
  // write; an error from close itself also counts as a failure.
  written = ::close(fd) == 0 && written;
  // After a failed write no rename is tried, and the result is set to kNotRenamed, so both
  // failures share one way out: the temporary file is removed and config.ini stays as it was.
  const TDurableRename renamed = written ? RenameDurably(temporaryPath, filePath) : TDurableRename::kNotRenamed;
  if (renamed == TDurableRename::kNotRenamed) {
    ::unlink(temporaryPath.c_str());
    return false;
  }
  if (renamed == TDurableRename::kFolderNotSynced) {
    KES_LOG(kLogWarning,
            "The settings are written to %s, but its folder could not be synced to the disk (%s); a power cut may "
            "still undo the write.",
            filePath, std::strerror(errno));
  }
  return true;
}

// The user folder need not exist yet: the overload above makes it before writing.
bool WriteConfigVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie,
                        int32_t global) {
  return WriteConfigVolumes(TStandardPaths().GetUserConfigDir(), music, sound, speech, movie,
                            global);
}
