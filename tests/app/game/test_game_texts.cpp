// The game control's texts, dialogs, tweens and timers, and the reactions to
// the game object's fields.
#include <gtest/gtest.h>

#include "app/screen/cursor_control.h"
#include "app/shell/player_state.h"
#include "app/support/game_control_fixture.h"
#include "effects/tweens/easing.h"
#include "effects/tweens/field_tween.h"
#include "lua/host/lua_api.h"
#include "runtime/actions/game_services.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/texts.h"
#include "support/log_capture.h"

namespace game_texts_test {

using namespace apptest;

namespace {

// With linear easing the value after t ms is from + (to - from) * t / ms, so the expected numbers
// below can be worked out by hand: Linear(0, 10, 100) stands at 2.5 after 25 ms.
TTween Linear(double from, double to, double ms) {
  return TTween(from, to, ms, EasingFunction(kEaseLinearInOut), false, false);
}

// Builds a small game for each test: one room with a door, two characters that start at that door,
// and one language. The control's services are installed as well, so a test can go through the
// control itself or through the interfaces that actions, scenes and characters call.
class TextsTest : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    InstallGameControlServices(*control);
    control->realTexts = true;
    control->cursorShown = true;
    room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
    door = Make(table::Objects, room, SceneObjects, u"Door");
    hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
    hero.SetLink(CharacterStartObject, door, false);
    ghost = Make(table::Characters, Game(), GameCharacterLinks, u"Ghost");
    ghost.SetLink(CharacterStartObject, door, false);
    // The links must stand before CreateCharacters, which makes the runtime objects that Runtime
    // looks up. Hero is the first character here, and the dialog test relies on that when it gives
    // its cursor to hero.
    Game().SetLink(GameFirstCharacter, hero, false);
    ASSERT_TRUE(control->CreateCharacters());
    language = Make(table::Languages, Game(), GameLanguages, u"en");
    // Has to come before the first call of Text, which files its string under the language that is
    // current at that moment.
    SetCurrentLanguage(language);
    Game().SetInt(GameTextSpeed, 100, kSetSilent);
    // Drops what the set-up itself recorded, so the marks a test compares are its own. A failed
    // ASSERT in SetUp keeps the test body from running at all.
    Reset();
  }
  // Makes a text record with a single entry, in the current language. An empty string is allowed
  // and stands for a text with nothing to show.
  TKesObjRef Text(const char* text) {
    TKesObjRef t = Make(table::Texts, Game(), -1, u"line");
    TLanguageText e;
    e.text = TCompactString(text);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
    return t;
  }
  // Gives null when the control has no runtime object for the record. ShowText and
  // AddBackgroundText take a null speaker as a text nobody speaks, so a failed lookup would not
  // show up there.
  TGCharacter* Runtime(const TKesObjRef& c) { return control->FindCharacterOrNull(c); }
  // The ASSERT leaves only this helper, not the calling test: after a script error the test goes
  // on and its later checks may fail too.
  void Lua(const char* code) { ASSERT_TRUE(RunLuaString(code)) << code; }
  // Evaluates one expression by running it behind "return " and pops the single result, or the
  // error message, so the Lua stack keeps its height. lua_tonumber yields 0 for nil and for other
  // values that are not numbers, so an expected 0 does not prove that the variable exists. EXPECT
  // is used because ASSERT cannot stand in a function that returns a value.
  double LuaNumber(const char* expression) {
    lua_State* L = GetLuaState();
    std::string code = std::string("return ") + expression;
    EXPECT_EQ(luaL_dostring(L, code.c_str()), LUA_OK);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
  // luaL_ref pops the function and keeps it in the registry under a new number. Two calls for the
  // same function give two separate references, so each timer or tween gets its own.
  int32_t Reference(const char* function) {
    lua_State* L = GetLuaState();
    lua_getglobal(L, function);
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }
  // Moves the clock first and then updates, so the update sees the new time. The first update of a
  // test only sets the time reference and counts as a step of 0, which is why most tests begin
  // with a Frame(1) that adds nothing to the tweens.
  void Frame(int32_t ms) {
    now += static_cast<uint32_t>(ms);
    control->Update();
  }
  TKesObjRef room, door, hero, ghost, language;
};

// Counts the changes of one field of the object it listens to.
class TFieldWatch final : public TEventHandlerInterface {
 public:
  // The object gets the address of this watch, so the watch must stay where it is while
  // registered. It is meant to live as a local of one test.
  TFieldWatch(const TKesObjRef& object, int32_t field) : object_(object), field_(field) {
    object_.Get()->AddListener(this);
  }
  // Unregisters before the watch goes, since the object would otherwise call a destroyed listener.
  // object_ is still alive here because members are destroyed after the destructor's body.
  ~TFieldWatch() { object_.Get()->RemoveListener(this); }
  // The comparison adds 1 for the watched field and 0 for another one. Writes that are made
  // silently are not what this counts; it is there to show that a write notified.
  void OnFieldChanged(int32_t field, TKestraluneObject*) override { changes += field == field_; }
  int changes = 0;

