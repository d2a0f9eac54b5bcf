#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "objectmodel/merge_state.h"
#include "objectmodel/support/two_table_db.h"

namespace merge_test {

using namespace testdb;

namespace {

constexpr int32_t kBaseRevision = 3;
constexpr int32_t kRevision = 5;

std::string NameOf(const TKestraluneObject* object) {
  return object ? WideToUtf8(object->GetName().ToWide()) : std::string("<null>");
}

std::vector<std::string> Names(const TKesObjRefList& list) {
  std::vector<std::string> names;
  for (const TKesObjRef& h : list) names.push_back(NameOf(h.Get()));
  return names;
}

// Children of a list field in order (ties by id, as the merge sorts them).
std::vector<std::string> ChildNames(const TKesObjRef& parent, int32_t field) {
  TKesObjRefList list;
  parent->GetLinksSorted(field, list);
  std::vector<TKestraluneObject*> objects;
  for (const TKesObjRef& h : list) objects.push_back(h.Get());
  std::stable_sort(objects.begin(), objects.end(), [](const TKestraluneObject* a, const TKestraluneObject* b) {
    if (a->GetOrder() != b->GetOrder()) return a->GetOrder() < b->GetOrder();
    return a->GetId().GetObjectId() < b->GetId().GetObjectId();
  });
  std::vector<std::string> names;
  for (const TKestraluneObject* o : objects) names.push_back(NameOf(o));
  return names;
}

TKesObjRef Named(TKesObjRef object, const char16_t* name) {
  object->SetName(TString(name));
  object->SetRevision(kBaseRevision);
  return object;
}

// One side of a versioned project. Both sides are built the same way, so
// their objects have the same identities:
//   game: Hall (room 0) with things A, B, C (0, 1, 2); Cellar (room 1) with D (3).
struct Side {
  TTwoTableDb db;
  TKesObjRef hall, cellar, a, b, c, d;

  Side() {
    db.GetGameObject()->SetRevision(kBaseRevision);
    hall = Named(db.NewRoom(), u"Hall");
    cellar = Named(db.NewRoom(), u"Cellar");
    a = Named(db.NewThing(hall, RoomThings), u"A");
    b = Named(db.NewThing(hall, RoomThings), u"B");
    c = Named(db.NewThing(hall, RoomThings), u"C");
    d = Named(db.NewThing(cellar, RoomThings), u"D");
    db.RecordVersionedIds();
    db.SetRevision(kRevision);
  }
  TKesObjRef Thing(int32_t id) const {
    TKesObjRef h;
    db.Things()->FindObject(id, h, true);
    return h;
  }
  // A change made in the current revision.
  void Change(const TKesObjRef& object, int32_t value) {
    object->SetInt(object.GetId().GetTableIndex() == kRooms ? RoomInt : ValueInt, value, kSetSilent);
    object->SetRevision(kRevision);
  }
  TKesObjRef NewThing(const TKesObjRef& parent, const char16_t* name) {
    TKesObjRef t = db.NewThing(parent, parent.GetId().GetTableIndex() == kRooms ? RoomThings : ThingParts);
    t->SetName(TString(name));
    t->SetRevision(kRevision);
    return t;
  }
};

// Steps a merge to its end, resolving every conflict by taking the other
// side's values; returns the names of the conflicting objects in order.
std::vector<std::string> MergeTakingTheirs(TKestralune& mine, const TKestralune& theirs) {
  std::vector<std::string> conflicts;
  TMergeState state;
  mine.MergeNewObjects(theirs);
  for (int guard = 0; guard < 100; ++guard) {
    mine.MergeStep(theirs, state);
    if (state.Cursor == -1) {
      EXPECT_FALSE(state.HasConflict());
      return conflicts;
    }
    EXPECT_TRUE(state.HasConflict());
    if (!state.HasConflict()) break;
    conflicts.push_back(NameOf(state.Mine.Get()));
    state.Mine->CopyValues(state.Theirs.Get(), true, nullptr);
  }
  ADD_FAILURE() << "the merge did not end";
  return conflicts;
}

TEST(Merge, VersionedIdSplitsOldAndNewObjects) {
  TTwoTableDb db;
  for (int i = 0; i < 12; ++i) db.NewThing()->SetRevision(kRevision);
  ASSERT_EQ(db.Things()->GetNextId(), 12);
  db.Things()->RecordVersionedId();
  EXPECT_EQ(db.Things()->GetVersionedId(), 11);
  db.NewThing()->SetRevision(kRevision);  // id 12
  db.SetRevision(kRevision);

  TKesObjRefList changed, added;
  db.Things()->CollectChangedObjects(changed);
  db.Things()->CollectNewObjects(added);
  ASSERT_EQ(changed.size(), 12u);
  EXPECT_EQ(changed[11].GetId().GetObjectId(), 11);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].GetId().GetObjectId(), 12);
}

