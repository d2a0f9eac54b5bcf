// The upgrade steps for data versions 114 to 197 and the every-load fix-ups
// that fill in positions and mirrored animations. Each fixture is laid out for
// the version just below the step it shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/values/sprite.h"
#include "objectmodel/object_ref.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"
#include "schema/support/versioned_db.h"
#include "support/log_capture.h"

namespace game_upgrade_late_test {

using namespace schema::id;
using upgradetest::TGameDb;
namespace table = schema::table;

namespace {

// Builds the smallest game the fixtures need, one scene plus one character linked as the game's
// first, and returns that character. It takes the base database type, so both TGameDb and the
// TKestraluneGame fixture can use it. Tests that look at hero-owned data keep the result; the
// others ignore it.
TKesObjRef Playable(TKestralune& db) {
  TKesObjRef game = db.GetGameObject();
  db.CreateObject(table::Scenes, game, GameSceneLinks, false);
  TKesObjRef hero = db.CreateObject(table::Characters, game, GameCharacterLinks, false);
  game.SetLink(GameFirstCharacter, hero, false);
  return hero;
}

// Makes an action part that no action owns: the null parent and field -1 leave it loose, so a step
// that changes it must find it through the table and not through an action. All three numbers are
// written even when zero, so a later check compares against a known start value.
TKesObjRef Part(TGameDb& db, int32_t command, int32_t p1, int32_t p2 = 0, int32_t p3 = 0) {
  TKesObjRef part = db.New(table::ActionParts, TKesObjRef(), -1);
  part.SetInt(ActionPartCommand, command, kSetNotify);
  part.SetInt(ActionPartInt, p1, kSetNotify);
  part.SetInt(ActionPartAltInt, p2, kSetNotify);
  part.SetInt(ActionPartAltInt2, p3, kSetNotify);
  return part;
}

// Returns a link list by value so that checks can index it directly. Pass false where the stored
// list order is under test, as for point relations, and true for owned children that are read in
// their sorted order, such as buttons or frames.
TKesObjRefList Links(const TKesObjRef& o, int32_t field, bool sorted) {
  TKesObjRefList list;
  o.GetLinks(field, list, sorted);
  return list;
}

std::u16string Name(const TKesObjRef& o) { return o.GetName().ToWide(); }

// A sprite with nothing but a path. That is enough for the upgrade to treat it as a real image:
// the sprite step keeps an object holding one and deletes an object without one.
TSprite SpriteWithPath(const char* path) {
  TSprite s;
  s.SetPath(TCompactString(path));
  return s;
}

using Made = std::vector<TKesObjRef>;
// One upgrade case. The version is both the layout the database is built with and the version the
// upgrade starts from. make pushes its objects in a fixed order, and check finds them again by
// that index, so the two lambdas must be changed together.
struct Step {
  const char* what;
  int32_t version;
  std::function<void(TGameDb&, Made&)> make;
  std::function<void(TGameDb&, Made&)> check;
};

// Runs each case in a database of its own, so counts of a whole table in check see that case's
// objects alone. An upgrade that returns false ends the helper and skips the remaining cases,
// while a failed ASSERT inside a check lambda leaves just that lambda.
void RunSteps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TGameDb db(step.version);
    Playable(db);
    Made objects;
    step.make(db, objects);
    // Capturing starts after make, so messages logged while the fixture is built do not count
    // against the upgrade.
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(schema::UpgradeGameData(db, step.version, false));
    EXPECT_EQ(log.Count("invalid field"), 0);
    step.check(db, objects);
  }
}

}  // namespace

