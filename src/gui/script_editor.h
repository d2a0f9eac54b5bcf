#pragma once
// The Lua code editor of the developer GUI: a multi-line text box with line
// numbers, colour runs, diagnostic indicators, annotations, a completion
// popup, a call tip, the list of functions defined in the text and zoom.
// An editor made with analysis runs an analysis script in a Lua state of its
// own on the worker "ScriptEditorThread"; the script styles the text through
// the editor object (editor_object.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/thread.h"
#include "gui/list_box.h"
#include "gui/text_box.h"

struct lua_State;
class ScriptEditor;

// A coloured byte range [start, end).
struct ColourRun {
  int32_t start = 0;
  int32_t end = 0;
  int32_t colour = 0;
  bool operator==(const ColourRun&) const = default;
};

// A diagnostic range; its end counts as inside for queries.
struct Indicator {
  int32_t start = 0;
  int32_t end = 0;
  int32_t colour = 0;
  int32_t kind = 0;  // 1 = bar under the row, 0 = box over the row
  std::string text;
  bool operator==(const Indicator&) const = default;
};

struct Annotation {
  int32_t line = 0;
  std::string first;
  std::string second;
  bool operator==(const Annotation&) const = default;
};

struct FunctionEntry {
  std::string text;  // the name and its parenthesised parameter list
  int32_t position = 0;
  bool operator==(const FunctionEntry&) const = default;
};

class FunctionDataProvider : public DataProvider {
 public:
  explicit FunctionDataProvider(ScriptEditor* editor) : editor_(editor) {}
  ~FunctionDataProvider() override;

  int32_t GetCount() override { return int32_t(entries_.size()); }
  // A row outside the list has an empty text.
  std::string GetText(int32_t row) override;
  void Move(int32_t, int32_t) override {}
  void SetText(int32_t, const std::string&) override {}
  // One selected row moves the caret to its function and centres it.
  void OnSelectionChanged(const std::vector<int32_t>& selection) override;

  void SetEntries(std::vector<FunctionEntry> entries);
  void Clear() { entries_.clear(); }
  const std::vector<FunctionEntry>& GetEntries() const { return entries_; }
  // The editor forgets its provider before it goes.
  void Detach() { editor_ = nullptr; }

 private:
  ScriptEditor* editor_;
  std::vector<FunctionEntry> entries_;
};

// The state shared by every script editor, guarded by the styling lock.
struct EditorStylingState {
  bool inProgress = false;
  int32_t position = 0;
  int32_t end = 0;
  int32_t runStart = 0;
  int32_t state = -1;
  int32_t indicatorColour = 0;
  int32_t indicatorKind = 0;
  std::string indicatorText;
};

// The process-wide styling lock (recursive) and the state it guards. It
// comes before the log's mutexes (see GetLogFormatMutex): its holder may
// log, as a failing analysis command does between StartStyling and
// EndStyling, but nothing takes it while holding a log mutex.
TMutex& EditorStylingLock();
EditorStylingState& EditorStyling();

// The colour and kind of an indicator number.
void EditorIndicatorStyle(int32_t number, int32_t& colour, int32_t& kind);
// The colour of the run a style state closes.
int32_t EditorStateColour(int32_t state);
// The Lua command for a typed UTF-16 unit: one call with one string written
// in decimal escapes, so no typed character can end the string early.
std::string EditorCharCommand(int32_t unit);
// Digits of the line-number gutter for a line count.
std::string EditorGutterDigits(int32_t lineCount);
// The completion entries shown for a prefix: at most five.
std::vector<std::string> EditorShownCompletions(const std::vector<std::string>& list, const std::string& prefix);
// The function list of a text, by the two definition patterns.
std::vector<FunctionEntry> EditorFindFunctions(const std::string& text);

class ScriptEditor : public TextBox {
 public:
  static constexpr int32_t kMinFontSize = 6;
  static constexpr int32_t kMaxFontSize = 100;

