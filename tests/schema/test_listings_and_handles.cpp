/*
 * Checks the text listings of the schema tables and the typed handles laid over plain object
 * references. Each test builds its own TGameDb, makes objects and sets fields through TKesObjRef,
 * then calls a dump function or wraps the same object in a handle such as TCharacterRef. What a
 * handle changes is read back through the plain fields, so both must act on one stored object.
 * Command names, the random sequence and the current language are set through free functions and
 * not on a database, so a test sets them before it relies on them.
 */
#include <gtest/gtest.h>

#include "foundation/text/text_convert.h"
#include "schema/debug_dumps.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace listings_and_handles_test {

using namespace schema::id;
using gametest::TGameDb;

namespace {
// The dump function appends to an empty list, and the range constructor turns each TString into a
// std::u16string, which gtest can compare with literals.
std::vector<std::u16string> Lines(void (*dump)(std::vector<TString>&, const TKestralune&), const TKestralune& db) {
  std::vector<TString> lines;
  dump(lines, db);
  return {lines.begin(), lines.end()};
}
}  // namespace

// An empty table gives one sentence in place of the heading, not an empty list. For characters
// just the number of lines is checked.
TEST(Listings, EmptyTables) {
  TGameDb db;
  EXPECT_EQ(Lines(DumpScenes, db), std::vector<std::u16string>{u"This Game Has No Scenes"});
  EXPECT_EQ(Lines(DumpConditions, db), std::vector<std::u16string>{u"This Game Has No Conditions"});
  EXPECT_EQ(Lines(DumpValues, db), std::vector<std::u16string>{u"This Game Has No Values"});
  EXPECT_EQ(Lines(DumpCharacters, db).size(), 1u);
}

TEST(Listings, SortedByNameWithExactText) {
  TGameDb db;
  // "b" is made before "a", so the expected order below shows sorting by name and not by creation
  // or id.
  TKesObjRef b = db.Make(schema::table::Scenes, u"b");
  TKesObjRef a = db.Make(schema::table::Scenes, u"a");
  a.SetBool(SceneIsMenu, true, kSetNotifyIfChanged);
  a.SetInt(SceneBrightness, 80, kSetNotifyIfChanged);
  a.SetPath(SceneBackgroundMusic, u"music\\theme.ogg", kSetNotifyIfChanged);
  a.SetInt(SceneMusicVolume, 70, kSetNotifyIfChanged);
  a.SetInt(SceneMusicBalance, -5, kSetNotifyIfChanged);
  b.SetInt(SceneBrightness, 100, kSetNotifyIfChanged);
  b.SetInt(SceneMusicVolume, 0, kSetNotifyIfChanged);
  b.SetInt(SceneMusicBalance, 0, kSetNotifyIfChanged);
  // The database hands out the ids, so the expected texts are built from the objects themselves.
  const std::string ia = std::to_string(a.GetId().GetObjectId()), ib = std::to_string(b.GetId().GetObjectId());
  // Widens char by char, which is right for the ASCII used here.
  auto w = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  // A scene takes two lines and an empty one. SceneIsMenu chooses between "Menu" and "Playable
  // Scene", and the music line is printed even for b, which has no music path.
  std::vector<std::u16string> expected = {
      u"All Scenes:",
      w("Scene: \"a\" (Id: " + ia + "), Menu, Brightness: 80%"),
      u"Background Music: music\\theme.ogg, Volume: 70, Balance: -5",
      u"",
      w("Scene: \"b\" (Id: " + ib + "), Playable Scene, Brightness: 100%"),
      u"Background Music: , Volume: 0, Balance: 0",
      u"",
  };
  EXPECT_EQ(Lines(DumpScenes, db), expected);

  TKesObjRef hero = db.Make(schema::table::Characters, u"Hero");
  hero.SetLink(CharacterScene, b, false);
  hero.SetBool(CharacterActive, true, kSetNotifyIfChanged);
  hero.SetInt(CharacterVisibility, 50, kSetNotifyIfChanged);
  // Nobody gets no scene link and no active flag. The listing must still show a scene part, with
  // an empty name and id -1, and "Active: False".
  TKesObjRef nobody = db.Make(schema::table::Characters, u"Nobody");
  nobody.SetInt(CharacterVisibility, 0, kSetNotifyIfChanged);
  const std::string ih = std::to_string(hero.GetId().GetObjectId()), in = std::to_string(nobody.GetId().GetObjectId());
  std::vector<std::u16string> chars = {
      u"All Characters:",
      w("Character: \"Hero\" (Id: " + ih + "), Current Scene: \"b\" (Id: " + ib + ")"),
      u"Active: True, Visibility: 50%",
      u"",
      w("Character: \"Nobody\" (Id: " + in + "), Current Scene: \"\" (Id: -1)"),
      u"Active: False, Visibility: 0%",
      u"",
  };
  EXPECT_EQ(Lines(DumpCharacters, db), chars);

  TKesObjRef c = db.Make(schema::table::Conditions, u"Open");
  c.SetBool(ConditionIsVariable, false, kSetNotifyIfChanged);  // stored value is listed, not the evaluation
  c.SetBool(ConditionValue, true, kSetNotifyIfChanged);
  TKesObjRef v = db.Make(schema::table::Values, u"Coins");
  v.SetInt(ValueInt, -7, kSetNotifyIfChanged);
  // Conditions and values take one line for each object with no empty line after it, unlike scenes
  // and characters. The extra parentheses keep the preprocessor from splitting the macro arguments
  // at the commas inside the braces.
  EXPECT_EQ(Lines(DumpConditions, db),
            (std::vector<std::u16string>{
                u"All Conditions:",
                w("Condition: \"Open\" (Id: " + std::to_string(c.GetId().GetObjectId()) + "), Value: True")}));
  EXPECT_EQ(
      Lines(DumpValues, db),
      (std::vector<std::u16string>{
          u"All Values:", w("Value: \"Coins\" (Id: " + std::to_string(v.GetId().GetObjectId()) + "), Value: -7")}));
}

