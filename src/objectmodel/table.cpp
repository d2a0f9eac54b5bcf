/*
 * Keeps a table's objects in one array sorted by id, with a hash index from id to object and a
 * name-sorted array beside it. The id array is the authority: a miss in the hash index falls back
 * to a binary search, and the index is rebuilt from the array when their counts differ. New
 * objects are queued for the name array, which is built on the first name look-up and takes in the
 * queue on later ones. Duplicated objects get their parent links later, in FixUpAddedObjects.
 */
#include "objectmodel/table.h"

#include <algorithm>

#include "foundation/log.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/project_writer.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

// ---- id index --------------------------------------------------------------

namespace {
// Small: a game has dozens of tables, most with a handful of objects, and
// every slot of a fresh index is written; the index doubles as it fills.
constexpr uint32_t kMinIndexSlots = 64;
// Must change together with kMinIndexSlots. With 64 slots the shifted hash is 0 to 15, times four
// gives a group start of 0 to 60, and the id's low two bits complete a slot number of 0 to 63.
constexpr uint32_t kMinIndexShift = 28;  // 32 - log2(64 / 4): the hash picks a group of four slots
}  // namespace

TObjectIdIndex::TObjectIdIndex() { Clear(); }

// Mask and shift describe the slot count, so they go back to their starting values together with
// the slots.
void TObjectIdIndex::Clear() {
  slots_.assign(kMinIndexSlots, Entry{nullptr, 0});
  mask_ = kMinIndexSlots - 1;
  shift_ = kMinIndexShift;
  count_ = 0;
}

void TObjectIdIndex::Grow() { Rehash(1); }

// Doubles the slots `doublings` times and puts every entry back.
void TObjectIdIndex::Rehash(int32_t doublings) {
  Slots old;
  old.swap(slots_);
  slots_.assign(old.size() << doublings, Entry{nullptr, 0});
  mask_ = static_cast<uint32_t>(slots_.size()) - 1;
  // One more hash bit per doubling: from 64 to 128 slots the shift goes from 28 to 27, which
  // selects among 32 groups instead of 16. Entries get new home slots by this, so they are
  // inserted afresh rather than copied.
  shift_ -= static_cast<uint32_t>(doublings);
  // Insert counts every entry again.
  count_ = 0;
  for (const Entry& e : old) {
    if (e.object) Insert(e.id, e.object);
  }
}

// Finds the final size first and rehashes once. For 100 entries in 64 slots, 200 exceeds 64 and
// 128 but not 256, so there are two doublings. The count must not be negative, which
// ReserveForLoad ensures; a smaller count than before does not shrink the index.
void TObjectIdIndex::Reserve(int32_t count) {
  int32_t doublings = 0;
  while (static_cast<size_t>(count) * 2 > slots_.size() << doublings) ++doublings;
  if (doublings > 0) Rehash(doublings);
}

void TObjectIdIndex::Insert(int32_t objectId, TKestraluneObject* object) {
  // A null object would read as a free slot and cut the probe chains that run through it.
  if (!object) return;
  // Grows before the table gets more than half full: with 64 slots, the 33rd entry doubles them.
  // The free slots left are what ends the probe loops in Find, Insert and Erase.
  if (static_cast<size_t>(count_ + 1) * 2 > slots_.size()) Grow();
  // Loads insert ascending ids: the next group's line is on its way while
  // the next objects are made.
  __builtin_prefetch(&slots_[Bucket(static_cast<int32_t>(static_cast<uint32_t>(objectId) + 4u))], 1);
  for (uint32_t i = Bucket(objectId);; i = (i + 1) & mask_) {
    Entry& e = slots_[i];
    if (!e.object) {
      e = Entry{object, objectId};
      ++count_;
      return;
    }
    // A known id gets its object replaced and the count stays. Append notices such a duplicate by
    // the count falling behind the array.
    if (e.id == objectId) {
      e.object = object;
      return;
    }
  }
}

