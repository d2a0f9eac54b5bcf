/*
 * Checks the default steps that describe how new objects start out: their values, child objects
 * and links. Each table index has one entry with two step lists, onCreate and stateDefaults, found
 * through FindTableDefaults. The order of a list matters, because a step aimed at the last child
 * depends on the creation step before it. One test walks the lists against the field layouts; the
 * others pin chosen values, children and texts, using helpers that filter a list by field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schema/game_ids.h"
#include "schema/object_defaults.h"
#include "schema/schema_data.h"
#include "schema/version_range.h"

namespace object_defaults_test {

using namespace schema;
// The object model has its own constants of these names, of other types.
using schema::kGameTableCount;
using schema::kNoLinkTable;

namespace {

// Kinds must match exactly, with no conversion: an int value does not fit a float field. List
// kinds such as kLinkList are not named here and reach the default, so a plain value aimed at a
// list field is rejected.
bool KindAccepts(int fieldKind, int valueKind) {
  switch (valueKind) {
    case kBool:
      return fieldKind == kBool;
    case kInt:
      return fieldKind == kInt;
    case kFloat:
      return fieldKind == kFloat;
    case kPoint:
      return fieldKind == kPoint;
    case kString:
      return fieldKind == kString;
    case kLink:
      return fieldKind == kLink;
    default:
      return false;
  }
}

// The plain value steps of a list that set `field` on the object itself.
std::vector<DefaultStep> SetsOf(std::span<const DefaultStep> steps, int field) {
  // Keeps list order and duplicates, so a caller can see from the size whether a field is set
  // twice. Steps aimed at the last child are left out.
  std::vector<DefaultStep> out;
  for (const DefaultStep& s : steps)
    if (s.op == StepOp::kSet && s.target == StepTarget::kSelf && s.field == field) out.push_back(s);
  return out;
}

// Gives one table index per creation step, so four animations in one field come back as four equal
// entries. A field without children gives an empty vector.
std::vector<int> ChildTablesIn(std::span<const DefaultStep> steps, int field) {
  std::vector<int> out;
  for (const DefaultStep& s : steps)
    if (s.op == StepOp::kCreateChild && s.field == field) out.push_back(s.table);
  return out;
}

}  // namespace

TEST(ObjectDefaults, OneEntryPerTable) {
  auto all = AllTableDefaults();
  // 44 tables plus the game object, which has index -1.
  ASSERT_EQ(all.size(), 45u);
  for (int t = -1; t < 44; ++t) {
    ASSERT_NE(FindTableDefaults(t), nullptr);
    EXPECT_EQ(FindTableDefaults(t)->table, t);
  }
  EXPECT_EQ(FindTableDefaults(-2), nullptr);
  EXPECT_EQ(FindTableDefaults(44), nullptr);
}

// Every step names a field that its target's table has at the program
// version, with a value of the field's kind; children go into link fields
// whose target table (when one is named) is the child's table.
TEST(ObjectDefaults, StepsFitTheLayouts) {
  for (const TableDefaults& d : AllTableDefaults()) {
    const TableDef* table = FindTableDef(d.table);
    ASSERT_NE(table, nullptr);
    for (const bool stateList : {false, true}) {
      const auto steps = stateList ? d.stateDefaults : d.onCreate;
      // Starts again for each list, so a state step cannot lean on a child made by onCreate. This
      // value means that no child exists yet.
      int lastChild = kNoLinkTable;
      for (const DefaultStep& s : steps) {
        SCOPED_TRACE(std::string(table->plural) + " field " + std::string(GameXmlName(s.field)));
        // The table that must have the field. An outfit's creation step is looked up in Outfits,
        // while the direction step after it targets the last child and is looked up in Animations.
        const int owner = s.target == StepTarget::kLastChild ? lastChild : d.table;
        if (s.target == StepTarget::kLastChild) {
          ASSERT_NE(lastChild, kNoLinkTable) << "no child yet";
        }
        // A name step has only its text to check. It leaves before the field lookup, which would
        // stop the test if the step names no field of the owner.
        if (s.op == StepOp::kNameChild) {
          EXPECT_FALSE(s.text.empty());
          continue;
        }
        const FieldDef* f = FindFieldDef(owner, s.field);
        ASSERT_NE(f, nullptr) << "not a field of table " << owner;
        // Having a row in the layout is not enough: a field whose version range has ended still
        // has one, but is placed as kAbsent.
        EXPECT_NE(int(PlaceField(*f, kProgramDataVersion)), int(FieldPlacement::kAbsent));
        switch (s.op) {
          case StepOp::kSet:
            EXPECT_TRUE(KindAccepts(f->kind, s.kind)) << int(f->kind) << " vs " << int(s.kind);
            EXPECT_TRUE(s.mode == kSetNotifyIfChanged || s.mode == kSetSilent);
            break;
          case StepOp::kCreateChild:
            EXPECT_FALSE(stateList) << "state defaults create no children";
            EXPECT_TRUE(f->kind == kLink || f->kind == kLinkList);
            ASSERT_GE(s.table, 0);
            ASSERT_LT(s.table, kGameTableCount);
            // Some link fields name no table; for them a child of any table in range passes.
            if (f->linkTable != kNoLinkTable) {
              EXPECT_EQ(f->linkTable, s.table);
            }
            // Set after the checks above, so this step was itself judged against the previous
            // child. Later steps with the kLastChild target refer to the new one.
            lastChild = s.table;
            break;
          // Points a field at the last created child, so a child must exist and the field must be
          // a single link, not a list. The child's table is not compared with the field's link
          // table.
          case StepOp::kLinkChild:
            ASSERT_NE(lastChild, kNoLinkTable);
            EXPECT_EQ(f->kind, kLink);
            break;
          case StepOp::kNameChild:
            break;
        }
      }
    }
  }
}

// Each row must find exactly one step by table, list and field. The state flag picks the list,
// since a table can have values in both: Scenes sets its scroll step in onCreate and its
// brightness in stateDefaults.
TEST(ObjectDefaults, ValuesOfNewObjects) {
  // At least one value per table that has defaults, with its setter mode.
  struct Case {
    int table;
    bool state;
    int field;
    int kind;
    int mode;
    // Holds an int, the 0 or 1 of a bool, or the first number of a point, whose second is in y:
    // the window resolution row has 640 and 480. Float rows compare f alone.
    int i;
    int y;
    float f;
  } cases[] = {
      {table::Scenes, false, id::SceneSavegameScrollStep, kInt, 1, 1, 0, 0},
      {table::Scenes, false, id::SceneScrollOnEdges, kBool, 1, 0, 0, 0},
      {table::Scenes, true, id::SceneBrightness, kInt, 1, 100, 0, 0},
      {table::Scenes, true, id::SceneShaderSet, kInt, 1, -1, 0, 0},
      {table::Objects, false, id::ObjectScrollFactorY, kInt, 1, 100, 0, 0},
      {table::Objects, true, id::ObjectRotationCenter, kPoint, 1, -1, -1, 0},
      {table::Objects, true, id::ObjectScaleX, kFloat, 1, 0, 0, 1.0f},
      {table::Objects, true, id::ObjectMatrixId, kInt, 1, 1, 0, 0},
      {table::Characters, false, id::CharacterDialogVerticalSpace, kInt, 2, 10, 0, 0},
      {table::Characters, false, id::CharacterActionDestPosition, kPoint, 2, -1, -1, 0},
      {table::Characters, true, id::CharacterSize, kFloat, 2, 0, 0, 100.0f},
      {table::Characters, true, id::CharacterFollowReachDistance, kInt, 2, -1, 0, 0},
      {table::Characters, true, id::CharacterLightmapActive, kBool, 1, 1, 0, 0},
      {table::Interfaces, false, id::InterfaceDisplacement, kInt, 2, 1, 0, 0},
      {table::Interfaces, true, id::InterfaceMatrixId, kInt, 1, 1, 0, 0},
      {table::Buttons, false, id::ButtonType, kInt, 1, 4, 0, 0},
      {table::Buttons, false, id::ButtonUse, kInt, 1, 2, 0, 0},
      {table::Buttons, true, id::ButtonScaleY, kFloat, 1, 0, 0, 1.0f},
      {table::ActionParts, false, id::ActionPartAltInt2, kInt, 2, 0, 0, 0},
      {table::ActiveActions, false, id::ActionActionPartIndex, kInt, 2, -1, 0, 0},
      {table::Animations, false, id::AnimationPause, kInt, 2, 20, 0, 0},
      {table::Animations, false, id::AnimationNumberOfLoops, kInt, 2, 1, 0, 0},
      {table::ActiveAnimations, false, id::AnimationSize, kFloat, 2, 0, 0, -1.0f},
      {table::ActiveAnimations, false, id::AnimationCurrentSpriteIndex, kInt, 2, -1, 0, 0},
      {table::Conditions, false, id::ConditionIsVariable, kBool, 1, 1, 0, 0},
      {table::Fonts, false, id::FontColor, kInt, 1, 0xFFFFFF, 0, 0},
      {table::Fonts, false, id::FontLetterSpacing, kInt, 1, -4, 0, 0},
      {table::Fonts, false, id::FontShadowOffset, kPoint, 1, 1, 1, 0},
      {table::AnimationFrames, false, id::AnimationFrameSoundVolume, kInt, 1, 100, 0, 0},
      {table::DialogParts, true, id::DialogPartAvailable, kBool, 2, 1, 0, 0},
      {table::ParticleContainers, false, id::ParticleContainerCameraZPosition, kFloat, 1, 0, 0, -3.0f},
      {table::ParticleContainers, false, id::ParticleContainerCameraZoom, kFloat, 1, 0, 0, 0.6666667f},
      {table::Scripts, false, id::ScriptType, kInt, 1, 1, 0, 0},
      {table::Blocks, false, id::BlockActive, kBool, 1, 1, 0, 0},
      {table::ActiveTexts, false, id::TextActive, kBool, 1, 0, 0, 0},
      {table::Game, false, id::GameWindowResolution, kPoint, 1, 640, 480, 0},
      {table::Game, false, id::GamePicBufferSize, kInt, 1, 120000, 0, 0},
      {table::Game, false, id::GameMovieComposedFiles, kInt, 1, 2, 0, 0},
      {table::Game, true, id::GameTextSpeed, kInt, 2, 100, 0, 0},
      {table::Game, true, id::GameVideoSubtitlePosition, kPoint, 2, -1, -1, 0},
      {table::Game, true, id::GameQuake, kBool, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GameXmlName(c.field));
    const TableDefaults* d = FindTableDefaults(c.table);
    auto sets = SetsOf(c.state ? d->stateDefaults : d->onCreate, c.field);
    // No step would make sets[0] invalid, and two would leave it open which value counts, so both
    // stop the test.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].kind, c.kind);
    EXPECT_EQ(sets[0].mode, c.mode);
    if (c.kind == kFloat) {
      EXPECT_FLOAT_EQ(sets[0].f, c.f);
    } else {
      EXPECT_EQ(sets[0].i, c.i);
      EXPECT_EQ(sets[0].y, c.y);
    }
  }
  // Tables whose callbacks do nothing.
  for (int t : {table::Points, table::Values, table::Dialogs, table::Sprites, table::Loadings, table::InterfaceClasses,
                table::Languages, table::Particles, table::Events}) {
    EXPECT_TRUE(FindTableDefaults(t)->onCreate.empty()) << t;
    EXPECT_TRUE(FindTableDefaults(t)->stateDefaults.empty()) << t;
    EXPECT_EQ(FindTableDefaults(t)->code, DefaultsCode::kNone);
  }
  EXPECT_EQ(FindTableDefaults(table::Actions)->code, DefaultsCode::kActionByParent);
  EXPECT_EQ(FindTableDefaults(table::Interfaces)->code, DefaultsCode::kInterfaceClass);
  EXPECT_EQ(FindTableDefaults(table::Game)->code, DefaultsCode::kGameId);
}

// Compares the whole ordered child list of a field, so an extra child fails as well. The empty row
// for OutfitTalkAnimations states that a new outfit gets none.
TEST(ObjectDefaults, ChildrenOfNewObjects) {
  struct Case {
    int table;
    int field;
    std::vector<int> children;
  } cases[] = {
      {table::Scenes, id::SceneName, {table::Texts}},
      {table::Objects, id::ObjectName, {table::Texts}},
      {table::Characters, id::CharacterName, {table::Texts}},
      {table::Characters, id::CharacterOutfits, {table::Outfits}},
      {table::Buttons, id::ButtonName, {table::Texts}},
      {table::Buttons, id::ButtonConjunction, {table::Texts}},
      {table::Buttons, id::ButtonActiveSprite, {table::Sprites}},
      {table::Buttons, id::ButtonInactiveSprite, {table::Sprites}},
      {table::Cursors, id::CursorActiveAnimation, {table::Animations}},
      {table::Cursors, id::CursorInactiveAnimation, {table::Animations}},
      {table::DialogParts, id::DialogPartAltText, {table::Texts}},
      {table::CommentSetEntries, id::CommentSetEntryText, {table::Texts}},
      {table::AreaActions, id::AreaActionAction, {table::Actions}},
      {table::Outfits, id::OutfitWalkAnimations, std::vector<int>(4, table::Animations)},
      {table::Outfits, id::OutfitStandingAnimations, std::vector<int>(4, table::Animations)},
      {table::Outfits, id::OutfitTalkAnimations, {}},
      {table::Game, id::GameLoading, {table::Loadings}},
      {table::Game, id::GameLanguages, {table::Languages}},
      {table::Game, id::GameInterfaceClasses, std::vector<int>(5, table::InterfaceClasses)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChildTablesIn(FindTableDefaults(c.table)->onCreate, c.field), c.children) << GameXmlName(c.field);

  // The character's first outfit becomes its current outfit; the game's
  // language becomes its standard language.
  auto linkAfter = [](int table, int childField, int linkField) {
    auto steps = FindTableDefaults(table)->onCreate;
    // Writing the bound as i + 1 < size keeps the read of the next step valid and avoids the
    // wrap-around that size() - 1 has on an empty list. Only the first creation step for
    // childField is judged, and the link must follow directly, because another creation in between
    // would change the last child.
    for (size_t i = 0; i + 1 < steps.size(); ++i)
      if (steps[i].op == StepOp::kCreateChild && steps[i].field == childField)
        return steps[i + 1].op == StepOp::kLinkChild && steps[i + 1].field == linkField;
    return false;
  };
  EXPECT_TRUE(linkAfter(table::Characters, id::CharacterOutfits, id::CharacterCurrentOutfit));
  EXPECT_TRUE(linkAfter(table::Game, id::GameLanguages, id::GameStandardLanguage));
}

// Reads an outfit's animations as groups of three steps: create, set the direction, give the name.
// The groups are compared in order, so swapping two directions fails although the number of
// children stays the same.
TEST(ObjectDefaults, OutfitAnimationsAndLook) {
  struct Anim {
    int list;
    int direction;
    std::string name;
    bool operator==(const Anim&) const = default;
  };
  std::vector<Anim> got;
  auto steps = FindTableDefaults(table::Outfits)->onCreate;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].op != StepOp::kCreateChild) continue;
    // Both follow-up steps must exist before they are read. With 10 steps, a creation at index 7
    // passes and one at 8 stops the test.
    ASSERT_LT(i + 2, steps.size());
    const DefaultStep& dir = steps[i + 1];
    const DefaultStep& name = steps[i + 2];
    EXPECT_EQ(dir.target, StepTarget::kLastChild);
    EXPECT_EQ(dir.field, id::AnimationDirection);
    EXPECT_EQ(name.op, StepOp::kNameChild);
    got.push_back({steps[i].field, dir.i, std::string(name.text)});
  }
  const std::vector<Anim> expected = {
      {id::OutfitWalkAnimations, 270, "front"},     {id::OutfitWalkAnimations, 90, "back"},
      {id::OutfitWalkAnimations, 180, "left"},      {id::OutfitWalkAnimations, 0, "right"},
      {id::OutfitStandingAnimations, 270, "front"}, {id::OutfitStandingAnimations, 90, "back"},
      {id::OutfitStandingAnimations, 180, "left"},  {id::OutfitStandingAnimations, 0, "right"},
  };
  EXPECT_EQ(got, expected);

  // The values of a new outfit (not the differing ones of the data upgrade).
  EXPECT_EQ(SetsOf(steps, id::OutfitLightColor).at(0).i, 0x8E9999);
  // at(0) throws on an empty result, so a dropped step becomes a test failure and not an invalid
  // read. A second step for the same field goes unnoticed here.
  EXPECT_EQ(SetsOf(steps, id::OutfitAmbientLightColor).at(0).i, 0x667F7F);
  EXPECT_EQ(SetsOf(steps, id::OutfitModelOutlineWidth).at(0).i, 5);
  EXPECT_EQ(SetsOf(steps, id::OutfitCharacterSpeed).at(0).i, 350);
  EXPECT_EQ(SetsOf(steps, id::OutfitRandomMaxTime).at(0).i, 30000);
}

// The step right after each class creation must set the class name, and its text is collected.
// ChildrenOfNewObjects cannot see this order, as it gets five equal table indexes.
TEST(ObjectDefaults, GameInterfaceClassesInOrder) {
  std::vector<std::string> names;
  auto steps = FindTableDefaults(table::Game)->onCreate;
  for (size_t i = 0; i + 1 < steps.size(); ++i)
    if (steps[i].op == StepOp::kCreateChild && steps[i].table == table::InterfaceClasses) {
      EXPECT_EQ(steps[i + 1].field, id::InterfaceClassName);
      names.emplace_back(steps[i + 1].text);
    }
  EXPECT_EQ(names, (std::vector<std::string>{"MainInterface", "Inventory", "SecondaryInterface", "OptionsInterface",
                                             "Miscellaneous"}));
}

// Pins the shader texts by length and number of line ends instead of repeating them. An edit that
// changes either needs new numbers here; one that keeps both, such as swapping two letters, passes
// these counts.
TEST(ObjectDefaults, TextValues) {
  auto count = [](std::string_view s, char c) { return std::count(s.begin(), s.end(), c); };
  EXPECT_EQ(kDefaultFragmentShader.size(), 205u);
  EXPECT_EQ(count(kDefaultFragmentShader, '\n'), 11);
  EXPECT_EQ(kDefaultVertexShader.size(), 275u);
  EXPECT_EQ(count(kDefaultVertexShader, '\n'), 14);
  EXPECT_TRUE(kDefaultVertexShader.ends_with("}\n"));

  auto shader = FindTableDefaults(table::Shaders)->onCreate;
  EXPECT_EQ(SetsOf(shader, id::ShaderFS).at(0).text, kDefaultFragmentShader);
  EXPECT_EQ(SetsOf(shader, id::ShaderVS).at(0).mode, kSetSilent);
  EXPECT_TRUE(SetsOf(shader, id::ShaderCompiled).empty());

  auto font = FindTableDefaults(table::Fonts)->onCreate;
  EXPECT_EQ(SetsOf(font, id::FontAlphabet).at(0).text.size(), 62u);
}

}  // namespace object_defaults_test
