#include "tavro_source.h"

#include "schema/game_database.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"

namespace {

// A compile record's place in the source: the line and the 1-based column
// of its first token ("1:1" when it has none).
std::string PlaceOf(const CompileError& e, const std::vector<BuiltToken>& tokens) {
  const int32_t index = e.span.firstToken;
  if (index < 0 || size_t(index) >= tokens.size()) return "1:1";
  return std::to_string(tokens[size_t(index)].line) + ":" + std::to_string(tokens[size_t(index)].column + 1);
}

// Whether the behaviour base `base` accepts `cls`, as the player's host asks
// before it starts a behaviour: derived from it, and not the base itself.
bool DerivesFrom(const ClassDef* cls, const char* base) {
  const ClassDef* behaviour = TypeTable().Lookup(base);
  return behaviour != nullptr && cls != behaviour && ClassDef::IsSameOrDerived(behaviour, cls);
}

}  // namespace

bool CompileTavroSource(const std::string& source, const std::string& shown, std::string& code,
                        std::vector<std::string>& messages, std::string& problem) {
  // The engine classes come from the schema's tables, which every game has.
  TKestraluneGame database;
  InstallTavroRuntime();
  DeclareBuiltins(database);
  CheckContext ctx;
  CompileResult built;
  std::vector<BuiltToken> tokens;
  const bool syntaxClean = BuildProjectTrees(source, ctx, built, tokens);
  std::string writeError;
  bool written = false;
  if (syntaxClean) {
    // The stored form is written from the trees as built; the check that
    // follows resolves them in place.
    std::vector<INode*> nodes(built.extensions.begin(), built.extensions.end());
    nodes.insert(nodes.end(), built.classes.begin(), built.classes.end());
    written = WriteCodeText(nodes, code, writeError);
    // What the text cannot carry is refused before the checks, which mark
    // references of their own.
    ReportUnstorableConstructs(built, ctx);
    // The script's enums are known to the checks (only refused above), so
    // their uses give no errors of their own.
    for (EnumDef* e : built.enums) ctx.enums.GetOrInsert(e->name) = e;
    // Checked as the player's loader checks a game's blocks: registered
    // with the loaded scripts, so unloading deletes them.
    for (ClassDef* c : built.classes) {
      loadedScriptClasses.push_back(c);
      ScriptClassTable().GetOrInsert(c->name) = c;
    }
    for (ExtensionDef* e : built.extensions) scriptExtensionList.push_back(e);
    built.classes.clear();
    built.extensions.clear();
    CompileResult run;
    run.classes = loadedScriptClasses;
    run.extensions = scriptExtensionList;
    RunCompilePhases(run, ctx);
  }
  int32_t errors = 0;
  for (const CompileError& e : ctx.errors) {
    // Syntax errors are recorded at the lower severity; a failed build has
    // nothing else.
    const bool error = !syntaxClean || e.severity == kCompileError;
    errors += error ? 1 : 0;
    messages.push_back(shown + ":" + PlaceOf(e, tokens) + ": " + (error ? "error" : "warning") + ": " + e.message);
  }
  if (!syntaxClean && ctx.errors.empty()) {
    ++errors;
    messages.push_back(shown + ":1:1: error: the source could not be built");
  }
  DeleteCompileResult(built);
  UnloadScripts();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  if (errors > 0) {
    problem = std::to_string(errors) + " error(s) in '" + shown + "'";
    code.clear();
    return false;
  }
  if (!written) {
    problem = "the compiled text could not be written: " + writeError;
    code.clear();
    return false;
  }
  return true;
}

std::vector<TScriptClass> CompiledScriptClasses(const std::vector<std::string>& codeTexts) {
  TKestraluneGame database;
  InstallTavroRuntime();
  DeclareBuiltins(database);
  CompileResult run;
  for (const std::string& text : codeTexts) {
    std::vector<INode*> nodes;
    if (ReadCodeText(text, nodes) != CodeTextResult::kUnpacked) {
      for (INode* n : nodes) delete n;
      continue;
    }
    for (INode* n : nodes) {
      if (n != nullptr && n->kind == kClassDef) {
        run.classes.push_back(static_cast<ClassDef*>(n));
      } else if (n != nullptr && n->kind == kExtensionDef) {
        run.extensions.push_back(static_cast<ExtensionDef*>(n));
      } else {
        delete n;
      }
    }
  }
  // Registered as the loader registers them, so unloading deletes them and a
  // later class of a name displaces the earlier one.
  for (ClassDef* c : run.classes) {
    loadedScriptClasses.push_back(c);
    ScriptClassTable().GetOrInsert(c->name) = c;
  }
  for (ExtensionDef* e : run.extensions) scriptExtensionList.push_back(e);
  // The blocks' own errors were told when they were compiled; the bases
  // resolve all the same.
  CheckContext ctx;
  RunCompilePhases(run, ctx);
  std::vector<TScriptClass> classes;
  for (const ClassDef* c : run.classes) {
    if (ScriptClassTable().Lookup(c->name) != c) continue;
    classes.push_back({c->name, DerivesFrom(c, "GameBehaviour"), DerivesFrom(c, "ObjectBehaviour")});
  }
  UnloadScripts();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  return classes;
}
