/*
 * Edits Lua text in a text box and paints it with colours, indicators, annotations and popups that
 * an analysis script or a language service supplies. The main thread handles events and painting,
 * and turns clicks, typed characters and layouts into Lua command strings. These go through a
 * queue to a worker thread, which runs them one at a time in the editor's own Lua state. The
 * styling lock guards the text and the styling lists, the state lock guards the Lua state, and the
 * queue lock guards the commands. A worker edit only sets a flag, and the main thread lays the
 * text out before its next event or paint.
 */
#include "gui/script_editor.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "foundation/log.h"
#include "foundation/text/text_regex.h"
#include "gui/base_container.h"
#include "gui/editor_hooks.h"
#include "gui/editor_object.h"
#include "gui/gui_skin.h"
#include "gui/scroll_pane.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "lua/modules/graphics_module.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

namespace {

constexpr int32_t kKeyF11 = 95;
constexpr int32_t kKeyShiftLeft = 38, kKeyShiftRight = 42;
constexpr int32_t kLineNumberColour = 0xAAAAAA;
constexpr int32_t kCallTipColour = 0xFFCC88;
constexpr int32_t kOutlineColour = 0x111111;
constexpr int32_t kMaxShownCompletions = 5;

// Null selects OwnErrorHandler. PushErrorHandler reads the hook for each call, so a change takes
// effect with the next command.
EditorLuaHandler errorHandlerHook = nullptr;
std::function<std::string(const std::string&)> resourcePathHook;

// Our own message handler while the developer tools give none.
int OwnErrorHandler(lua_State* L) {
  // lua_tostring gives null for an error value that is neither string nor number, such as a table;
  // the type name is logged then.
  if (LogLevel.load() >= kLogInfo) {
    const char* message = lua_tostring(L, 1);
    LogChecked(kLogInfo, "%s", message ? message : luaL_typename(L, 1));
  }
  // A script may have replaced or removed debug, so both types are checked before the call. The
  // protected call keeps an error inside traceback from being raised within the handler.
  if (lua_getglobal(L, "debug") == LUA_TTABLE && lua_getfield(L, -1, "traceback") == LUA_TFUNCTION) {
    if (lua_pcall(L, 0, 1, 0) == LUA_OK) {
      const char* trace = lua_tostring(L, -1);
      LogChecked(kLogError, "%s", trace ? trace : "");
    }
  }
  // The message stays the error value, so the caller's log line names it.
  lua_settop(L, 1);
  return 1;
}

// Leaves the handler on top of the stack. Callers note the top first and pass top + 1 to lua_pcall
// as the handler's index.
void PushErrorHandler(lua_State* L) { lua_pushcfunction(L, errorHandlerHook ? errorHandlerHook : &OwnErrorHandler); }

// Without a skin the colour is 0, so callers need no null check of their own.
int32_t ScriptColour(const char* name) {
  GuiSkin* skin = GetGuiSkin();
  return skin ? skin->GetScriptColor(name) : 0;
}

// An empty prefix matches any text. The bytes go through unsigned char because std::tolower is
// undefined for negative values other than EOF, which UTF-8 bytes can give where char is signed.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Tests each offset from the given one on. The bound is written as a sum, since text.size() -
// part.size() would wrap around for a part longer than the text.
bool ContainsNoCase(const std::string& text, const std::string& part, size_t from) {
  for (size_t i = from; i + part.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i), part)) return true;
  return false;
}

}  // namespace

void SetEditorErrorHandlerHook(EditorLuaHandler handler) { errorHandlerHook = handler; }
EditorLuaHandler GetEditorErrorHandlerHook() { return errorHandlerHook; }
// SetUpAnalysis reads this hook once, at the start of an editor's worker, so it has to be set
// before an editor with analysis is made.
void SetEditorResourcePathHook(std::function<std::string(const std::string&)> hook) {
  resourcePathHook = std::move(hook);
}
const std::function<std::string(const std::string&)>& GetEditorResourcePathHook() { return resourcePathHook; }

// A function static is built on first use, whichever thread comes first, so the lock does not
// depend on the start-up order of other globals.
TMutex& EditorStylingLock() {
  static TMutex lock;
  return lock;
}

EditorStylingState& EditorStyling() {
  static EditorStylingState state;
  return state;
}

void EditorIndicatorStyle(int32_t number, int32_t& colour, int32_t& kind) {
  // The indicator number is the index into this table, so the order of the rows matters: 0 gives
  // the "error" colour with a bar, 1 the "scope" colour with a box.
  static const struct {
    const char* name;
    int32_t kind;
  } kStyles[] = {{"error", 1},  {"scope", 0},  {"scopekeyword", 0}, {"masking", 1},
                 {"autocomplete", 1}, {"masked", 1}, {"warning", 1}, {"deadcode", 1}};
  // An unknown number still sets both outputs, so the caller never reads stale values.
  if (number < 0 || number >= int32_t(std::size(kStyles))) {
    colour = 0;
    kind = 0;
    return;
  }
  colour = ScriptColour(kStyles[number].name);
  kind = kStyles[number].kind;
}