 private:
  TKesObjRef object_;
  int32_t field_;
};

// ---- texts ----------------------------------------------------------------------

TEST_F(TextsTest, ShowTextMakesTheCurrentTextAndAnEmptyOneLeavesNone) {
  TKesObjRef hello = Text("Hello");
  control->ShowText(hello, Runtime(hero), TPoint(5, 5), 0, TKesObjRef());
  ASSERT_NE(control->GetCurrentText(), nullptr);
  // The control's pointer and the game object's link are two records of the same current text and
  // have to agree, both while it is shown and after it has gone.
  EXPECT_TRUE(Game().GetLink(GameCurrentText).Equals(*control->GetCurrentText()));
  EXPECT_TRUE(control->IsTextShown(hello));
  EXPECT_FALSE(control->IsFreeOfTextAndDialog());
  EXPECT_TRUE(control->IsCharacterTalking(hero));
  EXPECT_FALSE(control->IsCharacterTalking(ghost));
  // Also ends the text before it: showing the empty one removes "Hello" and then leaves nothing
  // current, so neither the pointer nor the link may still name the old text.
  control->ShowText(Text(""), nullptr, TPoint(5, 5), 0, TKesObjRef());
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(Game().GetLink(GameCurrentText).IsEmpty());
  EXPECT_TRUE(control->IsFreeOfTextAndDialog());
  EXPECT_FALSE(control->IsTextShown(hello));
}

TEST_F(TextsTest, BackgroundTextsOnePerSpeakerAndShowTextReplacesIt) {
  control->AddBackgroundText(Text("Hum"), Runtime(hero), TPoint(0, 0), 0, TKesObjRef());
  control->AddBackgroundText(Text("Again"), Runtime(hero), TPoint(0, 0), 0, TKesObjRef());
  control->AddBackgroundText(Text("Boo"), Runtime(ghost), TPoint(0, 0), 0, TKesObjRef());
  control->AddBackgroundText(Text("Wind"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  // Four calls leave three entries: one for hero, who was given two texts, one for ghost, and one
  // without a speaker.
  ASSERT_EQ(control->GetBackgroundTexts().size(), 3u);
  EXPECT_TRUE(control->IsCharacterTalking(hero));
  EXPECT_TRUE(control->IsFreeOfTextAndDialog());  // background texts do not block
  // The hero's background text gives way to its foreground text.
  control->ShowText(Text("Now listen"), Runtime(hero), TPoint(0, 0), 0, TKesObjRef());
  ASSERT_EQ(control->GetBackgroundTexts().size(), 2u);
  for (const auto& t : control->GetBackgroundTexts()) EXPECT_NE(t->GetSpeakerCharacter(), Runtime(hero));
  // A speaker of the current text gets no background text.
  control->AddBackgroundText(Text("Hum"), Runtime(hero), TPoint(0, 0), 0, TKesObjRef());
  EXPECT_EQ(control->GetBackgroundTexts().size(), 2u);
}

TEST_F(TextsTest, RemoveTextDeleteCurrentAndClearAll) {
  TKesObjRef boo = Text("Boo");
  control->AddBackgroundText(boo, Runtime(ghost), TPoint(0, 0), 0, TKesObjRef());
  TKesObjRef hello = Text("Hello");
  control->ShowText(hello, Runtime(hero), TPoint(0, 0), 0, TKesObjRef());
  // RemoveText takes the text record and finds it wherever it is shown. Here it is a background
  // text, so the current one must survive; the next call removes the current one in the same way.
  control->RemoveText(boo);
  EXPECT_TRUE(control->GetBackgroundTexts().empty());
  EXPECT_NE(control->GetCurrentText(), nullptr);
  control->RemoveText(hello);
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(Game().GetLink(GameCurrentText).IsEmpty());
  // Fills all three places, the current text, the background list and the object list, so that
  // ClearAllTexts has something to remove in each. The object text is accepted although this test
  // sets no scene.
  control->ShowText(hello, nullptr, TPoint(0, 0), 0, TKesObjRef());
  control->AddBackgroundText(boo, nullptr, TPoint(0, 0), 0, TKesObjRef());
  control->AddObjectText(Text("Sign"), door, TPoint(0, 0), 0, TKesObjRef());
  control->ClearAllTexts();
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(control->GetBackgroundTexts().empty());
  EXPECT_TRUE(control->GetObjectTexts().empty());
  EXPECT_TRUE(Game().GetLink(GameCurrentText).IsEmpty());
}

TEST_F(TextsTest, OneObjectTextPerOwnerAttachedToItsEntity) {
  THScene shown(room);
  // The control keeps only the address of this local scene, so the pointer is set back to null
  // before the scene goes out of scope.
  control->scene = &shown;
  TKesObjRef sign = Make(table::Objects, room, SceneObjects, u"Sign");
  control->AddObjectText(Text("One"), door, TPoint(0, 0), 0, TKesObjRef());
  control->AddObjectText(Text("Two"), door, TPoint(0, 0), 0, TKesObjRef());
  control->AddObjectText(Text("Three"), sign, TPoint(0, 0), 0, TKesObjRef());
  // Three calls but two owners: the second text for the door does not add an entry. The door's
  // entry stays before the sign's, which the index 0 below depends on.
  ASSERT_EQ(control->GetObjectTexts().size(), 2u);
  EXPECT_TRUE(control->GetObjectTexts()[0]->GetLink(TextOwner).Equals(door));
  control->RemoveObjectText(door);
  ASSERT_EQ(control->GetObjectTexts().size(), 1u);
  EXPECT_TRUE(control->GetObjectTexts()[0]->GetLink(TextOwner).Equals(sign));
  control->scene = nullptr;
}

TEST_F(TextsTest, AttachTextToEntityMovesTheComponentAndReattachStopsAtTheFirstMatch) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = world.CreateEntity();
  // Two different owners are needed to have two texts at once, since one owner holds a single
  // object text.
  control->AddObjectText(Text("One"), hero, TPoint(0, 0), 0, TKesObjRef());
  control->AddObjectText(Text("Two"), ghost, TPoint(0, 0), 0, TKesObjRef());
  // Borrowed pointers: the control's list owns the texts, so these are valid only until
  // ClearAllTexts below.
  THText* one = control->GetObjectTexts()[0].get();
  THText* two = control->GetObjectTexts()[1].get();
  control->AttachTextToEntity(e, one);
  ASSERT_NE(world.TryGet<RText>(e), nullptr);
  EXPECT_EQ(world.TryGet<RText>(e)->text, one);
  EXPECT_TRUE(world.Has<ERenderable>(e));
  EXPECT_EQ(one->GetEntity(), e);
  // An entity has one text component, so the second text takes the place of the first. The first
  // must also lose its own record of the entity, or two texts would claim the same one.
  control->AttachTextToEntity(e, two);
  EXPECT_EQ(world.TryGet<RText>(e)->text, two);
  EXPECT_EQ(one->GetEntity(), TGText::kNoTextEntity);
  EXPECT_EQ(two->GetEntity(), e);
  // The texts go first, while the entity that the second one is attached to still exists.
  control->ClearAllTexts();
  world.DestroyEntity(e);
}

TEST_F(TextsTest, ReattachObjectTextsTakesOnlyTheFirstSceneObjectWithAnEntity) {
  TKesObjRef sign = Make(table::Objects, room, SceneObjects, u"Sign");
  THScene shown(room);
  // Gives the room's objects their entities. The sign has to be created before this, or FindEntity
  // would have nothing for it.
  shown.BuildObjects();
  control->scene = &shown;
  ASSERT_NE(shown.FindEntity(door), kNoEntity);
  ASSERT_NE(shown.FindEntity(sign), kNoEntity);
  control->AddObjectText(Text("Char"), hero, TPoint(0, 0), 0, TKesObjRef());  // not a scene object
  control->AddObjectText(Text("Door"), door, TPoint(0, 0), 0, TKesObjRef());
  control->AddObjectText(Text("Sign"), sign, TPoint(0, 0), 0, TKesObjRef());
  // Undoes whatever attachment AddObjectText made by itself, so the entities checked below can
  // come from ReattachObjectTexts alone.
  for (const auto& t : control->GetObjectTexts()) t->DetachFromEntity();
  // Goes through the texts in order: the hero's has no scene object and is passed over, the door's
  // is attached, and there the search ends, so the sign's stays without an entity.
  control->ReattachObjectTexts();
  EXPECT_EQ(control->GetObjectTexts()[1]->GetEntity(), shown.FindEntity(door));
  EXPECT_EQ(control->GetObjectTexts()[2]->GetEntity(), TGText::kNoTextEntity);
  control->ClearAllTexts();
  control->scene = nullptr;
}

TEST_F(TextsTest, SkipTextPagesAndEndsTheTextUnlessTheCursorIsHidden) {
  control->ShowText(Text("One<p>Two"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  ASSERT_NE(control->GetCurrentText(), nullptr);
  // Written silently, so no reaction runs: SkipText has to look at the field itself. With the
  // cursor hidden the first skip does nothing and page "One" stays.
  Game().SetBool(GameHideCursor, true, kSetSilent);
  control->SkipText();
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"One"));
  Game().SetBool(GameAlwaysAllowSkipText, true, kSetSilent);
  // The <p> splits the text into two pages. This skip turns to the second page, and the next one,
  // on the last page, ends the text and clears the game's link.
  control->SkipText();
  ASSERT_NE(control->GetCurrentText(), nullptr);
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"Two"));
  control->SkipText();
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(Game().GetLink(GameCurrentText).IsEmpty());
}

