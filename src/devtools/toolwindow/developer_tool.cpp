/*
 * Runs the in-game developer window: it builds the widget tree, paints it each frame and
 * translates SDL events into the tree's own. The constructor sets the folders and reads the
 * settings; Build waits for the first visible Update with a graphics manager, because it needs the
 * surface size. HandleSdlEvent keeps held keys, buttons and the pointer in one process-wide
 * record, from which it fills the events it sends. Tabs, hotkeys and OpenTab all end in ShowPage.
 * A page may leave a refresh function that Update calls before painting, until SelectTab switches
 * it off.
 */
#include "devtools/toolwindow/developer_tool.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "devtools/link/lua_error_list.h"
#include "devtools/toolwindow/small_components.h"
#include "foundation/container/game_files.h"
#include "foundation/gui_event.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/platform/system_time.h"
#include "foundation/text/text_convert.h"
#include "gui/base_container.h"
#include "gui/dialog.h"
#include "gui/editor_colour_theme.h"
#include "gui/editor_hooks.h"
#include "gui/gui_skin.h"
#include "gui/list_box.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/text_box.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/fonts/system_fonts.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"

namespace {

// A static inside a function is made on first use, so the folder can be asked for or set during
// static initialisation as well.
TString& BaseDir() {
  static TString dir;
  return dir;
}
std::string& DataDir() {
  static std::string dir;
  return dir;
}
int32_t skinIndex = 0;

// The last known input. The events sent to the tree take their modifiers and buttons from here,
// not from SDL, so a change that does not pass through HandleSdlEvent is not seen.
struct InputState {
  bool control = false, shift = false, alt = false, system = false;
  bool left = false, middle = false, right = false, extra1 = false, extra2 = false;
  int32_t x = 0, y = 0;
  bool clickTimeSet = false;
  uint32_t lastClickTime = 0;
  int32_t lastClickX = 0, lastClickY = 0;
};
InputState& Input() {
  static InputState state;
  return state;
}

// Scoped: the standard paths answer the editor's folders while it lives.
struct EditorFolders {
  EditorFolders() { TStandardPaths::SetEditorFolder(true); }
  ~EditorFolders() { TStandardPaths::SetEditorFolder(false); }
};

std::string Utf8(const TString& text) { return WideToUtf8(text); }

// The format must hold exactly one conversion for a double; a result longer than 63 characters is
// cut.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// The position in this table is the page index that ShowPage and Build count on, so moving an
// entry means changing the cases there. The last three have no hotkey.
const TDeveloperTool::TabEntry TDeveloperTool::kTabs[15] = {
    {"Overview", 'o'},    {"Log", 'l'},          {"Scenes", 's'},        {"Characters", 'c'},
    {"Items", 'i'},       {"Values", 'v'},       {"Conditions", 'k'},    {"Actions", 'a'},
    {"Sounds", 'u'},      {"Animations", 'n'},   {"Textures", 'x'},      {"Lua Execute", 'e'},
    {"Lua Handlers", 0},  {"Lua Errors", 0},     {"Frame Capture", 0},
};

TString ToolResourceDir() { return CanonicalizePath(BaseDir()); }

// The index is added to the character '0', which works for 0 to 9 only; index 0 gives
// "skins/0/png/" below the data folder.
std::string SkinPictureDir() { return DataDir() + "skins/" + char('0' + skinIndex) + "/png/"; }

std::string ToolDataPath(const std::string& relative) { return DataDir() + relative; }

void SetToolDataDir(const TString& directory) {
  // The folder comes in the engine's form; the paths made from it are opened
  // by the system (the script editor's luaL_loadfile among them).
  TString folder = directory;
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  // Stripping the separators turns the root folder "/" into an empty string, which is set right
  // here.
  std::string full = folder.empty() ? std::string("/") : PosixPath(GetFullPath(folder));
  // ToolDataPath and SkinPictureDir simply append to this string, so it has to end in a slash.
  if (full.back() != '/') full += '/';
  DataDir() = full;
}

bool ToolAnalysisScriptShipped() {
  const std::string path = ToolDataPath(kToolAnalysisScript);
  struct stat info {};
  // Looked up on each call, so a script installed later is noticed. A folder of that name does not
  // count.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  // Without it the sources are shown plain; said once for each place looked at.
  static std::mutex mutex;
  static std::string told;
  std::lock_guard<std::mutex> lock(mutex);
  // Only the last path is remembered: going from one missing place to another and back warns three
  // times.
  if (told != path) {
    told = path;
    KES_LOG(kLogWarning, "The script editor's analysis script %s is not installed; Lua sources are shown without it.",
            path.c_str());
  }
  return false;
}

void SetToolBaseDir(const std::string& directory) { BaseDir() = WideFromUtf8((directory + "/").c_str()); }

int32_t GetToolSkinIndex() { return skinIndex; }

// One font for the process. It is not loaded until Build has read the size and found the file.
TFreetypeFont& ToolMonospaceFont() {
  static TFreetypeFont font;
  return font;
}

namespace {
// The file Build chose, be it the named font or the system's; empty before that.
TString& MonospacePath() {
  static TString path;
  return path;
}
}  // namespace

const TString& ToolMonospaceFontPath() { return MonospacePath(); }

// This also clears the click-time flag, so the next event starts the double-click clock afresh.
void ResetToolInputState() { Input() = InputState{}; }

TDeveloperTool::TDeveloperTool() : root_(std::make_unique<BaseContainer>()), settings_(std::make_unique<TIniDocument>()) {
  EditorFolders editor;
  // SDL keeps this object's address as the callback's argument, so the object must stay where it
  // is, and the destructor must remove the watch with the same function and pointer.
  SDL_AddEventWatch(&TDeveloperTool::WatchPointer, this);
  TStandardPaths paths;
  if (char* base = SDL_GetBasePath()) {
    SetToolBaseDir(Utf8(GetPath(WideFromUtf8(base))));
    SDL_free(base);
  }
  SetToolDataDir(paths.GetDataDir(false));
  // The script editor's analysis state reports through the engine's Lua
  // message handler and finds its script below the data folder.
  SetEditorErrorHandlerHook(&EngineLuaErrorHandler);
  SetEditorResourcePathHook(&ToolDataPath);
  // The editor's folder under the XDG config home, whichever folder the
  // player's own files use.
  TString ini = paths.GetRoamingDataDir();
  if (!ini.empty() && ini.back() != u'/' && ini.back() != u'\\') ini += u"/";
  ini += u"Kestralune Editor/keseditor.ini";
  // A missing or unreadable file leaves every setting at its default.
  if (FileExists(ini)) settings_ = std::make_unique<TIniDocument>(ini, false);
}

TDeveloperTool::~TDeveloperTool() {
  SDL_DelEventWatch(&TDeveloperTool::WatchPointer, this);
  // The hooks are global and would otherwise outlast the window.
  SetEditorErrorHandlerHook(nullptr);
  SetEditorResourcePathHook({});
  // The tree goes first: its components still reach the skin while they die.
  root_.reset();
  cursorPicture_.reset();
  skin_.reset();
}

// The function must not be empty, since Update calls it unchecked and an empty std::function
// throws.
void TDeveloperTool::SetPageRefresh(std::function<void()> refresh) {
  pageRefresh = std::move(refresh);
  pageRefreshActive = true;
}

void TDeveloperTool::RefreshStatistics() {
  // The labels exist only after Build. The three are made together, so testing one covers the
  // others.
  if (!frameTimeLabel_) return;
  frameTimeLabel_->SetText(Format("%.1fms", GetAverageFrameMs()));
  char memory[32];
  // The shift by 20 divides by 1048576: an estimate of 268435456 shows as "256M".
  std::snprintf(memory, sizeof memory, "%dM", int(GetVideoMemoryEstimate() >> 20));
  memoryLabel_->SetText(memory);
  cpuLabel_->SetText(Format("%.2f%% ", GetCpuUsage()));
}

void TDeveloperTool::Update() {
  if (!visible_) {
    // While hidden, at most the bar with the statistics is painted. The bar does not exist until
    // the window has been shown once.
    if (alwaysShowStats_ && menubar_) {
      RefreshStatistics();
      menubar_->Paint();
    }
    return;
  }
  // The tree is drawn at the window origin.
  GuiRootOffsetOn = false;
  if (!GraphicsManager) return;
  if (!IsBuilt()) Build(GraphicsManager->GetSurfaceWidth(), GraphicsManager->GetSurfaceHeight());
  const int32_t w = GraphicsManager->GetSurfaceWidth();
  const int32_t h = GraphicsManager->GetSurfaceHeight();
  // The surface size is compared every visible frame, so a change is caught even when no resize
  // event reached the tree.
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    root_->SetSize(w, h);
  }
  // Runs before the paint so that the frame shows what the page has just updated.
  if (pageRefreshActive) pageRefresh();
  RefreshStatistics();
  root_->Paint();
  // The window's own pointer over its controls, the game's elsewhere.
  if (cursorPicture_ && PointerOverControl() && cursorPicture_->WaitForTexture(0)) {
    const TRect at(Input().x, Input().y, cursorPicture_->GetWidth(), cursorPicture_->GetHeight());
    cursorPicture_->DrawInRect(at, 1.0f, -1);
  }
}

