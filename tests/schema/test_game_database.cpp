// The game database: registration, layouts by data version, defaults of new
// objects and the children they own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/text/text_convert.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace game_database_test {

namespace {

namespace id = schema::id;
namespace tb = schema::table;

// Needs a non-null object. Converting to UTF-8 lets names be compared with plain string literals.
std::string Name(const TKestraluneObject* o) { return WideToUtf8(o->GetName().ToWide()); }

TEST(GameDatabase, CountsOnTheRegisteredDatabase) {
  TKestraluneGame db;
  std::string problem;
  EXPECT_TRUE(schema::CheckGameDatabaseCounts(db, &problem)) << problem;
  // Has to stop the test on failure, since front(), [1] and back() below would be undefined on a
  // list that is too short.
  ASSERT_EQ(db.TableOrder().size(), 44u);
  EXPECT_EQ(db.TableOrder().front()->GetTableIndex(), tb::Loadings);
  EXPECT_EQ(db.TableOrder()[1]->GetTableIndex(), tb::Characters);
  EXPECT_EQ(db.TableOrder().back()->GetTableIndex(), tb::Components);
  EXPECT_EQ(db.GetTablePluralName(tb::Outfits, false), "Outfits");
  EXPECT_EQ(db.GetTableSingularName(tb::AudioBusses, false), "AudioBus");
  EXPECT_EQ(db.GetTableEnumName(tb::CommentSetEntries, false), "eCommentSetEntries");
  EXPECT_EQ(db.GetTableIndex(id::ActiveTexts, false), tb::ActiveTexts);
  EXPECT_EQ(db.TableAt(tb::ActiveTexts)->GetActiveObjectFieldId(), id::TextSavedObject);
  // -1 stands for a table that has no such field.
  EXPECT_EQ(db.TableAt(tb::Scenes)->GetActiveObjectFieldId(), -1);
  EXPECT_EQ(db.GetDataVersion(), 198);
  EXPECT_EQ(db.GetProgramVersion(), 198);
}

TEST(GameDatabase, SetDataVersionRebuildsOnlyForAnotherVersion) {
  TKestraluneGame db;
  const TTypeGroup* game = db.GetGameTypeGroup();
  // Kept to compare addresses: an unchanged pointer shows that the layout was not rebuilt. It is
  // not used after the move to version 150, where fields are looked up again.
  const TFieldDescriptor* before = game->FindField(id::GameId);
  ASSERT_NE(before, nullptr);
  db.SetDataVersion(198);
  EXPECT_EQ(game->FindField(id::GameId), before);  // same layout, nothing rebuilt
  EXPECT_EQ(game->FindField(id::GameRightMouseClick), nullptr);
  // The older layout differs in two ways: it gains a legacy field that version 198 lacks, and it
  // keeps AudioBusLinks as a field but marks it as not stored.
  db.SetDataVersion(150);
  ASSERT_NE(game->FindField(id::GameRightMouseClick), nullptr);
  EXPECT_TRUE(game->FindField(id::GameRightMouseClick)->IsLegacy());
  EXPECT_EQ(db.GetTableTypeGroup(tb::AudioBusses)->FindField(id::AudioBusLinks)->IsStored(), false);
  // Going back must undo both differences, so a layout depends on the version alone and not on the
  // versions set before it.
  db.SetDataVersion(198);
  EXPECT_EQ(game->FindField(id::GameRightMouseClick), nullptr);
  EXPECT_TRUE(db.GetTableTypeGroup(tb::AudioBusses)->FindField(id::AudioBusLinks)->IsStored());
}

TEST(GameDatabase, MakingTheGameIdLeavesTheProcessRandomSequenceAlone) {
  std::srand(7);
  // The first number that seed 7 yields. Seeding with 7 again rewinds the sequence, so if making
  // the database drew even one number, the last line would get the second number instead.
  const int first = std::rand();
  std::srand(7);
  TKestraluneGame db;
  EXPECT_FALSE(db.GameObject()->GetStr(id::GameId).empty());
  EXPECT_EQ(std::rand(), first);
}

TEST(GameDatabase, TheNewGameObject) {
  TKestraluneGame db;
  TKestraluneObject* game = db.GameObject();
  ASSERT_NE(game, nullptr);
  EXPECT_FALSE(game->GetStr(id::GameId).empty());
  TKestraluneObject* language = game->GetLink(id::GameStandardLanguage);
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->GetId().GetTableIndex(), tb::Languages);
  // The standard language is also the only entry in the list of languages at this point.
  EXPECT_EQ(game->GetListCount(id::GameLanguages), 1);
  EXPECT_NE(game->GetLink(id::GameLoading), nullptr);
  TKesObjRefList classes;
  ASSERT_TRUE(game->GetLinksSorted(id::GameInterfaceClasses, classes));
  // Guards the access to positions 0 and 4, the two ends of the five classes.
  ASSERT_EQ(classes.Size(), 5u);
  EXPECT_EQ(WideToUtf8(classes.At(0).Get()->GetStr(id::InterfaceClassName)), "MainInterface");
  EXPECT_EQ(WideToUtf8(classes.At(4).Get()->GetStr(id::InterfaceClassName)), "Miscellaneous");
}

