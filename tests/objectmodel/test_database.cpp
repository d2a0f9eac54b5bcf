/*
 * Checks the database as a whole: finding tables and objects, adding tables, deleting and copying
 * trees of objects, the index of reference links, and objects that outlive their database. Tests
 * fill a TTwoTableDb through NewRoom and NewThing, act on a handle, then look at the tables, the
 * parents' link lists and the link index, which have to agree. Deletion runs down through owned
 * children and uses the index to clear links held elsewhere. The player mode and the script hook
 * are shared by the process and are put back by the tests that set them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "objectmodel/script_hooks.h"
#include "objectmodel/support/two_table_db.h"
#include "support/log_capture.h"

namespace database_test {

using namespace testdb;

namespace {

TEST(Database, FindsTheGameObjectAndTablesObjects) {
  TTwoTableDb db;
  TKesObjRef game = db.GetGameObject();
  // Table index -1 belongs to the game object, which is found under id 1 but not under 2. An empty
  // id, or a table index with no table such as 9, gives null.
  EXPECT_EQ(db.FindObject(TObjectId(1, -1)), game.Get());
  EXPECT_EQ(db.FindObject(TObjectId(2, -1)), nullptr);
  EXPECT_EQ(db.FindObject(TObjectId()), nullptr);
  EXPECT_EQ(db.FindObject(TObjectId(0, 9)), nullptr);
  TKesObjRef room = db.NewRoom();
  EXPECT_EQ(db.FindObject(room.GetId()), room.Get());
  EXPECT_EQ(game.GetOrder(), 1);
}

TEST(Database, TableNamesAndIndices) {
  TTwoTableDb db;
  // The two negative results mean different things: -1 is the game object, which has names but no
  // ordinary table, and -2 is a name or index that matches nothing.
  EXPECT_EQ(db.GetTableIndexByPlural(TString(u"Game"), true), -1);
  EXPECT_EQ(db.GetTableIndexByPlural(TString(u"Things"), true), kThings);
  EXPECT_EQ(db.GetTableIndexBySingular(TString(u"Room"), true), kRooms);
  EXPECT_EQ(db.GetTableIndexByEnumName(TString(u"eGame"), true), -1);
  {
    TLogCapture log(kLogWarning);
    // Names are compared with their case, so game misses Game.
    EXPECT_EQ(db.GetTableIndexByPlural(TString(u"game"), true), -2);
    EXPECT_TRUE(log.Has("Invalid table name (plural): game"));
  }
  EXPECT_EQ(db.GetTableIndex(kThingsDescription, false), kThings);
  EXPECT_EQ(db.GetTableIndex(999, false), -2);
  EXPECT_EQ(db.GetTablePluralName(kRooms, false), "Rooms");
  EXPECT_EQ(db.GetTableEnumName(-1, false), "eGame");
  EXPECT_EQ(db.GetTableSingularName(5, false), "<invalid>");
  EXPECT_EQ(db.GetTableTypeGroup(kRooms), db.Rooms()->GetTypeGroup());
  EXPECT_EQ(db.GetTableTypeGroup(-1), db.GetGameTypeGroup());
  // An index past the tables still yields a layout that can be dereferenced, marked by group id
  // -2, whereas the object count gives -1 and creation an empty handle.
  EXPECT_EQ(db.GetTableTypeGroup(kGameTableCount)->GetGroupId(), -2);
  EXPECT_EQ(db.GetObjectCount(7), -1);
  EXPECT_TRUE(db.CreateObject(7, TKesObjRef(), -1, false).IsNull());
}

TEST(Database, AddTableRefusesATakenIndex) {
  TTwoTableDb db;
  TTable* first = db.Rooms();
  auto* layout = new TTypeGroup();
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(db.AddTable(500, kRooms, u"eAgain", u"Again", u"Agains", layout, -1, false));
  // The id in the message is the table index passed second, not the 500. The test does not free
  // the layout, since AddTable disposes of a new layout it refuses.
  EXPECT_TRUE(log.Has("TKestralune::AddTable: table 'eAgain' (id: 0) already exists"));
  EXPECT_EQ(db.Rooms(), first);
}

// Three empty table slots and nothing else.
class TBareDb : public TKestralune {
 public:
  TBareDb() : TKestralune(new TTypeGroup(), kProgramVersion) {
    GetGameTypeGroup()->ConstructShort(&GetFieldIdTable(), kGameElement, -1, -1, -1);
    // Makes 0 to 2 the valid indices, so that 7 in the test below lies outside them.
    Reserve(3);
  }
  void SetDataVersion(int32_t) override {}
};

TEST(Database, AddTableRefusesALayoutThatIsAlreadyOwned) {
  TBareDb db;
  TTypeGroup* first = nullptr;
  enum Layout { kFresh, kFirstTables, kGames };
  struct Case {
    int32_t index;
    Layout layout;
    bool added;
    const char* logged;  // part of the error line, or null
  };
  // The order of the rows matters. The first supplies the layout that kFirstTables stands for, the
  // second is refused and must leave slot 1 free for the last, and the fourth breaks two rules at
  // once, of which the taken index is the one reported. A refused layout that already has an owner
  // must not be deleted, because the owner goes on using it.
  const Case cases[] = {
      {0, kFresh, true, nullptr},
      {1, kFirstTables, false, "(id: 1) is given a layout that another table owns"},
      {2, kGames, false, "(id: 2) is given a layout that another table owns"},
      {0, kFirstTables, false, "(id: 0) already exists"},
      {0, kFresh, false, "(id: 0) already exists"},  // the refused layout is deleted
      {7, kGames, false, "(id: 7) is outside the reserved tables"},
      {1, kFresh, true, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    TTypeGroup* layout = nullptr;
    if (c.layout == kFresh) {
      layout = new TTypeGroup();
      layout->ConstructShort(&db.GetFieldIdTable(), kRoomElement, c.index, -1, -1);
    } else {
      layout = c.layout == kGames ? db.GetGameTypeGroup() : first;
    }
    // n is raised inside this expression, so the first row makes t0 and is added under 501. A name
    // of its own for each row lets the look-up below tell a refused table from an earlier one.
    const std::u16string name = u"t" + std::u16string(1, char16_t(u'0' + n++));
    TLogCapture log(kLogWarning);
    EXPECT_EQ(db.AddTable(500 + n, c.index, u"e" + name, name, name + u"s", layout, -1, false), c.added);
    if (c.logged) {
      EXPECT_TRUE(log.Has(c.logged)) << (log.lines.empty() ? "" : log.lines[0]);
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(db.GetTableIndexByPlural(name + u"s", false), c.added ? c.index : -2);
    if (c.added && c.index == 0) first = layout;
  }
  ASSERT_NE(db.TableAt(0), nullptr);
  EXPECT_EQ(db.TableAt(0)->GetTypeGroup(), first);
  EXPECT_NE(db.TableAt(1)->GetTypeGroup(), first);
  EXPECT_EQ(db.TableAt(2), nullptr);
  // The database's destructor then frees each layout once (the sanitizer
  // build reports a second free).
}

TEST(Database, CascadeDeleteTakesChildrenAlong) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRef a = db.NewThing(room, RoomThings);
  TKesObjRef b = db.NewThing(room, RoomThings);
  TKesObjRef aPart = db.NewThing(a, ThingParts);
  TKesObjRef bChild = db.NewThing(b, ThingChild);
  TKesObjRef outsider = db.NewThing();
  // The ids are copied before the deletion. Together they cover children in a list field, a child
  // in a single link field and a second level of the tree.
  const TObjectId ids[] = {a.GetId(), b.GetId(), aPart.GetId(), bChild.GetId()};
  const TObjectId roomId = room.GetId();
  EXPECT_EQ(db.GetObjectCount(kThings), 5);

  room.DeleteObject();
  EXPECT_TRUE(room.IsNull());
  EXPECT_EQ(db.FindObject(roomId), nullptr);
  for (const TObjectId& id : ids) EXPECT_EQ(db.FindObject(id), nullptr);
  // Five things less the four under the room leave outsider.
  EXPECT_EQ(db.GetObjectCount(kThings), 1);
  EXPECT_EQ(db.GetObjectCount(kRooms), 0);
  EXPECT_EQ(db.GetGameObject().GetListCount(GameRooms), 0);
  // Removed children stay usable for the handles that hold them.
  EXPECT_FALSE(aPart.IsEmpty());
  EXPECT_FALSE(outsider.IsEmpty());
}

TEST(Database, DeletingAChildRemovesItFromItsParentsList) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRef a = db.NewThing(room, RoomThings);
  TKesObjRef b = db.NewThing(room, RoomThings);
  // Deleting through a handle clears that handle, so a second one is needed to look at the killed
  // object. Unlike a child removed along with its parent, an object deleted directly loses its
  // values.
  TKesObjRef held = a;
  a.DeleteObject();
  EXPECT_TRUE(held.IsEmpty());  // killed: deleted flag, no values
  EXPECT_EQ(held.GetInt(ValueInt), -1);
  EXPECT_FALSE(held.SetInt(ValueInt, 3, kSetNotify));
  EXPECT_FALSE(held.GetName().IsSet());
  EXPECT_TRUE(held.GetId().IsNone());
  TKesObjRefList list;
  EXPECT_TRUE(room.GetLinks(RoomThings, list, false));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Get(), b.Get());
  // The game object cannot be deleted.
  EXPECT_FALSE(db.DeleteObject(db.GameObject(), false, true));
}

TEST(Database, LinkIndexUnlinksReferrersOfADeletedObject) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRef target = db.NewThing();
  TKesObjRef holder = db.NewThing();
  room.SetLink(RoomFavorite, target, false);
  holder.SetLink(ThingRefs, target, false);
  holder.SetLink(ThingOwner, room, false);
  // Two records point to target and one to room; killing target may take away just the first two.
  EXPECT_EQ(db.LinkIndex().size(), 3u);

  TKesObjRefList referrers;
  std::vector<int32_t> fields;
  target.GetReferrers(referrers, fields);
  ASSERT_EQ(referrers.size(), 2u);
  EXPECT_EQ(fields.size(), 2u);

  TRecorder rec;
  room.AddListener(&rec);
  // The raw pointer has a reference of its own, so clearing the handle does not free the object.
  // Kill gives that reference up because of kKillRelease, and the pointer must not be used
  // afterwards.
  TKestraluneObject* dying = target.GetRetained();
  target.Clear();
  dying->Kill(TKestraluneObject::kKillFromDatabase | TKestraluneObject::kKillUnlinkReferrers |
              TKestraluneObject::kKillNotify | TKestraluneObject::kKillRelease);  // gives up the retained reference too
  EXPECT_TRUE(room.GetLink(RoomFavorite).IsNull());
  EXPECT_EQ(holder.GetListCount(ThingRefs), 0);
  EXPECT_EQ(holder.GetLink(ThingOwner).Get(), room.Get());
  EXPECT_EQ(db.LinkIndex().size(), 1u);
  // holder has no recorder, so the one call is about the room's emptied link.
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].fieldId, RoomFavorite);
}

TEST(Database, LinkRecordsAreKeptSortedAndUnique) {
  TTwoTableDb db;
  const TObjectId r(1, kRooms), t(2, kThings), u(0, kThings);
  db.AddLinkRecord(r, t, 216, true);
  db.AddLinkRecord(r, u, 216, true);
  // Adding the same record again makes no second entry. Below, u comes before t although it was
  // added later, because within a table the targets are ordered by id, and 0 is less than 2.
  db.AddLinkRecord(r, t, 216, true);
  ASSERT_EQ(db.LinkIndex().size(), 2u);
  EXPECT_EQ(db.LinkIndex()[0].target, u);
  std::vector<TLinkRecord> out;
  db.GetLinkRecords(t, out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(db.RemoveLinkRecord(r, t, 216));
  EXPECT_FALSE(db.RemoveLinkRecord(r, t, 216));
  // Appended unsorted while loading, sorted at the end.
  db.MarkLinkRecordsSorted();
  db.AddLinkRecord(r, TObjectId(9, kThings), 1, false);
  db.AddLinkRecord(r, TObjectId(3, kThings), 1, false);
  out.clear();
  // The record is found although 9 was appended before 3, so at this point the look-up does not
  // depend on SortLinkRecords having run.
  db.GetLinkRecords(TObjectId(3, kThings), out);
  EXPECT_EQ(out.size(), 1u);
  db.SortLinkRecords();
  // The record of t was removed above, so the sorted targets are 0, 3, 9.
  EXPECT_EQ(db.LinkIndex()[1].target, TObjectId(3, kThings));
}

// A load appends thousands of records and sorts them at once; the order must
// be the one the sorted inserts and look-ups use, negative ids and field ids
// included, and equal records keep their place among the others.
TEST(Database, ManyUnsortedLinkRecordsSortIntoTheLookUpOrder) {
  TTwoTableDb db;
  db.MarkLinkRecordsSorted();
  std::vector<TLinkRecord> added;
  // A fixed seed gives the same number sequence in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator of this form repeat after few steps, so they are shifted away
    // before the remainder is taken.
    return int32_t((seed >> 8) % range);
  };
  const int32_t tables[] = {-1, kRooms, kThings, 43};
  for (int i = 0; i < 3000; ++i) {
    // Half spread over wide ids, half over a few, so that records tie on
    // their targets and referring objects and the field ids decide.
    const bool wide = i % 2 == 0;
    // Wide ids run from -4 to 69995, narrow ones from -2 to 3.
    const TObjectId referring(wide ? next(70000) - 4 : next(6) - 2, tables[next(4)]);
    const TObjectId target(next(5) == 0 ? -1 : next(wide ? 300000 : 4), tables[next(4)]);
    // About a third of the field ids lie between -4 and 0, the rest between 200 and 239.
    const int32_t field = next(3) == 0 ? -next(5) : 200 + next(40);
    db.AddLinkRecord(referring, target, field, false);
    added.push_back({referring, target, field});
  }
  db.SortLinkRecords();
  // Spells out the expected order apart from the database's own comparison: target table, target
  // id, referring table, referring id, and last the field id.
  auto key = [](const TLinkRecord& r) {
    return std::make_tuple(r.target.GetTableIndex(), r.target.GetObjectId(), r.referring.GetTableIndex(),
                           r.referring.GetObjectId(), r.fieldId);
  };
  std::stable_sort(added.begin(), added.end(),
                   [&](const TLinkRecord& a, const TLinkRecord& b) { return key(a) < key(b); });
  // Appending and sorting keep equal records, unlike the sorted insert, which refuses a second
  // one.
  ASSERT_EQ(db.LinkIndex().size(), added.size());
  for (size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(key(db.LinkIndex()[i]), key(added[i])) << "record " << i;
  }
  // The sorted index answers the look-ups and removals that rely on its order.
  db.MarkLinkRecordsSorted();
  for (size_t i = 0; i < added.size(); i += 97) {
    std::vector<TLinkRecord> out;
    db.GetLinkRecords(added[i].target, out);
    // Several records can share a target, so the wanted one is searched for among the answers.
    EXPECT_NE(std::find_if(out.begin(), out.end(), [&](const TLinkRecord& r) { return key(r) == key(added[i]); }),
              out.end());
  }
  // added has been sorted too, so this is the sixth record in order, not the sixth one appended.
  EXPECT_TRUE(db.RemoveLinkRecord(added[5].referring, added[5].target, added[5].fieldId));
}

TEST(Database, PlayerModeKeepsNoLinkIndex) {
  TKestralune::SetPlayerMode(1);
  {
    // The inner block ends the database while the mode it was built under still holds.
    TTwoTableDb db;
    TKesObjRef room = db.NewRoom();
    TKesObjRef target = db.NewThing();
    room.SetLink(RoomFavorite, target, false);
    EXPECT_TRUE(db.LinkIndex().empty());
    // Without an index there is no record to take out, and that counts as success here, while
    // outside player mode a missing record gives false.
    EXPECT_TRUE(db.RemoveLinkRecord(room.GetId(), target.GetId(), RoomFavorite));
    const TObjectId targetId = target.GetId();
    target.DeleteObject();
    // The link stays in place; it no longer resolves.
    EXPECT_EQ(room.GetLinkValue(RoomFavorite).GetTarget(), targetId);
    EXPECT_TRUE(room.GetLink(RoomFavorite).IsNull());
  }
  TKestralune::SetPlayerMode(0);
}

TEST(Database, CopyObjectCopiesTheTree) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  room.SetName(TString(u"Hall"));
  room.SetInt(RoomInt, 12, kSetSilent);
  TKesObjRef a = db.NewThing(room, RoomThings);
  a.SetName(TString(u"Lamp"));
  db.NewThing(a, ThingParts);
  // The copy is a second room under the game object, and its children are new objects, not further
  // links to the old ones.
  TKesObjRef copy = db.CopyObject(room, db.GetGameObject(), GameRooms);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_NE(copy.GetId(), room.GetId());
  EXPECT_EQ(copy.GetName(), TCompactString("Hall"));
  EXPECT_EQ(copy.GetInt(RoomInt), 12);
  TKesObjRefList kids;
  ASSERT_TRUE(copy.GetLinks(RoomThings, kids, false));
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_NE(kids[0].Get(), a.Get());
  EXPECT_EQ(kids[0].GetName(), TCompactString("Lamp"));
  EXPECT_EQ(kids[0].GetListCount(ThingParts), 1);
  // These are the lamp and its part, once as originals and once as copies.
  EXPECT_EQ(db.GetObjectCount(kThings), 4);
  EXPECT_EQ(db.GetGameObject().GetListCount(GameRooms), 2);
}

TEST(Database, CopyIntoItsOwnChildEnds) {
  TTwoTableDb db;
  TKesObjRef top = db.NewThing();
  TKesObjRef child = db.NewThing(top, ThingParts);
  // The destination lies inside the tree being copied, so the copy adds to what it is copying. Two
  // things exist before; the limit of 6 leaves the exact shape open but shows that the copying
  // came to an end.
  TKesObjRef copy = db.CopyObject(top, child, ThingParts);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_LE(db.GetObjectCount(kThings), 6);
}

TEST(Database, DuplicateRemapsLinksInsideTheCopiedSet) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRef a = db.NewThing(room, RoomThings);
  TKesObjRef part = db.NewThing(a, ThingParts);
  TKesObjRef outside = db.NewThing();
  part.SetLink(ThingRefs, a, false);      // inside the set: follows the copy
  part.SetLink(ThingOwner, room, false);  // outside the set: stays
  a.SetLink(ThingRefs, outside, false);

  // The steps go in this order: take the counts, duplicate, then remap. The pairs of old and new
  // ids serve the remap and are emptied by it, so objects that refer to each other have to be
  // duplicated before it runs.
  db.SnapshotObjectCounts();
  TKesObjRef aCopy = db.DuplicateObject(a, TObjectId(), -1);
  // The part keeps its source's parent, which the remap turns into the copy.
  TKesObjRef partCopy = db.DuplicateObject(part, TObjectId(), -1);
  db.RemapCopiedLinks(false);

  EXPECT_EQ(aCopy.GetParent().Get(), room.Get());
  EXPECT_EQ(room.GetListCount(RoomThings), 2);
  TKesObjRefList parts;
  ASSERT_TRUE(aCopy.GetLinks(ThingParts, parts, false));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Get(), partCopy.Get());
  EXPECT_EQ(partCopy.GetParent().Get(), aCopy.Get());
  TKesObjRefList refs;
  ASSERT_TRUE(partCopy.GetLinks(ThingRefs, refs, false));
  // part pointed to a, which was copied, so partCopy points to aCopy. The room was not copied, so
  // the link to it below still leads to the original.
  EXPECT_EQ(refs[0].Get(), aCopy.Get());
  EXPECT_EQ(partCopy.GetLink(ThingOwner).Get(), room.Get());
  ASSERT_TRUE(aCopy.GetLinks(ThingRefs, refs, false));
  EXPECT_EQ(refs[0].Get(), outside.Get());
  // The original keeps its own tree.
  ASSERT_TRUE(a.GetLinks(ThingParts, parts, false));
  EXPECT_EQ(parts[0].Get(), part.Get());
  EXPECT_EQ(db.LookupRemappedId(a.GetId()), TObjectId());  // pairs are emptied
}

TEST(Database, InsertCopyRestoresAnObjectUnderItsIdentity) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TKesObjRef a = db.NewThing(room, RoomThings);
  a.SetName(TString(u"Vase"));
  TTwoTableDb other;
  TKesObjRef source = a;
  // Unlike CopyObject, this keeps the id, which works as long as the receiving database has no
  // object under it. That is why the second insertion below gives an empty handle.
  TKesObjRef copy = other.InsertCopy(source, false);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_EQ(copy.GetId(), a.GetId());
  EXPECT_EQ(copy.GetName(), TCompactString("Vase"));
  TKesObjRef byName;
  EXPECT_TRUE(other.FindObjectByName(kThings, TString(u"Vase"), byName));
  EXPECT_TRUE(other.InsertCopy(source, false).IsNull());  // identity taken
}

TEST(Database, MissingFieldsReadZeroAndWarnTwice) {
  TTwoTableDb db;
  TKesObjRef room = db.NewRoom();
  TLogCapture log(kLogWarning);
  // A live object whose layout lacks the field answers 0, not the -1 that ValueInt has as default
  // in a thing.
  EXPECT_EQ(room.GetInt(ValueInt), 0);  // a Things field
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.Has("Tried to access invalid field."));
  EXPECT_TRUE(log.Has("TDataGroup::GetValue: Cannot find field in object: "));
  EXPECT_FALSE(room.SetInt(ValueInt, 1, kSetNotify));
  // A field of another kind.
  log.lines.clear();
  EXPECT_EQ(room.GetStr(RoomInt), TString());
  // Here the field exists but holds an int, which gives an empty string and one line instead of
  // two.
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(Database, EqualityOfSpecialObjects) {
  TTwoTableDb db;
  TKesObjRef any = db.GetAnyObject(), empty = db.GetEmptyObject(), room = db.NewRoom();
  EXPECT_TRUE(any.Equals(db.GetAnyObject()));
  EXPECT_FALSE(any.Equals(room));
  EXPECT_FALSE(room.Equals(any));
  TKesObjRef dead = db.NewRoom(), dead2 = db.NewRoom();
  // DeleteObject clears the handle it is called on. These second handles keep hold of the killed
  // objects, which count as equal to each other and to the empty object.
  TKesObjRef d1 = dead, d2 = dead2;
  dead.DeleteObject();
  dead2.DeleteObject();
  EXPECT_TRUE(d1.Equals(d2));
  EXPECT_TRUE(d1.Equals(empty));
  EXPECT_TRUE(TKesObjRef().EqualsObject(empty.Get()));
  EXPECT_FALSE(TKesObjRef().EqualsObject(room.Get()));
  // An "[any]" link resolves to the any-object.
  TKesObjRef thing = db.NewThing();
  EXPECT_TRUE(thing.SetLinkAny(ThingOwner, false));
  EXPECT_EQ(thing.GetLink(ThingOwner).Get(), any.Get());
  // ThingRefs is a list and does not take the any-link that the single link above accepted.
  EXPECT_FALSE(thing.SetLinkAny(ThingRefs, false));
}

TEST(Database, QualifiedNamesStopAtTheGameObject) {
  TTwoTableDb db;
  db.GetGameObject().SetName(TString(u"Game"));
  TKesObjRef room = db.NewRoom();
  room.SetName(TString(u"Hall"));
  TKesObjRef lamp = db.NewThing(room, RoomThings);
  lamp.SetName(TString(u"Lamp"));
  // Although 2 is passed, the name starts at Hall: the game object above it adds no prefix of its
  // own.
  EXPECT_EQ(lamp.GetQualifiedName(2), TString(u"Hall: Lamp"));
  EXPECT_EQ(lamp.GetQualifiedName(0), TString(u"Lamp"));
}

TEST(Database, PackedIdentities) {
  // The expected number fits the id shifted up by seven bits with the table index in the low
  // seven: 5 * 128 + 127 = 767 = 0x2FF, where -1 becomes 127.
  EXPECT_EQ(TKestraluneObject::PackIdentity(TObjectId(5, -1)), 0x2FF);
  EXPECT_EQ(TKestraluneObject::UnpackIdentity(0x2FF), TObjectId(5, -1));
  EXPECT_EQ(TKestraluneObject::UnpackIdentity(TKestraluneObject::PackIdentity(TObjectId(123456, 3))),
            TObjectId(123456, 3));
}

TEST(Database, KilledObjectsTellTheScriptHost) {
  static std::vector<int32_t> released;
  released.clear();
  SetReleaseObjectLuaRefsHook([](const TObjectId&, int32_t ref) { released.push_back(ref); });
  {
    // 17 is released by the deletion. 18 follows at the end of the block: the handle goes first,
    // but the table still holds the object, so its script reference is given up when the database
    // is destroyed.
    TTwoTableDb db;
    TKesObjRef room = db.NewRoom();
    room->SetScriptRef(17);
    room.DeleteObject();
    TKesObjRef other = db.NewRoom();
    other->SetScriptRef(18);
  }
  SetReleaseObjectLuaRefsHook(nullptr);
  EXPECT_EQ(released, (std::vector<int32_t>{17, 18}));
}

TEST(Database, ObjectsOutliveTheirDatabaseThroughHandles) {
  // Declared outside the block so that both handles are still there after the database is gone.
  TKesObjRef room, part;
  {
    auto db = std::make_unique<TTwoTableDb>();
    room = db->NewRoom();
    room.SetName(TString(u"Hall"));
    TKesObjRef thing = db->NewThing(room, RoomThings);
    part = db->NewThing(thing, ThingParts);
    TKesObjRef target = db->NewThing();
    part.SetLink(ThingRefs, target, false);
    // Removed from its table with its parent, but still usable.
    thing.DeleteObject();
    EXPECT_FALSE(part.IsEmpty());
    // Another database stays alive while the first is destroyed.
    TTwoTableDb other;
    db.reset();
    // The one still counted is other.
    EXPECT_EQ(TKestralune::LiveDatabases(), 1);
  }
  // Emptied with their database: defaults, no owner, no layout to reach.
  for (const TKesObjRef* h : {&room, &part}) {
    EXPECT_TRUE(h->IsEmpty());
    EXPECT_EQ(h->GetOwner(), nullptr);
    // Emptied objects answer with a fixed default and consult no layout. So part, a thing without
    // RoomInt, gives -1 as well, where a live object lacking the field gives 0.
    EXPECT_EQ(h->GetInt(RoomInt), -1);
    EXPECT_FALSE(h->GetName().IsSet());
    EXPECT_TRUE(h->GetLink(ThingOwner).IsNull());
    EXPECT_FALSE(const_cast<TKesObjRef*>(h)->SetInt(ValueInt, 5, kSetNotify));
  }
  room.Clear();
  part.Clear();  // the last handles free the objects without touching the database
}

}  // namespace

}  // namespace database_test
