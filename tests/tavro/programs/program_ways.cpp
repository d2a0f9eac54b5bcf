/*
 * Takes a Tavro program's source down three routes and gives back, for each, either its compile
 * errors or the lines logged by every requested entry. Each route opens a Session, gets class P
 * into the global script class table and then hands over to RunEntries, which finds the functions
 * there, so the Session must last until the runs are over. A route that fails to compile returns
 * early with errors filled and runs empty. Offsets and addresses are masked in the logged text, so
 * callers can compare the routes as plain strings.
 */
#include "program_ways.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/log.h"
#include "schema/game_database.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tools/kestool_run.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty last line: "a\nb\n" gives two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The built-ins of every game, fresh for each way; everything loaded goes.
class Session {
 public:
  Session() {
    ClearVarNodeIndex();
    // The level is saved before it is changed; the destructor puts it back.
    saved_ = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    DeclareBuiltins(database_);
  }
  ~Session() {
    // Scripts are unloaded while the runtime is still installed. The database is a member, so it
    // is destroyed only after this whole body has run.
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(saved_);
  }
  // A copy would tear the same global state down a second time.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  TKestraluneGame database_;
  int32_t saved_ = 0;
};

// Runs the static function P.`name` under the failure guard; the lines it
// logged.
std::string RunEntry(const std::string& name) {
  ClassDef* p = ScriptClassTable().Lookup("P");
  if (p == nullptr) return "<no class P>\n";
  FunctionDef* entry = nullptr;
  // The loop has no break: among functions of the same name the last one is taken.
  for (FunctionDef* f : p->functions)
    if (f->name == name) entry = f;
  if (entry == nullptr || entry->code == 0) return "<no code for P." + name + ">\n";
  TLogCapture log(kLogInfo);
  RunGuardedScript([&] { Interpret(entry->code); });
  // A stack record's code offset ("P::Main+0x52") and its distance from
  // the line's first instruction ("line 7+1c") change with the code
  // generated, not with what the program does.
  static const std::regex offset("\\+0x[0-9a-f]+");
  static const std::regex distance("( line -?[0-9]+)\\+[0-9a-f]+");
  // A lambda's class is named after its address.
  static const std::regex lambdaClass("ScopeNode[0-9a-f]+::");
  for (std::string& line : log.lines) {
    line = std::regex_replace(line, offset, "+0x..");
    line = std::regex_replace(line, distance, "$1+..");
    line = std::regex_replace(line, lambdaClass, "ScopeNode..::");
  }
  return JoinedLines(log.lines);
}

ProgramOutcome RunEntries(const std::vector<std::string>& entries) {
  ProgramOutcome outcome;
  // An entry that is missing still adds its placeholder text, so runs[i] belongs to entries[i].
  // Nothing is reloaded between entries.
  for (const std::string& e : entries) outcome.runs.push_back(RunEntry(e));
  return outcome;
}

