#pragma once
// The Tavro language service of a script editor: after every edit it lexes,
// parses and checks the whole text, colours it, marks errors and warnings,
// answers hover queries, offers completions and call signatures, and writes
// the compiled text of a good script into its code object. Beside it stand
// the entries that compile and run source text directly.
//
// It serves a ScriptEditor: the editor calls its LangInterface operations on
// its events, and the service writes the editor's colour runs and
// indicators, edits its text and puts its popups on the editor's root.
//
// The service runs on the editor's thread. Its analysis runs there too,
// unless StartAnalysisThread gives it a thread of its own: the editor's
// restyle then hands the text over and returns, and the next frame applies
// the newest finished analysis. The checks use the process-wide tables, so
// every analysis, compile, load or snippet run holds TavroCompileLock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gui/list_box.h"
#include "gui/script_editor.h"
#include "gui/text_box.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/frontend/tree_creator.h"

class ScrollPane;
class TKestraluneObject;
class TavroLangInterface;
class Tooltip;
class VarNode;

// The skin's colour for one of the service's style names ("keyword",
// "string", "scope", ...); 0 without a skin.
int32_t ServiceStyleColour(const char* name);

// One row of the completion list.
struct CompletionEntry {
  std::string name;
  std::string detail;
  int32_t icon = 0;         // 0 class, 1 enum, 2 interface, 3 local, 4 method, 5 var
  INode* target = nullptr;  // a FunctionDef or IFunctionDef to override or implement
  std::string displayText;
  // An override or implementation entry's method head, made while its
  // target lived: the trees it points into go with the next analysis.
  std::string skeleton;
};

// The icon images by index, for UI scales up to 1 and above.
extern const char* const kCompletionIconsBitmap[6];
extern const char* const kCompletionIconsVector[6];
// The grey of a completion row's detail.
constexpr uint32_t kCompletionDetailColour = 0x666666;

// The completion list's rows, the provider of its list box: the list draws
// through it and reports the user's choice to it.
class AutocompleteData : public DataProvider {
 public:
  AutocompleteData(TavroLangInterface* owner, float uiScale);
  bool keyboardNavigation = false;
  TavroLangInterface* service;
  const char* const* iconFiles;
  std::vector<CompletionEntry> entries;

  int32_t GetCount() override { return static_cast<int32_t>(entries.size()); }
  std::string GetText(int32_t index) override;
  void Move(int32_t, int32_t) override {}
  void SetText(int32_t, const std::string&) override {}
  // The user chose a row: accept it unless the keys only move through the list.
  void OnSelectionChanged(const std::vector<int32_t>& rows) override;
  bool HasCustomDraw() override { return true; }
  // The row's face, its icon, and its text with the detail in grey.
  void DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected, int32_t textX,
               int32_t textY, TextCache& cache) override;
  // The row's text and the grey range over its detail, as drawn.
  const std::string& DisplayText(int32_t index);
  struct ColourRange {
    int32_t start = 0;
    int32_t end = 0;
    uint32_t colour = kCompletionDetailColour;
  };
  ColourRange DetailRange(int32_t index);
};

// True when a's name sorts before b's, ignoring case byte by byte.
bool CompareEntriesIgnoreCase(const CompletionEntry& a, const CompletionEntry& b);
// The names visible from a node, the node's parents included.
void CollectScopeEntries(INode* node, const std::vector<INode*>& parents, std::vector<CompletionEntry>& entries);
// Parameter texts: "int a, string b"; a native function without parameter
// nodes names its signature's types "a1", "a2"... From the first parameter
// when fromFirst, else skipping the receiver.
void AppendParameters(std::string& text, const FunctionDef* function, bool fromFirst);
void AppendInterfaceParameters(std::string& text, const IFunctionDef* function, bool fromFirst);
// The class names the general list offers besides the class tables: the
// type keywords that name a basic class ("int", "string").
std::vector<std::string> CompletionClassNames();
// The syntax-node class name of a node kind ("VarNode", "bpParam"); empty
// for a kind outside the 42.
const char* NodeClassName(int32_t kind);