TEST(GameDatabase, ACharacterOwnsItsTextAndOutfitAndTheOutfitItsAnimations) {
  TKestraluneGame db;
  // The parent and field arguments place the new object in the game's character list. The last
  // argument asks for the state defaults as well as the on-create ones.
  TKesObjRef character = db.CreateObject(tb::Characters, db.GetGameObject(), id::GameCharacterLinks, true);
  ASSERT_NE(character.Get(), nullptr);
  TKestraluneObject* c = character.Get();
  TKestraluneObject* text = c->GetLink(id::CharacterName);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetId().GetTableIndex(), tb::Texts);
  EXPECT_EQ(text->GetParent(), c);
  TKestraluneObject* outfit = c->GetLink(id::CharacterCurrentOutfit);
  ASSERT_NE(outfit, nullptr);
  EXPECT_EQ(outfit->GetId().GetTableIndex(), tb::Outfits);
  EXPECT_EQ(outfit->GetParent(), c);
  // The outfit is owned through the CharacterOutfits list. CharacterCurrentOutfit merely points at
  // that same object, which is why the list count below is 1.
  EXPECT_EQ(outfit->GetParentField(), id::CharacterOutfits);
  EXPECT_EQ(c->GetListCount(id::CharacterOutfits), 1);

  struct Expect {
    int field;
    const char* names[4];
  };
  // Parallel to the names: front is 270, back 90, left 180 and right 0. Both animation lists use
  // the same four directions.
  const int directions[4] = {270, 90, 180, 0};
  for (const Expect& e : {Expect{id::OutfitWalkAnimations, {"front", "back", "left", "right"}},
                          Expect{id::OutfitStandingAnimations, {"front", "back", "left", "right"}}}) {
    TKesObjRefList anims;
    // Sorted order is what makes position i line up with directions[i] and names[i].
    ASSERT_TRUE(outfit->GetLinksSorted(e.field, anims));
    ASSERT_EQ(anims.Size(), 4u) << e.field;
    for (size_t i = 0; i < 4; ++i) {
      TKestraluneObject* a = anims.At(i).Get();
      EXPECT_EQ(a->GetId().GetTableIndex(), tb::Animations);
      EXPECT_EQ(a->GetInt(id::AnimationDirection), directions[i]) << e.field << " " << i;
      EXPECT_EQ(Name(a), e.names[i]);
      EXPECT_EQ(a->GetParent(), outfit);
      // The animation's own defaults ran too.
      EXPECT_EQ(a->GetInt(id::AnimationPause), 20);
    }
  }
  // Walk and standing animations are created with the outfit, but talk animations are not.
  EXPECT_EQ(outfit->GetListCount(id::OutfitTalkAnimations), 0);
  EXPECT_EQ(outfit->GetInt(id::OutfitLightColor), 0x8E9999);
  EXPECT_EQ(outfit->GetInt(id::OutfitModelOutlineWidth), 5);
  EXPECT_EQ(outfit->GetInt(id::OutfitAmbientLightColor), 0x667F7F);
}