  ScriptEditor(bool withAnalysis, LangInterface* service);
  ~ScriptEditor() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;
  void OnTextChanged(int32_t position, int32_t length) override;
  void Relayout() override;

  void QueueCommand(const std::string& command);
  void SetSource(const std::string& text);
  // Run on the worker, in the analysis state; failures are logged.
  void RunString(const std::string& code);
  std::string EvalString(const std::string& code);
  std::string GetTooltipText(int32_t x, int32_t y);
  std::string GetIndicatorTextAt(int32_t x, int32_t y);
  // The indicator text at a position by the first indicator ending after it.
  std::string IndicatorTextAtPosition(int32_t position) const;
  void AddAnnotation(int32_t line, const std::string& text);
  void RemoveAnnotations(const std::string& text);
  FunctionDataProvider* GetFunctionProvider() const { return provider_; }
  void ForgetProvider() { provider_ = nullptr; }
  void ZoomTo(int32_t size);

  // Worker edits ask for a relayout that the main thread runs before its
  // next event or paint.
  void RequestRelayout() { relayoutPending_.store(true); }
  bool IsRelayoutPending() const { return relayoutPending_.load(); }
  // Runs a pending relayout; main thread only.
  void RunPendingRelayout();

  void SetFontSizeCallback(std::function<void(int32_t)> callback) { fontSizeCallback_ = std::move(callback); }
  void SetEventFilter(std::function<bool(Event*)> filter) { eventFilter_ = std::move(filter); }
  int32_t GetFontSize() const { return fontSize_; }
  bool HasAnalysis() const { return withAnalysis_; }

  // These lists are guarded by the styling lock.
  std::vector<ColourRun>& GetColourRuns() { return colourRuns_; }
  std::vector<Indicator>& GetIndicators() { return indicators_; }
  std::vector<Annotation>& GetAnnotations() { return annotations_; }
  std::vector<std::string>& GetCompletionList() { return completionList_; }
  std::string& GetTypedPrefix() { return typedPrefix_; }
  std::string& GetCallTip() { return callTip_; }
  std::string& GetText() { return text_; }
  // Inserts keeping the list sorted by start.
  void InsertIndicator(Indicator indicator);

  // The language service's markers, kept for it and not drawn.
  std::vector<std::string>& GetMarkers() { return markers_; }
  void ClearMarkers() { markers_.clear(); }
  // The language service edits the text itself; these tell the change
  // handlers and place its popups at the caret.
  void CallChangeHandlers(int32_t value);
  // Pixels from the caret row's start to the caret.
  int32_t CaretXInRow();

  // Commands not yet taken by the worker; for tests.
  std::vector<std::string> PendingCommands();
  // Counts the commands the worker has finished.
  int64_t CommandsRun() const { return commandsRun_.load(); }

 protected:
  bool UsesScriptCaretColour() const override { return true; }

 private:
  class Worker;
  friend class Worker;
  void WorkerMain();
  // The worker's setup of the analysis state, under the state lock.
  void SetUpAnalysis();
  void PaintContents();

  std::function<void(int32_t)> fontSizeCallback_;
  std::vector<std::pair<std::string, std::string>> highlightPatterns_;
  std::vector<Annotation> annotations_;
  FunctionDataProvider* provider_ = nullptr;
  std::vector<ColourRun> colourRuns_;
  std::vector<Indicator> indicators_;
  std::vector<std::string> completionList_;
  std::string typedPrefix_;
  std::string callTip_;
  int32_t fontSize_ = 16;
  bool withAnalysis_;
  std::function<bool(Event*)> eventFilter_;
  std::unique_ptr<Worker> worker_;
  TMutex queueLock_;
  std::vector<std::string> commands_;
  std::atomic<bool> stop_{false};
  lua_State* state_ = nullptr;
  TMutex stateLock_;
  std::unique_ptr<TSemaphore> wakeUp_;
  std::atomic<bool> relayoutPending_{false};
  std::atomic<int64_t> commandsRun_{0};
  std::vector<std::string> markers_;
};
