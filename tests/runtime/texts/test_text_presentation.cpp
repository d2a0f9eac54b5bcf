// Texts on screen: placement beside and above the speaker, the pan of the
// speech, the speaker talking, output modes by owner, the live list with
// suspension and resumption of fresh and restored texts, and the order of
// the script hooks.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound/sound_interface.h"
#include "foundation/text/text_convert.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/scene_runtime_services.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "schema/texts.h"

namespace chartest {
namespace {

// The Lua function and the compiled hooks are plain functions without access to the fixture, so
// they reach its log through this pointer. While it is null, LuaRecord drops its input.
std::vector<std::string>* hookLog = nullptr;

int LuaRecord(lua_State* L) {
  // luaL_checkstring raises a Lua error if the argument is neither a string nor a number.
  if (hookLog) hookLog->push_back(luaL_checkstring(L, 1));
  return 0;
}

// Sound on with an audio device; nothing plays.
class SoundOn : public TSignalSlot {
 public:
  // Signals other than these two get the code 0.
  void Receive(const TSignalRecord& r, TSignalAnswer& answer) override {
    answer.code = 0;
    if (r.code == soundsignal::kIsDisabled) answer = {r.code, 0};
    if (r.code == soundsignal::kHasAudioDevice) answer = {r.code, 1};
  }
};

// Lets a test choose the sound, the view and the scene area. There is no font manager, so the
// texts have no lines and no size.
struct RecordingTextServices : TTextServices {
  TSignalSlot* GetSoundInterface() override { return sound; }
  TFontManager* GetFontManager() override { return nullptr; }
  // Lets a text find its speaker from the owner reference alone, as a restored text must.
  TGCharacter* FindCharacter(const TKesObjRef& c) override { return FindRuntimeCharacter(c); }
  bool GetSceneView(const TKesObjRef&, TRect& v, TRect& s) override {
    v = view;
    s = scene;
    // The rectangles are filled in even when the answer is false, so a caller has to heed the
    // result.
    return hasView;
  }
  TSignalSlot* sound = nullptr;
  TRect view{0, 0, 400, 300};
  TRect scene{0, 0, 800, 300};
  bool hasView = true;
};

// Runs texts with real characters and scenes. Lua is started just by the tests that need it, and
// hooks, services and the log pointer are global, so TearDown has to reset them all.
class TextPresentation : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    SetTextServices(&textServices);
    language = db().Make(table::Languages, u"en", db().GetGameObject(), GameLanguages);
    SetCurrentLanguage(language);
    db().GetGameObject().SetInt(GameTextSpeed, 100, kSetSilent);
    db().GetGameObject().SetInt(GameTextOutput, eOnlyTextOutput, kSetSilent);
    font = db().Make(table::Fonts, u"speech", db().GetGameObject(), -1);
    // Show passes no font, so a text with this speaker takes the font from this link.
    character.SetLink(CharacterFont, font, false);
  }
  void TearDown() override {
    // The texts go first, while characters, services and hooks are still there for them. The hooks
    // are then cleared before the Lua state they name functions in is closed, and the log pointer
    // is reset once nothing can record any more.
    texts.clear();
    SetTextStartedHandler(TString());
    SetTextStoppedHandler(TString());
    SetTextPositionHook(TString());
    SetTextRenderHook(TString());
    SetTextTextHook(TString());
    SetTextScriptHooks(TTextScriptHooks());
    if (lua) CloseLuaState();
    hookLog = nullptr;
    SetTextServices(nullptr);
    CharacterTest::TearDown();
  }
  TKesObjRef Text(const char* text) {
    TKesObjRef t = db().Make(table::Texts, u"line", db().GetGameObject(), -1);
    TLanguageText e;
    e.text = TCompactString(text);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
    return t;
  }
  // The hero with a talk and a standing animation, so that it can talk.
  THCharacter& Speaker(const TPoint& at) {
    MakeAnimation(u"talk", OutfitTalkAnimations, 0);
    MakeAnimation(u"stand", OutfitStandingAnimations, 0);
    return Place(at);
  }
  TKesObjRef State() { return db().Make(table::ActiveTexts, u"state", db().GetGameObject(), -1); }
  // Texts from earlier calls stay alive in the vector, so several can run together, and references
  // stay valid as it grows because it holds pointers. The point (7, 8) remains the position of a
  // text without a speaker until something places it.
  THText& Show(const char* text, TGCharacter* speaker, bool background = false,
               const TKesObjRef& owner = TKesObjRef()) {
    texts.push_back(std::make_unique<THText>(State(), Text(text), speaker, owner, 2, TKesObjRef(), TPoint(7, 8),
                                             background, true));
    return *texts.back();
  }
  void StartLua(const char* code) {
    InitLuaState(&db(), TString(), TString());
    // Set before the code is run, so that TearDown closes the state even if the assertion below
    // fails.
    lua = true;
    lua_register(GetLuaState(), "record", LuaRecord);
    hookLog = &log;
    ASSERT_TRUE(RunLuaString(code));
  }
  static std::string Page(const TSText& t) { return WideToUtf8(t.GetStr(TextCurrentText)); }

