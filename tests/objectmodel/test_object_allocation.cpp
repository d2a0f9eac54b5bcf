// Objects made for a load carry their data group and values in their own
// allocation. Their lives must end as those of other objects do: killed while
// handles still hold them, orphaned when the database goes first, cleared
// alongside objects made the ordinary way. The sanitizers check that every
// value is destroyed once and every block freed as it was allocated.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/values/value_memory.h"
#include "objectmodel/data_group.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/support/two_table_db.h"
#include "objectmodel/table.h"

namespace object_allocation_test {

using namespace testdb;

namespace {

const TCompactString kLongText("a value long enough to live on the heap rather than inside the string");

TKesObjRef LoadedRoom(TTwoTableDb& db, int32_t id) {
  TKestraluneObject* object = db.Rooms()->CreateObjectForLoad(id);
  EXPECT_NE(object, nullptr);
  TKesObjRef room(object);
  EXPECT_TRUE(room.SetStrValue(RoomStr, kLongText, kSetSilent));
  EXPECT_TRUE(room.SetInts(RoomInts, TIntList(50, 3), kSetSilent));
  return room;
}

TEST(ObjectAllocation, LoadedObjectsHoldTheirValuesLikeOthers) {
  TTwoTableDb db;
  TKesObjRef made = db.NewRoom();
  TKesObjRef loaded = LoadedRoom(db, 40);
  ASSERT_TRUE(loaded->IsUsable());
  EXPECT_EQ(loaded.GetStringValue(RoomStr), kLongText);
  EXPECT_EQ(loaded.GetInt(RoomInt), -1);  // untouched fields start at their initial values
  // The group and its values lie behind the object, apart from other objects'.
  const auto* object = reinterpret_cast<const unsigned char*>(loaded.Get());
  const auto* group = reinterpret_cast<const unsigned char*>(loaded->GetDataGroup());
  EXPECT_GT(group, object);
  EXPECT_LT(group - object, 256);
  EXPECT_EQ(db.Rooms()->FindObjectById(40), loaded.Get());
}

// What happens to each object, for one made by the table and one made for a load.
enum class End { kKilledWhileHeld, kClearedWhileHeld, kClearedUnheld, kDatabaseGoneFirst };

// Each end with the objects on the heap, then carved from value memory as
// a project's load makes them (which must give back every block).
TEST(ObjectAllocation, EveryWayAnObjectEnds) {
  for (bool carved : {false, true})
    for (End end : {End::kKilledWhileHeld, End::kClearedWhileHeld, End::kClearedUnheld, End::kDatabaseGoneFirst}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(end)) + (carved ? " carved" : ""));
      const size_t blocks = valuememory::BlocksInUse();
      auto db = std::make_unique<TTwoTableDb>();
      std::optional<TValueMemoryScope> scope;
      if (carved) scope.emplace();
      TKesObjRef made = db->NewRoom();
      made.SetStrValue(RoomStr, kLongText, kSetSilent);
      TKesObjRef loaded = LoadedRoom(*db, 100);
      // A child of the loaded room: the kill must remove it through the parent link.
      TKesObjRef child = db->NewThing(loaded, RoomThings);
      ASSERT_TRUE(child->IsUsable());
      scope.reset();
      EXPECT_EQ(valuememory::InBlocks(loaded.Get()), carved);
      EXPECT_EQ(valuememory::InBlocks(made.GetStringValue(RoomStr).c_str()), carved);
      switch (end) {
        case End::kKilledWhileHeld: {
          const TObjectId childId = child.GetId();
          for (TKesObjRef* held : {&loaded, &made}) {
            TKesObjRef killer = *held;  // the kill gives up this handle's reference
            killer.DeleteObject();
          }
          EXPECT_TRUE(loaded->IsDeleted());
          EXPECT_TRUE(made->IsDeleted());
          EXPECT_EQ(loaded->GetDataGroup(), nullptr);
          EXPECT_EQ(db->Rooms()->FindObjectById(100), nullptr);
          EXPECT_EQ(db->FindObject(childId), nullptr);           // its child went with it
          EXPECT_FALSE(loaded.GetStringValue(RoomStr).IsSet());  // a killed object reads as empty
          break;
        }
        case End::kClearedWhileHeld:
          db->ClearAll();
          EXPECT_TRUE(loaded->IsDeleted());
          EXPECT_TRUE(made->IsDeleted());
          EXPECT_EQ(db->Rooms()->GetObjectCount(), 0);
          break;
        case End::kClearedUnheld:
          loaded.Clear();
          made.Clear();
          child.Clear();
          db->ClearAll();
          EXPECT_EQ(db->Rooms()->GetObjectCount(), 0);
          break;
        case End::kDatabaseGoneFirst:
          db.reset();
          EXPECT_TRUE(loaded->IsDeleted());
          EXPECT_EQ(loaded->GetDataGroup(), nullptr);
          EXPECT_EQ(loaded->GetOwner(), nullptr);
          break;
      }
      // The handles let go last (the objects are freed here, after the database
      // in the last case).
      loaded.Clear();
      made.Clear();
      child.Clear();
      db.reset();
      EXPECT_EQ(valuememory::BlocksInUse(), blocks);
    }
}

// Many loaded objects, some out of order (those go through the ordinary
// insert), then a load that replaces them all.
TEST(ObjectAllocation, ManyLoadedObjectsAndAReplacingLoad) {
  TTwoTableDb db;
  std::vector<TKesObjRef> held;
  for (int32_t id : {5, 6, 7, 3, 9, 1, 200, 150}) {
    TKestraluneObject* object = db.Rooms()->CreateObjectForLoad(id);
    ASSERT_NE(object, nullptr) << id;
    TKesObjRef room(object);
    room.SetStrValue(RoomStr, kLongText, kSetSilent);
    if (id % 3 == 0) held.push_back(room);
  }
  EXPECT_EQ(db.Rooms()->GetObjectCount(), 8);
  EXPECT_EQ(db.Rooms()->CreateObjectForLoad(7), nullptr);  // ids stay unique
  db.ClearAll();
  for (int32_t id = 0; id < 300; ++id) ASSERT_NE(db.Rooms()->CreateObjectForLoad(id), nullptr);
  EXPECT_EQ(db.Rooms()->GetObjectCount(), 300);
  for (const TKesObjRef& room : held) EXPECT_TRUE(room->IsDeleted());
}

}  // namespace

}  // namespace object_allocation_test