TEST_F(TextsTest, AClickWithAHiddenCursorPagesTheText) {
  control->ShowText(Text("One<p>Two"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  // Hides the cursor in the control without setting GameHideCursor, which is the case where a
  // click may page without the game's permission.
  control->cursorShown = false;
  control->MouseButton(TPoint(0, 0), 9);  // only 4 and 2 count
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"One"));
  control->MouseButton(TPoint(0, 0), 4);
  ASSERT_NE(control->GetCurrentText(), nullptr);
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"Two"));
  control->MouseButton(TPoint(0, 0), 2);
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  // Hidden by GameHideCursor, the text pages only when skipping is always
  // allowed.
  control->ShowText(Text("One<p>Two"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  Game().SetBool(GameHideCursor, true, kSetSilent);
  // The same click as before, but now the game's field hides the cursor, so page "One" must stay
  // until GameAlwaysAllowSkipText is set.
  control->MouseButton(TPoint(0, 0), 4);
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"One"));
  Game().SetBool(GameAlwaysAllowSkipText, true, kSetSilent);
  control->MouseButton(TPoint(0, 0), 4);
  ASSERT_NE(control->GetCurrentText(), nullptr);
  EXPECT_EQ(control->GetCurrentText()->GetStr(TextCurrentText), TString(u"Two"));
}

