#pragma once
// The fixed table of languages: ids, locale names, English descriptions and
// the Windows language pairs that stand for them.
#include <cstdint>
#include <span>

#include "foundation/text/tstring.h"

struct TLanguageInfo {
  int32_t id;
  const char* canonicalName;  // "ll", "ll_CC" or with "@variant"; "" for two rows
  const char* description;
  uint32_t windowsPrimary;  // 0 when the row has no Windows pair
  uint32_t windowsSublanguage;
};

// All rows in table order; the first matching row answers every look-up.
std::span<const TLanguageInfo> GetLanguageTable();

// "" when no row has the id.
TString GetLanguageCanonicalName(int32_t id);
TString GetLanguageDescription(int32_t id);

// The first row carrying the Windows pair, 0 when none (0/0 never matches).
int32_t FindLanguageByWindowsPair(uint32_t primary, uint32_t sublanguage);

// The user's interface language from LC_ALL, LC_MESSAGES or LANG (the first
// one set), matched against the locale names of the rows that carry a
// Windows pair: the full name with its "@variant", then without it, then the
// first row of the same language. 0 when nothing matches ("C", "POSIX").
int32_t GetSystemLanguage();

// The same for a locale name such as "de_DE.UTF-8" or "sr_RS@latin".
int32_t FindLanguageByLocaleName(const char* locale);
