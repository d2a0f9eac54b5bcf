// The tool window's SDL translation with synthetic events and no window:
// the Tab toggle, key codes and modifiers, Return's character, the double
// click, the pointer memory, the wheel, text per unit, drops, the game area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devtools/link/lua_error_list.h"
#include "devtools/toolwindow/developer_tool.h"
#include "foundation/container/game_files.h"
#include "foundation/gui_event.h"
#include "foundation/text/text_convert.h"
#include "gui/base_container.h"
#include "gui/editor_hooks.h"
#include "gui/gui_skin.h"
#include "gui/tabs.h"
#include "gui/text_box.h"

// SDL's event subsystem, started for the pointer test, keeps a D-Bus
// connection whose buffer is never freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct Seen {
  int32_t type;
  int32_t key;
  bool control, shift;
  int32_t x, y, wheel;
  std::u16string text;
};

class DeveloperToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetToolInputState();
    OpenGameContainer(u"/nonexistent/game.kes", u"");
    tool.Build(1000, 800);
    tool.onTranslated = [this](const Event& e) {
      seen.push_back({e.type, e.key, e.control, e.shift, e.x, e.y, e.wheel, e.text});
    };
  }
  static SDL_Event Key(uint32_t type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return e;
  }
  static SDL_Event Button(uint32_t type, uint8_t button, int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const Seen& s : seen) types.push_back(s.type);
    return types;
  }
  // A point on the dialog (a control) and one on the game area.
  static constexpr int32_t kOnDialogX = 500, kOnDialogY = 400;
  static constexpr int32_t kGameX = 10, kGameY = 790;
  TDeveloperTool tool;
  std::vector<Seen> seen;
};

TEST_F(DeveloperToolTest, BuildMakesFifteenTabsInOrderShowingTheOverview) {
  ASSERT_NE(tool.GetSideTabs(), nullptr);
  std::vector<std::string> titles;
  for (Component* child : tool.GetSideTabs()->GetChildren())
    if (auto* tab = dynamic_cast<TabButton*>(child)) titles.push_back(tab->GetTitle());
  const std::vector<std::string> expected = {"Overview",   "Log",        "Scenes",       "Characters",   "Items",
                                             "Values",     "Conditions", "Actions",      "Sounds",       "Animations",
                                             "Textures",   "Lua Execute", "Lua Handlers", "Lua Errors", "Frame Capture"};
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(tool.GetShownTab(), 0);
  EXPECT_EQ(tool.GetFontSize(), 15);
  EXPECT_EQ(tool.GetFontName(), "consolas.ttf");
}

TEST(DeveloperToolHooks, TheScriptEditorGetsTheEngineHandlerAndTheDataPathWhileTheToolLives) {
  {
    TDeveloperTool tool;
    EXPECT_EQ(GetEditorErrorHandlerHook(), &EngineLuaErrorHandler);
    ASSERT_TRUE(GetEditorResourcePathHook());
    EXPECT_EQ(GetEditorResourcePathHook()("lua/analysis.lua"), ToolDataPath("lua/analysis.lua"));
  }
  EXPECT_EQ(GetEditorErrorHandlerHook(), nullptr);
  EXPECT_FALSE(GetEditorResourcePathHook());
}

TEST_F(DeveloperToolTest, TabTogglesOnlyWithAnUncomposedGame) {
  SDL_Event tab = Key(SDL_KEYDOWN, SDLK_TAB);
  tool.HandleSdlEvent(tab);
  EXPECT_TRUE(tool.IsVisible());
  // The opening press reaches the window as KeyDown 60.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].type, EventType::KeyDown);
  EXPECT_EQ(seen[0].key, 60);
  tab = Key(SDL_KEYDOWN, SDLK_TAB);
  EXPECT_FALSE(tool.HandleSdlEvent(tab));
  EXPECT_FALSE(tool.IsVisible());

  const std::string path = ::testing::TempDir() + "composed.kes";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("KES3rest", f);
  std::fclose(f);
  OpenGameContainer(WideFromUtf8(path.c_str()), u"");
  ASSERT_TRUE(IsGameFileComposed());
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    SDL_Event again = Key(SDL_KEYDOWN, SDLK_TAB);
    EXPECT_FALSE(tool.HandleSdlEvent(again));
  }
  EXPECT_FALSE(tool.IsVisible());
  EXPECT_TRUE(seen.empty());
  OpenGameContainer(u"/nonexistent/game.kes", u"");
  std::remove(path.c_str());
}