int32_t EditorStateColour(int32_t state) {
  switch (state) {
    case 2: return ScriptColour("knownglobal");
    case 3: return ScriptColour("unknown");
    case 4: return ScriptColour("comment");
    case 5: return ScriptColour("string");
    case 9: return ScriptColour("error");
    case 10:
    case 13:
    case 15: return ScriptColour("upvalue");
    case 11:
    case 12: return ScriptColour("field");
    case 14: return ScriptColour("keyword");
    // States without a case, the initial -1 among them, take the plain text colour.
    default: return ScriptColour("foreground");
  }
}

// Encodes the unit as one to three UTF-8 bytes and writes each as a decimal escape. The unit 0xE9
// becomes the bytes C3 A9 and the command M.OnChar('\195\169'). Return arrives as '\r' and is sent
// as '\10'.
std::string EditorCharCommand(int32_t unit) {
  uint32_t c = uint32_t(unit) & 0xFFFF;
  if (c == '\r') c = '\n';
  std::string bytes;
  if (c >= 0xD800 && c <= 0xDFFF) {
    // A lone surrogate half is no character: the script gets an empty string.
  } else if (c < 0x80) {
    bytes.push_back(char(c));
  } else if (c < 0x800) {
    bytes.push_back(char(0xC0 | (c >> 6)));
    bytes.push_back(char(0x80 | (c & 0x3F)));
  } else {
    bytes.push_back(char(0xE0 | (c >> 12)));
    bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(char(0x80 | (c & 0x3F)));
  }
  std::string command = "M.OnChar('";
  // An escape of fewer than three digits cannot swallow what follows, since the next character is
  // a backslash or the closing quote. The cast keeps bytes from 0x80 up from turning negative.
  for (char b : bytes) command += "\\" + std::to_string(unsigned(static_cast<unsigned char>(b)));
  return command + "')";
}

std::string EditorGutterDigits(int32_t lineCount) {
  std::string digits = "00";
  // Starts at two digits and adds one for each power of ten below the count: 10 lines give "00",
  // 11 give "000", 250 give "0000". The 64-bit step can pass the largest int32_t count without
  // overflowing.
  for (int64_t step = 10; step < lineCount; step *= 10) digits += "0";
  return digits;
}

std::vector<std::string> EditorShownCompletions(const std::vector<std::string>& list, const std::string& prefix) {
  std::vector<std::string> shown;
  // With nothing typed yet, or just the dot, there is nothing to filter by and the first entries
  // are shown in list order.
  if (prefix.empty() || prefix == ".") {
    for (size_t i = 0; i < list.size() && shown.size() < kMaxShownCompletions; ++i) shown.push_back(list[i]);
    return shown;
  }
  // Two passes rank the entries: those that begin with the prefix come first, then those that hold
  // it further in. For "in", the list print, insert, string, INDEX is shown as insert, INDEX,
  // print, string.
  for (const std::string& entry : list)
    if (shown.size() < kMaxShownCompletions && StartsWithNoCase(entry, prefix)) shown.push_back(entry);
  // The search starts at offset 1 because offset 0 was the first pass; the negated test keeps an
  // entry such as "inline" from being listed twice.
  for (const std::string& entry : list)
    if (shown.size() < kMaxShownCompletions && !StartsWithNoCase(entry, prefix) && ContainsNoCase(entry, prefix, 1))
      shown.push_back(entry);
  return shown;
}

// Entries are in pattern order, not text order: all "function name(...)" definitions come before
// all "name = function(...)" ones. Positions are byte offsets into the text.
std::vector<FunctionEntry> EditorFindFunctions(const std::string& text) {
  std::vector<FunctionEntry> entries;
  std::vector<RegexGroups> matches;
  RegexFindAllGroups(text, R"(\b(function)\s+([a-zA-Z_.:]+[.:])?([a-zA-Z_]\w*)\s*(\()([^)]*)(\)))", matches);
  for (const RegexGroups& g : matches) {
    if (g.size() < 4 || g[3].first < 0) continue;
    // Group 3 is the bare name and group 0 the whole match, so "function M.foo(a, b)" is listed as
    // "foo(a, b)", positioned at foo.
    entries.push_back({text.substr(size_t(g[3].first), size_t(g[0].second - g[3].first)), g[3].first});
  }
  matches.clear();
  RegexFindAllGroups(text, R"(\b([a-zA-Z_.:]+[.:])?([a-zA-Z_]\w*)\s*=\s*(function)\s*(\()([^)]*)(\)))", matches);
  for (const RegexGroups& g : matches) {
    if (g.size() < 7 || g[2].first < 0 || g[4].first < 0) continue;
    // Here the qualifier stays in the entry when there is one: "M.foo = function(a)" becomes
    // "M.foo(a)", joined from the name and the parenthesis groups 4 to 6. A negative offset marks
    // an optional group that took no part in the match.
    const int32_t nameStart = g[1].first >= 0 ? g[1].first : g[2].first;
    std::string entry = text.substr(size_t(nameStart), size_t(g[2].second - nameStart));
    entry += text.substr(size_t(g[4].first), size_t(g[6].second - g[4].first));
    entries.push_back({std::move(entry), nameStart});
  }
  return entries;
}