// GUI key codes the key filter reads.
enum ServiceKeyCode : int32_t {
  kServiceKeyTab = 60,
  kServiceKeyEscape = 36,
  kServiceKeyUp = 73,
  kServiceKeyDown = 74,
};

// What one analysis made, for the text it was made from.
struct TavroAnalysisSet {
  std::string text;
  std::unique_ptr<CheckContext> checkContext = std::make_unique<CheckContext>();
  CompileResult analysis;
  std::vector<BuiltToken> tokens;
  std::vector<int32_t> tokenPositions;
  std::vector<INode*> tokenNodes;
  std::vector<std::pair<const INode*, INode*>> parents;
  size_t processClassMark = 0;
  size_t processClassEnd = 0;
  std::unordered_map<int32_t, VarNode*> varAtToken;
  std::unordered_map<int32_t, bpType> typeAtToken;
  std::vector<CompletionEntry> globalEntries;
  std::vector<ColourRun> runs;
  std::vector<Indicator> indicators;
  std::string diagnostics;
  bool storeCode = false;
  std::string code;
};

class TavroLangInterface : public LangInterface {
 public:
  explicit TavroLangInterface(ScriptEditor* servedEditor);
  ~TavroLangInterface() override;
  TavroLangInterface(const TavroLangInterface&) = delete;
  TavroLangInterface& operator=(const TavroLangInterface&) = delete;

  std::string GetHoverText(uint32_t position) override;
  void Reset() override;
  // At once, or with the analysis thread: asks for an analysis of the
  // editor's text. An edit while one runs starts one more after it; edits
  // in between are not queued, the newest text is taken.
  void Analyse() override;
  // Applies the newest finished analysis (colour runs, indicators, the
  // compiled text) when it was made from the editor's current text.
  void ApplyFinishedWork() override;
  // From now on the analysis runs on a thread of the service's own.
  void StartAnalysisThread();
  bool HasAnalysisThread() const { return analysisThread.load(); }
  // Analyses finished since the service was made.
  int64_t AnalysesRun() const { return analysesRun.load(); }
  // No analysis asked for, running, or finished and not yet applied.
  bool AnalysisIdle();
  // Called on the analysis thread before each analysis (tests hold it there).
  std::function<void()> beforeAnalysis;
  void GoToDefinition() override {}
  void OnUpdateUI() override {}
  void OnChar(int32_t character) override;
  void SetCodeObject(TKestraluneObject* object) override { codeObject = object; }
  void OnCaretMoved() override;

  int32_t TokenAtPosition(int32_t position) const;
  int32_t TokenAtPositionStrict(int32_t position) const;
  std::string TokenSpanText(TokenSpan span) const;
  void InsertAnnotationSorted(const Indicator& annotation);

  // The completion key filter the service installs in its editor: false
  // consumes the event.
  bool CompletionKeyFilter(Event* event);
  // Accepts the list's selected row (Tab released, a click).
  void AcceptSelected();
  ScriptEditor* GetEditor() const { return editor; }
  // A popup deleted by someone else (its root going) is made again when
  // next needed.
  void ForgetPopup(const Component* gone);

  // The results of the last analysis.
  CheckContext& Checks() { return *checkContext; }
  const std::vector<BuiltToken>& Tokens() const { return tokens; }
  const std::vector<int32_t>& TokenPositions() const { return tokenPositions; }
  const std::vector<INode*>& TokenNodes() const { return tokenNodes; }
  // The parent of a node of the last analysis (null for a class, or unknown).
  INode* ParentOf(const INode* node) const;
  const std::vector<INode*>& ParentChain(INode* node);

  std::function<void(const std::string&)> onDiagnostics;

  // The popups, made by the first typed character and freed with the
  // service. The list box borrows the rows, which stay with the service.
  ScrollPane* popup = nullptr;
  ListBox* popupList = nullptr;
  std::unique_ptr<AutocompleteData> completionData;
  Tooltip* signatureTooltip = nullptr;
  bool popupVisible = false;
  std::string completionPrefix;
  int32_t memberCompletion = 0;
  int32_t completionToken = -1;
  int32_t signatureToken = -1;

