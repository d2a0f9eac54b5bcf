/*
 * Turns a typed console line into a verb, a target and arguments, and words the reason when the
 * line is refused. ParseCommandLine reports no failure itself: it marks unknown words with -1 and
 * leftover text with a flag in the TCommand, and CommandRefusal must be asked afterwards, on the
 * same command. The keyword tables drive the parse, and TReader consumes the line from the front,
 * so the order of reads is the order of the words. The number and colour readers stand apart and
 * work on a single text.
 */
#include "devtools/console/command_language.h"

#include <cerrno>
#include <cstdlib>

namespace console {
namespace {

struct TKeyword {
  const char* word;
  int32_t code;
};

constexpr TKeyword kVerbs[] = {{"change", kChange}, {"set", kSet},       {"print", kPrint}, {"show", kShow},
                               {"clear", kClear},   {"add", kAdd},       {"remove", kRemove}, {"exec", kExec},
                               {"load", kLoad},     {"save", kSave},     {"help", kHelp}};

// What a target reads after its keyword.
enum TReads { kNothing, kA0, kA0A1, kA0A1A2, kA0Truth, kA0Word, kWord, kOnOff, kKind, kKindOnOff };

// One allowed pair of verb and target, with the way to read what follows. The verb is part of the
// key because a word can differ by verb: "scene" reads two arguments after CHANGE but one after
// SHOW.
struct TTargetWord {
  int32_t verb;
  const char* word;
  int32_t code;
  TReads reads;
};

// Each pair of verb and word may appear once; the search in ParseCommandLine does not stop at a
// match, so a later duplicate would win.
constexpr TTargetWord kTargets[] = {
    {kChange, "character", kCharacter, kA0},
    {kChange, "scene", kScene, kA0A1},
    {kSet, "condition", kCondition, kA0Truth},
    {kSet, "value", kValue, kA0Word},
    {kSet, "charactertoobject", kCharacterToObject, kA0A1},
    {kSet, "charactertoscene", kCharacterToScene, kA0A1},
    {kSet, "charactertosceneobject", kCharacterToSceneObject, kA0A1A2},
    {kSet, "outfit", kOutfit, kA0A1},
    {kSet, "trace", kTrace, kKindOnOff},
    {kSet, "consolealpha", kConsoleAlpha, kWord},
    {kSet, "consolefont", kConsoleFont, kWord},
    {kSet, "consolebgcolor", kConsoleBgColor, kWord},
    {kSet, "consolebgalpha", kConsoleBgAlpha, kWord},
    {kSet, "consolecommandbgcolor", kConsoleCommandBgColor, kWord},
    {kSet, "consolecommandbgalpha", kConsoleCommandBgAlpha, kWord},
    {kSet, "consoletextwrap", kConsoleTextWrap, kOnOff},
    {kPrint, "animations", kAnimations, kNothing},
    {kPrint, "preloadedanimations", kPreloadedAnimations, kNothing},
    {kPrint, "actions", kActions, kNothing},
    {kPrint, "conditions", kConditions, kNothing},
    {kPrint, "values", kValues, kNothing},
    {kPrint, "scenes", kScenes, kNothing},
    {kPrint, "characters", kCharacters, kNothing},
    {kPrint, "cache", kCache, kNothing},
    {kPrint, "log", kLog, kNothing},
    {kPrint, "textures", kTextures, kNothing},
    {kPrint, "sounds", kSounds, kNothing},
    {kShow, "characteranimation", kCharacterAnimation, kA0A1},
    {kShow, "objectanimation", kObjectAnimation, kA0A1},
    {kShow, "scene", kScene, kA0},
    {kShow, "character", kCharacter, kA0},
    {kShow, "textures", kTextures, kOnOff},
    {kShow, "animationdetails", kAnimationDetails, kOnOff},
    {kClear, "log", kLog, kNothing},
    {kClear, "trace", kTrace, kKind},
    {kAdd, "item", kItem, kA0},
    {kRemove, "item", kItem, kA0},
    {kRemove, "action", kAction, kA0},
    {kRemove, "animation", kAnimation, kA0},
};

constexpr TKeyword kTruthWords[] = {{"true", kTrue}, {"false", kFalse}};
constexpr TKeyword kOnOffWords[] = {{"on", kOn}, {"off", kOff}};
constexpr TKeyword kKindWords[] = {
    {"all", kTraceAll}, {"picture", kTracePicture}, {"animation", kTraceAnimation}, {"action", kTraceAction}};

struct TColourName {
  const char* name;
  int32_t colour;
};
// Red is in the lowest byte and blue in the highest, the layout ParseColour also produces: red is
// 0x0000FF, blue 0xFF0000.
constexpr TColourName kColours[] = {
    {"black", 0x000000},    {"blue", 0xFF0000},      {"cyan", 0xFFFF00},    {"gray", 0xC0C0C0},
    {"green", 0x00FF00},    {"darkblue", 0x800000},  {"darkgreen", 0x008000}, {"darkred", 0x000080},
    {"purple", 0x800080},   {"red", 0x0000FF},       {"white", 0xFFFFFF},   {"yellow", 0x00FFFF},
};

// ASCII case folding: keywords are ASCII, and no other letter may fold onto one.
bool IsKeyword(const TString& word, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != 0; ++i) {
    // The word ended before the keyword did, so "se" does not match "set".
    if (i >= word.size()) return false;
    char16_t c = word[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(keyword[i])) return false;
  }
  // The word must end here too, otherwise "sets" would pass as "set".
  return i == word.size();
}

// Gives -1 when nothing matches. A missing word arrives empty and so gives -1 as well, which is
// how CommandRefusal notices an absent ON or OFF.
template <size_t N>
int32_t Lookup(const TString& word, const TKeyword (&table)[N]) {
  for (const TKeyword& entry : table)
    if (IsKeyword(word, entry.word)) return entry.code;
  return -1;
}

// The working text of one parse.
class TReader {
 public:
  // Trimming here and after each cut keeps the next word at the very front, so Word does not take
  // a leading space for the end of an empty word.
  explicit TReader(TString text) : rest_(std::move(text)) { rest_.Trim(); }

