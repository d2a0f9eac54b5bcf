/*
 * Builds four pages of the tool window, the log, typed Lua, the script handlers and the recorded
 * Lua errors, and supplies the text views and helper functions behind them. The log and typed Lua
 * pages poll the log file through one shared tail state, which is reset whenever either page is
 * opened. On the error page a selected error fills the stack list, and a selected frame fills the
 * message, source and variable views. The functions that open a page select the tab first, then
 * create the page, install a refresh callback where the page polls, and hand the page to the
 * switcher.
 */
#include "devtools/toolwindow/lua_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "devtools/devtools_services.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/toolwindow/data_providers.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/small_components.h"
#include "foundation/gui_event.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/platform/thread.h"
#include "foundation/text/text_convert.h"
#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/widgets.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/object_path.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

constexpr int32_t kReturnKey = 58;
constexpr int32_t kKeypadEnterKey = 103;

// The list takes over the provider, so a caller that still needs the provider takes its raw
// pointer before moving it in. That pointer is usable only as long as the list lives.
ListBox* MakeList(std::unique_ptr<DataProvider> provider, AlignSizer* sizer, bool narrow) {
  auto* list = new ListBox(std::move(provider));
  if (narrow) list->SetPreferredSize(200, kFreeSize);
  sizer->Add(new ScrollPane(list));
  return list;
}

// The object a '(' source names, or a null handle.
TKesObjRef ResolveSource(const std::string& source, const TKestralune* database) {
  TKesObjRef handle;
  if (!database) return handle;
  // A failed lookup returns a fresh handle, so whatever the resolver may have left in this one is
  // not used.
  if (!ResolveObjectReference(*database, WideFromUtf8(source.c_str()), handle, false)) return TKesObjRef();
  return handle;
}

bool IsActionPart(const TKesObjRef& object) { return object.GetId().GetTableIndex() == schema::table::ActionParts; }

