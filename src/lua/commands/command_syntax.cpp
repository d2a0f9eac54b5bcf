/*
 * Builds, looks up and prints the declared form of a script command. The declaring calls append
 * arguments, flags and their docs in call order. An argument's doc belongs to it by position and a
 * flag's doc is found by name, so AddArgument or AddFlag has to come before the matching doc call.
 * Flag records are owned by flags_, and the two maps point into them for lookup by short or long
 * name. The dump methods turn the finished declaration into log lines or an HTML fragment.
 */
#include "lua/commands/command_syntax.h"

#include "foundation/log.h"
#include "foundation/text/text_convert.h"

// The type code is the index into kNames, so the order of the table must follow the codes: 2 gives
// "int", 22 gives "table", and -1 or 23 gives "unknown".
const char* ArgTypeName(int32_t type) {
  static const char* const kNames[] = {"none",          "bool",      "int",      "float",      "point",    "rect",
                                       "string",        "path",      "sprite",   "kesobject",  "text",     "intlist",
                                       "floatlist",     "pointlist", "rectlist", "stringlist", "pathlist", "spritelist",
                                       "kesobjectlist", "textlist",  "boollist", "variant",    "table"};
  if (type < 0 || type >= int32_t(sizeof kNames / sizeof kNames[0])) return "unknown";
  return kNames[type];
}

bool TArgSyntax::AddArgument(int32_t type, bool mandatory) {
  argumentTypes_.push_back(type);
  if (mandatory) {
    // The new argument is already in the vector, so the test holds only while everything before it
    // is mandatory too. After one mandatory and one optional argument, a third declared mandatory
    // compares 1 + 1 with 3 and stays optional. The mandatory arguments thus form a prefix that
    // one count describes.
    if (mandatoryCount_ + 1 == int32_t(argumentTypes_.size())) {
      ++mandatoryCount_;
    } else {
      KES_LOG(kLogError, "Can't add mandatory argument after optional argument (argument added as optional).");
    }
  }
  return true;
}

void TArgSyntax::AddArgumentDoc(const TString& name, const TString& text) {
  // Docs fill up from the front: with two arguments declared, the first call documents argument 0,
  // the second argument 1, and a third is dropped with the warning.
  if (argumentDocs_.size() < argumentTypes_.size()) {
    argumentDocs_.emplace_back(name, text);
  } else {
    KES_LOG(kLogWarning, "Can't add doc, no undocumented arguments present");
  }
}

void TArgSyntax::AddBoolReturnValues(const TString& trueText, const TString& falseText) {
  returnValues_.emplace_back(u"true", trueText);
  returnValues_.emplace_back(u"false", falseText);
}

bool TArgSyntax::AddFlag(const TString& shortName, const TString& longName, int32_t type, bool mandatory) {
  // The checks run before anything is stored, so a rejected flag leaves the syntax unchanged.
  if (shortName.empty() || longName.empty()) {
    KES_LOG(kLogError, "%s %s", "TArgSyntax::AddFlag", "You must specify both short and long name for the flag.");
    return false;
  }
  // The lengths keep the two kinds of name apart: at most 3 characters is short, at least 4 is
  // long. AddFlagDoc picks its map by length alone.
  if (shortName.size() > 3 || longName.size() < 4) {
    KES_LOG(kLogError, "%s %s", "TArgSyntax::AddFlag",
            "Der Kurzname darf max. 3 Zeichen, der Langname muss mind. 4 Zeichen lang sein.");
    return false;
  }
  if (byShort_.count(shortName) != 0) {
    KES_LOG(kLogError, u"The flag \"%s\" already exists.", longName);
    return false;
  }
  auto flag = std::make_unique<TArgFlag>();
  // The index is the flag's position in flags_, taken before the record is appended.
  flag->index = int32_t(flags_.size());
  flag->shortName = shortName;
  flag->longName = longName;
  flag->shortUtf8 = WideToUtf8(shortName);
  flag->longUtf8 = WideToUtf8(longName);
  flag->mandatory = mandatory;
  flag->type = type;
  // The maps must take the raw pointer before the move below empties flag. The record keeps its
  // heap address when flags_ grows, so the pointers stay valid while flags_ owns it.
  byShort_[shortName] = flag.get();
  // A long name declared twice leads to the newer record.
  byLong_[longName] = flag.get();
  flags_.push_back(std::move(flag));
  return true;
}