void TObjectIdIndex::Erase(int32_t objectId) {
  uint32_t i = Bucket(objectId);
  for (;; i = (i + 1) & mask_) {
    // A free slot ends the chain: the id is not here and nothing changes.
    if (!slots_[i].object) return;
    if (slots_[i].id == objectId) break;
  }
  // Backward-shift deletion keeps every probe chain unbroken.
  uint32_t j = i;
  for (;;) {
    j = (j + 1) & mask_;
    if (!slots_[j].object) break;
    const uint32_t k = Bucket(slots_[j].id);
    // True when the home slot k of entry j lies after the hole i and not past j, counted around
    // the end of the array. Such an entry is still reachable; any other would be cut off by the
    // hole and moves into it. With i = 62 and j = 1, a home of 63 or 0 stays and a home of 62
    // moves.
    const bool stays = (i <= j) ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  // Only the last hole is freed. Its old id may remain, since a slot counts as free by its null
  // object alone.
  slots_[i].object = nullptr;
  --count_;
}

// ---- table -------------------------------------------------------------------

TTable::TTable(TKestralune* owner, int32_t descriptionId, int32_t tableIndex, const TString& name, int32_t /*instance*/,
               TTypeGroup* layout, int32_t activeObjectFieldId, bool /*flag*/)
    : tableIndex_(tableIndex),
      descriptionId_(descriptionId),
      name_(name),
      layout_(layout),
      activeObjectFieldId_(activeObjectFieldId),
      owner_(owner) {}

// Runs before the members are destroyed, so the objects are killed while the layout they were
// created with still exists.
TTable::~TTable() { Clear(); }

int32_t TTable::IdOf(const TKestraluneObject* object) { return object->GetId().GetObjectId(); }

bool TTable::IsSavegameOnly() const { return layout_ && layout_->GetRangeMode() == kStoredInSavegames; }

// Valid only while objects_ is sorted by ascending id, which each insertion has to keep up.
size_t TTable::LowerBound(int32_t objectId) const {
  auto it = std::lower_bound(objects_.begin(), objects_.end(), objectId,
                             [](const TKestraluneObject* o, int32_t id) { return IdOf(o) < id; });
  return static_cast<size_t>(it - objects_.begin());
}

// Second attempt of FindObjectById when the hash index has no entry, so looking up an absent id
// also costs a binary search.
TKestraluneObject* TTable::SearchById(int32_t objectId) const {
  const size_t pos = LowerBound(objectId);
  if (pos < objects_.size() && IdOf(objects_[pos]) == objectId) return objects_[pos];
  return nullptr;
}

void TTable::RebuildIdIndex() {
  idIndex_.Clear();
  for (TKestraluneObject* object : objects_) idIndex_.Insert(IdOf(object), object);
}

// The object's id must be above every id in the array, or the binary searches stop working. The
// table takes over the creator's reference.
void TTable::Append(TKestraluneObject* object) {
  objects_.push_back(object);
  idIndex_.Insert(IdOf(object), object);
  if (idIndex_.Size() != GetObjectCount()) {
    KES_LOG(kLogError, u"table %d not in sync, recreating index", tableIndex_);
    RebuildIdIndex();
  }
  // Before the name array exists there is nothing to queue: its first build copies all of
  // objects_.
  if (byNameBuilt_) pendingNames_.push_back(object);
}

TKestraluneObject* TTable::CreateObject(TKestraluneObject* parent, int32_t parentFieldId, bool runOnCreate, bool notify,
                                        int32_t childOrder) {
  if (nextId_ > kMaxObjectId) {
    KES_LOG(kLogError, u"TTable::CreateObject: table %s has no object ids left", GetXMLNameWide(descriptionId_));
    return nullptr;
  }
  // Outside a link list the order defaults to the new id, so such objects sort in order of
  // creation.
  int32_t order = nextId_;
  if (parent && parent->IsUsable()) {
    const TFieldDescriptor* d = parent->GetTypeGroup()->FindField(parentFieldId);
    if (d && d->GetKind() == kFieldLinkList) {
      // With a highest linked order of 7 the new child gets 8. An order passed by the caller is
      // used as it is and saves the scan of the siblings.
      order = childOrder != kOrderAfterLinked ? childOrder : parent->GetMaxLinkedOrder(parentFieldId) + 1;
    }
  }
  auto* object = new TKestraluneObject(nextId_, order, tableIndex_, owner_, layout_.get());
  // Advanced before the callbacks run, so an object that one of them creates in this table gets an
  // id of its own.
  ++nextId_;
  Append(object);
  // The on-create callback may depend on where the object goes (an action
  // under an object or a character), so it sees the parent identity and field
  // already; the parent's link to the child still comes after it.
  object->parentField_ = static_cast<int16_t>(parentFieldId);
  if (parent) object->parentId_ = parent->GetId();
  if (runOnCreate) {
    layout_->RunOnCreate(object);
    // State defaults depend on both flags; notify without runOnCreate only reaches SetParent.
    if (notify) layout_->RunStateDefaults(object);
  }
  object->SetParent(parent, parentFieldId, notify);
  return object;
}

// Null for an id out of range or already taken. The append path leaves nextId_ alone: BumpNextId
// has to move it past the loaded id, or CreateObject would hand that id out again.
TKestraluneObject* TTable::CreateObjectForLoad(int32_t objectId) {
  if (objectId < 0 || objectId > kMaxObjectId) return nullptr;
  // After ids 3, 7 and 9, an id of 5 takes the insertion path, and a second 9 does too and comes
  // back as null.
  if (!objects_.empty() && IdOf(objects_.back()) >= objectId) {
    // Out of order: keep the array sorted and the ids unique.
    return InsertObjectWithId(objectId, GetObjectCount());
  }
  // The order is the number of objects loaded so far, a placeholder that follows document order.
  auto* object = TKestraluneObject::Create(objectId, GetObjectCount(), tableIndex_, owner_, layout_.get());
  Append(object);
  return object;
}

// A negative count adds nothing, and the sum is capped at the 8388608 possible ids, so 10 present
// objects and a count of 50 make room for 60.
void TTable::ReserveForLoad(int32_t count) {
  // No table holds more objects than there are ids.
  const int32_t total = std::min(GetObjectCount() + std::max(count, 0), kMaxObjectId + 1);
  objects_.reserve(static_cast<size_t>(total));
  idIndex_.Reserve(total);
}

void TTable::BumpNextId(int32_t objectId) {
  // With nextId_ at 10, id 41 moves it to 42 and id 5 changes nothing. The last id, 8388607, moves
  // it to 8388608, after which CreateObject returns null.
  if (objectId >= nextId_ && objectId < kMaxObjectId + 1) nextId_ = objectId + 1;
}

TKestraluneObject* TTable::InsertObjectWithId(int32_t objectId, int32_t order) {
  if (objectId < 0 || objectId > kMaxObjectId || FindObjectById(objectId)) return nullptr;
  auto* object = new TKestraluneObject(objectId, order, tableIndex_, owner_, layout_.get());
  // Relies on nextId_ being past every stored id: only then does an id at or above it belong at
  // the end of the array.
  if (objectId >= nextId_) {
    nextId_ = objectId + 1;
    Append(object);
    return object;
  }
  // Fills a gap below nextId_: with ids 1, 4 and 9 present, 6 goes to position 2. Positions of
  // later objects shift, so callers must not keep positions across this.
  const size_t pos = LowerBound(objectId);
  objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(pos), object);
  idIndex_.Insert(objectId, object);
  if (byNameBuilt_) pendingNames_.push_back(object);
  return object;
}