  RecordingTextServices textServices;
  TKesObjRef language;
  TKesObjRef font;
  std::vector<std::unique_ptr<THText>> texts;
  std::vector<std::string> log;
  bool lua = false;
};

// The anchor is the middle of the text across and its top edge down.
struct PlaceCase {
  const char* name;
  TRect frame;
  int32_t width, height;
  TRect area;
  TPoint anchor;
};

// Above the frame, the anchor is the frame's middle and its top less the text height: 100 + 10 =
// 110 and 100 - 10 = 90. With a top of 5 that would be -5, so the text moves beside the frame, on
// the side with more room. Right edges are inclusive: 50 + 20 - 1 + 15 = 84.
TEST(TextPlacement, AboveBesideAndClamped) {
  const TRect view{0, 0, 320, 240};
  // Clamping keeps half the text's width inside the area: 320 - 1 - 30 = 289 for a width of 60. A
  // text wider than the view keeps its left edge visible, so a width of 400 gives 200. In the view
  // scrolled to 50, a top of 60 - 20 = 40 is raised to 50.
  const std::vector<PlaceCase> cases = {
      {"centred above", {100, 100, 20, 40}, 30, 10, view, {110, 90}},
      {"top edge, more room right", {50, 5, 20, 40}, 30, 10, view, {84, 5}},
      {"top edge, more room left", {250, 5, 20, 40}, 30, 10, view, {235, 5}},
      {"wider than the view", {100, 100, 20, 40}, 400, 10, view, {200, 90}},
      {"past the right edge", {300, 100, 20, 40}, 60, 10, view, {289, 90}},
      {"above a scrolled view's top", {100, 60, 20, 40}, 30, 20, {0, 50, 320, 240}, {110, 50}},
      {"outside the view", {500, 100, 20, 40}, 30, 10, view, {304, 90}},
      {"background text in the scene", {500, 100, 20, 40}, 30, 10, {0, 0, 800, 240}, {510, 90}},
      {"empty frame at the origin", {0, 0, 0, 0}, 30, 10, view, {15, 0}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPoint at = PlaceTextNearFrame(c.frame, c.width, c.height, c.area);
    EXPECT_EQ(at.x, c.anchor.x);
    EXPECT_EQ(at.y, c.anchor.y);
  }
}

struct PanCase {
  int32_t x;
  TRect view;
  int32_t factor;
  int32_t pan;
};

// The pan is the distance from the view's middle divided by half its width, times the factor. For
// x 500 in a view from 400 to 800 this is (500 - 600) / 200 * 100 = -50.
TEST(TextPlacement, PanAcrossTheView) {
  // Positions outside the view count as its edge, so 900 gives the full 100. A view without width
  // gives 0 instead of a division by zero. INT_MIN at the left edge would become 2147483648, one
  // more than fits, and is held at INT_MAX.
  const std::vector<PanCase> cases = {
      {200, {0, 0, 400, 300}, 50, 0},      {400, {0, 0, 400, 300}, 50, 50},
      {0, {0, 0, 400, 300}, 100, -100},    {400, {0, 0, 400, 300}, 100, 100},
      {-50, {0, 0, 400, 300}, 100, -100},  {900, {0, 0, 400, 300}, 100, 100},
      {500, {400, 0, 400, 300}, 100, -50}, {75, {0, 0, 100, 300}, 100, 50},
      {10, {0, 0, 0, 300}, 100, 0},        {400, {0, 0, 400, 300}, 8, 8},
      {0, {0, 0, 400, 300}, INT_MIN, INT_MAX}, {100, {0, 0, 400, 300}, 100, -50},
  };
  for (const PanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " in " + std::to_string(c.view.x) + "+" + std::to_string(c.view.width) +
                 " factor " + std::to_string(c.factor));
    EXPECT_EQ(PanAcrossView(c.x, c.view, c.factor), c.pan);
  }
}