  // Takes the text up to the next space, or all that is left. An exhausted reader keeps giving
  // empty words, so callers need not test for the end first.
  TString Word() {
    const size_t space = rest_.find(u' ');
    TString word;
    if (space == TString::npos) {
      word.swap(rest_);
      return word;
    }
    word = rest_.substr(0, space);
    rest_ = rest_.substr(space);
    rest_.Trim();
    return word;
  }

  // Like Word, but a leading quote lets the argument contain spaces. From "old man" key, with the
  // first two words in quotes, it returns old man and leaves key.
  TString Argument() {
    if (rest_.empty() || rest_[0] != u'"') return Word();
    TString text = rest_.substr(1);
    // Only a quote followed by a space closes the argument, so a quote in the middle of a word
    // stays part of it.
    const size_t close = text.find(u"\" ");
    if (close != TString::npos) {
      rest_ = text.substr(close + 1);
      rest_.Trim();
      return text.substr(0, close);
    }
    // No closing quote with a space after it: the argument runs to the end of the line, and a
    // final quote is dropped if there is one.
    rest_.clear();
    if (!text.empty() && text.back() == u'"') text.pop_back();
    return text;
  }

  // Hands over the remainder unsplit, with its quotes and inner spaces.
  TString Rest() {
    TString all;
    all.swap(rest_);
    return all;
  }

  bool Empty() const { return rest_.empty(); }

 private:
  TString rest_;
};

}  // namespace

// Resets the results but not commandText, which ParseCommandLine reads right after this call.
void TCommand::Clear() {
  verb = 0;
  target = 0;
  for (TString& argument : arguments) argument.clear();
  valueText.clear();
  switchValue = 0;
  traceKind = 0;
  tooManyArguments = false;
}