TEST(ActionParts, TextsAndRenumbering) {
  TGameDb db;
  // The first argument is false for "Zero" and true for the other names. After the loop a name's
  // place in this list is its command number, so command 3 reads "Three".
  for (const char* n : {"Zero", "One", "Two", "Three"}) AddActionPartCommandName(n != std::string("Zero"), n);
  TKesObjRef action = db.Make(schema::table::Actions, u"Act");
  TKesObjRef door = db.Make(schema::table::Objects, u"Door");
  TKesObjRef part = db.CreateObject(schema::table::ActionParts, action, ActionActionParts, false);
  part.SetInt(ActionPartCommand, 3, kSetNotifyIfChanged);
  EXPECT_EQ(ActionPartToText(part), u"Three");
  // The linked object's name and the path are added in quotes, each after a space. Of the path
  // just the file name is shown: sounds\knock.wav becomes 'knock.wav'.
  part.SetLink(ActionPartLink, door, false);
  part.SetPath(ActionPartPath, u"sounds\\knock.wav", kSetNotifyIfChanged);
  EXPECT_EQ(ActionPartToText(part), u"Three 'Door' 'knock.wav'");
  part.SetInt(ActionPartCommand, 99, kSetNotifyIfChanged);  // no name registered: nothing, no read past the list
  EXPECT_EQ(ActionPartToText(part), u" 'Door' 'knock.wav'");
  EXPECT_EQ(TActionPartRef(part).LinkText(u"Use", u"now"), u"Use 'Door' now");

  // Each row holds a part's name before and after numbering. "Wait" already carries its number 2
  // and must not get a second one, while "12" is a text made of digits and must survive as " 3
  // 12". After command 5 the names gain two spaces up to and including command 6, so "Walk"
  // becomes " 4   Walk" and "After" starts at the margin again.
  struct Row {
    int32_t command;
    const char16_t* before;
    const char16_t* numbered;
  } rows[] = {
      {69, u"Show text", u" 1 Show text"}, {1, u" 2   Wait", u" 2   Wait"}, {5, u"12", u" 3 12"},
      {1, u"Walk", u" 4   Walk"},          {6, u"End", u" 5   End"},        {1, u"After", u" 6 After"},
  };
  TKesObjRef act2 = db.Make(schema::table::Actions, u"Act2");
  std::vector<TKesObjRef> parts;
  for (const Row& r : rows) {
    // The parts join the action's list in row order, so row i is expected to get number i + 1.
    TKesObjRef p = db.CreateObject(schema::table::ActionParts, act2, ActionActionParts, false);
    p.SetInt(ActionPartCommand, r.command, kSetNotifyIfChanged);
    p.SetName(TString(r.before));
    parts.push_back(p);
  }
  TActionRef(act2).RenumberActionParts(true);
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].GetName().ToWide(), rows[i].numbered) << i;
  // Passing false takes the numbers off again but leaves the indent, so " 2   Wait" becomes "
  // Wait".
  TActionRef(act2).RenumberActionParts(false);
  EXPECT_EQ(parts[0].GetName().ToWide(), u"Show text");
  EXPECT_EQ(parts[1].GetName().ToWide(), u"  Wait");
  EXPECT_TRUE(IsConditionalActionPartCommand(163));
  EXPECT_FALSE(IsConditionalActionPartCommand(6));
  EXPECT_TRUE(IsMarkedActionPartCommand(166));
  EXPECT_FALSE(IsMarkedActionPartCommand(23));
}