TKestraluneObject* TTable::DuplicateObject(TKestraluneObject* source, const TObjectId& newParentId,
                                           int32_t newParentField) {
  if (!source || source->IsEmpty() || nextId_ > kMaxObjectId) return nullptr;
  auto* object = new TKestraluneObject(nextId_, source->GetOrder(), tableIndex_, owner_, layout_.get());
  ++nextId_;
  object->dataGroup_->CopyFrom(*source->dataGroup_, true, nullptr);
  // Only the child's side is set here. The parent gets its link in FixUpAddedObjects, which covers
  // objects added after SnapshotCount, so the snapshot has to be taken before duplicating.
  if (newParentId.IsNone()) {
    object->parentId_ = source->parentId_;
    object->parentField_ = source->parentField_;
  } else {
    object->parentId_ = newParentId;
    object->parentField_ = static_cast<int16_t>(newParentField);
    // Marks the order as still open; FixUpAddedObjects replaces -1 by the place after the last
    // sibling.
    object->SetOrder(-1);
  }
  Append(object);
  return object;
}

void TTable::RemoveObject(TKestraluneObject* object, bool release) {
  if (!object) return;
  if (byNameBuilt_) {
    int32_t pos = -1;
    // The quick way works while the array is still sorted under the object's current name. After a
    // name change that has not reached the index, the linear search below finds it.
    if (GetNameIndexPosition(object->GetName(), IdOf(object), pos) && byName_[static_cast<size_t>(pos)] == object) {
      byName_.erase(byName_.begin() + pos);
    } else {
      auto it = std::find(byName_.begin(), byName_.end(), object);
      if (it != byName_.end()) byName_.erase(it);
    }
    pendingNames_.erase(std::remove(pendingNames_.begin(), pendingNames_.end(), object), pendingNames_.end());
  }
  const int32_t id = IdOf(object);
  const size_t pos = LowerBound(id);
  // An object that is not stored here is not released either.
  if (pos >= objects_.size() || objects_[pos] != object) return;  // not in this table
  objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(pos));
  // nextId_ stays as it is, so CreateObject does not hand the removed id out again.
  idIndex_.Erase(id);
  if (release) object->Release();
}

