// Compile and run entries for source text, outside the game data's loader.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/service/service_support.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "tavro/frontend/tree_creator.h"

namespace {

// Enums of compiled sources: the checked trees' types point at them for as
// long as the classes live, which is the process.
std::vector<std::unique_ptr<EnumDef>>& CompiledEnums() {
  static std::vector<std::unique_ptr<EnumDef>> kept;
  return kept;
}

// -1, the offset of every '\n', the text's length.
std::vector<int64_t> LineEnds(const std::string& text) {
  std::vector<int64_t> ends{-1};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ends.push_back(static_cast<int64_t>(i));
  ends.push_back(static_cast<int64_t>(text.size()));
  return ends;
}

void LogCheckError(const CompileError& e, const std::string& text, const std::vector<BuiltToken>& tokens,
                   const std::vector<int64_t>& lineEnds) {
  if (LogLevel < kLogInfo) return;
  const int32_t first = e.span.firstToken, last = e.span.lastToken;
  if (first < 0 || first >= static_cast<int32_t>(tokens.size())) {
    KES_LOG(kLogInfo, "%s: %s", e.message.c_str(), "<unknown>");
    return;
  }
  const BuiltToken& start = tokens[static_cast<size_t>(first)];
  const BuiltToken& stop =
      tokens[static_cast<size_t>(last >= first && last < static_cast<int32_t>(tokens.size()) ? last : first)];
  const int64_t length = stop.lastByte + 1 - start.firstByte;
  const size_t line = static_cast<size_t>(start.line > 0 ? start.line : 1);
  std::string lineText;
  if (line < lineEnds.size()) {
    const int64_t from = lineEnds[line - 1] + 1, to = lineEnds[line];
    if (to > from) lineText = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  int64_t display = start.column;
  for (int32_t i = 0; i < start.column && static_cast<size_t>(i) < lineText.size(); ++i)
    if (lineText[static_cast<size_t>(i)] == '\t') display += 3;
  // A column beyond the line wraps the difference, leaving the record's length.
  const uint32_t room = static_cast<uint32_t>(static_cast<int64_t>(lineText.size()) + 1 - display);
  const int64_t hashes = std::min<int64_t>(length, static_cast<int64_t>(room));
  const std::string marker = std::string(static_cast<size_t>(display), ' ') +
                             std::string(static_cast<size_t>(std::max<int64_t>(hashes, 0)), '#');
  KES_LOG(kLogInfo, "line %d: %s:\n%s\n%s", static_cast<int32_t>(line), e.message.c_str(), lineText.c_str(),
          marker.c_str());
}

}  // namespace

std::vector<ClassDef*> CompileSource(const std::string& source) {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  auto ctx = std::make_unique<CheckContext>();
  CompileResult result;
  std::vector<BuiltToken> tokens;
  const size_t mark = ProcessClassCount();
  if (!BuildProjectTrees(source, *ctx, result, tokens)) {
    DeleteCompileResult(result);
    return {};
  }
  ClearVarNodeIndex();
  // A run here stands for the game's: what its stored text could not carry
  // is refused as kestool refuses it.
  ReportUnstorableConstructs(result, *ctx);
  std::vector<ClassDef*> table = RegisterRunDefinitions(result, *ctx);
  CompileResult run;
  run.classes = table;
  run.extensions = result.extensions;
  RunCompilePhases(run, *ctx);

  bool failed = false;
  const std::vector<int64_t> lineEnds = LineEnds(source);
  for (const CompileError& e : ctx->errors) {
    if (e.severity != kCompileError) continue;
    failed = true;
    LogCheckError(e, source, tokens, lineEnds);
  }
  if (failed) {
    // Nothing of a failed compile stays: not its trees, not the process
    // classes its checks made, not the index entries pointing into them.
    ClearVarNodeIndex();
    TypeAtToken().Clear();
    ctx.reset();
    DeleteCompileResult(result);
    if (ProcessClassCount() >= mark) ReleaseProcessClassesSince(mark);
    return {};
  }

  x86GeneratorFactory factory;
  // Code from source knows its lines; a stored text has no tokens.
  factory.tokenLines = TokenLines(tokens);
  GenerateRunCode(table, factory);
  for (ClassDef* c : table) {
    loadedScriptClasses.push_back(c);
    ScriptClassTable().GetOrInsert(c->name) = c;
  }
  for (ExtensionDef* e : result.extensions) scriptExtensionList.push_back(e);
  for (EnumDef* e : result.enums) CompiledEnums().emplace_back(e);
  for (ClassDef* c : table) {
    FunctionDef* init = c->staticConstructor;
    if (init == nullptr || init->code == 0) continue;
    // A failure is reported by the run time; the next class goes on.
    RunGuardedScript([&] { Interpret(init->code); });
  }
  SortCodeRanges();
  return table;
}

int32_t RunSnippet(const std::string& source) {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  CheckContext ctx;
  BlockNode* block = BuildSnippetTree(source, ctx);
  if (block == nullptr) return 0;
  std::unique_ptr<FunctionDef> function = std::make_unique<FunctionDef>(TokenSpan(-1, -1));
  function->body = block;
  // No receiver: a wide result's hidden address is then the first word.
  function->isStatic = 1;
  function->Declare(ctx);
  // Any value but void: the check then wants a value on every path.
  function->returnType = bpType(TypeKind::Infer);
  ctx.BeginChecking();
  function->Check(ctx);
  if (!ctx.errors.empty()) return 0;
  x86GeneratorFactory factory;
  factory.functionWorklist.push_back(function.get());
  GenerateWorklists(factory);
  for (ClassDef* c : factory.classWorklist) c->LinkNatives();
  LinkFactoryCode(factory);
  if (function->code == 0) return 0;
  // The type the check inferred from the returns. A wide value (string,
  // double, long, range, value class) is written to storage the caller
  // gives, whose address is the hidden first argument; it is released
  // after. A counted object comes with a reference of its own, released too.
  const bpType returned = function->returnType;
  const bool wide = returned.IsWide() && returned.isRef == 0;
  std::vector<TavroWord> storage(wide ? static_cast<size_t>(returned.SizeOf()) / sizeof(TavroWord) + 1 : 0, 0);
  const TavroWord place = wide ? reinterpret_cast<TavroWord>(storage.data()) : 0;
  TavroWord result = 0;
  const bool ran =
      RunGuardedScript([&] { result = wide ? Interpret(function->code, {place}).e : Interpret(function->code).e; });
  // A failed run may have left the storage unwritten: nothing to release.
  if (!ran) return 0;
  const ValueRoutine1 release = returned.isRef == 0 ? returned.GetReleaseFunction(false, false) : nullptr;
  if (wide) {
    // Only a long has a 32-bit value of its own: its low word.
    int64_t low = 0;
    if (returned.kind == TypeKind::Long) std::memcpy(&low, storage.data(), sizeof low);
    if (release != nullptr) release(place);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(low)));
  }
  if (returned.IsRefCounted()) {
    if (release != nullptr && result != 0) release(result);
    return 0;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(result));
}

