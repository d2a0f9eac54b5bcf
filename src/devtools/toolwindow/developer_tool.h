#pragma once
// TDeveloperTool: the developer tool window drawn over the running game in
// the same window: a statistics bar and a "Console" dialog with a column of
// fifteen tabs, each opening an inspection page. It takes SDL events before
// the game; the game sees only those that fall through to the game area.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/ini_document.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

class BaseContainer;
class Component;
class Container;
class Dialog;
class Event;
class GuiSkin;
class Label;
class SwitchableComponent;
class TabBar;
class TabButton;
class TFreetypeFont;
class TPictureIO;

// The statistics bar: a styled row whose items are laid out side by side.
class SimpleBar;

class TDeveloperTool {
 public:
  // A tab of the side column: its label, shortcut (0 for none) and page.
  struct TabEntry {
    const char* label;
    char hotkey;
  };
  static const TabEntry kTabs[15];

  TDeveloperTool();
  ~TDeveloperTool();
  TDeveloperTool(const TDeveloperTool&) = delete;
  TDeveloperTool& operator=(const TDeveloperTool&) = delete;

  // Once per drawn frame: builds on the first visible frame, follows the
  // drawing area's size, refreshes the page and the statistics, paints.
  void Update();
  // True when the event belongs to the window and the game must not see it.
  // A double click's second release has its type cleared so nobody else
  // handles it.
  bool HandleSdlEvent(SDL_Event& event);

  void SetPageRefresh(std::function<void()> refresh);

  // The tree of the window at the given drawing-area size; Update does it
  // on the first visible frame with the graphics manager's size.
  void Build(int32_t width, int32_t height);
  bool IsBuilt() const { return skin_ != nullptr; }

  bool IsVisible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool GetAlwaysShowStats() const { return alwaysShowStats_; }
  void SetAlwaysShowStats(bool show) { alwaysShowStats_ = show; }

  BaseContainer& GetRoot() { return *root_; }
  TabBar* GetSideTabs() const { return sideTabs_; }
  SwitchableComponent* GetPageSwitcher() const { return pageSwitcher_; }
  Dialog* GetDialog() const { return dialog_; }
  const TIniDocument& GetSettings() const { return *settings_; }
  const std::string& GetFontName() const { return fontName_; }
  const std::string& GetColorsName() const { return colorsName_; }
  int32_t GetFontSize() const { return fontSize_; }
  Label* GetFrameTimeLabel() const { return frameTimeLabel_; }
  Label* GetMemoryLabel() const { return memoryLabel_; }
  Label* GetCpuLabel() const { return cpuLabel_; }
  // Opens tab `index` as a click on it would.
  void OpenTab(int32_t index);
  int32_t GetShownTab() const { return shownTab_; }

  // Tab 0: the current scene and character and the four debug switches.
  void ShowOverviewPage(int32_t);
  // Tabs 2 to 7: the object browsers.
  void ShowScenesPage(int32_t);
  void ShowCharactersPage(int32_t);
  void ShowItemsPage(int32_t);
  void ShowValuesPage(int32_t);
  void ShowConditionsPage(int32_t);
  void ShowActionsPage(int32_t);
  // Tabs 1, 11, 12 and 13: the log, typed Lua, the script handlers and the
  // recorded Lua errors.
  void ShowLogPage(int32_t);
  void ShowLuaExecutePage(int32_t);
  void ShowLuaHandlersPage(int32_t);
  void ShowLuaErrorsPage(int32_t);
  // Tabs 8, 9, 10 and 14: sounds, running animations, texture pages and
  // frame captures.
  void ShowSoundsPage(int32_t);
  void ShowAnimationsPage(int32_t);
  void ShowTexturesPage(int32_t);
  void ShowFrameCapturePage(int32_t);
  // The page shown now (null before the build).
  Component* GetPage() const;

  // The three statistics labels from the process figures.
  void RefreshStatistics();
  // Where the window's pointer is, in window pixels.
  TPoint GetPointer() const;

  std::function<void()> pageRefresh;
  bool pageRefreshActive = false;
  // Sees every translated event just before the tree does.
  std::function<void(const Event&)> onTranslated;

 private:
  void ShowPage(int32_t index);
  // Builds the object browser of tab `index`; false for other tabs.
  bool ShowObjectBrowserPage(int32_t index);
  // The protocol's first steps: this tab alone selected, no page refresh.
  void SelectTab(int32_t index);
  // True when the component under the last pointer position is a control
  // of the window rather than the game area.
  bool PointerOverControl();
  void Send(Event& event, bool direct = false);
  // Sees each event as it is queued: follows the pointer while hidden.
  static int WatchPointer(void* self, SDL_Event* event);

  struct Hotkey {
    char16_t key;
    TabButton* tab;
  };
  std::vector<Hotkey> hotkeys_;
  std::unique_ptr<BaseContainer> root_;
  std::unique_ptr<TIniDocument> settings_;
  std::unique_ptr<GuiSkin> skin_;
  std::unique_ptr<TPictureIO> cursorPicture_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  SimpleBar* menubar_ = nullptr;
  bool visible_ = false;
  bool alwaysShowStats_ = false;
  Label* frameTimeLabel_ = nullptr;
  Label* memoryLabel_ = nullptr;
  Label* cpuLabel_ = nullptr;
  Dialog* dialog_ = nullptr;
  TabBar* sideTabs_ = nullptr;
  SwitchableComponent* pageSwitcher_ = nullptr;
  std::vector<TabButton*> tabs_;
  int32_t shownTab_ = -1;
  std::string fontName_ = "consolas.ttf";
  std::string colorsName_;
  int32_t fontSize_ = 15;
};

// Paths of the tool window's resources.
TString ToolResourceDir();
std::string SkinPictureDir();
// A path below the data folder; the script editor finds its analysis script
// through it.
std::string ToolDataPath(const std::string& relative);
// The script editor's analysis script below the data folder. It is not
// shipped with the player: an editor without it gets no analysis thread, and
// its absence is logged once as a warning.
constexpr const char* kToolAnalysisScript = "lua/luainspect.lua";
bool ToolAnalysisScriptShipped();
void SetToolDataDir(const TString& directory);
void SetToolBaseDir(const std::string& directory);
int32_t GetToolSkinIndex();

// The monospace font of the tool pages and the script editor, and the path
// it was loaded from.
TFreetypeFont& ToolMonospaceFont();
const TString& ToolMonospaceFontPath();

// The modifier and button state the translation keeps between events; tests
// start from a clean one.
void ResetToolInputState();
