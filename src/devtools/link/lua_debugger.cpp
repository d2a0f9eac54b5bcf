#include "devtools/link/lua_debugger.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "devtools/console/debug_console.h"
#include "devtools/devtools_services.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/link/lua_profiler.h"
#include "devtools/link/lua_value_text.h"
#include "devtools/link/stack_report.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"
#include "objectmodel/object_path.h"
#include "schema/game_ids.h"

namespace {

constexpr uint32_t kLset = MakeMessageId("LSET");
constexpr uint32_t kLdel = MakeMessageId("LDEL");
constexpr uint32_t kLpau = MakeMessageId("LPAU");
constexpr uint32_t kLcon = MakeMessageId("LCON");
constexpr uint32_t kLstp = MakeMessageId("LSTP");
constexpr uint32_t kLsto = MakeMessageId("LSTO");
constexpr uint32_t kLret = MakeMessageId("LRET");
constexpr uint32_t kLsrc = MakeMessageId("LSRC");
constexpr uint32_t kLval = MakeMessageId("LVAL");
constexpr uint32_t kLsta = MakeMessageId("LSTA");
constexpr uint32_t kLbrk = MakeMessageId("LBRK");
constexpr uint32_t kCons = MakeMessageId("CONS");
constexpr uint32_t kExit = MakeMessageId("EXIT");
constexpr uint32_t kInit = MakeMessageId("INIT");
constexpr uint32_t kStrt = MakeMessageId("STRT");

constexpr int32_t kActionPartsTable = 8;
constexpr int32_t kEventsBetweenPolls = 10000;

std::vector<TBreakpoint> breakpoints;
std::unordered_map<int32_t, std::vector<int32_t>> lineIndex;
// Counts every change of the table, so a stop that edited it is noticed.
uint64_t tableVersion = 0;

std::string currentSource;
int32_t currentLine = 0;
bool pauseRequested = false;
bool stepOver = false;
bool stepOut = false;
int32_t stepDepth = 0;
int32_t stepLine = 0;
bool remoteConsoleOn = false;
int32_t hookEventCount = 0;

// The tokens of a payload cut at ';': two in a row give an empty token, a
// final one adds none.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(';', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Leading blanks, a sign and digits; anything else ends the number. Held at
// the ends of int32 rather than wrapping.
int32_t SaturatingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return int32_t(value);
}

template <class Each>
void ForEachPair(const std::string& payload, Each each) {
  const std::vector<std::string> tokens = Tokens(payload);
  for (size_t i = 0; i < tokens.size(); i += 2) {
    each(tokens[i], i + 1 < tokens.size() ? SaturatingInt(tokens[i + 1]) : 0);
  }
}

void RebuildLineIndex() {
  lineIndex.clear();
  for (size_t p = 0; p < breakpoints.size(); ++p) lineIndex[breakpoints[p].line].push_back(int32_t(p));
}

// Asked on every line event while stepping, so not level by level.
int32_t StackDepth(lua_State* L) { return LuaStackLevels(L) - 1; }

// The editor asked the player to end. The link goes quiet and the frame loop
// ends the player after this frame, through its normal shutdown: whatever
// runs now (a stopped script, the start handshake) returns first.
void EndAsTheEditorAsks() {
  GetEditorLink().Disconnect();
  RequestPlayerExit(0);
}

void LogDroppedConsoleOnce() {
  static bool told = false;
  if (told) return;
  told = true;
  KES_LOG(kLogWarning, "remote console input is dropped: the game has no debug console");
}

void HandleConsoleInput(const std::string& payload) {
  const std::vector<std::string> tokens = Tokens(payload);
  if (tokens.empty()) return;
  auto number = [&](size_t i) { return i < tokens.size() ? SaturatingInt(tokens[i]) : 0; };
  const std::string& command = tokens[0];
  TDevToolsServices* services = GetDevToolsServices();
  TDebugConsole* console = services != nullptr ? services->GetDevToolsConsole() : nullptr;
  if (command == "Console") remoteConsoleOn = number(1) == 1;
  if (command != "Down" && command != "Char" && command != "Diag" && command != "Console") return;
  if (console == nullptr) {
    LogDroppedConsoleOnce();
    return;
  }
  if (command == "Down") {
    ConsoleInputEvent event;
    event.kind = 1;
    event.key = number(1);
    event.modifiers = number(2);
    console->HandleInput(event);
  } else if (command == "Char") {
    ConsoleInputEvent event;
    event.kind = 1;
    event.text = TString::ConstructFromUtf8(tokens.size() > 1 ? tokens[1] : std::string());
    console->HandleInput(event);
  } else if (command == "Diag") {
    console->SetPerformanceOverlay(number(1) == 1);
  } else {
    console->SetVisible(number(1) == 1);
  }
}

