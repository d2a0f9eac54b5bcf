/*
 * Sorts a program's arguments into options, positional parameters and unknown ones, matching
 * single-dash names against a table. AddArguments and AddOptions collect the input in either
 * order; Parse then walks the arguments once and fills the three result lists. The lookups read
 * only those lists, so they find nothing until Parse has run.
 */
#include "foundation/platform/cmdline.h"

#include "foundation/platform/sys_bridge.h"

void TCmdLineParser::AddArguments(int32_t count, const char* const* vector) {
  if (!vector) return;
  // Arguments are the system's bytes: a path need not be UTF-8.
  for (int32_t i = 1; i < count; i++) arguments_.push_back(sysbridge::FromSystemBytes(vector[i] ? vector[i] : ""));
}

void TCmdLineParser::AddOptions(const TCmdLineEntry* table) {
  if (!table) return;
  for (const TCmdLineEntry* e = table; e->kind != kCmdLineEnd; e++) {
    if (e->kind != kCmdLineSwitch && e->kind != kCmdLineOption && e->kind != kCmdLineParameter) continue;
    entries_.push_back({*e, e->shortName ? WideFromUtf8(e->shortName) : TString()});
  }
}

int32_t TCmdLineParser::Parse() {
  for (size_t i = 0; i < arguments_.size(); i++) {
    const TString& arg = arguments_[i];
    // Three or more characters starting with two dashes are unknown without a table lookup. A bare
    // "--" is too short for this test and is looked up below as the name "-".
    if (arg.size() >= 3 && arg[0] == u'-' && arg[1] == u'-') {
      unknown_.push_back(arg);
      continue;
    }
    // The empty string and a lone "-" count as positional.
    if (arg.size() < 2 || arg[0] != u'-') {
      parameters_.push_back(arg);
      continue;
    }
    TString name = arg.substr(1);
    bool matched = false;
    for (const Entry& e : entries_) {
      // Positional entries carry no name and never match.
      if (e.record.kind == kCmdLineParameter || !e.record.shortName || e.shortName != name) continue;
      matched = true;
      if (e.record.kind == kCmdLineOption) {
        if (i + 1 < arguments_.size()) {
          // The value is taken as it stands, even with a leading dash, and the extra step keeps it
          // from being parsed again: "-n -5" records n with "-5".
          options_.push_back({name, arguments_[i + 1]});
          i++;
        }
      } else {
        options_.push_back({name, TString()});
      }
      break;
    }
    if (!matched) unknown_.push_back(arg);
  }
  return 0;
}

const TCmdLineParser::Recorded* TCmdLineParser::Find(const TString& name) const {
  for (const Recorded& r : options_)
    if (r.name == name) return &r;
  return nullptr;
}

bool TCmdLineParser::HasOption(const TString& name) const { return Find(name) != nullptr; }

bool TCmdLineParser::GetOption(const TString& name, TString& value) const {
  const Recorded* r = Find(name);
  if (!r) return false;
  value = r->value;
  return true;
}

bool TCmdLineParser::GetOption(const TString& name, int32_t& value) const {
  const Recorded* r = Find(name);
  if (!r) return false;
  r->value.ToLong(value, 10);
  return true;
}

bool TCmdLineParser::GetOption(const TString& name, double& value) const {
  const Recorded* r = Find(name);
  if (!r) return false;
  r->value.ToDouble(value);
  return true;
}

TString TCmdLineParser::GetFirstParam() const { return parameters_.empty() ? TString() : parameters_.front(); }