TEST(Merge, ChangedObjectsByRevision) {
  Side s;
  struct Case {
    const char* name;
    int32_t revision;
    bool changed;
  } cases[] = {{"one below", kRevision - 1, false},
               {"equal", kRevision, true},
               {"above", kRevision + 1, true},
               {"never versioned", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.b->SetRevision(c.revision);
    s.db.GetGameObject()->SetRevision(c.revision);
    TKesObjRefList list;
    s.db.CollectChangedObjects(list);
    if (c.changed) {
      ASSERT_EQ(list.size(), 2u);
      EXPECT_EQ(list[0].Get(), s.db.GameObject());  // the game object first
      EXPECT_EQ(NameOf(list[1].Get()), "B");
    } else {
      EXPECT_TRUE(list.empty());
    }
  }
  // New objects are never "changed".
  s.b->SetRevision(kRevision);
  s.NewThing(s.hall, u"N");
  TKesObjRefList list;
  s.db.Things()->CollectChangedObjects(list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B"}));
}

TEST(Merge, CountConflicts) {
  Side mine, theirs;
  EXPECT_EQ(mine.db.CountConflicts(theirs.db), 0);
  mine.Change(mine.a, 1);      // only here
  theirs.Change(theirs.b, 2);  // only there
  EXPECT_EQ(mine.db.CountConflicts(theirs.db), 0);
  mine.Change(mine.c, 3);
  theirs.Change(theirs.c, 4);
  mine.Change(mine.hall, 5);
  theirs.Change(theirs.hall, 5);  // equal values still count: both changed
  EXPECT_EQ(mine.db.CountConflicts(theirs.db), 2);
  EXPECT_EQ(TTable::CountConflicts(*mine.db.Things(), *theirs.db.Things()), 1);
  mine.db.GetGameObject()->SetRevision(kRevision);
  theirs.db.GetGameObject()->SetRevision(kRevision);
  EXPECT_EQ(mine.db.CountConflicts(theirs.db), 3);
  // A new object there with the id of a new one here is no conflict.
  mine.NewThing(mine.hall, u"N1");
  theirs.NewThing(theirs.hall, u"N2");
  EXPECT_EQ(mine.db.CountConflicts(theirs.db), 3);
}

TEST(Merge, DeletedAndNewObjects) {
  Side mine, theirs;
  mine.b.DeleteObject();
  mine.NewThing(mine.hall, u"Mine");         // id 4
  theirs.NewThing(theirs.hall, u"Theirs4");  // id 4, new there
  theirs.NewThing(theirs.hall, u"Theirs5");  // id 5: a new object this side lacks
  TKesObjRefList deleted;
  mine.db.CollectDeletedObjects(theirs.db, deleted);
  EXPECT_EQ(Names(deleted), (std::vector<std::string>{"B"}));
  EXPECT_EQ(deleted[0]->GetOwner(), &theirs.db);

  // New objects under the game object or an old parent are listed; those
  // under a new parent come along with it.
  TKesObjRef room = mine.db.NewRoom();
  room->SetName(TString(u"NewRoom"));
  mine.NewThing(room, u"UnderNewRoom");
  TKesObjRefList added;
  mine.db.CollectNewObjects(added);
  EXPECT_EQ(Names(added), (std::vector<std::string>{"NewRoom", "Mine"}));
}

TEST(Merge, NewObjectsAreDuplicatedUnderTheirParents) {
  Side mine, theirs;
  // Here: a room and a thing of this side's own, so the duplicates' ids
  // differ from their sources'.
  mine.db.NewRoom()->SetName(TString(u"MyRoom"));  // room 2
  mine.NewThing(mine.hall, u"Own");                // thing 4, order 3
  // There: a new thing N at the third place of Hall's list, a new room with a
  // new thing inside, and a new part under the old thing D.
  TKesObjRef n = theirs.NewThing(theirs.hall, u"N");  // thing 4
  theirs.c->SetOrder(3);
  n->SetOrder(2);
  ASSERT_EQ(ChildNames(theirs.hall, RoomThings), (std::vector<std::string>{"A", "B", "N", "C"}));
  TKesObjRef room = theirs.db.NewRoom();  // room 2
  room->SetName(TString(u"Attic"));
  TKesObjRef inRoom = theirs.NewThing(room, u"Box");    // thing 5
  TKesObjRef part = theirs.NewThing(theirs.d, u"Lid");  // thing 6
  ASSERT_EQ(part.GetParentField(), ThingParts);

  mine.db.MergeNewObjects(theirs.db);
  ASSERT_EQ(mine.db.GetObjectCount(kRooms), 4);
  ASSERT_EQ(mine.db.GetObjectCount(kThings), 8);

  TKesObjRef dupN = mine.Thing(5), dupBox = mine.Thing(6), dupLid = mine.Thing(7);
  TKesObjRef dupRoom;
  ASSERT_TRUE(mine.db.Rooms()->FindObject(3, dupRoom, true));
  EXPECT_EQ(NameOf(dupRoom.Get()), "Attic");
  EXPECT_EQ(NameOf(dupN.Get()), "N");
  EXPECT_EQ(NameOf(dupBox.Get()), "Box");
  EXPECT_EQ(NameOf(dupLid.Get()), "Lid");
  // Third place of an old parent's list: order 2 and the order mark.
  EXPECT_EQ(dupN.GetOrder(), 2);
  EXPECT_TRUE(dupN->GetDataGroup()->HasOrderMark());
  EXPECT_EQ(dupN->GetParentId(), mine.hall.GetId());
  // The new room under the game object: its place in the game's list there.
  EXPECT_EQ(dupRoom.GetOrder(), 2);
  EXPECT_TRUE(dupRoom->GetDataGroup()->HasOrderMark());
  // Under a new parent: no parent of its own yet, no mark, the source's order.
  EXPECT_FALSE(dupBox->GetDataGroup()->HasOrderMark());
  EXPECT_EQ(dupBox.GetOrder(), inRoom.GetOrder());
  EXPECT_TRUE(dupLid->GetDataGroup()->HasOrderMark());

  // Finishing gives the new parent's duplicate its child and puts siblings in order.
  mine.db.SetRemapping(true);
  mine.db.FinishMerge(theirs.db);
  EXPECT_FALSE(mine.db.IsRemapping());
  EXPECT_EQ(dupBox->GetParentId(), dupRoom.GetId());
  EXPECT_EQ(ChildNames(dupRoom, RoomThings), (std::vector<std::string>{"Box"}));
  EXPECT_EQ(ChildNames(mine.hall, RoomThings), (std::vector<std::string>{"A", "B", "N", "C", "Own"}));
  EXPECT_EQ(ChildNames(mine.d, ThingParts), (std::vector<std::string>{"Lid"}));
  EXPECT_EQ(ChildNames(mine.db.GetGameObject(), GameRooms),
            (std::vector<std::string>{"Hall", "Cellar", "Attic", "MyRoom"}));
  for (const TKesObjRef& h : {dupN, dupRoom, dupLid}) EXPECT_FALSE(h->GetDataGroup()->HasOrderMark());
}

TEST(Merge, NewObjectOfASingleLinkParentTakesItsIdAsOrder) {
  Side mine, theirs;
  mine.NewThing(mine.hall, u"Own");                             // thing 4
  TKesObjRef child = theirs.db.NewThing(theirs.a, ThingChild);  // thing 4, order 4
  child->SetRevision(kRevision);
  mine.db.MergeNewObjects(theirs.db);
  TKesObjRef dup = mine.Thing(5);
  ASSERT_FALSE(dup.IsEmpty());
  EXPECT_EQ(dup.GetOrder(), 5);
  EXPECT_FALSE(dup->GetDataGroup()->HasOrderMark());
  mine.db.FinishMerge(theirs.db);
  EXPECT_EQ(mine.a->GetLink(ThingChild), dup.Get());
}

TEST(Merge, MergingADatabaseWithItselfChangesNothing) {
  Side s;
  s.NewThing(s.hall, u"N");
  const int32_t before = s.db.GetObjectCount(kThings);
  s.db.MergeNewObjects(s.db);
  EXPECT_EQ(s.db.GetObjectCount(kThings), before);
  s.db.Things()->MergeNewObjects(*s.db.Things());
  EXPECT_EQ(s.db.GetObjectCount(kThings), before);
  TMergeState state;
  s.db.MergeStep(s.db, state);
  EXPECT_EQ(state.Cursor, -1);
  EXPECT_FALSE(state.HasConflict());
}

TEST(Merge, MergeFromStopsAtEachConflictAndResumes) {
  Side mine, theirs;
  mine.Change(mine.a, 1);
  theirs.Change(theirs.a, 2);  // conflict
  theirs.Change(theirs.b, 7);  // taken over
  mine.Change(mine.c, 9);
  theirs.Change(theirs.c, 9);  // changed on both sides, equal: goes on
  mine.d->SetName(TString(u"D-mine"));
  mine.d->SetRevision(kRevision);
  theirs.d->SetName(TString(u"D-theirs"));
  theirs.Change(theirs.d, 4);          // conflict: the name differs too but is not reported
  theirs.NewThing(theirs.hall, u"N");  // new there: not walked

  TTable& table = *mine.db.Things();
  const TTable& other = *theirs.db.Things();
  mine.db.Things()->GetTypeGroup()->CollectStoredFields(false, false, true);
  theirs.db.Things()->GetTypeGroup()->CollectStoredFields(false, false, true);
  TMergeState state;
  ASSERT_TRUE(table.MergeFrom(other, state));
  EXPECT_EQ(state.Mine.Get(), mine.a.Get());
  EXPECT_EQ(state.Theirs.Get(), theirs.a.Get());
  EXPECT_EQ(state.Position, 0);
  EXPECT_TRUE(state.TheirsNewer);
  // The number field keeps its float twin in step, so both differ.
  ASSERT_EQ(state.Differences.size(), 2u);
  EXPECT_EQ(state.Differences[0].fieldId, ValueInt);
  EXPECT_EQ(WideToUtf8(state.Differences[0].first), "1");
  EXPECT_EQ(WideToUtf8(state.Differences[0].second), "2");
  EXPECT_EQ(state.Differences[1].fieldId, ValueFloat);
  EXPECT_NE(mine.b.GetInt(ValueInt), 7);  // not reached yet

  ASSERT_TRUE(table.MergeFrom(other, state));
  EXPECT_EQ(state.Mine.Get(), mine.d.Get());
  EXPECT_EQ(state.Position, 3);
  ASSERT_EQ(state.Differences.size(), 2u);
  EXPECT_EQ(state.Differences[0].fieldId, ValueInt);
  EXPECT_EQ(mine.b.GetInt(ValueInt), 7);
  EXPECT_EQ(mine.a.GetInt(ValueInt), 1);  // a conflict is left to the caller

  EXPECT_FALSE(table.MergeFrom(other, state));
  EXPECT_EQ(state.Position, -1);
  EXPECT_FALSE(state.HasConflict());
  EXPECT_TRUE(state.Differences.empty());
  // The objects visited: a, b, c, d.
  EXPECT_EQ(table.TakeMergeList().size(), 4u);
  EXPECT_TRUE(table.TakeMergeList().empty());
}

TEST(Merge, MergeFromTheirsNewerAndAbsentObjects) {
  Side mine, theirs;
  mine.Change(mine.a, 1);
  theirs.Change(theirs.a, 2);
  mine.a->SetRevision(kRevision + 1);  // changed here after there
  theirs.Change(theirs.b, 3);
  mine.b.DeleteObject();  // deleted here, changed there: nothing to take over
  mine.db.Things()->GetTypeGroup()->CollectStoredFields(false, false, true);
  theirs.db.Things()->GetTypeGroup()->CollectStoredFields(false, false, true);
  TMergeState state;
  ASSERT_TRUE(mine.db.Things()->MergeFrom(*theirs.db.Things(), state));
  EXPECT_FALSE(state.TheirsNewer);
  EXPECT_FALSE(mine.db.Things()->MergeFrom(*theirs.db.Things(), state));
  std::vector<TKesObjRef> visited = mine.db.Things()->TakeMergeList();
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[0].Get(), mine.a.Get());
  EXPECT_TRUE(visited[1].IsNull());
}

TEST(Merge, StepsOverTwoDatabases) {
  Side mine, theirs;
  // Only there: the game title and Cellar's number; a new thing X that the
  // changed Cellar favours and that refers to a new thing Y.
  theirs.db.GetGameObject()->SetStr(GameTitle, TString(u"Their title"), kSetSilent);
  theirs.db.GetGameObject()->SetRevision(kRevision);
  theirs.Change(theirs.cellar, 42);
  TKesObjRef x = theirs.NewThing(theirs.cellar, u"X");
  TKesObjRef y = theirs.NewThing(theirs.cellar, u"Y");
  x->GetDataGroup()->AddReferenceLink(ThingRefs, y.GetId(), false);
  theirs.cellar->SetLinkValue(RoomFavorite, x.GetId(), false);
  // On both sides: B differently (one conflict), C alike.
  mine.Change(mine.b, 1);
  theirs.Change(theirs.b, 2);
  mine.Change(mine.c, 5);
  theirs.Change(theirs.c, 5);
  // Here only: A, and a new thing of this side with the id X has there.
  mine.Change(mine.a, 11);
  TKesObjRef own = mine.NewThing(mine.hall, u"Own");
  ASSERT_EQ(own.GetId(), x.GetId());

  EXPECT_EQ(MergeTakingTheirs(mine.db, theirs.db), (std::vector<std::string>{"B"}));
  EXPECT_EQ(WideToUtf8(mine.db.GetGameObject()->GetStr(GameTitle)), "Their title");
  EXPECT_EQ(mine.cellar.GetInt(RoomInt), 42);
  EXPECT_EQ(mine.a.GetInt(ValueInt), 11);
  EXPECT_EQ(mine.b.GetInt(ValueInt), 2);
  EXPECT_EQ(mine.c.GetInt(ValueInt), 5);
  EXPECT_EQ(NameOf(own.Get()), "Own");

  // X and Y came over under new ids; the links to them were rewritten.
  TKestraluneObject* favourite = mine.cellar->GetLink(RoomFavorite);
  ASSERT_NE(favourite, nullptr);
  EXPECT_EQ(NameOf(favourite), "X");
  EXPECT_NE(favourite->GetId(), x.GetId());
  TKesObjRefList refs;
  favourite->GetLinks(ThingRefs, refs, false);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(NameOf(refs[0].Get()), "Y");
  EXPECT_EQ(refs[0]->GetOwner(), &mine.db);
  EXPECT_EQ(ChildNames(mine.cellar, RoomThings), (std::vector<std::string>{"D", "X", "Y"}));
  EXPECT_EQ(ChildNames(mine.hall, RoomThings), (std::vector<std::string>{"A", "B", "C", "Own"}));
  EXPECT_FALSE(mine.db.IsRemapping());

  // The link index knows the rewritten reference.
  std::vector<TLinkRecord> records;
  mine.db.GetLinkRecords(favourite->GetId(), records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].referring, mine.cellar.GetId());
}

