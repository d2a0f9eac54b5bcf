// The automatic play-through: starts the player in this process on a game
// file, feeds the steps of a script (STEPS.md) through the frame loop's
// event path with the player's clock stepped by 20 ms a frame, checks
// conditions against the running game's database and compares screenshots
// read back from the window with stored pictures. One line per step at the
// end; exit 1 when a step failed, 2 when the script or the game is unusable.
// With --editor it is also the editor on the link's port, for the remote
// console's steps.
#include <GL/glew.h>
#include <SDL.h>
#include <dlfcn.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "app/screen/cursor_control.h"
#include "app/shell/desktop.h"
#include "app/shell/frame_loop.h"
#include "app/shell/player_clock.h"
#include "app/shell/player_main.h"
#include "app/shell/player_state.h"
#include "devtools/console/debug_console.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/lua_pages.h"
#include "foundation/io/paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/text/tstring.h"
#include "objectmodel/xml_names.h"
#include "playthrough_script.h"
#include "render/d3d/d3d_facade.h"
#include "runtime/texts/text_presentation.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_item.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"

#ifndef KES_DEMO_GAME
#define KES_DEMO_GAME "demo.kes"
#endif
#ifndef KES_DEMO_SCRIPT
#define KES_DEMO_SCRIPT "demo/playthrough.txt"
#endif
#ifndef KES_DEMO_REFERENCES
#define KES_DEMO_REFERENCES "tests/data/demo"
#endif

namespace {

constexpr uint32_t kFrameMs = 20;
constexpr int32_t kChannelTolerance = 8;
constexpr double kOffPixelShare = 0.005;

struct TOptions {
  std::string game = KES_DEMO_GAME;
  std::string script = KES_DEMO_SCRIPT;
  // In the build, never in the folder the runner is started from (a source tree).
  std::string out = KES_PLAYTHROUGH_DEFAULT_OUT;
  std::string references = KES_DEMO_REFERENCES;
  bool writeReferences = false;
  // The player is started with the option "debugger" against an editor
  // this program stands in for on the link's port.
  bool editor = false;
  // The player is started with the option "nv" (no videos); also when a
  // route line asks for it.
  bool noVideos = false;
};

enum class TOutcome { kNotRun, kPassed, kFailed };

struct TResult {
  TOutcome outcome = TOutcome::kNotRun;
  std::string note;
};

// ---- pictures ---------------------------------------------------------------------------

struct TImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool WritePng(const std::string& path, const TImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr);
  png_image_free(&png);
  return ok != 0;
}

bool ReadPng(const std::string& path, TImage& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

// The frame is read from the back buffer just before the player shows it:
// this program's SDL_GL_SwapWindow stands in front of SDL's own.
bool captureNext = false;
bool captured = false;
TImage capture;

void ReadBackBuffer(SDL_Window* window) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 4);
  // An error the game's drawing left would be taken for one of the read.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    std::fprintf(stderr, "playthrough: reading the frame failed with GL error 0x%x\n", error);
    return;
  }
  capture.width = width;
  capture.height = height;
  capture.rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::memcpy(&capture.rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(height - 1 - y) * row], row);
  }
  // The window has no alpha to show.
  for (size_t i = 3; i < capture.rgba.size(); i += 4) capture.rgba[i] = 255;
  captured = true;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  using TSwap = void (*)(SDL_Window*);
  static const TSwap sdlSwap = reinterpret_cast<TSwap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  if (captureNext && window != nullptr) {
    captureNext = false;
    ReadBackBuffer(window);
  }
  if (sdlSwap != nullptr) sdlSwap(window);
}

namespace {

// Pixels with a channel off by more than the tolerance; the difference
// picture shows them red over a dimmed copy of the actual frame.
int64_t Compare(const TImage& actual, const TImage& reference, TImage& difference) {
  difference = actual;
  int64_t off = 0;
  for (size_t i = 0; i < actual.rgba.size(); i += 4) {
    bool bad = false;
    for (size_t k = 0; k < 3; ++k) {
      if (std::abs(int(actual.rgba[i + k]) - int(reference.rgba[i + k])) > kChannelTolerance) bad = true;
    }
    if (bad) {
      ++off;
      difference.rgba[i] = 255;
      difference.rgba[i + 1] = 0;
      difference.rgba[i + 2] = 0;
    } else {
      for (size_t k = 0; k < 3; ++k) difference.rgba[i + k] = uint8_t(actual.rgba[i + k] / 4);
    }
  }
  return off;
}

bool FileExists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

bool MakeFolders(const std::string& path) {
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!part.empty() && !FileExists(part) && mkdir(part.c_str(), 0755) != 0) return false;
    }
    if (i < path.size()) part += path[i];
  }
  return FileExists(path);
}

// ---- the running game ------------------------------------------------------------------------