// The running game's database comes first; the script database is the fallback when there are no
// services or they have no game.
const TKestralune* ToolDatabase() {
  TDevToolsServices* services = GetDevToolsServices();
  if (TKestralune* game = services ? services->GetDevToolsDatabase() : nullptr) return game;
  return GetScriptDatabase();
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at every position
// and the loop would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// ---- the text views

ToolTextView::ToolTextView() : ScriptEditor(false, nullptr) {
  // The flag changes after the base constructor has run, so the layout is made again below to take
  // it into account.
  multiLine_ = false;
  SetEnabled(false);
  Relayout();
}

void ToolTextView::AppendText(const std::string& bytes) {
  // The text and its layout change together under the styling lock. Scrolling follows after the
  // unlock and goes to the last line, so the newest output is in view.
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  text_ += bytes;
  Relayout();
  lock.Unlock();
  ScrollToRow(int32_t(GetLines().size()) - 1);
}

ToolSourceView::ToolSourceView() : ScriptEditor(ToolAnalysisScriptShipped(), nullptr) { SetEnabled(false); }

// A new layout would lose the mark's colour, so it is put back each time. This relies on
// markedLine_ being -1 or a line of the current text.
void ToolSourceView::Relayout() {
  ScriptEditor::Relayout();
  if (markedLine_ >= 0) SetLineColour(markedLine_, kMarkedLineColour);
}

void ToolSourceView::Show(const std::string& text) {
  // Forgotten before the text changes, so a layout made for the new text cannot colour a line
  // number that belonged to the old one.
  markedLine_ = -1;
  SetSource(text);
  ClearLineColours();
}

// Takes a line counted from 0. One outside the text removes the mark and leaves the scroll
// position alone: a frame with line -1 arrives here as -2 and marks nothing.
void ToolSourceView::MarkLine(int32_t line) {
  ClearLineColours();
  markedLine_ = line >= 0 && size_t(line) < GetLines().size() ? line : -1;
  if (markedLine_ < 0) return;
  SetLineColour(markedLine_, kMarkedLineColour);
  ScrollRowIntoView(RowOfPosition(GetLines()[size_t(markedLine_)].start));
}

// ---- the log tail

LogTailState& GetLogTailState() {
  // One state serves both log pages, so it describes only the view of the page opened last.
  static LogTailState state;
  return state;
}

std::string ToolLogFilePath() {
  TDevToolsServices* services = GetDevToolsServices();
  const TString path = services ? services->GetLogFilePath() : TString();
  // The game control holds the path in the engine's backslash form.
  return path.empty() ? std::string() : PosixPath(path);
}

// Called once per page refresh; returns true only when text was appended. A path that is empty or
// a file that cannot be opened still uses up the turn, so the next try waits for the counter
// again.
bool StepLogTail(LogTailState& state, LogTailRule rule, const std::string& logPath, ToolTextView& view) {
  ++state.frameCounter;
  // The counter starts again from 0 after each turn, so the log page reads on every 31st call. The
  // typed Lua page does the same until the offset reaches 100000, then reads on every 301st call.
  const bool due = rule == LogTailRule::kLogPage
                       ? state.frameCounter > 30
                       : (state.frameCounter > 30 && state.offset < 100000) || state.frameCounter > 300;
  if (!due) return false;
  state.frameCounter = 0;
  if (logPath.empty()) return false;
  // No line is written between the size query and the read. The view is
  // changed only after the lock is let go: the view takes the styling lock,
  // which comes before the log's mutexes (a failing analysis logs under it).
  bool cleared = false;
  std::string bytes;
  size_t got = 0;
  {
    TMutexLocker hold(GetLogFormatMutex());
    FILE* file = OpenStream(logPath, "rb");
    if (!file) return false;
    if (SeekFile64(file, 0, SEEK_END) == 0) {
      const int64_t end = int64_t(ftello(file));
      // With an offset of 500, an end of 800 reads the 300 new bytes. An end of 200 means the file
      // shrank: the offset returns to 0 and all 200 bytes are read into an emptied view.
      if (end >= 0 && end < state.offset) {
        // The log was cleared: what the view shows is no longer in the file.
        cleared = true;
        state.offset = 0;
      }
      if (end > state.offset && SeekFile64(file, state.offset, SEEK_SET) == 0) {
        bool allocated = true;
        try {
          bytes.resize(size_t(end - state.offset));
        } catch (const std::bad_alloc&) {
          allocated = false;  // the next read covers the same bytes
        } catch (const std::length_error&) {
          allocated = false;
        }
        if (allocated) {
          got = std::fread(bytes.data(), 1, bytes.size(), file);
          bytes.resize(got);
          // Advances by what was really read, so a short read is continued next time. Bytes
          // dropped below at a NUL count as read and are not fetched again.
          state.offset += int64_t(got);
        }
      }
    }
    std::fclose(file);
  }
  // Done before the early return, so a log that is now empty also empties the view.
  if (cleared) view.SetSource(std::string());
  if (got == 0) return false;
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  view.AppendText(bytes);
  return true;
}

// ---- Lua Execute

bool RunLuaInput(ScriptEditor& input, Event* event) {
  // Every path returns true, including keys that are ignored. The script runs on the release of
  // either Enter key.
  if (!event || event->type != EventType::KeyUp) return true;
  if (event->key != kReturnKey && event->key != kKeypadEnterKey) return true;
  lua_State* L = GetLuaState();
  if (!L) return true;
  const int top = lua_gettop(L);
  const std::string text = input.GetWidgetText();
  // Text only: a typed or pasted binary chunk is refused by the loader.
  int status = luaL_loadbufferx(L, text.data(), text.size(), text.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status == LUA_OK) {
    // Drops whatever the script returned, leaving the shared Lua stack at its earlier height. The
    // input is emptied only on success; a failed script stays there for editing.
    lua_settop(L, top);
    input.SetSource(std::string());
    return true;
  }
  size_t length = 0;
  const char* message = lua_tolstring(L, -1, &length);
  // The message is copied before the stack is cut back, since Lua may free the string once it is
  // popped. The logged line reaches the page's output view through the log tail.
  const std::string line = "Script Execution Failed:" + (message ? std::string(message, length) : std::string());
  lua_settop(L, top);
  KES_LOG(kLogError, "%s", line.c_str());
  return true;
}

// ---- Lua Handlers

std::vector<std::string> LuaHandlerRows(TDevToolsServices* services) {
  std::vector<std::string> rows;
  if (!services) return rows;
  TScriptHandlerNames names;
  services->GetScriptHandlerNames(names);
  // The rows follow this fixed order of groups, and names within a group keep the order the
  // services gave.
  for (const auto* group : {&names.mainLoop, &names.mouseEvents, &names.keyEvents, &names.engineEvents,
                            &names.variableTweens, &names.objectTweens, &names.callbackTweens})
    rows.insert(rows.end(), group->begin(), group->end());
  return rows;
}

// ---- Lua Errors

std::string StackRowText(const TLuaStackFrame& frame, const TKestralune* database) {
  const std::string& source = frame.source;
  std::string row;
  const char first = source.empty() ? '\0' : source[0];
  if (first == '#' || first == '@') {
    row = source.substr(1);
  } else if (first == '=') {
    row = "[C]";
  } else if (first == '(') {
    const TKesObjRef object = ResolveSource(source, database);
    if (object.IsNull()) {
      row = source;
    } else {
      // An action part's chunk is shown as the action it belongs to.
      row = IsActionPart(object) ? object.GetParent().GetName().c_str() : object.GetName().c_str();
    }
  } else {
    row = source;
  }
  if (!frame.name.empty()) row += ":" + frame.name;
  if (frame.line >= 0) row += ":" + std::to_string(frame.line);
  return row;
}

// Picks row 2, or row 3 when row 2 starts with "[" and a fourth row exists. Rows "a", "b",
// "[C]:error", "Door:7" select 3; without the last one the answer is 2. Two rows or fewer select
// nothing, reported as -1.
int32_t StackRowToSelect(const std::vector<std::string>& rows) {
  if (rows.size() <= 2) return -1;
  return rows[2].starts_with("[") && rows.size() >= 4 ? 3 : 2;
}

std::string ReadSourceFile(const std::string& path) {
  // Opened without waiting, so a FIFO cannot hold the GUI thread; only a
  // regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  struct stat info {};
  // Anything but a regular file within the size limit gives an empty string, the same result as a
  // failed open or an empty file.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxSourceFileBytes) {
    text.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      // An error or an early end stops the loop, and the text is cut to the bytes that arrived, so
      // no zero padding is left at its end.
      if (got <= 0) break;
      done += size_t(got);
    }
    text.resize(done);
  }
  ::close(fd);
  return text;
}

