#pragma once
// The Log, Lua Execute, Lua Handlers and Lua Errors pages of the tool window,
// and the pieces they are made of: the log tail shared by the Log and Lua
// Execute pages, the running of typed Lua text, the handler rows and the
// stack rows of a recorded Lua error. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/script_editor.h"

class Event;
class Label;
class ListBox;
class ExceptionsProvider;
class StringVecDataProvider;
class TDevToolsServices;
class TKestralune;
struct TLuaErrorRecord;
struct TLuaStackFrame;

// A script editor without analysis that shows text it is given: it does not
// wrap long lines and takes no input.
class ToolTextView : public ScriptEditor {
 public:
  ToolTextView();
  // Appends bytes, lays the rows out again and scrolls to the last one.
  void AppendText(const std::string& bytes);
};

// The source view of the Lua Errors page: a script editor with analysis
// that keeps its marked line when its rows are laid out again (a new width
// rebuilds the lines and their colours).
class ToolSourceView : public ScriptEditor {
 public:
  ToolSourceView();
  void Relayout() override;
  // Shows the text with nothing marked.
  void Show(const std::string& text);
  // Marks the 0-based line and scrolls its first row into view; a line the
  // text does not have marks nothing.
  void MarkLine(int32_t line);
  int32_t GetMarkedLine() const { return markedLine_; }

 private:
  int32_t markedLine_ = -1;
};

// How far the log view has read the log file, and the frames since it last
// read. Shared by the Log and Lua Execute pages; each build resets it.
struct LogTailState {
  int64_t offset = 0;
  int32_t frameCounter = 30;
};
LogTailState& GetLogTailState();

enum class LogTailRule {
  kLogPage,     // every 31 frames
  kLuaExecute,  // every 31 frames up to 100,000 bytes, then every 301
};

// One frame of the tail: counts the frame and, when the rule allows, appends
// the log file's new bytes to the view. The file is read through a handle
// of its own, so the log's writes are never moved. A file shorter than what
// was read (the log was cleared) empties the view and reads from the start.
// True when it read.
bool StepLogTail(LogTailState& state, LogTailRule rule, const std::string& logPath, ToolTextView& view);

// The log file the pages follow: the one the game control names, in the
// system's form.
std::string ToolLogFilePath();

// Runs the editor's text as a Lua chunk on Return or keypad Enter key-ups:
// text only, the stack as it was, the editor emptied on success; a failure
// logs "Script Execution Failed:" with the message and keeps the text.
// Consumes every key-up.
bool RunLuaInput(ScriptEditor& input, Event* event);

// The Lua Handlers rows: main-loop, mouse, key and engine-event handlers,
// then the variable, object field and callback tweens.
std::vector<std::string> LuaHandlerRows(TDevToolsServices* services);

// The stack list's text of a frame: its place, ":name" and ":line".
std::string StackRowText(const TLuaStackFrame& frame, const TKestralune* database);
// The row a stack of these rows selects: 3 when the third row is a C frame
// and a fourth exists, else 2; -1 for two rows or fewer.
int32_t StackRowToSelect(const std::vector<std::string>& rows);
// What the source view shows for a frame, and whether the frame's line is to
// be marked; false in `found` leaves the view as it was.
struct FrameSource {
  bool found = false;
  bool markLine = false;
  std::string text;
};
FrameSource SourceOfFrame(const TLuaStackFrame& frame, const TKestralune* database);
// A file the source view may show: a regular file of at most 16 MiB, read
// whole; anything else (missing, a FIFO, a device, too large) gives "".
std::string ReadSourceFile(const std::string& path);
constexpr int64_t kMaxSourceFileBytes = 16 * 1024 * 1024;

// The pages' root containers, which keep their widgets for the refresh.
class LogPage : public Container {
 public:
  LogPage();
  void Refresh();
  ToolTextView* view = nullptr;
};

class LuaExecutePage : public Container {
 public:
  LuaExecutePage();
  void Refresh();
  ScriptEditor* input = nullptr;
  ToolTextView* output = nullptr;
};

class LuaHandlersPage : public Container {
 public:
  LuaHandlersPage();
  void Refresh();
  StringVecDataProvider* rows = nullptr;
  ListBox* list = nullptr;
};

class LuaErrorsPage : public Container {
 public:
  LuaErrorsPage();
  // Fills the stack list for record `index`; -1 does nothing.
  void ShowErrorStack(int32_t index);
  // Shows stack row `row` of the selected record: its message, source with
  // the line marked, and variables. Nothing without a selected record or for
  // a row the record does not hold.
  void ShowStackFrame(int32_t row);
  // Selects the first record when there is one.
  void SelectFirst();

  ExceptionsProvider* errors = nullptr;
  ListBox* errorList = nullptr;
  Label* message = nullptr;
  ToolSourceView* source = nullptr;
  StringVecDataProvider* stack = nullptr;
  ListBox* stackList = nullptr;
  StringVecDataProvider* variables = nullptr;
  ListBox* variableList = nullptr;
};

// The background of the line a frame names in the source view.
constexpr int32_t kMarkedLineColour = 0x220000;
