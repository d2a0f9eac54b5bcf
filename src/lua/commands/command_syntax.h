#pragma once
// The declared form of a script command: its positional argument types, how
// many of them are mandatory, its named flags and its documentation, built
// once at start-up by the command's builder. TCommand is the base of the
// command classes; one object lives for one Lua call.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/text/tstring.h"
#include "lua/commands/arg_parser.h"

struct TArgFlag {
  int32_t index = 0;
  TString shortName;
  TString longName;
  // The names as the flags table's keys.
  std::string shortUtf8;
  std::string longUtf8;
  bool mandatory = false;
  int32_t type = 0;
  TString displayName;
  TString description;
  TString typeText;
  TString fourthText;
};

// The name of an argument type in messages, by its code; codes without a
// name of their own give "unknown".
const char* ArgTypeName(int32_t type);

class TArgSyntax {
 public:
  using TDoc = std::pair<TString, TString>;

  void SetSince(const TString& version) { since_ = version; }
  void SetDescription(const TString& text) { description_ = text; }
  void SetSecondDescription(const TString& text) { secondDescription_ = text; }
  bool AddArgument(int32_t type, bool mandatory);
  void AddArgumentDoc(const TString& name, const TString& text);
  void AddReturnValue(const TString& name, const TString& text) { returnValues_.emplace_back(name, text); }
  void AddBoolReturnValues(const TString& trueText, const TString& falseText);
  void AddExample(const TString& title, const TString& code) { examples_.emplace_back(title, code); }
  bool AddFlag(const TString& shortName, const TString& longName, int32_t type, bool mandatory);
  void AddFlagDoc(const TString& name, const TString& description, const TString& typeText, const TString& fourthText);
  // Documentation grouping only.
  void SetGroup(const TString& commandName, const TString& groupName) { (void)commandName, (void)groupName; }

  // A declared short name becomes its long name (true); else false.
  bool GetLongFlagName(TString& name) const;
  bool GetShortFlagName(TString& name) const;

  // Every declared flag in declaration order.
  const std::vector<std::unique_ptr<TArgFlag>>& Flags() const { return flags_; }
  const std::vector<int32_t>& ArgumentTypes() const { return argumentTypes_; }
  int32_t MandatoryCount() const { return mandatoryCount_; }
  const TString& Since() const { return since_; }
  const TString& Description() const { return description_; }
  const TString& SecondDescription() const { return secondDescription_; }
  const std::vector<TDoc>& ArgumentDocs() const { return argumentDocs_; }
  const std::vector<TDoc>& ReturnValues() const { return returnValues_; }
  const std::vector<TDoc>& Examples() const { return examples_; }

  static TString TypeDescription(int32_t type);
  // To the log at info level.
  void DumpText() const;
  void DumpHtml(const TString& commandName, TString& output) const;

 private:
  const TArgFlag* FindShort(const TString& name) const;
  const TArgFlag* FindLong(const TString& name) const;

  std::vector<std::unique_ptr<TArgFlag>> flags_;
  std::unordered_map<TString, TArgFlag*, TStringHash> byShort_;
  std::unordered_map<TString, TArgFlag*, TStringHash> byLong_;
  std::vector<int32_t> argumentTypes_;
  int32_t mandatoryCount_ = 0;
  TString since_;
  TString secondDescription_;
  TString description_;
  std::vector<TDoc> argumentDocs_;
  std::vector<TDoc> returnValues_;
  std::vector<TDoc> examples_;
};

class TCommand {
 public:
  enum TGroupMark : int32_t { kNoGroup = 0, kGroupStart = 1, kGroupEnd = 2 };

  TCommand() = default;
  virtual ~TCommand() = default;
  TCommand(const TCommand&) = delete;
  TCommand& operator=(const TCommand&) = delete;

  virtual bool IsUndoable() const { return false; }
  // Takes the parsed values into the command's members, checks them and on
  // success runs Execute; false when the command failed.
  virtual bool ReadArguments() = 0;
  // Performs the command; a command with a result fills CommandResult and
  // pushes it.
  virtual bool Execute() = 0;
  virtual bool Undo() { return false; }
  // Just before the history deletes the command.
  virtual void OnDiscard() {}

  TArgParser parser;
  TString commandText;
  TString description;
  TString thirdText;
  int32_t groupMark = kNoGroup;
};