void TTable::Clear() {
  nextId_ = 0;
  versionedId_ = -1;
  snapshotCount_ = -1;
  std::vector<TKestraluneObject*> objects;
  // The objects are moved to a local list before any is killed, so a kill that calls back into
  // this table finds it empty and cannot disturb the loop below.
  objects.swap(objects_);
  idIndex_.Clear();  // keeps its slots for the next fill
  pendingNames_.clear();
  byName_.clear();
  byNameBuilt_ = false;
  // Each kill gives up the reference the table held.
  for (TKestraluneObject* object : objects) object->Kill(TKestraluneObject::kKillUnlinkReferrers);
}

// Swapping a second time with the same contents restores the earlier state. Reference counts are
// not touched, and the layout, the names and the merge list stay with the table.
void TTable::SwapContents(TContents& contents) {
  std::swap(idIndex_, contents.idIndex);
  objects_.swap(contents.objects);
  byName_.swap(contents.byName);
  pendingNames_.swap(contents.pendingNames);
  std::swap(byNameBuilt_, contents.byNameBuilt);
  std::swap(versionedId_, contents.versionedId);
  std::swap(snapshotCount_, contents.snapshotCount);
  std::swap(nextId_, contents.nextId);
}

// Works like Clear on contents that were set aside, but leaves the id counters in them unchanged.
void TTable::KillContents(TContents& contents) {
  std::vector<TKestraluneObject*> objects;
  objects.swap(contents.objects);
  contents.idIndex.Clear();
  contents.byName.clear();
  contents.pendingNames.clear();
  contents.byNameBuilt = false;
  // Each kill gives up the reference the table held.
  for (TKestraluneObject* object : objects) object->Kill(TKestraluneObject::kKillUnlinkReferrers);
}

TKestraluneObject* TTable::CreateActiveObject(const TObjectId& savedObjectId) {
  TKestraluneObject* object = CreateObject(nullptr, -1, true, false);
  if (!object) return nullptr;
  // Unlike GetActiveObject, which returns null for such a table, this still hands back the new
  // object, only without a link to the saved one.
  if (activeObjectFieldId_ == -1) {
    KES_LOG(kLogWarning, u"TTable::CreateActiveObject: table %s (id: %d) does not store active objects",
            GetXMLNameWide(descriptionId_), descriptionId_);
    return object;
  }
  // This link is the only mark that ties the active object to its saved one; GetActiveObject
  // searches by it.
  if (!savedObjectId.IsNone()) object->dataGroup_->AddReferenceLink(activeObjectFieldId_, savedObjectId, false);
  return object;
}

TKestraluneObject* TTable::GetActiveObject(const TObjectId& savedObjectId) const {
  if (activeObjectFieldId_ == -1) {
    KES_LOG(kLogWarning, u"TTable::GetActiveObject: table %s (id: %d) does not store active objects",
            GetXMLNameWide(descriptionId_), descriptionId_);
    return nullptr;
  }
  // Linear over the table; when several objects link to the same saved one, the lowest id wins.
  for (TKestraluneObject* object : objects_) {
    TKestraluneObject* saved = object->GetLink(activeObjectFieldId_);
    if (saved && saved->GetId() == savedObjectId) return object;
  }
  return nullptr;
}