TEST_F(TextsTest, UpdateAndDrawRemoveFinishedTexts) {
  control->AddBackgroundText(Text("Hm"), Runtime(ghost), TPoint(0, 0), 0, TKesObjRef());
  control->ShowText(Text("Hi"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  EXPECT_TRUE(control->DrawTexts());
  ASSERT_EQ(control->GetBackgroundTexts().size(), 1u);
  // Far past any reading time: both end, the current one in the update, the
  // background one at the next draw.
  for (int i = 0; i < 40; ++i) Frame(250);
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  EXPECT_TRUE(Game().GetLink(GameCurrentText).IsEmpty());
  // The update leaves the finished background text in its list. DrawTexts is what removes it, and
  // returns false because nothing is left to draw.
  EXPECT_EQ(control->GetBackgroundTexts().size(), 1u);
  EXPECT_FALSE(control->DrawTexts());
  EXPECT_TRUE(control->GetBackgroundTexts().empty());
}

// ---- dialogs -------------------------------------------------------------------------

TEST_F(TextsTest, DialogStartAndEndChangeTheCursor) {
  TKesObjRef talkCursor = Make(table::Cursors, Game(), -1, u"TalkCursor");
  // The cursor of a dialog comes from the character, here hero, and not from the dialog record.
  hero.SetLink(CharacterDialogCursor, talkCursor, false);
  TKesObjRef dialog = Make(table::Dialogs, Game(), -1, u"Talk");
  control->StartDialog(dialog);
  EXPECT_TRUE(control->IsDialogRunning());
  EXPECT_TRUE(Game().GetLink(GameDialog).Equals(dialog));
  EXPECT_FALSE(control->IsFreeOfTextAndDialog());
  control->StartDialog(Make(table::Dialogs, Game(), -1, u"Other"));  // one runs: ignored
  EXPECT_TRUE(control->GetDialogObject().Equals(dialog));
  // Drawing a running dialog brings the cursor back if it was hidden, because the player needs it
  // to choose.
  control->cursorShown = false;
  EXPECT_TRUE(control->DrawDialog());
  EXPECT_TRUE(control->cursorShown);
  // Gives EndDialog something to go back to: the cursor of the active command, which shows as
  // "select cursor Walk" at the end of the marks below.
  Game().SetLink(GameActiveCommand, Make(table::Buttons, Game(), -1, u"Walk"), false);
  control->EndDialog();
  EXPECT_FALSE(control->IsDialogRunning());
  EXPECT_TRUE(Game().GetLink(GameDialog).IsEmpty());
  EXPECT_FALSE(control->DrawDialog());
  // The order tells which call did what: StartDialog selects the dialog's cursor, DrawDialog shows
  // it, EndDialog selects the command's. The ignored second dialog and the draw after the end add
  // no mark.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"select cursor TalkCursor", "cursor shown", "select cursor Walk"}));
  Reset();
  control->EndDialog();  // none runs
  EXPECT_TRUE(Marks().empty());
}

// ---- resolution and mouse -----------------------------------------------------------

TEST_F(TextsTest, TheResolutionComesFromTheGameUnlessTheStartUpOverridesIt) {
  // A silent write does not reach the control, so the new size counts only after UpdateResolution.
  Game().SetPoint(GameWindowResolution, TPoint(800, 600), kSetSilent);
  control->UpdateResolution();
  EXPECT_EQ(control->GetResolution(), TPoint(800, 600));
  EXPECT_EQ(control->GetWidth(), 800) << "the paint control is initialised with it";
  EXPECT_EQ(control->GetHeight(), 600);
  control->SetResolutionOverride(TPoint(1024, 768));
  control->UpdateResolution();
  EXPECT_EQ(control->GetResolution(), TPoint(1024, 768));
  EXPECT_EQ(control->GetWidth(), 1024);
  // A half-given override is none.
  control->SetResolutionOverride(TPoint(1024, 0));
  // With a height of 0 the whole override is dropped, so the width of 1024 is not mixed with the
  // game's height: the result is 800 x 600 again.
  control->UpdateResolution();
  EXPECT_EQ(control->GetResolution(), TPoint(800, 600));
}

TEST_F(TextsTest, RefreshMousePositionMovesAgainOnlyAfterAFirstMove) {
  control->markMouse = true;
  control->RefreshMousePosition();
  EXPECT_TRUE(Marks().empty()) << "no position yet";
  // Gives the control a position to repeat. The mark of this move is cleared by Reset, so the one
  // checked next comes from the refresh.
  control->MouseMove(TPoint(5, 6));
  Reset();
  control->RefreshMousePosition();
  EXPECT_EQ(Marks(), std::vector<std::string>{"move 5,6"});
  // The scenes' call reaches it too.
  Reset();
  GetSceneGameServices().RefreshMousePosition();
  EXPECT_EQ(Marks(), std::vector<std::string>{"move 5,6"});
}

// ---- tweens and timers -----------------------------------------------------------

TEST_F(TextsTest, FieldTweensByKind) {
  TKesObjRef target = door;
  struct Row {
    int32_t field;
    int32_t kind;
  } rows[] = {{ObjectDirection, kFieldInt}, {ObjectScale, kFieldFloat}, {ObjectPosition, kFieldPoint}};
  // Checks the test's own assumption first: the three fields must be of an int, a float and a
  // point kind, or the branches meant here would not be reached.
  for (const Row& r : rows) ASSERT_EQ(target.GetFieldKind(r.field), r.kind) << r.field;
  ASSERT_EQ(Game().GetFieldKind(GameDescription), kFieldString);
  Game().SetStr(GameDescription, TString(u"keep"), kSetSilent);
  control->AddFieldTween({Linear(0, 10, 100), PlaceholderTween(), target, ObjectDirection});
  control->AddFieldTween({Linear(0, 1, 100), PlaceholderTween(), target, ObjectScale});
  // A point field takes both tweens, the first for x and the second for y. The fields with one
  // value pass a placeholder as the second.
  control->AddFieldTween({Linear(0, 100, 100), Linear(50, 0, 100), target, ObjectPosition});
  control->AddFieldTween({Linear(0, 100, 100), PlaceholderTween(), Game(), GameDescription});
  control->AddFieldTween({Linear(0, 100, 100), PlaceholderTween(), TKesObjRef(), ObjectDirection});  // ignored
  // Five calls, four entries: the one without an object is refused, while the one on a string
  // field is accepted and dropped only when it is first stepped.
  ASSERT_EQ(control->GetFieldTweens().size(), 4u);
  Frame(1);  // the time reference
  // A quarter of the 100 ms: 10 * 0.25 = 2.5 for the direction, and 50 - 50 * 0.25 = 37.5 for y.
  // Integer fields cut the fraction off.
  Frame(25);
  EXPECT_EQ(target.GetInt(ObjectDirection), 2);  // 2.5 truncated
  EXPECT_FLOAT_EQ(target.GetFloat(ObjectScale), 0.25f);
  EXPECT_EQ(target.GetPoint(ObjectPosition), TPoint(25, 37));  // 37.5 truncated
  EXPECT_EQ(Game().GetStr(GameDescription), TString(u"keep"));
  EXPECT_EQ(control->GetFieldTweens().size(), 3u);  // the string one went at once
  // A new tween of the same object and field replaces the old one.
  control->AddFieldTween({Linear(100, 200, 100), PlaceholderTween(), target, ObjectDirection});
  EXPECT_EQ(control->GetFieldTweens().size(), 3u);
  // The new direction tween gets its own full 100 ms and ends at 200. The scale and position
  // tweens are at 125 of 100 ms and are held to their end values, so (100, 0), and all three leave
  // the list.
  Frame(100);
  EXPECT_EQ(target.GetInt(ObjectDirection), 200);
  EXPECT_EQ(target.GetPoint(ObjectPosition), TPoint(100, 0));
  EXPECT_TRUE(control->GetFieldTweens().empty());
}

TEST_F(TextsTest, VariableTweensSetDottedNamesAndGlobalsExactly) {
  // The table must exist for "a.b" to be set, but the field b need not. The global ab shares its
  // first letter and shows that the dotted name is not mixed up with it.
  Lua("a = {} ab = 0");
  control->AddVariableTween(Linear(0, 2e-7, 2), "a.b");
  control->AddVariableTween(Linear(0, 1e10, 2), "ab");
  Frame(1);
  Frame(1);
  // Half way: 1e-7, which "%f" would have printed as 0.000000.
  EXPECT_EQ(LuaNumber("a.b"), 1e-7);
  EXPECT_EQ(LuaNumber("ab"), 5e9);
  // Setting "a.b" must change a field of the table and leave the table itself in place.
  Lua("assert(type(a) == 'table')");
  Frame(1);
  EXPECT_EQ(LuaNumber("a.b"), 2e-7);
  EXPECT_TRUE(control->GetVariableTweens().empty());
}

TEST_F(TextsTest, VariableTweenNamesThatAreNotLuaNamesAreRefused) {
  TLogCapture log(kLogError);
  for (const char* bad : {"", "a..b", ".a", "a.", "1a", "a b", "a=1 os.exit()", "a.b[1]", "a.1"})
    control->AddVariableTween(Linear(0, 1, 10), bad);
  EXPECT_TRUE(control->GetVariableTweens().empty());
  // One message for each of the nine names above. Each part between dots has to begin with a
  // letter or an underscore and go on with letters, digits or underscores.
  EXPECT_EQ(log.Count("A tween needs a Lua variable name"), 9);
  for (const char* good : {"a", "_x", "a.b.c", "A1.b_2"}) control->AddVariableTween(Linear(0, 1, 10), good);
  // No frame runs here, so "a.b.c" is accepted although no such tables exist: the name is checked
  // when the tween is added, the tables only when it writes.
  EXPECT_EQ(control->GetVariableTweens().size(), 4u);
  // The same name replaces.
  control->AddVariableTween(Linear(0, 1, 10), "a");
  EXPECT_EQ(control->GetVariableTweens().size(), 4u);
}

TEST_F(TextsTest, AVariableTweenOnAMissingTableLogsAndEnds) {
  TLogCapture log(kLogError);
  // The name is well formed and gets past the check. Writing it then fails, because "missing" is
  // nil and cannot take a field; the error is logged and not passed on.
  control->AddVariableTween(Linear(0, 1, 1), "missing.b");
  Frame(1);
  Frame(1);
  EXPECT_TRUE(control->GetVariableTweens().empty());
  EXPECT_TRUE(log.Has("missing.b"));
}

TEST_F(TextsTest, CallbackTweensGetTheValueAndAreReleasedWhenFinished) {
  Lua("seen = {} function cb(v) seen[#seen + 1] = v end");
  control->AddCallbackTween(Linear(0, 10, 20), Reference("cb"));
  Frame(1);  // the time reference: a step of 0
  Frame(10);
  Frame(10);
  Frame(10);
  // Four frames but three calls: 0 at the time reference, 5 after 10 ms, and 10 at the end. The
  // tween is gone by the fourth frame.
  EXPECT_EQ(LuaNumber("#seen"), 3);
  EXPECT_EQ(LuaNumber("seen[1]"), 0);
  EXPECT_EQ(LuaNumber("seen[2]"), 5);
  EXPECT_EQ(LuaNumber("seen[3]"), 10);
  EXPECT_EQ(control->GetTweenCount(), 0u);
}

TEST_F(TextsTest, ZeroMillisecondTimersRunInTheNextFrame) {
  Lua("runs = 0 function later() runs = runs + 1 end");
  control->AddDelayedCallback(0, Reference("later"));
  control->AddDelayedCode(0, "runs = runs + 10");
  control->AddDelayedCode(30, "runs = runs + 100");
  // Adding a timer of 0 ms must not run it on the spot; it waits for the next update.
  EXPECT_EQ(LuaNumber("runs"), 0);
  Frame(1);
  // 1 from the function and 10 from the code string. Both run in the very first frame, although
  // its step is 0, while the 30 ms one waits until 20 + 10 ms have passed.
  EXPECT_EQ(LuaNumber("runs"), 11);
  Frame(20);
  EXPECT_EQ(LuaNumber("runs"), 11);
  Frame(10);
  EXPECT_EQ(LuaNumber("runs"), 111);
  EXPECT_EQ(control->GetTweenCount(), 0u);
}

TEST_F(TextsTest, CallbacksThatAddRecordsDuringTheStepWaitForTheNextFrame) {
  // Each call of `again` schedules another one and a tween of x: nothing
  // added inside the step runs in that step, and nothing is skipped.
  static TextsTest* self = nullptr;
  // lua_register takes a plain C function, and a lambda can be one only if it captures nothing, so
  // the fixture is handed over through a static pointer. It is cleared at the end so that it never
  // points to a finished test.
  self = this;
  lua_register(GetLuaState(), "schedule", [](lua_State* L) -> int {
    lua_getglobal(L, "again");
    self->control->AddDelayedCallback(0, luaL_ref(L, LUA_REGISTRYINDEX));
    self->control->AddVariableTween(Linear(0, 1, 1000), "x");
    self->control->AddDelayedCode(0, "calls = calls + 1000");
    return 0;
  });
  Lua("calls = 0 x = 0 function again() calls = calls + 1 schedule() end");
  control->AddDelayedCallback(0, Reference("again"));
  control->AddDelayedCallback(0, Reference("again"));
  Frame(1);
  EXPECT_EQ(LuaNumber("calls"), 2);
  EXPECT_EQ(control->GetVariableTweens().size(), 1u);  // the same name twice: one
  Frame(1);
  // The first frame ran both callbacks, and each added one more callback and one code string. The
  // second frame runs those four: 2 + 2 * 1000 + 2 = 2004. What they add in turn waits for a third
  // frame.
  EXPECT_EQ(LuaNumber("calls"), 2 + 2000 + 2);
  EXPECT_EQ(control->GetVariableTweens().size(), 1u);
  self = nullptr;
}

TEST_F(TextsTest, TweensWaitWhileTheEngineUpdateIsPaused) {
  Lua("runs = 0");
  control->AddDelayedCode(0, "runs = runs + 1");
  control->SetEngineUpdatePaused(true);
  Frame(1);
  Frame(1);
  // The pause holds the timer back but does not lose it: it runs in the first frame after the
  // pause ends.
  EXPECT_EQ(LuaNumber("runs"), 0);
  control->SetEngineUpdatePaused(false);
  Frame(1);
  EXPECT_EQ(LuaNumber("runs"), 1);
}

TEST_F(TextsTest, TheFieldTweenServiceOfActionsStartsALinearTween) {
  // Takes plain start and end values and builds the tween itself: from 0 to 2 in 100 ms gives 1
  // after 50.
  GetActionGameServices().AddFieldTween(door, ObjectScale, 0, 2, 100);
  Frame(1);
  Frame(50);
  EXPECT_FLOAT_EQ(door.GetFloat(ObjectScale), 1.0f);
}

// ---- field reactions ------------------------------------------------------------------

TEST_F(TextsTest, FieldChangesOfTheGameObject) {
  // From here on the control listens to the game object, so a write with kSetNotify, or a link set
  // with true, reaches its reaction. Silent writes still only store the value.
  control->Attach();
  TKesObjRef game = Game();
  Reset();

  game.SetInt(GameHoldTime, 777, kSetNotify);
  EXPECT_EQ(PlayerState.HoldTime, 777);
  // The field is in thousandths: 1500 becomes a speed of 1.5.
  game.SetInt(GameScrollSpeed, 1500, kSetNotify);
  EXPECT_FLOAT_EQ(control->GetEdgeScrollSpeed(), 1.5f);
  // Set to false first and silently, so the true found below can only come from the reaction to
  // the new point.
  game.SetBool(GameScrollTo, false, kSetSilent);
  game.SetPoint(GameScrollToPoint, TPoint(40, 0), kSetNotify);
  EXPECT_TRUE(game.GetBool(GameScrollTo));

  // Force and speed are stored silently so that the notified GameQuake starts the shake with both
  // in place. A speed of 0 is raised to an interval of 1.
  game.SetInt(GameQuakeForce, 6, kSetSilent);
  game.SetInt(GameQuakeSpeed, 0, kSetSilent);
  game.SetBool(GameQuake, true, kSetNotify);
  EXPECT_TRUE(control->IsShaking());
  EXPECT_EQ(control->GetShakeInterval(), 1);
  game.SetBool(GameQuake, false, kSetNotify);
  EXPECT_FALSE(control->IsShaking());

  Reset();
  game.SetBool(GameHideCursor, true, kSetNotify);
  game.SetBool(GameHideCursor, false, kSetNotify);
  // With no speaker and an ordinary cursor, the text itself hides the cursor and its removal shows
  // it again, which gives the second pair of marks.
  control->ShowText(Text("Hi"), nullptr, TPoint(0, 0), 0, TKesObjRef());
  control->DeleteCurrentText();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"cursor hidden", "cursor shown", "cursor hidden", "cursor shown"}));
  // Not while a transition runs.
  Reset();
  control->transition = true;
  game.SetBool(GameHideCursor, true, kSetNotify);
  EXPECT_TRUE(Marks().empty());
  control->transition = false;
  game.SetBool(GameHideCursor, false, kSetSilent);

  Reset();
  TKesObjRef other = Make(table::Scenes, game, GameSceneLinks, u"Cellar");
  game.SetLink(GameCurrentScene, other, true);
  EXPECT_EQ(Marks(), std::vector<std::string>{"change Cellar 1 0"});

  // The current character: the other one becomes current; its scene differs
  // from nothing shown, so the scene changes with kind 1.
  Reset();
  game.SetLink(GameCurrentCharacter, ghost, true);
  EXPECT_EQ(control->GetCurrentCharacter(), Runtime(ghost));
  game.SetLink(GameScrollCharacter, hero, true);
  EXPECT_EQ(control->GetScrollCharacter(), Runtime(hero));

  // The active command (the cursor component's reaction): its interface takes it.
  TKesObjRef bar = Make(table::Interfaces, game, GameInterfaces, u"Bar");
  TKesObjRef look = Make(table::Buttons, bar, InterfaceButtons, u"Look");
  game.SetLink(GameActiveCommand, look, true);
  EXPECT_TRUE(bar.GetLink(InterfaceActiveCommand).Equals(look));

  // The used item goes to the interaction, which hangs a picked one at the
  // cursor.
  TKesObjRef key = Make(table::Objects, game, GameItems, u"Key");
  key.SetBool(ObjectIsItem, true, kSetSilent);
  TCursorControl* cursor = control->GetCursorControl();
  // The flag has to be in place before the link is set, because the reaction to GameUsedItem runs
  // at once and looks at it to decide whether the item hangs at the cursor.
  game.SetBool(GameUsedItemPicked, true, kSetSilent);
  game.SetLink(GameUsedItem, key, true);
  EXPECT_TRUE(cursor->HasHeldItem());
  // Only the picture at the cursor goes; the item stays the used one, as the link below shows.
  game.SetBool(GameUsedItemPicked, false, kSetNotify);
  EXPECT_FALSE(cursor->HasHeldItem());
  EXPECT_TRUE(game.GetLink(GameUsedItem).Equals(key));
}