void AnswerSourceRequest(TEditorLink& link, const std::string& payload) {
  TKestralune* database = GetScriptDatabase();
  if (database == nullptr) return;
  TKesObjRef object;
  if (!ResolveObjectReference(*database, TString::ConstructFromUtf8(payload), object, false) || object.IsEmpty()) {
    return;
  }
  const int32_t field = object.GetId().GetTableIndex() == kActionPartsTable ? schema::id::ActionPartString
                                                                            : schema::id::ScriptScript;
  std::string text = object.GetStr(field).ToStdString();
  const std::string lineBreak = "<br/>";
  for (size_t at = text.find(lineBreak); at != std::string::npos; at = text.find(lineBreak, at + 1)) {
    text.replace(at, lineBreak.size(), "\n");
  }
  link.Send(kLsrc, text);
}

void AnswerExpression(lua_State* L, TEditorLink& link, const std::string& expression) {
  if (!lua_checkstack(L, 4)) return;
  const int top = lua_gettop(L);
  const std::string chunk = "return " + expression;
  // The editor's text is loaded as source only, never as precompiled code.
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), chunk.c_str(), "t") == LUA_OK) lua_pcall(L, 0, 1, 0);
  const std::string value = LuaValueToText(L, -1, true).ToStdString();
  lua_settop(L, top);
  link.Send(kLval, LinkStringField(expression) + LinkStringField(value));
}

void CheckBreakpoints(lua_State* L, lua_Debug* ar) {
  auto found = lineIndex.find(currentLine);
  if (found == lineIndex.end()) return;
  std::vector<int32_t> positions = found->second;
  uint64_t seen = tableVersion;
  for (size_t k = 0; k < positions.size(); ++k) {
    const size_t p = size_t(positions[k]);
    if (p >= breakpoints.size() || breakpoints[p].source != currentSource) continue;
    DebuggerBreak(L, ar, nullptr);
    if (seen != tableVersion) {
      // The stop edited the table: go on with the entries that now follow
      // this one on the line.
      seen = tableVersion;
      auto again = lineIndex.find(currentLine);
      positions = again != lineIndex.end() ? again->second : std::vector<int32_t>();
    }
  }
}

void ReportScriptErrorHook(lua_State* L, const char* message) { ReportScriptErrorToDebugger(L, message); }

}  // namespace

void AddBreakpoints(const std::string& payload) {
  ForEachPair(payload, [](const std::string& source, int32_t line) {
    breakpoints.push_back(TBreakpoint{line, source});
    lineIndex[line].push_back(int32_t(breakpoints.size() - 1));
    ++tableVersion;
  });
}

void RemoveBreakpoints(const std::string& payload) {
  // Each pair removes the first entry still in the table with its line and
  // source, as one removal after another would; the table and the line
  // index are rebuilt once, so the message costs time linear in its size
  // and the table's.
  std::unordered_map<std::string, std::unordered_map<int32_t, std::vector<size_t>>> entries;
  std::unordered_map<std::string, std::unordered_map<int32_t, size_t>> taken;
  bool indexed = false;
  std::vector<bool> removed;
  ForEachPair(payload, [&](const std::string& source, int32_t line) {
    ++tableVersion;
    if (!indexed) {
      indexed = true;
      removed.assign(breakpoints.size(), false);
      for (size_t p = 0; p < breakpoints.size(); ++p) entries[breakpoints[p].source][breakpoints[p].line].push_back(p);
    }
    auto bySource = entries.find(source);
    if (bySource == entries.end()) return;
    auto byLine = bySource->second.find(line);
    if (byLine == bySource->second.end()) return;
    size_t& next = taken[source][line];
    if (next < byLine->second.size()) removed[byLine->second[next++]] = true;
  });
  if (!indexed) return;
  size_t kept = 0;
  for (size_t p = 0; p < breakpoints.size(); ++p) {
    if (removed[p]) continue;
    if (kept != p) breakpoints[kept] = std::move(breakpoints[p]);
    ++kept;
  }
  breakpoints.resize(kept);
  RebuildLineIndex();
}