// The result's found flag tells the caller whether to replace the source view. A "=" source is
// found with empty text and no mark, which blanks the view; an unresolved "(" source is not found,
// so the view keeps its text.
FrameSource SourceOfFrame(const TLuaStackFrame& frame, const TKestralune* database) {
  FrameSource result;
  const std::string& source = frame.source;
  const char first = source.empty() ? '\0' : source[0];
  if (first == '=') {
    result.found = true;
    return result;
  }
  if (first == '(') {
    const TKesObjRef object = ResolveSource(source, database);
    if (object.IsNull()) return result;
    const int32_t field = IsActionPart(object) ? schema::id::ActionPartString : schema::id::ScriptScript;
    result.text = WideToUtf8(object.GetStr(field));
    // Stored scripts hold line breaks as "<br/>"; they must become newlines before a frame's line
    // number can match a line of the view.
    ReplaceAll(result.text, "<br/>", "\n");
  } else if (first == '@') {
    result.text = ReadSourceFile(source.substr(1));
  } else {
    result.text = source;
  }
  result.found = true;
  result.markLine = true;
  return result;
}

// ---- the pages

LogPage::LogPage() : Container("") {
  auto* row = new AlignSizer(AlignSizer::kHorizontal);
  SetSizer(row);
  auto* column = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(column);
  view = new ToolTextView();
  column->Add(new ScrollPane(view));
}

void LogPage::Refresh() { StepLogTail(GetLogTailState(), LogTailRule::kLogPage, ToolLogFilePath(), *view); }

LuaExecutePage::LuaExecutePage() : Container("") {
  auto* column = new AlignSizer(AlignSizer::kVertical);
  SetSizer(column);
  input = new ScriptEditor(false, nullptr);
  ScriptEditor* editor = input;
  input->AddHandler(EventType::KeyUp, [editor](Event* event) { return RunLuaInput(*editor, event); });
  column->Add(new ScrollPane(input));
  output = new ToolTextView();
  column->Add(new ScrollPane(output));
}

void LuaExecutePage::Refresh() {
  StepLogTail(GetLogTailState(), LogTailRule::kLuaExecute, ToolLogFilePath(), *output);
}

LuaHandlersPage::LuaHandlersPage() : Container("") {
  auto* column = new AlignSizer(AlignSizer::kVertical);
  SetSizer(column);
  auto model = std::make_unique<StringVecDataProvider>();
  rows = model.get();
  list = MakeList(std::move(model), column, false);
}

void LuaHandlersPage::Refresh() {
  rows->SetItems(LuaHandlerRows(GetDevToolsServices()));
  list->InvalidateRow(-1);
}

