/*
 * Checks how the counted handle TKesObjRef and the list TKesObjRefList share an object, mostly
 * against a fresh TTwoTableDb per test. A room from NewRoom starts with two references, the
 * table's and the handle's, and the count checks build on that base. Further tests cover null
 * handles, deletion while a list still holds the object, list counts, id lookup, sorting and
 * search by name.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "objectmodel/support/two_table_db.h"

namespace object_ref_test {

using namespace testdb;

namespace {

// Eight bytes is one pointer on a 64-bit build, so the handle has no room for any state beside it.
TEST(ObjectRef, IsOnePointer) { EXPECT_EQ(sizeof(TKesObjRef), 8u); }

TEST(ObjectRef, CountsFollowCopiesAndDestruction) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKestraluneObject* object = room.Get();
  const int32_t base = object->GetRefCount();  // the table's and this handle's
  EXPECT_EQ(base, 2);
  {
    TKesObjRef copy = room;
    EXPECT_EQ(object->GetRefCount(), base + 1);
    TKesObjRef moved = std::move(copy);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(object->GetRefCount(), base + 1);
    TKesObjRefList list;
    list.PushBack(moved, false);
    list.PushBackObject(object);
    // The three above base are moved and two list entries; the move itself added none, and an
    // entry pushed from a raw pointer counts like one pushed from a handle.
    EXPECT_EQ(object->GetRefCount(), base + 3);
    list.PopBack();
    EXPECT_EQ(object->GetRefCount(), base + 2);
  }
  // Leaving the block destroys the list and moved, which gives back the last two references.
  EXPECT_EQ(object->GetRefCount(), base);
}

TEST(ObjectRef, SelfAssignmentKeepsTheOnlyReference) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  db.RemoveFromTable(room);  // now the handle holds the only reference
  ASSERT_EQ(room->GetRefCount(), 1);
  TKesObjRef& same = room;
  // An assignment that released the old object before taking the new one would drop the count from
  // 1 to 0 here and destroy the object it is about to keep.
  room = same;
  room.Assign(same);
  room.AssignObject(room.Get());
  ASSERT_FALSE(room.IsNull());
  EXPECT_EQ(room->GetRefCount(), 1);
  EXPECT_FALSE(room.IsEmpty());
}

TEST(ObjectRef, DeleteObjectWhileAListHoldsIt) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRefList list;
  list.PushBack(room, false);
  room.DeleteObject();
  EXPECT_TRUE(room.IsNull());
  ASSERT_EQ(list.size(), 1u);
  // The list's handle isn't null: it still points at the object, which deletion has emptied. Its
  // count of 1 is the list's own, as the table and room have let go.
  EXPECT_TRUE(list[0].IsEmpty());
  EXPECT_EQ(list.GetObject(0)->GetRefCount(), 1);
}

TEST(ObjectRef, NullHandlesAndListsOfThem) {
  TKesObjRef none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.GetInt(RoomInt), -1);
  EXPECT_EQ(none.GetLinkTable(RoomInt), kNoLinkTable);
  EXPECT_TRUE(none.GetId().IsNone());
  EXPECT_FALSE(none.SetInt(RoomInt, 1, kSetNotify));
  EXPECT_EQ(none.GetSprite(1).GetPause(), TSprite().GetPause());
  TIntList ints{1, 2};
  EXPECT_EQ(none.GetInts(RoomInts, ints), 0);
  EXPECT_EQ(ints.size(), 2u);  // untouched
  none.DeleteObject();

  TKesObjRefList list;
  // The second argument decides what happens to a null handle: false drops it, true stores it as
  // an entry.
  list.PushBack(none, false);
  EXPECT_TRUE(list.empty());
  list.PushBack(none, true);
  ASSERT_EQ(list.size(), 1u);
  list.Clear();
  EXPECT_TRUE(list.empty());
  EXPECT_THROW(list.At(0), std::out_of_range);
}

TEST(ObjectRef, ListCountsOfEveryListKind) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  room.SetPaths(RoomPaths, TStringList{TCompactString("a"), TCompactString("b")}, kSetSilent);
  room.SetInts(RoomInts, TIntList{1, 2, 3}, kSetSilent);
  db.NewThing(room, RoomThings);
  EXPECT_EQ(room.GetListCount(RoomPaths), 2);
  EXPECT_EQ(room.GetListCount(RoomInts), 3);
  EXPECT_EQ(room.GetListCount(RoomThings), 1);
  EXPECT_EQ(room.GetListCount(RoomInt), 0);
  TStringList paths;
  EXPECT_EQ(room.GetPaths(RoomPaths, paths), 2);
  int32_t count = -1;
  EXPECT_NE(room.GetPathsRef(RoomPaths, count), nullptr);
  EXPECT_EQ(count, 2);
}

TEST(ObjectRef, FindOrAddObjectId) {
  TTwoTableDb db;
  std::vector<TKesObjRef> rooms;
  for (int i = 0; i < 4; ++i) rooms.push_back(db.NewRoom());
  std::vector<TObjectId> ids;
  for (const TKesObjRef& r : rooms) TKesObjRef::FindOrAddObjectId(r, ids);
  // The loop appended indexes 0 to 3, so a known id returns its index without growing the list. A
  // new id is appended at 4, and a null handle gives -1.
  EXPECT_EQ(TKesObjRef::FindOrAddObjectId(rooms[3], ids), 3);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(TKesObjRef::FindOrAddObjectId(db.NewRoom(), ids), 4);
  EXPECT_EQ(TKesObjRef::FindOrAddObjectId(TKesObjRef(), ids), -1);
}

TEST(ObjectRef, ListsSortAndInsert) {
  TTwoTableDb db;
  TKesObjRef a = db.NewRoom(), b = db.NewRoom(), c = db.NewRoom();
  a.SetName(TString(u"c"));
  b.SetName(TString(u"a"));
  c.SetName(TString(u"b"));
  a->SetOrder(9);
  TKesObjRefList list;
  list.AssignObjects({a.Get(), nullptr, b.Get()});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[1].IsNull());
  list.Erase(list.begin() + 1);
  // Without the null entry the list is a, b; c goes in front, and sorting by name gives b, c, a
  // for "a", "b", "c".
  list.InsertObject(list.begin(), c.Get());
  list.SortByName();
  EXPECT_EQ(list[0].Get(), b.Get());
  EXPECT_EQ(list[2].Get(), a.Get());
  list.SortByOrder();
  EXPECT_EQ(list[2].Get(), a.Get());
  TKesObjRef found;
  TKesObjRef room = db.NewRoom();
  TKesObjRef lamp = db.NewThing(room, RoomThings);
  lamp.SetName(TString(u"Lamp"));
  EXPECT_TRUE(room.FindLinkedByNameNoCase(TString(u"lAMP"), RoomThings, found));
  EXPECT_EQ(found.Get(), lamp.Get());
  EXPECT_FALSE(room.FindLinkedByName(TString(u"lamp"), RoomThings, found));
  EXPECT_EQ(found.Get(), lamp.Get());  // left as it was
}

}  // namespace

}  // namespace object_ref_test
