// The analysis after every edit: tokens, trees, checks, the compiled text,
// colouring, diagnostics, and the hover text.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "gui/gui_skin.h"
#include "gui/script_editor.h"
#include "objectmodel/kes_object.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/service/service_support.h"
#include "tavro/frontend/service/tavro_lang_interface.h"

// --- Styles --------------------------------------------------------------

int32_t ServiceStyleColour(const char* name) {
  GuiSkin* skin = GetGuiSkin();
  return skin != nullptr ? skin->GetScriptColor(name) : 0;
}

// --- Node class names -----------------------------------------------------

const char* NodeClassName(int32_t kind) {
  static const char* const kNames[] = {
      "IndexNode",    "bpCapture",      "bpParam",          "OverloadNode", "FunctionDef",      "VariableDef",
      "FieldDef",     "IFunctionDef",   "ClassDef",         "StringNode",   "BoolNode",         "IntNode",
      "CharNode",     "FloatNode",      "VarDefNode",       "VarNode",      "FunctionCallNode", "FunctionNode",
      "SwitchNode",   "MapConstructor", "ArrayConstructor", "ReturnNode",   "BlockNode",        "BreakNode",
      "ContinueNode", "WhileNode",      "BranchNode",       "RangeNode",    "NullNode",         "ForeachNode",
      "ForNode",      "AssignNode",     "LocalNode",        "NewNode",      "IsNode",           "AsNode",
      "TernaryNode",  "NewClassNode",   "OptNode",          "DoubleNode",   "ExtensionDef",     "Int64Node"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == kLastNodeKind + 1);
  return kind >= 0 && kind <= kLastNodeKind ? kNames[kind] : "";
}

// --- Construction, reset, positions ---------------------------------------

TavroLangInterface::TavroLangInterface(ScriptEditor* servedEditor)
    : checkContext(std::make_unique<CheckContext>()), editor(servedEditor) {}

TavroLangInterface* CreateTavroLangInterface(ScriptEditor* editor) {
  return new (std::nothrow) TavroLangInterface(editor);
}

void TavroLangInterface::FreeAnalysis() {
  // Nothing may point into the trees once they are gone: an open list's
  // skeleton entries keep their text, not their targets.
  if (completionData != nullptr)
    for (CompletionEntry& e : completionData->entries) e.target = nullptr;
  chain.clear();
  TavroAnalysisSet held;
  std::swap(held.checkContext, checkContext);
  std::swap(held.analysis, analysis);
  std::swap(held.tokenNodes, tokenNodes);
  std::swap(held.parents, parents);
  held.processClassMark = processClassMark;
  held.processClassEnd = processClassEnd;
  FreeAnalysisSet(held);
  varAtToken.clear();
  typeAtToken.clear();
  globalEntries.clear();
  checkContext = std::make_unique<CheckContext>();
  processClassMark = processClassEnd = ProcessClassCount();
}

void TavroLangInterface::Reset() {
  tokens.clear();
  tokenPositions.clear();
  if (HasAnalysisThread()) {
    // The frame does not wait for the compile lock: the analysis thread
    // frees the results before its next analysis.
    if (completionData != nullptr)
      for (CompletionEntry& e : completionData->entries) e.target = nullptr;
    chain.clear();
    auto held = std::make_unique<TavroAnalysisSet>();
    std::swap(held->checkContext, checkContext);
    std::swap(held->analysis, analysis);
    std::swap(held->tokenNodes, tokenNodes);
    std::swap(held->parents, parents);
    held->processClassMark = processClassMark;
    held->processClassEnd = processClassEnd;
    processClassMark = processClassEnd = 0;
    checkContext = std::make_unique<CheckContext>();
    varAtToken.clear();
    typeAtToken.clear();
    {
      const std::lock_guard<std::mutex> locked(workLock);
      retired.push_back(std::move(held));
    }
    ClosePopup();
    if (completionData != nullptr) completionData->entries.clear();
    completionToken = -1;
    HideSignature();
    signatureToken = -1;
    return;
  }
  // The enums stay until the next analysis: they refer to nothing that goes.
  std::vector<EnumDef*> enums;
  enums.swap(analysis.enums);
  FreeAnalysis();
  analysis.enums = enums;
  for (EnumDef* e : enums) checkContext->enums.GetOrInsert(e->name) = e;
  // The whole text goes: so do the lists and the signature made from it.
  ClosePopup();
  if (completionData != nullptr) completionData->entries.clear();
  completionToken = -1;
  HideSignature();
  signatureToken = -1;
}