std::string Utf8(const TString& text) { return Utf8FromWide(text); }
TString Wide(const std::string& text) { return TString::ConstructFromUtf8(text); }
std::string NameOf(const TKesObjRef& object) {
  return object.IsEmpty() ? std::string() : Utf8(object.GetName().ToWide());
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

std::string Number(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", double(value));
  return buffer;
}

// The field's value as the entries of a list (one entry for a single value).
std::vector<std::string> FieldEntries(const TKesObjRef& object, int32_t field, int32_t kind) {
  std::vector<std::string> items;
  switch (kind) {
    case kFieldBool:
      items.push_back(object.GetBool(field) ? "true" : "false");
      break;
    case kFieldInt:
      items.push_back(std::to_string(object.GetInt(field)));
      break;
    case kFieldFloat:
      items.push_back(Number(object.GetFloat(field)));
      break;
    case kFieldString:
      items.push_back(Utf8(object.GetStr(field)));
      break;
    case kFieldPath:
      items.push_back(Utf8(object.GetPath(field)));
      break;
    case kFieldPoint: {
      const TPoint& p = object.GetPoint(field);
      items.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
      break;
    }
    case kFieldRect: {
      const TRect& r = object.GetRect(field);
      items.push_back(std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
                      std::to_string(r.height));
      break;
    }
    case kFieldLink:
      items.push_back(NameOf(object.GetLink(field)));
      break;
    case kFieldLinkList: {
      TKesObjRefList links;
      object.GetLinks(field, links, false);
      for (const TKesObjRef& link : links) items.push_back(NameOf(link));
      break;
    }
    case kFieldIntList: {
      TIntList values;
      object.GetInts(field, values);
      for (int32_t v : values) items.push_back(std::to_string(v));
      break;
    }
    case kFieldFloatList: {
      TFloatList values;
      object.GetFloats(field, values);
      for (float v : values) items.push_back(Number(v));
      break;
    }
    case kFieldStringList:
    case kFieldPathList: {
      TStringList values;
      if (kind == kFieldStringList)
        object.GetStrs(field, values);
      else
        object.GetPaths(field, values);
      for (const TCompactString& v : values) items.push_back(Utf8(v.ToWide()));
      break;
    }
    case kFieldBoolList: {
      TBoolList values;
      object.GetBools(field, values);
      for (int32_t i = 0; i < values.Size(); ++i) items.push_back(values.Get(i) ? "true" : "false");
      break;
    }
    case kFieldPointList: {
      TPointList values;
      object.GetPoints(field, values);
      for (const TPoint& p : values) items.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
      break;
    }
    case kFieldTextList: {
      TTextList values;
      object.GetTexts(field, values);
      for (const TLanguageText& t : values) items.push_back(Utf8(t.text.ToWide()));
      break;
    }
    default:
      break;
  }
  return items;
}

std::string TruthWord(const std::string& word) {
  if (word == "T" || word == "1" || word == "true") return "true";
  if (word == "F" || word == "0" || word == "false") return "false";
  return word;
}

bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// The player's log file of this run, as the runner made it.
std::string runLogPath;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The message of a log line, after its time prefix "H:MM:SS.mmm: ".
std::string LogMessage(const std::string& line) {
  const size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0 || line[0] < '0' || line[0] > '9') return line;
  for (size_t i = 0; i < colon; ++i)
    if ((line[i] < '0' || line[i] > '9') && line[i] != ':' && line[i] != '.') return line;
  return line.substr(colon + 2);
}

// console-log: the console shows a PRINT LOG answer, and its rows hold the
// log file's lines as far as the log went when it was read; its last line
// is the log's last line then.
bool ConsoleShowsTheLog(const std::vector<TString>& output, std::string& seen) {
  std::vector<std::string> answer;
  size_t at = 0;
  while (at < output.size() && Utf8(output[at]) != "Log Output:") ++at;
  if (at == output.size()) {
    seen += "; no \"Log Output:\" among them";
    return false;
  }
  for (++at; at < output.size() && Utf8(output[at]) != "End Of Log"; ++at) answer.push_back(Utf8(output[at]));
  if (at == output.size()) {
    seen += "; the answer has no \"End Of Log\"";
    return false;
  }
  // A log that had lines ends its listing with an empty line.
  if (!answer.empty() && answer.back().empty()) answer.pop_back();
  if (answer.empty()) {
    seen += "; the answer lists no line of the log";
    return false;
  }
  std::ifstream in(runLogPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> log = LinesOf(text.str());
  // The console wraps long lines at the window's width: the answer and the
  // log are compared without their blanks, and the answer must end where a
  // line of the log ends.
  auto dense = [](const std::string& line) {
    std::string out;
    for (char ch : line)
      if (ch != ' ' && ch != '\t') out.push_back(ch);
    return out;
  };
  std::string shown;
  for (const std::string& line : answer) shown += dense(line);
  std::string logged;
  size_t lines = 0;
  while (lines < log.size() && logged.size() < shown.size()) logged += dense(log[lines++]);
  seen += "; the answer has " + std::to_string(answer.size()) + " rows, the last '" + answer.back() + "', the log " +
          std::to_string(log.size()) + " lines";
  if (logged != shown) {
    size_t at = 0;
    while (at < shown.size() && at < logged.size() && shown[at] == logged[at]) ++at;
    seen += "; they part after " + std::to_string(at) + " characters: the answer reads '" + shown.substr(at, 40) +
            "', the log '" + logged.substr(at, 40) + "'";
    return false;
  }
  return true;
}

// tools-line: a line of the Log or Lua Execute page (the log's tail) whose
// message is the text.
bool PageHasLogLine(const TDeveloperTool& tool, const std::string& want, std::string& seen) {
  Component* page = tool.GetPage();
  const ToolTextView* view = nullptr;
  if (auto* log = dynamic_cast<LogPage*>(page)) view = log->view;
  if (auto* execute = dynamic_cast<LuaExecutePage*>(page)) view = execute->output;
  if (view == nullptr) {
    seen += ", which shows no log";
    return false;
  }
  const std::vector<std::string> lines = LinesOf(view->GetWidgetText());
  seen += ", " + std::to_string(lines.size()) + " lines of the log";
  if (!lines.empty()) seen += ", the last '" + lines.back() + "'";
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return LogMessage(line) == want; });
}