TEST_F(TextPresentation, SpeakerPanFollowsTheShownView) {
  BuildRoom(false);
  db().GetGameObject().SetInt(SpeakerSoundPanFactor, 50, kSetSilent);
  // The view is 400 wide, so x 200 is its middle. At 400, the right edge, the pan equals the
  // factor of 50.
  THCharacter& h = Place({200, 150});
  EXPECT_EQ(TGText::GetSpeakerPan(h), 0);
  h.MoveTo({400, 150});
  EXPECT_EQ(TGText::GetSpeakerPan(h), 50);
  textServices.view.width = 0;
  EXPECT_EQ(TGText::GetSpeakerPan(h), 0);
  textServices.hasView = false;
  EXPECT_EQ(TGText::GetSpeakerPan(h), 0);
}

// Without an installed service the view is the shown scene's scroll.
TEST_F(TextPresentation, TheDefaultViewIsTheShownScenesScroll) {
  TTextServices plain;
  TKesObjRef other = db().Make(table::Scenes, u"other", db().GetGameObject(), -1);
  // A second scene object is alive but is not the game's current scene, so the answer must come
  // from the current scene link.
  TGScene hidden(other);
  TGScene shown(f.scene);
  RSceneScroll* scroll = shown.GetSceneScroll();
  ASSERT_NE(scroll, nullptr);
  // The fraction is cut off and not rounded: 40.7 becomes 40 in the view.
  scroll->scrollX = 40.7f;
  scroll->scrollY = 10.0f;
  scroll->screenWidth = 320;
  scroll->screenHeight = 200;
  scroll->pictureWidth = 800;
  scroll->pictureHeight = 600;
  TRect v, s;
  ASSERT_TRUE(plain.GetSceneView(db().GetGameObject(), v, s));
  EXPECT_EQ(v, TRect(40, 10, 320, 200));
  EXPECT_EQ(s, TRect(0, 0, 800, 600));
  db().GetGameObject().ClearLink(GameCurrentScene, false);
  EXPECT_FALSE(plain.GetSceneView(db().GetGameObject(), v, s));
  // This scene is linked as the current one but has no running TGScene, so there is no scroll to
  // take a view from.
  TKesObjRef unshown = db().Make(table::Scenes, u"unshown", db().GetGameObject(), -1);
  db().GetGameObject().SetLink(GameCurrentScene, unshown, false);
  EXPECT_FALSE(plain.GetSceneView(db().GetGameObject(), v, s));
}