// ---- FunctionDataProvider ------------------------------------------------

FunctionDataProvider::~FunctionDataProvider() {
  // Clears the editor's pointer, so that a provider destroyed before its editor is not deleted a
  // second time in ~ScriptEditor.
  if (editor_) editor_->ForgetProvider();
}

std::string FunctionDataProvider::GetText(int32_t row) {
  if (row < 0 || size_t(row) >= entries_.size()) return {};
  return entries_[size_t(row)].text;
}

void FunctionDataProvider::SetEntries(std::vector<FunctionEntry> entries) {
  if (ListBox* list = GetOwner()) list->Invalidate();
  entries_ = std::move(entries);
}

// An empty or multiple selection is ignored, and the row is checked because entries_ is replaced
// at each layout with analysis.
void FunctionDataProvider::OnSelectionChanged(const std::vector<int32_t>& selection) {
  if (selection.size() != 1 || !editor_) return;
  const int32_t row = selection.front();
  if (row < 0 || size_t(row) >= entries_.size()) return;
  const int32_t position = entries_[size_t(row)].position;
  // All cursors are replaced by a single one at the function's name.
  editor_->GetCursors().assign(1, TextCursor{position, position, position, 0});
  editor_->ScrollToRow(editor_->RowOfPosition(position));
  editor_->SetFocus();
  // The caret moved without a mouse click, so the script is told just as it is after a left button
  // release.
  editor_->QueueCommand("M.OnUpdateUI()");
}

// ---- ScriptEditor ----------------------------------------------------------

class ScriptEditor::Worker : public wxThread {
 public:
  explicit Worker(ScriptEditor* editor) : wxThread("ScriptEditorThread"), editor_(editor) {}
  int Entry() override {
    editor_->WorkerMain();
    return 0;
  }

 private:
  ScriptEditor* editor_;
};

ScriptEditor::ScriptEditor(bool withAnalysis, LangInterface* service) : withAnalysis_(withAnalysis) {
  service_ = service;
  if (withAnalysis_) {
    // The Lua state and the semaphore must exist before Run(), because the worker uses both as
    // soon as it starts.
    state_ = luaL_newstate();
    wakeUp_ = std::make_unique<TSemaphore>();
    worker_ = std::make_unique<Worker>(this);
    worker_->Run();
  }
  noPadding_ = true;
  multiLine_ = true;
  provider_ = new FunctionDataProvider(this);
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // Named explicitly, so that only the base layout runs: ScriptEditor::Relayout would also queue
  // styling commands and start the service's analysis.
  TextBox::Relayout();
  lock.Unlock();
}

ScriptEditor::~ScriptEditor() {
  // The worker may be waiting for the styling lock: it is not held here.
  if (worker_) {
    // The flag is set before the post, so the woken worker sees it and returns. Commands still in
    // the queue are dropped.
    stop_.store(true);
    wakeUp_->Post();
    worker_->Wait();
    worker_.reset();
  }
  // The state may be closed only after Wait() has returned, since until then the worker can still
  // be running a command in it.
  if (state_) lua_close(state_);
  state_ = nullptr;
  wakeUp_.reset();
  // The provider's destructor calls back into ForgetProvider, so this editor must still be whole
  // here. If the provider went first, the pointer is null and the delete does nothing.
  delete provider_;
}

void ScriptEditor::QueueCommand(const std::string& command) {
  // Without analysis nothing would ever take the command.
  if (!withAnalysis_) return;
  {
    TMutexLocker locker(queueLock_);
    commands_.push_back(command);
  }
  // Each command gets one post, matching the one command WorkerMain takes per wait.
  wakeUp_->Post();
}

std::vector<std::string> ScriptEditor::PendingCommands() {
  TMutexLocker locker(queueLock_);
  return commands_;
}