// Each row starts just below the step it names, yet the upgrade runs on through the later steps
// too. The expected values are therefore those at the end of the chain, not those right after the
// named step.
TEST(GameUpgradeLate, ActionPartAndListSteps) {
  RunSteps({
      {"below 122 and 123: command 123 modes", 121,
       [](TGameDb& db, Made& o) {
         // Data of 121 passes both steps, so 1 and 7 each end at 3, while 0 stays 0. The next row
         // shows the second step alone, where 1 becomes 2 and 2 becomes 3.
         for (int p1 : {0, 1, 7}) o.push_back(Part(db, 123, p1));
         // The same number 7 under command 122 must survive, which shows that the steps select by
         // command and not by value.
         o.push_back(Part(db, 122, 7));
       },
       [](TGameDb&, Made& o) {
         const int32_t expected[] = {0, 3, 3, 7};
         for (int i = 0; i < 4; ++i) EXPECT_EQ(o[i].GetInt(ActionPartInt), expected[i]) << i;
       }},
      {"below 123 only", 122,
       [](TGameDb& db, Made& o) {
         // Starting at 122 skips the first step, so each mode moves once: 0 stays, 1 becomes 2 and
         // 2 becomes 3. Running the earlier step here as well would push 1 on to 3.
         for (int p1 : {0, 1, 2}) o.push_back(Part(db, 123, p1));
       },
       [](TGameDb&, Made& o) {
         const int32_t expected[] = {0, 2, 3};
         for (int i = 0; i < 3; ++i) EXPECT_EQ(o[i].GetInt(ActionPartInt), expected[i]) << i;
       }},
      {"below 127: point relations keep points, each once", 126,
       [](TGameDb& db, Made& o) {
         TKesObjRef a = db.New(table::Points, TKesObjRef(), -1), b = db.New(table::Points, TKesObjRef(), -1);
         TKesObjRef c = db.New(table::Points, TKesObjRef(), -1);
         TKesObjRef hero = db.GetGameObject().GetLink(GameFirstCharacter);
         TKesObjRefList relations;
         // The list holds a character and a repeated point. The upgrade must drop hero, keep b at
         // its first place and ignore the second b, which leaves b, c in that order.
         for (const TKesObjRef& r : {b, hero, c, b}) relations.PushBack(r, false);
         a.SetLinks(PointRelations, relations, false);
         TKesObjRefList plain;
         plain.PushBack(a, false);
         // A list that is already valid, to show that the clean-up leaves it as it was.
         b.SetLinks(PointRelations, plain, false);
         o = {a, b, c};
       },
       [](TGameDb&, Made& o) {
         const TKesObjRefList a = Links(o[0], PointRelations, false);
         ASSERT_EQ(a.size(), 2u);
         EXPECT_TRUE(a[0].Equals(o[1]));
         EXPECT_TRUE(a[1].Equals(o[2]));
         const TKesObjRefList b = Links(o[1], PointRelations, false);
         ASSERT_EQ(b.size(), 1u);
         EXPECT_TRUE(b[0].Equals(o[0]));
       }},
      {"below 131 and 135: temporary mirrors and frames outside the sprites", 130,
       [](TGameDb& db, Made& o) {
         // Both animations are loose, so it is the name that marks this one for deletion while
         // walk stays.
         TKesObjRef temp = db.New(table::Animations, TKesObjRef(), -1);
         temp.SetName(TString(u"<TempMirroredAnimation>"));
         TKesObjRef walk = db.New(table::Animations, TKesObjRef(), -1);
         walk.SetName(TString(u"walk"));
         walk.SetSprites(AnimationSprites, {SpriteWithPath("a.png"), SpriteWithPath("b.png")}, kSetNotify);
         // Two sprites make 0 and 1 the valid indexes. The values -1 and 2 lie just outside at
         // either end, so a bounds check that is off by one on either side fails here.
         for (int index : {-1, 0, 1, 2}) {
           TKesObjRef f = db.New(table::AnimationFrames, walk, AnimationPropertyFrames);
           f.SetInt(AnimationFrameIndex, index, kSetNotify);
         }
         o = {temp, walk};
       },
       [](TGameDb& db, Made& o) {
         EXPECT_TRUE(o[0].IsEmpty());
         EXPECT_FALSE(o[1].IsEmpty());
         EXPECT_EQ(db.GetObjectCount(table::Animations), 1);
         std::vector<int32_t> kept;
         for (const TKesObjRef& f : Links(o[1], AnimationPropertyFrames, true))
           kept.push_back(f.GetInt(AnimationFrameIndex));
         EXPECT_EQ(kept, (std::vector<int32_t>{0, 1}));
         // The table count proves that the two bad frames were deleted and not merely taken out of
         // the animation's list.
         EXPECT_EQ(db.GetObjectCount(table::AnimationFrames), 2);
       }},
      {"below 159: command 66 mode 2 becomes 3", 158,
       [](TGameDb& db, Made& o) {
         // The mode sits in the second number. The other two parts are controls: command 66 with
         // mode 1, and mode 2 under command 65, must both stay unchanged.
         o.push_back(Part(db, 66, 0, 2));
         o.push_back(Part(db, 66, 0, 1));
         o.push_back(Part(db, 65, 0, 2));
       },
       [](TGameDb&, Made& o) {
         EXPECT_EQ(o[0].GetInt(ActionPartAltInt), 3);
         EXPECT_EQ(o[1].GetInt(ActionPartAltInt), 1);
         EXPECT_EQ(o[2].GetInt(ActionPartAltInt), 2);
       }},
      {"below 165: key numbers become key codes", 164,
       [](TGameDb& db, Made& o) {
         // The numbers 282 to 293 map as one run, since 0x4000003A plus 11 is 0x40000045. The
         // neighbours 281 and 294 must stay, as must 100. The four from 273 to 276 need a mapping
         // of their own, because their codes do not rise with them: 273 gives 0x40000052 and 274
         // gives 0x40000051.
         for (int key : {282, 293, 273, 274, 275, 276, 100, 294, 281}) {
           o.push_back(db.New(table::Actions, db.GetGameObject(), GameActions));
           o.back().SetInt(ActionExecutionType, key, kSetNotify);
         }
       },
       [](TGameDb&, Made& o) {
         const int32_t expected[] = {0x4000003A, 0x40000045, 0x40000052, 0x40000051, 0x4000004F,
                                     0x40000050, 100,        294,        281};
         for (size_t i = 0; i < o.size(); ++i) EXPECT_EQ(o[i].GetInt(ActionExecutionType), expected[i]) << i;
       }},
      {"below 187: condition lists from the two conditions", 186,
       [](TGameDb& db, Made& o) {
         TKesObjRef first = db.New(table::Conditions, TKesObjRef(), -1);
         TKesObjRef second = db.New(table::Conditions, TKesObjRef(), -1);
         TKesObjRef both = db.New(table::Conditions, TKesObjRef(), -1);
         // With both conditions set, the new list is first, second and the parallel negate list is
         // false, true. Entry i of one list belongs to entry i of the other, so they must have the
         // same length and order.
         both.SetLink(ConditionCondition1, first, false);
         both.SetBool(ConditionCondition1Negate, false, kSetNotify);
         both.SetLink(ConditionCondition2, second, false);
         both.SetBool(ConditionCondition2Negate, true, kSetNotify);
         // Only the second condition is set. The result must be one entry with its own negate
         // value, with no empty place left for the missing first condition.
         TKesObjRef onlySecond = db.New(table::Conditions, TKesObjRef(), -1);
         onlySecond.SetLink(ConditionCondition2, first, false);
         onlySecond.SetBool(ConditionCondition2Negate, true, kSetNotify);
         // A condition marked as a variable gets no list, even though its first condition link is
         // set.
         TKesObjRef variable = db.New(table::Conditions, TKesObjRef(), -1);
         variable.SetBool(ConditionIsVariable, true, kSetNotify);
         variable.SetLink(ConditionCondition1, first, false);
         o = {first, second, both, onlySecond, variable};
       },
       [](TGameDb&, Made& o) {
         TKesObjRefList list = Links(o[2], ConditionConditions, false);
         TBoolList negate;
         o[2].GetBools(ConditionConditionsNegate, negate);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_TRUE(list[0].Equals(o[0]));
         EXPECT_TRUE(list[1].Equals(o[1]));
         ASSERT_EQ(negate.Size(), 2);
         EXPECT_FALSE(negate.Get(0));
         EXPECT_TRUE(negate.Get(1));
         list = Links(o[3], ConditionConditions, false);
         // The same list variable is read again, and the size check below expects 1 after the
         // earlier 2, so GetBools must replace the old contents and not append to them.
         o[3].GetBools(ConditionConditionsNegate, negate);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_TRUE(list[0].Equals(o[0]));
         ASSERT_EQ(negate.Size(), 1);
         EXPECT_TRUE(negate.Get(0));
         EXPECT_EQ(o[4].GetListCount(ConditionConditions), 0);
       }},
      {"below 198: particle systems become components", 197,
       [](TGameDb& db, Made& o) {
         // burning links to the system and plain does not. Only the linked object may gain a
         // component, which is why the component count at the end is 1.
         TKesObjRef system = db.New(table::ParticleContainers, db.GetGameObject(), GameParticleContainerLinks);
         TKesObjRef burning = db.New(table::Objects, TKesObjRef(), -1);
         burning.SetLink(ObjectParticleSystem, system, false);
         TKesObjRef plain = db.New(table::Objects, TKesObjRef(), -1);
         o = {system, burning, plain};
       },
       [](TGameDb& db, Made& o) {
         const TKesObjRefList components = Links(o[1], ObjectComponents, false);
         ASSERT_EQ(components.size(), 1u);
         EXPECT_EQ(components[0].GetInt(ComponentType), 2);
         EXPECT_EQ(components[0].GetStr(ComponentData), TString(u"{'pt':0}"));
         // The component refers to the particle system through a link but is owned by the object.
         // The system itself stays where it was, and its parent is not changed to the component.
         const TKesObjRefList links = Links(components[0], ComponentLinks, false);
         ASSERT_EQ(links.size(), 1u);
         EXPECT_TRUE(links[0].Equals(o[0]));
         EXPECT_TRUE(components[0].GetParent().Equals(o[1]));
         EXPECT_EQ(o[2].GetListCount(ObjectComponents), 0);
         EXPECT_EQ(db.GetObjectCount(table::Components), 1);
       }},
  });
}