void TArgSyntax::AddFlagDoc(const TString& name, const TString& description, const TString& typeText,
                            const TString& fourthText) {
  // The find methods return const records. The cast is allowed because AddFlag created the records
  // as non-const objects.
  TArgFlag* flag = const_cast<TArgFlag*>(name.size() < 4 ? FindShort(name) : FindLong(name));
  if (!flag) return;
  flag->displayName = flag->shortName + u"/" + flag->longName;
  flag->description = description;
  flag->typeText = typeText;
  flag->fourthText = fourthText;
}

const TArgFlag* TArgSyntax::FindShort(const TString& name) const {
  auto it = byShort_.find(name);
  return it == byShort_.end() ? nullptr : it->second;
}

const TArgFlag* TArgSyntax::FindLong(const TString& name) const {
  auto it = byLong_.find(name);
  return it == byLong_.end() ? nullptr : it->second;
}

// The parameter is both the key and the result; when the name is not found it keeps its old value.
bool TArgSyntax::GetLongFlagName(TString& name) const {
  const TArgFlag* flag = FindShort(name);
  if (!flag) return false;
  name = flag->longName;
  return true;
}

bool TArgSyntax::GetShortFlagName(TString& name) const {
  const TArgFlag* flag = FindLong(name);
  if (!flag) return false;
  name = flag->shortName;
  return true;
}

TString TArgSyntax::TypeDescription(int32_t type) {
  switch (type) {
    case 0:
      return u"NONE";
    case 1:
      return u"true|false";
    case 2:
      return u"int";
    case 3:
      return u"float";
    case 4:
      return u"{x=int,y=int}";
    case 5:
      return u"{x=int,y=int,width=int,height=int}";
    case 6:
      return u"\"string\"";
    case 7:
      return u"\"string\" (string should contain 'kespath:' prefix)";
    case 8:
      return u"{x=int,y=int,path=\"string\",cutting={x=int,y=int,width=int,height=int},transparent={x=int,y=int}}";
    case 9:
      return u"\"object path\"|\"object id\"|object";
    case 10:
      return u"{text=\"string\",sound=\"string\",language=intlang}";
    case 11:
      return u"{int,...}";
    case 12:
      return u"{float,...}";
    case 13:
      return u"{{x=int,y=int},...}";
    case 14:
      return u"{{x=int,y=int,width=int,height=int},...}";
    case 15:
      return u"{\"string1\",\"string2\",...}";
    case 17:
      return u"{{x=xval1,y=yval1,path=\"string\",cutting={x=int,y=int,width=int,height=int},"
             u"transparent={x=int,y=int}},...}";
    case 18:
      return u"{\"object path1\"|\"object id1\"|object1,...}";
    case 19:
      return u"{{text=\"string\",sound=\"string\",language=intlang},...}";
    case 21:
      return u"VARIANT";
    default:
      return TString();
  }
}

void TArgSyntax::DumpText() const {
  // Leaves before the loops, so a lower log level costs no walk over flags and arguments.
  if (LogLevel < kLogInfo) return;
  KES_LOG(kLogInfo, "command-syntax:");
  for (const auto& flag : flags_) {
    KES_LOG(kLogInfo, u" Flag: %s\t%s\ttype: %s", flag->shortName, flag->longName, ArgTypeName(flag->type));
  }
  for (size_t i = 0; i < argumentTypes_.size(); ++i) {
    KES_LOG(kLogInfo, " Arg[%d]: %s", int32_t(i), ArgTypeName(argumentTypes_[i]));
  }
}

void TArgSyntax::DumpHtml(const TString& commandName, TString& output) const {
  TString text = u"<pre class=\"command-syntax\">" + commandName + u"(";
  for (size_t i = 0; i < argumentDocs_.size(); ++i) {
    // The bracket opens before the comma of the first optional argument. Docs a, b and c with one
    // mandatory argument give "a [, b, c]"; the closing bracket is added after the loop under the
    // matching condition.
    if (int32_t(i) == mandatoryCount_) text += u" [";
    if (i > 0) text += u", ";
    text += argumentDocs_[i].first;
  }
  if (mandatoryCount_ < int32_t(argumentDocs_.size())) text += u"]";
  if (!flags_.empty()) {
    if (!argumentDocs_.empty()) text += u", ";
    text += u"{flags=1";
    for (const auto& flag : flags_) {
      text += u", \n    " + flag->longName + u" = ";
      // Text given through AddFlagDoc wins over the generic wording for the type code.
      text += flag->typeText.empty() ? TypeDescription(flag->type) : flag->typeText;
    }
    text += u"}";
  }
  text += u")</pre>\n";
  output += text;
}