std::string PlaceOf(const CompileError& e, const std::vector<BuiltToken>& tokens) {
  const int32_t index = e.span.firstToken;
  if (index < 0 || size_t(index) >= tokens.size()) return "1:1";
  return std::to_string(tokens[size_t(index)].line) + ":" + std::to_string(tokens[size_t(index)].column + 1);
}

}  // namespace

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The built trees checked and generated in this process, with the refusals
// of what the stored form cannot carry, as kestool and the service apply them.
ProgramOutcome RunInProcess(const std::string& source, const std::vector<std::string>& entries) {
  // Declared first so that it is destroyed last, after the check context and the token list.
  Session session;
  CheckContext ctx;
  CompileResult built;
  std::vector<BuiltToken> tokens;
  const bool syntaxClean = BuildProjectTrees(source, ctx, built, tokens);
  if (syntaxClean) {
    ReportUnstorableConstructs(built, ctx);
    for (ClassDef* c : built.classes) {
      loadedScriptClasses.push_back(c);
      ScriptClassTable().GetOrInsert(c->name) = c;
    }
    for (ExtensionDef* e : built.extensions) scriptExtensionList.push_back(e);
    for (EnumDef* e : built.enums) ctx.enums.GetOrInsert(e->name) = e;
    // The global lists hold the classes and extensions from here on; emptying these two keeps
    // DeleteCompileResult(built) from reaching them while they are in use.
    built.classes.clear();
    built.extensions.clear();
    CompileResult run;
    run.classes = loadedScriptClasses;
    run.extensions = scriptExtensionList;
    RunCompilePhases(run, ctx);
  }
  ProgramOutcome outcome;
  // After a syntax failure each recorded entry counts as an error; after a clean parse only
  // kCompileError does, so a milder message does not stop the run.
  for (const CompileError& e : ctx.errors)
    if (!syntaxClean || e.severity == kCompileError)
      outcome.errors.push_back(PlaceOf(e, tokens) + ": error: " + e.message);
  if (!outcome.errors.empty()) {
    DeleteCompileResult(built);
    return outcome;
  }
  x86GeneratorFactory factory;
  factory.tokenLines = TokenLines(tokens);
  GenerateRunCode(loadedScriptClasses, factory);
  // Static constructors run once all code is generated and before any entry, each under its own
  // guard so that one failure does not skip the rest.
  for (ClassDef* c : loadedScriptClasses)
    if (c->staticConstructor != nullptr && c->staticConstructor->code != 0)
      RunGuardedScript([&] { Interpret(c->staticConstructor->code); });
  SortCodeRanges();
  outcome.runs = RunEntries(entries).runs;
  DeleteCompileResult(built);
  return outcome;
}

// kestool's text, loaded by the player's loader.
ProgramOutcome RunStored(const std::string& source, const std::vector<std::string>& entries) {
  TempTree tree;
  std::ofstream(tree.At("program.tav"), std::ios::binary) << source;
  const ToolRun run = RunKestool(tree.At(""), {"tavro", "program.tav", "code.txt"});
  ProgramOutcome outcome;
  if (run.status != 0) {
    for (const std::string& line : SplitLines(run.err)) {
      // Cutting the file name leaves the shape PlaceOf gives: "program.tav:3:5: error: x" becomes
      // "3:5: error: x".
      if (line.rfind("program.tav:", 0) == 0) outcome.errors.push_back(line.substr(std::string("program.tav:").size()));
    }
    // A failure without such lines must still leave an error, or it would pass for a program that
    // compiled.
    if (outcome.errors.empty()) outcome.errors.push_back("<kestool " + std::to_string(run.status) + "> " + run.err);
    return outcome;
  }
  Session session;
  {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({ReadWholeFile(tree.At("code.txt"))});
    // Anything captured while loading counts as a load error. The block closes this capture before
    // RunEntry opens its own.
    if (!log.lines.empty()) {
      outcome.errors = log.lines;
      return outcome;
    }
  }
  return RunEntries(entries);
}

// The service's compile-and-run; its errors are read back from its log
// lines ("line N: message:", the source line, a marker under the column).
ProgramOutcome RunThroughService(const std::string& source, const std::vector<std::string>& entries) {
  Session session;
  ProgramOutcome outcome;
  {
    TLogCapture log(kLogInfo);
    const bool compiled = !CompileSource(source).empty();
    if (!compiled) {
      for (const std::string& l : log.lines) {
        const size_t at = l.find("line ");
        const size_t colon = l.find(":\n");
        if (at == std::string::npos || colon == std::string::npos) continue;
        const std::string line = l.substr(at + 5, l.find(':', at) - at - 5);
        const std::string message = l.substr(l.find(": ", at) + 2, colon - l.find(": ", at) - 2);
        const std::string marker = l.substr(l.rfind('\n') + 1);
        const size_t column = marker.find_first_not_of(' ');
        outcome.errors.push_back(line + ":" + std::to_string(column == std::string::npos ? 1 : column + 1) +
                                 ": error: " + message);
      }
      if (outcome.errors.empty()) outcome.errors.push_back("<no compile>");
      return outcome;
    }
  }
  return RunEntries(entries);
}

// A const array at namespace scope would be local to this file without the extern declaration in
// the header.
const ProgramWay kProgramWays[3] = {{"compiled in process", &RunInProcess},
                                    {"stored by kestool and loaded", &RunStored},
                                    {"the language service's compile and run", &RunThroughService}};
