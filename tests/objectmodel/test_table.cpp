/*
 * Exercises object tables through a small database in which things hang under rooms by way of the
 * link-list field RoomThings. The tests follow an object's life: it gets an id and an order,
 * callbacks and listeners run, it is found by id or name, moved among its siblings and removed.
 * Databases are built afresh inside the tests, so ids start at 0 and can be written out as
 * expected values. Where a problem shows up as a warning, a log capture is opened just before the
 * call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "objectmodel/support/two_table_db.h"
#include "support/log_capture.h"

namespace table_test {

using namespace testdb;

namespace {

TEST(Table, IdsGrowAndAreNeverReused) {
  TTwoTableDb db;
  TKesObjRef a = db.NewThing(), b = db.NewThing(), c = db.NewThing();
  EXPECT_EQ(a.GetId().GetObjectId(), 0);
  EXPECT_EQ(b.GetId().GetObjectId(), 1);
  EXPECT_EQ(c.GetId().GetObjectId(), 2);
  EXPECT_EQ(a.GetId().GetTableIndex(), kThings);
  b.DeleteObject();
  // Id 1 is free again after the deletion, yet the next object gets 3. The count below is also 3,
  // for ids 0, 2 and 3.
  EXPECT_EQ(db.NewThing().GetId().GetObjectId(), 3);
  EXPECT_EQ(db.GetObjectCount(kThings), 3);
}

TEST(Table, OrderOfNewObjects) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  // Under an empty list: 0.
  TKesObjRef first = db.NewThing(room, RoomThings);
  EXPECT_EQ(first.GetOrder(), 0);
  TKesObjRef second = db.NewThing(room, RoomThings);
  TKesObjRef third = db.NewThing(room, RoomThings);
  // The orders become 0, 5 and 2, so the next child must get 5 + 1 = 6. Using the number of
  // children, or the last child's order plus one, would give 3.
  second->SetOrder(5);
  third->SetOrder(2);
  EXPECT_EQ(db.NewThing(room, RoomThings).GetOrder(), 6);
  // Without a link-list parent field the order is the id.
  TKesObjRef loose = db.NewThing();
  EXPECT_EQ(loose.GetOrder(), loose.GetId().GetObjectId());
}

TEST(Table, CreationCallbacksAndParentNotification) {
  TTwoTableDb db;
  TTypeGroup* layout = db.Things()->GetTypeGroup();
  // The two callbacks are told apart by their effect: on-create sets 1 and the state defaults add
  // 10. A result of 11 shows that both ran in this order, since the reverse would end at 1.
  layout->SetOnCreate([](TKestraluneObject* o) { o->SetInt(ValueInt, 1, kSetSilent); });
  layout->SetStateDefaults([](TKestraluneObject* o) { o->SetInt(ValueInt, o->GetInt(ValueInt) + 10, kSetSilent); });
  TKesObjRef room = db.NewRoom();
  TRecorder rec;
  room.AddListener(&rec);
  // With false as the last argument on-create still runs, but the state defaults and the parent's
  // listener are left out.
  TKesObjRef plain = db.CreateObject(kThings, room, RoomThings, false);
  EXPECT_EQ(plain.GetInt(ValueInt), 1);
  EXPECT_TRUE(rec.calls.empty());
  TKesObjRef full = db.CreateObject(kThings, room, RoomThings, true);
  EXPECT_EQ(full.GetInt(ValueInt), 11);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].fieldId, RoomThings);
  // Copies made by the database run no creation callback.
  TKesObjRef copy = db.CopyObject(plain, room, RoomThings);
  // The value 5 differs from what the callbacks produce, so a callback running on the second copy
  // would show.
  copy.SetInt(ValueInt, 5, kSetSilent);
  EXPECT_EQ(db.CopyObject(copy, room, RoomThings).GetInt(ValueInt), 5);
}

// What an on-create callback saw of the new object's place.
struct TSeenPlace {
  TKestraluneObject* parent = nullptr;
  // Starts at -2 because -1 is a real answer, the one for an object without a parent.
  int32_t field = -2;
  int32_t linkedChildren = -1;
};
// Carries the callback's findings back to the test, as the lambda captures nothing.
TSeenPlace g_seen;

TEST(Table, OnCreateSeesTheParentBeforeTheParentLinksTheChild) {
  TTwoTableDb db;
  db.Things()->GetTypeGroup()->SetOnCreate([](TKestraluneObject* o) {
    g_seen.parent = o->GetParent();
    g_seen.field = o->GetParentField();
    g_seen.linkedChildren = g_seen.parent ? g_seen.parent->GetListCount(RoomThings) : -1;
  });
  TKesObjRef room = db.NewRoom();
  TKesObjRef thing = db.CreateObject(kThings, room, RoomThings, true);
  EXPECT_EQ(g_seen.parent, room.Get());
  EXPECT_EQ(g_seen.field, RoomThings);
  // The child already knows its parent here, but the parent's list is still empty; it holds one
  // entry once CreateObject has returned.
  EXPECT_EQ(g_seen.linkedChildren, 0);
  EXPECT_EQ(room->GetListCount(RoomThings), 1);
  EXPECT_EQ(thing->GetParent(), room.Get());

  // Cleared so that leftovers from the first creation can't pass for results of the second.
  g_seen = TSeenPlace();
  db.CreateObject(kThings, TKesObjRef(), -1, true);
  EXPECT_EQ(g_seen.parent, nullptr);
  EXPECT_EQ(g_seen.field, -1);
}

TEST(Table, InsertWithIdKeepsIdOrderAndIndex) {
  TTwoTableDb db;
  TTable* t = db.Things();
  ASSERT_NE(t->InsertObjectWithId(3, 0), nullptr);
  TKestraluneObject* twenty = t->InsertObjectWithId(20, 1);
  ASSERT_NE(twenty, nullptr);
  // The next id is one past the highest, 20 + 1. Filling in the lower id 10 afterwards must not
  // pull it back.
  EXPECT_EQ(t->GetNextId(), 21);
  TKestraluneObject* ten = t->InsertObjectWithId(10, 2);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(t->GetNextId(), 21);
  // Positions follow the ids, not the order of insertion: 3, 10, 20.
  EXPECT_EQ(t->ObjectAt(1), ten);
  EXPECT_EQ(t->FindObjectById(20), twenty);
  EXPECT_EQ(t->FindObjectById(10), ten);
  EXPECT_EQ(t->InsertObjectWithId(10, 0), nullptr);  // taken
  EXPECT_EQ(t->InsertObjectWithId(-5, 0), nullptr);
  EXPECT_EQ(t->InsertObjectWithId(TTable::kMaxObjectId + 1, 0), nullptr);
}

TEST(Table, IdIndexStaysRightThroughGrowthAndRemovals) {
  TTwoTableDb db;
  TTable* t = db.Things();
  std::vector<TKesObjRef> all;
  for (int i = 0; i < 10000; ++i) all.push_back(db.NewThing());
  // The fixed seed gives the same removals on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::shuffle(all.begin(), all.end(), rng);
  std::vector<TObjectId> removed;
  for (int i = 0; i < 3000; ++i) {
    // The id is read before the object leaves the table, as it is needed for the look-ups further
    // down.
    removed.push_back(all.back().GetId());
    db.RemoveFromTable(all.back());
    all.pop_back();
  }
  // Inserting into the gaps shifts positions too.
  for (int i = 0; i < 50; ++i) {
    const int32_t id = removed[static_cast<size_t>(i)].GetObjectId();
    all.push_back(TKesObjRef(t->InsertObjectWithId(id, 0)));
    // This id is in use again, so it is blanked and the check for missing ids skips it.
    removed[static_cast<size_t>(i)] = TObjectId();
  }
  for (const TKesObjRef& h : all) ASSERT_EQ(t->FindObjectById(h.GetId().GetObjectId()), h.Get());
  for (const TObjectId& id : removed) {
    if (id.IsNone()) continue;
    ASSERT_EQ(t->FindObjectById(id.GetObjectId()), nullptr);
  }
  // 10000 added, 3000 removed and 50 put back leave 7050.
  EXPECT_EQ(t->GetObjectCount(), static_cast<int32_t>(all.size()));
  for (int32_t i = 1; i < t->GetObjectCount(); ++i) {
    ASSERT_LT(t->ObjectAt(i - 1)->GetId().GetObjectId(), t->ObjectAt(i)->GetId().GetObjectId());
  }
}

TEST(Table, NameIndexFollowsAdditionsAndRenames) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom();
  a.SetName(TString(u"Kitchen"));
  b.SetName(TString(u"Attic"));
  TKesObjRef found;
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Kitchen"), found));
  EXPECT_EQ(found.Get(), a.Get());
  // Created after the first look-up, named later.
  TKesObjRef c = db.NewRoom();
  c.SetName(TString(u"Cellar"));
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Cellar"), found));
  EXPECT_EQ(found.Get(), c.Get());
  // Renames move the entry.
  a.SetName(TString(u"Zoo"));
  EXPECT_FALSE(db.FindObjectByName(kRooms, TString(u"Kitchen"), found));
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Zoo"), found));
  EXPECT_EQ(found.Get(), a.Get());
  c.SetName(TString(u"Aardvark"));
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Aardvark"), found));
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Attic"), found));
  EXPECT_EQ(found.Get(), b.Get());
  // Removed objects leave the index; names are case-sensitive.
  b.DeleteObject();
  EXPECT_FALSE(db.FindObjectByName(kRooms, TString(u"Attic"), found));
  EXPECT_FALSE(db.FindObjectByName(kRooms, TString(u"zoo"), found));
  // A copy with its name enters the index as well.
  TKesObjRef d = db.NewRoom();
  // The second argument decides whether the name is copied too: d becomes another Zoo, while e
  // below keeps its default name.
  d.CopyValues(a, true, nullptr);
  TKesObjRef e = db.NewRoom();
  e.CopyValues(c, false, nullptr);
  EXPECT_EQ(e.GetName(), TCompactString("Unnamed"));
  int32_t pos = -1;
  // The order of these three checks matters. A new name is not in the index until a look-up by
  // name brings it in, so the position is missing before FindObjectByName and present after it.
  // The id is needed because a and d share the name.
  EXPECT_FALSE(db.Rooms()->GetNameIndexPosition(TCompactString("Zoo"), d.GetId().GetObjectId(), pos));  // pending
  EXPECT_TRUE(db.FindObjectByName(kRooms, TString(u"Zoo"), found));
  EXPECT_TRUE(db.Rooms()->GetNameIndexPosition(TCompactString("Zoo"), d.GetId().GetObjectId(), pos));
}

// One room with four things whose orders start as 0, 1, 2, 3. The database is declared first, so
// the handles are destroyed before it.
struct Siblings {
  TTwoTableDb db;
  TKesObjRef room;
  std::vector<TKesObjRef> kids;
  Siblings() {
    room = db.NewRoom();
    for (int i = 0; i < 4; ++i) kids.push_back(db.NewThing(room, RoomThings));
  }
  std::vector<int32_t> Orders() const {
    std::vector<int32_t> out;
    for (const TKesObjRef& k : kids) out.push_back(k.GetOrder());
    return out;
  }
};

TEST(Table, MovesAmongSiblings) {
  struct Case {
    int32_t mode;
    size_t which;
    bool moved;
    // Listed by creation, not by position: {1, 2, 0, 3} means that the third kid is now first and
    // the first two each moved back by one.
    std::vector<int32_t> orders;
  } cases[] = {
      {2, 2, true, {1, 2, 0, 3}},   // to first
      {3, 1, true, {0, 3, 1, 2}},   // to last
      {1, 3, false, {0, 1, 2, 3}},  // later, already last
      {0, 0, false, {0, 1, 2, 3}},  // earlier, already first
      {1, 1, true, {0, 2, 1, 3}},   // later
      {0, 3, true, {0, 1, 3, 2}},   // earlier
      {7, 1, false, {0, 1, 2, 3}},  // no such mode
  };
  for (const Case& c : cases) {
    // Fresh siblings for each case, since a move changes the orders the next case starts from.
    Siblings s;
    EXPECT_EQ(s.kids[c.which].Move(c.mode), c.moved) << "mode " << c.mode;
    EXPECT_EQ(s.Orders(), c.orders) << "mode " << c.mode;
  }
  // Without a parent nothing moves.
  TTwoTableDb db;
  EXPECT_FALSE(db.NewThing().Move(1));
}

TEST(Table, EqualOrdersAreReportedWhenMoving) {
  Siblings s;
  // Now equal to the order of kids[0]. Move still returns true below, so the warning is the one
  // sign that nothing changes.
  s.kids[1]->SetOrder(0);
  TLogCapture log(kLogWarning);
  EXPECT_TRUE(s.kids[1].Move(0));
  EXPECT_TRUE(log.Has("Object order is identical. Moving will not have any effect."));
}

TEST(Table, ActiveObjects) {
  TTwoTableDb db;
  TKesObjRef saved = db.NewThing();
  TKesObjRef active = db.CreateActiveObject(kThings, saved);
  EXPECT_EQ(active.GetLink(ThingActive).Get(), saved.Get());
  EXPECT_EQ(db.GetActiveObject(kThings, saved).Get(), active.Get());
  EXPECT_TRUE(db.GetActiveObject(kThings, db.NewThing()).IsNull());

  // Built without support for active objects: the object is still created, but its link stays null
  // and a warning is logged.
  TTwoTableDb plain(false);
  TLogCapture log(kLogWarning);
  TKesObjRef unlinked = plain.CreateActiveObject(kThings, plain.NewThing());
  EXPECT_FALSE(unlinked.IsEmpty());
  EXPECT_TRUE(unlinked.GetLink(ThingActive).IsNull());
  EXPECT_TRUE(log.Has("does not store active objects"));
}

TEST(Table, FindObjectWarnsUnlessQuiet) {
  TTwoTableDb db;
  TKesObjRef h;
  {
    // Scoped so that the quiet look-up is judged on its own log, closed before the second capture
    // opens.
    TLogCapture log(kLogWarning);
    EXPECT_FALSE(db.Things()->FindObject(42, h, true));
    EXPECT_TRUE(log.lines.empty());
  }
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(db.Things()->FindObject(42, h, false));
  EXPECT_TRUE(log.Has("Can't find object 42 in table"));
}

TEST(Table, ValidateParentLinksNamesOrphans) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  db.NewThing(room, RoomThings);
  TKesObjRef orphan = db.NewThing();
  orphan.SetName(TString(u"Lost"));
  TLogCapture log(kLogWarning);
  db.Things()->ValidateParentLinks();
  // One line in all: the thing inside the room, id 0, must not be reported.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.Has("object 'Lost' (id: 1)"));
}

}  // namespace

}  // namespace table_test
