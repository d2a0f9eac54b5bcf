#pragma once
// Single-dash command-line options against a table of entries. A value is
// always the next argument; unknown arguments are kept aside for the caller
// to warn about.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

enum TCmdLineEntryKind : int32_t {
  kCmdLineSwitch = 0,     // no value
  kCmdLineOption = 1,     // takes the following argument
  kCmdLineParameter = 2,  // positional; documentation only
  kCmdLineEnd = 4,
};

struct TCmdLineEntry {
  int32_t kind;
  const char* shortName;  // the only name that is matched
  const char* longName;
  const char* description;
  int32_t valueType;  // 0 text, 1 number; not checked
  int32_t flags;
};

class TCmdLineParser {
 public:
  TCmdLineParser() = default;
  TCmdLineParser(int32_t count, const char* const* vector) { AddArguments(count, vector); }

  // vector[1] .. vector[count - 1], from UTF-8 with the bytes that are not
  // kept as escapes (see sysbridge::FromSystemBytes); vector[0] is the program.
  void AddArguments(int32_t count, const char* const* vector);
  // Copies entries of kinds 0, 1 and 2 up to the first end entry.
  void AddOptions(const TCmdLineEntry* table);
  int32_t Parse();

  bool HasOption(const TString& name) const;
  // The first recorded option of that name; false (value untouched) when none.
  bool GetOption(const TString& name, TString& value) const;
  bool GetOption(const TString& name, int32_t& value) const;
  bool GetOption(const TString& name, double& value) const;

  TString GetFirstParam() const;
  int32_t GetParamCount() const { return static_cast<int32_t>(parameters_.size()); }
  const std::vector<TString>& GetParams() const { return parameters_; }
  // Arguments that look like options but match no entry, as given.
  const std::vector<TString>& GetUnknownOptions() const { return unknown_; }

 private:
  struct Recorded {
    TString name;
    TString value;
  };
  struct Entry {
    TCmdLineEntry record;
    TString shortName;  // decoded once
  };
  const Recorded* Find(const TString& name) const;

  std::vector<TString> arguments_;
  std::vector<Entry> entries_;
  std::vector<Recorded> options_;
  std::vector<TString> parameters_;
  std::vector<TString> unknown_;
};