TEST(GameUpgradeLate, OutfitParticleAndGameSettingSteps) {
  // Expected visibility is 100 minus the translucency for 0 to 100, so 30 gives 70 and 95 gives 5.
  // Outside that range it is -1. The row with -1 is the one that proves the range check, since the
  // plain formula would give 101 there, while for 101 it gives -1 anyway.
  struct OutfitCase {
    int32_t version, translucency, visibility;
    bool light;  // the light settings of "below 140" are written
  } const outfits[] = {
      {139, 30, 100, true},   // no translucency yet
      {143, 30, 100, false},  // the tables lay the translucency out from 144 on
      {144, 30, 70, false},  {144, 0, 100, false}, {144, 100, 0, false},
      {144, 101, -1, false}, {144, -1, -1, false}, {159, 95, 5, false},
  };
  for (const OutfitCase& c : outfits) {
    SCOPED_TRACE(c.version);
    SCOPED_TRACE(c.translucency);
    TGameDb db(c.version);
    Playable(db);
    TKesObjRef outfit = db.New(table::Outfits, TKesObjRef(), -1);
    // The field is written from 144 on because the layouts below do not have it. Those rows must
    // end at 100 whatever translucency they list.
    if (c.version >= 144) outfit.SetInt(OutfitModelShadowTranslucency, c.translucency, kSetNotify);
    // A marker value that no default uses. From 140 on it must survive; in the row at 139 the
    // light step has to replace whatever is there with its own colour.
    if (c.version >= 140) outfit.SetInt(OutfitLightColor, 1, kSetNotify);
    // 55 matches none of the expected results, so a visibility that was never rewritten shows up
    // at once.
    outfit.SetInt(OutfitModelShadowVisibility, 55, kSetNotify);
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(schema::UpgradeGameData(db, c.version, false));
    EXPECT_EQ(log.Count("invalid field"), 0);
    EXPECT_EQ(outfit.GetInt(OutfitModelShadowVisibility), c.visibility);
    EXPECT_EQ(outfit.GetInt(OutfitLightColor), c.light ? 0x8E9999 : 1);
    // These settings are expected in every row, whether or not the light step ran, so they stand
    // outside the light branch.
    EXPECT_EQ(outfit.GetInt(OutfitModelShadow), 2);
    EXPECT_EQ(outfit.GetInt(OutfitModelAmbientOcclusion), 50);
    EXPECT_EQ(outfit.GetInt(OutfitRandomMinTime), 10000);
    EXPECT_EQ(outfit.GetInt(OutfitRandomMaxTime), 30000);
    EXPECT_TRUE(outfit.GetBool(OutfitSlideWalkAnimation));
    if (c.light) {
      // The light and model settings of a new outfit.
      EXPECT_EQ(outfit.GetFloat(OutfitLightPosX), 1.0f);
      EXPECT_EQ(outfit.GetFloat(OutfitLightPosZ), 1.0f);
      EXPECT_EQ(outfit.GetInt(OutfitModelScaleFactor), 100);
      EXPECT_EQ(outfit.GetInt(OutfitModelToonNuances), 3);
      EXPECT_EQ(outfit.GetInt(OutfitModelOutlineWidth), 5);
      EXPECT_EQ(outfit.GetInt(OutfitAmbientLightColor), 0x667F7F);
    }
  }

  // Particle positions are truncated once (below 152); the texture count is
  // summed for versions 151 to 153 only.
  struct ParticleCase {
    // The two flags cover different version ranges, and 151 is the one row where both steps run on
    // the same data.
    int32_t version;
    bool positions, textures;
  } const particles[] = {
      {150, true, false}, {151, true, true}, {152, false, true}, {153, false, true}, {154, false, false}};
  for (const ParticleCase& c : particles) {
    SCOPED_TRACE(c.version);
    TGameDb db(c.version);
    Playable(db);
    TKesObjRef game = db.GetGameObject();
    if (c.version >= 151 && c.version <= 153) {
      // The sum 3 + 4 = 7 replaces the 1 stored as the total; adding to it would give 8. Outside
      // 151 to 153 the two parts are not written, and the total must stay 1.
      game.SetInt(GamePreallocatedTextures4Bpt, 3, kSetNotify);
      game.SetInt(GamePreallocatedTextures3Bpt, 4, kSetNotify);
    }
    game.SetInt(GamePreallocatedTextures, 1, kSetNotify);
    TKesObjRef p = db.New(table::Particles, TKesObjRef(), -1);
    // 99 marks the integer position as untouched. It survives from 152 on and is overwritten below
    // that.
    p.SetInt(ParticlePosX, 99, kSetNotify);
    p.SetInt(ParticlePosY, 99, kSetNotify);
    TKesObjRef wild = db.New(table::Particles, TKesObjRef(), -1);
    if (c.positions) {
      // Conversion drops the fraction toward zero: 12.9 becomes 12 and -3.7 becomes -3, where
      // rounding down would give -4.
      p.SetFloat(ParticleXPos, 12.9f, kSetNotify);
      p.SetFloat(ParticleYPos, -3.7f, kSetNotify);
      // These values do not fit in 32 bits, and a plain C++ cast of them is undefined. The step
      // must clamp them to the largest and smallest int32_t.
      wild.SetFloat(ParticleXPos, 1e20f, kSetNotify);
      wild.SetFloat(ParticleYPos, -1e20f, kSetNotify);
    }
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(schema::UpgradeGameData(db, c.version, false));
    EXPECT_EQ(log.Count("invalid field"), 0);
    EXPECT_EQ(p.GetInt(ParticlePosX), c.positions ? 12 : 99);
    EXPECT_EQ(p.GetInt(ParticlePosY), c.positions ? -3 : 99);
    if (c.positions) {
      EXPECT_EQ(wild.GetInt(ParticlePosX), INT32_MAX);
      EXPECT_EQ(wild.GetInt(ParticlePosY), INT32_MIN);
    }
    EXPECT_EQ(game.GetInt(GamePreallocatedTextures), c.textures ? 7 : 1);
  }
}

// Command 103 folds two numbers into one. With p1 0, a p2 of 1 to 3 becomes p2 + 1 and anything
// else gives -1 with a warning. With p1 1 the same range maps alike but the rest gives 0 quietly.
// With p1 2 it is reversed: 1 to 3 gives -1 with a warning and the rest gives 1. Other p1 values,
// here 3 and -1, are kept.
TEST(GameUpgradeLate, IfCurrentObjectModes) {
  struct Case {
    int32_t p1, p2, result;
    bool warned;
  } const cases[] = {
      {0, 1, 2, false}, {0, 2, 3, false}, {0, 3, 4, false}, {0, 0, -1, true},   {0, 4, -1, true}, {1, 1, 2, false},
      {1, 3, 4, false}, {1, 0, 0, false}, {1, 9, 0, false}, {2, 1, -1, true},   {2, 2, -1, true}, {2, 3, -1, true},
      {2, 0, 1, false}, {2, 5, 1, false}, {3, 1, 3, false}, {-1, 2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p1 << "/" << c.p2);
    TGameDb db(123);
    Playable(db);
    // The part needs a full chain of owners, object to action to part, because the warning names
    // both the action and the object that holds it.
    TKesObjRef door = db.New(table::Objects, TKesObjRef(), -1);
    door.SetName(TString(u"Door"));
    TKesObjRef action = db.New(table::Actions, door, ObjectActions);
    action.SetName(TString(u"Open"));
    TKesObjRef part = db.New(table::ActionParts, action, ActionActionParts);
    part.SetInt(ActionPartCommand, 103, kSetNotify);
    part.SetInt(ActionPartInt, c.p1, kSetNotify);
    part.SetInt(ActionPartAltInt, c.p2, kSetNotify);
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(schema::UpgradeGameData(db, 123, false));
    EXPECT_EQ(part.GetInt(ActionPartInt), c.result);
    // The second number is cleared in every case, also where p1 is outside 0 to 2 and keeps its
    // value.
    EXPECT_EQ(part.GetInt(ActionPartAltInt), 0);
    // The whole text is compared, with ids and table name taken from the live objects, so a change
    // to the wording of the warning has to be made here too. The expected count of 1 also rules
    // out a repeated message.
    const std::string line =
        "IF_CURRENT_OBJECT action part (id: " + std::to_string(part.GetId().GetObjectId()) +
        ") of action 'Open' (id: " + std::to_string(action.GetId().GetObjectId()) +
        ") contains invalid settings. Action is stored in 'Door' (id " + std::to_string(door.GetId().GetObjectId()) +
        ", table: " + db.GetTableSingularName(table::Objects, false) + "). Please correct this settings.";
    EXPECT_EQ(log.Count(line), c.warned ? 1 : 0) << (log.lines.empty() ? "" : log.lines[0]);
  }
}