// The text starts the talking and also ends it: five letters take 650 ms, after which the speaker
// stands again and the text lets go of both the character and its owner link.
TEST_F(TextPresentation, TheSpeakerTalksWhileTheTextRuns) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  ASSERT_EQ(h.GetWalkState(), kWalkStanding);
  THText& t = Show("Hello", &h);
  EXPECT_TRUE(t.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
  EXPECT_TRUE(t.GetLink(TextFont).Equals(font));
  EXPECT_TRUE(t.GetLink(TextOwner).Equals(character));
  EXPECT_EQ(t.GetInt(TextAlignment), 2);
  EXPECT_EQ(t.GetSpeakerCharacter(), &h);
  EXPECT_STREQ(t.GetName().c_str(), "line");
  t.Update(650);
  EXPECT_FALSE(t.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_EQ(t.GetSpeakerCharacter(), nullptr);
  EXPECT_TRUE(t.GetLink(TextOwner).IsEmpty());
}

TEST_F(TextPresentation, ABackgroundTextLeavesAWalkingSpeakerWalking) {
  BuildRoom(false);
  THCharacter& h = Speaker({50, 150});
  h.WalkTo({350, 150}, false, false, false);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);
  THText& t = Show("Hi", &h, true);
  EXPECT_TRUE(t.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkWalking);
  // Two letters take 260 ms. Neither the start nor the end of a background text may touch the
  // walk.
  t.Update(260);
  EXPECT_FALSE(t.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkWalking);
  // A foreground text stops the walk and makes it talk.
  THText& f = Show("Hi", &h, false);
  EXPECT_TRUE(f.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
}

// An object as owner takes its mode from GameObjectTextOutput, while a character, or no owner at
// all, takes GameTextOutput. The two settings differ here, so the shown page tells which one was
// used.
TEST_F(TextPresentation, OutputModeOfObjectsAndCharacters) {
  SoundOn sound;
  // Speech-only output hides the page just while sound is available; without this the lamp's text
  // would be shown.
  textServices.sound = &sound;
  db().GetGameObject().SetInt(GameTextOutput, eOnlyTextOutput, kSetSilent);
  db().GetGameObject().SetInt(GameObjectTextOutput, eOnlySpeechOutput, kSetSilent);
  TKesObjRef lamp = db().Make(table::Objects, u"lamp", f.scene, SceneObjects);
  THText& byObject = Show("Hello", nullptr, false, lamp);
  EXPECT_EQ(Page(byObject), "");
  EXPECT_TRUE(byObject.GetLink(TextOwner).Equals(lamp));
  THText& byCharacter = Show("Hello", nullptr, false, character);
  EXPECT_EQ(Page(byCharacter), "Hello");
  THText& alone = Show("Hello", nullptr);
  EXPECT_EQ(Page(alone), "Hello");
  EXPECT_EQ(alone.GetPoint(TextPosition), TPoint(7, 8));
  EXPECT_TRUE(alone.GetLink(TextOwner).IsEmpty());
}

TEST_F(TextPresentation, FreshAndRestoredTextsAreSuspendedAndResumed) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  THText& fresh = Show("Hello", nullptr);
  // A saved text of the speaker, half way through its page.
  TKesObjRef saved = State();
  // These properties are what RestoreState relies on: it takes up the elapsed 300 of 650 ms and
  // finds the speaker through the owner link.
  saved.SetBool(TextActive, true, kSetSilent);
  saved.SetStr(TextCurrentText, u"Again", kSetSilent);
  saved.SetInt(TextTimeToWait, 650, kSetSilent);
  saved.SetInt(TextTimeElapsed, 300, kSetSilent);
  saved.SetLink(TextOwner, character, false);
  // This constructor does not start the text, so the saved page and time are not overwritten
  // before RestoreState reads them.
  texts.push_back(std::make_unique<THText>(saved, Text("Again")));
  THText& restored = *texts.back();
  restored.RestoreState();
  EXPECT_EQ(restored.GetElapsed(), 300);
  EXPECT_EQ(restored.GetSpeakerCharacter(), &h);
  ASSERT_EQ(GetLiveTexts().size(), 2u);
  EXPECT_EQ(GetLiveTexts()[1], &restored);

  SuspendTexts();
  EXPECT_TRUE(fresh.IsSuspended());
  EXPECT_TRUE(restored.IsSuspended());
  // Far more than either page needs, so a text that still counted time would end here.
  fresh.Update(5000);
  restored.Update(5000);
  EXPECT_TRUE(fresh.GetBool(TextActive));
  EXPECT_TRUE(restored.GetBool(TextActive));
  EXPECT_EQ(restored.GetElapsed(), 300);

  // The speaker stands before the resume, so the talking checked after it must come from
  // ResumeTexts.
  ASSERT_EQ(h.GetWalkState(), kWalkStanding);
  ResumeTexts();
  EXPECT_FALSE(fresh.IsSuspended());
  EXPECT_FALSE(restored.IsSuspended());
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
  // Together with the restored 300 this makes exactly 650, so the time before saving still counts.
  restored.Update(350);
  EXPECT_FALSE(restored.GetBool(TextActive));
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);

  // Leaving the list on deletion, in either order.
  texts.erase(texts.begin());
  ASSERT_EQ(GetLiveTexts().size(), 1u);
  EXPECT_EQ(GetLiveTexts()[0], &restored);
  texts.clear();
  EXPECT_TRUE(GetLiveTexts().empty());
}