// Evaluates a condition; false with `fatal` set when it names what is not
// there, so the step fails at once rather than at its time-out. `seen`
// tells what was found, for the failure line.
bool Holds(const TStepCondition& c, std::string& fatal, std::string& seen) {
  TGameControl* control = GetGameControl();
  if (control == nullptr || control->GetGame() == nullptr) {
    fatal = "the game is not running";
    return false;
  }
  const std::string want = c.words.empty() ? std::string() : c.words[0];
  if (c.kind == "scene") {
    TGScene* scene = control->GetScene();
    seen = scene ? NameOf(scene->GetScene()) : std::string();
    seen = "the shown scene is '" + seen + "'";
    return scene != nullptr && NameOf(scene->GetScene()) == want;
  }
  if (c.kind == "text") {
    THText* text = control->GetCurrentText();
    const std::string page = text ? Utf8(text->GetStr(schema::id::TextCurrentText)) : std::string();
    seen = text ? "the current text reads '" + page + "'" : "no text is shown";
    return text != nullptr && (c.words.empty() || page == want);
  }
  if (c.kind == "held") {
    TCursorControl* cursor = control->GetCursorControl();
    TItem* item = cursor ? cursor->GetHeldItem() : nullptr;
    const std::string name = item ? NameOf(item->GetItem()) : std::string();
    seen = item ? "the held item is '" + name + "'" : "no item is held";
    return item != nullptr && (c.words.empty() || name == want);
  }
  if (c.kind == "dialog") {
    const bool open = control->IsDialogRunning();
    const std::string name = open ? NameOf(control->GetDialogObject()) : std::string();
    seen = open ? "the dialog '" + name + "' is open" : "no dialog is open";
    return open && (c.words.empty() || name == want);
  }
  if (c.kind == "console" || c.kind == "console-line" || c.kind == "console-log") {
    const TDebugConsole& console = control->GetDebugConsole();
    if (!console.IsVisible()) {
      seen = "the console is closed";
      return false;
    }
    const std::vector<TString>& lines = console.GetOutputLines();
    seen = "the console is open, its command line reads '" + Utf8(console.GetCommandText()) + "', " +
           std::to_string(lines.size()) + " output lines";
    if (!lines.empty()) seen += ", the first '" + Utf8(lines.front()) + "'";
    if (c.kind == "console") return true;
    if (c.kind == "console-line")
      return std::any_of(lines.begin(), lines.end(), [&](const TString& line) { return Utf8(line) == want; });
    return ConsoleShowsTheLog(lines, seen);
  }
  if (c.kind == "overlay") {
    const bool on = control->GetDebugConsole().IsPerformanceOverlayVisible();
    seen = on ? "the performance overlay is on" : "the performance overlay is off";
    return on;
  }
  if (c.kind == "video") {
    const bool playing = control->IsVideoPlaying();
    seen = playing ? "a video plays" : "no video plays";
    return playing;
  }
  if (c.kind == "tools" || c.kind == "tools-page" || c.kind == "tools-line") {
    const TDeveloperTool& tool = control->GetDeveloperTool();
    const int32_t tab = tool.GetShownTab();
    const std::string page = tab >= 0 && tab < 15 ? TDeveloperTool::kTabs[tab].label : "";
    seen = tool.IsVisible() ? "the tool window shows the page '" + page + "'" : "the tool window is hidden";
    if (c.kind == "tools-line") return tool.IsVisible() && PageHasLogLine(tool, want, seen);
    return tool.IsVisible() && (c.kind == "tools" || page == want);
  }
  // field TABLE OBJECT FIELD OP VALUE
  TKestraluneGame* db = control->GetGame();
  const std::string& table = c.words[0];
  const std::string& objectName = c.words[1];
  const std::string& fieldName = c.words[2];
  const std::string& op = c.words[3];
  const std::string& value = c.words[4];
  TKesObjRef object;
  if (table == "Game") {
    object = db->GetGameObject();
  } else {
    const int32_t index = db->GetTableIndexByPlural(Wide(table), false);
    if (index < 0) {
      fatal = "the game has no table '" + table + "'";
      return false;
    }
    if (!db->FindObjectByName(index, Wide(objectName), object) || object.IsEmpty()) {
      fatal = "the table '" + table + "' has no object '" + objectName + "'";
      return false;
    }
  }
  const int32_t field = GetXMLNameId(Wide(fieldName));
  const TTypeGroup* layout = object->GetTypeGroup();
  const TFieldDescriptor* descriptor = (field > 0 && layout) ? layout->FindField(field) : nullptr;
  if (descriptor == nullptr) {
    fatal = "the table '" + table + "' has no field '" + fieldName + "'";
    return false;
  }
  const std::vector<std::string> entries = FieldEntries(object, field, descriptor->kind);
  const std::string whole = Join(entries);
  seen = table + " " + objectName + " " + fieldName + " is '" + whole + "'";
  const bool truth = descriptor->kind == kFieldBool;
  const std::string left = truth ? TruthWord(whole) : whole;
  const std::string right = truth ? TruthWord(value) : value;
  if (op == "=") return left == right;
  if (op == "!=") return left != right;
  if (op == "has" || op == "lacks") {
    const bool found = std::find(entries.begin(), entries.end(), value) != entries.end();
    return op == "has" ? found : !found;
  }
  double a = 0, b = 0;
  if (!ParseNumber(whole, a) || !ParseNumber(value, b)) {
    fatal = "'" + op + "' compares numbers, and " + seen;
    return false;
  }
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  return a >= b;
}