void ParseCommandLine(TCommand& command) {
  command.Clear();
  TReader reader(command.commandText);
  command.verb = Lookup(reader.Word(), kVerbs);
  switch (command.verb) {
    // These verbs take the remaining line as it stands, so they can never have too many arguments.
    case kExec:
    case kLoad:
    case kSave:
      command.valueText = reader.Rest();
      break;
    // Nothing more is read. Words after HELP therefore count as too many arguments, while for an
    // unknown verb CommandRefusal looks at the verb first.
    case kHelp:
    case -1:
      break;
    default: {
      const TString keyword = reader.Word();
      // The current character changes with CHANGE CHARACTER; HELP lists it
      // as SET CURRENTCHARACTER, which means the same.
      if (command.verb == kSet && IsKeyword(keyword, "currentcharacter")) {
        // The verb is rewritten as well as the target, so whoever carries out the command sees the
        // same result as for CHANGE CHARACTER.
        command.verb = kChange;
        command.target = kCharacter;
        command.arguments[0] = reader.Argument();
        break;
      }
      const TTargetWord* found = nullptr;
      for (const TTargetWord& entry : kTargets)
        if (entry.verb == command.verb && IsKeyword(keyword, entry.word)) found = &entry;
      if (!found) {
        // The words after an unknown target stay unread and set tooManyArguments below. "print
        // foo" is thus refused for its argument, "print foo bar" for having too many.
        command.target = -1;
        break;
      }
      command.target = found->code;
      // Missing arguments are left empty here and are not refused by CommandRefusal; that is how
      // the object in CHANGE SCENE can be left out.
      switch (found->reads) {
        case kNothing:
          break;
        case kA0A1A2:
          command.arguments[0] = reader.Argument();
          command.arguments[1] = reader.Argument();
          command.arguments[2] = reader.Argument();
          break;
        case kA0A1:
          command.arguments[0] = reader.Argument();
          command.arguments[1] = reader.Argument();
          break;
        case kA0:
          command.arguments[0] = reader.Argument();
          break;
        case kA0Truth:
          command.arguments[0] = reader.Argument();
          command.switchValue = Lookup(reader.Word(), kTruthWords);
          break;
        case kA0Word:
          command.arguments[0] = reader.Argument();
          // Read with Word, not Argument, so quotes do not group here and a value containing a
          // space leaves text over.
          command.valueText = reader.Word();
          break;
        case kWord:
          command.valueText = reader.Word();
          break;
        case kOnOff:
          command.switchValue = Lookup(reader.Word(), kOnOffWords);
          break;
        case kKind:
          command.traceKind = Lookup(reader.Word(), kKindWords);
          break;
        case kKindOnOff:
          command.traceKind = Lookup(reader.Word(), kKindWords);
          command.switchValue = Lookup(reader.Word(), kOnOffWords);
          break;
      }
    }
  }
  // Must come after all reads, since whatever the reader still holds is what the command had no
  // use for.
  command.tooManyArguments = !reader.Empty();
}

// Returns an empty string for an acceptable command. The checks run from the verb to the details
// and the first that applies decides the message.
std::string CommandRefusal(const TCommand& c) {
  if (c.verb == -1) {
    // A word that is no verb is named, whatever follows it: the words after
    // it are not what is wrong. An empty line has no word to name.
    const TString word = TReader(c.commandText).Word();
    if (word.empty()) return "Invalid Command";
    return "Unknown Command \"" + word.ToStdString() + "\"";
  }
  if (c.tooManyArguments) return "Too Many Arguments";
  // ADD and REMOVE refuse an unknown target as the other verbs do.
  if (c.target == -1) return "Invalid Command Argument";
  // False also for -1, the result of a missing or unknown word.
  const bool onOff = c.switchValue == kOn || c.switchValue == kOff;
  if (c.verb == kSet && c.target == kCondition && c.switchValue != kTrue && c.switchValue != kFalse)
    return "Invalid Command Argument";
  // The verb is checked with the target because other commands leave traceKind at 0, which is not
  // a parse result.
  if (c.target == kTrace && (c.verb == kSet || c.verb == kClear) && c.traceKind == -1)
    return "Invalid Command Argument";
  if (c.verb == kSet && (c.target == kTrace || c.target == kConsoleTextWrap) && !onOff)
    return "Invalid Command Argument";
  // PRINT TEXTURES shares the target code but takes no switch, so the verb has to be tested.
  if (c.verb == kShow && (c.target == kTextures || c.target == kAnimationDetails) && !onOff)
    return "Invalid Command Value";
  return {};
}