// Holds the state lock from start to end, so an EvalString from another thread cannot run in a
// half-built state.
void ScriptEditor::SetUpAnalysis() {
  lua_State* L = state_;
  stateLock_.Lock();
  // The libraries come first: opening them later would put the stock print back over the one set
  // below. They also bring in debug, which OwnErrorHandler uses for its trace.
  luaL_openlibs(L);
  lua_pushcfunction(L, &LuaPrint);
  lua_setglobal(L, "print");
  RegisterEditorMetatable(L);
  std::string scriptPath;
  if (resourcePathHook) {
    lua_pushstring(L, resourcePathHook("").c_str());
    lua_setglobal(L, "resourcesDir");
    scriptPath = resourcePathHook("lua/luainspect.lua");
  }
  lua_pushcfunction(L, &PushTableIndexTable);
  lua_setglobal(L, "_editor_KesTable");
  const int top = lua_gettop(L);
  PushErrorHandler(L);
  // Without a path hook no script is loaded, but the globals below are set all the same.
  int status = LUA_ERRFILE;
  if (!scriptPath.empty()) {
    status = luaL_loadfile(L, scriptPath.c_str());
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, top + 1);
    if (status != LUA_OK && LogLevel.load() >= kLogInfo) {
      const char* message = lua_tostring(L, -1);
      LogChecked(kLogInfo, "%s", message ? message : "(no message)");
    }
  }
  // Drops the handler together with whatever the script returned or the error message, so setup
  // leaves the stack as it found it.
  lua_settop(L, top);
  PushEditorObject(L, this);
  lua_setglobal(L, "editor");
  // Queued rather than run here, so it takes its turn behind commands the main thread may already
  // have queued.
  QueueCommand("cleanUp()");
  stateLock_.Unlock();
}

// Takes at most one command per wake-up. The stop flag is read on both sides of the wait, so a
// stop during setup or during a command ends the thread without waiting again.
void ScriptEditor::WorkerMain() {
  SetUpAnalysis();
  for (;;) {
    if (stop_.load()) return;
    wakeUp_->Wait();
    if (stop_.load()) return;
    std::string command;
    bool have = false;
    {
      TMutexLocker locker(queueLock_);
      if (!commands_.empty()) {
        // Queue order: a "cleanUp()" queued before a restyle must not run after it.
        command = std::move(commands_.front());
        commands_.erase(commands_.begin());
        have = true;
      }
    }
    if (have) {
      RunString(command);
      // Counts failed commands too, since RunString only logs an error.
      commandsRun_.fetch_add(1);
    }
    // A command that left styling open: when this thread can take the lock
    // while the flag is set, the open styling is its own.
    TMutex& lock = EditorStylingLock();
    lock.Lock();
    EditorStylingState& styling = EditorStyling();
    // The lock is recursive and is held twice in this case: once from the line above and once from
    // the styling left open. Both must be released, or the main thread could never paint again.
    if (styling.inProgress) {
      styling.inProgress = false;
      lock.Unlock();
    }
    lock.Unlock();
    // The pause is taken with no lock held, which gives the main thread an opening between two
    // commands.
    SDL_Delay(5);
  }
}

void ScriptEditor::RunString(const std::string& code) { (void)EvalString(code); }

// Runs on the worker for commands and on the caller's thread for tooltips; the state lock makes
// them take turns, so a tooltip waits for the command in progress. The result is the chunk's last
// return value when that is a string or number, otherwise empty.
std::string ScriptEditor::EvalString(const std::string& code) {
  std::string result;
  if (!state_) return result;
  lua_State* L = state_;
  stateLock_.Lock();
  const int top = lua_gettop(L);
  PushErrorHandler(L);
  // The leading '=' makes Lua use the rest, "command", unchanged as the chunk name in its
  // messages.
  int status = luaL_loadbuffer(L, code.data(), code.size(), "=command");
  if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, top + 1);
  if (status != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    KES_LOG(kLogError, "Failed to run string in Lua: %s", message ? message : "(no message)");
    KES_LOG(kLogError, "String content: %s", code.c_str());
  } else if (lua_gettop(L) > top + 1) {
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      result.assign(text, length);
    }
  }
  lua_settop(L, top);
  stateLock_.Unlock();
  return result;
}

// Queues cleanUp() before Relayout queues the styling commands, so the script clears its old
// results before it styles the new text. Relayout locks again inside the lock held here, which
// works because the lock is recursive.
void ScriptEditor::SetSource(const std::string& text) {
  if (scroller_) scroller_->ScrollTo(-1, 0);
  if (service_) service_->Reset();
  if (withAnalysis_) QueueCommand("cleanUp()");
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // These lists hold positions and lines of the old text, so they are emptied before the new text
  // goes in, under one hold of the lock.
  indicators_.clear();
  annotations_.clear();
  completionList_.clear();
  colourRuns_.clear();
  text_ = text;
  Relayout();
  lock.Unlock();
}