// Defaults of a new object (on-create and state defaults) per table.
TEST(GameDatabase, DefaultsOfNewObjects) {
  // Selects the getter that reads the field in the switch below. A wrong kind in a row would read
  // the field as another type.
  enum Kind { kB, kI, kF, kP };
  struct Row {
    int table;
    int field;
    Kind kind;
    // One column serves every kind: 0 or 1 for a bool, the number itself for an int or float, and
    // x for a point. A double holds each 32-bit int exactly, so the cast back loses nothing.
    double value;
    // Read only for points; the other rows put 0 here.
    int y;
  };
  const Row rows[] = {
      {tb::Scenes, id::SceneScrollOnEdges, kB, 0, 0},
      {tb::Scenes, id::SceneSavegameScrollStep, kI, 1, 0},
      {tb::Scenes, id::SceneBrightness, kI, 100, 0},
      {tb::Scenes, id::SceneShaderSet, kI, -1, 0},
      {tb::Objects, id::ObjectScrollFactorX, kI, 100, 0},
      {tb::Objects, id::ObjectVisibility, kI, 100, 0},
      {tb::Objects, id::ObjectRotationCenter, kP, -1, -1},
      {tb::Objects, id::ObjectScaleY, kF, 1.0, 0},
      {tb::Objects, id::ObjectMatrixId, kI, 1, 0},
      {tb::Characters, id::CharacterScale, kB, 1, 0},
      {tb::Characters, id::CharacterScaleFactor, kI, 100, 0},
      {tb::Characters, id::CharacterActionDestPosition, kP, -1, -1},
      {tb::Characters, id::CharacterFollowReachDistance, kI, -1, 0},
      {tb::Characters, id::CharacterSize, kF, 100.0, 0},
      {tb::Characters, id::CharacterLightmapActive, kB, 1, 0},
      {tb::Interfaces, id::InterfaceDisplacement, kI, 1, 0},
      {tb::Interfaces, id::InterfaceVisible, kB, 1, 0},
      {tb::Interfaces, id::InterfaceMatrixId, kI, 1, 0},
      {tb::Buttons, id::ButtonType, kI, 4, 0},
      {tb::Buttons, id::ButtonUse, kI, 2, 0},
      {tb::Buttons, id::ButtonRotationCenter, kP, -1, -1},
      {tb::Buttons, id::ButtonVisibility, kI, 100, 0},
      {tb::ActionParts, id::ActionPartCommand, kI, 0, 0},
      {tb::ActiveActions, id::ActionActionPartIndex, kI, -1, 0},
      {tb::Animations, id::AnimationPause, kI, 20, 0},
      {tb::Animations, id::AnimationNumberOfLoops, kI, 1, 0},
      {tb::ActiveAnimations, id::AnimationCurrentSpriteIndex, kI, -1, 0},
      {tb::ActiveAnimations, id::AnimationSize, kF, -1.0, 0},
      {tb::Conditions, id::ConditionIsVariable, kB, 1, 0},
      {tb::ActiveTexts, id::TextActive, kB, 0, 0},
  };
  TKestraluneGame db;
  for (const Row& r : rows) {
    // Created without a parent and with field -1, so the values checked come from the table's own
    // defaults and not from a place in the game.
    TKesObjRef o = db.CreateObject(r.table, TKesObjRef(), -1, true);
    ASSERT_NE(o.Get(), nullptr) << r.table;
    const char* name = schema::GameXmlName(r.field).data();
    switch (r.kind) {
      case kB:
        EXPECT_EQ(o.Get()->GetBool(r.field), r.value != 0) << name;
        break;
      case kI:
        EXPECT_EQ(o.Get()->GetInt(r.field), static_cast<int>(r.value)) << name;
        break;
      case kF:
        // Allows for float rounding, while the other kinds are compared exactly.
        EXPECT_FLOAT_EQ(o.Get()->GetFloat(r.field), static_cast<float>(r.value)) << name;
        break;
      case kP:
        EXPECT_EQ(o.Get()->GetPoint(r.field).x, static_cast<int>(r.value)) << name;
        EXPECT_EQ(o.Get()->GetPoint(r.field).y, r.y) << name;
        break;
    }
  }
  // Children of scenes, objects and buttons.
  TKesObjRef scene = db.CreateObject(tb::Scenes, TKesObjRef(), -1, true);
  ASSERT_NE(scene.Get()->GetLink(id::SceneName), nullptr);
  TKesObjRef button = db.CreateObject(tb::Buttons, TKesObjRef(), -1, true);
  for (int f : {id::ButtonName, id::ButtonConjunction, id::ButtonActiveSprite, id::ButtonInactiveSprite})
    EXPECT_NE(button.Get()->GetLink(f), nullptr) << f;
  EXPECT_EQ(button.Get()->GetLink(id::ButtonActiveSprite)->GetId().GetTableIndex(), tb::Sprites);
  // Without state defaults the run-time fields keep their initial values.
  TKesObjRef bare = db.CreateObject(tb::Scenes, TKesObjRef(), -1, false);
  EXPECT_NE(bare.Get()->GetInt(id::SceneBrightness), 100);
  // The pair of checks separates the two sets of defaults: brightness 100 is a state default and
  // is missing here, while scroll step 1 is set on creation and still appears.
  EXPECT_EQ(bare.Get()->GetInt(id::SceneSavegameScrollStep), 1);
}

