#pragma once
// The three ways a Tavro program of this folder runs, which must agree:
// compiled in process from the built trees, stored by `kestool tavro` as a
// script block's code text and loaded by the player's loader, and through
// the language service's compile-and-run. Each way compiles the source once
// and then runs the named static functions of class P one by one, each
// under its own failure guard, so that one failing run leaves the others
// their own answer.
#include <string>
#include <vector>

struct ProgramOutcome {
  // The compile errors as "LINE:COLUMN: error: message"; empty when the
  // program compiled (or loaded).
  std::vector<std::string> errors;
  // Per entry, the lines its run logged (Debug.Print lines, failure lines),
  // each ended by a newline.
  std::vector<std::string> runs;
};

ProgramOutcome RunInProcess(const std::string& source, const std::vector<std::string>& entries);
ProgramOutcome RunStored(const std::string& source, const std::vector<std::string>& entries);
ProgramOutcome RunThroughService(const std::string& source, const std::vector<std::string>& entries);

// The three, named for a failure's message, for tests that run a program
// each way in turn.
struct ProgramWay {
  const char* name;
  ProgramOutcome (*run)(const std::string&, const std::vector<std::string>&);
};
extern const ProgramWay kProgramWays[3];

std::string JoinedLines(const std::vector<std::string>& lines);