TEST(Merge, GameObjectConflictComesFirst) {
  Side mine, theirs;
  for (Side* s : {&mine, &theirs}) {
    s->db.GetGameObject()->SetStr(GameTitle, TString(s == &mine ? u"Mine" : u"Theirs"), kSetSilent);
    s->db.GetGameObject()->SetRevision(kRevision);
  }
  mine.Change(mine.a, 1);
  theirs.Change(theirs.a, 2);
  mine.db.MergeNewObjects(theirs.db);
  TMergeState state;
  mine.db.MergeStep(theirs.db, state);
  ASSERT_TRUE(state.HasConflict());
  EXPECT_EQ(state.Cursor, 0);
  EXPECT_EQ(state.Position, -1);
  EXPECT_EQ(state.Mine.Get(), mine.db.GameObject());
  ASSERT_EQ(state.Differences.size(), 1u);
  EXPECT_EQ(state.Differences[0].fieldId, GameTitle);
  EXPECT_TRUE(mine.db.IsRemapping());
  // Leaving the game object as it is: the next step goes on to the tables.
  mine.db.MergeStep(theirs.db, state);
  ASSERT_TRUE(state.HasConflict());
  EXPECT_EQ(state.Cursor, kThings);
  EXPECT_EQ(state.Mine.Get(), mine.a.Get());
  mine.db.MergeStep(theirs.db, state);
  EXPECT_EQ(state.Cursor, -1);
  EXPECT_FALSE(state.HasConflict());
  EXPECT_EQ(WideToUtf8(mine.db.GetGameObject()->GetStr(GameTitle)), "Mine");
  EXPECT_EQ(mine.a.GetInt(ValueInt), 1);
}