TEST(GameUpgradeLate, AnimationOrderFromDirections) {
  TKestraluneGame db;
  db.SetDataVersion(128);
  db.RebuildLegacyBlocks();  // the game object gets the fields 128 still had
  Playable(db);
  TKesObjRef outfit = db.CreateObject(table::Outfits, TKesObjRef(), -1, false);
  // The last walk has direction 0 and moves to place 0, the second has 1 and stays at place 1. The
  // two with direction 3 follow as 2 and 3, the earlier one first. Read per walk, that gives 2, 1,
  // 3, 0.
  const int32_t directions[] = {3, 1, 3, 0};
  std::vector<TKesObjRef> walks;
  for (int32_t d : directions) {
    walks.push_back(db.CreateObject(table::Animations, outfit, OutfitTalkAnimations, false));
    walks.back().SetInt(AnimationDirection, d, kSetNotify);
  }
  TKesObjRef item = db.CreateObject(table::Objects, db.GetGameObject(), GameItems, false);
  item.SetName(TString(u"Key"));
  // The animation has no name and no owner; the item merely links to it. The upgrade fills in the
  // item's name, which the last check reads.
  TKesObjRef itemAnimation = db.CreateObject(table::Animations, TKesObjRef(), -1, false);
  item.SetLink(ObjectAnimation, itemAnimation, false);
  ASSERT_TRUE(schema::UpgradeGameData(db, 128, false));
  // Sorted by direction, ties kept in their old order.
  const int32_t order[] = {2, 1, 3, 0};
  for (size_t i = 0; i < walks.size(); ++i) EXPECT_EQ(walks[i].GetOrder(), order[i]) << i;
  EXPECT_EQ(Name(itemAnimation), u"Key");
}

// Separate language entry objects are folded into one list value on their text, and the objects
// are then removed. An entry is kept if it has words or a sound; having a language alone is not
// enough.
TEST(GameUpgradeLate, TextsTakeTheirLanguageEntries) {
  TGameDb db(166);
  Playable(db);
  TKesObjRef english = db.New(table::Languages, TKesObjRef(), -1);
  TKesObjRef text = db.New(table::Texts, TKesObjRef(), -1);
  struct Entry {
    const char *words, *sound;
    bool language;
  } const entries[] = {{"Hello", "", true}, {"", "voice\\hello.ogg", false}, {"", "", true}, {"Bye", "bye.ogg", false}};
  // Of the four entries the third has neither words nor sound and is dropped, although it has a
  // language. The other three keep their order, so Bye moves from place 3 to place 2.
  for (const Entry& e : entries) {
    TKesObjRef l = db.New(table::TextLanguages, text, TextAll);
    l.SetStr(TextLanguageText, WideFromUtf8(e.words), kSetNotify);
    l.SetPath(TextLanguageSound, WideFromUtf8(e.sound), kSetNotify);
    if (e.language) l.SetLink(TextLanguageLanguage, english, false);
  }
  // A text without entries, to show that it ends with an empty list. It is also the one text left
  // after the other is deleted at the end.
  TKesObjRef silent = db.New(table::Texts, TKesObjRef(), -1);
  // Confirms that the entries exist beforehand, so that the count of 0 after the upgrade means
  // they were removed.
  ASSERT_EQ(db.GetObjectCount(table::TextLanguages), 4);
  ASSERT_TRUE(schema::UpgradeGameData(db, 166, false));
  TTextList got;
  text.GetTexts(TextTextLanguages, got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text.ToWide(), u"Hello");
  EXPECT_EQ(got[0].language, english.GetId().GetObjectId());
  EXPECT_EQ(got[1].sound.ToWide(), u"voice\\hello.ogg");
  // An entry without a language link is stored with language -1 and is not discarded.
  EXPECT_EQ(got[1].language, -1);
  EXPECT_EQ(got[2].text.ToWide(), u"Bye");
  EXPECT_EQ(got[2].sound.ToWide(), u"bye.ogg");
  EXPECT_EQ(silent.GetListCount(TextTextLanguages), 0);
  EXPECT_EQ(db.GetObjectCount(table::TextLanguages), 0);
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_FALSE(english.IsEmpty());
  // The texts survive being deleted afterwards, with their dead entries.
  text.DeleteObject();
  EXPECT_EQ(db.GetObjectCount(table::Texts), 1);
}

TEST(GameUpgradeLate, FontsMouseSettingsAndEmptySprites) {
  struct Case {
    // For the right click, 1 and 2 replace the old action with a new one, 3 and 4 keep it, and 0
    // leaves no action at all.
    int32_t right;
    bool rightAction;  // a new action of command 45 with the setting
    bool kept;         // the old right-click action survives
  } const cases[] = {{1, true, false}, {2, true, false}, {3, false, true}, {4, false, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.right);
    TGameDb db(170);
    Playable(db);
    TKesObjRef game = db.GetGameObject();
    TKesObjRef font = db.New(table::Fonts, game, GameFontLinks);
    font.SetBool(FontTrueTypeFont, true, kSetNotify);
    TKesObjRef menu = Part(db, 45, 8);
    const int32_t settings[][2] = {{GameLeftMouseClick, GameLeftClickAction},
                                   {GameLeftMouseDblClick, GameLeftDblClickAction},
                                   {GameLeftMouseHold, GameLeftHoldAction},
                                   {GameLeftMouseHolding, GameLeftHoldingAction}};
    // For the left button settings, 3 and 4 keep their action while 0 and 2 clear the link. Unlike
    // the right click, a 2 here creates no replacement action.
    const int32_t values[] = {3, 0, 4, 2};
    std::vector<TKesObjRef> targets;
    for (int i = 0; i < 4; ++i) {
      game.SetInt(settings[i][0], values[i], kSetNotify);
      targets.push_back(db.New(table::Actions, TKesObjRef(), -1));
      game.SetLink(settings[i][1], targets.back(), false);
    }
    // The old action is linked whatever the setting, so each case shows that the setting decides,
    // not the mere presence of a link.
    TKesObjRef oldRight = db.New(table::Actions, TKesObjRef(), -1);
    game.SetInt(GameRightMouseClick, c.right, kSetNotify);
    game.SetLink(GameRightClickAction, oldRight, false);
    TKesObjRef blank = db.New(table::Sprites, TKesObjRef(), -1);
    TKesObjRef drawn = db.New(table::Sprites, TKesObjRef(), -1);
    drawn.SetSprite(SpriteSprite, SpriteWithPath("door.png"), kSetNotify);
    // The blank sprite is linked from two objects, so the clean-up meets it twice and must cope
    // with a sprite it has already deleted. The drawn one between them has to survive.
    for (const TKesObjRef& s : {blank, drawn, blank}) {
      db.New(table::Objects, TKesObjRef(), -1).SetLink(ObjectSprite, s, false);
    }
    ASSERT_TRUE(schema::UpgradeGameData(db, 170, false));
    EXPECT_FALSE(font.GetBool(FontTrueTypeFont));
    EXPECT_EQ(font.GetFloat(FontSize), 12.0f);
    EXPECT_EQ(font.GetFloat(FontBorderSize), 2.0f);
    EXPECT_EQ(menu.GetInt(ActionPartInt), 0);
    EXPECT_TRUE(game.GetLink(GameLeftClickAction).Equals(targets[0]));
    EXPECT_TRUE(game.GetLink(GameLeftDblClickAction).IsNull());
    EXPECT_TRUE(game.GetLink(GameLeftHoldAction).Equals(targets[2]));
    EXPECT_TRUE(game.GetLink(GameLeftHoldingAction).IsNull());
    TKesObjRef right = game.GetLink(GameRightClickAction);
    EXPECT_EQ(right.Equals(oldRight), c.kept);
    if (c.rightAction) {
      ASSERT_FALSE(right.IsNull());
      const TKesObjRefList parts = Links(right, ActionActionParts, false);
      // The replacement action holds exactly one part, command 45, whose first number is the old
      // right-click setting. The menu part made earlier had 8 in that field and is reset to 0, so
      // the two must not be mixed up.
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0].GetInt(ActionPartCommand), 45);
      EXPECT_EQ(parts[0].GetInt(ActionPartInt), c.right);
    } else if (!c.kept) {
      EXPECT_TRUE(right.IsNull());
    }
    EXPECT_TRUE(blank.IsEmpty());
    EXPECT_FALSE(drawn.IsEmpty());
    EXPECT_EQ(db.GetObjectCount(table::Sprites), 1);
  }
}

