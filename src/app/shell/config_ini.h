#pragma once
// "config.ini": the player's user settings, one "key = value" per line.
#include <cstdint>

#include "app/shell/startup_settings.h"
#include "foundation/text/tstring.h"

// folder + "config.ini", with a separator between them when the folder has
// none at its end (the current folder comes without one).
TString ConfigIniIn(const TString& folder);

// Reads the file at path into the settings; only the keys in `keys` change
// them. True when the file opened and no line was bad (no "=", unknown key).
// A file that is not a regular file or is larger than 4 MB is refused
// (logged) before anything is read; volumes are clamped to 0..100.
bool ReadConfigIni(const TString& path, TStartupSettings& settings, const TConfigKeySet& keys);

// Replaces the five volume lines of folder + "config.ini" and keeps every
// other line byte for byte; the volumes are clamped to 0..100. The new text
// goes to "config.tmp" first and replaces the file only when it was written
// whole; false (and the old file untouched) when anything fails. A folder
// that cannot be synced after the rename leaves the new file in place: true,
// with a warning that a power cut may still undo it.
bool WriteConfigVolumes(const TString& folder, int32_t music, int32_t sound, int32_t speech,
                        int32_t movie, int32_t global);
// The same in the user configuration folder.
bool WriteConfigVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie,
                        int32_t global);