int TDeveloperTool::WatchPointer(void* self, SDL_Event* event) {
  // The window takes no events while hidden; without this its pointer
  // would be drawn where it last was (at first the origin) until the mouse
  // moved again after Tab. Shown, the events themselves move it, in order.
  if (event->type == SDL_MOUSEMOTION && !static_cast<TDeveloperTool*>(self)->visible_) {
    Input().x = event->motion.x;
    Input().y = event->motion.y;
  }
  // SDL ignores the result of an event watch; the motion stays in the queue either way.
  return 0;
}

TPoint TDeveloperTool::GetPointer() const { return TPoint{Input().x, Input().y}; }

// Order matters here: the settings come before the font and colours that use them, the skin before
// the widgets, and the tab buttons before the first page is opened. The destructor deletes none of
// the widgets itself; it only resets the root of the tree they are added to.
void TDeveloperTool::Build(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  root_->SetSize(width, height);

  TString text;
  // A missing key leaves the member at its default, as the value is taken over only when the
  // lookup succeeds.
  if (settings_->GetString(u"Settings/Font", text)) fontName_ = Utf8(text);
  if (settings_->GetString(u"Settings/Colors", text)) colorsName_ = Utf8(text);
  int32_t size = 0;
  if (settings_->GetInt(u"Settings/FontSize", size)) fontSize_ = size;

  skinIndex = 0;
  skin_ = std::make_unique<GuiSkin>();
  float ddpi = 0, hdpi = 0, vdpi = 0;
  // Without a display DPI (a virtual X server) the skin stays at its size.
  const float scale = SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && ddpi > 0 ? ddpi / 96.0f : 1.0f;
  skin_->SetScale(scale);
  skin_->SetVariant(skinIndex);
  // The skin file lies one level above the pictures, hence the step up. It comes from the data
  // folder, while the colour theme and the named font are looked for below the base folder.
  skin_->directory = CanonicalizePath(WideFromUtf8((SkinPictureDir() + "../").c_str()));
  if (!skin_->directory.empty() && skin_->directory.back() != u'/') skin_->directory += u'/';
  skin_->Load(skin_->directory + u"skin.xml");
  if (!colorsName_.empty()) {
    // The resource folder is held in the engine's form; the theme is read by the system.
    std::string themePath = PosixPath(ToolResourceDir());
    if (!themePath.empty() && themePath.back() != '/') themePath += '/';
    LoadEditorColourTheme(themePath + "skins/lua/" + colorsName_);
  }

  TString fontPath = ToolResourceDir();
  if (!fontPath.empty() && fontPath.back() != u'/') fontPath += u'/';
  fontPath += WideFromUtf8(("skins/lua/" + fontName_).c_str());
  if (!FileExists(fontPath)) {
    // The named font is not shipped beside the player: the system's
    // monospace face stands in.
    const std::string system = MatchSystemFontFile("monospace");
    if (!system.empty()) fontPath = WideFromUtf8(system.c_str());
  }
  // Stored after the fallback, so that it names the file really loaded.
  MonospacePath() = fontPath;
  ToolMonospaceFont().Load(fontPath, scale * float(fontSize_), 0xFFFFFF, false, 10.0f, 0xFF0000, false, TPoint{1, 1});

  auto* rootSizer = new AlignSizer(AlignSizer::kVertical);
  root_->SetSizer(rootSizer);
  auto* row = new AlignSizer(AlignSizer::kHorizontal);
  rootSizer->AddSizer(row, -1, 0);
  menubar_ = new SimpleBar();
  menubar_->SetPreferredSize(kFreeSize, 25);
  row->Add(menubar_, 0, 1);
  menubar_->SetSizer(new AlignSizer(AlignSizer::kHorizontal));
  // The two oversized spacers fill the area beside and below the bar. PointerOverControl takes a
  // hit on such a spacer as a hit on nothing.
  row->Add(new EmptySpace(10000, 25), 1, 1);
  rootSizer->Add(new EmptySpace(10000, 10000), 0, 1);
  frameTimeLabel_ = new Label("00.0ms");
  memoryLabel_ = new Label("000M");
  cpuLabel_ = new Label("00.00%");
  auto* barSizer = static_cast<AlignSizer*>(menubar_->GetSizer());
  barSizer->Add(frameTimeLabel_, -1, 0);
  barSizer->Add(memoryLabel_, -1, 0);
  barSizer->Add(cpuLabel_, -1, 0);

  dialog_ = new Dialog();
  const float dw = 0.7f * float(width), dh = 0.7f * float(height);
  dialog_->SetRect(0, 0, dw, dh);
  root_->AddPopup(dialog_);
  // Centred at 70 percent of the surface: with a width of 1000 the dialog is 700 wide and starts
  // at 150.
  dialog_->SetRect(float(width) / 2 - dw / 2, float(height) / 2 - dh / 2, dw, dh);
  dialog_->SetClosable(false);
  dialog_->SetTitle("Console");
  auto* content = new AlignSizer(AlignSizer::kHorizontal);
  dialog_->SetContentSizer(content);
  sideTabs_ = new TabBar(true, "sidetab", "sidebutton");
  sideTabs_->SetPreferredSize(300, 10000);
  content->Add(sideTabs_, -1, 0);
  pageSwitcher_ = new SwitchableComponent(new Container("container"), true);
  content->Add(pageSwitcher_, -1, 0);

  for (int32_t i = 0; i < 15; ++i) {
    // The button captures its index by value; by reference it would see the loop variable after
    // its end.
    auto* tab = new TabButton(kTabs[i].label, "sidebutton", [this, i](int32_t) { ShowPage(i); });
    sideTabs_->AddTab(tab);
    tabs_.push_back(tab);
  }
  OpenTab(0);
  dialog_->Layout();
  // Stops at twelve because the remaining entries have 0 instead of a key.
  for (int32_t i = 0; i < 12; ++i) hotkeys_.push_back({char16_t(kTabs[i].hotkey), tabs_[size_t(i)]});
  // Pictures need the graphics manager; a headless build has none.
  if (GraphicsManager) {
    cursorPicture_ = std::make_unique<TPictureIO>();
    cursorPicture_->Load(CanonicalizePath(WideFromUtf8((SkinPictureDir() + "../cursor.png").c_str())), 0);
  }
  root_->SetSize(width, height);
}