 private:
  void FreeAnalysis();
  // The analysis of one text, under the compile lock; touches no editor.
  std::unique_ptr<TavroAnalysisSet> BuildAnalysis(std::string text, bool wantCode, const int32_t* colours);
  // Makes a built analysis the service's and the editor's; the set takes
  // the service's earlier results, to be freed.
  void ApplyAnalysis(TavroAnalysisSet& set);
  // Frees what a set holds, under the compile lock.
  static void FreeAnalysisSet(TavroAnalysisSet& set);
  void RequestAnalysis();
  void AnalysisThreadMain();
  void StopAnalysisThread();
  void MakePopups();
  void ShowCompletion(std::vector<CompletionEntry> list);
  void ClosePopup();
  void HideSignature();
  void ShowSignature(const std::string& text);
  // The editor's screen point under the caret's row, where popups go.
  void CaretPoint(int32_t& x, int32_t& y);
  void MemberList(int32_t character);
  void GeneralList();
  void SignatureHelp();
  void SelectPrefix(const std::string& prefix);
  void CommonTail();

  std::unique_ptr<CheckContext> checkContext;
  ScriptEditor* editor;
  TKestraluneObject* codeObject = nullptr;
  std::vector<int32_t> tokenPositions;
  std::vector<BuiltToken> tokens;
  std::vector<INode*> tokenNodes;
  std::vector<std::pair<const INode*, INode*>> parents;  // sorted by node
  std::vector<INode*> chain;
  CompileResult analysis;  // classes (source order) and enums of the last analysis
  size_t processClassMark = 0;
  size_t processClassEnd = 0;
  // The variable references and types of the last analysis by token, copied
  // from the process-wide indexes, which the next analysis refills.
  std::unordered_map<int32_t, VarNode*> varAtToken;
  std::unordered_map<int32_t, bpType> typeAtToken;
  // With the analysis thread: the class, enum and object names of the
  // process-wide tables as the last analysis saw them, for the general list.
  std::vector<CompletionEntry> globalEntries;

  // The analysis thread and what it shares with the frame, under workLock.
  std::atomic<bool> analysisThread{false};
  std::thread worker;
  std::mutex workLock;
  std::condition_variable workWake;
  bool stopWork = false;
  bool requested = false;
  bool running = false;
  bool requestedCode = false;
  std::string requestedText;
  std::vector<int32_t> requestedColours;
  std::unique_ptr<TavroAnalysisSet> finished;
  std::vector<std::unique_ptr<TavroAnalysisSet>> retired;
  std::atomic<int64_t> analysesRun{0};
  // The key filter reaches the service through this, so an editor that
  // outlives its service passes its events on untouched.
  std::shared_ptr<TavroLangInterface*> self = std::make_shared<TavroLangInterface*>(this);
};

// Null when memory runs out.
TavroLangInterface* CreateTavroLangInterface(ScriptEditor* editor);

// Compiles a whole source text: the classes, checked, generated, linked,
// registered with the engine and their static constructors run; empty on any
// error (each check error logged), with nothing left behind.
std::vector<ClassDef*> CompileSource(const std::string& source);
// Runs a statement block that returns a value on every path; its 32-bit
// result, 0 on any error or run-time failure. A wider result is kept in
// storage of its own and released: a long gives its low 32 bits, a string,
// double, range, value class or object gives 0.
int32_t RunSnippet(const std::string& source);
// Calls a function member by name with two 32-bit arguments, guarded; a
// missing name or another kind of member does nothing.
void CallFunctionByName(ClassDef* cls, const std::string& name, int32_t a, int32_t b);
// A new object through the class's constructor without arguments (or with
// one object argument of the named class); 0 when there is none or the
// constructor failed.
TavroWord CreateInstance(ClassDef* cls);
TavroWord CreateInstanceWithArgument(ClassDef* cls, const std::string& argumentClassName, TavroWord argument);