std::string ScriptEditor::GetTooltipText(int32_t x, int32_t y) {
  // The styling lock goes before the state lock is taken.
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  const int32_t position = std::clamp(PositionFromPoint(x, y), 0, int32_t(text_.size()));
  // The worker holds the state lock while a command runs, and such a command may wait for the
  // styling lock. Waiting here for the state lock with the styling lock still held could therefore
  // block both threads for good.
  lock.Unlock();
  if (service_) return service_->GetHoverText(uint32_t(position));
  // Lua counts positions from 1, so byte offset 0 is asked for as 1.
  return EvalString("return getvariableatpos(" + std::to_string(position + 1) + ")");
}

// The first indicator ending after the position decides. With one over 4 to 8, position 7 gives
// its text and 8 passes it by. If the deciding one starts later the answer is empty, since the
// list is sorted by start. The caller holds the styling lock.
std::string ScriptEditor::IndicatorTextAtPosition(int32_t position) const {
  for (const Indicator& indicator : indicators_) {
    if (indicator.end <= position) continue;
    if (indicator.start <= position) return indicator.text;
    return {};
  }
  return {};
}

std::string ScriptEditor::GetIndicatorTextAt(int32_t x, int32_t y) {
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  const int32_t position = std::clamp(PositionFromPoint(x, y), 0, int32_t(text_.size()));
  std::string text = IndicatorTextAtPosition(position);
  lock.Unlock();
  return text;
}

void ScriptEditor::AddAnnotation(int32_t line, const std::string& text) {
  for (Annotation& a : annotations_)
    if (a.line == line && a.first.empty()) {
      a.first = text;
      return;
    }
  for (Annotation& a : annotations_)
    if (a.line == line && a.second.empty()) {
      a.second = text;
      return;
    }
  annotations_.push_back({line, text, {}});
  // The stable sort keeps entries of the same line in the order they were added.
  std::stable_sort(annotations_.begin(), annotations_.end(),
                   [](const Annotation& a, const Annotation& b) { return a.line < b.line; });
}

// An empty text removes everything. Otherwise only exact matches are cleared, and an entry goes
// once both slots are empty; a remaining second text stays where it is and is drawn alone.
void ScriptEditor::RemoveAnnotations(const std::string& text) {
  if (text.empty()) {
    annotations_.clear();
    return;
  }
  for (Annotation& a : annotations_) {
    if (a.first == text) a.first.clear();
    if (a.second == text) a.second.clear();
  }
  std::erase_if(annotations_, [](const Annotation& a) { return a.first.empty() && a.second.empty(); });
}

void ScriptEditor::InsertIndicator(Indicator indicator) {
  // Needs a list already sorted by start. An equal start goes behind the existing ones, and both
  // the lookup by position and the row painting stop early on the strength of this order.
  auto at = std::upper_bound(indicators_.begin(), indicators_.end(), indicator.start,
                             [](int32_t start, const Indicator& i) { return start < i.start; });
  indicators_.insert(at, std::move(indicator));
}

void ScriptEditor::CallChangeHandlers(int32_t value) {
  // Works on a copy, so a handler may add or remove handlers without upsetting the loop.
  const std::vector<ChangeHandler> handlers = changeHandlers_;
  for (const ChangeHandler& handler : handlers) handler(value);
}

int32_t ScriptEditor::CaretXInRow() {
  if (rows_.empty()) return 0;
  const int32_t size = int32_t(text_.size());
  const int32_t caret = std::clamp(cursors_.front().caret, 0, size);
  const TextRow& row = rows_[size_t(RowOfPosition(caret))];
  // Rows may lag behind an edit not yet laid out: clipped to the text.
  const int32_t start = std::clamp(row.start, 0, size), end = std::clamp(row.start + row.length, start, size);
  return RowPrefixWidth(TextRow{start, end - start, row.line}, std::clamp(caret, start, end) - start);
}

// Does not check the size itself: HandleEvent keeps it between kMinFontSize and kMaxFontSize.
void ScriptEditor::ZoomTo(int32_t size) {
  fontSize_ = size;
  if (fontSizeCallback_) fontSizeCallback_(size);
  // Only an editor font of its own is loaded again: the GUI's default font
  // is shared with every other widget.
  if (textFont_ && !textFont_->path.empty()) {
    const std::string path = textFont_->path;
    textFont_->Load(TString::ConstructFromUtf8(path), float(size) * GetUiScale(), 0xFFFFFF, false, 0, 0, false,
                    TPoint(0, 0));
    SetTextFont(textFont_);
  }
  // Going through SetSource lays the text out at the new size, but also drops colour runs,
  // indicators and annotations; with analysis, styling commands are queued to rebuild them. The
  // copy keeps the argument independent of text_ while that is being reset.
  const std::string text = text_;
  SetSource(text);
  Invalidate();
}