void TDeveloperTool::OpenTab(int32_t index) {
  // This also makes the call do nothing before Build, when there are no tabs yet.
  if (index < 0 || index >= int32_t(tabs_.size())) return;
  ShowPage(index);
}

Component* TDeveloperTool::GetPage() const { return pageSwitcher_ ? pageSwitcher_->GetContent() : nullptr; }

// Brings the buttons, the tab bar and the shown index to the same tab; it does not change the page
// itself.
void TDeveloperTool::SelectTab(int32_t index) {
  for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->selected = int32_t(i) == index ? 1 : 0;
  sideTabs_->selection = index;
  shownTab_ = index;
  // A page that wants a refresh has to call SetPageRefresh after this, or it is switched off
  // again. The old function stays stored, with what it captured, until another replaces it.
  pageRefreshActive = false;
}

void TDeveloperTool::ShowPage(int32_t index) {
  if (index == 0) {
    ShowOverviewPage(0);
    return;
  }
  // Asked before the switch; a true result means the index has been dealt with. Indices 2 to 7
  // have no case below.
  if (ShowObjectBrowserPage(index)) return;
  switch (index) {
    case 1: return ShowLogPage(0);
    case 8: return ShowSoundsPage(0);
    case 9: return ShowAnimationsPage(0);
    case 10: return ShowTexturesPage(0);
    case 11: return ShowLuaExecutePage(0);
    case 12: return ShowLuaHandlersPage(0);
    case 13: return ShowLuaErrorsPage(0);
    case 14: return ShowFrameCapturePage(0);
    default: break;
  }
}