TEST_F(DeveloperToolTest, HiddenWindowTakesNothing) {
  SDL_Event press = Button(SDL_MOUSEBUTTONDOWN, 1, kOnDialogX, kOnDialogY);
  EXPECT_FALSE(tool.HandleSdlEvent(press));
  EXPECT_TRUE(seen.empty());
}

// Over a control the window takes what it translates; the quit, the
// window's close request and the controllers' comings and goings are the
// player's wherever the pointer is.
TEST_F(DeveloperToolTest, TheQuitAndTheControllersPassOverAControl) {
  tool.SetVisible(true);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = kOnDialogX;
  move.motion.y = kOnDialogY;
  EXPECT_TRUE(tool.HandleSdlEvent(move));
  const struct {
    const char* name;
    uint32_t type;
    uint8_t windowEvent;
  } cases[] = {{"quit", SDL_QUIT, 0},
               {"close", SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE},
               {"controller added", SDL_CONTROLLERDEVICEADDED, 0},
               {"controller removed", SDL_CONTROLLERDEVICEREMOVED, 0},
               {"controller remapped", SDL_CONTROLLERDEVICEREMAPPED, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Event event{};
    event.type = c.type;
    event.window.event = c.windowEvent;
    EXPECT_FALSE(tool.HandleSdlEvent(event));
    EXPECT_EQ(event.type, c.type);
  }
  // Still over the control: a key goes to the window.
  SDL_Event key = Key(SDL_KEYDOWN, SDLK_a);
  EXPECT_TRUE(tool.HandleSdlEvent(key));
}

TEST_F(DeveloperToolTest, ModifierSnapshotsAndReturnCharacter) {
  tool.SetVisible(true);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = kOnDialogX;
  move.motion.y = kOnDialogY;
  tool.HandleSdlEvent(move);
  seen.clear();
  SDL_Event ctrl = Key(SDL_KEYDOWN, SDLK_LCTRL);
  SDL_Event ret = Key(SDL_KEYDOWN, SDLK_RETURN);
  SDL_Event ctrlUp = Key(SDL_KEYUP, SDLK_RCTRL);
  SDL_Event retUp = Key(SDL_KEYUP, SDLK_RETURN);
  EXPECT_TRUE(tool.HandleSdlEvent(ctrl));
  tool.HandleSdlEvent(ret);
  tool.HandleSdlEvent(ctrlUp);
  tool.HandleSdlEvent(retUp);
  ASSERT_EQ(seen.size(), 5u);
  // The press of control carries the state before it.
  EXPECT_FALSE(seen[0].control);
  EXPECT_EQ(seen[1].type, EventType::KeyDown);
  EXPECT_EQ(seen[1].key, 58);
  EXPECT_TRUE(seen[1].control);
  EXPECT_EQ(seen[2].type, EventType::Char);
  EXPECT_EQ(seen[2].key, 13);
  EXPECT_TRUE(seen[2].control);
  // Releasing the other control key clears the flag all the same.
  EXPECT_EQ(seen[3].type, EventType::KeyUp);
  EXPECT_TRUE(seen[3].control);
  EXPECT_FALSE(seen[4].control);
  EXPECT_EQ(seen[4].x, kOnDialogX);
  EXPECT_EQ(seen[4].y, kOnDialogY);
}

TEST_F(DeveloperToolTest, DoubleClickNeedsCloseFastReleasesAndSwallowsTheSecond) {
  tool.SetVisible(true);
  struct Case {
    int32_t dx, dy;
    bool isDouble;
  };
  for (const Case& c : {Case{0, 0, true}, Case{1, 1, true}, Case{2, 0, false}, Case{0, 2, false}}) {
    ResetToolInputState();
    SDL_Event first = Button(SDL_MOUSEBUTTONUP, 1, kOnDialogX, kOnDialogY);
    tool.HandleSdlEvent(first);
    seen.clear();
    SDL_Event second = Button(SDL_MOUSEBUTTONUP, 1, kOnDialogX + c.dx, kOnDialogY + c.dy);
    tool.HandleSdlEvent(second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, c.isDouble ? EventType::DoubleClick : EventType::LeftUp) << c.dx << "," << c.dy;
    EXPECT_EQ(second.type, c.isDouble ? 0u : uint32_t(SDL_MOUSEBUTTONUP));
  }
}

// The hidden window takes no events, but it follows the pointer as motion
// is queued: shown by Tab, its pointer is where the mouse is, not at the
// origin until the mouse moves.
TEST_F(DeveloperToolTest, ShownByTabItsPointerIsWhereTheMouseMovedWhileHidden) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = kOnDialogX;
  motion.motion.y = kOnDialogY;
  ASSERT_EQ(SDL_PushEvent(&motion), 1) << SDL_GetError();
  // The frame loop hands the motion on; the hidden window does not take it.
  EXPECT_FALSE(tool.HandleSdlEvent(motion));
  EXPECT_TRUE(seen.empty());
  SDL_Event tab = Key(SDL_KEYDOWN, SDLK_TAB);
  EXPECT_TRUE(tool.HandleSdlEvent(tab));
  ASSERT_TRUE(tool.IsVisible());
  EXPECT_EQ(tool.GetPointer(), (TPoint{kOnDialogX, kOnDialogY}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().x, kOnDialogX);
  EXPECT_EQ(seen.back().y, kOnDialogY);
  // Shown, the events move it in their order, not as they are queued.
  motion.motion.x = kGameX;
  motion.motion.y = kGameY;
  ASSERT_EQ(SDL_PushEvent(&motion), 1);
  EXPECT_EQ(tool.GetPointer(), (TPoint{kOnDialogX, kOnDialogY}));
  EXPECT_FALSE(tool.HandleSdlEvent(motion));
  EXPECT_EQ(tool.GetPointer(), (TPoint{kGameX, kGameY}));
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Quit();
}

TEST_F(DeveloperToolTest, PointerMemoryWheelAndGameArea) {
  tool.SetVisible(true);
  SDL_Event onDialog = Button(SDL_MOUSEBUTTONDOWN, 3, kOnDialogX, kOnDialogY);
  EXPECT_TRUE(tool.HandleSdlEvent(onDialog));
  SDL_Event far = Button(SDL_MOUSEBUTTONUP, 3, -1000, 5);
  EXPECT_TRUE(tool.HandleSdlEvent(far));
  EXPECT_EQ(seen.back().type, EventType::RightUp);
  EXPECT_EQ(seen.back().x, kOnDialogX);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 0;
  tool.HandleSdlEvent(wheel);
  EXPECT_EQ(seen.back().type, EventType::WheelBackward);
  EXPECT_EQ(seen.back().wheel, 0);
  wheel.wheel.y = 2;
  tool.HandleSdlEvent(wheel);
  EXPECT_EQ(seen.back().type, EventType::WheelForward);
  EXPECT_EQ(seen.back().x, 0);
  // A click on the game area reaches the window and, by the result, the game.
  SDL_Event game = Button(SDL_MOUSEBUTTONDOWN, 1, kGameX, kGameY);
  EXPECT_FALSE(tool.HandleSdlEvent(game));
  EXPECT_EQ(seen.back().type, EventType::LeftDown);
  SDL_Event key = Key(SDL_KEYDOWN, SDLK_a);
  EXPECT_FALSE(tool.HandleSdlEvent(key));
}

TEST_F(DeveloperToolTest, TextOpensTabsOrTypesEveryUnitIntoAFocusedBox) {
  tool.SetVisible(true);
  SDL_Event text = Text("v");
  tool.HandleSdlEvent(text);
  EXPECT_EQ(tool.GetShownTab(), 5);
  EXPECT_TRUE(seen.empty());
  SDL_Event unknown = Text("z");
  tool.HandleSdlEvent(unknown);
  EXPECT_EQ(tool.GetShownTab(), 5);

  auto* box = new TextBox();
  tool.GetRoot().AddChild(box);
  box->SetFocus();
  ASSERT_EQ(tool.GetRoot().GetFocused(), box);
  // "é" then a character outside the basic plane: three units, in order.
  SDL_Event composed = Text("\xC3\xA9\xF0\x9F\x98\x80" "k");
  tool.HandleSdlEvent(composed);
  std::vector<int32_t> keys;
  for (const Seen& s : seen)
    if (s.type == EventType::Char) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<int32_t>{0xE9, 0xD83D, 0xDE00, 'k'}));
  EXPECT_EQ(tool.GetShownTab(), 5);
}