TEST(GameDatabase, ANewInterfaceGetsTheFirstInterfaceClass) {
  TKestraluneGame db;
  TKesObjRef ui = db.CreateObject(tb::Interfaces, db.GetGameObject(), id::GameInterfaces, true);
  // The link is filled in by creation itself. MainInterface is the class at position 0 of the
  // game's sorted classes.
  TKestraluneObject* cls = ui.Get()->GetLink(id::InterfaceInterfaceClass);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(WideToUtf8(cls->GetStr(id::InterfaceClassName)), "MainInterface");
}

TEST(GameDatabase, NameAnimationsOrdersByDirectionAndNamesItemAnimations) {
  TKestraluneGame db;
  TKesObjRef character = db.CreateObject(tb::Characters, db.GetGameObject(), id::GameCharacterLinks, true);
  TKestraluneObject* outfit = character.Get()->GetLink(id::CharacterCurrentOutfit);
  ASSERT_NE(outfit, nullptr);
  TKesObjRef item = db.CreateObject(tb::Objects, db.GetGameObject(), id::GameItems, true);
  // The name has to be set before NameAnimations runs, because the item's animation takes it over.
  item.Get()->SetName(TString(u"Key"));
  TKesObjRef animation = db.CreateObject(tb::Animations, item, id::ObjectAnimation, true);
  ASSERT_EQ(item.Get()->GetLink(id::ObjectAnimation), animation.Get());
  // Nothing reads this item later. It is there so that NameAnimations also meets an item whose
  // animation link is empty and still returns true.
  TKesObjRef bare = db.CreateObject(tb::Objects, db.GetGameObject(), id::GameItems, true);  // no animation
  EXPECT_TRUE(db.NameAnimations());
  TKesObjRefList walk;
  // Unsorted on purpose: the sorted getter would follow the order values under test, and the
  // positions would no longer match the creation order that expectedOrder assumes.
  ASSERT_TRUE(outfit->GetLinks(id::OutfitWalkAnimations, walk, false));
  ASSERT_EQ(walk.Size(), 4u);
  // Directions 270, 90, 180, 0 in stored order: orders by ascending direction.
  const int expectedOrder[4] = {3, 1, 2, 0};
  // Ascending, the directions are 0, 90, 180 and 270, so they get orders 0 to 3. The animation
  // stored first has direction 270 and gets 3, and the one stored last has direction 0 and gets 0.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(walk.At(i).Get()->GetOrder(), expectedOrder[i]) << i;
  EXPECT_EQ(Name(animation.Get()), "Key");
}

}  // namespace

