/*
 * Maps between numeric language ids, locale names and Windows language pairs by linear searches of
 * one constant table. Lookups by id give a row's texts; lookups by pair or locale name give an id,
 * with 0 for "not found", which no row uses. The system language is found by passing an
 * environment variable's value through the locale name lookup. All searches return the first
 * matching row, so the order of the table decides between rows that share an id, a name or a pair.
 */
#include "foundation/text/language.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Each row holds id, canonical name, description, Windows primary language and Windows
// sublanguage. Order matters where rows repeat a value: "zh_TW" and the pair 4, 1 both stand in
// rows 45, 47 and 51, and searches give 45. Ids 166 and 167 occur twice, so that the sr_YU names
// are still recognised while a lookup by id gives the sr_RS names that come first. A pair of 0, 0
// means that the row has no Windows equivalent; such a row can be reached by id but is not
// returned by the pair or locale searches.
constexpr TLanguageInfo kLanguages[] = {
    {2, "ab", "Abkhazian", 0, 0},
    {3, "aa", "Afar", 0, 0},
    {4, "af_ZA", "Afrikaans", 54, 1},
    {5, "sq_AL", "Albanian", 28, 1},
    {6, "am", "Amharic", 0, 0},
    {7, "ar", "Arabic", 1, 1},
    {8, "ar_DZ", "Arabic (Algeria)", 1, 5},
    {9, "ar_BH", "Arabic (Bahrain)", 1, 15},
    {10, "ar_EG", "Arabic (Egypt)", 1, 3},
    {11, "ar_IQ", "Arabic (Iraq)", 1, 2},
    {12, "ar_JO", "Arabic (Jordan)", 1, 11},
    {13, "ar_KW", "Arabic (Kuwait)", 1, 13},
    {14, "ar_LB", "Arabic (Lebanon)", 1, 12},
    {15, "ar_LY", "Arabic (Libya)", 1, 4},
    {16, "ar_MA", "Arabic (Morocco)", 1, 6},
    {17, "ar_OM", "Arabic (Oman)", 1, 8},
    {18, "ar_QA", "Arabic (Qatar)", 1, 16},
    {19, "ar_SA", "Arabic (Saudi Arabia)", 1, 1},
    {20, "ar_SD", "Arabic (Sudan)", 0, 0},
    {21, "ar_SY", "Arabic (Syria)", 1, 10},
    {22, "ar_TN", "Arabic (Tunisia)", 1, 7},
    {23, "ar_AE", "Arabic (Uae)", 1, 14},
    {24, "ar_YE", "Arabic (Yemen)", 1, 9},
    {25, "hy", "Armenian", 43, 1},
    {26, "as", "Assamese", 77, 1},
    {27, "ast", "Asturian", 0, 0},
    {28, "ay", "Aymara", 0, 0},
    {29, "az", "Azeri", 44, 1},
    {30, "az", "Azeri (Cyrillic)", 44, 2},
    {31, "az", "Azeri (Latin)", 44, 1},
    {32, "ba", "Bashkir", 0, 0},
    {33, "eu_ES", "Basque", 45, 1},
    {34, "be_BY", "Belarusian", 35, 1},
    {35, "bn", "Bengali", 69, 1},
    {36, "dz", "Bhutani", 0, 0},
    {37, "bh", "Bihari", 0, 0},
    {38, "bi", "Bislama", 0, 0},
    {39, "bs", "Bosnian", 26, 5},
    {40, "br", "Breton", 0, 0},
    {41, "bg_BG", "Bulgarian", 2, 1},
    {42, "my", "Burmese", 0, 0},
    {43, "km", "Cambodian", 0, 0},
    {44, "ca_ES", "Catalan", 3, 1},
    {45, "zh_TW", "Chinese", 4, 1},
    {46, "zh_CN", "Chinese (Simplified)", 4, 2},
    {47, "zh_TW", "Chinese (Traditional)", 4, 1},
    {48, "zh_HK", "Chinese (Hongkong)", 4, 3},
    {49, "zh_MO", "Chinese (Macau)", 4, 5},
    {50, "zh_SG", "Chinese (Singapore)", 4, 4},
    {51, "zh_TW", "Chinese (Taiwan)", 4, 1},
    {52, "co", "Corsican", 0, 0},
    {53, "hr_HR", "Croatian", 26, 1},
    {54, "cs_CZ", "Czech", 5, 1},
    {55, "da_DK", "Danish", 6, 1},
    {56, "nl_NL", "Dutch", 19, 1},
    {57, "nl_BE", "Dutch (Belgian)", 19, 2},
    {58, "en_GB", "English", 9, 2},
    {59, "en_GB", "English (U.K.)", 9, 2},
    {60, "en_US", "English (U.S.)", 9, 1},
    {61, "en_AU", "English (Australia)", 9, 3},
    {62, "en_BZ", "English (Belize)", 9, 10},
    {63, "en_BW", "English (Botswana)", 0, 0},
    {64, "en_CA", "English (Canada)", 9, 4},
    {65, "en_CB", "English (Caribbean)", 9, 9},
    {66, "en_DK", "English (Denmark)", 0, 0},
    {67, "en_IE", "English (Eire)", 9, 6},
    {68, "en_JM", "English (Jamaica)", 9, 8},
    {69, "en_NZ", "English (New Zealand)", 9, 5},
    {70, "en_PH", "English (Philippines)", 9, 13},
    {71, "en_ZA", "English (South Africa)", 9, 7},
    {72, "en_TT", "English (Trinidad)", 9, 11},
    {73, "en_ZW", "English (Zimbabwe)", 9, 12},
    {74, "eo", "Esperanto", 0, 0},
    {75, "et_EE", "Estonian", 37, 1},
    {76, "fo_FO", "Faeroese", 56, 1},
    {77, "fa_IR", "Farsi", 41, 1},
    {78, "fj", "Fiji", 0, 0},
    {79, "fi_FI", "Finnish", 11, 1},
    {80, "fr_FR", "French", 12, 1},
    {81, "fr_BE", "French (Belgian)", 12, 2},
    {82, "fr_CA", "French (Canadian)", 12, 3},
    {83, "fr_LU", "French (Luxembourg)", 12, 5},
    {84, "fr_MC", "French (Monaco)", 12, 6},
    {85, "fr_CH", "French (Swiss)", 12, 4},
    {86, "fy", "Frisian", 0, 0},
    {87, "gl_ES", "Galician", 0, 0},
    {88, "ka_GE", "Georgian", 55, 1},
    {89, "de_DE", "German", 7, 1},
    {90, "de_AT", "German (Austrian)", 7, 3},
    {91, "de_BE", "German (Belgium)", 0, 0},
    {92, "de_LI", "German (Liechtenstein)", 7, 5},
    {93, "de_LU", "German (Luxembourg)", 7, 4},
    {94, "de_CH", "German (Swiss)", 7, 2},
    {95, "el_GR", "Greek", 8, 1},
    {96, "kl_GL", "Greenlandic", 0, 0},
    {97, "gn", "Guarani", 0, 0},
    {98, "gu", "Gujarati", 71, 1},
    {99, "ha", "Hausa", 0, 0},
    {100, "he_IL", "Hebrew", 13, 1},
    {101, "hi_IN", "Hindi", 57, 1},
    {102, "hu_HU", "Hungarian", 14, 1},
    {103, "is_IS", "Icelandic", 15, 1},
    {104, "id_ID", "Indonesian", 33, 1},
    {105, "ia", "Interlingua", 0, 0},
    {106, "ie", "Interlingue", 0, 0},
    {107, "iu", "Inuktitut", 0, 0},
    {108, "ik", "Inupiak", 0, 0},
    {109, "ga_IE", "Irish", 0, 0},
    {110, "it_IT", "Italian", 16, 1},
    {111, "it_CH", "Italian (Swiss)", 16, 2},
    {112, "ja_JP", "Japanese", 17, 1},
    {113, "jv", "Javanese", 0, 0},
    {114, "kn", "Kannada", 75, 1},
    {115, "ks", "Kashmiri", 96, 1},
    {116, "ks_IN", "Kashmiri (India)", 96, 2},
    {117, "kk", "Kazakh", 63, 1},
    {118, "kw_GB", "Kernewek", 0, 0},
    {119, "rw", "Kinyarwanda", 0, 0},
    {120, "ky", "Kirghiz", 0, 0},
    {121, "rn", "Kirundi", 0, 0},
    {122, "", "Konkani", 87, 1},
    {123, "ko_KR", "Korean", 18, 1},
    {124, "ku_TR", "Kurdish", 0, 0},
    {125, "lo", "Laothian", 0, 0},
    {126, "la", "Latin", 0, 0},
    {127, "lv_LV", "Latvian", 38, 1},
    {128, "ln", "Lingala", 0, 0},
    {129, "lt_LT", "Lithuanian", 39, 1},
    {130, "mk_MK", "Macedonian", 47, 1},
    {131, "mg", "Malagasy", 0, 0},
    {132, "ms_MY", "Malay", 62, 1},
    {133, "ml", "Malayalam", 76, 1},
    {134, "ms_BN", "Malay (Brunei Darussalam)", 62, 2},
    {135, "ms_MY", "Malay (Malaysia)", 62, 1},
    {136, "mt_MT", "Maltese", 0, 0},
    {137, "", "Manipuri", 88, 1},
    {138, "mi", "Maori", 0, 0},
    {139, "mr_IN", "Marathi", 78, 1},
    {140, "mo", "Moldavian", 0, 0},
    {141, "mn", "Mongolian", 0, 0},
    {142, "na", "Nauru", 0, 0},
    {143, "ne_NP", "Nepali", 97, 1},
    {144, "ne_IN", "Nepali (India)", 97, 2},
    {145, "nb_NO", "Norwegian (Bokmal)", 20, 1},
    {146, "nn_NO", "Norwegian (Nynorsk)", 20, 2},
    {147, "oc", "Occitan", 0, 0},
    {148, "or", "Oriya", 72, 1},
    {149, "om", "(Afan) Oromo", 0, 0},
    {150, "ps", "Pashto, Pushto", 0, 0},
    {151, "pl_PL", "Polish", 21, 1},
    {152, "pt_PT", "Portuguese", 22, 2},
    {153, "pt_BR", "Portuguese (Brazilian)", 22, 1},
    {154, "pa", "Punjabi", 70, 1},
    {155, "qu", "Quechua", 0, 0},
    {156, "rm", "Rhaeto-Romance", 0, 0},
    {157, "ro_RO", "Romanian", 24, 1},
    {158, "ru_RU", "Russian", 25, 1},
    {159, "ru_UA", "Russian (Ukraine)", 0, 0},
    {160, "se_NO", "Northern Sami", 59, 1},
    {161, "sm", "Samoan", 0, 0},
    {162, "sg", "Sangho", 0, 0},
    {163, "sa", "Sanskrit", 79, 1},
    {164, "gd", "Scots Gaelic", 0, 0},
    {165, "sr_RS", "Serbian", 26, 1},
    {166, "sr_RS", "Serbian (Cyrillic)", 26, 3},
    {167, "sr_RS@latin", "Serbian (Latin)", 26, 2},
    {166, "sr_YU", "Serbian (Cyrillic)", 26, 3},
    {167, "sr_YU@latin", "Serbian (Latin)", 26, 2},
    {168, "sh", "Serbo-Croatian", 0, 0},
    {169, "st", "Sesotho", 0, 0},
    {170, "tn", "Setswana", 0, 0},
    {171, "sn", "Shona", 0, 0},
    {172, "sd", "Sindhi", 89, 1},
    {173, "si", "Sinhalese", 0, 0},
    {174, "ss", "Siswati", 0, 0},
    {175, "sk_SK", "Slovak", 27, 1},
    {176, "sl_SI", "Slovenian", 36, 1},
    {177, "so", "Somali", 0, 0},
    {178, "es_ES", "Spanish", 10, 1},
    {179, "es_AR", "Spanish (Argentina)", 10, 11},
    {180, "es_BO", "Spanish (Bolivia)", 10, 16},
    {181, "es_CL", "Spanish (Chile)", 10, 13},
    {182, "es_CO", "Spanish (Colombia)", 10, 9},
    {183, "es_CR", "Spanish (Costa Rica)", 10, 5},
    {184, "es_DO", "Spanish (Dominican republic)", 10, 7},
    {185, "es_EC", "Spanish (Ecuador)", 10, 12},
    {186, "es_SV", "Spanish (El Salvador)", 10, 17},
    {187, "es_GT", "Spanish (Guatemala)", 10, 4},
    {188, "es_HN", "Spanish (Honduras)", 10, 18},
    {189, "es_MX", "Spanish (Mexican)", 10, 2},
    {190, "es_ES", "Spanish (Modern)", 10, 3},
    {191, "es_NI", "Spanish (Nicaragua)", 10, 19},
    {192, "es_PA", "Spanish (Panama)", 10, 6},
    {193, "es_PY", "Spanish (Paraguay)", 10, 15},
    {194, "es_PE", "Spanish (Peru)", 10, 10},
    {195, "es_PR", "Spanish (Puerto Rico)", 10, 20},
    {196, "es_UY", "Spanish (Uruguay)", 10, 14},
    {197, "es_US", "Spanish (U.S.)", 0, 0},
    {198, "es_VE", "Spanish (Venezuela)", 10, 8},
    {199, "su", "Sundanese", 0, 0},
    {200, "sw_KE", "Swahili", 65, 1},
    {201, "sv_SE", "Swedish", 29, 1},
    {202, "sv_FI", "Swedish (Finland)", 29, 2},
    {203, "tl_PH", "Tagalog", 0, 0},
    {204, "tg", "Tajik", 0, 0},
    {205, "ta", "Tamil", 73, 1},
    {206, "tt", "Tatar", 68, 1},
    {207, "te", "Telugu", 74, 1},
    {208, "th_TH", "Thai", 30, 1},
    {209, "bo", "Tibetan", 0, 0},
    {210, "ti", "Tigrinya", 0, 0},
    {211, "to", "Tonga", 0, 0},
    {212, "ts", "Tsonga", 0, 0},
    {213, "tr_TR", "Turkish", 31, 1},
    {214, "tk", "Turkmen", 0, 0},
    {215, "tw", "Twi", 0, 0},
    {216, "ug", "Uighur", 0, 0},
    {217, "uk_UA", "Ukrainian", 34, 1},
    {218, "ur", "Urdu", 32, 1},
    {219, "ur_IN", "Urdu (India)", 32, 2},
    {220, "ur_PK", "Urdu (Pakistan)", 32, 1},
    {221, "uz", "Uzbek", 67, 1},
    {222, "uz", "Uzbek (Cyrillic)", 67, 2},
    {223, "uz", "Uzbek (Latin)", 67, 1},
    {224, "ca_ES@valencia", "Valencian (Southern Catalan)", 0, 0},
    {225, "vi_VN", "Vietnamese", 42, 1},
    {226, "vo", "Volapuk", 0, 0},
    {227, "cy", "Welsh", 0, 0},
    {228, "wo", "Wolof", 0, 0},
    {229, "xh", "Xhosa", 0, 0},
    {230, "yi", "Yiddish", 0, 0},
    {231, "yo", "Yoruba", 0, 0},
    {232, "za", "Zhuang", 0, 0},
    {233, "zu", "Zulu", 0, 0},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown id. For a repeated id the earlier row wins: 166 gives "sr_RS", not "sr_YU".
const TLanguageInfo* FindById(int32_t id) {
  for (const TLanguageInfo& row : kLanguages)
    if (row.id == id) return &row;
  return nullptr;
}

// The table's texts are ASCII.
TString Widen(const char* text) {
  // The characters are copied one to one into UTF-16 units, so a table text with UTF-8 sequences
  // would come out garbled; adding one calls for a real conversion here.
  std::string_view s(text);
  return TString(s.begin(), s.end());
}

// Gates both steps of the locale search, so a locale is only ever resolved to a language that also
// has a Windows pair.
bool HasPair(const TLanguageInfo& row) { return row.windowsPrimary != 0 || row.windowsSublanguage != 0; }

// Exact, case-sensitive match on the whole canonical name, modifier included. Rows without a pair
// are passed over even when the name fits: "de_BE" gives 0 here, and the caller then falls back to
// the language alone.
int32_t FindPairedByName(std::string_view name) {
  for (const TLanguageInfo& row : kLanguages)
    if (HasPair(row) && name == row.canonicalName) return row.id;
  return 0;
}

// Cuts at the first "_" or "@": "sr_RS@latin" gives "sr". With neither present find_first_of
// returns npos and the whole name is kept, as for "ast". The result is a view into the argument's
// characters and must not outlive them.
std::string_view LanguagePart(std::string_view name) { return name.substr(0, name.find_first_of("_@")); }

}  // namespace