TEST(Merge, SiblingOrderFollowsTheOtherSide) {
  struct Case {
    const char* name;
    // Orders there for A, B, C and, when >= 0, a new thing N there.
    int32_t a, b, c, n;
    bool changeC;  // C changed there, so its place there is taken over
    std::vector<std::string> expected;
  } cases[] = {
      {"new thing after the first", 0, 2, 3, 1, false, {"A", "N", "B", "C", "Own"}},
      {"new thing first", 1, 2, 3, 0, false, {"N", "A", "B", "C", "Own"}},
      {"new thing last", 0, 1, 2, 3, false, {"A", "B", "C", "N", "Own"}},
      {"changed thing moved first", 1, 2, 0, -1, true, {"C", "A", "B", "Own"}},
      {"moved but unchanged stays", 1, 2, 0, -1, false, {"A", "B", "C", "Own"}},
      {"moved and new", 2, 3, 0, 1, true, {"C", "N", "A", "B", "Own"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side mine, theirs;
    mine.NewThing(mine.hall, u"Own");
    theirs.a->SetOrder(c.a);
    theirs.b->SetOrder(c.b);
    theirs.c->SetOrder(c.c);
    if (c.changeC) theirs.Change(theirs.c, 1);
    if (c.n >= 0) theirs.NewThing(theirs.hall, u"N")->SetOrder(c.n);
    EXPECT_TRUE(MergeTakingTheirs(mine.db, theirs.db).empty());
    EXPECT_EQ(ChildNames(mine.hall, RoomThings), c.expected);
    TKesObjRefList things;
    mine.db.GetTableObjects(kThings, things, false);
    for (const TKesObjRef& h : things) EXPECT_FALSE(h->GetDataGroup()->HasOrderMark()) << NameOf(h.Get());
  }
}

}  // namespace

}  // namespace merge_test