void CallFunctionByName(ClassDef* cls, const std::string& name, int32_t a, int32_t b) {
  if (cls == nullptr) return;
  INode* member = cls->FindMember(name);
  if (member == nullptr || member->kind != kFunctionDef) return;
  auto* f = static_cast<FunctionDef*>(member);
  if (f->code == 0) return;
  RunGuardedScript([&] {
    Interpret(f->code,
              {static_cast<TavroWord>(static_cast<uint32_t>(a)), static_cast<TavroWord>(static_cast<uint32_t>(b))});
  });
}

namespace {

// The creating entry takes the constructor's words after a receiver word,
// which it ignores: the object it allocates becomes the receiver.
FunctionDef* ConstructorWith(ClassDef* cls, const std::vector<std::string>& argumentClasses) {
  if (cls == nullptr || cls->constructors == nullptr) return nullptr;
  bpType signature(TypeKind::MemFuncPtr);
  signature.args.push_back(bpType(cls->name, 0));
  for (const std::string& name : argumentClasses) signature.args.push_back(bpType(name, 0));
  signature.args.push_back(bpType(cls->name, 0));
  FunctionDef* f = cls->constructors->FindBySignature(signature);
  return f != nullptr && f->allocatingEntry != 0 ? f : nullptr;
}

}  // namespace

TavroWord CreateInstance(ClassDef* cls) {
  FunctionDef* f = ConstructorWith(cls, {});
  if (f == nullptr) return 0;
  TavroWord object = 0;
  if (!RunGuardedScript([&] { object = Interpret(f->allocatingEntry, {0}).e; })) return 0;
  return object;
}

TavroWord CreateInstanceWithArgument(ClassDef* cls, const std::string& argumentClassName, TavroWord argument) {
  FunctionDef* f = ConstructorWith(cls, {argumentClassName});
  if (f == nullptr) return 0;
  TavroWord object = 0;
  if (!RunGuardedScript([&] { object = Interpret(f->allocatingEntry, {0, argument}).e; })) return 0;
  return object;
}