// ---- look-up -------------------------------------------------------------------

bool TTable::FindObject(int32_t objectId, TKesObjRef& handle, bool quiet) const {
  // On a miss the handle keeps its earlier value, so callers must go by the result; quiet only
  // suppresses the log entry.
  TKestraluneObject* object = FindObjectById(objectId);
  if (object) {
    handle.AssignObject(object);
    return true;
  }
  if (!quiet) KES_LOG(kLogWarning, u"Can't find object %ld in table %s", objectId, GetXMLNameWide(descriptionId_));
  return false;
}

bool TTable::GetObjectAt(int32_t position, TKesObjRef& out) const {
  TKestraluneObject* object = ObjectAt(position);
  if (!object) return false;
  out.AssignObject(object);
  return true;
}

// The position counts in id order and is not an id: with ids 2, 5 and 9, position 1 is object 5.
TKestraluneObject* TTable::ObjectAt(int32_t position) const {
  if (position < 0 || position >= GetObjectCount()) return nullptr;
  return objects_[static_cast<size_t>(position)];
}

void TTable::GetObjects(TKesObjRefList& list, bool sortByOrder) const {
  list.Clear();
  list.Reserve(objects_.size());
  for (TKestraluneObject* object : objects_) list.PushBackObject(object);
  if (sortByOrder) list.SortByOrder();
}

// Gives the first of several equal names. It sees byName_ only, so queued objects are missed
// unless MergePendingNames ran before.
size_t TTable::NameLowerBound(const TCompactString& name) const {
  auto it =
      std::lower_bound(byName_.begin(), byName_.end(), name,
                       [](const TKestraluneObject* o, const TCompactString& n) { return o->GetName().Compare(n) < 0; });
  return static_cast<size_t>(it - byName_.begin());
}

void TTable::MergePendingNames() {
  if (!byNameBuilt_) {
    // The full copy already contains whatever could be queued, so the queue is just emptied.
    byName_ = objects_;
    std::stable_sort(byName_.begin(), byName_.end(), TKestraluneObject::CompareByName);
    byNameBuilt_ = true;
    pendingNames_.clear();
    return;
  }
  if (pendingNames_.empty()) return;
  std::stable_sort(pendingNames_.begin(), pendingNames_.end(), TKestraluneObject::CompareByName);
  if (byName_.empty()) {
    byName_.swap(pendingNames_);
  } else {
    for (TKestraluneObject* object : pendingNames_) {
      // The new object lands in front of those that already share its name, so FindObjectByName
      // then returns it instead of the older one.
      byName_.insert(byName_.begin() + static_cast<std::ptrdiff_t>(NameLowerBound(object->GetName())), object);
    }
  }
  pendingNames_.clear();
}

bool TTable::FindObjectByName(const TCompactString& name, TKesObjRef& handle) {
  MergePendingNames();
  const size_t pos = NameLowerBound(name);
  if (pos >= byName_.size() || byName_[pos]->GetName().Compare(name) != 0) return false;
  handle.AssignObject(byName_[pos]);
  return true;
}

bool TTable::FindObjectByName(const TString& name, TKesObjRef& handle) {
  return FindObjectByName(TCompactString(name), handle);
}

// Names may repeat, so the run of equal names is searched for the id. Called before a rename, it
// yields the position that UpdateNameIndex accepts afterwards; objects still queued are not found.
bool TTable::GetNameIndexPosition(const TCompactString& name, int32_t objectId, int32_t& position) const {
  if (!byNameBuilt_) return false;
  for (size_t pos = NameLowerBound(name); pos < byName_.size(); ++pos) {
    if (byName_[pos]->GetName().Compare(name) != 0) break;
    if (IdOf(byName_[pos]) == objectId) {
      position = static_cast<int32_t>(pos);
      return true;
    }
  }
  return false;
}

