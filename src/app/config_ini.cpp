/*
 * Reads config.ini lines into the startup settings and writes the five volumes back. A caller
 * first gets the set of keys a file may change, then ReadConfigIni splits each line into key and
 * value and lets Apply store those in the set. The password is the exception: it goes to the
 * container service and not into the settings. WriteConfigVolumes works on the text alone, keeping
 * the other lines and swapping the finished file in by a rename.
 */
#include "app/config_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line_options.h"
#include "app/engine_hooks.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/text/parsers.h"

// Starts with every key allowed and takes out those whose given flag is set, so that a value given
// at startup is not overwritten by the file.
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

// A file in the user folder may, in addition, neither choose the game file nor set the container
// password.
TConfigKeySet UserFolderConfigKeys(const TStartupSettings& settings) {
  TConfigKeySet keys = DataFolderConfigKeys(settings);
  keys.reset(kConfigFile);
  keys.reset(kConfigPassword);
  return keys;
}

namespace {

// The file's lines split at LF with one trailing CR removed; false when it
// cannot be opened. Configuration files are always local, whatever the
// network-files mode says about game files.
bool ReadLocalLines(const TString& path, std::vector<TString>& lines) {
  FILE* stream = std::fopen(ResolvePath(path).c_str(), "rb");
  if (!stream) return false;
  std::string data;
  char chunk[16384];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) data.append(chunk, got);
  // The error flag has to be read before fclose ends the stream. After a read error no line is
  // handed on, so a half-read file never counts as a whole one.
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) return false;
  size_t start = 0;
  // A final LF adds no empty line after it, and an empty file gives no lines but still returns
  // true. "a\r\nb" gives "a" and "b".
  while (start < data.size()) {
    const size_t lf = data.find('\n', start);
    const size_t end = lf == std::string::npos ? data.size() : lf;
    std::string piece = data.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    lines.push_back(TString::ConstructFromUtf8(piece));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return true;
}

struct TKeyName {
  const char16_t* name;
  TConfigKey key;
};

// Names are compared without regard to case. Each entry carries its key, so the order here is
// free.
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
  // Works on the whole line because value already ends at its first space: for File = "My Game"
  // the value is only "My with its opening quote, while this returns My Game. Without a closing
  // quote the text runs to the end of the line.
  const size_t first = line.find(u'"');
  if (first == TString::npos) return value;
  const size_t second = line.find(u'"', first + 1);
  if (second == TString::npos) return TString(line.substr(first + 1));
  return TString(line.substr(first + 1, second - first - 1));
}

void Apply(TConfigKey key, const TString& line, const TString& value, TStartupSettings& s) {
  switch (key) {
    case kConfigLanguage:
      s.language = value;
      break;
    case kConfigFile:
      s.gameFile = FileValue(line, value);
      break;
    case kConfigMusicVolume:
      s.musicVolume = StringToIntBase10(value);
      break;
    case kConfigSoundVolume:
      s.soundVolume = StringToIntBase10(value);
      break;
    case kConfigSpeechVolume:
      s.speechVolume = StringToIntBase10(value);
      break;
    case kConfigMovieVolume:
      s.movieVolume = StringToIntBase10(value);
      break;
    case kConfigGlobalVolume:
      s.globalVolume = StringToIntBase10(value);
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
      // Both 0 and 100 are accepted; 101 logs a warning and keeps the earlier brightness.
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
      // An unknown word matches none of these and leaves the device code as it was.
      if (Is(value, u"DX9")) s.deviceCode = kDeviceDirect3D9;
      if (Is(value, u"DX11")) s.deviceCode = kDeviceDirect3D11;
      if (Is(value, u"OGL")) s.deviceCode = kDeviceOpenGL;
      if (Is(value, u"Metal")) s.deviceCode = kDeviceMetal;
      break;
    case kConfigPassword:
      // Straight to the container service: the secret is kept in one place.
      SetGameDataPassword(value);
      break;
    // The count is no key and has no entry in kKeyNames.
    case kConfigKeyCount:
      break;
  }
}

}  // namespace