TEST_F(TextsTest, MoreFieldsOfTheGameObjectAgainstTheirReactions) {
  control->Attach();
  TKesObjRef game = Game();
  THScene shown(room);
  shown.BuildObjects();
  control->scene = &shown;

  // The saved object becomes the interaction's saved entity, through the
  // shown scene's objects.
  game.SetLink(GameSavedObject, door, true);
  EXPECT_EQ(control->GetInteraction().GetSavedEntity(), shown.FindEntity(door));
  ASSERT_NE(shown.FindEntity(door), kNoEntity);
  game.ClearLink(GameSavedObject, true);
  EXPECT_EQ(control->GetInteraction().GetSavedEntity(), kNoEntity);

  game.SetPoint(GameScrollPosition, TPoint(40, 25), kSetNotify);
  ASSERT_NE(shown.GetSceneScroll(), nullptr);
  EXPECT_FLOAT_EQ(shown.GetSceneScroll()->scrollX, 40.0f);
  EXPECT_FLOAT_EQ(shown.GetSceneScroll()->scrollY, 25.0f);

  TKesObjRef other = Make(table::Languages, game, GameLanguages, u"de");
  // The two languages are kept apart: the standard language sets the one for texts, the speech
  // language its own, and both are held as object ids.
  game.SetLink(GameStandardLanguage, other, true);
  EXPECT_EQ(GetCurrentLanguage(), other.GetId().GetObjectId());
  game.SetLink(GameSpeechLanguage, language, true);
  EXPECT_EQ(GetSpeechLanguage(), language.GetId().GetObjectId());

  // The quake's three fields; a force of 0 shakes by nothing.
  game.SetInt(GameQuakeForce, 0, kSetSilent);
  game.SetInt(GameQuakeSpeed, 20, kSetSilent);
  game.SetBool(GameQuake, true, kSetNotify);
  EXPECT_TRUE(control->IsShaking());
  EXPECT_EQ(control->GetShakeOffset(), TPoint(0, 0));
  EXPECT_EQ(control->GetShakeInterval(), 20);
  game.SetInt(GameQuakeSpeed, 40, kSetNotify);
  EXPECT_EQ(control->GetShakeInterval(), 40) << "a running quake takes the new speed";
  game.SetBool(GameQuake, false, kSetNotify);
  game.SetInt(GameQuakeSpeed, 60, kSetNotify);
  EXPECT_FALSE(control->IsShaking()) << "a speed without a quake starts none";

  // Each default bus makes the sounds find their buses again.
  sound->calls.clear();
  TKesObjRef bus = Make(table::AudioBusses, game, -1, u"Bus");
  for (int32_t field : {GameDefaultSpeechBus, GameDefaultSoundBus, GameWalksoundBus, GameDefaultMusicBus})
    game.SetLink(field, bus, true);
  // One rebinding per field, four in all, although the four fields get the same bus.
  EXPECT_EQ(sound->Count("rebind mixers"), 4);
  control->scene = nullptr;
}

}  // namespace