const std::vector<TBreakpoint>& GetBreakpoints() { return breakpoints; }

std::vector<int32_t> BreakpointPositionsOfLine(int32_t line) {
  auto found = lineIndex.find(line);
  return found != lineIndex.end() ? found->second : std::vector<int32_t>();
}

void ResetLuaDebugger() {
  breakpoints.clear();
  lineIndex.clear();
  ++tableVersion;
  currentSource.clear();
  currentLine = 0;
  pauseRequested = stepOver = stepOut = false;
  stepDepth = stepLine = 0;
  remoteConsoleOn = false;
  hookEventCount = 0;
}

bool IsRemoteConsoleOn() { return remoteConsoleOn; }
const std::string& GetDebuggerCurrentSource() { return currentSource; }
void SetDebuggerCurrentSource(const std::string& source) { currentSource = source; }

void DebuggerHook(lua_State* L, lua_Debug* ar) {
  if (++hookEventCount > kEventsBetweenPolls) {
    hookEventCount = 0;
    PollEditorLink();
  }
  switch (ar->event) {
    case LUA_HOOKCALL:
    case LUA_HOOKRET: {
      lua_getinfo(L, "lnS", ar);
      if (std::strcmp(ar->what, "C") != 0 && ar->event == LUA_HOOKCALL) currentSource = ar->source;
      if (ar->event == LUA_HOOKRET) {
        // Line events that follow belong to the level returned to.
        lua_Debug caller;
        if (lua_getstack(L, 1, &caller) && lua_getinfo(L, "S", &caller) && std::strcmp(caller.what, "C") != 0) {
          currentSource = caller.source;
        }
      }
      if (pauseRequested) DebuggerBreak(L, ar, nullptr);
      if (IsLuaProfilingOn()) LuaProfilerCallReturn(L, ar);
      return;
    }
    case LUA_HOOKTAILCALL: {
      // A tail call runs another function without a call event.
      lua_getinfo(L, "S", ar);
      if (std::strcmp(ar->what, "C") != 0) currentSource = ar->source;
      return;
    }
    case LUA_HOOKLINE:
      break;
    default:
      return;
  }
  if (IsLuaProfilingOn()) return;
  currentLine = ar->currentline;
  if (pauseRequested) {
    DebuggerBreak(L, ar, nullptr);
  } else if (stepOver) {
    const int32_t depth = StackDepth(L);
    if (depth < stepDepth || (depth == stepDepth && currentLine != stepLine)) DebuggerBreak(L, ar, nullptr);
  } else if (stepOut) {
    if (StackDepth(L) < stepDepth) DebuggerBreak(L, ar, nullptr);
  } else {
    CheckBreakpoints(L, ar);
  }
}

void InstallDebuggerHook() {
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  lua_settop(L, 0);
  SetLuaToolHook(L, DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE);
}

void RemoveLuaHook() {
  if (lua_State* L = GetLuaState()) SetLuaToolHook(L, nullptr, 0);
}

// A quit asked while the editor holds the game stopped (a signal, the
// window's close, an exit): the stop ends without the editor's answer, so
// that the script can return or be interrupted and the player can end.
static bool QuitWaits() { return IsPlayerExitRequested() || ScriptInterruptRequested(); }

