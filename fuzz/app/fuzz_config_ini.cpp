// "config.ini" from arbitrary bytes: read with every key, rewritten with
// new volumes, then read again; the second read must see exactly the new
// volumes, whatever the other lines were.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/config_ini.h"
#include "foundation/log.h"

namespace {

// Writes each input to config.ini in a temporary folder, reads it, has WriteConfigVolumes rewrite
// it and reads it once more, trapping on a range or volume that does not hold. The folder is made
// once per process and each input overwrites the file left by the one before. Its path ends in a
// slash, so file names are appended directly.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kes-fuzz-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  const std::string path = Folder() + "config.ini";
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) std::abort();
  std::fwrite(data, 1, size, stream);
  std::fclose(stream);

  // The config functions get the folder as UTF-16 with backslashes, while the stdio calls above
  // use the POSIX form.
  TString folder = TString::ConstructFromUtf8(Folder());
  for (char16_t& unit : folder) {
    if (unit == u'/') unit = u'\\';
  }
  TConfigKeySet keys;
  keys.set();
  TStartupSettings first;
  ReadConfigIni(folder + u"config.ini", first, keys);
  if (first.resolutionMode == kResolutionCustom &&
      (first.windowSize.x < 1 || first.windowSize.y < 1 || first.windowSize.x > 16384 ||
       first.windowSize.y > 16384)) {
    __builtin_trap();
  }
  if (first.brightness < 0 || first.brightness > 100) __builtin_trap();

  // Five different values, so a volume stored under another one's key shows in the second read.
  if (!WriteConfigVolumes(folder, 11, 22, 33, 44, 55)) __builtin_trap();
  TStartupSettings second;
  ReadConfigIni(folder + u"config.ini", second, keys);
  if (second.musicVolume != 11 || second.soundVolume != 22 || second.speechVolume != 33 ||
      second.movieVolume != 44 || second.globalVolume != 55) {
    __builtin_trap();
  }
  return 0;
}