TEST_F(DeveloperToolTest, DroppedFileCarriesItsOwnCopyOfThePath) {
  tool.SetVisible(true);
  std::string path = "/tmp/dropped file.txt";
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = path.data();
  tool.HandleSdlEvent(drop);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().type, EventType::FileDropped);
  EXPECT_EQ(seen.back().text, u"/tmp/dropped file.txt");
}

TEST_F(DeveloperToolTest, ResizeReachesTheRootAndIsNotTaken) {
  tool.SetVisible(true);
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  resize.window.data1 = 640;
  resize.window.data2 = 480;
  EXPECT_FALSE(tool.HandleSdlEvent(resize));
  EXPECT_EQ(tool.GetRoot().GetWidth(), 640);
  EXPECT_EQ(tool.GetRoot().GetHeight(), 480);
  EXPECT_EQ(Types(), (std::vector<int32_t>{EventType::Resized}));
}

TEST_F(DeveloperToolTest, OnlyAShownWindowClearsTheRootOffsetSwitch) {
  GuiRootOffsetOn = true;
  tool.Update();
  EXPECT_TRUE(GuiRootOffsetOn);
  tool.SetVisible(true);
  tool.Update();
  EXPECT_FALSE(GuiRootOffsetOn);
}

TEST(ToolPaths, DataPathAndSkinFolder) {
  // The player hands over its data folder in the engine's backslash form;
  // the paths made from it are the system's.
  for (const char16_t* folder : {u"/opt/game", u"\\opt\\game", u"\\opt\\game\\"}) {
    SCOPED_TRACE(WideToUtf8(folder));
    SetToolDataDir(folder);
    EXPECT_EQ(ToolDataPath("skins/lua/analyse.lua"), "/opt/game/skins/lua/analyse.lua");
    EXPECT_EQ(SkinPictureDir(), "/opt/game/skins/" + std::string(1, char('0' + GetToolSkinIndex())) + "/png/");
  }
}

}  // namespace