TEST_F(TextPresentation, ABackgroundTextIsHeldInTheSceneNotTheView) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  textServices.view = TRect(400, 0, 400, 300);
  textServices.scene = TRect(0, 0, 800, 300);
  const TRect frame = h.GetFrameRect();
  // Without fonts the text has no size.
  const TPoint inView = PlaceTextNearFrame(frame, 0, 0, textServices.view);
  const TPoint inScene = PlaceTextNearFrame(frame, 0, 0, textServices.scene);
  // If both areas gave the same point, the checks below could not tell which one was used.
  ASSERT_NE(inView, inScene);
  THText& foreground = Show("Hi", &h, false);
  // A foreground text is kept inside the visible part of the scene, because the player has to read
  // it. A background text may lie outside the view, next to its speaker.
  foreground.UpdatePosition();
  EXPECT_EQ(foreground.GetPoint(TextPosition), inView);
  foreground.Stop();
  THText& background = Show("Hi", &h, true);
  background.UpdatePosition();
  EXPECT_EQ(background.GetPoint(TextPosition), inScene);
}

// A menu scene reaches the live texts through the runtime's scene services.
TEST_F(TextPresentation, TheSceneServicesSuspendAndResumeTheLiveTexts) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  THText& t = Show("Hello", &h);
  TRuntimeSceneServices runtime;
  TSceneRuntimeServices& scenes = runtime;
  scenes.SuspendTexts();
  EXPECT_TRUE(t.IsSuspended());
  // The speaker is put back to standing by hand, so that the talking state seen afterwards is the
  // doing of the call under test.
  h.SetStanding();
  scenes.ResumeTexts();
  EXPECT_FALSE(t.IsSuspended());
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
  h.SetStanding();
  scenes.ResumeTalkingInScene(f.scene);
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
}

TEST_F(TextPresentation, TalkingResumesOnlyInTheGivenScene) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  THText& t = Show("Hello", &h);
  ASSERT_EQ(h.GetWalkState(), kWalkTalking);
  h.SetStanding();
  TKesObjRef elsewhere = db().Make(table::Scenes, u"elsewhere", db().GetGameObject(), -1);
  // The text's speaker is in another scene, so nothing may change. The text itself stays active
  // throughout.
  ResumeTalkingInScene(elsewhere);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  ResumeTalkingInScene(f.scene);
  EXPECT_EQ(h.GetWalkState(), kWalkTalking);
  EXPECT_TRUE(t.GetBool(TextActive));
}

struct TextHookCase {
  const char* name;
  const char* answer;  // Lua expression
  const char* page;
};

// The script function returns a global, so each case changes the answer without defining the
// function again. Lua would turn 42 into a string on request, but the hook takes an actual string
// and otherwise keeps the page.
TEST_F(TextPresentation, TheTextHookReplacesThePageOnlyWithAString) {
  StartLua("answer = 'x' function textText(state) return answer end");
  SetTextTextHook(u"textText");
  const std::vector<TextHookCase> cases = {
      {"string", "'Changed'", "Changed"},
      {"number", "42", "Hello"},
      {"nothing", "nil", "Hello"},
  };
  for (const TextHookCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunLuaString((std::string("answer = ") + c.answer).c_str()));
    // The hook runs while a page is being set up, so each case needs a new text.
    THText& t = Show("Hello", nullptr);
    EXPECT_EQ(Page(t), c.page);
  }
}

// Compiled hooks run before their Lua counterparts. Starting a text runs the text hooks first and
// the started handler after them; the position hook comes with the first draw. Ending it calls the
// stopped handler, and then the text hooks once more.
TEST_F(TextPresentation, HooksRunInOrder) {
  StartLua(
      "function started(s) record('started ' .. s:getName()) end "
      "function stopped(s) record('stopped ' .. s:getName()) end "
      "function text(s) record('lua text') end "
      "function position(s) record('position') return false end "
      "function render(s, lines, widths, at, align, alpha) "
      "  record('render ' .. #lines .. ' ' .. align .. ' ' .. alpha) return true end");
  SetTextStartedHandler(u"started");
  SetTextStoppedHandler(u"stopped");
  SetTextTextHook(u"text");
  SetTextPositionHook(u"position");
  SetTextRenderHook(u"render");
  TTextScriptHooks hooks;
  hooks.callTextHooks = [](const TKesObjRef&) { hookLog->push_back("compiled text"); };
  hooks.callRenderHooks = [](const TMatrix3&, const TKesObjRef&, const std::vector<TString>&,
                             const std::vector<int32_t>&, const TPoint&, int32_t, float) {
    hookLog->push_back("compiled render");
    // With 0 from the compiled hook the Lua render hook still gets its turn.
    return 0;
  };
  SetTextScriptHooks(hooks);
  THText& t = Show("One<p>Two", nullptr);
  const TMatrix3 identity;
  t.Draw(identity, 0.5f);
  t.ShowNextPage();
  t.ShowNextPage();
  // In "render 0 2 0.5" the 0 lines are due to the missing font manager, 2 is the alignment from
  // Show and 0.5 the alpha given to Draw.
  EXPECT_EQ(log, (std::vector<std::string>{"compiled text", "lua text", "started line", "position",
                                            "compiled render", "render 0 2 0.5", "compiled text", "lua text",
                                            "stopped line", "compiled text", "lua text"}));
}

