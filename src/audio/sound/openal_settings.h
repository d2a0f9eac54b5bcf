#pragma once
// The player's own OpenAL Soft settings. Its PulseAudio back end drops the
// stream when the sink in use goes away (headphones unplugged) unless
// "allow-moves" is on; with it on, the sound server moves the stream to the
// sink that takes over. The player ships that setting in openal.conf beside
// its executable and names it in ALSOFT_CONF, which the library reads after
// its other files, only where nobody chose: ALSOFT_CONF is not set, and no
// file the library reads (the system's, the user's, one beside the program)
// sets the key. The library reads its configuration once, at its first call.
#include <string>
#include <vector>

// The library's configuration files in the order it reads them, for the
// environment's HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS (null: unset).
std::vector<std::string> OpenALConfigFiles(const char* home, const char* xdgConfigHome, const char* xdgConfigDirs,
                                           const std::string& programFolder);
// True when a configuration text sets `key` of `section`, in the section or
// as "section/key" before any section (names compared without case).
bool OpenALConfigSets(const std::string& text, const std::string& section, const std::string& key);
// The file for ALSOFT_CONF under this process's environment: the player's
// openal.conf in `programFolder`, or "" where it is not to be used.
std::string ChoosePlayerOpenALConfig(const std::string& programFolder);
// Before the library's first call: sets ALSOFT_CONF to the chosen file, for
// the folder of this process's executable. Only the first call does anything.
void UsePlayerOpenALConfig();