// An action's on-create callback sees where the action is created.
TEST(GameDatabase, ANewActionTakesItsDefaultsFromItsParent) {
  TKestraluneGame db;
  const TKesObjRef scene = db.CreateObject(tb::Scenes, db.GetGameObject(), id::GameSceneLinks, true);
  // Parents are made first, since each object is created inside an existing one: the scene in the
  // game, then the object in the scene.
  const TKesObjRef object = db.CreateObject(tb::Objects, scene, id::SceneObjects, true);
  const TKesObjRef character = db.CreateObject(tb::Characters, db.GetGameObject(), id::GameCharacterLinks, true);
  struct Case {
    const char* what;
    TKesObjRef parent;
    // The outcome depends on the field as well as the parent. With the game as parent, the start
    // and right-click fields give the name "Action", while the general action list leaves the
    // action unnamed.
    int32_t field;
    // Tells whether the field holds a list or a single link, which decides how the child is looked
    // up below.
    bool list;
    const char* name;
    // Only the action under an object gets a type, 6; in the other cases the field stays unset.
    int32_t executionType;
  };
  // What the object model reports for an object without a name, and an int
  // field nobody set.
  const char* kNoName = "Unnamed";
  const int32_t kUnset = -1;
  const Case cases[] = {
      {"under an object", object, id::ObjectActions, true, kNoName, 6},
      {"under a character", character, id::CharacterActions, true, "Action", kUnset},
      {"the game's start action", db.GetGameObject(), id::GameStartAction, false, "Action", kUnset},
      {"the game's right-click action", db.GetGameObject(), id::GameRightClickAction, false, "Action", kUnset},
      {"another game action", db.GetGameObject(), id::GameActions, true, kNoName, kUnset},
      {"under a scene", scene, id::SceneActions, true, kNoName, kUnset},
      {"without a parent", TKesObjRef(), -1, false, kNoName, kUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TKesObjRef action = db.CreateObject(tb::Actions, c.parent, c.field, true);
    ASSERT_NE(action.Get(), nullptr);
    EXPECT_EQ(WideToUtf8(action.GetName().ToWide()), c.name);
    EXPECT_EQ(action.GetInt(id::ActionExecutionType), c.executionType);
    // Without a parent the action reports -1, the same value that was passed in.
    EXPECT_EQ(action.GetParentField(), c.field);
    if (c.parent.Get()) {
      EXPECT_EQ(action.Get()->GetParent(), c.parent.Get());
      // The parent still gets its link to the child after the callback.
      TKestraluneObject* linked = nullptr;
      if (c.list) {
        TKesObjRefList children;
        c.parent.Get()->GetLinksSorted(c.field, children);
        // The new action is expected last in sorted order. The size test keeps Size() - 1 from
        // wrapping round on an empty list; linked then stays null and the check below reports the
        // failure.
        if (children.Size() > 0) linked = children.At(children.Size() - 1).Get();
      } else {
        linked = c.parent.Get()->GetLink(c.field);
      }
      EXPECT_EQ(linked, action.Get());
    } else {
      EXPECT_EQ(action.Get()->GetParent(), nullptr);
    }
  }
}

}  // namespace game_database_test