// False does not mean that nothing changed: after a line without = or with an unknown key, reading
// goes on and the good lines are still applied. When a key appears twice, the later line is
// applied over the earlier one.
bool ReadConfigIni(const TString& path, TStartupSettings& settings, const TConfigKeySet& keys) {
  std::vector<TString> lines;
  if (!ReadLocalLines(path, lines)) {
    KES_LOG(kLogInfo, u"No config.ini in %s", ShownPath(path));
    return false;
  }
  KES_LOG(kLogInfo, u"Loading from %s", ShownPath(path));
  bool ok = true;
  for (const TString& line : lines) {
    // Only the first character marks a comment, so a # further along belongs to the line's
    // content.
    if (line.empty() || line[0] == u'\'' || line[0] == u'#') continue;
    const size_t equals = line.find(u'=');
    if (equals == TString::npos) {
      KES_LOG(kLogError, u"config.ini: Missing =: %s", line);
      ok = false;
      continue;
    }
    // The key ends at the first space or at the =, whichever comes first. Without a space, find
    // returns npos, the largest value, and the = wins. "Intro = Yes" and "Intro=Yes" both give
    // Intro.
    const size_t keyEnd = std::min(equals, line.find(u' '));
    const TString key(line.substr(0, keyEnd));
    size_t valueStart = line.find_first_not_of(u' ', equals + 1);
    // With nothing after the =, both ends land on the line's size and the value is empty.
    if (valueStart == TString::npos) valueStart = line.size();
    // The value is a single word: "MusicVolume = 80 loud" gives 80.
    size_t valueEnd = line.find(u' ', valueStart);
    if (valueEnd == TString::npos) valueEnd = line.size();
    const TString value(line.substr(valueStart, valueEnd - valueStart));

    const TKeyName* found = nullptr;
    for (const TKeyName& entry : kKeyNames) {
      if (Is(key, entry.name)) found = &entry;
    }
    if (!found) {
      KES_LOG(kLogError, u"config.ini: Unknown Field: %s", key);
      ok = false;
      continue;
    }
    // Comes after the unknown-key check, so a known key outside the set is skipped without an
    // error.
    if (keys.test(size_t(found->key))) Apply(found->key, line, value, settings);
  }
  return ok;
}

namespace {

bool IsVolumeLine(const TString& line) {
  // The lowercase copy makes the match ignore case. Only the start of the line counts, so a
  // commented-out volume line does not match and is kept.
  TString lower = line;
  lower.MakeLower();
  for (const char16_t* prefix :
       {u"musicvolume", u"soundvolume", u"speechvolume", u"movievolume", u"globalvolume"}) {
    if (lower.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0) return true;
  }
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as failure, or the loop might never end.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

// The folder must end in a separator, since the file names are appended directly. The old volume
// lines are dropped and the five new ones follow the kept lines, so the volumes end up last
// whatever their place before.
bool WriteConfigVolumes(const TString& folder, int32_t music, int32_t sound, int32_t speech,
                        int32_t movie, int32_t global) {
  const TString file = folder + u"config.ini";
  const TString temporary = folder + u"config.tmp";
  std::string text;
  const std::string filePath = ResolvePath(file);
  if (::access(filePath.c_str(), F_OK) == 0) {
    // A file that exists but cannot be read must not be replaced by five
    // lines.
    std::vector<TString> lines;
    if (!ReadLocalLines(file, lines)) return false;
    for (const TString& line : lines) {
      if (IsVolumeLine(line)) continue;
      text += Utf8FromWide(line);
      // Reading removed the line ends, so each kept line gets CR LF here, even if the file used LF
      // alone.
      text += "\r\n";
    }
  } else if (!DirExists(folder) && !MakeDirectories(folder)) {
    KES_LOG(kLogError, u"cannot create directory (%s) for logfile", ShownPath(folder));
    return false;
  }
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
    std::snprintf(line, sizeof line, "%s = %d\r\n", volume.key, volume.value);
    text += line;
  }

  const std::string temporaryPath = ResolvePath(temporary);
  // The temporary file lies in the same folder, so the rename can replace config.ini in one step.
  // O_TRUNC drops what an earlier, interrupted write may have left.
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text);
  // The data is flushed before the rename, so that the new name does not come to stand for
  // unwritten contents after a power loss. Here and below the call stands left of &&, so it runs
  // even after a failure; otherwise the descriptor would stay open.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  // Only a completely written file takes the old one's place. On any failure config.ini stays as
  // it was and the temporary file is removed.
  if (!written || ::rename(temporaryPath.c_str(), filePath.c_str()) != 0) {
    ::unlink(temporaryPath.c_str());
    return false;
  }
  return true;
}

// The same for the user's own configuration folder.
bool WriteConfigVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie,
                        int32_t global) {
  return WriteConfigVolumes(TStandardPaths().GetUserConfigDir(), music, sound, speech, movie,
                            global);
}