// ---- driving the player ------------------------------------------------------------------------

// The steps are the only input: what the X server reports of its real
// pointer and keyboard (a window of another test opening over this one, the
// pointer entering it) is dropped, so a run is the same beside other tests.
bool pushingInput = false;

int KeepOnlyPushedInput(void*, SDL_Event* event) {
  switch (event->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      return pushingInput ? 1 : 0;
    case SDL_WINDOWEVENT:
      // Nor which window has the focus: a full-screen movie pauses when its
      // window loses it.
      return event->window.event == SDL_WINDOWEVENT_FOCUS_LOST || event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED
                 ? 0
                 : 1;
    default:
      return 1;
  }
}

void PushInput(SDL_Event* event) {
  pushingInput = true;
  SDL_PushEvent(event);
  pushingInput = false;
}

// The editor, as far as a run needs one: it listens on the link's port,
// answers the player's start handshake, reads everything the player sends
// (its log lines wait for the reader), and lets a debugger stop go on at
// once, counting it: with the debugger on, a script error stops the game
// there. The steps' remote console records go out from the main thread.
class TEditorPeer {
 public:
  ~TEditorPeer() { Stop(); }

  bool Start(std::string& error) {
    if (!server_.Listen("127.0.0.1", kEditorLinkPort)) {
      error = "nothing can listen on the editor's port " + std::to_string(kEditorLinkPort) +
              " (is another editor or test using it?)";
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Connected() const { return server_.IsClientConnected(); }
  bool Greeted() const { return greeted_; }
  void SendConsole(const std::string& payload) { server_.Send(MakeMessageId("CONS"), payload); }
  std::vector<std::string> Stops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
  }

 private:
  void Run() {
    while (!stop_) {
      std::string payload;
      const int32_t id = server_.Receive(payload);
      if (id == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const uint32_t message = uint32_t(id);
      if (message == MakeMessageId("INIT")) {
        greeted_ = true;
        server_.SendId(MakeMessageId("STRT"));
      } else if (message == MakeMessageId("LSTA")) {
        std::lock_guard<std::mutex> lock(mutex_);
        stops_.push_back(payload.substr(0, 200));
      } else if (message == MakeMessageId("LBRK")) {
        server_.SendId(MakeMessageId("LCON"));
      } else if (message == MakeMessageId("OPEN") || message == MakeMessageId("EXIS")) {
        // The game's files are the player's own: none comes from here.
        server_.SendId(message);
      }
    }
  }

  TEditorLinkServer server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> greeted_{false};
  std::mutex mutex_;
  std::vector<std::string> stops_;
};

class TRun {
 public:
  explicit TRun(const TOptions& options) : options_(options) {}

  bool Start(std::string& error);
  void Play(const std::vector<TStep>& steps, std::vector<TResult>& results);
  void Stop();

 private:
  void Frame();
  bool Running() const { return PlayerState.Running; }
  void PushButton(uint32_t type, uint8_t button, int32_t x, int32_t y);
  bool Click(const TStep& step, std::string& why);
  bool Key(const TStep& step, std::string& why);
  bool Type(const TStep& step, std::string& why);
  bool WaitUntil(const TStep& step, std::string& why);
  bool Screenshot(const TStep& step, std::string& why, std::string& note);
  bool ExpectRegion(const TStep& step, std::string& why, std::string& note);
  bool ExpectSound(const TStep& step, std::string& why, std::string& note);
  bool RemoteConsole(const TStep& step, std::string& why, std::string& note);
  bool CloseWindow(std::string& why);

 public:
  // The debugger stops of the run (each a script error), for the summary.
  std::vector<std::string> DebuggerStops() { return editor_ ? editor_->Stops() : std::vector<std::string>(); }

 private:
  const TOptions& options_;
  std::unique_ptr<TEditorPeer> editor_;
  std::unique_ptr<TFrameClient> client_;
  uint32_t now_ = 1000;
  int32_t lastInputLine_ = 0;
  bool started_ = false;
  // The screenshots of this run by name, for the region checks: files of an
  // earlier run in the output folder must not stand in for them.
  std::map<std::string, TImage> shots_;
};

void TRun::Frame() {
  now_ += kFrameMs;
  RunFrame(*client_);
}

bool TRun::Start(std::string& error) {
  const std::string home = options_.out + "/home";
  // Savegames and settings of an earlier run would change this one (the
  // menu's slots, the loaded state); the shader cache only saves time.
  std::error_code ignored;
  std::filesystem::remove_all(home + "/data", ignored);
  std::filesystem::remove_all(home + "/config", ignored);
  MakeFolders(home);
  // Nothing of the user's settings, logs or savegames takes part.
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("LP_NUM_THREADS", "0", 0);
  if (getenv("KES_PLAYTHROUGH_WAVE") != nullptr) {
    const std::string conf = options_.out + "/alsoft.conf";
    // A known format for whoever reads the file: stereo 32-bit floats at 44100 Hz.
    std::ofstream(conf) << "channels = stereo\nsample-type = float32\nfrequency = 44100\nhrtf = false\n[wave]\nfile = "
                        << options_.out << "/sound.wav\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
  }
  // Error boxes and the log viewer would block a run without a desktop.
  SetD3DMessageBoxHook([](const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "playthrough: error box '%s': %s\n", caption.c_str(), text.c_str());
  });
  SetViewerHook([](const TString&) {});
  SetPlayerTickSource([this] { return now_; });
  // The steps are synthetic events: which window of the X server has the
  // focus (tests run side by side on one) must not pause the game.
  EngineSettings.pauseOnFocusLost = false;
  // Savegame captions carry the local time; a fixed one keeps the menu's
  // screenshots the same from run to run.
  SetLocalTimeSource([] {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
  });

  if (!FileExists(options_.game)) {
    error = "the game file '" + options_.game + "' cannot be opened";
    return false;
  }
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
    error = std::string("SDL does not start: ") + SDL_GetError();
    return false;
  }
  started_ = true;
  SDL_SetEventFilter(KeepOnlyPushedInput, nullptr);
  // The log goes into the output folder, as the player's option "lf" does.
  const std::string log = options_.out + "/messages.log";
  PlayerState.LogFile = fopen(log.c_str(), "w+");
  if (PlayerState.LogFile != nullptr) SetLogFile(&PlayerState.LogFile);
  // The player holds its log's path in the engine's backslash form; the
  // developer tools read the log through it.
  runLogPath = log;
  TString engineLog = Wide(log);
  NormalizePath(engineLog);
  PlayerState.LogPath = engineLog;
  // The player takes a relative game path from its own folder.
  char* absolute = realpath(options_.game.c_str(), nullptr);
  const std::string game = absolute != nullptr ? absolute : options_.game;
  free(absolute);
  std::vector<std::string> args = {"kesplayer", "-w", "-lf", log, game};
  if (options_.noVideos) args.insert(args.begin() + 2, "-nv");
  if (options_.editor) {
    // Listening before the player starts: its connect then succeeds at once
    // and its handshake waits for this editor's answer.
    editor_ = std::make_unique<TEditorPeer>();
    if (!editor_->Start(error)) return false;
    args.insert(args.end() - 1, {"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  TCmdLineParser parser;
  BuildCommandLineOptions(int32_t(argv.size()), argv.data(), parser);
  if (!InitPlayer(Wide(args[0]), PlayerState.WindowSize, PlayerState.GameResolution, int(argv.size()), argv.data(),
                  parser)) {
    error = "the game file '" + options_.game + "' could not be started (see " + log + ")";
    return false;
  }
  if (editor_ && !(GetEditorLink().IsConnected() && editor_->Greeted())) {
    error = "the player did not connect to the editor and greet it (see " + log + ")";
    return false;
  }
  PlayerState.WindowShown = true;
  PlayerState.HasFocus = true;
  PlayerState.PendingMouseCode = 0;
  PlayerState.PendingPressCode = 0;
  PlayerState.Running = true;
  client_ = MakePlayerFrameClient();
  // The window's own events (shown, exposed, focus) settle first.
  for (int i = 0; i < 3 && Running(); ++i) Frame();
  return Running();
}

void TRun::Stop() {
  if (client_ && Running()) {
    PlayerState.Running = false;
    ShutdownPlayer(false);
  } else if (started_ && !client_) {
    ShutdownPlayer(false);
  }
  client_.reset();
  // After the player's last log line, which goes to the editor too.
  if (editor_) editor_->Stop();
  SDL_SetEventFilter(nullptr, nullptr);
  SetPlayerTickSource(nullptr);
  SetLocalTimeSource(nullptr);
  SetViewerHook(nullptr);
  SetD3DMessageBoxHook(nullptr);
}

void TRun::PushButton(uint32_t type, uint8_t button, int32_t x, int32_t y) {
  const uint32_t window = PlayerState.Window ? SDL_GetWindowID(PlayerState.Window) : 0;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = window;
  motion.motion.x = x;
  motion.motion.y = y;
  PushInput(&motion);
  SDL_Event press{};
  press.type = type;
  press.button.windowID = window;
  press.button.button = button;
  press.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  press.button.clicks = 1;
  press.button.x = x;
  press.button.y = y;
  PushInput(&press);
}

bool TRun::Click(const TStep& step, std::string& why) {
  const uint8_t button = step.kind == TStepKind::kRightClick ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
  PushButton(SDL_MOUSEBUTTONDOWN, button, step.x, step.y);
  // A tap: the release is queued with the press, before any frame.
  if (step.kind != TStepKind::kQuickClick) Frame();
  PushButton(SDL_MOUSEBUTTONUP, button, step.x, step.y);
  Frame();
  lastInputLine_ = step.line;
  if (!Running()) why = "the game ended";
  return Running();
}

bool TRun::Key(const TStep& step, std::string& why) {
  const SDL_Keycode key = SDL_GetKeyFromName(step.name.c_str());
  if (key == SDLK_UNKNOWN) {
    why = "SDL knows no key '" + step.name + "'";
    return false;
  }
  const uint32_t window = PlayerState.Window ? SDL_GetWindowID(PlayerState.Window) : 0;
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.windowID = window;
  down.key.state = SDL_PRESSED;
  down.key.keysym.sym = key;
  down.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  PushInput(&down);
  // A printable key also types its character, as with text input on.
  if (key >= 32 && key < 127) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = window;
    text.text.text[0] = char(key);
    PushInput(&text);
  }
  Frame();
  SDL_Event up = down;
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  PushInput(&up);
  Frame();
  lastInputLine_ = step.line;
  if (!Running()) why = "the game ended";
  return Running();
}

// Text input as a keyboard with text input on sends it, one event a
// character (a UTF-8 sequence stays whole), then one frame.
bool TRun::Type(const TStep& step, std::string& why) {
  const uint32_t window = PlayerState.Window ? SDL_GetWindowID(PlayerState.Window) : 0;
  const std::string& text = step.name;
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    while (at + length < text.size() && (uint8_t(text[at + length]) & 0xC0) == 0x80) ++length;
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = window;
    std::memcpy(typed.text.text, text.data() + at, std::min(length, sizeof typed.text.text - 1));
    PushInput(&typed);
    at += length;
  }
  Frame();
  lastInputLine_ = step.line;
  if (!Running()) why = "the game ended";
  return Running();
}

bool TRun::WaitUntil(const TStep& step, std::string& why) {
  std::string fatal, seen;
  for (int32_t frame = 0;; ++frame) {
    const bool holds = Holds(step.condition, fatal, seen);
    if (!fatal.empty()) {
      why = fatal;
      return false;
    }
    if (holds != step.condition.negated) return true;
    if (frame >= step.frames) break;
    if (!Running()) {
      why = "the game ended; " + seen;
      return false;
    }
    Frame();
  }
  why = "not met within " + std::to_string(step.frames) + " frames; " + seen;
  if (lastInputLine_ > 0) why += " (the last input was line " + std::to_string(lastInputLine_) + ")";
  return false;
}

bool TRun::Screenshot(const TStep& step, std::string& why, std::string& note) {
  // The next frame is the one taken.
  captured = false;
  captureNext = true;
  Frame();
  captureNext = false;
  if (!captured) {
    why = Running() ? "the frame could not be read back" : "the game ended";
    return false;
  }
  const TImage actual = capture;
  shots_[step.name] = actual;
  const std::string saved = options_.out + "/" + step.name + ".png";
  if (!WritePng(saved, actual)) {
    why = "cannot write " + saved;
    return false;
  }
  if (step.kind == TStepKind::kSaveScreenshot) {
    note = "saved " + saved;
    return true;
  }
  const std::string referencePath = options_.references + "/" + step.name + ".png";
  if (!FileExists(referencePath)) {
    if (options_.writeReferences && MakeFolders(options_.references) && WritePng(referencePath, actual)) {
      note = "reference written: " + referencePath;
      return true;
    }
    why = "no reference picture " + referencePath + " (--write-references makes it)";
    return false;
  }
  TImage reference;
  std::string error;
  if (!ReadPng(referencePath, reference, error)) {
    why = "the reference " + referencePath + " cannot be read: " + error;
    return false;
  }
  if (reference.width != actual.width || reference.height != actual.height) {
    why = "the frame is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", the reference " +
          std::to_string(reference.width) + "x" + std::to_string(reference.height) + "; actual picture: " + saved;
    return false;
  }
  TImage difference;
  const int64_t off = Compare(actual, reference, difference);
  const int64_t allowed = static_cast<int64_t>(kOffPixelShare * double(actual.width) * actual.height);
  if (off > allowed) {
    const std::string diffPath = options_.out + "/" + step.name + "-diff.png";
    WritePng(diffPath, difference);
    why = std::to_string(off) + " pixels differ from " + referencePath + " (at most " + std::to_string(allowed) +
          " may); actual picture: " + saved + ", difference: " + diffPath;
    return false;
  }
  return true;
}

// Checks on screenshots taken earlier in the run: colours and changes in a
// region, robust against the small differences a loaded machine or another
// driver makes to the exact pixels.
bool TRun::ExpectRegion(const TStep& step, std::string& why, std::string& note) {
  auto read = [&](const std::string& name, TImage& image) {
    const auto found = shots_.find(name);
    if (found == shots_.end()) {
      why = "no screenshot " + name + " taken earlier in this run";
      return false;
    }
    image = found->second;
    return true;
  };
  TImage first;
  if (!read(step.name, first)) return false;
  const std::vector<int32_t>& n = step.numbers;
  int64_t found = 0;
  int64_t wanted = 0;
  if (step.kind == TStepKind::kExpectColour) {
    const uint8_t colour[3] = {uint8_t(n[4]), uint8_t(n[5]), uint8_t(n[6])};
    found = CountColourPixels(first.rgba, first.width, first.height, n[0], n[1], n[2], n[3], colour, n[7]);
    wanted = n[8];
  } else {
    TImage second;
    if (!read(step.other, second)) return false;
    if (second.width != first.width || second.height != first.height) {
      why = step.name + " and " + step.other + " differ in size";
      return false;
    }
    found = CountChangedPixels(first.rgba, second.rgba, first.width, first.height, n[0], n[1], n[2], n[3]);
    wanted = n[4];
  }
  note = std::to_string(found) + " pixels";
  if (found >= wanted) return true;
  why = std::to_string(found) + " pixels of the region match, at least " + std::to_string(wanted) + " wanted";
  return false;
}

// The wave output's last 200 ms, listened to in real time without frames
// (the audio thread mixes on its own clock), so the frames a run takes stay
// the same whatever the machine's speed.
bool TRun::ExpectSound(const TStep& step, std::string& why, std::string& note) {
  if (getenv("KES_PLAYTHROUGH_WAVE") == nullptr) {
    why = "there is no wave output (run with KES_PLAYTHROUGH_WAVE=1)";
    return false;
  }
  const std::string path = options_.out + "/sound.wav";
  const double hz = step.numbers[0];
  const int32_t low = step.numbers[1], high = step.numbers[2];
  constexpr uint32_t kPollMs = 50;
  int32_t level = -1;
  for (int32_t waited = 0;; waited += int32_t(kPollMs)) {
    const std::vector<float> left = ReadWaveTail(path, kSoundWindowFrames);
    if (left.size() == kSoundWindowFrames) {
      level = int32_t(std::lround(1000 * ToneLevel(left.data(), left.size(), hz, kWaveRate)));
      if (level >= low && level <= high) break;
    }
    if (waited >= step.frames) {
      why = level < 0 ? "the wave output has less than 200 ms of sound"
                      : "the level of " + std::to_string(step.numbers[0]) + " Hz was " + std::to_string(level) +
                            " thousandths, not within " + std::to_string(low) + ".." + std::to_string(high);
      return false;
    }
    SDL_Delay(kPollMs);
  }
  note = "level " + std::to_string(level);
  return true;
}

// The editor's remote console: the records go over the link, and frames
// run until the player took them all (it reads the link at the start of a
// frame), so the next step sees what they did.
bool TRun::RemoteConsole(const TStep& step, std::string& why, std::string& note) {
  if (!editor_) {
    why = "the player has no editor link (run with --editor)";
    return false;
  }
  std::vector<std::string> records;
  if (step.name == "Char") {
    // One record a character, as the editor sends what is typed.
    for (size_t i = 0; i < step.other.size();) {
      const unsigned char lead = static_cast<unsigned char>(step.other[i]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      records.push_back("Char;" + step.other.substr(i, length) + ";");
      i += length;
    }
  } else if (step.name == "Down") {
    const SDL_Keycode key = SDL_GetKeyFromName(step.other.c_str());
    if (key == SDLK_UNKNOWN) {
      why = "SDL knows no key '" + step.other + "'";
      return false;
    }
    records.push_back("Down;" + std::to_string(key) + ";0;");
  } else {
    records.push_back(step.name + ";" + std::to_string(step.numbers[0]) + ";");
  }
  if (!editor_->Connected()) {
    why = "the player is not connected to the editor";
    return false;
  }
  for (const std::string& record : records) editor_->SendConsole(record);
  TEditorLink& link = GetEditorLink();
  if (!link.WaitForData(5000)) {
    why = "the records did not reach the player within 5 s";
    return false;
  }
  int32_t frames = 0;
  do {
    Frame();
    ++frames;
  } while (Running() && frames < 50 && link.WaitForData(0));
  lastInputLine_ = step.line;
  if (link.WaitForData(0)) {
    why = "the player left records unread for 50 frames";
    return false;
  }
  note = std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
  if (!Running()) why = "the game ended";
  return Running();
}

// As the window system does when the user closes the window: the close
// request, then the quit. The player ends within a few frames.
bool TRun::CloseWindow(std::string& why) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = PlayerState.Window ? SDL_GetWindowID(PlayerState.Window) : 0;
  SDL_PushEvent(&close);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  for (int i = 0; i < 5 && Running(); ++i) Frame();
  if (Running()) why = "the player still runs 5 frames after the window was closed";
  return !Running();
}

void TRun::Play(const std::vector<TStep>& steps, std::vector<TResult>& results) {
  results.assign(steps.size(), TResult());
  for (size_t i = 0; i < steps.size(); ++i) {
    const TStep& step = steps[i];
    std::string why, note;
    // A closed window ends the game: what follows it fails.
    bool ok = Running();
    if (!ok) why = "the game ended";
    if (ok) {
      switch (step.kind) {
        case TStepKind::kClick:
        case TStepKind::kRightClick:
        case TStepKind::kQuickClick:
          ok = Click(step, why);
          break;
        case TStepKind::kKey:
          ok = Key(step, why);
          break;
        case TStepKind::kType:
          ok = Type(step, why);
          break;
        case TStepKind::kWait:
          for (int32_t f = 0; f < step.frames && Running(); ++f) Frame();
          ok = Running();
          if (!ok) why = "the game ended";
          break;
        case TStepKind::kSleep:
          // Real time without frames, for what runs on a clock of its own
          // (the audio thread mixing into the wave output).
          SDL_Delay(static_cast<uint32_t>(step.frames));
          break;
        case TStepKind::kWaitUntil:
          ok = WaitUntil(step, why);
          break;
        case TStepKind::kScreenshot:
        case TStepKind::kSaveScreenshot:
          ok = Screenshot(step, why, note);
          break;
        case TStepKind::kExpectColour:
        case TStepKind::kExpectChange:
          ok = ExpectRegion(step, why, note);
          break;
        case TStepKind::kExpectSound:
          ok = ExpectSound(step, why, note);
          break;
        case TStepKind::kRemoteConsole:
          ok = RemoteConsole(step, why, note);
          break;
        case TStepKind::kCloseWindow:
          ok = CloseWindow(why);
          break;
        case TStepKind::kPlayerOption:
          note = "the player was started with " + step.name;
          break;
      }
    }
    results[i].outcome = ok ? TOutcome::kPassed : TOutcome::kFailed;
    results[i].note = ok ? note : why;
    if (!ok) return;
  }
}

// ---- the command line ---------------------------------------------------------------------------

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool ParseOptions(int argc, char** argv, TOptions& o, std::string& error) {
  if (const char* v = getenv("KES_PLAYTHROUGH_GAME")) o.game = v;
  if (const char* v = getenv("KES_PLAYTHROUGH_SCRIPT")) o.script = v;
  if (const char* v = getenv("KES_PLAYTHROUGH_OUT")) o.out = v;
  if (const char* v = getenv("KES_PLAYTHROUGH_REFERENCES")) o.references = v;
  if (const char* v = getenv("KES_PLAYTHROUGH_WRITE_REFERENCES")) o.writeReferences = std::strcmp(v, "1") == 0;
  if (const char* v = getenv("KES_PLAYTHROUGH_EDITOR")) o.editor = std::strcmp(v, "1") == 0;
  if (const char* v = getenv("KES_PLAYTHROUGH_NO_VIDEOS")) o.noVideos = std::strcmp(v, "1") == 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (a == "--game") {
      if (!value(o.game)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--out") {
      if (!value(o.out)) return false;
    } else if (a == "--references") {
      if (!value(o.references)) return false;
    } else if (a == "--write-references") {
      o.writeReferences = true;
    } else if (a == "--editor") {
      o.editor = true;
    } else if (a == "--no-videos") {
      o.noVideos = true;
    } else {
      error = "unknown argument '" + a +
              "'; usage: playthrough_runner [--game FILE] [--script FILE] [--out DIR] [--references DIR] "
              "[--write-references] [--editor] [--no-videos]";
      return false;
    }
  }
  return true;
}

// The log lines of a stand-in whose service the player has but did not
// install: a wiring fault, whatever the steps saw.
bool IsStandInLine(const std::string& line) {
  const size_t no = line.find(" no ");
  const bool uninstalled = no != std::string::npos && line.find(" installed", no) != std::string::npos;
  return uninstalled || line.find("not available") != std::string::npos;
}

// The lines the Lua host and the Tavro run time log for a script that
// failed: the game went on, but a part of it did not run.
bool IsScriptErrorLine(const std::string& line) {
  static const char* const kMarks[] = {
      // Lua: a chunk, a hook or a handler that raised, and its traceback.
      "Failed to run", "Failed to execute", "Failed to load", "Lua panic", "stack traceback:", "Command string:",
      "Unknown data-field", " must return ",
      // Tavro: failed checks and failures, code that could not be read or run, refused behaviours.
      "nullcheck fail", "rangecheck fail", "fail: ", "decompressing code failed", "are not linked or run",
      "are not run: ", " is not started: "};
  for (const char* mark : kMarks)
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

struct TLogFaults {
  std::vector<std::string> standIns, scriptErrors;
};

TLogFaults ReadLogFaults(const std::string& log) {
  TLogFaults found;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (IsStandInLine(line))
      found.standIns.push_back(line);
    else if (IsScriptErrorLine(line))
      found.scriptErrors.push_back(line);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "playthrough: %s\n", error.c_str());
    return 2;
  }
  std::string text;
  if (!ReadFile(options.script, text)) {
    std::fprintf(stderr, "playthrough: the script '%s' cannot be read\n", options.script.c_str());
    return 2;
  }
  std::vector<TStep> steps;
  if (!ParseScript(text, steps, error)) {
    std::fprintf(stderr, "playthrough: %s:%s\n", options.script.c_str(), error.c_str());
    return 2;
  }
  if (!MakeFolders(options.out)) {
    std::fprintf(stderr, "playthrough: the output folder '%s' cannot be made\n", options.out.c_str());
    return 2;
  }
  // The settings folders under it must be absolute to count.
  if (char* absolute = realpath(options.out.c_str(), nullptr)) {
    options.out = absolute;
    free(absolute);
  }
  for (const TStep& step : steps)
    if (step.kind == TStepKind::kPlayerOption && step.name == "-nv") options.noVideos = true;
  TRun run(options);
  if (!run.Start(error)) {
    std::fprintf(stderr, "playthrough: %s\n", error.c_str());
    run.Stop();
    return 2;
  }
  std::vector<TResult> results;
  run.Play(steps, results);
  run.Stop();
  const std::vector<std::string> stops = run.DebuggerStops();
  int failed = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TResult& r = results[i];
    const char* word = r.outcome == TOutcome::kPassed   ? "passed"
                       : r.outcome == TOutcome::kFailed ? "failed"
                                                        : "skipped";
    if (r.outcome == TOutcome::kFailed) ++failed;
    std::printf("%s:%d: %s: %s%s%s\n", options.script.c_str(), steps[i].line, word, steps[i].source.c_str(),
                r.note.empty() ? "" : ": ", r.note.c_str());
  }
  std::printf("playthrough: %zu steps, %d failed\n", steps.size(), failed);
  const TLogFaults faults = ReadLogFaults(options.out + "/messages.log");
  for (const std::string& line : faults.standIns)
    std::printf("playthrough: stand-in in messages.log: %s\n", line.c_str());
  for (const std::string& line : faults.scriptErrors)
    std::printf("playthrough: script error in messages.log: %s\n", line.c_str());
  for (const std::string& stop : stops) std::printf("playthrough: the debugger stopped the game: %s\n", stop.c_str());
  std::fflush(stdout);
  return failed > 0 || !faults.standIns.empty() || !faults.scriptErrors.empty() || !stops.empty() ? 1 : 0;
}
