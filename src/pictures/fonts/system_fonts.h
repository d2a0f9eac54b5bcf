#pragma once
// Installed fonts of the system, found through fontconfig: by the prefix of
// their full name (what game data and skins name), or by fontconfig's own
// best match for a family (which also knows the metric-compatible aliases).
// Each call reads the configuration afresh, so FONTCONFIG_FILE set at run time
// takes effect; callers look fonts up rarely (once per fallback font).
#include <string>
#include <utility>
#include <vector>

// The installed fonts as (full name, file path), sorted by name then path, so
// that "the first font whose name begins with" is the same on every run.
std::vector<std::pair<std::string, std::string>> ListSystemFonts();

// The UTF-8 path of the first installed font whose full name begins with
// `name`, compared without regard to case (ASCII letters); "" when none does
// or the font list cannot be read.
std::string FindSystemFontFile(const std::string& name);

// The file of fontconfig's best match for the family `name` ("sans-serif",
// "Arial" ...); "" when fontconfig finds nothing.
std::string MatchSystemFontFile(const std::string& name);
