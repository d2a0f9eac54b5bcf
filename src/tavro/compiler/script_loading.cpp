#include "tavro/compiler/script_loading.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "foundation/log.h"
#include "foundation/text/compact_string.h"
#include "objectmodel/kes_object.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/tree_serialize.h"

std::vector<CodeRange> codeRangeTable;
std::vector<ExtensionDef*> scriptExtensionList;
std::vector<ClassDef*> loadedScriptClasses;

namespace {

// The process classes owned before the first load since scripts were last
// forgotten: what the loads add after it is released with their classes.
constexpr size_t kNoMark = static_cast<size_t>(-1);
size_t runClassMark = kNoMark;

std::unordered_set<const FunctionDef*>& RecordedFunctions() {
  static std::unordered_set<const FunctionDef*> recorded;
  return recorded;
}

}  // namespace

void RecordCodeRange(ClassDef* cls, FunctionDef* function) {
  if (function == nullptr || function->code == 0) return;
  if (!RecordedFunctions().insert(function).second) return;
  codeRangeTable.push_back({&function->lines, cls, function, function->codeSize, function->code});
}

void RecordClassCodeRanges(ClassDef* cls) {
  if (cls == nullptr) return;
  if (cls->constructors != nullptr)
    for (FunctionDef* f : cls->constructors->functions) RecordCodeRange(cls, f);
  RecordCodeRange(cls, cls->destructor);
  RecordCodeRange(cls, cls->staticConstructor);
  RecordCodeRange(cls, cls->staticDestructor);
  for (FunctionDef* f : cls->functions) RecordCodeRange(cls, f);
  for (FieldDef* p : cls->properties) {
    if (p == nullptr) continue;
    RecordCodeRange(cls, p->getter);
    RecordCodeRange(cls, p->setter);
  }
}

void SortCodeRanges() {
  std::stable_sort(codeRangeTable.begin(), codeRangeTable.end(),
                   [](const CodeRange& a, const CodeRange& b) { return a.code < b.code; });
}

const CodeRange* FindCodeRange(TavroWord address) {
  auto it = std::upper_bound(codeRangeTable.begin(), codeRangeTable.end(), address,
                             [](TavroWord a, const CodeRange& r) { return a < r.code; });
  if (it == codeRangeTable.begin()) return nullptr;
  --it;
  return address < it->code + static_cast<TavroWord>(std::max(it->codeSize, 0)) ? &*it : nullptr;
}

namespace {

// The built-in that a run-level name finds before a script's own class or
// enum of that name, in the order names are searched; empty when none.
std::string BuiltInHiding(const std::string& name, const ClassDef* self) {
  if (ClassDef* c = TypeTable().Lookup(name); c != nullptr && c != self) return "the built-in class " + name;
  if (GlobalObjectTable().Contains(name)) return "the built-in object " + name;
  if (self != nullptr && EnumTable().Lookup(name) != nullptr) return "the built-in enum " + name;
  return std::string();
}

// A script's class or enum named like a built-in would be found as the
// built-in everywhere but in its own run (the editor's analysis and the
// other scripts search the built-ins first): refused instead of shadowed.
void ReportHiddenNames(const CompileResult& run, CheckContext& ctx) {
  for (ClassDef* c : run.classes) {
    if (c == nullptr) continue;
    const std::string hiding = BuiltInHiding(c->name, c);
    if (!hiding.empty())
      ctx.Error(c, "class " + c->name + ": " + hiding + " has this name and hides it; rename the script's class");
  }
  for (auto it = ctx.enums.begin(); it != ctx.enums.end(); ++it) {
    EnumDef* e = it.value();
    if (e == nullptr || EnumTable().Lookup(it.key()) == e) continue;
    const std::string hiding = BuiltInHiding(it.key(), nullptr);
    if (!hiding.empty())
      ctx.errors.push_back({"enum " + it.key() + ": " + hiding + " has this name and hides it; rename the script's enum",
                            kCompileError, e->span});
  }
}

}  // namespace

bool RunCompilePhases(const CompileResult& run, CheckContext& ctx) {
  ReportHiddenNames(run, ctx);
  // A generic type finds its template only among the run's instances; the
  // other classes stay behind the built-ins in ScriptClassTable.
  for (ClassDef* c : run.classes)
    if (!c->templateParams.empty()) ctx.instances.GetOrInsert(c->name) = c;
  for (ClassDef* c : run.classes) c->Resolve(ctx);
  for (ExtensionDef* e : run.extensions) e->Declare(ctx);
  for (ClassDef* c : run.classes) c->ResolveFields(ctx);
  ctx.BeginChecking();
  for (ClassDef* c : run.classes) c->Check(ctx);
  for (ExtensionDef* e : run.extensions) e->Check(ctx);
  // Warnings are reported with the errors but do not keep code back.
  return std::none_of(ctx.errors.begin(), ctx.errors.end(),
                      [](const CompileError& e) { return e.severity == kCompileError; });
}