// The span covers static storage, so callers may keep it. It shows the rows as they are, with
// repeated ids and rows without a pair; an id is therefore not an index into it.
std::span<const TLanguageInfo> GetLanguageTable() { return kLanguages; }

// An unknown id gives an empty string, and so does a row whose name is empty, so the result alone
// does not tell whether the id exists.
TString GetLanguageCanonicalName(int32_t id) {
  const TLanguageInfo* row = FindById(id);
  return row ? Widen(row->canonicalName) : TString();
}

TString GetLanguageDescription(int32_t id) {
  const TLanguageInfo* row = FindById(id);
  return row ? Widen(row->description) : TString();
}

// Both numbers must match; there is no fallback to the primary language alone, so 7, 1 gives 89
// but 7, 0 gives 0.
int32_t FindLanguageByWindowsPair(uint32_t primary, uint32_t sublanguage) {
  // Without this test 0, 0 would match the first row that has no Windows equivalent and return id
  // 2.
  if (primary == 0 && sublanguage == 0) return 0;
  for (const TLanguageInfo& row : kLanguages)
    if (row.windowsPrimary == primary && row.windowsSublanguage == sublanguage) return row.id;
  return 0;
}

// Tries the name with its modifier, then without it, then the bare language, from most to least
// specific. "sr_RS.UTF-8@latin" gives 167 at the first step, "de_DE.UTF-8" gives 89 at the second,
// and "de_BE" reaches 89 at the third.
int32_t FindLanguageByLocaleName(const char* locale) {
  if (!locale) return 0;
  // language[_territory][.codeset][@modifier]
  std::string_view full(locale);
  std::string_view modifier;
  // The modifier is cut off before the codeset is looked for, so a dot inside the modifier is not
  // taken for the start of a codeset.
  if (size_t at = full.find('@'); at != std::string_view::npos) {
    // The "@" stays in the modifier, since the table's names contain it too.
    modifier = full.substr(at);
    full = full.substr(0, at);
  }
  std::string_view base = full.substr(0, full.find('.'));
  // Tested after the codeset is gone, so "C.UTF-8" counts as "C". These locales name no language.
  if (base.empty() || base == "C" || base == "POSIX") return 0;

  if (!modifier.empty()) {
    // The codeset may stand between base and modifier in the input, so the two have to be joined
    // in a string of their own.
    std::string withModifier(base);
    withModifier += modifier;
    // A miss is not final: "ca_ES@valencia" has a row but no pair, so the search goes on with
    // "ca_ES" and gives 44.
    if (int32_t id = FindPairedByName(withModifier)) return id;
  }
  if (int32_t id = FindPairedByName(base)) return id;
  std::string_view language = LanguagePart(base);
  // The first paired row of the language stands for all its territories, so moving rows changes
  // the results: "en" and "en_DK" give 58 because the en_GB row comes first. The test of the first
  // character keeps an empty language part, as in "_DE", from matching a row with an empty name.
  for (const TLanguageInfo& row : kLanguages)
    if (HasPair(row) && row.canonicalName[0] && LanguagePart(row.canonicalName) == language) return row.id;
  return 0;
}

int32_t GetSystemLanguage() {
  // This is the POSIX order of precedence for the message locale, so it must not be rearranged.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    // The first variable that is set and not empty decides, even if its value is not recognised:
    // with LC_ALL=C and LANG=de_DE the result is 0, not 89. An empty variable counts as unset, and
    // the next one is tried.
    if (value && value[0]) return FindLanguageByLocaleName(value);
  }
  return 0;
}