LuaErrorsPage::LuaErrorsPage() : Container("") {
  auto* row = new AlignSizer(AlignSizer::kHorizontal);
  SetSizer(row);
  auto errorModel = std::make_unique<ExceptionsProvider>();
  errors = errorModel.get();
  errorList = MakeList(std::move(errorModel), row, true);

  auto* middle = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(middle);
  message = new Label("");
  // A long message wraps inside the column instead of widening it past the
  // dialog; what still does not fit is cut at the label's edges.
  message->SetWordWrap();
  message->SetFixedWidth(200);
  middle->Add(message);
  source = new ToolSourceView();
  middle->Add(new ScrollPane(source));

  auto* right = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(right);
  auto stackModel = std::make_unique<StringVecDataProvider>();
  stack = stackModel.get();
  stackList = MakeList(std::move(stackModel), right, true);
  auto variableModel = std::make_unique<StringVecDataProvider>();
  variables = variableModel.get();
  variableList = MakeList(std::move(variableModel), right, true);

  // The two handlers form a chain: an error row fills the stack list, and a frame row fills the
  // message, source and variables.
  errors->selectionCallbacks.push_back([this](int32_t index) { ShowErrorStack(index); });
  stack->AddSelectionHandler([this](int32_t frame) { ShowStackFrame(frame); });
}

void LuaErrorsPage::SelectFirst() {
  if (LuaErrorRecords().empty()) return;
  // The selection is set before the callbacks run, because ShowStackFrame reads it from the error
  // list to find its record.
  errorList->SetSelection(0);
  InvokeIndexCallbacks(errors->selectionCallbacks, 0);
}

void LuaErrorsPage::ShowErrorStack(int32_t index) {
  const auto& records = LuaErrorRecords();
  // The list is capped: a row may name a record that has gone.
  if (index < 0 || size_t(index) >= records.size()) return;
  const TKestralune* database = ToolDatabase();
  std::vector<std::string> rows;
  for (const TLuaStackFrame& frame : records[size_t(index)].frames) rows.push_back(StackRowText(frame, database));
  stack->SetItems(rows);
  // The old selection named a frame of another record.
  stackList->ClearSelection();
  stackList->InvalidateRow(-1);
  // Computed from the row texts, so it depends on the "[C]" form that StackRowText gives. The
  // chosen row is then passed to the provider, whose handler is ShowStackFrame.
  const int32_t selected = StackRowToSelect(rows);
  if (selected < 0) return;
  stackList->SetSelection(selected);
  stack->OnSelectionChanged({selected});
}

// Both the error and the frame index are checked afresh, because the record list may have changed
// since the rows were made.
void LuaErrorsPage::ShowStackFrame(int32_t row) {
  const auto& records = LuaErrorRecords();
  const int32_t index = errorList->GetSelection();
  if (index < 0 || size_t(index) >= records.size()) return;
  const TLuaErrorRecord& record = records[size_t(index)];
  if (row < 0 || size_t(row) >= record.frames.size()) return;
  const TLuaStackFrame& frame = record.frames[size_t(row)];
  message->SetText(record.message);
  const FrameSource shown = SourceOfFrame(frame, ToolDatabase());
  if (shown.found) {
    source->Show(shown.text);
    if (shown.markLine) source->MarkLine(frame.line - 1);
  }
  // Upvalues come first, then locals, in a single list without a divider.
  std::vector<std::string> names = frame.upvalues;
  names.insert(names.end(), frame.locals.begin(), frame.locals.end());
  variables->SetItems(names);
  variableList->InvalidateRow(-1);
}

// ---- the page operations

void TDeveloperTool::ShowLogPage(int32_t) {
  // Comes first because it stops the previous page's refresh, whose callback holds a plain pointer
  // to a page about to be replaced.
  SelectTab(1);
  auto* page = new LogPage();
  // The new view is empty, so the shared state must not keep the offset reached by an earlier
  // view.
  GetLogTailState() = LogTailState{};
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}

void TDeveloperTool::ShowLuaExecutePage(int32_t) {
  SelectTab(11);
  auto* page = new LuaExecutePage();
  GetLogTailState() = LogTailState{};
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
  // Focus is requested after the page has been placed in the switcher, so the input already
  // belongs to the window's tree.
  page->input->SetFocus();
}

void TDeveloperTool::ShowLuaHandlersPage(int32_t) {
  SelectTab(12);
  auto* page = new LuaHandlersPage();
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}

void TDeveloperTool::ShowLuaErrorsPage(int32_t) {
  SelectTab(13);
  auto* page = new LuaErrorsPage();
  // This page installs no refresh callback; its contents change through selection, beginning with
  // the first record if there is one.
  page->SelectFirst();
  pageSwitcher_->SetContent(page);
}