void ClassDef::GenerateCode(x86GeneratorFactory& factory, std::vector<ClassDef*>& touched) {
  if (std::find(touched.begin(), touched.end(), this) == touched.end()) touched.push_back(this);
  const size_t firstClass = factory.classWorklist.size();
  size_t classes = firstClass;
  size_t functions = factory.functionWorklist.size();
  GenerateClassCode(this, factory);
  for (;;) {
    bool handledClass = false;
    while (classes < factory.classWorklist.size()) {
      ClassDef* c = factory.classWorklist[classes++];
      GenerateClassCode(c, factory);
      handledClass = true;
    }
    if (functions < factory.functionWorklist.size()) {
      while (functions < factory.functionWorklist.size()) {
        FunctionDef* f = factory.functionWorklist[functions++];
        if (f == nullptr || f->code != 0 || f->native != 0) continue;
        Generator* gen = factory.Create();
        generators.emplace_back(gen);
        GenerateFunction(f, *gen, factory);
        RecordCodeRange(this, f);
      }
      continue;
    }
    if (!handledClass) break;
  }
  for (size_t i = firstClass; i < factory.classWorklist.size(); ++i) {
    ClassDef* c = factory.classWorklist[i];
    if (std::find(touched.begin(), touched.end(), c) == touched.end()) touched.push_back(c);
  }
}

void GenerateRunCode(const std::vector<ClassDef*>& classes, x86GeneratorFactory& factory) {
  std::vector<ClassDef*> touched;
  for (ClassDef* c : classes) c->GenerateCode(factory, touched);
  // Calls between classes are patched at link time, so no class links
  // before every class of the run has code.
  for (ClassDef* c : touched) c->LinkNatives();
  SortCodeRanges();
}

namespace {

// Reads one code text into the run; false for a damaged block.
bool ReadBlock(const std::string& text, CompileResult& run) {
  std::vector<INode*> nodes;
  const CodeTextResult result = ReadCodeText(text, nodes);
  if (result == CodeTextResult::kNoCode) return true;
  if (result == CodeTextResult::kDamaged) {
    KES_LOG(kLogError, "decompressing code failed");
    return false;
  }
  for (INode* node : nodes) {
    if (node->kind == kExtensionDef) {
      run.extensions.push_back(static_cast<ExtensionDef*>(node));
    } else if (node->kind == kClassDef) {
      run.classes.push_back(static_cast<ClassDef*>(node));
    } else {
      delete node;
    }
  }
  return true;
}

}  // namespace

void LoadCompiledScriptTexts(const std::vector<std::string>& codeTexts) {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  if (runClassMark == kNoMark) runClassMark = ProcessClassCount();
  CompileResult run;
  for (const std::string& text : codeTexts) ReadBlock(text, run);
  // A later class of a name displaces an earlier one from the table; both
  // stay loaded.
  for (ClassDef* c : run.classes) {
    loadedScriptClasses.push_back(c);
    ScriptClassTable().GetOrInsert(c->name) = c;
  }
  auto ctx = std::make_unique<CheckContext>();
  if (!RunCompilePhases(run, *ctx)) {
    for (const CompileError& e : ctx->errors) KES_LOG(kLogError, "%s", e.message.c_str());
  } else {
    x86GeneratorFactory factory;
    if (!TavroRuntimeLinksClasses()) {
      // Code is generated (and checked that far) but never linked or run.
      for (ClassDef* c : run.classes) {
        std::vector<ClassDef*> touched;
        c->GenerateCode(factory, touched);
      }
      SortCodeRanges();
      if (!run.classes.empty())
        KES_LOG(kLogWarning, "%d compiled script classes are not linked or run: no Tavro run time",
                static_cast<int32_t>(run.classes.size()));
    } else {
      GenerateRunCode(run.classes, factory);
      for (ClassDef* c : run.classes) {
        FunctionDef* init = c->staticConstructor;
        if (init == nullptr || init->code == 0) continue;
        // A failure is reported by the run time; the next class goes on.
        RunGuardedScript([&] { Interpret(init->code); });
      }
      SortCodeRanges();
    }
  }
  for (ExtensionDef* e : run.extensions) scriptExtensionList.push_back(e);
}

void LoadCompiledScripts(const TKesObjRefList& blockContainers) {
  std::vector<std::string> texts;
  texts.reserve(blockContainers.size());
  for (const TKesObjRef& block : blockContainers) {
    if (block.Get() == nullptr) continue;
    texts.push_back(block.GetStringValue(kBlockContainerCodeField).ToStdString());
  }
  LoadCompiledScriptTexts(texts);
}

void ForgetLoadedScripts() {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  for (ClassDef* c : loadedScriptClasses) {
    if (ScriptClassTable().Lookup(c->name) == c) ScriptClassTable().GetOrInsert(c->name) = nullptr;
  }
  // Generic instances and closures of the classes refer to their members.
  for (auto it = loadedScriptClasses.rbegin(); it != loadedScriptClasses.rend(); ++it) delete *it;
  loadedScriptClasses.clear();
  for (ExtensionDef* e : scriptExtensionList) delete e;
  scriptExtensionList.clear();
  // The closure, generic instance and container classes the loads made.
  if (runClassMark != kNoMark) ReleaseProcessClassesSince(runClassMark);
  runClassMark = kNoMark;
  codeRangeTable.clear();
  RecordedFunctions().clear();
}