// The length is negative for a removal. Inserting 3 bytes at 10 turns a run 8 to 12 into 8 to 15,
// while a start exactly at 10 stays, so the new text joins that run. Removing 4 bytes at 10 moves
// offset 20 to 16 and offset 12 to 10.
void ScriptEditor::OnTextChanged(int32_t position, int32_t length) {
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // A removal never moves a start or an end in front of the removed range.
  auto shift = [&](int32_t& value) {
    if (value > position) value = std::max(position, value + length);
  };
  for (ColourRun& run : colourRuns_) shift(run.start), shift(run.end);
  for (Indicator& indicator : indicators_) shift(indicator.start), shift(indicator.end);
  lock.Unlock();
  TextBox::OnTextChanged(position, length);
}

void ScriptEditor::RunPendingRelayout() {
  // Reads and clears the flag in one step, so a request the worker makes just afterwards is kept
  // for the next round.
  if (relayoutPending_.exchange(false)) Relayout();
}

void ScriptEditor::Relayout() {
  // Cleared before the work, not after it, so a request that arrives during the layout is not
  // lost.
  relayoutPending_.store(false);
  if (withAnalysis_) {
    QueueCommand("M.OnStyle(editor)");
    QueueCommand("M.list_warnings()");
  }
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  if (service_) service_->Analyse();
  TextBox::Relayout();
  // The function list reads the text, which the worker may change: it is
  // built before the lock goes.
  if (withAnalysis_ && provider_) provider_->SetEntries(EditorFindFunctions(text_));
  const int32_t lineCount = int32_t(lines_.size());
  lock.Unlock();
  TFreetypeFont* font = GetTextFont();
  // The gutter is as wide as the digits from EditorGutterDigits plus 30 pixels. Text, indicators
  // and the caret popups all start from this offset.
  textLeftOffset_ = (font ? font->GetTextWidth(EditorGutterDigits(lineCount)) : 0) + 30;
}

void ScriptEditor::Measure() {
  TextBox::Measure();
  const int32_t lineHeight = GetLineHeight();
  if (scroller_) scroller_->SetWheelStep(3 * (lineHeight + lineSpacing));
  // A fixed width: the rows are not measured, so the preferred size depends on the text through
  // its height only.
  preferredWidth_ = 10000;
  preferredHeight_ = float(int32_t(rows_.size()) * (lineHeight + lineSpacing)) + padding[1] + padding[3];
}

bool ScriptEditor::HandleEvent(Event* event) {
  // A filter that answers false stops the event before the lock is taken and before any pending
  // layout runs.
  if (eventFilter_ && !eventFilter_(event)) return false;
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // Worker edits may have left the rows behind the text; they are brought up to date before the
  // base class uses them to place the event.
  RunPendingRelayout();
  if (service_) service_->ApplyFinishedWork();
  TextBox::HandleEvent(event);
  switch (event->type) {
    case EventType::KeyDown:
      // Shift by itself leaves the completion list open; another key closes it.
      if (event->key != kKeyShiftLeft && event->key != kKeyShiftRight) completionList_.clear();
      break;
    case EventType::KeyUp:
      if (event->key == kKeyF11) {
        // QueueCommand does nothing in an editor without analysis, so only the service call has an
        // effect there.
        QueueCommand("M.goto_definition()");
        if (service_) service_->GoToDefinition();
      }
      break;
    case EventType::LeftUp:
      if (withAnalysis_) {
        completionList_.clear();
        QueueCommand("M.OnUpdateUI()");
      }
      if (service_) service_->OnUpdateUI();
      break;
    case EventType::MouseEnter: SetCursor(2); break;
    case EventType::MouseLeave: SetCursor(0); break;
    case EventType::WheelForward:
    case EventType::WheelBackward:
      if (event->control) {
        if (event->type == EventType::WheelForward && fontSize_ < kMaxFontSize) ZoomTo(fontSize_ + 1);
        if (event->type == EventType::WheelBackward && fontSize_ > kMinFontSize) ZoomTo(fontSize_ - 1);
      }
      Invalidate();
      break;
    case EventType::Char:
      QueueCommand(EditorCharCommand(event->key));
      if (service_) service_->OnChar(event->key);
      break;
    default: break;
  }
  // A positive offset would leave a gap above the first row.
  if (contentOffsetY_ > 0) contentOffsetY_ = 0;
  lock.Unlock();
  return true;
}

// Holds the lock for the whole paint, so the worker cannot change the text or the lists between
// two rows.
void ScriptEditor::Paint() {
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  RunPendingRelayout();
  if (service_) service_->ApplyFinishedWork();
  PaintContents();
  lock.Unlock();
}

