// The player's OpenAL Soft settings (the PulseAudio stream follows the sink
// that takes over): where they are used and where a choice of the user's or
// the system's holds, and that the library reads its files in the order
// assumed and takes the shipped setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/openal.h"
#include "audio/sound/openal_settings.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace {

// Sets (or, with nullopt, unsets) a variable for a scope.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~TScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string program(path, n > 0 ? size_t(n) : 0);
  return program.substr(0, program.rfind('/'));
}

std::string ShippedConfig() { return std::string(KES_BINARY_DIR) + "/src/app/player/openal.conf"; }

TEST(OpenALSettings, AConfigurationSetsTheKeyOnlyInItsSection) {
  struct TCase {
    const char* text;
    bool sets;
  };
  const TCase cases[] = {
      {"[pulse]\nallow-moves = false\n", true},
      {"[pulse]\r\nallow-moves=true\r\n", true},
      {"  [ PULSE ]  \n  Allow-Moves = 1\n", true},
      {"pulse/allow-moves = true\n", true},
      {"drivers = pulse\n[pulse]\nallow-moves = true # comment\n", true},
      {"[pulse]\n# allow-moves = true\n", false},
      {"[pulse]\nallow-moves\n", false},
      {"[alsa]\nallow-moves = true\n", false},
      {"allow-moves = true\n", false},
      {"[pulse]\nallow-moves-later = true\nspawn-server = true\n", false},
      {"[pulse]\n[general]\nallow-moves = true\n", false},
      {"[wave]\npulse/allow-moves = true\n", false},
      {"", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(OpenALConfigSets(c.text, "pulse", "allow-moves"), c.sets) << c.text;
}

// A home, XDG folders and a program folder of the test's own; the choice
// follows what they hold.
TEST(OpenALSettings, TheShippedSettingIsUsedOnlyWhereNobodyChose) {
  TempTree tree;
  tree.MakeDir("home/.config");
  tree.MakeDir("xdg-home");
  tree.MakeDir("xdg-dirs/one");
  tree.MakeDir("program");
  tree.MakeDir("bare");
  const std::string ours = tree.At("program/openal.conf");
  std::ifstream shipped(ShippedConfig());
  ASSERT_TRUE(shipped) << ShippedConfig();
  std::stringstream text;
  text << shipped.rdbuf();
  tree.WriteFile("program/openal.conf", text.str());
  ASSERT_TRUE(OpenALConfigSets(text.str(), "pulse", "allow-moves")) << text.str();

  TScopedVariable home("HOME", tree.At("home"));
  TScopedVariable xdgHome("XDG_CONFIG_HOME", tree.At("xdg-home"));
  TScopedVariable xdgDirs("XDG_CONFIG_DIRS", tree.At("xdg-dirs/one"));
  TScopedVariable conf("ALSOFT_CONF", std::nullopt);
  const std::string sets = "[pulse]\nallow-moves = false\n";
  struct TCase {
    const char* what;
    const char* file;  // written with `sets` for the case, then removed
    bool used;
  };
  const TCase cases[] = {
      {"nothing chosen", nullptr, true},
      {"the user's .alsoftrc", "home/.alsoftrc", false},
      {"the user's XDG configuration", "xdg-home/alsoft.conf", false},
      {"an XDG folder of the system", "xdg-dirs/one/alsoft.conf", false},
      {"a configuration beside the program", "program/alsoft.conf", false},
      {"a file of the home's .config, which XDG_CONFIG_HOME replaces", "home/.config/alsoft.conf", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file != nullptr) tree.WriteFile(c.file, sets);
    EXPECT_EQ(ChoosePlayerOpenALConfig(tree.At("program")), c.used ? ours : "");
    if (c.file != nullptr) std::remove(tree.At(c.file).c_str());
  }
  // Other settings of the user's leave the key to the player.
  tree.WriteFile("home/.alsoftrc", "drivers = pulse,alsa\n[pulse]\nspawn-server = false\n");
  EXPECT_EQ(ChoosePlayerOpenALConfig(tree.At("program")), ours);
  // ALSOFT_CONF is the user's, and a program folder without the file has none.
  {
    TScopedVariable given("ALSOFT_CONF", tree.At("home/.alsoftrc"));
    EXPECT_EQ(ChoosePlayerOpenALConfig(tree.At("program")), "");
  }
  EXPECT_EQ(ChoosePlayerOpenALConfig(tree.At("bare")), "");
}

// In a process of its own (the library reads its configuration once, and
// its log's variables as it is loaded): the shipped setting chosen and the
// device opened. 0 when both hold.
int OpenWithTheShippedSetting(const std::string& folder) {
  setenv("HOME", (folder + "/home").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_DIRS", (folder + "/b:" + folder + "/a").c_str(), 1);
  unsetenv("ALSOFT_CONF");
  setenv("ALSOFT_DRIVERS", "null", 1);
  const std::string chosen = ChoosePlayerOpenALConfig(folder);
  if (!chosen.empty()) setenv("ALSOFT_CONF", chosen.c_str(), 1);
  ALCdevice* device = alcOpenDevice(nullptr);
  if (device != nullptr) alcCloseDevice(device);
  std::fprintf(stderr, "chosen '%s', device %d\n", chosen.c_str(), int(device != nullptr));
  return device != nullptr && chosen == folder + "/openal.conf" ? 0 : 1;
}

// The library's log, written out as the child ends, shows the files it
// loads, in the order assumed, and the shipped setting taken.
TEST(OpenALSettings, TheLibraryReadsTheFilesInTheOrderAssumedAndTakesTheSetting) {
  TempTree tree;
  // The child runs this body again: it takes the parent's folder.
  const char* inherited = std::getenv("KES_OPENAL_SETTINGS_FOLDER");
  const std::string folder = inherited != nullptr ? inherited : tree.Root();
  std::ifstream shipped(ShippedConfig());
  ASSERT_TRUE(shipped) << ShippedConfig();
  std::stringstream text;
  text << shipped.rdbuf();
  if (inherited == nullptr) {
    tree.MakeDir("home");
    tree.WriteFile("openal.conf", text.str());
  }
  TScopedVariable passed("KES_OPENAL_SETTINGS_FOLDER", folder);
  TScopedVariable level("ALSOFT_LOGLEVEL", "3");
  TScopedVariable file("ALSOFT_LOGFILE", folder + "/openal.log");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(OpenWithTheShippedSetting(folder)), testing::ExitedWithCode(0), "");

  std::ifstream in(folder + "/openal.log");
  std::vector<std::string> loaded;
  bool taken = false;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("Loading config ");
    if (at != std::string::npos) loaded.push_back(line.substr(at + 15, line.rfind("...") - at - 15));
    taken = taken || line.find("found 'pulse/allow-moves' = 'true'") != std::string::npos;
  }
  std::vector<std::string> expected =
      OpenALConfigFiles((folder + "/home").c_str(), nullptr, (folder + "/b:" + folder + "/a").c_str(), ProgramFolder());
  expected.push_back(folder + "/openal.conf");
  EXPECT_EQ(loaded, expected);
  EXPECT_TRUE(taken);
}

}  // namespace