void TTable::UpdateNameIndex(TKestraluneObject* object, int32_t oldPosition) {
  if (!byNameBuilt_) return;
  // Queued objects are sorted by their current name when they are merged, so a rename needs no
  // work here.
  if (std::find(pendingNames_.begin(), pendingNames_.end(), object) != pendingNames_.end()) return;
  auto it = byName_.end();
  // The position is only a hint and is checked, since the array may have changed after it was
  // taken; otherwise a linear search finds the object.
  if (oldPosition >= 0 && oldPosition < static_cast<int32_t>(byName_.size()) &&
      byName_[static_cast<size_t>(oldPosition)] == object) {
    it = byName_.begin() + oldPosition;
  } else {
    it = std::find(byName_.begin(), byName_.end(), object);
  }
  if (it == byName_.end()) return;
  // Taken out before searching for the new place, because the renamed entry would break the
  // sorting the search needs. With A, C, E and C renamed to F, the search runs over A, E and gives
  // position 2.
  byName_.erase(it);
  byName_.insert(byName_.begin() + static_cast<std::ptrdiff_t>(NameLowerBound(object->GetName())), object);
}

// ---- moves -------------------------------------------------------------------

bool TTable::Siblings(TKestraluneObject* object, std::vector<TKestraluneObject*>& siblings, size_t& at,
                      TKesObjRefList& holder) const {
  if (!object || !object->IsUsable()) return false;
  TKestraluneObject* parent = object->GetParent();
  if (!parent || !parent->IsUsable()) return false;
  const TFieldDescriptor* d = parent->GetTypeGroup()->FindField(object->GetParentField());
  if (!d || d->GetKind() != kFieldLinkList) return false;
  if (!parent->GetLinksSorted(object->GetParentField(), holder)) return false;
  siblings.clear();
  // These are plain pointers; the caller's holder keeps the objects alive while it works with
  // them.
  for (const TKesObjRef& h : holder) siblings.push_back(h.Get());
  auto it = std::find(siblings.begin(), siblings.end(), object);
  if (it == siblings.end()) return false;
  at = static_cast<size_t>(it - siblings.begin());
  return true;
}

namespace {
// Only order numbers change hands, while links and array positions stay. With equal orders the
// swap has no effect, which the single-step moves log.
void SwapOrders(TKestraluneObject* a, TKestraluneObject* b, bool warnEqual) {
  const int32_t oa = a->GetOrder();
  const int32_t ob = b->GetOrder();
  if (warnEqual && oa == ob) KES_LOG(kLogError, u"Object order is identical. Moving will not have any effect.");
  a->SetOrder(ob);
  b->SetOrder(oa);
}
}  // namespace

bool TTable::MoveLater(TKestraluneObject* object) {
  std::vector<TKestraluneObject*> s;
  size_t at = 0;
  TKesObjRefList holder;
  if (!Siblings(object, s, at, holder) || at + 1 >= s.size()) return false;
  SwapOrders(s[at], s[at + 1], true);
  return true;
}

bool TTable::MoveEarlier(TKestraluneObject* object) {
  std::vector<TKestraluneObject*> s;
  size_t at = 0;
  TKesObjRefList holder;
  if (!Siblings(object, s, at, holder) || at == 0) return false;
  SwapOrders(s[at], s[at - 1], true);
  return true;
}

bool TTable::MoveToFirst(TKestraluneObject* object) {
  std::vector<TKestraluneObject*> s;
  size_t at = 0;
  TKesObjRefList holder;
  if (!Siblings(object, s, at, holder) || at == 0) return false;
  // The vector itself is not rearranged. With orders 1, 2, 3 on a, b, c and c moved, the swaps
  // give a 2 and b 1, then b 3 and c 1, which sorts as c, a, b.
  for (size_t i = 0; i < at; ++i) SwapOrders(s[i], s[i + 1], false);
  return true;
}

bool TTable::MoveToLast(TKestraluneObject* object) {
  std::vector<TKestraluneObject*> s;
  size_t at = 0;
  TKesObjRefList holder;
  if (!Siblings(object, s, at, holder) || at + 1 >= s.size()) return false;
  // The mirror image, from the end down: moving a among a 1, b 2, c 3 ends with b 1, c 2, a 3.
  for (size_t i = s.size() - 1; i > at; --i) SwapOrders(s[i], s[i - 1], false);
  return true;
}