void DebuggerBreak(lua_State* L, lua_Debug* ar, const char* message) {
  TEditorLink& link = GetEditorLink();
  if (!link.IsConnected() || QuitWaits()) return;
  std::lock_guard<std::recursive_mutex> receiving(link.ReceiveMutex());
  const TStackReport report = BuildStackReport(L, ar, message);
  const int32_t frames = report.levels;
  link.Send(kLsta, report.payload);
  pauseRequested = stepOver = stepOut = false;
  link.SendId(kLbrk);
  for (;;) {
    std::string payload;
    const int32_t id = link.Receive(payload);
    if (id == -1) {
      if (!link.IsConnected() || QuitWaits()) return;
      link.WaitForData(10);
      continue;
    }
    switch (uint32_t(id)) {
      case kLcon:
        return;
      case kLstp:
        pauseRequested = true;
        return;
      case kLsto:
        stepOver = true;
        stepDepth = frames - 1;
        stepLine = currentLine;
        return;
      case kLret:
        // With one level there is nothing to return to: stepping out would
        // never end and would keep breakpoints off.
        if (frames > 1) {
          stepOut = true;
          stepDepth = frames - 1;
        }
        return;
      case kExit:
        EndAsTheEditorAsks();
        return;
      default:
        HandleStoppedMessage(L, uint32_t(id), payload);
        break;
    }
  }
}

void HandleStoppedMessage(lua_State* L, uint32_t id, const std::string& payload) {
  switch (id) {
    case kLset:
      AddBreakpoints(payload);
      break;
    case kLdel:
      RemoveBreakpoints(payload);
      break;
    case kLsrc:
      AnswerSourceRequest(GetEditorLink(), payload);
      break;
    case kLval:
      if (L != nullptr) AnswerExpression(L, GetEditorLink(), payload);
      break;
    default:
      break;  // dropped while stopped
  }
}

void HandlePolledMessage(uint32_t id, const std::string& payload) {
  switch (id) {
    case kCons:
      HandleConsoleInput(payload);
      break;
    case kExit:
      EndAsTheEditorAsks();
      break;
    case kLdel:
      RemoveBreakpoints(payload);
      break;
    case kLpau:
      pauseRequested = true;
      break;
    case kLset:
      AddBreakpoints(payload);
      break;
    default:
      break;
  }
}

void PollEditorLink() {
  TEditorLink& link = GetEditorLink();
  if (!link.IsConnected()) return;
  std::lock_guard<std::recursive_mutex> receiving(link.ReceiveMutex());
  for (;;) {
    std::string payload;
    const int32_t id = link.Receive(payload);
    if (id == -1) return;
    HandlePolledMessage(uint32_t(id), payload);
  }
}

void ReportScriptErrorToDebugger(lua_State* L, const char* message) {
  if (L == nullptr) return;
  if (!IsLuaProfilingOn() && !IsFrameProfilingOn() && !remoteConsoleOn) {
    lua_Debug record{};
    DebuggerBreak(L, &record, message);
  }
  RecordLuaError(L);
}

bool StartEditorHandshake(TEditorLink& link) {
  if (!link.IsConnected()) return false;
  if (lua_State* L = GetLuaState()) {
    lua_settop(L, 0);
    if (!IsFrameProfilingOn()) SetLuaToolHook(L, DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE);
  }
  link.SendId(kInit);
  // No time limit: a person at the editor may take as long as they like.
  // A quit (the window, a signal, the editor's EXIT) ends the wait.
  while (link.IsConnected() && !QuitWaits()) {
    {
      std::lock_guard<std::recursive_mutex> receiving(link.ReceiveMutex());
      std::string payload;
      const int32_t id = link.Receive(payload);
      if (id != -1 && uint32_t(id) == kStrt) return true;
      if (id != -1 && uint32_t(id) == kLset) AddBreakpoints(payload);
      if (id != -1 && uint32_t(id) == kExit) EndAsTheEditorAsks();
      if (id != -1) continue;
    }
    link.WaitForData(50);
  }
  // An editor that went away or said exit has asked for the end already.
  if (!IsPlayerExitRequested() && !link.IsConnected()) {
    KES_LOG(kLogError, "The editor link closed before the debugger started; the game starts without it.");
  }
  RemoveLuaHook();
  link.Disconnect();
  return false;
}

void InstallLuaDebuggerHooks() {
  LuaHostHooks().reportScriptError = ReportScriptErrorHook;
  LuaHostHooks().stopLuaTiming = StopLuaTiming;
}

void RemoveLuaDebuggerHooks() {
  if (LuaHostHooks().reportScriptError == ReportScriptErrorHook) LuaHostHooks().reportScriptError = nullptr;
  if (LuaHostHooks().stopLuaTiming == StopLuaTiming) LuaHostHooks().stopLuaTiming = nullptr;
}
