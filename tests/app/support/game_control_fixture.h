#pragma once
// A game control over a recording graphics device with a test clock and the
// Lua host on its game. The components that are not built yet (scene
// control, cursor, texts, tweens, interfaces) are stand-ins that write a
// marker ("@name") into the device's call list, so that one list shows the
// order of drawing, device calls and steps. Lua gets `mark(text)`, which
// writes "@" + text there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game/game_control.h"
#include "app/shell/player_clock.h"
#include "app/support/game_objects_fixture.h"
#include "audio/support/recording_sound.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/field_value.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/interfaces/interface.h"
#include "scene/support/recording_manager.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace apptest {

using namespace schema::id;
namespace table = schema::table;

inline TRecordingDevice*& MarkDevice() {
  static TRecordingDevice* device = nullptr;
  return device;
}

inline void Mark(const std::string& text) {
  if (MarkDevice()) MarkDevice()->Record("@" + text);
}

// A runtime interface standing in for the interface runtime: it remembers
// its data object and marks its drawing.
class TFakeInterface : public TGInterface {
 public:
  explicit TFakeInterface(const TKesObjRef& object) : TGInterface(TKesObjRef()), object(object) {}
  void UpdateButtons(bool) override {}
  TKesObjRef object;
  // Where it lies on screen and the entity it reports there.
  TRect area;
  TEntity entityAt = kNoEntity;
};

class TTestControl : public THGameControl {
 public:
  explicit TTestControl(std::unique_ptr<TSoundInterface> sound) : THGameControl(std::move(sound)) {}

  // ---- stand-ins of the later components
  void TickDrawScene() override { Mark("scene"); }
  void TickDrawCursor(bool cursorDrawn) override { Mark(cursorDrawn ? "cursor drawn before" : "cursor"); }
  bool TickDrawTransition() override {
    if (transition) Mark("transition");
    return transition;
  }
  bool IsCursorShown() override { return cursorShown; }
  TPoint GetActionTextAnchor() override { return anchor; }
  void DrawCursorNow() override { Mark("cursor now"); }
  TString BuildActionText() override { return TString(u"Use key"); }
  void MeasureActionText(const TString&, TPoint& size) override { size = textSize; }
  void DrawActionText(const TString&, const TPoint& position) override {
    Mark("action text " + std::to_string(position.x) + "," + std::to_string(position.y));
  }
  bool DrawTexts() override {
    if (realTexts) return THGameControl::DrawTexts();
    Mark("texts");
    return textsDrawn;
  }
  bool DrawDialog() override {
    if (realTexts) return THGameControl::DrawDialog();
    Mark("dialog");
    return dialogDrawn;
  }
  void DrawDebugOverlay() override { Mark("debug overlay"); }
  void UpdateDebugTools() override { Mark("debug tools"); }
  std::unique_ptr<TGInterface> CreateInterface(const TKesObjRef& object) override {
    return std::make_unique<TFakeInterface>(object);
  }
  TKesObjRef GetInterfaceObject(TGInterface* interface) const override {
    return static_cast<TFakeInterface*>(interface)->object;
  }
  void DrawInterface(TGInterface* interface) override {
    Mark("interface " + std::string(GetInterfaceObject(interface).GetName().c_str()));
  }
  void UpdateActiveInterfaces() override {
    activeInterfaces_.clear();
    for (const auto& interface : allInterfaces_) activeInterfaces_.push_back(interface.get());
  }

  bool InterfaceContains(TGInterface* interface, const TPoint& p) const override {
    return static_cast<TFakeInterface*>(interface)->area.Contains(p);
  }
  TEntity InterfaceEntityAt(TGInterface* interface, const TPoint&) const override {
    return static_cast<TFakeInterface*>(interface)->entityAt;
  }
  void SetCursorShown(bool on) override {
    Mark(on ? "cursor shown" : "cursor hidden");
    cursorShown = on;
  }
  void SelectCursor(const TKesObjRef& source) override {
    Mark("select cursor " + std::string(source.GetName().c_str()));
  }
  TGScene* GetScene() const override { return scene; }
  // Moved by 1000 so that a walk shows which target it took; with
  // `realWalkTarget` the scene's own.
  TPoint SceneWalkTarget(const TPoint& p) override {
    if (realWalkTarget) return THGameControl::SceneWalkTarget(p);
    return TPoint(p.x + 1000, p.y + 1000);
  }
  bool IsSceneTransitionRunning() const override { return transition; }
  bool DebugConsoleKeyEvent(int32_t kind, const TString&, int32_t keyCode, int32_t, bool) override {
    Mark("console " + std::to_string(kind) + " " + std::to_string(keyCode));
    return consoleTakesKeys;
  }
  // The game control's own console path, past the stand-in above.
  bool RealConsoleKeyEvent(int32_t kind, const TString& name, int32_t keyCode, int32_t modifiers) {
    return THGameControl::DebugConsoleKeyEvent(kind, name, keyCode, modifiers, false);
  }
  void MouseMove(const TPoint& p) override {
    if (markMouse) Mark("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    THGameControl::MouseMove(p);
  }
  void MouseButton(const TPoint& p, int32_t code) override {
    if (markMouse) Mark("button " + std::to_string(code));
    THGameControl::MouseButton(p, code);
  }
  void MouseHold(int32_t code) override {
    if (markMouse) Mark("hold " + std::to_string(code));
    THGameControl::MouseHold(code);
  }

  void UpdateSceneScroll(int32_t elapsed) override { Mark("scroll " + std::to_string(elapsed)); }
  void UpdateCursorState() override { Mark("cursor state"); }
  // With `realTexts` the texts, dialog and tweens are the game control's own.
  void UpdateTexts(int32_t elapsed) override {
    if (realTexts) return THGameControl::UpdateTexts(elapsed);
    Mark("texts " + std::to_string(elapsed));
  }
  void UpdateEdgeScroll(int32_t elapsed) override { Mark("edge " + std::to_string(elapsed)); }
  void UpdateSnoopFades(int32_t elapsed) override { Mark("snoop " + std::to_string(elapsed)); }
  void UpdateTweens(int32_t elapsed) override {
    if (realTexts) return THGameControl::UpdateTweens(elapsed);
    Mark("tweens " + std::to_string(elapsed));
  }
  void ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag) override {
    Mark("change " + std::string(scene.GetName().c_str()) + " " + std::to_string(kind) + " " +
         std::to_string(flag));
  }
  void PlaceInterfaces() override { Mark("place interfaces"); }
  void SetFollowScrollState() override { Mark("follow"); }