namespace {

TEST_F(TextsTest, TheActionServicesReachTheTextsDialogsAndTweens) {
  TActionGameServices& services = GetActionGameServices();
  TKesObjRef hello = Text("Hello");
  // The services take the character's record, not its runtime object, and look that up themselves.
  // They answer true when the request was carried out.
  EXPECT_TRUE(services.ShowText(hello, hero, TPoint(1, 1), 0, TKesObjRef()));
  EXPECT_TRUE(services.IsTextShown(hello));
  EXPECT_TRUE(services.IsCharacterTalking(hero));
  EXPECT_FALSE(services.IsFreeOfTextAndDialog());
  EXPECT_TRUE(services.AddBackgroundText(Text("Boo"), ghost, TPoint(1, 1), 0, TKesObjRef()));
  EXPECT_EQ(control->GetBackgroundTexts().size(), 1u);
  EXPECT_TRUE(services.AddObjectText(Text("Sign"), door, TPoint(1, 1), 0, TKesObjRef()));
  EXPECT_EQ(control->GetObjectTexts().size(), 1u);
  EXPECT_TRUE(services.RemoveObjectText(door));
  EXPECT_TRUE(control->GetObjectTexts().empty());
  EXPECT_TRUE(services.SkipText());
  EXPECT_EQ(control->GetCurrentText(), nullptr);
  TKesObjRef dialog = Make(table::Dialogs, Game(), -1, u"Talk");
  EXPECT_TRUE(services.StartDialogForAction(dialog));
  EXPECT_TRUE(control->IsDialogRunning());
  EXPECT_TRUE(services.EndDialogForAction());
  EXPECT_FALSE(control->IsDialogRunning());
  // Without an object there is nothing to tween, and the caller is told so by false.
  EXPECT_FALSE(services.AddPointFieldTween(TKesObjRef(), ObjectPosition, TPoint(0, 0), TPoint(10, 10), 10));
  EXPECT_TRUE(services.AddPointFieldTween(door, ObjectPosition, TPoint(0, 0), TPoint(10, 20), 10));
  Frame(1);
  Frame(5);
  EXPECT_EQ(door.GetPoint(ObjectPosition), TPoint(5, 10));
}

// ---- the services the runtime calls ------------------------------------------------

TEST_F(TextsTest, ACharactersCommentIsShownAsItsText) {
  TKesObjRef comment = Text("Not now.");
  GetCharacterServices().ShowText(hero, TTextRef(comment), 0);
  EXPECT_TRUE(control->IsTextShown(comment));
  EXPECT_TRUE(control->IsCharacterTalking(hero));
  EXPECT_FALSE(control->IsCharacterTalking(ghost));
  // A null text shows nothing and keeps the current one.
  GetCharacterServices().ShowText(ghost, TTextRef(), 0);
  EXPECT_TRUE(control->IsTextShown(comment));
}

TEST_F(TextsTest, TheCharacterAudioBusesRebindTheMixers) {
  // Set-up may already have rebound the mixers, so only the difference is checked.
  const int before = sound->Count("rebind mixers");
  GetCharacterServices().ApplyCharacterAudioBuses();
  EXPECT_EQ(sound->Count("rebind mixers"), before + 1);
}

TEST_F(TextsTest, ResetInteractionForgetsTheHoveredObjectAndTheUsedItem) {
  TKesObjRef key = Make(table::Objects, room, SceneObjects, u"Key");
  // All four fields are filled silently, so what the reset finds is exactly this state and no
  // reaction has changed it beforehand.
  Game().SetLink(GameCurrentObject, door, false);
  Game().SetLink(GameSavedObject, door, false);
  Game().SetLink(GameUsedItem, key, false);
  Game().SetBool(GameUsedItemPicked, true, kSetSilent);
  GetActionGameServices().ResetInteraction();
  EXPECT_TRUE(Game().GetLink(GameCurrentObject).IsEmpty());
  EXPECT_TRUE(Game().GetLink(GameSavedObject).IsEmpty());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).IsEmpty());
  EXPECT_FALSE(Game().GetBool(GameUsedItemPicked));
  EXPECT_EQ(control->GetInteraction().GetHoveredEntity(), kNoEntity);
}