// ---- whole-table operations ----------------------------------------------------

void TTable::FixUpAddedObjects(bool notify) {
  // Without a snapshot there is no telling which objects are new, so nothing is done.
  if (snapshotCount_ < 0) return;
  // Objects appended since the snapshot; hold them, since attaching may
  // delete children that parents owned before.
  TKesObjRefList added;
  // With a snapshot of 20 and 23 objects now, positions 20 to 22 are handled. This requires that
  // objects were only appended since the snapshot, not removed or inserted in between.
  for (size_t i = static_cast<size_t>(snapshotCount_); i < objects_.size(); ++i) added.PushBackObject(objects_[i]);
  for (const TKesObjRef& h : added) {
    TKestraluneObject* object = h.Get();
    // Attaching an earlier object may have made this one unusable.
    if (!object->IsUsable()) continue;
    const TObjectId mapped = owner_->LookupRemappedId(object->parentId_);
    // No remapped id means the parent was not itself replaced by a copy, so the existing parent
    // must be given a link to the new child. Otherwise only the parent id has to be redirected.
    if (mapped.IsNone()) {
      TKestraluneObject* parent = owner_->FindObject(object->parentId_);
      if (parent && parent->IsUsable()) {
        const TFieldDescriptor* d = parent->GetTypeGroup()->FindField(object->parentField_);
        // Only the -1 set by DuplicateObject is replaced, with a last sibling at 4 giving 5; other
        // orders are kept.
        if (d && d->GetKind() == kFieldLinkList && object->GetOrder() == -1) {
          object->SetOrder(parent->GetMaxLinkedOrder(object->parentField_) + 1);
        }
        parent->dataGroup_->AddParentLink(object->parentField_, object->GetId(), notify);
      }
    } else {
      object->parentId_ = mapped;
    }
    object->dataGroup_->RemapLinks();
  }
  // A snapshot serves one fix-up; further calls do nothing until SnapshotCount is called again.
  snapshotCount_ = -1;
}

void TTable::RebuildLegacyBlocks() {
  if (!layout_ || layout_->GetRangeMode() != kStoredInBoth) return;
  for (TKestraluneObject* object : objects_) {
    if (object->dataGroup_) object->dataGroup_->RebuildLegacyBlock();
  }
}

void TTable::DropLegacyBlocks() {
  for (TKestraluneObject* object : objects_) {
    if (object->dataGroup_) object->dataGroup_->DropLegacyBlock();
  }
}

void TTable::ClearIfSavegameOnly() {
  if (IsSavegameOnly()) Clear();
}

void TTable::ValidateParentLinks() const {
  // The scan has no result but log entries, so it is skipped when warnings are off. An object
  // without any parent id is reported as well.
  if (LogLevel < kLogWarning) return;
  for (TKestraluneObject* object : objects_) {
    const TKestraluneObject* parent = object->parentId_.IsNone() ? nullptr : owner_->FindObject(object->parentId_);
    if (parent && parent->IsUsable()) continue;
    LogChecked(kLogWarning,
               u"TTable::ValidateParentLinks: object '%s' (id: %d) in table %s (id: %d) does not have a valid parent",
               object->GetName().ToWide(), IdOf(object), GetXMLNameWide(descriptionId_), descriptionId_);
  }
}

bool TTable::WriteTable(TProjectFileWriter& writer, bool savegame, int32_t dataVersion) const {
  // A table that does not belong in this file is left out and still counts as success.
  if (!layout_ || !layout_->AppliesToFile(savegame, dataVersion)) return true;
  writer.BeginElement(descriptionId_);
  // Stored separately because it can lie beyond the highest written id, after removals or when
  // temporary objects are skipped.
  writer.WriteIntAttribute(kXmlNewId, nextId_);
  writer.WriteIntAttribute(kXmlVersionedId, versionedId_);
  writer.WriteIntAttribute(kXmlTableId, tableIndex_);
  writer.EndAttributes(true);
  for (const TKestraluneObject* object : objects_) {
    const TDataGroup* group = object->GetDataGroup();
    if (group && !group->IsTemporary()) group->WriteObject(writer);
  }
  writer.EndElement(descriptionId_);
  return true;
}
