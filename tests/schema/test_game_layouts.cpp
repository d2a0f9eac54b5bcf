// The schema data applied to real type groups and the name registry.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "objectmodel/field_value.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "schema/game_ids.h"
#include "schema/game_layouts.h"
#include "schema/schema_data.h"
#include "schema/version_range.h"

namespace game_layouts_test {

namespace {

using schema::FieldPlacement;

// The game object and the 44 tables over one field-id table, as a database
// holds them.
struct Layouts {
  // One id table serves all 45 groups, so a look-up by field id covers the whole game and not one
  // table. It is declared before the groups, which get its address in the constructor, and so is
  // built first and destroyed last.
  TFieldIdTable ids{schema::kFieldIdTableSize};
  std::array<TTypeGroup, schema::kGameTableCount + 1> groups;  // [0] is the game object

  Layouts() {
    // EXPECT_TRUE is used because gtest's fatal ASSERT macros return from the function and so do
    // not compile in a constructor.
    for (int t = -1; t < schema::kGameTableCount; ++t) EXPECT_TRUE(schema::ConstructGameTypeGroup(Group(t), t, &ids));
  }
  // Table numbers start at -1 for the game object, hence the shift by one: -1 gives slot 0 and 43,
  // the last table, gives slot 44.
  TTypeGroup& Group(int table) { return groups[static_cast<size_t>(table + 1)]; }
  // Returns the number of fields kept over all layouts.
  int Define(int version) {
    // The table is reset once for all groups, before the first of them is defined; a reset inside
    // the loop would wipe the entries of groups already done. Just the data version varies here,
    // the last argument stays 198.
    ids.Reset(schema::kFieldIdTableSize);
    int kept = 0;
    for (int t = -1; t < schema::kGameTableCount; ++t) kept += schema::DefineGameFields(Group(t), t, version, 198);
    return kept;
  }
};

TEST(GameLayouts, NamesRegisteredForIds100To905) {
  ASSERT_TRUE(schema::RegisterGameXMLNames());
  EXPECT_TRUE(schema::RegisterGameXMLNames());  // the second call changes nothing
  ASSERT_EQ(XMLNameCount(), 905);
  int registered = 0;
  for (int id = 100; id <= 905; ++id) {
    const std::string_view expected = schema::GameXmlName(id);
    ASSERT_EQ(std::string(GetXMLName(id)), std::string(expected)) << id;
    // The way back from name to id also proves the names distinct: if two ids shared a name, the
    // look-up could return just one of them and the other would fail here.
    EXPECT_EQ(FindXMLNameId(expected.data(), expected.size()), id) << expected;
    ++registered;
  }
  EXPECT_EQ(registered, 806);
  EXPECT_EQ(FindXMLNameId("GameRightMouseClick"), schema::id::GameRightMouseClick);
  EXPECT_EQ(FindXMLNameId("KestraluneAdventureMax"), 905);
  EXPECT_EQ(std::string(GetXMLName(kXmlName)), "name");  // generic names stay in front
}

TEST(GameLayouts, TypeGroupParameters) {
  Layouts l;
  // Valid indices run from -1 to 43, so 44 and -2 are the nearest values outside at either end.
  // DefineGameFields answers a bad index with -1, which cannot be mistaken for a layout with 0
  // fields.
  EXPECT_FALSE(schema::ConstructGameTypeGroup(l.Group(0), 44, &l.ids));
  EXPECT_FALSE(schema::ConstructGameTypeGroup(l.Group(0), -2, &l.ids));
  EXPECT_EQ(schema::DefineGameFields(l.Group(0), 44, 198, 198), -1);
  const TTypeGroup& game = l.Group(-1);
  EXPECT_EQ(game.GetElementNameId(), 116);
  EXPECT_EQ(game.GetGroupId(), -1);
  EXPECT_EQ(game.GetRangeMode(), kStoredInBoth);
  EXPECT_EQ(game.GetProjectFrom(), -1);
  EXPECT_EQ(game.GetSavegameTo(), -1);
  for (const schema::TableDef& t : schema::GameTableDefs()) {
    const TTypeGroup& g = l.Group(t.index);
    EXPECT_EQ(g.GetElementNameId(), t.elementId) << t.plural;
    EXPECT_EQ(g.GetGroupId(), t.index) << t.plural;
    EXPECT_EQ(g.GetRangeMode(), t.mode) << t.plural;
    EXPECT_EQ(g.GetProjectFrom(), t.project.from) << t.plural;
    EXPECT_EQ(g.GetProjectTo(), t.project.to) << t.plural;
    EXPECT_EQ(g.GetSavegameFrom(), t.savegame.from) << t.plural;
    EXPECT_EQ(g.GetSavegameTo(), t.savegame.to) << t.plural;
  }
  // Spot checks against the registration table.
  EXPECT_EQ(l.Group(schema::table::Models).GetProjectTo(), 143);
  EXPECT_EQ(l.Group(schema::table::Models).GetSavegameTo(), 145);
  EXPECT_EQ(l.Group(schema::table::ScriptVariables).GetRangeMode(), kStoredInSavegames);
  EXPECT_EQ(l.Group(schema::table::Buttons).GetRangeMode(), kStoredInProjects);
  // Version 144 lies between the two upper limits, past 143 for projects and within 145 for
  // savegames. The same version is therefore accepted with true, for a savegame, and refused with
  // false, for a project.
  EXPECT_TRUE(l.Group(schema::table::Models).AppliesToFile(true, 144));
  EXPECT_FALSE(l.Group(schema::table::Models).AppliesToFile(false, 144));
}

TEST(GameLayouts, AllFieldsAtTheProgramVersion) {
  Layouts l;
  const int kept = l.Define(198);
  int present = 0;
  // A kept field marks its own entry in the shared id table. If two layouts claimed the same id,
  // they would mark one entry twice and this count would fall short of kept.
  for (int id = 0; id < schema::kFieldIdTableSize; ++id) present += l.ids.At(id)->present ? 1 : 0;
  EXPECT_EQ(present, kept);
  EXPECT_EQ(static_cast<int>(l.Group(-1).Fields().size()), schema::DefineGameFields(l.Group(-1), -1, 198, 198));
  int total = 0;
  for (int t = -1; t < schema::kGameTableCount; ++t) total += static_cast<int>(schema::FindTableDef(t)->fields.size());
  EXPECT_EQ(total, 635);
  // Every kept field is found in its own layout and only there, with its kind.
  for (int t = -1; t < schema::kGameTableCount; ++t) {
    const TTypeGroup& g = l.Group(t);
    EXPECT_EQ(g.GetLegacyBlockSize(), 0) << t;
    for (const schema::FieldDef& f : schema::FindTableDef(t)->fields) {
      const TFieldDescriptor* d = g.FindField(f.id);
      if (schema::PlaceField(f, 198) == FieldPlacement::kAbsent) {
        EXPECT_EQ(d, nullptr) << f.id;
        continue;
      }
      ASSERT_NE(d, nullptr) << schema::GameXmlName(f.id);
      EXPECT_EQ(d->GetKind(), f.kind);
      EXPECT_EQ(g.GetLinkTable(f.id), f.linkTable);
      const int other = t == schema::table::Characters ? schema::table::Scenes : schema::table::Characters;
      EXPECT_EQ(l.Group(other).FindField(f.id), nullptr) << f.id;
    }
  }
  // The value block holds every slot back to back.
  int32_t bytes = 0;
  // The sum can equal the size of the current block because no layout has a legacy block at this
  // version; padding between slots would make the block larger than the sum.
  for (const TFieldDescriptor& d : l.Group(schema::table::Outfits).Fields()) bytes += SlotSize(d.GetKind());
  EXPECT_EQ(bytes, l.Group(schema::table::Outfits).GetCurrentBlockSize());
}

// The real layouts agree with the data's own placement rule at every
// version a file can carry.
TEST(GameLayouts, PlacementAgreesWithTheDataAtEveryVersion) {
  Layouts l;
  // Several of these are neighbours on either side of a change, such as 170 and 171, where
  // GameRightMouseClick goes from legacy to absent, or 183 and 184, where GameAudioMixLinks starts
  // to be stored.
  for (int v :
       {1, 8, 15, 23, 99, 100, 140, 143, 144, 150, 165, 166, 167, 170, 171, 183, 184, 186, 187, 196, 197, 198}) {
    l.Define(v);
    for (int t = -1; t < schema::kGameTableCount; ++t) {
      for (const schema::FieldDef& f : schema::FindTableDef(t)->fields) {
        const FieldPlacement p = schema::PlaceField(f, v);
        const TFieldDescriptor* d = l.Group(t).FindField(f.id);
        ASSERT_EQ(d != nullptr, p != FieldPlacement::kAbsent) << schema::GameXmlName(f.id) << " at " << v;
        if (!d) continue;
        // A legacy field must count as stored too: of the placements that give a descriptor, just
        // kCurrentNotStored makes IsStored false.
        EXPECT_EQ(d->IsLegacy(), p == FieldPlacement::kLegacy) << f.id << " at " << v;
        EXPECT_EQ(d->IsStored(), p != FieldPlacement::kCurrentNotStored) << f.id << " at " << v;
      }
    }
  }
}

TEST(GameLayouts, FieldPresenceByDataVersion) {
  enum Expect { kAbsent, kCurrent, kNotStored, kLegacy };
  struct Row {
    int table;
    int field;
    int version;
    Expect expect;
  };
  namespace id = schema::id;
  namespace tb = schema::table;
  // Many rows come in pairs around a limit. TextAll is legacy at 150 and gone at 167, the version
  // from which TextTextLanguages is stored; at 166 the new field already has its place in the
  // layout but is not stored.
  const Row rows[] = {
      {tb::Game, id::GameRightMouseClick, 150, kLegacy},
      {tb::Game, id::GameRightMouseClick, 170, kLegacy},
      {tb::Game, id::GameRightMouseClick, 171, kAbsent},
      {tb::Game, id::GameRightMouseClick, 198, kAbsent},
      {tb::Game, id::GameRightMouseClick, 99, kAbsent},  // both ranges must hold: savegame part starts at 100
      {tb::Game, id::GameAudioMixLinks, 183, kNotStored},
      {tb::Game, id::GameAudioMixLinks, 184, kCurrent},
      {tb::Scenes, id::SceneAudioBusses, 183, kNotStored},
      {tb::Values, id::ValueFloat, 183, kNotStored},
      {tb::Values, id::ValueFloat, 198, kCurrent},
      {tb::Texts, id::TextAll, 150, kLegacy},
      {tb::Texts, id::TextAll, 167, kAbsent},
      {tb::Texts, id::TextTextLanguages, 166, kNotStored},
      {tb::Texts, id::TextTextLanguages, 167, kCurrent},
      {tb::Game, id::GameWaitForDialogSelection, 98, kLegacy},
      {tb::Game, id::GameWaitForDialogSelection, 99, kAbsent},
      {tb::Game, id::GameId, 34, kNotStored},
      {tb::Game, id::GameId, 35, kCurrent},
  };
  Layouts l;
  for (const Row& r : rows) {
    l.Define(r.version);
    const TFieldDescriptor* d = l.Group(r.table).FindField(r.field);
    const char* name = schema::GameXmlName(r.field).data();
    if (r.expect == kAbsent) {
      EXPECT_EQ(d, nullptr) << name << " at " << r.version;
      EXPECT_FALSE(l.ids.At(r.field)->present) << name << " at " << r.version;
      continue;
    }
    ASSERT_NE(d, nullptr) << name << " at " << r.version;
    EXPECT_EQ(d->IsLegacy(), r.expect == kLegacy) << name << " at " << r.version;
    EXPECT_EQ(d->IsStored(), r.expect != kNotStored) << name << " at " << r.version;
  }
}

TEST(GameLayouts, RedefiningForAnotherVersionRebuildsTheLayout) {
  Layouts l;
  l.Define(150);
  const int32_t legacy150 = l.Group(-1).GetLegacyBlockSize();
  EXPECT_GT(legacy150, 0);
  l.Define(198);
  EXPECT_EQ(l.Group(-1).GetLegacyBlockSize(), 0);
  EXPECT_EQ(l.Group(-1).FindField(schema::id::GameRightMouseClick), nullptr);
  // Going back to 150 must give the same size as the first time. A layout that kept leftovers of
  // an earlier Define would come out larger.
  l.Define(150);
  EXPECT_EQ(l.Group(-1).GetLegacyBlockSize(), legacy150);
}

}  // namespace

}  // namespace game_layouts_test