TEST(Handles, ItemsAndScrolling) {
  TGameDb db;
  TCharacterRef hero(db.Make(schema::table::Characters, u"Hero"));
  // Four buttons of type 0 give the interface fewer places than the seven items added below, so
  // the list has to scroll.
  TKesObjRef face = db.CreateObject(schema::table::Interfaces, hero, CharacterInterfaces, false);
  for (int i = 0; i < 4; ++i) {
    TKesObjRef slot = db.CreateObject(schema::table::Buttons, face, InterfaceButtons, false);
    slot.SetInt(ButtonType, 0, kSetNotifyIfChanged);
  }
  face.SetInt(InterfaceScrollStepSize, -2, kSetNotifyIfChanged);  // the step's size counts, not its sign
  face.SetInt(InterfaceItemsScrollPosition, 0, kSetNotifyIfChanged);
  std::vector<TKesObjRef> items;
  for (int i = 0; i < 7; ++i) items.push_back(db.Make(schema::table::Objects, u"item"));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(hero.AddItem(items[static_cast<size_t>(i)], false));
  EXPECT_TRUE(hero.AddItem(items[6], true));
  // Seven items less four places leaves 3, and the next multiple of the step 2 is 4. Position 2
  // would show items 2 to 5 and miss the new one at index 6.
  EXPECT_EQ(face.GetInt(InterfaceItemsScrollPosition), 4);
  face.SetInt(InterfaceItemsScrollPosition, 0, kSetNotifyIfChanged);
  EXPECT_FALSE(hero.AddItem(items[0], true));  // already held: nothing changes
  EXPECT_EQ(face.GetInt(InterfaceItemsScrollPosition), 0);
  EXPECT_TRUE(hero.HasItem(items[3]));
  EXPECT_TRUE(hero.RemoveItem(items[3]));
  // The first call took the item out, so a second one has nothing to remove and reports false.
  EXPECT_FALSE(hero.RemoveItem(items[3]));
  EXPECT_FALSE(hero.HasItem(items[3]));
  // Six items are held at this point. The list brings back items[3] and repeats items[0], and the
  // repeat must not be counted twice: 6 + 1 = 7.
  TKesObjRefList again;
  again.PushBack(items[3], false);
  again.PushBack(items[0], false);
  hero.AddItems(again);
  EXPECT_EQ(hero.GetListCount(CharacterItems), 7);
  // A handle that refers to no object refuses the item.
  EXPECT_FALSE(TCharacterRef().AddItem(items[0], true));
}