// Each kind adds a rule according to its file count: none for 0 or -1, the bare path for 1, and
// the path with an extension and a counter for 2 or more. The rules come in a fixed order, movies
// first, and the rule for the game closes the list in every case, even when it stands alone.
TEST(GameUpgradeLate, BuildRulesFromTheContainerSettings) {
  struct Case {
    int32_t movies, scenes, characters, interfaces, objects;
    std::vector<std::u16string> rules;
  };
  // In the third case the counter reads 3 whether the count is 2, 3, 4 or 5, so the old number of
  // files is not carried over into the rule.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, {u"\\eGame;<Main.kes>"}},
      {1,
       1,
       1,
       1,
       1,
       {u"\\eActionParts(KActionPartCommand=66);data\\movies;copy", u"\\eScenes;data\\scenes",
        u"\\eCharacters;data\\characters", u"\\eInterfaces;data\\interfaces", u"\\eObjects;data\\objects",
        u"\\eGame;<Main.kes>"}},
      // Series: each kind takes its own extension; interfaces never share the characters' one.
      {3,
       2,
       4,
       2,
       5,
       {u"\\eActionParts(KActionPartCommand=66);data\\movies.kv<3c>;copy", u"\\eScenes;data\\scenes.ks<3i>",
        u"\\eCharacters;data\\characters.kc<3i>", u"\\eInterfaces;data\\interfaces.kf<3i>",
        u"\\eObjects;data\\objects.ki<3i>", u"\\eGame;<Main.kes>"}},
      {0, -1, 2, 0, 1, {u"\\eCharacters;data\\characters.kc<3i>", u"\\eObjects;data\\objects", u"\\eGame;<Main.kes>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules.size());
    TGameDb db(179);
    Playable(db);
    TKesObjRef game = db.GetGameObject();
    // The characters' path is given with a forward slash while the expected rule has a backslash,
    // so the separator has to be made uniform on the way.
    const struct {
      int32_t count, countField, fileField;
      const char16_t* path;
    } kinds[] = {{c.movies, GameMovieComposedFiles, GameMovieComposedFile, u"data\\movies"},
                 {c.scenes, GameSceneComposedFiles, GameSceneComposedFile, u"data\\scenes"},
                 {c.characters, GameCharacterComposedFiles, GameCharacterComposedFile, u"data/characters"},
                 {c.interfaces, GameInterfaceComposedFiles, GameInterfaceComposedFile, u"data\\interfaces"},
                 {c.objects, GameGameComposedFiles, GameGameComposedFile, u"data\\objects"}};
    for (const auto& k : kinds) {
      game.SetInt(k.countField, k.count, kSetNotify);
      game.SetPath(k.fileField, TString(k.path), kSetNotify);
    }
    ASSERT_TRUE(schema::UpgradeGameData(db, 179, false));
    TStringList rules;
    game.GetStrs(GameBuildRules, rules);
    std::vector<std::u16string> got;
    for (const TCompactString& r : rules) got.push_back(r.ToWide());
    EXPECT_EQ(got, c.rules);
  }
  // Data of 180 keeps its own rules.
  TGameDb db(180);
  Playable(db);
  db.GetGameObject().SetStrs(GameBuildRules, {TCompactString("\\eScenes;mine")}, kSetNotify);
  // A count of 2 would produce a scenes rule in older data. Here the list must still hold just the
  // one rule set above, without even the closing game rule.
  db.GetGameObject().SetInt(GameSceneComposedFiles, 2, kSetNotify);
  ASSERT_TRUE(schema::UpgradeGameData(db, 180, false));
  TStringList rules;
  db.GetGameObject().GetStrs(GameBuildRules, rules);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].ToWide(), u"\\eScenes;mine");
}