int32_t TavroLangInterface::TokenAtPosition(int32_t position) const {
  auto it = std::lower_bound(tokenPositions.begin(), tokenPositions.end(), position);
  if (it == tokenPositions.end()) return -1;
  size_t i = static_cast<size_t>(it - tokenPositions.begin());
  if (i % 2 == 0 && *it == position) ++i;
  return static_cast<int32_t>(i / 2);
}

int32_t TavroLangInterface::TokenAtPositionStrict(int32_t position) const {
  auto it = std::lower_bound(tokenPositions.begin(), tokenPositions.end(), position);
  if (it == tokenPositions.end()) return -1;
  size_t i = static_cast<size_t>(it - tokenPositions.begin());
  if (i % 2 == 0 && *it == position) ++i;
  if (i % 2 == 0) return -1;
  return static_cast<int32_t>(i / 2);
}

std::string TavroLangInterface::TokenSpanText(TokenSpan span) const {
  std::string out;
  if (span.firstToken < 0) return out;
  for (int32_t i = span.firstToken; i <= span.lastToken && i < static_cast<int32_t>(tokens.size()); ++i)
    out += tokens[static_cast<size_t>(i)].text;
  return out;
}

void TavroLangInterface::InsertAnnotationSorted(const Indicator& annotation) {
  // Before the first one that starts later: the editor's own insertion.
  TMutexLocker locker(EditorStylingLock());
  editor->InsertIndicator(annotation);
}

