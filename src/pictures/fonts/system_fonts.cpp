#include "pictures/fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log.h"

namespace {

struct TConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using TConfig = std::unique_ptr<FcConfig, TConfigDeleter>;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reading the configuration parses every file of it and maps each folder's
// cache, some milliseconds a time: one is kept and handed out by reference
// while its files, its font folders and the variables that chose it stay as
// they were.
// The modification times of the configuration's files and folders and of
// its font folders, to the nanosecond: fontconfig's own check counts whole
// seconds from the load, and misses a font added in the same second.
std::string Signature(FcConfig* config) {
  std::string signature;
  auto add = [&signature](FcStrList* list) {
    if (!list) return;
    while (const FcChar8* path = FcStrListNext(list)) {
      struct stat status;
      if (stat(reinterpret_cast<const char*>(path), &status) == 0) {
        signature += std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec) + ';';
      } else {
        signature += "-;";
      }
    }
    FcStrListDone(list);
  };
  add(FcConfigGetConfigFiles(config));
  add(FcConfigGetConfigDirs(config));
  add(FcConfigGetFontDirs(config));
  return signature;
}

struct TKeptConfig {
  ~TKeptConfig() {
    if (config) FcConfigDestroy(config);
  }
  std::mutex mutex;
  FcConfig* config = nullptr;
  std::string chosenBy;
  std::string signature;
};

TConfig LoadConfig() {
  static TKeptConfig keptConfig;
  std::lock_guard<std::mutex> lock(keptConfig.mutex);
  FcConfig*& kept = keptConfig.config;
  const std::string chosenBy =
      Environment("FONTCONFIG_FILE") + '\n' + Environment("FONTCONFIG_PATH") + '\n' + Environment("FONTCONFIG_SYSROOT");
  if (kept && (chosenBy != keptConfig.chosenBy || Signature(kept) != keptConfig.signature)) {
    FcConfigDestroy(kept);
    kept = nullptr;
  }
  if (!kept) {
    kept = FcInitLoadConfigAndFonts();
    keptConfig.chosenBy = chosenBy;
    if (kept) keptConfig.signature = Signature(kept);
  }
  if (!kept) {
    KES_LOG(kLogWarning, "fontconfig: the font configuration cannot be read");
    return TConfig();
  }
  return TConfig(FcConfigReference(kept));
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ListSystemFonts() {
  std::vector<std::pair<std::string, std::string>> fonts;
  TConfig config = LoadConfig();
  if (!config) return fonts;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(config.get(), pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* fullName = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      // Fonts without a full name are listed under their file name's stem, so
      // that they stay reachable by the empty name.
      std::string name;
      if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &fullName) == FcResultMatch) {
        name = reinterpret_cast<const char*>(fullName);
      }
      fonts.emplace_back(name, reinterpret_cast<const char*>(file));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  std::sort(fonts.begin(), fonts.end());
  fonts.erase(std::unique(fonts.begin(), fonts.end()), fonts.end());
  return fonts;
}

std::string FindSystemFontFile(const std::string& name) {
  for (const auto& [fullName, file] : ListSystemFonts()) {
    if (StartsWithNoCase(fullName, name)) return file;
  }
  return "";
}

std::string MatchSystemFontFile(const std::string& name) {
  TConfig config = LoadConfig();
  if (!config) return "";
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!pattern) return "";
  FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config.get(), pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    path = reinterpret_cast<const char*>(file);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}
