/*
 * Points ALSOFT_CONF at the player's own file when nobody else has made the choice.
 * UsePlayerOpenALConfig finds the executable's folder and hands it to ChoosePlayerOpenALConfig,
 * which reads each file listed by OpenALConfigFiles and scans its text with OpenALConfigSets. One
 * hit in one of them, or an ALSOFT_CONF already given, leaves the environment as it is. It has to
 * run before the first OpenAL call, since the library does not look at its settings again.
 */
#include "audio/sound/openal_settings.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* kMovesSection = "pulse";
constexpr const char* kMovesKey = "allow-moves";
constexpr const char* kPlayerConfigName = "openal.conf";

// Text of nothing but whitespace gives "". The "\r" of a CRLF file goes too, as std::getline
// leaves it on the line.
std::string TrimConfigText(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  return text.substr(from, to - from);
}

bool SameConfigName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A file that is missing or cannot be opened gives "", so to the caller it sets no key.
std::string ReadConfigText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsReadableConfig(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::vector<std::string> OpenALConfigFiles(const char* home, const char* xdgConfigHome, const char* xdgConfigDirs,
                                           const std::string& programFolder) {
  std::vector<std::string> files = {"/etc/openal/alsoft.conf"};
  // The XDG folders, the most important first, are read the other way round.
  std::vector<std::string> dirs;
  std::stringstream list(xdgConfigDirs != nullptr && *xdgConfigDirs != '\0' ? xdgConfigDirs : "/etc/xdg");
  for (std::string dir; std::getline(list, dir, ':');) {
    // An empty entry, as in "/a::/b", would otherwise name "/alsoft.conf" in the root folder.
    if (!dir.empty()) dirs.push_back(dir);
  }
  // With "/a:/b" the list gets /b/alsoft.conf, then /a/alsoft.conf, so the more important folder
  // is read later.
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) files.push_back(*dir + "/alsoft.conf");
  if (home != nullptr && *home != '\0') files.push_back(std::string(home) + "/.alsoftrc");
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0') {
    files.push_back(std::string(xdgConfigHome) + "/alsoft.conf");
  } else if (home != nullptr && *home != '\0') {
    files.push_back(std::string(home) + "/.config/alsoft.conf");
  }
  if (!programFolder.empty()) files.push_back(programFolder + "/alsoft.conf");
  return files;
}

// Only the presence of the key counts, not its value: "allow-moves = false" is a user's choice as
// well and must be respected.
bool OpenALConfigSets(const std::string& text, const std::string& section, const std::string& key) {
  std::stringstream lines(text);
  std::string current = "general";
  for (std::string line; std::getline(lines, line);) {
    line = TrimConfigText(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // For "[pulse]" close is 6, so five characters from index 1 give "pulse"; without a closing
      // bracket the rest of the line is the name.
      current = TrimConfigText(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = TrimConfigText(line.substr(0, equals));
    if (SameConfigName(current, section) && SameConfigName(name, key)) return true;
    if (SameConfigName(current, "general") && SameConfigName(name, section + "/" + key)) return true;
  }
  return false;
}

std::string ChoosePlayerOpenALConfig(const std::string& programFolder) {
  const char* given = std::getenv("ALSOFT_CONF");
  if (given != nullptr && *given != '\0') return "";
  const std::string ours = programFolder + "/" + kPlayerConfigName;
  // Without a folder the path would be "/openal.conf", which is not beside the program.
  if (programFolder.empty() || !IsReadableConfig(ours)) return "";
  for (const std::string& file : OpenALConfigFiles(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"),
                                                   std::getenv("XDG_CONFIG_DIRS"), programFolder)) {
    if (OpenALConfigSets(ReadConfigText(file), kMovesSection, kMovesKey)) return "";
  }
  return ours;
}

void UsePlayerOpenALConfig() {
  static std::once_flag once;
  std::call_once(once, [] {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return;
    const std::string program(path, size_t(n));
    const std::string chosen = ChoosePlayerOpenALConfig(program.substr(0, program.rfind('/')));
    // Unset or empty, which the library passes over alike.
    if (!chosen.empty()) setenv("ALSOFT_CONF", chosen.c_str(), 1);
  });
}