INode* TavroLangInterface::ParentOf(const INode* node) const {
  auto it = std::lower_bound(parents.begin(), parents.end(), std::make_pair(node, static_cast<INode*>(nullptr)),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  return it != parents.end() && it->first == node ? it->second : nullptr;
}

const std::vector<INode*>& TavroLangInterface::ParentChain(INode* node) {
  chain.clear();
  for (INode* n = node; n != nullptr && chain.size() < 10000; n = ParentOf(n)) chain.push_back(n);
  return chain;
}

// --- Analysis ------------------------------------------------------------

namespace {

// The styles the colouring and the diagnostics use, by their skin names.
enum Style : int32_t { kForeground, kKeyword, kKnownGlobal, kField, kComment, kString, kError, kWarning, kStyleCount };
const char* const kStyleNames[kStyleCount] = {"foreground", "keyword", "knownglobal", "field",
                                              "comment",    "string",  "error",       "warning"};

Style StyleOfType(int32_t type) {
  if ((type >= 45 && type <= 68) || (type >= 70 && type <= 73) || (type >= 77 && type <= 84)) return kKeyword;
  if (type >= 91 && type <= 94) return kKnownGlobal;
  if (type == 97 || type == 98) return kComment;
  // The wide string starts (L" and @L") open strings like the others.
  if ((type >= 99 && type <= 103) || (type >= 107 && type <= 111)) return kString;
  return kForeground;
}

Style StyleOfName(int32_t index) {
  Style style = kForeground;
  if (VarNode* const* v = VarNodeIndex().Find(index)) {
    if (*v != nullptr) {
      if ((*v)->declaration != nullptr) {
        style = kKnownGlobal;
      } else if ((*v)->symbolNode != nullptr && (*v)->type.kind != TypeKind::Void) {
        style = kField;
      }
    }
  }
  if (const bpType* t = TypeAtToken().Find(index)) {
    switch (t->kind) {
      case TypeKind::Class:
      case TypeKind::Array:
      case TypeKind::Map:
      case TypeKind::FuncPtr:
      case TypeKind::MemFuncPtr:
      case TypeKind::Func:
        style = kField;
        break;
      default:
        style = kKeyword;
        break;
    }
  }
  return style;
}

// Highlights (the "scope" marks of a hovered local) are drawn as boxes over
// the row, diagnostics as bars under it.
constexpr int32_t kHighlightKind = 0, kDiagnosticKind = 1;

bool IsScopeMark(const Indicator& i, int32_t scopeColour) {
  return i.kind == kHighlightKind && i.colour == scopeColour;
}

// A name resolved to a parameter (or another symbol of the function's
// scopes) rather than a local definition.
bool IsParameterUse(const VarNode* v) {
  return v->declaration == nullptr && v->symbolNode != nullptr && v->type.kind != TypeKind::Void;
}

}  // namespace


void TavroLangInterface::FreeAnalysisSet(TavroAnalysisSet& set) {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  set.tokenNodes.clear();
  set.parents.clear();
  set.varAtToken.clear();
  set.typeAtToken.clear();
  set.globalEntries.clear();
  // The process-wide indexes may point into the trees that go.
  ClearVarNodeIndex();
  TypeAtToken().Clear();
  set.checkContext.reset();
  DeleteCompileResult(set.analysis);
  // The closure, instance and container classes the checks made. They left
  // the type table when the analysis ended, so nothing made since refers to
  // them; the last ones made go entirely.
  if (set.processClassEnd > set.processClassMark) {
    if (ProcessClassCount() == set.processClassEnd) {
      ReleaseProcessClassesSince(set.processClassMark);
    } else {
      ReleaseProcessClassRange(set.processClassMark, set.processClassEnd);
    }
  }
  set.processClassMark = set.processClassEnd = 0;
}

std::unique_ptr<TavroAnalysisSet> TavroLangInterface::BuildAnalysis(std::string text, bool wantCode,
                                                                    const int32_t* colours) {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  auto set = std::make_unique<TavroAnalysisSet>();
  set->text = std::move(text);
  CheckContext& ctx = *set->checkContext;
  std::vector<BuiltToken>& tokens = set->tokens;
  set->processClassMark = ProcessClassCount();
  // The trees of error recovery are built whatever the syntax errors.
  BuildColouringTrees(set->text, ctx, set->analysis, tokens);
  bool syntaxError = false;
  for (const CompileError& e : ctx.errors) syntaxError = syntaxError || e.severity == kCompileWarning;

  ClearVarNodeIndex();
  // Refused before the checks mark references of their own; an error here
  // also keeps the text from being stored.
  ReportUnstorableConstructs(set->analysis, ctx);
  std::vector<ClassDef*> table = RegisterRunDefinitions(set->analysis, ctx);
  CompileResult run;
  run.classes = table;
  run.extensions = set->analysis.extensions;
  const bool clean = RunCompilePhases(run, ctx);
  set->processClassEnd = ProcessClassCount();
  // A compile or load after this analysis must not find classes made for
  // the editor's trees (an array of one of its classes) in the type table.
  UnlistProcessClasses(set->processClassMark, set->processClassEnd);

  // The compiled text: only a text free of errors replaces the stored one,
  // since the loader refuses a block set that fails its checks.
  if (wantCode && !syntaxError && clean) {
    std::vector<INode*> nodes(set->analysis.extensions.begin(), set->analysis.extensions.end());
    nodes.insert(nodes.end(), table.begin(), table.end());
    std::string error;
    if (WriteCodeText(nodes, set->code, error)) {
      set->storeCode = true;
    } else {
      ctx.errors.push_back({"the compiled text was not stored: " + error, kCompileError, TokenSpan()});
    }
  }

  // Byte ranges: the stream's own offsets (a skipped byte-order mark
  // counted). The end-of-file token after trailing white space reaches from
  // the last token's start to the last byte; otherwise it has none.
  std::vector<std::pair<int32_t, int32_t>> spans(tokens.size(), {0, 0});
  int64_t lastStop = -1, lastStart = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const BuiltToken& t = tokens[i];
    if (t.type == -1) {
      if (t.last > lastStop) spans[i] = {static_cast<int32_t>(lastStart), static_cast<int32_t>(t.lastByte)};
      continue;
    }
    const int64_t end = t.last >= t.first ? t.lastByte : t.firstByte;
    spans[i] = {static_cast<int32_t>(t.firstByte), static_cast<int32_t>(end)};
    lastStart = t.firstByte;
    lastStop = std::max(lastStop, t.last);
  }

  // Innermost node per token, and each node's parent.
  set->tokenNodes.assign(tokens.size(), nullptr);
  auto& parentList = set->parents;
  for (ClassDef* c : set->analysis.classes) {
    if (c->name.find('<') != std::string::npos) continue;
    c->Traverse(nullptr, [&](INode* parent, INode* node) {
      if (node == nullptr) return;
      parentList.emplace_back(node, parent);
      if (node->span.firstToken < 0) return;
      for (int32_t k = node->span.firstToken; k <= node->span.lastToken && k < static_cast<int32_t>(tokens.size()); ++k)
        set->tokenNodes[static_cast<size_t>(k)] = node;
    });
  }
  std::stable_sort(parentList.begin(), parentList.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // A node met twice keeps its first parent.
  parentList.erase(
      std::unique(parentList.begin(), parentList.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      parentList.end());

  // Diagnostics, sorted by start.
  std::vector<Indicator>& list = set->indicators;
  const int32_t count = static_cast<int32_t>(tokens.size());
  for (const CompileError& e : ctx.errors) {
    set->diagnostics += e.message + "\n";
    const int32_t first = e.span.firstToken, last = e.span.lastToken;
    if (first < 0 || last < 0 || first >= count || last >= count) continue;
    const int32_t start = spans[static_cast<size_t>(first)].first, end = spans[static_cast<size_t>(last)].second;
    auto it = std::find_if(list.begin(), list.end(), [&](const Indicator& a) { return a.start >= start; });
    if (it != list.end() && it->start == start && it->end == end + 1) continue;
    list.insert(it, Indicator{start, end + 1, colours[e.severity == kCompileError ? kError : kWarning], kDiagnosticKind,
                              e.message});
  }

  // Colouring, and the indexes' entries for the tokens.
  set->tokenPositions.reserve(tokens.size() * 2);
  set->runs.reserve(tokens.size());
  for (size_t j = 0; j < tokens.size(); ++j) {
    const auto [start, end] = spans[j];
    set->tokenPositions.push_back(start);
    set->tokenPositions.push_back(end);
    const int32_t type = tokens[j].type;
    const int32_t index = static_cast<int32_t>(j);
    const Style style = type == 90 || type == 105 ? StyleOfName(index) : StyleOfType(type);
    set->runs.push_back(ColourRun{start, end + 1, colours[style]});
    if (VarNode* const* v = VarNodeIndex().Find(index); v != nullptr && *v != nullptr) set->varAtToken[index] = *v;
    if (const bpType* t = TypeAtToken().Find(index)) set->typeAtToken.emplace(index, *t);
  }
  if (HasAnalysisThread()) {
    // The frame's general list must not walk tables another analysis or a
    // load changes meanwhile.
    auto addClasses = [&](const NameMap<ClassDef*>& names) {
      for (auto it = names.begin(); it != names.end(); ++it)
        if (it.value() != nullptr)
          set->globalEntries.push_back(
              {it.key(), "class", it.value()->isInterface ? 2 : 0, nullptr, std::string(), std::string()});
    };
    addClasses(TypeTable());
    for (auto it = GlobalObjectTable().begin(); it != GlobalObjectTable().end(); ++it)
      set->globalEntries.push_back({it.key(), it.value().type != nullptr ? it.value().type->ToString(false) : "", 3,
                                    nullptr, std::string(), std::string()});
    for (const std::string& name : CompletionClassNames())
      set->globalEntries.push_back({name, "class", 0, nullptr, std::string(), std::string()});
    for (auto it = EnumTable().begin(); it != EnumTable().end(); ++it)
      set->globalEntries.push_back({it.key(), "enum", 1, nullptr, std::string(), std::string()});
    addClasses(ScriptClassTable());
  }
  if (LogLevel >= kLogInfo) KES_LOG(kLogInfo, "parse done");
  return set;
}

void TavroLangInterface::ApplyAnalysis(TavroAnalysisSet& set) {
  TMutexLocker locker(EditorStylingLock());
  // Nothing may point into the trees that go: an open list's skeleton
  // entries keep their text, not their targets.
  if (completionData != nullptr)
    for (CompletionEntry& e : completionData->entries) e.target = nullptr;
  chain.clear();
  std::swap(checkContext, set.checkContext);
  std::swap(analysis, set.analysis);
  std::swap(tokens, set.tokens);
  std::swap(tokenPositions, set.tokenPositions);
  std::swap(tokenNodes, set.tokenNodes);
  std::swap(parents, set.parents);
  std::swap(processClassMark, set.processClassMark);
  std::swap(processClassEnd, set.processClassEnd);
  std::swap(varAtToken, set.varAtToken);
  std::swap(typeAtToken, set.typeAtToken);
  std::swap(globalEntries, set.globalEntries);
  editor->ClearMarkers();
  if (codeObject != nullptr && set.storeCode) {
    TString wide;
    Utf8ToWide(wide, set.code.c_str());
    codeObject->SetStr(kBlockContainerCodeField, wide, kSetNotifyIfChanged);
  }
  // Diagnostics: every annotation goes, the line notes too.
  editor->GetIndicators() = std::move(set.indicators);
  editor->RemoveAnnotations(std::string());
  if (onDiagnostics) onDiagnostics(set.diagnostics);
  editor->GetColourRuns() = std::move(set.runs);
}

namespace {

std::vector<int32_t> StyleColours() {
  // The skin is asked once per analysis, not once per token.
  std::vector<int32_t> colours(kStyleCount);
  for (int32_t i = 0; i < kStyleCount; ++i) colours[static_cast<size_t>(i)] = ServiceStyleColour(kStyleNames[i]);
  return colours;
}

}  // namespace

void TavroLangInterface::Analyse() {
  if (HasAnalysisThread()) {
    RequestAnalysis();
    return;
  }
  // The editor's runs and indicators are guarded by its styling lock, which
  // its own restyle already holds.
  TMutexLocker locker(EditorStylingLock());
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  FreeAnalysis();
  const std::vector<int32_t> colours = StyleColours();
  std::unique_ptr<TavroAnalysisSet> set = BuildAnalysis(editor->GetText(), codeObject != nullptr, colours.data());
  ApplyAnalysis(*set);
  // The set holds what FreeAnalysis left: nothing.
  FreeAnalysisSet(*set);
  analysesRun.fetch_add(1);
}

void TavroLangInterface::RequestAnalysis() {
  {
    const std::lock_guard<std::mutex> locked(workLock);
    requestedText = editor->GetText();
    requestedCode = codeObject != nullptr;
    requestedColours = StyleColours();
    requested = true;
  }
  workWake.notify_one();
}

void TavroLangInterface::StartAnalysisThread() {
  if (analysisThread.exchange(true)) return;
  worker = std::thread([this] { AnalysisThreadMain(); });
}

void TavroLangInterface::AnalysisThreadMain() {
  std::unique_lock<std::mutex> locked(workLock);
  for (;;) {
    workWake.wait(locked, [&] { return stopWork || requested; });
    if (stopWork) return;
    std::string text = std::move(requestedText);
    const bool wantCode = requestedCode;
    const std::vector<int32_t> colours = requestedColours;
    requested = false;
    running = true;
    std::vector<std::unique_ptr<TavroAnalysisSet>> old = std::move(retired);
    retired.clear();
    locked.unlock();
    if (beforeAnalysis) beforeAnalysis();
    for (auto& s : old) FreeAnalysisSet(*s);
    old.clear();
    std::unique_ptr<TavroAnalysisSet> set = BuildAnalysis(std::move(text), wantCode, colours.data());
    locked.lock();
    if (finished != nullptr) retired.push_back(std::move(finished));
    finished = std::move(set);
    running = false;
    analysesRun.fetch_add(1);
  }
}

void TavroLangInterface::StopAnalysisThread() {
  if (worker.joinable()) {
    {
      const std::lock_guard<std::mutex> locked(workLock);
      stopWork = true;
    }
    workWake.notify_one();
    worker.join();
  }
  if (finished != nullptr) FreeAnalysisSet(*finished);
  finished.reset();
  for (auto& s : retired) FreeAnalysisSet(*s);
  retired.clear();
}

bool TavroLangInterface::AnalysisIdle() {
  const std::lock_guard<std::mutex> locked(workLock);
  return !requested && !running && finished == nullptr;
}

void TavroLangInterface::ApplyFinishedWork() {
  if (!HasAnalysisThread()) return;
  std::unique_ptr<TavroAnalysisSet> set;
  {
    const std::lock_guard<std::mutex> locked(workLock);
    set = std::move(finished);
  }
  if (set == nullptr) return;
  TMutexLocker locker(EditorStylingLock());
  // A text edited since the analysis began: its runs would be misplaced. The
  // edit asked for another analysis; should nothing be asked, ask now.
  if (set->text != editor->GetText()) {
    bool waiting = false;
    {
      const std::lock_guard<std::mutex> locked(workLock);
      retired.push_back(std::move(set));
      waiting = requested || running;
    }
    if (!waiting) RequestAnalysis();
    return;
  }
  ApplyAnalysis(*set);
  const std::lock_guard<std::mutex> locked(workLock);
  retired.push_back(std::move(set));
}

// --- Hover ---------------------------------------------------------------

std::string TavroLangInterface::GetHoverText(uint32_t position) {
  TMutexLocker locker(EditorStylingLock());
  const int32_t scope = ServiceStyleColour("scope");
  std::erase_if(editor->GetIndicators(), [&](const Indicator& i) { return IsScopeMark(i, scope); });
  const int32_t t = TokenAtPositionStrict(static_cast<int32_t>(position));
  if (t < 0) return std::string();
  std::string description;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  if (node != nullptr) {
    description = std::string("class ") + NodeClassName(node->kind);
    INode* parent = ParentOf(node);
    if (node->kind == kStringNode && parent != nullptr && parent->kind == kIndexNode) {
      if (const bpType* type = parent->GetType()) description += " -> " + type->ToString(false);
    } else {
      static const int32_t kNoType[] = {kParam,     kFunctionDef, kClassDef,    kSwitchNode, kBlockNode, kBreakNode,
                                        kWhileNode, kBranchNode,  kForeachNode, kForNode,    kAssignNode};
      if (std::find(std::begin(kNoType), std::end(kNoType), node->kind) == std::end(kNoType))
        if (const bpType* type = node->GetType()) description += " -> " + type->ToString(false);
    }
  }
  char head[48];
  std::snprintf(head, sizeof head, "%d %d", static_cast<int32_t>(position), t);
  const auto positionOf = [&](int32_t token, bool end) {
    const size_t k = static_cast<size_t>(token) * 2 + (end ? 1 : 0);
    return k < tokenPositions.size() ? tokenPositions[k] : 0;
  };
  if (auto found = varAtToken.find(t); found != varAtToken.end()) {
    VarNode* v = found->second;
    if (v->declaration != nullptr) {
      INode* d = v->declaration;
      std::string typeText, name;
      if (const bpType* type = d->GetType()) typeText = type->ToString(false);
      if (d->kind == kVarDefNode || d->kind == kIsNode || d->kind == kAsNode) name = static_cast<VarDefNode*>(d)->name;
      if (d->kind == kVarDefNode || d->kind == kIsNode || d->kind == kAsNode) {
        for (VarNode* u : static_cast<VarDefNode*>(d)->references) {
          if (u == nullptr || u->span.firstToken < 0) continue;
          InsertAnnotationSorted({positionOf(u->span.firstToken, false), positionOf(u->span.lastToken, true) + 1, scope,
                                  kHighlightKind, std::string()});
        }
      }
      if (d->span.firstToken >= 0)
        InsertAnnotationSorted({positionOf(d->span.firstToken, false), positionOf(d->span.lastToken, true) + 1, scope,
                                kHighlightKind, std::string()});
      return std::string(head) + " Var: " + typeText + " " + name + " " + description;
    }
    if (IsParameterUse(v))
      return std::string(head) + " Arg: " + v->type.ToString(false) + " " + v->name + " " + description;
  }
  if (auto type = typeAtToken.find(t); type != typeAtToken.end())
    return std::string(head) + " Type: " + type->second.ToString(false) + " " + description;
  return std::string(head) + " " + description;
}
