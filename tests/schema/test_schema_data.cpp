/*
 * Pins the data that describes the game database: the names behind ids 100 to 905, the registered
 * tables, their fields, and the data versions in which tables and fields exist. Hand-written rows
 * are compared with the definitions, and sweeps over the definitions catch duplicates and gaps
 * that single rows would miss. The game object stands apart from the tables at index -1, so the
 * sweeps visit it separately. The version tests build on the same definitions: a field's mode
 * picks its range, and that range with the loaded version decides the field's placement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/version_range.h"

namespace schema_data_test {

using namespace schema;
// The object model has its own constant of this name, of another type.
using schema::kNoLinkTable;

namespace {

// One expected registration row. The group id equals the index and the enum name is an e before
// the plural, so RegistrationParameters derives both and they need no column. The field counts add
// up to 477, which with the 158 fields of the game object gives the 635 checked elsewhere.
struct ExpectedTable {
  int index;
  const char* plural;
  const char* singular;
  int descriptionId;
  int elementId;
  // 0 puts a table into project files only, as for Buttons, 1 into savegames only, as for
  // ActiveTexts, and 2 into both, as for Outfits; TablesInFiles has rows for these three.
  int mode;
  // The range includes from and excludes to, and -1 leaves an end open. Models has {140, 143}
  // here, so projects of version 142 store it and those of version 143 do not.
  VersionRange project;
  VersionRange savegame;
  int activeObjectField;
  int flag;
  int fieldCount;
};

// The registration table of the game database, one row per table index.
const ExpectedTable kExpectedTables[] = {
    {0, "Characters", "Character", 105, 148, 2, {-1, -1}, {-1, -1}, -1, 0, 56},
    {1, "Interfaces", "Interface", 102, 137, 2, {1, -1}, {100, -1}, -1, 0, 27},
    {2, "Buttons", "Button", 106, 152, 0, {-1, -1}, {-1, -1}, -1, 0, 30},
    {3, "Fonts", "Font", 103, 141, 0, {-1, -1}, {-1, -1}, -1, 0, 19},
    {4, "Scenes", "Scene", 101, 129, 2, {1, -1}, {43, -1}, -1, 0, 29},
    {5, "Points", "Point", 104, 144, 0, {-1, -1}, {-1, -1}, -1, 0, 3},
    {6, "Objects", "Object", 107, 163, 2, {1, -1}, {100, -1}, -1, 0, 37},
    {7, "Actions", "Action", 108, 158, 0, {-1, -1}, {-1, -1}, -1, 0, 4},
    {8, "ActionParts", "ActionPart", 109, 178, 0, {-1, -1}, {-1, -1}, -1, 0, 8},
    {9, "Animations", "Animation", 110, 182, 0, {-1, -1}, {-1, -1}, -1, 0, 24},
    {10, "Conditions", "Condition", 111, 192, 2, {-1, -1}, {-1, -1}, -1, 0, 10},
    {11, "Dialogs", "Dialog", 112, 201, 0, {-1, -1}, {-1, -1}, -1, 0, 2},
    {12, "DialogParts", "DialogPart", 113, 203, 2, {-1, -1}, {-1, -1}, -1, 0, 16},
    {13, "Sprites", "Sprite", 114, 207, 0, {-1, -1}, {-1, -1}, -1, 0, 1},
    {14, "Texts", "Text", 115, 209, 0, {-1, -1}, {-1, -1}, -1, 0, 2},
    {15, "Cursors", "Cursor", 225, 226, 0, {15, -1}, {-1, -1}, -1, 0, 5},
    {16, "CommentSets", "CommentSet", 262, 263, 0, {23, -1}, {-1, -1}, -1, 0, 2},
    {17, "Outfits", "Outfit", 265, 266, 2, {23, -1}, {100, -1}, -1, 0, 36},
    {18, "Languages", "Language", 260, 261, 0, {23, -1}, {-1, -1}, -1, 1, 0},
    // Ends at 167 with TextAll, so versions 165 and 166 keep their texts.
    {19, "TextLanguages", "TextLanguage", 254, 255, 0, {23, 167}, {-1, -1}, -1, 0, 3},
    {20, "Values", "Value", 326, 327, 2, {24, -1}, {-1, -1}, -1, 0, 7},
    {21, "Loadings", "Loading", 351, 352, 0, {26, -1}, {-1, -1}, -1, 1, 4},
    {22, "Particles", "Particle", 390, 391, 0, {41, -1}, {-1, -1}, -1, 0, 56},
    {23, "ParticleContainers", "ParticleContainer", 449, 450, 0, {41, -1}, {-1, -1}, -1, 0, 6},
    {24, "ActiveTexts", "ActiveText", 532, 531, 1, {-1, -1}, {-1, -1}, 624, 0, 13},
    {25, "ActiveActions", "ActiveAction", 534, 533, 1, {-1, -1}, {-1, -1}, 625, 0, 7},
    {26, "ActiveAnimations", "ActiveAnimation", 536, 535, 1, {-1, -1}, {-1, -1}, 626, 0, 16},
    {27, "CommentSetEntries", "CommentSetEntry", 557, 558, 0, {48, -1}, {-1, -1}, -1, 0, 2},
    {28, "AnimationFrames", "AnimationFrame", 569, 570, 0, {54, -1}, {-1, -1}, -1, 0, 5},
    {29, "WaySystems", "WaySystem", 636, 637, 0, {99, -1}, {-1, -1}, -1, 0, 2},
    {30, "Scripts", "Script", 649, 650, 0, {100, -1}, {-1, -1}, -1, 0, 2},
    {31, "InterfaceClasses", "InterfaceClass", 657, 658, 0, {114, -1}, {-1, -1}, -1, 0, 1},
    {32, "ActionAreas", "ActionArea", 672, 673, 0, {120, -1}, {-1, -1}, -1, 0, 2},
    {33, "AreaActions", "AreaAction", 676, 677, 0, {120, -1}, {-1, -1}, -1, 0, 3},
    {34, "ScriptVariables", "ScriptVariable", 692, 693, 1, {-1, -1}, {133, -1}, -1, 0, 5},
    {35, "Models", "Model", 704, 705, 2, {140, 143}, {140, 145}, -1, 0, 2},
    {36, "Shaders", "Shader", 816, 817, 2, {181, -1}, {-1, -1}, -1, 0, 3},
    {37, "AudioBusses", "AudioBus", 828, 827, 2, {184, -1}, {-1, -1}, -1, 0, 7},
    {38, "Events", "Event", 833, 832, 2, {184, -1}, {-1, -1}, -1, 0, 3},
    {39, "Plugins", "Plugin", 858, 859, 2, {189, -1}, {-1, -1}, -1, 0, 3},
    {40, "BlockContainers", "BlockContainer", 868, 869, 2, {192, -1}, {-1, -1}, -1, 0, 3},
    {41, "Blocks", "Block", 871, 872, 2, {192, -1}, {-1, -1}, -1, 0, 6},
    {42, "Curves", "Curve", 893, 894, 2, {196, -1}, {-1, -1}, -1, 0, 2},
    {43, "Components", "Component", 897, 898, 2, {197, -1}, {-1, -1}, -1, 0, 3},
};

bool Same(VersionRange a, VersionRange b) { return a.from == b.from && a.to == b.to; }

}  // namespace

TEST(GameXmlNames, CoverIds100To905WithoutGaps) {
  auto names = GameXmlNames();
  ASSERT_EQ(names.size(), 806u);
  EXPECT_EQ(GameXmlName(100), "KestraluneAdventure");
  EXPECT_EQ(GameXmlName(905), "KestraluneAdventureMax");
  // Ids outside the range give an empty name. Callers can tell that from a real name, since the
  // loop below finds none of those empty.
  EXPECT_EQ(GameXmlName(99), "");
  EXPECT_EQ(GameXmlName(906), "");
  EXPECT_EQ(GameXmlName(-1), "");

  // insert reports false for a name already present, so a repeated name fails at its second
  // appearance.
  std::set<std::string_view> unique;
  for (std::string_view n : names) {
    EXPECT_FALSE(n.empty());
    EXPECT_TRUE(unique.insert(n).second) << "duplicate name " << n;
  }
}

TEST(GameXmlNames, IdsAndNamesAgree) {
  // Spot checks across the whole range, including ids that name nothing of
  // the data model any more.
  struct Case {
    int id;
    const char* name;
  } cases[] = {
      {101, "Scenes"},
      {116, "Game"},
      {119, "GameBagLinks"},
      {129, "Scene"},
      {304, "GameRightMouseClick"},
      {440, "GameParticleLinks"},
      {531, "ActiveText"},
      {532, "ActiveTexts"},
      {551, "CharacterInterfaceAlpha"},
      {557, "CommentSetEntries"},
      {761, "TextTextLanguages"},
      {827, "AudioBus"},
      {828, "AudioBusses"},
      {904, "BlockContainerSource"},
  };
  // Ids 119, 440 and 551 also stand in the list of unused ids below; their names remain, so the
  // range has no gaps.
  for (const Case& c : cases) EXPECT_EQ(GameXmlName(c.id), c.name) << c.id;

  EXPECT_EQ(id::KestraluneAdventure, 100);
  EXPECT_EQ(id::GameRightMouseClick, 304);
  EXPECT_EQ(id::OutfitModelOutlineWidth, 725);
  EXPECT_EQ(id::KestraluneAdventureMax, 905);
}

// Sorts the ids into descriptions, elements and fields and checks what is left over. The totals
// fit together: 101 to 904 are 804 ids, the three sets cover 44 + 45 + 635 - 1 = 723 of them, with
// 557 counted once, and 81 remain.
TEST(GameXmlNames, CountsOfTablesElementsFieldsAndUnusedIds) {
  std::set<int> descriptions, elements, fields;
  // The game object adds an element id but no description id, hence 45 elements against 44
  // descriptions.
  elements.insert(GameObjectDef().elementId);
  for (const FieldDef& f : GameObjectDef().fields) fields.insert(f.id);
  for (const TableDef& t : GameTableDefs()) {
    descriptions.insert(t.descriptionId);
    elements.insert(t.elementId);
    for (const FieldDef& f : t.fields) fields.insert(f.id);
  }
  EXPECT_EQ(descriptions.size(), 44u);
  EXPECT_EQ(elements.size(), 45u);
  EXPECT_EQ(fields.size(), 635u);
  EXPECT_EQ(GameObjectDef().fields.size(), 158u);

  // 557 is the one id that names a table and a field.
  std::vector<int> shared;
  std::set_intersection(descriptions.begin(), descriptions.end(), fields.begin(), fields.end(),
                        std::back_inserter(shared));
  EXPECT_EQ(shared, std::vector<int>{557});

  // The ids left over are exactly the 81 retired ones.
  std::vector<int> expectedUnused;
  // Both ends are included, so add(122, 123) gives two ids. The calls must run upwards, because
  // the list is compared in order with one built by counting up.
  auto add = [&](int from, int to) {
    for (int i = from; i <= to; ++i) expectedUnused.push_back(i);
  };
  add(119, 119), add(122, 123), add(127, 128), add(130, 131), add(134, 135), add(139, 139), add(142, 142);
  add(149, 151), add(154, 157), add(164, 168), add(173, 173), add(177, 177), add(183, 183), add(191, 191);
  add(208, 208), add(210, 214), add(216, 218), add(220, 221), add(223, 223), add(227, 228), add(230, 231);
  add(233, 233), add(243, 243), add(245, 245), add(252, 252), add(273, 274), add(294, 294), add(299, 301);
  add(307, 310), add(312, 313), add(340, 340), add(354, 354), add(361, 363), add(371, 375), add(382, 382);
  add(440, 440), add(498, 498), add(509, 510), add(514, 514), add(516, 516), add(518, 520), add(551, 552);
  // Checks the typed list itself first, so that a slip in a range is not mistaken for a change in
  // the definitions.
  ASSERT_EQ(expectedUnused.size(), 81u);

  std::vector<int> unused;
  // Leaves out 100 and 905, the first and last names, which belong to neither a table nor a field.
  for (int i = 101; i < 905; ++i)
    if (!descriptions.count(i) && !elements.count(i) && !fields.count(i)) unused.push_back(i);
  EXPECT_EQ(unused, expectedUnused);
}

TEST(GameTables, RegistrationParameters) {
  auto tables = GameTableDefs();
  // The sizes must agree before e.index is used as a position, or a shorter definition list would
  // be read past its end.
  ASSERT_EQ(tables.size(), std::size(kExpectedTables));
  for (const ExpectedTable& e : kExpectedTables) {
    SCOPED_TRACE(e.plural);
    const TableDef& t = tables[e.index];
    EXPECT_EQ(t.index, e.index);
    EXPECT_EQ(t.groupId, e.index);
    EXPECT_EQ(t.plural, e.plural);
    EXPECT_EQ(t.singular, e.singular);
    EXPECT_EQ(t.enumName, std::string("e") + e.plural);
    EXPECT_EQ(t.descriptionId, e.descriptionId);
    EXPECT_EQ(t.elementId, e.elementId);
    EXPECT_EQ(GameXmlName(t.descriptionId), t.plural);
    EXPECT_EQ(GameXmlName(t.elementId), t.singular);
    EXPECT_EQ(t.mode, e.mode);
    EXPECT_TRUE(Same(t.project, e.project)) << t.project.from << ".." << t.project.to;
    EXPECT_TRUE(Same(t.savegame, e.savegame)) << t.savegame.from << ".." << t.savegame.to;
    EXPECT_EQ(t.activeObjectField, e.activeObjectField);
    EXPECT_EQ(t.flag, e.flag);
    EXPECT_EQ(t.fields.size(), size_t(e.fieldCount));
    // Compares addresses, so the lookup has to return the element of the definition list itself
    // and not an equal copy.
    EXPECT_EQ(FindTableDef(e.index), &t);
  }

  // Described by the same type as the 44 tables but not one of them. Its index makes -1 a valid
  // lookup, while -2 and 44 give null.
  const TableDef& game = GameObjectDef();
  EXPECT_EQ(game.index, -1);
  EXPECT_EQ(game.groupId, -1);
  EXPECT_EQ(game.elementId, 116);
  EXPECT_EQ(game.enumName, "eGame");
  EXPECT_EQ(game.mode, kBothFiles);
  EXPECT_TRUE(Same(game.project, {-1, -1}));
  EXPECT_TRUE(Same(game.savegame, {-1, -1}));
  EXPECT_EQ(FindTableDef(-1), &game);
  EXPECT_EQ(FindTableDef(44), nullptr);
  EXPECT_EQ(FindTableDef(-2), nullptr);
}

// Covers the three tables whose extra column names a field, such as 624 in ActiveTexts. That field
// must be found in the same table and be a single link, and the table must be kept in savegames
// only.
TEST(GameTables, ActiveObjectFieldsAreLinksOfTheirOwnTable) {
  int withActive = 0;
  for (const TableDef& t : GameTableDefs()) {
    if (t.activeObjectField == -1) continue;
    ++withActive;
    const FieldDef* f = FindFieldDef(t.index, t.activeObjectField);
    ASSERT_NE(f, nullptr) << t.plural;
    EXPECT_EQ(f->kind, kLink);
    EXPECT_EQ(t.mode, kSavegames);
  }
  // Without this count the test would also pass if the column were -1 in every table and the loop
  // skipped them all.
  EXPECT_EQ(withActive, 3);
}

TEST(GameTables, RegistrationOrderStartsWithLoadings) {
  auto order = TableRegistrationOrder();
  ASSERT_EQ(order.size(), 44u);
  // Loadings has index 21 but is registered first. The others follow in index order, so 0 comes
  // second and 20 is followed by 22.
  EXPECT_EQ(order[0], table::Loadings);
  std::vector<int> rest(order.begin() + 1, order.end());
  std::vector<int> expected;
  for (int i = 0; i < 44; ++i)
    if (i != table::Loadings) expected.push_back(i);
  EXPECT_EQ(rest, expected);
}

TEST(GameFields, RowsAreWellFormed) {
  // Shared by the calls for the game object and the tables, so a field id must be unique in the
  // whole database. That is what lets FindFieldTable answer from the id alone.
  std::set<int> seen;
  auto check = [&](const TableDef& t) {
    SCOPED_TRACE(std::string(t.plural));
    for (const FieldDef& f : t.fields) {
      EXPECT_GE(f.id, 100);
      EXPECT_LE(f.id, 904);
      EXPECT_FALSE(GameXmlName(f.id).empty());
      EXPECT_TRUE(seen.insert(f.id).second) << "field " << f.id << " defined twice";
      EXPECT_EQ(FindFieldTable(f.id), t.index);
      // Only link kinds may name a target table, but they need not: the game's field 478 is a link
      // list with none. A named target has to be one of the tables 0 to 43.
      const bool link = f.kind == kLink || f.kind == kLinkList;
      if (!link) {
        EXPECT_EQ(f.linkTable, kNoLinkTable) << f.id;
      }
      if (f.linkTable != kNoLinkTable) {
        EXPECT_GE(f.linkTable, 0);
        EXPECT_LT(f.linkTable, 44);
      }
      // Project-only fields carry an open savegame range.
      if (f.mode == kProjectFiles) {
        EXPECT_TRUE(Same(f.savegame, {-1, -1})) << f.id;
      }
    }
  };
  check(GameObjectDef());
  for (const TableDef& t : GameTableDefs()) check(t);
  EXPECT_EQ(seen.size(), 635u);
  // This id names a table and not a field, so the lookup by field finds no owner.
  EXPECT_EQ(FindFieldTable(id::Scenes), kNoLinkTable);
  EXPECT_EQ(FindFieldTable(id::GameSceneLinks), table::Game);
}

TEST(GameFields, DefinitionOrder) {
  // Order sets the value offsets; these lists are given field by field.
  struct Case {
    int table;
    std::vector<int> ids;
  } cases[] = {
      {table::ActiveTexts, {624, 521, 522, 523, 524, 525, 526, 527, 528, 529, 530, 684, 744}},
      {table::Texts, {253, 761}},
      {table::Conditions, {193, 194, 195, 196, 197, 198, 199, 200, 844, 845}},
      {table::ScriptVariables, {695, 694, 696, 697, 698}},
      {table::Blocks, {875, 874, 873, 876, 878, 889}},
      {table::Languages, {}},
  };
  // Ids are compared unsorted, as defined. In ScriptVariables 695 comes before 694, so putting
  // that table's rows in id order would fail here.
  for (const Case& c : cases) {
    std::vector<int> ids;
    for (const FieldDef& f : FindTableDef(c.table)->fields) ids.push_back(f.id);
    EXPECT_EQ(ids, c.ids) << FindTableDef(c.table)->plural;
  }
  auto game = GameObjectDef().fields;
  EXPECT_EQ(game.front().id, id::GameId);
  EXPECT_EQ(game[1].id, id::GameSaveGameName);
  EXPECT_EQ(game.back().id, id::GameLeftClickBehaviour);
}

// Spot rows spread over list kinds, link targets and shapes of range. Both ranges are compared as
// registered, even where the mode uses just one: field 478 is kept in savegames with {1, 99} and
// its project range stays open.
TEST(GameFields, KindsRangesAndLinks) {
  struct Case {
    int table;
    int id;
    int kind;
    int mode;
    VersionRange project;
    VersionRange savegame;
    int linkTable;
  } cases[] = {
      {table::Game, 304, kInt, kBothFiles, {23, 171}, {100, 171}, kNoLinkTable},
      {table::Game, 478, kLinkList, kSavegames, {-1, -1}, {1, 99}, kNoLinkTable},
      {table::Game, 717, kLinkList, kProjectFiles, {141, 144}, {-1, -1}, table::Models},
      {table::Game, 758, kInt, kBothFiles, {173, -1}, {164, -1}, kNoLinkTable},
      {table::Objects, 467, kLink, kProjectFiles, {41, 198}, {-1, -1}, table::ParticleContainers},
      {table::Characters, 663, kLinkList, kSavegames, {-1, -1}, {114, -1}, table::Objects},
      {table::Characters, 855, kLink, kBothFiles, {-1, -1}, {188, -1}, kNoLinkTable},
      {table::Texts, 761, kTextList, kProjectFiles, {167, -1}, {-1, -1}, kNoLinkTable},
      {table::Conditions, 845, kBoolList, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
      {table::Cursors, 240, kSpriteList, kProjectFiles, {18, 99}, {-1, -1}, kNoLinkTable},
      {table::Fonts, 143, kRectList, kProjectFiles, {1, -1}, {-1, -1}, kNoLinkTable},
      {table::Outfits, 728, kPathList, kProjectFiles, {143, -1}, {-1, -1}, kNoLinkTable},
      {table::Outfits, 753, kFloatList, kProjectFiles, {161, 162}, {-1, -1}, kNoLinkTable},
      {table::Game, 803, kStringList, kProjectFiles, {180, -1}, {-1, -1}, kNoLinkTable},
      {table::Animations, 849, kIntList, kProjectFiles, {187, -1}, {-1, -1}, kNoLinkTable},
      {table::Interfaces, 325, kPointList, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
      {table::Scenes, 322, kRectList, kProjectFiles, {23, -1}, {-1, -1}, kNoLinkTable},
      {table::ScriptVariables, 698, kLinkList, kSavegames, {-1, -1}, {133, -1}, table::ScriptVariables},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(GameXmlName(c.id)));
    const FieldDef* f = FindFieldDef(c.table, c.id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->mode, c.mode);
    EXPECT_TRUE(Same(f->project, c.project));
    EXPECT_TRUE(Same(f->savegame, c.savegame));
    EXPECT_EQ(f->linkTable, c.linkTable);
  }
}

// The mode picks the range: project files use the first, savegames the second. For both files, in
// these rows, the later start and the later end win, so {23, 171} and {100, 171} give {100, 171}.
// An open end beats a number, as with -1 against a start of 100.
TEST(VersionRanges, EffectiveRangeByMode) {
  struct Case {
    int mode;
    VersionRange project, savegame, effective;
  } cases[] = {
      {kProjectFiles, {21, -1}, {-1, -1}, {21, -1}},   {kSavegames, {1, -1}, {47, 99}, {47, 99}},
      {kBothFiles, {23, 171}, {100, 171}, {100, 171}}, {kBothFiles, {-1, -1}, {100, -1}, {-1, -1}},  // an open end wins
      {kBothFiles, {151, -1}, {150, 151}, {151, -1}},  {kBothFiles, {30, 140}, {30, 150}, {30, 150}},
  };
  for (const Case& c : cases) {
    VersionRange r = EffectiveRange(c.mode, c.project, c.savegame);
    EXPECT_TRUE(Same(r, c.effective)) << int(c.mode) << ": " << r.from << ".." << r.to;
  }
  // With both ends open even version 0 fits. The lines below fix the borders: 170 is the last
  // version inside {23, 171}, and 171 is already outside.
  EXPECT_TRUE(VersionInRange(0, -1, -1));
  EXPECT_TRUE(VersionInRange(170, 23, 171));
  EXPECT_FALSE(VersionInRange(171, 23, 171));
  EXPECT_FALSE(VersionInRange(22, 23, 171));
}

// Placement asks whether the field's range holds the loaded version and whether it holds the
// program's own. Both give kCurrent, only the loaded one kLegacy, only the program's
// kCurrentNotStored, neither kAbsent. ObjectParticleSystem with {41, 198} shows it: 40 is absent,
// 41 and 197 are legacy, and 198 is absent again.
TEST(VersionRanges, FieldPresenceByDataVersion) {
  using P = FieldPlacement;
  struct Case {
    int table;
    int id;
    int loaded;
    P expected;
  } cases[] = {
      {table::Game, id::GameRightMouseClick, 150, P::kLegacy},
      {table::Game, id::GameRightMouseClick, 198, P::kAbsent},
      {table::Game, id::GameRightMouseClick, 171, P::kAbsent},
      {table::Game, id::GameRightMouseClick, 170, P::kLegacy},
      {table::Game, id::GameAudioMixLinks, 183, P::kCurrentNotStored},  // added at 184
      {table::Game, id::GameAudioMixLinks, 184, P::kCurrent},
      {table::Scenes, id::SceneAudioBusses, 183, P::kCurrentNotStored},
      {table::AudioBusses, id::AudioBusType, 183, P::kCurrentNotStored},
      {table::Game, id::GameSaveGameName, 1, P::kCurrent},
      {table::Game, id::GameSaveGameName, 198, P::kCurrent},
      {table::Game, id::GameIntro, 20, P::kCurrent},
      {table::Game, id::GameFullScreenIntro, 20, P::kCurrentNotStored},
      {table::Game, id::GameMinificationFilter, 44, P::kCurrentNotStored},
      {table::Game, id::GameMinificationFilter, 45, P::kCurrent},
      {table::Game, id::GamePreallocatedTextures3Bpt, 152, P::kLegacy},
      {table::Game, id::GamePreallocatedTextures3Bpt, 154, P::kAbsent},
      {table::Game, id::GamePreallocatedTextures, 154, P::kCurrent},
      {table::Objects, id::ObjectParticleSystem, 198, P::kAbsent},
      {table::Objects, id::ObjectParticleSystem, 197, P::kLegacy},
      {table::Objects, id::ObjectParticleSystem, 41, P::kLegacy},
      {table::Objects, id::ObjectParticleSystem, 40, P::kAbsent},
      {table::Objects, id::ObjectSprites, 22, P::kLegacy},
      {table::Objects, id::ObjectSprites, 23, P::kAbsent},
      {table::Scenes, id::SceneBrightness, 198, P::kCurrent},
      {table::Conditions, id::ConditionCondition1, 186, P::kLegacy},
      {table::Conditions, id::ConditionCondition1, 187, P::kAbsent},
      {table::Conditions, id::ConditionConditions, 186, P::kCurrentNotStored},
      {table::Conditions, id::ConditionConditionsNegate, 198, P::kCurrent},
      {table::Outfits, id::OutfitCameraDistance, 141, P::kLegacy},
      {table::Outfits, id::OutfitCameraDistance, 142, P::kAbsent},
      {table::Outfits, id::OutfitWalkCycleCurve, 161, P::kLegacy},
      {table::Outfits, id::OutfitModelShadowVisibility, 159, P::kCurrentNotStored},
      {table::Cursors, id::CursorHotspot, 99, P::kLegacy},
      {table::Cursors, id::CursorHotspot, 100, P::kAbsent},
      {table::ScriptVariables, id::ScriptVariableValue, 50, P::kCurrentNotStored},
      {table::Models, id::ModelModel, 198, P::kCurrent},
      {table::Texts, id::TextAll, 166, P::kLegacy},
      {table::Texts, id::TextTextLanguages, 166, P::kCurrentNotStored},
      {table::AnimationFrames, id::AnimationFrameIndex, 1, P::kCurrent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(GameXmlName(c.id)) + " at " + std::to_string(c.loaded));
    const FieldDef* f = FindFieldDef(c.table, c.id);
    ASSERT_NE(f, nullptr);
    // Only the field and the version go in, so the table's own range plays no part: ModelModel is
    // current at 198 although projects stop storing Models at 143.
    EXPECT_EQ(int(PlaceField(*f, c.loaded)), int(c.expected));
  }
}

// Loaded and program version are the same here, so the range gives the same answer for both and
// just kCurrent or kAbsent can come out.
TEST(VersionRanges, AtTheProgramVersionEveryKeptFieldIsCurrent) {
  int kept = 0;
  auto check = [&](const TableDef& t) {
    for (const FieldDef& f : t.fields) {
      FieldPlacement placement = PlaceField(f, kProgramDataVersion);
      EXPECT_NE(int(placement), int(FieldPlacement::kLegacy)) << f.id;
      EXPECT_NE(int(placement), int(FieldPlacement::kCurrentNotStored)) << f.id;
      if (placement == FieldPlacement::kCurrent) ++kept;
    }
  };
  check(GameObjectDef());
  for (const TableDef& t : GameTableDefs()) check(t);
  // Loose bounds, so ending a few more fields needs no change here. The upper one demands that at
  // least one of the 635 fields is absent.
  EXPECT_GT(kept, 500);
  EXPECT_LT(kept, 635);
}

// The mode can rule out a file whatever the range says: Buttons has an open savegame range yet is
// not stored there, and ScriptVariables is the reverse case. Where the mode allows the file, that
// file's own range decides: Models ends at 143 in projects but at 145 in savegames.
TEST(VersionRanges, TablesInFiles) {
  struct Case {
    int table;
    bool savegame;
    int version;
    bool stored;
  } cases[] = {
      {table::Models, false, 142, true},
      {table::Models, false, 143, false},
      {table::Models, true, 144, true},
      {table::Models, true, 145, false},
      {table::ScriptVariables, false, 198, false},
      {table::ScriptVariables, true, 132, false},
      {table::ScriptVariables, true, 133, true},
      {table::Buttons, true, 198, false},
      {table::Buttons, false, 1, true},
      {table::Outfits, true, 99, false},
      {table::Outfits, true, 100, true},
      {table::Outfits, false, 22, false},
      {table::ActiveTexts, false, 198, false},
      {table::ActiveTexts, true, 198, true},
      {table::TextLanguages, false, 166, true},
      {table::TextLanguages, false, 167, false},
      {table::Components, false, 196, false},
      {table::Components, false, 197, true},
      {table::Game, true, 1, true},
  };
  for (const Case& c : cases) {
    const TableDef* t = FindTableDef(c.table);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TableInFile(*t, c.savegame, c.version), c.stored)
        << t->plural << (c.savegame ? " savegame " : " project ") << c.version;
  }
}

}  // namespace schema_data_test