TEST(Handles, NextCommandAndConditions) {
  TGameDb db;
  TInterfaceRef face(db.Make(schema::table::Interfaces, u"Face"));
  auto button = [&](int32_t type) {
    TKesObjRef b = db.CreateObject(schema::table::Buttons, face, InterfaceButtons, false);
    b.SetInt(ButtonType, type, kSetNotifyIfChanged);
    return b;
  };
  // Types 3 and 6 take part in the search and type 4 does not, so the step from a passes over the
  // middle button and lands on c.
  TKesObjRef a = button(3), notCommand = button(4), c = button(6);
  face.SetLink(InterfaceActiveCommand, a, false);
  face.SelectNextCommand();
  EXPECT_TRUE(face.GetLink(InterfaceActiveCommand).Equals(c));
  // From C the search wraps to A; a false condition on A keeps C.
  TKesObjRef no = db.Make(schema::table::Conditions, u"No");
  no.SetBool(ConditionIsVariable, true, kSetNotifyIfChanged);
  a.SetLink(ButtonCondition, no, false);
  face.SelectNextCommand();
  EXPECT_TRUE(face.GetLink(InterfaceActiveCommand).Equals(c));
  EXPECT_FALSE(TButtonRef(a).IsConditionMet());
  // Negating turns a's false condition into a met one, which lets the next search from c wrap
  // round to a.
  a.SetBool(ButtonConditionNegate, true, kSetNotifyIfChanged);
  EXPECT_TRUE(TButtonRef(a).IsConditionMet());
  EXPECT_TRUE(TButtonRef(notCommand).IsConditionMet());  // no condition
  // A button without a condition counts as met, so negating it gives false.
  notCommand.SetBool(ButtonConditionNegate, true, kSetNotifyIfChanged);
  EXPECT_FALSE(TButtonRef(notCommand).IsConditionMet());
  face.SelectNextCommand();
  EXPECT_TRUE(face.GetLink(InterfaceActiveCommand).Equals(a));
  // The link is set on the interface, so a button's answer depends on its owner's field and not on
  // one of its own.
  face.SetLink(InterfaceStandardCommand, a, false);
  EXPECT_TRUE(TButtonRef(a).IsStandardCommand());
  EXPECT_FALSE(TButtonRef(c).IsStandardCommand());
}

TEST(Handles, RandomValuesAndModels) {
  TGameDb db;
  TValueRef v(db.Make(schema::table::Values, u"V"));
  SeedRandom15(1);
  EXPECT_EQ(NextRandom15(), 41);  // the runtime library's sequence from seed 1
  EXPECT_EQ(NextRandom15(), 18467);
  // Both limits belong to the range, so -3 and 3 are allowed results.
  for (int i = 0; i < 200; ++i) {
    v.SetRandom(-3, 3);
    EXPECT_GE(v.GetInt(ValueInt), -3);
    EXPECT_LE(v.GetInt(ValueInt), 3);
  }
  v.SetRandom(5, 4);  // empty range: no division by zero, min is stored
  EXPECT_EQ(v.GetInt(ValueInt), 5);
  // The width is 4294967296, one more than 32 bits can hold. No value is checked, since any
  // int32_t would be in range.
  v.SetRandom(INT32_MIN, INT32_MAX);  // the width does not overflow
  v.SetRandom(7, 7);
  EXPECT_EQ(v.GetInt(ValueInt), 7);

  TKesObjRef object = db.Make(schema::table::Objects, u"O");
  // The function is given the animation but decides by the model path of the object that owns it,
  // which is why the cases below change the object and pass the same animation.
  TKesObjRef anim = db.CreateObject(schema::table::Animations, object, ObjectAnimation, false);
  object.SetPath(ObjectModel, u"models\\hero.json", kSetNotifyIfChanged);
  EXPECT_TRUE(AnimationOwnerHasBonesModel(anim));
  // The extension is compared with case, so "JSON" does not count as "json".
  object.SetPath(ObjectModel, u"models\\hero.JSON", kSetNotifyIfChanged);
  EXPECT_FALSE(AnimationOwnerHasBonesModel(anim));
  // In a packed game: the extension before the container place counts.
  object.SetPath(ObjectModel, u"models\\hero.json#k#-01#00005#", kSetNotifyIfChanged);
  EXPECT_TRUE(AnimationOwnerHasBonesModel(anim));
  object.SetPath(ObjectModel, u"models\\hero.png#k#-01#00005#", kSetNotifyIfChanged);
  EXPECT_FALSE(AnimationOwnerHasBonesModel(anim));
  object.SetPath(ObjectModel, u"models\\hero.json#x", kSetNotifyIfChanged);
  EXPECT_FALSE(AnimationOwnerHasBonesModel(anim)) << "no container place: the whole extension";
  // The owner is now a character, and no model path has been set on it.
  TKesObjRef hero = db.Make(schema::table::Characters, u"H");
  TKesObjRef charAnim = db.CreateObject(schema::table::Animations, hero, CharacterAnimations, false);
  EXPECT_FALSE(AnimationOwnerHasBonesModel(charAnim));
  EXPECT_TRUE(IsSearchEndingExecutionType(36));
  EXPECT_FALSE(IsSearchEndingExecutionType(3));
}