// Interfaces owned by a character are replaced by copies owned by the game, and every link to an
// old interface or one of its parts must be turned to the matching copy. The test sets up links
// from many kinds of object first, runs the upgrade once, then follows each of them.
TEST(GameUpgradeLate, InterfacesOfCharactersMoveToTheGame) {
  TGameDb db(113);
  TKesObjRef hero = Playable(db);
  TKesObjRef game = db.GetGameObject();
  // Four interfaces cover both class rules: the first two places in a character's list get the
  // classes at 0 and 1, and the third and fourth both fall to the last class, Miscellaneous.
  std::vector<TKesObjRef> owned;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(db.New(table::Interfaces, hero, CharacterInterfaces));
    owned.back().SetName(WideFromUtf8(("panel" + std::to_string(i)).c_str()));
  }
  TKesObjRef first = owned[0];
  TKesObjRef b0 = db.New(table::Buttons, first, InterfaceButtons);
  TKesObjRef b1 = db.New(table::Buttons, first, InterfaceButtons);
  b0.SetName(TString(u"look"));
  b1.SetName(TString(u"take"));
  TKesObjRef condition = db.New(table::Conditions, first, InterfaceConditions);
  TKesObjRef value = db.New(table::Values, first, InterfaceValues);

  // A shared interface of the game, listed by a second character.
  TKesObjRef shared = db.New(table::Interfaces, game, GameInterfaces);
  TKesObjRef sidekick = db.New(table::Characters, game, GameCharacterLinks);
  TKesObjRefList sharedList;
  sharedList.PushBack(shared, false);
  sidekick.SetLinks(CharacterInterfaces, sharedList, false);
  // A link from a surviving interface to a button of one that is about to be replaced. Left as it
  // was, it would point at a deleted object.
  shared.SetLink(InterfaceStandardCommand, b1, false);
  TKesObjRef sharedButton = db.New(table::Buttons, shared, InterfaceButtons);
  sharedButton.SetLink(ButtonCondition, condition, false);
  TKesObjRefList group;
  // The group mixes buttons that get replaced with one that stays. The outcome must keep the
  // order, with the first and last exchanged for their copies.
  for (const TKesObjRef& b : {b0, sharedButton, b1}) group.PushBack(b, false);
  sharedButton.SetLinks(ButtonGroup, group, false);

  TKesObjRef show = Part(db, 56, 2, 7, 9);  // linked: the copy's class wins over p1
  show.SetLink(ActionPartLink, first, false);
  // Without a link the first number picks the class and counts from one, so 1 means the class at
  // index 0. The remaining numbers move down a place: 5 and 6 end in the first and second field.
  TKesObjRef showByNumber = Part(db, 112, 1, 5, 6);
  TKesObjRef showOther = Part(db, 56, 1);
  showOther.SetLink(ActionPartLink, sidekick, false);  // not an interface: no class of its own
  TKesObjRef showUnclassed = Part(db, 112, 1);
  TKesObjRef loose = db.New(table::Interfaces, TKesObjRef(), -1);  // in nobody's list
  showUnclassed.SetLink(ActionPartLink, loose, false);
  // Unlike commands 56 and 112, this one keeps pointing at an interface, namely the copy, and not
  // at a class. Its second link and its number are cleared.
  TKesObjRef hide = Part(db, 90, 4);
  hide.SetLink(ActionPartLink, first, false);
  hide.SetLink(ActionPartAltLink, sharedButton, false);
  TKesObjRef press = Part(db, 95, 0);
  press.SetLink(ActionPartLink, b1, false);
  TKesObjRef test = Part(db, 7, 0);
  test.SetLink(ActionPartLink, condition, false);
  test.SetLink(ActionPartAltLink, value, false);
  TKesObjRef command = db.New(table::Actions, TKesObjRef(), -1);
  command.SetLink(ActionCommand, b0, false);
  TKesObjRef guarded = db.New(table::Objects, TKesObjRef(), -1);
  guarded.SetLink(ObjectCondition, condition, false);

  TLogCapture log(kLogWarning);
  ASSERT_TRUE(schema::UpgradeGameData(db, 113, false));
  // Every step from 113 on reads only fields the objects have.
  EXPECT_EQ(log.Count("invalid field"), 0);

  const TKesObjRefList classes = Links(game, GameInterfaceClasses, true);
  std::vector<std::u16string> classNames;
  for (const TKesObjRef& c : classes) classNames.push_back(c.GetStr(InterfaceClassName));
  EXPECT_EQ(classNames, (std::vector<std::u16string>{u"MainInterface", u"Inventory", u"SecondaryInterface",
                                                     u"OptionsInterface", u"Miscellaneous"}));
  ASSERT_EQ(classes.size(), 5u);

  // The old references must now name nothing, which shows that the interfaces were copied and
  // deleted and not just given a new parent.
  for (const TKesObjRef& old : owned) EXPECT_TRUE(old.IsEmpty());
  const TKesObjRefList mine = Links(hero, CharacterInterfaces, false);
  ASSERT_EQ(mine.size(), 4u);
  // Index into the five classes for each place in the hero's list.
  const int classOf[] = {0, 1, 4, 4};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Name(mine[i]), u"panel" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    EXPECT_TRUE(mine[i].GetParent().Equals(game));
    EXPECT_TRUE(mine[i].GetLink(InterfaceInterfaceClass).Equals(classes[classOf[i]]));
  }
  const TKesObjRefList sidekicks = Links(sidekick, CharacterInterfaces, false);
  ASSERT_EQ(sidekicks.size(), 1u);
  EXPECT_TRUE(sidekicks[0].Equals(shared));
  EXPECT_TRUE(shared.GetLink(InterfaceInterfaceClass).Equals(classes[0]));
  // Four copies, the shared interface and the loose one. A seventh would mean that the shared
  // interface was copied as well, although the game already owned it.
  EXPECT_EQ(db.GetObjectCount(table::Interfaces), 6);

  const TKesObjRef copy = mine[0];
  const TKesObjRefList buttons = Links(copy, InterfaceButtons, true);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(Name(buttons[0]), u"look");
  EXPECT_EQ(Name(buttons[1]), u"take");
  // The old interface's parts went with it.
  EXPECT_EQ(db.GetObjectCount(table::Buttons), 3);
  EXPECT_EQ(db.GetObjectCount(table::Conditions), 1);
  EXPECT_EQ(db.GetObjectCount(table::Values), 1);
  // These are the copies' own condition and value; the checks below compare the redirected links
  // against them.
  const TKesObjRef newCondition = Links(copy, InterfaceConditions, true)[0];
  const TKesObjRef newValue = Links(copy, InterfaceValues, true)[0];

  EXPECT_TRUE(show.GetLink(ActionPartLink).Equals(classes[0]));
  // For command 56 the old second number 7 moves to the first place and the third, 9, is
  // discarded. Command 112 below keeps both of its later numbers.
  EXPECT_EQ(show.GetInt(ActionPartInt), 7);
  EXPECT_EQ(show.GetInt(ActionPartAltInt), 0);
  EXPECT_EQ(show.GetInt(ActionPartAltInt2), 0);
  EXPECT_TRUE(showByNumber.GetLink(ActionPartLink).Equals(classes[0]));
  EXPECT_EQ(showByNumber.GetInt(ActionPartInt), 5);
  EXPECT_EQ(showByNumber.GetInt(ActionPartAltInt), 6);
  EXPECT_TRUE(showOther.GetLink(ActionPartLink).Equals(classes[4]));
  EXPECT_TRUE(showUnclassed.GetLink(ActionPartLink).Equals(classes[4]));
  EXPECT_TRUE(hide.GetLink(ActionPartLink).Equals(copy));
  EXPECT_TRUE(hide.GetLink(ActionPartAltLink).IsNull());
  EXPECT_EQ(hide.GetInt(ActionPartInt), 0);
  EXPECT_TRUE(press.GetLink(ActionPartLink).Equals(buttons[1]));
  EXPECT_TRUE(test.GetLink(ActionPartLink).Equals(newCondition));
  EXPECT_TRUE(test.GetLink(ActionPartAltLink).Equals(newValue));
  EXPECT_TRUE(command.GetLink(ActionCommand).Equals(buttons[0]));
  EXPECT_TRUE(shared.GetLink(InterfaceStandardCommand).Equals(buttons[1]));
  EXPECT_TRUE(guarded.GetLink(ObjectCondition).Equals(newCondition));
  EXPECT_TRUE(sharedButton.GetLink(ButtonCondition).Equals(newCondition));
  const TKesObjRefList rebuilt = Links(sharedButton, ButtonGroup, true);
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_TRUE(rebuilt[0].Equals(buttons[0]));
  EXPECT_TRUE(rebuilt[1].Equals(sharedButton));
  EXPECT_TRUE(rebuilt[2].Equals(buttons[1]));
}