  // The engine-event handler, or the scripts' one when unset.
  std::function<void(const std::string&, const std::string&)> onEngineEvent;
  void EngineEventHandler(const std::string& name, const std::string& data) override {
    if (onEngineEvent)
      onEngineEvent(name, data);
    else
      THGameControl::EngineEventHandler(name, data);
  }

  // ---- reach into the state the tests set up
  void SetVideoPlaying(bool on, int32_t kind) {
    videoPlaying_ = on;
    videoKind_ = kind;
  }
  void UpdateShakeOnly(int32_t elapsed) { UpdateShake(elapsed); }
  void DrainEvents() { DrainEngineEvents(); }
  using TGameControl::LoadInterfacesCreateInterfaces;

  bool transition = false;
  bool realTexts = false;
  bool realWalkTarget = false;
  bool markMouse = false;
  bool consoleTakesKeys = false;
  TGScene* scene = nullptr;
  bool cursorShown = false;
  bool textsDrawn = false;
  bool dialogDrawn = false;
  TPoint anchor{0, 0};
  TPoint textSize{0, 0};
};

inline int LuaMark(lua_State* L) {
  Mark(luaL_checkstring(L, 1));
  return 0;
}

class GameControlTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The graphics manager deletes its device.
    recording = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(recording, manager));
    MarkDevice() = recording;
    SetPlayerTickSource([this] { return now; });
    MakeControl();
  }
  // A new control with a recording sound interface, the Lua host on its game.
  void MakeControl() {
    auto recordingSound = std::make_unique<soundtest::RecordingSound>();
    sound = recordingSound.get();
    control = std::make_unique<TTestControl>(std::move(recordingSound));
    InitLuaState(control->GetGame(), TString(u"/tmp/app"), TString(u"/tmp/res"));
    lua_register(GetLuaState(), "mark", LuaMark);
    renderPassLists.clear();
  }
  void TearDown() override {
    UninstallGameControlServices();
    CloseLuaState();
    control.reset();
    renderPassLists.clear();
    SetPlayerTickSource(nullptr);
    MarkDevice() = nullptr;
    scenetest::StopRecordingManager(manager);
  }

  TKesObjRef Game() { return control->GetGameObject(); }
  TKesObjRef Make(int32_t tableIndex, const TKesObjRef& parent, int32_t field, const char16_t* name) {
    return gameobjects::MakeNamed(*control, tableIndex, parent, field, name);
  }

  // The device's calls since the last Reset, markers and all.
  std::vector<std::string> Calls() const { return recording->calls; }
  // Only the markers, without the "@".
  std::vector<std::string> Marks() const {
    std::vector<std::string> out;
    for (const std::string& c : recording->calls)
      if (!c.empty() && c[0] == '@') out.push_back(c.substr(1));
    return out;
  }
  // Index of the first call equal to `what` at or after `from`; -1 when none.
  int Find(const std::string& what, int from = 0) const {
    for (size_t i = static_cast<size_t>(from); i < recording->calls.size(); ++i)
      if (recording->calls[i] == what) return static_cast<int>(i);
    return -1;
  }
  int CountCalls(const std::string& what) const {
    return static_cast<int>(std::count(recording->calls.begin(), recording->calls.end(), what));
  }
  void Reset() { recording->calls.clear(); }

  TRecordingDevice* recording = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<TTestControl> control;
  soundtest::RecordingSound* sound = nullptr;
  uint32_t now = 1000;
};

}  // namespace apptest
