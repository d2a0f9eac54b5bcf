#pragma once
// The debug console's command language: a line becomes a verb, a target
// keyword, up to three object names and a value. Keywords compare without
// regard to case, names exactly; names with spaces are typed in double
// quotes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

namespace console {

enum TVerb : int32_t {
  kChange = 1,
  kSet = 2,
  kPrint = 3,
  kShow = 4,
  kClear = 5,
  kAdd = 6,
  kRemove = 7,
  kExec = 8,
  kHelp = 9,
  kLoad = 10,
  kSave = 11,
};

// Target codes; one code names the same thing under every verb that has it.
enum TTarget : int32_t {
  kAnimations = 1,
  kCharacterAnimation = 2,
  kPreloadedAnimations = 3,
  kActions = 4,
  kCondition = 5,
  kConditions = 6,
  kValue = 7,
  kValues = 8,
  kScenes = 9,
  kCharacters = 10,
  kObjectAnimation = 11,
  kScene = 12,
  kCharacter = 13,
  kCharacterToObject = 14,
  kCharacterToScene = 15,
  kCharacterToSceneObject = 16,
  kItem = 17,
  kAction = 18,
  kAnimation = 19,
  kOutfit = 20,
  kCache = 21,
  kLog = 22,
  kTrace = 23,
  kConsoleAlpha = 24,
  kConsoleFont = 25,
  kConsoleBgColor = 26,
  kConsoleBgAlpha = 27,
  kConsoleCommandBgColor = 28,
  kConsoleCommandBgAlpha = 29,
  kConsoleTextWrap = 30,
  kTextures = 31,
  kAnimationDetails = 32,
  kSounds = 33,
};

// Switch words: TRUE and FALSE after SET CONDITION, ON and OFF elsewhere.
enum TSwitch : int32_t { kTrue = 1, kFalse = 2, kOn = 3, kOff = 4 };
enum TTraceKind : int32_t { kTraceAll = 1, kTracePicture = 2, kTraceAnimation = 3, kTraceAction = 4 };

// One parsed line. Unrecognised verbs, targets, switch and trace words are -1.
struct TCommand {
  TString commandText;  // the line as typed; parsing leaves it unchanged
  int32_t verb = 0;
  int32_t target = 0;
  TString arguments[3];
  TString valueText;
  int32_t switchValue = 0;
  int32_t traceKind = 0;
  bool tooManyArguments = false;

  // Empties everything but commandText.
  void Clear();
};

// Fills the record from its commandText.
void ParseCommandLine(TCommand& command);

// The one line a command is refused with before its operation runs, or
// empty: left-over text, an unknown verb or target, a missing or unknown
// switch or trace word.
std::string CommandRefusal(const TCommand& command);

// The twelve colour names, without regard to case; the colour has red in
// the low byte. False (and nothing stored) for any other text.
bool ColorFromName(const TString& text, int32_t& colour);
// A colour name, or RRGGBB in hexadecimal stored with red in the low byte.
bool ParseColour(const TString& text, int32_t& colour);
// Leading blanks, an optional sign, then digits up to the first other
// character (base 16 allows "0x"); false when no digit comes first or the
// number leaves 64 bits.
bool ReadNumber(const TString& text, int base, int64_t& value);

// The 49 lines of HELP.
const std::vector<std::string>& HelpLines();

}  // namespace console
