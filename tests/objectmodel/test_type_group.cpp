/*
 * Checks how a type group turns field descriptors into a layout for a given pair of versions, that
 * of the loaded file and that of the program. A group is constructed on a field-id table, reset
 * with the two versions and then given its fields; each AddField decides whether the field is kept
 * and in which block its slot lies. Look-ups, the list of stored fields and the permuted order all
 * build on that result. Groups may share one field-id table, so a look-up must also tell whose
 * field an entry refers to. A new Reset starts the layout over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "objectmodel/field_value.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

namespace type_group_test {

namespace {

// Program version used by most tests. The ranges are chosen around it: an end of 199 still
// includes it, while an end of 198 does not.
constexpr int32_t kProgram = 198;

// A field is current if the program version lies in its range, and then stored if the loaded
// version does too. If just the loaded version lies in the range the field is legacy, and if
// neither does it is absent.
enum class Placement { kAbsent, kCurrentStored, kCurrentNotStored, kLegacy };

Placement PlacementOf(const TTypeGroup& g, int32_t fieldId) {
  const TFieldDescriptor* d = g.FindField(fieldId);
  if (!d) return Placement::kAbsent;
  if (d->IsLegacy()) {
    // A legacy field exists for the sake of the loaded file, so one that is not stored there would
    // be a contradiction.
    EXPECT_TRUE(d->IsStored());
    return Placement::kLegacy;
  }
  return d->IsStored() ? Placement::kCurrentStored : Placement::kCurrentNotStored;
}

const char* Name(Placement p) {
  switch (p) {
    case Placement::kAbsent:
      return "absent";
    case Placement::kCurrentStored:
      return "current, stored";
    case Placement::kCurrentNotStored:
      return "current, not stored";
    case Placement::kLegacy:
      return "legacy";
  }
  // Reached for a value outside the enum; the switch covers all four names.
  return "?";
}

TEST(TypeGroup, VersionRangePresence) {
  struct Case {
    // Each start is inclusive and each end exclusive, and -1 leaves that side open. For
    // kStoredInBoth the two ranges are first merged into one.
    int32_t mode, from, to, sgFrom, sgTo;
    // Take loaded 150 and program 198 with the merged range 100..171: 150 is inside and 198 is
    // not, so the field is legacy. With 198 for both, neither is inside and the field is absent.
    int32_t loaded, program;
    Placement expected;
  } cases[] = {
      // Project range 23..171, savegame range 100..171, stored in both.
      {kStoredInBoth, 23, 171, 100, 171, 150, 150, Placement::kCurrentStored},
      {kStoredInBoth, 23, 171, 100, 171, 150, kProgram, Placement::kLegacy},
      {kStoredInBoth, 23, 171, 100, 171, kProgram, kProgram, Placement::kAbsent},
      {kStoredInBoth, 23, 171, 100, 171, 50, kProgram, Placement::kAbsent},  // the effective range starts at 100
      {kStoredInBoth, 23, 171, 100, 171, 170, kProgram, Placement::kLegacy},
      {kStoredInBoth, 23, 171, 100, 171, 171, kProgram, Placement::kAbsent},  // the end is exclusive
      {kStoredInBoth, 23, 171, 100, 171, 100, 120, Placement::kCurrentStored},
      {kStoredInBoth, 23, 171, 100, 171, 99, 120, Placement::kCurrentNotStored},
      // A -1 bound in either range opens that end.
      {kStoredInBoth, 23, 171, -1, -1, kProgram, kProgram, Placement::kCurrentStored},
      {kStoredInBoth, -1, -1, 100, -1, 1, kProgram, Placement::kCurrentStored},
      {kStoredInBoth, 21, -1, 100, -1, 50, kProgram, Placement::kCurrentNotStored},
      {kStoredInProjects, 21, -1, -1, -1, kProgram, kProgram, Placement::kCurrentStored},
      {kStoredInProjects, 21, -1, -1, -1, 20, kProgram, Placement::kCurrentNotStored},
      {kStoredInProjects, 30, 150, -1, -1, 120, kProgram, Placement::kLegacy},
      {kStoredInProjects, 30, 150, -1, -1, 120, 140, Placement::kCurrentStored},
      {kStoredInProjects, 30, 140, -1, -1, 120, kProgram, Placement::kLegacy},
      {kStoredInProjects, 30, 140, -1, -1, kProgram, kProgram, Placement::kAbsent},
      {kStoredInProjects, 30, 140, -1, -1, 140, kProgram, Placement::kAbsent},
      {kStoredInProjects, 30, 140, -1, -1, 30, kProgram, Placement::kLegacy},
      {kStoredInProjects, 30, 140, -1, -1, 29, kProgram, Placement::kAbsent},
      {kStoredInProjects, 30, kProgram, -1, -1, 120, kProgram, Placement::kLegacy},  // retired at the program version
      {kStoredInProjects, 30, 199, -1, -1, 120, kProgram, Placement::kCurrentStored},
      // Savegame-only fields use the savegame range.
      {kStoredInSavegames, 5, 10, 100, -1, kProgram, kProgram, Placement::kCurrentStored},
      {kStoredInSavegames, 5, 10, 100, -1, 7, kProgram, Placement::kCurrentNotStored},
  };
  TFieldIdTable table(905);
  int row = 0;
  for (const auto& c : cases) {
    TTypeGroup g;
    g.Construct(&table, 101, 4, kStoredInBoth, -1, -1, -1, -1);
    g.Reset(c.loaded, c.program);
    g.AddField(TFieldDescriptor::ConstructFull(150, kFieldInt, c.mode, c.from, c.to, c.sgFrom, c.sgTo, kNoLinkTable));
    EXPECT_EQ(PlacementOf(g, 150), c.expected)
        << "row " << row << ": got " << Name(PlacementOf(g, 150)) << ", want " << Name(c.expected);
    // The table outlives the group of this row. Clearing it keeps entries for field 150 from
    // reaching the next row, which uses the same id.
    table.Reset(905);
    ++row;
  }
}

TEST(TypeGroup, EffectiveRange) {
  struct Case {
    TFieldDescriptor d;
    // For kStoredInBoth the later start and the later end win, and an open bound beats a number:
    // 23..171 with 100..150 gives 100..171, while starts of -1 and 100 give -1. In the other modes
    // just the range of that file kind counts.
    int32_t start, end;
  } cases[] = {
      {TFieldDescriptor::Construct(1, kFieldInt, 21, -1), 21, -1},
      {TFieldDescriptor::ConstructFull(1, kFieldInt, kStoredInBoth, 21, -1, 100, -1, kNoLinkTable), 100, -1},
      {TFieldDescriptor::ConstructFull(1, kFieldInt, kStoredInBoth, -1, -1, 100, -1, kNoLinkTable), -1, -1},
      {TFieldDescriptor::ConstructFull(1, kFieldInt, kStoredInBoth, 23, 171, 100, 150, kNoLinkTable), 100, 171},
      {TFieldDescriptor::ConstructFull(1, kFieldInt, kStoredInSavegames, 23, 171, 100, 150, kNoLinkTable), 100, 150},
  };
  for (const auto& c : cases) {
    // Preset to 0, which no case expects, so a value left unset would fail.
    int32_t s = 0, e = 0;
    c.d.GetEffectiveRange(s, e);
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(e, c.end);
  }
  // The link form has no savegame arguments: the field is stored in projects and its savegame
  // bounds stay open.
  const TFieldDescriptor link = TFieldDescriptor::ConstructLink(7, kFieldLinkList, 3, 10, 20);
  EXPECT_EQ(link.GetLinkTable(), 3);
  EXPECT_EQ(link.mode, kStoredInProjects);
  EXPECT_EQ(link.savegameFrom, -1);
  EXPECT_EQ(link.savegameTo, -1);
  EXPECT_EQ(TFieldDescriptor::Construct(7, kFieldInt, 10, 20).GetLinkTable(), kNoLinkTable);
  EXPECT_TRUE(IsVersionInRange(5, -1, -1));
  // The end is exclusive, so 5..6 holds version 5 alone.
  EXPECT_TRUE(IsVersionInRange(5, 5, 6));
  EXPECT_FALSE(IsVersionInRange(6, 5, 6));
  EXPECT_FALSE(IsVersionInRange(4, 5, -1));
}

TEST(TypeGroup, SlotOffsetsAndLookups) {
  TFieldIdTable table(905);
  TTypeGroup g, other;
  g.Construct(&table, 101, 4, kStoredInBoth, -1, -1, -1, -1);
  other.Construct(&table, 102, 5, kStoredInBoth, -1, -1, -1, -1);
  // Loaded 120 against program 198 lets one layout hold every kind of field: 30..140 becomes
  // legacy, 150 and up is current but not stored, and 10..20 fits neither.
  g.Reset(120, kProgram);
  other.Reset(120, kProgram);
  EXPECT_TRUE(g.AddField(TFieldDescriptor::Construct(200, kFieldBool, -1, -1)));
  EXPECT_TRUE(g.AddField(TFieldDescriptor::Construct(201, kFieldString, 30, 140)));  // legacy
  EXPECT_TRUE(g.AddField(TFieldDescriptor::Construct(202, kFieldSprite, -1, -1)));
  EXPECT_FALSE(g.AddField(TFieldDescriptor::Construct(203, kFieldInt, 10, 20)));          // neither version has it
  EXPECT_TRUE(g.AddField(TFieldDescriptor::Construct(204, kFieldPoint, 30, 140)));        // legacy
  EXPECT_TRUE(g.AddField(TFieldDescriptor::ConstructLink(205, kFieldLink, 2, 150, -1)));  // current, not stored
  EXPECT_FALSE(g.AddField(TFieldDescriptor::Construct(905, kFieldInt, -1, -1)));          // outside the field-id table
  EXPECT_FALSE(g.AddField(TFieldDescriptor::Construct(-3, kFieldInt, -1, -1)));
  EXPECT_TRUE(other.AddField(TFieldDescriptor::Construct(300, kFieldInt, -1, -1)));

  // Kept in the order added: 200, 201, 202, 204, 205. The three refused fields leave no gap, so
  // the indexes below count accepted fields.
  ASSERT_EQ(g.Fields().size(), 5u);
  const auto& f = g.Fields();
  // Current and legacy fields have separate blocks, each with offsets from 0. The sprite at f[2]
  // follows the bool directly, although the legacy string was added between them, and that string
  // starts its own block at 0.
  EXPECT_EQ(f[0].slotOffset, 0);
  EXPECT_EQ(f[2].slotOffset, SlotSize(kFieldBool));
  EXPECT_EQ(f[4].slotOffset, SlotSize(kFieldBool) + SlotSize(kFieldSprite));
  EXPECT_EQ(f[1].slotOffset, 0);
  EXPECT_EQ(f[3].slotOffset, SlotSize(kFieldString));
  // The link counts here although the loaded file lacks it, because the program still needs a slot
  // for it.
  EXPECT_EQ(g.GetCurrentBlockSize(), SlotSize(kFieldBool) + SlotSize(kFieldSprite) + SlotSize(kFieldLink));
  EXPECT_EQ(g.GetLegacyBlockSize(), SlotSize(kFieldString) + SlotSize(kFieldPoint));
  EXPECT_TRUE(f[1].IsLegacy() && f[3].IsLegacy());
  EXPECT_FALSE(f[4].IsStored());

  EXPECT_EQ(g.FindField(202), &f[2]);
  EXPECT_EQ(g.FindField(203), nullptr);
  EXPECT_EQ(g.FindField(300), nullptr);  // defined by the other layout
  EXPECT_NE(other.FindField(300), nullptr);
  // Ids outside the table, on either side, must give null instead of being used as an index.
  EXPECT_EQ(g.FindField(905), nullptr);
  EXPECT_EQ(g.FindField(-1), nullptr);
  EXPECT_EQ(g.GetFieldKind(202, false), kFieldSprite);
  EXPECT_EQ(g.GetLinkTable(205), 2);
  EXPECT_EQ(g.GetLinkTable(202), kNoLinkTable);
  EXPECT_EQ(g.GetLinkTable(999), kNoLinkTable);

  // After a rebuild with fewer fields, lookups follow the new layout only.
  g.Reset(kProgram, kProgram);
  g.AddField(TFieldDescriptor::Construct(202, kFieldSprite, -1, -1));
  EXPECT_EQ(g.FindField(200), nullptr);  // its old entry points past the new layout
  // Field 202 was at index 2 before the rebuild and is now at index 0, so the entry in the shared
  // table has to be renewed.
  EXPECT_EQ(g.FindField(202), &g.Fields()[0]);
  EXPECT_EQ(g.GetCurrentBlockSize(), SlotSize(kFieldSprite));
  EXPECT_EQ(g.GetLegacyBlockSize(), 0);
}

TEST(TypeGroup, InvalidFieldWarnings) {
  // The expected message spells out names such as pause and sprite, so they must be registered
  // before the look-ups.
  RegisterGenericXMLNames();
  TFieldIdTable table(905);
  TTypeGroup g;
  g.Construct(&table, kXmlSprite, 4, kStoredInBoth, -1, -1, -1, -1);
  g.Reset(kProgram, kProgram);
  g.AddField(TFieldDescriptor::Construct(kXmlPath, kFieldPath, -1, -1));

  // Level 1 lets warnings through to standard output, where the test captures them; level 0
  // further down turns them off.
  SetLogLevel(1);
  testing::internal::CaptureStdout();
  // With false the missing field is reported by the result -1 alone, without a message.
  EXPECT_EQ(g.GetFieldKind(kXmlPause, false), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Reading the captured text also ends the capture, so each check has to open a new one.
  testing::internal::CaptureStdout();
  EXPECT_EQ(g.GetFieldKind(kXmlPause, true), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Tried to access invalid field. Field pause (id: 32) does not exist in table sprite (id: 29)."),
            std::string::npos)
      << out;
  testing::internal::CaptureStdout();
  // A missing field yields a placeholder descriptor instead of null, so callers can read it
  // without a check. Its id and kind are -1, and its range 0..0 holds no version, because the end
  // is exclusive.
  const TFieldDescriptor& d = g.FindFieldOrDefault(kXmlPosition);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.fieldId, -1);
  EXPECT_EQ(d.kind, -1);
  EXPECT_EQ(d.projectFrom, 0);
  EXPECT_EQ(d.projectTo, 0);
  EXPECT_EQ(d.linkTable, kNoLinkTable);
  EXPECT_NE(out.find("Field position (id: 8)"), std::string::npos) << out;
  EXPECT_EQ(g.FindFieldOrDefault(kXmlPath).kind, kFieldPath);

  SetLogLevel(0);  // warnings off
  testing::internal::CaptureStdout();
  g.FindFieldOrDefault(kXmlPosition);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TypeGroup, FileKindsAndStoredFields) {
  TFieldIdTable table(905);
  TTypeGroup g;
  g.Construct(&table, 101, 4, kStoredInBoth, 10, -1, 100, 190);
  g.Reset(120, kProgram);
  g.AddField(TFieldDescriptor::ConstructFull(200, kFieldInt, kStoredInProjects, -1, -1, -1, -1, kNoLinkTable));
  g.AddField(TFieldDescriptor::ConstructFull(201, kFieldLink, kStoredInSavegames, -1, -1, -1, -1, 3));
  g.AddField(TFieldDescriptor::ConstructFull(202, kFieldLinkList, kStoredInBoth, -1, -1, -1, -1, 3));
  g.AddField(TFieldDescriptor::ConstructFull(203, kFieldInt, kStoredInBoth, 30, 140, 30, 140, kNoLinkTable));
  // Version 120 lies before 150, so this field is in the layout but must appear in none of the
  // lists below.
  g.AddField(TFieldDescriptor::ConstructFull(204, kFieldInt, kStoredInBoth, 150, -1, 150, -1, kNoLinkTable));

  // Reads the list left by the latest CollectStoredFields call, so it must be called after it.
  auto ids = [&g] {
    std::vector<int32_t> out;
    for (const TFieldDescriptor* d : g.StoredFields()) out.push_back(d->fieldId);
    return out;
  };
  struct Case {
    bool savegame, linksOnly, skipLegacy;
    std::vector<int32_t> expected;
  } cases[] = {
      {false, false, false, {200, 202, 203}}, {true, false, false, {201, 202, 203}}, {false, false, true, {200, 202}},
      {true, true, false, {201, 202}},        {false, true, false, {202}},
  };
  for (const auto& c : cases) {
    // Each call replaces the previous list. For a project, 200, 202 and the legacy 203 remain;
    // skipping legacy drops 203, and asking for links leaves 202 alone.
    g.CollectStoredFields(c.savegame, c.linksOnly, c.skipLegacy);
    EXPECT_EQ(ids(), c.expected) << c.savegame << c.linksOnly << c.skipLegacy;
  }

  TTypeGroup projectsOnly;
  projectsOnly.Construct(&table, 102, 5, kStoredInProjects, -1, -1, -1, -1);
  projectsOnly.Reset(kProgram, kProgram);
  // The field allows both kinds of file, but its group is limited to projects, so nothing is
  // collected for a savegame.
  projectsOnly.AddField(TFieldDescriptor::ConstructFull(300, kFieldInt, kStoredInBoth, -1, -1, -1, -1, kNoLinkTable));
  projectsOnly.CollectStoredFields(true, false, false);
  EXPECT_TRUE(projectsOnly.StoredFields().empty());
  projectsOnly.CollectStoredFields(false, false, false);
  EXPECT_EQ(projectsOnly.StoredFields().size(), 1u);

  EXPECT_TRUE(g.IsForFileKind(true));
  EXPECT_TRUE(g.IsForFileKind(false));
  EXPECT_FALSE(projectsOnly.IsForFileKind(true));
  EXPECT_TRUE(g.AppliesToFile(false, 10));
  EXPECT_FALSE(g.AppliesToFile(false, 9));
  // The group's own savegame range is 100..190 with an exclusive end: 189 applies, 190 and 99 do
  // not. For projects the range starts at 10 and stays open.
  EXPECT_TRUE(g.AppliesToFile(true, 189));
  EXPECT_FALSE(g.AppliesToFile(true, 190));
  EXPECT_FALSE(g.AppliesToFile(true, 99));
  EXPECT_FALSE(projectsOnly.AppliesToFile(true, 150));
  struct FileCase {
    bool savegame;
    int32_t version;
    bool applies;
  } files[] = {{false, 10, true}, {false, 9, false}, {true, 189, true}, {true, 190, false}, {true, 99, false}};
  for (const auto& c : files) {
    TXodFile file;
    file.SetSavegame(c.savegame);
    // Both versions get the same number, so the result doesn't depend on which of them the
    // overload reads.
    file.SetVersions(c.version, c.version);
    EXPECT_EQ(g.AppliesToFile(file), c.applies) << c.savegame << " " << c.version;
    EXPECT_EQ(g.AppliesToFile(file), g.AppliesToFile(c.savegame, c.version));
  }

  TTypeGroup shortForm;
  // The short form takes one range and uses it for projects; the mode becomes kStoredInBoth and
  // the savegame start stays open.
  shortForm.ConstructShort(&table, 103, 6, 17, -1);
  EXPECT_EQ(shortForm.GetRangeMode(), kStoredInBoth);
  EXPECT_EQ(shortForm.GetProjectFrom(), 17);
  EXPECT_EQ(shortForm.GetSavegameFrom(), -1);
  EXPECT_EQ(shortForm.GetElementNameId(), 103);
  EXPECT_EQ(shortForm.GetGroupId(), 6);
}

TEST(TypeGroup, PermuteFieldOrder) {
  TFieldIdTable table(905);
  TTypeGroup g;
  g.Construct(&table, 101, 4, kStoredInBoth, -1, -1, -1, -1);
  g.Reset(kProgram, kProgram);
  for (int32_t id : {10, 11, 12}) g.AddField(TFieldDescriptor::Construct(id, kFieldInt, -1, -1));
  // Noted before the permutation, to show afterwards that reordering moves the descriptor but not
  // the slot.
  const int32_t offset12 = g.FindField(12)->slotOffset;

  g.PermuteFieldOrder(101);
  std::vector<int32_t> order;
  for (const auto& d : g.Fields()) order.push_back(d.fieldId);
  EXPECT_EQ(order, (std::vector<int32_t>{12, 11, 10}));
  EXPECT_TRUE(g.IsPermuted());
  // Lookups follow the new positions; slot offsets stay.
  for (int32_t id : {10, 11, 12}) {
    ASSERT_NE(g.FindField(id), nullptr);
    EXPECT_EQ(g.FindField(id)->fieldId, id);
  }
  EXPECT_EQ(g.FindField(12)->slotOffset, offset12);
  // Field 12 was added last and now stands first, so its table entry must point to index 0.
  EXPECT_EQ(&g.Fields()[0], g.FindField(12));

  g.PermuteFieldOrder(101);  // once only
  EXPECT_EQ(g.Fields()[0].fieldId, 12);

  // A rebuild starts unpermuted again; a negative remainder never swaps.
  g.Reset(kProgram, kProgram);
  EXPECT_FALSE(g.IsPermuted());
  for (int32_t id : {10, 11, 12}) g.AddField(TFieldDescriptor::Construct(id, kFieldInt, -1, -1));
  g.PermuteFieldOrder(-201);
  EXPECT_EQ(g.Fields()[0].fieldId, 10);
  EXPECT_EQ(g.Fields()[2].fieldId, 12);

  TTypeGroup single;
  single.Construct(&table, 102, 5, kStoredInBoth, -1, -1, -1, -1);
  single.Reset(kProgram, kProgram);
  single.AddField(TFieldDescriptor::Construct(20, kFieldInt, -1, -1));
  single.PermuteFieldOrder(7);
  // With a single field there is nothing to swap, but the group still counts as permuted.
  EXPECT_TRUE(single.IsPermuted());
  EXPECT_EQ(single.Fields()[0].fieldId, 20);

  EXPECT_FALSE(IsFieldOrderPermutationOn());
  SetFieldOrderPermutation(true);
  EXPECT_TRUE(IsFieldOrderPermutationOn());
  // The switch is global, so it is put back to off for the tests that run later.
  SetFieldOrderPermutation(false);
}

// Shared by the two callbacks below, which capture nothing. One adds 1 and the other 10, so a
// total of 11 shows that each ran exactly once.
int g_created = 0;
TString g_lastText;

TEST(TypeGroup, Callbacks) {
  TFieldIdTable table(10);
  TTypeGroup g;
  g.Construct(&table, 101, 4, kStoredInBoth, -1, -1, -1, -1);
  auto* object = reinterpret_cast<TKestraluneObject*>(&g_created);  // never dereferenced by the layout
  // No callbacks are set yet, so these two calls must do nothing; the total checked later includes
  // them.
  g.RunOnCreate(object);
  g.RunStateDefaults(object);
  TString out = u"unchanged";
  // Without a text callback the result is false and the caller's string keeps its content.
  EXPECT_FALSE(g.ObjectToText(object, out));
  EXPECT_EQ(out, TString(u"unchanged"));
  g.SetOnCreate([](TKestraluneObject*) { g_created += 1; });
  g.SetStateDefaults([](TKestraluneObject*) { g_created += 10; });
  g.SetToText([](TKestraluneObject*) { return TString(u"text"); });
  g.RunOnCreate(object);
  g.RunStateDefaults(object);
  EXPECT_EQ(g_created, 11);
  EXPECT_TRUE(g.ObjectToText(object, out));
  EXPECT_EQ(out, TString(u"text"));
}

}  // namespace

}  // namespace type_group_test