// The observer sees the event first, before the tree can act on it. A direct event is handed to
// the root's own handler instead of going through SendEvent.
void TDeveloperTool::Send(Event& event, bool direct) {
  if (onTranslated) onTranslated(event);
  if (direct) {
    root_->HandleEvent(&event);
  } else {
    root_->SendEvent(&event);
  }
}

bool TDeveloperTool::PointerOverControl() {
  Component* hit = root_->HitTest(float(Input().x), float(Input().y));
  return dynamic_cast<EmptySpace*>(hit) == nullptr;
}

// Translates one SDL event for the tree. False is returned while the window is hidden and for the
// events the player must see as well; otherwise the result tells whether the pointer is over a
// control. That holds for keys and text too: the pointer decides, not the focus.
bool TDeveloperTool::HandleSdlEvent(SDL_Event& sdl) {
  InputState& in = Input();
  if (!in.clickTimeSet) {
    in.clickTimeSet = true;
    in.lastClickTime = GetTicks();
  }
  // The Tab that shows the window goes on to the tree as a key event; the one that hides it ends
  // at the next check.
  if (!IsGameFileComposed() && sdl.type == SDL_KEYDOWN && sdl.key.keysym.sym == SDLK_TAB) visible_ = !visible_;
  if (!visible_) return false;
  // Posted events run before the new one is translated, so the tree handles them in the order they
  // arose.
  EventHandler::DispatchPosted();

  switch (sdl.type) {
    case SDL_QUIT:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
      // The player's own, wherever the pointer is: the quit ends it, and a
      // controller that comes or goes is opened or closed all the same.
      return false;
    case SDL_WINDOWEVENT:
      if (sdl.window.event == SDL_WINDOWEVENT_RESIZED) {
        root_->SetSize(sdl.window.data1, sdl.window.data2);
        Event resized(EventType::Resized);
        Send(resized);
      }
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = sdl.type == SDL_KEYDOWN;
      const int32_t code = KeyCode(sdl.key.keysym.sym);
      // Made before the modifiers are updated, so the press of a modifier key itself still carries
      // the state from before it.
      Event event = MakeKeyEvent(down ? EventType::KeyDown : EventType::KeyUp, code, in.control, in.shift, in.alt,
                                 in.system);
      event.x = in.x;
      event.y = in.y;
      if (code == 37 || code == 41) in.control = down;
      if (code == 38 || code == 42) in.shift = down;
      if (code == 39 || code == 43) in.alt = down;
      Send(event);
      if (down && code == 58) {
        // SDL sends no text input for a carriage return, so the character is supplied here. It
        // follows the key event and carries the updated modifiers.
        Event enter = MakeKeyEvent(EventType::Char, 13, in.control, in.shift, in.alt, in.system);
        enter.x = in.x;
        enter.y = in.y;
        Send(enter);
      }
      break;
    }
    case SDL_TEXTINPUT: {
      // Every unit in order: a composed or pasted text is more than one.
      const TString text = WideFromUtf8(sdl.text.text);
      for (char16_t unit : text) {
        Event event = MakeKeyEvent(EventType::Char, int32_t(unit), in.control, in.shift, in.alt, in.system);
        event.x = in.x;
        event.y = in.y;
        // Asked again for each unit, because the one before may have moved the focus or, as a
        // hotkey, changed the page.
        Component* focused = root_->GetFocused();
        if (dynamic_cast<ListBox*>(focused) || dynamic_cast<TextBox*>(focused)) {
          Send(event);
          continue;
        }
        // Reached only when neither a list nor a text box has the focus, so typing there cannot
        // switch pages. The comparison is exact: 'l' opens the log, 'L' does not.
        for (const Hotkey& hotkey : hotkeys_) {
          if (hotkey.key == unit) {
            for (size_t i = 0; i < tabs_.size(); ++i)
              if (tabs_[i] == hotkey.tab) ShowPage(int32_t(i));
            break;
          }
        }
      }
      break;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int32_t type = EventType::MouseMove;
      if (sdl.type == SDL_MOUSEMOTION) {
        in.x = sdl.motion.x;
        in.y = sdl.motion.y;
      } else {
        // A button event at -1000 or below leaves the pointer where it was.
        if (sdl.button.x > -1000) {
          in.x = sdl.button.x;
          in.y = sdl.button.y;
        }
        // Stays this type for buttons other than SDL's 1 (left), 2 (middle) and 3 (right).
        type = EventType::OtherButton;
        const bool down = sdl.type == SDL_MOUSEBUTTONDOWN;
        const uint8_t button = sdl.button.button;
        bool doubleClick = false;
        if (!down && button == 1) {
          const uint32_t now = GetTicks();
          // Releases are compared, not presses. One at 5000 ms and (100,100) followed by one at
          // 5400 ms and (101,100) make a double click: 400 is below 1000 and the distance 1 below
          // 2. The unsigned subtraction stays right when the tick counter wraps.
          if (now - in.lastClickTime < 1000 && std::abs(in.x - in.lastClickX) < 2 &&
              std::abs(in.y - in.lastClickY) < 2) {
            doubleClick = true;
            type = EventType::DoubleClick;
            in.left = false;
            // With the time at 0, a third quick release normally starts a new pair instead of
            // making a second double click.
            in.lastClickTime = 0;
            // The event belongs to the caller, so code that reads it after this call no longer
            // finds a button release.
            sdl.type = 0;
          } else {
            in.lastClickX = in.x;
            in.lastClickY = in.y;
            in.lastClickTime = now;
          }
        }
        // A double click is sent in place of the left release, whose state change was made above.
        if (!doubleClick) {
          if (button == 1) {
            type = down ? EventType::LeftDown : EventType::LeftUp;
            in.left = down;
          } else if (button == 3) {
            type = down ? EventType::RightDown : EventType::RightUp;
            in.right = down;
          } else if (button == 2) {
            type = down ? EventType::MiddleDown : EventType::MiddleUp;
            in.middle = down;
          }
        }
      }
      Event event = MakeMouseEvent(type, in.x, in.y, in.left, in.middle, in.right, in.extra1, in.extra2, 0,
                                   in.control, in.shift, in.alt, in.system);
      Send(event);
      break;
    }
    case SDL_MOUSEWHEEL: {
      const int32_t amount = sdl.wheel.y;
      Event event = MakeMouseEvent(amount > 0 ? EventType::WheelForward : EventType::WheelBackward, 0, 0, in.left,
                                   in.middle, in.right, in.extra1, in.extra2, amount, in.control, in.shift, in.alt,
                                   in.system);
      Send(event);
      break;
    }
    case SDL_DROPFILE: {
      // The record owns its copy; the frame loop frees SDL's string.
      Event event(EventType::FileDropped);
      if (sdl.drop.file) event.text = WideFromUtf8(sdl.drop.file);
      Send(event, true);
      break;
    }
    default:
      break;
  }
  return PointerOverControl();
}