TEST(Handles, NameTextsInTheCurrentLanguage) {
  TGameDb db;
  const TKesObjRef game = db.GetGameObject();
  TKesObjRef english = db.Make(schema::table::Languages, u"English", game, GameLanguages);
  TKesObjRef german = db.Make(schema::table::Languages, u"German", game, GameLanguages);
  // Creates a text object under the owner's field, with one entry for each language, keyed by the
  // language's object id. A null German text leaves the list one entry long, so that language is
  // absent and not merely empty.
  auto text = [&](const TKesObjRef& owner, int32_t field, const char* en, const char* de) {
    TKesObjRef t = db.CreateObject(schema::table::Texts, owner, field, false);
    TTextList entries(de ? 2 : 1);
    entries[0].text = TCompactString(en);
    entries[0].language = english.GetId().GetObjectId();
    if (de) {
      entries[1].text = TCompactString(de);
      entries[1].language = german.GetId().GetObjectId();
    }
    t.SetTexts(TextTextLanguages, entries, kSetSilent);
  };
  // The internal name "scene" and the text under SceneName are separate. They differ in spelling
  // throughout, so a result shows which of them was used.
  TKesObjRef scene = db.Make(schema::table::Scenes, u"scene", game, GameSceneLinks);
  text(scene, SceneName, "Hall", "Halle");
  TKesObjRef door = db.Make(schema::table::Objects, u"door", scene, SceneObjects);
  text(door, ObjectName, "Door", nullptr);  // no German entry
  TKesObjRef ui = db.Make(schema::table::Interfaces, u"ui", game, GameInterfaces);
  TKesObjRef button = db.Make(schema::table::Buttons, u"use", ui, InterfaceButtons);
  text(button, ButtonName, "Use", "Benutze");
  text(button, ButtonConjunction, "with", "mit");

  struct Case {
    TKesObjRef language;
    std::u16string scene, door, button, conjunction;
  };
  const Case cases[] = {
      {english, u"Hall", u"Door", u"Use", u"with"},
      {german, u"Halle", u"door", u"Benutze", u"mit"},  // the object falls back to its internal name
  };
  for (const Case& c : cases) {
    // The same objects are read under both languages, so the texts must follow the current
    // language at the time of the call.
    SetCurrentLanguage(c.language);
    EXPECT_EQ(std::u16string(TSceneRef(scene).GetNameText()), c.scene);
    EXPECT_EQ(std::u16string(TSceneObjectRef(door).GetNameText()), c.door);
    EXPECT_EQ(std::u16string(TButtonRef(button).GetNameText()), c.button);
    EXPECT_EQ(std::u16string(TButtonRef(button).GetConjunctionText()), c.conjunction);
  }
  // Handles without an object give an empty text.
  EXPECT_TRUE(TSceneRef().GetNameText().empty());
  EXPECT_TRUE(TSceneObjectRef().GetNameText().empty());
  EXPECT_TRUE(TButtonRef().GetConjunctionText().empty());
  EXPECT_TRUE(TSceneRef(door).GetNameText().empty());  // an object has no SceneName
}

}  // namespace listings_and_handles_test
