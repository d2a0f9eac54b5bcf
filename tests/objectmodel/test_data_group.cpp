/*
 * Checks what writing to an object's fields does: which value is stored, who is told, which flags
 * rise and what becomes of linked objects. A test builds its own TTwoTableDb, writes through a
 * TKesObjRef handle or straight into the object's TDataGroup, and reads the result back from the
 * handle, the database or its link index. A TRecorder attached as listener collects the
 * notifications. The player mode and the script hook belong to the whole process, so the tests
 * that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include "objectmodel/script_hooks.h"
#include "objectmodel/support/two_table_db.h"

namespace data_group_test {

using namespace testdb;

namespace {

// The rows share one room, so a row's count depends on the value the row before it stored: the
// third is quiet because 5 is already there, the fourth is heard because 6 differs from it.
TEST(DataGroup, SetterModesNotifyAsTheyShould) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TRecorder rec;
  room.AddListener(&rec);
  struct Case {
    TSetMode mode;
    int32_t value;
    size_t notified;
  } cases[] = {
      {kSetNotify, 5, 1},                               // a change
      {kSetNotify, 5, 1},                               // mode 0 notifies also without a change
      {kSetNotifyIfChanged, 5, 0},                      // no change, no notification
      {kSetNotifyIfChanged, 6, 1}, {kSetSilent, 7, 0},  // stored, never notified
      {kSetSilent, 7, 0},
  };
  for (const Case& c : cases) {
    rec.calls.clear();
    EXPECT_TRUE(room.SetInt(RoomInt, c.value, c.mode));
    EXPECT_EQ(room.GetInt(RoomInt), c.value);
    // This check ends the test on failure, because calls[0] is read below and may not exist when
    // the count is wrong.
    ASSERT_EQ(rec.calls.size(), c.notified) << "mode " << c.mode << " value " << c.value;
    if (c.notified) {
      EXPECT_EQ(rec.calls[0].fieldId, RoomInt);
      EXPECT_EQ(rec.calls[0].related, nullptr);
    }
  }
}

TEST(DataGroup, UnchangedValueLeavesGroupUnmodifiedButDatabaseModified) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  room.SetInt(RoomInt, 3, kSetNotify);
  room->GetDataGroup()->SetModified(false);
  db.SetModified(false);
  EXPECT_TRUE(room.SetInt(RoomInt, 3, kSetNotifyIfChanged));
  EXPECT_FALSE(room->GetDataGroup()->IsModified());
  EXPECT_TRUE(db.IsModified());  // the object's setter marks the database anyway
}

TEST(DataGroup, KindsMustFitExceptStringsAndPaths) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TDataGroup* g = room->GetDataGroup();
  const TCompactString text("a/b.png");
  // A TCompactString serves as the value for both kinds, so a string goes into a path field and a
  // path into a string field.
  EXPECT_TRUE(g->SetValue(RoomPath, &text, kFieldString, kSetNotify));
  EXPECT_EQ(room.GetStringValue(RoomPath), TCompactString("a/b.png"));
  EXPECT_TRUE(g->SetValue(RoomStr, &text, kFieldPath, kSetNotify));
  const int32_t number = 4;
  // An int for a float field is refused rather than converted: 4 does not arrive and the field
  // keeps its default of -1.
  EXPECT_FALSE(g->SetValue(RoomFloat, &number, kFieldInt, kSetNotify));
  EXPECT_FLOAT_EQ(room.GetFloat(RoomFloat), -1.0f);
  // GetPath turns the slash round on reading; the stored text, read above, is still a/b.png.
  EXPECT_EQ(room.GetPath(RoomPath), TString(u"a\\b.png"));
}

TEST(DataGroup, ValueIntAndValueFloatMirrorEachOther) {
  TTwoTableDb db;
  TKesObjRef thing = db.NewThing();
  EXPECT_TRUE(thing.SetInt(ValueInt, 7, kSetNotifyIfChanged));
  EXPECT_FLOAT_EQ(thing.GetFloat(ValueFloat), 7.0f);
  // The mirror is set even when the int itself does not change.
  thing->GetDataGroup()->GetValue(ValueFloat, kFieldFloat);
  // Writing into the slot goes past the setter and makes the pair disagree: the int holds 7, the
  // float 1.5. Setting the same 7 again has to bring the float back.
  SlotFloat(thing->GetDataGroup()->GetValue(ValueFloat, kFieldFloat)) = 1.5f;
  EXPECT_TRUE(thing.SetInt(ValueInt, 7, kSetNotifyIfChanged));
  EXPECT_FLOAT_EQ(thing.GetFloat(ValueFloat), 7.0f);
  // The fraction is cut off towards zero, so -2.7 gives -2 and not the -3 that rounding down would
  // give.
  EXPECT_TRUE(thing.SetFloat(ValueFloat, -2.7f, kSetNotify));
  EXPECT_EQ(thing.GetInt(ValueInt), -2);
}

TEST(DataGroup, DefaultNameDependsOnPlayerMode) {
  TTwoTableDb db;
  EXPECT_EQ(db.NewRoom().GetName(), TCompactString("Unnamed"));
  // The mode is static and not tied to a database, so leaving it at 1 would carry over into the
  // tests that follow.
  TKestralune::SetPlayerMode(1);
  EXPECT_FALSE(db.NewRoom().GetName().IsSet());
  TKestralune::SetPlayerMode(0);
}

TEST(DataGroup, SetNameReportsOnlyChanges) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  EXPECT_TRUE(room.SetName(TString(u"Hall")));
  // The result tells whether the name changed, so false is no failure: the object still carries
  // the name.
  EXPECT_FALSE(room.SetName(TString(u"Hall")));
  EXPECT_EQ(room.GetName(), TCompactString("Hall"));
}

TEST(DataGroup, ReplacingAParentLinkDeletesTheOldChild) {
  TTwoTableDb db;
  TKesObjRef owner = db.NewThing();
  TKesObjRef first = db.NewThing(owner, ThingChild);
  const TObjectId firstId = first.GetId();
  // ThingChild holds a single link, so a second child there pushes out the first, and the object
  // that link owned is deleted with it.
  TKesObjRef second = db.NewThing(owner, ThingChild);
  EXPECT_EQ(db.FindObject(firstId), nullptr);
  EXPECT_TRUE(db.FindObject(second.GetId()) == second.Get());
  EXPECT_EQ(owner.GetLink(ThingChild).Get(), second.Get());
  // The handle keeps the removed child in memory, still usable.
  EXPECT_FALSE(first.IsEmpty());
}

TEST(DataGroup, SettingALinkFieldToTheChildItOwnsKeepsTheChild) {
  TTwoTableDb db;
  TKesObjRef owner = db.NewThing();
  TKesObjRef child = db.NewThing(owner, ThingChild);
  TRecorder rec;
  owner.AddListener(&rec);
  // The old target and the new one are the same object, so deleting the old child first, as for
  // another target, would destroy the one about to be stored. Notification is asked for with true,
  // so the empty recorder below means that nothing changed.
  EXPECT_TRUE(owner.SetLink(ThingChild, child, true));
  EXPECT_TRUE(db.FindObject(child.GetId()) == child.Get()) << "the child was deleted";
  EXPECT_EQ(owner.GetLink(ThingChild).Get(), child.Get());
  // Still the owning link: no reference record, and nothing changed to tell of.
  EXPECT_TRUE(owner.Get()->GetLinkValue(ThingChild).IsParentLink());
  // The index records reference links. An entry here would show that the link had turned from an
  // owning one into a reference.
  EXPECT_TRUE(db.LinkIndex().empty());
  EXPECT_TRUE(rec.calls.empty());
  // Another target still replaces the child, which goes.
  TKesObjRef other = db.NewThing();
  EXPECT_TRUE(owner.SetLink(ThingChild, other, false));
  EXPECT_EQ(db.FindObject(child.GetId()), nullptr);
  EXPECT_EQ(owner.GetLink(ThingChild).Get(), other.Get());
}

TEST(DataGroup, SetLinksKeepsTheChildrenTheNewListHolds) {
  TTwoTableDb db;
  TKesObjRef owner = db.NewThing();
  TKesObjRef a = db.NewThing(owner, ThingParts), b = db.NewThing(owner, ThingParts), c = db.NewThing(owner, ThingParts);
  TKesObjRef stranger = db.NewThing();
  const TObjectId cId = c.GetId();
  // Reordered, one child left out, a reference added.
  TKesObjRefList list;
  list.PushBack(b, false);
  list.PushBack(stranger, false);
  list.PushBack(a, false);
  // The list names b and a by plain handles, so SetLinks itself has to find out which entries the
  // owner already holds as children. Treating them as new references would delete them along with
  // c.
  EXPECT_TRUE(owner.SetLinks(ThingParts, list, false));
  TKesObjRefList now;
  owner.GetLinks(ThingParts, now, false);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].Get(), b.Get());
  EXPECT_EQ(now[1].Get(), stranger.Get());
  EXPECT_EQ(now[2].Get(), a.Get());
  EXPECT_EQ(db.FindObject(cId), nullptr) << "a child the list leaves out is deleted";
  // The kept children stay owned; the stranger is a reference with its record.
  const TLinkList* links = static_cast<const TLinkList*>(owner.Get()->GetDataGroup()->GetValue(ThingParts, kFieldLinkList));
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->size(), 3u);
  EXPECT_TRUE((*links)[0].IsParentLink());
  EXPECT_FALSE((*links)[1].IsParentLink());
  EXPECT_TRUE((*links)[2].IsParentLink());
  // There is one record for three links, the stranger's, since b and a are still owned.
  ASSERT_EQ(db.LinkIndex().size(), 1u);
  EXPECT_EQ(a.GetParent().Get(), owner.Get());
  EXPECT_EQ(b.GetParent().Get(), owner.Get());
}

TEST(DataGroup, LinkFieldNotifiesWithTheOldTarget) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom(), thing = db.NewThing();
  TRecorder rec;
  thing.AddListener(&rec);
  EXPECT_TRUE(thing.SetLink(ThingOwner, a, true));
  EXPECT_TRUE(thing.SetLink(ThingOwner, b, true));
  ASSERT_EQ(rec.calls.size(), 2u);
  // The notification carries the target the link held before the set: null for the first set, a
  // for the second.
  EXPECT_EQ(rec.calls[0].related, nullptr);
  EXPECT_EQ(rec.calls[1].related, a.Get());
  // The same link again changes nothing.
  EXPECT_TRUE(thing.SetLink(ThingOwner, b, true));
  EXPECT_EQ(rec.calls.size(), 2u);
}

TEST(DataGroup, RemoveLinkOnALinkFieldNeedsTheHeldTarget) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom(), thing = db.NewThing();
  thing.SetLink(ThingOwner, a, false);
  EXPECT_FALSE(thing.RemoveLinkTo(ThingOwner, b.GetId(), false));
  EXPECT_EQ(thing.GetLink(ThingOwner).Get(), a.Get());
  EXPECT_EQ(db.LinkIndex().size(), 1u);
  EXPECT_TRUE(thing.RemoveLinkTo(ThingOwner, a.GetId(), false));
  EXPECT_TRUE(thing.GetLink(ThingOwner).IsNull());
  EXPECT_TRUE(db.LinkIndex().empty());
  // The field is empty by now, and an empty id does not count as a match for it.
  EXPECT_FALSE(thing.RemoveLinkTo(ThingOwner, TObjectId(), false));
}

TEST(DataGroup, EmptyLinksInListsOnlyForComponentLinks) {
  TTwoTableDb db;
  TKesObjRef thing = db.NewThing(), other = db.NewThing();
  EXPECT_FALSE(thing.ClearLink(ThingRefs, false));
  EXPECT_EQ(thing.GetListCount(ThingRefs), 0);
  // In ComponentLinks, clearing appends an empty entry instead of being refused. After the two
  // sets below the list reads empty, other, missing, and reading it keeps all three positions.
  EXPECT_TRUE(thing.ClearLink(ComponentLinks, false));
  EXPECT_TRUE(thing.SetLink(ComponentLinks, other, false));
  EXPECT_TRUE(thing.SetLinkValue(ComponentLinks, TObjectId(77, kThings), false));  // missing object
  TKesObjRefList list;
  EXPECT_TRUE(thing.GetLinks(ComponentLinks, list, false));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].IsNull());
  EXPECT_EQ(list[1].Get(), other.Get());
  EXPECT_TRUE(list[2].IsNull());
  // Elsewhere missing targets are skipped.
  thing.SetLinkValue(ThingRefs, TObjectId(77, kThings), false);
  thing.SetLink(ThingRefs, other, false);
  // The list still has three entries from the read above; a size of 1 shows that GetLinks starts
  // it afresh. Of the two stored links, the one to other is the one that resolves.
  EXPECT_TRUE(thing.GetLinks(ThingRefs, list, false));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Get(), other.Get());
}

TEST(DataGroup, LinkListChangesTellTheScriptHost) {
  // Static, because the lambda used as hook captures nothing and could not use a local vector. It
  // outlives a run of the test and is therefore cleared first.
  static std::vector<std::pair<int32_t, int32_t>> drops;
  drops.clear();
  SetDropCachedLinkTablesHook([](const TObjectId& id, int32_t field) { drops.push_back({id.GetObjectId(), field}); });
  TTwoTableDb db;
  TKesObjRef thing = db.NewThing(), other = db.NewThing();
  thing.SetLink(ThingRefs, other, false);
  ASSERT_FALSE(drops.empty());
  EXPECT_EQ(drops.back(), std::make_pair(thing.GetId().GetObjectId(), static_cast<int32_t>(ThingRefs)));
  drops.clear();
  TKesObjRefList none;
  thing.SetLinks(ThingRefs, none, false);
  EXPECT_FALSE(drops.empty());
  SetDropCachedLinkTablesHook(nullptr);
}

TEST(DataGroup, CopyFromWithAnEmptyFilterCopiesOnlyTheName) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom();
  a.SetName(TString(u"Source"));
  a.SetInt(RoomInt, 9, kSetSilent);
  const std::vector<int32_t> none;
  // A filter that is given but holds no ids lets no field through, so b keeps its default of -1
  // while a has 9. The name is not subject to the filter.
  b->GetDataGroup()->CopyFrom(*a->GetDataGroup(), false, &none);
  EXPECT_EQ(b.GetName(), TCompactString("Source"));
  EXPECT_EQ(b.GetInt(RoomInt), -1);
  const std::vector<int32_t> ints{RoomInt};
  b->GetDataGroup()->CopyFrom(*a->GetDataGroup(), false, &ints);
  EXPECT_EQ(b.GetInt(RoomInt), 9);
}

TEST(DataGroup, DifferencesListNameAndChangedFields) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom();
  a.SetName(TString(u"A"));
  b.SetName(TString(u"B"));
  a.SetInt(RoomInt, 1, kSetSilent);
  b.SetInt(RoomInt, 2, kSetSilent);
  a.SetStr(RoomStr, TString(u"same"), kSetSilent);
  b.SetStr(RoomStr, TString(u"same"), kSetSilent);
  db.Rooms()->GetTypeGroup()->CollectStoredFields(false, false, false);
  std::vector<TFieldDifference> diffs;
  a->GetDataGroup()->CollectDifferences(*b->GetDataGroup(), diffs);
  ASSERT_EQ(diffs.size(), 2u);
  // The name is reported under the field id -1, ahead of the fields. RoomStr is equal on both
  // sides and does not appear, which leaves two entries.
  EXPECT_EQ(diffs[0].fieldId, -1);
  EXPECT_EQ(diffs[0].first, TString(u"A"));
  EXPECT_EQ(diffs[1].fieldId, RoomInt);
  EXPECT_EQ(diffs[1].first, TString(u"1"));
  EXPECT_EQ(diffs[1].second, TString(u"2"));
}

TEST(DataGroup, LegacyBlockIsRebuiltWithoutLeakingItsValues) {
  TTwoTableDb db;
  db.SetDataVersion(120);  // the retired field RoomOld exists at 120
  TKesObjRef room = db.NewRoom();
  ASSERT_TRUE(room->GetDataGroup()->HasLegacyBlock());
  const TCompactString long_text("a text long enough to need its own heap block");
  EXPECT_TRUE(room.SetStrValue(RoomOld, long_text, kSetSilent));
  EXPECT_EQ(room.GetStringValue(RoomOld), long_text);
  db.RebuildLegacyBlocks();  // the old value is destroyed (the leak checker would see it otherwise)
  EXPECT_FALSE(room.GetStringValue(RoomOld).IsSet());
  // The rebuild destroyed the earlier value, so a new one is stored to give the drop below
  // something to destroy.
  room.SetStrValue(RoomOld, long_text, kSetSilent);
  // Back to the program version: the layout has no legacy field any more,
  // and dropping still destroys the value the block holds.
  db.SetDataVersion(kProgramVersion);
  db.DropLegacyBlocks();
  EXPECT_FALSE(room->GetDataGroup()->HasLegacyBlock());
  EXPECT_EQ(room.GetInt(RoomInt), -1);
}

TEST(DataGroup, ListenersMayLeaveDuringANotification) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  struct Leaver : TEventHandlerInterface {
    TKesObjRef room;
    int calls = 0;
    void OnFieldChanged(int32_t, TKestraluneObject*) override {
      ++calls;
      // This changes the listener list while the room is still going through it; the room must
      // neither pass over the recorder nor call this listener again.
      room.RemoveListener(this);
    }
  } leaver;
  leaver.room = room;
  TRecorder after;
  room.AddListener(&leaver);
  room.AddListener(&after);
  room.AddListener(&leaver);  // moves to the end, not twice
  // The order is now after, then leaver. Both hear the first set and leaver goes; the second set
  // reaches after alone, hence 1 and 2 calls.
  room.SetInt(RoomInt, 1, kSetNotify);
  room.SetInt(RoomInt, 2, kSetNotify);
  EXPECT_EQ(leaver.calls, 1);
  EXPECT_EQ(after.calls.size(), 2u);
}

}  // namespace

}  // namespace data_group_test