// The render hook logs one entry for each draw that reaches it, so an unchanged count means that
// Draw returned before it.
TEST_F(TextPresentation, NothingIsDrawnWhenSuspendedEmptyOrElsewhere) {
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  StartLua("function render() record('render') return true end");
  SetTextRenderHook(u"render");
  const TMatrix3 identity;
  THText& t = Show("Hello", &h);
  t.Draw(identity, 1.0f);
  EXPECT_EQ(log.size(), 1u);
  t.SetSuspended(true);
  t.Draw(identity, 1.0f);
  EXPECT_EQ(log.size(), 1u);
  t.SetSuspended(false);
  TKesObjRef elsewhere = db().Make(table::Scenes, u"elsewhere", db().GetGameObject(), -1);
  // The text has a speaker, whose scene is no longer the current one, so the text is not drawn
  // until the link is put back.
  db().GetGameObject().SetLink(GameCurrentScene, elsewhere, false);
  t.Draw(identity, 1.0f);
  EXPECT_EQ(log.size(), 1u);
  db().GetGameObject().SetLink(GameCurrentScene, f.scene, false);
  t.SetStr(TextCurrentText, u"", kSetSilent);
  t.Draw(identity, 1.0f);
  EXPECT_EQ(log.size(), 1u);
  // A page of one line break is a page.
  t.SetStr(TextCurrentText, u"<br/>", kSetSilent);
  t.Draw(identity, 1.0f);
  EXPECT_EQ(log.size(), 2u);
}

// TextPosition is kept in scene coordinates, while the render hook gets the point on screen: the
// view's corner (400, 20) is taken off.
TEST_F(TextPresentation, ASpeakersTextIsDrawnWhereTheScrolledViewShowsTheSpeaker) {
  BuildRoom(false);
  THCharacter& h = Speaker({500, 150});
  textServices.view = TRect(400, 20, 400, 300);
  textServices.scene = TRect(0, 0, 800, 320);
  StartLua("function render(s, lines, widths, at) record('at ' .. at.x .. ',' .. at.y) return true end");
  SetTextRenderHook(u"render");
  THText& t = Show("Hello", &h);
  t.Draw(TMatrix3(), 1.0f);
  // Read after Draw, which is what places the text.
  const TPoint placed = t.GetPoint(TextPosition);
  ASSERT_GE(placed.x, 400) << "placed in the scene, inside the view";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "at " + std::to_string(placed.x - 400) + "," + std::to_string(placed.y - 20));
}

TEST_F(TextPresentation, APositionHookThatAnswersTrueKeepsThePosition) {
  StartLua("answer = true function position(s) return answer end");
  SetTextPositionHook(u"position");
  BuildRoom(false);
  THCharacter& h = Speaker({100, 150});
  THText& t = Show("Hello", &h);
  // A point that placement would not produce, so a later change is sure to be noticed.
  t.SetPoint(TextPosition, TPoint(1, 2), kSetSilent);
  t.UpdatePosition();
  EXPECT_EQ(t.GetPoint(TextPosition), TPoint(1, 2));
  // A position kept by the hook does not count as placed by the text itself; once the hook answers
  // false, the text is placed and IsPositioned turns true.
  EXPECT_FALSE(t.IsPositioned());
  ASSERT_TRUE(RunLuaString("answer = false"));
  t.UpdatePosition();
  EXPECT_TRUE(t.IsPositioned());
  // No frame: an empty rectangle at the origin, the text beside it.
  EXPECT_NE(t.GetPoint(TextPosition), TPoint(1, 2));
}

}  // namespace
}  // namespace chartest