// Version 198 lies above the version steps tested here, so the changes seen come from the fix-ups
// that run on each load.
TEST(GameUpgradeLate, EveryLoadPositionsAndMirrors) {
  TGameDb db(198);
  Playable(db);
  TKesObjRef game = db.GetGameObject();
  TKesObjRef scene = db.New(table::Scenes, game, GameSceneLinks);
  TKesObjRef ways = db.New(table::WaySystems, scene, SceneWaySystems);
  scene.SetLink(SceneCurrentWaySystem, ways, false);
  // The first point is the target and the second a decoy: an object without a position must land
  // on 40, 50.
  for (TPoint at : {TPoint{40, 50}, TPoint{1, 2}}) {
    db.New(table::Points, ways, WaySystemPoints).SetPoint(PointPosition, at, kSetNotify);
  }
  struct Placed {
    TPoint position;
    bool item, inScene;
    TPoint expected;
  } const placed[] = {
      {{-1, -1}, false, true, {40, 50}},
      {{-1, 0}, false, true, {-1, 0}},
      {{-1, -1}, true, true, {-1, -1}},
      {{-1, -1}, false, false, {-1, -1}},
  };
  std::vector<TKesObjRef> objects;
  for (const Placed& p : placed) {
    objects.push_back(p.inScene ? db.New(table::Objects, scene, SceneObjects)
                                : db.New(table::Objects, TKesObjRef(), -1));
    objects.back().SetPoint(ObjectPosition, p.position, kSetNotify);
    objects.back().SetBool(ObjectIsItem, p.item, kSetNotify);
  }
  // With no way system there is no point to take a position from, so the object in this scene
  // keeps -1 and the upgrade still succeeds.
  TKesObjRef bare = db.New(table::Scenes, game, GameSceneLinks);  // no way system
  TKesObjRef lost = db.New(table::Objects, bare, SceneObjects);
  lost.SetPoint(ObjectPosition, TPoint{-1, -1}, kSetNotify);

  TKesObjRef left = db.New(table::Animations, TKesObjRef(), -1);
  left.SetName(TString(u"left"));
  left.SetInt(AnimationDirection, 4, kSetNotify);
  left.SetInt(AnimationPause, 80, kSetNotify);
  left.SetSprites(AnimationSprites, {SpriteWithPath("l0.png"), SpriteWithPath("l1.png")}, kSetNotify);
  TKesObjRef step = db.New(table::AnimationFrames, left, AnimationPropertyFrames);
  TKesObjRef right = db.New(table::Animations, TKesObjRef(), -1);
  right.SetName(TString(u"right"));
  right.SetInt(AnimationDirection, 6, kSetNotify);
  // right starts without sprites, frames or a pause of its own. It takes them from left and keeps
  // its name, its direction and the mirror link.
  right.SetLink(AnimationMirror, left, false);
  TKesObjRef self = db.New(table::Animations, TKesObjRef(), -1);
  self.SetName(TString(u"spin"));
  self.SetInt(AnimationPause, 40, kSetNotify);
  self.SetSprites(AnimationSprites, {SpriteWithPath("s.png")}, kSetNotify);
  // An animation that names itself as its mirror gets a warning. Its sprites are still flipped,
  // and the pause and the link stay as they were.
  self.SetLink(AnimationMirror, self, false);

  TLogCapture log(kLogWarning);
  ASSERT_TRUE(schema::UpgradeGameData(db, 198, false));
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i].GetPoint(ObjectPosition).x, placed[i].expected.x) << i;
    EXPECT_EQ(objects[i].GetPoint(ObjectPosition).y, placed[i].expected.y) << i;
  }
  EXPECT_EQ(lost.GetPoint(ObjectPosition).x, -1);

  EXPECT_EQ(Name(right), u"right");
  EXPECT_EQ(right.GetInt(AnimationDirection), 6);
  EXPECT_EQ(right.GetInt(AnimationPause), 80);
  EXPECT_TRUE(right.GetLink(AnimationMirror).Equals(left));
  TSpriteList sprites;
  right.GetSprites(AnimationSprites, sprites);
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_TRUE(sprites[0].IsMirrored() && sprites[1].IsMirrored());
  const TKesObjRefList frames = Links(right, AnimationPropertyFrames, true);
  ASSERT_EQ(frames.size(), 1u);
  // The frame list refers to the very frame of left, so both animations share it; a change to that
  // frame affects the two of them.
  EXPECT_TRUE(frames[0].Equals(step));
  // Reads the source again to show that flipping worked on copies of the sprites.
  left.GetSprites(AnimationSprites, sprites);
  EXPECT_FALSE(sprites[0].IsMirrored());  // the mirror itself is left alone

  EXPECT_EQ(log.Count("The animation 'spin' (id: " + std::to_string(self.GetId().GetObjectId()) + ") mirrors itself."),
            1);
  EXPECT_EQ(self.GetInt(AnimationPause), 40);
  self.GetSprites(AnimationSprites, sprites);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_TRUE(sprites[0].IsMirrored());
  EXPECT_TRUE(self.GetLink(AnimationMirror).Equals(self));

  // skipGameChecks leaves mirrors alone but still places objects.
  TGameDb quick(198);
  TKesObjRef a = quick.New(table::Animations, TKesObjRef(), -1);
  a.SetInt(AnimationPause, 80, kSetNotify);
  TKesObjRef b = quick.New(table::Animations, TKesObjRef(), -1);
  b.SetLink(AnimationMirror, a, false);
  b.SetInt(AnimationPause, 30, kSetNotify);
  ASSERT_TRUE(schema::UpgradeGameData(quick, 198, true));
  // 80 here would mean that the pause had been taken over from a.
  EXPECT_EQ(b.GetInt(AnimationPause), 30);
}