// Every field tween writes with notification, whoever started it, so the
// runtime object of a tweened position follows it.
TEST_F(TextsTest, FieldTweensOfActionsAndScriptsNotifyTheirObject) {
  TFieldWatch watch(door, ObjectOffset);
  // Run before the tween is added, so the Frame(50) below counts in full: half of 100 ms, hence
  // (5, 10).
  Frame(0);  // the update's time reference
  ASSERT_TRUE(GetActionGameServices().AddPointFieldTween(door, ObjectOffset, TPoint(0, 0), TPoint(10, 20), 100));
  Frame(50);
  EXPECT_EQ(door.GetPoint(ObjectOffset), TPoint(5, 10));
  EXPECT_EQ(watch.changes, 1);
  // A script's tween reaches the game control through the installed sink
  // and replaces the running one on the same field.
  ASSERT_NE(GetFieldTweenSink(), nullptr);
  // Gives no start value: the tween begins where the field stands, at (5, 10). The time is in
  // seconds, so 0.1 is 100 ms and half of it gives x = 5 + 100 / 2 = 55.
  KesObjToPoint(door, ObjectOffset, TPoint(105, 10), 0.1f, kEaseLinearInOut);
  ASSERT_EQ(control->GetFieldTweens().size(), 1u);
  Frame(50);
  EXPECT_EQ(door.GetPoint(ObjectOffset), TPoint(55, 10));
  // One more change for one more frame: the replaced tween no longer writes, or the count would be
  // 3.
  EXPECT_EQ(watch.changes, 2);
  Frame(50);
  EXPECT_EQ(door.GetPoint(ObjectOffset), TPoint(105, 10));
  EXPECT_TRUE(control->GetFieldTweens().empty());
  // Takes the sink away again, so scripts have no control to send tweens to after this.
  UninstallGameControlServices();
  EXPECT_EQ(GetFieldTweenSink(), nullptr);
}

}  // namespace

}  // namespace game_texts_test