// On a miss the colour is left untouched, and ParseColour goes on to try the text as a number.
bool ColorFromName(const TString& text, int32_t& colour) {
  for (const TColourName& entry : kColours) {
    if (!IsKeyword(text, entry.name)) continue;
    colour = entry.colour;
    return true;
  }
  return false;
}

// Reads a signed number in the given base and writes value only on success. Text after the digits
// does not cause a refusal: "12px" in base 10 gives 12.
bool ReadNumber(const TString& text, int base, int64_t& value) {
  const std::string utf8 = text.ToStdString();
  const char* start = utf8.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  // A second pointer looks ahead past the sign and prefix, while start stays in front of them so
  // that strtoll still sees the sign.
  const char* digits = start;
  if (*digits == '+' || *digits == '-') ++digits;
  // With the prefix skipped, "0x" alone is refused for lack of a digit; strtoll would accept its
  // 0.
  if (base == 16 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  const char c = *digits;
  const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  // Needed because strtoll answers 0 both for "0" and for text without a number.
  if (!digit) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long long read = std::strtoll(start, nullptr, base);
  if (errno == ERANGE) return false;
  value = read;
  return true;
}

// Accepts a colour name or hexadecimal RRGGBB, with or without "0x".
bool ParseColour(const TString& text, int32_t& colour) {
  if (ColorFromName(text, colour)) return true;
  int64_t rgb = 0;
  if (!ReadNumber(text, 16, rgb) || rgb < 0 || rgb > 0xFFFFFF) return false;
  // Swaps the outer bytes and keeps green in place: FF8000 becomes 0x0080FF.
  colour = int32_t(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  return true;
}

// The list is built at the first call and the same one is returned after that. It is not derived
// from kTargets, so a new command has to be entered in both. Empty strings separate the groups.
const std::vector<std::string>& HelpLines() {
  static const std::vector<std::string> lines = {
      "ADD ITEM item",
      "",
      "CHANGE CHARACTER character",
      "CHANGE SCENE scene [object]",
      "",
      "CLEAR LOG",
      "CLEAR TRACE [ANIMATION|ACTION]",
      "",
      "EXEC <Scripting-Command>",
      "",
      "PRINT ACTIONS",
      "PRINT ANIMATIONS",
      "PRINT CACHE",
      "PRINT CHARACTERS",
      "PRINT CONDITIONS",
      "PRINT LOG",
      "PRINT PRELOADEDANIMATIONS",
      "PRINT SCENES",
      "PRINT SOUNDS",
      "PRINT TEXTURES",
      "PRINT VALUES",
      "",
      "REMOVE ITEM item",
      "REMOVE ACTION [action|actionId]",
      "REMOVE ANIMATION [animation|animationId]",
      "",
      "SET CONDITION condition [TRUE|FALSE]",
      "SET VALUE value number",
      "SET CURRENTCHARACTER character",
      "SET CHARACTERTOOBJECT character object",
      "SET CHARACTERTOSCENE character scene",
      "SET CHARACTERTOSCENEOBJECT character scene object",
      "SET OUTFIT character outfit",
      "SET TRACE [ANIMATION|ACTION] [ON|OFF]",
      "SET CONSOLEALPHA alpha",
      "SET CONSOLEFONT fontnr",
      "SET CONSOLEBGCOLOR color",
      "SET CONSOLEBGALPHA alpha",
      "SET CONSOLECOMMANDBGCOLOR color",
      "SET CONSOLECOMMANDBGALPHA alpha",
      "SET CONSOLETEXTWRAP [ON|OFF]",
      "",
      "SHOW ANIMATIONDETAILS [ON|OFF]",
      "SHOW OBJECTANIMATION object animation",
      "SHOW CHARACTERANIMATION character animation",
      "SHOW SCENE scene",
      "SHOW CHARACTER character",
      "SHOW TEXTURES [ON|OFF]",
      "",
  };
  return lines;
}

}  // namespace console