// The upgrade hands each bus to a writer function installed from outside. The test covers a writer
// that succeeds, one that refuses, data that needs no rewrite, and no writer at all.
TEST(GameUpgradeLate, AudioBusSettingsRewrittenByTheSoundEngine) {
  struct Call {
    std::u16string bus;
    bool mixer;
  };
  std::vector<Call> calls;
  // An id with no object behind it, since the fixtures create a single scene. It checks that ids
  // returned by the writer are looked up before they are linked.
  TObjectId missing(4000, table::Scenes);
  auto make = [](TGameDb& db, std::vector<TKesObjRef>& busses) {
    const char16_t* names[] = {u"mix", u"mixer", u"random", u"effect", u"broken"};
    // Types 1 and 6 are the ones that must reach the writer with the mixer flag set; 0, 2 and 3
    // must not.
    const int32_t types[] = {0, 1, 2, 6, 3};
    for (int i = 0; i < 5; ++i) {
      busses.push_back(db.New(table::AudioBusses, db.GetGameObject(), GameAudioMixLinks));
      busses.back().SetName(TString(names[i]));
      busses.back().SetInt(AudioBusType, types[i], kSetNotify);
      busses.back().SetStr(AudioBusSettings, TString(u"old"), kSetNotify);
    }
  };
  // The writer is held globally and the lambda refers to locals of this test, so it is cleared
  // again further down.
  schema::SetAudioBusSettingsWriter(
      [&](const TKesObjRef& bus, bool mixer, std::string& json, std::vector<TObjectId>& ids) {
        calls.push_back({Name(bus), mixer});
        // Returning false means no result: the bus keeps its old settings and gains no links.
        if (Name(bus) == u"broken") return false;
        // The two bytes c3 a9 are the UTF-8 form of U+00E9. The stored settings are compared with
        // that single character, so the result must be decoded as UTF-8 and not byte by byte.
        json = "{\"name\":\"" + Utf8FromWide(TString(Name(bus))) + "\",\"gain\":\"\xc3\xa9\"}";
        ids = {missing, TObjectId::GameObject()};
        return true;
      });
  {
    TGameDb db(193);
    Playable(db);
    std::vector<TKesObjRef> busses;
    make(db, busses);
    ASSERT_TRUE(schema::UpgradeGameData(db, 193, false));
    ASSERT_EQ(calls.size(), 5u);
    const bool mixers[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(calls[i].mixer, mixers[i]) << i;
    EXPECT_EQ(busses[1].GetStr(AudioBusSettings), TString(u"{\"name\":\"mixer\",\"gain\":\"\u00e9\"}"));
    const TKesObjRefList linked = Links(busses[1], AudioBusLinkedObjects, false);
    ASSERT_EQ(linked.size(), 1u);  // the id that names no object is left out
    EXPECT_TRUE(linked[0].Equals(db.GetGameObject()));
    EXPECT_EQ(busses[4].GetStr(AudioBusSettings), TString(u"old"));
    EXPECT_EQ(busses[4].GetListCount(AudioBusLinkedObjects), 0);
  }
  // Emptied so that any call made for the newer data stands out.
  calls.clear();
  {
    TGameDb db(194);  // already in the current form
    Playable(db);
    std::vector<TKesObjRef> busses;
    make(db, busses);
    ASSERT_TRUE(schema::UpgradeGameData(db, 194, false));
    EXPECT_TRUE(calls.empty());
  }
  schema::SetAudioBusSettingsWriter(nullptr);
  {
    TGameDb db(193);
    Playable(db);
    std::vector<TKesObjRef> busses;
    make(db, busses);
    // Without a writer the step leaves the settings alone and the upgrade as a whole still
    // succeeds.
    ASSERT_TRUE(schema::UpgradeGameData(db, 193, false));
    EXPECT_EQ(busses[0].GetStr(AudioBusSettings), TString(u"old"));
  }
}

// Data of every version from the oldest on runs through the whole chain with
// a few objects of the kinds the steps touch, without reading a field its
// layout does not have.
TEST(GameUpgradeLate, WholeChainReadsOnlyFieldsTheDataHas) {
  // Both ends are included, so the newest version also runs and goes through just the fix-ups of
  // each load. Failures are EXPECTs, so one bad version does not hide the others.
  for (int32_t version = schema::kOldestGameDataVersion; version <= schema::kProgramDataVersion; ++version) {
    SCOPED_TRACE(version);
    TGameDb db(version);
    TKesObjRef hero = Playable(db);
    TKesObjRef game = db.GetGameObject();
    TKesObjRef outfit = db.New(table::Outfits, hero, CharacterOutfits);
    TKesObjRef walk = db.New(table::Animations, outfit, OutfitWalkAnimations);
    walk.SetSprites(AnimationSprites, {SpriteWithPath("w.png")}, kSetNotify);
    db.New(table::AnimationFrames, walk, AnimationPropertyFrames);
    TKesObjRef iface = db.New(table::Interfaces, hero, CharacterInterfaces);
    db.New(table::Buttons, iface, InterfaceButtons);
    TKesObjRef action = db.New(table::Actions, game, GameActions);
    // Includes the commands that the other tests here show being rewritten. The parts get no
    // numbers or links, so the steps also meet them with nothing but a command. Add a command here
    // when a new step handles one.
    for (int command : {30, 45, 56, 59, 66, 90, 103, 112, 123}) {
      TKesObjRef part = db.New(table::ActionParts, action, ActionActionParts);
      part.SetInt(ActionPartCommand, command, kSetNotify);
    }
    db.New(table::Fonts, game, GameFontLinks);
    db.New(table::Texts, TKesObjRef(), -1);
    db.New(table::Conditions, TKesObjRef(), -1);
    db.New(table::Values, TKesObjRef(), -1);
    db.New(table::Points, TKesObjRef(), -1);
    db.New(table::Particles, TKesObjRef(), -1);
    db.New(table::Objects, TKesObjRef(), -1);
    TKesObjRef cursor = db.New(table::Cursors, game, GameCursors);
    db.New(table::Animations, cursor, CursorActiveAnimation);
    TKesObjRef dialog = db.New(table::Dialogs, TKesObjRef(), -1);
    db.New(table::DialogParts, dialog, DialogDialogParts);
    // One text with a language entry, next to the one without made above, so the step that folds
    // entries meets both.
    TKesObjRef text = db.New(table::Texts, TKesObjRef(), -1);
    db.New(table::TextLanguages, text, TextAll)
        .SetLink(TextLanguageLanguage, db.New(table::Languages, game, GameLanguages), false);
    db.New(table::AudioBusses, TKesObjRef(), -1);
    db.New(table::Buttons, TKesObjRef(), -1);
    TLogCapture log(kLogWarning);
    EXPECT_TRUE(schema::UpgradeGameData(db, version, false));
    // The first captured line is printed on failure.
    EXPECT_EQ(log.Count("invalid field"), 0) << (log.lines.empty() ? "" : log.lines[0]);
  }
}

// The one-field steps: data just below the step's version gets the value,
// data of that version keeps what it has.
TEST(GameUpgradeLate, SingleSettingSteps) {
  // Says which object carries the field, so the loop can create it when it is not the game itself.
  enum Holder { kGame, kOutfit, kCommand59 };
  struct Row {
    int32_t step;
    Holder holder;
    int32_t field;
    bool isBool;
    int32_t value;
  } const rows[] = {
      {118, kGame, GamePictureCacheSize, false, 40},
      {119, kGame, GameInterfaceComposedFiles, false, 0},
      {121, kGame, GameGameComposedFiles, false, 0},
      {134, kGame, GameVideosEncrypted, true, 1},
      {137, kGame, GameObjectTextOutput, false, 0},
      {147, kGame, GamePreloadPicThreads, false, 3},
      {147, kGame, GamePreloadedPicBufferSize, false, 16384},
      {164, kGame, SpeakerSoundPanFactor, false, 8},
      {173, kGame, GameLeftHoldBehaviour, false, 0},
      {173, kGame, GameRightClickBehaviour, false, 0},
      {183, kGame, GameSmoothScrolling, true, 1},
      {187, kCommand59, ActionPartAltInt2, false, 3000},
      {190, kOutfit, OutfitModelTurnSpeed, false, 100},
      {196, kGame, GameLeftClickBehaviour, false, 1},
  };
  for (const Row& r : rows) {
    // Testing both sides of the boundary pins the version exactly: a step for 118 must change data
    // of 117 and leave 118 alone.
    for (int32_t version : {r.step - 1, r.step}) {
      SCOPED_TRACE(testing::Message() << "field " << r.field << " at " << version);
      TGameDb db(version);
      Playable(db);
      TKesObjRef holder = db.GetGameObject();
      if (r.holder == kOutfit) holder = db.New(table::Outfits, TKesObjRef(), -1);
      if (r.holder == kCommand59) holder = Part(db, 59, 100);
      // 77 is none of the expected values, and every bool row expects true, so a changed field can
      // always be told from an untouched one.
      const int32_t before = r.isBool ? 0 : 77;
      if (r.isBool)
        holder.SetBool(r.field, false, kSetNotify);
      else
        holder.SetInt(r.field, before, kSetNotify);
      ASSERT_TRUE(schema::UpgradeGameData(db, version, false));
      // Bools are read as 0 or 1, which lets one comparison serve both kinds of row.
      const int32_t got = r.isBool ? holder.GetBool(r.field) : holder.GetInt(r.field);
      EXPECT_EQ(got, version < r.step ? r.value : before);
    }
  }
}

}  // namespace game_upgrade_late_test
