/*
 * Runs the upgrade steps for games and for savegames on small databases and checks the values they
 * leave behind. Typically a case creates a TGameDb for one data version, fills a few objects,
 * calls the upgrade with that same version and reads the fields again. The two versions have to
 * agree, because the version given to the database decides which fields its objects have. Several
 * steps can run in one call, so an expected value is the result of the whole chain from the given
 * version on, not of one step alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"
#include "schema/support/versioned_db.h"
#include "support/log_capture.h"

namespace game_upgrade_test {

using namespace schema::id;
using upgradetest::TGameDb;
namespace table = schema::table;

namespace {

// A game that passes the every-load checks: one scene and a first character.
TKesObjRef Playable(TGameDb& db) {
  // The scene is what makes a first character compulsory; linking the hero as that character then
  // satisfies the check. Without the link, a test that has scenes would see the upgrade refused.
  TKesObjRef game = db.GetGameObject();
  db.New(table::Scenes, game, GameSceneLinks);
  TKesObjRef hero = db.New(table::Characters, game, GameCharacterLinks);
  game.SetLink(GameFirstCharacter, hero, false);
  return hero;
}

TKesObjRef Part(TGameDb& db, int32_t command, int32_t p1, int32_t p2 = 0) {
  // The part hangs on no action. The upgrade still has to find it, so its steps cannot work by
  // following links down from the game.
  TKesObjRef part = db.New(table::ActionParts, TKesObjRef(), -1);
  part.SetInt(ActionPartCommand, command, kSetNotify);
  part.SetInt(ActionPartInt, p1, kSetNotify);
  part.SetInt(ActionPartAltInt, p2, kSetNotify);
  return part;
}

}  // namespace

TEST(GameUpgrade, RefusesDataBelow99AndChangesNothing) {
  TGameDb db(98);
  TKesObjRef hero = Playable(db);
  // Data below 115 gets a tint of -1 in a later step, so a surviving 5 shows that the refusal came
  // before that step. The bus count of 0 shows the same for the volume busses added at every load.
  hero.SetInt(CharacterTint, 5, kSetNotify);
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(schema::UpgradeGameData(db, 98, false));
  EXPECT_TRUE(
      log.Has("only games in Version >= 99 are supported... (please convert your game from 2.x to 3.0 "
              "with the converter tool)"));
  EXPECT_EQ(hero.GetInt(CharacterTint), 5);
  EXPECT_EQ(db.GetObjectCount(table::AudioBusses), 0);
}

TEST(GameUpgrade, Version198RunsOnlyTheEveryLoadFixUps) {
  TGameDb db(198);
  TKesObjRef hero = Playable(db);
  TKesObjRef game = db.GetGameObject();
  hero.SetInt(CharacterTint, 5, kSetNotify);
  game.SetInt(GameLeftClickBehaviour, 7, kSetNotify);
  game.SetPoint(GameWindowResolution, TPoint{1280, 720}, kSetNotify);
  TKesObjRef bus = db.New(table::AudioBusses, game, GameAudioMixLinks);
  bus.SetName(TString(u"eSoundVolume"));
  TKesObjRef anim = db.New(table::Animations, TKesObjRef(), -1);
  anim.SetInt(AnimationPause, 3, kSetNotify);
  TKesObjRef wait = Part(db, 30, 4, 0);
  TKesObjRef waitSeconds = Part(db, 30, 4, 1);

  ASSERT_TRUE(schema::UpgradeGameData(db, 198, false));
  EXPECT_EQ(hero.GetInt(CharacterTint), 5);
  EXPECT_EQ(game.GetInt(GameLeftClickBehaviour), 7);
  // Both distances depend on the window size set above; a size of 0 by 0 gives 100 and 30 instead,
  // as the next test expects.
  EXPECT_EQ(game.GetInt(GameHorizontalScrollDistance), 213);
  EXPECT_EQ(game.GetInt(GameVerticalScrollDistance), 45);
  // A pause of 3 is raised to 15. For command 30 the second number is the unit: 4 with unit 0 is
  // too short and becomes 15, while 4 with unit 1 means seconds and stays.
  EXPECT_EQ(anim.GetInt(AnimationPause), 15);
  EXPECT_EQ(wait.GetInt(ActionPartInt), 15);
  EXPECT_EQ(waitSeconds.GetInt(ActionPartInt), 4);
  // The two missing volume busses are added, the existing one kept.
  TKesObjRefList busses;
  game.GetLinks(GameAudioMixLinks, busses, false);
  std::vector<std::u16string> names;
  for (const TKesObjRef& b : busses) {
    names.push_back(b.GetName().ToWide());
    EXPECT_TRUE(b.Equals(bus) || b.GetInt(AudioBusType) == 1);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"eSoundVolume", u"eMusicVolume", u"eSpeechVolume"}));
}

TEST(GameUpgrade, FirstCharacterCheck) {
  // Refusal takes three conditions at once: a scene, no first character, and checks that are not
  // skipped. A game with no scene passes without a character.
  struct Case {
    bool scene, character, skipChecks, result;
  } const cases[] = {
      {true, false, false, false},
      {true, true, false, true},
      {false, false, false, true},
      {true, false, true, true},
  };
  for (const Case& c : cases) {
    TGameDb db(198);
    TKesObjRef game = db.GetGameObject();
    if (c.scene) db.New(table::Scenes, game, GameSceneLinks);
    if (c.character) game.SetLink(GameFirstCharacter, db.New(table::Characters, game, GameCharacterLinks), false);
    game.SetPoint(GameWindowResolution, TPoint{0, 0}, kSetNotify);
    TLogCapture log(kLogWarning);
    EXPECT_EQ(schema::UpgradeGameData(db, 198, c.skipChecks), c.result) << c.scene << c.character << c.skipChecks;
    EXPECT_EQ(log.Has("The game must have one character activated as first character in the game settings"), !c.result);
    // Expected for refused games too, so the scroll distances must be written before the character
    // check stops the upgrade.
    EXPECT_EQ(game.GetInt(GameHorizontalScrollDistance), 100);
    EXPECT_EQ(game.GetInt(GameVerticalScrollDistance), 30);
    // A refused game stops before the volume busses.
    EXPECT_EQ(db.GetObjectCount(table::AudioBusses), c.result ? 3 : 0);
  }
}

// One row per step: data of the version just below the step's threshold, the
// objects it touches, and what the step leaves.
TEST(GameUpgrade, StepsOnDataOfTheVersionBefore) {
  // make fills the list and check reads it back, so both must use the same indices. Steps with
  // higher thresholds run as well, which is why some values checked are not those the named step
  // wrote.
  struct Step {
    const char* what;
    int32_t version;
    std::function<void(TGameDb&, std::vector<TKesObjRef>&)> make;
    std::function<void(TGameDb&, std::vector<TKesObjRef>&)> check;
  };
  const std::vector<Step> steps = {
      {"below 100: visibilities, buttons, dialog parts", 99,
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         o.push_back(db.New(table::Buttons, TKesObjRef(), -1));
         // Two fields shift: ButtonType moves to ButtonCommandType and ButtonAction moves into
         // ButtonType. The old type has to be read before it is replaced, or the 4 would be lost
         // to the 7.
         o[0].SetInt(ButtonType, 4, kSetNotify);
         o[0].SetInt(ButtonAction, 7, kSetNotify);
         o[0].SetBool(ButtonUseOnOwnCharacter, true, kSetNotify);
         o.push_back(db.New(table::DialogParts, TKesObjRef(), -1));
         o[1].SetBool(DialogPartConditionValue, false, kSetNotify);
         o.push_back(db.New(table::Objects, TKesObjRef(), -1));
       },
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         EXPECT_EQ(o[0].GetInt(ButtonCommandType), 4);
         EXPECT_EQ(o[0].GetInt(ButtonType), 7);
         EXPECT_TRUE(o[0].GetBool(ButtonUseOnCurrentCharacter));
         EXPECT_TRUE(o[1].GetBool(DialogPartConditionNegate));
         EXPECT_EQ(o[2].GetInt(ObjectVisibility), 100);
         EXPECT_EQ(db.GetGameObject().GetInt(GameDisableInteractionDuringAnim), 0);  // set, then cleared at 101
       }},
      {"below 101: commands 1 to 4", 100,
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         for (int c = 1; c <= 4; ++c) o.push_back(Part(db, c, 9));
         db.GetGameObject().SetInt(GameLeftMouseHolding, 3, kSetNotify);
       },
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         // 1 for 1 and 3, 0 for 2 and 4; the step below 109 then turns each around.
         const int32_t command[] = {139, 139, 140, 140}, p1[] = {0, 1, 0, 1};
         // Commands 1 and 2 end as 139, 3 and 4 as 140. Command 1, for example, gets 1 in place of
         // its 9 and is then turned to 0.
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(o[i].GetInt(ActionPartCommand), command[i]);
           EXPECT_EQ(o[i].GetInt(ActionPartInt), p1[i]);
         }
         EXPECT_EQ(db.GetGameObject().GetInt(GameLeftMouseHolding), 4);
       }},
      {"below 110: waits get a unit", 109,
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         for (int t : {90000, 120000, 1500, 0}) o.push_back(Part(db, 30, t, 5));
       },
       [](TGameDb&, std::vector<TKesObjRef>& o) {
         // 90000 ms is no whole number of minutes but 90 whole seconds, unit 1. 120000 is 2
         // minutes, unit 2. 1500 is not even whole seconds and stays in milliseconds, unit 0. 0
         // divides evenly and becomes 0 minutes, and with that unit it is not raised to 15 at the
         // end.
         const int32_t value[] = {90, 2, 1500, 0}, unit[] = {1, 2, 0, 2};
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(o[i].GetInt(ActionPartInt), value[i]) << i;
           EXPECT_EQ(o[i].GetInt(ActionPartAltInt), unit[i]) << i;
         }
       }},
      {"below 115, 118, 147, 149: character and game settings", 114,
       [](TGameDb& db, std::vector<TKesObjRef>& o) { o.push_back(db.New(table::Characters, TKesObjRef(), -1)); },
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         EXPECT_EQ(o[0].GetInt(CharacterTint), -1);
         EXPECT_EQ(o[0].GetPoint(CharacterActionDestPosition).x, -1);
         EXPECT_EQ(db.GetGameObject().GetInt(GamePictureCacheSize), 40);
         EXPECT_EQ(db.GetGameObject().GetInt(GamePicBufferSize), 120000);
       }},
      {"below 185: walk steps take their own sprite's pause", 184,
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         TKesObjRef outfit = db.New(table::Outfits, TKesObjRef(), -1);
         outfit.SetBool(OutfitSlideWalkAnimation, false, kSetNotify);
         TKesObjRef walk = db.New(table::Animations, outfit, OutfitWalkAnimations);
         TSprite a, b, c;
         a.SetPause(100);
         b.SetPause(200);
         c.SetPause(400);
         walk.SetSprites(AnimationSprites, {a, b, c}, kSetNotify);
         walk.SetBool(AnimationUseIndividualPause, true, kSetNotify);
         // A step becomes step * pause / 1000 with the pause of the sprite at the same index: 5 *
         // 100 / 1000 = 0.5 and 10 * 400 / 1000 = 4.0. The 0 must be dropped after this matching;
         // dropping it first would pair 10 with the 200 of the second sprite and give 2.0. The 7
         // has no fourth sprite.
         walk.SetFloats(AnimationWalkSteps, {5, 0, 10, 7}, kSetNotify);
         o.push_back(walk);
         TKesObjRef plain = db.New(table::Animations, outfit, OutfitWalkAnimations);
         plain.SetSprites(AnimationSprites, {a, b}, kSetNotify);
         plain.SetInt(AnimationPause, 50, kSetNotify);
         // Without individual pauses the animation's own 50 applies to both steps: 20 * 50 / 1000
         // = 1.0 and 40 * 50 / 1000 = 2.0.
         plain.SetFloats(AnimationWalkSteps, {20, 40}, kSetNotify);
         o.push_back(plain);
       },
       [](TGameDb&, std::vector<TKesObjRef>& o) {
         TFloatList steps;
         o[0].GetFloats(AnimationWalkSteps, steps);
         EXPECT_EQ(steps, (TFloatList{0.5f, 4.0f}));  // zeros and steps beyond the sprites drop out
         o[1].GetFloats(AnimationWalkSteps, steps);
         EXPECT_EQ(steps, (TFloatList{1.0f, 2.0f}));
       }},
      {"below 191: volumes in decibels", 190,
       [](TGameDb& db, std::vector<TKesObjRef>& o) {
         for (int v : {50, 100, 0}) {
           o.push_back(db.New(table::Scenes, db.GetGameObject(), GameSceneLinks));
           o.back().SetInt(SceneMusicVolume, v, kSetNotify);
         }
         o.push_back(db.New(table::AnimationFrames, TKesObjRef(), -1));
         o.back().SetInt(AnimationFrameSoundVolume, 0, kSetNotify);
         o.push_back(Part(db, 24, 0));
         o.push_back(Part(db, 59, 100));
         // The counterexample: the numbers of commands 24 and 59 are converted, that of 25 is not,
         // so its 50 must stay.
         o.push_back(Part(db, 25, 50));
       },
       [](TGameDb&, std::vector<TKesObjRef>& o) {
         // Percent becomes decibels: 50 gives 20 * log10(0.5), about -6, and 100 gives 0. 0 has no
         // logarithm and is set to -100.
         EXPECT_EQ(o[0].GetInt(SceneMusicVolume), -6);
         EXPECT_EQ(o[1].GetInt(SceneMusicVolume), 0);
         EXPECT_EQ(o[2].GetInt(SceneMusicVolume), -100);
         EXPECT_EQ(o[3].GetInt(AnimationFrameSoundVolume), -100);
         EXPECT_EQ(o[4].GetInt(ActionPartInt), -100);
         EXPECT_EQ(o[5].GetInt(ActionPartInt), 0);
         EXPECT_EQ(o[6].GetInt(ActionPartInt), 50);
       }},
      {"below 196: left click behaviour", 195, [](TGameDb&, std::vector<TKesObjRef>&) {},
       [](TGameDb& db, std::vector<TKesObjRef>&) { EXPECT_EQ(db.GetGameObject().GetInt(GameLeftClickBehaviour), 1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TGameDb db(step.version);
    Playable(db);
    std::vector<TKesObjRef> objects;
    step.make(db, objects);
    ASSERT_TRUE(schema::UpgradeGameData(db, step.version, false));
    step.check(db, objects);
  }
}

// Loading is not an edit: listeners attached while the data is upgraded hear
// nothing, although the upgrade rewrites the fields they watch.
TEST(GameUpgrade, WritesNotifyNoListener) {
  struct Recorder : TEventHandlerInterface {
    void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override { fields.push_back(fieldId); }
    std::vector<int32_t> fields;
  };
  TGameDb db(99);
  TKesObjRef hero = Playable(db);
  TKesObjRef game = db.GetGameObject();
  TKesObjRef scene = db.New(table::Scenes, game, GameSceneLinks);
  TKesObjRef target = db.New(table::Objects, scene, SceneObjects);
  TKesObjRef exchanged = Part(db, 31, 0);
  exchanged.SetLink(ActionPartLink, hero, false);
  exchanged.SetLink(ActionPartAltLink, target, false);
  TKesObjRef renumbered = Part(db, 11, 0);
  game.SetBool(GameKeepCharacterSpritesDuringMenus, false, kSetNotify);

  struct Watched {
    const char* what;
    TKesObjRef object;
    std::function<bool()> rewritten;  // proof that the upgrade wrote the watched fields
  } watched[] = {
      {"character", hero, [&] { return hero.GetInt(CharacterVisibility) == 100; }},
      {"game", game, [&] { return game.GetBool(GameKeepCharacterSpritesDuringMenus); }},
      {"scene", scene, [&] { return scene.GetInt(SceneBrightness) == 100; }},
      {"object", target, [&] { return target.GetInt(ObjectVisibility) == 100; }},
      {"links exchanged", exchanged, [&] { return exchanged.GetLink(ActionPartLink).Get() == target.Get(); }},
      {"command renumbered", renumbered, [&] { return renumbered.GetInt(ActionPartCommand) == 59; }},
  };
  // Sized once, since the objects are given the addresses of these recorders and a vector that
  // grew later would move them. They are attached after the fixture is filled, because its writes
  // use kSetNotify and would be recorded.
  std::vector<Recorder> recorders(std::size(watched));
  for (size_t i = 0; i < std::size(watched); ++i) watched[i].object->AddListener(&recorders[i]);

  EXPECT_TRUE(schema::UpgradeGameData(db, 99, false));
  for (size_t i = 0; i < std::size(watched); ++i) {
    EXPECT_TRUE(watched[i].rewritten()) << watched[i].what;
    // gtest evaluates the streamed message just when the check fails, so front() is not reached
    // for an empty list.
    EXPECT_TRUE(recorders[i].fields.empty()) << watched[i].what << ": " << recorders[i].fields.size()
                                             << " notifications, first field " << recorders[i].fields.front();
    // The recorders are destroyed before the database, whose objects must not be left with
    // pointers to them.
    watched[i].object->RemoveListener(&recorders[i]);
  }
}

TEST(GameUpgrade, RandomValuesAndEmptyRanges) {
  // Both ends belong to the range and r is reduced to its size: 10 to 20 has 11 values, 25 % 11 =
  // 3, result 13; for -5 to 5, 11 % 11 = 0 gives -5. An empty range, max below min, returns min.
  // The full int32 range has 2^32 values, one more than a uint32_t can hold, and must still give
  // min + r.
  struct Case {
    int32_t min, max;
    uint32_t r;
    int32_t value;
  } const cases[] = {
      {10, 20, 25, 13}, {10, 10, 7, 10}, {10, 9, 12345, 10}, {-5, 5, 11, -5}, {INT32_MIN, INT32_MAX, 3, INT32_MIN + 3},
  };
  for (const Case& c : cases) EXPECT_EQ(schema::RandomInRange(c.min, c.max, c.r), c.value) << c.min << " " << c.max;
  TGameDb db(198);
  Playable(db);
  TKesObjRef value = db.New(table::Values, TKesObjRef(), -1);
  value.SetBool(ValueRandom, true, kSetNotify);
  value.SetInt(ValueRandomMin, 4, kSetNotify);
  value.SetInt(ValueRandomMax, 3, kSetNotify);
  ASSERT_TRUE(schema::UpgradeGameData(db, 198, false));
  EXPECT_EQ(value.GetInt(ValueInt), 4);
}

TEST(SavegameUpgrade, StepsByVersion) {
  // The rows narrow down three limits: the owner is filled in for 123 but not for 154, the
  // alignment is reset for 154 but not for 155, and the scroll flag is set for 41 but no longer
  // for 123.
  struct Case {
    int32_t version;
    bool owner, alignment, scrollCenter;
  } const cases[] = {
      {41, true, true, true},
      {123, true, true, false},
      {154, false, true, false},
      {155, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TGameDb db(c.version);  // laid out for the savegame's own version, as the loader leaves it
    TKesObjRef speaker = db.New(table::Characters, TKesObjRef(), -1);
    TKesObjRef text = db.New(table::ActiveTexts, TKesObjRef(), -1);
    text.SetLink(TextSpeaker, speaker, false);
    text.SetInt(TextAlignment, 3, kSetNotify);
    TKesObjRef silent = db.New(table::ActiveTexts, TKesObjRef(), -1);
    db.GetGameObject().SetBool(GameScrollCenterCharacter, false, kSetNotify);
    EXPECT_TRUE(schema::UpgradeSavegameData(db, c.version));
    EXPECT_EQ(text.GetLink(TextOwner).Equals(speaker), c.owner);
    EXPECT_TRUE(silent.GetLink(TextOwner).IsNull());
    EXPECT_EQ(text.GetInt(TextAlignment), c.alignment ? 0 : 3);
    EXPECT_EQ(db.GetGameObject().GetBool(GameScrollCenterCharacter), c.scrollCenter);
  }
}

TEST(SavegameUpgrade, OldestStepsWriteOnlyFieldsTheLayoutHas) {
  // PlayOppositeDirection and FrameCount belong to ActiveAnimations (from 42),
  // the alpha and brightness fields start at 47: none of them is in the
  // layouts the two oldest steps meet, so nothing may be written or warned.
  struct Case {
    int32_t version;
    bool scrollCenter;  // the step below 50 still writes
  } const cases[] = {{1, true}, {41, true}, {42, true}, {46, true}, {47, true}, {60, false}};
  // 41 and 42, 46 and 47 stand on both sides of the points where fields begin; 60 is past the step
  // below 50, so there the flag keeps its false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TGameDb db(c.version);
    for (int i = 0; i < 3; ++i) {
      db.New(table::Animations, TKesObjRef(), -1).SetBool(AnimationOppositeDirection, true, kSetNotify);
      db.New(table::Characters, TKesObjRef(), -1);
      db.New(table::ActiveAnimations, TKesObjRef(), -1);
    }
    db.GetGameObject().SetBool(GameScrollCenterCharacter, false, kSetNotify);
    // Capture starts after the fixture is written, so warnings caused by its own writes to fields
    // the layout lacks are not counted.
    TLogCapture log(kLogWarning);
    EXPECT_TRUE(schema::UpgradeSavegameData(db, c.version));
    EXPECT_EQ(log.Count("invalid field"), 0) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(db.GetGameObject().GetBool(GameScrollCenterCharacter), c.scrollCenter);
    EXPECT_EQ(db.GetObjectCount(table::Animations), 3);
  }
}

}  // namespace game_upgrade_test