namespace {

// The settings come from the editor's folder under the XDG config home.
class ToolSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld = old != nullptr;
    if (old) oldValue = old;
    home = ::testing::TempDir() + "tool_settings_" + std::to_string(::getpid());
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld) {
      setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(home);
  }
  std::string home, oldValue;
  bool hadOld = false;
};

TEST_F(ToolSettingsTest, KesEditorIniOverridesTheDefaultsKeyByKey) {
  {
    TDeveloperTool tool;
    tool.Build(800, 600);
    EXPECT_EQ(tool.GetFontName(), "consolas.ttf");
    EXPECT_EQ(tool.GetColorsName(), "");
    EXPECT_EQ(tool.GetFontSize(), 15);
    // consolas.ttf is not shipped beside the program: the system's
    // monospace face stands in.
    const std::string font = WideToUtf8(ToolMonospaceFontPath());
    EXPECT_NE(font.find("Mono"), std::string::npos) << font;
  }
  std::filesystem::create_directories(home + "/Kestralune Editor");
  {
    std::ofstream ini(home + "/Kestralune Editor/keseditor.ini");
    ini << "[Settings]\nFontSize=21\nColors=dark.xml\n";
  }
  TDeveloperTool tool;
  tool.Build(800, 600);
  EXPECT_EQ(tool.GetFontName(), "consolas.ttf");
  EXPECT_EQ(tool.GetColorsName(), "dark.xml");
  EXPECT_EQ(tool.GetFontSize(), 21);
}

// The colour theme the settings name is read from the resource folder, which
// the window holds in the engine's backslash form.
TEST_F(ToolSettingsTest, TheNamedColourThemeIsReadFromTheResourceFolder) {
  const std::string base = home + "/player";
  std::filesystem::create_directories(base + "/skins/lua");
  std::filesystem::create_directories(home + "/Kestralune Editor");
  std::ofstream(home + "/Kestralune Editor/keseditor.ini") << "[Settings]\nColors=plain.tmTheme\n";
  std::ofstream(base + "/skins/lua/plain.tmTheme")
      << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>settings</key><array><dict><key>settings</key>"
         "<dict><key>foreground</key><string>#123456</string></dict></dict></array></dict></plist>";
  TDeveloperTool tool;
  SetToolBaseDir(base);
  ASSERT_NE(ToolResourceDir().find(u'\\'), TString::npos) << WideToUtf8(ToolResourceDir());
  tool.Build(800, 600);
  ASSERT_NE(GetGuiSkin(), nullptr);
  EXPECT_EQ(GetGuiSkin()->GetScriptColor("foreground"), GetGuiSkin()->ParseColor("#123456", 0));
}

}  // namespace