// Needs the styling lock held. The order of drawing is the stacking order: line highlights and
// indicators lie under the text; marked ranges, annotations and the popups go over it.
void ScriptEditor::PaintContents() {
  Tick();
  TGraphicsManager* gm = GraphicsManager;
  BaseContainer* root = parent_ ? GetRoot() : nullptr;
  const float ox = PaintOrigin.x, oy = PaintOrigin.y;
  if (root) root->PushClipRect(GuiRect{ox, oy, width_, height_});
  TFreetypeFont* font = GetTextFont();
  if (gm) {
    gm->FillRectF(ox, oy, width_, height_, ScriptColour("background"), 1.0f);
    TRect outline(static_cast<int32_t>(ox), static_cast<int32_t>(oy), static_cast<int32_t>(width_), static_cast<int32_t>(height_));
    gm->DrawRect(&outline, kOutlineColour, 1.0f);
  }
  const int32_t size = int32_t(text_.size());
  const int32_t lineHeight = GetLineHeight();
  const int32_t foreground = ScriptColour("foreground");
  // Checked once per paint. Sorted runs allow a binary search for the first run of a row and an
  // early stop; unsorted ones are walked from the beginning for every visible row.
  const bool runsSorted = std::is_sorted(colourRuns_.begin(), colourRuns_.end(),
                                         [](const ColourRun& a, const ColourRun& b) { return a.start < b.start; });
  if (font) {
    const int32_t digitWidth = font->GetTextWidth("0");
    float y = float(contentOffsetY_ + 2);
    int32_t lineNumber = 0;
    // Counts the leading indicators that end before the rows scrolled off the top, so visible rows
    // need not go through them again.
    size_t passed = 0;
    for (size_t r = 0; r < rows_.size(); ++r, y += float(lineHeight)) {
      const TextRow& row = rows_[r];
      // A wrapped line has several rows with the same line value, and only the first gets a
      // number. The count comes before the skip below, so numbers stay right when the view is
      // scrolled.
      const bool firstOfLine = r == 0 || rows_[r - 1].line != row.line;
      if (firstOfLine) ++lineNumber;
      // Replace changes the text without a relayout: rows are clipped to it.
      const int32_t start = std::clamp(row.start, 0, size);
      const int32_t end = std::clamp(row.start + row.length, start, size);
      if (y + float(lineHeight) <= 0) {
        while (passed < indicators_.size() && indicators_[passed].end < end) ++passed;
        continue;
      }
      if (y >= height_) break;
      const TextRow clipped{start, end - start, row.line};
      const float top = oy + y;
      if (gm && row.line >= 0 && size_t(row.line) < lines_.size() && lines_[size_t(row.line)].highlighted) {
        const float x0 = ox + float(textLeftOffset_);
        gm->FillRectF(x0, top, ox + width_ - x0, float(lineHeight), lines_[size_t(row.line)].colour, 1.0f);
      }
      // Relies on the indicators being sorted by start, since it stops at the first one that
      // begins behind the row. An empty range still gets a mark one pixel wide.
      for (size_t i = passed; gm && i < indicators_.size() && indicators_[i].start <= end; ++i) {
        const Indicator& ind = indicators_[i];
        if (ind.end < start) continue;
        const int32_t from = std::clamp(ind.start, start, end), to = std::clamp(ind.end, start, end);
        const float x0 = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, from - start));
        const float x1 = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, to - start));
        if (ind.kind == 1) {
          gm->FillRectF(x0, top + float(lineHeight - 4), std::max(x1 - x0, 1.0f), 4, ind.colour, 1.0f);
        } else {
          gm->FillRectF(x0, top, std::max(x1 - x0, 1.0f), float(lineHeight), ind.colour, 1.0f);
        }
      }
      if (firstOfLine) {
        const std::string number = std::to_string(lineNumber);
        font->colour = kLineNumberColour;
        // Right-aligned: the number ends one digit's width before the text begins.
        const float x = ox + float(textLeftOffset_ - digitWidth - font->GetTextWidth(number));
        font->DrawText(x, top, number, 1.0f, -1, -1, nullptr, true);
      }
      // The row text, piece by piece in the colours of the runs over it.
      const int32_t drawnEnd = start + Utf8PrefixLength(text_, start, std::min(end - start, kMaxDrawnRowBytes));
      const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
      int32_t at = start;
      size_t run = 0;
      if (runsSorted)
        run = size_t(std::partition_point(colourRuns_.begin(), colourRuns_.end(),
                                          [&](const ColourRun& c) { return c.end <= start; }) -
                     colourRuns_.begin());
      // Each piece finds its own x from the row's start, so skipped or empty pieces do not shift
      // the ones after them.
      auto drawPiece = [&](int32_t from, int32_t to, int32_t colour) {
        if (to <= from) return;
        font->colour = colour;
        const float x = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, from - start));
        font->DrawTextRange(x, top, bytes + from, bytes + to, 1.0f, nullptr, 0, nullptr, true);
      };
      // at marks how far the row is drawn. For a row 0 to 20 with runs 4 to 8 and 6 to 12, it
      // draws 0 to 4 plain, 4 to 8 in the first colour and 8 to 12 in the second; the call after
      // the loop draws 12 to 20 plain. Where runs overlap, the earlier one in the list wins.
      for (; run < colourRuns_.size() && at < drawnEnd; ++run) {
        const ColourRun& c = colourRuns_[run];
        if (runsSorted && c.start >= drawnEnd) break;
        const int32_t from = std::max(c.start, at), to = std::min(c.end, drawnEnd);
        if (to <= from) continue;
        drawPiece(at, from, foreground);
        drawPiece(from, to, c.colour);
        at = to;
      }
      drawPiece(at, drawnEnd, foreground);
    }
  }
  PaintCaretAndSelection();
  PaintChildren();
  if (gm) {
    for (const MarkedRange& range : markedRanges_) {
      const int32_t from = std::clamp(range.start, 0, size), to = std::clamp(range.end, 0, size);
      if (to <= from || rows_.empty()) continue;
      // A range over several rows becomes one box per row: 5 to 25 over rows of 10 bytes gives 5
      // to 10, 10 to 20 and 20 to 25.
      for (int32_t r = RowOfPosition(from); r <= RowOfPosition(to) && size_t(r) < rows_.size(); ++r) {
        const TextRow& row = rows_[size_t(r)];
        const int32_t rs = std::clamp(row.start, 0, size), re = std::clamp(row.start + row.length, rs, size);
        const TextRow clipped{rs, re - rs, row.line};
        const int32_t a = std::clamp(from, rs, re), b = std::clamp(to, rs, re);
        const float x0 = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, a - rs));
        const float x1 = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, b - rs));
        gm->FillRectF(x0, oy + float(contentOffsetY_ + r * lineHeight), x1 - x0, float(lineHeight), range.colour,
                      0.6f);
      }
    }
  }
  if (font) {
    for (const Annotation& a : annotations_) {
      const int32_t y = RowOfLine(a.line) * lineHeight + contentOffsetY_;
      // The margin of 20 pixels on both sides keeps annotations that are only partly in view.
      if (y < -20 || y > int32_t(height_) + 20) continue;
      font->colour = 0xFFFFFF;
      font->DrawText(ox + 5, oy + float(y), a.first, 1.0f, -1, -1, nullptr, true);
      // The second text follows the first after a space, or takes its place when the first is
      // empty.
      const float secondX = ox + 5 + float(a.first.empty() ? 0 : font->GetTextWidth(a.first + " "));
      font->DrawText(secondX, oy + float(y), a.second, 1.0f, -1, -1, nullptr, true);
    }
  }
  // The popups hang from the caret's row, clipped to the text like the other rows, and are drawn
  // last to stay on top.
  if (font && gm && !rows_.empty() && (!completionList_.empty() || !callTip_.empty())) {
    const int32_t caret = std::clamp(cursors_.front().caret, 0, size);
    const int32_t r = RowOfPosition(caret);
    const TextRow& row = rows_[size_t(r)];
    const int32_t rs = std::clamp(row.start, 0, size), re = std::clamp(row.start + row.length, rs, size);
    const TextRow clipped{rs, re - rs, row.line};
    const float x = ox + float(textLeftOffset_ + RowPrefixWidth(clipped, std::clamp(caret, rs, re) - rs));
    const float y = oy + float(r * lineHeight + contentOffsetY_);
    if (!completionList_.empty()) {
      // The box height comes from the filtered list, so it shrinks as the prefix rules entries
      // out.
      const std::vector<std::string> shown = EditorShownCompletions(completionList_, typedPrefix_);
      gm->FillRectF(x, y + float(lineHeight), 310, float(int32_t(shown.size()) * lineHeight),
                    ScriptColour("autocompletebg"), 1.0f);
      font->colour = ScriptColour("autocompletefg");
      for (size_t i = 0; i < shown.size(); ++i)
        font->DrawText(x, y + float(int32_t(i + 1) * lineHeight), shown[i], 1.0f, -1, -1, nullptr, true);
    }
    // Uses the same place as the completion list and is drawn after it, so with both present the
    // tip covers the first entry.
    if (!callTip_.empty()) {
      const float width = float(font->GetTextWidth(callTip_) + 10);
      gm->FillRectF(x, y + float(lineHeight), width, float(lineHeight), kCallTipColour, 1.0f);
      font->colour = 0;
      font->DrawText(x + 5, y + float(lineHeight), callTip_, 1.0f, -1, -1, nullptr, true);
    }
  }
  // The pieces above changed the font object's own colour, so it is left at the plain text colour
  // for whoever draws with it next.
  if (font) font->colour = foreground;
  if (root) root->PopClipRect();
}
